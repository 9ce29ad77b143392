#pragma once
// Writers for the game's bitmap fonts: a glyph frame set (".16" with 4-bit
// colour levels, or ".16a" with alpha levels and a grey palette) whose frame
// i is the glyph of code i + 32, and the ".dat" file of 32-bit advances.
// Glyphs are rendered from a TrueType font with FreeType, anti-aliased
// coverage becoming levels 1..15. Errors throw std::invalid_argument naming
// the source and the problem.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/kit/picture_writer.h"

namespace kit {

enum class FontFormat { k16, kA16 };

// The bytes 0x80..0xFF of a font: the OEM page the game's text tables are
// shown in, or the ANSI page.
enum class FontCodePage { k866, k1251 };

constexpr int kFontFirstCode = 32;
constexpr int kFontGlyphCount = 224;  // codes 32..255

// One glyph before encoding: coverage levels 0 (empty) to 15, rows top first.
struct FontGlyph {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> levels;  // width * height
    int32_t advance = 0;          // the width file's entry

    FontGlyph() = default;
    FontGlyph(int32_t w, int32_t h, int32_t advance);  // empty
    uint8_t& At(int x, int y) { return levels[size_t(y) * size_t(width) + size_t(x)]; }
};

// The glyph file: level-0 pixels are transparent; .16 pixels are colour
// indices = level, .16a pixels are palette index 255 at that alpha level and
// the set carries a grey palette (entry j = j, j, j).
std::vector<uint8_t> BuildFontGlyphFile(FontFormat format, const std::vector<FontGlyph>& glyphs);
// Little-endian 32-bit advances, one per glyph.
std::vector<uint8_t> BuildFontWidthFile(const std::vector<FontGlyph>& glyphs);

struct FontStyle {
    std::string name;    // "font1": written as <name>/<name>.16 and <name>.dat
    FontFormat format = FontFormat::k16;
    std::string ttf;     // TrueType file
    int pixelSize = 12;  // em size in pixels
    // The line height in pixels; 0 takes the face's ascent + descent. The
    // game lays text out by the line height (21 docs lines on a 344-pixel
    // page), which a face's ascent + descent overshoots by a quarter: the
    // descent is kept whole and the rows above it are cut.
    int lineHeight = 0;
    FontCodePage codePage = FontCodePage::k866;
    int spacing = 2;     // what the game adds after every advance
};

// The 224 glyphs of codes 32..255, all of the line height (ascent + descent),
// so frame 0 (the blank) gives the line height; its width is the line height
// too, since the game aligns vertically by it. Advances are the TrueType
// advances less the spacing; the blank's is reduced by the half line height
// the game adds to every blank.
std::vector<FontGlyph> RenderFontGlyphs(const FontStyle& style);

// A font source (JSON): {"fonts": [{"name": "font1", "format": "16" | "16a",
//   "ttf": "path" (relative to the source, or absolute), "size": 12,
//   "height": 16 (optional), "codepage": "866" | "1251"}, ...]}.
std::vector<FontStyle> ReadFontSource(const std::string& jsonPath);

// Writes a word into a picture, centred on (cx, cy), in ink over a dark
// shadow one pixel down and right: the captions the pictures carry.
void DrawCaption(RgbaImage& image, const std::vector<FontGlyph>& glyphs, const std::string& text, int cx, int cy,
                 Rgb ink);

// Renders the style and writes DIR/<name>/<name>.16 (.16a) and .dat.
void WriteFont(const FontStyle& style, const std::string& dir);

}  // namespace kit
