/*
 * Works out what units can see on a 256 by 256 grid, in two separate layers. MarkSightCircle ORs
 * an owner's bits into scanBits over a plain circle, and IsSeenBy tests them against a player's
 * mask. ComputeLineOfSight instead spreads ring by ring over the terrain heights and sets cells in
 * seen, adding to earlier calls until ClearSeen. The constructor builds its tables, geometry first
 * because the step costs read the squared distances.
 */
#include "worldmap/scan_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "resources/registry.h"
#include "resources/res_file.h"
#include "world/player.h"
#include "world/unit.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace {

constexpr const char* kMapSettingsFile = "World\\Data\\map.reg";
constexpr int kSide = 256;

int Sign(int a) { return (a > 0) - (a < 0); }

int ReadScanShift() {
    CRegistry registry;
    try {
        CResFile file(kMapSettingsFile, CFile::modeRead | CFile::shareDenyNone);
        registry.Read(file);
    } catch (const std::exception&) {
        // No settings file: the default shift.
    }
    return GetIntSetting(registry, kMapSettingsFile, "Scanning", "ScanShift", ScanGrid::kDefaultScanShift);
}

}  // namespace

ScanGrid::ScanGrid() {
    BuildGeometry();
    SetScanShift(ReadScanShift());
}

void ScanGrid::SetScanShift(int shift) {
    // ReadScanShift passes the setting on unchecked; the clamp bounds it before it is used as a
    // shift count.
    scanShift = std::clamp(shift, 0, kMaxScanShift);
    unit = 1 << scanShift;
    BuildSteps();
}

void ScanGrid::BuildGeometry() {
    for (int u = 0; u < kWindow; ++u) {
        for (int v = 0; v < kWindow; ++v) {
            const int du = u - kCentre, dv = v - kCentre;
            const int au = std::abs(du), av = std::abs(dv);
            const int c = WindowIndex(u, v);
            distance[c] = static_cast<uint16_t>(du * du + dv * dv);
            // Rays run mostly along u while |v| < |u|/2, mostly along v while
            // |v| > 2|u|, and diagonally between; (+-1, 0) falls into the
            // diagonal case with a zero v step, which is straight back along u.
            int su = -Sign(du), sv = -Sign(dv);
            if (av < au / 2)
                sv = 0;
            else if (av > 2 * au)
                su = 0;
            // Except at the centre, each case shortens the longer axis by one, so the previous
            // cell lies exactly one ring further in.
            previousCell[c] = {static_cast<int8_t>(su), static_cast<int8_t>(sv)};
            previousOffset_[c] = static_cast<int16_t>(su * kRow + sv);
        }
    }
}

void ScanGrid::BuildSteps() {
    for (int u = 0; u < kWindow; ++u) {
        for (int v = 0; v < kWindow; ++v) {
            const int du = u - kCentre, dv = v - kCentre;
            const int m = std::max(std::abs(du), std::abs(dv));
            const int c = WindowIndex(u, v);
            // Spreads the straight-line distance over the m moves to the centre: at (3, 4) with a
            // shift of 3, 5 * 8 / 4 gives 10. The centre itself would divide by zero.
            step[c] = m == 0 ? 0
                             : static_cast<int16_t>(std::floor(std::sqrt(static_cast<double>(distance[c])) * unit / m));
        }
    }
    builtShift_ = scanShift;
}

void ScanGrid::ClearScanBits() { scanBits.fill(0); }

void ScanGrid::MarkSightCircle(const Unit* u) {
    if (!u || !u->position || !u->owner || !u->pathState) return;
    MarkSightCircle(u->position->x, u->position->y, u->pathState->sightRadius, u->owner->scanMask);
}

void ScanGrid::MarkSightCircle(int x, int y, int radius, uint16_t bits) {
    if (bits == 0 || radius < 0) return;
    // Row by row: the half-width of the circle shrinks as v grows. Rows and
    // columns are clipped to the storage, so a circle at the edge never
    // wraps into the row beside it.
    const int limit = (radius + 1) * (radius + 1);
    // Carried from row to row, as it can only shrink. For radius 3 the limit is 16: row 2 keeps 3
    // (9 + 4 = 13), row 3 drops to 2 (4 + 9 = 13).
    int half = radius;
    for (int v = 0; v <= radius; ++v) {
        while (half >= 0 && half * half + v * v >= limit) --half;
        if (half < 0) break;
        const int x0 = std::max(0, x - half), x1 = std::min(kSide - 1, x + half);
        if (x0 > x1) continue;
        for (int row : {y - v, y + v}) {
            if (row < 0 || row >= kSide) continue;
            uint16_t* p = &scanBits[static_cast<size_t>(row * kSide)];
            for (int xx = x0; xx <= x1; ++xx) p[xx] = static_cast<uint16_t>(p[xx] | bits);
            if (v == 0) break;
        }
    }
}

void ScanGrid::ClearSeen() {
    for (int yy = seenY0_; yy <= seenY1_; ++yy)
        std::memset(&seen[static_cast<size_t>(yy * kSide + seenX0_)], 0, static_cast<size_t>(seenX1_ - seenX0_ + 1));
    seenX0_ = seenY0_ = 0;
    seenX1_ = seenY1_ = -1;
}

// Drops the low eight bits: a scanRange of 0x0580 gives 5.
int ScanGrid::VisionOf(const Unit* u) { return u->scanRange >> 8; }

void ScanGrid::ComputeLineOfSight(const Unit* u) {
    if (!u || !u->position) return;
    ComputeLineOfSight(u->position->x, u->position->y, VisionOf(u));
}

void ScanGrid::ComputeLineOfSight(int x, int y, int vision) {
    if (x < 0 || x >= kSide || y < 0 || y >= kSide) return;
    // Someone may have set scanShift directly; the steps must follow it.
    if (scanShift != builtShift_) SetScanShift(scanShift);

    const int tC = y * kSide + x;
    const int cC = WindowIndex(kCentre, kCentre);
    seen[static_cast<size_t>(tC)] = 1;
    // An empty rectangle restarts at the viewer; growing it from 0 would stretch it to the map
    // corner and make ClearSeen wipe more than needed.
    if (seenX0_ > seenX1_) {
        seenX0_ = seenX1_ = x;
        seenY0_ = seenY1_ = y;
    }
    ServerMap* m = map ? map : g_serverMap;
    if (!m) return;

    const uint8_t* h = m->HeightPlane.data();
    uint8_t* s = seen.data();
    int32_t* cl = clearance.data();
    const int16_t* st = step.data();
    const int16_t* po = previousOffset_.data();
    const int e = static_cast<int8_t>(h[tC]);
    const int px0 = m->playX0, px1 = m->playX1, py0 = m->playY0, py1 = m->playY1;
    // The extra half unit keeps the last cell in range, since a clearance of 0 is closed. With
    // vision 3 and shift 3 the start is 28, and flat cells straight ahead get 20, 12, 4 and -4, so
    // three are seen; from 24 the third would get 0.
    cl[cC] = vision * unit + (scanShift > 0 ? 1 << (scanShift - 1) : 0);

    // Every cell a ring reads lies in the ring before it, which was either
    // probed or zeroed as outside the play box, so the clearance table never
    // needs a full clear.
    auto probe = [&](int du, int dv) -> int {
        // The window is indexed with u as the major axis, the map with y, so du and dv swap roles
        // between c and t.
        const int c = cC + du * kRow + dv;
        const int t = tC + dv * kSide + du;
        // Ground above the viewer's height uses up clearance and lower ground gives some back; the
        // result carries on to the cells further out.
        const int32_t value = cl[c + po[c]] - st[c] - (static_cast<int8_t>(h[t]) - e);
        cl[c] = value;
        const int open = value > 0;
        s[t] = static_cast<uint8_t>(s[t] | open);
        return open;
    };
    auto probeChecked = [&](int du, int dv) -> int {
        const int tx = x + du, ty = y + dv;
        if (tx < px0 || tx > px1 || ty < py0 || ty > py1) {
            // Overwrites any value left by an earlier call, which the next ring could otherwise
            // read.
            cl[cC + du * kRow + dv] = 0;
            return 0;
        }
        return probe(du, dv);
    };

    int reached = 0;
    for (int r = 1; r <= kRings; ++r) {
        int open = 0;
        if (x - r >= px0 && x + r <= px1 && y - r >= py0 && y + r <= py1) {
            for (int j = -r; j <= r; ++j) {
                // Corners are probed twice, harmlessly, because a probe reads clearance only from
                // the ring inside.
                open |= probe(j, -r);
                open |= probe(j, r);
                open |= probe(-r, j);
                open |= probe(r, -j);
            }
        } else {
            for (int j = -r; j <= r; ++j) {
                open |= probeChecked(j, -r);
                open |= probeChecked(j, r);
                open |= probeChecked(-r, j);
                open |= probeChecked(r, -j);
            }
        }
        reached = r;
        if (!open) break;
    }
    seenX0_ = std::min(seenX0_, std::max(0, x - reached));
    seenX1_ = std::max(seenX1_, std::min(kSide - 1, x + reached));
    seenY0_ = std::min(seenY0_, std::max(0, y - reached));
    seenY1_ = std::max(seenY1_, std::min(kSide - 1, y + reached));
}

uint16_t ScanGrid::IsSeenBy(const MapPos& pos, const Player* player) const {
    if (!player) return 0;
    // Returns the shared bits themselves, so any non-zero value means seen, not just 1.
    return static_cast<uint16_t>(scanBits[pos.GetIndex()] & player->scanMask);
}
