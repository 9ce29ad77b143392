#pragma once
// The layout of a 16-bit display colour: per channel a mask, the index of its
// lowest bit and its number of bits. Every palette and colour ramp is packed
// with the format the display reported.
#include <cstdint>

struct PixelFormat {
    uint16_t redMask, greenMask, blueMask;
    int redShift, greenShift, blueShift;
    int redWidth, greenWidth, blueWidth;

    static PixelFormat FromMasks(uint16_t red, uint16_t green, uint16_t blue);
    // 8-bit channels to a display colour: each keeps its top bits.
    uint16_t Pack(int red, int green, int blue) const;
};

inline constexpr uint16_t kRgb565Masks[3] = {0xF800, 0x07E0, 0x001F};
inline constexpr uint16_t kRgb555Masks[3] = {0x7C00, 0x03E0, 0x001F};

// The display's format; 5-6-5 until the video layer reads the real one.
extern PixelFormat g_pixelFormat;
