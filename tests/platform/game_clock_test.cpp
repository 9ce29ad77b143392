/*
 * Checks when game ticks fall due, how lost time is caught up, and how a map's time limit is
 * counted. The tests pass the time in as a number, so nothing waits. A tick is due at base plus
 * period times count plus one; the count wraps after 15, and the tick that starts from count 0
 * moves the base to the current time. The current clock and the length of a map hour are shared by
 * the whole process, so the tests that change them put them back.
 */
#include "platform/game_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"

using platform::GameClock;

namespace {

// The times at which ticks run when the clock is polled every millisecond.
std::vector<uint64_t> TickTimes(GameClock& clock, uint64_t from, uint64_t to) {
    // Both ends of the range are polled. The callback returns true to let further due ticks run at
    // the same t, so one time can appear twice.
    std::vector<uint64_t> times;
    for (uint64_t t = from; t <= to; ++t)
        clock.RunDueTicks(t, [&] {
            times.push_back(t);
            return true;
        });
    return times;
}

}  // namespace

TEST(GameClock, PeriodsFollowTheSpeedTable) {
    const int expected[] = {125, 100, 83, 71, 62, 50, 41, 35, 31};
    for (int speed = 0; speed < GameClock::kSpeeds; ++speed) EXPECT_EQ(GameClock::PeriodForSpeed(speed), expected[speed]);
    // Speeds outside the table use its nearest end.
    EXPECT_EQ(GameClock::PeriodForSpeed(-3), 125);
    EXPECT_EQ(GameClock::PeriodForSpeed(40), 31);
}

TEST(GameClock, ReanchorsAtEveryWrapOfTheCount) {
    const uint64_t T = 5'000'000'000ull;  // past where a 32-bit count wraps
    GameClock clock;
    clock.SetSpeed(4, T - 62);
    // The first tick at T re-anchors the base at T.
    std::vector<uint64_t> times = TickTimes(clock, T - 62, T + 1200);
    ASSERT_GE(times.size(), 18u);
    EXPECT_EQ(times[0], T);
    // The anchoring tick leaves the count at 1, so the next is due two periods after the base, at
    // T + 124, and later ones every 62 ms.
    for (int k = 1; k <= 14; ++k) EXPECT_EQ(times[k], T + 62 * (k + 1)) << "tick " << k;
    // At T + 992 the window's last tick and the re-anchoring one run together.
    EXPECT_EQ(times[15], T + 992);
    // After the wrap the count is 0 and the old base asks for T + 62, long past, so this tick runs
    // at once and sets the new base.
    EXPECT_EQ(times[16], T + 992);
    EXPECT_EQ(times[17], T + 992 + 124);
}

TEST(GameClock, AStallIsCaughtUpOnlyToTheEndOfItsWindow) {
    GameClock clock;
    clock.SetSpeed(4, 1000);
    uint64_t now = 1000;
    while (clock.Count() != 10) {
        ++now;
        clock.RunDueTicks(now, [] { return true; });
    }
    // About 80 periods have passed, but the base moves to the present at the anchoring tick, and
    // the rest of the stall is dropped.
    int ran = clock.RunDueTicks(now + 5000, [] { return true; });
    EXPECT_EQ(ran, 7);  // counts 11 ... 15, 0, and the re-anchoring tick
    EXPECT_EQ(clock.Count(), 1);
    EXPECT_EQ(clock.Base(), now + 5000);
}

TEST(GameClock, AStoppedClockRunsNoTick) {
    GameClock clock;
    // A new clock is stopped until SetSpeed, so even an enormous time makes nothing due.
    EXPECT_FALSE(clock.TickDue(~0ull >> 1));
    clock.SetSpeed(8, 0);
    EXPECT_TRUE(clock.TickDue(31));
    clock.Stop();
    EXPECT_EQ(clock.RunDueTicks(1'000'000, [] { return true; }), 0);
}

TEST(GameClock, ATickMayEndTheRunEarly) {
    GameClock clock;
    clock.SetSpeed(0, 0);
    clock.RunDueTicks(125, [] { return true; });  // the anchoring tick
    EXPECT_EQ(clock.RunDueTicks(2000, [] { return false; }), 1);
    // The base is 125 and the next tick was due at 500, so the ticks left over by the early end
    // still wait at 2000.
    EXPECT_TRUE(clock.TickDue(2000));
}

TEST(GameClock, SingleStepCountsPastTheWindowAndLeavingItReanchors) {
    GameClock clock;
    clock.SetSpeed(4, 0);
    // Stepping does not wrap at 16. Resetting the count to 0 makes the next timed tick an
    // anchoring one, so the time spent stepping is not caught up.
    for (int i = 0; i < 40; ++i) clock.StepCount();
    EXPECT_EQ(clock.Count(), 40);
    clock.ResetCount();
    EXPECT_EQ(clock.RunDueTicks(10'000, [] { return true; }), 1);
    EXPECT_EQ(clock.Base(), 10'000u);
}

// An hour is 57600 turns and the limit is reached only beyond it: for 2 hours, turn 115200 still
// plays and 115201 does not. For 100000 hours the product is 5760000000; cut to 32 bits it would
// be 1465032704, and the case at 4294967295 would wrongly count as reached.
TEST(GameClock, MapRotationLimitInHours) {
    struct Case {
        int32_t limit;
        uint64_t turn;
        bool reached;
    } cases[] = {
        {2, 115200, false},
        {2, 115201, true},
        {0, 1, false},  // no time written: the map stays
        {0, ~0ull, false},
        {100000, 4'294'967'295ull, false},  // the product does not wrap at 32 bits
        {100000, 5'760'000'001ull, true},
        {platform::kNoMapLimit, ~0ull, false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::MapLimitReached(c.limit, c.turn), c.reached) << c.limit << " " << c.turn;
}

// The tests' short hour: a bad value is refused and leaves the real hour.
TEST(GameClock, TheEnvironmentMayShortenAMapHourForTests) {
    std::string error;
    ::setenv(platform::kMapHourVariable, "10", 1);
    ASSERT_TRUE(platform::InstallMapHourFromEnvironment(error)) << error;
    EXPECT_FALSE(platform::MapLimitReached(2, 20));
    EXPECT_TRUE(platform::MapLimitReached(2, 21));
    // Zero, a negative number, trailing text and one turn more than the real hour are all refused.
    for (const char* bad : {"0", "-5", "10x", "57601"}) {
        ::setenv(platform::kMapHourVariable, bad, 1);
        EXPECT_FALSE(platform::InstallMapHourFromEnvironment(error)) << bad;
        EXPECT_NE(error.find(std::string("KESTRA_MAP_HOUR_TURNS=") + bad), std::string::npos) << error;
        // Turn 21 passed the limit under the short hour, so this shows that a refusal also drops
        // the value installed before.
        EXPECT_FALSE(platform::MapLimitReached(2, 21)) << bad;
    }
    ::unsetenv(platform::kMapHourVariable);
    // Installing with the variable unset brings back the real hour for the tests that follow.
    ASSERT_TRUE(platform::InstallMapHourFromEnvironment(error));
    EXPECT_FALSE(platform::MapLimitReached(2, 115200));
    EXPECT_TRUE(platform::MapLimitReached(2, 115201));
}

TEST(GameClock, SixtyFourBitMillisecondsFollowTheCurrentClock) {
    platform::ManualClock manual;
    platform::Clock* old = platform::SetClock(&manual);
    manual.Set(6'000'000'000ull);
    EXPECT_EQ(platform::TimeMs64(), 6'000'000'000ull);
    manual.Advance(7);
    EXPECT_EQ(platform::TimeMs64(), 6'000'000'007ull);
    // The manual clock is a local, so it must be replaced before it goes away; null stands for the
    // system clock here.
    platform::SetClock(old == &platform::SystemClock() ? nullptr : old);
}
