#pragma once
// A shop's pictures drawn plainly from the keeper view's layout: the
// interior with its four shelves, the frame around it, the lit shelves
// (a series per shelf for the human shop, one picture for the druid and
// vorun shops), the keeper's frames over the interior's piece where he
// stands, the vorun forge fire, the menu and its pressed buttons, and for
// the druid and vorun styles the shelf panel's and counter's pictures
// recoloured from the human ones.
#include <array>
#include <string>
#include <vector>

#include "campaign/town_style.h"
#include "tools/kit/hero_creation_art.h"
#include "tools/kit/picture_writer.h"

namespace kit {

// The shops are drawn per town style.
using ShopStyle = TownStyle;

struct ShopArtLayout {
    ShopStyle style = ShopStyle::kHuman;
    // Relative to the keeper view's corner; the interior is drawn at (5, 8).
    std::array<ArtRect, 4> shelves{};
    std::array<ArtRect, 4> lit{};  // where each lit shelf picture stands
    ArtRect keeper, fire;          // fire: vorun only
    std::array<ArtRect, 4> buttons{};  // the menu's, relative to the menu
    // Each button's area as the rectangles it is made of (within its own).
    std::array<std::vector<ArtRect>, 4> buttonShapes{};
    Rgb wall, wood, floor, goods, figure, light;
    // The human shop's pictures a style recolours, as drawings (path and
    // the drawing's JSON text) under the names the style gives them.
    std::vector<std::pair<std::string, std::string>> recoloured;
};

inline constexpr int kShopViewWidth = 316, kShopViewHeight = 303;
inline constexpr int kShopInteriorX = 5, kShopInteriorY = 8, kShopInteriorWidth = 306, kShopInteriorHeight = 290;

void WriteShopArt(const ShopArtLayout& layout, const ArtSink& sink);

// The interior alone, as the layout paints it (elven shelf left out).
RgbaImage PaintShopInterior(const ShopArtLayout& layout);

}  // namespace kit
