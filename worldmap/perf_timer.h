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
    // Reads the end counter: the counts since Start (low 32 bits) and their
    // milliseconds, which it returns.
    int32_t Stop();

    int64_t startCounter = 0;
    int64_t endCounter = 0;
    uint32_t elapsedCounts = 0;
    double elapsedSeconds = 0;
    int64_t elapsedMs = 0;

    int64_t counter = 0;
    int64_t frequency = 0;
    int32_t countsPerMs = 1;

private:
    int64_t started_ = 0;
};
