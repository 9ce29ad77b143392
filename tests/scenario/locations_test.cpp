// Entering locations given by the game, and the shop shelves of the town
// the party is in.
#include <cstring>

#include "scenario_fixture.h"

namespace scenario_test {
namespace {

constexpr int32_t T = SCENARIO_LOCATION_TOWN;
constexpr int32_t M = SCENARIO_LOCATION_MISSION;

TEST(EnterLocation, ACallersCopyFindsTheLibrarysRecord) {
    Api().ScenarioNewGame();
    const CScenarioLocation* open = Api().ScenarioGetAvailableLocations()->items[0];
    Leave();
    Api().ScenarioTalkTo(0x30140016);
    // A copy with no position at all, as a C caller might build it.
    const CScenarioLocation copy{M, 20, {0, 0, 0, 0}};
    // The lookup goes by type and id and answers with the library's own record, here the second
    // open one after town 2. Holding on to the caller's pointer instead would leave it dangling
    // once the copy goes out of scope.
    Api().ScenarioEnterLocation(&copy);
    const CScenarioLocation* here = Api().ScenarioGetCurrentLocation();
    ASSERT_NE(here, nullptr);
    EXPECT_NE(here, &copy);
    EXPECT_EQ(here, Api().ScenarioGetAvailableLocations()->items[1]);
    EXPECT_NE(here, open);
    Leave();
    EXPECT_EQ(OpenList(), "T2");
}

TEST(EnterLocation, APositionPicksBetweenTheTwoRecordsOfAMission) {
    struct Case {
        CScenarioLocation copy;
        int32_t left, top;
    };
    // Two records share id 10, so left and top decide: 302,158 finds one and 380,364 the other.
    // Mission 30 is asked for with a zero position, which is not its own, and still resolves to
    // the record at 511,301.
    for (const Case& c : {Case{{M, 10, {302, 158, 302, 158}}, 302, 158}, Case{{M, 10, {380, 364, 380, 364}}, 380, 364},
                          Case{{M, 30, {0, 0, 0, 0}}, 511, 301}}) {
        Api().ScenarioNewGame();
        // Leaving makes nothing current, so a record found below can only come from the entry
        // under test.
        Leave();
        Api().ScenarioEnterLocation(&c.copy);
        const CScenarioLocation* here = Api().ScenarioGetCurrentLocation();
        ASSERT_NE(here, nullptr);
        EXPECT_EQ(here->id, c.copy.id);
        EXPECT_EQ(here->position.left, c.left);
        EXPECT_EQ(here->position.top, c.top);
    }
}

TEST(EnterLocation, UnknownLocationsAreIgnored) {
    Api().ScenarioNewGame();
    const CScenarioLocation* before = Api().ScenarioGetCurrentLocation();
    Api().ScenarioSetVar(760, 3);
    // Type and id have to match together: mission 10 exists, yet id 10 is refused both with type 0
    // and as a town.
    for (const CScenarioLocation& c : {CScenarioLocation{T, 4, {}}, CScenarioLocation{M, 11, {}},
                                       CScenarioLocation{0, 10, {}}, CScenarioLocation{T, 10, {}}}) {
        Api().ScenarioEnterLocation(&c);
        EXPECT_EQ(Api().ScenarioGetCurrentLocation(), before);
    }
    Api().ScenarioEnterLocation(nullptr);
    EXPECT_EQ(Api().ScenarioGetCurrentLocation(), before);
    EXPECT_EQ(Api().ScenarioGetVar(760), 3);
}

TEST(ShopAssortment, TheShelvesOfTheCurrentTownOnly) {
    Api().ScenarioNewGame();
    Enter(M, 50);
    Leave();
    // The expected rows point into this snapshot, so it must outlive the loop. It is taken once,
    // which also shows that moving between towns leaves their shelves as they were.
    const Snapshot s = TakeSnapshot();
    const ShopAssortmentRow none[4] = {};
    struct Case {
        const char* name;
        int32_t type, id;  // type 0: nothing current
        const ShopAssortmentRow* expected;
    };
    for (const Case& c : {Case{"town 1", T, 1, s.shelves[1]}, Case{"town 2", T, 2, s.shelves[2]},
                          Case{"town 3", T, 3, s.shelves[3]}, Case{"a mission", M, 40, none},
                          Case{"nothing", 0, 0, none}}) {
        SCOPED_TRACE(c.name);
        if (c.type) Enter(c.type, c.id);
        else Leave();
        // Outside a town the answer is four zeroed rows, not a null pointer.
        const ShopAssortmentRow* rows = Api().ScenarioGetShopAssortment();
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(std::memcmp(rows, c.expected, 4 * sizeof(ShopAssortmentRow)), 0);
    }
}

TEST(Shop, EnteringHasNothingToSay) {
    Api().ScenarioNewGame();
    Enter(T, 2);
    const std::vector<uint8_t> before = SaveBlock();
    EXPECT_EQ(Api().ScenarioEnterShop(), 0);
    Api().ScenarioLeaveShop();
    Api().ScenarioLeaveInn();
    EXPECT_EQ(SaveBlock(), before);
}

TEST(Variables, IndicesOutsideTheTableAreIgnored) {
    Api().ScenarioNewGame();
    const std::vector<uint8_t> before = SaveBlock();
    // Valid indices run from 0 to 1023, so -1 and 1024 lie just outside. A write there is dropped
    // and a read gives 0.
    for (int32_t index : {-1, -1000000, 1024, 66046, INT32_MAX, INT32_MIN}) {
        Api().ScenarioSetVar(index, 77);
        EXPECT_EQ(Api().ScenarioGetVar(index), 0) << index;
    }
    // Comparing the whole block catches a stray write that landed in the shelves or the location
    // list.
    EXPECT_EQ(SaveBlock(), before);
    Api().ScenarioSetVar(1023, 5);
    Api().ScenarioSetVar(0, -6);
    EXPECT_EQ(Api().ScenarioGetVar(1023), 5);
    EXPECT_EQ(Api().ScenarioGetVar(0), -6);
}

}  // namespace
}  // namespace scenario_test
