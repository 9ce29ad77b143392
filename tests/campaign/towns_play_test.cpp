// The three towns through the whole program, as a person walks them:
// scripts/towns.play in a new campaign's session on the demo data. The
// script itself expects both guards' talks and the way to the global map;
// here its frames show the vorun town's shop lit under the pointer, its
// gates opening, its people moving and the druid shopkeeper's greeting.
#include <gtest/gtest.h>
#include <filesystem>

#include "tests/support/play_frames.h"

namespace {

namespace fs = std::filesystem;
using test_support::Area;
using test_support::Differing;

TEST(TownsPlay, TheGuardsTalkTheTownsAnswerThePointerAndTheirPeopleMove) {
    const test_support::ScriptPlay play = test_support::PlayDemoScript("towns-play", "towns.play");
    ASSERT_EQ(play.run.status, 0) << play.run.err;
    auto frame = [&](const char* name) { return play.Read(name); };
    const auto vorun = frame("vorun"), shop = frame("vorun-shop"), gates = frame("vorun-gates-open"),
               later = frame("vorun-later"), druid = frame("druid"), druidShop = frame("druid-shop");
    struct Change {
        const char* what;
        const std::vector<uint8_t>&a, &b;
        int left, top, right, bottom;
        bool changes;
    };
    const Change changes[] = {
        {"the shop lit under the pointer", vorun, shop, 340, 270, 410, 340, true},
        {"the main gates open", vorun, gates, 155, 258, 215, 300, true},
        {"the dervish moves", vorun, later, 190, 150, 225, 230, true},
        {"the girls move", vorun, later, 224, 285, 300, 345, true},
        {"the shop is not lit without the pointer", vorun, later, 340, 270, 410, 340, false},
        {"the druid shopkeeper comes out to greet", druid, druidShop, 340, 230, 390, 300, true},
    };
    for (const Change& c : changes) {
        const size_t differing = Differing(Area(c.a, c.left, c.top, c.right, c.bottom, 640),
                                           Area(c.b, c.left, c.top, c.right, c.bottom, 640));
        EXPECT_EQ(differing > 0, c.changes) << c.what << ": " << differing << " pixels differ";
    }
    if (!::testing::Test::HasFailure()) fs::remove_all(play.root);
}

}  // namespace
