// The demo's armour body parts against the hero portrait: a piece of body
// part p sits in the client's equipment slot p - 1, so every piece a hero
// may wear must be one the portrait draws for his kind (else it can be
// neither seen nor taken off the doll), and body armour must be slot 7,
// whose material dresses the hero on the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "client/objects/unit.h"
#include "resources/static_data.h"
#include "tests/world/demo_rules.h"
#include "tools/kit/inventory_art.h"

namespace {

class ArmourParts : public world_test::DemoRulesTest {};

constexpr int kBodyArmourSlot = 7;
constexpr int kPartColumn = 4, kClassesColumn = 15;

bool Drawn(int slot, bool caster) {
    for (bool twoHanded : {false, true}) {
        const std::vector<int> order = PortraitDrawOrder(caster, twoHanded);
        if (std::find(order.begin(), order.end(), slot + 1) == order.end() &&
            std::find(order.begin(), order.end(), -(slot + 1)) == order.end())
            return false;
    }
    return true;
}

TEST_F(ArmourParts, EveryPieceIsDrawnWhereItsWearerCanTakeItOffAndBodyArmourIsSlotSeven) {
    const int rows = g_staticData.GetRowCount(CStaticData::Armors);
    ASSERT_GT(rows, 1);
    for (int r = 1; r < rows; ++r) {
        const TableLine* row = g_staticData.GetRow(CStaticData::Armors, r);
        if (!row || row->name.empty()) continue;
        SCOPED_TRACE(row->name);
        const int part = row->Column(kPartColumn), slot = part - 1, classes = row->Column(kClassesColumn);
        ASSERT_GE(part, 3) << "parts 1 and 2 are the weapon's and the shield's classes";
        ASSERT_LE(part, 12);
        if (classes & 1) {
            EXPECT_TRUE(Drawn(slot, false)) << "a fighter's piece in slot " << slot;
        }
        if (classes & 2) {
            EXPECT_TRUE(Drawn(slot, true)) << "a caster's piece in slot " << slot;
        }
        const bool bodyArmour = kit::OutlineOfRow(part, row->name) == kit::GoodsOutline::kBodyArmour;
        EXPECT_EQ(bodyArmour, slot == kBodyArmourSlot) << "slot " << slot;
    }
}

}  // namespace
