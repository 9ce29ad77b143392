/*
 * Builds units from table rows, literals and other units, then checks their parameters, kit, load,
 * copies and map placement through public state and through the calls recorded by a
 * `RecordingServices` object. That object is never passed to a unit, so it has to be alive before
 * the code under test runs. Plain tests need no tables or map; the fixtures install global static
 * data or a global map and unit list, and clear what they installed before their members are
 * destroyed. Many tests walk a local table of cases, with a fresh unit per case so that no state
 * carries over.
 */
#include "world/unit.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "resources/random.h"
#include "resources/static_data.h"
#include "services/recording_services.h"
#include "tests/world/demo_rules.h"
#include "tests/world/open_map.h"
#include "world/equipment.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/spellbook.h"
#include "world/unit_list.h"
#include "world/world_lists.h"
#include "worldmap/ai_records.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace {

// Column keys must lie in 0 to 61, because `Row` indexes the vector without a bounds check. The
// highest column used below is 61.
constexpr int kRowLength = 62;

// A Units row with every column empty (-1) but the given ones.
std::vector<int32_t> Row(const std::map<int, int32_t>& columns) {
    // Starting from -1 lets a case name just the columns it is about: `ReadStats` leaves a unit's
    // default in place where it finds -1.
    std::vector<int32_t> row(kRowLength, -1);
    for (const auto& [k, v] : columns) row[static_cast<size_t>(k)] = v;
    return row;
}

// The caller owns the new item until it hands it to a pack, a sack or a unit's cast slot. Tests
// that expect separate entries in one list give the items different identities.
Item* NewItem(int weight, uint16_t identity = 0) {
    auto* item = new Item;
    item->weight = static_cast<int16_t>(weight);
    item->identity = identity;
    return item;
}

// The seed makes the random starting direction repeatable, but the test checks just its range and
// that the desired angle equals it, so a new unit does not begin by turning.
TEST(UnitTest, DefaultUnitHasTheStartingParameters) {
    SeedRandomWith(7);
    Unit u;
    EXPECT_EQ(u.hitPoints, 30);
    EXPECT_EQ(u.maxHitPoints, 30);
    EXPECT_EQ(u.mana, 0);
    EXPECT_EQ(u.speed, 10);
    EXPECT_EQ(u.scanRange, 1280);
    EXPECT_EQ(u.recoveryLength, 4);
    EXPECT_EQ(u.attackPhaseLength, 8);
    EXPECT_EQ(u.capacity, 300);
    EXPECT_EQ(u.order, 11u);
    EXPECT_EQ(u.ready, 1);
    EXPECT_EQ(u.GetSize(), 1);
    EXPECT_EQ(u.GetMoveClass(), 1);
    EXPECT_EQ(u.IsUnit(), 1);
    ASSERT_NE(u.pathState, nullptr);
    EXPECT_GE(u.pathState->angle, 64);
    EXPECT_LE(u.pathState->angle, 192);
    EXPECT_EQ(u.pathState->desiredAngle, u.pathState->angle);
    EXPECT_EQ(u.pathState->turnRate, 8);
    ASSERT_NE(u.aiState, nullptr);
    ASSERT_NE(u.pack, nullptr);
    EXPECT_EQ(u.pack->GetCount(), 0);
    EXPECT_EQ(u.spellbook, nullptr);
    EXPECT_STREQ(CRuntimeClass::FromName("Unit")->m_lpszClassName, "Unit");
}

// The checks are lambdas without captures, which is what lets them convert to the plain function
// pointer in `Case`. Columns 11 and 12 hold a minimum and a maximum, while the unit stores a
// minimum and a range; column 13 selects which damage fields receive them.
TEST(UnitTest, ReadStatsDecodesTheRow) {
    struct Case {
        const char* what;
        std::map<int, int32_t> columns;
        void (*check)(const Unit&);
    } cases[] = {
        {"small physical damage stays as it is", {{11, 3}, {12, 7}, {13, 0}},
         [](const Unit& u) {
             // The range is maximum less minimum: 7 - 3 = 4.
             EXPECT_EQ(u.attack.damageMin, 3);
             EXPECT_EQ(u.attack.damageRange, 4);
             EXPECT_FALSE(u.flags & Unit::kSureHit);
         }},
        {"a minimum of 128 or more is counted in fifteens", {{11, 200}, {12, 500}, {13, 0}},
         [](const Unit& u) {
             // 200 / 15 gives 13, or 0x0D, and the high bit 0x80 marks the value as scaled, hence
             // 0x8D. The range is scaled too: (500 - 200) / 15 = 20.
             EXPECT_EQ(u.attack.damageMin, 0x8D);
             EXPECT_EQ(u.attack.damageRange, 20);
         }},
        {"a range beyond minimum + 255 is counted in fifteens", {{11, 10}, {12, 400}, {13, -1}},
         [](const Unit& u) {
             // The minimum 10 would fit in a byte, but the range of 390 would not, so both are
             // scaled: 10 / 15 is 0, leaving the bare 0x80 mark, and 390 / 15 is 26. Column 13 is
             // given as -1 here, so an empty kind still reads as ordinary damage.
             EXPECT_EQ(u.attack.damageMin, 0x80);
             EXPECT_EQ(u.attack.damageRange, 26);
         }},
        {"kind 1 is bonus damage", {{11, 4}, {12, 9}, {13, 1}},
         [](const Unit& u) {
             // The same subtraction applies, 9 - 4 = 5, but the result goes to the bonus fields
             // and ordinary damage stays 0.
             EXPECT_EQ(u.attack.bonusMin, 4);
             EXPECT_EQ(u.attack.bonusRange, 5);
             EXPECT_EQ(u.attack.damageMin, 0);
         }},
        {"kind 2 is magic damage given negative", {{11, -5}, {12, -10}, {13, 2}},
         [](const Unit& u) {
             // The signs are dropped before the range is taken: -5 and -10 become 5 and 10, so the
             // range is 5.
             EXPECT_EQ(u.attack.magicMin, 5);
             EXPECT_EQ(u.attack.magicRange, 5);
             EXPECT_EQ(u.attack.damageMin, 0);
         }},
        {"kind 3 hits surely, unscaled", {{11, 5}, {12, 9}, {13, 3}},
         [](const Unit& u) {
             EXPECT_EQ(u.attack.damageMin, 5);
             EXPECT_EQ(u.attack.damageRange, 4);
             EXPECT_TRUE(u.flags & Unit::kSureHit);
         }},
        {"empty columns keep the defaults", {{4, 55}},
         [](const Unit& u) {
             // Column 4 sets the maximum and current hit points together, so a unit read from a
             // row starts at full health.
             EXPECT_EQ(u.body, 30);
             EXPECT_EQ(u.speed, 10);
             EXPECT_EQ(u.maxHitPoints, 55);
             EXPECT_EQ(u.hitPoints, 55);
             EXPECT_EQ(u.scanRange, 1280);
             EXPECT_EQ(u.attackPhaseLength, 8);
             EXPECT_EQ(u.attack.damageMin, 0);
         }},
        {"parameters, sight and to-hit", {{0, 40}, {3, 25}, {6, 70}, {9, 12}, {10, 7}, {14, 33}, {37, 900}},
         [](const Unit& u) {
             // One column can feed several fields: column 6 fills maximum, current and scaled
             // maximum mana, and column 14 fills both to-hit and skill 0. Sight is given in tiles
             // and stored in 256ths, so 7 becomes 1792; the default of 1280 is 5 tiles.
             EXPECT_EQ(u.body, 40);
             EXPECT_EQ(u.spirit, 25);
             EXPECT_EQ(u.maxMana, 70);
             EXPECT_EQ(u.mana, 70);
             EXPECT_EQ(u.scaledMaxMana, 70);
             EXPECT_EQ(u.pathState->turnRate, 12);
             EXPECT_EQ(u.scanRange, 7 * 256);
             EXPECT_EQ(u.attack.toHit, 33);
             EXPECT_EQ(u.attack.skill[0], 33);
             EXPECT_EQ(u.value, 900);
         }},
        {"protections, kind and the AI's columns",
         {{19, 10}, {23, 50}, {24, 11}, {28, 15}, {29, 70}, {30, 4}, {31, 3}, {32, 3}, {34, 12}, {35, 5}, {36, 9}},
         [](const Unit& u) {
             // Columns 19 to 23 map to protections 1 to 5 and columns 24 to 28 to physical
             // protections 1 to 5. Checking both ends of each run would show a shift by one.
             EXPECT_EQ(u.defence.protection[1], 10);
             EXPECT_EQ(u.defence.protection[5], 50);
             EXPECT_EQ(u.defence.physicalProtection[1], 11);
             EXPECT_EQ(u.defence.physicalProtection[5], 15);
             EXPECT_EQ(u.subtype, 70);
             EXPECT_EQ(u.variant, 4);
             EXPECT_EQ(u.size, 3);
             EXPECT_EQ(u.moveClass, 3);
             EXPECT_EQ(u.aiState->avoidHitPoints, 12);
             EXPECT_EQ(u.aiState->fleeHitPoints, 5);
             EXPECT_EQ(u.aiState->detectionRange, 9);
         }},
        {"a footprint beyond the mark mask is refused", {{31, 7}},
         [](const Unit& u) { EXPECT_EQ(u.size, 1); }},
        {"an empty footprint is refused", {{31, 0}},
         [](const Unit& u) { EXPECT_EQ(u.size, 1); }},
    };
    RecordingServices services;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Unit u;
        u.ReadStats(Row(c.columns));
        c.check(u);
    }
}

// A Units table: rows 26-29 and 63 on are named rows; the rest are not searched.
class UnitTableTest : public ::testing::Test {
protected:
    // The tables are sized first because `SetRow` indexes into them. Thirty spells make ids 0 to
    // 29 valid, so the Shaman's spell 31 falls outside. "Hidden" sits in row 40, between the
    // searched ranges, and a second "Goblin" in row 64 shows which duplicate wins.
    void SetUp() override {
        g_staticData.Clear();
        g_staticData.units.resize(70);
        g_staticData.spells.resize(30);
        for (size_t i = 0; i < g_staticData.spells.size(); ++i) g_staticData.spells[i].name = "spell" + std::to_string(i);
        SetRow(27, "Goblin", {{4, 12}, {29, 64}, {37, 150}, {55, 40}});
        SetRow(40, "Hidden", {{29, 65}});
        SetRow(64, "Goblin", {{4, 99}, {29, 66}});
        SetRow(65, "Shaman", {{29, 67}, {30, 4}, {48, 3}, {49, 50}, {50, 5}, {51, 20}, {52, 31}, {53, 1}});
        SetRow(66, "Lich", {{6, 40}, {29, 68}, {56, (1 << 2) | (1 << 24)}, {57, 11}, {61, 15}});
        SetRow(67, "Ogre", {{29, 69}});
        g_staticData.units[67].names = {"Great Axe", ""};
    }
    // The static data is global, so rows left here would be visible to later tests in the same
    // process.
    void TearDown() override { g_staticData.Clear(); }
    void SetRow(int r, const char* name, const std::map<int, int32_t>& columns) {
        g_staticData.units[static_cast<size_t>(r)].name = name;
        g_staticData.units[static_cast<size_t>(r)].values = Row(columns);
    }
    RecordingServices services;
};

// A failed lookup leaves the unit at row 0 with no static row and logs the name. Matching is
// case-sensitive, as "goblin" shows.
TEST_F(UnitTableTest, TypeNamesAreFoundOnlyAmongTheNamedRows) {
    struct Case {
        const char* name;
        int row;
    } cases[] = {{"Goblin", 27}, {"Shaman", 65}, {"Hidden", 0}, {"goblin", 0}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case compares the whole log, so lines from the previous case must go first.
        services.ClearCalls();
        Unit u(c.name);
        EXPECT_EQ(u.type, c.row);
        if (c.row == 0) {
            EXPECT_EQ(u.subtype, 0);
            EXPECT_EQ(u.staticRow, nullptr);
            const std::vector<std::string> expected{std::string("Invalid unit ") + c.name + " created"};
            // An empty name also gives row 0, but this test makes no demand on what is logged for
            // it.
            if (*c.name) {
                EXPECT_EQ(services.LogLines(), expected);
            }
        } else {
            EXPECT_EQ(u.staticRow, &g_staticData.units[static_cast<size_t>(c.row)]);
        }
    }
    // Two searched rows are called "Goblin". Getting 12 hit points and subtype 64, not 99 and 66,
    // shows that the lower row, 27, is taken.
    Unit goblin("Goblin");
    EXPECT_EQ(goblin.maxHitPoints, 12);
    EXPECT_EQ(goblin.subtype, 64);
    EXPECT_EQ(goblin.loreId, 40);
    EXPECT_EQ(goblin.value, 150);
}

// Columns 48 to 53 are three pairs of spell id and chance. Such a pair puts the spell in the book
// as well as in the AI's choices, and creates the book if needed.
TEST_F(UnitTableTest, SpellColumnsFillTheBookAndTheAIChoices) {
    Unit shaman("Shaman");
    ASSERT_NE(shaman.spellbook, nullptr);
    EXPECT_TRUE(shaman.flags & Unit::kHasSpellbook);
    // Having a spellbook is not enough to make a unit a mage: the Shaman has one and is not, while
    // the Lich below is.
    EXPECT_FALSE(shaman.IsMage());
    ASSERT_NE(shaman.spellbook->GetSpell(3), nullptr);
    EXPECT_EQ(shaman.spellbook->GetSpell(3)->spellId, 3);
    EXPECT_NE(shaman.spellbook->GetSpell(5), nullptr);
    EXPECT_EQ(shaman.aiState->spellChoices[0], 3);
    // The chance is stored scaled by 327, so 50 becomes 16350, and 100 would become 32700, just
    // inside a signed 16-bit value.
    EXPECT_EQ(shaman.aiState->spellChances[0], 50 * 327);
    EXPECT_EQ(shaman.aiState->spellChoices[1], 5);
    // Spell 31 is not in the table: skipped, and said so.
    EXPECT_EQ(shaman.aiState->spellChoices[2], 0);
    EXPECT_EQ(shaman.spellbook->GetSpell(31), nullptr);
    EXPECT_EQ(services.LogLines().size(), 1u);
    // Variant 4 casts at skill 30 in every sphere.
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(shaman.attack.skill[k], 30);

    Unit lich("Lich");
    EXPECT_TRUE(lich.IsMage());
    ASSERT_NE(lich.spellbook, nullptr);
    // In column 56 the bit number is the spell id itself, with no offset: bits 2 and 24 give
    // spells 2 and 24, and the clear bit 3 gives none.
    EXPECT_NE(lich.spellbook->GetSpell(2), nullptr);
    EXPECT_NE(lich.spellbook->GetSpell(24), nullptr);
    EXPECT_EQ(lich.spellbook->GetSpell(3), nullptr);
    // Columns 57 to 61 set skills 1 to 5, so 57 gives skill 1 and 61 gives skill 5.
    EXPECT_EQ(lich.attack.skill[1], 11);
    EXPECT_EQ(lich.attack.skill[5], 15);
    EXPECT_EQ(lich.attack.skill[2], 0);  // an empty column keeps the skill
}

TEST_F(UnitTableTest, UnknownEquipmentIsSkippedAndLogged) {
    Unit ogre("Ogre");
    EXPECT_EQ(ogre.type, 67);
    EXPECT_EQ(ogre.weapon, nullptr);
    EXPECT_EQ(ogre.pack->GetCount(), 0);
    // The row has two names, "Great Axe" and an empty one. A single log line shows that the empty
    // name is passed over silently.
    ASSERT_EQ(services.LogLines().size(), 1u);
    EXPECT_NE(services.LogLines()[0].find("Great Axe"), std::string::npos);
}

class UnitKitTest : public world_test::DemoRulesTest {
protected:
    RecordingServices services;
};

// A unit's kit is a shield when the name says "Shield" and a weapon
// otherwise; a name neither table knows is logged and left out.
TEST_F(UnitKitTest, TheRowNamesAWeaponAndAShield) {
    // The pointer refers into the table's own storage, so the table must not be resized while it
    // is in use. Edits through it are what `Unit("Orc")` reads.
    UnitLine* orc = nullptr;
    for (UnitLine& line : g_staticData.units)
        if (line.name == "Orc") orc = &line;
    ASSERT_NE(orc, nullptr);
    const auto demoNames = orc->names;
    struct Case {
        const char* first;
        const char* second;
        const char* weaponRow;  // "" for none
        const char* shieldRow;
        const char* logged;  // null for nothing
    } cases[] = {
        {"Iron Axe", "Wood Buckler Shield", "Axe", "Wooden Buckler", nullptr},
        {"Wood Buckler Shield", "Iron Axe", "Axe", "Wooden Buckler", nullptr},
        {"Wood Buckler", "", "", "", "Invalid weapon Wood Buckler - no such ID"},
        {"Leather Cap", "", "", "", "Invalid weapon Leather Cap - no such ID"},  // an armour's name
        {"Potion Small Healing", "", "", "", "Invalid weapon Potion Small Healing - no such ID"},
    };
    // The loop uses EXPECT and not ASSERT, so a failing case still reaches the line that restores
    // the demo names.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        services.ClearCalls();
        orc->names = {c.first, c.second};
        Unit u("Orc");
        // A missing weapon or a weapon without a row both read as an empty string, which matches
        // the "" in the cases and avoids following a null pointer.
        EXPECT_EQ(u.weapon && u.weapon->row ? u.weapon->row->name : std::string(), c.weaponRow);
        EXPECT_EQ(u.shield && u.shield->row ? u.shield->row->name : std::string(), c.shieldRow);
        EXPECT_EQ(u.pack->GetCount(), 0);
        std::vector<std::string> logged;
        if (c.logged) logged.push_back(c.logged);
        EXPECT_EQ(services.LogLines(), logged);
    }
    orc->names = demoNames;
}

// Load is worn weight plus half the pack, held to at most 32000. 10 + 100 / 2 = 60, and 31000 +
// 20000 / 2 = 41000 becomes 32000. A pack of 64000 gives 32000 outright, where adding the worn
// -500 would have given 31500.
TEST(UnitTest, AddWeightKeepsLoadInRange) {
    struct Case {
        const char* what;
        int capacity, worn;
        int packWeight;
        int load;
    } cases[] = {
        {"worn plus half the pack", 300, 10, 100, 60},
        {"a pack of 64000 or more means 32000 whatever is worn", 300, -500, 64000, 32000},
        {"worn and pack together saturate", 300, 31000, 20000, 32000},
        {"no capacity does not divide by zero", 0, 20, 0, 20},
        {"negative capacity neither", -40, 5, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Unit u;
        u.capacity = static_cast<int16_t>(c.capacity);
        if (c.packWeight > 0) {
            Item* item = NewItem(1);
            item->count = 1;
            u.pack->Add(item);
            // This comes after `Add`, so that the list's own bookkeeping cannot replace the chosen
            // weight, and before `AddWeight`, which reads it.
            u.pack->totalWeight = c.packWeight;  // any weight, without 64000 items
        }
        u.AddWeight(c.worn);
        EXPECT_EQ(u.wornWeight, c.worn);
        EXPECT_EQ(u.load, c.load);
    }
}

// The scaled mana starts at 100 although the owner's 50 percent would make it 50, so its value
// tells whether a recalculation took place. Weights accumulate: 100 is below the capacity of 300,
// then 100 + 250 = 350 passes it, and the level change triggers the update.
TEST(UnitTest, AddWeightRecalculatesWhenTheLoadLevelChanges) {
    Player owner;
    owner.manaPercent = 50;
    Unit u(MapPos(), &owner);
    u.maxMana = 100;
    u.scaledMaxMana = 100;
    u.AddWeight(100);  // level 0 -> 0
    EXPECT_EQ(u.scaledMaxMana, 100);
    u.AddWeight(250);  // level 0 -> 1
    EXPECT_EQ(u.scaledMaxMana, 50);
}

// 20 + 20 - 30 = 10; 20 + 5 - 30 = -5 is raised to 0; 250 + 100 - 30 = 320 is cut to 255. Spheres
// -1 and 6 lie outside the six skills and give 0.
TEST(UnitTest, SpellPowerIsSkillPlusMindLessThirtyWithinAByte) {
    struct Case {
        int sphere, skill, mind;
        int power;
    } cases[] = {{1, 20, 20, 10}, {1, 20, 5, 0}, {5, 250, 100, 255}, {6, 50, 50, 0}, {-1, 50, 50, 0}};
    for (const Case& c : cases) {
        Unit u;
        // The out-of-range spheres are there to test the getter; writing their skill here would go
        // outside the array.
        if (c.sphere >= 0 && c.sphere < 6) u.attack.skill[c.sphere] = static_cast<int16_t>(c.skill);
        u.mind = static_cast<int16_t>(c.mind);
        EXPECT_EQ(u.GetSpellPower(c.sphere), c.power) << c.sphere << " " << c.skill << " " << c.mind;
    }
}

TEST(UnitTest, RecordArithmetic) {
    ParamTotals a, b;
    a.toHit = 5;
    a.damageType = 2;
    a.damageMin = 250;
    a.magicElement = 1;
    a.skill[1] = 9;
    b.toHit = 3;
    b.damageType = 4;
    b.damageMin = 10;
    b.magicMin = 7;
    b.magicElement = 3;
    b.skill[1] = 4;
    // Fields do not combine alike. To-hit adds up, damage wraps as a byte (250 + 10 = 260, kept as
    // 4), the magic element comes from the added record, the skill stays at 9 and not 13, and the
    // damage type is left alone.
    a.Add(b);
    EXPECT_EQ(a.toHit, 8);
    EXPECT_EQ(a.damageMin, 4);  // bytes wrap
    EXPECT_EQ(a.magicMin, 7);
    EXPECT_EQ(a.magicElement, 3);
    EXPECT_EQ(a.skill[1], 9);
    EXPECT_EQ(a.damageType, 2);
    // Even a copy leaves the damage type of the target as it was, so it stays 2 and does not
    // become 4.
    a.CopyFrom(b);
    EXPECT_EQ(a.toHit, 3);
    EXPECT_EQ(a.damageType, 2);

    ParamBlock d, e;
    e.protection[3] = 20;
    e.physicalProtection[2] = 5;
    d.Add(e);
    d.Add(e);
    d.Subtract(e);
    EXPECT_EQ(d.protection[3], 20);
    EXPECT_EQ(d.physicalProtection[2], 5);

    // Adding the bonus changes the unit's own parameters: 4 - 6 would be -2 and stops at 0, while
    // maximum hit points go from 30 to 40.
    Unit u;
    u.speed = 4;
    u.bonus.speedBonus = -6;
    u.bonus.maxHitPointBonus = 10;
    u.bonus.defenceBonus.absorption = 3;
    u.bonus.AddTo(u);
    // Speed stops at 0 and the bonus keeps its exact sum.
    EXPECT_EQ(u.speed, 0);
    EXPECT_EQ(u.bonus.speedBonus, -6);
    EXPECT_EQ(u.maxHitPoints, 40);
    EXPECT_EQ(u.defence.absorption, 3);

    // The upper side is limited in the same way. A bonus of 30 raises speed by no more than
    // `kMaxAppliedSpeedBonus`, yet the bonus record itself still holds 30.
    Unit fast;
    fast.speed = 10;
    fast.bonus.speedBonus = 30;
    fast.bonus.AddTo(fast);
    EXPECT_EQ(fast.speed, 10 + kMaxAppliedSpeedBonus);
    EXPECT_EQ(fast.bonus.speedBonus, 30);
}

TEST(UnitTest, AssignCopiesTheUnitButNotItsLinks) {
    Player owner;
    Unit source(MapPos(), &owner);
    Unit attacker;
    source.id = 77;
    source.name = "Gorm";
    source.hitPoints = 12;
    source.experience = 500;
    source.lastAttacker = &attacker;
    source.activeSpells = 4;
    source.noReward = 1;
    source.weapon = new Weapon;
    source.pack->Add(NewItem(3));
    source.EnsureSpellbook();

    // An angle of 3 lies outside the 64 to 192 range of a new unit, so a copied direction could
    // not pass for a freshly drawn one.
    source.pathState->angle = source.pathState->desiredAngle = 3;

    Unit copy;
    // The source has this flag set to 1, so a 0 after `Assign` shows that the target keeps its own
    // value.
    copy.noReward = 0;
    // Seeding, drawing once and seeding again predicts the direction. This holds as long as the
    // path state's angle is the first random number `Assign` draws.
    SeedRandomWith(11);
    const int facing = RandomInt(128) + 64;
    SeedRandomWith(11);
    copy.Assign(source);
    // A fresh path state faces a new way, as a new unit does.
    EXPECT_EQ(copy.pathState->angle, facing);
    EXPECT_EQ(copy.pathState->desiredAngle, facing);
    EXPECT_EQ(copy.id, 77);
    EXPECT_EQ(copy.owner, &owner);
    EXPECT_EQ(copy.name, "Gorm");
    EXPECT_EQ(copy.hitPoints, 12);
    EXPECT_EQ(copy.experience, 500);
    EXPECT_EQ(copy.lastAttacker, nullptr);
    EXPECT_EQ(copy.activeSpells, 0u);
    EXPECT_EQ(copy.noReward, 0);
    ASSERT_NE(copy.weapon, nullptr);
    // Weapon, pack and position are separate objects in the copy, so the two units do not share
    // parts that both would delete. The spellbook and the last attacker are not carried over.
    EXPECT_NE(copy.weapon, source.weapon);
    EXPECT_EQ(copy.pack->GetCount(), 1);
    EXPECT_EQ(copy.pack->totalWeight, 3);
    EXPECT_EQ(copy.spellbook, nullptr);
    EXPECT_NE(copy.position, source.position);
}

// The item sits in the cast slot and not in the pack, so releasing the pack would not free it. The
// pointers must end up null because the destructor still runs on this unit afterwards.
TEST(UnitTest, ReleasePartsDeletesAScrollBeingCast) {
    // Leak checking catches a scroll and its spell left behind.
    auto u = std::make_unique<Unit>();
    u->castItem = NewItem(1, static_cast<uint16_t>(ItemCode::kOther << 8 | 7));
    u->castSpell = new Spell;
    u->ReleaseParts();
    EXPECT_EQ(u->castItem, nullptr);
    EXPECT_EQ(u->castSpell, nullptr);
    EXPECT_EQ(u->pack, nullptr);
}

// A small map with cost 8 everywhere in play and an empty unit list.
class UnitMapTest : public ::testing::Test {
protected:
    // The seed makes placement that picks among free tiles repeatable from run to run.
    void SetUp() override {
        SeedRandomWith(11);
        map = world_test::InstallOpenMap();
        g_unitList = &list;
    }
    // Members are destroyed after this runs, so the list is emptied and the globals are cleared
    // while the objects they refer to still exist.
    void TearDown() override {
        list.RemoveAll();
        g_unitList = nullptr;
        g_serverMap = nullptr;
    }
    // The unit gets a position on the map but is not yet placed there or listed; `EnterMap`,
    // `ReturnToMap` or `PlaceUnit` does that. The fixture owns it.
    Unit* NewUnit(int x, int y) {
        units.push_back(std::make_unique<Unit>(MapPos(x, y, map.get())));
        return units.back().get();
    }
    // Both corners are included. A tile is marked in the terrain flags and in the reserve flags.
    void BlockSquare(int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                *map->TileFlagsAt(x, y) |= kTileImpassable;
                *map->ReserveFlagsAt(x, y) |= kTileImpassable;
            }
    }
    std::vector<std::string> CallNames() const {
        std::vector<std::string> names;
        for (const auto& c : services.Calls()) names.push_back(c.name);
        return names;
    }

    RecordingServices services;
    UnitList list;
    std::unique_ptr<ServerMap> map;
    // Declared last and so destroyed first, while the map and the list are still alive.
    std::vector<std::unique_ptr<Unit>> units;
};

// Entering gives the unit an id, lists it and clears the off-map flag. The reports are checked in
// order: the change first, then the visibility.
TEST_F(UnitMapTest, EnterMapPlacesListsAndShowsTheUnit) {
    Unit* u = NewUnit(0, 0);
    u->flags |= Unit::kOffMap;
    ASSERT_EQ(u->EnterMap(30, 30, 0), 1);
    EXPECT_EQ(u->position->GetIndex(), PackTile(30, 30));
    EXPECT_EQ(map->GetGroundUnitAt(PackTile(30, 30)), u);
    EXPECT_FALSE(u->IsOffMap());
    EXPECT_NE(list.FindNode(u), nullptr);
    EXPECT_NE(u->id, 0);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"ReportUnitChange", "ReportUnitVisibility"}));
    EXPECT_EQ(services.Calls()[0].ints[2], 0x10);
}

// The blocked square reaches 5 tiles from the target on every side, beyond what a spread of 4 can
// search. On failure the unit must stay unlisted and leave nothing in the tile map.
TEST_F(UnitMapTest, EnterMapWithoutRoomLogsAndStaysOff) {
    BlockSquare(25, 25, 35, 35);
    Unit* u = NewUnit(0, 0);
    u->flags |= Unit::kOffMap;
    EXPECT_EQ(u->EnterMap(30, 30, 4), 0);
    EXPECT_TRUE(u->IsOffMap());
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(services.LogLines(), std::vector<std::string>{"Unit can't enter map - no free place"});
    EXPECT_EQ(map->GetTileObjectMap()->GetCount(), 0);
}

// A spread of 4 means up to 2 tiles either way, a 5 by 5 square. Less the 4 blocked tiles that
// leaves 21, so 20 units of size 1 just fit, and the last ones succeed only if the search finds
// the few remaining places.
TEST_F(UnitMapTest, PlaceOnMapNearStaysWithinTheSpreadAndThePlayArea) {
    BlockSquare(40, 40, 41, 41);
    for (int i = 0; i < 20; ++i) {
        Unit* u = NewUnit(0, 0);
        ASSERT_EQ(u->PlaceOnMapNear(40, 40, 4), 1) << i;
        EXPECT_LE(ServerMap::TileDistanceXY(u->position->GetX(), u->position->GetY(), 40, 40), 2);
    }
    Unit* corner = NewUnit(0, 0);
    ASSERT_EQ(corner->PlaceOnMapNear(0, 0, 2), 1);
    EXPECT_TRUE(map->InPlayBox(corner->position->GetX(), corner->position->GetY()));
}

// Row 9 itself is refused. A spread of 8 reaches 4 rows either way, 5 to 13, so a place has to be
// found in row 12 or 13.
TEST_F(UnitMapTest, MultiplayerNeverPlacesOnTheTopRows) {
    services.Fields().multiplayer = true;
    Unit* u = NewUnit(0, 0);
    EXPECT_EQ(u->PlaceOnMapNear(30, 9, 0), 0);
    ASSERT_EQ(u->PlaceOnMapNear(30, 9, 8), 1);
    EXPECT_GE(u->position->GetY(), 12);
}

TEST_F(UnitMapTest, ReturnToMapTriesItsOwnTileThenAThreeTileSpread) {
    Unit* u = NewUnit(50, 50);
    ASSERT_EQ(u->ReturnToMap(), 1);
    EXPECT_EQ(u->position->GetIndex(), PackTile(50, 50));
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"ReportUnitToAll", "ReportUnitChange", "ReportUnitVisibility"}));
    u->LeaveMap();

    // Leaving the map keeps the unit's position, so the next return aims at 50, 50 again. With
    // another unit there, the spread of 3 allows one tile either way.
    Unit* squatter = NewUnit(50, 50);
    ASSERT_EQ(map->PlaceUnit(squatter), 1);
    ASSERT_EQ(u->ReturnToMap(), 1);
    EXPECT_NE(u->position->GetIndex(), PackTile(50, 50));
    EXPECT_EQ(ServerMap::TileDistanceXY(u->position->GetX(), u->position->GetY(), 50, 50), 1);

    u->LeaveMap();
    // The unit now stands one tile off 50, 50, so its own search reaches at most two tiles off,
    // well inside this block of three.
    BlockSquare(47, 47, 53, 53);
    services.ClearCalls();
    EXPECT_EQ(u->ReturnToMap(), 0);
    EXPECT_TRUE(u->IsOffMap());
    EXPECT_EQ(services.LogLines(), std::vector<std::string>{"Unit can't return to map - no free place"});
}

// Two visibility reports are expected in this order: one with no player, then one naming the owner
// with the opposite value, which exempts the owner from the first.
TEST_F(UnitMapTest, LeaveMapHidesFromAllButTheOwner) {
    Player owner;
    Unit* u = NewUnit(0, 0);
    u->owner = &owner;
    ASSERT_EQ(u->EnterMap(60, 60, 0), 1);
    services.ClearCalls();
    u->LeaveMap();
    EXPECT_TRUE(u->IsOffMap());
    EXPECT_EQ(map->GetGroundUnitAt(PackTile(60, 60)), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
    auto shown = services.CallsNamed("ReportUnitVisibility");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].ints[1], 1);
    EXPECT_EQ(shown[0].ints[2], 0);
    EXPECT_EQ(shown[1].ints[1], 0);
    EXPECT_EQ(shown[1].ints[2], RecordingServices::Address(&owner));
    services.ClearCalls();
    u->LeaveMap();  // already off: nothing
    EXPECT_TRUE(services.Calls().empty());
}

// The sacks are allocated here and not freed here: `PickUpSack` takes them over. A null sack is
// accepted and returns 0.
TEST_F(UnitMapTest, PickUpSackTakesMoneyAndItems) {
    Player owner;
    Unit* u = NewUnit(30, 30);
    u->owner = &owner;
    auto* money = new Sack(*u->position);
    money->money = 40;
    EXPECT_EQ(u->PickUpSack(money), 1);
    EXPECT_EQ(owner.money, 40);
    auto changes = services.CallsNamed("ReportUnitChange");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].ints[2], 0x282000);

    auto* loot = new Sack(*u->position);
    loot->items->Add(NewItem(30, 1));
    loot->items->Add(NewItem(10, 2));
    EXPECT_EQ(u->PickUpSack(loot), 1);
    ASSERT_EQ(u->pack->GetCount(), 2);
    for (Item* item : u->pack->Items()) EXPECT_EQ(item->fileNumber, 1);
    // The pack weighs 30 + 10 = 40 and counts half, so picking up loot also updates the load.
    EXPECT_EQ(u->load, 20);

    EXPECT_EQ(u->PickUpSack(nullptr), 0);
}

// The pickup still returns 1 when there is no owner to receive the money.
TEST_F(UnitMapTest, AnOwnerlessUnitLeavesTheMoney) {
    Unit* u = NewUnit(30, 30);
    auto* sack = new Sack(*u->position);
    sack->money = 40;
    EXPECT_EQ(u->PickUpSack(sack), 1);
    EXPECT_TRUE(services.CallsNamed("ReportParams").empty());
}

// The first drop creates the sack and the second joins it: same pointer, 2 items, and 15 + 5 = 20
// money. Both item lists are handed over to the call.
TEST_F(UnitMapTest, DropItemsLeavesASackOnTheTile) {
    MapObjectList sacks;  // deletes the sack at the end
    g_sackList = &sacks;
    Unit* u = NewUnit(30, 31);
    auto* items = new ItemList;
    items->Add(NewItem(2, 1));
    u->DropItems(items, 15, 1);
    auto* sack = static_cast<Sack*>(map->GetSackAt(30, 31));
    ASSERT_NE(sack, nullptr);
    EXPECT_EQ(sack->money, 15);
    EXPECT_EQ(sack->permanent, 1);
    EXPECT_EQ(sack->items->GetCount(), 1);
    auto* more = new ItemList;
    more->Add(NewItem(2, 2));
    u->DropItems(more, 5, 0);
    EXPECT_EQ(map->GetSackAt(30, 31), sack);
    EXPECT_EQ(sack->items->GetCount(), 2);
    EXPECT_EQ(sack->money, 20);
    EXPECT_NE(sacks.FindNode(sack), nullptr);
    // The map must let go of the sack before the local list deletes it at the end of the test;
    // otherwise the map would keep a dangling pointer.
    map->RemoveSack(sack);
    g_sackList = nullptr;
}

}  // namespace
