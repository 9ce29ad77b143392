// Start-up tables: squared distances, the language number, the lighting of
// the day and the music zone choice.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "resources/game_tables.h"
#include "resources/random.h"
#include "resources/registry.h"
#include "tests/resources/res_fixture.h"

namespace {

using res_test::Bytes;

// The table is centred on [20][20] and holds the sum of the squared offsets from there. For
// [40][39] that is 20 * 20 + 19 * 19 = 761, and for [17][23] it is 9 + 9 = 18.
TEST(GameTablesTest, SquaredDistance) {
    FillSquaredDistance();
    EXPECT_EQ(g_squaredDistance[20][20], 0);
    EXPECT_EQ(g_squaredDistance[0][0], 800);
    EXPECT_EQ(g_squaredDistance[20][0], 400);
    EXPECT_EQ(g_squaredDistance[40][39], 761);
    EXPECT_EQ(g_squaredDistance[17][23], 18);
}

// The number is a single digit, the last one found, so "lang 12" gives 2 and not 12. Text without
// a digit gives 0, the same as "0". In the longest row the 3 is byte 79 and the 5 is byte 80,
// which is no longer looked at.
TEST(GameTablesTest, LanguageNumberIsTheLastDigit) {
    const struct {
        std::string text;
        int number;
    } cases[] = {
        {"1", 1},
        {"0", 0},
        {"lang 12", 2},
        {"1\r\n", 1},  // a line end after the digit
        {"7 ", 7},
        {"", 0},
        {"none", 0},
        {std::string(78, 'x') + "3" + "5", 3},  // only 79 bytes count
    };
    for (const auto& c : cases) EXPECT_EQ(ReadLanguageNumber(Bytes(c.text)), c.number) << c.text;
}

// One row of expected lighting: the minute of the day, then what the fields of g_lighting must
// hold after SetLightingForTime.
struct Light {
    int minute;
    int r, g, b, terrainA, terrainB, shadowA, shadowB;
    double angle;
};

TEST(GameTablesTest, LightingOfTheDay) {
    // A quarter of 3.1415926. By day the angle climbs from -q at 360 to q at 1080, which is
    // 3.1415926 / 1440 a minute. From 1320 it falls back to -q within 240 minutes across midnight,
    // which is 3.1415926 / 480 a minute. In between it stands still.
    const double q = 0.78539815;
    // Colours move in 120-minute stretches, and the amount of change is cut to an integer before
    // it is added or subtracted. At m = 119 red is 24 * 119 / 120 = 23, and terrain light B is 32
    // - 12 * 119 / 120 = 32 - 11 = 21. Minutes outside 0 to 1439 wrap, negative ones too: -300 is
    // 1140.
    const Light cases[] = {
        {720, 0, 0, 0, 14, 32, 4, 2, 0.0},            // noon
        {360, 0, 0, 0, 14, 32, 4, 2, -q},             // 6:00
        {1079, 0, 0, 0, 14, 32, 4, 2, 359 * 3.1415926 / 1440},
        {1080, 0, 0, 0, 14, 32, 6, 3, q},             // 18:00, m = 0
        {1140, 12, 0, 4, 19, 26, 6, 3, q},            // 19:00, m = 60
        {1199, 23, 0, 7, 23, 21, 6, 3, q},            // m = 119
        {1200, 24, 0, 8, 24, 20, 6, 3, q},            // 20:00
        {1260, 12, 6, 28, 28, 14, 6, 3, q},
        {1320, 0, 12, 48, 32, 8, 8, 4, q},            // 22:00
        {0, 0, 12, 48, 32, 8, 8, 4, 0.0},             // midnight
        {119, 0, 12, 48, 32, 8, 8, 4, q - 239 * 3.1415926 / 480},
        {120, 0, 12, 48, 32, 8, 6, 3, -q},            // 2:00
        {180, 12, 12, 24, 30, 14, 6, 3, -q},
        {240, 24, 12, 0, 28, 20, 6, 3, -q},           // 4:00
        {300, 12, 6, 0, 21, 26, 6, 3, -q},
        {359, 1, 1, 0, 15, 31, 6, 3, -q},
        {1440 + 1140, 12, 0, 4, 19, 26, 6, 3, q},     // the next day
        {-300, 12, 0, 4, 19, 26, 6, 3, q},           // 19:00 the day before
    };
    g_showTimeFlow = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minute);
        SetLightingForTime(c.minute);
        EXPECT_EQ(g_lighting.tintRed, c.r);
        EXPECT_EQ(g_lighting.tintGreen, c.g);
        EXPECT_EQ(g_lighting.tintBlue, c.b);
        EXPECT_EQ(g_lighting.terrainLightA, c.terrainA);
        EXPECT_EQ(g_lighting.terrainLightB, c.terrainB);
        EXPECT_EQ(g_lighting.shadowA, c.shadowA);
        EXPECT_EQ(g_lighting.shadowB, c.shadowB);
        EXPECT_NEAR(g_lighting.lightAngle, c.angle, 1e-7);
    }
    // With the flag off the minute is ignored. Midnight would give blue 48, shadow 8 and angle 0,
    // but the fixed light has 0, 4 and q. The flag is a global, so it is put back to 1 at the end.
    g_showTimeFlow = 0;
    SetLightingForTime(0);
    EXPECT_EQ(g_lighting.tintBlue, 0);
    EXPECT_EQ(g_lighting.shadowA, 4);
    EXPECT_NEAR(g_lighting.lightAngle, q, 1e-9);
    g_showTimeFlow = 1;
}

class MusicZoneTest : public ::testing::Test {
protected:
    // The fixed seed makes the picks the same on each run. The tune starts at -1, the value that
    // marks an empty slot, so it cannot pass for a chosen tune.
    void SetUp() override {
        SeedRandomWith(1);
        g_currentTune = -1;
    }
    void TearDown() override {
        g_musicZones.clear();
        g_currentTune = -1;
    }
    // The tunes chosen in 50 picks at (x, y) tiles.
    static std::set<int> Picks(int x, int y) {
        // Fifty picks are enough to meet all four slots of a zone: the chance of missing a given
        // one is 0.75 to the power of 50, below one in a million. Positions are passed in 1/256 of
        // a tile, hence the factor.
        std::set<int> seen;
        for (int i = 0; i < 50; ++i) {
            PickMusicZone(x * 256, y * 256);
            seen.insert(g_currentTune);
        }
        return seen;
    }
};

TEST_F(MusicZoneTest, PicksTheNearestZoneAroundThePosition) {
    // A row is the centre, the radius and four tune slots, with -1 for an empty one. The distance
    // must be below the radius: (60, 50) is 10 from the first centre and so outside it, but 5 from
    // the second. At (52, 50) the distances are 2 and 3, so the first zone wins.
    g_musicZones = {
        {0, 0, 0, {1, 1, 1, 1}},           // default
        {50, 50, 10, {2, 2, 2, 2}},
        {55, 50, 10, {3, -1, 3, -1}},
        {0, 0, 0, {9, 9, 9, 9}},           // a second default is never taken
        {100, 100, 5, {4, 5, 6, 7}},
    };
    const struct {
        int x, y;
        std::set<int> tunes;
    } cases[] = {
        {10, 10, {1}},            // outside every zone: the default
        {50, 50, {2}},
        {52, 50, {2}},            // inside both: the nearer
        {54, 50, {3}},
        {60, 50, {3}},            // 10 tiles from the first: outside it
        {100, 100, {4, 5, 6, 7}},
        {105, 100, {1}},          // on the rim: outside
    };
    for (const auto& c : cases) EXPECT_EQ(Picks(c.x, c.y), c.tunes) << c.x << "," << c.y;
}

// The pick draws from the four slots until it hits a tune, so the random
// stream advances by the number of misses: replaying the draws by hand must
// leave the stream where the pick left it.
TEST_F(MusicZoneTest, DrawsAgainUntilATuneIsHit) {
    // Only slot 2 holds a tune, so a pick usually takes several draws; the twenty seeds vary how
    // many.
    g_musicZones = {{50, 50, 10, {-1, -1, 7, -1}}};
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        SeedRandomWith(seed);
        PickMusicZone(50 * 256, 50 * 256);
        // The next draw serves as a probe of where the stream stands. The loop below uses up the
        // misses and the hit from the same seed, so its next draw must be equal.
        const int afterPick = RandomInt(1000);
        SeedRandomWith(seed);
        while (RandomInt(3) != 2) {
        }
        EXPECT_EQ(g_currentTune, 7);
        EXPECT_EQ(afterPick, RandomInt(1000));
    }
}

// Drawing until a tune is hit would never end with four empty slots, so the pick has to return
// without one. An empty zone list, which has no default either, also leaves the tune alone.
TEST_F(MusicZoneTest, ZoneWithoutTunesKeepsTheTune) {
    g_musicZones = {{50, 50, 10, {-1, -1, -1, -1}}};
    g_currentTune = 6;
    PickMusicZone(50 * 256, 50 * 256);
    EXPECT_EQ(g_currentTune, 6);

    g_musicZones.clear();
    PickMusicZone(0, 0);
    EXPECT_EQ(g_currentTune, 6);
}


class InitGameTablesTest : public res_test::ResTest {
protected:
    // main.res with main\id, graphics.res with the material registry.
    void Mount(const char* id, bool withMaterials) {
        dir_.Write("main.res", kit::BuildResArchive({{"id", Bytes(id)}}));
        std::vector<kit::ResMember> graphics = {{"fonts", {}, true}};
        if (withMaterials) {
            // Materials 3 and 15 get a Path. Material 7 has a section but no Path, which must lead
            // to the same default as a section that is absent.
            CRegistry reg;
            reg.SetString("Material3", "Path", "heroes\\steel");
            reg.SetString("Material15", "Path", "heroes\\gold");
            reg.SetString("Material7", "Other", "x");
            CMemFile f;
            reg.Write(f);
            graphics.push_back({"units/material.reg", f.Data()});
        }
        dir_.Write("graphics.res", kit::BuildResArchive(graphics));
        // Both archives are written before this point, because mounting finds them by name in the
        // search directory.
        AddSearchDirectory(dir_.Path().c_str());
        MountArchive("main");
        MountArchive("graphics");
    }
    void TearDown() override {
        // InitGameTables leaves its results in globals. They are cleared before the base class
        // tears down its own part, so later tests do not see them.
        g_oemTextFlag = 0;
        g_materialPaths.clear();
        res_test::ResTest::TearDown();
    }
    res_test::TempDir dir_;
};

TEST_F(InitGameTablesTest, ReadsLanguageAndMaterials) {
    Mount("lang 1", true);
    InitGameTables();
    // The flag is 1 because the language number read from "lang 1" is 1.
    EXPECT_EQ(g_oemTextFlag, 1);
    EXPECT_EQ(g_squaredDistance[0][40], 800);
    ASSERT_EQ(g_materialPaths.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        const char* want = i == 3 ? "heroes\\steel" : i == 15 ? "heroes\\gold" : "heroes";
        EXPECT_EQ(g_materialPaths[i], want) << i;
    }
    // A second start-up does not append another 16.
    InitGameTables();
    EXPECT_EQ(g_materialPaths.size(), 16u);
}

TEST_F(InitGameTablesTest, MissingFilesFail) {
    Mount("0", false);
    // The id can be read here and only the registry is absent, which gives the registry's
    // exception. After the reset nothing is mounted and the file exception comes instead, so the
    // id is read before the materials.
    EXPECT_THROW(InitGameTables(), CRegException);
    g_resourceManager.Reset();
    try {
        InitGameTables();
        FAIL() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    }
}

}  // namespace
