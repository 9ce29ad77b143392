// Text lists, the check-list box, the text box and the scroll bar, driven
// through the scripted input and the pump.
#include "tests/ui/ui_fixture.h"
#include "ui/toolkit/scroll_bar.h"
#include "ui/toolkit/text_list.h"

namespace {

using namespace ui_test;
using namespace platform;

constexpr int kRow = kFontHeight + 4;  // a list row

class ListTest : public UiTest {
protected:
    // A list of n items showing 10 rows at (100, 100), linked to scroll bar 2.
    CTextList* List(int n, int barId = 2) {
        // The first item added to an empty list becomes the current one, so a filled list starts
        // at item 0 without any SelectItem.
        auto* l = Add(new CTextList(1, 100, 100, 300, 100 + 10 * kRow, font.get(), g_GoldTextColors, 0, barId, nullptr));
        for (int i = 0; i < n; ++i) l->AddItem(("item " + std::to_string(i)).c_str());
        return l;
    }
    CGameScrollBar* VerticalBar(int id, int top, int height) {
        auto* b = Add(new CGameScrollBar(id, 310, top, 310 + kBarSide, top + height, nullptr));
        Pump();  // the layout message comes back through the main window
        return b;
    }
    // Collects the lParam of each message with this code that reached the root, in order of
    // arrival. Clear root.got first to see only what a later step caused.
    std::vector<intptr_t> Values(uint32_t code = UM_VALUE_CHANGED) const {
        std::vector<intptr_t> v;
        for (const Message& m : root.Of(code)) v.push_back(m.lParam);
        return v;
    }
};

TEST_F(ListTest, SelectItemLimitsScrollsAndNotifies) {
    CTextList* l = List(25);
    ASSERT_EQ(l->GetPageLines(), 10);
    // The list sets its own bottom to ten rows plus 2 pixels. The rows start 1 pixel below the
    // top, which the click positions in these tests allow for.
    EXPECT_EQ(l->GetRect().bottom, 100 + 10 * kRow + 2);
    // 30 is limited to the last index, 24. The list scrolls just far enough to show it as the
    // tenth row, so the first row is 24 - 9 = 15, and the one notification carries the limited
    // index.
    l->SelectItem(30);
    EXPECT_EQ(l->GetCurIndex(), 24);
    EXPECT_EQ(l->GetFirst(), 15);
    EXPECT_EQ(Values(), (std::vector<intptr_t>{24}));
}

TEST_F(ListTest, ListKeysMoveTheCurrentItemAndNotifyOnceMore) {
    // Paging first goes to the edge of the visible page and only then by ten rows: 3 goes to 9,
    // but 9 goes to 19 with first row 19 - 9 = 10. In this table the keys notify twice even when
    // nothing moves, except VK_UP on item 0, which notifies once.
    const struct {
        const char* what;
        int start;
        uint32_t key;
        int current, first;
        std::vector<intptr_t> notified;
    } cases[] = {
        {"down at the last", 24, VK_DOWN, 24, 15, {24, 24}},
        {"up at the first", 0, VK_UP, 0, 0, {0}},
        {"down", 3, VK_DOWN, 4, 0, {4, 4}},
        {"page down inside the page", 3, VK_NEXT, 9, 0, {9, 9}},
        {"page down at the page end", 9, VK_NEXT, 19, 10, {19, 19}},
        {"page up inside the page", 5, VK_PRIOR, 0, 0, {0, 0}},
        {"page up at the top row of the top page", 0, VK_PRIOR, 0, 0, {0, 0}},
        {"page up at a lower page's top row", 12, VK_PRIOR, 2, 2, {2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTextList* l = List(25);
        l->SelectItem(c.start);
        // Selecting 12 from the top leaves it in the bottom row, with first row 3. Going to 21
        // makes the first row 21 - 9 = 12, and going back to 12 scrolls nothing because it is
        // already visible, so it ends up in the top row.
        if (c.start == 12) {
            l->SelectItem(21);  // first row 12
            l->SelectItem(12);
        }
        root.SetFocusChild(l, 0);
        // Drops the notifications from the setup above, so that only those of the key are
        // compared.
        root.got.clear();
        Key(c.key);
        EXPECT_EQ(l->GetCurIndex(), c.current);
        EXPECT_EQ(l->GetFirst(), c.first);
        EXPECT_EQ(Values(), c.notified);
        root.DeleteAllChildren();
        root.got.clear();
    }
}

TEST_F(ListTest, PressesPickTheRowUnderThePointerAndReleasesAlwaysNotify) {
    CTextList* l = List(25);
    // 1 pixel of border, three full rows and 2 pixels into the next give index 3.
    Click(150, 100 + 1 + 3 * kRow + 2);
    EXPECT_EQ(l->GetCurIndex(), 3);
    EXPECT_EQ(Values(UM_LIST_RELEASED), (std::vector<intptr_t>{3}));
    // The last pixel row lies past the tenth row: nothing changes, but it notifies.
    root.got.clear();
    // This point is 10 * kRow below the start of the rows, which would be row 10 where the page
    // ends at row 9. The selection stays, and the old index 3 is sent again.
    Click(150, l->GetRect().bottom - 1);
    EXPECT_EQ(l->GetCurIndex(), 3);
    EXPECT_EQ(Values(), (std::vector<intptr_t>{3}));
    // Dragging with the button held follows the pointer.
    root.got.clear();
    // The pointer reaches row 0 before the press, so this move notifies nothing. The press then
    // gives 0 and the two moves give 1 and 5; rows 2 to 4 are jumped over and never reported.
    Input().Move(150, 100 + 2);
    Input().Press(MK_LBUTTON);
    Input().Move(150, 100 + 1 + kRow + 2);
    Input().Move(150, 100 + 1 + 5 * kRow + 2);
    Pump();
    EXPECT_EQ(l->GetCurIndex(), 5);
    EXPECT_EQ(Values(), (std::vector<intptr_t>{0, 1, 5}));
    Input().Release(MK_LBUTTON);
    Input().DoubleClick(MK_LBUTTON);
    Pump();
    EXPECT_EQ(Values(UM_LIST_DBLCLK), (std::vector<intptr_t>{5}));
}

TEST_F(ListTest, EmptyListsAnswerAnEmptyTextAndNoCurrentItem) {
    CTextList* l = List(0);
    // Any index into an empty list gives an empty text, while 9 in a list of two, below, is
    // limited to the last item.
    EXPECT_STREQ(l->GetItemText(0), "");
    EXPECT_STREQ(l->GetItemText(-3), "");
    EXPECT_EQ(l->GetCurIndex(), -1);
    l->AddItem("one");
    l->AddItem("two");
    EXPECT_EQ(l->GetCurIndex(), 0);
    EXPECT_STREQ(l->GetItemText(9), "two");
    // Deleted from the end, so index 0 is still valid for the second call.
    l->DeleteItem(1);
    l->DeleteItem(0);
    EXPECT_EQ(l->GetCurIndex(), -1);
    std::vector<std::string> in{"x", "y"}, out;
    // SetData and GetData take an untyped pointer, which for this list must point to a vector of
    // strings.
    l->SetData(&in);
    l->GetData(&out);
    EXPECT_EQ(out, in);
}

TEST_F(ListTest, TheVerticalBarTellsTheListWhatTheUserAsked) {
    CTextList* l = List(25);
    // The id 2 is what ties this bar to the list, which was created with barId 2.
    CGameScrollBar* bar = VerticalBar(2, 100, 240);
    l->SelectItem(5);
    const int top = 100;
    Click(320, top + 5);  // first arrow
    EXPECT_EQ(l->GetCurIndex(), 4);
    Click(320, top + 240 - 5);  // second arrow
    EXPECT_EQ(l->GetCurIndex(), 5);
    EXPECT_EQ(bar->GetPos(), 5);
    EXPECT_EQ(bar->GetCount(), 25);
    EXPECT_EQ(root.Of(UM_SCROLL_LINE_UP).size(), 1u);
    EXPECT_EQ(root.Of(UM_SCROLL_LINE_UP)[0].wParam, 2u);
    // Track below the thumb pages down; held, the repeats stay paging down.
    root.got.clear();
    // With item 5 of 25 current the thumb offset is 5 * 176 / 24 = 36, so the thumb starts near y
    // 156. The press at 300 is below it and still above the second arrow, which starts at 316.
    Input().Move(320, top + 200);
    Input().Press(MK_LBUTTON);
    Pump();
    for (int i = 0; i < 3; ++i) window.PostMessage(UM_BUTTON_REPEAT, MK_LBUTTON, MakePointParam(320, top + 200));
    Pump();
    // Each page brings the thumb nearer to the resting pointer. The lock, 2 for down, keeps the
    // direction, so the repeats cannot turn into page-ups, and the release sets it back to 0.
    EXPECT_EQ(bar->GetPageLock(), 2);
    EXPECT_TRUE(root.Of(UM_SCROLL_PAGE_UP).empty());
    EXPECT_GE(root.Of(UM_SCROLL_PAGE_DOWN).size(), 2u);
    Input().Release(MK_LBUTTON);
    Pump();
    EXPECT_EQ(bar->GetPageLock(), 0);
}

TEST_F(ListTest, ThumbDragsReportPositionsAndEndFarToTheSideWithoutRelease) {
    CTextList* l = List(11);
    CGameScrollBar* bar = VerticalBar(2, 100, 240);
    bar->SetRange(5, 11);
    // The divisor is the count less one: with 11 items the last position is 10, so 5 * 176 / 10 =
    // 88.
    EXPECT_EQ(bar->ThumbOffset(), 88);  // 5 * (240 - 72 + 8) / 10
    const int thumb = 100 + kBarSide + 88 - 4 + 10;
    Input().Move(320, thumb);
    Input().Press(MK_LBUTTON);
    // The position comes from the pointer itself and not from where the thumb was gripped: y 192
    // is 68 below the first arrow, and 680 / 180 gives 3. The list follows to item 3.
    Input().Move(320, 100 + 24 + 68);
    Pump();
    ASSERT_TRUE(bar->IsCaptured());
    // v = 10 * (y - t - 24) / (240 - 72 + 12)
    EXPECT_EQ(Values(UM_SCROLL_DRAG), (std::vector<intptr_t>{10 * 68 / 180}));  // the press only captures
    EXPECT_EQ(l->GetCurIndex(), 10 * 68 / 180);
    Input().Release(MK_LBUTTON);
    Pump();
    EXPECT_EQ(root.Of(UM_SCROLL_RELEASED).size(), 1u);
    // Dragged far off to the side, the capture ends and no release is told.
    root.got.clear();
    Input().Move(320, thumb - 30);
    // Puts the thumb back at offset 88, since the first drag moved it; otherwise the press at the
    // old spot would miss it.
    bar->SetRange(5, 11);
    Input().Move(320, thumb);
    Input().Press(MK_LBUTTON);
    // Further sideways than two bar widths the capture is dropped, so the release that follows
    // finds no drag to end.
    Input().Move(320 + 2 * kBarSide + 10, thumb);
    Input().Release(MK_LBUTTON);
    Pump();
    EXPECT_FALSE(bar->IsCaptured());
    EXPECT_TRUE(root.Of(UM_SCROLL_RELEASED).empty());
}

TEST_F(ListTest, ABarLaysItselfOutOnlyWhenItsLayoutMessageComesBack) {
    // Made without the VerticalBar helper, because that pumps and the layout message would be gone
    // before it could be counted.
    auto* bar = Add(new CGameScrollBar(2, 310, 100, 334, 340, nullptr));
    EXPECT_EQ(window.Queue().Count(UM_LAYOUT), 1u);
    // Called directly, without a pump, so the message stays queued. The point is on the first
    // arrow, but the arrows have no place yet and nothing is hovered.
    bar->OnMouseMove(0, 320, 105);
    EXPECT_FALSE(bar->IsHoverFirst());
    Pump();
    Input().Move(320, 105);
    Pump();
    EXPECT_TRUE(bar->IsHoverFirst());
    // The bottom edge, 340, is exclusive, so 339 is the last pixel row of the second arrow.
    Input().Move(320, 339);
    Pump();
    EXPECT_FALSE(bar->IsHoverFirst());
    EXPECT_TRUE(bar->IsHoverSecond());
}

TEST_F(ListTest, SliderStepsTrackClicksAndKeys) {
    // The arrow step depends on the count. For 100 the position runs from 50 to 44, then with two
    // clicks to 56, and the left key brings it back to 50.
    const struct {
        int count;
        int step;
    } cases[] = {{100, 6}, {10, 1}, {40, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // Built like the vertical bars; only the rectangle, wider than high, makes it a slider.
        auto* s = Add(new CGameScrollBar(3, 100, 300, 300, 324, nullptr));
        Pump();
        s->SetRange(c.count / 2, c.count);
        const int start = s->GetPos();
        Click(105, 310);  // first arrow
        EXPECT_EQ(s->GetPos(), start - c.step);
        Click(295, 310);  // second arrow
        Click(295, 310);
        EXPECT_EQ(s->GetPos(), start + c.step);
        // Hovered, the slider has the focus; the arrow keys step it.
        Key(VK_LEFT);
        EXPECT_EQ(s->GetPos(), start);
        EXPECT_EQ(root.Of(UM_VALUE_CHANGED).back().lParam, start);
        root.DeleteAllChildren();
        root.got.clear();
    }
    auto* s = Add(new CGameScrollBar(3, 100, 300, 300, 324, nullptr));
    Pump();
    s->SetRange(0, 100);
    // A track click jumps to the point: PosFromX = (x - (l + H + 2)) * count / (W - 2H - 4).
    const int x = 100 + 24 + 2 + 76;
    Click(x, 310);
    EXPECT_EQ(s->GetPos(), 76 * 100 / 148);
    EXPECT_FALSE(s->IsDragging());  // the release ended the drag it started
    Input().Move(x, 310);
    Input().Press(MK_LBUTTON);
    Input().Move(x + 30, 310);
    Pump();
    EXPECT_TRUE(s->IsDragging());
    EXPECT_EQ(s->GetPos(), 106 * 100 / 148);
    // Past the end of the track the position is limited to the count itself, 100, where a list's
    // bar stops at the count less one.
    Input().Move(1000, 310);
    Pump();
    EXPECT_EQ(s->GetPos(), 100);
    Input().Release(MK_LBUTTON);
    Pump();
    // GetData writes two values, so the buffer needs room for both.
    int32_t data[2];
    s->GetData(data);
    EXPECT_EQ(data[0], 100);
    EXPECT_EQ(data[1], 100);
}

// ---- check-list box ------------------------------------------------------------------

TEST_F(ListTest, CheckListColumnsOneAndTwoExcludeEachOtherAndFlagsGoBack) {
    // Sized before the addresses are taken; adding records later would leave the pointers in rows
    // dangling.
    std::vector<CCheckListRow> records(3);
    std::vector<CCheckListRow*> rows;
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].text = "row";
        rows.push_back(&records[i]);
    }
    records[1].flags[1] = 1;  // id 4 on
    records[2].flags[3] = 1;
    auto* box = Add(new CCheckListBox(1, CRect{10, 10, 600, 300}, &rows, font.get(), g_GoldTextColors, 0, 0));
    EXPECT_EQ(box->GetLineHeight(), 32);
    // Row 1's column-1 box: list (10, 10) + (200, 32).
    Click(215, 10 + 32 + 5);
    ASSERT_NE(box->Box(0, 1), nullptr);
    int32_t v = 0;
    // Box takes the column first and then the row, both counted from 0.
    box->Box(0, 1)->GetData(&v);
    EXPECT_EQ(v, 1);
    box->Box(1, 1)->GetData(&v);
    EXPECT_EQ(v, 0);
    // Columns 3 and 4 are independent.
    Click(200 + 140 + 15, 10 + 64 + 5);
    // The clicks change only the boxes; the records get the new flags here.
    EXPECT_EQ(box->ApplyToRecords(), 3);
    EXPECT_EQ(records[1].flags[0], 1);
    EXPECT_EQ(records[1].flags[1], 0);
    EXPECT_EQ(records[2].flags[2], 1);
    EXPECT_EQ(records[2].flags[3], 1);
    // All rows fit: no bar, and nothing to scroll to.
    box->AddScrollBarIfNeeded();
    EXPECT_EQ(box->GetScrollBarId(), -1);
    root.got.clear();
    box->SelectItem(2);
    EXPECT_EQ(box->GetFirst(), 0);
    EXPECT_TRUE(root.got.empty());
}

TEST_F(ListTest, ACheckListTallerThanItsPageGetsABarAndScrollsByRows) {
    std::vector<CCheckListRow> records(8);
    std::vector<CCheckListRow*> rows;
    for (auto& r : records) rows.push_back(&r);
    // Three rows of 32 pixels fit for eight records, which is what calls for the bar.
    auto* box = Add(new CCheckListBox(1, CRect{10, 10, 600, 10 + 3 * 32}, &rows, font.get(), g_GoldTextColors, 0, 0));
    box->AddScrollBarIfNeeded();
    ASSERT_EQ(box->GetScrollBarId(), 2);
    // The box gives up 26 pixels on its right to make room for the bar.
    EXPECT_EQ(box->GetRect().right, 600 - 26);
    auto* bar = dynamic_cast<CGameScrollBar*>(root.FindChild(2));
    ASSERT_NE(bar, nullptr);
    Pump();
    box->SelectItem(99);
    // 99 is limited so that the last page stays full: 8 - 3 = 5. The bar counts the possible first
    // rows, 0 to 5, and so has 6 positions, not 8.
    EXPECT_EQ(box->GetFirst(), 5);
    EXPECT_EQ(bar->GetCount(), 6);
    // The check boxes are controls of their own, so rows scrolled out of the page have to be
    // hidden one by one.
    EXPECT_TRUE(box->Box(0, 4)->TestFlags(VOF_HIDDEN));
    EXPECT_FALSE(box->Box(0, 5)->TestFlags(VOF_HIDDEN));
    box->RestoreWidth();
    EXPECT_EQ(box->GetRect().right, 600);
}

// ---- text box ----------------------------------------------------------------------

TEST_F(ListTest, ATextBoxThatFitsTakesTheHeightOfItsLinesAndALongOneGetsItsBar) {
    auto* fits = Add(new CTextBox(1, CRect{10, 10, 200, 300}, "one two three", font.get(), g_GoldTextColors, 0));
    fits->AddScrollBarIfNeeded();
    // No bar is 0 for a text box but -1 for a check list.
    EXPECT_EQ(fits->GetScrollBarId(), 0);
    // Text lines are kFontHeight + 2 high, 2 less than the rows of a list.
    EXPECT_EQ(fits->GetRect().Height(), fits->GetItemCount() * (kFontHeight + 2));
    EXPECT_EQ(root.FindChild(CTextBox::kScrollBarId), nullptr);

    std::string text;
    for (int i = 0; i < 60; ++i) text += "word ";
    auto* box = Add(new CTextBox(2, CRect{300, 10, 500, 60}, text.c_str(), font.get(), g_GoldTextColors, 0));
    // Counted before the bar takes its 26 pixels, to compare with the count after the second
    // wrapping.
    const int wide = box->GetItemCount();
    box->AddScrollBarIfNeeded();
    EXPECT_EQ(box->GetRect().right, 500 - 26);
    EXPECT_GT(box->GetItemCount(), wide);  // wrapped again, narrower
    EXPECT_EQ(box->GetScrollBarId(), CTextBox::kScrollBarId);
    EXPECT_NE(root.FindChild(CTextBox::kScrollBarId), nullptr);
    EXPECT_EQ(box->GetPageLines(), 50 / (kFontHeight + 2));
    Pump();
    // A held button over the lower half scrolls down at each repeat, the upper half up.
    for (int i = 0; i < 3; ++i) window.PostMessage(UM_BUTTON_REPEAT, MK_LBUTTON, MakePointParam(350, 50));
    Pump();
    EXPECT_EQ(box->GetFirst(), 3);
    // The box covers y 10 to 60, so its middle is 35: the repeats at 50 scrolled down a line each,
    // and this one at 15 goes back up by one.
    window.PostMessage(UM_BUTTON_REPEAT, MK_LBUTTON, MakePointParam(350, 15));
    Pump();
    EXPECT_EQ(box->GetFirst(), 2);
    EXPECT_EQ(Values(), (std::vector<intptr_t>{1, 2, 3, 2}));
}

}  // namespace
