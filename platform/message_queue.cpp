#include "platform/message_queue.h"

#include <algorithm>

#include "platform/input.h"

namespace platform {

void MessageQueue::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({message, wParam, lParam});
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
            return PumpResult::Handled;
        }
    }
    if (m.message == WM_QUIT) return PumpResult::Quit;
    WindowProc(m.message, m.wParam, m.lParam);
    return PumpResult::Handled;
}

}  // namespace platform
