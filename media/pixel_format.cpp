#include "media/pixel_format.h"

#include <bit>

namespace {
void Describe(uint16_t mask, int& shift, int& width) {
    shift = mask ? std::countr_zero(mask) : 0;
    width = std::popcount(mask);
}

int Channel(int value, int shift, int width) {
    if (width <= 0) return 0;
    const unsigned v = static_cast<unsigned>(value) & 0xFFu;
    return width >= 8 ? static_cast<int>(v << (width - 8) << shift) : static_cast<int>((v >> (8 - width)) << shift);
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
    return static_cast<uint16_t>(Channel(red, redShift, redWidth) | Channel(green, greenShift, greenWidth) |
                                 Channel(blue, blueShift, blueWidth));
}

PixelFormat g_pixelFormat = PixelFormat::FromMasks(kRgb565Masks[0], kRgb565Masks[1], kRgb565Masks[2]);
