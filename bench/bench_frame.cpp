// libs: client kit
// One frame of the mission screen at 1024x768 on the headless display: a
// one-tile scroll of the terrain ring over a 160-tile map with raised
// ground, lights and fog, 300 units, structures and decorations over it, the
// software pointer, copied to the back buffer and presented, beside a memcpy
// of one such frame; the whole-ring redraw is reported beside it too. The
// frame is drawn by the default drawing threads, and by one beside it; and
// on a busy machine: four cores allowed, four other threads at work on
// them, the frame by the default threads (which then may give up bands)
// and by one, in turns within one run, printed as their ratio. Medians of
// interleaved repetitions: a busy machine's frames vary far more than the
// two ways differ.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <memory>
#include <vector>

#include "bench/back_buffer.h"
#include "bench/ratio_main.h"
#include "client/objects/game_object.h"
#include "client/objects/structure.h"
#include "client/view/game_view.h"
#include "media/draw_list.h"
#include "media/mouse_pointer.h"
#include "media/object_registry.h"
#include "media/structure_registry.h"
#include "media/interface_pictures.h"
#include "media/palette.h"
#include "media/picture.h"
#include "media/video.h"
#include "platform/fs.h"
#include "platform/video.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "tools/kit/output.h"
#include "tools/kit/picture_writer.h"
#include "ui/toolkit/ui_host.h"

namespace {

constexpr int kMap = 160;
constexpr int kUnits = 300;

// A unit or a structure's cell as the objects draw them: a frame of an
// 8-bit set with the cell's light, and its skewed shadow.
template <class Base>
struct Standing : Base {
    Standing(CSprite256* s, int l, int cx, int cy, int f) : set(s), layer(l), cellX(cx), cellY(cy), frameNo(f) {}
    void AddToDrawLayer() override {
        CGameView* v = this->view;
        const int x = cellX - v->scrollX, y = cellY - v->scrollY;
        if (x < -3 || y < -3 || x >= v->viewTilesW + 3 || y >= v->viewTilesH + 7) return;
        v->cellLayers[size_t(layer)][v->CellIndex(x, y)] = this;
    }
    void DrawBody(int x, int y, int light) override { set->Draw(x * 32, y * 32 - 16, frameNo, DrawRow(light & 15), false); }
    void DrawShadow(int x, int y, int) override { set->DrawShadowSkewed(x * 32 + 4, y * 32 - 16, frameNo, 8, 20000, false); }
    void EmitLight() override {}
    CSprite256* set;
    int layer, cellX, cellY, frameNo;
};

// A folder of the pictures the scene draws from, gone with the scene.
struct Pictures {
    std::string dir;
    Pictures() {
        dir = platform::TempDirectory() + "kestra-bench-frame-XXXXXX";
        if (!::mkdtemp(dir.data())) std::abort();
        std::filesystem::create_directories(dir + "/graphics/objects");
        std::vector<kit::SpriteFrame> frames;
        for (int f = 0; f < 4; ++f) {
            kit::SpriteFrame frame(32, 48);
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 32; ++x)
                    if ((x - 16) * (x - 16) + (y - 20 - f) * (y - 20 - f) < 200 || (x > 13 && x < 19 && y > 30))
                        frame.At(x, y) = int16_t(20 + (x * 3 + y + f) % 200);
            frames.push_back(frame);
        }
        kit::Palette palette{};
        for (int i = 0; i < 256; ++i) kit::SetPaletteEntry(palette, i, {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
        const auto bytes = kit::BuildFrameSet(kit::SpriteFormat::k256, frames, &palette);
        kit::WriteOutputFile(dir + "/graphics/objects/tree.256", bytes);
        kit::WriteOutputFile(dir + "/graphics/objects/treeb.256", bytes);
        kit::WriteOutputFile(dir + "/figure.256", bytes);
        g_resourceManager.Reset();
        AddSearchDirectory(dir.c_str());
    }
    ~Pictures() {
        g_resourceManager.Reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

struct Scene {
    Pictures files;
    std::unique_ptr<CSprite256> figures;
    CRootWindow window;
    std::vector<std::unique_ptr<CBmp256>> pictures;
    std::vector<uint16_t> tiles;
    std::vector<int8_t> altitudes;
    std::vector<uint8_t> shade, decorations;
    std::unique_ptr<CGameView> view;

    Scene() {
        platform::SetVideoDeviceFactory([] { return std::make_unique<platform::HeadlessVideoDevice>(); });
        SetScreenSize(bench::kScreenWidth, bench::kScreenHeight);
        if (InitVideo() != 1) std::abort();
        window.SetScreenFlags(1);
        SetUiMainWindow(&window);
        uint8_t raw[1024] = {};
        for (int i = 0; i < 256; ++i) raw[i * 4] = uint8_t(i), raw[i * 4 + 1] = uint8_t(255 - i), raw[i * 4 + 2] = uint8_t(i * 3);
        for (int k = 0; k < 12; ++k)
            for (int v = 0; v < kTerrainPicturesPerKind; ++v) {
                auto p = std::make_unique<CBmp256>(32, 512);
                p->SetRawPalette(raw);
                for (int i = 0; i < 32 * 512; ++i) p->GetBits()[i] = uint8_t(1 + (i * (k + 5) + v) % 250);
                p->BuildPalette(96, kRampShaded32, true);
                g_terrainTiles[kTerrainPicturesPerKind * k + v] = p.get();
                if (v == 0) g_terrainPalettes[k] = &p->GetPalette();
                pictures.push_back(std::move(p));
            }
        const size_t n = size_t(kMap) * kMap;
        tiles.resize(n), altitudes.resize(n), shade.resize(n), decorations.assign(n, 0);
        for (int y = 0; y < kMap; ++y)
            for (int x = 0; x < kMap; ++x) {
                const size_t i = size_t(y) * kMap + x;
                const int kind = ((x / 7 + y / 5) % 5 == 0) ? 8 + (x & 3) : (x / 4 + y / 3) % 6;
                // A third of the map never seen, a third seen before, the rest in view.
                const uint16_t sight = x < kMap / 3 ? 0 : x < 2 * kMap / 3 ? 0x8000 : 0xc000;
                tiles[i] = uint16_t(sight | kind << 6 | (y & 3) << 4 | ((x * 3 + y) & 15));
                altitudes[i] = int8_t((x * 7 + y * 11) % 13 - 6);
                shade[i] = uint8_t(16 + (x + y) % 20);
            }
        view = std::make_unique<CGameView>(0, 0, bench::kScreenWidth - 160, bench::kScreenHeight);
        view->SetMapPlanes(ViewMapPlanes{kMap, kMap, tiles.data(), altitudes.data(), shade.data(), decorations.data()});
        view->scrollX = kMap / 3 + 8;
        view->scrollY = 40;
        for (int i = 0; i < 12; ++i) view->tileMarks[uint16_t((60 + i * 3) | (50 + i * 2) << 8)] = 8;

        // Trees on one tile in seven, a swaying kind among them.
        g_objectSpriteFiles.push_back(std::make_unique<CObjectSpriteFile>("tree"));
        for (int k = 0; k < 2; ++k) {
            auto kind = std::make_unique<CObjectKind>();
            kind->File = 0, kind->Index = 0, kind->Width = 32, kind->Height = 48, kind->CenterX = 16, kind->CenterY = 40;
            if (k == 1) kind->animation = {0, 1, 2, 3}, kind->animationLength = 4;
            g_objectKinds.push_back(std::move(kind));
        }
        for (int y = 0; y < kMap; ++y)
            for (int x = 0; x < kMap; ++x)
                if ((x * 5 + y * 3) % 7 == 0) decorations[size_t(y) * kMap + x] = uint8_t(1 + (x + y) % 2);

        // 300 units over the view and its margins, 40 structures of 3 x 2 cells.
        figures = std::make_unique<CSprite256>("figure.256");
        // The light rows the cells ask for, as the sprite registry builds them.
        if (!figures->BuildPalette(16, kRampShaded2, true)) std::abort();
        uint16_t id = 1;
        auto add = [&](CGameObject* o) {
            o->view = view.get();
            view->objects[id++] = o;
        };
        for (int i = 0; i < kUnits; ++i)
            add(new Standing<CGameObject>(figures.get(), 2, view->scrollX - 2 + (i * 7) % 31,
                                          view->scrollY - 2 + (i * 11) % 30, i & 3));
        auto kind = std::make_unique<CStructureKind>("bench");
        kind->ID = 0;
        g_structureKinds.push_back(std::move(kind));
        for (int i = 0; i < 40; ++i)
            for (int c = 0; c < 6; ++c)
                add(new Standing<CStructure>(figures.get(), 1, view->scrollX + (i * 5) % 27 + c % 3,
                                             view->scrollY + (i * 3) % 22 + c / 3, 0));

        g_mousePointer.SetSprite(figures.get(), 0, 0, 1, 0);
        g_mousePointer.MoveTo(400, 300);
        g_mousePointer.Draw();
        view->Draw();
    }
    ~Scene() {
        view.reset();
        g_mousePointer.Erase();
        g_mousePointer.SetSprite(nullptr, 0, 0, 0, 0);
        FreeObjectRegistry();
        FreeStructureRegistry();
        ClearTerrainTileTable();
        for (auto& p : g_terrainPalettes) p = nullptr;
        SetUiMainWindow(nullptr);
        ReleaseVideo();
        platform::SetVideoDeviceFactory({});
    }
};

// A tile to the right and back, a frame each.
void ScrollFrame(Scene& scene, int& step) {
    scene.view->ScrollX(step);
    step = -step;
    ++scene.view->tickCount;
    scene.view->DrawFrame();
}

void ScrollFrames(benchmark::State& state, Scene& scene) {
    int step = 1;
    for (auto _ : state) ScrollFrame(scene, step);
}

void BM_FrameScroll(benchmark::State& state) {
    Scene scene;
    ScrollFrames(state, scene);
}

void BM_FrameScrollOneThread(benchmark::State& state) {
    SetDrawThreads(1);
    BM_FrameScroll(state);
    SetDrawThreads(0);
}

void BM_FrameWholeRing(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) scene.view->Draw();
}

// Every thread of this process on the first four cores it may use, and four
// threads spinning there, one a core, until the end of the scope. Threads started
// meanwhile (the drawing workers) inherit the four cores.
class BusyCores {
public:
    BusyCores() {
        ::sched_getaffinity(0, sizeof saved_, &saved_);
        cpu_set_t four;
        CPU_ZERO(&four);
        std::vector<int> cores;
        for (int c = 0; c < CPU_SETSIZE && cores.size() < 4; ++c)
            if (CPU_ISSET(c, &saved_)) CPU_SET(c, &four), cores.push_back(c);
        PinAll(four);
        // One on each core, so that every run finds the same load wherever
        // the drawing threads land.
        for (const int core : cores)
            burners_.emplace_back([this, core] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(core, &one);
                ::sched_setaffinity(0, sizeof one, &one);
                volatile uint64_t x = 0;
                while (!stop_.load(std::memory_order_relaxed)) x = x + 1;
            });
    }
    ~BusyCores() {
        stop_ = true;
        for (auto& t : burners_) t.join();
        PinAll(saved_);
    }

private:
    static void PinAll(const cpu_set_t& set) {
        DIR* d = ::opendir("/proc/self/task");
        if (!d) return;
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ::sched_setaffinity(::atoi(e->d_name), sizeof set, &set);
        ::closedir(d);
    }
    cpu_set_t saved_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> burners_;
};

// On a busy machine: the frame by the default threads for four cores
// (choosing bands or not as the game does) and by one thread, in turns of
// blocks of frames under the same load, the same threads and the same
// scene: that load swings far more from one start of it to the next than the
// two ways differ. The time reported is the default's for a block. The
// counters: the default's time over one thread's, and the same of their
// typical (median) frames, which leaves out the frames this thread lost its
// core in: there the load, not the way, took the time. A block in the
// default way starts from a chooser that has seen some frames: as a game
// some seconds in.
void BM_FrameScrollBusy(benchmark::State& state) {
    constexpr int kBlock = 60, kSettle = 100;
    std::vector<double> times[2];  // [0] by default, [1] one thread
    double sums[2] = {};
    {
        BusyCores busy;
        SetDrawThreads(0);
        Scene scene;
        int step = 1;
        auto frame = [&] {
            const auto start = std::chrono::steady_clock::now();
            ScrollFrame(scene, step);
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        bool defaultFirst = true;
        for (auto _ : state) {
            double took = 0;
            for (const int way : {defaultFirst ? 0 : 1, defaultFirst ? 1 : 0}) {
                SetDrawThreads(way);  // 0: the default threads, 1: one
                for (int i = 0; i < kSettle; ++i) frame();
                for (int i = 0; i < kBlock; ++i) {
                    const double t = frame();
                    times[way].push_back(t);
                    sums[way] += t;
                    if (way == 0) took += t;
                }
            }
            defaultFirst = !defaultFirst;
            state.SetIterationTime(took);
        }
    }
    SetDrawThreads(0);
    auto median = [](std::vector<double>& v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    const double typical = median(times[1]);
    state.counters["vs_one_thread"] = sums[1] > 0 ? sums[0] / sums[1] : 0;
    state.counters["typical_vs_one_thread"] = typical > 0 ? median(times[0]) / typical : 0;
}

BENCHMARK(BM_FrameScroll)->UseRealTime();
BENCHMARK(BM_FrameScrollOneThread);
BENCHMARK(BM_FrameScrollBusy)->UseManualTime();
BENCHMARK(BM_FrameWholeRing)->UseRealTime();
BENCHMARK(bench::MemcpyFrame);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunInterleavedWithRatios(argc, argv, 9,
                                {{"BM_FrameScrollBusy/manual_time", "vs_one_thread"},
                                 {"BM_FrameScrollBusy/manual_time", "typical_vs_one_thread"}},
                                {{"BM_FrameScroll/real_time", "bench::MemcpyFrame"},
                                 {"BM_FrameScrollOneThread", "bench::MemcpyFrame"},
                                 {"BM_FrameScroll/real_time", "BM_FrameScrollOneThread"},
                                 {"BM_FrameWholeRing/real_time", "bench::MemcpyFrame"}});
}
