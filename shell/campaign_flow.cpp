// The command messages that move a single-player campaign and its missions
// along: a new campaign, a saved game loaded, a mission's end in each role,
// victory and defeat, the server's mission events, entering the location
// chosen on the campaign map and leaving a town for it.
#include <string>
#include <vector>

#include "campaign/global_map_screen.h"
#include "client/view/game_view.h"
#include "net/ll_driver.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "resources/text_table.h"
#include "server/game_server.h"
#include "services/server_services.h"
#include "shell/core/command_line.h"
#include "shell/core/scenario_functions.h"
#include "shell/dialogs/button_menus.h"
#include "shell/dialogs/std_dialogs.h"
#include "shell/main_window.h"
#include "shell/saved_games.h"
#include "ui/toolkit/mission_text.h"

namespace shell {

namespace {

using namespace platform;

constexpr int32_t kChapterVar = 768, kJoiningUnitVar = 773;
// Quest numbers start at 1, so both bases sit one below their first variable: quests 1 to 20 use
// 512 to 531 for taken and 532 to 551 for state. Raising kQuests would make the two ranges
// overlap.
constexpr int32_t kQuestTakenVar = 511, kQuestStateVar = 531, kQuests = 20;
constexpr int32_t kTownScreenId = 1020;
constexpr int32_t kHeroNameLine = 20, kWonTextLine = 140, kDefeatFallbackLine = 282;
// Film 0 is a real film, so "none" has to be negative.
constexpr int kNoFilm = -1;
constexpr uint32_t kEventLost = 255, kEventFailureSound = 254, kEventSuccessSound = 253;
constexpr const char* kTownText = "main\\text\\town.txt";
const CRect kWonPopupRect{128, 200, 512, 380};
const CRect kDefeatPromptRect{32, 100, 608, 380};

// The map point is the top left corner of the location's rectangle.
MapPoint PointOf(const CScenarioLocation& location) {
    return {location.position.left, location.position.top};
}

}  // namespace

// A failed load is logged and leaves an empty text, so the caller carries on and no text from an
// earlier load remains.
void LoadTownText() {
    try {
        LoadTextFile(kTownText, g_MissionText);
    } catch (const std::exception& e) {
        LogWarning(std::string(kTownText) + ": " + e.what());
        g_MissionText = CString();
    }
}

// Resets the campaign script, starts the server, prepares the hero and joins, then posts the
// mission start. The steps after StartSinglePlayer need a live server, hence the check straight
// after it.
void CMainWindow::OnNewCampaign(uintptr_t, intptr_t) {
    LoadTownText();
    if (scenario && scenario->ScenarioNewGame) scenario->ScenarioNewGame();
    lastSegmentTime_ = 0;
    gameRunning = 1;
    StartSinglePlayer();
    if (!g_gameServer) {
        // Connecting to a server that is not there would wait for nothing.
        LogWarning("new campaign: the game server did not start; back to the main menu");
        PostMessage(UM_SHOW_MAIN_MENU, 0, 0);
        return;
    }
    records.ResetCounters();
    records.SetLevel(1);
    // A pure server has no hero of its own, so it skips the profile and the connection.
    if (role == NetworkRole::kServer) {
        PostMessage(UM_START_MISSION, 0, 0);
        return;
    }
    profile.ListFiles();
    profile.AddNewHero(0, nullptr);
    profile.SetResult(40, 36, 25, 17, 1);
    // A name given with -name stays the hero's.
    std::string name;
    if (TheCommandLine().WordAfter("-name", name, 31) && !name.empty())
        profile.heroName = name;
    else
        profile.heroName = g_npcNamesText.GetLine(kHeroNameLine);
    // The server names the hero after the name the join gives.
    FillJoinProfile(profile);
    if (gameView) gameView->Connect();
    profile.WaitForServer();
    PostMessage(UM_START_MISSION, 0, 0);
}

// The old game is torn down in order: the mission, the server, then an open town screen, which is
// closed by sending it UM_OK. Only then is the save loaded.
void CMainWindow::OnLoadGame(uintptr_t, intptr_t) {
    // A refused file leaves the running game as it is.
    if (!SaveIsLoadable(*this)) return;
    if (screenFlags == kFlagMission) LeaveGame();
    DestroyServer();
    if (screenFlags == 0 && rootScreen)
        if (CVisualObject* town = rootScreen->FindChild(kTownScreenId)) {
            if (gameView) gameView->DeleteAllObjects(1);
            town->OnMessage(UM_OK, 0, 0);
        }
    LoadOrStartGame();
}

// Host and server go on to the next map, a client disconnects and returns to the server browser,
// and what remains is the single-player campaign, where missionWon decides between the main menu
// and the next location.
void CMainWindow::OnMissionEnd(uintptr_t, intptr_t) {
    // Taken once on entry, so the branches below don't depend on what the cleanup calls do to
    // screenFlags.
    const bool inMission = (screenFlags & kFlagMission) != 0;
    if (role == NetworkRole::kHost || role == NetworkRole::kServer) {
        if (gameView) gameView->DeleteAllObjects(role == NetworkRole::kServer ? 1 : 0);
        if (inMission) EndMission();
        if (g_gameServer) g_gameServer->UnloadMap();
        PostMessage(UM_START_MAP, 0, 0);
        return;
    }
    if (role == NetworkRole::kClient) {
        if (gameView) gameView->DeleteAllObjects(1);
        if (inMission) EndMission();
        g_transport.Disconnect();
        clock.Stop();
        PostMessage(UM_SERVER_BROWSER, 0, 0);
        return;
    }
    if (!missionWon) {
        LeaveGame();
        PostMessage(UM_SHOW_MAIN_MENU, 0, 0);
        return;
    }
    // Sixteen segments make one turn, so 1600 segments add 100. The server check matters because
    // ServerFields() would otherwise answer from whatever services are installed.
    if (g_gameServer) records.AddPlayTime(static_cast<int32_t>(ServerFields().segment / 16));
    if (gameView) gameView->ClearUnits();
    if (inMission) EndMission();
    if (g_gameServer) g_gameServer->UnloadMap();
    ShowViewScreen();
    const auto var = [this](int32_t n) { return scenario && scenario->ScenarioGetVar ? scenario->ScenarioGetVar(n) : 0; };
    const CScenarioLocation* here =
        scenario && scenario->ScenarioGetCurrentLocation ? scenario->ScenarioGetCurrentLocation() : nullptr;
    if (here && globalMap) globalMap->SetHeroPosition(PointOf(*here));
    // Stays kNoFilm when the script has no leave function, so no film is played then.
    int32_t film = kNoFilm;
    const int32_t reward =
        scenario && scenario->ScenarioLeaveLocation ? scenario->ScenarioLeaveLocation(&film) : 0;
    // Zero means that nobody joins. The unit id is cut to its low 16 bits, so 70000 would be
    // passed as 4464.
    if (const int32_t joining = var(kJoiningUnitVar)) {
        if (g_gameServer)
            g_gameServer->AddScenarioUnits(var(kChapterVar), {static_cast<uint16_t>(joining & 0xFFFF)});
        if (gameView) gameView->DispatchServerMessages(0);
    }
    if (film >= 0) PlayCutscene(film);
    if (IsCampaignFinished()) {
        AddCurrentHeroToHall();
        if (gameView) gameView->DeleteAllObjects(1);
        // After the closing film the hall shows the hero's entry (the main
        // menu's Fame is off, so it could not be seen later); its OK ends
        // the program, and the hall is written at exit.
        PlayCutscene(0);
        closeAfterHall = true;
        PostMessage(UM_SHOW_HALL_OF_FAME, 0, 0);
        return;
    }
    if (reward != 0 && gameView) gameView->SendRequest62(static_cast<uint32_t>(reward));
    // With the town available the player chooses on the global map; otherwise the first offered
    // location is entered directly.
    if (scenario && scenario->ScenarioIsTownAvailable && scenario->ScenarioIsTownAvailable(0)) {
        if (globalMap) globalMap->m_bHumanTown = 0;
        ShowGlobalMapScreen();
        return;
    }
    const ScenarioLocationList* offered =
        scenario && scenario->ScenarioGetAvailableLocations ? scenario->ScenarioGetAvailableLocations() : nullptr;
    if (!offered || offered->count < 1 || !offered->items || !offered->items[0]) {
        // Nothing to enter: entering would start whatever location is current.
        LogWarning("the campaign offers no location after the won mission; back to the main menu");
        LeaveGame();
        PostMessage(UM_SHOW_MAIN_MENU, 0, 0);
        return;
    }
    // A non-null list can only have come from scenario, so the pointer needs no second test here.
    if (scenario->ScenarioEnterLocation) scenario->ScenarioEnterLocation(offered->items[0]);
    PostMessage(UM_ENTER_LOCATION, 0, 0);
}

// The human town flag is cleared first and set again only when the hero is leaving a town of human
// style, so a value from an earlier visit can't linger.
void CMainWindow::OnToGlobalMap(uintptr_t, intptr_t) {
    const CScenarioLocation* here =
        scenario && scenario->ScenarioGetCurrentLocation ? scenario->ScenarioGetCurrentLocation() : nullptr;
    if (globalMap) globalMap->m_bHumanTown = 0;
    if (here && here->type == SCENARIO_LOCATION_TOWN) {
        if (globalMap) globalMap->SetHeroPosition(PointOf(*here));
        int32_t film = kNoFilm;
        if (scenario->ScenarioLeaveLocation) scenario->ScenarioLeaveLocation(&film);
        if (film >= 0) PlayCutscene(film);
        if (TownStyleOfLocation(here->id) == TownStyle::kHuman && globalMap) globalMap->m_bHumanTown = 1;
    }
    ShowGlobalMapScreen();
}

void CMainWindow::OnMissionWon(uintptr_t, intptr_t) {
    // Must be set before the mission end is handled, since OnMissionEnd treats a zero here as a
    // loss in single player.
    missionWon = 1;
    if (IsCampaignFinished()) {
        PostMessage(UM_MISSION_END, 0, 0);
        return;
    }
    // A second report of the same victory keeps the popup that is up.
    if (!buttonPopup) {
        // The text area is worked out from the popup's size alone: 384 by 180 gives x from 48 to
        // 336 and y from 60 to 84.
        const int32_t w = kWonPopupRect.Width(), h = kWonPopupRect.Height();
        auto* popup = new CButtonPopup(1, kWonPopupRect.left, kWonPopupRect.top, kWonPopupRect.right,
                                       kWonPopupRect.bottom, g_mainText.GetLine(kWonTextLine),
                                       CRect{w / 8, h - 120, 7 * w / 8, h - 96});
        ShowOwnDialog(popup, &buttonPopup);
    }
    PlayHandlerSound(kSoundSuccess);
}

// Acts in single player only, and defeatShown keeps a repeated report from opening a second
// prompt.
void CMainWindow::OnMissionLost(uintptr_t wParam, intptr_t) {
    if (role != NetworkRole::kSinglePlayer || defeatShown) return;
    defeatShown = 1;
    // The reason comes from the server: one the mission text has no entry
    // for gets the general defeat text.
    const int64_t index = static_cast<int64_t>(static_cast<int32_t>(wParam)) - 2;
    const std::string text = index >= 0 && index < static_cast<int64_t>(g_defeatReasons.size())
                                 ? g_defeatReasons[static_cast<size_t>(index)]
                                 : std::string(g_mainText.GetLine(kDefeatFallbackLine));
    ShowOwnDialog(new CPromptDialog(1, kDefeatPromptRect, text), &promptDialog);
    PlayHandlerSound(kSoundFailure);
}

// Codes 253 to 255 are commands and any other code names a text to show. currentMissionEvent
// records the code in either case.
void CMainWindow::OnMissionEvent(uintptr_t wParam, intptr_t lParam) {
    const uint32_t code = static_cast<uint32_t>(wParam);
    currentMissionEvent = static_cast<int32_t>(code);
    switch (code) {
        // The defeat reason travels in lParam here and becomes the wParam of the lost message.
        case kEventLost: PostMessage(UM_MISSION_LOST, static_cast<uintptr_t>(lParam), 0); return;
        case kEventFailureSound: PlayHandlerSound(kSoundFailure); return;
        case kEventSuccessSound: PlayHandlerSound(kSoundSuccess); return;
        default: break;
    }
    // While a dialog is up the event is queued instead of opening a text window.
    if (screenFlags & kFlagDialog) {
        g_pendingEvents.push_back(code);
        return;
    }
    // Code 7 shows the text named "event7".
    if (gameView) gameView->ShowTextWindow(("event" + std::to_string(code)).c_str());
}

// Anything that is not a mission opens the town screen. For a mission, units are hired for the
// active quests before it starts.
void CMainWindow::OnEnterLocation(uintptr_t, intptr_t) {
    const CScenarioLocation* here =
        scenario && scenario->ScenarioGetCurrentLocation ? scenario->ScenarioGetCurrentLocation() : nullptr;
    if (!here) {
        LogWarning("entering a location: the campaign has no current location");
        return;
    }
    if (here->type != SCENARIO_LOCATION_MISSION) {
        if (gameView) gameView->SendRequest63(0, 0);
        ShowTownScreen();
        return;
    }
    // The current location was obtained through scenario, so only the function pointer is tested
    // here.
    const auto var = [this](int32_t n) { return scenario->ScenarioGetVar ? scenario->ScenarioGetVar(n) : 0; };
    std::vector<uint16_t> quests;
    for (int32_t q = 1; q <= kQuests; ++q)
        if (var(kQuestTakenVar + q) && var(kQuestStateVar + q)) quests.push_back(static_cast<uint16_t>(q));
    if (!quests.empty()) {
        // An installed hireUnits callback takes precedence over the local server; with neither,
        // nobody is hired and the mission still starts.
        if (hireUnits)
            hireUnits(var(kChapterVar), quests);
        else if (g_gameServer)
            g_gameServer->HireUnits(var(kChapterVar), quests);
        if (gameView) gameView->DispatchServerMessages(0);
    }
    StartMission(0);
}

}  // namespace shell
