#pragma once
// Quests of multiplayer maps: small objects that watch the world's events
// and decide by themselves when they succeeded or failed, kept in one global
// list (accepted quests) and in each inn's offer lists. Success and failure
// go through the list's queue as events of their own, so every quest sees
// them in order within one ProcessEvents run.
#include <cstdint>
#include <deque>
#include <map>

#include "platform/object.h"

class BuildingListener;
class QuestList;

enum QuestEvent : int {
    kQuestSucceeded = 1,
    kQuestFailed = 2,
    kQuestUnitKilled = 4,
    kQuestGroupKilled = 5,
    kQuestUnitAtInn = 6,
    kQuestItemHandedIn = 7,
    kQuestCount82 = 8,
    kQuestCount89 = 9,
    kQuestCount69 = 10,
    kQuestGroupAtInn = 11,
    kQuestAskUnit = 12,
    kQuestAskGroup = 13,
    kQuestPlayerEliminated = 15,
    kQuestAskHolder = 17,
};

// ReportQuests modes: the holder's accepted quests, an inn's offers.
inline constexpr int kQuestReportPlayer = 0;
inline constexpr int kQuestReportInn = 1;

class Quest : public CObject {
public:
    enum State : int32_t { kOpen = 0, kSucceeded = 1, kFailed = 2, kOffered = 3 };
    static constexpr int kRecordSize = 28;

    Quest() = default;
    ~Quest() override = default;

    // The id of this quest when it answers the event (a query), else 0.
    virtual int32_t OnEvent(int type, int32_t object, int32_t value);
    virtual void Fail();
    virtual void Succeed();
    // id, holder, giver, state, target, destination, count: seven
    // little-endian 32-bit values.
    virtual void SetFromRecord(const uint8_t* record);
    void WriteRecord(uint8_t* record) const;
    virtual void Init(int32_t id, int32_t holder, int32_t giver, int32_t target, int32_t destination, int32_t count,
                      int32_t reward);
    virtual int Kind() const { return 0; }
    // The number the quest's description shows.
    int32_t GetTextValue() const { return count; }
    // The inn area check that watches the quest (0 none) and what it needs.
    virtual int CheckCategory() const { return 0; }
    virtual int32_t CheckArgument() const { return 0; }

    int32_t id = 0;
    int32_t holder = 0;
    int32_t giver = 0;
    int32_t state = kOpen;
    int32_t target = 0;
    int32_t destination = 0;
    int32_t count = 0;
    int32_t progress = 0;
    int32_t reward = 0;
    QuestList* list = nullptr;

protected:
    // The base handling every kind runs after its own test.
    int32_t BaseEvent(int type, int32_t object, int32_t value);
    void Post(int type);
    bool NotSucceeded() const { return state != kSucceeded; }
    bool NotFailed() const { return state != kFailed; }
};

// The quest object of a kind; kinds without a class of their own make the
// base quest, which reacts to events 1, 2 and 17 only.
Quest* CreateQuestByKind(int kind);

class QuestList : public CObject {
public:
    QuestList() = default;
    // Deletes its quests; the listeners are the map loader's.
    ~QuestList() override;
    QuestList(const QuestList&) = delete;
    QuestList& operator=(const QuestList&) = delete;

    // Takes the quest; registers it with its destination's listener.
    void AddQuest(Quest* quest);
    // Out of the list and its listener, not deleted; the holder is marked.
    void RemoveQuest(Quest* quest);
    // Removes and deletes every quest of the holder; 0 means all.
    void RemoveQuestsOf(int32_t holder);
    void PostEvent(int type, int32_t object, int32_t value);
    // Until the queue is empty, the events quests post meanwhile included.
    void ProcessEvents();
    // Once a turn: the listeners' checks, then the events.
    void Update();
    // Not owned. Each side drops its link when it goes first: a listener
    // leaves its list, a list leaves its listeners unlinked.
    void AddListener(BuildingListener* listener);
    void RemoveListener(BuildingListener* listener);
    BuildingListener* FindListener(int32_t buildingId) const;
    // Another listener's building at random, or 0 with at most one.
    int32_t RandomListener(int32_t excludedBuilding) const;
    // The id of the first quest answering the event, else 0.
    virtual int32_t Dispatch(int type, int32_t object, int32_t value);

    int Lookup(int32_t questId, Quest*& quest) const;
    Quest* Lookup(int32_t questId) const;
    int GetCount() const { return static_cast<int>(quests.size()); }
    void MarkChanged(int32_t holder) { changed[holder] = 1; }

    struct Event {
        int type;
        int32_t object;
        int32_t value;
    };
    std::map<int32_t, Quest*> quests;  // owned
    std::deque<Event> events;
    std::map<int32_t, BuildingListener*> listeners;
    std::map<int32_t, int> changed;
};

// The server's list of accepted quests: the installed services' own, or the
// world's when they keep none (tools and tests).
QuestList& GlobalQuestList();
// Once a turn: the global list's update, then a quest report to every
// player whose quests changed.
void UpdateGlobalQuests();
