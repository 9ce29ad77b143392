// The main window's window procedure: mouse and key messages to the root
// screen and the key handlers, and the one dispatcher of the command
// messages 1046-1158 that open menus and dialogs, switch screens and start
// and end missions and sessions.
#include <array>

#include "client/view/game_view.h"
#include "media/cursors.h"
#include "media/mouse_pointer.h"
#include "media/music.h"
#include "media/sfx_registry.h"
#include "media/video.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "platform/video.h"
#include "resources/text_table.h"
#include "server/game_server.h"
#include "shell/core/scenario_functions.h"
#include "shell/dialogs/button_menus.h"
#include "shell/dialogs/options_dialogs.h"
#include "shell/dialogs/saved_game_dialogs.h"
#include "shell/main_window.h"
#include "shell/screens/shell_screens.h"
#include "shell/server_console.h"
#include "ui/screens/main_menu.h"
#include "ui/toolkit/mission_text.h"
#include "ui/toolkit/subobjective_list.h"
#include "ui/toolkit/text_dialog.h"

namespace shell {

namespace {

using namespace platform;

// Both ends of the range count, hence the 1: from 1046 to 1158 the table has 113 entries, indexes
// 0 to 112.
constexpr uint32_t kTableSize = kLastCommandMessage - kFirstCommandMessage + 1;
// One past the last row of kCommands, whose indexes run from 0 to 57, so it cannot be mistaken for
// a handler. It must grow with each row added.
constexpr uint8_t kDefaultPath = 58;
constexpr int32_t kTipWindowId = 16;
const CRect kTipRect{10, 20, 370, 188};
constexpr uint8_t kConfirmedMenuOptions = 0x35;
constexpr int kQuickSaveTitleLine = 55;
constexpr int kConfirmMenuLine = 151, kConfirmContinueLine = 181;
constexpr const char* kQuickSaveFile = "game9999.sav";

}  // namespace

// The 58 handlers in the order of their messages; the index table below
// maps message - 1046 to one of them or to the default path.
CMainWindow::CommandHandler CMainWindow::HandlerOf(uint32_t message) {
    struct Command {
        uint32_t message;
        CommandHandler handler;
    };
    // Rows may stand in any order, as the index is built from their positions. Each message must
    // lie in the command range, because it becomes an array index below, and must appear once,
    // because a second row for it would replace the first. Two messages may share a handler, as
    // the two host messages do.
    static constexpr Command kCommands[] = {
        {UM_MISSION_MENU, &CMainWindow::OnMissionMenu},
        {UM_LOAD_DIALOG, &CMainWindow::OnLoadDialog},
        {UM_LOAD_GAME, &CMainWindow::OnLoadGame},
        {UM_SAVE_DIALOG, &CMainWindow::OnSaveDialog},
        {UM_OPTIONS_DIALOG, &CMainWindow::OnOptionsDialog},
        {UM_LEAVE_MENU, &CMainWindow::OnLeaveMenu},
        {UM_MISSION_END, &CMainWindow::OnMissionEnd},
        {UM_LEAVE_GAME, &CMainWindow::OnLeaveGame},
        {UM_FILE_MENU, &CMainWindow::OnFileMenu},
        {UM_INFO_BOX, &CMainWindow::OnInfoBox},
        {UM_SHOW_MAIN_MENU, &CMainWindow::OnShowMainMenu},
        {UM_SOUND_OPTIONS, &CMainWindow::OnSoundOptions},
        {UM_NEW_CAMPAIGN, &CMainWindow::OnNewCampaign},
        {UM_NETWORK_GAME, &CMainWindow::OnNetworkGame},
        {UM_SHOW_LOGOS, &CMainWindow::OnShowLogos},
        {UM_SHOW_CREDITS, &CMainWindow::OnShowCredits},
        {UM_SHOW_HALL_OF_FAME, &CMainWindow::OnShowHallOfFame},
        {UM_SHOW_SHOP, &CMainWindow::OnShowShop},
        {UM_SHOW_INN, &CMainWindow::OnShowInn},
        {UM_TO_GLOBAL_MAP, &CMainWindow::OnToGlobalMap},
        {UM_SHOW_TOWN, &CMainWindow::OnShowTown},
        {UM_START_MISSION, &CMainWindow::OnStartMission},
        {UM_MISSION_WON, &CMainWindow::OnMissionWon},
        {UM_MISSION_LOST, &CMainWindow::OnMissionLost},
        {UM_QUIT_GAME, &CMainWindow::OnQuitGame},
        {UM_MISSION_EVENT, &CMainWindow::OnMissionEvent},
        {UM_HELP, &CMainWindow::OnHelp},
        {UM_INIT_MEDIA, &CMainWindow::OnInitMedia},
        {UM_OUTRO, &CMainWindow::OnOutro},
        {UM_LOGO_STEP, &CMainWindow::OnLogoStep},
        {UM_VIDEO_LIST, &CMainWindow::OnVideoList},
        {UM_PLAYER_LIST, &CMainWindow::OnPlayerList},
        {UM_START_SERVER, &CMainWindow::OnStartServer},
        {UM_CONNECT_ASL, &CMainWindow::OnConnectAsl},
        {UM_QUICK_SAVE, &CMainWindow::OnQuickSave},
        {UM_DIALOG_MODE, &CMainWindow::OnDialogMode},
        {UM_SCREEN_CLOSED, &CMainWindow::OnScreenClosedMessage},
        {UM_PROTOCOL_DIALOG, &CMainWindow::OnProtocolDialog},
        {UM_SERVER_BROWSER, &CMainWindow::OnServerBrowser},
        {UM_CONNECT_DIALOG, &CMainWindow::OnConnectDialog},
        {UM_COM_PORT_DIALOG, &CMainWindow::OnComPortDialog},
        {UM_CONNECTION_DIALOG, &CMainWindow::OnConnectionDialog},
        {UM_JOIN_MAP, &CMainWindow::OnJoinMap},
        {UM_START_MAP, &CMainWindow::OnStartMap},
        {UM_TOGGLE_TIP, &CMainWindow::OnToggleTip},
        {UM_SHOW_TIP, &CMainWindow::OnShowTip},
        {UM_CONNECTION_LOST, &CMainWindow::OnConnectionLost},
        {UM_SESSION_RESTART, &CMainWindow::OnSessionRestart},
        {UM_MAP_FOUND, &CMainWindow::OnMapFound},
        {UM_SHOW_DOCS, &CMainWindow::OnShowDocs},
        {UM_CONFIRM_MENU, &CMainWindow::OnConfirmMenu},
        {UM_CONFIRM_CONTINUE, &CMainWindow::OnConfirmContinue},
        {UM_TOGGLE_OBJECTIVES, &CMainWindow::OnToggleObjectives},
        {UM_ENTER_LOCATION, &CMainWindow::OnEnterLocation},
        {UM_LOG_LINE, &CMainWindow::OnLogLine},
        {UM_HOST_GAME, &CMainWindow::OnHostGame},
        {UM_HOST_GAME_SERIAL, &CMainWindow::OnHostGame},
        {UM_MUSIC_FAILED, &CMainWindow::OnMusicFailed},
    };
    // With 59 rows and the constant still at 58, the last row's index would equal the default mark
    // and its message would never reach its handler.
    static_assert(std::size(kCommands) == kDefaultPath, "one handler per command of the table");
    static const std::array<uint8_t, kTableSize> kIndex = [] {
        std::array<uint8_t, kTableSize> index{};
        // Filled with the default mark first, so a message inside the range that has no row stays
        // on the default path.
        index.fill(kDefaultPath);
        for (size_t i = 0; i < std::size(kCommands); ++i)
            index[kCommands[i].message - kFirstCommandMessage] = static_cast<uint8_t>(i);
        return index;
    }();
    // Tested before the subtraction below: a smaller message such as WM_MOUSEMOVE would wrap round
    // as an unsigned number and point far outside the table.
    if (message < kFirstCommandMessage || message > kLastCommandMessage) return nullptr;
    const uint8_t entry = kIndex[message - kFirstCommandMessage];
    return entry == kDefaultPath ? nullptr : kCommands[entry].handler;
}

// Each message takes the first road that claims it: the picture on screen, the input cases, the
// console, the one-server join, the command table, then the default path. The table comes before
// the root screen, so the root sees a command only if its handler passes it on or it has no
// handler.
intptr_t CMainWindow::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (destroyed_) return 0;
    // A picture that takes the message ends it here, ahead of the message map too: a key it takes
    // never reaches OnKeyDown.
    if ((screenFlags & kFlagPicture) && OnPictureMessage(message)) return 0;
    CVisualObject* root = rootScreen;
    switch (message) {
        case WM_MOUSEMOVE:
            // Only a right-button drag holds the pointer still (the view
            // scrolls by the pull): elsewhere the pointer follows the
            // cursor a frame late, and putting the cursor back under it
            // would freeze a left-button drag over a list.
            OfferMoveToPressedPanel(wParam, lParam);
            // The root must get every move, so the button test stands last: placed before the
            // call, it would make && skip the root on moves without the right button.
            if (root && root->OnMessage(message, wParam, lParam) && (wParam & MK_RBUTTON))
                SetCursorPos(g_mousePointer.GetX(), g_mousePointer.GetY());
            g_mousePointer.ResetMoveTimer();
            return MessageMap(message, wParam, lParam);
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
            // Reset before the root screen sees the press; done afterwards, it would wipe out an
            // item noted while the press was handled.
            if (message == WM_LBUTTONDOWN) NotePressedItem(-1, -1);
            if (root) root->OnMessage(message, wParam, lParam);
            g_mousePointer.ResetMoveTimer();
            g_mousePointer.ClearHint();
            // Changed after the root has had the message, so while the root handles a press the
            // flag still holds the state from before it.
            if (message == WM_LBUTTONDOWN) g_leftButtonHeld = 1;
            if (message == WM_LBUTTONUP) g_leftButtonHeld = 0;
            return MessageMap(message, wParam, lParam);
        case WM_KEYDOWN: return MessageMap(message, wParam, lParam);
        case WM_KEYUP:
            if (root) root->OnMessage(message, wParam, lParam);
            return MessageMap(message, wParam, lParam);
        case WM_USER:
            if (root) root->OnMessage(message, wParam, lParam);
            g_mousePointer.ClearHint();
            return MessageMap(message, wParam, lParam);
        // At 1170 and 1171 these lie above the command range; without cases of their own they
        // would fall to DefaultPath, which offers them to the root.
        case UM_CONSOLE_LINE:
        case UM_CONSOLE_KEY:
            // The terminal console's typing never reaches the screens.
            OnConsoleInput(message, wParam);
            return 0;
        default: break;
    }
    // A program started for one server joins it once the hero is chosen:
    // there is no connection type to ask for.
    if (message == UM_PROTOCOL_DIALOG && StartedForOneConnection()) {
        // The road here starts in ConnectToServer, which posts UM_NETWORK_GAME once the server
        // answers; that shows the hero loader. JoinAslServer then posts UM_JOIN_MAP if the join
        // succeeds. The test must stay ahead of the table lookup, or OnProtocolDialog would run
        // instead.
        JoinAslServer();
        return 0;
    }
    if (CommandHandler handler = HandlerOf(message)) {
        (this->*handler)(wParam, lParam);
        return MessageMap(message, wParam, lParam);
    }
    return DefaultPath(message, wParam, lParam);
}

// The root screen has the first say, and a nonzero answer keeps the message from the window: a
// WM_CHAR it takes never reaches OnChar. With no root screen the message map gets everything.
intptr_t CMainWindow::DefaultPath(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (rootScreen && rootScreen->OnMessage(message, wParam, lParam)) return 0;
    return MessageMap(message, wParam, lParam);
}

// What the window's message map handles; every other message ends here.
intptr_t CMainWindow::MessageMap(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case WM_CLOSE: OnClose(); return 0;
        case WM_DESTROY: DestroyWindow(0); return 0;
        case WM_PAINT: OnPaint(); return 0;
        case WM_SETFOCUS: OnSetFocus(); return 0;
        case WM_KILLFOCUS: OnKillFocus(); return 0;
        case WM_KEYDOWN: return OnKeyDown(wParam, lParam);
        case WM_KEYUP: return OnKeyUp(wParam, lParam);
        case WM_CHAR: return OnChar(wParam, lParam);
        case WM_SYSKEYDOWN: return OnSysKeyDown(wParam, lParam);
        case WM_SYSKEYUP: return OnSysKeyUp(wParam, lParam);
        default: return 0;
    }
}

void CMainWindow::SetCursorPos(int32_t x, int32_t y) {
    platform::VideoDevice* device = GetInputDevice();
    // A cursor already there is left alone: a window system that answers a
    // warp with a move would otherwise keep the two warping each other.
    if (device && (device->CursorX() != x || device->CursorY() != y)) device->WarpCursor(x, y);
}

void CMainWindow::PlayHandlerSound(int entry) {
    if (entry < 0 || static_cast<size_t>(entry) >= g_soundEffects.size()) return;
    CSoundEffect* sound = g_soundEffects[static_cast<size_t>(entry)].get();
    // A sound that still holds a channel is left to finish, so quick repeats do not restart it or
    // lay it over itself.
    if (!sound || sound->GetPlayingChannel()) return;
    sound->Play(settings.sound.effectsVolume, 0, false, 220, 0);
}

// ---- the handlers, in the order of their messages ----

void CMainWindow::OnMissionMenu(uintptr_t, intptr_t) {
    // This asks for the mission flag alone, not just for its bit: once OnDialogMode has added
    // kFlagDialog the values differ, and no menu opens over the dialog. The other handlers that
    // compare with == keep the same rule.
    if (screenFlags != kFlagMission) return;
    ShowOwnDialog(new CMissionMenu(1, 100, 60, 440, 400, nullptr, 0, CRect{0, 0, 240, 40}));
}

void CMainWindow::OnLoadDialog(uintptr_t, intptr_t) {
    // The dialog is given the addresses of both strings. They are emptied first, or a name left
    // from earlier, such as the quick save's game9999.sav, would still stand in them.
    saveTitle.clear();
    saveFileName.clear();
    ShowOwnDialog(new CLoadGameDialog(1, 100, 30, 600, 450, nullptr, &saveTitle, &saveFileName), &loadDialog);
}

void CMainWindow::OnSaveDialog(uintptr_t, intptr_t) {
    if (screenFlags != kFlagMission && screenFlags != 0) return;
    saveTitle.clear();
    saveFileName.clear();
    ShowOwnDialog(new CSaveGameDialog(1, 100, 30, 600, 450, nullptr, &saveTitle, &saveFileName), &saveDialog);
}

void CMainWindow::OnOptionsDialog(uintptr_t, intptr_t) {
    if (screenFlags != kFlagMission) return;
    ShowOwnDialog(new COptionsDialog(1, 20, 0, 620, 480));
}

void CMainWindow::OnLeaveMenu(uintptr_t, intptr_t) {
    // A mission in play gets the end-game menu, which is told whether the mission is won; with no
    // flag set it is the leave menu. In any other state the message does nothing.
    if (screenFlags == kFlagMission)
        ShowOwnDialog(new CEndGameMenu(1, 100, 100, 440, 340, nullptr, 0, CRect{0, 0, 300, 50}, missionWon));
    else if (screenFlags == 0)
        ShowOwnDialog(new CLeaveMenu(1, 100, 100, 440, 340, CRect{0, 0, 300, 70}));
}

void CMainWindow::OnLeaveGame(uintptr_t, intptr_t) {
    LeaveGame();
    PostMessage(UM_SHOW_MAIN_MENU, 0, 0);
}

void CMainWindow::OnFileMenu(uintptr_t, intptr_t) {
    ShowOwnDialog(new CFileMenu(1, 100, 100, 440, 340, CRect{0, 0, 240, 40}));
}

void CMainWindow::OnInfoBox(uintptr_t, intptr_t) {
    if (screenFlags != kFlagMission) return;
    ShowOwnDialog(new CInfoBox(1, CRect{20, 0, 620, 500}));
}

void CMainWindow::OnShowMainMenu(uintptr_t, intptr_t) {
    // A request that comes while any screen flag is set is dropped, not kept for later, so
    // LeaveGame must have cleared the mission's flag before the message OnLeaveGame posts can show
    // the menu.
    if (screenFlags == 0) ShowMainMenu();
}

void CMainWindow::OnSoundOptions(uintptr_t, intptr_t) {
    // One message has two uses. In a mission, or in the menus while a server exists, it opens the
    // sound options; in the menus without a server it sets up a dedicated one, which goes on with
    // UM_PROTOCOL_DIALOG.
    const bool menus = screenFlags == 0;
    if (screenFlags == kFlagMission || (menus && g_gameServer))
        ShowOwnDialog(new CSoundOptionsDialog(1, 100, 30, 640, 450, nullptr, musicPlayer.get(), &settings.sound));
    else if (menus)
        SetUpDedicatedServer();
}

void CMainWindow::OnNetworkGame(uintptr_t, intptr_t) {
    LoadTownText();
    lastSegmentTime_ = 0;
    role = NetworkRole::kClient;
    ShowHeroLoaderScreen();
}

void CMainWindow::OnShowLogos(uintptr_t, intptr_t) {
    ShowLogoScreen();
    if (logo) {
        logo->OnMessage(UM_LOGO_PICTURE, 1, 0);
        logo->OnMessage(UM_LOGO_DURATION, 4000, 0);
    }
    if (rootScreen) rootScreen->Update();
}

void CMainWindow::OnShowCredits(uintptr_t, intptr_t) { ShowCreditsScreen(); }

void CMainWindow::OnShowHallOfFame(uintptr_t, intptr_t) { ShowHallOfFameScreen(); }

void CMainWindow::OnShowShop(uintptr_t wParam, intptr_t) {
    // In a mission only a client or a host gets the shop; in single player it opens only while
    // screenFlags is 0. OnShowInn keeps the same rule.
    if (screenFlags == 0 || (screenFlags == kFlagMission && (role == NetworkRole::kClient || role == NetworkRole::kHost)))
        ShowShopScreen(static_cast<uint32_t>(wParam));
}

void CMainWindow::OnShowInn(uintptr_t wParam, intptr_t) {
    if (screenFlags == 0 || (screenFlags == kFlagMission && (role == NetworkRole::kClient || role == NetworkRole::kHost)))
        ShowInnScreen(static_cast<uint32_t>(wParam));
}

// A play script reaches a town without the road there: wParam 1-3 enters
// that town first (as the global map would); 0 shows the current one.
void CMainWindow::OnShowTown(uintptr_t wParam, intptr_t) {
    // A number outside 1 to 3, or a scenario without the function, skips the entering and just
    // shows the current town. With 2, the location passed on is town 2.
    if (wParam >= 1 && wParam <= 3 && scenario && scenario->ScenarioEnterLocation) {
        const CScenarioLocation town{SCENARIO_LOCATION_TOWN, int32_t(wParam), {}};
        scenario->ScenarioEnterLocation(&town);
        // The town takes the screen that was up off the root: its flag goes with it.
        screenFlags = 0;
    }
    ShowTownScreen();
}

void CMainWindow::OnStartMission(uintptr_t, intptr_t) { StartMission(0); }

// Quitting is a chain of posted messages: UM_OUTRO plays cutscene 0 and posts WM_CLOSE, which the
// message map hands to OnClose.
void CMainWindow::OnQuitGame(uintptr_t, intptr_t) { PostMessage(UM_OUTRO, 0, 0); }

void CMainWindow::OnHelp(uintptr_t, intptr_t) {
    if (screenFlags != kFlagMission) return;
    ShowOwnDialog(new CMessageBox(1, CRect{32, 48, 608, 432}, g_helpText.c_str(), nullptr, 0));
}

void CMainWindow::OnInitMedia(uintptr_t, intptr_t) { InitMedia(); }

void CMainWindow::OnOutro(uintptr_t, intptr_t) {
    PlayCutscene(0);
    PostMessage(WM_CLOSE, 0, 0);
}

void CMainWindow::OnLogoStep(uintptr_t wParam, intptr_t) { StepLogo(wParam); }

void CMainWindow::OnVideoList(uintptr_t, intptr_t) { ShowVideoList(); }

void CMainWindow::OnPlayerList(uintptr_t, intptr_t) {
    if (screenFlags != kFlagMission) return;
    RefreshPlayerList();
    ShowOwnDialog(new CPlayerListDialog(1, CRect{10, 0, 630, 480}, &playerList), &playerListDialog);
}

void CMainWindow::OnStartServer(uintptr_t, intptr_t) { StartServer(); }

void CMainWindow::OnConnectAsl(uintptr_t, intptr_t) { ConnectToServer(); }

void CMainWindow::OnQuickSave(uintptr_t, intptr_t) {
    // These are the two strings the save dialog is otherwise given; filled here, the save needs no
    // dialog. The file name is fixed, so each quick save names the same file.
    saveTitle = g_patchText.GetLine(kQuickSaveTitleLine);
    saveFileName = kQuickSaveFile;
    SaveGame();
    // The mission loop re-anchors its base at the next tick.
    clock.ResetCount();
}

void CMainWindow::OnDialogMode(uintptr_t, intptr_t) {
    // The bit is added to what is already set, so during a mission a test with & kFlagMission
    // still holds while one with == kFlagMission fails.
    screenFlags |= kFlagDialog;
    if (g_cursorDefault) g_cursorDefault->Select();
}

void CMainWindow::OnScreenClosedMessage(uintptr_t wParam, intptr_t) {
    // wParam is the closed object's address, and here it is only compared. modalClosed_ is set for
    // the current modal dialog alone, while OnScreenClosed is called whichever object closed.
    if (modalDialog_ && wParam == reinterpret_cast<uintptr_t>(modalDialog_)) modalClosed_ = true;
    OnScreenClosed(reinterpret_cast<CVisualObject*>(wParam));
}


void CMainWindow::OnToggleTip(uintptr_t wParam, intptr_t lParam) {
    if (gameView && gameView->FindChild(kTipWindowId)) {
        gameView->DeleteChildById(kTipWindowId);
        return;
    }
    // A message with a handler is not offered to the root by WindowProc, so with no tip up the
    // toggle is passed on by hand.
    if (rootScreen) rootScreen->OnMessage(UM_TOGGLE_TIP, wParam, lParam);
}

void CMainWindow::OnShowTip(uintptr_t wParam, intptr_t) {
    if (!g_tipsMode || !gameView) return;
    std::string text;
    ReadTipsSection(static_cast<int>(wParam), text);
    // An older tip goes first; otherwise two would share one id, and switching the tip off could
    // leave the other behind.
    gameView->DeleteChildById(kTipWindowId);
    auto* tip = new CTextDialog(kTipWindowId, kTipRect, text.c_str());
    gameView->AddChild(tip);
    tip->Update();
}

void CMainWindow::OnShowDocs(uintptr_t, intptr_t) {
    if (screenFlags == kFlagMission) ShowDocsScreen();
}

void CMainWindow::OnConfirmMenu(uintptr_t, intptr_t) {
    auto* box = new CMessageBox(1, CRect{100, 100, 540, 480}, g_mainText.GetLine(kConfirmMenuLine), nullptr, 1);
    // RunModal leaves the box to its caller, which deletes it once the result is taken. Any answer
    // but UM_OK closes the program.
    const int result = RunModal(box);
    delete box;
    if (result == static_cast<int>(UM_OK)) {
        g_nMenuOptions = kConfirmedMenuOptions;
        // A menu that is up shows again with the new options.
        if (screenFlags == kFlagMainMenu && mainMenu) mainMenu->Close(static_cast<int32_t>(UM_OK));
        PostMessage(UM_SHOW_MAIN_MENU, 0, 0);
    } else {
        PostMessage(WM_CLOSE, 0, 0);
    }
}

void CMainWindow::OnConfirmContinue(uintptr_t, intptr_t) {
    auto* box = new CMessageBox(1, CRect{100, 100, 540, 380}, g_mainText.GetLine(kConfirmContinueLine), nullptr, 1);
    const int result = RunModal(box);
    delete box;
    PostMessage(result == static_cast<int>(UM_OK) ? UM_SHOW_MAIN_MENU : WM_CLOSE, 0, 0);
}

void CMainWindow::OnToggleObjectives(uintptr_t, intptr_t) {
    if (!gameView) return;
    // The list takes the tip's place either way: drawn over a tip, the tip
    // would stay when the list goes.
    gameView->DeleteChildById(kTipWindowId);
    // Whether the list is up is read from the view's children, so there is no separate flag to
    // keep in step.
    if (gameView->FindChild(kObjectivesId)) {
        gameView->DeleteChildById(kObjectivesId);
        return;
    }
    auto* list = new CSubObjectiveList(kObjectivesId, kTipRect);
    gameView->AddChild(list);
    list->Update();
}

void CMainWindow::OnHostGame(uintptr_t, intptr_t) { StartHostedSession(); }

void CMainWindow::OnMusicFailed(uintptr_t, intptr_t) {
    // A track that cannot be read never ends the program: the next one
    // plays, and when every track of the list failed in a row, nothing.
    if (!musicPlayer) return;
    const int32_t tracks = musicPlayer->GetTrackCount();
    // With three tracks and the count at 0, the first two failures in a row move on to the next
    // track and the third makes 3 >= 3 and stops the music. A list of one track or none stops at
    // once, without counting.
    if (tracks <= 1 || ++musicFailures_ >= tracks) {
        Log(LogLevel::Debug, "music: no track can be played; silence");
        musicPlayer->Stop();
        musicPlayer->StopTimer();
        return;
    }
    // The remainder wraps the list: after track 2 of three, (2 + 1) % 3 gives track 0. At least
    // two tracks are left by the test above, so the divisor is never zero.
    musicPlayer->PlayTrack((musicPlayer->GetCurrentTrack() + 1) % tracks);
    musicPlayer->Play();
}

}  // namespace shell
