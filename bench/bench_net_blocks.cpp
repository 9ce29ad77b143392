// libs: net
// Bytes through the loop-back pair of drivers, block by block: the server
// writes 128-byte chunks, flushes, and the client reads them back. The plain
// reference copies the same bytes with memcpy.
#include <cstring>
#include <vector>

#include "bench/ratio_main.h"
#include "net/hl_driver.h"

namespace {

constexpr int kChunk = 128;
constexpr int kBlocks = 32;
constexpr int kBytes = kBlocks * kBlockPayload;

void BM_LoopbackBlocks(benchmark::State& state) {
    CHLDriver server(1), client(0);
    server.ConnectLocal(&client);
    client.ConnectLocal(&server);
    server.Pump();
    client.Pump();
    CBufferManager* out = server.GetLoopbackConnection();
    CBufferManager* in = client.GetLoopbackConnection();
    std::vector<uint8_t> src(kChunk, 0x5A), dst(kChunk);
    for (auto _ : state) {
        for (int i = 0; i < kBytes; i += kChunk) out->Write(src.data(), kChunk);
        out->Flush();
        for (int i = 0; i < kBytes; i += kChunk) in->Read(dst.data(), kChunk);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kBytes});
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlocks,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoopbackBlocks);

void BM_MemcpyReference(benchmark::State& state) {
    std::vector<uint8_t> src(kBytes, 0x5A), dst(kBytes);
    for (auto _ : state) {
        for (int i = 0; i < kBytes; i += kChunk) std::memcpy(dst.data() + i, src.data() + i, kChunk);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kBytes});
}
BENCHMARK(BM_MemcpyReference);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv, {{"BM_LoopbackBlocks", "BM_MemcpyReference"}});
}
