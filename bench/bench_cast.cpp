// libs: world worldmap kit
// One server turn (16 segments) of 500 units in two armies on the large demo
// map with a fifth of them mages casting at their targets, beside the same
// turn with no casters: the cost of spells and their carriers in a battle.
// Both report the time per unit per segment ("per_unit_segment").
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/demo_world.h"
#include "bench/ratio_main.h"
#include "world/combat.h"
#include "world/world_run.h"

namespace {

constexpr int kUnitsPerSide = 250;
constexpr int kSegments = WorldRun::kSegmentsPerTurn;

void RunTurns(benchmark::State& state, int casterPercent) {
    WorldRunSettings settings;
    settings.sides = 2;
    settings.unitsPerSide = kUnitsPerSide;
    settings.casterPercent = casterPercent;
    std::unique_ptr<WorldRun> run;
    uint32_t seed = 1;
    int units = 0;
    for (auto _ : state) {
        // A battle thinned out is no longer a 500-unit turn: start a fresh one.
        if (!run || run->CountLiving() < kUnitsPerSide * 2 * 4 / 5) {
            state.PauseTiming();
            run.reset();
            settings.seed = seed++;
            run = std::make_unique<WorldRun>(bench::DemoLargeMap(), settings);
            if (!run->IsReady()) {
                state.SkipWithError(run->GetError().c_str());
                return;
            }
            units = run->CountPlaced();
            state.ResumeTiming();
        }
        run->RunTurn();
    }
    state.counters["units"] = units;
    state.counters["per_unit_segment"] =
        benchmark::Counter(static_cast<double>(units) * kSegments,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_TurnWithCasters(benchmark::State& state) { RunTurns(state, 20); }
BENCHMARK(BM_TurnWithCasters)->Unit(benchmark::kMicrosecond);

void BM_TurnWithoutCasters(benchmark::State& state) { RunTurns(state, 0); }
BENCHMARK(BM_TurnWithoutCasters)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    BuildExperienceTable();
    if (!bench::LoadDemoRules()) {
        std::fprintf(stderr, "bench_cast: the demo rule set did not load\n");
        return 1;
    }
    return bench::RunWithRatios(argc, argv, {{"BM_TurnWithCasters", "BM_TurnWithoutCasters"}});
}
