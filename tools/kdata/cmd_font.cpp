// kdata font: renders the game's bitmap fonts from TrueType files, and the
// demo step "fonts" (data/fonts/fonts.json to graphics\font1..font4), shown
// back through the game's font classes.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/font.h"
#include "media/picture.h"
#include "media/pixel_format.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "resources/res_file.h"
#include "tools/kdata/commands.h"
#include "tools/kit/font_writer.h"

namespace kdata {
namespace {

// Turns a JSON font source into the game's font files and, for the demo, loads them back through
// the game's own font classes to print a listing. The kdata command and the demo step share
// BuildFonts, which turns source and file errors into Failure. The show half works on globals and
// depends on its order: the archive is mounted, the pixel format set and the colour tables built
// before the fonts load. FontShowScope then undoes the font and handler state.
void BuildFonts(const std::string& source, const std::string& outDir) {
    try {
        for (const kit::FontStyle& style : kit::ReadFontSource(source)) kit::WriteFont(style, outDir);
    } catch (const std::invalid_argument& e) {
        throw Failure{e.what()};
    } catch (const CFileException& e) {
        throw Failure{e.what()};
    }
}

int RunFont(const Args& a) {
    if (a.size() == 3 && a[0] == "build") {
        BuildFonts(a[1], a[2]);
        return 0;
    }
    throw Failure{"usage: kdata font build SOURCE.json OUTDIR"};
}

void BuildDemoFonts(const std::string& dataDir, const std::string& outDir) {
    BuildFonts(dataDir + "/fonts/fonts.json", outDir + "/tree/graphics");
}

// A line of text drawn into memory and printed as characters, so the
// listing shows the glyphs came through legibly.
void PrintSample(CGameFont& font, const char* text, const uint16_t* colours) {
    const int width = font.GetTextWidth(text) + 2;
    const int height = font.GetLineHeight() + 2;
    std::vector<uint16_t> pixels(size_t(width) * size_t(height), 0);
    // DrawString takes no target argument, so the global target and clip are swapped for the local
    // buffer and put back before it is read.
    const RenderTarget savedTarget = g_renderTarget;
    const ClipRect savedClip = g_clipRect;
    // The third number is the row length in bytes, two per 16-bit pixel.
    g_renderTarget = RenderTarget{height, width, width * 2, reinterpret_cast<uint8_t*>(pixels.data())};
    g_clipRect = ClipRect{0, 0, width, height};
    font.DrawString(0, 0, text, 0, colours);
    g_renderTarget = savedTarget;
    g_clipRect = savedClip;
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
        std::string row = "  ";
        for (int x = 0; x < width; ++x) {
            const uint16_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
            // Green runs from 0 to 63 here: 0x07E0 gives 63 and prints '#', 0x0200 gives 16 and
            // prints '+', and 12 or less prints a space.
            const int green = (p >> 5) & 0x3F;  // 5-6-5
            row += green > 40 ? '#' : green > 12 ? '+' : ' ';
        }
        rows.push_back(row);
    }
    auto blank = [](const std::string& r) { return r.find_first_not_of(' ') == std::string::npos; };
    // Blank rows are trimmed at both ends only. If every row is blank, top meets bottom and
    // nothing is printed.
    size_t top = 0, bottom = rows.size();
    while (top < bottom && blank(rows[top])) ++top;
    while (bottom > top && blank(rows[bottom - 1])) --bottom;
    for (size_t y = top; y < bottom; ++y) std::printf("%s\n", rows[y].c_str());
}

// Puts the fonts and the fatal-error action back however the show ends.
struct FontShowScope {
    // The initialiser installs the handler as the scope is built, so a fatal load error becomes a
    // Failure.
    FatalLoadHandler previous = SetFatalLoadHandler([](const std::string& text) { throw Failure{text}; });
    ~FontShowScope() {
        FreeFonts();
        SetFatalLoadHandler(previous);
    }
};

void ShowFonts(const std::string& outDir) {
    // Declared before anything can throw, so the cleanup also runs when mounting fails and no font
    // was loaded.
    FontShowScope scope;
    try {
        AddSearchDirectory(outDir.c_str());
        MountArchive("graphics");
    } catch (const CFileException& e) {
        throw Failure{e.what()};
    }
    // This must stay 5-6-5, because PrintSample picks the green bits out of each pixel by that
    // layout.
    g_pixelFormat = PixelFormat::FromMasks(kRgb565Masks[0], kRgb565Masks[1], kRgb565Masks[2]);
    BuildShadeTables();
    BuildTextColours();
    LoadFonts();
    CGameFont* fonts[4] = {g_font1, g_font2, g_font3, g_font4};
    for (int i = 0; i < 4; ++i) {
        CGameFont& f = *fonts[i];
        std::printf("%-24s %3d glyphs, line height %2d, \"Kestra 2\" %3d px wide\n", kFontBaseNames[i],
                    f.GetGlyphs()->GetFrameCount(), f.GetLineHeight(), f.GetTextWidth("Kestra 2"));
    }
    PrintSample(*g_font2, "Kestra 2", g_GreyTextColors);
    PrintSample(*g_font4, "Kestra", g_YellowAlphaPalette->GetRow(0));
}

const Registrar kFontCommand{Command{"font", "font build SOURCE.json OUTDIR", &RunFont}};
const Registrar kFontStep{DemoStep{510, "fonts", BuildDemoFonts, ShowFonts}};

}  // namespace
}  // namespace kdata
