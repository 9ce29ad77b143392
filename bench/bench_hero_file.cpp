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
#include "net/messages.h"
#include "platform/file.h"
#include "server/hero_file.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/unit.h"

namespace {

// Enchanted weapons of every material and a rising bonus: no two alike and
// none stacks, until the pack's record in the file is full.
void FillPack(ItemList& pack) {
    const char* materials[] = {"Iron", "Bronze", "Steel", "Silver", "Gold", "Mithril"};
    const char* weapons[] = {"Long Sword", "Short Sword", "Axe", "Battle Axe", "Mace", "War Hammer",
                             "Pike", "Spear", "Short Bow", "Long Bow", "Crossbow", "Dagger"};
    MsgItemList probe;
    for (int bonus = 1; bonus < 120; ++bonus)
        for (const char* weapon : weapons)
            for (const char* material : materials) {
                Item* item = CreateItemFromName(std::string(material) + " " + weapon + " {tohit=" +
                                                std::to_string(bonus) + "}");
                if (!item) continue;
                if (!item->PackInto(probe, false)) {
                    delete item;
                    return;
                }
                pack.InsertAt(100000, item);
            }
}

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
        FillPack(*hero->pack);
        items = hero->pack->GetCount();
        s.SaveCharacter(hero);
        path = platform::ResolvePath(HeroFilePath(*p));
        bytes = platform::ReadWholeFile(path);
    }
    bench::DroppingTransport transport;
    bench::DemoServer demo;
    Unit* hero = nullptr;
    std::string path, error;
    std::vector<uint8_t> bytes;
    int items = 0;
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
    state.counters["pack_items"] = s.items;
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
