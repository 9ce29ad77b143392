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
#include "worldmap/map_file.h"

namespace {

std::string SourceDir() {
    if (const char* d = std::getenv("KESTRA_SOURCE_DIR")) return d;
    const std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/"));
}

// The demo rule set and the large demo map, built once.
class WorldRunTest : public ::testing::Test {
protected:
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

    static MapFile* map_;
};
MapFile* WorldRunTest::map_ = nullptr;

constexpr int kTurns = 12;

TEST_F(WorldRunTest, OneSeedReplaysTheSameWorld) {
    const std::vector<uint64_t> first = RunWorldDigests(*map_, Settings(7), kTurns);
    const std::vector<uint64_t> second = RunWorldDigests(*map_, Settings(7), kTurns);
    ASSERT_EQ(first.size(), static_cast<size_t>(kTurns));
    EXPECT_EQ(first, second);
    // A world that never changes would replay trivially.
    EXPECT_NE(first.front(), first.back());

    const std::vector<uint64_t> other = RunWorldDigests(*map_, Settings(8), kTurns);
    ASSERT_EQ(other.size(), static_cast<size_t>(kTurns));
    EXPECT_NE(first, other);
}

TEST_F(WorldRunTest, TheSidesFightAndTheSlayersLearn) {
    WorldRun run(*map_, Settings(3));
    ASSERT_TRUE(run.IsReady()) << run.GetError();
    EXPECT_GE(run.CountPlaced(), 250) << "a few hundred units on the map";
    const int before = run.CountLiving();
    for (int t = 0; t < kTurns; ++t) run.RunTurn();
    EXPECT_EQ(run.GetSegment(), static_cast<uint32_t>(kTurns * WorldRun::kSegmentsPerTurn));
    EXPECT_LT(run.CountLiving(), before);

    int32_t experience = 0;
    TokenIterator it;
    for (Token* t = it.First(g_unitList); t; t = it.Next()) experience += static_cast<Unit*>(t)->experience;
    EXPECT_GT(experience, 0);
}

TEST_F(WorldRunTest, ARunWithoutRulesIsRefused) {
    g_staticData.Clear();
    {
        WorldRun run(*map_, Settings(1));
        EXPECT_EQ(run.GetError(), "the static data is not loaded");
        run.RunTurn();
        EXPECT_EQ(run.GetSegment(), 0u);
    }
    // Put the rules back for the other tests.
    TearDownTestSuite();
    SetUpTestSuite();
}

}  // namespace
