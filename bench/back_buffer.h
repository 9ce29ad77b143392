#pragma once
// A 1024x768 16-bit back buffer made the render target, and the plain
// reference of the drawing benches: a memcpy of one such frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "media/video.h"

namespace bench {

inline constexpr int kScreenWidth = 1024, kScreenHeight = 768;
inline constexpr size_t kScreenPixels = size_t(kScreenWidth) * kScreenHeight;

struct BackBuffer {
    std::vector<uint16_t> pixels = std::vector<uint16_t>(kScreenPixels, 0x2104);
    BackBuffer() {
        g_renderTarget.width = kScreenWidth;
        g_renderTarget.height = kScreenHeight;
        g_renderTarget.pitch = kScreenWidth * 2;
        g_renderTarget.bits = reinterpret_cast<uint8_t*>(pixels.data());
        g_clipRect = {0, 0, kScreenWidth, kScreenHeight};
    }
};

inline void MemcpyFrame(benchmark::State& state) {
    std::vector<uint16_t> src(kScreenPixels, 0x1234), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * 2);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace bench
