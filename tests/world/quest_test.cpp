/*
 * Drives quests through a QuestList, first with hand-made events and then with a building listener
 * on a small world. PostEvent queues an event and ProcessEvents dispatches it to the quests, which
 * change state and post an outcome of their own, type 1 for success or 2 for failure. In the
 * listener tests Update does both halves: the listener looks around its inn, posts what it finds,
 * and the quests react in the same call. A list frees the quests it still holds, while one taken
 * out of it belongs to the test.
 */
#include "world/quest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "services/recording_services.h"
#include "tests/world/open_map.h"
#include "world/building.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world_lists.h"
#include "worldmap/building_listener.h"

namespace {

using Ev = std::tuple<int, int32_t, int32_t>;

// Keeps every event it dispatches, the ones quests post included.
class WatchedList : public QuestList {
public:
    int32_t Dispatch(int type, int32_t object, int32_t value) override {
        // Recorded before it is passed on, so an event stands in seen ahead of whatever its
        // handling leads to.
        seen.emplace_back(type, object, value);
        return QuestList::Dispatch(type, object, value);
    }
    std::vector<Ev> seen;
};

constexpr int32_t kHolder = 3, kOther = 5, kInn = 0x6010;
// Packs the building number into the high half and a player id into the low half: Inn(3) is
// 0x60100003. The shift is done unsigned so that it cannot overflow a signed value.
constexpr int32_t Inn(int32_t player = 0) { return static_cast<int32_t>(static_cast<uint32_t>(kInn) << 16) | player; }
// Same layout for a kill: the victim's type and variant above, the killer below. Type 70 with
// variant 1 is 70 | 1 << 8 = 0x0146, so a kill by player 3 is 0x01460003.
constexpr int32_t Kill(int32_t killer, int32_t typeAndVariant = 0) {
    return static_cast<int32_t>(static_cast<uint32_t>(typeAndVariant) << 16) | killer;
}

TEST(QuestTest, EachKindTurnsEventsIntoItsOutcome) {
    // Events are given as type, object and value. wantState is 0 for open, 1 for succeeded and 2
    // for failed. It is the state after the last event, while wantPosted is the first outcome
    // posted, so the two can differ: in "arrives, then dies" both events are already queued, the
    // arrival posts 1 and the death then leaves the state at 2.
    struct Case {
        const char* what;
        int kind;
        int32_t target, destination, count;
        std::vector<Ev> in;
        int32_t wantState;
        int wantPosted;  // 1 or 2 posted by the quest, 0 none
    } cases[] = {
        {"kill the unit", 1, 77, 0, 0, {{4, 77, Kill(kHolder)}}, 1, 1},
        {"someone else killed it", 1, 77, 0, 0, {{4, 77, Kill(kOther)}}, 0, 0},
        {"three kills of the type", 2, 70 | 1 << 8, 0, 3,
         {{4, 1, Kill(kHolder, 70 | 1 << 8)}, {4, 2, Kill(kOther, 70 | 1 << 8)}, {4, 3, Kill(kHolder, 70 | 1 << 8)},
          {4, 4, Kill(kHolder, 71 | 1 << 8)}, {4, 5, Kill(kHolder, 70 | 1 << 8)}},
         1, 1},
        {"two of three", 2, 70, 0, 3, {{4, 1, Kill(kHolder, 70)}, {4, 2, Kill(kHolder, 70)}}, 0, 0},
        {"the group falls", 3, 9, 0, 0, {{5, 9, kHolder}}, 1, 1},
        {"the escort dies", 4, 77, kInn, 0, {{4, 77, Kill(kOther)}}, 2, 2},
        {"arrives, then dies", 4, 77, kInn, 0, {{6, 77, Inn()}, {4, 77, Kill(kOther)}}, 2, 1},
        {"arrives elsewhere", 4, 77, kInn, 0, {{6, 77, Inn() + (1 << 16)}}, 0, 0},
        {"delivered by the holder", 5, 0xE05, kInn, 0, {{7, 0xE05, Inn(kHolder)}}, 1, 1},
        {"delivered by another", 5, 0xE05, kInn, 0, {{7, 0xE05, Inn(kOther)}}, 2, 2},
        {"enough raised units", 8, 0, kInn, 3, {{8, 100 << 16 | 3, Inn(kHolder)}}, 1, 1},
        {"too few", 8, 0, kInn, 3, {{8, 100 << 16 | 2, Inn(kHolder)}}, 0, 0},
        {"another kind's count", 9, 0, kInn, 3, {{8, 100 << 16 | 3, Inn(kHolder)}}, 0, 0},
        {"interceptor kills it", 11, 77, kInn, 0, {{4, 77, Kill(kHolder)}}, 1, 1},
        {"it reaches the inn", 11, 77, kInn, 0, {{6, 77, Inn()}}, 2, 2},
        {"the group reaches the inn", 12, 9, kInn, 0, {{11, 9, Inn()}}, 2, 2},
        {"the group falls first", 12, 9, kInn, 0, {{5, 9, kHolder}, {11, 9, Inn()}}, 2, 1},
        {"the player is wiped out", 13, 6, 0, 0, {{15, 6, Kill(kHolder)}}, 1, 1},
        {"a kind of its own makes none", 7, 77, 0, 0, {{4, 77, Kill(kHolder)}, {6, 77, Inn()}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WatchedList list;
        Quest* q = CreateQuestByKind(c.kind);
        // The id combines inn, holder and kind: for kind 5 and holder 3 it is 0x60100305. Outcome
        // events carry it as their object, which is how the loop below finds them.
        q->Init(kInn << 16 | kHolder << 8 | c.kind, kHolder, kInn, c.target, c.destination, c.count, 10);
        list.AddQuest(q);
        // Everything is queued before any of it is processed, so events of one case reach the
        // quest in a single pass.
        for (const Ev& e : c.in) list.PostEvent(std::get<0>(e), std::get<1>(e), std::get<2>(e));
        list.ProcessEvents();
        EXPECT_EQ(q->state, c.wantState);
        int posted = 0;
        // Keeps just the first outcome that names this quest; the other entries are the input
        // events and later outcomes.
        for (const Ev& e : list.seen)
            if ((std::get<0>(e) == 1 || std::get<0>(e) == 2) && std::get<1>(e) == q->id && !posted) posted = std::get<0>(e);
        EXPECT_EQ(posted, c.wantPosted);
        // The holder is marked as changed when the quest posts an outcome, and is left out
        // otherwise.
        EXPECT_EQ(list.changed.count(kHolder), c.wantPosted ? 1u : 0u);
    }
}

// The high half of the value sets the reward, not the number of units: with 100 there, kinds 8 and
// 9 pay 100 * 100 / 5 = 2000 and kind 10 pays 1250. Four units against a wanted three change
// nothing.
TEST(QuestTest, RaisedUnitsSetTheReward) {
    for (const auto& [kind, want] : std::vector<std::pair<int, int32_t>>{{8, 2000}, {9, 2000}, {10, 1250}}) {
        QuestList list;
        Quest* q = CreateQuestByKind(kind);
        q->Init(kind, kHolder, kInn, 0, kInn, 3, 0);
        list.AddQuest(q);
        list.PostEvent(kind, 100 << 16 | 4, Inn(kHolder));
        list.ProcessEvents();
        EXPECT_EQ(q->reward, want) << kind;
    }
}

// For kind 6, count is the time limit and progress the starting segment. With a start of 1000 and
// a limit of 160, arriving at 1159 succeeds and at 1160 is too late.
TEST(QuestTest, ATimedTripCountsServerSegments) {
    struct Case {
        uint32_t arrival;
        int32_t wantState;
    } cases[] = {{1000 + 159, 1}, {1000 + 160, 2}};
    for (const Case& c : cases) {
        QuestList list;
        Quest* q = CreateQuestByKind(6);
        q->Init(6, kHolder, kInn, 77, kInn, 160, 0);
        q->progress = 1000;
        list.AddQuest(q);
        // The quest reads the clock while the event is processed, so the segment must be set
        // before ProcessEvents.
        ServerFields().segment = c.arrival;
        list.PostEvent(6, 77, Inn());
        list.ProcessEvents();
        EXPECT_EQ(q->state, c.wantState) << c.arrival;
    }
    // The segment is shared state that outlives this test, so it is put back for the ones that
    // follow.
    ServerFields().segment = 0;
}

// Queries go through Dispatch like events, but the return value is the answer: the number of a
// matching open quest, or 0. Id and kind are the same number for both quests here.
TEST(QuestTest, QueriesFindOpenQuests) {
    QuestList list;
    Quest* kill = CreateQuestByKind(1);
    kill->Init(1, kHolder, kInn, 77, 0, 0, 0);
    Quest* group = CreateQuestByKind(12);
    group->Init(12, kOther, kInn, 9, kInn, 0, 0);
    list.AddQuest(kill);
    list.AddQuest(group);
    EXPECT_EQ(list.Dispatch(kQuestAskUnit, 77, 0), 1);
    EXPECT_EQ(list.Dispatch(kQuestAskUnit, 78, 0), 0);
    EXPECT_EQ(list.Dispatch(kQuestAskGroup, 9, 0), 12);
    EXPECT_EQ(list.Dispatch(kQuestAskHolder, kOther, kInn), 12);
    // Holder and inn must both match; the right holder at the neighbouring number gets 0.
    EXPECT_EQ(list.Dispatch(kQuestAskHolder, kOther, kInn + 1), 0);
    kill->state = Quest::kSucceeded;
    EXPECT_EQ(list.Dispatch(kQuestAskUnit, 77, 0), 0) << "only open quests answer";
    Quest* found = nullptr;
    EXPECT_EQ(list.Lookup(12, found), 1);
    EXPECT_EQ(found, group);
    EXPECT_EQ(list.Lookup(13, found), 0);
    // A quest that is no longer open still stays in the list until it is removed.
    EXPECT_EQ(list.GetCount(), 2);
}

TEST(QuestTest, AnInterceptKilledByAThirdPlayerLeavesTheList) {
    QuestList list;
    Quest* q = CreateQuestByKind(11);
    q->Init(11, kHolder, kInn, 77, kInn, 0, 0);
    list.AddQuest(q);
    Quest* other = CreateQuestByKind(1);  // later in the list: still sees the kill
    other->Init(0x100, kOther, kInn, 77, 0, 0, 0);
    list.AddQuest(other);
    // The first quest leaves the list while this very event is being dispatched. The walk has to
    // survive that and still reach the second quest, whose holder made the kill.
    list.PostEvent(4, 77, Kill(kOther));
    list.ProcessEvents();
    EXPECT_EQ(list.Lookup(11), nullptr);
    EXPECT_EQ(list.changed.count(kHolder), 1u) << "its holder is told";
    EXPECT_EQ(other->state, Quest::kSucceeded);
    // Leaving the list did not free the quest, so the test has to.
    delete q;
}

TEST(QuestTest, RecordsRoundTrip) {
    Quest* q = CreateQuestByKind(5);
    q->Init(0x60100305, kHolder, kInn, 0xE05, kInn, -7, 99);
    uint8_t record[Quest::kRecordSize];
    q->WriteRecord(record);
    // The id is stored lowest byte first: 0x60100305 begins with 0x05 and has 0x60 as its fourth
    // byte.
    EXPECT_EQ(record[0], 0x05);
    EXPECT_EQ(record[3], 0x60);
    std::unique_ptr<Quest> back(CreateQuestByKind(5));
    back->SetFromRecord(record);
    EXPECT_EQ(back->id, q->id);
    // A negative count shows that the sign survives the record.
    EXPECT_EQ(back->count, -7);
    EXPECT_EQ(back->target, 0xE05);
    EXPECT_EQ(back->reward, 0);
    // This quest was never added to a list, so nothing else frees it.
    delete q;
}

TEST(QuestTest, RandomListenerSkipsTheExcludedInn) {
    QuestList list;
    EXPECT_EQ(list.RandomListener(0), 0);
    BuildingListener a(10), b(20);
    list.AddListener(&a);
    EXPECT_EQ(list.RandomListener(0), 0) << "one inn: nowhere to go";
    list.AddListener(&b);
    // The pick is random, so it is repeated; with 10 excluded, 20 is the one answer left each
    // time.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(list.RandomListener(10), 20);
}

// A list and its listeners are torn down in no fixed order (globals at exit,
// a map loader's listeners, a test's): whichever goes first, the other is
// left with no link to it.
TEST(QuestTest, EitherSideOfAListenerLinkMayGoFirst) {
    {
        auto list = std::make_unique<QuestList>();
        BuildingListener inn(10);
        list->AddListener(&inn);
        Quest* q = CreateQuestByKind(6);
        q->Init(1, kHolder, 0, 0, 10, 0, 0);
        // The quest's destination is 10, so adding it also enters it with the inn of that number.
        list->AddQuest(q);
        ASSERT_EQ(inn.quests.size(), 1u);
        list.reset();
        // Both links must be cleared here, because the inn outlives the list and would otherwise
        // hold pointers to freed objects.
        EXPECT_EQ(inn.questList, nullptr);
        EXPECT_TRUE(inn.quests.empty()) << "the list deleted its quests";
    }
    {
        QuestList list;
        auto inn = std::make_unique<BuildingListener>(10);
        list.AddListener(inn.get());
        inn.reset();
        EXPECT_EQ(list.FindListener(10), nullptr);
        // Must run with the listener gone, which it can only do if the destructor took the inn out
        // of the list.
        list.Update();
    }
    {
        // A second listener for the building, or the same one in another list.
        QuestList list, other;
        // Both carry building number 10. A list keeps one listener for a number and a listener
        // belongs to one list, so each AddListener below has to undo the older link. The listeners
        // are declared last and are therefore destroyed before the lists.
        BuildingListener first(10), second(10);
        list.AddListener(&first);
        list.AddListener(&second);
        EXPECT_EQ(first.questList, nullptr);
        EXPECT_EQ(list.FindListener(10), &second);
        other.AddListener(&second);
        EXPECT_EQ(list.FindListener(10), nullptr);
        EXPECT_EQ(second.questList, &other);
    }
}

// ---------------------------------------------------------------- area listeners

class Players : public RecordingServices {
public:
    // Replaces the base class's answer, so code that asks the services for players finds the
    // holder and the other side set up by the fixture.
    PlayerList* GetPlayerList() override { return &players; }
    PlayerList players;
};

// Builds an open map with one inn at 40,40 and two human players. The inn belongs to the other
// player, and the listener watches the tiles around it.
class ListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order counts: positions refer to the map, and the building joins a world list, so
        // both must exist before the inn is made.
        map = world_test::InstallOpenMap();
        CreateWorldLists();
        for (int id : {kHolder, kOther}) {
            auto* p = new Player;
            p->isComputer = 0;
            services.players.AddPlayer(p);
            // Has to follow AddPlayer, which assigns an id of its own and would overwrite this
            // one.
            p->id = static_cast<int16_t>(id);  // the ids the events below name
            (id == kHolder ? holder : other) = p;
        }
        inn = new Building(MapPos(40, 40, map.get()));
        inn->owner = other;
        // Building numbers in events are the file number plus 0x6000, so 0x10 here makes the inn
        // 0x6010.
        inn->fileNumber = kInn - 0x6000;
        g_buildingList->AddLoaded(inn);
        listener = std::make_unique<BuildingAreaListener>(kInn, *inn->position, nullptr, 4);
        list.AddListener(listener.get());
    }
    void TearDown() override {
        list.RemoveQuestsOf(0);
        // Each unit leaves the world and its group before it is deleted, so neither keeps a dead
        // pointer. This has to happen while the world lists and the map still exist.
        for (Unit* u : units) {
            UnlinkUnitFromWorld(u);
            if (u->group) u->group->RemoveUnit(u);
            delete u;
        }
        listener.reset();
        DestroyWorldLists();
        // The global is a bare pointer to the map that the fixture owns and is about to free.
        g_serverMap = nullptr;
    }
    Unit* NewUnit(Player* side, int x, int y, int type = 1) {
        auto* u = new Unit(MapPos(x, y, map.get()), side);
        u->subtype = static_cast<uint16_t>(type);
        u->PlaceOnMapNear(x, y, 0);
        g_unitList->AddUnit(u);
        // A side's units all go into its first group, which is made for the first unit. A unit
        // without a side gets no group.
        if (side) {
            if (side->groups->GetCount() == 0) {
                UnitGroup* g = side->groups->NewGroup();
                g->owner = side;
                side->groups->Add(g);
            }
            side->groups->GetFirst()->AddUnit(u);
        }
        units.push_back(u);
        return u;
    }
    // Uses the kind as the id as well, so a test should not hold two quests of one kind at once.
    // Holder, giver and destination are fixed to the fixture's values.
    Quest* Accept(int kind, int32_t target, int32_t count = 0) {
        Quest* q = CreateQuestByKind(kind);
        q->Init(kind, kHolder, kInn, target, kInn, count, 0);
        list.AddQuest(q);
        return q;
    }

    Players services;
    std::unique_ptr<ServerMap> map;
    WatchedList list;
    Building* inn = nullptr;
    Player* holder = nullptr;
    Player* other = nullptr;
    std::unique_ptr<BuildingAreaListener> listener;
    std::vector<Unit*> units;
};

// The distance is the larger of the two offsets: 36,44 lies 4 off both ways and still counts,
// though the straight line is longer than 4. Five tiles along either axis is too far.
TEST_F(ListenerTest, AUnitWithinFourTilesArrives) {
    struct Case {
        int x, y;
        bool want;
    } cases[] = {{44, 40, true}, {36, 44, true}, {45, 40, false}, {40, 35, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Unit* u = NewUnit(holder, c.x, c.y);
        // The limit of 1000 segments leaves ample time, so only the distance decides.
        Quest* q = Accept(6, u->id, 1000);
        list.seen.clear();
        list.Update();
        EXPECT_EQ(q->state, c.want ? Quest::kSucceeded : Quest::kOpen);
        // The quest is taken out before the next case, so that just one is open at a time; removal
        // leaves the deleting to the test.
        list.RemoveQuest(q);
        delete q;
    }
}

TEST_F(ListenerTest, AnEscortChangesSidesOnArrivalAndAGoneTargetPostsNothing) {
    Player* computer = other;
    Unit* escorted = NewUnit(holder, 41, 41);
    Quest* q = Accept(4, escorted->id);
    list.Update();
    EXPECT_EQ(escorted->owner, computer) << "the inn's side takes it over";
    EXPECT_EQ(q->state, Quest::kSucceeded);

    // The listener finds units by id at each Update, so a target that does not exist leads to no
    // event and the quest stays open.
    Quest* lost = Accept(11, 999);  // no such unit: looked up, not kept
    list.seen.clear();
    list.Update();
    EXPECT_EQ(lost->state, Quest::kOpen);
    for (const Ev& e : list.seen) EXPECT_NE(std::get<1>(e), 999);
}

TEST_F(ListenerTest, ADeliveryTakesOnePieceFromTheHero) {
    Unit* hero = NewUnit(holder, 42, 42);
    // The delivery is taken from the pack of the player's hero, so the unit has to be named as
    // such.
    holder->hero = hero;
    auto* letter = new Item;
    letter->identity = 0xE05;
    letter->count = 2;
    hero->pack->Add(letter);
    Quest* q = Accept(5, 0x05);
    list.Update();
    EXPECT_EQ(letter->count, 1);
    ASSERT_FALSE(list.seen.empty());
    // The quest's target 0x05 matched the item with identity 0xE05, and the event repeats the
    // target as the quest gives it. It comes first, ahead of the quest's own outcome.
    EXPECT_EQ(list.seen.front(), Ev(7, 0x05, Inn(kHolder)));
    EXPECT_EQ(q->state, Quest::kSucceeded);
    // TearDown deletes the unit while the player lives on, so the link is cut first.
    holder->hero = nullptr;
}

TEST_F(ListenerTest, RaisedUnitsAreCountedNearTheInn) {
    // Three units at 38, 39 and 40,43 are in range. Their maximum hit points add up to 3 * 30 =
    // 90, the high half of the event's value below, and their number 3 is the low half.
    for (int i = 0; i < 3; ++i) NewUnit(holder, 38 + i, 43, 82)->maxHitPoints = 30;
    NewUnit(holder, 60, 60, 82);  // too far
    NewUnit(holder, 41, 38, 89);  // another type
    Quest* q = CreateQuestByKind(8);
    q->Init(8, kHolder, kInn, 0, kInn, 3, 0);
    list.AddQuest(q);
    list.Update();
    ASSERT_FALSE(list.seen.empty());
    EXPECT_EQ(list.seen.front(), Ev(8, 90 << 16 | 3, Inn(kHolder)));
    EXPECT_EQ(q->state, Quest::kSucceeded);
    // 90 * 90 / 5 is 1620, so the reward follows from the units actually found.
    EXPECT_EQ(q->reward, 90 * 90 / 5);
}

TEST_F(ListenerTest, AGroupArrivesWithAnyOfItsUnits) {
    Player* computer = other;
    NewUnit(computer, 70, 70);
    // Joins the group of the unit at 70,70, which is far away; one member near the inn is enough
    // for the group to arrive.
    Unit* near = NewUnit(computer, 43, 39);
    // The number is what the quest's target names, and it belongs to the shared group, so setting
    // it through one unit covers both.
    near->group->number = 12;
    Quest* q = Accept(12, 12);
    list.Update();
    // The holder was to stop this group, so its arrival fails the quest.
    EXPECT_EQ(q->state, Quest::kFailed);
}

}  // namespace
