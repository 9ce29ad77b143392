#pragma once
// The colours of the unit palettes (the 16 side palettes of human.pal) as
// daylight shows them. A unit is drawn through a 16-row shaded palette at
// its cell's light row, and daylight (ambient darkness 14) gives row
// 14 / 4 = 3, which shows an entry at 26 / 16 of its colour: an entry holds
// a sheet's colour at 16 / 26, or daylight would wash skin out to white.
#include <cstdint>
#include <map>
#include <vector>

#include "tools/kit/picture_writer.h"

namespace kit {

class UnitPaletteColours {
public:
    static constexpr int kDaylightRow = 3;
    static constexpr int kSides = 16;

    // `sides`: 16 palettes of 1024 bytes. Entries first..last are matched;
    // entries from firstFree to last that are black in every side are free.
    UnitPaletteColours(std::vector<uint8_t> sides, int first, int last, int firstFree);

    // The entry daylight shows nearest the colour. A colour that no entry
    // shows closely takes the next free entry, in every side palette, while
    // one is left.
    int operator()(Rgb colour);

    const std::vector<uint8_t>& Sides() const { return sides_; }
    Palette Side(int side) const;

    static Rgb Shown(Rgb stored);
    static Rgb Stored(Rgb shown);

private:
    std::vector<uint8_t> sides_;
    int first_, last_;
    std::vector<int> free_;   // free entries not yet taken, lowest last
    std::vector<bool> used_;  // entries that may be matched
    std::map<uint32_t, int> answers_;
};

}  // namespace kit
