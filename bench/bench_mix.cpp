// libs: platform platform_audio
// Sixteen looping channels (mixed formats, volumes, pans and rates) mixed
// into one second of 22,050 Hz 16-bit stereo, beside one memcpy of the same
// 88,200 bytes. The "realtime" counter is the mix time over one second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/ratio_main.h"
#include "platform/audio.h"

namespace {

using platform::PcmFormat;

// Times a software mixer against a bare memory copy. Sixteen looping buffers are set up once,
// outside the timed loop, and each iteration then renders a full second of output from them and
// clears it. The copy moves the same number of bytes per iteration, so the ratio that main asks
// for compares equal amounts of sound data.
constexpr uint32_t kFrames = 22050;
constexpr size_t kOutputBytes = kFrames * 4;

struct Channels {
    platform::HeadlessAudioDevice device;
    std::vector<std::unique_ptr<platform::SoundBuffer>> buffers;

    Channels() {
        device.SetFormat(PcmFormat::Pcm(22050, 16, 2));
        const PcmFormat formats[] = {PcmFormat::Pcm(22050, 16, 1), PcmFormat::Pcm(22050, 16, 2),
                                     PcmFormat::Pcm(11025, 8, 1), PcmFormat::Pcm(22050, 8, 2)};
        for (int i = 0; i < 16; ++i) {
            const PcmFormat& f = formats[i % 4];
            // Half a second of data plus 7 * i whole frames, so the loops wrap at different
            // points. Channel 5 is 16-bit stereo: 44,100 + 4 * 35 = 44,240 bytes.
            auto b = device.CreateBuffer(f, f.avgBytesPerSec / 2 + f.blockAlign * 7 * i);
            uint8_t* p = nullptr;
            uint32_t n = 0;
            b->Lock(0, b->Size(), &p, &n, nullptr, nullptr);
            // The sine stays within 1 to 255, so the cast to a byte loses nothing; 16-bit buffers
            // get the same byte pattern, two bytes to a sample.
            for (uint32_t k = 0; k < n; ++k) p[k] = static_cast<uint8_t>(std::lround(127 * std::sin(k * 0.01 * (i + 1))) + 128);
            b->Unlock();
            b->SetVolume(-200 * i);
            b->SetPan(-8000 + 1000 * i);
            b->SetFrequency(11025 + 2000 * i);
            b->Play(true);
            buffers.push_back(std::move(b));
        }
    }
};

void BM_Mix16Channels(benchmark::State& state) {
    Channels channels;
    for (auto _ : state) {
        channels.device.Render(kFrames);
        channels.device.ClearOutput();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kOutputBytes));
    // Iterations per second, inverted, is seconds per iteration; as each renders one second, 0.002
    // means 0.2% of real time.
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MemcpyOutput(benchmark::State& state) {
    std::vector<uint8_t> src(kOutputBytes, 1), dst(kOutputBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kOutputBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kOutputBytes));
}

BENCHMARK(BM_Mix16Channels);
BENCHMARK(BM_MemcpyOutput);

}  // namespace

int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv, {{"BM_Mix16Channels", "BM_MemcpyOutput"}}); }
