// The main window's window procedure through the real window on a headless
// display: what each command message opens, posts or switches to under its
// condition, the root screen's first look at the rest, the music of the
// screens, a music file that fails, modal waits and the game speed.
#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <typeinfo>

#include "client/reports/reports.h"
#include "client/view/game_view.h"
#include "media/mouse_pointer.h"
#include "media/font.h"
#include "media/music.h"
#include "media/primitives.h"
#include "media/text_colors.h"
#include "media/sfx_registry.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "resources/text_table.h"
#include "server/game_server.h"
#include "shell/core/command_line.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "shell/dialogs/options_dialogs.h"
#include "tests/shell/main_window_fixture.h"
#include "ui/screens/main_menu.h"
#include "ui/toolkit/text_dialog.h"
#include "ui/toolkit/text_list.h"
#include "worldmap/cplayer.h"

namespace {

using shell::CMainWindow;
using namespace platform;

// A modal wait that never ends is closed after this long instead of hanging.
constexpr uint64_t kStuckMs = 3000;

// Fixture for these tests. It collects what the log reports at Warning level or above, so a test
// can check that a refusal was logged. On the way out it puts back the process-wide state the
// tests change through it: the log sink, the game server pointer, the menu options and the command
// line. A test that changes another global, such as the tips mode or the video switch, puts it
// back itself.
class WindowProcTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // The sink captures this fixture object, so it must not stay installed after the fixture
        // is gone; TearDown gives the log its former sink back.
        previousSink_ = SetLogSink([this](LogLevel level, const std::string& text) {
            if (level >= LogLevel::Warning) warnings_ += text + "\n";
        });
    }
    void TearDown() override {
        // The media go first, while the window that loaded them still exists. A test that failed
        // before making its window has none to free.
        if (window_) window_->FreeMedia();
        SetLogSink(previousSink_);
        // The server a test points this at is local to the test body and no longer exists by now.
        g_gameServer = nullptr;
        shell::g_nMenuOptions = shell::kDefaultMenuOptions;
        TheCommandLineIs({});
        MainWindowTest::TearDown();
    }
    // Parses into the one shared command line. A failing ASSERT here leaves this helper but not
    // the test that called it. Callers that need the window to see the arguments call this before
    // Make or before the screen that reads them. An empty list is how TearDown clears the
    // arguments of the test before.
    static void TheCommandLineIs(const std::vector<std::string>& args) {
        std::string error;
        ASSERT_TRUE(shell::TheCommandLine().Parse(args, &error)) << error;
    }
    // The window with its media, music on and available as asked.
    CMusicPlayer& MusicOf(CMainWindow& w, int32_t available) {
        // The media come first because the player handed back is made there. The settings are
        // written afterwards, so the values asked for are the ones in force during the test.
        w.InitMedia();
        w.settings.sound.musicOn = 1;
        w.settings.sound.musicAvailable = available;
        return *w.musicPlayer;
    }
    // Everything logged since the start of the test or the last clear, one message to a line.
    std::string warnings_;
    LogSink previousSink_;
};

// Each row gets a fresh window, so the rows do not depend on each other. The row's state is
// written into the window, the message is sent straight to the window procedure, and the top
// screen and the whole flag word are compared. An opened screen adds its bit to those already set:
// a shop over the mission turns 0x1 into 0x3, a dialog turns 0x80 into 0x88.
TEST_F(WindowProcTest, EachCommandOpensWhatItsConditionAllows) {
    // "Mission" is flags 1 exactly and "menus" flags 0: a dialog over the
    // mission (0x9) or the main menu (0x80) blocks those commands.
    const struct Case {
        uint32_t message;
        // The building code in the shop and inn rows, where it picks the screen: 34, 93 and 107
        // open three different shops. It is 0 in the other rows.
        uintptr_t wParam;
        uint32_t flags;
        // The number of a NetworkRole value. It decides the shop and inn rows: over the mission,
        // code 34 opens nothing with role 2 or 3, while code 107 opens its shop with role 1.
        int32_t role;
        // Whether g_gameServer points at a server while the message is handled. The sound options
        // rows depend on it.
        bool server;
        const char* shows;  // the class on top of the root screen afterwards; "" nothing new
        // Compared as a whole, so a bit set or cleared by mistake fails the row as well. Leaving
        // the game, for example, has to take 0x1 down to 0x0.
        uint32_t flagsAfter;
        // A row with 0 makes no claim about the queue; a row with a message wants it there exactly
        // once.
        uint32_t posts;  // a message the handler posts; 0 none
    } cases[] = {
        {UM_MISSION_MENU, 0, 0x1, 2, false, "CMissionMenu", 0x9, 0},
        {UM_MISSION_MENU, 0, 0x9, 2, false, "", 0x9, 0},
        {UM_MISSION_MENU, 0, 0x0, 2, false, "", 0x0, 0},
        {UM_LOAD_DIALOG, 0, 0x80, 2, false, "CLoadGameDialog", 0x88, 0},
        {UM_SAVE_DIALOG, 0, 0x1, 2, false, "CSaveGameDialog", 0x9, 0},
        {UM_SAVE_DIALOG, 0, 0x0, 2, false, "CSaveGameDialog", 0x8, 0},
        {UM_SAVE_DIALOG, 0, 0x80, 2, false, "", 0x80, 0},
        {UM_OPTIONS_DIALOG, 0, 0x1, 2, false, "COptionsDialog", 0x9, 0},
        {UM_OPTIONS_DIALOG, 0, 0x9, 2, false, "", 0x9, 0},
        {UM_LEAVE_MENU, 0, 0x1, 2, false, "CEndGameMenu", 0x9, 0},
        {UM_LEAVE_MENU, 0, 0x0, 2, false, "CLeaveMenu", 0x8, 0},
        {UM_LEAVE_MENU, 0, 0x9, 2, false, "", 0x9, 0},
        {UM_LEAVE_GAME, 0, 0x1, 2, false, "", 0x0, UM_SHOW_MAIN_MENU},
        {UM_FILE_MENU, 0, 0x80, 2, false, "CFileMenu", 0x88, 0},
        {UM_INFO_BOX, 0, 0x1, 2, false, "CInfoBox", 0x9, 0},
        {UM_INFO_BOX, 0, 0x9, 2, false, "", 0x9, 0},
        {UM_SHOW_MAIN_MENU, 0, 0x0, 2, false, "CMainMenuScreen", 0x80, 0},
        {UM_SHOW_MAIN_MENU, 0, 0x8, 2, false, "", 0x8, 0},
        {UM_SOUND_OPTIONS, 0, 0x1, 2, false, "CSoundOptionsDialog", 0x9, 0},
        {UM_SOUND_OPTIONS, 0, 0x0, 1, true, "CSoundOptionsDialog", 0x8, 0},
        // Without a server the menus' button sets up a dedicated server.
        {UM_SOUND_OPTIONS, 0, 0x0, 2, false, "", 0x0, 0},
        {UM_SOUND_OPTIONS, 0, 0x80, 2, true, "", 0x80, 0},
        {UM_NETWORK_GAME, 0, 0x0, 2, false, "CHeroLoaderScreen", 0x400, 0},
        {UM_SHOW_LOGOS, 0, 0x0, 2, false, "CLogoScreen", 0x100, 0},
        {UM_SHOW_CREDITS, 0, 0x0, 2, false, "CCreditsScreen", 0x40, 0},
        {UM_SHOW_HALL_OF_FAME, 0, 0x0, 2, false, "CHallOfFameScreen", 0x1000, 0},
        {UM_SHOW_SHOP, 34, 0x0, 0, false, "CShopScreen", 0x2, 0},
        {UM_SHOW_SHOP, 93, 0x1, 0, false, "CVorunShopScreen", 0x3, 0},
        {UM_SHOW_SHOP, 107, 0x1, 1, false, "CDruidShopScreen", 0x3, 0},
        {UM_SHOW_SHOP, 34, 0x1, 2, false, "", 0x1, 0},
        {UM_SHOW_SHOP, 34, 0x1, 3, false, "", 0x1, 0},
        {UM_SHOW_SHOP, 34, 0x9, 0, false, "", 0x9, 0},
        {UM_SHOW_INN, 67, 0x0, 0, false, "CInnScreen", 0x4, 0},
        {UM_SHOW_INN, 101, 0x1, 1, false, "CVorunInnScreen", 0x5, 0},
        {UM_SHOW_INN, 111, 0x1, 0, false, "CDruidInnScreen", 0x5, 0},
        {UM_SHOW_INN, 67, 0x1, 2, false, "", 0x1, 0},
        {UM_QUIT_GAME, 0, 0x80, 2, false, "", 0x80, UM_OUTRO},
        {UM_HELP, 0, 0x1, 2, false, "CMessageBox", 0x9, 0},
        {UM_HELP, 0, 0x9, 2, false, "", 0x9, 0},
        {UM_OUTRO, 0, 0x80, 2, false, "", 0x80, WM_CLOSE},
        {UM_PLAYER_LIST, 0, 0x1, 1, false, "CPlayerListDialog", 0x9, 0},
        {UM_PLAYER_LIST, 0, 0x9, 1, false, "", 0x9, 0},
        {UM_DIALOG_MODE, 0, 0x80, 2, false, "", 0x88, 0},
        {UM_SHOW_DOCS, 0, 0x1, 2, false, "CDocsScreen", 0x4001, 0},
        {UM_SHOW_DOCS, 0, 0x9, 2, false, "", 0x9, 0},
        {UM_CONNECTION_LOST, 0, 0x1, 0, false, "", 0x0, UM_SERVER_BROWSER},
    };
    GameServer server;
    for (const Case& c : cases) {
        Make(640);
        CMainWindow& w = *window_;
        // Bits such as 0x9 are set without the dialog they speak of being made. That is why a
        // blocked command leaves TopName empty: there was nothing on the root screen before, and
        // nothing was added.
        w.screenFlags = c.flags;
        w.role = static_cast<NetworkRole>(c.role);
        g_gameServer = c.server ? &server : nullptr;
        w.WindowProc(c.message, c.wParam, 0);
        const std::string what = "message " + std::to_string(c.message) + " wParam " + std::to_string(c.wParam) +
                                 " flags " + std::to_string(c.flags) + " role " + std::to_string(c.role);
        EXPECT_EQ(TopName(w), c.shows) << what;
        EXPECT_EQ(w.screenFlags, c.flagsAfter) << what;
        if (c.posts) {
            EXPECT_EQ(w.Queue().Count(c.posts), 1u) << what;
        }
        // Cleared before the next Make, so that the next window is not built with this row's
        // server in place.
        g_gameServer = nullptr;
    }
}

// Codes 67 and 34 are valid in themselves, but for the other kind of building: the table above
// opens an inn with 67 and a shop with 34. Each handler therefore has to check the code against
// its own buildings. 96 belongs to neither list there, and 0xFFFFFFFF tries the top of the 32-bit
// range.
TEST_F(WindowProcTest, ABuildingCodeOfNoShopOrInnIsRefusedAndLogged) {
    // The shop bit over no shop would stop edge scrolling and the server
    // would be asked to enter a shop that the screen does not show.
    const struct {
        uint32_t message, code;
    } cases[] = {{UM_SHOW_SHOP, 96}, {UM_SHOW_SHOP, 67}, {UM_SHOW_INN, 34}, {UM_SHOW_INN, 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        Make(640);
        CMainWindow& w = *window_;
        w.role = NetworkRole::kClient;
        w.screenFlags = shell::kFlagMission;
        // Cleared after Make, so neither the building of the window nor the row before can supply
        // the text searched for below.
        warnings_.clear();
        w.WindowProc(c.message, c.code, 0);
        EXPECT_EQ(w.screenFlags, uint32_t{shell::kFlagMission}) << c.code;
        EXPECT_EQ(TopName(w), "") << c.code;
        // The code has to appear in the log as an unsigned decimal: 0xFFFFFFFF is looked for as
        // 4294967295, and a signed -1 would not match.
        EXPECT_NE(warnings_.find(std::to_string(c.code)), std::string::npos) << warnings_;
    }
}

// Puts a recording child on the root screen and sends messages to the window procedure, to see
// which of them are passed down and what follows when a child takes one.
TEST_F(WindowProcTest, TheRootScreenLooksFirstAtMessagesWithoutAHandler) {
    struct Spy : CVisualObject {
        Spy() : CVisualObject(77, 0, 0, 640, 480, nullptr) {}
        // Notes the message and answers with consume: 0 leaves the message to the window, 1 claims
        // it.
        int OnMessage(uint32_t msg, uintptr_t, intptr_t) override {
            seen.push_back(msg);
            return consume;
        }
        std::vector<uint32_t> seen;
        int consume = 0;
    };
    Make(640);
    CMainWindow& w = *window_;
    auto* spy = new Spy;
    w.rootScreen->AddChild(spy);
    // Numbers without a command handler, among them the first one past the command range. The
    // comparison with a list of one also fails if a message is passed down twice or brings another
    // along.
    for (uint32_t m : {1047u, 1059u, 1060u, 1068u, UM_OK, UM_IDLE, kLastCommandMessage + 1}) {
        spy->seen.clear();
        w.WindowProc(m, 0, 0);
        EXPECT_EQ(spy->seen, std::vector<uint32_t>{m}) << m;
    }
    // A handled command does not reach the root screen.
    spy->seen.clear();
    // With the main menu up, UM_DIALOG_MODE has work to do: the table above takes it from 0x80 to
    // 0x88. A message refused by its condition would prove less here.
    w.screenFlags = shell::kFlagMainMenu;
    w.WindowProc(UM_DIALOG_MODE, 0, 0);
    EXPECT_TRUE(spy->seen.empty());

    // A right-button drag the root screen takes puts the system cursor back
    // under the software pointer; one already there is not warped again.
    g_mousePointer.MoveTo(30, 40);
    // The spy now takes the drag. The message says (200, 300) while the software pointer stays at
    // (30, 40), so the system cursor is warped to (30, 40) and the count rises by one. The second
    // message already says (30, 40), so there is nothing to correct and the count stays.
    spy->consume = 1;
    const int warps = device_->Script().WarpCount();
    w.WindowProc(WM_MOUSEMOVE, MK_RBUTTON, MakePointParam(200, 300));
    EXPECT_EQ(device_->CursorX(), 30);
    EXPECT_EQ(device_->CursorY(), 40);
    EXPECT_EQ(device_->Script().WarpCount(), warps + 1);
    w.WindowProc(WM_MOUSEMOVE, MK_RBUTTON, MakePointParam(30, 40));
    EXPECT_EQ(device_->Script().WarpCount(), warps + 1);
    // A left-button drag, or a move the screens left alone, moves nothing.
    g_mousePointer.MoveTo(50, 60);
    // Both moves say (70, 80) with the pointer at (50, 60), so there is a distance that a warp
    // would close. The first fails on its button although the spy still takes it, the second on
    // consume being 0 although the button is right.
    w.WindowProc(WM_MOUSEMOVE, MK_LBUTTON, MakePointParam(70, 80));
    spy->consume = 0;
    w.WindowProc(WM_MOUSEMOVE, MK_RBUTTON, MakePointParam(70, 80));
    EXPECT_EQ(device_->Script().WarpCount(), warps + 1);
    EXPECT_EQ(device_->CursorX(), 30);
    // Taken off the root screen before it is deleted, so the screen tree keeps no pointer to a
    // dead child.
    w.rootScreen->RemoveChild(spy);
    delete spy;
}

// The tip is found in the game view as child 16 and the objectives list as child 18. The steps
// build on each other in one window, so their order matters.
TEST_F(WindowProcTest, TheTipAndTheObjectivesOpenAndCloseInTheGameView) {
    Make(640);
    CMainWindow& w = *window_;
    CVisualObject& view = *w.gameView;
    // The tips mode is global and outlives the window, so its value is kept here and put back at
    // the end.
    const int32_t tips = g_tipsMode;
    g_tipsMode = 0;
    w.WindowProc(UM_SHOW_TIP, 3, 0);
    EXPECT_EQ(view.FindChild(16), nullptr) << "tips are off";
    g_tipsMode = 1;
    w.WindowProc(UM_SHOW_TIP, 3, 0);
    CVisualObject* first = view.FindChild(16);
    // The cast gives null both for a missing child and for one of another class, so this one check
    // covers both.
    ASSERT_NE(dynamic_cast<CTextDialog*>(first), nullptr);
    w.WindowProc(UM_SHOW_TIP, 4, 0);
    EXPECT_EQ(view.Children().size(), 1u) << "a new tip replaces the old one";
    w.WindowProc(UM_TOGGLE_TIP, 0, 0);
    EXPECT_EQ(view.FindChild(16), nullptr);
    // The quest list takes the tip's place, opening or closing.
    for (const bool listOpen : {false, true}) {
        SCOPED_TRACE(listOpen ? "list open" : "list closed");
        w.WindowProc(UM_SHOW_TIP, 3, 0);
        ASSERT_NE(view.FindChild(16), nullptr);
        w.WindowProc(UM_TOGGLE_OBJECTIVES, 0, 0);
        EXPECT_EQ(view.FindChild(18) != nullptr, !listOpen);
        EXPECT_EQ(view.FindChild(16), nullptr);
    }
    EXPECT_TRUE(view.Children().empty());
    g_tipsMode = tips;
}

// Follows a dialog through its whole close: the cancel posts a message, and the window drops its
// pointer when that message is pumped.
TEST_F(WindowProcTest, ADialogAHandlerMadeIsForgottenAndDeletedWhenItCloses) {
    Make(640);
    CMainWindow& w = *window_;
    w.WindowProc(UM_LOAD_DIALOG, 0, 0);
    ASSERT_NE(w.loadDialog, nullptr);
    EXPECT_EQ(w.screenFlags, uint32_t{shell::kFlagDialog});
    // Cleared now, so that the 1s expected below can come from nothing but the closing.
    w.gameView->viewDirty = w.gameView->fullRedraw = 0;
    w.loadDialog->OnMessage(UM_CANCEL, 0, 0);  // posts its close
    // Runs until a pump handles nothing more, so messages that the close itself posts are worked
    // off too, such as those that bring up the main menu.
    while (w.PumpOneMessage() == PumpResult::Handled) {
    }
    EXPECT_EQ(w.loadDialog, nullptr);
    // Its place in the view goes out whole: over fog no drawing changes it.
    EXPECT_EQ(w.gameView->viewDirty, 1);
    EXPECT_EQ(w.gameView->fullRedraw, 1);
    // Cancelled with no game running, the main menu follows.
    EXPECT_EQ(w.screenFlags, uint32_t{shell::kFlagMainMenu});
    EXPECT_EQ(TopName(w), "CMainMenuScreen");
    // One still open when the window goes is deleted with the screens (the
    // sanitizer's leak check).
    w.WindowProc(UM_FILE_MENU, 0, 0);
    EXPECT_EQ(TopName(w), "CFileMenu");
}

// Shows a null dialog and then a real one straight through ShowDialog, without a command message.
TEST_F(WindowProcTest, ADialogIsShownOverTheScreenWithItsOwnBitAndNullShowsNothing) {
    Make(640);
    CMainWindow& w = *window_;
    w.screenFlags = shell::kFlagMission;
    w.ShowDialog(nullptr);
    EXPECT_EQ(w.screenFlags, uint32_t{shell::kFlagMission});
    // The screen under the dialog is darkened whole, to its last column and row.
    platform::HeadlessSurface& back = *Back();
    constexpr uint16_t kLit = 0xFFFF;
    const int32_t W = w.screenWidth, H = w.screenHeight;
    LockBackBuffer();
    // The whole back buffer is lit first. The dialog keeps clear of the right and bottom edges, so
    // pixels there change only if the darkening reaches them; one that stopped a column or a row
    // short would leave them at kLit.
    FillRect(0, 0, W, H, kLit);
    UnlockBackBuffer();
    auto* special = new CFramedDialog(1, 100, 100, 300, 300, nullptr);
    // Set before ShowDialog, which gives this dialog kFlagSpecialDialog, where the dialogs of the
    // command table get the ordinary dialog bit.
    w.specialDialog = special;
    w.ShowDialog(special);
    EXPECT_EQ(w.screenFlags, uint32_t{shell::kFlagMission | shell::kFlagSpecialDialog});
    int litEdge = 0;
    // Counts the pixels still fully lit in column W - 1, and below in row H - 1. The corner is
    // counted twice, which does no harm as the sum has to be 0.
    for (int32_t y = 0; y < H; ++y) litEdge += back.Pixel(W - 1, y) == kLit;
    for (int32_t x = 0; x < W; ++x) litEdge += back.Pixel(x, H - 1) == kLit;
    EXPECT_EQ(litEdge, 0) << "pixels of the last column and row left as they were";
    // The test made this dialog and deletes it itself, so it has to leave the root screen first.
    w.rootScreen->RemoveChild(special);
    delete special;
}

// Sets a playlist, opens a screen and compares the list it leaves behind. The rows check the list
// alone, not whether anything sounds, so they also hold with music off.
TEST_F(WindowProcTest, TheMenuTheMapAndTheCreditsStartTheirMusic) {
    Make(640);
    CMainWindow& w = *window_;
    w.InitMedia();
    ASSERT_NE(w.musicPlayer, nullptr);
    CMusicPlayer& music = *w.musicPlayer;
    using Playlist = std::vector<std::string>;
    const struct {
        const char* screen;
        Playlist before;
        bool musicOn;
        Playlist after;
    } cases[] = {
        {"menu", {}, true, {"music\\menu.wav"}},
        {"menu", {"music\\map.wav"}, true, {"music\\menu.wav"}},
        // The menu keeps a list that starts with its tune, and a list of
        // another tune while music is off.
        {"menu", {"music\\menu.wav", "music\\map.wav"}, true, {"music\\menu.wav", "music\\map.wav"}},
        {"menu", {"music\\map.wav"}, false, {"music\\map.wav"}},
        // The map and the credits replace it every time.
        {"map", {"music\\map.wav", "music\\menu.wav"}, true, {"music\\map.wav"}},
        {"map", {"music\\menu.wav"}, false, {"music\\map.wav"}},
        {"credits", {"music\\menu.wav"}, true, {"music\\credit.wav"}},
    };
    for (const auto& c : cases) {
        music.SetPlaylist(c.before);
        w.settings.sound.musicOn = c.musicOn;
        // One window serves all the rows, and a screen opened earlier has left its bit. Starting
        // from 0 makes the flag word afterwards equal to the bit of the screen just opened.
        w.screenFlags = 0;
        const std::string screen = c.screen;
        uint32_t flag = 0;
        if (screen == "menu") {
            w.ShowMainMenu();
            flag = shell::kFlagMainMenu;
        } else if (screen == "map") {
            w.ShowGlobalMapScreen();
            flag = shell::kFlagGlobalMap;
        } else {
            w.ShowCreditsScreen();
            flag = shell::kFlagCredits;
        }
        EXPECT_EQ(music.GetPlaylist(), c.after) << c.screen << " music on " << c.musicOn;
        EXPECT_EQ(w.screenFlags, flag) << c.screen;
    }
}

// A talk that switched the battle tune does not keep the music going: a
// cutscene and the sound options' stop still silence it.
TEST_F(WindowProcTest, AfterATalksTuneACutsceneOrTheSoundOptionsStillStopTheMusic) {
    Make(640);
    CMainWindow& w = *window_;
    CMusicPlayer& music = MusicOf(w, 1);
    ASSERT_NE(music.Buffer(), nullptr);
    // A global switch, turned off for the cutscene below and put back at the end of the test.
    const bool videos = shell::g_bVideoEnabled;
    shell::g_bVideoEnabled = false;
    for (const std::string way : {"cutscene", "sound options"}) {
        // Started anew in each pass, as the pass before ended in silence.
        w.PlayBattleMusic();
        ASSERT_TRUE(music.Buffer()->IsPlaying()) << way;
        w.FadeMusicToTrack(2);
        // The player is driven by a clock of the test's own, which starts at the present time and
        // moves on 100 ms with each Tick. ticks(2500) is 25 calls, so the fades run out without
        // any real waiting.
        uint32_t now = platform::TimeMs();
        auto ticks = [&](uint32_t ms) {
            for (uint32_t t = 0; t < ms; t += 100) music.Tick(now += 100);
        };
        ticks(2500);
        // Makes sure that the change to track 2 is complete and sounding. Otherwise the silence
        // checked below could come from a fade that had not brought the new tune in yet.
        ASSERT_EQ(music.GetCurrentTrack(), 2) << way;
        ASSERT_TRUE(music.Buffer()->IsPlaying()) << way << ": the talk's tune plays";
        if (way == "cutscene") {
            w.PlayCutscene(0);
        } else {
            // The dialog is not put on the screen; it gets the player and the settings directly,
            // and the stop message is enough.
            shell::CSoundOptionsDialog options(1, 100, 30, 640, 450, nullptr, &music, &w.settings.sound);
            options.OnMessage(UM_SOUND_STOP, 0, 0);
        }
        ticks(3000);
        EXPECT_FALSE(music.Buffer()->IsPlaying()) << way;
    }
    shell::g_bVideoEnabled = videos;
}

// Without music (-nomusic, no music archive, no sound device) no screen
// starts any, also those whose tune replaces the list every time.
TEST_F(WindowProcTest, WithoutMusicNoScreenPlaysAny) {
    Make(640);
    CMainWindow& w = *window_;
    // Music stays switched on in the settings and is just not available, so the silence has to
    // come from the second of the two.
    CMusicPlayer& music = MusicOf(w, 0);
    ASSERT_NE(music.Buffer(), nullptr);
    for (const char* screen : {"menu", "map", "credits"}) {
        // With an empty list the menu has no tune of its own to keep, so it too comes to the point
        // where it would start one.
        music.SetPlaylist({});
        w.screenFlags = 0;
        const std::string s = screen;
        if (s == "menu") w.ShowMainMenu();
        else if (s == "map") w.ShowGlobalMapScreen();
        else w.ShowCreditsScreen();
        EXPECT_FALSE(music.Buffer()->IsPlaying()) << screen;
    }
}

// The failure message is sent by hand, first with a track left to move on to and then with none.
TEST_F(WindowProcTest, AMusicFileThatCannotBeReadPlaysTheNextTrackOrNothingButNeverEndsTheProgram) {
    Make(640);
    CMainWindow& w = *window_;
    w.InitMedia();
    CMusicPlayer& music = *w.musicPlayer;
    ASSERT_NE(music.Buffer(), nullptr) << "the headless sound device gives the player its buffer";

    // The middle file is the missing one. Playback is put on index 1, and the failure has to move
    // it on to index 2, not back to the start.
    music.SetPlaylist({"music\\menu.wav", "music\\none.wav", "music\\map.wav"});
    music.PlayTrack(1);
    w.WindowProc(UM_MUSIC_FAILED, 0, 0);
    EXPECT_EQ(music.GetCurrentTrack(), 2);
    EXPECT_TRUE(music.IsTrackOpen());

    music.SetPlaylist({"music\\none.wav"});
    // Emptied first, so a WM_CLOSE counted below could come only from this failure.
    w.Queue().Clear();
    w.WindowProc(UM_MUSIC_FAILED, 0, 0);
    EXPECT_FALSE(music.IsTrackOpen()) << "the only track failed: silence";
    EXPECT_EQ(w.Queue().Count(WM_CLOSE), 0u);
    EXPECT_FALSE(w.IsDestroyed());
}

TEST_F(WindowProcTest, AHandlersSoundStartsOnlyWhenItIsNotPlayingAlready) {
    Make(640);
    CMainWindow& w = *window_;
    w.InitMedia();
    // The size is checked before the success slot is indexed below, and slot 1 before its file
    // name is read.
    ASSERT_GT(g_soundEffects.size(), size_t{CMainWindow::kSoundSuccess});
    ASSERT_NE(g_soundEffects[1], nullptr);
    // The demo registry has no success sound: the click stands in for it.
    auto& success = g_soundEffects[CMainWindow::kSoundSuccess];
    success = std::make_unique<CSoundEffect>(g_soundEffects[1]->FileName());
    // Counts the copies of the sound that are playing at this moment.
    const auto playing = [&] {
        return std::count_if(success->Copies().begin(), success->Copies().end(),
                             [](const auto& copy) { return copy->IsPlaying(); });
    };
    w.WindowProc(UM_MISSION_WON, 0, 0);
    ASSERT_NE(success->GetPlayingChannel(), nullptr);
    // With a single copy the test would prove nothing: a second start could not show up as a count
    // of 2.
    ASSERT_GT(success->Copies().size(), 1u) << "a second copy could play";
    w.WindowProc(UM_MISSION_WON, 0, 0);
    EXPECT_EQ(playing(), 1) << "no second copy while the first plays";
    EXPECT_EQ(w.missionWon, 1);
}

// The confirmation handler does not return until its box closes; meanwhile it pumps the same queue
// itself. The answer is therefore queued beforehand, and a single PumpOneMessage covers both the
// question and the answer.
TEST_F(WindowProcTest, AModalWaitPumpsTheOneQueueUntilItsDialogCloses) {
    // What arrives while the confirmation box waits, and what follows.
    const struct {
        const char* what;
        uint32_t message;
        uintptr_t wParam;
        bool destroyed;
        uint32_t nextPosted;  // first message waiting afterwards
    } cases[] = {
        {"OK", UM_OK, 0, false, UM_SHOW_MAIN_MENU},
        {"Cancel", UM_CANCEL, 0, false, WM_CLOSE},
        {"the window closed inside", WM_CLOSE, 0, true, WM_QUIT},
        {"a quit inside", WM_QUIT, 7, false, WM_QUIT},
    };
    for (const auto& c : cases) {
        Make(640);
        CMainWindow& w = *window_;
        // Each row sets its own time limit. If the answer does not end the wait, the window is
        // closed after kStuckMs and the row fails on its expectations instead of blocking the run.
        w.SetCloseAt(w.Now() + kStuckMs);
        w.PostMessage(UM_CONFIRM_MENU, 0, 0);
        w.PostMessage(c.message, c.wParam, 0);
        ASSERT_EQ(w.PumpOneMessage(), PumpResult::Handled) << c.what;
        EXPECT_EQ(w.IsDestroyed(), c.destroyed) << c.what;
        // Peek leaves the messages in the queue, so the quit can still be pumped below.
        const std::vector<WindowMessage> waiting = w.Queue().Peek();
        ASSERT_FALSE(waiting.empty()) << c.what;
        EXPECT_EQ(waiting.front().message, c.nextPosted) << c.what;
        // A quit met by the inner loop must also reach the outer one. It is posted again with its
        // wParam of 7, and the next pump reports Quit.
        if (c.message == WM_QUIT) {
            EXPECT_EQ(waiting.front().wParam, 7u) << "the quit is posted again as it came";
            EXPECT_EQ(w.PumpOneMessage(), PumpResult::Quit);
        }
        // A destroyed window is not asked for its screens.
        if (!c.destroyed) {
            EXPECT_EQ(TopName(w), "") << c.what << ": the box is off the screen";
            EXPECT_EQ(w.screenFlags & shell::kFlagDialog, 0u) << c.what;
        }
        if (c.message == UM_OK) {
            EXPECT_EQ(shell::g_nMenuOptions, 0x35);
        }
        // The OK row changes this global, so each row hands the default on to the next.
        shell::g_nMenuOptions = shell::kDefaultMenuOptions;
    }
}

// A file menu is open when the box comes up. Its closing message is queued ahead of the OK, so the
// wait has to deal with it before it ends.
TEST_F(WindowProcTest, AnotherScreensCloseInsideAModalWaitIsFollowedUpThere) {
    Make(640);
    CMainWindow& w = *window_;
    w.SetCloseAt(w.Now() + kStuckMs);
    w.WindowProc(UM_FILE_MENU, 0, 0);
    // Taken before the box exists, while the file menu is the last child. UM_SCREEN_CLOSED names
    // the closing screen by its address.
    CVisualObject* menu = w.rootScreen->Children().back();
    w.PostMessage(UM_CONFIRM_CONTINUE, 0, 0);
    w.PostMessage(UM_SCREEN_CLOSED, reinterpret_cast<uintptr_t>(menu), 0);
    w.PostMessage(UM_OK, 0, 0);
    ASSERT_EQ(w.PumpOneMessage(), PumpResult::Handled);
    ASSERT_FALSE(w.IsDestroyed()) << "the wait did not end";
    EXPECT_EQ(TopName(w), "") << "the menu went while the box waited, and the box after";
    EXPECT_EQ(w.Queue().Count(UM_SHOW_MAIN_MENU), 1u);
}

// Each row sets a command line, shows the main menu and reads what was posted and which server
// file was stored. With -internetserver and no name the file is default.srv, and the -gui in that
// row no longer asks for the sound options. An -aslfile that does not exist still asks for its
// connection.
TEST_F(WindowProcTest, TheMainMenuStartsWhatTheCommandLineAsksFor) {
    const struct {
        std::vector<std::string> args;
        std::vector<uint32_t> posted;
        // What g_strServerList has to hold afterwards, empty where no server is asked for.
        std::string statusFile;
    } cases[] = {
        {{"-gui"}, {UM_SOUND_OPTIONS}, ""},
        {{"-startserver"}, {UM_SOUND_OPTIONS}, ""},
        {{"-gui", "-internetserver", "-serverid", "5"}, {UM_START_SERVER}, "default.srv"},
        {{"-internetserver", "/srv/Maps/Rot.SRV"}, {UM_START_SERVER}, "/srv/Maps/Rot.SRV"},  // named as given
        {{"-aslfile", "/nonexistent/asl.txt"}, {UM_CONNECT_ASL}, ""},
        {{}, {}, ""},
    };
    for (const auto& c : cases) {
        TheCommandLineIs(c.args);
        Make(640);
        CMainWindow& w = *window_;
        // A value no row expects, so the menu has to write the name even when it is empty.
        g_strServerList = "left over";
        w.ShowMainMenu();
        std::vector<uint32_t> posted;
        // The messages about screens opening and closing are left out; the rest must match in
        // number and in order.
        for (const WindowMessage& m : w.Queue().Peek())
            if (m.message != UM_SCREEN_CLOSED && m.message != UM_SHOW_MAIN_MENU) posted.push_back(m.message);
        const std::string line = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(posted, c.posted) << line;
        EXPECT_EQ(g_strServerList, c.statusFile) << line;
    }
}

TEST_F(WindowProcTest, TheAslFileIsReadOnceButItsConnectionIsAskedForEveryTime) {
    // The blank in the name checks that the argument is taken as one piece.
    const std::string path = *root_ + "/login file.txt";
    const auto write = [&](const char* text) { std::ofstream(path) << text; };
    // The first line ends in CR LF and the others in LF alone. The CR must not end up in the
    // stored line, as "hero" is compared exactly.
    write("hero\r\nsecret\nplay.example:4000\n");
    TheCommandLineIs({"-aslfile", path});
    Make(640);
    CMainWindow& w = *window_;
    w.ShowMainMenu();
    EXPECT_EQ(w.aslLines[0], "hero") << warnings_;
    EXPECT_EQ(w.aslLines[1], "secret");
    EXPECT_EQ(w.aslLines[2], "play.example:4000");
    EXPECT_EQ(w.Queue().Count(UM_CONNECT_ASL), 1u);

    // The file now says something else. That the first line is still "hero" after the second menu
    // shows it was not read again, while the cleared queue shows the connection request is a new
    // one.
    write("other\n");
    w.Queue().Clear();
    w.screenFlags = 0;
    w.ShowMainMenu();
    EXPECT_EQ(w.aslLines[0], "hero");
    EXPECT_EQ(w.Queue().Count(UM_CONNECT_ASL), 1u);
}

// Start-up works in the data folder: a file named relative to where the
// program was started is read from there.
TEST_F(WindowProcTest, ARelativeAslFileIsReadFromWhereTheProgramStarted) {
    const std::string launch = *root_ + "/launch";
    std::filesystem::create_directories(launch);
    std::ofstream(launch + "/login.txt") << "hero\nsecret\nplay.example:4000\n";
    const std::string before = platform::CurrentDirectory();
    // The order is the point: the arguments are parsed while the launch folder is current, and the
    // folder changes before the menu reads the file. By then the bare name login.txt no longer
    // leads there, as the file lies in the launch folder alone.
    platform::SetCurrentDirectory(launch);
    TheCommandLineIs({"-aslfile", "login.txt"});
    platform::SetCurrentDirectory(*root_);
    Make(640);
    window_->ShowMainMenu();
    EXPECT_EQ(window_->aslLines[0], "hero") << warnings_;
    EXPECT_EQ(window_->aslLines[2], "play.example:4000");

    // Not there: the name in the folder the game works in.
    std::ofstream(*root_ + "/here.txt") << "other\n";
    // This time the file is in the working folder and the launch folder has none of that name, so
    // the lookup has to fall back.
    platform::SetCurrentDirectory(launch);
    TheCommandLineIs({"-aslfile", "here.txt"});
    platform::SetCurrentDirectory(*root_);
    Make(640);
    window_->ShowMainMenu();
    // The current folder belongs to the whole process, so it is put back before the last check.
    platform::SetCurrentDirectory(before);
    EXPECT_EQ(window_->aslLines[0], "other") << warnings_;
}

TEST_F(WindowProcTest, ThePlayerRowsAreTheHumanPlayersWithTheOwnPlayersRelationsToThem) {
    Make(640);
    CMainWindow& w = *window_;
    CGameView& view = *w.gameView;
    ASSERT_EQ(view.players.size(), 1u) << "the view's own first entry, marked in bit 0";
    // Adds a player to the view with the given id, name and flags. Bit 0 of the flags marks an
    // entry that gets no row.
    const auto add = [&](int id, const char* name, int flags) {
        auto* p = new CPlayer;
        p->id = id;
        p->name = name;
        p->flags = flags;
        view.players.push_back(p);
    };
    add(1, "Ann", 0);
    add(2, "Bot", 1);  // computer players are left out
    add(3, "Cy", 0);
    view.ownPlayer = view.players[0];
    // The relations are indexed by player id, so these are for Ann (1) and Cy (3). Ann's bits 0
    // and 4 fill columns 0 and 2, giving {1, 0, 1, 0}; Cy's bits 1 and 2 fill columns 1 and 3,
    // giving {0, 1, 0, 1}.
    view.ownPlayer->relations[1] = 0x1 | 0x10 | 0x8;  // bits 0 and 4; 3 is no column
    view.ownPlayer->relations[3] = 0x2 | 0x4;
    // A row from before, which the refresh has to drop.
    w.playerList.Add("stale", {1, 1, 1, 1});
    // The result is not the number of rows: four players are in the view, the own one, Ann, Bot
    // and Cy, and two of them get a row.
    EXPECT_EQ(w.RefreshPlayerList(), 4);
    ASSERT_EQ(w.playerList.entries.size(), 2u);
    const struct {
        const char* name;
        int32_t flags[4];
    } rows[] = {{"Ann", {1, 0, 1, 0}}, {"Cy", {0, 1, 0, 1}}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(w.playerList.entries[i]->text, rows[i].name) << i;
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(w.playerList.entries[i]->flags[f], rows[i].flags[f]) << rows[i].name << " " << f;
    }

    // A player report while the dialog is up refreshes the rows it shows.
    w.screenFlags = shell::kFlagMission;
    w.WindowProc(UM_PLAYER_LIST, 0, 0);
    ASSERT_NE(w.playerListDialog, nullptr);
    // Dee joins with the dialog already open. The report hook alone has to bring the box from two
    // rows to three.
    add(4, "Dee", 0);
    ASSERT_TRUE(g_reportHooks.refreshPlayerList);
    g_reportHooks.refreshPlayerList();
    auto* box = dynamic_cast<CCheckListBox*>(w.playerListDialog->FindChild(2));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetItemCount(), 3);
}

// A download's chunks: the title over a cleared screen, then only the strip
// of the percentage line is drawn again.
TEST_F(WindowProcTest, ADownloadShowsItsTitleThenRedrawsOnlyThePercentageStrip) {
    Make(640);
    LoadFonts();
    BuildTextColours();
    g_mainText.Load("main\\text\\main.txt");
    platform::HeadlessSurface& back = *Back();
    // Counts the pixels that are not black in the rows from top up to, but not including, bottom,
    // over the full width.
    const auto lit = [&](int32_t top, int32_t bottom) {
        int n = 0;
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = 0; x < back.Width(); ++x) n += back.Pixel(x, y) != 0;
        return n;
    };
    ASSERT_TRUE(g_reportHooks.showProgress);
    // A percentage of -1 asks for the title. It has to lie in rows 200 to 259: the count up to 260
    // is above 0 and the one up to 200 is 0.
    g_reportHooks.showProgress("maps\\duel.alm", -1);
    const int title = lit(0, 260);
    EXPECT_GT(title, 0);
    EXPECT_EQ(lit(0, 200), 0) << "the screen above the title is cleared";
    g_reportHooks.showProgress("maps\\duel.alm", 40);
    EXPECT_GT(lit(260, 280), 0);
    EXPECT_EQ(lit(0, 260), title) << "the title stays as it was";
    // Kept to compare with the strip at 100 percent; a strip that was not drawn again would give
    // the same count.
    const int forty = lit(260, 280);
    g_reportHooks.showProgress("maps\\duel.alm", 100);
    EXPECT_NE(lit(260, 280), forty);
    g_mainText.Free();
    FreeFonts();
}

// The clip is saved before it is set, as the restore goes back to what was saved. Here that was no
// clip at all, so the pointer ends as null and the device is no longer confined.
TEST_F(WindowProcTest, TheCursorIsClippedToTheViewAndGivenBackItsFormerClip) {
    Make(640);
    CMainWindow& w = *window_;
    w.SaveClipCursor();
    w.ClipCursorToView();
    ASSERT_NE(w.CursorClip(), nullptr);
    const CRect& view = w.gameView->GetRect();
    EXPECT_EQ(w.CursorClip()->right, view.right);
    EXPECT_EQ(w.CursorClip()->bottom, view.bottom);
    EXPECT_TRUE(device_->Script().Confined());
    w.RestoreClipCursor();
    EXPECT_EQ(w.CursorClip(), nullptr);
    EXPECT_FALSE(device_->Script().Confined());
}

// The rows run on one clock, and the result tells whether the stored speed changed, so each
// depends on the row before. 12 is cut to 8 and counts as a change; 8 after it does not. -3
// becomes 0, the slowest, with a period of 125 against 31 at speed 8.
TEST_F(WindowProcTest, TheGameSpeedIsClampedAndSetsTheTickPeriod) {
    Make(640);
    CMainWindow& w = *window_;
    const struct {
        int32_t speed;
        int stored, period, changed;
    } cases[] = {{12, 8, 31, 1}, {8, 8, 31, 0}, {-3, 0, 125, 1}, {4, 4, 62, 1}, {5, 5, 50, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(w.SetGameSpeed(c.speed), c.changed) << c.speed;
        EXPECT_EQ(w.clock.Speed(), c.stored) << c.speed;
        EXPECT_EQ(w.clock.Period(), c.period) << c.speed;
        EXPECT_EQ(w.clock.Count(), 0) << c.speed;
    }
}

TEST_F(WindowProcTest, AQuickSaveNamesItsGameAndReanchorsTheClock) {
    Make(640);
    CMainWindow& w = *window_;
    w.SetGameSpeed(4);
    // Moves the count off its start, so the 0 expected at the end shows that the save has set the
    // clock anew.
    w.clock.StepCount();
    w.WindowProc(UM_QUICK_SAVE, 0, 0);
    EXPECT_EQ(w.saveFileName, "game9999.sav");
    EXPECT_EQ(w.saveTitle, g_patchText.GetLine(55));
    EXPECT_EQ(w.clock.Count(), 0);
}

}  // namespace
