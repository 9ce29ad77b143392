/*
 * Hands argument lists to CCommandLine::Parse and checks what callers read back: the rebuilt text,
 * the switches with their values, and the program's own options. Quotes are gone by the time
 * arguments arrive as separate strings, so Parse has to restore them before Has, QuotedValue and
 * WordAfter can tell a switch from the letters inside a value. The tables parse each case into a
 * fresh CCommandLine, so no case depends on another.
 */
#include "shell/core/command_line.h"

#include <gtest/gtest.h>

using shell::CCommandLine;

TEST(CommandLine, GameSwitchesGetTheirQuotesBack) {
    struct Case {
        std::vector<std::string> args;
        // The whole rebuilt line, one space between words. Split and joined forms must agree:
        // "-cfg" "server.cfg" and "-cfgserver.cfg" both give -cfg"server.cfg". Name and serverid
        // values are joined without quotes, as in -nameBob.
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

TEST(CommandLine, SwitchesAreWordsAndValuesNeedTheirClosingQuote) {
    CCommandLine line;
    // The -cfg value opens a quote and never closes it. Parse still succeeds; the fault shows up
    // when QuotedValue is asked for the value.
    ASSERT_TRUE(line.Parse({"-protocol3", "-800", "-1024", "-cfg\"open", "-nameVeryLongHeroName", "x"}, nullptr));
    EXPECT_TRUE(line.Has("-protocol"));  // the start of -protocol3
    EXPECT_TRUE(line.Has("-800"));
    EXPECT_FALSE(line.Has("-Window"));  // letter case counts
    // The preset text proves that a failed lookup leaves the output argument untouched.
    std::string v = "unchanged";
    EXPECT_FALSE(line.QuotedValue("-cfg", v));
    EXPECT_EQ(v, "unchanged");
    // The last argument caps the length: VeryLongHeroName is cut to its first 8 characters.
    EXPECT_TRUE(line.WordAfter("-name", v, 8));
    EXPECT_EQ(v, "VeryLong");
    EXPECT_FALSE(line.WordAfter("-serverid", v, 8));
}

// A path or a name that holds a switch's letters switches nothing; the
// value of a switch is found at its own word only.
TEST(CommandLine, ASwitchInsideAnotherWordOrAValueIsNotGiven) {
    const struct {
        std::vector<std::string> args;
        const char* word;
        // Whether Has must find the word. A match starts where a switch starts and may stop early,
        // so -protocol2 answers to -protocol but not to -protocol0, and -window-800 does not give
        // -800.
        bool given;
    } cases[] = {
        {{"-cfg", "some/srv-1024/a.cfg"}, "-1024", false},
        {{"-cfg", "/home/a/-gui/server.cfg"}, "-gui", false},
        {{"-internetserver", "/srv/x-nomusic/k.srv"}, "-nomusic", false},
        {{"-map", "my -internetserver map.alm"}, "-internetserver", false},
        {{"-aslfile", "/tmp/-trace.asl"}, "-trace", false},
        {{"-namegui-window"}, "-window", false},
        {{"-window-800"}, "-800", false},
        {{"-cfg", "a.cfg", "-gui"}, "-gui", true},
        {{"-protocol2"}, "-protocol", true},
        {{"-protocol2"}, "-protocol2", true},
        {{"-protocol2"}, "-protocol0", false},
        {{"-serverid", "7"}, "-serverid", true},
        {{"-map", "x.alm"}, "-map\"", true},
        {{"-mapx.alm"}, "-map", true},
        {{"-mage"}, "-map", false},
    };
    for (const auto& c : cases) {
        CCommandLine line;
        ASSERT_TRUE(line.Parse(c.args, nullptr));
        EXPECT_EQ(line.Has(c.word), c.given) << line.Text() << " / " << c.word;
    }
    CCommandLine line;
    ASSERT_TRUE(line.Parse({"-cfg", "a -ip\"10.0.0.9\" b", "-ip", "127.0.0.1", "-aslfile", "x -name y", "-nameAnn"}, nullptr));
    std::string value;
    ASSERT_TRUE(line.QuotedValue("-ip", value));
    EXPECT_EQ(value, "127.0.0.1");
    ASSERT_TRUE(line.WordAfter("-name", value, 31));
    EXPECT_EQ(value, "Ann");
}

TEST(CommandLine, OwnOptionsAreCheckedAndRead) {
    // Values are accepted both as the next argument and after an equals sign. Port 0 is valid
    // here, while --every 0 is refused below.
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
        // The message has to name the offending option, whichever way it failed.
        EXPECT_NE(error.find(args[0]), std::string::npos) << error;
    }
}
