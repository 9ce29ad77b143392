// libs: kit media
// A mission-like screen into a 1024x768 back buffer, beside a memcpy of one
// such frame: lit terrain over the whole screen, then 300 objects and 300
// units with their slanted shadows, drawn through frame sets the kit makes
// from the demo sources (the unit, tree and house the game ships).
#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/back_buffer.h"
#include "bench/ratio_main.h"
#include "bench/source_dir.h"
#include "media/picture.h"
#include "media/primitives.h"
#include "media/rle_sprite.h"
#include "media/video.h"
#include "platform/file.h"
#include "tools/kit/picture_writer.h"

namespace {

// Times the drawing of one fixed scene, whole and pass by pass, and reports each time as a ratio
// to a frame copy. The scene is built once, on first use, and shared read-only; Run picks the blit
// path, draws into a fresh buffer and puts the old path back. Pixel counts and bare store lists
// come from the same placement lists as the drawing, with the sprite geometry worked out again
// here, so a change to how sprites are placed or leaned must be made in both.
const char* const kPathNames[] = {"plain", "AVX2", "AVX-512"};

constexpr int kWidth = bench::kScreenWidth, kHeight = bench::kScreenHeight, kCell = 32;

std::string Source(const std::string& name) { return bench::SourceDir() + "/data/graphics/" + name; }

template <class Set>
std::unique_ptr<Set> Read(const std::vector<uint8_t>& bytes) {
    auto set = std::make_unique<Set>();
    CMemFile file(bytes);
    std::string error;
    if (!set->LoadFrom(file, error)) std::abort();
    return set;
}

// The unit's 16 standing directions (the back half mirrored, as the kit
// draws them) and its shadows: every opaque pixel as colour 1.
std::vector<uint8_t> UnitSet(bool shadows) {
    const kit::RgbaImage image = kit::ReadPng(Source("images/peasant.png"));
    const kit::Palette palette = kit::ReadPaletteSource(Source("palettes/units.json"));
    const kit::SpriteFrame figure = kit::FrameFromImage(kit::SpriteFormat::k256, image, palette);
    std::vector<kit::SpriteFrame> frames;
    for (int dir = 0; dir < 16; ++dir) {
        kit::SpriteFrame f(figure.width, figure.height);
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                // Directions 9 to 15 read the row from its far end: in a 40-pixel-wide figure, x =
                // 0 takes column 39. Direction 8 is still unmirrored.
                const int16_t p = figure.pixels[size_t(y) * size_t(f.width) + size_t(dir > 8 ? f.width - 1 - x : x)];
                // Negative values are transparent and stay so in the shadow set; index 0 is an
                // opaque colour, hence the test for p >= 0.
                f.At(x, y) = shadows && p >= 0 ? int16_t(1) : p;
            }
        frames.push_back(f);
    }
    return kit::BuildFrameSet(kit::SpriteFormat::k256, frames, shadows ? nullptr : &palette);
}

struct Scene {
    struct Terrain {
        std::unique_ptr<CBmp256> picture;
        LightRows light;
    };
    // The pointers don't own: the sets belong to the Scene, and many entries share one. skew is
    // 16.16 fixed point, the sideways shift per row of height, so 65536 / 2 leans half a pixel a
    // row.
    struct Placed {
        CSprite256 *set, *shadow;
        int x, y, frame, level, skew;
        bool mirror;
    };
    std::vector<Terrain> terrain;
    std::unique_ptr<CSprite256> unit, unitShadow, tree, treeShadow, house, houseShadow;
    std::vector<int> cellKind, cellLight;  // per cell corner: light of the map's (w+1) x (h+1) grid
    std::vector<Placed> objects, units;

    Scene() {
        BuildShadeTables();
        // cellKind indexes terrain in this order, so grass is 0, the kind the random choice below
        // favours.
        for (const char* kind : {"grass", "sand", "dirt", "water"}) {
            const kit::RgbaImage tile = kit::ReadPng(Source(std::string("images/") + kind + ".png"));
            const kit::Palette palette = kit::PaletteFromImages({&tile}, kind);
            Terrain t{Read<CBmp256>(kit::BuildBmp8FromImage(tile, palette)), {}};
            // The map's light rows: 96 of them, row 64 the palette itself.
            if (!t.picture->BuildPalette(96, kRampShaded32, true)) std::abort();
            t.light = LightRows{t.picture->GetPalette().GetRow(0), t.picture->GetPalette().GetRowCount()};
            terrain.push_back(std::move(t));
        }
        unit = Read<CSprite256>(UnitSet(false));
        unitShadow = Read<CSprite256>(UnitSet(true));
        tree = Read<CSprite256>(kit::BuildFrameSetFromDescription(Source("sets/tree.json")));
        treeShadow = Read<CSprite256>(kit::BuildFrameSetFromDescription(Source("sets/treeb.json")));
        house = Read<CSprite256>(kit::BuildFrameSetFromDescription(Source("sets/house.json")));
        houseShadow = Read<CSprite256>(kit::BuildFrameSetFromDescription(Source("sets/houseb.json")));
        for (CSprite256* s : {unit.get(), tree.get(), house.get()})
            if (!s->BuildPalette(16, kRampShaded2, true)) std::abort();

        // A fixed seed gives the same scene on each run, so timings can be compared. All random
        // choices share this generator: adding or dropping one shifts everything after it.
        std::mt19937 rng(7);
        const int cols = kWidth / kCell, rows = kHeight / kCell;
        // Five draws in eight give grass at once and the rest pick evenly among all four kinds, so
        // grass gets 5/8 + 3/32, about 72 %, and each other kind about 9 %.
        for (int i = 0; i < cols * rows; ++i) cellKind.push_back(int(rng() % 8 < 5 ? 0 : rng() % 4));
        // Gentle hills: a corner's light follows the ground's slope, so
        // neighbouring corners differ by a few rows and flat land is even.
        for (int cy = 0; cy <= rows; ++cy)
            for (int cx = 0; cx <= cols; ++cx) {
                // The slope stays within 1.5 either way, so light stays within 64 +/- 9, rows 55
                // to 73, well inside the 96 built. Corner (0, 0) has slope 0 and row 64; corner
                // (1, 0) has about 0.40, which rounds 2.4 down to 2 and gives row 66.
                const double slope = std::sin(cx * 0.35) * std::cos(cy * 0.27) + 0.5 * std::sin(cx * 0.11 + cy * 0.19);
                cellLight.push_back(64 + int(std::lround(6 * slope)));
            }
        // Mostly on screen, some across its edges, as a busy battle is.
        std::uniform_int_distribution<int> px(-40, kWidth - 10), py(-40, kHeight - 10);
        for (int i = 0; i < 300; ++i) {
            const bool isTree = i % 3 != 0;
            // Braces evaluate left to right, so x is drawn before y; as function arguments the
            // order would be open.
            objects.push_back({isTree ? tree.get() : house.get(), isTree ? treeShadow.get() : houseShadow.get(),
                               px(rng), py(rng), 0, 7, 65536 / 2, i % 2 == 0});
            units.push_back({unit.get(), unitShadow.get(), px(rng), py(rng), int(rng() % 16), 6, 65536 / 3, false});
        }
    }

    // Corners are stored cols + 1 to a row, cells cols to a row. Cell (1, 0) takes corners 1, 2,
    // 34 and 35; its right neighbour takes 2 and 35 again, so both use the same light along the
    // shared edge.
    void DrawTerrain() const {
        const int cols = kWidth / kCell, rows = kHeight / kCell;
        for (int ty = 0; ty < rows; ++ty)
            for (int tx = 0; tx < cols; ++tx) {
                const Terrain& t = terrain[size_t(cellKind[size_t(ty * cols + tx)])];
                auto light = [&](int cx, int cy) { return cellLight[size_t(cy * (cols + 1) + cx)]; };
                DrawTerrainTile(tx * kCell, ty * kCell, light(tx, ty), light(tx + 1, ty), light(tx, ty + 1),
                                light(tx + 1, ty + 1), t.picture->GetBits(),
                                t.light);
            }
    }

    // The shadow goes first so that its own figure covers it. Entries are drawn in list order,
    // with no sorting by depth, so a later shadow may fall on an earlier figure.
    static void DrawPlaced(const std::vector<Placed>& list) {
        for (const Placed& p : list) {
            p.shadow->DrawShadowSkewed(p.x, p.y, p.frame, p.level, p.skew, p.mirror);
            p.set->Draw(p.x, p.y, p.frame, 8, p.mirror);
        }
    }

    // The pixels a pass writes: each opaque pixel of a frame that lands on
    // screen, its shadow's placed as the blitters lean it.
    static int64_t PixelsWritten(const std::vector<Placed>& list) {
        int64_t n = 0;
        auto count = [&n](const CSprite256* set, const Placed& p, int32_t skew) {
            const RleSpanTable* t = set->GetFrameSpans(p.frame);
            if (!t) std::abort();
            // The lean is least at the foot and greatest at the top. With h = 40 and skew 32768,
            // shift is 20: row 0 moves right by 20, row 39 by 20 - 19 = 1. A skew of 0 leaves the
            // figure upright.
            const int h = t->height, shift = int(int64_t(skew) * h / 65536);
            for (int r = 0; r < h; ++r) {
                if (p.y + r < 0 || p.y + r >= kHeight) continue;
                // A mirrored row starts at its right edge and counts down: at x = 100 and width
                // 40, upright, base is 139 and column 5 lands on 134.
                const int base = (p.mirror ? p.x + t->width - 1 : p.x) + shift - int((int64_t(r) * skew) >> 16);
                // Row r's spans run from rowStart[r] up to, not including, rowStart[r + 1], so the
                // table needs one entry more than there are rows.
                for (uint32_t k = t->rowStart[size_t(r)]; k < t->rowStart[size_t(r) + 1]; ++k)
                    for (int i = 0; i < t->spans[k].count; ++i) {
                        const int col = p.mirror ? base - t->spans[k].column - i : base + t->spans[k].column + i;
                        n += col >= 0 && col < kWidth;
                    }
            }
        };
        for (const Placed& p : list) {
            count(p.shadow, p, p.skew);
            count(p.set, p, 0);
        }
        return n;
    }

    // The scene's stores alone, for the floor under each pass: every row of
    // every frame as the vector blitters cut it, 32 pixels a store from the
    // run's first pixel on screen; tiles a row of 32 pixels a store.
    struct Store {
        uint32_t offset;  // in pixels from the buffer's start
        uint32_t mask;
    };
    // Walks rows and spans as PixelsWritten does, but cuts them into stores. The mask bits over
    // the whole list add up to that method's count, so both describe the same pixels.
    static std::vector<Store> SpriteStores(const std::vector<Placed>& list) {
        std::vector<Store> stores;
        auto add = [&stores](const CSprite256* set, const Placed& p, int32_t skew) {
            const RleSpanTable* t = set->GetFrameSpans(p.frame);
            const int h = t->height, shift = int(int64_t(skew) * h / 65536);
            for (int r = 0; r < h; ++r) {
                if (p.y + r < 0 || p.y + r >= kHeight) continue;
                const int base = (p.mirror ? p.x + t->width - 1 : p.x) + shift - int((int64_t(r) * skew) >> 16);
                for (uint32_t k = t->rowStart[size_t(r)]; k < t->rowStart[size_t(r) + 1]; ++k) {
                    const RleSpan& s = t->spans[k];
                    // A mirrored span runs leftwards from base - column: base 139, column 5 and
                    // count 10 cover 125 to 134. right is one past the last pixel.
                    int left = p.mirror ? base - s.column - s.count + 1 : base + s.column;
                    int right = left + s.count;
                    // Clipping before the cut puts the first store on the first visible pixel. A
                    // span wholly off screen ends with left at or beyond right, and the loop below
                    // adds nothing.
                    left = std::max(left, 0), right = std::min(right, kWidth);
                    for (int c = left; c < right; c += 32) {
                        const int n = std::min(32, right - c);
                        // A run of 70 pixels becomes stores of 32, 32 and 6, the last with mask
                        // 0x3f. A full store needs its own case because shifting a 32-bit value by
                        // 32 is undefined.
                        stores.push_back({uint32_t((p.y + r) * kWidth + c), n == 32 ? ~0u : (1u << n) - 1});
                    }
                }
            }
        };
        for (const Placed& p : list) {
            add(p.shadow, p, p.skew);
            add(p.set, p, 0);
        }
        return stores;
    }
    // A cell row fills exactly one full store, which holds only while kCell is 32, the width of
    // the mask. That makes 768 tiles x 32 rows = 24576 stores.
    static std::vector<Store> TerrainStores() {
        std::vector<Store> stores;
        for (int ty = 0; ty < kHeight / kCell; ++ty)
            for (int tx = 0; tx < kWidth / kCell; ++tx)
                for (int r = 0; r < kCell; ++r) stores.push_back({uint32_t((ty * kCell + r) * kWidth + tx * kCell), ~0u});
        return stores;
    }

    // Terrain covers the whole screen, so it must come first, and the previous iteration's frame
    // needs no clearing.
    void Draw() const {
        DrawTerrain();
        DrawPlaced(objects);
        DrawPlaced(units);
    }
};

const Scene& TheScene() {
    static const Scene scene;
    return scene;
}

void Run(benchmark::State& state, RleBlitPath path, void (*draw)(const Scene&), int64_t pixels) {
    const Scene& scene = TheScene();
    bench::BackBuffer buffer;
    // The blit path outlives this call, so the old one is kept and put back for the benchmarks
    // that run later.
    const RleBlitPath before = GetRleBlitPath();
    SetRleBlitPath(path);
    state.SetLabel(kPathNames[int(GetRleBlitPath())]);
    for (auto _ : state) {
        draw(scene);
        benchmark::DoNotOptimize(buffer.pixels.data());
        benchmark::ClobberMemory();
    }
    SetRleBlitPath(before);
    state.counters["pixels"] = double(pixels);
}

int64_t TerrainPixels() { return int64_t(kWidth) * kHeight; }
int64_t ObjectPixels() { return Scene::PixelsWritten(TheScene().objects); }
int64_t UnitPixels() { return Scene::PixelsWritten(TheScene().units); }
int64_t ScenePixels() { return TerrainPixels() + ObjectPixels() + UnitPixels(); }

void BM_Scene(benchmark::State& state) {
    Run(state, GetRleBlitPath(), [](const Scene& s) { s.Draw(); }, ScenePixels());
}
void BM_SceneScalar(benchmark::State& state) {
    Run(state, RleBlitPath::kScalar, [](const Scene& s) { s.Draw(); }, ScenePixels());
}
void BM_SceneAvx2(benchmark::State& state) {
    Run(state, RleBlitPath::kAvx2, [](const Scene& s) { s.Draw(); }, ScenePixels());
}
void BM_SceneTerrain(benchmark::State& state) {
    Run(state, GetRleBlitPath(), [](const Scene& s) { s.DrawTerrain(); }, TerrainPixels());
}
void BM_SceneObjects(benchmark::State& state) {
    Run(state, GetRleBlitPath(), [](const Scene& s) { Scene::DrawPlaced(s.objects); }, ObjectPixels());
}
void BM_SceneUnits(benchmark::State& state) {
    Run(state, GetRleBlitPath(), [](const Scene& s) { Scene::DrawPlaced(s.units); }, UnitPixels());
}
// Masked stores of a constant at the scene's places, nothing looked up or
// read: what a pass costs at the least, drawn call by call in this order.
__attribute__((target("avx512f,avx512bw"))) void StoreAll(const std::vector<Scene::Store>& stores, uint16_t* bits) {
    const __m512i colour = _mm512_set1_epi16(0x1234);
    for (const Scene::Store& s : stores) _mm512_mask_storeu_epi16(bits + s.offset, __mmask32(s.mask), colour);
}

void RunStores(benchmark::State& state, const std::vector<Scene::Store>& stores) {
    // Checked before StoreAll runs, as its instructions would fault on a processor without
    // AVX-512.
    if (!RleBlitPathAvailable(RleBlitPath::kAvx512)) return state.SkipWithError("no AVX-512 here");
    bench::BackBuffer buffer;
    int64_t pixels = 0;
    for (const Scene::Store& s : stores) pixels += std::popcount(s.mask);
    for (auto _ : state) {
        StoreAll(stores, buffer.pixels.data());
        benchmark::DoNotOptimize(buffer.pixels.data());
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = double(pixels);
    state.counters["stores"] = double(stores.size());
}
void BM_StoresTerrain(benchmark::State& state) { RunStores(state, Scene::TerrainStores()); }
void BM_StoresObjects(benchmark::State& state) { RunStores(state, Scene::SpriteStores(TheScene().objects)); }
void BM_StoresUnits(benchmark::State& state) { RunStores(state, Scene::SpriteStores(TheScene().units)); }
void BM_MemcpyFrame(benchmark::State& state) { bench::MemcpyFrame(state); }

BENCHMARK(BM_Scene);
BENCHMARK(BM_SceneScalar);
BENCHMARK(BM_SceneAvx2);
BENCHMARK(BM_SceneTerrain);
BENCHMARK(BM_SceneObjects);
BENCHMARK(BM_SceneUnits);
BENCHMARK(BM_StoresTerrain);
BENCHMARK(BM_StoresObjects);
BENCHMARK(BM_StoresUnits);
BENCHMARK(BM_MemcpyFrame);

}  // namespace

// The figure to track is the first line: the whole screen over one frame copy.
int main(int argc, char** argv) {
    // The pairs name benchmarks by their registered names, so renaming one above means renaming it
    // here too.
    return bench::RunWithRatios(argc, argv,
                                {{"BM_Scene", "BM_MemcpyFrame"},
                                 {"BM_SceneScalar", "BM_MemcpyFrame"},
                                 {"BM_SceneAvx2", "BM_MemcpyFrame"},
                                 {"BM_SceneTerrain", "BM_MemcpyFrame"},
                                 {"BM_SceneObjects", "BM_MemcpyFrame"},
                                 {"BM_SceneUnits", "BM_MemcpyFrame"},
                                 {"BM_StoresTerrain", "BM_MemcpyFrame"},
                                 {"BM_StoresObjects", "BM_MemcpyFrame"},
                                 {"BM_StoresUnits", "BM_MemcpyFrame"}});
}
