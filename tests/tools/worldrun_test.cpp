// kestra-worldrun as a person runs it: a map's own world from its source,
// replayed from a seed, and the refusals.
#include <gtest/gtest.h>

#include <string>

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
