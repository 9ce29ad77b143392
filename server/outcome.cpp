// Once a cycle each human player in the mission is told whether it is lost
// (hero gone, or the script's failure) or won (the script's success); in a
// network game a fallen hero comes back when its player asks.
#include "net/commands.h"
#include "server/game_server.h"
#include "server/requests.h"
#include "services/server_services.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/world.h"
#include "worldmap/diplomacy_table.h"
#include "worldmap/server_ai.h"

namespace {
constexpr int kFallenHitPoints = -40;
}  // namespace

void GameServer::CheckMissionOutcome() {
    ServerTrace("outcome check", 1);
    refusals.EndCycle();
    if (missionOutcomeCheck) {
        missionOutcomeCheck(*this);
        return;
    }
    CheckAllOutcomes();
}

void GameServer::CheckAllOutcomes() {
    if (!g_playerList) return;
    const std::vector<Player*> players = g_playerList->Players();
    for (Player* p : players) CheckPlayerOutcome(p);
}

void GameServer::ReviveHero(Player* player) {
    Unit* hero = player->hero;
    player->respawnRequested = 0;
    if (!hero->pack) hero->pack = new ItemList;
    if (g_world.deadUnits) g_world.deadUnits->Remove(hero);
    hero->seenBy = 0;
    CreateHero(player, 0, 0, 0, 0, 0, 0);
    PlaceHero(player);
    player->missionState = 0;
    if (multiplayer && g_serverAI)
        if (Player* self = g_playerList->FindByName("Self")) {
            DiplomacyTable& t = g_serverAI->diplomacyTable;
            for (int k = 2; k <= 15; ++k) {
                t.SetEntry(k, player->id, t.Entry(k, self->id));
                t.SetEntry(player->id, k, t.Entry(self->id, k));
            }
            t.SetEntry(self->id, player->id, 18);
            t.SetEntry(player->id, self->id, 18);
            ReportDiplomacy(player);
        }
    ReportUnitChange(hero, nullptr, kAllUnitFields, kFieldFilter, 0, 0);
}

void GameServer::CheckPlayerOutcome(Player* player) {
    if (!player || player->isComputer || !player->inMission) return;
    if (player->missionState >= 2) {
        if (multiplayer && player->receivesReports && player->hero && player->hero->hitPoints <= kFallenHitPoints &&
            player->respawnRequested)
            ReviveHero(player);
        return;
    }
    Unit* hero = player->hero;
    if (!hero || hero->hitPoints <= 0 || hero->action == Unit::kActionDead) {
        player->missionState = 2;
        ReportParams(GM_ReportMissionFailed, 2, 0, player);
        if (!multiplayer && player->admitted) ReportParams(GM_ReportMissionFailed, 0, 0, player);
        return;
    }
    if (!g_serverAI) return;
    if (g_serverAI->missionFailed > 0) {
        // A failure value of 1 would read as a won mission and come back
        // every cycle: it is reported once, as the failure it is.
        const int value = g_serverAI->missionFailed & 0xFF;
        ServerLogString("Logic - Mission Failed");
        ReportParams(GM_ReportMissionFailed, g_serverAI->missionFailed, 0, player);
        player->missionState = static_cast<uint8_t>(value < 2 ? 2 : value);
        return;
    }
    if (g_serverAI->missionComplete == 1 && player->missionState != 1) {
        ServerLogString("Logic - Mission Complete");
        ReportParams(GM_ReportMissionComplete, 0, 0, player);
        player->missionState = 1;
    }
}
