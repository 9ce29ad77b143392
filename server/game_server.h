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
#include <span>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "server/connection_book.h"
#include "server/login_guard.h"
#include "scenario/scenario_api.h"
#include "worldmap/map_loader.h"

class CArchive;
class CBufferManager;
class Human;
class Inn;
class MapPos;
class MsgBytes;
class MsgItemOrder;
class MsgParams;
class MsgUnitOrder;
class GameServerServices;
class NetMessage;
class Player;
class PlayerList;
class Shop;
class Spell;
class Unit;
class World;

// Stored cheat codes (rows 1 to 9), each kept scrambled with the key row so
// the code never stands in the binary or in memory as typed. There is no
// built-in code: the server's "cheatcode" setting fills row 1, and without it
// no line enables cheats.
class CheatCodeTable {
public:
    // The code exactly as configured, any length and letter case, kept
    // scrambled; an empty code clears it.
    void SetCode(const std::string& code);
    // 1 when the text starts with the code (of at least three characters), else 0.
    int Find(const char* text) const;

private:
    static uint8_t Key(size_t i) { return static_cast<uint8_t>(0x5A + 37 * i); }
    std::vector<uint8_t> scrambled_;
};

// Logs refused requests by connection and field: a few a cycle from each
// connection, then only how many more there were, so a flooding peer cannot
// fill the log.
class RefusalLog {
public:
    static constexpr int kLinesPerCycle = 4;
    void Refuse(uint16_t sender, const std::string& what);
    // Closes the cycle: one line per connection that went over.
    void EndCycle();
    int Total() const { return total_; }

private:
    struct Count {
        int lines = 0;
        int dropped = 0;
    };
    std::vector<std::pair<uint16_t, Count>> counts_;
    int total_ = 0;
};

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
    // The campaign variables (the scenario library's) that the mission
    // script of every map reads and writes: each map load and each loaded
    // game makes a new AI, which gets them; the running one gets them now.
    void SetScenarioVariables(ScenarioGetVarFn get, ScenarioSetVarFn set);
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
    // Closes, told and logged, each connection that has not given its
    // password within the configured time: idle peers do not hold the slots.
    void CloseSilentConnections();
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
    int32_t noHeroFiles = 1;
    int32_t lastCycleTime = 0;
    int32_t cycleTimeSoFar = 0;
    int32_t totalCycleTime = 0;
    int32_t cycleCount = 0;
    int32_t longestCycleTime = 0;
    std::string mapTitle;
    int32_t minHeroValue = 0;
    int32_t maxHeroValue = 1000000000;

    // ------------------------------------------------ requests of clients
    // Admission and mission entry.
    void AdmitClient(uint32_t joinValueA, uint32_t joinValueB, std::string name, CBufferManager* connection,
                     uint32_t joinFlags);
    // localRules: the single-player rules apply to the joining connection
    // (the map's "Self" side is taken over only then).
    Player* FindOrCreatePlayer(const std::string& name, bool localRules = true);
    void EnterMission(Player* player, bool firstEntry);
    // Null when the sphere or the look names nothing the rules have.
    Unit* CreateHero(Player* player, uint8_t attr1, uint8_t attr2, uint8_t attr3, uint8_t attr4, uint8_t sphere,
                     uint8_t look);
    void PlaceHero(Player* player);
    // Lookups of a request's subjects; each logs what it did not find.
    Player* FindOrderPlayer(int16_t playerId);
    Unit* FindPlayerUnit(Player* player, uint16_t unitId);
    Unit* FindOrderUnit(int16_t playerId, uint16_t unitId);
    Shop* FindShopAt(const MapPos* position);
    Inn* FindInnAt(const MapPos* position);
    // A unit of the type next to near, for near's owner; null when the type
    // is unknown or no cell within 3 is free.
    Unit* CreateUnitNear(const std::string& typeName, Unit* near, int humanFlag);
    // The campaign's units by key for the local player: companions (21-30)
    // join the party once, other keys are shown for one segment only.
    void AddScenarioUnits(int level, const std::vector<uint16_t>& keys);
    // Hired campaign units join the local player's party.
    void HireUnits(int level, const std::vector<uint16_t>& keys);
    // Chat lines starting with '#'.
    void HandleChatCommand(Player* player, std::string text);
    void CheckAllOutcomes();
    void CheckPlayerOutcome(Player* player);
    void SendMapChecksum(Player* player);
    // The running map's file name without the folder the operator may have
    // named it with: a client checks, fetches and keeps the map under that
    // name alone. The player on this machine opens the map where the
    // server did.
    std::string MapFileName() const;
    std::string MapNameFor(const Player& player) const;
    // Whether the message came over the loop-back connection (the player on
    // this machine).
    static bool FromLoopback(const NetMessage& message);
    // A request of the single-player rules (money, restock, hire): taken only
    // in a single-player game and only from the loop-back player, else
    // refused with a line naming what was asked.
    bool SinglePlayerRequest(const NetMessage& message, const std::string& what);
    // A request about the running map (its ground, sacks, shops and inns, a
    // walk on it) from the unit's player: refused with a line while the
    // player is not in the mission, as between two maps of a rotation.
    bool InRunningMission(const NetMessage& message, const Unit* unit);
    // The player's hero file after a change of the player's money or
    // belongings by any of its units (hero files are kept by another part of
    // the server: this hands the player's hero to the services).
    void SaveCharacter(Unit* unit);
    // Save (7): the name is cut to a base name with ".sav", then saved; 0
    // when refused.
    int SaveGameRequest(const std::string& fileName);

    // ------------------------------------------------ save file (server/save_game.cpp)
    // 0 written (under a temporary name, then renamed), 1 not written.
    int SaveGame(const std::string& path);
    // The same bytes written straight into path and not flushed: for the
    // shell, which puts its part behind them in its own temporary file and
    // flushes and renames the whole once.
    int WriteSaveGamePart(const std::string& path);
    // 0 read and in play; 1 refused, with lastLoadError naming the file and
    // the fault, and the running game as it was.
    int LoadGame(const std::string& path);
    // LoadGame of a file's bytes already read; name stands for the file.
    int LoadGameFromBytes(const std::vector<uint8_t>& file, const std::string& name);
    // The archive image by the archive's direction. Reading takes the
    // running game's place only once all of it was read; a damaged image
    // throws CArchiveException with nothing changed.
    void Serialize(CArchive& ar);
    // The save file's bytes (logged as saved to path), in room kept for the
    // next save of this thread: valid until then.
    std::span<const uint8_t> BuildSaveFile(const std::string& path);
    // The sum of the file's 32-bit words; 0 when it cannot be read.
    static uint32_t FileChecksum(const std::string& path);
    std::string lastLoadError;
    // ------------------------------------------------ hero files (server/hero_file.cpp)
    // The hero's file, when hero files are kept here (multiplayer, and
    // noHeroFiles 0); SaveCharacter reaches it through the services.
    void WriteHeroFileOf(Unit* hero);
    // Every player's hero file whose hero's records changed since it was
    // last written, whatever changed them: called after each tick and at
    // shutdown, so no change of belongings or experience misses the file.
    void WriteChangedHeroFiles();
    // A hero built from the file image in the message for the player; null
    // (logged) when the image is refused. suspect: an item failed the check.
    Human* CreateHeroFromFile(const MsgBytes& image, Player* player, bool* suspect = nullptr);

    // Logs a refused request (connection or player, and the field).
    void RefuseRequest(const NetMessage& message, const std::string& what);

    CheatCodeTable cheatCodes;
    RefusalLog refusals;
    LoginGuard loginGuard;
    // The single-player shop that serves every cell while the map asks for
    // one: a single-player server's own town shop from Init to shutdown.
    Shop* serverShop = nullptr;
    // The last save name accepted by SaveGame (the save file itself is
    // written by the save-file code).
    std::string lastSaveName;
    // Builds a hero from the bytes of a hero file (set suspect when one of
    // its items fails the item check); null when the bytes make none. The
    // hero-file code installs it: without it no uploaded hero is accepted.
    std::function<Unit*(GameServer&, Player*, const std::vector<uint8_t>&, bool& suspect)> heroFileReader;
    // The radius the last PlaceHero placed the units within.
    int lastPlaceRadius = 0;
    // How long a TCP/IP player who left is kept for his return (tests shorten it).
    void SetKeepTicks(int ticks) { connectionBook_.SetKeepTicks(ticks); }

private:
    void DispatchRequest(NetMessage& message);
    void HandleUnitOrder(MsgUnitOrder& order);
    void HandlePassword(NetMessage& message);
    void HandleDiplomacy(NetMessage& message);
    void HandlePlayerOption(Player* player, MsgParams& params);
    void HandleChat(NetMessage& message);
    void HandleItemMove(MsgItemOrder& order);
    void HandleDropMoney(Player* player, MsgParams& params);
    void HandleMapChunk(Player* player, MsgParams& params);
    void HandleHeroUpload(Player* player, NetMessage& message);
    // The hero of a player that has none, from the bytes of a hero file; a
    // server that keeps heroes takes its stored file instead, under the
    // upload's rules (the lock, the refusal, the experience range, the check).
    void TakeHero(Player* player, std::vector<uint8_t> bytes);
    // The server keeps the heroes: its files are the players', not theirs.
    bool KeepsHeroes() const;
    // The player's stored hero file on such a server, and the lock flag of
    // its account (empty without an account).
    std::string StoredHeroFile(const Player& player, std::string* lock = nullptr) const;
    // A refused upload: the code to the player, then the player removed
    // while its connection stays open.
    void DropUploadingPlayer(Player* player, uint32_t code);
    void HandleHire(Player* player, NetMessage& message);
    // The human or unit type row of a scenario key at a level (the base row
    // or its level variant); 0 for none. unitType tells the table.
    void ReviveHero(Player* player);

    // always: even when the file was last written with the same records.
    void WriteHeroFile(Unit* hero, bool always);
    // Drops what is kept of the files of heroes no longer in the game.
    void ForgetWrittenHeroFiles();
    // The records each hero file was last written with, by file name.
    std::map<std::string, std::vector<uint8_t>> heroFilesWritten_;
    std::vector<uint8_t> heroImage_;  // the image a tick's look makes, kept for the next

    void SetMultiplayer(int32_t value);
    void DeletePlayersOnUnload();
    void ApplyScenarioVariables();
    ScenarioGetVarFn scenarioGetVar_ = nullptr;
    ScenarioSetVarFn scenarioSetVar_ = nullptr;

    ServerConnectionBook connectionBook_;
    // Players sent the whole world since their admission on this map: a
    // mission entry asked for again would only send it once more.
    std::set<int16_t> worldSent_;
    // The town shop serverShop names unless a caller put another there.
    std::unique_ptr<Shop> townShop_;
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
