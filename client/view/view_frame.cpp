// One frame of the mission screen: the terrain ring in the view buffer,
// copied to the back buffer, with lighting, objects, fog and overlays drawn
// over it inside a dirty rectangle that is then presented.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "client/view/game_view.h"
#include "media/draw_list.h"
#include "media/interface_pictures.h"
#include "media/mouse_pointer.h"
#include "media/primitives.h"
#include "media/video.h"
#include "ui/toolkit/ui_host.h"

namespace {

ClipRect ToClip(const CRect& r) { return ClipRect{r.left, r.top, r.right, r.bottom}; }

// An inverted rectangle counts as empty too, so callers can build one from unchecked edges and
// test it afterwards.
bool Empty(const CRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// An empty operand is skipped instead of merged. That lets a dirty area start from CRect{} and
// grow without its zero corner being pulled into the result.
CRect Unite(const CRect& a, const CRect& b) {
    if (Empty(a)) return b;
    if (Empty(b)) return a;
    return CRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                 std::max(a.bottom, b.bottom)};
}

// Rectangles that don't meet come out of the min and max inverted. They are turned into CRect{} so
// that later arithmetic on the edges starts from a plain empty rectangle.
CRect Intersect(const CRect& a, const CRect& b) {
    CRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
    if (Empty(r)) r = CRect{};
    return r;
}

// C++ keeps the sign of the dividend in %, so n is added before the second %: Wrap(-3, 20) goes
// -3, 17, 17. An n of zero or less gives 0 and avoids a division by zero.
int32_t Wrap(int32_t v, int32_t n) { return n > 0 ? ((v % n) + n) % n : 0; }

// Whether bands pay now and there are rows for them.
bool BandsWanted(const ClipRect& dirty) {
    return dirty.right > dirty.left && dirty.bottom > dirty.top && BandsPay();
}

// The values of the flash light by age / 2.
constexpr int32_t kFlashLight[11] = {36, 24, 12, 0, 12, 0, 12, 0, 20, 28, 36};

}  // namespace

// If DrawFrame leaves early because another screen is up, fullRedraw stays set and the next frame
// that does draw repaints everything.
void CGameView::Draw() {
    fullRedraw = 1;
    DrawFrame();
}

// Coordinates are relative to the view, not the screen, and may lie outside it. DrawFrame cuts the
// result to the view area and only then shifts it to screen position.
void CGameView::WidenDirty(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    dirtyRect = Unite(dirtyRect, CRect{left, top, right, bottom});
}

// The two arrays run in parallel and must grow together. hitCount is the live length: the drawing
// passes reset it to 0 and leave the arrays at their size, so entries past it are stale.
void CGameView::AddHitRect(const CRect& rect, uint16_t id) {
    if (static_cast<size_t>(hitCount) >= hitRects.size()) {
        hitRects.resize(hitRects.size() + 32);
        hitIds.resize(hitIds.size() + 32);
    }
    hitRects[static_cast<size_t>(hitCount)] = rect;
    hitIds[static_cast<size_t>(hitCount)] = id;
    ++hitCount;
}

// Resets what the frame gathers, then refills it. The resets have to come before PrepareObjects,
// and ComputeCellLight comes last, after the flashes have added their light.
void CGameView::PrepareFrame() {
    dirtyRect = CRect{};
    // The divisor is a fixed 4 and not the size of a pointer, so cellBufferBytes counts four bytes
    // to a cell whatever the pointer width. The fill below works in elements, not bytes.
    const size_t cells = static_cast<size_t>(cellBufferBytes) / 4;
    for (auto& layer : cellLayers) std::fill(layer, layer + cells, nullptr);
    std::memset(cornerLight, 255, static_cast<size_t>(cornerBufferBytes) / 4);
    lightSources = 0;
    PrepareObjects();
    for (int32_t y = -3; y <= viewTilesH + 7; ++y)
        for (int32_t x = -3; x <= viewTilesW + 3; ++x) {
            const int32_t fog = FogOfTile(TileAt(scrollX + x, scrollY + y));
            // Fog is stored for each corner, margin included, because DrawFog reads past the
            // view's last row and column. Only corners with fog 0 go on to widen the dirty
            // rectangle.
            cornerFog[CornerIndex(x, y)] = fog;
            if (fog != 0) continue;
            // Corners run one further than cells on both axes, so the last column and row of
            // corners borrow the extent of the last cell.
            const int32_t ci = CellIndex(std::min(x, viewTilesW + 2), std::min(y, viewTilesH + 6));
            if (g_viewSettings.animation)
                WidenDirty((x - 3) * 32, cellTop[ci] - 96, (x + 3) * 32, cellBottom[ci] + 96);
            else if (fogChanged)
                WidenDirty((x - 1) * 32, cellTop[ci] - 96, (x + 2) * 32, cellBottom[ci] + 96);
        }
    PrepareEffects();
    // The key packs the map tile with x in the low byte and y above it: 778 is x 10, y 3.
    for (const auto& [cell, age] : flashTiles) {
        const int32_t mx = cell & 0xff, my = cell >> 8;
        // Each table entry lasts two ticks: age 4 gives index 2, light 12. AgeFlashes drops a
        // flash at age 22, so the highest index reached through it is 21 / 2 = 10, and the min
        // keeps a larger age inside the table.
        AddLight(mx, my, 1, kFlashLight[std::min<uint32_t>(age / 2, 10)]);
        // With animation on, the loop above has already marked the surroundings of the unfogged
        // corners. Without it the flash must mark its own tiles, or its changing light would not
        // reach the screen.
        if (!g_viewSettings.animation) {
            const int32_t x = mx - scrollX, y = my - scrollY;
            WidenDirty((x - 1) * 32, (y - 2) * 32, (x + 2) * 32, (y + 2) * 32);
        }
    }
    for (const auto& [cell, flags] : tileMarks) {
        if (flags == 0) continue;
        const int32_t x = (cell & 0xff) - scrollX, y = (cell >> 8) - scrollY;
        if (x < -3 || x >= viewTilesW + 3 || y < -3 || y >= viewTilesH + 7) continue;
        // With lighting on, a mark dirties a wider area. For x = 10 that is columns 224 to 448,
        // against 288 to 384 without lighting.
        if (g_viewSettings.lighting)
            WidenDirty((x - 3) * 32, (y - 3) * 32, (x + 4) * 32, (y + 4) * 32);
        else
            WidenDirty((x - 1) * 32, (y - 3) * 32, (x + 2) * 32, (y + 2) * 32);
    }
    PrepareFlyingNumbers();
    ComputeCellLight();
}

// Walks each tile column downwards and merges cells with the same fog into one run, so a tall
// fogged area costs few calls. Corners a and b are the run's top left and right, c and d its
// bottom ones.
void CGameView::DrawFog() {
    const CRect screen = ScreenRect();
    // Half-fogged middles are drawn at the end, row by row across the view.
    HalveBatch halved;
    // The last cell here reads corners in row viewTilesH + 4, which is still inside the rows
    // PrepareFrame fills.
    const int32_t lastRow = viewTilesH + 3;
    for (int32_t x = 0; x < viewTilesW; ++x) {
        int32_t row = 0;
        while (row <= lastRow) {
            const int32_t a = cornerFog[CornerIndex(x, row)], b = cornerFog[CornerIndex(x + 1, row)];
            int32_t c = cornerFog[CornerIndex(x, row + 1)], d = cornerFog[CornerIndex(x + 1, row + 1)];
            const int32_t y0 = cornerY[CornerIndex(x, row)], y1 = cornerY[CornerIndex(x + 1, row)];
            int32_t end = row;  // last cell of the run
            // The run grows while both side edges keep their value. With 16, 16, 16, 8 down both
            // sides from row 0, end stops at 1: the run covers rows 0 and 1, and the next one
            // starts at row 2 with the change from 16 to 8.
            while (a == c && b == d && end != lastRow && cornerFog[CornerIndex(x, end + 2)] == c &&
                   cornerFog[CornerIndex(x + 1, end + 2)] == d)
                ++end;
            c = cornerFog[CornerIndex(x, end + 1)], d = cornerFog[CornerIndex(x + 1, end + 1)];
            const int32_t y2 = cornerY[CornerIndex(x, end + 1)], y3 = cornerY[CornerIndex(x + 1, end + 1)];
            // Flat means level edges exactly 32 rows apart. A level run whose edges are 64 rows
            // apart fails this and takes the calls that accept four separate corner heights.
            const bool flat = y0 == y1 && y2 == y3 && y2 == y0 + 32;
            const int32_t px = screen.left + x * 32, top = screen.top;
            // Four equal corners need no gradient: 16 is painted black, 8 is halved in the batch,
            // and other equal values, 0 among them, draw nothing.
            if (a == b && b == c && c == d) {
                if (a == 16) {
                    if (flat) BlackenColumn(px, top + y0, top + y2);
                    else BlackenCell(px, px + 32, top + y0, top + y1, top + y2, top + y3);
                } else if (a == 8) {
                    if (flat) halved.Column(px, top + y0, top + y2);
                    else halved.Cell(px, px + 32, top + y0, top + y1, top + y2, top + y3);
                }
            } else if (flat) {
                ShadeCell(px, top + y0, a, b, c, d);
            } else {
                ShadeCellCut(px, px + 32, top + y0, top + y1, top + y2, top + y3, a, b, c, d);
            }
            row = end + 1;
        }
    }
    halved.Flush();
}

void CGameView::DrawFrame() {
    IUiMainWindow& main = UiMainWindow();
    // Leaving here keeps pendingScrollX, pendingScrollY and fullRedraw as they are, so the next
    // mission frame still acts on them.
    if (main.GetScreenFlags() != 1) return;
    const CRect screen = ScreenRect();
    const CRect viewArea{0, 0, viewTilesW * 32, viewTilesH * 32};
    presentedRects.clear();
    UpdateAmbientSound();

    // A scroll of half the view or more is repainted whole. Besides saving strip work, this limit
    // is what lets the strip code below tell a wrapped ring offset from a plain one.
    if (std::abs(pendingScrollX) >= viewTilesW / 2 || std::abs(pendingScrollY) >= viewTilesH / 2) fullRedraw = 1;
    // The scroll must be applied before PrepareFrame, which uses scrollX and scrollY to turn map
    // tiles into view tiles.
    scrollX += pendingScrollX;
    scrollY += pendingScrollY;
    const bool moved = scrollX != lastScrollX || scrollY != lastScrollY;

    ComputeTerrainGeometry();
    PrepareFrame();

    dirtyRect = Intersect(dirtyRect, viewArea);
    CVisualObject* inventoryBar = FindChild(2);
    CVisualObject* spellBar = FindChild(3);
    // The key changes when either bar appears or goes, or when the number of log lines changes. A
    // change repaints the whole view, since the background those overlays covered has to be
    // restored.
    const intptr_t key = reinterpret_cast<intptr_t>(inventoryBar) + reinterpret_cast<intptr_t>(spellBar) +
                         static_cast<intptr_t>(MessageLogLines());
    const bool keyChanged = key != overlayKey;
    // A full redraw repaints the whole view: what a closed screen left over
    // the fogged parts is covered too.
    if (moved || viewDirty || keyChanged || fullRedraw) {
        dirtyRect = viewArea;
        viewDirty = 0;
    }
    bool animate = false;
    // At least four ticks pass between two steps of the animated terrain, however many frames are
    // drawn in between.
    if (tickCount - lastAnimTick > 3) {
        animate = true;
        lastAnimTick = tickCount;
    }
    CRect overlayRect;
    if (inventoryBar) overlayRect = Unite(overlayRect, inventoryBar->ScreenRect());
    if (spellBar) overlayRect = Unite(overlayRect, spellBar->ScreenRect());

    CRect dirtyScreen = dirtyRect;
    dirtyScreen.left += screen.left, dirtyScreen.right += screen.left;
    dirtyScreen.top += screen.top, dirtyScreen.bottom += screen.top;
    const ClipRect dirtyClip = ToClip(dirtyScreen);

    // The terrain ring, in view-buffer coordinates.
    const auto drawStart = std::chrono::steady_clock::now();
    const bool viewLocked = LockViewBuffer() != 0;
    // The bands draw into its memory after the unlock: it stays put while
    // unlocked, as the back buffer's does.
    const RenderTarget view = g_renderTarget;
    ClipRect savedClip;
    GetClipRect(&savedClip);
    const int32_t ringW = viewTilesW * 32, ringH = viewTilesH * 32;
    // A scroll's new strips are drawn by the bands, each the ring rows it
    // copies, when the bands copy every row of the ring.
    const bool scrolled = !fullRedraw && (pendingScrollX || pendingScrollY);
    const bool inBands =
        viewLocked && BandsWanted(dirtyClip) && (!scrolled || (dirtyClip.top <= 0 && dirtyClip.bottom >= ringH));
    ringStrips_.clear();
    // In band mode a strip is only queued here and DrawRingStrips lays it later. Otherwise it is
    // drawn at once, while the view buffer is locked.
    auto strip = [&](int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t rowShift) {
        if (right <= left || bottom <= top) return;
        if (inBands) {
            ringStrips_.push_back(RingStrip{ClipRect{left, top, right, bottom}, rowShift});
            return;
        }
        SetClipRectLTRB(left, top, right, bottom);
        DrawTerrainStrip(rowShift);
    };
    if (fullRedraw) {
        // The whole ring is redrawn, so its origin can return to 0. The queue stays empty, and
        // DrawRingStrips then has nothing to do.
        ringX = ringY = 0;
        SetClipRectLTRB(0, 0, ringW, ringH);
        DrawTerrainFull();
    } else if (pendingScrollX || pendingScrollY) {
        const int32_t oldX = ringX, oldY = ringY;
        ringX = Wrap(ringX + pendingScrollX, viewTilesW);
        // Both offsets are updated before a strip is laid, because the new ringY decides where
        // even a sideways strip is split.
        ringY = Wrap(ringY + pendingScrollY, viewTilesH);
        // The view's top row sits at ring row ringY * 32. Ring rows from there down take shift 0,
        // and those above it hold the bottom of the view and take -viewTilesH. With 15 tile rows
        // and ringY 4, ring row 128 is view row 0 and ring row 0 is view row 352.
        const int32_t split = ringY * 32;
        if (pendingScrollX) {
            const int32_t lo = std::min(oldX, ringX) * 32, hi = std::max(oldX, ringX) * 32;
            auto column = [&](int32_t left, int32_t right) {
                strip(left, 0, right, split, -viewTilesH);
                strip(left, split, right, ringH, 0);
            };
            // Scrolls are shorter than half the view here, so a gap of half or more means the
            // offset wrapped and the new columns lie at both ends. With 20 tiles, going from 18 by
            // 4 gives 2: lo is 64, hi is 576, and columns 0 to 64 and 576 to 640 are drawn.
            if (hi - lo >= ringW / 2) {
                column(0, lo);
                column(hi, ringW);
            } else {
                column(lo, hi);
            }
        }
        if (pendingScrollY) {
            const int32_t lo = std::min(oldY, ringY) * 32, hi = std::max(oldY, ringY) * 32;
            if (hi - lo >= ringH / 2) {
                strip(0, 0, ringW, lo, -viewTilesH);
                strip(0, hi, ringW, ringH, 0);
            } else {
                // Without a wrap, scrolling up puts the new rows just below the split, with shift
                // 0, and scrolling down puts them just above it. With 15 rows, going from 3 by 2
                // lays ring rows 96 to 160 with shift -15.
                strip(0, lo, ringW, hi, pendingScrollY < 0 ? 0 : -viewTilesH);
            }
        }
    } else if (animate && g_viewSettings.animation) {
        // Only a frame without a scroll or full redraw gets here. The ring is handled in two parts
        // because the rows on either side of the split need different shifts.
        SetClipRectLTRB(0, ringY * 32, ringW, ringH);
        DrawAnimatedTerrain(0);
        SetClipRectLTRB(0, 0, ringW, ringY * 32);
        DrawAnimatedTerrain(-viewTilesH);
    }
    SetClipRect(&savedClip);
    UnlockViewBuffer();

    LockBackBuffer();
    SetClipRect(&dirtyClip);
    const bool lit = lightSources > 0 && g_viewSettings.lighting;
    if (inBands) {
        DrawPassesInBands(dirtyClip, lit, view);
    } else {
        PresentViewRing(ringX, ringY, ringW, ringH);
        // The clip is set again so that lighting and objects start from the dirty rectangle
        // whatever the ring copy left behind.
        SetClipRect(&dirtyClip);
        if (lit) DrawLighting();
        DrawObjectsAndFog();
    }
    const auto drawn = std::chrono::steady_clock::now() - drawStart;
    FrameDrawn(inBands, std::chrono::duration_cast<std::chrono::nanoseconds>(drawn).count(), dirtyClip.bottom - dirtyClip.top);
    RelockBackBuffer();
    SetClipRect(&dirtyClip);
    DrawSideBarEdge(inventoryBar, spellBar);

    const ClipRect viewClip = ToClip(screen);
    // Overlays are clipped to the whole view and not to the dirty rectangle, since they may lie
    // outside it. Their areas are presented separately below.
    SetClipRect(&viewClip);
    DrawOverlays();
    const CRect statsBox{screen.right - 180, screen.top + 30, screen.right - 30, screen.top + 105};
    const bool stats = UiMainWindow().GetNetworkRole() == NetworkRole::kClient && g_viewSettings.netStats;
    if (stats) DrawNetStats(statsBox);
    // The rows under the last whole tile row belong to no tile: what a bar
    // closed over them left there goes.
    const CRect below{screen.left, screen.top + viewArea.bottom, screen.right, g_screenRect.bottom};
    const bool clearBelow = keyChanged && !Empty(below);
    if (clearBelow) {
        const ClipRect belowClip = ToClip(below);
        SetClipRect(&belowClip);
        FillRect(below.left, below.top, below.right, below.bottom, 0);
    }
    SetClipRect(&savedClip);
    for (CVisualObject* child : m_children)
        if (!child->TestFlags(VOF_HIDDEN)) child->Draw();
    UnlockBackBuffer();
    UpdateCursor();

    // Empty rectangles are dropped here, so the callers can pass bands without checking them.
    // presentedRects keeps what was really presented in this frame.
    auto present = [&](const CRect& r) {
        if (Empty(r)) return;
        ClipRect c = ToClip(r);
        presentedRects.push_back(r);
        PresentRect(&c);
    };
    if (!keyChanged && !Empty(overlayRect)) {
        // The overlay's parts outside the dirty rectangle, as bands.
        const CRect inner = Intersect(overlayRect, dirtyScreen);
        if (Empty(inner)) {
            present(overlayRect);
        } else {
            // The four bands surround inner without overlapping. For an overlay 0,400 to 640,480
            // and inner 100,400 to 300,450, the top band is empty, the bottom one is rows 450 to
            // 480, and the sides are columns 0 to 100 and 300 to 640.
            present(CRect{overlayRect.left, overlayRect.top, overlayRect.right, inner.top});
            present(CRect{overlayRect.left, inner.bottom, overlayRect.right, overlayRect.bottom});
            present(CRect{overlayRect.left, inner.top, inner.left, inner.bottom});
            present(CRect{inner.right, inner.top, overlayRect.right, inner.bottom});
        }
    }
    overlayKey = key;
    present(dirtyScreen);
    if (clearBelow) present(below);
    if (stats) present(statsBox);

    // The requests are cleared only now that the ring, the dirty rectangle and the presents have
    // used them.
    fullRedraw = 0;
    pendingScrollX = pendingScrollY = 0;
    lastScrollX = scrollX;
    lastScrollY = scrollY;
}

void CGameView::DrawRingStrips(const RenderTarget& view, const ClipRect& rows) {
    if (ringStrips_.empty()) return;
    const int32_t ringH = viewTilesH * 32;
    // Back-buffer row y shows ring row (y + oy) mod ringH, as CopyViewRing copies.
    const int32_t oy = Wrap(ringY * 32, ringH);
    const RenderTarget back = g_renderTarget;
    g_renderTarget = view;
    auto draw = [&](int32_t top, int32_t bottom) {
        for (const RingStrip& s : ringStrips_) {
            g_clipRect = ClipRect{s.clip.left, std::max(s.clip.top, top), s.clip.right, std::min(s.clip.bottom, bottom)};
            if (g_clipRect.bottom > g_clipRect.top) DrawTerrainStrip(s.rowShift);
        }
    };
    // A band may cross the ring's end and then needs two parts. With ringH 480 and oy 128, rows
    // 320 to 400 become 448 to 528, drawn as 448 to 480 and 0 to 48. A band wholly past the end
    // gives an empty first part, which the clip test skips.
    const int32_t top = rows.top + oy, bottom = rows.bottom + oy;
    draw(top, std::min(bottom, ringH));
    if (bottom > ringH) draw(std::max(top, ringH) - ringH, bottom - ringH);
    // The caller copies the ring into the back buffer straight after this, so the target and the
    // band's clip must be put back.
    g_renderTarget = back;
    g_clipRect = rows;
}

// Works in two rounds: first the ring and its light while the object calls are recorded, then the
// recorded calls and the fog. FinishBands must come between them, or objects could be painted over
// by a band still copying the ring.
void CGameView::DrawPassesInBands(const ClipRect& dirty, bool lit, const RenderTarget& view) {
    const RenderTarget back = g_renderTarget;
    const int32_t ringW = viewTilesW * 32, ringH = viewTilesH * 32;
    // Rounds up so that a partial band at the bottom is kept. Were kBandRows 64, 100 dirty rows
    // would make two bands, of 64 and 36 rows.
    const int32_t count = (dirty.bottom - dirty.top + kBandRows - 1) / kBandRows;
    auto band = [&](int32_t i) {
        g_renderTarget = back;
        g_clipRect = ClipRect{dirty.left, dirty.top + i * kBandRows, dirty.right,
                              std::min(dirty.bottom, dirty.top + (i + 1) * kBandRows)};
        return g_clipRect;
    };
    // The workers lay the ring's new strips, copy it and light it while the
    // object passes run here once, their calls kept, their hit rectangles
    // recorded.
    StartBands(count, [&](int i) {
        DrawRingStrips(view, band(i));
        CopyViewRing(view, back, ringX, ringY, ringW, ringH);
        if (lit) DrawLighting();
    });
    hitCount = 0;
    frameList_.Begin(back);
    DrawObjectPasses();
    frameList_.End();
    FinishBands();
    g_renderTarget = back;
    if (frameList_.Broken()) {
        // Nothing of the passes was drawn: again, straight over the ring.
        SetClipRect(&dirty);
        // This runs the object passes a second time. It starts by setting hitCount to 0, so the
        // rectangles recorded in the first run are not entered twice.
        DrawObjectsAndFog();
        return;
    }
    RunBands(count, [&](int i) {
        frameList_.DrawBand(band(i));
        DrawFog();
    });
    SetClipRect(&dirty);
}

void CGameView::DrawObjectsAndFog() {
    hitCount = 0;
    DrawObjectPasses();
    RelockBackBuffer();
    DrawFog();
}

// Lets the mouse pointer move in the middle of a frame by releasing the back buffer around its
// update. The clip is saved and set again so that the pass after it stays within the same bounds.
void CGameView::RelockBackBuffer() {
    // Passes drawn outside a frame's lock (into a caller's own target) have
    // nothing to release.
    if (GetBackBufferLockCount() == 0) {
        g_mousePointer.Update();
        return;
    }
    ClipRect clip;
    GetClipRect(&clip);
    UnlockBackBuffer();
    g_mousePointer.Update();
    LockBackBuffer();
    SetClipRect(&clip);
}

void CGameView::DrawSideBarEdge(CVisualObject* inventoryBar, CVisualObject* spellBar) {
    const CRect screen = ScreenRect();
    const int32_t right = screen.right, left = screen.left;
    if (inventoryBar && spellBar) {
        const CRect s = spellBar->ScreenRect(), i = inventoryBar->ScreenRect();
        FillRect(right - 32, s.top + 2, right, i.bottom, 0);
        FillRect(left, s.bottom, right, s.bottom + 4, 0);
    } else if (spellBar) {
        const CRect s = spellBar->ScreenRect();
        FillRect(right - 32, s.top + 2, right, screen.bottom, 0);
    } else if (inventoryBar && g_screenRect.right == 800) {
        const CRect i = inventoryBar->ScreenRect();
        FillRect(right - 32, i.top + 2, right, screen.bottom, 0);
    }
    // Draws the left 16 columns of a picture against the view's right edge. A picture that is
    // absent or not loaded leaves its part undrawn.
    auto piece = [&](CBmp64k* picture, int32_t top, int32_t height) {
        if (!picture || !picture->IsLoaded()) return;
        picture->DrawPartKeyed(right - 16, top, PictureRect{0, 0, 16, height});
    };
    const int32_t top = screen.top;
    piece(g_pCrystalL, top, 158);
    // The same test decides in the input code whether the selection can take commands, so this
    // edge and the keys agree.
    const bool heads = selectedCount == 0 || (commandFlags & 0x24) != 0;
    piece(heads ? g_pHeadsL : g_pCommandBarL, top + 158, 80);
    const bool info = panels.infoWindow && !panels.infoWindow->TestFlags(VOF_HIDDEN);
    piece(info ? g_pHumanBackL : g_pTextBackL, top + 238, 242);
    const int32_t screenH = g_screenRect.bottom - g_screenRect.top;
    auto whole = [](CBmp64k* p) { return p && p->IsLoaded() ? p->GetFrameHeight(0) : 0; };
    // The three pieces above fill 158 + 80 + 242 = 480 rows. Screens up to 600 rows high add one
    // filler below them. Taller ones add a filler of its own height h and then another text back:
    // with h 46 the column would end at 768.
    if (screenH > 600) {
        const int32_t h = whole(g_pExtra1024L);
        piece(g_pExtra1024L, top + 480, h);
        piece(g_pTextBackL, top + 480 + h, 242);
    } else if (screenH > 480) {
        piece(g_pExtra800L, top + 480, whole(g_pExtra800L));
    }
}
