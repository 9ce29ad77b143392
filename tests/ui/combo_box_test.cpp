// The combo box through the root screen: items, the arrow, the list and
// clicks outside it.
#include "tests/ui/dialog_fixture.h"
#include "ui/toolkit/combo_box.h"

namespace {

using namespace ui_test;

// Puts a combo box on a panel and works it with scripted mouse and keyboard input, checking the
// text it shows and whether its list is open. The panel lies behind the box and records the
// presses that get through to it, which tells a click the box kept from one it passed on. A test
// calls Make first, since that creates both the panel and the box.
class ComboBoxTest : public DialogTest {
protected:
    // It starts at 0, 0, so the coordinates given to its children are also screen coordinates.
    struct Panel : CVisualObject {
        Panel() : CVisualObject(50, 0, 0, 640, 480, nullptr) {}
        int OnLButtonDown(uint32_t, int32_t x, int32_t y) override {
            presses.push_back({x, y});
            return 1;
        }
        std::vector<std::pair<int, int>> presses;
    };
    // The height of 120 covers the field and the open list together; closed, the box is only 24
    // high. No item is selected here, and the first one added is shown.
    CGameComboBox* Make(const char* hint = nullptr) {
        panel = Add(new Panel);
        auto* combo = new CGameComboBox(7, 100, 100, 300, 220, hint);
        panel->AddChild(combo);
        for (const char* port : {"COM1", "COM2", "COM3", "COM4"}) combo->AddString(port);
        return combo;
    }
    std::string Shown(CGameComboBox* combo) {
        char text[256] = {};
        combo->GetData(text);
        return text;
    }
    using DialogTest::Release;
    // The pointer moves first, so the button goes up at the given point and not where it was
    // pressed.
    void Release(int x, int y) {
        Input().Move(x, y);
        Input().Release(platform::MK_LBUTTON);
        PumpHost();
    }
    Panel* panel = nullptr;
};

TEST_F(ComboBoxTest, ItemsSelectionAndSize) {
    CGameComboBox* combo = Make();
    EXPECT_EQ(Shown(combo), "COM1");
    combo->SetCurSel(2);
    EXPECT_EQ(Shown(combo), "COM3");
    EXPECT_EQ(combo->GetRect().Height(), 24);
    // The list's rectangle is relative to the box: it starts under the 24 pixel field and is 300 -
    // 100 = 200 wide.
    const CRect& list = combo->List()->GetRect();
    // The list keeps the height the text list gives itself (whole rows).
    EXPECT_EQ(std::tie(list.left, list.top, list.right), std::make_tuple(0, 24, 200));
    EXPECT_NEAR(list.bottom, 120, 2);
    combo->ToggleDropDown();
    // Opening stretches the box itself down to the end of its list.
    EXPECT_EQ(combo->GetRect().Height(), list.bottom);
    EXPECT_FALSE(combo->List()->TestFlags(VOF_HIDDEN));
}

TEST_F(ComboBoxTest, TheArrowOpensOnlyWhenReleasedOverItAndClosesOnASecondClick) {
    CGameComboBox* combo = Make();
    const CRect arrow = combo->FindChild(CGameComboBox::kArrowId)->ScreenRect();
    const int ax = arrow.left + 5, ay = arrow.top + 5;
    Press(ax, ay);
    Release(ax + 100, ay + 200);  // released away from the arrow
    EXPECT_FALSE(combo->IsOpen());
    Press(ax, ay);
    Release(ax, ay);
    EXPECT_TRUE(combo->IsOpen());
    // The second click has to count as one toggle. If the press closed the list and the release
    // then toggled it, the list would be open again.
    Press(ax, ay);
    Release(ax, ay);
    EXPECT_FALSE(combo->IsOpen());
    EXPECT_EQ(Shown(combo), "COM1");
    EXPECT_TRUE(panel->presses.empty());
}

TEST_F(ComboBoxTest, AChoiceInTheListIsShownAndAClickOutsideClosesAndPassesOn) {
    CGameComboBox* combo = Make();
    combo->ToggleDropDown();
    ASSERT_TRUE(combo->IsOpen());
    const CRect list = combo->List()->ScreenRect();
    const int row = combo->List()->GetLineHeight();
    // Two and a half rows down is the middle of the third row, COM3.
    Press(list.left + 10, list.top + 2 * row + row / 2);
    Release(list.left + 10, list.top + 2 * row + row / 2);
    EXPECT_FALSE(combo->IsOpen());
    EXPECT_EQ(Shown(combo), "COM3");

    combo->ToggleDropDown();
    Press(500, 400);
    EXPECT_FALSE(combo->IsOpen());
    // The one press both closes the list and reaches the panel. It is the only one recorded, so
    // the earlier click in the list did not fall through.
    EXPECT_EQ(panel->presses, (std::vector<std::pair<int, int>>{{500, 400}}));
    Release(500, 400);
}

// The first Down only opens the list and the second moves from COM1 to COM2. Had the first moved
// the row as well, COM3 would be shown.
TEST_F(ComboBoxTest, DownOpensAFocusedComboAndEnterInTheListCommits) {
    CGameComboBox* combo = Make();
    panel->SetFocus(1);
    panel->SetFocusChild(combo, 0);
    HostKey(platform::VK_DOWN);
    ASSERT_TRUE(combo->IsOpen());
    HostKey(platform::VK_DOWN);  // the list moves its current row
    HostKey(platform::VK_RETURN);
    EXPECT_FALSE(combo->IsOpen());
    EXPECT_EQ(Shown(combo), "COM2");
}

TEST_F(ComboBoxTest, ThePointerShowsTheBoxsHintOverItsFieldAndItsArrowButNotUnderAnOpenList) {
    CGameComboBox* combo = Make("The serial port");
    // A later sibling below it, covered by its list while that is open.
    auto* below = new CGameComboBox(8, 100, 160, 300, 260, "The parity check");
    panel->AddChild(below);
    // Finding no object and finding one without text both give an empty string.
    const auto hint = [&](int x, int y) {
        platform::ScreenObject* hit = host.GetRootScreen()->HitTest(x, y);
        const char* text = hit ? hit->GetText() : nullptr;
        return std::string(text ? text : "");
    };
    const CRect field = combo->FindChild(CGameComboBox::kFieldId)->ScreenRect();
    const CRect arrow = combo->FindChild(CGameComboBox::kArrowId)->ScreenRect();
    EXPECT_EQ(hint(field.left + 10, field.top + 12), "The serial port");
    EXPECT_EQ(hint(arrow.left + 5, arrow.top + 5), "The serial port");
    EXPECT_EQ(hint(110, 172), "The parity check");
    combo->ToggleDropDown();
    // The point lies in the second box, which spans 160 to 184, but the open list now covers it
    // and has no hint of its own.
    EXPECT_EQ(hint(110, 172), "");
    EXPECT_EQ(hint(field.left + 10, field.top + 12), "The serial port");
}

}  // namespace
