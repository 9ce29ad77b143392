// The main window in a real window under Xvfb: keys a person types (sent
// with xdotool) reach it as the same keys typed into the headless display's
// script do, and do the same there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "media/sound.h"
#include "media/video.h"
#include "platform/input.h"
#include "platform/video.h"
#include "shell/main_window.h"
#include "tests/shell/install_fixture.h"
#include "tests/support/run_kdata.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;

// Every key and command message the window procedure is given.
class RecordingMainWindow : public shell::CMainWindow {
public:
    RecordingMainWindow() : CMainWindow("-640", "") {}
    // The message is noted before the base class handles it, so the list is in order of arrival
    // even if the handling leads to another call of this procedure.
    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        // Both ranges include their ends. Messages outside them, such as those about the focus,
        // are left out because a real display and the headless one needn't give the same ones.
        if ((message >= WM_KEYDOWN && message <= WM_SYSCHAR) || (message >= 1046 && message <= 1158))
            seen.push_back({message, wParam, lParam});
        return CMainWindow::WindowProc(message, wParam, lParam);
    }
    // Looks through all that has been recorded, so it stays true once the message has come. Run
    // uses it to wait for the release of Home.
    bool Saw(uint32_t message, uintptr_t wParam) const {
        for (const WindowMessage& m : seen)
            if (m.message == message && m.wParam == wParam) return true;
        return false;
    }
    std::vector<WindowMessage> seen;
};

// A copy of what the run left behind; it outlives the window, which is destroyed before the second
// run starts, so that the two runs can be compared.
struct Outcome {
    std::vector<WindowMessage> seen;
    int speed = 0, singleStep = 0;
    uint32_t flags = 0;
};

// Message 256 with wParam 65 becomes "256:65 ", and a non-zero lParam adds "+alt". Two non-zero
// lParams read the same, so their exact values aren't compared.
std::string Describe(const std::vector<WindowMessage>& messages) {
    std::string out;
    for (const WindowMessage& m : messages)
        out += std::to_string(m.message) + ":" + std::to_string(m.wParam) + (m.lParam ? "+alt " : " ");
    return out;
}

class MainWindowXvfbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shell_test::MakeSuiteInstall("kestra-keys-xvfb", root_, ok_); }
    static void TearDownTestSuite() { shell_test::RemoveSuiteInstall(root_); }

    // A single-player mission's screen on the device the factory makes;
    // type() puts the keys in, and the window pumps until Home is released.
    Outcome Run(VideoDeviceFactory factory, const std::function<void(RecordingMainWindow&)>& type) {
        Outcome out;
        SetVideoDeviceFactory(std::move(factory));
        SetScreenSize(640, 480);
        // Run returns a value, so it can't use ASSERT. It records a failure and returns an empty
        // Outcome, which is why the test asks HasFailure() after the scripted run. The factory is
        // put back on this path too.
        if (InitVideo() != 1) {
            ADD_FAILURE() << "the display did not start";
            SetVideoDeviceFactory({});
            return out;
        }
        shell_test::MountDemoData(*root_);
        {
            // The window lives in a block of its own so that it is destroyed before the display it
            // uses is released below.
            RecordingMainWindow w;
            SetUiMainWindow(&w);
            w.SetInputDevice(g_directDraw.get());
            w.CreateScreens();
            w.ShowMissionScreen();
            w.role = shell::kRoleSingle;
            // A start between the limits leaves the speed keys room in both directions.
            w.settings.view.gameSpeed = 4;
            // Runs when the mission screen is up and before the main pumping starts, so the keys
            // find the same state on either device.
            type(w);
            const auto until = std::chrono::steady_clock::now() + 10s;
            // The wait ends with the last key's release. The ten seconds are for a key that gets
            // lost: the test then fails on the comparison instead of hanging.
            while (!w.Saw(WM_KEYUP, VK_HOME) && std::chrono::steady_clock::now() < until) {
                while (w.PumpOneMessage() == PumpResult::Handled) {
                }
                std::this_thread::sleep_for(10ms);
            }
            out = {w.seen, w.settings.view.gameSpeed, w.singleStep, w.screenFlags};
            // Cleared while w still exists, so the global never points to a destroyed window.
            SetUiMainWindow(nullptr);
        }
        ReleaseSound();
        ReleaseVideo();
        SetVideoDeviceFactory({});
        g_resourceManager.Reset();
        return out;
    }

    static inline std::string* root_ = nullptr;
    static inline bool ok_ = false;
};

TEST_F(MainWindowXvfbTest, KeysTypedIntoTheWindowReachItAsScriptedKeysDo) {
    ASSERT_TRUE(ok_) << "kdata demo failed";
    // The test can only be run where both programs are installed; elsewhere it is skipped, not
    // failed.
    if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
#if !KESTRA_HAVE_SDL2
    GTEST_SKIP() << "built without SDL2";
#else
    // The speed keys first, while nothing is over the mission (Esc and F1 to
    // F3 open dialogs); Home last: its release says every key has arrived.
    const struct {
        const char* xdotool;
        std::vector<uint32_t> keys;  // pressed and then released in this order, as xdotool does
    } typed[] = {
        {"KP_Add", {VK_ADD}},    {"KP_Add", {VK_ADD}},    {"KP_Subtract", {VK_SUBTRACT}},
        {"a", {'A'}},            {"grave", {VK_OEM_3}},   {"F10", {VK_F10}},
        {"F11", {VK_F11}},       {"Insert", {VK_INSERT}}, {"alt+3", {VK_MENU, '3'}},
        {"alt+h", {VK_MENU, 'H'}}, {"ctrl+KP_Add", {VK_CONTROL, VK_ADD}},
        {"Escape", {VK_ESCAPE}}, {"F1", {VK_F1}},         {"F2", {VK_F2}},
        {"F3", {VK_F3}},         {"Pause", {VK_PAUSE}},   {"Home", {VK_HOME}},
    };

    const Outcome scripted = Run(
        [] { return std::make_unique<HeadlessVideoDevice>(); },
        [&](RecordingMainWindow&) {
            InputQueue& q = *g_directDraw->InjectedInput();
            for (const auto& t : typed) {
                for (uint32_t vk : t.keys) q.Key(vk);
                // The releases follow the order of the presses, so "ctrl+KP_Add" gives Ctrl down,
                // + down, Ctrl up, + up. A reversed release order would make the two recordings
                // differ.
                for (uint32_t vk : t.keys) q.KeyUp(vk);
            }
        });
    ASSERT_FALSE(HasFailure());
    // The list holds 20 keys, which makes 40 presses and releases. More than 40 messages means
    // that characters or commands were recorded too, and that the comparison below isn't between
    // two empty lists.
    ASSERT_GT(scripted.seen.size(), 40u) << Describe(scripted.seen);

    // The process id spreads the display numbers over 90 to 589, so test runs at the same time
    // seldom pick the same one.
    const std::string display = ":" + std::to_string(90 + ::getpid() % 500);
    const std::string work = *root_ + "/xvfb";
    std::filesystem::create_directories(work);
    const std::string xvfb = "Xvfb " + display + " -screen 0 1024x768x24 -nolisten tcp >" +
                             test_support::ShellQuote(work + "/xvfb.log") + " 2>&1 & echo $! >" +
                             test_support::ShellQuote(work + "/xvfb.pid");
    // Only says that the shell has put Xvfb in the background, not that the display is ready; the
    // loop below waits for that.
    ASSERT_EQ(std::system(xvfb.c_str()), 0);
    const pid_t xvfbPid = static_cast<pid_t>(std::atoi(test_support::ReadFileText(work + "/xvfb.pid").c_str()));
    bool up = false;
    // Tries up to 100 times with 50 ms in between, so at least five seconds pass before it gives
    // up.
    for (int i = 0; i < 100 && !up; ++i) {
        std::this_thread::sleep_for(50ms);
        up = std::system(("DISPLAY=" + display + " xdotool getmouselocation >/dev/null 2>&1").c_str()) == 0;
    }
    if (!up) {
        // A missing or empty pid file gives 0, and kill with 0 would signal the test's own process
        // group, hence the check.
        if (xvfbPid > 0) ::kill(xvfbPid, SIGTERM);
        GTEST_SKIP() << "Xvfb could not start on " << display;
    }

    const char* before = std::getenv("DISPLAY");
    // Copied because setenv may invalidate the text getenv returned. After that, before is only
    // asked whether it was null.
    const std::string kept = before ? before : "";
    ::setenv("DISPLAY", display.c_str(), 1);
    std::string keys;
    for (const auto& t : typed) keys += std::string(" ") + t.xdotool;
    // Stays at -1 if Run fails before it types, so the check below can't pass by accident.
    int typedStatus = -1;
    const Outcome windowed = Run(
        [] { return CreateSdlVideoDevice("kestra-keys-xvfb"); },
        [&](RecordingMainWindow& w) {
            // The window's first events (its mapping, the focus) before the keys.
            for (int i = 0; i < 20; ++i) {
                while (w.PumpOneMessage() == PumpResult::Handled) {
                }
                std::this_thread::sleep_for(10ms);
            }
            // Blocks until xdotool is done, so the window pumps nothing meanwhile and the keys
            // wait for the loop in Run. The timeout ends the wait for a window that never appears.
            // The name is a pattern anchored at both ends, so only the exact title matches.
            typedStatus = std::system(("timeout 20 xdotool search --sync --name '^kestra-keys-xvfb$' windowfocus --sync "
                                       "key --delay 20" + keys + " >/dev/null 2>&1")
                                          .c_str());
        });
    if (before) ::setenv("DISPLAY", kept.c_str(), 1);
    else ::unsetenv("DISPLAY");
    // Stopped before the checks, so a failed ASSERT leaves no server running.
    if (xvfbPid > 0) ::kill(xvfbPid, SIGTERM);

    ASSERT_EQ(typedStatus, 0) << "xdotool could not type into the window";
    // Compared as text, so a failure shows both sequences in a readable form.
    EXPECT_EQ(Describe(windowed.seen), Describe(scripted.seen));
    EXPECT_EQ(windowed.speed, scripted.speed);
    EXPECT_EQ(windowed.singleStep, scripted.singleStep);
    EXPECT_EQ(windowed.flags, scripted.flags);
    // What the keys do, seen once for both.
    EXPECT_EQ(scripted.speed, 5) << "two up, one down";
    // Set by Ctrl with keypad +, which leaves the speed as it was; otherwise the speed above would
    // be 6.
    EXPECT_EQ(scripted.singleStep, 1);
    EXPECT_EQ(scripted.flags, uint32_t{shell::kFlagMission | shell::kFlagDialog}) << "the pause box is up";
#endif
}

}  // namespace
