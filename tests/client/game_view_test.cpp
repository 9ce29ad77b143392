// The viewport, scroll clamps, terrain ring, fog, light and sight of the
// mission screen, on the headless display.
#include <gtest/gtest.h>

#include <cstring>

#include <array>

#include "client/objects/structure.h"
#include "media/draw_list.h"
#include "media/lens_table.h"
#include "media/primitives.h"
#include "resources/game_tables.h"
#include "tests/client/view_fixture.h"
#include "worldmap/cplayer.h"

namespace {

// Each test starts a view on a map through StartView, then edits tiles, altitudes, marks or
// globals and runs either single steps or whole frames. Steps that depend on the ground run in the
// order ComputeTerrainGeometry, PrepareFrame, then lights and ComputeCellLight. Draw gives a full
// picture, while DrawFrame also applies pending scrolls and presents only what changed. With
// scroll at 20, map tile (25, 26) is view cell (5, 6), which is how most expected positions are
// found.
class GameView : public ViewFixture {};

TEST_F(GameView, TheViewportIsCutToWholeTilesAndSizesItsBuffers) {
    struct Case {
        int32_t w, h, tilesW, tilesH;
    } cases[] = {{640, 576, 20, 18}, {480, 480, 15, 15}, {864, 768, 27, 24}, {500, 470, 15, 14}};
    StartView(640, 480, 64, 64);
    for (const Case& c : cases) {
        CGameView view(0, 0, c.w, c.h);
        EXPECT_EQ(view.viewTilesW, c.tilesW) << c.w;
        EXPECT_EQ(view.viewTilesH, c.tilesH) << c.h;
        EXPECT_EQ(view.GetRect().bottom, c.tilesH * 32) << "the bottom moves up to whole tiles";
        // Cells have a margin of 3 columns on both sides, 3 rows above and 7 below, at four bytes
        // each: 15 x 15 tiles need 21 * 25 * 4 = 2100. Corners need one more column and row than
        // cells.
        EXPECT_EQ(view.cellBufferBytes, (c.tilesW + 6) * (c.tilesH + 10) * 4);
        EXPECT_EQ(view.cornerBufferBytes, (c.tilesW + 7) * (c.tilesH + 11) * 4);
        EXPECT_EQ(view.scrollX, 8) << "no map: the scroll position stays";
        EXPECT_EQ(view.players.size(), 1u);
    }
    // The last view made is the one the global names, until it goes.
    view_.reset();
    EXPECT_EQ(g_gameView, nullptr);
}

TEST_F(GameView, ScrollRequestsAccumulateAndAreClampedToThePlayableArea) {
    StartView(640, 480, 64, 64);  // a 480-pixel view: 15 tiles, scroll in [8, 41]
    struct Case {
        // The clamp works on scrollX plus everything pending, not on single requests: from 10, two
        // requests of 20 would reach 50, are held at 41, and so leave 31 pending. From 10, -100
        // stops at 8 and leaves -2.
        int32_t from, first, second, pending;
    } cases[] = {{10, -100, 0, -2}, {10, 5, 4, 9}, {10, 20, 20, 31}, {40, 3, 0, 1}, {10, -1, -1, -2}};
    for (const Case& c : cases) {
        view_->scrollX = c.from;
        // Requests add up until a frame consumes them, so what the previous case left has to be
        // cleared.
        view_->pendingScrollX = 0;
        view_->ScrollX(c.first);
        view_->ScrollX(c.second);
        EXPECT_EQ(view_->pendingScrollX, c.pending) << c.from << " " << c.first << " " << c.second;
    }
}

TEST_F(GameView, OnAMapNarrowerThanTheViewTheUpperBoundWinsAndOffMapCellsAreBlack) {
    StartView(640, 480, 20, 20);  // 15-tile view: max scroll 20 - 8 - 15 = -3
    view_->ScrollX(0);
    view_->ScrollY(0);
    // The scroll starts at 8, and even a request of 0 is clamped. The lower bound of 8 lies above
    // the upper bound of -3 here, and the upper one decides: -3 - 8 = -11.
    EXPECT_EQ(view_->pendingScrollX, -11);
    view_->DrawFrame();
    EXPECT_EQ(view_->scrollX, -3);
    // Column 0 shows map column -3: never seen, so black; column 3 is on the map.
    EXPECT_EQ(BackPixel(10, 200), 0);
    EXPECT_NE(BackPixel(3 * 32 + 10, 11 * 32 + 10), 0);
}

// One-tile scrolls each way and across the ring's wrap leave the same
// picture as a full redraw at the new position.
TEST_F(GameView, AScrolledFrameEqualsAFullRedrawThere) {
    // Water frames depend on the tick when animation is on; without it both pictures can be
    // compared pixel by pixel.
    g_viewSettings.animation = 0;
    StartView(640, 480, 64, 64);
    // Uneven ground, with altitudes from 0 to 16, makes neighbouring cells differ, so a row or
    // column copied to the wrong place shows up.
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) Altitude(x, y) = int8_t(((x * 5 + y * 3) % 9) * 2);
    struct Case {
        const char* what;
        int32_t dx, dy, steps;
    } cases[] = {
        {"right", 1, 0, 1},   {"left, wrapping from 0", -1, 0, 1}, {"down", 0, 1, 1},
        {"up, wrapping from 0", 0, -1, 1}, {"diagonal", 1, 1, 1}, {"right past the wrap", 1, 0, 16},
        {"down past the wrap", 0, 1, 16},  {"three left", -3, 0, 2},
    };
    for (const Case& c : cases) {
        // Every case begins with a full draw at 20, so nothing left by the case before can hide an
        // error. The longest runs end at 36, inside the scroll range of 8 to 41, so no step is cut
        // by the clamp.
        view_->scrollX = view_->scrollY = 20;
        view_->Draw();
        for (int i = 0; i < c.steps; ++i) {
            view_->ScrollX(c.dx);
            view_->ScrollY(c.dy);
            // The frame is drawn inside the loop so that each step is scrolled by itself;
            // otherwise the requests would merge into one large scroll.
            view_->DrawFrame();
        }
        // The pixels are copied first, because the full redraw below replaces them.
        const std::vector<uint16_t> scrolled = ViewPixels();
        view_->Draw();
        EXPECT_EQ(scrolled, ViewPixels()) << c.what;
    }
}

TEST_F(GameView, AQuietFramePresentsOnlyWhatChangedAndTheOverlayKeyPresentsTheWholeViewOnce) {
    // Animated water would count as a change in frames that have to be quiet.
    g_viewSettings.animation = 0;
    StartView(640, 480, 64, 64);
    view_->scrollX = view_->scrollY = 20;
    view_->DrawFrame();
    const CRect whole{0, 0, 480, 480};
    ASSERT_EQ(view_->presentedRects.size(), 1u);
    EXPECT_EQ(view_->presentedRects[0].right, whole.right);
    // Cleared by hand, so that fog reported by the first frame is not taken for a change in the
    // second.
    view_->fogChanged = 0;
    view_->DrawFrame();
    EXPECT_TRUE(view_->presentedRects.empty()) << "nothing moved, nothing lit";

    // A light widens the dirty rectangle by its square, without animation.
    view_->flashTiles[uint16_t(25 | 25 << 8)] = 0;
    view_->DrawFrame();
    ASSERT_EQ(view_->presentedRects.size(), 1u);
    EXPECT_EQ(view_->presentedRects[0].left, (25 - 20 - 2) * 32);
    EXPECT_EQ(view_->presentedRects[0].right, (25 - 20 + 3) * 32);
    // Without the light the dirty rectangle is empty again, so what the next frames present comes
    // from the bar alone.
    view_->flashTiles.clear();

    // The bar covers rows 300 to 400 of the view. Its first frame changes the overlay key and
    // presents everything; from the second on it is presented by its own rectangle.
    auto* bar = new CVisualObject(3, 0, 300, 480, 400, nullptr);
    view_->AddChild(bar);
    view_->DrawFrame();
    ASSERT_FALSE(view_->presentedRects.empty());
    EXPECT_EQ(view_->presentedRects.back().bottom, 480) << "a new key: the whole view";
    view_->DrawFrame();
    ASSERT_EQ(view_->presentedRects.size(), 1u) << "the same key: only the bar outside the dirty rectangle";
    EXPECT_EQ(view_->presentedRects[0].top, 300);
    EXPECT_EQ(view_->presentedRects[0].bottom, 400);
}

TEST_F(GameView, FogBlackensNeverSeenHalvesSeenBeforeAndShadesTheEdgeBetween) {
    g_viewSettings.animation = 0;
    StartView(640, 480, 64, 64);
    view_->scrollX = view_->scrollY = 20;
    view_->Draw();
    const std::vector<uint16_t> clear = ViewPixels();
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            // The view is split by columns: 0 to 4 never seen, 5 to 9 seen before, the rest in
            // view. Both sight bits are cleared first, since tiles that start in view would
            // otherwise stay so.
            const int32_t vx = x - 20;
            Tile(x, y) = uint16_t((Tile(x, y) & 0x3fff) | (vx < 5 ? 0 : vx < 10 ? 0x8000 : 0xc000));
        }
    view_->viewDirty = 1;  // as a refresh of the sight marks does
    view_->Draw();
    const std::vector<uint16_t> fogged = ViewPixels();
    // The view is 480 pixels wide, so a row starts at y * 480.
    auto at = [](const std::vector<uint16_t>& p, int x, int y) { return p[size_t(y) * 480 + x]; };
    EXPECT_EQ(at(fogged, 40, 100), 0) << "never seen";
    const uint16_t half = at(fogged, 7 * 32 + 5, 100), full = at(clear, 7 * 32 + 5, 100);
    EXPECT_NE(half, full) << "seen before: darker";
    // The low five bits of a 16-bit pixel are blue, so this channel can be checked without
    // unpacking the others.
    EXPECT_EQ(half & 0x001f, (full & 0x001f) >> 1) << "blue halved";
    EXPECT_EQ(at(fogged, 12 * 32 + 5, 100), at(clear, 12 * 32 + 5, 100)) << "in view";
    // The column between 16 and 8 fades from black to half.
    const uint16_t left = at(fogged, 4 * 32 + 2, 100), right = at(fogged, 4 * 32 + 29, 100);
    EXPECT_NE(left, right);
    EXPECT_EQ(view_->FogOfTile(0x8000), 8);
    // Without 0x8000 a tile counts as never seen, even if the in-view bit 0x4000 is set.
    EXPECT_EQ(view_->FogOfTile(0x4000), 16);
}

TEST_F(GameView, WaterPicksItsFrameByTileAndTickOnlyWithAnimation) {
    StartView(640, 480, 64, 64);
    view_->tickCount = 8;  // tick / 4 = 2
    struct Case {
        int animation, kind, mx, my;
        bool animatedPass;
        int32_t expected;
    } cases[] = {
        {1, 9, 3, 5, false, 8 + ((4 * 5 + 9 + 2) & 3)},
        {1, 9, 3, 5, true, 8 + ((9 + 3 + 15 + 2) & 3)},
        {0, 10, 3, 5, false, 8},
        {0, 11, 3, 5, true, 8},
        {1, 1, 3, 5, false, 1},
    };
    for (const Case& c : cases) {
        g_viewSettings.animation = c.animation;
        EXPECT_EQ(view_->WaterKind(c.kind, c.mx, c.my, c.animatedPass), c.expected) << c.kind << " " << c.animation;
    }
}

TEST_F(GameView, ALightLightsTheCornersOfItsDiscAndTheCellsAroundIt) {
    StartView(640, 480, 64, 64);
    view_->scrollX = view_->scrollY = 20;
    view_->ComputeTerrainGeometry();
    view_->PrepareFrame();
    // Collects the corners a light has touched, margins included, row by row from the top. 255
    // stands for no light, which PrepareFrame must have laid down first.
    auto lit = [&] {
        std::vector<std::pair<int, int>> out;
        for (int32_t y = -3; y <= view_->viewTilesH + 7; ++y)
            for (int32_t x = -3; x <= view_->viewTilesW + 3; ++x)
                if (view_->cornerLight[view_->CornerIndex(x, y)] != 255) out.push_back({x, y});
        return out;
    };
    // Even a radius of 0 lights the four corners of its own cell, (5, 6) to (6, 7).
    view_->AddLight(25, 26, 0, 4);
    EXPECT_EQ(lit(), (std::vector<std::pair<int, int>>{{5, 6}, {6, 6}, {5, 7}, {6, 7}}));
    EXPECT_EQ(view_->lightSources, 4);

    // cornerBufferBytes counts four bytes a corner but the light uses one, hence the division. The
    // reset keeps the first light out of the second count.
    std::memset(view_->cornerLight, 255, size_t(view_->cornerBufferBytes) / 4);
    view_->AddLight(25, 26, 2, 4);
    // The eight offsets are 0..2 by 0..2 without (2, 2), whose sum is 8. A quadrant starts from
    // each corner of the cell, so four of them make 32 corners.
    EXPECT_EQ(lit().size(), 4u * 8) << "i*i + j*j < 6: eight offsets a quadrant";

    g_viewSettings.lighting = 0;
    std::memset(view_->cornerLight, 255, size_t(view_->cornerBufferBytes) / 4);
    view_->AddLight(25, 26, 2, 4);
    EXPECT_TRUE(lit().empty()) << "lighting off";
}

TEST_F(GameView, TheCellLightFollowsAmbientMarksAndLights) {
    // g_lighting is global and outlives the view, so it is put back at the end for later tests.
    const Lighting saved = g_lighting;
    g_lighting.terrainLightA = 40;
    StartView(640, 480, 64, 64);
    view_->scrollX = view_->scrollY = 20;
    // Marks are keyed by map tile, so column 22 at scroll 20 is cell column 2. The mark 0x8000
    // makes a cell's light 0, and 0x4000 makes it 12, whatever the ambient light of 10.
    view_->tileMarks[uint16_t(22 | 22 << 8)] = 0x8000;
    view_->tileMarks[uint16_t(24 | 22 << 8)] = 0x4000;
    view_->ComputeTerrainGeometry();
    view_->PrepareFrame();
    EXPECT_EQ(view_->cellLight[view_->CellIndex(0, 0)], 10) << "ambient / 4";
    EXPECT_EQ(view_->cellLight[view_->CellIndex(2, 2)], 0);
    EXPECT_EQ(view_->cellLight[view_->CellIndex(4, 2)], 12);
    view_->AddLight(30, 30, 0, 0);
    // Cell light is derived from the corners, so it has to be computed again after a light is
    // added. With all corners at ambient the sum gives (4 * 40) >> 4 = 10, the same as ambient /
    // 4.
    view_->ComputeCellLight();
    // Cell (10, 10) has all four corners lit at 0: min(0 >> 4, 10).
    EXPECT_EQ(view_->cellLight[view_->CellIndex(10, 10)], 0);
    // Cell (9, 9) has one corner lit at 0, three at ambient: (3 * 40) >> 4 = 7.
    EXPECT_EQ(view_->cellLight[view_->CellIndex(9, 9)], 7);
    g_lighting = saved;
}

// The objects' light is the time of day's ambient darkness, as the clock
// of the mission sets it.
TEST_F(GameView, TheCellLightDarkensWithTheTimeOfDay) {
    const Lighting saved = g_lighting;
    const int savedFlow = g_showTimeFlow;
    StartView(640, 480, 64, 64);
    view_->scrollX = view_->scrollY = 20;
    struct Case {
        int timeFlow;
        uint32_t minute;  // of the day
        // Lower is brighter: 14 at noon gives 3, 32 at midnight gives 8. With the time flow
        // switched off midnight keeps the daytime 14.
        int ambient;      // the light of a cell no source reaches
    } cases[] = {{1, 12 * 60, 14 / 4}, {1, 0, 32 / 4}, {1, 23 * 60, 32 / 4}, {0, 0, 14 / 4}};
    for (const Case& c : cases) {
        g_showTimeFlow = c.timeFlow;
        // gameTime 0 is six in the morning and a minute is 16 units: noon is 360 * 16 = 5760,
        // midnight 1080 * 16 = 17280. Adding 1440 first keeps the unsigned subtraction from going
        // below zero.
        view_->gameTime = ((c.minute + 1440 - 360) % 1440) * 16;
        view_->UpdateTimeOfDay(1);
        view_->ComputeTerrainGeometry();
        view_->PrepareFrame();
        EXPECT_EQ(view_->cellLight[view_->CellIndex(3, 3)], c.ambient) << c.minute << " " << c.timeFlow;
    }
    // A light of 0 on all four corners of a cell makes it the brightest at night too.
    view_->AddLight(30, 30, 0, 0);
    view_->ComputeCellLight();
    EXPECT_EQ(view_->cellLight[view_->CellIndex(10, 10)], 0);
    // The ambient light here is the 14 of the last case in the table, so (3 * 14) >> 4 = 2;
    // changing the order of the cases changes this value.
    EXPECT_EQ(view_->cellLight[view_->CellIndex(9, 9)], (3 * 14) >> 4);
    g_showTimeFlow = savedFlow;
    g_lighting = saved;
}

TEST_F(GameView, ACellWithOneCornerRaisedIsDrawnAsAQuad) {
    g_viewSettings.animation = 0;
    StartView(640, 480, 64, 64);
    view_->scrollX = view_->scrollY = 20;
    view_->Draw();
    const std::vector<uint16_t> flat = ViewPixels();
    Altitude(26, 25) = 1;  // the lower-right corner of cell (5, 4)
    view_->Draw();
    const std::vector<uint16_t> raised = ViewPixels();
    // One unit of altitude lifts a corner by one pixel. Tile (26, 25) is corner (6, 5) at scroll
    // 20, so its y goes from 160 to 159.
    EXPECT_EQ(view_->cornerY[view_->CornerIndex(6, 5)], 5 * 32 - 1);
    auto at = [](const std::vector<uint16_t>& p, int x, int y) { return p[size_t(y) * 480 + x]; };
    // The cell's top-left stays; its bottom edge near the raised corner moves.
    EXPECT_EQ(at(flat, 5 * 32 + 1, 4 * 32 + 1), at(raised, 5 * 32 + 1, 4 * 32 + 1));
    // Only the cell's lowest pixel row is searched, and one differing pixel is enough, since
    // neighbouring texels may have equal colours.
    bool changed = false;
    for (int x = 5 * 32; x < 6 * 32; ++x) changed |= at(flat, x, 5 * 32 - 1) != at(raised, x, 5 * 32 - 1);
    EXPECT_TRUE(changed);
}

TEST_F(GameView, SightFieldsReachAsFarAsTheirRangeOverTheGround) {
    StartView(640, 480, 64, 64);
    // Counts the steps from the centre, entry (20, 20), in one direction until the field is no
    // longer positive. The limit of 20 steps keeps the indices within 0 to 40.
    auto reach = [&](int dx, int dy) {
        int n = 0;
        while (n < 20 && view_->sightField[20 + dx * (n + 1)][20 + dy * (n + 1)] > 0) ++n;
        return n;
    };
    view_->MarkSight(30, 30, 1280);
    // The centre starts at half the range plus 64: 1280 / 2 + 64 = 704. The range is five tiles of
    // 256 units, reached along rows and columns; diagonal steps cost more, so only three fit.
    EXPECT_EQ(view_->sightField[20][20], 704);
    EXPECT_EQ(reach(1, 0), 5);
    EXPECT_EQ(reach(-1, 0), 5);
    EXPECT_EQ(reach(0, 1), 5);
    EXPECT_EQ(reach(1, 1), 3);
    EXPECT_EQ(reach(-1, -1), 3);

    view_->MarkSight(30, 30, 0);
    EXPECT_EQ(reach(1, 0), 0) << "no range: only the centre's 64, which reaches no neighbour";

    // A cell 64 above costs 64 more; one 64 below 64 less.
    view_->MarkSight(30, 30, 1280);
    // The first index is the column, so [22][20] is two tiles right of the centre, map tile (32,
    // 30). Its level over flat ground is kept before the altitude changes.
    const int32_t level = view_->sightField[22][20];
    Altitude(32, 30) = 64;
    view_->MarkSight(30, 30, 1280);
    EXPECT_EQ(view_->sightField[22][20], level - 64);
    Altitude(32, 30) = -64;
    view_->MarkSight(30, 30, 1280);
    EXPECT_EQ(view_->sightField[22][20], level + 64);

    // Outside the playable area nothing is computed, and the first empty ring ends it.
    view_->MarkSight(3, 3, 1280);
    for (auto& column : view_->sightField)
        for (int32_t v : column) EXPECT_LE(v, 704);
    EXPECT_EQ(view_->sightField[21][20], 0);
}

TEST_F(GameView, RefreshingVisionTurnsInViewIntoSeenBefore) {
    StartView(640, 480, 64, 64);
    view_->RefreshVision();
    // Losing sight clears only 0x4000; 0x8000 stays, so ground once explored is not black again.
    EXPECT_EQ(Tile(30, 30) & 0xc000, 0x8000);
    view_->MarkSight(30, 30, 1280);
    // MarkSight only fills the field around its centre, and this call carries it over to the map
    // tiles, so both need the same position. Tile 35 is the fifth step and comes into view; 37 is
    // out of reach.
    view_->ApplySightField(30, 30);
    EXPECT_EQ(Tile(35, 30) & 0xc000, 0xc000);
    EXPECT_EQ(Tile(37, 30) & 0xc000, 0x8000);
    EXPECT_EQ(view_->fogChanged, 1);
}

// Objects that write down their draws; each stands in one cell of a layer.
std::vector<std::string> g_drawn;

// The view has to be set before AddToDrawLayer, which writes the object straight into its cell
// without using its world position. Shadow, overlay and light do nothing, so g_drawn holds bodies
// only, in drawing order.
template <class Base>
struct Recorded : Base {
    Recorded(std::string n, int layer, int cx, int cy) : label(std::move(n)), layerIndex(layer), cellX(cx), cellY(cy) {}
    void AddToDrawLayer() override { this->view->cellLayers[size_t(layerIndex)][this->view->CellIndex(cellX, cellY)] = this; }
    void DrawBody(int, int, int) override { g_drawn.push_back(label); }
    void DrawShadow(int, int, int) override {}
    void DrawOverlay(int, int, int) override {}
    void EmitLight() override {}
    std::string label;
    int layerIndex, cellX, cellY;
};

TEST_F(GameView, FlatStructuresGoUnderBagsAndHiddenEnemiesAreNotDrawn) {
    g_viewSettings.animation = 0;
    StartView(640, 480, 64, 64);
    view_->scrollX = view_->scrollY = 20;
    // The kinds are appended in the order flat, then not flat, so that pictures 0 and 1 of the
    // structures below select them.
    for (int flat : {1, 0}) {
        auto kind = std::make_unique<CStructureKind>("none");
        kind->Flat = flat;
        g_structureKinds.push_back(std::move(kind));
    }
    CPlayer own = CPlayer::CPlayerIdName(2, 1), ally = CPlayer::CPlayerIdName(3, 2), enemy = CPlayer::CPlayerIdName(4, 3);
    // Index 3 matches the ally, made with 3 as its first argument. The enemy has no such entry, so
    // only the ally's unseen object is still drawn.
    own.relations[3] = CPlayer::kSharesVision;
    view_->ownPlayer = &own;
    auto add = [&](uint16_t id, CGameObject* o, CPlayer* owner = nullptr, bool unseen = false) {
        o->view = view_.get();
        o->owner = owner;
        // The entry holds 32 in its upper half and 100 in its lower half; it is what makes the
        // object unseen.
        if (unseen) o->timedEffects.push_back(32u << 16 | 100);
        view_->objects[id] = o;
    };
    auto* flat = new Recorded<CStructure>("flat structure", 1, 5, 5);
    flat->picture = 0;
    auto* tall = new Recorded<CStructure>("tall structure", 1, 7, 5);
    tall->picture = 1;
    add(1, flat);
    add(2, tall);
    // The bag shares cell (5, 5) with the flat structure, so their order in the result comes from
    // the passes and not from their places.
    add(3, new Recorded<CGameObject>("bag", 0, 5, 5));
    add(4, new Recorded<CGameObject>("unseen enemy", 2, 6, 5), &enemy, true);
    add(5, new Recorded<CGameObject>("unseen ally", 2, 4, 5), &ally, true);
    add(6, new Recorded<CGameObject>("enemy", 2, 3, 5), &enemy);
    g_drawn.clear();
    view_->Draw();
    // Row 5 right to left: the tall structure, then the ally at 4, the enemy at 3.
    EXPECT_EQ(g_drawn, (std::vector<std::string>{"flat structure", "bag", "tall structure", "unseen ally", "enemy"}));
    // The player is a local and goes before the view does, so the view must not keep a pointer to
    // it.
    view_->ownPlayer = nullptr;
}

TEST_F(GameView, ADecorationIsSkippedOnlyWhenAllCornersAroundItsPictureAreNeverSeen) {
    StartView(640, 480, 64, 64);
    AddDecorationKinds();
    view_->scrollX = view_->scrollY = 20;
    // Kind 0 at cell (5, 5): 48 rows high standing on the tile's centre, so
    // rows 4 to 5 of the picture and one row below: corner rows 4..6,
    // columns 4..7.
    struct Case {
        const char* what;
        int32_t cx, cy;
        uint16_t sight;
        int covered;
    } cases[] = {
        {"all never seen", -1, -1, 0, 1},
        {"the top-left corner seen before", 4, 4, 0x8000, 0},
        {"the bottom-right corner in view", 7, 6, 0xc000, 0},
        {"a corner one column left of the range", 3, 5, 0xc000, 1},
        {"a corner one row below the range", 5, 7, 0xc000, 1},
        {"a corner one column right of the range", 8, 5, 0xc000, 1},
    };
    for (const Case& c : cases) {
        // Every tile is made never seen again, so the corner set by the case is the only one with
        // sight. A cx of -1 sets none.
        for (uint16_t& t : tiles_) t &= 0x3fff;
        if (c.cx >= 0) Tile(20 + c.cx, 20 + c.cy) |= c.sight;
        // The sight bits were changed behind the view's back, so geometry and frame state are
        // built again before asking.
        view_->ComputeTerrainGeometry();
        view_->PrepareFrame();
        EXPECT_EQ(view_->IsCoveredByDarkness(0, 5, 5, 0), c.covered) << c.what;
    }
}

}  // namespace

// A unit-like object drawn from the tree set with its shadow; one of them
// also fills a bar straight into the target, as overlays do, or pulls the
// pixels under it into a lens, as the lens missile does.
enum class Direct { kNone, kFill, kLens };
// What is drawn depends only on the cell, the light and the chosen kind of drawing, so the same
// object gives the same pixels in any frame, however the work is split up.
struct Sprited : CGameObject {
    Sprited(int cx, int cy, Direct direct) : cellX(cx), cellY(cy), direct(direct) {}
    void AddToDrawLayer() override { view->cellLayers[2][view->CellIndex(cellX, cellY)] = this; }
    void DrawBody(int x, int y, int light) override {
        CSprite256* set = g_objectSpriteFiles[0]->GetSprites();
        set->Draw(x * 32 + 4, y * 32 - 20, (x + y) & 1, DrawRow(light & 15), (x & 1) != 0);
        if (direct == Direct::kFill) FillRect(x * 32, y * 32 - 24, x * 32 + 30, y * 32 - 20, 0x07e0);
        // Built once, by the first body drawn, and shared by all objects; C++ guarantees that this
        // also holds when several threads get here together.
        static const CLensTable lens(20, 16);
        if (direct == Direct::kLens) lens.Apply(x * 32 + 16, y * 32);
        // The rectangle is recorded while drawing, so drawing a body more than once in a frame
        // could also list it more than once; the count of hits below checks for that.
        view->AddHitRect(CRect{x * 32, y * 32 - 20, x * 32 + 24, y * 32 + 28}, uint16_t(cellX | cellY << 8));
    }
    void DrawShadow(int x, int y, int) override {
        g_objectSpriteFiles[0]->GetSprites()->DrawShadowSkewed(x * 32 + 8, y * 32 - 20, 0, 8, 20000, false);
    }
    void DrawOverlay(int, int, int) override {}
    void EmitLight() override {}
    int cellX, cellY;
    Direct direct;
};

TEST_F(GameView, FramesDrawnInBandsOnSeveralThreadsEqualFramesDrawnPassByPass) {
    g_viewSettings.animation = 0;
    StartView(1024, 768, 64, 64);
    AddDecorationKinds();
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            // Altitudes from -6 to 6 move the edges of cells off the 32-pixel grid, so the ground
            // does not end neatly at a band's border.
            Altitude(x, y) = int8_t((x * 7 + y * 11) % 13 - 6);
            if ((x * 5 + y * 3) % 7 == 0) Decoration(x, y) = uint8_t(1 + (x + y) % 2);
            // Fog of every kind, with edges across band boundaries.
            if (y < 26) Tile(x, y) &= uint16_t(~0xc000);
            else if (y < 32) Tile(x, y) = uint16_t((Tile(x, y) & ~0xc000) | 0x8000);
        }
    view_->scrollX = view_->scrollY = 20;
    for (int i = 0; i < 6; ++i) view_->tileMarks[uint16_t((24 + i * 4) | (30 + i * 3) << 8)] = 8;  // lit fires

    struct Case {
        const char* what;
        Direct direct;  // a pass draws straight into the target: the frame is drawn again pass by pass
    } cases[] = {{"sprites only", Direct::kNone},
                 {"one object fills directly", Direct::kFill},
                 {"a lens over the objects drawn before it", Direct::kLens}};
    for (const Case& c : cases) {
        for (int i = 0; i < 40; ++i)
            view_->objects[uint16_t(100 + i)] =
                new Sprited((i * 7) % 25, (i * 11) % 23, i == 9 ? c.direct : Direct::kNone);
        for (auto& [id, o] : view_->objects) o->view = view_.get();
        // Covers a full draw and two scrolled frames. The diagonal step is taken back, so the next
        // call starts from the same scroll position and its picture can be compared.
        auto frame = [&](int threads) {
            SetDrawThreads(threads);
            view_->Draw();
            view_->ScrollX(1);
            view_->ScrollY(1);
            view_->DrawFrame();
            view_->ScrollX(-1);
            view_->ScrollY(-1);
            view_->DrawFrame();
            // Only the first hitCount entries belong to the last frame, so the rest of the list is
            // left out.
            std::vector<CRect> hits(view_->hitRects.begin(), view_->hitRects.begin() + view_->hitCount);
            return std::make_pair(ViewPixels(), hits);
        };
        const auto passByPass = frame(1);
        const auto inBands = frame(4);
        EXPECT_EQ(passByPass.first, inBands.first) << c.what;
        // Forty also when a frame had to be drawn again pass by pass: the hits of the abandoned
        // attempt must not stay in the list.
        ASSERT_EQ(passByPass.second.size(), 40u) << c.what << ": each object's hit rectangle once";
        // Plain arrays bring the comparison that EXPECT_EQ needs, and the order of the rectangles
        // is compared along with their edges.
        auto corners = [](const std::vector<CRect>& rects) {
            std::vector<std::array<int32_t, 4>> out;
            for (const CRect& r : rects) out.push_back({r.left, r.top, r.right, r.bottom});
            return out;
        };
        EXPECT_EQ(corners(passByPass.second), corners(inBands.second)) << c.what;
        // The next case stores new objects under the same ids, so the old ones are deleted first.
        view_->DeleteObjects();
    }
    // The thread count is set by a free function and would outlast the view, so it is not left at
    // 4 for later tests.
    SetDrawThreads(0);
}
