// The hero creation screen: the attribute budget step by step, the skill
// masks, the buttons, the portrait lists, the tips and the profile it
// fills, driven through the toolkit's own main window's scripted input.
#include "tests/campaign/char_create_fixture.h"

#include "media/mouse_pointer.h"
#include "platform/fs.h"
#include "server/hero_file.h"
#include "server/requests.h"

namespace {

using namespace chrgen_test;

// The scale's single steps up from 15 to 44.
constexpr int kStepCosts[] = {1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4, 5, 6, 7, 8, 10, 10, 12, 15, 16, 18, 22};

// Entry v - 15 of the table is the price of the step from v to v + 1, so the refund is asked for
// at v + 1. At v = 42 both calls must give entry 27, which is 16. If the two differed, stepping up
// and down would create or destroy points.
TEST(AttributeCosts, EveryStepCostsWhatTheStepBackReturns) {
    for (int v = 15; v <= 44; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(AttributeRaiseCost(v), kStepCosts[v - 15]);
        EXPECT_EQ(AttributeLowerRefund(v + 1), kStepCosts[v - 15]);
    }
}

using CharCreate = CharCreateTest;

// The budget rule is that the free points plus the scale cost of all four attributes stay
// constant. Each row is walked to its upper and then its lower limit, starting from a reset so
// that the rows don't influence each other.
TEST_F(CharCreate, EachAttributeGoesUpAndDownToTheBudgetsEdgeThroughItsButtons) {
    NewHero(0);
    Open();
    ASSERT_TRUE(screen->IsActive());
    // The reset state fixes the constant: four attributes at 25 and 100 points still free.
    const int total = 4 * StatPointCost(25) + 100;
    for (int row = 0; row < CChrGenStatsPanel::kRows; ++row) {
        SCOPED_TRACE(row);
        ClickAt(ButtonPoint(CChrGenButtonsPanel::kReset));
        ASSERT_EQ(Stats().freePoints, 100);
        const auto plus = StatPoint(row, CChrGenStatsPanel::kPartPlus), minus = StatPoint(row, CChrGenStatsPanel::kPartMinus);
        // More clicks than can succeed: 17 steps lead from 25 to 42 and cost 98 of the 100 points.
        // The other 13 clicks must change nothing, because 2 points don't pay for the next step.
        for (int i = 0; i < 30; ++i) ClickAt(plus);
        EXPECT_EQ(Stats().attributes[size_t(row)], 42);
        EXPECT_EQ(Stats().freePoints, 2);
        MoveTo(0, 0);
        EXPECT_EQ(Stats().Shown(row, false), CChrGenStatsPanel::kDisabled);  // the next step costs 16
        int sum = Stats().freePoints;
        for (int a : Stats().attributes) sum += StatPointCost(a);
        EXPECT_EQ(sum, total);
        // Again a surplus: 27 steps lead from 42 down to 15, and the remaining clicks must neither
        // go below 15 nor refund anything.
        for (int i = 0; i < 40; ++i) ClickAt(minus);
        EXPECT_EQ(Stats().attributes[size_t(row)], 15);
        // The ten steps from 15 to 25 cost 8 together, so 108 points are free here.
        EXPECT_EQ(Stats().freePoints, 100 + StatPointCost(25) - StatPointCost(15));
        EXPECT_EQ(Stats().Shown(row, true), CChrGenStatsPanel::kDisabled);
        // The profile follows every step; the other rows stay.
        EXPECT_EQ(profile.attributes[size_t(row)], 15);
        EXPECT_EQ(profile.attributes[size_t((row + 1) % 4)], 25);
    }
    // With the three others at 15 one attribute reaches 43, never 44.
    ClickAt(ButtonPoint(CChrGenButtonsPanel::kReset));
    // Ten steps down bring each of the three rows from 25 to 15 and return 8 points each, which
    // leaves 124 points for row 0.
    for (int row = 1; row < 4; ++row)
        for (int i = 0; i < 10; ++i) ClickAt(StatPoint(row, CChrGenStatsPanel::kPartMinus));
    // Reaching 42 takes 98 of the 124 points and 43 takes 16 more. The 10 left over are too few
    // for the 18 that the step to 44 costs.
    for (int i = 0; i < 30; ++i) ClickAt(StatPoint(0, CChrGenStatsPanel::kPartPlus));
    EXPECT_EQ(Stats().attributes[0], 43);
}

// A step is refused when its cost exceeds the free points, not merely because none are left. The
// attributes and points are set directly on the panel, to stand on a step of the scale that costs
// 0: the one from 16 to 17.
TEST_F(CharCreate, AFreeStepNeedsNoPointsAndHeldButtonsRepeat) {
    NewHero(0);
    Open();
    Stats().attributes = {16, 25, 25, 25};
    Stats().freePoints = 0;
    ClickAt(StatPoint(0, CChrGenStatsPanel::kPartPlus));
    EXPECT_EQ(Stats().attributes[0], 17);
    ClickAt(StatPoint(0, CChrGenStatsPanel::kPartPlus));
    EXPECT_EQ(Stats().attributes[0], 17);  // 17 -> 18 costs 1

    // The pointer's repeat message while the button is held steps again.
    Stats().freePoints = 10;
    const auto plus = StatPoint(1, CChrGenStatsPanel::kPartPlus);
    // The press itself makes the first step, from 25 to 26, before any repeat message arrives.
    Press(plus.first, plus.second);
    EXPECT_EQ(Stats().Shown(1, false), CChrGenStatsPanel::kOn);
    Stats().OnUser(platform::MK_LBUTTON, plus.first, plus.second);
    Stats().OnUser(0, plus.first, plus.second);  // no button held: no step
    Release();
    // One step from the press and one from the repeat with the button held. They cost 1 and 2, so
    // the 10 points set above can't be what stops the third message.
    EXPECT_EQ(Stats().attributes[1], 27);
    EXPECT_EQ(Stats().Shown(1, false), CChrGenStatsPanel::kOff);
}

// The sign tells what happens to the free points: raising takes them, so plus shows a negative
// number, and lowering gives them back.
TEST_F(CharCreate, HintsNameTheStepsWithTheirSigns) {
    NewHero(0);
    Open();
    Stats().attributes = {25, 38, 25, 25};
    struct Case {
        int row, part;
        const char* hint;
    };
    // At 38 the next step up costs 10 and the step back to 37 returns 8. At 25 the step back
    // returns 1.
    const Case cases[] = {{1, CChrGenStatsPanel::kPartPlus, "-10"}, {1, CChrGenStatsPanel::kPartMinus, "+8"},
                          {0, CChrGenStatsPanel::kPartValue, "L15 = 25"}, {0, CChrGenStatsPanel::kPartMinus, "+1"}};
    for (const Case& k : cases) {
        const auto p = StatPoint(k.row, k.part);
        // GetText takes no coordinates and goes by the pointer's position, so moving the pointer
        // is enough and no input message has to be sent.
        g_mousePointer.MoveTo(p.first, p.second);
        const char* hint = Stats().GetText();
        ASSERT_TRUE(hint) << k.hint;
        EXPECT_STREQ(hint, k.hint);
    }
    g_mousePointer.MoveTo(CChrGenStatsPanel::kPointsBox.left + 2, CChrGenStatsPanel::kPointsBox.top + 2);
    EXPECT_STREQ(Stats().GetText(), "L273");
    g_mousePointer.MoveTo(17, CChrGenStatsPanel::NameTop(2) + 1);
    EXPECT_STREQ(Stats().GetText(), "L157");
    // A point on no part of the panel gives a null pointer, not an empty string, so a caller has
    // to test for it.
    g_mousePointer.MoveTo(5, 5);
    EXPECT_EQ(Stats().GetText(), nullptr);
}

// SkillAt takes display coordinates and returns a choice from 0, or -1 where there is none. Both
// classes are checked because each has its own choice positions and its own run of hint texts:
// L171 onward for the fighter, L176 onward for the mage.
TEST_F(CharCreate, TheMasksNameEachChoiceAndNothingElse) {
    for (const bool mage : {false, true}) {
        SCOPED_TRACE(mage ? "mage" : "fighter");
        NewHero(mage ? CCharacterProfile::kMage : 0);
        Open();
        ASSERT_EQ(screen->IsMage(), mage ? 1 : 0);
        for (int c = 0; c < CChrGenSkillPanel::kChoices; ++c) {
            const auto p = ChoicePoint(mage, c);
            EXPECT_EQ(Skill().SkillAt(p.first, p.second), c) << c;
            g_mousePointer.MoveTo(p.first, p.second);
            EXPECT_STREQ(Skill().GetText(), ("L" + std::to_string((mage ? 176 : 171) + c)).c_str());
        }
        EXPECT_EQ(Skill().SkillAt(170, 10), -1);   // the column's background
        EXPECT_EQ(Skill().SkillAt(100, 100), -1);  // the attribute panel
        EXPECT_EQ(Skill().SkillAt(500, 100), -1);  // the buttons
        screen->Cancel();
        EXPECT_EQ(Skill().SkillAt(ChoicePoint(mage, 0).first, ChoicePoint(mage, 0).second), -1);  // closed
        // The screen has to be off the root before the next turn of the loop, since Open adds it
        // as a child again.
        TakeOff();
    }
}

// The mask is 100 rows high and filled with one value, so a point inside it finds choice 0. Points
// below its last row must give -1 and not an entry looked up beyond the picture's data.
TEST_F(CharCreate, AMaskSmallerThanThePanelHasNoChoicesOutsideIt) {
    std::vector<uint8_t> mask(320 * 100, 255);
    kit::Palette grey{};
    // Written before Open, so that the visit finds this mask in place of the one the fixture drew.
    dir.Write("graphics/interface/chrgen/fighter/mask.bmp", kit::BuildBmp8(320, 100, mask, grey));
    NewHero(0);
    Open();
    EXPECT_EQ(Skill().SkillAt(200, 50), 0);
    EXPECT_EQ(Skill().SkillAt(200, 300), -1);
    EXPECT_EQ(Skill().SkillAt(470, 470), -1);
}

// The profile counts starting skills from 1 and the panel counts choices from 0, so skill 2 opens
// with choice 1 selected, and a click on choice 4 stores 5.
TEST_F(CharCreate, AChoiceSelectsTheSkillAndReplacesTheTipOnceAVisit) {
    NewHero(CCharacterProfile::kMage);
    profile.startingSkill = 2;
    Open();
    ASSERT_TRUE(screen->TipsDialog());
    EXPECT_EQ(Skill().selected, 1);
    EXPECT_EQ(Skill().states[1], CChrGenSkillPanel::kSelected);
    ClickAt(ChoicePoint(true, 4));
    EXPECT_EQ(Skill().selected, 4);
    EXPECT_EQ(Skill().states[1], 0);
    // Masked, unlike the check on opening: the pointer still rests on the clicked choice, so its
    // state may hold other bits besides the selected one.
    EXPECT_EQ(Skill().states[4] & CChrGenSkillPanel::kSelected, CChrGenSkillPanel::kSelected);
    EXPECT_EQ(profile.startingSkill, 5);
    EXPECT_EQ(screen->TipCount(), 1);
    ClickAt(ChoicePoint(true, 0));
    EXPECT_EQ(profile.startingSkill, 1);
    // The second choice of the same visit still changes the skill but leaves the count at 1, so
    // the tip is replaced by the first choice alone.
    EXPECT_EQ(screen->TipCount(), 1);
    // A click on the background chooses nothing.
    ClickAt({170, 10});
    EXPECT_EQ(profile.startingSkill, 1);
    EXPECT_EQ(Skill().selected, 0);

    // The tips box's close button takes it away; the next visit brings it back.
    screen->OnMessage(platform::UM_TOGGLE_TIP, 0, 0);
    EXPECT_EQ(screen->TipsDialog(), nullptr);
    // The tips box is a child of the skill panel, so closing it must also take it out of the
    // panel's children.
    EXPECT_TRUE(Skill().Children().empty());
    screen->Accept();
    TakeOff();
    Open();
    EXPECT_TRUE(screen->TipsDialog());
    // The count starts again with each visit, which lets the first choice of the new visit replace
    // the tip once more.
    EXPECT_EQ(screen->TipCount(), 0);

    // A starting skill outside 1-5 selects nothing.
    screen->Accept();
    TakeOff();
    profile.startingSkill = 9;
    // With the tips mode off, opening makes no tips box. TearDown puts the saved mode back.
    g_tipsMode = 0;
    Open();
    EXPECT_EQ(screen->TipsDialog(), nullptr);
    for (int32_t s : Skill().states) EXPECT_EQ(s, 0);
}

// The shine runs on the test's clock and moves on when the panel is drawn, so each step here
// advances the time and then draws.
TEST_F(CharCreate, TheShineStartsAfterTheLastPointedChoiceAndWalksAllFive) {
    NewHero(0);
    Open();
    auto& shine = CChrGenSkillPanel::SharedShine();
    shine = {};  // shared by every visit: this one starts from the beginning
    const auto on2 = ChoicePoint(false, 2);
    g_mousePointer.MoveTo(on2.first, on2.second);
    // This draw sees the pointer on choice 2, which is why the walk below begins at 3.
    Skill().Draw();
    clock.Advance(600);
    Skill().Draw();
    EXPECT_EQ(shine.drawn, -1);  // resting on a choice
    g_mousePointer.MoveTo(170, 10);
    std::vector<int> lit;
    for (int i = 0; i < 14; ++i) {
        clock.Advance(160);
        Skill().Draw();
        // Draws without a lit choice are skipped and repeated draws of the same one count once, so
        // the list holds the order of the choices and not their timing.
        if (shine.drawn >= 0 && (lit.empty() || lit.back() != shine.drawn)) lit.push_back(shine.drawn);
    }
    EXPECT_EQ(lit, (std::vector<int>{3, 4, 0, 1, 2, 3}));  // from 4 back to 0, and round again
    // The first choice of the visit stops it.
    ClickAt(ChoicePoint(false, 1));
    // The pointer is moved off the choices again, because resting on one would hold the shine back
    // by itself and hide whether the click stopped it.
    g_mousePointer.MoveTo(170, 10);
    clock.Advance(2000);
    Skill().Draw();
    EXPECT_EQ(shine.drawn, -1);
}

// Pressing OK and releasing on Back must trigger neither button. Escape doesn't close the screen,
// while Return closes it with the same result as OK.
TEST_F(CharCreate, AButtonActsOnlyWhenPressedAndReleasedOnItAndEnterIsOk) {
    NewHero(0);
    Open();
    const auto ok = ButtonPoint(CChrGenButtonsPanel::kOk), back = ButtonPoint(CChrGenButtonsPanel::kBack);
    Press(ok.first, ok.second);
    EXPECT_EQ(Buttons().pressed, CChrGenButtonsPanel::kOk);
    MoveTo(back.first, back.second);
    Release();
    MoveTo(300, 300);  // leaving the panel clears both states
    EXPECT_EQ(Buttons().pressed, -1);
    EXPECT_TRUE(screen->IsShown());
    EXPECT_EQ(Closings(), 0u);

    HostKey(platform::VK_ESCAPE);
    EXPECT_TRUE(screen->IsShown());

    ClickAt(back);
    EXPECT_FALSE(screen->IsShown());
    EXPECT_EQ(screen->GetResult(), int32_t(platform::UM_CANCEL));
    EXPECT_EQ(Closings(), 1u);
    // Closing releases the panels' pictures at once, before the screen is taken off the root.
    EXPECT_FALSE(Stats().ArtLoaded());
    EXPECT_FALSE(Skill().ArtLoaded());
    TakeOff();

    Open();
    HostKey(platform::VK_RETURN);
    EXPECT_FALSE(screen->IsShown());
    EXPECT_EQ(screen->GetResult(), int32_t(platform::UM_OK));
    EXPECT_EQ(Closings(), 2u);
    // The closing message carries the screen's own address in wParam, which tells the receiver
    // which screen has closed.
    EXPECT_EQ(root.Of(platform::UM_SCREEN_CLOSED).back().wParam, reinterpret_cast<uintptr_t>(screen));
}

// The window's rectangle is relative to its parent. In the side bar, which starts at 480, it spans
// 0 to 160; as a child of the screen it must span 480 to 640 to stay at the same place on the
// display.
TEST_F(CharCreate, TheInfoWindowIsBorrowedForAVisitAndGivenBack) {
    NewHero(0);
    Open();
    EXPECT_EQ(info->GetParent(), screen);
    EXPECT_EQ(info->GetRect().left, 480);
    EXPECT_EQ(info->GetRect().right, 640);
    EXPECT_EQ(screen->Children().back(), info);
    screen->Cancel();
    EXPECT_EQ(info->GetParent(), sideBar.get());
    EXPECT_EQ(info->GetRect().left, 0);
    TakeOff();
    Open();
    EXPECT_EQ(info->GetParent(), screen);
    // Still 480 on the second visit: a shift that wasn't undone on closing would add up to 960.
    EXPECT_EQ(info->GetRect().left, 480);
    EXPECT_TRUE(Stats().ArtLoaded());
}

// The list is picked by sex and class, and stepping wraps around at its ends. Each step reaches
// the screen, the profile and the preview hero, whose portrait is also marked stale.
TEST_F(CharCreate, PortraitsStepThroughTheListOfTheHerosKindFromItsStartEachVisit) {
    WritePortraitLists(R"({"Multiplayer": {"FacesMF": {"ints": [10, 11, 12]}, "FacesFM": {"ints": [7]}}})");
    NewHero(0);
    Open();
    ASSERT_EQ(screen->PortraitList(CCharCreateScreen::kMaleFighter), (std::vector<uint16_t>{10, 11, 12}));
    screen->OnMessage(platform::UM_NEXT_PORTRAIT, 0, 0);
    EXPECT_EQ(screen->Portrait(), 11);
    EXPECT_EQ(profile.portrait, 11);
    EXPECT_EQ(view->ownHero->colourVariant, 11);
    EXPECT_NE(view->ownHero->pictureFlags & kPicPortraitStale, 0u);
    screen->Accept();
    TakeOff();

    Open();
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        screen->OnMessage(platform::UM_PREV_PORTRAIT, 0, 0);
        seen.push_back(screen->Portrait());
    }
    // The first step back wraps from the start of the list to 12. Had the position of the last
    // visit been kept, at 11, the first value would be 10.
    EXPECT_EQ(seen, (std::vector<int>{12, 11, 10}));
    screen->Accept();
    TakeOff();

    // An empty list and single play change nothing.
    NewHero(CCharacterProfile::kMage);
    Open();
    // The file has no list for a male mage, so there is nothing to step through and the portrait
    // stays 10.
    screen->NextPortrait();
    EXPECT_EQ(screen->Portrait(), 10);
    screen->Accept();
    TakeOff();
    host.SetNetworkRole(NetworkRole::kSinglePlayer);
    NewHero(0);
    Open();
    // Here the male fighter's list does have three entries, so it is single play that keeps the
    // portrait from changing.
    screen->NextPortrait();
    EXPECT_EQ(screen->Portrait(), 10);
}

// No portrait file is written in this test, so opening has to cope with its absence: every list is
// empty and the screen still shows.
TEST_F(CharCreate, AMissingPortraitFileLeavesTheListsEmptyInsteadOfThrowing) {
    NewHero(0);
    ASSERT_NO_THROW(Open());
    for (int l = 0; l < CCharCreateScreen::kLists; ++l) EXPECT_TRUE(screen->PortraitList(CCharCreateScreen::List(l)).empty());
    EXPECT_TRUE(screen->IsShown());
}

// Follows the choices from the clicks through the profile into the written file and reads them
// back. The attributes fit the budget: five steps down return 5 points, and six steps up from 25
// cost 13.
TEST_F(CharCreate, TheNewHerosFileHoldsWhatThePlayerChose) {
    WritePortraitLists(R"({"Multiplayer": {"FacesFM": {"ints": [1, 2, 3]}}})");
    NewHero(CCharacterProfile::kMage | CCharacterProfile::kFemale, "Ann");
    Open();
    ClickAt(ButtonPoint(CChrGenButtonsPanel::kReset));
    for (int i = 0; i < 5; ++i) ClickAt(StatPoint(0, CChrGenStatsPanel::kPartMinus));  // body 20
    for (int i = 0; i < 6; ++i) ClickAt(StatPoint(2, CChrGenStatsPanel::kPartPlus));   // mind 31
    ClickAt(ChoicePoint(true, 3));                                                      // earth
    screen->OnMessage(platform::UM_NEXT_PORTRAIT, 0, 0);                                // portrait 2
    ClickAt(ButtonPoint(CChrGenButtonsPanel::kOk));
    ASSERT_EQ(screen->GetResult(), int32_t(platform::UM_OK));
    // What the main window does with OK in network play.
    profile.stateFlags |= CCharacterProfile::kStateFinished;
    profile.WriteNewHeroFile();

    // The new hero's file is the last one in the profile's list of names.
    const std::vector<uint8_t> bytes = platform::ReadWholeFile(platform::ResolvePath(profile.fileNames.back()));
    HeroFileReader reader;
    ASSERT_EQ(reader.Read(bytes.data(), bytes.size()), 1);
    ASSERT_TRUE(reader.header && reader.statistics);
    EXPECT_EQ(reader.header->Name(), "Ann");
    // Choice 3 on the panel is stored counted from 1, as 4.
    EXPECT_EQ(reader.header->skillByte, 4);
    // The header's pictureFlags holds the portrait number picked above, the second entry of the
    // list.
    EXPECT_EQ(reader.header->pictureFlags, 2);
    EXPECT_NE(reader.header->stateFlags & CCharacterProfile::kStateFinished, 0);
    // The order is body, reaction, mind, spirit; the two attributes that weren't clicked keep the
    // 25 of the reset.
    EXPECT_EQ(HeroAttributeValues(reader.header->kind, *reader.statistics), (std::array<int32_t, 4>{20, 25, 31, 25}));
}

// The name must match exactly: a different case, a trailing space or an empty name isn't reserved,
// nor are the table lines on either side of the four defaults.
TEST_F(CharCreate, OnlyTheDefaultNamesAreReserved) {
    const std::pair<const char*, int> cases[] = {{"L23", 1}, {"L24", 1}, {"L25", 1}, {"L26", 1}, {"Unnamed", 1},
                                                 {"L22", 0}, {"L27", 0}, {"unnamed", 0}, {"L23 ", 0}, {"", 0}};
    for (auto [name, reserved] : cases) EXPECT_EQ(IsReservedHeroName(name), reserved) << name;
}

}  // namespace
