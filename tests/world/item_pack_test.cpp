// Packed item records: the writer's three forms byte for byte, the 15-pair
// limit, the changed mark, and the one reader taking back what the writer
// made for every item of the demo set, refusing records cut short.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "resources/static_data.h"
#include "tests/world/demo_rules.h"
#include "world/effect.h"
#include "world/item.h"
#include "world/item_record.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Record = ItemPackedRecord;

// PackInto(area, shelf) writes into buffer and reports the length through usedBytes. Starting at 0
// puts the record at the front, and 64 bytes leave room for the longest one built here: 7 fixed
// bytes plus 15 pairs, 37 in all.
struct Area {
    std::array<uint8_t, 64> buffer{};
    uint16_t usedBytes = 0;
};

// The item is taken by non-const reference because packing changes it: a successful pack clears
// the changed mark, so a second call on the same item can return different bytes.
Bytes Pack(Item& item, bool shelf = false) {
    Area a;
    EXPECT_TRUE(item.PackInto(a, shelf));
    return Bytes(a.buffer.begin(), a.buffer.begin() + a.usedBytes);
}

// Two-part effects share one amount. A castspell has its second part from bit 16, as in 10 | 7 <<
// 16, and fire damage from bit 8, as in 3 | 2 << 8.
Effect* MakeEffect(uint8_t code, int32_t amount) {
    auto* e = new Effect;
    e->code = code;
    e->amount = amount;
    return e;
}

// A fileNumber of 0 means unchanged, so bit 0x40 stays out of the record until a test calls
// MarkChanged.
Item PlainItem(uint16_t identity, uint16_t count, uint8_t kind = Item::kPlain) {
    Item item;
    item.identity = identity;
    item.count = count;
    item.kind = kind;
    item.fileNumber = 0;
    return item;
}

TEST(ItemPack, FormsByteForByte) {
    struct Case {
        const char* what;
        uint16_t count;
        uint8_t kind;
        std::vector<std::pair<uint8_t, int32_t>> effects;
        int32_t price;
        Bytes expected;
    };
    // The identity goes low byte first, then a form byte. 0x80 plus a count up to 63 is the short
    // form, so 12 gives 0x8C. 0x00 is followed by a 16-bit count. 0x20 plus the number of pairs is
    // followed by a four-byte price and the code and value pairs; 0x10 is added for a castspell.
    // The ring has 0x33: one health pair and two castspell pairs, 41 and 50. Its price effect
    // makes no pair.
    const std::vector<Case> cases = {
        {"12 potions", 12, Item::kPotion, {}, 50, {0x34, 0x12, 0x8C}},
        {"200 arrows", 200, Item::kPlain, {}, 1, {0x34, 0x12, 0x00, 200, 0}},
        {"64 is the first count form", 64, Item::kPlain, {}, 1, {0x34, 0x12, 0x00, 64, 0}},
        {"potion with effects stays short", 3, Item::kPotion, {{kEffectHealth, 20}}, 50, {0x34, 0x12, 0x83}},
        {"scroll with effects stays counted", 70, Item::kScroll, {{kEffectHealth, 20}}, 50, {0x34, 0x12, 0x00, 70, 0}},
        {"effects with count 0 is short 0", 0, Item::kPlain, {{kEffectBody, 2}}, 10, {0x34, 0x12, 0x80}},
        {"ring: health, castspell, price",
         1,
         Item::kPlain,
         {{kEffectHealth, 5}, {kEffectCastSpell, 10 | 7 << 16}, {kEffectPrice, 900}},
         900,
         {0x34, 0x12, 0x33, 0x84, 0x03, 0, 0, 6, 5, 41, 10, 50, 7}},
        {"damagefire takes two pairs", 1, Item::kWeapon, {{kEffectDamageFire, 3 | 2 << 8}}, -1,
         {0x34, 0x12, 0x22, 0xFF, 0xFF, 0xFF, 0xFF, 44, 3, 44, 2}},
        {"health=300 as its low byte", 1, Item::kArmor, {{kEffectHealth, 300}}, 0,
         {0x34, 0x12, 0x21, 0, 0, 0, 0, 6, 44}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Item item = PlainItem(0x1234, c.count, c.kind);
        // The record's price bytes come from value, not from a price effect: the damagefire case
        // has no such effect and still writes -1 as four 0xFF bytes.
        item.value = c.price;
        for (auto [code, amount] : c.effects) item.effects.Add(MakeEffect(code, amount));
        EXPECT_EQ(Pack(item), c.expected);
    }
}

TEST(ItemPack, ChangedMarkIsReportedOnceAndShelfFollows) {
    Item item = PlainItem(0x0E03, 2);
    item.MarkChanged();
    item.shelf = 4;
    // 0xC2 is 0x80 for the short form, 0x40 for changed and the count 2. The first pack clears the
    // mark, so the second gives 0x82. The shelf byte comes last.
    EXPECT_EQ(Pack(item, true), (Bytes{0x03, 0x0E, 0xC2, 4}));
    EXPECT_EQ(Pack(item, true), (Bytes{0x03, 0x0E, 0x82, 4}));
}

TEST(ItemPack, AtMostFifteenPairsWholeEffectsLeftOut) {
    Item item = PlainItem(0x0101, 1, Item::kWeapon);
    // Each fire damage takes two pairs, so seven of them fill 14 of the 15.
    for (int i = 0; i < 7; ++i) item.effects.Add(MakeEffect(kEffectDamageFire, 0x0101 * (i + 1)));
    item.effects.Add(MakeEffect(kEffectCastSpell, 5 | 1 << 16));  // would be pairs 15 and 16
    item.effects.Add(MakeEffect(kEffectBody, 9));                 // fits as the 15th
    const Bytes b = Pack(item);
    ASSERT_EQ(b.size(), 7u + 2 * 15);
    EXPECT_EQ(b[2], 0x20 | 15);  // no castspell bit: it was left out
    EXPECT_EQ(b[b.size() - 2], kEffectBody);
    Record r;
    ASSERT_EQ(Record::Read(b.data(), b.size(), false, r), b.size());
    // The reader joins the two pairs of a fire damage into one modifier, so 15 pairs come back as
    // seven damages and one body.
    EXPECT_EQ(r.modifierCount, 8);
}

TEST(ItemPack, RefusesWhenThePayloadLacksRoom) {
    Item item = PlainItem(0x0101, 200);
    item.MarkChanged();
    std::array<uint8_t, 8> buffer{};
    uint16_t used = 4;
    // Identity, form byte, 16-bit count and shelf make 6 bytes. A refusal must leave both used and
    // the changed mark alone, so that the change can still be sent later.
    EXPECT_FALSE(item.PackInto(buffer.data(), buffer.size(), used, true));  // 6 bytes into 4
    EXPECT_EQ(used, 4);
    EXPECT_EQ(item.fileNumber, 1);  // not reported, so still new
    used = 2;
    // From offset 2 the same 6 bytes end exactly at 8, so a record that just fills the buffer is
    // accepted.
    EXPECT_TRUE(item.PackInto(buffer.data(), buffer.size(), used, true));
    EXPECT_EQ(used, 8);
}

TEST(ItemRecordReader, DecodesModifiersAndRefusesEveryCut) {
    // 0x73 is the magic form 0x20 with castspell 0x10, changed 0x40 and 3 pairs; the final 9 is
    // the shelf.
    const Bytes ring = {0x34, 0x12, 0x73, 0x84, 0x03, 0, 0, 6, 5, 41, 10, 50, 7, 9};
    Record r;
    ASSERT_EQ(Record::Read(ring.data(), ring.size(), true, r), ring.size());
    EXPECT_EQ(r.identity, 0x1234);
    EXPECT_TRUE(r.magic);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.price, 900);
    EXPECT_EQ(r.shelf, 9);
    ASSERT_EQ(r.modifierCount, 2);
    EXPECT_EQ(r.modifiers[0].code, 6);
    EXPECT_EQ(r.modifiers[0].value, 5);
    EXPECT_EQ(r.modifiers[1].code, 41);
    EXPECT_EQ(r.modifiers[1].value, 10);
    EXPECT_EQ(r.modifiers[1].second, 7);
    for (size_t n = 0; n < ring.size(); ++n) {
        std::string error;
        EXPECT_EQ(Record::Read(ring.data(), n, true, r, &error), 0u) << n;
        EXPECT_FALSE(error.empty());
    }
    // A castspell pair as the last of the count has no second pair.
    const Bytes lone = {0x34, 0x12, 0x32, 0, 0, 0, 0, 6, 5, 41, 10};
    // The length is right for two pairs, 7 + 4 bytes, so the refusal comes from the missing
    // partner and not from a cut.
    EXPECT_EQ(Record::Read(lone.data(), lone.size(), false, r), 0u);
}

class ItemPackDemo : public world_test::DemoRulesTest {};

// Whatever the demo set holds, the reader takes back what the writer wrote.
TEST_F(ItemPackDemo, EveryDemoItemReadsBackAsWritten) {
    const std::vector<std::string> names = {"Potion Small Healing", "Long Sword", "Fine Steel Long Sword",
                                            "Iron Long Sword {tohit=2, body=1}", "Leather Cap"};
    std::vector<std::unique_ptr<Item>> items;
    for (const std::string& n : names) items.push_back(std::make_unique<Item>(n));
    struct Table {
        CStaticData::Table table;
        int codeClass;  // 0: the armour's part
    };
    for (const Table t : {Table{CStaticData::Weapons, 1}, Table{CStaticData::Shields, 2},
                          Table{CStaticData::Armors, 0}, Table{CStaticData::MagicItems, 14}})
        for (int r = 1; r < g_staticData.GetRowCount(t.table); ++r) {
            const TableLine* line = g_staticData.GetRow(t.table, r);
            if (line->name.empty()) continue;
            // Armour rows name their own class in column 4, while the other tables have one fixed
            // class each.
            const int cls = t.codeClass ? t.codeClass : line->Column(4);
            if (Item* made = t.table == CStaticData::MagicItems ? CreateItem(14, 0, 0, r) : CreateItem(cls, 1, 2, r))
                items.emplace_back(made);
        }
    // The named items alone would pass the loop below, so this makes sure the tables added some.
    ASSERT_GT(items.size(), names.size());
    for (auto& item : items) {
        SCOPED_TRACE(item->identity);
        item->MarkChanged();
        item->shelf = 3;
        const int count = item->count;
        const Bytes b = Pack(*item, true);
        Record r;
        ASSERT_EQ(Record::Read(b.data(), b.size(), true, r), b.size());
        EXPECT_EQ(r.identity, item->identity);
        EXPECT_TRUE(r.changed);
        EXPECT_EQ(r.shelf, 3);
        // The magic form has no count field, so the reader reports 1 for it.
        EXPECT_EQ(r.count, r.magic ? 1 : count);
        // The other two forms carry no price to compare.
        if (r.magic) {
            EXPECT_EQ(r.price, item->value);
        }
    }
}

}  // namespace
