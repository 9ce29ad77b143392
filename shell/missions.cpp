// Missions: bringing a map up in the game view in every role, and taking it
// down again.
#include <cstdio>
#include <exception>
#include <string>

#include "client/objects/unit.h"
#include "client/reports/reports.h"
#include "client/view/game_view.h"
#include "media/cursors.h"
#include "media/interface_pictures.h"
#include "media/music.h"
#include "media/object_registry.h"
#include "media/projectile_registry.h"
#include "media/structure_registry.h"
#include "media/unit_registry.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "resources/game_tables.h"
#include "resources/res_file.h"
#include "resources/text_table.h"
#include "server/game_server.h"
#include "shell/core/scenario_functions.h"
#include "shell/core/server_wait.h"
#include "shell/dialogs/std_dialogs.h"
#include "shell/main_window.h"
#include "ui/panels/minimap_panel.h"
#include "ui/panels/panel_util.h"
#include "ui/toolkit/mission_text.h"

namespace shell {

std::vector<std::string> g_defeatReasons;

namespace {
using namespace platform;

// One minute; StartMission gives up after that and reports kMapTimeOut.
constexpr uint32_t kMapWaitMs = 60000;
constexpr uint32_t kMapTimeOut = 4101;
constexpr int kForcedSpeed = 4;
constexpr int kFirstDefeatReason = 2, kLastFallbackReason = 4, kDefeatFallbackLine = 280;
constexpr int kBattleTracks = 17;
constexpr const char* kQuestText = "main\\text\\quest.txt";

// The text of a mission file, or none (logged): a mission plays without it.
void LoadMissionFile(const std::string& name) {
    try {
        LoadTextFile(name.c_str(), g_MissionText);
    } catch (const std::exception& e) {
        LogWarning(name + ": " + e.what());
        // Emptied so that the sections of the mission before are not read as those of this one.
        g_MissionText = CString();
    }
}

// A registry the mission draws with; a missing one leaves its kinds out.
void LoadRegistry(void (*load)(), const char* what) {
    try {
        load();
    } catch (const std::exception& e) {
        LogWarning(std::string(what) + ": " + e.what());
    }
}

}  // namespace

// Works on the mission text that is loaded at the moment, so LoadMissionFile has to run first.
MissionTexts ReadMissionTexts() {
    MissionTexts texts;
    ReadBriefingSection(texts.briefing);
    for (int n = kFirstDefeatReason;; ++n) {
        std::string text;
        ReadFailureSection(n, text);
        if (text.empty()) {
            if (n > kLastFallbackReason) break;
            // When the main text is not loaded or too short, an empty string holds the place, so
            // later reasons keep their index.
            text = g_mainText.IsLoaded() && kDefeatFallbackLine + n < g_mainText.GetLineCount()
                       ? g_mainText.GetLine(kDefeatFallbackLine + n)
                       : "";
        }
        texts.defeatReasons.push_back(text);
    }
    // Numbered from 0 without gaps: the first empty section ends the list, and one after it is not
    // read.
    for (int n = 0;; ++n) {
        std::string text;
        ReadSubObjectiveSection(n, text);
        if (text.empty()) break;
        texts.subObjectives.push_back(text);
    }
    return texts;
}

std::string MissionMapName(int32_t location) { return std::to_string(location) + ".alm"; }

// Returns 1 once the mission is up and 0 when it is refused or the map does not arrive. The steps
// depend on their order: the server loads the map, the view waits for it, a save is restored, and
// then the mission's texts are chosen.
int CMainWindow::StartMission(int32_t fromSave) {
    // The old map has to go first, because the wait below takes any level map in the view as the
    // answer.
    if (gameView) gameView->DeleteLevelMap();
    SelectCursor(g_cursorWait);
    if (musicPlayer && settings.sound.musicOn) musicPlayer->Stop();
    if (role == NetworkRole::kServer && !console) CreateServerConsoleScreen();

    const CScenarioLocation* here = scenario ? scenario->ScenarioGetCurrentLocation() : nullptr;
    int32_t location = here ? here->id : 0;
    // A new single-player mission is named after its location, so location 12 loads "12.alm". A
    // save or a network game uses mapName instead.
    const std::string map = role == NetworkRole::kSinglePlayer && !fromSave ? MissionMapName(location) : mapName;
    if (map.size() > kMapNameChars) {
        LogWarning(map + ": a map name of more than " + std::to_string(kMapNameChars) + " characters is refused");
        return 0;
    }
    // Applies where the server runs in this process; a resumed game does not load the map this
    // way.
    if (!fromSave && gameRunning && g_gameServer) {
        g_gameServer->difficulty = records.Level() + 1;
        if (g_gameServer->LoadMap(map) != 0) {
            LogWarning(map + ": the server could not load the map: " + g_gameServer->mapLoader.GetError());
            // A dedicated server without its map serves nothing.
            if (role == NetworkRole::kServer) return 0;
        }
    }

    if (role != NetworkRole::kServer) {
        ShowMissionScreen();
        LoadRegistry(LoadObjectRegistry, "the object registry");
        LoadRegistry(LoadStructureRegistry, "the structure registry");
        LoadRegistry(LoadProjectileRegistry, "the projectile registry");
        // While it is set the view stays where the save will put it: the
        // server's centring on the hero is not for a resumed game.
        missionFromSave = fromSave;
        g_reportShell.loadingSave = fromSave != 0;
        // The destructor clears both flags however the block is left, including the early return
        // after a failed wait. They are therefore already clear when RestoreClientState runs
        // further down.
        struct LoadingEnds {
            CMainWindow& w;
            ~LoadingEnds() {
                w.missionFromSave = 0;
                g_reportShell.loadingSave = false;
            }
        } loadingEnds{*this};
        gameView->SendEnterMission(static_cast<uint32_t>(fromSave));
        gameView->SendWimpy(static_cast<uint32_t>(gameView->wimpyMode));
        gameView->SendFormation(static_cast<uint32_t>(gameView->formationMode));
        gameView->SendOption3();
        if (gameRunning && g_gameServer) g_gameServer->FrameStep();
        const auto mapHere = [](CGameView& view) { return view.levelMap != nullptr; };
        // The view is passed as a getter, so the wait reads the member's current value and not a
        // pointer taken beforehand. An end other than an answer, a time-out or a lost connection
        // returns 0 without setting an error.
        const WaitEnd end = WaitForAnswer([this] { return gameView; }, mapHere, kMapWaitMs);
        if (end != WaitEnd::Answered) {
            if (end == WaitEnd::TimedOut || end == WaitEnd::Lost) g_sessionError = kMapTimeOut;
            return 0;
        }
    }
    if (role == NetworkRole::kSinglePlayer && fromSave) RestoreClientState(true);
    // A save's own campaign state names the mission only once it is restored.
    if (const CScenarioLocation* now = scenario ? scenario->ScenarioGetCurrentLocation() : nullptr) location = now->id;
    if (sideBar) sideBar->OnMessage(UM_SCROLLED, 0, 0);
    if (rootScreen) rootScreen->Update();
    if (role != NetworkRole::kServer) {
        PlayBattleMusic();
        currentMissionEvent = -1;
        missionWon = 0;
        defeatShown = 0;
    }
    // The player's own speed setting counts in single player alone; every other role runs at the
    // fixed speed 4.
    SetGameSpeed(role == NetworkRole::kSinglePlayer ? settings.view.gameSpeed : kForcedSpeed);
    if (role == NetworkRole::kSinglePlayer) {
        char name[64];
        // Location 7 reads main\text\mission7.txt. This has to follow the restore above, which can
        // change the location.
        std::snprintf(name, sizeof name, "main\\text\\mission%d.txt", location);
        LoadMissionFile(name);
        MissionTexts texts = ReadMissionTexts();
        g_briefingText = std::move(texts.briefing);
        g_defeatReasons = std::move(texts.defeatReasons);
        g_subObjectiveTexts = std::move(texts.subObjectives);
        // Posted, so the save is made when the message is handled and not in the middle of this
        // start. A resumed game does not ask for one.
        if (!fromSave) PostMessage(UM_QUICK_SAVE, 0, 0);
    } else {
        LoadMissionFile(kQuestText);
    }
    SelectCursor(g_cursorDefault);
    return 1;
}

// Sound and music stop before the data is freed. The three registries released here are the ones
// StartMission loads again for the next mission, while the unit sprite files stay in their table
// and are just unloaded.
void CMainWindow::EndMission() {
    if (gameView) gameView->StopLoopSounds();
    if (musicPlayer && settings.sound.musicOn) musicPlayer->Stop();
    FreeObjectRegistry();
    for (auto& file : g_unitSpriteFiles)
        if (file) file->Unload();
    FreeTerrainTiles();
    FreeProjectileRegistry();
    FreeStructureRegistry();
    // Clears the mission bit and leaves the other screen flags as they are.
    screenFlags &= ~uint32_t{kFlagMission};
}

void CMainWindow::PlayBattleMusic() {
    if (!musicPlayer || !settings.sound.musicOn || !settings.sound.musicAvailable) return;
    std::vector<std::string> list;
    bool anyThere = false;
    // Builds 17 names, from music\B00.wav to music\B16.wav, so a track's index in the list equals
    // its number. One existing file is enough to keep them all.
    for (int n = 0; n < kBattleTracks; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "music\\B%02d.wav", n);
        list.emplace_back(name);
        anyThere = anyThere || ResourceExists(name);
    }
    // Data without battle music has nothing to play or to offer in the
    // sound options; the zones number the tracks, so a partial set stays whole.
    if (!anyThere) list.clear();
    musicPlayer->SetPlaylist(list);
    if (list.empty()) return;
    // A zone can be picked only when the hero's position and the zones are known. A negative tune
    // means that none applies, and playback then starts without a chosen track.
    if (gameView && gameView->ownHero && !g_musicZones.empty()) {
        PickMusicZone(gameView->ownHero->x, gameView->ownHero->y);
        if (g_currentTune >= 0) musicPlayer->PlayTrack(g_currentTune);
    }
    musicPlayer->Play();
}

void CMainWindow::FadeMusicToTrack(int32_t track) {
    if (!musicPlayer || !settings.sound.musicOn || !settings.sound.musicAvailable) return;
    // The number comes from the story text: one the list lacks is skipped.
    if (track < 0 || track >= musicPlayer->GetTrackCount()) {
        LogWarning("talk: no music track " + std::to_string(track) + " among " +
                   std::to_string(musicPlayer->GetTrackCount()));
        return;
    }
    musicPlayer->FadeToTrack(track);
}

}  // namespace shell
