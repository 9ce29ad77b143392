// kestra-worldrun as a person runs it: a map's own world from its source,
// replayed from a seed, and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "tests/resources/res_fixture.h"
#include "tests/support/run_kdata.h"

namespace {

using test_support::RunTool;

// Runs the kestra-worldrun tool through RunTool in a fresh temporary directory for each test and
// judges it by its exit status, its output and its error text. Repeatability rests on the "turn N
// digest" lines: the replay test compares whole outputs, while the resume test picks those lines
// out with TurnLines and matches them turn by turn. Maps are found under KESTRA_SOURCE_DIR, or
// under the current directory when that is unset.
std::string SourceDir() {
    const char* d = std::getenv("KESTRA_SOURCE_DIR");
    return d ? d : ".";
}

TEST(WorldRun, EachDemoMapPlaysItsOwnWorldTheSameFromOneSeed) {
    res_test::TempDir dir;
    for (const char* map : {"demo_small", "demo_large"}) {
        SCOPED_TRACE(map);
        const std::string source = SourceDir() + "/data/maps/" + map + ".json";
        const auto first = RunTool("kestra-worldrun", dir.Path(), {"--map", source, "--turns", "3", "--seed", "4"});
        ASSERT_EQ(first.status, 0) << first.err;
        EXPECT_NE(first.out.find("the map's own world"), std::string::npos) << first.out;
        EXPECT_NE(first.out.find("turn 3 digest "), std::string::npos) << first.out;
        const auto second = RunTool("kestra-worldrun", dir.Path(), {"--map", source, "--turns", "3", "--seed", "4"});
        // The whole output is compared, not just the digests, so anything in it that varies
        // between runs, such as a timing, would fail here.
        EXPECT_EQ(second.out, first.out);
    }
}

// The "turn N digest ..." lines of a run's output, by turn.
std::map<int, std::string> TurnLines(const std::string& out) {
    // The number is read from just past the five characters of "turn " and stops at the next
    // space, so "turn 3 digest ..." is kept under 3. A second line for the same turn would replace
    // the first.
    std::map<int, std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("turn ", 0) == 0) lines[std::atoi(line.c_str() + 5)] = line;
    return lines;
}

// A run saved at a segment goes on as the plain run, and so does a run
// resumed from the file, which names the seed it was made with; a resumed
// run saved again writes what the plain run writes at that segment.
TEST(WorldRun, AResumedRunGoesOnAsThePlainRun) {
    res_test::TempDir dir;
    const std::vector<std::string> world = {"--seed", "9", "--units", "40", "--sides", "3", "--casters", "60"};
    // Each run that starts afresh gets the same world arguments first, so only the extra ones can
    // make a difference.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = world;
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool("kestra-worldrun", dir.Path(), args);
    };
    const auto whole = with({"--turns", "10"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::map<int, std::string> plain = TurnLines(whole.out);
    const std::string later = dir.Path() + "/later.sav";
    // A turn has 16 segments, so ten turns play 160 and segment 100 lies inside the run. This file
    // is what the resumed runs must reproduce.
    ASSERT_EQ(with({"--turns", "10", "--save-at", "100", later}).status, 0);
    // Segment 64 ends turn 4 exactly, while 70 falls inside turn 5, so both a save between turns
    // and one in the middle of a turn are tried.
    for (int saveAt : {64, 70}) {
        SCOPED_TRACE(saveAt);
        const std::string file = dir.Path() + "/run" + std::to_string(saveAt) + ".sav";
        const auto saving = with({"--turns", "10", "--save-at", std::to_string(saveAt), file});
        ASSERT_EQ(saving.status, 0) << saving.err;
        EXPECT_NE(saving.out.find("saved segment " + std::to_string(saveAt)), std::string::npos) << saving.out;
        // Saving must not disturb the run that goes on after it.
        EXPECT_EQ(TurnLines(saving.out), plain);
        // Another seed on the command line does not matter: the file has its own.
        const std::string again = dir.Path() + "/again.sav";
        const auto resumed =
            RunTool("kestra-worldrun", dir.Path(), {"--load", file, "--turns", "6", "--seed", "1", "--save-at", "100", again});
        ASSERT_EQ(resumed.status, 0) << resumed.err;
        EXPECT_NE(resumed.out.find("seed 9, resumed"), std::string::npos) << resumed.out;
        const std::map<int, std::string> after = TurnLines(resumed.out);
        // This must hold before begin() is read below, which an empty map would not allow.
        ASSERT_EQ(after.size(), 6u) << resumed.out;
        // Both saves go on with turn 5: 64 / 16 + 1 and 70 / 16 + 1 are both 5. The rest of a
        // broken turn counts as one of the six, so both runs end with turn 10.
        EXPECT_EQ(after.begin()->first, saveAt / 16 + 1);
        for (const auto& [turn, line] : after) EXPECT_EQ(line, plain.at(turn)) << turn;
        EXPECT_EQ(platform::ReadWholeFile(again), platform::ReadWholeFile(later));
    }
}

TEST(WorldRun, HelpAndRefusals) {
    res_test::TempDir dir;
    const auto help = RunTool("kestra-worldrun", dir.Path(), {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--map"), std::string::npos);
    const auto missing = RunTool("kestra-worldrun", dir.Path(), {"--map", "nowhere.alm", "--turns", "1"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "kestra-worldrun: nowhere.alm: cannot be read\n");

    const std::string map = SourceDir() + "/data/maps/demo_small.json";
    const std::string file = dir.Path() + "/run.sav";
    ASSERT_EQ(RunTool("kestra-worldrun", dir.Path(), {"--units", "10", "--turns", "2", "--save-at", "20", file}).status, 0);
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Two turns play segments 1 to 32, so 33 is the first one refused. The file loaded in the last
    // case was saved at segment 20, inside turn 2; its two turns are the rest of turn 2 and turn
    // 3, segments 21 to 48, and 20 is already behind it.
    const Case cases[] = {
        {{"--map", map, "--save-at", "20", file}, "kestra-worldrun: --save-at: not with --map (a map's own world is not saved here)\n"},
        {{"--map", map, "--load", file}, "kestra-worldrun: --load: not with --map (the saved run names its map)\n"},
        {{"--units", "10", "--turns", "2", "--save-at", "33", file}, "kestra-worldrun: --save-at 33: the run plays segments 1 to 32\n"},
        {{"--load", file, "--turns", "2", "--save-at", "20", file}, "kestra-worldrun: --save-at 20: the run plays segments 21 to 48\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const auto r = RunTool("kestra-worldrun", dir.Path(), c.args);
        EXPECT_EQ(r.status, 1);
        // The error text must match in full, so a reworded message or an extra line fails.
        EXPECT_EQ(r.err, c.says);
    }
}

}  // namespace
