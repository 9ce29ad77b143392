/*
 * Answers the world's requests from the server's globals. Whatever needs g_gameServer gives null
 * or does nothing while no server is set.
 */
#include "server/host_services.h"

#include <algorithm>

#include "server/game_server.h"
#include "server/server_log.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/world.h"

World* HostServices::GetWorld() { return &g_world; }

PlayerList* HostServices::GetPlayerList() { return g_playerList; }

Spell* HostServices::GetSpellPrototype(int id) {
    if (!g_gameServer || id < 0 || id >= GameServer::kSpellIds) return nullptr;
    return g_gameServer->spellPrototypes[id];
}

Token* HostServices::AddMoveTask(int x, int y, Token* target, int spellId, int skill) {
    if (!target || !target->IsUnit()) return target;
    // The cast to Unit relies on the IsUnit test above. skill is clamped before it is narrowed:
    // 70000 becomes 65535 and -5 becomes 0, where a bare cast would wrap.
    return g_world.CastAtUnit(static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<Unit*>(target),
                              static_cast<uint8_t>(spellId), static_cast<uint16_t>(std::clamp(skill, 0, 0xFFFF)));
}

void HostServices::WriteStatusFile() {
    if (g_gameServer) g_gameServer->WriteStatusFile();
}

void HostServices::ServerLogString(std::string text) { ServerLog(text); }
