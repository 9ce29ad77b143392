// The world's one-shot casters and its clearing on map unload.
#include <gtest/gtest.h>

#include "tests/world/spell_world.h"
#include "world/player.h"
#include "world/world.h"

namespace {

using world_test::SpellWorldTest;

// Gives these tests their world and spawned units. Each test puts casters or bodies into g_world
// by hand, runs Update or Clear itself, and then reads what the lists still hold.
class WorldCasterTest : public SpellWorldTest {};

TEST_F(WorldCasterTest, ACasterCastsWithItsSkillAsPowerAndGoesOnceTheSpellLands) {
    Unit* target = Spawn("Goblin", 24, 20, Foes());
    ASSERT_NE(target, nullptr);
    // With 2000 hit points the target outlives the arrow, and any drop below 2000 shows that the
    // missile has landed.
    target->maxHitPoints = target->hitPoints = 2000;
    EXPECT_EQ(g_world.CastAtUnit(20, 20, target, spell_id::kFireArrow, 60), target);
    ASSERT_EQ(g_world.casters.GetCount(), 1);
    const Unit* caster = static_cast<const Unit*>(g_world.casters.GetFirst());
    EXPECT_EQ(caster->id, 0);
    EXPECT_EQ(caster->GetSpellPower(SpellSphere(spell_id::kFireArrow)), 60);
    EXPECT_EQ(caster->position->GetX(), 20);

    int ticks = 0;
    // The limit of 30 ticks turns a caster that never finishes into a failed check instead of an
    // endless loop.
    while (g_world.casters.GetCount() > 0 && ticks < 30) {
        g_world.Update();
        ++ticks;
    }
    EXPECT_EQ(g_world.casters.GetCount(), 0) << "still casting after " << ticks << " ticks";
    for (int i = 0; i < 60 && target->hitPoints == 2000; ++i) g_world.Update();
    EXPECT_LT(target->hitPoints, 2000) << "the missile outlives its caster and lands";
}

TEST_F(WorldCasterTest, ACasterThatCannotBeginIsSteppedEveryTickUntilTheWorldIsCleared) {
    Unit* target = Spawn("Goblin", 24, 20, Foes());
    // No spell of id 0: the cast never begins.
    EXPECT_EQ(g_world.CastAtUnit(20, 20, target, 0, 60), target);
    for (int i = 0; i < 40; ++i) g_world.Update();
    EXPECT_EQ(g_world.casters.GetCount(), 1);
    g_world.Clear();
    EXPECT_EQ(g_world.casters.GetCount(), 0);
}

TEST_F(WorldCasterTest, ClearWithoutAMapOnlyEmptiesTheDeadAndTheCasters) {
    // Taking the lists away leaves buildings, effects and sacks null, so Clear has to cope with
    // that and must not create them.
    DestroyWorldLists();
    g_world.CreateDeadList();
    g_world.deadUnits->Add(new Unit);  // a body in no group belongs to the list
    g_world.CastAtPoint(3, 3, 4, 4, spell_id::kFireBall, 10);
    g_world.virtualCasters.Add(new VirtualCaster);

    g_world.Clear();
    EXPECT_EQ(g_world.buildings, nullptr);
    EXPECT_EQ(g_world.effects, nullptr);
    EXPECT_EQ(g_world.sacks, nullptr);
    ASSERT_NE(g_world.deadUnits, nullptr);
    EXPECT_TRUE(g_world.deadUnits->IsEmpty());
    EXPECT_TRUE(g_world.casters.IsEmpty());
    EXPECT_TRUE(g_world.virtualCasters.IsEmpty());

    // Clear keeps the emptied dead list, while DeleteAll frees the list itself, so the test makes
    // the lists again before it ends.
    g_world.DeleteAll();
    EXPECT_EQ(g_world.deadUnits, nullptr);
    EXPECT_EQ(g_deadBodyList, nullptr) << "the old name is the world's list";
    CreateWorldLists();
}

// A map change forgets the dead but for a fallen hero: his player keeps
// him for the respawn on the next map. The world's end takes him too.
TEST_F(WorldCasterTest, ClearKeepsTheFallenHeroOfHisPlayerAndFreesTheBodiesNothingOwns) {
    Player ann;
    ann.isComputer = 0;
    auto* hero = new Unit;
    auto* companion = new Unit;
    hero->owner = companion->owner = &ann;
    ann.hero = hero;
    // Three cases share the list: a hero his player points to, a unit with the same owner that is
    // not the hero, and a body with no owner. Only the first may outlast Clear.
    for (Unit* body : {hero, companion, new Unit}) g_world.deadUnits->Add(body);

    g_world.Clear();
    ASSERT_EQ(g_world.deadUnits->GetCount(), 1);
    EXPECT_EQ(g_world.deadUnits->GetFirst(), hero);
    EXPECT_EQ(ann.hero, hero);

    g_world.DeleteAll();
    EXPECT_EQ(ann.hero, nullptr) << "freed with the world";
    CreateWorldLists();
}

}  // namespace
