// The shops through the whole program, as a person plays them:
// scripts/shop.play in a new campaign's session on the demo data, the
// vorun shop traded in, the druid shop through its town, the human shop's
// refusal and nod; each frame the script names is written, and goods
// released over the hero view are back on their shelf in the next frame.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/play_frames.h"

namespace {

namespace fs = std::filesystem;
using test_support::Area;
using test_support::Differing;

TEST(ShopPlay, TheThreeShopsArePlayedThroughTheProgram) {
    const test_support::ScriptPlay play = test_support::PlayDemoScript("shop-play", "shop.play", {"-800"});
    ASSERT_EQ(play.run.status, 0) << play.run.err;
    for (const char* frame : {"shop-vorun-open", "shop-vorun-bought", "shop-vorun-sold", "shop-vorun-undone",
                              "shop-vorun-weapons", "shop-vorun-left", "shop-druid-open", "shop-druid-elven",
                              "shop-human-open", "shop-human-nod", "shop-human-refused", "shop-human-shelf",
                              "shop-human-left"})
        EXPECT_TRUE(fs::exists(play.Frame(frame))) << frame;
    // The pointer over the hero view, before and after the goods were
    // dragged there from the shelf's first cell and let go.
    const std::vector<uint8_t> before = play.Read("shop-vorun-hero-view");
    const std::vector<uint8_t> after = play.Read("shop-vorun-hero-view-dropped");
    ASSERT_FALSE(before.empty() || after.empty());
    EXPECT_EQ(Differing(Area(before, 80, 90, 245, 330), Area(after, 80, 90, 245, 330)), 0u)
        << "the goods are back on the shelf, its count as before";
    EXPECT_EQ(Differing(Area(before, 630, 410, 680, 460), Area(after, 630, 410, 680, 460)), 0u)
        << "the pointer carries nothing";
    if (!::testing::Test::HasFailure()) fs::remove_all(play.root);
}

}  // namespace
