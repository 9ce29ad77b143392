#pragma once
// The embedded authoritative game server: its counters and run flags, the
// running map, the server-wide lists, and the turn loop the shell drives on
// the main thread (one FrameStep per due tick, Poll in the menus).
//
// The tick and the cycle are ServerFields().segment and .turn, which the
// world reads too.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/connection_book.h"
#include "worldmap/map_loader.h"

class CBufferManager;
class GameServerServices;
class NetMessage;
class Player;
class PlayerList;
class Spell;
class World;

class GameServer {
public:
    enum Mode { kDedicated = 0, kHost = 1, kSinglePlayer = 2 };
    static constexpr int kSpellIds = 30;
    static constexpr int kDebugBlockBytes = 400;
    static constexpr int kSavedWords = 12;
    static constexpr int kTicksPerCycle = 16;
    static constexpr uint32_t kAiPhase = 6;
    static constexpr uint32_t kPeriodicPhase = 12;
    static constexpr uint32_t kOutcomePhase = 15;  // of the tick after the step

    GameServer();
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    // 0, or 2 when the static game data cannot be loaded.
    int Init(int mode);
    // 0 loaded; 3 the name has no number and no ".alm"; 5 the map loader
    // failed (the map lists made for it stay).
    int LoadMap(const std::string& name);
    // Ends the running map; the human players stay for the next one.
    void UnloadMap();
    // Says goodbye to every client and frees everything; run by the
    // destructor, once.
    void Shutdown();

    // The status file (g_strServerList): the map title and the number of
    // human players. 1 written, 0 no name or not writable.
    int WriteStatusFile();
    void DeleteStatusFile();
    // Deletes the lock flags of the character folders that name this
    // server's status file.
    void ClearLockFlags();
    // Tells the connection why it is refused (no text when the reason is
    // empty, always the code), then closes it.
    void RejectConnection(CBufferManager* connection, int code, const std::string& reason);

    // One server step; nothing at all while no map is loaded.
    void FrameStep();
    // The common step: tick + 1, requests, the world's update, the kills,
    // the segment message.
    void Tick();
    // Every complete segment's messages, in the order received.
    void PumpMessages();
    // The menu step: requests, a segment with the unchanged tick, flush.
    void Poll();

    // Seams the request dispatcher and the mission outcome fill.
    void HandleClientMessage(NetMessage& message);
    void CheckMissionOutcome();
    std::function<void(GameServer&, NetMessage&)> clientMessageHandler;
    std::function<void(GameServer&)> missionOutcomeCheck;

    int32_t Cycle() const;
    int32_t CurrentTick() const;

    int32_t hasLocalPlayer = 0;
    int32_t multiplayer = 0;
    World* world;
    std::string mapName;
    int32_t mapLoaded = 0;
    MapLoader mapLoader;
    int32_t mapNumber = 0;
    int32_t difficulty = 2;
    Spell* spellPrototypes[kSpellIds] = {};
    std::vector<uint8_t> debugBlock;
    int32_t savedWords[kSavedWords] = {};
    int32_t singlePlayerRules = 1;
    int32_t noHeroFiles = 1;
    int32_t lastCycleTime = 0;
    int32_t cycleTimeSoFar = 0;
    int32_t totalCycleTime = 0;
    int32_t cycleCount = 0;
    int32_t longestCycleTime = 0;
    std::string mapTitle;
    int32_t minHeroValue = 0;
    int32_t maxHeroValue = 1000000000;

private:
    void SetMultiplayer(int32_t value);
    void DeletePlayersOnUnload();

    ServerConnectionBook connectionBook_;
    bool shutDown_ = false;

    // The world's services while the server runs (Init to Shutdown).
    std::unique_ptr<GameServerServices> services_;
};

extern GameServer* g_gameServer;
// GameServer::FileChecksum of the running multiplayer map.
extern uint32_t g_mapChecksum;
// The last diplomacy value reported per pair of player ids.
extern uint16_t g_reportedDiplomacy[32][32];
// The status file's name (-internetserver); empty: no status file.
extern std::string g_strServerList;

// Walks a player list in list order.
class PlayerIterator {
public:
    Player* First(const PlayerList* list);
    Player* Next();

private:
    const PlayerList* list_ = nullptr;
    Player* current_ = nullptr;
};
