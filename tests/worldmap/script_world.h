#pragma once
// A small hand-built world for the mission script: a map, a player list,
// the unit and building lists and the AI, with helpers that add players,
// groups, units and buildings the way the map loader leaves them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/recording_services.h"
#include "tests/resources/res_fixture.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/building.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world_lists.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

namespace script_test {

class ScriptWorld : public res_test::ResTest {
public:
    void SetUp() override {
        ResTest::SetUp();
        services = std::make_unique<RecordingServices>();
        map = std::make_unique<ServerMap>();
        unitList = std::make_unique<UnitList>();
        buildings = std::make_unique<MapObjectList>();
        players = std::make_unique<PlayerList>();
        map->SetUnitList(unitList.get());
        savedMap = g_serverMap;
        savedUnits = g_unitList;
        savedBuildings = g_buildingList;
        savedAI = g_serverAI;
        g_serverMap = map.get();
        g_unitList = unitList.get();
        g_buildingList = buildings.get();
        NewAI();
    }
    void TearDown() override {
        // Players first: their groups take the units off the map and lists.
        players.reset();
        buildings.reset();
        ai.reset();
        g_serverAI = savedAI;
        g_buildingList = savedBuildings;
        g_unitList = savedUnits;
        unitList.reset();
        g_serverMap = savedMap;
        map.reset();
        services.reset();
        ResTest::TearDown();
    }

    // A fresh controller on the same world (a load into a new AI).
    void NewAI() {
        if (g_serverAI == ai.get()) g_serverAI = nullptr;
        ai = std::make_unique<ServerAI>(map.get(), players.get());
        g_serverAI = ai.get();
    }

    Player* AddPlayer(bool computer, int mapNumber) {
        auto* p = new Player;
        p->isComputer = computer ? 1 : 0;
        p->mapNumber = mapNumber;
        if (!players->AddPlayer(p)) {
            delete p;
            return nullptr;
        }
        return p;
    }
    UnitGroup* AddGroup(Player* owner, int number) {
        UnitGroup* g = owner->groups->NewGroup();
        g->owner = owner;
        g->number = number;
        owner->groups->Add(g);
        return g;
    }
    // A map unit: its map number is the file number, its id that plus 0x6000.
    Unit* AddUnit(UnitGroup* group, int x, int y, int mapNumber) {
        auto* u = new Unit(MapPos(x, y, map.get()), group->owner);
        u->fileNumber = mapNumber;
        unitList->AddLoaded(u);
        group->AddUnit(u);
        group->owner->units->Add(u);
        map->PlaceUnit(u);
        return u;
    }
    Building* AddBuilding(Player* owner, int x, int y, int mapNumber, int16_t state) {
        auto* b = new Building(MapPos(x, y, map.get()));
        b->owner = owner;
        b->hitPoints = state;
        b->fileNumber = mapNumber;
        buildings->AddLoaded(b);
        return b;
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const ServiceCall& c : services->CallsNamed("ReportText")) out.push_back(c.text);
        return out;
    }

    std::unique_ptr<RecordingServices> services;
    std::unique_ptr<ServerMap> map;
    std::unique_ptr<UnitList> unitList;
    std::unique_ptr<MapObjectList> buildings;
    std::unique_ptr<PlayerList> players;
    std::unique_ptr<ServerAI> ai;

private:
    ServerMap* savedMap = nullptr;
    UnitList* savedUnits = nullptr;
    MapObjectList* savedBuildings = nullptr;
    ServerAI* savedAI = nullptr;
};

// Two sides: the human (id 1, map number 1) with unit h (number 3) in group
// 2, the computer (id 2, map number 2) with units a (number 1) at (20, 20)
// and b (number 2) at (26, 22) in group 1, and the computer's building
// number 5 of state 3.
class TwoSides : public ScriptWorld {
public:
    void SetUp() override {
        ScriptWorld::SetUp();
        human = AddPlayer(false, 1);
        computer = AddPlayer(true, 2);
        raiders = AddGroup(computer, 1);
        guards = AddGroup(human, 2);
        a = AddUnit(raiders, 20, 20, 1);
        b = AddUnit(raiders, 26, 22, 2);
        h = AddUnit(guards, 40, 40, 3);
        building = AddBuilding(computer, 50, 50, 5, 3);
    }

    Player* human = nullptr;
    Player* computer = nullptr;
    UnitGroup* raiders = nullptr;
    UnitGroup* guards = nullptr;
    Unit* a = nullptr;
    Unit* b = nullptr;
    Unit* h = nullptr;
    Building* building = nullptr;
};

}  // namespace script_test
