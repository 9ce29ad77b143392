// KESTRA_CLOCK=step:MS: time moves one step per loop pass, in the outer loop
// and in nested waits, and the loop never waits on the wall clock for it.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/clock.h"
#include "platform/game_clock.h"  // TimeMs64
#include "platform/input.h"
#include "platform/message_loop.h"
#include "tests/support/env_guard.h"

namespace {

using platform::MessageWindow;

// Puts a step clock in place of the current one for each test. The clock is a member of the
// fixture, so TearDown has to restore the old one before the fixture and its clock are destroyed.
class StepClockTest : public ::testing::Test {
protected:
    void SetUp() override { old_ = platform::SetClock(&clock_); }
    void TearDown() override { platform::SetClock(old_); }

    // Each pass moves time by 10 ms; the counts in the tests below follow from this.
    platform::StepClock clock_{10};
    platform::Clock* old_ = nullptr;
};

class CountingWindow : public MessageWindow {
public:
    // The game time at which each message was handled, which shows whether time moved between
    // them.
    std::vector<uint64_t> handledAt;
    intptr_t WindowProc(uint32_t, uintptr_t, intptr_t) override {
        handledAt.push_back(platform::TimeMs64());
        return 0;
    }
};

// Measures real time on purpose, apart from the installed clock, to prove that nothing slept.
double WallSeconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

TEST_F(StepClockTest, LoopReachesAnIdleDeadlineAfterItsPassesWithoutSleeping) {
    platform::HeadlessVideoDevice device;
    CountingWindow window;
    window.SetInputDevice(&device);
    window.PostMessage(platform::WM_USER, 0, 0);
    device.Script().Click(5, 6);

    const uint64_t start = platform::TimeMs64();
    const uint64_t deadline = start + 20000;
    std::vector<uint64_t> idleAt;
    const auto wall = std::chrono::steady_clock::now();
    // The idle handler returns the time it is waiting for. A loop on real time could sleep until
    // then; with the step clock it has to keep making passes, and each of them moves time on.
    const int code = platform::RunMessageLoop(window, [&]() -> uint64_t {
        idleAt.push_back(platform::TimeMs64());
        // The quit is posted from the idle handler itself once the deadline is reached, and its
        // wParam, 3, comes back as the loop's result.
        if (platform::TimeMs64() >= deadline) window.PostMessage(platform::WM_QUIT, 3, 0);
        return deadline;
    });
    EXPECT_EQ(code, 3);
    // 20000 ms at 10 ms a pass: the first pass at the start, the last at the deadline.
    ASSERT_EQ(idleAt.size(), 2001u);
    EXPECT_EQ(idleAt.front(), start);
    EXPECT_EQ(idleAt.back(), deadline);
    EXPECT_LT(WallSeconds(wall), 5.0) << "the loop waited in real time";
    // The post and the click's three events were handled before time moved.
    EXPECT_EQ(window.handledAt, (std::vector<uint64_t>(4, start)));
    window.SetInputDevice(nullptr);
}

TEST_F(StepClockTest, NestedWaitWithoutIdleHandlerSeesTimeMove) {
    MessageWindow window;
    const uint64_t start = platform::TimeMs64();
    int tests = 0;
    const auto wall = std::chrono::steady_clock::now();
    // A start-up picture's wait: nothing but time ends it, and with no idle
    // handler a real clock would wait for a message that never comes.
    EXPECT_TRUE(platform::RunNested(window, [&] {
        ++tests;
        return platform::TimeMs64() >= start + 5000;
    }));
    EXPECT_EQ(platform::TimeMs64(), start + 5000);
    EXPECT_LT(WallSeconds(wall), 5.0);
    // 5000 ms at 10 ms a step is 500 steps, and with the test at the start that makes at least
    // 501.
    EXPECT_GT(tests, 500);
}

TEST_F(StepClockTest, BothTickCountsMoveTogether) {
    const uint32_t ms = platform::TimeMs();
    const uint64_t ms64 = platform::TimeMs64();
    for (int i = 0; i < 7; ++i) clock_.AdvancePass();
    // Seven passes of 10 ms. The subtraction is unsigned, so the difference would be right even if
    // the 32-bit count wrapped in between.
    EXPECT_EQ(platform::TimeMs() - ms, 70u);
    EXPECT_EQ(platform::TimeMs64() - ms64, 70u);
}

TEST(ClockSettingTest, EnvironmentValues) {
    struct Case {
        const char* value;  // null: unset
        bool ok;
        uint32_t step;
    };
    // Null and the empty text are valid and mean no step clock, given as step 0. Otherwise only
    // "step:" in lower case followed by plain digits from 1 to 1000 is taken: no sign, space or
    // unit. The last value does not fit in 32 bits and must be refused, not cut down to some
    // number that happens to be in range.
    const Case cases[] = {
        {nullptr, true, 0},        {"", true, 0},           {"step:10", true, 10},     {"step:1", true, 1},
        {"step:1000", true, 1000}, {"step:0", false, 0},    {"step:1001", false, 0},   {"step:", false, 0},
        {"step:10ms", false, 0},   {"step:-5", false, 0},   {"step: 5", false, 0},     {"step:+5", false, 0},
        {"STEP:10", false, 0},     {"system", false, 0},    {"step:99999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // 77 is no case's result, so a step that was not written shows up, also where 0 is
        // expected.
        uint32_t step = 77;
        std::string error;
        EXPECT_EQ(platform::ParseClockSetting(c.value, step, error), c.ok);
        if (c.ok) {
            EXPECT_EQ(step, c.step);
            EXPECT_EQ(error, "");
        } else {
            // Searching backwards from position 0 can only match at the very start, so this checks
            // a prefix. The null value must stay among the accepted cases, because it cannot be
            // joined to a string here.
            EXPECT_EQ(error.rfind(std::string("KESTRA_CLOCK=") + c.value + ": ", 0), 0u) << error;
        }
    }
}

TEST(ClockSettingTest, InstallTakesTheEnvironmentOrKeepsTheClock) {
    test_support::EnvGuard env;
    // Taking the clock out returns the one that was installed, which the last line puts back.
    platform::Clock* const before = platform::SetClock(nullptr);
    std::string error;

    env.Set("KESTRA_CLOCK", "step:25");
    ASSERT_TRUE(platform::InstallClockFromEnvironment(error)) << error;
    // Kept to compare by address later: after a refused setting the very same clock object must
    // still be installed.
    platform::Clock& step = platform::CurrentClock();
    const uint64_t t = platform::TimeMs64();
    EXPECT_TRUE(step.AdvancePass());
    EXPECT_EQ(platform::TimeMs64(), t + 25);

    env.Set("KESTRA_CLOCK", "fast");
    EXPECT_FALSE(platform::InstallClockFromEnvironment(error));
    EXPECT_EQ(error.rfind("KESTRA_CLOCK=fast: ", 0), 0u) << error;
    EXPECT_EQ(&platform::CurrentClock(), &step) << "a refused value leaves the clock";

    // Unsetting the variable is a valid choice and brings the system clock back, unlike a bad
    // value, which changes nothing.
    env.Set("KESTRA_CLOCK", nullptr);
    ASSERT_TRUE(platform::InstallClockFromEnvironment(error));
    EXPECT_EQ(&platform::CurrentClock(), &platform::SystemClock());
    // The system clock answers false where the step clock answered true, since a loop pass does
    // not move real time.
    EXPECT_FALSE(platform::SystemClock().AdvancePass());
    platform::SetClock(before);
}

}  // namespace
