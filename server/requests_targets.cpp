// Units made outside the world's own rules (hire, summon) and the type a
// campaign's unit key names at the hero's level.
#include "resources/static_data.h"
#include "server/game_server.h"
#include "server/requests.h"
#include "services/server_services.h"
#include "world/humanoid.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

namespace {
constexpr int kPlaceSpread = 3;
}  // namespace

ScenarioType ScenarioTypeFor(int level, int key, bool fallBackToKey) {
    const int base = 10000 + 10 * key;
    ScenarioType found;
    if (int row = g_staticData.FindHumanTypeByKey(base)) {
        found = {row, false};
    } else if (int urow = g_staticData.FindUnitTypeByKey(base)) {
        found = {urow, true};
    } else {
        if (!fallBackToKey) return {};
        if (int hrow = g_staticData.FindHumanTypeByKey(key)) return {hrow, false};
        return {g_staticData.FindUnitTypeByKey(key), true};
    }
    auto find = [&](int k) {
        return found.unitType ? g_staticData.FindUnitTypeByKey(k) : g_staticData.FindHumanTypeByKey(k);
    };
    bool hasVariants = false;
    for (int v = 1; v <= 9 && !hasVariants; ++v) hasVariants = find(base + v) != 0;
    if (!hasVariants) return found;
    // The variant is kept to 1-9: below level 30 the base row stands.
    const int variant = level / 10 - 2;
    if (variant >= 1 && variant <= 9)
        if (int row = find(base + variant)) found.row = row;
    return found;
}

Unit* GameServer::CreateUnitNear(const std::string& typeName, Unit* near, int humanFlag) {
    if (!near || !near->owner) return nullptr;
    Unit* unit = new Unit(typeName);
    if (unit->subtype == 0) {
        delete unit;
        unit = new Human(typeName, humanFlag, 0);
        if (unit->subtype == 0) {
            delete unit;
            return nullptr;
        }
    }
    Player* owner = near->owner;
    if (mapLoaded && g_serverMap && near->position) {
        if (!unit->PlaceOnMapNear(near->position->GetX(), near->position->GetY(), kPlaceSpread)) {
            delete unit;
            return nullptr;
        }
        if (!g_unitList || g_unitList->AddUnit(unit) == 0) {
            ServerLogString("No free object id: a " + typeName + " is not made");
            if (g_unitList) g_unitList->Remove(unit);
            g_serverMap->RemoveUnit(unit);
            delete unit;
            return nullptr;
        }
        unit->flags &= static_cast<uint8_t>(~Unit::kOffMap);
    } else {
        const uint32_t id = ObjectIdAllocate();
        if (id == 0) {
            ServerLogString("No free object id: a " + typeName + " is not made");
            delete unit;
            return nullptr;
        }
        unit->id = static_cast<int32_t>(id);
        unit->flags |= Unit::kOffMap;
    }
    unit->owner = owner;
    owner->units->Add(unit);
    UnitGroup* g = NewGroupFor(owner, unit);
    if (g_serverAI) {
        g_serverAI->OrderHold(unit);
        g_serverAI->CommandGroupHold(g);
    }
    ReportUnitChange(unit, mapLoaded ? nullptr : owner, kAllUnitFields, kFieldFilter, 0, 0);
    return unit;
}
