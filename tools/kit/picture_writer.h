#pragma once
// Writers for the game's pictures, palettes and run-length frame sets, from
// sources a person edits: PNG images, palette sources (JSON colour lists or
// PNG swatches) and frame-set descriptions (a list of PNGs or one sheet).
// Everything here throws std::invalid_argument naming the source and the
// problem; file output goes through WriteOutputFile.
#include <array>
#include <cstdint>
#include <string>
#include <functional>
#include <vector>

namespace kit {

// 256 entries of blue, green, red, reserved: the block every picture file,
// frame set and .pal file carries.
using Palette = std::array<uint8_t, 1024>;

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

// Sets entry i; the reserved byte stays 0.
void SetPaletteEntry(Palette& palette, int i, Rgb colour);
Rgb PaletteEntry(const Palette& palette, int i);

// An 8-bit RGBA image, rows top first.
struct RgbaImage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4

    RgbaImage() = default;
    RgbaImage(int32_t w, int32_t h);  // transparent black
    uint8_t* At(int x, int y) { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
    const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
    // The part [x, x + w) x [y, y + h); throws when it leaves the image.
    RgbaImage Crop(int x, int y, int w, int h) const;
};

// A picture drawn from a JSON description, so sources can be made (and
// remade) without a paint program:
//   {"size": [w, h], "background": "#rrggbb" (default transparent),
//    "shapes": [{"rect": [x, y, w, h]} | {"ellipse": [cx, cy, rx, ry]} |
//               {"polygon": [[x, y], ...]} | {"frame": [x, y, w, h], "width": 2},
//               each with "fill": "#rrggbb", optional "alpha" 0..255 and
//               "grain": n (a fixed per-pixel brightness wobble of +-n)]}
RgbaImage DrawPicture(const std::string& jsonText, const std::string& where);

// libpng, any colour type and depth, expanded to 8-bit RGBA.
RgbaImage ReadPng(const std::string& path);
void WritePng(const std::string& path, const RgbaImage& image);

// A palette source: ".json" holds {"colors": ["#rrggbb", ...]} (at most 256;
// the rest black); ".png" gives one entry per pixel, rows top first; a
// ".pal" file (1024 bytes, or 1078 with the 54-byte header) is read as is.
Palette ReadPaletteSource(const std::string& path);
// The distinct opaque colours of the images, entry 0 kept black for the
// mask ramp; throws when more than 255 colours are needed.
Palette PaletteFromImages(const std::vector<const RgbaImage*>& images, const std::string& what);

// Index of the nearest entry (squared RGB distance) among [first, 256).
int NearestIndex(const Palette& palette, Rgb colour, int first = 0);

// The same answer as NearestIndex over [first, last], for a picture's worth
// of pixels: the palette is unpacked once and each colour's answer kept, since
// drawn art repeats few colours and the plain search was most of kdata's time.
class NearestFinder {
public:
    NearestFinder(const Palette& palette, int first = 0, int last = 255);
    int operator()(Rgb colour);

private:
    int Search(Rgb colour) const;
    int first_ = 0, last_ = 255;
    std::array<int32_t, 256> r_{}, g_{}, b_{};
    // Direct-mapped: key is 1 << 24 | rgb, 0 for an empty slot.
    std::vector<uint32_t> keys_;
    std::vector<uint8_t> answers_;
};

// ---- run-length frames ---------------------------------------------------

enum class SpriteFormat { k16, k256, kA16 };

// One frame before encoding, rows top first. kTransparent pixels become
// skips. For .16 a pixel is a 4-bit colour, for .256 and .16a a palette
// index; .16a frames carry an alpha level 0..15 per pixel (empty: all 15).
struct SpriteFrame {
    static constexpr int16_t kTransparent = -1;
    int32_t width = 0, height = 0;
    std::vector<int16_t> pixels;
    std::vector<uint8_t> levels;

    SpriteFrame() = default;
    SpriteFrame(int32_t w, int32_t h);  // all transparent
    int16_t& At(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// A standing figure's frames in the layout of the demo's human unit kinds:
// 16 still frames (facings 8 to 15, 0 to 7; mirrored from facing 9 on), then
// per 8 facing blocks 2 walk frames (lifted), 2 attack frames (pushed
// forward) and 2 dying frames (sinking, then lying); blocks from 5 on are
// mirrored. faced(frame, direction16) adds what shows the way it faces.
std::vector<SpriteFrame> StandingFigureFrames(const SpriteFrame& figure,
                                              const std::function<SpriteFrame(const SpriteFrame&, int)>& faced);

// Encoded frame data (the bytes after a frame's width, height and count).
// Literal runs hold at most 63 pixels (.16: 63 bytes), skips at most 63;
// a row ends as soon as its last opaque pixel is written unless transparent
// pixels follow, which become a final pixel skip; wholly transparent rows at
// the bottom become one row skip. Throws on a pixel value out of range.
std::vector<uint8_t> EncodeRle256(const SpriteFrame& frame);
std::vector<uint8_t> EncodeRle16(const SpriteFrame& frame);
std::vector<uint8_t> EncodeRleA16(const SpriteFrame& frame);  // little-endian words
std::vector<uint8_t> EncodeFrame(SpriteFormat format, const SpriteFrame& frame);

struct EncodedFrame {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> data;
};

// A whole .16 / .256 / .16a file: [palette] frames trailer. A palette is
// refused for .16 (its reader takes the trailer as the plain frame count).
std::vector<uint8_t> BuildFrameSet(const std::vector<EncodedFrame>& frames, const Palette* palette);
std::vector<uint8_t> BuildFrameSet(SpriteFormat format, const std::vector<SpriteFrame>& frames,
                                   const Palette* palette);

// An RGBA image to a frame: alpha below 128 (.16a: below 8) is transparent;
// colours map to the nearest palette entry from index 1 on (.16: the colour
// table indices 1..15 of the palette's first 16 entries). .16a levels come
// from the alpha: level = (alpha + 8) / 16 - 1.
SpriteFrame FrameFromImage(SpriteFormat format, const RgbaImage& image, const Palette& palette);

// A frame-set description (JSON):
//   {"format": "256" | "16" | "16a",
//    "palette": "file" (palette source, relative to the description) | "auto",
//    "embedPalette": true,            // default: true except for "16"
//    "frames": ["a.png", ...]          // several images, or
//    "sheet": "s.png", "frameWidth": 32, "frameHeight": 32, "count": 8}
// A sheet is cut left to right, top to bottom; count defaults to all cells.
std::vector<uint8_t> BuildFrameSetFromDescription(const std::string& jsonPath);

// ---- single pictures -----------------------------------------------------

// A 24-bit picture file, rows bottom-up without padding, optionally followed
// by a byte plane (width * height bytes, rows as given).
std::vector<uint8_t> BuildBmp24(const RgbaImage& image, const std::vector<uint8_t>* bytePlane = nullptr);
// An 8-bit picture file: indices rows top first (written bottom-up), the
// first coloursUsed palette entries (1..256; 256 writes 0 in the header).
std::vector<uint8_t> BuildBmp8(int32_t width, int32_t height, const std::vector<uint8_t>& indices,
                               const Palette& palette, int coloursUsed = 256);
// An RGBA image to an 8-bit picture through the palette (nearest entry).
std::vector<uint8_t> BuildBmp8FromImage(const RgbaImage& image, const Palette& palette);

// The 1024-byte palette block; withHeader puts the 54 header bytes the
// unit and projectile readers skip in front of it.
std::vector<uint8_t> BuildPaletteFile(const Palette& palette, bool withHeader);

constexpr size_t kBmpHeaderSize = 54;

}  // namespace kit
