#pragma once
// Effect: one modifier of a unit's values, such as five more body, fire
// protection for ten turns, casting a spell from a staff or teaching one from
// a book. Items carry effects as effect texts ("body=5, castspell=fire_arrow:20"),
// spells make them, and every token owns its effects in its EffectSet.
// Effect_DirectDamage is the effect that deals a spell's damage.
#include <cstdint>
#include <string>

#include "world/token.h"
#include "world/unit_records.h"

class Unit;

// What an effect changes; the value is the index of its keyword in
// g_EffectKeyTable and the row of its Magic table entry.
enum EffectCode : uint8_t {
    kEffectUnused = 0,
    kEffectPrice = 1,
    kEffectBody = 2,
    kEffectMind = 3,
    kEffectReaction = 4,
    kEffectSpirit = 5,
    kEffectHealth = 6,
    kEffectHealthMax = 7,
    kEffectHealthRegeneration = 8,
    kEffectMana = 9,
    kEffectManaMax = 10,
    kEffectManaRegeneration = 11,
    kEffectToHit = 12,
    kEffectDamageMin = 13,
    kEffectDamageMax = 14,
    kEffectDefence = 15,
    kEffectAbsorption = 16,
    kEffectSpeed = 17,
    kEffectRotationSpeed = 18,
    kEffectScanRange = 19,
    kEffectProtection0 = 20,
    kEffectProtectionFire = 21,
    kEffectProtectionWater = 22,
    kEffectProtectionAir = 23,
    kEffectProtectionEarth = 24,
    kEffectProtectionAstral = 25,
    kEffectFighterSkill0 = 26,
    kEffectSkillBlade = 27,
    kEffectSkillAxe = 28,
    kEffectSkillBludgeon = 29,
    kEffectSkillPike = 30,
    kEffectSkillShooting = 31,
    kEffectMageSkill0 = 32,
    kEffectSkillFire = 33,
    kEffectSkillWater = 34,
    kEffectSkillAir = 35,
    kEffectSkillEarth = 36,
    kEffectSkillAstral = 37,
    kEffectItemLore = 38,
    kEffectMagicLore = 39,
    kEffectCreatureLore = 40,
    kEffectCastSpell = 41,   // amount: spell id, remaining: casting power
    kEffectTeachSpell = 42,  // amount: spell id
    kEffectDamage = 43,
    kEffectDamageFire = 44,
    kEffectDamageWater = 45,
    kEffectDamageAir = 46,
    kEffectDamageEarth = 47,
    kEffectDamageAstral = 48,
    kEffectDamageBonus = 49,
    kEffectCodeCount = 50,
};

// Keywords of the effect codes (0..49) and of the spells (50 + spell id, up
// to 79), lower case, as item names and effect texts spell them.
constexpr int kEffectKeyCount = 80;
constexpr int kFirstSpellKey = 50;
constexpr int kSpellKeyCount = kEffectKeyCount - kFirstSpellKey;
extern const char* const g_EffectKeyTable[kEffectKeyCount];

// The spell id of a keyword ("fire_arrow" -> 1, "unused_spell_0" -> 0), or
// -1 when no spell has it.
int FindSpellKeyword(const std::string& keyword);
// The effect code of a keyword, or -1.
int FindEffectKeyword(const std::string& keyword);

class Effect : public Token {
    DECLARE_RUNTIME_CLASS(Effect)
public:
    // Bits of durationKind; no bit set means permanent.
    enum DurationKind : uint8_t {
        kPermanent = 0,
        kTimed = 1,
        kContinuous = 2,
        kCharges = 4,
        kSingleUse = 8,
        kExpiredBit = 0x80,
    };
    // A remaining count of this or more never runs out.
    static constexpr uint16_t kEndless = 9601;

    Effect();
    // Parses the text as one entry; a text that does not parse leaves code,
    // durationKind, amount and type 0.
    explicit Effect(const std::string& text);
    Effect(const Effect& other);
    ~Effect() override;

    // Token form, code, durationKind, amount, type again. Not the source.
    void Serialize(CArchive& ar) override;

    bool Equals(const Effect& other) const;
    bool IsLasting() const { return (durationKind & (kTimed | kContinuous)) != 0; }
    bool IsExpired() const { return (durationKind & kExpiredBit) != 0; }
    // Timed, continuous and charged effects keep a count in amount's high half.
    bool HasRemaining() const { return (durationKind & (kTimed | kContinuous | kCharges)) != 0; }

    // The low half of amount as a signed number, and the high half.
    int16_t GetAmount16() const { return static_cast<int16_t>(static_cast<uint32_t>(amount) & 0xFFFF); }
    uint16_t GetRemaining() const { return static_cast<uint16_t>(static_cast<uint32_t>(amount) >> 16); }
    void SetAmount16(int v);
    void SetRemaining(int v);
    // The amount as Apply reads it: the low half when a count shares it.
    int32_t GetSignedAmount() const { return HasRemaining() ? GetAmount16() : amount; }
    // Damage codes: the minimum and range bytes. Spell codes: the spell id.
    uint8_t GetMinByte() const { return static_cast<uint8_t>(amount & 0xFF); }
    uint8_t GetRangeByte() const { return static_cast<uint8_t>((amount >> 8) & 0xFF); }
    int GetSpellId() const { return static_cast<int>(static_cast<uint32_t>(amount) & 0xFFFF); }

    // Magic-table cost of the effect (0 when the table has no row for it).
    int32_t Cost() const;
    // The amount that fits a price budget and a magic capacity, or -1.
    int32_t AmountForBudget(int32_t budget, int32_t capacity) const;

    // Per segment while on a unit.
    virtual void Tick(Unit* unit);
    // Puts the effect on a token: lasting ones are kept (a copy), others are
    // worn once.
    virtual void Attach(Token* target);
    virtual void Wear(Unit* unit);
    virtual void TakeOff(Unit* unit);
    // The change of the code, with sign +1 or -1.
    virtual void Apply(Unit* unit, int sign);
    // Sets and returns the token's value (castspell only; 0 otherwise).
    virtual int32_t ComputeValue();
    // The amount a price buys, or -1.
    virtual int32_t AmountForPrice(int32_t price) const;
    // A random amount up to the bound.
    virtual void RollAmount(int bound);

    uint8_t code = kEffectUnused;
    uint8_t durationKind = kPermanent;
    int32_t amount = 0;
    Unit* source = nullptr;  // the caster of a spell effect; not owned
};

class Effect_DirectDamage : public Effect {
    DECLARE_RUNTIME_CLASS(Effect_DirectDamage)
public:
    Effect_DirectDamage();
    Effect_DirectDamage(const Effect_DirectDamage& other);
    ~Effect_DirectDamage() override;

    // The Effect form, then the damage record.
    void Serialize(CArchive& ar) override;
    // Deals the damage to a unit or a building.
    void Attach(Token* target) override;

    ParamTotals damage;
};

// S x (1.5^(S / 70) + 1) x 50, fraction dropped.
int32_t PriceFromCost(int32_t cost);

// One entry "key=value[:modifier]" to a new effect (the caller owns it), or
// null; error (when given) then says what was wrong.
Effect* ParseEffect(const std::string& entry, std::string* error = nullptr);
// Every entry of a comma-separated text appended to the set; entries that do
// not parse are skipped with a logged warning. Returns the number added.
int ParseEffectList(const std::string& text, EffectSet& set);
// "permanent", "singleuse", "charges N", "duration N", "continuous N" to a
// durationKind; count gets N for the last three.
uint8_t ParseEffectDuration(const std::string& modifier, int32_t& count);
// The leading run of "+-0123456789" read as a decimal number; 0 when empty.
int32_t ReadEffectNumber(const std::string& text);
