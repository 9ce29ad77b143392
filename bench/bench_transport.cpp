// libs: net
// Full blocks from a client to a server over 127.0.0.1: through a TCP/IP
// session (found, joined, its own receive thread) beside the native TCP
// transport, the plain reference. The ratio is session time / native time.
#include <cstring>
#include <thread>

#include "bench/ratio_main.h"
#include "net/hl_driver.h"
#include "net/ll_driver.h"

namespace {

constexpr int kBlocks = 64;
// Both ends are built with the same id.
constexpr CLlDriver::Guid kGuid = {0xBE, 0xAC, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

// A connected pair in one process. The drivers are declared before the transports that point to
// them, so they are destroyed after them. Each early return in the constructor leaves ok false,
// which the caller must check.
struct Link {
    CHLDriver serverDriver{1};
    CHLDriver clientDriver{0};
    CLlDriver server{kGuid, &serverDriver};
    CLlDriver client{kGuid, &clientDriver};
    CBufferManager* atServer = nullptr;
    bool ok = false;

    explicit Link(int kind) {
        serverDriver.SetTransport(&server);
        clientDriver.SetTransport(&client);
        ConnectionParams params{};
        std::strcpy(params.address, "127.0.0.1");
        server.SetProvider(kind);
        // Port 0 lets the system pick a free one; the client then asks the server which it got.
        server.SetPorts(0, 0);
        if (!server.StartServer(2, "bench", &params)) return;
        client.SetProvider(kind);
        client.SetPorts(server.BoundGamePort(), 0);
        if (!client.PrepareForConnect("127.0.0.1", nullptr)) return;
        SessionEntry* session = nullptr;
        // The native transport connects by address with a null session; the other kind must find
        // the server's session first.
        if (kind != kProviderTcp) {
            int n = 0;
            client.GetActiveServers(&session, &n, nullptr, 2000);
            if (n == 0) return;
        }
        if (!client.Connect("bench", session)) return;
        // The server may list the client a little after Connect returns, so it is polled for up to
        // 2000 sleeps of 1 ms.
        for (int i = 0; i < 2000 && server.GetClientCount() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The buffer is fetched only after this pump; if it is null, the link counts as failed.
        serverDriver.Pump();
        atServer = server.clients[0].buffer;
        ok = atServer != nullptr;
    }
    ~Link() {
        client.Disconnect();
        server.Disconnect();
    }
};

void SendBlocks(benchmark::State& state, int kind) {
    Link link(kind);
    if (!link.ok) {
        // SkipWithError only marks the run as failed, so the return is needed too.
        state.SkipWithError("no link");
        return;
    }
    std::vector<uint8_t> payload(kBlockPayload, 0x5A), back(kBlockPayload);
    for (auto _ : state) {
        // The whole batch is sent before any of it is read, so an iteration covers 64 blocks on
        // their way together.
        for (int i = 0; i < kBlocks; ++i) {
            // A new block for each send: after SendData it is neither touched nor freed here.
            NetBlock* b = link.clientDriver.AllocBlock();
            b->Reset();
            b->Append(payload.data(), kBlockPayload);
            link.client.SendData(link.client.self.connectionId, b);
        }
        for (int i = 0; i < kBlocks; ++i) {
            // Blocks arrive whole: a read that finds none takes nothing.
            while (!link.atServer->Read(back.data(), kBlockPayload)) std::this_thread::yield();
        }
        benchmark::DoNotOptimize(back.data());
    }
    // Blocks over elapsed time: 1000 iterations in 2 s give 32,000 blocks/s.
    state.counters["blocks/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlocks, benchmark::Counter::kIsRate);
}

void BM_SessionTcpBlocks(benchmark::State& state) { SendBlocks(state, kProviderDirectPlayTcp); }
// Wall time, because this thread's processor time would miss waiting and work done on other
// threads.
BENCHMARK(BM_SessionTcpBlocks)->UseRealTime();

void BM_NativeTcpBlocks(benchmark::State& state) { SendBlocks(state, kProviderTcp); }
BENCHMARK(BM_NativeTcpBlocks)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // UseRealTime adds "/real_time" to the reported name, so the pair must carry it.
    return bench::RunWithRatios(argc, argv, {{"BM_SessionTcpBlocks/real_time", "BM_NativeTcpBlocks/real_time"}});
}
