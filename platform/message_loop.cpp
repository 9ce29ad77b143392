/*
 * Drives a window's messages for the main loop and for modal waits nested in a handler, both
 * through Pump. Each pass turns a raised shutdown flag into WM_CLOSE and handles at most one
 * message; only a pass that finds none runs the idle handler and then sleeps.
 */
#include "platform/message_loop.h"

#include <atomic>
#include <csignal>

#include "platform/clock.h"
#include "platform/messages.h"

namespace platform {
namespace {

std::atomic<bool> g_shutdown{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnShutdownSignal(int) { RaiseShutdownFlag(); }

enum class LoopEnd { Held, Quit };

LoopEnd Pump(MessageWindow& window, const std::function<bool()>* until, const IdleHandler& onIdle) {
    for (;;) {
        if (TakeShutdownFlag()) window.PostMessage(WM_CLOSE, 0, 0);
        if (until && (*until)()) return LoopEnd::Held;
        switch (window.PumpOneMessage()) {
            case PumpResult::Quit: return LoopEnd::Quit;
            case PumpResult::Handled: continue;
            case PumpResult::None: break;
        }
        const uint64_t next = onIdle ? onIdle() : MessageWindow::kNoDeadline;
        // The idle handler may have made the condition true; without this second test the loop
        // could sleep although its wait is over.
        if (until && (*until)()) return LoopEnd::Held;
        if (!CurrentClock().AdvancePass()) window.WaitForWork(next);
    }
}

}  // namespace

int RunMessageLoop(MessageWindow& window, const IdleHandler& onIdle) {
    Pump(window, nullptr, onIdle);
    return static_cast<int>(window.QuitCode());
}

bool RunNested(MessageWindow& window, const std::function<bool()>& until, const IdleHandler& onIdle) {
    if (Pump(window, &until, onIdle) == LoopEnd::Held) return true;
    // Carries the same exit code, so the outer loop's pump stores it again when it takes this
    // message.
    window.PostMessage(WM_QUIT, window.QuitCode(), 0);
    return false;
}

void InstallShutdownSignals() {
    struct sigaction action {};
    action.sa_handler = OnShutdownSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    MessageWindow::SetWaitSlice(kShutdownSliceMs);
}

void RaiseShutdownFlag() { g_shutdown.store(true); }

// Reads and clears in one step, so a signal landing between a separate read and clear can't be
// lost.
bool TakeShutdownFlag() { return g_shutdown.exchange(false); }

}  // namespace platform
