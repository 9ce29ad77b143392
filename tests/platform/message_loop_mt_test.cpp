// The message loop woken from other threads: a post ends a wait that has no
// deadline, on every kind of input device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/game_clock.h"
#include "platform/message_loop.h"
#include "platform/video.h"

namespace {

using platform::MessageWindow;
using namespace std::chrono_literals;

// Ends the process if the test outlives its bound, so a lost wake fails
// instead of hanging the run.
class Watchdog {
public:
    // Checks the flag every 10 ms, 500 times, which gives the 5 s bound. It leaves through _Exit
    // because the stuck thread can neither be joined nor unwound.
    explicit Watchdog(const char* what) : thread_([this, what] {
        for (int i = 0; i < 500 && !done_; ++i) std::this_thread::sleep_for(10ms);
        if (!done_) {
            std::fprintf(stderr, "%s: still waiting after 5 s\n", what);
            std::_Exit(1);
        }
    }) {}
    // The flag must be set before the join; the other way round, the join would wait until the
    // thread ended the process.
    ~Watchdog() {
        done_ = true;
        thread_.join();
    }

private:
    // Declared before thread_, so it is initialised by the time the thread starts to read it.
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The order matters: DeviceName uses the values as indexes into its names.
enum class Device { None, Headless, Sdl };

class WorkerPostTest : public testing::TestWithParam<Device> {};

TEST_P(WorkerPostTest, PostFromAWorkerWakesALoopWaitingWithoutDeadline) {
    std::unique_ptr<platform::VideoDevice> device;
    if (GetParam() == Device::Headless) device = std::make_unique<platform::HeadlessVideoDevice>();
#if KESTRA_HAVE_SDL2
    if (GetParam() == Device::Sdl) {
        // The last argument 0 keeps a driver that the environment already names.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        device = platform::CreateSdlVideoDevice("wake test");
        if (!device) GTEST_SKIP() << "SDL's video does not start here";
    }
#else
    if (GetParam() == Device::Sdl) GTEST_SKIP() << "built without SDL";
#endif
    MessageWindow window;
    window.SetInputDevice(device.get());
    Watchdog watchdog("worker post");
    int idles = 0;
    // Written by the worker and read by the test's thread, hence atomic.
    std::atomic<uint64_t> postedAt{0};
    std::thread worker;
    const int code = platform::RunMessageLoop(window, [&]() -> uint64_t {
        // The worker starts in the first idle pass, when nothing is waiting any more, and its 50
        // ms pause gives the loop time to fall asleep before the post.
        if (++idles == 1) {
            worker = std::thread([&] {
                std::this_thread::sleep_for(50ms);
                // Stamped before the post, so the measured time includes the whole wake.
                postedAt = platform::TimeMs64();
                window.PostMessage(platform::WM_QUIT, 9, 0);
            });
        }
        return MessageWindow::kNoDeadline;
    });
    // Taken before the join, which would otherwise count towards the delay.
    const uint64_t woke = platform::TimeMs64();
    // The worker refers to locals of this test and must end before they go.
    worker.join();
    EXPECT_EQ(code, 9);
    EXPECT_LE(idles, 2) << "the wait slept until the post";
    EXPECT_LT(woke - postedAt, 500u);
    window.SetInputDevice(nullptr);
}

std::string DeviceName(const testing::TestParamInfo<Device>& p) {
    static const char* const names[] = {"None", "Headless", "Sdl"};
    return names[static_cast<int>(p.param)];
}
INSTANTIATE_TEST_SUITE_P(Devices, WorkerPostTest, testing::Values(Device::None, Device::Headless, Device::Sdl),
                         DeviceName);

TEST(ShutdownFlagTest, FlagRaisedDuringAWaitIsSeenWithinTheSlice) {
    platform::InstallShutdownSignals();
    Watchdog watchdog("shutdown flag");
    // A handler for WM_CLOSE is the shell's; here the loop's own close ends it.
    struct CloseQuits : MessageWindow {
        intptr_t WindowProc(uint32_t m, uintptr_t, intptr_t) override {
            // Turns the close into a quit with code 3, which shows that the loop ended by way of
            // WM_CLOSE.
            if (m == platform::WM_CLOSE) PostMessage(platform::WM_QUIT, 3, 0);
            return 0;
        }
    } closing;
    std::thread raiser([] {
        std::this_thread::sleep_for(30ms);
        platform::RaiseShutdownFlag();
    });
    const uint64_t start = platform::TimeMs64();
    const int code = platform::RunMessageLoop(closing, [] { return MessageWindow::kNoDeadline; });
    raiser.join();
    EXPECT_EQ(code, 3);
    // The flag goes up after about 30 ms, and two slices are allowed for the loop to notice it.
    EXPECT_LT(platform::TimeMs64() - start, 30u + 2 * platform::kShutdownSliceMs);
    // The slice is static and outlives this window, so it is set back for the tests that follow.
    MessageWindow::SetWaitSlice(0);
}

}  // namespace
