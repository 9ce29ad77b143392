// The world's lists on a fake server: groups formed, merged and deleted with
// nothing left pointing at a deleted unit, kills and their rewards, creature
// knowledge, summon expiry, the sack pass and drops, the building lookups,
// the effect pass and the ids of map-file objects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "resources/random.h"
#include "resources/table_line.h"
#include "services/recording_services.h"
#include "tests/resources/res_fixture.h"
#include "tests/world/open_map.h"
#include "world/building.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/spell_effect.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "worldmap/server_map.h"

namespace {

// Sets up a real map and real world lists over recorded services, so a test can run a segment or a
// turn and then compare the lists, the map and the reports sent. Quest events land in `events` in
// the order they are posted. Players made by NewPlayer belong to the fixture, and their units hang
// on them through their groups.
class WorldListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed seed keeps the tests that depend on chance repeatable from run to run.
        SeedRandomWith(3);
        map = world_test::InstallOpenMap();
        CreateWorldLists();
        GetWorldRules() = WorldRules{};
        // The hook captures this fixture, so TearDown must put the default rules back before the
        // fixture is gone.
        GetWorldRules().postQuestEvent = [this](int e, int32_t object, int32_t value) { events.emplace_back(e, object, value); };
    }
    void TearDown() override {
        // Players first: their groups take their units with them.
        players.clear();
        DestroyWorldLists();
        g_serverMap = nullptr;
        GetWorldRules() = WorldRules{};
    }

    // The vector holds pointers to players, so the address handed out stays valid when later calls
    // make the vector grow.
    Player* NewPlayer(int16_t id) {
        players.push_back(std::make_unique<Player>());
        players.back()->id = id;
        return players.back().get();
    }
    // A unit of the player on the map, in the unit list and in the group.
    Unit* NewUnit(Player* p, UnitGroup* g, int x, int y, uint16_t kind = 70) {
        // A unit is tied in at five places: its owner field, the map tile, the unit list, the
        // player's units and the group. Tests that delete or kill it check that these ties are
        // undone.
        auto* u = new Unit(MapPos(x, y, map.get()));
        u->owner = p;
        u->subtype = kind;
        EXPECT_EQ(map->PlaceUnit(u), 1);
        g_unitList->AddUnit(u);
        p->units->Add(u);
        g->AddUnit(u);
        return u;
    }
    UnitGroup* NewGroup(Player* p) {
        auto* g = new UnitGroup;
        p->groups->Add(g);
        return g;
    }
    // Compares the whole mask, not single bits, so a change reported together with other bits
    // would not be counted.
    int CountChanges(uint32_t mask) const {
        int n = 0;
        for (const ServiceCall& call : services.CallsNamed("ReportUnitChange")) n += call.ints[2] == mask;
        return n;
    }
    int Count(const std::string& call) const { return static_cast<int>(services.CallsNamed(call).size()); }

    RecordingServices services;
    std::unique_ptr<ServerMap> map;
    std::vector<std::unique_ptr<Player>> players;
    std::vector<std::tuple<int, int32_t, int32_t>> events;
};

// ---------------------------------------------------------------- groups

TEST_F(WorldListsTest, GroupsFormMergeAndGoWithoutDanglingUnits) {
    Player* p = NewPlayer(1);
    Player* q = NewPlayer(2);
    UnitGroup* a = NewGroup(p);
    UnitGroup* b = NewGroup(p);
    Unit* a1 = NewUnit(p, a, 20, 20);
    Unit* a2 = NewUnit(p, a, 21, 20);
    Unit* b1 = NewUnit(p, b, 22, 20);
    UnitGroup* other = NewGroup(q);
    Unit* watcher = NewUnit(q, other, 30, 30);
    ASSERT_EQ(a->owner, p);

    // Merging b into a leaves b empty; the next NewGroup drops it.
    a->AddUnit(b1);
    EXPECT_EQ(b1->group, a);
    EXPECT_EQ(b->units.GetCount(), 0);
    EXPECT_EQ(a->units.GetCount(), 3);
    // The count of 1 is group a alone. NewGroup returns a group that it has not put in the list,
    // which is why the test deletes it itself.
    UnitGroup* fresh = p->groups->NewGroup();
    EXPECT_FALSE(p->groups->Contains(b));
    EXPECT_EQ(p->groups->GetCount(), 1);
    delete fresh;

    // Pointers into the group's units from elsewhere.
    watcher->lastAttacker = a1;
    watcher->actionTarget = a2;
    p->hero = a2;

    // Group a now holds a1, a2 and the merged b1, so deleting it takes three of the four units
    // away and leaves only the watcher. The hero pointer and both of the watcher's pointers led
    // into that group and must come back null.
    p->groups->DeleteGroup(a);
    EXPECT_EQ(p->groups->GetCount(), 0);
    EXPECT_EQ(g_unitList->GetCount(), 1);
    EXPECT_EQ(p->units->GetCount(), 0);
    EXPECT_EQ(p->hero, nullptr);
    EXPECT_EQ(watcher->lastAttacker, nullptr);
    EXPECT_EQ(watcher->actionTarget, nullptr);
    for (int x = 20; x <= 22; ++x) EXPECT_EQ(map->GetGroundUnitAt(PackTile(x, 20)), nullptr);

    // The world runs on over what is left; ASan would catch any stale pointer.
    for (int i = 0; i < 16; ++i) RunWorldSegment();
    RunWorldTurn();
    EXPECT_EQ(g_unitList->GetFirst(), watcher);
}

TEST_F(WorldListsTest, DeletingAPlayerTakesItsUnitsOffEverything) {
    Player* p = NewPlayer(1);
    UnitGroup* g = NewGroup(p);
    NewUnit(p, g, 20, 20);
    NewUnit(p, g, 21, 20);
    // Destroying the fixture's only player is the action under test: its units must leave the unit
    // list and their tiles as it goes.
    players.clear();
    EXPECT_EQ(g_unitList->GetCount(), 0);
    EXPECT_EQ(map->GetGroundUnitAt(PackTile(20, 20)), nullptr);
    RunWorldSegment();
}

TEST_F(WorldListsTest, RemoveAndDeleteUnitLeavesNothingBehind) {
    Player* p = NewPlayer(1);
    Unit* u = NewUnit(p, NewGroup(p), 20, 20);
    // Unlike RemoveUnit, this also frees the unit, so u must not be touched afterwards and the
    // checks look only at the list and the tile.
    p->RemoveAndDeleteUnit(u);
    EXPECT_EQ(g_unitList->GetCount(), 0);
    EXPECT_EQ(map->GetGroundUnitAt(PackTile(20, 20)), nullptr);
    RunWorldSegment();
}

// A leaving player's units outlive it in the transient list, ownerless and
// past decay, where a summon or raise may take them up again; its lock flag
// goes with it and a staying player's stays.
TEST_F(WorldListsTest, ALeavingPlayersUnitsStayOwnerlessAndDying) {
    res_test::TempDir dir;
    dir.Write("chr/anna/lockflag", std::string("1"));
    dir.Write("chr/boris/lockflag", std::string("1"));
    const std::filesystem::path oldDir = std::filesystem::current_path();
    // Lock flags are found relative to the working directory, so the test moves into the temporary
    // one for the removal. It moves back before the first ASSERT, since a failing ASSERT would
    // leave the test early with the directory still changed.
    std::filesystem::current_path(dir.Path());

    PlayerList list;
    auto joined = [&list](const char* name, const char* folder) {
        auto* p = new Player;
        p->name = name;
        p->isComputer = 0;
        p->characterFolder = folder;
        p->inMission = 1;
        EXPECT_EQ(list.AddPlayer(p), 1);
        return p;
    };
    Player* anna = joined("Anna", "anna");
    Player* boris = joined("Boris", "boris");
    UnitGroup* group = NewGroup(anna);
    Unit* a = NewUnit(anna, group, 20, 20);
    Unit* b = NewUnit(anna, group, 21, 20);
    Unit* keeps = NewUnit(boris, NewGroup(boris), 30, 30);
    // The session is reset in segment 5 and the player removed in segment 6, so the units are
    // checked after a removal that comes a segment later.
    services.Fields().segment = 5;
    anna->ResetSession();
    services.Fields().segment = 6;
    list.RemoveDisconnected();
    std::filesystem::current_path(oldDir);

    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetFirst(), boris);
    // The units are still readable because they changed lists and were not deleted. Each must be
    // found in the transient list and no longer in the unit list, and its old tile must be free
    // although its position is kept.
    for (Unit* u : {a, b}) {
        SCOPED_TRACE(u->position->GetX());
        EXPECT_EQ(u->owner, nullptr);
        EXPECT_EQ(u->hitPoints, -600);
        EXPECT_EQ(u->decayStage, 5);
        EXPECT_EQ(u->group, nullptr);
        EXPECT_NE(g_transientUnitList->FindNode(u), nullptr);
        EXPECT_EQ(g_unitList->FindNode(u), nullptr);
        EXPECT_EQ(map->GetGroundUnitAt(u->position->GetIndex()), nullptr);
    }
    EXPECT_EQ(g_unitList->GetFirst(), keeps);
    EXPECT_FALSE(std::filesystem::exists(dir / "chr/anna/lockflag"));
    EXPECT_TRUE(std::filesystem::exists(dir / "chr/boris/lockflag"));

    for (int i = 0; i < 16; ++i) RunWorldSegment();
    RunWorldTurn();
}

TEST_F(WorldListsTest, KillAllUnitsDownsEveryUnitOfThePlayerOnly) {
    Player* p = NewPlayer(1);
    Player* q = NewPlayer(2);
    UnitGroup* g = NewGroup(p);
    Unit* a = NewUnit(p, g, 20, 20);
    Unit* b = NewUnit(p, g, 21, 20);
    Unit* other = NewUnit(q, NewGroup(q), 30, 30);
    // NewUnit leaves the hit points at their starting 30, so the other player's unit still having
    // 30 shows that it was not touched.
    p->KillAllUnits();
    EXPECT_EQ(a->hitPoints, -50);
    EXPECT_EQ(b->hitPoints, -50);
    EXPECT_EQ(other->hitPoints, 30);
}

// The mission script may name a group that is empty for a while; any other
// group goes with its last unit.
TEST_F(WorldListsTest, RemovingAGroupsLastUnitDeletesTheGroupUnlessItIsKept) {
    Player* p = NewPlayer(1);
    UnitGroup* plain = NewGroup(p);
    UnitGroup* kept = NewGroup(p);
    // This flag is the only difference between the two groups, and it is what keeps the second one
    // when it runs empty.
    kept->order->SetAlwaysActive(1);
    Unit* a = NewUnit(p, plain, 20, 20);
    Unit* b = NewUnit(p, kept, 21, 20);
    Unit* c = NewUnit(p, plain, 22, 20);
    // The plain group holds a and c, so it has to survive the first removal and go with the
    // second.
    p->RemoveUnit(a);
    EXPECT_TRUE(p->groups->Contains(plain)) << "a unit is left in it";
    p->RemoveUnit(c);
    p->RemoveUnit(b);
    EXPECT_FALSE(p->groups->Contains(plain));
    EXPECT_TRUE(p->groups->Contains(kept));
    EXPECT_TRUE(kept->units.IsEmpty());
    for (Unit* u : {a, b, c}) {
        EXPECT_EQ(u->group, nullptr);
        EXPECT_EQ(p->units->FindNode(u), nullptr);
    }
}

// The cases sit on both sides of each limit: kinds 64 and 98 count while 63 and 99 do not, and -9
// hit points count while -10 do not. A summoned unit is left out, and so are kinds 69, 82 and 89
// in variant 1, though kind 69 counts in variant 2.
TEST_F(WorldListsTest, CountsTheMonstersStillInPlay) {
    struct Case {
        uint16_t kind;
        uint8_t variant;
        int hp, summoner;
        bool counted;
    } cases[] = {
        {64, 1, 10, 0, true},   {98, 1, 10, 0, true},  {63, 1, 10, 0, false}, {99, 1, 10, 0, false},
        {70, 1, -9, 0, true},   {70, 1, -10, 0, false}, {70, 1, 10, 4, false},
        {69, 1, 10, 0, false},  {69, 2, 10, 0, true},  {82, 1, 10, 0, false}, {89, 1, 10, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " variant " << int{c.variant} << " hp " << c.hp);
        Unit u;
        u.subtype = c.kind;
        u.variant = c.variant;
        u.hitPoints = static_cast<int16_t>(c.hp);
        u.summoner = c.summoner;
        // The unit lives on the stack, so it has to leave the list again before the loop body
        // ends.
        g_unitList->Add(&u);
        EXPECT_EQ(g_unitList->CountLivingMonsters(), c.counted ? 1 : 0);
        g_unitList->Remove(&u);
    }
}

TEST_F(WorldListsTest, HeldBackReportsGoOutWhenAPlayerSeesTheUnit) {
    ServerFields().multiplayer = true;
    PlayerList list;
    g_playerList = &list;
    for (int i = 0; i < 2; ++i) {
        auto* human = new Player;
        human->isComputer = 0;
        ASSERT_EQ(list.AddPlayer(human), 1);
    }
    // The second human gets id 17, which is slot 1: bit 1 of seenByPlayers, hence 0x0002, and
    // entry 1 of pendingReports.
    Player* second = list.FindById(17);
    ASSERT_NE(second, nullptr);
    Unit u;
    u.seenByPlayers = 0x0002;  // slot 1: player 17
    u.pendingReports[1] = 0x10;
    g_unitList->Add(&u);
    g_unitList->ProcessSegment();
    // The second pass must stay silent. The first one sends the held-back 0x10 and clears it, so
    // one report in total is right and two would mean it was sent again.
    g_unitList->ProcessSegment();
    const auto changes = services.CallsNamed("ReportUnitChange");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].ints[1], RecordingServices::Address(second));
    EXPECT_EQ(changes[0].ints[2], 0x10);
    EXPECT_EQ(u.reportedSeenBy, 0x0002);
    EXPECT_EQ(u.pendingReports[1], 0u);
    g_unitList->Remove(&u);
    // The global points at a list on this test's stack and must not outlive it.
    g_playerList = nullptr;
}

// ---------------------------------------------------------------- kills

TEST_F(WorldListsTest, KillsAreRewardedInTheSegmentTheyHappen) {
    // Each row is one victim and one slayer with the counters, the log lines and the kill event
    // they should produce. The %d in a log line stands for the slayer's id, which is known only
    // once the unit exists.
    struct Case {
        const char* what;
        uint16_t victimKind, slayerKind;
        int slayerHp;
        int32_t summoner;
        bool setDead;  // dead by other means than its hit points
        int wantKills, wantHeroKills;
        bool wantEvent4;
        std::vector<std::string> wantLog;
    } cases[] = {
        {"a human kills a monster", 70, 33, 20, 0, false, 1, 0, true, {}},
        {"a human kills a human", 40, 33, 20, 0, false, 0, 1, true, {"Player Red pkilled by Blue at 25,25"}},
        {"a slayer that is down gets nothing", 70, 33, -3, 0, false, 0, 0, true, {}},
        {"a monster kills a human", 40, 70, 20, 0, false, 0, 0, true, {"Player Red killed by Ogre ID=%d at 25,25"}},
        // Dying clears the summoner, so only a summon set dead otherwise is left out.
        {"a summoned victim that dies is a kill", 70, 33, 20, 9, false, 1, 0, true, {}},
        {"a summon set dead makes no kill event", 70, 33, 20, 9, true, 1, 0, false, {}},
    };
    // Slayers keep a pointer to this row, so it is declared outside the loop and outlives them
    // all. Its name is what the log prints for a monster.
    const TableLine ogre = [] {
        TableLine row;
        row.name = "Ogre";
        return row;
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player* red = NewPlayer(3);
        red->name = "Red";
        Player* blue = NewPlayer(4);
        blue->name = "Blue";
        Unit* victim = NewUnit(red, NewGroup(red), 25, 25, c.victimKind);
        Unit* slayer = NewUnit(blue, NewGroup(blue), 26, 25, c.slayerKind);
        slayer->staticRow = &ogre;
        slayer->hitPoints = static_cast<int16_t>(c.slayerHp);
        victim->summoner = c.summoner;
        victim->variant = 2;
        // The kill is credited through lastAttacker; the slayer makes no attack in this test.
        victim->lastAttacker = slayer;
        if (c.setDead)
            victim->action = Unit::kActionDead;
        else
            victim->hitPoints = -20;

        // A single pass must do the whole change: mark the victim dead, move it from the unit list
        // to the dead list, take it from its player and settle the reward.
        g_unitList->ProcessSegment();
        EXPECT_EQ(victim->action, Unit::kActionDead);
        EXPECT_TRUE(g_deadBodyList->FindNode(victim));
        EXPECT_FALSE(g_unitList->FindNode(victim));
        EXPECT_EQ(red->units->GetCount(), 0);
        EXPECT_EQ(blue->kills, c.wantKills);
        EXPECT_EQ(blue->heroKills, c.wantHeroKills);
        // A slayer with hit points below zero is dropped from the victim before rewards are given,
        // which is why blue's counters stay at 0 in that row.
        if (c.slayerHp < 0) {
            EXPECT_EQ(victim->lastAttacker, nullptr);
        }

        std::vector<std::string> log = services.LogLines();
        std::vector<std::string> wantLog;
        for (std::string line : c.wantLog) {
            if (const auto at = line.find("%d"); at != std::string::npos) line.replace(at, 2, std::to_string(slayer->id));
            wantLog.push_back(line);
        }
        EXPECT_EQ(log, wantLog);
        EXPECT_EQ(Count("ReportParams"), c.wantHeroKills);  // 148, a player killed
        // The change 0x2000000 goes out only for the kind 33 slayer that is still up. It does not
        // depend on the victim, so the summon that was set dead earns it too, although it posts no
        // event 4.
        const bool rewarded = c.slayerKind == 33 && c.slayerHp >= 0;
        EXPECT_EQ(CountChanges(0x2000000), rewarded ? 1 : 0);

        bool event4 = false;
        for (const auto& [e, object, value] : events)
            if (e == 4) {
                event4 = true;
                EXPECT_EQ(object, victim->id);
                // The value packs the victim's kind from bit 16 and its variant from bit 24. Kind
                // 70 in variant 2 gives 4587520 + 33554432 + 4 = 38141956.
                EXPECT_EQ(value, (c.victimKind << 16) | (2 << 24) | 4);
            }
        EXPECT_EQ(event4, c.wantEvent4);

        // The next segment leaves the body alone.
        services.ClearCalls();
        g_unitList->ProcessSegment();
        EXPECT_EQ(CountChanges(0x2000000), 0);
        EXPECT_EQ(Count("ReportParams"), 0);

        // Events, calls, players and bodies would otherwise carry over and spoil the counts of the
        // next row. The bodies need a step of their own, since the victim has left its player and
        // no longer goes with him.
        events.clear();
        services.ClearCalls();
        players.clear();
        g_deadBodyList->DeleteAll();
    }
}

TEST_F(WorldListsTest, AGroupsLastUnitAndASidesLastUnitPostEvents) {
    Player* p = NewPlayer(5);
    // With this set, the loss of the player's last unit is posted as event 15.
    p->eliminationWatch = 1;
    Player* hunter = NewPlayer(6);
    UnitGroup* g = NewGroup(p);
    g->number = 42;
    g->questMarkA = 1;
    Unit* first = NewUnit(p, g, 20, 20);
    Unit* last = NewUnit(p, g, 21, 20);
    Unit* slayer = NewUnit(hunter, NewGroup(hunter), 22, 20, 33);

    first->hitPoints = -20;
    first->lastAttacker = slayer;
    g_unitList->ProcessSegment();
    EXPECT_EQ(events.size(), 1u);  // only the kill

    last->hitPoints = -20;
    last->lastAttacker = slayer;
    g_unitList->ProcessSegment();
    // Four events by now: a kill for each unit, then the group's end, then the side's. Event 5
    // carries the group's number 42 and event 15 the beaten player's id 5, both with the hunter's
    // id 6 as the value.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2], std::make_tuple(5, 42, 6));
    EXPECT_EQ(events[3], std::make_tuple(15, 5, 6));
    EXPECT_FALSE(p->groups->Contains(g));
}

TEST_F(WorldListsTest, KnowledgeOfAKindIsReportedEverySecondKillUpTo14) {
    Player* p = NewPlayer(7);
    Player* hunter = NewPlayer(8);
    Unit* slayer = NewUnit(hunter, NewGroup(hunter), 40, 40, 34);
    std::vector<int> reportedAt;
    for (int kill = 1; kill <= 16; ++kill) {
        // Each prey gets a tile and a group of its own, at x 21 to 36, so one kill never depends
        // on what an earlier one left behind.
        Unit* prey = NewUnit(p, NewGroup(p), 20 + kill, 20);
        prey->loreId = 77;
        prey->lastAttacker = slayer;
        prey->hitPoints = -20;
        // Clearing the calls first ties a report to the kill of this round, so reportedAt holds
        // kill numbers.
        services.ClearCalls();
        g_unitList->ProcessSegment();
        for (const ServiceCall& call : services.CallsNamed("ReportCreatureKnowledge")) {
            EXPECT_EQ(call.ints[0], 77);
            EXPECT_EQ(call.ints[1], RecordingServices::Address(hunter));
            reportedAt.push_back(kill);
        }
    }
    EXPECT_EQ(reportedAt, (std::vector<int>{2, 4, 6, 8, 10, 12, 14}));
    // Knowledge rises by one with a kill and stops at 14, while the kill counter runs on to 16.
    // That is why kill 16 is even and still reports nothing.
    EXPECT_EQ(hunter->knowledge[77], 14);
    EXPECT_EQ(hunter->kills, 16);
}

TEST_F(WorldListsTest, GoneBodiesLeaveTheWorldAndHeroesStay) {
    Player* p = NewPlayer(10);
    Unit* beast = NewUnit(p, NewGroup(p), 20, 20);
    // This move class takes the body straight to decay stage 5, so the next turn removes it. The
    // hero dies in the same segment and has to stay.
    beast->moveClass = 2;  // no body stays
    Unit* hero = NewUnit(p, NewGroup(p), 22, 20, 33);
    p->hero = hero;
    Unit* witness = NewUnit(p, NewGroup(p), 24, 20);
    // The witness points at the beast, which the turn pass deletes, so that pass has to clear the
    // pointer as well.
    witness->lastAttacker = beast;
    beast->hitPoints = hero->hitPoints = -20;
    g_unitList->ProcessSegment();
    ASSERT_EQ(g_deadBodyList->GetCount(), 2);
    EXPECT_EQ(beast->decayStage, 5);

    g_unitList->UpdateTurn();
    EXPECT_EQ(g_deadBodyList->GetCount(), 1);
    EXPECT_EQ(g_deadBodyList->GetFirst(), hero);
    EXPECT_EQ(witness->lastAttacker, nullptr);
    for (uint32_t turn = 1; turn < 3000; ++turn) {
        ServerFields().turn = turn;
        g_unitList->UpdateTurn();
    }
    EXPECT_EQ(g_deadBodyList->GetFirst(), hero);
    // From -20 the hero's body loses 41 points over the 3000 turns and is still kept, as his
    // player points to him.
    EXPECT_EQ(hero->hitPoints, -61);
}

// ---------------------------------------------------------------- summons

TEST_F(WorldListsTest, SummonsExpireWithTheirNumber) {
    // With 11 summons one in ten turns should bring an expiry, about 200 in 2000 turns, and the
    // limits allow 50 either way. A single summon must never expire.
    struct Case {
        int summons;
        int wantLeast, wantMost;  // expiries in 2000 turns
    } cases[] = {
        {1, 0, 0},      // never
        {11, 150, 250}, // one in ten
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summons);
        // Seeding again for each row makes its result independent of how many random numbers the
        // row before used.
        SeedRandomWith(2026);
        std::vector<std::unique_ptr<Unit>> summoned;
        for (int i = 0; i < c.summons; ++i) {
            summoned.push_back(std::make_unique<Unit>());
            summoned.back()->summoner = 55;
            g_transientUnitList->Add(summoned.back().get());
        }
        int expired = 0;
        for (uint32_t turn = 0; turn < 2000; ++turn) {
            ServerFields().turn = turn;
            g_unitList->UpdateTurn();
            for (size_t i = 0; i < summoned.size(); ++i) {
                Unit& u = *summoned[i];
                if (u.action != Unit::kActionDead) continue;
                EXPECT_EQ(i, 0u);  // always the first in the list
                ++expired;
                // The expired summon is brought back at once, so the list stays at its full number
                // and the chance is the same on each turn. The summoner has to be set again
                // because dying clears it.
                u.action = 0;
                u.order = 11;
                u.hitPoints = 30;
                u.decayStage = 0;
                u.summoner = 55;
            }
        }
        EXPECT_GE(expired, c.wantLeast);
        EXPECT_LE(expired, c.wantMost);
        // The units belong to the unique pointers, so the list lets go of them without deleting,
        // before the vector frees them.
        g_transientUnitList->RemoveAll();
    }
}

// ---------------------------------------------------------------- sacks

// A sack the world still holds when the program ends frees its id as the
// world's global goes, after the statics made at run time: the services it
// frees through must still be there (a fresh child, nothing installed).
TEST(WorldTeardownDeathTest, ASackLeftOnTheMapAtTheProgramsEndGoesQuietly) {
    // In this style the child runs the test program anew instead of carrying on from a fork, so
    // its statics are made from scratch.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit runs the destructors of globals and statics, which is the moment being tested. A
    // crash there would end the child with something other than code 0.
    EXPECT_EXIT(
        {
            g_world.CreateMapLists();
            g_world.sacks->Add(new Sack);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(WorldListsTest, DroppedThingsJoinTheSackOnTheTile) {
    const MapPos at(30, 30, map.get());
    uint16_t identity = 0x0E01;
    // Builds a list with one item worth 30. It is the caller's until a drop succeeds.
    auto withItem = [&identity] {
        auto* list = new ItemList;
        auto* item = new Item;
        item->identity = identity++;  // no two stack
        item->value = 30;
        list->Add(item);
        return list;
    };
    ASSERT_EQ(g_sackList->DropSack(at, withItem(), 100, 0), 1);
    // This second sack stands behind the first in the list; without it, the later check that a
    // refilled sack moves to the end would prove nothing.
    ASSERT_EQ(g_sackList->DropSack(MapPos(31, 30, map.get()), nullptr, 7, 0), 1);
    auto* sack = dynamic_cast<Sack*>(map->GetSackAt(at));
    ASSERT_NE(sack, nullptr);
    // A sack's value is its money plus its items: 100 + 30 = 130 here, and 105 + 30 + 30 = 165
    // after the second drop.
    EXPECT_EQ(sack->value, 130);
    EXPECT_NE(g_sackList->GetFirst(), nullptr);

    ASSERT_EQ(g_sackList->DropSackReported(at, withItem(), 5, 1), 1);
    EXPECT_EQ(g_sackList->GetCount(), 2);
    EXPECT_EQ(map->GetSackAt(at), sack);
    EXPECT_EQ(sack->money, 105);
    EXPECT_EQ(sack->permanent, 1);
    EXPECT_EQ(sack->items->GetCount(), 2);
    EXPECT_EQ(sack->value, 165);
    EXPECT_EQ(g_sackList->GetTailNode()->data, sack);  // moved to the end
    EXPECT_EQ(Count("ReportAttack"), 1);

    // Kept once kept.
    ASSERT_EQ(g_sackList->DropSack(at, nullptr, 0, 0), 1);
    // The last drop passed 0 for permanent, and the sack must not lose the mark for it.
    EXPECT_EQ(sack->permanent, 1);

    // A tile that takes no sack: the drop fails, nothing is left over, and
    // the items are still the caller's to put back.
    map->ReservePlane[PackTile(40, 40)] |= kTileImpassable;
    ItemList* refused = withItem();
    EXPECT_EQ(g_sackList->DropSackReported(MapPos(40, 40, map.get()), refused, 9, 0), 0);
    EXPECT_EQ(g_sackList->GetCount(), 2);
    EXPECT_EQ(refused->GetCount(), 1);
    // The drop failed, so the list was not taken over and the test has to free it.
    delete refused;
}

// Of 70 sacks the first 10 are permanent. On a map 64 wide the multiplayer pass may leave 63, so 7
// go, and the count of kept sacks shows that they come from the other 60.
TEST_F(WorldListsTest, TheSackPassKeepsFewerSacksThanTheMapIsWide) {
    struct Case {
        const char* what;
        bool multiplayer;
        int wantLeft;
    } cases[] = {
        {"multiplayer trims the unkept ones to width - 1", true, 63},
        {"single player keeps them all", false, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        map->width = 64;
        ServerFields().multiplayer = c.multiplayer;
        int scattered = 0;
        GetWorldRules().scatterRandomSacks = [&](int n) { scattered += n; };
        for (int i = 0; i < 70; ++i)
            ASSERT_EQ(g_sackList->DropSack(MapPos(10 + i % 40, 10 + i / 40, map.get()), nullptr, 1, i < 10), 1);
        // At 1 in 21 a turn, 200 turns bring between nine and ten scatterings on average, so
        // seeing none at all is very unlikely.
        for (int turn = 0; turn < 200; ++turn) g_sackList->UpdateSacks();
        EXPECT_GE(Count("ReportUnitToAll"), 70);
        EXPECT_EQ(g_sackList->GetCount(), c.wantLeft);
        int kept = 0;
        TokenIterator it;
        // The mark is 0 or 1, so the sum is the number of permanent sacks.
        for (Token* t = it.First(*g_sackList); t; t = it.Next()) kept += static_cast<Sack*>(t)->permanent;
        EXPECT_EQ(kept, 10);
        if (c.multiplayer) {
            EXPECT_EQ(Count("ReportUnitPlace"), 7);
            EXPECT_GT(scattered, 0);  // 1 in 21 a turn
        } else {
            EXPECT_EQ(scattered, 0);
        }
        // Each sack leaves its tile before it is deleted, as the next case drops on the same tiles
        // and would otherwise meet a stale one.
        while (Token* t = g_sackList->GetFirst()) {
            map->RemoveSack(t);
            g_sackList->RemoveAndDelete(t);
        }
        services.ClearCalls();
    }
}

// ---------------------------------------------------------------- buildings and ids

// A building of a kind without a table row, used as the given kind.
class KindBuilding : public Building {
public:
    // Kind and subtype are set directly and the use is handed in, so the lookups can be tested
    // without building data.
    KindBuilding(int x, int y, Use use, uint8_t kind_) : Building(MapPos(x, y, g_serverMap)), use_(use) {
        kind = kind_;
        subtype = kind_;
    }
    Use GetUse() const override { return use_; }

private:
    Use use_;
};

// The lookup is made at 10,10 while the building moves. Its box runs from one tile before its
// position to three after, on both axes: at 7 it covers 6 to 10 and is found, at 11 it covers 10
// to 14, but at 12 it starts at 11 and at 6 it ends at 9.
TEST_F(WorldListsTest, FindAtCoversTheFiveByFiveBoxAroundABuilding) {
    struct Case {
        int bx, by;
        bool wantFound;
    } cases[] = {
        {10, 10, true}, {7, 7, true}, {11, 11, true}, {7, 11, true},
        {12, 10, false}, {10, 12, false}, {6, 10, false}, {10, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bx << "," << c.by);
        MapObjectList list;
        auto* b = new KindBuilding(c.bx, c.by, Building::kUsePlain, 1);
        list.Add(b);
        EXPECT_EQ(list.FindAt(MapPos(10, 10, map.get())) == b, c.wantFound);
    }
}

// The building of kind 0 stands on the very spot, so FindNear returns it and FindNearestMarked
// passes it over. The next two lie 5 tiles off on both axes and tie, and the far inn is 10 away.
TEST_F(WorldListsTest, NearestMarkedAndInnLookups) {
    Player* p = NewPlayer(9);
    MapObjectList list;
    auto* unmarked = new KindBuilding(20, 20, Building::kUsePlain, 0);
    auto* far = new KindBuilding(30, 20, Building::kUseInn, 4);
    auto* tieA = new KindBuilding(25, 25, Building::kUsePlain, 2);
    auto* tieB = new KindBuilding(25, 15, Building::kUseInn, 3);
    tieB->owner = p;
    for (Token* t : {static_cast<Token*>(unmarked), static_cast<Token*>(far), static_cast<Token*>(tieA), static_cast<Token*>(tieB)})
        list.Add(t);
    const MapPos here(20, 20, map.get());
    EXPECT_EQ(list.FindNear(here), unmarked);
    EXPECT_EQ(list.FindNearestMarked(here), tieB);  // equal distance: the later one
    EXPECT_EQ(list.FindInnOf(p), tieB);
    // Asked with no player, the lookup gives the inn that has no owner, not just the first or
    // nearest inn.
    EXPECT_EQ(list.FindInnOf(nullptr), far);
}

TEST_F(WorldListsTest, MapFileObjectsGetTheirNumberPlus0x6000) {
    Unit u;
    u.fileNumber = 5;
    // 0x6000 is 24576, so file number 5 becomes 24581. Units and buildings follow the same rule in
    // their own lists.
    EXPECT_EQ(g_unitList->AddLoaded(&u), 24581);
    EXPECT_EQ(g_unitList->FindById(24581), &u);
    g_unitList->Remove(&u);

    auto* b = new KindBuilding(20, 20, Building::kUsePlain, 1);
    b->fileNumber = 7;
    EXPECT_EQ(g_buildingList->AddLoaded(b), 0x6007);
    EXPECT_EQ(g_buildingList->FindById(0x6007), b);
}

// ---------------------------------------------------------------- effects

class Carrier : public SpellEffect {
public:
    explicit Carrier(int lifetime) : lifetime_(lifetime) {}
    ~Carrier() override { ++deleted; }
    // The lifetime is the number of passes the effect runs: with 1 it finishes in its first
    // Process, with 3 in its third.
    void Process() override { finished = --lifetime_ <= 0 ? 1 : 0; }
    static int deleted;

private:
    int lifetime_;
};
int Carrier::deleted = 0;

TEST_F(WorldListsTest, TheEffectPassRunsEffectsUntilTheyFinish) {
    // The counter is static and outlives a test, so it starts from zero here in case the test is
    // repeated in one run.
    Carrier::deleted = 0;
    Unit orphan;  // its side is gone
    auto* brief = new Carrier(1);
    auto* lasting = new Carrier(3);
    // The orphan has no owner, so the pass must clear the effect's source but let the effect
    // itself run on.
    lasting->source = &orphan;
    g_effectList->Add(brief);
    g_effectList->Add(lasting);
    g_effectList->Update();
    // A finished effect is deleted in the same pass that finishes it, and the pass still goes on
    // to the one behind it.
    EXPECT_EQ(Carrier::deleted, 1);
    EXPECT_EQ(g_effectList->GetFirst(), lasting);
    EXPECT_EQ(lasting->source, nullptr);
    g_effectList->Update();
    g_effectList->Update();
    EXPECT_EQ(g_effectList->GetCount(), 0);
    EXPECT_EQ(Carrier::deleted, 2);
}

}  // namespace
