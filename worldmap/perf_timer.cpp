/*
 * Measures elapsed time with the platform's performance counter: Start fixes the reference point,
 * ElapsedMs polls against it without changing any member, and Stop stores the span in several
 * units.
 */
#include "worldmap/perf_timer.h"

#include <algorithm>

#include "platform/clock.h"

void PerfTimer::Start() {
    frequency = static_cast<int64_t>(platform::PerfFrequency());
    // A counter slower than 1 kHz would give 0 and divide by it.
    countsPerMs = static_cast<int32_t>(std::max<int64_t>(1, frequency / 1000));
    started_ = Read();
    startCounter = started_;
}

int64_t PerfTimer::Read() {
    counter = static_cast<int64_t>(platform::PerfCounter());
    return counter;
}

int32_t PerfTimer::ElapsedMs() const {
    return static_cast<int32_t>((static_cast<int64_t>(platform::PerfCounter()) - started_) / countsPerMs);
}

int32_t PerfTimer::Stop() {
    endCounter = Read();
    elapsedCounts = static_cast<uint32_t>(endCounter - startCounter);
    const int64_t perSecond = std::max<int64_t>(frequency, 1);
    elapsedSeconds = static_cast<double>(elapsedCounts) / static_cast<double>(perSecond);
    // Widened to 64 bits before multiplying: 5,000,000 counts times 1000 overflows 32 bits, and at
    // 10 MHz gives 500 ms.
    elapsedMs = static_cast<int64_t>(uint64_t{elapsedCounts} * 1000 / static_cast<uint64_t>(perSecond));
    return static_cast<int32_t>(elapsedMs);
}
