/*
 * Saves and loads a single-player game for the main window, copying between the live window, view
 * and player records and a ClientState. Saving captures that state, builds the client part in
 * memory and then lets the server write its own part first. Loading starts with a trial read that
 * is undone, then replaces the server, loads the world, and reads the file again to keep its
 * campaign state and docs block. ReadWholeSave serves the trial and the real reads alike and
 * changes live state as it goes, so callers must roll back or accept those changes.
 */
#include "shell/saved_games.h"

#include <algorithm>
#include <memory>
#include <string>

#include "campaign/global_map_screen.h"
#include "client/objects/projectile.h"
#include "client/view/game_view.h"
#include "media/mouse_pointer.h"
#include "platform/bytes.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "resources/registry.h"
#include "resources/text_table.h"
#include "server/game_server.h"
#include "server/save_game.h"
#include "shell/core/scenario_functions.h"
#include "shell/main_window.h"
#include "shell/saved_game_file.h"
#include "ui/panels/spell_bar.h"

namespace shell {
using namespace platform;

std::string StartDirectoryPath(const std::string& name) {
    // Before start-up records it, the start directory is where the program runs.
    const std::string folder = g_startDirectory.empty() ? platform::CurrentDirectory() : g_startDirectory;
    return folder + "/" + name;
}

// Goes by file name alone; a matching file counts even if it could not be loaded.
bool HasSavedGames() { return !platform::ListDirectory(StartDirectoryPath("game*.sav")).empty(); }

namespace {

// The campaign state before a load: put back unless the load went through.
class ScenarioRollback {
public:
    // The backup is taken on construction, so the guard has to exist before anything calls
    // ScenarioLoad. Without a campaign library or its functions the guard does nothing.
    explicit ScenarioRollback(const ScenarioFunctions* f) : f_(f) {
        if (f_ && f_->ScenarioSave) f_->ScenarioSave(&backup_);
    }
    // Runs on every way out of the scope, early returns included, so callers only have to mark
    // success.
    ~ScenarioRollback() {
        if (keep_ || !f_ || !f_->ScenarioLoad) return;
        // Saving left the position behind the data just written, and the load reads from the
        // current position.
        backup_.SeekToBegin();
        f_->ScenarioLoad(&backup_);
    }
    void Keep() { keep_ = true; }

private:
    const ScenarioFunctions* f_;
    CMemFile backup_;
    bool keep_ = false;
};

}  // namespace

// Used for saving and also as the defaults when a save is read, so most keys missing from a file
// keep the present game's values. Without a game view only the window's own fields are filled and
// the rest keep their initial values.
savegame::ClientState CMainWindow::CaptureClientState() const {
    savegame::ClientState s;
    s.inBattle = (screenFlags & kFlagMission) ? 1 : 0;
    s.name = profile.heroName;
    s.speed = settings.view.gameSpeed;
    s.showTimeFlow = g_viewSettings.showTimeFlow;
    if (spellBar) s.spellPressed = spellBar->GetCurrentEntry();
    if (!gameView) return s;
    const CGameView& v = *gameView;
    s.wimpy = v.wimpyMode;
    s.showHP = v.showAllHitPoints;
    s.flyingHP = v.showFlyingHP;
    s.formation = v.formationMode;
    s.viewX = v.scrollX;
    s.viewY = v.scrollY;
    s.spellOpen = v.IsSpellBarOpen() ? 1 : 0;
    s.inventoryOpen = v.IsInventoryOpen() ? 1 : 0;
    for (const auto& [id, object] : v.objects) {
        if (!object) continue;
        if (object->IsSelected()) s.selection.push_back(id);
        // Groups do not exclude one another: an object in groups 2 and 5 is listed in both, and
        // may be selected as well.
        for (int g = 0; g < savegame::kGroups; ++g)
            if (object->IsInGroup(g)) s.groups[g].push_back(id);
    }
    if (!s.inBattle) return s;
    s.freeIndex = v.nextEffectId;
    for (const auto& [id, p] : v.effects) {
        if (!p) continue;
        savegame::SavedProjectile r;
        r.id = id;
        // The record's names differ from the projectile's: phase holds frame, while actionPhase
        // holds phase, and action holds command. RestoreMissionState undoes exactly these pairs,
        // so change both together.
        r.x = p->x, r.y = p->y, r.z = p->elevation, r.picture = p->picture, r.dir = p->direction, r.phase = p->frame;
        r.lastAction = p->animCommand, r.action = p->command, r.actionDir = p->targetDirection;
        r.actionTarget = p->targetId, r.actionX = p->remainingX, r.actionY = p->remainingY;
        r.actionZ = p->targetElevation, r.actionPhase = p->phase, r.actionSegments = p->segmentsLeft;
        r.actionSpell = p->castKind;
        s.projectiles.push_back(r);
    }
    const ViewMapPlanes& planes = v.MapPlanes();
    // Without a map the fog stays at first 0 with no runs. Both sides are widened before
    // multiplying, so the product is not computed in int.
    if (planes.tiles)
        savegame::EncodeFog(planes.tiles, static_cast<size_t>(planes.width) * static_cast<size_t>(planes.height),
                            s.fogFirst, s.fogRuns);
    return s;
}

// Outside single player the request goes to the server through the game view and no file is
// written here.
void CMainWindow::SaveGame() {
    if (role != NetworkRole::kSinglePlayer) {
        if (gameView) gameView->SendSaveGame(saveFileName.c_str());
        return;
    }
    if (!g_gameServer) {
        Log(LogLevel::Error, saveFileName + ": not saved: no game is running");
        return;
    }
    // The time spent saving is not made up afterwards.
    clock.ResetCount();
    CRegistry tree;
    savegame::WriteClientTree(CaptureClientState(), tree);
    // Without a campaign library nothing is written for its block, which matches the reader in
    // ReadWholeSave that then takes no bytes.
    const auto writeScenario = [this](CFile& f) {
        if (scenario && scenario->ScenarioSave) scenario->ScenarioSave(&f);
    };
    // The client part is complete in memory before WriteSavedGame touches the disk.
    const std::vector<uint8_t> client =
        savegame::BuildClientPart(saveTitle, tree, records.WriteDocs(), writeScenario, profile.shortcuts);
    std::string error;
    // The server reports success as 0, which the lambda turns into the true that WriteSavedGame
    // expects.
    const bool ok = savegame::WriteSavedGame(
        StartDirectoryPath(saveFileName), [](const std::string& temp) { return g_gameServer->WriteSaveGamePart(temp) == 0; },
        client, error);
    if (!ok) {
        Log(LogLevel::Error, error);
        TellSaveProblem(error);
    }
}

// Has side effects beyond save: the campaign library really loads its block during the check, so a
// failure in a later block can leave the campaign changed. Callers that must not keep that hold a
// ScenarioRollback. The player's records change only on success.
bool CMainWindow::ReadWholeSave(savegame::SavedGame& save, std::string& error) {
    const std::string path = StartDirectoryPath(saveFileName);
    std::vector<uint8_t> file;
    try {
        file = ReadWholeFile(path);
    } catch (const CException& e) {
        error = saveFileName + ": cannot be read (" + e.what() + ")";
        return false;
    }
    // The docs block is parsed into a throwaway object to check and measure it, so a fault further
    // on in the file leaves the real records alone.
    const auto readDocs = [](const uint8_t* data, size_t size, size_t& used, std::string& why) {
        CPlayerRecords scratch;
        return scratch.ReadDocs(data, size, used, why);
    };
    const auto readScenario = [this](CFile& f) {
        // A missing library or load function accepts the save without taking any bytes; otherwise
        // a non-zero result means success.
        return !scenario || !scenario->ScenarioLoad || scenario->ScenarioLoad(&f) != 0;
    };
    if (!savegame::ReadSavedGame(file, saveFileName, CaptureClientState(), readDocs, readScenario, save, error))
        return false;
    // The file is sound: its docs block now replaces the player's.
    size_t used = 0;
    std::string why;
    records.ReadDocs(file.data() + save.docsAt, save.docsBytes, used, why);
    return true;
}

// Reads only as far as the client's tree. Whatever keeps the flag from being read gives 1, so
// LoadOrStartGame then takes the mission branch.
int CMainWindow::ReadSaveBattleFlag() {
    std::vector<uint8_t> file;
    try {
        file = ReadWholeFile(StartDirectoryPath(saveFileName));
    } catch (const CException&) {
        return 1;
    }
    if (file.size() < 8) return 1;
    const uint32_t length = LoadLE32(file.data() + 4);
    // The tree must have at least one byte behind the title, hence >= and not >.
    if (uint64_t{length} + savegame::kTitleBytes >= file.size()) return 1;
    try {
        // The buffer is moved away here, so the length and size checks have to come first.
        CMemFile memory(std::move(file));
        CRegistry tree;
        tree.Read(memory, int64_t{length} + int64_t{savegame::kTitleBytes});
        return tree.GetInt("CurrentState", "InBattle", 1);
    } catch (const CException&) {
        return 1;
    } catch (const CRegException&) {
        return 1;
    }
}

void CMainWindow::TellSaveProblem(const std::string& why) {
    ShowOwnDialog(new CMessageBox(1, CRect{100, 100, 540, 380}, why, nullptr, 0));
}

// The lighter restore: selection, groups, view position and settings, but not the open panels,
// projectiles or fog.
bool CMainWindow::LoadClientState() { return RestoreClientState(false); }

bool CMainWindow::RestoreClientState(bool full) {
    // Must come before ReadWholeSave, so that the early return below puts the campaign back as it
    // was.
    ScenarioRollback rollback(scenario);
    savegame::SavedGame save;
    std::string error;
    if (!ReadWholeSave(save, error)) {
        Log(LogLevel::Error, error);
        TellSaveProblem(error);
        return false;
    }
    // Past this point the campaign state read from the file stays.
    rollback.Keep();
    ApplyClientState(save, full);
    return true;
}

// Writes the checked state into whatever exists now; the server, spell bar and game view may each
// be absent and are then skipped.
void CMainWindow::ApplyClientState(savegame::SavedGame& save, bool full) {
    const savegame::ClientState& s = save.state;
    // Difficulty is the level plus one. LoadOrStartGame applies the reverse after loading, so a
    // save with difficulty 3 sets level 2, and this line gives 3 again.
    if (g_gameServer) g_gameServer->difficulty = records.GetLevel() + 1;
    for (int i = 0; i < savegame::kShortcuts; ++i) profile.shortcuts[static_cast<size_t>(i)] = save.shortcuts[static_cast<size_t>(i)];
    profile.heroName = s.name;
    g_viewSettings.showTimeFlow = s.showTimeFlow;
    if (spellBar) spellBar->SetCurrentEntry(s.spellPressed);
    if (gameView) {
        CGameView& v = *gameView;
        v.wimpyMode = s.wimpy;
        v.showAllHitPoints = s.showHP;
        v.showFlyingHP = s.flyingHP;
        v.formationMode = s.formation;
        v.scrollX = s.viewX;
        v.scrollY = s.viewY;
        // A position from the file stays on the map.
        if (v.mapWidth > 0 && v.mapHeight > 0) {
            // The inner max keeps the upper bound from falling below the lower, which std::clamp
            // requires. With a minimum of 8 and a maximum of 5, the range becomes 8 to 8.
            v.scrollX = std::clamp(s.viewX, v.MinScrollX(), std::max(v.MinScrollX(), v.MaxScrollX()));
            v.scrollY = std::clamp(s.viewY, v.MinScrollY(), std::max(v.MinScrollY(), v.MaxScrollY()));
        }
        if (full) {
            // Each panel is touched only when its state differs from the saved one.
            if (s.spellOpen && !v.IsSpellBarOpen()) v.OpenSpellBar();
            if (!s.spellOpen && v.IsSpellBarOpen()) v.CloseSpellBar();
            if (s.inventoryOpen && !v.IsInventoryOpen()) v.OpenInventory();
            if (!s.inventoryOpen && v.IsInventoryOpen()) v.CloseInventory();
        }
        // Old marks go first; otherwise the present selection and groups would mix with the saved
        // ones.
        for (auto& [id, object] : v.objects) {
            if (!object) continue;
            object->selected = 0;
            object->groups = 0;
        }
        // Ids from the file that name no object now are passed over, here and in the groups.
        for (uint16_t id : s.selection)
            if (CGameObject* o = v.FindObject(id)) o->selected = 1;
        for (int g = 0; g < savegame::kGroups; ++g)
            for (uint16_t id : s.groups[g])
                if (CGameObject* o = v.FindObject(id)) o->AddToGroup(g);
        if (full) RestoreMissionState(s);
        v.UpdateSelection();
    }
    currentMissionEvent = -1;
    missionWon = 0;
    defeatShown = 0;
    SetGameSpeed(s.speed);
}

// Needs a game view; ApplyClientState calls it only inside its own check for one. Rebuilds the
// projectiles first, then the fog.
void CMainWindow::RestoreMissionState(const savegame::ClientState& s) {
    CGameView& v = *gameView;
    v.nextEffectId = static_cast<uint16_t>(s.freeIndex);
    for (const savegame::SavedProjectile& r : s.projectiles) {
        // A projectile already present under this id is kept, and an id listed twice in the file
        // is created only once.
        if (v.effects.count(r.id)) continue;
        auto* p = new CProjectile;
        p->x = p->drawX = r.x, p->y = p->drawY = r.y, p->elevation = r.z, p->picture = r.picture;
        p->direction = r.dir, p->frame = r.phase, p->animCommand = r.lastAction;
        // The record keeps all values in 32 bits; the casts bring them back to the narrower
        // fields, and a saved direction of -1 stays -1.
        p->command = static_cast<int8_t>(r.action), p->targetDirection = static_cast<int8_t>(r.actionDir);
        p->targetId = static_cast<uint16_t>(r.actionTarget), p->remainingX = r.actionX, p->remainingY = r.actionY;
        p->targetElevation = r.actionZ, p->phase = r.actionPhase, p->segmentsLeft = r.actionSegments;
        p->castKind = r.actionSpell;
        // The view and owner are not in the save. They come from the present view, so each
        // restored projectile belongs to the view's own player.
        p->view = gameView;
        p->owner = v.ownPlayer;
        p->id = r.id;
        v.effects[r.id] = p;
        // Called last, once position, view and id are set.
        p->UpdateScreenPos();
    }
    if (!s.inBattle) return;
    const ViewMapPlanes& planes = v.MapPlanes();
    if (!planes.tiles) return;
    std::string error;
    const size_t count = static_cast<size_t>(planes.width) * static_cast<size_t>(planes.height);
    // A fog mismatch is only logged: DecodeFog leaves the tiles untouched then, and the rest of
    // the restore stands.
    if (!savegame::DecodeFog(s.fogFirst, s.fogRuns, planes.tiles, count, error))
        Log(LogLevel::Warning, saveFileName + ": the fog is not restored: " + error);
    v.fogChanged = 1;
}

// A trial load in two stages: the client's blocks are read and undone, then the running server
// checks the file. An empty why means no fault so far, and the second stage runs only if the first
// found none.
bool SaveIsLoadable(CMainWindow& w) {
    std::string why;
    {
        // Keep is not called on this guard, so the campaign goes back to its earlier state even
        // when the file is sound.
        ScenarioRollback rollback(w.scenario);
        savegame::SavedGame save;
        CPlayerRecords before = w.records;
        const bool sound = w.ReadWholeSave(save, why);
        // A successful read has replaced the docs block in the records, so the copy taken before
        // is put back.
        w.records = before;
        if (sound) why.clear();
    }
    // The running server reads the world part too (its map included): a
    // file refused there leaves the player playing.
    if (why.empty() && g_gameServer) {
        const std::string path = StartDirectoryPath(w.saveFileName);
        try {
            // Without a running server this stage is skipped, and a fault in the world part shows
            // only when LoadGame runs.
            if (savefile::CheckSavedGame(*g_gameServer, ReadWholeFile(path), path) != 0)
                why = g_gameServer->lastLoadError;
        } catch (const CException& e) {
            why = w.saveFileName + ": cannot be read (" + e.what() + ")";
        }
    }
    if (why.empty()) return true;
    Log(LogLevel::Error, why);
    w.TellSaveProblem(why);
    return false;
}

// The order matters: trial read, new server, world, campaign and records, then the client state
// once there is a view with objects to apply it to. Hints are switched on again on both ways out.
void CMainWindow::LoadOrStartGame() {
    g_mousePointer.DisableHints();
    // Nothing of the running game changes until the whole file was found sound.
    if (!SaveIsLoadable(*this)) {
        g_mousePointer.EnableHints();
        return;
    }
    const std::string path = StartDirectoryPath(saveFileName);
    // The join names the save's own player ("Self" is the first player of a
    // single-player world): a game begun in this run must not lend it the
    // name that game's join gave.
    profile.heroName = "Self";
    FillJoinProfile(profile);
    role = NetworkRole::kSinglePlayer;
    CreateServer(GameServer::kSinglePlayer);
    const bool loaded = g_gameServer && g_gameServer->LoadGame(path) == 0;
    if (loaded) {
        // Before the loaded world takes a step, what the file holds of the
        // campaign: the mission script reads its variables from the first
        // turn on, and a game begun in another run has none of it. The
        // difficulty is the save's, for this map and the next.
        records.SetLevel(g_gameServer->difficulty - 1);
        // Read for its side effects, the campaign state and the docs block. No rollback guard is
        // held, so they stay, while save itself is dropped and the client state is not applied
        // here.
        savegame::SavedGame save;
        std::string error;
        if (!ReadWholeSave(save, error)) Log(LogLevel::Error, error);
    }
    if (!loaded) {
        const std::string why = g_gameServer ? g_gameServer->lastLoadError : saveFileName + ": no game server";
        Log(LogLevel::Error, why);
        TellSaveProblem(why);
        PostMessage(UM_SHOW_MAIN_MENU, 0, 0);
    } else if (!gameView || !gameView->Connect()) {
        PostMessage(UM_SHOW_MAIN_MENU, 0, 0);
    } else if (ReadSaveBattleFlag() != 0) {
        StartMission(1);
    } else {
        // In this branch the replies are taken in before LoadClientState, because it finds the
        // objects to select and group by id.
        gameView->RequestGroupMembers();
        g_gameServer->Poll();
        gameView->DispatchServerMessages(100);
        LoadClientState();
        gameView->SendRequest63(0, 0);
        PostMessage(UM_SHOW_TOWN, 0, 0);
    }
    g_mousePointer.EnableHints();
    if (globalMap) globalMap->Refresh();
}

}  // namespace shell
