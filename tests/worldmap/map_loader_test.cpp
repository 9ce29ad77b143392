// A map file turned into the server's world: players, buildings, units in
// their groups, item bags, spellbooks, casters, triggers, sacks, outposts
// and the script, the warnings a bad reference raises, and the maps the
// loader refuses without touching the running world.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include "platform/bytes.h"
#include "platform/clock.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "tests/resources/res_fixture.h"
#include "tests/worldmap/loaded_world.h"
#include "world/building.h"
#include "world/effect.h"
#include "world/equipment.h"
#include "world/humanoid.h"
#include "world/inn.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/quest.h"
#include "world/shop.h"
#include "world/spellbook.h"
#include "worldmap/building_listener.h"

namespace {

using loader_test::LoadedWorld;

// Checks that a map description, written and read back, becomes the server's world, and that
// faulty input either loads with warnings or is refused. Small helpers build records, and
// EveryRecord joins them into one map of good and bad references that many tests then alter
// slightly. A test passes the description through Read and Load, then inspects globals such as
// g_serverMap, g_playerList, g_unitList and g_serverAI. Because that state is shared, tests that
// load several maps call TakeDown and SetUp in between, and set what the load depends on, such as
// difficulty or seed, before Load.
constexpr int32_t kPreset = 65538;
constexpr uint16_t kGrass = 0x0030;
constexpr uint16_t kIronSword = 0x1121;
constexpr uint16_t kSmallHealing = 0x0E01;
constexpr uint16_t kMediumHealing = 0x0E02;
constexpr uint16_t kFireBook = 0x0E0E;

// Map records place things in 256ths of a tile, and the added 128 is the tile's centre: tile 20
// gives 5248, which divided by 256 is tile 20 again.
int32_t Fine(int tile) { return tile * 256 + 128; }

// A flat square of grass. Tiles and altitudes both need one value per tile, so a side of 64 takes
// 4096 of each.
kit::MapDescription Blank(int side = 64) {
    kit::MapDescription d;
    d.width = d.height = side;
    d.name = "Fixture";
    d.tiles.assign(static_cast<size_t>(side * side), kGrass);
    d.altitudes.assign(static_cast<size_t>(side * side), 64);
    return d;
}

// The loader raises value by one to get the side, so 2 becomes side 3. The diplomacy list fills
// the row from column 1 on; columns not given keep the record's default, and the list must not be
// longer than the row.
kit::MapPlayerData Side(const char* name, uint32_t value, uint32_t flags, std::vector<uint16_t> diplomacy) {
    kit::MapPlayerData p;
    p.name = name;
    p.value = value;
    p.flags = flags;
    std::copy(diplomacy.begin(), diplomacy.end(), p.diplomacy.begin());
    return p;
}

// The cast keeps character codes from turning negative. The record's kind is wider than a byte,
// which a later test uses to store 'A' + 256.
kit::MapObjectData Object(int x, int y, char kind, int owner, int16_t number) {
    kit::MapObjectData o;
    o.x = Fine(x);
    o.y = Fine(y);
    o.kind = static_cast<unsigned char>(kind);
    o.hitPoints = 100;
    o.owner = owner;
    o.number = number;
    return o;
}

// The group goes into linkValue, under which the loader files the unit. Hit points and flags keep
// the record's defaults unless a test sets them.
kit::MapUnitData UnitRecord(int x, int y, uint32_t type, uint32_t owner, uint32_t number, uint32_t group) {
    kit::MapUnitData u;
    u.x = Fine(x);
    u.y = Fine(y);
    u.type = type;
    u.owner = owner;
    u.unitNumber = number;
    u.linkValue = group;
    return u;
}

// One record layout serves several purposes, chosen by kind: in these tests 0 is tile magic or a
// book's spell, 2 an item's enchantment, 4 a building's caster and 8 a unit's spellbook. The
// target is the map number of the unit or building, and kind is stored low byte first.
kit::MapBlock9Data Magic(int x, int y, uint16_t kind, uint8_t spell, uint8_t power, int32_t target,
                         std::vector<std::pair<uint32_t, uint16_t>> pairs = {}) {
    kit::MapBlock9Data m;
    m.valueA = x;
    m.valueB = y;
    m.bytes = {static_cast<uint8_t>(kind), static_cast<uint8_t>(kind >> 8), 0, 0, spell, power};
    m.value = target;
    m.pairs = std::move(pairs);
    return m;
}

// Each argument is a pair of kind and value. As the expected warnings show, kind 3 names a player,
// 4 a unit and 9 a building by map number, while 1 is a plain number. The list has to fit the
// record's argument arrays.
MapScriptRecord Script(int32_t id, int32_t type, std::vector<std::pair<int32_t, int32_t>> args, const char* name) {
    MapScriptRecord r;
    r.name = name;
    r.id = id;
    r.type = type;
    r.last = 1;
    for (size_t i = 0; i < args.size(); ++i) {
        r.argKinds[i] = args[i].first;
        r.args[i] = args[i].second;
    }
    return r;
}

// The ids of two checks stand at bytes 128 and 132. The ids of the instants to run follow from
// byte 152, four bytes each, so a second one would stand at 156.
MapPatternRecord Pattern(int32_t a, int32_t b, std::vector<int32_t> instants) {
    MapPatternRecord p;
    platform::StoreLE32(p.bytes.data() + 128, static_cast<uint32_t>(a));
    platform::StoreLE32(p.bytes.data() + 132, static_cast<uint32_t>(b));
    for (size_t k = 0; k < instants.size(); ++k)
        platform::StoreLE32(p.bytes.data() + 152 + 4 * k, static_cast<uint32_t>(instants[k]));
    return p;
}

// Every record kind once, and each kind of bad reference once.
kit::MapDescription EveryRecord() {
    // Tests refer to objects and units by number but to bags and magic records by position. A
    // record inserted in the middle shifts those positions, and a new bad reference changes the
    // exact warning list expected of a plain load.
    kit::MapDescription d = Blank();
    d.players = {Side("Hero", 0, 0, {0, 1}), Side("Raiders", 2, 2, {1, 0})};
    // Object 14 belongs to player 9, whom the map lacks, so it has to load without an owner.
    d.objects = {Object(20, 20, '"', 1, 11), Object(30, 20, 'C', 2, 12), Object(40, 20, 'F', 1, 13),
                 Object(20, 30, 28, 9, 14)};
    MapShopRecord shop;
    shop.buildingNumber = 11;
    shop.masks = {1, 2, 4, 8};
    shop.minPrices = {10, 20, 30, 40};
    shop.maxPrices = {100, 200, 300, 400};
    shop.counts = {1, 2, 3, 4};
    shop.stackBounds = {5, 6, 7, 8};
    // A second record for the same shop: its masks of 9 must not show up, because the first record
    // wins.
    MapShopRecord second = shop;
    second.masks = {9, 9, 9, 9};
    d.shops = {shop, second};
    // Two records for inn 12, and here the last one wins. 0x64 sets bits 0x40, 0x20 and 0x04,
    // while 0x10 is set only in 0x14, so a merge of the two would carry a bit too many.
    d.inns = {{12, 0x14, 7}, {12, 0x64, kSmallHealing}};
    d.pointers = {{13, 1, 2}};

    kit::MapUnitData hero = UnitRecord(12, 12, 1009, 1, 1, 1);
    hero.flags = 0x10;
    hero.groupNumber = 1;
    kit::MapUnitData goblin = UnitRecord(40, 40, 2002, 2, 2, 2);
    goblin.extraFlags = 1 | 4;
    kit::MapUnitData orc = UnitRecord(42, 40, 2004, 2, 3, 2);
    // Current and maximum life are separate fields, here 10 of 70. The goblin sets neither and has
    // to start at full life.
    orc.hitPoints = 10;
    orc.hitPoints2 = 70;
    orc.extraFlags = 2 | 8;
    d.units = {hero,
               goblin,
               orc,
               UnitRecord(44, 44, 2001, 7, 4, 2),    // no player 7
               UnitRecord(46, 44, 9999, 2, 5, 2),    // no such type
               UnitRecord(40, 40, 2001, 2, 6, 2),    // the goblin's tile
               UnitRecord(44, 40, 2020, 2, 7, 3)};   // a mage in a group of its own

    // Magic record 1, used by the sword. Its bytes 2 and 3 have to come back as one amount of
    // water damage, 3 | 5 << 8 = 1283.
    kit::MapBlock9Data enchant = Magic(0, 0, 2, 0, 0, 0, {{41, 7}, {1, 3}});
    enchant.bytes[2] = 3;
    enchant.bytes[3] = 5;
    kit::MapBlock9Data caster = Magic(25, 25, 4, 2, 4, 14);
    // Wider than a byte: the caster keeps the low byte, so 0x1F3 becomes 0xF3.
    caster.id = 0x1F3;
    d.groupExtras = {enchant,
                     Magic(0, 0, 0, 1, 2, 0),                       // a book's spell
                     Magic(20, 40, 0, 23, 1, 0, {{20, 40}, {50, 50}}),  // teleport
                     Magic(22, 40, 0, 1, 3, 0),                     // a trigger without its pairs
                     Magic(24, 40, 0, 23, 1, 0, {{24, 40}, {100, 20}}),  // a teleport off the map
                     Magic(26, 40, 0, 250, 1, 0),                   // a spell no table has
                     Magic(0, 0, 8, 1, 5, 7),
                     Magic(0, 0, 8, 1, 5, 55),                      // no unit 55
                     caster,
                     Magic(26, 26, 4, 2, 4, 66)};                   // no building 66
    kit::MapGroupData carried;  // the hero's: the reader names the holder
    // The last number links to a magic record, counted from 1 with 0 for none: the sword takes
    // record 1, the enchantment, and the book record 2, the spell it teaches.
    carried.members = {{kIronSword, 1, 1}, {kSmallHealing, 0, 0}, {kFireBook, 0, 2}};
    kit::MapGroupData sack;
    // The values are the holder's unit number, x, y and money. Holder 0 leaves the bag on the
    // ground, here on tile (30, 34) with 75.
    sack.values = {0, Fine(30), Fine(34), 75};
    sack.members = {{kMediumHealing, 0, 0}};
    kit::MapGroupData lost;
    // No unit 77 exists, so this bag falls back to its own position, tile (32, 34), instead of
    // being lost.
    lost.values = {77, Fine(32), Fine(34), 0};
    lost.members = {{kSmallHealing, 1, 0}};
    kit::MapGroupData empty;
    empty.values = {0, Fine(36), Fine(34), 0};
    d.groups = {carried, sack, lost, empty};
    // Group 2 gets a period of 60, the flags 1 | 4 and instant 1; the outpost test reads them
    // back, the period after scaling.
    d.groupGuards = {{2, 60, 1 | 4, 1}};

    // Ids 2 and 4 are expected as instants at indexes 0 and 1. The preset one becomes a drop
    // location instead, and 3 and 5 fail because they name a unit and a building the map lacks.
    d.instants = {Script(1, kPreset, {{1, 40}, {1, 12}}, "drop"),
                  Script(2, 2, {{1, 7}}, "hello"),
                  Script(3, 16, {{4, 99}}, "lost"),
                  Script(4, 30, {{9, 14}, {1, 5}}, "gate"),
                  Script(5, 30, {{9, 88}}, "nowhere")};
    // Checks 10 and 13 are kept. The preset 11 becomes a stored script value, and 12 and 14 fail
    // on a missing unit and a missing player.
    d.checks = {Script(10, 1, {{2, 2}}, "raiders"),
                Script(11, kPreset, {{1, 5}}, "five"),
                Script(12, 5, {{4, 55}}, "ghost"),
                Script(13, 8, {{3, 2}}, "their units"),
                Script(14, 8, {{3, 9}}, "nobody")};
    d.patterns = {Pattern(10, 11, {2}), Pattern(12, 11, {2}), Pattern(10, 11, {3}), Pattern(13, 11, {6000})};
    return d;
}

// The set drops order and repeats, so it shows which effect codes an item has, not how often.
std::set<int> Codes(const Item& item) {
    std::set<int> out;
    EffectSetIterator it;
    for (Effect* e = it.First(item.effects); e; e = it.Next()) out.insert(e->code);
    return out;
}

// Returns the first effect with this code, still owned by the item, or null when there is none;
// check that before reading its amount.
const Effect* CodeOf(const Item& item, int code) {
    EffectSetIterator it;
    for (Effect* e = it.First(item.effects); e; e = it.Next())
        if (e->code == code) return e;
    return nullptr;
}

// A human in the player list before the map loads.
Player* JoinedHuman(const char* name) {
    auto* p = new Player;
    p->name = name;
    p->isComputer = 0;
    // An accepted player is left to the list. One it turns down is deleted here and null is
    // returned, which callers have to check.
    if (g_playerList->AddPlayer(p)) return p;
    delete p;
    return nullptr;
}

class MapLoad : public LoadedWorld {};

TEST_F(MapLoad, EveryRecordKindBecomesTheWorldAndEachBadReferenceWarnsOnce) {
    auto file = Read(EveryRecord());
    ASSERT_TRUE(file->HasLoaded()) << file->GetError();
    // Load returns 0 on success and 1 on a refusal. The checks below would follow null pointers
    // after a refusal, hence the assert.
    ASSERT_EQ(Load(*file), 0) << loader->GetError();

    // Players and sides: the first record is the local human.
    ASSERT_EQ(g_playerList->GetCount(), 2);
    Player* hero = g_playerList->FindByMapNumber(1);
    Player* raiders = g_playerList->FindByMapNumber(2);
    ASSERT_TRUE(hero && raiders);
    EXPECT_EQ(hero->isComputer, 0);
    EXPECT_EQ(raiders->isComputer, 1);
    // The record's value 2 plus one: sides count from 0 in the file and from 1 in the world.
    EXPECT_EQ(raiders->side, 3);
    EXPECT_EQ(raiders->colour, 3) << "a computer side is drawn in its record's colour";
    EXPECT_EQ(hero->colour, 1);
    EXPECT_EQ(raiders->eliminationWatch, 1);
    EXPECT_EQ(hero->eliminationWatch, 0);

    // Buildings by class, with the options of their records.
    auto* shop = dynamic_cast<Shop*>(BuildingNumber(11));
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->owner, hero);
    // Index 2 of the record's parallel arrays has to land in one shelf: mask 4, prices 30 to 300,
    // 3 goods, stacks of 7.
    EXPECT_EQ(shop->assortment[2].minPrice, 30);
    EXPECT_EQ(shop->assortment[2].maxPrice, 300);
    EXPECT_EQ(shop->assortment[2].count, 3);
    EXPECT_EQ(shop->assortment[2].stackBound, 7);
    EXPECT_EQ(shop->assortment[2].categoryMask, 4);  // the first record's rows
    Inn* inn = AsInn(BuildingNumber(12));
    ASSERT_NE(inn, nullptr);
    EXPECT_EQ(inn->deliveryItem, kSmallHealing);  // the last record's options
    EXPECT_EQ(inn->raiseQuests, 1);
    EXPECT_EQ(inn->lowTypeQuests, 0);
    EXPECT_EQ(inn->midTypeQuests, 1);
    EXPECT_EQ(inn->highTypeQuests, 1);
    EXPECT_NE(GlobalQuestList().FindListener(inn->id), nullptr);
    auto* pointer = dynamic_cast<Pointer*>(BuildingNumber(13));
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->instant, 1);  // the record at position 2 is the second instant
    Building* gate = AsBuilding(BuildingNumber(14));
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->GetUse(), Building::kUsePlain);
    EXPECT_EQ(gate->owner, nullptr);

    // Units, their groups and flags; the failed ones are nowhere.
    EXPECT_EQ(g_unitList->GetCount(), 4);
    // Unit 4 has no player, 5 no type and 6 no free tile, which leaves 1, 2, 3 and 7 of the seven
    // records.
    for (int missing : {4, 5, 6}) EXPECT_EQ(UnitNumber(missing), nullptr) << missing;
    Unit* heroUnit = UnitNumber(1);
    Unit* goblin = UnitNumber(2);
    Unit* orc = UnitNumber(3);
    Unit* mage = UnitNumber(7);
    ASSERT_TRUE(heroUnit && goblin && orc && mage);
    // An object's id is 0x6000 plus its map number, so unit 1 is 0x6001.
    EXPECT_EQ(heroUnit->id, 0x6001);
    EXPECT_TRUE(heroUnit->IsHumanoid());
    EXPECT_EQ(heroUnit->position->GetX(), 12);
    EXPECT_EQ(goblin->owner, raiders);
    // The goblin's extra flags 1 | 4 give the first two quest flags. The orc's 2 | 8 give the
    // third one and the mark for no reward.
    EXPECT_EQ(goblin->questFlags, (std::array<int32_t, 3>{1, 1, 0}));
    EXPECT_EQ(orc->questFlags, (std::array<int32_t, 3>{0, 0, 1}));
    EXPECT_EQ(orc->noReward, 1);
    EXPECT_EQ(orc->maxHitPoints, 70);
    EXPECT_EQ(orc->hitPoints, 10);
    EXPECT_EQ(goblin->hitPoints, goblin->maxHitPoints);
    ASSERT_NE(Group(2), nullptr);
    EXPECT_EQ(Group(2)->units.GetCount(), 2);
    EXPECT_EQ(goblin->group, Group(2));
    EXPECT_EQ(mage->group, Group(3));
    EXPECT_EQ(heroUnit->group, Group(1));
    EXPECT_EQ(hero->units->GetCount(), 1);

    // The hero's bag: the sword worn with its enchantment, the rest packed.
    ASSERT_NE(heroUnit->weapon, nullptr);
    EXPECT_EQ(heroUnit->weapon->GetPackedId(), kIronSword);
    EXPECT_EQ(Codes(*heroUnit->weapon), (std::set<int>{1, kEffectDamageWater, kEffectDamageBonus}));
    EXPECT_EQ(CodeOf(*heroUnit->weapon, kEffectDamageWater)->amount, 3 | 5 << 8);
    EXPECT_EQ(CodeOf(*heroUnit->weapon, kEffectDamageBonus)->amount, 7);
    ASSERT_NE(heroUnit->pack, nullptr);
    std::vector<uint16_t> packed;
    const Item* book = nullptr;
    ItemIterator items;
    for (Item* i = items.First(heroUnit->pack); i; i = items.Next()) {
        // The top four bits are masked off, so an item is recognised whatever they hold. The book
        // is matched by its low byte, 0x0E, which neither the sword nor the potion has.
        packed.push_back(i->GetPackedId() & 0x0FFF);
        if ((i->GetPackedId() & 0xFF) == (kFireBook & 0xFF)) book = i;
    }
    EXPECT_NE(std::find(packed.begin(), packed.end(), kSmallHealing), packed.end());
    ASSERT_NE(book, nullptr);
    ASSERT_NE(CodeOf(*book, kEffectTeachSpell), nullptr);
    EXPECT_EQ(CodeOf(*book, kEffectTeachSpell)->GetSpellId(), 1);

    // Tile triggers, the second one's missing pairs read as 0.
    auto triggerAt = [](int x, int y) -> const TileTrigger* {
        // A tile without an entry gives null. Otherwise the pointer leads into the map's own table
        // and is good only while that entry stays.
        const TileEntry* e = g_serverMap->GetTileObjectMap()->Find(PackTile(x, y));
        return e ? &e->trigger : nullptr;
    };
    const TileTrigger* teleport = triggerAt(20, 40);
    ASSERT_NE(teleport, nullptr);
    EXPECT_EQ(teleport->kind, 23);
    // The record's first pair, (20, 40), is the trigger's own place, and the second, (50, 50), is
    // the destination in p1 and p2.
    EXPECT_EQ(teleport->x, 20);
    EXPECT_EQ(teleport->p1, 50);
    EXPECT_EQ(teleport->p2, 50);
    const TileTrigger* bare = triggerAt(22, 40);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->kind, 1);
    EXPECT_EQ(bare->skill, 3);
    EXPECT_EQ(bare->x + bare->y + bare->p1 + bare->p2, 0);
    EXPECT_EQ(triggerAt(24, 40), nullptr);
    EXPECT_EQ(triggerAt(26, 40), nullptr);

    // The mage's spellbook and the gate's caster.
    ASSERT_NE(mage->spellbook, nullptr);
    EXPECT_NE(mage->spellbook->GetSpell(1), nullptr);
    // The other caster record names building 66, which the map lacks, so one caster of two is
    // left.
    ASSERT_EQ(g_world.virtualCasters.GetCount(), 1);
    auto* caster = static_cast<VirtualCaster*>(g_world.virtualCasters.GetFirst());
    EXPECT_EQ(caster->casterFlags, 0xF3);
    EXPECT_EQ(caster->castSpec[0], 2);
    EXPECT_EQ(caster->castSpec[1], 4);
    EXPECT_EQ(caster->castSpec[2], 25);
    // The caster stands on its building's tile, x 20; the record's own 25 is kept apart in
    // castSpec.
    EXPECT_EQ(caster->position->GetX(), 20);

    // Sacks: the ground bag with its money, the lost holder's bag, the empty one.
    ASSERT_EQ(g_world.sacks->GetCount(), 3);
    auto* ground = dynamic_cast<Sack*>(g_serverMap->GetSackAt(30, 34));
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(ground->money, 75);
    ASSERT_NE(ground->items, nullptr);
    EXPECT_EQ(ground->items->GetCount(), 1);
    EXPECT_NE(g_serverMap->GetSackAt(32, 34), nullptr);
    EXPECT_NE(g_serverMap->GetSackAt(36, 34), nullptr);

    // The script: the drop word, instants, checks, preset values, patterns.
    EXPECT_EQ(loader->dropLocations, std::vector<uint16_t>{0x0C28});
    ASSERT_GE(g_serverAI->instants.GetCount(), 2);
    EXPECT_EQ(g_serverAI->instants.At(0)->type, 2);
    EXPECT_EQ(g_serverAI->instants.At(1)->buildingId, gate->id);
    ASSERT_EQ(g_serverAI->checks.GetCount(), 2);
    EXPECT_EQ(g_serverAI->checks.At(1)->playerId, raiders->id);
    EXPECT_EQ(g_serverAI->scriptValues[1], 5);
    // What a pattern names that the map lacks becomes number 0.
    ASSERT_EQ(g_serverAI->patterns.GetCount(), 4);
    // The four agree for different reasons. The first two name instant id 2, which is stored at
    // index 0. The other two name 3, which failed, and 6000, which the map does not have, and both
    // fall back to 0 with a warning.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g_serverAI->patterns.At(i)->instants, std::vector<int32_t>{0});
    EXPECT_EQ(g_serverAI->patterns.At(1)->conditions[0].a, 0) << "check 12 failed";

    // This warning goes to the log even on a single-player map, unlike the ones below.
    EXPECT_EQ(services->LogLines(), std::vector<std::string>{"Warning - Building without owner have been loaded"});
    // The whole list is compared, order included, so it also pins the order in which the loader
    // reports: units, instants, checks, patterns, tile magic, spellbooks, casters, item bags.
    // Reordering those steps breaks this check.
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "WARNING! : Can't resolve player 7 for unit 4.",
                           "WARNING! : Invalid unit 5 during loading.",
                           "WARNING! : Can't place unit 6 during loading on the tile(40, 40).",
                           "WARNING! : Can't resolve unit 99.",
                           "WARNING! : Failed to create instant 3 lost",
                           "WARNING! : Can't resolve building 88.",
                           "WARNING! : Failed to create instant 5 nowhere",
                           "WARNING! : Can't resolve unit 55.",
                           "WARNING! : Failed to create check 12 ghost",
                           "WARNING! : Can't resolve player 9.",
                           "WARNING! : Failed to create check 14 nobody",
                           "WARNING! : Pattern 2 names no instant 3: instant 0 runs in its place.",
                           "WARNING! : Reference to suspicsious instant (6000) from pattern 3.",
                           "WARNING! : Pattern 3 names no instant 6000: instant 0 runs in its place.",
                           "WARNING! : Tile magic at (24, 40) teleports off the play box to (100, 20); skipped.",
                           "WARNING! : Tile magic at (26, 40) casts spell 250, which no table has; skipped.",
                           "WARNING! : Can't resolve unit 55 for spellbook.",
                           "WARNING! : Can't resolve building 66 for building - caster",
                           "WARNING! : Can't resolve unit 77 for item bag 3; the bag lies on the map.",
                       }));
}

// A map file is outside input: a shelf that asks for more goods than a
// restock can draw (or fewer than none) stays empty with a warning.
TEST_F(MapLoad, AShelfAskingForEndlessGoodsStaysEmptyWithAWarning) {
    kit::MapDescription d = EveryRecord();
    // Each bad shelf breaks one bound: a count far too large, a count below zero, and a stack
    // bound of 0x10000. The second shelf, 2 goods in stacks of 6, must not suffer from its
    // neighbours.
    d.shops[0].counts = {0x7FFFFFFF, 2, -1, 4};
    d.shops[0].stackBounds = {5, 6, 7, 0x10000};
    auto file = Read(d);
    ASSERT_EQ(Load(*file), 0) << loader->GetError();
    auto* shop = dynamic_cast<Shop*>(BuildingNumber(11));
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->assortment[0].count, 0);
    EXPECT_EQ(shop->assortment[1].count, 2) << "a sound shelf is kept";
    EXPECT_EQ(shop->assortment[2].count, 0);
    EXPECT_EQ(shop->assortment[3].count, 0);
    const std::vector<std::string> texts = Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "WARNING! : Shop 11: shelf 1 asks for 2147483647 goods in stacks of 5; it stays empty."),
              texts.end());
    // One warning for each of shelves 1, 3 and 4. The text counts shelves from 1, while the array
    // counts from 0.
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.find("it stays empty") != std::string::npos; }), 3);
}

// The link is changed after reading, so the loader's own check is what gets tested. Link 40 is
// past the 10 records, and the potion has to be handed out all the same.
TEST_F(MapLoad, AMagicLinkPastTheMagicRecordsIsSkippedWithAWarning) {
    auto file = Read(EveryRecord());
    // The reader drops such links; a file built in memory can still hold one.
    file->groups[0]->memberLinks[1] = 40;
    ASSERT_EQ(Load(*file), 0);
    const std::vector<std::string> texts = Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "WARNING! : Magic link 40 of item bag 1 is outside the 10 magic records."),
              texts.end());
    ItemIterator items;
    int potions = 0;
    for (Item* i = items.First(UnitNumber(1)->pack); i; i = items.Next()) potions += i->GetPackedId() == kSmallHealing;
    EXPECT_EQ(potions, 1);  // still carried, without magic
}

// The first case, at difficulty 2, supplies the reference numbers for the others, so it has to
// stay in front. The last case repeats difficulty 3 with two slots and expects no change, because
// a multiplayer map ignores the setting.
TEST_F(MapLoad, DifficultyScalesMonstersOfSinglePlayerMapsOnly) {
    struct Case {
        int difficulty;
        int slots;
        double factor;
        int bonus;
    };
    int baseHp = 0, baseToHit = 0, baseDefence = 0, heroHp = 0;
    for (const Case& c : {Case{2, 1, 1.0, 0}, Case{1, 1, 0.66, 0}, Case{3, 1, 1.5, 50}, Case{3, 2, 1.0, 0}}) {
        SCOPED_TRACE("difficulty " + std::to_string(c.difficulty) + ", slots " + std::to_string(c.slots));
        // Each case starts from a fresh world, so scaled units of the case before cannot be found
        // by mistake.
        TakeDown();
        SetUp();
        // Has to be set before Load, because the scaling is done while the map loads.
        ServerFields().difficulty = c.difficulty;
        kit::MapDescription d = EveryRecord();
        d.playerSlots = c.slots;
        auto file = Read(d);
        ASSERT_EQ(Load(*file), 0);
        Unit* goblin = UnitNumber(2);
        ASSERT_NE(goblin, nullptr);
        if (c.difficulty == 2) {
            baseHp = goblin->maxHitPoints;
            baseToHit = goblin->attack.toHit;
            baseDefence = goblin->defence.defence;
            heroHp = UnitNumber(1)->maxHitPoints;
            // With very few hit points the factors could cut to the same number, and the
            // comparison would prove little.
            ASSERT_GT(baseHp, 10);
            continue;
        }
        // The product is cut, not rounded: a base of 25 at 0.66 is 16.5 and has to give 16.
        EXPECT_EQ(goblin->maxHitPoints, static_cast<int>(baseHp * c.factor));
        EXPECT_EQ(goblin->hitPoints, goblin->maxHitPoints);
        EXPECT_EQ(goblin->attack.toHit, baseToHit + c.bonus);
        EXPECT_EQ(goblin->defence.defence, baseDefence + c.bonus);
        // The hero belongs to the human and keeps the same maximum at each difficulty; the scaling
        // is for the computer's monsters.
        EXPECT_EQ(UnitNumber(1)->maxHitPoints, heroHp);
        EXPECT_EQ(UnitNumber(3)->maxHitPoints, 70);  // the record's own maximum wins
    }
}

// More than one slot makes the map multiplayer. The third case has its minimum above its maximum,
// 700 over 300, and the loader has to drop both and use 0 to 1000000000 instead.
TEST_F(MapLoad, TheMapSetsTheServerSwitches) {
    struct Case {
        int slots;
        int32_t minXp, maxXp;
        bool multiplayer;
        int32_t wantMin, wantMax;
    };
    for (const Case& c : {Case{1, 100, 5000, false, 100, 5000}, Case{4, 0, 9000, true, 0, 9000},
                          Case{2, 700, 300, true, 0, 1000000000}}) {
        SCOPED_TRACE(c.slots);
        TakeDown();
        SetUp();
        kit::MapDescription d = Blank();
        d.playerSlots = c.slots;
        d.minExperience = c.minXp;
        d.maxExperience = c.maxXp;
        d.name = "Two Fords";
        d.players = {Side("A", 0, 0, {})};
        d.units = {UnitRecord(20, 20, 2001, 1, 1, 1)};
        auto file = Read(d);
        ASSERT_EQ(Load(*file), 0);
        EXPECT_EQ(ServerFields().multiplayer, c.multiplayer);
        EXPECT_EQ(ServerFields().minHeroExperience, c.wantMin);
        EXPECT_EQ(ServerFields().maxHeroExperience, c.wantMax);
        EXPECT_EQ(ServerFields().singlePlayerShop, !c.multiplayer);
        EXPECT_EQ(loader->GetTitle(), "Two Fords");
        EXPECT_EQ(loader->GetMapWidth(), 64);
    }
}

// The AI's generator takes the clock's reading at each load, so two games
// draw differently, and a stepped clock still replays; a run that names a
// seed gets it whatever the clock says.
TEST_F(MapLoad, TheAIDrawsFromTheClockUnlessTheRunNamesASeed) {
    // The last field says whether both runs must draw equal numbers. Without a seed the same
    // millisecond repeats them and 50 ms more do not; with seed 5 a clock 1000 seconds later
    // changes nothing.
    struct Case {
        uint64_t firstMs, secondMs;
        std::optional<uint32_t> seed;
        bool same;
    };
    platform::ManualClock clock;
    // The old clock is kept so that it can be put back at the end: the manual one lives on this
    // test's stack and is gone after it.
    platform::Clock* const old = platform::SetClock(&clock);
    // Loads a small map into a fresh world and returns eight raw draws made right after it. EXPECT
    // is used inside because a failing ASSERT returns without a value, which does not compile in a
    // function returning a vector.
    auto draws = [&](uint64_t ms, std::optional<uint32_t> seed) {
        TakeDown();
        SetUp();
        loader->sides.seed = seed;
        clock.Set(ms);
        kit::MapDescription d = Blank();
        d.players = {Side("A", 0, 0, {})};
        d.units = {UnitRecord(20, 20, 2001, 1, 1, 1)};
        auto file = Read(d);
        EXPECT_EQ(Load(*file), 0);
        std::vector<int32_t> out;
        for (int i = 0; i < 8; ++i) out.push_back(g_serverAI->RandomRaw());
        return out;
    };
    for (const Case& c : {Case{1000000, 1000000, std::nullopt, true}, Case{1000000, 1000050, std::nullopt, false},
                          Case{1000000, 2000000, 5u, true}}) {
        SCOPED_TRACE(c.secondMs);
        const std::vector<int32_t> first = draws(c.firstMs, c.seed);
        EXPECT_EQ(draws(c.secondMs, c.seed) == first, c.same);
    }
    platform::SetClock(old);
}

TEST_F(MapLoad, DiplomacyRowsComeFromTheRecordOfEachPlayersId) {
    // A human joined before the map: its id is past the map's two records.
    Player* ann = JoinedHuman("Ann");
    ASSERT_NE(ann, nullptr);
    kit::MapDescription d = Blank();
    d.playerSlots = 2;
    d.players = {Side("North", 0, 0, {0, 3, 1}), Side("South", 1, 0, {1, 0, 2})};
    d.units = {UnitRecord(20, 20, 2001, 1, 1, 1), UnitRecord(30, 30, 2001, 2, 2, 2)};
    auto file = Read(d);
    ASSERT_EQ(Load(*file), 0);
    const DiplomacyTable& t = g_serverAI->diplomacyTable;
    for (Player* p : g_playerList->Players()) {
        SCOPED_TRACE(p->name);
        // A player's entry toward itself is 18 whatever the record says, so the loop below skips
        // that column.
        EXPECT_EQ(t.Entry(p->id, p->id), 18);
        // Rows go by player id, not by map number: id 1 reads the first record and id 2 the
        // second, while id 3 finds no third record and has to get zeros.
        const size_t record = static_cast<size_t>(p->id) - 1;
        for (int column = 1; column <= 16; ++column) {
            if (column == p->id) continue;
            // Column 1 is index 0 of the row, and only the low byte of the value counts. For id 1,
            // whose row is {0, 3, 1}, column 2 gives 3 and column 3 gives 1.
            const int want = record < d.players.size() ? d.players[record].diplomacy[static_cast<size_t>(column - 1)] & 0xFF : 0;
            EXPECT_EQ(t.Entry(p->id, column), want) << column;
        }
    }
    // Ann came first: the map's second side has an id past the records.
    EXPECT_EQ(g_playerList->MaxPlayerId(), 3);
}

// A map's people know when to step back: an archer when half its life is
// gone, a mage when three quarters are; a soldier holds on.
TEST_F(MapLoad, PeopleOfTheMapWithdrawAndFleeByTheirKind) {
    kit::MapDescription d = Blank();
    d.players = {Side("North", 0, 0, {0, 1}), Side("South", 1, 2, {1, 0})};
    struct Case {
        const char* what;
        uint32_t type;
        int cls;
        // For the archer 2 means a threshold at half its life; for the mage 4 and 1 mean one at
        // full life and one at a quarter. A 0 stands for no threshold.
        int avoidOf4, fleeOf4;  // quarters of the maximum
    } cases[] = {{"soldier", 1007, 0, 0, 0}, {"archer", 1008, 1, 2, 0}, {"mage", 1004, 2, 4, 1}};
    // The three stand at x 20, 23 and 26, so none takes another's tile, and get the map numbers
    // 10, 11 and 12.
    for (uint32_t i = 0; i < 3; ++i) {
        kit::MapUnitData u = UnitRecord(20 + 3 * static_cast<int>(i), 20, cases[i].type, 2, 10 + i, 2);
        u.flags = 0x10;
        d.units.push_back(u);
    }
    auto file = Read(d);
    ASSERT_EQ(Load(*file), 0);
    for (uint32_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        Unit* u = UnitNumber(static_cast<int>(10 + i));
        ASSERT_NE(u, nullptr) << c.what;
        ASSERT_NE(u->aiState, nullptr) << c.what;
        const int full = u->maxHitPoints;
        EXPECT_EQ(u->aiState->hitPointClass, c.cls) << c.what;
        // Integer division sets the expected values: a full life of 45 would give 22 for the half
        // and 11 for the quarter.
        EXPECT_EQ(u->aiState->avoidHitPoints, c.avoidOf4 == 4 ? full : c.avoidOf4 == 2 ? full / 2 : 0) << c.what;
        EXPECT_EQ(u->aiState->fleeHitPoints, c.fleeOf4 ? full / 4 : 0) << c.what;
    }
}

// A map's numbers name only its own objects: a human who joined a
// multiplayer game before this map (its map number is the default 1) owns
// nothing of side 1, and an object whose id would not fit in 16 bits or
// that another object of the map has already is skipped with a warning.
TEST_F(MapLoad, MapNumbersNameOnlyTheMapsOwnObjects) {
    Player* ann = JoinedHuman("Ann");
    ASSERT_NE(ann, nullptr);
    kit::MapDescription d = Blank();
    d.playerSlots = 2;
    d.players = {Side("North", 0, 0, {}), Side("South", 1, 0, {})};
    // The first building is good; -3 is out of range, and the last one asks for number 1 again.
    d.objects = {Object(20, 30, '"', 1, 1), Object(24, 30, 28, 2, -3), Object(28, 30, 28, 2, 1)};
    // Units 2 and 3 are good. 0xA001 is 40961, and 0x6000 + 40961 = 65537 no longer fits in 16
    // bits. The second 3 repeats a unit, and 1 repeats a building, because units and buildings
    // share one range of ids.
    d.units = {UnitRecord(20, 20, 2001, 1, 2, 1),          UnitRecord(30, 30, 2001, 2, 3, 2),
               UnitRecord(33, 30, 2001, 2, 0xA001, 2),     UnitRecord(36, 30, 2001, 2, 3, 2),
               UnitRecord(39, 30, 2001, 2, 1, 2)};
    d.checks = {Script(10, 8, {{3, 1}}, "north's units")};
    auto file = Read(d);
    ASSERT_EQ(Load(*file), 0);
    // Looked up by name, since Ann has map number 1 as well.
    Player* north = g_playerList->FindByName("North");
    ASSERT_NE(north, nullptr);
    EXPECT_EQ(UnitNumber(2)->owner, north);
    EXPECT_EQ(AsBuilding(BuildingNumber(1))->owner, north);
    EXPECT_EQ(ann->units->GetCount(), 0);
    ASSERT_EQ(g_serverAI->checks.GetCount(), 1);
    EXPECT_EQ(g_serverAI->checks.At(0)->playerId, north->id);

    std::set<int> ids;
    TokenIterator it;
    for (Token* t = it.First(*g_unitList); t; t = it.Next()) EXPECT_TRUE(ids.insert(t->id).second) << t->id;
    for (Token* t = it.First(*g_world.buildings); t; t = it.Next())
        if (!AsBuilding(t)->IsOutpost()) {
            EXPECT_TRUE(ids.insert(t->id).second) << t->id;
        }
    EXPECT_EQ(ids, (std::set<int>{0x6001, 0x6002, 0x6003}));
    const std::vector<std::string> log = services->LogLines();
    for (const char* warning : {"WARNING! : Building -3 has a number outside 0..40959; skipped.",
                                "WARNING! : Building 1 has the number of an earlier unit or building; skipped.",
                                "WARNING! : Unit 40961 has a number outside 0..40959; skipped.",
                                "WARNING! : Unit 3 has the number of an earlier unit or building; skipped.",
                                "WARNING! : Unit 1 has the number of an earlier unit or building; skipped."})
        EXPECT_NE(std::find(log.begin(), log.end(), warning), log.end()) << warning;
}

// A building kind is a byte: an object kind above 255 names no building,
// and the client draws nothing there either.
TEST_F(MapLoad, AnObjectKindAboveAByteStandsOnNoTile) {
    kit::MapDescription d = Blank();
    d.players = {Side("North", 0, 0, {})};
    kit::MapObjectData far = Object(30, 20, 'A', 1, 2);
    // 'A' + 256 is 321. Cut to a byte it would be 65, which is 'A' again, and the building would
    // stand on its tile after all.
    far.kind = 'A' + 256;
    d.objects = {Object(20, 20, 'A', 1, 1), far};
    auto file = Read(d);
    ASSERT_EQ(Load(*file), 0);
    ASSERT_NE(BuildingNumber(1), nullptr);
    EXPECT_EQ(g_serverMap->GetBuildingAtXY(20, 20), BuildingNumber(1));
    ASSERT_NE(BuildingNumber(2), nullptr);
    EXPECT_EQ(g_serverMap->GetBuildingAtXY(30, 20), nullptr);
    // The building is kept and can be found by its number, but with kind 0 it covers nothing.
    EXPECT_EQ(AsBuilding(BuildingNumber(2))->kind, 0);
    const std::vector<std::string> texts = Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "WARNING! : Building 2 has kind 321, which no building has."),
              texts.end());
}

TEST_F(MapLoad, ComputerSidesAtPeaceWithSelfGiveNoExperience) {
    kit::MapDescription d = Blank();
    d.playerSlots = 2;
    // The first column is the stance toward Self: 0 for Peaceful and 1 for Hostile. Units of a
    // computer side with 0 there are marked as giving no reward.
    d.players = {Side("Self", 0, 0, {}), Side("Peaceful", 1, 0, {0}), Side("Hostile", 2, 0, {1})};
    d.units = {UnitRecord(20, 20, 2001, 2, 1, 1), UnitRecord(30, 30, 2001, 3, 2, 2), UnitRecord(40, 30, 2001, 1, 3, 3)};
    auto file = Read(d);
    ASSERT_EQ(Load(*file), 0);
    EXPECT_EQ(UnitNumber(1)->noReward, 1);
    EXPECT_EQ(UnitNumber(2)->noReward, 0);
    EXPECT_EQ(UnitNumber(3)->noReward, 0);  // Self's own: 18 toward itself

    // A single-player map marks nobody.
    TakeDown();
    SetUp();
    // Only the slot count differs from the first load, so the missing mark must come from that
    // alone.
    d.playerSlots = 1;
    auto single = Read(d);
    ASSERT_EQ(Load(*single), 0);
    EXPECT_EQ(UnitNumber(1)->noReward, 0);
}

// The loader takes over the human already in the list for the first record instead of adding one,
// which keeps the count at 2. The name stays the player's own, while map number and side come from
// the record.
TEST_F(MapLoad, ASinglePlayerMapReusesTheLocalPlayer) {
    Player* local = JoinedHuman("Local");
    ASSERT_NE(local, nullptr);
    auto file = Read(EveryRecord());
    ASSERT_EQ(Load(*file), 0);
    EXPECT_EQ(g_playerList->GetCount(), 2);
    EXPECT_EQ(g_playerList->FindByMapNumber(1), local);
    EXPECT_EQ(local->name, "Local");
    EXPECT_EQ(local->isComputer, 0);
    EXPECT_EQ(local->side, 1);
    EXPECT_EQ(UnitNumber(1)->owner, local);
}

TEST_F(MapLoad, OutpostsGuardTheComputerGroupsOfMultiplayerMaps) {
    // The percentage scales the guard record's period during the load: 60 * 50 / 100 = 30, the
    // period expected of the camp.
    ServerFields().repopDelayPercent = 50;
    kit::MapDescription d = EveryRecord();
    d.playerSlots = 2;
    auto file = Read(d);
    ASSERT_EQ(Load(*file), 0);
    std::vector<Outpost*> outposts;
    TokenIterator it;
    for (Token* t = it.First(*g_world.buildings); t; t = it.Next())
        if (AsBuilding(t)->IsOutpost()) outposts.push_back(static_cast<Outpost*>(t));
    // The raiders' two groups; the hero's side is a computer one here too.
    ASSERT_EQ(outposts.size(), 3u);
    Outpost* camp = nullptr;
    for (Outpost* o : outposts)
        if (o->groupId == 2) camp = o;
    ASSERT_NE(camp, nullptr);
    EXPECT_EQ(camp->position->GetX(), 41);  // between the goblin and the orc
    EXPECT_EQ(camp->position->GetY(), 40);
    EXPECT_EQ(camp->period, 30);
    EXPECT_EQ(camp->countdown, 30);
    // The guard record counts instants from 1 and the world from 0, so its instant 1 is index 0.
    EXPECT_EQ(camp->instant, 0);
    // Taken from the guard record's flags 1 | 4, where bit 4 is set and bit 8 is not.
    EXPECT_EQ(camp->groupFlag4, 1);
    EXPECT_EQ(camp->groupFlag8, 0);
    EXPECT_EQ(camp->garrison.GetCount(), 2);
    EXPECT_EQ(camp->owner, g_playerList->FindByMapNumber(2));
    // Groups 1 and 3 have no guard record, so both have to show the same fallback period of 120.
    for (Outpost* o : outposts)
        if (o != camp) {
            EXPECT_EQ(o->period, 120);
        }
    // The start instant (a message) ran once.
    int messages = 0;
    // Calls are told apart by their first number, so other reports made through the same service
    // do not disturb the count.
    for (const ServiceCall& c : services->CallsNamed("ReportParams")) messages += c.ints[0] == 182;
    EXPECT_EQ(messages, 1);

    // Instant 31 sets the countdown of the outposts of its group.
    ScriptInstant release;
    // The first parameter is the group and the second the new countdown.
    release.type = 31;
    release.params[0] = 2;
    release.params[1] = 9;
    const int index = g_serverAI->instants.GetCount();
    // The new instant goes behind the loaded ones, and the list has to grow first so that its
    // index exists when StoreInstant writes there.
    g_serverAI->instants.Grow(index + 1);
    ASSERT_TRUE(g_serverAI->StoreInstant(index, release));
    g_serverAI->ExecuteInstant(index);
    EXPECT_EQ(camp->countdown, 9);
    for (Outpost* o : outposts)
        if (o != camp) {
            EXPECT_EQ(o->countdown, 120);
        }
}

// Outposts are no objects of the map: all of them have its first number,
// so when the script is read again (as a loaded game reads it) over them,
// a building the map lacks must stay unresolved, not become an outpost.
TEST_F(MapLoad, AScriptReadAgainOverOutpostsNamesOnlyTheMapsBuildings) {
    kit::MapDescription d = Blank();
    d.playerSlots = 2;
    d.players = {Side("North", 0, 0, {}), Side("South", 1, 0, {})};
    d.objects = {Object(30, 30, '"', 1, 5)};
    d.units = {UnitRecord(20, 20, 2001, 1, 1, 1), UnitRecord(40, 40, 2001, 2, 2, 2)};
    // Check 11 names building 0, which the map does not define, and has to fail on both reads,
    // while check 10 finds building 5 each time.
    d.checks = {Script(10, 1, {{9, 5}}, "the hut"), Script(11, 1, {{9, 0}}, "no building 0")};
    auto file = Read(d);
    ASSERT_EQ(Load(*file), 0);
    int outposts = 0;
    TokenIterator it;
    for (Token* t = it.First(*g_world.buildings); t; t = it.Next()) outposts += AsBuilding(t)->IsOutpost();
    ASSERT_EQ(outposts, 2);
    ASSERT_EQ(g_serverAI->checks.GetCount(), 1);

    // Puts an empty AI over the same map and players, so LoadScript fills it while the buildings
    // and outposts are already standing.
    delete g_serverAI;
    g_serverAI = new ServerAI(g_serverMap, g_playerList);
    loader->LoadScript(*file, 0);
    ASSERT_EQ(g_serverAI->checks.GetCount(), 1);
    EXPECT_EQ(g_serverAI->checks.At(0)->buildingId, BuildingNumber(5)->id);
    const std::vector<std::string> log = services->LogLines();
    // One warning from each read. A count of 1 would mean that the second read had taken an
    // outpost for building 0.
    EXPECT_EQ(std::count(log.begin(), log.end(), "WARNING! : Can't resolve building 0."), 2);
}

TEST_F(MapLoad, RandomSacksStayInsideThePlayBox) {
    // The bounds low and high apply to both coordinates, and expected is how many sacks are
    // thrown.
    struct Case {
        int side;
        int count;
        int expected;
        int low, high;
    };
    // A count of 0 asks for half the side, so 32 sacks on a side of 64 and 12 on 24. On a side of
    // 17 the allowed area is the single tile (8, 8).
    for (const Case& c : {Case{64, 0, 32, 10, 54}, Case{17, 3, 3, 8, 8}, Case{24, 0, 12, 10, 15}}) {
        SCOPED_TRACE(c.side);
        TakeDown();
        SetUp();
        kit::MapDescription d = Blank(c.side);
        d.players = {Side("A", 0, 0, {})};
        auto file = Read(d);
        ASSERT_EQ(Load(*file), 0);
        // A map without units is played as it is: no armies are made up.
        EXPECT_EQ(g_unitList->GetCount(), 0);
        EXPECT_EQ(g_playerList->GetCount(), 1);
        int sacks = 0;
        loader->ScatterRandomSacks(c.count);
        TokenIterator it;
        for (Token* t = it.First(*g_world.sacks); t; t = it.Next()) {
            ++sacks;
            EXPECT_GE(t->position->GetX(), c.low);
            EXPECT_LE(t->position->GetX(), c.high);
            EXPECT_GE(t->position->GetY(), c.low);
            EXPECT_LE(t->position->GetY(), c.high);
            auto* s = static_cast<Sack*>(t);
            const bool hasItems = s->items && s->items->GetCount() > 0;
            EXPECT_TRUE(hasItems || (s->money >= 100 && s->money <= 500));
        }
        // Sacks that fall on one tile join; none are lost off the map.
        EXPECT_LE(sacks, c.expected);
        // On the side of 17 the three sacks share one tile and join into one. Elsewhere half the
        // number leaves room for chance meetings.
        EXPECT_GE(sacks, c.side == 17 ? 1 : c.expected / 2);
        // The world's sack pass reaches the loader through its rule.
        ASSERT_TRUE(static_cast<bool>(GetWorldRules().scatterRandomSacks));
    }
    // The rule leads to this loader, so taking the world down has to clear it as well.
    TakeDown();
    EXPECT_FALSE(static_cast<bool>(GetWorldRules().scatterRandomSacks));
    SetUp();
}

// The largest map: its far corner of the play box holds what the file puts
// there, and a walker crosses the whole box to it.
TEST_F(MapLoad, TheLargestMapHoldsItsFarCornerAndIsCrossedWhole) {
    // On the largest side the play box ends at tile 247, so the records below test the upper end
    // of both coordinates.
    kit::MapDescription d = Blank(kMapMaxSide);
    d.players = {Side("Hero", 0, 0, {0, 1}), Side("Raiders", 2, 2, {1, 0})};
    d.objects = {Object(240, 240, 'C', 1, 11)};
    d.units = {UnitRecord(8, 8, 2002, 2, 1, 1), UnitRecord(247, 247, 2002, 2, 2, 2)};
    kit::MapGroupData sack;
    // Fine(247) is 63360, more than a signed 16-bit number can hold; a narrower position would put
    // the sack elsewhere.
    sack.values = {0, Fine(247), Fine(8), 75};
    sack.members = {{kMediumHealing, 0, 0}};
    d.groups = {sack};
    d.groupExtras = {Magic(20, 240, 0, 23, 1, 0, {{20, 240}, {246, 247}})};  // a teleport to the far corner
    auto file = Read(d);
    ASSERT_EQ(Load(*file), 0) << loader->GetError();
    EXPECT_EQ(g_serverMap->playX1, 247);
    EXPECT_EQ(g_serverMap->playY1, 247);
    Unit* near = UnitNumber(1);
    Unit* far = UnitNumber(2);
    ASSERT_TRUE(near && far);
    EXPECT_EQ(far->position->GetIndex(), PackTile(247, 247));
    EXPECT_EQ(g_serverMap->GetGroundUnitAt(*far->position), far);
    EXPECT_EQ(g_serverMap->GetBuildingAtXY(240, 240), BuildingNumber(11));
    ASSERT_TRUE(BuildingNumber(11));
    EXPECT_EQ(BuildingNumber(11)->position->GetIndex(), PackTile(240, 240));
    EXPECT_TRUE(g_serverMap->GetSackAt(247, 8));
    EXPECT_TRUE(g_serverMap->GetTileEffects(PackTile(20, 240)));
    loader->ScatterRandomSacks(0);

    // Taken off the far corner, the corner is its goal across the box.
    far->LeaveMap();
    const uint16_t goal = PackTile(247, 247);
    int turns = 0;
    // Arrival needs the goal tile and the centred position, since a unit can be on a tile but
    // still off its centre. The 20000 turns only stop a walker that is stuck; they are no expected
    // time.
    for (; turns < 20000 && !(near->position->GetIndex() == goal && near->position->IsCentred()); ++turns) {
        ++ServerFields().segment;
        g_serverMap->MoveToTile(near, goal, 0);
    }
    EXPECT_EQ(near->position->GetIndex(), goal) << "after " << turns << " turns";
}

TEST_F(MapLoad, WithoutDropLocationsAHeroGoesToARandomTileOfThePlayBox) {
    kit::MapDescription d = Blank(40);
    d.players = {Side("A", 0, 0, {})};
    auto file = Read(d);
    ASSERT_EQ(Load(*file), 0);
    ASSERT_TRUE(loader->dropLocations.empty());
    // Built by its type name and not placed on the map; it is just the unit for which a tile is
    // picked.
    Unit probe(std::string("Wolf"));
    for (int i = 0; i < 50; ++i) {
        const uint16_t tile = loader->PickDropLocation(&probe);
        // A packed tile holds x in the low byte and y in the high byte.
        EXPECT_GE(tile & 0xFF, g_serverMap->playX0);
        EXPECT_LE(tile & 0xFF, g_serverMap->playX1);
        EXPECT_GE(tile >> 8, g_serverMap->playY0);
        EXPECT_LE(tile >> 8, g_serverMap->playY1);
    }
    const std::vector<std::string> log = services->LogLines();
    // The fallback warns on each pick, hence 50 lines for 50 picks.
    EXPECT_EQ(std::count(log.begin(), log.end(), "Warning - no drop location in .alm - random used"), 50);
    // With one location in the list the result is certain: 12 * 256 + 40 = 0x0C28 is tile (40,
    // 12).
    loader->dropLocations = {0x0C28};
    EXPECT_EQ(loader->PickDropLocation(&probe), 0x0C28);
}

TEST_F(MapLoad, MultiplayerWarningsGoToTheLog) {
    kit::MapDescription d = EveryRecord();
    // The slot count decides where warnings go: with two slots the texts stay empty and the lines
    // appear in the log.
    d.playerSlots = 2;
    auto file = Read(d);
    ASSERT_EQ(Load(*file), 0);
    EXPECT_TRUE(Texts().empty());
    const std::vector<std::string> log = services->LogLines();
    EXPECT_NE(std::find(log.begin(), log.end(), "WARNING! : Invalid unit 5 during loading."), log.end());
}

// ------------------------------------------------------------ refusals

class MapRefusal : public LoadedWorld {};

// Each case spoils a sound file in one way or is no map at all. The message is the loader's
// wording for the kind of failure and the reason a detail from the reader; the error text has to
// hold both.
TEST_F(MapRefusal, AnUnusableFileLeavesTheRunningWorldUntouched) {
    std::vector<kit::MapBlockSpan> layout;
    const std::vector<uint8_t> good = kit::BuildMapFile(EveryRecord(), {}, &layout);
    // Finds a block by its id. An unknown id gives a default span whose offsets mean nothing, so
    // ask only for blocks the file has.
    auto span = [&](uint32_t id) {
        for (const auto& s : layout)
            if (s.id == id) return s;
        return kit::MapBlockSpan{};
    };
    auto patched = [&](size_t at, uint32_t value) {
        // Works on a copy, so no case builds on the damage of another.
        std::vector<uint8_t> b = good;
        platform::StoreLE32(b.data() + at, value);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
        const char* reason;  // a part of the reader's reason
    };
    // Ends ten bytes into the data of block 6, in the middle of the units.
    const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(span(6).data + 10));
    kit::MapWriteOptions noTiles;
    // Block 1 holds the tiles and block 2 the altitudes; each of the two lists leaves out one of
    // them.
    noTiles.blocks = {0, 2, 4, 5};
    kit::MapWriteOptions noAltitudes;
    noAltitudes.blocks = {0, 1, 4, 5};
    // Faults without a message of their own end as "Unknown error", and then only the reason tells
    // them apart. The last case claims 5000 units in the general block, while the map holds seven.
    const Case cases[] = {
        {"not a map", {'n', 'o', 'p', 'e'}, "Not a map file", "not a map file"},
        {"two blocks", patched(12, 2), "Wrong block number", "at least 3"},
        {"too new", patched(16, 1400), "Map version too new (update loader!)", "newer"},
        {"no tiles", kit::BuildMapFile(EveryRecord(), noTiles), "Tiles block not found", "not found"},
        {"no altitudes", kit::BuildMapFile(EveryRecord(), noAltitudes), "Altitudes block not found", "not found"},
        {"cut", cut, "Unknown error", "units"},
        {"oversized", patched(span(6).header + kit::kMapBlockSize, 0x7FFFFFFF), "Unknown error", "runs past the end"},
        {"inconsistent", patched(kit::kGeneralUnitCount + span(0).data, 5000), "Unknown error", "units"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share the services, and the check below wants exactly one log line, the one
        // for this file.
        services->ClearCalls();
        CMemFile mem(std::vector<uint8_t>(c.bytes));
        MapFile file(mem, "bad.alm");
        EXPECT_EQ(Load(file, "bad.alm"), 1);
        const std::string prefix = std::string("Map error :") + c.message + ", in bad.alm";
        EXPECT_EQ(loader->GetError().substr(0, prefix.size()), prefix);
        EXPECT_NE(loader->GetError().find(c.reason), std::string::npos) << loader->GetError();
        EXPECT_EQ(services->LogLines(), std::vector<std::string>{loader->GetError()});
        // No map was loaded before, so the null pointers show that the refusal came before a map
        // or an AI was put in place.
        EXPECT_EQ(g_serverMap, nullptr);
        EXPECT_EQ(g_serverAI, nullptr);
        EXPECT_EQ(g_playerList->GetCount(), 0);
        EXPECT_TRUE(Texts().empty());
    }
}

TEST_F(MapRefusal, AMissingFileIsNamedWithItsFolder) {
    res_test::TempDir dir;
    // Starts from an empty search list, so that only the empty temporary folder is searched and no
    // real 10.alm is found.
    g_resourceManager.Reset();
    AddSearchDirectory(dir.Path().c_str());
    // Makes the loader look in its scenario folder, which then has to show in the path the error
    // names.
    loader->scenarioFolder = 1;
    EXPECT_EQ(loader->Load("10.alm"), 1);
    EXPECT_EQ(loader->GetError().substr(0, 37), "Map error :File not found, in Scenari");
    EXPECT_NE(loader->GetError().find("Scenario\\10.alm"), std::string::npos);
    // The folder goes away with dir, so the search list must not keep it for the next test.
    g_resourceManager.Reset();
}

}  // namespace
// The raiders' camp is marked on the map as a quest target: an inn offers
// to destroy it as soon as the map is loaded, not only after it respawned.
TEST_F(MapLoad, AnInnOffersTheMarkedGroupsOfAFreshMap) {
    kit::MapDescription d = EveryRecord();
    d.playerSlots = 2;
    auto file = Read(d);
    ASSERT_EQ(Load(*file), 0);
    Player* visitor = g_playerList->FindByMapNumber(1);
    // The inn weighs its offers against the visitor's hero, so the player needs one before
    // GenerateQuests runs.
    visitor->hero = UnitNumber(1);
    UnitNumber(2)->defence.defence = 60;  // a fair match for the hero's best skill, 30
    Inn* inn = AsInn(BuildingNumber(12));
    ASSERT_NE(inn, nullptr);
    inn->GenerateQuests(visitor);
    const QuestList* offers = inn->OffersOf(visitor->id);
    ASSERT_NE(offers, nullptr);
    std::vector<int32_t> groupsToDestroy;
    for (const auto& [id, quest] : offers->quests)
        if (quest->Kind() == 3) groupsToDestroy.push_back(quest->target);
    // Quest kind 3 asks to destroy a group and has the group's number as its target. The mage's
    // group 3 is not marked by the map and must not be offered.
    EXPECT_EQ(groupsToDestroy, std::vector<int32_t>{2});
}
