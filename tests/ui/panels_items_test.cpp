// The item grid's list operations and the inventory bar on the hero's
// backpack: layout at each screen width, drags of items and money, drops on
// the arrows, shortcut keys and the refusals.
#include <new>

#include "platform/messages.h"
#include "tests/ui/panels_fixture.h"

namespace {

using namespace panels_test;

// Backpack: sword(1) potion x3(2) ring(3) shield(4) money 2500(5).
class ItemGridTest : public PanelsTest {};

TEST_F(ItemGridTest, InsertPlacesItemsAroundTheMoneyAndMergesStacks) {
    struct Case {
        const char* name;
        uint16_t code;
        int position;
        int wantIndex;
        std::vector<int> wantCounts;
    };
    const Case cases[] = {
        {"before money at -1", kGreatSwordCode, -1, 4, {1, 3, 1, 1, 1, 2500}},
        {"before money past the end", kGreatSwordCode, 9, 4, {1, 3, 1, 1, 1, 2500}},
        {"at the place asked", kGreatSwordCode, 1, 1, {1, 1, 3, 1, 1, 2500}},
        {"merged whatever the place", kPotionCode, 0, 1, {1, 5, 1, 1, 2500}},
        {"money merges into the heap", CClientItem::kMoneyCode, 0, 4, {1, 3, 1, 1, 2502}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseScreen(640, 480);
        const int index = inventory->InsertItem(MakeItem(90, c.code, 2 - (c.code == kGreatSwordCode)), c.position);
        EXPECT_EQ(index, c.wantIndex);
        EXPECT_EQ(Counts(), c.wantCounts);
    }
}

TEST_F(ItemGridTest, TakingFromStacksAndFromTheMoneyHeap) {
    struct Case {
        const char* name;
        int index;
        int count;
        int wantTaken;
        std::vector<int> wantCounts;
        bool wantElementItself;  // the list's own object came out
    };
    const Case cases[] = {
        {"part of a stack", 1, 2, 2, {1, 1, 1, 1, 2500}, false},
        {"whole stack removes it", 1, 3, 3, {1, 1, 1, 2500}, true},
        {"part of the money", 4, 1000, 1000, {1, 3, 1, 1, 1500}, false},
        {"all the money keeps an empty heap", 4, 2500, 2500, {1, 3, 1, 1, 0}, false},
        {"more than the heap gives the heap", 4, 3000, 2500, {1, 3, 1, 1, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseScreen(640, 480);
        CClientItem* element = Pack()[size_t(c.index)];
        CClientItem* taken = inventory->TakeItemCount(*element, c.count);
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->count, c.wantTaken);
        EXPECT_EQ(Counts(), c.wantCounts);
        EXPECT_EQ(taken == element, c.wantElementItself);
        delete taken;
    }
    // One unit by id: a stack of one hands out its own element.
    CClientItem* sword = Pack()[0];
    CClientItem* one = inventory->TakeItem(1);
    EXPECT_EQ(one, sword);
    EXPECT_EQ(Ids(), (std::vector<uint16_t>{2, 3, 4, 5}));
    delete one;
    EXPECT_EQ(inventory->TakeItem(77), nullptr);
}

TEST_F(ItemGridTest, ScrollStaysOnAFullLastPage) {
    // 5 cells at 640: five items need no scroll, six allow exactly one step.
    ASSERT_EQ(inventory->CellCount(), 5);
    inventory->ScrollForward();
    EXPECT_EQ(inventory->GetScroll(), 0);
    Pack().insert(Pack().begin(), MakeItem(20, kGreatSwordCode, 1));
    inventory->AttachUnit(hero);
    inventory->ScrollForward();
    inventory->ScrollForward();
    EXPECT_EQ(inventory->GetScroll(), 1);
    inventory->ScrollBack();
    inventory->ScrollBack();
    EXPECT_EQ(inventory->GetScroll(), 0);
    // A list that shrinks is clamped back when attached again.
    inventory->ScrollForward();
    delete Pack().front();
    Pack().erase(Pack().begin());
    inventory->AttachUnit(hero);
    EXPECT_EQ(inventory->GetScroll(), 0);
}

// The offset belongs to its unit: another unit has its own, and a unit made
// where a freed one lay (the same address) starts at the first item.
TEST_F(ItemGridTest, EachUnitKeepsItsOwnScrollAndANewUnitStartsAtTheFirstItem) {
    alignas(CUnit) unsigned char place[sizeof(CUnit)];
    const auto make = [&] {
        auto* unit = new (place) CUnit();
        for (uint16_t i = 0; i < 7; ++i) unit->items.push_back(MakeItem(uint16_t(30 + i), kSwordCode, 1));
        return unit;
    };
    CUnit* first = make();
    inventory->AttachUnit(first);
    inventory->ScrollForward();
    ASSERT_EQ(inventory->GetScroll(), 1);
    inventory->AttachUnit(hero);
    EXPECT_EQ(inventory->GetScroll(), 0) << "the hero's own";
    inventory->AttachUnit(first);
    EXPECT_EQ(inventory->GetScroll(), 1) << "kept for its unit";
    inventory->AttachUnit(nullptr);
    first->~CUnit();
    CUnit* second = make();
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    inventory->AttachUnit(second);
    EXPECT_EQ(inventory->GetScroll(), 0);
    inventory->AttachUnit(nullptr);
    second->~CUnit();
}

TEST_F(ItemGridTest, SparkleCountsOnlyMagicItemsInView) {
    inventory->LoadCellPictures();
    inventory->OnMessage(1025, 0, 0);
    inventory->OnMessage(1025, 0, 0);
    EXPECT_EQ(inventory->IsTwinkling(), 1);
    EXPECT_EQ(inventory->CellCounter(2), 2u);  // the ring
    EXPECT_EQ(inventory->CellCounter(0), 0u);
    for (int i = 0; i < 1024; ++i) {
        ASSERT_GE(inventory->SparkleX(i), 8);
        ASSERT_LE(inventory->SparkleX(i), 72);
    }
}

class InventoryBarTest : public PanelsTest {};

TEST_F(InventoryBarTest, LayoutAtEachScreenWidth) {
    struct Case {
        int w, h;
        int columns, margin;
    };
    for (const Case c : {Case{640, 480, 5, 0}, Case{800, 600, 7, 0}, Case{1024, 768, 9, 32}}) {
        SCOPED_TRACE(c.w);
        UseScreen(c.w, c.h);
        EXPECT_EQ(inventory->Columns(), c.columns);
        EXPECT_EQ(inventory->Rows(), 1);
        EXPECT_EQ(inventory->Margin(), c.margin);
        const int c0 = c.margin + 32;
        // Strict form: only the cells; lenient form: the arrows give the first and last visible places.
        EXPECT_EQ(inventory->HitTestCell(c0 - 1, -1), -1);
        EXPECT_EQ(inventory->HitTestCell(c0, -1), 0);
        EXPECT_EQ(inventory->HitTestCell(c0 + 80 * 4 + 79, -1), 4);
        EXPECT_EQ(inventory->HitTestCell(c0 + 80 * c.columns, -1), -1);
        EXPECT_EQ(inventory->HitTestCell(c0 - 1, 1), 0);
        // Five items: at 640 that point is the right arrow (the last visible item), wider it is an empty cell.
        EXPECT_EQ(inventory->HitTestCell(c0 + 80 * 5, 1), c.columns == 5 ? 4 : -1);
    }
}

TEST_F(InventoryBarTest, MoneyDraggedWithoutShiftTakesAThousandAndMergesBack) {
    OpenInventory();
    const int y = ScreenHeight() - 40, moneyX = 32 + 80 * 4 + 10;
    inventory->OnLButtonDown(1, moneyX, y);
    inventory->OnMouseMove(1, moneyX, y);
    ASSERT_NE(window.GetCarriedItem().item, nullptr);
    EXPECT_TRUE(window.GetCarriedItem().item->IsMoney());
    EXPECT_EQ(window.GetCarriedItem().item->count, 1000);
    EXPECT_EQ(own->money, 1500);
    EXPECT_EQ(Pack().back()->count, 1500);
    EXPECT_EQ(window.GetCarriedItem().cursorName, "graphics\\interface\\money\\money.16a");
    // Dropped anywhere on the bar it merges with the heap again.
    inventory->OnLButtonUp(0, 32 + 10, y);
    EXPECT_EQ(window.GetCarriedItem().item, nullptr);
    EXPECT_EQ(own->money, 2500);
    EXPECT_EQ(Counts(), (std::vector<int>{1, 3, 1, 1, 2500}));
    EXPECT_EQ(Calls("SendItemMove"), (std::vector<SeamCall>{{"SendItemMove", {2, 4, 2, 4, 1000}}}));
    // With less than a thousand the whole heap goes, and the heap stays.
    own->money = 300;
    Pack().back()->count = 300;
    inventory->OnLButtonDown(1, moneyX, y);
    inventory->OnMouseMove(1, moneyX, y);
    ASSERT_NE(window.GetCarriedItem().item, nullptr);
    EXPECT_EQ(window.GetCarriedItem().item->count, 300);
    EXPECT_EQ(Pack().size(), 5u);
    EXPECT_EQ(Pack().back()->count, 0);
    inventory->OnLButtonUp(0, moneyX, y);
    EXPECT_EQ(own->money, 300);
    EXPECT_EQ(Pack().back()->count, 300);
}

TEST_F(InventoryBarTest, ShiftDragTakesTheWholeStack) {
    const int y = ScreenHeight() - 40;
    // Without Shift one potion leaves the stack of three.
    inventory->OnLButtonDown(1, 32 + 80 + 5, y);
    inventory->OnMouseMove(1, 32 + 80 + 5, y);
    ASSERT_NE(window.GetCarriedItem().item, nullptr);
    EXPECT_EQ(window.GetCarriedItem().item->count, 1);
    EXPECT_EQ(Counts(), (std::vector<int>{1, 2, 1, 1, 2500}));
    inventory->OnLButtonUp(0, 32 + 80 + 5, y);
    EXPECT_EQ(Counts(), (std::vector<int>{1, 3, 1, 1, 2500}));
}

TEST_F(InventoryBarTest, DropsOnTheArrowsLandOnTheFirstAndLastVisiblePlaces) {
    // Seven items at 640 (5 cells), scrolled to 1: cells show items 1..5.
    Pack().insert(Pack().begin(), MakeItem(20, kGreatSwordCode, 1));
    Pack().insert(Pack().begin(), MakeItem(21, 0x1003, 1));
    inventory->AttachUnit(hero);
    inventory->ScrollForward();
    ASSERT_EQ(inventory->GetScroll(), 1);
    const int y = ScreenHeight() - 40;
    struct Case {
        const char* name;
        int x;
        int wantIndex;
    };
    for (const Case c : {Case{"left arrow", 5, 1}, Case{"right arrow", 32 + 80 * 5 + 5, 5}}) {
        SCOPED_TRACE(c.name);
        // Pick up the shield (index 5) and drop it again.
        auto* shield = inventory->PickUpItem(5, 1);
        ASSERT_NE(shield, nullptr);
        window.SetCarriedItem(shield, 5, nullptr, 2);
        inventory->OnLButtonUp(0, c.x, y);
        EXPECT_EQ(Pack()[size_t(c.wantIndex)], shield);
    }
    // Past the last item (no cell there): appended before the money.
    UseScreen(1024, 768);
    auto* sword = inventory->PickUpItem(0, 1);
    ASSERT_NE(sword, nullptr);
    window.SetCarriedItem(sword, 0, nullptr, 2);
    inventory->OnLButtonUp(0, 64 + 80 * 7 + 5, ScreenHeight() - 40);
    EXPECT_EQ(Pack()[3], sword);
    EXPECT_TRUE(Pack()[4]->IsMoney());
}

TEST_F(InventoryBarTest, ShiftF5BindsTheItemUnderThePointerAndF5WearsIt) {
    const int y = ScreenHeight() - 40;
    // Closed, the bar keeps its rectangle over the map, and binds nothing there.
    MoveTo(32 + 5, y);
    inventory->OnMessage(platform::UM_SHORTCUT_KEY, 1, 1);
    EXPECT_EQ(Shortcuts()[1].kind, 0);
    OpenInventory();
    MoveTo(32 + 5, y);  // over the sword
    inventory->OnMessage(platform::UM_SHORTCUT_KEY, 1, 1);
    EXPECT_EQ(Shortcuts()[1].kind, 2);
    EXPECT_EQ(CInventoryBar::ShortcutSlotOf(*Pack()[0]), 1);
    // Binding it to F6 moves the binding.
    inventory->OnMessage(platform::UM_SHORTCUT_KEY, 2, 1);
    EXPECT_EQ(Shortcuts()[1].kind, 0);
    EXPECT_EQ(CInventoryBar::ShortcutSlotOf(*Pack()[0]), 2);
    // The plain key wears it in slot 0.
    CClientItem* sword = Pack()[0];
    inventory->OnMessage(platform::UM_SHORTCUT_KEY, 2, 0);
    EXPECT_EQ(hero->equipment[0], sword);
    EXPECT_EQ(Ids(), (std::vector<uint16_t>{2, 3, 4, 5}));
    EXPECT_EQ(Calls("SendItemMove"), (std::vector<SeamCall>{{"SendItemMove", {2, 0, 1, 1, 1}}}));
    EXPECT_EQ(window.GetCarriedItem().item, nullptr);
    // Outside the bar nothing is bound.
    MoveTo(ScreenWidth() - 10, 10);
    inventory->OnMessage(platform::UM_SHORTCUT_KEY, 3, 1);
    EXPECT_EQ(Shortcuts()[3].kind, 0);
}

TEST_F(InventoryBarTest, PickUpRefusals) {
    // A weapon cannot leave the pack while its owner's blow runs; other items can.
    hero->command = kCmdAttack;
    hero->segmentsLeft = 4;
    EXPECT_EQ(inventory->PickUpItem(0, 1), nullptr);
    CClientItem* ring = inventory->PickUpItem(2, 1);
    ASSERT_NE(ring, nullptr);
    // A second pick-up while one is carried is refused.
    EXPECT_EQ(inventory->PickUpItem(1, 1), nullptr);
    inventory->DropItem(2);
    // Once the blow has ended the command stays until the next one; the
    // weapon is free.
    hero->segmentsLeft = 0;
    CClientItem* weapon = inventory->PickUpItem(0, 1);
    EXPECT_NE(weapon, nullptr);
    if (weapon) inventory->DropItem(0);
    hero->command = kCmdIdle;
    // Someone else's unit, or none at all (a cleared first-selected object).
    hero->owner = other;
    EXPECT_EQ(inventory->PickUpItem(0, 1), nullptr);
    hero->owner = own;
    view->firstSelected = nullptr;
    EXPECT_EQ(inventory->PickUpItem(0, 1), nullptr);
    view->selectedCount = 0;
    view->firstSelected = hero;  // stale pointer left with nothing selected
    EXPECT_EQ(inventory->PickUpItem(0, 1), nullptr);
    EXPECT_EQ(inventory->PickUpItem(5, 1), nullptr);  // past the list
    EXPECT_EQ(Counts(), (std::vector<int>{1, 3, 1, 1, 2500}));
}

// A shelf of the shop: items put back where they came from send no order.
class ShelfPanel : public CItemGridPanel {
public:
    ShelfPanel() : CItemGridPanel(9, 0, 0, 400, 80) {
        m_columns = 5;
        m_rows = 1;
        ResizeCells();
    }
    int GetKind() const override { return 6; }
};

TEST_F(InventoryBarTest, PuttingBackOnTheSourceShelfSendsNoOrder) {
    ShelfPanel shelf;
    ItemList goods{MakeItem(30, kShieldCode, 2)};
    goods[0]->containerKind = 6;
    shelf.SetItemList(&goods);
    CClientItem* item = shelf.PickUpItem(0, 1);
    ASSERT_NE(item, nullptr);
    window.SetCarriedItem(item, 0, nullptr, shelf.GetKind());
    EXPECT_EQ(shelf.DropItem(0), 0);
    EXPECT_EQ(goods[0]->count, 2);
    EXPECT_TRUE(Calls("SendItemMove").empty());
    // Into the backpack it is an order.
    item = shelf.PickUpItem(0, 1);
    window.SetCarriedItem(item, 0, nullptr, shelf.GetKind());
    inventory->DropItem(-1);  // merges with the shield there
    EXPECT_EQ(Pack()[3]->count, 2);
    EXPECT_EQ(Calls("SendItemMove"), (std::vector<SeamCall>{{"SendItemMove", {6, 0, 2, 3, 1}}}));
    for (CClientItem* g : goods) delete g;
}

TEST_F(InventoryBarTest, HintsFollowThePointerButNotWhileDraggingOrUnderADialog) {
    const int y = ScreenHeight() - 40;
    struct Case {
        int x;
        std::string want;
    };
    for (const Case& c : {Case{5, "L54"}, Case{32 + 80 * 5 + 3, "L55"}, Case{32 + 80 * 4 + 3, "L74"}}) {
        MoveTo(c.x, y);
        const char* text = inventory->GetText();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), c.want);
    }
    window.SetScreenFlags(1 | 8);
    EXPECT_EQ(inventory->GetText(), nullptr);
    window.SetScreenFlags(1);
    inventory->OnLButtonDown(1, 32 + 5, y);
    inventory->OnMouseMove(1, 32 + 5, y);
    EXPECT_EQ(inventory->GetText(), nullptr);
}

TEST_F(InventoryBarTest, MissingItemPictureShowsAPlaceholder) {
    // An item code the data has no picture for, as a server may send.
    Pack().insert(Pack().begin(), MakeItem(40, 0x7F1F, 1));
    inventory->AttachUnit(hero);
    inventory->LoadCellPictures();
    ASSERT_NE(inventory->CellPicture(0), nullptr);
    EXPECT_EQ(inventory->CellPicture(0)->GetFrameCount(), 0);
    inventory->Draw();  // draws the background only
    EXPECT_NE(inventory->CellPicture(1)->GetFrameCount(), 0);
}

TEST_F(InventoryBarTest, DoubleClickOnMoneyOpensTheAmountPopup) {
    int shownFor = -1;
    AmountPopup() = [&shownFor](int index) { shownFor = index; };
    inventory->OnLButtonDblClk(1, 32 + 80 * 4 + 5, ScreenHeight() - 40);
    EXPECT_EQ(shownFor, 4);
    shownFor = -1;
    own->money = 0;
    inventory->OnLButtonDblClk(1, 32 + 80 * 4 + 5, ScreenHeight() - 40);
    EXPECT_EQ(shownFor, -1);
}

}  // namespace
