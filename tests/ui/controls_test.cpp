// Buttons, the edit field and the option groups, driven through the
// scripted input and the pump.
#include <string>
#include <tuple>

#include "tests/ui/ui_fixture.h"
#include "ui/toolkit/edit_field.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/option_group.h"

namespace {

using namespace ui_test;
using platform::UM_VALUE_CHANGED;

// Adds buttons, edit fields and option groups to a root that records the messages it receives,
// feeds them scripted input, pumps, and then checks both the control's state and what the root was
// told. The recorded messages pile up in root.got, so tests that go through several cases or
// controls clear it, along with the children, where old messages would spoil the next count. Keys
// go to the focused control, so many tests set the focus before typing.
class ControlsTest : public UiTest {};

// ---- buttons ------------------------------------------------------------------

TEST_F(ControlsTest, HotKeysPostOnTheirLowerCaseLetterAndMenuButtonsOnBothCases) {
    // The caption is in OEM bytes and the typed text in UTF-8, so the Cyrillic rows also check
    // that the two are brought to one code page before they are compared.
    const struct {
        const char* caption;  // OEM text as the tables hold it
        const char* typed;    // UTF-8
        bool pushPosts, menuPosts;
    } cases[] = {
        {"~Go", "g", true, true},
        {"~Go", "G", false, true},
        {"Save ~as", "a", true, true},
        {"~~x", "x", false, false},        // a pair of tildes marks nothing
        {"a~~b~c", "c", true, true},
        {"\x86~\x86", "\xD0\xB6", true, true},       // Cyrillic zhe after the mark, typed in lower case
        {"\x86~\x86", "\xD0\x96", false, true},      // and as the capital
        {"~Go", "\r", false, true},        // Enter as a character: only the menu button
    };
    // The two kinds of button are tried one after the other, never together, so neither can take
    // the other's key.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + " typed " + c.typed);
        auto* push = Add(new CPushButton(1, CRect{10, 10, 100, 40}, c.caption, font.get(), 0, 2001, 0, nullptr));
        Type(c.typed);
        // A push button posts its command number as the message itself, while a menu button posts
        // UM_MENU_COMMAND and carries the number in wParam.
        EXPECT_EQ(root.Of(2001).size(), c.pushPosts ? 1u : 0u);
        root.DeleteAllChildren();
        root.got.clear();
        Add(new CMenuButton(1, CRect{10, 10, 100, 40}, c.caption, font.get(), 0, 2001, 0, nullptr));
        Type(c.typed);
        const auto menu = root.Of(platform::UM_MENU_COMMAND);
        ASSERT_EQ(menu.size(), c.menuPosts ? 1u : 0u);
        if (c.menuPosts) {
            EXPECT_EQ(menu[0].wParam, 2001u);
        }
        root.DeleteAllChildren();
        root.got.clear();
        (void)push;
    }
    // No hot key is reported as 0, both for a pair of tildes and for a caption without any.
    EXPECT_EQ(HotKeyFromCaption("~~"), 0);
    EXPECT_EQ(HotKeyFromCaption("No mark"), 0);
}

TEST_F(ControlsTest, HoverFocusesAButtonAndLeavingKeepsTheFocus) {
    auto* a = Add(new CPushButton(1, CRect{10, 10, 100, 40}, "A", font.get(), 0, 2001, 0, nullptr));
    auto* b = Add(new CPushButton(2, CRect{10, 50, 100, 80}, "B", font.get(), 0, 2002, 0, nullptr));
    Input().Move(50, 20);
    Pump();
    EXPECT_EQ(root.GetFocusChild(), a);
    EXPECT_TRUE(a->IsHovered());
    Input().Move(300, 300);
    Pump();
    EXPECT_FALSE(a->IsHovered());
    // The active child follows the pointer and drops to null over empty ground; the focus stays
    // until another control takes it.
    EXPECT_EQ(root.GetActiveChild(), nullptr);
    EXPECT_EQ(root.GetFocusChild(), a);
    Input().Move(50, 60);
    Pump();
    EXPECT_EQ(root.GetFocusChild(), b);
    EXPECT_FALSE(a->TestFlags(VOF_FOCUSED));
}

// A menu's buttons follow one another without gaps: the one move that
// crosses from one to the next lights the next (it lit one move late).
TEST_F(ControlsTest, OneMoveOntoTheNextButtonOfAColumnLightsIt) {
    auto* a = Add(new CMenuButton(1, CRect{10, 10, 100, 40}, "A", font.get(), 0, 2001, 0, nullptr));
    auto* b = Add(new CMenuButton(2, CRect{10, 40, 100, 70}, "B", font.get(), 0, 2002, 0, nullptr));
    Input().Move(50, 20);
    Pump();
    ASSERT_TRUE(a->IsHovered());
    // Each row is a single move and the button that must be lit after it. The buttons meet at y =
    // 40, so 45 is on B and 35 is on A, with no empty ground between them to clear the old hover.
    const std::tuple<int, int, bool> moves[] = {{50, 45, false}, {50, 35, true}, {50, 65, false}, {60, 12, true}};
    for (const auto& [x, y, onA] : moves) {
        SCOPED_TRACE(std::to_string(y));
        Input().Move(x, y);
        Pump();
        EXPECT_EQ(a->IsHovered(), onA);
        EXPECT_EQ(b->IsHovered(), !onA);
        EXPECT_EQ(root.GetFocusChild(), onA ? static_cast<CVisualObject*>(a) : b);
        EXPECT_EQ(root.GetActiveChild(), onA ? static_cast<CVisualObject*>(a) : b);
    }
}

TEST_F(ControlsTest, ADisabledButtonIgnoresClicksEnterAndItsHotKey) {
    auto* b = Add(new CPushButton(1, CRect{10, 10, 100, 40}, "~Go", font.get(), 0, 2001, 0, nullptr));
    b->ModifyFlags(VOF_ENABLED, 0);
    // The focus is set by hand so that Enter is aimed at the button and is refused only because it
    // is disabled.
    root.SetFocusChild(b, 0);
    Click(50, 20);
    Key(platform::VK_RETURN);
    Type("g");
    EXPECT_TRUE(root.got.empty());
    EXPECT_FALSE(b->IsPressed());
}

// ---- edit field ---------------------------------------------------------------

class EditTest : public UiTest {
protected:
    // The field gets the focus at once, so keys sent afterwards reach it.
    CEditField* Field(int width = 300) {
        auto* f = Add(new CEditField(7, 100, 100, 100 + width, 120, font.get(), g_GoldTextColors, nullptr));
        root.SetFocusChild(f, 0);
        return f;
    }
    std::string Text(const CEditField* f) const { return f->GetEditText(); }
};

TEST_F(EditTest, EditingKeysOverTextCaretAndSelection) {
    using namespace platform;
    // Without Shift the selection marks do not follow the caret: Backspace at 3 leaves them at 3,
    // 3 with the caret at 2, and Left over 2 to 5 folds them to 2, 2 while the caret goes from 5
    // to 4. With Shift the end away from the caret stays put: over 2 to 5 with the caret at 2, End
    // keeps 5 and selects 5 to 9.
    const struct {
        const char* what;
        int start, end, caret;
        bool shift;
        std::vector<uint32_t> keys;
        const char* text;
        int wantStart, wantEnd, wantCaret;
    } cases[] = {
        {"backspace", 3, 3, 3, false, {VK_BACK}, "abdefghi", 3, 3, 2},
        {"backspace at 0", 0, 0, 0, false, {VK_BACK}, "abcdefghi", 0, 0, 0},
        {"delete at the end", 9, 9, 9, false, {VK_DELETE}, "abcdefghi", 9, 9, 9},
        {"delete a selection", 2, 5, 5, false, {VK_DELETE}, "abfghi", 2, 2, 2},
        {"delete at the caret", 0, 0, 0, false, {VK_DELETE}, "bcdefghi", 0, 0, 0},
        {"shift+left", 3, 3, 3, true, {VK_LEFT}, "abcdefghi", 2, 3, 2},
        {"shift+left twice", 3, 3, 3, true, {VK_LEFT, VK_LEFT}, "abcdefghi", 1, 3, 1},
        {"shift+left twice, shift+right", 3, 3, 3, true, {VK_LEFT, VK_LEFT, VK_RIGHT}, "abcdefghi", 2, 3, 2},
        {"shift+right", 3, 3, 3, true, {VK_RIGHT}, "abcdefghi", 3, 4, 4},
        {"shift+end from a selection's start", 2, 5, 2, true, {VK_END}, "abcdefghi", 5, 9, 9},
        {"shift+home", 5, 5, 5, true, {VK_HOME}, "abcdefghi", 0, 5, 0},
        {"left drops the selection", 2, 5, 5, false, {VK_LEFT}, "abcdefghi", 2, 2, 4},
        {"end", 2, 2, 2, false, {VK_END}, "abcdefghi", 2, 2, 9},
        {"typing replaces the selection", 2, 5, 5, false, {'X'}, "abXfghi", 2, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CEditField* f = Field();
        f->SetData("abcdefghi");
        f->SetSelection(c.start, c.end, c.caret);
        // Shift goes down before the keys and up after them, so it is held for the whole row.
        if (c.shift) Input().Key(VK_SHIFT);
        for (uint32_t k : c.keys) {
            // 'X' stands for typed text and is sent as a character; the other values are sent as
            // key codes.
            if (k == 'X') Input().Text("X");
            else Input().Key(k);
        }
        if (c.shift) Input().KeyUp(VK_SHIFT);
        Pump();
        EXPECT_EQ(Text(f), c.text);
        EXPECT_EQ(f->GetSelStart(), c.wantStart);
        EXPECT_EQ(f->GetSelEnd(), c.wantEnd);
        EXPECT_EQ(f->GetCaret(), c.wantCaret);
        // Every key and character the field processed told the parent.
        EXPECT_GE(root.Of(UM_VALUE_CHANGED).size(), c.keys.size());
        // Without this, messages left from one row could satisfy the count of the next.
        root.DeleteAllChildren();
        root.got.clear();
    }
}

TEST_F(EditTest, ACyrillicLetterTypedAsUtf8ArrivesAsItsOemByte) {
    CEditField* f = Field();
    Type("a\xD0\xB6");  // a, zhe: 0xE6 in 1251, 0xA6 in the OEM page
    EXPECT_EQ(Text(f), "a\xA6");
    // The caret counts stored bytes: three bytes of UTF-8 were typed, but two OEM characters are
    // held.
    EXPECT_EQ(f->GetCaret(), 2);
}

TEST_F(EditTest, AFullFieldDropsCharactersButStillNotifies) {
    CEditField* f = Field(50);  // 6 letters: 36 + 8 < 50, a seventh would not fit
    Type("abcdefgh");
    EXPECT_EQ(Text(f), "abcdef");
    // A seventh letter would need 42 + 8 = 50, which is no longer below the width. The two dropped
    // letters still notify, so eight messages come for six letters.
    EXPECT_EQ(root.Of(UM_VALUE_CHANGED).size(), 8u);
}

TEST_F(EditTest, ALetterTakesTheFocusFromAButtonAndIsInserted) {
    // Field() is not used here because it would focus the field, and the test needs the button to
    // hold the focus when the letter is typed.
    auto* f = Add(new CEditField(7, 100, 100, 300, 120, font.get(), g_GoldTextColors, nullptr));
    auto* b = Add(new CPushButton(8, CRect{10, 10, 100, 40}, "Ok", font.get(), 0, 2001, 0, nullptr));
    root.SetFocusChild(b, 0);
    Type("q");
    EXPECT_EQ(root.GetFocusChild(), f);
    EXPECT_EQ(Text(f), "q");
    // A focused field consumes Enter as a character too.
    Input().Char('\r');
    Pump();
    EXPECT_TRUE(root.Of(2001).empty());
}

TEST_F(EditTest, TheCaretBlinksOnIdleMessagesAfterHalfASecondAndInputShowsItAgain) {
    CEditField* f = Field();
    Type("a");
    // The clock moves before the idle message is pumped, because the caret only changes when such
    // a message finds enough time gone by.
    const auto idle = [&](uint64_t ms) {
        clock.Advance(ms);
        window.PostMessage(platform::UM_IDLE, 0, 0);
        Pump();
    };
    idle(300);
    idle(200);
    EXPECT_TRUE(f->IsCaretOn());  // 500 since the input: not yet
    idle(1);
    // The caret changes only after more than 500 ms: at 500 it is still on, at 501 it goes off.
    // The count then starts again from that change, so it takes another 501 to bring it back.
    EXPECT_FALSE(f->IsCaretOn());
    idle(500);
    EXPECT_FALSE(f->IsCaretOn());
    idle(1);
    EXPECT_TRUE(f->IsCaretOn());
    Type("b");
    EXPECT_TRUE(f->IsCaretOn());
}

TEST_F(EditTest, GetDataTruncatesToTheDestinationAndSetDataRoundTrips) {
    CEditField* f = Field();
    f->SetData("abcdef");
    // Four bytes hold three letters and the closing zero.
    char small[4];
    f->GetData(small, sizeof small);
    EXPECT_STREQ(small, "abc");
    char buffer[CEditField::kDialogTextSize];
    f->GetData(buffer);
    EXPECT_STREQ(buffer, "abcdef");
    // The field holds six letters here, so this size is not the length of its text.
    EXPECT_EQ(f->GetDataSize(), 4);
    // A shorter text never leaves the caret past its end.
    f->SetSelection(2, 6, 6);
    f->SetData("ab");
    EXPECT_EQ(f->GetCaret(), 2);
    // Delete would cut the text if the old selection of 2 to 6 or a caret at 6 were still in
    // force; at the end of "ab" it does nothing.
    Key(platform::VK_DELETE);
    EXPECT_EQ(Text(f), "ab");
}

TEST_F(EditTest, ClicksPlaceTheCaretByPixelAndDragsSelect) {
    CEditField* f = Field();
    f->SetData("abcdef");
    Click(390, 110);  // right of the text
    EXPECT_EQ(f->GetCaret(), 6);
    // The text starts 4 pixels inside the field, at 104, and each letter is 6 wide. So 111 is in
    // the second letter, and the caret goes in front of it, to 1.
    Click(104 + 6 + 1, 110);  // inside the second letter
    EXPECT_EQ(f->GetCaret(), 1);
    // The press starts where the last click left the pointer, at caret 1. The drag ends at 129, in
    // the fifth letter, which gives caret 4 and selects "bcd".
    Input().Press(platform::MK_LBUTTON);
    Input().Move(104 + 6 * 4 + 1, 110);
    Input().Release(platform::MK_LBUTTON);
    Pump();
    EXPECT_EQ(f->GetSelStart(), 1);
    EXPECT_EQ(f->GetSelEnd(), 4);
    EXPECT_EQ(f->GetCaret(), 4);
    f->SetData("");
    Click(150, 110);
    EXPECT_EQ(f->GetCaret(), 0);
}

// ---- option groups ----------------------------------------------------------------

class OptionTest : public UiTest {
protected:
    // Without a height the group fits its options exactly. A larger height leaves empty space
    // under the last one, for tests that click there.
    template <typename T>
    T* Group(int options, int height = 0) {
        auto* g = Add(new T(5, 100, 100, 300, 100 + (height ? height : options * kOptionRow), font.get(),
                            g_GoldTextColors, nullptr));
        for (int i = 0; i < options; ++i) g->AppendItem("opt");
        return g;
    }
    // A point 5 pixels below the top of option i, counted from 0.
    static int Row(int i) { return 100 + i * kOptionRow + 5; }
    // The values the groups reported, in order, since root.got was last cleared.
    std::vector<intptr_t> Values() const {
        std::vector<intptr_t> v;
        for (const Message& m : root.Of(UM_VALUE_CHANGED)) v.push_back(m.lParam);
        return v;
    }
};

TEST_F(OptionTest, CheckBoxClickFlipsItsBitAndADoubleClickFlipsItBack) {
    auto* g = Group<CCheckBoxGroup>(3);
    Click(150, Row(2));
    // Each option is one bit, 1 << index, so the third gives 4.
    EXPECT_EQ(g->GetValue(), 4);
    Input().DoubleClick(platform::MK_LBUTTON);
    Input().Release(platform::MK_LBUTTON);
    Pump();
    EXPECT_EQ(g->GetValue(), 0);
    EXPECT_EQ(Values(), (std::vector<intptr_t>{4, 0}));
    // Space toggles the option last clicked.
    Type(" ");
    EXPECT_EQ(g->GetValue(), 4);
    Key(platform::VK_UP);
    Type(" ");
    // Up moves from the third option to the second, whose bit is 2, and Space adds it to the 4
    // already set.
    EXPECT_EQ(g->GetValue(), 6);
}

TEST_F(OptionTest, PressesAndDragsBelowTheLastOptionAreIgnored) {
    auto* check = Group<CCheckBoxGroup>(3, 80);
    Click(150, 100 + 3 * kOptionRow + 8);
    EXPECT_EQ(check->GetValue(), 0);
    root.DeleteAllChildren();
    auto* radio = Group<CRadioGroup>(3, 80);
    Click(150, Row(1));
    Input().Press(platform::MK_LBUTTON);
    Input().Move(150, 100 + 4 * kOptionRow + 2);
    Input().Release(platform::MK_LBUTTON);
    Pump();
    EXPECT_EQ(radio->GetValue(), 1);
    // The two entries are the click and the later press, both on option 1; the drag below the
    // options adds none. The messages were not cleared after the check boxes, so this also shows
    // that they posted nothing.
    EXPECT_EQ(Values(), (std::vector<intptr_t>{1, 1}));
}

TEST_F(OptionTest, DraggingChoosesAtEveryMoveOnRadiosAndChangesNothingOnCheckBoxes) {
    const auto dragDownThreeRows = [&] {
        Input().Move(150, Row(0));
        Input().Press(platform::MK_LBUTTON);
        Input().Move(150, Row(1));
        Input().Move(150, Row(2));
        Input().Release(platform::MK_LBUTTON);
        Pump();
    };
    auto* radio = Group<CRadioGroup>(3);
    dragDownThreeRows();
    EXPECT_EQ(radio->GetValue(), 2);
    // The press and both moves are each reported, though everything is pumped at once, so moves
    // must not be merged into the last one.
    EXPECT_EQ(Values(), (std::vector<intptr_t>{0, 1, 2}));
    root.DeleteAllChildren();
    root.got.clear();
    auto* check = Group<CCheckBoxGroup>(3);
    dragDownThreeRows();
    // Only the press counts on check boxes: it sets the bit of the first option, and the rows
    // dragged over stay as they were.
    EXPECT_EQ(check->GetValue(), 1);
}

TEST_F(OptionTest, RadioKeysMoveTheChoiceWithoutNotifyingAndSpaceConfirms) {
    auto* radio = Group<CRadioGroup>(3);
    root.SetFocusChild(radio, 0);
    Key(platform::VK_DOWN);
    Key(platform::VK_DOWN);
    // The choice stops at the last option and does not wrap round to the first.
    Key(platform::VK_DOWN);  // held at the last option
    EXPECT_EQ(radio->GetValue(), 2);
    EXPECT_TRUE(Values().empty());
    Type(" ");
    EXPECT_EQ(Values(), (std::vector<intptr_t>{2}));
}

TEST_F(OptionTest, ADisabledGroupIgnoresTheMouseButNotItsKeys) {
    auto* check = Group<CCheckBoxGroup>(3);
    root.SetFocusChild(check, 0);
    check->ModifyFlags(VOF_ENABLED, 0);
    Click(150, Row(1));
    EXPECT_EQ(check->GetValue(), 0);
    Type(" ");
    // Space flips the first option, giving 1. Had the refused click moved the cursor to the
    // second, the value would be 2.
    EXPECT_EQ(check->GetValue(), 1);
}

TEST_F(OptionTest, ValuesExchangeFlatThroughTheirContainer) {
    auto* panel = Add(new CVisualObject(1, 0, 0, 640, 480, nullptr));
    auto* check = new CCheckBoxGroup(2, 100, 100, 300, 148, font.get(), g_GoldTextColors, nullptr);
    auto* radio = new CRadioGroup(3, 100, 200, 300, 248, font.get(), g_GoldTextColors, nullptr);
    panel->AddChild(check);
    panel->AddChild(radio);
    // The container passes its children's values as a plain run of 32-bit integers without a
    // length, so the size must match the two-element arrays before they are used.
    ASSERT_EQ(panel->GetDataSize(), 8);
    const int32_t in[2] = {5, 2};
    panel->SetData(in);
    // The values are handed out in the order the children were added: the check boxes take 5,
    // which is the first and third bits, and the radio group takes 2.
    EXPECT_EQ(check->GetValue(), 5);
    EXPECT_EQ(radio->GetCursor(), 2);
    int32_t out[2] = {};
    panel->GetData(out);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[1], 2);
}

}  // namespace
