/*
 * Plays whole battles on the demo map and checks what comes out of them. The rules and the map are
 * costly to build, so the suite builds them once, into g_staticData and map_, and the tests share
 * them. Each test fills a WorldRunSettings and then either asks RunWorldDigests for one digest per
 * turn or drives a WorldRun itself and counts units. A test that disturbs the shared rules has to
 * rebuild them before it ends.
 */
#include "world/world_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "resources/static_data.h"
#include "tests/resources/res_fixture.h"
#include "tools/kit/data_writer.h"
#include "tools/kit/map_source.h"
#include "tools/kit/map_writer.h"
#include "tools/kit/output.h"
#include "world/combat.h"
#include "world/unit.h"
#include "world/unit_list.h"
#include "world/world_lists.h"
#include "worldmap/map_file.h"

namespace {

// The environment variable wins. Otherwise the root is cut out of this file's own path at the last
// "/tests/", so /src/tests/world/world_run_test.cpp gives /src.
std::string SourceDir() {
    if (const char* d = std::getenv("KESTRA_SOURCE_DIR")) return d;
    const std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/"));
}

// The demo rule set and the large demo map, built once.
class WorldRunTest : public ::testing::Test {
protected:
    // The order matters: the tables are compiled into the temporary directory, packed there as
    // Data.bin and loaded before the directory object goes out of scope. A failed ASSERT returns
    // from here at once, so after a failed load map_ stays null.
    static void SetUpTestSuite() {
        BuildExperienceTable();
        res_test::TempDir dir;
        const kit::DataTables tables = kit::BuildRuleSet(SourceDir() + "/data/tables", dir.Path());
        kit::WriteOutputFile(dir / "Data.bin", kit::BuildDataBin(tables));
        g_staticData.Clear();
        ASSERT_EQ(g_staticData.LoadBinary(dir.Path() + "/"), 0);
        CMemFile f(kit::BuildMapFile(kit::ReadMapSource(SourceDir() + "/data/maps/demo_large.json")));
        map_ = new MapFile(f, "demo_large.alm");
        ASSERT_TRUE(map_->HasLoaded()) << map_->GetError();
    }
    // Also called by hand from ARunWithoutRulesIsRefused, hence map_ goes back to null after the
    // delete: a second call then deletes nothing.
    static void TearDownTestSuite() {
        delete map_;
        map_ = nullptr;
        g_staticData.Clear();
    }

    static WorldRunSettings Settings(uint32_t seed) {
        WorldRunSettings s;
        s.seed = seed;
        s.sides = 2;
        s.unitsPerSide = 150;
        return s;
    }

    // Static because gtest makes a new fixture object for each test, while the map has to outlive
    // them.
    static MapFile* map_;
};
MapFile* WorldRunTest::map_ = nullptr;

constexpr int kTurns = 12;

TEST_F(WorldRunTest, OneSeedReplaysTheSameWorld) {
    // Two full runs over the same map object, so the comparison also fails if the first run leaves
    // something behind that steers the second.
    const std::vector<uint64_t> first = RunWorldDigests(*map_, Settings(7), kTurns);
    const std::vector<uint64_t> second = RunWorldDigests(*map_, Settings(7), kTurns);
    ASSERT_EQ(first.size(), static_cast<size_t>(kTurns));
    EXPECT_EQ(first, second);
    // A world that never changes would replay trivially.
    EXPECT_NE(first.front(), first.back());

    // Without this check a run that ignored its seed would pass.
    const std::vector<uint64_t> other = RunWorldDigests(*map_, Settings(8), kTurns);
    ASSERT_EQ(other.size(), static_cast<size_t>(kTurns));
    EXPECT_NE(first, other);
}

TEST_F(WorldRunTest, GroupOrdersReplayAndTheGroupsMeet) {
    WorldRunSettings s = Settings(11);
    s.groupOrders = true;
    const std::vector<uint64_t> first = RunWorldDigests(*map_, s, kTurns);
    ASSERT_EQ(first.size(), static_cast<size_t>(kTurns));
    EXPECT_EQ(first, RunWorldDigests(*map_, s, kTurns));

    // Equal digests do not show that anyone fought, so a third run with the same settings is
    // stepped by hand and its living are counted.
    WorldRun run(*map_, s);
    ASSERT_TRUE(run.IsReady()) << run.GetError();
    const int before = run.CountLiving();
    for (int t = 0; t < kTurns; ++t) run.RunTurn();
    EXPECT_LT(run.CountLiving(), before) << "moving on each other, the sides fight";
}

TEST_F(WorldRunTest, TheSidesFightAndTheSlayersLearn) {
    WorldRun run(*map_, Settings(3));
    ASSERT_TRUE(run.IsReady()) << run.GetError();
    // Settings asks for 2 x 150 = 300 units; the check leaves room for some that find no place.
    EXPECT_GE(run.CountPlaced(), 250) << "a few hundred units on the map";
    const int before = run.CountLiving();
    for (int t = 0; t < kTurns; ++t) run.RunTurn();
    EXPECT_EQ(run.GetSegment(), static_cast<uint32_t>(kTurns * WorldRun::kSegmentsPerTurn));
    EXPECT_LT(run.CountLiving(), before);

    // Summed over both sides, so a single unit with experience is enough to pass.
    int32_t experience = 0;
    TokenIterator it;
    for (Token* t = it.First(g_unitList); t; t = it.Next()) experience += static_cast<Unit*>(t)->experience;
    EXPECT_GT(experience, 0);
}

// A side of a thousand does not fit one strip of blocks between its camp and
// the play area's edge: the rest go in strips beside it, every unit placed.
TEST_F(WorldRunTest, ASideTooBigForOneStripIsPlacedWhole) {
    // Asks for 2000 and then 4000 units. The run is local to the loop body, so the first world is
    // gone before the second is built.
    for (int sides : {2, 4}) {
        SCOPED_TRACE(sides);
        WorldRunSettings s = Settings(2);
        s.sides = sides;
        s.unitsPerSide = 1000;
        WorldRun run(*map_, s);
        ASSERT_TRUE(run.IsReady()) << run.GetError();
        EXPECT_EQ(run.CountPlaced(), sides * 1000);
        EXPECT_EQ(run.CountLiving(), sides * 1000);
    }
}

TEST_F(WorldRunTest, ARunWithoutRulesIsRefused) {
    // The checks below are EXPECTs, not ASSERTs, so a failure still reaches the lines that restore
    // the rules.
    g_staticData.Clear();
    {
        WorldRun run(*map_, Settings(1));
        EXPECT_EQ(run.GetError(), "the static data is not loaded");
        // A refused run must ignore RunTurn: the segment counter stays at 0.
        run.RunTurn();
        EXPECT_EQ(run.GetSegment(), 0u);
    }
    // Put the rules back for the other tests.
    TearDownTestSuite();
    // Comes after the tear-down, which frees the old map; calling it alone would overwrite map_
    // and lose that map.
    SetUpTestSuite();
}

TEST_F(WorldRunTest, CastersReplayAndTheirSpellsLand) {
    WorldRunSettings s = Settings(5);
    s.unitsPerSide = 60;
    s.casterPercent = 50;
    const std::vector<uint64_t> first = RunWorldDigests(*map_, s, 6);
    EXPECT_EQ(first, RunWorldDigests(*map_, s, 6));

    WorldRun run(*map_, s);
    ASSERT_TRUE(run.IsReady()) << run.GetError();
    int carriers = 0, spent = 0;
    // Stepped by segment instead of by turn, so that an effect that starts and ends within one
    // turn is still seen. The sum counts an effect once for each segment it lives through.
    for (int segment = 0; segment < 6 * WorldRun::kSegmentsPerTurn; ++segment) {
        run.RunSegment();
        carriers += g_effectList->GetCount();
    }
    TokenIterator it;
    for (Token* t = it.First(g_unitList); t; t = it.Next()) {
        const Unit* u = static_cast<const Unit*>(t);
        if (u->IsMage() && u->mana < u->maxMana) ++spent;
    }
    EXPECT_GT(carriers, 0) << "spells in flight or on the ground";
    EXPECT_GT(spent, 0) << "mages paid for their casts";
}

}  // namespace
