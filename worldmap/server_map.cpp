/*
 * Holds the server's tile map: byte planes of cost, flags and reservations indexed by a packed
 * tile number, and a sparse table of entries for tiles with something on them. Construction loads
 * defaults and settings first, then turns a map file's terrain words into cost and flags, frames
 * the map with a border and copies the flags into the reservations. Structure and blocking changes
 * afterwards go to both planes together. Loading a save overlays the saved tiles, and pointers
 * come back in a second pass, in which the Relink methods exchange saved addresses for live
 * objects.
 */
#include "worldmap/server_map.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>

#include "platform/archive.h"
#include "platform/cstring.h"
#include "resources/registry.h"
#include "resources/res_file.h"
#include "services/server_services.h"
#include "world/serialize.h"
#include "world/spell_effect.h"
#include "world/token.h"
#include "worldmap/map_file.h"

// The map that positions without one of their own fall back on, when clamping and when relinking
// after a load.
ServerMap* g_serverMap = nullptr;

namespace {

constexpr const char* kMapSettingsFile = "World\\Data\\map.reg";

// Row is bits 4 and 5 of a terrain code, column its low four bits. The values 1 to 5 choose how
// ClassifyTerrain mixes the costs of two terrains; columns 14 and 15 are turned away there before
// the lookup.
constexpr std::array<std::array<uint8_t, 16>, 4> kBlendTable = {{
    {2, 3, 2, 4, 3, 4, 2, 2, 2, 2, 4, 4, 4, 4, 0, 0},
    {3, 5, 3, 3, 1, 3, 2, 4, 2, 2, 4, 2, 4, 4, 0, 0},
    {2, 3, 2, 4, 3, 4, 2, 4, 2, 2, 4, 2, 4, 4, 0, 0},
    {5, 5, 5, 5, 5, 5, 2, 2, 2, 2, 4, 4, 4, 4, 0, 0},
}};

// The two terrain types that bits 6 to 9 of a code blend. Rows 8 to 11 are not read by
// ClassifyTerrain, since codes with those bits take its water branch first.
constexpr std::array<std::array<uint8_t, 2>, 16> kPairTable = {{
    {2, 1}, {5, 1}, {4, 1}, {7, 1}, {6, 1}, {5, 6}, {3, 7}, {8, 6},
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {10, 1}, {0, 0}, {0, 0}, {0, 0},
}};

// A setting's name and the cost used without it. Position matters: entry i of kCostKeys fills the
// cost of terrain type i + 1.
struct CostKey {
    const char* key;
    int32_t def;
};
// Terrain types 1..10.
constexpr std::array<CostKey, 10> kCostKeys = {{
    {"CostLand", 8}, {"CostGrass", 8}, {"CostFlowers", 9}, {"CostSand", 14}, {"CostCracked", 6},
    {"CostStones", 12}, {"CostSavanna", 11}, {"CostMountain", 16}, {"CostWater", 8}, {"CostRoad", 6},
}};

// The eight steps run clockwise from (0, -1), with y growing downwards; odd directions are the
// diagonals. kDx and kDy must stay in the same order, as indexDelta is built from both.
constexpr std::array<int8_t, 8> kDx = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr std::array<int8_t, 8> kDy = {-1, -1, 0, 1, 1, 1, 0, -1};

// The first tile of a list value of the save form is its high word.
constexpr uint8_t kSavedReserveAbove = 15;

}  // namespace

// ---------------------------------------------------------------- MapPos

void MapPos::Set(int x_, int y_, ServerMap* map_) {
    map = map_;
    SetTile(x_, y_);
}

void MapPos::SetFromIndex(uint16_t index_, ServerMap* map_) { Set(index_ & 0xFF, index_ >> 8, map_); }

// Coordinates are cut to a byte, so callers keep them within 0..255. The fine position is reset by
// Centre, and whatever offset the position had inside its old tile is lost.
void MapPos::SetTile(int x_, int y_) {
    x = static_cast<uint8_t>(x_);
    y = static_cast<uint8_t>(y_);
    index = PackTile(x, y);
    Centre();
}

// Fine coordinates carry the tile in the high byte and the offset within it in the low byte:
// 0x0A80 is tile 10, offset 128. SetTile is not used here because it would replace the offset.
void MapPos::SetFine(int fineX_, int fineY_) {
    x = static_cast<uint8_t>(fineX_ >> 8);
    y = static_cast<uint8_t>(fineY_ >> 8);
    fineX = static_cast<uint8_t>(fineX_);
    fineY = static_cast<uint8_t>(fineY_);
    index = PackTile(x, y);
}

// Moves the position to the nearest tile inside the frame and returns 1 only if no change was
// needed. On a map 128 wide, x = 125 becomes 119 and the result is 0.
int MapPos::ClampToPlayArea(int x_, int y_) {
    const ServerMap* m = map ? map : g_serverMap;
    const int w = m ? m->GetWidth() : kMapDefaultSide;
    const int h = m ? m->GetHeight() : kMapDefaultSide;
    // The inner max keeps the upper bound from falling below the lower one on a very small map;
    // std::clamp is undefined for such a pair.
    const int cx = std::clamp(x_, kMapFrame, std::max(kMapFrame, w - kMapFrame - 1));
    const int cy = std::clamp(y_, kMapFrame, std::max(kMapFrame, h - kMapFrame - 1));
    SetTile(cx, cy);
    return cx == x_ && cy == y_ ? 1 : 0;
}

int MapPos::TileDistance(const MapPos& other) const { return ServerMap::GetTileDistance(index, other.index); }

void MapPos::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << x << y << index << fineX << fineY << static_cast<uint16_t>(0) << SavedAddressOf(map);
        return;
    }
    // Takes up the two zero bytes the storing branch writes after the fine position, so the fields
    // behind them stay aligned with the stream.
    uint16_t filler = 0;
    ar >> x >> y >> index >> fineX >> fineY >> filler >> savedMap;
    // The index is what every lookup uses; keep it in step with x and y
    // whatever the file said.
    index = PackTile(x, y);
    // Stays null until Relink, as the saved address means nothing in this process.
    map = nullptr;
}

// Second pass of a load. An address that is zero or finds nothing leaves the position on
// g_serverMap, and clearing savedMap makes a repeated call harmless to a map already found.
void MapPos::Relink() {
    if (savedMap != 0) map = static_cast<ServerMap*>(Services().RelinkFind(savedMap));
    if (!map) map = g_serverMap;
    savedMap = 0;
}

// ---------------------------------------------------------------- TileEntry

std::array<Token**, TileEntry::kLinks> TileEntry::Links() {
    // This order is the order of the links in a saved game and of savedLinks, so Serialize and
    // Relink depend on it; moving one would attach saved objects to the wrong role.
    return {&groundUnit, &flyingUnit, &building, &sack,
            &effects[0], &effects[1], &effects[2], &effects[3], &effects[4], &effects[5],
            &groundReservation, &flyingReservation};
}

// Loading only collects the saved addresses and leaves every link null. Relink has to run before
// the entry's objects can be reached.
void TileEntry::Serialize(CArchive& ar) {
    auto links = Links();
    if (ar.IsStoring()) {
        ar << savedCost << savedFlags << layerCount << static_cast<uint8_t>(0);
        for (Token** link : links) ar << SavedAddressOf(*link);
        ar << trigger.kind << trigger.skill << trigger.x << trigger.y << trigger.p1 << trigger.p2 << index;
        return;
    }
    uint8_t filler = 0;
    ar >> savedCost >> savedFlags >> layerCount >> filler;
    for (size_t i = 0; i < links.size(); ++i) {
        ar >> savedLinks[i];
        *links[i] = nullptr;
    }
    ar >> trigger.kind >> trigger.skill >> trigger.x >> trigger.y >> trigger.p1 >> trigger.p2 >> index;
    // The links above are read in full whatever the count says, so capping it here does not shift
    // the stream.
    if (layerCount > kEffectLayers) layerCount = kEffectLayers;
}

void TileEntry::Relink() {
    auto links = Links();
    for (size_t i = 0; i < links.size(); ++i) {
        // A damaged save may name a player or a spell here: the load is refused.
        *links[i] = save::RelinkToken(savedLinks[i], RUNTIME_CLASS(Token), "tile entry");
        savedLinks[i] = 0;
    }
}

// ---------------------------------------------------------------- TileObjectMap

TileObjectMap::TileObjectMap() : slotOf_(kMapPlaneSize, -1) {}

// A plain array read finds the slot, with -1 for a tile without an entry. The caller gets a copy,
// so changes to it need SetAt; on a miss, out is left untouched.
bool TileObjectMap::Lookup(uint16_t index, TileEntry& out) const {
    const int32_t s = slotOf_[index];
    if (s < 0) return false;
    out = SlotAt(s).second;
    return true;
}

// Adds or replaces a tile's entry. slotOf_ leads from tile to slot, live_ lists the slots in use,
// and placeInLive_ leads from a slot back to its position in live_; a new key must update all
// three.
void TileObjectMap::SetAt(uint16_t index, const TileEntry& entry) {
    int32_t s = slotOf_[index];
    if (s < 0) {
        if (freeSlots_.empty()) {
            const int32_t first = static_cast<int32_t>(blocks_.size() << kBlockShift);
            // Growth adds a separate block, so entries already stored keep their addresses.
            blocks_.push_back(std::make_unique<Slot[]>(size_t{1} << kBlockShift));
            const size_t slots = blocks_.size() << kBlockShift;
            placeInLive_.resize(slots, -1);
            // Both lists get room for every slot at once, so moving slots between them allocates
            // nothing until another block is needed.
            live_.reserve(slots);
            freeSlots_.reserve(slots);
            // Pushed in descending order because slots are taken from the back: the first slot of
            // the block is handed out first.
            for (int32_t k = (1 << kBlockShift) - 1; k >= 0; --k) freeSlots_.push_back(first + k);
        }
        s = freeSlots_.back();
        freeSlots_.pop_back();
        slotOf_[index] = s;
        placeInLive_[static_cast<size_t>(s)] = static_cast<int32_t>(live_.size());
        live_.push_back(s);
        SlotAt(s).first = index;
    }
    SlotAt(s).second = entry;
}

// Removes in constant time by filling the gap from the end: with live_ holding 4, 7, 9, freeing
// slot 7 leaves 4, 9. This changes the order of the table. A tile without an entry is ignored.
void TileObjectMap::RemoveKey(uint16_t index) {
    const int32_t s = slotOf_[index];
    if (s < 0) return;
    slotOf_[index] = -1;
    // The last slot in use takes the place of the one freed; the entries
    // themselves stay where they are.
    const int32_t at = placeInLive_[static_cast<size_t>(s)];
    const int32_t last = live_.back();
    live_[static_cast<size_t>(at)] = last;
    placeInLive_[static_cast<size_t>(last)] = at;
    live_.pop_back();
    // Must come after the move above: when the freed slot is itself the last one, that move has
    // just written its place again.
    placeInLive_[static_cast<size_t>(s)] = -1;
    SlotAt(s).second = TileEntry{};
    freeSlots_.push_back(s);
}

// Visits only the slots in use, not the whole plane, and keeps the blocks for later entries.
void TileObjectMap::RemoveAll() {
    for (int32_t s : live_) {
        slotOf_[SlotAt(s).first] = -1;
        placeInLive_[static_cast<size_t>(s)] = -1;
        SlotAt(s).second = TileEntry{};
        freeSlots_.push_back(s);
    }
    live_.clear();
}

// ---------------------------------------------------------------- ServerMap

ServerMap::ServerMap(const MapFile& mapFile, TokenList* list) {
    // Has to come before the build: it resets the planes the build writes and fills the cost,
    // blend and pair tables that ClassifyTerrain reads.
    ReadPathSettings(list);
    BuildFromMapFile(mapFile);
}

// A file that CheckMapFile refuses does not make the constructor throw; the result is a bare map
// of default size, with the reason in buildError_.
ServerMap::ServerMap(const char* path, TokenList* list) {
    ReadPathSettings(list);
    auto mapFile = std::make_unique<MapFile>(path);
    BuildFromMapFile(*mapFile);
}

ServerMap::ServerMap() {
    ReadPathSettings(nullptr);
    MarkBorder();
    ReservePlane = FlagPlane;
}

ServerMap::~ServerMap() {
    if (g_serverMap == this) g_serverMap = nullptr;
}

// The scanner holds its own copy of the pointer, so the list must be changed through here to keep
// the two in step.
void ServerMap::SetUnitList(TokenList* list) {
    unitList = list;
    scanner.unitList = list;
}

// Both corners belong to the box: a side of 128 gives 8..119. Call it after every change of width
// or height. A side of 16 gives 8..7, an empty box that InPlayBox and the loops over it accept.
void ServerMap::SetPlayBox() {
    playX0 = playY0 = kMapFrame;
    playX1 = static_cast<uint8_t>(width - kMapFrame - 1);
    playY1 = static_cast<uint8_t>(height - kMapFrame - 1);
    playCorner0 = PackTile(playX0, playY0);
    playCorner1 = PackTile(playX1, playY1);
}

void ServerMap::ReadPathSettings(TokenList* list) {
    SetUnitList(list);
    scanner.seen = scanner.unseen = list ? list->GetCount() : 0;
    width = height = kMapDefaultSide;
    SetPlayBox();
    scanGrid.map = this;
    // From the start: a game loaded from a save has running effects before
    // any spell is cast again.
    scanner.effectPass = &UpdateSpellEffectVisibility;

    CostPlane.fill(1);
    FlagPlane.fill(0);
    ReservePlane.fill(0);
    HeightPlane.fill(0);
    WavePlane.fill(0xFFFF);
    tileTable.RemoveAll();

    dx = kDx;
    dy = kDy;
    // Adding indexDelta[d] to a packed tile index makes the step without unpacking it; direction
    // 3, (1, 1), is one storage row plus one.
    for (int d = 0; d < 8; ++d) indexDelta[d] = dy[d] * kMapStorageSide + dx[d];
    blendTable = kBlendTable;
    pairTable = kPairTable;
    static constexpr std::array<std::array<int8_t, 2>, 4> kFour = {{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}};
    // The four straight directions are repeated until the table is full, however many entries it
    // has.
    for (size_t i = 0; i < fourDirections.size(); ++i) fourDirections[i] = kFour[i % 4];

    CRegistry registry;
    try {
        CResFile file(kMapSettingsFile, CFile::modeRead | CFile::shareDenyNone);
        registry.Read(file);
    } catch (const std::exception&) {
        // An absent or damaged settings file leaves every default in force.
    }
    auto setting = [&registry](const char* section, const char* key, int32_t def) {
        return GetIntSetting(registry, kMapSettingsFile, section, key, def);
    };
    costTable[kTerrainNone] = 255;
    for (size_t i = 0; i < kCostKeys.size(); ++i)
        costTable[i + 1] = static_cast<uint8_t>(setting("Terrain", kCostKeys[i].key, kCostKeys[i].def));
    SpeedMultiplier = setting("Path Finding", "SpeedMultiplier", 8);
    StaticScanAhead = setting("Path Finding", "StaticScanAhead", 5);
    DynamicScanAhead = setting("Path Finding", "DynamicScanAhead", 3);
    StaticRefreshRate = setting("Path Finding", "StaticRefreshRate", 16);
    DynamicRefreshRate = setting("Path Finding", "DynamicRefreshRate", 32);
    DynamicByStaticLookup = setting("Path Finding", "DynamicByStaticLookup", 3);
    StaticIsntNeeded = setting("Path Finding", "StaticIsntNeeded", 5);
    ClampPathSettings();
    scanGrid.SetScanShift(setting("Scanning", "ScanShift", 7));
}

// Splits a ten-bit code into column, row and terrain pair, then mixes the pair's costs by the
// blend value. With the default costs, 0xC3 gives pair 3 (types 7 and 1, costs 11 and 8) and blend
// 4, so the cost is (3 * 11 + 8) >> 2 = 10 and the type 7.
TerrainClass ServerMap::ClassifyTerrain(uint16_t code) const {
    const int c = code & 0x0F;
    const int r = (code >> 4) & 0x03;
    const int g = (code >> 6) & 0x0F;
    // These codes have a fixed cost of 8, whatever the CostWater setting says, and use neither
    // table.
    if (((code >> 8) & 0x03) == 2) {
        if (c >= 8) return {kTerrainUnknown, 8};
        if (c == 4 && r == 1) return {kTerrainLand, 8};
        return {kTerrainWater, 8};
    }
    if (c >= 14) return {kTerrainUnknown, 8};
    const uint8_t t1 = pairTable[g][0];
    const uint8_t t2 = pairTable[g][1];
    const int k = blendTable[r][c];
    const int c1 = TerrainCost(t1);
    const int c2 = TerrainCost(t2);
    int cost = 8;
    switch (k) {
        case 1: cost = c2; break;
        case 2: cost = (c1 + 3 * c2) >> 2; break;
        case 3: cost = (c1 + c2) >> 1; break;
        case 4: cost = (3 * c1 + c2) >> 2; break;
        case 5: cost = c1; break;
        default: break;
    }
    // The type is that of the terrain with the larger share; an even mix, blend 3, counts as the
    // first.
    return {k > 2 ? t1 : t2, static_cast<uint8_t>(cost)};
}

// Returns an empty string when the map can be built, otherwise the reason. The plane sizes are
// checked here because BuildFromMapFile indexes them without a test of its own. An empty third
// plane is allowed; a short one is not.
std::string ServerMap::CheckMapFile(const MapFile& m) {
    const int w = m.GetWidth();
    const int h = m.GetHeight();
    // Below 9 tiles the byte play box (8 .. size-9) wraps round. The 16 x 16
    // size of a map without a general block still builds, with no play area.
    if (w < kMapFrame + 1 || h < kMapFrame + 1 || w > kMapStorageSide || h > kMapStorageSide)
        return StringPrintf("map size %dx%d is outside %d..%d", w, h, kMapFrame + 1, kMapStorageSide);
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (m.tiles.size() < n) return StringPrintf("%zu tiles for a %dx%d map", m.tiles.size(), w, h);
    if (m.altitudes.size() < n) return StringPrintf("%zu altitudes for a %dx%d map", m.altitudes.size(), w, h);
    if (!m.thirdPlane.empty() && m.thirdPlane.size() < n)
        return StringPrintf("%zu third-plane bytes for a %dx%d map", m.thirdPlane.size(), w, h);
    return {};
}

// Later steps override earlier ones, since the flags are assigned and not combined: a mark of the
// third plane replaces an impassable terrain flag, and the border replaces both.
bool ServerMap::BuildFromMapFile(const MapFile& m) {
    buildError_ = CheckMapFile(m);
    if (!buildError_.empty()) {
        ServerLogString("Map refused: " + buildError_);
        width = height = kMapDefaultSide;
        SetPlayBox();
        MarkBorder();
        ReservePlane = FlagPlane;
        return false;
    }
    width = m.GetWidth();
    height = m.GetHeight();
    SetPlayBox();
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            // The file packs its rows by the map's width, while the planes use the packed tile
            // index. At width 128, tile (3, 2) is file position 259 but plane index 515.
            const size_t fileIndex = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            const uint16_t grid = PackTile(x, y);
            const uint16_t word = m.tiles[fileIndex];
            if (word & 0x2000) FlagPlane[grid] = kTileImpassable;
            const uint16_t code = word & 0x3FF;
            const TerrainClass terrain = ClassifyTerrain(code);
            if (terrain.type == kTerrainMountain) FlagPlane[grid] = kTileImpassable;
            // Types from 13 up take the cost of kTerrainNone, 255, in place of the one
            // ClassifyTerrain returned.
            CostPlane[grid] = terrain.type < 13 ? terrain.cost : TerrainCost(kTerrainNone);
            // Blocks every code of ClassifyTerrain's first branch, including the single one it
            // calls land.
            if ((code & 0x300) == 0x200) FlagPlane[grid] = kTileImpassable;
            if (!m.thirdPlane.empty() && m.thirdPlane[fileIndex] != 0) FlagPlane[grid] = kTileBlockedValue;
            HeightPlane[grid] = m.altitudes[fileIndex];
        }
    }
    MarkBorder();
    // Copied last, so that the reservations start with the terrain flags and the border alike.
    ReservePlane = FlagPlane;
    return true;
}

// Overwrites the flags of the outer frame, so it has to run after the terrain flags are set. A map
// that is not square gets a second frame along the edges of the whole storage area, besides the
// one around its own size.
void ServerMap::MarkBorder() {
    if (width != height) {
        for (int a = 0; a < kMapStorageSide; ++a) {
            for (int b = 0; b < kMapFrame; ++b) {
                FlagPlane[PackTile(a, b)] = kTileBorderValue;
                FlagPlane[PackTile(a, kMapStorageSide - 1 - b)] = kTileBorderValue;
                FlagPlane[PackTile(b, a)] = kTileBorderValue;
                FlagPlane[PackTile(kMapStorageSide - 1 - b, a)] = kTileBorderValue;
            }
        }
    }
    const int w = std::min(width, kMapStorageSide);
    const int h = std::min(height, kMapStorageSide);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x < kMapFrame || x >= w - kMapFrame || y < kMapFrame || y >= h - kMapFrame)
                FlagPlane[PackTile(x, y)] = kTileBorderValue;
}

int ServerMap::InPlayBox(int x, int y) const {
    return x >= playX0 && x <= playX1 && y >= playY0 && y <= playY1 ? 1 : 0;
}

// Diagonal steps count as one, so the larger of the two differences is the distance: (10, 10) to
// (13, 15) is 5.
uint8_t ServerMap::GetTileDistance(uint16_t a, uint16_t b) {
    return TileDistanceXY(a & 0xFF, a >> 8, b & 0xFF, b >> 8);
}

uint8_t ServerMap::TileDistanceXY(int x1, int y1, int x2, int y2) {
    return static_cast<uint8_t>(std::max(std::abs(x1 - x2), std::abs(y1 - y2)));
}

// Angles run 256 to the full turn, and the shorter way round is returned, 0..128: 250 and 10
// differ by 240, which gives 16.
int ServerMap::AngleDifference(int a, int b) {
    const int d = std::abs(a - b) & 0xFF;
    return d > 128 ? 256 - d : d;
}

// Set in both planes, as EncodeStructureRuns reads the flags while Serialize picks tiles by their
// reservation. The other bits of the tile stay.
void ServerMap::MarkStructureTile(int x, int y) {
    const uint16_t i = PackTile(x, y);
    FlagPlane[i] |= kTileStructure;
    ReservePlane[i] |= kTileStructure;
}

void ServerMap::ClearStructureTile(int x, int y) {
    const uint16_t i = PackTile(x, y);
    FlagPlane[i] &= static_cast<uint8_t>(~kTileStructure);
    ReservePlane[i] &= static_cast<uint8_t>(~kTileStructure);
}

// Run-length form of the play box, row by row, with runs carrying on across row ends. The first
// word is the state of the first tile, then come the lengths of alternating runs: tiles clear,
// clear, set, set, set, clear give 0, 2, 3, 1. A box of 240 by 240 tiles has 57600, so a run fits
// in 16 bits.
void ServerMap::EncodeStructureRuns(std::vector<uint16_t>& words) const {
    words.clear();
    // An empty play box yields no words at all, not even the starting state.
    if (playX1 < playX0 || playY1 < playY0) return;
    uint8_t state = FlagPlane[PackTile(playX0, playY0)] & kTileStructure;
    words.push_back(state);
    uint16_t run = 0;
    for (int y = playY0; y <= playY1; ++y) {
        for (int x = playX0; x <= playX1; ++x) {
            const uint8_t bit = FlagPlane[PackTile(x, y)] & kTileStructure;
            if (bit != state) {
                words.push_back(run);
                state = bit;
                run = 0;
            }
            ++run;
        }
    }
    words.push_back(run);
}

// Blocks the same twelve tiles, x 62..65 and y 24..26, whatever the map's size, and keeps their
// other flags.
void ServerMap::BlockFixedArea() {
    for (int y = 24; y <= 26; ++y) {
        for (int x = 62; x <= 65; ++x) {
            const uint16_t i = PackTile(x, y);
            FlagPlane[i] |= kTileBlockedValue;
            ReservePlane[i] |= kTileBlockedValue;
        }
    }
}

// The token's tile is the upper left corner and bit row * w + col stands for one tile: with w = 3,
// a mask of 0x12 blocks column 1 of rows 0 and 1. Tokens without a position are skipped.
void ServerMap::BlockByMask(const Token* token, int w, int h, uint32_t mask) {
    if (!token || !token->position) return;
    const int x0 = token->position->GetX();
    const int y0 = token->position->GetY();
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const int k = row * w + col;
            // The remainder keeps the shift within the mask's 32 bits; in a larger shape, tile 32
            // uses bit 0 again.
            if (!(mask & (1u << (k % 32)))) continue;
            const uint16_t i = PackTile(x0 + col, y0 + row);
            FlagPlane[i] |= kTileBlockedValue;
            ReservePlane[i] |= kTileBlockedValue;
        }
    }
}

// Saves the planes as a difference: tiles with a low reservation value are left out, and on
// loading they keep what the planes already hold. The map must therefore have been built, with its
// play box set, before a save is read into it.
void ServerMap::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // The whole play box: every tile a unit, sack or structure can use.
        std::vector<uint32_t> tiles;
        for (int y = playY0; y <= playY1; ++y) {
            for (int x = playX0; x <= playX1; ++x) {
                const uint16_t i = PackTile(x, y);
                if (ReservePlane[i] > kSavedReserveAbove)
                    tiles.push_back(static_cast<uint32_t>(i) << 16 | static_cast<uint32_t>(ReservePlane[i]) << 8 |
                                    FlagPlane[i]);
            }
        }
        ar.WriteCount(static_cast<uint32_t>(tiles.size()));
        for (uint32_t v : tiles) ar << v;
        // In tile order: the table's own order depends on its history, and
        // one world must give one file.
        std::vector<uint16_t> keys;
        keys.reserve(static_cast<size_t>(tileTable.GetCount()));
        for (auto& kv : tileTable) keys.push_back(kv.first);
        std::sort(keys.begin(), keys.end());
        ar.WriteCount(static_cast<uint32_t>(keys.size()));
        for (uint16_t key : keys) {
            ar << key;
            tileTable.Find(key)->Serialize(ar);
        }
        ar << SavedAddressOf(this);
        return;
    }
    const std::string fileName = ar.GetFile() ? ar.GetFile()->GetFilePath() : std::string();
    const uint32_t tileCount = ar.ReadCount();
    // Checked before the vector is sized, so a damaged count cannot ask for a huge allocation.
    if (tileCount > static_cast<uint32_t>(kMapPlaneSize))
        throw CArchiveException(CArchiveException::badIndex, fileName,
                                StringPrintf("server map: %u saved tiles", tileCount));
    std::vector<uint32_t> tiles(tileCount);
    for (uint32_t& v : tiles) {
        ar >> v;
        // Only the play box is saved: a tile of the border opened would let
        // a step or a search walk off the map.
        const uint16_t i = static_cast<uint16_t>(v >> 16);
        if (!InPlayBox(i & 0xFF, i >> 8))
            throw CArchiveException(CArchiveException::badIndex, fileName,
                                    StringPrintf("server map: saved tile (%d, %d) outside the play box", i & 0xFF, i >> 8));
    }
    const uint32_t entryCount = ar.ReadCount();
    if (entryCount > static_cast<uint32_t>(kMapPlaneSize))
        throw CArchiveException(CArchiveException::badIndex, fileName,
                                StringPrintf("server map: %u tile entries", entryCount));
    tileTable.RemoveAll();
    for (uint32_t n = 0; n < entryCount; ++n) {
        uint16_t key = 0;
        ar >> key;
        TileEntry entry;
        entry.Serialize(ar);
        // The key decides; an index inside the entry that disagrees with it is overwritten.
        entry.index = key;
        tileTable.SetAt(key, entry);
    }
    uint32_t oldAddress = 0;
    ar >> oldAddress;
    // Registers this map under its old address, which is how MapPos::Relink finds it again.
    if (oldAddress != 0) Services().RelinkAdd(oldAddress, this);
    // The planes are written only after everything has been read, so an exception on the way
    // leaves them unchanged. A value of 0x0A142001 means tile x 20, y 10, with reservation 0x20
    // and flags 0x01.
    for (uint32_t v : tiles) {
        const uint16_t i = static_cast<uint16_t>(v >> 16);
        ReservePlane[i] = static_cast<uint8_t>(v >> 8);
        FlagPlane[i] = static_cast<uint8_t>(v);
    }
}
