// The tips box and the quest list: heights, the quest lines by kind, map
// regions, the tips option and keys passing through.
#include "client/objects/client_item.h"
#include "platform/messages.h"
#include "tests/ui/dialog_fixture.h"
#include "tests/ui/fake_client_state.h"
#include "ui/toolkit/mission_text.h"
#include "ui/toolkit/subobjective_list.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/text_dialog.h"
#include "ui/toolkit/text_list.h"

namespace {

using namespace ui_test;

// Covers the quest list, the quest lines, the map regions and the tips box against text tables
// whose lines name their own index. An expected "L321" therefore says which line was looked up.
// SetUp loads those tables and TearDown frees the names, empties the mission text and puts the
// tips mode back to 1, because these are globals that a test may change.
class TextDialogTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        std::vector<std::string> lines;
        for (int i = 0; i < 400; ++i) lines.push_back("L" + std::to_string(i));
        lines[284 + 1] = "Kill %s near %s by %s";
        lines[284 + 2] = "Slay %d of %s";
        lines[284 + 3] = "Go %s to %s";
        lines[284 + 6] = "In %d:%02d reach %s";
        lines[284 + 8] = "Find %u";
        lines[284 + 11] = "Guard %s";
        lines[284 + 12] = "Survive %s %d %n";  // more than it is given, and one not ours
        std::string all;
        for (const std::string& l : lines) all += l + "\r\n";
        g_mainText.Free();
        g_mainText.LoadFromBytes(std::vector<char>(all.begin(), all.end()), "main\\text\\main.txt");
        g_unitNameText.LoadFromBytes(NumberedLines(40), "main\\text\\unitname.txt");
        g_buildingText.LoadFromBytes(NumberedLines(40), "main\\text\\building.txt");
        WriteQuestIcons();
    }
    void TearDown() override {
        g_buildingText.Free();
        g_unitNameText.Free();
        g_MissionText.Empty();
        g_tipsMode = 1;
        DialogTest::TearDown();
    }
    FakeClientState state;
};

TEST_F(TextDialogTest, QuestListGrowsOneRowPerQuestAndClosesItsFrame) {
    auto* list = Add(new CSubObjectiveList(18, 10, 20, 370, 188));
    PaintRoot();
    list->Draw();
    // The rectangle passed in is 168 high, but drawing with no quests shrinks it to 72. Each quest
    // then adds 32, so three give 72 + 96 = 168.
    EXPECT_EQ(list->GetRect().Height(), 72);
    state.quests = {{1, 8, 0, 0, 0, 5}, {2, 8, 1, 0, 0, 6}, {3, 8, 2, 0, 0, 7}};
    PaintRoot();
    list->Draw();
    ASSERT_EQ(list->GetRect().Height(), 168);
    // Inner 352 x 160: the small frame's corners meet their edges without a gap.
    const CRect r = list->ScreenRect();
    EXPECT_EQ(Back(r.left + 2, r.top + 2), TileColour(10));
    EXPECT_EQ(Back(r.right - 8 - 2, r.bottom - 8 - 2), TileColour(17));
    // Down the left side come a 32 pixel corner, three edges of 32 and another corner, 160 in all;
    // this point is 2 pixels into the third edge.
    EXPECT_EQ(Back(r.left + 2, r.top + 32 + 2 * 32 + 2), TileColour(13));  // the last left edge
    // Along the bottom, 32 + 6 * 48 + 32 = 352. The sixth edge piece covers 272 to 320, and this
    // point is at 312.
    EXPECT_EQ(Back(r.left + 32 + 5 * 48 + 40, r.bottom - 8 - 2), TileColour(16));  // the last bottom edge
}

TEST_F(TextDialogTest, QuestLinesFillTheirKindsText) {
    state.mapW = state.mapH = 64;
    state.objects[7] = UiObjectInfo{3, 2, 8, 8};     // a unit
    state.objects[9] = UiObjectInfo{5, 1, 60, 8};    // a building at the far east
    struct Case {
        UiQuestInfo quest;
        const char* want;
    };
    const Case cases[] = {
        {{1, 1, 0, 7, 9, 0}, "Kill L3[2] near L321 by L4"},
        {{2, 2, 0, 0x0305, 0, 12}, "Slay 12 of L5[3]"},
        {{3, 3, 0, 0, 0x10009, 0}, "Go L321 to L4"},  // only the low 16 bits name the object
        {{4, 6, 0, 0, 9, 1000}, "In 1:02 reach L321"},
        {{5, 8, 0, 0, 0, 42}, "Find 42"},
        {{6, 11, 0, 99, 0, 0}, "Guard "},  // a unit that is not there
        {{7, 12, 0, 0, 0, 0}, "Survive   %n"},
        {{8, 7, 0, 7, 9, 0}, ""},
        {{9, 20, 0, 0, 0, 0}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(QuestLineText(c.quest), c.want) << "kind " << c.quest.kind;
}

TEST_F(TextDialogTest, RegionsCutTheMapInsideItsBorderIntoFiveByFive) {
    struct Case {
        int x, y, w, h, line;
    };
    // The line is 317 + 5 * row + column, from 317 to 341. Column 0 of row 1 gives 322, and the
    // far corner gives 317 + 24 = 341. Points outside the map go to the nearest region, and a map
    // too small to have an inside still gives a valid line.
    const Case cases[] = {
        {8, 8, 64, 64, 317}, {247, 247, 256, 256, 341}, {0, 0, 64, 64, 317}, {500, 3, 64, 64, 321},
        {10, 10, 16, 16, 317}, {10, 100, 12, 256, 322},
    };
    for (const Case& c : cases) EXPECT_EQ(RegionLine(c.x, c.y, c.w, c.h), c.line) << c.x << "," << c.y;
}

TEST_F(TextDialogTest, UntickingTipsStopsLaterTipsAndKeysPassThroughTheBox) {
    g_MissionText = CString("#tips4\r\nRest at the inn.\r\n#tips5\r\nMore.");
    host.PostMessage(platform::UM_SHOW_TIP, 4, 0);
    PumpHost();
    auto* tips = dynamic_cast<CTextDialog*>(root.FindChild(CDialogHost::kTipsId));
    ASSERT_NE(tips, nullptr);
    auto* box = dynamic_cast<CTextBox*>(tips->FindChild(CTextDialog::kTextId));
    ASSERT_NE(box, nullptr);
    // The text stops at the next # heading, so nothing of tips5 shows.
    EXPECT_EQ(box->GetFullText(), "Rest at the inn.\r\n");

    // A button behind the box takes Enter.
    Add(new CPushButton(30, 400, 400, 480, 420, "behind", font.get(), 0, 2222, 0, nullptr));
    HostKey(platform::VK_RETURN);
    EXPECT_EQ(root.Of(2222).size(), 1u);

    const CRect check = tips->FindChild(CTextDialog::kTipsId)->ScreenRect();
    Input().Click(check.left + 4, check.top + 4);
    PumpHost();
    EXPECT_EQ(g_tipsMode, 0);
    // Closes the open box first; otherwise the last check could not tell it from a newly shown
    // tip.
    host.PostMessage(platform::UM_TOGGLE_TIP, 0, 0);
    host.PostMessage(platform::UM_SHOW_TIP, 5, 0);
    PumpHost();
    EXPECT_EQ(root.FindChild(CDialogHost::kTipsId), nullptr);

    // The quest list still opens and closes with tips turned off.
    host.PostMessage(platform::UM_TOGGLE_OBJECTIVES, 0, 0);
    PumpHost();
    EXPECT_NE(root.FindChild(CDialogHost::kObjectivesId), nullptr);
    host.PostMessage(platform::UM_TOGGLE_OBJECTIVES, 0, 0);
    PumpHost();
    EXPECT_EQ(root.FindChild(CDialogHost::kObjectivesId), nullptr);
}

TEST_F(TextDialogTest, ACarriedItemIsDroppedThroughTheBoxOnce) {
    struct View : CVisualObject {
        View() : CVisualObject(1, 0, 0, 640, 480, nullptr) {}
        // Counts the release and returns 1 to mark it as handled.
        int OnLButtonUp(uint32_t, int32_t, int32_t) override { return ++drops, 1; }
        int drops = 0;
    };
    auto* view = Add(new View);
    state.view = view;
    CClientItem carried(7);
    host.SetCarriedItem(&carried, 0, nullptr, 2);
    host.SetScreenFlags(1);
    auto* tips = new CTextDialog(16, CRect{10, 20, 370, 188}, "text");
    // The box is a child of the view and covers the click at (200, 60), so the release has to pass
    // through it, and must arrive once rather than twice.
    view->AddChild(tips);
    Input().Click(200, 60);
    PumpHost();
    EXPECT_EQ(view->drops, 1);
    // The host holds a pointer to the local item, so it is cleared before the item goes out of
    // scope.
    host.ClearCarriedItem();
}

}  // namespace
