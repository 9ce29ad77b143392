// make demo's main job as a newcomer meets it headless: scripts/watch-demo
// runs kestra-server and kestra-client on the demo data, and the frames it
// writes show the hero walking where the scripted hand sent him.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/run_kdata.h"

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : ".";
}

// The hero's box line of a frame's records, empty when he is not drawn.
std::string HeroBox(const std::string& records) {
    size_t at = records.find("\nhero ");
    if (at == std::string::npos) return {};
    const std::string hero = records.substr(at + 6, records.find('\n', at + 1) - at - 6);
    at = records.find("box " + hero + " unit ");
    return at == std::string::npos ? std::string() : records.substr(at, records.find('\n', at) - at);
}

TEST(WatchDemo, TheFramesShowTheBodiesAndTheHeroWalking) {
    const fs::path work = fs::temp_directory_path() / ("kestra-watch-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    ASSERT_EQ(test_support::RunKdata(work.string(), {"demo", (work / "data").string()}).status, 0);

    const std::string cmd = "cd " + test_support::ShellQuote(work.string()) + " && env -u DISPLAY -u WAYLAND_DISPLAY " +
                            test_support::ShellQuote(Env("KESTRA_SOURCE_DIR") + "/scripts/watch-demo") + " " +
                            test_support::ShellQuote(Env("KESTRA_BINARY_DIR") + "/bin") + " data 10 >out 2>err";
    const int rc = std::system(cmd.c_str());
    const std::string out = test_support::ReadFileText((work / "out").string());
    const std::string err = test_support::ReadFileText((work / "err").string());
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << out << err;
    EXPECT_NE(out.find("entered: "), std::string::npos) << out;
    EXPECT_EQ(out.find(" 0 moved since entry"), std::string::npos) << out;

    // The hero is drawn in the frames after entry, and not always in one place.
    std::set<std::string> boxes;
    size_t drawnFrames = 0;
    for (const auto& e : fs::directory_iterator(work / "data" / "watch" / "frames")) {
        if (e.path().extension() != ".txt") continue;
        const std::string records = "\n" + test_support::ReadFileText(e.path().string());
        const std::string box = HeroBox(records);
        if (box.empty()) continue;
        boxes.insert(box);
        const std::string id = box.substr(4, box.find(' ', 4) - 4);
        drawnFrames += records.find("\ndrawn " + id + "\n") != std::string::npos;
    }
    EXPECT_GE(boxes.size(), 2u) << "the hero never moved between frames";
    EXPECT_GT(drawnFrames, 0u) << "the hero's body was never drawn";
    fs::remove_all(work);
}

}  // namespace
