#pragma once
// A small open map with the demo rule set, two sides at war and the world's
// lists, for casting spells and watching their carriers land.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "resources/random.h"
#include "services/recording_services.h"
#include "tests/world/demo_rules.h"
#include "tests/world/open_map.h"
#include "world/combat.h"
#include "world/player.h"
#include "world/spell_effect.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/unit_list.h"
#include "world/world_lists.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

namespace world_test {

class SpellWorldTest : public DemoRulesTest {
protected:
    void SetUp() override {
        BuildExperienceTable();
        SeedRandomWith(7);
        map = InstallOpenMap();
        CreateWorldLists();
        ai = std::make_unique<ServerAI>(map.get(), nullptr);
        g_serverAI = ai.get();
        MakeSides();
        ai->diplomacyTable.SetEntry(1, 2, DiplomacyTable::kWar);
        ai->diplomacyTable.SetEntry(2, 1, DiplomacyTable::kWar);
    }
    // Everything on the map goes; the sides start again with nothing.
    void ClearWorld() {
        sides.clear();
        DestroyWorldLists();
        CreateWorldLists();
        MakeSides();
        services.ClearCalls();
    }
    void MakeSides() {
        for (int i = 0; i < 2; ++i) {
            sides.push_back(std::make_unique<Player>());
            sides.back()->id = static_cast<int16_t>(i + 1);
        }
    }
    void TearDown() override {
        sides.clear();
        DestroyWorldLists();
        g_serverAI = nullptr;
        ai.reset();
        g_serverMap = nullptr;
        map.reset();
    }

    Player* Friends() { return sides[0].get(); }
    Player* Foes() { return sides[1].get(); }

    // A unit of the type on the tile, in play for the side.
    Unit* Spawn(const std::string& type, int x, int y, Player* side) {
        Unit* u = new Unit(type);
        EXPECT_NE(u->subtype, 0) << type;
        u->owner = side;
        u->flags |= Unit::kOffMap;
        if (!u->EnterMap(x, y, 0)) {
            ADD_FAILURE() << type << " cannot stand at " << x << "," << y;
            delete u;
            return nullptr;
        }
        if (side) side->units->Add(u);
        return u;
    }

    // The caster's power in the spell's sphere is made the given one.
    static void SetPowerIn(Unit* caster, int sphere, int power) {
        caster->mind = 30;
        caster->attack.skill[sphere] = static_cast<int16_t>(power);
    }

    static void RunEffects(int segments) {
        for (int i = 0; i < segments; ++i) g_effectList->Update();
    }

    // '#' where the layer holds an area, '.' elsewhere, on the square of
    // the radius around the tile, one string per row.
    std::vector<std::string> Plane(int layer, int cx, int cy, int r) const {
        std::vector<std::string> rows;
        for (int y = cy - r; y <= cy + r; ++y) {
            std::string row;
            for (int x = cx - r; x <= cx + r; ++x) row += map->GetEffectAt(layer, PackTile(x, y)) ? '#' : '.';
            rows.push_back(row);
        }
        return rows;
    }
    int CountTiles(int layer, const Token* area) const {
        int n = 0;
        for (int y = map->playY0; y <= map->playY1; ++y)
            for (int x = map->playX0; x <= map->playX1; ++x)
                if (map->GetEffectAt(layer, PackTile(x, y)) == area) ++n;
        return n;
    }

    RecordingServices services;
    std::unique_ptr<ServerMap> map;
    std::unique_ptr<ServerAI> ai;
    std::vector<std::unique_ptr<Player>> sides;
};

}  // namespace world_test
