// Spell use of the unit AI: which spell a caster can pay for, whom its
// player lets it cast on, how each spell is aimed, the preferred spell of
// human players' casters, escort healing and the casting of idle mages.
#include <algorithm>
#include <climits>

#include "services/server_services.h"
#include "world/player.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace {

constexpr uint8_t kDoCastOnUnit = 8;
constexpr uint8_t kDoCastAtTile = 9;
constexpr uint8_t kDoNothing = 0;

using namespace spell_id;

constexpr int kRecentlyAimed = 20;  // segments a blessed friend is left alone
// A blast that reaches the caster needs at least 101 more hostile units than other ones to get to
// a score of 1.
constexpr int kCasterSelfPenalty = 100;

// Where CastSpellAt points a spell: at the target, at the target's tile, at the tile next to the
// caster on the target's side, at a free tile beside the target, nowhere, or at the caster.
enum class Aim { kUnit, kTile, kAhead, kTeleport, kNone, kSelf };

// Ids not listed fall through to kSelf, so a new spell meant for others must be added here or
// CastSpellAt would turn it on the caster.
Aim AimOf(int id) {
    switch (id) {
    case 1: case 5: case 10: case 11: case 16: case 18: case 26: case 28: case 29:
        return Aim::kUnit;
    case 2: case 3: case 6: case 7: case 14: case 15: case 17:
        return Aim::kTile;
    case kAcidStream:
        return Aim::kAhead;
    case kTeleport:
        return Aim::kTeleport;
    case kControlSpirit:
        return Aim::kNone;
    default:
        return Aim::kSelf;
    }
}

Unit* AsUnit(Token* t) { return t && t->IsUnit() ? static_cast<Unit*>(t) : nullptr; }
// A null or unplaced unit yields tile 0, which a distance check then treats like any other tile;
// callers that need a real place test position first.
uint16_t TileOf(const Unit* unit) { return unit && unit->position ? unit->position->GetIndex() : 0; }
// Without an owner or group settings the result is 0, which reads as every permission switched
// off.
uint8_t SwitchesOf(const Unit* unit) {
    return unit->owner && unit->owner->groupSettings ? unit->owner->groupSettings->SpellSwitches() : 0;
}
bool Hurt(const Unit* u) { return u->hitPoints != u->maxHitPoints; }
// Whole-number share of full health: 0 for every wounded unit.
int HealthRatio(const Unit* u) { return u->maxHitPoints > 0 ? u->hitPoints / u->maxHitPoints : 1; }

// Only a bless stamped by CastAtUnit counts. With the clock at 1000, a stamp of 985 is 15 segments
// old and holds other casters off, while one of 975 is 25 old and does not.
bool RecentlyAimed(const Unit* friendUnit) {
    const UnitAIState* ai = friendUnit->aiState;
    if (!ai || ai->lastSpellOnMe != kBless) return false;
    // Taken in 64 bits so the difference cannot overflow; the segment is first narrowed to int32
    // just as it was when stored.
    const int64_t since = int64_t{static_cast<int32_t>(ServerFields().segment)} - ai->lastSpellSegment;
    return since <= kRecentlyAimed && since >= -kRecentlyAimed;
}

}  // namespace

// A spell's level is its reach in tiles, grown with the caster's power.
int ServerAI::SpellRange(const Spell* spell) { return spell ? spell->level : 0; }

// Null stands for no book, no such spell or too little mana alike, so callers need only one test.
// Mana equal to the cost is enough.
Spell* ServerAI::GetAffordableSpell(const Unit* unit, int spellId) const {
    if (!unit || !unit->spellbook) return nullptr;
    Spell* spell = unit->spellbook->GetSpell(spellId);
    return spell && unit->mana >= spell->manaCost ? spell : nullptr;
}

// The caster itself is always allowed, and a unit without an owner never is otherwise. The tests
// after that can only grant, each needing its own switch, so another player's unit marked only as
// at war falls through to 0.
int ServerAI::MayCastOn(const Unit* caster, const Unit* target) const {
    if (target == caster) return 1;
    if (!caster->owner || !target->owner) return 0;
    const uint8_t switches = SwitchesOf(caster);
    const uint8_t relation = diplomacyTable.Entry(caster->owner->id, target->owner->id);
    if ((relation & (DiplomacyTable::kWar | DiplomacyTable::kAlliance)) == 0 && (switches & GroupSettings::kCastOnNeutral))
        return 1;
    if ((relation & DiplomacyTable::kAlliance) && (switches & GroupSettings::kCastOnAllied)) return 1;
    if (caster->owner == target->owner && (switches & GroupSettings::kCastOnOwn)) return 1;
    return 0;
}

int ServerAI::InSpellRange(const Unit* caster, const Unit* target, const Spell* spell) const {
    return SpellRange(spell) >= ServerMap::GetTileDistance(TileOf(caster), TileOf(target)) ? 1 : 0;
}

// Gives the order to cast, and the unit must have an aiState. A null target is replaced by a
// friend or an enemy in sight, depending on the spell's kind; if that finds no one, or the spell
// is null, the unit idles.
void ServerAI::CastAtUnit(Unit* unit, Unit* target, Spell* spell) {
    UnitAIState& ai = *unit->aiState;
    if (!target && spell)
        target = spell->isFriendly ? FriendInSightOf(unit, TileOf(unit)) : EnemyInSightOf(unit, TileOf(unit));
    if (target && spell) {
        ai.action = kDoCastOnUnit;
        ai.castTarget = target;
        ai.castSpell = spell;
        ai.range = unit->attackRange;
        // The stamp is made when the order is given, not when the spell lands, so a second caster
        // choosing in the meantime already sees it through RecentlyAimed.
        if (target->aiState) {
            target->aiState->lastSpellOnMe = spell->spellId;
            target->aiState->lastSpellSegment = static_cast<int32_t>(ServerFields().segment);
        }
    } else {
        Idle(unit, 0);
    }
    // Runs after both branches, so a null spell leaves the range at 0.
    ai.range = static_cast<uint8_t>(SpellRange(spell));
}

void ServerAI::CastAtTile(Unit* unit, uint16_t tile, Spell* spell) {
    UnitAIState& ai = *unit->aiState;
    // Only the action is reset here; the tile, spell and range of an earlier order stay in place.
    if (!spell) {
        ai.action = kDoNothing;
        return;
    }
    ai.action = kDoCastAtTile;
    ai.castTile = tile;
    ai.castSpell = spell;
    ai.range = static_cast<uint8_t>(SpellRange(spell));
}

// Fetches the spell without looking at mana, so affordability is for the caller to check, as
// PlayerCasterChoice does.
void ServerAI::CastSpellAt(Unit* unit, Unit* target, int spellId) {
    Spell* spell = unit->spellbook ? unit->spellbook->GetSpell(spellId) : nullptr;
    if (spell) {
        const bool placed = target && target->position;
        switch (AimOf(spellId)) {
        case Aim::kUnit:
            CastAtUnit(unit, target, spell);
            break;
        case Aim::kTile:
            if (placed) CastAtTile(unit, TileOf(target), spell);
            break;
        case Aim::kAhead:
            if (placed && serverMap) {
                // A full circle is 256 angle units, so each of the 8 directions spans 32: an angle
                // of 70 gives direction 2. The spell goes to the caster's neighbouring tile that
                // way, however far off the target is.
                const int direction = serverMap->AngleToUnit(unit, target) / 32;
                CastAtTile(unit,
                           PackTile(unit->position->GetX() + serverMap->dx[direction & 7],
                                    unit->position->GetY() + serverMap->dy[direction & 7]),
                           spell);
            }
            break;
        case Aim::kTeleport:
            // A target within 2 tiles is not worth a teleport. Otherwise the 3 by 3 block around
            // it is scanned row by row from its lowest x and y, and the first tile where the
            // caster's footprint fits is taken; if none fits, no order is given.
            if (placed && serverMap && ServerMap::GetTileDistance(TileOf(target), TileOf(unit)) > 2) {
                const int tx = target->position->GetX(), ty = target->position->GetY();
                bool found = false;
                for (int j = -1; j <= 1 && !found; ++j)
                    for (int i = -1; i <= 1 && !found; ++i) {
                        const uint16_t tile = PackTile(tx + i, ty + j);
                        if (serverMap->FootprintFreeDynamic(unit, tile)) {
                            CastAtTile(unit, tile, spell);
                            found = true;
                        }
                    }
            }
            break;
        case Aim::kNone:
            break;
        case Aim::kSelf:
            CastAtUnit(unit, unit, spell);
            break;
        }
    }
    // Set whichever branch ran, including those that gave no order.
    unit->aiState->automaticCast = 1;
}

// Tries the one spell set as preferred and returns 1 once it has been handled. It returns 0 when
// no spell is set, the mana is short or there is no worthwhile use for it, so the caller can
// choose something else.
int ServerAI::PlayerCasterChoice(Unit* unit, Unit* target) {
    const int p = unit->aiState->preferredSpell;
    if (p == 0 || !GetAffordableSpell(unit, p)) return 0;
    // Refills the shared friends and enemies lists from what the whole group has around it. The
    // gathering must come first, as the split works on visibleTargets.
    auto groupView = [&] {
        GatherUnitsNear(unit->group);
        SplitFriendsAndEnemies(unit, visibleTargets);
    };
    switch (p) {
    case 1: case 5: case 10: case 11: case 16: case 26:
        CastSpellAt(unit, target, p);
        return 1;
    case kFireBall: case kWallOfFire: case 6: case 7: {
        groupView();
        // Cannot be null, since the same lookup succeeded at the top of the method; the radius
        // below relies on that.
        Spell* spell = GetAffordableSpell(unit, p);
        // The count covers the blast, so the row's area radius when wider.
        const int radius = std::max(p == kFireBall ? 1 : 2, spell->Column(spell_column::kRadius));
        int best = -1000;
        uint16_t bestTile = 0;
        TokenIterator it;
        for (Token* t = it.First(enemies); t; t = it.Next()) {
            const Unit* e = AsUnit(t);
            int x = e->position->GetX(), y = e->position->GetY();
            // Where a walker between tiles is about to stand.
            if ((p == kFireBall || p == kWallOfFire) && !e->position->IsCentred() && e->pathState && serverMap) {
                const int d = ServerMap::DirectionOfAngle(e->pathState->angle);
                x += serverMap->dx[d];
                y += serverMap->dy[d];
            }
            // A pack seen only by a far member is no reason to leave the fight.
            if (ServerMap::GetTileDistance(TileOf(unit), PackTile(x, y)) > SpellRange(spell)) continue;
            // Three hostile units and one other score 2; with the caster in the blast as well,
            // that falls to -98.
            int score = 0;
            TokenIterator near;
            for (Token* n = near.First(*serverMap->UnitsAround(PackTile(x, y), radius)); n; n = near.Next()) {
                const Unit* u = AsUnit(n);
                if (!u) continue;
                if (u == unit)
                    score -= kCasterSelfPenalty;
                else if (diplomacyTable.IsHostile(unit, u))
                    ++score;
                else
                    --score;
            }
            // The strict comparison keeps the first of equally good tiles.
            if (score > best) {
                best = score;
                bestTile = PackTile(x, y);
            }
        }
        // The blast must hit at least one more hostile unit than others. This also covers the case
        // where no enemy was in range and best is still -1000.
        if (best < 1) return 0;
        // Aimed where the count was made: beside its target the caster
        // would stand in its own blast, which is what the count keeps off.
        CastAtTile(unit, bestTile, spell);
        unit->aiState->automaticCast = 1;
        return 1;
    }
    case kStoneCurse: case kCurse: {
        // This case needs a non-null target. If that one already carries the effect, the spell
        // goes to the first enemy in the group's view without it, so no mana is spent on repeating
        // it.
        if (!target->HasSpellEffect(p)) {
            CastSpellAt(unit, target, p);
            return 1;
        }
        groupView();
        TokenIterator it;
        for (Token* t = it.First(enemies); t; t = it.Next())
            if (Unit* e = AsUnit(t); e && !e->HasSpellEffect(p)) {
                CastSpellAt(unit, e, p);
                return 1;
            }
        return 0;
    }
    case kHeal: {
        groupView();
        Unit* weakest = nullptr;
        int ratio = INT_MAX;
        TokenIterator it;
        for (Token* t = it.First(friends); t; t = it.Next()) {
            Unit* f = AsUnit(t);
            if (!f || !MayCastOn(unit, f)) continue;
            // Since every wounded unit has ratio 0, the first wounded friend in list order is
            // kept: one at 90 of 100 listed ahead of one at 10 of 100 wins.
            if (HealthRatio(f) < ratio) {
                ratio = HealthRatio(f);
                weakest = f;
            }
        }
        // A ratio of 1 or more means nobody is wounded, and the heal is not cast.
        if (!weakest || ratio >= 1) return 0;
        unit->aiState->automaticCast = 1;
        CastAtUnit(unit, weakest, GetAffordableSpell(unit, kHeal));
        return 1;
    }
    case kSummon:
        CastSpellAt(unit, unit, p);
        return 1;
    case kShield:
        if (unit->HasSpellEffect(kShield)) return 0;
        CastSpellAt(unit, unit, p);
        return 1;
    default:
        return 0;
    }
}

// A healer whose scaledMaxMana is 0 treats any wound. Otherwise the escorted unit must be below
// half health, halved in whole numbers: with a maximum of 45 the half is 22, so healing starts at
// 21. When no heal is wanted or affordable, the unit fights for its charge instead.
void ServerAI::EscortHeal(Unit* unit, Unit* escorted) {
    const bool wanted = unit->scaledMaxMana == 0
                            ? escorted->hitPoints < escorted->maxHitPoints
                            : unit->scaledMaxMana < unit->maxMana + 3 && escorted->hitPoints < escorted->maxHitPoints / 2;
    Spell* heal = wanted ? GetAffordableSpell(unit, kHeal) : nullptr;
    if (heal) {
        unit->aiState->automaticCast = 1;
        CastAtUnit(unit, escorted, heal);
        return;
    }
    AttackNearest(unit, escorted);
}

// Finds the first wounded unit in the list, or an unhurt one if there is none. An empty result
// returns INT_MAX with a null choice, so a caller testing for less than 1 never goes on with null.
int ServerAI::PickHealTarget(Unit* unit, const TokenList& list, bool rangeCheck, Unit** chosen) {
    Spell* heal = unit->spellbook ? unit->spellbook->GetSpell(kHeal) : nullptr;
    Unit* weakest = nullptr;
    int ratio = INT_MAX;
    TokenIterator it;
    for (Token* t = it.First(list); t; t = it.Next()) {
        Unit* f = AsUnit(t);
        // The flag governs permission as well as reach: with rangeCheck false, MayCastOn is not
        // asked either.
        if (!f || (rangeCheck && (!MayCastOn(unit, f) || !InSpellRange(unit, f, heal)))) continue;
        if (HealthRatio(f) < ratio) {
            ratio = HealthRatio(f);
            weakest = f;
        }
    }
    *chosen = weakest;
    return weakest ? ratio : INT_MAX;
}

// Gives at most one order per call, in falling priority: heal itself, shield itself, heal a
// friend, bless or haste, protections, and last its own invisibility. Each stage returns as soon
// as it has ordered a cast.
void ServerAI::SupportCasting(Unit* unit) {
    UnitAIState& ai = *unit->aiState;
    const uint8_t switches = SwitchesOf(unit);
    auto cast = [&](Unit* on, Spell* spell) {
        ai.automaticCast = 1;
        CastAtUnit(unit, on, spell);
    };
    ai.action = kDoNothing;
    // This switch gates the whole method: with it off, the bless and protection stages are not
    // reached even if their own switches are on. The floors of 5, 10 and 40 mana come on top of
    // each spell's cost.
    if (unit->mana < 5 || !(switches & GroupSettings::kHealAndShield)) return;
    if (Hurt(unit) && GetAffordableSpell(unit, kHeal)) {
        cast(unit, GetAffordableSpell(unit, kHeal));
        return;
    }
    if (!unit->HasSpellEffect(kShield) && GetAffordableSpell(unit, kShield)) {
        cast(unit, GetAffordableSpell(unit, kShield));
        return;
    }
    GatherUnitsNear(unit->group);
    SplitFriendsAndEnemies(unit, visibleTargets);
    if (Spell* heal = GetAffordableSpell(unit, kHeal); heal && friends.GetCount() > 1) {
        Unit* weakest = nullptr;
        // Below 1 means a wounded friend was found, so weakest is not null here.
        if (PickHealTarget(unit, friends, true, &weakest) < 1) {
            cast(weakest, heal);
            return;
        }
    }
    if (!(switches & GroupSettings::kBlessAndHaste) || unit->mana < 10) return;
    TokenIterator it;
    for (Token* t = it.First(friends); t; t = it.Next()) {
        Unit* f = AsUnit(t);
        // A recent bless keeps the friend from haste too, not just from a second bless.
        if (!f || !MayCastOn(unit, f) || RecentlyAimed(f)) continue;
        Spell* bless = GetAffordableSpell(unit, kBless);
        // Mages are passed over for bless but can still get haste below. Both are tried on one
        // friend before the next is looked at.
        if (bless && !f->IsMage() && !f->HasSpellEffect(kBless) && InSpellRange(unit, f, bless)) {
            cast(f, bless);
            return;
        }
        Spell* haste = GetAffordableSpell(unit, kHaste);
        if (haste && !f->HasSpellEffect(kHaste) && InSpellRange(unit, f, haste)) {
            cast(f, haste);
            return;
        }
    }
    if (!(switches & GroupSettings::kProtections) || unit->mana < 40) return;
    static constexpr int kProtections[] = {kProtectionFromAir, kProtectionFromEarth, kProtectionFromFire,
                                           kProtectionFromWater, kInvisibility};
    // Friends form the outer loop and the spells the inner one, so later calls go on with the same
    // friend's next missing effect, in table order, before turning to another.
    for (Token* t = it.First(friends); t; t = it.Next()) {
        Unit* f = AsUnit(t);
        if (!f || !MayCastOn(unit, f) || RecentlyAimed(f)) continue;
        for (int id : kProtections) {
            Spell* spell = GetAffordableSpell(unit, id);
            if (!spell || f->HasSpellEffect(id) || !InSpellRange(unit, f, spell)) continue;
            if (id == kInvisibility) {
                const uint8_t relation =
                    unit->owner && f->owner ? diplomacyTable.Entry(unit->owner->id, f->owner->id) : 0;
                // Invisibility goes only to another unit whose owner is at war or allied with the
                // caster's by the table; a missing owner gives relation 0 and counts as neutral.
                // The caster's own turn comes after the loop.
                if (f == unit || (relation & (DiplomacyTable::kWar | DiplomacyTable::kAlliance)) == 0) continue;
            }
            cast(f, spell);
            return;
        }
    }
    if (Spell* invisibility = GetAffordableSpell(unit, kInvisibility); invisibility && !unit->HasSpellEffect(kInvisibility)) {
        cast(unit, invisibility);
        return;
    }
    ai.action = kDoNothing;
}

void ServerAI::ComputerIdleCasting(Unit* unit) {
    // Eleven mana is the least that passes. The heal lookup that follows is a gate too: without
    // that spell in the book, ComputerIdleCasterChoice is not reached.
    if (!unit->spellbook || unit->mana <= 10) return;
    Spell* heal = unit->spellbook->GetSpell(kHeal);
    if (!heal) return;
    if (Hurt(unit)) {
        unit->aiState->automaticCast = 1;
        CastAtUnit(unit, unit, heal);
        return;
    }
    // The shared sightList serves as scratch space and loses its former content. Tokens are copied
    // into it so that FilterAllies works on this list and not on the one the map returned.
    TokenList& around = sightList;
    around.RemoveAll();
    if (serverMap) {
        TokenIterator it;
        for (Token* t = it.First(*serverMap->UnitsAround(TileOf(unit), SpellRange(heal))); t; t = it.Next()) around.Add(t);
    }
    FilterAllies(unit, around);
    Unit* weakest = nullptr;
    // The range check is off because the list was gathered within the heal's reach; this also
    // means the player's spell switches play no part here.
    if (PickHealTarget(unit, around, false, &weakest) < 1) {
        unit->aiState->automaticCast = 1;
        CastAtUnit(unit, weakest, heal);
        return;
    }
    ComputerIdleCasterChoice(unit, &around);
}
