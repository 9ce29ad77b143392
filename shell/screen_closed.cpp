// What follows a closed screen or dialog: every one posts its close to the
// main window, which here detaches it, clears its bit, deletes it when it is
// a dialog and shows or posts what comes next. The screens the window made
// once survive their close; the dialogs the handlers made are deleted.
#include <algorithm>
#include <string>

#include "campaign/global_map_screen.h"
#include "campaign/hero_screens.h"
#include "campaign/inn_screen.h"
#include "campaign/shop_screen.h"
#include "campaign/town_screen.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/cursors.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "server/game_server.h"
#include "shell/core/scenario_functions.h"
#include "shell/cutscene.h"
#include "shell/dialogs/std_dialogs.h"
#include "shell/main_window.h"
#include "shell/screens/shell_screens.h"
#include "ui/panels/minimap_panel.h"
#include "ui/screens/amount_dialog.h"
#include "ui/screens/chat_window.h"
#include "ui/screens/main_menu.h"
#include "ui/toolkit/text_list.h"
#include "worldmap/cplayer.h"

namespace shell {

namespace {

using namespace platform;

constexpr int32_t kTownScreenId = 1020;
constexpr int32_t kBrowserJoin = 1103, kBrowserDedicated = 1101, kBrowserHost = 1102;
constexpr int32_t kMageVar = 776, kFemaleVar = 781;
constexpr int32_t kMaxClan = 16;
constexpr uint16_t kKeptRelationBits = 0x68, kRelationToSelf = 58;
constexpr size_t kHeroNameChars = 31;
constexpr int32_t kTextListId = 2;

bool Is(int32_t result, uint32_t message) { return result == static_cast<int32_t>(message); }

template <size_t N, class T>
bool IsOneOf(const CVisualObject* closed, T* const (&screens)[N]) {
    return std::any_of(std::begin(screens), std::end(screens),
                       [closed](const T* s) { return s && static_cast<const CVisualObject*>(s) == closed; });
}

// The pre-creation screen's choice; its getters come with the screen.
CMainWindow::HeroChoice ReadHeroChoice(const CPreCreateScreen& screen) {
    CMainWindow::HeroChoice choice;
    choice.name = screen.GetHeroName();
    choice.clan = screen.GetClan();
    choice.level = screen.GetLevel();
    choice.classCode = screen.GetHeroClassCode();
    return choice;
}

}  // namespace

ClanText ParseClanText(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return {text, 0};
    const std::string digits = text.substr(colon + 1);
    int32_t number = 0;
    // Only a plain number of a clan counts; anything else is no clan.
    if (!digits.empty() && digits.size() <= 2 && std::all_of(digits.begin(), digits.end(), ::isdigit))
        number = std::stoi(digits);
    if (number < 1 || number > kMaxClan) number = 0;
    return {text.substr(0, colon), number};
}

void CMainWindow::ApplyHeroChoice(const HeroChoice& choice) {
    const ClanText clan = ParseClanText(choice.clan);
    profile.clanNumber = clan.number;
    std::string name = choice.name;
    if (!clan.name.empty()) name += "|" + clan.name;
    profile.heroName = name.substr(0, kHeroNameChars);
    records.SetLevel(choice.level);
    profile.heroFlags = static_cast<uint32_t>(choice.classCode) * 64;
    if (gameView && gameView->ownHero) {
        gameView->ownHero->name = choice.name.substr(0, CCharacterProfile::kUnitNameChars);
        gameView->ownHero->clanName = choice.clan.substr(0, CCharacterProfile::kUnitNameChars);
    }
    profile.attributes[0] = 0;
    profile.BuildPreview();
    ShowCharGenScreen();
}

void CMainWindow::RewriteDiplomacy() {
    if (!gameView) return;
    CPlayer* own = gameView->ownPlayer;
    if (own) {
        size_t row = 0;
        for (const CPlayer* player : gameView->players) {
            if (!player || (player->flags & 1)) continue;
            if (row >= playerList.entries.size()) break;
            const int32_t* f = playerList.entries[row++]->flags;
            if (player->id < 0 || static_cast<size_t>(player->id) >= own->relations.size()) continue;
            uint16_t& word = own->relations[static_cast<size_t>(player->id)];
            word = static_cast<uint16_t>((word & kKeptRelationBits) | (f[0] ? 0x1 : 0) | (f[1] ? 0x2 : 0) |
                                         (f[2] ? 0x10 : 0) | (f[3] ? 0x4 : 0));
        }
        if (own->id >= 0 && static_cast<size_t>(own->id) < own->relations.size())
            own->relations[static_cast<size_t>(own->id)] = kRelationToSelf;
    }
    gameView->SendDiplomacy();
}

// The view presents only what changed; the closed screen's pixels stay on
// the display (over fog nothing changes) unless the whole view goes out.
void CMainWindow::RedrawUnderClosed() {
    if (!gameView) return;
    gameView->fullRedraw = 1;
    gameView->viewDirty = 1;
}

void CMainWindow::OnScreenClosed(CVisualObject* closed) {
    // A screen told twice (sent, then posted) is followed up once.
    if (!closed || !closed->GetParent()) return;
    auto* dialog = dynamic_cast<CDialogScreen*>(closed);
    const int32_t result = dialog ? dialog->GetResult() : 0;
    const bool single = role == NetworkRole::kSinglePlayer;
    // The dialogs the handlers made go here; the pointer to each is cleared.
    const auto drop = [this](CDialogScreen*& field) {
        CDialogScreen* gone = field;
        field = nullptr;
        ownDialogs_.erase(gone);
        delete gone;
    };
    const auto resetClockInMission = [this](bool condition) {
        if (screenFlags == kFlagMission && condition) clock.ResetCount();
    };

    if (dialog && HasFollowUp(dialog)) {
        // A dialog that brought its own follow-up (a talk window, a box of
        // the toolkit) is detached and run by the dialog host.
        CDialogHost::WindowProc(UM_SCREEN_CLOSED, reinterpret_cast<uintptr_t>(dialog), 0);
        RedrawUnderClosed();
        resetClockInMission(single);
        EndOfClose();
        return;
    }
    // The chat line lives in the game view, every other screen under the root.
    if (closed != chatWindow) closed->GetParent()->RemoveChild(closed);
    RedrawUnderClosed();

    if (IsOneOf(closed, shops)) {
        if (gameView) {
            gameView->SendLeaveShop();
            gameView->UpdateSelection();
        }
        if (!single) PlayBattleMusic();
    } else if (closed == chatWindow) {
        if (gameView) gameView->RemoveChild(chatWindow);
        chatOpen = 0;
        if (gameView) gameView->chatOpen = false;
        SendChatFromWindow(*chatWindow, result);
    } else if (closed == logo) {
        screenFlags &= ~uint32_t{kFlagLogo};
    } else if (closed == docs) {
        screenFlags &= ~uint32_t{kFlagDocs};
    } else if (closed == hallOfFame) {
        screenFlags &= ~uint32_t{kFlagHallOfFame};
        PostMessage(closeAfterHall ? WM_CLOSE : UM_SHOW_MAIN_MENU, 0, 0);
    } else if (closed == mainMenu) {
        screenFlags &= ~uint32_t{kFlagMainMenu};
    } else if (IsOneOf(closed, towns)) {
    } else if (IsOneOf(closed, inns)) {
        screenFlags &= ~uint32_t{kFlagInn};
        if (!single) PlayBattleMusic();
    } else if (closed == heroCreation) {
        screenFlags &= ~uint32_t{kFlagHeroCreation};
        if (Is(result, UM_CANCEL)) {
            ShowHeroScreens();
        } else {
            profile.stateFlags |= CCharacterProfile::kStateFinished;
            if (!single) {
                profile.WriteNewHeroFile();
                PostMessage(UM_PROTOCOL_DIALOG, 0, 0);
            } else {
                if (gameView) gameView->Connect();
                profile.WaitForServer();
                if (scenario && scenario->ScenarioSetVar) {
                    scenario->ScenarioSetVar(kMageVar, (profile.heroFlags & CCharacterProfile::kMage) ? 1 : 0);
                    scenario->ScenarioSetVar(kFemaleVar, (profile.heroFlags & CCharacterProfile::kFemale) ? 1 : 0);
                }
                PostMessage(UM_SHOW_TOWN, 0, 0);
            }
        }
    } else if (closed == preCreation) {
        screenFlags &= ~uint32_t{kFlagPreCreate};
        if (Is(result, UM_CANCEL)) {
            if (gameView && !gameView->objects.empty()) gameView->DeleteObjects();
            if (gameView) gameView->ownHero = nullptr;
            if (!single)
                ShowHeroLoaderScreen();
            else
                PostMessage(UM_SHOW_MAIN_MENU, 0, 0);
        } else {
            ApplyHeroChoice(ReadHeroChoice(*preCreation));
        }
    } else if (closed == heroLoader) {
        screenFlags &= ~uint32_t{kFlagHeroLoader};
        if (Is(result, UM_CANCEL))
            PostMessage(aslLines[0].empty() ? UM_SHOW_MAIN_MENU : WM_CLOSE, 0, 0);
        else if (profile.stateFlags & CCharacterProfile::kStateFinished)
            PostMessage(UM_PROTOCOL_DIALOG, 0, 0);
        else
            ShowHeroScreens();
    } else if (closed == globalMap) {
        screenFlags &= ~uint32_t{kFlagGlobalMap};
    } else if (closed == credits) {
        screenFlags &= ~uint32_t{kFlagCredits};
        PostMessage(IsCampaignFinished() ? UM_SHOW_HALL_OF_FAME : UM_SHOW_MAIN_MENU, 0, 0);
    } else if (closed == amountDialog) {
        screenFlags &= ~uint32_t{kFlagDialog};
        clock.ResetCount();
    } else if (closed == saveDialog) {
        screenFlags &= ~uint32_t{kFlagDialog};
        if (Is(result, UM_OK)) SaveGame();
        resetClockInMission(gameRunning != 0);
        drop(saveDialog);
    } else if (closed == loadDialog) {
        screenFlags &= ~uint32_t{kFlagDialog};
        if (Is(result, UM_OK))
            PostMessage(UM_LOAD_GAME, 0, 0);
        else if (!g_gameServer)
            PostMessage(UM_SHOW_MAIN_MENU, 0, 0);
        else if (currentMissionEvent == 255)
            PostMessage(UM_LEAVE_GAME, 0, 0);
        resetClockInMission(gameRunning != 0);
        drop(loadDialog);
    } else if (closed == serverBrowserDialog) {
        screenFlags &= ~uint32_t{kFlagDialog};
        drop(serverBrowserDialog);
        // Any other result: the browser has asked for its previous step
        // itself, which is the one screen that follows.
        if (result == kBrowserJoin) {
            gameRunning = 0;
            JoinServer();
        } else if (result == kBrowserDedicated) {
            StartDedicatedSession();
        } else if (result == kBrowserHost) {
            StartHostedSession();
        }
        return;
    } else if (closed == providerDialog) {
        screenFlags &= ~uint32_t{kFlagDialog};
        drop(providerDialog);
        if (Is(result, UM_CANCEL)) {
            if (role != NetworkRole::kServer)
                ShowHeroLoaderScreen();
            else
                PostMessage(UM_SHOW_MAIN_MENU, 0, 0);
        }
        return;
    } else if (closed == mapSelectionDialog) {
        screenFlags &= ~uint32_t{kFlagDialog};
        drop(mapSelectionDialog);
        if (Is(result, UM_CANCEL)) {
            if (rootScreen) rootScreen->OnMessage(UM_CANCEL, 0, 0);
            PostMessage(UM_CONNECTION_LOST, 0, 0);
        } else {
            PostMessage(UM_JOIN_MAP, 0, 0);
        }
        return;
    } else if (closed == serverConsole) {
        screenFlags = 0;
        if (Is(result, UM_OK)) PostMessage(UM_SHOW_MAIN_MENU, 0, 0);
        delete serverConsole;
        serverConsole = nullptr;
    } else if (closed == playerListDialog) {
        screenFlags &= ~uint32_t{kFlagDialog};
        if (Is(result, UM_OK)) RewriteDiplomacy();
        drop(playerListDialog);
    } else if (closed == videoListDialog) {
        screenFlags &= ~uint32_t{kFlagDialog};
        const auto* list = dynamic_cast<const CTextList*>(videoListDialog->FindChild(kTextListId));
        const std::vector<int> watched = WatchedCutscenes(static_cast<uint32_t>(settings.session.watchedVideos));
        const int32_t index = list ? list->GetCurIndex() : -1;
        drop(videoListDialog);
        if (Is(result, UM_OK) && index >= 0 && index < static_cast<int32_t>(watched.size())) {
            // The chosen one plays, then the list shows again.
            g_lastVideoIndex = index;
            PlayCutscene(watched[static_cast<size_t>(index)]);
            PostMessage(UM_VIDEO_LIST, 0, 0);
        } else {
            PostMessage(UM_SHOW_MAIN_MENU, 0, 0);
        }
    } else if (closed == promptDialog) {
        screenFlags &= ~uint32_t{kFlagDialog};
        drop(promptDialog);
        PostMessage(Is(result, UM_OK) ? UM_LEAVE_GAME : UM_LOAD_DIALOG, 0, 0);
    } else if (closed == specialDialog) {
        screenFlags &= ~uint32_t{kFlagSpecialDialog};
        drop(specialDialog);
        if (!(screenFlags & kFlagMission) && rootScreen)
            if (CVisualObject* town = rootScreen->FindChild(kTownScreenId)) town->SetActive(1);
    } else if (closed == modalDialog_) {
        // The modal wait's caller deletes its dialog.
        screenFlags &= ~uint32_t{kFlagDialog | kFlagSpecialDialog};
        resetClockInMission(single);
    } else if (screenFlags & kFlagDialog) {
        if (closed == buttonPopup) buttonPopup = nullptr;
        ownDialogs_.erase(dialog);
        // The serial and modem dialogs show the browser before their own
        // close comes: the bit is the browser's then, and Esc its key.
        const bool another = std::any_of(ownDialogs_.begin(), ownDialogs_.end(),
                                         [](const CDialogScreen* d) { return d->GetParent() != nullptr; });
        if (!another) screenFlags &= ~uint32_t{kFlagDialog};
        resetClockInMission(single);
        delete closed;
    } else if (dialog && ownDialogs_.count(dialog)) {
        // One of this window's dialogs closed while no dialog bit was set:
        // deleted all the same, or it would be lost.
        Log(LogLevel::Debug, "a dialog closed with no dialog bit set; deleted");
        if (closed == buttonPopup) buttonPopup = nullptr;
        ownDialogs_.erase(dialog);
        delete closed;
    } else {
        Log(LogLevel::Debug, "a screen the main window does not know closed; left alone");
    }
    EndOfClose();
}

void CMainWindow::EndOfClose() {
    if (screenFlags == kFlagMainMenu && g_cursorSelect) g_cursorSelect->Select();
    if (sideBar) sideBar->OnMessage(UM_SCROLLED, 0, 0);
    // Also over a mission: the view's frames repaint only the view, and a
    // closed full screen leaves its picture over the side bar and the edges.
    if (rootScreen) rootScreen->Update();
    if (screenFlags == kFlagMission && !g_pendingEvents.empty()) {
        const uint32_t code = g_pendingEvents.front();
        g_pendingEvents.erase(g_pendingEvents.begin());
        PostMessage(UM_MISSION_EVENT, code, 0);
    }
}

}  // namespace shell
