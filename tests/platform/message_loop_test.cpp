// The message loop on one thread: idle only when nothing waits, sleeping
// until the idle handler's deadline, nested modal waits and the shutdown flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <vector>

#include "platform/game_clock.h"
#include "platform/input.h"
#include "platform/message_loop.h"
#include "tests/support/env_guard.h"

#if KESTRA_HAVE_SDL2
#include <SDL.h>
#endif

namespace {

using platform::MessageWindow;
using platform::WM_QUIT;
using platform::WM_USER;

// Records each message it is handed; a handler may be given per test.
class LoopWindow : public MessageWindow {
public:
    // Holds the messages in the order of handling, those of nested waits included.
    std::vector<uint32_t> seen;
    std::function<void(uint32_t, uintptr_t)> onMessage;
    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t) override {
        // Recorded before the handler runs, so a handler finds its own message at the back of the
        // list.
        seen.push_back(message);
        if (onMessage) onMessage(message, wParam);
        return 0;
    }
};

// Takes a snapshot of the handled messages in each idle pass, which shows what had been done
// before the loop went idle.
TEST(MessageLoopTest, IdleRunsOnlyOnceEverythingWaitingIsHandled) {
    platform::HeadlessVideoDevice device;
    LoopWindow window;
    window.SetInputDevice(&device);
    window.PostMessage(WM_USER + 1, 0, 0);
    // Scripted between the two posts, yet handled after both.
    device.Script().Key('A');
    window.PostMessage(WM_USER + 2, 0, 0);

    std::vector<std::vector<uint32_t>> seenAtIdle;
    const int code = platform::RunMessageLoop(window, [&]() -> uint64_t {
        seenAtIdle.push_back(window.seen);
        // The size is the number of the current pass, since its snapshot has just been added.
        switch (seenAtIdle.size()) {
            case 1: window.PostMessage(WM_USER + 3, 0, 0); return platform::kRunNow;
            case 2: return platform::kRunNow;  // nothing new: called straight again
            default: window.PostMessage(WM_QUIT, 7, 0); return MessageWindow::kNoDeadline;
        }
    });
    EXPECT_EQ(code, 7);
    ASSERT_EQ(seenAtIdle.size(), 3u);
    // Posted messages go before input.
    EXPECT_EQ(seenAtIdle[0], (std::vector<uint32_t>{WM_USER + 1, WM_USER + 2, platform::WM_KEYDOWN, platform::WM_CHAR}));
    std::vector<uint32_t> second = seenAtIdle[0];
    second.push_back(WM_USER + 3);
    EXPECT_EQ(seenAtIdle[1], second);
    // Pass two posted nothing, so pass three sees the same list. The quit never shows up in a
    // snapshot because it is posted after the last one.
    EXPECT_EQ(seenAtIdle[2], second);
    window.SetInputDevice(nullptr);
}

// Input that is already pending ends a wait without any wake.
TEST(MessageLoopTest, ScriptedInputEndsTheWaitAtOnce) {
    platform::HeadlessVideoDevice device;
    MessageWindow window;
    window.SetInputDevice(&device);
    device.Script().Click(3, 4);
    const uint64_t start = platform::TimeMs64();
    EXPECT_TRUE(window.WaitForWork(MessageWindow::kNoDeadline));
    // Waiting does not take the input out of the queue, so the second wait finds the same click.
    EXPECT_TRUE(window.WaitForWork(start + 5000));
    // Far below the 5 s deadline, so the second wait cannot have slept it out.
    EXPECT_LT(platform::TimeMs64() - start, 1000u);
    device.Script().Clear();
    EXPECT_FALSE(window.WaitForWork(start)) << "a past deadline returns without waiting";
    window.SetInputDevice(nullptr);
}

#if KESTRA_HAVE_SDL2
TEST(MessageLoopTest, SdlWaitEndsOnAnEventAndItsWakeIsNoInput) {
    test_support::EnvGuard env;
    env.Set("SDL_VIDEODRIVER", "dummy");
    auto device = platform::CreateSdlVideoDevice("wait test");
    if (!device) GTEST_SKIP() << "SDL video cannot start here";
    LoopWindow window;
    window.SetInputDevice(device.get());
    // Sent before the wait begins: the wake must stay pending and end the wait that comes later.
    device->WakeInputWait();
    const uint64_t start = platform::TimeMs64();
    EXPECT_FALSE(window.WaitForWork(start + 3000)) << "the wake ends the wait but brings nothing";
    EXPECT_LT(platform::TimeMs64() - start, 1000u);
    // The wake is used up inside the device and must not surface as a message.
    EXPECT_EQ(window.PumpOneMessage(), platform::PumpResult::None);

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_a;
    SDL_PushEvent(&key);
    EXPECT_TRUE(window.WaitForWork(MessageWindow::kNoDeadline));
    EXPECT_EQ(window.PumpOneMessage(), platform::PumpResult::Handled);
    // No WM_CHAR follows, because with SDL the letter comes from a text event and none was pushed.
    EXPECT_EQ(window.seen, (std::vector<uint32_t>{platform::WM_KEYDOWN}));
    window.SetInputDevice(nullptr);
}
#endif

// Each idle pass asks to be called again 50 ms later, and the gaps between the calls show whether
// the loop slept for that long.
TEST(MessageLoopTest, IdleDeadlineWakesTheWaitWithoutSpinning) {
    MessageWindow window;
    std::vector<uint64_t> calls;
    const uint64_t start = platform::TimeMs64();
    platform::RunMessageLoop(window, [&]() -> uint64_t {
        const uint64_t now = platform::TimeMs64();
        calls.push_back(now);
        // With exact timing the passes fall at 0, 50, 100, 150 and 200 ms, and the fifth one posts
        // the quit.
        if (now - start >= 200) window.PostMessage(WM_QUIT, 0, 0);
        return now + 50;
    });
    // About five passes of 50 ms; a spinning loop makes thousands.
    EXPECT_GE(calls.size(), 4u);
    ASSERT_LE(calls.size(), 7u);
    // Opposite extremes, so the first gap replaces both.
    uint64_t shortest = UINT64_MAX, longest = 0;
    for (size_t i = 1; i < calls.size(); ++i) {
        shortest = std::min(shortest, calls[i] - calls[i - 1]);
        longest = std::max(longest, calls[i] - calls[i - 1]);
    }
    EXPECT_GE(shortest, 50u) << "woke before the deadline";
    EXPECT_LT(longest, 200u) << "overslept the deadline";
}

// A message handler starts a nested loop on its own window, and the messages it waits for arrive
// through that same handler.
TEST(MessageLoopTest, NestedWaitPumpsTheSameQueueUntilItsConditionHolds) {
    LoopWindow window;
    int answers = 0;
    bool held = false;
    std::vector<uint32_t> seenAfterNested;
    window.onMessage = [&](uint32_t m, uintptr_t) {
        if (m == WM_USER) {
            // A modal wait: its answers come as messages handled inside it.
            for (int i = 0; i < 3; ++i) window.PostMessage(WM_USER + 1, 0, 0);
            // Queued behind the three answers, so it is still waiting when the condition becomes
            // true.
            window.PostMessage(WM_USER + 2, 0, 0);
            held = platform::RunNested(window, [&] { return answers == 3; });
            // Copied at once, before the outer loop can add the message that was left over.
            seenAfterNested = window.seen;
        } else if (m == WM_USER + 1) {
            ++answers;
        }
    };
    window.PostMessage(WM_USER, 0, 0);
    int idles = 0;
    platform::RunMessageLoop(window, [&]() -> uint64_t {
        ++idles;
        // Posted from the only idle pass, which comes after the left-over message has been
        // handled.
        window.PostMessage(WM_QUIT, 0, 0);
        return platform::kRunNow;
    });
    EXPECT_TRUE(held);
    EXPECT_EQ(answers, 3);
    EXPECT_EQ(seenAfterNested, (std::vector<uint32_t>{WM_USER, WM_USER + 1, WM_USER + 1, WM_USER + 1}))
        << "the nested wait returns as soon as its condition holds";
    EXPECT_EQ(window.seen.back(), WM_USER + 2u) << "the outer loop handles what the nested one left";
    EXPECT_EQ(idles, 1);
}

TEST(MessageLoopTest, QuitInsideNestedWaitEndsBothLoopsWithItsCode) {
    LoopWindow window;
    // Starts as true, so the false checked below can only come from RunNested.
    bool nestedHeld = true;
    window.onMessage = [&](uint32_t m, uintptr_t) {
        if (m == WM_USER) {
            nestedHeld = platform::RunNested(
                window, [] { return false; },
                [&]() -> uint64_t {
                    // The nested condition never holds, so this quit is the only way out of the
                    // inner loop.
                    window.PostMessage(WM_QUIT, 42, 0);
                    return MessageWindow::kNoDeadline;
                });
        }
    };
    window.PostMessage(WM_USER, 0, 0);
    int outerIdles = 0;
    const int code = platform::RunMessageLoop(window, [&]() -> uint64_t {
        ++outerIdles;
        // Ends the outer loop with a different code if the quit is not passed on, so the test
        // fails on the code and does not hang.
        window.PostMessage(WM_QUIT, 1, 0);
        return MessageWindow::kNoDeadline;
    });
    EXPECT_FALSE(nestedHeld);
    EXPECT_EQ(code, 42);
    EXPECT_EQ(outerIdles, 0) << "the outer loop ends on the quit passed on, before any idle pass";
}

TEST(MessageLoopTest, ShutdownSignalsBecomeOneCloseMessage) {
    platform::InstallShutdownSignals();
    // Raised only after the handlers are installed, as the default action of SIGTERM would end the
    // process. Both signals arrive before the loop runs and set one flag.
    std::raise(SIGTERM);
    std::raise(SIGINT);
    LoopWindow window;
    int closes = 0;
    window.onMessage = [&](uint32_t m, uintptr_t) {
        if (m == platform::WM_CLOSE) {
            ++closes;
            // The close handler's own modal wait must not see the flag again.
            window.PostMessage(WM_USER, 0, 0);
            // At entry the last message is WM_CLOSE, so the nested loop has to handle the post
            // above before it returns.
            platform::RunNested(window, [&] { return window.seen.back() == WM_USER; });
        }
    };
    int idles = 0;
    platform::RunMessageLoop(window, [&]() -> uint64_t {
        // Five idle passes give a second close the chance to show up before the loop ends.
        if (++idles == 5) window.PostMessage(WM_QUIT, 0, 0);
        return platform::kRunNow;
    });
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(window.seen.front(), platform::WM_CLOSE) << "the close comes before the first idle pass";
    // The loop has already taken the flag, so nothing is left for a later test.
    EXPECT_FALSE(platform::TakeShutdownFlag());
    MessageWindow::SetWaitSlice(0);
}

}  // namespace
