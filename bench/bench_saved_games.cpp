// libs: shell world worldmap kit
// The shell's part of a saved game. Saving: the 500-unit world's bytes as
// the server part written to the temporary file, the client part appended
// and the rename, beside writing the same bytes to a file at once and
// flushing it. Listing:
// the 100 saves of the start directory newest first (and with their titles,
// as the dialogs read them), beside one stat of each file.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/demo_world.h"
#include "bench/ratio_main.h"
#include "platform/archive.h"
#include "platform/file.h"
#include "resources/registry.h"
#include "resources/text_table.h"
#include "shell/dialogs/saved_game_dialogs.h"
#include "shell/saved_game_file.h"
#include "world/combat.h"
#include "world/world_run.h"

namespace {

namespace fs = std::filesystem;
using namespace shell::savegame;

const std::string& Folder() {
    static const std::string dir = [] {
        const std::string d = (fs::temp_directory_path() / ("kestra-bench-saves-" + std::to_string(::getpid()))).string();
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::vector<uint8_t> WorldBytes() {
    WorldRunSettings settings;
    settings.sides = 2;
    settings.unitsPerSide = 250;
    settings.casterPercent = 20;
    WorldRun run(bench::DemoLargeMap(), settings);
    for (int t = 0; t < 3; ++t) run.RunTurn();
    CMemFile f;
    {
        CArchive ar(&f, CArchive::store);
        run.Save(ar, "demo_large.alm");
        ar.Close();
    }
    return f.Detach();
}

const std::vector<uint8_t>& ServerPart() {
    static const std::vector<uint8_t> bytes = WorldBytes();
    return bytes;
}

std::vector<uint8_t> ClientPart() {
    ClientState s;
    s.inBattle = 1;
    for (uint16_t id = 1; id <= 250; ++id) s.groups[id % 10].push_back(id);
    s.fogRuns.assign(2000, 40);
    CRegistry tree;
    WriteClientTree(s, tree);
    std::array<CShortcut, kShortcuts> shortcuts;
    return BuildClientPart("Bench", tree, std::vector<uint8_t>(12, 0), nullptr, shortcuts);
}

void BM_SaveGame(benchmark::State& state) {
    const std::vector<uint8_t> client = ClientPart();
    const std::string path = Folder() + "/game0000.sav";
    const auto writeServer = [](const std::string& temp) {
        platform::WriteWholeFile(temp, ServerPart().data(), ServerPart().size());
        return true;
    };
    std::string error;
    for (auto _ : state)
        if (!WriteSavedGame(path, writeServer, client, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    state.counters["file_bytes"] = static_cast<double>(ServerPart().size() + client.size());
}
BENCHMARK(BM_SaveGame)->Unit(benchmark::kMicrosecond);

void BM_WriteBytesReference(benchmark::State& state) {
    std::vector<uint8_t> all = ServerPart();
    const std::vector<uint8_t> client = ClientPart();
    all.insert(all.end(), client.begin(), client.end());
    const std::string path = Folder() + "/plain.bin";
    // Flushed to the disk as the save is: a save that may be lost is none.
    for (auto _ : state) {
        CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        f.Write(all.data(), static_cast<uint32_t>(all.size()));
        f.Flush();
        f.Close();
    }
}
BENCHMARK(BM_WriteBytesReference)->Unit(benchmark::kMicrosecond);

const std::string& ListFolder() {
    static const std::string dir = [] {
        const std::string d = Folder() + "/list";
        fs::create_directories(d);
        std::vector<uint8_t> head(8 + kTitleBytes, 0);
        head[0] = 0x42, head[1] = 0x73, head[2] = 0x67, head[3] = 0x26, head[4] = 8;
        for (int i = 0; i < 100; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/game%04d.sav", i);
            platform::WriteWholeFile(d + name, head.data(), head.size());
        }
        return d;
    }();
    return dir;
}

void BM_ListSaves(benchmark::State& state) {
    g_startDirectory = ListFolder();
    for (auto _ : state) benchmark::DoNotOptimize(shell::FindSavedGames(true).size());
}
BENCHMARK(BM_ListSaves)->Unit(benchmark::kMicrosecond);

void BM_ListSavesWithTitles(benchmark::State& state) {
    g_startDirectory = ListFolder();
    std::string title;
    for (auto _ : state)
        for (const shell::SavedGameEntry& e : shell::FindSavedGames(true))
            benchmark::DoNotOptimize(ReadSaveTitle(ListFolder() + "/" + e.name, title));
}
BENCHMARK(BM_ListSavesWithTitles)->Unit(benchmark::kMicrosecond);

void BM_StatReference(benchmark::State& state) {
    std::vector<std::string> paths;
    for (int i = 0; i < 100; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/game%04d.sav", i);
        paths.push_back(ListFolder() + name);
    }
    struct stat st {};
    for (auto _ : state)
        for (const std::string& p : paths) benchmark::DoNotOptimize(::stat(p.c_str(), &st));
}
BENCHMARK(BM_StatReference)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    BuildExperienceTable();
    if (!bench::LoadDemoRules()) {
        std::fprintf(stderr, "bench_saved_games: the demo rule set does not load\n");
        return 1;
    }
    const int result = bench::RunWithRatios(argc, argv,
                                            {{"BM_SaveGame", "BM_WriteBytesReference"},
                                             {"BM_ListSaves", "BM_StatReference"},
                                             {"BM_ListSavesWithTitles", "BM_StatReference"}});
    fs::remove_all(Folder());
    return result;
}
