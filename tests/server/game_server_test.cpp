// The game server host and its turn loop, in this process over a recording
// transport on the manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/fs.h"
#include "server/segment_reports.h"
#include "tests/server/server_fixture.h"
#include "world/humanoid.h"
#include "world/inn.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/quest.h"
#include "world/shop.h"
#include "world/unit_list.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "worldmap/server_ai.h"
#include "worldmap/ai_records.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace {

// A human player Ann with a hero of her own group, standing at (30, 30);
// null when the world would not take her.
Unit* AnnWithHero(Player*& ann) {
    // The out parameter is set before anything can fail, so after a null return the caller's
    // pointer still names a player the list may have refused.
    ann = new Player;
    ann->name = "Ann";
    ann->isComputer = 0;
    if (!g_playerList->AddPlayer(ann)) return nullptr;
    UnitGroup* group = ann->groups->NewGroup();
    group->owner = ann;
    ann->groups->Add(group);
    Unit* hero = new Human("Man_Soldier", 1, 1);
    hero->owner = ann;
    // The hero joins Ann's units and group while flagged off the map; EnterMap comes last, so a
    // refused entry returns null with the hero already in those lists.
    hero->flags |= Unit::kOffMap;
    ann->units->Add(hero);
    group->AddUnit(hero);
    ann->hero = hero;
    return hero->EnterMap(30, 30, 6) ? hero : nullptr;
}

using server_test::ServerTest;

std::vector<uint8_t> RequestBytes(uint32_t value) {
    // Nine bytes: the command, 4, then the value's low byte and seven zeros. Only values up to 255
    // survive: 7 gives 4, 7, 0 and so on, while 300 would arrive as 44.
    return {4, static_cast<uint8_t>(value), 0, 0, 0, 0, 0, 0, 0};
}

// Fixes the place of each phase in the sixteen-tick cycle, and with it the order and size of what
// one connection is sent. The handler and each counter are set up after the load, so the first
// step runs from tick 0.
TEST_F(ServerTest, SixteenStepsFromTickZeroRunEachPhaseOnceAndCloseTheCycle) {
    Connect(1, 16);
    ASSERT_EQ(server->LoadMap("demo_small.alm"), 0);
    std::vector<int> outcomeTicks;
    // The hook notes the tick at which it is called, so the list shows both how often the check
    // ran and when: once in sixteen steps, at tick 15.
    server->missionOutcomeCheck = [&](GameServer& s) { outcomeTicks.push_back(s.CurrentTick()); };

    struct Seen {
        int ai, periodic, cycle;
    };
    // The counts are running totals taken after each step, so a phase that ran twice would show as
    // 2 and one that ran early would show in an earlier row.
    std::vector<Seen> after;
    for (int step = 1; step <= 16; ++step) {
        server->FrameStep();
        after.push_back({Traces("AI turn"), Traces("periodic pass"), server->Cycle()});
    }
    for (int step = 1; step <= 16; ++step) {
        SCOPED_TRACE("after step " + std::to_string(step));
        const Seen& s = after[static_cast<size_t>(step - 1)];
        // The AI turn falls in step 7, the periodic pass in step 13 and the cycle's end in step
        // 15; each total must then hold at 1 through step 16.
        EXPECT_EQ(s.ai, step >= 7 ? 1 : 0);
        EXPECT_EQ(s.periodic, step >= 13 ? 1 : 0);
        EXPECT_EQ(s.cycle, step >= 15 ? 1 : 0);
    }
    EXPECT_EQ(outcomeTicks, std::vector<int>{15});
    EXPECT_EQ(server->CurrentTick(), 16);
    // One flush, one millisecond, per step: the first cycle is one step short.
    EXPECT_EQ(server->lastCycleTime, 15);
    EXPECT_EQ(server->cycleCount, 1);
    // The second cycle is step 16 above and these fifteen, sixteen in all, so it closes in step 31
    // and becomes both the last and the longest.
    for (int step = 17; step <= 31; ++step) server->FrameStep();
    EXPECT_EQ(server->lastCycleTime, 16);
    EXPECT_EQ(server->longestCycleTime, 16);
    // The two closed cycles add up: 15 + 16 = 31 milliseconds.
    EXPECT_EQ(server->totalCycleTime, 31);

    // The first AI turn, in the 7th step, runs the map's mission, whose
    // objectives message (182) goes out in the 7th segment.
    std::vector<std::string> expected{"183"};
    // Each step ends its messages with its own segment number, so 182 must stand before 100:7, not
    // after it. The leading 183 was sent by the map load.
    for (int t = 1; t <= 31; ++t) {
        if (t == 7) expected.push_back("182");
        expected.push_back("100:" + std::to_string(t));
    }
    EXPECT_EQ(Sent(), expected);
    // The traffic period closed in the 13th step: the map's notice, the
    // mission's message and twelve segments had gone to the connection.
    const CHLDriver::ConnectionStats* stats = g_serverDriver.GetConnectionStats(1);
    ASSERT_NE(stats, nullptr);
    // Two periods have closed, in steps 13 and 29. The first holds 1 + 9 + 12 * 5 = 70 bytes; the
    // second holds segments 13 to 28, 16 * 5 = 80 bytes, which makes it both the last and the
    // maximum.
    EXPECT_EQ(stats->count, 2);
    EXPECT_EQ(stats->maximum, 16 * 5);
    EXPECT_EQ(stats->last, 16 * 5);
    EXPECT_EQ(stats->sum, 1 + 9 + 12 * 5 + 16 * 5);
}

TEST_F(ServerTest, TheQuestReportsGoOutInThePeriodicPass) {
    ASSERT_EQ(server->LoadMap("demo_small.alm"), 0);
    GlobalQuestList().MarkChanged(16);
    // Twelve steps stop just short of the periodic pass, so the changed entry must still be
    // waiting; the single step after them has to empty the set.
    for (int step = 1; step <= 12; ++step) server->FrameStep();
    EXPECT_EQ(GlobalQuestList().changed.size(), 1u) << "before the 13th step";
    server->FrameStep();
    EXPECT_TRUE(GlobalQuestList().changed.empty());
}

TEST_F(ServerTest, WithoutAMapAStepChangesNothing) {
    // The connection is there so that an empty Sent() means the steps sent nothing, not that
    // nobody was listening.
    Connect(1, 16);
    for (int i = 0; i < 3; ++i) server->FrameStep();
    EXPECT_EQ(server->CurrentTick(), 0);
    EXPECT_EQ(server->Cycle(), 0);
    EXPECT_EQ(server->cycleTimeSoFar, 0);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(ServerTest, PollRepeatsTheTickWithoutAdvancingIt) {
    Connect(1, 16);
    ASSERT_EQ(server->LoadMap("demo_small.alm"), 0);
    server->FrameStep();
    server->FrameStep();
    // Drops what the load and the two steps sent, leaving only the segments that Poll sends.
    transport.sent.clear();
    for (int i = 0; i < 3; ++i) server->Poll();
    // Each Poll sends the segment number of the current tick again, so three calls give 100:2
    // three times and the tick stays at 2.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"100:2", "100:2", "100:2"}));
    EXPECT_EQ(server->CurrentTick(), 2);
}

TEST_F(ServerTest, ARequestWaitsForTheRestOfItsSegment) {
    CBufferManager* c = Connect(1, 16);
    ASSERT_EQ(server->LoadMap("demo_small.alm"), 0);
    std::vector<std::string> handled;
    // The handler notes command and tick together, which tells a request handled late from one
    // handled at once.
    server->clientMessageHandler = [&](GameServer& s, NetMessage& m) {
        handled.push_back(std::to_string(m.command) + "@" + std::to_string(s.CurrentTick()));
    };
    // This block holds the request without the segment message that ends it, so the first step
    // must hand nothing on.
    c->ReceiveData(MakeReceivedBlock(g_serverDriver, RequestBytes(7), 0));
    server->FrameStep();
    EXPECT_TRUE(handled.empty());
    c->ReceiveData(MakeReceivedBlock(g_serverDriver, SegmentBytes(1), 1));
    server->FrameStep();
    // Once segment 1 arrives, the second step delivers both messages in the order they came; the
    // closing segment message reaches the handler as well.
    EXPECT_EQ(handled, (std::vector<std::string>{"4@2", "100@2"}));
}

TEST_F(ServerTest, MapNamesGiveTheMapNumberOnlyFromTheLowerCasedExtension) {
    struct Case {
        const char* name;
        int presetNumber;
        int result;
        int mapNumber;
    };
    // No row names a map that can be loaded; the result tells how far the name got. A bare
    // "castle" gives 3 with number 0 but 5 with number 7 already set, and 5 is also what a damaged
    // map file gets in the next test.
    for (const Case& k : {Case{"Castle.ALM", 0, 5, 0}, Case{"castle", 0, 3, 0}, Case{"07.alm", 0, 5, 7},
                          Case{"castle", 7, 5, 7}}) {
        SCOPED_TRACE(k.name);
        // The rows share one server and "07.alm" leaves 7 behind, so the number is set anew for
        // each row.
        server->mapNumber = k.presetNumber;
        EXPECT_EQ(server->LoadMap(k.name), k.result);
        EXPECT_EQ(server->mapNumber, k.mapNumber);
        EXPECT_EQ(server->mapLoaded, 0);
    }
}

TEST_F(ServerTest, AMapLoadsIntoTheWorldAndADamagedOneIsRefused) {
    data.Write("scenario/broken.alm", std::string("not a map at all"));
    // The same server then loads a good map, so a refused file must leave no half-built world
    // behind to get in the way.
    EXPECT_EQ(server->LoadMap("broken.alm"), 5);
    EXPECT_EQ(g_serverMap, nullptr);

    ASSERT_EQ(server->LoadMap("demo_small.alm"), 0);
    EXPECT_EQ(server->mapLoaded, 1);
    EXPECT_NE(g_serverMap, nullptr);
    EXPECT_NE(g_serverAI, nullptr);
    ASSERT_NE(g_world.buildings, nullptr);
    EXPECT_NE(g_world.effects, nullptr);
    EXPECT_NE(g_world.sacks, nullptr);
    // The map's own two sides and seven units.
    EXPECT_EQ(g_playerList->GetCount(), 2);
    EXPECT_EQ(g_unitList->GetCount(), 7);
    const std::vector<std::string> log = services.LogLines();
    EXPECT_NE(std::find(log.begin(), log.end(), "Loaded map \"demo_small.alm\""), log.end());
}

TEST_F(ServerTest, UnloadMapKeepsHumanPlayersWithTheirHeroesHealed) {
    Connect(1, 16);
    ASSERT_EQ(server->LoadMap("demo_small.alm"), 0);
    auto* ann = new Player;
    ann->name = "Ann";
    ann->isComputer = 0;
    ASSERT_TRUE(g_playerList->AddPlayer(ann));
    // Self is human too, yet the unload keeps Ann alone: the list must come down to one player.
    auto* self = new Player;
    self->name = "Self";
    self->isComputer = 0;
    ASSERT_TRUE(g_playerList->AddPlayer(self));
    UnitGroup* group = ann->groups->NewGroup();
    group->owner = ann;
    ann->groups->Add(group);
    Unit* hero = new Human("Man_Soldier", 1, 1);
    Unit* wolf = new Unit(std::string("Wolf"));
    // Both units belong to Ann and her group and both stand on the map, but only the one named as
    // her hero may outlast the unload; the wolf must go.
    for (Unit* u : {hero, wolf}) {
        ASSERT_NE(u->subtype, 0);
        u->owner = ann;
        u->flags |= Unit::kOffMap;
        ASSERT_TRUE(u->EnterMap(30, 30, 6));
        ann->units->Add(u);
        group->AddUnit(u);
    }
    ann->hero = hero;
    // One hit point makes the healing visible: a hero left at full health would pass the check
    // below without being healed.
    hero->hitPoints = 1;
    ann->inMission = 1;
    // Flushing and then clearing leaves only what the unload itself sends, which is 184 and the
    // segment that closes it.
    g_serverDriver.FlushAll();
    transport.sent.clear();

    server->UnloadMap();
    ASSERT_EQ(g_playerList->GetCount(), 1);
    EXPECT_EQ(g_playerList->GetFirst(), ann);
    EXPECT_EQ(ann->inMission, 0);
    ASSERT_EQ(ann->units->GetCount(), 1);
    EXPECT_EQ(ann->units->GetFirst(), hero);
    EXPECT_EQ(hero->hitPoints, hero->maxHitPoints);
    EXPECT_EQ(hero->mana, hero->maxMana);
    EXPECT_EQ(g_serverMap, nullptr);
    EXPECT_EQ(g_world.buildings, nullptr);
    EXPECT_EQ(server->mapLoaded, 0);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"184", "100:1"}));
    // The next map takes the kept player in.
    EXPECT_EQ(server->LoadMap("demo_small.alm"), 0);
    // The map's two sides and the kept Ann make three.
    EXPECT_EQ(g_playerList->GetCount(), 3);
}

// A player removed once its keep time is over leaves its units to the
// transient list alone; the map's unload deletes them (the sanitizer tree
// finds them leaked otherwise).
TEST_F(ServerTest, UnloadMapDeletesTheUnitsOfAPlayerRemovedFromTheGame) {
    ASSERT_EQ(server->LoadMap("demo_small.alm"), 0);
    Player* ann = nullptr;
    Unit* hero = AnnWithHero(ann);
    ASSERT_NE(hero, nullptr);
    // AnnWithHero puts the hero only in the player's own units and group; the world's unit list
    // has to be given it separately.
    g_unitList->AddUnit(hero);
    ann->inMission = 1;
    ann->removeAtTurn = 10;
    // The id is copied while Ann still exists, because after the removal below her pointer may no
    // longer be read.
    const int16_t annId = static_cast<int16_t>(ann->id);
    // removeAtTurn is compared with the segment count, so at segment 400 a limit of 10 is long
    // past.
    ServerFields().segment = 400;
    g_playerList->RemoveDisconnected();
    ASSERT_EQ(g_playerList->FindById(annId), nullptr) << "Ann's keep time is over";
    ASSERT_NE(g_transientUnitList->FindNode(hero), nullptr) << "the released hero waits in the transient list";
    server->UnloadMap();
    EXPECT_EQ(g_transientUnitList->GetCount(), 0);
}

// Accepted quests go with their player and with the map: a newcomer given
// a departed player's id, and a player on the next map, hold none of the old
// quests and are offered fresh ones at the inn that gave them.
TEST_F(ServerTest, AcceptedQuestsGoWithTheirPlayerAndWithTheMap) {
    // The inn is looked up on every call and not kept, since unloading the map and loading a game
    // replace the buildings and would leave an old pointer dangling.
    auto theInn = [] {
        TokenIterator it;
        for (Token* t = it.First(*g_world.buildings); t; t = it.Next())
            if (Inn* inn = AsInn(t)) return inn;
        return static_cast<Inn*>(nullptr);
    };
    // A computer unit marked as a quest target, a fair match for the hero.
    auto markTarget = [&](const Player* p) {
        int strength = 0;
        // Skills are numbered from 1. The hero's best one sets the target's defence at three times
        // its value, so a best skill of 20 gives a defence of 60.
        for (int k = 1; k <= Humanoid::kSkills; ++k) strength = std::max<int>(strength, p->hero->attack.skill[k]);
        theInn()->midTypeQuests = theInn()->highTypeQuests = 1;
        for (Player* q : g_playerList->Players()) {
            // The target must belong to a computer side other than the inn's owner, and units with
            // a subtype above 98 are passed over; the first that fits is marked and the search
            // ends.
            if (!q->isComputer || q == theInn()->owner) continue;
            TokenIterator it;
            for (Token* t = it.First(*q->units); t; t = it.Next()) {
                auto* u = static_cast<Unit*>(t);
                if (u->subtype > 98) continue;
                u->questFlags[0] = 1;
                u->defence.defence = static_cast<int16_t>(3 * strength);
                return true;
            }
        }
        return false;
    };
    auto offersTo = [&](Player* p) {
        // The target is marked before every request for offers, because a newly loaded map brings
        // units without the mark. An inn with no list for the player counts as no offers.
        EXPECT_TRUE(markTarget(p));
        theInn()->GenerateQuests(p);
        const QuestList* offers = theInn()->OffersOf(p->id);
        return offers ? offers->GetCount() : 0;
    };
    auto acceptFirst = [&](Player* p) {
        const QuestList* offers = theInn()->OffersOf(p->id);
        // A failed ASSERT leaves only this lambda, not the test, so the checks after the call
        // still run.
        ASSERT_TRUE(offers && offers->GetCount() > 0);
        theInn()->Accept(p->hero, offers->quests.begin()->first);
        ASSERT_EQ(GlobalQuestList().GetCount(), 1);
        EXPECT_EQ(offersTo(p), 0) << "nothing more while a quest from the inn is open";
    };
    auto questsOf = [](int32_t id) {
        int n = 0;
        for (const auto& [questId, quest] : GlobalQuestList().quests) n += quest->holder == id;
        return n;
    };

    ASSERT_EQ(server->LoadMap("demo_small.alm"), 0);
    ASSERT_NE(theInn(), nullptr);
    Player* ann = nullptr;
    ASSERT_NE(AnnWithHero(ann), nullptr);
    ASSERT_GT(offersTo(ann), 0);
    acceptFirst(ann);
    const int32_t annId = ann->id;

    // Ann leaves; Bob comes in under her id.
    ann->inMission = 1;
    ann->removeAtTurn = 10;
    ServerFields().segment = 400;
    g_playerList->RemoveDisconnected();
    ASSERT_EQ(g_playerList->FindById(static_cast<int16_t>(annId)), nullptr);
    EXPECT_EQ(questsOf(annId), 0);
    Player* bob = nullptr;
    ASSERT_NE(AnnWithHero(bob), nullptr);
    // The case depends on Bob getting the freed id: under any other id, Ann's leftover quest could
    // not be mistaken for his.
    ASSERT_EQ(bob->id, annId);
    EXPECT_GT(offersTo(bob), 0) << "Ann's quest is not his";

    // Bob takes a quest; the next map's inn of the same number offers afresh.
    acceptFirst(bob);
    server->UnloadMap();
    ASSERT_EQ(server->LoadMap("demo_small.alm"), 0);
    EXPECT_EQ(GlobalQuestList().GetCount(), 0);
    EXPECT_TRUE(GlobalQuestList().events.empty());
    ASSERT_NE(theInn(), nullptr);
    EXPECT_GT(offersTo(bob), 0);

    // Quests are not saved: a loaded game holds none of the running one's.
    acceptFirst(bob);
    ASSERT_EQ(server->SaveGame("quests.sav"), 0);
    ASSERT_EQ(server->LoadGame("quests.sav"), 0) << server->lastLoadError;
    EXPECT_EQ(GlobalQuestList().GetCount(), 0);
    // Loading replaces the running game, so Bob is found again by his id, which is the one Ann
    // had, and the old pointer is not used.
    Player* back = g_playerList->FindById(static_cast<int16_t>(annId));
    ASSERT_TRUE(back && back->hero);
    EXPECT_GT(offersTo(back), 0);
}

// The map's sides watched for elimination stay watched in a loaded game, so
// its inns still offer to wipe one out.
TEST_F(ServerTest, ALoadedGameKeepsTheSidesWatchedForElimination) {
    // This test needs sides that are watched from the start, so it builds the larger map into the
    // data folder itself before loading it.
    data.Write("scenario/demo_large.alm",
               kit::BuildMapFile(kit::ReadMapSource(server_test::SourceDir() + "/data/maps/demo_large.json")));
    ASSERT_EQ(server->LoadMap("demo_large.alm"), 0);
    auto watches = [] {
        std::vector<std::pair<int, int>> out;
        // Id and watch value are paired in list order, so the later comparison also fails if the
        // load drops, adds or reorders a player.
        for (const Player* p : g_playerList->Players()) out.emplace_back(p->id, p->eliminationWatch);
        return out;
    };
    const auto atStart = watches();
    // Without at least one watched side, the comparison after the load would pass on zeros alone.
    ASSERT_TRUE(std::any_of(atStart.begin(), atStart.end(), [](auto w) { return w.second != 0; }));
    ASSERT_EQ(server->SaveGame("watched.sav"), 0);
    ASSERT_EQ(server->LoadGame("watched.sav"), 0) << server->lastLoadError;
    EXPECT_EQ(watches(), atStart);

    // Ann joins only after the lists are compared, since she would add an entry that the first
    // list does not have.
    Player* ann = nullptr;
    ASSERT_NE(AnnWithHero(ann), nullptr);
    int wipeOuts = 0;
    TokenIterator it;
    for (Token* t = it.First(*g_world.buildings); t; t = it.Next())
        if (Inn* inn = AsInn(t)) {
            inn->GenerateQuests(ann);
            // Offers of kind 13 are the ones to wipe out a side. They are summed over all the
            // inns, as one inn alone need not make such an offer.
            for (const auto& [id, quest] : inn->OffersOf(ann->id)->quests) wipeOuts += quest->Kind() == 13;
        }
    EXPECT_GT(wipeOuts, 0);
}

TEST_F(ServerTest, UnloadMapTakesAHeroOutOfItsShopAndOffTheMapThatWent) {
    ASSERT_EQ(server->LoadMap("demo_small.alm"), 0);
    ServerFields().multiplayer = true;
    Player* ann = nullptr;
    Unit* hero = AnnWithHero(ann);
    ASSERT_NE(hero, nullptr);
    // The tile is read while the hero still stands on the map, since entering the shop takes him
    // off it.
    const uint16_t tile = hero->position->GetIndex();
    auto* shop = new Shop(34, *hero->position);
    g_world.buildings->Add(shop);
    shop->AddCustomer(hero);
    ASSERT_TRUE(hero->IsOffMap());
    // What the hero was after on the old map.
    Unit wolf;
    // Each of these refers to something on the map being left. The shop goes with the map's
    // buildings, so a target kept after the unload would point at a deleted object.
    hero->pathState->targetUnit = &wolf;
    hero->aiState->targetUnit = &wolf;
    hero->aiState->order15Target = shop;
    hero->aiState->preferredSpell = 3;
    hero->pathA = {tile};

    server->UnloadMap();
    // The flag is set back before the checks, as a failing ASSERT_EQ returns at once and would
    // skip it.
    ServerFields().multiplayer = false;
    ASSERT_EQ(ann->units->GetFirst(), hero);
    // Between maps the hero stands on none and names nothing of the old one.
    EXPECT_TRUE(hero->IsOffMap());
    EXPECT_EQ(hero->position->map, nullptr);
    EXPECT_EQ(hero->pathState->targetUnit, nullptr);
    EXPECT_EQ(hero->aiState->targetUnit, nullptr);
    EXPECT_EQ(hero->aiState->order15Target, nullptr);
    EXPECT_TRUE(hero->pathA.empty());
    EXPECT_EQ(hero->aiState->preferredSpell, 3) << "the player's own choice stays";
}

TEST_F(ServerTest, ARefusalSendsItsTextOnlyWhenThereIsOneAndClosesTheConnection) {
    struct Case {
        const char* reason;
        size_t texts;
    };
    for (const Case& k : {Case{"", 0}, Case{"Server is full", 1}}) {
        SCOPED_TRACE(k.reason);
        // The refusal closes its connection, so each row opens a new one, with player id 0 because
        // nobody has been admitted on it.
        CBufferManager* c = Connect(5, 0);
        transport.sent.clear();
        server->RejectConnection(c, 7, k.reason);
        const std::vector<std::string> sent = Sent();
        // An empty reason sends no text message, 145, while message 11 goes out exactly once
        // either way and carries the code 7 as its first value.
        EXPECT_EQ(static_cast<size_t>(std::count(sent.begin(), sent.end(), "145")), k.texts);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "11"), 1);
        EXPECT_EQ(g_paramsMessage.value1, 7u);
        // The connection is gone from the active list only once the driver has been pumped.
        g_serverDriver.Pump();
        EXPECT_TRUE(g_serverDriver.ActiveConnections().empty());
    }
}

TEST_F(ServerTest, ABroadcastCountsOncePerAdmittedPlayer) {
    for (uint32_t id = 1; id <= 3; ++id) Connect(id, static_cast<int16_t>(15 + id));
    Connect(4, 0);  // nobody admitted there yet
    // The packet count is a running total, so only the difference belongs to this broadcast:
    // players 16, 17 and 18 make three, and the connection with player id 0 adds nothing.
    const int before = g_serverDriver.GetPacketCount(100);
    SendNewSegment(9);
    EXPECT_EQ(g_serverDriver.GetPacketCount(100) - before, 3);
}

TEST_F(ServerTest, TheHelloIsTheFirstCompleteSegmentOfAConnection) {
    CBufferManager* c = Connect(2, 0);
    g_nServerId = 42;
    SendHello(c);
    // The server id is a global, so it is put back before the checks and cannot leak into the next
    // test.
    g_nServerId = 0;
    EXPECT_EQ(Sent(), (std::vector<std::string>{"14:42", "100:0"}));
    // Both messages travel in one block that counts as one complete segment, so the receiver need
    // not wait for another block before handling the hello.
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0].block.packet.segmentCount, 1);
}

TEST_F(ServerTest, ALostConnectionEndsTheSessionAndKeepsTheTcpPlayerFor300Turns) {
    auto* ann = new Player;
    ann->name = "Ann";
    ann->isComputer = 0;
    ASSERT_TRUE(g_playerList->AddPlayer(ann));
    ann->admitted = ann->receivesReports = 1;
    CBufferManager* c = Connect(3, ann->id);
    EXPECT_TRUE(ServerConnectionBook::NeedsPassword(*c));
    ServerConnectionBook::SetAccountName(*c, "ann");
    EXPECT_EQ(ServerConnectionBook::GetAccountName(*c), "ann");
    ServerFields().segment = 40;

    // Marking the connection dead and pumping the driver takes Ann out of the session, but she
    // stays in the player list with a time limit.
    g_serverDriver.MarkDead(c);
    g_serverDriver.Pump();
    EXPECT_EQ(ann->admitted, 0);
    EXPECT_EQ(ann->receivesReports, 0);
    // The limit is kept in segments, sixteen to a turn: 40 + 300 * 16 = 4840.
    EXPECT_EQ(ann->removeAtTurn, 40 + 300 * 16);
}

// Adds lock files and status file reading to the server fixture. The status file's name is a
// global, so it is cleared after each test to keep later servers from writing one.
class StatusFileTest : public ServerTest {
protected:
    void TearDown() override {
        ServerTest::TearDown();
        g_strServerList.clear();
    }
    void Lock(const std::string& folder, const std::string& firstLine) {
        // The first line of a lock names the status file of the server holding it, and the sweep
        // goes by that line; an empty one names no server.
        data.Write("chr/" + folder + "/lockflag", firstLine + "\nhero\n");
    }
    bool Locked(const std::string& folder) {
        return std::filesystem::exists(data / ("chr/" + folder + "/lockflag"));
    }
    static std::string Read(const std::string& path) {
        // A file that cannot be opened reads as an empty string, so the comparison fails instead
        // of the helper.
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(StatusFileTest, AMapLoadWritesTheStatusFileAndFreesThisServersLocks) {
    g_strServerList = "k2.srv";
    Lock("mine", "k2.srv");
    Lock("theirs", "other.srv");
    Lock("unnamed", "");
    // Of the three locks, the load may free only the one whose first line matches this server's
    // name; a lock naming no server stays as long as this server has a name.
    ASSERT_EQ(server->LoadMap("demo_small.alm"), 0);
    EXPECT_EQ(Read(data / "k2.srv"), server->mapTitle + "\n0\n");
    EXPECT_FALSE(std::filesystem::exists(data / "k2.srv.new")) << "the copy it was written as is renamed over it";
    EXPECT_FALSE(Locked("mine"));
    EXPECT_TRUE(Locked("theirs"));
    EXPECT_TRUE(Locked("unnamed"));

    // With no status file the sweep takes only the locks naming none.
    g_strServerList.clear();
    server->ClearLockFlags();
    EXPECT_FALSE(Locked("unnamed"));
    EXPECT_TRUE(Locked("theirs"));

    // The name is set again because destroying the server must remove the file of that name.
    g_strServerList = "k2.srv";
    server.reset();
    EXPECT_FALSE(std::filesystem::exists(data / "k2.srv"));
}

// A server held as a fuzz target holds one: made on the heap and deleted by
// an exit handler registered before the world's globals are first used, so
// that they are torn down before it.
[[noreturn]] void RunServerDeletedAtExit() {
    // std::exit does not unwind the stack, so the folder is static to be cleaned up at all. It is
    // made before the handler is registered, and exit runs in reverse order, so it outlasts the
    // server.
    static res_test::TempDir dir;
    dir.Write("world/data/data.bin", kit::BuildDataBin(kit::BuildRuleSet(world_test::SourceTables(), dir.Path())));
    kit::MapDescription map = kit::ReadMapSource(server_test::SourceDir() + "/data/maps/demo_small.json");
    map.playerSlots = 2;
    dir.Write("scenario/demo_small.alm", kit::BuildMapFile(map));
    platform::SetCurrentDirectory(dir.Path());
    AddSearchDirectory(dir.Path().c_str());
    static GameServer* server = new GameServer;
    // The handler takes no captures, as atexit wants a plain function; it reaches the server
    // because the variable is static.
    std::atexit([] { delete server; });
    server->mapLoader.sides = {2, 6, 1};
    // Each step has its own exit code, so a failed run tells where it stopped: 2 for start or map
    // load, 3 for saving, 4 for loading.
    if (server->Init(GameServer::kDedicated) != 0 || server->LoadMap("demo_small.alm") != 0) std::exit(2);
    // Forty steps go past the ends of two cycles, at steps 15 and 31, so the saved world has been
    // through AI turns and periodic passes.
    for (int i = 0; i < 40; ++i) server->FrameStep();
    if (server->SaveGame("good.sav") != 0) std::exit(3);
    if (server->LoadGameFromBytes(platform::ReadWholeFile("good.sav"), "good.sav") != 0) std::exit(4);
    // The exit itself is the point under test: the handler and the globals' destructors run inside
    // it, and a crash there replaces the code 0.
    std::exit(0);
}

// The child is a fresh process, where nothing else has touched the globals.
TEST(ServerAtExit, AServerDeletedAfterTheWorldsGlobalsExitsClean) {
    // In this style the child runs the test binary again from the start instead of continuing from
    // a fork, so it inherits none of the globals that earlier tests have used.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunServerDeletedAtExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
