// What follows each closed screen in the real main window, and the campaign
// and mission messages that move a campaign along: victory, defeat, the
// server's mission events and the location entered next.
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "campaign/global_map_screen.h"
#include "client/objects/unit.h"
#include "client/orders/view_panels.h"
#include "client/view/game_view.h"
#include "media/sfx_registry.h"
#include "media/sound.h"
#include "platform/messages.h"
#include "resources/text_table.h"
#include "server/game_server.h"
#include "shell/core/scenario_functions.h"
#include "shell/dialogs/std_dialogs.h"
#include "shell/screens/shell_screens.h"
#include "tests/shell/main_window_fixture.h"
#include "ui/toolkit/text_list.h"
#include "worldmap/cplayer.h"

namespace {

using shell::CMainWindow;
using namespace platform;

// A campaign library in a table: the variables, one current location and
// the offered list, and what the main window told it.
struct FakeCampaign {
    // The table's functions capture nothing, so they find the fake through this pointer. Only one
    // fake may exist at a time: a second would take the pointer over, and the destructor of either
    // clears it.
    static inline FakeCampaign* current = nullptr;
    int32_t vars[SCENARIO_VAR_COUNT] = {};
    CScenarioLocation here{SCENARIO_LOCATION_MISSION, 10, {40, 50, 40, 50}};
    CScenarioLocation next{SCENARIO_LOCATION_MISSION, 20, {70, 80, 70, 80}};
    // Points at a member of this same object, so a copy of the fake would still offer the
    // original's location.
    std::vector<const CScenarioLocation*> offered{&next};
    // Kept as a member because the table hands out its address, which has to stay valid after the
    // call.
    ScenarioLocationList list{};
    int32_t townOpen = 0, film = -1, reward = 0;
    const CScenarioLocation* entered = nullptr;
    int left = 0;
    shell::ScenarioFunctions table{};

    FakeCampaign() {
        current = this;
        // An index outside the table reads as 0, and a write to one is dropped, so a wrong index
        // cannot touch the other members.
        table.ScenarioGetVar = [](int32_t i) { return i >= 0 && i < SCENARIO_VAR_COUNT ? current->vars[i] : 0; };
        table.ScenarioSetVar = [](int32_t i, int32_t v) {
            if (i >= 0 && i < SCENARIO_VAR_COUNT) current->vars[i] = v;
        };
        table.ScenarioGetCurrentLocation = []() -> const CScenarioLocation* { return &current->here; };
        // Counts the call, so a test can tell that the window left the location exactly once. The
        // film goes back through the pointer and the reward as the result.
        table.ScenarioLeaveLocation = [](int32_t* f) {
            ++current->left;
            *f = current->film;
            return current->reward;
        };
        table.ScenarioIsTownAvailable = [](int32_t) { return current->townOpen; };
        table.ScenarioGetAvailableLocations = []() -> const ScenarioLocationList* {
            // Filled anew on each call, since a test may change the offered locations. The data
            // pointer holds only until that vector changes again.
            current->list = {static_cast<int32_t>(current->offered.size()), current->offered.data()};
            return &current->list;
        };
        table.ScenarioEnterLocation = [](const CScenarioLocation* l) { current->entered = l; };
    }
    ~FakeCampaign() { current = nullptr; }
    // Brings the members that tests change back to their starting values. It repeats the initial
    // values above, so a changed default has to be changed in both places.
    void Reset() {
        std::fill(std::begin(vars), std::end(vars), 0);
        here = {SCENARIO_LOCATION_MISSION, 10, {40, 50, 40, 50}};
        offered = {&next};
        townOpen = reward = left = 0;
        film = -1;
        entered = nullptr;
    }
};

// Runs the real main window on the fake campaign. Tests with a table of cases call SetUp again for
// each row, without a TearDown between, so SetUp itself must undo whatever a row may leave behind,
// including the two global lists of events and reasons.
class CampaignFlowTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        Make(640);
        // The fake is built once per test while SetUp may run many times, so its constructor alone
        // would not give each row a fresh campaign.
        campaign_.Reset();
        W().scenario = &campaign_.table;
        // Drops what was posted while the window was being made; Posted then shows only what the
        // test caused.
        W().Queue().Clear();
        shell::g_pendingEvents.clear();
        shell::g_defeatReasons.clear();
    }
    void TearDown() override {
        if (window_) window_->FreeMedia();
        // May still point at a GameServer that was a local of the test body and is gone by now.
        g_gameServer = nullptr;
        shell::g_pendingEvents.clear();
        shell::g_defeatReasons.clear();
        MainWindowTest::TearDown();
    }
    CMainWindow& W() { return *window_; }
    // Looks at the queue without taking anything out, so a test can still read a message's
    // parameters afterwards.
    std::vector<uint32_t> Posted() const {
        std::vector<uint32_t> out;
        for (const WindowMessage& m : window_->Queue().Peek()) out.push_back(m.message);
        return out;
    }
    // Hands the message straight to the window, so the follow-up has run by the time this returns.
    // The result it acts on is the one given earlier to the screen's own Close.
    void Close(CVisualObject* closed) { W().WindowProc(UM_SCREEN_CLOSED, reinterpret_cast<uintptr_t>(closed), 0); }
    FakeCampaign campaign_;
};

// A dialog of the handlers' kind, shown the way they show theirs.
CDialogScreen* ShowOwn(CMainWindow& w, CDialogScreen** field) {
    // Made with new because the window deletes such a dialog once its closing has been followed
    // up. The window also clears the field passed here.
    auto* d = new CFramedDialog(1, 100, 100, 300, 300, nullptr);
    w.ShowOwnDialog(d, field);
    return d;
}

// Each row shows a screen, sets the flags, closes it with a result and delivers the closing. It
// then compares the remaining flags and the messages posted. The closed screen's bit goes and the
// rest stays: 0x4001 becomes 0x1 when the docs close over a mission, and 0x88 becomes 0x80 when a
// dialog closes over the main menu.
TEST_F(CampaignFlowTest, EachClosedScreenIsFollowedByItsNextStep) {
    using Field = CDialogScreen* CMainWindow::*;
    const struct Case {
        const char* what;
        std::function<CDialogScreen*(CMainWindow&)> show;  // shows the screen, returns it
        Field field;        // the dialog pointer that must be cleared; null for screens
        uint32_t flagsBefore;  // set after showing
        int32_t result;
        // Cast to NetworkRole below: 0 is a client, 1 a host, 2 single player and 3 the dedicated
        // server.
        int32_t role;
        // Whether a game server exists. A cancelled load dialog leads to the main menu without one
        // and back into the mission with one.
        bool server;
        // The last mission event the window saw. After 255, the defeat, a cancelled load dialog
        // leaves the game; after 7 the mission simply goes on.
        int32_t lastEvent;
        uint32_t flagsAfter;
        std::vector<uint32_t> posted;
    } cases[] = {
        {"hall of fame", [](CMainWindow& w) { w.ShowHallOfFameScreen(); return (CDialogScreen*)w.hallOfFame; },
         nullptr, 0x1000, UM_OK, 2, false, -1, 0, {UM_SHOW_MAIN_MENU}},
        {"credits", [](CMainWindow& w) { w.ShowCreditsScreen(); return (CDialogScreen*)w.credits; }, nullptr, 0x40,
         UM_OK, 2, false, -1, 0, {UM_SHOW_MAIN_MENU}},
        {"credits at the campaign's end",
         [](CMainWindow& w) {
             // Variable 768 holds the chapter, and 40 means the campaign is over. The credits then
             // lead to the hall of fame instead of the main menu.
             FakeCampaign::current->vars[768] = 40;
             w.ShowCreditsScreen();
             return (CDialogScreen*)w.credits;
         },
         nullptr, 0x40, UM_OK, 2, false, -1, 0, {UM_SHOW_HALL_OF_FAME}},
        {"docs over a mission", [](CMainWindow& w) { w.ShowDocsScreen(); return (CDialogScreen*)w.docs; }, nullptr,
         0x4001, UM_OK, 2, false, -1, 0x1, {}},
        // The menu's own command is posted by its button; nothing more.
        {"main menu", [](CMainWindow& w) { w.ShowMainMenu(); return (CDialogScreen*)w.mainMenu; }, nullptr, 0x80,
         UM_NEW_CAMPAIGN, 2, false, -1, 0, {}},
        {"global map", [](CMainWindow& w) { w.ShowGlobalMapScreen(); return (CDialogScreen*)w.globalMap; },
         nullptr, 0x10, UM_OK, 2, false, -1, 0, {}},
        {"hero loader cancelled", [](CMainWindow& w) { w.ShowHeroLoaderScreen(); return (CDialogScreen*)w.heroLoader; },
         nullptr, 0x400, UM_CANCEL, 0, false, -1, 0, {UM_SHOW_MAIN_MENU}},
        {"amount dialog", [](CMainWindow& w) { return (CDialogScreen*)w.amountDialog; }, nullptr, 0x9, UM_OK, 2,
         false, -1, 0x1, {}},
        {"save dialog cancelled", [](CMainWindow& w) { return ShowOwn(w, &w.saveDialog); }, &CMainWindow::saveDialog,
         0x9, UM_CANCEL, 2, false, -1, 0x1, {}},
        {"load dialog chosen", [](CMainWindow& w) { return ShowOwn(w, &w.loadDialog); }, &CMainWindow::loadDialog,
         0x88, UM_OK, 2, false, -1, 0x80, {UM_LOAD_GAME}},
        {"load dialog cancelled without a server", [](CMainWindow& w) { return ShowOwn(w, &w.loadDialog); },
         &CMainWindow::loadDialog, 0x8, UM_CANCEL, 2, false, -1, 0, {UM_SHOW_MAIN_MENU}},
        {"load dialog cancelled after a defeat", [](CMainWindow& w) { return ShowOwn(w, &w.loadDialog); },
         &CMainWindow::loadDialog, 0x9, UM_CANCEL, 2, true, 255, 0x1, {UM_LEAVE_GAME}},
        {"load dialog cancelled in a mission", [](CMainWindow& w) { return ShowOwn(w, &w.loadDialog); },
         &CMainWindow::loadDialog, 0x9, UM_CANCEL, 2, true, 7, 0x1, {}},
        {"provider cancelled as a client", [](CMainWindow& w) { return ShowOwn(w, &w.providerDialog); },
         &CMainWindow::providerDialog, 0x8, UM_CANCEL, 0, false, -1, 0x400, {}},
        {"provider cancelled as dedicated server", [](CMainWindow& w) { return ShowOwn(w, &w.providerDialog); },
         &CMainWindow::providerDialog, 0x8, UM_CANCEL, 3, false, -1, 0, {UM_SHOW_MAIN_MENU}},
        {"map selection cancelled", [](CMainWindow& w) { return ShowOwn(w, &w.mapSelectionDialog); },
         &CMainWindow::mapSelectionDialog, 0x8, UM_CANCEL, 0, false, -1, 0, {UM_CONNECTION_LOST}},
        {"map chosen", [](CMainWindow& w) { return ShowOwn(w, &w.mapSelectionDialog); },
         &CMainWindow::mapSelectionDialog, 0x8, UM_OK, 0, false, -1, 0, {UM_JOIN_MAP}},
        // Cancelled, the browser has asked for its previous step itself.
        {"browser cancelled", [](CMainWindow& w) { return ShowOwn(w, &w.serverBrowserDialog); },
         &CMainWindow::serverBrowserDialog, 0x8, UM_CANCEL, 0, false, -1, 0, {}},
        {"defeat prompt: leave", [](CMainWindow& w) { return ShowOwn(w, &w.promptDialog); },
         &CMainWindow::promptDialog, 0x9, UM_OK, 2, true, 255, 0x1, {UM_LEAVE_GAME}},
        {"defeat prompt: load", [](CMainWindow& w) { return ShowOwn(w, &w.promptDialog); },
         &CMainWindow::promptDialog, 0x9, UM_CANCEL, 2, true, 255, 0x1, {UM_LOAD_DIALOG}},
        {"special dialog", [](CMainWindow& w) {
             // Uses ShowDialog, which is not given the field, so the pointer has to be stored by
             // hand for the window to recognise the dialog when it closes.
             w.specialDialog = new CFramedDialog(1, 100, 100, 300, 300, nullptr);
             w.ShowDialog(w.specialDialog, true);
             return w.specialDialog;
         },
         &CMainWindow::specialDialog, 0x8000, UM_OK, 2, false, -1, 0, {}},
        {"won popup", [](CMainWindow& w) { return ShowOwn(w, &w.buttonPopup); }, &CMainWindow::buttonPopup, 0x9,
         UM_CANCEL, 2, false, -1, 0x1, {}},
    };
    // Not initialised, as the rows only need a server to exist.
    GameServer server;
    for (const Case& c : cases) {
        SetUp();
        CMainWindow& w = W();
        w.role = static_cast<NetworkRole>(c.role);
        g_gameServer = c.server ? &server : nullptr;
        w.currentMissionEvent = c.lastEvent;
        w.gameRunning = 1;
        CDialogScreen* screen = c.show(w);
        ASSERT_NE(screen, nullptr) << c.what;
        // The amount dialog's row only returns the pointer without showing it. Such a screen is
        // attached here, or the later check that it was detached would prove nothing.
        if (!screen->GetParent()) w.rootScreen->AddChild(screen);
        screen->Show();
        // Set after showing, so whatever the show call did to the flags does not matter and each
        // row starts from exactly its own value.
        w.screenFlags = c.flagsBefore;
        w.clock.StepCount();
        screen->Close(c.result);
        // Drops what closing the screen posted by itself. The closing is delivered by hand on the
        // next line, so it is followed up once and the queue holds only the follow-up's messages.
        w.Queue().Clear();
        Close(screen);
        EXPECT_EQ(w.screenFlags, c.flagsAfter) << c.what;
        EXPECT_EQ(Posted(), c.posted) << c.what;
        // A dialog with a field has been deleted by now, so only the window's pointer may be
        // looked at and not the screen. The other screens outlive their closing and can still be
        // asked for their parent.
        if (c.field) {
            EXPECT_EQ(w.*c.field, nullptr) << c.what << ": forgotten and deleted";
        } else if (c.flagsAfter != 0x400) {
            EXPECT_EQ(screen->GetParent(), nullptr) << c.what << ": detached";
        }
        const std::string what = c.what;
        // The prefixes pick the rows "load dialog cancelled after a defeat" and "load dialog
        // cancelled in a mission". The row "without a server" goes on with a 'w' and is left out,
        // so renaming a row can silently drop this check.
        if (what == "amount dialog" || what.rfind("load dialog cancelled a", 0) == 0 ||
            what.rfind("load dialog cancelled i", 0) == 0) {
            EXPECT_EQ(w.clock.Count(), 0) << c.what << ": the clock is re-anchored";
        }
        // 0x400 is the hero loader's bit: a client who cancels the provider dialog is taken back
        // to that screen directly, without a posted message.
        if (c.flagsAfter == 0x400) {
            EXPECT_EQ(TopName(w), "CHeroLoaderScreen") << c.what;
        }
        g_gameServer = nullptr;
    }
}

// gameRunning starts at 1 in each row, so the 0 after result 1103 shows that this choice stopped
// the running game, while 1101 and 1102 left it alone.
TEST_F(CampaignFlowTest, TheBrowsersOwnResultsStartTheirSessionAndNothingElse) {
    const struct {
        int32_t result;
        int32_t serverRunningAfter;
    } cases[] = {{1103, 0}, {1101, 1}, {1102, 1}};
    for (const auto& c : cases) {
        SetUp();
        CMainWindow& w = W();
        w.gameRunning = 1;
        CDialogScreen* d = ShowOwn(w, &w.serverBrowserDialog);
        d->Close(c.result);
        w.Queue().Clear();
        // A session that cannot be made says so in a box; its OK is waiting.
        w.PostMessage(UM_OK, 0, 0);
        Close(d);
        EXPECT_EQ(w.serverBrowserDialog, nullptr) << c.result;
        EXPECT_EQ(w.gameRunning, c.serverRunningAfter) << c.result;
        // The session posts its own next step; the main menu is not one.
        for (const auto& m : Posted()) EXPECT_NE(m, UM_SHOW_MAIN_MENU) << c.result;
    }
}

TEST_F(CampaignFlowTest, AScreenToldTwiceOrUnknownIsFollowedUpOnce) {
    CMainWindow& w = W();
    w.ShowHallOfFameScreen();
    w.hallOfFame->Close(UM_OK);
    Close(w.hallOfFame);
    // The hall of fame is detached but not deleted by the first closing, so its pointer can be
    // used again. The second closing must post nothing, or the main menu would be asked for twice.
    Close(w.hallOfFame);
    EXPECT_EQ(Posted(), std::vector<uint32_t>{UM_SHOW_MAIN_MENU});

    // A screen that is not the window's and closed while no dialog bit was
    // set belongs to someone else: left alone, not deleted.
    w.Queue().Clear();
    // Lives on the stack, so a delete by the window would be an error in itself. It must also be
    // off the root screen before it goes out of scope, or the root would keep a pointer to
    // nothing.
    CFramedDialog stranger(1, 10, 10, 50, 50, nullptr);
    w.rootScreen->AddChild(&stranger);
    w.screenFlags = 0;
    Close(&stranger);
    EXPECT_EQ(stranger.GetParent(), nullptr);
    EXPECT_TRUE(Posted().empty());
}

// Events that arrive while a dialog covers the mission are put in a list. Each closing that
// uncovers the mission posts the oldest of them and leaves the rest for the next closing.
TEST_F(CampaignFlowTest, PendingEventsDrainOnePerClosedScreenDuringTheMission) {
    CMainWindow& w = W();
    w.screenFlags = shell::kFlagMission;
    w.WindowProc(UM_MISSION_MENU, 0, 0);
    // 0x1 is the mission and 0x8 the dialog over it; both together are what makes the next events
    // wait.
    ASSERT_EQ(w.screenFlags, 0x9u);
    for (uintptr_t code : {21u, 22u}) w.WindowProc(UM_MISSION_EVENT, code, 0);
    EXPECT_EQ(shell::g_pendingEvents, (std::vector<uint32_t>{21, 22})) << "held while the menu covers the mission";

    // Closes whichever screen lies on top, the last child of the root. The ASSERT inside returns
    // only from the lambda, so the test itself would go on after a failure.
    const auto closeTop = [&] {
        auto* top = dynamic_cast<CDialogScreen*>(w.rootScreen->Children().back());
        ASSERT_NE(top, nullptr);
        top->Close(UM_CANCEL);
        w.Queue().Clear();
        Close(top);
    };
    closeTop();
    ASSERT_EQ(w.Queue().Peek().size(), 1u);
    EXPECT_EQ(w.Queue().Peek()[0].message, UM_MISSION_EVENT);
    // Event 21 came first and goes first. It is only posted here and not handled, so no talk opens
    // in between and 22 stays in the list.
    EXPECT_EQ(w.Queue().Peek()[0].wParam, 21u);
    EXPECT_EQ(shell::g_pendingEvents, std::vector<uint32_t>{22});

    // Closed outside the mission, nothing is replayed.
    w.screenFlags = 0;
    // With the mission bit off, closing this menu must leave event 22 where it is. The next
    // closing, with the bit set again, shows that it was kept.
    w.WindowProc(UM_FILE_MENU, 0, 0);
    closeTop();
    EXPECT_TRUE(Posted().empty());
    w.screenFlags = shell::kFlagMission;
    w.WindowProc(UM_MISSION_MENU, 0, 0);
    closeTop();
    ASSERT_EQ(w.Queue().Peek().size(), 1u);
    EXPECT_EQ(w.Queue().Peek()[0].wParam, 22u);
    EXPECT_TRUE(shell::g_pendingEvents.empty());
}

// A box with its own message loop must not swallow another screen's closing: the hall of fame is
// followed up inside the wait, and the box still ends on its own Cancel.
TEST_F(CampaignFlowTest, ADialogClosedInsideAModalWaitIsFollowedUpThereAndTheWaitEnds) {
    CMainWindow& w = W();
    // Sets a time for the window to close, so a wait that fails to end does not hang the test. The
    // check that the window is not destroyed shows that the wait ended by itself.
    w.SetCloseAt(w.Now() + 3000);
    w.role = NetworkRole::kSinglePlayer;
    w.ShowHallOfFameScreen();
    w.hallOfFame->Close(UM_OK);
    // The hall's close arrives while the box waits; then the box's own.
    w.PostMessage(UM_CONFIRM_CONTINUE, 0, 0);
    // The order of the three messages matters: the first opens the box, the second reaches the
    // window during the wait, and the third answers the box.
    w.PostMessage(UM_SCREEN_CLOSED, reinterpret_cast<uintptr_t>(w.hallOfFame), 0);
    w.PostMessage(UM_CANCEL, 0, 0);
    // A single pump handles all three, because the loop inside the first message's handler takes
    // the other two.
    ASSERT_EQ(w.PumpOneMessage(), PumpResult::Handled);
    ASSERT_FALSE(w.IsDestroyed());
    EXPECT_EQ(w.hallOfFame->GetParent(), nullptr);
    EXPECT_EQ(w.screenFlags, 0u);
    EXPECT_EQ(w.Queue().Count(WM_CLOSE), 1u) << "the box's Cancel, after the wait ended";
    EXPECT_EQ(TopName(w), "");
}

// The text is split at the colon, and a number the game has no clan for becomes 0 while the name
// is kept: "Wolves:20" gives "Wolves" and 0. The eleven-digit number does not fit 32 bits and must
// also give 0, not a wrapped value that might fall between 1 and 16.
TEST(ClanTextTest, TheNumberAfterTheColonIsAClanOnlyFrom1To16) {
    const struct {
        const char* text;
        const char* name;
        int32_t number;
    } cases[] = {
        {"Wolves:7", "Wolves", 7}, {"Wolves:20", "Wolves", 0}, {"Wolves", "Wolves", 0}, {":20", "", 0},
        {"Owls:16", "Owls", 16},   {"Owls:0", "Owls", 0},      {"Owls:x", "Owls", 0},   {"Owls:-3", "Owls", 0},
        {"Owls:99999999999", "Owls", 0},
    };
    for (const auto& c : cases) {
        const shell::ClanText clan = shell::ParseClanText(c.text);
        EXPECT_EQ(clan.name, c.name) << c.text;
        EXPECT_EQ(clan.number, c.number) << c.text;
    }
}

TEST_F(CampaignFlowTest, AChosenHeroGetsItsNameClanLevelAndKind) {
    CMainWindow& w = W();
    w.InitMedia();
    // The fields are the name, the clan text, the level and the picture. The clan text is split,
    // so its name joins the hero's behind a bar and its number is stored apart.
    w.ApplyHeroChoice({"Arn", "Wolves:7", 3, 2});
    EXPECT_EQ(w.profile.heroName, "Arn|Wolves");
    EXPECT_EQ(w.profile.clanNumber, 7);
    EXPECT_EQ(w.records.Level(), 3);
    // The picture number sits above the lowest six bits, so picture 2 gives 128.
    EXPECT_EQ(w.profile.heroFlags, 2u * 64) << "picture 2, the female fighter";
    EXPECT_EQ(w.screenFlags, uint32_t{shell::kFlagHeroCreation});

    // All 21 characters must survive; the name is not cut to a field's width.
    w.ApplyHeroChoice({"Averyveryverylongname", "", 1, 0});
    EXPECT_EQ(w.profile.heroName, "Averyveryverylongname") << "no clan, no bar";
}

// Each row of the list carries four marks, which are turned into bits of the own player's relation
// to one other player. Relations are indexed by player id, not by row.
TEST_F(CampaignFlowTest, ThePlayerListsRowsBecomeTheOwnPlayersRelations) {
    CMainWindow& w = W();
    CGameView& view = *w.gameView;
    const auto add = [&](int id, int flags) {
        auto* p = new CPlayer;
        p->id = id;
        p->flags = flags;
        view.players.push_back(p);
        return p;
    };
    view.ownPlayer = view.players[0];
    view.ownPlayer->id = 0;
    add(1, 0);
    add(2, 1);  // a marked player has no row
    add(3, 0);
    // Starts as 0xE9. The bits of 0x68 are kept, 0x1 and 0x80 go, and the row's second and third
    // marks bring 0x2 and 0x10, which makes 0x7A.
    view.ownPlayer->relations[1] = 0x68 | 0x1 | 0x80;
    // None of the kept bits is set here, so the result comes from the row alone: 0x2 goes, and the
    // first and fourth marks give 0x1 and 0x4.
    view.ownPlayer->relations[3] = 0x7;
    w.playerList.Add("one", {0, 1, 1, 0});
    // The second row belongs to player 3, not 2: rows follow the order of the players, passing
    // over the own player and any marked one. A row added for player 2 would shift all later
    // relations by one.
    w.playerList.Add("three", {1, 0, 0, 1});
    w.RewriteDiplomacy();
    EXPECT_EQ(view.ownPlayer->relations[1], 0x68 | 0x2 | 0x10) << "keeps 0x68, the rest from the row";
    EXPECT_EQ(view.ownPlayer->relations[3], 0x1 | 0x4);
    // The own player has no row either; the relation to itself comes out as 58.
    EXPECT_EQ(view.ownPlayer->relations[0], 58);
}

// The role decides where a finished mission leads. In single player it also depends on the mission
// being won, on the chapter and on whether a town is open.
TEST_F(CampaignFlowTest, AMissionEndIsFollowedByItsRolesNextStep) {
    const struct {
        const char* what;
        int32_t role;
        int32_t won;
        int32_t townOpen;
        std::vector<uint32_t> posted;
        uint32_t flagsAfter;
        // Has a default so that only the last row need name a chapter. With 20 the campaign goes
        // on; with 40 it is over.
        int32_t chapter = 20;
    } cases[] = {
        {"host", 1, 0, 0, {UM_START_MAP}, 0},
        {"dedicated server", 3, 0, 0, {UM_START_MAP}, 0},
        {"client", 0, 0, 0, {UM_SERVER_BROWSER}, 0},
        {"single player lost", 2, 0, 0, {UM_SHOW_MAIN_MENU}, 0},
        {"single player won, no town open", 2, 1, 0, {UM_ENTER_LOCATION}, 0},
        {"single player won, a town open", 2, 1, 1, {}, shell::kFlagGlobalMap},
        // The hero is in the hall, shown after the closing film; its OK ends the program.
        {"single player won, the campaign over", 2, 1, 1, {platform::UM_SHOW_HALL_OF_FAME}, 0, 40},
    };
    for (const auto& c : cases) {
        SetUp();
        CMainWindow& w = W();
        w.role = static_cast<NetworkRole>(c.role);
        w.missionWon = c.won;
        campaign_.vars[768] = c.chapter;
        campaign_.townOpen = c.townOpen;
        campaign_.entered = nullptr;
        w.screenFlags = shell::kFlagMission;
        w.WindowProc(UM_MISSION_END, 0, 0);
        EXPECT_EQ(Posted(), c.posted) << c.what;
        EXPECT_EQ(w.screenFlags, c.flagsAfter) << c.what;
        // Only a won mission leaves its location. With no town open, the window enters the one
        // offered location by itself. With a town open nothing is entered, and unless the campaign
        // is over the global map is shown for the player to choose.
        if (c.won) {
            // The expected point is the first pair of numbers in the current location's rectangle.
            EXPECT_EQ(w.globalMap->HeroPosition(), (MapPoint{40, 50})) << c.what << ": the hero stands where it won";
            EXPECT_EQ(campaign_.left, 1) << c.what;
            EXPECT_EQ(campaign_.entered, c.townOpen ? nullptr : &campaign_.next) << c.what;
        }
    }
}

// A mission can report its victory more than once, so the second report must find the popup
// already there and neither replace it nor post anything.
TEST_F(CampaignFlowTest, AWonMissionShowsThePopupOnceOrEndsAFinishedCampaign) {
    CMainWindow& w = W();
    w.screenFlags = shell::kFlagMission;
    w.WindowProc(UM_MISSION_WON, 0, 0);
    ASSERT_NE(w.buttonPopup, nullptr);
    EXPECT_EQ(TopName(w), "CButtonPopup");
    CDialogScreen* first = w.buttonPopup;
    w.WindowProc(UM_MISSION_WON, 0, 0);
    EXPECT_EQ(w.buttonPopup, first) << "a second report keeps the one popup";
    EXPECT_TRUE(Posted().empty());

    SetUp();
    // In the final chapter there is no popup to close, so the window marks the mission as won and
    // posts its end at once.
    campaign_.vars[768] = 40;
    W().WindowProc(UM_MISSION_WON, 0, 0);
    EXPECT_EQ(W().missionWon, 1);
    EXPECT_EQ(W().buttonPopup, nullptr);
    EXPECT_EQ(Posted(), std::vector<uint32_t>{UM_MISSION_END});
}

// Reasons count from 2, so reason 2 takes the first text of the mission and reason 3 the second.
// Reason 9 would be the eighth of only two and reason 0 lies before the first; both fall back to
// the general line.
TEST_F(CampaignFlowTest, TheDefeatPromptShowsOncePerMissionInSinglePlayerOnly) {
    const struct {
        const char* what;
        int32_t role;
        int32_t shownBefore;
        uintptr_t reason;
        bool shows;
        std::string text;  // the prompt's message; "" the general defeat line
    } cases[] = {
        {"reason 2", 2, 0, 2, true, "the hero fell"},
        {"reason 3", 2, 0, 3, true, "the town burned"},
        {"a reason the mission has no text for", 2, 0, 9, true, ""},
        {"a reason below 2", 2, 0, 0, true, ""},
        {"already shown", 2, 1, 2, false, ""},
        {"host", 1, 0, 2, false, ""},
        {"client", 0, 0, 2, false, ""},
    };
    for (const auto& c : cases) {
        SetUp();
        CMainWindow& w = W();
        // Filled after SetUp, which empties the list.
        shell::g_defeatReasons = {"the hero fell", "the town burned"};
        w.role = static_cast<NetworkRole>(c.role);
        w.defeatShown = c.shownBefore;
        w.screenFlags = shell::kFlagMission;
        w.WindowProc(UM_MISSION_LOST, c.reason, 0);
        EXPECT_EQ(w.promptDialog != nullptr, c.shows) << c.what;
        // Without a prompt there is no text to compare, and the lines below would use a null
        // pointer.
        if (!c.shows) continue;
        EXPECT_EQ(TopName(w), "CPromptDialog") << c.what;
        const std::string expected = c.text.empty() ? std::string(g_mainText.GetLine(282)) : c.text;
        // The message is the prompt's child with id 2. The cast gives null if that child is
        // missing or is not a text box, and the next line stops the test in that case.
        const auto* box = dynamic_cast<const CTextBox*>(w.promptDialog->FindChild(2));
        ASSERT_NE(box, nullptr) << c.what;
        EXPECT_EQ(box->GetFullText(), expected) << c.what;
        EXPECT_EQ(w.defeatShown, 1);
    }
}

// Codes 253 and 254 only play a sound, even under a dialog, and 255 posts the defeat. The 12
// stands for an ordinary event: it opens the talk named after its number, "event12", or waits in
// the list while a dialog is open.
TEST_F(CampaignFlowTest, MissionEventsOnlySoundOrLoseOrWaitForTheDialog) {
    // Static, so the maker below can reach it without a capture. It outlives the test body and is
    // therefore emptied for each row.
    static std::vector<std::string> talks;
    // Made after each window: the window installs its own maker.
    const auto recordTalks = [] {
        SetTextWindowMaker([](const char* key) -> CDialogScreen* {
            talks.push_back(key);
            // No window is made: the test wants only the key that was asked for, and the caller
            // has to accept null.
            return nullptr;
        });
    };
    const struct {
        const char* what;
        uintptr_t code;
        uint32_t flags;
        std::vector<uint32_t> posted;
        size_t pending;
        std::vector<std::string> talked;
    } cases[] = {
        {"success sound", 253, 0x1, {}, 0, {}},
        {"failure sound", 254, 0x1, {}, 0, {}},
        {"under a dialog the sounds still only sound", 253, 0x9, {}, 0, {}},
        {"defeat", 255, 0x1, {UM_MISSION_LOST}, 0, {}},
        {"a talk", 12, 0x1, {}, 0, {"event12"}},
        {"a talk under a dialog", 12, 0x9, {}, 1, {}},
    };
    for (const auto& c : cases) {
        SetUp();
        recordTalks();
        talks.clear();
        CMainWindow& w = W();
        w.screenFlags = c.flags;
        // The 4 is the event's second parameter. For a defeat it is the reason and has to arrive
        // as the first parameter of UM_MISSION_LOST.
        w.WindowProc(UM_MISSION_EVENT, c.code, 4);
        EXPECT_EQ(Posted(), c.posted) << c.what;
        EXPECT_EQ(shell::g_pendingEvents.size(), c.pending) << c.what;
        EXPECT_EQ(talks, c.talked) << c.what;
        // The code is noted for each event, even one that has to wait, because the load dialog and
        // the defeat prompt later look at it.
        EXPECT_EQ(w.currentMissionEvent, static_cast<int32_t>(c.code)) << c.what;
        if (c.code == 255) {
            EXPECT_EQ(w.Queue().Peek()[0].wParam, 4u) << "the reason travels on";
        }
    }
    // Takes the recording maker away again, so talks in later tests do not end up in this list.
    SetTextWindowMaker(nullptr);
}

// A quest's unit is hired only if the quest is both taken and offered. From 9, 5, 3 taken and 3,
// 9, 8, 20 offered remain 3 and 9, in ascending order whatever order they were set in.
TEST_F(CampaignFlowTest, EnteringAMissionHiresTheTakenQuestsUnitsOnly) {
    const struct {
        const char* what;
        std::vector<int> taken, stated;
        std::vector<uint16_t> hired;
    } cases[] = {
        {"no quest taken", {}, {4}, {}},
        {"taken but never offered", {3}, {}, {}},
        {"taken and offered, ascending", {9, 5, 3}, {3, 9, 8, 20}, {3, 9}},
        {"the last quest", {20}, {20}, {20}},
    };
    for (const auto& c : cases) {
        SetUp();
        // Quest q is taken if variable 511 + q is set, and its offer stands at 531 + q. For quests
        // 1 to 20 these are 512 to 531 and 532 to 551, two ranges that touch but do not overlap;
        // the row for quest 20 checks that edge.
        for (int q : c.taken) campaign_.vars[511 + q] = 1;
        for (int q : c.stated) campaign_.vars[531 + q] = 2;
        campaign_.vars[768] = 6;
        std::vector<uint16_t> hired;
        int level = -1;
        // Stands in for the real hiring and keeps its arguments. It refers to locals of this row,
        // so it must not be called after the row ends.
        W().hireUnits = [&](int l, const std::vector<uint16_t>& keys) {
            level = l;
            hired = keys;
        };
        W().WindowProc(UM_ENTER_LOCATION, 0, 0);
        EXPECT_EQ(hired, c.hired) << c.what;
        // The level is the chapter, 6. With nothing to hire the function need not be called at
        // all, and level would then still be -1.
        if (!c.hired.empty()) {
            EXPECT_EQ(level, 6) << c.what;
        }
        EXPECT_TRUE(Posted().empty()) << c.what;
    }

    // A town location shows the town instead.
    SetUp();
    // Only the kind and id of the current location change; the same message then opens a town
    // screen instead of starting a mission.
    campaign_.here = {SCENARIO_LOCATION_TOWN, 2, {0, 0, 0, 0}};
    W().WindowProc(UM_ENTER_LOCATION, 0, 0);
    EXPECT_EQ(TopName(W()), "CVorunTownScreen");
}

// Town 1 counts as the human town and town 2 does not. Coming from a mission location, the map is
// shown as well, but no location is left and the hero's place is not checked.
TEST_F(CampaignFlowTest, LeavingATownPutsTheHeroOnTheCampaignMap) {
    const struct {
        int32_t type, id;
        int32_t humanTown;
        int left;
    } cases[] = {{SCENARIO_LOCATION_TOWN, 1, 1, 1}, {SCENARIO_LOCATION_TOWN, 2, 0, 1}, {SCENARIO_LOCATION_MISSION, 10, 0, 0}};
    for (const auto& c : cases) {
        SetUp();
        campaign_.left = 0;
        campaign_.here = {c.type, c.id, {30, 60, 30, 60}};
        CMainWindow& w = W();
        // Starts at 1 so that the 0 expected in two of the rows can only come from the window
        // clearing it.
        w.globalMap->m_bHumanTown = 1;
        w.WindowProc(UM_TO_GLOBAL_MAP, 0, 0);
        EXPECT_EQ(w.globalMap->m_bHumanTown, c.humanTown) << c.id;
        EXPECT_EQ(campaign_.left, c.left) << c.id;
        EXPECT_EQ(w.screenFlags, uint32_t{shell::kFlagGlobalMap}) << c.id;
        if (c.left) {
            EXPECT_EQ(w.globalMap->HeroPosition(), (MapPoint{30, 60})) << c.id;
        }
    }
}

}  // namespace
