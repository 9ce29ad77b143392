/*
 * Checks the combat rules: distance and reach, to-hit rolls and damage, the timing of attacks, and
 * the experience earned from blows, kills and spells. The fixture builds the experience table and
 * provides an open map, a unit list, the server AI with its diplomacy table, and one human and one
 * computer side. A blow goes through HitUnit, which lowers the hit points and lets the attacker
 * earn; the kill is a separate step, so tests call OnKillReward and OnKilled themselves. Where
 * chance matters, a seed is searched that produces the wanted draws.
 */
#include "world/combat.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "resources/random.h"
#include "resources/static_data.h"
#include "resources/table_line.h"
#include "services/recording_services.h"
#include "tests/world/open_map.h"
#include "world/effect.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/unit_list.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

namespace {

// The humanoid's experience hooks over a plain unit: what the humanoid class
// does in its overrides.
class TestHero : public Unit {
public:
    // Subtype 33 is among the kinds that may earn experience; subtype 70, tried further down, is
    // not.
    TestHero(const MapPos& pos, Player* side) : Unit(pos, side) { subtype = 33; }
    int IsHumanoid() const override { return 1; }
    void AddExperience(int32_t amount, Unit* victim, int skill) override {
        HumanoidAddExperience(*this, skillExperience, amount, victim, skill);
    }
    void OnKilled(Unit* victim, int skill) override { HumanoidOnKilled(*this, victim, skill); }
    void OnDamaged(Unit* victim, int damage, int skill) override { HumanoidOnDamaged(*this, victim, damage, skill); }
    void OnKillReward(Unit* victim) override { HumanoidOnKillReward(*this, victim); }
    void OnSpellCast(Token* target, int spellId) override { HumanoidOnSpellCast(*this, target, spellId); }

    // One total for each trained skill, with skill s in slot s - 1: skill 1 is counted in slot 0.
    std::array<int32_t, 5> skillExperience{};
};

// A seed whose next draws give the wanted values: each pair is (n of
// RandomInt, wanted result).
uint32_t SeedFor(const std::vector<std::pair<int, int>>& draws) {
    // Tries seeds from 1 up without a limit, so a draw that cannot occur would keep it searching.
    // The pairs must stand in the order in which the tested code draws. The search leaves the
    // generator past those draws, so callers seed again with the result.
    for (uint32_t seed = 1;; ++seed) {
        SeedRandomWith(seed);
        bool all = true;
        for (const auto& [n, wanted] : draws)
            if (RandomInt(n) != wanted) {
                all = false;
                break;
            }
        if (all) return seed;
    }
}
// The to-hit roll is taken as RandomInt(200) less 100: a roll of -95 needs a draw of 5, a roll of
// 0 a draw of 100.
void SetNextRoll(int roll) { SeedRandomWith(SeedFor({{200, roll + 100}})); }

class CombatTest : public ::testing::Test {
protected:
    void SetUp() override {
        BuildExperienceTable();
        map = world_test::InstallOpenMap();
        g_unitList = &list;
        g_serverAI = &ai;
        human.id = 1;
        human.isComputer = 0;
        computer.id = 2;
        computer.isComputer = 1;
        row.values.assign(62, 0);
    }
    void TearDown() override {
        // These globals point at members of the fixture, and the multiplayer flag is shared with
        // later tests.
        g_serverAI = nullptr;
        g_unitList = nullptr;
        g_serverMap = nullptr;
        ServerFields().multiplayer = false;
        g_staticData.Clear();
    }
    Unit* NewMonster(int x, int y, Player* side) {
        // The fixture owns the unit, so the returned pointer stays good to the end of the test,
        // across all cases of a loop.
        monsters.push_back(std::make_unique<Unit>(MapPos(x, y, map.get()), side));
        Unit* u = monsters.back().get();
        u->staticRow = &row;
        u->subtype = 64;
        return u;
    }
    TestHero* NewHero(int x, int y, Player* side) {
        heroes.push_back(std::make_unique<TestHero>(MapPos(x, y, map.get()), side));
        TestHero* h = heroes.back().get();
        h->staticRow = &row;
        h->mind = 30;
        return h;
    }
    std::vector<uint32_t> ChangeMasks() const {
        std::vector<uint32_t> masks;
        for (const auto& c : services.CallsNamed("ReportUnitChange")) masks.push_back(static_cast<uint32_t>(c.ints[2]));
        return masks;
    }

    // Members are destroyed from the bottom up, so the units go before the sides, the list and the
    // map they were made with.
    RecordingServices services;
    std::unique_ptr<ServerMap> map;
    UnitList list;
    ServerAI ai;
    Player human, computer;
    TableLine row;
    std::vector<std::unique_ptr<Unit>> monsters;
    std::vector<std::unique_ptr<TestHero>> heroes;
};

TEST(ExperienceTableTest, ThresholdsAndLevels) {
    BuildExperienceTable();
    // The entries follow 1000 x (1.1^i - 1), cut to whole numbers: entry 2 is 210, and entry 10 is
    // 1593.7, kept as 1593. A level thus takes about a tenth more than the one before it.
    const std::pair<int, int32_t> entries[] = {
        {0, 0},      {1, 100},    {2, 210},    {3, 331},         {4, 464},   {5, 610},
        {6, 771},    {7, 948},    {8, 1143},   {9, 1357},        {10, 1593}, {11, 1853},
        {20, 5727},  {50, 116390}, {100, 13779612}, {149, 1470651577},
    };
    for (const auto& [i, v] : entries) EXPECT_EQ(g_ExperienceTable[static_cast<size_t>(i)], v) << "entry " << i;

    // Reaching a threshold gives its level: 1592 is still level 9 and 1593 is level 10. Values
    // below 0 or past the last entry are held to levels 0 and 149, and the reverse lookup is held
    // to the same two ends.
    const std::pair<int32_t, int> levels[] = {
        {0, 0}, {99, 0}, {100, 1}, {1592, 9}, {1593, 10}, {1470651576, 148}, {1470651577, 149}, {INT32_MAX, 149}, {-5, 0},
    };
    for (const auto& [xp, level] : levels) EXPECT_EQ(ExperienceToLevel(xp), level) << "experience " << xp;
    EXPECT_EQ(LevelToExperience(200), 1470651577);
    EXPECT_EQ(LevelToExperience(-1), 0);
}

TEST(ExperienceTableTest, AnAwardIsCappedAtOneLevelsSpan) {
    RecordingServices services;
    BuildExperienceTable();
    // Level 10 spans 1853 - 1593 = 260, which is the limit for one award there. In multiplayer the
    // limit is a fifth of that, 52.
    EXPECT_EQ(CapExperience(1000, 10), 260);
    EXPECT_EQ(CapExperience(100, 10), 100);
    ServerFields().multiplayer = true;
    EXPECT_EQ(CapExperience(1000, 10), 52);
    ServerFields().multiplayer = false;
}

TEST_F(CombatTest, DistanceIsMeasuredBetweenFootprintEdges) {
    struct Case {
        int dx, dy, size;
        int distance;
    } cases[] = {
        {0, 0, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}, {2, 0, 1, 2},
        {5, 3, 1, 5}, {2, 0, 2, 1},  // a 2 x 2 unit two tiles along touches its neighbour
        {4, 0, 2, 3},
    };
    // The longer axis counts, and the result is 1 even on the same tile: (5, 3) is 5 apart. A unit
    // of size 2 at 40 covers 40 and 41, so a neighbour at 42 is 1 away and one at 44 is 3 away.
    for (const auto& c : cases) {
        Unit* a = NewMonster(40, 40, &human);
        a->size = static_cast<uint8_t>(c.size);
        Unit* b = NewMonster(40 + c.dx, 40 + c.dy, &computer);
        EXPECT_EQ(UnitDistance(a, b), c.distance) << c.dx << "," << c.dy << " size " << c.size;
    }
    // FineDistance is the straight line in 256ths of a tile: 3 and 4 tiles make 5, so 1280.
    EXPECT_EQ(FineDistance(MapPos(10, 10, map.get()), MapPos(13, 14, map.get())), 5 * 256);
}

TEST_F(CombatTest, TakeDamageRollsHitsAndReducesDamage) {
    struct Case {
        const char* what;
        ParamTotals r;
        ParamBlock d;
        int roll;
        bool humanoid, sureHit;
        int expected;
        bool logsUnknownElement;
    };
    // No damage range is set, so the minimum is the damage and the to-hit roll is all that is left
    // to chance.
    auto rec = [](int toHit, int min, int type) {
        ParamTotals r;
        r.toHit = static_cast<int16_t>(toHit);
        r.damageMin = static_cast<uint8_t>(min);
        r.damageType = static_cast<uint8_t>(type);
        return r;
    };
    auto def = [](int defence, int absorption) {
        ParamBlock d;
        d.defence = static_cast<int16_t>(defence);
        d.absorption = static_cast<int16_t>(absorption);
        return d;
    };
    std::vector<Case> cases;
    {
        ParamBlock d = def(0, 4);
        // 10 less 4 absorbed is 6, and half of that is 3. push_back copies d, so changing it for
        // the next case leaves this one as it was.
        d.physicalProtection[1] = 50;
        cases.push_back({"absorbed, then half kept with the rounding", rec(50, 10, 1), d, 0, false, false, 3, false});
        d.physicalProtection[1] = 100;
        cases.push_back({"full protection of the type", rec(50, 10, 1), d, 0, false, false, 0, false});
        d.physicalProtection[1] = 0;
        d.physicalProtection[2] = 100;
        cases.push_back({"another type's protection does not count", rec(50, 10, 1), d, 0, false, false, 6, false});
    }
    {
        // A weapon class beyond the five types reads the general slot.
        ParamBlock d = def(0, 0);
        d.physicalProtection[0] = 50;
        cases.push_back({"damage type above 5 counts as 0", rec(50, 10, 9), d, 0, false, false, 5, false});
    }
    // To-hit plus roll must exceed defence: 0 + 50 against 50 misses, 0 + 51 hits, and 200 - 95 =
    // 105 beats 100. A very high roll is an exception: 95 hits even a defence of 1000, while 89
    // does not.
    cases.push_back({"to-hit plus roll not above defence misses", rec(0, 10, 1), def(50, 0), 50, false, false, 0, false});
    cases.push_back({"just above defence hits", rec(0, 10, 1), def(50, 0), 51, false, false, 10, false});
    cases.push_back({"a roll of 95 hits whatever the defence", rec(0, 10, 1), def(1000, 0), 95, false, false, 10, false});
    cases.push_back({"a roll of 89 does not", rec(0, 10, 1), def(1000, 0), 89, false, false, 0, false});
    cases.push_back({"a roll of -95 hits a low enough defence", rec(200, 10, 1), def(100, 0), -95, false, false, 10, false});
    cases.push_back({"a sure hit ignores defence and absorption", rec(0, 10, 1), def(1000, 8), -100, false, true, 10, false});
    // 0x8D is bit 7 over a value of 13. For a monster the bit scales the value by 15, giving 195;
    // for a humanoid the whole byte counts as 141.
    cases.push_back({"scaled damage of a monster", rec(1000, 0x8D, 1), def(0, 0), 0, false, false, 195, false});
    cases.push_back({"a humanoid's bit 7 is part of the value", rec(1000, 0x8D, 1), def(0, 0), 0, true, false, 141, false});
    {
        ParamTotals r = rec(0, 10, 1);
        // Bonus damage needs no hit. Against a protection of 50 the 5 becomes 2.5, which rounds up
        // to 3.
        r.bonusMin = 5;
        cases.push_back({"bonus damage on a miss", r, def(1000, 0), 0, false, false, 5, false});
        ParamBlock d = def(1000, 0);
        d.protection[2] = 50;
        cases.push_back({"bonus damage against water protection", r, d, 0, false, false, 3, false});
    }
    {
        // Magic rides on the physical blow: nothing on a miss, and on a hit 10 physical plus 10
        // less 30 percent, which makes 17. Once the physical part is 0, the magic lands even on a
        // miss.
        ParamTotals r = rec(50, 10, 1);
        r.magicMin = 10;
        r.magicElement = 1;
        cases.push_back({"no magic on a miss when there is physical damage", r, def(1000, 0), 0, false, false, 0, false});
        ParamBlock d = def(0, 0);
        d.protection[1] = 30;
        cases.push_back({"magic on a hit against fire protection", r, d, 0, false, false, 10 + 7, false});
        r.damageMin = 0;
        r.damageType = 0;
        cases.push_back({"pure magic lands on a miss", r, def(1000, 0), 0, false, false, 10, false});
        // Element 7 has no protection of its own, so one line is logged and the 10 passes whole,
        // although 90 is set for element 1.
        r.magicElement = 7;
        d.protection[1] = 90;
        cases.push_back({"unknown element stays unreduced", r, d, 0, false, false, 10, true});
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        services.ClearCalls();
        Unit* target = NewMonster(30, 30, &computer);
        target->defence = c.d;
        Unit* attacker = c.humanoid ? NewHero(31, 30, &human) : NewMonster(31, 30, &human);
        if (c.sureHit) attacker->flags |= Unit::kSureHit;
        // Seeded after the units are made and right before the blow, so that the wanted number is
        // the next one TakeDamage draws.
        SetNextRoll(c.roll);
        EXPECT_EQ(target->TakeDamage(c.r, attacker), c.expected);
        EXPECT_EQ(target->lastAttacker, attacker);
        EXPECT_EQ(target->hitPoints, 30) << "TakeDamage leaves the hit points to its caller";
        EXPECT_EQ(services.LogLines().size(), c.logsUnknownElement ? 1u : 0u);
    }
}

TEST_F(CombatTest, BlessGivesMaximumAndCurseMinimumDamage) {
    ParamTotals r;
    r.toHit = 500;
    r.damageMin = 10;
    r.damageRange = 20;
    struct Case {
        int spell;
        bool effectPresent;
        int chanceRoll;  // RandomInt(100) against the effect's chance 50
        int expected;    // -1: the random part decides
    } cases[] = {
        {kSpellBless, true, 10, 30},
        {kSpellBless, true, 60, -1},
        {kSpellCurse, true, 10, 10},
        {kSpellBless, false, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spell);
        Unit* attacker = NewMonster(31, 30, &human);
        Unit* target = NewMonster(30, 30, &computer);
        // In the last case the bit stands without its effect: the spell does not count, so no
        // chance is drawn before the damage.
        attacker->activeSpells |= 1u << c.spell;
        if (c.effectPresent) {
            auto* e = new Effect;
            e->type = static_cast<uint16_t>(c.spell);
            e->amount = 50;
            attacker->effects.Add(e);
            // The chance is drawn first: 10 is under the amount of 50 and the spell decides, 60 is
            // not, and then the damage draw of 7 gives 10 + 7 = 17.
            SeedRandomWith(SeedFor({{100, c.chanceRoll}, {20, 7}}));
        } else {
            SeedRandomWith(SeedFor({{20, 7}}));
        }
        int damage = target->TakeDamage(r, attacker);
        EXPECT_EQ(damage, c.expected < 0 ? 17 : c.expected);
        EXPECT_EQ(attacker->HasSpellEffect(c.spell), c.effectPresent) << "a stale bit is cleared";
    }
}

TEST_F(CombatTest, StartAttackTimesTheMissileAndBreaksInvisibility) {
    struct Case {
        int dx;
        int delay;
    } cases[] = {{1, 0}, {2, 3}, {5, 7}, {10, 13}};
    for (const auto& c : cases) {
        services.ClearCalls();
        Unit* archer = NewMonster(20, 20, &human);
        Unit* target = NewMonster(20 + c.dx, 20, &computer);
        // Starts at -1 so that the 0 for a neighbouring target is seen to be written by
        // StartAttack.
        int delay = -1;
        StartAttack(archer, target, delay);
        EXPECT_EQ(delay, c.delay) << c.dx;
        EXPECT_EQ(services.CallsNamed("ReportUnitAttack").size(), 1u);
    }

    Unit* hidden = NewMonster(20, 30, &human);
    Unit* target = NewMonster(21, 30, &computer);
    auto* invisibility = new Effect;
    invisibility->type = kSpellInvisibility;
    invisibility->durationKind = Effect::kTimed;
    invisibility->SetRemaining(40);
    hidden->effects.Add(invisibility);
    // Set beside the effect because both are expected to be gone after the attack.
    hidden->activeSpells |= 1u << kSpellInvisibility;
    services.ClearCalls();
    int delay = 0;
    StartAttack(hidden, target, delay);
    // Ended as if run out: the bit cleared, the clients told, the effect gone.
    EXPECT_FALSE(hidden->HasSpellEffect(kSpellInvisibility));
    const auto gone = services.CallsNamed("ReportEffectGone");
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].ints[1], RecordingServices::Address(hidden));
    EXPECT_EQ(hidden->effects.GetCount(), 0);

    services.ClearCalls();
    hidden->hitPoints = 0;
    delay = 5;
    StartAttack(hidden, target, delay);
    EXPECT_EQ(delay, 0);
    EXPECT_TRUE(services.CallsNamed("ReportUnitAttack").empty()) << "a fallen unit strikes no blow";
}

TEST_F(CombatTest, RangedBlowsLandOnlyWithinReach) {
    struct Case {
        int range;
        int dx;
        bool lands;
    } cases[] = {{1, 1, true}, {1, 2, false}, {6, 5, true}, {6, 7, false}};
    for (const auto& c : cases) {
        services.ClearCalls();
        Unit* archer = NewMonster(20, 40, &human);
        archer->attackRange = static_cast<uint8_t>(c.range);
        // A to-hit of 1000 rules out a miss, so reach alone decides whether 30 falls to 26.
        archer->attack.toHit = 1000;
        archer->attack.damageMin = 4;
        archer->attack.damageType = 5;
        Unit* target = NewMonster(20 + c.dx, 40, &computer);
        HitUnit(archer, target);
        EXPECT_EQ(target->hitPoints, c.lands ? 26 : 30) << "range " << c.range << " at " << c.dx;
        EXPECT_EQ(services.CallsNamed("ReportUnitDamaged").size(), c.lands ? 1u : 0u);
    }
}

TEST_F(CombatTest, HitTargetLogsWhatItCannotAttack) {
    Unit* attacker = NewMonster(20, 20, &human);
    Token rock(MapPos(21, 20, map.get()), &computer);
    // A plain Token is neither a unit nor a building, so HitTarget has no blow for it and logs its
    // class name.
    HitTarget(attacker, &rock);
    EXPECT_EQ(services.LogLines(), std::vector<std::string>{"I don't know how to attack Token"});
}

// A hero one award short of skill level 10 beats an orc to death. Every blow
// hits for (12 - 2) x 80 % = 8; each damaging blow is worth
// trunc(90 / 2 x 8 / 45 + 1) = 9, x 1.25 for mind 30 = 11 experience.
TEST_F(CombatTest, AFightToTheDeathEarnsExperienceTheKillAndALevel) {
    TestHero* hero = NewHero(50, 50, &human);
    human.hero = hero;
    hero->attack.toHit = 300;
    hero->attack.damageMin = 12;
    hero->attack.damageType = 1;
    hero->attack.skill[1] = hero->baseAttack.skill[1] = 9;
    // Level 10 begins at 1593, so the fourth award of 11 crosses it: 1550 + 44 = 1594.
    hero->skillExperience[0] = 1550;

    Unit* orc = NewMonster(51, 50, &computer);
    orc->maxHitPoints = orc->hitPoints = 45;
    orc->defence.absorption = 2;
    orc->defence.physicalProtection[1] = 20;
    orc->value = 90;
    orc->loreId = 4;

    struct Blow {
        int orcHitPoints;
        int level;
        int32_t skillExperience;
        bool reported;
    } expected[] = {
        {37, 9, 1561, true}, {29, 9, 1572, true}, {21, 9, 1583, true}, {13, 10, 1594, true},
        {5, 10, 1605, true}, {-3, 10, 1616, true},   // down, still worth experience
        {-11, 10, 1616, false},                        // the killing blow on a body is not reported
    };
    // With a to-hit of 300 against no defence, and no damage range, the blows do not vary; the
    // seed keeps the run repeatable.
    SeedRandomWith(1234);
    // The seventh blow finds the orc at -3 and leaves it at -11: it still takes hit points off,
    // but earns nothing and sends no report.
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i + 1);
        services.ClearCalls();
        HitUnit(hero, orc);
        EXPECT_EQ(orc->hitPoints, expected[i].orcHitPoints);
        EXPECT_EQ(hero->baseAttack.skill[1], expected[i].level);
        EXPECT_EQ(hero->skillExperience[0], expected[i].skillExperience);
        EXPECT_EQ(services.CallsNamed("ReportUnitDamaged").size(), expected[i].reported ? 1u : 0u);
    }
    EXPECT_EQ(orc->lastAttacker, hero);
    EXPECT_EQ(orc->killSkill, 0);

    // The kill, as the world's death pass hands it to the slayer.
    services.ClearCalls();
    hero->OnKillReward(orc);
    hero->OnKilled(orc, orc->killSkill);
    EXPECT_EQ(hero->skillExperience[0], 1616 + 56);  // trunc(45 x 1.25)
    // Six paid blows and the kill, 122 in all. This total started at 0, whereas the skill's own
    // started at 1550.
    EXPECT_EQ(hero->experience, 6 * 11 + 56);
    EXPECT_EQ(hero->attack.skill[1], 10);
    EXPECT_EQ(human.money, 0) << "no bounty in single player";
    EXPECT_EQ(hero->killTally, std::vector<uint32_t>{4});
    // The change bit follows the skill: 0x100 for skill 1 here, 0x200 for skill 2 in the next
    // test.
    EXPECT_EQ(ChangeMasks(), std::vector<uint32_t>{0x100});
    EXPECT_EQ(services.CallsNamed("SaveCharacter").size(), 1u);
}

TEST_F(CombatTest, TheLevelUpIsReportedToTheHerosOwner) {
    TestHero* hero = NewHero(50, 50, &human);
    human.hero = hero;
    hero->attack.damageType = 2;
    hero->attack.skill[2] = hero->baseAttack.skill[2] = 9;
    hero->skillExperience[1] = 1590;
    hero->bonus.attackBonus.skill[2] = 3;
    // Takes 1590 to 1600, past the 1593 of level 10. A null victim is accepted, and the award is
    // paid without one.
    hero->AddExperience(8, nullptr, 0);  // 10 after mind
    EXPECT_EQ(hero->baseAttack.skill[2], 10);
    EXPECT_EQ(ChangeMasks(), std::vector<uint32_t>{0x200 | 0x3000C});
    auto levels = services.CallsNamed("ReportParam146");
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].ints[0], 2);
    EXPECT_EQ(levels[0].ints[1], 2);

    // Without a level-up the worn bonus goes back on top of the level.
    services.ClearCalls();
    hero->AddExperience(8, nullptr, 0);
    EXPECT_EQ(hero->attack.skill[2], 13);
    EXPECT_EQ(ChangeMasks(), std::vector<uint32_t>{0x200});
}

TEST_F(CombatTest, MultiplayerKillsPayAndAreCappedHarder) {
    ServerFields().multiplayer = true;
    TestHero* hero = NewHero(50, 50, &human);
    hero->attack.damageType = 1;
    hero->attack.skill[1] = hero->baseAttack.skill[1] = 10;
    Unit* wolf = NewMonster(51, 50, &computer);
    wolf->value = 90;
    wolf->hitPoints = -10;
    services.ClearCalls();
    hero->OnKillReward(wolf);
    hero->OnKilled(wolf, 0);
    // The side is paid the victim's full value, while the experience starts from half of it: 45 x
    // 1.25 = 56 before the cap.
    EXPECT_EQ(human.money, 90);
    const auto money = services.CallsNamed("ReportParams");
    ASSERT_EQ(money.size(), 1u);
    EXPECT_EQ(money[0].ints, (std::vector<int64_t>{103, 90, 0, RecordingServices::Address(&human)}))
        << "the new total with notice 0: only admission sends notice 1";
    EXPECT_EQ(hero->skillExperience[0], 52) << "56 capped at a fifth of 260";
}

TEST_F(CombatTest, KillsOfOneKindAreWorthLessAfterTheSecond) {
    TestHero* hero = NewHero(50, 50, &human);
    hero->attack.damageType = 1;
    // One level's span at 60 is far above these awards, so the cap does not hide how they fall.
    hero->attack.skill[1] = hero->baseAttack.skill[1] = 60;
    std::vector<int32_t> gains;
    for (int i = 0; i < 3; ++i) {
        Unit* victim = NewMonster(51, 50, &computer);
        victim->value = 100;
        victim->loreId = 7;
        victim->hitPoints = -10;
        int32_t before = hero->experience;
        hero->OnKilled(victim, 0);
        gains.push_back(hero->experience - before);
    }
    // 50 x 1.25 gives 62 for the first two. The third fits a cut of one tenth: 45 x 1.25 = 56.
    EXPECT_EQ(gains, (std::vector<int32_t>{62, 62, 56}));

    // Five kinds are remembered; a sixth pushes out the oldest.
    for (uint16_t kind = 20; kind < 25; ++kind) {
        Unit* victim = NewMonster(51, 50, &computer);
        victim->loreId = kind;
        victim->hitPoints = -10;
        hero->OnKilled(victim, 0);
    }
    EXPECT_EQ(hero->killTally, (std::vector<uint32_t>{20, 21, 22, 23, 24}));
}

TEST_F(CombatTest, NoExperienceForDamagingFriendsButForKillingThem) {
    struct Case {
        const char* what;
        bool sameSide;
        uint8_t relation;  // the victim's side towards the hero's
        bool killed;
        bool earns;
    } cases[] = {
        {"enemy damaged", false, DiplomacyTable::kWar, false, true},
        {"ally damaged", false, DiplomacyTable::kAlliance, false, false},
        {"ally at war and allied", false, DiplomacyTable::kWar | DiplomacyTable::kAlliance, false, false},
        {"own unit damaged", true, 0, false, false},
        {"ally killed", false, DiplomacyTable::kAlliance, true, true},
        {"own unit killed", true, 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestHero* hero = NewHero(50, 50, &human);
        hero->attack.damageType = 3;
        hero->attack.skill[3] = hero->baseAttack.skill[3] = 20;
        Player* side = c.sameSide ? &human : &computer;
        // The entry runs from the victim's side to the hero's, so the order of the ids matters.
        // Alliance outweighs war when both are set. A victim at -10 counts as killed, and then
        // neither alliance nor a shared side withholds the award.
        ai.diplomacyTable.SetEntry(computer.id, human.id, c.relation);
        Unit* victim = NewMonster(51, 50, side);
        victim->value = 40;
        victim->maxHitPoints = 20;
        victim->hitPoints = c.killed ? -10 : 10;
        hero->AddExperience(20, victim, 0);
        EXPECT_EQ(hero->experience > 0, c.earns) << hero->experience;
    }
}

TEST_F(CombatTest, DamageExperienceComesOnlyFromComputerSides) {
    Player other;
    other.id = 3;
    other.isComputer = 0;
    // War rules out friendship as the reason for earning nothing, which leaves isComputer as the
    // difference between the two victims' sides.
    ai.diplomacyTable.SetEntry(3, 1, DiplomacyTable::kWar);
    TestHero* hero = NewHero(50, 50, &human);
    hero->attack.damageType = 1;
    hero->attack.skill[1] = hero->baseAttack.skill[1] = 20;
    Unit* rival = NewMonster(51, 50, &other);
    rival->value = 100;
    rival->maxHitPoints = 50;
    hero->OnDamaged(rival, 10, 0);
    EXPECT_EQ(hero->experience, 0);
    Unit* orc = NewMonster(51, 51, &computer);
    orc->value = 100;
    orc->maxHitPoints = 50;
    hero->OnDamaged(orc, 10, 0);
    EXPECT_EQ(hero->experience, 13);  // trunc(50 x 10 / 50 + 1) = 11, x 1.25
}

TEST_F(CombatTest, AMageTrainsTheSphereOfItsElement) {
    TestHero* mage = NewHero(50, 50, &human);
    mage->subtype = 35;
    mage->flags |= Unit::kMage;
    mage->attack.toHit = 500;
    mage->attack.magicMin = 6;
    mage->attack.magicElement = 3;
    // All five skills stand at the same level, so the element alone decides where the award goes.
    for (int s = 1; s <= 5; ++s) mage->attack.skill[s] = mage->baseAttack.skill[s] = 20;

    Unit* victim = NewMonster(51, 50, &computer);
    victim->value = 100;
    // Called for its side effect: it stores element 3 as killSkill on the victim, and OnKilled
    // then receives that as the skill to train.
    victim->TakeDamage(mage->attack, mage);
    EXPECT_EQ(victim->killSkill, 3);
    victim->hitPoints = -10;
    mage->OnKilled(victim, victim->killSkill);
    EXPECT_EQ(mage->skillExperience, (std::array<int32_t, 5>{0, 0, 62, 0, 0}));

    // A spell id names its sphere through the spell table.
    g_staticData.spells.resize(30);
    // The last value, 4, names the sphere, so the awards go to slot 3; the 8 is what a cast is
    // reckoned from.
    g_staticData.spells[20].values = {0, 8, 4};
    Unit* second = NewMonster(51, 51, &computer);
    second->value = 100;
    second->loreId = 9;
    second->hitPoints = -10;
    mage->OnKilled(second, 20);
    EXPECT_EQ(mage->skillExperience[3], 62);
    mage->OnSpellCast(nullptr, 20);
    EXPECT_EQ(mage->skillExperience[3], 62 + 5);  // trunc(8 x 0.5 + 0.5) = 4, x 1.25

    // A fighter credited with a spell's kill earns nothing for it.
    TestHero* fighter = NewHero(52, 50, &human);
    fighter->attack.damageType = 1;
    fighter->attack.skill[1] = fighter->baseAttack.skill[1] = 20;
    fighter->OnKilled(second, 20);
    EXPECT_EQ(fighter->experience, 0);
}

TEST_F(CombatTest, OnlyHumanKindsAndRewardingVictimsGiveExperience) {
    TestHero* hero = NewHero(50, 50, &human);
    hero->attack.damageType = 1;
    hero->attack.skill[1] = hero->baseAttack.skill[1] = 20;
    Unit* guard = NewMonster(51, 50, &computer);
    guard->noReward = 1;
    guard->hitPoints = -10;
    hero->AddExperience(50, guard, 0);
    EXPECT_EQ(hero->experience, 0);

    // The victim is null from here on, so the kind alone withholds the award.
    hero->subtype = 70;
    hero->AddExperience(50, nullptr, 0);
    EXPECT_EQ(hero->experience, 0);
    EXPECT_TRUE(services.CallsNamed("SaveCharacter").empty());
}

TEST_F(CombatTest, AMonsterCountsItsOwnersKills) {
    Unit* wolf = NewMonster(50, 50, &computer);
    Unit* prey = NewMonster(51, 50, &human);
    // The victim's hit points tell the two calls apart: at 5 the wolf gains experience alone, at
    // -10 the same call also adds a kill to its owner. No mind factor applies to a monster, so 10
    // + 10 stays 20.
    prey->hitPoints = 5;
    wolf->AddExperience(10, prey, 0);
    prey->hitPoints = -10;
    wolf->AddExperience(10, prey, 0);
    EXPECT_EQ(wolf->experience, 20);
    EXPECT_EQ(computer.kills, 1);
}

}  // namespace
