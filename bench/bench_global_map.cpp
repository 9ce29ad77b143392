// libs: campaign kit
// The campaign map on the demo data: routes from where a new campaign starts
// to every place the campaign offers, planned over the road network, beside
// a plain breadth-first search over the same road pixels; and one frame of
// the map with its flags, route and text on a 1024x768 headless display,
// beside a memcpy of one frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/back_buffer.h"
#include "bench/ratio_main.h"
#include "campaign/global_map_paths.h"
#include "campaign/global_map_screen.h"
#include "media/font.h"
#include "media/mouse_pointer.h"
#include "media/picture.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/dynlib.h"
#include "platform/fs.h"
#include "platform/video.h"
#include "resources/res_file.h"
#include "shell/core/scenario_functions.h"
#include "ui/toolkit/ui_host.h"

namespace {

namespace fs = std::filesystem;

// The demo data, made once by the kit beside this program's build, its
// archives mounted, the campaign library bound and its campaign past
// mission 10 with every place opened.
struct Demo {
    std::string root;
    std::unique_ptr<platform::Library> library;
    shell::ScenarioFunctions functions{};
    MapPoint start;
    std::vector<MapPoint> targets;

    Demo() {
        root = platform::TempDirectory() + "kestra-bench-global-map-" + std::to_string(::getpid());
        const std::string command = "'" + platform::ProgramDirectory() + "/../bin/kdata' demo '" + root + "' >/dev/null";
        if (std::system(command.c_str()) != 0) std::abort();
        AddSearchDirectory(root.c_str());
        for (const char* a : {"graphics", "main", "sfx"}) MountArchive(a);
        library = platform::Library::Load("scenario.dll");
        if (!library) std::abort();
        functions.ScenarioGetAvailableLocations = reinterpret_cast<ScenarioGetAvailableLocationsFn>(
            library->ByName("ScenarioGetAvailableLocations"));
        functions.ScenarioEnterLocation = reinterpret_cast<ScenarioEnterLocationFn>(library->ByName("ScenarioEnterLocation"));
        reinterpret_cast<ScenarioNewGameFn>(library->ByName("ScenarioNewGame"))();
        const CScenarioLocation* here = reinterpret_cast<ScenarioGetCurrentLocationFn>(library->ByName("ScenarioGetCurrentLocation"))();
        start = {here->GetRect()->left, here->GetRect()->top};
        reinterpret_cast<ScenarioSetVarFn>(library->ByName("ScenarioSetVar"))(775, 1);
        reinterpret_cast<ScenarioLeaveLocationFn>(library->ByName("ScenarioLeaveLocation"))(nullptr);
        const ScenarioLocationList* offered = functions.ScenarioGetAvailableLocations();
        for (int32_t i = 0; i < offered->count; ++i)
            targets.push_back({offered->items[i]->GetRect()->left, offered->items[i]->GetRect()->top});
    }
    ~Demo() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Demo& TheDemo() {
    static Demo demo;
    return demo;
}

void BM_PlanRoutes(benchmark::State& state) {
    Demo& d = TheDemo();
    CGlobalMapPaths paths(0);
    std::vector<MapPoint> locations;
    const SegmentMatrix matrix = paths.TakeMatrix(locations);
    size_t points = 0;
    for (auto _ : state) {
        points = 0;
        for (const MapPoint& t : d.targets) {
            CRoutePlanner planner(locations, matrix);
            const PointList route = planner.PlanRoute(d.start, t);
            points += route.size();
            benchmark::DoNotOptimize(route.data());
        }
    }
    state.counters["points"] = double(points);
}
BENCHMARK(BM_PlanRoutes)->Unit(benchmark::kMicrosecond);

// From the start over road and location pixels, 8-connected, to the target;
// the path back through the parents.
void BM_BreadthFirstRoutes(benchmark::State& state) {
    Demo& d = TheDemo();
    CBmp256 picture(CGlobalMapPaths::kPathPicture);
    const int w = picture.GetFrameWidth(0), h = picture.GetFrameHeight(0);
    const uint8_t* px = picture.GetBits();
    std::vector<int32_t> parent(size_t(w) * size_t(h));
    size_t points = 0;
    for (auto _ : state) {
        points = 0;
        for (const MapPoint& t : d.targets) {
            std::fill(parent.begin(), parent.end(), -1);
            std::deque<int32_t> queue;
            const int32_t from = d.start.x + w * d.start.y, to = t.x + w * t.y;
            parent[size_t(from)] = from;
            queue.push_back(from);
            while (!queue.empty() && parent[size_t(to)] < 0) {
                const int32_t at = queue.front();
                queue.pop_front();
                const int x = at % w, y = at / w;
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dy = -1; dy <= 1; ++dy) {
                        const int c = x + dx, r = y + dy;
                        if (c < 0 || r < 0 || c >= w || r >= h) continue;
                        const int32_t next = c + w * r;
                        if (parent[size_t(next)] >= 0 || (px[next] != 1 && px[next] != 2)) continue;
                        parent[size_t(next)] = at;
                        queue.push_back(next);
                    }
            }
            PointList route;
            for (int32_t at = to; parent[size_t(at)] >= 0 && at != from; at = parent[size_t(at)])
                route.push_back({at % w, at / w});
            route.push_back(d.start);
            points += route.size();
            benchmark::DoNotOptimize(route.data());
        }
    }
    state.counters["points"] = double(points);
}
BENCHMARK(BM_BreadthFirstRoutes)->Unit(benchmark::kMicrosecond);

// The map standing, the pointer on the vorun town: the whole route, the
// flags of every open place and the town's text.
void BM_GlobalMapFrame(benchmark::State& state) {
    Demo& d = TheDemo();
    platform::SetVideoDeviceFactory([] { return std::make_unique<platform::HeadlessVideoDevice>(); });
    SetScreenSize(bench::kScreenWidth, bench::kScreenHeight);
    InitVideo();
    BuildTextColours();
    LoadFonts();
    CRootWindow window;
    CVisualObject root{0, 0, 0, bench::kScreenWidth, bench::kScreenHeight, nullptr};
    window.SetRoot(&root);
    SetUiMainWindow(&window);
    const int left = (bench::kScreenWidth - 640) / 2, top = (bench::kScreenHeight - 480) / 2;
    auto* map = new CGlobalMapScreen(1050, left, top, left + 640, top + 480, nullptr);
    root.AddChild(map);
    map->SetScenario(&d.functions);
    map->SetHeroPosition(d.start);
    map->Show();
    g_mousePointer.MoveTo(left + 370, top + 305);
    map->Draw();
    for (auto _ : state) {
        map->Draw();
        benchmark::ClobberMemory();
    }
    state.counters["route"] = double(map->Route().size());
    map->Close(platform::UM_CANCEL);
    root.DeleteAllChildren();
    SetUiMainWindow(nullptr);
    FreeFonts();
    ReleaseVideo();
    platform::SetVideoDeviceFactory({});
}
BENCHMARK(BM_GlobalMapFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK(bench::MemcpyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"BM_PlanRoutes", "BM_BreadthFirstRoutes"}, {"BM_GlobalMapFrame", "bench::MemcpyFrame"}});
}
