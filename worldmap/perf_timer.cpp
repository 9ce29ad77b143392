#include "worldmap/perf_timer.h"

#include <algorithm>

#include "platform/clock.h"

void PerfTimer::Start() {
    frequency = static_cast<int64_t>(platform::PerfFrequency());
    // A counter slower than 1 kHz would give 0 and divide by it.
    countsPerMs = static_cast<int32_t>(std::max<int64_t>(1, frequency / 1000));
    started_ = Read();
}

int64_t PerfTimer::Read() {
    counter = static_cast<int64_t>(platform::PerfCounter());
    return counter;
}

int32_t PerfTimer::ElapsedMs() const {
    return static_cast<int32_t>((static_cast<int64_t>(platform::PerfCounter()) - started_) / countsPerMs);
}
