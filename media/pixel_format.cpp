/*
 * Works out shift and width for each channel mask and packs colours through PixelPacker.
 */
#include "media/pixel_format.h"

#include <bit>

namespace {
// Green 0x07E0 gives shift 5 and width 6. An empty mask takes shift 0, as countr_zero would answer
// 16.
void Describe(uint16_t mask, int& shift, int& width) {
    shift = mask ? std::countr_zero(mask) : 0;
    width = std::popcount(mask);
}
}  // namespace

PixelFormat PixelFormat::FromMasks(uint16_t red, uint16_t green, uint16_t blue) {
    PixelFormat f{};
    f.redMask = red;
    f.greenMask = green;
    f.blueMask = blue;
    Describe(red, f.redShift, f.redWidth);
    Describe(green, f.greenShift, f.greenWidth);
    Describe(blue, f.blueShift, f.blueWidth);
    return f;
}

uint16_t PixelFormat::Pack(int red, int green, int blue) const {
    return PixelPacker(*this)(red, green, blue);
}

PixelFormat g_pixelFormat = PixelFormat::FromMasks(kRgb565Masks[0], kRgb565Masks[1], kRgb565Masks[2]);
