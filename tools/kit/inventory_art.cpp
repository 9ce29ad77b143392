/*
 * Draws the small picture of an item from its look. OutlineOfRow picks a shape from a table number
 * and a row name. GoodsDrawing lets Outline append that shape's parts to a JSON list, adds the
 * grade marks and returns the text; BuildGoodsPicture renders that text and packs the image as one
 * frame with its palette. The parts are placed on an 80 by 80 canvas and count on later ones
 * covering earlier ones, so the order of the push_back calls matters.
 */
#include "tools/kit/inventory_art.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

namespace kit {
namespace {

using nlohmann::json;

// The buffer fits exactly: a hash sign, six digits and the closing zero. Two digits per channel
// keep small values in place, so {224, 192, 80} gives "#e0c050".
std::string Hex(Rgb c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
}

// The product is clamped before the cast, because converting a double beyond 255 to uint8_t is
// undefined. Fractions are cut off: 224 at 0.35 is 78.4 and becomes 78, while 224 at 1.25 is 280
// and becomes 255.
Rgb Scale(Rgb c, double f) {
    auto s = [f](uint8_t v) { return static_cast<uint8_t>(std::clamp(v * f, 0.0, 255.0)); };
    return {s(c.r), s(c.g), s(c.b)};
}

// Finds the word anywhere in the name, and case counts: "Bow" is not found in "Crossbow".
bool Has(const std::string& name, const char* word) { return name.find(word) != std::string::npos; }

// In nlohmann's braces a list of pairs that each start with a string becomes an object, while the
// four plain numbers stay an array: {"rect": [x, y, w, h], "fill": "#rrggbb"}.
json Rect(int x, int y, int w, int h, Rgb c) { return {{"rect", {x, y, w, h}}, {"fill", Hex(c)}}; }
json Ellipse(int cx, int cy, int rx, int ry, Rgb c) { return {{"ellipse", {cx, cy, rx, ry}}, {"fill", Hex(c)}}; }
json Polygon(std::initializer_list<std::pair<int, int>> points, Rgb c) {
    // Each point becomes a nested array of two numbers, as its first element is no string.
    // Starting from array() keeps an empty point list a list instead of null.
    json p = json::array();
    for (auto [x, y] : points) p.push_back({x, y});
    return {{"polygon", p}, {"fill", Hex(c)}};
}
json Frame(int x, int y, int w, int h, Rgb c) { return {{"frame", {x, y, w, h}}, {"width", 2}, {"fill", Hex(c)}}; }

// Colours of the parts that stay the same whatever the item is made of, such as hafts, grips and
// fittings.
constexpr Rgb kWood{110, 74, 42};
constexpr Rgb kLeather{138, 90, 48};
constexpr Rgb kGold{224, 192, 80};
constexpr Rgb kDark{32, 28, 24};
constexpr Rgb kPaper{232, 220, 180};
constexpr Rgb kGlass{200, 220, 230};

// Appends the parts of one outline to s. The material colour m and its two shades go to the parts
// that tell items apart. There is no default case, so an enumerator without a case here would add
// nothing and leave a picture of grade marks alone.
void Outline(json& s, GoodsOutline o, Rgb m) {
    const Rgb light = Scale(m, 1.25), dark = Scale(m, 0.6);
    switch (o) {
    case GoodsOutline::kSword:
        s.push_back(Polygon({{37, 6}, {43, 6}, {44, 52}, {36, 52}}, m));
        s.push_back(Rect(39, 8, 2, 42, light));
        s.push_back(Rect(26, 52, 28, 5, kGold));
        s.push_back(Rect(37, 57, 6, 13, kLeather));
        s.push_back(Ellipse(40, 72, 4, 3, kGold));
        break;
    case GoodsOutline::kDagger:
        s.push_back(Polygon({{40, 18}, {44, 24}, {44, 50}, {36, 50}, {36, 24}}, m));
        s.push_back(Rect(30, 50, 20, 4, kGold));
        s.push_back(Rect(37, 54, 6, 12, kLeather));
        break;
    case GoodsOutline::kAxe:
        s.push_back(Rect(37, 10, 6, 62, kWood));
        s.push_back(Polygon({{43, 14}, {64, 6}, {68, 22}, {64, 38}, {43, 30}}, m));
        s.push_back(Polygon({{64, 6}, {68, 22}, {64, 38}, {62, 22}}, light));
        break;
    case GoodsOutline::kMace:
        s.push_back(Rect(37, 30, 6, 44, kWood));
        s.push_back(Ellipse(40, 22, 14, 14, m));
        // The spikes sit on the left, right and top edge of the head, whose centre is (40, 22) and
        // radius 14. The first pair is spelled out because the type of the loop's list is deduced
        // from it; the bare braces convert to it.
        for (auto [x, y] : {std::pair{26, 22}, {54, 22}, {40, 8}})
            s.push_back(Polygon({{x - 4, y}, {x, y - 5}, {x + 4, y}, {x, y + 5}}, light));
        break;
    case GoodsOutline::kPike:
        s.push_back(Rect(38, 20, 4, 56, kWood));
        s.push_back(Polygon({{40, 2}, {46, 14}, {42, 22}, {38, 22}, {34, 14}}, m));
        break;
    case GoodsOutline::kBow:
        s.push_back(Polygon({{30, 6}, {40, 10}, {48, 40}, {40, 70}, {30, 74}, {38, 62}, {42, 40}, {38, 18}}, kWood));
        s.push_back(Rect(30, 8, 2, 64, kPaper));
        s.push_back(Rect(40, 36, 6, 8, m));
        break;
    case GoodsOutline::kCrossbow:
        s.push_back(Rect(37, 20, 6, 54, kWood));
        s.push_back(Polygon({{12, 24}, {40, 16}, {68, 24}, {68, 28}, {40, 22}, {12, 28}}, m));
        s.push_back(Rect(14, 27, 52, 2, kPaper));
        break;
    case GoodsOutline::kStaff:
        s.push_back(Polygon({{36, 14}, {42, 14}, {44, 76}, {38, 76}}, kWood));
        s.push_back(Ellipse(39, 10, 8, 8, m));
        s.push_back(Ellipse(37, 8, 3, 3, light));
        break;
    case GoodsOutline::kWand:
        s.push_back(Polygon({{24, 66}, {52, 18}, {58, 22}, {30, 70}}, kWood));
        s.push_back(Polygon({{55, 8}, {60, 16}, {68, 18}, {61, 24}, {62, 32}, {55, 27}, {48, 30}, {50, 22}, {45, 16}, {53, 15}}, m));
        break;
    case GoodsOutline::kShield:
        s.push_back(Polygon({{14, 10}, {66, 10}, {64, 46}, {40, 72}, {16, 46}}, m));
        // The smaller dark shape covers the middle of the first one, so the material colour
        // remains as a rim.
        s.push_back(Polygon({{20, 15}, {60, 15}, {58, 44}, {40, 64}, {22, 44}}, dark));
        s.push_back(Polygon({{36, 15}, {44, 15}, {44, 62}, {40, 64}, {36, 62}}, light));
        s.push_back(Rect(22, 30, 36, 6, light));
        break;
    case GoodsOutline::kHelm:
        s.push_back(Polygon({{16, 44}, {18, 28}, {28, 18}, {40, 14}, {52, 18}, {62, 28}, {64, 44}}, m));
        s.push_back(Rect(16, 40, 48, 8, light));
        s.push_back(Rect(37, 40, 6, 24, dark));
        s.push_back(Rect(22, 48, 12, 10, m));
        s.push_back(Rect(46, 48, 12, 10, m));
        break;
    case GoodsOutline::kBodyArmour:
        s.push_back(Polygon({{20, 10}, {32, 10}, {40, 18}, {48, 10}, {60, 10}, {70, 28}, {60, 34}, {58, 72}, {22, 72}, {20, 34}, {10, 28}}, m));
        s.push_back(Rect(24, 36, 32, 3, dark));
        s.push_back(Rect(24, 50, 32, 3, dark));
        s.push_back(Rect(38, 20, 4, 50, light));
        break;
    case GoodsOutline::kGloves:
        for (int x : {12, 44}) {
            s.push_back(Rect(x, 34, 24, 30, m));
            // The first finger starts 12 lower than the others and reads as a thumb. A width of 5
            // at a step of 6 leaves a gap of one pixel, and the fourth ends at x + 23, inside the
            // palm's width of 24.
            for (int f = 0; f < 4; ++f) s.push_back(Rect(x + f * 6, 16 + (f == 0 ? 12 : 0), 5, 20, light));
            s.push_back(Rect(x, 60, 24, 8, dark));
        }
        break;
    case GoodsOutline::kBracers:
        for (int x : {14, 44}) {
            s.push_back(Rect(x, 18, 22, 44, m));
            s.push_back(Rect(x, 24, 22, 3, dark));
            s.push_back(Rect(x, 52, 22, 3, dark));
        }
        break;
    case GoodsOutline::kGreaves:
        for (int x : {16, 44}) {
            s.push_back(Polygon({{x, 8}, {x + 20, 8}, {x + 18, 70}, {x + 2, 70}}, m));
            s.push_back(Ellipse(x + 10, 30, 7, 6, light));
        }
        break;
    case GoodsOutline::kBoots:
        for (int x : {10, 42}) {
            s.push_back(Rect(x + 4, 12, 16, 46, m));
            s.push_back(Polygon({{x + 4, 54}, {x + 20, 54}, {x + 30, 62}, {x + 30, 70}, {x + 4, 70}}, m));
            s.push_back(Rect(x + 4, 66, 26, 4, dark));
            s.push_back(Rect(x + 4, 12, 16, 4, light));
        }
        break;
    case GoodsOutline::kCloak:
        s.push_back(Polygon({{30, 8}, {50, 8}, {70, 74}, {10, 74}}, m));
        s.push_back(Polygon({{40, 14}, {44, 74}, {36, 74}}, dark));
        s.push_back(Ellipse(40, 10, 5, 5, kGold));
        break;
    case GoodsOutline::kAmulet:
        s.push_back(Ellipse(40, 30, 22, 22, kGold));
        // No shape cuts a hole, so the inside is painted over in a dark gold: radius 18 on radius
        // 22 leaves a chain 4 wide. The ring below gets its band the same way.
        s.push_back(Ellipse(40, 30, 18, 18, Scale(kGold, 0.35)));
        s.push_back(Ellipse(40, 56, 12, 12, kGold));
        s.push_back(Ellipse(40, 56, 8, 8, m));
        break;
    case GoodsOutline::kRing:
        s.push_back(Ellipse(40, 46, 20, 20, m));
        s.push_back(Ellipse(40, 46, 13, 13, Scale(m, 0.3)));
        s.push_back(Polygon({{32, 24}, {40, 12}, {48, 24}, {40, 32}}, kGold));
        break;
    case GoodsOutline::kBelt:
        s.push_back(Rect(6, 32, 68, 14, m));
        s.push_back(Frame(32, 28, 16, 22, kGold));
        s.push_back(Rect(6, 32, 68, 2, light));
        break;
    case GoodsOutline::kPotion:
        s.push_back(Ellipse(40, 50, 22, 22, kGlass));
        // The contents reach from y 37 to 71 inside glass from 28 to 72, so clear glass shows
        // above them.
        s.push_back(Ellipse(40, 54, 18, 17, m));
        s.push_back(Rect(34, 12, 12, 20, kGlass));
        s.push_back(Rect(33, 8, 14, 6, kWood));
        s.push_back(Ellipse(32, 44, 4, 6, {250, 250, 250}));
        break;
    case GoodsOutline::kBook:
        s.push_back(Rect(16, 12, 48, 58, m));
        s.push_back(Rect(16, 62, 48, 8, kPaper));
        s.push_back(Rect(16, 12, 6, 58, dark));
        s.push_back(Frame(28, 24, 28, 22, kGold));
        break;
    case GoodsOutline::kScroll:
        s.push_back(Rect(20, 16, 40, 48, kPaper));
        s.push_back(Ellipse(40, 16, 24, 6, Scale(kPaper, 0.8)));
        s.push_back(Ellipse(40, 64, 24, 6, Scale(kPaper, 0.8)));
        s.push_back(Rect(26, 28, 28, 2, Scale(kDark, 2)));
        s.push_back(Rect(26, 36, 28, 2, Scale(kDark, 2)));
        s.push_back(Ellipse(48, 48, 6, 6, m));
        break;
    case GoodsOutline::kCharm:
        s.push_back(Polygon({{40, 10}, {62, 38}, {40, 70}, {18, 38}}, m));
        s.push_back(Polygon({{40, 10}, {50, 38}, {40, 70}, {30, 38}}, light));
        break;
    }
}

}  // namespace

// Does not fail: a name that matches no word ends in the fallback of its group, which is a sword,
// body armour or a charm.
GoodsOutline OutlineOfRow(int itemClass, const std::string& n) {
    switch (itemClass) {
    case 1:
        // The first word that matches wins, so a name holding two of these words takes the outline
        // tested earlier.
        if (Has(n, "Crossbow")) return GoodsOutline::kCrossbow;
        if (Has(n, "Bow")) return GoodsOutline::kBow;
        if (Has(n, "Wand")) return GoodsOutline::kWand;
        if (Has(n, "Staff")) return GoodsOutline::kStaff;
        if (Has(n, "Dagger") || Has(n, "Knife")) return GoodsOutline::kDagger;
        if (Has(n, "Axe")) return GoodsOutline::kAxe;
        if (Has(n, "Mace") || Has(n, "Hammer") || Has(n, "Club")) return GoodsOutline::kMace;
        if (Has(n, "Pike") || Has(n, "Spear")) return GoodsOutline::kPike;
        return GoodsOutline::kSword;
    case 2: return GoodsOutline::kShield;
    default: break;
    }
    // A worn piece by its row's name: several rows share a body part (boots
    // and soft boots), and the part's number says nothing of the look.
    if (itemClass >= 3 && itemClass <= 13) {
        // Searched from the top, so the order settles a name that holds two of the words. Static,
        // so the table is set up once.
        static const std::pair<const char*, GoodsOutline> pieces[] = {
            {"Helm", GoodsOutline::kHelm},       {"Cap", GoodsOutline::kHelm},         {"Hood", GoodsOutline::kHelm},
            {"Gauntlets", GoodsOutline::kGloves}, {"Gloves", GoodsOutline::kGloves},    {"Bracers", GoodsOutline::kBracers},
            {"Greaves", GoodsOutline::kGreaves}, {"Boots", GoodsOutline::kBoots},      {"Cloak", GoodsOutline::kCloak},
            {"Amulet", GoodsOutline::kAmulet},   {"Ring", GoodsOutline::kRing},        {"Belt", GoodsOutline::kBelt},
        };
        for (const auto& [word, outline] : pieces)
            if (Has(n, word)) return outline;
        // Reached when no word fits, which makes body armour the answer for worn pieces with other
        // names.
        return GoodsOutline::kBodyArmour;
    }
    // rfind from position 0 tests whether the name starts with the word, so "Scroll of Potion"
    // would be a scroll. "SuperScroll" needs its own test because it does not start with "Scroll".
    // Table numbers outside 1 .. 13 arrive here, not just 14.
    if (n.rfind("Potion", 0) == 0) return GoodsOutline::kPotion;
    if (n.rfind("Book", 0) == 0) return GoodsOutline::kBook;
    if (n.rfind("Scroll", 0) == 0 || n.rfind("SuperScroll", 0) == 0) return GoodsOutline::kScroll;
    return GoodsOutline::kCharm;
}

std::string GoodsDrawing(const GoodsLook& look) {
    json shapes = json::array();
    Outline(shapes, look.outline, look.colour);
    // Keeps the row of marks on the canvas: six marks have their centres from x 15 to 65.
    const int grade = std::clamp(look.grade, 0, 6);
    for (int i = 0; i < grade; ++i) {
        // Centres the row on x 40 with 10 between marks. Grade 3 gives 30, 40 and 50; grade 2
        // gives 35 and 45.
        const int x = 40 - grade * 5 + i * 10 + 5;
        shapes.push_back(Polygon({{x - 3, 76}, {x, 73}, {x + 3, 76}, {x, 79}}, kGold));
    }
    return json{{"size", {kGoodsPictureSize, kGoodsPictureSize}}, {"shapes", shapes}}.dump();
}

std::vector<uint8_t> BuildGoodsPicture(const GoodsLook& look) {
    const RgbaImage image = DrawPicture(GoodsDrawing(look), "goods picture");
    // The palette is made from this one image, so its colours are not shared with other goods. The
    // frame and the set must be given the same palette.
    const Palette palette = PaletteFromImages({&image}, "goods picture");
    return BuildFrameSet(SpriteFormat::kA16, {FrameFromImage(SpriteFormat::kA16, image, palette)}, &palette);
}

}  // namespace kit
