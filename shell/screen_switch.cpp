// Showing a screen: it becomes a child of the root screen, opens, the root
// is drawn and the screen's bit is set in the screen flags; the music each
// screen starts, dialogs over a screen, the cursor clip. The show functions
// never take the previous screen away: the screens' close follow-ups do.
#include <algorithm>
#include <filesystem>

#include "campaign/global_map_screen.h"
#include "campaign/hero_screens.h"
#include "campaign/inn_screen.h"
#include "campaign/shop_screen.h"
#include "campaign/town_screen.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/cursors.h"
#include "media/mouse_pointer.h"
#include "media/music.h"
#include "media/primitives.h"
#include "media/video.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "resources/text_table.h"
#include "server/game_server.h"
#include "server/segment_reports.h"
#include "shell/core/command_line.h"
#include "shell/main_window.h"
#include "shell/scenario_binding.h"
#include "shell/screens/shell_screens.h"
#include "ui/panels/info_window.h"
#include "ui/panels/inventory_bar.h"
#include "ui/panels/minimap_panel.h"
#include "ui/panels/spell_bar.h"
#include "ui/screens/chat_window.h"
#include "ui/screens/main_menu.h"
#include "ui/toolkit/mission_text.h"

namespace shell {

namespace {

using namespace platform;

constexpr int kDialogShade = 3;
constexpr int32_t kTownScreenId = 1020, kInnScreenId = 1100;
constexpr int32_t kChapterVar = 768;
// Size of the code array lent to ScenarioEnterInn, and the upper limit for the count it reports.
constexpr size_t kMaxInnCodes = 32;
constexpr int32_t kDefaultServerId = 28;
// Set in the main menu's disabled mask when no "game*.sav" file is found.
constexpr uint8_t kNoSavedGames = 0x10;

void SelectCursor(CAnimatedCursor* cursor) {
    if (cursor) cursor->Select();
}

// The status file is named as it was given: only the search for ".srv"
// ignores the letter case.
std::string ServerStatusFileName(const std::string& commandLine) {
    // Lowering keeps the length, so a position found in the copy also fits the original text.
    std::string lower = commandLine;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const size_t srv = lower.find(".srv");
    if (srv == std::string::npos) return "default.srv";
    const size_t blank = commandLine.rfind(' ', srv);
    const size_t start = blank == std::string::npos ? 0 : blank + 1;
    // The name runs from after the last blank before ".srv" through the extension. In "-x Foo.SRV"
    // the extension is at 6 and the blank at 2, so 7 characters from 3 give "Foo.SRV".
    return commandLine.substr(start, srv + 4 - start);
}

}  // namespace

// Empty when there is no scenario, no bound function, no current location or no style for it. The
// shop and inn screens then refuse with a warning; the town screen just stays away.
std::optional<TownStyle> CMainWindow::CurrentTownStyle() const {
    const CScenarioLocation* here =
        scenario && scenario->ScenarioGetCurrentLocation ? scenario->ScenarioGetCurrentLocation() : nullptr;
    return here ? TownStyleOfLocation(here->id) : std::nullopt;
}

void CMainWindow::EndRubberBand() {
    // Without an active rubber band the saved clip may be an old one, and restoring it would
    // overwrite the current clip.
    if (!g_mousePointer.IsRubberBandActive()) return;
    g_mousePointer.EndRubberBand();
    RestoreClipCursor();
}

// The common pattern: wait cursor, child of the root, shown, drawn, flag,
// default cursor.
void CMainWindow::ShowPlain(CDialogScreen* screen, uint32_t flag) {
    SelectCursor(g_cursorWait);
    if (screen && rootScreen) {
        rootScreen->AddChild(screen);
        screen->Show();
        rootScreen->Update();
    }
    screenFlags |= flag;
    SelectCursor(g_cursorDefault);
}

void CMainWindow::ShowShopScreen(uint32_t code) {
    EndRubberBand();
    if (gameView && gameView->IsSpellBarOpen()) gameView->CloseSpellBar();
    // In a campaign the place the hero stands in picks the shop and the building code is ignored;
    // otherwise the code alone decides.
    const std::optional<TownStyle> style =
        role == NetworkRole::kSinglePlayer && scenario ? CurrentTownStyle() : ShopStyleOfBuilding(code);
    // A code of no shop would set the shop bit over no shop and ask the
    // server to enter one: refused.
    if (!style) {
        LogWarning("shop screen: building code " + std::to_string(code) + " is no shop of a town; refused");
        return;
    }
    SelectCursor(g_cursorWait);
    if (rootScreen) {
        CShopScreen* shop = shops[TownStyleIndex(*style)];
        rootScreen->AddChild(shop);
        shop->Show();
    }
    screenFlags |= kFlagShop;
    if (gameView) {
        gameView->UpdateSelection();
        // OnScreenClosed sends the matching SendLeaveShop when this screen closes.
        gameView->SendEnterShop();
    }
    if (rootScreen) rootScreen->Update();
    SelectCursor(g_cursorDefault);
}

void CMainWindow::ShowInnScreen(uint32_t code) {
    if (gameView && gameView->IsSpellBarOpen()) gameView->CloseSpellBar();
    // A single player without a scenario takes the other path throughout: the style comes from the
    // building code and the request goes through the game view.
    const bool single = role == NetworkRole::kSinglePlayer && scenario;
    const std::optional<TownStyle> style = single ? CurrentTownStyle() : InnStyleOfBuilding(code);
    if (!style) {
        LogWarning("inn screen: building code " + std::to_string(code) + " is no inn of a town; refused");
        return;
    }
    SelectCursor(g_cursorWait);
    // Attached now but shown only further down, after the scenario's units are added and the
    // server's messages dispatched.
    if (rootScreen) rootScreen->AddChild(inns[TownStyleIndex(*style)]);
    if (single) {
        TalkCode codes[kMaxInnCodes] = {};
        int32_t count = 0;
        if (scenario->ScenarioEnterInn) scenario->ScenarioEnterInn(codes, &count);
        // The count comes from the library, so it is held to the array's bounds: 40 becomes 32 and
        // -1 becomes 0, which skips the loop.
        count = std::clamp<int32_t>(count, 0, int32_t{kMaxInnCodes});
        std::vector<uint16_t> keys;
        // Only the low 16 bits of a talk code make the key: 0x30012 gives 0x0012.
        for (int32_t i = 0; i < count; ++i) keys.push_back(static_cast<uint16_t>(codes[i] & 0xFFFF));
        if (g_gameServer && scenario->ScenarioGetVar)
            g_gameServer->AddScenarioUnits(scenario->ScenarioGetVar(kChapterVar), keys);
        // Handles what the server has sent before the inn is shown, without waiting for the next
        // regular round.
        if (gameView) gameView->DispatchServerMessages(0);
    } else if (gameView) {
        gameView->SendInnRequest56();
    }
    if (rootScreen) {
        if (auto* inn = dynamic_cast<CDialogScreen*>(rootScreen->FindChild(kInnScreenId))) inn->Show();
        rootScreen->Update();
    }
    screenFlags |= kFlagInn;
    SelectCursor(g_cursorDefault);
}

void CMainWindow::ShowTownScreen() {
    LoadTownText();
    ShowViewScreen();
    const std::optional<TownStyle> style = CurrentTownStyle();
    // With no town style the view screen is already up and stays, with no town over it and the
    // music unchanged.
    if (!style) return;
    SelectCursor(g_cursorWait);
    CTownScreen* town = towns[TownStyleIndex(*style)];
    // This function sets no bit in screenFlags for a town. ShowMainMenu and the follow-up of a
    // closed special dialog find it by kTownScreenId among the root's children.
    rootScreen->AddChild(town);
    town->Show();
    rootScreen->Update();
    SelectCursor(g_cursorDefault);
    PlayScreenMusic(TownTune(*style), false);
}

void CMainWindow::ShowGlobalMapScreen() {
    ShowPlain(globalMap, kFlagGlobalMap);
    PlayScreenMusic("music\\map.wav", true);
}

void CMainWindow::ShowCreditsScreen() {
    if (credits && rootScreen) {
        rootScreen->AddChild(credits);
        credits->Show();
        rootScreen->Update();
    }
    screenFlags |= kFlagCredits;
    PlayScreenMusic("music\\credit.wav", true);
}

void CMainWindow::ShowLogoScreen() {
    if (logo && rootScreen) {
        rootScreen->AddChild(logo);
        logo->Show();
    }
    screenFlags |= kFlagLogo;
}

void CMainWindow::ShowHallOfFameScreen() { ShowPlain(hallOfFame, kFlagHallOfFame); }

void CMainWindow::ShowDocsScreen() {
    EndRubberBand();
    ShowPlain(docs, kFlagDocs);
}

void CMainWindow::ShowHeroLoaderScreen() {
    if (infoWindow) infoWindow->ShowPortrait();
    ShowPlain(heroLoader, kFlagHeroLoader);
}

void CMainWindow::ShowCharGenScreen() {
    if (infoWindow) infoWindow->ShowPortrait();
    if (sideBar) sideBar->OnMessage(UM_SET_GAME_VIEW, reinterpret_cast<uintptr_t>(gameView), 0);
    if (gameView) {
        // The hero being made is the one the info window shows.
        if (gameView->ownHero) gameView->ownHero->SetSelected(1);
        gameView->UpdateSelection();
    }
    ShowPlain(heroCreation, kFlagHeroCreation);
}

void CMainWindow::ShowHeroScreens() {
    if (sideBar) sideBar->OnMessage(UM_SET_GAME_VIEW, reinterpret_cast<uintptr_t>(gameView), 0);
    // A network hero starts unnamed; the single player's keeps its name.
    if (role != NetworkRole::kSinglePlayer) profile.heroName.clear();
    if (preCreation) {
        preCreation->SetHeroName(profile.heroName);
        preCreation->SetLevel(records.GetLevel());
        // Undoes the multiplication by 64 in ApplyHeroChoice: class code 3 is stored as 192, and
        // 192 >> 6 is 3 again.
        preCreation->SetHeroClassCode(static_cast<int>(profile.heroFlags >> 6));
    }
    ShowPlain(preCreation, kFlagPreCreate);
    PlayScreenMusic("music\\chrgen.wav", false);
}

void CMainWindow::ShowChatLine() {
    if (!gameView || !chatWindow) return;
    gameView->chatOpen = true;
    // The chat line is a child of the game view, not of the root, and OnScreenClosed removes it
    // from there. Both chatOpen fields are set here and cleared together at its close.
    gameView->AddChild(chatWindow);
    chatWindow->UpdateLayout();
    chatWindow->Show();
    if (rootScreen) rootScreen->Update();
    chatOpen = 1;
}

void CMainWindow::ShowMainMenu() {
    records.ResetCounters();
    if (gameView) gameView->DeleteAllObjects(1);
    SelectCursor(g_cursorWait);
    if (rootScreen)
        if (CVisualObject* town = rootScreen->FindChild(kTownScreenId)) town->OnMessage(UM_OK, 0, 0);
    ShowViewScreen();
    const bool saves = !platform::ListDirectory(platform::CurrentDirectory() + "/game*.sav").empty();
    // The missing-saves bit is added to the options already disabled: 0x01 without a save gives
    // 0x11. The mask is set before the menu is shown.
    mainMenu->SetDisabledMask(static_cast<uint8_t>(g_nMenuOptions | (saves ? 0 : kNoSavedGames)));
    rootScreen->AddChild(mainMenu);
    mainMenu->Show();
    rootScreen->Update();
    screenFlags |= kFlagMainMenu;
    DestroyServer();
    SelectCursor(g_cursorSelect);
    PlayScreenMusic("music\\menu.wav", false);
    const CCommandLine& line = TheCommandLine();
    const bool internet = line.Has("-internetserver");
    // An internet server has its own branch below; without this test both would post a start
    // message and close the menu.
    if ((line.Has("-startserver") || line.Has("-gui")) && !internet) {
        PostMessage(UM_SOUND_OPTIONS, 0, 0);
        // The menu is closed again at once. Its follow-up only clears the menu bit and ignores the
        // result, so the posted message decides what comes next.
        mainMenu->Close(static_cast<int32_t>(UM_SOUND_OPTIONS));
    }
    if (internet) {
        g_nServerId = kDefaultServerId;
        std::string id;
        if (line.WordAfter("-serverid", id, 16)) {
            const int32_t n = std::atoi(id.c_str());
            // atoi gives 0 for text that is no number, so "abc" and "0" both keep the default id,
            // while "5" replaces it.
            if (n != 0) g_nServerId = n;
        }
        PostMessage(UM_START_SERVER, 0, 0);
        mainMenu->Close(static_cast<int32_t>(UM_SOUND_OPTIONS));
        g_strServerList = ServerStatusFileName(line.Text());
    } else {
        // Keeps a status file name from an earlier pass out of a run that is no internet server.
        g_strServerList.clear();
    }
    if (line.Has("-aslfile")) {
        // The menu can be shown many times; once the first line is filled, the file is not read
        // again. An empty first line also tells a cancelled hero loader to return to the menu and
        // not close the game.
        if (aslLines[0].empty()) ReadAslFile(line);
        PostMessage(UM_CONNECT_ASL, 0, 0);
    }
}

void CMainWindow::ReadAslFile(const CCommandLine& line) {
    // The command line holds the name in the game's form, -aslfile"NAME".
    std::string name;
    // The quoted form is tried first, then a bare word; with neither, the lines stay as they were.
    if (!line.QuotedValue("-aslfile", name) && !line.WordAfter("-aslfile", name, 1024)) return;
    const std::string path = line.FromLaunchDirectory(name);
    CStdioFile file;
    if (!file.Open(path.c_str(), CFile::modeRead)) {
        LogWarning(name + ": the -aslfile cannot be opened");
        return;
    }
    for (std::string& l : aslLines)
        if (!file.ReadString(l)) break;
    // The file holds a password: only its owner should read it.
    std::error_code error;
    const auto perms = std::filesystem::status(path, error).permissions();
    // This only warns: the lines are already read and are used whatever the permissions. If the
    // status cannot be read, the check is skipped.
    if (!error && (perms & (std::filesystem::perms::group_read | std::filesystem::perms::others_read)) !=
                      std::filesystem::perms::none)
        LogWarning(name + ": the -aslfile holds a password and others can read it (make it readable by its owner only)");
}

void CMainWindow::PlayScreenMusic(const char* file, bool always) {
    // Even the tunes that always replace the list stay silent without music.
    if (!musicPlayer || !settings.sound.musicAvailable) return;
    const std::vector<std::string>& list = musicPlayer->GetPlaylist();
    // Without always, a tune already at the front of the playlist is not set again, so coming back
    // to the same screen keeps the list. With always, the list is replaced even when musicOn is
    // off.
    if (always || list.empty() || list.front() != file) {
        if (!always && !settings.sound.musicOn) return;
        // The failure count belongs to the old playlist, so a new one starts from zero.
        musicFailures_ = 0;
        musicPlayer->SetPlaylist({file});
    }
    musicPlayer->Play();
}

void CMainWindow::ShowDialog(CDialogScreen* dialog, bool specialSlot) {
    if (!dialog || !rootScreen) return;
    // The conditional takes the whole "or" as its test: the special bit is set for either reason,
    // the plain dialog bit otherwise. OnScreenClosed clears the same bit by the dialog's field.
    screenFlags |= specialSlot || dialog == specialDialog ? kFlagSpecialDialog : kFlagDialog;
    rootScreen->AddChild(dialog);
    dialog->OnCreate();
    dialog->Show();
    LockBackBuffer();
    // Darkens everything on the back buffer, and the dialog's Update comes after the present, so
    // the dialog is drawn at full brightness over the shaded screen.
    ShadeRect(g_screenRect.left, g_screenRect.top, g_screenRect.right, g_screenRect.bottom, kDialogShade);
    UnlockBackBuffer();
    PresentScreen();
    dialog->Update();
    SelectCursor(g_cursorDefault);
    EndRubberBand();
}

void CMainWindow::ShowOwnDialog(CDialogScreen* dialog, CDialogScreen** field) {
    if (!dialog) return;
    // Must come before ShowDialog, which compares the dialog with specialDialog to choose its bit;
    // OnScreenClosed also recognises the dialog by this field. A dialog without a field ends in
    // the general dialog branch there.
    if (field) *field = dialog;
    // Deleted by the close's follow-up (screen_closed.cpp), or with the screens.
    ownDialogs_.insert(dialog);
    ShowDialog(dialog);
}

void CMainWindow::SaveClipCursor() {
    // There is a single saved clip, so a second save before a restore replaces the first.
    savedClip_ = clip_;
    savedClipped_ = clipped_;
}

void CMainWindow::RestoreClipCursor() {
    clip_ = savedClip_;
    clipped_ = savedClipped_;
    // A null rectangle frees the cursor. The fields are restored even when there is no display
    // object to apply them to.
    if (g_directDraw) g_directDraw->ConfineCursor(clipped_ ? &clip_ : nullptr);
}

void CMainWindow::ClipCursorToView() {
    if (!gameView) return;
    const CRect& view = gameView->GetRect();
    int32_t bottom = view.bottom;
    // An open bar covers the lower part of the view, so the clip ends at its top: a view bottom of
    // 480 and a bar top of 400 give 400. The spell bar wins when both are open.
    if (gameView->IsSpellBarOpen() && spellBar)
        bottom = spellBar->GetRect().top;
    else if (gameView->IsInventoryOpen() && inventoryBar)
        bottom = inventoryBar->GetRect().top;
    clip_ = platform::CursorRect{view.left, view.top, view.right, bottom};
    clipped_ = true;
    if (g_directDraw) g_directDraw->ConfineCursor(&clip_);
}

}  // namespace shell
