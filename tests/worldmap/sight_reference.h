#pragma once
// Line of sight written the obvious slow way, for the test and the benchmark
// to hold the game's table-driven pass against.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <utility>

#include "worldmap/server_map.h"

namespace sight_test {

using TileSet = std::set<std::pair<int, int>>;

// The rule written out the slow way: each cell's clearance is followed back
// along its ray to the viewer, with the step length and the ray's previous
// cell worked out on the spot; a ring is probed only when the ring before it
// had an open cell, and a cell outside the play box is never probed.
inline TileSet ReferenceSight(const ServerMap& m, int x, int y, int vision, int shift) {
    const int unit = 1 << shift;
    auto alt = [&](int tx, int ty) { return static_cast<int>(static_cast<int8_t>(m.HeightPlane[PackTile(tx, ty)])); };
    auto inBox = [&](int tx, int ty) { return tx >= m.playX0 && tx <= m.playX1 && ty >= m.playY0 && ty <= m.playY1; };
    auto sgn = [](int a) { return a > 0 ? 1 : a < 0 ? -1 : 0; };
    auto previous = [&](int du, int dv) -> std::pair<int, int> {
        const int au = std::abs(du), av = std::abs(dv);
        if (av == 0 && au == 1) return {0, 0};
        if (av < au / 2) return {du - sgn(du), dv};
        if (av > 2 * au) return {du, dv - sgn(dv)};
        return {du - sgn(du), dv - sgn(dv)};
    };
    auto stepOf = [&](int du, int dv) {
        const double d = std::sqrt(static_cast<double>(du * du + dv * dv));
        return static_cast<int>(std::floor(d * unit / std::max(std::abs(du), std::abs(dv))));
    };
    const int e = alt(x, y);
    int lastRing = 0;
    std::function<int(int, int)> clearance = [&](int du, int dv) -> int {
        if (du == 0 && dv == 0) return vision * unit + (shift > 0 ? unit / 2 : 0);
        if (std::max(std::abs(du), std::abs(dv)) > lastRing || !inBox(x + du, y + dv)) return 0;
        const auto [pu, pv] = previous(du, dv);
        return clearance(pu, pv) - stepOf(du, dv) - (alt(x + du, y + dv) - e);
    };
    TileSet seen{{x, y}};
    for (int r = 1; r <= 19; ++r) {
        lastRing = r;
        bool open = false;
        for (int du = -r; du <= r; ++du) {
            for (int dv = -r; dv <= r; ++dv) {
                if (std::max(std::abs(du), std::abs(dv)) != r || !inBox(x + du, y + dv)) continue;
                if (clearance(du, dv) > 0) {
                    seen.insert({x + du, y + dv});
                    open = true;
                }
            }
        }
        if (!open) break;
    }
    return seen;
}

}  // namespace sight_test
