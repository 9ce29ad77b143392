/*
 * Decides which clock the program's time calls read. CurrentClock returns what SetClock stored in
 * one atomic pointer, or the steady system clock while that is null. The pointer does not own its
 * clock, so an installed clock must outlive its readers. InstallClockFromEnvironment turns
 * KESTRA_CLOCK into a StepClock or a cleared pointer.
 */
#include "platform/clock.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {
class Monotonic : public Clock {
public:
    uint32_t Milliseconds() override {
        using namespace std::chrono;
        return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    uint64_t Counter() override {
        using namespace std::chrono;
        return static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
    }
    uint64_t CounterFrequency() override { return 1000000000ull; }
};

std::atomic<Clock*> g_clock{nullptr};
}  // namespace

Clock& SystemClock() {
    static Monotonic clock;
    return clock;
}

Clock& CurrentClock() {
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : SystemClock();
}

Clock* SetClock(Clock* clock) {
    Clock* old = g_clock.exchange(clock, std::memory_order_acq_rel);
    return old ? old : &SystemClock();
}

bool ParseClockSetting(const char* value, uint32_t& stepMs, std::string& error) {
    stepMs = 0;
    if (!value || !*value) return true;
    static constexpr char kPrefix[] = "step:";
    constexpr size_t kPrefixLength = sizeof kPrefix - 1;
    const char* end = value + std::strlen(value);
    uint32_t step = 0;
    if (std::strncmp(value, kPrefix, kPrefixLength) == 0) {
        const char* digits = value + kPrefixLength;
        const auto [stop, ec] = std::from_chars(digits, end, step);
        // The number must reach the end of the string: "step:16" passes, while "step:16ms",
        // "step:", "step:0" and "step:1001" fall through to the error with stepMs still 0.
        if (ec == std::errc() && stop == end && digits != end && step >= 1 && step <= kMaxClockStepMs) {
            stepMs = step;
            return true;
        }
    }
    error = std::string("KESTRA_CLOCK=") + value + ": not step:MS with MS from 1 to " + std::to_string(kMaxClockStepMs);
    return false;
}

bool InstallClockFromEnvironment(std::string& error) {
    uint32_t step = 0;
    if (!ParseClockSetting(std::getenv("KESTRA_CLOCK"), step, error)) return false;
    if (step == 0) {
        SetClock(nullptr);
        return true;
    }
    // Never freed: a thread may still read the time while the program exits.
    static StepClock* const clock = new StepClock(step);
    // The static is built once, so a later call gets its new step only through Reset, which also
    // puts the time back to the start.
    clock->Reset(step);
    SetClock(clock);
    return true;
}

}  // namespace platform
