#pragma once
// Spell: one spell a unit knows, bound to its row of the spell table, with
// the numbers that follow from the caster's power. Casting runs in two
// steps from the unit's action: BeginCast pays and announces, Cast makes
// the result (an effect in a carrier, or a heal, teleport, raise, summon).
// Spellbook: a unit's spells indexed by spell id (index 0 unused).
//
// SetPower and the bonus queries need no server: the client's spell panels
// call them too.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/object.h"

class Effect;
class Item;
class Spell;
class MapPos;
class SpellLine;
class TableLine;
class Token;
class Unit;

namespace spell_id {
enum : int {
    kNone = 0,
    kFireArrow = 1,
    kFireBall = 2,
    kWallOfFire = 3,
    kProtectionFromFire = 4,
    kIceMissile = 5,
    kPoisonCloud = 6,
    kBlizzard = 7,
    kProtectionFromWater = 8,
    kAcidStream = 9,
    kLightning = 10,
    kPrismaticSpray = 11,
    kInvisibility = 12,
    kProtectionFromAir = 13,
    kDarkness = 14,
    kLight = 15,
    kDiamondDust = 16,
    kWallOfEarth = 17,
    kStoneCurse = 18,
    kProtectionFromEarth = 19,
    kBless = 20,
    kHaste = 21,
    kControlSpirit = 22,
    kTeleport = 23,
    kHeal = 24,
    kSummon = 25,
    kDrainLife = 26,
    kShield = 27,
    kCurse = 28,
    kSlow = 29,
    kLast = 29,
};
}  // namespace spell_id

// Columns of a spell-table row that the spell rules read.
namespace spell_column {
enum : int {
    kManaCost = 1,
    kSphere = 2,
    kTargetKind = 4,  // 1 a unit, 2 a place
    kDelivery = 5,    // 1 at once, 2 a missile
    kBaseLevel = 6,
    kMissileSpeed = 7,
    kCarrierKind = 8,  // 1 point, 4 pattern, 5 moving, else square
    kRadius = 9,
    kLifetime = 11,
    kDurationFactor = 14,
    kDamageMinFactor = 16,
    kDamageMaxFactor = 17,
    kFriendly = 18,
};
}  // namespace spell_column

// Ids read from outside (maps, rows, hero files, item amounts, requests)
// name a row only within 1..min(29, spell rows - 1).
bool IsValidSpellId(int id);
// The row of a valid id, else null.
const SpellLine* SpellRowOf(int id);
// The sphere (1..5) of a spell id, 0 for an invalid id: what a mage trains
// when the spell hurts someone.
int SpellSphere(int id);
// The spell an item's first effect casts (a cast-spell effect) at the
// effect's power, new; null for any other item.
Spell* NewSpellOfCastItem(const Item& item);

class Spell : public CObject {
    DECLARE_RUNTIME_CLASS(Spell)
public:
    Spell() = default;
    // An id outside the table is logged and leaves the spell at id 0.
    explicit Spell(int id);
    ~Spell() override = default;
    Spell(const Spell&) = default;
    Spell& operator=(const Spell&) = default;

    // The first row (from 1) whose name is exactly the text.
    void SpellByName(const std::string& name);
    // Binds the row and reads the cost, level and friendliness from it.
    void Init();

    int Column(int k) const;
    int IsAreaTargeted() const { return Column(spell_column::kTargetKind) == 2; }
    int IsUnitTargeted() const { return Column(spell_column::kTargetKind) == 1; }
    int GetSphere() const { return Column(spell_column::kSphere); }
    int CanAffect(const Unit* /*caster*/, const Unit* /*target*/) const { return 1; }

    // Level, damage and duration for a power 0..255.
    void SetPower(int power);
    void SetPowerFromCaster(const Unit* caster);
    void SetPowerFromSkill(int skill, int mind);
    // skill + mind - 30, limited to 0..255.
    static int PowerOf(int skill, int mind);

    // The spell panels' numbers for a power; 0 for any other spell.
    int GetPrismaticRayCount(int power) const;
    int GetBlessBonus(int power) const;
    int GetCursePenalty(int power) const;
    int GetProtectionBonus(int power) const;
    int GetShieldBonus(int power) const;
    int GetLightChange(int power) const;
    int GetHasteBonus(int power) const;

    // Pays the mana and tells the clients: 1 when the cast goes ahead, 0
    // when the caster lacks mana (nothing changed).
    int BeginCast(Unit* caster, Token* target, int x, int y);
    // The spell's result at the target, or at the tile (x, y) without one.
    void Cast(Unit* caster, Token* target, int x, int y);
    void CastOnTarget(Unit* caster, Token* target);

    const TableLine* row = nullptr;
    uint8_t spellId = 0;
    uint8_t level = 0;
    uint8_t isFriendly = 0;
    int16_t manaCost = 0;
    uint8_t damageMin = 0;
    uint8_t damageRange = 0;
    int16_t duration = 0;

private:
    // The carrier for the effect, into the effect list (directly or in a
    // missile); takes the effect.
    void Deliver(Unit* caster, Unit* target, const MapPos& point, Effect* effect, int power);
    void Heal(Unit* caster, Unit* target);
    void Drain(Unit* caster, Unit* target);
    void Raise(Unit* caster, const MapPos& point);
    void Summon(Unit* caster);

public:
    // Save form (world/serialize_forms.cpp).
    void Serialize(CArchive& ar) override;
};

class Spellbook : public CObject {
    DECLARE_RUNTIME_CLASS(Spellbook)
public:
    // Ids fit the unit's 32-bit active-spell mask.
    static constexpr int kMaxSpellId = 31;

    Spellbook() = default;
    ~Spellbook() override;
    Spellbook(const Spellbook&) = delete;
    Spellbook& operator=(const Spellbook&) = delete;

    // Takes the spell; the one held at that id is deleted. Ids outside
    // 1..kMaxSpellId are refused (the spell is deleted), false then.
    bool SetSpell(int id, Spell* spell);
    Spell* GetSpell(int id) const {
        return id > 0 && id < static_cast<int>(spells.size()) ? spells[static_cast<size_t>(id)] : nullptr;
    }

    // The spell at id, which becomes the selected one; null (the selection
    // kept) when the book has none there.
    Spell* SelectSpell(int id) {
        Spell* spell = GetSpell(id);
        if (spell) selected = id;
        return spell;
    }

    // Every spell's numbers for the unit's present skills; the array's size.
    int SetPowerForAll(const Unit* unit);
    // Bit i for every spell held at index i >= 1.
    uint32_t GetSpellMask() const;

    std::vector<Spell*> spells;  // owned
    int32_t selected = 0;

public:
    // Save form (world/serialize_forms.cpp).
    void Serialize(CArchive& ar) override;
};
