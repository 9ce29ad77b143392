#pragma once
// The small demo map as a network game with a stocked shop: the shop's
// first shelf sells armour of every shape and material, and every hero is
// dropped at the shop's door (45, 12), where the shop serves him.
#include <string>

#include "tools/kit/map_source.h"
#include "tools/kit/map_writer.h"
#include "world/item_stock.h"

namespace test_support {

inline kit::MapDescription DemoShopMap(const std::string& sourceDir) {
    kit::MapDescription map = kit::ReadMapSource(sourceDir + "/data/maps/demo_small.json");
    map.playerSlots = 2;
    for (MapShopRecord& shop : map.shops) {
        shop.masks[0] = static_cast<int32_t>(kCategoryArmor | 0x3F8000 | 0x7FFF);
        shop.minPrices[0] = 1;
        shop.maxPrices[0] = 100000;
        shop.counts[0] = 3;
    }
    for (MapScriptRecord& r : map.instants)
        if (std::string(r.name.str()) == "start") r.args[0] = 45, r.args[1] = 12;
    return map;
}

}  // namespace test_support
