// The cached nearest-colour search answers as the plain one does, on a
// picture with far more colours than the cache holds slots (so slots are
// reused) and palettes with repeated entries (so ties matter).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tools/kit/picture_writer.h"

namespace {

kit::Palette RandomPalette(uint32_t seed, int distinct) {
    std::mt19937 rng(seed);
    kit::Palette p{};
    for (int i = 0; i < 256; ++i) {
        const int from = distinct < 256 ? int(rng() % uint32_t(distinct)) : i;
        std::mt19937 colour(seed * 977u + uint32_t(from));
        kit::SetPaletteEntry(p, i, kit::Rgb{uint8_t(colour()), uint8_t(colour()), uint8_t(colour())});
    }
    return p;
}

kit::RgbaImage ManyColours() {
    kit::RgbaImage image(320, 200);
    std::mt19937 rng(7);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            uint8_t* p = image.At(x, y);
            // Half gradients (neighbours repeat), half noise (every colour new).
            const bool noise = (x / 8 + y / 8) % 2 != 0;
            p[0] = noise ? uint8_t(rng()) : uint8_t(x * 4 / 5);
            p[1] = noise ? uint8_t(rng()) : uint8_t(y);
            p[2] = noise ? uint8_t(rng()) : uint8_t((x + y) / 2);
            p[3] = 255;
        }
    return image;
}

TEST(NearestFinderTest, AnswersAsThePlainSearchForEveryPixelAndRange) {
    const kit::RgbaImage image = ManyColours();
    struct Case {
        uint32_t seed;
        int distinct, first, last;
    };
    for (const Case& c : {Case{1, 256, 0, 255}, Case{2, 40, 0, 255}, Case{3, 256, 1, 255}, Case{4, 9, 1, 15}}) {
        const kit::Palette palette = RandomPalette(c.seed, c.distinct);
        kit::NearestFinder nearest(palette, c.first, c.last);
        kit::Palette limited = palette;
        // NearestIndex searches to 255: entries past `last` are made unreachable.
        for (int i = c.last + 1; i < 256; ++i) kit::SetPaletteEntry(limited, i, kit::PaletteEntry(palette, c.first));
        int wrong = 0;
        for (int pass = 0; pass < 2; ++pass)  // the second pass answers from the cache
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x) {
                    const uint8_t* p = image.At(x, y);
                    const kit::Rgb rgb{p[0], p[1], p[2]};
                    if (nearest(rgb) != kit::NearestIndex(limited, rgb, c.first)) ++wrong;
                }
        EXPECT_EQ(wrong, 0) << "palette seed " << c.seed;
    }
}

TEST(NearestFinderTest, PictureBytesEqualThoseOfThePlainSearch) {
    const kit::RgbaImage image = ManyColours();
    const kit::Palette palette = RandomPalette(11, 256);
    std::vector<uint8_t> indices;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            indices.push_back(uint8_t(kit::NearestIndex(palette, kit::Rgb{p[0], p[1], p[2]})));
        }
    EXPECT_EQ(kit::BuildBmp8FromImage(image, palette), kit::BuildBmp8(image.width, image.height, indices, palette));
}

}  // namespace
