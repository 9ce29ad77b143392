// Selecting by band and click over drawn rectangles, the summary the panels
// are told, the control groups, the scroll target and the row search.
#include "client/orders/spell_entries.h"
#include "platform/messages.h"
#include "tests/client/orders_fixture.h"
#include "tests/world/demo_rules.h"
#include "world/spellbook.h"

namespace {

using namespace orders_test;

// Drives the view's selection code with three units and a structure at fixed screen rectangles.
// The outcome is read from the objects' selected flags, the view's summary fields and the messages
// kept by the recording panels. Tests that set the flags by hand call UpdateSelection before
// reading anything derived from them, as the summary is worked out from the flags there. One
// further fixture swaps in a view of known size for scrolling and row lookup, and another loads
// the demo rules for the spell hints summed over casters.
class Selection : public OrdersTest {
protected:
    void SetUp() override {
        OrdersTest::SetUp();
        a_ = AddUnit(0x10, own_);
        b_ = AddUnit(0x11, own_);
        e_ = AddUnit(0x20, enemy_);
        house_ = AddStructure(0x30, own_);
        // Drawn in id order: the enemy on top of a, the house last.
        Drawn(0x10, {100, 100, 120, 120});
        Drawn(0x11, {200, 100, 220, 120});
        Drawn(0x20, {105, 105, 125, 125});
        Drawn(0x30, {300, 300, 340, 340});
        view_->UpdateSelection();
    }
    // The modifiers are window state, not arguments, so they are set for this one call and
    // released again; a Shift left down would turn the next plain band into a toggle. A band of a
    // few pixels acts as a click.
    void Band(CRect r, bool shift = false, bool alt = false) {
        window_.SetModifierKeys(shift, false, alt);
        view_->SelectInRect(r);
        window_.SetModifierKeys(false, false, false);
    }
    // Gives 0 while nothing has been sent, so a check fails cleanly instead of reading the back of
    // an empty list.
    uint32_t LastSideBar() const { return sideBar_.got.empty() ? 0 : sideBar_.got.back().first; }
    VoicedUnit *a_, *b_, *e_;
    CStructure* house_;
};

TEST_F(Selection, ABandOverEnemiesOnlyChangesNothingAndKeepsTheMode) {
    a_->selected = 1;
    view_->UpdateSelection();
    view_->commandMode = 2;
    Band({121, 121, 160, 160});  // only the enemy's lower corner, mostly
    // Of a's 400 pixels 16 by 16 = 256 are covered, more than half, so the own unit is picked even
    // though the enemy is covered completely.
    Band({104, 104, 126, 126});  // the enemy whole, a only partly: a is more than half inside
    EXPECT_EQ(Selected(), (std::vector<uint16_t>{0x10}));
    // The band above did make a selection, so the mode is set afresh and the last check speaks for
    // the next band alone.
    view_->commandMode = 2;
    Band({110, 121, 130, 130});  // enemy part only
    EXPECT_EQ(Selected(), (std::vector<uint16_t>{0x10}));
    EXPECT_EQ(view_->commandMode, 2);
}

TEST_F(Selection, AClickSelectsTheTopObjectWhateverItsOwner) {
    // This point lies in the part from 105 to 120 that a and the enemy share, so only the drawing
    // order can decide.
    Band({110, 110, 112, 112});
    EXPECT_EQ(Selected(), (std::vector<uint16_t>{0x20})) << "the enemy is drawn over a";
    EXPECT_TRUE(view_->commandFlags & 4);
    EXPECT_EQ(view_->GetCommandMask(), 0u);
    EXPECT_EQ(LastSideBar(), 1034u);
    Band({400, 400, 402, 402});
    EXPECT_TRUE(Selected().empty()) << "a click on the ground deselects";
    EXPECT_EQ(view_->selectedCount, 0);
    // The pointer outlives the selection, so a selectedCount of 0 is the sign of an empty one, not
    // a null pointer here.
    ASSERT_NE(view_->firstSelected, nullptr) << "the last first selected object stays";
    EXPECT_EQ(view_->firstSelected->id, 0x20);
    Band({310, 310, 312, 312});
    EXPECT_TRUE(Selected().empty()) << "a click never selects a structure";
}

TEST_F(Selection, MoreThanHalfInsideIsNeeded) {
    // b covers 400 pixels. Ten columns of 20 make 200, which is not more than half; the eleventh
    // makes 220 and b is taken.
    Band({200, 100, 210, 120});  // exactly half of b
    EXPECT_TRUE(Selected().empty());
    Band({200, 100, 211, 120});
    EXPECT_EQ(Selected(), (std::vector<uint16_t>{0x11}));
    EXPECT_EQ(LastSideBar(), 1033u);
    EXPECT_EQ(sideBar_.got.back().second, 0xEFu);
}

TEST_F(Selection, ShiftToggles) {
    a_->selected = 1;
    view_->UpdateSelection();
    Band({90, 90, 350, 350}, true);  // a, b, the house toggled; the enemy is not own
    EXPECT_EQ(Selected(), (std::vector<uint16_t>{0x11, 0x30}));
    Band({201, 101, 203, 103}, true);  // a click toggles the top one only
    EXPECT_EQ(Selected(), (std::vector<uint16_t>{0x30}));
    EXPECT_TRUE(view_->commandFlags & 0x20);
    EXPECT_EQ(LastSideBar(), 1034u) << "structures take no commands";
}

TEST_F(Selection, TheSummaryNamesClassesHeroesAndTheInventoryUnit) {
    // The last argument adds the unit already selected, so the first summary sees the air unit
    // alone.
    auto* air = AddUnit<CAirUnit>(0x12, own_, true);
    (void)air;
    view_->UpdateSelection();
    EXPECT_EQ(view_->commandFlags, 0u) << "an air unit is not bit 0";
    a_->selected = 1;
    a_->pictureFlags = kPicHero;
    view_->UpdateSelection();
    EXPECT_EQ(view_->commandFlags, 1u | 8u);
    EXPECT_EQ(inventory_.attached.back(), nullptr) << "two selected";
    view_->objects[0x12]->selected = 0;
    view_->UpdateSelection();
    EXPECT_EQ(inventory_.attached.back(), a_);
    EXPECT_EQ(infoWindow_.got.back().first, 1040u);
    // a is still selected and still a hero, yet the earlier 1 | 8 loses bit 0 once these screen
    // flags are set.
    window_.SetScreenFlags(0x80);
    view_->UpdateSelection();
    EXPECT_EQ(view_->commandFlags, 8u) << "outside the mission the flags are 8";
}

TEST_F(Selection, GroupsFromDigitsWithEachModifier) {
    // Takes Ctrl before Shift, while SetModifierKeys wants Shift first; the call below swaps them.
    // The keys are released after each digit so that no modifier reaches the next one.
    auto key = [&](char k, bool ctrl, bool shift, bool alt) {
        window_.SetModifierKeys(shift, ctrl, alt);
        EXPECT_EQ(view_->OnKeyDown(uint32_t(k)), 1);
        window_.SetModifierKeys(false, false, false);
    };
    a_->selected = 1;
    a_->AddToGroup(1);
    view_->UpdateSelection();
    key('5', true, false, false);  // a becomes group 5 alone
    EXPECT_EQ(a_->groups, 1u << 5);
    b_->selected = 1;
    a_->selected = 0;
    view_->UpdateSelection();
    key('3', true, true, false);  // b joins group 3
    key('5', true, true, false);  // and group 5, keeping 3
    // Ctrl alone replaced a's group 1 by 5, whereas Ctrl with Shift adds, so b holds bits 3 and 5:
    // 8 + 32 = 40.
    EXPECT_EQ(b_->groups, 1u << 3 | 1u << 5);
    key('3', false, false, false);
    EXPECT_EQ(Selected(), (std::vector<uint16_t>{0x11}));
    a_->AddToGroup(4);
    key('4', false, true, false);
    EXPECT_EQ(Selected(), (std::vector<uint16_t>{0x10, 0x11})) << "Shift adds the group";
    key('4', false, false, false);
    EXPECT_EQ(Selected(), (std::vector<uint16_t>{0x10})) << "alone it replaces";
    // Unit positions are in 1/256 of a tile, so this puts a on tile (30, 40). The pending scroll
    // is the distance from the present scroll, not a target: in a view 20 tiles wide x would give
    // 30 - 10 - 8 = 12.
    a_->x = 30 * 256;
    a_->y = 40 * 256;
    view_->scrollX = view_->scrollY = 8;
    key('4', false, false, true);
    EXPECT_EQ(view_->pendingScrollX, 30 - view_->viewTilesW / 2 - 8);
    EXPECT_EQ(view_->pendingScrollY, 40 - view_->viewTilesH / 2 - 8);
}

TEST_F(Selection, AGroupCannotBeSetFromASelectionLedByAnEnemy) {
    e_->selected = 1;
    a_->selected = 1;
    view_->UpdateSelection();
    ASSERT_EQ(view_->firstSelected, a_);
    // The enemy comes first in id order once a is gone.
    a_->selected = 0;
    b_->selected = 0;
    // Id 0x05 sorts before 0x11, so this enemy becomes firstSelected although b is selected too.
    // The digit then has to leave b without a group.
    auto* early = AddUnit(0x05, enemy_, true);
    b_->selected = 1;
    view_->UpdateSelection();
    ASSERT_EQ(view_->firstSelected, early);
    window_.SetModifierKeys(false, true, false);
    view_->OnKeyDown('2');
    window_.SetModifierKeys(false, false, false);
    EXPECT_EQ(b_->groups, 0u);
}

TEST_F(Selection, AltClickSelectsTheWholeGroup) {
    a_->AddToGroup(3);
    b_->AddToGroup(3);
    // Only b lies under the click; a can come in solely through group 3, which both share.
    Band({201, 101, 203, 103}, false, true);
    EXPECT_EQ(Selected(), (std::vector<uint16_t>{0x10, 0x11}));
}

TEST_F(Selection, SelectAllTakesTheLivingVisibleOwnUnits) {
    b_->deathStage = 2;
    auto* hidden = AddUnit(0x13, own_);
    hidden->pictureFlags = kPicHidden;
    // An enemy selected beforehand shows that the call replaces the selection instead of adding to
    // it. The own house stays out as well, since it is no unit.
    e_->selected = 1;
    view_->SelectAllOwnUnits();
    EXPECT_EQ(Selected(), (std::vector<uint16_t>{0x10}));
}

TEST_F(Selection, ARightClickCancelsAModeFirstThenTheSelection) {
    a_->selected = 1;
    view_->UpdateSelection();
    view_->commandMode = 4;
    // One cancel does one thing: while a mode is active it ends the mode and leaves the units
    // selected, so a second is needed to drop them.
    view_->OnMessage(platform::UM_VIEW_CANCEL, 0, 0);
    EXPECT_EQ(view_->commandMode, 0);
    EXPECT_EQ(commandPanel_.got.back().first, 1035u);
    EXPECT_EQ(Selected().size(), 1u);
    view_->OnMessage(platform::UM_VIEW_CANCEL, 0, 0);
    EXPECT_TRUE(Selected().empty());
}

class ViewGeometry : public OrdersTest {
protected:
    void SetUp() override {
        OrdersTest::SetUp();
        TearDownViewOnly();
        StartView(800, 600, 64, 64);
        view_->ownPlayer = nullptr;
        view_->panels.miniMap = &miniMap_;
    }
    // The qualified call runs the ViewFixture teardown alone and bypasses the overrides, so the
    // rest of the fixture stays up for the StartView that follows.
    void TearDownViewOnly() {
        view_.reset();
        ViewFixture::TearDown();
    }
};

TEST_F(ViewGeometry, ScrollToClampsToTheBorderOfEightTiles) {
    ASSERT_EQ(view_->viewTilesW, 20);
    ASSERT_EQ(view_->viewTilesH, 18);
    view_->scrollX = view_->scrollY = 8;
    view_->ScrollTo(0, 0);
    EXPECT_EQ(view_->pendingScrollX, 0);
    EXPECT_EQ(view_->pendingScrollY, 0);
    view_->ScrollTo(1000, 1000);
    // The map is 64 tiles wide with 8 kept as border, so the furthest scroll is 64 - 8 - 20 = 36
    // across and 64 - 8 - 18 = 38 down.
    EXPECT_EQ(8 + view_->pendingScrollX, 36);
    EXPECT_EQ(8 + view_->pendingScrollY, 38);
    EXPECT_EQ(miniMap_.got.back().first, 1032u);
}

TEST_F(ViewGeometry, TheRowUnderAPointFollowsTheTerrainAndBelowTheLastItIsPastTheView) {
    view_->scrollX = view_->scrollY = 20;
    Altitude(25 + 20, 4 + 20) = 16;  // lifts a corner of row 3
    view_->ComputeTerrainGeometry();
    // Rows are 32 pixels high and these columns are away from the lifted corner, so plain division
    // holds: 69 / 32 = 2, and 351 / 32 = 10 on that row's last line.
    EXPECT_EQ(view_->ScreenToMapRow(40, 2 * 32 + 5), 2);
    EXPECT_EQ(view_->ScreenToMapRow(64, 10 * 32 + 31), 10);
    // A point below the last row or right of the view yields viewTilesH + 4, here 22, so callers
    // get a row past the view rather than an error code.
    EXPECT_EQ(view_->ScreenToMapRow(100, 5000), view_->viewTilesH + 4);
    EXPECT_EQ(view_->ScreenToMapRow(5000, 10), view_->viewTilesH + 4);
}

class CasterHints : public OrdersTest {
protected:
    // The rules live in the global g_staticData, so they are loaded once for the whole suite and
    // cleared after it, not for each test.
    static void SetUpTestSuite() { world_test::LoadDemoRules(); }
    static void TearDownTestSuite() { g_staticData.Clear(); }
};

TEST_F(CasterHints, TwoCastersSumDamageAndSpanTheirLevels) {
    auto* weak = AddUnit(0x10, own_, true);
    auto* strong = AddUnit(0x11, own_, true);
    for (CUnit* u : {static_cast<CUnit*>(weak), static_cast<CUnit*>(strong)}) {
        u->picture = 23;
        u->spellEntries = 1u << 0;  // entry 0: spell 1
    }
    Spell probe(kSpellIdOfEntry[0]);
    // Spheres count from 1 and skills from 0. A sphere of 0 would wrap to a huge size_t here, and
    // the assertion below stops it before it is used as an index.
    const size_t sphere = size_t(probe.GetSphere() - 1);
    ASSERT_LT(sphere, 5u);
    weak->skills[sphere] = 40;
    weak->stats[1] = 10;
    strong->skills[sphere] = 90;
    strong->stats[1] = 40;
    view_->UpdateSelection();

    // Each caster's power is worked out separately from its own skill and stats[1]; the hint must
    // hold the sum of both minimums and of both maximums, each maximum being damageMin +
    // damageRange.
    Spell w(kSpellIdOfEntry[0]), s(kSpellIdOfEntry[0]);
    w.SetPowerFromSkill(40, 10);
    s.SetPowerFromSkill(90, 40);
    EXPECT_EQ(view_->hintDamageMinSum[0], w.damageMin + s.damageMin);
    EXPECT_EQ(view_->hintDamageMaxSum[0], w.damageMin + w.damageRange + s.damageMin + s.damageRange);
    EXPECT_EQ(view_->hintLevelMin[0], std::min(w.level, s.level));
    EXPECT_EQ(view_->hintLevelMax[0], std::max(w.level, s.level));
    EXPECT_LT(view_->hintLevelMin[0], view_->hintLevelMax[0]) << "the two powers differ";
    EXPECT_EQ(view_->hintCost[0], w.manaCost);
    EXPECT_EQ(view_->hintCost[1], 0xFFFF) << "no caster knows entry 1";
    EXPECT_EQ(view_->knownEntries, 1u);
    // With casters selected the mask has bit 0x10 too, which is missing from the 0xEF the side bar
    // gets for b.
    EXPECT_EQ(view_->GetCommandMask(), 0xFFu);
}

}  // namespace
