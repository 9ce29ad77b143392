// libs: server kit
// Writing a hero's file on the server: SaveCharacter of a hero with a full
// pack (read the old file, merge, pack, scramble, write under a temporary
// name, flush, rename) beside one write of the same bytes, and beside that
// write flushed to the disk, the floor of any file that survives a crash.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/demo_server.h"
#include "bench/ratio_main.h"
#include "platform/file.h"
#include "server/hero_file.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/unit.h"

namespace {

constexpr int kPackItems = 200;

struct HeroServer {
    HeroServer() : demo(transport) {
        if (!demo.error.empty()) {
            error = demo.error;
            return;
        }
        GameServer& s = *demo.server;
        s.multiplayer = 1;
        s.noHeroFiles = 0;
        auto* p = new Player;
        p->name = "Packer";
        p->isComputer = 0;
        p->heroId[0] = 7;
        p->heroId[1] = 11;
        p->characterFolder = "bench";
        if (!g_playerList->AddPlayer(p)) {
            delete p;
            error = "no player";
            return;
        }
        hero = s.CreateHero(p, 25, 25, 25, 25, 1, 0);
        if (!hero) {
            error = "no hero";
            return;
        }
        if (!hero->pack) hero->pack = new ItemList;
        const char* names[] = {"Potion Small Healing", "Iron Long Sword {tohit=2}", "Lucky Charm {defence=2, body=1}",
                               "Wood Staff {castSpell=Fire_Arrow:20}", "Leather Jerkin"};
        for (int i = 0; i < kPackItems; ++i)
            if (Item* item = CreateItemFromName(names[i % 5])) hero->pack->InsertAt(100000, item);
        s.SaveCharacter(hero);
        path = platform::ResolvePath(HeroFilePath(*p));
        bytes = platform::ReadWholeFile(path);
    }
    bench::DroppingTransport transport;
    bench::DemoServer demo;
    Unit* hero = nullptr;
    std::string path, error;
    std::vector<uint8_t> bytes;
};

HeroServer& Server() {
    static HeroServer s;
    return s;
}

void BM_SaveCharacter(benchmark::State& state) {
    HeroServer& s = Server();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) s.demo.server->SaveCharacter(s.hero);
    state.counters["file_bytes"] = static_cast<double>(s.bytes.size());
}
BENCHMARK(BM_SaveCharacter)->Unit(benchmark::kMicrosecond);

void WriteOnce(const std::string& path, const std::vector<uint8_t>& bytes, bool flush) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
    if (flush) ::fsync(fd);
    ::close(fd);
}

void BM_WriteReference(benchmark::State& state) {
    HeroServer& s = Server();
    const std::string path = s.path + ".ref";
    for (auto _ : state) WriteOnce(path, s.bytes, false);
}
BENCHMARK(BM_WriteReference)->Unit(benchmark::kMicrosecond);

void BM_FlushedWriteReference(benchmark::State& state) {
    HeroServer& s = Server();
    const std::string path = s.path + ".ref";
    for (auto _ : state) WriteOnce(path, s.bytes, true);
}
BENCHMARK(BM_FlushedWriteReference)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"BM_SaveCharacter", "BM_WriteReference"},
                                 {"BM_SaveCharacter", "BM_FlushedWriteReference"}});
}
