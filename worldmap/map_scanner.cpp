/*
 * Works out which units the human players can see and which groups' orders have to run. Each
 * Update rebuilds a coarse grid of player bits: human units and heroes stamp their owner's vision
 * mask on the cells around them, then each listed unit with a position reads its own cell.
 * ObjectVisibility reads the same grid, so its answers are as old as the last Update.
 */
#include "worldmap/map_scanner.h"

#include <algorithm>

#include "world/player.h"
#include "world/token.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "worldmap/ai_records.h"
#include "worldmap/server_map.h"

namespace {

GroupOrder* OrderOf(const Unit* unit) { return unit->group ? unit->group->order : nullptr; }

void Activate(const Unit* unit) {
    if (GroupOrder* order = OrderOf(unit)) order->active() = 1;
}

bool IsHuman(const Player* p) { return p && p->isComputer == 0; }

}  // namespace

uint32_t MapScanner::CellMask(int cellX, int cellY) const {
    if (cellX < 0 || cellX >= kCells || cellY < 0 || cellY >= kCells) return 0;
    return sightGrid[static_cast<size_t>(cellY * kCells + cellX)];
}

// Bits are ORed in, so a cell near several players' units carries all their masks.
void MapScanner::MarkNear(const Token* unit, uint32_t mask) {
    if (!unit->position || mask == 0) return;
    const int cx = CellOf(unit->position->x), cy = CellOf(unit->position->y);
    // A unit on the outer tiles of the storage would reach past the spare
    // cells; clip the 5 x 5 window to the grid.
    const int x0 = std::max(0, cx - kNear), x1 = std::min(kCells - 1, cx + kNear);
    const int y0 = std::max(0, cy - kNear), y1 = std::min(kCells - 1, cy + kNear);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) sightGrid[static_cast<size_t>(y * kCells + x)] |= mask;
}

int32_t MapScanner::Update() {
    sightGrid.fill(0);
    if (g_playerList)
        for (Player* p : g_playerList->Players())
            if (p->groups)
                for (UnitGroup* g : p->groups->Groups())
                    if (g->order) g->order->active() = 0;

    // Cleared here for each unit, because the last pass skips those without a position and would
    // leave them an old value.
    int32_t inPlay = 0;
    TokenIterator it;
    if (unitList) {
        for (Token* t = it.First(unitList); t; t = it.Next()) {
            if (!t->IsUnit()) continue;
            auto* u = static_cast<Unit*>(t);
            ++inPlay;
            u->seenByPlayers = 0;
        }
    }
    seen = forced = 0;

    if (unitList) {
        for (Token* t = it.First(unitList); t; t = it.Next()) {
            if (!t->IsUnit()) continue;
            auto* u = static_cast<Unit*>(t);
            if (!u->owner) continue;
            if (IsHuman(u->owner))
                MarkNear(u, u->owner->visionMask);
            else if (u->hitPoints < u->maxHitPoints)
                Activate(u);  // a wounded computer unit keeps its group awake
        }
    }
    // A hero may be off the unit list (between maps, or dead and waiting).
    if (g_playerList)
        for (Player* p : g_playerList->Players())
            if (IsHuman(p) && p->hero) MarkNear(p->hero, p->visionMask);

    // This needs all the stamps in place, since a unit early in the list may be seen by one later
    // in it.
    if (unitList) {
        for (Token* t = it.First(unitList); t; t = it.Next()) {
            if (!t->IsUnit() || !t->position) continue;
            auto* u = static_cast<Unit*>(t);
            const uint32_t mask = CellMask(CellOf(u->position->x), CellOf(u->position->y));
            if (mask != 0) {
                Activate(u);
                ++seen;
                u->seenByPlayers = static_cast<uint16_t>(mask);
            } else if (GroupOrder* order = OrderOf(u); order && order->AlwaysActive() != 0) {
                // Units kept awake by the script count as seen too: of 10 units with 3 in view and
                // 2 forced, seen is 5 and Update returns 5.
                order->active() = 1;
                ++seen;
                ++forced;
            }
        }
    }

    if (effectPass) effectPass(*this);
    unseen = inPlay - seen;
    return unseen;
}

// Reads the four diagonal neighbours, not the cell itself. With stamps reaching two cells, an
// object shows up to three cells from a human unit, one further than a unit does.
uint16_t MapScanner::ObjectVisibility(const MapPos& pos) const {
    const int cx = CellOf(pos.x), cy = CellOf(pos.y);
    const uint32_t mask =
        CellMask(cx - 1, cy - 1) | CellMask(cx + 1, cy - 1) | CellMask(cx - 1, cy + 1) | CellMask(cx + 1, cy + 1);
    return static_cast<uint16_t>(mask);
}
