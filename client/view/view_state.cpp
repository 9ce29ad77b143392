// Mission-screen state the server's reports change: the map load, the
// alternate terrain and the area marks. (Minimal bodies; the mission-state
// work takes this file over.)
#include <algorithm>
#include <memory>
#include <string>

#include "client/objects/level_map.h"
#include "client/view/game_view.h"
#include "server/game_server.h"
#include "world/quest.h"

int CGameView::LoadMap(const std::string& name) {
    DeleteLevelMap();
    if (mapLoadHook) {
        mapLoadHook(name);
    } else {
        const std::string path = g_viewSettings.role == 2 ? "scenario\\" + name : name;
        const int difficulty = g_viewSettings.role == 2 && g_gameServer ? g_gameServer->difficulty : 2;
        std::unique_ptr<CLevelMap> map = CLevelMap::LoadFromPath(path.c_str(), this, difficulty);
        if (map) SetLevelMap(map.release());
    }
    fogChanged = 1;
    if (quests) quests->RemoveQuestsOf(0);
    return levelMap ? 1 : 0;
}

void CGameView::ApplyTerrainRuns(const uint16_t* words, size_t count) {
    if (!levelMap || count == 0) return;
    const int32_t w = levelMap->width, h = levelMap->height;
    if (w <= 16 || h <= 16) return;
    fullRedraw = 1;
    bool on = words[0] != 0;
    int32_t x = 8, y = 8;
    for (size_t i = 1; i < count; ++i) {
        for (uint32_t n = words[i]; n > 0; --n) {
            // Runs past the playable area end the list.
            if (y >= h - 8) return;
            uint16_t& tile = levelMap->tiles[levelMap->Index(x, y)];
            tile = on ? static_cast<uint16_t>(tile | 0x2000) : static_cast<uint16_t>(tile & ~0x2000);
            if (++x >= w - 8) {
                x = 8;
                ++y;
            }
        }
        on = !on;
    }
}

void CGameView::MarkTiles(int32_t x, int32_t y, int32_t width, int32_t height, int32_t bit, const uint8_t* bitmap,
                          int32_t on) {
    if (bit < 0 || bit > 31) return;
    for (int32_t j = 0; j < height; ++j)
        for (int32_t i = 0; i < width; ++i) {
            const int32_t n = j * width + i;
            if (n >= 96 || !(bitmap[n / 8] & (1 << (n % 8)))) continue;
            const int32_t cx = x + i, cy = y + j;
            if (!OnMap(cx, cy)) continue;
            const uint16_t key = static_cast<uint16_t>(cx | cy << 8);
            uint32_t marks = tileMarks.count(key) ? tileMarks[key] : 0;
            if (on) {
                tileMarks[key] = marks | 1u << bit;
                if (bit == 3) {
                    ++ambientScrollX;
                    if (levelMap) levelMap->OrTile(cx, cy, 0x2000);
                } else if ((bit == 14 || bit == 15) && levelMap && !levelMap->light.empty()) {
                    for (int32_t dy = 0; dy < 2; ++dy)
                        for (int32_t dx = 0; dx < 2; ++dx)
                            if (levelMap->Contains(cx + dx, cy + dy))
                                levelMap->light[levelMap->Index(cx + dx, cy + dy)] = bit == 14 ? 80 : 0;
                }
            } else {
                marks &= ~(1u << bit);
                if (marks)
                    tileMarks[key] = marks;
                else
                    tileMarks.erase(key);
                if (bit == 3) ++ambientScrollX;
                if ((bit == 14 || bit == 15) && levelMap && cx >= 1 && cy >= 1 && cx + 1 <= mapWidth - 2 &&
                    cy + 1 <= mapHeight - 2)
                    levelMap->ComputeLight(cx, cy, 2, 2);
            }
        }
    fullRedraw = 1;
}
