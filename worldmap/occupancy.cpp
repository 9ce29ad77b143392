// What stands on each tile: units, sacks, buildings, effects, triggers and
// the reservations of moving units. Every change rebuilds the tile's bytes in
// the three planes, so the path search sees occupancy through them alone.
#include <algorithm>
#include <cstdlib>

#include "services/server_services.h"
#include "world/building.h"
#include "world/unit.h"
#include "world/unit_list.h"
#include "worldmap/ai_records.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace {

constexpr uint8_t kBlockBoth = kTileImpassable | kTileBlocked;
constexpr uint8_t kTeleportKind = 23;
constexpr int kBlockingEffectLayer = 3;
constexpr int kCrackedTerrain = 5;

// Classes 1 and 2 share the ground slot, so two such units exclude each other on a tile, though
// their pass masks and step costs differ.
bool IsGroundClass(int moveClass) { return moveClass == 1 || moveClass == 2; }

// The slot a unit of this move class takes; null for classes that stand nowhere.
Token** UnitSlot(TileEntry& e, int moveClass) {
    if (IsGroundClass(moveClass)) return &e.groundUnit;
    if (moveClass == 3) return &e.flyingUnit;
    return nullptr;
}

// Parallel to UnitSlot: a reservation is kept apart from the unit itself, so one unit can stand on
// a tile while another holds its reservation.
Token** ReservationSlot(TileEntry& e, int moveClass) {
    if (IsGroundClass(moveClass)) return &e.groundReservation;
    if (moveClass == 3) return &e.flyingReservation;
    return nullptr;
}

// Decides whether an entry may be dropped. A trigger counts as present by its kind alone; its
// other fields are ignored.
bool IsEmpty(const TileEntry& e) {
    if (e.groundUnit || e.flyingUnit || e.building || e.sack || e.groundReservation || e.flyingReservation)
        return false;
    if (e.trigger.kind != 0) return false;
    return std::none_of(e.effects.begin(), e.effects.end(), [](Token* t) { return t != nullptr; });
}

// Gives 0 for a size outside 1 to kMaxSize, which the callers take as a refusal, so the footprint
// loops run on a checked size.
int ValidSize(const Token* unit) {
    const int s = unit->GetSize();
    return s >= 1 && s <= Unit::kMaxSize ? s : 0;
}

// The mask in the path state wins over the move class. Without a path state, a class other than 2
// or 3 is treated as a walker.
uint8_t PassMaskOf(const Unit* unit) {
    if (unit->pathState) return unit->pathState->passMask;
    switch (unit->GetMoveClass()) {
        case 2: return UnitPathState::kPassSecondGround;
        case 3: return UnitPathState::kPassFlyer;
        default: return UnitPathState::kPassWalker;
    }
}

void RecordTile(std::array<uint8_t, 4>& out, const MapPos& pos) {
    out = {pos.x, pos.y, pos.fineX, pos.fineY};
}

// Turns the packed index (x in the low byte, y in the high) into an offset from the building's own
// tile. The building must have a position; callers test that first.
bool BuildingBlocks(const Building& b, uint16_t index) {
    return b.BlocksTile((index & 0xFF) - b.position->GetX(), (index >> 8) - b.position->GetY());
}

}  // namespace

// ---------------------------------------------------------------- entries

TileEntry* ServerMap::CreateEntry(uint16_t index) {
    // Calling this on a tile that already has an entry gives back that entry, so the saved bytes
    // are not overwritten by values that occupancy has altered.
    if (FlagPlane[index] & kTileHasEntry) {
        if (TileEntry* e = tileTable.Find(index)) return e;
    }
    TileEntry e;
    // The bytes the tile had before anything stood on it are the base from which RefreshTile
    // rebuilds the planes and which RemoveEntry puts back. The entry bit is masked out, or the
    // restored tile would claim an entry it no longer has.
    e.savedCost = CostPlane[index];
    e.savedFlags = static_cast<uint8_t>(FlagPlane[index] & ~kTileHasEntry);
    e.index = index;
    tileTable.SetAt(index, e);
    FlagPlane[index] |= kTileHasEntry;
    return tileTable.Find(index);
}

void ServerMap::RemoveEntry(uint16_t index) {
    TileEntry* e = tileTable.Find(index);
    // The bit is set but the table holds nothing: clearing the bit brings the two back into step.
    if (!e) {
        FlagPlane[index] &= static_cast<uint8_t>(~kTileHasEntry);
        return;
    }
    // The structure bit is read from the live plane before the restore, so one set after the entry
    // was made survives although the saved flags lack it. The rest of the reserve byte is not
    // restored here: clear the last occupant, call RefreshTile, and only then drop the entry.
    const bool structure = (FlagPlane[index] & kTileStructure) != 0;
    CostPlane[index] = e->savedCost;
    FlagPlane[index] = static_cast<uint8_t>(e->savedFlags & ~kTileHasEntry);
    tileTable.RemoveKey(index);
    if (structure) {
        FlagPlane[index] |= kTileStructure;
        ReservePlane[index] |= kTileStructure;
    }
}

// The entry may be gone afterwards, so a TileEntry pointer obtained before this call must not be
// used after it.
void ServerMap::DropIfEmpty(uint16_t index) {
    const TileEntry* e = tileTable.Find(index);
    if (e && IsEmpty(*e)) RemoveEntry(index);
}

// Rebuilds the tile's three bytes from the saved base instead of patching them, so it can be
// repeated without piling up changes. A standing unit adds no bit of its own here; it shows
// through its reservation, and that in ReservePlane alone. FlagPlane thus tells what the ground
// allows, ReservePlane also who has claimed it.
void ServerMap::RefreshTile(uint16_t index) {
    TileEntry* e = tileTable.Find(index);
    if (!e) return;
    const bool structure = (FlagPlane[index] & kTileStructure) != 0;
    uint8_t& flags = FlagPlane[index];
    uint8_t& reserve = ReservePlane[index];
    uint8_t& cost = CostPlane[index];
    flags = static_cast<uint8_t>(e->savedFlags | kTileHasEntry);
    cost = e->savedCost;
    reserve = flags;
    if (e->groundReservation) reserve |= kTileReservedGround;
    if (e->flyingReservation) reserve |= kTileReservedAir;

    // A tile the building covers but does not block is opened even if the terrain beneath was
    // impassable, as with a bridge over water.
    if (const Building* b = AsBuilding(e->building); b && b->position) {
        if (BuildingBlocks(*b, index)) {
            flags |= kBlockBoth;
            reserve |= kBlockBoth;
        } else if (BuildingOpens(*b, index)) {
            flags &= static_cast<uint8_t>(~kBlockBoth);
            reserve &= static_cast<uint8_t>(~kBlockBoth);
        }
    }
    cost = EntryCost(*e, index);
    // Tested after the building, so an effect in this layer shuts a tile that the building has
    // just opened.
    if (e->effects[kBlockingEffectLayer]) {
        flags |= kBlockBoth;
        reserve |= kBlockBoth;
    }
    // The bit was taken from the plane at the top, because the assignment from the saved flags
    // would lose it.
    if (structure) {
        flags |= kTileStructure;
        reserve |= kTileStructure;
    }
}

bool ServerMap::BuildingOpens(const Building& b, uint16_t index) const {
    // The border around the play box stays shut under a building laid over
    // the map's edge: beyond a small map lies open storage.
    return !BuildingBlocks(b, index) && InPlayBox(index & 0xFF, index >> 8);
}

// Starts from the saved cost and not from the plane, so repeated calls give the same result. With
// a saved cost of 8, one effect gives 32, two give 128, and a third would give 512 and is held at
// 255.
uint8_t ServerMap::EntryCost(const TileEntry& e, uint16_t index) const {
    uint8_t cost = e.savedCost;
    if (const Building* b = AsBuilding(e.building); b && b->position && BuildingOpens(*b, index))
        cost = TerrainCost(kCrackedTerrain);
    // Each effect makes the tile dearer; saturated so the cost never wraps
    // to 0, which the step allowance divides by.
    for (Token* effect : e.effects)
        if (effect) cost = static_cast<uint8_t>(std::min(cost * 4, 255));
    return cost;
}

void ServerMap::RefreshAll() {
    // The keys are copied first, so the refresh does not run inside a walk over the table.
    std::vector<uint16_t> keys;
    keys.reserve(tileTable.GetCount());
    for (const auto& kv : tileTable) keys.push_back(kv.first);
    for (uint16_t k : keys) RefreshTile(k);
}

void ServerMap::RefreshTileEntries() {
    // Relinking comes first because the cost and building tests below follow the pointers held in
    // the entries.
    for (auto& kv : tileTable) kv.second.Relink();
    // The save keeps no cost plane: every occupied tile's cost comes again
    // from what lies on it. A building's tiles follow its footprint, which
    // the save keeps with the building rather than with the tile.
    std::vector<uint16_t> tiles;
    // This pass sets costs alone. Tiles with a building are gathered and refreshed after the walk,
    // since their flags too depend on the footprint.
    for (const auto& [index, e] : tileTable) {
        CostPlane[index] = EntryCost(e, index);
        if (e.building) tiles.push_back(index);
    }
    for (uint16_t index : tiles) RefreshTile(index);
}

// ---------------------------------------------------------------- units

int ServerMap::StepAllowance(const Unit* unit, int x, int y) const {
    // Walkers of class 1 pay for the terrain: speed 20 gives 20 on a tile of cost 8 and 5 on a
    // tile of cost 32. Classes 2 and 3 ignore the cost, a negative speed counts as 0, and a cost
    // of 0 is divided as 1.
    const int speed = std::max<int>(unit->speed, 0);
    switch (unit->GetMoveClass()) {
        case 1: return speed * 8 / std::max<int>(CostPlane[PackTile(x, y)], 1);
        case 2:
        case 3: return speed;
        default: return 0;
    }
}

int ServerMap::EnterTile(Unit* unit, int x, int y) {
    const int moveClass = unit->GetMoveClass();
    if (moveClass < 1 || moveClass > 3) return 0;
    const uint16_t index = PackTile(x, y);
    // Triggers act on ground classes alone; a flyer passes over them. They are looked at before
    // the entry is created, as a tile without one has no trigger.
    if (IsGroundClass(moveClass) && (FlagPlane[index] & kTileHasEntry)) {
        if (TileEntry* e = tileTable.Find(index)) {
            const TileTrigger t = e->trigger;
            if (t.kind == kTeleportKind) {
                // Packed in the same order as a tile index: p1 = 10 and p2 = 20 give 20 * 256 + 10
                // = 5130, the tile (10, 20). The unit is not moved here, the destination is just
                // noted.
                if (unit->aiState) unit->aiState->teleportDestination = static_cast<uint16_t>(t.p2 << 8 | t.p1);
            } else if (t.kind != 0) {
                // Every spell accepts a unit as its target, so the cast is always at the unit.
                Services().AddMoveTask(t.x, t.y, unit, t.kind, t.skill);
            }
            // This refuses even the unit that is already listed, so a ground unit must be taken
            // off its tiles before it is placed again.
            if (e->groundUnit) return 0;
        }
    }
    // The class was checked to be 1 to 3 at the top, so UnitSlot gives a slot here and needs no
    // null test.
    TileEntry* e = CreateEntry(index);
    Token** slot = UnitSlot(*e, moveClass);
    // A second flyer would leave a stale pointer behind when the first leaves.
    if (*slot && *slot != unit) {
        DropIfEmpty(index);
        return 0;
    }
    *slot = unit;
    RefreshTile(index);
    return 1;
}

// Takes the unit off one tile of its footprint. The result is 0 when the tile does not list this
// unit, which RemoveUnit takes as the sign to stop.
int ServerMap::LeaveTile(Unit* unit, int x, int y) {
    const uint16_t index = PackTile(x, y);
    if (!(FlagPlane[index] & kTileHasEntry)) return 0;
    TileEntry* e = tileTable.Find(index);
    if (!e) return 0;
    Token** slot = UnitSlot(*e, unit->GetMoveClass());
    // Another unit's slot is not ours to clear.
    if (!slot || *slot != unit) return 0;
    *slot = nullptr;
    RefreshTile(index);
    DropIfEmpty(index);
    // Records the unit's own position and not the tile passed in, so a large unit writes the same
    // value for each of its tiles. The position must still be the old one.
    if (unit->pathState && unit->position) RecordTile(unit->pathState->lastLeft, *unit->position);
    return 1;
}

// Puts the whole footprint on the map or none of it. The position is the corner with the lowest x
// and y, and its terrain alone sets the step allowance.
int ServerMap::PlaceUnit(Unit* unit) {
    if (!unit || !unit->position) return 0;
    const int s = ValidSize(unit);
    if (s == 0) return 0;
    const MapPos& pos = *unit->position;
    const int x = pos.GetX(), y = pos.GetY();
    if (unit->pathState) {
        unit->pathState->stepAllowance = static_cast<uint16_t>(StepAllowance(unit, x, y));
        RecordTile(unit->pathState->lastEntered, pos);
    }
    for (int r = 0; r < s; ++r) {
        for (int c = 0; c < s; ++c) {
            if (EnterTile(unit, x + c, y + r)) continue;
            // Give back what was taken: a unit that failed placement may be
            // deleted, and must not stay in the tile table.
            for (int k = r * s + c - 1; k >= 0; --k) {
                // k counts the tiles taken so far in row order. For size 2 failing at r = 1, c = 0
                // it runs from 1 to 0, which are the tiles (x + 1, y) and (x, y).
                const uint16_t index = PackTile(x + k % s, y + k / s);
                TileEntry* e = tileTable.Find(index);
                if (!e) continue;
                Token** slot = UnitSlot(*e, unit->GetMoveClass());
                if (slot && *slot == unit) *slot = nullptr;
                RefreshTile(index);
                DropIfEmpty(index);
            }
            return 0;
        }
    }
    // Reserves the footprint once every tile has been entered, which is what makes the unit
    // visible in ReservePlane.
    MarkUnit(unit, pos.GetIndex(), 1);
    return 1;
}

// Must run while the position still names the old tiles, since both the reservations and the
// footprint are found from it. It stops with 0 at the first tile that does not list the unit;
// tiles before that one have been left.
int ServerMap::RemoveUnit(Unit* unit) {
    if (!unit || !unit->position) return 0;
    const int s = ValidSize(unit);
    if (s == 0) return 0;
    const int x = unit->position->GetX(), y = unit->position->GetY();
    MarkUnit(unit, unit->position->GetIndex(), 2);
    for (int r = 0; r < s; ++r)
        for (int c = 0; c < s; ++c)
            if (!LeaveTile(unit, x + c, y + r)) return 0;
    return 1;
}

int ServerMap::MoveUnitTo(Unit* unit, int x, int y) {
    // A unit off the map would be placed while out of the unit list.
    if (!unit || !unit->position || unit->IsOffMap()) return 0;
    // Beyond a map smaller than the storage the planes hold open ground
    // that no border encloses: a destination a map file or a script names
    // must keep the whole footprint inside the play box.
    const int s = ValidSize(unit);
    if (s == 0 || !InPlayBox(x, y) || !InPlayBox(x + s - 1, y + s - 1)) return 0;
    // Tested before the unit is lifted, so a refused move leaves its tiles and reservations as
    // they were.
    if (!CanEnter(unit, PackTile(x, y))) return 0;
    const int oldX = unit->position->GetX(), oldY = unit->position->GetY();
    const int removed = RemoveUnit(unit);
    unit->position->SetTile(x, y);
    if (!PlaceUnit(unit)) {
        // Back where it stood rather than off every tile while it thinks it is placed.
        unit->position->SetTile(oldX, oldY);
        PlaceUnit(unit);
        return 0;
    }
    // A teleport tile the unit arrives on sends it on only once it has left
    // it: a pair that leads back would else bounce it for ever.
    if (unit->aiState) unit->aiState->teleportDestination = 0;
    if (g_serverAI) g_serverAI->OrderHold(unit);
    ReportUnitChange(unit, nullptr, 0xFFB);
    // The unit has moved in both cases; 0 here says that it was not listed on its whole old
    // footprint.
    return removed ? 1 : 0;
}

// Tests the whole footprint with the index as its lowest corner. A nonzero plane reads FlagPlane,
// the ground alone; 0 reads ReservePlane, which also carries the reservations.
int ServerMap::CanPass(const Unit* unit, uint16_t index, int plane) const {
    const int s = ValidSize(unit);
    if (s == 0) return 0;
    const uint8_t mask = PassMaskOf(unit);
    const auto& bytes = plane ? FlagPlane : ReservePlane;
    const int x = index & 0xFF, y = index >> 8;
    for (int r = 0; r < s; ++r)
        for (int c = 0; c < s; ++c)
            if (bytes[PackTile(x + c, y + r)] & mask) return 0;
    return 1;
}

int ServerMap::CanEnter(const Unit* unit, uint16_t index) const {
    return CanPass(unit, index, 1) && CanPass(unit, index, 0) ? 1 : 0;
}

int ServerMap::CanStandHere(const Unit* unit) const {
    return unit && unit->position ? CanEnter(unit, unit->position->GetIndex()) : 0;
}

// Rewrites the unit's reservations in its footprint and the ring one tile wide around it. Mode 0
// holds the own footprint and the one at index, mode 1 the own footprint alone, mode 2 nothing;
// the remaining cells are released. The unit's position must be the one the reservations were made
// around, or older ones outside the ring stay behind.
void ServerMap::MarkUnit(Unit* unit, uint16_t index, int mode) {
    if (!unit || !unit->position) return;
    const int s = ValidSize(unit);
    if (s == 0) return;
    enum : uint8_t { kNone = 0, kRelease = 1, kReserveNext = 2, kReserveOwn = 3 };
    // The grid is the footprint plus one cell on each side, so 8 x 8 cells serve sizes up to 6.
    // Raising kMaxSize beyond that needs a larger array.
    std::array<std::array<uint8_t, 8>, 8> cells{};
    const int x = unit->position->GetX(), y = unit->position->GetY();
    const int side = s + 2;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) cells[j][i] = kRelease;
    if (mode == 0) {
        const int nx = index & 0xFF, ny = index >> 8;
        for (int r = 0; r < s; ++r)
            for (int c = 0; c < s; ++c) {
                // Cell (0, 0) is the tile (x - 1, y - 1). A unit of size 1 at (10, 10) stepping to
                // (11, 10) gets i = 2, j = 1; the own cell is (1, 1) and the other seven are
                // released. Parts of a footprint beyond the ring are left out.
                const int i = nx + c - (x - 1), j = ny + r - (y - 1);
                if (i >= 0 && i < side && j >= 0 && j < side) cells[j][i] = kReserveNext;
            }
    }
    // Written after the next footprint, which overlaps the own one when a large unit moves by one
    // tile. Both marks reserve the cell in the same way.
    if (mode == 0 || mode == 1)
        for (int r = 1; r <= s; ++r)
            for (int c = 1; c <= s; ++c) cells[r][c] = kReserveOwn;

    const int moveClass = unit->GetMoveClass();
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            const uint16_t tile = PackTile(x - 1 + i, y - 1 + j);
            if (cells[j][i] == kRelease) {
                if (!(FlagPlane[tile] & kTileHasEntry)) continue;
                TileEntry* e = tileTable.Find(tile);
                if (!e) continue;
                Token** slot = ReservationSlot(*e, moveClass);
                // A reservation held by another unit is left alone.
                if (slot && *slot == unit) *slot = nullptr;
                RefreshTile(tile);
                DropIfEmpty(tile);
            } else {
                TileEntry* e = CreateEntry(tile);
                Token** slot = ReservationSlot(*e, moveClass);
                // The first to reserve keeps the tile: a taken slot is not overwritten, and the
                // caller is not told.
                if (slot && !*slot) *slot = unit;
                RefreshTile(tile);
                // For a move class without a reservation slot the entry just created may still be
                // empty, and goes again.
                DropIfEmpty(tile);
            }
        }
    // Keeps which tile the last marking was for: the next tile in mode 0, the own tile in mode 1,
    // and 0 once released.
    if (unit->pathState)
        unit->pathState->markIndex = mode == 0 ? index : mode == 1 ? unit->position->GetIndex() : 0;
}

// ---------------------------------------------------------------- queries

Token* ServerMap::GetAirUnitAt(uint16_t index) const {
    // The flag bit is tested first, so a tile without an entry costs no table lookup. The queries
    // below do the same.
    const TileEntry* e = FlagPlane[index] & kTileHasEntry ? tileTable.Find(index) : nullptr;
    return e ? e->flyingUnit : nullptr;
}

Token* ServerMap::GetBuildingAt(uint16_t index) const {
    const TileEntry* e = FlagPlane[index] & kTileHasEntry ? tileTable.Find(index) : nullptr;
    return e ? e->building : nullptr;
}

Token* ServerMap::GetSackAt(uint16_t index) const {
    const TileEntry* e = FlagPlane[index] & kTileHasEntry ? tileTable.Find(index) : nullptr;
    return e ? e->sack : nullptr;
}

Token* const* ServerMap::GetTileEffects(uint16_t index) {
    // The result points into a copy shared by the whole map. The next call that finds an entry,
    // also one made through GetEffectAt, overwrites it, so read what is needed before asking
    // again.
    if (!(FlagPlane[index] & kTileHasEntry) || !tileTable.Lookup(index, scratchEntry)) return nullptr;
    return scratchEntry.effects.data();
}

Token* ServerMap::GetEffectAt(int layer, uint16_t index) {
    if (layer < 0 || layer >= TileEntry::kEffectLayers) return nullptr;
    Token* const* slots = GetTileEffects(index);
    return slots ? slots[layer] : nullptr;
}

TokenList* ServerMap::UnitsAround(uint16_t index, int radius) {
    // The returned list belongs to the map and is emptied by the next call; a caller that needs
    // two results at once must copy the first.
    scratchList.RemoveAll();
    ForEachUnitAround(index, radius, [this](Token* u) {
        scratchList.Add(u);
        return false;
    });
    return &scratchList;
}

// Walks the whole unit list and measures to each unit's position tile, so a large unit whose edge
// alone is in range is not found. The range is inclusive, and the list is emptied even when there
// are no units.
void ServerMap::UnitsWithin(uint16_t index, int range, TokenList* list) {
    if (!list) return;
    list->RemoveAll();
    if (!g_unitList) return;
    TokenIterator it;
    for (Token* t = it.First(g_unitList); t; t = it.Next())
        if (t->position && GetTileDistance(t->position->GetIndex(), index) <= range) list->Add(t);
}

void ServerMap::FindSackTiles(const Unit* unit, int firstOnly) {
    sackTiles.clear();
    if (!unit || !unit->position) return;
    const uint16_t own = unit->position->GetIndex();
    // The unit's own tile needs no test of its footprint, since it already stands there.
    if (GetSackAt(own)) {
        sackTiles.push_back(own);
        if (firstOnly) return;
    }
    const int x = own & 0xFF, y = own >> 8;
    auto consider = [&](int tx, int ty) {
        const uint16_t tile = PackTile(tx, ty);
        if (GetSackAt(tile) && FootprintFreeDynamic(unit, tile)) sackTiles.push_back(tile);
        // True tells the loops to stop, which happens only when a single tile was asked for and
        // has been found.
        return firstOnly && !sackTiles.empty();
    };
    // The scan range counts 256 to the tile: 640 gives 2 rings.
    const int vision = unit->scanRange >> 8;
    // Goes ring by ring, so nearer sacks come first in the list. For i = 1, j = -1 and j = 1 give
    // the four corners, and j = 0 gives the four sides.
    for (int i = 1; i <= vision; ++i)
        for (int j = -i; j <= i; ++j) {
            if (consider(x + j, y + i) || consider(x + j, y - i)) return;
            // The corners were already looked at as part of the rows above, and would be listed
            // twice.
            if (std::abs(j) != i && (consider(x + i, y + j) || consider(x - i, y + j))) return;
        }
}

// ---------------------------------------------------------------- sacks, buildings, effects, triggers

int ServerMap::PlaceSack(Token* sack) {
    if (!sack || !sack->position) return 0;
    const uint16_t index = sack->position->GetIndex();
    // ReservePlane also carries what buildings and effects block, so a sack is refused there as
    // well as on impassable terrain. A tile holds one sack.
    if (ReservePlane[index] & kTileImpassable) return 0;
    if (GetSackAt(index)) return 0;
    CreateEntry(index)->sack = sack;
    RefreshTile(index);
    return 1;
}

int ServerMap::RemoveSack(Token* sack) {
    if (!sack || !sack->position) return 0;
    // The tile is found through the sack's position, so take the sack off the map before moving
    // it.
    const uint16_t index = sack->position->GetIndex();
    if (!(FlagPlane[index] & kTileHasEntry)) return 0;
    TileEntry* e = tileTable.Find(index);
    if (!e) return 0;
    e->sack = nullptr;
    RefreshTile(index);
    DropIfEmpty(index);
    return 1;
}

// Claims the tiles that the footprint occupies, row by row. On a tile that already has a building
// it stops with 0 and keeps those claimed so far; UnregisterBuilding can clear them, as it passes
// over tiles that list another building.
int ServerMap::RegisterBuilding(Building* building) {
    if (!building || !building->position) return 0;
    const int x0 = building->position->GetX(), y0 = building->position->GetY();
    for (int r = 0; r < building->height; ++r)
        for (int c = 0; c < building->width; ++c) {
            if (!building->OccupiesTile(c, r)) continue;
            const uint16_t index = PackTile(x0 + c, y0 + r);
            if (GetBuildingAt(index)) return 0;
            CreateEntry(index)->building = building;
            RefreshTile(index);
        }
    return 1;
}

int ServerMap::UnregisterBuilding(Building* building) {
    if (!building || !building->position) return 0;
    const int x0 = building->position->GetX(), y0 = building->position->GetY();
    for (int r = 0; r < building->height; ++r)
        for (int c = 0; c < building->width; ++c) {
            if (!building->OccupiesTile(c, r)) continue;
            const uint16_t index = PackTile(x0 + c, y0 + r);
            TileEntry* e = (FlagPlane[index] & kTileHasEntry) ? tileTable.Find(index) : nullptr;
            // A tile that lists another building is skipped and not treated as a failure.
            if (!e || e->building != building) continue;
            e->building = nullptr;
            RefreshTile(index);
            DropIfEmpty(index);
        }
    return 1;
}

int ServerMap::AddEffect(Token* effect, int layer, uint16_t index) {
    if (!effect || layer < 0 || layer >= TileEntry::kEffectLayers) return 0;
    TileEntry* e = CreateEntry(index);
    // Takes the layer over from an effect that may already be there.
    e->effects[layer] = effect;
    // Counted afresh and not raised by one, so replacing an effect in the same layer does not
    // count it twice. StepSpeed reads this number.
    e->layerCount = static_cast<uint8_t>(std::count_if(e->effects.begin(), e->effects.end(), [](Token* t) { return t; }));
    RefreshTile(index);
    return 1;
}

int ServerMap::RemoveEffect(Token* effect, int layer, uint16_t index) {
    if (layer < 0 || layer >= TileEntry::kEffectLayers) return 0;
    if (!(FlagPlane[index] & kTileHasEntry)) return 0;
    TileEntry* e = tileTable.Find(index);
    // An effect whose layer has since been taken by another must not remove its successor.
    if (!e || e->effects[layer] != effect) return 0;
    e->effects[layer] = nullptr;
    e->layerCount = static_cast<uint8_t>(std::count_if(e->effects.begin(), e->effects.end(), [](Token* t) { return t; }));
    RefreshTile(index);
    DropIfEmpty(index);
    return 1;
}

int ServerMap::SetTileTrigger(uint16_t index, const TileTrigger& trigger) {
    if (ReservePlane[index] & kTileImpassable) return 0;
    if (FlagPlane[index] & kTileHasEntry) {
        if (TileEntry* e = tileTable.Find(index)) {
            const bool had = e->trigger.kind != 0;
            e->trigger = trigger;
            // The planes do not depend on triggers, so no refresh is needed. 1 says the tile had
            // no trigger before and 0 that one was replaced; a refusal on an impassable tile also
            // gives 0.
            return had ? 0 : 1;
        }
    }
    CreateEntry(index)->trigger = trigger;
    RefreshTile(index);
    DropIfEmpty(index);  // a trigger of kind 0 leaves nothing
    return 1;
}
