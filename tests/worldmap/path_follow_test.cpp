// Moving a unit along its path on a fake server clock: whole walks tile by
// tile with the occupancy following, turning first, the step speed from
// speed, slope and terrain, arriving short of an unreachable goal, stepping
// onto a teleport tile, a step whose tile was taken meanwhile, the geometric
// queries, and the movement record's save form.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/file.h"
#include "services/recording_services.h"
#include "tests/resources/res_fixture.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "worldmap/ai_records.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace {

// Drawings have their top left corner at tile (20, 20). A tile index holds x in the low byte and y
// in the high byte, so start + 1 is the tile to the east and start + 256 the one to the south.
constexpr int kOx = 20, kOy = 20;

// Each test gets a fresh map, also published through g_serverMap. The usual order is Paint, then
// MakeUnit, then either Turn for the whole drive or StartStep and ContinueStep for a single step.
// Units made in a test stay in the list until TearDown.
class PathFollowTest : public res_test::ResTest {
protected:
    void SetUp() override {
        ResTest::SetUp();
        map = std::make_unique<ServerMap>();
        g_serverMap = map.get();
        // The clock is not part of the map, and Turn advances it, so it is set back to give each
        // test the same starting time.
        ServerFields().segment = 0;
    }
    // The order matters: RemoveUnit needs the map, so the units leave it and are destroyed before
    // the global pointer is cleared and the map freed.
    void TearDown() override {
        for (auto& u : units) {
            // A test that has taken its unit off the map itself sets position->map to null, and
            // the unit is then passed over here.
            if (u->position && u->position->map) map->RemoveUnit(u.get());
            if (ownPathState) {
                delete u->pathState;
                u->pathState = nullptr;
            }
        }
        units.clear();
        g_serverMap = nullptr;
        map.reset();
        ResTest::TearDown();
    }

    // '#' wall, '.' open grass (cost 8), 'S' start, 'G' goal; the rest of the
    // play area is walled.
    void Paint(const std::vector<std::string>& rows) {
        // The whole play box is walled first, in both planes, so that no search can find a way
        // round outside the drawing.
        for (int y = 0; y < kMapStorageSide; ++y)
            for (int x = 0; x < kMapStorageSide; ++x)
                if (map->InPlayBox(x, y)) map->FlagPlane[PackTile(x, y)] = map->ReservePlane[PackTile(x, y)] = 5;
        for (int j = 0; j < static_cast<int>(rows.size()); ++j)
            for (int i = 0; i < static_cast<int>(rows[j].size()); ++i) {
                const uint16_t p = PackTile(kOx + i, kOy + j);
                const char c = rows[j][i];
                // Both planes are assigned, not merged, so painting again also wipes flags and
                // reservations an earlier drawing left on these tiles.
                map->FlagPlane[p] = map->ReservePlane[p] = c == '#' ? 5 : 0;
                map->CostPlane[p] = 8;
                // A drawing without an S or a G leaves start or goal at its earlier value.
                if (c == 'S') start = p;
                if (c == 'G') goal = p;
            }
    }

    // Angles run 0 to 255 for a full circle: 0 is north, 64 east, 128 south, 192 west. The fixture
    // owns the unit, and the returned pointer stays good as the list grows. Pass place as false
    // when the size must change before the unit takes its tiles, or when it should never occupy
    // any.
    Unit* MakeUnit(uint16_t at, int angle = 64, bool place = true) {
        units.push_back(std::make_unique<Unit>());
        Unit* u = units.back().get();
        if (!u->position) u->position = new MapPos();
        u->position->SetFromIndex(at, map.get());
        if (!u->pathState) {
            u->pathState = new UnitPathState();
            ownPathState = true;
        }
        u->size = 1;
        u->moveClass = 1;
        u->speed = 10;
        // The pass mask is worked out from moveClass, so the class has to be set first.
        u->pathState->SetPassMask(u);
        u->pathState->turnRate = 16;
        // Facing and wanted facing start out equal, so no turn is pending when the test begins.
        u->pathState->angle = u->pathState->desiredAngle = static_cast<uint8_t>(angle);
        if (place) {
            EXPECT_EQ(map->PlaceUnit(u), 1);
        }
        return u;
    }

    // One AI turn: the clock moves a segment and the unit is driven.
    void Turn(Unit* u, uint16_t target, int range = 0) {
        ++ServerFields().segment;
        map->MoveToTile(u, target, range);
    }

    std::unique_ptr<ServerMap> map;
    std::vector<std::unique_ptr<Unit>> units;
    bool ownPathState = false;
    uint16_t start = 0, goal = 0;
    RecordingServices services;
};

// ------------------------------------------------------------ walking

TEST_F(PathFollowTest, WalksAWholePathTileByTile) {
    Paint({"S.....G"});
    Unit* u = MakeUnit(start);
    std::vector<uint16_t> centres;
    std::vector<uint32_t> reachedAt;
    // Both conditions are needed: 13 sub-steps of 10 carry the unit 130 units, past the tile
    // border at 128, so its index names the next tile well before it is centred there. Six tiles
    // at 26 turns take 156, far below the limit of 400, which only stops a unit that never
    // arrives.
    for (int i = 0; i < 400 && !(u->position->GetIndex() == goal && u->position->IsCentred()); ++i) {
        Turn(u, goal);
        // Records each tile once, on the first turn the unit stands in its middle. The start is
        // not among them, because a unit already facing east leaves the middle on its first turn.
        if (u->position->IsCentred() && (centres.empty() || centres.back() != u->position->GetIndex())) {
            centres.push_back(u->position->GetIndex());
            reachedAt.push_back(ServerFields().segment);
        }
        // Checked on every turn, between tiles too: the tile the position names must be held by
        // the unit even in mid-step.
        ASSERT_EQ(map->GetGroundUnitAt(u->position->GetIndex()), u) << "turn " << i;
    }
    ASSERT_EQ(u->position->GetIndex(), goal);
    EXPECT_TRUE(u->position->IsCentred());
    ASSERT_EQ(centres.size(), 6u);
    for (size_t i = 0; i < centres.size(); ++i) EXPECT_EQ(centres[i], start + 1 + i);
    // Speed 10 on level grass: 26 sub-steps a tile, one per AI turn.
    for (size_t i = 1; i < reachedAt.size(); ++i) EXPECT_EQ(reachedAt[i] - reachedAt[i - 1], 26u);
    // Only the unit's own tile stays reserved.
    EXPECT_EQ(map->GetGroundUnitAt(start), nullptr);
    EXPECT_EQ(map->ReservePlane[start] & kTileReservedGround, 0);
    EXPECT_EQ(map->ReservePlane[goal - 1] & kTileReservedGround, 0);
    EXPECT_NE(map->ReservePlane[goal] & kTileReservedGround, 0);
    // At the goal with range 0 nothing more happens.
    const MapPos before = *u->position;
    Turn(u, goal);
    EXPECT_EQ(u->position->GetIndex(), before.GetIndex());
    EXPECT_TRUE(u->position->IsCentred());
}

// A 2 x 2 unit round a corner of a corridor two tiles wide: every centred
// stop has its four tiles held by it, and at the goal only its own
// footprint stays reserved.
TEST_F(PathFollowTest, SizeTwoUnitWalksRoundACorner) {
    // A unit of size 2 is placed by its top left tile, so at G it fills the last two columns of
    // the last two rows. It has to stay in the top row until column 5, since any lower its
    // footprint would touch the wall.
    Paint({"S.......", "........", "######..", "######..", "######G.", "######.."});
    Unit* u = MakeUnit(start, 64, false);
    // The size is set before PlaceUnit, which is what makes the unit take four tiles instead of
    // one.
    u->size = 2;
    ASSERT_EQ(map->PlaceUnit(u), 1);
    std::vector<uint16_t> stops;
    for (int i = 0; i < 2000 && !(u->position->GetIndex() == goal && u->position->IsCentred()); ++i) {
        Turn(u, goal);
        if (!u->position->IsCentred()) continue;
        const uint16_t at = u->position->GetIndex();
        if (stops.empty() || stops.back() != at) stops.push_back(at);
        for (const uint16_t t : {at, static_cast<uint16_t>(at + 1), static_cast<uint16_t>(at + 256),
                                 static_cast<uint16_t>(at + 257)})
            ASSERT_EQ(map->GetGroundUnitAt(t), u) << "turn " << i << " tile " << (t & 0xFF) << "," << (t >> 8);
    }
    ASSERT_EQ(u->position->GetIndex(), goal);
    EXPECT_TRUE(u->position->IsCentred());
    // One tile a stop, never through the wall.
    ASSERT_GE(stops.size(), 8u);
    for (size_t i = 1; i < stops.size(); ++i) {
        EXPECT_EQ(ServerMap::GetTileDistance(stops[i - 1], stops[i]), 1);
        EXPECT_TRUE(map->FootprintFreeStatic(u, stops[i]));
    }
    for (int y = kOy; y < kOy + 6; ++y)
        for (int x = kOx; x < kOx + 8; ++x) {
            const uint16_t t = PackTile(x, y);
            // The four tiles from the goal to one right and one down. Comparing for equality
            // catches a reservation left behind as well as one missing from the footprint.
            const bool own = x >= (goal & 0xFF) && x <= (goal & 0xFF) + 1 && y >= (goal >> 8) && y <= (goal >> 8) + 1;
            EXPECT_EQ((map->ReservePlane[t] & kTileReservedGround) != 0, own) << x - kOx << "," << y - kOy;
        }
}

TEST_F(PathFollowTest, TurnsBeforeTheFirstStep) {
    // Facing north, the goal is east: 64 angle units at 16 a turn step.
    Paint({"S...G"});
    Unit* u = MakeUnit(start, 0);
    // The facing goes 16, 32, 48, 64 in these four turns. The fourth only completes the turn;
    // moving begins with the fifth.
    for (int i = 0; i < 4; ++i) {
        Turn(u, goal);
        EXPECT_TRUE(u->position->IsCentred()) << "turn " << i;
        EXPECT_EQ(u->position->GetIndex(), start);
    }
    EXPECT_EQ(u->pathState->angle, 64);
    Turn(u, goal);
    EXPECT_FALSE(u->position->IsCentred());
    // Fine positions count 256 to a tile with the middle at 128. The start is at x = 20, so one
    // sub-step of 10 gives 20 * 256 + 128 + 10 = 5258.
    EXPECT_EQ(u->position->GetFineX(), (start & 0xFF) * 256 + 128 + 10);
}

TEST_F(PathFollowTest, WithinRangeOnlyTurns) {
    Paint({"S.G.."});
    // The goal is two tiles away and the range is 2, so no path is planned and only the facing
    // changes, from 96 to 64.
    Unit* u = MakeUnit(start, 96);
    Turn(u, goal, 2);
    EXPECT_EQ(u->position->GetIndex(), start);
    EXPECT_TRUE(u->pathA.empty());
    EXPECT_EQ(u->pathState->angle, 64);  // a turn of 32 is immediate
}

TEST_F(PathFollowTest, UnreachableGoalEndsAtTheNearestTile) {
    Paint({"S...#G"});
    Unit* u = MakeUnit(start);
    // The loop waits for the arrived flag, not for the goal tile, which the unit can never stand
    // on.
    for (int i = 0; i < 400 && !u->pathState->arrived; ++i) Turn(u, goal);
    EXPECT_EQ(u->pathState->arrived, 1);
    // The wall is at column 4 and the goal at column 5, so the nearest tile that can be reached is
    // column 3, goal - 2.
    EXPECT_EQ(u->position->GetIndex(), goal - 2);
    EXPECT_EQ(u->pathState->pathEnd, goal - 2);
}

TEST_F(PathFollowTest, BoxedInUnitNeedsAttention) {
    // All eight tiles around the unit are walls, so a diagonal step is shut off as well. The
    // search then leaves an empty list, and the path end is the unit's own tile.
    Paint({"###..", "#S#.G", "###.."});
    Unit* u = MakeUnit(PackTile(kOx + 1, kOy + 1));
    Turn(u, goal);
    EXPECT_TRUE(u->pathA.empty());
    EXPECT_EQ(u->pathState->pathEnd, u->position->GetIndex());
    EXPECT_EQ(u->pathState->needsAttention, 1);
}

TEST_F(PathFollowTest, TeleportTileMovesTheUnitOnArrival) {
    Paint({"S.G.....", "........", ".......D"});
    const uint16_t pad = start + 1;
    TileTrigger t;
    // For this kind p1 and p2 are the x and y of the destination. The D in the drawing only marks
    // that tile for the reader; Paint treats it as open grass.
    t.kind = 23;
    t.p1 = kOx + 7;
    t.p2 = kOy + 2;
    ASSERT_EQ(map->SetTileTrigger(pad, t), 1);
    Unit* u = MakeUnit(start);
    // The lists are filled by hand, so the step runs without a search and without the clock.
    u->pathA = {pad};
    u->pathB = {pad};
    map->StartStep(u);
    // Arrival on the pad and the move to the destination happen in the same call: the first
    // centred position seen after the loop is already the far tile.
    for (int i = 0; i < 40 && !u->position->IsCentred(); ++i) map->ContinueStep(u);
    EXPECT_EQ(u->position->GetIndex(), PackTile(kOx + 7, kOy + 2));
    EXPECT_EQ(map->GetGroundUnitAt(PackTile(kOx + 7, kOy + 2)), u);
    EXPECT_EQ(map->GetGroundUnitAt(pad), nullptr);
}

TEST_F(PathFollowTest, StepIntoATakenTileGoesBack) {
    Paint({"S.G"});
    Unit* u = MakeUnit(start);
    u->pathB = {static_cast<uint16_t>(start + 1)};
    map->StartStep(u);
    ASSERT_FALSE(u->position->IsCentred());
    // Another unit is put there while the step runs.
    Unit* other = MakeUnit(start + 1, 0, false);
    // The placing must succeed although a step toward this tile is under way, since the first unit
    // has not yet crossed into it.
    ASSERT_EQ(map->PlaceUnit(other), 1);
    for (int i = 0; i < 40 && !u->position->IsCentred(); ++i) map->ContinueStep(u);
    EXPECT_EQ(u->position->GetIndex(), start);
    EXPECT_TRUE(u->position->IsCentred());
    EXPECT_EQ(map->GetGroundUnitAt(start), u);
    EXPECT_EQ(map->GetGroundUnitAt(start + 1), other);
    // No sub-steps may be left over, or the unit would not be ready to begin a new step from its
    // old tile.
    EXPECT_EQ(u->pathState->subSteps, 0);
}

TEST_F(PathFollowTest, HumanUnitsWaitForABlockerComputerUnitsGoAround) {
    // The next static tile holds a unit in the middle of its own step.
    for (const bool human : {true, false}) {
        SCOPED_TRACE(human ? "human" : "computer");
        Paint({".....", "S...G", "....."});
        ServerAI ai;
        map->SetOwnerAI(&ai);
        Player side;
        side.isComputer = human ? 0 : 1;
        Unit* u = MakeUnit(start);
        u->owner = &side;
        // Any value but 0 would do here: it lets the check below see that the waiting unit's
        // action was reset.
        u->aiState->action = 7;
        Unit* q = MakeUnit(start + 1);
        // The middle is 128, so 200 makes this unit look as if it were in the middle of a step
        // while its tile stays the same.
        q->position->fineX = 200;
        Turn(u, goal);
        if (human) {
            EXPECT_TRUE(u->pathB.empty());
            EXPECT_EQ(u->pathState->angle, 64);
            EXPECT_EQ(u->aiState->action, 0);  // already facing it
        } else {
            // A way round, and the turn onto its first diagonal step.
            ASSERT_FALSE(u->pathB.empty());
            EXPECT_NE(u->pathB.front(), start + 1);
            EXPECT_NE(u->pathState->angle, 64);
        }
        // The owner is a local of this round while the units live until TearDown, so the pointer
        // is cleared before it goes stale. Removing both units also frees their tiles for the next
        // round, and the null map keeps TearDown from removing them again.
        for (Unit* x : {u, q}) {
            map->RemoveUnit(x);
            x->position->map = nullptr;
            x->owner = nullptr;
        }
        // The AI is a local too, so the map must let go of it before the round ends.
        map->SetOwnerAI(nullptr);
    }
}

TEST_F(PathFollowTest, DynamicGoalFollowsTheStaticPath) {
    // Up to StaticIsntNeeded (5) tiles the dynamic path runs to the path
    // end; a longer one is followed through its element 3. A lookup past
    // StaticIsntNeeded from map.reg is brought back within the list.
    struct Case {
        int length;
        int32_t lookup;
        int wantedEnd;  // index into the static list before planning
    };
    // With 5 tiles the end is the last one, index 4. With 8 it is index 3, so start + 4. A lookup
    // of 40 is cut to 5, giving start + 6; that index is valid because a list followed this way
    // has more than 5 tiles.
    for (const Case& c : {Case{5, 3, 4}, Case{8, 3, 3}, Case{8, 40, 5}}) {
        SCOPED_TRACE(c.length);
        Paint({"S.........", ".........."});
        Unit* u = MakeUnit(start);
        map->DynamicByStaticLookup = c.lookup;
        map->ClampPathSettings();
        u->pathA.clear();
        for (int i = 1; i <= c.length; ++i) u->pathA.push_back(static_cast<uint16_t>(start + i));
        u->pathState->pathEnd = u->pathA.back();
        // Taken before planning, because PlanDynamic may change the static list.
        const uint16_t wanted = u->pathA[static_cast<size_t>(c.wantedEnd)];
        map->PlanDynamic(u, nullptr);
        ASSERT_FALSE(u->pathB.empty());
        EXPECT_EQ(u->pathB.back(), wanted);
        map->RemoveUnit(u);
        u->position->map = nullptr;
    }
}

// ------------------------------------------------------------ speed

TEST_F(PathFollowTest, StepSpeedFromSpeedSlopeAndTerrain) {
    struct Case {
        const char* what;
        int angle;
        int moveClass;
        int8_t heightHere, heightNext;
        uint8_t groupSpeed;
        bool effects;
        int speedValue;
        int wantSpeed, wantDx, wantDy, wantSubSteps;
    };
    // The sub-steps are 256 divided by the larger part of the step, rounded up: 10 gives 26, 7
    // gives 37, 63 gives 5. A diagonal splits the speed, 10 into 7 and 7, but neither part may
    // drop to 0, so speed 1 still moves by 1 each way. A group speed of 0 leaves the unit's own
    // speed in force.
    const Case cases[] = {
        {"level grass east", 64, 1, 0, 0, 0, false, 10, 10, 10, 0, 26},
        {"level grass south-east", 96, 1, 0, 0, 0, false, 10, 10, 7, 7, 37},
        {"downhill 40 counts 32", 64, 1, 40, 0, 0, false, 10, 15, 15, 0, 18},
        {"uphill 40 halves", 64, 1, 0, 40, 0, false, 10, 5, 5, 0, 52},
        {"group speed first", 64, 1, 0, 0, 20, false, 10, 20, 20, 0, 13},
        {"second ground class ignores terrain", 128, 2, 40, 0, 0, false, 12, 12, 0, 12, 22},
        {"effects quarter the cost", 64, 1, 0, 0, 0, true, 10, 40, 40, 0, 7},
        {"fast units stop at 63", 192, 1, 0, 0, 0, false, 100, 63, -63, 0, 5},
        {"slow diagonal still moves", 224, 3, 0, 0, 0, false, 1, 1, -1, -1, 256},
    };
    Paint({"....", ".S..", "...."});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Unit* u = MakeUnit(start, c.angle, false);
        u->moveClass = static_cast<uint8_t>(c.moveClass);
        u->speed = static_cast<int16_t>(c.speedValue);
        // Adding 16, half of a 32-wide sector, rounds to the nearest of eight directions, and the
        // mask wraps the top end to north: 96 gives 112 >> 5 = 3, 224 gives 240 >> 5 = 7.
        const int dir = ((c.angle + 16) & 0xFF) >> 5;
        const uint16_t next = static_cast<uint16_t>(start + map->IndexDelta(dir));
        map->HeightPlane[start] = static_cast<uint8_t>(c.heightHere);
        map->HeightPlane[next] = static_cast<uint8_t>(c.heightNext);
        UnitGroup group;
        group.order->groupSpeed() = c.groupSpeed;
        u->group = &group;
        if (c.effects) {
            // Both the tile being left and the one ahead get an entry together with the flag that
            // announces it. Speed 10 then becomes 40.
            for (uint16_t p : {start, next}) {
                TileEntry e;
                e.savedCost = map->CostPlane[p];
                e.layerCount = 1;
                e.index = p;
                map->tileTable.SetAt(p, e);
                map->FlagPlane[p] |= kTileHasEntry;
            }
        }
        EXPECT_EQ(map->StepSpeed(u, start, c.angle), c.wantSpeed);
        EXPECT_EQ(u->pathState->stepDx, c.wantDx);
        EXPECT_EQ(u->pathState->stepDy, c.wantDy);
        EXPECT_EQ(u->pathState->subSteps, c.wantSubSteps);
        EXPECT_EQ(u->pathState->stepDirection, dir);
        // The group is a local of this round, so the pointer is cleared first. Entries, flags and
        // heights are then undone, or the next case would not start from level grass.
        u->group = nullptr;
        map->tileTable.RemoveAll();
        map->FlagPlane[start] &= static_cast<uint8_t>(~kTileHasEntry);
        map->FlagPlane[next] &= static_cast<uint8_t>(~kTileHasEntry);
        map->HeightPlane.fill(0);
    }
}

// ------------------------------------------------------------ turning

TEST_F(PathFollowTest, TurnsAtTheTurnRate) {
    struct Case {
        int from, to, rate;
        int wantSteps;   // turn steps recorded by the first call
        int wantCalls;   // calls until the facing is there
    };
    // Steps are the shorter arc divided by the rate: 200 to 40 is 96 units through 0, so 6 steps.
    // An arc of 32 is covered in a single call, and a rate of 0 acts as 1, which makes 96 steps.
    const Case cases[] = {
        {0, 96, 16, 6, 6}, {0, 32, 16, 1, 1}, {0, 224, 16, 1, 1}, {0, 128, 16, 8, 8},
        {200, 40, 16, 6, 6},  // the short way round, through 0
        {0, 96, 0, 96, 96},   // a rate of 0 still gets there
    };
    Paint({"S."});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " at " << c.rate);
        // The unit is not placed, so the units of all the cases can share the one open tile.
        Unit* u = MakeUnit(start, c.from, false);
        u->pathState->turnRate = static_cast<uint8_t>(c.rate);
        map->TurnTo(u, c.to);
        EXPECT_EQ(u->pathState->turnSteps, c.wantSteps);
        // The call above already made the first turn step, so counting starts at 1. The limit of
        // 300 ends the loop if the facing is never reached.
        int calls = 1;
        while (u->pathState->angle != c.to && calls < 300) {
            map->TurnTo(u, c.to);
            ++calls;
        }
        EXPECT_EQ(calls, c.wantCalls);
        EXPECT_EQ(u->pathState->turning, 0);
    }
}

TEST_F(PathFollowTest, RotateTowardTakesTheShortWay) {
    Paint({"S."});
    Unit* u = MakeUnit(start, 240, false);
    EXPECT_EQ(map->RotateToward(u, 40), 0);
    EXPECT_EQ(u->pathState->angle, 0);  // 240 + 16 wraps
    EXPECT_EQ(map->RotateToward(u, 40), 0);
    EXPECT_EQ(map->RotateToward(u, 40), 0);
    // After 0, 16 and 32 only 8 units remain, less than the rate. The last call lands exactly on
    // 40 and returns 1 for done.
    EXPECT_EQ(map->RotateToward(u, 40), 1);
    EXPECT_EQ(u->pathState->angle, 40);
}

// ------------------------------------------------------------ geometry

TEST_F(PathFollowTest, AnglesToTiles) {
    struct Case {
        int dx, dy, angle;
    };
    // y grows to the south, and the answer is one of eight directions. An offset of (2, 1) still
    // counts as diagonal, 96, while (4, 1) counts as straight east, 64. The unit's own tile gives
    // 224.
    const Case cases[] = {
        {3, 0, 64}, {0, -2, 0}, {0, 5, 128}, {-4, 0, 192}, {2, 2, 96}, {2, 1, 96}, {4, 1, 64},
        {-2, 1, 160}, {1, -3, 0}, {0, 0, 224}, {-1, -1, 224}, {3, -2, 32},
    };
    Paint({"."});
    Unit* u = MakeUnit(PackTile(60, 60), 0, false);
    for (const Case& c : cases)
        EXPECT_EQ(map->AngleTo(u, PackTile(60 + c.dx, 60 + c.dy)), c.angle) << c.dx << "," << c.dy;
}

TEST_F(PathFollowTest, EdgeDistanceAndAdjacency) {
    struct Case {
        int ax, ay, as, bx, by, bs;
        int distance, adjacent;
    };
    // The distance runs between the nearest tiles of the two footprints, and the larger of the x
    // and y gaps counts. Size 2 at x = 50 reaches 51, so a unit at 53 is 2 away. In the last case
    // the gaps are 3 and 8, giving 8. Units on the same tile count as 1 apart and adjacent.
    const Case cases[] = {
        {50, 50, 1, 51, 50, 1, 1, 1}, {50, 50, 1, 52, 50, 1, 2, 0}, {50, 50, 1, 51, 51, 1, 1, 1},
        {50, 50, 2, 52, 50, 1, 1, 1}, {50, 50, 2, 53, 51, 1, 2, 0}, {50, 50, 1, 50, 50, 1, 1, 1},
        {50, 50, 1, 45, 58, 3, 8, 0},
    };
    Paint({"."});
    for (const Case& c : cases) {
        Unit* a = MakeUnit(PackTile(c.ax, c.ay), 0, false);
        Unit* b = MakeUnit(PackTile(c.bx, c.by), 0, false);
        a->size = static_cast<uint8_t>(c.as);
        b->size = static_cast<uint8_t>(c.bs);
        EXPECT_EQ(map->EdgeDistance(a, b), c.distance) << c.bx << "," << c.by;
        EXPECT_EQ(map->IsAdjacent(a, b), c.adjacent) << c.bx << "," << c.by;
    }
}

TEST_F(PathFollowTest, RetreatTileRunsAwayWithinThePlayBox) {
    struct Case {
        int ux, uy;
        int px, py;  // the point, in tiles (centred)
        int distance;
        int wx, wy;
    };
    // The larger offset from the point is stretched to the distance and the other follows in
    // proportion: from (40, 45) the offsets are 10 and 5, so a distance of 10 leads to (60, 55).
    // From x = 115 the result would be 125 and is held at 119.
    const Case cases[] = {
        {50, 50, 45, 50, 10, 60, 50},
        {50, 50, 50, 55, 10, 50, 40},
        {50, 50, 45, 45, 5, 55, 55},
        {50, 50, 40, 45, 10, 60, 55},
        {115, 50, 100, 50, 10, 119, 50},  // clamped at x1 of a 128 map
        {50, 50, 50, 50, 3, 53, 53},       // on the point: both offsets count as 1
    };
    Paint({"."});
    for (const Case& c : cases) {
        Unit* u = MakeUnit(PackTile(c.ux, c.uy), 0, false);
        // The point carries y in the upper 16 bits and x in the lower 16, in 256ths of a tile;
        // adding 128 puts it in the middle of its tile.
        const uint32_t point = static_cast<uint32_t>((c.py * 256 + 128) << 16 | (c.px * 256 + 128));
        const uint16_t t = map->RetreatTile(u, point, c.distance);
        EXPECT_EQ(t & 0xFF, c.wx) << c.px << "," << c.py;
        EXPECT_EQ(t >> 8, c.wy) << c.px << "," << c.py;
    }
}

// ------------------------------------------------------------ the record

TEST(UnitPathStateTest, FreshRecordAndPassMasks) {
    UnitPathState ps;
    uint8_t raw[UnitPathState::kSavedSize];
    ps.Encode(raw);
    EXPECT_EQ(raw[5], 0x41);
    EXPECT_EQ(raw[8], 5);
    EXPECT_EQ(raw[9], 255);
    EXPECT_EQ(raw[10], 16);

    struct Case {
        int moveClass;
        uint8_t mask;
    };
    for (const Case& c : {Case{1, 0x41}, Case{2, 0x44}, Case{3, 0x82}}) {
        Unit u;
        u.moveClass = static_cast<uint8_t>(c.moveClass);
        ps.SetPassMask(&u);
        EXPECT_EQ(ps.passMask, c.mask);
    }
    // The values sit on both sides of the sector borders. Sectors are 16 wide and centred on
    // multiples of 16, so 7 gives 0, 8 gives 1, 247 gives 15, and 248 wraps round to 0.
    for (int a : {0, 7, 8, 100, 247, 248, 255}) {
        ps.angle = static_cast<uint8_t>(a);
        EXPECT_EQ(ps.GetDirection16(), ((a + 8) % 256) >> 4) << a;
    }
}

TEST(UnitPathStateTest, SaveFormIs180BytesAndRelinksTheTarget) {
    RecordingServices services;
    Unit target;
    UnitPathState ps;
    ps.angle = 17;
    ps.nextTile = 0x1234;
    ps.moveOrdered = 1;
    ps.pathEnd = 0x2222;
    ps.targetUnit = &target;
    ps.lastLeft = {1, 2, 3, 4};
    ps.needsAttention = 1;
    ps.turnSteps = 6;
    ps.stepSpeed = 10;
    ps.stepDirection = 5;
    ps.stepDx = -7;
    ps.stepDy = 7;

    CMemFile mem;
    {
        // The inner block ends the archive before the file's bytes are read below.
        CArchive ar(&mem, CArchive::store);
        ps.Serialize(ar);
    }
    const std::vector<uint8_t> bytes = mem.Data();
    ASSERT_EQ(bytes.size(), UnitPathState::kSavedSize);
    const uint32_t saved = SavedAddressOf(&target);
    EXPECT_EQ(bytes[0], 17);
    EXPECT_EQ(bytes[6] | bytes[7] << 8, 0x1234);
    EXPECT_EQ(bytes[108], 1);
    EXPECT_EQ(bytes[118] | bytes[119] << 8, 0x2222);
    // The target goes into the file as a number standing for its address, low byte first like the
    // other wide fields.
    EXPECT_EQ(static_cast<uint32_t>(bytes[124] | bytes[125] << 8 | bytes[126] << 16 | bytes[127] << 24), saved);
    EXPECT_EQ(bytes[134], 1);
    EXPECT_EQ(bytes[152], 1);
    EXPECT_EQ(bytes[164], 6);
    EXPECT_EQ(bytes[168], 10);
    EXPECT_EQ(bytes[174], 5);
    EXPECT_EQ(static_cast<int8_t>(bytes[176]), -7);
    EXPECT_EQ(bytes[177], 7);

    // Loading cannot restore the pointer by itself. The saved number is registered with the new
    // object, and targetUnit stays null until Relink looks it up.
    services.RelinkAdd(saved, &target);
    CMemFile in(bytes);
    CArchive ar(&in, CArchive::load);
    UnitPathState back;
    back.Serialize(ar);
    EXPECT_EQ(back.targetUnit, nullptr);
    back.Relink();
    EXPECT_EQ(back.targetUnit, &target);
    uint8_t again[UnitPathState::kSavedSize];
    back.Encode(again);
    // Encoding the loaded record must give the same 180 bytes. This also covers fields not checked
    // one by one above, and the target's number, which matches only once the pointer is linked
    // again.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), again));

    // A record cut short is refused.
    CMemFile shortFile(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100));
    CArchive shortAr(&shortFile, CArchive::load);
    EXPECT_THROW(back.Serialize(shortAr), CArchiveException);
}

}  // namespace
