/*
 * Turns a view pixel into its flat 32-pixel row, and checks a corner's bounds before addressing
 * its light.
 */
#include "client/objects/view_access.h"

#include "client/view/game_view.h"

int ViewScreenToMapRow(const CGameView&, int, int y) { return y >> 5; }

uint8_t* CornerLightAt(CGameView& view, int i, int j) {
    if (!view.cornerLight || i < -3 || j < -3 || i >= view.viewTilesW + 4 || j >= view.viewTilesH + 8) return nullptr;
    return view.cornerLight + view.CornerIndex(i, j);
}
