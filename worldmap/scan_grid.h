#pragma once
// Who sees what on the server map. The line of sight runs over a 41 x 41
// window around the viewer: each window cell keeps a clearance that starts
// from the viewer's vision and is worn down by distance and by how far the
// ground rises above the viewer; a cell whose clearance stays above 0 is
// seen. The geometry (distances, the cell each ray comes from, the step
// lengths) is tabled once, so a computation is a pass over at most 19 rings
// of lookups. The scan-bit plane is the AI's per-tile record of which
// players' units see a tile.
#include <array>
#include <cstdint>

class MapPos;
class Player;
class ServerMap;
class Unit;

class ScanGrid {
public:
    static constexpr int kWindow = 41;
    static constexpr int kCentre = 20;
    static constexpr int kRow = 64;
    static constexpr int kRings = 19;
    static constexpr int kPlaneSize = 256 * 256;
    static constexpr int kDefaultScanShift = 7;
    // Above 14 the diagonal step no longer fits the 16-bit step table.
    static constexpr int kMaxScanShift = 14;

    static constexpr int WindowIndex(int u, int v) { return u * kRow + v; }

    // Reads ScanShift from "World\Data\map.reg" (7 when absent), builds the
    // tables and clears both planes.
    ScanGrid();
    ScanGrid(const ScanGrid&) = delete;
    ScanGrid& operator=(const ScanGrid&) = delete;

    // Clamps the shift into 0..kMaxScanShift and rebuilds the step table.
    void SetScanShift(int shift);

    void ClearScanBits();
    // ORs the owner's scanMask into every tile of the unit's sight circle.
    void MarkSightCircle(const Unit* unit);
    void MarkSightCircle(int x, int y, int radius, uint16_t bits);

    void ClearSeen();
    // The box that holds every tile the seen plane marks; false when none.
    bool GetSeenBox(int& x0, int& y0, int& x1, int& y1) const {
        x0 = seenX0_, y0 = seenY0_, x1 = seenX1_, y1 = seenY1_;
        return x0 <= x1;
    }
    // Marks in the seen plane the tiles the unit sees from its tile.
    void ComputeLineOfSight(const Unit* unit);
    void ComputeLineOfSight(int x, int y, int vision);

    // The scan bits of the position's tile that belong to the player.
    uint16_t IsSeenBy(const MapPos& pos, const Player* player) const;

    // The vision value a unit looks with: whole tiles of its sight range.
    static int VisionOf(const Unit* unit);

    std::array<uint16_t, kPlaneSize> scanBits{};
    std::array<uint16_t, kWindow * kRow> distance{};
    // Per window cell, the step (du, dv) to the cell one step nearer the centre.
    std::array<std::array<int8_t, 2>, kWindow * kRow> previousCell{};
    std::array<int32_t, kWindow * kRow> clearance{};
    std::array<int16_t, kWindow * kRow> step{};
    int32_t unit = 1 << kDefaultScanShift;
    int32_t scanShift = kDefaultScanShift;  // "Scanning" / "ScanShift"
    std::array<uint8_t, kPlaneSize> seen{};
    ServerMap* map = nullptr;

private:
    void BuildGeometry();
    void BuildSteps();

    // previousCell as one window-index offset, for the ray loop.
    std::array<int16_t, kWindow * kRow> previousOffset_{};
    int32_t builtShift_ = -1;  // the shift the step table was built for
    // Tiles the seen plane may hold since the last clear, so clearing costs
    // one window rather than the whole plane. Empty when x0 > x1.
    int seenX0_ = 0, seenY0_ = 0, seenX1_ = -1, seenY1_ = -1;
};
