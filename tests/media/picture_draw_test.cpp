// Drawing through the image classes: the shared Draw reaching the alpha set's
// colour row, draw calls with a frame, row or level out of range drawing
// nothing, and the shadow draws taking the low-memory blitters in low-memory
// mode, and the span tables built at load drawing what the codes draw.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "media/palette.h"
#include "media/picture.h"
#include "media/rle_sprite.h"
#include "media/video.h"
#include "tests/resources/res_fixture.h"
#include "tests/support/golden.h"
#include "tools/kit/picture_writer.h"

namespace {

using kit::SpriteFormat;
using kit::SpriteFrame;

kit::Palette TestPalette() {
    kit::Palette p{};
    for (int i = 0; i < 256; ++i) kit::SetPaletteEntry(p, i, kit::Rgb{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    return p;
}

// 4 x 3, opaque but for one hole, colours 1..11.
SpriteFrame SmallFrame(bool withLevels) {
    SpriteFrame f(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            if (x != 2 || y != 1) f.At(x, y) = int16_t(1 + y * 4 + x);
    if (withLevels) f.levels.assign(f.pixels.size(), 9);
    return f;
}

// 21 x 13 with transparent rows, holes and runs longer than the 63 pixels
// one code holds would not fit; colours 1..15 so the .16 set holds them too.
SpriteFrame PatchyFrame(bool withLevels) {
    SpriteFrame f(21, 13);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 21; ++x)
            if (y != 4 && y != 5 && (x * 5 + y * 3) % 7 != 0) f.At(x, y) = int16_t(1 + (x + y) % 15);
    if (withLevels) {
        for (size_t i = 0; i < f.pixels.size(); ++i) f.levels.push_back(uint8_t(i % 16));
    }
    return f;
}

class PictureDrawTest : public res_test::ResTest {
protected:
    void SetUp() override {
        res_test::ResTest::SetUp();
        AddSearchDirectory(dir.Path().c_str());
        golden::UseFormat(golden::Format565());
        const kit::Palette palette = TestPalette();
        dir.Write("set.256", kit::BuildFrameSet(SpriteFormat::k256, {SmallFrame(false)}, &palette));
        dir.Write("set.16a", kit::BuildFrameSet(SpriteFormat::kA16, {SmallFrame(true)}, &palette));
        dir.Write("patchy.16", kit::BuildFrameSet(SpriteFormat::k16, {PatchyFrame(false)}, nullptr));
        dir.Write("patchy.256", kit::BuildFrameSet(SpriteFormat::k256, {PatchyFrame(false)}, &palette));
        dir.Write("patchy.16a", kit::BuildFrameSet(SpriteFormat::kA16, {PatchyFrame(true)}, &palette));
    }
    void TearDown() override {
        g_lowMemoryGraphics = false;
        golden::UseFormat(golden::Format565());
        res_test::ResTest::TearDown();
    }
    res_test::TempDir dir;
};

// What a draw leaves on an 8 x 6 canvas of one colour whose low bits are set
// (the small shade table drops them).
std::vector<uint16_t> Drawn(const std::function<void()>& draw) {
    golden::Canvas canvas(8, 6, 0x6B5D);
    draw();
    EXPECT_TRUE(canvas.GuardIntact());
    return canvas.Pixels();
}

// A caller holding the base class picks the alpha palette through the row
// argument; without one the set's own palette is used.
TEST_F(PictureDrawTest, AlphaSetTakesItsColourRowThroughTheSharedDraw) {
    CA16 alpha("set.16a");
    ASSERT_TRUE(alpha.BuildPalette(16, kRampAlpha, false));
    const auto red = [] {
        std::vector<uint8_t> p(1024);
        for (int i = 0; i < 256; ++i) p[size_t(i) * 4 + 2] = 255;
        return p;
    }();
    CGamePalette other;
    ASSERT_TRUE(other.Build(red.data(), 16, kRampAlpha, false));
    CGameBitmap& base = alpha;

    const auto own = Drawn([&] { DrawRleA16(2, 1, 4, 3, alpha.GetFrameData(0), alpha.GetPalette().GetRow(0)); });
    const auto chosen = Drawn([&] { DrawRleA16Mirrored(2, 1, 4, 3, alpha.GetFrameData(0), other.GetRow(0)); });
    ASSERT_NE(own, chosen);
    EXPECT_EQ(Drawn([&] { base.Draw(2, 1, 0, nullptr, false); }), own);
    EXPECT_EQ(Drawn([&] { base.Draw(2, 1, 0, other.GetRow(0), true); }), chosen);
}

// Out-of-range frames, rows and shade levels draw nothing; the same call in
// range does draw.
TEST_F(PictureDrawTest, OutOfRangeDrawsLeaveTheTarget) {
    CSprite256 set("set.256");
    ASSERT_TRUE(set.BuildPalette(4, kRampShaded2, false));
    CA16 alpha("set.16a");
    ASSERT_TRUE(alpha.BuildPalette(16, kRampAlpha, false));
    CBmp256 picture(3, 3);
    const std::vector<uint8_t> raw(1024, 0x20);
    picture.SetRawPalette(raw.data());
    ASSERT_TRUE(picture.BuildPalette(2, kRampShaded2, false));

    const struct {
        const char* name;
        std::function<void(int bad)> draw;  // bad 0: the call in range
        std::vector<int> bads;
    } cases[] = {
        {"frame", [&](int bad) { set.Draw(1, 1, bad, 0, false); }, {-1, 1, 1000}},
        {"row", [&](int bad) { set.Draw(1, 1, 0, bad == 0 ? 3 : bad, false); }, {-1, 4, 99}},
        {"row with a palette", [&](int bad) { set.DrawWithPalette(1, 1, 0, bad, &set.GetPalette(), true); },
         {-1, 4}},
        {"translucent row", [&](int bad) { set.DrawTranslucent(1, 1, 0, bad, false); }, {-1, 4}},
        {"shadow level", [&](int bad) { set.DrawShadow(1, 1, 0, bad == 0 ? 16 : bad, false); }, {-1, 17}},
        {"skewed shadow level",
         [&](int bad) { set.DrawShadowSkewed(1, 1, 0, bad == 0 ? 8 : bad, 20000, true); },
         {-1, 17}},
        {"skewed shadow frame", [&](int bad) { set.DrawShadowSkewed(1, 1, bad, 8, 20000, false); }, {-1, 1}},
        {"alpha frame", [&](int bad) { alpha.Draw(1, 1, bad, nullptr, false); }, {-1, 1}},
        {"picture row", [&](int bad) { picture.Draw(1, 1, 0, bad, false); }, {-1, 2}},
    };
    const auto blank = Drawn([] {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(Drawn([&] { c.draw(0); }), blank);
        for (int bad : c.bads) EXPECT_EQ(Drawn([&] { c.draw(bad); }), blank) << bad;
    }
}

// The shadow draws follow the low-memory switch to the blitters for the
// small shade table, mirrored or not.
TEST_F(PictureDrawTest, ShadowsTakeTheLowMemoryBlittersInLowMemoryMode) {
    CSprite256 set("set.256");
    const uint8_t* d = set.GetFrameData(0);
    const struct {
        const char* name;
        std::function<void()> viaSet;
        std::function<void()> normal, lowMemory;
    } cases[] = {
        {"shadow", [&] { set.DrawShadow(2, 1, 0, 12, false); }, [&] { DrawRle256Shadow(2, 1, 4, 3, d, 12); },
         [&] { DrawRle256ShadowLowMem(2, 1, 4, 3, d, 12); }},
        {"mirrored shadow", [&] { set.DrawShadow(2, 1, 0, 12, true); },
         [&] { DrawRle256ShadowMirrored(2, 1, 4, 3, d, 12); }, [&] { DrawRle256ShadowMirroredLowMem(2, 1, 4, 3, d, 12); }},
        {"skewed", [&] { set.DrawShadowSkewed(2, 1, 0, 12, 40000, false); },
         [&] { DrawRle256ShadowSkewed(2, 1, 4, 3, d, 12, 40000); },
         [&] { DrawRle256ShadowSkewedLowMem(2, 1, 4, 3, d, 12, 40000); }},
        {"skewed mirrored", [&] { set.DrawShadowSkewed(2, 1, 0, 12, 40000, true); },
         [&] { DrawRle256ShadowSkewedMirrored(2, 1, 4, 3, d, 12, 40000); },
         [&] { DrawRle256ShadowSkewedMirroredLowMem(2, 1, 4, 3, d, 12, 40000); }},
    };
    for (bool lowMemory : {false, true}) {
        golden::UseFormat(golden::Format565(), lowMemory);
        ASSERT_EQ(g_lowMemoryGraphics, lowMemory);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (lowMemory ? " low memory" : ""));
            const auto viaSet = Drawn(c.viaSet);
            EXPECT_EQ(viaSet, Drawn(lowMemory ? c.lowMemory : c.normal));
            // Over the full table the low-memory forms drop the low bits.
            if (!lowMemory) {
                EXPECT_NE(viaSet, Drawn(c.lowMemory));
            }
        }
    }
}

// Every draw of a set goes through the span table it built at load; each
// must write what the same blitter writes from the codes alone, for a frame
// inside the target and for one cut by its edges on every side.
TEST_F(PictureDrawTest, SetDrawsThroughTheirSpanTablesAsFromTheCodes) {
    CSprite16 glyphs("patchy.16");
    CSprite256 set("patchy.256");
    ASSERT_TRUE(set.BuildPalette(2, kRampShaded2, false));
    CA16 alpha("patchy.16a");
    ASSERT_TRUE(alpha.BuildPalette(16, kRampAlpha, false));
    for (const CGameBitmap* s : {static_cast<const CGameBitmap*>(&glyphs), static_cast<const CGameBitmap*>(&set),
                                 static_cast<const CGameBitmap*>(&alpha)}) {
        const RleSpanTable* t = s->GetFrameSpans(0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->width, 21);
        EXPECT_EQ(t->height, 13);
        EXPECT_EQ(t->rowStart.size(), 14u);
        EXPECT_FALSE(t->spans.empty());
        EXPECT_EQ(s->GetFrameSpans(1), nullptr);
    }
    std::vector<uint16_t> colours(16);
    for (int i = 0; i < 16; ++i) colours[size_t(i)] = uint16_t(0x0841 * i + 3);
    const uint8_t *g = glyphs.GetFrameData(0), *d = set.GetFrameData(0), *a = alpha.GetFrameData(0);
    const uint16_t* row = set.GetPalette().GetRow(1);
    const uint16_t* alphaRows = alpha.GetPalette().GetRow(0);
    const int w = 21, h = 13;

    // Unclipped on a 25 x 17 canvas at (2, 2); clipped on an 8 x 6 one at (-6, -4).
    for (const std::array<int, 4>& place : {std::array{2, 2, 25, 17}, std::array{-6, -4, 8, 6}}) {
        // Plain names, not a structured binding: the lambdas below capture them.
        const int x = place[0], y = place[1], cw = place[2], ch = place[3];
        const struct {
            const char* name;
            std::function<void()> viaSet, fromCodes;
        } cases[] = {
            {"16", [&] { glyphs.Draw16(x, y, 0, colours.data()); }, [&] { DrawRle16(x, y, w, h, g, colours.data()); }},
            {"colour", [&] { set.Draw(x, y, 0, 1, false); }, [&] { DrawRle256(x, y, w, h, d, row); }},
            {"mirrored", [&] { set.Draw(x, y, 0, 1, true); }, [&] { DrawRle256Mirrored(x, y, w, h, d, row); }},
            {"translucent", [&] { set.DrawTranslucent(x, y, 0, 1, false); },
             [&] { DrawRle256Translucent(x, y, w, h, d, row); }},
            {"translucent mirrored", [&] { set.DrawTranslucent(x, y, 0, 1, true); },
             [&] { DrawRle256TranslucentMirrored(x, y, w, h, d, row); }},
            {"shadow", [&] { set.DrawShadow(x, y, 0, 11, false); }, [&] { DrawRle256Shadow(x, y, w, h, d, 11); }},
            {"shadow mirrored", [&] { set.DrawShadow(x, y, 0, 11, true); },
             [&] { DrawRle256ShadowMirrored(x, y, w, h, d, 11); }},
            {"skewed", [&] { set.DrawShadowSkewed(x, y, 0, 11, 30000, false); },
             [&] { DrawRle256ShadowSkewed(x, y, w, h, d, 11, 30000); }},
            {"skewed mirrored", [&] { set.DrawShadowSkewed(x, y, 0, 11, -30000, true); },
             [&] { DrawRle256ShadowSkewedMirrored(x, y, w, h, d, 11, -30000); }},
            {"alpha", [&] { alpha.Draw(x, y, 0, nullptr, false); }, [&] { DrawRleA16(x, y, w, h, a, alphaRows); }},
            {"alpha mirrored", [&] { alpha.Draw(x, y, 0, nullptr, true); },
             [&] { DrawRleA16Mirrored(x, y, w, h, a, alphaRows); }},
        };
        auto drawn = [&](const std::function<void()>& draw) {
            golden::Canvas canvas(cw, ch, 0x6B5D);
            draw();
            EXPECT_TRUE(canvas.GuardIntact());
            return canvas.Pixels();
        };
        const auto blank = drawn([] {});
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (cw == 8 ? " clipped" : ""));
            const auto viaSet = drawn(c.viaSet);
            EXPECT_NE(viaSet, blank);
            EXPECT_EQ(viaSet, drawn(c.fromCodes));
        }
    }
    // The silhouette's frame lies inside its 8-bit target.
    auto silhouette = [&](const std::function<void()>& draw) {
        golden::Canvas canvas(25, 17, 0, 1);
        draw();
        EXPECT_TRUE(canvas.GuardIntact());
        return canvas.Pixels();
    };
    EXPECT_EQ(silhouette([&] { set.DrawSilhouette(2, 2, 0, 7); }),
              silhouette([&] { DrawRle256Silhouette(2, 2, w, h, d, 7); }));
}

}  // namespace
