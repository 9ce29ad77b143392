#pragma once
// The pictures of the goods in backpacks and on shop shelves: one small
// drawing per item, its outline chosen by what the item is (a sword, a
// shield, a potion ...), coloured by its material, with one gold mark per
// grade of make so that two shapes of one row differ at a glance.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/kit/picture_writer.h"

namespace kit {

enum class GoodsOutline {
    kSword, kDagger, kAxe, kMace, kPike, kBow, kCrossbow, kStaff, kWand,
    kShield, kHelm, kBodyArmour, kGloves, kBracers, kGreaves, kBoots, kCloak, kAmulet, kRing, kBelt,
    kPotion, kBook, kScroll, kCharm,
};

struct GoodsLook {
    GoodsOutline outline = GoodsOutline::kCharm;
    Rgb colour{160, 160, 170};  // the material, or a potion's contents
    int grade = 0;              // marks drawn along the bottom, 0 .. 6
};

// The outline a row of the item tables stands for, by its table (1 weapon,
// 2 shield, 3 .. 13 a worn piece, 14 the other goods) and its name.
GoodsOutline OutlineOfRow(int itemClass, const std::string& rowName);

// The drawing (DrawPicture's form) and the one-frame .16a set of a look.
std::string GoodsDrawing(const GoodsLook& look);
std::vector<uint8_t> BuildGoodsPicture(const GoodsLook& look);

constexpr int kGoodsPictureSize = 80;

}  // namespace kit
