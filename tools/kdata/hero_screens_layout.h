#pragma once
// The pre-creation and hero loader screens' layouts as the art writer takes
// them, from the screens' own tables, so pictures and mask fit what the
// screens test.
#include "campaign/hero_loader_screen.h"
#include "campaign/pre_create_screen.h"
#include "tools/kdata/hero_creation_layout.h"
#include "tools/kit/hero_screens_art.h"

namespace kdata {

inline kit::PreCreateLayout PreCreateLayout() {
    using S = CPreCreateScreen;
    kit::PreCreateLayout l;
    for (int v = 0; v < S::kLevels; ++v) {
        l.levels[size_t(v)] = ArtRectOf(S::kLevelRects[size_t(v)]);
        l.levelCodes[size_t(v)] = static_cast<uint8_t>(S::kCodeLevel0 + 20 * v);
    }
    for (int k = 0; k < S::kHeroes; ++k) {
        l.heroes[size_t(k)] = ArtRectOf(S::kHeroRects[size_t(k)]);
        l.heroCodes[size_t(k)] = static_cast<uint8_t>(S::kCodeHero1 + 20 * k);
    }
    l.cancel = ArtRectOf(S::kCancelRect);
    l.accept = ArtRectOf(S::kAcceptRect);
    l.cancelCode = S::kCodeCancel;
    l.acceptCode = S::kCodeAccept;
    l.pairX = {S::kPairX[0], S::kPairX[1]};
    l.pairY = S::kPairY;
    l.pairWidth = S::kPairWidth;
    l.pairHeight = S::kPairHeight;
    l.nameFields = {kit::ArtRect{300, 422, 464, 438}, kit::ArtRect{300, 444, 464, 460}};
    return l;
}

inline kit::HeroLoaderLayout HeroLoaderLayout() {
    kit::HeroLoaderLayout l;
    for (int i = 0; i < CHeroLoaderButtonsPanel::kButtons; ++i)
        l.buttons[size_t(i)] = ArtRectOf(CHeroLoaderButtonsPanel::kButtonRects[size_t(i)]);
    l.listArea = {56, 56, 56 + CHeroLoaderListPanel::kRowWidth, 292};
    // The arrows relative to the list panel, which starts at x 160.
    const CRect up = CHeroLoaderListPanel::kUpArrow, down = CHeroLoaderListPanel::kDownArrow;
    l.upArrow = {up.left - 160, up.top, up.right - 160, up.bottom};
    l.downArrow = {down.left - 160, down.top, down.right - 160, down.bottom};
    return l;
}

}  // namespace kdata
