// The dedicated server's clock and map rotation on the manual clock.
#include <gtest/gtest.h>

#include <algorithm>

#include "server/server_config.h"
#include "server/server_loop.h"
#include "services/server_services.h"
#include "tests/server/server_fixture.h"

namespace {

using server_test::ServerTest;

TEST_F(ServerTest, TheClockRunsEveryDueTickAndDropsWhatAStallCostsPastTheWindow) {
    ASSERT_EQ(server->LoadMap("demo_small.alm"), 0);
    ServerSettings settings;
    DedicatedServerLoop loop(*server, settings);
    EXPECT_EQ(loop.RunPass(), 62u);
    EXPECT_EQ(server->CurrentTick(), 0);
    // The first tick anchors the clock, so the second comes two periods on.
    clock.Advance(62);
    EXPECT_EQ(loop.RunPass(), 124u);
    EXPECT_EQ(server->CurrentTick(), 1);
    clock.Advance(123);
    loop.RunPass();
    EXPECT_EQ(server->CurrentTick(), 1);
    clock.Advance(1);
    loop.RunPass();
    EXPECT_EQ(server->CurrentTick(), 2);

    // A stall of thirty periods: the fourteen ticks left in the window, then
    // the one that re-anchors the clock; the rest is dropped.
    clock.Advance(62 * 30);
    EXPECT_EQ(loop.RunPass(), 124u);
    EXPECT_EQ(server->CurrentTick(), 17);
    clock.Advance(124);
    loop.RunPass();
    EXPECT_EQ(server->CurrentTick(), 18);
}

TEST_F(ServerTest, AMapWhosePeriodsHaveRunOutGivesWayToTheNextEntry) {
    ServerSettings settings;
    settings.mapNames = {"demo_small.alm", "demo_small.alm"};
    settings.mapPeriods = {1, ServerSettings::kNoPeriod};
    ASSERT_EQ(server->LoadMap(settings.mapNames[0]), 0);
    DedicatedServerLoop loop(*server, settings);
    // The hour is up with the next turn.
    ServerFields().segment = 57600;

    clock.Advance(62);
    loop.RunPass();
    EXPECT_EQ(loop.Rotations(), 1);
    EXPECT_EQ(loop.LastRotationResult(), 0);
    EXPECT_EQ(settings.mapIndex, 1);
    EXPECT_EQ(server->mapLoaded, 1);
    EXPECT_EQ(server->CurrentTick(), 0);

    // An entry without a limit stays.
    for (int i = 0; i < 40; ++i) {
        clock.Advance(62);
        loop.RunPass();
    }
    EXPECT_EQ(loop.Rotations(), 1);
    const std::vector<std::string> log = services.LogLines();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Loaded map \"demo_small.alm\""), 2);
}

TEST_F(ServerTest, ARotationCallbackDecidesWhatTheNextEntryStarts) {
    ServerSettings settings;
    settings.mapNames = {"a.alm", "b.alm", "c.alm"};
    settings.mapPeriods = {1, 1};  // the third entry has no limit written
    settings.mapIndex = 1;
    ASSERT_EQ(server->LoadMap("demo_small.alm"), 0);
    ServerFields().segment = 57600;
    std::vector<size_t> started;
    DedicatedServerLoop loop(*server, settings, 4, [&](size_t index) {
        started.push_back(index);
        return 0;
    });
    for (int i = 0; i < 20; ++i) {
        clock.Advance(62);
        loop.RunPass();
    }
    // Entry 1 runs out at once, entry 2 never: the server's own map stays.
    EXPECT_EQ(started, std::vector<size_t>{2});
    EXPECT_EQ(settings.mapIndex, 2);
    EXPECT_EQ(server->mapName, "demo_small.alm");
}

}  // namespace
