// Client items: the packed record forms, a record without a template,
// picture names, parameters, stacks and descriptions; and the players.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "client/objects/client_item.h"
#include "client/objects/counter_speech.h"
#include "platform/bytes.h"
#include "resources/text_table.h"
#include "world/effect.h"
#include "world/item.h"
#include "worldmap/cplayer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Templates of two codes: 0x0101 (flags 0x02, price 100, damagemin 4,
// damagemax 6) and 0x0E05 (flags 0x04, price 7).
class ItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        AddTemplate(0x0101, 0x02, {1, 100, 0, 0, 0, 13, 4, 14, 6});
        AddTemplate(0x0E05, 0x04, {1, 7, 0, 0, 0});
        // The pointers are taken only when both templates are in, since appending may move the
        // vector's storage. Until then offsets_ holds positions.
        for (auto& [code, offset] : offsets_) g_itemTemplates[code] = g_itemTemplateData.data() + offset;
        g_itemNames[0x0101] = "Sword";
        g_itemNames[0x0E05] = "Potion";
        std::string stats;
        for (int i = 0; i < 50; ++i) stats += (i == 13 ? "Damage" : i == 6 ? "Health" : i == 8 ? "Regen" : "") + std::string("\r\n");
        g_statsText.LoadFromBytes(std::vector<char>(stats.begin(), stats.end()), "stats");
        std::string main;
        for (int i = 0; i < 200; ++i) main += (i == 189 ? "Magic" : "") + std::string("\r\n");
        g_mainText.LoadFromBytes(std::vector<char>(main.begin(), main.end()), "main");
    }
    void TearDown() override {
        g_itemTemplates.clear();
        g_itemTemplateData.clear();
        g_itemNames.clear();
        g_statsText.Free();
        g_mainText.Free();
    }
    void AddTemplate(uint16_t code, uint8_t flags, const Bytes& params) {
        offsets_.emplace_back(code, g_itemTemplateData.size());
        // The head is seven bytes: the code with its low byte first, two zeros, the flags, the
        // number of entries and their length in bytes. The price entry takes five bytes (its code
        // and four of value) and the others two, so 9 bytes are 5 + 2 + 2, three entries, and 5
        // bytes are one.
        const Bytes head = {uint8_t(code), uint8_t(code >> 8), 0, 0, flags, uint8_t(params.size() == 9 ? 3 : 1),
                            uint8_t(params.size())};
        g_itemTemplateData.insert(g_itemTemplateData.end(), head.begin(), head.end());
        g_itemTemplateData.insert(g_itemTemplateData.end(), params.begin(), params.end());
    }
    static CClientItem Read(const Bytes& b, bool container = false, size_t* used = nullptr) {
        ItemRecordCursor c{b.data(), b.size()};
        CClientItem item(c, container);
        // A failed read gives the largest size_t, which no expected length can equal by chance.
        if (used) *used = c.failed ? size_t(-1) : c.pos;
        return item;
    }

    std::vector<std::pair<uint16_t, size_t>> offsets_;
};

}  // namespace

// The third byte chooses the form. 0x85 has the top bit set and holds the count 5 itself; 0xC1
// also leaves 0x40 in the flags, giving 0x02 | 0x40 = 0x42. 0x40 has a two-byte count after it, 00
// 02 = 512. 0x23 has bit 0x20 and three entries: a four-byte price, then three pairs, so 3 + 4 + 6
// = 13 bytes are used. Its parameters come to 3 + 1 + 3 = 7 entries and 9 + 2 + 6 = 17 bytes.
TEST_F(ItemTest, RecordForms) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool container;
        int count, flags, paramCount, paramBytes, containerKind;
        size_t used;
    } cases[] = {
        {"short count", {0x01, 0x01, 0x85}, false, 5, 0x02, 3, 9, 0, 3},
        {"short count keeps bit 6", {0x01, 0x01, 0xC1}, false, 1, 0x42, 3, 9, 0, 3},
        {"counted", {0x05, 0x0E, 0x40, 0x00, 0x02}, false, 512, 0x44, 1, 5, 0, 5},
        {"own effects", {0x01, 0x01, 0x23, 0x2C, 0x01, 0, 0, 6, 5, 41, 10, 50, 7}, false, 1, 0x22, 7, 17, 0, 13},
        {"container byte 0", {0x05, 0x0E, 0x81, 0}, true, 1, 0x04, 1, 5, 2, 4},
        {"container byte 3", {0x05, 0x0E, 0x81, 3}, true, 1, 0x04, 1, 5, 7, 4},
    };
    for (const Case& c : cases) {
        size_t used = 0;
        const CClientItem item = Read(c.bytes, c.container, &used);
        EXPECT_EQ(item.count, c.count) << c.what;
        EXPECT_EQ(item.flags, c.flags) << c.what;
        EXPECT_EQ(item.paramCount, c.paramCount) << c.what;
        EXPECT_EQ(item.paramBytes, c.paramBytes) << c.what;
        EXPECT_EQ(item.params.size(), size_t(c.paramBytes)) << c.what;
        EXPECT_EQ(item.containerKind, c.containerKind) << c.what;
        EXPECT_EQ(used, c.used) << c.what;
    }
    // The effects form: the template's entries, (51, 0), the entries read,
    // and the price replaced by the record's.
    const CClientItem ring = Read({0x01, 0x01, 0x23, 0x2C, 0x01, 0, 0, 6, 5, 41, 10, 50, 7});
    // The record's price bytes 2C 01 00 00 are 0x12C = 300, in place of the template's 100.
    EXPECT_EQ(ring.GetParam(1), 300);
    EXPECT_EQ(ring.GetParam(51), 0);
    EXPECT_EQ(ring.GetParam41(), 10);
    EXPECT_EQ(ring.GetParam(13), 4);
    // The template has three entries, so index 3 is the mark that divides them from the record's
    // own.
    EXPECT_EQ(ring.Params()[3].code, 51);
}

TEST_F(ItemTest, ARecordWithoutATemplateIsPassedOver) {
    // A good record, one of a code without a template in each form, a good one.
    for (const Bytes& middle : {Bytes{0x02, 0x03, 0x85, 9}, Bytes{0x02, 0x03, 0x22, 1, 2, 3, 4, 6, 1, 7, 2, 9},
                                Bytes{0x02, 0x03, 0x00, 0x10, 0x00, 9}}) {
        Bytes report = {0x05, 0x0E, 0x82, 0};
        report.insert(report.end(), middle.begin(), middle.end());
        for (uint8_t b : {0x01, 0x01, 0x84, 0}) report.push_back(b);
        ItemRecordCursor c{report.data(), report.size()};
        // The three items are built from left to right on one cursor, so b reads correctly only if
        // `lost` moved it by its whole length.
        const CClientItem a(c, true), lost(c, true), b(c, true);
        EXPECT_EQ(a.count, 2);
        EXPECT_EQ(lost.code, 0x0302);
        EXPECT_TRUE(lost.params.empty());
        EXPECT_EQ(b.code, 0x0101);
        EXPECT_EQ(b.count, 4);
        EXPECT_FALSE(c.failed);
        EXPECT_EQ(c.pos, report.size());
    }
    // A record cut short stops the cursor.
    const Bytes cut = {0x05, 0x0E, 0x00, 0x01};
    ItemRecordCursor c{cut.data(), cut.size()};
    CClientItem item(c, false);
    EXPECT_TRUE(c.failed);
}

TEST_F(ItemTest, ItemsPackedByTheWorldReadBack) {
    // The counts 12 and 300 make the writer cover both a small count and one too large for a
    // single byte; the weapon carries effects and a price of its own.
    struct Case {
        uint16_t code, count;
        uint8_t kind;
        std::vector<std::pair<uint8_t, int32_t>> effects;
    } cases[] = {{0x0E05, 12, Item::kPotion, {}},
                 {0x0E05, 300, Item::kPlain, {}},
                 {0x0101, 1, Item::kWeapon, {{kEffectHealth, 5}, {kEffectPrice, 900}}}};
    for (const Case& c : cases) {
        Item item;
        item.identity = c.code;
        item.count = c.count;
        item.kind = c.kind;
        item.fileNumber = 0;
        item.value = 900;
        for (auto [code, amount] : c.effects) {
            auto* e = new Effect;
            e->code = code;
            e->amount = amount;
            item.effects.Add(e);
        }
        std::array<uint8_t, 64> area{};
        uint16_t used = 0;
        ASSERT_TRUE(item.PackInto(area.data(), area.size(), used, false));
        ItemRecordCursor cursor{area.data(), used};
        const CClientItem back(cursor, false);
        // The reader must stop exactly where the writer did. Equal fields alone would not show a
        // surplus byte, which would spoil the next record in a report.
        EXPECT_EQ(cursor.pos, used);
        EXPECT_EQ(back.code, c.code);
        EXPECT_EQ(back.count, c.count);
        if (!c.effects.empty()) {
            EXPECT_EQ(back.GetParam(1), 900);
            EXPECT_EQ(back.GetParam(6), 5);
        }
    }
}

TEST_F(ItemTest, PictureNamesParametersAndStacks) {
    CClientItem item;
    item.code = 0x2143;
    // The name is built from the code's parts: the top digit 2 gives "02", the next digit 1 gives
    // "01", and 0x43 splits into its upper three bits, 2, and lower five, 3, for "203". In the
    // next case 0x45 stays whole as "069".
    EXPECT_EQ(item.GetPictureName(), "0201203");
    item.code = 0x3E45;  // class 14: the low byte as one number
    EXPECT_EQ(item.GetPictureName(), "0314069");

    CClientItem stack = Read({0x05, 0x0E, 0x86});
    // Taking the whole stack returns 0 but leaves the count at 6, so the caller has to act on the
    // result. Taking 5 returns the 1 that is left and stores it.
    EXPECT_EQ(stack.RemoveCount(6), 0);
    EXPECT_EQ(stack.count, 6);
    EXPECT_EQ(stack.RemoveCount(5), 1);
    EXPECT_EQ(stack.count, 1);
    CClientItem money(0);
    money.code = CClientItem::kMoneyCode;
    money.count = 0;
    // Money with a count of 0 still counts as present, unlike a stack that has run out.
    EXPECT_FALSE(money.IsUsedUp());

    // Kinds 5 and 8 stack with each other, while 2 and 5 do not. Flag 0x20, the mark of own
    // effects, keeps two items apart even in the same kind.
    struct Case {
        int kindA, kindB;
        uint8_t flagsB;
        bool stacks;
    } cases[] = {{5, 8, 0, true}, {2, 5, 0, false}, {2, 2, 0, true}, {2, 2, 0x20, false}};
    for (const Case& c : cases) {
        CClientItem a = stack, b = stack;
        a.containerKind = c.kindA;
        b.containerKind = c.kindB;
        b.flags = c.flagsB;
        EXPECT_EQ(a.CanStackWith(b), c.stacks) << c.kindA << " " << c.kindB;
    }
    CClientItem own = stack;
    own.flags = 0x20;
    // An item with own effects still stacks with itself, so the same object must be told from an
    // equal copy.
    EXPECT_TRUE(own.CanStackWith(own));
}

TEST_F(ItemTest, Descriptions) {
    // Parameter 14 is added to parameter 13 for the upper figure: 4 + 6 = 10.
    EXPECT_EQ(Read({0x01, 0x01, 0x81}).GetDescription(), "Sword#Damage 4-10");
    // Own effects are named; regeneration shows a per cent sign; an empty
    // stats line hides its entry.
    EXPECT_EQ(Read({0x01, 0x01, 0x22, 0, 0, 0, 0, 8, 3, 9, 2}).GetDescription(),
              "Sword#Damage 4-10#Magic#Regen +3%");
    CClientItem unknown;
    unknown.code = 0x0777;
    EXPECT_EQ(unknown.GetDescription(), "");
    EXPECT_FALSE(unknown.IsKnown());
}

// The keeper's words on a good follow its first magic parameter (2..37 but
// the stats 12..26 and 32), then the spell its book teaches, then its class
// and kind in the drawn take.
TEST(CounterSpeech, MagicThenBookThenClassAndKind) {
    const struct {
        uint16_t code;
        Bytes own;  // after the price and the own-effects mark
        int variant;
        const char* want;
    } cases[] = {
        {0x0201, {}, 2, "speech\\shop_vorun\\s02i01p2.wav"},
        {0x0E1F, {}, 3, "speech\\shop_vorun\\s14i31p3.wav"},
        {0x0201, {5, 3}, 1, "speech\\shop_vorun\\effects\\05.wav"},
        {0x0201, {13, 4, 37, 1}, 1, "speech\\shop_vorun\\effects\\37.wav"},
        {0x0201, {13, 4, 32, 1, 38, 1}, 1, "speech\\shop_vorun\\s02i01p1.wav"},
        {0x0E05, {42, 7}, 1, "speech\\shop_vorun\\books\\07.wav"},
        {0x0E05, {42, 7, 2, 1}, 1, "speech\\shop_vorun\\effects\\02.wav"},
    };
    // The want column shows the order of precedence. In {13, 4, 37, 1} the 13 is skipped and 37,
    // the end of the range, is used. In {13, 4, 32, 1, 38, 1} nothing qualifies, so code 0x0201
    // gives s02i01. In {42, 7, 2, 1} the 2 wins although the book stands before it.
    for (const auto& c : cases) {
        CClientItem item;
        item.code = c.code;
        // The price takes the code and four value bytes, then comes the own-effects mark with its
        // value 0; what is appended next counts as the item's own.
        item.params = {CClientItem::kParamPrice, 50, 0, 0, 0, CClientItem::kParamOwnEffects, 0};
        item.params.insert(item.params.end(), c.own.begin(), c.own.end());
        EXPECT_EQ(CounterSpeechFile("shop_vorun", item, c.variant), c.want);
    }
}

TEST(PlayerTest, ConstructionCopyAndVision) {
    CPlayer p = CPlayer::CPlayerIdName(3, 2);
    EXPECT_EQ(p.name, "NoName");
    EXPECT_EQ(p.money, 0);
    EXPECT_EQ(p.relations, std::vector<uint16_t>(32, 0));
    p.mapNumber = 4;
    p.money = 50;
    p.relations[5] = 0x3A;
    p.relations[6] = 0x01;
    const CPlayer c = CPlayer::CPlayerCopy(p);
    EXPECT_EQ(c.id, 3);
    EXPECT_EQ(c.colour, 2);
    EXPECT_EQ(c.money, 50);
    // The copy takes the identity, colour, money and relations but starts with map number 0, not
    // the 4 set above.
    EXPECT_EQ(c.mapNumber, 0);
    EXPECT_EQ(c.relations, p.relations);
    // The two relation values are told apart by their bits: 0x3A shares vision, 0x01 does not and
    // is hostile.
    EXPECT_NE(c.SharesVisionWith(5), 0);
    EXPECT_EQ(c.SharesVisionWith(6), 0);
    EXPECT_NE(c.IsHostileTo(6), 0);
    // Beyond the relation list (a report may shorten it) nothing is shared.
    p.relations.resize(4);
    EXPECT_EQ(p.SharesVisionWith(5), 0);
    EXPECT_EQ(p.SharesVisionWith(-1), 0);
    EXPECT_EQ(p.SharesVisionWith(1000), 0);
    EXPECT_STREQ(p.GetRuntimeClass()->m_lpszClassName, "CPlayer");
}
