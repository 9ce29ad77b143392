/*
 * Exercises buildings on an open map: the tiles they claim and block, the damage they take, the
 * refill of fountains, the save form, and the outposts that bring back a fallen garrison. The
 * fixture fills a small building table and installs the map and the world lists before a building
 * is made, because a new building takes its fields from its row and registers its tiles on the
 * map. Blows enter through HitTarget, and the recording services show what was reported. Time is
 * the shared turn number, which has to be set before each Update.
 */
#include "world/building.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/file.h"
#include "resources/random.h"
#include "resources/static_data.h"
#include "resources/table_line.h"
#include "services/recording_services.h"
#include "tests/world/open_map.h"
#include "world/combat.h"
#include "world/effect.h"
#include "world/player.h"
#include "world/token.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world_lists.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

namespace {

// Rows: 1 a 2 x 2 hut whose tile 3 is no part of it and tile 1 a passage,
// 2 an undamageable rock, 15 a fountain.
class BuildingTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_staticData.Clear();
        g_staticData.buildings.resize(20);
        // The values run width, height, column2, hit points, column4 and tileMask. In both masks
        // bit n is tile n, counted row by row: 0b0111 claims tiles 0 to 2 and leaves out the lower
        // right one, and 0b0101 blocks tiles 0 and 2, so tile 1 can be walked through.
        SetRow(1, "Hut", {2, 2, 7, 300, 0b0101, 0b0111});
        SetRow(2, "Rock", {1, 1, 0, 0, 1, 1});
        SetRow(15, "Fountain", {1, 1, 0, 20, 1, 1});
        map = world_test::InstallOpenMap();
        CreateWorldLists();
    }
    void TearDown() override {
        DestroyWorldLists();
        // The map belongs to the fixture and dies with it, and the turn is shared state that would
        // carry over into the next test.
        g_serverMap = nullptr;
        g_staticData.Clear();
        ServerFields().turn = 0;
    }
    static void SetRow(int kind, const char* name, std::vector<int32_t> values) {
        g_staticData.buildings[static_cast<size_t>(kind)].name = name;
        g_staticData.buildings[static_cast<size_t>(kind)].values = std::move(values);
    }
    MapPos At(int x, int y) { return MapPos(x, y, map.get()); }
    // Tiles of the 4 x 3 box from (x, y) that hold b, as a picture.
    std::string Tiles(const Building* b, int x, int y) {
        // Compares pointers, so a tile held by another building shows as a dot, and a null b marks
        // the free tiles instead.
        std::string s;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 4; ++c) s += map->GetBuildingAtXY(x + c, y + r) == b ? '#' : '.';
            s += '/';
        }
        return s;
    }

    RecordingServices services;
    std::unique_ptr<ServerMap> map;
};

TEST_F(BuildingTest, FootprintsComeFromTheTableOrTheGivenSize) {
    struct Case {
        uint8_t width, height;
        const char* tiles;
        uint8_t wantWidth, wantHeight;
    } cases[] = {
        {0, 0, "##../#.../..../", 2, 2},  // the table's mask leaves tile 3 out
        {3, 2, "###./###./..../", 3, 2},  // all of a given size
        {1, 0, "..../..../..../", 1, 0},  // no rows, no tiles
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // A size of 0 x 0 takes the table's 2 x 2 and its mask, while 1 x 0 is kept as given and
        // claims nothing. The hut dies at the end of the pass, which frees the spot for the next
        // case.
        Building hut(1, At(30, 30), c.width, c.height);
        EXPECT_EQ(hut.width, c.wantWidth);
        EXPECT_EQ(hut.height, c.wantHeight);
        EXPECT_EQ(Tiles(&hut, 30, 30), c.tiles);
        EXPECT_EQ(hut.subtype, 1);
        EXPECT_EQ(hut.hitPoints, 300);
        EXPECT_EQ(hut.column2, 7);
    }
    EXPECT_EQ(Tiles(nullptr, 30, 30), "####/####/####/") << "every building took its tiles with it";
}

TEST_F(BuildingTest, TheTableMaskDecidesWhichTilesBlock) {
    Building hut(1, At(30, 30), 0, 0);
    EXPECT_TRUE(*map->TileFlagsAt(30, 30) & kTileImpassable);
    EXPECT_FALSE(*map->TileFlagsAt(31, 30) & kTileImpassable) << "tile 1 is a passage";
    // A passage tile carries the cost of terrain 5 instead of the blocking flag.
    EXPECT_EQ(*map->CostAt(31, 30), map->TerrainCost(5));
    EXPECT_TRUE(*map->TileFlagsAt(30, 31) & kTileImpassable);
    Building given(1, At(40, 40), 2, 1);
    EXPECT_FALSE(*map->TileFlagsAt(40, 40) & kTileImpassable) << "a given size blocks nothing";
}

TEST_F(BuildingTest, OverlappingBuildingsKeepTheTilesTheyGotFirst) {
    auto first = std::make_unique<Building>(1, At(31, 30), 1, 1);
    // It claims (30, 30), meets the other building at (31, 30) and gives up, so (32, 30) is left
    // unclaimed although it is free.
    Building second(1, At(30, 30), 3, 1);  // its walk stops at (31, 30)
    EXPECT_EQ(Tiles(&second, 30, 30), "#.../..../..../");
    EXPECT_EQ(map->GetBuildingAtXY(31, 30), first.get());
    first.reset();  // unregistering the first leaves the second's tile alone
    EXPECT_EQ(Tiles(&second, 30, 30), "#.../..../..../");
    EXPECT_EQ(map->GetBuildingAtXY(31, 30), nullptr);
}

TEST_F(BuildingTest, AKindBeyondTheTableLeavesTheBuildingBare) {
    // The table has rows 0 to 19. Kind 20 is the first past its end, and kind 0 is refused as well
    // although row 0 exists.
    for (uint8_t kind : {uint8_t{0}, uint8_t{20}, uint8_t{200}}) {
        Building b(kind, At(30, 30), 0, 0);
        EXPECT_EQ(b.row, nullptr);
        EXPECT_EQ(b.subtype, 0);
        EXPECT_EQ(b.fullHitPoints, 50);
        EXPECT_EQ(b.tileMask, 0u);
        EXPECT_EQ(map->GetBuildingAtXY(30, 30), nullptr);
    }
}

TEST_F(BuildingTest, HitDamageIsTheMagicPartLessFive) {
    struct Case {
        uint8_t magicMin, magicRange;
        int kind;
        int want;  // -1: from magicMin + 0..magicRange less 5
    } cases[] = {
        {20, 0, 1, 0},   // no range: no magic damage at all
        {5, 0, 1, 0},
        {3, 2, 1, 0},    // at most 5
        {10, 4, 1, -1},
        {60, 10, 2, 0},  // an undamageable rock
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.magicMin) + "+" + std::to_string(c.magicRange));
        Building b(static_cast<uint8_t>(c.kind), At(30, 30), 1, 1);
        ParamTotals attack;
        attack.magicMin = c.magicMin;
        attack.magicRange = c.magicRange;
        // Repeated because the damage is random: 10 with a range of 4 has to stay within 5 to 9 in
        // all draws. 3 with a range of 2 reaches 5 at most, and the 5 taken off leaves 0.
        for (int i = 0; i < 20; ++i) {
            const int d = b.ComputeHitDamage(&attack);
            if (c.want >= 0) {
                EXPECT_EQ(d, c.want);
            } else {
                EXPECT_GE(d, c.magicMin - 5);
                EXPECT_LE(d, c.magicMin + c.magicRange - 5);
            }
        }
        EXPECT_EQ(b.hitPoints, b.fullHitPoints) << "the caller lowers the hit points";
    }
    Building b(1, At(30, 30), 1, 1);
    EXPECT_EQ(b.ComputeHitDamage(nullptr), 0);
}

TEST_F(BuildingTest, ADestroyingHitDeletesTheCastersOnItsTile) {
    Building b(1, At(30, 30), 1, 1);
    auto* on = new VirtualCaster;
    on->position->Set(30, 30, map.get());
    auto* beside = new VirtualCaster;
    beside->position->Set(31, 30, map.get());
    g_casterList->Add(on);
    g_casterList->Add(beside);
    ParamTotals attack;
    attack.magicMin = 104;
    attack.magicRange = 1;  // 99 or 100
    // 101 less at most 100 leaves a point, so either roll spares the building; 99 less at least 99
    // leaves none, so either roll destroys it. The caster goes during ComputeHitDamage itself,
    // before a caller lowers hitPoints.
    b.hitPoints = 101;
    EXPECT_GE(b.ComputeHitDamage(&attack), 99);
    EXPECT_EQ(g_casterList->GetCount(), 2) << "not destroyed: the casters stay";
    b.hitPoints = 99;
    EXPECT_GE(b.ComputeHitDamage(&attack), 99);
    EXPECT_EQ(g_casterList->GetCount(), 1);
    EXPECT_EQ(g_casterList->GetFirst(), beside);
}

TEST_F(BuildingTest, BlowsAndSpellsLowerTheHitPointsAndReportThem) {
    Player side;
    Unit attacker(At(29, 30), &side);
    attacker.hitPoints = 10;
    attacker.attackRange = 1;
    attacker.attack.magicMin = 25;
    attacker.attack.magicRange = 1;
    Building b(1, At(30, 30), 1, 1);
    HitTarget(&attacker, &b);
    auto reports = services.CallsNamed("ReportBuildingDamaged");
    ASSERT_EQ(reports.size(), 1u);
    // The blow is worth 20 or 21 by chance, so the amount is read back from the report for the
    // checks that follow.
    const int dealt = static_cast<int>(reports[0].ints[1]);
    EXPECT_TRUE(dealt == 20 || dealt == 21) << dealt;
    EXPECT_EQ(b.hitPoints, 300 - dealt);
    EXPECT_TRUE(services.LogLines().empty());

    attacker.owner = nullptr;
    HitTarget(&attacker, &b);
    EXPECT_EQ(b.hitPoints, 300 - dealt) << "a blow without a side";
    attacker.owner = &side;
    attacker.position->Set(35, 30, map.get());
    HitTarget(&attacker, &b);
    EXPECT_EQ(b.hitPoints, 300 - dealt) << "out of reach";

    Effect_DirectDamage spell;
    spell.damage.magicMin = 205;
    spell.damage.magicRange = 1;
    // The spell deals 200 or 201 against 150. It acts on Attach, without an Update, and the report
    // carries the full damage although hitPoints stops at 0.
    b.hitPoints = 150;
    spell.Attach(&b);
    EXPECT_EQ(b.hitPoints, 0) << "a spell leaves 0, not less";
    EXPECT_GE(services.CallsNamed("ReportBuildingDamaged").back().ints[1], 200);
}

TEST_F(BuildingTest, ABlowIsReportedAsForUnitsNotOnARuinLongFallen) {
    Player side;
    Unit attacker(At(29, 30), &side);
    attacker.hitPoints = 10;
    attacker.attackRange = 1;
    attacker.attack.magicMin = 10;  // 5 or 6 after the building's 5
    attacker.attack.magicRange = 1;
    // The blow takes 5 or 6: from -3 it ends at -8 or -9 and is reported, from -5 at -10 or -11
    // and is not. Either roll stays on its side of the limit.
    struct Case {
        int before;
        bool reported;
    } cases[] = {
        {300, true}, {1, true},                // standing before the blow
        {0, true},   {-3, true},               // down, but left at -9 or above
        {-5, false}, {-30, false}, {-2000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        services.ClearCalls();
        Building b(1, At(30, 30), 1, 1);
        b.hitPoints = c.before;
        HitTarget(&attacker, &b);
        EXPECT_LT(b.hitPoints, c.before);
        EXPECT_EQ(services.CallsNamed("ReportBuildingDamaged").size(), c.reported ? 1u : 0u);
    }
}

TEST_F(BuildingTest, FountainsRefillEverySixtyTurns) {
    struct Case {
        int kind;
        int16_t start;
        int16_t wantAfter;
    } cases[] = {
        {15, 10, 13},  // turns 60, 120, 180
        {15, 19, 20},  // not past full
        {15, -3, -3},  // a spent fountain never recovers
        {1, 10, 10},   // nothing else regains hit points
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Building b(static_cast<uint8_t>(c.kind), At(30, 30), 1, 1);
        b.hitPoints = c.start;
        for (uint32_t turn = 1; turn <= 200; ++turn) {
            ServerFields().turn = turn;
            b.Update();
        }
        EXPECT_EQ(b.hitPoints, c.wantAfter);
    }
    // One report per point regained: three from the fountain that starts at 10, one from the one
    // at 19, which is full after turn 60, and none from the other two.
    EXPECT_EQ(services.CallsNamed("ReportAttack").size(), 4u);
}

TEST_F(BuildingTest, TheSaveFormKeepsTheFieldsButNotTheTiles) {
    Pointer p(1, At(30, 30), 0, 0);
    p.instant = 9;
    p.hitPoints = 17;
    p.params.defence = 4;
    CMemFile file;
    {
        CArchive out(&file, CArchive::store);
        out.WriteObject(&p);
    }
    file.SeekToBegin();
    CArchive in(&file, CArchive::load);
    // Asked for a Building, the archive creates the class that was stored, which is what makes the
    // cast to Pointer below valid.
    std::unique_ptr<Building> loaded(static_cast<Building*>(in.ReadObject(RUNTIME_CLASS(Building))));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetRuntimeClass(), RUNTIME_CLASS(Pointer));
    EXPECT_EQ(loaded->kind, 1);
    EXPECT_EQ(loaded->row, g_staticData.GetRow(CStaticData::Buildings, 1));
    EXPECT_EQ(loaded->hitPoints, 17);
    EXPECT_EQ(loaded->fullHitPoints, 300);
    EXPECT_EQ(loaded->column4, 0b0101);
    EXPECT_EQ(loaded->tileMask, 0b0111u);
    EXPECT_EQ(loaded->params.defence, 4);
    EXPECT_EQ(static_cast<Pointer*>(loaded.get())->instant, 9);
    EXPECT_EQ(map->GetBuildingAtXY(30, 30), &p) << "loading registers no tile";
}

// ---------------------------------------------------------------- outposts

class OutpostTest : public BuildingTest {
protected:
    void SetUp() override {
        BuildingTest::SetUp();
        g_serverAI = &ai;
        outpost = std::make_unique<Outpost>(At(30, 30));
        outpost->owner = &side;
        outpost->groupId = 4;
        // The outpost knows its group by number, so this number has to agree with groupId.
        group = new UnitGroup;
        group->number = 4;
        group->owner = &side;
        side.groups->Add(group);
        for (int i = 0; i < 2; ++i) {
            auto* u = new Unit(At(30 + 2 * i, 32), &side);
            u->fileNumber = 10 + i;
            u->hitPoints = 40;
            u->PlaceOnMapNear(30 + 2 * i, 32, 0);
            g_unitList->AddLoaded(u);
            side.units->Add(u);
            group->AddUnit(u);
            units.push_back(u);
        }
        // Comes last because the templates are made from the units as they stand; their hit points
        // and file numbers have to be set by then.
        outpost->SetGarrison(group->units);
    }
    void TearDown() override {
        // The fixture deletes the units itself, so they are first taken out of whatever may hold
        // them: the parked list, the world and their group. The base teardown destroys the world
        // lists and therefore comes last.
        for (Unit* u : units) outpost->parked.Remove(u);
        outpost.reset();
        for (Unit* u : units) {
            UnlinkUnitFromWorld(u);
            if (u->group) u->group->RemoveUnit(u);
        }
        for (Unit* u : units) delete u;
        g_serverAI = nullptr;
        BuildingTest::TearDown();
    }
    // The garrison falls: every unit leaves its group and lies as a body.
    void Fall() {
        // The units stay alive as objects, since the respawn brings back these same ones.
        for (Unit* u : units) {
            u->decayStage = 3;
            if (u->group) u->group->RemoveUnit(u);
        }
    }
    void Turn(uint32_t t) {
        ServerFields().turn = t;
        outpost->Update();
    }

    Player side;
    ServerAI ai;
    UnitGroup* group = nullptr;
    std::unique_ptr<Outpost> outpost;
    std::vector<Unit*> units;
};

TEST_F(OutpostTest, TheGarrisonComesBackAPeriodAfterItFell) {
    ASSERT_EQ(outpost->templates.GetCount(), 2);
    for (uint32_t t = 1; t <= 10; ++t) Turn(t);
    EXPECT_EQ(outpost->garrisonDown, 0) << "the garrison still stands";
    EXPECT_EQ(outpost->countdown, 120);

    units[0]->decayStage = 3;
    Turn(11);
    EXPECT_EQ(outpost->garrisonDown, 0) << "one unit still stands";
    Fall();
    // Turn 12 takes the countdown from 120 to 119, turns 13 to 131 use up the rest, and turn 132
    // brings the garrison back and sets the countdown to 120 again.
    const uint32_t t = 12;
    Turn(t);
    EXPECT_EQ(outpost->garrisonDown, 1);
    EXPECT_EQ(outpost->countdown, 119) << "the countdown falls on the turn the fall is seen";
    for (uint32_t k = t + 1; k < t + 120; ++k) Turn(k);
    EXPECT_EQ(outpost->garrisonDown, 1);
    EXPECT_EQ(group->units.GetCount(), 0);

    Turn(t + 120);
    EXPECT_EQ(outpost->garrisonDown, 0);
    EXPECT_EQ(outpost->countdown, 120);
    EXPECT_EQ(group->units.GetCount(), 2);
    for (Unit* u : units) {
        EXPECT_EQ(u->hitPoints, 40) << "made again from its copy";
        EXPECT_EQ(u->decayStage, 0);
        // File number 10 gives id 0x600A and 11 gives 0x600B. The lookup has to return the very
        // pointer the fixture holds, as the old objects are reused.
        EXPECT_EQ(u->id, 0x6000 + u->fileNumber);
        EXPECT_EQ(g_unitList->FindById(u->id), u);
        EXPECT_EQ(u->group, group);
    }
    EXPECT_EQ(services.CallsNamed("ReportUnitToAll").size(), 2u);
}

TEST_F(OutpostTest, NoRespawnWhileTheGroupStillHasUnits) {
    Fall();
    auto* stranger = new Unit(At(40, 40), &side);
    group->AddUnit(stranger);
    // With the wait used up, the stranger alone holds the respawn back. Once it is gone the next
    // turn succeeds, so the failed tries did not start a new countdown.
    outpost->countdown = 0;
    for (uint32_t t = 1; t <= 5; ++t) Turn(t);
    EXPECT_EQ(outpost->garrisonDown, 1);
    EXPECT_EQ(group->units.GetCount(), 1) << "tried every turn, never done";
    group->RemoveUnit(stranger);
    delete stranger;
    Turn(6);
    EXPECT_EQ(group->units.GetCount(), 2);
}

TEST_F(OutpostTest, AMissingGroupIsMadeAgain) {
    Fall();
    // The units have already left the group in Fall, so none of them is deleted or left pointing
    // at it. The new group is then found by its number.
    side.groups->DeleteGroup(group);
    group = nullptr;
    outpost->countdown = 0;
    Turn(1);
    UnitGroup* made = nullptr;
    for (UnitGroup* g : side.groups->Groups())
        if (g->number == 4) made = g;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->units.GetCount(), 2);
}

}  // namespace

namespace {

// The body pass deletes bodies that are gone; a garrison unit has to
// outlive its body, or the outpost would bring back freed memory.
TEST_F(OutpostTest, TheBodyPassHandsAGoneGarrisonBodyToItsOutpost) {
    // Listed so that the body pass can reach the outpost, and taken off again at the end because
    // the fixture owns and destroys it.
    g_buildingList->Add(outpost.get());
    Unit* u = units[0];
    // Puts the unit where a fallen one would be: out of its group and the unit list, and on the
    // body list. From stage 4 one decaying turn takes it to stage 5, where it is handed over
    // instead of deleted.
    group->RemoveUnit(u);
    g_unitList->Remove(u);
    g_deadBodyList->Add(u);
    u->hitPoints = -600;
    u->decayStage = 4;
    ServerFields().turn = 2;  // an even turn decays
    g_unitList->UpdateTurn();
    EXPECT_EQ(u->decayStage, 5);
    EXPECT_TRUE(outpost->parked.FindNode(u));
    EXPECT_FALSE(g_deadBodyList->FindNode(u));
    g_buildingList->Remove(outpost.get());
}

}  // namespace
