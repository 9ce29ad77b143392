#pragma once
// A 16-bit pixel area to draw into: the first pixel of the top row and the
// bytes from one row to the next. Drawing code takes one of these (and a clip
// rectangle) so that it can be tested into plain memory.
#include <cstdint>

struct SurfaceView16 {
    uint8_t* bits;
    int32_t pitch;  // bytes, may be negative for bottom-up pictures
    int32_t width, height;

    uint16_t* Pixel(int x, int y) const { return reinterpret_cast<uint16_t*>(bits + y * pitch + x * 2); }
};

// Right and bottom are exclusive.
struct ClipRect {
    int32_t left, top, right, bottom;
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};
