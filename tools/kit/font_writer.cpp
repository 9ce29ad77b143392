/*
 * Renders a TrueType face into the 224 glyphs of a game font, encodes them, and reads the JSON
 * source that describes the fonts. A FontStyle from ReadFontSource goes to WriteFont, which has
 * RenderFontGlyphs make the glyph list and gives that same list to the glyph and width encoders,
 * so frame and advance indices agree. A glyph's place in the list is its character code less 32,
 * which is also how DrawCaption finds it when painting text into a picture.
 */
#include "tools/kit/font_writer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "tools/kit/output.h"
#include "tools/kit/picture_writer.h"

namespace kit {
namespace {

// The Unicode character a font code shows, 0 for none.
uint32_t CodePoint(int code, FontCodePage page) {
    // Codes up to 0x7E are the same in ASCII, both code pages and Unicode, so they skip the
    // conversion. A real '?' leaves here too, which lets a '?' further down mean that nothing
    // matched.
    if (code < 0x7F) return static_cast<uint32_t>(code);
    if (code == 0x7F) return 0;
    std::string ansi(1, static_cast<char>(code));
    if (page == FontCodePage::k866) {
        ansi = platform::Cp866ToCp1251(ansi);
        if (ansi == "?") return 0;  // box drawing and the like: nothing in the ANSI page
    }
    const std::string utf8 = platform::Cp1251ToUtf8(ansi);
    const auto* u = reinterpret_cast<const unsigned char*>(utf8.data());
    if (utf8.size() == 1) return u[0] == '?' ? 0 : u[0];
    // The UTF-8 bytes are unpacked by hand. Code 0x80 of page 866 is 0xC0 in page 1251 and D0 90
    // in UTF-8, giving 0x10 << 6 | 0x10 = 0x410.
    if (utf8.size() == 2) return uint32_t(u[0] & 0x1F) << 6 | (u[1] & 0x3F);
    if (utf8.size() == 3) return uint32_t(u[0] & 0x0F) << 12 | uint32_t(u[1] & 0x3F) << 6 | (u[2] & 0x3F);
    return 0;
}

// Owns the FreeType library for one rendering. It has to be declared before the face that uses it:
// locals are destroyed in reverse order, and a face must go before its library.
struct FreeTypeLibrary {
    FT_Library library = nullptr;
    FreeTypeLibrary() {
        if (FT_Init_FreeType(&library)) throw std::invalid_argument("FreeType: cannot start");
    }
    ~FreeTypeLibrary() { FT_Done_FreeType(library); }
};

struct FreeTypeFace {
    FT_Face face = nullptr;
    FreeTypeFace(FT_Library library, const std::string& path) {
        // Probed first so that a missing file gets its own message. When the constructor throws,
        // the destructor does not run, so FT_Done_Face sees opened faces only.
        if (platform::Probe(path) != platform::PathKind::File) throw std::invalid_argument(path + ": no such font file");
        if (FT_New_Face(library, path.c_str(), 0, &face)) throw std::invalid_argument(path + ": not a font FreeType reads");
    }
    ~FreeTypeFace() { FT_Done_Face(face); }
};

SpriteFormat ToSpriteFormat(FontFormat f) { return f == FontFormat::k16 ? SpriteFormat::k16 : SpriteFormat::kA16; }

}  // namespace

FontGlyph::FontGlyph(int32_t w, int32_t h, int32_t adv)
    : width(w), height(h), levels(size_t(w) * size_t(h), 0), advance(adv) {}

// In .16 the level itself is the pixel. In .16a the pixel is 255, the white end of the grey
// palette, and the level goes into the frame's separate level buffer, which has to be sized first.
std::vector<uint8_t> BuildFontGlyphFile(FontFormat format, const std::vector<FontGlyph>& glyphs) {
    std::vector<SpriteFrame> frames;
    frames.reserve(glyphs.size());
    for (const FontGlyph& g : glyphs) {
        SpriteFrame f(g.width, g.height);
        if (format == FontFormat::kA16) f.levels.assign(f.pixels.size(), 0);
        for (size_t i = 0; i < g.levels.size(); ++i) {
            const uint8_t level = g.levels[i];
            if (level > 15) throw std::invalid_argument("font glyph: level " + std::to_string(level) + " above 15");
            if (level == 0) continue;
            if (format == FontFormat::k16) {
                f.pixels[i] = level;
            } else {
                f.pixels[i] = 255;
                f.levels[i] = level;
            }
        }
        frames.push_back(std::move(f));
    }
    if (format == FontFormat::k16) return BuildFrameSet(SpriteFormat::k16, frames, nullptr);
    Palette grey{};
    for (int j = 0; j < 256; ++j) SetPaletteEntry(grey, j, Rgb{uint8_t(j), uint8_t(j), uint8_t(j)});
    return BuildFrameSet(ToSpriteFormat(format), frames, &grey);
}

std::vector<uint8_t> BuildFontWidthFile(const std::vector<FontGlyph>& glyphs) {
    std::vector<uint8_t> out;
    out.reserve(glyphs.size() * 4);
    for (const FontGlyph& g : glyphs) PutU32(out, static_cast<uint32_t>(g.advance));
    return out;
}

std::vector<FontGlyph> RenderFontGlyphs(const FontStyle& style) {
    if (style.pixelSize < 4 || style.pixelSize > 128)
        throw std::invalid_argument(style.name + ": size " + std::to_string(style.pixelSize) + " is not 4..128");
    FreeTypeLibrary lib;
    FreeTypeFace face(lib.library, style.ttf);
    if (style.lineHeight < 0 || style.lineHeight > 2 * style.pixelSize)
        throw std::invalid_argument(style.name + ": height " + std::to_string(style.lineHeight) + " is not 0..twice the size");
    // A width of 0 tells FreeType to use the height for both directions.
    if (FT_Set_Pixel_Sizes(face.face, 0, FT_UInt(style.pixelSize)))
        throw std::invalid_argument(style.ttf + ": cannot be set to " + std::to_string(style.pixelSize) + " pixels");

    // FreeType gives these metrics in 1/64 pixel, with the descender negative below the baseline.
    // Adding 63 before the shift rounds up: a descender of -200 gives 263 >> 6 = 4 rows.
    const FT_Size_Metrics& m = face.face->size->metrics;
    const int descent = int((-m.descender + 63) >> 6);
    const int lineHeight = style.lineHeight > 0 ? style.lineHeight : std::max(1, int((m.ascender + 63) >> 6) + descent);
    // The baseline's row: the descent fits below it, whatever the height.
    const int ascent = std::max(0, lineHeight - descent);

    std::vector<FontGlyph> glyphs;
    glyphs.reserve(kFontGlyphCount);
    for (int code = kFontFirstCode; code < kFontFirstCode + kFontGlyphCount; ++code) {
        const uint32_t cp = CodePoint(code, style.codePage);
        const FT_UInt index = cp ? FT_Get_Char_Index(face.face, cp) : 0;
        // The tests run left to right, so no glyph is loaded here for the blank or for a code the
        // face lacks. All three cases still add a glyph, since a gap would shift the codes after
        // it.
        if (code == ' ' || index == 0 || FT_Load_Glyph(face.face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT)) {
            // The blank also sets the vertical alignment, by its width.
            int advance = 0;
            if (code == ' ' && !FT_Load_Char(face.face, ' ', FT_LOAD_DEFAULT))
                advance = int((face.face->glyph->advance.x + 32) >> 6);
            // A blank advance of 4 with line height 16 and spacing 2 gives 4 - 2 - 8 = -6, which
            // is held at 0.
            advance = std::max(0, advance - style.spacing - (code == ' ' ? lineHeight / 2 : 0));
            glyphs.emplace_back(code == ' ' ? lineHeight : 1, lineHeight, advance);
            continue;
        }
        const FT_GlyphSlot slot = face.face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        // Ink that starts left of the origin is moved right to column 0, as a frame has no columns
        // before it.
        const int left = std::max(0, slot->bitmap_left);
        const int advance = std::max(1, int((slot->advance.x + 32) >> 6) - style.spacing);
        // The frame covers the ink as well as the advance, so a glyph leaning past its advance is
        // not cut.
        const int width = std::max({1, advance, left + int(bm.width)});
        FontGlyph g(width, lineHeight, advance);
        for (unsigned by = 0; by < bm.rows; ++by) {
            // bitmap_top counts from the baseline up to the bitmap's top row: with ascent 12 and
            // bitmap_top 9 the ink starts at row 3.
            const int y = ascent - slot->bitmap_top + int(by);
            if (y < 0 || y >= lineHeight) continue;
            // pitch is signed and is negative for bitmaps stored bottom up, so the offset is
            // worked out in a signed type; unsigned arithmetic would wrap.
            const unsigned char* row = bm.buffer + std::ptrdiff_t(by) * bm.pitch;
            for (unsigned bx = 0; bx < bm.width; ++bx) {
                uint8_t coverage = 0;
                if (bm.pixel_mode == FT_PIXEL_MODE_GRAY)
                    coverage = row[bx];
                else if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                    coverage = (row[bx >> 3] >> (7 - (bx & 7))) & 1 ? 255 : 0;
                // Scales 0..255 to 0..15 with rounding: 8 gives 247 / 255 = 0, 9 gives 262 / 255 =
                // 1, and 255 gives 15.
                g.At(left + int(bx), y) = static_cast<uint8_t>((coverage * 15 + 127) / 255);
            }
        }
        glyphs.push_back(std::move(g));
    }
    return glyphs;
}

std::vector<FontStyle> ReadFontSource(const std::string& jsonPath) {
    std::vector<uint8_t> bytes;
    try {
        bytes = platform::ReadWholeFile(jsonPath);
    } catch (const CFileException& e) {
        throw std::invalid_argument(jsonPath + ": cannot read (" + CFileException::CauseText(e.m_cause) + ")");
    }
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception& e) {
        throw std::invalid_argument(jsonPath + ": " + e.what());
    }
    if (!doc.is_object() || !doc.contains("fonts") || !doc["fonts"].is_array())
        throw std::invalid_argument(jsonPath + ": expected {\"fonts\": [...]}");
    const std::filesystem::path base = std::filesystem::path(jsonPath).parent_path();
    std::vector<FontStyle> styles;
    for (const auto& f : doc["fonts"]) {
        FontStyle s;
        // Missing required keys and wrong types throw json exceptions, which the handler rewords
        // with the source's path. The std::invalid_argument for a bad format or code page is not
        // one of those and passes through unchanged.
        try {
            s.name = f.at("name").get<std::string>();
            const std::string format = f.value("format", "16");
            if (format == "16")
                s.format = FontFormat::k16;
            else if (format == "16a")
                s.format = FontFormat::kA16;
            else
                throw std::invalid_argument(jsonPath + ": font " + s.name + ": format '" + format + "' is not 16 or 16a");
            const std::filesystem::path ttf = f.at("ttf").get<std::string>();
            s.ttf = (ttf.is_absolute() ? ttf : base / ttf).string();
            s.pixelSize = f.value("size", 12);
            s.lineHeight = f.value("height", 0);
            const std::string page = f.value("codepage", "866");
            if (page == "866")
                s.codePage = FontCodePage::k866;
            else if (page == "1251")
                s.codePage = FontCodePage::k1251;
            else
                throw std::invalid_argument(jsonPath + ": font " + s.name + ": codepage '" + page + "' is not 866 or 1251");
        } catch (const nlohmann::json::exception& e) {
            throw std::invalid_argument(jsonPath + ": " + e.what());
        }
        // The name becomes both a folder and a file stem in WriteFont, so separators and dots are
        // refused.
        if (s.name.empty() || s.name.find_first_of("/\\.") != std::string::npos)
            throw std::invalid_argument(jsonPath + ": font name '" + s.name + "' is not a plain name");
        styles.push_back(std::move(s));
    }
    return styles;
}

// Rendering and glyph encoding finish before the first write, so a bad face or size stops the font
// before its files are touched.
void WriteFont(const FontStyle& style, const std::string& dir) {
    const std::vector<FontGlyph> glyphs = RenderFontGlyphs(style);
    const std::string base = dir + "/" + style.name + "/" + style.name;
    WriteOutputFile(base + (style.format == FontFormat::k16 ? ".16" : ".16a"), BuildFontGlyphFile(style.format, glyphs));
    WriteOutputFile(base + ".dat", BuildFontWidthFile(glyphs));
}

void DrawCaption(RgbaImage& image, const std::vector<FontGlyph>& glyphs, const std::string& text, int cx, int cy,
                 Rgb ink) {
    // The bytes of text are font codes, so glyphs must hold the full 224 entries. unsigned char
    // keeps codes from 0x80 up positive. The 2 pixels per glyph match the default FontStyle
    // spacing, which rendering took off the advances.
    int width = 0;
    for (unsigned char c : text)
        if (c >= kFontFirstCode) width += glyphs[c - kFontFirstCode].advance + 2;
    const int height = glyphs.empty() ? 0 : glyphs[0].height;
    auto put = [&](int ox, int oy, Rgb colour) {
        int x = cx - width / 2 + ox;
        for (unsigned char c : text) {
            if (c < kFontFirstCode) continue;
            const FontGlyph& g = glyphs[c - kFontFirstCode];
            for (int gy = 0; gy < g.height; ++gy)
                for (int gx = 0; gx < g.width; ++gx) {
                    const int level = g.levels[size_t(gy) * size_t(g.width) + size_t(gx)];
                    const int px = x + gx, py = cy - height / 2 + gy + oy;
                    if (!level || px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
                    uint8_t* d = image.At(px, py);
                    const uint8_t rgb[3] = {colour.r, colour.g, colour.b};
                    // Blends ink over the picture in fifteenths: ink 232 over 40 at level 10 gives
                    // (2320 + 200) / 15 = 168.
                    for (int k = 0; k < 3; ++k) d[k] = uint8_t((rgb[k] * level + d[k] * (15 - level)) / 15);
                }
            x += g.advance + 2;
        }
    };
    // The shadow goes first so that the ink covers it where they overlap.
    put(1, 1, {8, 8, 12});
    put(0, 0, ink);
}

}  // namespace kit
