// The README's pictures are the frames scripts/readme-pictures.play makes
// of the program at this commit; `make readme-pictures` makes them again.
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/play_frames.h"

namespace {

namespace fs = std::filesystem;

// Plays the demo script once with the -800 option, then compares three of its frames over their
// 800 by 600 pixels with the stored pictures of the same names, so a change in what is drawn fails
// here until the pictures are made again.
TEST(ReadmePictures, AreTheFramesTheirScriptMakesNow) {
    const test_support::ScriptPlay play = test_support::PlayDemoScript("readme-pictures", "readme-pictures.play", {"-800"});
    ASSERT_EQ(play.run.status, 0) << play.run.err;
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    // Checked before the loop because building a std::string from a null pointer is undefined.
    ASSERT_NE(source, nullptr);
    for (const char* name : {"main-menu", "mission", "town"}) {
        const std::vector<uint8_t> made = play.Read(name);
        std::string error;
        const std::vector<uint8_t> stored =
            test_support::ReadFrame(std::string(source) + "/docs/pictures/" + name + ".png", error);
        ASSERT_FALSE(stored.empty()) << name << ": " << error;
        const size_t differing =
            test_support::Differing(test_support::Area(made, 0, 0, 800, 600), test_support::Area(stored, 0, 0, 800, 600));
        EXPECT_EQ(differing, 0u) << "docs/pictures/" << name << ".png differs from the frame in " << differing
                                 << " pixels: `make readme-pictures` makes them again";
    }
    // After a failure the folder stays, so the frames that differed can still be looked at.
    if (!::testing::Test::HasFailure()) fs::remove_all(play.root);
}

}  // namespace
