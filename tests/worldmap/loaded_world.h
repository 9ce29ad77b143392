#pragma once
// A world built by the map loader from a map file in memory, on the demo
// rule set, with the services recorded. It owns the globals the loader
// fills and takes them down in the order the server does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "resources/random.h"
#include "services/recording_services.h"
#include "tests/world/demo_rules.h"
#include "tools/kit/map_source.h"
#include "tools/kit/map_writer.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "worldmap/map_file.h"
#include "worldmap/map_loader.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

namespace loader_test {

inline std::string SourceDir() {
    if (const char* d = std::getenv("KESTRA_SOURCE_DIR")) return d;
    const std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/"));
}

class LoadedWorld : public world_test::DemoRulesTest {
protected:
    void SetUp() override {
        services = std::make_unique<RecordingServices>();
        savedPlayers = g_playerList;
        g_playerList = new PlayerList;
        // Both generators named, so a loaded world replays.
        SeedRandomWith(7);
        loader = std::make_unique<MapLoader>();
        loader->world = &g_world;
        loader->sides.seed = 7;
    }
    void TearDown() override { TakeDown(); }

    void TakeDown() {
        loader.reset();
        DestroyWorldLists();
        delete g_serverAI;
        g_serverAI = nullptr;
        delete g_playerList;
        g_playerList = savedPlayers;
        delete g_serverMap;
        g_serverMap = nullptr;
        services.reset();
    }

    // The description's map as the reader gives it back.
    static std::unique_ptr<MapFile> Read(const kit::MapDescription& d, const std::string& name = "fixture.alm") {
        CMemFile mem(kit::BuildMapFile(d));
        return std::make_unique<MapFile>(mem, name);
    }
    static std::unique_ptr<MapFile> ReadSource(const std::string& demo) {
        return Read(kit::ReadMapSource(SourceDir() + "/data/maps/" + demo + ".json"), demo + ".alm");
    }
    int Load(MapFile& file, const std::string& name = "fixture.alm") { return loader->LoadFile(file, name); }

    UnitGroup* Group(int number) const {
        for (Player* p : g_playerList->Players())
            for (UnitGroup* g : p->groups->Groups())
                if (g->number == number) return g;
        return nullptr;
    }
    static Unit* UnitNumber(int number) {
        TokenIterator it;
        for (Token* t = it.First(*g_unitList); t; t = it.Next())
            if (t->fileNumber == number) return static_cast<Unit*>(t);
        return nullptr;
    }
    static Token* BuildingNumber(int number) {
        TokenIterator it;
        for (Token* t = it.First(*g_world.buildings); t; t = it.Next())
            if (t->fileNumber == number && t->id == number + Token::kScenarioIdBase) return t;
        return nullptr;
    }
    // The warnings the local player was sent, or the log's on multiplayer.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const ServiceCall& c : services->CallsNamed("ReportText")) out.push_back(c.text);
        return out;
    }

    std::unique_ptr<RecordingServices> services;
    std::unique_ptr<MapLoader> loader;

private:
    PlayerList* savedPlayers = nullptr;
};

}  // namespace loader_test
