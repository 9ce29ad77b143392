#pragma once
// Threads, locks and events with the semantics the network layer was built
// on: critical sections are recursive (the transport re-enters its lock),
// events reset themselves when a wait takes them, and a thread can wait for
// whichever of several events comes first.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// A recursive lock; usable with std::lock_guard and std::unique_lock.
class CriticalSection {
public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }
    bool TryEnter() { return mutex_.try_lock(); }
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex mutex_;
};

using Lock = std::lock_guard<CriticalSection>;

// An event: auto-reset by default (a successful wait clears it), or manual
// reset (stays set until Reset).
class Event {
public:
    explicit Event(bool manualReset = false, bool initiallySet = false)
        : manual_(manualReset), set_(initiallySet) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event was (or became) set within timeoutMs.
    bool Wait(uint32_t timeoutMs = kInfinite);

    // Index of the first set event in the list, taking it (auto-reset ones
    // are cleared); -1 on time-out. With several set, the earliest wins.
    static int WaitForAny(std::initializer_list<Event*> events, uint32_t timeoutMs = kInfinite);

private:
    bool manual_;
    bool set_;
};

// A thread with the system's normal stack. The destructor joins, so a
// thread never outlives the object that owns its state.
class Thread {
public:
    Thread() = default;
    explicit Thread(std::function<void()> body) { Start(std::move(body)); }
    ~Thread() { Join(); }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    Thread(Thread&&) = default;
    Thread& operator=(Thread&& other) {
        Join();
        thread_ = std::move(other.thread_);
        return *this;
    }

    // False when the system could not start a thread.
    bool Start(std::function<void()> body);
    void Join();
    bool Joinable() const { return thread_.joinable(); }
    bool IsCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

private:
    std::thread thread_;
};

void Sleep(uint32_t ms);

}  // namespace platform
