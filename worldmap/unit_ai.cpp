// The decision layer of the unit AI: once a turn each unit of a group under
// group order 0 looks at its order and writes what it does next (a code
// with its target, tile and range) into its AI record; ThinkUnit carries it
// out segment by segment.
#include <algorithm>

#include "world/player.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace {

// The numbers are a contract with RunTask in unit_orders.cpp, which switches on the same byte of
// the AI record under its own names: 1 walks, 4 approaches, 5 chases and strikes, 6 strikes
// without leaving the spot, 11 looks around. Changing a value here alone makes units carry out a
// different task.
enum Decision : uint8_t {
    kDoNothing = 0,
    kDoMove = 1,
    kDoApproach = 4,
    kDoAttack = 5,
    kDoEngage = 6,
    kDoStay = 7,
    kDoCastOnUnit = 8,
    kDoCastAtTile = 9,
    kDoWait = 11,
    kDoFetchSack = 12,
    kDoUse = 15,
};

// Goes into unit->action, the action of the segment, and not into the AI record, so it belongs to
// a different numbering than the decisions above.
constexpr int32_t kActIdle = 27;
constexpr uint32_t kHidden = 0x1000;
constexpr int kFlying = 3;
constexpr int kTeleport = spell_id::kTeleport;
constexpr int kInvisibility = spell_id::kInvisibility;
// The counter is raised before it is compared, so an alarm counted from zero is still watched on
// the 21st scan and dropped at the end of it.
constexpr int kAlarmTurns = 20;
constexpr int kFleeMargin = 5;
constexpr int kAvoidRadius = 2;
constexpr int kRetreatSteps = 3;
constexpr int kOrder24Ranges = 5;
constexpr int kOrder25TurnX = 88;

Unit* AsUnit(Token* t) { return t && t->IsUnit() ? static_cast<Unit*>(t) : nullptr; }
// Zero doubles as "no tile"; homeTile and alarmTile use it the same way.
uint16_t TileOf(const Unit* unit) { return unit && unit->position ? unit->position->GetIndex() : 0; }
bool IsComputerSide(const Player* player) { return player && player->isComputer == 1; }
bool IsDead(const Unit* u) { return !u || u->action == Unit::kActionDead; }
// The high byte holds whole tiles: a scanRange of 5 << 8 = 1280 reads back as 5.
int ScanTiles(const Unit* unit) { return (unit->scanRange >> 8) & 0xFF; }
int SightOf(const Unit* unit) { return unit->pathState ? unit->pathState->sightRadius : 0; }
int TileDistance(const Unit* a, const Unit* b) { return ServerMap::GetTileDistance(TileOf(a), TileOf(b)); }

// Unlinks every token the predicate names, in one walk over the nodes.
template <class Drop>
void RemoveIf(TokenList& list, Drop drop) {
    for (TokenPtrList::Node* node = list.GetHeadNode(); node;) {
        // The successor is read first because the node may be gone once RemoveNode returns.
        TokenPtrList::Node* next = node->next;
        if (drop(node->data)) list.RemoveNode(node);
        node = next;
    }
}

}  // namespace

// ---------------------------------------------------------------- list helpers

bool ServerAI::IsSeenByGroup(const Unit* looker, const Unit* other) const {
    // A unit that is not hidden passes without any distance test, so callers must have limited the
    // list to what is in sight. A hidden one needs a group member whose own detectionRange reaches
    // it; without a group or a map it stays unseen.
    if (!(other->activeSpells & kHidden)) return true;
    if (!looker || !looker->group || !serverMap) return false;
    TokenIterator it;
    for (Token* t = it.First(looker->group->units); t; t = it.Next()) {
        const Unit* m = AsUnit(t);
        if (m && m->position && m->aiState && serverMap->EdgeDistance(m, other) <= m->aiState->detectionRange) return true;
    }
    return false;
}

void ServerAI::FilterByHostility(const Unit* unit, TokenList& list, int keepFriends) const {
    RemoveIf(list, [&](Token* t) { return !KeepsByHostility(unit, AsUnit(t), keepFriends); });
}

void ServerAI::FilterAllies(const Unit* unit, TokenList& list) const {
    RemoveIf(list, [&](Token* t) {
        const Unit* u = AsUnit(t);
        const bool allied = u && unit->owner && u->owner &&
                            (diplomacyTable.Entry(unit->owner->id, u->owner->id) & DiplomacyTable::kAlliance) != 0;
        return !allied || !IsSeenByGroup(unit, u);
    });
}

// Both member lists are rebuilt on each call. Whoever is not hostile counts as a friend, neutral
// units included, and an ally is kept even while hidden from the group.
void ServerAI::SplitFriendsAndEnemies(const Unit* unit, const TokenList& list) {
    friends.RemoveAll();
    enemies.RemoveAll();
    TokenIterator it;
    for (Token* t = it.First(list); t; t = it.Next()) {
        Unit* u = AsUnit(t);
        if (!u || IsDead(u)) continue;
        const uint8_t relation =
            unit->owner && u->owner ? diplomacyTable.Entry(unit->owner->id, u->owner->id) : 0;
        if (!IsSeenByGroup(unit, u) && relation != DiplomacyTable::kAlliance) continue;
        (diplomacyTable.IsHostile(unit, u) ? enemies : friends).Add(u);
    }
}

void ServerAI::SplitOffFallen() {
    fallenTargets.RemoveAll();
    RemoveIf(visibleTargets, [&](Token* t) {
        const Unit* u = AsUnit(t);
        if (!u || u->hitPoints >= 1) return false;
        // The token joins the fallen list before RemoveIf unlinks it here, so it moves from one
        // list to the other in a single walk. Tokens that are not units stay where they are.
        fallenTargets.Add(t);
        return true;
    });
}

void ServerAI::RemoveFartherThan(uint16_t tile, int distance) {
    RemoveIf(visibleTargets, [&](Token* t) {
        return !t->position || ServerMap::GetTileDistance(t->position->GetIndex(), tile) > distance;
    });
}

void ServerAI::RemoveFlyersForMelee(const Unit* unit, TokenList& list) const {
    if (unit->attackRange >= 2) return;
    RemoveIf(list, [](Token* t) { return t->GetMoveClass() == kFlying; });
}

// The result is the shared member sightList, which the next call empties and refills. Finish with
// the returned reference before starting another search of this kind.
TokenList& ServerAI::UnitsAroundFiltered(Unit* unit, uint16_t tile, int radius, int keepFriends) {
    sightList.RemoveAll();
    if (!serverMap) return sightList;
    serverMap->ForEachUnitAround(tile, radius, [&](Token* t) {
        if (KeepsByHostility(unit, AsUnit(t), keepFriends)) sightList.Add(t);
        return false;
    });
    return sightList;
}

Unit* ServerAI::FirstAroundFiltered(Unit* unit, uint16_t tile, int radius, int keepFriends) const {
    Unit* first = nullptr;
    if (serverMap)
        serverMap->ForEachUnitAround(tile, radius, [&](Token* t) {
            Unit* u = AsUnit(t);
            if (KeepsByHostility(unit, u, keepFriends)) first = u;
            // Ends the walk at the first match, where UnitsAroundFiltered returns false to see
            // every unit. Which match comes first is the map's order, not nearness.
            return first != nullptr;
        });
    return first;
}

Unit* ServerAI::EnemyInSightOf(Unit* unit, uint16_t tile) const { return FirstAroundFiltered(unit, tile, SightOf(unit), 0); }

Unit* ServerAI::FriendInSightOf(Unit* unit, uint16_t tile) const { return FirstAroundFiltered(unit, tile, SightOf(unit), 1); }

TokenList& ServerAI::EnemiesInSightOf(Unit* unit, uint16_t tile) { return UnitsAroundFiltered(unit, tile, SightOf(unit), 0); }

TokenList& ServerAI::FriendsInSightOf(Unit* unit, uint16_t tile) { return UnitsAroundFiltered(unit, tile, SightOf(unit), 1); }

TokenList& ServerAI::AttackableEnemiesInSight(Unit* unit) {
    TokenList& list = EnemiesInSightOf(unit, TileOf(unit));
    RemoveFlyersForMelee(unit, list);
    return list;
}

// ---------------------------------------------------------------- sight

// Sight never reaches farther than the scan grid's rings, so the units are
// taken from the tiles of that window around the lookers, row by row, each
// on the tile its position names: far cheaper than the map's unit list.
void ServerAI::CollectSeenUnits(const Unit* except, int x0, int y0, int x1, int y1, const Unit* hostileTo) {
    const ScanGrid& grid = *serverMap->GetScanGrid();
    // Nothing outside the box sight marked is seen.
    int sx0, sy0, sx1, sy1;
    if (!grid.GetSeenBox(sx0, sy0, sx1, sy1)) return;
    // The box of the lookers grows by the reach of sight and is then cut to the play area and the
    // seen box. Both ends are inclusive: a single looker gives a window of 2 * kRings + 1 tiles a
    // side before the cut.
    x0 = std::max({x0 - ScanGrid::kRings, static_cast<int>(serverMap->playX0), sx0});
    y0 = std::max({y0 - ScanGrid::kRings, static_cast<int>(serverMap->playY0), sy0});
    x1 = std::min({x1 + ScanGrid::kRings, static_cast<int>(serverMap->playX1), sx1});
    y1 = std::min({y1 + ScanGrid::kRings, static_cast<int>(serverMap->playY1), sy1});
    const uint8_t* flags = serverMap->FlagPlane.data();
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const uint16_t tile = PackTile(x, y);
            if (grid.seen[tile] && (flags[tile] & kTileHasEntry)) AddUnitsOn(tile, except, hostileTo);
        }
}

void ServerAI::AddUnitsOn(uint16_t tile, const Unit* except, const Unit* hostileTo) {
    if (!(serverMap->FlagPlane[tile] & kTileHasEntry)) return;
    const TileEntry* entry = serverMap->GetTileObjectMap()->Find(tile);
    if (!entry) return;
    // The position test skips a token on any tile other than the one its position names, so a unit
    // entered on several tiles is still added once during a window walk.
    for (Token* t : {entry->groundUnit, entry->flyingUnit})
        // Hostility first: in a crowd it turns most away before their
        // positions are read.
        if (t && t != except && t->IsUnit() && (!hostileTo || KeepsByHostility(hostileTo, static_cast<Unit*>(t), 0)) &&
            t->position && t->position->GetIndex() == tile && static_cast<Unit*>(t)->action != Unit::kActionDead)
            visibleTargets.Add(t);
}

// Needs a unit with a position and an AI record. Afterwards visibleTargets holds the living
// enemies and fallenTargets the fallen ones, unless no living enemy was found; then the fallen
// take the place of the living and fallenTargets is empty.
void ServerAI::ScanVisibleTargets(Unit* unit) {
    visibleTargets.RemoveAll();
    fallenTargets.RemoveAll();
    if (!serverMap) return;
    ScanGrid& grid = *serverMap->GetScanGrid();
    // The grid is shared by all lookers, so the tiles the last one saw must go before this unit's
    // sight is marked.
    grid.ClearSeen();
    grid.ComputeLineOfSight(unit);
    UnitAIState& ai = *unit->aiState;
    const int x = unit->position->GetX(), y = unit->position->GetY();
    CollectSeenUnits(unit, x, y, x, y, unit);
    // A computer unit keeps watching where its attacker stood as if in
    // sight. Kept out of the seen plane, whose clearing covers only the
    // tiles sight reached.
    if (IsComputerSide(unit->owner) && ai.alarmTile != 0) {
        // The test on the seen plane keeps units that the window walk has already added from
        // entering the list twice. The count below runs on whether or not the tile is in sight.
        if (!grid.seen[ai.alarmTile]) AddUnitsOn(ai.alarmTile, unit, unit);
        if (++ai.alarmCount > kAlarmTurns) ai.alarmTile = 0;
    }
    SplitOffFallen();
    if (visibleTargets.IsEmpty() && !fallenTargets.IsEmpty()) {
        TokenIterator it;
        for (Token* t = it.First(fallenTargets); t; t = it.Next()) visibleTargets.Add(t);
        fallenTargets.RemoveAll();
    }
}

// ---------------------------------------------------------------- decisions

void ServerAI::MoveTo(Unit* unit, uint16_t tile) {
    unit->aiState->action = kDoMove;
    unit->aiState->targetTile = tile;
}

// A unit already on the tile gets decision 7, which RunTask carries out as picking up and then
// finishes the order; that is how a pick-up order ends once the walk is over.
void ServerAI::GoTo(Unit* unit, uint16_t tile) {
    if (TileOf(unit) == tile) {
        unit->aiState->action = kDoStay;
        unit->aiState->targetTile = tile;
        return;
    }
    MoveTo(unit, tile);
}

// A range of 0 means the unit's own scan range in tiles, not "come into contact".
void ServerAI::Approach(Unit* unit, Unit* other, int range) {
    UnitAIState& ai = *unit->aiState;
    ai.action = kDoApproach;
    ai.approachUnit = other;
    ai.range = static_cast<uint8_t>(range != 0 ? range : ScanTiles(unit));
}

// Picks the target closest to the unit among those within attack range, and between equal
// distances the one needing the smaller turn. It does not send the unit after anyone: with nobody
// in reach the unit idles. The living are tried first, the fallen only when no living target was
// chosen.
void ServerAI::ChooseTarget(Unit* unit) {
    ScanVisibleTargets(unit);
    int bestDistance = unit->attackRange + 1, bestAngle = 255;
    Unit* choice = nullptr;
    auto consider = [&](const TokenList& list, bool valued) {
        TokenIterator it;
        for (Token* t = it.First(list); t; t = it.Next()) {
            Unit* target = AsUnit(t);
            if (!target) continue;
            if (valued && ScoreEnemy(unit, target) == kCannotAttack) continue;
            int d = serverMap->EdgeDistance(unit, target);
            // A flyer counts one tile farther for a unit on the ground. With attack range 1 a
            // flyer at distance 1 becomes 2 and is out of reach; with range 3 a flyer at 2 ties
            // with a ground enemy at 3, and the turn decides.
            if (valued && target->GetMoveClass() == kFlying && unit->GetMoveClass() != kFlying) ++d;
            const int a = ServerMap::AngleDifference(unit->pathState->angle, serverMap->AngleToUnit(unit, target));
            if (d < bestDistance) {
                bestDistance = d;
                bestAngle = a;
                choice = target;
            } else if (d == bestDistance && d <= unit->attackRange && a <= bestAngle) {
                bestAngle = a;
                choice = target;
            }
        }
        if (bestDistance > unit->attackRange) choice = nullptr;
    };
    if (serverMap) {
        consider(visibleTargets, true);
        if (!choice && !fallenTargets.IsEmpty()) {
            bestDistance = unit->attackRange + 1;
            bestAngle = 255;
            consider(fallenTargets, false);
        }
    }
    if (choice)
        Engage(unit, choice);
    else
        IdleWithoutTarget(unit);
    // A unit that stopped keeps only its own footprint reserved.
    const UnitPathState& ps = *unit->pathState;
    if (serverMap && unit->position->IsCentred() && ps.markIndex != 0 && ps.markIndex != TileOf(unit))
        serverMap->MarkUnit(unit, 0, 1);
}

// Unlike Attack this leads to a strike from where the unit stands, with no walking. A nonzero
// PlayerCasterChoice has already settled what the player's mage does, so the engage decision must
// not overwrite it.
void ServerAI::Engage(Unit* unit, Unit* target) {
    if (unit->IsMage() && !IsComputerSide(unit->owner) && PlayerCasterChoice(unit, target)) return;
    UnitAIState& ai = *unit->aiState;
    ai.action = kDoEngage;
    ai.targetUnit = target;
    ai.range = unit->attackRange;
}

void ServerAI::Idle(Unit* unit, int scanOnly) {
    if (scanOnly)
        IdleWithoutTarget(unit);
    else
        ChooseTarget(unit);
}

void ServerAI::IdleWithoutTarget(Unit* unit) {
    if (!IsComputerSide(unit->owner)) {
        if (unit->IsMage())
            SupportCasting(unit);
        else
            unit->aiState->action = kDoNothing;
        return;
    }
    // Waiting is written before the casting call so that it stands if the mage finds nothing to
    // cast, while a cast decision can still replace it.
    unit->aiState->action = kDoWait;
    if (unit->IsMage()) ComputerIdleCasting(unit);
}

void ServerAI::Attack(Unit* unit, Unit* target) {
    UnitAIState& ai = *unit->aiState;
    int chosen = 0;
    // Each slot rolls by itself and a later hit replaces an earlier one, so the last slot has
    // precedence. With three spells at 16384 of 32768, the third is cast in 1/2 of the turns, the
    // second in 1/4, the first in 1/8, and none in the remaining 1/8.
    for (int i = 0; i < 3; ++i)
        if (ai.spellChoices[i] != 0 && RandomRaw() < ai.spellChances[i]) chosen = ai.spellChoices[i];
    if (chosen != 0) {
        // Teleporting next to someone already close gains nothing.
        const bool usable = chosen != kTeleport || (target && target->position && TileDistance(unit, target) > 2);
        if (usable) {
            CastSpellAt(unit, target, chosen);
            return;
        }
    }
    // This comes after the spells because a spell may be meant for the unit itself, but a blow may
    // not. A missing target is replaced by an enemy in sight, and failing that the unit idles.
    if (target == unit) target = nullptr;
    if (!target) target = EnemyInSightOf(unit, TileOf(unit));
    if (!target) {
        Idle(unit, 0);
        return;
    }
    if (unit->IsMage()) {
        const int cast = IsComputerSide(unit->owner) ? ComputerCasterChoice(unit, target) : PlayerCasterChoice(unit, target);
        if (cast) return;
    }
    ai.action = kDoAttack;
    ai.targetUnit = target;
    ai.range = unit->attackRange;
}

// The enemies are those the escorted unit sees, while the distance is measured from the escort.
// Any flyer goes before any ground enemy: a flyer at 6 is chosen over a footman at 2.
void ServerAI::AttackNearest(Unit* unit, Unit* escorted) {
    TokenList& list = AttackableEnemiesInSight(escorted);
    if (list.IsEmpty()) {
        Idle(unit, 0);
        return;
    }
    Unit* flyer = nullptr;
    Unit* nearest = nullptr;
    int flyerDistance = 255, nearestDistance = 255;
    TokenIterator it;
    for (Token* t = it.First(list); t; t = it.Next()) {
        Unit* e = AsUnit(t);
        if (!e) continue;
        const int d = serverMap->EdgeDistance(unit, e);
        if (e->GetMoveClass() == kFlying && (!flyer || d < flyerDistance)) {
            flyer = e;
            flyerDistance = d;
        }
        if (d < nearestDistance) {
            nearest = e;
            nearestDistance = d;
        }
    }
    Unit* target = flyer ? flyer : nearest;
    if (!target) {
        Idle(unit, 0);
        return;
    }
    Attack(unit, target);
}

void ServerAI::GuardHome(Unit* unit) {
    UnitAIState& ai = *unit->aiState;
    if (ai.homeTile == 0) ai.homeTile = TileOf(unit);
    const uint16_t home = ai.homeTile;
    const uint16_t here = TileOf(unit);
    if (ServerMap::TileDistanceXY(here & 0xFF, here >> 8, home & 0xFF, home >> 8) >= ScanTiles(unit)) MoveTo(unit, home);
    // The search circles the home tile and not the place where the unit stands, so a chase cannot
    // draw it from enemy to enemy away from its post. An attack here replaces the walk home
    // decided above.
    if (Unit* enemy = EnemyInSightOf(unit, home)) {
        Attack(unit, enemy);
        return;
    }
    if (here == home)
        Idle(unit, 0);
    else
        MoveTo(unit, home);
}

// Lets GuardHome decide first and walks the route only when that comes out idle. The action is
// cleared beforehand so that a decision left from the last turn is not mistaken for a fresh one.
void ServerAI::Patrol(Unit* unit) {
    UnitAIState& ai = *unit->aiState;
    ai.action = kDoNothing;
    // While on the march the present tile becomes home, so GuardHome guards the spot and does not
    // pull the unit back. Once a fight breaks out the flag stays 0 and home stays fixed, so the
    // unit returns to where it left the route before walking on.
    if (ai.patrolling) {
        ai.homeTile = TileOf(unit);
        ai.patrolling = 0;
    }
    GuardHome(unit);
    if (ai.action != kDoNothing && ai.action != kDoWait) return;
    ai.patrolling = 1;
    // The next point is taken only when the unit stands exactly on the current one, and the last
    // wraps to the first: points A, B are walked as A, B, A. Near misses are settled in
    // HandleStoppedPath.
    if (TileOf(unit) == ai.patrolPoint && !ai.patrolPoints.empty()) {
        // A point missing from the list (the list changed) starts it over.
        const auto at = std::find(ai.patrolPoints.begin(), ai.patrolPoints.end(), ai.patrolPoint);
        ai.patrolPoint = at == ai.patrolPoints.end() || at + 1 == ai.patrolPoints.end() ? ai.patrolPoints.front() : *(at + 1);
    }
    MoveTo(unit, ai.patrolPoint);
}

// UnitStep has made sure that the escorted unit exists and has a position. Beyond pursuitRange the
// escort closes up before anything else; within it, it heals or fights, and steps aside if it
// stands within one tile with nothing to do.
void ServerAI::Escort(Unit* unit, Unit* escorted) {
    UnitAIState& ai = *unit->aiState;
    const int p = ai.pursuitRange;
    const int d = TileDistance(unit, escorted);
    if (p < d) {
        Approach(unit, escorted, p);
        return;
    }
    if (unit->spellbook)
        EscortHeal(unit, escorted);
    else
        AttackNearest(unit, escorted);
    if (ai.action == kDoAttack || ai.action == kDoEngage || ai.action == kDoCastOnUnit || ai.action == kDoCastAtTile) return;
    if (d > 1) return;
    // Packs the position as RetreatTile takes it, y in the top byte and x in the second lowest,
    // with zero below each: tile (10, 20) gives 0x14000A00.
    const uint32_t corner = static_cast<uint32_t>(escorted->position->GetY()) << 24 |
                            static_cast<uint32_t>(escorted->position->GetX()) << 8;
    MoveTo(unit, serverMap->RetreatTile(unit, corner, p));
}

// With the usual range of 3, a distance of 4 or more closes up, 2 or 3 idles, and 0 or 1 steps
// back. Idling still engages enemies already in reach, but unlike Escort it does not go after
// them.
void ServerAI::Follow(Unit* unit, Unit* escorted) {
    const int p = unit->aiState->pursuitRange;
    const int d = TileDistance(unit, escorted);
    if (p < d) {
        Approach(unit, escorted, p);
    } else if (d > 1) {
        Idle(unit, 0);
    } else {
        const uint32_t corner = static_cast<uint32_t>(escorted->position->GetY()) << 24 |
                                static_cast<uint32_t>(escorted->position->GetX()) << 8;
        MoveTo(unit, serverMap->RetreatTile(unit, corner, p));
    }
}

void ServerAI::CollectSacks(Unit* unit) {
    serverMap->FindSackTiles(unit, 1);
    if (serverMap->sackTiles.empty()) {
        Idle(unit, 0);
        return;
    }
    unit->aiState->action = kDoFetchSack;
    unit->aiState->targetTile = serverMap->sackTiles.front();
}

// Target tile and range are already in the AI record from OrderGoToObject.
void ServerAI::UseBuilding(Unit* unit) { unit->aiState->action = kDoUse; }

// ---------------------------------------------------------------- fleeing and avoiding

int ServerAI::ShouldFlee(Unit* unit) {
    // The threshold itself still counts as weak enough to flee. The hit points are compared first,
    // which spares healthy units the search of the map.
    if (unit->hitPoints > unit->aiState->fleeHitPoints) return 0;
    return FirstAroundFiltered(unit, TileOf(unit), SightOf(unit) + kFleeMargin, 0) ? 1 : 0;
}

int ServerAI::ShouldAvoid(Unit* unit) {
    if (unit->hitPoints > unit->aiState->avoidHitPoints) return 0;
    return FirstAroundFiltered(unit, TileOf(unit), kAvoidRadius, 0) ? 1 : 0;
}

void ServerAI::Flee(Unit* unit) {
    if (unit->spellbook && GetAffordableSpell(unit, kTeleport)) {
        FleeWithSpells(unit);
        return;
    }
    TokenList& around = UnitsAroundFiltered(unit, TileOf(unit), SightOf(unit) + kFleeMargin, 0);
    bool anyAlive = false;
    TokenIterator it;
    for (Token* t = it.First(around); t; t = it.Next())
        if (const Unit* e = AsUnit(t); e && e->hitPoints > 0) anyAlive = true;
    if (!anyAlive) {
        Idle(unit, 0);
        return;
    }
    MoveTo(unit, serverMap->RetreatTile(unit, CentreOf(around), kRetreatSteps));
}

// Tries teleport, then invisibility unless it is already on the unit, then plain walking away from
// the middle of the enemies.
void ServerAI::RetreatWithSpells(Unit* unit, TokenList& around, int distance) {
    const uint16_t away = serverMap->RetreatTile(unit, CentreOf(around), distance);
    if (Spell* teleport = GetAffordableSpell(unit, kTeleport)) {
        // Marks the cast as the unit's own idea. StartCast would otherwise finish the order, and a
        // fleeing unit would switch to holding after one spell. ResetOrder clears the mark.
        unit->aiState->automaticCast = 1;
        CastAtTile(unit, away, teleport);
        return;
    }
    Spell* invisibility = GetAffordableSpell(unit, kInvisibility);
    if (invisibility && !unit->HasSpellEffect(kInvisibility)) {
        unit->aiState->automaticCast = 1;
        CastAtUnit(unit, unit, invisibility);
        return;
    }
    MoveTo(unit, away);
}

void ServerAI::FleeWithSpells(Unit* unit) {
    TokenList& around = EnemiesInSightOf(unit, TileOf(unit));
    bool anyAlive = false;
    TokenIterator it;
    for (Token* t = it.First(around); t; t = it.Next())
        if (const Unit* e = AsUnit(t); e && e->hitPoints > 0) anyAlive = true;
    if (!anyAlive) {
        Idle(unit, 0);
        return;
    }
    RetreatWithSpells(unit, around, ScanTiles(unit) + 1);
}

// Works like Flee but within two tiles, and a unit with nobody that close goes on choosing
// targets.
void ServerAI::Avoid(Unit* unit) {
    if (unit->spellbook && GetAffordableSpell(unit, kTeleport)) {
        AvoidWithSpells(unit);
        return;
    }
    TokenList& around = UnitsAroundFiltered(unit, TileOf(unit), kAvoidRadius, 0);
    if (around.IsEmpty()) {
        ChooseTarget(unit);
        return;
    }
    MoveTo(unit, serverMap->RetreatTile(unit, CentreOf(around), kRetreatSteps));
}

void ServerAI::AvoidWithSpells(Unit* unit) {
    TokenList& around = UnitsAroundFiltered(unit, TileOf(unit), kAvoidRadius, 0);
    if (around.IsEmpty()) {
        ChooseTarget(unit);
        return;
    }
    RetreatWithSpells(unit, around, ScanTiles(unit) - 1);
}

// ---------------------------------------------------------------- the step

void ServerAI::UnitStep(Unit* unit) {
    // The fallen decide nothing until they are healed.
    if (!unit || !unit->aiState || !unit->pathState || !unit->position || IsDead(unit) || unit->hitPoints <= 0 ||
        !serverMap)
        return;
    UnitAIState& ai = *unit->aiState;
    UnitPathState& ps = *unit->pathState;
    // FinishOrder turns the order into hold, number 12, so the switch below already runs the hold
    // case in this same call. The two checks after it rely on this as well.
    if (unit->order == 3 && ai.targetUnit && IsDead(ai.targetUnit)) FinishOrder(unit);
    // An escort order whose unit is gone, or was never given, is over.
    if ((unit->order == 8 || unit->order == 17) && (!ai.escortUnit || IsDead(ai.escortUnit) || !ai.escortUnit->position))
        FinishOrder(unit);
    // Standing on the path's end is not enough by itself. OrderMove clears arrived, so an arrival
    // mark left from an earlier order does not end the new one.
    if (unit->order == 1 && TileOf(unit) == ps.pathEnd && (ps.dynamicRefresh != 0 || ps.arrived)) FinishOrder(unit);

    // The numbers are those of OrderKind in unit_orders.cpp where it names them. Order 23,
    // standing ground, has no case and takes the default, which engages from the spot. Cases 0 and
    // 27 leave the decision in the AI record as it was.
    switch (unit->order) {
    case 0:
        unit->action = 0;
        break;
    case 1:
        MoveTo(unit, ai.targetTile);
        break;
    case 2:
        GoTo(unit, ai.targetTile);
        break;
    case 3:
        Attack(unit, ai.targetUnit);
        break;
    case 4:
        // An enemy in sight interrupts the march, and since targetTile is left alone the unit
        // walks on once no enemy is in sight.
        if (Unit* enemy = EnemyInSightOf(unit, TileOf(unit)))
            Attack(unit, enemy);
        else
            MoveTo(unit, ai.targetTile);
        break;
    case 8:
        Escort(unit, ai.escortUnit);
        break;
    case 10:
        Patrol(unit);
        break;
    case 11:
        GuardHome(unit);
        break;
    case 12:
        ChooseTarget(unit);
        break;
    case 13:
        CastAtUnit(unit, ai.castTarget, ai.castSpell);
        break;
    case 14:
        CastAtTile(unit, ai.castTile, ai.castSpell);
        break;
    case 15:
        UseBuilding(unit);
        break;
    case 17:
        Follow(unit, ai.escortUnit);
        break;
    case 22:
        Flee(unit);
        break;
    case 24:
        RunOrder24(unit);
        break;
    case 25:
        RunOrder25(unit);
        break;
    case 26:
        CollectSacks(unit);
        break;
    case 27:
        unit->action = kActIdle;
        break;
    default:
        unit->action = 0;
        Idle(unit, 0);
        break;
    }
}

void ServerAI::RunOrder24(Unit* unit) {
    // The ranges must be set before ChooseTarget, which measures reach by them. The counter below
    // rises with each call that ends in an attack decision, not once per fight.
    if (unit->subtype == 24) {
        unit->scanRange = static_cast<int16_t>(kOrder24Ranges << 8);
        unit->attackRange = kOrder24Ranges;
    }
    ChooseTarget(unit);
    const uint8_t decided = unit->aiState->action;
    if (decided == kDoAttack || decided == kDoEngage) ++specialState[0];
}

void ServerAI::RunOrder25(Unit* unit) {
    // The unit heads for x 91 and the first tile past 88 triggers the turn. OrderMove replaces
    // order 25 itself, so this method is not reached again for the unit unless the order is given
    // anew.
    if (unit->position->GetX() > kOrder25TurnX) {
        OrderMove(unit, 82, 47);
        return;
    }
    MoveTo(unit, PackTile(91, 79));
}
