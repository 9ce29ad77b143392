/*
 * Runs a server from start to shutdown: Init builds the shared lists, LoadMap brings up a map,
 * FrameStep advances it, UnloadMap takes it down while human players stay, and Shutdown frees what
 * is left. Much of the state is global (the player and unit lists, the map, the AI, the counters
 * in ServerFields), so the order of creation and deletion matters. A step does the phase work due,
 * then Tick takes client messages, updates the world and sends the segment. Sixteen ticks make a
 * cycle, and the mission outcome is checked once in each.
 */
#include "server/game_server.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/ll_driver.h"
#include "net/messages.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "resources/random.h"
#include "resources/static_data.h"
#include "server/connection_book.h"
#include "server/requests.h"
#include "server/hero_file.h"
#include "server/segment_reports.h"
#include "server/server_config.h"
#include "server/server_services_impl.h"
#include "services/server_services.h"
#include "world/inn.h"
#include "world/player.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/unit_list.h"
#include "world/quest.h"
#include "world/shop.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

GameServer* g_gameServer = nullptr;
uint32_t g_mapChecksum = 0;
uint16_t g_reportedDiplomacy[32][32] = {};
std::string g_strServerList;

namespace {

constexpr int16_t kRejectedPlayerId = 9999;
constexpr uint8_t kFirstHumanSubtype = 33;
constexpr uint8_t kLastHumanSubtype = 63;

void ClearReportedDiplomacy() { std::memset(g_reportedDiplomacy, 0, sizeof g_reportedDiplomacy); }

void SendBare(uint8_t command) {
    NetMessage bare(command);
    bare.target = 0;
    g_serverDriver.Send(bare);
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A map's ticks count from 0: a player kept for his return keeps the time
// he has left, or one who left late in the last map would stay for as many
// ticks again.
void RestartTicks() {
    // Must be read before the counter is cleared. At tick 5000 a player due at 5800 becomes due at
    // 800; one already overdue gets 1, since 0 would mean that no removal is pending. A second
    // call with the counter at 0 changes no due time.
    const int32_t now = static_cast<int32_t>(ServerFields().segment);
    if (g_playerList && now > 0)
        for (Player* p : g_playerList->Players())
            if (p->removeAtTurn > 0) p->removeAtTurn = std::max(p->removeAtTurn - now, 1);
    ServerFields().turn = 0;
    ServerFields().segment = 0;
}

}  // namespace

// ---------------------------------------------------------------- PlayerIterator

Player* PlayerIterator::First(const PlayerList* list) {
    list_ = list;
    current_ = list ? list->GetFirst() : nullptr;
    return current_;
}

Player* PlayerIterator::Next() {
    current_ = list_ && current_ ? list_->GetNext(current_) : nullptr;
    return current_;
}

// ---------------------------------------------------------------- GameServer

GameServer::GameServer() : world(&g_world), mapName("10.alm"), debugBlock(kDebugBlockBytes, 0) {
    mapLoader.world = &g_world;
    // These globals are set to null without freeing anything, so an earlier server must have shut
    // down before a new one is constructed.
    g_serverAI = nullptr;
    g_unitList = nullptr;
    g_transientUnitList = nullptr;
    g_playerList = nullptr;
    g_serverMap = nullptr;
    ServerFields().turn = 0;
    ServerFields().segment = 0;
    SetMultiplayer(0);
    SeedRandom();
}

GameServer::~GameServer() { Shutdown(); }

int32_t GameServer::Cycle() const { return static_cast<int32_t>(ServerFields().turn); }
int32_t GameServer::CurrentTick() const { return static_cast<int32_t>(ServerFields().segment); }

void GameServer::SetMultiplayer(int32_t value) {
    // The flag is held twice, here and in ServerFields; setting it through this method keeps the
    // two equal.
    multiplayer = value;
    ServerFields().multiplayer = value != 0;
}

int GameServer::Init(int mode) {
    if (!services_) services_ = std::make_unique<GameServerServices>();
    Services().ObjectIdClear();
    // Mode 0 is multiplayer without a local player, 1 multiplayer with one, 2 single-player with
    // one.
    hasLocalPlayer = mode > 0;
    SetMultiplayer(mode < 2);
    noHeroFiles = multiplayer;
    // A single-player game trades in its towns' shop; a network game in the
    // shops its maps place.
    if (!multiplayer && !serverShop) {
        townShop_ = std::make_unique<Shop>();
        serverShop = townShop_.get();
    }
    g_gameServer = this;
    if (!heroFileReader) InstallHeroFileReader(*this);
    if (!g_serverDriver.GetTransport()) g_serverDriver.SetTransport(&g_transport);
    g_serverDriver.SetListener(&connectionBook_);
    // On this return the server is already g_gameServer and the listener is set; Shutdown undoes
    // both. The spells and lists have not been made yet.
    if (g_staticData.Load("World\\Data\\") != 0) return 2;

    for (int id = 1; id < kSpellIds; ++id) spellPrototypes[id] = new Spell(id);
    if (!g_unitList) g_unitList = new UnitList;
    if (!g_transientUnitList) g_transientUnitList = new TokenList;
    g_world.CreateDeadList();
    if (!g_playerList) g_playerList = new PlayerList;
    cheatCodes.SetCode(g_serverSettings.cheatcode);
    ServerLogString("Server started");
    ClearReportedDiplomacy();
    return 0;
}

int GameServer::LoadMap(const std::string& name) {
    mapName = name;
    SeedRandom();
    // A number set beforehand wins over the name. Otherwise "10.ALM" gives 10, while "arena.alm"
    // gives 0 from atoi, leaves mapNumber at 0 and still goes on to load; a name without ".alm" is
    // refused.
    if (mapNumber == 0) {
        const std::string lower = Lower(name);
        const size_t dot = lower.find(".alm");
        if (dot == std::string::npos) {
            mapLoader.RefuseName(name);
            return 3;
        }
        const int number = std::atoi(lower.substr(0, dot).c_str());
        if (number > 0) mapNumber = number;
    }
    mapLoader.mapNumber = mapNumber;
    mapLoader.scenarioFolder = ServerFields().campaignMode ? 1 : 0;
    // The level the player chose scales the map's creatures as they load.
    ServerFields().difficulty = difficulty;
    g_world.CreateMapLists();
    if (mapLoader.Load(mapName) != 0) return 5;
    // Comes after the load, which makes the new AI that these functions are handed to.
    ApplyScenarioVariables();
    // The map sets the server's switches.
    SetMultiplayer(ServerFields().multiplayer ? 1 : 0);
    minHeroValue = ServerFields().minHeroExperience;
    maxHeroValue = ServerFields().maxHeroExperience;
    mapTitle = mapLoader.GetTitle();
    RestartTicks();
    ServerFields().mapName = mapName;
    // A client whose copy sums the same needs no download, whatever rules
    // the map is played by (a sum left at 0 would send it again each time).
    g_mapChecksum = MapFileChecksum(mapName);

    mapLoaded = 1;
    ServerFields().mapRunning = true;
    SendBare(GM_ReportMapLoaded);
    // Players flagged awaitsMapCheck are answered here because g_mapChecksum has just been
    // computed for this map.
    if (g_playerList)
        for (Player* p : g_playerList->Players())
            if (p->awaitsMapCheck) SendMapChecksum(p);
    lastCycleTime = cycleTimeSoFar = totalCycleTime = cycleCount = longestCycleTime = 0;
    WriteStatusFile();
    ClearLockFlags();
    ServerLogString("Loaded map \"" + name + "\"");
    ClearReportedDiplomacy();
    return 0;
}

void GameServer::SetScenarioVariables(ScenarioGetVarFn get, ScenarioSetVarFn set) {
    scenarioGetVar_ = get;
    scenarioSetVar_ = set;
    ApplyScenarioVariables();
}

void GameServer::ApplyScenarioVariables() {
    if (g_serverAI) g_serverAI->SetScenarioVariables(scenarioGetVar_, scenarioSetVar_);
}

void GameServer::DeletePlayersOnUnload() {
    if (!g_playerList) return;
    // A copy, because Remove below changes the list being walked.
    std::vector<Player*> walk = g_playerList->Players();
    for (Player* p : walk) {
        // A fallen hero is not among the units: he lies among the dead.
        Unit* fallen = p->hero && !p->units->FindNode(p->hero) ? p->hero : nullptr;
        if (p->isComputer || p->name == "Self" || p->sideOfTheMap) {
            // Not being in p->units, the fallen hero needs its own delete, once it is unlinked
            // from the world.
            if (fallen) {
                UnlinkUnitFromWorld(fallen);
                delete fallen;
            }
            g_playerList->Remove(p);
            delete p;
            continue;
        }
        p->inMission = 0;
        std::vector<Unit*> units;
        TokenIterator it;
        for (Token* t = it.First(p->units); t; t = it.Next()) units.push_back(static_cast<Unit*>(t));
        for (Unit* u : units) {
            // Subtypes 33 to 63, both ends included, go on to the next map with full hit points
            // and mana; a unit of subtype 64, say, is deleted.
            if (u->subtype >= kFirstHumanSubtype && u->subtype <= kLastHumanSubtype) {
                u->hitPoints = u->maxHitPoints;
                u->mana = u->maxMana;
                u->ResetAction();
                u->ForgetMap();
                continue;
            }
            // Cleared before the unit goes, or p->hero would point at freed memory.
            if (p->hero == u) p->hero = nullptr;
            p->RemoveAndDeleteUnit(u);
        }
        // A human player's fallen hero is kept and merely detached from the map; unlike the living
        // units it is not healed here.
        if (fallen) fallen->ForgetMap();
    }
}

// The order matters: customers leave the shops first, then the quests and the world's contents go,
// then the unit lists and the units that do not carry over, and last the AI and the map, which
// must outlive the units.
void GameServer::UnloadMap() {
    // A hero inside a shop leaves it before the shop goes with the world,
    // back onto its tile in a multiplayer game.
    // The town shop outlives the map: a customer it kept would hold off
    // its restock for the next town.
    if (g_playerList)
        for (Player* p : g_playerList->Players()) {
            if (p->isComputer || !p->hero) continue;
            if (serverShop && serverShop->stock->FindView(p->hero)) serverShop->RemoveCustomer(p->hero);
            if (!g_world.buildings) continue;
            TokenIterator it;
            for (Token* t = it.First(*g_world.buildings); t; t = it.Next())
                if (auto* shop = dynamic_cast<Shop*>(t); shop && shop->stock->FindView(p->hero))
                    shop->RemoveCustomer(p->hero);
        }
    ForgetAllQuests();
    g_world.Clear();
    // The units go before the map they stand on.
    if (g_unitList) ClearTokenPtrList(*g_unitList);
    if (g_transientUnitList) {
        // The units of players removed from the game belong to no group and
        // no player any more: this list is their last holder.
        std::vector<Unit*> released;
        TokenIterator it;
        for (Token* t = it.First(*g_transientUnitList); t; t = it.Next()) {
            auto* u = static_cast<Unit*>(t);
            // A unit may be listed more than once; the search keeps it from being deleted twice.
            if (!u->group && !u->owner && std::find(released.begin(), released.end(), u) == released.end())
                released.push_back(u);
        }
        // The list is emptied before the units are freed, so it holds no pointers to freed units.
        ClearTokenPtrList(*g_transientUnitList);
        for (Unit* u : released) {
            UnlinkUnitFromWorld(u);
            delete u;
        }
    }
    if (g_playerList)
        for (Player* p : g_playerList->Players())
            if (!p->isComputer) {
                TokenIterator it;
                for (Token* t = it.First(p->units); t; t = it.Next()) EndEffectsWithBearer(static_cast<Unit*>(t));
            }
    DeletePlayersOnUnload();
    delete g_serverAI;
    g_serverAI = nullptr;
    delete g_serverMap;
    g_serverMap = nullptr;
    if (!multiplayer && g_playerList) g_playerList->SetNextId(2);

    mapLoader.Reset();
    // Back to 0 so that the next LoadMap takes the number from its file name.
    mapNumber = 0;
    mapLoaded = 0;
    worldSent_.clear();
    ServerFields().mapRunning = false;
    RestartTicks();
    SendBare(GM_ReportMapUnloaded);
    SendNewSegment(ServerFields().segment + 1);
}

void GameServer::Shutdown() {
    // The destructor calls this again after an explicit call, so the second run must do nothing.
    if (shutDown_) return;
    shutDown_ = true;
    DeleteStatusFile();
    // The heroes' last changes reach their files before the players go.
    WriteChangedHeroFiles();
    SendBare(GM_ReportShutdown);
    SendNewSegment(ServerFields().segment + 1);
    g_serverDriver.FlushAll();
    for (CBufferManager* c : g_serverDriver.ActiveConnections()) ServerConnectionBook::ForgetAccount(*c);
    // Nothing is reported after the goodbye: the world goes quietly.
    services_.reset();
    // The town shop's views name units of the players deleted below.
    if (serverShop == townShop_.get()) serverShop = nullptr;
    townShop_.reset();

    // Players and units first: they leave a map and an AI that still exist.
    delete g_playerList;
    g_playerList = nullptr;
    DestroyWorldLists();
    delete g_serverAI;
    g_serverAI = nullptr;
    delete g_serverMap;
    g_serverMap = nullptr;

    for (Spell*& spell : spellPrototypes) {
        delete spell;
        spell = nullptr;
    }
    debugBlock.clear();
    mapLoaded = 0;
    ServerFields().mapRunning = false;
    if (g_serverDriver.GetTransport() == &g_transport) g_serverDriver.SetTransport(nullptr);
    // The listener is a member of this object, so the driver must drop it before the object is
    // destroyed.
    g_serverDriver.SetListener(nullptr);
    ServerLogString("Server closed");
    if (g_gameServer == this) g_gameServer = nullptr;
}

int GameServer::WriteStatusFile() {
    if (g_strServerList.empty()) return 0;
    // Rewritten on every request: a copy renamed over the file, so a reader
    // never finds it cut short.
    const std::string path = platform::ResolvePath(g_strServerList), next = path + ".new";
    std::FILE* f = std::fopen(next.c_str(), "w");
    if (!f) return 0;
    const bool written =
        std::fprintf(f, "%s\n%d\n", mapTitle.c_str(), g_playerList ? g_playerList->CountHumanPlayers() : 0) > 0;
    // fclose is tested first, so the file is closed whatever happened, and a write error that
    // shows only when the buffer is flushed still counts. On failure the new copy is removed and
    // the old status file stays.
    if (std::fclose(f) != 0 || !written || std::rename(next.c_str(), path.c_str()) != 0) {
        std::remove(next.c_str());
        return 0;
    }
    return 1;
}

void GameServer::DeleteStatusFile() {
    if (!g_strServerList.empty()) platform::DeleteFile(platform::ResolvePath(g_strServerList));
}

void GameServer::ClearLockFlags() {
    for (const platform::DirEntry& e : platform::ListDirectory("chr/*")) {
        // A folder name that would leave "chr" is never followed.
        if (!e.isDirectory || !IsSafeCharacterFolder(e.name)) continue;
        const std::string flag = platform::ResolvePath("chr/" + e.name + "/lockflag");
        std::ifstream in(flag);
        if (!in) continue;
        std::string first;
        std::getline(in, first);
        if (!first.empty() && first.back() == '\r') first.pop_back();
        // Closed before the deletion below, because Windows does not by default delete a file that
        // is still open.
        in.close();
        if (first == g_strServerList) platform::DeleteFile(flag);
    }
}

void GameServer::RejectConnection(CBufferManager* connection, int code, const std::string& reason) {
    if (!connection) return;
    g_serverDriver.FlushAll();
    {
        // A temporary player shares the connection's id for the length of this block, so that the
        // reports, which are addressed by player, reach this connection.
        Player refused;
        refused.id = kRejectedPlayerId;
        connection->SetPlayerId(kRejectedPlayerId);
        if (!reason.empty()) ReportText(reason, &refused);
        ReportParams(GM_ConnectionNotice, code, 0, &refused);
        SendNewSegmentTo(&refused);
        g_serverDriver.FlushAll();
        refused.id = 0;
    }
    // With id 0 OnDisconnected looks up no player, so closing the connection ends nobody's
    // session.
    connection->SetPlayerId(0);
    g_serverDriver.CloseConnection(connection);
}

// ---------------------------------------------------------------- the turn loop

void GameServer::FrameStep() {
    if (!mapLoaded) return;
    GameServerFields& f = ServerFields();
    const uint32_t start = platform::TimeMs();
    // Taken before Tick raises the counter: at tick 22 the phase is 6 and the AI runs, at tick 28
    // it is 12 and the periodic pass runs. Both see the world before this step's requests and
    // update.
    const uint32_t phase = f.segment % kTicksPerCycle;
    if (phase == kAiPhase) {
        ServerTrace("AI turn", 1);
        if (g_serverAI) g_serverAI->RunTurn();
    } else if (phase == kPeriodicPhase) {
        ServerTrace("periodic pass", 1);
        if (g_unitList) g_unitList->UpdateTurn();
        g_world.UpdateBuildings();
        if (g_playerList) g_playerList->RemoveDisconnected();
        g_serverDriver.UpdateConnectionStats();
        UpdateGlobalQuests();
    }
    Tick();
    // Tested after Tick, on the raised counter: a step entered at tick 30 leaves 31, and 31 % 16 =
    // 15 closes the cycle. From tick 0 the first cycle therefore closes after 15 steps and later
    // ones after 16.
    const bool cycleEnds = f.segment % kTicksPerCycle == kOutcomePhase;
    if (cycleEnds) {
        CheckMissionOutcome();
        ForgetWrittenHeroFiles();
        ++f.turn;
    }
    cycleTimeSoFar += static_cast<int32_t>(platform::TimeMs() - start);
    if (cycleEnds) {
        lastCycleTime = cycleTimeSoFar;
        totalCycleTime += cycleTimeSoFar;
        ++cycleCount;
        longestCycleTime = std::max(longestCycleTime, cycleTimeSoFar);
        cycleTimeSoFar = 0;
    }
}

void GameServer::Tick() {
    GameServerFields& f = ServerFields();
    // Raised first, so that requests and the world's update run under the new tick number.
    // Requests come before g_world.Update, so an order received now can act in this tick; hero
    // files are written after both, so they hold this tick's changes.
    ++f.segment;
    CloseSilentConnections();
    PumpMessages();
    g_world.Update();
    if (g_unitList) g_unitList->ProcessSegment();
    WriteChangedHeroFiles();
    SendNewSegment(f.segment);
}

void GameServer::CloseSilentConnections() {
    const uint32_t limit = static_cast<uint32_t>(g_serverSettings.logintimeout);
    // SilentSince returns its own vector, so RejectConnection can close connections without
    // disturbing this walk.
    for (CBufferManager* c : connectionBook_.SilentSince(g_serverDriver, platform::TimeMs(), limit * 1000)) {
        ServerLogString(std::string("Connection from ") + c->GetAddress() + " gave no password within " +
                        std::to_string(limit) + " s; closed");
        RejectConnection(c, 0, "No password was given in time.");
    }
}

void GameServer::PumpMessages() {
    while (NetMessage* m = g_serverDriver.Receive()) HandleClientMessage(*m);
}

void GameServer::Poll() {
    // Requests are taken without moving the tick or the world; login timeouts are checked in Tick,
    // not here.
    PumpMessages();
    SendNewSegmentTo(nullptr);
    g_serverDriver.FlushAll();
}


