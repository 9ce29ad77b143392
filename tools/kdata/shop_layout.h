/*
 * Builds one art layout for each of the three shop styles by asking live keeper views for their
 * areas and reading the colours from a JSON file. ShopArtLayouts is the entry: it parses the
 * styles, constructs a view per style over the same screen rectangle and hands each to ShopLayout.
 * That function shifts the screen rectangles to picture coordinates, picks the highlight and
 * keeper places by style, and clips the menu's button shapes. Errors travel as exceptions, and no
 * state is kept between calls.
 */
#pragma once
// The shops' layouts as the art writer takes them, from the keeper views'
// own areas and positions and the colours of
// data/graphics/drawings/shop/styles.json, so the pictures fit what the
// views draw and test.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "campaign/shop_keeper.h"
#include "tools/kit/shop_art.h"

namespace kdata {

// Binary mode keeps the bytes as they are on disk. An empty file gives an empty string, not an
// error.
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot read");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads "#rrggbb": "#a0522d" gives 160, 82, 45. A missing name falls back to an empty string,
// which sscanf cannot match, so it ends in the same exception as a malformed colour. Characters
// after the sixth digit are ignored.
inline kit::Rgb Colour(const nlohmann::json& style, const char* name, const std::string& where) {
    unsigned r = 0, g = 0, b = 0;
    const std::string hex = style.value(name, std::string());
    if (std::sscanf(hex.c_str(), "#%02x%02x%02x", &r, &g, &b) != 3) throw std::runtime_error(where + ": " + name + " is no colour");
    return {uint8_t(r), uint8_t(g), uint8_t(b)};
}

// A rectangle from a corner to the far corner of an area.
inline kit::ArtRect From(int x, int y, const kit::ArtRect& to) { return {x, y, to.right, to.bottom}; }

inline kit::ShopArtLayout ShopLayout(kit::ShopStyle style, const CShopKeeperView& view, const nlohmann::json& colours,
                          const std::string& where) {
    kit::ShopArtLayout l;
    l.style = style;
    const CRect origin = view.GetRect();
    // Moves a screen rectangle into the view's own picture. With the view's left edge at 164, a
    // shelf from 200 to 260 becomes 36 to 96. The pictures start at 0, so the shelf and keeper
    // areas must pass through here.
    auto rel = [&](const CRect& r) {
        return kit::ArtRect{r.left - origin.left, r.top - origin.top, r.right - origin.left, r.bottom - origin.top};
    };
    for (int a = 0; a < 4; ++a) l.shelves[size_t(a)] = rel(view.ShelfArea(a));
    const kit::ArtRect keeper = rel(view.KeeperArea());
    // The human highlights come from the view as screen rectangles and need rel. The druid and
    // vorun kLitAt corners are used unshifted and stretch to the far corner of the shelf, which is
    // already relative; passing them through rel would shift them twice. The keeper is formed the
    // same way in all three styles.
    switch (style) {
        case kit::ShopStyle::kHuman:
            for (int a = 0; a < 4; ++a) l.lit[size_t(a)] = rel(view.HighlightPlace(a));
            l.keeper = From(CShopKeeperView::kKeeperAt[0], CShopKeeperView::kKeeperAt[1], keeper);
            break;
        case kit::ShopStyle::kDruid:
            for (int a = 0; a < 4; ++a)
                l.lit[size_t(a)] = From(CDruidShopKeeperView::kLitAt[a][0], CDruidShopKeeperView::kLitAt[a][1], l.shelves[size_t(a)]);
            l.keeper = From(CDruidShopKeeperView::kKeeperAt[0], CDruidShopKeeperView::kKeeperAt[1], keeper);
            break;
        case kit::ShopStyle::kVorun:
            for (int a = 0; a < 4; ++a)
                l.lit[size_t(a)] = From(CVorunShopKeeperView::kLitAt[a][0], CVorunShopKeeperView::kLitAt[a][1], l.shelves[size_t(a)]);
            l.keeper = From(CVorunShopKeeperView::kKeeperAt[0], CVorunShopKeeperView::kKeeperAt[1], keeper);
            // Only this style sets a fire, 48 wide and 40 high from its corner.
            l.fire = {CVorunShopKeeperView::kFireAt[0], CVorunShopKeeperView::kFireAt[1], CVorunShopKeeperView::kFireAt[0] + 48,
                      CVorunShopKeeperView::kFireAt[1] + 40};
            break;
    }
    // The menu rectangles are brought to picture coordinates by taking 464 from x; y stays as it
    // is. A button whose left edge is at 500 is drawn at 36.
    for (int b = 0; b < 4; ++b) {
        const CRect& r = CShopMenu::kButtonRects[size_t(b)];
        l.buttons[size_t(b)] = {r.left - 464, r.top, r.right - 464, r.bottom};
        // Undo and exit are each made of two rectangles from kShapes, at index 0 and 1. The other
        // buttons use their whole rectangle as a single part.
        const bool shaped = b == CShopMenu::kUndo || b == CShopMenu::kExit;
        for (int part = 0; part < (shaped ? 2 : 1); ++part) {
            const CRect& s = shaped ? CShopMenu::kShapes[b == CShopMenu::kUndo ? 0 : 1][part] : r;
            // Each part is cut to the button's rectangle before the shift, so no shape reaches
            // beyond the button picture.
            l.buttonShapes[size_t(b)].push_back({std::max(s.left, r.left) - 464, std::max(s.top, r.top),
                                                 std::min(s.right, r.right) - 464, std::min(s.bottom, r.bottom)});
        }
    }
    l.wall = Colour(colours, "wall", where);
    l.wood = Colour(colours, "wood", where);
    l.floor = Colour(colours, "floor", where);
    l.goods = Colour(colours, "goods", where);
    l.figure = Colour(colours, "figure", where);
    l.light = Colour(colours, "light", where);
    return l;
}

// The human, druid and vorun layouts, the druid and vorun ones with the
// human shelf panel's and counter's drawings to recolour. Throws
// std::runtime_error naming the source.
inline std::vector<kit::ShopArtLayout> ShopArtLayouts(const std::string& dataDir) {
    const std::string drawings = dataDir + "/graphics/drawings/shop/";
    const std::string source = drawings + "styles.json";
    nlohmann::json styles;
    try {
        styles = nlohmann::json::parse(ReadText(source));
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(source + ": " + e.what());
    }
    // All three views get the same rectangle.
    const CRect view{164, 0, 480, 303};
    const CShopKeeperView human(CShopKeeperView::kId, view, nullptr);
    const CDruidShopKeeperView druid(CShopKeeperView::kId, view, nullptr);
    const CVorunShopKeeperView vorun(CShopKeeperView::kId, view, nullptr);
    // The table holds references to the views above, so they must outlive the loop.
    const struct {
        kit::ShopStyle style;
        const char* name;
        const CShopKeeperView& view;
    } kStyles[] = {{kit::ShopStyle::kHuman, "human", human}, {kit::ShopStyle::kDruid, "druid", druid},
                   {kit::ShopStyle::kVorun, "vorun", vorun}};
    std::vector<kit::ShopArtLayout> out;
    for (const auto& s : kStyles) {
        // Checked here so that the message names both the file and the missing style.
        if (!styles.contains(s.name)) throw std::runtime_error(source + ": no style " + s.name);
        kit::ShopArtLayout l = ShopLayout(s.style, s.view, styles.at(s.name), source);
        if (s.style != kit::ShopStyle::kHuman) {
            // The pairs join a picture's file name with the JSON text of its drawing; the text is
            // not parsed here.
            for (int n = 1; n <= 4; ++n)
                l.recoloured.emplace_back("ShopArrow" + std::to_string(n) + ".bmp",
                                          ReadText(drawings + "shoparrow" + std::to_string(n) + ".json"));
            l.recoloured.emplace_back("ShopInv.bmp", ReadText(drawings + "shopinv.json"));
            l.recoloured.emplace_back("ShopTable.bmp", ReadText(drawings + "shoptable.json"));
        }
        out.push_back(std::move(l));
    }
    return out;
}

}  // namespace kdata
