/*
 * Runs one path search on a map and returns its result by value, leaving the unit's own lists as
 * they were. Search spreads wave values outward from the start in alternating passes between two
 * tile lists. It then walks back from the target, or from the nearest tile the wave reached, to
 * build the step list. The walk back and both nearest-tile lookups read the shared wave member, so
 * they only make sense after the passes have filled it.
 */
#pragma once
// The path search written the straightforward way: a whole wave plane of its
// own filled before every search, coordinate frontiers, the footprint read
// tile by tile for every neighbour of a block unit, the centre included.
// The map's search must give the same path lists and the same whole plane.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "world/player.h"
#include "world/unit.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace path_ref {

constexpr uint16_t kUnvisited = 0xFFFF;
// Cap on each tile list. A tile met when the list is full still gets its wave value but is not
// queued.
constexpr int kFrontier = 4096;

// The widest map, open but for its border, every tile a cost of 1-60: a
// wave over it re-queues far more tiles in a pass than a frontier holds.
inline std::unique_ptr<ServerMap> WideVariedMap(uint32_t seed) {
    auto big = std::make_unique<ServerMap>();
    big->width = big->height = 256;
    big->playX1 = big->playY1 = 247;
    big->FlagPlane.fill(0);
    big->MarkBorder();
    // Copied after MarkBorder so that both planes carry the same border.
    big->ReservePlane = big->FlagPlane;
    std::mt19937 rng(seed);
    // The raw generator output is fixed by the standard, so a seed gives the same costs with every
    // library. The 1 + keeps zero costs out.
    for (auto& c : big->CostPlane) c = static_cast<uint8_t>(1 + rng() % 60);
    return big;
}

struct Outcome {
    PathStepList path;      // the list the search wrote
    bool unreachable = false;  // the owner was told the target cannot be reached
    int countA = -1, countB = -1;  // the frontier counts left, when it searched
};

class ReferenceSearch {
public:
    ReferenceSearch() : wave(kMapPlaneSize, kUnvisited) {}

    // Searches as ServerMap::SearchPath does; the unit's own marks are lifted
    // on the map for a dynamic search and put back after.
    Outcome Search(ServerMap& map, Unit* unit, int sx, int sy, int tx, int ty, bool isStatic, Unit* targetUnit) {
        Outcome out;
        PathStepList& list = isStatic ? unit->pathA : unit->pathB;
        // Starts from the unit's present list, so a dynamic search that finds nowhere to go
        // returns the old pathB unchanged.
        out.path = list;
        if (isStatic) out.path.clear();
        // Must come before the scan-ahead settings are read for the budget; it changes them on the
        // map itself.
        map.ClampPathSettings();
        const int s = unit->GetSize();
        const int d = ServerMap::TileDistanceXY(sx, sy, tx, ty);
        if (d == 0) return out;
        const uint16_t start = PackTile(sx, sy), target = PackTile(tx, ty);
        const uint8_t mask = unit->pathState ? unit->pathState->passMask : UnitPathState::kPassWalker;
        const bool costed = unit->GetMoveClass() == 1;
        // A reference, not a copy: lifting the unit's marks below has to show in the footprint
        // checks.
        const std::array<uint8_t, kMapPlaneSize>& plane = isStatic ? map.FlagPlane : map.ReservePlane;
        const uint16_t own = unit->position->GetIndex();
        // No return may come between this and the matching call with 1 after the passes, or the
        // unit's marks would stay lifted.
        if (!isStatic) map.MarkUnit(unit, own, 2);

        // p is the footprint's top-left tile; x sits in the low byte, so a row down adds 256.
        auto footprintFree = [&](uint16_t p) {
            for (int j = 0; j < s; ++j)
                for (int i = 0; i < s; ++i)
                    if (plane[static_cast<uint16_t>(p + i + j * 256)] & mask) return false;
            return true;
        };
        // Price of entering n; TraceBack has to use the same formula. A costed diagonal is one and
        // a half times the cost, rounded down: 8 gives 12, 1 gives 1. Reading 0 as 1 makes every
        // step raise the value.
        auto step = [&](uint16_t n, bool diagonal) {
            const uint32_t c = map.CostPlane[n] ? map.CostPlane[n] : 1u;
            return costed ? (diagonal ? c + c / 2 : c) : (diagonal ? 3u : 2u);
        };
        std::fill(wave.begin(), wave.end(), kUnvisited);
        wave[start] = 0;
        const int ahead = isStatic ? map.StaticScanAhead : map.DynamicScanAhead;
        int budget;
        if (s == 1) {
            // With a scan ahead of 5, d = 24 gives 24 + 6 = 30 passes, while d = 20 gives 20 + 5 =
            // 25 because 5 is not above 5.
            budget = (d / 4 > ahead) ? d + d / 4 : d + ahead;
            const bool human = unit->owner && unit->owner->isComputer == 0;
            // Only a free target earns the long budget; a blocked one keeps the short limit.
            if (isStatic && human && footprintFree(target)) budget = 1000;
        } else {
            budget = d + ahead;
        }
        std::vector<uint8_t> ax{static_cast<uint8_t>(sx)}, ay{static_cast<uint8_t>(sy)}, bx, by;
        // One pass over a coordinate list; the walker takes its neighbours
        // diagonals first, the block unit column by column.
        auto expand = [&](const std::vector<uint8_t>& srcX, const std::vector<uint8_t>& srcY,
                          std::vector<uint8_t>& dstX, std::vector<uint8_t>& dstY) {
            static constexpr int kWalker[8][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}, {0, -1}, {-1, 0}, {1, 0}, {0, 1}};
            // The centre entry never changes anything, since a step adds at least 1 to the tile's
            // own value.
            static constexpr int kBlock[9][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 0},
                                                 {0, 1},   {1, -1}, {1, 0},  {1, 1}};
            for (size_t k = 0; k < srcX.size(); ++k) {
                const int x = srcX[k], y = srcY[k];
                // Read when the tile is expanded, not when it was queued, so a value lowered in
                // the meantime is the one that spreads.
                const uint32_t base = wave[PackTile(x, y)];
                const int count = s == 1 ? 8 : 9;
                for (int m = 0; m < count; ++m) {
                    const int ox = s == 1 ? kWalker[m][0] : kBlock[m][0];
                    const int oy = s == 1 ? kWalker[m][1] : kBlock[m][1];
                    const uint16_t n = PackTile(x + ox, y + oy);
                    if (!footprintFree(n)) continue;
                    const uint32_t cand = base + step(n, ox != 0 && oy != 0);
                    // A tile is queued again each time its value drops. Sums of 0xFFFF or more
                    // never pass this test, so the narrowing below loses nothing.
                    if (cand < wave[n]) {
                        wave[n] = static_cast<uint16_t>(cand);
                        if (dstX.size() < kFrontier) {
                            dstX.push_back(static_cast<uint8_t>(n & 0xFF));
                            dstY.push_back(static_cast<uint8_t>(n >> 8));
                        }
                    }
                }
            }
        };
        int i = 0;
        // The target is checked only after a pair of passes, so an odd budget of 25 runs up to 26.
        // The wave stops soon after reaching the target, which may leave a cheaper, longer way
        // unfound.
        while (wave[target] == kUnvisited && !ax.empty() && i < budget) {
            bx.clear();
            by.clear();
            expand(ax, ay, bx, by);
            ++i;
            ax.clear();
            ay.clear();
            expand(bx, by, ax, ay);
            ++i;
        }
        if (!isStatic) map.MarkUnit(unit, own, 1);
        out.countA = static_cast<int>(ax.size());
        out.countB = static_cast<int>(bx.size());

        if (wave[target] != kUnvisited) {
            TraceBack(map, out.path, costed, sx, sy, tx, ty);
        } else if (isStatic) {
            // The ring limit is exclusive: d = 20 gives 9, so rings 1 to 8 are looked at. A result
            // of 0 means nothing was reached there.
            const uint16_t near = NearestReached(map, target, d / 4 + 4);
            const TileEntry* entry = (map.FlagPlane[target] & kTileHasEntry) ? map.tileTable.Find(target) : nullptr;
            const bool building = entry && entry->building;
            const int away = near ? ServerMap::GetTileDistance(near, target) : 255;
            // A path may still be returned along with this flag: with the nearest tile 3 away, the
            // unit walks there and the target counts as unreachable.
            out.unreachable = building ? away > 2 : away > 1;
            if (near == 0)
                out.path.clear();
            else
                TraceBack(map, out.path, costed, sx, sy, near & 0xFF, near >> 8);
        } else {
            const uint16_t near = targetUnit ? NearestToUnit(map, unit, targetUnit) : NearestReached(map, target, 8);
            if (near != 0) TraceBack(map, out.path, costed, sx, sy, near & 0xFF, near >> 8);
        }
        return out;
    }

    // Indexed by packed tile. A search whose start is its target returns before the refill and
    // leaves the previous values here.
    std::vector<uint16_t> wave;

private:
    // Builds the list from the end towards the start by inserting at the front, then drops the
    // start tile. If the end is the start, the list comes out empty.
    void TraceBack(const ServerMap& map, PathStepList& list, bool costed, int sx, int sy, int ex, int ey) const {
        list.clear();
        int cx = ex & 0xFF, cy = ey & 0xFF;
        list.insert(list.begin(), PackTile(cx, cy));
        int steps = 0;
        while (cx != (sx & 0xFF) || cy != (sy & 0xFF)) {
            if (++steps > 1000) {
                list.clear();
                return;
            }
            // The cost of the tile being left, which is the one the wave paid to enter it from any
            // neighbour.
            const uint32_t c0 = map.CostPlane[PackTile(cx, cy)];
            const uint32_t c = c0 ? c0 : 1u;
            uint32_t best = kUnvisited;
            int bx = -1, by = -1;
            // The centre is scored too but cannot win on a finished wave: it scores above the
            // tile's own value, while the neighbour the wave came from scores no more than that
            // value.
            for (int ox = -1; ox <= 1; ++ox)
                for (int oy = -1; oy <= 1; ++oy) {
                    const int nx = cx + ox, ny = cy + oy;
                    if (!map.InPlayBox(nx, ny)) continue;
                    const uint16_t w = wave[PackTile(nx, ny)];
                    if (w == kUnvisited) continue;
                    const bool diagonal = ox != 0 && oy != 0;
                    const uint32_t value = w + (costed ? (diagonal ? c + c / 2 : c) : (diagonal ? 3u : 2u));
                    if (diagonal ? value < best : value <= best) {
                        best = value;
                        bx = nx;
                        by = ny;
                    }
                }
            if (bx < 0) {
                list.clear();
                return;
            }
            cx = bx;
            cy = by;
            list.insert(list.begin(), PackTile(cx, cy));
        }
        list.erase(list.begin());
    }

    // The lowest wave value of the play box seen so far, the first of equals.
    void Keep(const ServerMap& map, int x, int y, uint32_t& best, uint16_t& bestIndex) const {
        // Checked before packing, because callers pass coordinates that may be negative or past
        // the edge.
        if (!map.InPlayBox(x, y)) return;
        const uint16_t p = PackTile(x, y);
        if (wave[p] < best) {
            best = wave[p];
            bestIndex = p;
        }
    }

    uint16_t NearestReached(const ServerMap& map, uint16_t target, int rings) const {
        const int tx = target & 0xFF, ty = target >> 8;
        // The closest ring with a reached tile decides, even if a wider one holds a lower wave
        // value. The target's own tile is not looked at.
        for (int r = 1; r < rings; ++r) {
            uint32_t best = kUnvisited;
            uint16_t bestIndex = 0;
            auto look = [&](int x, int y) { Keep(map, x, y, best, bestIndex); };
            for (int j = -r; j <= r; ++j) {
                look(tx + j, ty + r);
                look(tx + j, ty - r);
                look(tx + r, ty + j);
                look(tx - r, ty + j);
            }
            if (best != kUnvisited) return bestIndex;
        }
        return 0;
    }

    // Numbers directions 0 to 15 clockwise from north, with k running from steep (0) to flat (3)
    // in each quarter. A dx of 0 counts as west and a dy of 0 as north, so (0, 0) gives k = 1 and
    // sector 14.
    static int Sector16(int dx, int dy) {
        const int ax = std::abs(dx), ay = std::abs(dy);
        const int k = ay > 2 * ax ? 0 : ay >= ax ? 1 : ay >= ax / 2 ? 2 : 3;
        const bool east = dx > 0, south = dy > 0;
        if (east && !south) return k;
        if (east && south) return 7 - k;
        if (!east && south) return 8 + k;
        return 15 - k;
    }

    // Follows the line between the centres to a rectangle edge, in 1/256 tile, and returns the
    // tile there. The clamp keeps it within lo to hi: for hi = 23 the limit is 6143, and 6143 >> 8
    // is 23. The callers' choice of side makes den 0 only when the centres coincide; num is then 0
    // too and the result is the tile of along.
    static int Crossing(float along, float num, float den, float offset, int lo, int hi) {
        if (den == 0.0f) den = 1.0f;
        const float v = std::clamp(along + num / den * offset, static_cast<float>(lo) * 256.0f,
                                   static_cast<float>(hi) * 256.0f + 255.0f);
        return static_cast<int>(v) >> 8;
    }

    uint16_t NearestToUnit(const ServerMap& map, const Unit* unit, const Unit* target) const {
        if (!target->position) return 0;
        const int s = unit->GetSize(), S = target->GetSize();
        const int tx = target->position->GetX(), ty = target->position->GetY();
        // Top-left positions at which the searcher just touches the target. With s = 2, S = 1 and
        // tx = 30, left is 28 (covering 28 and 29) and right is 31.
        int left = tx - s, right = tx + S, top = ty - s, bottom = ty + S;
        const int tcx = target->GetCenterX(), tcy = target->GetCenterY();
        const int ucx = unit->GetCenterX(), ucy = unit->GetCenterY();
        // Adding 2 centres each side on its axis: sectors 14, 15, 0 and 1 give 0 (top), 2-5 right,
        // 6-9 bottom, 10-13 left.
        const int side = ((Sector16(ucx - tcx, ucy - tcy) + 2) >> 2) & 3;
        const float fdx = static_cast<float>(tcx - ucx), fdy = static_cast<float>(tcy - ucy);
        static constexpr int kStep[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};  // E S W N
        static constexpr int kClockwise[4] = {0, 1, 2, 3};
        static constexpr int kCounter[4] = {2, 3, 0, 1};
        uint32_t best = kUnvisited;
        uint16_t bestIndex = 0;
        for (int rect = 0; rect < 8; ++rect) {
            int ax, ay;
            if (side == 0 || side == 2) {
                ay = side == 0 ? top : bottom;
                ax = Crossing(static_cast<float>(tcx), fdx, fdy, static_cast<float>(ay * 256 + 128 - tcy), left, right);
            } else {
                ax = side == 3 ? left : right;
                ay = Crossing(static_cast<float>(tcy), fdy, fdx, static_cast<float>(ax * 256 + 128 - tcx), top, bottom);
            }
            int bx = ax, by = ay;
            // Two walkers leave the same tile in opposite directions, so among equal wave values
            // the one nearest the crossing is kept, clockwise first.
            int dirA = kClockwise[side], dirB = kCounter[side];
            auto look = [&](int x, int y) { Keep(map, x, y, best, bestIndex); };
            // Half the way round plus one: a rectangle with sides of 3 has 12 tiles, and 7 looks
            // by each walker cover them, meeting at the far tile. The cap of 101 leaves part of a
            // very large one unseen.
            const int steps = std::min((right - left) + (bottom - top) + 1, 101);
            for (int k = 0; k < steps; ++k) {
                look(ax, ay);
                look(bx, by);
                // Turns are decided after looking and before moving, so a walker standing on a
                // corner changes direction there instead of leaving the rectangle.
                if (dirA == 0 && ax >= right) dirA = 1;
                else if (dirA == 1 && ay >= bottom) dirA = 2;
                else if (dirA == 2 && ax <= left) dirA = 3;
                else if (dirA == 3 && ay <= top) dirA = 0;
                if (dirB == 2 && bx <= left) dirB = 1;
                else if (dirB == 1 && by >= bottom) dirB = 0;
                else if (dirB == 0 && bx >= right) dirB = 3;
                else if (dirB == 3 && by <= top) dirB = 2;
                ax += kStep[dirA][0];
                ay += kStep[dirA][1];
                bx += kStep[dirB][0];
                by += kStep[dirB][1];
            }
            if (best != kUnvisited) return bestIndex;
            // Nothing reached on this rectangle, so the next one lies a tile further out on every
            // side.
            --left;
            --top;
            ++right;
            ++bottom;
        }
        return 0;
    }
};

}  // namespace path_ref
