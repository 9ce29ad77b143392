// libs: media kit
// Decoding and presenting one movie frame, as a share of the movie's frame
// period: the demo movie (320x180) doubled into 640x360, and a 640x480 movie
// at normal size. The reference is the 100 ms period itself (manual time).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/ratio_main.h"
#include "bench/source_dir.h"
#include "media/movie_player.h"
#include "media/video.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "resources/registry.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "tests/support/memory_surface.h"
#include "tools/kit/movie_writer.h"
#include "tools/kit/output.h"

namespace {

using test_support::MemorySurface;

// Measures how much of a 100 ms frame period goes into one movie frame. The first call of Dir
// writes two movies and their registry files into a temporary directory and adds it to the search
// path; later calls return the same path. PlayFrames therefore calls it before loading a movie by
// its bare name, then steps a manual clock and plays into a memory surface. A third benchmark
// reports the period itself, and main sets the other two against it.
std::string Dir() {
    static const std::string dir = [] {
        const std::string d = platform::TempDirectory() + "kestra-bench-movie";
        platform::MakeDirectories(d);
        AddSearchDirectory(d.c_str());
        g_appActive = true;
        std::ifstream in(bench::SourceDir() + "/data/movies/intro/01.json");
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        kit::WriteOutputFile(d + "/demo.smk", kit::BuildMovie(kit::ReadMovieSource(text, "demo")));
        // A 640x480 movie of moving bands.
        kit::MovieSource large;
        large.width = 640;
        large.height = 480;
        for (int f = 0; f < 20; ++f) {
            kit::MovieFrame fr;
            fr.indices.resize(640 * 480);
            // Frame f shifts the pattern by one index, so consecutive frames differ. The largest
            // index is 79 + 59 + 19 = 157, so the modulo never wraps.
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x) fr.indices[size_t(y) * 640 + size_t(x)] = uint8_t((x / 8 + y / 8 + f) % 200);
            // Only the first frame carries a palette; the others leave theirs unset.
            if (f == 0) {
                fr.palette.emplace();
                for (int i = 0; i < 256; ++i) (*fr.palette)[size_t(i)] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
            }
            large.frames.push_back(std::move(fr));
        }
        kit::WriteOutputFile(d + "/large.smk", kit::BuildMovie(large));
        CRegistry reg;
        reg.SetInt("Common", "startx", 0);
        for (const char* name : {"/demo.reg", "/large.reg"}) {
            CFile out((d + name).c_str(), CFile::modeCreate | CFile::modeWrite);
            reg.Write(out);
        }
        return d;
    }();
    return dir;
}

void PlayFrames(benchmark::State& state, const char* movie) {
    Dir();
    // Each call finds its frame due: the clock moves a period per iteration.
    platform::ManualClock clock;
    // The local clock is installed globally, so the old one is put back on both ways out, before
    // this one goes out of scope.
    platform::Clock* previous = platform::SetClock(&clock);
    MemorySurface surface(640, 480);
    CMoviePlayer player;
    player.SetSurface(&surface, platform::kMasks565);
    if (!player.LoadScript(movie, 640, 360)) {
        platform::SetClock(previous);
        state.SkipWithError("cannot open the movie");
        return;
    }
    for (auto _ : state) {
        clock.Advance(100);
        // A false return is taken as the end of the movie: it is loaded again with the timer
        // paused, so that opening it is not charged to the frames.
        if (!player.PlayFrame(0)) {
            state.PauseTiming();
            player.Reset();
            player.LoadScript(movie, 640, 360);
            state.ResumeTiming();
        }
    }
    platform::SetClock(previous);
}

void BM_DemoFrameDoubled(benchmark::State& state) { PlayFrames(state, "demo.smk"); }
void BM_LargeFrameNormal(benchmark::State& state) { PlayFrames(state, "large.smk"); }
void BM_FramePeriod100ms(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(0.1);
}

}  // namespace

BENCHMARK(BM_DemoFrameDoubled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeFrameNormal)->Unit(benchmark::kMillisecond);
// Manual time adds up the 0.1 s each iteration reports, without waiting. The fixed count and the
// manual timing add suffixes to the name, which the pairs in main must repeat exactly.
BENCHMARK(BM_FramePeriod100ms)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv, {{"BM_DemoFrameDoubled", "BM_FramePeriod100ms/iterations:10/manual_time"},
                                             {"BM_LargeFrameNormal", "BM_FramePeriod100ms/iterations:10/manual_time"}});
}
