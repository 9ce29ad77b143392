/*
 * Checks effects from the text they are written in, through being put on and taken off a unit, to
 * their costs, rolls and archive form. The tests on units build an Effect, act on a TestUnit
 * through Apply, Wear, Attach or Tick, and compare the unit's fields or Take snapshots with what
 * they should be. Calls that effects send outward land in a RecordingServices and in the caster's
 * hooks list, where tests count them. Tests on the EffectTest fixture share the global
 * g_staticData, which SetUp fills with uniform rows; a test that needs other numbers changes a row
 * before it asks for a cost or an amount.
 */
#include "world/effect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/archive.h"
#include "platform/file.h"
#include "resources/random.h"
#include "resources/static_data.h"
#include "services/recording_services.h"
#include "tests/support/log_capture.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "worldmap/unit_path_state.h"

namespace {

// A unit whose kind the test chooses, and which records the hooks effects call.
class TestUnit : public Unit {
public:
    // Lends the unit its own path state when the base class made none, so that turn rate effects
    // have a field to change. The stats are fixed numbers that the expected values below are
    // worked out from.
    explicit TestUnit(bool humanoid = false, bool mage = false) : humanoid_(humanoid) {
        if (mage) flags |= kMage;
        if (!pathState) {
            pathState = &ownPath_;
            borrowedPath_ = true;
        }
        body = reaction = mind = spirit = 30;
        speed = 10;
        // Hit points start at 20 of 30 and mana at 10 of 20, so a gain of 3 stays below both
        // maxima and a small loss stays above zero.
        maxHitPoints = 30;
        hitPoints = 20;
        maxMana = 20;
        mana = 10;
        scanRange = 1280;
        // Defence, absorption and protection start at 5 in both the unit's own record and its
        // bonus record. An undo that set a field to zero instead of subtracting would then show up
        // in the snapshot.
        defence.defence = 5;
        defence.absorption = 5;
        for (auto& p : defence.protection) p = 5;
        for (auto& p : bonus.defenceBonus.protection) p = 5;
        bonus.defenceBonus.defence = 5;
        bonus.defenceBonus.absorption = 5;
        // Above the old reset threshold: an effect must not lose it.
        bonus.speedBonus = 30;
        // Derived fields settled, so that a snapshot compares like with like.
        RecalcStats();
    }
    // Members are destroyed before the base class destructor runs, so the borrowed pointer is
    // cleared here; otherwise ~Unit would hold a pointer to the dead ownPath_.
    ~TestUnit() override {
        if (borrowedPath_) pathState = nullptr;
    }
    int IsHumanoid() const override { return humanoid_ ? 1 : 0; }
    // Keeps the record and returns the preset damageToDeal without touching hit points, so a drop
    // in hit points seen by a test comes from the effect's own code.
    int TakeDamage(const ParamTotals& record, Unit*) override {
        lastDamage = record;
        return damageToDeal;
    }
    void OnDamaged(Unit* victim, int damage, int skill) override { hooks.push_back({victim, damage, skill}); }

    // One OnDamaged call as the caster received it. The victim pointer is only compared with an
    // address and is not owned.
    struct Hook {
        Unit* victim;
        int damage;
        int skill;
    };
    std::vector<Hook> hooks;
    int damageToDeal = 0;
    ParamTotals lastDamage;

private:
    bool humanoid_;
    // Set only when the constructor lent ownPath_; a path state that the base class made is left
    // alone by the destructor.
    bool borrowedPath_ = false;
    UnitPathState ownPath_;
};

// Every field an effect may touch, by name, so that a failure says which.
using Snapshot = std::vector<std::pair<std::string, int64_t>>;

// Entries are added in a fixed order and number for any unit, which Changed relies on to pair them
// by index. A null pathState or spellbook is recorded as -1, so gaining or losing one counts as a
// change. The unit's changeMask is not included; tests that care about it check it apart.
Snapshot Take(const Unit& u) {
    Snapshot s;
    auto add = [&s](const std::string& name, int64_t v) { s.emplace_back(name, v); };
    add("body", u.body);
    add("mind", u.mind);
    add("reaction", u.reaction);
    add("spirit", u.spirit);
    add("speed", u.speed);
    add("capacity", u.capacity);
    add("hitPoints", u.hitPoints);
    add("maxHitPoints", u.maxHitPoints);
    add("mana", u.mana);
    add("maxMana", u.maxMana);
    add("scaledMaxMana", u.scaledMaxMana);
    add("scanRange", u.scanRange);
    add("activeSpells", u.activeSpells);
    add("flags", u.flags);
    add("turnRate", u.pathState ? u.pathState->turnRate : -1);
    add("spells", u.spellbook ? static_cast<int64_t>(u.spellbook->spells.size()) : -1);
    add("defence", u.defence.defence);
    add("absorption", u.defence.absorption);
    for (int i = 0; i < 6; ++i) add("protection" + std::to_string(i), u.defence.protection[i]);
    const StatBonus& b = u.bonus;
    add("bodyBonus", b.bodyBonus);
    add("mindBonus", b.mindBonus);
    add("reactionBonus", b.reactionBonus);
    add("spiritBonus", b.spiritBonus);
    add("speedBonus", b.speedBonus);
    add("capacityBonus", b.capacityBonus);
    add("maxHitPointBonus", b.maxHitPointBonus);
    add("hitPointRegenBonus", b.hitPointRegenBonus);
    add("maxManaBonus", b.maxManaBonus);
    add("manaRegenBonus", b.manaRegenBonus);
    add("scanRangeBonus", b.scanRangeBonus);
    add("bonus.toHit", b.attackBonus.toHit);
    for (int i = 0; i < 6; ++i) add("bonus.skill" + std::to_string(i), b.attackBonus.skill[i]);
    add("bonus.damageMin", b.attackBonus.damageMin);
    add("bonus.damageRange", b.attackBonus.damageRange);
    add("bonus.magicMin", b.attackBonus.magicMin);
    add("bonus.magicRange", b.attackBonus.magicRange);
    add("bonus.magicElement", b.attackBonus.magicElement);
    add("bonus.defence", b.defenceBonus.defence);
    add("bonus.absorption", b.defenceBonus.absorption);
    for (int i = 0; i < 6; ++i) add("bonus.protection" + std::to_string(i), b.defenceBonus.protection[i]);
    // Whatever is not named above, as raw bytes.
    auto raw = [&add](const std::string& name, const void* p, size_t n) {
        // Copies whole records byte by byte, including any padding, so only snapshots of the same
        // object can be expected to match. The '[' in the names marks these entries for Changed to
        // skip.
        const auto* bytes = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) add(name + "[" + std::to_string(i) + "]", bytes[i]);
    };
    raw("attack", &u.attack, sizeof u.attack);
    raw("baseAttack", &u.baseAttack, sizeof u.baseAttack);
    raw("bonusRecord", &u.bonus, sizeof u.bonus);
    raw("defenceRecord", &u.defence, sizeof u.defence);
    return s;
}

// The names whose values differ, space-separated in snapshot order; raw
// bytes are left out.
std::string Changed(const Snapshot& before, const Snapshot& after) {
    std::string out;
    // Walks by the index of the first snapshot without checking the second one's length, so both
    // must come from Take. A named field must not have '[' in its name, or its change would go
    // unreported here.
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i].second != after[i].second && before[i].first.find('[') == std::string::npos)
            out += (out.empty() ? "" : " ") + before[i].first;
    return out;
}

// Builds an effect without the parser. The spell number goes into type, and 0 there stands for an
// effect that no spell made, such as one from an item.
Effect MakeEffect(int code, int32_t amount, uint8_t kind = Effect::kPermanent, int remaining = 0, int spell = 0) {
    Effect e;
    e.code = static_cast<uint8_t>(code);
    e.durationKind = kind;
    e.amount = amount;
    // Must follow the assignment to amount, because the count lives in the high half of that word:
    // amount 20 with 160 remaining is 160 << 16 | 20. Set the other way round, the amount would
    // wipe the count. Cast-spell effects also use the high half whatever their kind, but get
    // nothing here; tests call SetRemaining on them.
    if (kind & (Effect::kTimed | Effect::kContinuous | Effect::kCharges)) e.SetRemaining(remaining);
    e.type = static_cast<uint16_t>(spell);
    return e;
}

// Magic rows: cost per unit, least, greatest; spell rows: price and power factors.
class EffectTest : public ::testing::Test {
protected:
    // Clears first, so that rows left in the global by another suite cannot leak into the expected
    // numbers.
    void SetUp() override {
        g_staticData.Clear();
        g_staticData.magic.resize(kEffectCodeCount);
        for (auto& row : g_staticData.magic) row.values = {10, 1, 50};
        // Thirty rows make 0 to 29 the indexes that exist; the teaching test uses 30 as the first
        // one past the end.
        g_staticData.spells.resize(30);
        for (auto& row : g_staticData.spells) {
            row.values.assign(22, 0);
            // Column 20 is the price factor and column 21 the power factor. They differ so that a
            // mix-up of the two changes the result.
            row.values[20] = 5;
            row.values[21] = 7;
        }
    }
    void TearDown() override { g_staticData.Clear(); }

    // Replaces the whole row, so an empty list gives a row with no columns. The code is used as an
    // index unchecked and must be below kEffectCodeCount.
    void SetMagic(int code, std::vector<int32_t> columns) { g_staticData.magic[static_cast<size_t>(code)].values = std::move(columns); }

    // Never handed to an effect or unit by the tests: it receives their reports and log lines
    // simply by existing during the test.
    RecordingServices services;
};

// ---------------------------------------------------------------- the text

struct ParseCase {
    const char* entry;
    bool parses;
    int code = 0;
    uint8_t kind = 0;
    int32_t amount = 0;  // low half for counted effects
    // Durations, continuous counts and charges are stored at 16 per unit written, so "duration 10"
    // gives 160. The power of a cast spell shares the place but is stored as written, so ":20"
    // stays 20.
    int remaining = 0;
    // In these rows a stat entry without a modifier gets 50 times its amount: 5 gives 250 and -3
    // gives -150, held at INT32_MAX. With a modifier it stays 0, even when that modifier is
    // "permanent".
    int32_t value = 0;
};

// Runs without the fixture, so no rule rows are set up for the parser. Damage entries pack the
// minimum in the low byte and the range in the next: 3-7 becomes 3 | 4 << 8, which is 1027. That
// is why 7-3 (range -4) and 200-600 (range 400) are refused. A counted effect has two 16-bit
// halves, so "duration 5000" (80000 once scaled) and an amount of 70000 are refused too, while an
// uncounted amount that is too large is clamped.
TEST(EffectTextTest, EntriesParseToCodeAmountAndDuration) {
    const ParseCase cases[] = {
        {"body=5", true, kEffectBody, Effect::kPermanent, 5, 0, 250},
        {"  BODY = 5 ", true, kEffectBody, Effect::kPermanent, 5, 0, 250},
        {"mind=-3", true, kEffectMind, Effect::kPermanent, -3, 0, -150},
        {"protectionfire=20:duration 10", true, 21, Effect::kTimed, 20, 160, 0},
        {"speed=-4 : continuous 2", true, kEffectSpeed, Effect::kContinuous, -4, 32, 0},
        {"health=10:charges 3", true, kEffectHealth, Effect::kCharges, 10, 48, 0},
        {"health=10:singleuse", true, kEffectHealth, Effect::kSingleUse, 10, 0, 0},
        {"body=5:permanent", true, kEffectBody, Effect::kPermanent, 5, 0, 0},
        {"body=5:sometimes", true, kEffectBody, Effect::kPermanent, 5, 0, 0},
        {"castSpell=Fire_Arrow:20", true, kEffectCastSpell, Effect::kPermanent, 1, 20, 0},
        {"castspell=fire_arrow:+25 power", true, kEffectCastSpell, Effect::kPermanent, 1, 25, 0},
        {"castspell=heal", true, kEffectCastSpell, Effect::kPermanent, 24, 0, 0},
        {"teachSpell=Fire_Arrow", true, kEffectTeachSpell, Effect::kPermanent, 1, 0, 0},
        {"teachspell=unused_spell_0", true, kEffectTeachSpell, Effect::kPermanent, 0, 0, 0},
        {"damagefire=3-7", true, kEffectDamageFire, Effect::kPermanent, 3 | 4 << 8, 0, 0},
        {"damage = 2 - 2", true, kEffectDamage, Effect::kPermanent, 2, 0, 0},
        {"damageastral=5", true, kEffectDamageAstral, Effect::kPermanent, 0, 0, 0},
        {"body=x", true, kEffectBody, Effect::kPermanent, 0, 0, 0},
        {"body=12abc", true, kEffectBody, Effect::kPermanent, 12, 0, 600},
        {"body=99999999999", true, kEffectBody, Effect::kPermanent, INT32_MAX, 0, INT32_MAX},
        {"protectionfire=20:duration", true, 21, Effect::kTimed, 20, 0, 0},
        // Malformed: no effect, never a crash.
        {"", false},
        {"body", false},
        {"strength=5", false},
        {"unused_value_0=5", false},
        {"=5", false},
        {"castspell=no_such_spell:20", false},
        {"castspell=fire_arrow:99999999", false},
        {"damagefire=7-3", false},
        {"damagefire=200-600", false},
        {"body=5:duration -1", false},
        {"body=5:duration 5000", false},
        {"body=70000:duration 2", false},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.entry);
        std::string why;
        // ParseEffect returns a new object that the caller must delete, or null for a malformed
        // entry.
        std::unique_ptr<Effect> e(ParseEffect(c.entry, &why));
        ASSERT_EQ(e != nullptr, c.parses) << why;
        if (!e) {
            // A refusal has to say why, since the list parser puts that reason in its log line.
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_EQ(e->code, c.code);
        EXPECT_EQ(e->durationKind, c.kind);
        // The high half is a count only where one shares the word.
        const bool counted = e->HasRemaining() || c.code == kEffectCastSpell;
        EXPECT_EQ(counted ? e->GetAmount16() : e->amount, c.amount);
        EXPECT_EQ(counted ? e->GetRemaining() : 0, c.remaining);
        EXPECT_EQ(e->value, c.value);
        // Text never sets the spell or the caster; these belong to effects made by casting.
        EXPECT_EQ(e->type, 0);
        EXPECT_EQ(e->source, nullptr);
    }
}

// The count comes back as written; the factor of 16 is applied later by ParseEffect, so "charges
// 5" is 5 here. The keyword may stand after other words, and an unknown modifier falls back to
// permanent.
TEST(EffectTextTest, DurationModifiers) {
    const struct {
        const char* modifier;
        uint8_t kind;
        int32_t count;
    } cases[] = {
        {" permanent ", Effect::kPermanent, -7}, {"singleuse", Effect::kSingleUse, -7},
        {"charges 5", Effect::kCharges, 5},      {"duration\t12", Effect::kTimed, 12},
        {"continuous  3", Effect::kContinuous, 3}, {"long duration 4", Effect::kTimed, 4},
        {"duration", Effect::kTimed, 0},         {"forever", Effect::kPermanent, -7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modifier);
        // The marker -7 shows whether the count was written at all: permanent, single-use and
        // unknown modifiers leave it alone, whereas "duration" without a number sets it to 0.
        int32_t count = -7;
        EXPECT_EQ(ParseEffectDuration(c.modifier, count), c.kind);
        EXPECT_EQ(count, c.count);
    }
}

// One bad entry does not cost the others, and the return value is the number of effects added.
// Blank entries between commas are dropped in silence, which is why exactly one line is logged,
// for foo=2.
TEST(EffectTextTest, ListKeepsGoodEntriesAndLogsTheRest) {
    LogCapture log(platform::LogLevel::Warning);
    EffectSet set;
    EXPECT_EQ(ParseEffectList(" Body=1, foo=2, mind=3 ,, ", set), 2);
    ASSERT_EQ(set.GetCount(), 2);
    EXPECT_EQ(set.GetFirst()->code, kEffectBody);
    EffectSetIterator it;
    // First already returns the first effect, so the following Next gives the second.
    it.First(set);
    EXPECT_EQ(it.Next()->code, kEffectMind);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.Has("\"foo=2\"")) << log.lines[0];
    EXPECT_TRUE(log.Has("unknown key")) << log.lines[0];

    EffectSet empty;
    EXPECT_EQ(ParseEffectList("", empty), 0);
    EXPECT_EQ(ParseEffectList(",,,", empty), 0);
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(EffectTextTest, ConstructorFromTextTakesTheParseOrStaysEmpty) {
    Effect good("protectionwater=15:duration 2");
    EXPECT_EQ(good.code, 22);
    EXPECT_EQ(good.durationKind, Effect::kTimed);
    EXPECT_EQ(good.GetAmount16(), 15);
    EXPECT_EQ(good.GetRemaining(), 32);

    // The modifier is well formed, but the key is not known, so nothing of the entry is taken
    // over, not even the timed kind.
    Effect bad("nonsense=1:duration 2");
    EXPECT_EQ(bad.code, 0);
    EXPECT_EQ(bad.durationKind, 0);
    EXPECT_EQ(bad.amount, 0);
    EXPECT_EQ(bad.type, 0);
}

// A keyword's place in the table is its code, so a repeated keyword would leave two codes sharing
// one name; insert reports that through second.
TEST(EffectTextTest, KeywordTableHasEveryCodeAndSpell) {
    std::set<std::string> seen;
    for (const char* k : g_EffectKeyTable) EXPECT_TRUE(seen.insert(k).second) << k;
    EXPECT_EQ(FindEffectKeyword("damagebonus"), kEffectDamageBonus);
    EXPECT_EQ(FindEffectKeyword("absorbtion"), kEffectAbsorption);
    EXPECT_EQ(FindSpellKeyword("slow"), 29);
    // The lookup is exact about case. ParseEffect accepts "Fire_Arrow" only because the text is
    // lowered before it gets here, so other callers must do the same.
    EXPECT_EQ(FindSpellKeyword("Slow"), -1);
    EXPECT_EQ(FindSpellKeyword("body"), -1);
}

// ---------------------------------------------------------------- Apply

enum Kind { kMonster, kMageMonster, kHumanoid };

// The field names must be listed in Take's order, separated by single spaces, because they are
// compared as one string. The mask is compared whole, so a row with 0 demands that no bit is set.
struct ApplyCase {
    int code;
    Kind kind;
    const char* changed;
    uint32_t mask;
};

// The kind decides where an amount lands. Defence, absorption, speed and scan range go into a
// monster's own field but into a humanoid's bonus record. Fighter skill codes work only on units
// without the mage flag and mage skill codes only on those with it, although both write the same
// skill array. Mana maximum and regeneration need a mage as well.
TEST_F(EffectTest, ApplyChangesTheFieldsOfItsCode) {
    const ApplyCase cases[] = {
        {kEffectUnused, kMonster, "", 0},
        {kEffectPrice, kMonster, "", 0},
        {kEffectBody, kMonster, "body bodyBonus", 0x20030009},
        {kEffectMind, kMonster, "mind mindBonus", 0x20040000},
        {kEffectReaction, kMonster, "reaction reactionBonus", 0x20074000},
        {kEffectSpirit, kMonster, "spirit spiritBonus", 0x2100000A},
        {kEffectHealth, kMonster, "hitPoints", 0x1},
        {kEffectHealthMax, kMonster, "hitPoints maxHitPointBonus", 0x9},
        {kEffectHealthRegeneration, kMonster, "hitPointRegenBonus", 0},
        {kEffectMana, kMonster, "mana", 0x2},
        {kEffectManaMax, kMageMonster, "mana maxManaBonus", 0xA},
        {kEffectManaMax, kMonster, "", 0},
        {kEffectManaRegeneration, kMageMonster, "manaRegenBonus", 0},
        {kEffectManaRegeneration, kMonster, "", 0},
        {kEffectToHit, kMonster, "bonus.toHit", 0x10000},
        {kEffectDamageMin, kMonster, "bonus.damageMin", 0x20000},
        {kEffectDamage, kMonster, "bonus.damageMin", 0x20000},
        {kEffectDamageBonus, kMonster, "bonus.damageMin", 0x20000},
        {kEffectDamageMax, kMonster, "bonus.damageRange", 0x20000},
        {kEffectDefence, kMonster, "defence", 0x4000},
        {kEffectDefence, kHumanoid, "bonus.defence", 0x4000},
        {kEffectAbsorption, kMonster, "absorption", 0x8000},
        {kEffectAbsorption, kHumanoid, "bonus.absorption", 0x8000},
        {kEffectSpeed, kMonster, "speed", 0x80000},
        {kEffectSpeed, kHumanoid, "speedBonus", 0x80000},
        {kEffectRotationSpeed, kMonster, "turnRate", 0},
        {kEffectScanRange, kMonster, "scanRange", 0x40000},
        {kEffectScanRange, kHumanoid, "scanRangeBonus", 0x40000},
        {kEffectProtection0, kMonster, "bonus.protection0", 0x1000000},
        {21, kMonster, "bonus.protection1", 0x1000000},
        {kEffectProtectionAstral, kHumanoid, "bonus.protection5", 0x1000000},
        {kEffectFighterSkill0, kMonster, "bonus.skill0", 0},
        {27, kMonster, "bonus.skill1", 0x30004},
        {kEffectSkillShooting, kHumanoid, "bonus.skill5", 0x30004},
        {27, kMageMonster, "", 0},
        {kEffectMageSkill0, kMageMonster, "bonus.skill0", 0},
        {33, kMageMonster, "bonus.skill1", 0x4},
        {kEffectSkillAstral, kMageMonster, "bonus.skill5", 0x4},
        {33, kMonster, "", 0},
        {kEffectItemLore, kMonster, "", 0},
        {kEffectCastSpell, kMonster, "", 0},
        {kEffectDamageFire, kMonster, "bonus.magicMin bonus.magicRange bonus.magicElement", 0x20000},
        {kEffectDamageAstral, kHumanoid, "bonus.magicMin bonus.magicRange bonus.magicElement", 0x20000},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " kind " + std::to_string(c.kind));
        // A new unit for each row keeps the fields and mask bits of one case out of the next.
        TestUnit unit(c.kind == kHumanoid, c.kind == kMageMonster);
        const Snapshot before = Take(unit);
        Effect e = MakeEffect(c.code, 3 | 4 << 8);
        // Codes that hold a plain number get 3; the rest keep the packed pair of minimum 3 and
        // range 4.
        if (c.code < kEffectDamage || c.code == kEffectDamageBonus) e.amount = 3;
        e.Apply(&unit, +1);
        EXPECT_EQ(Changed(before, Take(unit)), c.changed);
        EXPECT_EQ(unit.changeMask, c.mask);
    }
}

// Runs permanent and timed forms, because the timed one carries 160 in the high half and must undo
// by its low half alone. MakeEffect ignores the 160 for the permanent form.
TEST_F(EffectTest, ApplyingAndUndoingEveryCodeRestoresTheUnit) {
    for (int code = 0; code < 60; ++code) {
        if (code == kEffectTeachSpell) continue;  // one-way; below
        for (Kind kind : {kMonster, kMageMonster, kHumanoid}) {
            for (uint8_t duration : {Effect::kPermanent, Effect::kTimed}) {
                SCOPED_TRACE("code " + std::to_string(code) + " kind " + std::to_string(kind) + " duration " +
                             std::to_string(duration));
                TestUnit unit(kind == kHumanoid, kind == kMageMonster);
                const Snapshot before = Take(unit);
                Effect e = MakeEffect(code, code >= kEffectDamage ? (3 | 4 << 8) : 3, duration, 160);
                e.Apply(&unit, +1);
                e.Apply(&unit, -1);
                // Checked first because it names the fields that differ; the full comparison after
                // it also covers the raw bytes.
                EXPECT_EQ(Changed(before, Take(unit)), "");
                EXPECT_EQ(Take(unit), before);
                // Wear and TakeOff are the same pair for item effects.
                e.Wear(&unit);
                e.TakeOff(&unit);
                EXPECT_EQ(Take(unit), before);
            }
        }
    }
}

// One unit goes through the codes in turn, so a leftover from any of them is still there at the
// final comparison.
TEST_F(EffectTest, NegativeAmountsUndoToo) {
    TestUnit unit(true);
    const Snapshot before = Take(unit);
    // The int{} casts give the braced list a single element type, which the loop needs because 21
    // is an int and the others are enumerators.
    for (int code : {int{kEffectBody}, int{kEffectSpeed}, int{kEffectToHit}, int{kEffectDamageMin}, 21}) {
        Effect e = MakeEffect(code, -2, Effect::kTimed, 32);
        e.Apply(&unit, +1);
        e.Apply(&unit, -1);
    }
    EXPECT_EQ(Take(unit), before);
}

// The sum is stored in full: 40 + 5 is 45, and taking 5 off gives 40 again. If it were clamped on
// the way up, the undo would subtract more than had been added.
TEST_F(EffectTest, SpeedBonusSumStaysExactAboveTheCap) {
    TestUnit unit(true);
    unit.bonus.speedBonus = 40;
    Effect haste = MakeEffect(kEffectSpeed, 5);
    haste.Apply(&unit, +1);
    EXPECT_EQ(unit.bonus.speedBonus, 45);
    haste.Apply(&unit, -1);
    EXPECT_EQ(unit.bonus.speedBonus, 40);
}

// With a count of 0x7000 the whole word is 1879048196, yet body must rise by 4, from 30 to 34. The
// second effect shows that the low half is signed: -1 brings it to 33 rather than adding 65535.
TEST_F(EffectTest, CountedEffectsApplyOnlyTheLowHalf) {
    TestUnit unit;
    Effect timed = MakeEffect(kEffectBody, 4, Effect::kTimed, 0x7000);
    timed.Apply(&unit, +1);
    EXPECT_EQ(unit.body, 34);
    Effect charged = MakeEffect(kEffectBody, -1, Effect::kCharges, 48);
    charged.Apply(&unit, +1);
    EXPECT_EQ(unit.body, 33);
}

// Code 200 is beyond the known ones. The log text is compared exactly, so rewording the message
// breaks this test.
TEST_F(EffectTest, UnknownCodeIsLoggedAndChangesNothing) {
    TestUnit unit;
    const Snapshot before = Take(unit);
    MakeEffect(200, 5).Apply(&unit, +1);
    EXPECT_EQ(Take(unit), before);
    EXPECT_EQ(services.LogLines(), std::vector<std::string>{"Oops - unknown Effect case"});
}

TEST_F(EffectTest, LoreCodesAreLoggedAsNotImplemented) {
    TestUnit unit;
    MakeEffect(kEffectCreatureLore, 5).Apply(&unit, +1);
    EXPECT_EQ(services.LogLines(), std::vector<std::string>{"Effect affects not implemented yet parameter"});
}

// Magic damage has one owner and is replaced, not summed: water's 6 stands in place of fire's 3.
// Taking off fire then finds element 2 instead of its own 1 and leaves the fields alone. Taking
// off water zeroes them.
TEST_F(EffectTest, TakingOffMagicDamageClearsOnlyItsOwnElement) {
    TestUnit unit;
    Effect fire = MakeEffect(kEffectDamageFire, 3 | 4 << 8);
    fire.Wear(&unit);
    EXPECT_EQ(unit.bonus.attackBonus.magicElement, 1);
    // A water weapon worn since then owns the magic damage now.
    Effect water = MakeEffect(kEffectDamageWater, 6 | 1 << 8);
    water.Wear(&unit);
    fire.TakeOff(&unit);
    EXPECT_EQ(unit.bonus.attackBonus.magicElement, 2);
    EXPECT_EQ(unit.bonus.attackBonus.magicMin, 6);
    water.TakeOff(&unit);
    EXPECT_EQ(unit.bonus.attackBonus.magicElement, 0);
    EXPECT_EQ(unit.bonus.attackBonus.magicMin, 0);
    EXPECT_EQ(unit.bonus.attackBonus.magicRange, 0);
}

// Teaching works in one direction: a known spell keeps its Spell object, and undoing does not
// remove it. This is why the test that undoes the codes skips this one.
TEST_F(EffectTest, TeachSpellStoresTheSpellOnce) {
    TestUnit unit(false, true);
    Effect teach = MakeEffect(kEffectTeachSpell, 24);

    teach.Apply(&unit, +1);  // no spellbook: only the mask
    EXPECT_EQ(unit.spellbook, nullptr);
    EXPECT_EQ(unit.changeMask, 0x100000u);

    unit.spellbook = new Spellbook;
    teach.Apply(&unit, +1);
    Spell* taught = unit.spellbook->GetSpell(24);
    ASSERT_NE(taught, nullptr);
    EXPECT_EQ(taught->spellId, 24);
    teach.Apply(&unit, +1);
    EXPECT_EQ(unit.spellbook->GetSpell(24), taught);
    teach.Apply(&unit, -1);
    EXPECT_EQ(unit.spellbook->GetSpell(24), taught);

    // Ids from data are checked before a spell is made.
    for (int32_t bad : {0, 30, 0x1FF, -1}) {
        // Cleared before each id, so that the size check counts the lines of that id alone.
        services.ClearCalls();
        MakeEffect(kEffectTeachSpell, bad).Apply(&unit, +1);
        EXPECT_EQ(services.LogLines().size(), 1u) << bad;
    }
    EXPECT_EQ(unit.spellbook->GetSpell(30), nullptr);
    // The test made this spellbook, so it frees it and clears the pointer before the unit is
    // destroyed.
    delete unit.spellbook;
    unit.spellbook = nullptr;
}

// The spell in type changes how a scan range effect works. The amount is in units of 256: with -2,
// light subtracts it, taking a monster from 1280 to 1792, and darkness adds it, taking a humanoid
// to 768 and its bonus to -512. On the other kind of unit neither does anything.
TEST_F(EffectTest, LightAndDarknessWearAndTakeOffExactly) {
    const struct {
        int spell;
        bool humanoid;
        int scanChange;
        int bonusChange;
    } cases[] = {
        {15, false, 2 * 256, 0},       // light on a monster: scanRange -= amount
        {15, true, 0, 0},              // not on a humanoid
        {14, true, -2 * 256, -2 * 256},  // darkness on a humanoid
        {14, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.spell) + (c.humanoid ? " humanoid" : " monster"));
        TestUnit unit(c.humanoid);
        const Snapshot before = Take(unit);
        Effect e = MakeEffect(kEffectScanRange, -2, Effect::kTimed, 64, c.spell);
        e.Wear(&unit);
        EXPECT_EQ(unit.scanRange, 1280 + c.scanChange);
        EXPECT_EQ(unit.bonus.scanRangeBonus, c.bonusChange);
        e.TakeOff(&unit);
        EXPECT_EQ(Take(unit), before);
    }
}

// ---------------------------------------------------------------- Attach and Tick

TEST_F(EffectTest, AttachKeepsACopyOfALastingEffectUntilItExpires) {
    TestUnit unit(true);
    const Snapshot before = Take(unit);
    // Two ticks of life, from spell 21. The speed bonus starts at 30, so it reads 33 while the
    // effect is on.
    Effect haste = MakeEffect(kEffectSpeed, 3, Effect::kTimed, 2, 21);
    haste.Attach(&unit);

    ASSERT_EQ(unit.effects.GetCount(), 1);
    Effect* kept = unit.effects.GetFirst();
    // The unit holds its own copy, so the caller's effect may go out of scope. The report must
    // carry the address of that copy, since it is the one that lives on.
    EXPECT_NE(kept, &haste);
    EXPECT_EQ(unit.bonus.speedBonus, 33);
    EXPECT_TRUE(unit.HasSpellEffect(21));
    ASSERT_EQ(services.CallsNamed("ReportEffectHang").size(), 1u);
    EXPECT_EQ(services.CallsNamed("ReportEffectHang")[0].ints[0], RecordingServices::Address(kept));
    ASSERT_EQ(services.CallsNamed("ReportUnitChange").size(), 1u);

    kept->Tick(&unit);
    EXPECT_FALSE(kept->IsExpired());
    EXPECT_EQ(kept->GetRemaining(), 1);
    kept->Tick(&unit);
    EXPECT_TRUE(kept->IsExpired());
    // The snapshot includes activeSpells, so this also proves that the mark of spell 21 went away
    // when the effect ran out.
    EXPECT_EQ(Take(unit), before);
    EXPECT_EQ(services.CallsNamed("ReportEffectGone").size(), 1u);
    EXPECT_EQ(services.CallsNamed("ReportUnitChange").size(), 2u);
    // Expired: further ticks do nothing (the unit removes it).
    kept->Tick(&unit);
    EXPECT_EQ(services.CallsNamed("ReportEffectGone").size(), 1u);
}

// A permanent effect is not a lasting one: Attach puts it on, reports the change with the same
// mask that Apply sets for health, and stores nothing. A second use therefore simply adds again,
// 25 to 30.
TEST_F(EffectTest, AttachWearsAPotionOnceWithoutKeepingIt) {
    TestUnit unit;
    Effect potion = MakeEffect(kEffectHealth, 5);
    potion.Attach(&unit);
    EXPECT_EQ(unit.hitPoints, 25);
    EXPECT_TRUE(unit.effects.IsEmpty());
    EXPECT_EQ(unit.activeSpells, 0u);
    ASSERT_EQ(services.CallsNamed("ReportUnitChange").size(), 1u);
    EXPECT_EQ(services.CallsNamed("ReportUnitChange")[0].ints[2], 0x1);
    potion.Attach(&unit);
    EXPECT_EQ(unit.hitPoints, 30);  // not above the maximum
}

// The second spell removes the first and is then dropped itself. The amounts are not netted: -20
// against 30 leaves the unit as it was, not 10 better. Only one effect was ever hung, so only one
// is reported gone.
TEST_F(EffectTest, BlessAndCurseCancel) {
    TestUnit unit(true);
    const Snapshot before = Take(unit);
    MakeEffect(kEffectToHit, -20, Effect::kTimed, 160, 28).Attach(&unit);
    ASSERT_EQ(unit.effects.GetCount(), 1);
    EXPECT_TRUE(unit.HasSpellEffect(28));

    MakeEffect(kEffectToHit, 30, Effect::kTimed, 160, 20).Attach(&unit);
    EXPECT_TRUE(unit.effects.IsEmpty());
    EXPECT_FALSE(unit.HasSpellEffect(28));
    EXPECT_FALSE(unit.HasSpellEffect(20));
    EXPECT_EQ(Take(unit), before);
    EXPECT_EQ(services.CallsNamed("ReportEffectGone").size(), 1u);
}

// The same spell does not stack. The kept effect takes the new amount, so the bonus is 30 + 4 and
// not 30 + 2 + 4, but it keeps its count of 100 over the new 50. The object stays the same, hence
// a single hang report.
TEST_F(EffectTest, SecondCastOfASpellRefreshesTheFirst) {
    TestUnit unit(true);
    MakeEffect(kEffectSpeed, 2, Effect::kTimed, 100, 21).Attach(&unit);
    MakeEffect(kEffectSpeed, 4, Effect::kTimed, 50, 21).Attach(&unit);
    ASSERT_EQ(unit.effects.GetCount(), 1);
    Effect* kept = unit.effects.GetFirst();
    EXPECT_EQ(kept->GetAmount16(), 4);
    EXPECT_EQ(kept->GetRemaining(), 100);
    EXPECT_EQ(unit.bonus.speedBonus, 34);
    EXPECT_EQ(services.CallsNamed("ReportEffectHang").size(), 1u);
}

// Effects with type 0 have no spell to match on, so they are stored side by side: body goes from
// 30 to 32 and fire protection from 5 to 15. They also send no hang report.
TEST_F(EffectTest, DifferentItemPotionsAreKeptApart) {
    TestUnit unit;
    MakeEffect(kEffectBody, 2, Effect::kTimed, 100).Attach(&unit);
    MakeEffect(21, 10, Effect::kTimed, 100).Attach(&unit);
    EXPECT_EQ(unit.effects.GetCount(), 2);
    EXPECT_EQ(unit.body, 32);
    EXPECT_EQ(unit.bonus.defenceBonus.protection[1], 15);
    EXPECT_TRUE(services.CallsNamed("ReportEffectHang").empty());
}

// A count of kEndless is never stepped down, which makes kEndless - 1 the longest finite count; it
// expires after exactly that many ticks. Neither effect is put on first, and the unit's stats are
// not checked.
TEST_F(EffectTest, EndlessEffectsNeverRunOut) {
    TestUnit unit;
    Effect e = MakeEffect(kEffectBody, 1, Effect::kTimed, Effect::kEndless);
    for (int i = 0; i < 20000; ++i) e.Tick(&unit);
    EXPECT_FALSE(e.IsExpired());
    EXPECT_EQ(e.GetRemaining(), Effect::kEndless);

    Effect last = MakeEffect(kEffectBody, 1, Effect::kTimed, Effect::kEndless - 1);
    for (int i = 0; i < Effect::kEndless - 1; ++i) last.Tick(&unit);
    EXPECT_TRUE(last.IsExpired());
}

// The parser accepts a count of 0. The first tick must expire the effect and take it off, bringing
// body from 31 back to 30, rather than count down past zero.
TEST_F(EffectTest, ZeroCountExpiresAtOnce) {
    TestUnit unit;
    std::unique_ptr<Effect> e(ParseEffect("body=1:duration 0"));
    ASSERT_NE(e, nullptr);
    e->Apply(&unit, +1);
    e->Tick(&unit);
    EXPECT_TRUE(e->IsExpired());
    EXPECT_EQ(unit.body, 30);
}

TEST_F(EffectTest, PoisonIsWornEveryEighthSegmentAndFeedsTheCaster) {
    TestUnit unit;
    TestUnit caster;
    // Ticked directly and never attached, so the test's own object carries the count and the
    // caster.
    Effect poison = MakeEffect(kEffectHealth, -2, Effect::kContinuous, 16, 6);
    poison.source = &caster;
    g_staticData.spells[6].values[2] = 2;  // a water spell trains water
    // No protection, so the full 2 is lost each time: 20 goes to 18 and then to 16.
    unit.defence.protection[2] = 0;
    for (int i = 0; i < 16; ++i) poison.Tick(&unit);
    EXPECT_TRUE(poison.IsExpired());
    EXPECT_EQ(unit.hitPoints, 16);  // worn at 16 and 8; never taken off
    ASSERT_EQ(caster.hooks.size(), 2u);
    EXPECT_EQ(caster.hooks[0].victim, &unit);
    EXPECT_EQ(caster.hooks[0].damage, 2);
    EXPECT_EQ(caster.hooks[0].skill, 2);
    EXPECT_EQ(services.CallsNamed("ReportUnitDamaged").size(), 2u);

    // Water protection scales the loss: 4 x 50% + 0.5 -> 2.
    TestUnit guarded;
    guarded.defence.protection[2] = 50;
    MakeEffect(kEffectHealth, -4, Effect::kContinuous, 16, 6).Wear(&guarded);
    EXPECT_EQ(guarded.hitPoints, 18);

    // A dead caster is dropped, not called.
    caster.hitPoints = -1;
    Effect late = MakeEffect(kEffectHealth, -2, Effect::kContinuous, 16, 6);
    late.source = &caster;
    // Wear checks that the source is still alive before calling it and clears the pointer
    // otherwise, so the hook count stays at 2.
    late.Wear(&unit);
    EXPECT_EQ(late.source, nullptr);
    EXPECT_EQ(caster.hooks.size(), 2u);
}

// Attach passes the effect's damage record to the victim's TakeDamage, takes the returned 6 off
// its hit points (20 to 14), then reports it and calls the caster's hook. The magicMin of 7 is
// only what went in; what counts afterwards is the value returned. Nothing is kept on the unit.
TEST_F(EffectTest, DirectDamageHitsTheUnitAndTellsTheCaster) {
    TestUnit victim;
    TestUnit caster;
    Effect_DirectDamage hit;
    hit.type = 5;
    g_staticData.spells[5].values[2] = 2;  // the hook gets the sphere, not the id
    hit.source = &caster;
    hit.damage.magicMin = 7;
    victim.damageToDeal = 6;
    hit.Attach(&victim);
    EXPECT_EQ(victim.hitPoints, 14);
    EXPECT_EQ(victim.lastDamage.magicMin, 7);
    ASSERT_EQ(caster.hooks.size(), 1u);
    EXPECT_EQ(caster.hooks[0].damage, 6);
    EXPECT_EQ(caster.hooks[0].skill, 2);
    ASSERT_EQ(services.CallsNamed("ReportUnitDamaged").size(), 1u);
    EXPECT_EQ(services.CallsNamed("ReportUnitDamaged")[0].ints[1], 6);
    EXPECT_TRUE(victim.effects.IsEmpty());

    // When no damage gets through, neither a report nor a hook call follows, so both counts stay
    // at 1.
    victim.damageToDeal = 0;
    hit.Attach(&victim);
    EXPECT_EQ(services.CallsNamed("ReportUnitDamaged").size(), 1u);
    EXPECT_EQ(caster.hooks.size(), 1u);
}

// ---------------------------------------------------------------- costs and prices

TEST_F(EffectTest, CostByCode) {
    SetMagic(kEffectCastSpell, {3, 1, 100});
    SetMagic(kEffectDamageFire, {4, 1, 50});
    // Cost is the row's first column times the size of the effect. For a cast spell that is its
    // power, 3 x 20 = 60. For a damage pair it is minimum plus range, 4 x (3 + 4) = 28. Negative
    // amounts give negative costs.
    const struct {
        const char* text;
        int32_t cost;
    } cases[] = {
        {"body=5", 50},
        {"mind=-2", -20},
        {"castspell=fire_arrow:20", 60},
        {"damagefire=3-7", 28},
        // A timed effect's count is not part of its amount.
        {"protectionfire=20:duration 10", 200},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Effect> e(ParseEffect(c.text));
        ASSERT_NE(e, nullptr) << c.text;
        EXPECT_EQ(e->Cost(), c.cost) << c.text;
    }
    EXPECT_EQ(MakeEffect(kEffectUnused, 9).Cost(), 0);
    EXPECT_EQ(MakeEffect(77, 9).Cost(), 0);  // no Magic row
    // The product with a cost of 10 would overflow, so it is held at INT32_MAX.
    EXPECT_EQ(MakeEffect(kEffectBody, INT32_MAX).Cost(), INT32_MAX);
}

// The rows fit 50 x cost x (1.5^(cost / 70) + 1): at 70 that is 3500 x 2.5 = 8750, and at 140 it
// is 7000 x 3.25 = 22750. The growth is exponential, so the last row tests that the result is held
// at INT32_MAX. No rule rows are needed.
TEST(EffectPriceTest, PriceFromCost) {
    const struct {
        int32_t cost;
        int32_t price;
    } cases[] = {{0, 0}, {35, 3893}, {70, 8750}, {140, 22750}, {1000000, INT32_MAX}};
    for (const auto& c : cases) EXPECT_EQ(PriceFromCost(c.cost), c.price) << c.cost;
}

// The 1.52 in the first row is 12600 / 5000 - 1. Its logarithm gives a cost of about 72, and at 2
// per unit that buys 36. The result is then held to capacity and to the greatest amount. A result
// below the least amount is refused, not raised. Callers must test for -1 before using the answer.
TEST_F(EffectTest, AmountForBudget) {
    SetMagic(kEffectBody, {2, 1, 50});
    const struct {
        std::vector<int32_t> magic;
        int32_t budget, capacity, amount;
    } cases[] = {
        {{2, 1, 50}, 12600, 100, 36},   // 70 x log1.5(1.52) / 2
        {{2, 1, 50}, 1000000, 40, 20},  // held to capacity / cost
        {{2, 1, 10}, 1000000, 40, 10},  // held to the greatest amount
        {{2, 30, 50}, 1000000, 40, -1},  // below the least amount
        {{0, 1, 50}, 12600, 100, -1},   // a free code
        {{-3, 1, 50}, 12600, 100, -1},
        {{2, 1, 50}, 12600, 0, -1},     // no capacity
        {{2, 1, 50}, 5000, 100, -1},    // log of 0
        {{2, 1, 50}, 100, 100, -1},     // log of a negative number
        {{2, 1, 50}, -5, 100, -1},
    };
    for (const auto& c : cases) {
        SetMagic(kEffectBody, c.magic);
        EXPECT_EQ(MakeEffect(kEffectBody, 1).AmountForBudget(c.budget, c.capacity), c.amount)
            << c.budget << " " << c.capacity;
    }
    // A row without columns is treated like a code that has no row at all, as in the next check.
    SetMagic(kEffectBody, {});
    EXPECT_EQ(MakeEffect(kEffectBody, 1).AmountForBudget(12600, 100), -1);
    EXPECT_EQ(MakeEffect(90, 1).AmountForBudget(12600, 100), -1);
}

// The budget path is ComputeValue in reverse: 200 / (5 x 10) is 4, which is 2^2, so x = 2; then
// 1.2^2 - 1 = 0.44, and times 30 that gives 13. Capacity plays no part here, since 0 still yields
// an amount. Powers are held at 100.
TEST_F(EffectTest, CastSpellPowerForBudgetAndPrice) {
    Effect staff = MakeEffect(kEffectCastSpell, 1);  // fire arrow; price factor 5, power factor 7
    EXPECT_EQ(staff.AmountForBudget(200, 0), 13);    // x = 2: (1.44 - 1) x 30
    EXPECT_EQ(staff.AmountForBudget(50, 0), -1);     // x = 0
    EXPECT_EQ(staff.AmountForBudget(0, 0), -1);
    EXPECT_EQ(staff.AmountForBudget(INT32_MAX, 0), 100);
    EXPECT_EQ(staff.AmountForPrice(35), 50);
    EXPECT_EQ(staff.AmountForPrice(1000), 100);
    EXPECT_EQ(staff.AmountForPrice(0), -1);

    // With both factors at zero there is nothing to divide by, and both methods answer -1.
    g_staticData.spells[1].values[20] = 0;
    g_staticData.spells[1].values[21] = 0;
    EXPECT_EQ(staff.AmountForBudget(200, 0), -1);
    EXPECT_EQ(staff.AmountForPrice(35), -1);
    // A spell id from data outside the table.
    EXPECT_EQ(MakeEffect(kEffectCastSpell, 200).AmountForBudget(200, 0), -1);
    EXPECT_EQ(MakeEffect(kEffectCastSpell, 200).ComputeValue(), 0);
}

// Prices are read in units of 500: 10000 is 20 units and 2237 is about the square root of 20,
// which halves the logarithm and so the amount. At 500 the logarithm is 0.
TEST_F(EffectTest, AmountForPriceOfOtherCodes) {
    SetMagic(kEffectBody, {1, 1, 50});
    Effect body = MakeEffect(kEffectBody, 1);
    EXPECT_EQ(body.AmountForPrice(10000), 50);   // log20(20) x 50 + 0.5
    EXPECT_EQ(body.AmountForPrice(2237), 25);    // log20(sqrt 20)
    EXPECT_EQ(body.AmountForPrice(200000), 50);  // held to the greatest
    EXPECT_EQ(body.AmountForPrice(500), -1);     // 0.5 -> 0, below the least
    EXPECT_EQ(body.AmountForPrice(0), -1);
    EXPECT_EQ(body.AmountForPrice(-10), -1);
    // A timed effect does not follow the price rule: it gives 1 at the price of 0 that was refused
    // above.
    EXPECT_EQ(MakeEffect(kEffectBody, 1, Effect::kTimed, 16).AmountForPrice(0), 1);
    SetMagic(kEffectBody, {0, 1, 50});
    EXPECT_EQ(body.AmountForPrice(10000), -1);
}

TEST_F(EffectTest, ComputeValueOfACastSpellEffect) {
    Effect staff = MakeEffect(kEffectCastSpell, 1);
    // The high half holds the spell's power here, although the effect is permanent. Power 30 gives
    // 30 / 30 + 1 = 2, the number inside the logarithm below.
    staff.SetRemaining(30);
    EXPECT_EQ(staff.ComputeValue(), 697);  // 2^(log1.2 2) x 5 x 10
    EXPECT_EQ(staff.value, 697);
    Effect body = MakeEffect(kEffectBody, 5);
    body.value = 250;
    // ComputeValue stores its result as well as returning it. For other codes that result is 0, so
    // calling it on a parsed stat effect wipes out the value the parser gave it.
    EXPECT_EQ(body.ComputeValue(), 0);
    EXPECT_EQ(body.value, 0);
}

TEST_F(EffectTest, RolledAmountsStayInTheirBounds) {
    SetMagic(kEffectBody, {1, 4, 50});
    // A fixed seed makes the 300 rounds repeat exactly, so a failure can be reproduced.
    SeedRandomWith(11);
    for (int i = 0; i < 300; ++i) {
        Effect staff = MakeEffect(kEffectCastSpell, 1);
        // The bound of 150 is held to the greatest power, 100. Only the high half is rolled; the
        // spell id in the low half has to survive.
        staff.RollAmount(150);
        EXPECT_GE(staff.GetRemaining(), 1);
        EXPECT_LE(staff.GetRemaining(), 100);
        EXPECT_EQ(staff.GetSpellId(), 1);

        Effect fire = MakeEffect(kEffectDamageFire, 0);
        // Minimum and range share the amount as two bytes, so even a bound of 1000 must leave the
        // range within 1 to 127.
        fire.RollAmount(1000);
        EXPECT_GE(fire.GetMinByte(), 1);
        EXPECT_LE(fire.GetRangeByte(), 127);
        EXPECT_GE(fire.GetRangeByte(), 1);

        Effect body = MakeEffect(kEffectBody, 0);
        // The row allows 4 to 50, and the bound of 10 narrows that to 4 to 10.
        body.RollAmount(10);
        EXPECT_GE(body.amount, 4);
        EXPECT_LE(body.amount, 10);

        Effect none = MakeEffect(kEffectBody, 0);
        none.RollAmount(-5);  // a bad bound still gives a valid amount
        EXPECT_EQ(none.amount, 4);
    }
}

// ---------------------------------------------------------------- identity and archive

TEST(EffectIdentityTest, EqualsComparesCodeAmountAndDuration) {
    const Effect a = MakeEffect(kEffectBody, 5);
    // The two differ in type, 0 against 20, and still count as equal.
    EXPECT_TRUE(a.Equals(MakeEffect(kEffectBody, 5, Effect::kPermanent, 0, 20)));
    EXPECT_FALSE(a.Equals(MakeEffect(kEffectMind, 5)));
    EXPECT_FALSE(a.Equals(MakeEffect(kEffectBody, 6)));
    EXPECT_FALSE(a.Equals(MakeEffect(kEffectBody, 5, Effect::kSingleUse)));

    TestUnit caster;
    Effect b = MakeEffect(kEffectSpeed, 3, Effect::kTimed, 32, 21);
    b.source = &caster;
    // Copying carries over type and the source pointer. Equals does not look at either, so they
    // are checked on their own.
    const Effect copy(b);
    EXPECT_TRUE(copy.Equals(b));
    EXPECT_EQ(copy.type, 21);
    EXPECT_EQ(copy.source, &caster);
    EXPECT_TRUE(copy.IsLasting());
}

TEST(EffectArchiveTest, EffectsRoundTripThroughASet) {
    RecordingServices services;
    EffectSet set;
    ASSERT_EQ(ParseEffectList("castspell=fire_arrow:20, protectionfire=20:duration 10", set), 2);
    TestUnit caster;
    // Set so that the null source after loading shows the pointer is not archived; an address
    // would mean nothing in a later run.
    set.GetFirst()->source = &caster;
    set.GetFirst()->type = 0;

    CMemFile file;
    {
        // The inner scope ends the storing archive before the file is rewound and read, so that
        // nothing it still buffers is left out.
        CArchive out(&file, CArchive::store);
        set.Serialize(out);
    }
    file.SeekToBegin();
    EffectSet back;
    {
        CArchive in(&file, CArchive::load);
        back.Serialize(in);
    }
    // The loop below ends on the loaded set alone, so the counts must agree before x is followed.
    ASSERT_EQ(back.GetCount(), 2);
    EffectSetIterator a, b;
    Effect* x = a.First(set);
    for (Effect* y = b.First(back); y; y = b.Next(), x = a.Next()) {
        // The class name is checked because a set can also hold derived effects, so loading has to
        // restore the right class.
        EXPECT_STREQ(y->GetRuntimeClass()->m_lpszClassName, "Effect");
        EXPECT_TRUE(y->Equals(*x));
        EXPECT_EQ(y->type, x->type);
        EXPECT_EQ(y->source, nullptr);
    }
}

}  // namespace
