#pragma once
// The program's message loop: posted messages and input first; when none
// waits, the idle handler (the frame pump) runs and says when it next needs
// to run, and the loop sleeps until then or until work arrives. It never
// spins: an idle handler with nothing due returns a time, not "again".
// Under a clock that moves per pass (StepClock) the loop never waits: each
// pass that would wait moves the clock one step and runs the next.
#include <cstdint>
#include <functional>

#include "platform/message_queue.h"

namespace platform {

// When the idle handler next needs to run: a TimeMs64 time; kRunNow (or any
// past time) to run again once the queue has been looked at;
// MessageWindow::kNoDeadline to wait for a message or input.
using IdleHandler = std::function<uint64_t()>;
inline constexpr uint64_t kRunNow = 0;

// Runs until WM_QUIT and returns its wParam as the exit code.
int RunMessageLoop(MessageWindow& window, const IdleHandler& onIdle);

// A modal wait inside a handler: pumps the same queue on the same thread
// until until() holds, tested before each message and each wait, so it must
// come true through a message or the idle handler. True when it held; false
// on WM_QUIT, which is posted again so that the loop outside ends too.
bool RunNested(MessageWindow& window, const std::function<bool()>& until, const IdleHandler& onIdle = {});

// SIGINT and SIGTERM only raise a flag (nothing else is safe in a handler);
// the loop turns a raised flag into one WM_CLOSE to its window. Installing
// also caps each wait at kShutdownSliceMs, since no post wakes the loop.
inline constexpr int32_t kShutdownSliceMs = 100;
void InstallShutdownSignals();
// What the handler does.
void RaiseShutdownFlag();
// True once for any number of raises since the last take.
bool TakeShutdownFlag();

}  // namespace platform
