// Unit orders and tasks: the order operations that are the only way an
// order is set, ThinkUnit that turns a unit's task into the action of each
// segment, the target search after a stopped path, and the blocker test the
// walk step asks.
#include <algorithm>
#include <vector>

#include "services/server_services.h"
#include "world/combat.h"
#include "world/effect.h"
#include "world/equipment.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace {

// UnitStep in unit_ai.cpp switches on these values as bare numbers, so a changed value has to be
// changed there too.
enum OrderKind : uint32_t {
    kOrderMove = 1,
    kOrderPickUp = 2,
    kOrderAttack = 3,
    kOrderAssist = 8,
    kOrderPatrol = 10,
    kOrderGuard = 11,
    kOrderHold = 12,
    kOrderCastOnUnit = 13,
    kOrderCastAtTile = 14,
    kOrderUse = 15,
    kOrderFollow = 17,
    kOrderFlee = 22,
    kOrderStandGround = 23,
    kOrderCollect = 26,
};

// These are the values of ai.action that RunTask carries out. The decision layer writes the same
// numbers under other names; its "stay", 7, is the pick-up here.
enum Task : uint8_t {
    kTaskNone = 0,
    kTaskWalk = 1,
    kTaskStrike = 2,
    kTaskApproach = 4,
    kTaskAttack = 5,
    kTaskEngage = 6,
    kTaskPickUp = 7,
    kTaskCastOnUnit = 8,
    kTaskCastAtTile = 9,
    kTaskTurn = 10,
    kTaskLookAround = 11,
    kTaskFetch = 12,
    kTaskUse = 15,
};

// A phase outlasts the segment, and while one is running RunTask is not called, so a new decision
// in ai.action waits until the phase is back to none. ThinkUnit itself does not lead a unit out of
// the parked phase.
enum Phase : uint8_t { kPhaseNone = 0, kPhaseAttacking = 1, kPhaseCasting = 2, kPhaseStepping = 3, kPhaseHeld = 4, kPhaseParked = 255 };

// The unit's segment actions.
constexpr int32_t kActNone = 0;
constexpr int32_t kActStep = 1;
constexpr int32_t kActPickUp = 2;
constexpr int32_t kActAttack = 3;
constexpr int32_t kActCastOnUnit = 13;
constexpr int32_t kActCastAtTile = 14;
constexpr int32_t kActUse = 15;
constexpr int32_t kActIdle = 27;

constexpr uint32_t kHeldBySpell = 0x40000;
constexpr uint32_t kHidden = 0x1000;
constexpr int kDefaultFollowDistance = 3;
// A roll below 205 happens about once in 160 segments.
constexpr int kLookAroundChance = 205;  // of 32768
constexpr int kWaypointNear = 3;

uint16_t TileOf(const Unit* unit) { return unit && unit->position ? unit->position->GetIndex() : 0; }
bool Centred(const Unit* unit) { return unit->position && unit->position->IsCentred(); }
bool IsComputerSide(const Player* player) { return player && player->isComputer == 1; }
// A fallen unit with no hit points left is not gone as long as its action is not the dead one, so
// it can still be approached and struck.
bool Gone(const Unit* u) { return !u || !u->position || u->action == Unit::kActionDead; }
bool InReach(const Unit* unit, const Unit* target, int reach) { return UnitDistance(unit, target) <= reach; }

// The entry after tile in the list, or the head when it is the last one or
// not in the list at all.
uint16_t NextWaypoint(const WordList& points, uint16_t tile) {
    // With an empty list the given tile comes back, so the caller's point stays as it is. For
    // points A, B, C the entry after B is C and the one after C is A.
    if (points.empty()) return tile;
    const auto at = std::find(points.begin(), points.end(), tile);
    if (at == points.end() || at + 1 == points.end()) return points.front();
    return *(at + 1);
}

}  // namespace

// ---------------------------------------------------------------- resetting

void ServerAI::ResetOrder(Unit* unit) {
    // Stops what the unit is doing but leaves the order number, the task in ai.action, the
    // execution phase and orderDone alone. A step, blow or cast already begun therefore runs to
    // its end.
    if (!unit) return;
    if (UnitPathState* ps = unit->pathState) {
        ps->desiredAngle = ps->angle;
        ps->turning = 0;
        ps->targetUnit = nullptr;
        // A centred unit keeps only its own footprint reserved.
        if (serverMap && Centred(unit) && ps->markIndex != 0 && ps->markIndex != TileOf(unit)) serverMap->MarkOwn(unit);
    }
    if (UnitAIState* ai = unit->aiState) {
        // Casting and building orders put their own distance here, so it has to return to the
        // attack range for the next order.
        ai->range = unit->attackRange;
        ai->automaticCast = 0;
    }
    unit->action = kActNone;
}

// The order operations call this before writing their own fields, because ResetOrder overwrites
// the range and the unit's action.
void ServerAI::ClearOrder(Unit* unit) {
    if (!unit) return;
    ResetOrder(unit);
    if (unit->aiState) unit->aiState->orderDone = 0;
}

void ServerAI::OrderHold(Unit* unit) {
    if (!unit) return;
    ClearOrder(unit);
    OrderHoldHere(unit);
}

// The done mark has to come last, since OrderHold passes through ClearOrder, which sets it back to
// 0.
void ServerAI::FinishOrder(Unit* unit) {
    if (!unit) return;
    ResetOrder(unit);
    OrderHold(unit);
    if (unit->aiState) unit->aiState->orderDone = 1;
}

// Ends in the same hold as FinishOrder but leaves orderDone at 0, which tells an order that was
// given up from one that was completed.
void ServerAI::StopAndHold(Unit* unit) {
    if (!unit) return;
    ResetOrder(unit);
    OrderHold(unit);
}

// ---------------------------------------------------------------- order operations

void ServerAI::OrderHoldHere(Unit* unit) {
    if (!unit) return;
    ClearOrder(unit);
    unit->order = kOrderHold;
    if (UnitAIState* ai = unit->aiState) {
        ai->homeTile = TileOf(unit);
        // Drops the task of the previous order, so the unit does not go on with it before UnitStep
        // has decided anew.
        ai->action = kTaskNone;
    }
}

void ServerAI::OrderGuard(Unit* unit) {
    if (!unit) return;
    ClearOrder(unit);
    unit->order = kOrderGuard;
    if (UnitAIState* ai = unit->aiState) {
        // A unit between tiles guards the tile it is stepping into.
        const bool between = unit->position && !Centred(unit) && unit->pathState && unit->pathState->nextTile != 0;
        ai->homeTile = between ? unit->pathState->nextTile : TileOf(unit);
        ai->action = kTaskNone;
    }
}

// The one order here that writes its task at once, so the unit can set off in its next ThinkUnit
// without waiting for a decision turn.
void ServerAI::OrderMove(Unit* unit, int x, int y) {
    if (!unit) return;
    ClearOrder(unit);
    unit->order = kOrderMove;
    MapPos target;
    target.map = unit->position && unit->position->map ? unit->position->map : serverMap;
    // Coordinates are cut to a byte before the clamp, so an x of 300 becomes 44 and is not pulled
    // to the east edge. The map is set first because the clamp needs its play area.
    target.ClampToPlayArea(x & 0xFF, y & 0xFF);
    if (UnitAIState* ai = unit->aiState) {
        ai->targetTile = target.GetIndex();
        ai->action = kTaskWalk;
    }
    if (UnitPathState* ps = unit->pathState) {
        ps->arrived = 0;
        ps->moveOrdered = 1;
    }
}

void ServerAI::OrderPickUpAt(Unit* unit, int x, int y) {
    if (!unit) return;
    ClearOrder(unit);
    unit->order = kOrderPickUp;
    if (UnitAIState* ai = unit->aiState) {
        ai->targetTile = PackTile(x, y);
        ai->action = kTaskNone;
    }
    if (unit->pathState) unit->pathState->arrived = 0;
}

void ServerAI::OrderAttack(Unit* unit, Unit* target) {
    if (!unit) return;
    // A unit told to attack itself holds instead; OrderAssist treats its own unit the same way.
    if (target == unit) {
        OrderHold(unit);
        return;
    }
    ClearOrder(unit);
    unit->order = kOrderAttack;
    if (UnitAIState* ai = unit->aiState) {
        ai->targetUnit = target;
        ai->range = unit->attackRange;
        ai->action = kTaskNone;
    }
}

void ServerAI::OrderAssist(Unit* unit, Unit* other, int distance) {
    if (!unit) return;
    if (other == unit) {
        OrderHold(unit);
        return;
    }
    ClearOrder(unit);
    unit->order = kOrderAssist;
    if (UnitAIState* ai = unit->aiState) {
        ai->escortUnit = other;
        // pursuitRange is a single byte, so 300 is held at 255 where a bare cast would wrap it to
        // 44. Zero asks for the default of 3, and a negative distance becomes 0.
        ai->pursuitRange = static_cast<uint8_t>(distance != 0 ? std::clamp(distance, 0, 255) : kDefaultFollowDistance);
        ai->action = kTaskNone;
    }
}

void ServerAI::OrderFollow(Unit* unit, Unit* other, int distance) {
    OrderAssist(unit, other, distance);
    // Following is set up exactly like assisting and differs in the order number. When the other
    // is the unit itself, OrderAssist has chosen to hold, and that number must stay.
    if (unit && other != unit) unit->order = kOrderFollow;
}

void ServerAI::OrderPatrol(Unit* unit, int x, int y) {
    if (!unit) return;
    ClearOrder(unit);
    unit->order = kOrderPatrol;
    if (UnitAIState* ai = unit->aiState) {
        const uint16_t there = PackTile(x, y);
        ai->homeTile = TileOf(unit);
        // The route is the present tile and the given one, and the far end is the first goal. With
        // patrolling at 0 the first Patrol call guards the start and sets off if nothing happens
        // there.
        ai->patrolPoints.assign({TileOf(unit), there});
        ai->patrolPoint = there;
        ai->patrolling = 0;
        ai->action = kTaskNone;
    }
}

void ServerAI::OrderCastOnUnit(Unit* unit, Unit* target, Spell* spell) {
    if (!unit) return;
    ClearOrder(unit);
    unit->order = kOrderCastOnUnit;
    if (UnitAIState* ai = unit->aiState) {
        ai->castTarget = target;
        ai->castSpell = spell;
        // Must follow ClearOrder, which puts the attack range here. RunTask compares this value
        // with the distance to decide between casting and coming closer.
        ai->range = static_cast<uint8_t>(SpellRange(spell));
        ai->action = kTaskNone;
    }
}

void ServerAI::OrderCastAtTile(Unit* unit, int x, int y, Spell* spell) {
    if (!unit) return;
    ClearOrder(unit);
    unit->order = kOrderCastAtTile;
    if (UnitAIState* ai = unit->aiState) {
        ai->castTile = PackTile(x, y);
        ai->castSpell = spell;
        ai->range = static_cast<uint8_t>(SpellRange(spell));
        ai->action = kTaskNone;
    }
}

void ServerAI::OrderGoToObject(Unit* unit, Token* object) {
    if (!unit) return;
    ClearOrder(unit);
    unit->order = kOrderUse;
    UnitAIState* ai = unit->aiState;
    if (!ai) return;
    ai->order15Target = object;
    ai->action = kTaskNone;
    if (!object || !object->position) return;
    // The middle of a larger footprint; offset per coordinate and kept in
    // the play area, so a building at the east edge never sends the unit
    // onto the next row.
    const int size = object->GetSize();
    // The range set below is offset + 1, which reaches one tile past the footprint on each side.
    // An object of size 3 at (10, 10) covers 10 to 12; the target is (11, 11) with range 2, so the
    // unit may stop at 9 or 13.
    const int offset = size <= 2 ? 0 : size <= 4 ? 1 : 2;
    MapPos target;
    target.map = object->position->map ? object->position->map : serverMap;
    target.ClampToPlayArea(object->position->GetX() + offset, object->position->GetY() + offset);
    ai->targetTile = target.GetIndex();
    ai->range = static_cast<uint8_t>(offset + 1);
}

// Flee decides afresh on each UnitStep. With no living enemy near it idles and does not finish the
// order, so the unit runs again when one returns.
void ServerAI::OrderFlee(Unit* unit) {
    if (!unit) return;
    ClearOrder(unit);
    unit->order = kOrderFlee;
    if (unit->aiState) unit->aiState->action = kTaskNone;
}

void ServerAI::OrderStandGround(Unit* unit) {
    if (!unit) return;
    ClearOrder(unit);
    unit->order = kOrderStandGround;
    if (UnitAIState* ai = unit->aiState) {
        ai->homeTile = TileOf(unit);
        ai->action = kTaskNone;
    }
}

void ServerAI::OrderCollectLoot(Unit* unit) {
    if (!unit) return;
    ClearOrder(unit);
    unit->order = kOrderCollect;
    if (unit->aiState) unit->aiState->action = kTaskNone;
    if (unit->pathState) unit->pathState->arrived = 0;
}

// ---------------------------------------------------------------- ThinkUnit

void ServerAI::ThinkUnit(Unit* unit) {
    // Runs one segment of the unit: a phase in progress is carried on, and without one the task in
    // the AI record is run, which may start a new phase. A path that stopped is dealt with at the
    // end.
    const MeterScope measured(meter, false);
    if (!unit || !unit->aiState || !unit->position || !unit->pathState || unit->action == Unit::kActionDead) return;
    UnitAIState& ai = *unit->aiState;
    // A unit of a sleeping group does nothing; a group of none cannot sleep.
    const GroupOrder* groupOrder = unit->group ? unit->group->order : nullptr;
    // Sleep takes hold between phases, so a step, blow or cast that has begun is completed first
    // and the unit does not freeze between two tiles. Safe mode ignores sleep.
    if (!safeMode && groupOrder && groupOrder->bytes[GroupOrder::kActive] == 0 && ai.executionPhase == kPhaseNone) {
        unit->action = kActIdle;
        return;
    }
    // Pick-up and use survive into the next segment because RunTask reads them as the sign that
    // the action has had its segment and the task is over.
    if (unit->action != kActPickUp && unit->action != kActUse) unit->action = kActNone;
    // A holding spell likewise waits for the running phase to end, but then takes effect in this
    // very segment, as the switch follows.
    if ((unit->activeSpells & kHeldBySpell) && ai.executionPhase == kPhaseNone) ai.executionPhase = kPhaseHeld;

    switch (ai.executionPhase) {
    case kPhaseNone:
        if (ai.teleportDestination != 0 && Centred(unit)) {
            // A teleport trigger only records where the unit goes; the jump
            // waits for the step that took it onto the trigger to end.
            const uint16_t destination = ai.teleportDestination;
            // Cleared before the jump, so a destination recorded during the move itself would not
            // be wiped afterwards.
            ai.teleportDestination = 0;
            if (ServerMap* map = unit->position->map ? unit->position->map : serverMap)
                map->MoveUnitTo(unit, destination & 0xFF, destination >> 8);
        }
        RunTask(unit);
        break;
    case kPhaseAttacking:
        unit->action = kActAttack;
        // The counter stops at 255; wrapping to 0 would make a unit that is slow to become ready
        // wait out the minimum again.
        ai.phaseCounter = static_cast<uint8_t>(std::min(ai.phaseCounter + 1, 255));
        // Strike sets the counter to 0, so it reads 1, 2 and 3 in the next three segments and the
        // third is the earliest end. The casting phase has the same minimum.
        if (ai.phaseCounter > 2 && unit->ready) {
            ai.executionPhase = kPhaseNone;
            unit->action = kActNone;
        }
        break;
    case kPhaseCasting:
        // castStarted records how the cast is aimed, 1 at a unit and 0 at a tile.
        unit->action = ai.castStarted ? kActCastOnUnit : kActCastAtTile;
        ai.phaseCounter = static_cast<uint8_t>(std::min(ai.phaseCounter + 1, 255));
        if (ai.phaseCounter >= 3 && unit->ready) {
            ai.executionPhase = kPhaseNone;
            unit->action = kActNone;
        }
        break;
    case kPhaseStepping:
        if (serverMap) serverMap->ContinueStep(unit);
        unit->action = kActStep;
        if (Centred(unit)) {
            ai.executionPhase = kPhaseNone;
            unit->action = kActNone;
        }
        break;
    case kPhaseHeld:
        unit->action = kActIdle;
        if (!(unit->activeSpells & kHeldBySpell)) ai.executionPhase = kPhaseNone;
        break;
    case kPhaseParked:
        unit->action = kActIdle;
        break;
    default:
        ai.executionPhase = kPhaseNone;
        unit->action = kActIdle;
        break;
    }
    // Checked after the phase, so a path that stops during this segment is answered in it, and the
    // answer may replace the action set above.
    if (unit->pathState->needsAttention) HandleStoppedPath(unit);
}

// Runs while no phase is active. A task that is not finished is simply run again in the next
// segment, so each case must cope with being entered repeatedly.
void ServerAI::RunTask(Unit* unit) {
    UnitAIState& ai = *unit->aiState;
    UnitPathState& ps = *unit->pathState;
    switch (ai.action) {
    case kTaskWalk:
        WalkToward(unit, ai.targetTile, 0);
        break;
    case kTaskStrike:
        Strike(unit);
        break;
    case kTaskApproach:
        if (Gone(ai.approachUnit)) {
            ai.action = kTaskNone;
            break;
        }
        ApproachUnit(unit, ai.approachUnit);
        break;
    case kTaskAttack:
        if (Gone(ai.targetUnit)) {
            ai.action = kTaskNone;
            break;
        }
        // Attack stores the attack range in ai.range as well, so ApproachUnit stops walking at the
        // distance where this test lets the unit strike.
        if (InReach(unit, ai.targetUnit, unit->attackRange))
            Strike(unit);
        else
            ApproachUnit(unit, ai.targetUnit);
        break;
    case kTaskEngage:
        EngageTask(unit);
        break;
    case kTaskPickUp:
        // Takes two segments: the first sets the action, the second finds it still set and
        // finishes the order.
        if (unit->action == kActPickUp)
            FinishOrder(unit);
        else
            unit->action = kActPickUp;
        break;
    case kTaskCastOnUnit:
        if (!ai.castTarget || !ai.castSpell) {
            ai.action = kTaskNone;
            break;
        }
        // A spell on the caster itself needs no distance test.
        if (ai.castTarget == unit || InReach(unit, ai.castTarget, ai.range))
            StartCast(unit, true);
        else
            ApproachUnit(unit, ai.castTarget);
        break;
    case kTaskCastAtTile:
        if (!ai.castSpell) {
            ai.action = kTaskNone;
            break;
        }
        if (ServerMap::GetTileDistance(TileOf(unit), ai.castTile) <= ai.range)
            StartCast(unit, false);
        else
            WalkToward(unit, ai.castTile, ai.range);
        break;
    case kTaskTurn:
        if (ps.desiredAngle == ps.angle) {
            ai.action = kTaskNone;
            unit->action = kActNone;
        } else {
            if (serverMap) serverMap->TurnStep(unit);
            unit->action = kActStep;
        }
        break;
    case kTaskLookAround:
        LookAround(unit);
        break;
    case kTaskFetch:
        // The unit must have come to rest on the tile, not merely entered it. Picking up takes two
        // segments as above, but afterwards only the task ends; the collect order goes on and
        // CollectSacks looks for the next sack.
        if (TileOf(unit) == ai.targetTile && Centred(unit)) {
            if (unit->action == kActPickUp) {
                ai.action = kTaskNone;
                unit->action = kActNone;
            } else {
                unit->action = kActPickUp;
            }
        } else {
            WalkToward(unit, ai.targetTile, 0);
        }
        break;
    case kTaskUse:
        if (ServerMap::GetTileDistance(TileOf(unit), ai.targetTile) <= ai.range) {
            if (unit->action == kActUse)
                FinishOrder(unit);
            else
                unit->action = kActUse;
        } else {
            WalkToward(unit, ai.targetTile, ai.range);
        }
        break;
    default:
        break;
    }
}

void ServerAI::WalkToward(Unit* unit, uint16_t tile, int tolerance) {
    UnitPathState& ps = *unit->pathState;
    ps.moveOrdered = 1;
    // A changed goal alone sets the refresh counter, so walking on to the same tile leaves it
    // untouched. It is set before MoveToTile so that the call meets the new value.
    if (tile != ps.staticTarget) ps.staticRefresh = 255;
    if (serverMap) serverMap->MoveToTile(unit, tile, tolerance);
    // Off its centre the unit is in mid-step, and the stepping phase brings it to the next tile.
    // Still centred, as after a turn or a blocked step, it stays without a phase and the task is
    // tried again next segment.
    if (!Centred(unit)) {
        unit->aiState->executionPhase = kPhaseStepping;
        unit->aiState->phaseCounter = 0;
    }
    unit->action = kActStep;
}

void ServerAI::ApproachUnit(Unit* unit, Unit* other) {
    UnitPathState& ps = *unit->pathState;
    ps.moveOrdered = 1;
    if (serverMap) serverMap->MoveToUnit(unit, other, unit->aiState->range);
    if (!Centred(unit)) {
        unit->aiState->executionPhase = kPhaseStepping;
        unit->aiState->phaseCounter = 0;
    }
    unit->action = kActStep;
}

// Starts the blow without testing the distance; the attack and engage tasks have done so before
// calling.
void ServerAI::Strike(Unit* unit) {
    UnitAIState& ai = *unit->aiState;
    if (Gone(ai.targetUnit)) {
        ai.action = kTaskNone;
        return;
    }
    ai.executionPhase = kPhaseAttacking;
    ai.phaseCounter = 0;
    unit->action = kActAttack;
    unit->actionTarget = ai.targetUnit;
}

namespace {

// The cast item is the scroll whose own spell this cast is (the read
// request made it), not a spell of the unit's book with the same id.
bool CastsFromItsItem(const Unit& unit, const Spell* spell) {
    // True needs an item other than the weapon, whose cast effect names the same spell id. The
    // last line compares pointers, not ids: if the book holds this very Spell object, the unit is
    // casting its own spell and the item has no part in it.
    if (!unit.castItem || unit.castItem == unit.weapon || !spell) return false;
    const Effect* effect = unit.castItem->FindCastSpellEffect();
    if (!effect || effect->GetSpellId() != spell->spellId) return false;
    return !unit.spellbook || unit.spellbook->GetSpell(spell->spellId) != spell;
}

}  // namespace

// Aims the cast and enters the casting phase; callers have checked the spell and the distance.
void ServerAI::StartCast(Unit* unit, bool onUnit) {
    UnitAIState& ai = *unit->aiState;
    ai.executionPhase = kPhaseCasting;
    ai.phaseCounter = 0;
    unit->castSpell = ai.castSpell;
    // A scroll read at this cast stays its item, so it is cast at the
    // scroll's power and without the reader's mana. Any other item there
    // belongs to no cast now: a scroll whose reading was given up goes back
    // to the pack rather than being lost.
    if (!CastsFromItsItem(*unit, ai.castSpell)) {
        // The weapon is left out because it stays in the unit's hand; only the pointer to it is
        // cleared. Any other item is handed to the pack before the pointer goes, and the pack is
        // made if the unit has none.
        if (unit->castItem && unit->castItem != unit->weapon) {
            if (!unit->pack) unit->pack = new ItemList;
            unit->pack->Add(unit->castItem);
        }
        unit->castItem = nullptr;
    }
    if (onUnit) {
        unit->action = kActCastOnUnit;
        unit->actionTarget = ai.castTarget;
    } else {
        unit->action = kActCastAtTile;
        // The low byte of a tile is x and the high byte y: 0x1E14 is (20, 30).
        unit->actionTargetX = static_cast<uint8_t>(ai.castTile & 0xFF);
        unit->actionTargetY = static_cast<uint8_t>(ai.castTile >> 8);
    }
    ai.castStarted = onUnit ? 1 : 0;
    if (!ai.automaticCast) {
        // An ordered cast is done once it starts; the cast itself runs on
        // in the casting phase. The finish clears the action, so keep it.
        const int32_t action = unit->action;
        FinishOrder(unit);
        unit->action = action;
    }
}

// Completes a turn in progress first. Then the unit stands still until a rare roll, or at once if
// it was attacked, makes it choose a new direction.
void ServerAI::LookAround(Unit* unit) {
    UnitAIState& ai = *unit->aiState;
    UnitPathState& ps = *unit->pathState;
    if (ps.desiredAngle != ps.angle) {
        if (serverMap) serverMap->TurnStep(unit);
        unit->action = kActStep;
        return;
    }
    if (!ai.attacked && RandomRaw() >= kLookAroundChance) {
        unit->action = kActNone;
        return;
    }
    // Turns by at least 33 steps, so that the unit visibly looks elsewhere, and the cast wraps the
    // sum: angle 200 with a roll of 100 gives 333, stored as 77.
    ps.desiredAngle = static_cast<uint8_t>(ps.angle + 33 + RandomBelow(190));
    ai.attacked = 0;
    if (serverMap) serverMap->TurnStep(unit);
    unit->action = kActStep;
}

void ServerAI::EngageTask(Unit* unit) {
    UnitAIState& ai = *unit->aiState;
    // A human player's melee hero picks its fights himself, but he answers
    // a blow: held or idle, he strikes back at the enemy that struck him
    // while it stands within his reach, as a hero told to hold does.
    if (unit->owner && !IsComputerSide(unit->owner) && unit->owner->hero == unit && unit->attackRange < 2) {
        if (!StruckBy(unit, ai.lastAttacker)) {
            ai.action = kTaskNone;
            return;
        }
        // Replaces the target the decision layer chose, so this hero strikes whoever hit him and
        // not the nearest enemy.
        ai.targetUnit = ai.lastAttacker;
    }
    if (Gone(ai.targetUnit)) {
        ai.action = kTaskNone;
        return;
    }
    if (InReach(unit, ai.targetUnit, unit->attackRange)) {
        Strike(unit);
        return;
    }
    // Engaging never walks: out of reach the unit merely turns toward the target. The comparison
    // keeps it from showing a step when it already faces the right way.
    const uint8_t before = unit->pathState->angle;
    if (serverMap) serverMap->TurnToUnit(unit, ai.targetUnit);
    if (unit->pathState->angle != before) unit->action = kActStep;
}

// The first test guards the reads of the attacker that follow. The age is taken in signed 64 bits,
// so a stamp later than the current segment gives a negative number and is refused.
bool ServerAI::StruckBy(const Unit* unit, const Unit* attacker) const {
    if (Gone(attacker) || attacker->hitPoints <= 0 || !diplomacyTable.IsHostile(unit, attacker)) return false;
    const int64_t age = static_cast<int64_t>(ServerFields().segment) - unit->aiState->attackSegment;
    return age >= 0 && age <= kAnswerSegments && InReach(unit, attacker, unit->attackRange);
}

void ServerAI::HandleStoppedPath(Unit* unit) {
    UnitAIState& ai = *unit->aiState;
    // Cleared before the answer, so one stop is handled once and a new one can be reported later.
    unit->pathState->needsAttention = 0;
    switch (unit->order) {
    case kOrderMove:
        StopAndHold(unit);
        break;
    case kOrderPatrol:
        // Makes the next Patrol call take the present tile as home, so the unit does not walk back
        // to an older one. Within two tiles a blocked point counts as reached and the route moves
        // on; farther away the same point is tried again.
        ai.patrolling = 1;
        ai.action = kTaskNone;
        if (ServerMap::GetTileDistance(TileOf(unit), ai.patrolPoint) < kWaypointNear)
            ai.patrolPoint = NextWaypoint(ai.patrolPoints, ai.patrolPoint);
        break;
    default:
        ai.action = kTaskNone;
        FindTarget(unit);
        break;
    }
}

// Looks for an enemy within attack range and engages it in this same segment. Living enemies go
// before fallen ones, and the one needing the smallest turn is taken.
void ServerAI::FindTarget(Unit* unit) {
    UnitAIState& ai = *unit->aiState;
    const TokenList* all = serverMap && serverMap->unitList ? serverMap->unitList : g_unitList;
    const uint16_t here = TileOf(unit);
    // The two lists are members, so their storage is reused from search to search; they must be
    // emptied before use.
    std::vector<Unit*>& living = nearLiving_;
    std::vector<Unit*>& fallen = nearFallen_;
    living.clear();
    fallen.clear();
    int nearest = 255;
    if (all) {
        TokenIterator it;
        for (Token* t = it.First(all); t; t = it.Next()) {
            if (t == unit || !t->IsUnit() || !t->position) continue;
            Unit* c = static_cast<Unit*>(t);
            const int d = ServerMap::GetTileDistance(here, c->position->GetIndex());
            if (d > unit->attackRange || d > nearest) continue;
            // A friend close by must not hide the enemies behind it.
            if (!diplomacyTable.IsHostile(unit, c)) continue;
            if ((c->activeSpells & kHidden) && !IsSeenByGroup(unit, c)) continue;
            // Narrowed only after all tests are passed, so a hidden enemy that the group cannot
            // see does not shut out the visible ones either.
            nearest = d;
            (c->hitPoints <= 0 ? fallen : living).push_back(c);
        }
    }
    const std::vector<Unit*>& pool = living.empty() ? fallen : living;
    Unit* choice = nullptr;
    int best = 300;
    for (Unit* c : pool) {
        const int cost = serverMap ? ServerMap::AngleDifference(unit->pathState->angle, serverMap->AngleToUnit(unit, c)) : 0;
        // The start of 300 lies above any byte-sized angle, so the first candidate is accepted. Of
        // equal turns the later one wins.
        if (cost <= best) {
            best = cost;
            choice = c;
        }
    }
    if (choice) {
        ai.targetUnit = choice;
        ai.action = kTaskEngage;
        EngageTask(unit);
    } else if (IsComputerSide(unit->owner)) {
        // A computer unit looks around with nobody in reach, while a player's unit stands still
        // until its next decision.
        ai.action = kTaskLookAround;
        LookAround(unit);
    } else {
        ai.action = kTaskNone;
    }
}

// ---------------------------------------------------------------- blocker

int ServerAI::ShouldWaitForBlocker(const Unit* unit, uint16_t tile) const {
    // Answers 0 for not waiting, 1 for an occupant between two tiles and 2 for a tile that is
    // expected to clear. It applies to single-tile units not owned by the computer, and not to the
    // tile the unit has itself reserved.
    if (!unit || !unit->pathState || !unit->position) return 0;
    if (unit->GetSize() != 1 || IsComputerSide(unit->owner) || tile == unit->pathState->markIndex) return 0;
    ServerMap* map = serverMap ? serverMap : g_serverMap;
    if (!map) return 0;
    TileObjectMap& tiles = *map->GetTileObjectMap();

    const TileEntry* entry = tiles.Find(tile);
    const Unit* q = entry && entry->groundUnit && entry->groundUnit->IsUnit() ? static_cast<const Unit*>(entry->groundUnit)
                                                                              : nullptr;
    if (!q) {
        // Someone next to the tile has just stepped off it and will clear it.
        const int x = tile & 0xFF, y = tile >> 8;
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) {
                const TileEntry* near = tiles.Find(PackTile(x + i, y + j));
                const Token* t = near ? near->groundUnit : nullptr;
                const Unit* n = t && t->IsUnit() ? static_cast<const Unit*>(t) : nullptr;
                // All three signs are needed: the neighbour came from this tile, it is still
                // moving, and it is not the asking unit. One already at rest on its new tile has
                // cleared this one.
                if (n && n != unit && n->position && n->pathState && n->pathState->stepOrigin == tile && !Centred(n))
                    return 2;
            }
        return 0;
    }
    // A fallen occupant will not walk off, so waiting for it would gain nothing.
    if (q == unit || q->hitPoints <= 0 || !q->position) return 0;
    // No waiting if this tile is already the one the unit is stepping into.
    if (!Centred(q)) return tile == unit->pathState->nextTile ? 0 : 1;
    // The occupant stands at rest but has a task that will move it away. If the tile is the unit's
    // own goal the answer is 0 all the same.
    if (q->aiState && (q->aiState->action == kTaskWalk || q->aiState->action == kTaskApproach))
        return unit->aiState && tile == unit->aiState->targetTile ? 0 : 2;
    return 0;
}
