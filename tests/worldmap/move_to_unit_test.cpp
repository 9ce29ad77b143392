// Following a unit, turn by turn on a fake server clock: walking up to a
// target and facing it, following one that moves away, and a target that
// cannot be reached.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/recording_services.h"
#include "tests/resources/res_fixture.h"
#include "tests/worldmap/painted_map.h"
#include "world/unit.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace {

constexpr int kOx = 20, kOy = 20;

class MoveToUnitTest : public res_test::ResTest {
protected:
    void SetUp() override {
        ResTest::SetUp();
        map = std::make_unique<ServerMap>();
        g_serverMap = map.get();
        ServerFields().segment = 0;
    }
    void TearDown() override {
        for (auto& u : units)
            if (u->position && u->position->map) map->RemoveUnit(u.get());
        units.clear();
        g_serverMap = nullptr;
        map.reset();
        ResTest::TearDown();
    }

    // 'S' the follower, 'T' the target.
    void Paint(const std::vector<std::string>& rows) {
        worldmap_test::PaintMap(*map, rows, kOx, kOy, [this](char c, uint16_t p) {
            if (c == 'S') start = p;
            if (c == 'T') targetTile = p;
        });
    }
    Unit* Placed(uint16_t at, int angle) {
        units.push_back(std::make_unique<Unit>());
        Unit* u = units.back().get();
        u->position->SetFromIndex(at, map.get());
        u->size = 1;
        u->moveClass = 1;
        u->speed = 10;
        u->pathState->SetPassMask(u);
        u->pathState->turnRate = 16;
        u->pathState->angle = u->pathState->desiredAngle = static_cast<uint8_t>(angle);
        EXPECT_EQ(map->PlaceUnit(u), 1);
        return u;
    }
    // AI turns until the follower stands centred within range and faces the
    // target, or the turns run out; the number of turns taken.
    int FollowUntilFacing(Unit* u, Unit* target, int range, int turns = 600) {
        for (int i = 0; i < turns; ++i) {
            if (u->position->IsCentred() && map->IsFacingUnitInRange(u, target, range)) return i;
            ++ServerFields().segment;
            map->MoveToUnit(u, target, range);
            EXPECT_EQ(map->GetGroundUnitAt(u->position->GetIndex()), u) << "turn " << i;
        }
        return turns;
    }

    std::unique_ptr<ServerMap> map;
    std::vector<std::unique_ptr<Unit>> units;
    uint16_t start = 0, targetTile = 0;
    RecordingServices services;
};

TEST_F(MoveToUnitTest, WalksUpToTheTargetAroundAWallAndFacesIt) {
    Paint({"S..#...",
           "...#..T",
           "......."});
    Unit* u = Placed(start, 0);
    Unit* target = Placed(targetTile, 0);
    // It stops at the first tile within range, a step at a time.
    for (const int range : {1, 3}) {
        SCOPED_TRACE(range);
        map->MoveUnitTo(u, start & 0xFF, start >> 8);
        ASSERT_LT(FollowUntilFacing(u, target, range), 600);
        EXPECT_EQ(map->EdgeDistance(u, target), range);
        EXPECT_GT(u->position->GetX(), kOx + 2) << "round the wall";
        EXPECT_EQ(u->pathState->angle, map->AngleToUnit(u, target));
        EXPECT_EQ(u->pathState->targetUnit, target);
        EXPECT_EQ(u->pathState->needsAttention, 0);
        EXPECT_EQ(map->GetGroundUnitAt(targetTile), target) << "the target was not pushed";
    }
}

TEST_F(MoveToUnitTest, FollowsATargetThatMovesAway) {
    Paint({"S..........",
           "...........",
           "T.........."});
    Unit* u = Placed(start, 128);
    Unit* target = Placed(targetTile, 0);
    ASSERT_LT(FollowUntilFacing(u, target, 1), 600);
    EXPECT_EQ(u->position->GetIndex(), PackTile(kOx, kOy + 1));

    // Off to the far corner: the follower searches again and walks there.
    const uint16_t away = PackTile(kOx + 10, kOy + 2);
    ASSERT_EQ(map->MoveUnitTo(target, away & 0xFF, away >> 8), 1);
    ASSERT_LT(FollowUntilFacing(u, target, 1), 600);
    EXPECT_LE(map->EdgeDistance(u, target), 1);
    EXPECT_GE(u->position->GetX(), kOx + 9);
    EXPECT_EQ(u->pathState->targetTileAtSearch, away);
}

TEST_F(MoveToUnitTest, AWalledOffTargetIsLeftToTheAI) {
    Paint({"S..#T"});
    Unit* u = Placed(start, 64);
    Unit* target = Placed(targetTile, 0);
    for (int i = 0; i < 200; ++i) {
        ++ServerFields().segment;
        map->MoveToUnit(u, target, 1);
    }
    EXPECT_EQ(u->pathState->needsAttention, 1);
    EXPECT_FALSE(map->IsFacingUnitInRange(u, target, 1));
    EXPECT_LE(u->position->GetX(), kOx + 2) << "it gets no further than the wall";
    EXPECT_EQ(map->GetGroundUnitAt(targetTile), target);
}

}  // namespace
