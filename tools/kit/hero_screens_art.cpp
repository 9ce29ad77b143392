/*
 * Draws the pictures of the pre-create screen and of the hero loader, and hands them to the
 * caller's sink. For the pre-create screen, Scene builds the whole 640 x 480 view as a list of
 * shapes for a given Look, and Cut shifts that list and renders one rectangle of it. The main
 * picture and its lit, chosen and animated pieces thus come from the same drawing and fit over
 * each other. The mask is painted separately from the same layout rectangles. The loader's
 * pictures are composed directly from panels, frames and arrows.
 */
#include "tools/kit/hero_screens_art.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "tools/kit/picture_writer.h"

namespace kit {
namespace {

using json = nlohmann::json;

constexpr int kWidth = 640, kHeight = 480, kTorchWidth = 48, kTorchHeight = 96, kTorchFrames = 15;
// Left edges of the two torch pictures and their shared top. Scene draws the flames from these and
// WritePreCreateArt cuts the frames at them, so both follow a change; 588 + 48 = 636 keeps the
// right one on the screen.
constexpr int kTorchX[2] = {4, 588}, kTorchY = 200;
constexpr int kBlindFrames = 6, kBlindSize = 15;

// Keeps a reference to the source JSON, which must live as long as the Style. Absent names take
// the fallback given at the call, so a name used in several places needs the same fallback in
// each.
struct Style {
    const json& s;
    std::string operator()(const char* name, const char* fallback) const {
        return s.is_object() && s.contains(name) ? s.at(name).get<std::string>() : fallback;
    }
    // Falls back figure by figure, so a shorter array sets the first figures and leaves the others
    // at their defaults. k must be 0..3.
    std::string Hero(int k) const {
        static const char* kDefaults[4] = {"#a06040", "#c08070", "#6070c0", "#50609c"};
        if (s.is_object() && s.contains("heroes") && s.at("heroes").is_array() && s.at("heroes").size() > size_t(k))
            return s.at("heroes").at(size_t(k)).get<std::string>();
        return kDefaults[k];
    }
};

// Multiplies each channel by num / den, rounding down and stopping at 255, so it can brighten as
// well as dim. #c03030 at 6 / 4 gives 288, held at 255, and 72, so #ff4848. The cap also keeps
// each channel to two hex digits.
std::string Scale(const std::string& hex, int num, int den) {
    unsigned r = 0, g = 0, b = 0;
    if (std::sscanf(hex.c_str(), "#%02x%02x%02x", &r, &g, &b) != 3) throw std::runtime_error("not a colour: " + hex);
    auto c = [&](unsigned v) { return static_cast<unsigned>(std::min(255u, v * unsigned(num) / unsigned(den))); };
    char out[16];
    std::snprintf(out, sizeof out, "#%02x%02x%02x", c(r), c(g), c(b));
    return out;
}

json Rect(int x, int y, int w, int h, const std::string& fill) { return {{"rect", {x, y, w, h}}, {"fill", fill}}; }
json Frame(int x, int y, int w, int h, const std::string& fill, int width = 2) {
    return {{"frame", {x, y, w, h}}, {"fill", fill}, {"width", width}};
}
json Ellipse(int cx, int cy, int rx, int ry, const std::string& fill) { return {{"ellipse", {cx, cy, rx, ry}}, {"fill", fill}}; }

// What the scene shows of each item: 0 plain, bit 0 chosen, bit 1 under the pointer.
struct Look {
    // A Look left at its defaults is the plain scene; callers set just the items that differ from
    // it.
    std::array<int, 4> heroes{};
    std::array<int, 3> levels{};
    bool cancel = false, accept = false;
    // Frame 0 is the default, so the main picture shows both flames as in their first frame.
    std::array<int, 2> flame{};  // torch frames
};

// A hero figure standing in its region: bit 0 of the class code a mage
// (a staff with an orb, else a sword), bit 1 a woman (a long gown).
void AddHero(json& shapes, const ArtRect& r, int classCode, const std::string& colour, int look, const std::string& lit) {
    // The body has fixed offsets from the top of the region, and the legs take what is left above
    // the bottom: region height less 182. A region must be taller than that for the legs to have
    // any height.
    const int w = r.right - r.left, cx = r.left + w / 2, top = r.top + 30;
    // A chosen figure is drawn at 5 / 4 brightness, any other at 3 / 4. The factor goes to body,
    // skin and gear alike.
    const int num = look & 1 ? 5 : 3, den = 4;
    const std::string body = Scale(colour, num, den), skin = Scale("#d8b090", num, den);
    // The lit pool at the feet is added before the figure, so the figure stands over it.
    if (look & 1) shapes.push_back(Ellipse(cx, r.bottom - 8, w / 2 - 2, 8, lit));
    if (classCode & 2)
        shapes.push_back({{"polygon", {{cx - 10, top + 40}, {cx + 10, top + 40}, {cx + 24, r.bottom - 12}, {cx - 24, r.bottom - 12}}}, {"fill", body}});
    else {
        shapes.push_back(Rect(cx - 14, top + 40, 28, 100, body));
        shapes.push_back(Rect(cx - 13, top + 140, 10, r.bottom - 12 - top - 140, Scale(body, 3, 4)));
        shapes.push_back(Rect(cx + 3, top + 140, 10, r.bottom - 12 - top - 140, Scale(body, 3, 4)));
    }
    shapes.push_back(Ellipse(cx, top + 22, 12, 16, skin));
    if (classCode & 1) {
        shapes.push_back(Rect(cx + 20, top + 10, 4, r.bottom - top - 30, Scale("#8a6a40", num, den)));
        shapes.push_back(Ellipse(cx + 22, top + 8, 7, 7, Scale("#80c0ff", num, den)));
    } else {
        shapes.push_back(Rect(cx + 20, top + 50, 4, 90, Scale("#c8c8d0", num, den)));
        shapes.push_back(Rect(cx + 14, top + 124, 16, 4, Scale("#8a6a40", num, den)));
    }
    // Drawn last, and one pixel inside the region, so the whole frame shows when the region alone
    // is cut out.
    if (look & 2) shapes.push_back(Frame(r.left + 1, r.top + 1, w - 2, r.bottom - r.top - 2, lit, 2));
}

json Scene(const PreCreateLayout& l, const Style& style, const Look& look) {
    // Shapes are in screen coordinates and later ones cover earlier ones, so the order of the
    // blocks below matters: backdrop, heroes, levels, plates, then torches.
    const std::string lit = style("lit", "#f0d070"), edge = style("edge", "#8a7440");
    json shapes = json::array();
    shapes.push_back(Rect(0, 0, kWidth, 300, style("wall", "#201c28")));
    shapes.back()["grain"] = 6;
    shapes.push_back(Rect(0, 300, kWidth, 180, style("floor", "#2e2620")));
    shapes.back()["grain"] = 8;
    // An arch behind each pair.
    for (int p = 0; p < 2; ++p)
        shapes.push_back(Ellipse((l.heroes[size_t(2 * p)].left + l.heroes[size_t(2 * p + 1)].right) / 2, l.pairY + 150, 90, 150,
                                 style("arch", "#2c2838")));
    // By the bits AddHero reads, the figures from left to right in the array are a fighter man, a
    // fighter woman, a mage woman and a mage man.
    static constexpr int kClassCodes[4] = {0, 2, 3, 1};
    for (int k = 0; k < 4; ++k) AddHero(shapes, l.heroes[size_t(k)], kClassCodes[k], style.Hero(k), look.heroes[size_t(k)], lit);
    // The levels: one, two or three gems on a shield.
    const std::string gem = style("gem", "#c03030");
    for (int v = 0; v < 3; ++v) {
        const ArtRect& r = l.levels[size_t(v)];
        const int w = r.right - r.left, h = r.bottom - r.top, s = look.levels[size_t(v)];
        // Kept in the top rows: the hero pairs' pictures cover the rest.
        const int hh = std::min(h, 44);
        shapes.push_back({{"polygon", {{r.left + 2, r.top + 2}, {r.right - 2, r.top + 2}, {r.right - 2, r.top + hh / 2}, {r.left + w / 2, r.top + hh - 2}, {r.left + 2, r.top + hh / 2}}},
                          {"fill", s & 1 ? style("shieldLit", "#6a5a3a") : style("shield", "#3a3428")}});
        // Level v gets v + 1 gems, spaced 14 pixels apart around the shield's middle: v 1 puts
        // them at -7 and 7, v 2 at -14, 0 and 14.
        for (int g = 0; g <= v; ++g)
            shapes.push_back(Ellipse(r.left + w / 2 + (2 * g - v) * 7, r.top + 14, 5, 5, s & 1 ? Scale(gem, 6, 4) : Scale(gem, 2, 4)));
        if (s & 2) shapes.push_back(Frame(r.left, r.top, w, hh, lit, 2));
    }
    // Cancel (a cross) and accept (a tick) plates.
    for (int b = 0; b < 2; ++b) {
        // Index 0 is cancel and 1 is accept; the same b picks the rectangle, the state and the
        // mark.
        const ArtRect& r = b ? l.accept : l.cancel;
        const bool on = b ? look.accept : look.cancel;
        const int w = r.right - r.left, h = r.bottom - r.top;
        shapes.push_back(Rect(r.left, r.top, w, h, on ? style("plateLit", "#5a4a30") : style("plate", "#3a3024")));
        shapes.push_back(Frame(r.left, r.top, w, h, on ? lit : edge, 2));
        const std::string mark = on ? lit : Scale(lit, 2, 4);
        if (b)
            shapes.push_back({{"polygon", {{r.left + w / 4, r.top + h / 2}, {r.left + w / 2 - 4, r.top + 3 * h / 4}, {r.right - w / 5, r.top + h / 4}, {r.left + w / 2 - 4, r.top + 3 * h / 4 - 10}}}, {"fill", mark}});
        else {
            shapes.push_back({{"polygon", {{r.left + 14, r.top + 14}, {r.left + 20, r.top + 14}, {r.right - 14, r.bottom - 14}, {r.right - 20, r.bottom - 14}}}, {"fill", mark}});
            shapes.push_back({{"polygon", {{r.right - 14, r.top + 14}, {r.right - 20, r.top + 14}, {r.left + 14, r.bottom - 14}, {r.left + 20, r.bottom - 14}}}, {"fill", mark}});
        }
    }
    // The plate the name (and clan) are typed on.
    const ArtRect& n = l.nameFields[0];
    const ArtRect& c = l.nameFields[1];
    // The plate reaches 120 pixels left of the first field, 12 right of it, 8 above it and 6 below
    // the second field. This takes the second field to lie below the first.
    shapes.push_back(Rect(n.left - 120, n.top - 8, n.right - n.left + 132, c.bottom - n.top + 14, style("namePlate", "#141218")));
    shapes.push_back(Frame(n.left - 120, n.top - 8, n.right - n.left + 132, c.bottom - n.top + 14, edge, 1));
    // Two torches on the walls.
    for (int t = 0; t < 2; ++t) {
        const int x = kTorchX[t], y = kTorchY, f = look.flame[size_t(t)];
        shapes.push_back(Rect(x + 20, y + 50, 8, 44, "#4a3a2a"));
        // Remainders give a flicker that is the same on every run: lift stays in 0..10 and sway in
        // -3..3. Frame 3 has lift 21 % 11 = 10 and sway 15 % 7 - 3 = -2.
        const int lift = (f * 7) % 11, sway = (f * 5) % 7 - 3;
        shapes.push_back(Ellipse(x + 24 + sway / 2, y + 36 - lift / 2, 12, 18 + lift / 2, style("flame", "#e07020")));
        shapes.push_back(Ellipse(x + 24 + sway, y + 40 - lift / 3, 6, 10 + lift / 3, style("flameCore", "#f8d060")));
    }
    return shapes;
}

// The scene in a look, cut to a rectangle.
std::vector<uint8_t> Cut(const PreCreateLayout& l, const Style& style, const Look& look, int x, int y, int w, int h) {
    // The full scene is rebuilt for every piece, so neighbours that reach into the rectangle
    // appear in it as they do in the main picture.
    json shapes = Scene(l, style, look);
    // In these three kinds the first two numbers are the position and the rest are sizes or radii,
    // so just those two are moved.
    for (json& s : shapes)
        for (const char* key : {"rect", "frame", "ellipse"})
            if (s.contains(key)) s[key][0] = s[key][0].get<int>() - x, s[key][1] = s[key][1].get<int>() - y;
    // A polygon is a list of points without a size, so each point has to be moved.
    for (json& s : shapes)
        if (s.contains("polygon"))
            for (json& p : s["polygon"]) p[0] = p[0].get<int>() - x, p[1] = p[1].get<int>() - y;
    // The picture's size does the cropping. Shapes may now lie partly or wholly outside it, with
    // negative coordinates too.
    const json picture = {{"size", {w, h}}, {"background", "#000000"}, {"shapes", shapes}};
    return BuildBmp24(DrawPicture(picture.dump(), "pre-create scene"));
}

std::vector<uint8_t> Cut(const PreCreateLayout& l, const Style& style, const Look& look, const ArtRect& r) {
    return Cut(l, style, look, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

std::vector<uint8_t> Bmp(const json& description, const std::string& where) { return BuildBmp24(DrawPicture(description.dump(), where)); }

// The fill is shape 0 and the frame shape 1. WriteHeroLoaderArt replaces the frame by that index,
// so the order has to stay.
json Panel(int w, int h, const std::string& fill, const std::string& edge) {
    return {{"size", {w, h}},
            {"background", fill},
            {"shapes", {{{"rect", {0, 0, w, h}}, {"fill", fill}, {"grain", 5}}, {{"frame", {2, 2, w - 4, h - 4}}, {"fill", edge}, {"width", 2}}}}};
}

// A triangle pointing up or down inside w x h.
json Arrow(int w, int h, bool up, const std::string& fill) {
    // The points keep 12 pixels from the sides and 8 from the top and bottom, so the rectangle
    // must be more than 24 wide and 16 high.
    if (up) return {{"polygon", {{w / 2, 8}, {w - 12, h - 8}, {12, h - 8}}}, {"fill", fill}};
    return {{"polygon", {{12, 8}, {w - 12, 8}, {w / 2, h - 8}}}, {"fill", fill}};
}

}  // namespace

// Each state picture starts from a fresh Look, so no highlight leaks from one file into the next.
void WritePreCreateArt(const PreCreateLayout& l, const json& styleSource, const ArtSink& sink) {
    const Style style{styleSource};
    const std::string dir = "graphics/interface/chrgen/PreCreate/";
    Look plain;
    sink(dir + "MainArea.bmp", Cut(l, style, plain, 0, 0, kWidth, kHeight));

    std::vector<uint8_t> mask(size_t(kWidth) * kHeight, 0);
    // Fills from left and top up to, but not including, right and bottom. There is no clipping, so
    // the rectangles must lie inside 640 x 480 or the write leaves the mask.
    auto paint = [&](const ArtRect& r, uint8_t code) {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) mask[size_t(y) * kWidth + size_t(x)] = code;
    };
    // Later calls overwrite earlier ones: where a level and a hero region overlap the hero's code
    // stays, and cancel and accept win over both.
    for (size_t v = 0; v < 3; ++v) paint(l.levels[v], l.levelCodes[v]);
    for (size_t k = 0; k < 4; ++k) paint(l.heroes[k], l.heroCodes[k]);
    paint(l.cancel, l.cancelCode);
    paint(l.accept, l.acceptCode);
    Palette grey{};
    for (int i = 0; i < 256; ++i) SetPaletteEntry(grey, i, {uint8_t(i), uint8_t(i), uint8_t(i)});
    sink(dir + "Mask.bmp", BuildBmp8(kWidth, kHeight, mask, grey));

    Look cancel, accept;
    cancel.cancel = accept.accept = true;
    sink(dir + "cancell.bmp", Cut(l, style, cancel, l.cancel));
    sink(dir + "Okl.bmp", Cut(l, style, accept, l.accept));

    // Entry k names the picture with figure k + 1 chosen and its partner under the pointer. k ^ 1
    // finds that partner: 0 and 1 swap, as do 2 and 3.
    static constexpr const char* kPartnerNames[4] = {"h1sel2", "h2sel1", "h3sel4", "h4sel3"};
    for (int k = 0; k < 4; ++k) {
        const std::string h = dir + "Heroes/h" + std::to_string(k + 1);
        Look hover;
        hover.heroes[size_t(k)] = 2;
        sink(h + "on.bmp", Cut(l, style, hover, l.heroes[size_t(k)]));
        // Figures 0 and 1 share the first pair's rectangle, 2 and 3 the second's. The sel pictures
        // cover the whole pair, since choosing one figure also changes how its partner is shown.
        const int x = l.pairX[size_t(k / 2)];
        Look chosen;
        chosen.heroes[size_t(k)] = 1;
        sink(h + "sel.bmp", Cut(l, style, chosen, x, l.pairY, l.pairWidth, l.pairHeight));
        // Added to the same Look after the sel picture has been cut, so this picture has both the
        // chosen figure and the hovered partner.
        chosen.heroes[size_t(k ^ 1)] = 2;
        sink(dir + "Heroes/" + kPartnerNames[k] + ".bmp", Cut(l, style, chosen, x, l.pairY, l.pairWidth, l.pairHeight));
    }
    static constexpr const char* kLevelRoles[3] = {"on", "l", "lon"};
    for (int v = 0; v < 3; ++v)
        for (int role = 0; role < 3; ++role) {
            Look look;
            // Role + 1 gives the look's bits: on is 1, chosen; l is 2, under the pointer; lon is
            // 3, both.
            look.levels[size_t(v)] = role + 1;
            sink(dir + "Levels/level" + std::to_string(v) + kLevelRoles[role] + ".bmp", Cut(l, style, look, l.levels[size_t(v)]));
        }
    for (int t = 0; t < 2; ++t)
        for (int f = 0; f < kTorchFrames; ++f) {
            Look look;
            look.flame[size_t(t)] = f;
            char name[48];
            // Folders and files count torches from 1 and frames from 0 in four digits: the first
            // torch's frame 7 is torch1/t10007.bmp.
            std::snprintf(name, sizeof name, "torch%d/t%d%04d.bmp", t + 1, t + 1, f);
            sink(dir + name, Cut(l, style, look, kTorchX[t], kTorchY, kTorchWidth, kTorchHeight));
        }

    // The blind: a glint that opens and closes again.
    std::vector<SpriteFrame> frames;
    for (int f = 0; f < kBlindFrames; ++f) {
        SpriteFrame frame(kBlindSize, kBlindSize);
        frame.levels.assign(size_t(kBlindSize) * kBlindSize, 0);
        // The reach over the six frames is 1, 4, 7, 7, 4, 1. With the centre at 7, a reach of 7
        // just touches columns 0 and 14; a longer one would write outside the 15 x 15 frame.
        const int reach = 1 + (f < kBlindFrames / 2 ? f : kBlindFrames - 1 - f) * 3, c = kBlindSize / 2;
        for (int d = -reach; d <= reach; ++d) {
            // Fades from 15 at the centre towards the tips: at reach 7 the tip has 15 - 84 / 8 =
            // 5, at reach 1 it has 15 - 12 / 2 = 9. No drawn pixel falls to level 0.
            const int level = 15 - std::abs(d) * 12 / (reach + 1);
            for (auto [x, y] : {std::pair{c + d, c}, std::pair{c, c + d}}) {
                frame.At(x, y) = 1;
                frame.levels[size_t(y) * kBlindSize + size_t(x)] = uint8_t(level);
            }
        }
        frames.push_back(std::move(frame));
    }
    Palette palette{};
    // The glint's pixels all use index 1, so this is the one entry that needs a colour; the fade
    // comes from the levels.
    SetPaletteEntry(palette, 1, {255, 250, 220});
    sink(dir + "Blind/sprites.16a", BuildFrameSet(SpriteFormat::kA16, frames, &palette));
}

// The centre picture holds the arrows at rest and the buttons area holds the released buttons; the
// smaller pictures are their other looks, sized by the same rectangles.
void WriteHeroLoaderArt(const HeroLoaderLayout& l, const json& styleSource, const ArtSink& sink) {
    const Style style{styleSource};
    const std::string panel = style("panel", "#2a2f3a"), edge = style("edge", "#8a7440"), lit = style("lit", "#f0d070");
    const std::string dir = "graphics/interface/chrgen/loader/";

    sink(dir + "LeftUp.bmp", Bmp(Panel(160, 238, panel, edge), "LeftUp"));

    json centre = Panel(320, 480, style("listBack", "#1e2230"), edge);
    const ArtRect& a = l.listArea;
    // The list area and arrows are used without an offset, so they must be relative to this 320 x
    // 480 picture. The box extends 4 pixels past the list on each side.
    centre["shapes"].push_back(Rect(a.left - 4, a.top - 4, a.right - a.left + 8, a.bottom - a.top + 8, style("box", "#14161c")));
    centre["shapes"].push_back(Frame(a.left - 4, a.top - 4, a.right - a.left + 8, a.bottom - a.top + 8, edge, 2));
    for (const auto& [r, up] : {std::pair{l.upArrow, true}, std::pair{l.downArrow, false}}) {
        // Arrow draws from its own corner, so the points are then moved to the arrow's place in
        // the panel.
        json arrow = Arrow(r.right - r.left, r.bottom - r.top, up, Scale(edge, 3, 4));
        for (json& p : arrow["polygon"]) p[0] = p[0].get<int>() + r.left, p[1] = p[1].get<int>() + r.top;
        centre["shapes"].push_back(arrow);
    }
    sink(dir + "CenterArea.bmp", Bmp(centre, "CenterArea"));
    for (const auto& [r, up] : {std::pair{l.upArrow, true}, std::pair{l.downArrow, false}})
        for (bool on : {false, true}) {
            const int w = r.right - r.left, h = r.bottom - r.top;
            // Same size and same triangle as in the centre picture, without the shift, so it
            // covers the resting arrow when placed at its rectangle. The on look is lit at 5 / 4
            // and capped: #f0d070 becomes #ffff8c.
            const json shine = {{"size", {w, h}}, {"background", style("listBack", "#1e2230")},
                                {"shapes", {Arrow(w, h, up, on ? Scale(lit, 5, 4) : lit)}}};
            sink(dir + (up ? "up/" : "down/") + (on ? "shine_on.bmp" : "shine.bmp"), Bmp(shine, "arrow"));
        }

    // The buttons area shows each button released; the shop buttons' pictures are the pressed looks.
    // The middle buttons reach within three pixels of the panel's edge: its
    // frame runs along the edge so that they clear it even held, and each
    // released face keeps inside its rectangle, apart from its neighbours.
    const std::string button = style("button", "#5a4a30");
    constexpr int kInset = HeroLoaderLayout::kFaceInset;
    json area = Panel(160, 238, panel, edge);
    // Replaces the frame Panel put two pixels in. It is changed in place rather than appended, so
    // it stays beneath the buttons.
    area["shapes"][1] = Frame(0, 0, 160, 238, edge, 2);
    for (const ArtRect& b : l.buttons) {
        const int w = b.right - b.left - 2 * kInset, h = b.bottom - b.top - 2 * kInset;
        // Button rectangles are relative to the screen and this panel starts at x 480, so a button
        // at x 500 is drawn at 20 plus the inset. The inset comes off both sides, hence twice in
        // the size.
        area["shapes"].push_back(Rect(b.left - 480 + kInset, b.top + kInset, w, h, button));
        area["shapes"].push_back(Frame(b.left - 480 + kInset, b.top + kInset, w, h, edge, HeroLoaderLayout::kFaceFrame));
    }
    sink("graphics/interface/chrgen/ButtonsArea.bmp", Bmp(area, "ButtonsArea"));
    for (size_t i = 0; i < l.buttons.size(); ++i) {
        const ArtRect& b = l.buttons[i];
        const int w = b.right - b.left, h = b.bottom - b.top;
        // The pressed picture fills the whole rectangle without the inset, so it covers the
        // released face completely.
        json pressed = {{"size", {w, h}}, {"background", Scale(button, 2, 3)},
                        {"shapes", {Frame(0, 0, w, h, lit, 2)}}};
        char name[48];
        // File numbers start at 1, so their order follows the layout's button array.
        std::snprintf(name, sizeof name, "graphics/interface/ShopButton%zu.bmp", i + 1);
        sink(name, Bmp(pressed, "ShopButton"));
    }
}

}  // namespace kit
