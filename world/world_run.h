#pragma once
// A headless world: a map, a few hostile computer sides with units of the
// rule set in groups that the AI plays, and the server's segment and turn
// passes, with no server, client or network around them. Seeded, so two runs from one seed match step by
// step: the digest after each turn is what a replay is compared by.
//
// It takes over the world's globals (the server map, the lists, the player
// list, the AI, the server services) for its lifetime, so only one runs at a
// time. The static data must be loaded before.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CArchive;
class MapFile;
class NullServerServices;
class PlayerList;
class ServerAI;
class ServerMap;
class ServerServices;
class Unit;

struct WorldRunSettings {
    uint32_t seed = 1;
    int sides = 2;           // 2..4, every side at war with every other
    int unitsPerSide = 150;
    // Percent of the recruits that are mages of the five spheres; the AI
    // casts their attack spells before a blow while their mana lasts.
    int casterPercent = 0;

    // Each side's groups get one group order when placed: move and fight
    // toward the middle of the other sides' camps. Without it the units
    // keep the guard order they start with.
    bool groupOrders = false;
};

class WorldRun {
public:
    static constexpr int kSegmentsPerTurn = 16;
    // The segment of each turn at which the AI plays.
    static constexpr int kAIPhase = 6;

    WorldRun(const MapFile& map, const WorldRunSettings& settings);
    ~WorldRun();
    WorldRun(const WorldRun&) = delete;
    WorldRun& operator=(const WorldRun&) = delete;

    // Empty when the world was built.
    const std::string& GetError() const { return error_; }
    bool IsReady() const { return error_.empty(); }

    void RunSegment();
    void RunTurn();

    // FNV-1a over every unit in play and every body: id, tile, hit points,
    // action and experience, in list order, then the running spell carriers,
    // the buildings and sacks, and every player's money.
    uint64_t Digest() const;
    int CountPlaced() const { return placed_; }
    int CountLiving() const;
    uint32_t GetSegment() const;
    // The seed the run was built with (a loaded run's: the saved one).
    uint32_t GetSeed() const { return settings_.seed; }

    // Saved runs (world/world_run_save.cpp): a header with the map path,
    // seed, segment, turn and both random states, then the world part
    // packed as words. Load replaces this run's world only when the whole file is
    // sound; otherwise the run goes on as it was and error says why.
    void Save(CArchive& ar, const std::string& mapPath) const;
    bool Load(CArchive& ar, const MapFile& map, std::string* error);
    // The map path a saved run names; false (with error) when the header is bad.
    static bool ReadSavedMapPath(CArchive& ar, std::string& mapPath, std::string* error);

private:
    void PlaceSides();
    int BlocksInPlayArea(int ax, int ay, int ox, int oy) const;
    void OrderSidesToFight();
    // Up to three of the caster's attack spells as its spell choices.
    static void ChooseSpells(Unit& caster);

    WorldRunSettings settings_;
    std::string error_;
    std::unique_ptr<NullServerServices> services_;
    ServerServices* previousServices_ = nullptr;
    std::unique_ptr<ServerMap> map_;
    std::unique_ptr<PlayerList> players_;
    std::unique_ptr<ServerAI> ai_;
    int placed_ = 0;
};

// The digest of whatever world the globals hold (WorldRun::Digest's).
uint64_t DigestWorld();
// One headless segment of the running world: the AI's turn at its phase,
// the world's segment, and at segment 12 of each turn the turn's passes.
void StepHeadlessSegment(ServerAI* ai);
// The units of the world's unit list with hit points left.
int CountLivingUnits();

// A run of the given number of turns: the digest after each turn. Empty
// when the world could not be built.
std::vector<uint64_t> RunWorldDigests(const MapFile& map, const WorldRunSettings& settings, int turns);
