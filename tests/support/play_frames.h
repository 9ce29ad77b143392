#pragma once
// The frames a play script wrote, read back: a rectangle of one, and how
// many pixels of two rectangles differ.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "media/png_file.h"

namespace test_support {

// The frame's RGBA bytes; none (with the reason in error) when it cannot be read.
inline std::vector<uint8_t> ReadFrame(const std::string& pngPath, std::string& error) {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    if (!ReadPngFile(pngPath, w, h, rgba, error)) rgba.clear();
    return rgba;
}

// A rectangle's RGB bytes of a frame `width` pixels wide; none of a frame
// that was not read.
inline std::vector<uint8_t> Area(const std::vector<uint8_t>& rgba, int left, int top, int right, int bottom,
                                 int width = 800) {
    std::vector<uint8_t> area;
    if (rgba.size() < size_t(width) * size_t(bottom) * 4) return area;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            for (int k = 0; k < 3; ++k) area.push_back(rgba[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(k)]);
    return area;
}

// How many pixels of two areas differ.
inline size_t Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size()) / 3;
    size_t n = 0;
    for (size_t i = 0; i + 2 < a.size(); i += 3) n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return n;
}

}  // namespace test_support
