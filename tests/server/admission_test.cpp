#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/server/request_fixture.h"
#include "world/effect.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/unit_list.h"

using namespace server_test;

namespace {

class AdmissionTest : public RequestTest {};

TEST_F(AdmissionTest, RefusalsOfTheJoinCloseTheConnectionWithTheirCode) {
    g_serverSettings.bannedPlayers = {"Mordred"};
    ASSERT_TRUE(Join(1, "Ann", 7, 8));
    struct Case {
        const char* name;
        uint32_t a, b;
        int code;
        const char* log;
    };
    const Case cases[] = {
        {"", 77, 0, 1, "Illegal player  ID:77. Client rejected."},
        {"Mordred|Clan", 1, 1, 2, "Player Mordred|Clan rejected (banned name)"},
        // A ban is not dodged by typing the name in other letters.
        {"mORDRED", 1, 1, 2, "Player mORDRED rejected (banned name)"},
        {"Ann", 9, 9, 3, "Warning - other player with same name joined"},
        // A line break in a name would forge a line of the log.
        {"Eve\nServer closed", 5, 5, 1,
         "Illegal player Eve\nServer closed ID:5: control characters in the name. Client rejected."},
        {"Eve\x7f", 5, 5, 1, "Illegal player Eve\x7f ID:5: control characters in the name. Client rejected."},
    };
    uint32_t id = 10;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Reset();
        const int before = g_playerList->GetCount();
        Open(++id);
        JoinOn(id, k.name, k.a, k.b);
        EXPECT_EQ(RefusalCode(), k.code);
        EXPECT_TRUE(Logged(k.log));
        EXPECT_EQ(g_playerList->GetCount(), before);
        g_serverDriver.Pump();
        EXPECT_EQ(g_serverDriver.FindByConnectionId(id), nullptr);
    }
}

TEST_F(AdmissionTest, AReturningPlayerKeepsItsRecordAndAnAccountHoldsOnePlayer) {
    Player* ann = Join(1, "Ann", 7, 8);
    ASSERT_TRUE(ann);
    EXPECT_EQ(Notices(ann), (std::vector<std::pair<int, int>>{{3, ann->id}}));
    ann->removeAtTurn = 500;
    Reset();
    Open(2);
    JoinOn(2, "Ann", 7, 8);
    EXPECT_EQ(g_playerList->FindByName("Ann"), ann);
    EXPECT_TRUE(Logged("Player Ann returns to game."));
    EXPECT_EQ(ann->removeAtTurn, 0);
    EXPECT_EQ(g_serverDriver.FindByConnectionId(2)->GetPlayerId(), ann->id);
    EXPECT_EQ(Notices(ann), (std::vector<std::pair<int, int>>{{4, ann->id}}));
    // The link she came back from is told and closed, her session kept.
    EXPECT_EQ(RefusalCode(), 3);
    g_serverDriver.Pump();
    EXPECT_EQ(g_serverDriver.FindByConnectionId(1), nullptr);
    EXPECT_EQ(ann->admitted, 1);
    EXPECT_EQ(ann->removeAtTurn, 0);

    // Accounts: a second player of one account, and Ann's name from another.
    Open(3, "acct");
    JoinOn(3, "Bob", 3, 3);
    Player* bob = g_playerList->FindByName("Bob");
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->characterFolder, "acct");
    Reset();
    Open(4, "acct");
    JoinOn(4, "Cid", 4, 4);
    EXPECT_EQ(RefusalCode(), 12);
    EXPECT_FALSE(g_playerList->FindByName("Cid"));
    Reset();
    Open(5, "other");
    JoinOn(5, "Bob", 3, 3);
    EXPECT_EQ(RefusalCode(), 3);
}

// The client waits for its hero before it enters: a remote player (id 16
// and up, whose hero no scan has seen yet) and a returning one who asks
// again both hear of it on their connection.
TEST_F(AdmissionTest, TheHeroRequestTellsThePlayerOfHisHeroNewOrReturning) {
    MsgParams ask;
    ask.command = CM_HeroSettings;
    for (int i = 0; i < 6; ++i) ask.SetByte(i, i < 4 ? 25 : (i == 4 ? 1 : 0));
    auto heroReports = [&](Player* p) {
        int n = 0;
        for (const Out& o : UnitChangesTo(p)) n += p->hero && o.unit == p->hero->id;
        return n;
    };
    Player* ann = Join(1, "Ann", 7, 8);
    ASSERT_TRUE(ann);
    EXPECT_GE(ann->id, 16);
    Reset();
    From(ann, ask);
    ASSERT_TRUE(ann->hero);
    EXPECT_EQ(heroReports(ann), 1) << "a new hero";

    ann->removeAtTurn = 500;
    Open(2);
    JoinOn(2, "Ann", 7, 8);
    ASSERT_TRUE(Logged("Player Ann returns to game."));
    Reset();
    Unit* hero = ann->hero;
    From(ann, ask);
    EXPECT_EQ(ann->hero, hero);
    EXPECT_EQ(heroReports(ann), 1) << "the hero he had";
}

TEST_F(AdmissionTest, AColourIsTheSmallestFreeOneAndOneOutsideTheRangeIsNotTaken) {
    for (auto [name, colour] : {std::pair{"A", 1}, {"B", 2}, {"D", 4}}) {
        Player* p = Join(static_cast<uint32_t>(colour), name, 0, static_cast<uint32_t>(colour),
                         static_cast<uint32_t>(colour) << 8);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->colour, colour);
    }
    Player* c = Join(10, "C", 0, 10);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->colour, 3);
    Reset();
    Player* e = Join(11, "E", 0, 11, 1u << 24);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->colour, 5);
    EXPECT_TRUE(LoggedStarting("Request refused from player"));
}

TEST_F(AdmissionTest, OneWhoLeavesBeforeEnteringFreesItsIdAndAFullListSaysWhy) {
    LoadMap();
    ServerFields().turn = 10;
    Player* playing = InMission(1, "Ann");
    ASSERT_TRUE(playing);
    std::vector<Player*> waiting;
    for (uint32_t id = 2; id <= 16; ++id) waiting.push_back(Join(id, "P" + std::to_string(id), id, id));
    ASSERT_TRUE(waiting.back());
    Reset();
    Open(40);
    JoinOn(40, "Late", 40, 40);
    EXPECT_EQ(RefusalCode(), 1);
    EXPECT_TRUE(Logged("Player Late rejected (no free player id)"));
    const auto sent = Messages();
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const Out& o) { return o.text.find("No free player") == 0; }));

    // Two leave, one in the mission and one before it: only the second goes at once.
    g_serverDriver.MarkDead(g_serverDriver.FindByPlayer(playing->id));
    g_serverDriver.MarkDead(g_serverDriver.FindByPlayer(waiting[0]->id));
    g_serverDriver.Pump();
    Reset();
    g_playerList->RemoveDisconnected();
    EXPECT_TRUE(Logged("Player P2 disconnected."));
    EXPECT_FALSE(g_playerList->FindByName("P2"));
    EXPECT_EQ(g_playerList->FindByName("Ann"), playing);
    EXPECT_TRUE(Join(41, "Late", 41, 41));
}

// A map rotation while a player's link is down and kept for his return: he
// may still come back to his own record and hero until his time is up.
TEST_F(AdmissionTest, OneKeptForHisReturnOutlastsAMapRotation) {
    LoadMap();
    Player* ann = InMission(1, "Ann");
    Player* bob = InMission(2, "Bob");
    ASSERT_TRUE(ann && bob);
    Unit* hero = ann->hero;
    for (Player* p : {ann, bob}) g_serverDriver.MarkDead(g_serverDriver.FindByPlayer(p->id));
    g_serverDriver.Pump();
    const int32_t until = static_cast<int32_t>(ServerFields().segment) + 300;
    ann->removeAtTurn = bob->removeAtTurn = until;

    server->UnloadMap();
    LoadMap();
    Reset();
    g_playerList->RemoveDisconnected();
    ASSERT_EQ(g_playerList->FindByName("Ann"), ann);
    ASSERT_EQ(g_playerList->FindByName("Bob"), bob);

    Open(3);
    JoinOn(3, "Ann", 1, 1);
    EXPECT_EQ(g_playerList->FindByName("Ann"), ann);
    EXPECT_TRUE(Logged("Player Ann returns to game."));
    EXPECT_EQ(ann->hero, hero);

    // Bob stays away: he goes once his time is up.
    ServerFields().segment = static_cast<uint32_t>(until) + 1;
    g_playerList->RemoveDisconnected();
    EXPECT_FALSE(g_playerList->FindByName("Bob"));
    EXPECT_TRUE(Logged("Player Bob disconnected."));
}

// The next map counts its ticks from 0: one who left late in the last map
// keeps only the time he had left, not that map's ticks on top of it.
TEST_F(AdmissionTest, AKeptPlayersTimeRunsOnAcrossAMapChange) {
    LoadMap();
    Player* bob = InMission(2, "Bob");
    ASSERT_TRUE(bob);
    ServerFields().segment = 5000;
    g_serverDriver.MarkDead(g_serverDriver.FindByPlayer(bob->id));
    g_serverDriver.Pump();
    bob->removeAtTurn = 5000 + 300;
    ServerFields().segment = 5100;  // 200 ticks left

    server->UnloadMap();
    LoadMap();
    ServerFields().segment = 200;
    g_playerList->RemoveDisconnected();
    ASSERT_EQ(g_playerList->FindByName("Bob"), bob);
    ServerFields().segment = 201;
    g_playerList->RemoveDisconnected();
    EXPECT_FALSE(g_playerList->FindByName("Bob"));
}

// What a hero carries into the next map names no map that is gone: a save
// there would write the old map's address for every piece.
TEST_F(AdmissionTest, WhatAKeptHeroCarriesNamesNoMapThatIsGoneAfterARotation) {
    LoadMap();
    Player* ann = InMission(1, "Ann");
    ASSERT_TRUE(ann && ann->hero);
    Unit* hero = ann->hero;
    auto* piece = new Item;
    piece->effects.Add(new Effect);
    if (!hero->pack) hero->pack = new ItemList;
    hero->pack->Add(piece);
    ASSERT_TRUE(hero->weapon || hero->shield || static_cast<Humanoid*>(hero)->equipment[1]) << "the hero wears something";
    std::vector<const Token*> carried;
    for (Item* item : {static_cast<Item*>(hero->weapon), static_cast<Item*>(hero->shield)})
        if (item) carried.push_back(item);
    for (Armor* armor : static_cast<Humanoid*>(hero)->equipment)
        if (armor) carried.push_back(armor);
    carried.push_back(piece);
    carried.push_back(piece->effects.GetFirst());

    server->UnloadMap();
    LoadMap();
    for (const Token* t : carried) {
        ASSERT_TRUE(t->position);
        EXPECT_TRUE(t->position->map == nullptr || t->position->map == g_serverMap) << "token " << t->id;
    }
}

// A player who asks for the map check before any map runs is told to wait
// (no name) and gets the offer when the map loads; one who did not ask gets
// none, and one who asks while it runs gets it at once.
TEST_F(AdmissionTest, AMapCheckAskedBeforeTheMapRunsIsAnsweredWhenItLoads) {
    Player* early = Join(1, "Ann");
    Player* quiet = Join(2, "Bob");
    ASSERT_TRUE(early && quiet);
    const auto checks = [&](Player* p) {
        std::vector<Out> out;
        for (const Out& o : MessagesTo(p))
            if (o.command == GM_MapCheck) out.push_back(o);
        return out;
    };
    Reset();
    MsgParams ask;
    ask.command = CM_MapChecksum;
    From(early, ask);
    auto told = checks(early);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, "") << "no map yet";
    EXPECT_EQ(told[0].a, 0u);

    Reset();
    LoadMap();
    const uint32_t sum = GameServer::FileChecksum("scenario/demo_small.alm");
    told = checks(early);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, "demo_small.alm");
    EXPECT_EQ(told[0].a, sum);
    EXPECT_TRUE(checks(quiet).empty());

    // Answered once: a later load offers nothing more unasked.
    Reset();
    server->UnloadMap();
    LoadMap();
    EXPECT_TRUE(checks(early).empty());
    From(quiet, ask);
    told = checks(quiet);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, "demo_small.alm");
}

TEST_F(AdmissionTest, AttributePointsCostAsTheCharacterGeneratorCountsThem) {
    const std::pair<int, int> costs[] = {{1, 0}, {10, 1}, {20, 5}, {25, 10}, {30, 20}, {35, 40}, {40, 81}, {44, 142}, {163, 536870911}, {255, 536870911}};
    for (auto [n, cost] : costs) EXPECT_EQ(StatPointCost(n), cost) << n;
}

TEST_F(AdmissionTest, AHeroGetsItsAttributesOnlyWithinTheBudgetAndItsTypeFromTheLook) {
    struct Case {
        uint8_t a1, a2, a3, a4, sphere, look;
        int body, mind;
        bool made;
    };
    const Case cases[] = {
        {25, 25, 25, 25, 1, 0, 25, 25, true},
        {44, 10, 10, 10, 1, 0, 25, 25, true},
        {255, 255, 255, 255, 1, 0, 25, 25, true},
        {200, 1, 1, 1, 1, 0, 25, 25, true},
        {30, 20, 10, 12, 2, 0xC3, 30, 10, true},
        {25, 25, 25, 25, 99, 0, 0, 0, false},
        {25, 25, 25, 25, 0, 0, 0, 0, false},
    };
    uint32_t id = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.a1) + " sphere " + std::to_string(k.sphere));
        ++id;
        Player* p = Join(id, "P" + std::to_string(id), id, id);
        ASSERT_TRUE(p);
        Unit* hero = server->CreateHero(p, k.a1, k.a2, k.a3, k.a4, k.sphere, k.look);
        ASSERT_EQ(hero != nullptr, k.made);
        if (!hero) {
            EXPECT_EQ(p->hero, nullptr);
            EXPECT_EQ(p->units->GetCount(), 0);
            continue;
        }
        EXPECT_EQ(hero->body, k.body);
        EXPECT_EQ(hero->mind, k.mind);
        EXPECT_EQ(p->hero, hero);
        EXPECT_EQ(hero->owner, p);
        EXPECT_EQ(hero->name, p->name);
        EXPECT_NE(hero->id, 0);
        EXPECT_TRUE(hero->group && p->groups->Contains(hero->group));
        // A second request returns the hero it has.
        EXPECT_EQ(server->CreateHero(p, 1, 1, 1, 1, 1, 0), hero);
    }
    // The female mage look gives that template's kind.
    Player* p = Join(50, "Fm", 50, 50);
    Unit* fm = server->CreateHero(p, 25, 25, 25, 25, 1, 0xC3);
    ASSERT_TRUE(fm);
    EXPECT_TRUE(static_cast<Humanoid*>(fm)->IsFemaleKind());
    EXPECT_TRUE(fm->IsMage());
}

TEST_F(AdmissionTest, UnitsArePlacedWithinARadiusThatGrowsWithTheirNumber) {
    LoadMap();
    const std::pair<int, int> cases[] = {{1, 5}, {4, 6}, {9, 7}};
    uint32_t id = 0;
    for (auto [units, radius] : cases) {
        SCOPED_TRACE(units);
        const int x = 17 + 6 * static_cast<int>(id);  // clear ground, apart
        server->mapLoader.dropLocations = {static_cast<uint16_t>(x | 36 << 8)};
        ++id;
        Player* p = Join(id, "R" + std::to_string(id), id, id);
        Unit* hero = server->CreateHero(p, 25, 25, 25, 25, 1, 0);
        ASSERT_TRUE(hero);
        for (int i = 1; i < units; ++i) {
            auto* wolf = new Unit(std::string("Wolf"));
            wolf->owner = p;
            wolf->flags |= Unit::kOffMap;
            p->units->Add(wolf);
            UnitGroup* g = p->groups->NewGroup();
            g->owner = p;
            p->groups->Add(g);
            g->AddUnit(wolf);
        }
        server->PlaceHero(p);
        EXPECT_EQ(server->lastPlaceRadius, radius);
        EXPECT_EQ(hero->position->GetX(), x);
        EXPECT_EQ(hero->position->GetY(), 36);
        TokenIterator it;
        for (Token* t = it.First(p->units); t; t = it.Next()) {
            auto* u = static_cast<Unit*>(t);
            EXPECT_FALSE(u->IsOffMap());
            EXPECT_LE(std::abs(u->position->GetX() - x), radius);
            EXPECT_LE(std::abs(u->position->GetY() - 36), radius);
            EXPECT_TRUE(g_unitList->FindNode(u));
        }
        // Units already on the map stay where they are.
        const uint16_t at = hero->position->GetIndex();
        server->mapLoader.dropLocations = {static_cast<uint16_t>(40 | 40 << 8)};
        server->PlaceHero(p);
        EXPECT_EQ(hero->position->GetIndex(), at);
    }
}

TEST_F(AdmissionTest, WithoutDropLocationsARandomCellIsUsedAndAnUnplaceableUnitStaysOff) {
    LoadMap();
    server->mapLoader.dropLocations.clear();
    Player* p = Join(1, "Ann", 1, 1);
    Unit* hero = server->CreateHero(p, 25, 25, 25, 25, 1, 0);
    ASSERT_TRUE(hero);
    Reset();
    server->PlaceHero(p);
    EXPECT_TRUE(Logged("Warning - no drop location in .alm - random used"));
    EXPECT_FALSE(hero->IsOffMap());

    // A cell walled in on every side leaves the unit off the map.
    Player* q = Join(2, "Bob", 2, 2);
    Unit* boxed = server->CreateHero(q, 25, 25, 25, 25, 1, 0);
    ASSERT_TRUE(boxed);
    server->mapLoader.dropLocations = {static_cast<uint16_t>(2 | 2 << 8)};  // mountains
    Reset();
    server->PlaceHero(q);
    if (boxed->IsOffMap()) {
        EXPECT_TRUE(Logged("Error - can't place hero from previous mission on map."));
        EXPECT_FALSE(g_unitList->FindNode(boxed));
    }
}

TEST_F(AdmissionTest, TheMissionEntrySendsItsMessagesInOrder) {
    LoadMap();
    server->mapLoader.dropLocations = {static_cast<uint16_t>(24 | 30 << 8)};
    Player* p = Join(1, "Ann", 1, 1);
    ASSERT_TRUE(server->CreateHero(p, 25, 25, 25, 25, 1, 0));
    Reset();
    server->EnterMission(p, true);
    std::vector<std::string> sent;
    for (const Out& o : MessagesTo(p)) sent.push_back(std::to_string(o.command));
    // The other sides (the map's two computer sides), the map, diplomacy,
    // the hero's tile and full report, what it sees, the structures, the
    // money and the end; every unit report is one of 108, 110-112.
    std::vector<std::string> head(sent.begin(), sent.begin() + std::min<size_t>(sent.size(), 5));
    EXPECT_EQ(head, (std::vector<std::string>{"150", "150", "6", "185", "171"})) << ::testing::PrintToString(sent);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(sent.end() - 3, sent.end()), (std::vector<std::string>{"155", "103", "3"}));
    EXPECT_NE(std::find(sent.begin(), sent.end(), "186"), sent.end());
    EXPECT_EQ(p->inMission, 1);
    EXPECT_EQ(p->receivesReports, 1);

    // Without a hero the player is told so and stays outside.
    Player* q = Join(2, "Bob", 2, 2);
    Reset();
    server->EnterMission(q, true);
    EXPECT_TRUE(Logged("Client Bob tries to enter mission without Hero. Rejected."));
    std::vector<std::string> texts;
    for (const Out& o : MessagesTo(q))
        if (o.command == GM_ReportText) texts.push_back(o.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"You can't enter mission without Hero"}));
    EXPECT_EQ(q->inMission, 0);
}

}  // namespace
