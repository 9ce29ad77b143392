#pragma once
// Builds the server's world from a map file. This part reads the mission
// script into the AI: instants, drop locations, checks, preset values and
// patterns, with the subjects they name looked up among the loaded objects.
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
    ServerAI* AI() const;
    PlayerList* Players() const;

    ServerAI* ai_;
    PlayerList* players_;
};
