#pragma once
// One replaceable clock behind the millisecond tick count and the
// performance counter, so tests can set time.
#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint32_t Milliseconds() = 0;       // wraps like a 32-bit tick count
    virtual uint64_t Counter() = 0;            // high-resolution counter
    virtual uint64_t CounterFrequency() = 0;   // counts per second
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

// The clock every caller reads; the system clock unless replaced.
Clock& CurrentClock();
// Replaces the clock (null restores the system clock); returns the old one.
Clock* SetClock(Clock* clock);

inline uint32_t TimeMs() { return CurrentClock().Milliseconds(); }
inline uint64_t PerfCounter() { return CurrentClock().Counter(); }
inline uint64_t PerfFrequency() { return CurrentClock().CounterFrequency(); }

}  // namespace platform
