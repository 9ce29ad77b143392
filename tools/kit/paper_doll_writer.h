#pragma once
// The hero portrait's pictures: in each of the four figure folders
// (equipment/mfighter, ffighter, mmage, fmage) a body per colour variant
// ("<n>.256"), and per worn item code a primary picture and, where the
// portrait draws one, a secondary picture ("primary/<name>.256",
// "secondary/<name>.256", the name as the client's item picture name); plus
// the base figures behind fighters and the horse of mounted heroes. Every
// picture is a one-frame .256 set drawn at (0, 0) of the portrait, reaching
// from its corner to the figure's far corner, so the item stands where it
// is worn.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/kit/inventory_art.h"
#include "tools/kit/picture_writer.h"
#include "tools/kit/res_writer.h"

namespace kit {

struct PaperDollStyle {
    int width = 88, height = 108;  // the figure's box
    int x = 0, y = 0;               // where the box stands in the portrait
    Rgb skin{224, 176, 144}, cloth{216, 208, 184};
    std::vector<Rgb> hair{{48, 32, 16}};  // one body a colour variant
    // Bodies drawn per figure folder, numbered 0 .. bodies - 1: the hair
    // colours in turn, the clothes a shade darker at each round; at least
    // one per hair colour.
    int bodies = 0;
    std::array<Rgb, 16> materials{};      // item colour by the code's material group
    Rgb accent{122, 80, 48};              // hafts, grips, straps
    Rgb horse{122, 80, 48};
};

// "%02d%02d%1d%02d" of group, class, sub-kind and kind; class 14
// "%02d%02d%03d" with the whole low byte.
std::string ItemPictureName(uint16_t code);

// Which portrait pictures an item has: classes 1 to 13 a primary one; the
// body slot numbers 3, 8 and 9 (class - 1), and 7 for casters, a secondary.
bool HasPaperDollPicture(uint16_t code);
bool HasSecondaryPicture(uint16_t code, bool caster);

// Every file, its path below graphics/ with '/' separators. Codes without a
// portrait picture (class 0, 14, 15, duplicates) are passed over. A worn
// piece (class 3 to 13) is drawn as what outlineOf says it is: its body
// part alone does not tell (a hand's part holds gloves and bracers).
std::vector<ResMember> BuildPaperDollPictures(const PaperDollStyle& style, const std::vector<uint16_t>& codes,
                                              const std::function<GoodsOutline(uint16_t)>& outlineOf);

}  // namespace kit
