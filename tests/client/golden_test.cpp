// A small map drawn whole and compared with pictures kept beside the tests:
// by day, at night with lights, fogged, and with animated water. With
// KESTRA_UPDATE_GOLDEN=1 the pictures are written instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "media/picture.h"
#include "tests/client/view_fixture.h"
#include "tools/kit/picture_writer.h"

namespace {

// Without KESTRA_SOURCE_DIR the path is relative, so the tests have to run from the top of the
// source tree: "day" becomes ./tests/client/golden/day.png.
std::string GoldenPath(const std::string& name) {
    const char* d = std::getenv("KESTRA_SOURCE_DIR");
    return std::string(d ? d : ".") + "/tests/client/golden/" + name + ".png";
}

// SetUp builds the same hill and pond for each test, the test then changes light, sight, tick or
// trees, and Check draws and compares.
class Golden : public ViewFixture {
protected:
    void SetUp() override {
        StartView(640, 480, 40, 40);
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                const int dx = x - 20, dy = y - 18;
                // The hill is 24 high at (20, 18) and falls with the square of the distance: six
                // tiles away it is 24 - 36 / 3 = 12, and from a squared distance of 72 it is 0.
                Altitude(x, y) = int8_t(std::max(0, 24 - (dx * dx + dy * dy) / 3));
                // Bits 6 to 12 hold the ground kind, here replaced by 8 to 11 on five by five
                // tiles: at (16, 15), 31 % 4 = 3 gives 11 << 6.
                if (x > 15 && x < 21 && y > 14 && y < 20) Tile(x, y) = uint16_t((Tile(x, y) & ~0x1fc0) | (8 + (x + y) % 4) << 6);
            }
        view_->scrollX = view_->scrollY = 8;
    }
    void Check(const std::string& name) {
        // The tests change tiles and marks directly, so the view has to be told that its picture
        // is out of date.
        view_->viewDirty = 1;
        view_->Draw();
        const std::vector<uint16_t> pixels = ViewPixels();
        kit::RgbaImage image(480, 480);
        std::vector<uint8_t> bgr(480 * 3);
        for (int y = 0; y < 480; ++y) {
            PixelsToRgb(pixels.data() + size_t(y) * 480, bgr.data(), 480);
            for (int x = 0; x < 480; ++x) {
                uint8_t* p = image.At(x, y);
                // The converted row has blue first, while the image wants red first and an opaque
                // alpha.
                p[0] = bgr[size_t(x) * 3 + 2], p[1] = bgr[size_t(x) * 3 + 1], p[2] = bgr[size_t(x) * 3], p[3] = 255;
            }
        }
        // Any value counts, even 0, and nothing is compared in such a run.
        if (std::getenv("KESTRA_UPDATE_GOLDEN")) {
            kit::WritePng(GoldenPath(name), image);
            return;
        }
        const kit::RgbaImage golden = kit::ReadPng(GoldenPath(name));
        // The sizes are checked first because the loop below indexes both pictures by the length
        // of the new one.
        ASSERT_EQ(golden.width, 480);
        ASSERT_EQ(golden.height, 480);
        int differing = 0;
        // Counts differing channel bytes, not pixels, and allows none.
        for (size_t i = 0; i < image.rgba.size(); ++i) differing += image.rgba[i] != golden.rgba[i];
        EXPECT_EQ(differing, 0) << name;
    }
};

TEST_F(Golden, ByDay) {
    g_viewSettings.animation = 0;
    Check("day");
}

TEST_F(Golden, AtNightWithLights) {
    g_viewSettings.animation = 0;
    shade_.assign(shade_.size(), 70);
    view_->tileMarks[uint16_t(14 | 12 << 8)] = 8;
    view_->tileMarks[uint16_t(20 | 20 << 8)] = 8;
    view_->flashTiles[uint16_t(10 | 20 << 8)] = 6;
    Check("night");
}

TEST_F(Golden, Fogged) {
    g_viewSettings.animation = 0;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            // In view within a squared distance of 20, seen before up to 50, black beyond: (22,
            // 18) gives 16 + 4 = 20 and is already only seen before.
            const int dx = x - 18, dy = y - 16, d = dx * dx + dy * dy;
            Tile(x, y) = uint16_t((Tile(x, y) & 0x3fff) | (d < 20 ? 0xc000 : d < 50 ? 0x8000 : 0));
        }
    Check("fogged");
}

TEST_F(Golden, WaterByTick) {
    g_viewSettings.animation = 1;
    // A fixed tick keeps the water at the same frame in each run.
    view_->tickCount = 8;
    Check("water");
}

// Trees on the hill and by the water: standing, swaying, and one burnt to
// its stump (bit 13), with their shadows.
TEST_F(Golden, Decorations) {
    g_viewSettings.animation = 1;
    view_->tickCount = 8;
    AddDecorationKinds();
    // Column, row and decoration value, where 0 would mean none.
    const int placed[][3] = {{12, 10, 1}, {14, 11, 2}, {22, 14, 1}, {10, 16, 2}, {18, 20, 1}, {21, 21, 1}, {13, 19, 2}};
    for (const auto& p : placed) Decoration(p[0], p[1]) = uint8_t(p[2]);
    Tile(22, 14) |= 0x2000;
    Check("decorations");
}

}  // namespace
