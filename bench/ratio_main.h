#pragma once
// A benchmark main that, after the usual report, prints each measured
// benchmark's time beside its plain reference as a ratio: the figure we track.
// With --benchmark_repetitions the medians are compared; the processor-time
// ratio is printed too, as a loaded machine inflates the wall-clock one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Iteration && !medians_.count(r.run_name.str())) {
                times_[r.run_name.str()] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
                for (const auto& [name, c] : r.counters) counters_[r.run_name.str() + ":" + name] = c.value;
            } else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                times_[r.run_name.str()] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
                for (const auto& [name, c] : r.counters) counters_[r.run_name.str() + ":" + name] = c.value;
                medians_.insert(r.run_name.str());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios(const std::vector<std::pair<std::string, std::string>>& pairs) const {
        for (const auto& [subject, reference] : pairs) {
            auto s = times_.find(subject), r = times_.find(reference);
            if (s == times_.end() || r == times_.end() || r->second.first <= 0 || r->second.second <= 0) continue;
            std::printf("ratio %-40s / %-40s = %.2f (cpu %.2f)\n", subject.c_str(), reference.c_str(),
                        s->second.first / r->second.first, s->second.second / r->second.second);
        }
    }

    // Ratios a benchmark measures itself, as its counters.
    void PrintCounters(const std::vector<std::pair<std::string, std::string>>& counters) const {
        for (const auto& [run, counter] : counters)
            if (auto c = counters_.find(run + ":" + counter); c != counters_.end())
                std::printf("ratio %-40s : %-40s = %.2f\n", run.c_str(), counter.c_str(), c->second);
    }

private:
    std::map<std::string, std::pair<double, double>> times_;  // real, cpu
    std::map<std::string, double> counters_;                  // run:counter
    std::set<std::string> medians_;
};

inline int RunWithRatios(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs,
                         const std::vector<std::pair<std::string, std::string>>& counters = {}) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(pairs);
    reporter.PrintCounters(counters);
    benchmark::Shutdown();
    return 0;
}

// The same, the benchmarks run in interleaved repetitions unless the command
// line says otherwise (a flag given there comes later and wins): on a busy
// machine both sides of a ratio then see the same stretches of load.
inline int RunInterleavedWithRatios(int argc, char** argv, int repetitions,
                                    const std::vector<std::pair<std::string, std::string>>& counters,
                                    const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string reps = "--benchmark_repetitions=" + std::to_string(repetitions);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc + 1);
    args.insert(args.begin() + 1, {interleave.data(), reps.data()});
    int count = argc + 2;
    return RunWithRatios(count, args.data(), pairs, counters);
}

inline int RunInterleavedWithRatios(int argc, char** argv, int repetitions,
                                    const std::vector<std::pair<std::string, std::string>>& pairs) {
    return RunInterleavedWithRatios(argc, argv, repetitions, {}, pairs);
}

}  // namespace bench
