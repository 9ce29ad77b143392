/*
 * Installs its own services, random seed and player list in the program's globals, has the map
 * loader build the shared world, then steps that world a turn at a time. The destructor takes the
 * world down and puts back the services and player list it found, so runs whose lifetimes overlap
 * must end in reverse order of creation.
 */
#include "worldmap/map_world_run.h"

#include "resources/random.h"
#include "services/server_services.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/unit_list.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "world/world_run.h"
#include "worldmap/map_loader.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

MapWorldRun::MapWorldRun(MapFile& map, const std::string& name, uint32_t seed) {
    services_ = std::make_unique<NullServerServices>();
    previousServices_ = InstallServices(services_.get());
    SeedRandomWith(seed);
    players_ = std::make_unique<PlayerList>();
    previousPlayers_ = g_playerList;
    g_playerList = players_.get();
    loader_ = std::make_unique<MapLoader>();
    loader_->world = &g_world;
    loader_->sides.seed = seed;
    if (loader_->LoadFile(map, name) != 0) error_ = loader_->GetError();
}

MapWorldRun::~MapWorldRun() {
    loader_.reset();
    // The lists unlink their units from the map and the AI, so both go after.
    DestroyWorldLists();
    delete g_serverAI;
    g_serverAI = nullptr;
    g_playerList = previousPlayers_;
    players_.reset();
    delete g_serverMap;
    g_serverMap = nullptr;
    InstallServices(previousServices_);
}

void MapWorldRun::RunTurn() {
    // A failed load leaves the error text set; the world is then not stepped, however often a
    // caller asks.
    if (!IsReady()) return;
    for (int i = 0; i < WorldRun::kSegmentsPerTurn; ++i) StepHeadlessSegment(g_serverAI);
}

uint64_t MapWorldRun::Digest() const { return DigestWorld(); }

int MapWorldRun::CountUnits() const { return g_unitList ? g_unitList->GetCount() : 0; }

int MapWorldRun::CountLiving() const { return CountLivingUnits(); }
