#pragma once
// Small reads of the game view's buffers that the objects share.
#include <cstdint>

class CGameView;

// The map row under a point of the view (the hover code's rule, without the
// terrain height that it adds).
int ViewScreenToMapRow(const CGameView& view, int x, int y);
// The cornerLight entry of corner (i, j) relative to the scroll, or null
// outside the corners the view keeps.
uint8_t* CornerLightAt(CGameView& view, int i, int j);
