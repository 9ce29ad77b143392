#pragma once
// Builds the server's world from a map file: the server's map, the AI, the
// sides, and the mission script (instants, drop locations, checks, preset
// values and patterns, with the subjects they name looked up among the
// loaded objects).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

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
    explicit MapLoader(ServerAI* ai = nullptr, PlayerList* players = nullptr) : ai_(ai), players_(players) {}

    struct Sides {
        int count = 2;          // computer sides, 0..4
        int unitsPerSide = 40;
        uint32_t seed = 1;      // the AI's generator
    };

    // 1 when the map was built (g_serverMap, g_serverAI and the sides are
    // set), 0 otherwise with the reason in GetError. A numbered campaign
    // map is looked for in "Scenario\"; any other name as given, then there.
    // The map's own players, units and objects are not read yet: computer
    // sides at war are placed in camps around the play area's centre.
    int Load(const std::string& name);
    // Forgets the map number and the id table (map unload).
    void Reset();

    const std::string& GetError() const { return error; }
    const std::string& GetTitle() const { return title; }

    World* world = nullptr;
    int32_t mapNumber = 0;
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

private:
    void PlaceSides();
    ServerAI* AI() const;
    PlayerList* Players() const;

    ServerAI* ai_;
    PlayerList* players_;
    std::string error;
    std::string title;
};
