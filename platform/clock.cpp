#include "platform/clock.h"

#include <atomic>
#include <chrono>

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

}  // namespace platform
