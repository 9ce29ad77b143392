// The map reader against files made by the kit's map writer: the demo maps,
// every block and version-dependent field, the statuses, and damaged files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "tools/kit/map_source.h"
#include "tools/kit/map_writer.h"
#include "tools/kit/output.h"
#include "worldmap/map_file.h"
#include "tests/support/log_capture.h"

namespace {

using kit::MapBlockSpan;
using kit::MapDescription;

// The stream is a local that ends with this function, so whatever a test later finds in the map
// was read by the MapFile constructor. The name turns up in the map's messages, so tests that
// check an error or warning text pass one of their own.
std::unique_ptr<MapFile> Load(const std::vector<uint8_t>& bytes, const std::string& name = "test.alm") {
    CMemFile f(bytes);
    return std::make_unique<MapFile>(f, name);
}


// Gives both planes and leaves the lists at their defaults. The default 20 x 18 makes 360 tiles,
// hence 720 bytes of tile data, a number that the damage cases quote in their expected errors;
// another default size would break those texts.
MapDescription Plain(int w = 20, int h = 18) {
    MapDescription m;
    m.width = w;
    m.height = h;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    m.tiles.resize(n);
    m.altitudes.resize(n);
    for (size_t i = 0; i < n; ++i) {
        // Runs through 0x30 to 0x35 and starts again, so a plane read one tile off no longer
        // compares equal.
        m.tiles[i] = static_cast<uint16_t>(0x30 + i % 6);
        // The cast wraps at 256: tile 36 gets 252 and tile 37 gets 259 - 256 = 3.
        m.altitudes[i] = static_cast<uint8_t>(i * 7);
    }
    return m;
}

// A map that uses every block.
MapDescription Full() {
    // Sets the fields to values that differ from their neighbours or from zero, so a field read
    // from the wrong offset shows. Many tests compare against these literals, and the damage cases
    // against the record sizes they lead to, so a change here has to be carried through the whole
    // suite.
    MapDescription m = Plain();
    m.thirdPlane.assign(m.tiles.size(), 0);
    m.thirdPlane[5] = 1;
    m.name = "Full";
    m.description = "every block";
    m.playerSlots = 2;
    m.secondCount = 3;
    m.minExperience = 100;
    m.maxExperience = 5000;
    kit::MapPlayerData a;
    a.value = 4;
    a.flags = 2;
    a.money = 700;
    a.name = "Alpha";
    a.diplomacy[1] = 1;
    // The last of the sixteen relations, with two different bytes, so that swapped bytes or a
    // table cut short would show.
    a.diplomacy[15] = 0x0203;
    kit::MapPlayerData b = a;
    b.name = "Beta";
    m.players = {a, b};
    // Positions are in 1/256 of a tile: 9 * 256 + 128 is the middle of tile 9. The last two
    // numbers are the bridge values. The second object sets both to 9 although its kind, 37, has
    // no room for them in the file, so they must read back as 0. Its number -2 checks the sign.
    m.objects = {{9 * 256 + 128, 10 * 256 + 128, 33, 500, 1, 1, 4, 2},
                 {11 * 256 + 10, 12 * 256, 37, 0, 2, -2, 9, 9},
                 {3 * 256, 4 * 256, 'A', 200, 2, 3, 0, 0}};
    kit::MapUnitData u;
    u.x = 10 * 256 + 128;
    u.y = 9 * 256 + 128;
    // Read back as a signed 16-bit number, this is -2.
    u.valueA = 0xFFFE;
    u.valueB = 7;
    u.flags = 0x10;
    u.extraFlags = 9;
    u.type = 33;
    u.owner = 1;
    // Group numbers in a unit count from 1, and the reader turns this one into groupIndex 0.
    u.groupNumber = 1;
    u.value = 77;
    u.hitPoints = 40;
    u.hitPoints2 = 60;
    u.unitNumber = 0x18001;  // the group keeps the low 16 bits, sign-extended
    // Higher than the second unit's 4, so highestUnitLink must be the maximum and not simply the
    // last value read.
    u.linkValue = 6;
    kit::MapUnitData v = u;
    v.groupNumber = 3;  // beyond the two groups: dropped
    v.unitNumber = 2;
    v.linkValue = 4;
    m.units = {u, v};
    MapScriptRecord s;
    s.name = "start";
    // Equal to 0x10002, so a reader that kept just 16 bits would return 2.
    s.type = 65538;
    s.id = 1;
    s.args[0] = 12;
    // Slot 9 is filled here and in argNames, with a negative number, to check that the reader gets
    // through the argument arrays with the sign kept.
    s.args[9] = -5;
    s.argKinds[2] = 4;
    s.argNames[9] = "last arg";
    s.last = 1;
    m.instants = {s};
    // The instants list already holds its own copy named "start", so renaming the local record
    // changes the checks alone.
    s.name = "check";
    m.checks = {s, s};
    MapPatternRecord p;
    p.bytes[0] = 1;
    // Marks far apart in the record show that the bytes between them were neither skipped nor read
    // twice.
    p.bytes[183] = 0xEE;
    m.patterns = {p};
    // The pairs vary in number, two here and none in the second entry, so an entry's length
    // depends on its own pair count. The 0xFFFF must come back as 65535, not as -1.
    m.groupExtras = {{11, 1, 2, {1, 2, 3, 4, 5, 6}, 3, {{41, 5}, {7, 0xFFFF}}}, {12, 0, 0, {}, 0, {}}};
    // The third number of a member is its link into groupExtras, counted from 1, with 0 for none.
    // Member 0x0E02 links to the first entry and member 5 of the second group to the second. The
    // leading 0 in the first group's values is later overwritten by the number of the unit that
    // belongs to it.
    m.groups = {{{0, 100, 200, 50}, {{0x0E01, 1, 0}, {0x0E02, 0, 1}}}, {{0, 0, 0, 0}, {{5, 0, 2}}}};
    m.groupGuards = {{1, 50, 3, 2}};
    m.inns = {{3, 0x34, 9}};
    MapShopRecord shop;
    shop.buildingNumber = 2;
    shop.masks = {1, 2, 4, 8};
    // The -1 checks that stack bounds are signed, unlike the masks above.
    shop.stackBounds = {5, 0, 0, -1};
    m.shops = {shop};
    m.pointers = {{4, 1, 2}};
    // The head zone has no count in block 0, so it is written at all the tested versions, while
    // the list of music zones below needs version 1300.
    m.headZone = {1, 2, 3, {4, -1, -1, -1}};
    m.musicZones = {{10, 11, 5, {1, 2, 3, 4}}};
    return m;
}

// Full() as a file of version v can hold it: the lists whose counts block 0
// of that version lacks stay empty.
MapDescription FullAtVersion(uint32_t v) {
    // The clearing is needed because the writer throws when a list has no count in the map's
    // version. Plain fields such as minExperience can stay set: below 1160 they are not stored and
    // read back as 0.
    MapDescription m = Full();
    m.version = v;
    if (v < 1150) m.groupGuards.clear();
    if (v < 1230) {
        m.inns.clear();
        m.shops.clear();
        m.pointers.clear();
    }
    if (v < 1300) m.musicZones.clear();
    return m;
}

// Without the variable the demo maps are looked for below the working directory, so the tests then
// have to run from the source root. The null check must come first, as a std::string cannot be
// built from a null pointer.
std::string SourceDir() {
    const char* d = std::getenv("KESTRA_SOURCE_DIR");
    return d ? d : ".";
}

// ------------------------------------------------------------ demo maps

class DemoMapTest : public ::testing::TestWithParam<const char*> {};

// Compares the loaded map with the JSON source field by field, so an error in either the writer or
// the reader shows as a difference. The parameter is the map's file name without its extension.
TEST_P(DemoMapTest, LoadsWithTheSourcesPlanesAndPlayers) {
    const MapDescription src = kit::ReadMapSource(SourceDir() + "/data/maps/" + GetParam() + ".json");
    auto map = Load(kit::BuildMapFile(src), GetParam());
    ASSERT_TRUE(map->HasLoaded()) << map->GetError();
    EXPECT_EQ(map->status, kMapStatusLoaded);
    EXPECT_EQ(map->GetWidth(), src.width);
    EXPECT_EQ(map->GetHeight(), src.height);
    EXPECT_EQ(map->tiles, src.tiles);
    EXPECT_EQ(map->altitudes, src.altitudes);
    EXPECT_EQ(map->thirdPlane, src.thirdPlane);
    EXPECT_EQ(map->name.str(), src.name);
    ASSERT_EQ(map->players.size(), src.players.size());
    EXPECT_EQ(map->firstPlayer, map->players.front().get());
    for (size_t i = 0; i < src.players.size(); ++i) {
        const CPlayer& p = *map->players[i];
        // Ids come from the position in the file and start at 1.
        EXPECT_EQ(p.id, static_cast<int>(i) + 1);
        EXPECT_EQ(p.name.str(), src.players[i].name);
        EXPECT_EQ(p.colour, static_cast<int>(src.players[i].value));
        EXPECT_EQ(p.flags, static_cast<int>(src.players[i].flags));
        EXPECT_EQ(p.money, static_cast<int>(src.players[i].money));
        for (int k = 0; k < 16; ++k) EXPECT_EQ(p.relations[k], src.players[i].diplomacy[k]);
    }
    ASSERT_EQ(map->objects.size(), src.objects.size());
    for (size_t i = 0; i < src.objects.size(); ++i) {
        // The reader keeps whole tiles for objects, so the source position is shifted down by 8
        // bits. Units keep the full position, which is why the loop further down shifts theirs
        // itself.
        EXPECT_EQ(map->objects[i].x, src.objects[i].x >> 8);
        EXPECT_EQ(map->objects[i].number, src.objects[i].number);
    }
    ASSERT_EQ(map->units.size(), src.units.size());
    EXPECT_EQ(map->instants.size(), src.instants.size());
    EXPECT_EQ(map->groups.size(), src.groups.size());

    // The terrain is varied: water, mountains, obstacles and more than one look of grass.
    auto has = [&](uint16_t mask, uint16_t value) {
        // Only the bits in the mask count. With 0x300 and 0x200, for example, a tile 0x2A5
        // matches, since its other bits are dropped before the comparison.
        for (uint16_t t : map->tiles)
            if ((t & mask) == value) return true;
        return false;
    };
    EXPECT_TRUE(has(0x300, 0x200)) << "water";
    EXPECT_TRUE(has(0x3F0, 0x1F0)) << "mountain";
    EXPECT_TRUE(has(0x3FF, 0x031)) << "grass variant";
    EXPECT_NE(std::count(map->thirdPlane.begin(), map->thirdPlane.end(), 1), 0) << "obstacles";

    // Units are placed on their exact tile: it must be inside the play area and passable.
    for (const MapUnitRecord& u : map->units) {
        const int x = u.x >> 8, y = u.y >> 8;
        // The outer 8 tiles on each side are not part of the play area. On a map 64 wide, x may
        // run from 8 to 55. The ASSERT also guards the index computed next, which could otherwise
        // leave the planes.
        ASSERT_TRUE(x >= 8 && x <= map->GetWidth() - 9 && y >= 8 && y <= map->GetHeight() - 9) << u.unitNumber;
        // The planes are stored row by row, so a tile's index is y * width + x.
        const size_t i = static_cast<size_t>(y) * static_cast<size_t>(map->GetWidth()) + static_cast<size_t>(x);
        const uint16_t t = map->tiles[i];
        // A tile blocks when bit 0x2000 is set, when it is water (0x200 under mask 0x300), when it
        // lies in 0x1C0 to 0x1FF under mask 0x3C0, which takes in the mountains looked for above,
        // or when the third plane marks it.
        EXPECT_FALSE((t & 0x2000) || (t & 0x300) == 0x200 || (t & 0x3C0) == 0x1C0 || map->thirdPlane[i])
            << "unit " << u.unitNumber << " stands on a blocked tile " << std::hex << t;
    }
}

// Each name needs a JSON file of the same name in data/maps.
INSTANTIATE_TEST_SUITE_P(Maps, DemoMapTest, ::testing::Values("demo_small", "demo_large"));

// Both sides repeat the whole way from JSON to bytes, so a value or an order that varied from one
// run to the next would make them differ.
TEST(DemoMap, SourceIsDeterministic) {
    const std::string path = SourceDir() + "/data/maps/demo_large.json";
    EXPECT_EQ(kit::BuildMapFile(kit::ReadMapSource(path)), kit::BuildMapFile(kit::ReadMapSource(path)));
}

// The game's route: a relative path found in a search directory.
TEST(DemoMap, OpensByGamePathThroughTheResourceLayer) {
    // mkdtemp replaces the six X in place, so the template must be a writable string and must end
    // with them.
    std::string dir = platform::TempDirectory() + "kestra-map-XXXXXX";
    ASSERT_TRUE(::mkdtemp(dir.data()));
    const MapDescription src = kit::ReadMapSource(SourceDir() + "/data/maps/demo_small.json");
    // The directory is written in lower case and with a slash, while the map is opened below as
    // "Scenario\\demo_small.alm". The resource layer has to bridge both differences.
    kit::WriteMapFile(dir + "/scenario/demo_small.alm", src);
    // The resource manager is a global shared with other tests. It is reset before, so that no
    // earlier search directory can supply the file, and again after the reads, so that the
    // temporary one does not stay registered.
    g_resourceManager.Reset();
    AddSearchDirectory(dir.c_str());
    MapFile found("Scenario\\demo_small.alm");
    MapFile missing("Scenario\\nothing.alm");
    g_resourceManager.Reset();
    // Both maps have done their reading by now, and the checks below use what they hold in memory.
    std::filesystem::remove_all(dir);

    EXPECT_TRUE(found.HasLoaded()) << found.GetError();
    EXPECT_EQ(found.GetWidth(), 64);
    EXPECT_FALSE(missing.HasLoaded());
    EXPECT_EQ(missing.status, kMapFileNotFound);
    // Looks for the bare file name, so the check does not depend on how the message writes the
    // directory and its separator.
    EXPECT_NE(missing.GetError().find("nothing.alm"), std::string::npos);
}

// ------------------------------------------------------------ every block

TEST(MapFileBlocks, EveryBlockReadsBackAsWritten) {
    const MapDescription src = Full();
    // The capture has to exist before the map is loaded, since the reader's warnings come during
    // construction.
    LogCapture log;
    auto m = Load(kit::BuildMapFile(src));
    ASSERT_TRUE(m->HasLoaded()) << m->GetError();
    // Also shows that a unit whose group number lies beyond the group count, as the second one's
    // does, is dropped from its group without a warning.
    EXPECT_TRUE(log.lines.empty());

    EXPECT_EQ(m->tileKindWord, 5u);
    EXPECT_EQ(m->thirdPlane, src.thirdPlane);
    EXPECT_FLOAT_EQ(m->lightAngle, src.lightAngle);
    EXPECT_EQ(m->levelMapValue, 360);
    EXPECT_EQ(m->terrainLightA, 21);
    EXPECT_EQ(m->terrainLightB, 63);
    EXPECT_EQ(m->description.str(), "every block");
    EXPECT_EQ(m->playerSlots, 2);
    EXPECT_EQ(m->secondCount, 3);
    EXPECT_EQ(m->minExperience, 100);
    EXPECT_EQ(m->maxExperience, 5000);

    // Objects: kind 33 carries the bridge values in 28 bytes, kind 37 none.
    ASSERT_EQ(m->objects.size(), 3u);
    // The source position 9 * 256 + 128 = 2432 becomes 2432 >> 8 = 9; the half tile is lost.
    EXPECT_EQ(m->objects[0].x, 9);
    EXPECT_EQ(m->objects[0].y, 10);
    EXPECT_EQ(m->objects[0].bridgeValue1, 4);
    EXPECT_EQ(m->objects[0].bridgeValue2, 2);
    EXPECT_EQ(m->objects[1].kind, 37);
    EXPECT_EQ(m->objects[1].bridgeValue1, 0);
    EXPECT_EQ(m->objects[1].number, -2);
    EXPECT_EQ(m->objects[2].kind, 'A');
    EXPECT_EQ(m->objects[2].owner, 2);
    EXPECT_EQ(m->objects[2].number, 3);

    ASSERT_EQ(m->units.size(), 2u);
    const MapUnitRecord& u = m->units[0];
    EXPECT_EQ(u.x, 10 * 256 + 128);
    EXPECT_EQ(u.valueA, -2);
    EXPECT_EQ(u.valueB, 7);
    EXPECT_EQ(u.flags, 0x10u);
    EXPECT_EQ(u.extraFlags, 9u);
    EXPECT_EQ(u.type, 33u);
    EXPECT_EQ(u.owner, 1);
    EXPECT_EQ(u.value, 77u);
    EXPECT_EQ(u.hitPoints, 40);
    EXPECT_EQ(u.hitPoints2, 60);
    EXPECT_EQ(u.unitNumber, 0x18001u);
    EXPECT_EQ(u.groupIndex, 0);
    // The unit number 0x18001 is cut to 0x8001, which as a signed 16-bit value is -32767. The unit
    // record itself keeps all of it, as checked above.
    EXPECT_EQ(m->groups[0]->values[0], static_cast<int16_t>(0x8001));
    // -1 stands for no group.
    EXPECT_EQ(m->units[1].groupIndex, -1);
    EXPECT_EQ(m->highestUnitLink, 6u);

    ASSERT_EQ(m->instants.size(), 1u);
    ASSERT_EQ(m->checks.size(), 2u);
    const MapScriptRecord& s = m->instants[0];
    EXPECT_EQ(s.name.str(), "start");
    EXPECT_EQ(s.type, 65538);
    EXPECT_EQ(s.id, 1);
    EXPECT_EQ(s.args[0], 12);
    EXPECT_EQ(s.args[9], -5);
    EXPECT_EQ(s.argKinds[2], 4);
    EXPECT_EQ(s.argNames[9].str(), "last arg");
    EXPECT_EQ(s.last, 1);
    ASSERT_EQ(m->patterns.size(), 1u);
    EXPECT_EQ(m->patterns[0].bytes[0], 1);
    EXPECT_EQ(m->patterns[0].bytes[183], 0xEE);

    // Block 8 links into block 9: the entry takes the member's index and its group.
    ASSERT_EQ(m->groups.size(), 2u);
    EXPECT_EQ(m->groups[0]->memberIds, (std::vector<uint32_t>{0x0E01, 0x0E02}));
    EXPECT_EQ(m->groups[0]->memberValues, (std::vector<uint16_t>{1, 0}));
    EXPECT_EQ(m->groups[0]->values[3], 50);
    ASSERT_EQ(m->groupExtras.size(), 2u);
    // Member 0x0E02 has link 1, so entry 0 gets that member's index in its group, 1, and a pointer
    // to that group. Entry 1 is reached by link 2 from the only member of the second group and
    // gets index 0.
    EXPECT_EQ(m->groupExtras[0].first, 1);
    EXPECT_EQ(m->groupExtras[0].linkedGroup, m->groups[0].get());
    EXPECT_EQ(m->groupExtras[1].first, 0);
    EXPECT_EQ(m->groupExtras[1].linkedGroup, m->groups[1].get());
    EXPECT_EQ(m->groupExtras[0].bytes[5], 6);
    EXPECT_EQ(m->groupExtras[0].value, 3);
    ASSERT_EQ(m->groupExtras[0].pairs.size(), 2u);
    EXPECT_EQ(m->groupExtras[0].pairs[1], (std::pair<uint32_t, uint16_t>{7, 0xFFFF}));

    ASSERT_EQ(m->groupGuards.size(), 1u);
    EXPECT_EQ(m->groupGuards[0].instantCount, 2);
    ASSERT_EQ(m->inns.size(), 1u);
    EXPECT_EQ(m->inns[0].flags, 0x34u);
    ASSERT_EQ(m->shops.size(), 1u);
    EXPECT_EQ(m->shops[0].masks[3], 8);
    EXPECT_EQ(m->shops[0].stackBounds[3], -1);
    ASSERT_EQ(m->pointers.size(), 1u);
    EXPECT_EQ(m->pointers[0].instantCount, 2u);
    EXPECT_EQ(m->headZone.radius, 3);
    EXPECT_EQ(m->headZone.tunes[0], 4);
    ASSERT_EQ(m->musicZones.size(), 1u);
    EXPECT_EQ(m->musicZones[0].tunes[3], 4);
}

TEST(MapFileBlocks, MinimalMapGetsTheDefaultPlayerAndAZeroThirdPlane) {
    // The description is full but just these blocks are written. Players, objects and units
    // therefore have no data, and the reader must supply a player itself, since firstPlayer has to
    // point at one.
    kit::MapWriteOptions o;
    o.blocks = {0, 1, 2};
    auto m = Load(kit::BuildMapFile(Full(), o));
    ASSERT_TRUE(m->HasLoaded()) << m->GetError();
    EXPECT_EQ(m->thirdPlane, std::vector<uint8_t>(m->altitudes.size(), 0));
    ASSERT_EQ(m->players.size(), 1u);
    EXPECT_EQ(m->firstPlayer, m->players[0].get());
    EXPECT_EQ(m->players[0]->id, 1);
    EXPECT_EQ(m->players[0]->money, 5000);
    EXPECT_EQ(m->players[0]->name.str(), "NoName");
    EXPECT_TRUE(m->objects.empty());
    EXPECT_TRUE(m->units.empty());
}

TEST(MapFileBlocks, WithoutBlockZeroTheDefaultSizeAndCountsHold) {
    kit::MapWriteOptions o;
    // The unknown block also brings the file to three blocks; with 1 and 2 alone it would be
    // refused with status 3 before the defaults mattered.
    o.blocks = {1, 2, 99};
    o.unknownBlockBytes = {1, 2, 3};
    auto m = Load(kit::BuildMapFile(Plain(16, 16), o));
    // The planes are checked against the size in force, so the description above must be exactly
    // the default 16 x 16. The same width given in block 0 is refused as too small.
    ASSERT_TRUE(m->HasLoaded()) << m->GetError();
    EXPECT_EQ(m->GetWidth(), 16);
    EXPECT_EQ(m->GetHeight(), 16);
    EXPECT_EQ(m->playerSlots, 1);
    EXPECT_EQ(m->secondCount, 1);
    ASSERT_EQ(m->blocks.size(), 3u);
    EXPECT_EQ(m->blocks[2].status, 1);  // unknown: skipped by its size
}

TEST(MapFileBlocks, ExperienceMaximumBelowMinimumAdmitsAnyCharacter) {
    MapDescription d = Plain();
    // A maximum of 10 below a minimum of 500 is a range nobody could meet. The reader replaces
    // both ends, not just the wrong one.
    d.minExperience = 500;
    d.maxExperience = 10;
    auto m = Load(kit::BuildMapFile(d));
    ASSERT_TRUE(m->HasLoaded());
    EXPECT_EQ(m->minExperience, 0);
    EXPECT_EQ(m->maxExperience, 1000000000);
}

// Texts that fill their field have no zero; they end at the field end.
TEST(MapFileBlocks, FullTextFieldsEndAtTheFieldEnd) {
    MapDescription d = Full();
    std::vector<MapBlockSpan> layout;
    // The layout gives the offset of each block's data, so the texts can be overwritten in place
    // without changing a size.
    std::vector<uint8_t> bytes = kit::BuildMapFile(d, {}, &layout);
    for (const auto& b : layout) {
        if (b.id == kBlockGeneral) {
            // The name takes bytes 68 to 131 of the block. The description starts at 148 and its
            // 512 bytes end at 660, the full size of block 0 at version 1300, so neither write
            // leaves its field.
            std::memset(&bytes[b.data + 68], 'N', 64);
            std::memset(&bytes[b.data + 148], 'D', 512);
        }
        // The name follows three 4-byte fields, hence offset 12. The sixteen 2-byte relations come
        // right after its 32 bytes, so relations[1] below shows whether the reader ran over the
        // end.
        if (b.id == kBlockPlayers) std::memset(&bytes[b.data + 12], 'P', 32);
    }
    auto m = Load(bytes);
    ASSERT_TRUE(m->HasLoaded()) << m->GetError();
    EXPECT_EQ(m->name.str(), std::string(64, 'N'));
    EXPECT_EQ(m->playerSlots, 2);  // the field after the name is intact
    EXPECT_EQ(m->description.str(), std::string(512, 'D'));
    EXPECT_EQ(m->players[0]->name.str(), std::string(32, 'P'));
    EXPECT_EQ(m->players[0]->relations[1], 1);
}

TEST(MapFileBlocks, BadGroupExtraLinkIsIgnoredWithAWarning) {
    MapDescription d = Full();
    d.groups[1].members[0].link = 3;  // two entries only
    LogCapture log;
    auto m = Load(kit::BuildMapFile(d), "links.alm");
    ASSERT_TRUE(m->HasLoaded()) << m->GetError();
    // The reader sets a bad link to 0, the value for no link, so later code can take a nonzero
    // link as valid. Entry 1 has lost the only member that pointed at it and stays without a
    // group.
    EXPECT_EQ(m->groups[1]->memberLinks[0], 0u);
    EXPECT_EQ(m->groupExtras[1].linkedGroup, nullptr);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("links.alm: block 8"), std::string::npos) << log.lines[0];
}

// Out of the needed order nothing is touched that has not been read.
TEST(MapFileBlocks, BlocksOutOfOrderDoNotReachUnreadRecords) {
    kit::MapWriteOptions o;
    // The reader needs the group extras (9) before the groups (8), and the groups before the units
    // (6). Here the order is reversed, so each reference looks for records that are not there yet.
    // It must be dropped with a warning while the map still loads.
    o.blocks = {0, 1, 2, 6, 8, 9};
    LogCapture log;
    auto m = Load(kit::BuildMapFile(Full(), o));
    ASSERT_TRUE(m->HasLoaded()) << m->GetError();
    EXPECT_EQ(m->units[0].groupIndex, -1);
    EXPECT_EQ(m->groups[0]->values[0], 0);
    EXPECT_EQ(m->groups[0]->memberLinks[1], 0u);  // block 9 came later
    EXPECT_EQ(m->groupExtras[0].linkedGroup, nullptr);
    // The second unit adds no line, as its group number 3 is beyond the count in any order.
    EXPECT_EQ(log.lines.size(), 3u);  // the unit and the two links
}

// ------------------------------------------------------------ versions

struct VersionCase {
    // The sizes are written out by hand so that the writer's layout is checked too, not just its
    // agreement with the reader.
    uint32_t version;
    size_t generalSize;  // block 0
    size_t unitSize;     // one unit record
};

class MapVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(MapVersionTest, FieldsOfTheVersionComeBack) {
    const VersionCase c = GetParam();
    MapDescription d = FullAtVersion(c.version);
    // Byte i holds i + 1, so a value read back tells the offset it came from: 0x0605 is made of
    // the bytes at offsets 4 and 5, low byte first.
    for (size_t i = 0; i < d.units[0].oldStats.size(); ++i) d.units[0].oldStats[i] = static_cast<uint8_t>(i + 1);
    std::vector<MapBlockSpan> layout;
    auto m = Load(kit::BuildMapFile(d, {}, &layout));
    ASSERT_TRUE(m->HasLoaded()) << m->GetError();
    for (const auto& b : layout) {
        if (b.id == kBlockGeneral) {
            EXPECT_EQ(b.size, c.generalSize);
        }
        if (b.id == kBlockUnits) {
            // Full() has two units, and all unit records of a version have the same size.
            EXPECT_EQ(b.size, 2 * c.unitSize);
        }
    }
    const uint32_t v = c.version;
    const MapUnitRecord& u = m->units[0];
    EXPECT_EQ(u.extraFlags, v >= 1150 ? 9u : 0u);
    EXPECT_EQ(u.type, v >= 987 ? 33u : 0u);
    // Before 1110 the file has 16 bits for the number, so 0x18001 loses its upper part already
    // when written.
    EXPECT_EQ(u.unitNumber, v >= 1110 ? 0x18001u : 0x8001u);
    EXPECT_EQ(u.linkValue, 6u);
    if (v < 1100) {
        EXPECT_EQ(u.oldStatsA[0], 0x0201);
        // From 951 on a second group of words sits at offset 4 and pushes the single bytes back to
        // offset 8, where the value is 9. At 950 the bytes start at offset 4 with the value 5.
        EXPECT_EQ(u.oldStatsB[0], v >= 951 ? 0x0605 : 0);
        EXPECT_EQ(u.oldStatsBytes[0], v >= 951 ? 9 : 5);
    } else {
        // Records from 1100 on have no old stats, which is the drop from 70 to 42 bytes, so the
        // fields must stay zero.
        EXPECT_EQ(u.oldStatsA[0], 0);
        EXPECT_EQ(u.oldStatsBytes[0], 0);
    }
    EXPECT_EQ(m->groupGuards.size(), v >= 1150 ? 1u : 0u);
    EXPECT_EQ(m->shops.size(), v >= 1230 ? 1u : 0u);
    EXPECT_EQ(m->musicZones.size(), v >= 1300 ? 1u : 0u);
    EXPECT_EQ(m->headZone.radius, 3);
    EXPECT_EQ(m->minExperience, v >= 1160 ? 100 : 0);
    EXPECT_EQ(m->groups[0]->values[3], v >= 989 ? 50 : 0);
    EXPECT_EQ(m->groupExtras[0].first, 1);  // replaced by the member index either way
    EXPECT_EQ(m->groupExtras[1].first, 0);
    EXPECT_EQ(m->groupExtras[0].pairs.size(), 2u);
}

// The versions stand on both sides of each change in the layout: 1109 and 1110, for instance,
// differ by the 2 bytes of the wider unit number, and 1159 and 1160 by the 8 bytes of the two
// experience limits. A new version-dependent field needs such a pair here and its check in the
// test above.
INSTANTIATE_TEST_SUITE_P(Boundaries, MapVersionTest,
                         ::testing::Values(VersionCase{950, 632, 61}, VersionCase{986, 632, 66},
                                           VersionCase{987, 632, 70}, VersionCase{989, 632, 70},
                                           VersionCase{1099, 632, 70}, VersionCase{1100, 632, 42},
                                           VersionCase{1109, 632, 42}, VersionCase{1110, 632, 44},
                                           VersionCase{1149, 632, 44}, VersionCase{1150, 636, 48},
                                           VersionCase{1159, 636, 48}, VersionCase{1160, 644, 48},
                                           VersionCase{1229, 644, 48}, VersionCase{1230, 656, 48},
                                           VersionCase{1299, 656, 48}, VersionCase{1300, 660, 48}));

// The writer refuses lists that a file of the map's version has no count
// for, since the reader would refuse the bytes.
TEST(MapWriter, RefusesListsTheVersionCannotCount) {
    const struct {
        uint32_t version;
        std::function<void(MapDescription&)> keep;
    } cases[] = {
        {1149, [](MapDescription& m) { m.groupGuards = {{1, 50, 3, 2}}; }},
        {1229, [](MapDescription& m) { m.pointers = {{4, 1, 2}}; }},
        {1299, [](MapDescription& m) { m.musicZones = {{10, 11, 5, {1, 2, 3, 4}}}; }},
    };
    for (const auto& c : cases) {
        // Each version is the last one before the count appears. The map is first built without
        // the list, so the throw that follows can come only from the one list put back.
        MapDescription m = FullAtVersion(c.version);
        EXPECT_NO_THROW(kit::BuildMapFile(m)) << c.version;
        c.keep(m);
        EXPECT_THROW(kit::BuildMapFile(m), std::invalid_argument) << c.version;
    }
}

// ------------------------------------------------------------ statuses

std::vector<uint8_t> WithHeader(std::vector<uint8_t> bytes, size_t offset, uint32_t value) {
    // Stores the value low byte first, as the file has it: 1301, or 0x515, becomes 15 05 00 00.
    // The vector came in by value, so the caller's bytes stay as they were.
    for (int i = 0; i < 4; ++i) bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

struct StatusCase {
    // Becomes part of the test's name, so it must be unique in its table and hold only letters,
    // digits and underscores.
    const char* name;
    // A function rather than the bytes, so the file is built when the test runs and not while the
    // tests are being registered at program start.
    std::function<std::vector<uint8_t>()> make;
    int status;
};

class MapStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(MapStatusTest, TellsWhatIsMissing) {
    auto m = Load(GetParam().make());
    EXPECT_FALSE(m->HasLoaded());
    EXPECT_EQ(m->status, GetParam().status);
}

// The blocks are written in the order given, on a plain map, so that a missing block is the one
// thing wrong with the file.
std::vector<uint8_t> Blocks(std::vector<uint32_t> ids) {
    kit::MapWriteOptions o;
    o.blocks = std::move(ids);
    return kit::BuildMapFile(Plain(), o);
}

// Except for the case of two blocks, the files built here have three, because the block count is
// checked as well and would hide a missing plane behind status 3. Version 1301 is one above 1300,
// the newest that loads. NoTiles and NoAltitudes each leave out one plane and carry block 5 to
// keep the count.
INSTANTIATE_TEST_SUITE_P(
    Statuses, MapStatusTest,
    ::testing::Values(StatusCase{"BadMagic", [] { auto b = Blocks({0, 1, 2}); b[0] = 'X'; return b; }, 2},
                      StatusCase{"ShorterThanTheHeader", [] { return std::vector<uint8_t>{'M', '7', 'R', 0}; }, 2},
                      StatusCase{"TwoBlocks", [] { return Blocks({1, 2}); }, 3},
                      StatusCase{"Version1301", [] { return WithHeader(Blocks({0, 1, 2}), 16, 1301); }, 4},
                      StatusCase{"NoTiles", [] { return Blocks({0, 2, 5}); }, 5},
                      StatusCase{"NoAltitudes", [] { return Blocks({0, 1, 5}); }, 6}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ damaged files

// Each case damages the full map; the error must name the file and the block.
struct DamageCase {
    const char* name;
    // The spans describe the file before the damage. After a change of length the offsets behind
    // it no longer fit, so a case makes one such change.
    std::function<void(std::vector<uint8_t>&, const std::vector<MapBlockSpan>&)> damage;
    // Matched as the start of the text, so "block 0" is enough where the rest of the message does
    // not matter.
    const char* where;  // expected in the error after "damaged.alm: "
};

// The result points into the list passed in and must not outlive it. An id that is not in the
// layout throws, which fails the test instead of damaging some other place.
const MapBlockSpan& Span(const std::vector<MapBlockSpan>& l, uint32_t id) {
    for (const auto& b : l)
        if (b.id == id) return b;
    throw std::logic_error("no such block");
}

void SetU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    // Writes in place and does not check the range: four bytes from the offset on must exist.
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Drops the block's last bytes and its header says so: the framing stays intact.
void Shrink(std::vector<uint8_t>& b, const MapBlockSpan& s, size_t newSize) {
    // Removes from the new end to the old one, so newSize must not exceed the old size. The
    // block's header lies in front of the removed bytes, and its offset is still right for the
    // line below.
    b.erase(b.begin() + static_cast<ptrdiff_t>(s.data + newSize), b.begin() + static_cast<ptrdiff_t>(s.data + s.size));
    SetU32(b, s.header + kit::kMapBlockSize, static_cast<uint32_t>(newSize));
}

// Adds bytes at the block's end and its header says so.
void Grow(std::vector<uint8_t>& b, const MapBlockSpan& s, size_t extra) {
    // Adds zero bytes behind the last field. The blocks that follow move back but stay readable,
    // so the reader can complain only about the surplus in this block.
    b.insert(b.begin() + static_cast<ptrdiff_t>(s.data + s.size), extra, 0);
    SetU32(b, s.header + kit::kMapBlockSize, static_cast<uint32_t>(s.size + extra));
}

class MapDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(MapDamageTest, IsRefusedNamingTheFileAndBlock) {
    std::vector<MapBlockSpan> layout;
    // The undamaged bytes load without a warning, as an earlier test shows, so a refusal here
    // comes from the damage.
    std::vector<uint8_t> bytes = kit::BuildMapFile(Full(), {}, &layout);
    GetParam().damage(bytes, layout);
    LogCapture log;
    auto m = Load(bytes, "damaged.alm");
    EXPECT_FALSE(m->HasLoaded());
    EXPECT_EQ(m->status, kMapDamaged);
    EXPECT_NE(m->GetError().find(std::string("damaged.alm: ") + GetParam().where), std::string::npos)
        << m->GetError();
    // A refused map must not hand out records it had already read when it met the damage.
    EXPECT_TRUE(m->players.empty() && m->units.empty() && m->objects.empty());
}

using L = std::vector<MapBlockSpan>;
using B = std::vector<uint8_t>;

// Counts sit in block 0 but are refused under the block they belong to. Sizes explain the expected
// numbers: width 40 asks for 40 x 18 x 2 = 1440 bytes where 720 exist, a 28-byte object read as a
// 20-byte one leaves 8, and a header of 1299 expects 656 bytes in block 0 and finds 660. The pair
// count lies at 4 + 22: the entry count, then 4 + 4 + 4 + 6 + 4 bytes of the first entry.
INSTANTIATE_TEST_SUITE_P(
    Damage, MapDamageTest,
    ::testing::Values(
        DamageCase{"WidthBelowMinimum", [](B& b, const L& l) { SetU32(b, Span(l, 0).data + kit::kGeneralWidth, 16); },
                   "block 0 (general): map size 16 x 18"},
        DamageCase{"HeightAboveMaximum",
                   [](B& b, const L& l) { SetU32(b, Span(l, 0).data + kit::kGeneralHeight, 257); }, "block 0"},
        DamageCase{"NegativeWidth",
                   [](B& b, const L& l) { SetU32(b, Span(l, 0).data + kit::kGeneralWidth, 0x80000000u); },
                   "block 0"},
        // The planes no longer match block 0's size.
        DamageCase{"PlanesOfAnotherSize",
                   [](B& b, const L& l) { SetU32(b, Span(l, 0).data + kit::kGeneralWidth, 40); },
                   "block 1 (tiles): data size 720 does not match 40 x 18 x 2"},
        DamageCase{"GeneralBlockCut", [](B& b, const L& l) { Shrink(b, Span(l, 0), 100); },
                   "block 0"},
        DamageCase{"CutInsideTiles", [](B& b, const L& l) { b.resize(Span(l, 1).data + 100); },
                   "block 1 (tiles): data size 720 runs past the end of the file"},
        DamageCase{"CutInsideABlockHeader", [](B& b, const L& l) { b.resize(Span(l, 2).header + 7); },
                   "block header 3 of"},
        DamageCase{"BlockSizePastTheEnd",
                   [](B& b, const L& l) { SetU32(b, Span(l, 12).header + kit::kMapBlockSize, 0xFFFFFFF0u); },
                   "block 12"},
        DamageCase{"ObjectCountTooLarge",
                   [](B& b, const L& l) { SetU32(b, Span(l, 0).data + kit::kGeneralObjectCount, 0x7FFFFFFF); },
                   "block 4 (objects): 2147483647 objects"},
        // One more object than written: the last record runs into the block end.
        DamageCase{"ObjectCountOneMore",
                   [](B& b, const L& l) { SetU32(b, Span(l, 0).data + kit::kGeneralObjectCount, 4); }, "block 4"},
        DamageCase{"PlayerCountTooLarge",
                   [](B& b, const L& l) { SetU32(b, Span(l, 0).data + kit::kGeneralPlayerCount, 1000); },
                   "block 5"},
        DamageCase{"UnitCountOneMore",
                   [](B& b, const L& l) { SetU32(b, Span(l, 0).data + kit::kGeneralUnitCount, 3); }, "block 6"},
        DamageCase{"GroupCountTooLarge",
                   [](B& b, const L& l) { SetU32(b, Span(l, 0).data + kit::kGeneralGroupCount, 0xFFFFFFFFu); },
                   "block 8"},
        DamageCase{"GroupMemberCountTooLarge", [](B& b, const L& l) { SetU32(b, Span(l, 8).data, 5000); },
                   "block 8 (groups): 5000 group members"},
        DamageCase{"InstantCountTooLarge", [](B& b, const L& l) { SetU32(b, Span(l, 7).data, 2); }, "block 7"},
        DamageCase{"ExtraCountTooLarge", [](B& b, const L& l) { SetU32(b, Span(l, 9).data, 0x10000000); },
                   "block 9"},
        // The first entry's pair count at version 1300: id, two values, 6 bytes, value.
        DamageCase{"PairCountTooLarge", [](B& b, const L& l) { SetU32(b, Span(l, 9).data + 4 + 22, 0xFFFFFFFFu); },
                   "block 9 (group extras): 4294967295 pairs"},
        DamageCase{"GuardBlockShort", [](B& b, const L& l) { Shrink(b, Span(l, 10), 8); },
                   "block 10"},
        DamageCase{"BuildingContentsShort",
                   [](B& b, const L& l) { Shrink(b, Span(l, 11), 90); }, "block 11"},
        DamageCase{"MusicZonesShort",
                   [](B& b, const L& l) { Shrink(b, Span(l, 12), 40); }, "block 12"},
        DamageCase{"OddTileDataSize",
                   [](B& b, const L& l) { Shrink(b, Span(l, 1), 719); }, "block 1"},
        DamageCase{"BlockTwice", [](B& b, const L& l) { SetU32(b, Span(l, 3).header + kit::kMapBlockId, 2); },
                   "block 2 (altitudes): appears twice"},
        DamageCase{"HeaderlessVersion", [](B& b, const L&) { SetU32(b, 16, 1000); }, "version 1000"},
        // Blocks longer than their fields: records of another size or layout.
        DamageCase{"GeneralBlockLonger", [](B& b, const L& l) { Grow(b, Span(l, 0), 4); },
                   "block 0 (general): 4 bytes follow its fields (data size 664, the fields take 660)"},
        DamageCase{"OlderVersionInTheHeader", [](B& b, const L&) { SetU32(b, 16, 1299); },
                   "block 0 (general): 4 bytes follow its fields"},
        // The bridge record (28 bytes) of kind 33 read as kind 37 (20 bytes).
        DamageCase{"ObjectRecordOfTheOtherKindsSize",
                   [](B& b, const L& l) { SetU32(b, Span(l, 4).data + 8, 37); },
                   "block 4 (objects): 8 bytes follow its fields"},
        DamageCase{"UncountedPlayer", [](B& b, const L& l) { Grow(b, Span(l, 5), 76); },
                   "block 5 (players): 76 bytes follow"},
        // Unit numbers of version 1110 on (u32) read as those before it (u16).
        DamageCase{"UnitsInAnotherVersionsLayout",
                   [](B& b, const L&) {
                       // Replaces the whole file, so the layout of the old one is of no use and
                       // the parameter stays unnamed.
                       b = kit::BuildMapFile(FullAtVersion(1110));
                       // 1109 and 1110 have the same block 0 of 632 bytes, so that block passes
                       // and the units are where the mismatch shows: two records of 44 bytes read
                       // as 42 leave 4.
                       SetU32(b, 16, 1109);
                   },
                   "block 6 (units): 4 bytes follow its fields"},
        DamageCase{"ScriptLonger", [](B& b, const L& l) { Grow(b, Span(l, 7), 1); }, "block 7 (script): 1 byte follows its fields"},
        DamageCase{"GroupsLonger", [](B& b, const L& l) { Grow(b, Span(l, 8), 10); }, "block 8 (groups): 10 bytes"},
        DamageCase{"GroupExtrasLonger", [](B& b, const L& l) { Grow(b, Span(l, 9), 6); },
                   "block 9 (group extras): 6 bytes"},
        DamageCase{"GuardsLonger", [](B& b, const L& l) { Grow(b, Span(l, 10), 16); },
                   "block 10 (group guards): 16 bytes"},
        DamageCase{"BuildingContentsLonger", [](B& b, const L& l) { Grow(b, Span(l, 11), 12); },
                   "block 11 (building contents): 12 bytes"},
        DamageCase{"MusicZonesLonger", [](B& b, const L& l) { Grow(b, Span(l, 12), 28); },
                   "block 12 (music zones): 28 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ copies

TEST(MapFileCopy, CopiesTheMapAndPlayersButNoLists) {
    auto src = Load(kit::BuildMapFile(Full()));
    ASSERT_TRUE(src->HasLoaded());
    // The caller owns the copy, which takes the planes, the settings and the players.
    auto c = MapFile::MapFileCopy(*src);
    EXPECT_EQ(c->GetWidth(), src->GetWidth());
    EXPECT_EQ(c->GetHeight(), src->GetHeight());
    EXPECT_EQ(c->tiles, src->tiles);
    EXPECT_EQ(c->altitudes, src->altitudes);
    EXPECT_EQ(c->thirdPlane, src->thirdPlane);
    EXPECT_EQ(c->lightAngle, src->lightAngle);
    EXPECT_EQ(c->levelMapValue, src->levelMapValue);
    EXPECT_EQ(c->terrainLightA, src->terrainLightA);
    EXPECT_EQ(c->terrainLightB, src->terrainLightB);
    EXPECT_EQ(c->highestUnitLink, src->highestUnitLink);
    EXPECT_EQ(c->name, src->name);
    EXPECT_EQ(c->description, src->description);
    EXPECT_EQ(c->playerSlots, src->playerSlots);
    EXPECT_EQ(c->secondCount, src->secondCount);
    EXPECT_EQ(c->minExperience, src->minExperience);
    EXPECT_EQ(c->maxExperience, src->maxExperience);
    EXPECT_EQ(c->status, src->status);
    // This is the one field compared here that differs from the source: a map read from a file has
    // 5.
    EXPECT_EQ(c->tileKindWord, 7u);
    EXPECT_TRUE(c->HasLoaded());

    ASSERT_EQ(c->players.size(), src->players.size());
    // The pointer must lead to the copy's own first player. One carried over from the source would
    // dangle once that is gone.
    EXPECT_EQ(c->firstPlayer, c->players[0].get());
    for (size_t i = 0; i < c->players.size(); ++i) {
        const CPlayer& a = *c->players[i];
        const CPlayer& b = *src->players[i];
        // Separate objects, so changing a player in the copy cannot reach the source.
        EXPECT_NE(&a, &b);
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.colour, b.colour);
        EXPECT_EQ(a.money, b.money);
        EXPECT_EQ(a.flags, b.flags);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.relations, b.relations);
    }
    // The copy outlives its source.
    src.reset();
    // Reads through a player after the source has been destroyed, which works only if the name was
    // copied along with its owner.
    EXPECT_EQ(c->players[1]->name.str(), "Beta");
    EXPECT_TRUE(c->objects.empty() && c->units.empty() && c->groups.empty() && c->groupExtras.empty() &&
                c->instants.empty() && c->checks.empty() && c->shops.empty() && c->musicZones.empty());
}

}  // namespace
