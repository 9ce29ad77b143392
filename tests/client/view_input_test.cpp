// The mission screen's keys, right-button drags and flash ageing.
#include <gtest/gtest.h>

#include "client/objects/game_object.h"
#include "client/objects/projectile.h"
#include "media/mouse_pointer.h"
#include "platform/messages.h"
#include "tests/client/view_fixture.h"

namespace {

class ViewInput : public ViewFixture {
protected:
    void SetUp() override { StartView(640, 480, 64, 64); }
    int Key(uint32_t key, bool ctrl = false) {
        g_viewSettings.ctrl = ctrl;
        const int r = view_->OnKeyDown(key);
        g_viewSettings.ctrl = false;
        return r;
    }
};

TEST_F(ViewInput, CtrlKeysToggleTheirSettingsAndShowTheirLines) {
    struct Case {
        uint32_t key;
        int32_t line;
    } cases[] = {{'W', 95}, {'W', 96}, {'W', 94}, {'F', 99}, {'F', 97}, {'H', 101}, {'H', 100},
                 {'L', 102}, {'N', 105}, {'O', 107}, {'K', 368}, {'C', -86}};
    g_viewSettings.role = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(Key(c.key, true), 0);
        EXPECT_EQ(view_->lastMessageLine, c.line) << char(c.key);
    }
    EXPECT_EQ(view_->wimpyMode, 0);
    EXPECT_EQ(view_->showFlyingHP, 0);
}

// The word's low bits belong to the options dialog: the line follows the level.
TEST_F(ViewInput, CtrlUStepsTheAutoCastLevelAndNamesItWhateverTheLowBits) {
    g_viewSettings.autoCasting = 8 | 5;
    for (int32_t line : {219, 220, 218, 219}) {
        Key('U', true);
        EXPECT_EQ(view_->lastMessageLine, line);
        EXPECT_EQ(g_viewSettings.autoCasting & 7u, 5u);
    }
}

TEST_F(ViewInput, CommandLettersNeedASelectionAndNoCtrl) {
    EXPECT_EQ(Key('M'), 0);
    EXPECT_EQ(view_->commandMode, 0) << "nothing selected";
    view_->selectedCount = 1;
    EXPECT_EQ(Key('M', true), 0);
    EXPECT_EQ(view_->commandMode, 0) << "Ctrl+M";
    EXPECT_EQ(Key('M'), 1);
    EXPECT_EQ(view_->commandMode, 2);
    view_->commandFlags = 4;
    EXPECT_EQ(Key('A'), 0);
    EXPECT_EQ(view_->commandMode, 2) << "a selection that takes no orders";
}

TEST_F(ViewInput, ArrowsScrollAndOutsideTheMissionKeysDoNothing) {
    view_->scrollX = view_->scrollY = 20;
    Key(platform::VK_RIGHT);
    Key(platform::VK_RIGHT);
    Key(platform::VK_UP);
    EXPECT_EQ(view_->pendingScrollX, 2);
    EXPECT_EQ(view_->pendingScrollY, -1);
    window_.SetScreenFlags(3);
    Key(platform::VK_LEFT);
    EXPECT_EQ(view_->pendingScrollX, 2);
}

TEST_F(ViewInput, ARightDragScrollsByEightPixelsATileAndAShortOneCancelsOnRelease) {
    view_->scrollX = view_->scrollY = 20;
    g_mousePointer.MoveTo(100, 100);
    view_->OnRButtonDown(2, 100, 100);
    EXPECT_EQ(view_->OnMouseMove(2, 107, 100), 1);
    EXPECT_EQ(view_->pendingScrollX, 0);
    view_->commandMode = 3;
    view_->OnRButtonUp(0, 107, 100);
    EXPECT_EQ(view_->commandMode, 0) << "a drag under 8 pixels sent no scroll: the release cancels";

    view_->commandMode = 3;
    view_->OnRButtonDown(2, 100, 100);
    view_->OnMouseMove(2, 117, 84);
    EXPECT_EQ(view_->pendingScrollX, 2);
    EXPECT_EQ(view_->pendingScrollY, -2);
    EXPECT_EQ(view_->rightDragged, 1);
    view_->OnRButtonUp(0, 117, 84);
    EXPECT_EQ(view_->commandMode, 3) << "a drag that scrolled does not cancel";
    EXPECT_EQ(view_->rightDragged, 0);
}

struct Ending : CGameObject {
    int Tick() override { return 0; }
};
struct EndingEffect : CProjectile {
    int Tick() override { return 0; }
};

TEST_F(ViewInput, ATickDeletesWhatEndsAndAnEndedSelectedObjectClearsTheCommandMode) {
    auto* staying = new CGameObject();
    auto* ending = new Ending();
    ending->selected = 1;
    view_->objects[5] = staying;
    view_->objects[6] = ending;
    view_->effects[1] = new EndingEffect();
    view_->selectedCount = 1;
    view_->firstSelected = ending;
    view_->commandMode = 2;
    view_->Tick();
    EXPECT_EQ(view_->objects.size(), 1u);
    EXPECT_EQ(view_->objects.count(5), 1u);
    EXPECT_TRUE(view_->effects.empty()) << "an effect whose tick ends is gone in the same tick";
    EXPECT_EQ(view_->commandMode, 0);
    EXPECT_EQ(view_->selectedCount, 0) << "the summary is recomputed";
    EXPECT_EQ(view_->firstSelected, nullptr);
}

TEST_F(ViewInput, AFlashIsGoneAfterItsTwentySecondTick) {
    view_->flashTiles[uint16_t(3 | 4 << 8)] = 0;
    for (int i = 0; i < 21; ++i) view_->Tick();
    EXPECT_EQ(view_->flashTiles.size(), 1u);
    view_->Tick();
    EXPECT_TRUE(view_->flashTiles.empty());
}

TEST_F(ViewInput, EveryThirtySecondTickRefreshesVision) {
    for (int i = 0; i < 31; ++i) view_->Tick();
    EXPECT_EQ(Tile(30, 30) & 0xc000, 0xc000);
    view_->Tick();
    EXPECT_EQ(Tile(30, 30) & 0xc000, 0x8000);
}

}  // namespace
