// Demo step "dialogs": the main menu's art and mask, the mouse pointer art
// the menu loads and the demo story text, from data/menu and
// data/text/mission1.txt (its speech is made by the sounds step from
// data/sound/speech).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/file.h"
#include "platform/fs.h"
#include "tools/kdata/commands.h"
#include "tools/kit/font_writer.h"
#include "tools/kit/output.h"
#include "tools/kit/picture_writer.h"
#include "tools/kit/text_writer.h"
#include "ui/screens/main_menu.h"

namespace kdata {
namespace {

// Reads a source file as raw bytes into a string, with no change to its encoding or line ends. A
// CFileException is turned into a Failure that names the path, so the build functions below have
// one kind of error to let through.
std::string ReadSource(const std::string& path) {
    std::vector<uint8_t> bytes;
    try {
        bytes = platform::ReadWholeFile(path);
    } catch (const CFileException& e) {
        throw Failure{path + ": " + CFileException::CauseText(e.m_cause)};
    }
    return {bytes.begin(), bytes.end()};
}

// Parse errors become a Failure with the path in front. A Failure from ReadSource is not a json
// exception, so it passes through here unchanged and the path is not added twice.
nlohmann::json ReadJson(const std::string& path) {
    try {
        return nlohmann::json::parse(ReadSource(path));
    } catch (const nlohmann::json::exception& e) {
        throw Failure{path + ": " + e.what()};
    }
}

// The description goes back to text through dump() because DrawPicture parses its own input. That
// lets callers build or extend a picture in memory and draw it the same way as one read from disk.
kit::RgbaImage Draw(const nlohmann::json& description, const std::string& where) {
    try {
        return kit::DrawPicture(description.dump(), where);
    } catch (const std::exception& e) {
        throw Failure{where + ": " + e.what()};
    }
}

// Halves each channel with integer division, so "#d8c078" gives "#6c603c". Text that does not
// yield three hex numbers after the '#' is refused with a Failure.
std::string Darker(const std::string& hex) {
    unsigned r = 0, g = 0, b = 0;
    if (std::sscanf(hex.c_str(), "#%02x%02x%02x", &r, &g, &b) != 3) throw Failure{"menu.json: not a colour: " + hex};
    char out[16];
    std::snprintf(out, sizeof out, "#%02x%02x%02x", static_cast<unsigned char>(r / 2), static_cast<unsigned char>(g / 2), static_cast<unsigned char>(b / 2));
    return out;
}

// Writes text centred on (cx, cy) of the image in the glyphs' coverage, with
// a dark shadow one pixel down and right so it reads on any plate.

void BuildMenu(const std::string& dataDir, const std::string& outDir) {
    const std::string source = dataDir + "/menu/menu.json";
    const nlohmann::json menu = ReadJson(source);
    // Archive members are looked up in lower case.
    const std::string dir = outDir + "/tree/main/graphics/mainmenu/";
    const auto& colours = menu.at("buttons");
    // The list must have exactly one entry per button, since the loops below index it by button
    // number. The captions get the same check further down.
    if (!colours.is_array() || colours.size() != CMainMenuScreen::kButtons) throw Failure{source + ": 8 button colours"};
    // The background shows every button unlit, in the dark of its colour.
    nlohmann::json background = menu.at("background");
    // Each button adds one ellipse after the shapes the description already has, so the buttons
    // are painted over the art. The four numbers are the centre and the two radii. The radii stop
    // 5 pixels short of the rectangle, as the lit face does below, so lit and unlit faces cover
    // the same area.
    for (int i = 0; i < CMainMenuScreen::kButtons; ++i) {
        const CRect& r = CMainMenuScreen::kButtonTable[size_t(i)].rect;
        background["shapes"].push_back({{"ellipse", {(r.left + r.right) / 2, (r.top + r.bottom) / 2, r.Width() / 2 - 5, r.Height() / 2 - 5}},
                                        {"fill", Darker(colours.at(size_t(i)))}});
    }
    // One byte per screen pixel, row by row. Pixels that no button claims keep 0.
    std::vector<uint8_t> mask(size_t(CMainMenuScreen::kWidth) * CMainMenuScreen::kHeight, 0);
    const int cw = menu.at("caption").at(0), ch = menu.at("caption").at(1);
    const auto& words = menu.at("captions");
    if (!words.is_array() || words.size() != CMainMenuScreen::kButtons) throw Failure{source + ": 8 captions"};
    std::vector<kit::FontGlyph> plateFont, buttonFont;
    try {
        kit::FontStyle style;
        style.ttf = menu.at("captionFont").get<std::string>();
        style.codePage = kit::FontCodePage::k1251;
        // One style serves both fonts: 16 pixels for the caption plates, then 11 for the words on
        // the buttons. Only the size changes between the two calls.
        style.pixelSize = 16;
        plateFont = kit::RenderFontGlyphs(style);
        style.pixelSize = 11;
        buttonFont = kit::RenderFontGlyphs(style);
    } catch (const std::exception& e) {
        throw Failure{source + ": captionFont: " + e.what()};
    }
    // The unlit picture has to be complete before the button loop, because each button picture
    // copies its corners from it.
    kit::RgbaImage unlit = Draw(background, source);
    for (int i = 0; i < CMainMenuScreen::kButtons; ++i) {
        const CRect& r = CMainMenuScreen::kButtonTable[size_t(i)].rect;
        kit::DrawCaption(unlit, buttonFont, words.at(size_t(i)).get<std::string>(), (r.left + r.right) / 2, (r.top + r.bottom) / 2,
                {170, 164, 150});
    }
    kit::WriteOutputFile(dir + "menu_.bmp", kit::BuildBmp24(unlit));
    for (int i = 0; i < CMainMenuScreen::kButtons; ++i) {
        const auto& b = CMainMenuScreen::kButtonTable[size_t(i)];
        const int w = b.rect.Width(), h = b.rect.Height();
        const std::string colour = colours.at(size_t(i));
        // The menu draws a lit button opaque over its rectangle: outside the
        // ring the picture is the background itself, not a square of its own.
        auto button = [&](const std::string& fill, const std::string& ring) {
            // The ring is painted first and the smaller face over it, which leaves a band of 4
            // pixels: a button 100 wide has radii 49 and 45. No background is given, so pixels
            // outside the ring keep alpha 0, and the loop below finds them by that.
            kit::RgbaImage face = Draw(nlohmann::json{{"size", {w, h}},
                                                      {"shapes", {{{"ellipse", {w / 2, h / 2, w / 2 - 1, h / 2 - 1}}, {"fill", ring}},
                                                                  {{"ellipse", {w / 2, h / 2, w / 2 - 5, h / 2 - 5}}, {"fill", fill}}}}},
                                       source);
            // Fills each untouched pixel with the four bytes at the same screen position of the
            // unlit picture. This needs the button's rectangle to lie wholly inside that picture.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (uint8_t* p = face.At(x, y); p[3] == 0) std::copy_n(unlit.At(b.rect.left + x, b.rect.top + y), 4, p);
            return face;
        };
        const std::string word = words.at(size_t(i)).get<std::string>();
        kit::RgbaImage normal = button(colour, "#d8c078");
        kit::DrawCaption(normal, buttonFont, word, w / 2, h / 2, {250, 244, 220});
        // The pressed picture uses the darkened colour and ring, and its caption sits one pixel
        // further right and down, so the button seems to sink.
        kit::RgbaImage pressed = button(Darker(colour), "#8a7440");
        kit::DrawCaption(pressed, buttonFont, word, w / 2 + 1, h / 2 + 1, {220, 210, 180});
        // File names count from 1 while the button table counts from 0: entry 0 gives button1.bmp,
        // button1p.bmp and text1.bmp.
        const std::string n = std::to_string(i + 1);
        kit::WriteOutputFile(dir + "button" + n + ".bmp", kit::BuildBmp24(normal));
        kit::WriteOutputFile(dir + "button" + n + "p.bmp", kit::BuildBmp24(pressed));
        // The plate is inset by 4 pixels on each side, so a 200 by 40 caption gets a coloured area
        // of 192 by 32 inside a dark frame.
        const nlohmann::json caption{{"size", {cw, ch}}, {"background", "#14161c"},
                                     {"shapes", {{{"rect", {4, 4, cw - 8, ch - 8}}, {"fill", Darker(colour)}}}}};
        kit::RgbaImage plate = Draw(caption, source);
        kit::DrawCaption(plate, plateFont, word, cw / 2, ch / 2, {250, 244, 220});
        kit::WriteOutputFile(dir + "text" + n + ".bmp", kit::BuildBmp24(plate));
        // The button owns the pixels of its ring and face.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Measures from the pixel's centre in units of the ring's radii, so the mask
                // follows the ring's outline and not the rectangle. For a button 100 wide, on its
                // middle row, x = 0 gives -49.5 / 49, just outside, and x = 1 gives -48.5 / 49,
                // inside.
                const double dx = (x + 0.5 - w / 2.0) / (w / 2.0 - 1), dy = (y + 0.5 - h / 2.0) / (h / 2.0 - 1);
                if (dx * dx + dy * dy <= 1.0)
                    mask[size_t(b.rect.top + y) * CMainMenuScreen::kWidth + size_t(b.rect.left + x)] = b.maskValue;
            }
    }
    // Each index maps to the grey of the same level, so a mask value can be read off as the
    // brightness of its pixel.
    kit::Palette grey{};
    for (int i = 0; i < 256; ++i) kit::SetPaletteEntry(grey, i, {uint8_t(i), uint8_t(i), uint8_t(i)});
    kit::WriteOutputFile(dir + "menumask.bmp", kit::BuildBmp8(CMainMenuScreen::kWidth, CMainMenuScreen::kHeight, mask, grey));

    // The pointer art the menu loads beside its pictures: an arrow.
    kit::SpriteFrame arrow(16, 16);
    // The arrow's tip is at the top left. Rows widen along the diagonal to 11 pixels at rows 10
    // and 11, then x + y < 22 cuts them back to 7 at row 15. The left edge and the diagonal get
    // index 15, the inside 7.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) arrow.At(x, y) = x <= y && x + y < 22 ? int16_t(x == 0 || x == y ? 15 : 7) : kit::SpriteFrame::kTransparent;
    // Steps of 17 spread 16 entries over the full range: index 7 is grey 119 and index 15 is
    // white, 255.
    kit::Palette pointer{};
    for (int i = 0; i < 16; ++i) kit::SetPaletteEntry(pointer, i, {uint8_t(17 * i), uint8_t(17 * i), uint8_t(17 * i)});
    kit::WriteOutputFile(outDir + "/tree/graphics/interface/sprites.16a",
                         kit::BuildFrameSet(kit::SpriteFormat::kA16, {arrow}, &pointer));
}

void BuildStory(const std::string& dataDir, const std::string& outDir) {
    kit::WriteOutputFile(outDir + "/tree/main/text/mission1.txt",
                         kit::BuildTextTableFromSource(ReadSource(dataDir + "/text/mission1.txt")));
}

void BuildDialogs(const std::string& dataDir, const std::string& outDir) {
    BuildMenu(dataDir, outDir);
    BuildStory(dataDir, outDir);
}

// Only looks for four of the outputs on disk and builds nothing. The button and caption pictures
// are not in the list.
void ShowDialogs(const std::string& outDir) {
    for (const char* f : {"/tree/main/graphics/mainmenu/menu_.bmp", "/tree/main/graphics/mainmenu/menumask.bmp",
                          "/tree/main/text/mission1.txt", "/tree/graphics/interface/sprites.16a"})
        std::printf("%-44s %s\n", f, platform::Probe(outDir + f) == platform::PathKind::File ? "made" : "missing");
}

// Built during static initialisation, which is how the step gets registered without a call from
// elsewhere in this file.
const Registrar kStep{DemoStep{530, "dialogs", &BuildDialogs, &ShowDialogs}};

}  // namespace
}  // namespace kdata
