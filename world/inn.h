#pragma once
// Inns of multiplayer maps: a visiting player either collects the reward of
// a quest it finished here or is offered fresh quests drawn from the live
// world (the computer players' units and groups that make a fair match for
// its hero, the map's other inns). Offers and rewards live only in memory:
// the save keeps the building alone.
#include <cstdint>
#include <map>

#include "world/building.h"
#include "world/token_list.h"

class Humanoid;
class ItemList;
class Player;
class Quest;
class QuestList;
class Unit;
class UnitGroup;

class Inn : public Building {
    DECLARE_RUNTIME_CLASS(Inn)
public:
    // Map inn option bits.
    static constexpr uint32_t kOptionRaise = 0x04;
    static constexpr uint32_t kOptionLowTypes = 0x10;
    static constexpr uint32_t kOptionMidTypes = 0x20;
    static constexpr uint32_t kOptionHighTypes = 0x40;
    // Requests of this value or more accept an offer; smaller ones take a
    // reward entry.
    static constexpr uint32_t kFirstQuestId = 256;

    Inn();
    Inn(uint8_t kind, const MapPos& pos);
    // Deletes the offer lists with their quests and the reward lists.
    ~Inn() override;
    Inn(const Inn&) = delete;
    Inn& operator=(const Inn&) = delete;

    // The Building form alone.
    void Serialize(CArchive& ar) override { Building::Serialize(ar); }
    void Update() override {}
    Use GetUse() const override { return kUseInn; }

    // The map's inn record: the delivery item and the option bits above.
    void SetMapOptions(uint16_t questValue, uint32_t flags);

    // A unit walks in: the reward of a finished quest, or fresh offers.
    void Enter(Unit* unit);
    // The next request of a visitor: accept an offer or take a reward.
    void HandleRequest(Unit* unit, uint32_t argument);
    void Accept(Unit* unit, int32_t questId);
    void GenerateQuests(Player* player);
    void PrepareReward(Player* player);
    void TakeReward(Unit* unit, int index);

    // Null when the player has none.
    QuestList* OffersOf(int32_t playerId) const;
    ItemList* RewardsOf(int32_t playerId) const;

    // The player's first succeeded quest from this inn, in the global
    // list's order; null when none.
    Quest* FirstSucceededQuestOf(const Player* player) const;
    // The group gets the quest-march mark and is sent to the inn's tile.
    void MarchHere(UnitGroup* group);
    // An experience reward spread over the hero's five skills.
    void GiveExperience(Humanoid* hero, int32_t total);
    // The offers and the reward prepared for a player who left.
    void ForgetPlayer(int32_t playerId);

    std::map<int32_t, QuestList*> offers;  // owned
    std::map<int32_t, ItemList*> rewards;  // owned, with their items
    TokenList visitors;                    // not owned
    int32_t lowTypeQuests = 0;
    int32_t midTypeQuests = 0;
    int32_t highTypeQuests = 0;
    int32_t raiseQuests = 0;
    uint16_t deliveryItem = 0;
};

// The inn of a token, or null.
Inn* AsInn(Token* token);

// A player's accepted quests and every inn's offers and reward for him go
// with him: the next player given his id starts afresh.
void ForgetQuestsOf(int32_t playerId);
// The accepted quests and pending quest events go with the map whose
// units, groups and inns they name.
void ForgetAllQuests();
