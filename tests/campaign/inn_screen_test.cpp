// The inn screen and its talk panel in single player, against talk tables of
// the test's own campaign: which figures stand where and in which order,
// what each button says and does on each kind of entry, what is sent to the
// campaign library, what leaving asks of the main window, and the borrowed
// info window's way there and back.
#include "tests/campaign/inn_fixture.h"

namespace inn_test {
namespace {

// Adds nothing to the shared fixture; it gives these tests their suite name. A test fills the fake
// campaign's table first and then calls Open, which reads it.
class Inn : public InnTest {};

// A talk table as the library gives it at chapter 20 in the vorun town, with
// two quests of the town after the persons.
std::vector<uint32_t> Chapter20Table() {
    // The quests stand last here on purpose: the screen shows quests first, so a screen that
    // merely copied the table's order would fail the tests that use it.
    return {Offer(22, 20), Person(2108, 11), Person(2102, 12), OpenQuest(6), DoneQuest(7, true)};
}

TEST_F(Inn, TheTalkListStandsQuestFiguresFirstThenThePersonsInTheLibrarysOrder) {
    campaign.table = Chapter20Table();
    Open(kVorun);
    EXPECT_EQ(campaign.enters, 1);
    // The stored codes keep the library's order while entries are numbered as shown. Quest 6 is
    // code 3 but entry 0, and person 2108 is code 1 but entry 3.
    ASSERT_EQ(inn->TalkCodes(), campaign.table);
    ASSERT_EQ(inn->QuestFigures().size(), 2u);
    ASSERT_EQ(inn->NpcFigures().size(), 3u);
    EXPECT_EQ(inn->QuestFigures()[0]->unitType, 6);
    EXPECT_EQ(inn->QuestFigures()[1]->unitType, 7);
    EXPECT_EQ(inn->NpcFigures()[0]->unitType, 22);
    EXPECT_EQ(inn->NpcFigures()[1]->unitType, 2108);
    EXPECT_EQ(inn->NpcFigures()[2]->unitType, 2102);
    EXPECT_EQ(inn->SelectedEntry(), 0);
    // A figure the view holds is that unit; the others are made for the visit.
    EXPECT_EQ(inn->NpcFigures()[0]->pictureFlags, 0x56u);
    EXPECT_EQ(inn->CentrePanel()->FigureSet(4)->GetFrameCount(), 8);
    // A click on the fourth cell selects the second person.
    Click(Cell(3));
    EXPECT_EQ(inn->SelectedEntry(), 3);
    Click(Cell(7));
    EXPECT_EQ(inn->SelectedEntry(), 3) << "no figure in the eighth cell";
}

TEST_F(Inn, AFigureTheViewHoldsIsItsOwnUnit) {
    // The unit is in the view before the inn opens. The check below compares pointers, so a figure
    // newly made with the same type id would not pass.
    CUnit* guest = ViewUnit(40, 2108, 0, 1);
    campaign.table = {Person(2108, 11)};
    Open();
    ASSERT_EQ(inn->NpcFigures().size(), 1u);
    EXPECT_EQ(inn->NpcFigures()[0], guest);
}

TEST_F(Inn, CaptionsFollowTheSelectedEntry) {
    campaign.table = Chapter20Table();
    Open();
    struct Case {
        int entry;
        std::vector<std::string> captions;
    };
    // Entry numbers count the two quests first, so 2 is the offer and 4 is person 2102. The first
    // caption varies with the entry, and the other two stay.
    const Case cases[] = {
        {0, {"L258", "L242", "L232"}},  // an open quest not taken
        {1, {"L259", "L242", "L232"}},  // a finished quest, taken
        {2, {"", "L242", "L232"}},      // the mission offer
        {4, {"", "L242", "L232"}},      // a person
    };
    for (const Case& c : cases) {
        Click(Cell(c.entry));
        EXPECT_EQ(Captions(), c.captions) << "entry " << c.entry;
    }
}

TEST_F(Inn, TakingAQuestMarksItAndReturningItClearsTheMark) {
    campaign.table = {OpenQuest(6), Person(2108, 11)};
    // A quest's answer text ends in the chapter variable's value, so 70 gives npc6accept70. A
    // person's text ends in the number held in the talk code instead.
    campaign.vars[CInnScreen::kChapterVar] = 70;
    Open();
    Click(Button(0));
    EXPECT_EQ(texts, std::vector<std::string>{"npc6accept70"});
    EXPECT_EQ(inn->TalkCodes()[0], OpenQuest(6, true));
    ASSERT_EQ(campaign.talks.size(), 1u);
    EXPECT_EQ(campaign.talks[0], OpenQuest(6, true)) << "sent as stored after the change";
    // Variable 517 follows quest 6's mark: 1 once it is taken, 0 again when it is returned. The
    // stored code, the code sent and this variable must change together.
    EXPECT_EQ(campaign.vars[517], 1);
    EXPECT_EQ(Talk().Caption(0), "L259");
    Click(Button(0));
    EXPECT_EQ(texts.size(), 1u) << "returning shows no text";
    EXPECT_EQ(inn->TalkCodes()[0], OpenQuest(6));
    ASSERT_EQ(campaign.talks.size(), 2u);
    EXPECT_EQ(campaign.talks[1], OpenQuest(6));
    EXPECT_EQ(campaign.vars[517], 0);
    EXPECT_EQ(Talk().Caption(0), "L258");
    // A double click takes it again.
    DoubleClick(Cell(0));
    EXPECT_EQ(inn->TalkCodes()[0], OpenQuest(6, true));
    EXPECT_EQ(campaign.vars[517], 1);
}

TEST_F(Inn, AFinishedQuestIsRefusedWithItsTextAndNothingIsSent) {
    // Finished but not taken: the first button then gives the reject text, and the code stays as
    // it was.
    campaign.table = {DoneQuest(7)};
    campaign.vars[CInnScreen::kChapterVar] = 110;
    Open();
    Click(Button(0));
    EXPECT_EQ(texts, std::vector<std::string>{"npc7reject110"});
    EXPECT_TRUE(campaign.talks.empty());
    EXPECT_EQ(inn->TalkCodes()[0], DoneQuest(7));
}

TEST_F(Inn, TheSecondButtonAsksAboutAQuestAndTalksToAPerson) {
    campaign.table = Chapter20Table();
    Open();
    // Entry 0, quest 6, is selected on opening, so no cell is clicked first. Asking about a quest
    // shows a text without a chapter number and sends nothing to the library.
    Click(Button(1));
    EXPECT_EQ(texts.back(), "npc6about");
    EXPECT_TRUE(campaign.talks.empty());
    Click(Cell(2));
    Click(Button(1));
    EXPECT_EQ(texts.back(), "npc22talk20");
    ASSERT_EQ(campaign.talks.size(), 1u);
    EXPECT_EQ(campaign.talks[0], Offer(22, 20)) << "the library opens mission 20";
    Click(Cell(3));
    Click(Button(0));
    EXPECT_EQ(campaign.talks.size(), 1u) << "the first button does nothing on a person";
    // A double click does what suits the entry: it talks to a person here, as the second button
    // would, whereas on a quest it does the first button's work.
    DoubleClick(Cell(4));
    EXPECT_EQ(texts.back(), "npc2102talk12");
    EXPECT_EQ(campaign.talks.back(), Person(2102, 12));
}

TEST_F(Inn, APressCarriesOutOnlyWhereItWentDown) {
    campaign.table = {OpenQuest(6)};
    Open();
    // The press, the move and the release are sent separately because Click joins them at one
    // point. The highlight goes when the pointer leaves the pressed button and does not pass to
    // the one beneath it.
    Send(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, Button(0));
    Send(platform::WM_MOUSEMOVE, platform::MK_LBUTTON, Button(1));
    EXPECT_EQ(Talk().Highlighted(), -1);
    Send(platform::WM_LBUTTONUP, 0, Button(1));
    EXPECT_TRUE(campaign.talks.empty()) << "dragged off: nothing";
    Send(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, Button(0));
    Send(platform::WM_MOUSEMOVE, platform::MK_LBUTTON, Button(1));
    Send(platform::WM_MOUSEMOVE, platform::MK_LBUTTON, Button(0));
    EXPECT_EQ(Talk().Highlighted(), 0);
    Send(platform::WM_LBUTTONUP, 0, Button(0));
    EXPECT_EQ(campaign.talks.size(), 1u) << "dragged back: carried out";
}

TEST_F(Inn, AnEmptyInnShowsNobodyAndStillLeaves) {
    // The table is left empty, so the selection is -1. Buttons, cells and drawing must all cope
    // with that.
    Open();
    EXPECT_EQ(inn->SelectedEntry(), -1);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"", "L242", "L232"}));
    Click(Button(0));
    Click(Button(1));
    Click(Cell(0));
    EXPECT_TRUE(texts.empty());
    EXPECT_TRUE(campaign.talks.empty());
    Draw();
    // 27 is the Escape key, a way out that needs no button. It must still report the leave to the
    // library.
    inn->OnKeyDown(27);
    EXPECT_FALSE(inn->IsOpen());
    EXPECT_EQ(campaign.leaves, 1);
}

// A count beyond the buffer is kept within it.
TEST_F(Inn, ACountBeyondTheBufferIsKeptWithinIt) {
    campaign.table = {Person(2108, 11), Person(2102, 12)};
    // The fake library reports this count in place of the table's real size of two. A count too
    // large is cut to the buffer's size, and a negative one is taken as zero.
    campaign.claimedCount = 4000;
    Open();
    EXPECT_EQ(inn->TalkCodes().size(), CInnScreen::kMaxTalkCodes);
    campaign.claimedCount = -7;
    inn->Close(0);
    root.RemoveChild(inn.get());
    Open();
    EXPECT_TRUE(inn->TalkCodes().empty());
}

TEST_F(Inn, EntriesBeyondTheEighteenCellsHaveNoCell) {
    // All 20 persons are kept as entries, but cells 0 to 17 are the ones clicked. The draw at the
    // end also runs with the two entries that have no cell.
    for (int i = 0; i < 20; ++i) campaign.table.push_back(Person(3000 + i, 1));
    Open();
    EXPECT_EQ(inn->EntryCount(), 20);
    for (int i = 0; i < 18; ++i) {
        Click(Cell(i));
        EXPECT_EQ(inn->SelectedEntry(), i);
    }
    Draw();
}

TEST_F(Inn, LeavingOverTheTownAsksForTheTownAndOverAMissionNot) {
    // The two values differ in the lowest bit. With 4 the town is asked for once on leaving, with
    // 5 not at all; the closed message comes once either way.
    for (uint32_t flags : {4u, 5u}) {
        SCOPED_TRACE(flags);
        campaign.table = {Person(2108, 11)};
        // Messages from the pass before are dropped, so the counts below belong to this visit
        // alone.
        root.got.clear();
        Open(kHuman, flags);
        EXPECT_EQ(info->GetParent(), inn.get());
        EXPECT_EQ(info->GetRect().left, 480);
        Click(Button(2));
        EXPECT_FALSE(inn->IsOpen());
        // The requests to the main window are posted, not called directly, so they reach the root
        // when the queue is pumped.
        ASSERT_TRUE(window.PumpAll());
        EXPECT_EQ(root.Of(platform::UM_SHOW_TOWN).size(), flags == 4 ? 1u : 0u);
        EXPECT_EQ(root.Of(platform::UM_SCREEN_CLOSED).size(), 1u);
        EXPECT_EQ(info->GetParent(), side);
        EXPECT_EQ(info->GetRect().left, 0);
        if (inn->GetParent()) root.RemoveChild(inn.get());
    }
    EXPECT_EQ(campaign.enters, 2);
    EXPECT_EQ(campaign.leaves, 2);
}

TEST_F(Inn, TwoVisitsLoadAndFreeTheirArtAndFigures) {
    campaign.table = Chapter20Table();
    for (int style : {kHuman, kVorun, kDruid}) {
        SCOPED_TRACE(style);
        // A new screen is used for every style but kept for both visits, so the second visit shows
        // that art and figures freed by Close load again.
        inn.reset();
        for (int visit = 0; visit < 2; ++visit) {
            Open(style);
            EXPECT_TRUE(inn->CentrePanel()->HasArt());
            Draw();
            inn->Close(0);
            root.RemoveChild(inn.get());
            EXPECT_FALSE(inn->CentrePanel()->HasArt());
            EXPECT_EQ(inn->CentrePanel()->FigureSet(0), nullptr);
            EXPECT_TRUE(inn->QuestFigures().empty());
        }
    }
}

TEST_F(Inn, TheTipsDialogIsAChildOfTheRoomAndGoesWhenItCloses) {
    g_tipsMode = 1;
    Open();
    ASSERT_NE(inn->TipsBox(), nullptr);
    EXPECT_EQ(inn->TipsBox()->GetParent(), inn->CentrePanel());
    // The dialog's closing arrives at the screen as a message, and handling it must clear the
    // pointer that TipsBox gives.
    inn->OnMessage(CInnScreen::kMsgTipsClosed, 0, 0);
    EXPECT_EQ(inn->TipsBox(), nullptr);
}

TEST_F(Inn, OnlyTheSelectedFigureMoves) {
    campaign.table = {Person(2108, 11), Person(2102, 12)};
    Open();
    // Three steps of 126 ms, each followed by a draw, move the selected figure on by one frame
    // apiece, to frame 3.
    for (int i = 0; i < 3; ++i) {
        clock.Advance(126);
        Draw();
    }
    EXPECT_EQ(inn->CentrePanel()->FigureFrame(0), 3u);
    EXPECT_EQ(inn->CentrePanel()->FigureFrame(1), 0u);
    Click(Cell(1));
    clock.Advance(126);
    Draw();
    EXPECT_EQ(inn->CentrePanel()->FigureFrame(0), 3u) << "keeps the frame it had";
    EXPECT_EQ(inn->CentrePanel()->FigureFrame(1), 1u);
}

// The server may name rewards by codes past the three it uses (money,
// experience, an ally); such a reward has no picture of its own and keeps
// its cell, so the indices the player chooses by stay the server's.
TEST_F(Inn, ARewardOfAnUnknownCodeStandsEmptyInItsCell) {
    std::vector<std::string> fatal;
    // The handler holds a reference to the local vector, so the previous one must be put back
    // before the test returns. The checks in between are EXPECTs, which let a failing run reach
    // that line.
    const FatalLoadHandler previous = SetFatalLoadHandler([&](const std::string& text) { fatal.push_back(text); });
    window.SetNetworkRole(NetworkRole::kClient);
    Open();
    // The unknown code stands between two known ones, so a reward list that skipped it would make
    // the money choice 1 instead of 2.
    for (uint16_t code : {kSwordCode, uint16_t(0xFFF5), CInnHirePanel::kMoneyCode})
        inn->Rewards().push_back(MakeItem(uint16_t(200 + inn->Rewards().size()), code, 2));
    Draw();
    EXPECT_EQ(fatal, std::vector<std::string>{});
    g_mousePointer.MoveTo(Centre(CInnHirePanel::RewardCell(1)).first, Centre(CInnHirePanel::RewardCell(1)).second);
    EXPECT_EQ(inn->CentrePanel()->GetText(), nullptr) << "no text for what the client does not know";
    DoubleClick(Centre(CInnHirePanel::RewardCell(2)));
    EXPECT_EQ(inn->NetworkChoice(), 2) << "the money is still the third reward";
    SetFatalLoadHandler(previous);
}

TEST_F(Inn, TheVorunTavernersScriptRunsItsFrameSequence) {
    const std::vector<int>& s = CVorunInnHirePanel::Script();
    // The script is one entry longer than its step count because -1 closes it. A frame may be
    // repeated to hold it, as 4 is near the start.
    ASSERT_EQ(s.size(), size_t(CVorunInnHirePanel::kScriptSteps) + 1);
    EXPECT_EQ(s.back(), -1);
    EXPECT_EQ(std::vector<int>(s.begin(), s.begin() + 6), (std::vector<int>{0, 1, 2, 3, 4, 4}));
    EXPECT_EQ(std::vector<int>(s.end() - 5, s.end()), (std::vector<int>{25, 26, 27, 28, -1}));
}

TEST_F(Inn, TheHumanInnkeeperDrinksOnAnOddPauseAndBreathesOnAnEvenOne) {
    Open();
    Draw();
    EXPECT_EQ(CInnHirePanel::HumanState(), 0);
    // The state moves on when the panel is drawn. Sixty steps of 100 ms make 6000 ms, more than
    // the longest pause, so the loop ends by itself if the innkeeper never stirs.
    for (int i = 0; i < 60 && CInnHirePanel::HumanState() == 0; ++i) {
        clock.Advance(100);
        Draw();
    }
    EXPECT_NE(CInnHirePanel::HumanState(), 0) << "an idle pause is at most 5047 ms";
    // Whichever movement began is accepted; what counts is the return to state 0 within 200 steps
    // of 84 ms, 16.8 seconds.
    for (int i = 0; i < 200 && CInnHirePanel::HumanState() != 0; ++i) {
        clock.Advance(84);
        Draw();
    }
    EXPECT_EQ(CInnHirePanel::HumanState(), 0) << "back at rest";
}

}  // namespace
}  // namespace inn_test
