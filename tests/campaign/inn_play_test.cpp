// The vorun town's inn played through the whole program, headless: mission
// 10 won, Alric's quest taken, the inn's guest and the hunter talked to,
// mission 20, which the hunter's offer opens on the global map, won with both
// of them in the party, Alric paying for his quest when the wolves are dead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/shell/install_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(InnPlay, TheVorunInnsQuestIsTakenPlayedAndPaid) {
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "run through ctest";
    shell_test::SuiteInstall install("inn-play-test");
    ASSERT_TRUE(install.ok) << "kdata demo failed";
    const std::string config = install.root + "/config", frames = install.root + "/frames";
    fs::create_directories(config);
    fs::create_directories(frames);
    const auto r = test_support::RunTool(
        "kestra2", install.root,
        {"-800", "--data", install.Data(), "--play", std::string(source) + "/scripts/inn.play", "--frames", frames},
        "env -u DISPLAY -u WAYLAND_DISPLAY KESTRA_VIDEO=headless KESTRA_AUDIO=headless KESTRA_CLOCK=step:50 "
        "KESTRA_CONFIG_DIR=" + test_support::ShellQuote(config));
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* frame : {"inn-01-inn", "inn-03-quest-accept", "inn-05-talk", "inn-06-offer", "inn-07-map",
                              "inn-09-party", "inn-09a-party-bar", "inn-10-paid", "inn-11-wood-safe"})
        EXPECT_TRUE(fs::exists(frames + "/" + frame + ".png")) << frame;
}

}  // namespace
