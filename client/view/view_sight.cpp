// The client's own sight: fields cast over the height field, blocked by
// rising ground, marked into the tile words' bits 14 and 15.
#include <cmath>
#include <cstring>

#include "client/view/game_view.h"

// Works out what one observer sees and marks it on the map. This method fills a 41 x 41 window
// centred on [20][20] with each cell's step towards the centre and its cost, which MarkSight needs
// beforehand. MarkSight seeds the centre with the range and works outwards in rings,
// PropagateSight deriving each cell from its inner neighbour, and ApplySightField turns positive
// cells into tile bits. RefreshVision clears bit 14, leaves bit 15, and has the objects mark their
// sight again.
void CGameView::BuildSightTables() {
    for (int32_t i = 0; i <= 20; ++i)
        for (int32_t j = 0; j <= 20; ++j) {
            int32_t ax, ay;
            // Picks the step nearest to the true direction: (4, 1) goes straight along x, (2, 3)
            // diagonally and (1, 3) straight along y.
            if (j < i / 2) {
                ax = 1, ay = 0;
            } else if (2 * i >= j) {
                ax = 1, ay = 1;
            } else {
                ax = 0, ay = 1;
            }
            const int32_t m = std::max(i, j);
            // The straight distance is spread evenly over the m steps: (3, 4) is 5 long and takes
            // 4 steps, so each costs 1.25 units.
            const int16_t cost =
                m == 0 ? 0 : static_cast<int16_t>(std::sqrt(double(i * i + j * j)) * sightUnit / m);
            for (int32_t si : {1, -1})
                for (int32_t sj : {1, -1}) {
                    const int32_t cx = 20 + si * i, cy = 20 + sj * j;
                    sightStep[cx][cy][0] = static_cast<int8_t>(-si * ax);
                    sightStep[cx][cy][1] = static_cast<int8_t>(-sj * ay);
                    sightCost[cx][cy] = cost;
                }
        }
    // For i = 1, j = 0 the integer i / 2 is 0, so the loop above chose a diagonal. That would read
    // a cell of the same ring instead of the centre.
    sightStep[21][20][0] = -1, sightStep[21][20][1] = 0;
    sightStep[19][20][0] = 1, sightStep[19][20][1] = 0;
}

int CGameView::PropagateSight(int32_t x, int32_t y, int32_t baseX, int32_t baseY, int32_t observerAltitude) {
    const int32_t dx = sightStep[x][y][0], dy = sightStep[x][y][1];
    const int32_t altitude = AltitudeAt(baseX + x - 20, baseY + y - 20);
    // Ground above the observer adds to the cost and lower ground reduces it. A value of 0 or less
    // means unseen.
    const int32_t value = sightField[x + dx][y + dy] - (sightCost[x][y] + altitude - observerAltitude);
    sightField[x][y] = value;
    return value <= 0 ? 1 : 0;
}

void CGameView::MarkSight(int32_t ox, int32_t oy, int32_t visionRange) {
    std::memset(sightField, 0, sizeof sightField);
    sightField[20][20] = (static_cast<int16_t>(visionRange) >> (8 - sightShift)) + (1 << (sightShift - 1));
    const int32_t h0 = AltitudeAt(ox, oy);
    auto playable = [&](int32_t x, int32_t y) { return x >= 7 && y >= 7 && x < mapWidth - 7 && y < mapHeight - 7; };
    for (int32_t r = 1; r < 20; ++r) {
        bool anySeen = false;
        auto cell = [&](int32_t wx, int32_t wy) {
            if (!playable(ox + wx - 20, oy + wy - 20)) return;
            if (!PropagateSight(wx, wy, ox, oy, h0)) anySeen = true;
        };
        for (int32_t k = -r; k <= r; ++k) {
            cell(20 + k, 20 - r);
            cell(20 + k, 20 + r);
            cell(20 - r, 20 + k);
            cell(20 + r, 20 - k);
        }
        // Each ring draws only on the one inside it, so after a ring with nothing seen the search
        // stops.
        if (!anySeen) break;
    }
}

void CGameView::ApplySightField(int32_t centreX, int32_t centreY) {
    uint16_t* tiles = planes_.tiles;
    if (!tiles) return;
    fogChanged = 1;
    for (int32_t i = 0; i < 41; ++i)
        for (int32_t j = 0; j < 41; ++j) {
            if (sightField[i][j] <= 0) continue;
            const int32_t x = centreX + i - 20, y = centreY + j - 20;
            // A seen cell marks a block of four tiles, itself and its right, lower and diagonal
            // neighbours.
            for (int32_t dy = 0; dy < 2; ++dy)
                for (int32_t dx = 0; dx < 2; ++dx)
                    if (OnMap(x + dx, y + dy)) tiles[static_cast<size_t>(y + dy) * mapWidth + x + dx] |= 0xc000;
        }
}

void CGameView::RefreshVision() {
    fogChanged = 1;
    viewDirty = 1;
    if (planes_.tiles) {
        const size_t n = static_cast<size_t>(mapWidth) * mapHeight;
        for (size_t i = 0; i < n; ++i) planes_.tiles[i] &= static_cast<uint16_t>(~0x4000);
    }
    MarkObjectsSight();
}
