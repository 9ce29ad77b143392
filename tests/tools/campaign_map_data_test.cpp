// The demo campaign map as the game reads it from the archives the built
// kdata makes: every location the campaign library offers, from a new
// campaign to the open-all request, is reached by road from where a new
// campaign starts, on the regular map and from the human town on the
// harbour map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "campaign/global_map_paths.h"
#include "media/picture.h"
#include "platform/fs.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "shell/scenario_binding.h"
#include "tests/support/run_kdata.h"

namespace {

MapPoint PointOf(const CScenarioLocation* l) { return {l->GetRect()->left, l->GetRect()->top}; }

class CampaignMapData : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tree_ = new test_support::DemoTree("kestra-campaign-map"); }
    static void TearDownTestSuite() {
        delete tree_;
        tree_ = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(tree_->error, "");
        g_resourceManager.Reset();
        AddSearchDirectory((tree_->dir + "/data").c_str());
        MountArchive("graphics");
        library_ = shell::ScenarioLibrary::Bind();
        ASSERT_TRUE(library_);
    }
    void TearDown() override { g_resourceManager.Reset(); }

    // What the campaign offers after a new game, after mission 10 and after
    // the open-all request, and where the new game starts.
    std::vector<MapPoint> Offered(MapPoint& start) {
        const shell::ScenarioFunctions& f = library_->Functions();
        std::vector<MapPoint> points;
        auto add = [&] {
            const ScenarioLocationList* list = f.ScenarioGetAvailableLocations();
            for (int32_t i = 0; i < list->count; ++i) points.push_back(PointOf(list->items[i]));
        };
        f.ScenarioNewGame();
        start = PointOf(f.ScenarioGetCurrentLocation());
        add();
        f.ScenarioLeaveLocation(nullptr);
        add();
        f.ScenarioNewGame();
        f.ScenarioSetVar(775, 1);
        f.ScenarioLeaveLocation(nullptr);
        add();
        return points;
    }
    void ExpectRoadsFrom(int humanTown, MapPoint start, const std::vector<MapPoint>& targets) {
        CGlobalMapPaths paths(humanTown);
        std::vector<MapPoint> locations;
        const SegmentMatrix matrix = paths.TakeMatrix(locations);
        CRoutePlanner planner(locations, matrix);
        for (const MapPoint& p : targets) {
            if (p == start) continue;
            const PointList route = planner.PlanRoute(start, p);
            ASSERT_FALSE(route.empty()) << "(" << p.x << ", " << p.y << ")";
            EXPECT_EQ(route.front(), start);
            EXPECT_EQ(route.back(), p);
        }
    }

    static inline test_support::DemoTree* tree_ = nullptr;
    std::unique_ptr<shell::ScenarioLibrary> library_;
};

TEST_F(CampaignMapData, EveryOfferedLocationIsReachedByRoadFromTheCampaignsStart) {
    MapPoint start;
    const std::vector<MapPoint> offered = Offered(start);
    ASSERT_GT(offered.size(), 30u);
    ExpectRoadsFrom(0, start, offered);
}

TEST_F(CampaignMapData, TheHarbourMapLeadsFromTheHumanTownToEveryOfferedLocation) {
    MapPoint start;
    const std::vector<MapPoint> offered = Offered(start);
    ExpectRoadsFrom(1, MapPoint{215, 234}, offered);
}

}  // namespace
