// kestra-worldrun as a person runs it: a map's own world from its source,
// replayed from a seed, and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/resources/res_fixture.h"
#include "tests/support/run_kdata.h"

namespace {

using test_support::RunTool;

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
        EXPECT_EQ(second.out, first.out);
    }
}

// The "turn N digest ..." lines of a run's output, by turn.
std::map<int, std::string> TurnLines(const std::string& out) {
    std::map<int, std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("turn ", 0) == 0) lines[std::atoi(line.c_str() + 5)] = line;
    return lines;
}

// A run saved at a segment and resumed from the file goes on as the run
// that saved it, turn for turn, and names the seed it was made with; up to
// the save the saving run is the plain one.
TEST(WorldRun, AResumedRunGoesOnAsTheRunThatSavedIt) {
    res_test::TempDir dir;
    const std::vector<std::string> world = {"--seed", "9", "--units", "40", "--sides", "3"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = world;
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool("kestra-worldrun", dir.Path(), args);
    };
    const auto whole = with({"--turns", "10"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string file = dir.Path() + "/run.sav";
    for (int saveAt : {64, 70}) {
        SCOPED_TRACE(saveAt);
        const auto saving = with({"--turns", "10", "--save-at", std::to_string(saveAt), file});
        ASSERT_EQ(saving.status, 0) << saving.err;
        EXPECT_EQ(saving.out.find("saved segment " + std::to_string(saveAt)) != std::string::npos, true) << saving.out;
        const std::map<int, std::string> saved = TurnLines(saving.out), plain = TurnLines(whole.out);
        ASSERT_EQ(saved.size(), 10u) << saving.out;
        for (int turn = 1; turn <= saveAt / 16; ++turn) EXPECT_EQ(saved.at(turn), plain.at(turn)) << turn;
        // Another seed on the command line does not matter: the file has its own.
        const auto resumed = RunTool("kestra-worldrun", dir.Path(), {"--load", file, "--turns", "6", "--seed", "1"});
        ASSERT_EQ(resumed.status, 0) << resumed.err;
        EXPECT_NE(resumed.out.find("seed 9, resumed"), std::string::npos) << resumed.out;
        const std::map<int, std::string> after = TurnLines(resumed.out);
        ASSERT_EQ(after.size(), 6u) << resumed.out;
        EXPECT_EQ(after.begin()->first, saveAt / 16 + 1);
        for (const auto& [turn, line] : after) EXPECT_EQ(line, saved.at(turn)) << turn;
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
}

}  // namespace
