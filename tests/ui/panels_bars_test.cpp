// The spell bar and the command panel: hit boundaries, hints, shortcut
// bindings and clicks, and the command panel's message table.
#include "platform/messages.h"
#include "tests/ui/panels_fixture.h"

namespace {

using namespace panels_test;

class SpellBarTest : public PanelsTest {
protected:
    void SetUp() override {
        PanelsTest::SetUp();
        view->knownEntries = (1u << 0) | (1u << 5) | (1u << 11) | (1u << 23);
        view->itemEntries = 1u << 3;
        // The selected hero's own, so the view's summary after a cast stays the same.
        hero->spellEntries = view->knownEntries;
        hero->itemSpellEntries = view->itemEntries;
    }
    // The screen point p pixels past the cell origin (R.left + 5 + o, R.top + 5).
    int32_t X(int p) const { return spells->GetRect().left + 5 + (ScreenWidth() - 640) / 2 + p; }
    int32_t Y(int p) const { return spells->GetRect().top + 5 + p; }
};

TEST_F(SpellBarTest, HitBoundaries) {
    struct Case {
        int px, py;
        int want;
    };
    for (const Case c : {Case{0, 0, 0}, Case{37, 37, 0}, Case{38, 0, 1}, Case{455, 0, 11}, Case{455, 74, 23},
                         Case{456, 0, -1}, Case{0, 75, -1}, Case{-1, 0, -1}, Case{0, -1, -1}, Case{0, 38, 12}}) {
        SCOPED_TRACE(testing::Message() << c.px << "," << c.py);
        EXPECT_EQ(spells->HitTestCell(X(c.px), Y(c.py)), c.want);
    }
    // At 800 the cells move 80 pixels right; in a shop the offset is 0.
    UseScreen(800, 600);
    EXPECT_EQ(spells->HitTestCell(spells->GetRect().left + 5 + 80, Y(0)), 0);
    EXPECT_EQ(spells->HitTestCell(spells->GetRect().left + 5 + 79, Y(0)), -1);
    window.SetScreenFlags(2);
    EXPECT_EQ(spells->HitTestCell(spells->GetRect().left + 5, Y(0)), 0);
}

TEST_F(SpellBarTest, HintLinesAsTheTablesGiveThem) {
    CGameView& t = *view;
    struct Case {
        const char* name;
        std::function<void()> set;
        std::string want;
    };
    const Case cases[] = {
        {"cost only", [&] { t.hintCost[5] = 12; }, "Spell5#L117: 12"},
        {"damage range", [&] { t.hintCost[5] = 12; t.hintDamageMinSum[5] = 4; t.hintDamageMaxSum[5] = 9; },
         "Spell5#L117: 12#L118: 4-9"},
        {"equal level one number", [&] { t.hintCost[5] = 1; t.hintLevelMin[5] = 3; t.hintLevelMax[5] = 3; },
         "Spell5#L117: 1#L123: 3"},
        {"duration in seconds", [&] { t.hintCost[5] = 1; t.hintDurationMin[5] = 16; t.hintDurationMax[5] = 40; },
         "Spell5#L117: 1#L124:   1.0 -  2.5"},
        {"the last extra line that holds wins",
         [&] { t.hintCost[5] = 1; t.hintHasteMin[5] = 2; t.hintHasteMax[5] = 2; t.hintShieldMin[5] = 5; t.hintShieldMax[5] = 7; },
         "Spell5#L117: 1#L217: 5-7"},
        {"bless percent", [&] { t.hintCost[5] = 1; t.hintBlessMin[5] = 10; t.hintBlessMax[5] = 10; },
         "Spell5#L117: 1#L185: +10%"},
        {"no caster knows it", [] {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.ResetHintTables();
        c.set();
        EXPECT_EQ(spells->HintFor(5), c.want);
    }
    // Unknown entries, and the pointer outside the cells, give nothing (the entry is tested first).
    t.ResetHintTables();
    t.hintCost[1] = 5;
    EXPECT_EQ(spells->HintFor(1), "");
    EXPECT_EQ(spells->HintFor(-1), "");
    MoveTo(0, 0);
    EXPECT_EQ(spells->GetText(), nullptr);
}

TEST_F(SpellBarTest, ClicksChooseAvailableCellsAndARightClickClears) {
    spells->OnLButtonDown(1, X(38 * 5 + 3), Y(3));
    EXPECT_EQ(spells->GetCurrentEntry(), 5);
    spells->OnLButtonDown(1, X(38 * 1 + 3), Y(3));  // not available
    EXPECT_EQ(spells->GetCurrentEntry(), 5);
    EXPECT_EQ(spells->GetCurrentTargetFlag(), g_spellTargetsUnit[5]);
    spells->OnRButtonDown(2, X(0), Y(0));
    EXPECT_EQ(spells->GetCurrentEntry(), -1);
    // A double click casts at once only what may be cast so.
    spells->OnLButtonDblClk(1, X(38 * 3 + 3), Y(3));  // item entry 3, usable at once
    spells->OnLButtonDblClk(1, X(3), Y(3));          // entry 0, not
    EXPECT_EQ(Calls("UseSpellBarEntry"), (std::vector<SeamCall>{{"UseSpellBarEntry", {4}}}));
    EXPECT_EQ(spells->GetCurrentEntry(), 0);
    spells->OnMessage(platform::UM_SPELLBAR_RESET, 0, 0);
    EXPECT_EQ(spells->GetCurrentEntry(), -1);
}

TEST_F(SpellBarTest, CtrlF5BindsTheCellUnderTheCursorAndMovesABinding) {
    OpenSpellBar();
    Shortcuts()[4].SetId(11);  // F8 held entry 11
    SystemCursor(X(38 * 11 + 2), Y(2));
    spells->OnMessage(platform::UM_SHORTCUT_KEY, 1, 1);
    EXPECT_TRUE(Shortcuts()[1].EqualsId(11));
    EXPECT_EQ(Shortcuts()[4].kind, 0);
    EXPECT_EQ(Calls("ReportShortcuts").size(), 1u);
    // The plain key makes it current.
    spells->OnMessage(platform::UM_SHORTCUT_KEY, 1, 0);
    EXPECT_EQ(spells->GetCurrentEntry(), 11);
    // Nothing under the cursor and none current: nothing bound, still reported.
    spells->OnMessage(platform::UM_SPELLBAR_RESET, 0, 0);
    SystemCursor(2, 2);
    spells->OnMessage(platform::UM_SHORTCUT_KEY, 2, 1);
    EXPECT_EQ(Shortcuts()[2].kind, 0);
    EXPECT_EQ(Calls("ReportShortcuts").size(), 2u);
}

TEST_F(SpellBarTest, AClosedBarBindsOnlyItsCurrentEntry) {
    Shortcuts()[1].SetId(11);  // F5 holds entry 11
    // Closed, its rectangle lies over the map's last rows: Ctrl+F6 there
    // binds no unseen cell and leaves F5 alone.
    SystemCursor(X(38 * 11 + 2), Y(2));
    spells->OnMessage(platform::UM_SHORTCUT_KEY, 2, 1);
    EXPECT_EQ(Shortcuts()[2].kind, 0);
    EXPECT_TRUE(Shortcuts()[1].EqualsId(11));
    // The entry chosen before it closed is still bound.
    spells->SetCurrentEntry(5);
    spells->OnMessage(platform::UM_SHORTCUT_KEY, 2, 1);
    EXPECT_TRUE(Shortcuts()[2].EqualsId(5));
}

TEST_F(SpellBarTest, ItemEntryIsTheCellOfTheSpellParameter41Names) {
    CClientItem* scroll = Pack()[1];
    struct Case {
        int param;
        int want;
    };
    // Parameter 41 is a spell id, listed by the bar in its own order: a
    // Heal scroll (24) is cell 4, a Blizzard scroll (7) cell 14; ids no
    // cell lists give none.
    for (const Case c : {Case{1, 0}, Case{24, 4}, Case{7, 14}, Case{16, 23}, Case{27, 19}, Case{9, -1}, Case{0, -1},
                         Case{28, -1}, Case{200, -1}}) {
        SCOPED_TRACE(c.param);
        scroll->params = {CClientItem::kParamCastSpell, uint8_t(c.param)};
        scroll->paramBytes = 2;
        spells->SetItemEntry(1);
        EXPECT_EQ(spells->GetItemEntry(), c.want);
        EXPECT_EQ(spells->GetItemIndex(), 1);
        (void)spells->GetCurrentTargetFlag();  // never reads past its tables
    }
    // Letting the entry go without a cast (a right click, a band, a click
    // with no target) keeps the item: the server still has it, and a shorter
    // list would send later moves by the wrong indexes.
    scroll->params = {CClientItem::kParamCastSpell, 4};
    spells->SetItemEntry(1);
    spells->ReleaseItemEntry();
    EXPECT_EQ(spells->GetItemEntry(), -1);
    EXPECT_EQ(Counts(), (std::vector<int>{1, 3, 1, 1, 2500}));
}

TEST_F(SpellBarTest, CtrlAMakesTheEntryAutomatic) {
    window.SetModifierKeys(false, true, false);
    spells->SetCurrentEntry(0);
    spells->OnKeyDown('A');
    spells->SetCurrentEntry(5);  // not switchable
    spells->OnKeyDown('A');
    EXPECT_EQ(Calls("SendUnitMode"), (std::vector<SeamCall>{{"SendUnitMode", {1}}}));
    EXPECT_EQ(Calls("UpdateSelection").size(), 1u);
}

TEST_F(SpellBarTest, DragEndingHerePutsTheItemBack) {
    CClientItem* ring = inventory->PickUpItem(2, 1);
    window.SetCarriedItem(ring, 2, nullptr, 2);
    spells->OnLButtonUp(0, X(10), Y(10));
    EXPECT_EQ(window.GetCarriedItem().item, nullptr);
    EXPECT_EQ(Pack()[2], ring);
}

class CommandPanelTest : public PanelsTest {
protected:
    // The centre of button i on the screen.
    int32_t BX(int i) const { return command->ScreenRect().left + CCommandPanel::ButtonRect(i).left + 17; }
    int32_t BY(int i) const { return command->ScreenRect().top + CCommandPanel::ButtonRect(i).top + 17; }
    void ClearViewMode() { view->commandMode = 0; }
};

TEST_F(CommandPanelTest, ClicksAsATable) {
    struct Case {
        const char* name;
        uint32_t mask;
        int pressed;
        bool spellBarOpen;
        int click;          // button index, or -1 for the panel's corner
        int wantMode;       // the view's command mode after (button + 1), 0 for none sent, -1 for 1036 with -1
        int wantPressed;
    };
    const Case cases[] = {
        {"enabled button", 0xEF, -1, false, 0, 1, 0},
        {"disabled button sends -1", 0xEF, 1, false, 4, -1, -1},
        {"pressed again sends nothing", 0xFF, 2, false, 2, 0, 2},
        {"cast while the spell bar is open", 0xFF, -1, true, 4, 0, -1},
        {"outside every button", 0xFF, 3, false, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseScreen(640, 480);
        if (c.spellBarOpen) OpenSpellBar();
        command->OnMessage(platform::UM_SHOW_COMMANDS, c.mask, 0);
        if (c.pressed >= 0) command->OnMessage(platform::UM_COMMAND_SELECT, uintptr_t(c.pressed), 0);
        ASSERT_EQ(command->GetPressed(), c.pressed);
        view->commandMode = 0;
        const int32_t x = c.click >= 0 ? BX(c.click) : command->ScreenRect().left + 2;
        const int32_t y = c.click >= 0 ? BY(c.click) : command->ScreenRect().top + 2;
        EXPECT_EQ(command->OnLButtonDown(1, x, y), 1);
        EXPECT_EQ(view->commandMode, c.wantMode == -1 ? 0 : c.wantMode);
        EXPECT_EQ(command->GetPressed(), c.wantPressed);
    }
}

TEST_F(CommandPanelTest, MessagesChangeStateOnlyWhenTheyShould) {
    EXPECT_EQ(command->IsActive(), 0);
    command->OnMessage(platform::UM_COMMAND_SELECT, 1, 0);  // inactive
    EXPECT_EQ(command->GetPressed(), -1);
    command->OnMessage(platform::UM_SHOW_COMMANDS, 0xEF, 0);
    EXPECT_EQ(command->IsDirty(), 1);
    command->Draw();
    command->OnMessage(platform::UM_SHOW_COMMANDS, 0xEF, 0);  // same mask
    EXPECT_EQ(command->IsDirty(), 0);
    command->OnMessage(platform::UM_SHOW_COMMANDS, 0xFF, 0);
    EXPECT_EQ(command->IsDirty(), 1);
    command->OnMessage(platform::UM_COMMAND_SELECT, 1, 0);
    EXPECT_EQ(command->GetPressed(), 1);
    command->Draw();
    command->OnMessage(platform::UM_COMMAND_SELECT, 1, 0);  // already pressed
    EXPECT_EQ(command->IsDirty(), 0);
    command->OnMessage(platform::UM_SHOW_COMMANDS, 0x0F, 0);
    command->OnMessage(platform::UM_COMMAND_SELECT, 5, 0);  // disabled
    EXPECT_EQ(command->GetPressed(), 1);
    command->OnMessage(platform::UM_COMMAND_RESET, 0, 0);
    EXPECT_EQ(command->GetPressed(), -1);
    command->OnMessage(platform::UM_HIDE_COMMANDS, 0, 0);
    EXPECT_EQ(command->IsActive(), 0);
    // Inactive clicks do nothing.
    view->commandMode = 0;
    command->OnLButtonDown(1, BX(0), BY(0));
    EXPECT_EQ(view->commandMode, 0);
}

TEST_F(CommandPanelTest, HintsAreTheButtonLines) {
    command->OnMessage(platform::UM_SHOW_COMMANDS, 0xEF, 0);
    MoveTo(BX(6), BY(6));
    ASSERT_NE(command->GetText(), nullptr);
    EXPECT_EQ(std::string(command->GetText()), "L6");
    MoveTo(BX(4), BY(4));
    EXPECT_EQ(command->GetText(), nullptr);
    window.SetScreenFlags(1 | 8);
    MoveTo(BX(6), BY(6));
    EXPECT_EQ(command->GetText(), nullptr);
}

TEST_F(CommandPanelTest, DragEndingHerePutsTheItemBack) {
    CClientItem* sword = inventory->PickUpItem(0, 1);
    window.SetCarriedItem(sword, 0, nullptr, 2);
    command->OnLButtonUp(0, BX(0), BY(0));
    EXPECT_EQ(window.GetCarriedItem().item, nullptr);
    EXPECT_EQ(Pack()[0], sword);
    EXPECT_EQ(Counts(), (std::vector<int>{1, 3, 1, 1, 2500}));
}

}  // namespace
