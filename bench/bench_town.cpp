// libs: campaign kit
// One frame of each town on the demo data on a 1024x768 headless display,
// its animations running (the clock moves 20 ms a frame, so a step falls
// every few frames and the timers fire), beside a memcpy of one frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/back_buffer.h"
#include "bench/ratio_main.h"
#include "campaign/town_screen.h"
#include "media/mouse_pointer.h"
#include "media/video.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/fs.h"
#include "platform/messages.h"
#include "platform/video.h"
#include "resources/random.h"
#include "resources/res_file.h"
#include "ui/toolkit/ui_host.h"

namespace {

namespace fs = std::filesystem;

// The demo data, made once by the kit beside this program's build.
struct Demo {
    std::string root;
    Demo() {
        root = platform::TempDirectory() + "kestra-bench-town-" + std::to_string(::getpid());
        // Run through the shell, with quotes around both paths in case they hold spaces.
        const std::string command = "'" + platform::ProgramDirectory() + "/../bin/kdata' demo '" + root + "' >/dev/null";
        if (std::system(command.c_str()) != 0) std::abort();
        AddSearchDirectory(root.c_str());
        for (const char* a : {"graphics", "main", "sfx"}) MountArchive(a);
    }
    ~Demo() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Demo& TheDemo() {
    // Shared by the three towns and by repeated calls of each: made on the first call, removed at
    // exit. A run filtered down to the memcpy alone never makes it.
    static Demo demo;
    return demo;
}

// One body for the three towns. Town must take CTownScreen's constructor arguments and offer Show,
// Draw, AnimationFlags and Close.
template <typename Town>
void BM_TownFrame(benchmark::State& state) {
    TheDemo();
    platform::ManualClock clock;
    // Time starts at a fixed point and moves only in the loop, so the animation steps depend on
    // the frame number and not on the machine's speed.
    clock.Set(100000);
    platform::Clock* old = platform::SetClock(&clock);
    platform::SetVideoDeviceFactory([] { return std::make_unique<platform::HeadlessVideoDevice>(); });
    SetScreenSize(bench::kScreenWidth, bench::kScreenHeight);
    InitVideo();
    // A fixed seed, set again on each call, gives every run the same random numbers.
    SeedRandomWith(3);
    CRootWindow window;
    CVisualObject root{0, 0, 0, bench::kScreenWidth, bench::kScreenHeight, nullptr};
    window.SetRoot(&root);
    SetUiMainWindow(&window);
    const int left = (bench::kScreenWidth - 640) / 2, top = (bench::kScreenHeight - 480) / 2;
    auto* town = new Town(CTownScreen::kScreenId, left, top, left + 640, top + 480);
    root.AddChild(town);
    g_mousePointer.MoveTo(left + 300, top + 300);
    town->Show();
    for (auto _ : state) {
        // Moved before the drawing, so each frame sees a new time: something due every 100 ms
        // comes up on each fifth frame.
        clock.Advance(20);
        town->Draw();
        benchmark::ClobberMemory();
    }
    // Read while the town still exists, so it shows the state after the last frame.
    state.counters["flags"] = double(town->AnimationFlags());
    town->Close(platform::UM_OK);
    // Deletes the town, which was made with new; root itself is on the stack.
    root.DeleteAllChildren();
    SetUiMainWindow(nullptr);
    ReleaseVideo();
    platform::SetVideoDeviceFactory({});
    // The manual clock is a local and must be uninstalled before it goes. If the system clock was
    // in use before, null is passed in place of its address; another clock is put back as it was.
    platform::SetClock(old == &platform::SystemClock() ? nullptr : old);
}
// The given names replace the template spelling; the pairs in main look them up by exactly this
// text.
BENCHMARK(BM_TownFrame<CTownScreen>)->Name("BM_HumanTownFrame")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TownFrame<CDruidTownScreen>)->Name("BM_DruidTownFrame")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TownFrame<CVorunTownScreen>)->Name("BM_VorunTownFrame")->Unit(benchmark::kMicrosecond);

BENCHMARK(bench::MemcpyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"BM_HumanTownFrame", "bench::MemcpyFrame"},
                                 {"BM_DruidTownFrame", "bench::MemcpyFrame"},
                                 {"BM_VorunTownFrame", "bench::MemcpyFrame"}});
}
