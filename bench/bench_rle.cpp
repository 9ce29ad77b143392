// libs: resources platform
// Run-length decoding beside a plain copy of the same output size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/ratio_main.h"
#include "resources/random.h"
#include "resources/rle.h"

namespace {

// Knowledge blocks and hero files: long runs of zeros with short literals.
std::vector<uint8_t> SampleData(size_t size) {
    std::vector<uint8_t> d(size);
    // A fixed seed gives both benchmarks identical bytes for a given size.
    SeedRandomWith(7);
    for (size_t i = 0; i < size;) {
        // The added 1 keeps a run from being empty, so each pass of the outer loop moves i
        // forward.
        size_t run = 1 + static_cast<size_t>(RandomInt(60));
        uint8_t v = RandomInt(3) == 0 ? static_cast<uint8_t>(RandomInt(255)) : 0;
        bool literal = RandomInt(2) == 0;
        // A literal run draws a new byte for each position, otherwise v is repeated. The bound on
        // i cuts the final run: at i = 2550 of 2560, a run of 30 writes 10 bytes.
        for (size_t k = 0; k < run && i < size; ++k, ++i) d[i] = literal ? static_cast<uint8_t>(RandomInt(255)) : v;
    }
    return d;
}

void BM_UnpackRle(benchmark::State& state) {
    auto data = SampleData(static_cast<size_t>(state.range(0)));
    auto packed = PackRle(data.data(), data.size());
    std::vector<uint8_t> out;
    for (auto _ : state) {
        UnpackRle(packed.data(), packed.size(), out);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts unpacked bytes, not packed ones, so the throughput compares directly with the copy's.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_MemcpyReference(benchmark::State& state) {
    auto data = SampleData(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> out;
    for (auto _ : state) {
        // The zero fill is timed together with the copy; after the first iteration the buffer
        // already has its capacity.
        out.assign(data.size(), 0);
        std::memcpy(out.data(), data.data(), data.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// 1 << 20 appears as 1048576 in the benchmark name, which is how the pairs in main spell it.
BENCHMARK(BM_UnpackRle)->Arg(2560)->Arg(1 << 20);
BENCHMARK(BM_MemcpyReference)->Arg(2560)->Arg(1 << 20);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv, {{"BM_UnpackRle/2560", "BM_MemcpyReference/2560"},
                                             {"BM_UnpackRle/1048576", "BM_MemcpyReference/1048576"}});
}
