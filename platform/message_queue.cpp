/*
 * Keeps posted messages in a locked queue and pumps them, followed by device input, into a
 * window's WindowProc. PumpOneMessage polls the device only when the queue is empty. WaitForWork
 * sleeps either on the queue's condition variable or inside the device's own wait; in the second
 * case Post reaches the sleeper through the waker that SetInputDevice installed.
 */
#include "platform/message_queue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>

#include "platform/game_clock.h"
#include "platform/input.h"

namespace platform {
namespace {
std::atomic<int32_t> g_waitSlice{0};
}

void MessageQueue::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({message, wParam, lParam});
    posted_.notify_one();
    if (outsideWaiter_ && waker_) {
        // Cleared before the call, so further posts during the same outside wait don't wake the
        // device again.
        outsideWaiter_ = false;
        waker_();
    }
}

bool MessageQueue::WaitForPost(int32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ready = [this] { return !messages_.empty(); };
    if (timeoutMs < 0) {
        posted_.wait(lock, ready);
        return true;
    }
    return posted_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

bool MessageQueue::BeginOutsideWait() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The test and the flag share one lock with Post: a message is either seen here or its post
    // finds the flag set, and none slips in between.
    if (!messages_.empty()) return false;
    outsideWaiter_ = true;
    return true;
}

void MessageQueue::EndOutsideWait() {
    std::lock_guard<std::mutex> lock(mutex_);
    outsideWaiter_ = false;
}

void MessageQueue::SetWaker(std::function<void()> waker) {
    std::lock_guard<std::mutex> lock(mutex_);
    waker_ = std::move(waker);
}

bool MessageQueue::Take(WindowMessage& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (messages_.empty()) return false;
    out = messages_.front();
    messages_.pop_front();
    return true;
}

size_t MessageQueue::Drain(const std::function<void(const WindowMessage&)>& handler) {
    std::deque<WindowMessage> taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping the messages out lets the handlers run unlocked; a handler that posts to this
        // queue would otherwise deadlock.
        taken.swap(messages_);
    }
    for (const WindowMessage& m : taken) handler(m);
    return taken.size();
}

std::vector<WindowMessage> MessageQueue::Peek() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {messages_.begin(), messages_.end()};
}

size_t MessageQueue::Count(uint32_t message) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(
        std::count_if(messages_.begin(), messages_.end(), [message](const WindowMessage& m) { return m.message == message; }));
}

size_t MessageQueue::Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
}

void MessageQueue::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
}

intptr_t MessageWindow::WindowProc(uint32_t, uintptr_t, intptr_t) { return 0; }

void MessageWindow::SetInputDevice(VideoDevice* device) {
    // The waker keeps the bare device pointer, so the device must stay alive until another one or
    // null is set here.
    inputDevice_ = device;
    if (device)
        queue_.SetWaker([device] { device->WakeInputWait(); });
    else
        queue_.SetWaker({});
}

void MessageWindow::SetWaitSlice(int32_t ms) { g_waitSlice.store(std::max(0, ms)); }

bool MessageWindow::WaitForWork(uint64_t deadlineMs) {
    if (queue_.Size() > 0 || (inputDevice_ && inputDevice_->InputPending())) return true;
    int64_t timeout = -1;
    if (deadlineMs != kNoDeadline) {
        const uint64_t now = TimeMs64();
        // Nothing was waiting a moment ago and the time has come, so the caller goes straight back
        // to its idle handler. A deadline of 0 ends here.
        if (deadlineMs <= now) return false;
        // Limited so that the cast to int32_t below can't overflow; a wait cut short this way just
        // returns early.
        timeout = static_cast<int64_t>(std::min<uint64_t>(deadlineMs - now, std::numeric_limits<int32_t>::max()));
    }
    const int32_t slice = g_waitSlice.load();
    // With a slice of 100, a wait of 250 ms or one without limit becomes 100, while one of 40
    // stays 40.
    if (slice > 0 && (timeout < 0 || timeout > slice)) timeout = slice;
    const auto ms = static_cast<int32_t>(timeout);
    if (inputDevice_ && inputDevice_->CanWaitForInput()) {
        // A message posted since the first check makes this false, and the wait is skipped.
        if (!queue_.BeginOutsideWait()) return true;
        inputDevice_->WaitForInput(ms);
        queue_.EndOutsideWait();
    } else {
        queue_.WaitForPost(ms);
    }
    // The wait may also have ended by timeout or slice, so both sources are asked again.
    return queue_.Size() > 0 || (inputDevice_ && inputDevice_->InputPending());
}

void MessageWindow::OnWindowEvent(WindowEvent event) {
    if (inputDevice_) inputDevice_->OnWindowEvent(event);
}

PumpResult MessageWindow::PumpOneMessage() {
    WindowMessage m{};
    if (!queue_.Take(m)) {
        InputEvent e;
        if (!inputDevice_ || !inputDevice_->PollInput(e)) return PumpResult::None;
        if (!InputToMessage(e, m)) {
            if (e.kind == InputEvent::Kind::Window) OnWindowEvent(e.window);
            // Input that becomes no message still counts as handled, so the loop pumps on instead
            // of idling with more events queued.
            return PumpResult::Handled;
        }
    }
    if (m.message == WM_QUIT) {
        quitCode_ = m.wParam;
        return PumpResult::Quit;
    }
    WindowProc(m.message, m.wParam, m.lParam);
    return PumpResult::Handled;
}

}  // namespace platform
