#include "shell/core/server_wait.h"

#include <chrono>

#include "client/view/game_view.h"
#include "media/mouse_pointer.h"
#include "media/video.h"
#include "net/hl_driver.h"
#include "platform/clock.h"
#include "platform/game_clock.h"
#include "platform/message_loop.h"
#include "platform/messages.h"
#include "platform/thread.h"

namespace shell {

namespace {
// A pass with nothing queued comes back after this long: no spinning.
constexpr uint64_t kPassMs = 1;
}  // namespace

WaitEnd WaitForAnswer(const std::function<CGameView*()>& view, const std::function<bool(CGameView&)>& done,
                      uint32_t timeMs) {
    // The server is another program: its answer is awaited in real time. A
    // clock moved a step a pass would spend the whole limit in a moment, and
    // as it never waits for work, an idle pass pauses instead.
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(timeMs);
    const bool stepped = dynamic_cast<platform::StepClock*>(&platform::CurrentClock()) != nullptr;
    WaitEnd end = WaitEnd::Answered;
    bool over = false;
    const auto pass = [&]() -> uint64_t {
        // The loop-back pair hands a segment over only when pumped.
        g_clientDriver.Pump();
        CGameView* v = view();
        if (!v) return platform::kRunNow;
        if (v->PendingClientSegments() == 0) {
            // A loop-back pair stays paired after its connection ended.
            if (!g_clientDriver.IsConnected() || g_clientDriver.ActiveConnections().empty()) {
                end = WaitEnd::Lost, over = true;
            } else if (std::chrono::steady_clock::now() - start > limit) {
                end = WaitEnd::TimedOut, over = true;
            } else {
                g_mousePointer.Update();
                if (stepped) platform::Sleep(1);
            }
            return platform::TimeMs64() + kPassMs;
        }
        if (!v->DispatchServerMessages(kWaitStopCommand)) end = WaitEnd::Ended, over = true;
        return platform::kRunNow;
    };
    const auto until = [&] {
        CGameView* v = view();
        if (!v) end = WaitEnd::Quit, over = true;
        return over || done(*v);
    };
    if (g_mainWindow) {
        if (!platform::RunNested(*g_mainWindow, until, pass)) return WaitEnd::Quit;
        // A closed window's quit is still queued for the loop outside.
    } else {
        while (!until()) {
            const uint64_t next = pass();
            if (!until() && next != platform::kRunNow && !platform::CurrentClock().AdvancePass()) platform::Sleep(1);
        }
    }
    // The answer may have come with the segment that also ended the game.
    return over ? end : WaitEnd::Answered;
}

bool PumpWaitPass(platform::MessageWindow& window) {
    const platform::PumpResult r = window.PumpOneMessage();
    g_mousePointer.Update();
    if (r != platform::PumpResult::Quit) return true;
    window.PostMessage(platform::WM_QUIT, window.QuitCode(), 0);
    return false;
}

}  // namespace shell
