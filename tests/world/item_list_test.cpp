// Item lists (stacking, taking pieces, weight, moving between lists) and
// sacks on the map, on the demo rule set.
#include "world/item_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "resources/random.h"
#include "resources/static_data.h"
#include "services/recording_services.h"
#include "tests/resources/res_fixture.h"
#include "tests/world/demo_rules.h"
#include "tests/world/open_map.h"
#include "tools/kit/data_writer.h"
#include "tools/kit/output.h"
#include "world/effect.h"
#include "world/equipment.h"
#include "world/item.h"
#include "world/player.h"
#include "world/unit.h"
#include "worldmap/server_map.h"

namespace {

// Fixture for the tests of item lists. The helpers make items by name and work out the weight and
// the stack sizes from the items themselves, so the list's own running total always has something
// independent to be compared with. A list owns what is added to it, and an item may be deleted by
// a merge during Add, while a taken piece belongs to the test.
class ItemListTest : public world_test::DemoRulesTest {
protected:
    static Item* Make(const std::string& name, int count = 1) {
        Item* item = CreateItemFromName(name);
        // A fatal assertion cannot be used in a function that returns a value, so a missing name
        // is reported here and null is returned.
        EXPECT_NE(item, nullptr) << name;
        if (item) item->count = static_cast<uint16_t>(count);
        return item;
    }
    // Never stacks: an effect that is not a potion's.
    static Item* MagicSword() { return Make("Iron Long Sword {tohit=2}"); }

    // Weighs each item times its count, which is what totalWeight has to equal after any
    // operation.
    static int32_t WeightSum(const ItemList& list) {
        int32_t sum = 0;
        for (const Item* item : list.Items()) sum += item->weight * item->count;
        return sum;
    }
    static std::vector<int> Counts(const ItemList& list) {
        std::vector<int> counts;
        for (const Item* item : list.Items()) counts.push_back(item->count);
        return counts;
    }

    RecordingServices services;
};

// ------------------------------------------------------------- insertion

TEST_F(ItemListTest, StackablePiecesJoinTheFirstStackOfTheirIdentity) {
    ItemList list;
    list.Add(Make("Potion Small Healing", 5));
    list.Add(MagicSword());
    const int32_t before = list.totalWeight;
    Item* more = Make("Potion Small Healing", 3);
    more->MarkChanged();
    // Has to be read before Add, since the merge deletes the item.
    const int32_t added = more->weight * 3;
    list.Add(more);  // deleted by the merge; ASan would see a later use

    // The five and the three have become one stack of 8 in its old place, ahead of the sword.
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(Counts(list), (std::vector<int>{8, 1}));
    EXPECT_EQ(list.totalWeight, before + added);
    EXPECT_EQ(list.Items().front()->fileNumber, 1) << "the changed mark travels with the pieces";

    // Equal swords with an effect are separate articles.
    list.Add(MagicSword());
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.totalWeight, WeightSum(list));
}

TEST_F(ItemListTest, InsertPositions) {
    struct Case {
        const char* what;
        int index;
        size_t expectedAt;
    } cases[] = {
        {"0 puts it first", 0, 0},
        {"inside the list before that item", 2, 2},
        {"past the end appends", 99, 4},
        {"the count itself appends", 4, 4},
        {"a negative index appends", -1, 4},
    };
    for (const Case& c : cases) {
        ItemList list;
        // The swords never merge, so the list has exactly four places and the index of the shield
        // can be told apart from all of them.
        for (int i = 0; i < 4; ++i) list.Add(MagicSword());
        Item* shield = Make("Iron Round {defence=1}");
        list.InsertAt(c.index, shield);
        std::vector<const Item*> order(list.Items().begin(), list.Items().end());
        ASSERT_EQ(order.size(), 5u) << c.what;
        EXPECT_EQ(order[c.expectedAt], shield) << c.what;
        EXPECT_EQ(list.totalWeight, WeightSum(list)) << c.what;
    }
}

TEST_F(ItemListTest, ShelvesKeepShopStacksApart) {
    ItemList shop;
    Item* first = Make("Potion Small Mana", 2);
    first->shelf = 1;
    shop.InsertAtSameShelf(shop.insertIndex, first);
    Item* other = Make("Potion Small Mana", 4);
    other->shelf = 2;
    shop.InsertAtSameShelf(shop.insertIndex, other);
    Item* same = Make("Potion Small Mana", 1);
    same->shelf = 1;
    shop.InsertAtSameShelf(shop.insertIndex, same);
    // The single potion joined the two of shelf 1 and left the four of shelf 2 alone, although all
    // three are the same article.
    EXPECT_EQ(Counts(shop), (std::vector<int>{3, 4}));
    EXPECT_EQ(shop.Items().back()->shelf, 2);

    // A pack knows no shelves: Add clears them and merges across.
    ItemList pack;
    Item* a = Make("Potion Small Mana", 1);
    a->shelf = 3;
    pack.Add(a);
    // The first item is still the one in the pack and may be read. The second is merged into it
    // and must not be touched after Add.
    EXPECT_EQ(a->shelf, 0);
    Item* b = Make("Potion Small Mana", 1);
    b->shelf = 4;
    pack.Add(b);
    EXPECT_EQ(Counts(pack), (std::vector<int>{2}));
}

TEST_F(ItemListTest, AMergePastTheCountLimitMakesASecondStack) {
    ItemList list;
    list.Add(Make("Potion Small Healing", 65000));
    list.Add(Make("Potion Small Healing", 1000));
    // Together they would be 66000, more than the 65535 a 16-bit count can hold. The first stack
    // is not topped up; the new pieces stay whole.
    EXPECT_EQ(Counts(list), (std::vector<int>{65000, 1000}));
    EXPECT_EQ(list.totalWeight, WeightSum(list));
}

// ------------------------------------------------------------- taking

TEST_F(ItemListTest, TakeAtGivesUpToNPieces) {
    struct Case {
        const char* what;
        int stack, position, n;
        int taken;      // pieces in the result; 0 for none
        int remaining;  // pieces left at position 0; 0 when the item went
    } cases[] = {
        {"fewer than asked: the whole stack", 3, 0, 5, 3, 0},
        {"more than asked: a split", 8, 0, 5, 5, 3},
        {"exactly the stack", 4, 0, 4, 4, 0},
        {"one of one", 1, 0, 1, 1, 0},
        {"zero pieces are refused", 8, 0, 0, 0, 8},
        {"negative pieces are refused", 8, 0, -3, 0, 8},
        {"the position equal to the count finds nothing", 8, 1, 1, 0, 8},
        {"a negative position finds nothing", 8, -1, 1, 0, 8},
    };
    for (const Case& c : cases) {
        ItemList list;
        list.Add(Make("Potion Medium Healing", c.stack));
        // Kept to tell the two outcomes apart: taking a whole stack hands over this very object, a
        // split creates another one and leaves it in the list.
        Item* held = list.Items().front();
        // A taken item belongs to the caller, and the smart pointer also copes with the null of a
        // refused request.
        std::unique_ptr<Item> got(list.TakeAt(c.position, c.n));
        EXPECT_EQ(got ? got->count : 0, c.taken) << c.what;
        EXPECT_EQ(list.GetCount() ? list.Items().front()->count : 0, c.remaining) << c.what;
        if (got && c.remaining == 0) {
            EXPECT_EQ(got.get(), held) << c.what << ": the item itself moves";
        }
        EXPECT_EQ(list.totalWeight, WeightSum(list)) << c.what;
    }
}

TEST_F(ItemListTest, TakeOneSplitsOnlyAStack) {
    ItemList list;
    list.Add(MagicSword());
    list.Add(Make("Potion Big Mana", 2));
    const uint16_t potion = list.Items().back()->GetPackedId();

    std::unique_ptr<Item> copy(list.TakeOne(potion));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->count, 1);
    EXPECT_EQ(list.GetCount(), 2);
    Item* last = list.Items().back();
    // Only one potion is left after the split, so the item itself comes out and no copy is made.
    std::unique_ptr<Item> itself(list.TakeOne(potion));
    EXPECT_EQ(itself.get(), last);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.TakeOne(potion), nullptr);
    EXPECT_EQ(list.FindByPackedId(potion), nullptr);
    EXPECT_EQ(list.totalWeight, WeightSum(list));
}

// Any run of the list's operations keeps the weight equal to the sum.
TEST_F(ItemListTest, WeightFollowsEveryOperation) {
    const char* names[] = {"Potion Small Healing", "Potion Big Mana", "Iron Long Sword {tohit=1}", "Iron Helm",
                           "Leather Jerkin {defence=2}"};
    SeedRandomWith(2024);
    ItemList list;
    for (int step = 0; step < 400; ++step) {
        const int op = RandomInt(4);
        if (op <= 1) {
            // The -1 lets a negative index into the mix, and the same trick below gives refused
            // counts. Deleting the null that a refused take returns is harmless.
            list.InsertAt(RandomInt(6) - 1, Make(names[RandomInt(4)], RandomOneTo(5)));
        } else if (op == 2) {
            delete list.TakeAt(RandomInt(list.GetCount() + 1), RandomInt(6) - 1);
        } else if (op == 3 && list.GetCount() > 0) {
            delete list.TakeOne(list.Items().back()->GetPackedId());
        } else {
            auto* other = new ItemList;
            other->Add(Make(names[RandomInt(4)], RandomOneTo(3)));
            list.MoveAllFrom(other);
        }
        // Checked after each step, so a failure names the first operation that went wrong.
        ASSERT_EQ(list.totalWeight, WeightSum(list)) << "step " << step;
    }
}

// ------------------------------------------------------------- moving and copying

TEST_F(ItemListTest, MoveAllFromMergesPieceByPiece) {
    ItemList pack;
    pack.Add(Make("Potion Small Healing", 4));
    pack.Add(MagicSword());
    // Must come from the heap, because MoveAllFrom deletes the list it empties.
    auto* sack = new ItemList;
    sack->Add(Make("Potion Small Healing", 10));
    Item* shield = Make("Iron Round {defence=1}");
    sack->Add(shield);
    sack->Add(Make("Potion Big Mana", 2));

    pack.MoveAllFrom(sack);  // deletes the sack's list
    // The ten potions joined the four, and the shield and the mana potions were appended in their
    // order.
    EXPECT_EQ(Counts(pack), (std::vector<int>{14, 1, 1, 2}));
    // An item that finds no stack changes lists as the same object.
    EXPECT_EQ(*std::next(pack.Items().begin(), 2), shield);
    EXPECT_EQ(pack.totalWeight, WeightSum(pack));

    pack.MoveAllFrom(nullptr);
    pack.MoveAllFrom(&pack);  // must neither loop nor delete itself
    EXPECT_EQ(pack.GetCount(), 4);
}

TEST_F(ItemListTest, ACopyClonesEveryItem) {
    ItemList source;
    source.Add(Make("Potion Small Healing", 3));
    source.Add(MagicSword());
    const ItemList copy(source);
    ASSERT_EQ(copy.GetCount(), 2);
    auto s = source.Items().begin();
    for (const Item* item : copy.Items()) {
        // Two lists sharing an item would both delete it, so every item of the copy has to be a
        // new one.
        EXPECT_NE(item, *s);
        EXPECT_EQ(item->GetPackedId(), (*s)->GetPackedId());
        EXPECT_EQ(item->count, (*s)->count);
        ++s;
    }
    EXPECT_EQ(copy.totalWeight, source.totalWeight);
}

TEST_F(ItemListTest, TheIteratorSurvivesRemovingTheItemItGave) {
    ItemList list;
    for (int i = 0; i < 3; ++i) list.Add(MagicSword());
    list.Add(Make("Potion Small Healing", 2));
    ItemIterator it;
    int seen = 0;
    for (Item* item = it.First(&list); item; item = it.Next()) {
        ++seen;
        // The swords stand at the front, so position 0 is always the item just given. The iterator
        // must already know its successor, or the next step would read a deleted item.
        if (item->GetCodeClass() == ItemCode::kWeapon) delete list.TakeAt(0, 1);
    }
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(Counts(list), (std::vector<int>{2}));
    EXPECT_EQ(it.First(nullptr), nullptr);
}

// ------------------------------------------------------------- sacks

class SackTest : public ItemListTest {
protected:
    void SetUp() override {
        map = world_test::InstallOpenMap();
    }
    // The global pointer is dropped before the fixture's map is destroyed.
    void TearDown() override { g_serverMap = nullptr; }

    std::unique_ptr<ServerMap> map;
};

TEST_F(SackTest, PlaceCentresTheSackInsideThePlayArea) {
    struct Case {
        const char* what;
        int fineX, fineY;
        int x, y;
    } cases[] = {
        {"off-centre inside a tile", 30 * 256 + 12, 40 * 256 + 200, 30, 40},
        {"on the frame", 2 * 256 + 128, 3 * 256 + 128, map->playX0, map->playY0},
        {"past the far edge", 254 * 256 + 7, 250 * 256 + 128, map->playX1, map->playY1},
    };
    for (const Case& c : cases) {
        MapPos pos(0, 0, map.get());
        pos.SetFine(c.fineX, c.fineY);
        Sack sack(pos);
        EXPECT_EQ(sack.position->GetX(), c.x) << c.what;
        EXPECT_EQ(sack.position->GetY(), c.y) << c.what;
        EXPECT_TRUE(sack.position->IsCentred()) << c.what;
        EXPECT_EQ(sack.money, 0);
        EXPECT_EQ(sack.permanent, 0);
    }
}

TEST_F(SackTest, ASackHoldsAnIdUntilItGoes) {
    int32_t first = 0;
    {
        // The inner block ends the life of both sacks and so frees their ids before the next one
        // is made.
        Sack a(MapPos(20, 20, map.get()));
        Sack b(MapPos(21, 20, map.get()));
        first = a.id;
        EXPECT_NE(a.id, 0);
        EXPECT_NE(a.id, b.id);
    }
    Sack again(MapPos(20, 20, map.get()));
    EXPECT_EQ(again.id, first) << "the freed id is the lowest free one again";
    std::unique_ptr<CObject> byName(CRuntimeClass::FromName("Sack")->CreateObject());
    ASSERT_NE(dynamic_cast<Sack*>(byName.get()), nullptr);
    // A sack made by its class name, without a position, must still come with an item list.
    EXPECT_NE(static_cast<Sack*>(byName.get())->items, nullptr);
}

TEST_F(SackTest, ValueCountsMoneyAndEachStackOnce) {
    Sack sack(MapPos(20, 20, map.get()));
    sack.money = 100;
    Item* potions = Make("Potion Small Healing", 10);
    const int32_t price = potions->GetPrice();
    sack.items->Add(potions);
    // The price of the stack of ten is added once and not multiplied by its count. The call also
    // stores the result in the value field.
    EXPECT_EQ(sack.ComputeValue(), 100 + price);
    EXPECT_EQ(sack.value, 100 + price);
}

TEST_F(SackTest, DroppedOnTheMapAndPickedUp) {
    Player owner;
    owner.money = 5;
    Unit picker(MapPos(40, 41, map.get()), &owner);
    picker.pack->Add(Make("Potion Small Healing", 2));

    auto* contents = new ItemList;
    contents->Add(Make("Potion Small Healing", 10));
    contents->Add(MagicSword());
    auto* sack = new Sack(MapPos(40, 41, map.get()), contents);
    sack->money = 70;
    ASSERT_EQ(map->PlaceSack(sack), 1);
    ASSERT_EQ(map->GetSackAt(40, 41), sack);
    // Saved now, because picking the sack up deletes it.
    const int32_t sackId = sack->id;

    // The sack leaves the map first and is then emptied by the unit. RemoveSack does not delete
    // it.
    ASSERT_EQ(map->RemoveSack(sack), 1);
    EXPECT_EQ(picker.PickUpSack(sack), 1);  // deletes the sack
    EXPECT_EQ(map->GetSackAt(40, 41), nullptr);
    EXPECT_EQ(owner.money, 75);
    // The two potions in the pack grew by ten, and the sword was appended. The owner's money rose
    // from 5 by the 70 in the sack.
    EXPECT_EQ(Counts(*picker.pack), (std::vector<int>{12, 1}));
    EXPECT_EQ(picker.pack->totalWeight, WeightSum(*picker.pack));
    EXPECT_EQ(picker.load, picker.pack->totalWeight / 2);
    // Every item of the pack carries the changed mark, the stack that was there before included.
    for (const Item* item : picker.pack->Items()) EXPECT_EQ(item->fileNumber, 1);

    const auto places = services.CallsNamed("ReportUnitPlace");
    ASSERT_EQ(places.size(), 1u);
    Sack next(MapPos(50, 50, map.get()));
    EXPECT_EQ(next.id, sackId) << "the picked-up sack gave its id back";
}

}  // namespace
