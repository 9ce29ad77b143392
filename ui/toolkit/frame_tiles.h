#pragma once
// The framed panel backgrounds: corners, edges and fill tiles of the
// interface sprite set on a fixed grid, with a drop shadow to the right and
// below. Sizes off the grid leave stripes, which is why dialogs round theirs.
#include "ui/toolkit/visual_object.h"

class CGameBitmap;

struct FrameGrid {
    int firstFrame;  // fill, then the eight border pieces
    int corner;      // corner cells are corner x corner
    int cellW, cellH;  // edge and fill cells
};

inline constexpr FrameGrid kLargeFrame{0, 48, 96, 64};
inline constexpr FrameGrid kSmallFrame{9, 32, 48, 32};

// Draws into the locked back buffer, frame over shadow, within rectangle r
// whose right and bottom 8 pixels are left for the shadow.
void DrawTiledFrame(CGameBitmap& tiles, const FrameGrid& grid, const CRect& r);
