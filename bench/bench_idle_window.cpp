// libs: platform
// The game program as a person leaves it standing: its main menu, and a
// mission where nothing moves, in an 800x600 window on a display without a
// graphics processor (an Xvfb of our own) beside the same headless. Each is
// the kestra2 process's processor time over a stretch of wall time once the
// screen is up, the figure a loaded machine leaves alone: a display that is
// fed whole frames when nothing changed shows as a share far above the
// headless one.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_main.h"
#include "platform/dynlib.h"
#include "platform/fs.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kSettle = 1500ms;   // after the screen is up, before measuring
constexpr auto kMeasure = 6000ms;  // the stretch measured

const std::string& Root() {
    static const std::string root = platform::TempDirectory() + "kestra-bench-idle-" + std::to_string(::getpid());
    return root;
}

// The demo data, made once by the kit beside this program's build.
const std::string& Data() {
    static const std::string dir = [] {
        const std::string data = Root() + "/data";
        fs::create_directories(Root());
        std::atexit([] { fs::remove_all(Root()); });
        const std::string command = "'" + platform::ProgramDirectory() + "/../bin/kdata' demo '" + data + "' >/dev/null";
        if (std::system(command.c_str()) != 0) return std::string();
        return data;
    }();
    return dir;
}

// A display of our own for the run, ended with the program.
class Display {
public:
    static Display& Get() {
        static Display display;
        return display;
    }
    bool Up() const { return pid_ > 0; }
    const std::string& Name() const { return name_; }

private:
    Display() {
        if (std::system("command -v Xvfb >/dev/null") != 0) return;
        for (int n = 100 + ::getpid() % 500, tries = 0; tries < 20; ++n, ++tries) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (fs::exists(lock)) continue;
            name_ = ":" + std::to_string(n);
            pid_ = ::fork();
            if (pid_ == 0) {
                const int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, 1), ::dup2(null, 2);
                ::execlp("Xvfb", "Xvfb", name_.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                         static_cast<char*>(nullptr));
                ::_exit(127);
            }
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            for (int i = 0; i < 100 && !fs::exists(socket); ++i) std::this_thread::sleep_for(50ms);
            if (fs::exists(socket)) return;
            Stop();
        }
    }
    ~Display() { Stop(); }
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid_ = -1;
    std::string name_;
};

// Processor seconds of a process so far, from the kernel's clock ticks.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    double user = 0, system = 0;
    // Fields 3 .. 15 follow the name; user time is the 14th, system the 15th.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) user = std::atof(field.c_str());
        if (i == 15) system = std::atof(field.c_str());
    }
    return (user + system) / double(::sysconf(_SC_CLK_TCK));
}

// The steps to the screen left standing; the frame "ready" says it is up.
const char* const kMenuScript =
    "until screen CMainMenuScreen 60000\n"
    "frame ready\n"
    "wait 20000\n"
    "quit\n";
// A new campaign: its first mission, the traveller's talk closed, the hero
// standing where the mission put him.
const char* const kMissionScript =
    "until screen CMainMenuScreen 60000\n"
    "click 336 160\n"
    "until flags 1 60000\n"
    "wait 1500\n"
    "click 397 368\n"
    "wait 1000\n"
    "frame ready\n"
    "wait 20000\n"
    "quit\n";

void Idle(benchmark::State& state, const char* script, bool window) {
    if (Data().empty()) return state.SkipWithError("kdata demo failed");
    if (window && !Display::Get().Up()) return state.SkipWithError("no Xvfb here");
    const std::string dir = Root() + (window ? "/window-" : "/headless-") + std::to_string(state.range(0));
    const std::string frames = dir + "/frames", config = dir + "/config", play = dir + "/idle.play";
    fs::remove_all(dir);
    fs::create_directories(frames);
    fs::create_directories(config);
    std::ofstream(play) << script;
    const std::string program = platform::ProgramDirectory() + "/../bin/kestra2";
    for (auto _ : state) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("KESTRA_AUDIO", "headless", 1);
            ::setenv("KESTRA_CONFIG_DIR", config.c_str(), 1);
            ::unsetenv("KESTRA_CLOCK");
            if (window) {
                ::setenv("DISPLAY", Display::Get().Name().c_str(), 1);
                ::setenv("KESTRA_VIDEO", "sdl", 1);
            } else {
                ::setenv("KESTRA_VIDEO", "headless", 1);
            }
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1), ::dup2(null, 2);
            ::execl(program.c_str(), program.c_str(), "-window", "-800", "--data", Data().c_str(), "--play", play.c_str(),
                    "--frames", frames.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        while (!fs::exists(frames + "/ready.png") && std::chrono::steady_clock::now() < deadline &&
               ::waitpid(pid, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(20ms);
        double cpu = -1, wall = 0;
        if (fs::exists(frames + "/ready.png")) {
            std::this_thread::sleep_for(kSettle);
            const double cpuStart = CpuSeconds(pid);
            const auto wallStart = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(kMeasure);
            const double cpuEnd = CpuSeconds(pid);
            wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
            if (cpuStart >= 0 && cpuEnd >= 0) cpu = cpuEnd - cpuStart;
        }
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        if (cpu < 0) return state.SkipWithError("the program did not reach the screen");
        state.SetIterationTime(cpu);
        state.counters["cpu_share_pct"] = 100 * cpu / wall;
        state.counters["wall_s"] = wall;
    }
}

void BM_WindowMenu(benchmark::State& state) { Idle(state, kMenuScript, true); }
void BM_HeadlessMenu(benchmark::State& state) { Idle(state, kMenuScript, false); }
void BM_WindowMission(benchmark::State& state) { Idle(state, kMissionScript, true); }
void BM_HeadlessMission(benchmark::State& state) { Idle(state, kMissionScript, false); }

BENCHMARK(BM_WindowMenu)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HeadlessMenu)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WindowMission)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HeadlessMission)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"BM_WindowMenu/0/iterations:1/manual_time", "BM_HeadlessMenu/0/iterations:1/manual_time"},
                                 {"BM_WindowMission/0/iterations:1/manual_time",
                                  "BM_HeadlessMission/0/iterations:1/manual_time"}});
}
