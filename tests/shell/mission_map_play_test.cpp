// Mission 10 played through the whole program on a map changed for the
// case, headless: what the map loader makes of outside input is what the
// player meets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/play_frames.h"
#include "tests/support/run_kdata.h"

namespace {

namespace fs = std::filesystem;

// The data set's mission 10 rebuilt from its source with `extra` members
// added to the map source, into the tree and its scenario archive.
void ReplaceMission10(const fs::path& data, const std::string& extra, std::string& error) {
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/data/campaign/10.json");
    std::stringstream text;
    text << in.rdbuf();
    std::string json = text.str();
    const size_t open = json.find('{');
    if (open == std::string::npos) {
        error = "no map source";
        return;
    }
    json.insert(open + 1, extra + ",");
    const fs::path work = data.parent_path();
    std::ofstream(work / "10.json") << json;
    const fs::path scenario = data / "tree" / "scenario";
    for (const test_support::KdataRun& r :
         {test_support::RunKdata(work.string(), {"map", "build", (work / "10.json").string(), (scenario / "10.alm").string()}),
          test_support::RunKdata(work.string(), {"res", "pack", scenario.string(), (data / "scenario.res").string()})})
        if (r.status != 0) error += r.err;
}

TEST(MissionMapPlay, TileMagicTeleportingOffTheMapIsSkippedWithAWarning) {
    std::string error;
    const test_support::ScriptPlay play = test_support::PlayDemoScript(
        "teleport-off-map", "teleport-off-map.play", {"-800"}, [&](const fs::path& data) {
            ReplaceMission10(data,
                             R"("groupExtras": [{"id": 0, "values": [17, 21], "bytes": [0, 0, 0, 0, 23, 1],)"
                             R"( "value": 0, "pairs": [[17, 21], [100, 20]]}])",
                             error);
        });
    ASSERT_EQ(error, "");
    ASSERT_EQ(play.run.status, 0) << play.run.out << play.run.err;
    // Sent beyond the map, the hero's moves would reach the client as
    // reports of a tile it has not got.
    EXPECT_EQ(play.run.err.find("refused"), std::string::npos) << play.run.err;
    EXPECT_TRUE(fs::exists(play.Frame("on-the-tile")));
    if (!::testing::Test::HasFailure()) fs::remove_all(play.root);
}

}  // namespace
