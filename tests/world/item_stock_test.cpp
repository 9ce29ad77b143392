#include "world/item_stock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "resources/random.h"
#include "resources/static_data.h"
#include "resources/table_line.h"
#include "services/recording_services.h"
#include "tests/world/demo_rules.h"
#include "tools/kit/map_source.h"
#include "world/effect.h"
#include "world/equipment.h"
#include "world/item.h"
#include "world/item_list.h"

namespace {

constexpr uint32_t kAllShapes = 0x3F8000;
constexpr uint32_t kAllMaterials = 0x7FFF;

std::vector<std::unique_ptr<Item>> Owned(ItemList* list) {
    std::vector<std::unique_ptr<Item>> items;
    if (!list) return items;
    while (Item* item = list->TakeFirst()) items.emplace_back(item);
    delete list;
    return items;
}

class ItemStockTest : public world_test::DemoRulesTest {
protected:
    void SetUp() override { SeedRandomWith(11); }
    RecordingServices services;
};

TEST_F(ItemStockTest, RandomItemsKeepToTheirKindAndPrice) {
    EXPECT_EQ(CreateRandomItem("Weapon", 100, 105), nullptr) << "a range narrower than 10";
    EXPECT_EQ(CreateRandomItemAnyKind(0, 9), nullptr);
    struct Case {
        const char* kind;
        int32_t minPrice, maxPrice;
        uint8_t wantKind;  // 0: anything but a potion
    } cases[] = {
        {"Weapon", 100, 2000, Item::kWeapon},
        {"Armor", 50, 3000, Item::kArmor},
        {"Potion", 10, 5000, Item::kPotion},
        {"Potion", 10, 400, 0},  // cheap potions are never asked for directly
        {"weapon", 100, 400, 0},  // kinds are compared exactly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.maxPrice));
        int inRange = 0;
        for (int i = 0; i < 200; ++i) {
            std::unique_ptr<Item> item(CreateRandomItem(c.kind, c.minPrice, c.maxPrice));
            ASSERT_NE(item, nullptr);
            if (c.wantKind) {
                EXPECT_EQ(item->kind, c.wantKind);
            } else {
                EXPECT_NE(item->kind, Item::kPotion);
            }
            if (item->kind == Item::kWeapon) {
                EXPECT_TRUE(item->type != 13 && item->type != 14) << item->type;
            }
            inRange += item->GetPrice() >= c.minPrice && item->GetPrice() <= c.maxPrice;
        }
        EXPECT_GT(inRange, 150) << "only a last try may miss the range";
    }
}

TEST_F(ItemStockTest, TheMaskPicksTheCandidates) {
    std::string rest;
    const int steel = g_staticData.FindMaterialInName("Steel", rest);
    struct Case {
        uint32_t mask;
        uint8_t wantKind;
        bool fighter;
    } cases[] = {
        {kCategoryArmor | 1u << 15 | 1u << steel, Item::kArmor, false},
        {kCategoryFighterWeapons | kAllShapes | kAllMaterials, Item::kWeapon, true},
        {kCategoryMageWeapons | kAllShapes | kAllMaterials, Item::kWeapon, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        ItemStock stock;
        stock.Fill({100, 5000, 0, 0, static_cast<int32_t>(c.mask)});
        ASSERT_FALSE(stock.pool.empty());
        for (const Item* item : stock.pool) {
            EXPECT_EQ(item->kind, c.wantKind);
            EXPECT_GE(item->GetPrice(), 90) << "base prices are cut, item prices rounded";
            EXPECT_LE(item->GetPrice(), 5010);
            if (c.wantKind == Item::kWeapon) {
                EXPECT_EQ((item->row->Column(15) & 1) != 0, c.fighter);
            }
            if (c.wantKind == Item::kArmor) {
                EXPECT_EQ(item->shape, 0);
                EXPECT_EQ(item->material, steel);
            }
        }
        auto drawn = Owned(stock.Draw(30, 0, 100, 5000, nullptr));
        int pieces = 0;
        for (const auto& item : drawn) pieces += item->count;
        EXPECT_EQ(pieces, 30) << "plain equipment stacks with its like";
        for (size_t i = 1; i < drawn.size(); ++i) {
            const bool f0 = drawn[i - 1]->row->Column(15) & 1, f1 = drawn[i]->row->Column(15) & 1;
            EXPECT_TRUE(f0 >= f1) << "fighter equipment first";
        }
    }
}

TEST_F(ItemStockTest, MagicDrawsStayWithinTheCapacity) {
    struct Case {
        uint32_t magicBits;
        int wantPlainLow, wantPlainHigh;
    } cases[] = {
        {kCategoryMagic, 0, 0},
        {kCategoryMagic | kCategoryHalfPlain, 60, 140},  // of 200, about half
    };
    constexpr int16_t kCapacity = 60;  // the demo's materials carry too little for most effects
    for (const Case& c : cases) {
        SCOPED_TRACE(c.magicBits);
        ItemStock stock;
        stock.Fill({200, 20000, 0, 0, static_cast<int32_t>(kCategoryArmor | kAllShapes | kAllMaterials)});
        ASSERT_FALSE(stock.pool.empty());
        for (Item* item : stock.pool) item->magicCapacity = kCapacity;
        stock.categoryMask |= c.magicBits;
        int plain = 0, total = 0;
        for (int round = 0; round < 10; ++round) {
            auto drawn = Owned(stock.Draw(20, 0, 0, 1 << 30, nullptr));
            for (const auto& item : drawn) {
                total += item->count;
                if (item->effects.IsEmpty()) {
                    plain += item->count;
                    continue;
                }
                // Castspell power and element damage ranges are not bought
                // by capacity; every other effect is.
                bool bought = true;
                EffectSetIterator it;
                for (Effect* e = it.First(&item->effects); e; e = it.Next())
                    bought &= e->code != kEffectCastSpell && (e->code < kEffectDamageFire || e->code > kEffectDamageAstral);
                if (!bought) continue;
                EXPECT_LE(SumEffectCosts(*item), kCapacity);
            }
        }
        EXPECT_EQ(total, 200);
        EXPECT_GE(plain, c.wantPlainLow);
        EXPECT_LE(plain, c.wantPlainHigh);
    }
}

TEST_F(ItemStockTest, EachFurtherEffectHasItsOwnRoll) {
    // Room and money for every effect, so the rolls alone decide. The second
    // comes with one item in two; the third with one in four whether or not
    // the second came, and a third after a missed second leaves two effects.
    // Some effects do not fit the item's others and are dropped, so the
    // share of items with several is about a third, against a quarter
    // when a missed second also skips the third.
    constexpr int32_t kMaxPrice = 1 << 29;
    ItemStock stock;
    stock.Fill({1, kMaxPrice, 0, 0, static_cast<int32_t>(kCategoryArmor | kAllShapes | kAllMaterials)});
    ASSERT_FALSE(stock.pool.empty());
    for (Item* item : stock.pool) item->magicCapacity = 1000;
    stock.categoryMask |= kCategoryMagic;
    int items = 0, several = 0;
    for (int round = 0; round < 50; ++round) {
        for (const auto& item : Owned(stock.Draw(40, 0, 0, kMaxPrice, nullptr))) {
            const Effect* first = item->effects.GetFirst();
            ASSERT_NE(first, nullptr);
            if (first->code == kEffectCastSpell) continue;  // a castspell stands alone
            ++items;
            several += item->effects.GetCount() > 1;
        }
    }
    ASSERT_GT(items, 1500);
    EXPECT_GT(several * 100 / items, 30) << several << " of " << items;
}

TEST_F(ItemStockTest, MageWeaponsGetOneCastSpell) {
    ItemStock stock;
    // Staves cost more than the range; made magic they are candidates still.
    stock.Fill({100, 20000, 0, 0, static_cast<int32_t>(kCategoryMageWeapons | kCategoryMagic | kAllShapes | kAllMaterials)});
    ASSERT_FALSE(stock.pool.empty());
    auto drawn = Owned(stock.Draw(40, 1, 0, 1 << 30, nullptr));
    ASSERT_FALSE(drawn.empty());
    for (const auto& item : drawn) {
        ASSERT_EQ(item->effects.GetCount(), 1);
        const Effect* e = item->effects.GetFirst();
        EXPECT_EQ(e->code, kEffectCastSpell);
        const int spell = e->GetSpellId();
        EXPECT_NE(std::find(std::begin(kMageCastSpells), std::end(kMageCastSpells), spell), std::end(kMageCastSpells))
            << spell;
    }
}

TEST_F(ItemStockTest, BooksAndShopPotionsComeWithEveryDraw) {
    ItemStock stock;
    // Books cost their spell's price; no scroll is this dear, so the pool
    // holds books alone and the draw has to end on its own.
    stock.Fill({750, 5000, 0, 0, static_cast<int32_t>(kCategoryBooksScrollsPotions)});
    ASSERT_FALSE(stock.pool.empty());
    for (const Item* item : stock.pool) ASSERT_EQ(item->kind, Item::kBook);
    for (int count : {0, 5}) {
        SCOPED_TRACE(count);
        auto drawn = Owned(stock.Draw(count, 3, 750, 5000, nullptr));
        int books = 0, potions = 0;
        for (const auto& item : drawn) {
            if (item->kind == Item::kBook) {
                ++books;
                EXPECT_EQ(item->count, 1);
            } else {
                ++potions;
                EXPECT_EQ(item->kind, Item::kPotion);
                EXPECT_GE(item->count, 51);
                EXPECT_LE(item->count, 100);
            }
        }
        EXPECT_EQ(books, static_cast<int>(stock.pool.size()));
        EXPECT_EQ(potions, 6);
    }
}

TEST_F(ItemStockTest, StockScrollsAreTheRowsNamedForTheirSpell) {
    ItemStock stock;
    stock.Fill({1, 1000000, 0, 0, static_cast<int32_t>(kCategoryBooksScrollsPotions)});
    std::vector<std::string> scrolls;
    for (const Item* item : stock.pool)
        if (item->kind == Item::kScroll) scrolls.push_back(item->row->name);
    ASSERT_EQ(scrolls.size(), 29u) << "one scroll or super scroll per spell";
    for (int id = 1; id <= 29; ++id) {
        SCOPED_TRACE(id);
        const std::string plain = ScrollName(id, false), super = ScrollName(id, true);
        EXPECT_EQ(std::count(scrolls.begin(), scrolls.end(), plain) + std::count(scrolls.begin(), scrolls.end(), super), 1);
    }
    EXPECT_EQ(ScrollName(2, false), "Scroll Fire Ball");
}

TEST_F(ItemStockTest, StackablePiecesMergeAndTheTargetIsReplaced) {
    ItemStock stock;
    auto* potion = new Item(Item::kPlainClass, MagicItemRow("Potion Small Healing"));
    stock.pool.push_back(potion);
    std::vector<Item*> target{new Item(*potion), new Item(*potion)};
    EXPECT_EQ(stock.Draw(3, 0, 0, 1000, &target), nullptr);
    ASSERT_EQ(target.size(), 1u) << "three draws of one row make one stack";
    EXPECT_EQ(target[0]->count, 3);
    for (Item* item : target) delete item;

    ItemStock empty;
    EXPECT_EQ(empty.Draw(5, 1, 0, 100, nullptr), nullptr);
}

TEST_F(ItemStockTest, ALargeCountIsLoggedNotShown) {
    ItemStock stock;
    stock.pool.push_back(new Item(Item::kPlainClass, 1));
    Owned(stock.Draw(1001, 0, 0, 1000, nullptr));
    ASSERT_EQ(services.LogLines().size(), 1u);
    EXPECT_NE(services.LogLines()[0].find("Amount > 1000"), std::string::npos);
}

// A shop row whose mask names a kind but no shape or material stocks
// nothing, and the network shop opens bare; so does a magic shelf whose pieces all
// price out of its range. A few seeds, as each restock draws anew.
TEST_F(ItemStockTest, EveryShelfOfTheDemoMapsShopsHasGoods) {
    // The multiplayer demo map: a single-player map's shops take the town's rows.
    for (const char* name : {"demo_large.json"}) {
        const std::string path = world_test::SourceTables() + "/../maps/" + name;
        const kit::MapDescription map = kit::ReadMapSource(path);
        ASSERT_FALSE(map.shops.empty()) << path;
        for (const MapShopRecord& shop : map.shops)
            for (size_t k = 0; k < 4; ++k)
                for (int seed = 1; seed <= 8; ++seed) {
                    SCOPED_TRACE(std::string(name) + " building " + std::to_string(shop.buildingNumber) +
                                 " shelf " + std::to_string(k + 1) + " seed " + std::to_string(seed));
                    SeedRandomWith(seed);
                    ItemStock stock;
                    stock.Fill({shop.minPrices[k], shop.maxPrices[k], shop.counts[k], shop.stackBounds[k],
                                shop.masks[k]});
                    std::vector<Item*> goods;
                    stock.Draw(shop.counts[k], shop.stackBounds[k], shop.minPrices[k], shop.maxPrices[k], &goods);
                    EXPECT_FALSE(goods.empty());
                    for (Item* item : goods) {
                        if (item->kind != Item::kPotion) {
                            EXPECT_GE(item->GetPrice(), shop.minPrices[k] - 10) << item->row->name;
                            EXPECT_LE(item->GetPrice(), shop.maxPrices[k] + 10) << item->row->name;
                        }
                        delete item;
                    }
                }
    }
}

// Tables without an allowed material: nothing can be made, and the
// draw must say so rather than look for ever.
TEST(RandomItemTablesTest, ATableWithoutAllowedMaterialsEnds) {
    g_staticData.Clear();
    g_staticData.weapons.resize(16);
    g_staticData.armors.resize(4);
    TableCombination c;
    EXPECT_FALSE(PickRandomRow(CStaticData::Weapons, 2, c));
    EXPECT_EQ(CreateRandomItem("Weapon", 0, 1000), nullptr);
    EXPECT_EQ(CreateRandomItem("Armor", 0, 1000), nullptr);
    g_staticData.weapons[13].masks[0] = 1;  // only an excluded row is allowed
    EXPECT_EQ(CreateRandomItem("Weapon", 0, 1000), nullptr);
    g_staticData.Clear();
}

}  // namespace
