#pragma once
// A map file (.alm) read whole into memory: the terrain planes, the general
// settings, the sides, objects, units, mission script, item bags and their
// magic, guards, building contents and music zones. The loader, the server
// map and the client each read one, take what they need and delete it.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/cstring.h"
#include "resources/game_tables.h"
#include "worldmap/cplayer.h"

class CFile;

// What MapFile::status tells when the planes are missing.
enum MapFileStatus : int {
    kMapStatusLoaded = 1,
    kMapFileNotFound = 1,  // the same value: the missing planes tell the two apart
    kMapNotAMapFile = 2,
    kMapWrongBlockNumber = 3,
    kMapVersionTooNew = 4,
    kMapNoTiles = 5,
    kMapNoAltitudes = 6,
    kMapDamaged = 7,  // a block did not hold what its header and block 0 promise
};

// Block ids of the file.
enum MapBlockId : uint32_t {
    kBlockGeneral = 0,
    kBlockTiles = 1,
    kBlockAltitudes = 2,
    kBlockThirdPlane = 3,
    kBlockObjects = 4,
    kBlockPlayers = 5,
    kBlockUnits = 6,
    kBlockScript = 7,
    kBlockGroups = 8,
    kBlockGroupExtras = 9,
    kBlockGroupGuards = 10,
    kBlockBuildingContents = 11,
    kBlockMusicZones = 12,
};

constexpr uint32_t kMapNewestVersion = 1300;
constexpr int kMapMinSide = 17;
constexpr int kMapMaxSide = 256;
constexpr int kMapNameLength = 64;
constexpr int kMapDescriptionLength = 512;
constexpr int kScriptArgs = 10;
constexpr int kScriptNameLength = 64;
constexpr size_t kScriptRecordSize = 796;
constexpr size_t kPatternRecordSize = 184;
// Objects read from a map get their number plus this as their id.
constexpr int kMapObjectIdBase = 0x6000;

struct MapObjectRecord {
    uint16_t x = 0, y = 0;  // tiles
    uint16_t kind = 0;      // 33 and 37 are the wooden bridges
    uint16_t hitPoints = 0;
    uint16_t owner = 0;  // player map number
    uint16_t bridgeValue1 = 0, bridgeValue2 = 0;
    int32_t number = 0;
};

struct MapUnitRecord {
    int32_t x = 0, y = 0;  // 1/256 tile
    int32_t valueA = 0;
    uint16_t valueB = 0;
    uint32_t type = 0;
    uint16_t owner = 0;
    uint32_t value = 0;
    int16_t hitPoints = -1, hitPoints2 = -1;  // -1: the type's
    // Statistics of files before version 1100, kept as read.
    std::array<uint16_t, 2> oldStatsA{};
    std::array<uint8_t, 20> oldStatsBytes{};
    uint32_t unitNumber = 0;
    uint32_t linkValue = 0;
    int32_t groupIndex = -1;  // 0-based, -1 none
    uint32_t flags = 0;       // 0x10: a hero record
    std::array<uint16_t, 2> oldStatsB{};
    uint32_t extraFlags = 0;
};

struct MapScriptRecord {
    MapScriptRecord() = default;
    CString name;
    int32_t type = 0;
    int32_t id = 0;
    std::array<int32_t, kScriptArgs> args{};
    std::array<int32_t, kScriptArgs> argKinds{};
    std::array<CString, kScriptArgs> argNames;
    int32_t last = 0;
};

// Interpreted by the mission script loader; bytes as in the file.
struct MapPatternRecord {
    std::array<uint8_t, kPatternRecordSize> bytes{};
};

struct MapGroupRecord {
    std::vector<uint32_t> memberIds;
    std::vector<uint32_t> memberLinks;  // 1-based block-9 entry, 0 none
    std::vector<uint16_t> memberValues;
    std::array<int32_t, 4> values{};

    void AddMember(uint32_t unitId) {
        memberIds.push_back(unitId);
        memberValues.push_back(0);
        memberLinks.push_back(0);
    }
};

struct MapBlock9Entry {
    int32_t first = 0;  // the id from the file, then the index of the member linking to it
    MapGroupRecord* linkedGroup = nullptr;  // set by block 8; not owned
    int32_t valueA = 0, valueB = 0;
    std::array<uint8_t, 6> bytes{};
    int32_t value = 0;
    std::vector<std::pair<uint32_t, uint16_t>> pairs;
};

struct MapGroupGuardRecord {
    int32_t groupNumber = 0;
    int32_t percentage = 0;
    int32_t flags = 0;
    int32_t instantCount = 0;
};

struct MapInnRecord {
    uint32_t buildingNumber = 0;
    uint32_t flags = 0;
    uint32_t value = 0;
};

struct MapShopRecord {
    uint32_t buildingNumber = 0;
    std::array<int32_t, 4> masks{}, minPrices{}, maxPrices{}, counts{}, stackBounds{};
};

struct MapPointerRecord {
    uint32_t buildingNumber = 0;
    uint32_t flag = 0;
    uint32_t instantCount = 0;
};

// The client moves these into g_musicZones as they are.
using MapMusicZone = MusicZone;

// What the reader saw of one block header, kept for tools.
struct MapBlockInfo {
    uint32_t id = 0;
    uint32_t size = 0;  // data size from the header
    int status = 0;     // 0 read, 1 skipped (unknown id), 2 refused
};

// The counts block 0 gives the other blocks.
struct MapBlockCounts {
    uint32_t players = 0, objects = 0, units = 0, scripts = 0, groups = 0;
    uint32_t groupGuards = 0, inns = 0, shops = 0, pointers = 0, musicZones = 0;
};

class MapFile {
public:
    // Reads the file through the resource layer; see status and HasLoaded().
    explicit MapFile(const char* path);
    // Reads an open file from its current position to its end; fileName is
    // only used in messages.
    MapFile(CFile& file, const std::string& fileName);
    ~MapFile() = default;
    MapFile(const MapFile&) = delete;
    MapFile& operator=(const MapFile&) = delete;

    static std::unique_ptr<MapFile> MapFileBlank(int width, int height, uint16_t tile, uint8_t altitude);
    static std::unique_ptr<MapFile> MapFileDefault();
    // The size, planes, settings and players; the other lists start empty.
    static std::unique_ptr<MapFile> MapFileCopy(const MapFile& other);

    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    const uint16_t* GetTiles() const { return tiles.empty() ? nullptr : tiles.data(); }
    // The map is usable when the tile and altitude planes both exist.
    bool HasLoaded() const { return !tiles.empty() && !altitudes.empty(); }
    // Why the map was refused, naming the file and block; empty when it loaded.
    const std::string& GetError() const { return error; }

    int32_t width = 16, height = 16;
    uint32_t tileKindWord = 0;
    std::vector<uint16_t> tiles;
    std::vector<uint8_t> thirdPlane;
    std::vector<uint8_t> altitudes;

    float lightAngle = 0.0f;  // radians
    int32_t levelMapValue = 0;  // copied to the client's level map
    int32_t terrainLightA = 32, terrainLightB = 32;

    std::vector<std::unique_ptr<CPlayer>> players;
    CPlayer* firstPlayer = nullptr;

    std::vector<MapScriptRecord> instants;
    std::vector<MapScriptRecord> checks;
    std::vector<MapPatternRecord> patterns;

    int status = kMapStatusLoaded;

    uint32_t highestUnitLink = 0;
    int32_t unusedGeneralValue = 0;

    CString name;
    int32_t playerSlots = 1;  // more than 1 makes a multiplayer map
    int32_t secondCount = 1;
    int32_t minExperience = 0, maxExperience = 60000000;
    CString description;

    std::vector<std::unique_ptr<MapGroupRecord>> groups;
    std::vector<MapBlock9Entry> groupExtras;
    std::vector<MapGroupGuardRecord> groupGuards;
    std::vector<MapShopRecord> shops;
    std::vector<MapInnRecord> inns;
    std::vector<MapPointerRecord> pointers;

    std::vector<MapMusicZone> musicZones;
    MapMusicZone headZone{0, 0, 0, {-1, -1, -1, -1}};

    std::vector<MapObjectRecord> objects;
    std::vector<MapUnitRecord> units;

    // What the reader found, for tools and messages.
    uint32_t version = 0;
    MapBlockCounts counts;
    std::vector<MapBlockInfo> blocks;

private:
    MapFile() = default;
    void Read(const std::vector<uint8_t>& bytes, const std::string& fileName);
    void DropContents();

    std::string error;
};
