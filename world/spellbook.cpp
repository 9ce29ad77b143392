/*
 * Turns rows of the spell table into the numbers a cast works with, and keeps a unit's spells in
 * an array indexed by id. Init binds a spell to its row and reads cost, base level and
 * friendliness; SetPower then derives level, damage and duration from a power of 0 to 255. That
 * order matters, because SetPower reads its factors through the bound row, and an unbound spell
 * reads every column as 0. The power comes from the caster's skill and mind, or straight from an
 * item's effect.
 */
#include "world/spellbook.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "resources/static_data.h"
#include "resources/table_line.h"
#include "services/server_services.h"
#include "world/effect.h"
#include "world/item.h"
#include "world/unit.h"

IMPLEMENT_RUNTIME_CLASS(Spell, CObject, 1)
IMPLEMENT_RUNTIME_CLASS(Spellbook, CObject, 1)

namespace {

void LogNoSuchId(int id) { ServerLogString("Invalind spell #" + std::to_string(id) + " - no such ID"); }

// Fraction dropped, into the field's range (a row's factors are data, and a
// high power must not wrap a byte round to a small number).
template <class T>
T Truncated(double v) {
    if (!(v > 0)) return 0;
    constexpr double top = static_cast<double>(std::numeric_limits<T>::max());
    return v >= top ? std::numeric_limits<T>::max() : static_cast<T>(v);
}

}  // namespace

bool IsValidSpellId(int id) {
    const int rows = g_staticData.GetRowCount(CStaticData::Spells);
    // The table may be shorter than the enum: with 20 rows only 1 to 19 pass, and with no rows
    // nothing does.
    return id >= 1 && id <= std::min<int>(spell_id::kLast, rows - 1);
}

const SpellLine* SpellRowOf(int id) {
    if (!IsValidSpellId(id)) return nullptr;
    // The cast yields null for a row of another class, so callers must test the result even when
    // the id is valid.
    return dynamic_cast<const SpellLine*>(g_staticData.GetRow(CStaticData::Spells, id));
}

int SpellSphere(int id) {
    const SpellLine* row = SpellRowOf(id);
    const int sphere = row ? row->Column(spell_column::kSphere) : 0;
    return sphere >= 1 && sphere <= 5 ? sphere : 0;
}

Spell* NewSpellOfCastItem(const Item& item) {
    const Effect* cast = item.effects.GetFirst<Effect>();
    // The id is tested before construction, because the constructor would log a bad one and still
    // leave a spell at id 0.
    if (!cast || cast->code != kEffectCastSpell || !IsValidSpellId(cast->GetSpellId())) return nullptr;
    auto* spell = new Spell(cast->GetSpellId());
    spell->SetPower(cast->GetRemaining());
    return spell;
}

// ---------------------------------------------------------------- Spell

Spell::Spell(int id) : level(1) {
    if (IsValidSpellId(id)) {
        spellId = static_cast<uint8_t>(id);
        Init();
    } else {
        LogNoSuchId(id);
    }
}

void Spell::SpellByName(const std::string& name) {
    // Rows past kLast are not searched, so a match fits the byte-wide spellId and passes the check
    // in Init.
    const int rows = std::min<int>(g_staticData.GetRowCount(CStaticData::Spells), spell_id::kLast + 1);
    for (int i = 1; i < rows; ++i) {
        const TableLine* r = g_staticData.GetRow(CStaticData::Spells, i);
        if (r && r->name == name) {
            spellId = static_cast<uint8_t>(i);
            Init();
            return;
        }
    }
    // Without a match the spell keeps the id, row and numbers it had.
    ServerLogString("Invalind spell " + name + " - no such ID");
}

void Spell::Init() {
    // spellId is a public field that can be set without a check, so it is tested again before it
    // selects a row.
    if (!IsValidSpellId(spellId)) {
        LogNoSuchId(spellId);
        spellId = 0;
        row = nullptr;
        return;
    }
    row = SpellRowOf(spellId);
    if (!row) return;
    manaCost = static_cast<int16_t>(row->Column(spell_column::kManaCost));
    level = static_cast<uint8_t>(row->Column(spell_column::kBaseLevel));
    isFriendly = row->Column(spell_column::kFriendly) == 1 ? 1 : 0;
}

int Spell::Column(int k) const { return row ? row->Column(static_cast<size_t>(k)) : 0; }

// Skill 40 with mind 25 gives 35; skill 10 with mind 15 gives -5, which becomes 0.
int Spell::PowerOf(int skill, int mind) { return std::clamp(skill + mind - 30, 0, 255); }

void Spell::SetPower(int power) {
    const int p = std::clamp(power, 0, 255);
    const int base = Column(spell_column::kBaseLevel);
    // Teleport gains a level for every 3 points of power, other spells one for every 30, and a
    // base level of 0 stays 0. With base 1 and power 90, Teleport reaches 31 and another spell 4.
    if (spellId == spell_id::kTeleport)
        level = static_cast<uint8_t>(base + p / 3);
    else if (base != 0)
        level = static_cast<uint8_t>(base + p / 30);
    else
        level = static_cast<uint8_t>(base);

    // The factor grows from 1.0 at power 0 to 9.5 at 255. At power 60 it is 3, so table factors 4
    // and 10 give damageMin 12 and damageRange 30 - 12 = 18.
    const double f = p / 30.0 + 1.0;
    const int minFactor = Column(spell_column::kDamageMinFactor);
    const int maxFactor = Column(spell_column::kDamageMaxFactor);
    damageMin = minFactor > 0 ? Truncated<uint8_t>(minFactor * f) : 0;
    // A row whose maximum is below its minimum has no range rather than a
    // wrapped one.
    damageRange = maxFactor > 0 ? Truncated<uint8_t>(maxFactor * f - damageMin) : 0;

    const int factor = Column(spell_column::kDurationFactor);
    const int lifetime = Column(spell_column::kLifetime);
    // A positive duration factor takes precedence over the lifetime column. For Invisibility and
    // Stone Curse it only switches the duration on: power 100 gives 1600 and 480 whatever its
    // size. Elsewhere growth is exponential: power 100 with factor 1 gives 189, and large results
    // stop at 32767.
    if (factor > 0) {
        if (spellId == spell_id::kInvisibility)
            duration = static_cast<int16_t>(p * 16);
        else if (spellId == spell_id::kStoneCurse)
            duration = static_cast<int16_t>(p * 480 / 100);
        else
            duration = Truncated<int16_t>(std::pow(1.025, p) * factor * 16);
    } else if (lifetime > 0) {
        // Lifetime 10 at power 25 gives 160 + 40 = 200.
        duration = Truncated<int16_t>(lifetime * 16.0 + p * 16 / 10);
    } else {
        duration = 0;
    }
}

void Spell::SetPowerFromCaster(const Unit* caster) {
    if (!caster) return;
    const int sphere = GetSphere();
    // A sphere outside the skill array counts as skill 0, leaving only the mind to supply power.
    const int skill = sphere >= 0 && sphere <= 5 ? caster->attack.skill[sphere] : 0;
    SetPower(PowerOf(skill, caster->mind));
}

void Spell::SetPowerFromSkill(int skill, int mind) { SetPower(PowerOf(skill, mind)); }

int Spell::GetPrismaticRayCount(int power) const {
    // Power 0 gives 2 rays; from power 100 on the count stays at 7.
    return spellId == spell_id::kPrismaticSpray ? std::min(power / 20 + 2, 7) : 0;
}
int Spell::GetBlessBonus(int power) const { return spellId == spell_id::kBless ? power * 4 / 5 + 20 : 0; }
int Spell::GetCursePenalty(int power) const { return spellId == spell_id::kCurse ? power * 4 / 5 + 20 : 0; }
int Spell::GetProtectionBonus(int power) const {
    switch (spellId) {
    case spell_id::kProtectionFromFire:
    case spell_id::kProtectionFromWater:
    case spell_id::kProtectionFromAir:
    case spell_id::kProtectionFromEarth:
        return power / 2;
    default:
        return 0;
    }
}
int Spell::GetShieldBonus(int power) const { return spellId == spell_id::kShield ? power / 10 + 3 : 0; }
// The sight the area gives: light brightens by as much as darkness dims.
int Spell::GetLightChange(int power) const {
    // Integer division makes steps of 30: power 60 gives 3 for light and -3 for darkness.
    if (spellId == spell_id::kLight) return power / 30 + 1;
    return spellId == spell_id::kDarkness ? -(power / 30) - 1 : 0;
}
int Spell::GetHasteBonus(int power) const { return spellId == spell_id::kHaste ? power / 15 + 1 : 0; }

void Spell::CastOnTarget(Unit* caster, Token* target) {
    // The spray has landed inside BeginCast.
    if (spellId != spell_id::kPrismaticSpray) Cast(caster, target, 0, 0);
}

// ---------------------------------------------------------------- Spellbook

Spellbook::~Spellbook() {
    for (Spell* s : spells) delete s;
}

bool Spellbook::SetSpell(int id, Spell* spell) {
    // The book takes ownership even when it refuses, so the caller must not use or delete the
    // spell after a false result.
    if (id < 1 || id > kMaxSpellId) {
        delete spell;
        return false;
    }
    const size_t i = static_cast<size_t>(id);
    // The array grows just far enough to hold the id, and skipped slots are null. Passing a null
    // spell empties the slot.
    if (spells.size() <= i) spells.resize(i + 1, nullptr);
    delete spells[i];
    spells[i] = spell;
    return true;
}

int Spellbook::SetPowerForAll(const Unit* unit) {
    for (size_t i = 1; i < spells.size(); ++i)
        if (spells[i]) spells[i]->SetPowerFromCaster(unit);
    return static_cast<int>(spells.size());
}

uint32_t Spellbook::GetSpellMask() const {
    uint32_t mask = 0;
    // The array is public and could be longer than SetSpell allows; stopping at 32 keeps the shift
    // within the mask's width.
    for (size_t i = 1; i < spells.size() && i < 32; ++i)
        if (spells[i]) mask |= 1u << i;
    return mask;
}
