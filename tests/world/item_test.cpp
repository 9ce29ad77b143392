// Items: creation by name and by code (good and bad), kinds, stacks split
// and compared, prices, use and magic effects, all on the demo rule set.
#include "world/item.h"

#include <gtest/gtest.h>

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
#include "world/equipment.h"
#include "world/unit.h"

namespace {

// Runs each test against the demo rule tables, with a recorder of service calls that Logged
// searches. The framework builds a new fixture for each test, so recorded lines do not carry over
// from one test to the next.
class ItemTest : public world_test::DemoRulesTest {
protected:
    // The whole line has to match, spaces and case included, so rewording a message breaks the
    // tests that quote it.
    bool Logged(const std::string& text) const {
        for (const auto& line : services.LogLines())
            if (line == text) return true;
        return false;
    }

    RecordingServices services;
};

using ItemPtr = std::unique_ptr<Item>;

// Returns the codes in list order, so comparing the result with an expected vector checks order
// and number as well as kinds. An item without effects gives an empty vector, because First then
// returns null and the loop ends at once.
std::vector<int32_t> EffectCodes(const Item& item) {
    std::vector<int32_t> codes;
    EffectSetIterator it;
    for (Effect* e = it.First(&item.effects); e; e = it.Next()) codes.push_back(e->code);
    return codes;
}

// ------------------------------------------------------------- creation

TEST_F(ItemTest, CreatedByNameWithClassRowShapeAndMaterial) {
    // One name and what it must produce. When cls is null the name must be refused, and just the
    // null result and the log line are checked; the zeros in the other fields are fillers.
    struct Case {
        const char* name;
        const char* cls;  // run-time class, or null for no item
        const char* row;  // row name in its table
        int shape, material, codeClass;
        std::vector<int32_t> effects;
        const char* log;  // exact line, or null
    };
    // A name is read as an optional shape word, an optional material word, the row name and an
    // optional effect list in braces: Fine Steel Long Sword gives shape 2, material 2 and the row
    // Long Sword. Without a shape word the shape is 0, and equipment without a material word gets
    // material 15. Case matters, and a name with no row name left, such as Steel or {body=1}, is
    // refused. A damaged effect list does not spoil the item: entries that name no known effect
    // drop out, while body= still yields its effect.
    const std::vector<Case> cases = {
        {"Potion Small Healing", "Item", "Potion Small Healing", 0, 0, 14, {kEffectHealth}, nullptr},
        {"Long Sword", "Weapon", "Long Sword", 0, 15, 1, {}, nullptr},
        {"Fine Steel Long Sword", "Weapon", "Long Sword", 2, 2, 1, {}, nullptr},
        {"Iron Long Sword {tohit=2, body=1}", "Weapon", "Long Sword", 0, 0, 1, {kEffectToHit, kEffectBody}, nullptr},
        // Leather makes "Soft " names, wood "Wooden ".
        {"Leather Cap", "Armor", "Soft Cap", 0, 9, 6, {}, nullptr},
        {"Iron Helm", "Armor", "Helm", 0, 0, 6, {}, nullptr},
        {"Wood Buckler", "Shield", "Wooden Buckler", 0, 11, 2, {}, nullptr},
        // " Shield" is cut before the Shields lookup.
        {"Mithril Tower Shield", "Shield", "Tower", 0, 5, 2, {}, nullptr},
        // A plain item's name modifiers replace its row's effects.
        {"Potion Small Healing {mana=5}", "Item", "Potion Small Healing", 0, 0, 14, {kEffectMana}, nullptr},
        {"Excalibur", nullptr, nullptr, 0, 0, 0, {}, "Invalid item Excalibur"},
        {"", nullptr, nullptr, 0, 0, 0, {}, "Invalid item "},
        {"{body=1}", nullptr, nullptr, 0, 0, 0, {}, "Invalid item {body=1}"},
        {"Steel", nullptr, nullptr, 0, 0, 0, {}, "Invalid item Steel"},
        {"long sword", nullptr, nullptr, 0, 0, 0, {}, "Invalid item long sword"},
        {"Tower Shield Shield", "Shield", "Tower", 0, 15, 2, {}, nullptr},
        {" Shield", nullptr, nullptr, 0, 0, 0, {}, "Invalid item  Shield"},
        {"Long Sword {", "Weapon", "Long Sword", 0, 15, 1, {}, nullptr},
        {"Long Sword {strength=9, =, body=}", "Weapon", "Long Sword", 0, 15, 1, {kEffectBody}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a line logged for an earlier name could satisfy the check for this one.
        services.ClearCalls();
        ItemPtr item(CreateItemFromName(c.name));
        if (!c.cls) {
            EXPECT_EQ(item, nullptr);
        } else {
            // The checks below dereference the item, so a null result has to end the test here.
            ASSERT_NE(item, nullptr);
            EXPECT_STREQ(item->GetRuntimeClass()->m_lpszClassName, c.cls);
            ASSERT_NE(item->row, nullptr);
            EXPECT_EQ(item->row->name, c.row);
            EXPECT_EQ(item->shape, c.shape);
            EXPECT_EQ(item->material, c.material);
            EXPECT_EQ(item->GetCodeClass(), c.codeClass);
            EXPECT_EQ(EffectCodes(*item), c.effects);
            // The stored value must agree with a fresh computation, whichever path built the item
            // and its effects.
            EXPECT_EQ(item->value, item->ComputePrice());
        }
        if (c.log) {
            EXPECT_TRUE(Logged(c.log)) << c.log;
        }
    }
}

// Feeds packed codes to CreateItemFromCode, including ones whose fields are in range for the code
// but not for the tables. A refused code gives null, and some refusals also have to leave an exact
// log line.
TEST_F(ItemTest, CreatedByCodeOrRefusedWithoutCrash) {
    const int potion3 = 3;
    // Rows are looked up by name, so the codes below stay right if the demo tables are reordered.
    const int sword = Row(CStaticData::Weapons, "Long Sword");
    const int tower = Row(CStaticData::Shields, "Tower");
    const int plate = Row(CStaticData::Armors, "Plate");
    const uint16_t plateCode = ItemCode::Make(8, 1, 6, plate).value;  // Uncommon Adamant Plate
    // identity is the packed id the finished item must report. It differs from code where creation
    // normalises the input: 0xFE03 comes back as 0x0E03, and plate asked for with class 13 comes
    // back with class 8.
    struct Case {
        uint16_t code;
        const char* cls;  // null: no item
        uint16_t identity;
        const char* log;
    };
    // Row 31 and shape 7 are the largest values their five and three bits can hold, so those codes
    // are well formed but name nothing in the demo tables. Class 14 has eight row bits, which is
    // why its bad row can be 0xFF. A null log means that the log is not checked for that case, not
    // that it must be empty.
    const std::vector<Case> cases = {
        {0x0E03, "Item", 0x0E03, nullptr},
        // Bits 12-15 mean nothing for plain items.
        {0xFE03, "Item", 0x0E03, nullptr},
        {ItemCode::Make(1, 2, 2, sword).value, "Weapon", ItemCode::Make(1, 2, 2, sword).value, nullptr},
        {ItemCode::Make(2, 0, 5, tower).value, "Shield", ItemCode::Make(2, 0, 5, tower).value, nullptr},
        {plateCode, "Armor", plateCode, nullptr},
        // Armour takes its class from its row's body part, not from the code.
        {ItemCode::Make(13, 1, 6, plate).value, "Armor", plateCode, nullptr},
        {0x0000, nullptr, 0, nullptr},
        {0x0F01, nullptr, 0, nullptr},
        {0x0EFF, nullptr, 0, "Error - creating invalid Item"},
        {ItemCode::Make(1, 0, 0, 31).value, nullptr, 0, "Invalid weapon 0 31 - no such ID"},
        {ItemCode::Make(1, 7, 0, sword).value, nullptr, 0, "Invalid weapon shape 7 - no such ID"},
        {ItemCode::Make(2, 0, 0, 31).value, nullptr, 0, "Invalid shield row 31 created - discarded."},
        {ItemCode::Make(7, 0, 0, 31).value, nullptr, 0, "Invalid armor row 31 created - discarded."},
        {ItemCode::Make(7, 7, 0, plate).value, nullptr, 0, "Invalid armor shape 7 material 0 created - discarded."},
        {ItemCode::Make(2, 7, 3, tower).value, nullptr, 0, "Invalid shield shape 7 material 3 created - discarded."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        services.ClearCalls();
        ItemPtr item(CreateItemFromCode(c.code));
        if (!c.cls) {
            EXPECT_EQ(item, nullptr);
        } else {
            ASSERT_NE(item, nullptr);
            EXPECT_STREQ(item->GetRuntimeClass()->m_lpszClassName, c.cls);
            EXPECT_EQ(item->GetPackedId(), c.identity);
            EXPECT_NE(item->row, nullptr);
        }
        if (c.log) {
            EXPECT_TRUE(Logged(c.log)) << c.log;
        }
    }
    // 0x0E00 | 3 is 0x0E03, class 14 and row 3. Comparing pointers shows that the item refers to
    // the table's own row and not to a copy.
    ItemPtr third(CreateItemFromCode(0x0E00 | potion3));
    EXPECT_EQ(third->row, g_staticData.GetRow(CStaticData::MagicItems, potion3));
}

// Every item of the demo set comes back from its own code as the same thing.
TEST_F(ItemTest, EveryDemoItemRoundTripsThroughItsCode) {
    struct Table {
        CStaticData::Table table;
        int codeClass;  // 0: the armour's part
    };
    for (const Table t : {Table{CStaticData::Weapons, 1}, Table{CStaticData::Shields, 2},
                          Table{CStaticData::Armors, 0}, Table{CStaticData::MagicItems, 14}}) {
        // Rows without a name are gaps in a table and are skipped, as no item can be expected from
        // them.
        for (int r = 1; r < g_staticData.GetRowCount(t.table); ++r) {
            const TableLine* line = g_staticData.GetRow(t.table, r);
            if (line->name.empty()) continue;
            SCOPED_TRACE(line->name);
            // Armour has no single class for its table. Column 4 of the row holds the body part,
            // which serves as the class in the code.
            const int cls = t.codeClass ? t.codeClass : line->Column(4);
            // Equipment is made with shape 1 and material 2, so that nonzero bits in both fields
            // have to survive the round trip. Plain items get zeros there, because their code has
            // no room for either.
            ItemPtr made(t.table == CStaticData::MagicItems ? CreateItem(14, 0, 0, r) : CreateItem(cls, 1, 2, r));
            ASSERT_NE(made, nullptr);
            ItemPtr again(CreateItemFromCode(made->GetPackedId()));
            ASSERT_NE(again, nullptr);
            EXPECT_STREQ(again->GetRuntimeClass()->m_lpszClassName, made->GetRuntimeClass()->m_lpszClassName);
            // Rows are compared by address, so an equal row in another table or a copy would not
            // pass.
            EXPECT_EQ(again->row, made->row);
            EXPECT_EQ(again->GetPackedId(), made->GetPackedId());
            EXPECT_EQ(again->value, made->value);
        }
    }
}

// The arguments are class, shape, material and row. For equipment the material takes bits 12 to
// 15, the class 8 to 11, the shape 5 to 7 and the row 0 to 4: class 1, shape 2, material 15, row 5
// gives 0xF000 + 0x100 + 0x40 + 5 = 0xF145. For class 14 the whole low byte is the row, so row 40
// stays 0x28 instead of spilling into a shape.
TEST_F(ItemTest, PackedIdKeepsEightRowBitsForPlainItems) {
    EXPECT_EQ(Item::MakePackedId(14, 0, 0, 3), 0x0E03);
    EXPECT_EQ(Item::MakePackedId(14, 0, 0, 40), 0x0E28);
    EXPECT_EQ(Item::MakePackedId(1, 2, 15, 5), 0xF145);
}

// A constructor cannot return null as the factories do, so failure shows in the object itself: no
// row, identity 0 and the plain kind. Code that builds an Item directly has to test row before
// using it.
TEST_F(ItemTest, BadRowIndexOrNameLeavesAnEmptyItem) {
    struct Case {
        int row;
        const char* name;  // by name when set
        const char* log;
    };
    // The row count is the first index past the end of the table, -1 lies before its start, and
    // 300 would not even fit the eight row bits of a code.
    const std::vector<Case> cases = {
        {g_staticData.GetRowCount(CStaticData::MagicItems), nullptr, "Error - creating invalid Item"},
        {300, nullptr, "Error - creating invalid Item"},
        {-1, nullptr, "Error - creating invalid Item"},
        {0, "No Such Potion", "Invalind Item No Such Potion - no such ID"},
        // Name lookups are exact.
        {0, "potion small healing", "Invalind Item potion small healing - no such ID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        services.ClearCalls();
        ItemPtr item(c.name ? new Item(std::string(c.name)) : new Item(14, c.row));
        EXPECT_EQ(item->row, nullptr);
        EXPECT_EQ(item->identity, 0);
        EXPECT_EQ(item->kind, Item::kPlain);
        EXPECT_TRUE(Logged(c.log));
    }
}

// ----------------------------------------------------------- kinds, price

TEST_F(ItemTest, KindComesFromTheStartOfTheRowName) {
    // The word has to open the row name: Old Potion Flask contains Potion and is still plain.
    // SuperScroll is a second opening that counts as a scroll. The code class is 14 whatever the
    // kind.
    const std::vector<std::pair<const char*, int>> cases = {
        {"Potion Body", Item::kPotion},     {"Book Fire", Item::kBook},
        {"Scroll Heal", Item::kScroll},     {"SuperScroll Fire_Ball", Item::kScroll},
        {"Old Potion Flask", Item::kPlain}, {"Lucky Charm", Item::kPlain},
    };
    for (const auto& [name, kind] : cases) {
        // The braces matter: with parentheses this line would declare a function taking a
        // std::string called name, not an item.
        Item item{std::string(name)};
        EXPECT_EQ(item.kind, kind) << name;
        EXPECT_EQ(item.GetCodeClass(), 14) << name;
    }
}

TEST_F(ItemTest, PlainPricesComeFromTheRowAndBooksFromTheTaughtSpell) {
    // A book's price comes from column 21 of the spell it teaches, so the expected value is read
    // from the Spells table instead of being written out.
    const TableLine* fireArrow = g_staticData.GetRow(CStaticData::Spells, Row(CStaticData::Spells, "Fire_Arrow"));
    struct Case {
        const char* name;
        int32_t price;
    };
    const std::vector<Case> cases = {
        {"Book Fire", fireArrow->Column(21)},
        {"Scroll Heal", 100},
        // Effects do not price plain items.
        {"Lucky Charm", 300},
        {"Potion Body", 900},
    };
    for (const auto& c : cases) {
        Item item{std::string(c.name)};
        EXPECT_EQ(item.value, c.price) << c.name;
    }
    // Guards the first case: if both prices were 600, it would pass whichever of the two was used.
    EXPECT_NE(fireArrow->Column(21), 600) << "the fixture must tell the book's own price apart";
}

// ---------------------------------------------------------------- stacks

TEST_F(ItemTest, SameAsAndStacking) {
    // Builds names such as Lucky Charm {defence=2}. The check inside is EXPECT and not ASSERT,
    // because a fatal assertion returns without a value and cannot be used in a function that
    // returns one.
    auto withEffect = [](const char* name, const char* text) {
        auto* item = CreateItemFromName(std::string(name) + " {" + text + "}");
        EXPECT_NE(item, nullptr) << name;
        return ItemPtr(item);
    };
    struct Case {
        const char* what;
        ItemPtr a, b;
        bool same;
    };
    // Case holds unique pointers and cannot be copied, and an initializer list would copy its
    // elements. Each case is therefore pushed on its own and moved in.
    std::vector<Case> cases;
    // Potions of one row match whatever their effects are, here 20 against 99. The charms below
    // show that other plain items need equal effects and values too.
    cases.push_back({"potions of one row with other effects", withEffect("Potion Small Healing", "health=20"),
                     withEffect("Potion Small Healing", "health=99"), true});
    cases.push_back({"charms with other values", withEffect("Lucky Charm", "defence=2"),
                     withEffect("Lucky Charm", "defence=3"), false});
    cases.push_back({"charms alike", withEffect("Lucky Charm", "defence=2"), withEffect("Lucky Charm", "defence=2"),
                     true});
    cases.push_back({"one charm has more", withEffect("Lucky Charm", "defence=2"),
                     withEffect("Lucky Charm", "defence=2, body=1"), false});
    cases.push_back({"other rows", withEffect("Potion Small Healing", "health=20"),
                     withEffect("Potion Small Mana", "health=20"), false});
    cases.push_back({"plain sword and magic sword", ItemPtr(CreateItemFromName("Iron Long Sword")),
                     withEffect("Iron Long Sword", "tohit=1"), false});
    for (const auto& c : cases) {
        EXPECT_EQ(c.a->SameAs(*c.b), c.same) << c.what;
        // Asked both ways round because a comparison that walked just one side's effects would
        // accept a charm whose effects are a part of the other's.
        EXPECT_EQ(c.b->SameAs(*c.a), c.same) << c.what;
    }
}

// Splitting moves one piece out of a stack of 5, leaving 4 and 1, and the total stays the same.
// The piece is a new object that the caller owns.
TEST_F(ItemTest, SplitOneTakesOnePieceWithCopiesOfTheEffects) {
    ItemPtr stack(CreateItemFromName("Lucky Charm {defence=2, body=1}"));
    stack->count = 5;
    ItemPtr piece(stack->SplitOne());
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(stack->count, 4);
    EXPECT_EQ(piece->count, 1);
    EXPECT_TRUE(piece->SameAs(*stack));
    // The effects are equal in value but must be separate objects, or the two items would share
    // one list entry and a change to one would show in the other.
    EXPECT_NE(piece->effects.GetFirst(), stack->effects.GetFirst());

    // The piece must keep the run-time class of its source, not become a plain Item.
    ItemPtr sword(CreateItemFromName("Steel Long Sword"));
    sword->count = 2;
    ItemPtr other(sword->SplitOne());
    EXPECT_STREQ(other->GetRuntimeClass()->m_lpszClassName, "Weapon");
}

// A stack of one or none has nothing to split off: the result is null and the count stays as it
// was. The names mix a potion with equipment so that more than one class is held to the rule.
TEST_F(ItemTest, SplitOneRefusesFewerThanTwo) {
    for (uint16_t n : {uint16_t{1}, uint16_t{0}}) {
        for (const char* name : {"Potion Small Healing", "Iron Helm", "Iron Buckler", "Iron Axe"}) {
            ItemPtr item(CreateItemFromName(name));
            ASSERT_NE(item, nullptr) << name;
            item->count = n;
            EXPECT_EQ(item->SplitOne(), nullptr) << name << " x" << n;
            EXPECT_EQ(item->count, n) << name;
        }
    }
}

// ---------------------------------------------------------------- use

TEST_F(ItemTest, UseOnALivingUnitUsesThePotionUp) {
    struct Case {
        const char* name;
        bool saves;  // attribute potions write the hero at once
    };
    for (const Case c : {Case{"Potion Body", true}, Case{"Potion Spirit", true}, Case{"Potion Small Healing", false}}) {
        services.ClearCalls();
        Unit unit;
        // The item is a bare pointer on purpose. A null result from Use means that it has been
        // used up, so a smart pointer here would free it a second time.
        auto* item = new Item(std::string(c.name));
        EXPECT_EQ(item->Use(&unit), nullptr) << c.name;
        EXPECT_EQ(services.CallsNamed("SaveCharacter").size(), c.saves ? 1u : 0u) << c.name;
    }
}

TEST_F(ItemTest, UseOnADeadUnitKeepsTheItem) {
    Unit unit;
    // Zero hit points make the unit dead. Use then returns the same item, which is still the
    // caller's to free, and nothing is saved.
    unit.hitPoints = 0;
    ItemPtr potion(new Item(std::string("Potion Body")));
    EXPECT_EQ(potion->Use(&unit), potion.get());
    EXPECT_TRUE(services.CallsNamed("SaveCharacter").empty());
}

TEST_F(ItemTest, TimedPotionsWearOff) {
    using Field = int16_t& (*)(Unit&);
    // field picks the bonus to watch. A lambda without captures converts to a plain function
    // pointer, so one loop can check different members of Unit.
    struct Case {
        const char* name;
        Field field;
        int16_t gain;
    };
    const Case cases[] = {
        {"Potion Health Regeneration", [](Unit& u) -> int16_t& { return u.bonus.hitPointRegenBonus; }, 5},
        {"Potion Mana Regeneration", [](Unit& u) -> int16_t& { return u.bonus.manaRegenBonus; }, 5},
        {"Potion Antidote", [](Unit& u) -> int16_t& { return u.bonus.defenceBonus.protection[2]; }, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unit unit;
        unit.flags |= Unit::kMage;
        (new Item(std::string(c.name)))->Use(&unit);
        EXPECT_EQ(c.field(unit), c.gain);
        (new Item(std::string(c.name)))->Use(&unit);
        EXPECT_EQ(c.field(unit), c.gain) << "a second one refreshes the first";
        // The second potion must not add an effect of its own; two entries would each take their
        // gain back later, though it was given once.
        ASSERT_EQ(unit.effects.GetCount(), 1);
        // Ticks the effect by hand until it expires. The bonus has to be back at 0 by then,
        // without the effect being taken out of the unit's list.
        Effect* kept = unit.effects.GetFirst();
        while (!kept->IsExpired()) kept->Tick(&unit);
        EXPECT_EQ(c.field(unit), 0);
    }
}

TEST_F(ItemTest, PlainItemsCannotBeTakenOff) {
    Unit unit;
    Item item(std::string("Lucky Charm"));
    // The item comes back unchanged in ownership, and the mistake is only logged.
    EXPECT_EQ(item.TakeOff(&unit), &item);
    EXPECT_TRUE(Logged("Unknown item takeoff"));
}

// --------------------------------------------------------- magic effects

TEST_F(ItemTest, AddMagicEffectReplacesTheValueOrRefusesAMismatch) {
    // The sword starts with tohit=2. Adding tohit=7 overwrites the amount and does not sum to 9 or
    // add a second entry.
    ItemPtr sword(CreateItemFromName("Iron Long Sword {tohit=2}"));
    sword->AddMagicEffect(ParseEffect("tohit=7"));
    ASSERT_EQ(sword->effects.GetCount(), 1);
    EXPECT_EQ(sword->effects.GetFirst()->amount, 7);

    // tohit suits fighter items only, mana mage items only.
    sword->AddMagicEffect(ParseEffect("mana=5"));
    EXPECT_EQ(EffectCodes(*sword), std::vector<int32_t>{kEffectToHit});
    // body suits both.
    sword->AddMagicEffect(ParseEffect("body=1"));
    EXPECT_EQ(EffectCodes(*sword), (std::vector<int32_t>{kEffectToHit, kEffectBody}));
    // A null effect, as a caller might pass on, is ignored and the list keeps its two entries.
    sword->AddMagicEffect(nullptr);
    EXPECT_EQ(sword->effects.GetCount(), 2);
}

TEST_F(ItemTest, CastSpellEffectIsFoundAmongOthers) {
    // The cast effect stands second, so the search has to go past body to find it.
    ItemPtr staff(CreateItemFromName("Iron Staff {body=1, castSpell=Fire_Arrow:20}"));
    ASSERT_NE(staff->FindCastSpellEffect(), nullptr);
    EXPECT_EQ(staff->FindCastSpellEffect()->code, kEffectCastSpell);
    ItemPtr plain(CreateItemFromName("Iron Staff {body=1}"));
    EXPECT_EQ(plain->FindCastSpellEffect(), nullptr);
}

TEST_F(ItemTest, AllowedCombinationFollowsTheRowMasks) {
    // masks.txt allows the listed metals for swords, and no wood.
    ItemPtr steel(CreateItemFromName("Steel Long Sword"));
    // Creation does not apply the masks: the wooden sword exists, and only IsAllowedCombination
    // turns it down. A caller that wants allowed items must ask.
    ItemPtr wood(CreateItemFromName("Wood Long Sword"));
    EXPECT_TRUE(steel->IsAllowedCombination());
    EXPECT_FALSE(wood->IsAllowedCombination());
    // An item built without name or code counts as not allowed, and asking it must not fail.
    EXPECT_FALSE(Item().IsAllowedCombination());
}

}  // namespace
