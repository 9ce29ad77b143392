/*
 * Draws the hero creation screen's pictures as JSON shape descriptions, has DrawPicture render
 * them, and hands the encoded BMP bytes to the caller's sink under the game's path. Small helpers
 * turn layout rectangles into shapes, and Style supplies colours from the source or a default. For
 * a class, one pass over the choices feeds the column picture, the mask and the choice's own
 * pictures from the same position and size, so they stay in register. The column and mask can be
 * sent only after that pass.
 */
#include "tools/kit/hero_creation_art.h"

#include <cstdio>
#include <stdexcept>

#include "tools/kit/font_writer.h"
#include "tools/kit/picture_writer.h"

namespace kit {
namespace {

using json = nlohmann::json;

constexpr int kMaskWidth = 320, kMaskHeight = 480;

// Holds a reference, so the JSON must outlive it. A source that is not an object counts as empty;
// a name that is present but not a string throws.
struct Style {
    const json& s;
    std::string operator()(const char* name, const char* fallback) const {
        return s.is_object() && s.contains(name) ? s.at(name).get<std::string>() : fallback;
    }
    // Falls back choice by choice: an array of two colours sets choices 0 and 1 and leaves the
    // rest at their defaults. There are five defaults per class, so c must stay below 5 where the
    // source gives no colour.
    std::string Choice(int cls, int c) const {
        static const char* kDefaults[2][5] = {{"#b8b8c8", "#a07848", "#8c6c5c", "#7890a0", "#6c9c50"},
                                              {"#d85830", "#3878c8", "#a8d0e8", "#8c7040", "#a058c0"}};
        const char* key = cls ? "mageChoices" : "fighterChoices";
        if (s.is_object() && s.contains(key) && s.at(key).is_array() && s.at(key).size() > size_t(c))
            return s.at(key).at(size_t(c)).get<std::string>();
        return kDefaults[cls][c];
    }
};

std::vector<uint8_t> Bmp(const json& description, const std::string& where) {
    return BuildBmp24(DrawPicture(description.dump(), where));
}

// The shapes list starts with the fill and the frame; callers append theirs so that they are drawn
// over both.
json Panel(int w, int h, const std::string& fill, const std::string& edge) {
    return {{"size", {w, h}},
            {"background", fill},
            {"shapes", {{{"rect", {0, 0, w, h}}, {"fill", fill}, {"grain", 5}}, {{"frame", {2, 2, w - 4, h - 4}}, {"fill", edge}, {"width", 2}}}}};
}

// Layout rectangles hold edges, with right and bottom exclusive, while shapes take an origin and a
// size.
json Rect(const ArtRect& r, const std::string& fill) { return {{"rect", {r.left, r.top, r.right - r.left, r.bottom - r.top}}, {"fill", fill}}; }
json Frame(const ArtRect& r, const std::string& fill) {
    return {{"frame", {r.left, r.top, r.right - r.left, r.bottom - r.top}}, {"fill", fill}, {"width", 1}};
}

// A plus or minus sign on a 20 x 20 button.
json SignButton(bool plus, const std::string& face, const std::string& sign, bool sunk) {
    // A sunk button shifts its sign one pixel right and down, while the border stays put.
    const int d = sunk ? 1 : 0;
    json shapes = {{{"rect", {0, 0, 20, 20}}, {"fill", face}}, {{"frame", {0, 0, 20, 20}}, {"fill", sign}, {"width", 1}},
                   {{"rect", {5 + d, 9 + d, 10, 2}}, {"fill", sign}}};
    if (plus) shapes.push_back({{"rect", {9 + d, 5 + d, 2, 10}}, {"fill", sign}});
    return {{"size", {20, 20}}, {"background", face}, {"shapes", shapes}};
}

json ChoiceShape(const SkillChoiceArt& c, int dx, int dy, const std::string& fill) {
    return {{"ellipse", {dx + c.width / 2, dy + c.height / 2, c.width / 2 - 2, c.height / 2 - 2}}, {"fill", fill}};
}

// Takes a third of each channel, rounded down: #3c7a48 gives 20, 40 and 24, so #142818. Text that
// does not start with # and three hex numbers throws.
std::string Dim(const std::string& hex) {
    unsigned r = 0, g = 0, b = 0;
    if (std::sscanf(hex.c_str(), "#%02x%02x%02x", &r, &g, &b) != 3) throw std::runtime_error("not a colour: " + hex);
    char out[32];
    std::snprintf(out, sizeof out, "#%02x%02x%02x", static_cast<unsigned char>(r / 3), static_cast<unsigned char>(g / 3),
                  static_cast<unsigned char>(b / 3));
    return out;
}

}  // namespace

void WriteHeroCreationArt(const HeroCreationLayout& layout, const json& styleSource, const ArtSink& sink) {
    const Style style{styleSource};
    const std::string panel = style("panel", "#2a2f3a"), edge = style("edge", "#8a7440"), box = style("box", "#14161c");

    // The attribute panel: name plates (the names are the hints' and the
    // texts'), the value boxes and the points box.
    json leftUp = Panel(160, 238, panel, edge);
    for (size_t i = 0; i < 4; ++i) {
        // The plate is 62 x 16 from x 14, so its centre lies at x 45 and 6 rows below the name
        // top. The captions are centred on that same point, so the two must be changed together.
        leftUp["shapes"].push_back(Rect({14, layout.nameTops[i] - 2, 76, layout.nameTops[i] + 14}, style("plate", "#3e4456")));
        leftUp["shapes"].push_back(Rect(layout.valueBoxes[i], box));
        leftUp["shapes"].push_back(Frame(layout.valueBoxes[i], edge));
    }
    leftUp["shapes"].push_back(Rect(layout.pointsBox, box));
    leftUp["shapes"].push_back(Frame(layout.pointsBox, edge));
    // Captions are painted into pixels, not added as shapes, so the panel is rendered before the
    // names and encoded after them.
    RgbaImage plates = DrawPicture(leftUp.dump(), "leftup");
    // The screen draws no attribute names: its picture carries them.
    if (styleSource.is_object() && styleSource.contains("names")) {
        const json& names = styleSource.at("names");
        if (!names.is_array() || names.size() != 4) throw std::runtime_error("names: the four attributes' names");
        FontStyle font;
        font.ttf = style("nameFont", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        font.pixelSize = 10;
        const std::vector<FontGlyph> glyphs = RenderFontGlyphs(font);
        for (size_t i = 0; i < 4; ++i)
            DrawCaption(plates, glyphs, names.at(i).get<std::string>(), 45, layout.nameTops[i] + 6, {232, 216, 160});
    }
    sink("main/graphics/chrgen/leftup.bmp", BuildBmp24(plates));

    struct Look {
        const char* role;
        std::string face, sign;
        bool sunk;
    };
    const std::string plus = style("plus", "#3c7a48"), minus = style("minus", "#8a4038"), lit = style("lit", "#f0d070");
    for (bool isPlus : {true, false}) {
        const std::string face = isPlus ? plus : minus;
        // The role completes the file name after p or m, as in plon.bmp or mnloff.bmp. The two
        // looks with a dimmed face are also the sunk ones.
        const Look looks[] = {{"lon", Dim(face), lit, true},   {"loff", face, lit, false},
                              {"nlon", Dim(face), "#e0e0e0", true}, {"nloff", face, "#e0e0e0", false},
                              {"disable", style("disabled", "#484848"), "#6c6c6c", false}};
        for (const Look& l : looks)
            sink(std::string("graphics/interface/chrgen/buttons/") + (isPlus ? "p" : "m") + l.role + ".bmp",
                 Bmp(SignButton(isPlus, l.face, l.sign, l.sunk), l.role));
    }

    sink("graphics/Interface/chrgen/FullStatsL.bmp", Bmp(Panel(160, 242, style("statistics", "#23293a"), edge), "FullStatsL"));

    // The inn's buttons, which this screen shares.
    const std::string button = style("button", "#5a4a30");
    json area = Panel(160, 238, panel, edge);
    sink("graphics/interface/Inn/ButtonsArea.bmp", Bmp(area, "ButtonsArea"));
    for (int i = 0; i < 3; ++i) {
        const ArtRect& r = layout.buttons[size_t(i)];
        const int w = r.right - r.left, h = r.bottom - r.top;
        const std::string n = std::to_string(i + 1);
        sink("graphics/interface/Inn/button" + n + "off.bmp", Bmp(Panel(w, h, button, edge), "button off"));
        sink("graphics/interface/Inn/button" + n + "on.bmp", Bmp(Panel(w, h, Dim(button), lit), "button on"));
    }

    for (int cls = 0; cls < 2; ++cls) {
        const std::string dir = "graphics/interface/chrgen/" + layout.classFolders[size_t(cls)] + "/";
        const std::string back = style(cls ? "mageColumn" : "fighterColumn", cls ? "#262e44" : "#3a2e26");
        json column = Panel(kMaskWidth, kMaskHeight, back, edge);
        std::vector<uint8_t> mask(size_t(kMaskWidth) * kMaskHeight, 0);
        const auto& choices = layout.choices[size_t(cls)];
        for (size_t c = 0; c < choices.size(); ++c) {
            const SkillChoiceArt& k = choices[c];
            // Choices are placed relative to the screen, the column and mask relative to the skill
            // panel. With the default 160, a choice at x 200 is drawn at 40.
            const int x0 = k.x - layout.skillPanelLeft;
            const std::string colour = style.Choice(cls, int(c));
            // The column shows every choice plain; its own pictures light it.
            column["shapes"].push_back(ChoiceShape(k, x0, k.y, Dim(colour)));
            // The ring's radii are one pixel larger than those of the choice's ellipse, and it is
            // drawn first, so just a lit rim of it stays visible.
            const json ring = {{"ellipse", {k.width / 2, k.height / 2, k.width / 2 - 1, k.height / 2 - 1}}, {"fill", lit}};
            auto choice = [&](bool shine, const std::string& fill) {
                json shapes = json::array();
                if (shine) shapes.push_back(ring);
                shapes.push_back(ChoiceShape(k, 0, 0, fill));
                return json{{"size", {k.width, k.height}}, {"background", back}, {"shapes", shapes}};
            };
            sink(dir + k.folder + "/on.bmp", Bmp(choice(false, colour), k.folder));
            sink(dir + k.folder + "/shine_off.bmp", Bmp(choice(true, Dim(colour)), k.folder));
            sink(dir + k.folder + "/shine_on.bmp", Bmp(choice(true, colour), k.folder));
            // The choice owns the pixels of its ellipse in the mask.
            const double rx = k.width / 2.0 - 2, ry = k.height / 2.0 - 2;
            for (int y = 0; y < k.height; ++y)
                for (int x = 0; x < k.width; ++x) {
                    // Pixel centres are tested. With width 40 and rx 18, on a middle row x 2 gives
                    // -17.5 / 18 and is inside, while x 1 gives -18.5 / 18 and is outside.
                    const double dx = (x + 0.5 - k.width / 2.0) / rx, dy = (y + 0.5 - k.height / 2.0) / ry;
                    const int mx = x0 + x, my = k.y + y;
                    // Pixels beyond the mask are skipped, and where two ellipses overlap the later
                    // choice's code stays.
                    if (dx * dx + dy * dy <= 1.0 && mx >= 0 && my >= 0 && mx < kMaskWidth && my < kMaskHeight)
                        mask[size_t(my) * kMaskWidth + size_t(mx)] = k.maskCode;
                }
        }
        sink(dir + "column.bmp", Bmp(column, "column"));
        Palette grey{};
        // The pixel bytes are the choice codes themselves; the ramp merely shows code i as grey
        // shade i.
        for (int i = 0; i < 256; ++i) SetPaletteEntry(grey, i, {uint8_t(i), uint8_t(i), uint8_t(i)});
        sink(dir + "mask.bmp", BuildBmp8(kMaskWidth, kMaskHeight, mask, grey));
    }
}

}  // namespace kit
