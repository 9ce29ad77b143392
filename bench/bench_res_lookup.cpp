// libs: resources kit platform
// Member lookup in a 10,000-member archive (100 directories of 100 files),
// sorted and unsorted, beside a hash map of the same full paths. The ratios
// to the hash map (medians with repetitions) are printed at the end of the run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/ratio_main.h"
#include "platform/fs.h"
#include "resources/resource_manager.h"
#include "tools/kit/res_writer.h"

namespace {

struct Fixture {
    std::string dir;
    std::vector<std::string> paths;  // "bench\dNN\fNNNN.bin", in a scrambled order
    std::unordered_map<std::string, std::pair<uint32_t, uint32_t>> reference;
    CRegistry sorted, unsorted;

    Fixture() {
        std::string t = platform::TempDirectory() + "kestra-bench-res-XXXXXX";
        if (!::mkdtemp(t.data())) std::abort();
        dir = t;
        std::vector<kit::ResMember> members;
        for (int d = 0; d < 100; ++d)
            for (int f = 0; f < 100; ++f) {
                char rel[32];
                std::snprintf(rel, sizeof rel, "d%02d/f%04d.bin", d, d * 100 + f);
                members.push_back({rel, {static_cast<uint8_t>(f)}});
                paths.push_back(std::string("bench\\") + rel);
            }
        // The map is filled in the archive's order and both are read in a
        // scrambled one: a map filled in the order of the lookups would meet
        // its nodes one after another in memory.
        for (size_t i = 0; i < paths.size(); ++i) reference[paths[i]] = {static_cast<uint32_t>(i), 1};
        for (size_t i = 0; i < paths.size(); ++i) std::swap(paths[i], paths[(i * 7919) % paths.size()]);

        kit::ResWriteOptions linear;
        linear.sorted = false;
        kit::WriteResArchive(dir + "/sorted/bench.res", members);
        kit::WriteResArchive(dir + "/unsorted/bench.res", members, linear);
        sorted.OpenArchive((dir + "/sorted/bench.res").c_str());
        unsorted.OpenArchive((dir + "/unsorted/bench.res").c_str());
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Fixture& F() {
    static Fixture f;
    return f;
}

void BM_HashMapReference(benchmark::State& state) {
    auto& f = F();
    size_t i = 0;
    for (auto _ : state) {
        auto it = f.reference.find(f.paths[i++ % f.paths.size()]);
        benchmark::DoNotOptimize(it);
    }
}

void FindPath(benchmark::State& state, CRegistry& tree) {
    auto& f = F();
    size_t i = 0;
    for (auto _ : state) {
        RegEntry* e = tree.FindPath(f.paths[i++ % f.paths.size()].c_str());
        if (!e) state.SkipWithError("member not found");
        benchmark::DoNotOptimize(e);
    }
}
void BM_FindPathSorted(benchmark::State& state) { FindPath(state, F().sorted); }
void BM_FindPathUnsorted(benchmark::State& state) { FindPath(state, F().unsorted); }

// Locate as CResFile uses it: folding, the archive lookup and the triple.
void Locate(benchmark::State& state, const char* which) {
    auto& f = F();
    g_resourceManager.Reset();
    g_resourceManager.MountArchive((f.dir + "/" + which + "/bench.res").c_str());
    size_t i = 0;
    for (auto _ : state) {
        std::unique_ptr<LocatedFile> found(g_resourceManager.Locate(f.paths[i++ % f.paths.size()].c_str()));
        if (!found) state.SkipWithError("member not found");
        benchmark::DoNotOptimize(found.get());
    }
    g_resourceManager.Reset();
}
void BM_LocateSorted(benchmark::State& state) { Locate(state, "sorted"); }
void BM_LocateUnsorted(benchmark::State& state) { Locate(state, "unsorted"); }

BENCHMARK(BM_HashMapReference);
BENCHMARK(BM_FindPathSorted);
BENCHMARK(BM_FindPathUnsorted);
BENCHMARK(BM_LocateSorted);
BENCHMARK(BM_LocateUnsorted);

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const char* name : {"BM_FindPathSorted", "BM_FindPathUnsorted", "BM_LocateSorted", "BM_LocateUnsorted"})
        pairs.emplace_back(name, "BM_HashMapReference");
    return bench::RunWithRatios(argc, argv, pairs);
}
