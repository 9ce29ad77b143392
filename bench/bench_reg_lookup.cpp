// libs: resources platform
// GetInt of one key among 10,000 in a written and reloaded store (sorted:
// binary search), beside a std::unordered_map<std::string, int> lookup.
// Prints the time ratio registry / map for each layout at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file.h"
#include "resources/registry.h"

namespace {
// Times registry lookups against hash map lookups over the same keys in the same order. Get builds
// one Layout per section count on first request, and both benchmarks fetch theirs before the timed
// loop, so construction is not measured. Each iteration takes the next index from the order array
// and uses it in the parallel key vectors. RatioReporter gathers the times as runs finish, so main
// calls PrintRatios only after the benchmarks have run.
constexpr int kKeys = 10000;

struct Layout {
    int sections;
    std::vector<std::string> sectionNames, keyNames;  // one pair per key
    CRegistry reg;
    std::unordered_map<std::string, int> map;  // "section\key" -> value
    std::vector<std::string> mapKeys;
    std::vector<int> order;  // lookups in a fixed shuffled order

    explicit Layout(int sectionCount) : sections(sectionCount) {
        CRegistry built;
        // The section count must divide kKeys evenly, because order holds kKeys indices into the
        // key vectors: 100 sections give 100 keys each, while 3 would give 9999 keys and leave
        // index 9999 without one.
        const int perSection = kKeys / sections;
        for (int s = 0; s < sections; ++s)
            for (int k = 0; k < perSection; ++k) {
                std::string sec = "Section" + std::to_string(s), key = "Key" + std::to_string(k);
                // Equals the key's index in the vectors: with 100 sections, s = 2 and k = 5 store
                // 205.
                int value = s * perSection + k;
                built.SetInt(sec.c_str(), key.c_str(), value);
                sectionNames.push_back(sec);
                keyNames.push_back(key);
                mapKeys.push_back(sec + "\\" + key);
                map[mapKeys.back()] = value;
            }
        CMemFile file;
        built.Write(file);
        // Writing leaves the position at the end, so Read needs the rewind to see the data.
        file.SeekToBegin();
        reg.Read(file);
        order.resize(kKeys);
        for (int i = 0; i < kKeys; ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
    }
};

Layout& Get(int sections) {
    static std::map<int, Layout> layouts;
    auto it = layouts.find(sections);
    // Constructs the Layout inside the map node; references handed out earlier stay valid when
    // another section count is added.
    if (it == layouts.end()) it = layouts.try_emplace(sections, sections).first;
    return it->second;
}

void BM_RegistryGetInt(benchmark::State& state) {
    Layout& l = Get(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        int k = l.order[i++ % kKeys];
        benchmark::DoNotOptimize(l.reg.GetInt(l.sectionNames[k].c_str(), l.keyNames[k].c_str(), -1));
    }
}

void BM_UnorderedMapFind(benchmark::State& state) {
    Layout& l = Get(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        int k = l.order[i++ % kKeys];
        // The joined key was built beforehand, so no string concatenation is timed.
        auto it = l.map.find(l.mapKeys[k]);
        benchmark::DoNotOptimize(it == l.map.end() ? -1 : it->second);
    }
}

// These arguments become the name suffixes that PrintRatios looks up, so its list of section
// counts must match them.
BENCHMARK(BM_RegistryGetInt)->Arg(1)->Arg(100);
BENCHMARK(BM_UnorderedMapFind)->Arg(1)->Arg(100);

// Keeps each run's time per iteration so the ratios can be printed last.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (!r.error_occurred) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        for (int sections : {1, 100}) {
            auto reg = times_.find("BM_RegistryGetInt/" + std::to_string(sections));
            auto map = times_.find("BM_UnorderedMapFind/" + std::to_string(sections));
            // A benchmark that was filtered out or failed has no entry, and its pair is skipped;
            // the last test avoids dividing by zero.
            if (reg == times_.end() || map == times_.end() || map->second <= 0) continue;
            std::printf("ratio registry/unordered_map, %d section(s) of %d keys: %.2f\n", sections, kKeys / sections,
                        reg->second / map->second);
        }
    }

private:
    std::map<std::string, double> times_;
};
}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
