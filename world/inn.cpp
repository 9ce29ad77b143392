// Inns: quest offers drawn from the live world, acceptance by kind, and the
// rewards of finished quests.
#include "world/inn.h"

#include "world/item_list.h"
#include "world/quest.h"

IMPLEMENT_RUNTIME_CLASS(Inn, Building, 1)

Inn::Inn() = default;

Inn::Inn(uint8_t kind_, const MapPos& pos) : Building(kind_, pos, 0, 0) {}

Inn::~Inn() {
    for (auto& [player, list] : offers) delete list;
    for (auto& [player, list] : rewards) delete list;
}

void Inn::SetMapOptions(uint16_t questValue, uint32_t flags) {
    deliveryItem = questValue;
    lowTypeQuests = (flags & kOptionLowTypes) ? 1 : 0;
    midTypeQuests = (flags & kOptionMidTypes) ? 1 : 0;
    highTypeQuests = (flags & kOptionHighTypes) ? 1 : 0;
    raiseQuests = (flags & kOptionRaise) ? 1 : 0;
}

void Inn::Enter(Unit*) {}
void Inn::HandleRequest(Unit*, uint32_t) {}
void Inn::Accept(Unit*, int32_t) {}
void Inn::GenerateQuests(Player*) {}
void Inn::PrepareReward(Player*) {}
void Inn::TakeReward(Unit*, int) {}

QuestList* Inn::OffersOf(int32_t playerId) const {
    auto it = offers.find(playerId);
    return it == offers.end() ? nullptr : it->second;
}

ItemList* Inn::RewardsOf(int32_t playerId) const {
    auto it = rewards.find(playerId);
    return it == rewards.end() ? nullptr : it->second;
}

Inn* AsInn(Token* token) {
    return token && token->IsKindOf(RUNTIME_CLASS(Inn)) ? static_cast<Inn*>(token) : nullptr;
}
