// The server's tile grid: terrain classification, the planes built from the
// demo maps and small fixtures, the border, the play box, the settings read
// from "map.reg", the structure runs, the save form and the maps refused.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/file.h"
#include "resources/registry.h"
#include "services/recording_services.h"
#include "tests/resources/res_fixture.h"
#include "tools/kit/map_source.h"
#include "tools/kit/map_writer.h"
#include "tools/kit/reg_json.h"
#include "world/building.h"
#include "world/player.h"
#include "world/serialize.h"
#include "world/token.h"
#include "worldmap/map_file.h"
#include "worldmap/server_map.h"

namespace {

// Falls back to the current directory when KESTRA_SOURCE_DIR is unset, so the demo tests then find
// their data only if they are run from the source root.
std::string SourceDir() {
    const char* d = std::getenv("KESTRA_SOURCE_DIR");
    return d ? d : ".";
}

// Writes the description out as map file bytes and parses them again, so the tests go through the
// real file reader. The memory file dies on return, so the MapFile has to take what it needs while
// it is constructed. A failed parse is not reported here; a caller that cares asks HasLoaded.
std::unique_ptr<MapFile> Load(const kit::MapDescription& m) {
    CMemFile f(kit::BuildMapFile(m));
    return std::make_unique<MapFile>(f, "test.alm");
}

// A w x h map of one tile word; tiles and third-plane bytes can be set after.
kit::MapDescription Plain(int w, int h, uint16_t tile = 0x0030) {
    // The third plane stays empty, which the builder accepts as having none. A test that wants one
    // must size it to the tile count first.
    kit::MapDescription m;
    m.width = w;
    m.height = h;
    m.tiles.assign(static_cast<size_t>(w * h), tile);
    m.altitudes.assign(static_cast<size_t>(w * h), 60);
    return m;
}

// Index into the file's planes, whose rows are m.width long. The server's planes use PackTile
// instead, with rows of 256, so the two indices agree only on row 0 or on a map 256 wide.
size_t At(const kit::MapDescription& m, int x, int y) { return static_cast<size_t>(y * m.width + x); }

// No map.reg anywhere: every setting at its default.
class ServerMapTest : public res_test::ResTest {};

// ------------------------------------------------------------ classification

TEST_F(ServerMapTest, ClassifiesTileCodes) {
    // With no map file the terrain costs are still loaded, so the numbers below rest on the
    // defaults: land 8, stones 12, mountain 16, road 6.
    ServerMap map;
    struct Case {
        uint16_t code;
        uint8_t type, cost;
        const char* what;
    };
    // Group 4 blends stones (12) over land (8), so every blend kind shows.
    const Case cases[] = {
        {0x0200, kTerrainWater, 8, "water set"},
        {0x0214, kTerrainLand, 8, "water set, land variant c4 r1"},
        {0x0208, kTerrainUnknown, 8, "water set, c >= 8"},
        {0x000E, kTerrainUnknown, 8, "c >= 14"},
        {0x0114, kTerrainLand, 8, "kind 1: second type"},
        {0x0100, kTerrainLand, (12 + 3 * 8) >> 2, "kind 2"},
        {0x0101, kTerrainStones, (12 + 8) >> 1, "kind 3"},
        {0x0103, kTerrainStones, (3 * 12 + 8) >> 2, "kind 4"},
        {0x0111, kTerrainStones, 12, "kind 5: first type"},
        {0x01C3, kTerrainMountain, 15, "mountain over stones, kind 4"},
        {0x01C0, kTerrainStones, 13, "mountain over stones, kind 2"},
        {0x0330, kTerrainRoad, 6, "road"},
        {0x0030, kTerrainGrass, 8, "grass"},
        {0x0370, kTerrainNone, 255, "group without terrain"},
    };
    // The blends are weighted in quarters and rounded down by the shift. Code 0x01C3 is three
    // parts mountain to one of stones, (3 * 16 + 12) >> 2 = 15; 0x01C0 is the reverse, (16 + 3 *
    // 12) >> 2 = 13. The type follows the heavier part, and an even mix as in 0x0101 takes the
    // first type.
    for (const Case& c : cases) {
        const TerrainClass t = map.ClassifyTerrain(c.code);
        EXPECT_EQ(t.type, c.type) << c.what;
        EXPECT_EQ(t.cost, c.cost) << c.what;
    }
}

// How each rule of the build sets a tile's flags and cost.
TEST_F(ServerMapTest, BuildRulesPerTile) {
    struct Case {
        uint16_t word;
        uint8_t third;
        uint8_t flags, cost;
        const char* what;
    };
    // Flag 1 comes from the blocked bit 0x2000, from a mountain type or from the water set,
    // whatever type the water set's code has. A non-zero third plane byte gives 5 and replaces the
    // 1 instead of adding to it. Blocking leaves the cost alone: a blocked grass tile still costs
    // 8.
    const Case cases[] = {
        {0x0030, 0, 0, 8, "grass"},
        {0x2030, 0, 1, 8, "blocked bit"},
        {0x01C3, 0, 1, 15, "mountain"},
        {0x01C0, 0, 0, 13, "stones under a mountain blend"},
        {0x0200, 0, 1, 8, "water"},
        {0x0214, 0, 1, 8, "water set land variant still blocked"},
        {0x01C3, 1, 5, 15, "third plane over a mountain"},
        {0x0030, 9, 5, 8, "third plane over grass"},
        {0x000F, 0, 0, 255, "unknown type costs as type 0"},
        {0xC330, 0, 0, 6, "bits above the code and blocked bit are ignored"},
    };
    // On a 30 x 20 map the play box is columns 8 to 21 and rows 8 to 11. The ten cases sit in row
    // 10 from column 9 to 18, so the border value cannot overwrite any of them.
    kit::MapDescription m = Plain(30, 20);
    m.thirdPlane.assign(m.tiles.size(), 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        m.tiles[At(m, 9 + static_cast<int>(i), 10)] = cases[i].word;
        m.thirdPlane[At(m, 9 + static_cast<int>(i), 10)] = cases[i].third;
    }
    auto file = Load(m);
    ASSERT_TRUE(file->HasLoaded()) << file->GetError();
    ServerMap map(*file, nullptr);
    ASSERT_TRUE(map.IsBuilt()) << map.GetBuildError();
    // Flags and reserve flags must start out equal, as nothing has reserved a tile on a freshly
    // built map.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int x = 9 + static_cast<int>(i);
        EXPECT_EQ(*map.TileFlagsAt(x, 10), cases[i].flags) << cases[i].what;
        EXPECT_EQ(*map.ReserveFlagsAt(x, 10), cases[i].flags) << cases[i].what;
        EXPECT_EQ(*map.CostAt(x, 10), cases[i].cost) << cases[i].what;
    }
}

// ------------------------------------------------------------ demo maps

class DemoServerMapTest : public ::testing::TestWithParam<const char*> {
protected:
    // This fixture does not derive from ResTest, so it resets the global resource manager itself
    // before each map.
    void SetUp() override { g_resourceManager.Reset(); }
};

// Works out every tile of a demo map a second time from the JSON source and compares it with the
// planes that were built through the file form.
TEST_P(DemoServerMapTest, PlanesMatchTheSource) {
    const kit::MapDescription src = kit::ReadMapSource(SourceDir() + "/data/maps/" + GetParam() + ".json");
    auto file = Load(src);
    ASSERT_TRUE(file->HasLoaded()) << file->GetError();
    TokenList units;
    auto map = std::make_unique<ServerMap>(*file, &units);
    ASSERT_TRUE(map->IsBuilt()) << map->GetBuildError();
    EXPECT_EQ(map->GetWidth(), src.width);
    EXPECT_EQ(map->GetHeight(), src.height);
    EXPECT_EQ(map->unitList, &units);
    // The play box is inclusive and leaves eight tiles free on each side: it runs from 8 to width
    // - 9, so a 64-wide map ends at column 55.
    EXPECT_EQ(map->playX1, src.width - 9);
    EXPECT_EQ(map->playY1, src.height - 9);

    int blocked = 0, open = 0;
    for (int y = 0; y < src.height; ++y) {
        for (int x = 0; x < src.width; ++x) {
            // The planes are addressed by y * 256 + x whatever the map's width, while the source
            // is addressed by y * width + x. Mixing the two would shear each row after the first.
            const uint16_t i = PackTile(x, y);
            const uint16_t word = src.tiles[At(src, x, y)];
            EXPECT_EQ(map->HeightPlane[i], src.altitudes[At(src, x, y)]) << x << "," << y;
            ASSERT_EQ(map->ReservePlane[i], map->FlagPlane[i]);
            // Border tiles get one fixed value whatever their terrain, so the rules below hold
            // inside the play box only. The height has been compared already, because the border
            // keeps its altitudes.
            if (!map->InPlayBox(x, y)) {
                ASSERT_EQ(map->FlagPlane[i], kTileBorderValue) << x << "," << y;
                continue;
            }
            // Only the low ten bits are the terrain code; the blocked bit and the bits above it
            // must be masked off before classifying.
            const TerrainClass t = map->ClassifyTerrain(word & 0x3FF);
            uint8_t flags = 0;
            // The order matters: the third plane is looked at last, so its 5 replaces a 1 set by
            // terrain or by the blocked bit.
            if ((word & 0x2000) || t.type == kTerrainMountain || (word & 0x300) == 0x200) flags = 1;
            if (!src.thirdPlane.empty() && src.thirdPlane[At(src, x, y)]) flags = 5;
            ASSERT_EQ(map->FlagPlane[i], flags) << x << "," << y << " word " << std::hex << word;
            // ClassifyTerrain gives an unknown type a cost of its own, 8 by default, but the built
            // plane stores 255 for it. That is why the type is tested here before the cost is
            // used.
            ASSERT_EQ(map->CostPlane[i], t.type < 13 ? t.cost : 255) << x << "," << y;
            (flags ? blocked : open)++;
        }
    }
    // Guards the demo data itself: a map with nothing blocked, or mostly blocked, would let the
    // comparisons above pass while proving little.
    EXPECT_GT(blocked, 0);
    EXPECT_GT(open, blocked);
    // Units stand on tiles the walkers may enter.
    for (const kit::MapUnitData& u : src.units)
        EXPECT_EQ(map->FlagPlane[PackTile(u.x >> 8, u.y >> 8)] & 0x41, 0) << u.x / 256 << "," << u.y / 256;
}

INSTANTIATE_TEST_SUITE_P(Maps, DemoServerMapTest, ::testing::Values("demo_small", "demo_large"));

// A map that is not square puts column x of file row y at packed y*256+x.
TEST_F(ServerMapTest, NonSquareMapKeepsRowsAndColumnsApart) {
    // Width and height differ so that swapped coordinates or a wrong row length land on another
    // tile. (30, 12) is blocked while its mirror (12, 30), beyond the map's 24 rows, must stay 0.
    kit::MapDescription m = Plain(40, 24);
    m.tiles[At(m, 30, 12)] = 0x2030;
    m.altitudes[At(m, 30, 12)] = 200;
    m.altitudes[At(m, 12, 20)] = 7;
    auto file = Load(m);
    ServerMap map(*file, nullptr);
    EXPECT_EQ(*map.TileFlagsAt(30, 12), 1);
    EXPECT_EQ(*map.TileFlagsAt(12, 30), 0);
    EXPECT_EQ(map.HeightPlane[PackTile(30, 12)], 200);
    // Row 20 is below the play box, whose last row is 24 - 9 = 15, so this also shows that heights
    // are stored for border tiles.
    EXPECT_EQ(map.HeightPlane[PackTile(12, 20)], 7);
}

// ------------------------------------------------------------ border and play box

TEST_F(ServerMapTest, BorderOfSquareAndOblongMaps) {
    struct Probe {
        int x, y;
        uint8_t square, oblong;  // flags on 64 x 64 and on 64 x 48
    };
    // The probes stand on both sides of each edge. With 64 tiles the last open one is 55 and 56 is
    // border; with 48 rows the last open row is 39. Row 48 is past the oblong map and reads 0. The
    // last three probes lie outside both maps near the edge of the 256 x 256 storage, where the
    // oblong map has border flags and the square one has none.
    const Probe probes[] = {
        {7, 30, 31, 31},  {8, 30, 0, 0},     {55, 30, 0, 0},   {56, 30, 31, 31}, {63, 30, 31, 31},
        {30, 39, 0, 0},   {30, 40, 0, 31},   {30, 47, 0, 31},  {30, 48, 0, 0},   {30, 55, 0, 0},
        {30, 56, 31, 0},  {100, 100, 0, 0},  {250, 100, 0, 31}, {100, 3, 0, 31},  {100, 252, 0, 31},
    };
    auto square = Load(Plain(64, 64));
    auto oblong = Load(Plain(64, 48));
    ServerMap a(*square, nullptr), b(*oblong, nullptr);
    for (const Probe& p : probes) {
        EXPECT_EQ(*a.TileFlagsAt(p.x, p.y), p.square) << "64x64 at " << p.x << "," << p.y;
        EXPECT_EQ(*b.TileFlagsAt(p.x, p.y), p.oblong) << "64x48 at " << p.x << "," << p.y;
    }
    // The corners are packed indices of the first and last playable tiles, both inclusive: 64 - 9
    // = 55 and 48 - 9 = 39.
    EXPECT_EQ(b.playCorner0, PackTile(8, 8));
    EXPECT_EQ(b.playCorner1, PackTile(55, 39));
}

TEST_F(ServerMapTest, DefaultMapHasTheBorderOf128) {
    ServerMap map;
    EXPECT_EQ(map.GetWidth(), 128);
    EXPECT_EQ(*map.TileFlagsAt(7, 7), 31);
    EXPECT_EQ(*map.TileFlagsAt(8, 8), 0);
    EXPECT_EQ(*map.TileFlagsAt(119, 119), 0);
    EXPECT_EQ(*map.TileFlagsAt(120, 60), 31);
    // A map made without a file has cost 1 on its open tiles and not a terrain cost such as the 8
    // of grass, since no tile was classified.
    EXPECT_EQ(*map.CostAt(60, 60), 1);
    EXPECT_EQ(map.WavePlane[PackTile(60, 60)], 0xFFFF);
}

TEST_F(ServerMapTest, ClampToPlayArea) {
    ServerMap map;  // 128 x 128
    struct Case {
        int x, y;
        int result;
        uint8_t cx, cy;
    };
    // Each coordinate is clamped on its own to 8..119, and the result is 1 only when neither had
    // to move. So (3, 250) gives 0 and lands on (8, 119), while (8, 119) itself gives 1.
    const Case cases[] = {
        {3, 250, 0, 8, 119}, {20, 20, 1, 20, 20}, {8, 119, 1, 8, 119},
        {120, 7, 0, 119, 8}, {-5, 60, 0, 8, 60}, {1000, 1000, 0, 119, 119},
    };
    for (const Case& c : cases) {
        MapPos p(30, 30, &map);
        // Starts off the tile centre, so the IsCentred check below proves that the call centres
        // the position, also when the requested tile was already inside.
        p.SetFine(30 * 256 + 3, 30 * 256 + 4);
        EXPECT_EQ(p.ClampToPlayArea(c.x, c.y), c.result) << c.x << "," << c.y;
        EXPECT_EQ(p.GetX(), c.cx);
        EXPECT_EQ(p.GetY(), c.cy);
        EXPECT_EQ(p.GetIndex(), PackTile(c.cx, c.cy));
        EXPECT_TRUE(p.IsCentred());
    }
}

TEST_F(ServerMapTest, DistancesAnglesAndDirections) {
    ServerMap map;
    // The distance is the larger of the two axis differences: 3 across and 5 down give 5. The
    // second pair has coordinates above 127, where treating them as signed bytes would give a
    // wrong answer.
    EXPECT_EQ(ServerMap::GetTileDistance(PackTile(10, 10), PackTile(13, 5)), 5);
    EXPECT_EQ(ServerMap::TileDistanceXY(200, 3, 3, 200), 197);
    struct Angles {
        int a, b, diff;
    };
    // Angles run over a circle of 256 units and the shorter way round counts: from 10 to 200 is
    // 190 one way and 256 - 190 = 66 the other. Half a circle, 128, is the largest difference
    // possible.
    for (const Angles& c : {Angles{0, 255, 1}, Angles{255, 0, 1}, Angles{10, 200, 66}, Angles{0, 128, 128},
                            Angles{64, 64, 0}})
        EXPECT_EQ(ServerMap::AngleDifference(c.a, c.b), c.diff) << c.a << " " << c.b;
    // The index deltas step to the neighbour the dx, dy tables name.
    for (int d = 0; d < 8; ++d) {
        const uint16_t from = PackTile(50, 50);
        // Steps up or left are negative, so the sum is cut back to 16 bits before it is compared
        // with a packed index.
        EXPECT_EQ(static_cast<uint16_t>(from + map.IndexDelta(d)), PackTile(50 + map.dx[d], 50 + map.dy[d])) << d;
        EXPECT_EQ(ServerMap::DirectionOfAngle(d * 32), d);
        // A direction covers 32 units centred on d * 32, so 15 past the centre still belongs to
        // it. For the same reason 250, six short of a full circle, is direction 0 again.
        EXPECT_EQ(ServerMap::DirectionOfAngle(d * 32 + 15), d);
    }
    EXPECT_EQ(ServerMap::DirectionOfAngle(250), 0);
}

// ------------------------------------------------------------ settings

TEST_F(ServerMapTest, SettingsComeFromMapReg) {
    res_test::TempDir dir;
    CRegistry reg;
    reg.SetInt("Terrain", "CostGrass", 3);
    reg.SetInt("Terrain", "CostMountain", 300);  // kept as its low byte
    reg.SetInt("Path Finding", "SpeedMultiplier", 12);
    reg.SetInt("Path Finding", "StaticScanAhead", 9);
    reg.SetInt("Path Finding", "StaticIsntNeeded", 7);
    reg.SetInt("Scanning", "ScanShift", 5);
    CMemFile out;
    reg.Write(out);
    // The file has to be written and its directory registered before the ServerMap is constructed,
    // because the constructor reads the settings.
    dir.Write("world/data/map.reg", out.Detach());
    AddSearchDirectory(dir.Path().c_str());

    ServerMap map;
    EXPECT_EQ(map.TerrainCost(kTerrainGrass), 3);
    // Costs are stored in one byte, so 300 becomes 300 - 256 = 44.
    EXPECT_EQ(map.TerrainCost(kTerrainMountain), 300 & 0xFF);
    EXPECT_EQ(map.TerrainCost(kTerrainSand), 14) << "absent key keeps its default";
    EXPECT_EQ(map.TerrainCost(kTerrainNone), 255);
    EXPECT_EQ(map.SpeedMultiplier, 12);
    EXPECT_EQ(map.StaticScanAhead, 9);
    EXPECT_EQ(map.StaticIsntNeeded, 7);
    // This key was left out of the file, so a present "Path Finding" section does not disturb the
    // defaults of the keys missing from it.
    EXPECT_EQ(map.DynamicScanAhead, 3);
    EXPECT_EQ(map.scanGrid.scanShift, 5);
    // The unit follows from the shift, 1 << 5 = 32, so it must be worked out after the setting has
    // been read.
    EXPECT_EQ(map.scanGrid.unit, 32);
    EXPECT_EQ(map.ClassifyTerrain(0x0030).cost, 3) << "costs feed the classification";
}

TEST_F(ServerMapTest, MissingOrDamagedMapRegKeepsDefaults) {
    // Every key the map reads holding a text where a number belongs.
    CRegistry texts;
    // The texts are numerals on purpose. If a text were converted, CostSand would come out as 8
    // and not as its default 14, and the checks below would show it.
    for (const char* key : {"CostLand", "CostGrass", "CostFlowers", "CostSand", "CostCracked", "CostStones",
                            "CostSavanna", "CostMountain", "CostWater", "CostRoad"})
        texts.SetString("Terrain", key, "8");
    for (const char* key : {"SpeedMultiplier", "StaticScanAhead", "DynamicScanAhead", "StaticRefreshRate",
                            "DynamicRefreshRate", "DynamicByStaticLookup", "StaticIsntNeeded"})
        texts.SetString("Path Finding", key, "1");
    texts.SetString("Scanning", "ScanShift", "3");
    CMemFile out;
    texts.Write(out);
    const std::vector<uint8_t> wrongTypes = out.Detach();
    const std::string notARegistry = "not a registry file at all";
    // Three ways to have no usable settings: no file at all, a file that is not a registry, and a
    // valid registry whose values have the wrong type.
    const std::vector<uint8_t> files[] = {{}, {notARegistry.begin(), notARegistry.end()}, wrongTypes};
    for (const std::vector<uint8_t>& contents : files) {
        // The resource manager is global, so each round resets it before adding its own directory;
        // otherwise the rounds could see each other's map.reg.
        g_resourceManager.Reset();
        res_test::TempDir dir;
        if (!contents.empty()) dir.Write("world/data/map.reg", contents);
        AddSearchDirectory(dir.Path().c_str());
        ServerMap map;
        // Indexed by terrain type. Entry 0 is the type without terrain, which has no key and stays
        // at 255; the other ten follow the order of the cost keys above.
        const uint8_t defaults[11] = {255, 8, 8, 9, 14, 6, 12, 11, 16, 8, 6};
        for (int t = 0; t < 11; ++t) EXPECT_EQ(map.TerrainCost(t), defaults[t]) << t;
        EXPECT_EQ(map.SpeedMultiplier, 8);
        EXPECT_EQ(map.StaticScanAhead, 5);
        EXPECT_EQ(map.DynamicScanAhead, 3);
        EXPECT_EQ(map.StaticRefreshRate, 16);
        EXPECT_EQ(map.DynamicRefreshRate, 32);
        EXPECT_EQ(map.DynamicByStaticLookup, 3);
        EXPECT_EQ(map.StaticIsntNeeded, 5);
        EXPECT_EQ(map.scanGrid.scanShift, 7);
    }
}

// The demo's settings file carries every key. Its source spells the long
// names cut to the store's 15 characters; the game asks by the full names.
TEST_F(ServerMapTest, DemoMapRegHoldsEveryKey) {
    const std::string demo = SourceDir() + "/data/reg/world/data/map.json";
    CRegistry reg;
    kit::JsonToReg(kit::RegJson::parse(platform::ReadWholeFile(demo)), reg);
    // -1 serves as the mark for an absent key. The lookup must shorten a long name just as the
    // store did: DynamicByStaticLookup has to be found under DynamicByStatic.
    for (const char* key : {"CostLand", "CostGrass", "CostFlowers", "CostSand", "CostCracked", "CostStones",
                            "CostSavanna", "CostMountain", "CostWater", "CostRoad"})
        EXPECT_NE(reg.GetInt("Terrain", key, -1), -1) << key;
    for (const char* key : {"SpeedMultiplier", "StaticScanAhead", "DynamicScanAhead", "StaticRefreshRate",
                            "DynamicRefreshRate", "DynamicByStaticLookup", "StaticIsntNeeded"})
        EXPECT_NE(reg.GetInt("Path Finding", key, -1), -1) << key;
    EXPECT_NE(reg.GetInt("Scanning", "ScanShift", -1), -1);
    EXPECT_LE(reg.GetInt("Path Finding", "DynamicByStaticLookup", 0),
              reg.GetInt("Path Finding", "StaticIsntNeeded", 0));
}

// ------------------------------------------------------------ structures and blocking

TEST_F(ServerMapTest, StructureRuns) {
    auto file = Load(Plain(64, 64));
    ServerMap map(*file, nullptr);
    std::vector<uint16_t> words;
    map.EncodeStructureRuns(words);
    // The first word tells what the first run is, 0 for free tiles, and the rest are run lengths
    // that alternate between free and structure. With nothing marked there is one free run over
    // the whole 48 x 48 play box.
    EXPECT_EQ(words, (std::vector<uint16_t>{0, 48 * 48}));

    // A stripe at the end of row 8 running into the start of row 9, and the last tile.
    map.MarkStructureTile(54, 8);
    map.MarkStructureTile(55, 8);
    map.MarkStructureTile(8, 9);
    map.MarkStructureTile(55, 55);
    EXPECT_EQ(map.IsStructureTile(55, 8), 1);
    EXPECT_EQ(*map.ReserveFlagsAt(55, 8) & kTileStructure, kTileStructure);
    map.EncodeStructureRuns(words);
    // Runs go row by row over the play box and do not stop at a row's end. Tiles (54, 8), (55, 8)
    // and (8, 9) are positions 46, 47 and 48, hence 46 free and 3 marked, then 2254 free and 1
    // marked. The lengths add up to 2304.
    EXPECT_EQ(words, (std::vector<uint16_t>{0, 46, 3, 48 * 48 - 46 - 3 - 1, 1}));

    map.MarkStructureTile(8, 8);
    map.EncodeStructureRuns(words);
    // With the very first tile marked, the leading word becomes 16 and the first length counts
    // structure tiles.
    EXPECT_EQ(words.front(), 16);
    EXPECT_EQ(words[1], 1);
    map.ClearStructureTile(8, 8);
    EXPECT_EQ(map.IsStructureTile(8, 8), 0);
    // Clearing has to undo the mark in the reserve plane too, since marking set it in both.
    EXPECT_EQ(*map.ReserveFlagsAt(8, 8), 0);
}

TEST_F(ServerMapTest, BlockByMaskAndFixedArea) {
    ServerMap map;
    Token t(MapPos(20, 30, &map));
    // Bit k stands for the tile k % 3 across and k / 3 down from the token. So bit 5 is two across
    // and one down, tile (22, 31), and the clear bits leave their tiles open.
    map.BlockByMask(&t, 3, 2, 0b100101);  // tiles k = 0, 2, 5
    const int blockedTiles[][2] = {{20, 30}, {22, 30}, {22, 31}};
    const int openTiles[][2] = {{21, 30}, {20, 31}, {21, 31}, {23, 30}};
    for (auto& p : blockedTiles) EXPECT_EQ(*map.TileFlagsAt(p[0], p[1]), 5) << p[0] << "," << p[1];
    for (auto& p : blockedTiles) EXPECT_EQ(*map.ReserveFlagsAt(p[0], p[1]), 5);
    for (auto& p : openTiles) EXPECT_EQ(*map.TileFlagsAt(p[0], p[1]), 0) << p[0] << "," << p[1];

    // Beyond 32 tiles the mask starts again.
    ServerMap wide;
    Token w(MapPos(10, 40, &wide));
    // One mask bit over 40 tiles: tile 32 uses bit 0 again, so both x = 10 and x = 10 + 32 = 42
    // are blocked.
    wide.BlockByMask(&w, 40, 1, 1u);
    EXPECT_EQ(*wide.TileFlagsAt(10, 40), 5);
    EXPECT_EQ(*wide.TileFlagsAt(42, 40), 5);
    EXPECT_EQ(*wide.TileFlagsAt(11, 40), 0);

    map.BlockFixedArea();
    // The first two probes are opposite corners of the blocked area, (62, 24) and (65, 26); the
    // next two lie one tile past it to the right and below.
    EXPECT_EQ(*map.TileFlagsAt(62, 24), 5);
    EXPECT_EQ(*map.TileFlagsAt(65, 26), 5);
    EXPECT_EQ(*map.TileFlagsAt(66, 26), 0);
    EXPECT_EQ(*map.TileFlagsAt(62, 27), 0);
}

// ------------------------------------------------------------ maps refused

TEST_F(ServerMapTest, RefusesMapsOutsideThePlanes) {
    struct Case {
        int width, height;
        size_t tiles, altitudes, third;
        const char* what;
    };
    // A plane that is too short must be refused, since the builder would read past its end. A
    // width of 8 would put the last play column at 8 - 9 = -1. The third plane may be empty, but
    // if it is present it must cover the map.
    const Case cases[] = {
        {300, 64, 300 * 64, 300 * 64, 0, "wider than the storage"},
        {64, 257, 64 * 257, 64 * 257, 0, "taller than the storage"},
        {8, 64, 8 * 64, 8 * 64, 0, "the play box would wrap"},
        {64, 0, 0, 0, 0, "no rows"},
        {64, 64, 64 * 63, 64 * 64, 0, "tile plane short"},
        {64, 64, 64 * 64, 100, 0, "altitude plane short"},
        {64, 64, 64 * 64, 64 * 64, 10, "third plane short"},
    };
    RecordingServices services;
    for (const Case& c : cases) {
        // Starts from a valid blank map and changes its fields directly, so the check in ServerMap
        // is tested without the file reader stepping in.
        auto file = MapFile::MapFileBlank(64, 64, 0x0030, 60);
        file->width = c.width;
        file->height = c.height;
        // The tiles are blocked ones and the third plane is non-zero, so a single tile copied
        // before the refusal would show up as a flag where the default grid has 0.
        file->tiles.assign(c.tiles, 0x2030);
        file->altitudes.assign(c.altitudes, 60);
        file->thirdPlane.assign(c.third, 1);
        EXPECT_FALSE(ServerMap::CheckMapFile(*file).empty()) << c.what;
        ServerMap map(*file, nullptr);
        EXPECT_FALSE(map.IsBuilt()) << c.what;
        // Nothing of the refused map reached the planes: the default grid stands.
        EXPECT_EQ(map.GetWidth(), 128) << c.what;
        EXPECT_EQ(*map.TileFlagsAt(8, 8), 0) << c.what;
        EXPECT_EQ(*map.TileFlagsAt(7, 8), 31) << c.what;
        // Column 200 is outside the default 128 x 128 grid but inside the 300-wide case, so it
        // would catch a partial build.
        EXPECT_EQ(*map.TileFlagsAt(200, 8), 0) << c.what;
    }
    // One log line for each refused map, although the map was checked twice: by the direct
    // CheckMapFile call and by the constructor.
    EXPECT_EQ(services.LogLines().size(), std::size(cases));

    // The smallest width with a play area, 17 - 9 = 8, so the box is one column wide. The height
    // is the largest the storage takes.
    auto smallest = MapFile::MapFileBlank(17, 256, 0x0030, 60);
    ServerMap ok(*smallest, nullptr);
    EXPECT_TRUE(ok.IsBuilt()) << ok.GetBuildError();
    EXPECT_EQ(ok.playX0, ok.playX1);
    // A map without its general block keeps the 16 x 16 size: built, no play area.
    auto fallback = MapFile::MapFileDefault();
    ServerMap empty(*fallback, nullptr);
    EXPECT_TRUE(empty.IsBuilt()) << empty.GetBuildError();
    // With 16 tiles the last play column would be 16 - 9 = 7, below the first one at 8. The box is
    // empty, (8, 8) belongs to the border, and the run list has not even its leading word.
    EXPECT_EQ(*empty.TileFlagsAt(8, 8), 31);
    EXPECT_EQ(empty.InPlayBox(8, 8), 0);
    std::vector<uint16_t> runs;
    empty.EncodeStructureRuns(runs);
    EXPECT_TRUE(runs.empty());
}

// ------------------------------------------------------------ save form

std::vector<uint8_t> Save(ServerMap& map) {
    CMemFile mem;
    {
        // The inner scope ends the archive before Detach takes the bytes, so nothing is still
        // being written when the buffer changes hands.
        CArchive ar(&mem, CArchive::store);
        map.Serialize(ar);
    }
    return mem.Detach();
}

// Loads on top of an existing map. The save does not carry what the map file already supplies, so
// the caller builds the map from the same file first. A load error leaves here as a
// CArchiveException.
void Restore(ServerMap& map, const std::vector<uint8_t>& bytes) {
    CMemFile mem(bytes);
    CArchive ar(&mem, CArchive::load);
    map.Serialize(ar);
}

// A 256-tile map plays up to row and column 247; everything in the play box
// with a value above 15 must come back, whatever its row.
TEST_F(ServerMapTest, SaveFormRestoresBothPlanesAcrossThePlayBox) {
    RecordingServices services;
    auto file = Load(Plain(256, 256));
    ServerMap map(*file, nullptr);
    // The four corners of the play box, which runs from 8 to 247 here, and three tiles in high
    // rows between them.
    const int tiles[][2] = {{8, 8}, {247, 8}, {8, 247}, {247, 247}, {120, 236}, {120, 237}, {100, 240}};
    for (auto& p : tiles) map.MarkStructureTile(p[0], p[1]);
    map.ReservePlane[PackTile(30, 240)] |= kTileReservedGround;
    // The two planes differ on this tile and the one above, so a load that filled both planes from
    // one value would be caught.
    map.ReservePlane[PackTile(31, 240)] |= kTileReservedAir | kTileImpassable;
    map.FlagPlane[PackTile(31, 240)] |= kTileImpassable;
    map.ReservePlane[PackTile(40, 40)] |= 0x0F;  // 15 or less is the map file's, not saved
    const auto flags = map.FlagPlane;
    const auto reserve = map.ReservePlane;

    const std::vector<uint8_t> bytes = Save(map);
    services.RelinkClear();
    // Built from the same file, so that tiles missing from the save already hold their right
    // values before the load.
    ServerMap loaded(*file, nullptr);
    Restore(loaded, bytes);
    for (size_t i = 0; i < kMapPlaneSize; ++i) {
        if (i == PackTile(40, 40)) continue;
        ASSERT_EQ(loaded.FlagPlane[i], flags[i]) << (i & 0xFF) << "," << (i >> 8);
        ASSERT_EQ(loaded.ReservePlane[i], reserve[i]) << (i & 0xFF) << "," << (i >> 8);
    }
    // The low bits set by hand were not saved, so the tile shows what the map file gives it: open
    // grass, 0.
    EXPECT_EQ(loaded.ReservePlane[PackTile(40, 40)], 0);
    EXPECT_EQ(services.RelinkFind(SavedAddressOf(&map)), &loaded) << "the map enters its old address";
}

// A tile entry names its objects by address; one that names another kind of
// object than a token (a player here) refuses the load.
TEST(TileEntryRelink, AnAddressOfAnotherKindIsRefused) {
    RecordingServices services;
    // The relink table is global, so it is emptied first. It is emptied again at the end, because
    // the entries point at objects that live only in this test.
    save::RelinkClear();
    Token ground;
    Player player;
    save::RelinkEnter(10, &ground);
    save::RelinkEnter(20, &player);
    TileEntry e;
    // The saved links keep the order of the entry's pointers: slot 0 is the ground unit and slot 2
    // the building.
    e.savedLinks[0] = 10;
    e.Relink();
    EXPECT_EQ(e.groundUnit, &ground);
    e.savedLinks[2] = 20;
    EXPECT_THROW(e.Relink(), CArchiveException);
    // The refused slot must stay null; a Player pointer kept as a token would be used as the wrong
    // type later on.
    EXPECT_EQ(e.building, nullptr);
    save::RelinkClear();
}

// A loaded map knows its buildings' footprints again: blocked tiles block
// whatever else refreshes them, passages keep their cost, and the building
// can be taken off the map.
TEST_F(ServerMapTest, ABuildingsFootprintSurvivesASaveAndLoad) {
    RecordingServices services;
    auto file = Load(Plain(128, 128));
    // The same map without the building: the reference for what a passage changes and for what
    // must come back once the building is removed.
    const ServerMap plain(*file, nullptr);
    ServerMap map(*file, nullptr);
    Building house(MapPos(50, 60, &map));
    house.width = 3;
    house.height = 2;
    house.tileMask = 0b111011;  // the walk's tile 2 is not the building's
    // A passage is a footprint tile whose bit is clear here. Bits 0, 3 and 5 are set, so of the
    // footprint's tiles 0, 1, 3, 4 and 5 the passages are 1 and 4, the middle column of the
    // building.
    house.column4 = 0b101001;   // tiles 1 and 4 are passages
    ASSERT_EQ(map.RegisterBuilding(&house), 1);
    std::vector<uint16_t> tiles;
    // Tile k is k % 3 across and k / 3 down, the same walk that the masks use: k = 3 is tile (50,
    // 61).
    for (int k = 0; k < 6; ++k)
        if ((house.tileMask >> k) & 1u) tiles.push_back(PackTile(50 + k % 3, 60 + k / 3));
    ASSERT_NE(map.CostPlane[PackTile(51, 60)], plain.CostPlane[PackTile(51, 60)]) << "a passage has a cost of its own";

    const std::vector<uint8_t> bytes = Save(map);
    services.RelinkClear();
    ServerMap loaded(*file, nullptr);
    Building loadedHouse(MapPos(50, 60, &loaded));
    loadedHouse.width = house.width;  // the building's own save carries its footprint
    loadedHouse.height = house.height;
    loadedHouse.tileMask = house.tileMask;
    loadedHouse.column4 = house.column4;
    // Ties the old building's saved address to its new object. This must be done before the
    // entries are resolved, or the footprint would find no building.
    services.RelinkAdd(SavedAddressOf(&house), &loadedHouse);
    Restore(loaded, bytes);
    // Restored entries still hold saved addresses, so this pass has to run before a building is
    // looked up on the map.
    loaded.RefreshTileEntries();

    Token effect;
    for (int y = 60; y < 62; ++y)
        for (int x = 50; x < 53; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const uint16_t i = PackTile(x, y);
            const bool part = std::find(tiles.begin(), tiles.end(), i) != tiles.end();
            EXPECT_EQ(loaded.GetBuildingAt(i), part ? &loadedHouse : nullptr);
            EXPECT_EQ(loaded.FlagPlane[i], map.FlagPlane[i]);
            EXPECT_EQ(loaded.CostPlane[i], map.CostPlane[i]);
            if (!part) continue;
            // Anything that refreshes the tile applies the building's rule.
            loaded.AddEffect(&effect, 0, i);
            // Adding and removing an effect makes the map refresh the tile twice. The building's
            // flags and cost must survive that, not just the first refresh after the load.
            loaded.RemoveEffect(&effect, 0, i);
            EXPECT_EQ(loaded.FlagPlane[i], map.FlagPlane[i]) << "after an effect came and went";
            EXPECT_EQ(loaded.CostPlane[i], map.CostPlane[i]) << "after an effect came and went";
        }

    EXPECT_EQ(loaded.UnregisterBuilding(&loadedHouse), 1);
    for (uint16_t i : tiles) {
        EXPECT_EQ(loaded.GetBuildingAt(i), nullptr);
        // Compared with the plain map and not with zero: removal must bring back the terrain's own
        // flags and cost.
        EXPECT_EQ(loaded.FlagPlane[i], plain.FlagPlane[i]);
        EXPECT_EQ(loaded.CostPlane[i], plain.CostPlane[i]);
    }
}

// Every object slot names a different object and every byte a different
// value, so two slots swapped or one left out shows.
TEST_F(ServerMapTest, TileEntriesKeepTheirLayoutAndRelink) {
    RecordingServices services;
    ServerMap map;
    std::array<Token, TileEntry::kLinks> saved, loaded;
    TileEntry e;
    e.savedCost = 8;
    e.savedFlags = 0x10;
    e.layerCount = 5;
    e.groundUnit = &saved[0];
    e.flyingUnit = &saved[1];
    e.building = &saved[2];
    e.sack = &saved[3];
    for (int i = 0; i < TileEntry::kEffectLayers; ++i) e.effects[static_cast<size_t>(i)] = &saved[static_cast<size_t>(4 + i)];
    e.groundReservation = &saved[10];
    e.flyingReservation = &saved[11];
    e.trigger = {23, 4, 20, 21, 30, 31};
    e.index = PackTile(20, 21);
    map.tileTable.SetAt(e.index, e);
    // The flag bit marks a tile that has an entry in the table. An entry set by hand needs it, as
    // the two are expected to agree.
    map.FlagPlane[e.index] |= kTileHasEntry;
    map.ReservePlane[e.index] = map.FlagPlane[e.index];

    const std::vector<uint8_t> bytes = Save(map);
    // saved tiles: count 1 + one value; entries: count 1 + key + 60; the map address
    ASSERT_EQ(bytes.size(), 2u + 4u + 2u + 2u + 60u + 4u);
    // The entry starts after the tile count (2), one tile value (4), the entry count (2) and the
    // entry's key (2), at byte 10.
    const uint8_t* entry = bytes.data() + 2 + 4 + 2 + 2;
    EXPECT_EQ(0, std::memcmp(entry, "\x08\x10\x05\x00", 4));
    auto u32 = [&](size_t off) {
        return static_cast<uint32_t>(entry[off] | entry[off + 1] << 8 | entry[off + 2] << 16 | entry[off + 3] << 24);
    };
    // Ground, flying, building, sack, six effects, ground and flying reservation.
    for (size_t i = 0; i < TileEntry::kLinks; ++i) EXPECT_EQ(u32(4 + 4 * i), SavedAddressOf(&saved[i])) << "slot " << i;
    EXPECT_EQ(0, std::memcmp(entry + 52, "\x17\x04\x14\x15\x1e\x1f", 6));
    EXPECT_EQ(entry[58] | entry[59] << 8, PackTile(20, 21));

    services.RelinkClear();
    // Leaves out slot 2, so its address is unknown at the relink. That must give a null building
    // and must not fail the load or shift the other slots.
    for (size_t i = 0; i < TileEntry::kLinks; ++i)
        if (i != 2) services.RelinkAdd(SavedAddressOf(&saved[i]), &loaded[i]);  // the building was not saved
    ServerMap back;
    Restore(back, bytes);
    TileEntry* r = back.tileTable.Find(PackTile(20, 21));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->groundUnit, nullptr) << "pointers wait for the relink";
    r->Relink();
    EXPECT_EQ(r->groundUnit, &loaded[0]);
    EXPECT_EQ(r->flyingUnit, &loaded[1]);
    EXPECT_EQ(r->building, nullptr);
    EXPECT_EQ(r->sack, &loaded[3]);
    for (int i = 0; i < TileEntry::kEffectLayers; ++i)
        EXPECT_EQ(r->effects[static_cast<size_t>(i)], &loaded[static_cast<size_t>(4 + i)]) << "effect " << i;
    EXPECT_EQ(r->groundReservation, &loaded[10]);
    EXPECT_EQ(r->flyingReservation, &loaded[11]);
    EXPECT_EQ(r->savedCost, 8);
    EXPECT_EQ(r->savedFlags, 0x10);
    EXPECT_EQ(r->layerCount, 5);
    const TileTrigger t = r->trigger;
    EXPECT_EQ(std::vector<int>({t.kind, t.skill, t.x, t.y, t.p1, t.p2}), std::vector<int>({23, 4, 20, 21, 30, 31}));
    EXPECT_EQ(r->index, PackTile(20, 21));
    EXPECT_EQ(back.FlagPlane[PackTile(20, 21)], kTileHasEntry);
}

TEST_F(ServerMapTest, DamagedSaveCountsAreRefused) {
    // Counts are 16 bits; 0xFFFF there means that a 32-bit count follows. So the first list claims
    // 0x00020000 tiles, twice as many as the planes hold, and must be refused before it is read.
    // The last list is well formed, but its one tile value would clear border flags.
    ServerMap map;
    for (const std::vector<uint8_t>& bytes :
         {std::vector<uint8_t>{0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00},                // 131072 saved tiles
          std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},    // entries beyond any map
          std::vector<uint8_t>{0x02, 0x00, 0x01},                                   // ends inside the list
          // tile (0, 0) of the border opened, no entries, no address
          std::vector<uint8_t>{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}) {
        EXPECT_THROW(Restore(map, bytes), CArchiveException);
    }
}

TEST(MapPosSave, TwelveBytesAndRelinkToTheLoadedMap) {
    RecordingServices services;
    ServerMap map;
    MapPos p(200, 17, &map);
    p.SetFine(200 * 256 + 1, 17 * 256 + 254);
    CMemFile mem;
    {
        CArchive ar(&mem, CArchive::store);
        p.Serialize(ar);
    }
    const std::vector<uint8_t> bytes = mem.Detach();
    ASSERT_EQ(bytes.size(), 12u);
    const uint32_t a = SavedAddressOf(&map);
    // Tile x and y, the packed index with its low byte first (17 * 256 + 200 gives 200, 17), the
    // place within the tile, two zero bytes, then the map's address.
    const uint8_t expect[12] = {200, 17, 200, 17, 1, 254, 0, 0, static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8),
                                static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 24)};
    EXPECT_EQ(0, std::memcmp(bytes.data(), expect, 12));

    // A stale index in the file is brought back in step with x and y.
    std::vector<uint8_t> stale = bytes;
    // Bytes 2 and 3 are the packed index. x and y are left right, so the load has to rebuild the
    // index from them.
    stale[2] = 0;
    stale[3] = 0;
    services.RelinkClear();
    ServerMap other;
    services.RelinkAdd(a, &other);
    CMemFile in(stale);
    CArchive ar(&in, CArchive::load);
    MapPos q;
    q.Serialize(ar);
    EXPECT_EQ(q.GetIndex(), PackTile(200, 17));
    EXPECT_EQ(q.GetFineY(), 17 * 256 + 254);
    // The map pointer is resolved by this call, through the address read from the file, and
    // becomes the new map, not the one that was saved.
    q.Relink();
    EXPECT_EQ(q.map, &other);
}

// The tile table over many more tiles than one block of entries: removals in
// the middle and at the end, reuse of freed places, a clear. Each step checks
// every lookup against a plain set, the walk over the table, and that no
// entry still held moved.
TEST(TileObjectMapTest, RemovalsAndReuseKeepLookupsWalkAndAddresses) {
    TileObjectMap table;
    std::vector<uint16_t> held;
    // Both lists are sorted before comparing, so the table is free to walk its entries in whatever
    // order it likes. An entry seen twice or left out still shows.
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        std::vector<uint16_t> walked;
        for (const auto& [index, e] : table) {
            walked.push_back(index);
            EXPECT_EQ(e.index, index);
        }
        std::vector<uint16_t> want = held;
        std::sort(want.begin(), want.end());
        std::sort(walked.begin(), walked.end());
        EXPECT_EQ(walked, want);
        EXPECT_EQ(table.GetCount(), static_cast<int>(held.size()));
        // Steps of 7 hit each tile of the first fill, 0 to 599 * 7 = 4193, and then go on to the
        // end of the plane, where nothing may be found.
        for (int t = 0; t < kMapPlaneSize; t += 7) {
            const uint16_t index = static_cast<uint16_t>(t);
            const bool has = std::find(held.begin(), held.end(), index) != held.end();
            EXPECT_EQ(table.Find(index) != nullptr, has) << t;
        }
    };
    // For tiles that are not held yet; a second put of one tile would list it twice in held, while
    // the table keeps one entry. The low byte of the index serves as a recognisable cost, so 299 *
    // 7 = 2093 carries 45.
    auto put = [&](uint16_t index) {
        TileEntry e;
        e.index = index;
        e.savedCost = static_cast<uint8_t>(index);
        table.SetAt(index, e);
        held.push_back(index);
    };
    // The tile must be held, since erasing the end of the vector is not allowed. Removing an
    // absent tile therefore goes straight to RemoveKey below.
    auto drop = [&](uint16_t index) {
        table.RemoveKey(index);
        held.erase(std::find(held.begin(), held.end(), index));
    };
    for (int k = 0; k < 600; ++k) put(static_cast<uint16_t>(k * 7));
    check("filled");
    std::vector<std::pair<uint16_t, const TileEntry*>> addresses;
    // Taken once the fill is complete; from here on, no later insert or removal may move an entry
    // that is still held.
    for (uint16_t index : held) addresses.push_back({index, table.Find(index)});

    drop(0);             // the first made
    drop(599 * 7);       // the last made
    drop(300 * 7);       // one in the middle
    table.RemoveKey(1);  // a tile without an entry
    check("three removed");
    // Ten new tiles for three freed places, so the table both reuses places and takes fresh ones.
    for (int k = 0; k < 10; ++k) put(static_cast<uint16_t>(60000 + k * 7));
    check("freed places taken again");
    for (const auto& [index, address] : addresses)
        if (std::find(held.begin(), held.end(), index) != held.end()) {
            EXPECT_EQ(table.Find(index), address) << index;
            // The same address is not enough: a reused place must not have overwritten an entry
            // that is still held.
            EXPECT_EQ(address->savedCost, static_cast<uint8_t>(index));
        }

    // Setting a tile that has an entry replaces it in place.
    TileEntry again;
    again.index = 7;
    again.savedCost = 99;
    const TileEntry* before = table.Find(7);
    // Calls SetAt directly and not put, because tile 7 is already in held and the count must not
    // grow.
    table.SetAt(7, again);
    EXPECT_EQ(table.Find(7), before);
    EXPECT_EQ(table.Find(7)->savedCost, 99);
    check("replaced");

    table.RemoveAll();
    held.clear();
    check("cleared");
    // Tile 14 was held before the clear, so an old lookup left behind for it would show here.
    put(14);
    check("one after the clear");
}

}  // namespace
