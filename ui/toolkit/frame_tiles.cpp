/*
 * Paints a panel background from sprite tiles. The outer rectangle first gives up the shadow's
 * width on the right and bottom, and the rest is split into fixed corners and a whole number of
 * cells. Shadow pieces are drawn before the frame, so that the frame covers the part of them that
 * lies beneath it.
 */
#include "ui/toolkit/frame_tiles.h"

#include "media/picture.h"

namespace {

constexpr int kShadow = 8;
constexpr int kShadeLevel = 6;

}  // namespace

void DrawTiledFrame(CGameBitmap& tiles, const FrameGrid& g, const CRect& outer) {
    const CRect r{outer.left, outer.top, outer.right - kShadow, outer.bottom - kShadow};
    // Partial cells are dropped. An outer size of 296 x 232 with kLargeFrame leaves 288 x 224, so
    // across is (288 - 96) / 96 = 2 and down is (224 - 96) / 64 = 2.
    const int across = (r.right - r.left - 2 * g.corner) / g.cellW;
    const int down = (r.bottom - r.top - 2 * g.corner) / g.cellH;
    const int f = g.firstFrame, c = g.corner, s = kShadow;
    // These values are added to firstFrame, so their order must match the order of the frames in
    // the sprite set.
    enum { kFill, kTopLeft, kTop, kTopRight, kLeft, kRight, kBottomLeft, kBottom, kBottomRight };

    tiles.DrawShadow(r.right - c + s, r.top + s, f + kTopRight, kShadeLevel, false);
    tiles.DrawShadow(r.left + s, r.bottom - c + s, f + kBottomLeft, kShadeLevel, false);
    tiles.DrawShadow(r.right - c + s, r.bottom - c + s, f + kBottomRight, kShadeLevel, false);
    for (int i = 0; i < across; ++i) tiles.DrawShadow(r.left + c + s + g.cellW * i, r.bottom - c + s, f + kBottom, kShadeLevel, false);
    for (int j = 0; j < down; ++j) tiles.DrawShadow(r.right - c + s, r.top + c + s + g.cellH * j, f + kRight, kShadeLevel, false);

    tiles.Draw(r.left, r.top, f + kTopLeft, 0, false);
    tiles.Draw(r.right - c, r.top, f + kTopRight, 0, false);
    tiles.Draw(r.left, r.bottom - c, f + kBottomLeft, 0, false);
    tiles.Draw(r.right - c, r.bottom - c, f + kBottomRight, 0, false);
    for (int i = 0; i < across; ++i) {
        tiles.Draw(r.left + c + g.cellW * i, r.top, f + kTop, 0, false);
        tiles.Draw(r.left + c + g.cellW * i, r.bottom - c, f + kBottom, 0, false);
    }
    for (int j = 0; j < down; ++j) {
        tiles.Draw(r.left, r.top + c + g.cellH * j, f + kLeft, 0, false);
        tiles.Draw(r.right - c, r.top + c + g.cellH * j, f + kRight, 0, false);
    }
    for (int i = 0; i < across; ++i)
        for (int j = 0; j < down; ++j) tiles.Draw(r.left + c + g.cellW * i, r.top + c + g.cellH * j, f + kFill, 0, false);
}
