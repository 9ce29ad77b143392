#pragma once
// The AI's turn timer over the performance counter.
#include <cstdint>

class PerfTimer {
public:
    PerfTimer() { Start(); }

    // Reads the frequency and the counter.
    void Start();
    // Reads the counter into `counter` and returns it.
    int64_t Read();
    // Milliseconds from the last Start to now.
    int32_t ElapsedMs() const;

    int64_t counter = 0;
    int64_t frequency = 0;
    int32_t countsPerMs = 1;

private:
    int64_t started_ = 0;
};
