// make demo's main job as a newcomer meets it headless: scripts/watch-demo
// runs kestra-server on the demo data and kestra2 joining it with an
// -aslfile, and the frames its play script writes show the new hero
// walking east where he was sent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/run_kdata.h"
#include "tools/kit/picture_writer.h"

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : ".";
}

// Pixels of the frame that are not black east of where the hero starts,
// past the reach of his sight there: the ground it lights once he walks
// east.
int LitEastOfTheStart(const fs::path& png) {
    kit::RgbaImage image = kit::ReadPng(png.string());
    int lit = 0;
    for (int y = 110; y < 210 && y < image.height; ++y)
        for (int x = 400; x < 460 && x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            lit += p[0] + p[1] + p[2] > 60;
        }
    return lit;
}

TEST(WatchDemo, TheJoinedHeroIsMadeEntersAndWalksWhereHeWasSent) {
    const fs::path work = fs::temp_directory_path() / ("kestra-watch-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    ASSERT_EQ(test_support::MakeDemoData(work.string(), (work / "data").string()).status, 0);

    const std::string cmd = "cd " + test_support::ShellQuote(work.string()) + " && env -u DISPLAY -u WAYLAND_DISPLAY " +
                            test_support::ShellQuote(Env("KESTRA_SOURCE_DIR") + "/scripts/watch-demo") + " " +
                            test_support::ShellQuote(Env("KESTRA_BINARY_DIR") + "/bin") + " data 10 >out 2>err";
    const int rc = std::system(cmd.c_str());
    const std::string out = test_support::ReadFileText((work / "out").string());
    const std::string err = test_support::ReadFileText((work / "err").string());
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << out << err;
    const fs::path frames = work / "data" / "watch" / "frames";
    for (const char* frame : {"loader", "pre-create", "creation", "entered", "walk-1", "walk-2", "walk-3"})
        EXPECT_TRUE(fs::exists(frames / (std::string(frame) + ".png"))) << frame;
    EXPECT_NE(test_support::ReadFileText((work / "data" / "watch" / "server.log").string()).find("Player Watcher joined"),
              std::string::npos);

    const int before = LitEastOfTheStart(frames / "entered.png");
    const int after = LitEastOfTheStart(frames / "walk-3.png");
    EXPECT_LT(before, 100) << "the ground beyond the hero's sight is dark at entry";
    EXPECT_GT(after, before + 1000) << "the hero never lit the ground he was sent to";
    fs::remove_all(work);
}

}  // namespace
