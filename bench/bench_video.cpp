// libs: media resources platform
// A full-screen present and the view-ring unroll beside one plain memcpy of
// the same pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/ratio_main.h"
#include "media/video.h"

namespace {

// Times two presentation paths on a headless 800x600 display, with the copy sized to match each
// one. Display installs the device factory before InitVideo and, on leaving, releases video before
// clearing the factory. The benchmark arguments choose the present mode and the copy width, and
// main uses them to pair the results.
constexpr int kWidth = 800, kHeight = 600;

struct Display {
    Display() {
        platform::SetVideoDeviceFactory([] { return std::make_unique<platform::HeadlessVideoDevice>(); });
        SetScreenSize(kWidth, kHeight);
        InitVideo();
    }
    ~Display() {
        ReleaseVideo();
        platform::SetVideoDeviceFactory({});
    }
};

void BM_PresentScreen(benchmark::State& state) {
    Display display;
    // The flag is global, so it is put back to false after the loop to keep this run's mode out of
    // later benchmarks.
    g_bSafeVideo = state.range(0) != 0;
    for (auto _ : state) PresentScreen();
    g_bSafeVideo = false;
    // Two bytes per pixel: 800 x 600 x 2 = 960000 bytes an iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 2);
}

void BM_PresentViewRing(benchmark::State& state) {
    Display display;
    // The view is 160 pixels narrower than the screen, hence the 640-wide reference.
    SetClipRectLTRB(0, 0, kWidth - 160, kHeight);
    for (auto _ : state) PresentViewRing(3, 2, kWidth - 160, kHeight);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (kWidth - 160) * kHeight * 2);
}

void BM_MemcpyReference(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0)) * kHeight * 2;
    std::vector<uint8_t> src(bytes, 1), dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

BENCHMARK(BM_PresentScreen)->Arg(0)->Arg(1);
BENCHMARK(BM_PresentViewRing);
BENCHMARK(BM_MemcpyReference)->Arg(kWidth)->Arg(kWidth - 160);

}  // namespace

int main(int argc, char** argv) {
    // The suffix after the slash is the registered argument, so changing kWidth or an Arg means
    // changing these names too.
    return bench::RunWithRatios(argc, argv,
                                {{"BM_PresentScreen/0", "BM_MemcpyReference/800"},
                                 {"BM_PresentScreen/1", "BM_MemcpyReference/800"},
                                 {"BM_PresentViewRing", "BM_MemcpyReference/640"}});
}
