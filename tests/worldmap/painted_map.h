#pragma once
// Small walking maps drawn as text rows for the movement tests: '#' is a
// wall, every other character open grass, and the rest of the play area is
// walled so a search cannot wander off.
#include <cstdint>
#include <string>
#include <vector>

#include "worldmap/server_map.h"

namespace worldmap_test {

constexpr uint8_t kWallFlags = 5;  // blocks walkers and the second ground class
constexpr uint8_t kGrassCost = 8;

// Paints the rows with their top left at (ox, oy); mark (character, tile)
// is called for every character, so a test can note where 'S' or 'G' is.
template <class Mark>
void PaintMap(ServerMap& map, const std::vector<std::string>& rows, int ox, int oy, Mark mark) {
    for (int y = 0; y < kMapStorageSide; ++y)
        for (int x = 0; x < kMapStorageSide; ++x)
            if (map.InPlayBox(x, y)) map.FlagPlane[PackTile(x, y)] = map.ReservePlane[PackTile(x, y)] = kWallFlags;
    for (int j = 0; j < static_cast<int>(rows.size()); ++j)
        for (int i = 0; i < static_cast<int>(rows[j].size()); ++i) {
            const uint16_t p = PackTile(ox + i, oy + j);
            const char c = rows[j][static_cast<size_t>(i)];
            map.FlagPlane[p] = map.ReservePlane[p] = c == '#' ? kWallFlags : 0;
            map.CostPlane[p] = kGrassCost;
            mark(c, p);
        }
}

}  // namespace worldmap_test
