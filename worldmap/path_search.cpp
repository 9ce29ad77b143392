// Wave search over the map's WavePlane: rounds of label-correcting expansion
// between two frontier lists with a round budget, then a walk back from the
// target along falling values. Every buffer is a member of the map, so a
// search allocates nothing once the unit's path lists have grown.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "services/server_services.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "worldmap/ai_records.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace {

constexpr uint16_t kUnvisited = 0xFFFF;
constexpr int kFrontierSize = CoordFrontier::kSize;
constexpr int kLongSearchBudget = 1000;
constexpr int kTraceBackLimit = 1000;
constexpr int kGroupOrderStartGuard = 18;
constexpr uint8_t kAIActionSeekWay = 5;

// Neighbours in the order the expansion takes them: the diagonals first.
constexpr int kWalkerOffsets[8] = {-257, -255, 255, 257, -256, -1, 1, 256};

uint8_t PassMaskOf(const Unit* unit) {
    return unit->pathState ? unit->pathState->passMask : UnitPathState::kPassWalker;
}

// A cost of 0 (three effect layers shift it out of the byte) would let the
// wave stand still; the search counts such a tile as cost 1.
inline uint32_t StraightCost(uint8_t cost) { return cost ? cost : 1u; }
inline uint32_t DiagonalCost(uint8_t cost) {
    const uint32_t c = StraightCost(cost);
    return c + c / 2;
}

bool IsComputerOwned(const Unit* unit) { return !unit->owner || unit->owner->isComputer != 0; }

// Walker pass: expand the src frontier into dst. A tile whose value drops
// is queued again; a pass that would queue more than the list holds stores
// the better value but does not queue the tile.
template <bool Costed>
void ExpandWalker(uint16_t* wave, const uint8_t* plane, const uint8_t* cost, uint8_t mask, const uint16_t* src,
                  int srcCount, uint16_t* dst, uint16_t& dstCount) {
    int count = dstCount;
    for (int k = 0; k < srcCount; ++k) {
        const uint16_t c = src[k];
        const uint32_t base = wave[c];
        for (int d = 0; d < 8; ++d) {
            const uint16_t n = static_cast<uint16_t>(c + kWalkerOffsets[d]);
            if (plane[n] & mask) continue;
            uint32_t cand;
            if constexpr (Costed) {
                cand = base + (d < 4 ? DiagonalCost(cost[n]) : StraightCost(cost[n]));
            } else {
                cand = base + (d < 4 ? 3u : 2u);
            }
            if (cand < wave[n]) {
                wave[n] = static_cast<uint16_t>(cand);
                if (count < kFrontierSize) dst[count++] = n;
            }
        }
    }
    dstCount = static_cast<uint16_t>(count);
}

}  // namespace

PathStepList& ServerMap::StaticPath(Unit* unit) { return unit->pathA; }
PathStepList& ServerMap::DynamicPath(Unit* unit) { return unit->pathB; }

void ServerMap::ClampPathSettings() {
    StaticScanAhead = std::clamp(StaticScanAhead, 0, 255);
    DynamicScanAhead = std::clamp(DynamicScanAhead, 0, 255);
    // The counters compared with the rates are bytes: a rate of 255 or more
    // would never let them exceed it.
    StaticRefreshRate = std::clamp(StaticRefreshRate, 0, 254);
    DynamicRefreshRate = std::clamp(DynamicRefreshRate, 0, 254);
    StaticIsntNeeded = std::clamp(StaticIsntNeeded, 0, 255);
    // Planning reads the static list at this position only when the list is
    // longer than StaticIsntNeeded.
    DynamicByStaticLookup = std::clamp(DynamicByStaticLookup, 0, StaticIsntNeeded);
    SpeedMultiplier = std::clamp(SpeedMultiplier, 1, 255);
}

bool ServerMap::FootprintFreeStatic(const Unit* unit, uint16_t index) const {
    const int s = unit->GetSize();
    const uint8_t mask = PassMaskOf(unit);
    for (int j = 0; j < s; ++j)
        for (int i = 0; i < s; ++i)
            if (FlagPlane[static_cast<uint16_t>(index + i + j * 256)] & mask) return false;
    return true;
}

bool ServerMap::FootprintFreeDynamic(const Unit* unit, uint16_t index) const {
    const int s = unit->GetSize();
    const uint8_t mask = PassMaskOf(unit);
    for (int j = 0; j < s; ++j)
        for (int i = 0; i < s; ++i)
            if (ReservePlane[static_cast<uint16_t>(index + i + j * 256)] & mask) return false;
    return true;
}

void ServerMap::FindPath(Unit* unit, int targetX, int targetY, int isStatic, Unit* targetUnit) {
    if (!unit || !unit->position) return;
    SearchPath(unit, unit->position->GetX(), unit->position->GetY(), targetX, targetY, isStatic, targetUnit);
}

void ServerMap::SearchPath(Unit* unit, int startX, int startY, int targetX, int targetY, int isStatic,
                           Unit* targetUnit) {
    if (!unit || !unit->position) return;
    ClampPathSettings();
    const int s = unit->GetSize();
    if (isStatic) StaticPath(unit).clear();

    const int d = TileDistanceXY(startX, startY, targetX, targetY);
    if (d == 0) return;
    const uint16_t start = PackTile(startX, startY);
    const uint16_t target = PackTile(targetX, targetY);
    const uint8_t mask = PassMaskOf(unit);
    const bool costed = unit->GetMoveClass() == 1;
    const uint8_t* plane = isStatic ? FlagPlane.data() : ReservePlane.data();
    uint16_t* wave = WavePlane.data();

    countA = countB = 0;
    frontierA.x[0] = static_cast<uint8_t>(startX);
    frontierA.y[0] = static_cast<uint8_t>(startY);
    countA = 1;

    const uint16_t ownIndex = unit->position->GetIndex();
    if (!isStatic) MarkUnit(unit, ownIndex, 2);

    if (s == 1) {
        frontierC[0] = start;
        const int ahead = isStatic ? StaticScanAhead : DynamicScanAhead;
        int budget = (d / 4 > ahead) ? d + d / 4 : d + ahead;
        if (isStatic && !IsComputerOwned(unit) && FootprintFreeStatic(unit, target)) {
            budget = kLongSearchBudget;
            std::fill(WavePlane.begin(), WavePlane.end(), kUnvisited);
        } else {
            // A pass moves the wave one tile at most, so only the rows within
            // the budget need a reset; the rings that look for the nearest
            // reached tile around the target get theirs too, so they never
            // read a value left by an earlier search.
            const int rings = isStatic ? d / 4 + 4 : 16;
            const int r = (budget + rings) * 257 + 512;
            const int lo = std::max(static_cast<int>(start) - r, 0);
            const int hi = std::min(static_cast<int>(start) + r, kMapPlaneSize);
            std::fill(WavePlane.begin() + lo, WavePlane.begin() + hi, kUnvisited);
        }
        wave[start] = 0;
        int i = 0;
        const uint8_t* cost = CostPlane.data();
        while (wave[target] == kUnvisited && countA != 0 && i < budget) {
            countB = 0;
            if (costed)
                ExpandWalker<true>(wave, plane, cost, mask, frontierC.data(), countA, frontierD.data(), countB);
            else
                ExpandWalker<false>(wave, plane, cost, mask, frontierC.data(), countA, frontierD.data(), countB);
            ++i;
            countA = 0;
            if (costed)
                ExpandWalker<true>(wave, plane, cost, mask, frontierD.data(), countB, frontierC.data(), countA);
            else
                ExpandWalker<false>(wave, plane, cost, mask, frontierD.data(), countB, frontierC.data(), countA);
            ++i;
        }
    } else {
        std::fill(WavePlane.begin(), WavePlane.end(), kUnvisited);
        wave[start] = 0;
        const int budget = d + (isStatic ? StaticScanAhead : DynamicScanAhead);
        auto footprintFree = [&](uint16_t p) {
            return isStatic ? FootprintFreeStatic(unit, p) : FootprintFreeDynamic(unit, p);
        };
        // Block pass over the coordinate lists; the centre is part of the
        // 3 x 3 scan but can never improve its own value.
        auto expand = [&](const CoordFrontier& src, int srcCount, CoordFrontier& dst, uint16_t& dstCount) {
            int count = dstCount;
            for (int k = 0; k < srcCount; ++k) {
                const int x = src.x[k], y = src.y[k];
                const uint32_t base = wave[PackTile(x, y)];
                for (int ddx = -1; ddx <= 1; ++ddx) {
                    for (int ddy = -1; ddy <= 1; ++ddy) {
                        const uint16_t n = PackTile(x + ddx, y + ddy);
                        if (!footprintFree(n)) continue;
                        const bool diagonal = ddx != 0 && ddy != 0;
                        const uint32_t step = costed ? (diagonal ? DiagonalCost(CostPlane[n]) : StraightCost(CostPlane[n]))
                                                     : (diagonal ? 3u : 2u);
                        const uint32_t cand = base + step;
                        if (cand < wave[n]) {
                            wave[n] = static_cast<uint16_t>(cand);
                            if (count < kFrontierSize) {
                                dst.x[count] = static_cast<uint8_t>(n & 0xFF);
                                dst.y[count] = static_cast<uint8_t>(n >> 8);
                                ++count;
                            }
                        }
                    }
                }
            }
            dstCount = static_cast<uint16_t>(count);
        };
        int i = 0;
        while (wave[target] == kUnvisited && countA > 0 && i < budget) {
            countB = 0;
            expand(frontierA, countA, frontierB, countB);
            ++i;
            countA = 0;
            expand(frontierB, countB, frontierA, countA);
            ++i;
        }
    }

    if (!isStatic) MarkUnit(unit, ownIndex, 1);

    if (wave[target] != kUnvisited) {
        if (isStatic)
            TraceBackStatic(unit, startX, startY, targetX, targetY);
        else
            TraceBackDynamic(unit, startX, startY, targetX, targetY);
        return;
    }

    if (isStatic) {
        const uint16_t near = NearestReached(unit, target, d / 4 + 4);
        bool building = false;
        if (FlagPlane[target] & kTileHasEntry) {
            const TileEntry* entry = tileTable.Find(target);
            building = entry && entry->building;
        }
        const int away = near ? GetTileDistance(near, target) : 255;
        if ((building && away > 2) || (!building && away > 1)) ReportParam146(1, 0, unit->owner);
        if (unit->group && unit->group->order && unit->group->order->orderCode() == kGroupOrderStartGuard &&
            unit->aiState && unit->aiState->action == kAIActionSeekWay)
            unit->aiState->timeStamp = static_cast<uint16_t>(ServerFields().turn);
        if (near == 0)
            StaticPath(unit).clear();
        else
            TraceBackStatic(unit, startX, startY, near & 0xFF, near >> 8);
        return;
    }

    const uint16_t near = targetUnit ? NearestToUnit(unit, targetUnit) : NearestReached(unit, target, 8);
    if (near != 0) TraceBackDynamic(unit, startX, startY, near & 0xFF, near >> 8);
}

namespace {

// The walk back from end to start along falling wave values, written into
// list (first step first, end last). Only tiles of the play box are
// stepped on. The list is built back to front in place, so it allocates
// nothing once its capacity is there.
void TraceBack(const ServerMap& map, PathStepList& list, bool costed, int startX, int startY, int endX, int endY) {
    list.clear();
    const uint16_t* wave = map.WavePlane.data();
    int cx = endX & 0xFF, cy = endY & 0xFF;
    list.push_back(PackTile(cx, cy));
    int steps = 0;
    while (cx != (startX & 0xFF) || cy != (startY & 0xFF)) {
        if (++steps > kTraceBackLimit) {
            list.clear();
            return;
        }
        const uint8_t c = map.CostPlane[PackTile(cx, cy)];
        uint32_t best = kUnvisited;
        int bx = -1, by = -1;
        for (int ox = -1; ox <= 1; ++ox) {
            for (int oy = -1; oy <= 1; ++oy) {
                const int nx = cx + ox, ny = cy + oy;
                if (nx < map.playX0 || nx > map.playX1 || ny < map.playY0 || ny > map.playY1) continue;
                const uint16_t w = wave[PackTile(nx, ny)];
                if (w == kUnvisited) continue;
                const bool diagonal = ox != 0 && oy != 0;
                const uint32_t value =
                    w + (costed ? (diagonal ? DiagonalCost(c) : StraightCost(c)) : (diagonal ? 3u : 2u));
                if (diagonal ? value < best : value <= best) {
                    best = value;
                    bx = nx;
                    by = ny;
                }
            }
        }
        if (bx < 0) {
            // Nothing visited around: the end was not reached from the start.
            list.clear();
            return;
        }
        cx = bx;
        cy = by;
        list.push_back(PackTile(cx, cy));
    }
    list.pop_back();  // the start itself
    std::reverse(list.begin(), list.end());
}

}  // namespace

void ServerMap::TraceBackStatic(Unit* unit, int startX, int startY, int endX, int endY) {
    TraceBack(*this, StaticPath(unit), unit->GetMoveClass() == 1, startX, startY, endX, endY);
}

void ServerMap::TraceBackDynamic(Unit* unit, int startX, int startY, int endX, int endY) {
    TraceBack(*this, DynamicPath(unit), unit->GetMoveClass() == 1, startX, startY, endX, endY);
}

uint16_t ServerMap::NearestReached(const Unit* /*unit*/, uint16_t target, int ringLimit) const {
    const int tx = target & 0xFF, ty = target >> 8;
    for (int r = 1; r < ringLimit; ++r) {
        uint32_t best = kUnvisited;
        uint16_t bestIndex = 0;
        auto look = [&](int x, int y) {
            if (!InPlayBox(x, y)) return;
            const uint16_t p = PackTile(x, y);
            if (WavePlane[p] < best) {
                best = WavePlane[p];
                bestIndex = p;
            }
        };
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

namespace {

// 16 sectors clockwise from north of (dx, dy); dx <= 0 counts as west and
// dy <= 0 as north.
int Sector16(int dx, int dy) {
    const int ax = std::abs(dx), ay = std::abs(dy);
    int k;  // 0 nearest the vertical axis .. 3 nearest the horizontal
    if (ay > 2 * ax)
        k = 0;
    else if (ay >= ax)
        k = 1;
    else if (ay >= ax / 2)
        k = 2;
    else
        k = 3;
    const bool east = dx > 0, south = dy > 0;
    if (east && !south) return k;
    if (east && south) return 7 - k;
    if (!east && south) return 8 + k;
    return 15 - k;
}

// The start column (or row) of the rectangle walk: where the line from the
// searcher to the target crosses the side. The slope's divisor is never 0
// and the result stays on the side.
int CrossingOnSide(float along, float slopeNum, float slopeDen, float offset, int lo, int hi) {
    if (slopeDen == 0.0f) slopeDen = 1.0f;
    float v = along + slopeNum / slopeDen * offset;
    v = std::clamp(v, static_cast<float>(lo) * 256.0f, static_cast<float>(hi) * 256.0f + 255.0f);
    return static_cast<int>(v) >> 8;
}

}  // namespace

uint16_t ServerMap::NearestToUnit(const Unit* unit, const Unit* targetUnit) const {
    if (!unit->position || !targetUnit || !targetUnit->position) return 0;
    const int s = unit->GetSize();
    const int S = targetUnit->GetSize();
    const int tx = targetUnit->position->GetX(), ty = targetUnit->position->GetY();
    int left = tx - s, right = tx + S, top = ty - s, bottom = ty + S;

    const int tcx = targetUnit->GetCenterX(), tcy = targetUnit->GetCenterY();
    const int ucx = unit->GetCenterX(), ucy = unit->GetCenterY();
    const int side = ((Sector16(ucx - tcx, ucy - tcy) + 2) >> 2) & 3;
    const float fdx = static_cast<float>(tcx - ucx);
    const float fdy = static_cast<float>(tcy - ucy);

    // E, S, W, N in the four-direction table's order.
    constexpr int kE = 0, kS = 1, kW = 2, kN = 3;
    uint32_t best = kUnvisited;
    uint16_t bestIndex = 0;
    for (int rect = 0; rect < 8; ++rect) {
        int ax, ay;
        if (side == 0 || side == 2) {
            ay = side == 0 ? top : bottom;
            ax = CrossingOnSide(static_cast<float>(tcx), fdx, fdy, static_cast<float>(ay * 256 + 128 - tcy), left,
                                right);
        } else {
            ax = side == 3 ? left : right;
            ay = CrossingOnSide(static_cast<float>(tcy), fdy, fdx, static_cast<float>(ax * 256 + 128 - tcx), top,
                                bottom);
        }
        int bx = ax, by = ay;
        static constexpr int kClockwise[4] = {kE, kS, kW, kN};  // by side: top, right, bottom, left
        static constexpr int kCounter[4] = {kW, kN, kE, kS};
        int dirA = kClockwise[side], dirB = kCounter[side];
        auto look = [&](int x, int y) {
            if (!InPlayBox(x, y)) return;
            const uint16_t p = PackTile(x, y);
            if (WavePlane[p] < best) {
                best = WavePlane[p];
                bestIndex = p;
            }
        };
        const int steps = std::min((right - left) + (bottom - top) + 1, 101);
        for (int k = 0; k < steps; ++k) {
            look(ax, ay);
            look(bx, by);
            if (dirA == kE && ax >= right) dirA = kS;
            else if (dirA == kS && ay >= bottom) dirA = kW;
            else if (dirA == kW && ax <= left) dirA = kN;
            else if (dirA == kN && ay <= top) dirA = kE;
            if (dirB == kW && bx <= left) dirB = kS;
            else if (dirB == kS && by >= bottom) dirB = kE;
            else if (dirB == kE && bx >= right) dirB = kN;
            else if (dirB == kN && by <= top) dirB = kW;
            ax += fourDirections[dirA][0];
            ay += fourDirections[dirA][1];
            bx += fourDirections[dirB][0];
            by += fourDirections[dirB][1];
        }
        if (best != kUnvisited) return bestIndex;
        --left;
        --top;
        ++right;
        ++bottom;
    }
    return 0;
}
