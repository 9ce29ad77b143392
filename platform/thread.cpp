#include "platform/thread.h"

#include <chrono>
#include <system_error>
#include <vector>

namespace platform {

namespace {

// All events share one mutex and condition variable: that is what makes
// waiting for any of several events simple, and events are few and rarely
// signalled.
std::mutex& EventMutex() {
    static std::mutex m;
    return m;
}
std::condition_variable& EventChanged() {
    static std::condition_variable cv;
    return cv;
}

}  // namespace

void Event::Set() {
    {
        std::lock_guard<std::mutex> guard(EventMutex());
        set_ = true;
    }
    EventChanged().notify_all();
}

void Event::Reset() {
    std::lock_guard<std::mutex> guard(EventMutex());
    set_ = false;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> guard(EventMutex());
    return set_;
}

bool Event::Wait(uint32_t timeoutMs) {
    return WaitForAny({this}, timeoutMs) == 0;
}

int Event::WaitForAny(std::initializer_list<Event*> events, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(EventMutex());
    int found = -1;
    auto ready = [&] {
        int i = 0;
        for (Event* e : events) {
            if (e && e->set_) {
                found = i;
                return true;
            }
            ++i;
        }
        return false;
    };
    if (timeoutMs == kInfinite) {
        EventChanged().wait(guard, ready);
    } else if (!EventChanged().wait_for(guard, std::chrono::milliseconds(timeoutMs), ready)) {
        return -1;
    }
    Event* taken = events.begin()[found];
    if (!taken->manual_) taken->set_ = false;
    return found;
}

bool Thread::Start(std::function<void()> body) {
    Join();
    try {
        thread_ = std::thread(std::move(body));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void Thread::Join() {
    if (!thread_.joinable()) return;
    // A thread that ends its own object cannot wait for itself.
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

void Sleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace platform
