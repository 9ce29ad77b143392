// Unit command reports: a step, a turn, a melee or ranged attack, damage,
// hit points, shown and hidden, and an object's removal.
#include <cstdio>

#include "client/effects/flying_number.h"
#include "client/objects/unit.h"
#include "client/reports/reports.h"
#include "client/view/game_view.h"
#include "media/text_colors.h"
#include "media/unit_registry.h"
#include "net/commands.h"
#include "net/messages.h"
#include "worldmap/cplayer.h"

using namespace reports_client;

namespace {

// Directions run from 0 to 15, and only the even ones have a step: 0 is one tile towards smaller
// y, 4 one towards larger x, and 2 the diagonal between them (1, -1). Odd entries are zero in both
// tables, so a move in such a direction would cover no distance.
constexpr int8_t kDirectionDx[16] = {0, 0, 1, 0, 1, 0, 1, 0, 0, 0, -1, 0, -1, 0, -1, 0};
constexpr int8_t kDirectionDy[16] = {-1, 0, -1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, -1, 0};

// The names bring their own quotes. Null for any other command makes TraceOverride print the
// command's number instead.
const char* CommandName(int command) {
    switch (command) {
        case kCmdMove: return "'Move'";
        case kCmdAttack: return "'Attack'";
        case kCmdShoot: return "'Shoot'";
        case kCmdCast: return "'Cast'";
        default: return nullptr;
    }
}

// Under -trace: which running command a report replaced or met.
[[gnu::noinline, gnu::cold]] void TraceOverride(CGameView& view, const CUnit& unit, const char* newName) {
    char line[128];
    if (const char* running = CommandName(unit.command))
        std::snprintf(line, sizeof line, "Overriding %s by '%s'. %d segments lost.", running, newName, unit.segmentsLeft);
    else
        std::snprintf(line, sizeof line, "Overriding <Command %d> by '%s'. %d segments lost.", unit.command, newName,
                      unit.segmentsLeft);
    Trace(view, line, 5000);
}
// Call this before the unit's command or segments are overwritten, since the trace line reports
// the old values. A running turn is not traced, nor is a command with no segments left.
inline void OverrideLine(CGameView& view, const CUnit& unit, const char* newName) {
    if (g_bPacketTrace && unit.segmentsLeft > 0 && unit.command != kCmdTurn) TraceOverride(view, unit, newName);
}

void InvalidUnit(CGameView& view, uint16_t id, const char* command) {
    if (!g_bPacketTrace) return;
    char line[96];
    std::snprintf(line, sizeof line, "Invalid unit #%d. Command %s.", id, command);
    Trace(view, line, 5000);
}

// A command report names no unit: an unknown id is traced, an object of
// another class refused.
[[gnu::noinline, gnu::cold]] int NoUnit(CGameView& view, uint16_t id, int command, const char* name) {
    // FindUnit answers null both for an unknown id and for an object that is no unit, so a second
    // lookup tells the two apart.
    if (view.FindObject(id))
        Refuse(view, command, "class", id);
    else
        InvalidUnit(view, id, name);
    return CGameView::kGoOn;
}

[[gnu::noinline, gnu::cold]] int Refused(CGameView& view, int command, const char* field, long value) {
    Refuse(view, command, field, value);
    return CGameView::kGoOn;
}

// The unit a command report names, null (and the report dropped) when none.
inline CUnit* UnitFor(CGameView& view, uint16_t id, int command, const char* name) {
    // The caller must return on null; the log or trace line has been dealt with by then.
    CUnit* unit = FindUnit(view, id);
    if (!unit) NoUnit(view, id, command, name);
    return unit;
}

const char* StepName(int command) {
    return command == GM_ReportUnitMove ? "Move" : command == GM_ReportUnitTurn ? "Turn" : "Attack";
}

// A step or a turn replaces the running command. The fields are read
// first: the unit's stores could otherwise alias the message.
void Steer(CUnit& unit, const MsgUnitMove& r) {
    // The direction must already be checked to be at most 15, because it indexes the step tables
    // below.
    const uint8_t command = r.command, direction = r.direction, segments = r.segments;
    unit.segmentsLeft = segments;
    unit.targetDirection = static_cast<int8_t>(direction);
    if (command == GM_ReportUnitMove) {
        unit.command = kCmdMove;
        // A tile is 256 units wide, so direction 2 leaves 256 to go in x and -256 in y.
        unit.remainingX = kDirectionDx[direction] * 256;
        unit.remainingY = kDirectionDy[direction] * 256;
    } else {
        unit.command = kCmdTurn;
        // The turn starts from the direction the unit faces now, in sixteenths of a direction:
        // facing 4 gives 64. The direction itself stays unchanged here.
        unit.turnAngle = unit.direction * 16;
        unit.phase = 0;
    }
}

[[gnu::noinline, gnu::cold]] int SteerTraced(CGameView& view, CUnit& unit, const MsgUnitMove& r) {
    // The trace has to come first, as Steer replaces the command and segment count it prints.
    OverrideLine(view, unit, StepName(r.command));
    Steer(unit, r);
    return CGameView::kGoOn;
}

// A melee attack waits for the running command.
[[gnu::noinline]] int Attack(CGameView& view, CUnit& unit, const MsgUnitMove& r) {
    // While segments remain the unit keeps its command, and nothing of this report is stored for
    // later.
    if (unit.segmentsLeft > 0) {
        OverrideLine(view, unit, StepName(r.command));
    } else if (const CUnitKind* kind = unit.Kind(); !kind) {
        // A kind without attack phases falls through both tests and leaves the unit as it was.
        Refuse(view, r.command, "picture", unit.picture);
    } else if (kind->AttackPhases != 0) {
        // The length comes from the unit's kind, whereas a move or turn takes its segments from
        // the report.
        unit.segmentsLeft = kind->attackLength;
        unit.command = kCmdAttack;
        unit.targetDirection = static_cast<int8_t>(r.direction);
        unit.phase = 0;
    }
    return CGameView::kGoOn;
}

[[gnu::noinline]] void Shoot(CGameView& view, const MsgRangedAttack& r) {
    CUnit* unit = UnitFor(view, r.unitId, r.command, "Ranged Attack");
    if (!unit) return;
    if (unit->segmentsLeft > 0) return OverrideLine(view, *unit, "Shoot");
    const CUnitKind* kind = unit->Kind();
    if (!kind) return Refuse(view, r.command, "picture", unit->picture);
    unit->segmentsLeft = kind->attackLength;
    unit->command = kCmdShoot;
    unit->phase = 0;
    // Only the target's id is kept; it is not looked up here, so it may name an object this client
    // does not have.
    unit->targetId = r.targetId;
}

[[gnu::noinline]] void TakeDamage(CGameView& view, const MsgUnitDamaged& r) {
    CUnit* unit = UnitFor(view, r.unitId, r.command, "Take damage");
    if (!unit) return;
    // This must run while the unit still holds its old hit points: going from 40 to 33 shows 7.
    if (view.showFlyingHP && r.hitPoints < unit->hitPoints) {
        const int lost = unit->hitPoints - r.hitPoints;
        // A loss that Merge takes into a number already shown needs no new one.
        if (!CFlyingNumberList::Merge(view.flyingNumbers, unit, g_currentSegment, lost)) {
            // Numbers of the own player's units drift to the right, all others to the left. Both
            // scale with the unit's width: a width of 2 gives 32 or -32 across and -96 in height.
            const int leftward = unit->owner != view.ownPlayer ? 1 : 0;
            const int width = unit->GetWidth();
            // A unit without an owner uses colour 0, and the mask keeps the index within 0 to 15.
            const int colour = unit->owner ? unit->owner->colour & 15 : 0;
            CFlyingNumber number(lost, g_playerTextColours[colour], leftward, leftward ? -16 * width : 16 * width,
                                 -48 * width, unit, view.ReportTime());
            CFlyingNumberList::AddOrMerge(view.flyingNumbers, number);
        }
    }
    // The reaction is chosen from the hit points before the blow. With a maximum of 25 the half is
    // 12, so a unit at 11 plays reaction 2 and one at 12 plays reaction 1.
    if (r.hitPoints == unit->hitPoints)
        unit->PlayReaction(0);
    else if (unit->hitPoints > -10)
        unit->PlayReaction(unit->hitPoints < unit->maxHitPoints / 2 ? 2 : 1, view.ReportTime());
    // The death stage stays as it is, even at zero or below; UnitChangeReport derives it from the
    // hit points.
    unit->hitPoints = r.hitPoints;
    RefreshInfoPanels(view, unit);
    unit->dirty = 1;
}

}  // namespace

namespace reports_client {

// A step, a turn or a melee attack. The dispatcher calls it straight, and
// the common step leaves by returns and tail calls only, saving no registers.
int UnitStepReport(CGameView& view, NetMessage& m) {
    const auto& r = static_cast<const MsgUnitMove&>(m);
    CUnit* unit = FindUnit(view, r.unitId);
    if (!unit) return NoUnit(view, r.unitId, r.command, StepName(r.command));
    // This check protects the table lookups in Steer, so it has to stay ahead of every branch that
    // uses the direction.
    if (r.direction > 15) return Refused(view, r.command, "direction", r.direction);
    if (r.command == GM_ReportUnitAttack) return Attack(view, *unit, r);
    if (g_bPacketTrace) return SteerTraced(view, *unit, r);
    Steer(*unit, r);
    return CGameView::kGoOn;
}

int RangedAttackReport(CGameView& view, NetMessage& m) {
    Shoot(view, static_cast<const MsgRangedAttack&>(m));
    return CGameView::kGoOn;
}

int DamageReport(CGameView& view, NetMessage& m) {
    TakeDamage(view, static_cast<const MsgUnitDamaged&>(m));
    return CGameView::kGoOn;
}

}  // namespace reports_client

void CGameView::HandleUnitCommandReport(NetMessage& m) {
    const uint8_t command = m.command;
    switch (command) {
        case GM_ReportUnitMove:
        case GM_ReportUnitTurn:
        case GM_ReportUnitAttack:
            UnitStepReport(*this, m);
            return;
        case GM_ReportRangedAttack:
            RangedAttackReport(*this, m);
            return;
        case GM_ReportUnitDamaged:
            DamageReport(*this, m);
            return;
        case GM_ReportBuildingState: {
            const auto& r = static_cast<MsgBuildingState&>(m);
            // Any class of object is accepted here, and an unknown id is dropped without a trace.
            CGameObject* building = FindObject(r.buildingId);
            if (!building) return;
            building->hitPoints = static_cast<int16_t>(r.value);
            RefreshInfoPanels(*this, building);
            building->dirty = 1;
            return;
        }
        case GM_ReportUnitShown:
        case GM_ReportUnitHidden: {
            // Only the flag changes: the unit stays in the object map and goes on taking reports
            // while hidden.
            CUnit* unit = FindUnit(*this, static_cast<MsgObjectId&>(m).objectId);
            if (!unit) return;
            if (command == GM_ReportUnitHidden)
                unit->pictureFlags |= kPicHidden;
            else
                unit->pictureFlags &= ~kPicHidden;
            return;
        }
        case GM_ReportObjectRemoved: {
            const uint16_t id = static_cast<MsgUnitPlace&>(m).objectId;
            // The lookup keeps DeleteObject from being called with an id that names nothing.
            if (!FindObject(id)) return InvalidUnit(*this, id, "Die");
            DeleteObject(id);
            return;
        }
        default:
            return;
    }
}
