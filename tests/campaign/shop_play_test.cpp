// The shops through the whole program, as a person plays them:
// scripts/shop.play in a new campaign's session on the demo data, the
// vorun shop traded in, the druid shop through its town, the human shop's
// refusal and nod; each frame the script names is written, the goods bought,
// sold and undone leave the counter for the bag or their shelf, and goods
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
    // The vorun shop's places at 800x600 (the screen's origin at 80, 60).
    auto shelf = [](const std::vector<uint8_t>& f) { return Area(f, 80, 60, 244, 363); };
    auto counter = [](const std::vector<uint8_t>& f) { return Area(f, 80, 363, 560, 450); };
    auto bag = [](const std::vector<uint8_t>& f) { return Area(f, 80, 450, 560, 540); };
    const auto open = play.Read("shop-vorun-open"), bought = play.Read("shop-vorun-bought"),
               afterPurchase = play.Read("shop-vorun-after-purchase"), sold = play.Read("shop-vorun-sold"),
               undone = play.Read("shop-vorun-undone"), weapons = play.Read("shop-vorun-weapons");
    EXPECT_EQ(Differing(counter(bought), counter(open)), 0u) << "the bought goods left the counter";
    EXPECT_NE(Differing(bag(bought), bag(open)), 0u) << "and are in the bag, the money less";
    EXPECT_EQ(Differing(counter(sold), counter(open)), 0u) << "the sold item left the counter";
    EXPECT_NE(Differing(bag(sold), bag(afterPurchase)), 0u) << "and the bag";
    EXPECT_EQ(Differing(counter(undone), counter(open)), 0u) << "the undone goods left the counter";
    EXPECT_EQ(Differing(shelf(undone), shelf(sold)), 0u) << "for their shelf";
    EXPECT_NE(Differing(shelf(weapons), shelf(undone)), 0u) << "the weapons shelf is shown";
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

// scripts/shop-spell-bar.play: the spell bar in the counter's place takes
// no goods (they go back to their shelf), gives the counter back when it
// closes, and the program closed while it stands there ends cleanly.
TEST(ShopPlay, TheSpellBarInTheCountersPlaceTakesNoGoodsAndTheProgramEndsUnderIt) {
    const test_support::ScriptPlay play = test_support::PlayDemoScript("shop-spell-bar", "shop-spell-bar.play", {"-800"});
    ASSERT_EQ(play.run.status, 0) << play.run.err;
    const auto open = play.Read("shop-bar-open"), released = play.Read("shop-bar-released"),
               back = play.Read("shop-bar-counter-back");
    ASSERT_FALSE(open.empty() || released.empty() || back.empty());
    auto shelf = [](const std::vector<uint8_t>& f) { return Area(f, 80, 90, 245, 330); };
    EXPECT_EQ(Differing(shelf(released), shelf(open)), 0u) << "the goods are back on their shelf";
    EXPECT_NE(Differing(Area(back, 80, 380, 560, 450), Area(open, 80, 380, 560, 450)), 0u)
        << "the counter is back and holds the goods";
    if (!::testing::Test::HasFailure()) fs::remove_all(play.root);
}

// The keepers' words on goods put on their counters, as the headless mixer
// plays them: scripts/shop-speech.play waits for a speech file of the vorun
// shop's folder, then of the human shop's, among the playing sounds, which
// a file the demo data lacks never is.
TEST(ShopPlay, TheKeepersSpeakOfGoodsPutOnTheirCounters) {
    const test_support::ScriptPlay play = test_support::PlayDemoScript("shop-speech", "shop-speech.play", {"-800"});
    ASSERT_EQ(play.run.status, 0) << play.run.err;
    EXPECT_EQ(play.run.err.find("speech"), std::string::npos) << play.run.err;
    EXPECT_TRUE(fs::exists(play.Frame("shop-vorun-spoken")));
    EXPECT_TRUE(fs::exists(play.Frame("shop-human-spoken")));
    if (!::testing::Test::HasFailure()) fs::remove_all(play.root);
}

}  // namespace
