// The main window's keys, typed into the headless display's input and
// handled by the real main window: what each key posts, changes or hands on
// to the root screen in each screen state and network role.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/effects/message_log.h"
#include "client/view/game_view.h"
#include "media/font.h"
#include "media/sound.h"
#include "net/messages.h"
#include "platform/fs.h"
#include "resources/resource_manager.h"
#include "resources/text_table.h"
#include "services/recording_services.h"
#include "shell/dialogs/std_dialogs.h"
#include "shell/main_window.h"
#include "tests/media/headless_video.h"
#include "tests/shell/install_fixture.h"
#include "worldmap/cplayer.h"
#include "world/player.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using shell::CMainWindow;

// kMenus is no flag at all: the table's menu rows have neither the mission bit nor the main menu
// bit set. The main menu is a state of its own, in which Esc goes to the root screen instead of
// posting UM_FILE_MENU.
constexpr uint32_t kMission = shell::kFlagMission, kMenus = 0, kMainMenu = shell::kFlagMainMenu;
constexpr NetworkRole kClient = NetworkRole::kClient, kHost = NetworkRole::kHost, kSingle = NetworkRole::kSinglePlayer;

// A child of the root screen that sees what the root screen is told.
class RootRecorder : public CVisualObject {
public:
    RootRecorder() : CVisualObject(77, 0, 0, 0, 0, nullptr) {}
    // Returning 0 leaves the message untaken. The character test counts on that: an untaken 'a' is
    // handed on a second time and recorded twice.
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t) override {
        if (msg == WM_KEYDOWN) keys.push_back(static_cast<uint32_t>(wParam));
        if (msg == WM_CHAR) chars.push_back(static_cast<uint32_t>(wParam));
        return 0;
    }
    std::vector<uint32_t> keys, chars;
};

// The recorder is a plain member of the fixture, while the window owns its tree of screens, so the
// two must be separated before the window goes. The demo install is made once for the suite;
// window, display and text are made anew for each test.
class MainWindowKeysTest : public HeadlessVideo {
protected:
    // A failure here is only kept in ok_, and SetUp checks it before it uses root_, so each test
    // fails by itself with the message about kdata.
    static void SetUpTestSuite() { shell_test::MakeSuiteInstall("kestra-keys", root_, ok_); }
    static void TearDownTestSuite() { shell_test::RemoveSuiteInstall(root_); }
    // The order is fixed by what each step needs: the window picks the screen size, the display
    // starts at that size, the window gets the display's input, and only after CreateScreens is
    // there a root screen to hang the recorder on and a message log to size.
    void SetUp() override {
        ASSERT_TRUE(ok_) << "kdata demo failed";
        shell_test::MountDemoData(*root_);
        // Line n reads "speed n": a wrong line shows in the text.
        std::string text;
        for (int i = 0; i < 130; ++i) text += "speed " + std::to_string(i) + "\r\n";
        g_mainText.LoadFromBytes(std::vector<char>(text.begin(), text.end()), "main");
        window_ = std::make_unique<CMainWindow>("-640", "");
        ASSERT_TRUE(Start(window_->screenWidth, window_->screenHeight));
        SetUiMainWindow(window_.get());
        window_->SetInputDevice(device_);
        window_->CreateScreens();
        window_->rootScreen->AddChild(&recorder_);
        LoadFonts();
        // The expectations compare whole log lines, so the log needs room for a text such as
        // "speed 116" without breaking it in two.
        window_->gameView->messageLog->SetRect({0, 0, 460, 400});
    }
    void TearDown() override {
        // The recorder is not on the heap, and a parent deletes the children it still has. The
        // test for a parent covers a SetUp that stopped before the recorder was added.
        if (recorder_.GetParent()) recorder_.GetParent()->RemoveChild(&recorder_);
        // The window is destroyed first, while the fonts, the text table, the sound and the
        // display that were set up for it still exist.
        window_.reset();
        SetUiMainWindow(nullptr);
        FreeFonts();
        g_mainText.Free();
        ReleaseSound();
        HeadlessVideo::TearDown();
        g_resourceManager.Reset();
    }

    // Delivers what the display's input holds to the window procedure; the
    // messages the keys post stay in the queue.
    void Deliver() {
        InputEvent e;
        // The window procedure is called directly, not through the queue, so whatever is in the
        // queue afterwards was posted by the window itself. An event that gives no message is
        // passed over unless it is a window event, such as a change of focus.
        while (device_->PollInput(e)) {
            WindowMessage m{};
            if (InputToMessage(e, m)) window_->WindowProc(m.message, m.wParam, m.lParam);
            else if (e.kind == InputEvent::Kind::Window) window_->OnWindowEvent(e.window);
        }
    }
    // The key typed as a person types it: modifiers down, the key down and
    // up, modifiers up.
    void Type(uint32_t vk, bool ctrl = false, bool alt = false) {
        InputQueue& q = device_->Script();
        if (ctrl) q.Key(VK_CONTROL);
        if (alt) q.Key(VK_MENU);
        q.Key(vk);
        q.KeyUp(vk);
        // The modifiers come up in the reverse order of going down, and after the key, so the
        // key's own release still arrives with them held.
        if (alt) q.KeyUp(VK_MENU);
        if (ctrl) q.KeyUp(VK_CONTROL);
        Deliver();
    }
    // The log's lines without the blank the wrapping leaves at their end.
    std::vector<std::string> Logged() const {
        std::vector<std::string> out;
        // The loop works on a copy of each line, so trimming the blanks leaves the log as it was.
        for (std::string line : window_->gameView->messageLog->lines) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out.push_back(line);
        }
        return out;
    }
    // Reading empties the queue, so one row's messages can't count for the next, and a message
    // that is still needed afterwards has to be posted again. Only the message numbers are kept;
    // wParam and lParam are dropped.
    std::vector<uint32_t> Posted() {
        std::vector<uint32_t> out;
        WindowMessage m{};
        while (window_->Queue().Take(m)) out.push_back(m.message);
        return out;
    }

    // Members are destroyed in reverse order, which would end recorder_ before window_. TearDown
    // prevents trouble by detaching the one and resetting the other beforehand.
    std::unique_ptr<CMainWindow> window_;
    RootRecorder recorder_;
    static inline std::string* root_ = nullptr;
    static inline bool ok_ = false;
};

// Each row sets up one state, types one key and then checks every effect, so an empty column is a
// claim too: nothing was posted, handed on or logged. A new row must fill in all the columns for
// that reason.
TEST_F(MainWindowKeysTest, EachKeyPostsChangesOrHandsOnByScreenAndRole) {
    const struct {
        const char* what;
        uint32_t flags;
        NetworkRole role;
        // Puts a text into aslLines[2]. With it, Esc in the menus goes to the root screen; without
        // it, Esc there posts UM_FILE_MENU.
        bool aslFile;
        int speed, singleStep;
        bool ctrl, alt;
        uint32_t key;
        std::vector<uint32_t> posted;
        // These are the codes as the root screen's child gets them, after any translation: keypad
        // 5 is typed as VK_NUMPAD0 + 5 and arrives as '5'. With Alt held, the 0 of the main
        // keyboard stops at the window, but keypad 0 still arrives as '0'.
        std::vector<uint32_t> rootKeys;
        // The speed stays within 0 to 8. At 7 a + gives 8; at 8 it changes nothing, yet the text
        // for 8 is still logged. A network client's plain + does nothing. With Ctrl held, + and -
        // set and clear singleStep instead and leave the speed alone, even for a client or in the
        // menus.
        int speedAfter, singleStepAfter;
        std::string reported, logged;  // to every player; to this one's log
        int debugKey;                   // -1: none sent
    } cases[] = {
        {"Esc in a mission, network client", kMission, kClient, false, 4, 0, false, false, VK_ESCAPE,
         {UM_MISSION_MENU}, {}, 4, 0, "", "", -1},
        {"Esc in a mission, single player", kMission, kSingle, false, 4, 0, false, false, VK_ESCAPE,
         {UM_MISSION_MENU}, {}, 4, 0, "", "", -1},
        {"Esc in the menus", kMenus, kSingle, false, 4, 0, false, false, VK_ESCAPE, {UM_FILE_MENU}, {}, 4, 0, "",
         "", -1},
        {"Esc in the menus of a one-connection start", kMenus, kClient, true, 4, 0, false, false, VK_ESCAPE, {},
         {VK_ESCAPE}, 4, 0, "", "", -1},
        {"Esc on the main menu", kMainMenu, kSingle, false, 4, 0, false, false, VK_ESCAPE, {}, {VK_ESCAPE}, 4, 0,
         "", "", -1},
        {"Esc in a shop during a mission", kMission | shell::kFlagShop, kSingle, false, 4, 0, false, false,
         VK_ESCAPE, {}, {VK_ESCAPE}, 4, 0, "", "", -1},
        {"F1 anywhere", kMainMenu, kHost, false, 4, 0, false, false, VK_F1, {UM_HELP}, {}, 4, 0, "", "", -1},
        {"F2 in a single-player mission", kMission, kSingle, false, 4, 0, false, false, VK_F2, {UM_SAVE_DIALOG},
         {}, 4, 0, "", "", -1},
        {"F2 in the menus", kMenus, kSingle, false, 4, 0, false, false, VK_F2, {UM_SAVE_DIALOG}, {}, 4, 0, "", "",
         -1},
        {"F2 as the host", kMission, kHost, false, 4, 0, false, false, VK_F2, {}, {}, 4, 0, "", "", -1},
        {"F3 in the single-player menus", kMenus, kSingle, false, 4, 0, false, false, VK_F3, {UM_LOAD_DIALOG}, {},
         4, 0, "", "", -1},
        {"F3 in a hosted mission", kMission, kHost, false, 4, 0, false, false, VK_F3, {UM_PLAYER_LIST}, {}, 4, 0,
         "", "", -1},
        {"F3 in the host's menus", kMenus, kHost, false, 4, 0, false, false, VK_F3, {}, {}, 4, 0, "", "", -1},
        // A change shows here at once; the fixture has no other players to tell.
        {"keypad + at 7, hosted", kMission, kHost, false, 7, 0, false, false, VK_ADD, {}, {}, 8, 0, "", "speed 116",
         -1},
        {"keypad + at 8, hosted", kMission, kHost, false, 8, 0, false, false, VK_ADD, {}, {}, 8, 0, "",
         "speed 116", -1},
        {"keypad - at 0", kMission, kSingle, false, 0, 0, false, false, VK_SUBTRACT, {}, {}, 0, 0, "", "speed 108",
         -1},
        {"keypad - at 4", kMission, kSingle, false, 4, 0, false, false, VK_SUBTRACT, {}, {}, 3, 0, "", "speed 111",
         -1},
        {"keypad + as a network client", kMission, kClient, false, 4, 0, false, false, VK_ADD, {}, {}, 4, 0, "", "",
         -1},
        {"keypad + in the menus", kMenus, kHost, false, 4, 0, false, false, VK_ADD, {}, {}, 4, 0, "", "", -1},
        {"Ctrl with keypad + as a network client", kMission, kClient, false, 4, 0, true, false, VK_ADD, {}, {}, 4, 1,
         "", "", -1},
        {"Ctrl with keypad - in the menus", kMenus, kSingle, false, 4, 1, true, false, VK_SUBTRACT, {}, {}, 4, 0,
         "", "", -1},
        {"keypad 5 is the digit 5", kMission, kSingle, false, 4, 0, false, false, VK_NUMPAD0 + 5, {}, {'5'}, 4, 0,
         "", "", -1},
        {"Alt with keypad 5", kMission, kSingle, false, 4, 0, false, true, VK_NUMPAD0 + 5, {}, {'5'}, 4, 0, "", "",
         -1},
        {"Alt with keypad 0", kMission, kSingle, false, 4, 0, false, true, VK_NUMPAD0, {}, {'0'}, 4, 0, "", "", -1},
        {"Alt with 0 of the main keyboard", kMission, kSingle, false, 4, 0, false, true, '0', {}, {}, 4, 0, "", "",
         -1},
        {"Alt with 3", kMission, kSingle, false, 4, 0, false, true, '3', {}, {'3'}, 4, 0, "", "", -1},
        {"the key left of 1", kMission, kSingle, false, 4, 0, false, false, VK_OEM_3, {}, {VK_OEM_3}, 4, 0, "", "",
         -1},
        {"F11", kMission, kSingle, false, 4, 0, false, false, VK_F11, {}, {VK_F11}, 4, 0, "", "", -1},
        {"F10, a system key", kMission, kSingle, false, 4, 0, false, false, VK_F10, {}, {VK_F10}, 4, 0, "", "", -1},
        {"Insert", kMenus, kSingle, false, 4, 0, false, false, VK_INSERT, {}, {VK_INSERT}, 4, 0, "", "", -1},
        {"Pause as the host", kMission, kHost, false, 4, 0, false, false, VK_PAUSE, {}, {}, 4, 0, "", "", -1},
        {"Alt+H in a single-player mission", kMission, kSingle, false, 4, 0, false, true, 'H', {}, {}, 4, 0, "", "",
         7},
        {"Alt+Y as the host", kMission | shell::kFlagDialog, kHost, false, 4, 0, false, true, 'Y', {}, {}, 4, 0, "",
         "", 24},
        {"Alt+H as a network client", kMission, kClient, false, 4, 0, false, true, 'H', {}, {}, 4, 0, "", "", 7},
        {"Alt+H without a mission", kMenus, kSingle, false, 4, 0, false, true, 'H', {}, {}, 4, 0, "", "", -1},
        {"Alt+A", kMission, kSingle, false, 4, 0, false, true, 'A', {}, {}, 4, 0, "", "", -1},
        {"Alt+Z", kMission, kSingle, false, 4, 0, false, true, 'Z', {}, {}, 4, 0, "", "", -1},
    };
    CMainWindow& w = *window_;
    // All rows share one window, so everything a row can change is set again below. State added to
    // a row's checks needs its own reset here, or the result will depend on the order of the rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each row, so the calls it has recorded are this row's only.
        RecordingServices services;
        w.screenFlags = c.flags;
        w.role = c.role;
        w.aslLines[2] = c.aslFile ? "server" : "";
        w.settings.view.gameSpeed = c.speed;
        w.singleStep = c.singleStep;
        w.clock.StepCount();
        w.gameView->messageLog->Clear();
        recorder_.keys.clear();
        // Cleared so that a 0 in value1 after the key proves that no debug key was sent, and a row
        // that sends none doesn't see the values of the row before.
        g_paramsMessage.value1 = g_paramsMessage.value2 = 0;

        Type(c.key, c.ctrl, c.alt);

        EXPECT_EQ(Posted(), c.posted);
        EXPECT_EQ(recorder_.keys, c.rootKeys);
        EXPECT_EQ(w.settings.view.gameSpeed, c.speedAfter);
        EXPECT_EQ(w.singleStep, c.singleStepAfter);
        // Applies to the row where Ctrl with keypad - turns single step off, taking singleStep
        // from 1 to 0.
        if (c.singleStep && !c.singleStepAfter) {
            EXPECT_EQ(w.clock.Count(), 0) << "the clock re-anchors";
        }
        const auto reports = services.CallsNamed("ReportText");
        if (c.reported.empty()) {
            EXPECT_TRUE(reports.empty());
        } else {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].text, c.reported);
            EXPECT_EQ(reports[0].ints, std::vector<int64_t>{0}) << "to every player";
        }
        // An empty text stands for a log without lines, not for a log with one empty line, hence
        // the two forms.
        const std::vector<std::string> logged = c.logged.empty() ? std::vector<std::string>{}
                                                                 : std::vector<std::string>{c.logged};
        EXPECT_EQ(Logged(), logged);
        if (c.debugKey < 0) {
            EXPECT_EQ(g_paramsMessage.value1, 0u) << "no debug key sent";
        } else {
            // value2 is the letter's place counted from A as 0: 'H' gives 7 and 'Y' gives 24. The
            // two ends of the alphabet, Alt+A and Alt+Z, are in the table as keys that send
            // nothing.
            EXPECT_EQ(g_paramsMessage.value1, 128u);
            EXPECT_EQ(g_paramsMessage.value2, static_cast<uint32_t>(c.debugKey));
        }
        // A modifier left down would turn the next row's key into another one, for instance a
        // plain keypad + into the single-step switch.
        EXPECT_FALSE(UiMainWindow().IsCtrlDown() || UiMainWindow().IsAltDown()) << "released with the key";
    }
}

// Both presses find the speed at its upper limit, 8, and come up with the same text, but the log
// may hold it only once.
TEST_F(MainWindowKeysTest, TheSpeedTextAtTheLimitIsNotRepeatedInTheLog) {
    CMainWindow& w = *window_;
    w.screenFlags = kMission;
    w.role = kSingle;
    w.settings.view.gameSpeed = 8;
    Type(VK_ADD);
    Type(VK_ADD);
    EXPECT_EQ(Logged(), std::vector<std::string>{"speed 116"});
}

// Keypad - pressed quickly from speed 4 in a hosted game: this player reads
// the speeds in the order of the presses, the last one (no change) once;
// each change goes to the other human player, none to the computer's.
TEST_F(MainWindowKeysTest, QuickSpeedPressesReadInTheirOrderAndChangesReachTheOthers) {
    CMainWindow& w = *window_;
    w.screenFlags = kMission;
    w.role = kHost;
    w.settings.view.gameSpeed = 4;
    PlayerList players;
    auto* own = new Player;
    auto* other = new Player;
    auto* computer = new Player;
    own->name = "Host";
    other->name = "Guest";
    own->isComputer = other->isComputer = 0;
    computer->name = "Raiders";
    computer->isComputer = 1;
    for (Player* p : {own, other, computer}) ASSERT_TRUE(players.AddPlayer(p));
    // g_playerList is about to point at a local list, so the old value must be back before this
    // function ends. No ASSERT stands between the change and the restoring, because one that
    // failed would return early and leave a dangling pointer behind.
    PlayerList* const before = g_playerList;
    g_playerList = &players;
    // The id is all that ties the view's own player to "Host" in the list. It is how the game can
    // tell which human is this player, who reads the log, and which is the other, who gets the
    // reports.
    CPlayer me;
    me.id = own->id;
    CPlayer* const ownBefore = w.gameView->ownPlayer;
    w.gameView->ownPlayer = &me;
    RecordingServices services;
    // The five presses take the speed from 4 to 3, 2, 1, 0 and once more 0. The first four change
    // it and give the texts 111 down to 108; the fifth repeats 108, which the log doesn't show
    // again.
    for (int i = 0; i < 5; ++i) Type(VK_SUBTRACT);
    w.gameView->ownPlayer = ownBefore;
    g_playerList = before;
    EXPECT_EQ(Logged(), (std::vector<std::string>{"speed 111", "speed 110", "speed 109", "speed 108"}));
    const auto reports = services.CallsNamed("ReportText");
    // Four reports for five presses: the last one changed nothing, so nobody is told. Had the
    // computer player or the host been told as well, there would be more than four.
    ASSERT_EQ(reports.size(), 4u);
    for (const auto& r : reports) EXPECT_EQ(r.ints, std::vector<int64_t>{RecordingServices::Address(other)}) << r.text;
    EXPECT_EQ(reports.back().text, "speed 108");
}

TEST_F(MainWindowKeysTest, ModifiersAreTheMainWindowsAndTheFocusClearsThem) {
    CMainWindow& w = *window_;
    // This is the interface the panels ask, so the test checks what they would see and not only
    // the window's fields.
    IUiMainWindow& ui = UiMainWindow();
    InputQueue& q = device_->Script();
    q.Key(VK_SHIFT);
    q.Key(VK_CONTROL);
    q.Key(VK_MENU);
    Deliver();
    EXPECT_TRUE(ui.IsShiftDown() && ui.IsCtrlDown() && ui.IsAltDown());
    q.KeyUp(VK_MENU);
    Deliver();
    EXPECT_FALSE(ui.IsAltDown()) << "Alt's release is a system key";
    EXPECT_TRUE(ui.IsShiftDown());
    // Alt held into another window: gaining the focus back forgets it.
    w.altDown = 1;
    q.Window(WindowEvent::FocusGained);
    Deliver();
    EXPECT_EQ(w.focus, 1);
    EXPECT_FALSE(ui.IsAltDown());
    // Gaining the focus clears Alt alone; Shift and Ctrl, pressed earlier and never released,
    // still count as down. Losing the focus, below, clears all three.
    EXPECT_TRUE(ui.IsShiftDown() && ui.IsCtrlDown());
    q.Window(WindowEvent::FocusLost);
    Deliver();
    EXPECT_EQ(w.focus, 0);
    EXPECT_FALSE(ui.IsShiftDown() || ui.IsCtrlDown() || ui.IsAltDown());
}

TEST_F(MainWindowKeysTest, CharactersReachTheRootScreenAfterTheirKeyAndSystemCharactersDoNot) {
    InputQueue& q = device_->Script();
    // 'A' goes down while no modifier is held, so it gives a key and a character. 'Q' follows with
    // Alt already down, which makes both its key and its character system messages.
    q.Key('A');
    q.Key(VK_MENU);
    q.Key('Q');
    Deliver();
    // Neither Alt itself nor the Q typed under it is handed on as a key.
    EXPECT_EQ(recorder_.keys, std::vector<uint32_t>{'A'});
    // A character nobody took on the way in is handed on once more.
    EXPECT_EQ(recorder_.chars, (std::vector<uint32_t>{'a', 'a'})) << "Alt+Q types nothing into a field";
}

TEST_F(MainWindowKeysTest, PauseInASinglePlayerMissionShowsTheBoxThatHoldsTheGame) {
    CMainWindow& w = *window_;
    w.ShowMissionScreen();
    w.role = kSingle;
    // The pass loop chosen further down depends on a running game; the flag is set by hand because
    // no mission is started here.
    w.gameRunning = 1;
    Type(VK_PAUSE);
    // Must hold before back() is called, which is undefined on an empty list.
    ASSERT_FALSE(w.rootScreen->Children().empty());
    auto* box = dynamic_cast<shell::CMessageBox*>(w.rootScreen->Children().back());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetId(), 1);
    EXPECT_EQ(w.screenFlags, uint32_t{shell::kFlagMission | shell::kFlagDialog});
    // The dialog bit beside the mission bit is what stops a single-player game: the same call
    // without that bit gives PassLoop::Mission, as the end of this test shows.
    EXPECT_EQ(shell::ChoosePassLoop(w.role, false, w.screenFlags, true, false), shell::PassLoop::Paused);
    // A second Pause while the box is up is no single-player mission any more.
    Type(VK_PAUSE);
    // The box on top must be the same object, so the second press neither stacked another box nor
    // closed this one.
    EXPECT_EQ(w.rootScreen->Children().back(), box);
    // Under the box Esc is the box's: it closes and the game goes on.
    Type(VK_ESCAPE);
    EXPECT_TRUE(Posted() == std::vector<uint32_t>{UM_SCREEN_CLOSED}) << "no mission menu over the box";
    // Posted() has just taken the box's own closing message out of the queue, so it is posted
    // again, with the box in wParam, for the pump to handle. Until that has happened the dialog
    // bit stays set.
    w.PostMessage(UM_SCREEN_CLOSED, reinterpret_cast<uintptr_t>(box), 0);
    while (w.PumpOneMessage() == PumpResult::Handled) {
    }
    EXPECT_EQ(w.screenFlags, uint32_t{shell::kFlagMission});
    EXPECT_EQ(shell::ChoosePassLoop(w.role, false, w.screenFlags, true, false), shell::PassLoop::Mission);
}

TEST_F(MainWindowKeysTest, AltSSavesAScreenshotInTheProgramsFolderEvenWithoutAMission) {
    const std::string before = platform::CurrentDirectory();
    const fs::path folder = fs::path(*root_) / "shots";
    fs::create_directories(folder);
    // The screenshot goes to the current directory. A fresh, empty folder is made current so that
    // the one file found in it can only be the picture.
    platform::SetCurrentDirectory(folder.string());
    window_->screenFlags = kMainMenu;
    Type('S', false, true);
    // Put back before any ASSERT can leave the function, since the current directory belongs to
    // the whole process and later tests would inherit it.
    platform::SetCurrentDirectory(before);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    // rfind with position 0 can only match at the start, so this is a test for the prefix; the
    // rest of the name is left open.
    EXPECT_EQ(names[0].rfind("Kestra", 0), 0u) << names[0];
    EXPECT_EQ(fs::path(names[0]).extension(), ".bmp");
}

}  // namespace
