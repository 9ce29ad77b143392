// Group tactics on small drawn maps with two sides and a fixed AI seed: the
// first turn of each group order, guards, the retreat check, the targets of
// multi-target spells and the spell choices of computer heroes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/worldmap/ai_scene.h"
#include "world/spellbook.h"

namespace {

using namespace worldmap_test;

// Expected values of aiState->action, written out as plain numbers. If the AI's action codes are
// renumbered, these have to follow, or the comparisons below fail for no change in tactics.
constexpr uint8_t kDoMove = 1, kDoAttack = 5, kDoEngage = 6, kDoCastOnUnit = 8, kDoWait = 11;

class GroupAITest : public AIScene {
public:
    // Looks the group up on each call instead of keeping a pointer, so a test that calls Reset and
    // Draw in a loop gets the group of the current scene.
    UnitGroup* Ours() { return Group(kOurs); }
};

// ------------------------------------------------------------ first turns

struct FirstTurn {
    const char* what;
    std::vector<std::string> rows;
    // A plain function pointer, so the lambdas in the table cannot capture anything and have to
    // reach the AI, the group and the drawn tiles through t.
    void (*order)(GroupAITest& t);
    uint8_t type;      // the group order after the order
    uint8_t decision;  // U's after one GroupThink
    char assigned;     // U's tacticsTarget: '-' none, 0 not checked
    char tile;         // the tile the decision names, 0 not checked
};

TEST_F(GroupAITest, FirstTurnOfEachGroupOrder) {
    // A packed tile holds x in the low byte and y in the high byte. In "U....T" the U stands on
    // (20, 20) and T on (25, 20), packed as 20 * 256 + 25 = 5145; & 0xFF gives back 25 and >> 8
    // gives 20, the two coordinates the orders take.
    const FirstTurn cases[] = {
        {"own orders: the unit's guard order", {"U.E"}, [](GroupAITest&) {}, 0, kDoAttack, 0, 0},
        {"guard attacks what is in range", {"U.E"}, [](GroupAITest& t) { t.ai->GroupGuard(t.Ours(), 0); }, 1,
         kDoAttack, 'E', 0},
        {"guard with nothing near stays home", {"U...."}, [](GroupAITest& t) { t.ai->GroupGuard(t.Ours(), 0); }, 1,
         kDoWait, '-', 0},
        {"start guard attacks", {"U.E"}, [](GroupAITest& t) { t.ai->GroupStartGuard(t.Ours(), 0); }, 18, kDoAttack,
         'E', 0},
        {"fight at a tile walks there", {"U....T"},
         [](GroupAITest& t) { t.ai->GroupStandAt(t.Ours(), t.Tile('T') & 0xFF, t.Tile('T') >> 8); }, 2, kDoMove, '-',
         'T'},
        {"fight at a tile fights on the way", {"U.E..T"},
         [](GroupAITest& t) { t.ai->GroupStandAt(t.Ours(), t.Tile('T') & 0xFF, t.Tile('T') >> 8); }, 2, kDoAttack,
         'E', 0},
        {"hold ignores an enemy two tiles off", {"U.E"}, [](GroupAITest& t) { t.ai->GroupHold(t.Ours()); }, 3,
         kDoWait, '-', 0},
        {"hold attacks a neighbour", {"UE"}, [](GroupAITest& t) { t.ai->GroupHold(t.Ours()); }, 3, kDoAttack, 'E', 0},
        {"formation move passes enemies by", {"U.E..T"},
         [](GroupAITest& t) { t.ai->GroupMove(t.Ours(), t.Tile('T') & 0xFF, t.Tile('T') >> 8); }, 4, kDoMove, 0, 'T'},
        {"move and fight attacks on the way", {"U.E..T"},
         [](GroupAITest& t) { t.ai->GroupMoveFormation(t.Ours(), t.Tile('T') & 0xFF, t.Tile('T') >> 8); }, 5,
         kDoAttack, 'E', 0},
        {"move and fight walks when nothing is seen", {"U....T"},
         [](GroupAITest& t) { t.ai->GroupMoveFormation(t.Ours(), t.Tile('T') & 0xFF, t.Tile('T') >> 8); }, 5, kDoMove,
         '-', 'T'},
        {"roam fights what it meets", {"U.E"}, [](GroupAITest& t) { t.ai->GroupRoam(t.Ours()); }, 17, kDoAttack, 'E',
         0},
        {"stand ground only looks", {"UE"}, [](GroupAITest& t) { t.ai->GroupStandGround(t.Ours()); }, 19, kDoWait, 0,
         0},
        {"attack unit orders the unit's attack", {"U.E"},
         [](GroupAITest& t) { t.ai->GroupAttackUnit(t.Ours(), t.Get('E')); }, 0, kDoAttack, 0, 0},
    };
    for (const FirstTurn& k : cases) {
        SCOPED_TRACE(k.what);
        Reset();
        Draw(k.rows);
        Unit* u = Get('U');
        k.order(*this);
        // Checked before the group thinks, so a wrong order code is told apart from a wrong
        // decision made under the right order.
        EXPECT_EQ(Ours()->order->orderCode(), k.type);
        ai->GroupThink(Ours());
        EXPECT_EQ(u->aiState->action, k.decision);
        if (k.assigned) {
            EXPECT_EQ(u->aiState->tacticsTarget, k.assigned == '-' ? nullptr : Get(k.assigned));
        }
        // The group's choice in tacticsTarget has to reach the unit's own attack as well. A row
        // with 0 or '-' in assigned names no enemy to compare with and is left out.
        if (k.decision == kDoAttack && k.assigned && k.assigned != '-') {
            EXPECT_EQ(u->aiState->targetUnit, Get(k.assigned));
        }
        if (k.tile) {
            EXPECT_EQ(u->aiState->targetTile, Tile(k.tile));
        }
    }
}

TEST_F(GroupAITest, MembersCastTheSpellTheySelectedTheOthersHold) {
    Draw({"UF.E"});
    Unit* u = Get('U');
    Unit* f = Get('F');
    Spell* bolt = Give(u, 1);
    // Both passes run on the same scene without a Reset. The first uses up the selection, so
    // u->castSpell has to be set again before the second order.
    for (bool atTile : {false, true}) {
        SCOPED_TRACE(atTile);
        u->castSpell = bolt;
        f->castSpell = nullptr;
        if (atTile)
            ai->GroupCastAt(Ours(), 30, 31, nullptr);
        else
            ai->GroupAttack(Ours(), Get('E'), nullptr);
        EXPECT_EQ(u->order, atTile ? 14u : 13u);
        EXPECT_EQ(u->aiState->castSpell, bolt);
        // castTile is compared only in the tile pass. In the unit pass both sides collapse to 0,
        // so whatever the field holds then does not matter.
        EXPECT_EQ(atTile ? u->aiState->castTile : 0, atTile ? PackTile(30, 31) : 0);
        if (!atTile) {
            EXPECT_EQ(u->aiState->castTarget, Get('E'));
        }
        EXPECT_EQ(u->castSpell, nullptr) << "the selection is used up";
        EXPECT_EQ(f->order, 12u);
        // The cast lives in the members' own orders, 13 on a unit and 14 at a tile, while the
        // group itself ends up with no order of its own.
        EXPECT_EQ(Ours()->order->orderCode(), GroupOrder::kOwnOrders);
    }
}

TEST_F(GroupAITest, AGroupEmptiedBecomesEmptyAndThenHolds) {
    Draw({"UE"});
    Unit* u = Get('U');
    Ours()->RemoveUnit(u);
    // The order code is read only after a turn of thinking, so the test does not demand that
    // RemoveUnit alone changes it.
    ai->GroupThink(Ours());
    EXPECT_EQ(Ours()->order->orderCode(), GroupOrder::kEmpty);
    Ours()->AddUnit(u);
    ai->GroupThink(Ours());
    EXPECT_EQ(u->aiState->action, kDoEngage) << "a unit joining an empty group holds";
}

TEST_F(GroupAITest, RoamPicksATargetTwentyTilesOffInsideThePlayArea) {
    Draw({"U"});
    ai->GroupRoam(Ours());
    // Taken before the turn, because the distance is measured from where the unit stood when the
    // roam target was picked.
    const uint16_t start = Tile('U');
    ai->GroupThink(Ours());
    const uint16_t target = Ours()->order->Word(GroupOrder::kTargetTile);
    EXPECT_EQ(ServerMap::GetTileDistance(start, target), 20);
    EXPECT_TRUE(map->InPlayBox(target & 0xFF, target >> 8));
    EXPECT_EQ(Get('U')->aiState->targetTile, target);
    EXPECT_EQ(Ours()->order->bytes[GroupOrder::kRoamTurns], 1);
}

TEST_F(GroupAITest, RoamOnAMapTooSmallForAStepKeepsItsTarget) {
    Draw({"U"});
    // The box is shrunk before the order is given. From 20, a step of 20 along an axis ends at 0,
    // below 10, or at 40, above 35.
    map->playX0 = map->playY0 = 10;
    map->playX1 = map->playY1 = 35;  // 20 tiles from (20, 20) is outside every way
    ai->GroupRoam(Ours());
    ai->GroupThink(Ours());
    EXPECT_EQ(Ours()->order->Word(GroupOrder::kTargetTile), Tile('U'));
}

// ------------------------------------------------------------ guards

TEST_F(GroupAITest, TheFirstGuardTurnRaisesTheRangeOnce) {
    Draw({"U.F"});
    // Has to be set before GroupGuard: the order given with range 0 is expected to start out with
    // this minimum of 10.
    ai->minimalGuardRange = 10;
    ai->GroupGuard(Ours(), 0);
    GroupOrder& o = *Ours()->order;
    ASSERT_EQ(o.guardRange(), 10);
    // A second generator with the scene's seed foretells the raise. This holds only while the
    // raise is the first number the AI draws; another draw ahead of it would shift the sequence
    // and break the test.
    AIRandom predicted(kSeed);
    const int raised = 10 + 4 + predicted.Range(-1, 1);
    ai->GroupThink(Ours());
    EXPECT_EQ(o.guardRange(), raised);
    EXPECT_GE(raised, 13);
    EXPECT_LE(raised, 15);
    EXPECT_EQ(o.Long(GroupOrder::kGuardActive), 1);
    EXPECT_EQ(o.Long(GroupOrder::kGuardTurns), 0);
    ai->GroupThink(Ours());
    EXPECT_EQ(o.guardRange(), raised) << "later turns keep it";
    EXPECT_EQ(o.Long(GroupOrder::kGuardTurns), 1);

    // The reference o is still read after this call, so the test relies on a new guard order being
    // written into the group's existing order object.
    ai->GroupGuard(Ours(), 0);
    ai->GroupThink(Ours());
    EXPECT_EQ(o.guardRange(), 10) << "a second guard order gets no raise";
}

TEST_F(GroupAITest, AGuardLeavesEnemiesBeyondItsRange) {
    Draw({"U...E"});
    ai->minimalGuardRange = 10;
    ai->GroupGuard(Ours(), 0);
    // Without this flag the first turn would add 3 to 5 to the range, and a range of 3 would then
    // reach the enemy four tiles away.
    Ours()->order->SetLong(GroupOrder::kGuardActive, 1);  // no raise this turn
    Ours()->order->guardRange() = 3;
    ai->GroupThink(Ours());
    EXPECT_EQ(Get('U')->aiState->tacticsTarget, nullptr);
    // The enemy stands exactly 4 tiles off, so the limit is inclusive: 3 leaves it alone and 4
    // takes it.
    Ours()->order->guardRange() = 4;
    ai->GroupThink(Ours());
    EXPECT_EQ(Get('U')->aiState->tacticsTarget, Get('E'));
}

TEST_F(GroupAITest, AStartGuardRetreatsWhenBlockedOrHurtAfterAnAttack) {
    struct Case {
        const char* what;
        int blockedTurnsAgo;  // -1: never
        bool hurt;
        int attackedTicksAgo;  // -1: never
        uint8_t decision;
        bool toRetreat;
    };
    // A block 5 turns old sends even a healthy guard back, while one 20 turns old does so only if
    // the guard is hurt. A recent attack on a hurt guard does not move it while an enemy is in
    // range; the scene after the loop covers the same guard without one.
    const Case cases[] = {
        {"blocked just now", 5, false, -1, kDoMove, true},
        {"hurt and blocked a while ago", 20, true, -1, kDoMove, true},
        {"healthy and blocked a while ago", 20, false, -1, kDoAttack, false},
        {"hurt, just attacked, an enemy in range", -1, true, 3, kDoAttack, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Reset();
        Draw({"U.E", ".R."});
        Unit* u = Get('U');
        ai->GroupStartGuard(Ours(), 0);
        // The clock is moved well past zero so that moments in the past can be written by
        // subtraction: a block 5 turns ago is stamp 95, an attack 3 ticks ago is segment 1597. An
        // attackSegment of 0 then lies 1600 ticks back and stands for never.
        ServerFields().turn = 100;
        ServerFields().segment = 1600;
        // Set after the order, so that nothing GroupStartGuard may store there can replace the
        // tile the test expects.
        u->aiState->retreatTile = Tile('R');
        if (k.blockedTurnsAgo >= 0) u->aiState->timeStamp = static_cast<uint16_t>(100 - k.blockedTurnsAgo);
        if (k.hurt) u->hitPoints = static_cast<int16_t>(u->maxHitPoints - 1);
        u->aiState->attackSegment = k.attackedTicksAgo >= 0 ? 1600 - k.attackedTicksAgo : 0;
        ai->GroupThink(Ours());
        EXPECT_EQ(u->aiState->action, k.decision);
        if (k.toRetreat) {
            EXPECT_EQ(u->aiState->targetTile, Tile('R'));
        }
    }
    // Without an enemy in range a hurt guard just attacked falls back.
    Reset();
    Draw({"U", ".R"});
    Unit* u = Get('U');
    ai->GroupStartGuard(Ours(), 0);
    ServerFields().segment = 1600;
    u->aiState->retreatTile = Tile('R');
    u->hitPoints = static_cast<int16_t>(u->maxHitPoints - 1);
    u->aiState->attackSegment = 1595;
    ai->GroupThink(Ours());
    EXPECT_EQ(u->aiState->action, kDoMove);
    EXPECT_EQ(u->aiState->targetTile, Tile('R'));
    // Puts the clock back to zero so that later tests do not inherit this one's turn and segment.
    ServerFields().turn = 0;
    ServerFields().segment = 0;
}

// ------------------------------------------------------------ formation moves

TEST_F(GroupAITest, AFormationMoveEndsAtItsTargetAndThenHolds) {
    Draw({"UF..."});
    Unit* u = Get('U');
    // The units stand on x 20 and 21. F, in front, gets the target tile itself and U the tile
    // behind it, which keeps their spacing of one. U's targetTile is expected right after the
    // order, before any turn of thinking.
    ai->GroupMove(Ours(), 23, 20);  // in formation: U to (22, 20), F to (23, 20)
    EXPECT_EQ(u->aiState->targetTile, PackTile(22, 20));
    ai->GroupThink(Ours());
    EXPECT_EQ(u->aiState->action, kDoMove);
    EXPECT_EQ(u->aiState->orderDone, 0);
    EXPECT_EQ(u->aiState->keepPace, 1) << "the group has a pace";

    // Arrived: the order is finished and the unit holds.
    map->RemoveUnit(u);
    u->position->Set(22, 20, map.get());
    ASSERT_EQ(map->PlaceUnit(u), 1);
    ai->GroupThink(Ours());
    EXPECT_EQ(u->aiState->orderDone, 1);
    EXPECT_EQ(u->order, 12u);
    EXPECT_NE(u->aiState->action, kDoMove);
}

// ------------------------------------------------------------ retreat

TEST_F(GroupAITest, TheRetreatCheckFleesAndWithdraws) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        int hitPoints, flee, avoid;
        bool retreats;
    };
    // The rows pin both limits from each side. Fleeing needs hit points at or below flee and an
    // enemy within sight + 5: 8 tiles off counts, 12 does not. Withdrawing needs hit points at or
    // below avoid and an enemy at most 2 tiles off. A limit of 0 switches its rule off here, since
    // the unit has hit points left.
    const Case cases[] = {
        {"at the flee limit", {"U.......E"}, 10, 10, 0, true},
        {"above the flee limit", {"U.......E"}, 11, 10, 0, false},
        {"flee limit, enemy beyond sight + 5", {"U...........E"}, 10, 10, 0, false},
        {"at the withdraw limit, enemy 2 off", {"U.E"}, 20, 0, 20, true},
        {"at the withdraw limit, enemy 3 off", {"U..E"}, 20, 0, 20, false},
        {"above the withdraw limit", {"U.E"}, 21, 0, 20, false},
        {"at the flee limit, a flyer in sight", {"U.......Y"}, 10, 10, 0, true},
        {"at the withdraw limit, a flyer 2 off", {"U.Y"}, 20, 0, 20, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Reset();
        Draw(k.rows);
        Unit* u = Get('U');
        u->maxHitPoints = 40;
        u->hitPoints = static_cast<int16_t>(k.hitPoints);
        u->aiState->fleeHitPoints = k.flee;
        u->aiState->avoidHitPoints = k.avoid;
        // Stand ground is the backdrop because it waits even beside an enemy, so a move can only
        // come from the retreat check.
        ai->GroupStandGround(Ours());
        ai->GroupThink(Ours());
        if (k.retreats)
            EXPECT_EQ(u->aiState->action, kDoMove);
        else
            EXPECT_EQ(u->aiState->action, kDoWait);
    }
}

// ------------------------------------------------------------ multi-target spells

TEST_F(GroupAITest, SpellTargetsAreTheTargetAndTheCheapestEnemies) {
    Draw({"U.E"});
    Unit* u = Get('U');
    TokenList list;
    // Only the target is an enemy in view.
    ai->SelectSpellTargets(u, Get('E'), &list, 2, 10);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.First(), Get('E'));
    EXPECT_EQ(Get('E')->aiState->attacked, 1) << "the target learns of the attack";

    // No candidates at all.
    Reset();
    Draw({"U....", "....."});
    // This target has no owner, belongs to no group and stands 20 tiles away with a range of 10.
    // It is still expected in the list, so neither the range nor the search for enemies applies to
    // the target itself.
    Unit target(MapPos(40, 40, map.get()));
    ai->SelectSpellTargets(Get('U'), &target, &list, 2, 10);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.First(), &target);

    // Three besides the target, n = 2: the target and the cheapest of them.
    Reset();
    Draw({"U...E", ".abc."});
    u = Get('U');
    // Fixes the facing, so that the ranking of the three candidates does not hang on the direction
    // the drawing left the unit in.
    u->pathState->angle = 128;  // facing south
    Unit* a = Place('a', Tile('a') & 0xFF, Tile('a') >> 8, kTheirs);
    Unit* b = Place('b', Tile('b') & 0xFF, Tile('b') >> 8, kTheirs);
    Unit* c = Place('c', Tile('c') & 0xFF, Tile('c') >> 8, kTheirs);
    for (Unit* e : {a, b, c}) Group(kTheirs)->AddUnit(e);
    ai->SelectSpellTargets(u, Get('E'), &list, 2, 10);
    // Copied into a vector so that the order is compared too: the chosen target comes first, the
    // extra one after it.
    std::vector<Token*> got;
    TokenIterator it;
    for (Token* t = it.First(list); t; t = it.Next()) got.push_back(t);
    EXPECT_EQ(got, (std::vector<Token*>{Get('E'), a}));

    // Out of range they are not taken.
    ai->SelectSpellTargets(u, Get('E'), &list, 4, 0);
    EXPECT_EQ(list.GetCount(), 1);
}

// ------------------------------------------------------------ computer heroes

TEST_F(GroupAITest, AComputerHeroPicksAnAttackSpellBySeed) {
    // The two values lie on either side of the weapon rule: at 20 the hero always casts, at 60 it
    // keeps to its weapon when a roll below 100 comes out under 30.
    for (int16_t mind : {20, 60}) {
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(::testing::Message() << "mind " << mind << " seed " << seed);
            Reset();
            Draw({"U..E"});
            Unit* u = Get('U');
            u->mind = mind;
            MakeMage(u, 20);
            Give(u, 1, 5);          // fire arrow
            Give(u, 5, 8);          // ice missile
            Give(u, 2, 50);         // fire ball: too dear
            Give(u, 24, 5, true);   // heal: not for enemies
            // Seeded after the scene is set up, so that draws made during setup cannot shift the
            // sequence predicted below.
            ai->random.Seed(seed);
            AIRandom predicted(seed);
            // The && matters: with mind 20 no weapon roll is drawn, and the first number already
            // picks the spell. With mind 60 the spell pick is the second number. The prediction
            // has to draw in the same order as ChooseAttackSpell.
            const bool weapon = mind >= 60 && predicted.Scaled(100) < 30;
            // Only spells 1 and 5 remain, as 50 is more than the 20 mana and spell 24 is not for
            // enemies. Scaled(2) therefore picks between two: 0 gives spell 1, 1 gives spell 5.
            const int expected = weapon ? 0 : (predicted.Scaled(2) == 0 ? 1 : 5);
            const int cast = ai->ChooseAttackSpell(u, Get('E'));
            EXPECT_EQ(cast, weapon ? 0 : 1);
            if (weapon) continue;
            EXPECT_EQ(u->aiState->action, kDoCastOnUnit);
            EXPECT_EQ(u->aiState->castTarget, Get('E'));
            EXPECT_EQ(u->aiState->castSpell->spellId, expected);
            EXPECT_EQ(u->aiState->automaticCast, 1);
        }
    }
}

TEST_F(GroupAITest, AComputerHeroSupportsItselfAndItsOwn) {
    struct Case {
        const char* what;
        bool heroHurt, friendHurt, foreign, fullMana, blessed;
        int expected;      // ChooseSupportSpell's result
        char castOn;       // 'U', 'F' or 0 for none
        int spell;         // the spell cast
    };
    // The first row hurts both units to show that the hero comes before its friend. Healing goes
    // ahead with 30 of 40 mana, but a blessing waits for a full store.
    const Case cases[] = {
        {"hurt hero heals itself", true, true, false, true, false, 1, 'U', 24},
        {"heals a hurt friend", false, true, false, false, false, 1, 'F', 24},
        {"leaves a unit of another side", false, true, true, true, false, 0, 0, 0},
        {"keeps its mana unless full", false, false, false, false, false, 0, 0, 0},
        {"blesses with full mana", false, false, false, true, false, 1, 'F', 20},
        {"not twice", false, false, false, true, true, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Reset();
        Draw({"UF"});
        Unit* u = Get('U');
        Unit* f = Get('F');
        MakeMage(u, 40);
        Give(u, 24, 5, true);
        Give(u, 20, 5, true);
        // An attack spell the hero can afford, there to show that it is never taken for support.
        Give(u, 1, 5);
        if (!k.fullMana) u->mana = 30;
        if (k.heroHurt) u->hitPoints = static_cast<int16_t>(u->maxHitPoints - 5);
        if (k.friendHurt) f->hitPoints = static_cast<int16_t>(f->maxHitPoints - 5);
        // Only the owner changes and F stays in the allies list, so ChooseSupportSpell has to
        // check the side itself instead of trusting the list.
        if (k.foreign) f->owner = NewPlayer(4, true);
        // The bit number in activeSpells is the spell id, so bit 20 marks spell 20 as already
        // running on F.
        if (k.blessed) f->activeSpells |= 1u << 20;
        TokenList allies;
        // The hero is not in the list it passes, yet the first row expects it to heal itself, so
        // it has to be considered apart from the list.
        allies.Add(f);
        EXPECT_EQ(ai->ChooseSupportSpell(u, &allies), k.expected);
        if (k.castOn) {
            EXPECT_EQ(u->aiState->action, kDoCastOnUnit);
            EXPECT_EQ(u->aiState->castTarget, Get(k.castOn));
            EXPECT_EQ(u->aiState->castSpell->spellId, k.spell);
        } else {
            EXPECT_NE(u->aiState->action, kDoCastOnUnit);
        }
    }
}

}  // namespace
