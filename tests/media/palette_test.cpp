// Colour ramps: each ramp type's rows for one palette entry, tint and
// low-memory handling, refused builds and copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "media/palette.h"
#include "media/pixel_format.h"
#include "media/video.h"
#include "resources/game_tables.h"
#include "tests/support/log_capture.h"

namespace {

// Builds colour ramps from a 1024-byte source palette and compares the packed 16-bit rows with
// values worked out apart from CGamePalette. Build takes its format, tint and low-memory mode from
// globals, so a test sets those before building and the fixture's TearDown puts them back. The
// first tests look at single entries of chosen rows, while a later one recomputes whole ramps by
// plain division. Pack is checked on its own over the byte values, because the other tests lean on
// it for their expected pixels.
const PixelFormat k565 = PixelFormat::FromMasks(kRgb565Masks[0], kRgb565Masks[1], kRgb565Masks[2]);
const PixelFormat k555 = PixelFormat::FromMasks(kRgb555Masks[0], kRgb555Masks[1], kRgb555Masks[2]);

// Entry 1 holds the colour under test; the others stay black.
std::array<uint8_t, 1024> Source(int r, int g, int b) {
    std::array<uint8_t, 1024> p{};
    // An entry is four bytes, blue first, so entry 1 covers bytes 4 to 7: Source(10, 100, 200)
    // stores 200, 100, 10 and leaves byte 7 at zero.
    p[4] = uint8_t(b);
    p[5] = uint8_t(g);
    p[6] = uint8_t(r);
    return p;
}

class PaletteTest : public ::testing::Test {
protected:
    // These globals outlive a test, and a failed ASSERT leaves the body early, so they are
    // restored here and not at the end of each test.
    void TearDown() override {
        g_pixelFormat = k565;
        g_ambientTint = {};
        g_lowMemoryGraphics = false;
    }
};

// One build and the single cell of it to check. The tinted flag goes to Build while tint goes to
// the global, so a case can set a tint that the build must ignore. The row has to be below rows,
// since GetRow is called with it as it stands.
struct RampCase {
    const char* name;
    int type, rows;
    bool tinted;
    AmbientTint tint;
    bool lowMemory;
    int r, g, b;  // entry 1 of the source
    int row;
    int er, eg, eb;  // expected channels of entry 1 in that row
};

// With n rows left, counting the current one, shaded x2 gives colour * n * 2 / rows: 200 in row 15
// of 16 is 200 * 1 * 2 / 16 = 25. Shaded /32 gives colour * n / 32, so row 64 of 96 has n = 32 and
// keeps the colour. Alpha in low memory divides by 18: 255 * 16 / 18 = 226. Grey takes two thirds
// of the channel sum: 180 in the second of two rows is 180 * 1 * 2 / 3 / 2 = 60.
const RampCase kRamps[] = {
    {"plain", kRampPlain, 1, false, {}, false, 10, 100, 200, 0, 10, 100, 200},
    {"plain tinted clamps", kRampPlain, 1, true, {20, 0, 0}, false, 250, 0, 0, 0, 255, 0, 0},
    {"plain untinted ignores the tint", kRampPlain, 1, false, {20, 0, 0}, false, 250, 0, 0, 0, 250, 0, 0},
    {"shaded x2 first row doubles", kRampShaded2, 16, false, {}, false, 200, 0, 0, 0, 255, 0, 0},
    {"shaded x2 middle row is the palette", kRampShaded2, 16, false, {}, false, 200, 0, 0, 8, 200, 0, 0},
    {"shaded x2 last row", kRampShaded2, 16, false, {}, false, 200, 0, 0, 15, 25, 0, 0},
    {"shaded x2 tint before the multiply", kRampShaded2, 16, true, {0, 10, 0}, false, 0, 90, 0, 8, 0, 100, 0},
    {"shaded /32 row 64 is the palette", kRampShaded32, 96, false, {}, false, 17, 99, 201, 64, 17, 99, 201},
    {"shaded /32 row 0 triples, clamped", kRampShaded32, 96, false, {}, false, 50, 90, 200, 0, 150, 255, 255},
    {"alpha row 15 is the palette", kRampAlpha, 16, false, {}, false, 255, 128, 64, 15, 255, 128, 64},
    {"alpha row 0 is a sixteenth", kRampAlpha, 16, false, {}, false, 160, 160, 160, 0, 10, 10, 10},
    {"alpha low memory darker", kRampAlpha, 16, false, {}, true, 255, 255, 255, 15, 226, 226, 226},
    {"alpha never tinted", kRampAlpha, 16, true, {40, 40, 40}, false, 100, 100, 100, 15, 100, 100, 100},
    {"grey clamps above 255", kRampGrey, 1, false, {}, false, 255, 255, 255, 0, 255, 255, 255},
    {"grey second of two rows", kRampGrey, 2, false, {}, false, 30, 60, 90, 1, 60, 60, 60},
    {"grey never tinted", kRampGrey, 1, true, {90, 90, 90}, false, 30, 30, 30, 0, 60, 60, 60},
};

TEST_F(PaletteTest, RampRowsPerType) {
    for (const RampCase& c : kRamps) {
        SCOPED_TRACE(c.name);
        g_ambientTint = c.tint;
        g_lowMemoryGraphics = c.lowMemory;
        const auto source = Source(c.r, c.g, c.b);
        CGamePalette p;
        ASSERT_TRUE(p.Build(source.data(), c.rows, c.type, c.tinted));
        EXPECT_EQ(p.GetRowCount(), c.rows);
        EXPECT_EQ(p.GetRow(c.row)[1], k565.Pack(c.er, c.eg, c.eb));
    }
}

// The time of day reaches the tinted palettes: noon adds nothing, 19:00
// reddens, midnight turns blue; an untinted build stays as it is.
TEST_F(PaletteTest, TimeOfDayTintsThePalette) {
    const struct {
        int minute;
        int dr, dg, db;
    } cases[] = {{720, 0, 0, 0}, {1140, 12, 0, 4}, {0, 0, 12, 48}, {1260, 12, 6, 28}};
    const auto source = Source(40, 80, 120);
    // Tints follow the minute of the day only while this is on. The switch-off after the loop uses
    // midnight, which would otherwise add 48 blue.
    g_showTimeFlow = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minute);
        SetLightingForTime(c.minute);
        CGamePalette tinted, plain;
        ASSERT_TRUE(tinted.Build(source.data(), 1, kRampPlain, true));
        ASSERT_TRUE(plain.Build(source.data(), 1, kRampPlain, false));
        EXPECT_EQ(tinted.GetRow(0)[1], k565.Pack(40 + c.dr, 80 + c.dg, 120 + c.db));
        EXPECT_EQ(plain.GetRow(0)[1], k565.Pack(40, 80, 120));
    }
    g_showTimeFlow = 0;
    SetLightingForTime(0);
    g_showTimeFlow = 1;
    EXPECT_EQ(g_ambientTint.blue, 0);
}

TEST_F(PaletteTest, MaskIgnoresTheColours) {
    std::array<uint8_t, 1024> source;
    // All entries get the same colour, so the difference between entry 0 and the rest can come
    // only from the index.
    source.fill(0x55);
    CGamePalette p;
    ASSERT_TRUE(p.Build(source.data(), 1, kRampMask, true));
    EXPECT_EQ(p.GetRow(0)[0], 0x0000);
    for (int i = 1; i < 256; ++i) ASSERT_EQ(p.GetRow(0)[i], 0xFFFF) << i;
}

TEST_F(PaletteTest, PacksForTheDisplayFormat) {
    const auto white = Source(255, 255, 255);
    CGamePalette p;
    ASSERT_TRUE(p.Build(white.data(), 1, kRampPlain, false));
    EXPECT_EQ(p.GetRow(0)[1], 0xFFFF);
    g_pixelFormat = k555;
    ASSERT_TRUE(p.Build(white.data(), 1, kRampPlain, false));
    EXPECT_EQ(p.GetRow(0)[1], 0x7FFF);
}

// Each channel keeps its top bits, or is widened past 8 bits, or is dropped
// with no bits: every byte value, in usual and odd layouts.
TEST_F(PaletteTest, PackPlacesEveryByteOfEveryChannel) {
    const PixelFormat formats[] = {k565, k555, PixelFormat::FromMasks(0xFFC0, 0x0030, 0x000F),
                                   PixelFormat::FromMasks(0x00F8, 0x0000, 0xF800)};
    // Five bits at shift 11 turn 200 into 200 >> 3 = 25, then 25 << 11 = 0xC800. Ten bits at shift
    // 6 widen 3 to 3 << 2 = 12, then 12 << 6 = 0x0300.
    auto channel = [](int v, int shift, int width) {
        if (width <= 0) return 0;
        return width >= 8 ? v << (width - 8) << shift : (v >> (8 - width)) << shift;
    };
    for (const PixelFormat& f : formats)
        for (int v = 0; v < 256; ++v) {
            // Green runs against red and blue, so a swap of green with either shows up.
            const int other = 255 - v;
            ASSERT_EQ(f.Pack(v, other, v + 256),  // only the low byte counts
                      uint16_t(channel(v, f.redShift, f.redWidth) | channel(other, f.greenShift, f.greenWidth) |
                               channel(v, f.blueShift, f.blueWidth)))
                << std::hex << f.redMask << " " << std::dec << v;
        }
}

// Every row of every entry against the ramps' divisions, for row counts the
// divisor meets at run time (41: one whose reciprocal rounds down) and tints
// up to a byte.
TEST_F(PaletteTest, EveryRowMatchesTheDividedRamp) {
    std::array<uint8_t, 1024> source{};
    for (int i = 0; i < 256; ++i) {
        source[size_t(i) * 4] = uint8_t(i * 7);
        source[size_t(i) * 4 + 1] = uint8_t(255 - i);
        source[size_t(i) * 4 + 2] = uint8_t(i);
    }
    const AmbientTint tints[] = {{}, {255, 128, 7}};
    for (const AmbientTint& tint : tints)
        for (const bool lowMemory : {false, true})
            for (const int type : {kRampShaded2, kRampShaded32, kRampAlpha, kRampGrey})
                for (const int rows : {1, 2, 3, 7, 16, 17, 41, 96, 2048, 2049}) {
                    if (type == kRampAlpha && rows != 16) continue;
                    // Long ramps divide another way past 2048 rows.
                    if (rows > 96 && (type != kRampShaded2 || lowMemory || tint.red == 0)) continue;
                    SCOPED_TRACE(testing::Message() << "type " << type << " rows " << rows << " tint " << int(tint.red)
                                                    << (lowMemory ? " low memory" : ""));
                    g_ambientTint = tint;
                    g_lowMemoryGraphics = lowMemory;
                    CGamePalette p;
                    ASSERT_TRUE(p.Build(source.data(), rows, type, true));
                    const int d = lowMemory ? 18 : 16;
                    for (int k = 0; k < rows; ++k)
                        for (int i = 0; i < 256; ++i) {
                            const int B = source[size_t(i) * 4], G = source[size_t(i) * 4 + 1],
                                      R = source[size_t(i) * 4 + 2], n = rows - k;
                            // The tint is added before the multiply and the clamp comes last. Row
                            // 0 has n equal to rows and so doubles the colour, whatever the row
                            // count.
                            auto shaded = [&](int c, int t) { return std::clamp((c + t) * n * 2 / rows, 0, 255); };
                            // The order of the divisions matters for rounding: a sum of 255 in row
                            // 1 of 3 gives 255 * 2 * 2 / 3 = 340, then 340 / 3 = 113.
                            const int grey = std::min(255, ((R + G + B) * n * 2 / 3) / rows);
                            const uint16_t want =
                                type == kRampShaded2 ? k565.Pack(shaded(R, tint.red), shaded(G, tint.green), shaded(B, tint.blue))
                                : type == kRampShaded32
                                    ? k565.Pack(std::min(255, (R + tint.red) * n / 32), std::min(255, (G + tint.green) * n / 32),
                                                std::min(255, (B + tint.blue) * n / 32))
                                : type == kRampAlpha ? k565.Pack(R * (k + 1) / d, G * (k + 1) / d, B * (k + 1) / d)
                                                     : k565.Pack(grey, grey, grey);
                            ASSERT_EQ(p.GetRow(k)[i], want) << "row " << k << " entry " << i;
                        }
                }
}

TEST_F(PaletteTest, RefusesRowCountsItCannotFill) {
    const auto source = Source(1, 2, 3);
    const struct {
        int type, rows;
    } refused[] = {{kRampAlpha, 15}, {kRampAlpha, 1}, {kRampPlain, 0}, {kRampShaded2, -4}};
    for (const auto& r : refused) {
        SCOPED_TRACE(testing::Message() << "type " << r.type << " rows " << r.rows);
        LogCapture log;
        CGamePalette p;
        // A good build comes first, so that IsBuilt turning false proves the refusal dropped
        // existing rows.
        ASSERT_TRUE(p.Build(source.data(), 16, kRampPlain, false));
        EXPECT_FALSE(p.Build(source.data(), r.rows, r.type, false));
        EXPECT_FALSE(p.IsBuilt());  // no stale rows left to draw through
        EXPECT_TRUE(log.Has("refused"));
    }
}

TEST_F(PaletteTest, CopyOwnsItsRows) {
    const auto source = Source(200, 100, 50);
    CGamePalette a;
    ASSERT_TRUE(a.Build(source.data(), 16, kRampShaded2, false));
    CGamePalette b(a);
    // Read before the original is freed, as the value the copy must still hold afterwards.
    const uint16_t before = b.GetRow(3)[1];
    a.Free();
    ASSERT_TRUE(b.IsBuilt());
    EXPECT_EQ(b.GetRow(3)[1], before);
    EXPECT_STREQ(b.GetRuntimeClass()->m_lpszClassName, "CGamePalette");
}

}  // namespace
