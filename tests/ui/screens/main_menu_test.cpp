// The main menu: which button the mask names, what a press, a move and a
// release choose, disabled buttons, and where it all lands on the screen.
#include "tests/ui/dialog_fixture.h"
#include "tests/ui/screens/menu_art.h"
#include "ui/screens/main_menu.h"

namespace {

using namespace ui_test;

// Drives a main menu screen with simulated mouse input and checks the outcome in three places: the
// menu's own state, the messages that reached the root, and pixels of the back buffer. SetUp
// writes the art before a test makes its menu, because the mask and the colours compared come from
// it. ShowMenu puts the menu on the root, In gives a point to aim at, and Commands filters what
// came back.
class MainMenuTest : public DialogTest, public MenuArt {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        WriteMenuArt(dir);
        host.SetScreenFlags(0x80);
    }
    // A point inside button i of a menu at (left, top).
    static std::pair<int, int> In(int i, int left = 0, int top = 0) {
        const CRect& r = CMainMenuScreen::kButtonTable[size_t(i)].rect;
        return {left + r.left + r.Width() / 2, top + r.top + r.Height() / 2};
    }
    CMainMenuScreen* ShowMenu(uint8_t disabled = 0) {
        auto* menu = Add(new CMainMenuScreen(1090, 0, 0, 640, 480));
        // Bit i of the mask disables button i, so 0x10 is button 4.
        menu->SetDisabledMask(disabled);
        menu->Show();
        return menu;
    }
    std::vector<uint32_t> Commands() const {
        std::vector<uint32_t> out;
        // Keeps the order of arrival and skips other traffic, such as the closing message, so a
        // test can compare with an exact list.
        for (const Message& m : root.got)
            if (m.msg >= 1048 && m.msg <= 1083) out.push_back(m.msg);
        return out;
    }
};

TEST_F(MainMenuTest, AReleaseChoosesOnlyTheButtonThePressBeganOn) {
    CMainMenuScreen* menu = ShowMenu();
    auto [x2, y2] = In(2);
    auto [x5, y5] = In(5);
    Press(x2, y2);
    EXPECT_EQ(menu->PressedAt(), 2);
    EXPECT_EQ(menu->LitPicture(), menu->PressedPicture(2));
    MoveTo(x5, y5);
    // Sliding off drops the choice but does not hand it to button 5, so the release has nothing to
    // post.
    EXPECT_EQ(menu->Chosen(), -1);
    EXPECT_EQ(menu->LitPicture(), nullptr);
    Release();
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(menu->IsShown());

    Press(x2, y2);
    MoveTo(x5, y5);
    MoveTo(x2, y2);
    Release();
    EXPECT_EQ(Commands(), std::vector<uint32_t>{1083});
    EXPECT_FALSE(menu->IsShown());
    EXPECT_EQ(menu->GetResult(), 1083);
    EXPECT_EQ(root.Of(platform::UM_SCREEN_CLOSED).size(), 1u);  // sent once, by Close
    EXPECT_EQ(menu->NormalPicture(0), nullptr);  // the art is freed
    EXPECT_EQ(menu->GetParent(), nullptr);       // the main window took it off the root
    // Once off the root the menu is not freed with the tree, so the test frees it.
    delete menu;
}

TEST_F(MainMenuTest, ADisabledButtonNeverLightsNorPostsButShowsItsCaption) {
    CMainMenuScreen* menu = ShowMenu(0x10);
    auto [x, y] = In(4);
    MoveTo(x, y);
    EXPECT_EQ(menu->Hovered(), 4);
    EXPECT_EQ(menu->LitPicture(), nullptr);
    menu->Draw();
    // The caption is 176 wide and starts at 232, which is (640 - 176) / 2, so (242, 210) lies
    // inside it.
    EXPECT_EQ(Back(232 + 10, 200 + 10), Packed(Caption(4)));
    EXPECT_EQ(Back(x, y), Packed({30, 30, 30}));
    Press(x, y);
    EXPECT_EQ(menu->LitPicture(), nullptr);
    Release();
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(menu->IsShown());
}

TEST_F(MainMenuTest, MaskValuesOutsideTheButtonsNameNoButton) {
    CMainMenuScreen* menu = ShowMenu();
    auto [x, y] = In(0);
    // Starting on a real button makes the later -1 a change, not the value the menu began with.
    MoveTo(x, y);
    EXPECT_EQ(menu->Hovered(), 0);
    MoveTo(kStrayPatch.left + 5, kStrayPatch.top + 5);
    EXPECT_EQ(menu->Hovered(), -1);
    Press(kStrayPatch.left + 5, kStrayPatch.top + 5);
    Release();
    EXPECT_TRUE(Commands().empty());
}

TEST_F(MainMenuTest, HoverLightsTheNormalPictureAndPressThePressedOne) {
    CMainMenuScreen* menu = ShowMenu();
    auto [x, y] = In(6);
    MoveTo(x, y);
    menu->Draw();
    EXPECT_EQ(Back(x, y), Packed(Normal(6)));
    EXPECT_EQ(Back(232 + 10, 200 + 10), Packed(Caption(6)));
    Press(x, y);
    menu->Draw();
    EXPECT_EQ(Back(x, y), Packed(Pressed(6)));
    host.SetScreenFlags(0x80 | 8);  // a dialog over the menu: it draws nothing
    // Wipes the pressed picture left by the last Draw; otherwise the pixel could not show whether
    // the menu drew again.
    PaintRoot();
    menu->Draw();
    EXPECT_EQ(Back(x, y), Background());
}

TEST_F(MainMenuTest, OnTheLargeScreenTheMenuIsCentred) {
    SetScreenSize(1024, 768);
    // 192 is (1024 - 640) / 2 and 144 is (768 - 480) / 2. Taken off 396 and 196 they leave 204 and
    // 52, the place of button 0 within the menu.
    CMainMenuScreen menu(1090, 192, 144, 192 + 640, 144 + 480);
    EXPECT_EQ(menu.ButtonRect(0).left, 396);
    EXPECT_EQ(menu.ButtonRect(0).top, 196);
    SetScreenSize(640, 480);
}

}  // namespace
