// Item, effect, player, money, notice, knowledge and quest reports, fed as
// bytes, each family a table where the cases differ only in data.
#include "tests/client/reports_fixture.h"

#include "client/effects/message_log.h"
#include "client/objects/client_item.h"
#include "client/objects/projectile.h"
#include "client/objects/structure.h"
#include "net/commands.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "resources/rle.h"
#include "resources/text_table.h"
#include "server/hero_file.h"
#include "server/reports.h"
#include "world/item.h"
#include "world/quest.h"

using namespace client_test;

namespace {

// Checks what a server report leaves behind in the client: a unit's items, projectiles, tile
// marks, players, money, log lines and the messages posted to the window. A test prepares state on
// the fixture, fills a message through a helper such as List or directly in one of the global
// message objects, hands it to Feed, then reads the view, the log or the recorded sounds. The
// global messages are reused from one report to the next, so each has to be fed before it is
// filled again, with no field left over from the last use. Item names and numbered text lines from
// SetUp let the expected log lines be written out exactly.
class Families : public ReportsTest {
protected:
    void SetUp() override {
        ReportsTest::SetUp();
        // The codes become decimal in the names, so 0xFFF1 is "item65521" in the expected log
        // lines.
        for (uint16_t code : {0xFFF1, 0xFFF2, 0xFFF3}) g_itemNames[code] = "item" + std::to_string(code);
        std::string text;
        // Line i of the table reads "L" followed by i, so a log line such as "L85 item65521" shows
        // which text lines it was put together from. Both tables get the same text, so a test
        // cannot tell which of the two a line was taken from.
        for (int i = 0; i < 240; ++i) text += "L" + std::to_string(i) + "\r\n";
        g_mainText.LoadFromBytes(std::vector<char>(text.begin(), text.end()), "main");
        g_patchText.LoadFromBytes(std::vector<char>(text.begin(), text.end()), "patch");
    }
    // The names and texts are globals that outlive the fixture object, so they are emptied here or
    // they would leak into tests of other fixtures.
    void TearDown() override {
        g_itemNames.clear();
        g_mainText.Free();
        g_patchText.Free();
        ReportsTest::TearDown();
    }
    // A list report of records in the count form (code, flags, u16 count).
    static MsgItemList& List(uint16_t unit, uint8_t kind, uint16_t first, std::vector<std::pair<uint16_t, uint16_t>> items,
                             uint8_t flags = 0) {
        // The returned reference is the global message itself: a second call overwrites the first
        // list, and a caller may still patch the records before feeding it.
        MsgItemList& m = g_itemListMessage;
        m.command = GM_ReportItemList;
        m.ownerId = unit;
        m.listKind = kind;
        m.first = first;
        m.itemCount = static_cast<uint16_t>(items.size());
        // Append continues from the bytes already used, so without this reset the records of the
        // previous list would stay in front.
        m.usedBytes = 0;
        for (auto [code, count] : items) {
            // Five bytes a record, words low byte first: code 0xFFF1 with count 4 and no flags is
            // F1 FF 00 04 00.
            const uint8_t rec[5] = {uint8_t(code), uint8_t(code >> 8), flags, uint8_t(count), uint8_t(count >> 8)};
            m.Append(rec, sizeof rec);
        }
        return m;
    }
    // Gives the codes in pack order, so a comparison checks the order of the items as well as
    // which ones are there.
    std::vector<uint16_t> Codes(const CUnit& u) const {
        std::vector<uint16_t> out;
        for (const CClientItem* i : u.items) out.push_back(i->code);
        return out;
    }
};

TEST_F(Families, BackpacksKeepTheOwnHerosMoneyHeapLast) {
    CUnit* hero = NewUnit(3);
    view->ownHero = hero;
    own->money = 250;
    Feed(List(3, 2, 0, {}));
    // 0xFFFF is the code of the money heap, which the view adds itself: the report held no record
    // for it.
    ASSERT_EQ(Codes(*hero), (std::vector<uint16_t>{0xFFFF})) << "an empty list leaves only the money";
    EXPECT_EQ(hero->items.back()->count, 250);

    Feed(List(3, 2, 0, {{0xFFF1, 1}, {0xFFF2, 1}, {0xFFF3, 1}}));
    EXPECT_EQ(Codes(*hero), (std::vector<uint16_t>{0xFFF1, 0xFFF2, 0xFFF3, 0xFFFF}));
    // Set directly, without a money report, so the heap still shows 250 until the next list
    // rebuilds it.
    own->money = 300;
    // Kind 0x82 replaces a range and leaves the rest: with first 2 and one record, index 2 changes
    // from 0xFFF3 to 0xFFF1 while 0 and 1 stay. The heap that stood behind them must still end up
    // last.
    Feed(List(3, 0x82, 2, {{0xFFF1, 4}}));
    EXPECT_EQ(Codes(*hero), (std::vector<uint16_t>{0xFFF1, 0xFFF2, 0xFFF1, 0xFFFF}));
    EXPECT_EQ(hero->items[2]->count, 4);
    EXPECT_EQ(hero->items.back()->count, 300) << "a fresh heap with the current money";

    // The money report follows into the heap.
    Feed(Params(GM_ReportMoney, 120, 0));
    // No list was fed since the heap showed 300, so the money report alone must have reached the
    // heap.
    EXPECT_EQ(hero->items.back()->count, 120);
}

TEST_F(Families, NewlyReceivedItemsAreAnnounced) {
    NewUnit(3);
    Feed(List(3, 2, 0, {{0xFFF1, 1}, {0xFFF2, 3}}, 0x40));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"L85 item65521", "L85 item65522 (L86 3 L87)"}));
}

// A piece taken onto a stack the pack held already is announced by what was
// got, not by the stack it joined: as the whole list and as a range.
TEST_F(Families, APieceJoiningAStackIsAnnouncedByWhatWasGot) {
    // The amount told is the new count less the old: 3 - 2 = 1 gives the bare name, and 4 - 2 = 2
    // gives the form with a number.
    const struct {
        const char* what;
        uint8_t kind;
        uint16_t first;
        std::vector<std::pair<uint16_t, uint16_t>> after;
        std::vector<std::string> told;
    } cases[] = {
        {"one onto two, the whole list", 2, 0, {{0xFFF1, 1}, {0xFFF2, 3}}, {"L85 item65522"}},
        {"two onto two, as a range", 0x82, 1, {{0xFFF2, 4}}, {"L85 item65522 (L86 2 L87)"}},
    };
    // Each case gets a unit of its own, so the pack left by one case is not the starting stack of
    // the next.
    uint16_t unit = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NewUnit(unit);
        Feed(List(unit, 2, 0, {{0xFFF1, 1}, {0xFFF2, 2}}));
        // The log keeps growing over the cases, so only the lines added after this point are
        // compared.
        const size_t before = LogLines().size();
        // Only the grown stack is new.
        MsgItemList& m = List(unit, c.kind, c.first, c.after);
        // The records are patched in the message's own buffer, which works because List returned a
        // reference and Feed comes afterwards.
        uint8_t* records = m.buffer.data();
        // Byte 2 of a five-byte record is its flags. In the whole list the grown stack is record
        // 1, so byte 7 is set; in the range it is record 0, so byte 2 is.
        for (size_t i = 0; i < c.after.size(); ++i)
            if (c.after[i].first == 0xFFF2) records[i * 5 + 2] = 0x40;
        Feed(m);
        const std::vector<std::string> lines = LogLines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<ptrdiff_t>(before), lines.end()), c.told);
        ++unit;
    }
}

// A list that replaces the one the carried item came from takes it off the
// pointer (and deletes it: the new list has the item where it now is);
// another unit's list of the same kind leaves the drag alone, and carried
// money comes back to the money shown and its heap.
TEST_F(Families, AListOfTheCarriedItemsSourceDropsIt) {
    CUnit* hero = NewUnit(3);
    NewUnit(4);  // a companion
    view->ownHero = hero;
    hero->selected = 1;
    view->UpdateSelection();
    struct Case {
        const char* name;
        int carriedKind;
        bool money;
        uint16_t reportedUnit;
        bool dropped;
    } cases[] = {
        {"the hero's backpack", 2, false, 3, true},
        {"worn, a backpack report", 1, false, 3, false},
        {"the companion's backpack", 2, false, 4, false},
        {"money, the hero's backpack", 2, true, 3, true},
        {"money, the companion's backpack", 2, true, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, because a case that drops carried money raises it to 2500.
        own->money = 1500;  // 1000 of 2500 are on the pointer when money is carried
        auto* item = new CClientItem();
        if (c.money) {
            item->code = CClientItem::kMoneyCode;
            item->count = 1000;
        }
        // The last argument is the list kind the item was taken from, and it decides whether a
        // later list replaces the item's source.
        window.SetCarriedItem(item, 0, nullptr, c.carriedKind);
        // The range form 0x82 has to count as kind 2 here: a carried item from list 2 is dropped
        // by it, while one from the worn list, kind 1, is not.
        Feed(List(c.reportedUnit, 0x82, 0, {{0xFFF1, 1}}));
        EXPECT_EQ(window.CarriedObject() == nullptr, c.dropped);
        if (c.money && c.dropped) {
            // The 1500 left in the purse and the 1000 on the pointer make 2500 again.
            EXPECT_EQ(own->money, 2500) << "the dropped money is shown again";
            EXPECT_EQ(hero->items.back()->count, 2500) << "and its heap";
        } else {
            EXPECT_EQ(own->money, 1500);
        }
        // An item that was not dropped still belongs to the test. It is taken off the pointer
        // before it is deleted, so the window does not keep a pointer to freed memory and the next
        // case starts with nothing carried.
        if (!c.dropped) {
            window.ClearCarriedItem();
            delete item;
        }
    }
}

TEST_F(Families, EquipmentByMaskAndByCodes) {
    CUnit* u = NewUnit(3);
    for (int i = 0; i < 3; ++i) {
        u->equipment[size_t(i)] = new CClientItem();
        u->equipment[size_t(i)]->code = 0xFFF3;
    }
    // Mask 0x0005: slots 0 and 2 only; code 0 empties its slot.
    Feed(List(3, 1, 0x0005, {{0xFFF1, 1}, {0, 0}}));
    // Records go to the set bits of the mask in rising order: the first record to slot 0, the
    // second to slot 2.
    ASSERT_NE(u->equipment[0], nullptr);
    EXPECT_EQ(u->equipment[0]->code, 0xFFF1);
    // Bit 1 is not in the mask, so slot 1 must keep the item it had.
    ASSERT_NE(u->equipment[1], nullptr);
    EXPECT_EQ(u->equipment[1]->code, 0xFFF3);
    EXPECT_EQ(u->equipment[2], nullptr);

    g_enemyEquipmentMessage.command = GM_ReportEnemyEquipment;
    g_enemyEquipmentMessage.unitId = 3;
    // 0x0802 has bits 1 and 11 set. Unlike the mask of a list report, slots outside it are not
    // kept here: slot 0 still held 0xFFF1 and must come out empty.
    g_enemyEquipmentMessage.slotMask = 0x0802;
    g_enemyEquipmentMessage.slotItems = {};
    g_enemyEquipmentMessage.slotItems[1] = 0xFFF2;
    g_enemyEquipmentMessage.slotItems[11] = 0xFFF3;
    Feed(g_enemyEquipmentMessage);
    for (int i = 0; i < 12; ++i) {
        const uint16_t want = i == 1 ? 0xFFF2 : i == 11 ? 0xFFF3 : 0;
        EXPECT_EQ(u->equipment[size_t(i)] ? u->equipment[size_t(i)]->code : 0, want) << i;
    }
}

// In network games the hero file follows the own hero: the changed slots are
// decoded into the mirror and all twelve packed back as the file's block.
TEST_F(Families, TheOwnHerosEquipmentRewritesTheHeroFile) {
    // The role is set before the report is fed, since the hero file is followed in network games
    // only.
    window.SetNetworkRole(NetworkRole::kClient);
    CUnit* hero = NewUnit(3);
    view->ownHero = hero;
    g_reportShell.characterFile = "hero.k2c";
    int decoded = 0;
    // The position comes in by reference and the hook has to move it past the record it read, or
    // the next slot would decode the same bytes. The std::min keeps it from passing the end of the
    // buffer.
    g_reportHooks.heroItemDecode = [&decoded](const uint8_t*& p, const uint8_t* end) -> Item* {
        p = std::min(p + 5, end);  // the count form of the fixture's records
        ++decoded;
        return new Item();
    };
    std::vector<std::pair<std::string, uint16_t>> written;
    size_t bytesWritten = 0;
    // The block is only lent to the hook, so what the checks need is copied out here. Both hooks
    // refer to locals of this test, so no report may reach them after it returns.
    g_reportHooks.writeHeroFile = [&](const std::string& file, const MsgItemList& block, bool equipment) {
        EXPECT_TRUE(equipment);
        written.push_back({file, block.itemCount});
        bytesWritten = block.usedBytes;
    };
    Feed(List(3, 1, 0x0005, {{0xFFF1, 1}, {0xFFF2, 1}}));
    EXPECT_EQ(decoded, 2);
    ASSERT_EQ(written.size(), 1u);
    // The report changed two slots, yet the block holds 12 records, since the file's equipment is
    // replaced as a whole.
    EXPECT_EQ(written[0], (std::pair<std::string, uint16_t>{"hero.k2c", 12}));
    EXPECT_GT(bytesWritten, 0u);
    // Mask 0x0005 again names slots 0 and 2, so the mirror gains those two and slot 1 stays empty.
    EXPECT_NE(view->heroWorn[0], nullptr);
    EXPECT_NE(view->heroWorn[2], nullptr);
    EXPECT_EQ(view->heroWorn[1], nullptr);
}

// The installed mirror decodes the server's own records one by one, ends the
// list at a record cut short, and writes the block the report names.
TEST_F(Families, TheHeroFileMirrorReadsRecordsAndWritesTheNamedBlock) {
    InstallHeroFileMirror();
    MsgItemList& list = g_itemListMessage;
    list.usedBytes = 0;
    // The count is written by hand and has to match the two records packed below, because it is
    // what the file is expected to give back.
    list.itemCount = 2;
    // A null item is still packed as a record, and that record decodes to an Item rather than to
    // null, so null from the decoder can mean a list cut short.
    reports::PackItem(nullptr, list, false);
    reports::PackItem(nullptr, list, false);
    const uint8_t* p = list.buffer.data();
    const uint8_t* end = p + list.usedBytes;
    std::vector<std::unique_ptr<Item>> items;
    while (p < end && items.size() < 3) items.emplace_back(g_reportHooks.heroItemDecode(p, end));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0] && items[1]);
    EXPECT_EQ(p, end);
    const uint8_t* cut = list.buffer.data();
    // One byte is too little for a record. The decoder returns null and moves the position to the
    // end, so a loop running while p < end stops instead of trying the same byte for ever.
    EXPECT_EQ(g_reportHooks.heroItemDecode(cut, cut + 1), nullptr);
    EXPECT_EQ(cut, list.buffer.data() + 1) << "a record cut short ends the list";

    const std::string file = dir.Path() + "mirror.k2c";
    HeroHeader header;
    HeroStatistics statistics;
    // The file is made without equipment or backpack, so whatever is found in it later was put
    // there by the hook.
    ASSERT_EQ(WriteHeroFile(file, &header, &statistics, nullptr, nullptr, nullptr, nullptr, 0), 1);
    // The last argument chooses the block: true for the equipment.
    g_reportHooks.writeHeroFile(file, list, true);
    CFile in;
    ASSERT_TRUE(in.Open(file.c_str(), CFile::modeRead));
    const MsgItemList *equipment = nullptr, *backpack = nullptr;
    ASSERT_EQ(ReadHeroFile(in, nullptr, nullptr, nullptr, &equipment, &backpack, nullptr, nullptr), 1);
    ASSERT_NE(equipment, nullptr);
    EXPECT_EQ(equipment->itemCount, 2);
    EXPECT_EQ(equipment->usedBytes, list.usedBytes);
    EXPECT_TRUE(!backpack || backpack->itemCount == 0) << "the backpack block is not the one written";
}

TEST_F(Families, ShopListsGoToAnOpenShopOnly) {
    RecordingPanel shop;
    view->panels.shopScreen = &shop;
    // No shop shown: the list is read and deleted (the leak check sees it).
    Feed(List(0, 5, 0, {{0xFFF1, 1}, {0xFFF2, 1}}));
    EXPECT_TRUE(shop.got.empty());
    // With these flags the shop counts as shown; the panel pointer alone was not enough for the
    // first list.
    window.SetScreenFlags(3);
    size_t handed = 0;
    struct Taker : RecordingPanel {
        size_t* n;
        // The list arrives as a pointer in the last parameter. Its size is taken during the call,
        // because the base class records only the raw message and the list need not outlive it.
        int OnMessage(uint32_t msg, uintptr_t w, intptr_t l) override {
            auto* list = reinterpret_cast<std::vector<CClientItem*>*>(l);
            *n = list->size();
            return RecordingPanel::OnMessage(msg, w, l);
        }
    } taker;
    taker.n = &handed;
    view->panels.shopScreen = &taker;
    // Two of the three codes are named in SetUp and 0x7777 is not, so two items are handed over.
    Feed(List(0, 5, 0, {{0xFFF1, 1}, {0x7777, 1}, {0xFFF2, 1}}));
    ASSERT_EQ(taker.got.size(), 1u);
    EXPECT_EQ(taker.got[0].message, 1043u);
    EXPECT_EQ(taker.got[0].wParam, 5u);
    EXPECT_EQ(handed, 2u) << "unknown codes are dropped";
}

TEST_F(Families, SacksAreBagsCappedAtPictureFive) {
    g_unitPlaceMessage.command = GM_ReportSack;
    g_unitPlaceMessage.objectId = 40;
    g_unitPlaceMessage.placeKind = 3;
    g_unitPlaceMessage.fineX = 20 * 256 + 128;
    g_unitPlaceMessage.fineY = 22 * 256 + 128;
    Feed(g_unitPlaceMessage);
    ASSERT_TRUE(view->objects.count(40));
    // The pointer is held across the second report, which names the same id 40 and so has to
    // update this bag rather than replace it.
    CGameObject* bag = view->objects[40];
    EXPECT_TRUE(bag->IsKindOf(RUNTIME_CLASS(CBackPack)));
    EXPECT_EQ(bag->picture, 3);
    // Picture 9 is above the highest bag picture and becomes 5, where the 3 before it was kept as
    // it was.
    g_unitPlaceMessage.placeKind = 9;
    g_unitPlaceMessage.fineX = 30 * 256;
    Feed(g_unitPlaceMessage);
    EXPECT_EQ(bag->picture, 5);
    EXPECT_EQ(bag->x, 20 * 256 + 128) << "an existing bag does not move";
}

TEST_F(Families, EffectsMakeProjectilesOrCasts) {
    CUnit* caster = NewUnit(5);
    // Fills the one global effect message, so each result is fed before the next call.
    auto effect = [](uint8_t command, uint16_t source, uint8_t kind, uint16_t target, uint16_t segments) -> MsgEffect& {
        g_effectMessage.command = command;
        g_effectMessage.source = source;
        g_effectMessage.effectCode = kind;
        g_effectMessage.effectTarget = target;
        g_effectMessage.value = segments;
        return g_effectMessage;
    };
    // An even kind is a cast even where a projectile kind exists.
    Feed(effect(GM_ReportEffect, 5, 6, 20 | 21 << 8, 4));
    // The target is a tile packed with x in the low byte and y in the high one: 20 | 21 << 8 is
    // 5396. Shifts bind tighter than the bitwise or, so no parentheses are needed.
    EXPECT_TRUE(view->effects.empty());
    EXPECT_EQ(caster->command, kCmdCast);
    EXPECT_EQ(caster->castKind, 6);
    // An odd existing kind stands at the tile; 23 is silent.
    Feed(effect(GM_ReportEffect, 0, 23, 20 | 21 << 8, 4));
    ASSERT_EQ(view->effects.size(), 1u);
    EXPECT_TRUE(Heard().empty());
    // Two effect-from reports get consecutive ids; the homing one keeps its target id.
    Feed(effect(GM_ReportEffectFrom, 20 | 20 << 8, 5, 5, 6));
    Feed(effect(GM_ReportEffectFrom, 20 | 20 << 8, 7, 22 | 23 << 8, 6));
    ASSERT_EQ(view->effects.size(), 3u);
    // The target word is read by kind: for kind 5 it is the id of an object, for kind 7 a packed
    // tile.
    CProjectile* homing = view->effects.at(1);
    CProjectile* aimed = view->effects.at(2);
    EXPECT_EQ(homing->targetId, 5);
    // Tile 22 becomes the fine position of its centre, 22 * 256 + 128 = 5760.
    EXPECT_EQ(aimed->remainingX, 22 * 256 + 128);
    EXPECT_EQ(aimed->remainingY, 23 * 256 + 128);
    // The sound number is 500 plus the kind, heard once for each of the two flyers.
    EXPECT_EQ(Heard(), (std::vector<int>{505, 507}));
    // Multi-from: picture 30, 13 segments, whatever the targets.
    Feed(Words(GM_ReportEffectMultiFrom, {20 | 20 << 8, 5, 9}));
    CProjectile* multi = view->effects.at(3);
    EXPECT_EQ(multi->picture, 30);
    EXPECT_EQ(multi->segmentsLeft, 13);
    // The first word is the source tile and the words after it are the targets, kept in the order
    // they were sent.
    EXPECT_EQ(multi->castTargets, (std::vector<uint16_t>{5, 9}));
}

TEST_F(Families, TimedEffectsAndAreaMarks) {
    CUnit* u = NewUnit(5);
    g_effectStateMessage.unitId = 5;
    g_effectStateMessage.effectCode = 9;
    for (uint8_t c : {GM_ReportEffectHang, GM_ReportEffectHang}) {
        g_effectStateMessage.command = c;
        Feed(g_effectStateMessage);
    }
    // An entry has the effect code in its high word, so code 9 is 0x0009FFFF. The same report fed
    // twice must leave a single entry.
    EXPECT_EQ(u->timedEffects, (std::vector<uint32_t>{9u << 16 | 0xFFFF})) << "no second entry";
    g_effectStateMessage.command = GM_ReportEffectGone;
    Feed(g_effectStateMessage);
    EXPECT_TRUE(u->timedEffects.empty());

    MsgAreaEffect& a = g_areaEffectMessage;
    a.command = GM_ReportAreaEffect;
    // The mark bit is found by reversing this sum: (18 - 8) / 2 = 5.
    a.effectCode = 2 * 5 + 8;  // mark bit 5
    a.left = 20;
    a.top = 30;
    a.width = a.height = 3;
    a.appear = 1;
    // The message is global and the cells are a bitmap, so bits left from an earlier report would
    // mark extra tiles.
    std::fill(std::begin(a.cells), std::end(a.cells), 0);
    a.cells[0] = 0x11;  // bits 0 and 4
    a.cells[1] = 0x01;  // bit 8
    Feed(a);
    std::map<uint16_t, uint32_t> diagonal;
    // The bitmap runs row by row, lowest bit first. In an area 3 wide, bits 0, 4 and 8 are cells
    // (0,0), (1,1) and (2,2), which is tiles (20,30), (21,31) and (22,32). The key has x in the
    // low byte and y in the high one.
    for (int i = 0; i < 3; ++i) diagonal[uint16_t((20 + i) | (30 + i) << 8)] = 1u << 5;
    EXPECT_EQ(view->tileMarks, diagonal);
}

TEST_F(Families, AlternateTerrainRunsStopAtThePlayableAreasEnd) {
    // This tile lies in the second run and is set beforehand, so the test sees that run clear it
    // rather than merely skip it.
    map->tiles[map->Index(11, 8)] = 0x2000;
    Feed(Words(GM_ReportStructures, {1, 3, 2}));
    std::vector<int> bits;
    for (int x = 7; x <= 13; ++x) bits.push_back((map->tiles[map->Index(x, 8)] & 0x2000) ? 1 : 0);
    // Column 7 lies left of the playable area. The run of 3 sets columns 8 to 10 and the run of 2
    // clears 11 and 12.
    EXPECT_EQ(bits, (std::vector<int>{0, 1, 1, 1, 0, 0, 0}));
    // A run far past the last playable row writes nothing outside the map.
    Feed(Words(GM_ReportStructures, {1, 60000, 60000}));
    // The area spans 8 to 55 both ways, 48 * 48 = 2304 tiles, so a run of 60000 reaches its last
    // tile and must stop there, leaving row 56 untouched.
    EXPECT_TRUE(map->tiles[map->Index(55, 55)] & 0x2000);
    EXPECT_FALSE(map->tiles[map->Index(8, 56)] & 0x2000);
}

TEST_F(Families, PlayersChatAndDiplomacy) {
    own->relations.assign(32, 0);
    own->relations[1] = CPlayer::kSelfRelation;
    auto* p17 = new CPlayer(CPlayer::CPlayerIdName(17, 4));
    p17->name = "Seventeen";
    // Players are found by using their id as the index, so id 17 needs 18 entries.
    view->players.resize(18, nullptr);
    view->players[17] = p17;
    view->players[3] = new CPlayer(CPlayer::CPlayerIdName(3, 1));
    view->players[3]->name = "Three";

    // Chat: a muted sender shows nothing but the root still hears of it.
    own->relations[17] = CPlayer::kChatHidden;
    Feed(Text(GM_ReportText, 17, "hello"));
    EXPECT_TRUE(LogLines().empty());
    EXPECT_TRUE(Heard().empty());
    // Lifts the mute, and also gives the diplomacy report below an old value of 0 to be compared
    // with.
    own->relations[17] = 0;
    Feed(Text(GM_ReportText, 17, "hello"));
    Feed(Text(GM_ReportText, 0, "the game speaks"));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Seventeen: hello", "the game speaks"}));
    // Two texts were shown but one sound was heard: the text from sender 0 has neither a name in
    // front nor a sound.
    EXPECT_EQ(Heard(), (std::vector<int>{15}));
    // The root hears of three texts, the muted one included.
    EXPECT_EQ(RootGot(1119), 3u);

    // Diplomacy: changes toward ids from 16 only, each with its sound.
    view->messageLog->Clear();
    // One word for each player id. Player 3 changes from 0 to 0x48 just as player 17 does, but its
    // id is below 16 and so it gets no line.
    std::vector<uint16_t> words(18, 0x48);
    words[1] = CPlayer::kSelfRelation;
    Feed(Words(GM_ReportDiplomacy, words));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"L70 Seventeen L71", "L148 Seventeen L149"}));
    EXPECT_EQ(Heard(), (std::vector<int>{15, 15}));
    // The report replaces the relations rather than merging into them: the 32 entries set above
    // shrink to its 18 words.
    EXPECT_EQ(own->relations.size(), 18u);

    // A player who leaves takes its units along; the own player ends the game.
    NewUnit(50, 70, p17);
    NewUnit(51, 70, own);
    Feed(Params(GM_ReportDeletePlayer, 17));
    EXPECT_EQ(view->objects.count(50), 0u);
    EXPECT_EQ(view->objects.count(51), 1u);
    // The slot is emptied and the list keeps its length, so the ids of the other players remain
    // valid indices. p17 must not be used from here on.
    EXPECT_EQ(view->players[17], nullptr);
    Feed(Params(GM_ReportDeletePlayer, 1));
    // Losing the own player does not remove its units; the end of the game is posted to the window
    // instead.
    EXPECT_EQ(view->objects.count(51), 1u);
    EXPECT_EQ(window.Queue().Count(1116), 1u);
}

// The program makes its view once the fonts are loaded and never places it
// again: the log has its room from the start, so the server's text shows.
TEST_F(Families, AViewKeepsTheServersTextFromItsFirstFrame) {
    CGameView fresh(0, 0, 480, 480);
    ASSERT_NE(fresh.messageLog, nullptr);
    EXPECT_GT(fresh.messageLog->maxLines, 0);
    // The message is decoded and given straight to the new view, as the fixture's Feed serves its
    // own one.
    NetMessage* m = Decode(Text(GM_ReportText, 0, "from the console"));
    ASSERT_NE(m, nullptr);
    fresh.HandleServerMessage(*m);
    ASSERT_EQ(fresh.messageLog->lines.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and allows something after the text.
    EXPECT_EQ(fresh.messageLog->lines[0].rfind("from the console", 0), 0u) << fresh.messageLog->lines[0];
}

TEST_F(Families, TheFirstReportedPlayerIsTheOwnOne) {
    // Entry 0 is left alive because it stays in the list after the resize; the others are deleted
    // first, as the resize drops just their pointers.
    for (CPlayer* p : view->players)
        if (p != view->players[0]) delete p;
    view->players.resize(1);
    view->ownPlayer = nullptr;
    // Both pointed at players deleted above.
    own = enemy = nullptr;
    std::vector<uint32_t> playerInfo;
    g_reportHooks.playerInfo = [&](uint32_t flag) { playerInfo.push_back(flag); };
    // The low word of the value is the player's id, with further fields and flags in the bits
    // above it.
    Feed(Text(GM_ReportNewPlayer, 5 | 3u << 16 | 1u << 25, "me"));
    Feed(Text(GM_ReportNewPlayer, 6 | 1u << 24, "computer"));
    ASSERT_NE(view->ownPlayer, nullptr);
    EXPECT_EQ(view->ownPlayer->id, 5);
    // Two players were reported, but the hook ran once.
    EXPECT_EQ(playerInfo, (std::vector<uint32_t>{1}));
    EXPECT_EQ(view->ownPlayer->relations[5], CPlayer::kSelfRelation);
    EXPECT_EQ(view->ownPlayer->relations[6], 1);
}

TEST_F(Families, MoneyAndNotices) {
    struct Case {
        const char* what;
        // A function rather than a message, so each message is built when its case runs and cannot
        // be overwritten by a later row sharing the same object.
        NetMessage& (*make)();
        bool trace;
        std::vector<std::string> lines;
        size_t sounds;
    } cases[] = {
        {"a raise is announced", []() -> NetMessage& { return Params(GM_ReportMoney, 150, 0); }, false, {"L88 150 L89"}, 0},
        {"a fall is not", []() -> NetMessage& { return Params(GM_ReportMoney, 100, 0); }, false, {}, 0},
        {"a raise with a second value is not", []() -> NetMessage& { return Params(GM_ReportMoney, 400, 1); }, false, {}, 0},
        {"notice 1 untraced still sounds", []() -> NetMessage& { return Params(GM_ReportNotice, 1, 0); }, false, {}, 1},
        {"notice 1 traced", []() -> NetMessage& { return Params(GM_ReportNotice, 1, 0); }, true, {"L129"}, 1},
        {"notice 4 about the own player", []() -> NetMessage& { return Params(GM_ReportNotice, 4, 1); }, false,
         {"L208 P1 L209"}, 1},
        {"notice 3 about nobody", []() -> NetMessage& { return Params(GM_ReportNotice, 3, 9); }, false, {}, 1},
        {"notice 8 with a number", []() -> NetMessage& { return Params(GM_ReportNotice, 8, 12); }, false, {"L83 12 L84"}, 1},
        {"a kill between players", []() -> NetMessage& { return Params(GM_ReportKill, 1, 2); }, false,
         {"L80 P1 L81 P2 L82"}, 0},
    };
    // These names appear in the expected lines for players 1 and 2.
    own->name = "P1";
    enemy->name = "P2";
    for (const Case& c : cases) {
        view->messageLog->Clear();
        // Set for each case, so tracing does not carry over; the last row leaves it off for later
        // tests.
        g_bPacketTrace = c.trace;
        // The money rows depend on their order: 100 is a fall only after 150, and 400 is a raise
        // that the second value keeps quiet.
        Feed(c.make());
        EXPECT_EQ(LogLines(), c.lines) << c.what;
        EXPECT_EQ(Heard().size(), c.sounds) << c.what;
    }
}

TEST_F(Families, KnowledgeAndQuests) {
    std::vector<uint8_t> plain(3000, 7);
    const std::vector<uint8_t> packed = PackRle(plain.data(), plain.size());
    g_bytesMessage.command = GM_ReportCreatureKnowledge;
    g_bytesMessage.count = static_cast<uint32_t>(packed.size());
    std::copy(packed.begin(), packed.end(), g_bytesMessage.bytes.begin());
    Feed(g_bytesMessage);
    EXPECT_EQ(view->creatureKnowledge[0], 7);
    // 3000 bytes are unpacked for 2560 places, so index 2559 is the last one that may be written.
    EXPECT_EQ(view->creatureKnowledge[2559], 7) << "the longer knowledge fills the 2560 bytes";
    // A size header of 0 and nothing after it.
    std::fill_n(g_bytesMessage.bytes.begin(), 4, uint8_t(0));
    // A count of 4 covers just the size header, so no packed data follows it.
    g_bytesMessage.count = 4;
    Feed(g_bytesMessage);
    EXPECT_EQ(view->creatureKnowledge[0], 7) << "knowledge that unpacks to nothing changes nothing";

    g_segmentMessage.command = GM_ReportKindKnowledge;
    // The low word is the index and the high word the new value, so entry 12 changes from 7 to 3.
    g_segmentMessage.value = 12 | 3u << 16;
    Feed(g_segmentMessage);
    EXPECT_EQ(view->creatureKnowledge[12], 3);

    // Two quests of known kinds and one of kind 99, passed over.
    std::vector<uint16_t> words{3};
    uint16_t questId = 1;
    for (uint16_t kind : {1, 99, 2}) {
        words.push_back(kind);
        words.push_back(questId++);  // the record starts with the quest's id
        // Thirteen zeros fill the record up to 14 words after its kind. With the leading count
        // this makes 1 + 3 * 15 = 46 words.
        for (int i = 1; i < 14; ++i) words.push_back(0);
    }
    Feed(Words(GM_ReportPlayerQuests, words));
    // The unknown kind sits in the middle, so the third quest is read properly only if the whole
    // length of the passed-over record is skipped.
    EXPECT_EQ(view->quests->GetCount(), 2);
}

}  // namespace
