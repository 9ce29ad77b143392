// Units made outside the world's own rules (hire, summon) and the type a
// campaign's unit key names at the hero's level.
#include "resources/static_data.h"
#include "server/game_server.h"
#include "server/requests.h"
#include "services/server_services.h"
#include "net/hl_driver.h"
#include "server/segment_reports.h"
#include "world/humanoid.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

namespace {
constexpr int kPlaceSpread = 3;

// A new unit joins its owner's units in a group of its own, holding.
void JoinOwnerHolding(Unit* unit, Player* owner) {
    unit->owner = owner;
    owner->units->Add(unit);
    UnitGroup* g = NewGroupFor(owner, unit);
    if (g_serverAI) {
        g_serverAI->OrderHold(unit);
        g_serverAI->CommandGroupHold(g);
    }
}
}  // namespace

// Looks up the table row for a scenario key. The rows of a key start at base, with level variants
// at base + 1 to base + 9: key 5 covers 10050 to 10059, and key 6 starts at 10060. Human types are
// tried before unit types, and a row of 0 means not found. Without a base row, fallBackToKey tries
// the bare key in the same order; otherwise a default ScenarioType comes back.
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
    // found.unitType stays as it is while found.row may change, so variants must come from the
    // table that held the base row.
    auto find = [&](int k) {
        return found.unitType ? g_staticData.FindUnitTypeByKey(k) : g_staticData.FindHumanTypeByKey(k);
    };
    bool hasVariants = false;
    for (int v = 1; v <= 9 && !hasVariants; ++v) hasVariants = find(base + v) != 0;
    if (!hasVariants) return found;
    // The variant is kept to 1-9: below level 30 the base row stands.
    const int variant = level / 10 - 2;
    // Level 47 gives 47 / 10 - 2 = 2, so key 5 takes the row keyed 10052. Level 120 gives 10 and
    // keeps the base row, as does a variant the table lacks.
    if (variant >= 1 && variant <= 9)
        if (int row = find(base + variant)) found.row = row;
    return found;
}

// Returns null when near is null or has no owner, the name yields no type, no place is found or no
// object id is free; a unit already made is deleted first.
Unit* GameServer::CreateUnitNear(const std::string& typeName, Unit* near, int humanFlag) {
    if (!near || !near->owner) return nullptr;
    Unit* unit = new Unit(typeName);
    // A subtype of 0 marks a name that gave no type, so the name is tried as a plain unit first
    // and then as a human. humanFlag matters only in the second case.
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
            // The unit already stands on the map here, so it must be taken off before the delete,
            // or the map would keep a pointer to freed memory.
            g_serverMap->RemoveUnit(unit);
            delete unit;
            return nullptr;
        }
        unit->flags &= static_cast<uint8_t>(~Unit::kOffMap);
    } else {
        // Off the map the unit does not go through g_unitList, so its id is drawn from the
        // allocator directly.
        const uint32_t id = ObjectIdAllocate();
        if (id == 0) {
            ServerLogString("No free object id: a " + typeName + " is not made");
            delete unit;
            return nullptr;
        }
        unit->id = static_cast<int32_t>(id);
        unit->flags |= Unit::kOffMap;
    }
    JoinOwnerHolding(unit, owner);
    ReportUnitChange(unit, mapLoaded ? nullptr : owner, kAllUnitFields, kFieldFilter, 0, 0);
    return unit;
}

namespace {

// A unit of a scenario row, not placed: a companion or hired human keeps
// the template flag it is given; unit-type rows make plain units.
Unit* MakeScenarioUnit(const ScenarioType& type, int humanFlag, uint16_t key) {
    // The caller owns the result, which has no id and no owner yet. Null means that the row does
    // not exist or that its name yields no type.
    const TableLine* row =
        g_staticData.GetRow(type.unitType ? CStaticData::Units : CStaticData::Humans, type.row);
    if (!row) return nullptr;
    Unit* unit = type.unitType ? new Unit(row->name) : new Human(row->name, humanFlag, 0);
    if (unit->subtype == 0) {
        ServerLogString("Scenario unit " + std::to_string(key) + ": no type " + row->name);
        delete unit;
        return nullptr;
    }
    unit->scenarioKey = key;
    unit->flags |= Unit::kOffMap;
    return unit;
}

bool OwnsScenarioKey(const Player* player, uint16_t key) {
    if (!player->units) return false;
    TokenIterator it;
    for (Token* t = it.First(*player->units); t; t = it.Next())
        if (static_cast<Unit*>(t)->scenarioKey == key) return true;
    return false;
}

}  // namespace

// A lasting member of the local player's party: id, unit list, own group
// holding, reported to the owner.
static bool JoinParty(Unit* unit, Player* owner) {
    // Takes over unit: on failure it is deleted here, so callers must not touch it afterwards. The
    // id is drawn before the unit joins a list, so a failure leaves nothing else to undo.
    const uint32_t id = ObjectIdAllocate();
    if (id == 0) {
        ServerLogString("No free object id: scenario unit " + std::to_string(unit->scenarioKey) + " is not made");
        delete unit;
        return false;
    }
    unit->id = static_cast<int32_t>(id);
    JoinOwnerHolding(unit, owner);
    ReportUnitChange(unit, owner, kAllUnitFields, kFieldFilter, 0, 0);
    return true;
}

void GameServer::AddScenarioUnits(int level, const std::vector<uint16_t>& keys) {
    Player* local = g_playerList ? g_playerList->GetFirst() : nullptr;
    if (!local || !local->units) return;
    std::vector<Unit*> shownOnce;
    for (uint16_t key : keys) {
        const ScenarioType type = ScenarioTypeFor(level, key, true);
        const bool companion = key >= 21 && key <= 30;
        if (companion) {
            // Keeps a companion from joining twice, whether through an earlier call or a repeated
            // key in this one, since JoinParty has put the first into local->units.
            if (OwnsScenarioKey(local, key)) continue;
            // Companions are persons: a family found only among the unit
            // types makes no companion.
            if (type.unitType) {
                ServerLogString("Scenario unit " + std::to_string(key) + " names no human type");
                continue;
            }
            if (Unit* u = MakeScenarioUnit(type, 1, key)) JoinParty(u, local);
            continue;
        }
        Unit* u = MakeScenarioUnit(type, 0, key);
        if (!u) continue;
        const uint32_t id = ObjectIdAllocate();
        if (id == 0) {
            ServerLogString("No free object id: scenario unit " + std::to_string(key) + " is not shown");
            delete u;
            continue;
        }
        u->id = static_cast<int32_t>(id);
        u->owner = local;
        ReportUnitChange(u, local, kAllUnitFields, kFieldFilter, 0, 0);
        shownOnce.push_back(u);
    }
    // Ids are given back only after the whole batch was reported; freed inside the loop, one could
    // be handed out again for the next unit.
    for (Unit* u : shownOnce) {
        ObjectIdFree(static_cast<uint32_t>(u->id));
        delete u;
    }
    SendNewSegmentTo(nullptr);
    g_serverDriver.FlushAll();
}

// Unlike AddScenarioUnits, this treats keys 21 to 30 like the others and makes no ownership test,
// so the same key given twice hires two units.
void GameServer::HireUnits(int level, const std::vector<uint16_t>& keys) {
    Player* local = g_playerList ? g_playerList->GetFirst() : nullptr;
    if (!local || !local->units) return;
    for (uint16_t key : keys) {
        // Without a family the built-in default row is hired.
        const ScenarioType type = ScenarioTypeFor(level, key, false);
        if (Unit* u = MakeScenarioUnit(type, 0, key)) JoinParty(u, local);
    }
    SendNewSegmentTo(nullptr);
    g_serverDriver.FlushAll();
}
