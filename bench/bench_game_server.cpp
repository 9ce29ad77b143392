// libs: server kit
// A server turn (16 FrameSteps) of 500 units in four computer sides on the
// large demo map, with four admitted players on a transport that drops what
// it is given, beside the world's own step (RunWorldSegment x 16) of the
// same world: the ratio is what the server adds around the world (segment
// messages to every player, flushes, the periodic pass, timing). The
// figure "tick_share" is one tick's time over the 31 ms tick at top speed.
#include <benchmark/benchmark.h>

#include "bench/demo_server.h"
#include "bench/ratio_main.h"
#include "net/hl_driver.h"
#include "server/game_server.h"
#include "world/unit_list.h"
#include "world/world_lists.h"

namespace {

constexpr int kTicks = GameServer::kTicksPerCycle;
constexpr double kTickMicroseconds = 31000.0;

// A running server on the demo data, made once, with four admitted players.
struct BenchServer {
    BenchServer() {
        if (!demo.error.empty()) return;
        for (uint32_t id = 1; id <= 4; ++id) {
            CBufferManager* c = g_serverDriver.CreateConnection(id);
            g_serverDriver.Pump();
            c->SetPlayerId(static_cast<int16_t>(15 + id));
        }
        units = g_unitList ? g_unitList->GetCount() : 0;
    }

    bench::DroppingTransport transport;
    bench::DemoServer demo{transport};
    std::unique_ptr<GameServer>& server = demo.server;
    std::string& error = demo.error;
    int units = 0;
};

BenchServer& Server() {
    static BenchServer s;
    return s;
}

void BM_ServerTurn(benchmark::State& state) {
    BenchServer& s = Server();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state)
        for (int i = 0; i < kTicks; ++i) s.server->FrameStep();
    state.counters["units"] = s.units;
    state.counters["tick_share"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kTicks * kTickMicroseconds * 1e-6,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ServerTurn)->Unit(benchmark::kMicrosecond);

void BM_WorldStepAlone(benchmark::State& state) {
    BenchServer& s = Server();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state)
        for (int i = 0; i < kTicks; ++i) RunWorldSegment();
}
BENCHMARK(BM_WorldStepAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv, {{"BM_ServerTurn", "BM_WorldStepAlone"}});
}
