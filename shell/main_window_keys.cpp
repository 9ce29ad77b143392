// The main window's keys: the Shift, Ctrl and Alt flags the view and the
// panels read, the keys that open menus and dialogs, the game speed and the
// single step, screenshots and the server's debug keys; every other key of
// interest goes on to the root screen.
#include "client/effects/message_log.h"
#include "client/view/game_view.h"
#include "media/mouse_pointer.h"
#include "media/screenshot.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/messages.h"
#include "resources/text_table.h"
#include "services/server_services.h"
#include "shell/dialogs/std_dialogs.h"
#include "shell/main_window.h"
#include "world/player.h"
#include "worldmap/cplayer.h"

namespace shell {

namespace {

using namespace platform;

constexpr int32_t kSpeedTextLine = 108;  // lines 108..116 name the nine speeds
constexpr int32_t kPauseTextLine = 119;
constexpr uint32_t kSpeedTextMs = 5000;
// Server text messages without a sender show in the first message colour.
constexpr int kSystemMessageColour = 0;
const CRect kPauseBoxRect{32, 48, 608, 432};

bool IsDigitKey(uintptr_t key) { return key >= '0' && key <= '9'; }
bool IsLetterKey(uintptr_t key) { return key >= 'A' && key <= 'Z'; }
bool IsKeypadDigit(uintptr_t key) { return key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9; }
uintptr_t KeypadDigitAsDigit(uintptr_t key) { return key - VK_NUMPAD0 + '0'; }

// The keys the root screen is told about as they are.
bool PassedOn(uintptr_t key) {
    switch (key) {
        case VK_BACK:
        case VK_TAB:
        case VK_RETURN:
        case VK_INSERT:
        case VK_DELETE:
        case VK_F11:
        case VK_F12:
        case VK_OEM_3: return true;
        default:
            return (key >= VK_SPACE && key <= VK_DOWN) || IsDigitKey(key) || IsLetterKey(key) ||
                   (key >= VK_F4 && key <= VK_F1 + 8);
    }
}

const char* MainTextLine(int32_t line) {
    return g_mainText.IsLoaded() && line >= 0 && line < g_mainText.GetLineCount() ? g_mainText.GetLine(line) : "";
}

}  // namespace

void CMainWindow::StepGameSpeed(int32_t step) {
    const int changed = SetGameSpeed(settings.view.gameSpeed + step);
    const std::string text = MainTextLine(settings.view.gameSpeed + kSpeedTextLine);
    // Shown here at once, so that quick presses read in their order: this
    // client's copy from the server would come a tick later, behind the
    // text of a press that changed nothing.
    if (gameView && gameView->messageLog)
        gameView->messageLog->AddTextOnce(text.c_str(), g_messageColorRamps[kSystemMessageColour], kSpeedTextMs);
    if (!changed || !g_playerList) return;
    // The other players learn of a change from the server.
    const int32_t own = gameView && gameView->ownPlayer ? gameView->ownPlayer->id : -1;
    for (Player* p : g_playerList->Players())
        if (p && !p->isComputer && p->id != own) ReportText(text, p);
}

intptr_t CMainWindow::OnKeyDown(uintptr_t key, intptr_t) {
    const bool mission = screenFlags == kFlagMission, menus = screenFlags == 0;
    const bool single = role == NetworkRole::kSinglePlayer;
    if (PassedOn(key)) {
        SendToRoot(WM_KEYDOWN, key, 0);
    } else if (IsKeypadDigit(key)) {
        SendToRoot(WM_KEYDOWN, KeypadDigitAsDigit(key), 0);
    } else {
        switch (key) {
            case VK_SHIFT: shiftDown = 1; break;
            case VK_CONTROL: ctrlDown = 1; break;
            case VK_PAUSE:
                if (single && mission) {
                    // The dialog bit it sets holds the single-player game still.
                    auto* box = new CMessageBox(1, kPauseBoxRect, MainTextLine(kPauseTextLine), nullptr, 0);
                    SetFollowUp(box, nullptr, true);
                    ShowDialog(box);
                }
                break;
            case VK_ESCAPE:
                // The open chat line takes its Esc: it closes, sending nothing.
                if (mission && chatOpen) SendToRoot(WM_KEYDOWN, key, 0);
                else if (mission) PostMessage(UM_MISSION_MENU, 0, 0);
                // Started for one connection only, the program has no file menu.
                else if (menus && aslLines[2].empty()) PostMessage(UM_FILE_MENU, 0, 0);
                else SendToRoot(WM_KEYDOWN, key, 0);
                break;
            case VK_F1: PostMessage(UM_HELP, 0, 0); break;
            case VK_F2:
                if (single && (mission || menus)) PostMessage(UM_SAVE_DIALOG, 0, 0);
                break;
            case VK_F3:
                if (single && (mission || menus)) PostMessage(UM_LOAD_DIALOG, 0, 0);
                else if (!single && mission) PostMessage(UM_PLAYER_LIST, 0, 0);
                break;
            case VK_ADD:
                if (ctrlDown) singleStep = 1;
                else if (role != NetworkRole::kClient && mission) StepGameSpeed(+1);
                break;
            case VK_SUBTRACT:
                if (ctrlDown) {
                    singleStep = 0;
                    // The mission loop anchors its clock again at the next tick.
                    clock.ResetCount();
                } else if (role != NetworkRole::kClient && mission) {
                    StepGameSpeed(-1);
                }
                break;
            default: break;
        }
    }
    g_mousePointer.ClearHint();
    return 0;
}

intptr_t CMainWindow::OnSysKeyDown(uintptr_t key, intptr_t lParam) {
    const bool altHeld = (KeyFlags(lParam) & KF_ALTDOWN) != 0;
    if (key == VK_F10) {
        SendToRoot(WM_KEYDOWN, key, 0);
    } else {
        if (key == VK_MENU) altDown = 1;
        if (altHeld && key >= '1' && key <= '9') {
            altDown = 1;
            SendToRoot(WM_KEYDOWN, key, 0);
        } else if (altHeld && IsKeypadDigit(key)) {
            altDown = 1;
            SendToRoot(WM_KEYDOWN, KeypadDigitAsDigit(key), 0);
        } else if (altHeld && key == 'S') {
            SaveScreenshot();
        } else if (altHeld && key > 'A' && key < 'Z' && (screenFlags & kFlagMission) && gameView) {
            // In every role: the server answers only players whose cheats it enabled.
            gameView->SendDebugKey(static_cast<uint32_t>(key - 'A'));
        }
    }
    g_mousePointer.ClearHint();
    return 0;
}

intptr_t CMainWindow::OnKeyUp(uintptr_t key, intptr_t) {
    if (key == VK_SHIFT) shiftDown = 0;
    if (key == VK_CONTROL) ctrlDown = 0;
    if (key == VK_MENU) altDown = 0;
    g_mousePointer.ClearHint();
    return 0;
}

intptr_t CMainWindow::OnSysKeyUp(uintptr_t key, intptr_t) {
    if (key == VK_MENU) altDown = 0;
    g_mousePointer.ClearHint();
    return 0;
}

intptr_t CMainWindow::OnChar(uintptr_t ch, intptr_t) {
    SendToRoot(WM_CHAR, ch, 0);
    return 0;
}

void CMainWindow::OnSetFocus() {
    focus = 1;
    altDown = 0;
    g_appActive = true;
}

void CMainWindow::OnKillFocus() {
    g_appActive = false;
    // A modifier released in another window is never seen here.
    focus = 0;
    altDown = ctrlDown = shiftDown = 0;
}

}  // namespace shell
