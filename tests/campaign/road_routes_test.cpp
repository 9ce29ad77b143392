// The campaign map's roads: path pictures drawn as text ('#' road, a letter
// a location, anything else nothing), built by the game's builder and
// planned over, as a table of small maps.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "campaign/global_map_paths.h"
#include "media/picture.h"

namespace {

struct Drawn {
    Drawn(int w, int h) : picture(w, h) {}
    CBmp256 picture;
    std::map<char, MapPoint> at;
};

std::unique_ptr<Drawn> Draw(const std::vector<std::string>& rows) {
    const int w = int(rows[0].size()), h = int(rows.size());
    auto d = std::make_unique<Drawn>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const char c = rows[size_t(y)][size_t(x)];
            uint8_t v = 0;
            if (c == '#') v = CGlobalMapPaths::kRoadPixel;
            if (c >= 'A' && c <= 'Z') {
                v = CGlobalMapPaths::kLocationPixel;
                d->at[c] = {x, y};
            }
            d->picture.GetBits()[size_t(x) + size_t(w) * size_t(y)] = v;
        }
    return d;
}

// The route between two letters as the letters it passes (every point that
// is a location), e.g. "ABBC" for a chain A-B-C whose joint B is doubled.
std::string Stops(const Drawn& d, const PointList& route) {
    std::string out;
    for (const MapPoint& p : route)
        for (const auto& [c, q] : d.at)
            if (q == p) out += c;
    return out;
}

struct RouteCase {
    const char* what;
    std::vector<std::string> rows;
    char from, to;
    const char* stops;  // "" for no route
    int points;
};

// Three locations: A-B and B-C of 8 road pixels each (10 points), A-C of
// 23 round the bottom (25 points); the two short ones together beat it.
const std::vector<std::string> kDetour = {
    ".....................",
    ".A########B########C.",
    "#...................#",
    "#...................#",
    ".###################.",
};

const RouteCase kRoutes[] = {
    {"one road", {"......", ".A##B.", "......"}, 'A', 'B', "AB", 4},
    {"the same road back", {"......", ".A##B.", "......"}, 'B', 'A', "BA", 4},
    {"a diagonal road", {".....", ".A...", "..#..", "...B.", "....."}, 'A', 'B', "AB", 3},
    {"to itself without a search", {"......", ".A##B.", "......"}, 'A', 'A', "AA", 2},
    {"two short roads beat a long one", kDetour, 'A', 'C', "ABBC", 20},
    // A-B-D and A-C-D are both 2 x 3 points; B and C share a column and B
    // is higher, so B has the lower index: its chain is found first and kept.
    {"equal chains: the lower index wins",
     {".......", "...B...", "..#.#..", ".A...D.", "..#.#..", "...C...", "......."}, 'A', 'D', "ABBD", 6},
    {"a location off the roads", {"........", ".A##B..C", "........"}, 'A', 'C', "", 0},
    {"no chain between two roads", {"..........", ".A#B..C#D.", ".........."}, 'A', 'D', "", 0},
};

class RouteTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteTest, PlansTheShortestChainOfRoads) {
    const RouteCase& c = GetParam();
    const auto d = Draw(c.rows);
    CGlobalMapPaths paths(d->picture);
    std::vector<MapPoint> locations;
    const SegmentMatrix matrix = paths.TakeMatrix(locations);
    CRoutePlanner planner(locations, matrix);
    const PointList route = planner.PlanRoute(d->at.at(c.from), d->at.at(c.to));
    EXPECT_EQ(Stops(*d, route), c.stops);
    EXPECT_EQ(int(route.size()), c.points);
    for (size_t k = 1; k < route.size(); ++k) {
        // Consecutive points are neighbours, or the doubled joint.
        EXPECT_LE(std::abs(route[k].x - route[k - 1].x), 1) << k;
        EXPECT_LE(std::abs(route[k].y - route[k - 1].y), 1) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Maps, RouteTest, ::testing::ValuesIn(kRoutes),
                         [](const auto& info) {
                             std::string n = info.param.what;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(RoadBuilderTest, AStraightRoadGivesBothCellsWithTheEndsTheSecondReversed) {
    const auto d = Draw({"........", ".B####A.", "........"});
    CGlobalMapPaths paths(d->picture);
    // Scan order: by x, then y, whatever the letters say.
    ASSERT_EQ(paths.Locations(), (std::vector<MapPoint>{d->at['B'], d->at['A']}));
    const PointList* forward = paths.Matrix().Cell(0, 1);
    const PointList* back = paths.Matrix().Cell(1, 0);
    ASSERT_TRUE(forward && back);
    EXPECT_EQ(forward->size(), 6u);  // 4 road pixels and both ends
    EXPECT_EQ(forward->front(), d->at['B']);
    EXPECT_EQ(forward->back(), d->at['A']);
    EXPECT_EQ(PointList(forward->rbegin(), forward->rend()), *back);
    EXPECT_EQ(paths.Matrix().Cell(0, 0), nullptr);
}

TEST(RoadBuilderTest, TakeMatrixHandsTheNetworkOverToTheScreensList) {
    const auto d = Draw({"......", ".A##B.", "......"});
    CGlobalMapPaths paths(d->picture);
    std::vector<MapPoint> locations;
    const SegmentMatrix matrix = paths.TakeMatrix(locations);
    EXPECT_EQ(locations.size(), 2u);
    EXPECT_EQ(matrix.Count(), 2);
    EXPECT_NE(matrix.Cell(0, 1), nullptr);
    EXPECT_TRUE(paths.Matrix().Empty());
}

// Pictures off the rules: the build ends, and keeps the roads that do join
// two locations.
struct OffRuleCase {
    const char* what;
    std::vector<std::string> rows;
    int roads;  // cells (i, j) with i < j
};

const OffRuleCase kOffRule[] = {
    // The walk turns into the spur and the road behind it is lost.
    {"a dead end off a road", {".........", ".A###B...", "..#......", "..#......"}, 0},
    {"a dead end alone", {".......", ".A###..", "......."}, 0},
    {"a road back to its own start", {"......", ".A##..", ".#..#.", "..##.."}, 0},
    {"two roads between the same pair", {"......", ".A##B.", ".#..#.", "..##.."}, 1},
    {"a branch", {"...C...", "...#...", ".A###B.", "......."}, 1},
    {"two touching locations", {".....", ".AB..", "....."}, 0},
};

TEST(RoadBuilderTest, OffRulePicturesEndAndKeepTheRoadsThatJoinTwoLocations) {
    for (const OffRuleCase& c : kOffRule) {
        SCOPED_TRACE(c.what);
        const auto d = Draw(c.rows);
        CGlobalMapPaths paths(d->picture);
        int roads = 0;
        for (int i = 0; i < paths.LocationCount(); ++i)
            for (int j = i + 1; j < paths.LocationCount(); ++j) {
                roads += paths.Matrix().Cell(i, j) ? 1 : 0;
                EXPECT_EQ(paths.Matrix().Cell(i, j) == nullptr, paths.Matrix().Cell(j, i) == nullptr);
            }
        EXPECT_EQ(roads, c.roads);
    }
}

TEST(RoadBuilderTest, ARoadAsLongAsTheMapIsWalkedWithoutDeepRecursion) {
    // A serpentine over every other row of a 640 x 480 picture: about
    // 154,000 road pixels between two locations.
    CBmp256 picture(640, 480);
    uint8_t* px = picture.GetBits();
    auto set = [&](int x, int y, uint8_t v) { px[size_t(x) + 640 * size_t(y)] = v; };
    for (int y = 1; y < 479; y += 2) {
        for (int x = 1; x < 639; ++x) set(x, y, CGlobalMapPaths::kRoadPixel);
        if (y + 2 < 479) set((y / 2) % 2 == 0 ? 638 : 1, y + 1, CGlobalMapPaths::kRoadPixel);
    }
    // The first row's left end and the last row's free end are the towns.
    set(1, 1, CGlobalMapPaths::kLocationPixel);
    const int lastRow = 477, lastEnd = (lastRow / 2) % 2 == 0 ? 638 : 1;
    set(lastEnd, lastRow, CGlobalMapPaths::kLocationPixel);
    CGlobalMapPaths paths(picture);
    ASSERT_EQ(paths.LocationCount(), 2);
    const PointList* road = paths.Matrix().Cell(0, 1);
    ASSERT_NE(road, nullptr);
    EXPECT_GT(road->size(), 150000u);
}

TEST(RoadBuilderTest, AMeshOfManyLoopsIsPlannedAcrossAtOnce) {
    // Locations on a diamond lattice (every other point of a 4-pixel grid),
    // each joined to its four diagonal neighbours by 3-pixel roads: a
    // picture from an archive that a search of every chain would not finish.
    constexpr int kSide = 12, kSize = 4 * (kSide - 1) + 3;
    CBmp256 picture(kSize, kSize);
    uint8_t* px = picture.GetBits();
    auto set = [&](int x, int y, uint8_t v) { px[size_t(x + 1) + size_t(kSize) * size_t(y + 1)] = v; };
    for (int a = 0; a < kSide; ++a)
        for (int b = 0; b < kSide; ++b) {
            if ((a + b) % 2) continue;
            set(4 * a, 4 * b, CGlobalMapPaths::kLocationPixel);
            for (int k = 1; k <= 3; ++k) {
                if (a + 1 < kSide && b + 1 < kSide) set(4 * a + k, 4 * b + k, CGlobalMapPaths::kRoadPixel);
                if (a + 1 < kSide && b > 0) set(4 * a + k, 4 * b - k, CGlobalMapPaths::kRoadPixel);
            }
        }
    CGlobalMapPaths paths(picture);
    EXPECT_EQ(paths.LocationCount(), kSide * kSide / 2);
    std::vector<MapPoint> locations;
    const SegmentMatrix matrix = paths.TakeMatrix(locations);
    CRoutePlanner planner(locations, matrix);
    const MapPoint corner{1, 1}, far{4 * (kSide - 1) + 1, 4 * (kSide - 1) + 1};
    const PointList route = planner.PlanRoute(corner, far);
    // Eleven roads of five points each, straight down the diagonal.
    EXPECT_EQ(route.size(), 55u);
    ASSERT_FALSE(route.empty());
    EXPECT_EQ(route.front(), corner);
    EXPECT_EQ(route.back(), far);
}

TEST(RoadBuilderTest, PlanningFromAPointThatIsNoLocationGivesNoRoute) {
    const auto d = Draw({"......", ".A##B.", "......"});
    CGlobalMapPaths paths(d->picture);
    std::vector<MapPoint> locations;
    const SegmentMatrix matrix = paths.TakeMatrix(locations);
    CRoutePlanner planner(locations, matrix);
    EXPECT_TRUE(planner.PlanRoute({0, 0}, d->at['B']).empty());
    EXPECT_TRUE(planner.PlanRoute(d->at['A'], {5, 2}).empty());
}

}  // namespace
