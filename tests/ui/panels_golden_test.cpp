// Each mission-screen panel as it draws at 800 x 600 and 1024 x 768, against
// reviewed pictures. Refresh with KESTRA_UPDATE_GOLDEN=1 (tests/golden/README.md).
#include "platform/messages.h"
#include "tests/ui/panels_fixture.h"

namespace {

using namespace panels_test;

class PanelsGoldenTest : public PanelsTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUpScene() {
        const int w = GetParam();
        UseScreen(w, w == 1024 ? 768 : 600);
        // Inventory: money, a count, an F-label and a sparkling ring.
        OpenInventory();
        MoveTo(5, 5);
        inventory->OnMessage(platform::UM_SHORTCUT_KEY, 0, 0);  // nothing bound yet: no-op
        MoveTo(inventory->CellsLeft() + 5, inventory->GetRect().top + 40);
        inventory->OnMessage(platform::UM_SHORTCUT_KEY, 1, 1);  // F5 on the sword
        MoveTo(5, 5);
        inventory->LoadCellPictures();
        for (int i = 0; i < 9; ++i) inventory->OnMessage(1025, 0, 0);
        // Spell bar: a current entry (tinted), labels and the automatic mark.
        view->knownEntries = 0x00F00F;
        view->itemEntries = 1u << 20;
        view->autoCastEntries = 1u << 1;
        Shortcuts()[3].SetId(2);
        spells->SetCurrentEntry(1);
        // Command panel: enabled mask with a pressed button.
        command->OnMessage(platform::UM_SHOW_COMMANDS, 0xEF, 0);
        command->OnMessage(platform::UM_COMMAND_SELECT, 2, 0);
        view->scrollX = 12;
        view->scrollY = 14;
        view->fogChanged = 1;
    }
    void Expect(const char* what, const CRect& r) {
        const auto canvas = Snapshot(r);
        EXPECT_TRUE(golden::MatchesGolden(std::string("panels_") + what + "_" + std::to_string(GetParam()), *canvas));
    }
};

TEST_P(PanelsGoldenTest, EachPanel) {
    SetUpScene();
    LockBackBuffer();
    FillRect(0, 0, ScreenWidth(), ScreenHeight(), g_pixelFormat.Pack(24, 40, 56));
    UnlockBackBuffer();
    inventory->Draw();
    Expect("inventory", inventory->GetRect());
    spells->Draw();
    Expect("spellbar", spells->GetRect());
    minimap->Draw();
    Expect("minimap", minimap->ScreenRect());
    command->Draw();
    Expect("command", command->ScreenRect());
    command->OnMessage(platform::UM_HIDE_COMMANDS, 0, 0);
    command->Draw();
    Expect("command_inactive", command->ScreenRect());
    hero->pictureFlags = kPicHero | kPicPortraitStale;
    info->Draw();
    extra->Draw();
    Expect("info_open", CRect{info->ScreenRect().left, info->ScreenRect().top, ScreenWidth(), ScreenHeight()});
    if (!info->IsLarge()) {
        info->OnMessage(platform::UM_TOGGLE_INFO_MODE, 0, 0);
        info->Draw();
        Expect("info_closed", info->ScreenRect());
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, PanelsGoldenTest, ::testing::Values(800, 1024),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
