// libs: server kit
// The reports of one server turn (16 segments) of the large demo map's
// units all stepping, to 16 connected players of whom half see each unit,
// beside a memcpy of the bytes that turn sends: what the builders, the
// vision filters and the driver cost per byte on the wire. And one unit
// change with every field through the builder beside encoding the same
// message alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/demo_server.h"
#include "bench/ratio_main.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "server/game_server.h"
#include "server/reports.h"
#include "server/segment_reports.h"
#include "world/humanoid.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"

namespace {

constexpr int kTicks = GameServer::kTicksPerCycle;
constexpr int kPlayers = 16;

struct BenchServer {
    BenchServer() {
        if (!demo.error.empty()) return;
        for (int i = 0; i < kPlayers; ++i) {
            auto* p = new Player;
            p->name = "Player" + std::to_string(i);
            p->isComputer = 0;
            if (!g_playerList->AddPlayer(p)) {
                delete p;
                error = "a player was refused";
                return;
            }
            p->receivesReports = 1;
            CBufferManager* c = g_serverDriver.CreateConnection(static_cast<uint32_t>(i + 1));
            g_serverDriver.Pump();
            c->SetPlayerId(p->id);
            players.push_back(p);
        }
        // Half the players see each unit: the first eight or the last.
        int n = 0;
        TokenIterator it;
        for (Token* t = it.First(*g_unitList); t; t = it.Next()) {
            auto* u = static_cast<Unit*>(t);
            u->seenByPlayers = u->reportedSeenBy = (n++ % 2) ? 0xFF00 : 0x00FF;
            units.push_back(u);
        }
        hero = new Human("Man_Soldier", 1, 1);
        hero->subtype = Humanoid::kMaleFighter;
        hero->name = "Bench";
        hero->owner = players[0];
        hero->seenByPlayers = players[0]->scanMask;
        hero->flags |= Unit::kOffMap;
        hero->EnterMap(60, 60, 8);
        players[0]->units->Add(hero);
        players[0]->hero = hero;
    }
    // One server turn's step reports, each segment closed and flushed.
    void Turn() {
        for (int tick = 0; tick < kTicks; ++tick) {
            for (Unit* u : units) {
                reports::ReportUnitMove(u, tick & 15, 8, tick % 8 ? GM_ReportUnitTurn : 0);
                if (tick % 8 == 7) reports::ReportUnitChange(u, nullptr, 0x10);
            }
            SendNewSegment(static_cast<uint32_t>(tick));
        }
    }

    bench::DroppingTransport transport;
    bench::DemoServer demo{transport};
    std::string& error = demo.error;
    std::vector<Player*> players;
    std::vector<Unit*> units;
    Unit* hero = nullptr;
};

BenchServer& Server() {
    static BenchServer s;
    return s;
}

size_t BytesOfATurn() {
    BenchServer& s = Server();
    s.Turn();  // the hidden reports of the first turn
    s.transport.bytes = 0;
    s.Turn();
    return s.transport.bytes;
}

void BM_TurnReports(benchmark::State& state) {
    BenchServer& s = Server();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const size_t bytes = BytesOfATurn();
    for (auto _ : state) s.Turn();
    state.counters["units"] = static_cast<double>(s.units.size());
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TurnReports)->Unit(benchmark::kMicrosecond);

void BM_MemcpyOfTurnBytes(benchmark::State& state) {
    BenchServer& s = Server();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const size_t bytes = BytesOfATurn();
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyOfTurnBytes)->Unit(benchmark::kMicrosecond);

constexpr uint32_t kEveryValue = ~(reports::kBitItems | reports::kBitEquipment);

void BM_UnitChangeEveryField(benchmark::State& state) {
    BenchServer& s = Server();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) reports::ReportUnitChange(s.hero, s.players[0], kEveryValue);
    state.counters["bytes"] = g_unitChangeMessage.GetSize();
}
BENCHMARK(BM_UnitChangeEveryField);

void BM_EncodeUnitChangeAlone(benchmark::State& state) {
    BenchServer& s = Server();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    reports::ReportUnitChange(s.hero, s.players[0], kEveryValue);
    MsgUnitChange message = g_unitChangeMessage;
    std::vector<uint8_t> out;
    out.reserve(2048);
    NetByteSink sink(out);
    for (auto _ : state) {
        out.clear();
        message.Write(sink);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_EncodeUnitChangeAlone);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"BM_TurnReports", "BM_MemcpyOfTurnBytes"},
                                 {"BM_UnitChangeEveryField", "BM_EncodeUnitChangeAlone"}});
}
