// Drawing primitives and terrain cells: golden images of each routine across
// the clip's edges, and the rules that tie the routines to each other.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "media/primitives.h"
#include "media/rle_sprite.h"
#include "media/video.h"
#include "tests/support/golden.h"

namespace {

using golden::Canvas;

void Gradient(Canvas& c) {
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
            c.Set(x, y, g_pixelFormat.Pack(40 + x, 220 - y * 2, 120 + ((x + y) % 8) * 12));
}

// Light rows like the terrain palettes': row r is the tile colours at
// (rows - r) / rows brightness.
struct Terrain {
    static constexpr int kRows = 12;
    std::vector<uint16_t> rows = std::vector<uint16_t>(kRows * 256);
    uint8_t tile[32 * 32];
    Terrain() {
        for (int r = 0; r < kRows; ++r)
            for (int i = 0; i < 256; ++i) {
                const int k = kRows - r;
                rows[size_t(r) * 256 + size_t(i)] =
                    g_pixelFormat.Pack((60 + i % 16 * 12) * k / kRows, (120 + i / 16 * 8) * k / kRows, 40 * k / kRows);
            }
        // Stones in a grid with a diagonal stripe, so stretching shows.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                tile[y * 32 + x] = uint8_t(((x / 8 + y / 8) % 2 ? 0x35 : 0x93) + ((x + y) % 11 == 0 ? 0x0C : 0));
    }
    LightRows Palette() const { return {rows.data(), kRows}; }
};

class PrimitivesTest : public ::testing::Test {
protected:
    void SetUp() override { golden::UseFormat(golden::Format565()); }
    void TearDown() override { golden::UseFormat(golden::Format565()); }
};

// ---- by eye -------------------------------------------------------------------

void DrawPrimitives(Canvas& c) {
    Gradient(c);
    g_clipRect = {4, 4, 60, 44};
    const uint16_t white = g_pixelFormat.Pack(255, 255, 255), red = g_pixelFormat.Pack(255, 0, 0);
    FillRect(-2, -2, 14, 12, g_pixelFormat.Pack(20, 40, 160));
    AddColourRect(48, 2, 70, 14, g_pixelFormat.Pack(0, 64, 0));
    ShadeRect(0, 36, 20, 50, 10);
    TintRect(22, 36, 40, 50, 4);
    TintRect(42, 36, 66, 50, 12);
    for (const auto& [dx, dy] : {std::pair{30, 5}, std::pair{5, 30}, std::pair{-30, 9}, std::pair{-9, -30},
                                 std::pair{30, -30}, std::pair{-14, 25}, std::pair{0, 30}, std::pair{30, 0}})
        DrawLine(32, 22, 32 + dx, 22 + dy, red);
    DrawFrameRect(16, 14, 26, 20, white);
    DrawGlowSpot(44, 28, 255, 240, 120, 250);
    DrawGlowSpot(5, 24, 255, 240, 120, 200);  // cut by the clip's left edge
    for (int i = 0; i < 8; ++i) BlendPixel(8 + i * 2, 30, 255, 255, 255, i * 36);
    g_clipRect = {0, 0, c.Width(), c.Height()};
}

void DrawTerrain(Canvas& c, const Terrain& t) {
    Gradient(c);
    g_clipRect = {0, 0, 200, 86};
    const LightRows p = t.Palette();
    DrawTerrainTile(2, 2, 0, 0, 0, 0, t.tile, p);
    DrawTerrainTile(36, 2, 0, 11, 0, 11, t.tile, p);
    DrawTerrainTile(70, 2, 0, 0, 11, 11, t.tile, p);
    DrawTerrainTile(104, 2, 11, 0, 3, 8, t.tile, p);
    DrawTerrainTile(138, 66, 0, 5, 5, 0, t.tile, p);  // cut at the clip's bottom
    DrawTerrainTileCut(2, 34, 40, 48, 72, 66, 0, 3, 2, 6, t.tile, p);
    DrawTerrainTileCut(36, 68, 46, 38, 70, 80, 2, 2, 2, 2, t.tile, p);
    DrawTerrainTileCut(70, 102, 38, 38, 84, 60, 0, 0, 8, 8, t.tile, p);
    ShadeCell(104, 38, 0, 16, 4, 8);
    ShadeCellCut(138, 170, 36, 44, 70, 64, 2, 14, 8, 0);
    BlackenCell(172, 204, 36, 40, 66, 60);  // past the clip's right: not drawn
    BlackenCell(168, 200, 4, 12, 34, 28);
    HalveCell(168, 200, 40, 34, 60, 70);
    BlackenColumn(2, 76, 90);
    HalveColumn(36, 82, 95);
    g_clipRect = {0, 0, c.Width(), c.Height()};
}

TEST_F(PrimitivesTest, GoldenPrimitives) {
    for (const auto& [format, name] : {std::pair{golden::Format565(), "primitives_565"}, std::pair{golden::Format555(), "primitives_555"}}) {
        golden::UseFormat(format);
        Canvas c(64, 48);
        DrawPrimitives(c);
        EXPECT_TRUE(c.GuardIntact());
        EXPECT_TRUE(golden::MatchesGolden(name, c, format));
    }
}

TEST_F(PrimitivesTest, GoldenTerrain) {
    for (bool lowMemory : {false, true}) {
        golden::UseFormat(golden::Format565(), lowMemory);
        const Terrain t;
        Canvas c(200, 96);
        DrawTerrain(c, t);
        EXPECT_TRUE(c.GuardIntact());
        EXPECT_TRUE(golden::MatchesGolden(lowMemory ? "terrain_565_lowmem" : "terrain_565", c));
    }
}

// ---- rectangles, lines, pixels --------------------------------------------------

TEST_F(PrimitivesTest, LinesDrawTheirBresenhamPoints) {
    using Points = std::set<std::pair<int, int>>;
    const struct {
        int x0, y0, x1, y1;
        ClipRect clip;
        Points points;
    } cases[] = {
        {0, 0, 3, 1, {0, 0, 16, 16}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {3, 1, 0, 0, {0, 0, 16, 16}, {{3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {5, 5, 5, 5, {0, 0, 16, 16}, {{5, 5}}},
        {2, 0, 3, 4, {0, 0, 16, 16}, {{2, 0}, {2, 1}, {3, 2}, {3, 3}, {3, 4}}},
        {0, 3, 3, 0, {0, 0, 16, 16}, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
        {-2, 1, 4, 1, {0, 0, 3, 16}, {{0, 1}, {1, 1}, {2, 1}}},  // cut by the clip on both sides
        {1, -5, 1, 20, {0, 0, 16, 16}, {}},                      // filled below from the loop
    };
    for (auto c : cases) {
        if (c.points.empty())
            for (int y = 0; y < 16; ++y) c.points.insert({1, y});
        Canvas canvas(16, 16);
        g_clipRect = c.clip;
        DrawLine(c.x0, c.y0, c.x1, c.y1, 0xFFFF);
        EXPECT_TRUE(canvas.GuardIntact());
        Points drawn;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (canvas.At(x, y)) drawn.insert({x, y});
        EXPECT_EQ(drawn, c.points) << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
    }
}

TEST_F(PrimitivesTest, RectangleEdgesAndArithmetic) {
    {
        Canvas c(8, 8, 0x1111);
        FillRect(2, 2, 2, 6, 0xFFFF);
        EXPECT_EQ(c.Pixels(), std::vector<uint16_t>(64, 0x1111));
        g_clipRect = {0, 3, 8, 8};
        FillRect(1, -4, 4, 5, 0xFFFF);
        for (int y = 0; y < 8; ++y) EXPECT_EQ(c.At(2, y), y >= 3 && y < 5 ? 0xFFFF : 0x1111) << y;
    }
    {
        // Red 31 plus one red step wraps to 0 and the carry reaches the right
        // pixel of each pair; the odd last pixel has no neighbour to reach.
        Canvas c(5, 1, 0xF800);
        AddColourRect(0, 0, 5, 1, 0x0800);
        const uint16_t expect[] = {0x0000, 0x0001, 0x0000, 0x0001, 0x0000};
        for (int x = 0; x < 5; ++x) EXPECT_EQ(c.At(x, 0), expect[x]) << x;
    }
    for (const auto& [format, white] : {std::pair{golden::Format565(), 0xFFFF}, std::pair{golden::Format555(), 0x7FFF}}) {
        for (bool lowMemory : {false, true}) {
            golden::UseFormat(format, lowMemory);
            Canvas c(3, 1);
            c.Set(0, 0, 0x0000), c.Set(1, 0, 0x1234), c.Set(2, 0, uint16_t(white));
            TintRect(0, 0, 3, 1, 16);
            for (int x = 0; x < 3; ++x) EXPECT_EQ(c.At(x, 0), white) << x << " low memory " << lowMemory;
            // Low-memory mode keeps one blue per group of eight: the middle one.
            ShadeRect(0, 0, 3, 1, 0);
            EXPECT_EQ(c.At(0, 0), lowMemory ? (white & ~7) | 4 : white);
            ShadeRect(0, 0, 3, 1, 16);
            EXPECT_EQ(c.At(1, 0), 0);
        }
    }
}

TEST_F(PrimitivesTest, BlendPixelWeights) {
    const uint16_t grey = g_pixelFormat.Pack(128, 128, 128);
    const struct {
        int weight;
        uint16_t expect;
    } cases[] = {
        {0, grey},
        {-40, grey},
        {255, g_pixelFormat.Pack(255, 0, 64)},
        {300, g_pixelFormat.Pack(255, 0, 64)},  // no spill into the next channel
        {128, g_pixelFormat.Pack(63 + 128, 63, 63 + 32)},
    };
    for (const auto& c : cases) {
        Canvas canvas(2, 1, grey);
        BlendPixel(0, 0, 255, 0, 64, c.weight);
        BlendPixel(-1, 0, 255, 0, 64, c.weight);  // outside: nothing
        EXPECT_EQ(canvas.At(0, 0), c.expect) << c.weight;
        EXPECT_EQ(canvas.At(1, 0), grey);
        EXPECT_TRUE(canvas.GuardIntact());
    }
}

// ---- terrain --------------------------------------------------------------------

TEST_F(PrimitivesTest, TerrainTilePlacementAndLight) {
    const Terrain t;
    {
        Canvas c(40, 40);
        DrawTerrainTile(4, 4, 7, 7, 7, 7, t.tile, t.Palette());
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) ASSERT_EQ(c.At(4 + x, 4 + y), t.rows[7 * 256 + t.tile[y * 32 + x]]);
    }
    for (const auto& [x, clip] : {std::pair{3, ClipRect{4, 0, 40, 40}}, std::pair{5, ClipRect{0, 0, 36, 40}}}) {
        // A tile not wholly inside horizontally is not drawn at all.
        Canvas c(40, 40, 0x4321);
        g_clipRect = clip;
        DrawTerrainTile(x, 4, 2, 2, 2, 2, t.tile, t.Palette());
        DrawTerrainTileCut(x, x + 32, 4, 4, 36, 36, 2, 2, 2, 2, t.tile, t.Palette());
        EXPECT_EQ(c.Pixels(), std::vector<uint16_t>(40 * 40, 0x4321)) << x;
    }
    // Lights beyond the palette's rows are drawn with its last row.
    Canvas over(34, 34);
    DrawTerrainTile(1, 1, 40, 90, 12, 500, t.tile, t.Palette());
    const std::vector<uint16_t> clamped = over.Pixels();
    over.Fill(0);
    DrawTerrainTile(1, 1, 11, 11, 11, 11, t.tile, t.Palette());
    EXPECT_EQ(over.Pixels(), clamped);
}

TEST_F(PrimitivesTest, FlatCutTileMatchesThePlainTile) {
    const Terrain t;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> light(0, Terrain::kRows - 1), y(-20, 40);
    for (int i = 0; i < 30; ++i) {
        const int l[4] = {light(rng), light(rng), light(rng), light(rng)};
        const int top = y(rng);
        Canvas a(40, 48);
        g_clipRect = {0, 4, 40, 44};
        DrawTerrainTileCut(3, 35, top, top, top + 32, top + 32, l[0], l[1], l[2], l[3], t.tile, t.Palette());
        const std::vector<uint16_t> cut = a.Pixels();
        a.Fill(0);
        DrawTerrainTile(3, top, l[0], l[1], l[2], l[3], t.tile, t.Palette());
        EXPECT_EQ(a.Pixels(), cut) << top;
    }
}

TEST_F(PrimitivesTest, CellWithItsBottomAboveItsTopDrawsNothingThere) {
    const Terrain t;
    Canvas c(40, 40, 0x0F0F);
    // The bottom edge rises from 30 to 10 and crosses the level top edge at 20.
    DrawTerrainTileCut(4, 36, 20, 20, 30, 10, 3, 3, 3, 3, t.tile, t.Palette());
    bool drewLeft = false;
    for (int y = 0; y < 40; ++y) {
        drewLeft |= c.At(4, y) != 0x0F0F;
        EXPECT_EQ(c.At(35, y), 0x0F0F) << y;
    }
    EXPECT_TRUE(drewLeft);
    EXPECT_TRUE(c.GuardIntact());
}

// The slanted edges' walk as a closed count: an edge of height difference m
// has stepped at column j once for each ramp entry k < m (round(32 (k + 1) /
// (m + 1))) it has passed; edges falling to the right read the row from its
// far end. The cut cell must fill exactly [top, bottom) of every column, and
// a column whose bottom lies above its top not at all.
struct CutCell {
    int yTopLeft, yTopRight, yBottomLeft, yBottomRight;
};

int RampEntry(int m, int k) {
    const unsigned step = 2097152u / unsigned(m + 1);
    return int((unsigned(k + 1) * step + 0x8000) >> 16);
}

// How many of the m ramp entries e satisfy e <= j (from the near end) or
// 32 - e <= j (from the far end).
int Passed(int m, int j, bool farEnd) {
    int n = 0;
    for (int k = 0; k < m; ++k) n += (farEnd ? 32 - RampEntry(m, k) : RampEntry(m, k)) <= j;
    return n;
}

std::pair<int, int> ModelColumn(const CutCell& c, int j) {
    const int mTop = std::abs(c.yTopRight - c.yTopLeft), mBottom = std::abs(c.yBottomRight - c.yBottomLeft);
    int top = c.yTopLeft, bottom = c.yBottomLeft;
    if (c.yTopLeft < c.yTopRight) top += Passed(mTop, j, false);
    if (c.yTopLeft > c.yTopRight) top -= Passed(mTop, j, true);
    if (c.yBottomLeft < c.yBottomRight) bottom += Passed(mBottom, j, true);
    if (c.yBottomLeft > c.yBottomRight) bottom -= Passed(mBottom, j, false);
    return {top, bottom};
}

TEST_F(PrimitivesTest, CutCellsFillTheColumnsTheirEdgesWalk) {
    const CutCell cells[] = {
        {10, 11, 50, 50}, {10, 9, 50, 50},   {10, 10, 50, 51}, {10, 10, 50, 49},  // one step each way
        {4, 20, 40, 70},  {20, 4, 70, 40},   {4, 20, 70, 40},  {20, 4, 40, 70},   // both edges slanted
        {0, 31, 31, 62},  {31, 0, 62, 31},   {2, 42, 44, 80},  {42, 2, 80, 44},   // steeper than the cell is wide
        {30, 30, 50, 10}, {10, 60, 40, 40},                                      // edges crossing
        {-6, 12, 20, 90},                                                        // cut by the clip top and bottom
    };
    std::vector<uint16_t> white(256, 0xFFFF);
    uint8_t tile[32 * 32] = {};
    for (const CutCell& cell : cells) {
        SCOPED_TRACE(testing::Message() << cell.yTopLeft << "," << cell.yTopRight << " / " << cell.yBottomLeft
                                        << "," << cell.yBottomRight);
        for (const bool shade : {false, true}) {
            Canvas c(40, 84, shade ? 0xFFFF : 0);
            if (shade)
                ShadeCellCut(4, 36, cell.yTopLeft, cell.yTopRight, cell.yBottomLeft, cell.yBottomRight, 16, 16, 16,
                             16);
            else
                DrawTerrainTileCut(4, 36, cell.yTopLeft, cell.yTopRight, cell.yBottomLeft, cell.yBottomRight, 0, 0, 0,
                                   0, tile, LightRows{white.data(), 1});
            const uint16_t drawn = shade ? 0 : 0xFFFF;
            for (int j = 0; j < 32; ++j) {
                const auto [top, bottom] = ModelColumn(cell, j);
                for (int y = 0; y < c.Height(); ++y)
                    ASSERT_EQ(c.At(4 + j, y) == drawn, y >= top && y < bottom)
                        << (shade ? "shade" : "tile") << " column " << j << " row " << y << " model " << top << ".."
                        << bottom;
            }
            EXPECT_TRUE(c.GuardIntact());
        }
    }
}

// Blackening and halving a cell are shading it to level 16 and 8, band by
// band instead of column by column: both must cover the same pixels.
TEST_F(PrimitivesTest, BlackenAndHalveCellMatchShadingTheCell) {
    const struct {
        int tl, tr, bl, br;
    } shapes[] = {
        {10, 10, 42, 42}, {4, 20, 40, 44}, {20, 4, 44, 36}, {8, 12, 50, 30}, {8, 30, 20, 24},  // bands overlap
        {0, 127, 130, 140}, {-30, 6, 20, 50}, {12, 12, 12, 12},
    };
    for (const auto& s : shapes) {
        for (const auto& [level, paint] :
             {std::pair{16, &BlackenCell}, std::pair{8, &HalveCell}}) {
            Canvas a(40, 56);
            Gradient(a);
            g_clipRect = {0, 2, 40, 50};
            paint(4, 36, s.tl, s.tr, s.bl, s.br);
            const std::vector<uint16_t> painted = a.Pixels();
            Gradient(a);
            ShadeCellCut(4, 36, s.tl, s.tr, s.bl, s.br, level, level, level, level);
            EXPECT_EQ(a.Pixels(), painted) << s.tl << "," << s.tr << "," << s.bl << "," << s.br << " level " << level;
            EXPECT_TRUE(a.GuardIntact());
        }
    }
}

// The batch draws, a row at a time, what halving each column and cell draws:
// neighbouring columns, runs one under the other, slanted cells (one whose
// edges cross), a column past the clip's left and one cut at its bottom.
TEST_F(PrimitivesTest, HalveBatchMatchesHalvingEachColumn) {
    struct Piece {
        bool cell;
        int x, tl, tr, bl, br;
    };
    const Piece pieces[] = {
        {false, 4, 2, 0, 20, 0},    {false, 4, 20, 0, 33, 0},   {true, 4, 33, 40, 60, 52},
        {true, 36, 6, 14, 50, 44},  {true, 68, 8, 30, 20, 24},  {false, 100, 0, 0, 80, 0},
        {false, -20, 10, 0, 30, 0}, {true, 132, 40, 30, 70, 90},
    };
    Canvas a(164, 80);
    Gradient(a);
    g_clipRect = {0, 2, 164, 72};
    for (const Piece& p : pieces)
        if (p.cell) HalveCell(p.x, p.x + 32, p.tl, p.tr, p.bl, p.br);
        else HalveColumn(p.x, p.tl, p.bl);
    const std::vector<uint16_t> each = a.Pixels();
    Gradient(a);
    HalveBatch batch;
    for (const Piece& p : pieces)
        if (p.cell) batch.Cell(p.x, p.x + 32, p.tl, p.tr, p.bl, p.br);
        else batch.Column(p.x, p.tl, p.bl);
    batch.Flush();
    EXPECT_EQ(a.Pixels(), each);
    EXPECT_TRUE(a.GuardIntact());
    g_clipRect = {0, 0, 164, 80};
}

TEST_F(PrimitivesTest, SteepEdgesAndStrayColumnsStayInBounds) {
    const Terrain t;
    Canvas c(40, 300, 0x5555);
    // The edge ramps cover height differences up to 127.
    DrawTerrainTileCut(4, 36, 0, 200, 250, 260, 1, 1, 1, 1, t.tile, t.Palette());
    ShadeCellCut(4, 36, 0, 10, 20, 290, 4, 4, 4, 4);
    BlackenCell(4, 36, 150, 0, 290, 280);
    EXPECT_EQ(c.Pixels(), std::vector<uint16_t>(40 * 300, 0x5555));
    // A column straying past the clip is cut to it.
    g_clipRect = {0, 0, 20, 300};
    BlackenColumn(10, 5, 7);
    HalveColumn(-8, 9, 10);
    g_clipRect = {0, 0, 40, 300};
    EXPECT_TRUE(c.GuardIntact());
    for (int x = 0; x < 40; ++x) {
        EXPECT_EQ(c.At(x, 5), x >= 10 && x < 20 ? 0 : 0x5555) << x;
        EXPECT_EQ(c.At(x, 9), x < 20 ? (0x5555 >> 1) & g_halfBlendMask : 0x5555) << x;
    }
}

}  // namespace

namespace {

// The vector build and the plain loop light every cell alike: flat tiles with
// corners even and up to eight rows apart (the register look-ups), spread across
// the rows (the fall-back), beyond the rows (clamped); cut cells with edges
// slanting either way, steep and shallow, under every light, on light tables
// of a few rows and of many (spreads of dozens of rows, rows past 127 as the
// gathers take them); all cut by the clip's top and bottom.
TEST_F(PrimitivesTest, TerrainCellsLightAlikeOnEveryPath) {
    const Terrain t;
    std::mt19937 rng(5);
    std::vector<uint8_t> tile(32 * 32);
    for (uint8_t& b : tile) b = uint8_t(rng());
    constexpr int kManyRows = 160;
    std::vector<uint16_t> many(kManyRows * 256);
    for (uint16_t& c : many) c = uint16_t(rng());
    const RleBlitPath before = GetRleBlitPath();
    for (int round = 0; round < 800; ++round) {
        const bool cut = round % 2 == 1, wide = round % 6 >= 4;
        const LightRows palette = wide ? LightRows{many.data(), kManyRows} : t.Palette();
        const int base = wide ? int(rng() % (kManyRows + 8)) - 4 : int(rng() % 14) - 1;
        const int spread = wide ? int(rng() % 40) : round % 8 < 2 ? 14 : int(rng() % 9);
        int light[4];
        for (int& l : light) l = base + int(rng() % unsigned(spread + 1));
        const int y = int(rng() % 40) - 20;
        // Corner heights of a cut cell: top edge, bottom edge below it (or
        // crossing it now and then); every fourth cell steep.
        const unsigned slant = round % 8 == 3 ? 70 : 24;
        const int yTL = y + int(rng() % slant), yTR = y + int(rng() % slant);
        const int yBL = yTL + int(rng() % 60) - 8, yBR = yTR + int(rng() % 60) - 8;
        auto draw = [&](RleBlitPath path) {
            Canvas c(40, 160, 0x1111);
            g_clipRect = {0, 4, 40, 140};
            SetRleBlitPath(path);
            if (cut)
                DrawTerrainTileCut(4, 36, yTL, yTR, yBL, yBR, light[0], light[1], light[2], light[3], tile.data(),
                                   palette);
            else
                DrawTerrainTile(4, y, light[0], light[1], light[2], light[3], tile.data(), palette);
            SetRleBlitPath(before);
            EXPECT_TRUE(c.GuardIntact());
            return c.Pixels();
        };
        const auto reference = draw(RleBlitPath::kScalar);
        for (RleBlitPath path : {RleBlitPath::kAvx2, RleBlitPath::kAvx512})
            if (RleBlitPathAvailable(path)) {
                ASSERT_EQ(draw(path), reference) << "round " << round << " lights " << light[0] << "," << light[1]
                                                 << "," << light[2] << "," << light[3] << " at y " << y;
            }
    }
}

}  // namespace
