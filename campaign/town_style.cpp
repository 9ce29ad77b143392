/*
 * Keeps one table row per town style and answers the lookups by searching it: from a location id
 * or building code to a style, and from a style to its location or tune. The three Make functions
 * turn a style into a new screen of the matching class. Unknown outside numbers give an empty
 * optional, while a lookup by style relies on its row being there.
 */
#include "campaign/town_style.h"

#include <algorithm>
#include <initializer_list>

#include "campaign/inn_screen.h"
#include "campaign/shop_screen.h"
#include "campaign/town_screen.h"

namespace {

struct StyleRow {
    TownStyle style;
    int32_t location;
    std::initializer_list<uint32_t> shops, inns;
    const char* tune;
};

// The rows are not in TownStyle order: kRows[1] is vorun, while TownStyleIndex gives vorun 2.
// Search by the style field instead of indexing.
const StyleRow kRows[] = {
    {TownStyle::kHuman, 1, {34, 35}, {67, 68, 69}, "music\\b14.wav"},
    {TownStyle::kVorun, 2, {93, 94, 95}, {99, 100, 101}, "music\\b16.wav"},
    {TownStyle::kDruid, 3, {105, 106, 107}, {111, 112, 113}, "music\\b15.wav"},
};

const StyleRow& RowOf(TownStyle style) {
    // The result is dereferenced without a check against the end, so each TownStyle value must
    // have a row.
    return *std::find_if(std::begin(kRows), std::end(kRows), [style](const StyleRow& r) { return r.style == style; });
}

bool Holds(std::initializer_list<uint32_t> codes, uint32_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

std::optional<TownStyle> TownStyleOfLocation(int32_t locationId) {
    for (const StyleRow& r : kRows)
        if (r.location == locationId) return r.style;
    return std::nullopt;
}

int32_t LocationOfTownStyle(TownStyle style) { return RowOf(style).location; }

std::optional<TownStyle> ShopStyleOfBuilding(uint32_t code) {
    // Code 94 gives kVorun; 67 gives nothing here because it is an inn code.
    for (const StyleRow& r : kRows)
        if (Holds(r.shops, code)) return r.style;
    return std::nullopt;
}

std::optional<TownStyle> InnStyleOfBuilding(uint32_t code) {
    for (const StyleRow& r : kRows)
        if (Holds(r.inns, code)) return r.style;
    return std::nullopt;
}

const char* TownTune(TownStyle style) { return RowOf(style).tune; }

CShopScreen* MakeShopScreen(TownStyle style, int32_t id, const CRect& area) {
    switch (style) {
        case TownStyle::kDruid: return new CDruidShopScreen(id, area);
        case TownStyle::kVorun: return new CVorunShopScreen(id, area);
        case TownStyle::kHuman: break;
    }
    // The human style leaves the switch and ends here. The screen is made with new and handed to
    // the caller.
    return new CShopScreen(id, area);
}

CInnScreen* MakeInnScreen(TownStyle style, int32_t id, const CRect& area) {
    switch (style) {
        case TownStyle::kDruid: return new CDruidInnScreen(id, area);
        case TownStyle::kVorun: return new CVorunInnScreen(id, area);
        case TownStyle::kHuman: break;
    }
    return new CInnScreen(id, area);
}

CTownScreen* MakeTownScreen(TownStyle style, int32_t id, const CRect& area) {
    switch (style) {
        case TownStyle::kDruid: return new CDruidTownScreen(id, area);
        case TownStyle::kVorun: return new CVorunTownScreen(id, area);
        case TownStyle::kHuman: break;
    }
    return new CTownScreen(id, area);
}
