#include "shell/core/command_line.h"

#include <gtest/gtest.h>

using shell::CCommandLine;

TEST(CommandLine, GameSwitchesGetTheirQuotesBack) {
    struct Case {
        std::vector<std::string> args;
        const char* text;
    } cases[] = {
        {{"-window", "-800"}, "-window -800"},
        {{"-cfg", "server.cfg"}, "-cfg\"server.cfg\""},
        {{"-cfgserver.cfg"}, "-cfg\"server.cfg\""},
        {{"-cfg\"a b.cfg\""}, "-cfg\"a b.cfg\""},
        {{"-map", "demo_large.alm", "-session", "My game"}, "-map\"demo_large.alm\" -session\"My game\""},
        {{"-aslfile", "login.txt", "-ip", "127.0.0.1"}, "-aslfile\"login.txt\" -ip\"127.0.0.1\""},
        {{"-name", "Bob", "-mage", "-serverid", "5"}, "-nameBob -mage -serverid5"},
        {{"-cfg"}, "-cfg"},  // nothing follows: no value
        // Our own options are taken out before the scan, values and all.
        {{"--data", "/opt/-map/-window", "-640", "--port=0", "--play", "s.play"}, "-640"},
    };
    for (const Case& c : cases) {
        CCommandLine line;
        std::string error;
        ASSERT_TRUE(line.Parse(c.args, &error)) << error;
        EXPECT_EQ(line.Text(), c.text);
    }
}

TEST(CommandLine, SwitchesAreSubstringsAndValuesNeedTheirClosingQuote) {
    CCommandLine line;
    ASSERT_TRUE(line.Parse({"-protocol3", "-800", "-1024", "-cfg\"open", "-nameVeryLongHeroName", "x"}, nullptr));
    EXPECT_TRUE(line.Has("-protocol"));  // found inside -protocol3
    EXPECT_TRUE(line.Has("-800"));
    EXPECT_FALSE(line.Has("-Window"));  // letter case counts
    std::string v = "unchanged";
    EXPECT_FALSE(line.QuotedValue("-cfg", v));
    EXPECT_EQ(v, "unchanged");
    EXPECT_TRUE(line.WordAfter("-name", v, 8));
    EXPECT_EQ(v, "VeryLong");
    EXPECT_FALSE(line.WordAfter("-serverid", v, 8));
}

TEST(CommandLine, OwnOptionsAreCheckedAndRead) {
    CCommandLine ok;
    ASSERT_TRUE(ok.Parse({"--data", "d", "--port", "0", "--status-port=16700", "--frames=f", "--every", "3", "--seconds",
                          "2.5", "--help"},
                         nullptr));
    EXPECT_EQ(ok.Options().dataDir, "d");
    EXPECT_EQ(ok.Options().port, 0);
    EXPECT_EQ(ok.Options().statusPort, 16700);
    EXPECT_EQ(ok.Options().framesDir, "f");
    EXPECT_EQ(ok.Options().every, 3);
    EXPECT_DOUBLE_EQ(ok.Options().seconds, 2.5);
    EXPECT_TRUE(ok.Options().help);

    const std::vector<std::string> bad[] = {
        {"--bogus"}, {"--data"}, {"--port", "70000"}, {"--port", "x"}, {"--status-port", "-1"}, {"--every", "0"}, {"--seconds", "-1"},
    };
    for (const auto& args : bad) {
        CCommandLine line;
        std::string error;
        EXPECT_FALSE(line.Parse(args, &error)) << args[0];
        EXPECT_NE(error.find(args[0]), std::string::npos) << error;
    }
}
