// Long fights where every recruit casts: summons die and are reused, areas
// sweep and missiles fly for 300 turns on each of 20 seeds. In the sanitizer
// tree a memory or undefined-behaviour fault anywhere in the world rules
// shows here. One case per seed, so ctest runs them side by side; `make
// soak` runs many more seeds.
#include <gtest/gtest.h>

#include <string>

#include "tests/resources/res_fixture.h"
#include "tests/support/run_kdata.h"

namespace {

using test_support::RunTool;

constexpr int kSeeds = 20;
constexpr int kTurns = 300;

class WorldRunSoak : public testing::TestWithParam<int> {};

TEST_P(WorldRunSoak, EveryoneCastingForThreeHundredTurns) {
    res_test::TempDir dir;
    const auto run = RunTool("kestra-worldrun", dir.Path(),
                             {"--seed", std::to_string(GetParam()), "--casters", "100", "--turns", std::to_string(kTurns)});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string tail = run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0);
    EXPECT_NE(run.out.find("turn " + std::to_string(kTurns) + " digest "), std::string::npos) << tail;
    // A sanitizer that is told not to halt still writes its report.
    EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Seeds, WorldRunSoak, testing::Range(1, kSeeds + 1));

}  // namespace
