// libs: kit resources services platform
// Loading the demo Data.bin through the store, against a memcpy of the same
// bytes. The ratio is the figure: load time over copy time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/source_dir.h"
#include "platform/archive.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "resources/static_data.h"
#include "tools/kit/data_writer.h"

namespace {

// Builds the demo data image once per process, then times reading it through a memory file, an
// archive and a fresh store, against copying the same bytes. Two benchmarks time each way alone;
// the third runs both in turn and publishes their quotient as a counter.
std::string SourceTables() {
    return bench::SourceDir() + "/data/tables";
}

const std::vector<uint8_t>& DemoDataBin() {
    // The initialiser runs on the first call only. The output folder can go before the image is
    // built, because that step works from the returned tables.
    static const std::vector<uint8_t> bytes = [] {
        const std::string out = platform::TempDirectory() + "kestra-bench-data";
        const auto tables = kit::BuildRuleSet(SourceTables(), out);
        std::filesystem::remove_all(out);
        return kit::BuildDataBin(tables);
    }();
    return bytes;
}

// Never reset: the library may call the benchmark function several times with different iteration
// counts, and the ratio then covers all those calls.
double g_loadNs = 0, g_copyNs = 0;

void BM_LoadDataBin(benchmark::State& state) {
    const auto& bytes = DemoDataBin();
    for (auto _ : state) {
        // File, store and archive are new in each pass, so reading starts at the first byte, and
        // the time includes freeing the store.
        CMemFile file(bytes);
        CStaticData store;
        CArchive ar(&file, CArchive::load);
        store.Serialize(ar);
        benchmark::DoNotOptimize(store.units.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_MemcpyReference(benchmark::State& state) {
    const auto& bytes = DemoDataBin();
    // Allocated and filled outside the loop, so that the copy alone is timed.
    std::vector<uint8_t> target(bytes.size());
    for (auto _ : state) {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Times both in one run and reports load / memcpy.
void BM_LoadOverMemcpyRatio(benchmark::State& state) {
    const auto& bytes = DemoDataBin();
    std::vector<uint8_t> target(bytes.size());
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // Twenty passes between clock readings keep the cost of the clock itself small. One
        // iteration is thus 20 loads and 20 copies, and its own reported time mixes both.
        for (int i = 0; i < 20; ++i) {
            CMemFile file(bytes);
            CStaticData store;
            CArchive ar(&file, CArchive::load);
            store.Serialize(ar);
            benchmark::DoNotOptimize(store.units.data());
        }
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i) {
            std::memcpy(target.data(), bytes.data(), bytes.size());
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
        }
        auto t2 = std::chrono::steady_clock::now();
        g_loadNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        g_copyNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    // Both sums cover equally many passes, so they divide directly: 40 ms of loading over 2 ms of
    // copying gives 20.
    state.counters["load_over_memcpy"] = g_copyNs > 0 ? g_loadNs / g_copyNs : 0;
}

}  // namespace

// The ratio comes from the third benchmark's counter, so the stock main is enough here.
BENCHMARK(BM_LoadDataBin);
BENCHMARK(BM_MemcpyReference);
BENCHMARK(BM_LoadOverMemcpyRatio);
BENCHMARK_MAIN();
