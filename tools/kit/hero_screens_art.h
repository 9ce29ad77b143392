#pragma once
// The pre-creation scene and the hero loader's pictures, drawn plainly from
// the screens' layouts. The scene is drawn once per look: every picture the
// pre-creation screen lays over it (a hero hovered, a pair with one chosen,
// a level lit, a torch frame) is a cut of the scene drawn in that look, so
// they fit where they go; the mask names each region by its code.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/kit/hero_creation_art.h"

namespace kit {

struct PreCreateLayout {
    std::array<ArtRect, 3> levels{};
    std::array<ArtRect, 4> heroes{};
    ArtRect cancel, accept;
    std::array<uint8_t, 3> levelCodes{};
    std::array<uint8_t, 4> heroCodes{};
    uint8_t cancelCode = 0, acceptCode = 0;
    std::array<int32_t, 2> pairX{};  // heroes 1-2, heroes 3-4
    int32_t pairY = 0, pairWidth = 0, pairHeight = 0;
    std::array<ArtRect, 2> nameFields{};  // the network name and clan fields
};

struct HeroLoaderLayout {
    // How far inside its rectangle a released button's face is drawn (a held
    // one's picture fills the rectangle), and its frame's width.
    static constexpr int32_t kFaceInset = 2, kFaceFrame = 2;
    std::array<ArtRect, 4> buttons{};  // relative to the screen; the panel starts at x 480
    ArtRect listArea;                   // relative to the list panel
    ArtRect upArrow, downArrow;         // relative to the list panel
};

void WritePreCreateArt(const PreCreateLayout& layout, const nlohmann::json& style, const ArtSink& sink);
void WriteHeroLoaderArt(const HeroLoaderLayout& layout, const nlohmann::json& style, const ArtSink& sink);

}  // namespace kit
