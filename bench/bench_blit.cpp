// libs: media
// Whole uncompressed pictures blitted into a 1024x768 back buffer: a 16-bit
// one (a row copy each) and an 8-bit one through a colour row, each beside a
// memcpy of the same frame. A second pass draws the interface's smaller
// pictures, 200 of 96x64 placed across the screen and its edges.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench/back_buffer.h"
#include "bench/ratio_main.h"
#include "media/blit.h"
#include "media/video.h"

namespace {

using bench::BackBuffer;

constexpr int kWidth = bench::kScreenWidth, kHeight = bench::kScreenHeight;
constexpr size_t kFramePixels = bench::kScreenPixels;

struct Pictures {
    std::vector<uint16_t> wide16 = std::vector<uint16_t>(kFramePixels);
    std::vector<uint8_t> wide8 = std::vector<uint8_t>(kFramePixels);
    std::vector<uint16_t> row = std::vector<uint16_t>(256);
    std::vector<std::pair<int, int>> places;
    Pictures() {
        std::mt19937 rng(7);
        for (auto& p : wide16) p = uint16_t(rng());
        for (auto& p : wide8) p = uint8_t(rng());
        for (int i = 0; i < 256; ++i) row[size_t(i)] = uint16_t(i * 0x0101 + 3);
        std::uniform_int_distribution<int> px(-48, kWidth - 48), py(-32, kHeight - 32);
        for (int i = 0; i < 200; ++i) places.emplace_back(px(rng), py(rng));
    }
    // Frames' worth of pixels the panels write, the parts off screen cut.
    double PanelFrames() const {
        double n = 0;
        for (const auto& [x, y] : places)
            n += double(std::max(0, std::min(x + 96, kWidth) - std::max(x, 0))) *
                 std::max(0, std::min(y + 64, kHeight) - std::max(y, 0));
        return n / double(kFramePixels);
    }
};

void BM_BlitBitmap16Screen(benchmark::State& state) {
    BackBuffer buffer;
    const Pictures p;
    for (auto _ : state) {
        BlitBitmap16(0, 0, 0, 0, kWidth, kHeight, p.wide16.data(), kWidth, kHeight);
        benchmark::DoNotOptimize(buffer.pixels.data());
        benchmark::ClobberMemory();
    }
}

void BM_BlitBitmap8Screen(benchmark::State& state) {
    BackBuffer buffer;
    const Pictures p;
    for (auto _ : state) {
        BlitBitmap8(0, 0, 0, 0, kWidth, kHeight, p.wide8.data(), kWidth, kHeight, p.row.data());
        benchmark::DoNotOptimize(buffer.pixels.data());
        benchmark::ClobberMemory();
    }
}

// 200 pictures of 96x64 (the counter gives the frames' worth they write).
void BM_BlitBitmap16Panels(benchmark::State& state) {
    BackBuffer buffer;
    const Pictures p;
    for (auto _ : state) {
        for (const auto& [x, y] : p.places) BlitBitmap16(x, y, 0, 0, 96, 64, p.wide16.data(), 96, 64);
        benchmark::DoNotOptimize(buffer.pixels.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames"] = p.PanelFrames();
}

void BM_BlitBitmap8Panels(benchmark::State& state) {
    BackBuffer buffer;
    const Pictures p;
    for (auto _ : state) {
        for (const auto& [x, y] : p.places) BlitBitmap8(x, y, 0, 0, 96, 64, p.wide8.data(), 96, 64, p.row.data());
        benchmark::DoNotOptimize(buffer.pixels.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames"] = p.PanelFrames();
}

void BM_MemcpyFrame(benchmark::State& state) { bench::MemcpyFrame(state); }

BENCHMARK(BM_BlitBitmap16Screen);
BENCHMARK(BM_BlitBitmap8Screen);
BENCHMARK(BM_BlitBitmap16Panels);
BENCHMARK(BM_BlitBitmap8Panels);
BENCHMARK(BM_MemcpyFrame);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"BM_BlitBitmap16Screen", "BM_MemcpyFrame"},
                                 {"BM_BlitBitmap8Screen", "BM_MemcpyFrame"},
                                 {"BM_BlitBitmap16Panels", "BM_MemcpyFrame"},
                                 {"BM_BlitBitmap8Panels", "BM_MemcpyFrame"}});
}
