#pragma once
// Writes .alm map files from an in-memory description that holds the
// fields as the file stores them. Block 0's counts come from the lists;
// tests that need an inconsistent file patch the bytes afterwards, using the
// block layout the writer reports.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "worldmap/map_file.h"

namespace kit {

struct MapPlayerData {
    uint32_t value = 0;
    uint32_t flags = 0;
    uint32_t money = 0;
    std::string name;
    std::array<uint16_t, 16> diplomacy{};  // toward players 1 .. 16
};

struct MapObjectData {
    int32_t x = 0, y = 0;  // 1/256 tile
    int32_t kind = 0;
    uint16_t hitPoints = 0;
    int32_t owner = 0;
    int16_t number = 0;
    uint32_t bridgeValue1 = 0, bridgeValue2 = 0;  // written for kind 33 only
};

struct MapUnitData {
    int32_t x = 0, y = 0;  // 1/256 tile
    uint16_t valueA = 0, valueB = 0;
    uint32_t flags = 0;
    uint32_t extraFlags = 0;
    uint32_t type = 0;
    uint32_t owner = 0;
    uint32_t groupNumber = 0;  // 1-based block-8 record, 0 none
    uint32_t value = 0;
    int16_t hitPoints = -1, hitPoints2 = -1;
    // Old statistics of versions before 1100, in file order; as many bytes
    // as the version carries are written from the front.
    std::array<uint8_t, 28> oldStats{};
    uint32_t unitNumber = 0;
    uint32_t linkValue = 0;
};

struct MapGroupMemberData {
    uint32_t unitId = 0;
    uint16_t value = 0;
    uint32_t link = 0;  // 1-based block-9 entry, 0 none
};

struct MapGroupData {
    std::array<int32_t, 4> values{};
    std::vector<MapGroupMemberData> members;
};

struct MapBlock9Data {
    int32_t id = 0;
    int32_t valueA = 0, valueB = 0;
    std::array<uint8_t, 6> bytes{};
    int32_t value = 0;
    std::vector<std::pair<uint32_t, uint16_t>> pairs;
};

struct MapDescription {
    uint32_t version = kMapNewestVersion;
    int32_t width = 64, height = 64;
    uint32_t tileKindWord = 5;
    std::vector<uint16_t> tiles;       // width x height, row by row
    std::vector<uint8_t> altitudes;    // width x height
    std::vector<uint8_t> thirdPlane;   // empty: no block 3
    float lightAngle = 0.7853982f;
    int32_t levelMapValue = 360;
    int32_t terrainLightA = 21, terrainLightB = 63;
    int32_t unusedGeneralValue = 0;
    std::string name;
    int32_t playerSlots = 1;
    int32_t secondCount = 1;
    int32_t minExperience = 0, maxExperience = 60000000;
    std::string description;
    std::vector<MapPlayerData> players;
    std::vector<MapObjectData> objects;
    std::vector<MapUnitData> units;
    std::vector<MapScriptRecord> instants, checks;
    std::vector<MapPatternRecord> patterns;
    std::vector<MapGroupData> groups;
    std::vector<MapBlock9Data> groupExtras;
    std::vector<MapGroupGuardRecord> groupGuards;
    std::vector<MapInnRecord> inns;
    std::vector<MapShopRecord> shops;
    std::vector<MapPointerRecord> pointers;
    MapMusicZone headZone{0, 0, 0, {-1, -1, -1, -1}};
    std::vector<MapMusicZone> musicZones;
};

// The order the reader needs: 9 before 8, 8 before 6.
inline const std::vector<uint32_t> kMapBlockOrder = {0, 1, 2, 3, 4, 5, 9, 8, 6, 7, 10, 11, 12};

struct MapWriteOptions {
    // Blocks written, in this order; block 3 only when the third plane is
    // set. An id above 12 writes unknownBlockBytes as its data.
    std::vector<uint32_t> blocks = kMapBlockOrder;
    std::vector<uint8_t> unknownBlockBytes;
};

// Where each block went, for tests that damage a file.
struct MapBlockSpan {
    uint32_t id;
    size_t header;  // offset of the 20-byte block header
    size_t data;    // offset of the data
    size_t size;
};
constexpr size_t kMapFileHeaderSize = 20;
enum MapBlockHeaderField : size_t { kMapBlockWord = 0, kMapBlockSize = 8, kMapBlockId = 12 };

// Throws std::invalid_argument when the description cannot be written
// (planes of the wrong size, texts longer than their fields).
std::vector<uint8_t> BuildMapFile(const MapDescription& map, const MapWriteOptions& options = {},
                                  std::vector<MapBlockSpan>* layout = nullptr);
void WriteMapFile(const std::string& outPath, const MapDescription& map, const MapWriteOptions& options = {});

// The offset of block 0's count fields, for patching.
enum MapGeneralField : size_t { kGeneralWidth = 0, kGeneralHeight = 4, kGeneralPlayerCount = 28,
                                kGeneralObjectCount = 32, kGeneralUnitCount = 36, kGeneralGroupCount = 44 };

}  // namespace kit
