// The shops through the whole program, as a person plays them:
// scripts/shop.play in a new campaign's session on the demo data, the
// vorun shop traded in, the druid shop through its town, the human shop's
// refusal and nod; each frame the script names is written, and goods
// released over the hero view are back on their shelf in the next frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/play_frames.h"
#include "tests/support/run_kdata.h"

namespace {

namespace fs = std::filesystem;

TEST(ShopPlay, TheThreeShopsArePlayedThroughTheProgram) {
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "run through ctest";
    const fs::path root = fs::temp_directory_path() / ("shop-play-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "config");
    fs::create_directories(root / "frames");
    ASSERT_EQ(test_support::MakeDemoData(root.string(), (root / "data").string()).status, 0);
    const auto r = test_support::RunTool(
        "kestra2", root.string(),
        {"-800", "--data", (root / "data").string(), "--play", std::string(source) + "/scripts/shop.play", "--frames",
         (root / "frames").string()},
        "env -u DISPLAY -u WAYLAND_DISPLAY KESTRA_VIDEO=headless KESTRA_AUDIO=headless KESTRA_CLOCK=step:10 "
        "KESTRA_CONFIG_DIR=" + test_support::ShellQuote((root / "config").string()));
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* frame : {"shop-vorun-open", "shop-vorun-bought", "shop-vorun-sold", "shop-vorun-undone",
                              "shop-vorun-weapons", "shop-vorun-left", "shop-druid-open", "shop-druid-elven",
                              "shop-human-open", "shop-human-nod", "shop-human-refused", "shop-human-shelf",
                              "shop-human-left"})
        EXPECT_TRUE(fs::exists(root / "frames" / (std::string(frame) + ".png"))) << frame;
    // The pointer over the hero view, before and after the goods were
    // dragged there from the shelf's first cell and let go.
    std::string error;
    const std::vector<uint8_t> before = test_support::ReadFrame((root / "frames" / "shop-vorun-hero-view.png").string(), error);
    const std::vector<uint8_t> after =
        test_support::ReadFrame((root / "frames" / "shop-vorun-hero-view-dropped.png").string(), error);
    ASSERT_FALSE(before.empty() || after.empty()) << error;
    using test_support::Area, test_support::Differing;
    EXPECT_EQ(Differing(Area(before, 80, 90, 245, 330), Area(after, 80, 90, 245, 330)), 0u)
        << "the goods are back on the shelf, its count as before";
    EXPECT_EQ(Differing(Area(before, 630, 410, 680, 460), Area(after, 630, 410, 680, 460)), 0u)
        << "the pointer carries nothing";
    if (!::testing::Test::HasFailure()) fs::remove_all(root);
}

}  // namespace
