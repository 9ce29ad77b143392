// The server's real writers against the client's real readers: a world
// object with known values is reported by the server, the bytes one
// player's connection received are decoded and handed to that player's
// view, and the client's object must hold the world's values. The other
// way, the view's own requests reach the server's handler and change the
// world as the view meant.
#include "tests/client/paired_fixture.h"

#include <algorithm>
#include <set>

#include "client/effects/message_log.h"
#include "client/objects/level_map.h"
#include "client/objects/projectile.h"
#include "media/font.h"
#include "media/projectile_registry.h"
#include "platform/messages.h"
#include "server/game_server.h"
#include "server/segment_reports.h"
#include "world/shop.h"
#include "world/spell_effect.h"
#include "tools/kit/font_writer.h"
#include "tools/kit/output.h"
#include "tools/kit/text_writer.h"
#include "tests/support/run_kdata.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace {

using paired_test::PairedFields;

// The client's item tables for these codes, as the game loads its own:
// a name and a priced template each. Empties them again when it goes.
struct KnownItems {
    explicit KnownItems(const std::vector<uint16_t>& codes) {
        std::vector<kit::ItemTemplate> templates;
        std::string names;
        for (uint16_t code : codes) {
            templates.push_back(kit::ItemTemplate::WithValue(code, 10));
            names += "ware\r\n";
        }
        CTextTable table;
        table.LoadFromBytes(std::vector<char>(names.begin(), names.end()), "names");
        LoadItemNamesFromBytes(kit::BuildItemNameCodes(codes), kit::BuildItemTemplates(templates), table, {});
    }
    ~KnownItems() { FreeItemNames(); }
};

class PairedScene : public PairedFields {
protected:
    // A creature of Bob's that Ann's view has just been told of whole.
    Unit* MetCreature(const std::string& type) {
        Unit* u = SeenCreature(type);
        if (!u) return nullptr;
        reports::ReportUnitChange(u, ann, reports::kEveryField);
        Deliver(ann, *annView);
        return u;
    }
};

TEST_F(PairedFields, EachPlayersViewKnowsItselfTheOtherAndItsOwnHero) {
    ASSERT_TRUE(annView->ownPlayer && bobView->ownPlayer);
    EXPECT_EQ(annView->ownPlayer->id, ann->id);
    EXPECT_EQ(bobView->ownPlayer->id, bob->id);
    ASSERT_TRUE(annView->ownHero);
    EXPECT_EQ(annView->ownHero->id, ann->hero->id);
    EXPECT_EQ(std::string(annView->ownHero->name), ann->hero->name);
    // The other player as both senders of the player report put him.
    ASSERT_GT(annView->players.size(), size_t(bob->id));
    ASSERT_TRUE(annView->players[size_t(bob->id)]);
    EXPECT_EQ(std::string(annView->players[size_t(bob->id)]->name.c_str()), "Bob");
    EXPECT_EQ(annView->players[size_t(bob->id)]->flags & 1, 0) << "a human player";
}

// Every field of the change report: the world's value set, the server's
// report of that one bit, the client unit's field read back.
TEST_F(PairedFields, EveryUnitChangeFieldArrivesAsTheWorldHoldsIt) {
    auto* hero = static_cast<Humanoid*>(ann->hero);
    ASSERT_TRUE(hero->IsHumanoid());
    GiveSpell(hero, 3);
    hero->maxMana = 40;
    std::array<int32_t, 4> profile{};
    g_reportHooks.heroStatistics = [&profile](const std::array<int32_t, 4>& c) { profile = c; };

    struct Row {
        const char* field;
        uint32_t mask;
        std::function<void()> set;
        std::function<void(const CUnit&)> check;
    };
    const std::vector<Row> rows = {
        {"hit points", 1u << 0, [&] { hero->hitPoints = 37; }, [&](const CUnit& c) { EXPECT_EQ(c.hitPoints, 37); }},
        {"mana", 1u << 1, [&] { hero->mana = 12; }, [&](const CUnit& c) { EXPECT_EQ(c.mana, 12); }},
        {"skills", 1u << 2, [&] { for (int k = 1; k <= 5; ++k) hero->attack.skill[k] = int16_t(10 + k); },
         [&](const CUnit& c) { for (int k = 0; k < 5; ++k) EXPECT_EQ(c.skills[size_t(k)], 11 + k) << k; }},
        {"maxima", 1u << 3, [&] { hero->maxHitPoints = 90; hero->maxMana = 41; },
         [&](const CUnit& c) { EXPECT_EQ(c.maxHitPoints, 90); EXPECT_EQ(c.maxMana, 41); }},
        {"place", 1u << 4, [] {},
         [&](const CUnit& c) {
             EXPECT_EQ(c.x >> 8, hero->position->GetX());
             EXPECT_EQ(c.y >> 8, hero->position->GetY());
         }},
        {"owner", 1u << 6, [] {}, [&](const CUnit& c) { ASSERT_TRUE(c.owner); EXPECT_EQ(c.owner->id, ann->id); }},
        {"experience", 0x1Fu << 8, [&] { for (int k = 1; k <= 5; ++k) hero->skillExperience[size_t(k)] = 1000 * k; },
         [&](const CUnit& c) {
             for (int k = 0; k < 5; ++k) EXPECT_EQ(c.experience[size_t(k)], 1000 * (k + 1)) << k;
             EXPECT_EQ(c.experienceSum, 15000);
         }},
        {"load", 1u << 13, [&] { hero->load = 321; }, [&](const CUnit& c) { EXPECT_EQ(c.statValue2, 321); }},
        {"defence", 1u << 14, [&] { hero->defence.defence = 55; }, [&](const CUnit& c) { EXPECT_EQ(c.statB, 55); }},
        {"absorption", 1u << 15, [&] { hero->defence.absorption = 9; }, [&](const CUnit& c) { EXPECT_EQ(c.statA, 9); }},
        {"attack rating", 1u << 16, [&] { hero->attack.toHit = 77; }, [&](const CUnit& c) { EXPECT_EQ(c.armour, 77); }},
        {"damage", 1u << 17, [&] { hero->attack.damageMin = 3; hero->attack.bonusMin = 1; hero->attack.damageRange = 5; },
         [&](const CUnit& c) {
             EXPECT_EQ(c.damageMin, hero->attack.damageMin + hero->attack.bonusMin + hero->attack.magicMin);
             EXPECT_EQ(c.damageRange, hero->attack.damageRange + hero->attack.bonusRange + hero->attack.magicRange);
         }},
        {"sight", 1u << 18, [&] { hero->scanRange = 6 * 256 + 40; }, [&](const CUnit& c) { EXPECT_EQ(c.visionRange, 6 * 256 + 40); }},
        {"speed", 1u << 19, [&] { hero->speed = 23; }, [&](const CUnit& c) { EXPECT_EQ(c.statValue, 23); }},
        {"spells and auto-cast", 1u << 20, [&] { hero->aiState->preferredSpell = 3; },
         [&](const CUnit& c) {
             EXPECT_EQ(c.spellBits, hero->spellbook->GetSpellMask());
             EXPECT_EQ(c.autoCastSpell, 3);
         }},
        {"protections", 1u << 24, [&] { for (int k = 1; k <= 5; ++k) hero->defence.protection[k] = int16_t(20 + k); },
         [&](const CUnit& c) { for (int k = 0; k < 5; ++k) EXPECT_EQ(c.resistances[size_t(k)], 21 + k) << k; }},
        {"statistics", 1u << 25, [&] { ann->kills = 4; ann->heroKills = 2; ann->deaths = 1; ann->statistic4 = 9; },
         [&](const CUnit&) { EXPECT_EQ(profile, (std::array<int32_t, 4>{4, 2, 9, 1})) << "fields 1, 2, 4, 3"; }},
        {"attributes", 1u << 29, [&] { hero->body = 30; hero->reaction = 31; hero->mind = 32; hero->spirit = 33; },
         [&](const CUnit& c) {
             EXPECT_EQ(c.stats[0], 30);
             EXPECT_EQ(c.stats[3], 31);
             EXPECT_EQ(c.stats[1], 32);
             EXPECT_EQ(c.stats[2], 33);
         }},
        {"name", 1u << 31, [&] { hero->name = "Annie|Wolves"; },
         [&](const CUnit& c) {
             EXPECT_EQ(std::string(c.name), "Annie");
             EXPECT_EQ(std::string(c.clanName), "Wolves");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.field);
        row.set();
        reports::ReportUnitChange(hero, ann, row.mask);
        Deliver(ann, *annView);
        const CUnit* c = ClientUnit(*annView, hero);
        ASSERT_NE(c, nullptr);
        row.check(*c);
    }
}

// The picture byte of a first report: a hero's body number, a follower's
// with the high bit for a woman.
TEST_F(PairedFields, AHerosFirstReportCarriesItsBodyPicture) {
    Unit* hero = bob->hero;
    annView->DeleteObject(static_cast<uint16_t>(hero->id));
    hero->variant = 3;
    // Bob's hero comes into Ann's sight.
    hero->seenByPlayers = static_cast<uint16_t>(hero->seenByPlayers | ann->scanMask);
    hero->seenBy = static_cast<uint16_t>(hero->seenBy & ~ann->scanMask);
    reports::ReportUnitChange(hero, ann, reports::kEveryField);
    Deliver(ann, *annView);
    const CUnit* c = ClientUnit(*annView, hero);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->colourVariant, 3) << "the body picture";
    EXPECT_TRUE(c->pictureFlags & kPicHero);
    EXPECT_EQ(bool(c->pictureFlags & kPicFemale), static_cast<Humanoid*>(hero)->IsFemaleKind());
    ASSERT_TRUE(c->owner);
    EXPECT_EQ(c->owner->id, bob->id);
}

// A creature's first report comes on its type: the client builds it from
// the Units row and keeps what the report says over it.
TEST_F(PairedFields, ACreatureFirstSeenWoundedShowsItsWoundsAndTheReportedQuantities) {
    Unit* wolf = SeenCreature("Wolf");
    ASSERT_TRUE(wolf);
    // A class above the special ones is sent by its type alone, and at its
    // row's maximum without the maxima.
    wolf->type = 200;
    wolf->subtype = 70;  // the two pictures that always get their maxima are 26 and 27
    ASSERT_NE(reports::ReportedTypeId(*wolf), 200) << "the row's key names it";
    wolf->maxHitPoints = static_cast<int16_t>(reports::ScaledStaticHitPoints(*wolf));
    wolf->hitPoints = 3;
    reports::ReportUnitChange(wolf, ann, reports::kEveryField);
    Deliver(ann, *annView);
    const CUnit* c = ClientUnit(*annView, wolf);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->hitPoints, 3);
    EXPECT_EQ(c->maxHitPoints, wolf->maxHitPoints);
    EXPECT_EQ(c->deathStage, 0);
    EXPECT_EQ(c->unitType, reports::ReportedTypeId(*wolf));
    // The fields a humanoid's report fills, from the row by the same rule.
    EXPECT_EQ(c->armour, wolf->attack.toHit) << "the attack rating";
    EXPECT_EQ(c->statA, wolf->defence.absorption);
    EXPECT_EQ(c->statB, wolf->defence.defence);
    EXPECT_EQ(c->visionRange, wolf->scanRange);
    EXPECT_EQ(c->statValue, wolf->speed);

    // A dying one falls at once.
    Unit* dying = SeenCreature("Wolf");
    ASSERT_TRUE(dying);
    dying->hitPoints = -15;
    reports::ReportUnitChange(dying, ann, reports::kEveryField);
    Deliver(ann, *annView);
    const CUnit* d = ClientUnit(*annView, dying);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->deathStage, 2);
}

TEST_F(PairedFields, AnOwnerlessUnitIsTheNeutralPlayers) {
    Unit* wolf = SeenCreature("Wolf");
    ASSERT_TRUE(wolf);
    Player* previous = wolf->owner;
    wolf->owner = nullptr;
    reports::ReportUnitChange(wolf, ann, reports::kEveryField);
    wolf->owner = previous;
    Deliver(ann, *annView);
    const CUnit* c = ClientUnit(*annView, wolf);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->owner, annView->players[0]);
}

TEST_F(PairedFields, EachPlayersQuestListShowsHisOwnQuests) {
    QuestList& global = GlobalQuestList();
    auto add = [&](int32_t id, Player* holder, int32_t count) {
        Quest* q = CreateQuestByKind(1);
        q->Init(id, holder->id, 0, 0, 0, count, 0);
        global.AddQuest(q);
    };
    add(0x7001, ann, 5);
    add(0x7002, bob, 6);
    add(0x7003, bob, 7);
    reports::ReportQuests(&global, ann, false);
    reports::ReportQuests(&global, bob, false);
    Deliver(ann, *annView);
    Deliver(bob, *bobView);
    ASSERT_EQ(annView->quests->GetCount(), 1);
    EXPECT_EQ(annView->quests->quests.begin()->second->count, 5);
    ASSERT_EQ(bobView->quests->GetCount(), 2);
    EXPECT_NE(bobView->quests->Lookup(0x7003), nullptr);

    // Every kind comes back as that kind with the fields the record holds
    // (there is no kind 7).
    global.RemoveQuestsOf(0);
    for (int kind : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13}) {
        Quest* q = CreateQuestByKind(kind);
        ASSERT_TRUE(q) << kind;
        q->Init(0x7100 + kind, ann->id, 40 + kind, 300 + kind, 500 + kind, kind, 0);
        q->state = kind % 4;
        global.AddQuest(q);
    }
    reports::ReportQuests(&global, ann, false);
    Deliver(ann, *annView);
    ASSERT_EQ(annView->quests->GetCount(), 12);
    for (const auto& [id, sent] : global.quests) {
        SCOPED_TRACE(sent->Kind());
        const Quest* got = annView->quests->Lookup(id);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->Kind(), sent->Kind());
        for (auto field : {&Quest::holder, &Quest::giver, &Quest::state, &Quest::target, &Quest::destination, &Quest::count})
            EXPECT_EQ(got->*field, sent->*field);
    }
    global.RemoveQuestsOf(0);
}

TEST_F(PairedFields, OneKindsKnowledgeAndTheWholeTableAgree) {
    ann->knowledge[40] = 6;
    ann->knowledge[41] = 9;
    reports::ReportCreatureKnowledge(0, ann);
    Deliver(ann, *annView);
    EXPECT_EQ(annView->creatureKnowledge[40], 6);
    EXPECT_EQ(annView->creatureKnowledge[41], 9);
    ann->knowledge[41] = 11;
    reports::ReportCreatureKnowledge(41, ann);
    Deliver(ann, *annView);
    EXPECT_EQ(annView->creatureKnowledge[41], 11);
    EXPECT_EQ(annView->creatureKnowledge[40], 6);
}

// A computer flag of 2 is a human player for both senders of the player report.
TEST_F(PairedFields, BothSendersOfThePlayerReportAgreeOnTheComputerFlag) {
    bob->isComputer = 2;
    reports::ReportNewPlayer(ann);
    Deliver(ann, *annView);
    EXPECT_EQ(annView->players[size_t(bob->id)]->flags & 1, 0);
    Player* carl = Join(3, "Carl");
    ASSERT_TRUE(carl);
    Deliver(ann, *annView);
    ASSERT_GT(annView->players.size(), size_t(carl->id));
    ASSERT_TRUE(annView->players[size_t(carl->id)]);
    EXPECT_EQ(annView->players[size_t(carl->id)]->flags & 1, 0);
    bob->isComputer = 1;
    reports::ReportNewPlayer(ann);
    Deliver(ann, *annView);
    EXPECT_EQ(annView->players[size_t(bob->id)]->flags & 1, 1);
}

TEST_F(PairedFields, TheDiplomacyTheClientAsksForIsWhatTheServerTellsBack) {
    ASSERT_TRUE(g_serverAI);
    // Ann gives Bob her vision and an alliance, by her view's request.
    CPlayer* own = annView->ownPlayer;
    ASSERT_TRUE(own);
    if (own->relations.size() <= size_t(bob->id)) own->relations.resize(size_t(bob->id) + 1, 0);
    own->relations[size_t(bob->id)] = DiplomacyTable::kAlliance | DiplomacyTable::kSharedVision;
    annView->SendDiplomacy();
    Requests(ann);
    EXPECT_EQ(g_serverAI->diplomacyTable.Entry(ann->id, bob->id), DiplomacyTable::kAlliance | DiplomacyTable::kSharedVision);
    Deliver(bob, *bobView);
    ASSERT_TRUE(bobView->ownPlayer);
    EXPECT_TRUE(bobView->ownPlayer->RelationTo(ann->id) & CPlayer::kSharesVision) << "Bob is told Ann shares";
}

// The spell bar's auto-cast toggle: the request, the server's toggle and
// its report, and the selection's auto-cast entry, on and off again.
TEST_F(PairedFields, AnAutoCastToggleShowsOnTheSpellBarAndTogglesOff) {
    Unit* hero = ann->hero;
    GiveSpell(hero, 3);
    CUnit* c = SelectedOnAnnsView(hero, 0x100000);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(annView->knownEntries, 0u);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        annView->SendUnitMode(3);
        Requests(ann);
        EXPECT_EQ(hero->aiState->preferredSpell, round == 0 ? 3 : 0);
        Deliver(ann, *annView);
        annView->UpdateSelection();
        EXPECT_EQ(c->autoCastSpell, round == 0 ? 3 : 0);
        EXPECT_EQ(annView->autoCastEntries != 0, round == 0);
    }
}

// The unit orders as the view sends them for its selection, and what the
// server's handler made of them: the order each unit got and its target.
TEST_F(PairedFields, TheViewsUnitOrdersGiveTheServersUnitsTheOrderMeant) {
    Unit* hero = ann->hero;
    // Spell 13 stands on the spell bar's ninth entry: the two sides' tables
    // must agree on it.
    GiveSpell(hero, 13);
    hero->maxMana = hero->mana = 100;
    Unit* wolf = SeenCreature("Wolf");
    ASSERT_TRUE(wolf);
    g_serverAI->diplomacyTable.SetEntry(ann->id, bob->id, DiplomacyTable::kWar);
    g_serverAI->diplomacyTable.SetEntry(bob->id, ann->id, DiplomacyTable::kWar);
    reports::ReportUnitChange(wolf, ann, reports::kEveryField);
    ASSERT_NE(SelectedOnAnnsView(hero, 0x100000), nullptr);
    ASSERT_NE(ClientUnit(*annView, wolf), nullptr);
    const uint16_t w = static_cast<uint16_t>(wolf->id);
    const int x = hero->position->GetX() + 3, y = hero->position->GetY() + 2;
    const uint16_t cell = static_cast<uint16_t>(x | y << 8);
    // A bag at the hero's feet to pick up, and a building of the map.
    ann->money = 500;
    annView->SendItemOrder35(100, static_cast<uint32_t>(hero->position->GetX() | hero->position->GetY() << 8));
    Requests(ann);
    const uint16_t feet = static_cast<uint16_t>(hero->position->GetX() | hero->position->GetY() << 8);
    Token* building = g_world.buildings ? g_world.buildings->GetFirst() : nullptr;
    ASSERT_TRUE(building) << "the demo map has buildings";
    // The world's order kinds: 1 move, 2 pick up, 3 attack, 8 assist,
    // 10 patrol, 11 guard, 12 hold, 13 cast at a unit, 15 use a building,
    // 22 flee, 23 stand, 26 collect.
    struct Row {
        const char* order;
        std::function<void()> send;
        uint32_t kind;
        std::function<void()> check;
    };
    const std::vector<Row> rows = {
        {"18 stand ground", [&] { annView->OrderCommand18(); }, 23, [] {}},
        {"19 collect loot", [&] { annView->OrderCommand19(); }, 26, [] {}},
        {"20 flee", [&] { annView->OrderCommand20(); }, 22, [] {}},
        {"22 move", [&] { annView->OrderMove(x, y); }, 1, [&] { EXPECT_EQ(hero->aiState->targetTile, cell); }},
        {"23 guard", [&] { annView->OrderCommand23(); }, 11, [] {}},
        {"24 hold", [&] { annView->OrderCommand24(); }, 12, [] {}},
        {"25 attack", [&] { annView->OrderAttack(w); }, 3, [&] { EXPECT_EQ(hero->aiState->targetUnit, wolf); }},
        {"26 swarm", [&] { annView->OrderSwarm(x, y); }, 1, [&] { EXPECT_EQ(hero->aiState->targetTile, cell); }},
        {"27 defend", [&] { annView->OrderDefend(w); }, 8, [&] { EXPECT_EQ(hero->aiState->escortUnit, wolf); }},
        {"29 patrol", [&] { annView->OrderPatrol(x, y); }, 10, [&] { EXPECT_EQ(hero->aiState->patrolPoint, cell); }},
        {"33 pick up", [&] { annView->OrderPickUp(feet & 0xFF, feet >> 8); }, 2,
         [&] { EXPECT_EQ(hero->aiState->targetTile, feet); }},
        {"36 enter a building", [&] { annView->OrderEnterBuilding(static_cast<uint16_t>(building->id)); }, 15,
         [&] { EXPECT_EQ(hero->aiState->order15Target, building); }},
        {"30 cast at a unit", [&] { annView->OrderCastAtUnit(w, 9); }, 13,
         [&] {
             EXPECT_EQ(hero->aiState->castTarget, wolf);
             ASSERT_TRUE(hero->aiState->castSpell);
             EXPECT_EQ(hero->aiState->castSpell->spellId, 13);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.order);
        hero->order = 0;
        row.send();
        Requests(ann);
        EXPECT_EQ(hero->order, row.kind);
        row.check();
    }
}

// A player who comes over TCP: the password, the join with his character
// file's identifier, the upload of that file and the mission entry, each
// as the view sends it.
TEST_F(PairedFields, ThePasswordJoinUploadAndEntryOfTheViewAdmitAPlayerWithHisHero) {
    data.Write("passbase.txt", "carl\nsecret\n\n\n");
    g_passwordList.SetFile("passbase.txt");
    CBufferManager* link = g_serverDriver.CreateConnection(3);
    g_serverDriver.Pump();
    ASSERT_TRUE(link);
    auto view = NewView();
    view->SendPassword("carl", "secret");
    ConnectionRequests(3);
    EXPECT_FALSE(ServerConnectionBook::NeedsPassword(*link)) << "the password was taken";

    g_joinProfile.name = "carl";
    g_joinProfile.characterA = 77;
    g_joinProfile.characterB = 78;
    // The view waits for the answer, which this test hands over apart:
    // its wait ends at once.
    view->joinWaitHook = [this] { clock.Advance(20000); };
    view->Join();
    view->joinWaitHook = nullptr;
    g_sessionError = 0;
    ConnectionRequests(3);
    Player* carl = g_playerList->FindByName("carl");
    ASSERT_TRUE(carl);
    EXPECT_EQ(carl->heroId[0], 77u);
    EXPECT_EQ(carl->heroId[1], 78u);

    // His character file, made from Bob's hero with attributes no new
    // hero starts with.
    bob->hero->body = 31;
    bob->hero->mind = 19;
    const HeroHeader header = MakeHeroHeader(*bob->hero, *bob);
    const HeroStatistics statistics = MakeHeroStatistics(*bob->hero, *bob);
    const std::string file = data.Path() + "/carl.k2c";
    MsgItemList equipment;
    PackHeroEquipment(*bob->hero, equipment);
    ASSERT_EQ(WriteHeroFile(file, &header, &statistics, nullptr, &equipment, nullptr, nullptr, 0), 1);
    server->noHeroFiles = 1;
    InstallHeroFileReader(*server);
    view->UploadCharacter(file.c_str());
    Requests(carl);
    ASSERT_TRUE(carl->hero);
    EXPECT_EQ(carl->hero->name, "carl") << "a hero takes its player's name";
    for (auto attribute : {&Unit::body, &Unit::reaction, &Unit::mind, &Unit::spirit})
        EXPECT_EQ(carl->hero->*attribute, bob->hero->*attribute);
    EXPECT_EQ(carl->hero->subtype, bob->hero->subtype);

    view->SendEnterMission(0);
    Requests(carl);
    EXPECT_EQ(carl->inMission, 1);
    EXPECT_TRUE(carl->hero->position);
    Deliver(carl, *view);
    ASSERT_TRUE(view->ownHero);
    EXPECT_EQ(view->ownHero->id, carl->hero->id);
    // The server's greeting after the password, with its id.
    EXPECT_TRUE(view->helloReceived);
    EXPECT_EQ(view->serverHello, g_nServerId);
    g_passwordList.SetFile("");
}

// What a unit carries and wears, and a bag of money the view dropped.
TEST_F(PairedFields, PackEquipmentAndBagsArriveAsTheWorldHoldsThem) {
    Unit* hero = ann->hero;
    if (!hero->pack) hero->pack = new ItemList;
    auto* first = new Item(Item::kPlainClass, 1);
    auto* second = new Item(Item::kPlainClass, 2);
    hero->pack->Add(first);
    hero->pack->Add(second);
    ASSERT_NE(first->GetPackedId(), 0);
    ASSERT_NE(second->GetPackedId(), first->GetPackedId());
    first->count = 3;
    second->count = 40;
    // The client keeps only the items its tables know.
    const KnownItems known({first->GetPackedId(), second->GetPackedId(), Item(Item::kPlainClass, 3).GetPackedId()});
    reports::ReportItemList(hero, ann, 0, 0);
    Deliver(ann, *annView);
    CUnit* c = ClientUnit(*annView, hero);
    ASSERT_NE(c, nullptr);
    const std::vector<Item*> carried(hero->pack->Items().begin(), hero->pack->Items().end());
    ASSERT_EQ(c->items.size(), carried.size() + 1) << "and the money heap last";
    for (size_t i = 0; i < carried.size(); ++i) {
        EXPECT_EQ(c->items[i]->code, carried[i]->GetPackedId()) << i;
        EXPECT_EQ(c->items[i]->count, carried[i]->count) << i;
    }
    EXPECT_TRUE(c->items.back()->IsMoney());

    // A range of the pack after the world changed it: the client's pack is
    // the world's again, the money heap still last.
    auto* third = new Item(Item::kPlainClass, 3);
    third->count = 7;
    hero->pack->Add(third);
    reports::ReportItemList(hero, ann, 0, 0);
    Deliver(ann, *annView);
    second->count = 41;
    third->count = 9;
    reports::ReportItemList(hero, ann, 1, 3);
    Deliver(ann, *annView);
    const std::vector<Item*> now(hero->pack->Items().begin(), hero->pack->Items().end());
    ASSERT_EQ(c->items.size(), now.size() + 1);
    for (size_t i = 0; i < now.size(); ++i) {
        EXPECT_EQ(c->items[i]->code, now[i]->GetPackedId()) << i;
        EXPECT_EQ(c->items[i]->count, now[i]->count) << i;
    }
    EXPECT_TRUE(c->items.back()->IsMoney());

    // What the two heroes wear, to the owner and to the other player.
    for (Player* p : {ann, bob}) {
        SCOPED_TRACE(p->name);
        reports::ReportEnemyEquipment(ann->hero, p, reports::kEquipmentSlots);
        CGameView& view = p == ann ? *annView : *bobView;
        Deliver(p, view);
        CUnit* worn = ClientUnit(view, ann->hero);
        ASSERT_NE(worn, nullptr);
        for (int k = 0; k < CUnit::kEquipmentSlots; ++k) {
            if (!(reports::kEquipmentSlots >> k & 1)) continue;
            const Item* item = reports::EquipmentSlot(*ann->hero, k);
            EXPECT_EQ(worn->equipment[size_t(k)] ? worn->equipment[size_t(k)]->code : 0, item ? item->GetPackedId() : 0)
                << "slot " << k;
        }
    }

    // Money dropped at the hero's feet by the view's request lies there
    // as a bag on the map and on the view.
    ann->money = 500;
    const int x = hero->position->GetX(), y = hero->position->GetY();
    annView->SendItemOrder35(120, static_cast<uint32_t>(x | y << 8));
    Requests(ann);
    EXPECT_EQ(ann->money, 380);
    Deliver(ann, *annView);
    const CGameObject* bag = nullptr;
    for (auto& [id, object] : annView->objects)
        if (object->IsKindOf(RUNTIME_CLASS(CBackPack)) && object->x >> 8 == x && object->y >> 8 == y) bag = object;
    ASSERT_NE(bag, nullptr);
    EXPECT_EQ(bag->picture, 2) << "a hundred or more";
}

// An effect on a unit comes and goes under the code the drawing looks for
// (32: invisible).
TEST_F(PairedFields, AnEffectHangsOnTheUnitAndGoes) {
    Unit* hero = ann->hero;
    Effect invisible;
    invisible.type = 12;
    reports::ReportEffectHang(&invisible, hero, 0);
    Deliver(ann, *annView);
    CUnit* c = ClientUnit(*annView, hero);
    ASSERT_NE(c, nullptr);
    EXPECT_GE(c->FindTimedEffect(32), 0);
    reports::ReportEffectGone(&invisible, hero);
    Deliver(ann, *annView);
    EXPECT_LT(c->FindTimedEffect(32), 0);
}

// The small reports of a unit's steps and state, and of the player's
// progress: each writer once, and the field its reader keeps.
TEST_F(PairedScene, StepsStatesAndProgressLandWhereTheClientKeepsThem) {
    Unit* hero = ann->hero;
    Unit* wolf = MetCreature("Wolf");
    ASSERT_TRUE(wolf);
    CUnit* c = ClientUnit(*annView, hero);
    CUnit* w = ClientUnit(*annView, wolf);
    ASSERT_TRUE(c && w);
    struct Row {
        const char* report;
        std::function<void()> send;
        std::function<void()> check;
    };
    const std::vector<Row> rows = {
        {"107 step", [&] { reports::ReportUnitMove(hero, 6, 4, 0); },
         [&] {
             EXPECT_EQ(c->command, kCmdMove);
             EXPECT_EQ(c->targetDirection, 6);
             EXPECT_EQ(c->segmentsLeft, 4);
         }},
        {"109 turn", [&] { c->segmentsLeft = 0; reports::ReportUnitMove(hero, 9, 2, GM_ReportUnitTurn); },
         [&] { EXPECT_EQ(c->command, kCmdTurn); EXPECT_EQ(c->targetDirection, 9); }},
        {"114 ranged attack", [&] { c->segmentsLeft = 0; reports::ReportRangedAttack(hero, wolf); },
         [&] { EXPECT_EQ(c->command, kCmdShoot); EXPECT_EQ(c->targetId, wolf->id); }},
        {"115 damage", [&] { hero->hitPoints = 17; reports::ReportUnitDamaged(hero); },
         [&] { EXPECT_EQ(c->hitPoints, 17); }},
        {"116 hidden", [&] { reports::ReportUnitVisibility(wolf, 1, ann); },
         [&] { EXPECT_TRUE(w->pictureFlags & kPicHidden); }},
        {"105 shown", [&] { reports::ReportUnitVisibility(wolf, 0, ann); },
         [&] { EXPECT_FALSE(w->pictureFlags & kPicHidden); }},
        {"103 money", [&] { ann->AddMoney(250, 1); },
         [&] { ASSERT_TRUE(annView->ownPlayer); EXPECT_EQ(annView->ownPlayer->money, ann->money); }},
        {"170 the whole map", [&] { reports::ReportParams(GM_ReportShowMap, 1, 0, ann); },
         [&] { EXPECT_EQ(annView->wholeMapSight, 1); }},
        {"106 removed", [&] { reports::ReportObjectRemoved(wolf); },
         [&] { EXPECT_EQ(annView->FindObject(static_cast<uint16_t>(wolf->id)), nullptr); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.report);
        row.send();
        Deliver(ann, *annView);
        row.check();
    }
}

// An inn's offers to the player on its screen, a pack item the view moves
// to the ground, and a player who leaves the game.
TEST_F(PairedFields, InnOffersAPackItemPutDownAndALeavingPlayer) {
    // The offers reach the list the inn screen keeps, the player's own only.
    QuestList offers, shown;
    for (auto [id, holder] : {std::pair{0x7101, ann}, std::pair{0x7102, bob}}) {
        Quest* q = CreateQuestByKind(1);
        q->Init(id, holder->id, 0, 0, 0, 4, 0);
        offers.AddQuest(q);
    }
    window.SetScreenFlags(1 | 4);
    g_reportHooks.innQuests = [&shown] { return &shown; };
    reports::ReportQuests(&offers, ann, true);
    Deliver(ann, *annView);
    window.SetScreenFlags(1);
    ASSERT_EQ(shown.GetCount(), 1);
    EXPECT_NE(shown.Lookup(0x7101), nullptr);

    // The first item of the hero's pack, put down at his feet.
    Unit* hero = ann->hero;
    if (!hero->pack) hero->pack = new ItemList;
    hero->pack->Add(new Item(Item::kPlainClass, 1));
    const int carried = hero->pack->GetCount();
    ASSERT_NE(SelectedOnAnnsView(hero, 0x40), nullptr);
    const int x = hero->position->GetX(), y = hero->position->GetY();
    annView->SendItemMove(2, 0, 3, x | y << 8, 1);
    Requests(ann);
    EXPECT_EQ(hero->pack->GetCount(), carried - 1);
    ASSERT_TRUE(g_serverMap);
    EXPECT_NE(g_serverMap->GetSackAt(*hero->position), nullptr);

    // Bob leaves: his units leave Ann's view with him.
    ASSERT_NE(ClientUnit(*annView, bob->hero), nullptr);
    reports::ReportParams(GM_ReportDeletePlayer, static_cast<uint32_t>(bob->id), 0, nullptr);
    Deliver(ann, *annView);
    EXPECT_EQ(ClientUnit(*annView, bob->hero), nullptr);
}


// The reports the view answers by telling the main window: each writer as
// the server uses it, and the message the window gets with its values.
TEST_F(PairedFields, ControlReportsReachTheMainWindowWithTheWorldsValues) {
    ASSERT_TRUE(g_serverAI);
    struct Row {
        const char* report;
        std::function<void()> send;
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    const std::vector<Row> rows = {
        {"131 a shop entered", [&] { reports::ReportParams(GM_ReportEnteredShop, 5, 0, ann); }, platform::UM_SHOW_SHOP, 5, 0},
        {"132 an inn entered", [&] { reports::ReportParams(GM_ReportEnteredInn, 7, 0, ann); }, platform::UM_SHOW_INN, 7, 0},
        {"180 the mission failed", [&] { g_serverAI->missionFailed = 6; server->CheckPlayerOutcome(ann); },
         platform::UM_MISSION_EVENT, 255, 6},
        {"181 the mission won",
         [&] {
             g_serverAI->missionFailed = 0;
             ann->missionState = 0;
             g_serverAI->missionComplete = 1;
             server->CheckPlayerOutcome(ann);
         },
         platform::UM_MISSION_WON, 0, 0},
        {"182 a mission event", [&] { reports::ReportMessage182(ann, 9, 0); }, platform::UM_MISSION_EVENT, 9, 0},
        {"183 between missions", [&] { reports::ReportSignal(GM_ReportMapLoaded, ann); }, platform::UM_BETWEEN_MISSIONS, 0, 0},
        {"184 the next map", [&] { reports::ReportSignal(GM_ReportMapUnloaded, ann); }, platform::UM_SESSION_RESTART, 0, 0},
        {"175 the server stops", [&] { reports::ReportSignal(GM_ReportShutdown, ann); }, platform::UM_CONNECTION_LOST, 0, 0},
        {"11 the game ended", [&] { reports::ReportParams(GM_ConnectionNotice, 7, 0, ann); }, platform::UM_CONNECTION_LOST, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.report);
        window.Queue().Clear();
        row.send();
        Deliver(ann, *annView);
        const auto posted = window.Queue().Peek();
        const auto it = std::find_if(posted.begin(), posted.end(), [&](const auto& m) { return m.message == row.message; });
        ASSERT_NE(it, posted.end());
        EXPECT_EQ(it->wParam, row.wParam);
        EXPECT_EQ(it->lParam, row.lParam);
    }
    EXPECT_EQ(g_sessionError, 7u | 0x1000) << "the server's refusal code";
    g_sessionError = 0;
}

// A player who enters learns the server's id, where his hero stands and
// which tiles of the play area hold a structure.
TEST_F(PairedFields, AnEntryCentresTheViewOnTheHeroAndMarksTheMapsStructures) {
    ASSERT_TRUE(g_serverMap);
    const int w = g_serverMap->GetWidth(), h = g_serverMap->GetHeight();
    std::set<std::pair<int, int>> built = {{kMapFrame, kMapFrame}, {20, 21}, {21, 21}, {w - kMapFrame - 1, h - kMapFrame - 1}};
    for (const auto& [x, y] : built) *g_serverMap->TileFlagsAt(x, y) |= kTileStructure;
    auto view = NewView();
    std::vector<uint16_t> tiles(size_t(w) * size_t(h), 0);
    ViewMapPlanes planes;
    planes.width = w;
    planes.height = h;
    planes.tiles = tiles.data();
    view->SetMapPlanes(planes);
    Player* carl = InMission(3, "Carl", 44, 36);
    ASSERT_TRUE(carl && carl->hero);
    Deliver(carl, *view);
    EXPECT_EQ(g_currentSegment, ServerFields().segment) << "the segment the server ended";
    for (int y = kMapFrame; y < h - kMapFrame; ++y)
        for (int x = kMapFrame; x < w - kMapFrame; ++x) {
            const bool structure = (*g_serverMap->TileFlagsAt(x, y) & kTileStructure) != 0;
            EXPECT_EQ((tiles[size_t(y) * size_t(w) + size_t(x)] & 0x2000) != 0, structure) << x << "," << y;
        }
    const int heroX = carl->hero->position->GetX(), heroY = carl->hero->position->GetY();
    // The hero stands far enough from the edges for the view to centre him.
    ASSERT_GT(view->viewTilesW, 0);
    ASSERT_LE(heroX - view->viewTilesW / 2, view->MaxScrollX());
    ASSERT_LE(heroY - view->viewTilesH / 2, view->MaxScrollY());
    EXPECT_EQ(view->scrollX + view->pendingScrollX, heroX - view->viewTilesW / 2);
    EXPECT_EQ(view->scrollY + view->pendingScrollY, heroY - view->viewTilesH / 2);
    view.reset();
}

// The views' message logs need a font to hold a line, and the notices
// speak in the demo's own words.
class PairedNotices : public PairedFields {
protected:
    void SetUp() override {
        PairedFields::SetUp();
        std::vector<kit::FontGlyph> glyphs;
        glyphs.emplace_back(4, 8, 4);
        for (int i = 1; i < kit::kFontGlyphCount; ++i) glyphs.emplace_back(5, 8, 6);
        data.Write("client/font.16", kit::BuildFontGlyphFile(kit::FontFormat::k16, glyphs));
        std::vector<uint8_t> widths;
        for (const kit::FontGlyph& g : glyphs) kit::PutU32(widths, static_cast<uint32_t>(g.advance));
        data.Write("client/font.dat", widths);
        font = std::make_unique<CGameFont16>("client\\font", 0);
        g_font1 = g_font2 = g_font3 = font.get();
        for (const auto& [table, file] : {std::pair{&g_mainText, "main.txt"}, std::pair{&g_patchText, "patch.txt"}}) {
            const std::vector<uint8_t> built =
                kit::BuildTextTableFromSource(test_support::ReadFileText(server_test::SourceDir() + "/data/text/" + file));
            table->LoadFromBytes(std::vector<char>(built.begin(), built.end()), file);
        }
        annView->PlaceMessageLog();
        bobView->PlaceMessageLog();
        annView->messageLog->maxLines = 40;
        bobView->messageLog->maxLines = 40;
    }
    void TearDown() override {
        PairedFields::TearDown();
        g_mainText.Free();
        g_patchText.Free();
        g_font1 = g_font2 = g_font3 = nullptr;
    }
    // The view's lines since the last call, each wrapped part joined.
    static std::string Shown(CGameView& view) {
        std::string out;
        for (const std::string& s : view.messageLog->lines) out += s + " ";
        view.messageLog->Clear();
        return out;
    }
    // The words in this order somewhere in the text.
    static bool Says(const std::string& text, const std::vector<std::string>& words) {
        size_t at = 0;
        for (const std::string& w : words) {
            at = text.find(w, at);
            if (at == std::string::npos) return false;
            at += w.size();
        }
        return true;
    }
    std::unique_ptr<CGameFont> font;
};

// The notices the players' views show: a whispered line to both ends,
// comings and goings, cheats, kicks, kills and diplomacy, in words that say
// what the server meant and name whom it named.
TEST_F(PairedNotices, ChatAndNoticesSayWhatTheServerMeant) {
    Shown(*annView);
    Shown(*bobView);
    // Ann whispers to Bob: the server relays the line to both, as hers.
    MsgText whisper;
    whisper.command = GM_ReportText;
    whisper.value = static_cast<uint32_t>(bob->id) | 2u << 8;
    whisper.SetText("meet at the well");
    whisper.sender = static_cast<uint16_t>(ann->id);
    From(ann, whisper);
    Deliver(ann, *annView);
    Deliver(bob, *bobView);
    EXPECT_TRUE(Says(Shown(*bobView), {"Ann: meet at the well"}));
    EXPECT_TRUE(Says(Shown(*annView), {"Ann: meet at the well"}));

    ASSERT_TRUE(g_serverAI);
    DiplomacyTable& diplomacy = g_serverAI->diplomacyTable;
    auto bobTowardAnn = [&](uint8_t relation) {
        diplomacy.SetEntry(bob->id, ann->id, relation);
        reports::ReportDiplomacy(ann);
    };
    const uint32_t victim = static_cast<uint32_t>(bob->id), slayer = static_cast<uint32_t>(ann->id);
    struct Row {
        const char* report;
        std::function<void()> send;
        std::vector<std::string> words;
    };
    const std::vector<Row> rows = {
        {"146 a new player", [&] { reports::ReportParam146(3, bob->id, nullptr); }, {"Bob", "joined"}},
        {"146 a player back", [&] { reports::ReportParam146(4, bob->id, nullptr); }, {"Bob", "back"}},
        {"146 the player herself back", [&] { reports::ReportParam146(4, ann->id, nullptr); }, {"back", "Ann"}},
        {"146 a cheater", [&] { reports::ReportParam146(5, bob->id, nullptr); }, {"Bob", "cheat"}},
        {"146 a cheat refused", [&] { reports::ReportParam146(6, bob->id, nullptr); }, {"Bob", "refused", "cheat"}},
        {"146 a cheat done", [&] { reports::ReportParam146(7, bob->id, nullptr); }, {"Bob", "used", "cheat"}},
        {"146 a skill grows", [&] { reports::ReportParam146(2, 3, ann); },
         {annView->ownHero && annView->ownHero->IsCaster() ? "air magic" : "clubs", "grows"}},
        {"146 a shout waits", [&] { reports::ReportParam146(8, 37, ann); }, {"shout", "37"}},
        {"147 a player kicked", [&] { reports::ReportText147(bob); }, {"Bob", "removed"}},
        {"148 a kill", [&] { reports::ReportParams(GM_ReportKill, victim, slayer, nullptr); }, {"Bob", "lost", "Ann"}},
        {"185 vision given", [&] { bobTowardAnn(DiplomacyTable::kSharedVision); }, {"Bob", "now", "vision"}},
        {"185 vision taken back", [&] { bobTowardAnn(0); }, {"Bob", "no longer", "vision"}},
        {"185 war", [&] { bobTowardAnn(DiplomacyTable::kWar); }, {"now at war", "Bob"}},
        {"185 peace", [&] { bobTowardAnn(0); }, {"no longer at war", "Bob"}},
        {"185 an alliance", [&] { bobTowardAnn(DiplomacyTable::kAlliance); }, {"now allied", "Bob"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.report);
        row.send();
        Deliver(ann, *annView);
        const std::string shown = Shown(*annView);
        EXPECT_TRUE(Says(shown, row.words)) << shown;
    }
}

// A melee blow, the casts of a unit and the missiles of a placeless caster:
// the client's unit or projectile holds the kind, the target and the place
// the world cast at.
TEST_F(PairedScene, AttacksCastsAndMissilesCarryTheWorldsTargets) {
    Unit* hero = ann->hero;
    Unit* wolf = MetCreature("Wolf");
    ASSERT_TRUE(wolf);
    CUnit* c = ClientUnit(*annView, hero);
    ASSERT_TRUE(c && ClientUnit(*annView, wolf));
    CUnitKind* kind = g_unitKinds[size_t(c->picture)].get();
    kind->AttackPhases = 1;
    kind->attackLength = 4;
    // Spell 5's missile homes on its target, spell 7's flies to a tile.
    const int homing = reports::SpellEffectCode(5), toTile = reports::SpellEffectCode(7);
    g_projectileKinds.resize(64);
    for (int k : {homing, toTile}) {
        g_projectileKinds[size_t(k)] = std::make_unique<CProjectileKind>("none", 0);
        g_projectileKinds[size_t(k)]->ID = k;
    }
    g_projectileKinds[size_t(homing)]->Homing = 1;
    const int tx = hero->position->GetX() + 2, ty = hero->position->GetY() + 1;
    const auto centre = [](int tile) { return tile * 256 + 128; };
    const std::vector<uint16_t> both = {static_cast<uint16_t>(wolf->id), static_cast<uint16_t>(bob->hero->id)};
    const std::vector<Unit*> targets = {wolf, bob->hero};

    struct UnitRow {
        const char* report;
        std::function<void()> send;
        int command;
        std::function<void()> check;
    };
    const std::vector<UnitRow> casts = {
        {"113 a melee blow", [&] { hero->attackRange = 1; reports::ReportUnitAttack(hero, wolf); }, kCmdAttack,
         [&] {
             EXPECT_EQ(c->targetDirection, hero->pathState ? hero->pathState->GetDirection16() : 0);
             EXPECT_EQ(c->segmentsLeft, kind->attackLength);
         }},
        {"134 a cast at a unit", [&] { reports::ReportEffect(hero, 5, wolf, 0); }, kCmdCast,
         [&] { EXPECT_EQ(c->castKind, homing); EXPECT_EQ(c->targetId, wolf->id); }},
        {"134 a cast at a tile", [&] { reports::ReportEffectAt(hero, 7, tx, ty, 0); }, kCmdCast,
         [&] {
             EXPECT_EQ(c->castKind, toTile);
             EXPECT_EQ(c->remainingX, centre(tx));
             EXPECT_EQ(c->remainingY, centre(ty));
         }},
        {"138 a cast at several", [&] { reports::ReportEffectMulti(hero, 9, targets); }, kCmdCast,
         [&] { EXPECT_EQ(c->castTargets, both); EXPECT_EQ(c->targetId, wolf->id); }},
    };
    for (const UnitRow& row : casts) {
        SCOPED_TRACE(row.report);
        c->segmentsLeft = 0;
        c->command = 0;
        row.send();
        Deliver(ann, *annView);
        EXPECT_EQ(c->command, row.command);
        row.check();
    }

    // A building's caster has no kind: its missiles start from its tile.
    VirtualCaster caster;
    *caster.position = MapPos(hero->position->GetX() - 1, hero->position->GetY(), g_serverMap);
    const int sx = caster.position->GetX(), sy = caster.position->GetY();
    struct MissileRow {
        const char* report;
        std::function<void()> send;
        std::function<void(const CProjectile&)> check;
    };
    const std::vector<MissileRow> missiles = {
        {"139 a missile at a unit", [&] { reports::ReportEffect(&caster, 5, wolf, 12); },
         [&](const CProjectile& p) {
             EXPECT_EQ(p.picture, homing);
             EXPECT_EQ(p.targetId, wolf->id);
             EXPECT_EQ(p.segmentsLeft, 12);
         }},
        {"139 a missile to a tile", [&] { reports::ReportEffectAt(&caster, 7, tx, ty, 9); },
         [&](const CProjectile& p) {
             EXPECT_EQ(p.picture, toTile);
             EXPECT_EQ(p.remainingX, centre(tx));
             EXPECT_EQ(p.remainingY, centre(ty));
             EXPECT_EQ(p.segmentsLeft, 9);
         }},
        {"140 missiles at several", [&] { reports::ReportEffectMulti(&caster, 9, targets); },
         [&](const CProjectile& p) { EXPECT_EQ(p.castTargets, both); EXPECT_EQ(p.targetId, wolf->id); }},
    };
    for (const MissileRow& row : missiles) {
        SCOPED_TRACE(row.report);
        std::set<uint16_t> before;
        for (const auto& [id, p] : annView->effects) before.insert(id);
        row.send();
        Deliver(ann, *annView);
        const CProjectile* launched = nullptr;
        for (const auto& [id, p] : annView->effects)
            if (!before.count(id)) launched = p;
        ASSERT_NE(launched, nullptr);
        EXPECT_EQ(launched->x, centre(sx));
        EXPECT_EQ(launched->y, centre(sy));
        row.check(*launched);
    }
    g_projectileKinds.clear();
}

// The same map on both sides: an area spell's square, and a building's
// hit points under the id the client's map gave the building.
TEST_F(PairedFields, AnAreaAndABuildingLandOnTheClientsOwnMap) {
    ASSERT_TRUE(g_serverMap && g_world.buildings && g_world.effects);
    annView->SetLevelMap(CLevelMap::LoadFromPath(MapFilePath("demo_small.alm").c_str(), annView.get(), 0).release());
    ASSERT_TRUE(annView->levelMap);
    ASSERT_EQ(annView->mapWidth, g_serverMap->GetWidth());

    const int x = ann->hero->position->GetX(), y = ann->hero->position->GetY(), radius = 2;
    auto* area = new AreaEffect(nullptr, MapPos(x, y, g_serverMap), radius);
    area->type = spell_id::kPoisonCloud;
    area->seenMask = ann->scanMask;
    g_world.effects->Add(area);
    const int layer = area->MapLayer();
    std::set<std::pair<int, int>> square;
    for (int j = -radius; j <= radius; ++j)
        for (int i = -radius; i <= radius; ++i)
            if (std::abs(i) + std::abs(j) < 2 * radius) {
                g_serverMap->AddEffect(area, layer, static_cast<uint16_t>((y + j) << 8 | (x + i)));
                square.emplace(x + i, y + j);
            }
    const auto marked = [&] {
        std::set<std::pair<int, int>> out;
        for (const auto& [key, marks] : annView->tileMarks)
            if (marks >> spell_id::kPoisonCloud & 1) out.emplace(key & 0xFF, key >> 8);
        return out;
    };
    reports::ReportAreaEffect(area, 1);
    Deliver(ann, *annView);
    EXPECT_EQ(marked(), square);
    for (const auto& [cx, cy] : square) g_serverMap->RemoveEffect(area, layer, static_cast<uint16_t>(cy << 8 | cx));
    reports::ReportAreaEffect(area, 0);
    Deliver(ann, *annView);
    EXPECT_TRUE(marked().empty());

    // A fire ball's blast is one standing picture, the kind its delivery
    // gave the area, for the time the server says.
    auto* blast = new AreaEffect(nullptr, MapPos(x + 3, y, g_serverMap), 1);
    blast->type = spell_id::kFireBall;
    blast->subtype = 2 * spell_id::kFireBall + 9;
    blast->seenMask = ann->scanMask;
    g_world.effects->Add(blast);
    g_projectileKinds.resize(64);
    g_projectileKinds[blast->subtype] = std::make_unique<CProjectileKind>("none", 0);
    reports::ReportAreaEffect(blast, 1);
    Deliver(ann, *annView);
    ASSERT_EQ(annView->effects.size(), 1u);
    const CProjectile& shownBlast = *annView->effects.begin()->second;
    EXPECT_EQ(shownBlast.picture, blast->subtype);
    EXPECT_EQ(shownBlast.x >> 8, x + 3);
    EXPECT_EQ(shownBlast.y >> 8, y);
    EXPECT_EQ(shownBlast.remainingX, shownBlast.x) << "it stands";
    EXPECT_EQ(shownBlast.segmentsLeft, 22);
    g_projectileKinds.clear();

    Building* building = nullptr;
    TokenIterator it;
    for (Token* t = it.First(*g_world.buildings); t && !building; t = it.Next())
        if (t->IsBuilding() && t->subtype != 0 && static_cast<Building*>(t)->fullHitPoints != 0)
            building = static_cast<Building*>(t);
    ASSERT_TRUE(building) << "the demo map has a building that can be damaged";
    building->hitPoints = static_cast<int16_t>(building->fullHitPoints - 7);
    reports::ReportTokenChange(building, ann, 0);
    Deliver(ann, *annView);
    const CGameObject* shown = annView->FindObject(static_cast<uint16_t>(building->id));
    ASSERT_NE(shown, nullptr) << "the client's map knows the building by the server's id";
    EXPECT_TRUE(shown->IsKindOf(RUNTIME_CLASS(CStructure)));
    EXPECT_EQ(shown->hitPoints, building->hitPoints);
}


// The shop screen's lists and the inn's rewards: each item the world holds,
// in its order, with its count and, on the counter, the shelf it came from.
TEST_F(PairedFields, ShopListsAndInnRewardsReachTheirScreensAsTheWorldHoldsThem) {
    struct Shown {
        int code, count, container;
        bool operator==(const Shown&) const = default;
    };
    class ShopScreen : public CVisualObject {
    public:
        ShopScreen() : CVisualObject(1000, 0, 0, 10, 10, nullptr) {}
        int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
            if (msg != platform::UM_SHOP_LIST || lParam == 0) return 1;
            std::vector<Shown>& list = lists[int(wParam)];
            list.clear();
            for (const CClientItem* item : *reinterpret_cast<std::vector<CClientItem*>*>(lParam))
                list.push_back({item->code, item->count, item->containerKind});
            return 1;
        }
        std::map<int, std::vector<Shown>> lists;
    } screen;
    const KnownItems known({Item(Item::kPlainClass, 1).GetPackedId(), Item(Item::kPlainClass, 2).GetPackedId()});
    auto item = [](int row, int count, int shelf) {
        auto* i = new Item(Item::kPlainClass, row);
        i->count = static_cast<uint16_t>(count);
        i->shelf = static_cast<uint8_t>(shelf);
        return i;
    };

    CMultiShopInstance shop;
    shop.customer = ann->hero;
    Item* onShelf = item(1, 3, 0);
    shop.shelves[1].AddItem(onShelf);
    Item* alsoOnShelf = item(2, 1, 0);
    shop.shelves[1].AddItem(alsoOnShelf);
    shop.PutOnCounter(0, item(2, 4, 3));
    shop.PutOnCounter(1, item(1, 2, 0));
    window.SetScreenFlags(1 | 2);
    annView->panels.shopScreen = &screen;
    shop.Report(0);
    shop.Report(-1);
    Deliver(ann, *annView);
    const auto shown = [](const std::vector<Item*>& items, int container) {
        std::vector<Shown> out;
        for (const Item* i : items) out.push_back({i->GetPackedId(), i->count, container});
        return out;
    };
    const std::vector<Item*> counter(shop.counter.Items().begin(), shop.counter.Items().end());
    ASSERT_EQ(counter.size(), 2u);
    EXPECT_EQ(screen.lists[4], (std::vector<Shown>{{counter[0]->GetPackedId(), 4, 4 + 3}, {counter[1]->GetPackedId(), 2, 2}}))
        << "the third shelf's ware, then one that is the customer's own";
    for (int s = 0; s < 4; ++s) EXPECT_EQ(screen.lists[5 + s], shown(shop.shelves[size_t(s)].items, 0)) << "shelf " << s + 1;
    EXPECT_EQ(screen.lists[6].size(), 2u);
    annView->panels.shopScreen = nullptr;
    for (CMultiShopShelf& shelf : shop.shelves)
        for (Item* i : shelf.items) delete i;

    // An inn's rewards for the player, as the inn sends them on his visit.
    ItemList rewards;
    rewards.Add(item(1, 1, 0));
    rewards.Add(item(2, 5, 0));
    std::vector<Shown> offered;
    g_reportHooks.addInnItem = [&offered](CClientItem* i) {
        offered.push_back({i->code, i->count, i->containerKind});
        delete i;
    };
    window.SetScreenFlags(1 | 4);
    reports::ReportShopTable(nullptr, &rewards, ann, 9);
    Deliver(ann, *annView);
    window.SetScreenFlags(1);
    EXPECT_EQ(offered, shown(std::vector<Item*>(rewards.Items().begin(), rewards.Items().end()), 0));
}


// The server console's text, as its view writes it to every player: each
// player's root screen gets it whole.
TEST_F(PairedFields, TheConsolesTextReachesEveryPlayersScreen) {
    class Root : public CVisualObject {
    public:
        Root() : CVisualObject(1, 0, 0, 640, 480, nullptr) {}
        int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t) override {
            if (msg == platform::UM_CONSOLE_TEXT) texts.emplace_back(reinterpret_cast<const char*>(wParam));
            return 1;
        }
        std::vector<std::string> texts;
    } root;
    window.SetRoot(&root);
    auto console = NewView();
    console->SendServerText("Next map: the valley");
    Deliver(ann, *annView);
    Deliver(bob, *bobView);
    window.SetRoot(nullptr);
    EXPECT_EQ(root.texts, (std::vector<std::string>{"Next map: the valley", "Next map: the valley"}));
}


// The world's own walk: a move order east, the server's turns, and the
// steps the view is told, each one tile east.
TEST_F(PairedFields, TheWorldsStepsReachTheViewInTheirDirection) {
    Unit* hero = ann->hero;
    ASSERT_NE(SelectedOnAnnsView(hero, 0x10), nullptr);
    CUnit* c = ClientUnit(*annView, hero);
    const int x = hero->position->GetX(), y = hero->position->GetY();
    annView->OrderMove(x + 3, y);
    Requests(ann);
    int steps = 0;
    for (int turn = 0; turn < 400 && hero->position->GetX() < x + 3; ++turn) {
        c->segmentsLeft = 0;
        c->command = 0;
        server->FrameStep();
        Deliver(ann, *annView);
        if (c->command != kCmdMove) continue;
        ++steps;
        EXPECT_EQ(c->targetDirection, 4) << "east";
        EXPECT_EQ(c->remainingX, 256);
        EXPECT_EQ(c->remainingY, 0);
        EXPECT_GT(c->segmentsLeft, 0);
    }
    EXPECT_EQ(hero->position->GetX(), x + 3);
    EXPECT_EQ(hero->position->GetY(), y);
    EXPECT_EQ(steps, 3);
}

}  // namespace
