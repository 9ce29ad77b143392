/*
 * Carries a blow from its announcement to the experience it earns. StartAttack reports the blow
 * and gives the missile's delay; HitTarget passes the landing to HitUnit or HitBuilding, which
 * check the reach, ask for the damage and lower the hit points themselves. Unit::TakeDamage
 * returns a number and notes who struck and with which skill, but leaves the hit points alone. The
 * Humanoid functions turn damage, kills and casts into amounts, which HumanoidAddExperience turns
 * into skill levels by way of g_ExperienceTable.
 */
#include "world/combat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/object.h"
#include "resources/random.h"
#include "resources/static_data.h"
#include "resources/table_line.h"
#include "services/server_services.h"
#include "world/building.h"
#include "world/effect.h"
#include "world/equipment.h"
#include "world/player.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/world_lists.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

namespace {

// Gives 0, 100, 210 and so on. The last entry, about 1.47 billion, still fits int32_t; an index of
// 153 or more would overflow it.
std::array<int32_t, kExperienceLevels> MakeExperienceTable() {
    std::array<int32_t, kExperienceLevels> table{};
    for (int i = 0; i < kExperienceLevels; ++i)
        table[static_cast<size_t>(i)] = static_cast<int32_t>((std::pow(1.1, i) - 1.0) * 1000.0);
    return table;
}

// Percent protection with the rounding the damage rules use; 100 % and more
// leave nothing.
int Protect(int damage, int percent) {
    if (percent == 0) return damage;
    // Adding 0.75 before truncating keeps a fraction of a quarter or more as a full point: 10 at
    // 33 % is 6.7 and gives 7, 1 at 75 % gives 1, 1 at 76 % gives 0. A negative percentage raises
    // the damage.
    int reduced = static_cast<int>(damage * (100 - percent) / 100.0 + 0.75);
    return std::max(reduced, 0);
}

// The attacker's bless or curse: true when it fires this time, at the
// chance in percent the spell keeps in its amount. A bit set without its
// effect is stale and cleared.
bool SpellEffectFires(Unit& attacker, int spellId) {
    if (!attacker.HasSpellEffect(spellId)) return false;
    if (auto* effect = dynamic_cast<Effect*>(attacker.FindSpellEffect(spellId)))
        return RandomInt(100) < effect->GetAmount16();
    attacker.activeSpells &= ~(1u << spellId);
    return false;
}

bool IsHumanKind(const Unit& unit) { return unit.subtype >= 33 && unit.subtype <= 63; }

// Hit points are 16 bits wide. Without the clamp 100 - 40000 would wrap to a healthy 25636 instead
// of stopping at -32768.
int16_t SaturatedHitPoints(int value) {
    return static_cast<int16_t>(std::clamp(value, static_cast<int>(std::numeric_limits<int16_t>::min()),
                                           static_cast<int>(std::numeric_limits<int16_t>::max())));
}

// A fighter with an unknown weapon class trains nothing rather than an
// array slot that is not there.
int SafeDamageType(int damageType) { return damageType >= 1 && damageType <= 5 ? damageType : 0; }

// The skill index the humanoid hooks train: 0 for a fighter, the sphere for
// a mage that names one; -1 when nothing is earned at all.
int TrainingIndex(const Unit& unit, int skill) {
    // Skill 0 gives 0 for a mage too, and so does a spell without a sphere; HumanoidAddExperience
    // then trains no skill.
    if (skill == 0) return 0;
    if (!unit.IsMage()) return -1;
    return SphereOfSkill(skill);
}

}  // namespace

std::array<int32_t, kExperienceLevels> g_ExperienceTable = MakeExperienceTable();

void BuildExperienceTable() { g_ExperienceTable = MakeExperienceTable(); }

int ExperienceToLevel(int32_t experience) {
    // Stops one entry early so that i + 1 stays inside the table. A threshold belongs to the level
    // it opens: 99 is level 0, 100 is level 1. Negative experience is level 0.
    for (int i = 0; i < kExperienceLevels - 1; ++i)
        if (g_ExperienceTable[static_cast<size_t>(i + 1)] > experience) return i;
    return kExperienceLevels - 1;
}

int32_t LevelToExperience(int level) {
    return g_ExperienceTable[static_cast<size_t>(std::clamp(level, 0, kExperienceLevels - 1))];
}

int32_t CapExperience(int32_t amount, int level) {
    // From level 0 the span is 100, or 20 in multiplayer. At level 149 both lookups clamp to the
    // same entry, so the cap is 0.
    int32_t cap = LevelToExperience(level + 1) - LevelToExperience(level);
    if (ServerFields().multiplayer) cap /= 5;
    return std::min(amount, cap);
}

uint16_t UnitDistance(const Token* a, const Token* b) {
    if (!a || !b) return 0;
    int dx = std::abs(static_cast<int>(a->GetCenterX()) - static_cast<int>(b->GetCenterX()));
    int dy = std::abs(static_cast<int>(a->GetCenterY()) - static_cast<int>(b->GetCenterY()));
    // Takes the two half sizes off the centre distance, then puts one tile back so that neighbours
    // measure 1. Two tokens of size 1 whose centres are 512 apart give d = 512 and a distance of
    // 2; up to 384 counts as adjacent.
    int d = std::max(dx, dy) - ((a->GetSize() + b->GetSize()) * 128 - 256);
    if (d <= 384) return 1;
    return static_cast<uint16_t>((d + 64) >> 8);
}

int32_t FineDistance(const MapPos& a, const MapPos& b) {
    double dx = static_cast<double>(a.GetFineX()) - b.GetFineX();
    double dy = static_cast<double>(a.GetFineY()) - b.GetFineY();
    return static_cast<int32_t>(std::sqrt(dx * dx + dy * dy));
}

void StartAttack(Unit* attacker, Token* target, int& delay) {
    // Cleared before the checks, so the caller gets a defined delay even when the attack is
    // refused.
    delay = 0;
    if (!target || !target->owner || !attacker || !attacker->owner || attacker->hitPoints <= 0) return;
    if (attacker->HasSpellEffect(kSpellInvisibility)) {
        EffectSetIterator it;
        for (Effect* e = it.First(attacker->effects); e; e = it.Next())
            if (e->type == kSpellInvisibility) EndEffectNow(attacker, e);
    }
    int distance = UnitDistance(attacker, target);
    // A missile covers 200 fine units per segment, with half a tile added to its path: at distance
    // 5 it takes 1408 / 200 = 7 segments.
    if (distance > 1) delay = (distance * 256 + 128) / 200;
    ReportUnitAttack(attacker, target);
}

void HitTarget(Unit* attacker, Token* target) {
    if (!target) return;
    if (target->IsUnit()) {
        HitUnit(attacker, static_cast<Unit*>(target));
        return;
    }
    if (Building* building = AsBuilding(target)) {
        HitBuilding(attacker, building);
        return;
    }
    ServerLogString(std::string("I don't know how to attack ") + target->GetRuntimeClass()->m_lpszClassName);
}

void HitUnit(Unit* attacker, Unit* target) {
    if (!attacker || !target || !attacker->owner || !target->owner) return;
    if (attacker->hitPoints <= 0) return;
    // Reach is measured as the blow lands, so a target beyond it by then takes nothing.
    if (attacker->attackRange < UnitDistance(attacker, target)) return;
    int before = target->hitPoints;
    int damage = target->TakeDamage(attacker->attack, attacker);
    target->hitPoints = SaturatedHitPoints(before - damage);
    Weapon* weapon = attacker->weapon;
    // A fighter's weapon spell needs a blow that hurt and left the target alive. Fire ball is
    // exempt and goes off even on a miss. castSpell and castItem are set just for the duration of
    // the cast.
    if (weapon && weapon->spell && !attacker->IsMage() &&
        ((damage > 0 && target->hitPoints > 0) || weapon->spell->spellId == kSpellFireBall)) {
        attacker->castSpell = weapon->spell;
        attacker->castItem = weapon;
        weapon->spell->CastOnTarget(attacker, target);
        attacker->castSpell = nullptr;
        attacker->castItem = nullptr;
    }
    // Below -9 a body is past reporting, except for the blow that took it there from above 0.
    // Experience is stricter: from 5 to -15 the damage is reported, but OnDamaged is not called.
    if (before > 0 || target->hitPoints >= -9) ReportUnitDamaged(target, damage);
    if (damage > 0 && before > 0 && target->hitPoints >= -9) attacker->OnDamaged(target, damage, 0);
}

void HitBuilding(Unit* attacker, Building* building) {
    if (!attacker || !building || !attacker->owner || attacker->hitPoints <= 0) return;
    if (attacker->attackRange < UnitDistance(attacker, building)) return;
    const int before = building->hitPoints;
    const int damage = building->ComputeHitDamage(&attacker->attack);
    building->hitPoints = SaturatedHitPoints(before - damage);
    // As for units: blows on a ruin long fallen change nothing anyone sees.
    if (before > 0 || building->hitPoints >= -9) ReportBuildingDamaged(building, damage);
}

// Physical, bonus and magic damage are worked out separately and summed. The caller subtracts the
// result, so calling this alone does not hurt the unit. The attacker may be null.
int Unit::TakeDamage(const ParamTotals& r, Unit* a) {
    int m = r.damageMin;
    int n = r.damageRange;
    // Humanoids' equipment never sets the scale bit, so theirs is a plain value.
    if ((m & 0x80) && (!a || !a->IsHumanoid())) {
        // The top bit of damageMin multiplies both parts by 15: 0x83 with a range of 4 becomes 45
        // plus a random part drawn from 60.
        m = (m & 0x7F) * 15;
        n *= 15;
    }

    bool randomPart = true;
    if (a && a->owner) {
        // Bless adds the whole range and curse adds none of it. If both fire, bless wins, because
        // its range is already in m when curse is tried.
        if (SpellEffectFires(*a, kSpellBless)) {
            m += n;
            randomPart = false;
        }
        if (SpellEffectFires(*a, kSpellCurse)) randomPart = false;
    }
    if (randomPart) m += RandomInt(n);

    int roll = RandomInt(200) - 100;
    int h = r.toHit + roll;
    bool sureHit = a && (a->flags & kSureHit);
    // With toHit 50 against defence 60 the roll must be at least 11. A roll of 90 or more hits
    // whatever the defence.
    bool hit = h > defence.defence || sureHit || roll >= 90;
    if (!hit) m = 0;

    int total = 0;
    if (hit && m > 0) {
        // Absorption comes off before the percentage: 20 less 5, at 50 %, gives 8. Damage without
        // an attacker and sure hits skip absorption.
        if (a && !sureHit) m = std::max(m - defence.absorption, 0);
        total = Protect(m, defence.physicalProtection[SafeDamageType(r.damageType)]);
    }

    // Bonus damage does not depend on hit, so it lands even when the physical part missed.
    if (r.bonusMin + r.bonusRange > 0) {
        int d = RandomInt(r.bonusRange) + r.bonusMin;
        total += Protect(d, defence.protection[2]);
    }

    // Magic needs the roll itself to beat the defence; a sure hit or a lucky roll does not carry
    // it through. A record with no physical damage, such as a pure spell, skips that test.
    if (r.magicMin + r.magicRange > 0 && (h > defence.defence || r.damageMin + r.damageRange == 0)) {
        int d = RandomInt(r.magicRange) + r.magicMin;
        int e = r.magicElement;
        if (e >= 1 && e <= 5)
            d = Protect(d, defence.protection[e]);
        else
            ServerLogString("Unknown magic damage type");
        if (d > 0) total += d;
    }

    // Remembers who gets the credit and for which skill. An attacker without an owner clears the
    // credit; damage with no attacker leaves the earlier one standing.
    if (a && a->staticRow) {
        if (a->owner) {
            lastAttacker = a;
            killSkill = a->IsMage() ? r.magicElement : 0;
            if (owner && g_serverAI) g_serverAI->OnUnitAttacked(a, this, 0);
        } else {
            lastAttacker = nullptr;
        }
    }
    return std::max(total, 0);
}

void Unit::AddExperience(int32_t amount, Unit* victim, int /*skill*/) {
    experience += amount;
    if (victim && victim->hitPoints < 0 && owner) ++owner->kills;
}

int SphereOfSkill(int skill) {
    if (skill >= 1 && skill <= 5) return skill;
    // Catches zero and negative values, so that just spell ids above 5 reach the table.
    if (skill <= 5) return 0;
    const TableLine* row = g_staticData.GetRow(CStaticData::Spells, skill);
    int sphere = row ? row->Column(2) : 0;
    return sphere >= 1 && sphere <= 5 ? sphere : 0;
}

void HumanoidAddExperience(Unit& unit, std::array<int32_t, 5>& skillExperience, int32_t amount, Unit* victim,
                           int skill) {
    if (!IsHumanKind(unit)) return;
    if (victim && victim->noReward) return;

    // Mind 15 gives 75 % of the amount, mind 30 gives 125 %.
    amount = static_cast<int32_t>(amount * (unit.mind / 30.0 + 0.25));

    if (victim) {
        // A tally entry holds the kind in its low 16 bits and the kill count in the high 16. A
        // count of 10 halves the award: 100 * 10 / 20 = 50.
        for (uint32_t entry : unit.killTally) {
            if ((entry & 0xFFFF) != victim->loreId) continue;
            amount = static_cast<int32_t>(static_cast<uint32_t>(amount) * 10u / ((entry >> 16) + 10u));
            break;
        }
    }

    // A victim still standing earns nothing if it is the unit's own or an ally's. A fallen one
    // skips this test.
    if (victim && victim->hitPoints >= 0) {
        if (!unit.owner || victim->owner == unit.owner) return;
        if (g_serverAI && victim->owner &&
            (g_serverAI->diplomacyTable.Entry(victim->owner->id, unit.owner->id) & DiplomacyTable::kAlliance))
            return;
    }

    // Drops the item bonuses so that the level below is the trained one. RecalcStats or the loop
    // at the end puts them back, so a return added in between would lose them.
    for (int s = 1; s <= 5; ++s) unit.attack.skill[s] = unit.baseAttack.skill[s];

    int trained = 0;
    if (unit.IsMage())
        trained = skill >= 1 && skill <= 5 ? skill : 0;
    else if (skill == 0)
        trained = SafeDamageType(unit.attack.damageType);

    uint32_t mask = 0;
    bool levelUp = false;
    int32_t awarded = amount;
    if (trained && unit.attack.skill[trained] < kMaxTrainedLevel) {
        int level = unit.attack.skill[trained];
        int32_t gain = CapExperience(amount, level);
        int32_t& skillXp = skillExperience[static_cast<size_t>(trained - 1)];
        skillXp += gain;
        unit.experience += gain;
        awarded = gain;
        mask = 0x100u << (trained - 1);
        // One check is enough, since a capped award cannot cross two thresholds: 90 + 100 = 190
        // reaches level 1 but not the 210 of level 2.
        if (skillXp >= LevelToExperience(level + 1)) {
            levelUp = true;
            ++unit.attack.skill[trained];
            ++unit.baseAttack.skill[trained];
            if (unit.owner && unit.owner->hero == &unit) ReportParam146(2, trained, unit.owner);
            if (unit.IsMage() && unit.spellbook) unit.spellbook->SetPowerForAll(&unit);
        }
    }

    if (levelUp) {
        unit.RecalcStats();
        ReportUnitChange(&unit, nullptr, mask | 0x3000C);
    } else {
        if (awarded != 0) ReportUnitChange(&unit, nullptr, mask);
        for (int s = 1; s <= 5; ++s)
            unit.attack.skill[s] = static_cast<int16_t>(std::min<int>(unit.baseAttack.skill[s], kMaxTrainedLevel) +
                                                        unit.bonus.attackBonus.skill[s]);
    }

    if (awarded != 0) Services().SaveCharacter(&unit);
}

void HumanoidOnKilled(Unit& unit, Unit* victim, int killSkill) {
    if (!victim) return;
    int index = TrainingIndex(unit, killSkill);
    if (index < 0) return;
    unit.AddExperience(static_cast<int32_t>(victim->value * 0.5), victim, index);

    // Runs after the award, so this kill does not reduce its own pay. A new entry starts with
    // count 0: the second kill of a kind still pays in full, the third 10/11.
    for (uint32_t& entry : unit.killTally) {
        if ((entry & 0xFFFF) == victim->loreId) {
            entry += 0x10000;
            return;
        }
    }
    // Five kinds are remembered. The entry added first makes room, and its kind pays in full
    // again.
    if (unit.killTally.size() > 4) unit.killTally.erase(unit.killTally.begin());
    unit.killTally.push_back(victim->loreId);
}

void HumanoidOnDamaged(Unit& unit, Unit* victim, int damage, int skill) {
    if (!victim || victim->maxHitPoints <= 0) return;
    int index = TrainingIndex(unit, skill);
    if (index < 0) return;
    if (!victim->owner || !victim->owner->isComputer) return;
    // A victim worth 100 with 50 hit points that loses 10 earns 100 * 0.5 * 10 / 50 + 1 = 11,
    // before mind and tally are applied.
    unit.AddExperience(static_cast<int32_t>(victim->value * 0.5 * damage / victim->maxHitPoints + 1), victim, index);
}

void HumanoidOnSpellCast(Unit& unit, Token* /*target*/, int spellId) {
    if (!unit.IsMage() || spellId <= 0) return;
    const TableLine* row = g_staticData.GetRow(CStaticData::Spells, spellId);
    if (!row) return;
    // Passes no victim, so neither the kill tally nor the alliance test touches the award.
    unit.AddExperience(static_cast<int32_t>(row->Column(1) * 0.5 + 0.5), nullptr, row->Column(2));
}

void HumanoidOnKillReward(Unit& unit, Unit* victim) {
    if (!ServerFields().multiplayer || !victim || victim->IsHumanoid() || unit.hitPoints < 0 || !unit.owner) return;
    unit.owner->AddMoney(victim->value, 0);
}
