// libs: shell kit
// The shell's part of a saved game. Saving: the large demo mission running in
// a server, saved as the main window saves it (the server's part into the
// temporary file, the client part behind it, the rename), beside writing
// the same file's bytes at once and flushing them. Listing: the 100 saves
// of the start directory newest first (and with their titles, as the
// dialogs read them), beside one stat of each file.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/demo_server.h"
#include "bench/ratio_main.h"
#include "platform/file.h"
#include "resources/registry.h"
#include "resources/text_table.h"
#include "shell/dialogs/saved_game_dialogs.h"
#include "shell/saved_game_file.h"
#include "server/game_server.h"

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

// The large demo mission in a running server: four computer sides of 125
// units, a few turns in.
struct Mission {
    Mission() {
        if (!demo.error.empty()) return;
        for (int i = 0; i < 48; ++i) demo.server->FrameStep();
    }
    bench::DroppingTransport transport;
    bench::DemoServer demo{transport};
};

Mission& TheMission() {
    static Mission mission;
    return mission;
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

// The save as the main window makes it: the server writes the world into
// the temporary file, the client part goes behind it, one rename.
bool SaveMission(const std::string& path, const std::vector<uint8_t>& client, std::string& error) {
    GameServer& server = *TheMission().demo.server;
    return WriteSavedGame(path, [&server](const std::string& temp) { return server.WriteSaveGamePart(temp) == 0; }, client,
                          error);
}

void BM_SaveGame(benchmark::State& state) {
    if (!TheMission().demo.error.empty()) {
        state.SkipWithError(TheMission().demo.error.c_str());
        return;
    }
    const std::vector<uint8_t> client = ClientPart();
    const std::string path = Folder() + "/game0000.sav";
    std::string error;
    for (auto _ : state)
        if (!SaveMission(path, client, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(path));
}
BENCHMARK(BM_SaveGame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_WriteBytesReference(benchmark::State& state) {
    if (!TheMission().demo.error.empty()) {
        state.SkipWithError(TheMission().demo.error.c_str());
        return;
    }
    const std::string saved = Folder() + "/reference.sav";
    std::string error;
    if (!SaveMission(saved, ClientPart(), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::vector<uint8_t> all = platform::ReadWholeFile(saved);
    const std::string path = Folder() + "/plain.bin";
    // Flushed to the disk as the save is: a save that may be lost is none.
    for (auto _ : state) {
        CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        f.Write(all.data(), static_cast<uint32_t>(all.size()));
        f.Flush();
        f.Close();
    }
}
BENCHMARK(BM_WriteBytesReference)->Unit(benchmark::kMicrosecond)->UseRealTime();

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
    const int result = bench::RunWithRatios(argc, argv,
                                            {{"BM_SaveGame/real_time", "BM_WriteBytesReference/real_time"},
                                             {"BM_ListSaves", "BM_StatReference"},
                                             {"BM_ListSavesWithTitles", "BM_StatReference"}});
    fs::remove_all(Folder());
    return result;
}
