// libs: client kit
// The selection summary after a change: 253 selected units, a tenth of them
// casters knowing all 24 spell-bar entries (one temporary spell each), beside
// copying one 1024 x 768 16-bit frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/ratio_main.h"
#include "bench/source_dir.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "resources/static_data.h"
#include "tools/kit/data_writer.h"
#include "tools/kit/output.h"
#include "ui/toolkit/ui_host.h"
#include "worldmap/cplayer.h"

namespace {

// Measures how long the view takes to update its selection summary, against one frame copy. The
// scene is set up once: it writes the demo rules to disk, loads them into the global static data,
// makes a window and a view, and puts selected units of one player into the view's object map. The
// benchmark then calls UpdateSelection on that same view again and again, without changing the
// units in between.
struct Scene {
    CRootWindow window;
    std::unique_ptr<CGameView> view;
    Scene() {
        const std::string dir = "/tmp/bench_selection_rules";
        const kit::DataTables tables = kit::BuildRuleSet(bench::SourceDir() + "/data/tables", dir);
        kit::WriteOutputFile(dir + "/Data.bin", kit::BuildDataBin(tables));
        g_staticData.Clear();
        if (g_staticData.LoadBinary(dir + "/") != 0) std::abort();
        window.SetScreenFlags(1);
        SetUiMainWindow(&window);
        view = std::make_unique<CGameView>(0, 0, 864, 768);
        auto* own = new CPlayer(CPlayer::CPlayerIdName(1, 2));
        view->players.push_back(own);
        view->ownPlayer = own;
        for (int i = 0; i < 253; ++i) {
            auto* u = new CUnit();
            // Ids run from 0x100 to 0x1fc, so no two units share a key in the objects map.
            u->id = static_cast<uint16_t>(0x100 + i);
            u->owner = own;
            u->selected = 1;
            u->hitPoints = 10;
            // True for i = 0, 10, ... 250, which makes 26 casters.
            if (i % 10 == 0) {
                u->picture = 23;
                // Sets the low 24 bits, one for each spell-bar entry.
                u->spellEntries = (1u << 24) - 1;
                u->skills = {60, 50, 40, 30, 20};
                u->stats[1] = 30;
            }
            view->objects[u->id] = u;
        }
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_UpdateSelection(benchmark::State& state) {
    CGameView& view = *TheScene().view;
    for (auto _ : state) {
        view.UpdateSelection();
        benchmark::DoNotOptimize(view.hintCost.data());
    }
}
BENCHMARK(BM_UpdateSelection);

void BM_FrameCopy(benchmark::State& state) {
    // Both buffers are filled on creation, so their pages are already in use when the timing
    // starts.
    std::vector<uint8_t> from(1024 * 768 * 2, 7), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameCopy);

}  // namespace

int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv, {{"BM_UpdateSelection", "BM_FrameCopy"}}); }
