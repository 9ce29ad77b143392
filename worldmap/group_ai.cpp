// Group orders and tactics: the orders a whole group is given, and each AI
// turn the choice of enemies for the members, guards, formations, roaming
// and the retreat of hurt units; with them the reaction to an attack, the
// targets of multi-target spells and the spells of computer heroes.
// Nothing here allocates once warm: members are walked in their group's
// list and the searches reuse the controller's scratch lists.
#include <algorithm>
#include <cstdlib>

#include "services/server_services.h"
#include "world/player.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace {

// Fallback guard range for GroupStartGuard, used when no range is asked for and the members' own
// reach is below minimalGuardRange; GroupGuard falls back to minimalGuardRange itself.
constexpr int kStartGuardShortRange = 20;
constexpr int kRetreatDistance = 10;
constexpr int kFormationCohesion = 2;  // tiles from the centre under formation mode 2
constexpr int kFirstGuardRaise = 4;
// A roaming group picks its next target once its farthest member is fewer than this many tiles
// from the current one.
constexpr int kRoamNear = 10;
constexpr int kRoamTurns = 50;
constexpr int kRoamStep = 20;
// Used with kBlockedTurns in GuardTurn: for this many turns after its time stamp a hurt
// start-guard keeps to its retreat tile, while an unhurt one does so only for kBlockedTurns.
constexpr int kBlockedHurtTurns = 30;
constexpr int kBlockedTurns = 10;
constexpr int kAttackedTicks = 10;
constexpr int kAlarmTurns = 20;
constexpr uint32_t kHeldBySpell = 0x40000;
constexpr int kHeldPenalty = 127;
constexpr int kClever = 15;           // mind from which a one-tile fighter picks its matches
constexpr int kWeaponMind = 60;       // mind from which a hero sometimes keeps to its weapon
constexpr int kWeaponChance = 30;     // of 100
constexpr int kLastSpellId = 28;
// Spell-target costs: a cost of at least kTaken is never taken, one marked
// used is kUsed, and only costs below kListed are listed.
constexpr uint32_t kTaken = 65530;
// Lies below kTaken, so a used entry can win a later search again, but above kListed, so it is not
// added a second time.
constexpr uint32_t kUsed = 65500;
constexpr uint32_t kListed = 65000;

// Testing IsUnit before the cast is what makes the downcast valid; null and tokens of other kinds
// both come back as null.
Unit* AsUnit(Token* token) { return token && token->IsUnit() ? static_cast<Unit*>(token) : nullptr; }
// Tile 0 doubles as "no tile": a missing unit or position gives 0, and the alarm and retreat tiles
// are tested against 0 in the same sense.
uint16_t TileOf(const Unit* unit) { return unit && unit->position ? unit->position->GetIndex() : 0; }
bool IsComputerSide(const Player* player) { return player && player->isComputer == 1; }
// Members that decide: on the map, with their records, and not fallen.
bool Thinks(const Unit* u) {
    // Code that runs under ForEachThinkingMember uses position, aiState and pathState without
    // testing them, so a check dropped here turns into a null access there.
    return u && u->position && u->aiState && u->pathState && u->action != Unit::kActionDead && u->hitPoints > 0;
}
bool Hurt(const Unit* u) { return u->hitPoints < u->maxHitPoints; }

// Calls f for every member on the map; f may take the member out of the
// group, as the iterator is already past it.
template <class F>
void ForEachMember(const UnitGroup* group, F f) {
    TokenIterator it;
    for (Token* t = it.First(group->units); t; t = it.Next())
        if (Unit* u = AsUnit(t); u && u->position) f(u);
}

// Thinks is asked when the walk reaches each member, not up front, so a member that falls through
// an earlier member's action in the same walk is passed over.
template <class F>
void ForEachThinkingMember(const UnitGroup* group, F f) {
    ForEachMember(group, [&](Unit* u) {
        if (Thinks(u)) f(u);
    });
}

// The sign is dropped, so a stamp 5 ahead of now counts as 5 old, just like one 5 behind.
int AbsAge(int32_t now, int32_t then) { return std::abs(now - then); }

}  // namespace

// ---------------------------------------------------------------- group orders

void ServerAI::ClearGroupOrder(UnitGroup* group) {
    // Uses group->order unchecked, so the callers test it first. It leaves the code at kOwnOrders,
    // under which GroupThinkBody runs each member's own order through UnitStep; a caller that
    // wants a group-wide order must therefore write its code after this call.
    ForEachMember(group, [&](Unit* u) {
        ClearOrder(u);
        if (u->aiState) u->aiState->orderMark = 0;
    });
    group->order->orderCode() = GroupOrder::kOwnOrders;
}

namespace {

// Each member casts the spell it selected (the order keeps it), the others
// hold; the members' selections are cleared.
template <class Cast>
void CastSelectedSpells(ServerAI& ai, UnitGroup* group, Cast cast) {
    ForEachMember(group, [&](Unit* u) {
        if (u->castSpell)
            cast(u, u->castSpell);
        else
            ai.OrderHold(u);
        // Cleared only after the cast has received the pointer. A selection left behind would make
        // the next group cast repeat this spell for a member that had chosen none.
        u->castSpell = nullptr;
    });
}

}  // namespace

// The spell argument is ignored: each member casts what it has selected itself, and a group in
// which nobody selected a spell simply holds. The order code stays at kOwnOrders, so the casts go
// on as the members' own orders.
void ServerAI::GroupAttack(UnitGroup* group, Unit* target, Spell* /*spell*/) {
    if (!group || !group->order) return;
    ClearGroupOrder(group);
    CastSelectedSpells(*this, group, [&](Unit* u, Spell* s) { OrderCastOnUnit(u, target, s); });
}

void ServerAI::GroupCastAt(UnitGroup* group, int x, int y, Spell* /*spell*/) {
    if (!group || !group->order) return;
    ClearGroupOrder(group);
    CastSelectedSpells(*this, group, [&](Unit* u, Spell* s) { OrderCastAtTile(u, x, y, s); });
}

// Moves the group either in formation, each member keeping its offset from the centre, or with all
// members heading for the same tile. The caller's code decides how GroupThinkBody carries the move
// on: kFormationMove walks without looking for enemies, kMoveAndFight stops to fight.
void ServerAI::StartFormationMove(UnitGroup* group, int x, int y, uint8_t code) {
    if (!group || !group->order) return;
    ClearGroupOrder(group);
    GroupOrder& order = *group->order;

    // The owner's group settings win over the controller's default. Mode 1 keeps formation at all
    // times, mode 2 only for a group that stands close together, and other modes send everybody to
    // one tile.
    int mode = defaultFormation;
    if (group->owner && group->owner->groupSettings) mode = group->owner->groupSettings->FormationMode();
    uint64_t fx = 0, fy = 0, n = 0;
    ForEachMember(group, [&](Unit* u) {
        fx += u->position->GetFineX();
        fy += u->position->GetFineY();
        ++n;
    });
    // The average is taken in fine units, 256 to a tile, and cut down to tiles last. Fine x values
    // 2688 and 2944 average 2816, which is tile 11. A group with nobody on the map gets 0 instead
    // of a division by zero.
    const int cx = n ? static_cast<int>(fx / n) >> 8 : 0;
    const int cy = n ? static_cast<int>(fy / n) >> 8 : 0;
    bool formation = mode == 1;
    if (mode == 2) {
        formation = true;
        // One member more than kFormationCohesion tiles from the centre is enough to give up the
        // formation for the whole group.
        ForEachMember(group, [&](Unit* u) {
            if (ServerMap::TileDistanceXY(u->position->GetX(), u->position->GetY(), cx, cy) > kFormationCohesion)
                formation = false;
        });
    }
    if (formation && n) {
        // Starts as a cap that fits the order's speed byte; the loop lowers it to the slowest
        // member's speed. A speed of 0 or less gives pace 0, which FormationMoveTurn reads as no
        // common pace.
        int pace = 250;
        ForEachMember(group, [&](Unit* u) {
            // With the centre at (10, 10), a member at (12, 9) has offset (2, -1), so a move to
            // (50, 40) sends it to (52, 39).
            const int dx = u->position->GetX() - cx, dy = u->position->GetY() - cy;
            if (u->aiState) {
                u->aiState->formationOffsetX = static_cast<int16_t>(dx);
                u->aiState->formationOffsetY = static_cast<int16_t>(dy);
            }
            OrderMove(u, x + dx, y + dy);
            pace = std::min(pace, std::max<int>(u->speed, 0));
        });
        order.groupSpeed() = static_cast<uint8_t>(pace);
    } else {
        ForEachMember(group, [&](Unit* u) { OrderMove(u, x, y); });
    }
    order.orderCode() = code;
    order.SetWord(GroupOrder::kTargetTile, PackTile(x, y));
}

void ServerAI::GroupMove(UnitGroup* group, int x, int y) { StartFormationMove(group, x, y, GroupOrder::kFormationMove); }

// The same march as GroupMove, but whenever enemies are in view the group stops walking and
// fights, as MoveAndFightTurn does it.
void ServerAI::GroupMoveFormation(UnitGroup* group, int x, int y) {
    StartFormationMove(group, x, y, GroupOrder::kMoveAndFight);
}

void ServerAI::CommandGroupMove(UnitGroup* group, int x, int y) { GroupMoveFormation(group, x, y); }

// The members get no order of their own here. The kFightAt turn attacks whatever enemy it assigns
// and otherwise walks each member to the target tile, so they return there after a fight.
void ServerAI::GroupStandAt(UnitGroup* group, int x, int y) {
    if (!group || !group->order) return;
    ClearGroupOrder(group);
    group->order->orderCode() = GroupOrder::kFightAt;
    group->order->SetWord(GroupOrder::kTargetTile, PackTile(x, y));
}

// The first member's tile serves as the starting target. If the whole group stands within
// kRoamNear tiles of it, the next turn already draws a new one.
void ServerAI::GroupRoam(UnitGroup* group) {
    if (!group || !group->order) return;
    ClearGroupOrder(group);
    GroupOrder& order = *group->order;
    order.orderCode() = GroupOrder::kRoam;
    Unit* first = nullptr;
    ForEachMember(group, [&](Unit* u) {
        if (!first) first = u;
    });
    order.SetWord(GroupOrder::kTargetTile, TileOf(first));
    order.bytes[GroupOrder::kRoamTurns] = 0;
}

// Members that cannot attack this target hold instead of following the others; with a null target
// all of them hold.
void ServerAI::GroupAttackUnit(UnitGroup* group, Unit* target) {
    if (!group || !group->order) return;
    ClearGroupOrder(group);
    ForEachMember(group, [&](Unit* u) {
        if (target && ScoreEnemy(u, target) != kCannotAttack)
            OrderAttack(u, target);
        else
            OrderHold(u);
    });
}

void ServerAI::GroupHold(UnitGroup* group) {
    if (!group || !group->order) return;
    ClearGroupOrder(group);
    ForEachMember(group, [&](Unit* u) { OrderHoldHere(u); });
    group->order->orderCode() = GroupOrder::kHold;
}

void ServerAI::CommandGroupHold(UnitGroup* group) {
    if (!group || !group->order) return;
    ClearGroupOrder(group);
    GroupHold(group);
}

// Under this code the group's turn only idles its members: no enemies are gathered or assigned.
// RetreatCheck still runs afterwards, so a member may yet flee or step aside.
void ServerAI::GroupStandGround(UnitGroup* group) {
    if (!group || !group->order) return;
    ClearGroupOrder(group);
    ForEachMember(group, [&](Unit* u) { OrderStandGround(u); });
    group->order->orderCode() = GroupOrder::kStandGround;
}

// No group code is written, so kOwnOrders stays from the clearing and UnitStep carries the flight
// on for each member. GroupAssist, GroupFollow and GroupPatrol work the same way.
void ServerAI::GroupFlee(UnitGroup* group) {
    if (!group || !group->order) return;
    ClearGroupOrder(group);
    ForEachMember(group, [&](Unit* u) { OrderFlee(u); });
}

void ServerAI::GroupAssist(UnitGroup* group, Unit* unit, int distance) {
    if (!group || !group->order) return;
    ClearGroupOrder(group);
    ForEachMember(group, [&](Unit* u) { OrderAssist(u, unit, distance); });
}

void ServerAI::GroupFollow(UnitGroup* group, Unit* unit, int distance) {
    if (!group || !group->order) return;
    ClearGroupOrder(group);
    ForEachMember(group, [&](Unit* u) { OrderFollow(u, unit, distance); });
}

void ServerAI::GroupPatrol(UnitGroup* group, int x, int y) {
    if (!group || !group->order) return;
    ClearGroupOrder(group);
    ForEachMember(group, [&](Unit* u) { OrderPatrol(u, x, y); });
}

// ---------------------------------------------------------------- guards

void ServerAI::MeasureGroup(UnitGroup* group, bool fine) {
    GroupOrder& order = *group->order;
    uint64_t sx = 0, sy = 0, n = 0;
    ForEachMember(group, [&](Unit* u) {
        sx += fine ? u->position->GetFineX() : u->position->GetX();
        sy += fine ? u->position->GetFineY() : u->position->GetY();
        ++n;
    });
    int cx = 0, cy = 0;
    if (n) {
        cx = static_cast<int>(sx / n);
        cy = static_cast<int>(sy / n);
    }
    // Packed before the cut to tiles: x in the low 16 bits, y in the high 16. With fine set it
    // holds fine units, otherwise whole tiles, so a reader must know which call came last.
    order.SetLong(GroupOrder::kCentre, cx | cy << 16);
    if (fine) {
        cx >>= 8;
        cy >>= 8;
    }
    int spread = 0, sight = 0, radius = 0;
    ForEachMember(group, [&](Unit* u) {
        const int d = ServerMap::TileDistanceXY(u->position->GetX(), u->position->GetY(), cx, cy);
        const int s = u->pathState ? u->pathState->sightRadius : 0;
        spread = std::max(spread, d);
        sight = std::max(sight, s);
        // The radius is the largest distance plus sight of a single member, not the sum of both
        // maxima. Members at distance 3 with sight 8 and at distance 5 with sight 4 give 11, not
        // 13.
        radius = std::max(radius, d + s);
    });
    order.SetWord(GroupOrder::kCentreTile, PackTile(cx, cy));
    order.bytes[GroupOrder::kSpread] = static_cast<uint8_t>(spread);
    order.bytes[GroupOrder::kLargestSight] = static_cast<uint8_t>(sight);
    order.bytes[GroupOrder::kRadius] = static_cast<uint8_t>(std::min(radius, 255));
}

// A range of 0 means "take it from the group": the radius from MeasureGroup, or shortRangeTo if
// that radius is below minimalGuardRange. Another range can widen the guard but not narrow it:
// with radius 12, range 20 gives 20 and range 5 still gives 12.
void ServerAI::StartGuard(UnitGroup* group, int range, uint8_t code, int shortRangeTo) {
    if (!group || !group->order) return;
    // Ranges are stored in single bytes; without the clamp 300 would be kept as 44.
    range = std::clamp(range, 0, 255);
    ClearGroupOrder(group);
    ForEachMember(group, [&](Unit* u) { OrderGuard(u); });
    GroupOrder& order = *group->order;
    order.orderCode() = code;
    MeasureGroup(group);
    // Must follow MeasureGroup, which has just written the centre tile that is taken over as home.
    order.SetWord(GroupOrder::kHomeTile, order.Word(GroupOrder::kCentreTile));
    int guard = order.bytes[GroupOrder::kRadius];
    if (range != 0 && guard < range)
        guard = range;
    else if (range == 0 && guard < minimalGuardRange)
        guard = shortRangeTo;
    order.guardRange() = static_cast<uint8_t>(guard);
    // The base is kept apart from the working range, as GuardTurn computes its raised range from
    // the base and overwrites the working one.
    order.bytes[GroupOrder::kBaseGuardRange] = static_cast<uint8_t>(guard);
    order.bytes[GroupOrder::kGuardReset] = 0;
}

void ServerAI::GroupGuard(UnitGroup* group, int range) {
    StartGuard(group, range, GroupOrder::kGuard, minimalGuardRange);
}

void ServerAI::GroupStartGuard(UnitGroup* group, int range) {
    StartGuard(group, range, GroupOrder::kStartGuard, kStartGuardShortRange);
}

// ---------------------------------------------------------------- scoring

namespace {

struct ScoreParts {
    int preference;  // 0 never, 1 poor, 2 normal, 4 good
    int distance;
    int turn;
};

// Splits a possible attack into how well the two classes match, how far there is to go and how far
// the attacker must turn. ScoreEnemy and ScoreEnemyHold weigh these parts differently but share
// this measurement.
ScoreParts Measure(const uint8_t (&table)[4][4], const ServerMap* map, const Unit* attacker, const Unit* target) {
    ScoreParts p{0, 0, 0};
    const int reach = attacker->attackRange;
    // An attacker with reach 2 or more uses row 0 whatever its move class, and a class 1 target
    // with such reach is likewise looked up in column 0.
    const int row = reach >= 2 ? 0 : attacker->GetMoveClass();
    int column = target->GetMoveClass();
    if (column == 1 && target->attackRange >= 2) column = 0;
    // A class outside the table leaves preference 0, which both scores turn into kCannotAttack.
    if (row < 0 || row > 3 || column < 0 || column > 3) return p;
    p.preference = table[row][column];
    int d = attacker->position && target->position
                ? ServerMap::GetTileDistance(attacker->position->GetIndex(), target->position->GetIndex())
                : 0;
    // For a ranged attacker this counts the steps until the target is in reach. With reach 5, a
    // target at 8 gives 4 and one at 6 gives 2, while everything up to 5 gives 1, so all targets
    // already in reach tie on distance.
    if (reach >= 2) d = reach < d ? d + 1 - reach : 1;
    p.distance = d;
    if (map && attacker->pathState && attacker->position && target->position)
        p.turn = ServerMap::AngleDifference(attacker->pathState->angle, map->AngleToUnit(attacker, target));
    return p;
}

}  // namespace

// Lower is better. One tile of distance weighs 256, and the turn is added to it to separate
// enemies equally far away. At distance 3 with turn 40 the score is 808.
uint32_t ServerAI::ScoreEnemy(const Unit* attacker, const Unit* target) const {
    if (!attacker || !target) return kCannotAttack;
    const ScoreParts p = Measure(attackPreference, serverMap, attacker, target);
    if (p.preference == 0) return kCannotAttack;
    int64_t s = int64_t{p.distance} * 256 + p.turn;
    // A clever one-tile attacker shuns poor matches and seeks good ones.
    if (attacker->GetSize() == 1 && attacker->mind >= kClever) {
        // For a clever attacker a score of 808 becomes 1212 against a poor match and 606 against a
        // good one, so it may pass a near poor match for a good one farther off.
        if (p.preference == 1) s += s / 2;
        if (p.preference == 4) s -= s / 4;
    }
    // The penalty is about half a tile, so a held enemy loses to a free one equally near but still
    // beats one a full tile farther at the same turn.
    if (target->activeSpells & kHeldBySpell) s = std::max<int64_t>(s + kHeldPenalty, 1);
    // Capped one below kCannotAttack, so that a far enemy is still a possible target and is not
    // mistaken for an impossible one.
    return static_cast<uint32_t>(std::min<int64_t>(s, kCannotAttack - 1));
}

// Only enemies that can be hit without walking count. Measure gives distance 1 to everything
// within a ranged unit's reach, so the limit of 2 suits archers and one-tile fighters alike.
// Unlike ScoreEnemy, the match counts whatever the unit's mind: distance 1 with turn 40 gives 296,
// 592 for a poor match and 148 for a good one.
uint32_t ServerAI::ScoreEnemyHold(const Unit* unit, const Unit* enemy) const {
    if (!unit || !enemy) return kCannotAttack;
    const ScoreParts p = Measure(attackPreference, serverMap, unit, enemy);
    if (p.distance >= 2 || p.preference == 0) return kCannotAttack;
    const uint32_t s = static_cast<uint32_t>(p.distance * 256 + p.turn);
    if (p.preference == 1) return s * 2;
    if (p.preference == 4) return s / 2;
    return s;
}

// Fine y goes in the high 16 bits and fine x in the low ones. Tokens off the map do not count, and
// 0 is returned when none is left, the same value as a centre in the corner (0, 0).
uint32_t ServerAI::CentreOf(const TokenList& units) const {
    uint64_t sx = 0, sy = 0, n = 0;
    TokenIterator it;
    for (Token* t = it.First(units); t; t = it.Next()) {
        if (!t->position) continue;
        sx += t->position->GetFineX();
        sy += t->position->GetFineY();
        ++n;
    }
    if (n == 0) return 0;
    return static_cast<uint32_t>(sy / n) << 16 | static_cast<uint32_t>(sx / n);
}

// ---------------------------------------------------------------- gathering

void ServerAI::CollectGroupView(UnitGroup* group, Unit* lone) {
    visibleTargets.RemoveAll();
    fallenTargets.RemoveAll();
    if ((!group && !lone) || !serverMap) return;
    // A unit in no group looks alone.
    auto ForEachMember = [&](const UnitGroup* g, auto f) {
        if (g)
            ::ForEachMember(g, f);
        else if (lone->position)
            f(lone);
    };
    // The grid belongs to the map and is shared by all groups, so the marks of the previous view
    // are wiped before the members add theirs.
    ScanGrid& grid = *serverMap->GetScanGrid();
    grid.ClearSeen();
    // The box starts inside out. Any member on the map turns it right, so x0 > x1 afterwards means
    // that nobody was there to look.
    int x0 = 255, y0 = 255, x1 = 0, y1 = 0;
    ForEachMember(group, [&](Unit* m) {
        x0 = std::min<int>(x0, m->position->GetX());
        y0 = std::min<int>(y0, m->position->GetY());
        x1 = std::max<int>(x1, m->position->GetX());
        y1 = std::max<int>(y1, m->position->GetY());
        grid.ComputeLineOfSight(m);
    });
    if (x0 > x1) return;
    CollectSeenUnits(nullptr, x0, y0, x1, y1);
    // Where a computer member's attacker stood counts as seen a while, each
    // tile once.
    alarmScratch_.clear();
    ForEachMember(group, [&](Unit* m) {
        UnitAIState* ai = m->aiState;
        if (!ai || !IsComputerSide(m->owner) || ai->alarmTile == 0) return;
        const uint16_t alarm = ai->alarmTile;
        // A tile that is already seen has had its units collected, and the scratch list catches
        // two members with the same alarm tile. Without both tests a unit would enter the list
        // twice.
        if (!grid.seen[alarm] && std::find(alarmScratch_.begin(), alarmScratch_.end(), alarm) == alarmScratch_.end()) {
            alarmScratch_.push_back(alarm);
            AddUnitsOn(alarm, nullptr);
        }
        // This counts views rather than turns, so a gathering for a spell uses up the alarm too.
        // The tile is dropped at the 21st view unless OnUnitAttacked sets the count back to 0.
        if (++ai->alarmCount > kAlarmTurns) ai->alarmTile = 0;
    });
}

// Fallen units become targets only when no living one is left. They move over to visibleTargets,
// so the code that assigns enemies need not know about the second list.
void ServerAI::TakeFallenWhenNoneLiving() {
    if (!visibleTargets.IsEmpty() || fallenTargets.IsEmpty()) return;
    TokenIterator it;
    for (Token* t = it.First(fallenTargets); t; t = it.Next()) visibleTargets.Add(t);
    fallenTargets.RemoveAll();
}

void ServerAI::GatherUnitsNear(UnitGroup* group) {
    CollectGroupView(group);
    SplitOffFallen();
    TakeFallenWhenNoneLiving();
}

void ServerAI::GatherEnemies(UnitGroup* group) { GatherEnemiesOf(group, nullptr); }

// Gathers what the group sees and keeps only what is hostile to it. The first member on the map
// stands for the whole group in the hostility test, and a group with nobody on the map ends up
// without targets.
void ServerAI::GatherEnemiesOf(UnitGroup* group, Unit* lone) {
    CollectGroupView(group, lone);
    Unit* looker = group ? nullptr : lone;
    if (group)
        ForEachMember(group, [&](Unit* u) {
            if (!looker) looker = u;
        });
    if (looker)
        FilterByHostility(looker, visibleTargets, 0);
    else
        visibleTargets.RemoveAll();
    // Done after the hostility filter, which works on visibleTargets alone; split off earlier,
    // fallen friends would stay among the fallen targets.
    SplitOffFallen();
    TakeFallenWhenNoneLiving();
}

// Gives each member the enemy with its lowest score; on a tie the earlier one in the list stays.
// Members choose independently, so several may take the same enemy.
void ServerAI::AssignWith(UnitGroup* group, uint32_t (ServerAI::*score)(const Unit*, const Unit*) const) {
    const bool none = visibleTargets.IsEmpty();
    ForEachMember(group, [&](Unit* u) {
        if (!u->aiState) return;
        Unit* best = nullptr;
        // Starting at kCannotAttack with a strict comparison means that an enemy with that score
        // is never chosen.
        uint32_t bestScore = kCannotAttack;
        if (!none) {
            TokenIterator it;
            for (Token* t = it.First(visibleTargets); t; t = it.Next()) {
                Unit* e = AsUnit(t);
                if (!e) continue;
                const uint32_t s = (this->*score)(u, e);
                if (s < bestScore) {
                    bestScore = s;
                    best = e;
                }
            }
        }
        // Written even when nothing was found, so that a target from an earlier turn, which may no
        // longer be in view, is not attacked again.
        u->aiState->tacticsTarget = best;
    });
}

void ServerAI::AssignEnemies(UnitGroup* group) { AssignWith(group, &ServerAI::ScoreEnemy); }

void ServerAI::AssignEnemiesHold(UnitGroup* group) { AssignWith(group, &ServerAI::ScoreEnemyHold); }

// ---------------------------------------------------------------- the group's turn

void ServerAI::GroupThink(UnitGroup* group) {
    if (!group || !group->order) return;
    if (group->units.IsEmpty()) {
        group->order->orderCode() = GroupOrder::kEmpty;
        return;
    }
    GroupThinkBody(group);
    RetreatCheck(group);
}

void ServerAI::GroupThinkBody(UnitGroup* group) {
    GroupOrder& order = *group->order;
    const uint16_t target = order.Word(GroupOrder::kTargetTile);
    switch (order.orderCode()) {
    case GroupOrder::kOwnOrders:
        // Unlike the other cases this passes on every member on the map, including those that fail
        // Thinks.
        ForEachMember(group, [&](Unit* u) { UnitStep(u); });
        break;
    case GroupOrder::kGuard:
        GuardTurn(group, false);
        break;
    case GroupOrder::kStartGuard:
        GuardTurn(group, true);
        break;
    case GroupOrder::kFightAt:
        GatherEnemies(group);
        AssignEnemies(group);
        ForEachThinkingMember(group, [&](Unit* u) {
            if (Unit* enemy = u->aiState->tacticsTarget)
                Attack(u, enemy);
            else if (TileOf(u) == target && u->position->IsCentred())
                Idle(u, 1);
            else
                GoTo(u, target);
        });
        break;
    case GroupOrder::kHold:
        GatherEnemies(group);
        AssignEnemiesHold(group);
        ForEachThinkingMember(group, [&](Unit* u) {
            if (Unit* enemy = u->aiState->tacticsTarget)
                Attack(u, enemy);
            else
                Idle(u, 1);
        });
        break;
    case GroupOrder::kFormationMove:
        FormationMoveTurn(group, false);
        break;
    case GroupOrder::kMoveAndFight:
        MoveAndFightTurn(group, false);
        break;
    case GroupOrder::kRoam: {
        int farthest = 0;
        ForEachMember(group, [&](Unit* u) {
            farthest = std::max<int>(farthest, ServerMap::GetTileDistance(TileOf(u), target));
        });
        // A new target is due when all members are near or when more than kRoamTurns turns have
        // been counted, which frees a group that cannot reach its target.
        if ((farthest < kRoamNear || order.bytes[GroupOrder::kRoamTurns] > kRoamTurns) && serverMap) {
            // Undoes PackTile: x is in the low byte and y in the high byte, so 0x1E0A is tile (10,
            // 30).
            const int tx = target & 0xFF, ty = target >> 8;
            // On a map too small for a step in any direction the target stays.
            bool any = false;
            for (int i = 0; i < 8; ++i)
                any = any || serverMap->InPlayBox(tx + kRoamStep * serverMap->dx[i], ty + kRoamStep * serverMap->dy[i]);
            if (any) {
                int x = 0, y = 0;
                // Draws directions until the step ends inside the play box. The loop ends because
                // the test above found at least one direction that does.
                do {
                    const int i = RandomBetween(0, 7);
                    x = tx + kRoamStep * serverMap->dx[i];
                    y = ty + kRoamStep * serverMap->dy[i];
                } while (!serverMap->InPlayBox(x, y));
                order.SetWord(GroupOrder::kTargetTile, PackTile(x, y));
                order.bytes[GroupOrder::kRoamTurns] = 0;
                // A member that had reached the old target walks on.
                ForEachMember(group, [&](Unit* u) {
                    if (u->aiState) u->aiState->orderDone = 0;
                });
            }
        }
        // Reads the target from the order again, so a tile drawn just above takes effect in this
        // same turn.
        MoveAndFightTurn(group, true);
        uint8_t& turns = order.bytes[GroupOrder::kRoamTurns];
        // Stops at 255, as a wrap to 0 would make a long overdue target look fresh.
        if (turns < 255) ++turns;
        break;
    }
    case GroupOrder::kStandGround:
        ForEachThinkingMember(group, [&](Unit* u) { Idle(u, 1); });
        break;
    case GroupOrder::kEmpty:
        ForEachThinkingMember(group, [&](Unit* u) { ChooseTarget(u); });
        break;
    default:
        break;
    }
}

// The guard area is centred on where the group stands now, measured anew each turn, while the
// members return to their own home tiles. Measuring, gathering, cutting down by range and
// assigning must run in this order, as each step uses the result of the one before.
void ServerAI::GuardTurn(UnitGroup* group, bool startGuard) {
    GroupOrder& order = *group->order;
    MeasureGroup(group);
    GatherEnemies(group);
    RemoveFartherThan(order.Word(GroupOrder::kCentreTile), order.guardRange());
    AssignEnemies(group);
    if (order.Long(GroupOrder::kGuardActive) == 0) {
        // The first turn gathers with the range set by StartGuard and only then raises it: from a
        // base of 12 it becomes 15, 16 or 17. Later turns only count up while the active mark is
        // set.
        const int raised = order.bytes[GroupOrder::kBaseGuardRange] + kFirstGuardRaise + RandomBetween(-1, 1);
        order.guardRange() = static_cast<uint8_t>(std::clamp(raised, 0, 255));
        order.SetLong(GroupOrder::kGuardTurns, 0);
        order.SetLong(GroupOrder::kGuardActive, 1);
    } else {
        order.SetLong(GroupOrder::kGuardTurns, order.Long(GroupOrder::kGuardTurns) + 1);
    }
    const int32_t turn = static_cast<int32_t>(ServerFields().turn & 0xFFFF);
    const int32_t tick = static_cast<int32_t>(ServerFields().segment);
    ForEachThinkingMember(group, [&](Unit* u) {
        UnitAIState& ai = *u->aiState;
        // A guard never attacked has no retreat tile to run to.
        const bool canRetreat = ai.retreatTile != 0;
        if (startGuard && canRetreat) {
            const int blocked = AbsAge(turn, ai.timeStamp);
            // Tested before any attack, so retreating wins over fighting. With a stamp of 100, at
            // turn 115 a hurt member still goes to its retreat tile while an unhurt one is free to
            // fight.
            if ((Hurt(u) && blocked < kBlockedHurtTurns) || blocked < kBlockedTurns) {
                GoTo(u, ai.retreatTile);
                return;
            }
        }
        if (Unit* enemy = ai.tacticsTarget) {
            Attack(u, enemy);
        } else if (startGuard && canRetreat && Hurt(u) && AbsAge(tick, ai.attackSegment) < kAttackedTicks) {
            GoTo(u, ai.retreatTile);
        } else if (TileOf(u) == ai.homeTile && u->position->IsCentred()) {
            Idle(u, 1);
        } else {
            GoTo(u, ai.homeTile);
        }
    });
}

// Works in two passes: the first ends the orders of members that have arrived, the second moves
// the rest and lets those that are done look for targets.
void ServerAI::FormationMoveTurn(UnitGroup* group, bool toGroupTarget) {
    GroupOrder& order = *group->order;
    MeasureGroup(group, true);
    const uint16_t groupTarget = order.Word(GroupOrder::kTargetTile);
    ForEachThinkingMember(group, [&](Unit* u) {
        UnitAIState& ai = *u->aiState;
        UnitPathState& ps = *u->pathState;
        const uint16_t target = toGroupTarget ? groupTarget : ai.targetTile;
        const bool there = TileOf(u) == target && u->position->IsCentred() && ai.orderDone == 0;
        // A path that ended on the member's current tile also ends the order, even if that tile is
        // not the target, so a member that can get no closer does not keep trying.
        if (there || (ps.arrived && ps.pathEnd == TileOf(u))) {
            FinishOrder(u);
            // The mark is used up here; left set, it could end the member's next order before it
            // has moved.
            ps.arrived = 0;
        }
    });
    const bool paced = order.groupSpeed() != 0;
    ForEachThinkingMember(group, [&](Unit* u) {
        UnitAIState& ai = *u->aiState;
        if (ai.orderDone) {
            ChooseTarget(u);
            return;
        }
        // Set anew each turn for members still walking, and only if the group has a common speed.
        if (paced) ai.keepPace = 1;
        GoTo(u, toGroupTarget ? groupTarget : ai.targetTile);
    });
}

// One target in view is enough to halt the whole group: members without an enemy of their own idle
// instead of marching on, which keeps the group together until the view is clear.
void ServerAI::MoveAndFightTurn(UnitGroup* group, bool toGroupTarget) {
    GatherEnemies(group);
    if (visibleTargets.IsEmpty()) {
        FormationMoveTurn(group, toGroupTarget);
        return;
    }
    AssignEnemies(group);
    ForEachThinkingMember(group, [&](Unit* u) {
        if (Unit* enemy = u->aiState->tacticsTarget)
            Attack(u, enemy);
        else
            Idle(u, 1);
    });
}

// Fleeing is asked first, so a member for which both answers are yes flees.
void ServerAI::RetreatCheck(UnitGroup* group) {
    ForEachThinkingMember(group, [&](Unit* u) {
        if (ShouldFlee(u))
            Flee(u);
        else if (ShouldAvoid(u))
            Avoid(u);
    });
}

// ---------------------------------------------------------------- attacks

void ServerAI::OnUnitAttacked(Unit* attacker, Unit* victim, int provoke) {
    if (!attacker || !victim) return;
    UnitAIState* ai = victim->aiState;
    if (ai && attacker->position) {
        ai->attacked = 1;
        ai->alarmTile = TileOf(attacker);
        ai->alarmCount = 0;
    }
    // Comes before the second check, so hostility is marked even when the victim has no AI state
    // or either side is off the map.
    diplomacyTable.MarkHostileOnAttack(attacker, victim, provoke);
    if (!ai || !attacker->position || !victim->position) return;
    ai->lastAttacker = attacker;
    ai->attackSegment = static_cast<int32_t>(ServerFields().segment);

    const int dx = victim->position->GetFineX() - attacker->position->GetFineX();
    const int dy = victim->position->GetFineY() - attacker->position->GetFineY();
    // Dividing by the larger difference makes the retreat kRetreatDistance tiles along that axis.
    // A victim 512 fine units east and 256 south of its attacker retreats 10 tiles east and 5
    // south.
    const int m = std::max(std::abs(dx), std::abs(dy));
    if (m == 0) {
        // No line to retreat along: the victim stays where it is.
        ai->retreatTile = TileOf(victim);
        return;
    }
    // Near an edge the line leaves the map; the retreat stops at the edge.
    MapPos retreat;
    retreat.map = victim->position->map ? victim->position->map : serverMap;
    retreat.ClampToPlayArea(victim->position->GetX() + dx * kRetreatDistance / m,
                            victim->position->GetY() + dy * kRetreatDistance / m);
    ai->retreatTile = retreat.GetIndex();
}

// Fills the list with the given target first and then the cheapest other enemies in range, at most
// n in all. The given target is tested neither for range nor for hostility, and it is listed even
// when n is 0.
void ServerAI::SelectSpellTargets(Unit* caster, Unit* target, TokenList* list, int n, int range) {
    if (!list) return;
    list->RemoveAll();
    // Must precede the gathering, so that the hostility caused by this very cast already counts
    // when the view is filtered.
    OnUnitAttacked(caster, target, 0);
    if (caster)
        GatherEnemiesOf(caster->group, caster);
    else
        CollectGroupView(nullptr, nullptr);
    if (visibleTargets.IsEmpty() || !caster || !caster->position) {
        if (target) list->Add(target);
        return;
    }
    candidateUnits_.clear();
    candidateCosts_.clear();
    // The turn counts against the bound as well. Range 3 gives 768, so a unit at distance 2 with
    // turn 10 (522) is in, while one at distance 3 gets in only if no turn is needed.
    const int64_t bound = int64_t{std::max(range, 0)} * 256;
    auto enter = [&](const TokenList& from, uint32_t factor) {
        TokenIterator it;
        for (Token* t = it.First(from); t; t = it.Next()) {
            Unit* u = AsUnit(t);
            if (!u || !u->position) continue;
            int turn = 0;
            if (serverMap && caster->pathState)
                turn = ServerMap::AngleDifference(caster->pathState->angle, serverMap->AngleToUnit(caster, u));
            const int64_t cost = int64_t{ServerMap::GetTileDistance(TileOf(caster), TileOf(u))} * 256 + turn;
            if (cost > bound) continue;
            candidateUnits_.push_back(u);
            // Multiplied in 64 bits and capped, since a wrapped product could make a distant
            // fallen unit look cheap.
            candidateCosts_.push_back(static_cast<uint32_t>(std::min<int64_t>(cost * factor, UINT32_MAX)));
        }
    };
    enter(visibleTargets, 1);
    // The factor puts fallen units behind the living: from one tile away the cost is at least 256
    // * 256 = 65536, past kTaken, so only a fallen unit at distance 0 can be chosen.
    enter(fallenTargets, 256);

    if (target) list->Add(target);
    for (int k = 0; k < n; ++k) {
        size_t best = candidateCosts_.size();
        uint32_t bestCost = kTaken;
        for (size_t i = 0; i < candidateCosts_.size(); ++i)
            if (candidateCosts_[i] < bestCost) {
                bestCost = candidateCosts_[i];
                best = i;
            }
        if (best == candidateCosts_.size()) break;
        candidateCosts_[best] = kUsed;
        // If the given target is among the candidates it uses up a round without being added
        // again. With n = 4 the list then holds it and up to three others; the count test keeps
        // the same limit when it was not a candidate.
        if (bestCost < kListed && candidateUnits_[best] != target && list->GetCount() < n)
            list->Add(candidateUnits_[best]);
    }
}

// ---------------------------------------------------------------- computer heroes

int ServerAI::ChooseAttackSpell(Unit* unit, Unit* enemy) {
    if (!unit || !unit->aiState) return 0;
    // A clever hero keeps to its weapon now and then.
    if (unit->mind >= kWeaponMind && RandomBelow(100) < kWeaponChance) return 0;
    if (!unit->spellbook || !enemy) return 0;
    auto usable = [&](int id) -> Spell* {
        Spell* s = GetAffordableSpell(unit, id);
        return s && !s->isFriendly ? s : nullptr;
    };
    // One pass counts the usable spells and a second finds the drawn one, so each is equally
    // likely without building a list.
    int count = 0;
    for (int id = 1; id <= kLastSpellId; ++id)
        if (usable(id)) ++count;
    if (count == 0) return 0;
    int pick = RandomBelow(count);
    for (int id = 1; id <= kLastSpellId; ++id) {
        Spell* s = usable(id);
        // The draw is lowered only for usable spells, as the first test cuts the second short.
        // With ids 3, 7 and 12 usable and pick 1, id 3 lowers it to 0 and id 7 is cast.
        if (!s || pick-- > 0) continue;
        unit->aiState->automaticCast = 1;
        CastAtUnit(unit, enemy, s);
        return 1;
    }
    return 0;
}

// Healing itself comes first, then healing one ally drawn at random, then another friendly spell
// on that ally. Only one ally is drawn per call, so an unsuitable one ends the attempt with 0.
int ServerAI::ChooseSupportSpell(Unit* hero, TokenList* units) {
    if (!hero || !hero->aiState || !hero->spellbook) return 0;
    Spell* heal = hero->spellbook->GetSpell(spell_id::kHeal);
    if (Hurt(hero) && heal) {
        hero->aiState->automaticCast = 1;
        CastAtUnit(hero, hero, heal);
        return 1;
    }
    const int count = units ? units->GetCount() : 0;
    if (count == 0) return 0;
    int pick = RandomBelow(count);
    Unit* chosen = nullptr;
    TokenIterator it;
    for (Token* t = it.First(*units); t; t = it.Next())
        if (pick-- == 0) chosen = AsUnit(t);
    if (!chosen || chosen->owner != hero->owner) return 0;
    if (Hurt(chosen) && heal) {
        CastAtUnit(hero, chosen, heal);
        return 1;
    }
    // Friendly spells other than healing wait for full mana, so they do not eat into what healing
    // needs.
    if (hero->mana < hero->maxMana) return 0;
    auto usable = [&](int id) -> Spell* {
        if (id == spell_id::kHeal) return nullptr;
        Spell* s = GetAffordableSpell(hero, id);
        return s && s->isFriendly ? s : nullptr;
    };
    int spells = 0;
    for (int id = 1; id <= kLastSpellId; ++id)
        if (usable(id)) ++spells;
    if (spells == 0) return 0;
    int spellPick = RandomBelow(spells);
    for (int id = 1; id <= kLastSpellId; ++id) {
        Spell* s = usable(id);
        if (!s || spellPick-- > 0) continue;
        // Bit n of activeSpells stands for spell id n. If the drawn spell is already at work on
        // the ally the hero casts nothing this time, rather than drawing again.
        if (chosen->activeSpells & (1u << (id % 32))) return 0;
        hero->aiState->automaticCast = 1;
        CastAtUnit(hero, chosen, s);
        return 1;
    }
    return 0;
}

int ServerAI::ComputerCasterChoice(Unit* mage, Unit* target) { return ChooseAttackSpell(mage, target); }

int ServerAI::ComputerIdleCasterChoice(Unit* mage, TokenList* allies) { return ChooseSupportSpell(mage, allies); }
