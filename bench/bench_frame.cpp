// libs: client
// One frame of the mission screen at 1024x768 on the headless display: a
// one-tile scroll of the terrain ring over a 160-tile map with raised
// ground, lights and fog, copied to the back buffer and presented, beside a
// memcpy of one such frame; the whole-ring redraw is reported beside it too.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/back_buffer.h"
#include "bench/ratio_main.h"
#include "client/view/game_view.h"
#include "media/interface_pictures.h"
#include "media/palette.h"
#include "media/picture.h"
#include "media/video.h"
#include "platform/video.h"
#include "ui/toolkit/ui_host.h"

namespace {

constexpr int kMap = 160;

struct Scene {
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
        view->Draw();
    }
    ~Scene() {
        view.reset();
        ClearTerrainTileTable();
        for (auto& p : g_terrainPalettes) p = nullptr;
        SetUiMainWindow(nullptr);
        ReleaseVideo();
        platform::SetVideoDeviceFactory({});
    }
};

void BM_FrameScroll(benchmark::State& state) {
    Scene scene;
    int step = 1;
    for (auto _ : state) {
        scene.view->ScrollX(step);
        step = -step;
        ++scene.view->tickCount;
        scene.view->DrawFrame();
    }
}

void BM_FrameWholeRing(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) scene.view->Draw();
}

BENCHMARK(BM_FrameScroll);
BENCHMARK(BM_FrameWholeRing);
BENCHMARK(bench::MemcpyFrame);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"BM_FrameScroll", "bench::MemcpyFrame"}, {"BM_FrameWholeRing", "bench::MemcpyFrame"}});
}
