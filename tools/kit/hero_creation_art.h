#pragma once
// The hero creation screen's pictures drawn plainly from a layout: the
// attribute panel with its value boxes, the plus and minus buttons in their
// five looks, the statistics backdrop, the three inn buttons and their
// area, and per class the skill column, the 320 x 480 mask whose bytes name
// the choices, and each choice's on, shine_off and shine_on pictures.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kit {

struct ArtRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct SkillChoiceArt {
    std::string folder;
    int32_t x = 0, y = 0, width = 0, height = 0;  // relative to the screen
    uint8_t maskCode = 0;
};

struct HeroCreationLayout {
    std::array<ArtRect, 4> valueBoxes{}, plusButtons{}, minusButtons{};  // relative to the panel
    std::array<int32_t, 4> nameTops{};
    ArtRect pointsBox;
    std::array<ArtRect, 3> buttons{};  // relative to the screen; the panel starts at x 480
    int32_t skillPanelLeft = 160;
    // [0] fighter, [1] mage, each in the class folder named.
    std::array<std::string, 2> classFolders;
    std::array<std::vector<SkillChoiceArt>, 2> choices;
};

// Path as the game names it ('/' between the parts), and the file's bytes.
using ArtSink = std::function<void(const std::string& path, const std::vector<uint8_t>& bytes)>;

// Colours from `style` ("#rrggbb" by name; absent names take the defaults).
void WriteHeroCreationArt(const HeroCreationLayout& layout, const nlohmann::json& style, const ArtSink& sink);

}  // namespace kit
