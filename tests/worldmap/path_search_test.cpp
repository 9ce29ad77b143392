// Path search on small hand-drawn maps: reachability and path length, the
// round budget of computer and human units, the walk back's choice between
// equal values, units of size 2, the dynamic search around reserved tiles,
// past the unit's own reservations and toward a unit, and the guards: a
// bounded frontier, a walk back that stays in the play box, zero costs, bad
// settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "services/recording_services.h"
#include "tests/resources/res_fixture.h"
#include "tests/worldmap/path_reference.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "worldmap/ai_records.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace {

constexpr int kOx = 20, kOy = 20;  // where a drawing's top-left tile goes

struct Drawing {
    int sx = -1, sy = -1, gx = -1, gy = -1;
};

// Blocks the whole play area, then opens the drawing at (kOx, kOy):
// '#' wall, 'r' reserved by another unit, '0'-'9' cost, 'S' start, 'G' goal.
// Every other tile is open with the given cost.
Drawing Paint(ServerMap& map, const std::vector<std::string>& rows, uint8_t cost = 8) {
    map.tileTable.RemoveAll();
    for (int y = 0; y < kMapStorageSide; ++y)
        for (int x = 0; x < kMapStorageSide; ++x) {
            const uint16_t p = PackTile(x, y);
            if (map.InPlayBox(x, y)) map.FlagPlane[p] = map.ReservePlane[p] = kTileBlockedValue;
        }
    Drawing d;
    for (int j = 0; j < static_cast<int>(rows.size()); ++j) {
        for (int i = 0; i < static_cast<int>(rows[j].size()); ++i) {
            const char c = rows[j][i];
            const uint16_t p = PackTile(kOx + i, kOy + j);
            map.FlagPlane[p] = map.ReservePlane[p] = c == '#' ? kTileBlockedValue : 0;
            map.CostPlane[p] = (c >= '0' && c <= '9') ? static_cast<uint8_t>(c - '0') : cost;
            if (c == 'r') map.ReservePlane[p] = kTileReservedGround;
            if (c == 'S') d.sx = kOx + i, d.sy = kOy + j;
            if (c == 'G') d.gx = kOx + i, d.gy = kOy + j;
        }
    }
    return d;
}

class PathSearchTest : public res_test::ResTest {
protected:
    void SetUp() override {
        ResTest::SetUp();
        map = std::make_unique<ServerMap>();
        g_serverMap = map.get();
    }
    void TearDown() override {
        for (auto& u : units) {
            if (ownPathState) {
                delete u->pathState;
                u->pathState = nullptr;
            }
        }
        units.clear();
        g_serverMap = nullptr;
        map.reset();
        ResTest::TearDown();
    }

    Unit* MakeUnit(int x, int y, int size = 1, int moveClass = 1, Player* owner = nullptr) {
        units.push_back(std::make_unique<Unit>());
        Unit* u = units.back().get();
        if (!u->position) u->position = new MapPos();
        u->position->Set(x, y, map.get());
        if (!u->pathState) {
            u->pathState = new UnitPathState();
            ownPathState = true;
        }
        u->size = static_cast<uint8_t>(size);
        u->moveClass = static_cast<uint8_t>(moveClass);
        u->pathState->SetPassMask(u);
        u->owner = owner;
        return u;
    }

    // Every step is next to the one before, open for the unit's footprint
    // on the plane searched, and inside the play box.
    void ExpectWalkable(const Unit* u, const PathStepList& path, bool dynamic) {
        uint16_t prev = u->position->GetIndex();
        for (uint16_t p : path) {
            EXPECT_EQ(ServerMap::GetTileDistance(prev, p), 1) << "gap before " << (p & 0xFF) << "," << (p >> 8);
            EXPECT_TRUE(map->InPlayBox(p & 0xFF, p >> 8));
            EXPECT_TRUE(dynamic ? map->FootprintFreeDynamic(u, p) : map->FootprintFreeStatic(u, p))
                << "blocked step " << (p & 0xFF) << "," << (p >> 8);
            prev = p;
        }
    }

    std::unique_ptr<ServerMap> map;
    std::vector<std::unique_ptr<Unit>> units;
    bool ownPathState = false;
    RecordingServices services;
};

// ------------------------------------------------------------ static search

TEST_F(PathSearchTest, StaticPathsOnDrawnMaps) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        int size;
        bool human;
        bool reached;
        int length;       // path steps, or -1 to skip
        int unreachable;  // "cannot be reached" messages
    };
    const std::vector<Case> cases = {
        {"open line", {"S....G"}, 1, false, true, 5, 0},
        {"around a wall", {"..#...", "S.#..G", "..#...", "......"}, 1, false, true, 5, 0},
        {"goal walled in", {"S.....###", "......#G#", "......###"}, 1, false, false, -1, 1},
        // Two tiles apart with a 28-step detour: a computer unit gets d + 5
        // rounds, a human unit ordered to a free tile gets 1000.
        {"detour beyond the budget",
         {"S#G", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", "..."},
         1, false, false, 0, 1},
        {"detour for a human",
         {"S#G", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", ".#.", "..."},
         1, true, true, 28, 0},
        {"size 2 cannot pass a 1-wide gap", {"....#....", "S......G.", "....#....", "....#...."}, 2, false, false,
         -1, 1},
        {"size 2 passes a 2-wide gap", {"....#....", "S......G.", ".........", "....#...."}, 2, false, true, 7, 0},
        {"size 1 passes the 1-wide gap", {"....#....", "S......G.", "....#....", "....#...."}, 1, false, true, 7, 0},
    };
    Player human;
    human.isComputer = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        services.ClearCalls();
        const Drawing d = Paint(*map, c.rows);
        Unit* u = MakeUnit(d.sx, d.sy, c.size, 1, c.human ? &human : nullptr);
        map->FindPath(u, d.gx, d.gy, 1, nullptr);
        const PathStepList& path = u->pathA;
        ExpectWalkable(u, path, false);
        const bool reached = !path.empty() && path.back() == PackTile(d.gx, d.gy);
        EXPECT_EQ(reached, c.reached);
        if (c.length >= 0) {
            EXPECT_EQ(static_cast<int>(path.size()), c.length);
        }
        EXPECT_EQ(static_cast<int>(services.CallsNamed("ReportParam146").size()), c.unreachable);
    }
}

// The shortest way takes 48 steps around a wall; the Chebyshev distance is
// 40, so a computer unit gets d + d/4 = 50 rounds (d/4 is above the scan
// ahead of 5), where d + 5 would stop it after 46 passes. The same map
// shrunk to d = 12 with an 18-step way needs the other branch, d + 5 = 17
// rounds (18 passes), where d + d/4 would stop after 16.
TEST_F(PathSearchTest, ComputerBudgetTakesTheLargerOfQuarterAndScanAhead) {
    struct Case {
        int d;          // start to goal, along the top row
        int wallDepth;  // rows the wall in the middle column reaches down
        int steps;      // the shortest way round it
    };
    for (const Case& c : {Case{40, 24, 48}, Case{12, 9, 18}}) {
        SCOPED_TRACE(c.d);
        std::vector<std::string> rows(static_cast<size_t>(c.wallDepth + 3), std::string(c.d + 1, '.'));
        for (int y = 0; y < c.wallDepth; ++y) rows[static_cast<size_t>(y)][c.d / 2] = '#';
        rows[0][0] = 'S';
        rows[0][c.d] = 'G';
        const Drawing dr = Paint(*map, rows);
        Unit* u = MakeUnit(dr.sx, dr.sy, 1, 2);
        map->FindPath(u, dr.gx, dr.gy, 1, nullptr);
        ASSERT_FALSE(u->pathA.empty());
        EXPECT_EQ(u->pathA.back(), PackTile(dr.gx, dr.gy));
        EXPECT_EQ(static_cast<int>(u->pathA.size()), c.steps);
        // Two wall rows deeper and the way no longer fits the budget.
        rows[static_cast<size_t>(c.wallDepth)][c.d / 2] = '#';
        rows[static_cast<size_t>(c.wallDepth + 1)][c.d / 2] = '#';
        Paint(*map, rows);
        map->FindPath(u, dr.gx, dr.gy, 1, nullptr);
        EXPECT_TRUE(u->pathA.empty() || u->pathA.back() != PackTile(dr.gx, dr.gy));
    }
}

// Where two neighbours give the same value the walk back keeps the last
// straight one and the first diagonal one, in the scan order (column by
// column, top to bottom). Steps cost 2 and 3 without costs and on tiles of
// cost 2 with them, so each map is walked both ways.
TEST_F(PathSearchTest, WalkBackTiesPickTheLaterStraightAndTheEarlierDiagonal) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        std::vector<std::pair<int, int>> path;  // drawing coordinates
    };
    const std::vector<Case> cases = {
        // Into G: the diagonal from (1,0) and the straight from (1,1) both
        // give 5; the straight comes later and wins.
        {"straight after diagonal", {"S..", "..G"}, {{1, 1}, {2, 1}}},
        // Into G: the straight from (1,0) and the diagonal from (1,1) both
        // give 5; the diagonal comes later and loses.
        {"diagonal after straight", {"..G", "S.."}, {{1, 0}, {2, 0}}},
        // A longer walk with both kinds of tie on the way.
        {"across a field", {"S....", ".....", "....G"}, {{1, 1}, {2, 2}, {3, 2}, {4, 2}}},
    };
    for (const Case& c : cases) {
        for (const int moveClass : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.what << ", move class " << moveClass);
            const Drawing d = Paint(*map, c.rows, 2);
            Unit* u = MakeUnit(d.sx, d.sy, 1, moveClass);
            map->FindPath(u, d.gx, d.gy, 1, nullptr);
            PathStepList want;
            for (const auto& [x, y] : c.path) want.push_back(PackTile(kOx + x, kOy + y));
            EXPECT_EQ(u->pathA, want);
        }
    }
}

TEST_F(PathSearchTest, UnreachableGoalEndsNextToIt) {
    // The goal sits in a wall; the nearest reached tile is one ring out and
    // close enough that the owner is not told.
    const Drawing d = Paint(*map, {"S.....", "....#G", "....##"});
    Unit* u = MakeUnit(d.sx, d.sy);
    map->FindPath(u, d.gx + 1, d.gy, 1, nullptr);  // the wall right of G
    ASSERT_FALSE(u->pathA.empty());
    EXPECT_EQ(ServerMap::GetTileDistance(u->pathA.back(), PackTile(d.gx + 1, d.gy)), 1);
    EXPECT_TRUE(services.CallsNamed("ReportParam146").empty());
}

TEST_F(PathSearchTest, StepCostsFollowTheMoveClass) {
    // Three straight and two diagonal steps: 8 and 12 on grass when
    // costed (walkers only), 2 and 3 otherwise.
    struct Case {
        int moveClass;
        int expected;
    };
    for (const Case& c : {Case{1, 3 * 8 + 2 * 12}, Case{2, 3 * 2 + 2 * 3}, Case{3, 3 * 2 + 2 * 3}}) {
        SCOPED_TRACE(c.moveClass);
        const Drawing d = Paint(*map, {"S.....", "......", ".....G"});
        Unit* u = MakeUnit(d.sx, d.sy, 1, c.moveClass);
        map->FindPath(u, d.gx, d.gy, 1, nullptr);
        EXPECT_EQ(map->WavePlane[PackTile(d.gx, d.gy)], c.expected);
        EXPECT_EQ(u->pathA.size(), 5u);
    }
}

TEST_F(PathSearchTest, CheapTilesAreWorthADetour) {
    // A road of cost 1 around a row of cost 9.
    const Drawing d = Paint(*map, {"S99999G", "1111111"});
    Unit* u = MakeUnit(d.sx, d.sy);
    map->FindPath(u, d.gx, d.gy, 1, nullptr);
    ASSERT_FALSE(u->pathA.empty());
    EXPECT_EQ(u->pathA.back(), PackTile(d.gx, d.gy));
    for (size_t i = 0; i + 1 < u->pathA.size(); ++i) EXPECT_EQ(u->pathA[i] >> 8, kOy + 1) << "step " << i;
}

TEST_F(PathSearchTest, StartOnTheTarget) {
    const Drawing d = Paint(*map, {"S..."});
    Unit* u = MakeUnit(d.sx, d.sy);
    u->pathA = {1, 2, 3};
    u->pathB = {4, 5};
    map->FindPath(u, d.sx, d.sy, 1, nullptr);
    EXPECT_TRUE(u->pathA.empty());
    map->FindPath(u, d.sx, d.sy, 0, nullptr);
    EXPECT_EQ(u->pathB, (PathStepList{4, 5}));
}

TEST_F(PathSearchTest, GroupWaitingForAWayGetsTheTurnStamped) {
    const Drawing d = Paint(*map, {"S..###", "...#G#", "...###"});
    Unit* u = MakeUnit(d.sx, d.sy);
    UnitGroup group;
    group.order->orderCode() = 18;
    UnitAIState ownAi;
    UnitAIState* const ai = u->aiState ? u->aiState : &ownAi;
    u->aiState = ai;
    ai->action = 5;
    u->group = &group;
    ServerFields().turn = 0x12345;
    map->FindPath(u, d.gx, d.gy, 1, nullptr);
    EXPECT_EQ(ai->timeStamp, 0x2345);
    u->group = nullptr;
    if (ai == &ownAi) u->aiState = nullptr;
}

// Reachability agrees with a plain flood fill on random maps when the
// budget does not limit (a human unit), and every path is walkable.
TEST_F(PathSearchTest, ReachesWhatAFloodFillReaches) {
    Player human;
    human.isComputer = 0;
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::string> rows(24, std::string(24, '.'));
        for (auto& row : rows)
            for (char& ch : row) {
                const int r = static_cast<int>(rng() % 100);
                ch = r < 30 ? '#' : static_cast<char>('1' + r % 9);
            }
        rows[0][0] = 'S';
        rows[23][23] = 'G';
        const Drawing d = Paint(*map, rows);
        // Flood fill over the same 8-neighbourhood.
        std::vector<int> seen(24 * 24, 0);
        std::queue<int> q;
        q.push(0);
        seen[0] = 1;
        while (!q.empty()) {
            const int c = q.front();
            q.pop();
            for (int oy = -1; oy <= 1; ++oy)
                for (int ox = -1; ox <= 1; ++ox) {
                    const int x = c % 24 + ox, y = c / 24 + oy;
                    if (x < 0 || y < 0 || x >= 24 || y >= 24 || rows[y][x] == '#' || seen[y * 24 + x]) continue;
                    seen[y * 24 + x] = 1;
                    q.push(y * 24 + x);
                }
        }
        SCOPED_TRACE(round);
        Unit* u = MakeUnit(d.sx, d.sy, 1, 1, &human);
        map->FindPath(u, d.gx, d.gy, 1, nullptr);
        ExpectWalkable(u, u->pathA, false);
        const bool reached = !u->pathA.empty() && u->pathA.back() == PackTile(d.gx, d.gy);
        EXPECT_EQ(reached, seen[23 * 24 + 23] != 0);
    }
}

// ------------------------------------------------------------ dynamic search

TEST_F(PathSearchTest, DynamicPathGoesAroundReservedTiles) {
    const Drawing d = Paint(*map, {"......", "S.r..G", "......"});
    Unit* u = MakeUnit(d.sx, d.sy);
    map->FindPath(u, d.gx, d.gy, 1, nullptr);
    map->FindPath(u, d.gx, d.gy, 0, nullptr);
    const uint16_t held = PackTile(d.sx + 2, d.sy);
    EXPECT_NE(std::find(u->pathA.begin(), u->pathA.end(), held), u->pathA.end()) << "static ignores reservations";
    ASSERT_FALSE(u->pathB.empty());
    EXPECT_EQ(u->pathB.back(), PackTile(d.gx, d.gy));
    EXPECT_EQ(std::find(u->pathB.begin(), u->pathB.end(), held), u->pathB.end());
    ExpectWalkable(u, u->pathB, true);
}

// A dynamic search lifts the unit's own marks while it runs: a 2 x 2 unit
// would otherwise find every footprint next to it overlapping its own
// reserved tiles, and a walker its reserved next tile. The marks are back
// afterwards, the plane as it was.
TEST_F(PathSearchTest, DynamicSearchLooksPastTheUnitsOwnReservations) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        int size;
        bool markNext;  // reserve the tile ahead too, as a step under way does
    };
    const std::vector<Case> cases = {
        {"size 2 in the open", {"S.....G..", ".........", "........."}, 2, false},
        {"walker in a corridor, next tile reserved", {"S.....G"}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Drawing d = Paint(*map, c.rows);
        Unit* u = MakeUnit(d.sx, d.sy, c.size);
        ASSERT_EQ(map->PlaceUnit(u), 1);
        if (c.markNext) map->MarkUnit(u, PackTile(d.sx + 1, d.sy), 0);
        ASSERT_NE(map->ReservePlane[PackTile(d.sx + 1, d.sy)] & kTileReservedGround, 0);
        const auto before = map->ReservePlane;
        map->FindPath(u, d.gx, d.gy, 0, nullptr);
        ASSERT_FALSE(u->pathB.empty());
        EXPECT_EQ(u->pathB.back(), PackTile(d.gx, d.gy));
        EXPECT_EQ(u->pathB.front(), PackTile(d.sx + 1, d.sy));
        // Put back as a finished step leaves them: the own footprint only.
        map->MarkUnit(u, u->position->GetIndex(), 1);
        if (!c.markNext) {
            EXPECT_TRUE(map->ReservePlane == before);
        }
        EXPECT_NE(map->ReservePlane[u->position->GetIndex()] & kTileReservedGround, 0);
        EXPECT_EQ(map->RemoveUnit(u), 1);
    }
}

TEST_F(PathSearchTest, DynamicPathApproachesAUnitFromItsSide) {
    // The target stands on a reserved tile; the path ends on the searcher's
    // side of it, touching it.
    struct Case {
        std::vector<std::string> rows;
        int side;  // 0 top, 1 right, 2 bottom, 3 left of the target
    };
    const std::vector<Case> cases = {
        {{"...........", "S.........r", "..........."}, 3},
        {{"..S..", ".....", ".....", ".....", ".....", ".....", "..r..", "....."}, 0},
        {{".....r", ".....", ".....", ".....", ".....", "S...."}, 2},
    };
    for (const Case& c : cases) {
        const Drawing d = Paint(*map, c.rows);
        int tx = -1, ty = -1;
        for (int j = 0; j < static_cast<int>(c.rows.size()); ++j)
            for (int i = 0; i < static_cast<int>(c.rows[j].size()); ++i)
                if (c.rows[j][i] == 'r') tx = kOx + i, ty = kOy + j;
        Unit* target = MakeUnit(tx, ty);
        Unit* u = MakeUnit(d.sx, d.sy);
        map->FindPath(u, tx, ty, 0, target);
        ASSERT_FALSE(u->pathB.empty());
        const uint16_t end = u->pathB.back();
        EXPECT_EQ(ServerMap::GetTileDistance(end, PackTile(tx, ty)), 1);
        const int ex = end & 0xFF, ey = end >> 8;
        if (c.side == 3) {
            EXPECT_EQ(ex, tx - 1);
        }
        if (c.side == 0) {
            EXPECT_EQ(ey, ty - 1);
        }
        if (c.side == 2) {
            EXPECT_EQ(ey, ty + 1);
        }
        ExpectWalkable(u, u->pathB, true);
    }
}

TEST_F(PathSearchTest, ApproachWithCoincidentCentres) {
    // A flyer above its target: the side comes out as the top one and the
    // line to the target has no slope; the rectangle walk still runs.
    const Drawing d = Paint(*map, {".....", "..S..", "....."});
    Unit* target = MakeUnit(d.sx, d.sy);
    Unit* u = MakeUnit(d.sx, d.sy, 1, 3);
    map->WavePlane.fill(0xFFFF);
    map->WavePlane[PackTile(d.sx, d.sy - 1)] = 4;
    EXPECT_EQ(map->NearestToUnit(u, target), PackTile(d.sx, d.sy - 1));
}

// ------------------------------------------------------------ guards

TEST_F(PathSearchTest, FrontierStaysWithinItsLists) {
    // Across the widest open map with varied costs the wave front is
    // re-queued far more often than the lists hold: a human walker with the
    // long budget, and a 2 x 2 computer unit given a long scan ahead.
    struct Case {
        int size;
        bool human;
        int32_t scanAhead;
        int tx, ty;
        uint32_t seed;
    };
    Player human;
    human.isComputer = 0;
    for (const Case& c : {Case{1, true, 5, 247, 247, 3}, Case{2, false, 120, 245, 245, 5}}) {
        SCOPED_TRACE(c.size);
        auto big = path_ref::WideVariedMap(c.seed);
        big->StaticScanAhead = c.scanAhead;
        const int32_t settings[6] = {big->StaticScanAhead, big->DynamicScanAhead, big->StaticRefreshRate,
                                     big->DynamicRefreshRate, big->DynamicByStaticLookup, big->StaticIsntNeeded};
        Unit* u = MakeUnit(128, 128, c.size, 1, c.human ? &human : nullptr);
        u->position->map = big.get();
        big->FindPath(u, c.tx, c.ty, 1, nullptr);
        EXPECT_LE(big->countA, CoordFrontier::kSize);
        EXPECT_LE(big->countB, CoordFrontier::kSize);
        // The settings lie right behind the last frontier list.
        const int32_t after[6] = {big->StaticScanAhead, big->DynamicScanAhead, big->StaticRefreshRate,
                                  big->DynamicRefreshRate, big->DynamicByStaticLookup, big->StaticIsntNeeded};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(after[i], settings[i]);
        ASSERT_FALSE(u->pathA.empty());
        EXPECT_EQ(u->pathA.back(), PackTile(c.tx, c.ty));
        u->owner = nullptr;
    }
}

TEST_F(PathSearchTest, WalkBackStaysInThePlayBox) {
    // Values left on the border column beyond the right edge of the play
    // box look cheaper than the column inside; the walk back ignores them.
    Unit* u = MakeUnit(map->playX1, 20, 1, 3);
    map->WavePlane.fill(0xFFFF);
    const int x = map->playX1;
    for (int y = 20; y <= 24; ++y) {
        map->WavePlane[PackTile(x, y)] = static_cast<uint16_t>(2 * (y - 20));
        map->WavePlane[PackTile(x + 1, y)] = 0;
    }
    map->TraceBackStatic(u, x, 20, x, 24);
    ASSERT_EQ(u->pathA.size(), 4u);
    for (uint16_t p : u->pathA) EXPECT_EQ(p & 0xFF, x);
}

TEST_F(PathSearchTest, ZeroCostTilesStillGiveAPath) {
    // Three effect layers can shift a tile's cost to 0.
    const Drawing d = Paint(*map, {"S0000000G", "000000000"});
    Unit* u = MakeUnit(d.sx, d.sy);
    map->FindPath(u, d.gx, d.gy, 1, nullptr);
    ASSERT_EQ(u->pathA.size(), 8u);
    EXPECT_EQ(u->pathA.back(), PackTile(d.gx, d.gy));
    uint16_t prev = 0;
    for (uint16_t p : u->pathA) {
        EXPECT_GT(map->WavePlane[p], prev);
        prev = map->WavePlane[p];
    }
}

TEST_F(PathSearchTest, PathSettingsAreClamped) {
    struct Case {
        int32_t staticAhead, dynamicAhead, staticRate, dynamicRate, lookup, isntNeeded, speed;
        int32_t wStaticAhead, wDynamicAhead, wStaticRate, wDynamicRate, wLookup, wIsntNeeded, wSpeed;
    };
    const Case cases[] = {
        {5, 3, 16, 32, 3, 5, 8, 5, 3, 16, 32, 3, 5, 8},
        {-4, 100000, 255, -1, 9, 5, 0, 0, 255, 254, 0, 5, 5, 1},
        {5, 3, 16, 32, -2, 300, 1000, 5, 3, 16, 32, 0, 255, 255},
    };
    for (const Case& c : cases) {
        map->StaticScanAhead = c.staticAhead;
        map->DynamicScanAhead = c.dynamicAhead;
        map->StaticRefreshRate = c.staticRate;
        map->DynamicRefreshRate = c.dynamicRate;
        map->DynamicByStaticLookup = c.lookup;
        map->StaticIsntNeeded = c.isntNeeded;
        map->SpeedMultiplier = c.speed;
        map->ClampPathSettings();
        EXPECT_EQ(map->StaticScanAhead, c.wStaticAhead);
        EXPECT_EQ(map->DynamicScanAhead, c.wDynamicAhead);
        EXPECT_EQ(map->StaticRefreshRate, c.wStaticRate);
        EXPECT_EQ(map->DynamicRefreshRate, c.wDynamicRate);
        EXPECT_EQ(map->DynamicByStaticLookup, c.wLookup);
        EXPECT_EQ(map->StaticIsntNeeded, c.wIsntNeeded);
        EXPECT_EQ(map->SpeedMultiplier, c.wSpeed);
    }
}

}  // namespace
