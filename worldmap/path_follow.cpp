// Moving units along their paths, one sub-step per AI turn: when to search
// a static and a dynamic path, turning toward the next tile, the step speed
// from speed, slope and terrain, and moving the occupancy tile by tile.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "world/unit.h"
#include "world/unit_group.h"
#include "worldmap/ai_records.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace {

constexpr uint8_t kTeleportTrigger = 23;
constexpr uint8_t kAIActionIdle = 0;
constexpr uint8_t kAIActionWaitTurned = 10;

// Stops at 255, since a refresh count that wrapped to 0 would look like a search just made and put
// the next one off.
inline uint8_t BumpByte(uint8_t v) { return v == 255 ? v : static_cast<uint8_t>(v + 1); }

// A turn rate of 0 from the unit tables would never finish a turn.
inline int TurnRateOf(const UnitPathState& ps) { return ps.turnRate ? ps.turnRate : 1; }

// Direction code of (dx, dy) by the rule shared by tile and unit angles: a
// diagonal when the smaller part is at least half the larger.
int DirectionOfOffset(int dx, int dy) {
    // With (4, 2), 2 * 2 reaches 4 and the result is the diagonal 3; with (5, 2), 4 falls short of
    // 5 and it is the straight 2. Codes run clockwise from 0 at decreasing y, and times 32 they
    // give the angle.
    const int a = std::abs(dx), b = std::abs(dy);
    if (2 * std::min(a, b) >= std::max(a, b)) {
        if (dx > 0) return dy > 0 ? 3 : 1;
        return dy > 0 ? 5 : 7;
    }
    if (a > b) return dx > 0 ? 2 : 6;
    return dy > 0 ? 4 : 0;
}

// The guard of the methods called from outside. StepSpeed and AdvanceSubStep go without it and
// rely on their callers to have passed it.
bool Ready(const Unit* unit) { return unit && unit->position && unit->pathState; }

}  // namespace

// ---------------------------------------------------------------- orders

void ServerMap::MoveToTile(Unit* unit, uint16_t index, int range) {
    // One call does one turn's work toward the tile: it carries on a step under way, or turns at
    // the goal, or renews the paths where needed and starts the next step.
    if (!Ready(unit)) return;
    ClampPathSettings();
    UnitPathState& ps = *unit->pathState;
    MapPos& pos = *unit->position;
    const int d = GetTileDistance(pos.GetIndex(), index);
    // A step once begun is finished before the order is looked at, so a new target takes hold at
    // the next tile centre.
    if (!pos.IsCentred()) {
        ContinueStep(unit);
        return;
    }
    if (d <= range) {
        // With range 0 the unit stands on the tile itself and has no direction to turn to.
        if (range != 0) TurnToTile(unit, index);
        return;
    }
    ps.dynamicRefresh = BumpByte(ps.dynamicRefresh);

    PathStepList& sp = StaticPath(unit);
    // staticRefresh is raised once per dynamic plan and not per turn, so the long search is
    // repeated after a number of plans, or at once for a new target.
    if (index != ps.staticTarget || ps.staticRefresh > StaticRefreshRate) {
        FindPath(unit, index & 0xFF, index >> 8, 1, nullptr);
        ps.arrived = 0;
        ps.staticTarget = index;
        if (sp.empty()) {
            // With no path the unit's own tile becomes the end, so the test below reports arrival
            // in this same call. needsAttention is what tells this from a real arrival.
            ps.pathEnd = pos.GetIndex();
            ps.needsAttention = 1;
        } else {
            ps.pathEnd = sp.back();
        }
        ps.staticRefresh = 0;
        // The short path led along the old static path, so it goes with it.
        DynamicPath(unit).clear();
    }
    if (pos.GetIndex() == ps.pathEnd) {
        ps.arrived = 1;
        return;
    }
    // ContinueStep empties the dynamic path at each tile centre, so a plan is made for the next
    // tile anyway. The refresh count matters while the unit stays on one tile, for instance during
    // a long turn.
    if (DynamicPath(unit).empty() || ps.dynamicRefresh > DynamicRefreshRate) {
        const uint16_t f = NextStaticIfAdjacent(unit);
        // 0 stands for no adjacent static tile. When the tile is occupied, the AI may choose to
        // wait for the blocker instead of planning a way round.
        if (f != 0 && !FootprintFreeDynamic(unit, f)) {
            const int wait = ownerAI ? ownerAI->ShouldWaitForBlocker(unit, f) : 0;
            if (wait != 0) {
                uint8_t action = kAIActionIdle;
                // While waiting the unit turns to face the blocked tile, and the action records
                // whether it had to turn this time.
                if (ps.angle != AngleTo(unit, f)) {
                    TurnToTile(unit, f);
                    action = kAIActionWaitTurned;
                }
                if (unit->aiState) unit->aiState->action = action;
                return;
            }
        }
        PlanDynamic(unit, nullptr);
        ps.staticRefresh = BumpByte(ps.staticRefresh);
        ps.dynamicRefresh = 0;
    }
    StartStep(unit);
}

// Like MoveToTile but for a goal that can move: the distance is taken edge to edge, and the static
// search is renewed the more often the shorter the path is.
void ServerMap::MoveToUnit(Unit* unit, Unit* target, int range) {
    if (!Ready(unit) || !target || !target->position) return;
    ClampPathSettings();
    UnitPathState& ps = *unit->pathState;
    MapPos& pos = *unit->position;
    if (!pos.IsCentred()) {
        ContinueStep(unit);
        return;
    }
    if (EdgeDistance(unit, target) <= range) {
        TurnToUnit(unit, target);
        return;
    }
    ps.dynamicRefresh = BumpByte(ps.dynamicRefresh);
    const uint16_t targetTile = target->position->GetIndex();
    PathStepList& sp = StaticPath(unit);
    if (target != ps.targetUnit) {
        // Forces a new search: the emptied list gives 0 / 3 + 1 = 1, which is below 255. The
        // length of 255 picks the full search over the short cut, unless StaticIsntNeeded is set
        // that high.
        ps.staticRefresh = 255;
        sp.clear();
        ps.staticLength = 255;
        ps.pathEnd = targetTile;
        ps.targetTileAtSearch = targetTile;
    }
    // A path of 12 tiles gives 12 / 3 + 1 = 5, so the search is repeated once the count reaches 6;
    // with 3 tiles left it is repeated at 3. Distant targets thus cost fewer long searches.
    if (static_cast<int>(sp.size() / 3 + 1) < ps.staticRefresh) {
        // When the last path was short, a list holding just pathEnd takes the place of the search,
        // and the dynamic search does the work.
        if (ps.staticLength > StaticIsntNeeded)
            FindPath(unit, targetTile & 0xFF, targetTile >> 8, 1, target);
        else
            sp.assign(1, ps.pathEnd);
        ps.staticLength = static_cast<uint16_t>(sp.size());
        ps.staticTarget = targetTile;
        if (sp.empty()) {
            ps.pathEnd = pos.GetIndex();
            ps.needsAttention = 1;
        } else {
            ps.pathEnd = sp.back();
        }
        ps.targetTileAtSearch = targetTile;
        ps.targetUnit = target;
        ps.staticRefresh = 0;
        if (ps.staticLength > StaticIsntNeeded) DynamicPath(unit).clear();
    }
    // The path is used up and the target has not moved since the search, yet it is out of range.
    // Forgetting the target makes the next call search from scratch.
    if (pos.GetIndex() == ps.pathEnd && targetTile == ps.targetTileAtSearch) {
        ps.staticRefresh = BumpByte(ps.staticRefresh);
        ps.targetUnit = nullptr;
        return;
    }
    // No new plan during a turn: it could choose another next tile and start the turn over.
    if ((DynamicPath(unit).empty() || ps.dynamicRefresh > DynamicRefreshRate) && ps.angle == ps.desiredAngle) {
        PlanDynamic(unit, target);
        ps.dynamicTarget = targetTile;
        ps.dynamicOrigin = pos.GetIndex();
        ps.staticRefresh = BumpByte(ps.staticRefresh);
        ps.dynamicRefresh = 0;
    }
    StartStep(unit);
}

void ServerMap::PlanDynamic(Unit* unit, Unit* target) {
    if (!Ready(unit)) return;
    UnitPathState& ps = *unit->pathState;
    PathStepList& sp = StaticPath(unit);
    const int n = static_cast<int>(sp.size());
    // The distance to the head of the static path tells whether the unit is still following it or
    // has been pushed aside.
    const int dh = n ? GetTileDistance(unit->position->GetIndex(), sp.front()) : 0;
    uint16_t goal;
    bool toEnd = false;
    // A short static path is skipped and the dynamic search goes straight to its end.
    if (n <= StaticIsntNeeded) {
        goal = ps.pathEnd;
        toEnd = true;
    } else if (dh > DynamicByStaticLookup) {
        // Too far from the path: first get back to its head before looking further along it.
        goal = sp.front();
    } else {
        // The settings keep the lookup below n; the bound stays for a list
        // someone else shortened.
        goal = sp[static_cast<size_t>(std::min(DynamicByStaticLookup, n - 1))];
    }
    // With a lookup of 3, ten tiles in the list and the head next to the unit, the goal is sp[3],
    // the fourth tile. Blockers on the way there are what this search goes round.
    FindPath(unit, goal & 0xFF, goal >> 8, 0, target);
    // Failing to reach a tile on the way does not ask for attention; failing to reach the end
    // does.
    if (toEnd && DynamicPath(unit).empty()) ps.needsAttention = 1;
    // Drops the head once the unit is near it, so the lookup moves forward with each plan. This
    // comes after the goal was read, as the erase shifts the indices.
    if (n != 0 && dh <= DynamicByStaticLookup) sp.erase(sp.begin());
}

// ---------------------------------------------------------------- stepping

void ServerMap::StartStep(Unit* unit) {
    if (!Ready(unit)) return;
    UnitPathState& ps = *unit->pathState;
    MapPos& pos = *unit->position;
    PathStepList& dyn = DynamicPath(unit);
    // A head that is not next to the unit (a teleport since the search)
    // cannot be stepped into.
    if (!dyn.empty() && GetTileDistance(pos.GetIndex(), dyn.front()) != 1) dyn.clear();
    if (dyn.empty()) {
        // With nowhere to step, the turn is still spent on finishing a rotation toward
        // desiredAngle.
        TurnStep(unit);
        return;
    }
    const uint16_t own = pos.GetIndex();
    ps.nextTile = dyn.front();
    ps.stepOrigin = own;
    ps.reserved156 = 0;
    // The old surroundings are released, then the own and the next footprint are reserved. This
    // comes before the turning test, so the next tile is claimed while the unit is still rotating.
    MarkUnit(unit, own, 2);
    MarkUnit(unit, ps.nextTile, 0);
    const int desired = DirectionToTile(unit, ps.nextTile);
    ps.desiredAngle = static_cast<uint8_t>(desired);
    // Turning uses up this call, even when TurnTo reaches the angle at once. The step begins in a
    // later call that finds the unit facing the tile.
    if (desired != ps.angle) {
        TurnTo(unit, desired);
        return;
    }
    StepSpeed(unit, own, ps.angle);
    ps.subStepCount = 0;
    // The first sub-step is made in the same turn in which the step is set up.
    AdvanceSubStep(unit);
}

int ServerMap::DirectionToTile(const Unit* unit, uint16_t index) const {
    // Measured to the tile's centre in fine units, 256 to a tile: tile 5 lies at 5 * 256 + 128 =
    // 1408. Only the signs count, so between centred neighbours (5, 5) and (6, 4) the offsets 256
    // and -256 give code 1, angle 32.
    const int dx = ((index & 0xFF) * 256 + 128) - unit->position->GetFineX();
    const int dy = ((index >> 8) * 256 + 128) - unit->position->GetFineY();
    int dir;
    if (dx > 0)
        dir = dy < 0 ? 1 : dy == 0 ? 2 : 3;
    else if (dx < 0)
        dir = dy > 0 ? 5 : dy == 0 ? 6 : 7;
    else if (dy > 0)
        dir = 4;
    else if (dy < 0)
        dir = 0;
    else
        return unit->pathState ? unit->pathState->angle : 0;
    return dir * 32;
}

int ServerMap::StepSpeed(Unit* unit, uint16_t index, int angle) {
    UnitPathState& ps = *unit->pathState;
    // Rounds the angle to the nearest of eight directions: 20 gives 36 >> 5 = 1, and 240 wraps to
    // 0.
    const int dir = ((angle + 16) & 0xFF) >> 5;
    const uint16_t next = static_cast<uint16_t>(index + indexDelta[dir]);
    int base = unit->speed;
    // A nonzero group speed replaces the unit's own, so the members of a group start from the same
    // base.
    if (unit->group && unit->group->order && unit->group->order->bytes[GroupOrder::kGroupSpeed] != 0)
        base = unit->group->order->bytes[GroupOrder::kGroupSpeed];
    int s = base;
    if (unit->GetMoveClass() == 1) {
        const int8_t slopeByte =
            static_cast<int8_t>(static_cast<int8_t>(HeightPlane[index]) - static_cast<int8_t>(HeightPlane[next]));
        // Positive means the next tile is lower. At 32 the speed gains 32/64, a half, and at -32
        // it loses a half.
        const int slope = std::clamp<int>(slopeByte, -32, 32);
        s = base * SpeedMultiplier;
        if (slope > 0)
            s += (s * slope) >> 6;
        else
            s -= (s * -slope) >> 6;
        auto tileCost = [&](uint16_t p) -> int {
            int c = CostPlane[p];
            if (FlagPlane[p] & kTileHasEntry) {
                const TileEntry* entry = tileTable.Find(p);
                // EntryCost multiplies by 4 for each effect, while this divides once. One effect
                // on cost 8 gives 32 and comes back to 8, so it deters the path search without
                // slowing the unit; two give 128 and leave 32.
                if (entry && entry->layerCount > 0) c /= 4;
            }
            return c;
        };
        int c = ((tileCost(index) + tileCost(next)) & 0xFF) >> 1;
        // Keeps the division below from dividing by zero.
        if (c == 0) c = 8;
        s /= c;
    }
    // At least 1, or a slow unit on dear ground would stand still for ever.
    const int speed = std::clamp(s, 1, 63);
    ps.stepSpeed = static_cast<uint16_t>(speed);
    ps.stepDirection = static_cast<uint16_t>(dir);
    if (dir & 1) {
        // At least one fine unit per axis, or a slow unit stepping
        // diagonally would never leave its tile.
        const int part = std::max(1, static_cast<int>(speed * 0.707));
        ps.stepDx = static_cast<int8_t>(part * dx[dir]);
        ps.stepDy = static_cast<int8_t>(part * dy[dir]);
    } else {
        ps.stepDx = static_cast<int8_t>(speed * dx[dir]);
        ps.stepDy = static_cast<int8_t>(speed * dy[dir]);
    }
    // On a diagonal both parts have the same size, so either axis gives the length of the step.
    int n = ps.stepDx != 0 ? std::abs(ps.stepDx) : std::abs(ps.stepDy);
    if (n < 1) n = 1;
    // Rounded up so that the count covers the full 256 units: speed 63 takes 5 sub-steps straight,
    // and 6 diagonally with parts of 44. The overshoot is removed when the unit is centred.
    ps.subSteps = static_cast<uint16_t>(256 / n + (256 % n ? 1 : 0));
    return speed;
}

void ServerMap::AdvanceSubStep(Unit* unit) {
    UnitPathState& ps = *unit->pathState;
    MapPos& pos = *unit->position;
    ps.subStepCount = static_cast<uint16_t>(ps.subStepCount + 1);
    int fx = static_cast<uint16_t>(pos.GetFineX() + ps.stepDx);
    const int fy = static_cast<uint16_t>(pos.GetFineY() + ps.stepDy);
    // A diagonal can land exactly on the corner of four tiles. Going from (5, 5) to (6, 4), fine
    // (1536, 1280) would count as tile (6, 5), which is not on the path; one unit less in x keeps
    // the unit on (5, 5). In direction 5 the same shift puts it on the next tile.
    if ((ps.stepDirection == 1 || ps.stepDirection == 5) && (fx & 0xFF) == 0 && (fy & 0xFF) == 0) fx -= 1;

    // Within the same tile only the fine position changes, and the occupancy needs no work.
    if ((fx >> 8) == pos.GetX() && (fy >> 8) == pos.GetY()) {
        pos.SetFine(fx, fy);
    } else {
        const uint16_t old = pos.GetIndex();
        const int oldFx = pos.GetFineX(), oldFy = pos.GetFineY();
        MarkUnit(unit, old, 2);
        // Must come before the position changes, because the tiles to leave are found from it.
        RemoveUnit(unit);
        pos.SetFine(fx, fy);
        if (!PlaceUnit(unit)) {
            // The tile ahead was taken after all: back onto the old tile,
            // centred, and the step is over; the next turn plans again.
            RemoveUnit(unit);
            pos.SetFine(oldFx, oldFy);
            pos.Centre();
            PlaceUnit(unit);
            ps.subSteps = ps.subStepCount = ps.stepSpeed = 0;
            MarkUnit(unit, pos.GetIndex(), 1);
            DynamicPath(unit).clear();
            return;
        }
        // The position is now the new tile and old the one behind it. Both stay reserved until the
        // step ends, as the unit is still crossing the border.
        MarkUnit(unit, old, 0);
    }
    // Centring takes out the rounding left by the sub-steps, and it is what the other methods test
    // to know that the step is over.
    if (ps.subStepCount >= ps.subSteps) pos.Centre();
}

void ServerMap::ContinueStep(Unit* unit) {
    if (!Ready(unit)) return;
    UnitPathState& ps = *unit->pathState;
    MapPos& pos = *unit->position;
    // The tile is compared before and after, since the allowance depends on the terrain under the
    // unit and needs renewing just when that changes.
    const uint16_t before = pos.GetIndex();
    AdvanceSubStep(unit);
    if (pos.GetIndex() != before) ps.stepAllowance = static_cast<uint16_t>(StepAllowance(unit, pos.GetX(), pos.GetY()));
    if (!pos.IsCentred()) return;
    ps.subSteps = ps.subStepCount = ps.stepSpeed = 0;
    // Releases the tile behind and then holds the own footprint alone.
    MarkUnit(unit, pos.GetIndex(), 2);
    MarkUnit(unit, pos.GetIndex(), 1);
    // The next order then plans afresh from this tile, with the occupancy as it is by then.
    DynamicPath(unit).clear();
    const uint16_t here = pos.GetIndex();
    if (FlagPlane[here] & kTileHasEntry) {
        const TileEntry* entry = tileTable.Find(here);
        // Teleports act at the centre of the tile, when the step is complete. If MoveUnitTo
        // refuses the destination, the unit stays here.
        if (entry && entry->trigger.kind == kTeleportTrigger) {
            // Copied out first, because the move changes the tile table that the entry points
            // into.
            const int tx = entry->trigger.p1, ty = entry->trigger.p2;
            MoveUnitTo(unit, tx, ty);
        }
    }
}

// ---------------------------------------------------------------- turning

void ServerMap::TurnTo(Unit* unit, int angle) {
    if (!Ready(unit)) return;
    UnitPathState& ps = *unit->pathState;
    ps.desiredAngle = static_cast<uint8_t>(angle);
    const int diff = std::abs(static_cast<int>(ps.angle) - static_cast<int>(ps.desiredAngle));
    if (!ps.turning) ps.turnCount = 0;
    // An eighth of a turn or less is made at once, but only when no longer turn is under way. 224
    // and above is the same small turn across the wrap, as from 240 to 0.
    if (!ps.turning && (diff <= 32 || diff >= 224)) {
        ps.angle = ps.desiredAngle;
        ps.turnSteps = 1;
    } else {
        TurnStep(unit);
        const int rate = TurnRateOf(ps);
        // The shorter way round divided by the rate, rounded up: 128 at rate 24 gives 151 / 24 =
        // 6. It is measured before this call's step, so that step is counted too.
        ps.turnSteps = static_cast<uint8_t>((std::min(diff, 256 - diff) + rate - 1) / rate);
    }
    ps.turning = 1;
    ps.turnCount = static_cast<uint8_t>(ps.turnCount + 1);
    if (ps.angle == ps.desiredAngle) ps.turning = 0;
}

void ServerMap::TurnStep(Unit* unit) {
    if (!Ready(unit)) return;
    UnitPathState& ps = *unit->pathState;
    const int rate = TurnRateOf(ps);
    int b = std::abs(static_cast<int>(ps.angle) - static_cast<int>(ps.desiredAngle));
    // Takes the shorter way round. From 240 to 16 the plain difference is 224 and the real one 32;
    // adding 32 to 240 wraps to 16, so the angle increases. At exactly 128 both ways fit and the
    // increasing one is taken.
    if (b > 128) b = 256 - b;
    if (b < rate)
        ps.angle = ps.desiredAngle;
    else if (((ps.angle + b) & 0xFF) == ps.desiredAngle)
        ps.angle = static_cast<uint8_t>(ps.angle + rate);
    else if (((ps.angle - b) & 0xFF) == ps.desiredAngle)
        ps.angle = static_cast<uint8_t>(ps.angle - rate);
}

void ServerMap::TurnToTile(Unit* unit, uint16_t index) {
    if (Ready(unit)) TurnTo(unit, AngleTo(unit, index));
}

void ServerMap::TurnToUnit(Unit* unit, const Unit* target) {
    if (Ready(unit) && target && target->position) TurnTo(unit, AngleToUnit(unit, target));
}

// Turns by at most one rate without touching desiredAngle or the turn counters, and gives 1 once
// the angle is reached.
int ServerMap::RotateToward(Unit* unit, int angle) {
    if (!Ready(unit)) return 0;
    UnitPathState& ps = *unit->pathState;
    const int a = ps.angle;
    const int wanted = angle & 0xFF;
    int t = wanted;
    // Picks the copy of the wanted angle nearest to the present one. From 250 to 10 that is 266,
    // so at rate 10 the angle goes to 260, stored as 4; the next call is within the rate and ends
    // on 10.
    for (int alt : {wanted + 256, wanted - 256})
        if (std::abs(alt - a) < std::abs(t - a)) t = alt;
    const int rate = TurnRateOf(ps);
    if (std::abs(t - a) <= rate) {
        ps.angle = static_cast<uint8_t>(wanted);
        return 1;
    }
    ps.angle = static_cast<uint8_t>(a + (t > a ? rate : -rate));
    return 0;
}

// ---------------------------------------------------------------- geometry

int ServerMap::AngleTo(const Unit* unit, uint16_t index) const {
    // Uses whole tiles, so where the unit stands within its tile does not change the angle.
    const int dx = (index & 0xFF) - unit->position->GetX();
    const int dy = (index >> 8) - unit->position->GetY();
    return DirectionOfOffset(dx, dy) * 32;
}

int ServerMap::AngleToUnit(const Unit* unit, const Unit* target) const {
    // Uses the centres, so that a unit of several tiles is faced in its middle and not at its
    // corner.
    const int dx = target->GetCenterX() - unit->GetCenterX();
    const int dy = target->GetCenterY() - unit->GetCenterY();
    return DirectionOfOffset(dx, dy) * 32;
}

int ServerMap::EdgeDistance(const Unit* unit, const Unit* target) const {
    const int a = unit->GetSize(), b = target->GetSize();
    // Half of both sizes is taken off the distance between centres. Two units of size 1 side by
    // side give 256 - 256 = 0 and so 1; with one free tile between them the result is 2.
    // Overlapping units also give 1, so a range of 0 is not met.
    const int gx = std::max(std::abs(unit->GetCenterX() - target->GetCenterX()) - 128 * (a + b), 0);
    const int gy = std::max(std::abs(unit->GetCenterY() - target->GetCenterY()) - 128 * (a + b), 0);
    return std::max(gx, gy) / 256 + 1;
}

int ServerMap::IsFacingUnitInRange(const Unit* unit, const Unit* target, int range) const {
    if (!Ready(unit) || !target || !target->position) return 0;
    // The angle must match exactly one of the eight directions, so a unit still in the middle of a
    // turn does not count as facing.
    return unit->pathState->angle == AngleToUnit(unit, target) && EdgeDistance(unit, target) <= range ? 1 : 0;
}

int ServerMap::IsFacingTileInRange(const Unit* unit, uint16_t index, int range) const {
    if (!Ready(unit)) return 0;
    return unit->pathState->angle == AngleTo(unit, index) && GetTileDistance(unit->position->GetIndex(), index) <= range
               ? 1
               : 0;
}

uint16_t ServerMap::RetreatTile(const Unit* unit, uint32_t point, int distance) const {
    // The point packs fine coordinates, x in the low 16 bits and y in the high ones.
    const float px = static_cast<float>(point & 0xFFFF), py = static_cast<float>(point >> 16);
    const float ux = unit->position->GetFineX(), uy = unit->position->GetFineY();
    float ex = ux - px, ey = uy - py;
    // Avoids a division by zero and gives a unit standing on the point a way to go, toward larger
    // x and y.
    if (ex == 0.0f) ex = 1.0f;
    if (ey == 0.0f) ey = 1.0f;
    const float away = static_cast<float>(distance) * 256.0f;
    float nx, ny;
    // The longer axis gets the full distance and the other follows the line from the point. From
    // (1000, 1000) with the unit at (1512, 1256) and distance 4, x becomes 2536 and y 1000 + 0.5 *
    // 1536 = 1768, the tile (9, 6).
    if (std::fabs(ex) >= std::fabs(ey)) {
        nx = ux + (ex > 0 ? away : -away);
        ny = py + ey / ex * (nx - px);
    } else {
        ny = uy + (ey > 0 ? away : -away);
        nx = px + ex / ey * (ny - py);
    }
    // Clamp before the conversion: far points lie outside any int tile.
    nx = std::clamp(nx, 0.0f, 65535.0f);
    ny = std::clamp(ny, 0.0f, 65535.0f);
    // Keeps the result inside the play box. Whether the unit can enter the tile is not tested
    // here.
    const int tx = std::clamp(static_cast<int>(nx) >> 8, static_cast<int>(playX0), static_cast<int>(playX1));
    const int ty = std::clamp(static_cast<int>(ny) >> 8, static_cast<int>(playY0), static_cast<int>(playY1));
    return PackTile(tx, ty);
}

// ---------------------------------------------------------------- path lists

int ServerMap::PrepareFollow(Unit* unit) {
    if (!Ready(unit)) return 0;
    PathStepList& sp = StaticPath(unit);
    if (sp.empty()) return 0;
    UnitPathState& ps = *unit->pathState;
    PathStepList& dyn = DynamicPath(unit);
    dyn.clear();
    if (!unit->position->IsCentred()) {
        // In the middle of a step the tile being entered is kept as the whole dynamic path; 0
        // stands for no such tile.
        if (ps.nextTile != 0) dyn.push_back(ps.nextTile);
    } else {
        // A centred unit is given the direction of the path's end to turn to; the angle itself
        // does not change here.
        const int d = DirectionToTile(unit, sp.back());
        if (d != ps.angle) ps.desiredAngle = static_cast<uint8_t>(d);
    }
    return 1;
}

void ServerMap::MarkOwn(Unit* unit) {
    // Mode 1 also releases a next tile the unit had reserved around it.
    if (Ready(unit)) MarkUnit(unit, unit->position->GetIndex(), 1);
}

int ServerMap::IsAdjacent(const Unit* unit, const Unit* target) const {
    if (!unit || !unit->position || !target || !target->position) return 0;
    const int ux = unit->position->GetX(), uy = unit->position->GetY(), us = unit->GetSize();
    const int tx = target->position->GetX(), ty = target->position->GetY(), ts = target->GetSize();
    // True when the footprints touch, diagonally too, or overlap. A unit of size 2 at x = 10
    // covers 10 and 11: a target at 12 passes since 10 + 2 >= 12, one at 13 does not.
    return ux + us >= tx && ux - 1 < tx + ts && uy + us >= ty && uy - 1 < ty + ts ? 1 : 0;
}

void ServerMap::DropDynamicPath(Unit* unit) {
    if (!Ready(unit)) return;
    RefreshTile(unit->position->GetIndex());
    // The static path is kept, so the next order can plan again along it.
    DynamicPath(unit).clear();
}

uint16_t ServerMap::NextStaticIfAdjacent(Unit* unit) {
    if (!Ready(unit)) return 0;
    const PathStepList& sp = StaticPath(unit);
    // The head counts only at a distance of exactly one tile. 0 means there is none, so tile 0
    // itself cannot be reported.
    if (sp.empty() || GetTileDistance(unit->position->GetIndex(), sp.front()) != 1) return 0;
    return sp.front();
}
