#pragma once
// Builds the server's world from a map file: the switches the map sets, its
// players, the server's map and AI, buildings, units in their groups,
// spellbooks, casters, item bags and sacks, tile triggers, the computer
// groups' outposts, and the mission script (instants, drop locations, checks,
// preset values and patterns, with the subjects they name looked up among
// the loaded objects).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class Building;
class BuildingListener;
class MapFile;
class Player;
class PlayerList;
class ServerAI;
class Token;
class Unit;
class UnitGroup;
class World;

class MapLoader {
public:
    using UnitLookup = std::unordered_map<int32_t, Unit*>;
    using PlayerLookup = std::unordered_map<int32_t, Player*>;
    using GroupLookup = std::unordered_map<int32_t, UnitGroup*>;
    using BuildingLookup = std::unordered_map<int32_t, Token*>;

    // The campaign heroes named by references 11001..11008.
    static constexpr const char* kHeroNames[8] = {"Aldric", "Brenna", "Corvin", "Dara",
                                                  "Edwyn",  "Fenna",  "Garreth", "Hale"};

    // Null ones are the server's: its AI, and the AI's player list.
    explicit MapLoader(ServerAI* ai = nullptr, PlayerList* players = nullptr);
    ~MapLoader();
    MapLoader(const MapLoader&) = delete;
    MapLoader& operator=(const MapLoader&) = delete;

    struct Sides {
        // Computer sides made for a map without units, 0..4: a test world's
        // armies; a served map gets none.
        int count = 0;
        int unitsPerSide = 40;
        // The AI's generator; unset, it keeps the clock's seed, so each
        // game draws anew. Set by runs that replay (world runs, benches).
        std::optional<uint32_t> seed;
    };

    // 0 when the world was built (g_serverMap, g_serverAI, the players and
    // the objects are set), 1 when the file was unusable: the server log has
    // "Map error :" with the reason, which GetError keeps, and nothing of the
    // running world was touched. With scenarioFolder set or a campaign map
    // number the map is looked for in "Scenario\"; any other name as given,
    // then there. A map without units of its own gets the sides asked for
    // in `sides` (none unless asked), at war in camps around the centre.
    int Load(const std::string& name);
    // Load of a map file already read; path names it in messages.
    int LoadFile(MapFile& file, const std::string& path);
    // Forgets the map number, the id table, the drop locations and the inn
    // listeners (map unload).
    void Reset();
    // New area listeners for the inns in play, on their tiles of the map in
    // play; the quests of the global list that end at them register again.
    // A loaded game's buildings came without them.
    void RebuildInnListeners();
    // The map's sides watched for elimination, which a saved game leaves
    // out, watched again.
    void RestoreEliminationWatches(const MapFile& map);

    const std::string& GetError() const { return error; }
    // A name the server will not try as a map: kept as the error a load gives.
    void RefuseName(const std::string& name) { error = "Map error :not a map file name (no .alm), in " + name; }
    const std::string& GetTitle() const { return title; }

    World* world = nullptr;
    int32_t scenarioFolder = 0;
    int32_t mapNumber = 0;
    // The dedicated server: a map of one player slot is played by the
    // single-player rules, which trust every player; it is warned of.
    bool warnOfOneSlot = false;
    // Map-file object numbers to the ids they were given.
    std::vector<int32_t> idTable;
    Sides sides;

    // Fills the AI's script from the map's block 7. With createGroupOrders
    // set on a single-player server every group gets its first order.
    void LoadScript(const MapFile& map, int createGroupOrders);

    // Each warns and gives null when nothing answers the reference.
    Unit* ResolveUnit(const UnitLookup& units, int reference);
    Player* ResolvePlayer(const PlayerLookup& players, int number);
    UnitGroup* ResolveGroup(const GroupLookup& groups, int number);

    // The log in multiplayer, a text to the players otherwise.
    void Warn(const std::string& text);

    // Hero drop tiles: x in the low byte, y in the high byte.
    std::vector<uint16_t> dropLocations;

    // The steps of Load, each on the map file.
    void LoadPlayers(const MapFile& map);
    // Empties the map's object list.
    void LoadBuildings(MapFile& map);
    void LoadUnits(const MapFile& map);
    // Tile triggers, unit spellbooks, building casters, then item bags worn,
    // packed or dropped as sacks.
    void LoadSpellbooks(const MapFile& map);
    void CreateGroupOutposts(const MapFile& map);
    void CreateGroupOutpost(UnitGroup* group, const MapFile& map);
    // Sacks of up to three random items or some money on random tiles of
    // the play box; 0 means max(width / 2, 10). Installed as the world's
    // scatterRandomSacks by a map load.
    void ScatterRandomSacks(int count);
    int GetMapWidth() const;
    // Makes ScatterRandomSacks the world's scatterRandomSacks (a map load
    // does; so does a saved game's).
    void InstallSackScatterer();
    // Where a joining hero goes: a random drop location, or with none a
    // random tile of the play box the unit can enter (logged).
    uint16_t PickDropLocation(const Unit* hero) const;

private:
    void PlaceSides();
    // The side of a map record's number: on a multiplayer server only a
    // computer side (a human who joined keeps the default number 1).
    Player* FindMapPlayer(int number) const;
    // False, with a warning, for a number whose id would not fit in 16 bits
    // or that an earlier unit or building of this map has.
    bool TakeNumber(const std::string& what, int64_t number);
    void MarkSelfKills();
    void ApplyDiplomacy(const MapFile& map);
    void DropListeners();
    void AddInnListener(const Building& inn);
    ServerAI* AI() const;
    PlayerList* Players() const;

    ServerAI* ai_;
    PlayerList* players_;
    std::string error;
    std::string title;
    // The inns' area listeners, registered with the global quest list.
    std::vector<std::unique_ptr<BuildingListener>> listeners_;
    // The unit and building numbers this load has given ids.
    std::unordered_set<int64_t> numbersTaken_;
};
