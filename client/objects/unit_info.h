#pragma once
// The text view of a unit in the info window and its tooltips, by how much
// the own player knows of the unit's type.
#include <string>
#include <vector>

#include "media/surface_view.h"

class CUnit;

enum class InfoColour { kGold, kGreen, kAmber };

// One text of the view: position, alignment (0 left, 1 right, 2 centred).
struct InfoTextRow {
    int x, y, align;
    InfoColour colour;
    std::string text;
    bool operator==(const InfoTextRow&) const = default;
};

std::vector<InfoTextRow> CollectInfoText(const CUnit& unit, const ClipRect& rect);
// The 16-entry ramps the rows are drawn with.
const uint16_t* InfoRamp(InfoColour colour);
