// Placement, layers, facing, fog, sight and groups of the client objects.
#include "tests/client/client_fixture.h"

#include "client/objects/structure.h"
#include "client/objects/unit.h"
#include "platform/log.h"

using namespace client_test;

namespace {

// An object of a chosen size in tiles.
class Sized : public CGameObject {
public:
    // Width and height are overridden because the screen range below is derived from them: an
    // object at tile t that is w wide ends at tile t + w - 1.
    Sized(int w, int h) : w_(w), h_(h) {}
    int GetWidth() const override { return w_; }
    int GetHeight() const override { return h_; }

private:
    int w_, h_;
};

// World positions have 256 units to a tile, so tile 20 has its centre at 20 * 256 + 128 = 5248.
int Centre(int tile) { return tile * 256 + 128; }

}  // namespace

class GameObjectTest : public ClientTest {};

TEST_F(GameObjectTest, ScreenRangeIsClampedToTheLayerMargins) {
    // The view shows tiles 8..27 x 8..22 (20 x 15) at scroll (8, 8).
    struct Case {
        // Before clamping, left is tileX - 8 and right is left + w - 1; rows work the same way.
        // Columns are held to -3..22 and rows to -3..21. The first case runs from -6 to -1 and
        // keeps -3..-1. The second has left clamped to -3 but right still at -6, so the range is
        // empty and onScreen is 0.
        const char* what;
        int tileX, tileY, w, h;
        int left, top, right, bottom, onScreen;
    } cases[] = {
        {"wide object far left keeps its right part", 2, 10, 6, 1, -3, 2, -1, 2, 1},
        {"narrow object far left is off screen", 2, 10, 1, 1, -3, 2, -6, 2, 0},
        {"top at the bottom margin is off screen", 10, 30, 1, 1, 2, 22, 2, 21, 0},
        {"tall object's bottom clamps below the view", 10, 18, 1, 20, 2, 10, 2, 21, 1},
        {"right edge clamps inside the margin", 20, 10, 30, 1, 12, 2, 22, 2, 1},
    };
    for (const Case& c : cases) {
        Sized o(c.w, c.h);
        o.drawX = Centre(c.tileX);
        o.drawY = Centre(c.tileY);
        o.UpdateScreenPos();
        EXPECT_EQ(o.screenLeft, c.left) << c.what;
        EXPECT_EQ(o.screenTop, c.top) << c.what;
        EXPECT_EQ(o.screenRight, c.right) << c.what;
        EXPECT_EQ(o.screenBottom, c.bottom) << c.what;
        EXPECT_EQ(o.onScreen, c.onScreen) << c.what;
        EXPECT_EQ(o.tileX, c.tileX) << c.what;
        // Eight world units make one pixel, and the scroll of 8 tiles takes off 8 * 32 = 256
        // pixels.
        EXPECT_EQ(o.pixelX, (o.drawX >> 3) - 256) << c.what;
    }
}

TEST_F(GameObjectTest, AltitudeIsInterpolatedAndReadsNothingOffTheMap) {
    map->altitudes[map->Index(20, 20)] = 0;
    map->altitudes[map->Index(21, 20)] = 32;
    map->altitudes[map->Index(20, 21)] = 64;
    map->altitudes[map->Index(21, 21)] = 96;
    Sized o(1, 1);
    o.drawX = 20 * 256 + 128;  // half-way across: fx 16
    o.drawY = 20 * 256 + 64;   // a quarter down: fy 8
    o.UpdateScreenPos();
    // Along the top edge 0 and 32 give 16 at half-way, along the bottom 64 and 96 give 80. A
    // quarter of the way down between them is 16 + 64 * 8 / 32 = 32.
    EXPECT_EQ(o.altitude, 16 + (80 - 16) * 8 / 32);
    // The last tile's neighbours lie off the map and count as flat ground.
    map->altitudes[map->Index(63, 63)] = 40;
    // With both fractions at 0 the neighbours have no weight, so the tile's own 40 comes out
    // unchanged.
    o.drawX = o.drawY = 63 * 256;
    o.UpdateScreenPos();
    EXPECT_EQ(o.altitude, 40);
    o.drawX = o.drawY = 63 * 256 + 255;
    o.UpdateScreenPos();
    // The integer divisions fix the result: 40 * 31 / 32 is 38, which leaves 2 on the top edge,
    // then -2 * 31 / 32 truncates to -1, so the altitude is 1. Rounding differently would break
    // this.
    EXPECT_EQ(o.altitude, 40 - 40 * 31 / 32 + (0 - (40 - 40 * 31 / 32)) * 31 / 32);
}

// Facings run clockwise in sixteen steps of 22.5 degrees, with 0 towards smaller y, and the
// nearest step is taken: (100, -30) is about 73 degrees, 3.3 steps, so 3. A target at the object's
// own position gives 4.
TEST_F(GameObjectTest, DirectionToTable) {
    Sized o(1, 1);
    o.x = o.y = 5000;
    struct Case {
        int dx, dy, facing;
    } cases[] = {{0, 0, 4},      {0, -100, 0},    {0, 100, 8},    {100, 0, 4},   {-100, 0, 12},
                 {100, 100, 6},  {-100, -100, 14}, {100, -100, 2}, {-100, 100, 10}, {100, -30, 3},
                 {10, -100, 0},  {-30, 100, 9},   {-100, 30, 11}};
    for (const Case& c : cases) EXPECT_EQ(o.DirectionTo(5000 + c.dx, 5000 + c.dy), c.facing) << c.dx << "," << c.dy;
}

TEST_F(GameObjectTest, LayersTakeEveryCoveredCellOrTheCentre) {
    // Three by two tiles from tile (10, 12) at scroll 8 cover cells 2..4 x 4..5; the bag at tile
    // (11, 12) takes cell (3, 4) alone.
    auto* house = Add(new CBridge(3, 2), 0x6001);
    house->drawX = Centre(10);
    house->drawY = Centre(12);
    house->UpdateScreenPos();
    house->AddToDrawLayer();
    auto* bag = Add(new CBackPack, 7);
    bag->drawX = Centre(11);
    bag->drawY = Centre(12);
    bag->UpdateScreenPos();
    bag->AddToDrawLayer();
    auto cell = [&](int layer, int c, int r) { return view->cellLayers[size_t(layer)][view->CellIndex(c, r)]; };
    for (int r = 4; r <= 5; ++r)
        for (int c = 2; c <= 4; ++c) EXPECT_EQ(cell(kLayerStructures, c, r), house) << c << "," << r;
    EXPECT_EQ(cell(kLayerStructures, 5, 4), nullptr);
    EXPECT_EQ(cell(kLayerBags, 3, 4), bag);
    EXPECT_EQ(cell(kLayerBags, 2, 4), nullptr);
}

TEST_F(GameObjectTest, FogHidesUnlessOneOfFourTilesIsInView) {
    Sized o(1, 1);
    o.view = view.get();
    o.owner = enemy;
    // The object stands at (20, 20), yet sight at (21, 21) is enough to show it, because the tiles
    // one further right and down are tested too.
    o.tileX = o.tileY = 20;
    EXPECT_EQ(o.UpdateFog(), 0);
    EXPECT_EQ(o.fogState, 1);
    See(21, 21, 21, 21, 0x8000);  // explored is not enough
    o.UpdateFog();
    EXPECT_EQ(o.fogState, 1);
    See(21, 21, 21, 21);
    o.UpdateFog();
    EXPECT_EQ(o.fogState, 0);

    // A selected object that goes under fog is deselected, reported once.
    map->tiles[map->Index(21, 21)] &= 0x3FFF;
    // UpdateFog returns 1 only for the call that drops the selection. Going under fog unselected
    // returned 0 above, and so does the repeated call below.
    o.selected = 1;
    EXPECT_EQ(o.UpdateFog(), 1);
    EXPECT_EQ(o.selected, 0);
    EXPECT_EQ(o.UpdateFog(), 0);
}

TEST_F(GameObjectTest, UnitsOfSharingSidesAndHiddenUnits) {
    CUnit ally, hidden;
    ally.view = hidden.view = view.get();
    ally.owner = own;
    // Both units have the same owner and position, so kPicHidden is the one difference that puts
    // the second under fog.
    hidden.owner = own;
    hidden.pictureFlags = kPicHidden;
    ally.tileX = hidden.tileX = ally.tileY = hidden.tileY = 30;  // nothing in view there
    ally.UpdateFog();
    hidden.UpdateFog();
    EXPECT_EQ(ally.fogState, 0);
    EXPECT_EQ(hidden.fogState, 1);
}

TEST_F(GameObjectTest, MarkSightSetsTheMarksOnlyOnTheMap) {
    Sized o(1, 1);
    o.view = view.get();
    o.owner = own;
    o.visionRange = 3 * 256;
    o.x = o.drawX = Centre(20);
    o.y = o.drawY = Centre(20);
    o.UpdateScreenPos();
    o.MarkSight();
    // Both top bits must be set: 0x8000 for explored and 0x4000 for in view now.
    EXPECT_EQ(map->tiles[map->Index(20, 20)] & 0xC000, 0xC000);
    EXPECT_EQ(o.sightX, o.x);
    // An enemy object marks nothing.
    Sized e(1, 1);
    e.view = view.get();
    e.owner = enemy;
    e.visionRange = 3 * 256;
    e.drawX = e.drawY = e.x = e.y = Centre(40);
    e.UpdateScreenPos();
    e.MarkSight();
    EXPECT_EQ(map->tiles[map->Index(40, 40)] & 0xC000, 0);
    // At the corner of the map the field reaches past the planes.
    o.x = o.drawX = o.y = o.drawY = Centre(0);
    o.visionRange = 20 * 256;
    o.UpdateScreenPos();
    // No expectation follows. With a range of 20 tiles from tile 0 most of the field lies off the
    // map, and the call only has to come through that.
    o.MarkSight();
}

TEST_F(GameObjectTest, GroupsAndValidity) {
    Sized o(1, 1);
    o.view = view.get();
    EXPECT_EQ(o.FirstGroup(), -1);
    o.AddToGroup(5);
    o.AddToGroup(3);
    // The lowest group number wins, whatever the order of joining.
    EXPECT_EQ(o.FirstGroup(), 3);
    o.RemoveFromGroup(3);
    EXPECT_EQ(o.FirstGroup(), 5);
    o.SetOnlyGroup(0);
    // Groups are bits of a mask, so group 0 alone is the value 1, and group 5 is gone.
    EXPECT_EQ(o.groups, 1u);

    std::vector<std::string> logged;
    auto old = platform::SetLogSink([&](platform::LogLevel, const std::string& t) { logged.push_back(t); });
    // 1792 is 7 * 256, the first valid coordinate; one unit less falls in tile 6, which is the X
    // the message prints.
    o.x = o.y = 1792;
    EXPECT_TRUE(o.AssertValid());
    o.x = 1791;
    EXPECT_FALSE(o.AssertValid());
    // The sink captures the local vector by reference, so the old one goes back before the ASSERT
    // below, which can leave the test early.
    platform::SetLogSink(old);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "Shit! Invalid GameObject #0 coordinates X:6 Y:7 player:0 picture:0");
}
