// libs: shell
// Mission 10 of the demo data running in the program's own main window,
// headless, over the embedded server: one pass of the mission loop with one
// tick and one frame due, beside the same tick's parts called directly (the
// server's step, the segment's dispatch, the tick and the frame sent to the
// screens). The ratio less 1 is the loop's own cost per tick. The pointer
// rests on the map away from the edges, so the view does not scroll: a
// scroll would move what the frame draws, which the parts do not. The two
// run interleaved, so both see the same stretch of the mission.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_main.h"
#include "client/view/game_view.h"
#include "media/font.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "net/hl_driver.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/fs.h"
#include "platform/messages.h"
#include "platform/video.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "server/game_server.h"
#include "shell/core/scenario_functions.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "ui/toolkit/ui_host.h"

namespace {

namespace fs = std::filesystem;

std::string InstallRoot() { return platform::TempDirectory() + "kestra-bench-mission-" + std::to_string(::getpid()); }

// The demo data, made once by the kit beside this program's build.
const std::string& Install() {
    static const std::string dir = [] {
        const std::string root = InstallRoot();
        const std::string kdata = platform::ProgramDirectory() + "/../bin/kdata";
        const std::string command = "'" + kdata + "' demo '" + root + "' >/dev/null";
        if (std::system(command.c_str()) != 0) return std::string();
        std::atexit([] { fs::remove_all(InstallRoot()); });
        return root;
    }();
    return dir;
}

// The campaign as far as the mission reads it: standing at location 10.
int32_t g_vars[1024];
int32_t GetVar(int32_t i) { return i >= 0 && i < 1024 ? g_vars[i] : 0; }
void SetVar(int32_t i, int32_t v) {
    if (i >= 0 && i < 1024) g_vars[i] = v;
}
const CScenarioLocation kLocationTen{0, 10, {}};
const CScenarioLocation* CurrentLocation() { return &kLocationTen; }

// The window with mission 10 up, on a manual clock.
struct Mission {
    platform::ManualClock clock;
    platform::Clock* oldClock = nullptr;
    std::string oldDir;
    std::unique_ptr<shell::CMainWindow> window;
    shell::ScenarioFunctions functions{};
    bool ok = false;

    Mission() {
        ::setenv("KESTRA_AUDIO", "headless", 1);
        if (Install().empty()) return;
        oldDir = platform::CurrentDirectory();
        platform::SetCurrentDirectory(Install());
        oldClock = platform::SetClock(&clock);
        clock.Set(10000);
        AddSearchDirectory(Install().c_str());
        for (const char* a : {"graphics.res", "main.res", "patch.res", "world.res", "sfx.res", "scenario.res"})
            MountArchive(a);
        shell::LoadStartupTables();
        LoadFonts();
        BuildTextColours();
        window = std::make_unique<shell::CMainWindow>("-640", "");
        platform::SetVideoDeviceFactory([] { return std::make_unique<platform::HeadlessVideoDevice>(); });
        SetScreenSize(window->screenWidth, window->screenHeight);
        if (InitVideo() != 1) return;
        SetUiMainWindow(window.get());
        window->CreateScreens();
        window->InitMedia();
        functions.ScenarioGetVar = GetVar;
        functions.ScenarioSetVar = SetVar;
        functions.ScenarioGetCurrentLocation = CurrentLocation;
        window->scenario = &functions;
        shell::CMainWindow& w = *window;
        w.StartSinglePlayer();
        w.profile.SetResult(40, 36, 25, 17, 1);
        // The waits move the clock a little each pass.
        if (!w.gameView->Connect() || !w.profile.WaitForServer()) return;
        w.settings.view.gameSpeed = 4;
        if (!w.StartMission(0)) return;
        w.focus = 1;
        g_directDraw->WarpCursor(w.screenWidth / 3, w.screenHeight / 2);
        while (w.PumpOneMessage() == platform::PumpResult::Handled) {
        }
        ok = true;
    }
    ~Mission() {
        window.reset();
        SetUiMainWindow(nullptr);
        ReleaseVideo();
        FreeFonts();
        shell::FreeStartupTables();
        g_resourceManager.Reset();
        platform::SetClock(oldClock == &platform::SystemClock() ? nullptr : oldClock);
        if (!oldDir.empty()) platform::SetCurrentDirectory(oldDir);
    }
    // Time for one tick and one frame.
    void NextTick() { clock.Advance(static_cast<uint64_t>(window->clock.Period())); }
};

Mission& TheMission() {
    static Mission m;
    return m;
}

Mission* Ready(benchmark::State& state) {
    Mission& m = TheMission();
    if (m.ok) return &m;
    state.SkipWithError("mission 10 did not come up");
    return nullptr;
}

// A figure taken after the mission ended would time another loop.
void CheckStillPlaying(benchmark::State& state, const shell::CMainWindow& w) {
    if (!(w.screenFlags & shell::kFlagMission) || !w.gameRunning || !g_gameServer)
        state.SkipWithError("the mission ended while it was measured");
}

void BM_MissionLoopPass(benchmark::State& state) {
    Mission* ready = Ready(state);
    if (!ready) return;
    Mission& m = *ready;
    shell::CMainWindow& w = *m.window;
    // The parts moved the time on without the game clock: anchored again,
    // the first pass does not catch up on their ticks.
    w.SetGameSpeed(w.settings.view.gameSpeed);
    const int32_t ticks = g_gameServer->CurrentTick();
    const uint64_t frames = w.FramesSent();
    for (auto _ : state) {
        m.NextTick();
        benchmark::DoNotOptimize(w.OnIdle());
    }
    CheckStillPlaying(state, w);
    // The game clock takes a window's first tick in the pass of the last
    // one before it and skips the period after: a tick a pass on the whole.
    const auto passes = static_cast<int64_t>(state.iterations());
    if (g_gameServer && (std::llabs(g_gameServer->CurrentTick() - ticks - passes) > 1 ||
                         static_cast<int64_t>(w.FramesSent() - frames) != passes))
        state.SkipWithError("the passes did not run a tick and a frame each");
}
BENCHMARK(BM_MissionLoopPass)->Unit(benchmark::kMicrosecond);

void BM_TickParts(benchmark::State& state) {
    Mission* ready = Ready(state);
    if (!ready) return;
    Mission& m = *ready;
    shell::CMainWindow& w = *m.window;
    for (auto _ : state) {
        m.NextTick();
        g_gameServer->FrameStep();
        g_clientDriver.Pump();
        w.gameView->DispatchServerMessages(100);
        w.rootScreen->OnMessage(platform::UM_TICK, 0, 0);
        w.rootScreen->OnMessage(platform::UM_FRAME, 0, 0);
    }
    CheckStillPlaying(state, w);
}
BENCHMARK(BM_TickParts)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunInterleavedWithRatios(argc, argv, 1, {{"BM_MissionLoopPass", "BM_TickParts"}});
}
