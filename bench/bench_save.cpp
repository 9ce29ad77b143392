// libs: world worldmap kit
// Saving and loading the 500-unit world (two armies on the large demo map,
// after a few turns): the save stores the world part and packs it as words,
// the load unpacks it and reads it into fresh objects. The plain reference
// copies the same file's bytes with memcpy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/demo_world.h"
#include "bench/ratio_main.h"
#include "platform/archive.h"
#include "platform/file.h"
#include "world/combat.h"
#include "world/world_run.h"

namespace {

WorldRun& World500() {
    static std::unique_ptr<WorldRun> run = [] {
        WorldRunSettings settings;
        settings.sides = 2;
        settings.unitsPerSide = 250;
        settings.casterPercent = 20;
        auto r = std::make_unique<WorldRun>(bench::DemoLargeMap(), settings);
        for (int t = 0; t < 3; ++t) r->RunTurn();
        return r;
    }();
    return *run;
}

std::vector<uint8_t> SaveBytes(WorldRun& run) {
    CMemFile f;
    {
        CArchive ar(&f, CArchive::store);
        run.Save(ar, "demo_large.alm");
        ar.Close();
    }
    return f.Detach();
}

void BM_Save(benchmark::State& state) {
    WorldRun& run = World500();
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> b = SaveBytes(run);
        bytes = b.size();
        benchmark::DoNotOptimize(b.data());
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Save)->Unit(benchmark::kMicrosecond);

void BM_Load(benchmark::State& state) {
    WorldRun& run = World500();
    const std::vector<uint8_t> file = SaveBytes(run);
    for (auto _ : state) {
        CMemFile f(file);
        CArchive ar(&f, CArchive::load);
        std::string error;
        if (!run.Load(ar, bench::DemoLargeMap(), &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMicrosecond);

void BM_MemcpyReference(benchmark::State& state) {
    const std::vector<uint8_t> file = SaveBytes(World500());
    std::vector<uint8_t> copy(file.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyReference)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    BuildExperienceTable();
    if (!bench::LoadDemoRules()) {
        std::fprintf(stderr, "bench_save: the demo rule set does not load\n");
        return 1;
    }
    return bench::RunWithRatios(argc, argv, {{"BM_Save", "BM_MemcpyReference"}, {"BM_Load", "BM_MemcpyReference"}});
}
