/*
 * Tests the quests tied to one building and posts an event for each condition found met. Update
 * picks a check by the quest's category; the checks do nothing in the base class and are filled in
 * by the area listener, which measures distance from its fixed position. Quest arguments and event
 * values are packed integers, with the building id in the upper 16 bits of the event's value.
 * Events go through the quest list, which must be set for them to arrive.
 */
#include "worldmap/building_listener.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "services/server_services.h"
#include "world/building.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/quest.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world.h"
#include "world/world_lists.h"

namespace {

// Merged into the sought item id before the pack is searched: 0x0012 becomes 0x0E12.
constexpr uint16_t kPlainItemClassBits = 0x0E00;
constexpr uint32_t kDeliveryReportMask = (1u << 13) | (1u << 21);
constexpr int kEscortKind = 4;

// Returns a copy of the list, so the loops over it do not depend on the player list staying
// unchanged; it is empty when there is no list.
std::vector<Player*> WorldPlayers() {
    PlayerList* players = Services().GetPlayerList();
    return players ? players->Players() : std::vector<Player*>{};
}

}  // namespace

BuildingListener::~BuildingListener() {
    if (questList) questList->RemoveListener(this);
}

void BuildingListener::Update() {
    // A check may take a quest out of the list (and so out of this map).
    std::vector<Quest*> order;
    // The quests are copied out first, because erasing a map entry during a direct walk could
    // invalidate the iterator.
    for (const auto& [id, quest] : quests) order.push_back(quest);
    for (Quest* quest : order) {
        if (quests.find(quest->id) == quests.end()) continue;
        // Categories 8 to 10 share one check and differ only in unit type and event.
        switch (quest->CheckCategory()) {
        case 6: CheckUnitArrival(*quest); break;
        case 7: CheckItemDelivery(*quest); break;
        case 8: CheckCount(*quest, 82, kQuestCount82); break;
        case 9: CheckCount(*quest, 89, kQuestCount89); break;
        case 10: CheckCount(*quest, 69, kQuestCount69); break;
        case 11: CheckGroupArrival(*quest); break;
        default: break;
        }
    }
}

BuildingAreaListener::BuildingAreaListener(int32_t buildingId_, const MapPos& pos, ServerAI* ai_, int32_t range_)
    : BuildingListener(buildingId_), position(pos), ai(ai_), range(range_) {}

bool BuildingAreaListener::InRange(const MapPos* pos) const {
    if (!pos) return false;
    // The larger of the two axis distances counts, so the area is a square: range 4 covers 9 by 9
    // tiles, and an offset of (4, 3) is inside.
    return std::max(std::abs(pos->GetX() - position.GetX()), std::abs(pos->GetY() - position.GetY())) <= range;
}

void BuildingAreaListener::Post(int type, int32_t object, int32_t value) {
    if (questList) questList->PostEvent(type, object, value);
}

void BuildingAreaListener::CheckUnitArrival(Quest& quest) {
    const int32_t unitId = quest.CheckArgument();
    Token* t = g_unitList ? g_unitList->FindById(unitId) : nullptr;
    // A unit that is gone, or has no position, simply fails the check and is looked up again next
    // turn.
    if (!t || !t->IsUnit() || !InRange(t->position)) return;
    Unit* unit = static_cast<Unit*>(t);
    if (quest.Kind() == kEscortKind) {
        // The escorted unit joins the side that holds the inn.
        Token* inn = g_buildingList ? g_buildingList->FindById(buildingId) : nullptr;
        // The owner changes before the event is posted, and only if it differs, so a repeated
        // check does not hand the unit over again.
        if (inn && inn->owner && unit->owner != inn->owner) g_world.ChangeOwner(unit, inn->owner);
    }
    // The shift is done unsigned to avoid signed overflow; building 5 gives 0x00050000, with the
    // lower half left 0.
    Post(kQuestUnitAtInn, unitId, static_cast<int32_t>(static_cast<uint32_t>(buildingId) << 16));
}

void BuildingAreaListener::CheckItemDelivery(Quest& quest) {
    const auto sought = static_cast<uint16_t>((quest.CheckArgument() & 0xFFFF) | kPlainItemClassBits);
    int32_t lastPlayer = -1;
    for (Player* p : WorldPlayers()) {
        Unit* hero = p->hero;
        // Only human players' heroes who carry a pack and stand in range can deliver.
        if (p->isComputer || !hero || !hero->pack || !InRange(hero->position)) continue;
        Item* piece = hero->pack->TakeOne(sought);
        if (!piece) continue;
        // The piece has left the pack and belongs to this function, which destroys it.
        delete piece;
        hero->AddWeight(0);
        ReportUnitChange(hero, p, kDeliveryReportMask);
        // Every hero in range hands in a piece, but one event is posted for all, naming the last
        // player who delivered.
        lastPlayer = p->id;
    }
    // Still -1 if nobody delivered. Otherwise building 5 and player 3 are packed as 0x00050003.
    if (lastPlayer >= 0)
        Post(kQuestItemHandedIn, quest.CheckArgument(),
             static_cast<int32_t>(static_cast<uint32_t>(buildingId) << 16 | static_cast<uint32_t>(lastPlayer)));
}

void BuildingAreaListener::CheckGroupArrival(Quest& quest) {
    const int32_t groupId = quest.CheckArgument();
    for (Player* p : WorldPlayers()) {
        if (!p->groups) continue;
        for (UnitGroup* g : p->groups->Groups()) {
            if (g->number != groupId) continue;
            TokenIterator it;
            // One member in range is enough for the whole group to count as arrived.
            for (Token* t = it.First(g->units); t; t = it.Next())
                if (InRange(t->position)) {
                    Post(kQuestGroupAtInn, groupId, static_cast<int32_t>(static_cast<uint32_t>(buildingId) << 16));
                    return;
                }
            // The first group with this number settles the check, arrived or not; later players
            // are not searched.
            return;
        }
    }
}

void BuildingAreaListener::CheckCount(Quest& quest, int unitType, int event) {
    // The lower half is the player id, the upper half the number needed: 0x00030002 asks for 3
    // units of player 2.
    const uint32_t argument = static_cast<uint32_t>(quest.CheckArgument());
    const auto playerId = static_cast<int16_t>(argument & 0xFFFF);
    const int needed = static_cast<int>(argument >> 16);
    PlayerList* players = Services().GetPlayerList();
    Player* p = players ? players->FindById(playerId) : nullptr;
    if (!p || !p->groups) return;
    int count = 0;
    // Kept to 16 bits, wrapping if larger, because it must fit the upper half of the event's
    // object.
    uint16_t sum = 0;
    for (UnitGroup* g : p->groups->Groups()) {
        TokenIterator it;
        for (Token* t = it.First(g->units); t; t = it.Next()) {
            if (!t->IsUnit() || t->subtype != unitType || !InRange(t->position)) continue;
            ++count;
            sum = static_cast<uint16_t>(sum + static_cast<Unit*>(t)->maxHitPoints);
        }
    }
    // Three units with 90 maximum hit points in total give the object 0x005A0003. The player id is
    // cast to unsigned 16 bits so that a negative one cannot spill into the building's half.
    if (count >= needed)
        Post(event, static_cast<int32_t>(uint32_t{sum} << 16 | static_cast<uint32_t>(count)),
             static_cast<int32_t>(static_cast<uint32_t>(buildingId) << 16 | static_cast<uint16_t>(playerId)));
}
