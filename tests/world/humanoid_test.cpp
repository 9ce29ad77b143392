// Humanoids and humans on the demo rule set: type names, heroes' kits, the
// statistics recomputation, wearing and taking off, skills and loot.
#include "world/humanoid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "resources/random.h"
#include "resources/static_data.h"
#include "services/recording_services.h"
#include "tests/resources/res_fixture.h"
#include "tests/world/demo_rules.h"
#include "tools/kit/data_writer.h"
#include "tools/kit/output.h"
#include "world/combat.h"
#include "world/equipment.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/spellbook.h"
#include "worldmap/unit_path_state.h"

namespace {

// Builds units from type names and rows of the global rule tables, puts them through one operation
// at a time and compares their fields with worked numbers. Most paths end in the statistics
// recomputation: the example table calls it directly, while the equipment tests freeze a unit in a
// Snapshot, change its gear and use ExpectSame to prove that everything came back. Items travel as
// raw pointers, so each test has to track whether the unit, a list or the test itself must delete
// them. The rule rows are shared global data, so a test that edits one has to put it back. Log
// lines gather in the recorder, which is cleared before a construction whose log is judged.
class HumanoidTest : public world_test::DemoRulesTest {
protected:
    // Matches a whole log line, not a part of it, so the expected text must be complete.
    bool Logged(const std::string& text) const {
        for (const auto& line : services.LogLines())
            if (line == text) return true;
        return false;
    }
    // The search starts at row 1 and gives 0 when no name matches, so 0 means "no such row" to the
    // callers. Names are compared exactly, including case.
    static int HumanRow(const std::string& name) {
        for (size_t r = 1; r < g_staticData.humans.size(); ++r)
            if (g_staticData.humans[r].name == name) return static_cast<int>(r);
        return 0;
    }
    // A missing item or an item without a row gives an empty string, so a comparison with an
    // expected name fails cleanly instead of reading through a null pointer.
    static std::string RowName(const Item* item) { return item && item->row ? item->row->name : std::string(); }
    // Counts the filled armour slots only. The weapon and the shield are separate members, and a
    // test that wants every worn piece has to add them itself.
    static int WornArmour(const Humanoid& h) {
        int n = 0;
        for (const Armor* a : h.equipment) n += a != nullptr;
        return n;
    }

    RecordingServices services;
};

// Every value the recomputation and the equipment touch.
struct Snapshot {
    // The values are copied, not referenced, so a snapshot keeps the old state while the humanoid
    // goes on changing. The list in the constructor must grow together with these fields, and
    // ExpectSame as well, or a new statistic goes unchecked.
    int16_t body, reaction, mind, spirit, speed, wornWeight, load, capacity, hitPoints, maxHitPoints, mana, maxMana,
        scaledMaxMana, scanRange;
    uint8_t attackRange, attackPhaseLength, recoveryLength, turnRate;
    ParamTotals attack, baseAttack;
    ParamBlock defence;
    StatBonus bonus;
    int32_t packWeight;

    // Reads through both pathState and pack, so the humanoid must have both when the snapshot is
    // taken.
    explicit Snapshot(const Humanoid& h)
        : body(h.body), reaction(h.reaction), mind(h.mind), spirit(h.spirit), speed(h.speed),
          wornWeight(h.wornWeight), load(h.load), capacity(h.capacity), hitPoints(h.hitPoints),
          maxHitPoints(h.maxHitPoints), mana(h.mana), maxMana(h.maxMana), scaledMaxMana(h.scaledMaxMana),
          scanRange(h.scanRange), attackRange(h.attackRange), attackPhaseLength(h.attackPhaseLength),
          recoveryLength(h.recoveryLength), turnRate(h.pathState->turnRate), attack(h.attack),
          baseAttack(h.baseAttack), defence(h.defence), bonus(h.bonus), packWeight(h.pack->totalWeight) {}
};

void ExpectSame(const Snapshot& a, const Snapshot& b, const std::string& what) {
// The macro turns the field name into text, so a failure tells which statistic differs as well as
// which piece or step caused it.
#define KESTRA_SAME(f) EXPECT_EQ(a.f, b.f) << what << ": " #f
    KESTRA_SAME(body);
    KESTRA_SAME(reaction);
    KESTRA_SAME(mind);
    KESTRA_SAME(spirit);
    KESTRA_SAME(speed);
    KESTRA_SAME(wornWeight);
    KESTRA_SAME(load);
    KESTRA_SAME(capacity);
    KESTRA_SAME(hitPoints);
    KESTRA_SAME(maxHitPoints);
    KESTRA_SAME(mana);
    KESTRA_SAME(maxMana);
    KESTRA_SAME(scaledMaxMana);
    KESTRA_SAME(scanRange);
    KESTRA_SAME(attackRange);
    KESTRA_SAME(attackPhaseLength);
    KESTRA_SAME(recoveryLength);
    KESTRA_SAME(turnRate);
    KESTRA_SAME(packWeight);
#undef KESTRA_SAME
    // The four parameter blocks are compared byte by byte. A mismatch therefore names only the
    // block, and the field inside it has to be looked up in a debugger.
    EXPECT_EQ(std::memcmp(&a.attack, &b.attack, sizeof a.attack), 0) << what << ": attack";
    EXPECT_EQ(std::memcmp(&a.baseAttack, &b.baseAttack, sizeof a.baseAttack), 0) << what << ": baseAttack";
    EXPECT_EQ(std::memcmp(&a.defence, &b.defence, sizeof a.defence), 0) << what << ": defence";
    EXPECT_EQ(std::memcmp(&a.bonus, &b.bonus, sizeof a.bonus), 0) << what << ": bonus";
}

// ------------------------------------------------------------- type names

TEST_F(HumanoidTest, TypeNamesGoodAndBad) {
    // Each line is one construction: the type name and hero flag go in, the remaining columns are
    // the expected outcome. The columns with a "not checked" value exist because some results are
    // not fixed for every name.
    struct Case {
        const char* typeName;
        int heroFlag;
        const char* row;  // expected Humans row, or "" for none
        uint16_t subtype;
        int variant;        // -1: not checked
        const char* name;   // null: not checked
        bool kit;           // wears the row's weapon
        bool logged;        // "Invalid human ... created"
    } cases[] = {
        // Without a positive number the row's own variant stands.
        {"Man_Soldier", 0, "Man_Soldier", 6, 1, nullptr, true, false},
        {"Woman_Townsfolk.f3", 0, "Woman_Townsfolk", 41, 3 | 0x80, nullptr, false, false},
        // The row's sex column wins over the suffix.
        {"Man_Archer.f2", 0, "Man_Archer", 16, 2, nullptr, true, false},
        {"Hero_Unarmed.m2", 0, "Man_Unarmed", 33, 2, g_maleHeroNames[2], false, false},
        {"Hero_Man_Unarmed.m2", 0, "Man_Unarmed", 33, 2, g_maleHeroNames[2], false, false},
        {"Hero_Unarmed", 0, "Man_Unarmed", 33, -1, "Unknown", false, false},
        {"Hero_Unarmed.f9", 0, "Man_Unarmed", 33, 9, "Unknown", false, false},
        {"Hero_Guard_Hero.m1", 0, "Man_Guard_Hero", 33, 1, g_maleHeroNames[1], false, false},
        {"Start_MF.f5", 1, "Start_MF", 33, 5, nullptr, true, false},
        {"Start_FF.m4", 1, "Start_FF", 34, 4, nullptr, true, false},
        {"Start_MM.m3", 1, "Start_MM", 35, 3, nullptr, true, false},
        {"Start_FM.f1", 1, "Start_FM", 36, 1, nullptr, true, false},
        // Picture numbers past the sex bit are held below it.
        {"Man_Soldier.m99999999999999", 0, "Man_Soldier", 6, 127, nullptr, true, false},
        {"Man_Soldier.m-5", 0, "Man_Soldier", 6, 1, nullptr, true, false},
        {"Man_Soldier.", 0, "Man_Soldier", 6, 1, nullptr, true, false},
        {"", 0, "", 0, -1, nullptr, false, true},
        {".", 0, "", 0, -1, nullptr, false, true},
        {"No_Such_Human", 0, "", 0, -1, nullptr, false, true},
        {"man_soldier", 0, "", 0, -1, nullptr, false, true},
        // A hero name gets its kind without a row, so it is not logged.
        {"Hero", 0, "", 34, -1, "Unknown", false, false},  // female unless told
        {"Hero_Nobody.m1", 1, "", 33, -1, g_maleHeroNames[1], false, false},
    };
    for (const Case& c : cases) {
        // Cleared for each case, since a complaint about an earlier name would otherwise count as
        // logged for this one.
        services.ClearCalls();
        Human h(c.typeName, c.heroFlag, 0);
        const std::string what = std::string("'") + c.typeName + "'";
        // A null row is read as an empty name, which is how the cases without a row are matched
        // against "".
        EXPECT_EQ(h.staticRow ? h.staticRow->name : std::string(), c.row) << what;
        // Without an expected row there is no row number to compare, so the type is left unchecked
        // for those names.
        if (*c.row) {
            EXPECT_EQ(h.type, HumanRow(c.row)) << what;
        }
        EXPECT_EQ(h.subtype, c.subtype) << what;
        if (c.variant >= 0) {
            EXPECT_EQ(h.variant, c.variant) << what;
        }
        if (c.name) {
            EXPECT_EQ(h.name, c.name) << what;
        }
        // The weapon stands for the whole kit here; the pieces themselves are checked in the test
        // of the soldier's kit.
        EXPECT_EQ(h.weapon != nullptr, c.kit) << what;
        bool logged = false;
        // Looking backwards from position 0 can only match at the very start of the line, so this
        // is a test for the prefix and the name that follows does not matter.
        for (const auto& line : services.LogLines()) logged |= line.rfind("Invalid human ", 0) == 0;
        EXPECT_EQ(logged, c.logged) << what;
        // A new human starts at full health and full mana, also when no row was found for its
        // name.
        EXPECT_EQ(h.hitPoints, h.maxHitPoints) << what;
        EXPECT_EQ(h.mana, h.maxMana) << what;
    }
}

// The kind decides: a row that gives none is as invalid as no row.
TEST_F(HumanoidTest, ARowWithoutAKindIsLogged) {
    HumanLine& row = g_staticData.humans[static_cast<size_t>(HumanRow("Man_Soldier"))];
    // Kept so that the shared row can be restored after the loop.
    const int32_t kind = row.values.at(16);
    for (const int32_t column : {0, -1}) {
        services.ClearCalls();
        row.values[16] = column;
        Human h("Man_Soldier", 0, 0);
        EXPECT_EQ(h.subtype, 0) << column;
        EXPECT_TRUE(Logged("Invalid human Man_Soldier created")) << column;
    }
    // The checks in the loop are of the EXPECT kind, which carry on after a failure, so this line
    // is still reached then. Without it, later users of the table would meet a soldier without a
    // kind.
    row.values[16] = kind;
}

// Goes through what a row hands to a new unit: weapon, shield, armour, lore id, dying length and
// spells. The soldier is the plain case, and the mage and the priest add the spellbook.
TEST_F(HumanoidTest, ARowMakesItsKitLoreAndSpells) {
    Human soldier("Man_Soldier", 0, 0);
    EXPECT_EQ(RowName(soldier.weapon), "Long Sword");
    EXPECT_EQ(RowName(soldier.shield), "Round");
    EXPECT_EQ(WornArmour(soldier), 2);
    EXPECT_EQ(soldier.pack->GetCount(), 0);
    EXPECT_EQ(soldier.loreId, 1007);
    EXPECT_EQ(soldier.GetDyingLength(), 14);
    EXPECT_EQ(CRuntimeClass::FromName("Human")->m_lpszClassName, std::string("Human"));

    // The last argument set to 1 builds the same soldier without his kit. Other tests rely on this
    // to get a unit with empty slots.
    Human bare("Man_Soldier", 0, 1);
    EXPECT_EQ(bare.weapon, nullptr);
    EXPECT_EQ(WornArmour(bare), 0);

    // Mana makes a mage with the row's spells; mage clothes fit it.
    Human mage("Start_MM", 0, 0);
    EXPECT_TRUE(mage.IsMage());
    ASSERT_NE(mage.spellbook, nullptr);
    EXPECT_NE(mage.spellbook->GetSpell(1), nullptr);
    EXPECT_EQ(RowName(mage.weapon), "Staff");
    EXPECT_EQ(WornArmour(mage), 1);
    EXPECT_GT(mage.maxMana, 0);

    // A large type key folds into a lore id; an empty dying length is 8.
    Human priest("Man_Priest", 0, 0);
    EXPECT_EQ(priest.loreId, 12);
    EXPECT_EQ(priest.GetDyingLength(), 8);
    ASSERT_NE(priest.spellbook, nullptr);
    EXPECT_NE(priest.spellbook->GetSpell(20), nullptr);
    // The priest knows spells 20 and 24 but not 1, so the book holds the spells of its own row and
    // not a common starting set.
    EXPECT_NE(priest.spellbook->GetSpell(24), nullptr);
    EXPECT_EQ(priest.spellbook->GetSpell(1), nullptr);
    EXPECT_EQ(priest.attack.skill[5], 10);

    // Creation by class name takes no type name, so it shows the default: a human on the
    // Man_Unarmed row. The smart pointer owns the object, and the cast pointer below only looks at
    // it.
    std::unique_ptr<CObject> byName(CRuntimeClass::FromName("Human")->CreateObject());
    auto* unarmed = dynamic_cast<Human*>(byName.get());
    ASSERT_NE(unarmed, nullptr);
    EXPECT_EQ(unarmed->staticRow->name, "Man_Unarmed");

    Humanoid plain;
    EXPECT_EQ(plain.GetDyingLength(), 8);
    EXPECT_EQ(plain.IsHumanoid(), 1);
}

// ------------------------------------------------------------- heroes

TEST_F(HumanoidTest, EveryKitOfANewHero) {
    // Both lists are read with s - 1, since skills count from 1: skill 3 gives a fighter the Mace
    // and a mage the Lightning staff.
    const char* fighterRows[] = {"Long Sword", "Axe", "Mace", "Pike", "Long Bow"};
    const char* spells[] = {"Fire_Arrow", "Ice_Missile", "Lightning", "Diamond_Dust", "Drain_Life"};
    struct Template {
        const char* name;
        bool mage, female;
    } templates[] = {{"Start_MF", false, false}, {"Start_FF", false, true}, {"Start_MM", true, false},
                     {"Start_FM", true, true}};
    for (const Template& t : templates) {
        for (int s = 1; s <= 5; ++s) {
            const std::string what = std::string(t.name) + " skill " + std::to_string(s);
            Human hero(t.name, 1, 0);
            // Marked rather than compared by address: the new weapon may
            // well take the memory of the deleted one.
            constexpr int32_t kKitMark = 0x4B17;
            ASSERT_NE(hero.weapon, nullptr) << what;
            // The mark goes on the weapon the constructor gave, before InitNewHero runs. If the
            // mark is still there afterwards, the old weapon was kept.
            hero.weapon->id = kKitMark;
            hero.InitNewHero(s, 20);

            ASSERT_NE(hero.weapon, nullptr) << what;
            EXPECT_NE(hero.weapon->id, kKitMark) << what << ": the kit weapon is replaced";
            // The replaced kit weapon must be gone altogether, not moved into the pack.
            for (const Item* item : hero.pack->Items()) EXPECT_NE(item->kind, Item::kWeapon) << what;
            if (t.mage) {
                EXPECT_EQ(RowName(hero.weapon), "Staff") << what;
                EXPECT_EQ(hero.weapon->shape, t.female ? 0 : 1) << what << ": uncommon staff for men";
                ASSERT_NE(hero.weapon->spell, nullptr) << what;
                // The staff holds its spell as a row number of the spell table, so the expected
                // name is looked up there first.
                EXPECT_EQ(hero.weapon->spell->spellId, g_staticData.FindRowByName(CStaticData::Spells, spells[s - 1]))
                    << what;
            } else {
                EXPECT_EQ(RowName(hero.weapon), fighterRows[s - 1]) << what;
            }
            for (int k = 1; k <= 5; ++k) {
                // Only the chosen skill gets the starting level. For s = 2, skill 2 stands at 20
                // with the matching experience and skills 1, 3, 4 and 5 stay at 0.
                EXPECT_EQ(hero.baseAttack.skill[k], k == s ? 20 : 0) << what;
                EXPECT_EQ(hero.skillExperience[static_cast<size_t>(k)], k == s ? LevelToExperience(20) : 0) << what;
            }
            // Slot 0 is not a skill: it stores the number of the chosen one. The total experience
            // therefore equals that of the single trained skill.
            EXPECT_EQ(hero.skillExperience[0], s) << what;
            EXPECT_EQ(hero.experience, LevelToExperience(20)) << what;
        }
    }
    Human odd("Start_MF", 1, 0);
    // Skill 6 lies outside the five that have a weapon. The hero loses the kit weapon and gets no
    // other, so callers must expect a null weapon after such a number.
    odd.InitNewHero(6, 20);
    EXPECT_EQ(odd.weapon, nullptr);
}

// ------------------------------------------------------------- recomputation

TEST_F(HumanoidTest, RecalcStatsExamples) {
    // Every case starts from a default Humanoid, changes a few inputs in setUp, runs one
    // recomputation and checks the result. A setUp that does nothing shows the defaults.
    struct Case {
        const char* what;
        std::function<void(Humanoid&)> setUp;
        std::function<void(const Humanoid&)> check;
    };
    const std::vector<Case> cases = {
        {"fighter body 30 without experience", [](Humanoid&) {},
         [](const Humanoid& h) {
             EXPECT_EQ(h.maxHitPoints, 70);
             EXPECT_EQ(h.capacity, 301);
             // The division keeps its fraction: 60 / 25 is 2.4, and 6.4 * 256 is 1638.4, cut to
             // 1638. Whole-number division would give 1536.
             EXPECT_EQ(h.scanRange, 1638);  // (60 / 25 + 4) * 256
             EXPECT_EQ(h.defence.defence, 10);
             EXPECT_EQ(h.defence.protection[3], 15);
         }},
        {"experience adds hit points", [](Humanoid& h) { h.experience = 5000; },
         [](const Humanoid& h) { EXPECT_EQ(h.maxHitPoints, 86); }},
        {"male fighter body held at its cap", [](Humanoid& h) { h.body = 60; },
         [](const Humanoid& h) { EXPECT_EQ(h.body, 52); }},
        {"the cap rises with the body bonus",
         [](Humanoid& h) {
             h.body = 60;
             // The cap of 52 from the case before moves up by the bonus, 52 + 3 = 55, so a body of
             // 60 is still cut but less deeply.
             h.bonus.bodyBonus = 3;
         },
         [](const Humanoid& h) { EXPECT_EQ(h.body, 55); }},
        {"female mage spirit held at its cap",
         [](Humanoid& h) {
             // Subtype, mage flag and a maximum above 0 are set together. A maximum of 0 stays 0,
             // as the "no mana" case shows, so the mage needs this 1 to receive any mana.
             h.subtype = Humanoid::kFemaleMage;
             h.flags |= Unit::kMage;
             h.maxMana = 1;
             h.spirit = 60;
         },
         [](const Humanoid& h) {
             EXPECT_EQ(h.spirit, 52);
             EXPECT_GT(h.maxMana, 104);
         }},
        {"reaction 11", [](Humanoid& h) { h.reaction = 11; }, [](const Humanoid& h) { EXPECT_EQ(h.speed, 11); }},
        {"reaction 30", [](Humanoid&) {}, [](const Humanoid& h) { EXPECT_EQ(h.speed, 18); }},
        {"carrying twice the capacity", [](Humanoid& h) { h.wornWeight = 602; },
         [](const Humanoid& h) { EXPECT_EQ(h.speed, 16); }},
        {"never slower than 6 from the load", [](Humanoid& h) { h.wornWeight = 30000; },
         [](const Humanoid& h) { EXPECT_EQ(h.speed, 6); }},
        {"a huge pack saturates the load",
         [](Humanoid& h) {
             auto* heavy = new Item;
             // Three pieces of 32000 weigh 96000. The pack counts by half, and 48000 is still more
             // than the 16-bit load can hold, so the sum must be limited before it is stored.
             heavy->weight = 32000;
             heavy->count = 3;
             h.pack->Add(heavy);
         },
         [](const Humanoid& h) { EXPECT_EQ(h.load, 32000); }},
        {"the applied speed bonus is capped, the sum kept", [](Humanoid& h) { h.bonus.speedBonus = 30; },
         [](const Humanoid& h) {
             // The unburdened speed is 18 and at most 24 of the 30 bonus points are applied, which
             // gives 42. The stored sum stays at 30, so that taking off a speed item later
             // subtracts exactly what it added.
             EXPECT_EQ(h.speed, 18 + 24);
             EXPECT_EQ(h.bonus.speedBonus, 30);
         }},
        {"a negative speed bonus stops at 0", [](Humanoid& h) { h.bonus.speedBonus = -100; },
         [](const Humanoid& h) {
             // The floor of 6 guards only against the load. The bonus comes in afterwards and may
             // take the speed down to 0.
             EXPECT_EQ(h.speed, 0);
             EXPECT_EQ(h.bonus.speedBonus, -100);
         }},
        {"no body leaves no capacity, and no division by it",
         [](Humanoid& h) {
             h.body = 0;
             h.wornWeight = 50;
         },
         [](const Humanoid& h) {
             EXPECT_EQ(h.capacity, 1);
             EXPECT_EQ(h.maxHitPoints, 0);
             // With a capacity of 1 the weight of 50 is fifty times too much, so the speed falls
             // to the load's floor.
             EXPECT_EQ(h.speed, 6);
         }},
        {"skill levels held to 100 before the bonus",
         [](Humanoid& h) {
             h.baseAttack.skill[1] = 150;
             // The order matters: 150 is first cut to 100 and then gains 4. Adding first and
             // cutting afterwards would lose the bonus and give 100.
             h.bonus.attackBonus.skill[1] = 4;
         },
         [](const Humanoid& h) { EXPECT_EQ(h.attack.skill[1], 104); }},
        {"the weapon's skill adds to-hit and damage",
         [](Humanoid& h) {
             h.attack.damageType = 1;
             h.baseAttack.skill[1] = 20;
         },
         [](const Humanoid& h) {
             // 1.1^30 is about 17.45, two fifths of it are 6.98, cut to 6. Skill 1 at level 20
             // adds 60, so the total is 66. The skill counts because the damage type is 1 as well.
             EXPECT_EQ(h.attack.toHit, 6 + 60);  // 1.1^30 * 2 / 5 + 3 * 20
             EXPECT_EQ(h.attack.damageMin, 4);
         }},
        {"a damage type past the skills adds nothing", [](Humanoid& h) { h.attack.damageType = 7; },
         [](const Humanoid& h) { EXPECT_EQ(h.attack.toHit, 6); }},
        {"no mana stays none", [](Humanoid& h) { h.mana = 40; },
         [](const Humanoid& h) {
             EXPECT_EQ(h.maxMana, 0);
             EXPECT_EQ(h.mana, 0);
         }},
        {"hit points cut to the new maximum", [](Humanoid& h) { h.hitPoints = 500; },
         [](const Humanoid& h) { EXPECT_EQ(h.hitPoints, 70); }},
        {"protections held below spirit / 2 + 70",
         [](Humanoid& h) { h.bonus.defenceBonus.protection[2] = 120; },
         [](const Humanoid& h) { EXPECT_EQ(h.defence.protection[2], 85); }},
    };
    for (const Case& c : cases) {
        Humanoid h;
        c.setUp(h);
        h.RecalcStats();
        // The trace puts the case's description on each failure reported inside check, which has
        // no message of its own.
        SCOPED_TRACE(c.what);
        c.check(h);
        // The turn rate is a single byte that follows the speed, so every recomputation has to
        // refresh it too.
        EXPECT_EQ(h.pathState->turnRate, h.speed & 0xFF);
    }
}

// Wearing then taking off any piece of the demo set, plain or magic, gives
// back every statistic; a piece the class may not use is refused untouched.
TEST_F(HumanoidTest, WearingAndTakingOffLeavesEveryStatisticEqual) {
    struct Table {
        CStaticData::Table table;
        int itemClass;
    } tables[] = {{CStaticData::Weapons, ItemCode::kWeapon},
                  {CStaticData::Shields, ItemCode::kShield},
                  {CStaticData::Armors, ItemCode::kFirstArmor}};
    std::vector<std::unique_ptr<Item>> pieces;
    for (const Table& t : tables) {
        for (int r = 1; r < g_staticData.GetRowCount(t.table); ++r) {
            const auto* row = dynamic_cast<const EquipmentLine*>(g_staticData.GetRow(t.table, r));
            // One piece per row is enough: once a piece is made, the last entry carries this row
            // and the remaining shapes and materials are skipped. The list stops at 200 pieces.
            for (int shape = 0; shape < EquipmentLine::kShapes; ++shape)
                for (int material = 0; material < 16; ++material)
                    if (row->Allows(shape, material) && pieces.size() < 200 &&
                        (pieces.empty() || pieces.back()->row != row))
                        pieces.emplace_back(CreateItem(t.itemClass, shape, material, r));
        }
    }
    // Added by name because the loop above makes plain pieces. Between them these touch speed,
    // body, reaction, skill, to-hit, fire damage, a cast spell, mana, defence and protection.
    for (const char* magic : {"Iron Boots {speed=30}", "Iron Helm {body=5, reaction=4}", "Leather Jerkin {skillblade=3}",
                              "Iron Long Sword {tohit=4, damagefire=3}", "Wood Staff {castSpell=Fire_Arrow:20, manamax=9}",
                              "Iron Round {defence=3, protectionfire=20}"})
        pieces.emplace_back(CreateItemFromName(magic));
    ASSERT_GT(pieces.size(), 20u);

    Human fighter("Man_Unarmed", 0, 0);
    // Built without a kit, so that putting a piece on has nothing to displace.
    Human mage("Start_MM", 0, 1);
    for (Humanoid* h : {static_cast<Humanoid*>(&fighter), static_cast<Humanoid*>(&mage)}) {
        h->experience = 3000;
        // The experience changes the hit points, so the statistics are brought up to date before
        // the snapshot. Otherwise the first recomputation would look like a difference caused by a
        // piece.
        h->RecalcStats();
        const Snapshot before(*h);
        for (auto& owned : pieces) {
            ASSERT_NE(owned, nullptr);
            // A copy is worn and deleted, while the original stays in the list for the second
            // humanoid.
            Item* piece = owned->Clone();
            // The text is made now because the piece is deleted before the last comparisons use
            // it.
            const std::string what = (h->IsMage() ? "mage " : "fighter ") + RowName(piece) + " #" +
                                     std::to_string(piece->GetPackedId());
            if (!h->MayUse(*piece)) {
                // A refusal returns the same pointer, which leaves the piece with the caller, who
                // deletes it. A null result means that the humanoid has taken it and nothing came
                // off in exchange.
                EXPECT_EQ(h->UseItem(piece), piece) << what;
                ExpectSame(before, Snapshot(*h), what + " refused");
                delete piece;
                continue;
            }
            EXPECT_EQ(h->UseItem(piece), nullptr) << what;
            Item* off = h->TakeOffItem(piece);
            EXPECT_EQ(off, piece) << what;
            delete off;
            ExpectSame(before, Snapshot(*h), what);
            // Computing once more from the stored sums shows whether part of the piece's bonus was
            // left behind in them, even when the visible values already agreed.
            h->RecalcStats();
            ExpectSame(before, Snapshot(*h), what + " recomputed");
        }
    }
}

TEST_F(HumanoidTest, EquipmentMovesBetweenTheUnitAndLists) {
    Human guard("Man_Guard_Hero", 0, 0);
    const Snapshot dressed(guard);
    // Weapon and shield are added by hand, since the helper counts armour alone. The pack and
    // stash counts below are measured against this sum.
    const int pieces = WornArmour(guard) + (guard.weapon ? 1 : 0) + (guard.shield ? 1 : 0);
    ASSERT_GE(pieces, 5);

    ItemList stash;
    // Collecting strips everything, the weapon included, and leaves no worn weight. This differs
    // from TakeOffAll further down, which keeps the weapon in hand.
    guard.CollectEquipment(&stash);
    EXPECT_EQ(stash.GetCount(), pieces);
    EXPECT_EQ(guard.weapon, nullptr);
    EXPECT_EQ(WornArmour(guard), 0);
    EXPECT_EQ(guard.wornWeight, 0);
    guard.EquipFromList(&stash);
    EXPECT_EQ(stash.GetCount(), 0);
    ExpectSame(dressed, Snapshot(guard), "collected and put back on");

    Human copy("Man_Unarmed", 0, 0);
    guard.skillExperience[2] = 777;
    copy.Assign(guard);
    EXPECT_EQ(WornArmour(copy), WornArmour(guard));
    for (size_t k = 1; k < copy.equipment.size(); ++k) {
        if (guard.equipment[k]) {
            // The copy must wear pieces of its own. If both units pointed at the same armour, it
            // would be freed twice when they are destroyed.
            EXPECT_NE(copy.equipment[k], guard.equipment[k]);
        }
    }
    EXPECT_EQ(copy.skillExperience[2], 777);

    guard.TakeOffAll();
    EXPECT_EQ(WornArmour(guard), 0);
    EXPECT_NE(guard.weapon, nullptr) << "the weapon stays in hand";
    // Everything but the weapon is now in the pack, hence one less than the full count.
    EXPECT_EQ(guard.pack->GetCount(), pieces - 1);
    // Worn pieces count in full and carried ones by half, so undressing into the pack lightens the
    // load.
    EXPECT_EQ(guard.load, guard.wornWeight + guard.pack->totalWeight / 2);
}

// The cast item names a held item (one in the pack; a damaged save can make
// it a worn piece): the humanoid's parts are released twice on the way out,
// once as a humanoid and once as a unit, and neither may look at the item
// after its holder has freed it.
TEST_F(HumanoidTest, ACastItemGoesWithItsHolder) {
    for (const bool worn : {false, true}) {
        SCOPED_TRACE(worn ? "worn" : "in the pack");
        auto guard = std::make_unique<Human>("Man_Guard_Hero", 0, 0);
        Item* held = nullptr;
        if (worn) {
            // Without a break this settles on the last filled slot; any worn piece would serve.
            for (Armor* a : guard->equipment)
                if (a) held = a;
        } else {
            held = new Item;
            held->identity = 0x0101;
            if (!guard->pack) guard->pack = new ItemList;
            guard->pack->Add(held);
        }
        ASSERT_NE(held, nullptr);
        // Sets a second pointer to an item that already has an owner. The cast item is a reference
        // only and must not be freed through it.
        guard->castItem = held;
        // The destruction itself is the check. Nothing is compared afterwards, so a wrong access
        // shows as a crash or as a report from a memory checker.
        guard.reset();
    }
}

// ------------------------------------------------------------- skills and loot

TEST_F(HumanoidTest, SkillExperienceLevelsAndTheDeathPenalty) {
    Human hero("Start_MF", 1, 0);
    hero.InitNewHero(1, 10);
    // The damage type of the weapon in hand selects the skill that gains experience, so the checks
    // on slot 1 hold only with the sword.
    ASSERT_EQ(hero.attack.damageType, 1) << "the sword trains blade";
    const int32_t before = hero.skillExperience[1];

    hero.AddExperience(400, nullptr, 0);
    EXPECT_GT(hero.skillExperience[1], before);
    // The other skills stand at 0, so the total and this one skill are equal.
    EXPECT_EQ(hero.experience, hero.skillExperience[1]);
    EXPECT_EQ(hero.UpdateValue(), hero.skillExperience[1] / 100);
    EXPECT_EQ(hero.value, hero.skillExperience[1] / 100);

    // Slot 0 again holds the chosen skill's number. The odd amounts are there to show the
    // rounding.
    hero.skillExperience = {1, 1000, 2001, 0, 55, 9};
    hero.baseAttack.skill[2] = 12;
    hero.ApplyDeathPenalty();
    EXPECT_EQ(hero.skillExperience[1], 900);
    // Nine tenths are kept and the fraction is dropped: 2001 gives 1800.9, so 1800. Taking away a
    // rounded tenth, 200, would leave 1801. In the same way 55 becomes 49 and 9 becomes 8.
    EXPECT_EQ(hero.skillExperience[2], 1800);
    EXPECT_EQ(hero.skillExperience[4], 49);
    EXPECT_EQ(hero.skillExperience[5], 8);
    // The total is built again from the reduced skills, 2757 in all, and the 1 in slot 0 is not
    // part of it.
    EXPECT_EQ(hero.experience, 900 + 1800 + 49 + 8);
    EXPECT_EQ(hero.baseAttack.skill[2], 12) << "levels do not fall";
    EXPECT_GE(hero.hitPoints, 1);
    ASSERT_NE(hero.pathState, nullptr);
    EXPECT_GE(hero.pathState->angle, 64);

    // The level is set in both the base and the current values, so the result is the same
    // whichever of them is read.
    hero.baseAttack.skill[3] = 7;
    hero.attack.skill[3] = 7;
    hero.SetExperienceFromLevels();
    EXPECT_EQ(hero.skillExperience[3], LevelToExperience(7));
}

TEST_F(HumanoidTest, LootFromASeed) {
    // Each call uses a fresh unit and seeds the generator just before the loot is made, so random
    // numbers drawn while building the unit cannot shift the result. TakeAt moves the item out of
    // the pack, and the returned pointer then owns it.
    auto lootOf = [](int32_t worth, uint32_t seed) {
        Human h("Man_Unarmed", 0, 0);
        h.value = worth;
        SeedRandomWith(seed);
        h.GenerateLoot();
        return h.pack->GetCount() ? std::unique_ptr<Item>(h.pack->TakeAt(0, 1)) : nullptr;
    };
    int inRange = 0;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::unique_ptr<Item> first = lootOf(5000, seed), second = lootOf(5000, seed);
        ASSERT_NE(first, nullptr) << seed;
        ASSERT_NE(second, nullptr) << seed;
        EXPECT_EQ(first->GetPackedId(), second->GetPackedId()) << seed;
        EXPECT_EQ(first->GetPrice(), second->GetPrice()) << seed;
        // The wanted price lies between a tenth of the unit's worth and the whole of it, here 500
        // to 5000. The comparison adds 1 for each seed that meets it.
        inRange += first->GetPrice() >= 500 && first->GetPrice() <= 5000;
    }
    EXPECT_GE(inRange, 15) << "the last of the tries may miss the range, most may not";
    EXPECT_EQ(lootOf(5, 3), nullptr) << "a range under 10 gives nothing";
}

// Asks the same question of a fighter and a mage for each piece, with items for one class, for the
// other and for both.
TEST_F(HumanoidTest, ClassBitsDecideWhoMayUseAPiece) {
    Human fighter("Man_Unarmed", 0, 0);
    Human mage("Start_MM", 0, 1);
    struct Case {
        const char* name;
        bool fighterMay, mageMay;
    } cases[] = {
        {"Iron Long Sword", true, false}, {"Wood Staff", false, true},     {"Robe", false, true},
        {"Iron Helm", true, false},       {"Leather Cap", true, true},     {"Potion Small Healing", true, true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Item> item(CreateItemFromName(c.name));
        ASSERT_NE(item, nullptr) << c.name;
        EXPECT_EQ(fighter.MayUse(*item), c.fighterMay) << c.name;
        EXPECT_EQ(mage.MayUse(*item), c.mageMay) << c.name;
    }
    // A refused piece goes into the pack as it is.
    fighter.TakeItem(CreateItemFromName("Robe"));
    // TakeItem has taken over the robe: it is in no armour slot, and it is the only thing in a
    // pack that was empty before.
    EXPECT_EQ(WornArmour(fighter), 0);
    EXPECT_EQ(fighter.pack->GetCount(), 1);
}

}  // namespace
