// Pixel formats, the text colour ramps and the message colour slots.
#include <gtest/gtest.h>

#include <set>

#include "media/pixel_format.h"
#include "media/text_colors.h"

namespace {

// Checks how 8-bit colours are packed into 16-bit pixels, how the text ramps come out of that
// packing, and which ramps the message slots point at. The two formats here are shared constants,
// and the ramp tests copy one into the global pixel format before building. The ramps are plain
// arrays filled at build time, so a change of format reaches them only through another build. The
// fixture puts 565 and message selection 0 back after each test.
const PixelFormat k565 = PixelFormat::FromMasks(kRgb565Masks[0], kRgb565Masks[1], kRgb565Masks[2]);
const PixelFormat k555 = PixelFormat::FromMasks(kRgb555Masks[0], kRgb555Masks[1], kRgb555Masks[2]);

TEST(PixelFormatTest, DescribesMasks) {
    EXPECT_EQ(k565.redShift, 11);
    EXPECT_EQ(k565.greenShift, 5);
    EXPECT_EQ(k565.greenWidth, 6);
    EXPECT_EQ(k555.redShift, 10);
    EXPECT_EQ(k555.greenWidth, 5);
    EXPECT_EQ(k565.Pack(255, 255, 255), 0xFFFF);
    EXPECT_EQ(k555.Pack(255, 255, 255), 0x7FFF);
    EXPECT_EQ(k565.Pack(8, 4, 7), 0x0820);  // low bits dropped per channel
    EXPECT_EQ(k555.Pack(0, 0, 255), 0x001F);
}

class TextColorsTest : public ::testing::Test {
protected:
    void TearDown() override {
        g_pixelFormat = k565;
        SelectMessageColors(0);
    }
};

TEST_F(TextColorsTest, RampsForEachPixelFormat) {
    // A channel keeps its top bits: grey 210 in 565 gives red 26, green 52 and blue 26, so 0xD000,
    // 0x0680 and 0x001A make 0xD69A.
    const struct {
        const char* name;
        const PixelFormat& format;
        const uint16_t* ramp;
        int i;
        uint16_t colour;
    } cases[] = {
        {"default 15 (210 grey)", k565, g_DefaultTextColors, 15, 0xD69A},
        {"default 0", k565, g_DefaultTextColors, 0, 0x0000},
        {"grey 15 (white)", k565, g_GreyTextColors, 15, 0xFFFF},
        {"grey 15 (white)", k555, g_GreyTextColors, 15, 0x7FFF},
        {"gold 15", k565, g_GoldTextColors, 15, 0xBCE9},
        {"gold 15", k555, g_GoldTextColors, 15, 0x5E69},
        {"shadow", k565, g_ShadowTextColors, 9, 0x0841},
        {"fading 0 (192, 180, 120)", k565, g_FadingTextColors, 0, 0xC5AF},
        {"fading 15 (32, 32, 32)", k565, g_FadingTextColors, 15, 0x2104},
        {"red to green 7 (113, 58, 22)", k565, g_RedToGreenTextColors, 7, 0x71C2},
        {"red to mint 0 (255, 0, 0)", k555, g_RedToMintTextColors, 0, 0x7C00},
    };
    for (const auto& c : cases) {
        // The format must be set before the build, which reads it from the global.
        g_pixelFormat = c.format;
        BuildTextColours();
        EXPECT_EQ(c.ramp[c.i], c.colour) << c.name;
    }
}

TEST_F(TextColorsTest, MessageSlots) {
    BuildTextColours();
    SelectMessageColors(1);
    EXPECT_EQ(g_messageColorsOn, 1);
    // A set drops equal pointers, so a size of 6 means no two slots share a ramp.
    EXPECT_EQ(std::set<const uint16_t*>(g_messageColorRamps, g_messageColorRamps + 6).size(), 6u);

    SelectMessageColors(0);
    EXPECT_EQ(g_messageColorsOn, 0);
    // One readable colour for every kind, never the near-black shadow ramp.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(g_messageColorRamps[k], g_DefaultTextColors) << k;
}

}  // namespace
