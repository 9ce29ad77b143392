#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "net/hl_driver.h"
#include "platform/fs.h"
#include "server/operator_commands.h"
#include "server/reports.h"
#include "services/server_services.h"
#include "tests/server/request_fixture.h"
#include "world/effect.h"
#include "world/equipment.h"
#include "world/humanoid.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/item_record.h"
#include "world/item_stock.h"
#include "world/shop.h"
#include "world/spellbook.h"
#include "world/unit_list.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "worldmap/ai_records.h"
#include "worldmap/diplomacy_table.h"

using namespace server_test;

namespace {

class OrderTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        LoadMap();
        ann = InMission(1, "Ann", 24, 30);
        ASSERT_TRUE(ann && ann->hero);
        hero = ann->hero;
        wolf = server->CreateUnitNear("Wolf", hero, 0);
        ASSERT_TRUE(wolf);
        Reset();
    }
    MsgUnitOrder Order(uint8_t command, std::initializer_list<uint16_t> ids, int x = 0, int y = 0, uint16_t target = 0,
                       uint16_t param = 0) {
        MsgUnitOrder o;
        o.command = command;
        o.kind = OrderKind(command);
        o.x = static_cast<uint16_t>(x);
        o.y = static_cast<uint16_t>(y);
        o.targetId = target;
        o.param = param;
        for (uint16_t id : ids) o.MsgUnitPush(id);
        return o;
    }
    // Ann's money dropped on her hero's cell.
    void DropMoney(uint32_t amount) {
        MsgParams drop;
        drop.command = CM_DropMoney;
        drop.value1 = amount;
        drop.value2 = hero->position->GetX() | hero->position->GetY() << 8;
        From(ann, drop);
    }
    Player* ann = nullptr;
    Unit* hero = nullptr;
    Unit* wolf = nullptr;
};

TEST_F(OrderTest, AnOrderGroupsOnlyTheSendersLivingUnits) {
    const uint16_t h = static_cast<uint16_t>(hero->id), w = static_cast<uint16_t>(wolf->id);
    UnitGroup* before = hero->group;

    // The first id names no unit of the sender: nothing happens.
    MsgUnitOrder none = Order(CM_Move, {999, h}, 30, 30);
    From(ann, none);
    EXPECT_EQ(hero->group, before);
    EXPECT_TRUE(Logged("Order error: Player " + std::to_string(ann->id) + " have no unit #999"));

    // Later ids that name nothing are skipped.
    MsgUnitOrder move = Order(CM_Move, {h, 999, w}, 30, 31);
    From(ann, move);
    ASSERT_NE(hero->group, before);
    EXPECT_EQ(hero->group, wolf->group);
    EXPECT_EQ(hero->group->units.GetCount(), 2);
    EXPECT_TRUE(ann->groups->Contains(hero->group));

    // Another player's unit is not the sender's to order.
    Player* bob = InMission(2, "Bob", 40, 40);
    UnitGroup* bobs = bob->hero->group;
    MsgUnitOrder foreign = Order(CM_Move, {static_cast<uint16_t>(bob->hero->id)}, 30, 30);
    From(ann, foreign);
    EXPECT_EQ(bob->hero->group, bobs);

    // A target id naming neither a unit nor a building leaves the units in
    // their new group with no order given.
    UnitGroup* moved = hero->group;
    const uint32_t order = hero->order;
    MsgUnitOrder attack = Order(CM_Attack, {h}, 0, 0, 0x5FFF);
    From(ann, attack);
    EXPECT_NE(hero->group, moved);
    EXPECT_EQ(hero->order, order);

    // An unknown player.
    MsgUnitOrder stranger = Order(CM_Move, {h}, 30, 30);
    stranger.sender = 9;
    server->HandleClientMessage(stranger);
    EXPECT_TRUE(Logged("Order error: no such Player 9"));
}

TEST_F(OrderTest, CastOrdersTakeTheClientsSpellNumberAndRefuseOnesPastTheTable) {
    const uint16_t h = static_cast<uint16_t>(hero->id);
    hero->castSpell = nullptr;
    MsgUnitOrder zero = Order(CM_CastAtCell, {h}, 30, 30, 0, 0);
    From(ann, zero);
    EXPECT_EQ(hero->castSpell, nullptr);
    EXPECT_EQ(zero.param, 0);

    MsgUnitOrder far = Order(CM_CastAtUnit, {h}, 0, 0, static_cast<uint16_t>(wolf->id), 200);
    From(ann, far);
    EXPECT_TRUE(LoggedStarting("Request refused from player " + std::to_string(ann->id) + " (Ann): command 30: spell number 200"));

    MsgUnitOrder one = Order(CM_CastAtUnit, {h}, 0, 0, static_cast<uint16_t>(wolf->id), 5);
    From(ann, one);
    EXPECT_EQ(one.param & 0xFF, g_spellSlotIds[5]);
}

TEST_F(OrderTest, AnItemSpellThatDoesNotTargetACellGoesBackIntoThePack) {
    const uint16_t h = static_cast<uint16_t>(hero->id);
    Item* scroll = CreateItemFromName("Scroll {castSpell=Fire_Arrow:20}");
    if (!scroll || !scroll->row) {
        delete scroll;
        scroll = new Item;
        scroll->AddEffectsFromText("castSpell=Fire_Arrow:20");
    }
    if (!hero->pack) hero->pack = new ItemList;
    hero->pack->Add(scroll);
    const int count = hero->pack->GetCount();
    MsgUnitOrder use = Order(CM_ItemSpellAtCell, {h}, 30, 30, 0, static_cast<uint16_t>(count - 1));
    From(ann, use);
    EXPECT_EQ(hero->pack->GetCount(), count);
    EXPECT_EQ(hero->castItem, nullptr);
    EXPECT_EQ(hero->castSpell, nullptr);

    MsgUnitOrder past = Order(CM_ItemSpellAtCell, {h}, 30, 30, 0, 40);
    From(ann, past);
    EXPECT_EQ(hero->pack->GetCount(), count);
    EXPECT_TRUE(LoggedStarting("Request refused from player"));

    // Aimed at a unit but sent without one (a modified client): no order
    // takes the piece, so it stays in the pack, not held out of it.
    MsgUnitOrder noUnit = Order(CM_ItemSpellAtUnit, {h}, 30, 30, 0, static_cast<uint16_t>(count - 1));
    noUnit.kind = 2;
    From(ann, noUnit);
    EXPECT_EQ(hero->pack->GetCount(), count);
    EXPECT_EQ(hero->castItem, nullptr);
    EXPECT_EQ(hero->castSpell, nullptr);
}

TEST_F(OrderTest, DiplomacyChangesOnlyThePlayersTheWordsReachAndTheAutoSpellToggles) {
    Player* bob = InMission(2, "Bob", 40, 40);
    DiplomacyTable& t = g_serverAI->diplomacyTable;
    const uint8_t annToBob = t.Entry(ann->id, bob->id);
    MsgWordList words;
    words.command = CM_Diplomacy;
    for (int i = 0; i < bob->id; ++i) words.Push(DiplomacyTable::kAlliance);  // short of Bob's id
    Reset();
    From(ann, words);
    EXPECT_EQ(t.Entry(ann->id, bob->id), annToBob);
    words.Push(DiplomacyTable::kAlliance | DiplomacyTable::kSharedVision | 0x80);
    From(ann, words);
    EXPECT_EQ(t.Entry(ann->id, bob->id), DiplomacyTable::kAlliance | DiplomacyTable::kSharedVision);
    EXPECT_TRUE(bob->visionMask & ann->scanMask);

    MsgParams option;
    option.command = CM_PlayerOption;
    option.value1 = 4;
    option.value2 = static_cast<uint32_t>(hero->id) | 7u << 16;
    From(ann, option);
    EXPECT_EQ(hero->aiState->preferredSpell, 7);
    From(ann, option);
    EXPECT_EQ(hero->aiState->preferredSpell, 0);
    // The retreat threshold of 30 percent: the flee limit of every class,
    // the avoid limit of the hero's class (0: never).
    option.value1 = 1;
    option.value2 = 2;
    hero->aiState->hitPointClass = 1;
    From(ann, option);
    EXPECT_EQ(hero->aiState->fleeHitPoints, hero->maxHitPoints * 30 / 100);
    EXPECT_EQ(hero->aiState->avoidHitPoints, hero->maxHitPoints * 60 / 100);
    option.value2 = 7;  // not a threshold: none
    From(ann, option);
    EXPECT_EQ(hero->aiState->fleeHitPoints, 0);
    option.value1 = 99;
    From(ann, option);
    EXPECT_TRUE(Logged("Request to set unknown parameter 99 unprocessed"));
}

TEST_F(OrderTest, ConnectionRequestsAreTakenOnlyInTheirState) {
    // Native TCP: a join before the password is not taken.
    CBufferManager* c = g_serverDriver.CreateConnection(40);
    g_serverDriver.Pump();
    ASSERT_TRUE(ServerConnectionBook::NeedsPassword(*c));
    JoinOn(40, "Eve");
    EXPECT_FALSE(g_playerList->FindByName("Eve"));
    EXPECT_EQ(c->GetPlayerId(), 0);

    // A second join from an admitted player is refused and changes nothing.
    Reset();
    MsgJoin again;
    again.command = CM_Join;
    again.SetPlayerName("Zed");
    From(ann, again);
    EXPECT_FALSE(g_playerList->FindByName("Zed"));
    EXPECT_TRUE(LoggedStarting("Request refused from player"));

    // Save: in a network game only the host's, under a plain name, into
    // the save folder.
    MsgText save("x");
    save.command = CM_SaveGame;
    save.sender = ConnectionSender(40);
    server->HandleClientMessage(save);
    From(ann, save);
    EXPECT_EQ(server->lastSaveName, "");
    EXPECT_FALSE(std::filesystem::exists(data / "saves"));
    g_serverDriver.FindByPlayer(ann->id)->SetLoopback(true);
    for (const char* name : {"../x", "..", "a/b", "a\\b", "x.cfg", "", "x\ny", "abcdefghijabcdefghijabcdefghijabc"}) {
        save.SetText(name);
        From(ann, save);
        EXPECT_EQ(server->lastSaveName, "") << name;
    }
    EXPECT_TRUE(LoggedStarting("Save refused: \"../x\" is not a plain name"));
    for (const char* name : {"x", "Game_2-b.SAV"}) {
        save.SetText(name);
        From(ann, save);
    }
    EXPECT_EQ(server->lastSaveName, "saves/Game_2-b.sav");
    EXPECT_TRUE(std::filesystem::exists(data / "saves/x.sav"));
    EXPECT_TRUE(std::filesystem::exists(data / "saves/Game_2-b.sav"));
    g_serverDriver.FindByPlayer(ann->id)->SetLoopback(false);
    MsgText console("hello");
    console.command = CM_ConsoleText;
    console.sender = ConnectionSender(40);
    Reset();
    server->HandleClientMessage(console);
    EXPECT_TRUE(LoggedStarting("Request refused from connection 40"));
}

TEST_F(OrderTest, RefusalsAreLoggedAFewACycleThenCounted) {
    MsgUnitOrder far = Order(CM_CastAtCell, {static_cast<uint16_t>(hero->id)}, 30, 30, 0, 200);
    for (int i = 0; i < 10; ++i) From(ann, far);
    int lines = 0;
    for (const std::string& l : services.LogLines()) lines += l.rfind("Request refused", 0) == 0;
    EXPECT_EQ(lines, RefusalLog::kLinesPerCycle);
    server->refusals.EndCycle();
    EXPECT_TRUE(Logged("Request refused from player " + std::to_string(ann->id) + " (Ann): 6 more this cycle"));
}

// ---------------------------------------------------------------- items

// A scroll read at a unit is cast from the scroll: it is used up, and the
// reader pays no mana, so a mage without any still casts it.
TEST_F(OrderTest, AScrollReadAtAUnitIsCastFromTheScroll) {
    Player* mia = InMission(2, "Mia", 26, 30, 0x41);
    ASSERT_TRUE(mia && mia->hero && mia->hero->IsMage());
    struct Case {
        const char* who;
        Player* reader;
        int mana;  // -1: as it is
    } cases[] = {{"fighter", ann, -1}, {"mage", mia, 73}, {"mage without mana", mia, 0}};
    wolf->hitPoints = wolf->maxHitPoints = 30000;  // it must outlive the casts
    wolf->hitPointPeriod = 0;                       // and not heal between them
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        Unit* reader = c.reader->hero;
        if (c.mana >= 0) reader->mana = static_cast<int16_t>(c.mana);
        const int mana = reader->mana;
        Item* scroll = CreateItemFromName("Scroll Lightning");
        ASSERT_TRUE(scroll && scroll->FindCastSpellEffect());
        if (!reader->pack) reader->pack = new ItemList;
        reader->pack->Add(scroll);
        const int count = reader->pack->GetCount();
        const int wolfBefore = wolf->hitPoints;
        MsgUnitOrder read = Order(CM_ItemSpellAtUnit, {static_cast<uint16_t>(reader->id)}, 0, 0,
                                  static_cast<uint16_t>(wolf->id), static_cast<uint16_t>(count - 1));
        From(c.reader, read);
        bool castFromScroll = false;
        for (int tick = 0; tick < 120 && wolf->hitPoints == wolfBefore; ++tick) {
            server->FrameStep();
            castFromScroll |= reader->castItem == scroll && reader->actionPhase == 5;  // on its way
            reader->mana = std::min<int16_t>(reader->mana, static_cast<int16_t>(mana));  // no regeneration
        }
        EXPECT_TRUE(castFromScroll);
        EXPECT_LT(wolf->hitPoints, wolfBefore) << "the spell was cast";
        EXPECT_EQ(reader->mana, mana) << "the scroll pays for it";
        EXPECT_EQ(reader->pack->GetCount(), count - 1) << "the scroll is used up";
        for (int tick = 0; tick < 40; ++tick) server->FrameStep();
        EXPECT_EQ(reader->castItem, nullptr);
    }
}

TEST_F(OrderTest, ItemMovesReportWhatChangedAndCheckTheirPlaces) {
    if (!hero->pack) hero->pack = new ItemList;
    for (const char* name : {"Iron Long Sword", "Wood Buckler", "Leather Jerkin", "Wood Staff"}) {
        Item* it = CreateItemFromName(name);
        ASSERT_TRUE(it) << name;
        hero->pack->InsertAt(10000, it);
    }
    const int n = hero->pack->GetCount();
    ASSERT_GE(n, 4);
    Item* fourth = *std::next(hero->pack->Items().begin(), 3);
    MsgItemOrder move;
    move.command = CM_MoveItem;
    move.unitId = static_cast<uint16_t>(hero->id);
    move.fromKind = 2;
    move.toKind = 2;
    move.fromIndex = 3;
    move.toIndex = 0;
    Reset();
    From(ann, move);
    EXPECT_EQ(hero->pack->Items().front(), fourth);
    // The pack goes out again as the hero's item list.
    const auto sent = MessagesTo(ann);
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const Out& o) { return o.command == GM_ReportItemList; }));
    EXPECT_EQ(services.CallsNamed("SaveCharacter").size(), 1u);

    // Past the pack, a slot past the body, a destination that is no place:
    // refused, and the pack keeps every item.
    struct Bad {
        uint8_t from, to;
        int16_t fromIndex, toIndex;
    };
    for (const Bad& b : {Bad{2, 2, 40, 0}, Bad{1, 2, 40, 0}, Bad{2, 9, 0, 0}, Bad{2, 4, 0, 0}, Bad{7, 2, 0, 0}}) {
        Reset();
        move.fromKind = b.from;
        move.toKind = b.to;
        move.fromIndex = b.fromIndex;
        move.toIndex = b.toIndex;
        From(ann, move);
        EXPECT_EQ(hero->pack->GetCount(), n);
        EXPECT_TRUE(UnitChangesTo(ann).empty());
    }

    // To the ground three cells away: the sack lands on the unit's cell.
    move.fromKind = 2;
    move.toKind = 3;
    move.fromIndex = 0;
    move.toIndex = static_cast<int16_t>((hero->position->GetX() + 3) | hero->position->GetY() << 8);
    From(ann, move);
    EXPECT_EQ(hero->pack->GetCount(), n - 1);
    EXPECT_TRUE(g_serverMap->GetSackAt(*hero->position));
}

// A mage who cast from his staff and then dropped it: the staff is his cast
// item only while its spell is on the way, so the game saves and loads, also
// after the sack that held the staff is gone.
TEST_F(OrderTest, AMageDropsTheStaffHeCastFromAndTheGameStillSaves) {
    Player* mia = InMission(2, "Mia", 26, 30, 0x41);
    ASSERT_TRUE(mia && mia->hero);
    Unit* mage = mia->hero;
    ASSERT_TRUE(mage->IsMage());
    Item* staff = CreateItemFromName("Wood Staff {castSpell=Fire_Arrow:20}");
    ASSERT_TRUE(staff);
    if (Item* displaced = static_cast<Humanoid*>(mage)->UseItem(staff)) mage->pack->Add(displaced);
    ASSERT_EQ(mage->weapon, staff);
    wolf->hitPoints = wolf->maxHitPoints = 30000;  // it must outlive the casts
    const uint16_t h = static_cast<uint16_t>(mage->id);
    MsgUnitOrder attack = Order(CM_Attack, {h}, 0, 0, static_cast<uint16_t>(wolf->id));
    From(mia, attack);
    int castingTicks = 0;
    for (int tick = 0; tick < 160; ++tick) {
        server->FrameStep();
        castingTicks += mage->castItem == staff;
    }
    ASSERT_GT(castingTicks, 0) << "the mage cast from the staff";
    ASSERT_LT(wolf->hitPoints, 30000);

    MsgItemOrder drop;
    drop.command = CM_MoveItem;
    drop.unitId = h;
    drop.fromKind = 1;  // the weapon slot
    drop.fromIndex = 0;
    drop.toKind = 3;
    drop.toIndex = static_cast<int16_t>(mage->position->GetX() | mage->position->GetY() << 8);
    From(mia, drop);
    ASSERT_EQ(mage->weapon, nullptr);
    EXPECT_EQ(mage->castItem, nullptr);
    EXPECT_EQ(mage->castSpell, nullptr);
    Token* sack = g_serverMap->GetSackAt(*mage->position);
    ASSERT_TRUE(sack);
    ASSERT_EQ(server->SaveGame("dropped.sav"), 0);

    g_serverMap->RemoveSack(static_cast<Sack*>(sack));
    g_world.sacks->RemoveAndDelete(sack);
    ASSERT_EQ(server->SaveGame("gone.sav"), 0);

    for (const char* file : {"dropped.sav", "gone.sav"}) {
        SCOPED_TRACE(file);
        FreshServer();
        ASSERT_EQ(server->LoadGame(file), 0) << server->lastLoadError;
        Player* back = g_playerList->FindByName("Mia");
        ASSERT_TRUE(back && back->hero);
        EXPECT_EQ(back->hero->castItem, nullptr);
    }
}

TEST_F(OrderTest, MoneyIsDroppedUpToTheBalance) {
    ann->money = 300;
    DropMoney(301);
    EXPECT_EQ(ann->money, 300);
    DropMoney(0xFFFFFFFF);  // -1
    EXPECT_EQ(ann->money, 300);
    DropMoney(300);
    EXPECT_EQ(ann->money, 0);
    EXPECT_TRUE(g_serverMap->GetSackAt(*hero->position));
}

// A pick-up from the ground panel takes the sack on the hero's own cell,
// whatever tile an earlier order left in his mind.
TEST_F(OrderTest, APickUpFromTheGroundTakesTheSackOnTheHerosCell) {
    ann->money = 300;
    DropMoney(300);
    ASSERT_EQ(ann->money, 0);
    hero->aiState->targetTile = 0;  // as after entering the map
    MsgItemOrder take;
    take.command = CM_MoveItem;
    take.unitId = static_cast<uint16_t>(hero->id);
    take.fromKind = 3;
    take.toKind = 2;
    From(ann, take);
    for (int i = 0; i < 32; ++i) server->FrameStep();
    EXPECT_EQ(ann->money, 300);
    EXPECT_FALSE(g_serverMap->GetSackAt(*hero->position));
    EXPECT_FALSE(Logged("Invalid pickup order - no sack there."));
}

// On a network map each shop trades for itself: the requests reach the
// shop the hero stands at, not the single-player town shop.
TEST_F(OrderTest, OnANetworkMapTheShopRequestsReachTheShopAtTheHero) {
    Player* bob = InMission(2, "Bob", 45, 12);  // by the demo map's shop door
    ASSERT_TRUE(bob && bob->hero);
    Unit* hero = bob->hero;
    Reset();
    auto* shop = dynamic_cast<Shop*>(g_buildingList->FindAt(*hero->position));
    ASSERT_NE(shop, nullptr);
    shop->assortment[0] = {1, 100000, 3, 0, static_cast<int32_t>(kCategoryArmor | 0x3F8000 | 0x7FFF)};
    MsgObjectId request;
    request.objectId = static_cast<uint16_t>(hero->id);
    request.command = CM_EnterShop;
    From(bob, request);
    ASSERT_NE(shop->stock->FindView(hero), nullptr) << "the hero is a customer";
    int shelfLists = 0;
    for (const Out& o : MessagesTo(bob)) shelfLists += o.command == GM_ReportItemList;
    EXPECT_GE(shelfLists, 4) << "the four shelves are shown";

    // One piece of the first stocked shelf bought.
    int shelf = 0;
    while (shelf < 4 && shop->stock->shelves[static_cast<size_t>(shelf)].items.empty()) ++shelf;
    ASSERT_LT(shelf, 4) << "the shop has goods";
    bob->money = 100000;
    ASSERT_EQ(shop->MoveItem(hero, 5 + shelf, 0, 4, 0, 1), 1);
    request.command = CM_Buy;
    From(bob, request);
    EXPECT_LT(bob->money, 100000);
    ASSERT_NE(hero->pack, nullptr);
    EXPECT_EQ(hero->pack->GetCount(), 1);

    request.command = CM_LeaveShop;
    From(bob, request);
    EXPECT_EQ(shop->stock->FindView(hero), nullptr);
    EXPECT_EQ(g_serverMap->GetGroundUnitAt(*hero->position), hero) << "back on the map";
}

// After a map change and before the player's entry his units stand on no
// map: what he asks of the map is refused with a line and changes nothing,
// even where the new map has a shop or a sack at his old tile.
TEST_F(OrderTest, BetweenTwoMapsTheRequestsAboutTheMapWaitForTheEntry) {
    Player* bob = InMission(2, "Bob", 45, 12);  // by the demo map's shop door
    ASSERT_TRUE(bob && bob->hero);
    Unit* hero = bob->hero;
    bob->money = 300;
    server->UnloadMap();
    LoadMap();
    ASSERT_NE(dynamic_cast<Shop*>(g_buildingList->FindAt(*hero->position)), nullptr) << "the same map again";
    ASSERT_TRUE(g_world.sacks->DropSackReported(*hero->position, nullptr, 50, 0));
    Reset();
    const uint16_t h = static_cast<uint16_t>(hero->id);
    UnitGroup* group = hero->group;

    MsgUnitOrder move = Order(CM_Move, {h}, 50, 50);
    MsgUnitOrder pickUp = Order(CM_PickUp, {h}, hero->position->GetX(), hero->position->GetY());
    MsgItemOrder fromGround;
    fromGround.command = CM_MoveItem;
    fromGround.unitId = h;
    fromGround.fromKind = 3;
    fromGround.toKind = 2;
    MsgParams drop;
    drop.command = CM_DropMoney;
    drop.value1 = 100;
    drop.value2 = hero->position->GetX() | hero->position->GetY() << 8;
    MsgObjectId shopEntry;
    shopEntry.command = CM_EnterShop;
    shopEntry.objectId = h;
    for (NetMessage* m : std::initializer_list<NetMessage*>{&move, &pickUp, &fromGround, &drop, &shopEntry}) {
        SCOPED_TRACE(static_cast<int>(m->command));
        services.ClearCalls();
        From(bob, *m);
        for (int i = 0; i < 32; ++i) server->FrameStep();
        EXPECT_TRUE(LoggedStarting("Request refused from player " + std::to_string(bob->id)));
        EXPECT_EQ(hero->group, group);
        EXPECT_EQ(bob->money, 300);
        EXPECT_EQ(static_cast<Shop*>(g_buildingList->FindAt(*hero->position))->stock->FindView(hero), nullptr);
        EXPECT_TRUE(g_serverMap->GetSackAt(*hero->position));
    }

    // Once he has entered, he is ordered as ever.
    server->EnterMission(bob, true);
    MsgUnitOrder walk = Order(CM_Move, {h}, 50, 50);
    From(bob, walk);
    EXPECT_NE(hero->group, group);
}

// A player of high rank at the demo map's inn is offered his worn belt
// improved, as the last entry of the reward table, and takes it on.
TEST_F(OrderTest, AtTheInnAHighRankedPlayerIsOfferedHisBeltImproved) {
    Player* bob = InMission(2, "Bob", 17, 32);  // by the demo map's inn
    ASSERT_TRUE(bob && bob->hero);
    auto* hero = dynamic_cast<Humanoid*>(bob->hero);
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(server->FindInnAt(hero->position), nullptr);
    bob->SetAccessLevel(60);
    Item* belt = CreateItemFromName("Iron Belt {body=2}");
    ASSERT_NE(belt, nullptr);
    belt->magicCapacity = 400;
    ASSERT_EQ(hero->UseItem(belt), nullptr);
    const uint16_t beltId = belt->GetPackedId();
    Reset();

    MsgObjectId visit;
    visit.command = CM_InnVisit;
    visit.objectId = static_cast<uint16_t>(hero->id);
    From(bob, visit);
    std::vector<uint16_t> offered;
    for (const Out& o : MessagesTo(bob)) {
        if (o.command != GM_ReportItemList || o.a != 9) continue;
        for (size_t at = 0; at < o.records.size();) {
            ItemPackedRecord r;
            const size_t n = ItemPackedRecord::Read(o.records.data() + at, o.records.size() - at, false, r, nullptr);
            ASSERT_GT(n, 0u);
            offered.push_back(r.identity);
            at += n;
        }
    }
    ASSERT_FALSE(offered.empty()) << "the reward table went to Bob";
    EXPECT_EQ(offered.back(), beltId);

    MsgParams take;
    take.command = CM_InnRequest;
    take.value1 = static_cast<uint32_t>(hero->id);
    take.value2 = static_cast<uint32_t>(offered.size() - 1);
    From(bob, take);
    const Armor* worn = hero->equipment[12];
    ASSERT_NE(worn, nullptr);
    EXPECT_EQ(worn->GetPackedId(), beltId);
    EffectSetIterator it;
    ASSERT_NE(it.First(&worn->effects), nullptr);
    EXPECT_EQ(it.First(&worn->effects)->amount, 3) << "body 2 improved by one";
}

// The shop's goods leave the counter by a purchase only: a move of them
// into the pack is refused, logged and changes nothing.
TEST_F(OrderTest, TheShopsGoodsLeaveTheCounterOnlyByAPurchase) {
    Player* bob = InMission(2, "Bob", 45, 12);  // by the demo map's shop door
    ASSERT_TRUE(bob && bob->hero);
    Unit* hero = bob->hero;
    auto* shop = dynamic_cast<Shop*>(g_buildingList->FindAt(*hero->position));
    ASSERT_NE(shop, nullptr);
    shop->assortment[0] = {1, 100000, 3, 0, static_cast<int32_t>(kCategoryArmor | 0x3F8000 | 0x7FFF)};
    MsgObjectId enter;
    enter.objectId = static_cast<uint16_t>(hero->id);
    enter.command = CM_EnterShop;
    From(bob, enter);
    bob->money = 0;
    ASSERT_EQ(shop->MoveItem(hero, 5, 0, 4, 0, 1), 1);
    const int packBefore = hero->pack ? hero->pack->GetCount() : 0;
    Reset();
    for (int to : {1, 2, 3}) {
        SCOPED_TRACE(to);
        MsgItemOrder take;
        take.command = CM_MoveItem;
        take.unitId = static_cast<uint16_t>(hero->id);
        take.fromKind = 4;
        take.fromIndex = 0;
        take.toKind = static_cast<uint8_t>(to);
        take.toIndex = 0;
        take.amount = 1;
        From(bob, take);
        EXPECT_EQ(hero->pack ? hero->pack->GetCount() : 0, packBefore);
        EXPECT_EQ(shop->stock->FindView(hero)->counter.GetCount(), 1);
    }
    EXPECT_TRUE(Logged("Request refused from player " + std::to_string(bob->id) +
                       " (Bob): command 34: counter item 0 is none of the customer's own goods (the shop's leave "
                       "by a purchase)"));
    EXPECT_EQ(bob->money, 0);
}

TEST_F(OrderTest, TheMapCheckCarriesTheSumOfTheRunningMapsFile) {
    const uint32_t sum = GameServer::FileChecksum("scenario/demo_small.alm");
    ASSERT_NE(sum, 0u);
    MsgParams ask;
    ask.command = CM_MapChecksum;
    From(ann, ask);
    std::vector<Out> checks;
    for (const Out& o : MessagesTo(ann))
        if (o.command == GM_MapCheck) checks.push_back(o);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].a, sum);
    EXPECT_EQ(checks[0].text, "demo_small.alm");
}

// An operator may name the map with its folder: a client is offered,
// sent and told to open the map by its file name, the only name under
// which it checks and keeps a map from the server.
TEST_F(OrderTest, AMapNamedWithItsFolderReachesClientsByItsFileName) {
    for (const char* name : {"scenario/demo_small.alm", "Scenario\\demo_small.alm", "demo_small.alm"}) {
        SCOPED_TRACE(name);
        server->mapName = name;
        Reset();
        MsgParams ask;
        ask.command = CM_MapChecksum;
        From(ann, ask);
        ask.command = CM_MapFileRequest;
        ask.value1 = 0;
        From(ann, ask);
        EXPECT_STREQ(g_recordMessage.fileName, "demo_small.alm");
        EXPECT_GT(g_recordMessage.length, 0u) << "the file is found where the server loaded it";
        server->EnterMission(ann, false);
        std::vector<std::string> names;
        for (const Out& o : MessagesTo(ann))
            if (o.command == GM_MapCheck || o.command == GM_LoadMap) names.push_back(std::to_string(o.command) + " " + o.text);
        EXPECT_EQ(names, (std::vector<std::string>{std::to_string(GM_MapCheck) + " demo_small.alm",
                                                   std::to_string(GM_LoadMap) + " demo_small.alm"}));
    }
}

TEST_F(OrderTest, AMapChunkAnswersWhatIsLeftOfTheFile) {
    std::vector<uint8_t> bytes(10000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    data.Write("chunked.alm", bytes);
    server->mapName = "chunked.alm";
    struct Case {
        uint32_t offset, length, total;
    };
    for (const Case& k : {Case{0, 4096, 10000}, Case{8192, 1808, 10000}, Case{10000, 0, 10000}, Case{0xFFFFFFF0, 0, 10000}}) {
        MsgParams ask;
        ask.command = CM_MapFileRequest;
        ask.value1 = k.offset;
        From(ann, ask);
        EXPECT_EQ(g_recordMessage.length, k.length) << k.offset;
        EXPECT_EQ(g_recordMessage.totalSize, k.total);
        EXPECT_STREQ(g_recordMessage.fileName, "chunked.alm");
        if (k.length) {
            EXPECT_EQ(g_recordMessage.data[0], bytes[k.offset]);
        }
    }
    server->mapName = "no_such.alm";
    MsgParams ask;
    ask.command = CM_MapFileRequest;
    From(ann, ask);
    EXPECT_EQ(g_recordMessage.length, 0u);
    EXPECT_EQ(g_recordMessage.totalSize, 0u);
}

TEST_F(OrderTest, AHeroUploadReSendsAnExistingHeroAndALockedFileAdmitsNone) {
    MsgBytes upload;
    upload.command = CM_HeroUpload;
    upload.count = 3;
    Reset();
    From(ann, upload);
    const auto changes = UnitChangesTo(ann);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes[0].unit, hero->id);

    // The server keeps the heroes: a locked folder gives no hero, and the
    // player is removed with code 11.
    server->noHeroFiles = 0;
    data.Write("chr/acct/lockflag", std::string("other.srv\n"));
    Player* bob = Join(2, "Bob", 5, 6);
    bob->characterFolder = "acct";
    Reset();
    From(bob, upload);
    EXPECT_EQ(RefusalCode(), 11);
    EXPECT_TRUE(Logged("Characters created outside this server are not accepted"));
    EXPECT_FALSE(g_playerList->FindByName("Bob"));

    // Clients keep them: a file that makes no hero gets the default one.
    server->noHeroFiles = 1;
    Player* cid = Join(3, "Cid", 7, 7);
    From(cid, upload);
    EXPECT_TRUE(Logged("Invalid character joined the game."));
    EXPECT_TRUE(cid->hero);
}

// A connection whose player was removed, or has come back on a newer
// link, no longer speaks for that id: its end must not end the session of
// whoever holds the id now.
TEST_F(OrderTest, AConnectionThatNoLongerSpeaksForAPlayerDoesNotEndItsSession) {
    server->noHeroFiles = 0;
    data.Write("chr/acct/lockflag", std::string("other.srv\n"));
    Player* bob = Join(2, "Bob", 5, 6);
    bob->characterFolder = "acct";
    const int16_t freed = bob->id;
    MsgBytes upload;
    upload.command = CM_HeroUpload;
    upload.count = 3;
    From(bob, upload);
    ASSERT_FALSE(g_playerList->FindByName("Bob"));
    Player* dee = Join(3, "Dee", 7, 8);
    ASSERT_EQ(dee->id, freed);  // the id is handed on

    CBufferManager* bobLink = g_serverDriver.FindByConnectionId(2);
    ASSERT_TRUE(bobLink);
    g_serverDriver.MarkDead(bobLink);
    g_serverDriver.Pump();
    EXPECT_EQ(dee->admitted, 1);
    EXPECT_EQ(dee->removeAtTurn, 0);
    EXPECT_EQ(g_serverDriver.FindByPlayer(dee->id), g_serverDriver.FindByConnectionId(3));
    Reset();
    dee->receivesReports = 1;
    NetMessage stop;
    stop.command = CM_StopReports;
    From(dee, stop);
    EXPECT_EQ(dee->receivesReports, 0);
    EXPECT_FALSE(LoggedStarting("Order error"));

    // Ann comes back on a new link before her old one is seen to end.
    Open(50);
    JoinOn(50, "Ann", 1, 1);
    ASSERT_EQ(g_playerList->FindByName("Ann"), ann);
    EXPECT_EQ(g_serverDriver.FindByPlayer(ann->id), g_serverDriver.FindByConnectionId(50));
    g_serverDriver.MarkDead(g_serverDriver.FindByConnectionId(1));
    g_serverDriver.Pump();
    EXPECT_EQ(ann->admitted, 1);
    EXPECT_EQ(ann->removeAtTurn, 0);
}

TEST_F(OrderTest, AStoredHeroFileLargerThanAMessageIsNotLoaded) {
    server->noHeroFiles = 0;
    Player* bob = Join(2, "Bob", 5, 6);
    bob->characterFolder = "big";
    data.Write("chr/big/5_6.k2c", std::vector<uint8_t>(MsgBytes::kMaxBytes + 1, 7));
    bool read = false;
    server->heroFileReader = [&](GameServer&, Player*, const std::vector<uint8_t>&, bool&) -> Unit* {
        read = true;
        return nullptr;
    };
    MsgBytes upload;
    upload.command = CM_HeroUpload;
    upload.count = 3;
    From(bob, upload);
    EXPECT_FALSE(read);
    EXPECT_TRUE(Logged("Hero file chr/big/5_6.k2c is larger than a message: not loaded"));
    EXPECT_EQ(RefusalCode(), 11);
}

TEST_F(OrderTest, AFullIdTableMakesNoObject) {
    for (uint32_t id = 1; id < ObjectIdBitmap::kLimit; ++id) ObjectIdMark(id);
    Player* bob = Join(2, "Bob", 5, 6);
    Reset();
    EXPECT_EQ(server->CreateHero(bob, 25, 25, 25, 25, 1, 0), nullptr);
    EXPECT_TRUE(Logged("No free object id: the hero of Bob is not made"));
    EXPECT_EQ(bob->units->GetCount(), 0);

    // Whatever else would be made is refused, and nothing is lost for it.
    const int listed = g_unitList->GetCount();
    hero->mana = hero->maxMana = 500;
    Spell(spell_id::kSummon).Cast(hero, nullptr, hero->position->GetX(), hero->position->GetY());
    EXPECT_EQ(server->CreateUnitNear("Wolf", hero, 0), nullptr);
    auto* stray = new Unit("Wolf");
    EXPECT_EQ(stray->EnterMap(hero->position->GetX(), hero->position->GetY(), 4), 0);
    delete stray;

    ann->money = 300;
    DropMoney(100);
    EXPECT_EQ(ann->money, 300);
    if (!hero->pack) hero->pack = new ItemList;
    hero->pack->InsertAt(0, CreateItemFromName("Wood Buckler"));
    const int carried = hero->pack->GetCount();
    MsgItemOrder toGround;
    toGround.command = CM_MoveItem;
    toGround.unitId = static_cast<uint16_t>(hero->id);
    toGround.fromKind = 2;
    toGround.toKind = 3;
    From(ann, toGround);
    EXPECT_EQ(hero->pack->GetCount(), carried);
    EXPECT_FALSE(g_serverMap->GetSackAt(*hero->position));

    EXPECT_EQ(g_unitList->GetCount(), listed);
    TokenIterator it;
    for (Token* t = it.First(*g_unitList); t; t = it.Next()) EXPECT_NE(t->id, 0);
    EXPECT_TRUE(Logged("No free object id: a unit is not made"));
    EXPECT_TRUE(Logged("No free object id: a sack is not made"));
}

// ---------------------------------------------------------------- chat

class ChatTest : public OrderTest {
protected:
    // The players a relayed line went to, in order (0: everybody).
    std::vector<int> Heard() {
        g_serverDriver.FlushAll();
        std::vector<int> out;
        for (const auto& s : transport.sent) {
            CBufferManager* c = g_serverDriver.FindByConnectionId(s.connectionId);
            NetSpanSource in(s.block.Payload(), static_cast<size_t>(s.block.writePos));
            uint8_t command = 0;
            while (in.Remaining() > 0 && in.Read(&command, 1)) {
                const DecodeResult r = DecodeNetMessage(command, in, DecodeOrigin{true, 0, 0});
                if (!r.message) break;
                if (command == GM_ReportText) out.push_back(c ? c->GetPlayerId() : -1);
            }
        }
        transport.sent.clear();
        return out;
    }
    // Through the driver's prototype, as a received line comes.
    void Say(Player* p, const std::string& text, uint32_t mode, uint32_t to = 0) {
        MsgText& line = g_textMessage;
        line.SetText(text);
        line.command = CM_Chat;
        line.value = mode << 8 | to;
        From(p, line);
    }
};

TEST_F(ChatTest, SayReachesThoseInRangeAndShoutsAreRationed) {
    g_serverSettings.sayrange = 10;
    Player* near = InMission(2, "Near", 34, 30);
    Player* far = InMission(3, "Far", 35, 30);
    near->hero->position->SetTile(hero->position->GetX() + 10, hero->position->GetY());
    far->hero->position->SetTile(hero->position->GetX() + 11, hero->position->GetY());
    Heard();
    Say(ann, "hello", 0);
    std::vector<int> heard = Heard();
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<int>{ann->id, near->id}));
    EXPECT_TRUE(Logged("Ann: hello"));

    Say(ann, "psst", 2, static_cast<uint32_t>(far->id));
    EXPECT_EQ(Heard(), (std::vector<int>{ann->id, far->id}));

    g_serverSettings.shoutdelay = 3;
    Say(ann, "hear me", 3);
    EXPECT_EQ(Heard().size(), 3u);  // one broadcast, three connections
    Reset();
    Say(ann, "again", 3);
    EXPECT_EQ(Notices(ann), (std::vector<std::pair<int, int>>{{8, 3}}));
    EXPECT_TRUE(Heard().empty());
    for (int i = 0; i < 3; ++i) g_playerList->RemoveDisconnected();
    Say(ann, "now", 3);
    EXPECT_EQ(Heard().size(), 3u);
}

// Before a map runs nobody has a hero: the players who meet to choose it
// hear each other's lines; on a map one without a hero still does not.
TEST_F(ChatTest, BeforeAMapRunsASayReachesEveryPlayer) {
    server->UnloadMap();
    Player* bob = Join(2, "Bob");
    Player* cy = Join(3, "Cy");
    ASSERT_TRUE(bob && cy);
    Heard();
    Say(bob, "which map?", 0);
    std::vector<int> heard = Heard();
    std::sort(heard.begin(), heard.end());
    std::vector<int> humans;
    for (const Player* p : g_playerList->Players())
        if (!p->isComputer && g_serverDriver.FindByPlayer(p->id)) humans.push_back(p->id);
    std::sort(humans.begin(), humans.end());
    EXPECT_EQ(heard, humans);
    EXPECT_GE(heard.size(), 2u);
    EXPECT_TRUE(Logged("Bob: which map?"));

    LoadMap();
    Heard();
    Say(bob, "anyone?", 0);
    EXPECT_TRUE(Heard().empty());
}

TEST_F(ChatTest, CheatsNeedTheConfiguredCodeAtTheLineStart) {
    // No code configured: nothing enables cheats.
    Say(ann, "#kill all", 0);
    EXPECT_FALSE(ann->IsHighRank());
    server->cheatCodes.SetCode("letmein");
    Reset();
    Say(ann, "# letmein", 0);
    Say(ann, "#xletmein", 0);
    EXPECT_FALSE(ann->IsHighRank());
    Reset();
    Say(ann, "#letmein please", 0);
    EXPECT_TRUE(ann->IsHighRank());
    EXPECT_EQ(Notices(ann), (std::vector<std::pair<int, int>>{{5, ann->id}}));
    for (const std::string& l : services.LogLines()) EXPECT_EQ(l.find("letmein"), std::string::npos) << l;

    // A long code in mixed case works as configured, and a near miss is not logged either.
    Player* bob = InMission(2, "Bob", 40, 40);
    server->cheatCodes.SetCode("#Open-Sesame-42");
    Reset();
    for (const char* typed : {"#open-sesame-42", "#Open-Sesame-4", "#Open-Sesame"}) Say(bob, typed, 0);
    EXPECT_FALSE(bob->IsHighRank());
    Say(bob, "#Open-Sesame-42", 0);
    EXPECT_TRUE(bob->IsHighRank());
    for (const std::string& l : services.LogLines()) EXPECT_EQ(l.find("esame"), std::string::npos) << l;
    EXPECT_TRUE(Logged("Bob: (a chat command)"));

    Reset();
    const int32_t money = ann->money;
    Say(ann, "#create 500 Gold", 0);
    EXPECT_EQ(ann->money, money + 500);
    EXPECT_EQ(Notices(ann), (std::vector<std::pair<int, int>>{{7, ann->id}}));
    Say(ann, "#create 5000 gold", 0);
    EXPECT_EQ(ann->money, money + 5500);
    ann->money = INT32_MAX - 10;
    Say(ann, "#create 500 Gold", 0);
    EXPECT_EQ(ann->money, INT32_MAX);

    const int units = ann->units->GetCount();
    Say(ann, "#summon 3 Wolf", 0);
    EXPECT_EQ(ann->units->GetCount(), units + 3);
    Say(ann, "#summon Wolf", 0);
    EXPECT_EQ(ann->units->GetCount(), units + 4);
    Say(ann, "#summon hero Man_Soldier", 0);
    ASSERT_EQ(ann->units->GetCount(), units + 5);
    int humans = 0;
    TokenIterator it;
    for (Token* t = it.First(ann->units); t; t = it.Next()) humans += static_cast<Unit*>(t)->IsHumanoid();
    EXPECT_EQ(humans, 2);
    Say(ann, "#summon 900 Wolf", 0);
    EXPECT_LE(ann->units->GetCount(), units + 5 + 100);
}

TEST_F(ChatTest, HostCommandsComeOnlyFromTheLoopbackHost) {
    Player* bob = InMission(2, "Bob", 40, 40);
    Say(bob, "#kick Ann", 0);
    g_serverDriver.Pump();
    EXPECT_TRUE(g_serverDriver.FindByPlayer(ann->id));
    g_serverDriver.FindByPlayer(bob->id)->SetLoopback(true);
    Say(bob, "#kick Ann", 0);
    g_serverDriver.Pump();
    EXPECT_FALSE(g_serverDriver.FindByPlayer(ann->id));
}

// The host's kick tells the kicked player before his connection closes
// (what goes to the host takes the loop-back link, which the fixture does
// not see); the consoles' other commands are no chat commands.
TEST_F(ChatTest, TheHostsKickTellsTheKickedPlayerFirstAndCurseIsNoChatCommand) {
    Player* bob = InMission(2, "Bob", 40, 40);
    g_serverDriver.FindByPlayer(bob->id)->SetLoopback(true);
    const uint32_t annLink = g_serverDriver.FindByPlayer(ann->id)->GetConnectionId();
    auto* annHero = static_cast<Human*>(ann->hero);
    annHero->experience = 700;
    EXPECT_EQ(LocatePlayer(*ann), "Ann (" + std::to_string(ann->hero->position->GetX()) + "," +
                                      std::to_string(ann->hero->position->GetY()) + ")");

    Say(bob, "#curse " + std::to_string(ann->id), 0);
    EXPECT_EQ(annHero->experience, 700) << "curse is the server consoles' command";

    Reset();
    Say(bob, "#kick Ann", 0);
    g_serverDriver.Pump();
    std::vector<uint32_t> told;
    for (const Out& o : Messages())
        if (o.command == GM_ReportPlayerKicked && o.text == "Ann") told.push_back(o.connection);
    EXPECT_EQ(told, std::vector<uint32_t>{annLink});
    EXPECT_FALSE(g_serverDriver.FindByPlayer(ann->id));
    EXPECT_TRUE(Logged("Player Ann kicked from server"));
    EXPECT_EQ(LocatePlayer(*ann), "") << "no connection, no place";
}

TEST_F(ChatTest, ACountIsTakenOnlyBeforeABlank) {
    struct Case {
        const char* in;
        int count;
        const char* rest;
    };
    for (const Case& k : {Case{"3 Wolf", 3, "Wolf"}, Case{"Wolf", 1, "Wolf"}, Case{"0 Wolf", 1, "0 Wolf"},
                          Case{"3x Wolf", 1, "3x Wolf"}, Case{"12", 1, "12"}}) {
        std::string s = k.in;
        EXPECT_EQ(ParseCount(s), k.count) << k.in;
        EXPECT_EQ(s, k.rest);
    }
}

// ---------------------------------------------------------------- outcome

TEST_F(OrderTest, TheOutcomeReportsALossOnceAndAWinOnlyAtOne) {
    auto failures = [&] {
        std::vector<int> v;
        for (const Out& o : MessagesTo(ann))
            if (o.command == GM_ReportMissionFailed || o.command == GM_ReportMissionComplete)
                v.push_back(static_cast<int>(o.command * 1000 + o.a));
        return v;
    };
    g_serverAI->missionComplete = 2;
    server->CheckAllOutcomes();
    EXPECT_TRUE(failures().empty());
    g_serverAI->missionComplete = 1;
    server->CheckAllOutcomes();
    server->CheckAllOutcomes();
    EXPECT_EQ(failures(), (std::vector<int>{181000}));

    // A failure value of 1 is reported once, not every cycle.
    ann->missionState = 0;
    g_serverAI->missionComplete = 0;
    g_serverAI->missionFailed = 1;
    Reset();
    server->CheckAllOutcomes();
    server->CheckAllOutcomes();
    EXPECT_EQ(failures(), (std::vector<int>{180001}));
}

TEST_F(OrderTest, AFallenHeroRisesAfterItsPlayerAsks) {
    hero->hitPoints = -45;
    Reset();
    server->CheckAllOutcomes();
    EXPECT_EQ(ann->missionState, 2);
    MsgParams fallen;
    fallen.command = CM_FallenHero;
    From(ann, fallen);
    EXPECT_EQ(ann->respawnRequested, 1);
    server->CheckAllOutcomes();
    EXPECT_EQ(ann->respawnRequested, 0);
    EXPECT_EQ(ann->missionState, 0);
    EXPECT_EQ(hero->hitPoints, hero->maxHitPoints);
    EXPECT_FALSE(hero->IsOffMap());
}

// A hero request for a fallen hero must not raise it where it lies: off the
// map, in the dead list, with the mission lost. It rises only by request 75,
// once, paying the death penalty once.
TEST_F(OrderTest, AHeroRequestDoesNotRaiseAFallenHero) {
    auto* human = static_cast<Humanoid*>(hero);
    human->skillExperience[1] = 1000;
    hero->hitPoints = -50;
    for (int i = 0; i < 32 && hero->action != Unit::kActionDead; ++i) server->FrameStep();
    ASSERT_EQ(hero->action, Unit::kActionDead);
    ASSERT_TRUE(g_deadBodyList && g_deadBodyList->FindNode(hero));
    server->CheckAllOutcomes();
    ASSERT_EQ(ann->missionState, 2);
    Reset();

    MsgParams again;
    again.command = CM_HeroSettings;
    for (int i = 0; i < 6; ++i) again.SetByte(i, i < 4 ? 25 : 1);
    From(ann, again);
    EXPECT_TRUE(LoggedStarting("Request refused from player " + std::to_string(ann->id) + " (Ann): command 72:"))
        << services.LogLines().size();
    EXPECT_LE(hero->hitPoints, 0);
    EXPECT_EQ(hero->action, Unit::kActionDead);
    EXPECT_EQ(human->skillExperience[1], 1000) << "no death penalty for the refused request";
    EXPECT_TRUE(UnitChangesTo(ann).empty());

    MsgParams fallen;
    fallen.command = CM_FallenHero;
    From(ann, fallen);
    server->CheckAllOutcomes();
    EXPECT_EQ(ann->missionState, 0);
    EXPECT_EQ(hero->hitPoints, hero->maxHitPoints);
    EXPECT_FALSE(g_deadBodyList->FindNode(hero));
    EXPECT_TRUE(g_unitList->FindNode(hero));
    EXPECT_EQ(human->skillExperience[1], 900) << "the penalty is paid once";
}

// The mission entry sends the whole world: a player already served it on
// this admission is refused, whatever it asked in between, until it joins
// again or the next map runs.
TEST_F(OrderTest, TheWorldIsSentOncePerAdmissionAndMap) {
    auto bytesTo = [&](Player* p) {
        CBufferManager* c = g_serverDriver.FindByPlayer(p->id);
        g_serverDriver.FlushAll();
        size_t n = 0;
        for (const auto& s : transport.sent)
            if (c && s.connectionId == c->GetConnectionId()) n += static_cast<size_t>(s.block.writePos);
        return n;
    };
    MsgParams enter;
    enter.command = CM_EnterMission;
    NetMessage stop;
    stop.command = CM_StopReports;
    for (int i = 0; i < 3; ++i) {
        From(ann, stop);
        From(ann, enter);
    }
    EXPECT_TRUE(LoggedStarting("Request refused from player " + std::to_string(ann->id) + " (Ann): command 4:"));
    EXPECT_LT(bytesTo(ann), 200u) << "the world went out again";

    // Back on a new connection, the player is served the world once more.
    Reset();
    g_serverDriver.MarkDead(g_serverDriver.FindByPlayer(ann->id));
    g_serverDriver.Pump();
    ASSERT_EQ(Join(7, "Ann", ann->heroId[0], ann->heroId[1]), ann);
    From(ann, enter);
    const size_t world = bytesTo(ann);
    EXPECT_GT(world, 1000u);
    From(ann, enter);
    EXPECT_EQ(bytesTo(ann), world);

    // The next map is entered as any first one.
    server->UnloadMap();
    LoadMap();
    Reset();
    server->CreateHero(ann, 25, 25, 25, 25, 1, 0);
    From(ann, enter);
    EXPECT_GT(bytesTo(ann), 1000u);
}

class SinglePlayerTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        // The map's own switch makes the game a single-player one.
        kit::MapDescription map = kit::ReadMapSource(SourceDir() + "/data/maps/demo_small.json");
        map.playerSlots = 1;
        data.Write("scenario/demo_small.alm", kit::BuildMapFile(map));
        server.reset();
        server = std::make_unique<GameServer>();
        server->mapLoader.sides = {2, 6, 1};
        ASSERT_EQ(server->Init(GameServer::kSinglePlayer), 0);
        LoadMap();
    }
};

TEST_F(SinglePlayerTest, TheWorldAsksTheServicesForTheOneTownShop) {
    ASSERT_NE(server->serverShop, nullptr);
    EXPECT_EQ(Services().GetTownShop(), server->serverShop);
    EXPECT_EQ(Services().FindShopAt(0), server->serverShop) << "whatever the tile";
}

// A hero still in the town shop when the mission ends leaves it: kept as a
// customer, the shop would never restock for the next town.
TEST_F(SinglePlayerTest, AnUnloadTakesTheHeroOutOfTheTownShop) {
    Player* self = InMission(1, "Solo", 24, 30);
    ASSERT_TRUE(self && self->hero && server->serverShop);
    MsgObjectId enter;
    enter.command = CM_EnterShop;
    enter.objectId = static_cast<uint16_t>(self->hero->id);
    From(self, enter);
    ASSERT_EQ(server->serverShop->stock->customers, 1);
    server->UnloadMap();
    EXPECT_EQ(server->serverShop->stock->customers, 0);
    EXPECT_EQ(server->serverShop->stock->FindView(self->hero), nullptr);
}

TEST_F(SinglePlayerTest, ADeadHeroEndsTheMissionWithTwoThenZero) {
    Player* self = InMission(1, "Solo", 24, 30);
    ASSERT_TRUE(self && self->hero);
    self->hero->hitPoints = 0;
    Reset();
    server->CheckAllOutcomes();
    auto failures = [&] {
        std::vector<uint32_t> v;
        for (const Out& o : MessagesTo(self))
            if (o.command == GM_ReportMissionFailed) v.push_back(o.a);
        return v;
    };
    EXPECT_EQ(failures(), (std::vector<uint32_t>{2, 0}));
    server->CheckAllOutcomes();
    EXPECT_EQ(failures().size(), 2u);
}

// A network server that plays a map of one slot: its single-player requests
// are the loop-back player's alone; a remote player is refused them and
// joins as in a network game.
class OneSlotServerTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        kit::MapDescription map = kit::ReadMapSource(SourceDir() + "/data/maps/demo_small.json");
        map.playerSlots = 1;
        data.Write("scenario/demo_small.alm", kit::BuildMapFile(map));
        LoadMap();
        ASSERT_EQ(server->multiplayer, 0);
    }
};

TEST_F(OneSlotServerTest, SinglePlayerRequestsAreTheLoopbackPlayersAlone) {
    Player* eve = InMission(1, "Eve", 24, 30);
    Player* host = InMission(2, "Host", 26, 30);
    ASSERT_TRUE(eve && eve->hero && host && host->hero);
    g_serverDriver.FindByPlayer(host->id)->SetLoopback(true);
    const int32_t eveMoney = eve->money, hostMoney = host->money;
    const int eveUnits = eve->units->GetCount();
    for (Player* p : {eve, host}) {
        MsgParams money;
        money.command = CM_AddMoney;
        money.value1 = 2000000000;
        From(p, money);
        MsgText hire("Guard");
        hire.command = CM_HireUnit;
        hire.value = 1;
        From(p, hire);
        MsgText save(p == eve ? "eve" : "host");
        save.command = CM_SaveGame;
        From(p, save);
    }
    EXPECT_EQ(eve->money, eveMoney);
    EXPECT_EQ(eve->units->GetCount(), eveUnits);
    EXPECT_FALSE(std::filesystem::exists(data / "saves/eve.sav"));
    const std::string from = "Request refused from player " + std::to_string(eve->id) + " (Eve): ";
    EXPECT_TRUE(Logged(from + "command 62: money asked for by a remote player: single-player requests are the local "
                              "player's"));
    EXPECT_TRUE(LoggedStarting(from + "command 73: a hire asked for by a remote player"));
    EXPECT_TRUE(Logged(from + "command 7: save from a player who is not the host"));
    EXPECT_EQ(host->money, hostMoney + 2000000000);
    EXPECT_TRUE(std::filesystem::exists(data / "saves/host.sav"));

    // A second join by Eve's name from another connection, without her
    // hero-file ids, takes nothing over.
    Reset();
    Open(7);
    JoinOn(7, "Eve", 70, 70);
    EXPECT_EQ(RefusalCode(), 3);
    EXPECT_EQ(g_serverDriver.FindByPlayer(eve->id)->GetConnectionId(), 1u);
    Open(8);
    JoinOn(8, "Self", 80, 80);
    EXPECT_NE(g_playerList->FindByName("Self"), nullptr) << "no name is replaced for a remote player";
}

// ---------------------------------------------------------------- scenario keys

TEST_F(RequestTest, AScenarioKeyTakesTheVariantOfTheHerosLevel) {
    auto setKey = [](int row, int key) {
        auto& v = g_staticData.humans[static_cast<size_t>(row)].values;
        if (v.size() <= 24) v.resize(25);
        v[24] = key;
    };
    const int base = g_staticData.FindRowByName(CStaticData::Humans, "Man_Soldier");
    const int one = g_staticData.FindRowByName(CStaticData::Humans, "Man_Archer");
    const int three = g_staticData.FindRowByName(CStaticData::Humans, "Man_Priest");
    ASSERT_TRUE(base && one && three);
    setKey(base, 10040);
    setKey(one, 10041);
    setKey(three, 10043);
    EXPECT_EQ(ScenarioTypeFor(57, 4, true).row, three);
    EXPECT_EQ(ScenarioTypeFor(45, 4, true).row, base);  // 10042 is missing
    EXPECT_EQ(ScenarioTypeFor(35, 4, true).row, one);
    EXPECT_EQ(ScenarioTypeFor(20, 4, true).row, base);
    EXPECT_EQ(ScenarioTypeFor(250, 4, true).row, base);  // no variant 23
    EXPECT_EQ(ScenarioTypeFor(57, 6, false).row, 0);
}

}  // namespace

namespace {

// Campaign units by key for the local player.
// Between missions: a single-player server with no map, whose one player
// is the local player.
class ScenarioUnitTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        server.reset();
        server = std::make_unique<GameServer>();
        ASSERT_EQ(server->Init(GameServer::kSinglePlayer), 0);
        self = Join(1, "Solo");
        ASSERT_TRUE(self);
        ASSERT_TRUE(server->CreateHero(self, 25, 25, 25, 25, 1, 0));
        ASSERT_EQ(g_playerList->GetFirst(), self);
        auto setKey = [](const char* name, int key) {
            const int row = g_staticData.FindRowByName(CStaticData::Humans, name);
            ASSERT_NE(row, 0) << name;
            auto& v = g_staticData.humans[static_cast<size_t>(row)].values;
            if (v.size() <= 24) v.resize(25);
            v[24] = key;
        };
        setKey("Man_Archer", 10220);   // companion 22
        setKey("Man_Soldier", 10040);  // key 4, no variants
        Reset();
    }
    std::vector<Unit*> UnitsWithKey(uint16_t key) {
        std::vector<Unit*> out;
        TokenIterator it;
        for (Token* t = it.First(*self->units); t; t = it.Next())
            if (static_cast<Unit*>(t)->scenarioKey == key) out.push_back(static_cast<Unit*>(t));
        return out;
    }
    bool SegmentSent() {
        for (const Out& o : MessagesTo(self))
            if (o.command == GM_ReportNewSegment) return true;
        return false;
    }
    Player* self = nullptr;
};

TEST_F(ScenarioUnitTest, CompanionsJoinOnceAndTheHeroCountsAsTheFirst) {
    EXPECT_EQ(self->hero->scenarioKey, 21);
    const int before = self->units->GetCount();
    server->AddScenarioUnits(20, {21});
    EXPECT_EQ(self->units->GetCount(), before);
    EXPECT_TRUE(SegmentSent());

    server->AddScenarioUnits(20, {22});
    ASSERT_EQ(UnitsWithKey(22).size(), 1u);
    Unit* companion = UnitsWithKey(22)[0];
    EXPECT_EQ(companion->owner, self);
    ASSERT_TRUE(companion->group);
    EXPECT_TRUE(self->groups->Contains(companion->group));
    bool reported = false;
    for (const Out& o : UnitChangesTo(self)) reported |= o.unit == static_cast<uint16_t>(companion->id);
    EXPECT_TRUE(reported);

    server->AddScenarioUnits(20, {22});
    EXPECT_EQ(UnitsWithKey(22).size(), 1u);
}

// The inn finds its persons, the talk window its speakers and the client a
// monster's row by the reported type id; a row index there named the wrong
// unit, and a wolf of row 1 dying ended quest 1.
TEST_F(ScenarioUnitTest, ClientsKnowUnitsByTheirKeyNotTheirRow) {
    server->AddScenarioUnits(20, {22});
    ASSERT_EQ(UnitsWithKey(22).size(), 1u);
    Human soldier("Man_Soldier", 0, 0);
    Unit wolf("Wolf");
    ASSERT_NE(soldier.subtype, 0);
    ASSERT_NE(wolf.subtype, 0);
    ASSERT_TRUE(wolf.staticRow);
    struct Case {
        const char* what;
        const Unit* unit;
        int id;
    };
    for (const Case& c : {Case{"the hero", self->hero, 21}, Case{"a companion", UnitsWithKey(22)[0], 22},
                          Case{"a person of the map", &soldier, 10040},
                          Case{"a monster", &wolf, wolf.staticRow->Column(55)}})
        EXPECT_EQ(reports::ReportedTypeId(*c.unit), c.id) << c.what;
    EXPECT_NE(reports::ReportedTypeId(wolf), wolf.type);
    EXPECT_EQ(g_staticData.FindUnitTypeByKey(reports::ReportedTypeId(wolf)), wolf.type);
}

TEST_F(ScenarioUnitTest, OtherKeysAreShownForOneSegmentWhileHiredOnesStay) {
    const int before = self->units->GetCount();
    Reset();
    server->AddScenarioUnits(20, {4});
    EXPECT_EQ(self->units->GetCount(), before);
    std::vector<Out> changes = UnitChangesTo(self);
    ASSERT_EQ(changes.size(), 1u);
    // The shown unit's id goes back to the table at once.
    EXPECT_EQ(ObjectIdAllocate(), changes[0].unit);
    ObjectIdFree(changes[0].unit);
    EXPECT_TRUE(SegmentSent());

    server->HireUnits(20, {4});
    ASSERT_EQ(UnitsWithKey(4).size(), 1u);
    EXPECT_EQ(self->units->GetCount(), before + 1);
    EXPECT_TRUE(UnitsWithKey(4)[0]->group);
}

}  // namespace

// A cast from a pack piece broken off while its spell is on the way: the
// piece goes back to the pack (or, for a hero who died, into his sack),
// whether it is armour or a weapon, and whatever broke the cast.
TEST_F(OrderTest, ACastFromAPackPieceBrokenOffKeepsThePiece) {
    struct Case {
        const char* piece;
        bool dies;  // else the map changes
    } cases[] = {{"Leather Jerkin {castSpell=Lightning:20}", false},
                 {"Wood Staff {castSpell=Lightning:20}", false},
                 {"Leather Jerkin {castSpell=Lightning:20}", true},
                 {"Wood Staff {castSpell=Lightning:20}", true}};
    uint32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.piece) + (c.dies ? ", dies" : ", map change"));
        Player* p = InMission(id, "Caster" + std::to_string(id), 20 + 4 * static_cast<int>(id - 10), 40);
        ++id;
        ASSERT_TRUE(p && p->hero);
        Unit* caster = p->hero;
        Unit* target = server->CreateUnitNear("Wolf", caster, 0);
        ASSERT_TRUE(target);
        target->hitPoints = target->maxHitPoints = 30000;
        Item* piece = CreateItemFromName(c.piece);
        ASSERT_TRUE(piece && piece->FindCastSpellEffect());
        if (!caster->pack) caster->pack = new ItemList;
        caster->pack->InsertAt(0, piece);
        const int count = caster->pack->GetCount();
        MsgUnitOrder cast = Order(CM_ItemSpellAtUnit, {static_cast<uint16_t>(caster->id)}, 0, 0,
                                  static_cast<uint16_t>(target->id), 0);
        From(p, cast);
        ASSERT_EQ(caster->castItem, piece);
        for (int tick = 0; tick < 40 && caster->actionPhase != 5; ++tick) server->FrameStep();
        ASSERT_EQ(caster->actionPhase, 5u) << "on its way";
        if (c.dies) {
            caster->hitPoints = -50;
            for (int tick = 0; tick < 40 && caster->action != Unit::kActionDead; ++tick) server->FrameStep();
            ASSERT_EQ(caster->action, Unit::kActionDead);
            Sack* sack = dynamic_cast<Sack*>(g_serverMap->GetSackAt(*caster->position));
            ASSERT_TRUE(sack && sack->items);
            const auto& dropped = sack->items->Items();
            EXPECT_NE(std::find(dropped.begin(), dropped.end(), piece), dropped.end());
        } else {
            server->UnloadMap();
            LoadMap();
            const auto& items = caster->pack->Items();
            EXPECT_EQ(caster->pack->GetCount(), count);
            EXPECT_NE(std::find(items.begin(), items.end(), piece), items.end());
        }
        EXPECT_EQ(caster->castItem, nullptr);
        EXPECT_EQ(caster->castSpell, nullptr);
    }
}
