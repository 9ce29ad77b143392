/*
 * Checks that the map's flag, cost and reservation planes stay in step with its tile object table
 * as units, buildings, sacks, effects and triggers come and go. The fixture builds a fresh
 * ServerMap with one uniform cost over the play box and publishes it through g_serverMap before a
 * unit is made. A unit starts with only a position; PlaceUnit then takes its slots, reserves its
 * footprint and sets off the tile's trigger. A spell trigger arrives at the recording services as
 * a cast, while a teleport trigger leaves a destination in the unit's AI state for a later
 * ThinkUnit to carry out.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/archive.h"
#include "platform/file.h"
#include "services/recording_services.h"
#include "world/building.h"
#include "world/token.h"
#include "world/unit.h"
#include "worldmap/ai_records.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace {

// A ground unit's step allowance is speed * 8 / cost, so on this cost it equals the unit's speed.
constexpr uint8_t kPlainCost = 8;

// One AddMoveTask call, in argument order. The coordinates are those stored in the trigger, which
// need not be the tile the unit entered.
struct TriggerCast {
    int x, y;
    Token* target;
    int spellId, skill;
};

// Records the spells the map asks the world to cast at entering units.
class TriggerServices : public RecordingServices {
public:
    Token* AddMoveTask(int x, int y, Token* target, int spellId, int skill) override {
        casts.push_back({x, y, target, spellId, skill});
        return target;
    }
    std::vector<TriggerCast> casts;
};

class OccupancyTest : public ::testing::Test {
protected:
    void SetUp() override {
        map = std::make_unique<ServerMap>();
        // Both bounds are inclusive. Tiles outside the play box keep what the ServerMap
        // constructor gave them, which the edge tests depend on.
        for (int y = map->playY0; y <= map->playY1; ++y)
            for (int x = map->playX0; x <= map->playX1; ++x) *map->CostAt(x, y) = kPlainCost;
        g_serverMap = map.get();
    }
    void TearDown() override {
        units.clear();  // off the tile table's hands before the map goes
        // The map itself is freed later, with the fixture's members, so the global is cleared
        // first and never points at a dead map.
        g_serverMap = nullptr;
    }

    // Gives the unit a position but no slot or reservation, so tests can probe CanEnter or a
    // refused PlaceUnit with it. Classes 1 and 2 share the ground slot, 3 is the flyer and 0
    // cannot be placed. Size and class are set before SetPassMask because it is handed the unit.
    Unit* MakeUnit(int size, int moveClass, int x, int y) {
        auto u = std::make_unique<Unit>(MapPos(x, y, map.get()));
        u->size = static_cast<uint8_t>(size);
        u->moveClass = static_cast<uint8_t>(moveClass);
        u->pathState->SetPassMask(u.get());
        units.push_back(std::move(u));
        // The vector owns the unit through a pointer, so the returned address stays valid when
        // later units make the vector grow.
        return units.back().get();
    }
    Unit* Placed(int size, int moveClass, int x, int y) {
        Unit* u = MakeUnit(size, moveClass, x, y);
        // A failed placement is reported without ending the test, and the unit is returned either
        // way.
        EXPECT_EQ(map->PlaceUnit(u), 1);
        return u;
    }
    // Blocks one tile for walkers in both planes, as terrain does.
    void BlockTile(int x, int y) {
        *map->TileFlagsAt(x, y) |= kTileImpassable;
        *map->ReserveFlagsAt(x, y) |= kTileImpassable;
    }

    // Members are destroyed in reverse order, so being declared first lets the recorder outlive
    // the map and the units.
    TriggerServices services;
    std::unique_ptr<ServerMap> map;
    std::vector<std::unique_ptr<Unit>> units;
};

TEST_F(OccupancyTest, PlacedUnitHoldsAndReservesItsWholeFootprint) {
    for (int size = 1; size <= 3; ++size) {
        SCOPED_TRACE(size);
        // All three units stay on the same map, so the footprints must not touch: they cover x 20,
        // 40 to 41 and 60 to 62.
        const int x0 = 20 * size, y0 = 30;
        Unit* u = Placed(size, 1, x0, y0);
        for (int y = y0; y < y0 + size; ++y)
            for (int x = x0; x < x0 + size; ++x) {
                EXPECT_EQ(map->GetGroundUnitAt(PackTile(x, y)), u);
                EXPECT_TRUE(*map->TileFlagsAt(x, y) & kTileHasEntry);
                EXPECT_TRUE(*map->ReserveFlagsAt(x, y) & kTileReservedGround);
            }
        // Nothing beyond the footprint.
        EXPECT_EQ(map->GetGroundUnitAt(PackTile(x0 + size, y0)), nullptr);
        EXPECT_FALSE(*map->ReserveFlagsAt(x0 + size, y0) & kTileReservedGround);
        // The mark is kept as the footprint's top left tile, whatever the unit's size.
        EXPECT_EQ(u->pathState->markIndex, PackTile(x0, y0));
        EXPECT_EQ(u->pathState->lastEntered[0], x0);
        EXPECT_EQ(u->pathState->stepAllowance, u->speed * 8 / kPlainCost);
    }
}

TEST_F(OccupancyTest, FailedPlacementGivesBackTheTilesItTook) {
    // The 2x2 unit at 40,40 needs 41,41 as its last corner, which is taken here. The other three
    // tiles are free, so whatever was claimed before the clash must be undone.
    Unit* blocker = Placed(1, 1, 41, 41);
    Unit* big = MakeUnit(2, 1, 40, 40);
    EXPECT_EQ(map->PlaceUnit(big), 0);
    for (uint16_t tile : {PackTile(40, 40), PackTile(41, 40), PackTile(40, 41)}) {
        EXPECT_EQ(map->GetGroundUnitAt(tile), nullptr);
        EXPECT_FALSE(map->FlagPlane[tile] & kTileHasEntry);
    }
    EXPECT_EQ(map->GetGroundUnitAt(PackTile(41, 41)), blocker);
}

TEST_F(OccupancyTest, GroundAndFlyingSlotsAreSeparate) {
    Unit* walker = Placed(1, 1, 30, 30);
    Unit* flyer = Placed(1, 3, 30, 30);
    EXPECT_EQ(map->GetGroundUnitAt(PackTile(30, 30)), walker);
    EXPECT_EQ(map->GetAirUnitAt(PackTile(30, 30)), flyer);
    // Class 2 competes with the walker for the ground slot, and the second class 3 unit competes
    // with the flyer for the air slot.
    EXPECT_EQ(map->PlaceUnit(MakeUnit(1, 2, 30, 30)), 0);
    EXPECT_EQ(map->PlaceUnit(MakeUnit(1, 3, 30, 30)), 0);
    EXPECT_EQ(map->PlaceUnit(MakeUnit(1, 0, 31, 31)), 0);  // not a map class
    EXPECT_EQ(map->GetAirUnitAt(PackTile(30, 30)), flyer);
}

TEST_F(OccupancyTest, CanEnterChecksTheFootprintAgainstObstaclesAndEdges) {
    BlockTile(50, 50);
    const int right = map->playX1, bottom = map->playY1;
    struct Case {
        int size, x, y;
        // The position is the top left tile. With 50,50 blocked, size 2 at 49,49 covers 49 to 50
        // and is refused, while size 3 at 51,51 starts past it. At the edge, size 3 at right - 2
        // ends exactly on the last column, but at right - 1 it sticks out by one.
        int expected;
    } cases[] = {
        {1, 49, 49, 1}, {2, 49, 49, 0}, {3, 48, 48, 0}, {3, 51, 51, 1},
        {1, right, bottom, 1}, {2, right, bottom, 0}, {3, right - 2, bottom - 2, 1}, {3, right - 1, 20, 0},
        {1, map->playX0, map->playY0, 1}, {1, map->playX0 - 1, 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " at " << c.x << "," << c.y);
        // The unit is never placed, so it holds no tile that could affect a later case.
        Unit* u = MakeUnit(c.size, 1, c.x, c.y);
        EXPECT_EQ(map->CanEnter(u, PackTile(c.x, c.y)), c.expected);
    }
}

TEST_F(OccupancyTest, OtherUnitsBlockOnlyThroughTheirReservations) {
    // This covers 60 to 61 on both axes, so the probes at 61,61 meet its far corner rather than
    // its position.
    Placed(2, 1, 60, 60);
    EXPECT_EQ(map->CanEnter(MakeUnit(1, 1, 61, 61), PackTile(61, 61)), 0);
    // A flyer passes over a walker.
    EXPECT_EQ(map->CanEnter(MakeUnit(1, 3, 61, 61), PackTile(61, 61)), 1);
}

TEST_F(OccupancyTest, RemovingTheLastOccupantRestoresTheTileKeepingTheStructureBit) {
    const uint16_t tile = PackTile(33, 34);
    const uint8_t flagsBefore = map->FlagPlane[tile];
    Unit* u = Placed(1, 1, 33, 34);
    map->MarkStructureTile(33, 34);
    EXPECT_EQ(map->RemoveUnit(u), 1);
    EXPECT_EQ(map->CostPlane[tile], kPlainCost);
    // The structure bit was set while the unit stood there, so removal cannot simply put back
    // flags saved at entry; that would lose the bit.
    EXPECT_EQ(map->FlagPlane[tile], flagsBefore | kTileStructure);
    // An entry whose last occupant has gone is dropped from the table, not kept empty.
    EXPECT_EQ(map->GetTileObjectMap()->GetCount(), 0);
    EXPECT_EQ(u->pathState->markIndex, 0);
    // Removing again finds nothing to leave.
    EXPECT_EQ(map->RemoveUnit(u), 0);
}

TEST_F(OccupancyTest, RemoveLeavesAnotherUnitsSlotAlone) {
    Unit* a = Placed(1, 1, 70, 70);
    // It shares the tile's coordinates but was never placed. RemoveUnit has to compare the slot's
    // occupant with the unit, or it would evict the other one.
    Unit* ghost = MakeUnit(1, 1, 70, 70);  // believes it stands there
    EXPECT_EQ(map->RemoveUnit(ghost), 0);
    EXPECT_EQ(map->GetGroundUnitAt(PackTile(70, 70)), a);
}

TEST_F(OccupancyTest, TeleportMovesAndReportsOrRefusesWithoutChange) {
    Unit* u = Placed(1, 1, 20, 20);
    EXPECT_EQ(map->MoveUnitTo(u, 25, 26), 1);
    EXPECT_EQ(u->position->GetIndex(), PackTile(25, 26));
    EXPECT_EQ(map->GetGroundUnitAt(PackTile(25, 26)), u);
    EXPECT_EQ(map->GetGroundUnitAt(PackTile(20, 20)), nullptr);
    auto reports = services.CallsNamed("ReportUnitChange");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].ints[2], 0xFFB);

    // Clears the report of the successful move, so the final check covers the refusals alone.
    services.ClearCalls();
    BlockTile(40, 40);
    // A blocked tile, and destinations off the play box that a map's tile
    // magic or a script can name: the storage beyond a small map is not
    // blocked terrain, yet no unit may stand there.
    Unit* big = Placed(2, 1, 60, 60);
    const int right = map->playX1, bottom = map->playY1;
    struct Case {
        Unit* unit;
        // The 2x2 unit's target column is inside the play box, but its second column would be
        // right + 1, so the whole footprint decides.
        int x, y;
    } refused[] = {
        {u, 40, 40}, {u, 200, 200}, {u, right + 9, 20}, {u, 20, bottom + 30}, {big, right, 30},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(testing::Message() << "to " << c.x << "," << c.y);
        const uint16_t before = c.unit->position->GetIndex();
        EXPECT_EQ(map->MoveUnitTo(c.unit, c.x, c.y), 0);
        EXPECT_EQ(c.unit->position->GetIndex(), before);
        EXPECT_EQ(map->GetGroundUnitAt(before), c.unit);
        EXPECT_EQ(map->GetGroundUnitAt(PackTile(c.x, c.y)), nullptr);
    }
    EXPECT_TRUE(services.CallsNamed("ReportUnitChange").empty());
}

TEST_F(OccupancyTest, MarksReserveTheNextFootprintAndLeaveOthersReservations) {
    // The two stand at 80 and 82 with one free tile between them, and both try to reserve 81. The
    // first to mark it keeps it.
    Unit* mover = Placed(1, 1, 80, 80);
    Unit* other = Placed(1, 1, 82, 80);
    map->MarkUnit(mover, PackTile(81, 80), 0);
    TileEntry e;
    ASSERT_TRUE(map->GetTileObjectMap()->Lookup(PackTile(81, 80), e));
    EXPECT_EQ(e.groundReservation, mover);
    EXPECT_EQ(mover->pathState->markIndex, PackTile(81, 80));
    // The other unit's own reservation is not taken over.
    map->MarkUnit(other, PackTile(81, 80), 0);
    ASSERT_TRUE(map->GetTileObjectMap()->Lookup(PackTile(81, 80), e));
    EXPECT_EQ(e.groundReservation, mover);
    // Mode 2 lifts every mark, the own footprint too; the slot stays.
    map->MarkUnit(mover, PackTile(80, 80), 2);
    // The entry may be gone or may remain without this reservation; either passes, and e is read
    // only when Lookup finds something.
    EXPECT_FALSE(map->GetTileObjectMap()->Lookup(PackTile(81, 80), e) && e.groundReservation == mover);
    EXPECT_FALSE(*map->ReserveFlagsAt(80, 80) & kTileReservedGround);
    EXPECT_EQ(map->GetGroundUnitAt(PackTile(80, 80)), mover);
}

TEST_F(OccupancyTest, EffectsRaiseTheCostWithoutWrappingToZero) {
    const uint16_t tile = PackTile(44, 44);
    Token effects[4];
    // Each of the first three layers multiplies the cost by four: 8 becomes 32, then 128, then
    // 512, which is held at 255. In a uint8_t, 512 would wrap to 0.
    const uint8_t expected[] = {32, 128, 255};
    for (int layer = 0; layer < 3; ++layer) {
        EXPECT_EQ(map->AddEffect(&effects[layer], layer, tile), 1);
        EXPECT_EQ(map->CostPlane[tile], expected[layer]) << layer;
    }
    EXPECT_EQ(map->GetEffectAt(1, tile), &effects[1]);
    EXPECT_FALSE(map->FlagPlane[tile] & kTileImpassable);
    // Layer 3 blocks the tile through its flag, unlike the lower layers, which leave it passable.
    EXPECT_EQ(map->AddEffect(&effects[3], 3, tile), 1);
    EXPECT_TRUE(map->FlagPlane[tile] & kTileImpassable);

    EXPECT_EQ(map->RemoveEffect(&effects[0], 1, tile), 0);  // not the one in that layer
    for (int layer = 0; layer < 4; ++layer) EXPECT_EQ(map->RemoveEffect(&effects[layer], layer, tile), 1);
    // The capped 255 cannot be divided back to 8, so removal must recover the plain cost some
    // other way than undoing each multiplication.
    EXPECT_EQ(map->CostPlane[tile], kPlainCost);
    EXPECT_EQ(map->GetTileEffects(tile), nullptr);
}

TEST_F(OccupancyTest, StepAllowanceSurvivesAZeroCost) {
    Unit* walker = MakeUnit(1, 1, 10, 10);
    *map->CostAt(10, 10) = 0;
    // A zero cost gives the same result as a cost of 1, which avoids a division by zero.
    EXPECT_EQ(map->StepAllowance(walker, 10, 10), walker->speed * 8);
    // A flyer's allowance is its plain speed, whatever the tile costs.
    EXPECT_EQ(map->StepAllowance(MakeUnit(1, 3, 10, 10), 10, 10), walker->speed);
    EXPECT_EQ(map->StepAllowance(MakeUnit(1, 0, 10, 10), 10, 10), 0);
}

TEST_F(OccupancyTest, BuildingTilesBlockOrOpenByTheirMask) {
    Building building(MapPos(50, 60, map.get()));
    BlockTile(51, 60);  // rough terrain under the building's open tile
    building.width = 2;
    building.height = 1;
    // Bit 0 stands for 50,60 and bit 1 for 51,60. The tileMask bits say which tiles belong to the
    // building; the matching column4 bits say which of those block.
    building.tileMask = 0b11;
    building.column4 = 0b01;  // tile 0 blocks, tile 1 is a passage
    EXPECT_EQ(map->RegisterBuilding(&building), 1);
    EXPECT_EQ(map->GetBuildingAtXY(50, 60), &building);
    EXPECT_TRUE(*map->TileFlagsAt(50, 60) & kTileImpassable);
    EXPECT_FALSE(*map->TileFlagsAt(51, 60) & kTileImpassable);
    EXPECT_EQ(*map->CostAt(51, 60), map->TerrainCost(5));
    Building second(MapPos(51, 60, map.get()));
    EXPECT_EQ(map->RegisterBuilding(&second), 1);  // no footprint takes no tile
    second.width = second.height = 1;
    second.tileMask = 1;
    // Now that it has a footprint, it claims 51,60. That tile can be walked through but still
    // belongs to the first building, so registration fails.
    EXPECT_EQ(map->RegisterBuilding(&second), 0);

    EXPECT_EQ(map->UnregisterBuilding(&building), 1);
    EXPECT_EQ(map->GetBuildingAtXY(50, 60), nullptr);
    // The rough terrain blocked before comes back, so opening a passage must not destroy the
    // tile's own state.
    EXPECT_TRUE(*map->TileFlagsAt(51, 60) & kTileImpassable);
    EXPECT_EQ(*map->CostAt(50, 60), kPlainCost);

    // A bridge laid over the map's edge opens its tiles of the play box
    // only: the border stays shut, or walkers would leave the map over it.
    const int edge = map->playX1;
    // Four tiles wide from edge - 1, it covers two columns inside the play box and two beyond it,
    // edge + 1 and edge + 2.
    Building bridge(MapPos(edge - 1, 70, map.get()));
    bridge.width = 4;
    bridge.height = 1;
    bridge.tileMask = 0b1111;
    bridge.column4 = 0;
    // Blocked before registering, so the entry check below passes only if the bridge really opens
    // the tile.
    BlockTile(edge, 70);
    EXPECT_EQ(map->RegisterBuilding(&bridge), 1);
    EXPECT_EQ(map->CanEnter(MakeUnit(1, 1, edge, 70), PackTile(edge, 70)), 1);
    for (int x : {edge + 1, edge + 2}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(*map->TileFlagsAt(x, 70) & kTileBorderValue, kTileBorderValue);
        EXPECT_EQ(*map->ReserveFlagsAt(x, 70) & kTileBorderValue, kTileBorderValue);
        for (int moveClass : {1, 2, 3}) EXPECT_EQ(map->CanEnter(MakeUnit(1, moveClass, x, 70), PackTile(x, 70)), 0);
    }
}

TEST_F(OccupancyTest, SacksTakeOneSlotPerTile) {
    Token a(MapPos(30, 40, map.get())), b(MapPos(30, 40, map.get()));
    EXPECT_EQ(map->PlaceSack(&a), 1);
    EXPECT_EQ(map->PlaceSack(&b), 0);
    EXPECT_EQ(map->GetSackAt(30, 40), &a);
    EXPECT_EQ(map->RemoveSack(&a), 1);
    EXPECT_EQ(map->GetSackAt(30, 40), nullptr);
    EXPECT_EQ(map->GetTileObjectMap()->GetCount(), 0);
    Token onRock(MapPos(31, 40, map.get()));
    BlockTile(31, 40);
    // A sack is refused on impassable ground even when the tile's sack slot is empty.
    EXPECT_EQ(map->PlaceSack(&onRock), 0);
}

TEST_F(OccupancyTest, TriggersActOnEnteringGroundUnitsOnly) {
    const uint16_t teleportTile = PackTile(20, 30), fireTile = PackTile(22, 30);
    TileTrigger teleport{23, 0, 20, 30, 90, 91};
    // The stored y is 29 although the trigger sits on row 30, which shows that the cast uses the
    // trigger's own coordinates.
    TileTrigger fire{2, 7, 22, 29, 0, 0};
    EXPECT_EQ(map->SetTileTrigger(teleportTile, teleport), 1);
    EXPECT_EQ(map->SetTileTrigger(fireTile, fire), 1);
    EXPECT_EQ(map->SetTileTrigger(fireTile, fire), 0);  // replaced, not new

    Unit* walker = Placed(1, 1, 20, 30);
    // The destination is packed as y * 256 + x, so 90,91 becomes 23386. Zero means that none is
    // pending.
    EXPECT_EQ(walker->aiState->teleportDestination, 91 * 256 + 90);
    Unit* second = Placed(1, 2, 22, 30);
    ASSERT_EQ(services.casts.size(), 1u);
    EXPECT_EQ(services.casts[0].target, second);
    EXPECT_EQ(services.casts[0].spellId, 2);
    EXPECT_EQ(services.casts[0].skill, 7);
    EXPECT_EQ(services.casts[0].y, 29);

    Unit* flyer = Placed(1, 3, 22, 30);
    Unit* highFlyer = Placed(1, 3, 20, 30);
    // The count is still one: the flyer over the fire tile added no cast.
    EXPECT_EQ(services.casts.size(), 1u);
    EXPECT_EQ(highFlyer->aiState->teleportDestination, 0);
    (void)flyer;

    // The trigger keeps the tile's entry alive after the unit has gone.
    EXPECT_EQ(map->RemoveUnit(walker), 1);
    EXPECT_TRUE(map->FlagPlane[teleportTile] & kTileHasEntry);
}

// The trigger only records the destination; the unit's next AI step takes
// it there once it stands centred, and the record is spent either way.
TEST_F(OccupancyTest, ATeleportTriggerSendsTheUnitOnAtItsNextCentredStep) {
    ServerAI ai(map.get(), nullptr);
    struct Case {
        const char* what;
        bool centred, blocked;
        int endX, endY;
        uint16_t destinationAfter;
    } cases[] = {
        {"centred", true, false, 90, 91, 0},
        {"still crossing the tile", false, false, 20, 30, 91 * 256 + 90},
        {"destination blocked", true, true, 20, 30, 0},
    };
    EXPECT_EQ(map->SetTileTrigger(PackTile(20, 30), TileTrigger{23, 0, 20, 30, 90, 91}), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.blocked) BlockTile(90, 91);
        Unit* u = Placed(1, 1, 20, 30);
        ASSERT_EQ(u->aiState->teleportDestination, 91 * 256 + 90);
        // Fine coordinates have 256 steps to a tile. An x offset of 60 keeps the unit on tile 20
        // but off centre, so the destination must stay pending.
        if (!c.centred) u->position->SetFine(20 * 256 + 60, 30 * 256 + 128);
        ai.ThinkUnit(u);
        EXPECT_EQ(u->position->GetX(), c.endX);
        EXPECT_EQ(u->position->GetY(), c.endY);
        EXPECT_EQ(map->GetGroundUnitAt(PackTile(c.endX, c.endY)), u);
        EXPECT_EQ(u->aiState->teleportDestination, c.destinationAfter);
        // Frees the slot on 20,30, or the next case could not place its unit there.
        map->RemoveUnit(u);
        units.clear();
        *map->TileFlagsAt(90, 91) = 0;
        *map->ReserveFlagsAt(90, 91) = 0;
    }
}

// Two teleport tiles that lead to each other: the unit that arrives on the
// second is not sent straight back, nor after a load of its AI record; it
// goes back once it has left the tile and steps onto it again.
TEST_F(OccupancyTest, ATeleportPairThatLeadsBackDoesNotBounceTheUnit) {
    ServerAI ai(map.get(), nullptr);
    ASSERT_EQ(map->SetTileTrigger(PackTile(20, 30), TileTrigger{23, 0, 20, 30, 60, 30}), 1);
    ASSERT_EQ(map->SetTileTrigger(PackTile(60, 30), TileTrigger{23, 0, 60, 30, 20, 30}), 1);
    Unit* u = Placed(1, 1, 20, 30);
    std::vector<int> xs;
    for (int step = 0; step < 6; ++step) {
        ai.ThinkUnit(u);
        xs.push_back(u->position->GetX());
    }
    // The first step already moves it to 60 and the other five leave it there. Without the guard,
    // the positions would alternate between 60 and 20.
    EXPECT_EQ(xs, std::vector<int>(6, 60));
    EXPECT_EQ(u->aiState->teleportDestination, 0);

    CMemFile saved;
    {
        CArchive ar(&saved, CArchive::store);
        u->aiState->Serialize(ar);
        // Closed before Detach takes the memory, so that everything written has reached the file.
        ar.Close();
    }
    {
        CMemFile file(saved.Detach());
        CArchive ar(&file, CArchive::load);
        // Loading into a fresh state means that anything Serialize leaves out comes back as a
        // default, and the unit would then bounce.
        UnitAIState loaded;
        loaded.Serialize(ar);
        *u->aiState = loaded;
    }
    ai.ThinkUnit(u);
    EXPECT_EQ(u->position->GetX(), 60) << "a loaded game keeps it where it arrived";

    // Going to 61 takes it off the trigger tile, and coming back to 60 is a new entry. PlaceUnit
    // is what arms the teleport each time.
    for (int x : {61, 60}) {
        map->RemoveUnit(u);
        u->position->SetTile(x, 30);
        ASSERT_EQ(map->PlaceUnit(u), 1);
    }
    ai.ThinkUnit(u);
    EXPECT_EQ(u->position->GetX(), 20) << "stepped on again, it goes";
}

TEST_F(OccupancyTest, UnitsAroundWalksRingsFromTheCentre) {
    Unit* centre = Placed(1, 1, 50, 50);
    Unit* ring1 = Placed(1, 1, 51, 49);
    Unit* ring2 = Placed(1, 1, 48, 52);
    Placed(1, 1, 54, 50);  // outside radius 2
    // Rings are square: 48,52 is two tiles away on both axes and counts as ring 2, while 54,50 is
    // four away and is left out.
    TokenList* found = map->UnitsAround(PackTile(50, 50), 2);
    std::vector<Token*> got;
    TokenIterator it;
    for (Token* t = it.First(found); t; t = it.Next()) got.push_back(t);
    EXPECT_EQ(got, (std::vector<Token*>{centre, ring1, ring2}));
}

}  // namespace
