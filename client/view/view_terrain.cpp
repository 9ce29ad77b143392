// The terrain height field: geometry per frame, cells into the view ring,
// the cell light the objects are drawn with, and the lighting pass.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "client/view/game_view.h"
#include "media/blit.h"
#include "media/interface_pictures.h"
#include "media/picture.h"
#include "media/primitives.h"
#include "media/video.h"
#include "resources/game_tables.h"

// Turns map tiles, altitudes and shades into 32-pixel cells whose corners rise with altitude. The
// corner heights computed here depend on the scroll position and are read by each drawing pass, so
// they must be current before one runs. The passes share DrawTerrainCell and differ in placement:
// by view column, by ring column, or offset to the screen rectangle. AddLight writes corner
// lights, where 255 means unlit; ComputeCellLight averages them into one value per cell, and
// DrawLighting redraws the touched cells with them.
void CGameView::ComputeTerrainGeometry() {
    const int32_t sx = scrollX, sy = scrollY;
    for (int32_t y = -3; y <= viewTilesH + 7; ++y)
        for (int32_t x = -3; x <= viewTilesW + 3; ++x)
            cornerY[CornerIndex(x, y)] = y * 32 - AltitudeAt(sx + x, sy + y);
    for (int32_t y = -3; y < viewTilesH + 7; ++y)
        for (int32_t x = -3; x < viewTilesW + 3; ++x) {
            const int32_t i = CellIndex(x, y);
            cellTop[i] = std::min(cornerY[CornerIndex(x, y)], cornerY[CornerIndex(x + 1, y)]);
            cellBottom[i] = std::max(cornerY[CornerIndex(x, y + 1)], cornerY[CornerIndex(x + 1, y + 1)]);
        }
    for (int32_t y = -3; y < viewTilesH + 9; ++y) {
        if (sy + y >= mapHeight) continue;
        for (int32_t x = -3; x < viewTilesW + 5; ++x) {
            // Averages the four corners of the cell up and to the left of (x, y). The row stride
            // is viewTilesW + 8 because x runs from -3 to viewTilesW + 4.
            const int32_t sum = AltitudeAt(sx + x - 1, sy + y - 1) + AltitudeAt(sx + x, sy + y - 1) +
                                AltitudeAt(sx + x - 1, sy + y) + AltitudeAt(sx + x, sy + y);
            cellHeight[(y + 3) * (viewTilesW + 8) + (x + 3)] = sum / 4;
        }
    }
}

// Kinds 8 to 11 are four phases of one cycle, and the phase moves on every fourth tick. The two
// passes mix the position differently: at (2, 3) on tick 20, kind 8 becomes 9 in the animated pass
// and 10 otherwise. Without animation all four collapse to 8.
int32_t CGameView::WaterKind(int32_t kind, int32_t mx, int32_t my, bool animatedPass) const {
    if (kind < 8 || kind > 11) return kind;
    if (!g_viewSettings.animation) return 8;
    const int32_t t = tickCount >> 2;
    if (animatedPass) return 8 + ((kind + mx + mx * my + t) & 3);
    return 8 + (((mx + 1) * my + kind + t) & 3);
}

void CGameView::DrawTerrainCell(int32_t c, int32_t r, int32_t x, int32_t yOffset, const int32_t shades[4],
                                bool animatedPass) {
    const int32_t mx = scrollX + c, my = scrollY + r;
    const uint16_t word = TileAt(mx, my);
    const int32_t t = word & 0x1fff;
    // The low 13 bits pack kind, picture and tile: 0x0256 gives kind 9, picture 1 and tile 6,
    // which starts 6144 bytes into the picture.
    int32_t k = t >> 6;
    const int32_t v = (t >> 4) & 3;
    const bool water = k >= 8 && k <= 11;
    k = WaterKind(k, mx, my, animatedPass);
    // Checked before the table lookups, since seven bits of kind can exceed the tables.
    if (k >= kTerrainKinds) return;
    const CBmp256* picture = g_terrainTiles[kTerrainPicturesPerKind * k + v];
    const CGamePalette* palette = g_terrainPalettes[k];
    if (!picture || !picture->GetBits() || !palette || !palette->IsBuilt()) return;
    if (picture->GetDataSize() < 1024 * 16 + 8) return;
    const uint8_t* tile = picture->GetBits() + 1024 * (t & 15);
    alignas(64) uint8_t blendScratch[1024];
    if ((word & 0x2000) && !water && g_dirtPicture && g_dirtPicture->GetBits() &&
        g_dirtPicture->GetDataSize() >= 4 * 1024 + 8) {
        // On the stack, not the view's blend tile: bands of the frame draw
        // cells on several threads at once.
        uint8_t* scratch = blendScratch;
        std::memcpy(scratch, tile, 1024);
        // Picks one of four overlays by map position, so a cell keeps its overlay while the view
        // scrolls.
        CopyNonZeroBytes(scratch, g_dirtPicture->GetBits() + 1024 * ((mx + my) & 3), 1024);
        tile = scratch;
    }
    const LightRows rows{palette->GetRow(0), palette->GetRowCount()};
    const int32_t y0 = cornerY[CornerIndex(c, r)] + yOffset, y1 = cornerY[CornerIndex(c + 1, r)] + yOffset;
    const int32_t y2 = cornerY[CornerIndex(c, r + 1)] + yOffset, y3 = cornerY[CornerIndex(c + 1, r + 1)] + yOffset;
    // Only a level, exactly 32-pixel-high cell fits the plain square routine; any slope or stretch
    // needs all four corner heights.
    if (y0 == y1 && y2 == y3 && y2 == y0 + 32)
        DrawTerrainTile(x, y0, shades[0], shades[1], shades[2], shades[3], tile, rows);
    else
        DrawTerrainTileCut(x, x + 32, y0, y1, y2, y3, shades[0], shades[1], shades[2], shades[3], tile, rows);
}

namespace {

// The order is top left, top right, bottom left, bottom right, matching y0 to y3 in
// DrawTerrainCell.
void CornerShades(const CGameView& view, int32_t c, int32_t r, int32_t out[4]) {
    const int32_t mx = view.scrollX + c, my = view.scrollY + r;
    out[0] = view.ShadeAt(mx, my);
    out[1] = view.ShadeAt(mx + 1, my);
    out[2] = view.ShadeAt(mx, my + 1);
    out[3] = view.ShadeAt(mx + 1, my + 1);
}

}  // namespace

void CGameView::DrawTerrainFull() {
    int32_t shades[4];
    // Altitude lifts corners up the screen, so rows below the view's last one can still reach into
    // it.
    for (int32_t r = 0; r <= viewTilesH + 3; ++r)
        for (int32_t c = viewTilesW - 1; c >= 0; --c) {
            CornerShades(*this, c, r, shades);
            DrawTerrainCell(c, r, c * 32, 0, shades, false);
        }
}

void CGameView::DrawTerrainStrip(int32_t rowShift) {
    int32_t shades[4];
    const int32_t yOffset = (rowShift + ringY) * 32;
    for (int32_t r = 0; r <= viewTilesH + 3; ++r)
        for (int32_t c = viewTilesW - 1; c >= 0; --c) {
            // Wraps the column into the ring: with 20 columns and ringX 18, column 5 lands in slot
            // 3, at x = 96.
            const int32_t x = ((c + ringX) % viewTilesW) * 32;
            if (x + 32 <= g_clipRect.left || x >= g_clipRect.right) continue;
            CornerShades(*this, c, r, shades);
            DrawTerrainCell(c, r, x, yOffset, shades, false);
        }
}

void CGameView::DrawAnimatedTerrain(int32_t rowShift) {
    int32_t shades[4];
    const int32_t yOffset = (rowShift + ringY) * 32;
    for (int32_t r = 0; r <= viewTilesH + 3; ++r)
        for (int32_t c = viewTilesW - 1; c >= 0; --c) {
            const int32_t mx = scrollX + c, my = scrollY + r;
            const int32_t k = (TileAt(mx, my) & 0x1fff) >> 6;
            if (k < 8 || k > 11) continue;
            const uint16_t all = TileAt(mx, my) | TileAt(mx + 1, my) | TileAt(mx, my + 1) | TileAt(mx + 1, my + 1);
            // Both top bits must be present among the four corner words, but they may come from
            // different corners.
            if ((all & 0xc000) != 0xc000) continue;
            CornerShades(*this, c, r, shades);
            DrawTerrainCell(c, r, ((c + ringX) % viewTilesW) * 32, yOffset, shades, true);
        }
}

void CGameView::ComputeCellLight() {
    // The time of day's ambient darkness, as the mission's clock last set it.
    const int32_t ambient = g_lighting.terrainLightA;
    const size_t cells = static_cast<size_t>(cellBufferBytes) / 4;
    std::memset(cellLight, std::clamp(ambient / 4, 0, 255), cells);
    for (const auto& [cell, flags] : tileMarks) {
        const int32_t x = (cell & 0xff) - scrollX, y = (cell >> 8) - scrollY;
        if (x < -3 || x >= viewTilesW + 3 || y < -3 || y >= viewTilesH + 7) continue;
        if (flags & 0x8000) cellLight[CellIndex(x, y)] = 0;
        // Tested after 0x8000, so a cell carrying both flags ends at 12.
        if (flags & 0x4000) cellLight[CellIndex(x, y)] = 12;
        if (flags & 8) {
            const int32_t mx = cell & 0xff, my = cell >> 8;
            // Flickers by tick and position: remainders 1 and 3 give 12, the others 0. It must run
            // before the loop below, which reads the corners it sets.
            AddLight(mx, my, 1, (std::abs(tickCount / 2 + mx * my) % 5) & 1 ? 12 : 0);
        }
    }
    for (int32_t y = -3; y < viewTilesH + 7; ++y)
        for (int32_t x = -3; x < viewTilesW + 3; ++x) {
            const int32_t corners[4] = {cornerLight[CornerIndex(x, y)], cornerLight[CornerIndex(x + 1, y)],
                                        cornerLight[CornerIndex(x, y + 1)], cornerLight[CornerIndex(x + 1, y + 1)]};
            if (corners[0] == 255 && corners[1] == 255 && corners[2] == 255 && corners[3] == 255) continue;
            int32_t sum = 0;
            // Unlit corners count as ambient. With ambient 80 and corners 12, 12, 255, 255 the sum
            // is 160, so the cell gets 160 / 16 = 10 instead of 80 / 4 = 20. The cap at ambient /
            // 4 keeps a light from raising the value above the unlit one.
            for (int32_t l : corners) sum += l == 255 ? ambient : std::max(l - 32, 0);
            cellLight[CellIndex(x, y)] = static_cast<uint8_t>(std::clamp(std::min(sum >> 4, ambient / 4), 0, 255));
        }
}

void CGameView::AddLight(int32_t x, int32_t y, int32_t radius, int32_t value) {
    const int32_t rx = x - scrollX, ry = y - scrollY;
    // Runs before the lighting check, so the area is marked dirty even when lighting is off.
    if (!g_viewSettings.animation)
        WidenDirty((rx - radius - 1) * 32, (ry - radius - 1) * 32, (rx + radius + 2) * 32, (ry + radius + 2) * 32);
    if (!g_viewSettings.lighting) return;
    // Radius 0 needs a limit of 1, or not even the cell's own corners would pass. Radius 1 gives
    // 2, which drops the diagonal step and leaves 12 corners.
    const int32_t limit = radius == 0 ? 1 : radius * (radius + 1);
    auto set = [&](int32_t cx, int32_t cy) {
        if (cx < 0 || cx > viewTilesW + 1 || cy < 0 || cy > viewTilesH + 5) return;
        // Overwrites whatever an earlier light left here, so the last call wins where lights
        // overlap. The counter below counts corners written, not lights.
        cornerLight[CornerIndex(cx, cy)] = static_cast<uint8_t>(std::clamp(value, 0, 255));
        ++lightSources;
    };
    for (int32_t i = 0; i <= radius; ++i)
        for (int32_t j = 0; j <= radius; ++j) {
            if (i * i + j * j >= limit) continue;
            set(rx + i + 1, ry + j + 1);
            set(rx + i + 1, ry - j);
            set(rx - i, ry + j + 1);
            set(rx - i, ry - j);
        }
}

void CGameView::DrawLighting() {
    const CRect screen = ScreenRect();
    ClipRect clip;
    GetClipRect(&clip);
    int32_t shades[4];
    for (int32_t r = 0; r <= viewTilesH + 3; ++r)
        for (int32_t c = viewTilesW - 1; c >= 0; --c) {
            // Cells wholly above or below the clip: a band of the frame.
            const int32_t i = CellIndex(c, r);
            if (screen.top + cellBottom[i] <= clip.top || screen.top + cellTop[i] >= clip.bottom) continue;
            const int32_t lights[4] = {cornerLight[CornerIndex(c, r)], cornerLight[CornerIndex(c + 1, r)],
                                       cornerLight[CornerIndex(c, r + 1)], cornerLight[CornerIndex(c + 1, r + 1)]};
            if (lights[0] == 255 && lights[1] == 255 && lights[2] == 255 && lights[3] == 255) continue;
            CornerShades(*this, c, r, shades);
            for (int i = 0; i < 4; ++i)
                if (lights[i] != 255) shades[i] = std::min(lights[i], shades[i]);
            DrawTerrainCell(c, r, screen.left + c * 32, screen.top, shades, false);
        }
}

void CGameView::MarkShadePlane() {
    uint8_t* shade = planes_.shade;
    if (!shade) return;
    for (const auto& [cell, flags] : tileMarks) {
        const int32_t x = cell & 0xff, y = cell >> 8;
        for (int32_t dy = 0; dy < 2; ++dy)
            for (int32_t dx = 0; dx < 2; ++dx) {
                // A mark covers all four corners of its cell, and those of cells on the map's edge
                // may fall outside the plane. Neighbouring marks share corners, where the later
                // one wins.
                if (!OnMap(x + dx, y + dy)) continue;
                uint8_t& s = shade[static_cast<size_t>(y + dy) * mapWidth + x + dx];
                if (flags & 0x8000) s = 0;
                if (flags & 0x4000) s = 80;
            }
    }
}
