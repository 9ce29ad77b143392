#pragma once
// One replaceable clock behind the millisecond tick count and the
// performance counter, so tests can set time.
#include <atomic>
#include <cstdint>
#include <string>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint32_t Milliseconds() = 0;       // wraps like a 32-bit tick count
    virtual uint64_t Counter() = 0;            // high-resolution counter
    virtual uint64_t CounterFrequency() = 0;   // counts per second
    // The message loop calls this once per pass in which it would wait for
    // work. True when the clock moved by it, so the loop must run the next
    // pass instead of waiting in real time for a deadline.
    virtual bool AdvancePass() { return false; }
};

// The monotonic system clock.
Clock& SystemClock();

// A clock that moves only when told to.
class ManualClock : public Clock {
public:
    uint32_t Milliseconds() override { return static_cast<uint32_t>(micros_ / 1000); }
    uint64_t Counter() override { return micros_; }
    uint64_t CounterFrequency() override { return 1000000; }
    void Advance(uint64_t ms) { micros_ += ms * 1000; }
    void Set(uint64_t ms) { micros_ = ms * 1000; }

private:
    uint64_t micros_ = 0;
};

// Moves a fixed step per pass of the message loop and never otherwise, so a
// run's timing depends only on what it does. It starts well after zero so
// that code keeping 0 for "never" sees real times from the first pass. Read
// from any thread; only the loop's thread moves it.
class StepClock : public Clock {
public:
    static constexpr uint64_t kStartMs = 1000000;
    explicit StepClock(uint32_t stepMs) : stepMicros_(uint64_t(stepMs) * 1000) {}
    uint32_t Milliseconds() override { return static_cast<uint32_t>(micros_.load() / 1000); }
    uint64_t Counter() override { return micros_.load(); }
    uint64_t CounterFrequency() override { return 1000000; }
    bool AdvancePass() override {
        micros_.fetch_add(stepMicros_);
        return true;
    }
    uint32_t StepMs() const { return static_cast<uint32_t>(stepMicros_ / 1000); }
    // A new step, time back at the start.
    void Reset(uint32_t stepMs) {
        stepMicros_ = uint64_t(stepMs) * 1000;
        micros_.store(kStartMs * 1000);
    }

private:
    std::atomic<uint64_t> micros_{kStartMs * 1000};
    uint64_t stepMicros_;
};

// KESTRA_CLOCK: unset or empty is the system clock; "step:N" with N in
// [1, 1000] a StepClock of N ms (stepMs; 0 for the system clock). Anything
// else is refused with a line naming the variable and its value.
inline constexpr uint32_t kMaxClockStepMs = 1000;
bool ParseClockSetting(const char* value, uint32_t& stepMs, std::string& error);
// Installs the clock KESTRA_CLOCK names, before other threads read it; false
// with the reason, leaving the clock as it was.
bool InstallClockFromEnvironment(std::string& error);

// The clock every caller reads; the system clock unless replaced.
Clock& CurrentClock();
// Replaces the clock (null restores the system clock); returns the old one.
Clock* SetClock(Clock* clock);

inline uint32_t TimeMs() { return CurrentClock().Milliseconds(); }
inline uint64_t PerfCounter() { return CurrentClock().Counter(); }
inline uint64_t PerfFrequency() { return CurrentClock().CounterFrequency(); }

}  // namespace platform
