// libs: server kit
// One segment of requests as the server takes them: 100 unit orders from
// each of 16 admitted clients, queued on their connections as received
// blocks and handled by PumpMessages (decode, lookups, grouping, the AI's
// order), beside decoding the same bytes alone. The ratio is what handling
// adds to reading the wire.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstring>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/demo_server.h"
#include "bench/ratio_main.h"
#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "platform/fs.h"
#include "resources/res_file.h"
#include "server/game_server.h"
#include "tools/kit/data_writer.h"
#include "tools/kit/map_source.h"
#include "tools/kit/map_writer.h"
#include "tools/kit/output.h"
#include "world/player.h"
#include "world/unit.h"

namespace {

// Measures what the server spends on a batch of unit orders and what decoding alone costs.
// Server() builds one shared BenchServer on first use: it loads the demo map, admits the clients,
// gives each a hero and encodes that client's orders once into a byte vector. BM_PumpUnitOrders
// copies those bytes into driver blocks with the clock stopped, then times PumpMessages.
// BM_DecodeUnitOrdersAlone reads the same vectors in place, with no connection or server involved
// in the loop.
constexpr int kClients = 16;
constexpr int kOrders = 100;

struct Client {
    CBufferManager* connection = nullptr;
    std::vector<uint8_t> bytes;  // the orders and the closing segment message
};

struct BenchServer {
    BenchServer() {
        folder = bench::MakeDemoServerFolder("requests");
        if (folder.empty()) return;
        g_serverDriver.SetTransport(&transport);
        server = std::make_unique<GameServer>();
        server->mapLoader.sides = {2, 40, 1};
        if (server->Init(GameServer::kDedicated) != 0 || server->LoadMap("demo_large.alm") != 0) {
            error = "the demo server did not start";
            return;
        }
        for (int i = 0; i < kClients; ++i) {
            Client c;
            c.connection = g_serverDriver.CreateConnection(static_cast<uint32_t>(i + 1));
            g_serverDriver.Pump();
            c.connection->SetUserData(-1);
            const std::string name = "P" + std::to_string(i);
            // Spreads the heroes over a 4 by 4 grid with a step of 6, one coordinate in the low
            // byte and the other in the high byte. Client 6 gets 72 and 66, packed as 72 + 66 *
            // 256 = 16968. It is set before AdmitClient and CreateHero run for this client.
            server->mapLoader.dropLocations = {static_cast<uint16_t>((60 + 6 * (i % 4)) | (60 + 6 * (i / 4)) << 8)};
            server->AdmitClient(1, static_cast<uint32_t>(i), name, c.connection, 0);
            Player* p = g_playerList->FindByName(name);
            if (!p || !server->CreateHero(p, 25, 25, 25, 25, 1, 0)) {
                error = "a player was not admitted";
                return;
            }
            server->EnterMission(p, true);
            NetByteSink sink(c.bytes);
            for (int k = 0; k < kOrders; ++k) {
                MsgUnitOrder order;
                order.command = CM_Move;
                // Consecutive orders name different targets: x runs through 50 to 89 and wraps, y
                // grows by one every four orders. The last, k = 99, goes to 69, 74.
                order.x = static_cast<uint16_t>(50 + k % 40);
                order.y = static_cast<uint16_t>(50 + k / 4);
                // The order carries the hero's id, so the hero must exist before the bytes are
                // encoded.
                order.MsgUnitPush(static_cast<uint16_t>(p->hero->id));
                order.Write(sink);
            }
            MsgNewSegment end;
            end.command = kSegmentCommand;
            end.value = 1;
            end.Write(sink);
            clients.push_back(std::move(c));
        }
        g_serverDriver.FlushAll();
    }
    ~BenchServer() {
        // The server goes first, so it is destroyed before its folder is deleted. The error_code
        // overload keeps a failed removal from throwing out of the destructor.
        server.reset();
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
    // Each client's bytes into its connection as received blocks.
    void Queue() {
        for (Client& c : clients) {
            size_t at = 0;
            while (at < c.bytes.size()) {
                NetBlock* b = g_serverDriver.AllocBlock();
                b->Reset();
                // The split goes by size alone, so a message may begin in one block and end in the
                // next.
                const size_t n = std::min<size_t>(kBlockPayload, c.bytes.size() - at);
                std::memcpy(b->Payload(), c.bytes.data() + at, n);
                b->writePos = static_cast<int32_t>(n);
                at += n;
                // Only the block that reaches the end of the bytes counts a segment, matching the
                // single closing message. When the size is an exact multiple of the payload, the
                // last full block carries the mark and no empty block follows.
                b->packet.segmentCount = at == c.bytes.size() ? 1 : 0;
                c.connection->ReceiveData(b);
            }
        }
    }

    bench::DroppingTransport transport{5};
    std::unique_ptr<GameServer> server;
    std::vector<Client> clients;
    std::string folder, error;
};

BenchServer& Server() {
    static BenchServer s;
    return s;
}

void BM_PumpUnitOrders(benchmark::State& state) {
    BenchServer& s = Server();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) {
        // Refilling the connections has to happen in each iteration but is not part of the
        // handling, so the clock stands still until PumpMessages.
        state.PauseTiming();
        s.Queue();
        // A pump opens the next round of each connection's message allowance.
        g_serverDriver.Pump();
        state.ResumeTiming();
        s.server->PumpMessages();
    }
    // Counts 16 * 100 = 1600 orders per iteration; the closing segment messages are left out.
    state.SetItemsProcessed(state.iterations() * kClients * kOrders);
}
BENCHMARK(BM_PumpUnitOrders)->Unit(benchmark::kMicrosecond);

void BM_DecodeUnitOrdersAlone(benchmark::State& state) {
    BenchServer& s = Server();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    int64_t decoded = 0;
    for (auto _ : state)
        for (const Client& c : s.clients) {
            NetSpanSource in(c.bytes.data(), c.bytes.size());
            const DecodeOrigin origin{true, 16, c.connection->GetConnectionId()};
            uint8_t command = 0;
            // The command byte comes first and selects how DecodeNetMessage reads the rest,
            // leaving the source at the next message.
            while (in.Remaining() > 0 && in.Read(&command, 1)) {
                const DecodeResult r = DecodeNetMessage(command, in, origin);
                benchmark::DoNotOptimize(r.message);
                // Without a decoded message the start of the next one is unknown, so the rest of
                // this client's bytes is skipped.
                if (!r.message) break;
                ++decoded;
            }
        }
    state.SetItemsProcessed(state.iterations() * kClients * kOrders);
    // Average messages per iteration, closing ones included: 1616 when everything decodes, so a
    // lower figure shows that decoding stopped early.
    state.counters["decoded"] = static_cast<double>(decoded) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DecodeUnitOrdersAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv, {{"BM_PumpUnitOrders", "BM_DecodeUnitOrdersAlone"}});
}
