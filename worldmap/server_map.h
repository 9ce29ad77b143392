#pragma once
// The server's tile grid of the running mission: per-tile planes for cost,
// passability, reservations, search distances and altitude over a fixed
// 256 x 256 storage, the terrain costs and path settings of "map.reg", the
// direction tables, the table of occupied tiles, the path-search scratch and
// the line-of-sight data. Tiles are addressed by the packed index y*256+x, so
// every plane access stays inside the planes whatever the coordinates.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "world/token_list.h"
#include "worldmap/map_scanner.h"
#include "worldmap/scan_grid.h"

class Building;
class CArchive;
class MapFile;
class PathSearchMemory;
class ServerAI;
class ServerMap;
class Token;
class Unit;
// Same alias as the unit's path lists.
using PathStepList = std::vector<uint16_t>;

constexpr int kMapStorageSide = 256;
constexpr int kMapPlaneSize = kMapStorageSide * kMapStorageSide;
constexpr int kMapFrame = 8;  // blocked tiles around the play area
constexpr int kMapDefaultSide = 128;

// FlagPlane and ReservePlane bits.
enum TileFlag : uint8_t {
    kTileImpassable = 0x01,  // blocks walkers
    kTileBorderAir = 0x02,   // blocks flyers; only in the border value
    kTileBlocked = 0x04,     // blocks the second ground class
    kTileBorderMark = 0x08,
    kTileStructure = 0x10,
    kTileHasEntry = 0x20,
    kTileReservedGround = 0x40,  // ReservePlane only
    kTileReservedAir = 0x80,     // ReservePlane only
};
constexpr uint8_t kTileBlockedValue = 5;  // impassable for both ground classes
constexpr uint8_t kTileBorderValue = 31;

// Terrain types of the cost table.
enum TerrainType : uint8_t {
    kTerrainNone = 0,
    kTerrainLand = 1,
    kTerrainGrass = 2,
    kTerrainFlowers = 3,
    kTerrainSand = 4,
    kTerrainCracked = 5,
    kTerrainStones = 6,
    kTerrainSavanna = 7,
    kTerrainMountain = 8,
    kTerrainWater = 9,
    kTerrainRoad = 10,
    kTerrainUnknown = 255,
};

inline uint16_t PackTile(int x, int y) { return static_cast<uint16_t>(((y & 0xFF) << 8) | (x & 0xFF)); }

// A position on the server map. The save form is 12 bytes: x, y, index,
// fineX, fineY, 2 filler bytes, the map's saved address.
class MapPos {
public:
    MapPos() = default;
    MapPos(int x, int y, ServerMap* map) { Set(x, y, map); }

    void Set(int x, int y, ServerMap* map);
    void SetFromIndex(uint16_t index, ServerMap* map);
    void SetTile(int x, int y);  // map kept, centred
    void SetFine(int fineX, int fineY);
    // Clamps into the map's play area and sets the tile; 1 when nothing was
    // clamped, else 0.
    int ClampToPlayArea(int x, int y);

    uint8_t GetX() const { return x; }
    uint8_t GetY() const { return y; }
    uint16_t GetIndex() const { return index; }
    uint16_t GetFineX() const { return static_cast<uint16_t>(x * 256 + fineX); }
    uint16_t GetFineY() const { return static_cast<uint16_t>(y * 256 + fineY); }
    bool IsCentred() const { return fineX == 128 && fineY == 128; }
    void Centre() { fineX = fineY = 128; }
    int TileDistance(const MapPos& other) const;
    bool operator==(const MapPos& other) const { return index == other.index; }
    bool operator!=(const MapPos& other) const { return index != other.index; }

    void Serialize(CArchive& ar);
    // After a load: the saved map address through the relink table; a map
    // that was not saved falls back to g_serverMap.
    void Relink();

    uint8_t x = 0, y = 0;
    uint16_t index = 0;
    uint8_t fineX = 128, fineY = 128;
    ServerMap* map = nullptr;
    uint32_t savedMap = 0;  // the map's address as read, until Relink
};

// A spell cast at whatever enters the tile.
struct TileTrigger {
    uint8_t kind = 0;  // 0 none, else a spell id; 23 teleport
    uint8_t skill = 0;
    uint8_t x = 0, y = 0;  // where the casting is placed
    uint8_t p1 = 0, p2 = 0;  // teleport destination for kind 23
};

// What stands on one occupied tile. Its save form is 60 bytes with a 32-bit
// saved address for each object.
struct TileEntry {
    static constexpr int kEffectLayers = 6;
    static constexpr int kLinks = 12;  // objects named by address in the save form
    static constexpr uint32_t kSavedSize = 60;

    uint8_t savedCost = 0;   // CostPlane when the entry was made
    uint8_t savedFlags = 0;  // FlagPlane when the entry was made
    uint8_t layerCount = 0;
    Token* groundUnit = nullptr;
    Token* flyingUnit = nullptr;
    Token* building = nullptr;
    Token* sack = nullptr;
    std::array<Token*, kEffectLayers> effects{};
    Token* groundReservation = nullptr;
    Token* flyingReservation = nullptr;
    TileTrigger trigger;
    uint16_t index = 0;
    // The addresses read by Serialize, in save order, until Relink.
    std::array<uint32_t, kLinks> savedLinks{};

    void Serialize(CArchive& ar);
    // After a load: every object through the relink table; none when absent.
    void Relink();

private:
    std::array<Token**, kLinks> Links();
};

// Packed index to the entry of an occupied tile. Entries sit in blocks that
// never move, reached through a table over every tile, so a lookup is one
// read and a unit stepping onto new tiles allocates nothing once warm.
class TileObjectMap {
public:
    struct Slot {
        uint16_t first = 0;  // the tile
        TileEntry second;
    };
    class Iterator {
    public:
        Iterator(const TileObjectMap* map, size_t at) : map_(map), at_(at) {}
        Slot& operator*() const { return map_->SlotAt(map_->live_[at_]); }
        Slot* operator->() const { return &**this; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const Iterator& o) const { return at_ == o.at_; }

    private:
        const TileObjectMap* map_;
        size_t at_;
    };

    TileObjectMap();
    // Copies the entry into out; false when the tile has none.
    bool Lookup(uint16_t index, TileEntry& out) const;
    TileEntry* Find(uint16_t index) {
        const int32_t s = slotOf_[index];
        return s < 0 ? nullptr : &SlotAt(s).second;
    }
    const TileEntry* Find(uint16_t index) const {
        const int32_t s = slotOf_[index];
        return s < 0 ? nullptr : &SlotAt(s).second;
    }
    void SetAt(uint16_t index, const TileEntry& entry);
    void RemoveKey(uint16_t index);
    void RemoveAll();
    int GetCount() const { return static_cast<int>(live_.size()); }
    // In no particular order.
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, live_.size()); }

private:
    static constexpr int kBlockShift = 8;
    Slot& SlotAt(int32_t s) const { return blocks_[static_cast<size_t>(s) >> kBlockShift][s & ((1 << kBlockShift) - 1)]; }

    std::vector<int32_t> slotOf_;       // per tile, -1 when it has no entry
    std::vector<int32_t> live_;         // the slots in use
    std::vector<int32_t> placeInLive_;  // per slot, its place in live_
    std::vector<int32_t> freeSlots_;
    std::vector<std::unique_ptr<Slot[]>> blocks_;
};

// Coordinate frontier of the search for units larger than one tile.
struct CoordFrontier {
    static constexpr int kSize = 4096;
    std::array<uint8_t, kSize> x{};
    std::array<uint8_t, kSize> y{};
};

struct TerrainClass {
    uint8_t type;
    uint8_t cost;
};

class ServerMap {
public:
    // Built from a loaded map file (the map loader, the save-game loader).
    ServerMap(const MapFile& mapFile, TokenList* unitList);
    // Opens the map file by path, builds from it and drops it.
    ServerMap(const char* path, TokenList* unitList);
    // The default 128 x 128 size with its border, no unit list.
    ServerMap();
    ~ServerMap();
    ServerMap(const ServerMap&) = delete;
    ServerMap& operator=(const ServerMap&) = delete;

    // Why a map file cannot be built into the planes; empty when it can.
    static std::string CheckMapFile(const MapFile& mapFile);
    // False when the map file was refused (see GetBuildError); the grid then
    // keeps the default size with its border.
    bool IsBuilt() const { return buildError_.empty(); }
    const std::string& GetBuildError() const { return buildError_; }

    void ReadPathSettings(TokenList* unitList);
    bool BuildFromMapFile(const MapFile& mapFile);
    void MarkBorder();
    TerrainClass ClassifyTerrain(uint16_t code) const;

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    uint8_t* TileFlagsAt(int x, int y) { return &FlagPlane[PackTile(x, y)]; }
    uint8_t* ReserveFlagsAt(int x, int y) { return &ReservePlane[PackTile(x, y)]; }
    uint8_t* CostAt(int x, int y) { return &CostPlane[PackTile(x, y)]; }
    uint8_t* CostAtIndex(uint16_t index) { return &CostPlane[index]; }
    int32_t IndexDelta(int direction) const { return indexDelta[direction & 7]; }
    int InPlayBox(int x, int y) const;
    static uint8_t GetTileDistance(uint16_t a, uint16_t b);
    static uint8_t TileDistanceXY(int x1, int y1, int x2, int y2);
    static int AngleDifference(int a, int b);
    static int DirectionOfAngle(int angle) { return ((angle + 16) >> 5) & 7; }
    uint8_t TerrainCost(int type) const { return costTable[static_cast<size_t>(type) % costTable.size()]; }

    void MarkStructureTile(int x, int y);
    void ClearStructureTile(int x, int y);
    int IsStructureTile(int x, int y) const { return (FlagPlane[PackTile(x, y)] & kTileStructure) ? 1 : 0; }
    // The structure bit of the play area as alternating run lengths, first
    // word the state of the first tile (0 or 16).
    void EncodeStructureRuns(std::vector<uint16_t>& words) const;

    void BlockFixedArea();
    void BlockByMask(const Token* token, int w, int h, uint32_t mask);

    // Tiles whose ReservePlane value is above 15 within the play box, the
    // tile table and the map's own address.
    void Serialize(CArchive& ar);

    // Occupancy (occupancy.cpp). 1 on success, 0 on failure.
    int PlaceUnit(Unit* unit);
    int RemoveUnit(Unit* unit);
    int MoveUnitTo(Unit* unit, int x, int y);  // teleport
    int EnterTile(Unit* unit, int x, int y);
    int LeaveTile(Unit* unit, int x, int y);
    int StepAllowance(const Unit* unit, int x, int y) const;
    // plane 1 FlagPlane, plane 0 ReservePlane.
    int CanPass(const Unit* unit, uint16_t index, int plane) const;
    int CanEnter(const Unit* unit, uint16_t index) const;
    int CanStandHere(const Unit* unit) const;
    // Mode 0: own and next footprint (next at index), 1: own, 2: lift all.
    void MarkUnit(Unit* unit, uint16_t index, int mode);

    // The AI's sight asks this of hundreds of tiles per unit: inline, and
    // read in place rather than through a copy of the entry.
    Token* GetGroundUnitAt(uint16_t index) const {
        if (!(FlagPlane[index] & kTileHasEntry)) return nullptr;
        const TileEntry* e = tileTable.Find(index);
        return e ? e->groundUnit : nullptr;
    }
    Token* GetGroundUnitAt(const MapPos& pos) const { return GetGroundUnitAt(pos.GetIndex()); }
    Token* GetAirUnitAt(uint16_t index) const;
    Token* GetBuildingAt(uint16_t index) const;
    Token* GetBuildingAtXY(int x, int y) { return GetBuildingAt(PackTile(x, y)); }
    Token* GetBuildingAt(const MapPos& pos) { return GetBuildingAt(pos.GetIndex()); }
    Token* GetSackAt(uint16_t index) const;
    Token* GetSackAt(int x, int y) { return GetSackAt(PackTile(x, y)); }
    Token* GetSackAt(const MapPos& pos) { return GetSackAt(pos.GetIndex()); }
    int PlaceSack(Token* sack);
    int RemoveSack(Token* sack);

    // The building's occupied footprint tiles get it, in walk order; the
    // walk stops at a tile that holds another building (0).
    int RegisterBuilding(Building* building);
    // Clears only the footprint tiles that hold this building.
    int UnregisterBuilding(Building* building);

    // layer 0..5, the effect's map layer.
    int AddEffect(Token* effect, int layer, uint16_t index);
    int RemoveEffect(Token* effect, int layer, uint16_t index);
    // The six layer slots of a copy of the entry, valid until the next
    // lookup; null when the tile has no entry.
    Token* const* GetTileEffects(uint16_t index);
    Token* GetEffectAt(int layer, uint16_t index);
    int SetTileTrigger(uint16_t index, const TileTrigger& trigger);

    // Units on the square of radius r, ring by ring, into scratchList: on
    // each tile the ground unit, then the one flying over it.
    TokenList* UnitsAround(uint16_t index, int radius);
    // The same units in the same order, each handed to f, with no list,
    // until f returns true.
    template <class F>
    void ForEachUnitAround(uint16_t index, int radius, F&& f) const;
    void UnitsWithin(uint16_t index, int range, TokenList* list);
    // Fills sackTiles.
    void FindSackTiles(const Unit* unit, int firstOnly);
    // After a load: every entry's objects relinked and its tile refreshed.
    void RefreshTileEntries();
    void RefreshAll();

    // Entry life.
    TileEntry* CreateEntry(uint16_t index);
    void RemoveEntry(uint16_t index);
    void RefreshTile(uint16_t index);
    // The step cost of an occupied tile: its terrain's, changed by the
    // building and the effects on it.
    uint8_t EntryCost(const TileEntry& e, uint16_t index) const;
    // A building's passage opens the tile, blocked terrain or not, inside
    // the play box.
    bool BuildingOpens(const Building& building, uint16_t index) const;

    // Path search (path_search.cpp). The static path is the unit's pathA,
    // the dynamic one its pathB; head first, the path's end last.
    static PathStepList& StaticPath(Unit* unit);
    static PathStepList& DynamicPath(Unit* unit);
    bool FootprintFreeStatic(const Unit* unit, uint16_t index) const;
    bool FootprintFreeDynamic(const Unit* unit, uint16_t index) const;
    void FindPath(Unit* unit, int targetX, int targetY, int isStatic, Unit* targetUnit);
    void SearchPath(Unit* unit, int startX, int startY, int targetX, int targetY, int isStatic, Unit* targetUnit);
    void TraceBackStatic(Unit* unit, int startX, int startY, int endX, int endY);
    void TraceBackDynamic(Unit* unit, int startX, int startY, int endX, int endY);
    uint16_t NearestReached(const Unit* unit, uint16_t target, int ringLimit) const;
    uint16_t NearestToUnit(const Unit* unit, const Unit* targetUnit) const;
    // The map.reg path settings brought into a range the search and the
    // follower can use.
    void ClampPathSettings();

    // Path following (path_follow.cpp).
    void MoveToTile(Unit* unit, uint16_t index, int range);
    void MoveToUnit(Unit* unit, Unit* target, int range);
    void PlanDynamic(Unit* unit, Unit* target);
    void StartStep(Unit* unit);
    void ContinueStep(Unit* unit);
    void AdvanceSubStep(Unit* unit);
    int StepSpeed(Unit* unit, uint16_t index, int angle);
    int DirectionToTile(const Unit* unit, uint16_t index) const;
    void TurnTo(Unit* unit, int angle);
    void TurnStep(Unit* unit);
    void TurnToTile(Unit* unit, uint16_t index);
    void TurnToUnit(Unit* unit, const Unit* target);
    int RotateToward(Unit* unit, int angle);
    int AngleTo(const Unit* unit, uint16_t index) const;
    int AngleToUnit(const Unit* unit, const Unit* target) const;
    int EdgeDistance(const Unit* unit, const Unit* target) const;
    int IsFacingUnitInRange(const Unit* unit, const Unit* target, int range) const;
    int IsFacingTileInRange(const Unit* unit, uint16_t index, int range) const;
    uint16_t RetreatTile(const Unit* unit, uint32_t point, int distance) const;
    int PrepareFollow(Unit* unit);
    void MarkOwn(Unit* unit);
    int IsAdjacent(const Unit* unit, const Unit* target) const;
    void DropDynamicPath(Unit* unit);
    uint16_t NextStaticIfAdjacent(Unit* unit);

    void SetOwnerAI(ServerAI* ai) { ownerAI = ai; }
    void SetUnitList(TokenList* list);
    ScanGrid* GetScanGrid() { return &scanGrid; }
    TileObjectMap* GetTileObjectMap() { return &tileTable; }

    // Planes, indexed by packed tile index.
    std::array<uint8_t, kMapPlaneSize> CostPlane{};
    std::array<uint8_t, kMapPlaneSize> FlagPlane{};
    std::array<uint8_t, kMapPlaneSize> ReservePlane{};
    std::array<uint16_t, kMapPlaneSize> WavePlane{};  // 0xFFFF unvisited
    int32_t width = kMapDefaultSide;
    int32_t height = kMapDefaultSide;

    // Path-search scratch.
    CoordFrontier frontierA, frontierB;
    uint16_t countA = 0, countB = 0;
    // The tiles of WavePlane the last search may have written (x0 > x1 when
    // none); outside it the plane holds 0xFFFF, so the next search resets
    // only this box. Whoever writes WavePlane otherwise widens the box.
    struct WaveBox {
        int x0 = 1, y0 = 1, x1 = 0, y1 = 0;
    } waveBox;
    // What the searches did, for the benchmarks; remembered ones are those
    // whose wave was taken from an earlier search over unchanged ground.
    struct SearchCounts {
        uint64_t staticSearches = 0, dynamicSearches = 0, passes = 0, frontierEntries = 0, remembered = 0;
    } searchCounts;
    // The search's own planes and its memory of recent waves with the
    // ground they were found on (path_search.cpp), made by the first search;
    // with rememberSearches off every search runs its rounds.
    bool rememberSearches = true;
    std::shared_ptr<PathSearchMemory> searchMemory;
    TokenList scratchList;
    TileEntry scratchEntry;
    TileObjectMap tileTable;

    std::array<std::array<uint8_t, 16>, 4> blendTable{};
    std::array<std::array<uint8_t, 2>, 16> pairTable{};
    std::array<uint8_t, 11> costTable{};
    std::array<std::array<int8_t, 2>, 12> fourDirections{};
    std::array<uint16_t, CoordFrontier::kSize> frontierC{};
    std::array<uint16_t, CoordFrontier::kSize> frontierD{};

    int32_t StaticScanAhead = 5;
    int32_t DynamicScanAhead = 3;
    int32_t StaticRefreshRate = 16;
    int32_t DynamicRefreshRate = 32;
    int32_t DynamicByStaticLookup = 3;
    int32_t StaticIsntNeeded = 5;

    ServerAI* ownerAI = nullptr;
    int32_t SpeedMultiplier = 8;
    std::array<int8_t, 8> dx{};
    std::array<int8_t, 8> dy{};
    std::array<int32_t, 8> indexDelta{};
    uint8_t playX0 = kMapFrame, playY0 = kMapFrame;
    uint8_t playX1 = kMapDefaultSide - kMapFrame - 1, playY1 = kMapDefaultSide - kMapFrame - 1;
    uint16_t playCorner0 = 0, playCorner1 = 0;

    ScanGrid scanGrid;
    MapScanner scanner;
    std::array<uint8_t, kMapPlaneSize> HeightPlane{};
    std::vector<uint16_t> sackTiles;
    std::array<std::array<uint8_t, 8>, 8> footprintMask{};
    TokenList* unitList = nullptr;

private:
    // Removes the entry when it holds nothing any more.
    void DropIfEmpty(uint16_t index);

    void SetPlayBox();

    std::string buildError_;
};

extern ServerMap* g_serverMap;

template <class F>
void ServerMap::ForEachUnitAround(uint16_t index, int radius, F&& f) const {
    const int x = index & 0xFF, y = index >> 8;
    auto visit = [&](int tx, int ty) {
        const uint16_t at = PackTile(tx, ty);
        if (!(FlagPlane[at] & kTileHasEntry)) return false;
        const TileEntry* e = tileTable.Find(at);
        if (!e) return false;
        if (e->groundUnit && f(e->groundUnit)) return true;
        return e->flyingUnit && f(e->flyingUnit);
    };
    if (visit(x, y)) return;
    for (int i = 1; i <= radius; ++i)
        for (int j = -i; j <= i; ++j) {
            if (visit(x + j, y + i) || visit(x + j, y - i)) return;
            if (j != i && j != -i && (visit(x + i, y + j) || visit(x - i, y + j))) return;
        }
}
