#include "worldmap/map_loader.h"

#include <algorithm>

#include "platform/file.h"
#include "resources/res_file.h"
#include "resources/static_data.h"
#include "services/server_services.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "worldmap/map_file.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

namespace {

// What every side fields, in turn.
const char* const kArmy[] = {"Goblin", "Orc", "Wolf", "Goblin_Archer", "Troll"};

// Camp of each side, tiles from the play area's centre.
constexpr int kCamp[4][2] = {{-8, 0}, {8, 0}, {0, -8}, {0, 8}};

bool Exists(const std::string& gamePath) {
    CResFile f;
    return f.Open(gamePath.c_str(), CFile::modeRead);
}

}  // namespace

int MapLoader::Load(const std::string& name) {
    error.clear();
    title.clear();
    if (g_staticData.GetRowCount(CStaticData::Units) <= 1) {
        error = "the static data is not loaded";
        return 0;
    }
    std::string path = mapNumber > 0 ? "Scenario\\" + name : name;
    if (!Exists(path) && Exists("Scenario\\" + name)) path = "Scenario\\" + name;
    auto file = std::make_unique<MapFile>(path.c_str());
    if (!file->HasLoaded()) {
        error = file->GetError().empty() ? path + ": no such map" : file->GetError();
        return 0;
    }
    auto map = std::make_unique<ServerMap>(*file, g_unitList);
    if (!map->IsBuilt()) {
        error = path + ": the map was refused: " + map->GetBuildError();
        return 0;
    }
    title = file->name.IsEmpty() ? name : file->name.str();
    g_serverMap = map.release();
    g_serverAI = new ServerAI(g_serverMap, g_playerList);
    g_serverAI->random.Seed(sides.seed);
    PlaceSides();
    return 1;
}

void MapLoader::Reset() {
    mapNumber = 0;
    idTable.clear();
}

void MapLoader::PlaceSides() {
    if (!g_playerList) return;
    std::vector<Player*> placed;
    for (int s = 0; s < std::clamp(sides.count, 0, 4); ++s) {
        auto* p = new Player;
        p->name = "Side " + std::to_string(s + 1);
        p->isComputer = 1;
        if (!g_playerList->AddPlayer(p)) {
            delete p;
            break;
        }
        placed.push_back(p);
    }
    for (Player* a : placed)
        for (Player* b : placed)
            if (a != b) g_serverAI->diplomacyTable.SetEntry(a->id, b->id, DiplomacyTable::kWar);

    const int cx = (g_serverMap->playX0 + g_serverMap->playX1) / 2;
    const int cy = (g_serverMap->playY0 + g_serverMap->playY1) / 2;
    for (size_t s = 0; s < placed.size(); ++s) {
        Player* p = placed[s];
        UnitGroup* group = p->groups->NewGroup();
        group->owner = p;
        p->groups->Add(group);
        for (int i = 0; i < sides.unitsPerSide; ++i) {
            auto* u = new Unit(std::string(kArmy[i % std::size(kArmy)]));
            if (u->subtype == 0) {  // the rule set has no such unit
                delete u;
                continue;
            }
            u->owner = p;
            u->RecalcStats();
            u->flags |= Unit::kOffMap;
            const int x = cx + kCamp[s][0] + i % 10 - 5;
            const int y = cy + kCamp[s][1] + i / 10 % 8 - 4;
            if (!u->EnterMap(std::clamp(x, 0, 255), std::clamp(y, 0, 255), 12)) {
                delete u;
                continue;
            }
            p->units->Add(u);
            group->AddUnit(u);
        }
    }
}
