/*
 * Models a single change to a unit: a parameter code, an amount and how long it lasts.
 * ParseEffectList and ParseEffect build effects from item text, and the price functions convert
 * between amounts and money. Attach applies an effect once or hangs a copy on the unit, Tick
 * counts that copy down, and Wear and TakeOff do and undo the change, mostly through Apply. The
 * amount word is shared: for counted effects and castspell the low 16 bits hold the amount or
 * spell id and the high 16 the remaining count or casting power. Methods collect report bits in
 * the unit's changeMask, which Attach and Tick clear before use and send afterwards.
 */
#include "world/effect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/archive.h"
#include "platform/log.h"
#include "resources/static_data.h"
#include "resources/random.h"
#include "services/server_services.h"
#include "world/building.h"
#include "world/serialize.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "worldmap/unit_path_state.h"

IMPLEMENT_RUNTIME_CLASS(Effect, Token, 1)
IMPLEMENT_RUNTIME_CLASS(Effect_DirectDamage, Effect, 1)

const char* const g_EffectKeyTable[kEffectKeyCount] = {
    "unused_value_0", "price", "body", "mind", "reaction", "spirit", "health", "healthmax",
    "healthregeneration", "mana", "manamax", "manaregeneration", "tohit", "damagemin", "damagemax",
    "defence", "absorbtion", "speed", "rotationspeed", "scanrange", "protection0", "protectionfire",
    "protectionwater", "protectionair", "protectionearth", "protectionastral", "fighterskill0",
    "skillblade", "skillaxe", "skillbludgeon", "skillpike", "skillshooting", "mageskill0", "skillfire",
    "skillwater", "skillair", "skillearth", "skillastral", "itemlore", "magiclore", "creaturelore",
    "castspell", "teachspell", "damage", "damagefire", "damagewater", "damageair", "damageearth",
    "damageastral", "damagebonus",
    // spells, by id
    "unused_spell_0", "fire_arrow", "fire_ball", "wall_of_fire", "protection_from_fire", "ice_missile",
    "poison_cloud", "blizzard", "protection_from_water", "acid_stream", "lightning", "prismatic_spray",
    "invisibility", "protection_from_air", "darkness", "light", "diamond_dust", "wall_of_earth",
    "stone_curse", "protection_from_earth", "bless", "haste", "control_spirit", "teleport", "heal",
    "summon", "drain_life", "shield", "curse", "slow"};

namespace {

// These ids are positions in the spell part of g_EffectKeyTable, counted from unused_spell_0, so
// reordering the names there would break them.
constexpr int kSpellPoisonCloud = 6;
constexpr int kSpellDarkness = 14;
constexpr int kSpellLight = 15;
constexpr int kSpellBless = 20;
constexpr int kSpellCurse = 28;
constexpr int kLastSpellId = kSpellKeyCount - 1;

// Magic table columns, and the Spells columns that price a castspell effect.
constexpr size_t kColCost = 0, kColLeast = 1, kColGreatest = 2;
constexpr size_t kColSpellPrice = 20, kColSpellPower = 21;

std::string Lower(std::string s) {
    // A-Z only: the texts are code page 1251 and other letters keep their case.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsSpace(s[b])) ++b;
    while (e > b && IsSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Prices and parsed numbers are computed in 64 bits and pass through here, so an oversized one
// stops at the int32 limit instead of changing sign.
int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Fraction dropped; NaN and values beyond int32 never reach the cast.
int32_t TruncSaturate(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Digits after an optional sign, as atoi reads them, saturating.
int32_t ReadDecimal(const std::string& run) {
    size_t i = 0;
    bool negative = false;
    if (i < run.size() && (run[i] == '+' || run[i] == '-')) negative = run[i++] == '-';
    int64_t v = 0;
    for (; i < run.size() && run[i] >= '0' && run[i] <= '9'; ++i) {
        v = v * 10 + (run[i] - '0');
        // Holding v at 2^32 keeps the next multiplication inside 64 bits, while the value stays
        // large enough for Saturate to return the int32 limit.
        if (v > int64_t{1} << 32) v = int64_t{1} << 32;
    }
    return Saturate(negative ? -v : v);
}

// The castspell power: a leading run of '+' and digits only.
int32_t ReadPower(const std::string& text) {
    const size_t n = text.find_first_not_of("+0123456789");
    const std::string run = text.substr(0, n);
    // Several plus signs are dropped: "++15x" gives 15. With nothing but plus signs the search
    // finds no position, and the min turns that into an empty string, which reads as 0.
    return ReadDecimal(run.substr(std::min(run.find_first_not_of('+'), run.size())));
}

const TableLine* MagicRow(int code) { return g_staticData.GetRow(CStaticData::Magic, code); }

// Ids from item texts and saves are checked before a row is taken.
const TableLine* SpellRow(int id) {
    // Id 0 is refused too; it is the placeholder in the name table.
    if (id < 1 || id > kLastSpellId) return nullptr;
    return g_staticData.GetRow(CStaticData::Spells, id);
}

// Wraps modulo 65536 on purpose: adding a bonus and later subtracting it gives back the exact old
// value, even if the sum overflowed in between. Saturating here would break that.
int16_t Add16(int16_t field, int32_t d) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(field) + static_cast<uint32_t>(d)));
}
int8_t Add8(int8_t field, int32_t d) {
    return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint8_t>(field) + static_cast<uint32_t>(d)));
}
uint8_t AddU8(uint8_t field, int32_t d) { return static_cast<uint8_t>(field + static_cast<uint32_t>(d)); }
int16_t AddNotBelowZero(int16_t field, int32_t d) { return std::max<int16_t>(Add16(field, d), 0); }

// A kept effect of that spell (and code) on the unit.
Effect* FindKeptEffect(const Unit& unit, int spell, int code) {
    // Expired effects can still be in the set, because Tick just marks them, so they have to be
    // passed over here.
    EffectSetIterator it;
    for (Effect* e = it.First(unit.effects); e; e = it.Next())
        if (e->type == spell && e->code == code && e->IsLasting() && !e->IsExpired()) return e;
    return nullptr;
}

// Like FindKeptEffect but for any code, which is what the bless and curse check needs.
Effect* FindKeptSpell(const Unit& unit, int spell) {
    EffectSetIterator it;
    for (Effect* e = it.First(unit.effects); e; e = it.Next())
        if (e->type == spell && e->IsLasting() && !e->IsExpired()) return e;
    return nullptr;
}

void SetSpellBit(Unit& unit, int spell, bool on) {
    // activeSpells has 32 bits, and a shift by 32 or more would be undefined.
    if (spell < 0 || spell > 31) return;
    const uint32_t bit = 1u << spell;
    unit.activeSpells = on ? (unit.activeSpells | bit) : (unit.activeSpells & ~bit);
}

}  // namespace

int FindSpellKeyword(const std::string& keyword) {
    // Returns the offset from the first spell name, which is the spell id, or -1. The match is
    // exact and the names are lower case, so the caller lowers the text first.
    for (int id = 0; id < kSpellKeyCount; ++id)
        if (keyword == g_EffectKeyTable[kFirstSpellKey + id]) return id;
    return -1;
}

int FindEffectKeyword(const std::string& keyword) {
    // Searches just the effect part of the table, so a spell name such as "bless" is not accepted
    // as an effect key.
    for (int code = 0; code < kEffectCodeCount; ++code)
        if (keyword == g_EffectKeyTable[code]) return code;
    return -1;
}

// ---------------------------------------------------------------- Effect

Effect::Effect() = default;

Effect::Effect(const std::string& text) {
    // Text that cannot be parsed leaves the default fields in place; this constructor reports no
    // error.
    if (Effect* parsed = ParseEffect(text)) {
        code = parsed->code;
        durationKind = parsed->durationKind;
        amount = parsed->amount;
        type = parsed->type;
        delete parsed;
    }
}

// The copy points to the same source unit, so a kept effect goes on crediting its caster.
Effect::Effect(const Effect& other)
    : Token(other), code(other.code), durationKind(other.durationKind), amount(other.amount), source(other.source) {}

Effect::~Effect() = default;

void Effect::Serialize(CArchive& ar) {
    Token::Serialize(ar);
    if (ar.IsStoring()) {
        ar << code << durationKind << amount << static_cast<int16_t>(type);
        // The source is a pointer and cannot go into the stream, so it is handed to the save
        // helper instead. Loading reads the four fields in the order they were written and leaves
        // source alone.
        save::NoteSource(this, source);
        return;
    }
    int16_t type16 = 0;
    ar >> code >> durationKind >> amount >> type16;
    type = static_cast<uint16_t>(type16);
}

void Effect::SetAmount16(int v) {
    // Replaces the low half and keeps the count: setting 5 on a word whose count is 32 gives
    // 0x00200005.
    amount = static_cast<int32_t>((static_cast<uint32_t>(amount) & 0xFFFF0000u) | (static_cast<uint32_t>(v) & 0xFFFFu));
}

void Effect::SetRemaining(int v) {
    // Replaces the high half and keeps the amount or spell id below it.
    amount = static_cast<int32_t>((static_cast<uint32_t>(amount) & 0xFFFFu) | (static_cast<uint32_t>(v) << 16));
}

bool Effect::Equals(const Effect& other) const {
    // Spell and source are not compared, so the same bonus from an item and from a spell counts as
    // equal.
    return code == other.code && amount == other.amount && durationKind == other.durationKind;
}

int32_t Effect::Cost() const {
    if (code == kEffectUnused) return 0;
    const TableLine* row = MagicRow(code);
    if (!row) return 0;
    const int64_t perUnit = row->Column(kColCost);
    // Castspell is priced by its power in the high half, not by the spell id in the low one.
    if (code == kEffectCastSpell) return Saturate(int64_t{GetRemaining()} * perUnit);
    // Minimum plus range is the highest damage: 5-15 is stored as 5 and 10 and is charged as 15
    // units.
    if (code >= kEffectDamageFire && code <= kEffectDamageAstral)
        return Saturate((int64_t{GetMinByte()} + GetRangeByte()) * perUnit);
    // The amount as Apply reads it: a timed effect's count is not part of it.
    return Saturate(int64_t{GetSignedAmount()} * perUnit);
}

// Finds the largest amount the money buys, or -1 when the effect cannot be had. capacity limits
// every code but castspell.
int32_t Effect::AmountForBudget(int32_t budget, int32_t capacity) const {
    if (code == kEffectCastSpell) {
        const TableLine* spell = SpellRow(GetSpellId());
        if (!spell || spell->Column(kColSpellPrice) <= 0 || budget <= 0) return -1;
        // Inverts ComputeValue: each doubling of the price multiplies power / 30 + 1 by 1.2. With
        // a spell price of 10 and a budget of 400, x is 2 and the power is 0.44 * 30, cut to 13.
        const double x = std::log(budget / (spell->Column(kColSpellPrice) * 10.0)) / std::log(2.0);
        // Written as a negated test so that NaN fails as well. A budget of ten spell prices or
        // less ends here.
        if (!(x > 0)) return -1;
        const int32_t power = std::min(TruncSaturate((std::pow(1.2, x) - 1) * 30), 100);
        return power < 0 ? -1 : power;
    }
    const TableLine* row = MagicRow(code);
    if (!row) return -1;
    const int32_t perUnit = row->Column(kColCost);
    // A free code or no capacity has no amount to buy; neither has a budget
    // too small for the log below.
    if (perUnit <= 0 || capacity <= 0) return -1;
    // Solves the PriceFromCost formula for the cost, with capacity as its linear factor. Capacity
    // 100 and budget 16250 give 2.25, hence a cost of about 140; at 2 per unit that is about 70,
    // which the capacity then limits to 50.
    const double arg = budget / (capacity * 50.0) - 1;
    if (!(arg > 0)) return -1;
    int32_t n = TruncSaturate(std::log(arg) / std::log(1.5) * 70 / perUnit);
    n = std::min(n, capacity / perUnit);
    // Too little for the table's least amount means no effect at all, while too much is cut to the
    // greatest.
    if (n < row->Column(kColLeast)) return -1;
    return std::min(n, row->Column(kColGreatest));
}

int32_t Effect::ComputeValue() {
    // Just castspell gets a price here; other codes end with 0. Power 6 gives x = 1, so a spell
    // price of 10 yields 2 * 10 * 10 = 200.
    value = 0;
    if (code == kEffectCastSpell) {
        if (const TableLine* spell = SpellRow(GetSpellId())) {
            const double x = std::log(GetRemaining() / 30.0 + 1) / std::log(1.2);
            value = TruncSaturate(std::pow(2.0, x) * spell->Column(kColSpellPrice) * 10);
        }
    }
    return value;
}

int32_t Effect::AmountForPrice(int32_t price) const {
    if (IsLasting()) return 1;
    if (code == kEffectCastSpell) {
        const TableLine* spell = SpellRow(GetSpellId());
        if (!spell || spell->Column(kColSpellPower) <= 0) return -1;
        // Multiplied in 64 bits, since price * 10 can exceed int32. Price 50 with a column value
        // of 20 gives power 25; the cap is 100.
        const int32_t power = std::min<int64_t>(int64_t{price} * 10 / spell->Column(kColSpellPower), 100);
        return power > 0 ? power : -1;
    }
    const TableLine* row = MagicRow(code);
    if (!row || row->Column(kColCost) <= 0 || price <= 0) return -1;
    // The amount grows with the logarithm of the price: 500 times the unit cost gives 0, and 20
    // times that gives the greatest amount. With a unit cost of 2 these are 1000 and 20000.
    const double x = std::log(price / (500.0 * row->Column(kColCost))) / std::log(20.0);
    const int32_t n = std::min(TruncSaturate(x * row->Column(kColGreatest) + 0.5), row->Column(kColGreatest));
    return n < row->Column(kColLeast) ? -1 : n;
}

void Effect::RollAmount(int bound) {
    const int n = std::max(bound, 1);
    if (code == kEffectCastSpell) {
        // Power goes into the high half, so the spell id below it survives the roll.
        SetRemaining(std::min(RandomOneTo(n), 100));
    } else if (code >= kEffectDamageFire && code <= kEffectDamageAstral) {
        // Both parts must fit a byte. A bound of 20 gives a minimum of up to 20 and a range of up
        // to 10, so the damage tops out at 30.
        const int m = std::min(n, 255);
        const int minimum = RandomOneTo(m);
        const int range = RandomOneTo(std::max(m / 2, 1));
        amount = static_cast<int32_t>((static_cast<uint32_t>(amount) & 0xFFFF0000u) |
                                      static_cast<uint32_t>(range) << 8 | static_cast<uint32_t>(minimum));
    } else {
        const TableLine* row = MagicRow(code);
        amount = std::max(RandomOneTo(n), row ? row->Column(kColLeast) : 0);
    }
}

// Adds the amount for sign +1 and takes it back for -1. Most codes use wrapping sums so that the
// two cancel. Bits are added to changeMask; clearing and reporting it is the caller's part.
void Effect::Apply(Unit* unit, int sign) {
    if (!unit) return;
    // The speed bonus is not reset here: the sum stays exact so that taking
    // the effect off restores it; the unit caps the speed it applies.
    const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(sign) * static_cast<uint32_t>(GetSignedAmount()));
    StatBonus& bonus = unit->bonus;
    const bool humanoid = unit->IsHumanoid() != 0;
    if (code >= kEffectCodeCount) {
        ServerLogString("Oops - unknown Effect case");
        // An unknown code changes no field, but the derived stats are still refreshed.
        unit->RecalcStats();
        return;
    }
    switch (code) {
    case kEffectBody:
    case kEffectMind:
    case kEffectReaction:
    case kEffectSpirit: {
        // The three arrays run parallel in the order body, mind, reaction, spirit, as the codes
        // do, so the offset from kEffectBody picks the entry. The attribute stops at 100 while the
        // bonus takes the full amount.
        static constexpr uint32_t kMasks[] = {0x20030009, 0x20040000, 0x20074000, 0x2100000A};
        int16_t* attribute[] = {&unit->body, &unit->mind, &unit->reaction, &unit->spirit};
        int8_t* attributeBonus[] = {&bonus.bodyBonus, &bonus.mindBonus, &bonus.reactionBonus, &bonus.spiritBonus};
        const int i = code - kEffectBody;
        *attribute[i] = std::min<int16_t>(Add16(*attribute[i], d), 100);
        *attributeBonus[i] = Add8(*attributeBonus[i], d);
        unit->changeMask |= kMasks[i];
        break;
    }
    case kEffectHealth:
        // Added in 32 bits and then cut to the maximum, so healing 30 at 90 of 100 stops at 100.
        unit->hitPoints = static_cast<int16_t>(std::min<int32_t>(unit->hitPoints + int32_t{static_cast<int16_t>(d)},
                                                                 unit->maxHitPoints));
        unit->changeMask |= 0x1;
        break;
    case kEffectHealthMax:
        // The current points move by the same amount as the maximum bonus, up when the effect is
        // put on and down again when it comes off.
        unit->hitPoints = Add16(unit->hitPoints, d);
        bonus.maxHitPointBonus = Add16(bonus.maxHitPointBonus, d);
        unit->changeMask |= 0x9;
        break;
    case kEffectHealthRegeneration:
        bonus.hitPointRegenBonus = Add16(bonus.hitPointRegenBonus, d);
        break;
    case kEffectMana:
        unit->mana =
            static_cast<int16_t>(std::min<int32_t>(unit->mana + int32_t{static_cast<int16_t>(d)}, unit->maxMana));
        unit->changeMask |= 0x2;
        break;
    case kEffectManaMax:
        // Mana bonuses do nothing for a unit that is not a mage, whether put on or taken off.
        if (unit->IsMage()) {
            unit->mana = Add16(unit->mana, d);
            bonus.maxManaBonus = Add16(bonus.maxManaBonus, d);
            unit->changeMask |= 0xA;
        }
        break;
    case kEffectManaRegeneration:
        if (unit->IsMage()) bonus.manaRegenBonus = Add16(bonus.manaRegenBonus, d);
        break;
    case kEffectToHit:
        bonus.attackBonus.toHit = Add16(bonus.attackBonus.toHit, d);
        unit->changeMask |= 0x10000;
        break;
    case kEffectDamageMin:
    case kEffectDamage:
    case kEffectDamageBonus:
        bonus.attackBonus.damageMin = AddU8(bonus.attackBonus.damageMin, d);
        unit->changeMask |= 0x20000;
        break;
    case kEffectDamageMax:
        // damagemax widens the range above the minimum: 5 plus a range of 5 becomes 5 plus 8, so
        // the top goes from 10 to 13.
        bonus.attackBonus.damageRange = AddU8(bonus.attackBonus.damageRange, d);
        unit->changeMask |= 0x20000;
        break;
    case kEffectDefence:
        // A humanoid gathers the change in its bonus block; for other units the field itself is
        // changed. Absorption, speed and scan range follow the same split.
        if (humanoid)
            bonus.defenceBonus.defence = Add16(bonus.defenceBonus.defence, d);
        else
            unit->defence.defence = AddNotBelowZero(unit->defence.defence, d);
        unit->changeMask |= 0x4000;
        break;
    case kEffectAbsorption:
        if (humanoid)
            bonus.defenceBonus.absorption = AddNotBelowZero(bonus.defenceBonus.absorption, d);
        else
            unit->defence.absorption = Add16(unit->defence.absorption, d);
        unit->changeMask |= 0x8000;
        break;
    case kEffectSpeed:
        if (humanoid)
            bonus.speedBonus = Add16(bonus.speedBonus, d);
        else
            unit->speed = Add16(unit->speed, d);
        unit->changeMask |= 0x80000;
        break;
    case kEffectRotationSpeed:
        if (unit->pathState) unit->pathState->turnRate = AddU8(unit->pathState->turnRate, d);
        break;
    case kEffectScanRange: {
        // The amount is in tiles and the field in 1/256 tile, so 2 becomes 512. The unsigned
        // product also handles negative amounts.
        const int32_t fine = static_cast<int32_t>(static_cast<uint32_t>(d) * 256u);
        if (humanoid)
            bonus.scanRangeBonus = Add16(bonus.scanRangeBonus, fine);
        else
            unit->scanRange = Add16(unit->scanRange, fine);
        unit->changeMask |= 0x40000;
        break;
    }
    case kEffectCastSpell:
    case kEffectPrice:
    case kEffectUnused:
        break;
    case kEffectTeachSpell:
        // Teaching works in one direction: taking the effect off does not remove the spell. A
        // spell already in the book is left as it is, and an id without a table row is logged.
        if (unit->spellbook && sign == 1) {
            const int id = GetSpellId();
            if (!SpellRow(id))
                ServerLogString("teachspell: no spell #" + std::to_string(id));
            else if (!unit->spellbook->SelectSpell(id))
                unit->spellbook->SetSpell(id, new Spell(id & 0xFF));
        }
        unit->changeMask |= 0x100000;
        break;
    case kEffectItemLore:
    case kEffectMagicLore:
    case kEffectCreatureLore:
        ServerLogString("Effect affects not implemented yet parameter");
        break;
    default:
        // Each family of codes is consecutive, so the offset from its first code is the array
        // index, with 0 for the general entry.
        if (code >= kEffectProtection0 && code <= kEffectProtectionAstral) {
            int16_t& p = bonus.defenceBonus.protection[code - kEffectProtection0];
            p = AddNotBelowZero(p, d);
            unit->changeMask |= 0x1000000;
        } else if (code >= kEffectFighterSkill0 && code <= kEffectSkillShooting) {
            // Fighter and mage skills share the same array slots, so the class check keeps a blade
            // bonus from raising a mage's fire skill.
            if (!unit->IsMage()) {
                int16_t& s = bonus.attackBonus.skill[code - kEffectFighterSkill0];
                s = Add16(s, d);
                if (code != kEffectFighterSkill0) unit->changeMask |= 0x30004;
            }
        } else if (code >= kEffectMageSkill0 && code <= kEffectSkillAstral) {
            if (unit->IsMage()) {
                int16_t& s = bonus.attackBonus.skill[code - kEffectMageSkill0];
                s = Add16(s, d);
                if (code != kEffectMageSkill0) unit->changeMask |= 0x4;
            }
        } else if (code >= kEffectDamageFire && code <= kEffectDamageAstral) {
            ParamTotals& a = bonus.attackBonus;
            // Yields 1 for fire up to 5 for astral, the numbering TakeDamage expects in
            // magicElement.
            const uint8_t element = static_cast<uint8_t>(code - kEffectDamage);
            // A unit has one slot for magic damage and the latest effect overwrites it. The
            // element check on removal matters: with fire put on and then water, taking off fire
            // leaves the water damage alone.
            if (sign >= 0) {
                a.magicElement = element;
                a.magicMin = GetMinByte();
                a.magicRange = GetRangeByte();
            } else if (a.magicElement == element) {
                // Taking it off takes its magic damage with it.
                a.magicElement = a.magicMin = a.magicRange = 0;
            }
            unit->changeMask |= 0x20000;
        }
        break;
    }
    // Comes last so that the derived stats are computed from the changed bonuses.
    unit->RecalcStats();
}

// Spells with rules of their own are handled by type; the rest go through Apply. Tick calls this
// repeatedly for continuous effects, so poison hurts again each time.
void Effect::Wear(Unit* unit) {
    if (!unit) return;
    switch (type) {
    case kSpellPoisonCloud: {
        // Poison stores its damage as a negative amount. Water protection lowers it, rounded to
        // the nearest point: -10 against 30 % costs 7 hit points.
        int32_t loss = -GetAmount16();
        const int16_t water = unit->defence.protection[2];
        if (water != 0) loss = static_cast<int32_t>(loss * (100 - water) / 100.0 + 0.5);
        if (loss == 0) return;
        unit->hitPoints = Add16(unit->hitPoints, -loss);
        // The caster earns experience for each dose. Once it has fallen it is forgotten, and later
        // doses credit no one.
        if (source) {
            if (source->hitPoints < 0)
                source = nullptr;
            else
                source->OnDamaged(unit, loss, SpellSphere(kSpellPoisonCloud));
        }
        ReportUnitDamaged(unit, 0);
        return;
    }
    case kSpellLight:
        // Light shortens the sight of units that are not humanoid; humanoids are left alone.
        if (!unit->IsHumanoid()) {
            unit->scanRange = Add16(unit->scanRange, -GetAmount16() * 256);
            unit->changeMask |= 0x40000;
        }
        return;
    case kSpellDarkness:
        // This path does not call RecalcStats, so both the bonus and the current range have to be
        // changed here.
        if (unit->IsHumanoid()) {
            unit->bonus.scanRangeBonus = Add16(unit->bonus.scanRangeBonus, GetAmount16() * 256);
            unit->scanRange = Add16(unit->scanRange, GetAmount16() * 256);
            unit->changeMask |= 0x40000;
        }
        return;
    default:
        Apply(unit, +1);
    }
}

// The light and darkness cases must mirror Wear exactly with the sign reversed, or the sight range
// drifts with each cast.
void Effect::TakeOff(Unit* unit) {
    if (!unit) return;
    switch (type) {
    case kSpellLight:
        if (!unit->IsHumanoid()) {
            unit->scanRange = Add16(unit->scanRange, GetAmount16() * 256);
            unit->changeMask |= 0x40000;
        }
        return;
    case kSpellDarkness:
        if (unit->IsHumanoid()) {
            unit->bonus.scanRangeBonus = Add16(unit->bonus.scanRangeBonus, -GetAmount16() * 256);
            unit->scanRange = Add16(unit->scanRange, -GetAmount16() * 256);
            unit->changeMask |= 0x40000;
        }
        return;
    default:
        Apply(unit, -1);
    }
}

// The unit receives a copy or a one-time change, so this object stays with the caller. Tokens
// other than units are ignored.
void Effect::Attach(Token* target) {
    if (!target || !target->IsUnit()) return;
    Unit* unit = static_cast<Unit*>(target);
    unit->changeMask = 0;
    // Nothing is kept for an effect that does not last, so no later TakeOff will undo it.
    if (!IsLasting()) {
        Wear(unit);
        ReportUnitChange(unit, nullptr, unit->changeMask);
        return;
    }
    if (type == kSpellBless || type == kSpellCurse) {
        const int opposite = type == kSpellBless ? kSpellCurse : kSpellBless;
        if (Effect* other = FindKeptSpell(*unit, opposite)) {
            // The two cancel: the old one goes, the new one is not kept.
            SetSpellBit(*unit, opposite, false);
            // The old effect is undone and reported before RemoveAndDelete, because both steps
            // still need the object.
            other->TakeOff(unit);
            ReportEffectGone(other, unit);
            unit->effects.RemoveAndDelete(other);
            ReportUnitChange(unit, nullptr, unit->changeMask);
            return;
        }
    }
    // A second cast of the same spell refreshes the first. Item effects all
    // have spell 0, so the code must match as well.
    if (Effect* same = FindKeptEffect(*unit, type, code)) {
        // The old amount has to come off before the new one is stored. Raising 5 to 8 first would
        // take off 8 where 5 was put on, leaving the unit 3 short once the effect ends. Amount and
        // time are each kept at the larger value.
        same->TakeOff(unit);
        same->SetAmount16(std::max(same->GetAmount16(), GetAmount16()));
        same->SetRemaining(std::max(same->GetRemaining(), GetRemaining()));
        same->Wear(unit);
    } else {
        Effect* kept = new Effect(*this);
        kept->Wear(unit);
        unit->effects.Add(kept);
        SetSpellBit(*unit, type, true);
        // Effects of type 0, which come from items, are not announced as hanging spells.
        if (type != 0) ReportEffectHang(kept, unit, 0);
    }
    ReportUnitChange(unit, nullptr, unit->changeMask);
}

// Advances a kept effect by one step. Effects that do not last or have already expired are
// ignored.
void Effect::Tick(Unit* unit) {
    if (!unit || !IsLasting() || IsExpired()) return;
    uint16_t remaining = GetRemaining();
    // Text counts are stored times 16, so a continuous effect acts twice per count: a count of 1
    // starts at 16 and wears at 16 and at 8.
    if ((durationKind & kContinuous) && remaining % 8 == 0) {
        unit->changeMask = 0;
        Wear(unit);
        ReportUnitChange(unit, nullptr, unit->changeMask);
    }
    // An endless effect stops here, before the countdown.
    if (remaining >= kEndless) return;
    // A count of 0 from a text ends at once rather than wrapping to endless.
    if (remaining > 0) SetRemaining(--remaining);
    if (remaining != 0) return;
    // What a continuous effect did at each step stays done, so there is nothing to take off at its
    // end.
    if (!(durationKind & kContinuous)) {
        unit->changeMask = 0;
        TakeOff(unit);
        ReportUnitChange(unit, nullptr, unit->changeMask);
    }
    SetSpellBit(*unit, type, false);
    if (type != 0) ReportEffectGone(this, unit);
    // The effect is marked and stays in the set, so a caller walking the effects while ticking
    // them does not lose its place.
    durationKind |= kExpiredBit;
}

// ---------------------------------------------------------------- Effect_DirectDamage

Effect_DirectDamage::Effect_DirectDamage() = default;

Effect_DirectDamage::Effect_DirectDamage(const Effect_DirectDamage& other) : Effect(other), damage(other.damage) {}

Effect_DirectDamage::~Effect_DirectDamage() = default;

void Effect_DirectDamage::Serialize(CArchive& ar) {
    Effect::Serialize(ar);
    damage.Serialize(ar);
}

// Deals its damage at once and hangs nothing on the target, unlike the base version.
void Effect_DirectDamage::Attach(Token* target) {
    if (Building* building = AsBuilding(target)) {
        const int dealt = building->ComputeHitDamage(&damage);
        // The hit points stop at 0 here, whereas a blow through HitBuilding can take them below.
        building->hitPoints = static_cast<int16_t>(std::max(building->hitPoints - dealt, 0));
        if (dealt > 0) ReportBuildingDamaged(building, dealt);
        return;
    }
    if (!target || !target->IsUnit()) return;
    Unit* unit = static_cast<Unit*>(target);
    // TakeDamage accepts a missing source: the damage still lands, but no experience is earned.
    const int dealt = unit->TakeDamage(damage, source);
    unit->hitPoints = Add16(unit->hitPoints, -dealt);
    if (dealt >= 1) {
        // The hooks train a sphere, not a spell id.
        if (source && type != 0) source->OnDamaged(unit, dealt, SpellSphere(type));
        ReportUnitDamaged(unit, dealt);
    }
}

// ---------------------------------------------------------------- prices and text

int32_t PriceFromCost(int32_t cost) {
    const double s = cost;
    // The price climbs faster than the cost: a cost of 70 gives 70 * 2.5 * 50 = 8750, a cost of
    // 140 gives 140 * 3.25 * 50 = 22750.
    return TruncSaturate(s * (std::pow(1.5, s / 70) + 1) * 50);
}

int32_t ReadEffectNumber(const std::string& text) {
    // Reads the leading number and ignores what follows: "+12%" gives 12. Text without a number
    // gives 0.
    return ReadDecimal(text.substr(0, text.find_first_not_of("+-1234567890")));
}

// count is written just for the three counted kinds, so the caller must initialise it. An unknown
// word makes the effect permanent.
uint8_t ParseEffectDuration(const std::string& modifier, int32_t& count) {
    const std::string m = Trim(modifier);
    if (m == "permanent") return Effect::kPermanent;
    if (m == "singleuse") return Effect::kSingleUse;
    static constexpr struct {
        const char* word;
        uint8_t kind;
    } kCounted[] = {{"charges", Effect::kCharges}, {"duration", Effect::kTimed}, {"continuous", Effect::kContinuous}};
    for (const auto& c : kCounted) {
        // The word may stand anywhere in the text. "duration 10" skips eight letters and the blank
        // and reads 10; a missing count reads as 0.
        const size_t at = m.find(c.word);
        if (at == std::string::npos) continue;
        // The word, one separator, then the count.
        const size_t from = at + std::char_traits<char>::length(c.word) + 1;
        count = ReadEffectNumber(Trim(from < m.size() ? m.substr(from) : std::string()));
        return c.kind;
    }
    return Effect::kPermanent;
}

// Turns one "key=value:modifier" entry into a new effect that the caller owns, or returns null and
// the reason. "ProtectionFire = 20 : duration 10" becomes the fire protection code with amount 20,
// timed, with 160 steps remaining.
Effect* ParseEffect(const std::string& entry, std::string* error) {
    auto fail = [error](const std::string& why) -> Effect* {
        if (error) *error = why;
        return nullptr;
    };
    if (entry.empty()) return fail("empty entry");
    // The added comma guarantees an end for the value. Given a whole list, just the first entry is
    // read.
    const std::string text = Lower(entry) + ",";
    const size_t eq = text.find('=');
    if (eq == std::string::npos) return fail("no '='");
    const std::string key = Trim(text.substr(0, eq));
    const std::string rest = Trim(text.substr(eq + 1));
    const int code = FindEffectKeyword(key);
    // Rejects the placeholder at position 0 as well as unknown keys.
    if (code <= 0) return fail("unknown key \"" + key + "\"");

    std::string valueText = Trim(rest.substr(0, rest.find(',')));
    std::string modifier;
    bool hasModifier = false;
    if (const size_t colon = valueText.find(':'); colon != std::string::npos) {
        modifier = Trim(valueText.substr(colon + 1));
        valueText = Trim(valueText.substr(0, colon));
        hasModifier = true;
    }

    int32_t amount = 0, value = 0;
    if (code == kEffectCastSpell || code == kEffectTeachSpell) {
        const int id = FindSpellKeyword(valueText);
        if (id < 0) return fail("unknown spell \"" + valueText + "\"");
        amount = id;
    } else if (code >= kEffectDamage && code <= kEffectDamageAstral) {
        if (const size_t dash = valueText.find('-'); dash != std::string::npos) {
            const int32_t a = ReadEffectNumber(Trim(valueText.substr(0, dash)));
            const int32_t b = ReadEffectNumber(Trim(valueText.substr(dash + 1)));
            // Each end is a byte and the range is b - a.
            if (a < 0 || a > 255 || b < a || b - a > 255) return fail("bad damage range \"" + valueText + "\"");
            // The minimum goes into the low byte and the range into the next: 5-15 becomes 5 + 10
            // * 256 = 2565.
            amount = a | (b - a) << 8;
        }
    } else {
        amount = ReadEffectNumber(valueText);
        // A plain amount is valued at 50 per point; one with a modifier keeps the value 0.
        if (!hasModifier) value = Saturate(int64_t{amount} * 50);
    }

    uint8_t kind = Effect::kPermanent;
    int32_t remaining = 0;
    if (hasModifier) {
        if (code == kEffectCastSpell) {
            // For castspell the modifier is the casting power, not a duration:
            // "castspell=fire_ball:30" stores id 2 with power 30.
            remaining = ReadPower(modifier);
            if (remaining > 0xFFFF) return fail("casting power out of range");
        } else {
            int32_t count = 0;
            kind = ParseEffectDuration(modifier, count);
            if (kind & (Effect::kTimed | Effect::kContinuous | Effect::kCharges)) {
                // The count and the amount share one 32-bit word.
                if (count < 0 || count > 0xFFFF / 16) return fail("count out of range in \"" + modifier + "\"");
                // The amount must fit the signed low half. For a damage range this means a span of
                // at most 127 when the effect is counted.
                if (amount < INT16_MIN || amount > INT16_MAX) return fail("amount too large for a counted effect");
                remaining = count * 16;
            }
        }
    }

    Effect* effect = new Effect;
    effect->code = static_cast<uint8_t>(code);
    effect->durationKind = kind;
    effect->amount = amount;
    effect->value = value;
    // SetRemaining overwrites the high half, so it must be skipped for plain effects, whose amount
    // uses all 32 bits: -5 would lose its sign.
    if (code == kEffectCastSpell || (kind & (Effect::kTimed | Effect::kContinuous | Effect::kCharges)))
        effect->SetRemaining(remaining);
    return effect;
}

int ParseEffectList(const std::string& text, EffectSet& set) {
    std::string rest = Trim(Lower(text)) + ",";
    int added = 0;
    // Cuts one entry off the front each time; the comma added above lets the last one be found
    // too. Empty entries are passed over, so "body=1,,mind=2" adds two effects.
    for (size_t comma = rest.find(','); comma != std::string::npos; comma = rest.find(',')) {
        const std::string entry = Trim(rest.substr(0, comma));
        rest = Trim(rest.substr(comma + 1));
        if (entry.empty()) continue;
        std::string why;
        if (Effect* effect = ParseEffect(entry, &why)) {
            set.Add(effect);
            ++added;
        } else {
            // A bad entry is logged and skipped, so one mistake does not cost the item its other
            // effects.
            platform::LogWarning("effect text \"" + text + "\": skipped \"" + entry + "\": " + why);
        }
    }
    return added;
}
