#pragma once
// Builds the running map's world from a map file: the server's map, the AI
// and the computer sides with their units, set at war with each other and
// placed in camps around the play area's centre.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MapFile;
class World;

class MapLoader {
public:
    struct Sides {
        int count = 2;          // computer sides, 0..4
        int unitsPerSide = 40;
        uint32_t seed = 1;      // the AI's generator
    };

    // 1 when the map was built (g_serverMap, g_serverAI and the sides are
    // set), 0 otherwise with the reason in GetError. A numbered campaign
    // map is looked for in "Scenario\"; any other name as given, then there.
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

private:
    void PlaceSides();

    std::string error;
    std::string title;
};
