// The vorun town's inn played through the whole program, headless: mission
// 10 won, Alric's quest taken, the inn's guest and the hunter talked to,
// mission 20, which the hunter's offer opens on the global map, won with both
// of them in the party, Alric paying for his quest when the wolves are dead;
// and the program closed while the inn is open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/shell/install_fixture.h"

namespace {

namespace fs = std::filesystem;

// kestra2 at 800 x 600 on a fresh demo install, headless, playing the script
// that make(source, root) gives from the source tree's folder and the
// install's; its frames go into frames.
struct InnRun {
    shell_test::SuiteInstall install;
    std::string frames;
    test_support::KdataRun run;

    InnRun(const std::string& name, const std::function<std::string(const std::string&, const std::string&)>& make)
        : install(name), frames(install.root + "/frames") {
        const char* source = std::getenv("KESTRA_SOURCE_DIR");
        if (!source || !install.ok) return;
        const std::string config = install.root + "/config";
        fs::create_directories(config);
        fs::create_directories(frames);
        run = test_support::RunTool(
            "kestra2", install.root, {"-800", "--data", install.Data(), "--play", make(source, install.root), "--frames", frames},
            "env -u DISPLAY -u WAYLAND_DISPLAY KESTRA_VIDEO=headless KESTRA_AUDIO=headless KESTRA_CLOCK=step:50 "
            "KESTRA_CONFIG_DIR=" + test_support::ShellQuote(config));
    }
    bool Ready() const { return std::getenv("KESTRA_SOURCE_DIR") && install.ok; }
    bool Has(const std::string& frame) const { return fs::exists(frames + "/" + frame + ".png"); }
};

TEST(InnPlay, TheVorunInnsQuestIsTakenPlayedAndPaid) {
    const InnRun r("inn-play-test", [](const std::string& source, const std::string&) { return source + "/scripts/inn.play"; });
    ASSERT_TRUE(r.Ready()) << "run through ctest, with kdata demo working";
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    for (const char* frame : {"inn-01-inn", "inn-03-quest-accept", "inn-05-talk", "inn-06-offer", "inn-07-map",
                              "inn-09-party", "inn-09a-party-bar", "inn-10-paid", "inn-11-wood-safe"})
        EXPECT_TRUE(r.Has(frame)) << frame;
}

// The inn's guests that the view does not hold are figures of the inn's
// own; the program closed in the inn ends without touching the view they
// were made for after it is gone.
TEST(InnPlay, TheProgramClosedInTheInnEndsCleanly) {
    const InnRun r("inn-quit-test", [](const std::string& source, const std::string& root) {
        // The campaign's own way into the vorun inn, as far as its first frame there.
        std::ifstream in(source + "/scripts/inn.play");
        std::string script, line;
        while (std::getline(in, line) && line != "frame inn-01-inn") script += line + "\n";
        const std::string path = root + "/inn-quit.play";
        std::ofstream(path) << script << "frame inn-open\nquit\n";
        return path;
    });
    ASSERT_TRUE(r.Ready()) << "run through ctest, with kdata demo working";
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_TRUE(r.Has("inn-open")) << "the inn was not reached";
}

}  // namespace
