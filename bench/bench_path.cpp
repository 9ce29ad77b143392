// libs: worldmap world kit
// Static path search on the large demo map (open ground, a maze, a walled-in
// goal) for units of size 1 and 2, beside a plain A* over the same grid and
// costs. The search must not allocate once warm: every operator new in this
// program is counted, and the bytes per search are reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/ratio_main.h"
#include "bench/source_dir.h"
#include "platform/file.h"
#include "world/player.h"
#include "world/unit.h"
#include "worldmap/map_file.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"
#include "tools/kit/map_source.h"
#include "tools/kit/map_writer.h"

namespace {
std::atomic<size_t> g_allocatedBytes{0};
}

// Out of line, so the compiler does not match an inlined malloc against
// a sized delete it cannot see through.

[[gnu::noinline]] void* operator new(size_t n) {
    g_allocatedBytes += n;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

std::string DemoMapPath() {
    return bench::SourceDir() + "/data/maps/demo_large.json";
}

const MapFile& DemoMapFile() {
    static const std::unique_ptr<MapFile> file = [] {
        CMemFile f(kit::BuildMapFile(kit::ReadMapSource(DemoMapPath())));
        return std::make_unique<MapFile>(f, "demo_large.alm");
    }();
    return *file;
}

// The plain reference: A* with a binary heap on the same moves and step
// costs as the wave search. Like the wave search it keeps its arrays from
// one search to the next and puts back only the tiles it touched, so
// neither side pays for fresh pages.
struct AStarArrays {
    std::vector<uint32_t> dist = std::vector<uint32_t>(kMapPlaneSize, UINT32_MAX);
    std::vector<uint8_t> closed = std::vector<uint8_t>(kMapPlaneSize, 0);
    std::vector<uint16_t> touched;
    std::vector<std::pair<uint32_t, uint16_t>> open;
};

[[gnu::noinline]] int AStar(AStarArrays& a, const ServerMap& map, int size, uint8_t mask, bool costed, uint16_t start, uint16_t goal) {
    auto free = [&](uint16_t p) {
        for (int j = 0; j < size; ++j)
            for (int i = 0; i < size; ++i)
                if (map.FlagPlane[static_cast<uint16_t>(p + i + j * 256)] & mask) return false;
        return true;
    };
    for (uint16_t p : a.touched) a.dist[p] = UINT32_MAX, a.closed[p] = 0;
    a.touched.clear();
    a.open.clear();
    auto h = [&](uint16_t p) {
        const int dx = std::abs((p & 0xFF) - (goal & 0xFF)), dy = std::abs((p >> 8) - (goal >> 8));
        return static_cast<uint32_t>(std::max(dx, dy)) * (costed ? 1u : 2u);
    };
    const auto later = std::greater<>();
    a.dist[start] = 0;
    a.touched.push_back(start);
    a.open.push_back({h(start), start});
    static constexpr int kOff[8] = {-257, -255, 255, 257, -256, -1, 1, 256};
    while (!a.open.empty()) {
        std::pop_heap(a.open.begin(), a.open.end(), later);
        const uint16_t c = a.open.back().second;
        a.open.pop_back();
        if (a.closed[c]) continue;
        a.closed[c] = 1;
        if (c == goal) return static_cast<int>(a.dist[c]);
        for (int d = 0; d < 8; ++d) {
            const uint16_t n = static_cast<uint16_t>(c + kOff[d]);
            if (a.closed[n] || !free(n)) continue;
            const uint32_t cost = map.CostPlane[n] ? map.CostPlane[n] : 1u;
            const uint32_t step = costed ? (d < 4 ? cost + cost / 2 : cost) : (d < 4 ? 3u : 2u);
            if (a.dist[c] + step < a.dist[n]) {
                if (a.dist[n] == UINT32_MAX) a.touched.push_back(n);
                a.dist[n] = a.dist[c] + step;
                a.open.push_back({a.dist[n] + h(n), n});
                std::push_heap(a.open.begin(), a.open.end(), later);
            }
        }
    }
    return -1;
}

enum Scenario { kOpen = 0, kMaze = 1, kWalledIn = 2 };

struct Setup {
    std::unique_ptr<ServerMap> map;
    uint16_t start = 0, goal = 0;
};

void Wall(ServerMap& m, int x, int y) { m.FlagPlane[PackTile(x, y)] = m.ReservePlane[PackTile(x, y)] = 5; }
void Open(ServerMap& m, int x, int y) {
    m.FlagPlane[PackTile(x, y)] = m.ReservePlane[PackTile(x, y)] = 0;
    m.CostPlane[PackTile(x, y)] = 8;
}

// The first tile from (x, y) along the row that a 2 x 2 unit can stand on.
uint16_t OpenNear(const ServerMap& m, int x, int y) {
    for (int k = 0; k < 120; ++k) {
        const uint16_t p = PackTile(x + k, y);
        if (!((m.FlagPlane[p] | m.FlagPlane[p + 1] | m.FlagPlane[p + 256] | m.FlagPlane[p + 257]) & 0x45)) return p;
    }
    return PackTile(x, y);
}

Setup& SetupFor(int scenario) {
    static Setup setups[3];
    Setup& s = setups[scenario];
    if (s.map) return s;
    s.map = std::make_unique<ServerMap>(DemoMapFile(), nullptr);
    ServerMap& m = *s.map;
    if (scenario == kMaze) {
        // A serpentine of 40 x 40 tiles: walls on every other row with the
        // gap at alternating ends, corridors two tiles wide.
        const int x0 = 100, y0 = 100, side = 40;
        for (int y = y0; y < y0 + side; ++y)
            for (int x = x0; x < x0 + side; ++x) Open(m, x, y);
        for (int i = 0; i <= side; ++i) {
            Wall(m, x0 - 1 + i, y0 - 1);
            Wall(m, x0 - 1 + i, y0 + side);
            Wall(m, x0 - 1, y0 - 1 + i);
            Wall(m, x0 + side, y0 - 1 + i);
        }
        for (int y = y0 + 2, k = 0; y < y0 + side - 2; y += 3, ++k)
            for (int x = x0; x < x0 + side; ++x)
                if (k % 2 == 0 ? x < x0 + side - 2 : x >= x0 + 2) Wall(m, x, y);
        s.start = PackTile(x0, y0);
        s.goal = PackTile(x0, y0 + side - 2);
    } else {
        s.start = OpenNear(m, 40, 128);
        s.goal = OpenNear(m, 200, 120);
        if (scenario == kWalledIn)
            for (int j = -2; j <= 3; ++j)
                for (int i = -2; i <= 3; ++i)
                    if (std::abs(i) == 2 || std::abs(j) == 2 || i == 3 || j == 3)
                        Wall(m, (s.goal & 0xFF) + i, (s.goal >> 8) + j);
    }
    m.ReservePlane = m.FlagPlane;
    return s;
}

struct Searcher {
    Player human;
    Unit unit;
    explicit Searcher(ServerMap& map, uint16_t start, int size) {
        human.isComputer = 0;
        unit.owner = &human;
        unit.size = static_cast<uint8_t>(size);
        unit.moveClass = 1;
        unit.pathState->SetPassMask(&unit);
        unit.position->SetFromIndex(start, &map);
    }
    ~Searcher() { unit.owner = nullptr; }
};

void BM_WaveSearch(benchmark::State& state) {
    Setup& s = SetupFor(static_cast<int>(state.range(0)));
    Searcher searcher(*s.map, s.start, static_cast<int>(state.range(1)));
    // The same search again and again would be served from the map's
    // memory of recent waves: measure the rounds themselves.
    s.map->rememberSearches = false;
    s.map->FindPath(&searcher.unit, s.goal & 0xFF, s.goal >> 8, 1, nullptr);  // warm the path list
    const size_t before = g_allocatedBytes;
    const ServerMap::SearchCounts counts = s.map->searchCounts;
    size_t searches = 0;
    for (auto _ : state) {
        s.map->FindPath(&searcher.unit, s.goal & 0xFF, s.goal >> 8, 1, nullptr);
        benchmark::DoNotOptimize(searcher.unit.pathA.data());
        ++searches;
    }
    state.counters["path_steps"] = static_cast<double>(searcher.unit.pathA.size());
    if (searches) {
        state.counters["passes"] = static_cast<double>(s.map->searchCounts.passes - counts.passes) / searches;
        state.counters["entries"] =
            static_cast<double>(s.map->searchCounts.frontierEntries - counts.frontierEntries) / searches;
    }
    // A block unit's search has no long budget even for a human: in the maze
    // it gives up where the plain A* walks on to the goal.
    if (s.map->WavePlane[s.goal] == 0xFFFF && s.map->countA != 0) state.SetLabel("stopped at its budget");
    s.map->rememberSearches = true;
    state.counters["bytes_per_search"] = searches ? static_cast<double>(g_allocatedBytes - before) / searches : 0;
}

void BM_PlainAStar(benchmark::State& state) {
    Setup& s = SetupFor(static_cast<int>(state.range(0)));
    const int size = static_cast<int>(state.range(1));
    int cost = 0;
    static AStarArrays arrays;
    AStar(arrays, *s.map, size, UnitPathState::kPassWalker, true, s.start, s.goal);  // warm, as the wave search is
    for (auto _ : state) {
        cost = AStar(arrays, *s.map, size, UnitPathState::kPassWalker, true, s.start, s.goal);
        benchmark::DoNotOptimize(cost);
    }
    state.counters["path_cost"] = cost;
}

// 10,000 searches over the three scenarios and both sizes after one warm
// round, with the maps' memory of recent waves on and off: the bytes
// allocated stay what they were after the first round.
void BM_MemoryOverManySearches(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::unique_ptr<Searcher>> searchers;
        for (int sc = 0; sc < 3; ++sc)
            for (int size = 1; size <= 2; ++size)
                searchers.push_back(std::make_unique<Searcher>(*SetupFor(sc).map, SetupFor(sc).start, size));
        auto round = [&](int k) {
            Searcher& se = *searchers[static_cast<size_t>(k % 6)];
            Setup& s = SetupFor(k % 6 / 2);
            s.map->FindPath(&se.unit, s.goal & 0xFF, s.goal >> 8, 1, nullptr);
        };
        for (const bool remember : {true, false}) {
            for (int sc = 0; sc < 3; ++sc) SetupFor(sc).map->rememberSearches = remember;
            for (int k = 0; k < 6; ++k) round(k);
            const size_t warm = g_allocatedBytes;
            for (int k = 0; k < 10000; ++k) round(k);
            state.counters[remember ? "bytes_after_warmup_per_10000" : "bytes_per_10000_unremembered"] =
                static_cast<double>(g_allocatedBytes - warm);
        }
        for (int sc = 0; sc < 3; ++sc) SetupFor(sc).map->rememberSearches = true;
    }
}

}  // namespace

BENCHMARK(BM_WaveSearch)->ArgsProduct({{kOpen, kMaze, kWalledIn}, {1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainAStar)->ArgsProduct({{kOpen, kMaze, kWalledIn}, {1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemoryOverManySearches)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int sc = 0; sc < 3; ++sc)
        for (int size = 1; size <= 2; ++size) {
            const std::string args = "/" + std::to_string(sc) + "/" + std::to_string(size);
            pairs.push_back({"BM_WaveSearch" + args, "BM_PlainAStar" + args});
        }
    return bench::RunWithRatios(argc, argv, pairs);
}
