#pragma once
// Golden images for drawing tests: a small memory canvas made the render
// target, and a comparison of what was drawn into it with a reviewed PNG
// under tests/golden/. With KESTRA_UPDATE_GOLDEN=1 in the environment the
// comparison writes the PNG instead (see tests/golden/README.md). Link
// PNG::PNG.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "media/pixel_format.h"
#include "media/video.h"
#include "platform/video.h"

namespace golden {

inline PixelFormat Format565() { return PixelFormat::FromMasks(kRgb565Masks[0], kRgb565Masks[1], kRgb565Masks[2]); }
inline PixelFormat Format555() { return PixelFormat::FromMasks(kRgb555Masks[0], kRgb555Masks[1], kRgb555Masks[2]); }

// Makes format the display's and builds the shade tables for it, in normal
// or low-memory mode.
inline void UseFormat(const PixelFormat& format, bool lowMemory = false) {
    g_pixelFormat = format;
    platform::SetPhysicalMemoryOverride(lowMemory ? kLowMemoryBytes - 1 : 4 * kLowMemoryBytes);
    BuildShadeTables();
    platform::SetPhysicalMemoryOverride(0);
}

// A width x height 16-bit picture (8-bit with bytesPerPixel 1) inside a
// guard frame of kGuard pixels, made g_renderTarget with the clip at its
// bounds for as long as it lives. The frame holds kGuardValue, so a write
// past the target shows up in GuardIntact().
class Canvas {
public:
    static constexpr int kGuard = 8;
    static constexpr uint16_t kGuardValue = 0xA55A;

    Canvas(int width, int height, uint16_t fill = 0, int bytesPerPixel = 2)
        : width_(width), height_(height), bpp_(bytesPerPixel), stride_(width + 2 * kGuard),
          memory_(size_t(stride_) * size_t(height + 2 * kGuard) * size_t(bytesPerPixel)) {
        saved_ = g_renderTarget;
        savedClip_ = g_clipRect;
        for (size_t i = 0; i < memory_.size() / size_t(bpp_); ++i) Store(i, kGuardValue);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) Set(x, y, fill);
        g_renderTarget.width = width;
        g_renderTarget.height = height;
        g_renderTarget.pitch = stride_ * bpp_;
        g_renderTarget.bits = memory_.data() + (size_t(kGuard) * stride_ + kGuard) * bpp_;
        g_clipRect = {0, 0, width, height};
    }
    ~Canvas() {
        g_renderTarget = saved_;
        g_clipRect = savedClip_;
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    uint16_t At(int x, int y) const { return Load(Index(x, y)); }
    void Set(int x, int y, uint16_t v) { Store(Index(x, y), v); }
    void Fill(uint16_t v) {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) Set(x, y, v);
    }
    // Row-major copy of the picture, for comparing two canvases.
    std::vector<uint16_t> Pixels() const {
        std::vector<uint16_t> out;
        out.reserve(size_t(width_) * size_t(height_));
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) out.push_back(At(x, y));
        return out;
    }
    bool GuardIntact() const {
        for (int y = -kGuard; y < height_ + kGuard; ++y)
            for (int x = -kGuard; x < width_ + kGuard; ++x) {
                const bool inside = x >= 0 && x < width_ && y >= 0 && y < height_;
                if (!inside && Load(Index(x, y)) != Value(kGuardValue)) return false;
            }
        return true;
    }

private:
    size_t Index(int x, int y) const { return size_t(y + kGuard) * size_t(stride_) + size_t(x + kGuard); }
    uint16_t Value(uint16_t v) const { return bpp_ == 1 ? uint16_t(v & 0xFF) : v; }
    uint16_t Load(size_t i) const {
        return bpp_ == 1 ? memory_[i] : uint16_t(memory_[2 * i] | memory_[2 * i + 1] << 8);
    }
    void Store(size_t i, uint16_t v) {
        if (bpp_ == 1) {
            memory_[i] = uint8_t(v);
        } else {
            memory_[2 * i] = uint8_t(v);
            memory_[2 * i + 1] = uint8_t(v >> 8);
        }
    }

    int width_, height_, bpp_, stride_;
    std::vector<uint8_t> memory_;
    RenderTarget saved_;
    ClipRect savedClip_;
};

// A display colour as 8-bit red, green, blue, the top bits repeated into the
// low ones so that full channels come out as 255.
inline void ToRgb(uint16_t pixel, const PixelFormat& f, uint8_t* rgb) {
    auto channel = [pixel](uint16_t mask, int shift, int width) -> uint8_t {
        if (width <= 0) return 0;
        const unsigned v = unsigned(pixel & mask) >> shift;
        unsigned out = 0;
        for (int filled = 0; filled < 8; filled += width) out = (out << width) | v;
        return uint8_t(out >> (((8 + width - 1) / width) * width - 8));
    };
    rgb[0] = channel(f.redMask, f.redShift, f.redWidth);
    rgb[1] = channel(f.greenMask, f.greenShift, f.greenWidth);
    rgb[2] = channel(f.blueMask, f.blueShift, f.blueWidth);
}

// 8-bit canvases are shown as grey levels.
inline std::vector<uint8_t> ToRgbImage(const Canvas& c, const PixelFormat& f, bool bytes) {
    std::vector<uint8_t> rgb(size_t(c.Width()) * size_t(c.Height()) * 3);
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x) {
            uint8_t* o = &rgb[(size_t(y) * size_t(c.Width()) + size_t(x)) * 3];
            if (bytes)
                o[0] = o[1] = o[2] = uint8_t(c.At(x, y));
            else
                ToRgb(c.At(x, y), f, o);
        }
    return rgb;
}

inline bool WriteRgbPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

inline std::string SourceDir() {
    const char* s = std::getenv("KESTRA_SOURCE_DIR");
    return s ? s : ".";
}

// Compares the canvas with tests/golden/<name>.png, or writes that file when
// KESTRA_UPDATE_GOLDEN=1. A mismatch leaves the picture drawn beside the
// build tree's golden-actual/<name>.png for review.
inline ::testing::AssertionResult MatchesGolden(const std::string& name, const Canvas& canvas,
                                                const PixelFormat& format = g_pixelFormat, bool bytes = false) {
    const std::string path = SourceDir() + "/tests/golden/" + name + ".png";
    const std::vector<uint8_t> actual = ToRgbImage(canvas, format, bytes);
    const char* update = std::getenv("KESTRA_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        if (!WriteRgbPng(path, canvas.Width(), canvas.Height(), actual))
            return ::testing::AssertionFailure() << "cannot write " << path;
        return ::testing::AssertionSuccess();
    }

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> expected;
    bool read = png_image_begin_read_from_file(&image, path.c_str()) != 0;
    if (read) {
        image.format = PNG_FORMAT_RGB;
        expected.resize(PNG_IMAGE_SIZE(image));
        read = png_image_finish_read(&image, nullptr, expected.data(), 0, nullptr) != 0;
    }
    png_image_free(&image);
    if (!read)
        return ::testing::AssertionFailure() << path << ": cannot read (" << image.message
                                             << "); run with KESTRA_UPDATE_GOLDEN=1 to make it";

    auto keepActual = [&] {
        const char* b = std::getenv("KESTRA_BINARY_DIR");
        const std::string dir = std::string(b ? b : ".") + "/golden-actual";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        const std::string out = dir + "/" + name + ".png";
        WriteRgbPng(out, canvas.Width(), canvas.Height(), actual);
        return out;
    };
    if (int(image.width) != canvas.Width() || int(image.height) != canvas.Height())
        return ::testing::AssertionFailure() << path << ": " << image.width << "x" << image.height << ", drawn "
                                             << canvas.Width() << "x" << canvas.Height() << " (" << keepActual()
                                             << ")";
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < actual.size(); i += 3)
        if (actual[i] != expected[i] || actual[i + 1] != expected[i + 1] || actual[i + 2] != expected[i + 2])
            if (differ++ == 0) first = i / 3;
    if (differ == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << ": " << differ << " pixels differ, the first at ("
                                         << first % size_t(canvas.Width()) << ", " << first / size_t(canvas.Width())
                                         << "); drawn: " << keepActual();
}

}  // namespace golden
