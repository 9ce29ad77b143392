// Structures, bridges and bags, and the client map: light, shadow angle
// and a map file loaded into the view.
#include "tests/client/client_fixture.h"

#include <cmath>
#include <functional>

#include "client/objects/client_item.h"
#include "client/objects/structure.h"
#include "client/objects/unit.h"
#include "media/interface_pictures.h"
#include "media/palette.h"
#include "resources/game_tables.h"
#include "tests/world/demo_rules.h"
#include "tools/kit/map_writer.h"
#include "world/equipment.h"
#include "world/unit.h"

using namespace client_test;

// Gives its tests a freshly loaded registry of two structure kinds on top of the client fixture's
// view, map and players. Tests that need other kinds or units write their own registry and load it
// over this one. Registry, picture and map files are built in code, so the expected numbers can be
// worked out from the values written here.
class StructureTest : public ClientTest {
protected:
    // Kind 'H': 2 x 1 footprint, 3 rows high, animated right column; kind
    // 'T': 1 x 1, indestructible, fourth parameter 0.
    void SetUp() override {
        ClientTest::SetUp();
        // The file has to be written before LoadStructureRegistry reads it. AnimMask has one
        // character per tile of the 2 x 3 picture, row by row: "-a-a-a" marks tiles 1, 3 and 5,
        // which is the right column.
        WriteRegistry(kStructureRegistryFile,
                      {{"Global", {{"Count", Int(2)}}},
                       {"Structure0",
                        {{"ID", Int('H')}, {"File", Text("house")}, {"TileWidth", Int(2)}, {"TileHeight", Int(1)},
                         {"FullHeight", Int(3)}, {"Phases", Int(3)}, {"AnimTime", Ints({1, 1, 1})},
                         {"AnimFrame", Ints({0, 1, 2})}, {"AnimMask", Text("-a-a-a")},
                         {"Parameters", Ints({0, 0, 4, 300})}}},
                       {"Structure1",
                        {{"ID", Int('T')}, {"File", Text("tower")}, {"TileWidth", Int(1)}, {"TileHeight", Int(1)},
                         {"FullHeight", Int(1)}, {"Indestructible", Int(1)}, {"Parameters", Ints({0, 0, 2, 0})}}}});
        LoadStructureRegistry();
    }
    // Places an enemy house, centred on its tile: tile 10 gives x = 10 * 256 + 128 = 2688.
    // UpdateScreenPos comes last because it works from the position set above. The id is fixed, so
    // a test should hold one such house at a time.
    CStructure* House(int tileX, int tileY) {
        auto* s = Add(new CStructure, 0x6001);
        s->picture = 'H';
        s->x = s->drawX = tileX * 256 + 128;
        s->y = s->drawY = tileY * 256 + 128;
        s->hitPoints = s->maxHitPoints = 300;
        s->owner = enemy;
        s->UpdateScreenPos();
        return s;
    }
};

TEST_F(StructureTest, FramesOfIntactAnimatedAndDestroyedTiles) {
    CStructure* s = House(10, 12);  // cell (2, 4) at scroll (8, 8)
    // The footprint row draws the two rows above it as well.
    EXPECT_EQ(s->FirstPictureRow(4), 2);
    EXPECT_EQ(s->LastPictureRow(4), 0);
    // An intact tile's frame is picture row * width + column: row 2, column 0 of the two-wide
    // house gives 2 * 2 + 0 = 4.
    EXPECT_EQ(s->FrameAt(2, 4, 2), 4);
    EXPECT_EQ(s->FrameAt(3, 4, 0), 1);
    s->frame = 1;  // sequence value 1: the first animated block
    // Frames 0 to 5 are the still picture. Each later phase adds one block of three frames, one
    // per animated tile, so phase 1 starts at 6 and the picture row picks the frame inside the
    // block.
    EXPECT_EQ(s->FrameAt(3, 4, 0), 6 + 0);
    EXPECT_EQ(s->FrameAt(3, 4, 2), 6 + 2);
    // Column 0 is '-' in the mask, so it keeps its still frame whatever the phase.
    EXPECT_EQ(s->FrameAt(2, 4, 0), 0);
    // With animation switched off the right column falls back to its still frame, although the
    // structure's own frame is still 1. The setting is global and is put back two lines on.
    g_viewSettings.animation = 0;
    EXPECT_EQ(s->FrameAt(3, 4, 0), 1);
    g_viewSettings.animation = 1;
    // Ticks run the sequence only while the structure is seen.
    s->frame = 0;
    s->Tick();
    EXPECT_EQ(s->frame, 1);
    s->fogState = 1;
    s->Tick();
    EXPECT_EQ(s->frame, 1);

    // Destroyed: the last W x FH frames of the set.
    const kit::Palette palette{};
    // 18 frames are 6 still ones, 2 phases of 3 animated ones and 6 destroyed ones. Their pixels
    // do not matter here, only how many there are.
    for (const char* name : {"graphics\\structures\\house.256", "graphics\\structures\\houseb.256"})
        Write(name, kit::BuildFrameSet(kit::SpriteFormat::k256,
                                       std::vector<kit::SpriteFrame>(18, kit::SpriteFrame(32, 32)), &palette));
    // Zero hit points select the destroyed picture. Its tiles are numbered like the still ones but
    // start at 18 - 6 = 12, so tile 5 becomes frame 17, the last of the set.
    s->hitPoints = 0;
    EXPECT_EQ(s->FrameAt(2, 4, 0), 0 + 18 - 6);
    EXPECT_EQ(s->FrameAt(3, 4, 2), 5 + 18 - 6);
}

namespace {

// Gives each index its own colour, so that a wrong frame shows up in the golden picture; index 60
// becomes (60, 44, 195), since 300 & 255 is 44. Entries 1 and 250 are set after the loop, which
// would otherwise overwrite them.
kit::Palette Hues() {
    kit::Palette palette{};
    for (int i = 0; i < 256; ++i)
        kit::SetPaletteEntry(palette, i, {uint8_t(i), uint8_t((i * 5) & 255), uint8_t(255 - i)});
    kit::SetPaletteEntry(palette, 1, {40, 30, 20});     // outlines
    kit::SetPaletteEntry(palette, 250, {255, 220, 60}); // light
    return palette;
}

// A 32 x 32 tile of `index` outlined, with a lit window of `window` pixels
// (0 none) or, for `ruin`, only its lower half.
kit::SpriteFrame Tile(int index, int window, bool ruin) {
    kit::SpriteFrame t(32, 32);
    for (int y = ruin ? 18 : 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            t.At(x, y) = static_cast<int16_t>(x == 0 || y == 0 || x == 31 || y == 31 ? 1 : index);
    // The window is centred on pixel 16: size 6 covers 13 to 18 both ways. Size 0 makes both
    // ranges empty and leaves the tile plain.
    for (int y = 16 - window / 2; y < 16 + window / 2; ++y)
        for (int x = 16 - window / 2; x < 16 + window / 2; ++x) t.At(x, y) = 250;
    return t;
}

std::vector<uint8_t> Set(const std::vector<kit::SpriteFrame>& frames) {
    const kit::Palette palette = Hues();
    return kit::BuildFrameSet(kit::SpriteFormat::k256, frames, &palette);
}

}  // namespace

// The house intact, in its two lit phases and destroyed, three rows tall on
// a one-row footprint; the vertical and the horizontal wooden bridge from
// their pieces; the six bags.
TEST_F(StructureTest, StructuresBridgesAndBagsDrawn) {
    // The push order is the frame order FrameAt counts on: six still tiles, then tiles 1, 3 and 5
    // for phase 1 with a window of 6 and for phase 2 with one of 12, then six ruined tiles at the
    // end.
    std::vector<kit::SpriteFrame> house;
    for (int n = 0; n < 6; ++n) house.push_back(Tile(60 + 24 * n, 0, false));
    for (int a = 1; a <= 2; ++a)
        for (int n : {1, 3, 5}) house.push_back(Tile(60 + 24 * n, 6 * a, false));
    for (int n = 0; n < 6; ++n) house.push_back(Tile(20 + 6 * n, 0, true));
    Write("graphics\\structures\\house.256", Set(house));
    Write("graphics\\structures\\houseb.256", Set(house));
    std::vector<kit::SpriteFrame> pieces;
    // Fourteen pieces cover the highest number the horizontal bridge asks for, 13. Pieces 8 to 11
    // are the ones that change with the tick, so they get windows of 2, 4, 6 and 8 pixels to tell
    // them apart.
    for (int n = 0; n < 14; ++n) pieces.push_back(Tile(120 + 8 * n, n >= 8 && n <= 11 ? 2 * (n - 7) : 0, false));
    for (const char* name : {"bridgev", "bridgeh"}) {
        Write(std::string("graphics\\structures\\") + name + ".256", Set(pieces));
        Write(std::string("graphics\\structures\\") + name + "b.256", Set(pieces));
    }
    WriteRegistry(kStructureRegistryFile,
                  {{"Global", {{"Count", Int(3)}}},
                   {"Structure0",
                    {{"ID", Int('H')}, {"File", Text("house")}, {"TileWidth", Int(2)}, {"TileHeight", Int(1)},
                     {"FullHeight", Int(3)}, {"Phases", Int(3)}, {"AnimTime", Ints({1, 1, 1})},
                     {"AnimFrame", Ints({0, 1, 2})}, {"AnimMask", Text("-a-a-a")}}},
                   {"Structure1", {{"ID", Int('!')}, {"File", Text("bridgev")}, {"TileWidth", Int(1)}, {"TileHeight", Int(1)}}},
                   {"Structure2", {{"ID", Int('%')}, {"File", Text("bridgeh")}, {"TileWidth", Int(1)}, {"TileHeight", Int(1)}}}});
    // SetUp has already loaded its own registry, so that one is released before the file with the
    // two bridge kinds is read.
    FreeStructureRegistry();
    LoadStructureRegistry();
    std::vector<kit::SpriteFrame> bags;
    for (int b = 0; b < 6; ++b) {
        kit::SpriteFrame bag(16, 16);
        // The six bags differ in shape as well as colour: b % 3 lowers the top edge from row 4 to
        // 6, and b / 3 takes a pixel off each side from bag 3 on.
        for (int y = 4 + b % 3; y < 16; ++y)
            for (int x = 2 + b / 3; x < 14 - b / 3; ++x) bag.At(x, y) = static_cast<int16_t>(x == 8 && y < 8 ? 1 : 40 + 30 * b);
        bags.push_back(bag);
    }
    Write("graphics\\backpack\\sprites.256", Set(bags));
    CSprite256 bagSet("graphics\\backpack\\sprites.256");
    bagSet.BuildPalette(16, kRampShaded2, true);
    // The global points at a local sprite set, so it has to be cleared before this test returns.
    g_pBackpackSprites = &bagSet;

    // The canvas is 8 x 7 tiles of 32 pixels: houses fill rows 0 to 2, bridges rows 3 to 5 and
    // bags row 6.
    golden::Canvas canvas(256, 224, g_pixelFormat.Pack(70, 100, 60));
    const int sx = view->scrollX, sy = view->scrollY;
    // The four houses stand side by side, two columns each: phases 0, 1 and 2, then one with no
    // hit points for the ruin.
    for (int k = 0; k < 4; ++k) {
        CStructure s;
        s.view = view.get();
        s.picture = 'H';
        s.x = s.drawX = (sx + 2 * k) * 256 + 128;
        s.y = s.drawY = (sy + 2) * 256 + 128;
        s.hitPoints = s.maxHitPoints = k == 3 ? 0 : 100;
        s.frame = k < 3 ? k : 0;
        s.UpdateScreenPos();
        // Only the footprint row is drawn, once per column, because that call also draws the two
        // picture rows above it.
        for (int c = 2 * k; c < 2 * k + 2; ++c) s.DrawBody(c, 2, 0);
    }
    CVerticalWoodenBridge vertical(3, 3);
    CHorisontalWoodenBridge horizontal(5, 3);
    // The vertical bridge takes columns 0 to 2 and the horizontal one columns 3 to 7. Unlike the
    // houses, a bridge is drawn cell by cell over its full height.
    const struct {
        CBridge* bridge;
        int picture, col;
    } bridges[] = {{&vertical, '!', 0}, {&horizontal, '%', 3}};
    for (const auto& b : bridges) {
        b.bridge->view = view.get();
        b.bridge->picture = b.picture;
        b.bridge->x = b.bridge->drawX = (sx + b.col) * 256 + 128;
        b.bridge->y = b.bridge->drawY = (sy + 3) * 256 + 128;
        b.bridge->hitPoints = 1;
        b.bridge->UpdateScreenPos();
        for (int r = 3; r < 6; ++r)
            for (int c = b.col; c < b.col + b.bridge->GetWidth(); ++c) b.bridge->DrawBody(c, r, 0);
    }
    for (int b = 0; b < 6; ++b) {
        CBackPack bag;
        bag.view = view.get();
        bag.picture = b;
        bag.x = bag.drawX = (sx + b) * 256 + 128;
        bag.y = bag.drawY = (sy + 6) * 256 + 128;
        bag.UpdateScreenPos();
        bag.DrawBody(0, 0, 0);
    }
    g_pBackpackSprites = nullptr;
    EXPECT_TRUE(canvas.GuardIntact());
    EXPECT_TRUE(golden::MatchesGolden("client_structures_565", canvas));
}

// One fog state holds for the whole building, and the best-seen column decides it: 0 in view, 1
// explored, 2 never seen. UpdateFog returns 1 when a selected building drops out of view and loses
// its selection; the first call returns 0 because nothing was selected yet.
TEST_F(StructureTest, OneColumnInViewShowsTheWholeBuilding) {
    CStructure* s = House(20, 20);
    EXPECT_EQ(s->UpdateFog(), 0);
    EXPECT_EQ(s->fogState, 2);
    // Column 0 tests (20, 18..20), column 1 (21, 18..20), each with the
    // tiles right of and below it.
    struct Case {
        const char* name;
        std::function<void()> see;
        int fog;
    };
    const Case cases[] = {
        {"column 1 explored only", [&] { See(22, 19, 22, 19, 0x8000); }, 1},
        {"column 0 in view, column 1 explored", [&] { See(20, 18, 20, 18); See(22, 19, 22, 19, 0x8000); }, 0},
        {"column 0 explored, column 1 in view", [&] { See(20, 18, 20, 18, 0x8000); See(22, 19, 22, 19); }, 0},
        {"never seen", [] {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the marks of the previous case. The selection is also set again each time,
        // because a fogged case takes it away.
        map->tiles.assign(map->tiles.size(), 0);
        c.see();
        s->selected = 1;
        EXPECT_EQ(s->UpdateFog(), c.fog == 0 ? 0 : 1) << "only a fogged building loses the selection";
        EXPECT_EQ(s->fogState, c.fog);
    }
    // A sharing owner's structure is never fogged.
    map->tiles.assign(map->tiles.size(), 0);
    s->owner = own;
    s->UpdateFog();
    EXPECT_EQ(s->fogState, 0);
}

TEST_F(StructureTest, BridgePieces) {
    CVerticalWoodenBridge one(1, 1), three(3, 3);
    EXPECT_EQ(one.PieceAt(0, 0), 0);
    // The vertical bridge numbers its pieces row by row, row * 3 + column, while a 1 x 1 bridge
    // uses piece 0.
    const int grid[3][3] = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(three.PieceAt(c, r), grid[r][c]);
    CHorisontalWoodenBridge h(5, 3);
    struct Case {
        // The tick matters only in the bottom row here: at column 2 the expected pieces fit 8 +
        // tick % 4, so tick 6 gives 10 and tick 7 gives 11. Column 1 of that row gives 12, and the
        // right end 13.
        int dc, dr, tick, piece;
    } cases[] = {{0, 0, 0, 0}, {1, 0, 0, 2}, {2, 0, 0, 1}, {4, 0, 0, 3}, {0, 1, 0, 4}, {2, 1, 0, 5}, {4, 1, 0, 6},
                 {0, 2, 0, 7}, {4, 2, 0, 13}, {1, 2, 3, 12}, {2, 2, 0, 8}, {2, 2, 1, 9}, {2, 2, 6, 10}, {2, 2, 7, 11}};
    for (const Case& c : cases) EXPECT_EQ(h.PieceAt(c.dc, c.dr, c.tick), c.piece) << c.dc << "," << c.dr;
    CHorisontalWoodenBridge single(1, 1);
    EXPECT_EQ(single.PieceAt(0, 0, 0), 0);
}

TEST_F(StructureTest, MapLoadPlacesObjectsAndUnits) {
    // The two units differ in Z, which decides the class made for them: the one with Z = 1 is
    // expected to load as a CAirUnit.
    WriteRegistry(kUnitRegistryFile, {{"Global", {{"FileCount", Int(1)}, {"UnitCount", Int(2)}}},
                                      {"Files", {{"File0", Text("beast")}}},
                                      {"Unit0", {{"ID", Int(70)}, {"File", Int(0)}}},
                                      {"Unit1", {{"ID", Int(71)}, {"File", Int(0)}, {"Z", Int(1)}}}});
    Write("graphics\\units\\humans\\human.pal", std::vector<uint8_t>(54 + 1024 * 16, 0));
    LoadUnitRegistry();

    kit::MapDescription d;
    d.width = d.height = 32;
    // Each tile carries the 0x2000 bit on purpose, and the check after loading expects the loader
    // to have removed it.
    d.tiles.assign(32 * 32, 0x2000 | 5);
    d.altitudes.assign(32 * 32, 0);
    d.lightAngle = 0.75f;
    d.terrainLightA = 14;
    d.terrainLightB = 32;
    d.players.push_back({1, 0, 100, "blue", {}});
    d.objects.push_back({10 * 256, 20 * 256, 'H', 1, 2, 5});
    d.objects.push_back({11 * 256, 21 * 256, 'T', 0, 2, 6});
    // 33 is the character '!', the vertical wooden bridge, and the last two values are its width
    // and height, 3 x 2.
    d.objects.push_back({12 * 256, 12 * 256, 33, 1, 2, 7, 3, 2});
    kit::MapUnitData beast;
    beast.x = 1000;
    beast.y = 2000;
    beast.valueA = 70;
    beast.owner = 2;
    beast.unitNumber = 3;
    beast.value = 44;
    beast.hitPoints = 9;
    d.units.push_back(beast);
    beast.valueA = 71;
    beast.unitNumber = 4;
    d.units.push_back(beast);
    Write("maps/test.alm", kit::BuildMapFile(d));

    const size_t zones = g_musicZones.size();
    std::string error;
    auto loaded = CLevelMap::LoadFromPath("maps\\test.alm", view.get(), 2, &error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->GetWidth(), 32);
    EXPECT_EQ(loaded->terrainSetMask, 8191);
    EXPECT_EQ(loaded->ambient, 14);
    for (uint16_t t : loaded->tiles) ASSERT_EQ(t & 0x2000, 0);
    for (uint8_t o : loaded->terrainObjects) ASSERT_EQ(o, 0);
    EXPECT_EQ(g_musicZones.size(), zones);

    // Ids are 0x6000 plus the number in the file, for structures and units alike, so the numbers
    // in one map must not overlap. Structures are moved to the centre of their tile, 10 * 256 +
    // 128 = 2688, while the unit below keeps its exact x of 1000.
    CGameObject* house = view->objects.at(0x6005);
    EXPECT_EQ(house->x, 2688);
    EXPECT_EQ(house->y, 5248);
    // Maximum hit points and sight come from the registry's Parameters, 300 and 4 tiles of 256,
    // not from the map file. The tower, whose fourth parameter is 0, ends up with 1000.
    EXPECT_EQ(house->maxHitPoints, 300);
    EXPECT_EQ(house->visionRange, 4 * 256);
    EXPECT_EQ(house->owner, enemy);
    CGameObject* tower = view->objects.at(0x6006);
    EXPECT_EQ(tower->maxHitPoints, 1000);
    EXPECT_EQ(tower->hitPoints, 0);
    auto* bridge = dynamic_cast<CVerticalWoodenBridge*>(view->objects.at(0x6007));
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->GetWidth(), 3);
    EXPECT_EQ(bridge->GetHeight(), 2);

    auto* unit = dynamic_cast<CUnit*>(view->objects.at(0x6003));
    ASSERT_NE(unit, nullptr);
    // The cast above would also accept a class derived from CUnit; comparing runtime classes pins
    // down the exact one.
    EXPECT_EQ(unit->GetRuntimeClass(), RUNTIME_CLASS(CUnit));
    EXPECT_EQ(unit->x, 1000);
    EXPECT_EQ(unit->tag, 44);
    EXPECT_EQ(unit->hitPoints, 9);
    EXPECT_NE(unit->pictureFlags & kPicHidden, 0u);
    EXPECT_EQ(view->objects.at(0x6004)->GetRuntimeClass(), RUNTIME_CLASS(CAirUnit));

    // A file that is no map fails the load and touches nothing.
    Write("maps/bad.alm", std::vector<uint8_t>(40, 7));
    const size_t before = view->objects.size();
    EXPECT_FALSE(CLevelMap::LoadFromPath("maps\\bad.alm", view.get(), 2, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(view->objects.size(), before);
}

// Units through the demo rule set: a creature's hit points by difficulty and
// a soldier wearing the kit of his Humans row.
TEST_F(StructureTest, MapUnitsByDifficultyAndTheKitHumansWear) {
    // A failed ASSERT inside a helper only leaves that helper, so this wrapper is needed to stop
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(world_test::LoadDemoRules());
    const int troll = g_staticData.FindUnitTypeByKey(2005);
    ASSERT_NE(troll, 0);
    g_staticData.units[size_t(troll)].values[4] = 200;  // maximum hit points
    // The base to-hit value is read from the same table row the loader uses, so the expected value
    // follows the demo rules if they change.
    const int toHit = [&] {
        Unit plain;
        plain.ReadStats(g_staticData.units[size_t(troll)].values);
        return plain.attack.toHit;
    }();

    kit::MapDescription d;
    d.width = d.height = 20;
    d.tiles.assign(20 * 20, 5);
    d.altitudes.assign(20 * 20, 0);
    kit::MapUnitData creature;
    creature.type = 2005;
    creature.unitNumber = 1;
    d.units.push_back(creature);
    creature.unitNumber = 2;
    // The second creature brings its own hit points, and they stay at 150 on each difficulty,
    // while the first one takes the table's 200 and is scaled.
    creature.hitPoints2 = 150;
    d.units.push_back(creature);
    kit::MapUnitData soldier;
    soldier.type = 1007;
    soldier.flags = 0x10;
    soldier.unitNumber = 3;
    d.units.push_back(soldier);
    Write("maps/units.alm", kit::BuildMapFile(d));

    struct Case {
        // From a base of 200, difficulty 1 gives 66 percent, 132, and difficulty 3 gives 150
        // percent, 300. Only difficulty 3 adds to the to-hit value, which the client unit holds in
        // its armour field.
        int difficulty, maxHitPoints, toHitBonus;
    } cases[] = {{1, 132, 0}, {2, 200, 0}, {3, 300, 50}};
    for (const Case& c : cases) {
        // A second load replaces the units under their ids: nothing may still
        // point at the ones it deleted.
        if (view->objects.find(0x6001) != view->objects.end())
            view->hoveredObject = view->firstSelected = view->objects.at(0x6001);
        std::string error;
        auto loaded = CLevelMap::LoadFromPath("maps\\units.alm", view.get(), c.difficulty, &error);
        ASSERT_TRUE(loaded) << error;
        EXPECT_EQ(view->hoveredObject, nullptr) << c.difficulty;
        EXPECT_EQ(view->firstSelected, nullptr) << c.difficulty;
        auto* u = static_cast<CUnit*>(view->objects.at(0x6001));
        EXPECT_EQ(u->maxHitPoints, c.maxHitPoints) << c.difficulty;
        EXPECT_EQ(u->hitPoints, c.maxHitPoints) << c.difficulty;
        EXPECT_EQ(u->armour, toHit + c.toHitBonus) << c.difficulty;
        EXPECT_EQ(view->objects.at(0x6002)->maxHitPoints, 150) << c.difficulty;
    }

    // The loaded map goes away at the end of each pass, but its units stay in the view, so this is
    // the soldier from the last load.
    auto* man = static_cast<CUnit*>(view->objects.at(0x6003));
    // In the slots the equipment report numbers: weapon, shield, then each
    // armour piece at its body part - 1 (the helm 5, body armour 7).
    const std::pair<int, const char*> kit[] = {
        {0, "Iron Long Sword"}, {1, "Iron Round"}, {5, "Iron Helm"}, {7, "Iron Chain Mail"}};
    for (const auto& [slot, text] : kit) {
        // The item is built from its name to get the expected code. The casts give the three
        // branches one common type, which the conditional operator needs.
        std::unique_ptr<Item> piece(slot == 0   ? static_cast<Item*>(new Weapon(text))
                                    : slot == 1 ? static_cast<Item*>(new Shield(text))
                                                : static_cast<Item*>(new Armor(text)));
        ASSERT_NE(man->equipment[size_t(slot)], nullptr) << text;
        EXPECT_EQ(man->equipment[size_t(slot)]->code, piece->identity) << text;
        EXPECT_EQ(man->equipment[size_t(slot)]->containerKind, 1) << text;
    }
    for (int slot = 2; slot < CUnit::kEquipmentSlots; ++slot) {
        if (slot == 5 || slot == 7) continue;
        EXPECT_EQ(man->equipment[size_t(slot)], nullptr) << slot;
    }
    g_staticData.Clear();
}

// On flat ground the light is the sum of the two terrain values, 14 + 32 = 46, whatever the angle.
// The shadow angle comes from the map's own sunAngle: it keeps the sign, 0 stays 0, and 0.75 is
// held to 0.5.
TEST(LevelMapTest, FlatLightAndShadowAngles) {
    CLevelMap m;
    m.width = m.height = 8;
    m.altitudes.assign(64, 10);
    m.light.assign(64, 0);
    // The lighting settings are global, so they are saved here and restored after the loop for the
    // tests that follow.
    const Lighting saved = g_lighting;
    for (double angle : {0.0, 0.7, -0.4}) {
        g_lighting.terrainLightA = 14;
        g_lighting.terrainLightB = 32;
        g_lighting.lightAngle = angle;
        // Zeroed on each pass, so a value left from the previous angle cannot pass for a new one,
        // and the untouched corners still read 0.
        std::fill(m.light.begin(), m.light.end(), 0);
        // A rectangle over the whole map keeps one tile inside the edge.
        m.ComputeLight(0, 0, 8, 8);
        EXPECT_EQ(m.light[m.Index(3, 3)], 46) << angle;
        EXPECT_EQ(m.light[m.Index(0, 0)], 0);
        EXPECT_EQ(m.light[m.Index(7, 7)], 0);
        EXPECT_EQ(m.light[m.Index(6, 6)], 46);
    }
    g_lighting = saved;
    struct Case {
        double a, shadow;
    } cases[] = {{-0.01, -0.05}, {0.01, 0.05}, {0.0, 0.0}, {0.75, 0.5}, {-0.75, -0.5}};
    for (const Case& c : cases) {
        m.sunAngle = c.a;
        EXPECT_DOUBLE_EQ(m.GetShadowAngle(), c.shadow) << c.a;
    }
}
