// A unit's segment step on a fake server: regeneration turn by turn, going
// down, dying and the body's decay, healing back up, the attack and cast
// phases, a walk reported step by step, loot, and using a building.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "resources/random.h"
#include "resources/table_line.h"
#include "services/recording_services.h"
#include "tests/world/open_map.h"
#include "resources/static_data.h"
#include "tests/world/demo_rules.h"
#include "world/building.h"
#include "world/effect.h"
#include "world/equipment.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/unit_list.h"
#include "world/world_lists.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace {

// A Units row: every column 0 but the given ones.
TableLine UnitsRow(const std::string& name, const std::map<int, int32_t>& columns) {
    TableLine row;
    row.name = name;
    // Keys must lie in 0 to 61: they index the 62 zeroed columns directly.
    row.values.assign(62, 0);
    for (const auto& [k, v] : columns) row.values[static_cast<size_t>(k)] = v;
    return row;
}

// The recovery test places this instead of a plain Unit, so that IsHumanoid answers 1 for the unit
// holding the weapon.
struct Humanlike : Unit {
    using Unit::Unit;
    int IsHumanoid() const override { return 1; }
};

class ActionTest : public ::testing::Test {
protected:
    void SetUp() override {
        SeedRandomWith(5);
        map = world_test::InstallOpenMap();
        CreateWorldLists();
        GetWorldRules() = WorldRules{};
    }
    void TearDown() override {
        // Order matters: the map and the world lists hold plain pointers to the units, so the
        // units are unlinked while both still exist, then freed, and the lists go afterwards.
        for (auto& u : units) UnlinkUnitFromWorld(u.get());
        units.clear();
        DestroyWorldLists();
        g_serverMap = nullptr;
        GetWorldRules() = WorldRules{};
        g_staticData.Clear();
    }

    template <class U = Unit>
    U* Place(int x, int y, Player* owner = nullptr) {
        // units owns the object; the map and g_unitList just refer to it. A test that frees units
        // early with units.clear() must therefore call UnlinkUnitFromWorld first, as TearDown
        // does.
        auto unit = std::make_unique<U>(MapPos(x, y, map.get()));
        U* u = unit.get();
        units.push_back(std::move(unit));
        u->owner = owner;
        EXPECT_EQ(map->PlaceUnit(u), 1);
        g_unitList->AddUnit(u);
        return u;
    }

    // Counts since the last ClearCalls, which is why the tests that count inside a loop over cases
    // clear at the end of each round.
    int Count(const std::string& call) const { return static_cast<int>(services.CallsNamed(call).size()); }

    RecordingServices services;
    std::unique_ptr<ServerMap> map;
    Player side, enemy;  // outlive the units, which name them
    std::vector<std::unique_ptr<Unit>> units;
};

// ---------------------------------------------------------------- regeneration

TEST_F(ActionTest, RegenerationTurnByTurn) {
    struct Case {
        const char* what;
        int hp, maxHp, period, hpBonus;
        int mana, maxMana, manaPeriod;
        uint32_t turn;
        // At segment 200 a value of 150 means busy 50 segments ago, which still slows healing: 60
        // hundredths against the 180 of a unit free since 0.
        int32_t busyUntil;  // the clock stands at segment 200
        // Points and fraction together are a value in hundredths: 1180 splits into 11 and 80. With
        // a bonus of 100 the gain doubles to 360, so 1360 gives 13 and 60; at the maximum the
        // fraction drops to 0.
        int wantHp, wantHpFraction, wantMana;
    } cases[] = {
        // 1000 + 30 x 2 x 100 x 3 / 100 = 1180
        {"a resting unit heals threefold", 10, 30, 100, 0, 0, 0, 50, 4, 0, 11, 80, 0},
        // 1000 + 60
        {"a unit that just moved heals a third", 10, 30, 100, 0, 0, 0, 50, 4, 150, 10, 60, 0},
        {"only on the turns of its id", 10, 30, 100, 0, 0, 0, 50, 5, 0, 10, 0, 0},
        {"the regeneration bonus counts", 10, 30, 100, 100, 0, 0, 50, 4, 0, 13, 60, 0},
        {"a zero period heals nothing", 10, 30, 0, 0, 0, 0, 50, 4, 0, 10, 0, 0},
        {"never above the maximum", 29, 30, 1, 0, 0, 0, 50, 4, 0, 30, 0, 0},
        // 50 x 100 x 3 / 50 = 300, on every turn
        {"mana comes back every turn", 30, 30, 100, 0, 0, 50, 50, 5, 0, 30, 0, 3},
        {"a zero mana period gives no mana", 30, 30, 100, 0, 5, 50, 0, 5, 0, 30, 0, 5},
        {"unconscious units sink on every fourth turn", -5, 30, 100, 0, 0, 0, 50, 8, 0, -6, 0, 0},
        {"and only then", -5, 30, 100, 0, 0, 0, 50, 9, 0, -5, 0, 0},
        {"at exactly 0 nothing happens", 0, 30, 100, 0, 0, 50, 50, 4, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Unit u;
        u.id = 8;  // id mod 4 = 0
        u.hitPoints = static_cast<int16_t>(c.hp);
        u.maxHitPoints = static_cast<int16_t>(c.maxHp);
        u.hitPointPeriod = static_cast<int16_t>(c.period);
        u.bonus.hitPointRegenBonus = static_cast<int16_t>(c.hpBonus);
        u.mana = static_cast<int16_t>(c.mana);
        u.maxMana = static_cast<int16_t>(c.maxMana);
        u.manaPeriod = static_cast<int16_t>(c.manaPeriod);
        u.busyUntil = c.busyUntil;
        // With id 8 the healing turns are those divisible by 4, so turn 4 pays and turn 5 does
        // not; mana ignores this and comes on turn 5 as well.
        ServerFields().turn = c.turn;
        ServerFields().segment = 200;
        u.Update();
        EXPECT_EQ(u.hitPoints, c.wantHp);
        EXPECT_EQ(u.hitPointFraction, c.wantHpFraction);
        EXPECT_EQ(u.mana, c.wantMana);
    }
}

TEST_F(ActionTest, FractionsCarryOverTurns) {
    // 30 x 2 x 100 x 3 / 70 = 257 hundredths every fourth turn: 2.57 a time.
    Unit u;
    // Turns 0, 4, 8 and 12 pay out, taking the total from 100 hundredths through 357, 614 and 871
    // to 1128. Dropping the fraction each time would end at 9 instead of 11.
    u.id = 4;
    u.hitPoints = 1;
    u.hitPointPeriod = 70;
    ServerFields().segment = 1000;
    for (uint32_t turn = 0; turn < 16; ++turn) {
        ServerFields().turn = turn;
        u.Update();
    }
    EXPECT_EQ(u.hitPoints, 11);  // 100 + 4 x 257 = 1128
    EXPECT_EQ(u.hitPointFraction, 28);
    EXPECT_EQ(Count("ReportUnitChange"), 4);
}

// ---------------------------------------------------------------- dying

TEST_F(ActionTest, GoingDownAndDying) {
    struct Case {
        const char* what;
        int hp, moveClass, summoner;
        uint16_t kind;
        int wantSegments;  // segments until dead; 0 = stays down
        int wantHpAfter;
        uint8_t wantStage;
    } cases[] = {
        {"a monster past -10 dies when its dying phase runs out", -12, 1, 0, 70, 4, -13, 2},
        {"between -9 and 0 it stays down", -5, 1, 0, 70, 0, -5, 1},
        {"the second ground class dies whatever its hit points", -5, 2, 0, 70, 4, -10001, 5},
        {"a summoned creature leaves no body", -12, 1, 77, 70, 4, -10001, 5},
    };
    const TableLine row = UnitsRow("Wolf", {{33, 4}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Unit* u = Place(20, 20);
        u->staticRow = &row;
        u->subtype = c.kind;
        u->moveClass = static_cast<uint8_t>(c.moveClass);
        u->summoner = c.summoner;
        u->defence.defence = 11;
        u->order = 3;
        u->action = 3;
        u->hitPoints = static_cast<int16_t>(c.hp);
        // Saved now because a body that reaches stage 5 has its id reset to 0.
        const int32_t id = u->id;

        int diedAt = 0;
        // Stops at death or after ten segments, so a unit that merely stays down leaves diedAt at
        // 0, which is its wantSegments.
        for (int segment = 1; segment <= 10 && !diedAt; ++segment) {
            u->ExecuteAction();
            if (segment == 1) {
                EXPECT_EQ(u->decayStage, 1);
                // Going down halves defence rounding down, 11 to 5, and cancels the order in the
                // same segment.
                EXPECT_EQ(u->defence.defence, 5);
                EXPECT_EQ(u->order, 0u);
                ASSERT_EQ(services.CallsNamed("ReportUnitChange").size(), 1u);
                EXPECT_EQ(services.CallsNamed("ReportUnitChange")[0].ints[2], 0x4001);
            }
            if (u->action == Unit::kActionDead) diedAt = segment;
        }
        EXPECT_EQ(diedAt, c.wantSegments);
        // For a body that stays, death takes one point at once as its first decay: -12 becomes
        // -13. A body that vanishes jumps to -10001.
        EXPECT_EQ(u->hitPoints, c.wantHpAfter);
        EXPECT_EQ(u->decayStage, c.wantStage);
        if (diedAt) {
            EXPECT_EQ(u->order, Unit::kOrderDead);
            EXPECT_EQ(map->GetGroundUnitAt(PackTile(20, 20)), nullptr);
            EXPECT_EQ(u->id, c.wantStage == 5 ? 0 : id);
            // Never run again.
            u->hitPoints = 5;
            u->action = Unit::kActionDead;
            u->ExecuteAction();
            EXPECT_EQ(u->action, Unit::kActionDead);
        }
        UnlinkUnitFromWorld(u);
        units.clear();
        services.ClearCalls();
    }
}

TEST_F(ActionTest, BodiesDecayInStages) {
    struct Case {
        const char* what;
        uint16_t kind;
        uint32_t wantGoneAtTurn;  // 0 = never
        int wantLastHp;
    } cases[] = {
        {"a monster's body is gone after some 1200 turns", 70, 1180, -10001},
        {"a hero's body stops at -61", 33, 0, -61},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Unit u;
        u.subtype = c.kind;
        // A real id from the allocator, since the last stage gives up the id and the test looks
        // for 0 afterwards.
        u.id = static_cast<int32_t>(ObjectIdAllocate());
        u.hitPoints = -10;
        u.decayStage = 1;
        std::vector<uint8_t> stages;
        uint32_t goneAt = 0;
        for (uint32_t turn = 0; turn < 3000; ++turn) {
            ServerFields().turn = turn;
            const uint8_t before = u.decayStage;
            u.DecayBody();
            // Only changes are recorded, as the stage stays the same for many turns while the hit
            // points sink.
            if (u.decayStage != before) stages.push_back(u.decayStage);
            if (u.decayStage == 5 && !goneAt) goneAt = turn;
        }
        EXPECT_EQ(goneAt, c.wantGoneAtTurn);
        EXPECT_EQ(u.hitPoints, c.wantLastHp);
        const std::vector<uint8_t> wantStages = c.wantGoneAtTurn ? std::vector<uint8_t>{2, 3, 4, 5} : std::vector<uint8_t>{2, 3, 4};
        EXPECT_EQ(stages, wantStages);
        // Reports go out once per stage change: four for the monster and three for the hero,
        // though the hero alone loses 51 points.
        EXPECT_EQ(static_cast<int>(services.CallsNamed("ReportUnitChange").size()), static_cast<int>(wantStages.size()));
        if (c.wantGoneAtTurn) {
            EXPECT_EQ(u.id, 0);
        }
        services.ClearCalls();
    }
}

TEST_F(ActionTest, HealingRevivesAUnitThatIsDown) {
    Unit* u = Place(20, 20);
    // An even value survives the round trip: 10 halves to 5 and doubles back to 10, where 11 would
    // return as 10.
    u->defence.defence = 10;
    u->hitPoints = -5;
    // The unit's own step is what marks it as down; without it decayStage would stay 0 and Heal
    // would have no halved defence to undo.
    u->ExecuteAction();
    ASSERT_EQ(u->decayStage, 1);
    ASSERT_EQ(u->defence.defence, 5);
    ASSERT_EQ(u->action, 0);

    u->Heal(10);
    EXPECT_EQ(u->hitPoints, 5);
    EXPECT_EQ(u->decayStage, 0);
    EXPECT_EQ(u->defence.defence, 10);
    EXPECT_EQ(u->ready, 1);
    EXPECT_EQ(u->changeMask & 0x4011u, 0x4011u);

    // Knocked down and healed before its own step came: its defence was never
    // halved, so it is not doubled either.
    u->hitPoints = -3;
    u->Heal(10);
    EXPECT_EQ(u->hitPoints, 7);
    EXPECT_EQ(u->defence.defence, 10);

    // A body is not healed back.
    u->hitPoints = -20;
    u->action = Unit::kActionDead;
    u->Heal(50);
    EXPECT_EQ(u->hitPoints, -20);
}

// ---------------------------------------------------------------- attacks and casts

TEST_F(ActionTest, AttackPhasesRepeatUntilChanged) {
    struct Case {
        const char* what;
        int distance, range;
        int wantWindUp;
    } cases[] = {
        {"a melee blow lands in the 8th segment", 1, 1, 8},
        // The missile's flight, (3 x 256 + 128) / 200 = 4, adds to the wind-up.
        {"a shot waits for its missile", 3, 3, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Unit* a = Place(20, 20, &side);
        Unit* t = Place(20 + c.distance, 20, &enemy);
        // With so many hit points the target stands through both blows, so its death cannot cut
        // the cycle short.
        t->hitPoints = t->maxHitPoints = 30000;
        a->attackRange = static_cast<uint8_t>(c.range);
        a->action = 3;
        a->actionTarget = t;

        // This first step starts the blow and reports it, but is not part of the wind-up count,
        // which begins after it.
        a->ExecuteAction();
        EXPECT_EQ(a->actionPhase, 5u);
        EXPECT_EQ(a->ready, 0);
        EXPECT_EQ(Count("ReportUnitAttack"), 1);
        int segment = 0;
        // The limit of 50 turns a phase that never ends into a failed check instead of a hang.
        while (a->actionPhase == 5u && segment < 50) {
            a->ExecuteAction();
            ++segment;
        }
        EXPECT_EQ(segment, c.wantWindUp);
        int recovery = 0;
        while (a->actionPhase == 7u && recovery < 50) {
            a->ExecuteAction();
            ++recovery;
        }
        // Recovery is 4 segments plus a random 0 to 3, hence a range and not one number.
        EXPECT_GE(recovery, 4);
        EXPECT_LE(recovery, 7);
        EXPECT_EQ(a->ready, 1);
        EXPECT_EQ(a->action, 3);
        a->ExecuteAction();  // the next blow starts at once
        EXPECT_EQ(a->actionPhase, 5u);
        EXPECT_EQ(Count("ReportUnitAttack"), 2);

        for (Unit* u : {a, t}) UnlinkUnitFromWorld(u);
        units.clear();
        services.ClearCalls();
    }
}

TEST_F(ActionTest, RecoveryGrowsWithWeaponWeightAndSlowReaction) {
    struct Case {
        const char* what;
        int reaction, weight;
        int least;  // recovery 4 + extra; up to 3 more at random
    } cases[] = {
        {"reaction 30 and weight 60: (60 + 0) / 12 = 5", 30, 60, 9},
        {"reaction 50 and weight 60: negative, none", 50, 60, 4},
        {"at most 12 extra", 0, 200, 16},
    };
    // Reaction 0 with weight 200 would give at least 200 / 12 = 16 extra segments, which the limit
    // cuts to 12; with the base of 4 that makes 16 to 19.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* a = Place<Humanlike>(20, 20, &side);
        Unit* t = Place(21, 20, &enemy);
        t->hitPoints = t->maxHitPoints = 30000;
        a->reaction = static_cast<int16_t>(c.reaction);
        a->weapon = new Weapon;
        a->weapon->weight = static_cast<int16_t>(c.weight);
        a->action = 3;
        a->actionTarget = t;
        // Setting the wind-up phase with one segment left skips straight to the blow, so a single
        // step lands it and phaseCounter then holds the whole recovery time.
        a->actionPhase = 5;
        a->phaseCounter = 1;
        a->ExecuteAction();
        ASSERT_EQ(a->actionPhase, 7u);
        EXPECT_GE(a->phaseCounter, c.least);
        EXPECT_LE(a->phaseCounter, c.least + 3);
        for (Unit* u : {static_cast<Unit*>(a), t}) UnlinkUnitFromWorld(u);
        units.clear();
    }
}

// ---------------------------------------------------------------- moving

TEST_F(ActionTest, AWalkIsReportedStepByStep) {
    Unit* u = Place(20, 20);
    u->pathState->SetPassMask(u);
    u->pathState->turnRate = 16;
    u->pathState->angle = u->pathState->desiredAngle = 0;  // north; the goal lies east
    u->action = 1;
    const uint16_t goal = PackTile(24, 20);
    // The segment step reports what the path following did within it.
    for (int segment = 0; segment < 200 && !(u->position->GetIndex() == goal && u->position->IsCentred()); ++segment) {
        // The path following is driven by hand here, so the clock has to be advanced by hand as
        // well.
        ++ServerFields().segment;
        // Position and facing are taken before the map moves the unit, because MoveStep reports
        // the difference between these and the state after it. Reading them later would show no
        // change and report nothing.
        const int fx = u->position->GetFineX(), fy = u->position->GetFineY();
        const int facing = u->pathState->angle, desired = u->pathState->desiredAngle;
        map->MoveToTile(u, goal, 0);
        u->MoveStep(fx, fy, facing, desired);
    }
    ASSERT_EQ(u->position->GetIndex(), goal);
    const auto moves = services.CallsNamed("ReportUnitMove");
    // From 20 to 24 is four tiles, each reported once however many segments it takes, plus one
    // report for the turn.
    ASSERT_EQ(moves.size(), 5u);
    // The turn east (64: sector 4, 4 turn steps of 16), then four steps
    // east (direction 2 x 2).
    EXPECT_EQ(moves[0].ints[1], 4);
    EXPECT_EQ(moves[0].ints[2], 4);
    EXPECT_EQ(moves[0].ints[3], 109);
    for (size_t i = 1; i < moves.size(); ++i) {
        EXPECT_EQ(moves[i].ints[1], 4);
        EXPECT_EQ(moves[i].ints[2], 26);  // speed 10 on grass
        EXPECT_EQ(moves[i].ints[3], 0);
    }
    // Standing still reports nothing.
    services.ClearCalls();
    u->ExecuteAction();
    EXPECT_EQ(Count("ReportUnitMove"), 0);
    EXPECT_EQ(u->actionPhase, 0u);
}

// ---------------------------------------------------------------- death's leavings

TEST_F(ActionTest, MonstersFromKind64DropLoot) {
    struct Case {
        const char* what;
        uint16_t kind;
        const char* name;
        int noReward;
        bool wantLoot;
        int wantItems;
    } cases[] = {
        {"kind 63 is no monster", 63, "Guard", 0, false, 0},
        {"kind 64 is the first monster", 64, "Wolf", 0, true, 1},
        {"kind 90", 90, "Troll", 0, true, 1},
        {"an NPC's pack is discarded, its loot is not", 70, "NPC_Trader", 0, true, 1},
        {"no reward: the pack goes", 70, "Orc", 1, true, 1},
    };
    // Money always (101 > any roll of 0..100): 5 + 0..0; an item always,
    // from a pool of the demo rule set's armour.
    world_test::LoadDemoRules();
    const TableLine base = UnitsRow("", {{38, 101}, {39, 5}, {40, 0}, {41, 101}, {42, 1}, {43, 100000},
                                         {44, 0x01000000 | 0x3F8000 | 0x7FFF}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy per case, so the name can differ; it outlives the unit that points to it, which
        // is freed at the end of the round.
        TableLine row = base;
        row.name = c.name;
        Unit* u = Place(30, 30);
        u->staticRow = &row;
        u->subtype = c.kind;
        u->noReward = c.noReward;
        u->pack->Add(new Item);  // a carried item, lost to NPCs and no-reward kills
        u->Die();
        Token* at = map->GetSackAt(PackTile(30, 30));
        auto* sack = dynamic_cast<Sack*>(at);
        // Mirrors the rule for the carried item: it goes into the sack unless the kill gives no
        // reward or the name contains "NPC". Guard keeps it without loot, so its sack holds one
        // item and no money, while Wolf's holds two items and 5 money.
        const bool packKept = !c.noReward && std::string(c.name).find("NPC") == std::string::npos;
        if (!c.wantLoot && !packKept) {
            EXPECT_EQ(sack, nullptr);
        } else {
            ASSERT_NE(sack, nullptr);
            EXPECT_EQ(sack->money, c.wantLoot ? 5 : 0);
            EXPECT_EQ(sack->items->GetCount(), c.wantItems + (packKept ? 1 : 0));
            if (c.wantItems) {
                EXPECT_EQ(sack->items->Items().back()->count, 1);
            }
            EXPECT_EQ(Count("ReportAttack"), 1);
        }
        EXPECT_EQ(u->pack->GetCount(), 0);
        if (sack) {
            // The next case kills at the same tile, so the sack is taken off the map and then out
            // of the list that deletes it; the pointer on the map must go first.
            map->RemoveSack(sack);
            g_sackList->RemoveAndDelete(sack);
        }
        UnlinkUnitFromWorld(u);
        units.clear();
        services.ClearCalls();
    }
}

TEST_F(ActionTest, AHerosDeathIsCountedAndItsBodyKept) {
    Player& p = side;
    p.isComputer = 0;
    Unit* hero = Place(30, 30, &p);
    p.hero = hero;
    hero->subtype = 33;
    hero->loreId = 21;
    hero->pack->Add(new Item);
    // Hit points were never lowered beforehand; Die itself brings them to -50, from which the
    // first decay takes one.
    hero->Die();
    EXPECT_EQ(p.deaths, 1);
    EXPECT_EQ(hero->hitPoints, -51);  // -50, and the first decay
    EXPECT_EQ(p.missionState, 2);  // lore 21 - 19
    auto* sack = dynamic_cast<Sack*>(map->GetSackAt(PackTile(30, 30)));
    ASSERT_NE(sack, nullptr);
    EXPECT_EQ(sack->permanent, 1);  // a hero's things stay
    const auto params = services.CallsNamed("ReportParams");
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].ints[0], 180);
    EXPECT_EQ(params[0].ints[1], 2);
}

// ---------------------------------------------------------------- buildings

// A building of a kind without a table row, used as the given kind.
class TestBuilding : public Building {
public:
    TestBuilding(const MapPos& pos, Use use, uint8_t kind_) : Building(pos), use_(use) {
        kind = kind_;
        subtype = kind_;
        // Zero hit points is the starting state the checks build on: a shut gate, or a fountain
        // without charges until the test gives it one.
        hitPoints = 0;
    }
    Use GetUse() const override { return use_; }

private:
    Use use_;
};

TEST_F(ActionTest, UsingTheBuildingAtTheTile) {
    Player& p = side;
    Unit* u = Place(40, 40, &p);
    u->action = 15;

    auto* shop = new TestBuilding(MapPos(40, 40, map.get()), Building::kUseShop, 3);
    g_buildingList->Add(shop);
    u->ExecuteAction();
    auto params = services.CallsNamed("ReportParams");
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].ints[0], 131);
    EXPECT_EQ(params[0].ints[1], 3);
    EXPECT_EQ(params[0].ints[3], RecordingServices::Address(&p));
    // Removed before the gate is listed on the same tile, so the next use cannot find the shop
    // again. The building list owns its entries and frees them here.
    g_buildingList->RemoveAndDelete(shop);

    // A gate opens and shuts; a fountain in reach then loses a charge.
    auto* gate = new TestBuilding(MapPos(40, 40, map.get()), Building::kUsePlain, 28);
    // Two columns and one row away from the unit at 40,40, yet used without moving. The gate has
    // to leave the list first because the unit stands on it.
    auto* fountain = new TestBuilding(MapPos(42, 41, map.get()), Building::kUsePlain, 15);
    fountain->hitPoints = 1;
    g_buildingList->Add(gate);
    u->ExecuteAction();
    // A gate's hit points are its open flag: one use turns 0 to 1, and the next turns 1 to 0.
    EXPECT_EQ(gate->hitPoints, 1);
    u->ExecuteAction();
    EXPECT_EQ(gate->hitPoints, 0);
    g_buildingList->RemoveAndDelete(gate);
    g_buildingList->Add(fountain);
    u->ExecuteAction();
    EXPECT_EQ(fountain->hitPoints, 0);
    u->ExecuteAction();  // no charges left
    EXPECT_EQ(fountain->hitPoints, 0);
    // Five uses took place: the shop once, the gate twice and the fountain twice. Three reports
    // match the three uses that changed a building's hit points.
    EXPECT_EQ(Count("ReportAttack"), 3);
}

}  // namespace
