// Weapons, shields and armour on the demo rule set: numbers from the
// factors, prices, wearing and taking off, and refused rows and names.
#include "world/equipment.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "resources/static_data.h"
#include "services/recording_services.h"
#include "tests/resources/res_fixture.h"
#include "tests/world/demo_rules.h"
#include "tools/kit/data_writer.h"
#include "tools/kit/output.h"
#include "world/effect.h"
#include "world/item_list.h"
#include "world/spellbook.h"
#include "world/unit.h"

namespace {

// The least humanoid: armour slots and the humanoid take-off.
class Wearer : public Unit, public ArmorWearer {
public:
    // Armour still in a slot when the wearer goes away is freed here, so a test may leave a piece
    // on. A piece that has been taken off or replaced must be deleted by the test itself. Empty
    // slots hold null, which delete ignores.
    ~Wearer() override {
        for (Armor*& a : slots) delete a;
    }
    int IsHumanoid() const override { return 1; }
    // Parts count from 1, so entry 0 of the array is not handed out. A part outside 1 to kMaxPart
    // gets null instead of a pointer past the array.
    Armor** ArmorSlot(int part) override { return part >= 1 && part <= Armor::kMaxPart ? &slots[part] : nullptr; }
    // The item does the work of leaving the wearer, because only its own class knows which numbers
    // it added.
    Item* TakeOffItem(Item* item) override { return item ? item->TakeOff(this) : nullptr; }

    Armor* slots[kSlots] = {};
};

// Every number a piece of equipment may touch.
using Snapshot = std::map<std::string, int>;

// Copies the numbers into a flat map, so one comparison covers them together and a failure prints
// them by name. Pointers such as weapon, shield and pack are not in it, and a stat added to the
// unit later stays unseen here until it gets an entry.
Snapshot Stats(const Unit& u) {
    Snapshot s = {
        {"body", u.body},
        {"reaction", u.reaction},
        {"mind", u.mind},
        {"spirit", u.spirit},
        {"speed", u.speed},
        {"wornWeight", u.wornWeight},
        {"load", u.load},
        {"capacity", u.capacity},
        {"hitPoints", u.hitPoints},
        {"maxHitPoints", u.maxHitPoints},
        {"mana", u.mana},
        {"maxMana", u.maxMana},
        {"scanRange", u.scanRange},
        {"attackRange", u.attackRange},
        {"attackPhaseLength", u.attackPhaseLength},
        {"recoveryLength", u.recoveryLength},
    };
    // The prefix keeps the unit's own totals apart from the bonus totals. Without it the second
    // call would overwrite the keys of the first, and a change in one of them would go unnoticed.
    auto totals = [&s](const std::string& p, const ParamTotals& t) {
        s[p + "toHit"] = t.toHit;
        for (int i = 0; i < 6; ++i) s[p + "skill" + std::to_string(i)] = t.skill[i];
        s[p + "damageMin"] = t.damageMin;
        s[p + "damageRange"] = t.damageRange;
        s[p + "damageType"] = t.damageType;
        s[p + "magicMin"] = t.magicMin;
        s[p + "magicRange"] = t.magicRange;
        s[p + "magicElement"] = t.magicElement;
    };
    auto block = [&s](const std::string& p, const ParamBlock& b) {
        s[p + "defence"] = b.defence;
        s[p + "absorption"] = b.absorption;
        for (int i = 0; i < 6; ++i) {
            s[p + "protection" + std::to_string(i)] = b.protection[i];
            s[p + "physical" + std::to_string(i)] = b.physicalProtection[i];
        }
    };
    totals("attack.", u.attack);
    block("defence.", u.defence);
    const StatBonus& b = u.bonus;
    s["bonus.body"] = b.bodyBonus;
    s["bonus.reaction"] = b.reactionBonus;
    s["bonus.mind"] = b.mindBonus;
    s["bonus.spirit"] = b.spiritBonus;
    s["bonus.speed"] = b.speedBonus;
    s["bonus.capacity"] = b.capacityBonus;
    s["bonus.maxHitPoints"] = b.maxHitPointBonus;
    s["bonus.scanRange"] = b.scanRangeBonus;
    totals("bonus.attack.", b.attackBonus);
    block("bonus.defence.", b.defenceBonus);
    return s;
}

// A unit that already has bonuses from other items and effects, so a piece
// that sets a bonus instead of adding to it shows.
template <class U>
void GiveOtherBonuses(U& u) {
    // With 7 already there, a sword that gives 10 to hit must bring the total to 17. A piece that
    // assigned its bonus would leave 10, and one that cleared it on removal would leave 0.
    u.bonus.attackBonus.toHit = 7;
    u.bonus.attackBonus.damageMin = 2;
    u.bonus.attackBonus.magicMin = 4;
    u.bonus.attackBonus.magicRange = 2;
    // The element is replaced by a wand and not summed, so it needs a starting value that differs
    // from the wands' 1 and 2.
    u.bonus.attackBonus.magicElement = 3;
    u.bonus.speedBonus = 20;
    u.bonus.defenceBonus.defence = 5;
    u.attack.skill[0] = 11;
    // A range other than the bare unit's 1 shows whether taking a weapon off brings back the
    // former range or merely resets it.
    u.attackRange = 2;
}

class EquipmentTest : public world_test::DemoRulesTest {
protected:
    // Builds an item by name and hands it over as the wanted class. An unknown name or an item of
    // another class records a non-fatal failure and gives an empty pointer, and the item of the
    // wrong class is deleted here because nobody else holds it. Callers that pass the piece to a
    // unit release it first, or it would have two owners.
    template <class X>
    static std::unique_ptr<X> Make(const std::string& name) {
        Item* item = CreateItemFromName(name);
        auto* x = dynamic_cast<X*>(item);
        EXPECT_NE(x, nullptr) << name;
        if (!x) delete item;
        return std::unique_ptr<X>(x);
    }
    // Compares whole lines, so the expected text must match the message to the last full stop.
    bool Logged(const std::string& text) const {
        for (const auto& line : services.LogLines())
            if (line == text) return true;
        return false;
    }

    // GoogleTest builds a new fixture for each test, so log lines do not carry over between tests.
    // Loops inside one test have to call ClearCalls themselves.
    RecordingServices services;
};

// ---------------------------------------------------------- the numbers

TEST_F(EquipmentTest, NumbersAreTheRowScaledByShapeAndMaterial) {
    auto sword = Make<Weapon>("Fine Steel Long Sword");
    EXPECT_EQ(sword->weaponAttack.damageMin, 9);    // 6 x 1.44 rounded
    // The range is counted from the already rounded minimum: 12 x 1.44 is 17.28, less 9 is 8.28,
    // so 8. The sword then does 9 to 17 damage.
    EXPECT_EQ(sword->weaponAttack.damageRange, 8);  // 12 x 1.44 - 9 rounded
    EXPECT_EQ(sword->weaponAttack.toHit, 13);
    EXPECT_EQ(sword->params.defence, 3);
    // Damage is rounded but magic capacity is cut: 1.6 gives 1 here, where rounding would give 2.
    EXPECT_EQ(sword->magicCapacity, 1);  // 1 x 1.6 cut
    EXPECT_EQ(sword->weight, 30);
    EXPECT_EQ(sword->value, 422);
    EXPECT_EQ(sword->kind, Item::kWeapon);

    auto cap = Make<Armor>("Leather Cap");
    EXPECT_EQ(cap->params.defence, 1);     // 2 x 0.5 rounded
    EXPECT_EQ(cap->params.absorption, 0);  // 1 x 0.4 cut
    EXPECT_EQ(cap->weight, 2);
    EXPECT_EQ(cap->magicCapacity, 1);
    EXPECT_EQ(cap->value, 8);  // 7.5 rounded
    EXPECT_EQ(cap->part, 6);
    EXPECT_EQ(cap->kind, Item::kArmor);

    auto tower = Make<Shield>("Mithril Tower");
    EXPECT_EQ(tower->params.defence, 20);    // 19.5 rounded
    // This is the row that tells cutting from rounding for absorption, since 7.5 would round to 8.
    // The cap's 0.4 gives 0 either way.
    EXPECT_EQ(tower->params.absorption, 7);  // 7.5 cut
    EXPECT_EQ(tower->weight, 48);
    EXPECT_EQ(tower->magicCapacity, 2);
    EXPECT_EQ(tower->value, 2000);
}

TEST_F(EquipmentTest, RangeIsOneWhenTheRowLeavesItEmpty) {
    // Shields and armour rows leave the range empty; a weapon row too here.
    Weapon w(0, 0, Row(CStaticData::Weapons, "Long Bow"));
    // A filled range comes through unchanged, which shows that the 1 expected below is a default
    // and not a fixed value.
    EXPECT_EQ(w.range, 10);
    const int sword = Row(CStaticData::Weapons, "Long Sword");
    // This refers to the shared table itself, not to a copy. The weapon reads the range while it
    // is being built, so the old value goes back right after the constructor and before any check.
    auto& cols = g_staticData.weapons[static_cast<size_t>(sword)].values;
    const int32_t kept = cols[11];
    cols[11] = -1;
    Weapon noRange(0, 0, sword);
    cols[11] = kept;
    EXPECT_EQ(noRange.range, 1);
    Unit u;
    const int before = u.attackRange;
    // The unit gets a heap copy, because noRange is a local that ends with the test.
    u.UseItem(new Weapon(noRange));
    EXPECT_EQ(u.attackRange, before);
}

TEST_F(EquipmentTest, PricesFromEffects) {
    struct Case {
        const char* name;
        int32_t price;
    };
    // The sums are written as the plain item's price plus the cost of its effects, so tohit=2
    // makes the sword 120 + 2578 = 2698. Computed prices stay between 0 and 9999999: body=200
    // stops at the top, and defence=-400 takes the helm's 60 below zero, where it stops at 0.
    const std::vector<Case> cases = {
        {"Iron Long Sword", 120},
        {"Iron Long Sword {tohit=2}", 120 + 2578},
        // A fixed price stands, above the cap too.
        {"Iron Long Sword {tohit=2, price=12000000}", 12000000},
        {"Iron Long Sword {body=200}", 9999999},
        // A weapon's cast spell brings its own price; on armour it is a cost.
        {"Iron Staff {castSpell=Fire_Arrow:20}", 50 + 697},
        {"Iron Helm {castSpell=Fire_Arrow:20}", 60 + 60186},
        {"Iron Helm {defence=-400}", 0},
    };
    for (const auto& c : cases) {
        Item* item = CreateItemFromName(c.name);
        ASSERT_NE(item, nullptr) << c.name;
        EXPECT_EQ(item->value, c.price) << c.name;
        // Computing again must give the same price. If the effects were added onto the stored
        // value, the sword with tohit=2 would go from 2698 to 5276.
        EXPECT_EQ(item->ComputePrice(), c.price) << c.name;
        delete item;
    }
}

// ----------------------------------------------------- wear and take off

// For every weapon, shield and armour of the demo set, with effects of its
// own: wearing and taking it off leaves the wearer as it was.
TEST_F(EquipmentTest, WearingThenTakingOffRestoresEveryStat) {
    struct Table {
        CStaticData::Table table;
        int codeClass;  // 0: the armour's part
    };
    const char* effects = "tohit=2, speed=30, defence=3, damagemin=1";
    for (const Table t : {Table{CStaticData::Weapons, 1}, Table{CStaticData::Shields, 2}, Table{CStaticData::Armors, 0}}) {
        for (int r = 1; r < g_staticData.GetRowCount(t.table); ++r) {
            const TableLine* line = g_staticData.GetRow(t.table, r);
            if (line->name.empty()) continue;
            SCOPED_TRACE(line->name);
            // Weapons and shields have one fixed class code each, while armour takes its code from
            // the body part in column 4 of its row.
            const int cls = t.codeClass ? t.codeClass : line->Column(4);
            for (const bool humanoid : {true, false}) {
                // A plain unit has no armour slots and hands armour back unworn, so there would be
                // nothing to restore.
                if (!humanoid && t.table == CStaticData::Armors) continue;
                std::unique_ptr<Unit> u(humanoid ? static_cast<Unit*>(new Wearer) : new Unit);
                GiveOtherBonuses(*u);
                const Snapshot before = Stats(*u);
                Item* item = CreateItem(cls, 2, 2, r);
                ASSERT_NE(item, nullptr);
                // The effects must be on the item before it is worn, so that wearing applies them
                // and taking off has to withdraw them too.
                item->AddEffectsFromText(effects);
                // Null means that the item was accepted and nothing came back in exchange. A
                // replaced piece is returned, and a refused one returns itself.
                EXPECT_EQ(u->UseItem(item), nullptr);
                // Without this check, a UseItem that did nothing at all would pass the comparison
                // after the take-off.
                EXPECT_NE(Stats(*u), before) << "wearing changed nothing";
                EXPECT_EQ(u->TakeOffItem(item), item);
                EXPECT_EQ(Stats(*u), before) << (humanoid ? "humanoid" : "monster");
                delete item;
            }
        }
    }
}

TEST_F(EquipmentTest, EachWeaponClassAddsItsBonuses) {
    struct Case {
        const char* name;
        int damageType;
        // Added to the wearer's bonuses.
        int toHit, damageMin, damageRange, magicMin, magicRange;
        int element;  // afterwards
    };
    // The numeric columns are differences, but the element is the final value. The 3 comes from
    // GiveOtherBonuses and must survive weapons without an element, while the wands set 1 or 2.
    // The fire wand's 8 and 8 raise the magic minimum from 4 to 12 and its range from 2 to 10.
    const std::vector<Case> cases = {
        {"Iron Long Sword", 1, 10, 6, 6, 0, 0, 3},
        {"Iron Axe", 2, 6, 5, 9, 0, 0, 3},
        {"Iron Mace", 3, 8, 5, 6, 0, 0, 3},
        {"Iron Spear", 4, 9, 4, 8, 0, 0, 3},
        {"Iron Short Bow", 5, 12, 3, 5, 0, 0, 3},
        {"Iron Fire Wand", 0, 20, 0, 0, 8, 8, 1},
        {"Iron Frost Wand", 0, 20, 0, 0, 7, 7, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Wearer u;
        GiveOtherBonuses(u);
        // A copy of the state before wearing. The later name, now, is a reference and follows the
        // unit as it changes.
        const ParamTotals was = u.bonus.attackBonus;
        auto* w = Make<Weapon>(c.name).release();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(u.UseItem(w), nullptr);
        const ParamTotals& now = u.bonus.attackBonus;
        EXPECT_EQ(now.toHit - was.toHit, c.toHit);
        EXPECT_EQ(now.damageMin - was.damageMin, c.damageMin);
        EXPECT_EQ(now.damageRange - was.damageRange, c.damageRange);
        EXPECT_EQ(now.magicMin - was.magicMin, c.magicMin);
        EXPECT_EQ(now.magicRange - was.magicRange, c.magicRange);
        EXPECT_EQ(now.magicElement, c.element);
        EXPECT_EQ(u.attack.damageType, c.damageType);
        EXPECT_EQ(u.weapon, w);
        // And a swap between classes takes back exactly what was added.
        Item* old = u.UseItem(Make<Weapon>("Iron Long Sword").release());
        EXPECT_EQ(old, w);
        delete old;
        delete u.TakeOffItem(u.weapon);
        EXPECT_EQ(u.bonus.attackBonus.toHit, was.toHit);
        EXPECT_EQ(u.bonus.attackBonus.magicMin, was.magicMin);
        EXPECT_EQ(u.bonus.attackBonus.magicElement, was.magicElement);
    }
}

TEST_F(EquipmentTest, HumanoidTakesTheWeaponsTimesAndGetsDefaultsBack) {
    Wearer u;
    Weapon* axe = Make<Weapon>("Iron Battle Axe").release();
    u.UseItem(axe);
    EXPECT_EQ(u.attackPhaseLength, 12);
    EXPECT_EQ(u.recoveryLength, 7);
    delete u.TakeOffItem(axe);
    // The humanoid gets the fixed lengths 8 and 4 after the axe's 12 and 7.
    EXPECT_EQ(u.attackPhaseLength, 8);
    EXPECT_EQ(u.recoveryLength, 4);

    Unit monster;
    // The monster's own lengths differ from both the axe's and the humanoid defaults, so taking
    // either by mistake would show.
    monster.attackPhaseLength = 5;
    monster.recoveryLength = 2;
    monster.UseItem(Make<Weapon>("Iron Battle Axe").release());
    EXPECT_EQ(monster.attackPhaseLength, 5);
    delete monster.TakeOffItem(monster.weapon);
    EXPECT_EQ(monster.attackPhaseLength, 5);
    EXPECT_EQ(monster.recoveryLength, 2);
}

TEST_F(EquipmentTest, SecondHelmetReplacesTheFirst) {
    Wearer u;
    auto* first = Make<Armor>("Iron Helm").release();
    auto* second = Make<Armor>("Steel Helm").release();
    u.UseItem(first);
    const ParamBlock withFirst = u.bonus.defenceBonus;
    EXPECT_EQ(u.UseItem(second), first);
    EXPECT_EQ(u.slots[second->part], second);
    // The first helmet's share must be withdrawn before the second's is added. The first is still
    // alive here, since the unit only handed it back, and its numbers can be read until the delete
    // below.
    EXPECT_EQ(u.bonus.defenceBonus.defence, withFirst.defence - first->params.defence + second->params.defence);
    EXPECT_EQ(u.wornWeight, second->weight);
    delete first;
}

TEST_F(EquipmentTest, TwoHandsAndAShieldDoNotGoTogether) {
    {
        Wearer u;
        auto* shield = Make<Shield>("Iron Round").release();
        u.UseItem(shield);
        auto* bow = Make<Weapon>("Iron Long Bow").release();
        // The shield is not returned as a replaced piece. It moves to the pack, so a caller who
        // looks only at the result does not learn that it came off.
        EXPECT_EQ(u.UseItem(bow), nullptr);
        EXPECT_EQ(u.shield, nullptr);
        ASSERT_NE(u.pack, nullptr);
        EXPECT_EQ(u.pack->Items().front(), shield);
        // This wearer has no other bonuses, so the defence and the weight must be exactly the
        // bow's, with nothing left of the shield's.
        EXPECT_EQ(u.bonus.defenceBonus.defence, bow->params.defence);
        EXPECT_EQ(u.wornWeight, bow->weight);
    }
    {
        Wearer u;
        auto* bow = Make<Weapon>("Iron Long Bow").release();
        u.UseItem(bow);
        auto* shield = Make<Shield>("Iron Round").release();
        EXPECT_EQ(u.UseItem(shield), nullptr);
        EXPECT_EQ(u.weapon, nullptr);
        ASSERT_NE(u.pack, nullptr);
        EXPECT_EQ(u.pack->Items().front(), bow);
        EXPECT_EQ(u.bonus.attackBonus.toHit, 0);
        // Moving the bow to the pack must undo it as a take-off does, bringing its range of 10
        // back to 1.
        EXPECT_EQ(u.attackRange, 1);
    }
    {
        // One hand and a shield stay together.
        Wearer u;
        u.UseItem(Make<Shield>("Iron Round").release());
        u.UseItem(Make<Weapon>("Iron Long Sword").release());
        EXPECT_NE(u.shield, nullptr);
        // No pack and an empty pack both mean that nothing was put away.
        EXPECT_TRUE(!u.pack || u.pack->GetCount() == 0);
    }
}

TEST_F(EquipmentTest, TakingOffAPieceThatIsNotWornChangesNothing) {
    Wearer u;
    GiveOtherBonuses(u);
    const Snapshot before = Stats(u);
    for (const char* name : {"Iron Helm", "Iron Round", "Iron Long Sword"}) {
        std::unique_ptr<Item> item(CreateItemFromName(name));
        // Calls the item directly, as it was never worn. A blind subtraction would show at once:
        // the sword's 10 to hit would turn the 7 into -3. The item comes back and stays with its
        // unique_ptr.
        EXPECT_EQ(item->TakeOff(&u), item.get()) << name;
        EXPECT_EQ(Stats(u), before) << name;
    }
}

TEST_F(EquipmentTest, ArmourNeedsAHumanoidAndABodyPart) {
    Unit monster;
    auto helm = Make<Armor>("Iron Helm");
    const Snapshot before = Stats(monster);
    // A refused item returns itself and its owner does not change. That is why the unique_ptr here
    // and the local objects below can be passed without being released.
    EXPECT_EQ(helm->Use(&monster), helm.get());
    EXPECT_EQ(Stats(monster), before);

    Wearer u;
    Armor bare;
    EXPECT_EQ(bare.Use(&u), &bare);
    EXPECT_TRUE(Logged("Illegal armor"));
    Shield none;
    EXPECT_EQ(none.Use(&u), &none);
    EXPECT_TRUE(Logged("Invalid shield"));
    EXPECT_EQ(u.shield, nullptr);
}

TEST_F(EquipmentTest, CastSpellEffectGivesTheWornWeaponItsSpell) {
    Wearer u;
    auto* staff = Make<Weapon>("Iron Staff {castSpell=Fire_Arrow:20}").release();
    // The effect alone does not fill in the spell. The weapon gets it when it is put on.
    EXPECT_EQ(staff->spell, nullptr);
    u.UseItem(staff);
    ASSERT_NE(staff->spell, nullptr);
    EXPECT_EQ(staff->spell->spellId, Row(CStaticData::Spells, "Fire_Arrow"));
    std::unique_ptr<Item> copy(staff->Clone());
    ASSERT_NE(static_cast<Weapon*>(copy.get())->spell, nullptr);
    // The clone needs a spell object of its own, because the original and the copy are deleted
    // separately.
    EXPECT_NE(static_cast<Weapon*>(copy.get())->spell, staff->spell);
    delete u.TakeOffItem(staff);
}

TEST_F(EquipmentTest, SpellIdsOutsideTheTableAreRefused) {
    Weapon w(0, 0, Row(CStaticData::Weapons, "Staff"));
    // The row count is the first id past the end of the table, so it tests the edge itself, with 0
    // and -1 below the first valid row.
    for (int id : {0, -1, 32, 255, g_staticData.GetRowCount(CStaticData::Spells)}) {
        services.ClearCalls();
        w.SetSpell(id);
        EXPECT_EQ(w.spell, nullptr) << id;
        EXPECT_TRUE(Logged("Invalid weapon spell " + std::to_string(id) + " - no such ID")) << id;
    }
    w.SetSpellByName("Fire_Ball");
    ASSERT_NE(w.spell, nullptr);
    // An unknown name clears the spell set just before, so a failed change does not leave the old
    // spell in place.
    w.SetSpellByName("No_Such_Spell");
    EXPECT_EQ(w.spell, nullptr);
}

// ----------------------------------------------------------- bad input

TEST_F(EquipmentTest, RefusedRowsAndNamesLeaveAnUninitialisedItem) {
    const int helm = Row(CStaticData::Armors, "Helm");
    const int sword = Row(CStaticData::Weapons, "Long Sword");
    struct Case {
        const char* what;
        // The item is built only when the loop calls this, after the log has been cleared.
        // Building it along with the table would lose its message.
        std::function<Item*()> make;
        std::string log;
    };
    const std::vector<Case> cases = {
        {"armour row past the table", [] { return new Armor(0, 0, 200); }, "Invalid armor row 200 created - discarded."},
        {"armour material past the table", [helm] { return new Armor(0, 16, helm); },
         "Invalid armor shape 0 material 16 created - discarded."},
        {"shield row past the table", [] { return new Shield(0, 0, 99); }, "Invalid shield row 99 created - discarded."},
        {"weapon row past the table", [] { return new Weapon(0, 0, 99); }, "Invalid weapon 0 99 - no such ID"},
        {"weapon material past the table", [sword] { return new Weapon(0, 16, sword); },
         "Invalid weapon 16 " + std::to_string(sword) + " - no such ID"},
        {"armour name", [] { return new Armor(std::string("Iron Crown")); },
         "Invalid armor 'Iron Crown' created - discarded."},
        {"shield name", [] { return new Shield(std::string("Iron Door")); },
         "Invalid shield <Iron Door> created - discarded."},
        {"weapon name", [] { return new Weapon(std::string("Iron Spoon {tohit=1}")); },
         "Invalid weapon Iron Spoon {tohit=1} - no such ID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        services.ClearCalls();
        std::unique_ptr<Item> item(c.make());
        // A refused constructor does not throw. It leaves an object with a null row, and that is
        // how a caller can tell.
        EXPECT_EQ(item->row, nullptr);
        EXPECT_EQ(item->identity, 0);
        // The effect text in the name must be dropped too, as in the spoon's tohit=1.
        EXPECT_TRUE(item->effects.IsEmpty());
        EXPECT_TRUE(Logged(c.log)) << c.log;
    }
}

TEST_F(EquipmentTest, ArmourPartsOutsideTheArmourClassesAreRefused) {
    const int helm = Row(CStaticData::Armors, "Helm");
    // Edits the shared table in place, and the value goes back only after the loop. The checks in
    // between must stay EXPECT, because a failing ASSERT would return early and leave the helm's
    // row altered.
    auto& cols = g_staticData.armors[static_cast<size_t>(helm)].values;
    const int32_t kept = cols[4];
    // 1 and 2 would give the item code of a weapon or a shield.
    for (int part : {13, 1, 2, 0, -1}) {
        services.ClearCalls();
        cols[4] = part;
        Armor a(0, 0, helm);
        EXPECT_EQ(a.row, nullptr) << part;
        EXPECT_EQ(a.identity, 0) << part;
        EXPECT_TRUE(Logged("Invalid armor part " + std::to_string(part) + " created - discarded.")) << part;
        // Creating by name gives null for a refused row, whereas the constructor above leaves an
        // empty object.
        EXPECT_EQ(CreateItemFromName("Iron Helm"), nullptr) << part;
    }
    cols[4] = kept;
}

}  // namespace
