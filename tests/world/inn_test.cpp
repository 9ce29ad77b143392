// Inns on a small multiplayer world built here: two computer sides, a
// visiting human with its hero, two inns with their area listeners.
#include "world/inn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "resources/random.h"
#include "resources/table_line.h"
#include "services/recording_services.h"
#include "tests/world/demo_rules.h"
#include "tests/world/open_map.h"
#include "world/building.h"
#include "world/combat.h"
#include "world/effect.h"
#include "world/equipment.h"
#include "world/humanoid.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/item_stock.h"
#include "world/player.h"
#include "world/quest.h"
#include "world/shop.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "worldmap/building_listener.h"
#include "worldmap/server_ai.h"

namespace {

// Also the defence every creature starts with, so a test can push a single one out of the window
// and leave the others as valid targets.
constexpr int kFair = 50;  // a defence inside the window of a best skill of 20

// The knobs of one Build. The defaults give the full world, and a test case overrides single
// fields with designated initializers, so whatever it does not name stays switched on.
struct WorldOptions {
    bool secondInn = true;
    uint32_t flags = Inn::kOptionRaise | Inn::kOptionMidTypes | Inn::kOptionHighTypes;
    bool delivery = true;
    bool mage = true;
};

// Fixture that builds a complete small world before each test and takes it down afterwards. Build
// makes the map, the lists, three players, a hero, two inns and one marked target for each
// targeted kind of quest. The tests then drive innA through GenerateQuests, Enter and
// HandleRequest and look at its offer and reward maps, at the global quest list and at the calls
// kept by the recording services. A test that needs other options calls Clear and then Build
// again.
class InnTest : public world_test::DemoRulesTest {
protected:
    // This static function hides the one of the base class, which therefore has to be called by
    // name. The experience table is built once for the suite and is not touched by Build or Clear.
    static void SetUpTestSuite() {
        world_test::DemoRulesTest::SetUpTestSuite();
        BuildExperienceTable();
    }

    void SetUp() override { Build(WorldOptions{}); }
    void TearDown() override { Clear(); }

    // Expects a cleared state, as a fresh fixture or Clear leaves it. The order matters: the AI is
    // constructed from the map and the player list, units and inns need the map for their
    // positions, and the groups need their players.
    void Build(const WorldOptions& o) {
        // A fixed seed makes every random draw of a test repeat from run to run, and resetting the
        // object ids does the same for the ids.
        SeedRandomWith(11);
        Services().ObjectIdClear();
        ServerFields().multiplayer = true;
        map = world_test::InstallOpenMap();
        CreateWorldLists();
        players = std::make_unique<PlayerList>();
        g_playerList = players.get();
        ai = std::make_unique<ServerAI>(map.get(), players.get());
        g_serverAI = ai.get();

        visitor = NewPlayer(false);
        owner = NewPlayer(true);
        enemy = NewPlayer(true);
        enemy->eliminationWatch = 1;
        // Both the visitor and the owner of innA are at war with the enemy, the side that holds
        // all the creatures used as targets.
        ai->diplomacyTable.SetEntry(visitor->id, enemy->id, DiplomacyTable::kWar);
        ai->diplomacyTable.SetEntry(owner->id, enemy->id, DiplomacyTable::kWar);

        auto* h = new Human(o.mage ? "Start_MM" : "Start_MF", 1, 1);
        if (o.mage) h->flags |= Unit::kMage;
        hero = h;
        Put(hero, visitor, NewGroup(visitor, 1), 30, 30);
        visitor->hero = hero;
        for (int k = 1; k <= Humanoid::kSkills; ++k) hero->attack.skill[k] = 10;
        // One skill stands out, so the best skill is 20 while the others stay at 10. The window of
        // fair defences in the tests is stated for this value.
        hero->attack.skill[3] = 20;
        // Divides evenly by the divisors expected in the offer test: 99000 / 33 = 3000, 99000 /
        // 100 = 990 and 99000 / 50 = 1980.
        hero->experience = 99000;
        if (o.mage) {
            hero->EnsureSpellbook();
            hero->spellbook->SetSpell(22, new Spell(22));
        }

        innA = AddInn(67, 30, 20, owner, 1, true);
        // Passing 0 as the item row means there is nothing to deliver, and the inn then offers no
        // quest of kind 5.
        innA->SetMapOptions(o.delivery ? static_cast<uint16_t>(MagicItemRow("Old Potion Flask")) : 0, o.flags);
        // The second inn is always placed. The option only decides whether it gets an area
        // listener, and that is enough to add or remove the kinds 4, 5 and 6.
        innB = AddInn(68, 90, 90, enemy, 2, o.secondInn);

        // The marks below pick the targets: questFlags[1] the unit to escort, questFlags[0] the
        // one to kill, questFlags[2] the one to intercept. The groups' questMarkA and questMarkB
        // do the same for the kinds 3 and 12, whose targets are the group numbers 1 and 2.
        escorted = Put(new Unit("Wolf"), owner, NewGroup(owner, 1), 40, 40);
        escorted->questFlags[1] = 1;
        UnitGroup* far = NewGroup(enemy, 1);
        far->questMarkA = 1;
        killTarget = Creature(far, 60, 60, 64);
        killTarget->questFlags[0] = 1;
        UnitGroup* marching = NewGroup(enemy, 2);
        marching->questMarkB = 1;
        interceptTarget = Creature(marching, 64, 60, 65);
        interceptTarget->questFlags[2] = 1;
        // Reports made while the world was being set up must not count in a test that looks for
        // the last call or the number of calls.
        services.ClearCalls();
    }

    // Takes the world down in an order that leaves no global pointing at a dead object. The global
    // quest list holds plain pointers to the listeners, so it is emptied before the vector that
    // owns them. The raw pointers of the fixture keep their old values, so only Build may follow
    // before they are used again.
    void Clear() {
        QuestList& global = GlobalQuestList();
        global.RemoveQuestsOf(0);
        global.listeners.clear();
        global.changed.clear();
        global.events.clear();
        listeners.clear();
        players.reset();
        g_playerList = nullptr;
        DestroyWorldLists();
        g_serverAI = nullptr;
        ai.reset();
        g_serverMap = nullptr;
        map.reset();
        ServerFields().multiplayer = false;
        ServerFields().segment = 0;
    }

    // The player list takes the player in and must answer 1. After players->Remove the caller has
    // to delete the player himself, as the test of the leaving player does.
    Player* NewPlayer(bool computer) {
        auto* p = new Player;
        p->isComputer = computer ? 1 : 0;
        p->receivesReports = 1;
        EXPECT_EQ(players->AddPlayer(p), 1);
        return p;
    }
    static UnitGroup* NewGroup(Player* p, int number) {
        auto* g = new UnitGroup;
        g->owner = p;
        g->number = number;
        p->groups->Add(g);
        return g;
    }
    // Enters a unit everywhere the game looks for it: on the map, in the world's unit list, in its
    // player's list and in its group. The position has to be set before PlaceUnit, and a unit
    // created without one gets it here.
    Unit* Put(Unit* u, Player* p, UnitGroup* g, int x, int y) {
        if (!u->position) u->position = new MapPos;
        u->position->Set(x, y, map.get());
        u->owner = p;
        EXPECT_EQ(map->PlaceUnit(u), 1);
        g_unitList->AddUnit(u);
        p->units->Add(u);
        g->AddUnit(u);
        return u;
    }
    // A fair-match creature of the enemy, variant 1.
    Unit* Creature(UnitGroup* g, int x, int y, int type, int variant = 1) {
        Unit* u = Put(new Unit("Wolf"), g->owner, g, x, y);
        // Type and variant replace those the unit was created with, so the tests can predict a
        // target such as type 70 with variant 1 without knowing the row of the wolf.
        u->subtype = static_cast<uint16_t>(type);
        u->variant = static_cast<uint8_t>(variant);
        u->defence.defence = kFair;
        u->value = 40;
        return u;
    }
    // Adds the inn as a loaded building, and with a listener when asked. The vector owns the
    // listener and the quest list only refers to it, so both entries must go together in Clear.
    Inn* AddInn(int kind, int x, int y, Player* p, int number, bool listened) {
        auto* inn = new Inn(static_cast<uint8_t>(kind), MapPos(x, y, map.get()));
        inn->owner = p;
        inn->fileNumber = number;
        g_buildingList->AddLoaded(inn);
        if (listened) {
            listeners.push_back(std::make_unique<BuildingAreaListener>(inn->id, *inn->position, ai.get(), 4));
            GlobalQuestList().AddListener(listeners.back().get());
        }
        return inn;
    }

    // The kinds offered to the visitor, 8 to 10 counted as 8.
    std::set<int> OfferedKinds() const {
        // Stays empty when the inn has no list for the visitor, so a missing list and an empty one
        // look alike to the callers.
        std::set<int> kinds;
        if (QuestList* offers = innA->OffersOf(visitor->id))
            for (const auto& [id, q] : offers->quests) kinds.insert(q->Kind() >= 8 && q->Kind() <= 10 ? 8 : q->Kind());
        return kinds;
    }
    // Packs the inn, the player and the kind into one number. With inn 3, player 1 and kind 5 it
    // is 3 * 65536 + 1 * 256 + 5 = 196869. The same request call also takes reward indices, which
    // stay below 256 and so cannot be mistaken for an offer.
    int32_t OfferId(int kind) const {
        return static_cast<int32_t>(static_cast<uint32_t>(innA->id) << 16 | static_cast<uint32_t>(visitor->id) << 8 |
                                    static_cast<uint32_t>(kind));
    }
    // Puts a finished quest straight into the global list, so a test can ask for the reward
    // without playing the quest. The list keeps the quest, and it is deleted when the reward is
    // taken, so the returned pointer is only good until then.
    Quest* Succeeded(int32_t reward) {
        Quest* q = CreateQuestByKind(1);
        q->Init(OfferId(1), visitor->id, innA->id, killTarget->id, 0, 0, reward);
        q->state = Quest::kSucceeded;
        GlobalQuestList().AddQuest(q);
        return q;
    }

    RecordingServices services;
    std::unique_ptr<ServerMap> map;
    std::unique_ptr<PlayerList> players;
    std::unique_ptr<ServerAI> ai;
    std::vector<std::unique_ptr<BuildingAreaListener>> listeners;
    // Shortcuts into the current world, set anew by each Build. A copy kept across Clear would
    // point at an object of the old world.
    Player *visitor = nullptr, *owner = nullptr, *enemy = nullptr;
    Humanoid* hero = nullptr;
    Inn *innA = nullptr, *innB = nullptr;
    Unit *escorted = nullptr, *killTarget = nullptr, *interceptTarget = nullptr;
};

// ---------------------------------------------------------------- offers

TEST_F(InnTest, OnlyFairMatchesAreOffered) {
    // A best skill of 20: defences strictly between 10 and 135.
    struct Case {
        int defence;
        bool offered;
    } cases[] = {{10, false}, {11, true}, {134, true}, {135, false}};
    // One world serves all four cases, because GenerateQuests makes the offers anew at each call.
    // Only killTarget carries the mark for kind 1, so the defence of the other creature cannot
    // bring that offer back.
    for (const Case& c : cases) {
        killTarget->defence.defence = static_cast<int16_t>(c.defence);
        innA->GenerateQuests(visitor);
        EXPECT_EQ(OfferedKinds().count(1), c.offered ? 1u : 0u) << c.defence;
    }
}

TEST_F(InnTest, TheInnsOptionsDecideTheKinds) {
    const std::set<int> all = {1, 2, 3, 4, 5, 6, 8, 11, 12, 13};
    // States each expectation as the full set less the kinds that vanish, so a case also fails
    // when an option removes more than it should.
    auto without = [&all](std::set<int> gone) {
        std::set<int> s;
        for (int k : all)
            if (!gone.count(k)) s.insert(k);
        return s;
    };
    struct Case {
        const char* what;
        WorldOptions options;
        std::set<int> want;
    } cases[] = {
        {"every option", {}, all},
        {"no delivery item", {.delivery = false}, without({5})},
        {"no raised-unit quests", {.flags = Inn::kOptionMidTypes | Inn::kOptionHighTypes}, without({8})},
        {"a fighter hero", {.mage = false}, without({8})},
        {"no unit types", {.flags = Inn::kOptionRaise}, without({1, 2, 11})},
        {"the only inn", {.secondInn = false}, without({4, 5, 6})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        Build(c.options);
        // Which target and which count are drawn may change between visits, but the set of kinds
        // may not. The repeats also show that a new call replaces the old offers and does not add
        // to them.
        for (int visit = 0; visit < 3; ++visit) {
            innA->GenerateQuests(visitor);
            EXPECT_EQ(OfferedKinds(), c.want);
        }
    }
}

TEST_F(InnTest, OffersCarryTheirTargetsAndRewards) {
    innA->GenerateQuests(visitor);
    QuestList* offers = innA->OffersOf(visitor->id);
    ASSERT_NE(offers, nullptr);
    // The rules common to all offers come first: each is still only offered, belongs to the
    // visitor, was given by this inn and carries its kind in the low byte of its id.
    for (const auto& [id, q] : offers->quests) {
        EXPECT_EQ(q->state, Quest::kOffered);
        EXPECT_EQ(q->holder, visitor->id);
        EXPECT_EQ(q->giver, innA->id);
        EXPECT_EQ(id & 0xFF, q->Kind());
    }
    // Where the destination has 0xFFFF in its upper half, the lower half is the id of the second
    // inn: for inn 7 it is 0xFFFF0007, or -65529 as a signed number. The creature quests pay
    // multiples of the value 40, for example 40 * 4 = 160 for kind 1, and the kinds 4, 5 and 6 pay
    // a share of the hero's experience.
    struct Want {
        int kind;
        int32_t target, destination, reward;
    } wants[] = {
        {1, killTarget->id, static_cast<int32_t>(0xFFFF0000u | static_cast<uint32_t>(innB->id)), 40 * 4},
        {3, 1, static_cast<int32_t>(0xFFFF0000u | static_cast<uint32_t>(innB->id)), 40 * 6},
        {11, interceptTarget->id, innA->id, 40 * 6},
        {12, 2, innA->id, 40 * 8},
        {4, escorted->id, innB->id, 99000 / 33},
        {5, MagicItemRow("Old Potion Flask"), innB->id, 99000 / 100},
        {6, hero->id, innB->id, 99000 / 50},
        {13, enemy->id, static_cast<int32_t>(0xFFFF0000u | static_cast<uint32_t>(innB->id)), 40 * 10},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.kind);
        Quest* q = offers->Lookup(OfferId(w.kind));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->target, w.target);
        EXPECT_EQ(q->destination, w.destination);
        EXPECT_EQ(q->reward, w.reward);
    }
    // The trip: (1.5 .. 2.5) x the distance x 256 / speed.
    const double distance = std::sqrt(60.0 * 60.0 + 70.0 * 70.0) * 256.0 / std::max<int>(hero->speed, 1);
    // The inns stand at (30, 20) and (90, 90), so they are 60 and 70 tiles apart, about 92.2 in a
    // straight line, or 23602 after the factor 256. For a speed of 20 that is 1180, and the count
    // has to lie between 1770 and 2950.
    const Quest* trip = offers->Lookup(OfferId(6));
    EXPECT_GE(trip->count, static_cast<int32_t>(1.5 * distance));
    EXPECT_LE(trip->count, static_cast<int32_t>(2.5 * distance));
}

TEST_F(InnTest, CreatureCountsDecideHowManyKills) {
    Clear();
    Build({.flags = Inn::kOptionMidTypes | Inn::kOptionHighTypes});
    // A defence of 0 lies outside the fair window, so the two standing targets drop out and only
    // the pack below can be chosen for kind 2.
    killTarget->defence.defence = interceptTarget->defence.defence = 0;
    UnitGroup* pack = NewGroup(enemy, 3);
    // Two pairs of type and variant with different head counts: three creatures of one, nine of
    // the other. The first may ask for up to 6 kills, the second for no more than 10.
    for (int i = 0; i < 3; ++i) Creature(pack, 100 + i, 40, 70, 1);
    for (int i = 0; i < 9; ++i) Creature(pack, 100 + i, 50, 85, 2);
    std::set<int32_t> targets;
    // Each visit draws one of the two pairs, and forty draws from the fixed seed leave room for
    // both to turn up.
    for (int visit = 0; visit < 40; ++visit) {
        innA->GenerateQuests(visitor);
        const Quest* q = innA->OffersOf(visitor->id)->Lookup(OfferId(2));
        ASSERT_NE(q, nullptr);
        targets.insert(q->target);
        // The target packs the type in the low byte and the variant above it: 70 with variant 1 is
        // 326, and 85 with variant 2 is 597.
        if (q->target == (70 | 1 << 8)) {
            EXPECT_GE(q->count, 2);
            EXPECT_LE(q->count, 6);
        } else {
            EXPECT_EQ(q->target, 85 | 2 << 8);
            EXPECT_GE(q->count, 2);
            EXPECT_LE(q->count, 10);
        }
        // The reward grows with the number asked for: two kills pay 80, ten pay 400.
        EXPECT_EQ(q->reward, 40 * q->count);
    }
    EXPECT_EQ(targets.size(), 2u) << "either pair is drawn";
}

TEST_F(InnTest, AnOpenQuestFromTheInnLeavesTheOfferListEmpty) {
    innA->Enter(hero);
    EXPECT_EQ(services.CallsNamed("ReportQuests").back().ints[2], kQuestReportInn);
    ASSERT_NE(innA->OffersOf(visitor->id)->Lookup(OfferId(1)), nullptr);
    innA->HandleRequest(hero, static_cast<uint32_t>(OfferId(1)));
    // The offer list still exists but is empty, and a second visit must not fill it while the
    // accepted quest is open.
    for (int visit = 0; visit < 2; ++visit) {
        innA->Enter(hero);
        EXPECT_EQ(innA->OffersOf(visitor->id)->GetCount(), 0) << visit;
    }
    // Another inn still offers.
    innB->GenerateQuests(visitor);
    EXPECT_GT(innB->OffersOf(visitor->id)->GetCount(), 0);
    // Once it failed the quest goes and offers come again.
    GlobalQuestList().Lookup(OfferId(1))->state = Quest::kFailed;
    // It is this visit that clears the failed quest away and then makes new offers, so the state
    // is set by hand just before it.
    innA->Enter(hero);
    EXPECT_EQ(GlobalQuestList().Lookup(OfferId(1)), nullptr);
    EXPECT_GT(innA->OffersOf(visitor->id)->GetCount(), 0);
}

// ---------------------------------------------------------------- accepting

TEST_F(InnTest, AcceptingStartsTheQuestByKind) {
    // Two cases take the target out of the world between offer and acceptance. For the kinds 4 and
    // 11 the quest then cannot start and must not remain in the global list.
    struct Case {
        int kind;
        bool removeTarget;
        bool stays;  // in the global list afterwards
    } cases[] = {{4, false, true}, {4, true, false}, {5, false, true}, {6, false, true},
                 {11, false, true}, {11, true, false}, {12, false, true}, {1, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << (c.removeTarget ? " without its target" : ""));
        Clear();
        Build({});
        // Has to come after Clear, which sets the segment back to 0. Kind 6 stores this number as
        // its progress when it is accepted, and any value other than 0 shows that it was really
        // copied.
        ServerFields().segment = 777;
        innA->Enter(hero);
        const int offered = innA->OffersOf(visitor->id)->GetCount();
        ASSERT_GT(offered, 1);
        if (c.removeTarget) {
            Unit* gone = c.kind == 4 ? escorted : interceptTarget;
            // The unit must leave the world and its group before it is deleted, and the group is
            // reached through the unit itself, so the delete comes last.
            UnlinkUnitFromWorld(gone);
            gone->group->RemoveUnit(gone);
            delete gone;
        }
        // Entering the inn has already reported quests. Only with a clean record does the check
        // below prove that the acceptance reports them too.
        services.ClearCalls();
        innA->HandleRequest(hero, static_cast<uint32_t>(OfferId(c.kind)));

        EXPECT_EQ(innA->OffersOf(visitor->id)->GetCount(), 0) << "the other offers are gone";
        EXPECT_FALSE(innA->visitors.FindNode(hero));
        Quest* q = GlobalQuestList().Lookup(OfferId(c.kind));
        ASSERT_EQ(q != nullptr, c.stays);
        EXPECT_FALSE(services.CallsNamed("ReportQuests").empty());
        // Nothing more can be checked for a quest that could not start. Its offers are gone and
        // the report was made all the same.
        if (!q) continue;
        EXPECT_EQ(q->state, Quest::kOpen);
        switch (c.kind) {
        case 4:
            EXPECT_EQ(escorted->owner, visitor);
            break;
        case 5: {
            // The packed id of the delivery item is its row with 0x0E00 above it, so row 5 would
            // give 0x0E05. The inn puts the item into the hero's pack on acceptance.
            const uint16_t identity = static_cast<uint16_t>(0x0E00 | MagicItemRow("Old Potion Flask"));
            ASSERT_NE(hero->pack, nullptr);
            EXPECT_NE(hero->pack->FindByPackedId(identity), nullptr);
            EXPECT_EQ(services.CallsNamed("ReportUnitChange").back().ints[2], 0x202000);
            break;
        }
        case 6:
            EXPECT_EQ(q->progress, 777);
            break;
        case 11:
        case 12: {
            // The unit to intercept is a member of the marching group, so the same order serves
            // both kinds: 11 aims at the unit, 12 at its group.
            const Unit* marcher = interceptTarget;
            ASSERT_NE(marcher->group->order, nullptr);
            EXPECT_EQ(marcher->group->order->bytes[GroupOrder::kQuestMarch], 1);
            break;
        }
        default:
            break;
        }
    }
}

TEST_F(InnTest, AnUnknownOfferIdDoesNothing) {
    innA->HandleRequest(hero, static_cast<uint32_t>(OfferId(1)));  // no list yet
    innA->GenerateQuests(visitor);
    const int offered = innA->OffersOf(visitor->id)->GetCount();
    // Kind 7 is not among the offers, and the id is far above 255, so it cannot pass for a reward
    // index either.
    innA->HandleRequest(hero, static_cast<uint32_t>(OfferId(7)));
    EXPECT_EQ(innA->OffersOf(visitor->id)->GetCount(), offered);
    EXPECT_EQ(GlobalQuestList().GetCount(), 0);
}

// ---------------------------------------------------------------- rewards

TEST_F(InnTest, RewardsScaleWithTheValue) {
    Clear();
    Build({.mage = false});
    Item* sword = CreateItemFromName("Iron Short Sword");
    ASSERT_NE(sword, nullptr);
    // The sword gets its capacity and its effect by hand, so the improved copy can be recognised
    // later by body 3 where the worn one has 2.
    sword->magicCapacity = 400;
    sword->AddEffectsFromText("body=2");
    EXPECT_EQ(hero->UseItem(sword), nullptr);
    ASSERT_EQ(static_cast<Item*>(hero->weapon), sword);

    struct Case {
        int32_t reward;
        bool highRank;
        int wantAmount;    // money and experience entries
        bool wantImproved;
    } cases[] = {{100, false, 1, false}, {250, false, 1, false}, {1000000, true, 4000, true}};
    // Money and experience are counted in units of 250, and a reward below 250 is raised to it:
    // 100 and 250 both give 1, while 1000000 gives 4000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reward);
        // An access level of 60 brings the reward of 1000000 without any quest, so only the low
        // cases add a finished one.
        visitor->SetAccessLevel(c.highRank ? 60 : 0);
        GlobalQuestList().RemoveQuestsOf(0);
        if (!c.highRank) Succeeded(c.reward);
        // The map holds plain pointers, so the list is deleted before the entry is dropped.
        // Without this the pending list of the previous case would be kept and no new one made.
        delete innA->RewardsOf(visitor->id);
        innA->rewards.clear();
        services.ClearCalls();
        innA->Enter(hero);
        ItemList* list = innA->RewardsOf(visitor->id);
        ASSERT_NE(list, nullptr);
        auto tables = services.CallsNamed("ReportShopTable");
        ASSERT_EQ(tables.size(), 1u);
        EXPECT_EQ(tables[0].ints[3], 9);

        const int32_t v = std::max(c.reward, 250);
        std::vector<uint16_t> specials;
        for (const Item* e : list->Items()) {
            if (e->identity >= 0xFFFD) {
                specials.push_back(e->identity);
                // The count of the entry 0xFFFD names the unit to hire and is no amount, so it is
                // left out of this check.
                if (e->identity != 0xFFFD) {
                    EXPECT_EQ(e->count, c.wantAmount);
                }
                continue;
            }
            // The last entry may be the improved copy of the worn sword, which is judged
            // separately below.
            if ((e->kind == Item::kArmor || e->kind == Item::kWeapon) && e != list->Items().back()) {
                ASSERT_NE(e->row, nullptr);
                EXPECT_NE(e->row->Column(15) & 1, 0) << e->row->name << ": a fighter's piece";
            }
            // A scroll costs less than the reward but more than an 800th of it. For 250 that
            // allows prices from 1 to 249, for 1000000 from 1251 to 999999.
            if (e->kind == Item::kScroll) {
                EXPECT_LT(e->GetPrice(), v);
                EXPECT_LT(v, e->GetPrice() * 800);
            }
        }
        EXPECT_EQ(specials, (std::vector<uint16_t>{0xFFFF, 0xFFFE, 0xFFFD}));
        // The improved copy of the worn sword comes last: body 2 + 1.
        const Item* last = list->Items().back();
        // The same id alone would also fit a plain sword that happened to be drawn, so the copy
        // must carry effects as well.
        const bool improved = last->GetPackedId() == sword->GetPackedId() && !last->effects.IsEmpty();
        EXPECT_EQ(improved, c.wantImproved);
        if (improved) {
            EffectSetIterator it;
            EXPECT_EQ(it.First(&last->effects)->amount, 3);
            EXPECT_NE(last, static_cast<const Item*>(hero->weapon)) << "a copy";
        }
        // A second visit with the list pending makes no new one.
        innA->Enter(hero);
        EXPECT_EQ(innA->RewardsOf(visitor->id), list);
    }
}

// Every piece the hero wears may come back improved, the belt and the
// greaves of the last body places too.
TEST_F(InnTest, AnyWornPieceMayBeImproved) {
    for (const char* name : {"Iron Belt", "Iron Greaves", "Iron Helm"}) {
        SCOPED_TRACE(name);
        Clear();
        Build({.mage = false});
        Item* piece = CreateItemFromName(name);
        ASSERT_NE(piece, nullptr);
        piece->magicCapacity = 400;
        piece->AddEffectsFromText("body=2");
        EXPECT_EQ(hero->UseItem(piece), nullptr);
        // A null from UseItem alone does not prove that the piece is worn, so the equipment is
        // searched for it.
        ASSERT_TRUE(std::find(hero->equipment.begin(), hero->equipment.end(), piece) != hero->equipment.end());
        // With this access level the reward needs no finished quest.
        visitor->SetAccessLevel(60);
        innA->Enter(hero);
        ItemList* list = innA->RewardsOf(visitor->id);
        ASSERT_NE(list, nullptr);
        const Item* last = list->Items().back();
        EXPECT_EQ(last->GetPackedId(), piece->GetPackedId()) << "the improved copy comes last";
        EffectSetIterator it;
        const Effect* first = it.First(&last->effects);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->amount, 3);
    }
}

// A reward book teaches the one spell it was chosen for, and its price is
// that spell's: "Book Fire" for Fire Ball is no Fire Arrow book.
TEST_F(InnTest, ARewardBookTeachesTheSpellItWasChosenFor) {
    constexpr int32_t kReward = 1000;
    std::set<int> taught;
    // The entries are drawn at random, so one list may hold no book at all. Forty rounds gather
    // enough of them, and the check after the loop keeps the test from passing without having seen
    // any.
    for (int round = 0; round < 40; ++round) {
        GlobalQuestList().RemoveQuestsOf(0);
        Succeeded(kReward);
        delete innA->RewardsOf(visitor->id);
        innA->rewards.clear();
        // Makes the list directly, without the rest of a visit. The old list has to be gone first,
        // as above.
        innA->PrepareReward(visitor);
        ASSERT_NE(innA->RewardsOf(visitor->id), nullptr);
        for (const Item* e : innA->RewardsOf(visitor->id)->Items()) {
            if (e->kind != Item::kBook) continue;
            ASSERT_EQ(e->effects.GetCount(), 1) << e->row->name;
            const Effect* teach = e->effects.GetFirst();
            EXPECT_EQ(teach->code, kEffectTeachSpell);
            EXPECT_EQ(e->GetPrice(), g_staticData.GetRow(CStaticData::Spells, teach->amount)->Column(21));
            // For a reward of 1000 the price must be above 500 and below 1250. The second bound is
            // written as price * 4 < 5000 to stay in whole numbers.
            EXPECT_LT(kReward / 2, e->GetPrice());
            EXPECT_LT(e->GetPrice() * 4, kReward * 5);
            taught.insert(teach->amount);
        }
    }
    EXPECT_FALSE(taught.empty()) << "some book is worth a reward of " << kReward;
}

TEST_F(InnTest, EachRewardEntryIsTakenItsWay) {
    const int wolf = g_staticData.FindRowByName(CStaticData::Units, "Wolf");
    ASSERT_NE(wolf, 0);
    const TableLine* wolfRow = g_staticData.GetRow(CStaticData::Units, wolf);
    // The hire is packed into the entry's count, column 30 in the high byte and column 29 in the
    // low one. With 1 and 64 it would be 256 + 64 = 320.
    const int hire = (wolfRow->Column(30) & 0xFF) << 8 | (wolfRow->Column(29) & 0xFF);
    auto special = [](uint16_t identity, int count) {
        auto* e = new Item;
        e->identity = identity;
        e->count = static_cast<uint16_t>(count);
        return e;
    };
    enum Want { kMoney, kExperience, kHired, kWorn, kBagged };
    struct Case {
        const char* what;
        std::vector<const char*> items;  // named entries first
        uint16_t specialIdentity;        // then this one, when not 0
        int specialCount;
        int index;
        Want want;
    } cases[] = {
        {"money", {}, 0xFFFF, 3, 0, kMoney},
        {"experience", {}, 0xFFFE, 4, 0, kExperience},
        {"a hired unit", {}, 0xFFFD, hire, 0, kHired},
        {"the last item is worn", {"Scroll Fire Ball", "Iron Short Sword"}, 0, 0, 1, kWorn},
        {"an index past the end is the last", {"Scroll Fire Ball", "Iron Short Sword"}, 0, 0, 99, kWorn},
        {"another item goes into the bag", {"Iron Short Sword", "Scroll Fire Ball"}, 0, 0, 0, kBagged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        Build({.mage = false});
        // The finished quest is there to be paid: taking any entry must delete it, which is
        // checked for every case.
        Succeeded(1000);
        auto* list = new ItemList;
        for (const char* name : c.items) list->Add(CreateItemFromName(name));
        if (c.specialIdentity) list->Add(special(c.specialIdentity, c.specialCount));
        // The list is set up by hand to fix what stands at each index. The inn owns it from here
        // on and drops it when an entry is taken.
        innA->rewards[visitor->id] = list;
        // Starting from zero lets the experience case compare exact values and not differences.
        for (int k = 1; k <= Humanoid::kSkills; ++k) {
            hero->skillExperience[static_cast<size_t>(k)] = 0;
            hero->baseAttack.skill[k] = 0;
        }
        const int32_t money = visitor->money, experience = hero->experience;
        const int units = visitor->units->GetCount();
        services.ClearCalls();

        innA->HandleRequest(hero, static_cast<uint32_t>(c.index));

        EXPECT_EQ(innA->RewardsOf(visitor->id), nullptr);
        EXPECT_EQ(GlobalQuestList().GetCount(), 0) << "the paid quest is deleted";
        switch (c.want) {
        case kMoney:
            // Three units of 250.
            EXPECT_EQ(visitor->money, money + 750);
            break;
        case kExperience:
            EXPECT_EQ(hero->experience, experience + 1000);
            for (int k = 1; k <= Humanoid::kSkills; ++k) {
                // Four units make 1000 experience, and each skill gets a fifth of it. The level of
                // the skill has to follow at once.
                EXPECT_EQ(hero->skillExperience[static_cast<size_t>(k)], 200);
                EXPECT_EQ(hero->baseAttack.skill[k], ExperienceToLevel(200));
            }
            // A skill is reported only when its level rises. If 200 is too little for the first
            // level, there is no report at all.
            EXPECT_EQ(services.CallsNamed("ReportParam146").size(), ExperienceToLevel(200) > 0 ? 5u : 0u);
            EXPECT_EQ(services.CallsNamed("ReportUnitChange").back().ints[2], 0xA31FFFFF);
            break;
        case kHired: {
            ASSERT_EQ(visitor->units->GetCount(), units + 1);
            auto* hired = static_cast<Unit*>(visitor->units->GetTailNode()->data);
            EXPECT_EQ(hired->owner, visitor);
            EXPECT_EQ(hired->subtype, wolfRow->Column(29));
            ASSERT_NE(hired->group, nullptr);
            // The hired unit comes in a group of its own, close to the hero, who stands at x = 30.
            EXPECT_EQ(hired->group->units.GetCount(), 1);
            ASSERT_NE(hired->position, nullptr);
            EXPECT_LE(std::abs(hired->position->GetX() - 30), 5);
            EXPECT_NE(g_unitList->FindNode(hired), nullptr);
            auto changes = services.CallsNamed("ReportUnitChange");
            ASSERT_GE(changes.size(), 2u) << "the hire is reported at once, and the hero";
            EXPECT_EQ(changes.back().ints[2], 0xFFFFFFFFll);
            break;
        }
        case kWorn:
            // Only the last entry of the list is put on. An index past the end counts as the last,
            // so both cases end here.
            ASSERT_NE(hero->weapon, nullptr);
            EXPECT_EQ(services.CallsNamed("ReportUnitChange").back().ints[2], 0x482000);
            break;
        case kBagged: {
            ASSERT_NE(hero->pack, nullptr);
            const Item* bagged = hero->pack->Items().back();
            // The same sword as in the worn cases, but at index 0 of two, so it goes into the
            // pack.
            EXPECT_EQ(bagged->kind, Item::kWeapon);
            EXPECT_EQ(bagged->fileNumber, 1) << "marked changed";
            EXPECT_EQ(services.CallsNamed("ReportUnitChange").back().ints[2], 0x282000);
            break;
        }
        }
    }
}

// Levels won by an experience reward count at once: hit points, mana and
// spell damage are those of the new levels, not of the old ones.
TEST_F(InnTest, AnExperienceRewardStrengthensTheHeroAtOnce) {
    hero->spellbook->SetSpell(1, new Spell(1));
    // Brings the hero to a settled state with the new spell, so the later comparison shows nothing
    // but the effect of the reward.
    hero->RecalcStats();
    Succeeded(1000);
    auto* list = new ItemList;
    auto* entry = new Item;
    entry->identity = 0xFFFE;
    entry->count = 20000;  // 5,000,000 experience
    list->Add(entry);
    innA->rewards[visitor->id] = list;
    const int16_t hitPointsBefore = hero->maxHitPoints;

    innA->HandleRequest(hero, 0);

    const auto state = [this] {
        const Spell* s = hero->spellbook->GetSpell(1);
        return std::vector<int>{hero->maxHitPoints, hero->maxMana, hero->attack.toHit, s->damageMin, s->damageRange};
    };
    // Taken before the stats are worked out again. Were the reward to raise the levels alone, the
    // second state would differ from this one.
    const std::vector<int> rewarded = state();
    EXPECT_GT(hero->maxHitPoints, hitPointsBefore);
    hero->RecalcStats();
    EXPECT_EQ(rewarded, state());
}

TEST_F(InnTest, TheQuestIsKeptUntilARewardIsTaken) {
    Quest* q = Succeeded(1000);
    const int32_t id = q->id;
    // Index 0 is a valid request, but without a prepared list there is nothing to take, and the
    // quest must not be spent on it.
    innA->HandleRequest(hero, 0);  // no reward list yet
    EXPECT_EQ(GlobalQuestList().Lookup(id), q);
    innA->Enter(hero);
    ItemList* list = innA->RewardsOf(visitor->id);
    ASSERT_NE(list, nullptr);
    // Indices are below 256; a negative one from a damaged request takes nothing.
    innA->TakeReward(hero, -1);
    EXPECT_EQ(innA->RewardsOf(visitor->id), list);
    EXPECT_EQ(GlobalQuestList().Lookup(id), q);
    innA->HandleRequest(hero, 0);
    EXPECT_EQ(GlobalQuestList().Lookup(id), nullptr);
}

// A player who leaves for good takes his offers and his pending reward with
// him: the next one to join gets his id, and must not be able to accept the
// one or take the other.
TEST_F(InnTest, ALeavingPlayersOffersAndRewardGoWithHim) {
    innA->Enter(hero);
    ASSERT_NE(innA->OffersOf(visitor->id), nullptr);
    ASSERT_FALSE(innA->OffersOf(visitor->id)->quests.empty());
    // The id contains the player's number, so it would fit the next player with the same number
    // exactly.
    const int32_t offered = innA->OffersOf(visitor->id)->quests.begin()->first;
    visitor->SetAccessLevel(60);
    // The first visit made the offers; this one, with the raised access level, adds the pending
    // reward.
    innA->Enter(hero);
    ASSERT_NE(innA->RewardsOf(visitor->id), nullptr);

    const int16_t id = visitor->id;
    players->Remove(visitor);
    delete visitor;
    visitor = NewPlayer(false);
    // The whole test rests on the number being given out again, so it stops here if it is not.
    ASSERT_EQ(visitor->id, id);
    Unit* newcomer = Put(new Human("Start_MF", 1, 1), visitor, NewGroup(visitor, 1), 31, 30);
    visitor->hero = newcomer;
    const int32_t money = visitor->money;

    innA->HandleRequest(newcomer, static_cast<uint32_t>(offered));
    innA->HandleRequest(newcomer, 0);
    EXPECT_EQ(GlobalQuestList().GetCount(), 0) << "no offer made to the one who left";
    EXPECT_EQ(visitor->money, money);
    EXPECT_TRUE(!newcomer->pack || newcomer->pack->GetCount() == 0);
    // The last entry of a reward list would be worn and not bagged, so the hand is checked as well
    // as the pack.
    EXPECT_EQ(newcomer->weapon, nullptr);
}

// ---------------------------------------------------------------- a seeded run

// A world with buildings, a shop, an inn and quests, over turns: its digest
// after a visit, an accepted quest, a kill and the reward.
uint64_t Mix(uint64_t h, uint64_t v) {
    // One FNV-1a step for each of the eight bytes, lowest first. Taking them by shifts keeps the
    // digest independent of the machine's byte order.
    for (int i = 0; i < 8; ++i) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 1099511628211ull;
    return h;
}

// Compares two runs with each other and not with a stored digest, so a change of the rules does
// not break it, but anything left over from the first run or read uninitialised may.
TEST_F(InnTest, TwoSeededRunsMatch) {
    auto run = [this](uint32_t seed) {
        Clear();
        Build({});
        // Build seeds the generator with its own number, so the seed of the run has to be set
        // after it.
        SeedRandomWith(seed);
        auto* fountain = new Building(15, MapPos(50, 30, map.get()), 0, 0);
        fountain->fileNumber = 10;
        g_buildingList->AddLoaded(fountain);
        auto* shop = new Shop(34, MapPos(20, 50, map.get()));
        shop->fileNumber = 11;
        shop->assortment[0] = {10, 500, 20, 5, static_cast<int32_t>(kCategoryBooksScrollsPotions)};
        shop->assortment[1] = {50, 3000, 20, 1, static_cast<int32_t>(kCategoryFighterWeapons | kCategoryArmor)};
        g_buildingList->AddLoaded(shop);
        // The shelves are filled from the assortment, which must therefore be set before. Their
        // contents go into the digest at the end.
        shop->Restock();

        uint64_t h = 14695981039346656037ull;
        innA->Enter(hero);
        for (const auto& [id, q] : innA->OffersOf(visitor->id)->quests)
            h = Mix(Mix(Mix(h, static_cast<uint32_t>(id)), static_cast<uint32_t>(q->count)), q->reward);
        innA->HandleRequest(hero, static_cast<uint32_t>(OfferId(1)));
        for (int turn = 0; turn < 8; ++turn) {
            for (int s = 0; s < 16; ++s) RunWorldSegment();
            // The kill is only announced to the quest list; the target itself stays in the world.
            // The event is posted in the fourth turn, before that turn is run, and the remaining
            // turns let it take effect.
            if (turn == 3)
                GlobalQuestList().PostEvent(kQuestUnitKilled, killTarget->id, visitor->id);
            RunWorldTurn();
        }
        // Without this state the next visit would prepare no reward and the loop over its items
        // would have nothing to read.
        EXPECT_EQ(GlobalQuestList().Lookup(OfferId(1))->state, Quest::kSucceeded);
        innA->Enter(hero);
        for (const Item* e : innA->RewardsOf(visitor->id)->Items())
            h = Mix(Mix(Mix(h, e->identity), e->count), static_cast<uint32_t>(e->GetPrice()));
        innA->HandleRequest(hero, 0);
        for (const CMultiShopShelf& shelf : shop->stock->shelves)
            for (const Item* item : shelf.items) h = Mix(Mix(h, item->identity), item->count);
        TokenIterator it;
        for (Token* t = it.First(*g_unitList); t; t = it.Next()) {
            const auto* u = static_cast<const Unit*>(t);
            h = Mix(Mix(Mix(h, static_cast<uint32_t>(u->id)), u->position ? u->position->GetIndex() : 0),
                    static_cast<uint16_t>(u->hitPoints));
        }
        return Mix(Mix(h, static_cast<uint32_t>(visitor->money)), static_cast<uint32_t>(hero->experience));
    };
    const uint64_t first = run(5);
    EXPECT_EQ(run(5), first);
}

}  // namespace
