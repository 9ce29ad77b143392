// The unit AI on small drawn maps: what a unit decides in a situation and
// what it does in the segment after, the order operations, the phases of
// ThinkUnit and what happens when a walk stops.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/recording_services.h"
#include "services/server_services.h"
#include "tests/worldmap/ai_scene.h"
#include "tests/worldmap/painted_map.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "worldmap/ai_records.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace {

using namespace worldmap_test;

// The tests share two numbers that are easy to mix up: aiState->action is the decision UnitStep
// stores, and u->action is what ThinkUnit then makes the unit do. A test draws a small map from
// rows of letters, fetches its units with Get, changes fields or gives an order through ai, and
// runs one or both steps. Several tests set the decision by hand and call ThinkUnit alone, so that
// a failure there points at the execution and not at the choice.
class UnitAITest : public AIScene {};

// --------------------------------------------------------------- situations

struct Situation {
    const char* what;
    std::vector<std::string> rows;
    // A plain function pointer, so the lambdas in the table can't capture; whatever they need has
    // to come through t and u. Check runs it after the map is drawn and before UnitStep, and a
    // null one is skipped.
    void (*setup)(UnitAITest& t, Unit& u);
    // Compared with aiState->action straight after UnitStep, not with u->action, which has its own
    // numbering.
    uint8_t decision;
    char target;  // the unit the decision names, '-' none, 0 not checked
    // Read from castTile when the decision is 9 and from targetTile for the others, so a row names
    // the tile the same way in both cases.
    char tile;    // the tile it names, 0 not checked
    int range;    // -1 not checked
    // A row with -1 here also skips the ThinkUnit call, so it tests the decision alone.
    int actionAfter;  // the unit's action after the next ThinkUnit; -1 not checked
};

class SituationTest : public UnitAITest {
public:
    // Orders 11 and 12 differ in the decision they give against an enemy: the rows expect 5 under
    // order 11 and 6 under order 12, though both lead to action 3 when the enemy is in reach.
    static void Guard(UnitAITest&, Unit& u) { u.order = 11; }
    static void Hold(UnitAITest&, Unit& u) { u.order = 12; }
    // The flag belongs to the side, not to the unit, so it changes the behaviour of every unit of
    // ours on the map. The table relies on Reset to undo it before the next row.
    static void HumanSide(UnitAITest& t, Unit&) { t.ours->isComputer = 0; }
    // A human player's melee hero holding his tile; struck by 'E' just now.
    static void HumanHero(UnitAITest& t, Unit& u) {
        HumanSide(t, u);
        t.ours->hero = &u;
        u.order = 12;
    }
    static void StruckHero(UnitAITest& t, Unit& u) {
        HumanHero(t, u);
        // The blow is reported through the AI's own handler, so the fields it records,
        // attackSegment among them, hold what a real attack would leave. A later row ages that
        // stamp to make the blow old.
        t.ai->OnUnitAttacked(t.Get('E'), &u, 0);
    }
    // A guard whose spell choice in the slot always passes.
    static void SureChoice(Unit& u, int slot, int id) {
        u.order = 11;
        Give(&u, id, 4);
        // The slot holds just the spell's id, which is why the spell itself is given as well. The
        // rows pair slots with distance: slot 0 for an enemy 1 tile away, slot 1 for 2 tiles and
        // slot 2 for 3.
        u.aiState->spellChoices[slot] = id;
        u.aiState->spellChances[slot] = 32768;
    }
    // A human player's mage with fire ball preferred, reaching 5 tiles.
    static void FireBallCaster(UnitAITest& t, Unit& u) {
        HumanSide(t, u);
        u.order = 12;
        // This range is what the rows see when no ball is thrown: decision 6 with range 5. When
        // the ball is chosen they expect decision 9 with range 7, the reach of a spell given
        // without one of its own.
        u.attackRange = 5;
        MakeMage(&u, 30);
        Give(&u, 2, 12);
        u.aiState->preferredSpell = 2;
    }
    // The friends named by their letters on our side, wounded.
    static void Wound(Unit* u) {
        // A null unit is skipped. The unit must have more than 10 hit points at full health, or it
        // would end below 1 and count as fallen instead of wounded.
        if (u) u->hitPoints = static_cast<int16_t>(u->maxHitPoints - 10);
    }

protected:
    // The order matters: setup needs the drawn units, UnitStep needs the setup, and the decision's
    // fields are compared before ThinkUnit, which may finish the order and change them.
    void Check(const Situation& s) {
        SCOPED_TRACE(s.what);
        Draw(s.rows);
        Unit* u = Get('U');
        // A failed assertion returns from Check alone, so the table's loop goes on to the next
        // situation.
        ASSERT_NE(u, nullptr);
        if (s.setup) s.setup(*this, *u);
        ai->UnitStep(u);
        const UnitAIState& a = *u->aiState;
        EXPECT_EQ(a.action, s.decision);
        if (s.target) {
            // The unit a decision names sits in a different field for each kind of decision. For
            // one that names no unit this stays null, so a row with a letter there fails instead
            // of comparing a stale pointer.
            const Unit* named = nullptr;
            switch (a.action) {
            case 4: named = a.approachUnit; break;
            case 5: case 6: named = a.targetUnit; break;
            case 8: named = a.castTarget; break;
            default: break;
            }
            EXPECT_EQ(named, s.target == '-' ? nullptr : Get(s.target)) << "target";
        }
        if (s.tile) {
            // A cast at a tile keeps its aim apart from the walking target, so reading targetTile
            // for decision 9 would compare the wrong field.
            const uint16_t named = a.action == 9 ? a.castTile : a.targetTile;
            EXPECT_EQ(named, Tile(s.tile)) << "tile";
        }
        if (s.range >= 0) {
            EXPECT_EQ(a.range, s.range) << "range";
        }
        if (s.actionAfter >= 0) {
            ai->ThinkUnit(u);
            EXPECT_EQ(u->action, s.actionAfter) << "action after ThinkUnit";
        }
    }
};

TEST_F(SituationTest, FirstDecisionAndTheActionThatFollows) {
    // The last column shows whether the decision could be carried out at once. Decisions 5 and 6
    // give action 3 in reach and 1 when the unit must walk first; in the same way 8 gives 13 or 1,
    // 9 gives 14 or 1, and 12 gives 2 on the sack's own tile or 1 on the way to it.
    const Situation situations[] = {
        {"a guard attacks an enemy in sight", {"UE"}, Guard, 5, 'E', 0, 1, 3},
        {"and chases one out of reach", {"U...E"}, Guard, 5, 'E', 0, 1, 1},
        {"walking melee ignores a flyer", {"YUE"}, Hold, 6, 'E', 0, 1, 3},
        {"a ranged unit takes the nearer flyer", {"YU...E"},
         [](UnitAITest&, Unit& u) {
             u.order = 12;
             u.attackRange = 4;
         },
         6, 'Y', 0, 4, 3},
        {"a ranged unit on attack-move stops for the bat beside it", {"YU....R"},
         [](UnitAITest& t, Unit& u) {
             u.order = 4;
             u.attackRange = 4;
             // The bat is 1 tile away and the destination 5, so a decision of 5 rather than a walk
             // proves that the enemy interrupts the march.
             u.aiState->targetTile = t.Tile('R');
         },
         5, 'Y', 0, 4, 3},
        {"an escort takes the flyer round its ranged unit before a nearer walker", {"Y.FUE"},
         [](UnitAITest& t, Unit& u) {
             u.order = 8;
             u.attackRange = 4;
             // The range of 2 makes the escorted unit a ranged one. E is 1 tile from the escort
             // and Y is 3, still within its range of 4, so distance alone would pick E; the
             // expected Y shows that the flyer goes first.
             t.Get('F')->attackRange = 2;
             u.aiState->escortUnit = t.Get('F');
             u.aiState->pursuitRange = 3;
         },
         5, 'Y', 0, 4, -1},
        {"equal distance goes to the smaller turn", {".G.", ".UE"},
         [](UnitAITest&, Unit& u) {
             u.order = 12;
             // G and E are both 1 tile away, so the turn alone decides. Angle 0 faces up the
             // drawing toward G and 64 faces east toward E. Both angle fields are set so that the
             // unit isn't already turning elsewhere.
             u.pathState->angle = u.pathState->desiredAngle = 0;
         },
         6, 'G', 0, 1, 3},
        {"the same two, facing east", {".G.", ".UE"},
         [](UnitAITest&, Unit& u) {
             u.order = 12;
             u.pathState->angle = u.pathState->desiredAngle = 64;
         },
         6, 'E', 0, 1, 3},
        {"only a fallen enemy left", {"UD"}, Hold, 6, 'D', 0, 1, 3},
        {"an invisible enemy is not seen", {"U.I"}, Guard, 11, 0, 0, -1, -1},
        {"until a group member stands by it", {"U.IF"}, Guard, 5, 'I', 0, 1, 1},
        {"order 22 runs from the enemies' centre", {"EU..R"}, [](UnitAITest&, Unit& u) { u.order = 22; }, 1, 0, 'R',
         -1, 1},
        {"one with teleport casts it at a tile", {"EU.....T"},
         [](UnitAITest&, Unit& u) {
             u.order = 22;
             // Same order as the row before, but with spell 23 the escape becomes a cast at a tile
             // 6 away instead of a walk to one 3 away.
             Give(&u, 23, 10);
             MakeMage(&u, 20);
         },
         9, 0, 'T', 7, 14},
        {"a sure spell choice is cast before the blow", {"UE"},
         [](UnitAITest&, Unit& u) { SureChoice(u, 0, 1); },
         8, 'E', 0, 7, 13},
        {"teleport is never chosen at distance 2", {"U.E"},
         [](UnitAITest&, Unit& u) { SureChoice(u, 1, 23); },
         5, 'E', 0, 1, 1},
        {"but at distance 3 lands by the target", {"..T.", "U..E"},
         [](UnitAITest&, Unit& u) { SureChoice(u, 2, 23); },
         9, 0, 'T', 7, -1},
        {"control spirit as a choice casts nothing", {"UE"},
         [](UnitAITest&, Unit& u) { SureChoice(u, 0, 22); },
         0, 0, 0, -1, -1},
        {"an idle computer mage heals the wounded ally, not the hale one", {"HU.F"},
         [](UnitAITest& t, Unit& u) {
             u.order = 12;
             MakeMage(&u, 20);
             Give(&u, 24, 5, true);
             // H stands next to the mage and F two tiles off. Only F is wounded, so choosing F
             // shows that health counts and not nearness.
             Wound(t.Get('F'));
         },
         8, 'F', 0, 7, 13},
        {"an ordered heal from beyond its reach walks up first", {"U....F"},
         [](UnitAITest& t, Unit& u) { t.ai->OrderCastOnUnit(&u, t.Get('F'), Give(&u, 24, 5, true, 2)); },
         8, 'F', 0, 2, 1},
        {"and from within it is cast at once", {"U.F"},
         [](UnitAITest& t, Unit& u) { t.ai->OrderCastOnUnit(&u, t.Get('F'), Give(&u, 24, 5, true, 2)); },
         8, 'F', 0, 2, 13},
        {"an ordered blizzard beyond its reach walks toward the tile", {"U.....T"},
         [](UnitAITest& t, Unit& u) {
             const uint16_t at = t.Tile('T');
             // A packed tile has x in its low byte and y in its high byte. T is drawn at (26, 20),
             // packed as 20 * 256 + 26 = 5146, which splits back into 26 and 20. It lies 6 tiles
             // away against a reach of 3, hence the walk.
             t.ai->OrderCastAtTile(&u, at & 0xFF, at >> 8, Give(&u, 7, 18, false, 3));
         },
         9, 0, 'T', 3, 1},
        {"an idle computer mage leaves a wounded ally beyond its heal's reach", {"U...F"},
         [](UnitAITest& t, Unit& u) {
             u.order = 12;
             MakeMage(&u, 20);
             // F is 4 tiles away and the heal reaches 2. An ordered heal would walk up to him, but
             // an idle mage does not leave his place for it and the decision is 11.
             Give(&u, 24, 5, true, 2);
             Wound(t.Get('F'));
         },
         11, 0, 0, -1, -1},
        {"a human fire-ball caster casts where enemies outnumber friends", {"U..EG"},
         FireBallCaster,
         9, 0, 'E', 7, 14},
        {"but not where they are even", {"U..EF"},
         FireBallCaster,
         6, 'E', 0, 5, -1},
        {"beside its target it casts on the pack that scored, away from itself", {"UE...GY"},
         FireBallCaster,
         9, 0, 'G', 7, 14},
        {"a pack only a far friend sees is beyond the ball: it fights its target", {"UE..........FGY"},
         FireBallCaster,
         6, 'E', 0, 5, -1},
        {"order 26 walks to a sack", {"U..S"}, [](UnitAITest&, Unit& u) { u.order = 26; }, 12, 0, 'S', -1, 1},
        {"and picks up the one it stands on", {"U"},
         [](UnitAITest& t, Unit& u) {
             u.order = 26;
             // A drawing has one letter per tile, so a sack under the unit has to be added by
             // hand.
             t.AddSack(u.position->GetIndex());
         },
         12, 0, 'U', -1, 2},
        {"a patrol on C walks to A", {"A..B..C", "U......"},
         [](UnitAITest& t, Unit& u) {
             // The unit is taken off the map before its position changes and put back after, so
             // that the map doesn't go on listing it at the old tile. (26, 20) is where C is
             // drawn, six columns from the drawing's corner at (20, 20).
             t.map->RemoveUnit(&u);
             u.position->SetTile(26, 20);
             t.map->PlaceUnit(&u);
             u.order = 10;
             u.aiState->patrolPoints = {t.Tile('A'), t.Tile('B'), t.Tile('C')};
             // The unit already stands on its current point, the last of the list, so the next one
             // wraps round to A.
             u.aiState->patrolPoint = t.Tile('C');
         },
         1, 0, 'A', -1, 1},
        {"an escort next to its unit steps back", {"FU...", "....R"},
         [](UnitAITest& t, Unit& u) {
             u.order = 8;
             u.aiState->escortUnit = t.Get('F');
             // The escort is 1 tile from its unit with a pursuit range of 3: it moves away to R
             // instead of standing beside it. In the next row it is 5 tiles off and closes in with
             // the same 3 as its range.
             u.aiState->pursuitRange = 3;
         },
         1, 0, 'R', -1, 1},
        {"an escort far from its unit walks up to it", {"F....U"},
         [](UnitAITest& t, Unit& u) {
             u.order = 17;
             u.aiState->escortUnit = t.Get('F');
             u.aiState->pursuitRange = 3;
         },
         4, 'F', 0, 3, 1},
        {"a human melee hero does not engage on his own", {"UE"}, HumanHero, 6, 'E', 0, 1, 0},
        {"but strikes back at the enemy that just struck him", {"UE"}, StruckHero, 6, 'E', 0, 1, 3},
        {"not at one that struck him long ago", {"UE"},
         [](UnitAITest& t, Unit& u) {
             StruckHero(t, u);
             // Moves the recorded blow 48 segments into the past. The target is still chosen,
             // decision 6 on E, but ThinkUnit no longer turns it into a strike.
             u.aiState->attackSegment -= 3 * 16;
         },
         6, 'E', 0, 1, 0},
        {"a human soldier does", {"UE"}, [](UnitAITest& t, Unit& u) {
             HumanSide(t, u);
             u.order = 12;
         },
         6, 'E', 0, 1, 3},
        {"a computer unit with nothing in sight looks around", {"U"},
         [](UnitAITest&, Unit& u) {
             u.order = 12;
             u.aiState->attacked = 1;
         },
         11, 0, 0, -1, 1},
        {"a human one with nothing in sight stays", {"U"}, [](UnitAITest& t, Unit& u) {
             HumanSide(t, u);
             u.order = 12;
         },
         0, 0, 0, -1, 0},
    };
    for (const Situation& s : situations) {
        // Setups change the side, its hero and the units, so each row needs a fresh scene; without
        // it a human side set by one row would carry over into the computer rows after it.
        Reset();
        Check(s);
    }
}

// Support casting of a human player's idle mage: a friend blessed a moment
// ago is left alone, one blessed long ago is blessed again.
TEST_F(UnitAITest, RecentlyBlessedFriendsAreLeftAlone) {
    // With the clock at 100 the earlier blessing is stamped 95 in one pass and 60 in the other.
    // The two values lie well apart on purpose-neutral ground: the test doesn't pin down the exact
    // segment at which a friend may be blessed again.
    for (int since : {5, 40}) {
        SCOPED_TRACE(since);
        Reset();
        Draw({"UF"});
        ours->isComputer = 0;
        Unit* u = Get('U');
        Unit* f = Get('F');
        u->order = 12;
        MakeMage(u, 50);
        Give(u, 20, 5, true);
        ServerFields().segment = 100;
        // The same id as the spell given to the mage, so the friend counts as already carrying
        // this very blessing.
        f->aiState->lastSpellOnMe = 20;
        f->aiState->lastSpellSegment = 100 - since;
        ai->UnitStep(u);
        if (since <= 20) {
            EXPECT_EQ(u->aiState->action, 0);
        } else {
            EXPECT_EQ(u->aiState->action, 8);
            EXPECT_EQ(u->aiState->castTarget, f);
            EXPECT_EQ(u->aiState->automaticCast, 1);
            // The friend is stamped with the current segment by the decision itself; ThinkUnit
            // hasn't run yet.
            EXPECT_EQ(f->aiState->lastSpellSegment, 100);
        }
    }
    // The clock is global state, so it is put back for the tests that follow.
    ServerFields().segment = 0;
}

// ------------------------------------------------------------ order operations

TEST_F(UnitAITest, OrderOperationsStoreTheirFields) {
    Draw({"U.F", "..."});
    Unit* u = Get('U');
    Unit* f = Get('F');
    ServerAI& c = *ai;
    Spell* spell = Give(u, 1, 5, false, 3);
    struct Case {
        const char* what;
        void (*give)(ServerAI&, Unit*, Unit*, Spell*);
        uint32_t order;
        uint8_t task;
        // Tile (0, 0) packs to 0 and so can't be expected here; the move to (0, 0) can be checked
        // because it is stored as (8, 8).
        uint16_t targetTile;  // 0 not checked
        int reach;            // -1 not checked
    };
    // Moves are cut to bytes and clamped to the play area: 256 + 30 = 286 becomes 30, and (0, 0)
    // becomes (8, 8). A pick-up is not clamped and keeps (2, 3). An attack, assist or similar
    // order aimed at the unit itself turns into order 12.
    const Case cases[] = {
        {"move to (0, 0) stops at the play area's corner", [](ServerAI& c, Unit* u, Unit*, Spell*) { c.OrderMove(u, 0, 0); },
         1, 1, PackTile(8, 8), -1},
        {"move takes coordinates as bytes", [](ServerAI& c, Unit* u, Unit*, Spell*) { c.OrderMove(u, 256 + 30, 40); }, 1, 1,
         PackTile(30, 40), -1},
        {"pick up keeps its tile unclamped", [](ServerAI& c, Unit* u, Unit*, Spell*) { c.OrderPickUpAt(u, 2, 3); }, 2, 0,
         PackTile(2, 3), -1},
        {"attack on itself holds", [](ServerAI& c, Unit* u, Unit*, Spell*) { c.OrderAttack(u, u); }, 12, 0, 0, -1},
        {"attack", [](ServerAI& c, Unit* u, Unit* f, Spell*) { c.OrderAttack(u, f); }, 3, 0, 0, 1},
        {"assist on itself holds", [](ServerAI& c, Unit* u, Unit*, Spell*) { c.OrderAssist(u, u, 4); }, 12, 0, 0, -1},
        {"follow", [](ServerAI& c, Unit* u, Unit* f, Spell*) { c.OrderFollow(u, f, 0); }, 17, 0, 0, -1},
        {"cast on a unit", [](ServerAI& c, Unit* u, Unit* f, Spell* s) { c.OrderCastOnUnit(u, f, s); }, 13, 0, 0, 3},
        {"cast at a tile", [](ServerAI& c, Unit* u, Unit*, Spell* s) { c.OrderCastAtTile(u, 30, 31, s); }, 14, 0, 0, 3},
        {"flee", [](ServerAI& c, Unit* u, Unit*, Spell*) { c.OrderFlee(u); }, 22, 0, 0, -1},
        {"stand ground", [](ServerAI& c, Unit* u, Unit*, Spell*) { c.OrderStandGround(u); }, 23, 0, 0, -1},
        {"collect loot", [](ServerAI& c, Unit* u, Unit*, Spell*) { c.OrderCollectLoot(u); }, 26, 0, 0, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Stale values go in before each order, because the cases share one unit. A case passes
        // only if the operation itself clears orderDone, the decision and the running action.
        u->aiState->orderDone = 1;
        u->aiState->action = 9;
        u->action = 3;
        k.give(c, u, f, spell);
        EXPECT_EQ(u->order, k.order);
        EXPECT_EQ(u->aiState->action, k.task);
        EXPECT_EQ(u->aiState->orderDone, 0);
        EXPECT_EQ(u->action, 0);
        if (k.targetTile) {
            EXPECT_EQ(u->aiState->targetTile, k.targetTile);
        }
        if (k.reach >= 0) {
            EXPECT_EQ(u->aiState->range, k.reach);
        }
    }
    c.OrderFollow(u, f, 0);
    EXPECT_EQ(u->aiState->escortUnit, f);
    EXPECT_EQ(u->aiState->pursuitRange, 3) << "distance 0 follows at 3";

    c.OrderPatrol(u, 40, 41);
    EXPECT_EQ(u->aiState->homeTile, Tile('U'));
    // The list starts with the tile the unit stands on, followed by the given one, and the walk
    // begins toward the given one; the start is kept as home too.
    EXPECT_EQ(u->aiState->patrolPoints, (WordList{Tile('U'), PackTile(40, 41)}));
    EXPECT_EQ(u->aiState->patrolPoint, PackTile(40, 41));
}

// The use order aims at the middle of the object's footprint; at the east
// edge the offset stays on the object's row.
TEST_F(UnitAITest, UseOrderTargetsTheFootprintWithinThePlayArea) {
    Draw({"U"});
    Unit* u = Get('U');
    // The offset to the middle is (size - 1) / 2 and the reach (size + 1) / 2, both rounded down.
    // Size 5 at (30, 30) gives offset 2, tile (32, 32) and reach 3. Size 6 at (119, 40) would give
    // x = 121, but x stays at 119 while y still moves to 42.
    struct Case {
        int size, x, y;
        uint16_t tile;
        int reach;
    } cases[] = {
        {1, 30, 30, PackTile(30, 30), 1}, {2, 30, 30, PackTile(30, 30), 1}, {3, 30, 30, PackTile(31, 31), 2},
        {4, 30, 30, PackTile(31, 31), 2}, {5, 30, 30, PackTile(32, 32), 3}, {6, 119, 40, PackTile(119, 42), 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.size);
        Unit object(MapPos(k.x, k.y, map.get()));
        object.size = static_cast<uint8_t>(k.size);
        ai->OrderGoToObject(u, &object);
        EXPECT_EQ(u->order, 15u);
        EXPECT_EQ(u->aiState->order15Target, &object);
        EXPECT_EQ(u->aiState->targetTile, k.tile);
        EXPECT_EQ(u->aiState->range, k.reach);
    }
}

// ------------------------------------------------------------- ThinkUnit

TEST_F(UnitAITest, AStrikeRunsUntilTheBlowHasEnded) {
    Draw({"UE"});
    Unit* u = Get('U');
    // The decision is written directly, without UnitStep, so the phases of ThinkUnit are tested
    // alone.
    u->aiState->action = 2;  // strike
    u->aiState->targetUnit = Get('E');
    ai->ThinkUnit(u);
    EXPECT_EQ(u->aiState->executionPhase, 1);
    EXPECT_EQ(u->action, 3);
    EXPECT_EQ(u->actionTarget, Get('E'));
    // While ready is 0, further turns must leave phase and action alone; restarting the strike
    // here would cut the blow short. The first turn with ready back at 1 returns the unit to phase
    // 0.
    u->ready = 0;  // the blow under way
    for (int i = 0; i < 4; ++i) {
        ai->ThinkUnit(u);
        EXPECT_EQ(u->aiState->executionPhase, 1) << i;
        EXPECT_EQ(u->action, 3);
    }
    u->ready = 1;
    ai->ThinkUnit(u);
    EXPECT_EQ(u->aiState->executionPhase, 0);
    EXPECT_EQ(u->action, 0);
}

TEST_F(UnitAITest, AnOrderedCastIsDoneAsItStartsAndRunsOn) {
    Draw({"U.F"});
    Unit* u = Get('U');
    Spell* heal = Give(u, 24, 5, true);
    ai->OrderCastOnUnit(u, Get('F'), heal);
    ai->UnitStep(u);
    EXPECT_EQ(u->aiState->action, 8);
    ai->ThinkUnit(u);
    // The order is over as soon as the cast starts, yet the cast goes on: action 13 and phase 2
    // last until ready returns to 1. Code that takes order 12 to mean an idle unit would be wrong
    // here.
    EXPECT_EQ(u->order, 12u) << "finished in the turn it starts";
    EXPECT_EQ(u->aiState->orderDone, 1);
    EXPECT_EQ(u->action, 13);
    EXPECT_EQ(u->actionTarget, Get('F'));
    EXPECT_EQ(u->castSpell, heal);
    u->ready = 0;
    for (int i = 0; i < 3; ++i) ai->ThinkUnit(u);
    EXPECT_EQ(u->aiState->executionPhase, 2);
    EXPECT_EQ(u->action, 13);
    u->ready = 1;
    ai->ThinkUnit(u);
    EXPECT_EQ(u->aiState->executionPhase, 0);
}

TEST_F(UnitAITest, HeldAndSleepingUnitsDoNothing) {
    Draw({"UE"});
    Unit* u = Get('U');
    // Set once for the whole test. The strike at the end still comes from this value, which shows
    // that neither the hold nor the sleep drops the decision.
    u->aiState->action = 2;
    u->aiState->targetUnit = Get('E');
    u->activeSpells |= 0x40000;
    for (int i = 0; i < 3; ++i) {
        ai->ThinkUnit(u);
        EXPECT_EQ(u->action, 27);
        EXPECT_EQ(u->aiState->executionPhase, 4);
    }
    // Clearing the bit is enough: the next ThinkUnit leaves phase 4 by itself.
    u->activeSpells &= ~0x40000u;
    ai->ThinkUnit(u);
    EXPECT_EQ(u->aiState->executionPhase, 0) << "back in the turn the hold ends";

    // A group the scanner left asleep thinks only in safe mode.
    u->group->order->active() = 0;
    ai->ThinkUnit(u);
    EXPECT_EQ(u->action, 27);
    ai->safeMode = 1;
    ai->ThinkUnit(u);
    EXPECT_EQ(u->action, 3);
}

TEST_F(UnitAITest, LookingAroundTurnsOnlyOnARareDraw) {
    Draw({"U"});
    Unit* u = Get('U');
    u->owner = ours;
    // A second generator with the AI's seed replays its draws. This holds as long as ThinkUnit
    // takes one draw for each look and a second one only when it turns; any other draw puts the
    // two out of step and the counts apart.
    AIRandom twin(kSeed);
    int turns = 0, expected = 0;
    for (int i = 0; i < 3000; ++i) {
        u->aiState->action = 11;
        // No turn is left pending from the pass before, so an action of 1 means a turn begun in
        // this pass.
        u->pathState->desiredAngle = u->pathState->angle;
        const int32_t r = twin.Raw();
        if (r < 205) {
            ++expected;
            twin.Raw();  // the new facing
        }
        ai->ThinkUnit(u);
        if (u->action == 1) ++turns;
    }
    EXPECT_EQ(turns, expected);
    // The bounds keep the comparison from passing on nothing: at least one turn in 3000 looks, and
    // fewer than 60, or 2 percent.
    EXPECT_GT(turns, 0);
    EXPECT_LT(turns, 60);
}

// ------------------------------------------------------------ stopped paths

TEST_F(UnitAITest, AStoppedPathEndsByOrder) {
    // U starts right below A, so it counts as near it, while B is four columns away and is kept as
    // the waypoint. For the last case U is moved to (29, 21), right below C.
    Draw({"A...B....C", "U........."});
    Unit* u = Get('U');
    struct Case {
        const char* what;
        uint16_t waypoint;
        uint16_t after;
    } patrols[] = {
        {"near its waypoint a patrol takes the next", Tile('A'), Tile('B')},
        {"three tiles short it keeps it", Tile('B'), Tile('B')},
        {"the last one wraps to the head", Tile('C'), Tile('A')},
    };
    for (const Case& k : patrols) {
        SCOPED_TRACE(k.what);
        ai->OrderPatrol(u, 0, 0);
        // Replaces the two points OrderPatrol has just stored; that call serves to set the order
        // and clear its state, so its own coordinates don't matter.
        u->aiState->patrolPoints = {Tile('A'), Tile('B'), Tile('C')};
        u->aiState->patrolPoint = k.waypoint;
        if (k.waypoint == Tile('C')) {
            map->RemoveUnit(u);
            u->position->SetTile(29, 21);
            map->PlaceUnit(u);
        }
        // Stands for a walk that has stopped. ThinkUnit must handle it and clear the flag, or the
        // same stop would be handled again in the next turn.
        u->pathState->needsAttention = 1;
        ai->ThinkUnit(u);
        EXPECT_EQ(u->aiState->patrolPoint, k.after);
        EXPECT_EQ(u->aiState->patrolling, 1);
        EXPECT_EQ(u->pathState->needsAttention, 0);
    }

    ai->OrderMove(u, 60, 60);
    u->aiState->orderDone = 1;
    u->pathState->needsAttention = 1;
    ai->ThinkUnit(u);
    // The unit is nowhere near (60, 60): the end of the path finishes the move, whether or not it
    // arrived. The fresh hold order also clears the orderDone set above.
    EXPECT_EQ(u->order, 12u) << "a move whose path ends holds";
    EXPECT_EQ(u->aiState->orderDone, 0);
}

TEST_F(UnitAITest, StoppedNextToAnEnemyAUnitEngagesUnlessAHumanHero) {
    for (bool hero : {false, true}) {
        SCOPED_TRACE(hero);
        Reset();
        Draw({"U.", ".E"});
        ours->isComputer = hero ? 0 : 1;
        Unit* u = Get('U');
        if (hero) ours->hero = u;
        u->order = 11;
        u->pathState->needsAttention = 1;
        ai->ThinkUnit(u);
        // UnitStep isn't called, so the decision comes from the handling of the stopped path. That
        // gives 6 even under order 11, for which UnitStep gives 5, and the strike starts in the
        // same turn. The hero still gets his target recorded but stays idle.
        EXPECT_EQ(u->aiState->action, hero ? 0 : 6);
        EXPECT_EQ(u->aiState->targetUnit, Get('E'));
        EXPECT_EQ(u->action, hero ? 0 : 3);
    }
}

// A computer unit keeps its attacker's tile in view until its 21st scan; the
// others, and the unit afterwards, see only what their sight reaches.
TEST_F(UnitAITest, TheAlarmTileKeepsAnAttackerInViewForAWhile) {
    Draw({"U.......................E", "H"});
    Unit* u = Get('U');
    Unit* e = Get('E');
    ai->OnUnitAttacked(e, u);
    ASSERT_EQ(u->aiState->alarmTile, Tile('E'));
    for (int scan = 1; scan <= 22; ++scan) {
        // Both scans write to the same visibleTargets list, so each result has to be checked
        // before the next scan replaces it.
        ai->ScanVisibleTargets(u);
        EXPECT_EQ(ai->visibleTargets.GetCount(), scan <= 21 ? 1 : 0) << scan;
        ai->ScanVisibleTargets(Get('H'));
        EXPECT_TRUE(ai->visibleTargets.IsEmpty()) << "a neighbour without the alarm, scan " << scan;
    }
    // The count runs out on the 22nd scan, which finds nothing and leaves the tile at 0.
    EXPECT_EQ(u->aiState->alarmTile, 0);
    ai->GatherUnitsNear(u->group);
    EXPECT_EQ(ai->visibleTargets.GetCount(), 2) << "the group sees itself only";
}

// The use order walks up to its object, uses it once and is done.
TEST_F(UnitAITest, AUseOrderUsesItsObjectOnceWithinReach) {
    Draw({"U......"});
    Unit* u = Get('U');
    Unit building(MapPos(21, 20, map.get()));
    building.size = 3;  // its middle (22, 21) is reached from 2 tiles off
    ai->OrderGoToObject(u, &building);
    ai->UnitStep(u);
    EXPECT_EQ(u->aiState->action, 15);
    // U at (20, 20) is exactly 2 tiles from the middle, so there is no walk. The first turn starts
    // the use with order 15 still standing, and the second one finishes it.
    ai->ThinkUnit(u);
    EXPECT_EQ(u->action, 15);
    EXPECT_EQ(u->order, 15u);
    ai->ThinkUnit(u);
    EXPECT_EQ(u->order, 12u) << "used once";
    EXPECT_EQ(u->aiState->orderDone, 1);
    // The unit still holds the address of a local object, which is gone before the fixture is torn
    // down.
    u->aiState->order15Target = nullptr;
}

// Hurt units step away from enemies close by and flee from those in sight.
// The enemy close by walks or flies.
TEST_F(UnitAITest, HurtUnitsAvoidCloseEnemiesAndFleeFromSeenOnes) {
    for (const char near : {'E', 'Y'}) {
        Reset();
        Draw({std::string("U.") + near + "......G"});
        Unit* u = Get('U');
        // Both limits are inclusive: 20 hit points already avoid and 10 already flee. Avoiding
        // needs the near enemy, 2 tiles away, while fleeing is also set off by G at 9 tiles, which
        // stays visible in every case.
        u->aiState->avoidHitPoints = 20;
        u->aiState->fleeHitPoints = 10;
        struct Case {
            int hitPoints;
            bool nearEnemy;
            int avoid, flee;
        } cases[] = {
            {30, true, 0, 0}, {20, true, 1, 0}, {10, true, 1, 1}, {20, false, 0, 0}, {10, false, 0, 1},
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << near << " " << k.hitPoints << (k.nearEnemy ? " near" : " far"));
            u->hitPoints = static_cast<int16_t>(k.hitPoints);
            Get(near)->activeSpells = k.nearEnemy ? 0 : 1u << 12;  // unseen when far
            EXPECT_EQ(ai->ShouldAvoid(u), k.avoid);
            EXPECT_EQ(ai->ShouldFlee(u), k.flee);
        }
    }
}

// A crowd of both sides round walls, with a flyer, a fallen enemy and two
// hidden ones, one beside a friend of the looker's group.
const std::vector<std::string> kCrowd = {
    "F.E.G..H",
    ".#UE.#.I",
    "KD..Y.E.",
    ".#G.F#..",
    "E.I.HEGU",
};

// The sight lists are gathered with the filter applied as they go and the
// first-only questions stop early: each must give what the plain form
// gives, every unit of the map then the filter over the list, in order.
TEST_F(UnitAITest, SightListsMatchTheirCollectThenFilterForm) {
    Draw(kCrowd);
    Get('F')->aiState->detectionRange = 2;  // sees the hidden enemy beside it
    std::vector<Unit*> lookers;
    // Lookers come from both sides, so the same crowd is judged with friend and enemy swapped.
    for (char c : {'U', 'F', 'K', 'E', 'G', 'I'}) lookers.push_back(Get(c));
    int nonEmpty = 0;
    for (Unit* looker : lookers)
        for (int y = kOriginY - 1; y <= kOriginY + 5; ++y)
            for (int x = kOriginX - 1; x <= kOriginX + 8; ++x)
                for (int radius : {0, 1, 2, 4})
                    for (int keepFriends : {0, 1}) {
                        SCOPED_TRACE(testing::Message() << "looker " << looker->id << " at " << x << "," << y << " r "
                                                        << radius << " friends " << keepFriends);
                        const uint16_t tile = PackTile(x, y);
                        TokenList plain;
                        TokenIterator it;
                        // The units are copied into a list of the test's own, because
                        // FilterByHostility removes entries in place and must not touch the one
                        // the map returned.
                        for (Token* t = it.First(*map->UnitsAround(tile, radius)); t; t = it.Next()) plain.Add(t);
                        ai->FilterByHostility(looker, plain, keepFriends);
                        std::vector<Token*> want, got;
                        for (Token* t = it.First(plain); t; t = it.Next()) want.push_back(t);
                        for (Token* t = it.First(ai->UnitsAroundFiltered(looker, tile, radius, keepFriends)); t;
                             t = it.Next())
                            got.push_back(t);
                        // Compared as sequences, so a different order fails as well as a missing
                        // or extra unit.
                        EXPECT_EQ(got, want);
                        EXPECT_EQ(ai->FirstAroundFiltered(looker, tile, radius, keepFriends),
                                  want.empty() ? nullptr : want.front());
                        nonEmpty += want.empty() ? 0 : 1;
                    }
    // The loops ask 6 lookers * 70 tiles * 4 radii * 2 modes = 3360 questions; more than 500 must
    // have an answer, or two empty lists could agree all the way through.
    EXPECT_GT(nonEmpty, 500) << "the table asks of crowds, not of empty ground";

    // Every tile the looker's sight marks, row by row, its ground then its
    // flying unit: the hostile ones it can see, the fallen taken only when
    // no one else is left. Short sight puts the edge of what it marks
    // inside the crowd.
    for (Unit* looker : lookers)
        for (int vision : {1, 2, 3, 12}) {
            SCOPED_TRACE(testing::Message() << "scan of " << looker->id << " seeing " << vision);
            // The range is stored in 256ths of a tile: a vision of 3 becomes 768.
            looker->scanRange = static_cast<int16_t>(vision << 8);
            ai->ScanVisibleTargets(looker);
            // These are the marks left by the scan just made, so they are read before the next
            // scan overwrites them.
            const ScanGrid& grid = *map->GetScanGrid();
            std::vector<Token*> living, fallen, got;
            for (int i = 0; i < ScanGrid::kPlaneSize; ++i) {
                const uint16_t tile = static_cast<uint16_t>(i);
                if (!grid.seen[tile]) continue;
                for (Token* t : {map->GetGroundUnitAt(tile), map->GetAirUnitAt(tile)}) {
                    Unit* u = t && t->IsUnit() ? static_cast<Unit*>(t) : nullptr;
                    // A unit is counted just at the tile its own position names, so one registered
                    // on several tiles doesn't enter the list twice. The looker and units in the
                    // dead action are left out too.
                    if (!u || u == looker || u->position->GetIndex() != tile || u->action == Unit::kActionDead) continue;
                    if (!ai->diplomacyTable.IsHostile(looker, u) || !ai->IsSeenByGroup(looker, u)) continue;
                    (u->hitPoints >= 1 ? living : fallen).push_back(u);
                }
            }
            TokenIterator it;
            for (Token* t = it.First(ai->visibleTargets); t; t = it.Next()) got.push_back(t);
            EXPECT_EQ(got, living.empty() ? fallen : living);
        }
}

// ------------------------------------------------------------ open cases

TEST_F(UnitAITest, EscortOrdersWithoutTheirUnitAreFinished) {
    Draw({"UF"});
    Unit* u = Get('U');
    for (uint32_t order : {8u, 17u}) {
        SCOPED_TRACE(order);
        ai->OrderAssist(u, Get('F'), 3);
        // OrderAssist fills in the rest of the order's state; the number is then overwritten so
        // that 8 and 17 both go through the same check.
        u->order = order;
        u->aiState->escortUnit = nullptr;
        ai->UnitStep(u);
        EXPECT_EQ(u->order, 12u);
        EXPECT_EQ(u->aiState->orderDone, 1);
    }
}

TEST_F(UnitAITest, APatrolOffItsListRestartsAtTheHead) {
    Draw({"A..B", "U..."});
    Unit* u = Get('U');
    u->order = 10;
    u->aiState->patrolPoints = {Tile('A'), Tile('B')};
    u->aiState->patrolPoint = Tile('U');  // not in the list
    ai->UnitStep(u);
    // An unknown point falls back to the head of the list, and the same step already decides the
    // walk to it, with no turn lost.
    EXPECT_EQ(u->aiState->patrolPoint, Tile('A'));
    EXPECT_EQ(u->aiState->action, 1);
    EXPECT_EQ(u->aiState->targetTile, Tile('A'));
}

// ------------------------------------------------------------ the turn

TEST_F(UnitAITest, TheTurnRunsEachGroupByItsGroupOrder) {
    Draw({"U...E"});
    // Ownership of the groups moves to the players here, and the emptied pointers are cleared so
    // that the tear-down below can fill the vector again.
    ours->groups->Add(groups[0].release());
    theirs->groups->Add(groups[1].release());
    groups.clear();
    ASSERT_TRUE(playerList.AddPlayer(ours));
    ASSERT_TRUE(playerList.AddPlayer(theirs));
    for (const Player* p : {ours, theirs}) ai->diplomacyTable.SetEntry(p->id, p->id, DiplomacyTable::kSelf);
    // Entries are directed, so war is set once for each side; each unit also needs its own side's
    // view of the other.
    ai->diplomacyTable.SetEntry(ours->id, theirs->id, DiplomacyTable::kWar);
    ai->diplomacyTable.SetEntry(theirs->id, ours->id, DiplomacyTable::kWar);
    Unit* u = Get('U');
    Unit* e = Get('E');
    u->order = e->order = 11;
    e->group->order->orderCode() = GroupOrder::kHold;
    // Lets groups think even if the scanner has not woken them, so the result doesn't depend on
    // which groups are active.
    ai->safeMode = 1;
    ai->RunTurn();
    EXPECT_EQ(u->aiState->action, 5) << "our group's unit follows its own guard order";
    EXPECT_EQ(e->aiState->action, 11) << "the holding group leaves an enemy out of reach and looks around";
    EXPECT_EQ(ai->scriptValues[ServerAI::kValueAITurns], 1);
    // The players own their groups now; hand them back for the tear-down.
    for (Player* p : {ours, theirs}) {
        // The fixture's vector takes each group back before the player's list is emptied. A group
        // left in both would have two owners at tear-down.
        for (UnitGroup* g : p->groups->Groups()) groups.emplace_back(g);
        p->groups->RemoveAll();
        playerList.Remove(p);
    }
}

}  // namespace
