// libs: shell
// The game program in this process on the demo data, headless. Start-up to
// the main menu beside reading every required archive's bytes once, both on
// memory the process already holds (see main); the idle main menu beside a
// bare message loop waiting for frames at the same rate, both measured in
// processor time over 2 s of wall time, so a busy wait shows as a ratio far
// above 1 and a share near 100 %.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ratio_main.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/message_loop.h"
#include "platform/message_queue.h"
#include "shell/core/command_line.h"
#include "shell/game_app.h"

namespace {

namespace fs = std::filesystem;

constexpr double kIdleSeconds = 2.0;
const char* const kRequiredArchives[] = {"graphics.res", "main.res", "patch.res", "world.res",
                                         "sfx.res",      "movies.res", "scenario.res"};

double CpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The demo data, made once by the kit beside this program's build.
const std::string& Install() {
    static const std::string dir = [] {
        const std::string root = platform::TempDirectory() + "kestra-bench-shell-" + std::to_string(::getpid());
        const std::string kdata = platform::ProgramDirectory() + "/../bin/kdata";
        const std::string command = "'" + kdata + "' demo '" + root + "' >/dev/null";
        if (std::system(command.c_str()) != 0) return std::string();
        std::atexit([] { fs::remove_all(platform::TempDirectory() + "kestra-bench-shell-" + std::to_string(::getpid())); });
        return root;
    }();
    return dir;
}

// Starts the program to its main menu; `onMenu` runs on the first pass that
// shows it and returns true to close the program.
template <typename OnMenu>
bool RunToMenu(OnMenu onMenu) {
    std::string error;
    if (!shell::TheCommandLine().Parse({"--data", Install(), "-window"}, &error)) return false;
    const std::string cwd = platform::CurrentDirectory();
    int exit = -1;
    bool shown = false;
    {
        shell::CGameApp app;
        app.SetBeforeLoop([&](shell::CMainWindow& w) {
            w.SetAfterPass([&] {
                if (w.ShownScreenName() != "CMainMenuScreen") return;
                shown = true;
                if (onMenu()) w.RequestClose();
            });
        });
        exit = app.Run();
    }
    platform::SetCurrentDirectory(cwd);
    return exit == 0 && shown;
}

void Prepare(benchmark::State& state) {
    ::setenv("KESTRA_VIDEO", "headless", 1);
    ::setenv("KESTRA_AUDIO", "headless", 1);
    ::setenv("KESTRA_CONFIG_DIR", (platform::TempDirectory() + "kestra-bench-shell-config").c_str(), 1);
    if (Install().empty()) state.SkipWithError("kdata demo failed");
}

long MinorFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void BM_StartupToMenu(benchmark::State& state) {
    Prepare(state);
    // Time moves a step a pass, so the start-up picture's 5 s pass at once
    // and only the work is timed.
    platform::StepClock clock(50);
    platform::Clock* old = platform::SetClock(&clock);
    // One start first, as the reading's first pass warms its buffer.
    clock.Reset(50);
    if (!RunToMenu([] { return true; })) state.SkipWithError("the program did not reach its main menu");
    long freshPages = 0;
    for (auto _ : state) {
        clock.Reset(50);
        // Up to the first pass that shows the menu; the shutdown after it is
        // timed neither on the clock nor in processor time.
        const auto start = std::chrono::steady_clock::now();
        const long faults = MinorFaults();
        double seconds = 0;
        bool paused = false;
        if (!RunToMenu([&] {
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                state.PauseTiming();
                freshPages += MinorFaults() - faults;
                paused = true;
                return true;
            }))
            state.SkipWithError("the program did not reach its main menu");
        if (paused) state.ResumeTiming();
        state.SetIterationTime(seconds);
    }
    // Pages the kernel had to hand out during start-up: near 0 when the
    // figure is the program's own work.
    state.counters["fresh_pages"] = benchmark::Counter(double(freshPages), benchmark::Counter::kAvgIterations);
    platform::SetClock(old);
}
// Processor time of the whole process: start-up may load on other threads.
BENCHMARK(BM_StartupToMenu)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_ReadRequiredArchives(benchmark::State& state) {
    Prepare(state);
    std::vector<char> bytes;
    for (auto _ : state) {
        for (const char* name : kRequiredArchives) {
            const std::string path = Install() + "/" + name;
            bytes.resize(size_t(fs::file_size(path)));
            std::ifstream in(path, std::ios::binary);
            in.read(bytes.data(), std::streamsize(bytes.size()));
            benchmark::DoNotOptimize(bytes.data());
        }
    }
}
BENCHMARK(BM_ReadRequiredArchives)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Processor time over kIdleSeconds of wall time with the main menu shown,
// on the system clock.
void BM_IdleMainMenu(benchmark::State& state) {
    Prepare(state);
    for (auto _ : state) {
        double cpuStart = 0;
        std::chrono::steady_clock::time_point wallStart;
        bool started = false;
        double cpu = 0, wall = 0;
        const bool ok = RunToMenu([&] {
            if (!started) {
                started = true;
                cpuStart = CpuSeconds();
                wallStart = std::chrono::steady_clock::now();
                return false;
            }
            wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
            if (wall < kIdleSeconds) return false;
            cpu = CpuSeconds() - cpuStart;
            return true;
        });
        if (!ok) state.SkipWithError("the program did not reach its main menu");
        state.SetIterationTime(cpu);
        state.counters["cpu_share_of_wall"] = wall > 0 ? cpu / wall : 0;
    }
}
BENCHMARK(BM_IdleMainMenu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The same wall time of a loop with nothing in it but a deadline every frame.
void BM_IdleEmptyLoop(benchmark::State& state) {
    for (auto _ : state) {
        platform::MessageWindow window;
        const double cpuStart = CpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        platform::RunMessageLoop(window, [&]() -> uint64_t {
            if (std::chrono::steady_clock::now() - wallStart >= std::chrono::duration<double>(kIdleSeconds))
                window.PostMessage(platform::WM_QUIT, 0, 0);
            return platform::TimeMs64() + 33;
        });
        state.SetIterationTime(CpuSeconds() - cpuStart);
    }
}
BENCHMARK(BM_IdleEmptyLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // Freed memory stays in the process, for start-up as for the reading's
    // reused buffer. Otherwise each start-up asks the kernel for some 1100
    // fresh pages the shutdown before gave back; on a virtual machine where
    // a fresh page costs 40 us, not a bare machine's fraction of one, those
    // were most of the figure, and the reading paid for none.
    ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return bench::RunWithRatios(
        argc, argv,
        {{"BM_StartupToMenu/iterations:5/process_time/manual_time", "BM_ReadRequiredArchives/process_time"},
         {"BM_IdleMainMenu/iterations:1/manual_time", "BM_IdleEmptyLoop/iterations:1/manual_time"}});
}
