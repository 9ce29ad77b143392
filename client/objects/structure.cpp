/*
 * Draws and updates buildings, bridges and bags. For each covered cell a building's draw methods
 * walk picture rows from FirstPictureRow down to LastPictureRow, ask FrameAt for the frame and
 * step 32 pixels up the screen, so the part of a tall picture above the footprint is painted from
 * the footprint's top row. Sizes and frames come from the registry row of `picture`; scroll
 * offsets come from the view and count as 0 without one. Tick animates a building only while
 * fogState is 0, the value UpdateFog gives one in sight. Bridges choose a piece by the tile's
 * place in the span instead.
 */
#include "client/objects/structure.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "client/objects/view_access.h"
#include "client/view/game_view.h"
#include "media/interface_pictures.h"
#include "media/picture.h"
#include "media/primitives.h"
#include "media/structure_registry.h"
#include "media/unit_registry.h"
#include "platform/log.h"
#include "resources/game_tables.h"
#include "worldmap/cplayer.h"

IMPLEMENT_RUNTIME_CLASS(CStructure, CGameObject, 1)
IMPLEMENT_RUNTIME_CLASS(CBridge, CStructure, 1)
IMPLEMENT_RUNTIME_CLASS(CVerticalWoodenBridge, CBridge, 1)
IMPLEMENT_RUNTIME_CLASS(CHorisontalWoodenBridge, CBridge, 1)
IMPLEMENT_RUNTIME_CLASS(CBackPack, CGameObject, 1)

CStructureKind* CStructure::Kind() const {
    CStructureKind* kind = GetStructureKind(picture);
    if (!kind) {
        // The set outlives the call and is shared by all structures, so a picture number is logged
        // once however many cells ask for it.
        static std::set<int> logged;
        if (logged.insert(picture).second)
            platform::LogWarning("structure kind " + std::to_string(picture) + " has no registry row, not drawn");
    }
    return kind;
}

// An unregistered or zero-sized kind still covers one tile, so loops over the footprint run at
// least once.
int CStructure::GetWidth() const {
    const CStructureKind* k = GetStructureKind(picture);
    return k ? std::max(k->TileWidth, 1) : 1;
}

int CStructure::GetHeight() const {
    const CStructureKind* k = GetStructureKind(picture);
    return k ? std::max(k->TileHeight, 1) : 1;
}

// Picture row 0 is the top of the image. With TileHeight 2 and FullHeight 4, the upper footprint
// row gives 0 + 4 - 2 = 2 and the lower one gives 3.
int CStructure::FirstPictureRow(int row) const {
    const CStructureKind* k = GetStructureKind(picture);
    if (!k) return -1;
    const int sy = view ? view->scrollY : 0;
    return (row + sy - tileY) + std::max(k->FullHeight, k->TileHeight) - k->TileHeight;
}

// Only the top footprint row continues up to picture row 0; other rows draw just their own tile.
// With the 2 by 4 example the top cell draws rows 2, 1, 0 and the cell below it row 3 alone.
int CStructure::LastPictureRow(int row) const {
    const int sy = view ? view->scrollY : 0;
    return row + sy == tileY ? 0 : FirstPictureRow(row);
}

int CStructure::FrameAt(int col, int, int i) const {
    const CStructureKind* k = GetStructureKind(picture);
    if (!k) return -1;
    const int W = GetWidth(), FH = std::max(k->FullHeight, k->TileHeight);
    const int sx = view ? view->scrollX : 0;
    const int dc = col + sx - tileX;
    if (dc < 0 || dc >= W || i < 0 || i >= FH) return -1;
    // Frames are numbered left to right, then down: column 1 of row 2 in a picture 3 tiles wide is
    // 1 + 2 * 3 = 7.
    const int n = dc + i * W;
    if (hitPoints <= 0 && !k->Indestructible) {
        CStructureKind* mk = const_cast<CStructureKind*>(k);
        CSprite256* set = mk->GetSprites();
        // A destroyed building uses the last W * FH frames of its set. With 14 frames and a 2 by 3
        // picture, tile n becomes n + 14 - 6 = n + 8.
        return n + (set ? set->GetFrameCount() : W * FH) - W * FH;
    }
    // An animation entry of 0 means the base picture, which is also what shows when animation is
    // switched off.
    const int a = k->animationLength > 0 && g_viewSettings.animation
                      ? k->animation[size_t(frame) % size_t(k->animationLength)]
                      : 0;
    return a != 0 ? k->FrameOfTile(n, a) : n;
}

void CStructure::DrawBody(int col, int row, int light) {
    CStructureKind* k = Kind();
    if (!k) return;
    CSprite256* set = k->GetSprites();
    if (!set) return;
    CSprite256* second = g_viewSettings.smoothing ? k->GetSpritesB() : nullptr;
    const int first = FirstPictureRow(row), last = LastPictureRow(row);
    // Starts at the cell itself, raised by elevation and altitude, and moves up one tile for each
    // lower picture row.
    int yy = row * 32 - elevation - altitude;
    const int r = std::clamp(light, 0, 15);
    for (int i = first; i >= last; --i, yy -= 32) {
        const int f = FrameAt(col, row, i);
        if (f < 0) continue;
        set->Draw(col * 32, yy, f, DrawRow(r), false);
        // The smoothing layer is laid over the same frame and borrows the palette of the main set.
        if (second) second->DrawTranslucentWithPalette(col * 32, yy, f, r, &set->GetPalette(), false);
    }
}

void CStructure::DrawShadow(int col, int row, int) {
    CStructureKind* k = Kind();
    if (!k) return;
    CSprite256* set = k->GetSprites();
    if (!set) return;
    CSprite256* second = g_viewSettings.smoothing ? k->GetSpritesB() : nullptr;
    const double t = ShadowSlant(view);
    // The slant is passed on in 16.16 fixed point, so 0.5 becomes 32768.
    const int slant = static_cast<int>(t * 65536);
    const int FH = std::max(k->FullHeight, k->TileHeight);
    const int first = FirstPictureRow(row), last = LastPictureRow(row);
    int yy = row * 32 - elevation - altitude;
    for (int i = first; i >= last; --i, yy -= 32) {
        const int f = FrameAt(col, row, i);
        if (f < 0) continue;
        // Each tile is shifted by its height above the picture's bottom so that the separate
        // skewed pieces join into one shadow. With t = 0.5, three rows and ShadowY 0, row 0 moves
        // 48 pixels and row 2 moves 16.
        const int sx = col * 32 + static_cast<int>(t * ((FH - i) * 32 - k->ShadowY));
        set->DrawShadowSkewed(sx, yy, f, g_lighting.shadowA, slant, false);
        if (second) second->DrawShadowSkewed(sx, yy, f, g_lighting.shadowB, slant, false);
    }
}

void CStructure::DrawOverlay(int col, int row, int) {
    CStructureKind* k = Kind();
    // The overlay belongs to the whole building, so only its top left cell draws it; otherwise it
    // would be repeated for each covered cell.
    if (!k || k->Indestructible || col != screenLeft || row != screenTop) return;
    const int sx = view ? view->scrollX : 0, sy = view ? view->scrollY : 0;
    const int FH = std::max(k->FullHeight, k->TileHeight);
    const int left = k->SelectionX1 + (tileX - sx) * 32;
    const int right = k->SelectionX2 + (tileX - sx) * 32;
    // Measured from the top of the full picture, not of the footprint: a building 10 tiles down
    // the screen with TileHeight 2 and FullHeight 4 starts at tile row 8, or pixel 256.
    const int yy = (tileY + k->TileHeight - sy - FH) * 32 + k->SelectionY1 - altitude;
    if (g_pBall) {
        g_pBall->DrawPartKeyed(left, yy - 2, PictureRect{0, 0, 4, 4});
        g_pBall->DrawPartKeyed(right - 4, yy - 2, PictureRect{0, 0, 4, 4});
    }
    DrawHitPointBar(left, right, yy);
}

// The frame stands still while the building is fogged and goes on from there once it is seen
// again.
int CStructure::Tick() {
    const CStructureKind* k = GetStructureKind(picture);
    if (k && k->animationLength > 0 && fogState == 0) frame = (frame + 1) % k->animationLength;
    return 1;
}

// Returns 1 only when fog took away the selection. fogState ends as 0 for in sight, 1 for explored
// and 2 for neither.
int CStructure::UpdateFog() {
    if (OwnerSharesVision()) {
        fogState = 0;
        return 0;
    }
    const CStructureKind* k = GetStructureKind(picture);
    const int W = GetWidth(), H = GetHeight();
    const int FH = k ? std::max(k->FullHeight, H) : H;
    // One tile in view shows the whole building: a later column that is
    // only explored does not fog it again (it could not be pointed at).
    fogState = 2;
    for (int c = 0; c < W && fogState != 0; ++c)
        for (int r = H - FH; r <= H - 1; ++r) {
            const uint16_t bits = SightBitsAt(tileX + c, tileY + r);
            if (bits == 0xC000) {
                fogState = 0;
                break;
            }
            if (bits == 0x8000) fogState = 1;
        }
    if (fogState != 0 && selected) {
        selected = 0;
        dirty = 1;
        return 1;
    }
    return 0;
}

void CStructure::EmitLight() {
    const CStructureKind* k = GetStructureKind(picture);
    if (!view || !g_viewSettings.lighting || !k || k->LightRadius == 0 || hitPoints <= 0) return;
    const int r = k->LightRadius, p = k->LightPulse;
    int v = 32;
    if (p != 0) {
        const int c = view->tickCount;
        // A triangle wave around 32 that rises for p ticks and falls for p ticks. With p = 8 it
        // climbs from 28 to 35, then drops from 36 to 29.
        v = (c % (2 * p)) < p ? (c % p) - p / 2 + 32 : p / 2 - (c % p) + 32;
    }
    for (int i = screenLeft + r - 1; i <= screenRight + r; ++i)
        for (int j = screenTop + r - 1; j <= screenBottom + r; ++j) {
            // Corners up to three tiles outside the view are still lit; anything further is
            // dropped before the lookup.
            if (i < -3 || j < -3 || i >= view->viewTilesW + 3 || j >= view->viewTilesH + 3) continue;
            if (uint8_t* corner = CornerLightAt(*view, i, j)) *corner = static_cast<uint8_t>(v);
        }
    ++view->lightSources;
    view->WidenDirty((screenLeft - 2) * 32, (screenTop - 2) * 32, (screenRight + 3) * 32, (screenBottom + 3) * 32);
}

void CStructure::DrawOnMiniMap(int mx, int my, int s) {
    const int tx = x >> 8, ty = y >> 8;
    bool inView = false;
    // Tests the 2 by 2 block of tiles at the building's position; one tile in sight is enough to
    // show it.
    for (int k = 0; k < 4; ++k) inView |= (TileAt(tx + (k & 1), ty + (k >> 1)) & 0xC000) == 0xC000;
    if (!inView) return;
    const int c = owner ? std::clamp(owner->colour, 0, kSidePalettes - 1) : 0;
    if (static_cast<size_t>(c) >= g_unitPalettes.size() || !g_unitPalettes[size_t(c)]) return;
    const uint16_t colour = g_unitPalettes[size_t(c)]->GetRow(8)[164];
    const int W = GetWidth(), H = GetHeight();
    if (s >= 0) {
        // Each map tile is 1 << s pixels wide and the map image starts at tile 8: with s = 1, tile
        // 20 lands at mx + 24.
        const int l = mx + ((tx - 8) << s), t = my + ((ty - 8) << s);
        FillRect(l, t, l + (W << s), t + (H << s), colour);
    } else {
        // Any negative scale halves the position, so tile 20 lands at mx + 6, but the footprint
        // keeps one pixel per tile so that small buildings do not vanish.
        const int l = mx + (tx - 8) / 2, t = my + (ty - 8) / 2;
        FillRect(l, t, l + W, t + H, colour);
    }
}

namespace {

// Shared by both bridges: the piece number is used directly as the frame, with no animation or
// destroyed variant.
void DrawPiece(CStructure& b, int col, int row, int piece, int light) {
    CStructureKind* k = b.Kind();
    if (!k) return;
    CSprite256* set = k->GetSprites();
    if (!set) return;
    const int r = std::clamp(light, 0, 15);
    const int yy = row * 32 - b.elevation - b.altitude;
    set->Draw(col * 32, yy, piece, DrawRow(r), false);
    if (g_viewSettings.smoothing)
        if (CSprite256* second = k->GetSpritesB())
            second->DrawTranslucentWithPalette(col * 32, yy, piece, r, &set->GetPalette(), false);
}

}  // namespace

// Sorts the tile into a 3 by 3 grid of start, middle and end. On a bridge 4 wide and 5 high, tile
// (3, 2) gives 3 * 1 + 2 = 5. On a span one tile wide the start class wins, as 0 is tested first.
int CVerticalWoodenBridge::PieceAt(int dc, int dr) const {
    const int colClass = dc == 0 ? 0 : (dc == bridgeWidth - 1 ? 2 : 1);
    const int rowClass = dr == 0 ? 0 : (dr == bridgeHeight - 1 ? 2 : 1);
    return 3 * rowClass + colClass;
}

void CVerticalWoodenBridge::DrawBody(int col, int row, int light) {
    const int sx = view ? view->scrollX : 0, sy = view ? view->scrollY : 0;
    DrawPiece(*this, col, row, PieceAt(col + sx - tileX, row + sy - tileY), light);
}

// Start edges win over end edges when the span is one tile long. Inner tiles of the first row
// alternate between pieces 2 and 1, beginning with 2 at dc = 1. In the last row odd inner tiles
// are fixed at 12, while even ones cycle through 8 to 11 with the tick count.
int CHorisontalWoodenBridge::PieceAt(int dc, int dr, int tickCount) const {
    const bool firstCol = dc == 0, lastCol = !firstCol && dc == bridgeWidth - 1;
    const bool firstRow = dr == 0, lastRow = !firstRow && dr == bridgeHeight - 1;
    if (firstRow) return firstCol ? 0 : lastCol ? 3 : (dc & 1) + 1;
    if (lastRow) return firstCol ? 7 : lastCol ? 13 : (dc & 1) ? 12 : 8 + (tickCount & 3);
    return firstCol ? 4 : lastCol ? 6 : 5;
}

void CHorisontalWoodenBridge::DrawBody(int col, int row, int light) {
    const int sx = view ? view->scrollX : 0, sy = view ? view->scrollY : 0;
    DrawPiece(*this, col, row, PieceAt(col + sx - tileX, row + sy - tileY, view ? view->tickCount : 0), light);
}

void CBackPack::DrawBody(int, int, int light) {
    if (!g_pBackpackSprites || g_pBackpackSprites->GetFrameCount() == 0) return;
    const int w = g_pBackpackSprites->GetFrameWidth(0), h = g_pBackpackSprites->GetFrameHeight(0);
    // Frame 0 supplies the size for all bags, so the centring does not depend on `picture`.
    const int bx = centrePixelX - w / 2, by = centrePixelY - h / 2 - altitude - 4;
    const int r = std::clamp(light, 0, 15);
    g_pBackpackSprites->Draw(bx, by, picture, DrawRow(r), false);
    if (g_viewSettings.smoothing && g_pBackpackSpritesB)
        g_pBackpackSpritesB->DrawTranslucentWithPalette(bx, by, picture, r, &g_pBackpackSprites->GetPalette(), false);
}

void CBackPack::DrawShadow(int, int, int) {
    if (!g_pBackpackSprites || g_pBackpackSprites->GetFrameCount() == 0) return;
    const int w = g_pBackpackSprites->GetFrameWidth(0), h = g_pBackpackSprites->GetFrameHeight(0);
    const double t = ShadowSlant(view);
    const int slant = static_cast<int>(t * 65536);
    // Moves the shadow left by the slant over half the height: with t = 0.5 and h = 32 that is 8
    // pixels.
    const int bx = centrePixelX - w / 2 - static_cast<int>(t * (h / 2)), by = centrePixelY - h / 2 - altitude - 4;
    g_pBackpackSprites->DrawShadowSkewed(bx, by, picture, g_lighting.shadowA, slant, false);
    if (g_pBackpackSpritesB) g_pBackpackSpritesB->DrawShadowSkewed(bx, by, picture, g_lighting.shadowB, slant, false);
}
