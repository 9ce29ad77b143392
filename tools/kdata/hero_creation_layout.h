#pragma once
// The hero creation screen's layout as the art writer takes it, from the
// screen's own tables, so the pictures and masks fit what the screen tests.
#include "campaign/char_create_panels.h"
#include "tools/kit/hero_creation_art.h"

namespace kdata {

// The screens' colours (data/chrgen/style.json); a Failure names the file.
nlohmann::json ReadHeroScreensStyle(const std::string& source);
// Writes the kit's pictures into the demo's archive tree.
kit::ArtSink TreeSink(const std::string& outDir);

inline kit::ArtRect ArtRectOf(const CRect& r) { return {r.left, r.top, r.right, r.bottom}; }

inline kit::HeroCreationLayout HeroCreationLayout() {
    kit::HeroCreationLayout l;
    for (int i = 0; i < CChrGenStatsPanel::kRows; ++i) {
        l.valueBoxes[size_t(i)] = ArtRectOf(CChrGenStatsPanel::RowRect(i, CChrGenStatsPanel::kPartValue));
        l.plusButtons[size_t(i)] = ArtRectOf(CChrGenStatsPanel::RowRect(i, CChrGenStatsPanel::kPartPlus));
        l.minusButtons[size_t(i)] = ArtRectOf(CChrGenStatsPanel::RowRect(i, CChrGenStatsPanel::kPartMinus));
        l.nameTops[size_t(i)] = CChrGenStatsPanel::NameTop(i);
    }
    l.pointsBox = ArtRectOf(CChrGenStatsPanel::kPointsBox);
    for (int i = 0; i < CChrGenButtonsPanel::kButtons; ++i) l.buttons[size_t(i)] = ArtRectOf(CChrGenButtonsPanel::kButtonRects[size_t(i)]);
    for (int cls = 0; cls < 2; ++cls) {
        l.classFolders[size_t(cls)] = CChrGenSkillPanel::ClassFolder(cls == 1);
        for (const auto& c : CChrGenSkillPanel::kChoiceTable[size_t(cls)])
            l.choices[size_t(cls)].push_back({c.folder, c.x, c.y, c.width, c.height, c.maskCode});
    }
    return l;
}

}  // namespace kdata
