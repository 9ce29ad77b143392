#pragma once
// The three town styles. Each outside numbering of them (the campaign
// library's location ids, the maps' building codes) is turned into a
// TownStyle here and nowhere else; a new style is added here, in the
// screens made below and in the kit's art.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

struct CRect;
class CInnScreen;
class CShopScreen;
class CTownScreen;

enum class TownStyle { kHuman, kDruid, kVorun };

inline constexpr size_t kTownStyleCount = 3;
inline constexpr std::array<TownStyle, kTownStyleCount> kTownStyles = {TownStyle::kHuman, TownStyle::kDruid,
                                                                       TownStyle::kVorun};

// The style's place in arrays kept per style.
constexpr size_t TownStyleIndex(TownStyle style) { return static_cast<size_t>(style); }

// The campaign library counts its towns 1 human, 2 vorun, 3 druid; any
// other location is no town.
std::optional<TownStyle> TownStyleOfLocation(int32_t locationId);
int32_t LocationOfTownStyle(TownStyle style);

// The style of a map's shop or inn building; none for a code of no town's.
std::optional<TownStyle> ShopStyleOfBuilding(uint32_t code);
std::optional<TownStyle> InnStyleOfBuilding(uint32_t code);

// The tune the town screen plays.
const char* TownTune(TownStyle style);

// The screens of a style, made with the ids and area given.
CShopScreen* MakeShopScreen(TownStyle style, int32_t id, const CRect& area);
CInnScreen* MakeInnScreen(TownStyle style, int32_t id, const CRect& area);
CTownScreen* MakeTownScreen(TownStyle style, int32_t id, const CRect& area);
