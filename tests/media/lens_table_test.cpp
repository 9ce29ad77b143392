// The lens table: its entries for the game's lens, and Apply on a memory
// surface and on the render target.
#include <gtest/gtest.h>

#include <vector>

#include "media/draw_list.h"
#include "media/lens_table.h"
#include "media/video.h"
#include "resources/game_tables.h"
#include "resources/registry.h"
#include "resources/text_table.h"
#include "tests/resources/res_fixture.h"
#include "tests/support/golden.h"

namespace {

// Start-up makes the game's lens before it loads the item names, and the
// lens lasts until shutdown frees the tables start-up made.
class LensStartupTest : public res_test::ResTest {};

TEST_F(LensStartupTest, MadeAtStartUpKeptThroughTheItemNamesFreedAtShutdown) {
    res_test::TempDir dir;
    dir.Write("main.res", kit::BuildResArchive({{"id", res_test::Bytes("0")}}));
    CRegistry reg;
    reg.SetString("Material0", "Path", "heroes");
    CMemFile f;
    reg.Write(f);
    dir.Write("graphics.res", kit::BuildResArchive({{"units/material.reg", f.Data()}}));
    AddSearchDirectory(dir.Path().c_str());
    MountArchive("main");
    MountArchive("graphics");

    g_lensTable.reset();
    InitGameTables();
    ASSERT_NE(g_lensTable, nullptr);
    EXPECT_EQ(g_lensTable->Radius(), kGameLensRadius);
    EXPECT_EQ(g_lensTable->Depth(), kGameLensDepth);
    EXPECT_EQ(g_lensTable->Size(), 19);
    LoadItemNamesFromBytes({}, {}, CTextTable(), nullptr);
    EXPECT_NE(g_lensTable, nullptr) << "loading the item names frees only theirs";
    FreeItemNames();
    EXPECT_NE(g_lensTable, nullptr);
    FreeGameTables();
    EXPECT_EQ(g_lensTable, nullptr);
    EXPECT_TRUE(g_materialPaths.empty());
}

TEST(LensTableTest, GameLensEntries) {
    const CLensTable lens(20, 16);
    ASSERT_EQ(lens.Size(), 19);
    const struct {
        int i, j, dx, dy;
    } cases[] = {
        {0, 0, 0, 0},   {1, 0, 0, 0},   {4, 0, 1, 0},     {10, 0, 5, 0},   {18, 0, 17, 0},
        {0, 10, 0, 5},  {10, 10, 7, 7}, {13, 13, 12, 12}, {14, 14, 14, 14},  // outside the circle
        {18, 18, 18, 18},
    };
    for (const auto& c : cases) {
        const LensOffset e = lens.Entry(c.i, c.j);
        EXPECT_EQ(e.dx, c.dx) << c.i << "," << c.j;
        EXPECT_EQ(e.dy, c.dy) << c.i << "," << c.j;
    }
}

TEST(LensTableTest, SizesFromRadiusAndRim) {
    const struct {
        int a, b, n;
    } cases[] = {
        {20, 16, 19}, {20, 20, 20}, {10, 1, 4}, {5, 0, 0}, {5, 11, 0}, {0, 0, 0}, {-3, 1, 0},
    };
    for (const auto& c : cases) {
        const CLensTable lens(c.a, c.b);
        EXPECT_EQ(lens.Size(), c.n) << c.a << "," << c.b;
        // Every source lies no farther out than its target.
        for (int i = 0; i < lens.Size(); ++i)
            for (int j = 0; j < lens.Size(); ++j) {
                EXPECT_LE(lens.Entry(i, j).dx, i);
                EXPECT_LE(lens.Entry(i, j).dy, j);
            }
    }
    CLensTable lens(20, 16);
    lens.Free();
    EXPECT_EQ(lens.Size(), 0);
}

// A surface whose every pixel holds its own position.
struct Surface {
    static constexpr int kW = 64, kH = 48;
    std::vector<uint16_t> pixels = std::vector<uint16_t>(kW * kH);
    Surface() {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) pixels[y * kW + x] = Code(x, y);
    }
    static uint16_t Code(int x, int y) { return static_cast<uint16_t>(y * 256 + x); }
    SurfaceView16 View() { return {reinterpret_cast<uint8_t*>(pixels.data()), kW * 2, kW, kH}; }
    uint16_t At(int x, int y) const { return pixels[y * kW + x]; }
};

TEST(LensTableTest, ApplyPullsPixelsTowardsTheCentre) {
    const CLensTable lens(20, 16);
    Surface s;
    const int cx = 30, cy = 22;
    lens.Apply(s.View(), {0, 0, Surface::kW, Surface::kH}, cx, cy);
    // Every pixel of the square holds the original pixel its entry names: a
    // walk in the wrong order would copy pixels already moved.
    for (int i = 0; i < lens.Size(); ++i)
        for (int j = 0; j < lens.Size(); ++j) {
            const LensOffset e = lens.Entry(i, j);
            for (int sx : {1, -1})
                for (int sy : {1, -1})
                    ASSERT_EQ(s.At(cx + sx * i, cy + sy * j), Surface::Code(cx + sx * e.dx, cy + sy * e.dy))
                        << i << "," << j << " quadrant " << sx << "," << sy;
        }
    EXPECT_EQ(s.At(cx, cy), Surface::Code(cx, cy));
    EXPECT_EQ(s.At(cx + 10, cy), Surface::Code(cx + 5, cy));
    EXPECT_EQ(s.At(cx, cy - 10), Surface::Code(cx, cy - 5));
    EXPECT_EQ(s.At(0, 0), Surface::Code(0, 0));
}

TEST(LensTableTest, ApplyStaysInsideTheClip) {
    const CLensTable lens(20, 16);
    const struct {
        const char* name;
        int x, y;
        ClipRect clip;
    } cases[] = {
        {"near the corner", 3, 2, {0, 0, Surface::kW, Surface::kH}},
        {"inner clip", 30, 22, {25, 20, 40, 30}},
        {"clip wider than the surface", 60, 45, {-10, -10, 100, 100}},
        {"centre off the surface", -5, 50, {0, 0, Surface::kW, Surface::kH}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Surface s;
        lens.Apply(s.View(), c.clip, c.x, c.y);
        const ClipRect inside{std::max(c.clip.left, 0), std::max(c.clip.top, 0), std::min(c.clip.right, Surface::kW),
                              std::min(c.clip.bottom, Surface::kH)};
        for (int y = 0; y < Surface::kH; ++y)
            for (int x = 0; x < Surface::kW; ++x) {
                if (!inside.Contains(x, y)) {
                    ASSERT_EQ(s.At(x, y), Surface::Code(x, y)) << x << "," << y;
                    continue;
                }
                // Whatever moved came from inside the clip.
                const int fromX = s.At(x, y) % 256, fromY = s.At(x, y) / 256;
                ASSERT_TRUE(inside.Contains(fromX, fromY)) << x << "," << y;
            }
    }
}

// The render target filled the way Surface is: each pixel holds its position.
void FillWithPositions(golden::Canvas& c) {
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x) c.Set(x, y, Surface::Code(x, y));
}

TEST(LensTableTest, AppliedTwiceMagnifiesTwice) {
    const CLensTable lens(20, 16);
    golden::Canvas c(Surface::kW, Surface::kH);
    FillWithPositions(c);
    const int cx = 30, cy = 22;
    lens.Apply(cx, cy);
    lens.Apply(cx, cy);
    for (int i = 0; i < lens.Size(); ++i)
        for (int j = 0; j < lens.Size(); ++j) {
            const LensOffset once = lens.Entry(i, j);
            const LensOffset twice = lens.Entry(once.dx, once.dy);
            for (int sx : {1, -1})
                for (int sy : {1, -1})
                    ASSERT_EQ(c.At(cx + sx * i, cy + sy * j), Surface::Code(cx + sx * twice.dx, cy + sy * twice.dy))
                        << i << "," << j << " quadrant " << sx << "," << sy;
        }
    // Ten pixels out showed the pixel five out after one lens; now it shows
    // the one that pixel itself was magnified from.
    EXPECT_EQ(c.At(cx + 10, cy), Surface::Code(cx + lens.Entry(5, 0).dx, cy));
    EXPECT_NE(lens.Entry(5, 0).dx, 5);
    EXPECT_TRUE(c.GuardIntact());
}

TEST(LensTableTest, CentreNearTheClipEdgeOfTheRenderTarget) {
    const CLensTable lens(20, 16);
    const struct {
        const char* name;
        int x, y;
        ClipRect clip;
    } cases[] = {
        {"two inside the left edge", 12, 24, {10, 5, 60, 45}},
        {"on the bottom edge", 30, 44, {10, 5, 60, 45}},
        {"just outside the top-right corner", 60, 4, {10, 5, 60, 45}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        golden::Canvas canvas(Surface::kW, Surface::kH);
        FillWithPositions(canvas);
        g_clipRect = c.clip;
        lens.Apply(c.x, c.y);
        // Each pixel of the lens square took its source only when both lay
        // inside the clip; every other pixel of the target kept its own.
        std::vector<uint16_t> expected(size_t(Surface::kW) * Surface::kH);
        for (int y = 0; y < Surface::kH; ++y)
            for (int x = 0; x < Surface::kW; ++x) expected[size_t(y) * Surface::kW + x] = Surface::Code(x, y);
        for (int i = 0; i < lens.Size(); ++i)
            for (int j = 0; j < lens.Size(); ++j)
                for (int sx : {1, -1})
                    for (int sy : {1, -1}) {
                        const int tx = c.x + sx * i, ty = c.y + sy * j;
                        const int fx = c.x + sx * lens.Entry(i, j).dx, fy = c.y + sy * lens.Entry(i, j).dy;
                        if (c.clip.Contains(tx, ty) && c.clip.Contains(fx, fy))
                            expected[size_t(ty) * Surface::kW + tx] = Surface::Code(fx, fy);
                    }
        size_t changed = 0;
        for (int y = 0; y < Surface::kH; ++y)
            for (int x = 0; x < Surface::kW; ++x) {
                ASSERT_EQ(canvas.At(x, y), expected[size_t(y) * Surface::kW + x]) << x << "," << y;
                changed += canvas.At(x, y) != Surface::Code(x, y);
            }
        EXPECT_GT(changed, 0u);
        EXPECT_TRUE(canvas.GuardIntact());
    }
}

// The lens reads the pixels already drawn: into a frame whose sprite calls
// are kept for the bands it would read what is not drawn yet while the
// bands write. It waits for the frame's redraw pass by pass.
TEST(LensTableTest, IntoAFrameKeptForTheBandsItBreaksTheListAndWaits) {
    const CLensTable lens(20, 16);
    golden::Canvas canvas(Surface::kW, Surface::kH);
    FillWithPositions(canvas);
    const std::vector<uint16_t> before = canvas.Pixels();
    DrawList list;
    list.Begin(g_renderTarget);
    lens.Apply(30, 24);
    list.End();
    EXPECT_TRUE(list.Broken());
    EXPECT_EQ(canvas.Pixels(), before);
    lens.Apply(30, 24);
    EXPECT_NE(canvas.Pixels(), before) << "drawn in the redraw";
}

TEST(LensTableTest, GoldenLensOverAGrid) {
    golden::UseFormat(golden::Format565());
    const PixelFormat& f = g_pixelFormat;
    const CLensTable lens(20, 16);
    golden::Canvas c(96, 56);
    // A grid of thin lines over bands of colour shows both the magnified
    // middle and the seamless rim.
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x) {
            const bool line = x % 6 == 0 || y % 6 == 0;
            c.Set(x, y, line ? f.Pack(250, 250, 250) : f.Pack(uint8_t(x * 2), uint8_t(60 + y * 3), 120));
        }
    lens.Apply(30, 28);
    g_clipRect = {60, 4, 96, 50};
    lens.Apply(64, 40);  // half of it cut by the clip's left edge
    EXPECT_TRUE(golden::MatchesGolden("lens_565", c));
    EXPECT_TRUE(c.GuardIntact());
}

}  // namespace
