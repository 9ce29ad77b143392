// The shop's panels and totals: where a dragged item may go and what is
// reported to the server, the prices the tags show, what a purchase needs,
// the counter's five stacks and a bag longer than its cells.
#include "tests/campaign/shop_fixture.h"

namespace shop_test {
namespace {

// Drags, double-clicks and server lists are played against an open shop, and the tests compare
// where the items lie afterwards with the moves that were reported. A move reads as source place,
// index, target place, index and count, where 2 is the bag, 4 the counter and 5 onwards the
// shelves from shelf 0. A shelf's index in a move is the goods' position in the server's list, not
// the cell they are shown in. The recorded calls are cleared after the preparation, so that only
// the action under test is compared. Prices, totals, sorting and undo are checked on the same
// lists.
enum class Place { kShelf, kBag, kCounter, kKeeper, kMenu, kHeroView };

// Tests start with the shop open and shelf 0 stocked. The table tests repeat these steps for each
// row, since gtest calls SetUp only once per test.
class Shop : public ShopTest {
protected:
    void SetUp() override {
        ShopTest::SetUp();
        Open();
        StockShelf0();
    }
    // The keeper, the menu and the hero view have no cells, so one fixed point stands for each and
    // the cell is ignored.
    std::pair<int, int> Point(Place p, int cell) const {
        switch (p) {
            case Place::kShelf: return ShelfCell(cell);
            case Place::kBag: return BagCell(cell);
            case Place::kCounter: return CounterCell(cell);
            case Place::kKeeper: return {320, 150};
            case Place::kMenu: return {560, 120};
            case Place::kHeroView: return {560, 380};
        }
        return {};
    }
    // Where an item of the id lies now: the place and its index, or none.
    std::pair<Place, int> Find(uint16_t id) const {
        // The counter is searched first because a split stack has the same id in two places: after
        // one of two bows is moved, id 102 is on the counter and still on the shelf, and the moved
        // one is wanted.
        const std::pair<Place, ItemList*> lists[] = {
            {Place::kCounter, &Counter()}, {Place::kBag, &hero->items}, {Place::kShelf, &Shelf(0)}};
        // Only items with a count above 0 match, since a shelf cell emptied by a drag stays in the
        // list with its id.
        for (const auto& [place, list] : lists)
            for (size_t i = 0; i < list->size(); ++i)
                if ((*list)[i]->id == id && (*list)[i]->count > 0) return {place, int(i)};
        // The keeper with index -1 stands for not found; no row expects it, so a lost item fails
        // the comparison.
        return {Place::kKeeper, -1};
    }
};

// Shelf 0 after sorting: bows x2 (server index 1), axe (0), helmet (2).
// The bag: sword, potions x3, ring, shield, money. The counter cases start
// with the axe and the shield on it.
TEST_F(Shop, DragsBetweenEveryPairOfPlacesEndWhereTheRulesSayAndReportWhatMoved) {
    // The cell aimed at (toCell) and the cell reached (index) are kept apart, because the shop may
    // choose another one: goods for the shelf return to their own cell wherever they are dropped.
    struct Case {
        const char* name;
        bool counterFirst;
        Place from;
        int fromCell;
        Place to;
        int toCell;
        uint16_t id;
        Place lands;
        int index;
        std::vector<std::vector<int>> moves;
    };
    // The axe is shown in cell 1 but is first in the server's list, so its move is {5, 0, 4, 0,
    // 1}. A shelf item that comes back reports nothing, while a bag or counter item that comes
    // back reports a move onto its own place, such as {2, 0, 2, 0, 1}.
    const Case cases[] = {
        {"shelf to counter", false, Place::kShelf, 1, Place::kCounter, 0, 101, Place::kCounter, 0, {{5, 0, 4, 0, 1}}},
        {"one of a shelf stack to counter", false, Place::kShelf, 0, Place::kCounter, 2, 102, Place::kCounter, 0,
         {{5, 1, 4, 0, 1}}},
        {"shelf to bag is refused", false, Place::kShelf, 1, Place::kBag, 0, 101, Place::kShelf, 1, {}},
        {"shelf to shelf goes back into its cell", false, Place::kShelf, 1, Place::kShelf, 2, 101, Place::kShelf, 1, {}},
        {"shelf to keeper comes back", false, Place::kShelf, 1, Place::kKeeper, 0, 101, Place::kShelf, 1, {}},
        {"shelf to menu comes back", false, Place::kShelf, 1, Place::kMenu, 0, 101, Place::kShelf, 1, {}},
        {"shelf to the hero view comes back", false, Place::kShelf, 1, Place::kHeroView, 0, 101, Place::kShelf, 1, {}},
        {"bag to counter", false, Place::kBag, 0, Place::kCounter, 0, 1, Place::kCounter, 0, {{2, 0, 4, 0, 1}}},
        {"bag to shelf is refused", false, Place::kBag, 0, Place::kShelf, 0, 1, Place::kBag, 0, {{2, 0, 2, 0, 1}}},
        {"bag to bag before the money", false, Place::kBag, 0, Place::kBag, 3, 1, Place::kBag, 3, {{2, 0, 2, 3, 1}}},
        {"bag to keeper comes back", false, Place::kBag, 0, Place::kKeeper, 0, 1, Place::kBag, 0, {{2, 0, 2, 0, 1}}},
        {"own goods from counter to bag", true, Place::kCounter, 1, Place::kBag, 0, 4, Place::kBag, 0, {{4, 1, 2, 0, 1}}},
        {"own goods from counter to shelf are refused", true, Place::kCounter, 1, Place::kShelf, 0, 4, Place::kCounter, 1,
         {{4, 1, 4, 1, 1}}},
        {"shop goods from counter to shelf", true, Place::kCounter, 0, Place::kShelf, 0, 101, Place::kShelf, 1,
         {{4, 0, 5, 0, 1}}},
        {"shop goods from counter to bag are refused", true, Place::kCounter, 0, Place::kBag, 0, 101, Place::kCounter, 0,
         {{4, 0, 4, 0, 1}}},
        {"counter to counter", true, Place::kCounter, 0, Place::kCounter, 0, 101, Place::kCounter, 0, {{4, 0, 4, 0, 1}}},
        {"counter to menu comes back", true, Place::kCounter, 0, Place::kMenu, 0, 101, Place::kCounter, 0,
         {{4, 0, 4, 0, 1}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each row gets a fresh shop, so no goods are left over from the row before. The TearDown
        // that gtest runs at the end then matches the last SetUp.
        ShopTest::TearDown();
        ShopTest::SetUp();
        Open();
        StockShelf0();
        // Puts the axe (id 101) first and the shield (id 4) second on the counter, one piece from
        // the shop and one of the player's own.
        if (k.counterFirst) {
            Drag(ShelfCell(1), CounterCell(0));
            Drag(BagCell(3), CounterCell(1));
            ASSERT_EQ(IdsOf(Counter()), (std::vector<uint16_t>{101, 4}));
        }
        g_seamCalls.clear();
        Drag(Point(k.from, k.fromCell), Point(k.to, k.toCell));
        EXPECT_EQ(window.GetCarriedItem().item, nullptr) << "nothing stays on the pointer";
        const auto [place, index] = Find(k.id);
        EXPECT_EQ(int(place), int(k.lands));
        EXPECT_EQ(index, k.index);
        EXPECT_EQ(Moves(), k.moves);
    }
}

TEST_F(Shop, AStackTakenWholeLeavesAnEmptyCellThatTheGoodsRefill) {
    // With shift the whole stack of two bows is taken instead of one piece. The cell remains with
    // count 0, so the other goods keep their cells.
    Drag(ShelfCell(0), CounterCell(0), /*shift=*/true);
    ASSERT_EQ(CountsOf(Shelf(0)), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(Shelf(0)[0]->code, 0) << "an empty cell, without picture or price";
    EXPECT_EQ(CountsOf(Counter()), (std::vector<int>{2}));
    // Dropped on cell 3, the bows still refill cell 0, which was kept for them.
    Drag(CounterCell(0), ShelfCell(3), /*shift=*/true);
    EXPECT_TRUE(Counter().empty());
    EXPECT_EQ(IdsOf(Shelf(0)), (std::vector<uint16_t>{102, 101, 103}));
    EXPECT_EQ(CountsOf(Shelf(0)), (std::vector<int>{2, 1, 1}));
    EXPECT_EQ(Shelf(0)[0]->code, kBowCode);
}

TEST_F(Shop, GoodsComingBackAfterTheServerRelistedTheShelfNeverJoinOtherGoods) {
    Drag(ShelfCell(1), CounterCell(0));
    ASSERT_EQ(IdsOf(Counter()), (std::vector<uint16_t>{101}));
    // Another customer's trade relists the shelf: the axe's old cell now holds the helmet.
    List(5, {Goods(102, kBowCode, 50, 2), Goods(103, kHelmCode, 3000)});
    ASSERT_EQ(IdsOf(Shelf(0)), (std::vector<uint16_t>{102, 103}));
    // The returning axe is matched by what it is, not by the cell it left. Its id is no longer in
    // the list, so it is added at the end as the third entry and the helmet's count stays 1.
    Drag(CounterCell(0), ShelfCell(3));
    EXPECT_TRUE(Counter().empty());
    EXPECT_EQ(IdsOf(Shelf(0)), (std::vector<uint16_t>{102, 103, 101}));
    EXPECT_EQ(CountsOf(Shelf(0)), (std::vector<int>{2, 1, 1}));
}

TEST_F(Shop, GoodsAreSortedFightersFirstThenClassKindGroupAndPrice) {
    // The bow comes first, then the axe of 15 before the axe of 20, then the helmet. The scroll
    // made with a last argument of 4 goes to the end; in the counter test a scroll without it
    // sorts first.
    List(6, {Goods(1, kHelmCode, 10), Goods(2, kAxeCode, 20), Goods(3, kBowCode, 90), Goods(4, kScrollCode, 5, 1, 4),
             Goods(5, kAxeCode, 15)});
    EXPECT_EQ(IdsOf(Shelf(1)), (std::vector<uint16_t>{3, 5, 2, 1, 4}));
    // Each remembers its place in the server's list for the moves.
    std::vector<int> serverIndex;
    for (const CClientItem* i : Shelf(1)) serverIndex.push_back(i->listIndex);
    // These are positions in the list as it was sent: the bow was third and so keeps 2. Sorting
    // must not alter them, because moves are reported with them.
    EXPECT_EQ(serverIndex, (std::vector<int>{2, 4, 1, 0, 3}));
    for (const CClientItem* i : Shelf(1)) EXPECT_EQ(i->containerKind, 6);
}

// The server keeps goods that do not stack apart, so two equal ones stand in
// two cells side by side; the one dragged is the one that leaves its cell.
TEST_F(Shop, OfTwoEqualGoodsTheDraggedCellIsTheOneTaken) {
    struct Case {
        const char* name;
        Place from;
        uint16_t dragged;
        std::vector<uint16_t> ids;  // what stays in the place
        std::vector<int> counts;
        std::vector<int> move;
    };
    // A shelf keeps the emptied cell, so id 2 stays with count 0, while the bag drops the entry
    // and its list gets shorter. In both rows the move names index 1, the dragged twin, and not
    // the equal item at 0.
    const Case cases[] = {
        {"the second of two axes on a shelf", Place::kShelf, 2, {1, 2}, {1, 0}, {6, 1, 4, 0, 1}},
        {"the second of two swords in the bag", Place::kBag, 6, {1, 2, 3, 4, 5}, {1, 3, 1, 1, 2500}, {2, 1, 4, 0, 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ShopTest::TearDown();
        ShopTest::SetUp();
        Open();
        List(6, {Goods(1, kAxeCode, 20), Goods(2, kAxeCode, 20)});
        ChooseShelf(1);
        // A copy of the sword with an id of its own is placed right behind it. The list is changed
        // behind the panel's back, so the panel has to be refreshed before the drag.
        auto* twin = new CClientItem(*hero->items[0]);
        twin->id = 6;
        hero->items.insert(hero->items.begin() + 1, twin);
        shop->BagPanel()->Refresh();
        g_seamCalls.clear();
        Drag(Point(k.from, 1), CounterCell(0));
        EXPECT_EQ(IdsOf(Counter()), (std::vector<uint16_t>{k.dragged}));
        const ItemList& place = k.from == Place::kShelf ? Shelf(1) : hero->items;
        EXPECT_EQ(IdsOf(place), k.ids);
        EXPECT_EQ(CountsOf(place), k.counts);
        EXPECT_EQ(Moves(), (std::vector<std::vector<int>>{k.move}));
    }
}

TEST(ShopPrices, TagsAreChosenByTheFullPriceAndOwnGoodsShowHalf) {
    struct Case {
        int price;
        int type;
        int tag;
        int shown;
    };
    // The tag index is the number of digits less one, up to 6: 9 gives 0, 10 gives 1, and 1000000
    // and 123456789 both give 6. Type 2, the player's own goods, shows half the price rounded up,
    // so 5 shows 3 and 999999 shows 500000. The tag still follows the full price: 10 shows 5 on
    // tag 1.
    for (const Case& k : {Case{9, 5, 0, 9}, Case{0, 5, 0, 0}, Case{10, 2, 1, 5}, Case{1, 2, 0, 1}, Case{5, 2, 0, 3},
                          Case{1000000, 5, 6, 1000000}, Case{123456789, 6, 6, 123456789}, Case{999999, 2, 5, 500000}}) {
        SCOPED_TRACE(k.price);
        CClientItem item;
        SetPrice(item, k.price);
        item.containerKind = k.type;
        EXPECT_EQ(CShopItemPanel::TagIndex(k.price), k.tag);
        EXPECT_EQ(CShopItemPanel::ShownPrice(item), k.shown);
    }
}

TEST_F(Shop, TotalsAndAPurchaseOnlyTheMoneyCovers) {
    struct Case {
        const char* name;
        int money;
        std::vector<CClientItem*> counter;
        int cost, proceeds, balance, bought;
    };
    // The two helpers differ in the containerKind they set, and that alone decides whether an item
    // counts towards the proceeds or the cost.
    auto mine = [](uint16_t id, int price, int count) {
        CClientItem* i = Goods(id, kHelmCode, price, count);
        i->containerKind = kPlaceBag;
        return i;
    };
    auto goods = [](uint16_t id, int price, int count) {
        CClientItem* i = Goods(id, kAxeCode, price, count);
        i->containerKind = 5;
        return i;
    };
    // The balance is money plus proceeds plus the negative cost, but a purchase looks at the money
    // alone: 10 + 50 - 20 leaves 40 and is still refused, because 10 does not cover 20. Halves are
    // rounded for each piece, so three items of price 5 bring 3 * 3 = 9, not half of 15.
    const Case cases[] = {
        {"money just covers", 100, {goods(1, 100, 1)}, -100, 0, 0, 1},
        {"one short", 99, {goods(1, 100, 1)}, -100, 0, -1, 0},
        {"proceeds do not pay", 10, {mine(2, 100, 1), goods(1, 20, 1)}, -20, 50, 40, 0},
        {"three own of price 5", 0, {mine(2, 5, 3)}, 0, 9, 9, 0},
        {"own of price 1", 0, {mine(2, 1, 1)}, 0, 1, 1, 0},
        {"a stack is priced by its count", 500, {goods(1, 120, 3)}, -360, 0, 140, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        own->money = k.money;
        List(4, k.counter);
        // Clears the shelf bits as well, so that the whole flag word can be compared with the
        // expected reaction below.
        shop->KeeperView()->SetFlags(0);
        // The totals are read after Buy on purpose: sending a purchase leaves them as they were.
        const int sent = shop->Buy();
        EXPECT_EQ(shop->Cost(), k.cost);
        EXPECT_EQ(shop->Proceeds(), k.proceeds);
        EXPECT_EQ(shop->Balance(), k.balance);
        EXPECT_EQ(sent, k.bought);
        // Nothing to buy is no refusal either.
        const uint32_t reaction = k.cost == 0 ? 0 : k.bought ? CShopKeeperView::kYes : CShopKeeperView::kNo;
        EXPECT_EQ(shop->KeeperView()->Flags(), reaction);
    }
}

TEST_F(Shop, TheCounterHoldsFiveStacksAndMergesMoreOfOne) {
    // Sorted: scroll 204, the class-1 goods 205, 206, bow 203, axe 202, helmets 201.
    List(6, {Goods(201, kHelmCode, 10, 9), Goods(202, kAxeCode, 10), Goods(203, kBowCode, 10), Goods(204, kScrollCode, 10),
             Goods(205, 0x1103, 10), Goods(206, 0x1104, 10)});
    ChooseShelf(1);
    ASSERT_EQ(IdsOf(Shelf(1)), (std::vector<uint16_t>{204, 205, 206, 203, 202, 201}));
    // All five are dropped on cell 4, yet they line up from the first free place. Cell 4 of the
    // shelf, the axe, is left out to be the sixth kind.
    for (int cell : {0, 1, 2, 3, 5}) Drag(ShelfCell(cell), CounterCell(4));
    ASSERT_EQ(Counter().size(), 5u);
    Drag(ShelfCell(4), CounterCell(4));
    EXPECT_EQ(Counter().size(), 5u);
    EXPECT_EQ(Shelf(1)[4]->count, 1) << "a sixth kind of goods goes back to its shelf";
    // A full counter still accepts goods it already holds. The helmet is dropped on cell 0 but
    // joins its stack at index 4, and two of nine taken leave 7.
    Drag(ShelfCell(5), CounterCell(0));
    ASSERT_EQ(Counter().size(), 5u);
    EXPECT_EQ(Counter()[4]->id, 201);
    EXPECT_EQ(Counter()[4]->count, 2) << "a second helmet joins the first";
    EXPECT_EQ(Shelf(1)[5]->count, 7);
}

TEST_F(Shop, ABagLongerThanItsCellsTakesGoodsBackBeforeItsMoneyAndStaysFilled) {
    // Six items with different codes, so none of them stack, go in before the last entry. The bag
    // then has 11 entries and the money is still at the end.
    for (uint16_t id = 20; id < 26; ++id) {
        CClientItem* extra = Goods(id, uint16_t(0x1300 + id), 7);
        extra->containerKind = kPlaceBag;
        hero->items.insert(hero->items.end() - 1, extra);
    }
    shop->BagPanel()->Refresh();
    Drag(BagCell(1), CounterCell(0));  // one of the three potions
    ASSERT_EQ(CountsOf(Counter()), (std::vector<int>{1}));
    shop->Undo();
    EXPECT_TRUE(Counter().empty());
    EXPECT_EQ(hero->items[1]->count, 3) << "back into its stack";
    // Scrolled past the end, the bag is kept filled: 11 items from 6 on.
    *shop->BagPanel()->GetScrollOffset() = 9;
    shop->BagPanel()->Refresh();
    EXPECT_EQ(shop->BagPanel()->GetScroll(), 6);
    Drag(BagCell(0), CounterCell(0));
    EXPECT_EQ(shop->BagPanel()->GetScroll(), 5);
    g_seamCalls.clear();
    // Dropped on the money, it goes in before it.
    Drag(CounterCell(0), BagCell(4));
    ASSERT_EQ(hero->items.size(), 11u);
    EXPECT_TRUE(hero->items.back()->IsMoney());
    EXPECT_EQ(hero->items[9]->id, 22);
    EXPECT_EQ(Moves(), (std::vector<std::vector<int>>{{4, 0, 2, 9, 1}}));
}

TEST_F(Shop, UndoPutsGoodsBackOnTheirOwnShelvesAndShowsTheShelfItShowed) {
    List(7, {Goods(301, kHelmCode, 10)});
    Drag(ShelfCell(1), CounterCell(0));
    ChooseShelf(2);
    Drag(ShelfCell(0), CounterCell(0));
    ChooseShelf(1);
    // Each item is dropped on cell 0 and pushes the earlier ones back, so the counter holds the
    // sword, the helmet and the axe in that order.
    Drag(BagCell(0), CounterCell(0));
    ASSERT_EQ(Counter().size(), 3u);
    g_seamCalls.clear();
    shop->Undo();
    EXPECT_TRUE(Counter().empty());
    EXPECT_EQ(shop->ShelfPanel()->ShownShelf(), 1);
    EXPECT_EQ(CountsOf(Shelf(0)), (std::vector<int>{2, 1, 1}));
    EXPECT_EQ(CountsOf(Shelf(2)), (std::vector<int>{1}));
    EXPECT_EQ(hero->items[3]->code, kSwordCode) << "back in the bag before the money";
    // Undo keeps taking the first entry, so each move starts at index 0 of the counter. The sword
    // goes to bag index 3, before the money, the helmet to shelf 2 (place 7) and the axe to shelf
    // 0 (place 5).
    const std::vector<std::vector<int>> moves = {{4, 0, 2, 3, 1}, {4, 0, 7, 0, 1}, {4, 0, 5, 0, 1}};
    EXPECT_EQ(Moves(), moves);
}

TEST_F(Shop, TheServersCounterGoodsAreUndoneOntoTheShelfTheirTypeNames) {
    // The server's counter names the shelf only by the type; the shelf number stays 0.
    CClientItem* goods = Goods(401, kHelmCode, 10);
    // Place 7 means shelf 2, since the shelves start at 5. A return that went by the shelf number
    // would land on shelf 0, whose three entries are therefore checked too.
    goods->containerKind = 7;
    List(4, {goods});
    shop->Undo();
    EXPECT_TRUE(Counter().empty());
    EXPECT_EQ(IdsOf(Shelf(2)), (std::vector<uint16_t>{401}));
    EXPECT_EQ(Shelf(0).size(), 3u);
}

TEST_F(Shop, UndoEndsWhenTheCounterCannotBePickedUp) {
    Drag(ShelfCell(1), CounterCell(0));
    // The unit may not handle items: nothing can be picked up.
    Select(nullptr);
    // Undo empties the counter piece by piece, so it has to stop when a pick-up fails; repeating
    // until the counter is empty would never end here.
    shop->Undo();
    EXPECT_EQ(Counter().size(), 1u);
    EXPECT_EQ(window.GetCarriedItem().item, nullptr);
}

TEST_F(Shop, ADoubleClickMovesGoodsAtOnce) {
    // The first double-click sends the axe from the shelf to the counter and the second sends it
    // back to its own cell 1. Nothing may stay on the pointer.
    DoubleClick(ShelfCell(1));
    EXPECT_EQ(IdsOf(Counter()), (std::vector<uint16_t>{101}));
    DoubleClick(CounterCell(0));
    EXPECT_TRUE(Counter().empty());
    EXPECT_EQ(Shelf(0)[1]->count, 1);
    EXPECT_EQ(window.GetCarriedItem().item, nullptr);
}

TEST_F(Shop, AListForNoPlaceOfTheShopIsIgnoredAndAnUnknownShelfNeverIndexed) {
    // The counter is place 4 and the four shelves are 5 to 8, so 3 lies just below the shop's
    // places and 9 just above. Taken as a shelf, 9 would be index 4, one past the last.
    List(3, {Goods(1, kAxeCode, 5)});
    List(9, {Goods(2, kAxeCode, 5)});
    EXPECT_TRUE(Counter().empty());
    // Starts at 1 because the fixture has already stocked shelf 0.
    for (int s = 1; s < 4; ++s) EXPECT_TRUE(Shelf(s).empty());
}

}  // namespace
}  // namespace shop_test
