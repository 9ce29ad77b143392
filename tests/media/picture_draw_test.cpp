// Drawing through the image classes: the shared Draw reaching the alpha set's
// colour row, draw calls with a frame, row or level out of range drawing
// nothing, and the shadow draws taking the low-memory blitters in low-memory
// mode.
#include <gtest/gtest.h>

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

class PictureDrawTest : public res_test::ResTest {
protected:
    void SetUp() override {
        res_test::ResTest::SetUp();
        AddSearchDirectory(dir.Path().c_str());
        golden::UseFormat(golden::Format565());
        const kit::Palette palette = TestPalette();
        dir.Write("set.256", kit::BuildFrameSet(SpriteFormat::k256, {SmallFrame(false)}, &palette));
        dir.Write("set.16a", kit::BuildFrameSet(SpriteFormat::kA16, {SmallFrame(true)}, &palette));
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
            if (!lowMemory) EXPECT_NE(viaSet, Drawn(c.lowMemory));
        }
    }
}

}  // namespace
