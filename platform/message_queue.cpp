#include "platform/message_queue.h"

#include <algorithm>

namespace platform {

void MessageQueue::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({message, wParam, lParam});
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

}  // namespace platform
