#include "world/world.h"

#include "services/server_services.h"
#include "world/player.h"
#include "world/token_list.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "worldmap/server_ai.h"

World g_world;

namespace {
constexpr uint32_t kEveryField = 0xffb;
}

int World::ChangeOwner(Unit* unit, Player* newOwner) {
    if (!unit || !newOwner) return 0;
    Player* oldOwner = unit->owner;
    if (unit->group) unit->group->RemoveUnit(unit);
    if (oldOwner && oldOwner->units) oldOwner->units->Remove(unit);
    unit->owner = newOwner;
    if (newOwner->units) newOwner->units->Add(unit);

    UnitGroup* group = newOwner->groups->NewGroup();
    group->owner = newOwner;
    newOwner->groups->Add(group);
    group->AddUnit(unit);
    if (g_serverAI) g_serverAI->CommandGroupHold(group);

    uint16_t bits = newOwner->scanMask;
    if (oldOwner) bits |= oldOwner->scanMask;
    unit->seenByPlayers &= static_cast<uint16_t>(~bits);
    ReportUnitChange(unit, nullptr, kEveryField);
    unit->ownerChanged = 1;
    return 1;
}
