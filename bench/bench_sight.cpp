// libs: worldmap world kit
// The unit AI's sight pass: 200 units on the large demo map, each clearing
// the seen plane and computing its line of sight, against the same rule
// worked out the slow way per unit (the test's reference). The ratio is the
// figure: tabled pass time over reference time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/ratio_main.h"
#include "bench/source_dir.h"
#include "platform/file.h"
#include "tools/kit/map_source.h"
#include "tools/kit/map_writer.h"
#include "worldmap/map_file.h"
#include "worldmap/scan_grid.h"
#include "worldmap/server_map.h"
#include "tests/worldmap/sight_reference.h"

namespace {

constexpr int kUnits = 200;

std::string DemoLargeSource() {
    return bench::SourceDir() + "/data/maps/demo_large.json";
}

ServerMap& DemoMap() {
    static std::unique_ptr<ServerMap> map = [] {
        CMemFile f(kit::BuildMapFile(kit::ReadMapSource(DemoLargeSource())));
        MapFile file(f, "demo_large.alm");
        auto m = std::make_unique<ServerMap>(file, nullptr);
        if (!m->IsBuilt()) std::abort();
        return m;
    }();
    return *map;
}

struct Viewer {
    int x, y, vision;
};

// Fixed places spread over the play box, with visions 5 to 12.
const std::vector<Viewer>& Viewers() {
    static const std::vector<Viewer> viewers = [] {
        const ServerMap& m = DemoMap();
        std::vector<Viewer> v;
        uint32_t seed = 12345;
        auto next = [&seed](int n) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int>((seed >> 16) % static_cast<uint32_t>(n));
        };
        for (int i = 0; i < kUnits; ++i)
            v.push_back({m.playX0 + next(m.playX1 - m.playX0 + 1), m.playY0 + next(m.playY1 - m.playY0 + 1), 5 + i % 8});
        return v;
    }();
    return viewers;
}

using sight_test::TileSet;

using sight_test::ReferenceSight;

void BM_SightPass(benchmark::State& state) {
    ScanGrid& grid = DemoMap().scanGrid;
    const auto& viewers = Viewers();
    int64_t seen = 0;
    for (auto _ : state) {
        for (const Viewer& v : viewers) {
            grid.ClearSeen();
            grid.ComputeLineOfSight(v.x, v.y, v.vision);
            seen += grid.seen[PackTile(v.x + 1, v.y)];
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(seen);
    state.counters["units"] = kUnits;
    state.counters["ns_per_unit"] = benchmark::Counter(static_cast<double>(state.iterations()) * kUnits,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SightReference(benchmark::State& state) {
    const ServerMap& m = DemoMap();
    const auto& viewers = Viewers();
    int64_t seen = 0;
    for (auto _ : state) {
        for (const Viewer& v : viewers) seen += static_cast<int64_t>(ReferenceSight(m, v.x, v.y, v.vision, m.scanGrid.scanShift).size());
    }
    benchmark::DoNotOptimize(seen);
    state.counters["units"] = kUnits;
}

BENCHMARK(BM_SightPass)->Unit(benchmark::kMicrosecond);
// Both in one unit: the ratio compares the reported times as they are.
BENCHMARK(BM_SightReference)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The pass must see what the reference sees before its time means anything.
    ScanGrid& grid = DemoMap().scanGrid;
    for (const Viewer& v : Viewers()) {
        grid.ClearSeen();
        grid.ComputeLineOfSight(v.x, v.y, v.vision);
        const TileSet want = ReferenceSight(DemoMap(), v.x, v.y, v.vision, grid.scanShift);
        std::size_t got = 0;
        for (int i = 0; i < ScanGrid::kPlaneSize; ++i) got += grid.seen[static_cast<size_t>(i)];
        bool same = got == want.size();
        for (const auto& [tx, ty] : want) same = same && grid.seen[PackTile(tx, ty)] == 1;
        if (!same) {
            std::fprintf(stderr, "sight pass differs from the reference at %d,%d\n", v.x, v.y);
            return 1;
        }
    }
    return bench::RunWithRatios(argc, argv, {{"BM_SightPass", "BM_SightReference"}});
}
