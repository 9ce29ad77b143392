// The kit's road planner against the game's road builder: every road it
// paints is read back as exactly its own pixels between its two locations,
// the roads join every location, and points it cannot serve are refused.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "campaign/global_map_paths.h"
#include "media/picture.h"
#include "tools/kit/road_writer.h"

namespace {

// Feeds the plan's pixels to the game's builder and compares what comes back. A failed ASSERT
// leaves only this helper, so the calling test goes on after it.
void ExpectBuilderReadsThePlan(const kit::RoadPlan& plan) {
    CBmp256 picture(plan.width, plan.height);
    std::copy(plan.pixels.begin(), plan.pixels.end(), picture.GetBits());
    CGlobalMapPaths paths(picture);
    ASSERT_EQ(paths.LocationCount(), int(plan.locations.size()));
    // The builder numbers locations in its own scan order, not the plan's, so they are matched by
    // position. A spot the builder did not find gives -1.
    auto index = [&](const kit::MapSpot& p) {
        for (int i = 0; i < paths.LocationCount(); ++i)
            if (paths.Locations()[size_t(i)] == MapPoint{p.x, p.y}) return i;
        return -1;
    };
    int cells = 0;
    for (int i = 0; i < paths.LocationCount(); ++i)
        for (int j = 0; j < paths.LocationCount(); ++j) cells += paths.Matrix().Cell(i, j) ? 1 : 0;
    // Each road fills two cells, one for each direction, so three roads must give six. A larger
    // count means that the builder saw a road the plan does not have.
    EXPECT_EQ(cells, 2 * int(plan.roads.size()));
    for (size_t r = 0; r < plan.roads.size(); ++r) {
        const kit::MapSpot a = plan.locations[size_t(plan.roads[r].first)];
        const kit::MapSpot b = plan.locations[size_t(plan.roads[r].second)];
        // The order of the ends matters: the cell from b to a holds the same points reversed and
        // would not equal the expected list.
        const PointList* cell = paths.Matrix().Cell(index(a), index(b));
        ASSERT_NE(cell, nullptr) << r;
        PointList expected{{a.x, a.y}};
        for (const kit::MapSpot& p : plan.roadPixels[r]) expected.push_back({p.x, p.y});
        expected.push_back({b.x, b.y});
        EXPECT_EQ(*cell, expected) << "road " << r;
    }
    // Joined: every location reaches the first.
    std::vector<MapPoint> locations;
    // TakeMatrix empties the builder's own matrix, so it has to come after the cell checks above.
    const SegmentMatrix matrix = paths.TakeMatrix(locations);
    CRoutePlanner planner(locations, matrix);
    for (size_t i = 1; i < locations.size(); ++i) EXPECT_FALSE(planner.PlanRoute(locations[0], locations[i]).empty()) << i;
}

TEST(RoadWriterTest, ScatteredPointsGetRoadsTheBuilderFollowsPixelForPixel) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // The ranges keep the points at least 20 pixels from each edge of the 640 x 480 picture.
        std::uniform_int_distribution<int> x(20, 619), y(20, 459);
        std::vector<kit::MapSpot> points;
        while (points.size() < 30) {
            const kit::MapSpot p{x(rng), y(rng)};
            bool clear = true;
            // A point is refused only if it is within 12 pixels of another on both axes: (100,
            // 100) and (113, 100) may stand together, (100, 100) and (112, 112) may not.
            for (const kit::MapSpot& q : points) clear = clear && (std::abs(p.x - q.x) > 12 || std::abs(p.y - q.y) > 12);
            if (clear) points.push_back(p);
        }
        kit::RoadPlan plan;
        try {
            plan = kit::PlanRoads(points, 640, 480, 90);
        } catch (const std::invalid_argument& e) {
            FAIL() << e.what();
        }
        // Joining n locations takes at least n - 1 roads, so 29 for 30 points; more are allowed.
        EXPECT_GE(plan.roads.size(), plan.locations.size() - 1);
        ExpectBuilderReadsThePlan(plan);
    }
}

TEST(RoadWriterTest, RepeatedPointsAreOneLocation) {
    const kit::RoadPlan plan = kit::PlanRoads({{10, 10}, {30, 12}, {10, 10}}, 64, 32);
    EXPECT_EQ(plan.locations.size(), 2u);
    ExpectBuilderReadsThePlan(plan);
}

TEST(RoadWriterTest, PointsItCannotServeAreRefusedByName) {
    struct Case {
        std::vector<kit::MapSpot> points;
        const char* says;
    } cases[] = {
        {{{10, 10}, {11, 11}}, "locations (10, 10) and (11, 11) touch"},
        {{{0, 10}, {20, 10}}, "location (0, 10) lies on the picture's edge"},
        {{{10, 10}, {70, 10}}, "location (70, 10) lies on the picture's edge or outside it"},
    };
    for (const Case& c : cases) {
        try {
            kit::PlanRoads(c.points, 64, 32);
            // Reached only if the planner refuses nothing. Unlike FAIL, this records the failure
            // and lets the remaining cases run.
            ADD_FAILURE() << c.says;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

}  // namespace
