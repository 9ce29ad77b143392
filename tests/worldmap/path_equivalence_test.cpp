// The map's path search against the straightforward one in path_reference.h:
// several hundred mixed searches (sizes 1-3, the three move classes, static
// and dynamic, human and computer owners, toward tiles and toward units, the
// scan-ahead settings varied) on random, maze and open layouts with placed
// units, comparing the path lists, the whole wave plane after each search
// and the cannot-be-reached messages.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "services/recording_services.h"
#include "tests/resources/res_fixture.h"
#include "tests/worldmap/path_reference.h"
#include "world/player.h"
#include "world/unit.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace {

constexpr int kOx = 12, kOy = 12;  // the drawn area's corner
constexpr int kSide = 48;

enum Layout { kRandomWalls, kMaze, kOpen, kLayouts };

void Draw(ServerMap& map, Layout layout, std::mt19937& rng) {
    map.tileTable.RemoveAll();
    for (int y = 0; y < kMapStorageSide; ++y)
        for (int x = 0; x < kMapStorageSide; ++x) {
            const uint16_t p = PackTile(x, y);
            if (map.InPlayBox(x, y)) map.FlagPlane[p] = kTileBlockedValue;
        }
    const int density = static_cast<int>(rng() % 35);
    const bool flatCost = rng() % 3 == 0;
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i) {
            const uint16_t p = PackTile(kOx + i, kOy + j);
            bool wall = false;
            if (layout == kRandomWalls) wall = static_cast<int>(rng() % 100) < density;
            if (layout == kMaze) wall = j % 4 == 3 && ((j / 4) % 2 == 0 ? i < kSide - 3 : i > 2);
            // Walls of the three kinds: both ground classes, walkers only,
            // the second ground class only; flyers pass all but the border.
            const int kind = static_cast<int>(rng() % 4);
            const uint8_t walls[4] = {kTileImpassable, kTileBlocked, kTileBlockedValue, kTileBlockedValue};
            map.FlagPlane[p] = wall ? walls[kind] : 0;
            map.CostPlane[p] = flatCost ? 8 : static_cast<uint8_t>(rng() % 13);
        }
    map.ReservePlane = map.FlagPlane;
}

class PathEquivalenceTest : public res_test::ResTest {
protected:
    void SetUp() override {
        ResTest::SetUp();
        map = std::make_unique<ServerMap>();
        g_serverMap = map.get();
        human.isComputer = 0;
        computer.isComputer = 1;
    }
    void TearDown() override {
        for (auto& u : units)
            if (u->position && u->position->map) map->RemoveUnit(u.get());
        units.clear();
        g_serverMap = nullptr;
        map.reset();
        ResTest::TearDown();
    }

    // Units of random size and class on free tiles of the drawing.
    void Populate(std::mt19937& rng, int count) {
        for (auto& u : units)
            if (u->position && u->position->map) map->RemoveUnit(u.get());
        units.clear();
        for (int tries = 0; tries < 400 && static_cast<int>(units.size()) < count; ++tries) {
            auto u = std::make_unique<Unit>();
            u->size = static_cast<uint8_t>(1 + rng() % 3);
            u->moveClass = static_cast<uint8_t>(1 + rng() % 3);
            u->pathState->SetPassMask(u.get());
            u->owner = rng() % 2 ? &human : &computer;
            const int x = kOx + static_cast<int>(rng() % kSide), y = kOy + static_cast<int>(rng() % kSide);
            u->position->Set(x, y, map.get());
            if (!map->CanEnter(u.get(), u->position->GetIndex()) || !map->PlaceUnit(u.get())) continue;
            units.push_back(std::move(u));
        }
    }

    // Several hundred mixed searches; with repeat, some run twice in a row.
    void RunMix(bool repeat);

    std::unique_ptr<ServerMap> map;
    std::vector<std::unique_ptr<Unit>> units;
    Player human, computer;
    RecordingServices services;
};

// With the map's memory of recent searches off, and on with some searches
// repeated at once (the ground unchanged) and some after a unit moved.
TEST_F(PathEquivalenceTest, SameListsAndPlanesAsTheReference) {
    for (const bool remember : {false, true}) {
        SCOPED_TRACE(remember ? "remembering searches" : "every search run");
        map->rememberSearches = remember;
        RunMix(remember);
        if (remember) {
            EXPECT_GT(map->searchCounts.remembered, 100u);
        } else {
            EXPECT_EQ(map->searchCounts.remembered, 0u);
        }
        map->searchCounts = {};
    }
}

void PathEquivalenceTest::RunMix(bool repeat) {
    path_ref::ReferenceSearch reference;
    std::mt19937 rng(20261216);
    int searches = 0, reached = 0, dynamicSearches = 0, blockSearches = 0;
    for (int world = 0; world < 36; ++world) {
        const Layout layout = static_cast<Layout>(world % kLayouts);
        Draw(*map, layout, rng);
        Populate(rng, 4 + static_cast<int>(rng() % 10));
        if (units.empty()) continue;
        map->StaticScanAhead = world % 4 == 1 ? 0 : 5;
        map->DynamicScanAhead = world % 4 == 2 ? 0 : 3;
        for (int k = 0; k < 20; ++k) {
            Unit* u = units[rng() % units.size()].get();
            u->owner = rng() % 2 ? &human : &computer;
            const bool isStatic = rng() % 2 == 0;
            Unit* targetUnit = !isStatic && rng() % 2 ? units[rng() % units.size()].get() : nullptr;
            if (targetUnit == u) targetUnit = nullptr;
            // Near targets mostly, a few across the drawing, some off it.
            const int spread = rng() % 4 == 0 ? kSide + 8 : 10;
            int tx = u->position->GetX() + static_cast<int>(rng() % (2 * spread + 1)) - spread;
            int ty = u->position->GetY() + static_cast<int>(rng() % (2 * spread + 1)) - spread;
            if (targetUnit) tx = targetUnit->position->GetX(), ty = targetUnit->position->GetY();
            tx = std::clamp(tx, static_cast<int>(map->playX0), static_cast<int>(map->playX1));
            ty = std::clamp(ty, static_cast<int>(map->playY0), static_cast<int>(map->playY1));
            const int sx = u->position->GetX(), sy = u->position->GetY();

            SCOPED_TRACE(testing::Message() << "world " << world << " search " << k << ": size " << u->GetSize()
                                            << " class " << u->GetMoveClass() << (isStatic ? " static" : " dynamic")
                                            << (u->owner == &human ? " human" : " computer") << " (" << sx << ","
                                            << sy << ") to (" << tx << "," << ty << ")"
                                            << (targetUnit ? " toward a unit" : ""));
            const path_ref::Outcome want = reference.Search(*map, u, sx, sy, tx, ty, isStatic, targetUnit);
            const PathStepList& got = isStatic ? u->pathA : u->pathB;
            for (int again = 0; again < (repeat && rng() % 3 == 0 ? 2 : 1); ++again) {
                services.ClearCalls();
                map->SearchPath(u, sx, sy, tx, ty, isStatic ? 1 : 0, targetUnit);
                ASSERT_EQ(got, want.path) << "search " << again + 1;
                int differ = 0, first = -1;
                for (int p = 0; p < kMapPlaneSize; ++p)
                    if (map->WavePlane[p] != reference.wave[p] && differ++ == 0) first = p;
                ASSERT_EQ(differ, 0) << "search " << again + 1 << ", first at (" << (first & 0xFF) << ","
                                     << (first >> 8) << "): " << map->WavePlane[first] << " for "
                                     << reference.wave[first];
                EXPECT_EQ(services.CallsNamed("ReportParam146").size(), want.unreachable ? 1u : 0u);
                if (want.countA >= 0) {
                    EXPECT_EQ(map->countA, want.countA);
                    EXPECT_EQ(map->countB, want.countB);
                }
            }

            ++searches;
            if (!got.empty() && got.back() == PackTile(tx, ty)) ++reached;
            if (!isStatic) ++dynamicSearches;
            if (u->GetSize() > 1) ++blockSearches;
            // Now and then a unit moves, so the reservations change.
            if (rng() % 4 == 0) {
                Unit* m = units[rng() % units.size()].get();
                const int x = kOx + static_cast<int>(rng() % kSide), y = kOy + static_cast<int>(rng() % kSide);
                if (map->CanEnter(m, PackTile(x, y))) map->MoveUnitTo(m, x, y);
            }
        }
    }
    // The mix really is mixed.
    EXPECT_GE(searches, 500);
    EXPECT_GE(dynamicSearches, searches / 3);
    EXPECT_GE(blockSearches, searches / 3);
    EXPECT_GE(reached, searches / 4);
    EXPECT_LE(reached, searches * 9 / 10);
}

// On the widest open map with varied costs a pass would queue more than a
// frontier list holds: the tiles left out must be the same ones.
TEST_F(PathEquivalenceTest, OverflowingFrontiersAsTheReference) {
    auto big = path_ref::WideVariedMap(11);
    big->StaticScanAhead = 120;
    path_ref::ReferenceSearch reference;
    struct Case {
        int size;
        bool human, isStatic;
        int tx, ty;
    };
    const Case cases[] = {{1, true, true, 240, 30},  {1, false, true, 245, 245}, {2, false, true, 20, 240},
                          {3, false, true, 245, 128}, {2, false, false, 230, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " to (" << c.tx << "," << c.ty << ")");
        Unit u;
        u.size = static_cast<uint8_t>(c.size);
        u.moveClass = 1;
        u.pathState->SetPassMask(&u);
        u.owner = c.human ? &human : &computer;
        u.position->Set(128, 128, big.get());
        const path_ref::Outcome want = reference.Search(*big, &u, 128, 128, c.tx, c.ty, c.isStatic, nullptr);
        const uint64_t entriesBefore = big->searchCounts.frontierEntries;
        big->SearchPath(&u, 128, 128, c.tx, c.ty, c.isStatic ? 1 : 0, nullptr);
        // Many times what the lists hold: the search's queue wraps round.
        EXPECT_GT(big->searchCounts.frontierEntries - entriesBefore, 32u * CoordFrontier::kSize);
        EXPECT_EQ(c.isStatic ? u.pathA : u.pathB, want.path);
        int differ = 0;
        for (int p = 0; p < kMapPlaneSize; ++p) differ += big->WavePlane[p] != reference.wave[p];
        EXPECT_EQ(differ, 0);
        u.owner = nullptr;
    }
}

// A dead-end corridor the wave fills first, then a wide field of varied
// costs that takes many times more queue places than a pass list holds:
// the box of what the search wrote must still hold the corridor, or the
// next search finds its stale values.
TEST_F(PathEquivalenceTest, EarlyTilesStayInTheWrittenBox) {
    auto big = std::make_unique<ServerMap>();
    big->width = big->height = 256;
    big->playX1 = big->playY1 = 247;
    big->FlagPlane.fill(kTileBlockedValue);
    std::mt19937 rng(5);
    for (int x = 60; x <= 140; ++x) big->FlagPlane[PackTile(x, 128)] = 0;
    for (int y = 40; y <= 220; ++y)
        for (int x = 140; x <= 230; ++x) {
            big->FlagPlane[PackTile(x, y)] = 0;
            big->CostPlane[PackTile(x, y)] = static_cast<uint8_t>(1 + rng() % 60);
        }
    big->ReservePlane = big->FlagPlane;
    path_ref::ReferenceSearch reference;
    Unit u;
    u.size = 1;
    u.moveClass = 1;
    u.pathState->SetPassMask(&u);
    u.owner = &human;
    const int searches[2][4] = {{128, 128, 229, 41}, {200, 100, 205, 104}};
    for (const auto& q : searches) {
        SCOPED_TRACE(testing::Message() << "from (" << q[0] << "," << q[1] << ")");
        u.position->Set(q[0], q[1], big.get());
        const path_ref::Outcome want = reference.Search(*big, &u, q[0], q[1], q[2], q[3], true, nullptr);
        big->SearchPath(&u, q[0], q[1], q[2], q[3], 1, nullptr);
        EXPECT_EQ(u.pathA, want.path);
        int differ = 0;
        for (int p = 0; p < kMapPlaneSize; ++p) differ += big->WavePlane[p] != reference.wave[p];
        EXPECT_EQ(differ, 0);
    }
    u.owner = nullptr;
}

// Long corridors two to four tiles high with costs of 1-6 and a few walls,
// walked end to end both ways: the walk back runs along rows, now and then
// through a tie between its straight steps.
TEST_F(PathEquivalenceTest, CorridorWalksAsTheReference) {
    path_ref::ReferenceSearch reference;
    std::mt19937 rng(77);
    Unit u;
    u.size = 1;
    u.owner = &human;
    for (int k = 0; k < 200; ++k) {
        map->FlagPlane.fill(kTileBlockedValue);
        const int high = 2 + k % 3, y0 = 20 + k % 7;
        for (int y = y0; y < y0 + high; ++y)
            for (int x = 12; x < 72; ++x) {
                map->FlagPlane[PackTile(x, y)] = 0;
                map->CostPlane[PackTile(x, y)] = static_cast<uint8_t>(1 + rng() % 6);
                if (rng() % 10 == 0) map->FlagPlane[PackTile(x, y)] = kTileBlockedValue;
            }
        map->ReservePlane = map->FlagPlane;
        u.moveClass = static_cast<uint8_t>(1 + k % 2);
        u.pathState->SetPassMask(&u);
        const bool west = k % 4 < 2;
        const int sx = west ? 70 : 13, tx = west ? 13 : 70;
        const int sy = y0 + static_cast<int>(rng() % high), ty = y0 + static_cast<int>(rng() % high);
        SCOPED_TRACE(testing::Message() << "corridor " << k << " (" << sx << "," << sy << ") to (" << tx << "," << ty
                                        << ")");
        u.position->Set(sx, sy, map.get());
        const path_ref::Outcome want = reference.Search(*map, &u, sx, sy, tx, ty, true, nullptr);
        map->SearchPath(&u, sx, sy, tx, ty, 1, nullptr);
        ASSERT_EQ(u.pathA, want.path);
    }
    u.owner = nullptr;
}

}  // namespace
