#pragma once
// A headless world built by the map loader from a map file: the map's own
// players, buildings, units, bags and script, played by the AI with the
// world's segment and turn passes and no server or network around them.
// Seeded, so two runs from one seed give the same digests. Like WorldRun it
// takes over the world's globals for its lifetime; the static data must be
// loaded before.
#include <cstdint>
#include <memory>
#include <string>

class MapFile;
class MapLoader;
class NullServerServices;
class PlayerList;
class ServerServices;

class MapWorldRun {
public:
    MapWorldRun(MapFile& map, const std::string& name, uint32_t seed);
    ~MapWorldRun();
    MapWorldRun(const MapWorldRun&) = delete;
    MapWorldRun& operator=(const MapWorldRun&) = delete;

    // Empty when the world was built; else the loader's reason.
    const std::string& GetError() const { return error_; }
    bool IsReady() const { return error_.empty(); }

    void RunTurn();
    uint64_t Digest() const;
    int CountUnits() const;
    int CountLiving() const;
    MapLoader& Loader() { return *loader_; }

private:
    std::unique_ptr<NullServerServices> services_;
    ServerServices* previousServices_ = nullptr;
    PlayerList* previousPlayers_ = nullptr;
    std::unique_ptr<PlayerList> players_;
    std::unique_ptr<MapLoader> loader_;
    std::string error_;
};
