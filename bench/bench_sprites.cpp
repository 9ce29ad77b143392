// libs: media
// A frame's worth of run-length sprites and of terrain tiles into a
// 1024x768 back buffer, each beside a memcpy of one such frame; the sprites
// also beside a memcpy of as many pixels as they write. The sprites are
// drawn as the game draws them, through a .256 frame set read from a file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/back_buffer.h"
#include "bench/ratio_main.h"
#include "media/picture.h"
#include "media/primitives.h"
#include "media/rle_sprite.h"
#include "media/video.h"
#include "platform/file.h"

namespace {

const char* const kPathNames[] = {"plain", "AVX2", "AVX-512"};

using bench::BackBuffer;

constexpr int kWidth = bench::kScreenWidth, kHeight = bench::kScreenHeight;

// A unit-like .256 frame: an ellipse with a few holes, rows of literal runs
// and skips as the game's sprites have them.
bool BlobOpaque(int w, int h, int px, int y) {
    const int dx = 2 * px - w, dy = 2 * y - h;
    return dx * dx * h * h + dy * dy * w * w < w * w * h * h && (px * 7 + y * 3) % 23 != 0;
}

std::vector<uint8_t> EncodeBlob(int w, int h, std::mt19937& rng) {
    std::vector<uint8_t> out;
    for (int y = 0; y < h; ++y) {
        int x = 0;
        while (x < w) {
            auto opaque = [&](int px) { return BlobOpaque(w, h, px, y); };
            int n = 0;
            const bool solid = opaque(x);
            while (x + n < w && opaque(x + n) == solid && n < 63) ++n;
            if (solid) {
                out.push_back(uint8_t(n));
                for (int i = 0; i < n; ++i) out.push_back(uint8_t(rng() % 256));
            } else {
                out.push_back(uint8_t(0x80 | n));
            }
            x += n;
        }
    }
    return out;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The frames as a .256 file: a grey palette, each frame's width, height,
// byte count and codes, the frame count with the palette flag.
std::vector<uint8_t> FrameSetFile(const std::vector<std::vector<uint8_t>>& frames, const int (*sizes)[2]) {
    std::vector<uint8_t> out;
    for (int i = 0; i < 256; ++i) out.insert(out.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    for (size_t k = 0; k < frames.size(); ++k) {
        PutU32(out, uint32_t(sizes[k][0]));
        PutU32(out, uint32_t(sizes[k][1]));
        PutU32(out, uint32_t(frames[k].size()));
        out.insert(out.end(), frames[k].begin(), frames[k].end());
    }
    PutU32(out, uint32_t(frames.size()) | 0x80000000u);
    return out;
}

struct SpriteScene {
    struct Placed {
        int x, y, w, h, frame;
        const std::vector<uint8_t>* data;
    };
    std::vector<std::vector<uint8_t>> frames;
    CSprite256 set;  // the same frames read as the game reads them, span tables and all
    std::vector<Placed> sprites;
    std::vector<uint16_t> row = std::vector<uint16_t>(256);
    SpriteScene() {
        std::mt19937 rng(42);
        for (int i = 0; i < 256; ++i) row[size_t(i)] = uint16_t(i * 0x0101);
        static constexpr int sizes[][2] = {{48, 64}, {32, 40}, {64, 80}, {24, 24}};
        for (const auto& s : sizes) frames.push_back(EncodeBlob(s[0], s[1], rng));
        CMemFile file(FrameSetFile(frames, sizes));
        std::string error;
        if (!set.LoadFrom(file, error) || !set.BuildPalette(1, kRampPlain, false)) std::abort();
        // Mostly on screen, some across its edges, as a busy battle is.
        std::uniform_int_distribution<int> px(-40, kWidth - 10), py(-40, kHeight - 10);
        for (int i = 0; i < 2000; ++i) {
            const size_t k = size_t(i) % frames.size();
            sprites.push_back({px(rng), py(rng), sizes[k][0], sizes[k][1], int(k), &frames[k]});
        }
    }
    // The pixels one drawing of the scene writes: the opaque ones on screen.
    int64_t PixelsWritten() const {
        int64_t n = 0;
        for (const Placed& s : sprites)
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x)
                    n += BlobOpaque(s.w, s.h, x, y) && s.x + x >= 0 && s.x + x < kWidth && s.y + y >= 0 &&
                         s.y + y < kHeight;
        return n;
    }
};

constexpr int64_t kFramePixels = int64_t(kWidth) * kHeight;

// The scene as the game draws it, through the set (its span tables) with
// the inner loops the processor is given (vector where it has them); for
// comparison also with the plain loops, and from the codes alone.
void DrawScene(benchmark::State& state, RleBlitPath path, bool throughSet) {
    BackBuffer buffer;
    SpriteScene scene;
    const RleBlitPath before = GetRleBlitPath();
    SetRleBlitPath(path);
    state.SetLabel(std::string(kPathNames[int(GetRleBlitPath())]) +
                   (throughSet ? ", frame set" : ", codes"));
    for (auto _ : state) {
        if (throughSet)
            for (const auto& s : scene.sprites) scene.set.Draw(s.x, s.y, s.frame, 0, false);
        else
            for (const auto& s : scene.sprites) DrawRle256(s.x, s.y, s.w, s.h, s.data->data(), scene.row.data());
        benchmark::DoNotOptimize(buffer.pixels.data());
        benchmark::ClobberMemory();
    }
    SetRleBlitPath(before);
    const int64_t pixels = scene.PixelsWritten();
    state.counters["pixels"] = double(pixels);
    state.counters["frames"] = double(pixels) / double(kFramePixels);
}

void BM_DrawSprites2000(benchmark::State& state) { DrawScene(state, GetRleBlitPath(), true); }
void BM_DrawSprites2000Scalar(benchmark::State& state) { DrawScene(state, RleBlitPath::kScalar, true); }
void BM_DrawSprites2000Codes(benchmark::State& state) { DrawScene(state, GetRleBlitPath(), false); }
void BM_DrawSprites2000CodesScalar(benchmark::State& state) { DrawScene(state, RleBlitPath::kScalar, false); }

// The reference per pixel written: memcpy of as many pixels as the scene
// writes, as whole frames of the back buffer and a part of one.
void BM_MemcpyScenePixels(benchmark::State& state) {
    const int64_t pixels = SpriteScene().PixelsWritten();
    std::vector<uint16_t> src(size_t(kFramePixels), 0x1234), dst(src.size());
    for (auto _ : state) {
        for (int64_t left = pixels; left > 0; left -= kFramePixels)
            std::memcpy(dst.data(), src.data(), size_t(std::min(left, kFramePixels)) * 2);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

void BM_TerrainScreen(benchmark::State& state) {
    BackBuffer buffer;
    std::vector<uint16_t> rows(96 * 256);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint16_t(i * 37);
    uint8_t tile[32 * 32];
    for (int i = 0; i < 32 * 32; ++i) tile[i] = uint8_t(i * 13);
    const LightRows palette{rows.data(), 96};
    for (auto _ : state) {
        for (int ty = 0; ty < kHeight / 32; ++ty)
            for (int tx = 0; tx < kWidth / 32; ++tx) {
                const int l = (tx + ty) % 90;
                DrawTerrainTile(tx * 32, ty * 32, l, l + 3, l + 5, l + 2, tile, palette);
            }
        benchmark::DoNotOptimize(buffer.pixels.data());
        benchmark::ClobberMemory();
    }
}

void BM_MemcpyFrame(benchmark::State& state) { bench::MemcpyFrame(state); }

BENCHMARK(BM_DrawSprites2000);
BENCHMARK(BM_DrawSprites2000Scalar);
BENCHMARK(BM_DrawSprites2000Codes);
BENCHMARK(BM_DrawSprites2000CodesScalar);
BENCHMARK(BM_MemcpyScenePixels);
BENCHMARK(BM_TerrainScreen);
BENCHMARK(BM_MemcpyFrame);

}  // namespace

// The sprite figure to track is the second line: the cost per pixel written.
int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"BM_DrawSprites2000", "BM_MemcpyFrame"},
                                 {"BM_DrawSprites2000", "BM_MemcpyScenePixels"},
                                 {"BM_DrawSprites2000Scalar", "BM_MemcpyScenePixels"},
                                 {"BM_DrawSprites2000Codes", "BM_MemcpyScenePixels"},
                                 {"BM_DrawSprites2000CodesScalar", "BM_MemcpyScenePixels"},
                                 {"BM_TerrainScreen", "BM_MemcpyFrame"}});
}
