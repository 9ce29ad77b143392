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

// Pack with its shifts worked out once, for loops over many colours: each
// channel's low byte goes down by the bits it loses and up to its place (a
// channel of no bits goes down by all 8).
class PixelPacker {
public:
    explicit PixelPacker(const PixelFormat& f)
        : down_{Down(f.redWidth), Down(f.greenWidth), Down(f.blueWidth)},
          up_{Up(f.redWidth, f.redShift), Up(f.greenWidth, f.greenShift), Up(f.blueWidth, f.blueShift)} {}

    uint16_t operator()(int red, int green, int blue) const {
        return static_cast<uint16_t>((static_cast<unsigned>(red) & 0xFFu) >> down_[0] << up_[0] |
                                     (static_cast<unsigned>(green) & 0xFFu) >> down_[1] << up_[1] |
                                     (static_cast<unsigned>(blue) & 0xFFu) >> down_[2] << up_[2]);
    }

    // Channel c (0 red, 1 green, 2 blue): how far its byte goes down, then up.
    unsigned DownShift(int c) const { return down_[c]; }
    unsigned UpShift(int c) const { return up_[c]; }

private:
    static unsigned Down(int width) { return width <= 0 ? 8u : width >= 8 ? 0u : unsigned(8 - width); }
    static unsigned Up(int width, int shift) { return width <= 0 ? 0u : width >= 8 ? unsigned(width - 8 + shift) : unsigned(shift); }

    unsigned down_[3], up_[3];
};

inline constexpr uint16_t kRgb565Masks[3] = {0xF800, 0x07E0, 0x001F};
inline constexpr uint16_t kRgb555Masks[3] = {0x7C00, 0x03E0, 0x001F};

// The display's format; 5-6-5 until the video layer reads the real one.
extern PixelFormat g_pixelFormat;
