#pragma once
// A default-size server map whose whole play area is open ground, installed
// as g_serverMap: the stage most world tests put their units on.
#include <cstdint>
#include <memory>

#include "worldmap/server_map.h"

namespace world_test {

inline std::unique_ptr<ServerMap> InstallOpenMap(uint8_t cost = 8) {
    auto map = std::make_unique<ServerMap>();
    for (int y = map->playY0; y <= map->playY1; ++y)
        for (int x = map->playX0; x <= map->playX1; ++x) *map->CostAt(x, y) = cost;
    g_serverMap = map.get();
    return map;
}

}  // namespace world_test
