// libs: world worldmap kit
// One server turn (16 segments) of 250, 500, 1,000 and 2,000 units in two
// armies on the large demo map: orders, the effect and unit passes, blows
// and deaths, and the turn pass. The figures, on the thread's own time of
// the turns alone, are the time per unit per segment ("per_unit_segment_us",
// microseconds) and the share of the 31 ms tick at top speed that one
// segment takes ("tick_share"); then what the path search
// did per unit and segment (static and dynamic searches, passes per search
// run, frontier entries, the share of searches taken from the map's memory
// of recent waves), which shows what grows faster than the units. The plain
// reference steps as many flat records through the same blow timing and hit
// arithmetic, with no lists, map, path following or reports. Both report in
// microseconds, so the printed ratio compares like with like.
// A second figure plays 500 units with group orders: the AI's time as a
// ratio to the rest of the world step of the same turns ("ai_to_rest"), and
// the allocations the AI turn makes once warm ("warm_allocations", kept 0).
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/demo_world.h"
#include "bench/ratio_main.h"
#include "resources/random.h"
#include "world/combat.h"
#include "world/world_run.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

namespace {

// Allocations are counted only while the AI runs (see AIMeter), apart for
// the AI turn and for the units' steps.
uint64_t* g_countInto = nullptr;
uint64_t g_turnAllocations = 0;
uint64_t g_unitAllocations = 0;

}  // namespace

// Out of line, so the compiler does not match an inlined malloc against
// a delete it cannot see through.
[[gnu::noinline]] void* operator new(std::size_t size) {
    if (g_countInto) ++*g_countInto;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kSegments = WorldRun::kSegmentsPerTurn;
constexpr double kTickMicroseconds = 31000.0;  // one segment at top speed
constexpr int kArmySizes[] = {250, 500, 1000, 2000};

// The tick's share is taken on the thread's own processor time, as the
// other figures are, so a busy machine does not inflate it.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A fresh battle of the next seed in place of the old one; false (the
// benchmark skipped) when the world cannot be built.
bool NewBattle(benchmark::State& state, std::unique_ptr<WorldRun>& run, WorldRunSettings& settings, uint32_t& seed) {
    run.reset();
    settings.seed = seed++;
    run = std::make_unique<WorldRun>(bench::DemoLargeMap(), settings);
    if (run->IsReady()) return true;
    state.SkipWithError(run->GetError().c_str());
    return false;
}

void BM_ServerTurn(benchmark::State& state) {
    const int unitsPerSide = static_cast<int>(state.range(0)) / 2;
    WorldRunSettings settings;
    settings.sides = 2;
    settings.unitsPerSide = unitsPerSide;
    std::unique_ptr<WorldRun> run;
    uint32_t seed = 1;
    int units = 0;
    ServerMap::SearchCounts counts;
    auto addCounts = [&] {
        const ServerMap::SearchCounts& c = g_serverMap->searchCounts;
        counts.staticSearches += c.staticSearches;
        counts.dynamicSearches += c.dynamicSearches;
        counts.passes += c.passes;
        counts.frontierEntries += c.frontierEntries;
        counts.remembered += c.remembered;
    };
    double unitSegments = 0, turnSeconds = 0;
    int turns = 0;
    for (auto _ : state) {
        // A battle thinned out is no longer a turn of this many units: start
        // a fresh one.
        if (!run || run->CountLiving() < unitsPerSide * 2 * 4 / 5) {
            state.PauseTiming();
            if (run) addCounts();
            if (!NewBattle(state, run, settings, seed)) return;
            units = run->CountPlaced();
            state.ResumeTiming();
        }
        const double begin = ThreadSeconds();
        run->RunTurn();
        turnSeconds += ThreadSeconds() - begin;
        ++turns;
        unitSegments += static_cast<double>(units) * kSegments;
    }
    if (run) addCounts();
    const double searches = static_cast<double>(counts.staticSearches + counts.dynamicSearches);
    state.counters["units"] = units;
    if (turns > 0) {
        state.counters["per_unit_segment_us"] = turnSeconds * 1e6 / unitSegments;
        state.counters["tick_share"] = turnSeconds * 1e6 / turns / kSegments / kTickMicroseconds;
    }
    if (unitSegments > 0) {
        state.counters["static_per_unit_seg"] = static_cast<double>(counts.staticSearches) / unitSegments;
        state.counters["dynamic_per_unit_seg"] = static_cast<double>(counts.dynamicSearches) / unitSegments;
        state.counters["entries_per_unit_seg"] = static_cast<double>(counts.frontierEntries) / unitSegments;
    }
    if (searches > 0) {
        const double run = searches - static_cast<double>(counts.remembered);
        if (run > 0) state.counters["passes_per_search"] = static_cast<double>(counts.passes) / run;
        state.counters["remembered"] = static_cast<double>(counts.remembered) / searches;
    }
}
BENCHMARK(BM_ServerTurn)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The AI's own time inside the world step: RunTurn and every ThinkUnit,
// taken on the monotonic clock (cheap enough for a call per unit and
// segment), with the allocations made meanwhile.
class AIMeter : public ServerAI::Meter {
public:
    void Enter(bool turn) override {
        if (depth_++ == 0) {
            began_ = std::chrono::steady_clock::now();
            g_countInto = turn ? &g_turnAllocations : &g_unitAllocations;
        }
    }
    void Leave() override {
        if (--depth_ == 0) {
            g_countInto = nullptr;
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
        }
    }
    double seconds = 0;

private:
    int depth_ = 0;
    std::chrono::steady_clock::time_point began_;
};

// One server turn of 500 units in two sides ordered to move and fight
// toward each other, the AI playing: "ai_to_rest" is the AI's time over the
// rest of the world step in the same turns; "warm_allocations" counts what
// the AI turn allocated over the turns after the first few of each battle
// ("warm_unit_step_allocs" the same for the units' AI steps, paths included).
void BM_AITurnShare(benchmark::State& state) {
    constexpr int kWarmUpTurns = 3;
    WorldRunSettings settings;
    settings.sides = 2;
    settings.unitsPerSide = static_cast<int>(state.range(0)) / 2;
    settings.groupOrders = true;
    std::unique_ptr<WorldRun> run;
    AIMeter meter;
    uint32_t seed = 1;
    int turnsInBattle = 0;
    double turnSeconds = 0, aiSeconds = 0;
    uint64_t warmTurnAllocations = 0, warmUnitAllocations = 0, warmTurns = 0;
    for (auto _ : state) {
        if (!run || run->CountLiving() < settings.unitsPerSide * 2 * 4 / 5) {
            state.PauseTiming();
            if (!NewBattle(state, run, settings, seed)) return;
            g_serverAI->meter = &meter;
            turnsInBattle = 0;
            state.ResumeTiming();
        }
        const double aiBefore = meter.seconds;
        const uint64_t turnBefore = g_turnAllocations, unitBefore = g_unitAllocations;
        const auto begin = std::chrono::steady_clock::now();
        run->RunTurn();
        turnSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        aiSeconds += meter.seconds - aiBefore;
        if (++turnsInBattle > kWarmUpTurns) {
            warmTurnAllocations += g_turnAllocations - turnBefore;
            warmUnitAllocations += g_unitAllocations - unitBefore;
            ++warmTurns;
        }
    }
    if (turnSeconds > aiSeconds && aiSeconds > 0) state.counters["ai_to_rest"] = aiSeconds / (turnSeconds - aiSeconds);
    state.counters["warm_turns"] = static_cast<double>(warmTurns);
    state.counters["warm_allocations"] = static_cast<double>(warmTurnAllocations);
    state.counters["warm_unit_step_allocs"] = static_cast<double>(warmUnitAllocations);
}
BENCHMARK(BM_AITurnShare)->Arg(500)->Unit(benchmark::kMicrosecond);

// The floor: flat records, each with a phase counter and a neighbour, struck
// with a hit roll and a damage roll as the blows are.
struct FlatUnit {
    int hitPoints, toHit, defence, damageMin, damageRange, counter, target;
};

void BM_FlatReference(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<FlatUnit> units(static_cast<size_t>(n));
    SeedRandomWith(1);
    auto reset = [&] {
        for (int i = 0; i < n; ++i)
            units[static_cast<size_t>(i)] = {40, 10, 5, 3, 4, RandomInt(11) + 1, (i + n / 2) % n};
    };
    reset();
    int alive = n;
    for (auto _ : state) {
        if (alive < n * 4 / 5) {
            reset();
            alive = n;
        }
        for (int s = 0; s < kSegments; ++s) {
            for (FlatUnit& u : units) {
                if (u.hitPoints <= 0 || --u.counter > 0) continue;
                u.counter = 12 + RandomInt(3);
                FlatUnit& t = units[static_cast<size_t>(u.target)];
                if (t.hitPoints <= 0) continue;
                const int roll = RandomInt(200) - 100;
                if (u.toHit + roll > t.defence || roll >= 90) {
                    t.hitPoints -= u.damageMin + RandomInt(u.damageRange);
                    if (t.hitPoints <= 0) --alive;
                }
            }
        }
        benchmark::DoNotOptimize(units.data());
    }
    state.counters["per_unit_segment"] =
        benchmark::Counter(static_cast<double>(n) * kSegments,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FlatReference)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    BuildExperienceTable();
    if (!bench::LoadDemoRules()) {
        std::fprintf(stderr, "bench_turn: the demo rule set did not load\n");
        return 1;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int n : kArmySizes)
        pairs.push_back({"BM_ServerTurn/" + std::to_string(n), "BM_FlatReference/" + std::to_string(n)});
    return bench::RunWithRatios(argc, argv, pairs);
}
