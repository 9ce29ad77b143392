/*
 * Decides the outcome of map quests from world events and keeps the quests in a list keyed by id.
 * An event enters through PostEvent and waits in the queue until ProcessEvents hands it to
 * Dispatch, which offers it to the quests in id order. A quest that sees its condition met does
 * not change its own state: it posts a success or failure event, and BaseEvent applies that when
 * its turn comes. Queries use the same OnEvent path, but a nonzero answer stops the round. Update
 * runs the listeners before the queue, and UpdateGlobalQuests then reports to the holders marked
 * as changed.
 */
#include "world/quest.h"

#include <cstring>
#include <vector>

#include "resources/random.h"
#include "services/server_services.h"
#include "world/player.h"
#include "worldmap/building_listener.h"

namespace {

int32_t Low16(int32_t v) { return v & 0xFFFF; }
// The shift is done unsigned so that the top bit is not spread: 0x80010002 gives 0x8001 (32769),
// not a negative number.
int32_t High16(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) >> 16); }

// 1 kill a particular unit.
class QuestKillUnit : public Quest {
public:
    int Kind() const override { return 1; }
    int32_t OnEvent(int type, int32_t object, int32_t value) override {
        if (type == kQuestUnitKilled && object == target && Low16(value) == holder && NotSucceeded()) Post(kQuestSucceeded);
        // A query, not a change: the returned id ends Dispatch, so the first open quest on this
        // unit answers for the list. Quests already decided stay silent.
        if (type == kQuestAskUnit && object == target && state == kOpen) return id;
        return BaseEvent(type, object, value);
    }
};

// 2 kill count creatures of one type and variant.
class QuestKillCreatures : public Quest {
public:
    int Kind() const override { return 2; }
    int32_t OnEvent(int type, int32_t object, int32_t value) override {
        // The killed creature's type is in the high half of value and the killer in the low half.
        // The increment comes last in the chain, so only a matching kill by the holder counts.
        // With count 3, kills one and two raise progress to 2 and the third posts success; later
        // kills stop at progress < count. A count of 0 never succeeds.
        if (type == kQuestUnitKilled && (High16(value) & 0xFFFF) == target && Low16(value) == holder && NotSucceeded() &&
            progress < count && ++progress >= count)
            Post(kQuestSucceeded);
        return BaseEvent(type, object, value);
    }
};

// 3 destroy a group.
class QuestDestroyGroup : public Quest {
public:
    int Kind() const override { return 3; }
    int32_t OnEvent(int type, int32_t object, int32_t value) override {
        // Here the whole value is the holder, with no second number packed above it.
        if (type == kQuestGroupKilled && object == target && value == holder && NotSucceeded()) Post(kQuestSucceeded);
        if (type == kQuestAskGroup && object == target && state == kOpen) return id;
        return BaseEvent(type, object, value);
    }
};

// 4 escort a unit to another inn.
class QuestEscort : public Quest {
public:
    int Kind() const override { return 4; }
    int CheckCategory() const override { return 6; }
    int32_t CheckArgument() const override { return target; }
    int32_t OnEvent(int type, int32_t object, int32_t value) override {
        if (type == kQuestUnitKilled && object == target && NotFailed()) Post(kQuestFailed);
        // Arrival packs the inn into the high half of value, so reaching any other inn leaves the
        // quest as it is.
        if (type == kQuestUnitAtInn && object == target && High16(value) == destination && NotSucceeded())
            Post(kQuestSucceeded);
        if (type == kQuestAskUnit && object == target && state == kOpen) return id;
        return BaseEvent(type, object, value);
    }
};

// 5 deliver an item to another inn.
class QuestDeliver : public Quest {
public:
    int Kind() const override { return 5; }
    int CheckCategory() const override { return 7; }
    int32_t CheckArgument() const override { return target; }
    int32_t OnEvent(int type, int32_t object, int32_t value) override {
        // Only a hand-in at the destination decides the quest, and the low half says by whom: the
        // holder makes it succeed, anyone else makes it fail.
        if (type == kQuestItemHandedIn && object == target && High16(value) == destination) {
            if (Low16(value) == holder && NotSucceeded()) Post(kQuestSucceeded);
            if (Low16(value) != holder && NotFailed()) Post(kQuestFailed);
        }
        return BaseEvent(type, object, value);
    }
};

// 6 reach another inn with the hero in time. progress is the server segment
// the trip started at and count its length in segments: game time, so a
// slow or paused server does not eat the player's time.
class QuestTimedTrip : public Quest {
public:
    int Kind() const override { return 6; }
    int CheckCategory() const override { return 6; }
    int32_t CheckArgument() const override { return target; }
    int32_t OnEvent(int type, int32_t object, int32_t value) override {
        if (type == kQuestUnitAtInn && object == target && High16(value) == destination && state != kSucceeded &&
            state != kFailed) {
            // The trip is judged only on arrival. With progress 1000 and count 300, segment 1299
            // succeeds and 1300 fails. The sum is made in 64 bits so that a late start plus a long
            // trip cannot overflow. Init and SetFromRecord both zero progress, so the start
            // segment has to be set after them.
            const int64_t now = ServerFields().segment;
            Post(now < int64_t{progress} + count ? kQuestSucceeded : kQuestFailed);
        }
        return BaseEvent(type, object, value);
    }
};

// 8, 9, 10 bring count raised units of one type.
class QuestBringRaised : public Quest {
public:
    explicit QuestBringRaised(int kind) : kind_(kind) {}
    int Kind() const override { return kind_; }
    int CheckCategory() const override { return kind_; }
    // Packs two numbers for the check: count 5 and holder 17 give 5 * 65536 + 17 = 327697. The
    // holder must fit in 16 bits, or it would spill into the count.
    int32_t CheckArgument() const override { return static_cast<int32_t>(static_cast<uint32_t>(count) << 16) | holder; }
    int32_t OnEvent(int type, int32_t object, int32_t value) override {
        // The kinds 8, 9 and 10 are also the numbers of the events they wait for, so kind_ is
        // compared with type directly. The low half of object is the number of units brought, and
        // more than count is accepted.
        if (type == kind_ && Low16(object) >= count && Low16(value) == holder && High16(value) == destination &&
            NotFailed()) {
            // The reward is worked out from the high half of object and replaces the one given to
            // Init. For 100 it is 10000 / 5 = 2000, or 10000 / 8 = 1250 for kind 10. The square
            // needs 64 bits, since 65535 squared is beyond int32_t; after the division it fits
            // again.
            const int64_t s = High16(object);
            reward = static_cast<int32_t>(s * s / (kind_ == 10 ? 8 : 5));
            Post(kQuestSucceeded);
        }
        return BaseEvent(type, object, value);
    }

private:
    int kind_;
};

// 11 kill a unit before it reaches the inn.
class QuestInterceptUnit : public Quest {
public:
    int Kind() const override { return 11; }
    int CheckCategory() const override { return 6; }
    int32_t CheckArgument() const override { return target; }
    int32_t OnEvent(int type, int32_t object, int32_t value) override {
        if (type == kQuestUnitKilled && object == target && NotSucceeded()) {
            if (Low16(value) != holder) {
                // Someone else's kill: the quest is over for everybody.
                if (list) list->RemoveQuest(this);
                return 0;
            }
            Post(kQuestSucceeded);
        }
        // The reverse of an escort: the unit's arrival at the destination is the failure.
        if (type == kQuestUnitAtInn && object == target && High16(value) == destination && NotFailed())
            Post(kQuestFailed);
        if (type == kQuestAskUnit && object == target && state == kOpen) return id;
        return BaseEvent(type, object, value);
    }
};

// 12 destroy a group before it reaches the inn.
class QuestInterceptGroup : public Quest {
public:
    int Kind() const override { return 12; }
    int CheckCategory() const override { return 11; }
    int32_t CheckArgument() const override { return target; }
    int32_t OnEvent(int type, int32_t object, int32_t value) override {
        // Unlike the single-unit kind, a group destroyed by someone else does not end this quest.
        if (type == kQuestGroupKilled && object == target && value == holder && NotSucceeded()) Post(kQuestSucceeded);
        if (type == kQuestGroupAtInn && object == target && High16(value) == destination && NotFailed())
            Post(kQuestFailed);
        if (type == kQuestAskGroup && object == target && state == kOpen) return id;
        return BaseEvent(type, object, value);
    }
};

// 13 wipe out a player.
class QuestWipeOut : public Quest {
public:
    int Kind() const override { return 13; }
    int32_t OnEvent(int type, int32_t object, int32_t value) override {
        // The target is the id of the eliminated player, and the low half of value must name the
        // holder as the one who did it.
        if (type == kQuestPlayerEliminated && object == target && Low16(value) == holder && NotFailed())
            Post(kQuestSucceeded);
        return BaseEvent(type, object, value);
    }
};

}  // namespace

// ---------------------------------------------------------------- Quest

int32_t Quest::BaseEvent(int type, int32_t object, int32_t value) {
    // Outcome events reach every quest in the list, so each compares the id before changing state.
    // Returning 0 keeps Dispatch going.
    if (type == kQuestSucceeded || type == kQuestFailed) {
        if (object == id) {
            if (type == kQuestSucceeded)
                Succeed();
            else
                Fail();
        }
        if (list) list->MarkChanged(holder);
        return 0;
    }
    // Asks whether this holder has an open quest from this giver; both must match.
    if (type == kQuestAskHolder && object == holder && value == giver && state == kOpen) return id;
    return 0;
}

int32_t Quest::OnEvent(int type, int32_t object, int32_t value) { return BaseEvent(type, object, value); }

void Quest::Fail() {
    // A failure is taken from any state, while Succeed works only from kOpen. A failure handled
    // first therefore cannot be turned into a success by a later event.
    if (state != kFailed) state = kFailed;
}

void Quest::Succeed() {
    if (state == kOpen) state = kSucceeded;
}

void Quest::Post(int type) {
    // Does nothing while the quest is in no list. The state stays as it was until the queue
    // reaches the event, so the same outcome may be posted twice; Succeed and Fail do nothing the
    // second time.
    if (list) list->PostEvent(type, id, 0);
}

void Quest::SetFromRecord(const uint8_t* record) {
    // The order of these fields is the record's layout and must match WriteRecord.
    int32_t* fields[] = {&id, &holder, &giver, &state, &target, &destination, &count};
    for (size_t i = 0; i < 7; ++i) {
        uint32_t v = 0;
        // Builds the value from its highest byte down, whatever the machine's byte order: bytes 2C
        // 01 00 00 give 1, then 1 * 256 + 44 = 300.
        for (int b = 3; b >= 0; --b) v = v << 8 | record[i * 4 + static_cast<size_t>(b)];
        *fields[i] = static_cast<int32_t>(v);
    }
    // The record carries neither of these, so a reused object must not keep its old values.
    progress = reward = 0;
}

void Quest::WriteRecord(uint8_t* record) const {
    const int32_t fields[] = {id, holder, giver, state, target, destination, count};
    for (size_t i = 0; i < 7; ++i)
        for (int b = 0; b < 4; ++b) record[i * 4 + static_cast<size_t>(b)] = static_cast<uint8_t>(static_cast<uint32_t>(fields[i]) >> (8 * b));
}

void Quest::Init(int32_t id_, int32_t holder_, int32_t giver_, int32_t target_, int32_t destination_, int32_t count_,
                 int32_t reward_) {
    id = id_;
    holder = holder_;
    giver = giver_;
    target = target_;
    destination = destination_;
    count = count_;
    reward = reward_;
    // Starts the quest afresh even if the object was decided before; its list link is left alone.
    state = kOpen;
    progress = 0;
}

// Never returns null: an unlisted kind such as 7 gives a base quest, whose Kind() is 0 and not the
// number asked for. The caller owns the result until AddQuest takes it, and must set its id first,
// because the list files it by id.
Quest* CreateQuestByKind(int kind) {
    switch (kind) {
    case 1: return new QuestKillUnit;
    case 2: return new QuestKillCreatures;
    case 3: return new QuestDestroyGroup;
    case 4: return new QuestEscort;
    case 5: return new QuestDeliver;
    case 6: return new QuestTimedTrip;
    case 8:
    case 9:
    case 10: return new QuestBringRaised(kind);
    case 11: return new QuestInterceptUnit;
    case 12: return new QuestInterceptGroup;
    case 13: return new QuestWipeOut;
    default: return new Quest;
    }
}

// ---------------------------------------------------------------- QuestList

QuestList::~QuestList() {
    // The quests go while the listeners are still linked, because RemoveQuest takes each one out
    // of its listener's map too. The listeners must therefore still be alive here.
    RemoveQuestsOf(0);
    for (const auto& [id, listener] : listeners) listener->questList = nullptr;
}

void QuestList::AddQuest(Quest* quest) {
    if (!quest) return;
    auto it = quests.find(quest->id);
    if (it != quests.end() && it->second != quest) {
        // One quest per id: the one it replaces goes.
        Quest* old = it->second;
        // Removed before it is deleted, since the old quest may be registered with a different
        // destination than the new one. Adding the same object again skips this and deletes
        // nothing.
        RemoveQuest(old);
        delete old;
    }
    quests[quest->id] = quest;
    quest->list = this;
    if (BuildingListener* l = FindListener(quest->destination)) l->quests[quest->id] = quest;
}

// Finds both entries through the quest's id and destination, so neither may change while it is
// listed. The pointer comparisons keep it from erasing another quest that has the same id.
void QuestList::RemoveQuest(Quest* quest) {
    if (!quest) return;
    MarkChanged(quest->holder);
    auto it = quests.find(quest->id);
    if (it != quests.end() && it->second == quest) quests.erase(it);
    if (BuildingListener* l = FindListener(quest->destination)) {
        auto q = l->quests.find(quest->id);
        if (q != l->quests.end() && q->second == quest) l->quests.erase(q);
    }
    if (quest->list == this) quest->list = nullptr;
}

void QuestList::RemoveQuestsOf(int32_t holder) {
    // Collected first, because RemoveQuest erases from the map and would break a loop running over
    // it.
    std::vector<Quest*> gone;
    for (const auto& [id, quest] : quests)
        if (holder == 0 || quest->holder == holder) gone.push_back(quest);
    for (Quest* quest : gone) {
        RemoveQuest(quest);
        delete quest;
    }
}

void QuestList::PostEvent(int type, int32_t object, int32_t value) { events.push_back({type, object, value}); }

void QuestList::ProcessEvents() {
    while (!events.empty()) {
        // Copied and popped before the dispatch, because handlers may push to the same queue. What
        // they add goes to the back and is handled after the events already waiting.
        const Event e = events.front();
        events.pop_front();
        Dispatch(e.type, e.object, e.value);
    }
}

int32_t QuestList::Dispatch(int type, int32_t object, int32_t value) {
    // A quest may leave the list while it handles the event.
    std::vector<Quest*> order;
    order.reserve(quests.size());
    for (const auto& [id, quest] : quests) order.push_back(quest);
    for (Quest* quest : order) {
        // RemoveQuest clears the link, so a quest taken out earlier in this round is skipped. The
        // test reads the quest itself, so no quest may be deleted while a dispatch is running.
        if (quest->list != this) continue;
        if (const int32_t answer = quest->OnEvent(type, object, value)) return answer;
    }
    return 0;
}

void QuestList::Update() {
    // Listeners go first so that whatever they post is decided in the same turn. The map must not
    // lose the current listener during this loop.
    for (const auto& [id, listener] : listeners) listener->Update();
    ProcessEvents();
}

void QuestList::AddListener(BuildingListener* listener) {
    if (!listener) return;
    // A listener belongs to one list at a time; leaving the former one also empties its quest map.
    if (listener->questList) listener->questList->RemoveListener(listener);
    BuildingListener*& slot = listeners[listener->buildingId];
    if (slot && slot != listener) {
        // A second listener for the same building replaces the first, which is unlinked but not
        // deleted.
        slot->questList = nullptr;
        slot->quests.clear();
    }
    slot = listener;
    listener->questList = this;
    // Picks up quests that were added before their building had a listener, when AddQuest found
    // none.
    for (const auto& [id, quest] : quests)
        if (quest->destination == listener->buildingId) listener->quests[id] = quest;
}

void QuestList::RemoveListener(BuildingListener* listener) {
    if (!listener) return;
    auto it = listeners.find(listener->buildingId);
    // Compares the pointer as well as the building, so a listener that was replaced cannot take
    // out its successor.
    if (it != listeners.end() && it->second == listener) listeners.erase(it);
    if (listener->questList == this) {
        listener->questList = nullptr;
        listener->quests.clear();
    }
}

BuildingListener* QuestList::FindListener(int32_t buildingId) const {
    auto it = listeners.find(buildingId);
    return it == listeners.end() ? nullptr : it->second;
}

int32_t QuestList::RandomListener(int32_t excluded) const {
    const int n = static_cast<int>(listeners.size());
    // With a single listener that is also the excluded one, the loop below could never end.
    if (n <= 1) return 0;
    for (;;) {
        const int steps = 1 + RandomInt(n - 1);
        auto it = listeners.begin();
        for (int k = 1; k < steps; ++k) ++it;
        if (it->first != excluded) return it->first;
    }
}

int QuestList::Lookup(int32_t questId, Quest*& quest) const {
    quest = Lookup(questId);
    return quest ? 1 : 0;
}

Quest* QuestList::Lookup(int32_t questId) const {
    auto it = quests.find(questId);
    return it == quests.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- the global list

QuestList& GlobalQuestList() {
    // Asked on every call, so a list the services gain later is used from then on. The static one
    // is made at the first call that needs it.
    if (QuestList* own = Services().GetQuestList()) return *own;
    static QuestList world;
    return world;
}

void UpdateGlobalQuests() {
    QuestList& list = GlobalQuestList();
    list.Update();
    if (list.changed.empty()) return;
    PlayerList* players = Services().GetPlayerList();
    // One entry per holder, so several changes in a turn give one report. A holder who is not in
    // the player list is passed over.
    for (const auto& [holder, flag] : list.changed) {
        if (!flag) continue;
        Player* p = players ? players->FindById(static_cast<int16_t>(holder)) : nullptr;
        if (p) ReportQuests(&list, p, kQuestReportPlayer);
    }
    // Cleared even where no report went out, so a missed change is not kept for a player who
    // appears later.
    list.changed.clear();
}
