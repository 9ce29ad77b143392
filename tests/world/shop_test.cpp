#include "world/shop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "resources/random.h"
#include "services/recording_services.h"
#include "tests/world/demo_rules.h"
#include "tests/world/open_map.h"
#include "world/effect.h"
#include "world/equipment.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/world_lists.h"

namespace {

class ShopTest : public world_test::DemoRulesTest {
protected:
    void SetUp() override {
        SeedRandomWith(3);
        map = world_test::InstallOpenMap();
        CreateWorldLists();
        ServerFields().multiplayer = true;
        shop = std::make_unique<Shop>();
        // Shelf 1 potions, shelf 2 weapons, shelf 4 magic goods.
        shop->assortment[0].categoryMask = kShelfConsumables;
        shop->assortment[1].categoryMask = kShelfWeapons;
        shop->assortment[3].categoryMask = kShelfMagic;
        potion = Stock(0, Potion(5, 30));
        Stock(0, Potion(2, 80, "Potion Big Healing"));
    }
    void TearDown() override {
        Shop::SetTownAssortment(nullptr);
        shop.reset();
        for (auto& u : customers) UnlinkUnitFromWorld(u.get());
        customers.clear();
        players.clear();
        DestroyWorldLists();
        g_serverMap = nullptr;
        ServerFields().multiplayer = false;
    }
    static Item* Potion(int count, int32_t price, const char* name = "Potion Small Healing") {
        auto* item = new Item(Item::kPlainClass, MagicItemRow(name));
        item->count = static_cast<uint16_t>(count);
        item->value = price;
        return item;
    }
    Item* Stock(int shelf, Item* item) {
        item->shelf = static_cast<uint8_t>(shelf + 1);
        shop->stock->shelves[static_cast<size_t>(shelf)].items.push_back(item);
        return item;
    }
    Unit* Customer(int32_t money) {
        players.push_back(std::make_unique<Player>());
        Player* p = players.back().get();
        p->id = static_cast<int16_t>(players.size());
        p->money = money;
        p->receivesReports = 1;
        const int n = static_cast<int>(customers.size());
        customers.push_back(std::make_unique<Unit>(MapPos(20 + n % 150, 20 + n / 150, map.get()), p));
        Unit* u = customers.back().get();
        u->PlaceOnMapNear(u->position->GetX(), u->position->GetY(), 0);
        return u;
    }
    // Every stock item is shown by exactly viewCount views.
    void ExpectViewCounts() {
        for (const CMultiShopShelf& s : shop->stock->shelves)
            for (const Item* item : s.items) {
                int showing = 0;
                for (const CMultiShopInstance* v : shop->stock->views)
                    for (const CMultiShopShelf& vs : v->shelves)
                        showing += static_cast<int>(std::count(vs.items.begin(), vs.items.end(), item));
                EXPECT_EQ(item->viewCount, showing) << item->row->name;
            }
    }

    RecordingServices services;
    std::unique_ptr<ServerMap> map;
    std::unique_ptr<Shop> shop;
    std::vector<std::unique_ptr<Player>> players;
    std::vector<std::unique_ptr<Unit>> customers;
    Item* potion = nullptr;
};

// Two customers, step by step: (who, what, then the potion entry's count
// on the stock, how many stock entries shelf 1 holds, A's money).
TEST_F(ShopTest, TwoCustomersShareTheGoods) {
    Unit* a = Customer(1000);
    Unit* b = Customer(1000);
    enum Step { kEnter, kTakeAll, kBuy, kLeave };
    struct Case {
        Unit* who;
        Step step;
        int wantPotionCount;
        size_t wantEntries;
        int32_t wantMoneyA;
    } cases[] = {
        {a, kEnter, 5, 2, 1000},
        {b, kEnter, 5, 2, 1000},
        {a, kTakeAll, 0, 2, 1000},  // B still sees the entry, at count 0
        {a, kBuy, 0, 2, 850},
        {a, kLeave, 0, 2, 850},     // B's view still holds it
        {b, kLeave, 0, 1, 850},     // the last view gone: the entry goes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        switch (c.step) {
        case kEnter: shop->AddCustomer(c.who); break;
        case kTakeAll: EXPECT_EQ(shop->MoveItem(c.who, 5, 0, 4, 0, 99), 1); break;
        case kBuy: EXPECT_EQ(shop->Buy(c.who), 1); break;
        case kLeave: shop->RemoveCustomer(c.who); break;
        }
        EXPECT_EQ(shop->stock->shelves[0].items.size(), c.wantEntries);
        if (c.wantEntries == 2) { // else deleted with its entry
            EXPECT_EQ(potion->count, c.wantPotionCount);
        }
        EXPECT_EQ(a->owner->money, c.wantMoneyA);
        ExpectViewCounts();
    }
    ASSERT_NE(a->pack, nullptr);
    EXPECT_EQ(a->pack->GetCount(), 1);
    EXPECT_EQ(a->pack->Items().front()->count, 5);
    EXPECT_EQ(a->pack->Items().front()->owner, a->owner);
    EXPECT_EQ(shop->stock->customers, 0);
}

TEST_F(ShopTest, ShelvesRefuseTakesOfLessThanOnePiece) {
    Unit* a = Customer(100);
    shop->AddCustomer(a);
    services.ClearCalls();
    for (int amount : {0, -3}) EXPECT_EQ(shop->MoveItem(a, 5, 0, 4, 0, amount), 0);
    EXPECT_EQ(shop->MoveItem(a, 6, 7, 4, 0, 1), 0) << "an index off the shelf";
    EXPECT_EQ(potion->count, 5);
    EXPECT_EQ(services.CallsNamed("ReportShopShelves").size(), 3u) << "the source is shown again";
}

TEST_F(ShopTest, BuyingStopsAtTheFirstItemThePlayerCannotPay) {
    Stock(0, Potion(3, 30, "Potion Medium Healing"));
    Stock(0, Potion(3, 20, "Potion Small Mana"));
    Unit* a = Customer(100);
    shop->AddCustomer(a);
    for (int index : {0, 2, 1, 3}) ASSERT_EQ(shop->MoveItem(a, 5, index, 4, 99, 1), 1);  // 30, 30, 80, 20
    shop->Buy(a);
    EXPECT_EQ(a->owner->money, 40);
    CMultiShopInstance* view = shop->stock->FindView(a);
    ASSERT_EQ(view->counter.GetCount(), 2) << "the cheaper one after the dear one stays too";
    EXPECT_EQ(view->counter.Items().front()->GetPrice(), 80);
}

TEST_F(ShopTest, SellingPaysHalfRoundedUp) {
    struct Case {
        int32_t price;
        int count;
        int32_t wantPaid;
    } cases[] = {{7, 3, 11}, {1, 1, 1}, {0, 4, 0}, {30, 2, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.price);
        Unit* u = Customer(0);
        shop->AddCustomer(u);
        Item* own = Potion(c.count, c.price, "Potion Medium Healing");
        own->owner = u->owner;
        own->shelf = 0;
        shop->PutOnCounter(u, 0, own);
        shop->Sell(u);
        EXPECT_EQ(u->owner->money, c.wantPaid);
        shop->RemoveCustomer(u);
    }
}

// Only the customer's own goods leave the counter but by a purchase: the
// shop's unpaid goods, or another player's, stay where they are.
TEST_F(ShopTest, OnlyTheCustomersOwnGoodsLeaveTheCounterUnbought) {
    Unit* a = Customer(0);
    Unit* b = Customer(0);
    shop->AddCustomer(a);
    ASSERT_EQ(shop->MoveItem(a, 5, 0, 4, 0, 5), 1);  // five unpaid potions
    Item* own = Potion(2, 30, "Potion Medium Healing");
    own->owner = a->owner;
    shop->PutOnCounter(a, 1, own);
    Item* foreign = Potion(1, 30, "Potion Small Mana");
    foreign->owner = b->owner;
    shop->PutOnCounter(a, 2, foreign);
    EXPECT_EQ(shop->TakeFromCounter(a, 0, 5), nullptr) << "the shop's goods";
    EXPECT_EQ(shop->TakeFromCounter(a, 2, 1), nullptr) << "another player's goods";
    EXPECT_EQ(shop->TakeFromCounter(a, 7, 1), nullptr) << "off the counter";
    std::unique_ptr<Item> back(shop->TakeFromCounter(a, 1, 2));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->count, 2);
    CMultiShopInstance* view = shop->stock->FindView(a);
    ASSERT_EQ(view->counter.GetCount(), 2);
    EXPECT_EQ(view->counter.Items().front()->count, 5);
    EXPECT_EQ(a->owner->money, 0);
    // Back on a shelf the unpaid goods go, through the shop's own move.
    EXPECT_EQ(shop->MoveItem(a, 4, 0, 5, 0, 5), 1);
    EXPECT_EQ(potion->count, 5);
}

// The customer's own goods reach a shelf only by a sale: laid from the
// counter onto a shelf they would stay his there, come back to the counter
// as his and be sold again and again.
TEST_F(ShopTest, OwnGoodsReachAShelfOnlyBySale) {
    Unit* a = Customer(0);
    shop->AddCustomer(a);
    auto* sword = CreateItemFromName("Long Sword {health=5}");
    ASSERT_NE(sword, nullptr);
    sword->owner = a->owner;
    const int32_t sale = static_cast<int32_t>(sword->GetPrice() * 0.5 + 0.5);
    shop->PutOnCounter(a, 0, sword);
    services.ClearCalls();
    EXPECT_EQ(shop->MoveItem(a, 4, 0, 8, 0, 1), 0);
    EXPECT_EQ(services.CallsNamed("ReportShopTable").size(), 1u) << "the counter is shown again";
    CMultiShopInstance* view = shop->stock->FindView(a);
    EXPECT_EQ(view->counter.Items(), std::list<Item*>{sword});
    for (int round = 0; round < 2; ++round) {
        shop->MoveItem(a, 8, 0, 4, 0, 1);
        shop->Sell(a);
    }
    EXPECT_EQ(a->owner->money, sale) << "sold once";
    for (const CMultiShopShelf& s : shop->stock->shelves)
        for (const Item* item : s.items) EXPECT_EQ(item->owner, nullptr) << item->row->name;
    ExpectViewCounts();
}

// A stack of no pieces on the counter is neither sold nor bought; the rest
// of the counter is.
TEST_F(ShopTest, StacksOfNoPiecesAreNotTraded) {
    Unit* a = Customer(100);
    shop->AddCustomer(a);
    auto* empty = CreateItemFromName("Long Sword {health=5}");
    ASSERT_NE(empty, nullptr);
    empty->count = 0;
    empty->owner = a->owner;
    shop->PutOnCounter(a, 0, empty);
    Item* own = Potion(2, 30, "Potion Medium Healing");
    own->owner = a->owner;
    own->shelf = 0;
    shop->PutOnCounter(a, 1, own);
    EXPECT_EQ(shop->Sell(a), 1);
    EXPECT_EQ(a->owner->money, 130);
    CMultiShopInstance* view = shop->stock->FindView(a);
    ASSERT_EQ(view->counter.GetCount(), 1);
    EXPECT_EQ(view->counter.Items().front(), empty);

    Item* unpaid = Potion(0, 30, "Potion Small Mana");
    view->counter.Add(unpaid);
    EXPECT_EQ(shop->Buy(a), 1);
    EXPECT_EQ(a->owner->money, 130);
    EXPECT_EQ(view->counter.GetCount(), 2);
    EXPECT_EQ(services.LogLines().size(), 2u);
    shop->RemoveCustomer(a);
}

// Counts and purses are bounded: a sale that would carry a shelf's stack
// past 65,535 pieces starts a stack of its own, and a purse full to the
// brim stays full instead of wrapping to a debt.
TEST_F(ShopTest, NoSaleWrapsAStackOrAPurse) {
    potion->count = 65000;
    Unit* a = Customer(0x7FFFFFF0);
    shop->AddCustomer(a);
    Item* own = Potion(1000, 30);
    own->owner = a->owner;
    own->shelf = 0;
    shop->PutOnCounter(a, 0, own);
    shop->Sell(a);
    EXPECT_EQ(a->owner->money, 0x7FFFFFFF);
    EXPECT_EQ(potion->count, 65000);
    const std::vector<Item*>& shelf = shop->stock->shelves[0].items;
    ASSERT_EQ(shelf.size(), 3u);
    EXPECT_EQ(shelf.back()->count, 1000);
    ExpectViewCounts();
}

TEST_F(ShopTest, SoldGoodsFindTheirShelf) {
    Unit* a = Customer(0);
    Unit* b = Customer(0);
    shop->AddCustomer(a);
    shop->AddCustomer(b);
    // A magic sword goes to the shelf marked for magic goods.
    auto* sword = CreateItemFromName("Long Sword {health=5}");
    ASSERT_NE(sword, nullptr);
    ASSERT_FALSE(sword->IsStackable());
    sword->owner = a->owner;
    shop->PutOnCounter(a, 0, sword);
    // A potion like the stock's merges into it and every other view is told.
    Item* same = Potion(2, 30);
    same->owner = a->owner;
    same->shelf = 0;
    shop->PutOnCounter(a, 1, same);
    services.ClearCalls();
    shop->Sell(a);
    EXPECT_EQ(shop->stock->shelves[3].items.size(), 1u);
    EXPECT_EQ(potion->count, 7);
    bool bTold = false;
    for (const auto& call : services.CallsNamed("ReportShopShelves"))
        bTold |= call.ints[1] == RecordingServices::Address(b->owner);
    EXPECT_TRUE(bTold);
    ExpectViewCounts();

    shop->assortment[3].categoryMask = 0;  // no magic shelf: shelf 4 still
    auto* axe = CreateItemFromName("Axe {health=5}");
    axe->owner = a->owner;
    shop->PutOnCounter(a, 0, axe);
    shop->Sell(a);
    EXPECT_EQ(shop->stock->shelves[3].items.size(), 2u);
}

// A customer's own goods reach a shelf only by a sale: laid there from the
// counter they would stay his on the shelf, be taken back after a sale of
// their like and be sold again, for ever.
TEST_F(ShopTest, ACustomersOwnGoodsReachNoShelfUnsold) {
    Unit* a = Customer(0);
    shop->AddCustomer(a);
    auto* sword = CreateItemFromName("Long Sword {health=5}");
    ASSERT_NE(sword, nullptr);
    sword->owner = a->owner;
    shop->PutOnCounter(a, 0, sword);
    for (int shelfCode : {5, 8}) EXPECT_EQ(shop->MoveItem(a, 4, 0, shelfCode, 0, 1), 0);
    for (const CMultiShopShelf& s : shop->stock->shelves)
        for (const Item* item : s.items) EXPECT_EQ(item->owner, nullptr) << item->row->name;
    CMultiShopInstance* view = shop->stock->FindView(a);
    ASSERT_EQ(view->counter.GetCount(), 1) << "it stays on the counter";
    EXPECT_EQ(view->counter.Items().front()->owner, a->owner);
    // Sold once it is the shop's, and only bought back for money.
    shop->Sell(a);
    const int32_t paid = a->owner->money;
    EXPECT_GT(paid, 0);
    ASSERT_EQ(shop->MoveItem(a, 8, 0, 4, 0, 1), 1);
    EXPECT_EQ(shop->TakeFromCounter(a, 0, 1), nullptr);
    EXPECT_TRUE(!a->pack || a->pack->GetCount() == 0);
    EXPECT_EQ(a->owner->money, paid);
    shop->RemoveCustomer(a);
}

// A view closed without the customer's leave (his player stopped taking
// reports, the map ends) gives back what lay on its counter.
TEST_F(ShopTest, AViewClosedUnaskedGivesTheCounterBack) {
    Unit* a = Customer(0);
    shop->AddCustomer(a);
    ASSERT_EQ(shop->MoveItem(a, 5, 0, 4, 0, 2), 1);  // two of the shop's potions
    Item* own = Potion(3, 30, "Potion Medium Healing");
    own->owner = a->owner;
    shop->PutOnCounter(a, 1, own);
    // Closed without her leave, as when the map ends under her.
    shop->RemoveCustomer(a);
    EXPECT_EQ(shop->stock->customers, 0);
    ASSERT_NE(a->pack, nullptr);
    ASSERT_EQ(a->pack->GetCount(), 1) << "her own potions";
    EXPECT_EQ(a->pack->Items().front()->count, 3);
    EXPECT_EQ(potion->count, 5) << "the shop's back on the shelf";
}

TEST_F(ShopTest, CounterRequestsWithoutAViewAreLogged) {
    Unit* stranger = Customer(100);
    Item* own = Potion(1, 30);
    own->owner = stranger->owner;
    shop->PutOnCounter(stranger, 0, own);
    EXPECT_EQ(shop->MoveItem(stranger, 5, 0, 4, 0, 1), 0);
    EXPECT_EQ(shop->Buy(stranger), 0);
    EXPECT_EQ(services.LogLines().size(), 2u) << "buy and sell say nothing";
    for (const std::string& line : services.LogLines()) EXPECT_EQ(line, "Invalid shop transaction - no such customer");
    ASSERT_NE(stranger->pack, nullptr) << "the item goes back to its owner";
    EXPECT_EQ(stranger->pack->GetCount(), 1);
}

TEST_F(ShopTest, RestockWaitsForAnEmptyShop) {
    shop->assortment[0] = {1, 100000, 3, 0, static_cast<int32_t>(kCategoryArmor | 0x3F8000 | 0x7FFF)};
    Unit* a = Customer(0);
    shop->AddCustomer(a);
    EXPECT_EQ(shop->Restock(), 0);
    EXPECT_EQ(potion->count, 5) << "nothing changed";
    ServerFields().turn = 180;
    shop->Update();
    EXPECT_EQ(shop->stock->restockDue, 1);
    shop->RemoveCustomer(a);
    EXPECT_EQ(shop->stock->restockDue, 0) << "done when the last customer left";
    for (const Item* item : shop->stock->shelves[0].items) EXPECT_EQ(item->shelf, 1);
    EXPECT_FALSE(shop->stock->shelves[0].items.empty());
}

// A customer whose player no longer takes reports (its link dropped, kept
// for a return) is shown out with what lay on its counter: its own goods
// back in its bag, the shop's back on their shelf.
TEST_F(ShopTest, ACustomerShownOutKeepsHisGoods) {
    Unit* a = Customer(0);
    shop->AddCustomer(a);
    ASSERT_EQ(shop->MoveItem(a, 5, 0, 4, 0, 2), 1);
    Item* own = Potion(3, 30, "Potion Medium Healing");
    own->owner = a->owner;
    shop->PutOnCounter(a, 1, own);
    a->owner->receivesReports = 0;
    ServerFields().turn = 181;
    shop->Update();
    EXPECT_EQ(shop->stock->customers, 0);
    EXPECT_EQ(potion->count, 5) << "the shop's goods are on their shelf again";
    ASSERT_NE(a->pack, nullptr);
    ASSERT_EQ(a->pack->Items(), std::list<Item*>{own});
    EXPECT_EQ(own->count, 3);
}

// A second entry of a customer already inside opens no second view: one
// player asking again and again would fill the shop for everyone.
TEST_F(ShopTest, ACustomerInsideHasOneView) {
    Unit* a = Customer(0);
    for (int i = 0; i < 3; ++i) shop->AddCustomer(a);
    EXPECT_EQ(shop->stock->customers, 1);
    EXPECT_EQ(shop->stock->views.size(), 1u);
    ExpectViewCounts();
    shop->RemoveCustomer(a);
    EXPECT_EQ(shop->stock->customers, 0);
    EXPECT_EQ(shop->stock->FindView(a), nullptr);
    EXPECT_EQ(map->GetGroundUnitAt(*a->position), a) << "back on the map";
}

TEST_F(ShopTest, AFullShopKeepsTheUnitOnTheMap) {
    for (int i = 0; i < CMultiShopTemplate::kMaxViews; ++i) {
        Unit* u = Customer(0);
        shop->AddCustomer(u);
    }
    EXPECT_EQ(shop->stock->customers, CMultiShopTemplate::kMaxViews);
    EXPECT_EQ(map->GetGroundUnitAt(*customers[0]->position), nullptr) << "an admitted customer is off the map";
    Unit* late = Customer(0);
    shop->AddCustomer(late);
    EXPECT_EQ(map->GetGroundUnitAt(*late->position), late);
    shop->RemoveCustomer(late);
    EXPECT_EQ(map->GetGroundUnitAt(*late->position), late);
}

// The town shop of a single-player game draws its goods with the world's
// numbers: the next town entry finds other goods, and a game loaded with the
// world's numbers of its save restocks as the unbroken game does, not with
// the shelves of the visit before.
TEST_F(ShopTest, TheTownShopRestocksWithTheWorldsNumbers) {
    ServerFields().multiplayer = false;
    std::array<ShopAssortmentRow, 4> rows{};
    rows[0] = {1, 100000, 6, 2, static_cast<int32_t>(kShelfConsumables)};
    rows[1] = {1, 100000, 6, 1, static_cast<int32_t>(kShelfWeapons)};
    Shop::SetTownAssortment([&rows] { return rows.data(); });
    const auto goods = [this] {
        std::vector<std::string> out;
        for (const CMultiShopShelf& s : shop->stock->shelves)
            for (const Item* item : s.items)
                out.push_back(item->row->name + " " + std::to_string(item->count) + " " + std::to_string(item->GetPrice()));
        return out;
    };
    SeedRandomWith(1);
    ASSERT_EQ(shop->Restock(), 1);
    EXPECT_NE(GetRandomState(), 1u) << "the draws are the world's";
    const std::vector<std::string> first = goods();
    ASSERT_FALSE(first.empty());
    const uint32_t saved = GetRandomState();  // what a save keeps
    ASSERT_EQ(shop->Restock(), 1);
    const std::vector<std::string> second = goods();
    EXPECT_NE(second, first) << "the next town entry";
    SeedRandomWith(saved);  // the load
    ASSERT_EQ(shop->Restock(), 1);
    EXPECT_EQ(goods(), second) << "the loaded game goes on as the unbroken one";
}

}  // namespace
