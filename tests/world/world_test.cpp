// The world's owner change: the unit ends alone in a fresh holding group of
// its new side, out of the old side's lists, unseen by both, reported whole.
#include <gtest/gtest.h>

#include <memory>

#include "services/recording_services.h"
#include "tests/world/open_map.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

namespace {

// Gives each test an open map, the world lists and an AI, all reachable through the globals
// ChangeOwner works with, plus two players, a and b, for a unit to move between.
class WorldTest : public ::testing::Test {
protected:
    // The map comes first because the AI is built on it. The AI gets no player list here.
    void SetUp() override {
        map = world_test::InstallOpenMap();
        CreateWorldLists();
        ai = std::make_unique<ServerAI>(map.get(), nullptr);
        g_serverAI = ai.get();
        a->id = 1;
        // Each player has a bit of its own, 0x2 for a and 0x4 for b, so a test can tell whose
        // sight of a unit was cleared.
        a->scanMask = 0x2;
        b->id = 2;
        b->scanMask = 0x4;
    }
    // The players are destroyed first, while the world lists and g_serverAI still stand. The
    // globals are cleared so that no later test finds a pointer to this fixture's objects.
    void TearDown() override {
        a.reset();
        b.reset();
        DestroyWorldLists();
        g_serverAI = nullptr;
        ai.reset();
        g_serverMap = nullptr;
    }
    // Enters the unit everywhere ChangeOwner has to look: the map, the world's unit list, the
    // owner's units and, if one is given, the group. PlaceUnit must return 1, so each unit needs a
    // free tile.
    Unit* NewUnit(Player* p, UnitGroup* g, int x, int y) {
        auto* u = new Unit(MapPos(x, y, map.get()));
        u->owner = p;
        EXPECT_EQ(map->PlaceUnit(u), 1);
        g_unitList->AddUnit(u);
        p->units->Add(u);
        if (g) g->AddUnit(u);
        return u;
    }

    RecordingServices services;
    std::unique_ptr<ServerMap> map;
    std::unique_ptr<ServerAI> ai;
    std::unique_ptr<Player> a = std::make_unique<Player>(), b = std::make_unique<Player>();
};

TEST_F(WorldTest, ChangeOwnerLeavesTheOldSideForAFreshHoldingGroup) {
    auto* oldGroup = new UnitGroup;
    oldGroup->owner = a.get();
    a->groups->Add(oldGroup);
    Unit* moved = NewUnit(a.get(), oldGroup, 10, 10);
    // A second member shows that just the moved unit leaves the old group.
    Unit* stays = NewUnit(a.get(), oldGroup, 12, 10);
    // Starts as 0xE. Clearing a's 0x2 and b's 0x4 must leave 0x8, the bit of some third player.
    moved->seenByPlayers = 0x2 | 0x4 | 0x8;

    EXPECT_EQ(g_world.ChangeOwner(moved, b.get()), 1);

    EXPECT_EQ(moved->owner, b.get());
    EXPECT_FALSE(a->units->FindNode(moved) != nullptr);
    EXPECT_TRUE(b->units->FindNode(moved) != nullptr);
    EXPECT_FALSE(oldGroup->units.FindNode(moved) != nullptr);
    EXPECT_TRUE(oldGroup->units.FindNode(stays) != nullptr);
    ASSERT_NE(moved->group, nullptr);
    EXPECT_NE(moved->group, oldGroup);
    EXPECT_TRUE(b->groups->Contains(moved->group));
    EXPECT_EQ(moved->group->units.GetCount(), 1);
    EXPECT_EQ(moved->group->owner, b.get());
    // A group without an order would fail here; which order it holds is not checked.
    ASSERT_NE(moved->group->order, nullptr);
    EXPECT_EQ(moved->seenByPlayers, 0x8) << "only the two sides' bits go";
    EXPECT_EQ(moved->ownerChanged, 1);
    auto reports = services.CallsNamed("ReportUnitChange");
    // An ASSERT, because the lines below index the first report.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].ints[2], 0xffb);
    EXPECT_EQ(reports[0].ints[1], 0) << "to everybody";
}

// With no old group to leave, the unit must still end up in a group listed by its new side.
TEST_F(WorldTest, ChangeOwnerOfAUnitWithoutAGroupStillGivesItOne) {
    Unit* u = NewUnit(a.get(), nullptr, 10, 10);
    EXPECT_EQ(g_world.ChangeOwner(u, b.get()), 1);
    ASSERT_NE(u->group, nullptr);
    EXPECT_TRUE(b->groups->Contains(u->group));
    // A null unit or a null player is refused with 0, and the refusal leaves the owner as it was.
    EXPECT_EQ(g_world.ChangeOwner(nullptr, b.get()), 0);
    EXPECT_EQ(g_world.ChangeOwner(u, nullptr), 0);
    EXPECT_EQ(u->owner, b.get());
}

}  // namespace
