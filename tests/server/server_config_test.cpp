// The server configuration file, the ban list's address patterns and the
// password file.
#include <gtest/gtest.h>

#include <filesystem>

#include "server/password_list.h"
#include "server/server_config.h"
#include "services/recording_services.h"
#include "tests/resources/res_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Writes small configuration and password files into a scratch directory, has the server's readers
// take them in, and compares the settings, result codes and logged text with what was written.
// ConfigTest parses through Read, or calls ReadServerConfig itself where a test also wants the
// list of problems or a path that cannot be read. PasswordTest points its list at a file and asks
// it about logins, while a recording service keeps the lines the list logs. The address patterns
// need no file, and the last test reads the demo server's file from the source tree.
class ConfigTest : public ::testing::Test {
protected:
    // The settings after reading the text, and the reader's result.
    int Read(const std::string& text) {
        dir.Write("server.cfg", text);
        // Starts from the defaults, so in a table of cases no value from an earlier text can make
        // a later case pass.
        settings = ServerSettings{};
        return ReadServerConfig(dir / "server.cfg", settings);
    }
    res_test::TempDir dir;
    ServerSettings settings;
};

// A value out of range is moved to a value the key accepts: maxplayers=17 gives 16, repopdelay=5
// gives 20 and shoutdelay=-3 gives 0. Sayrange=0 is the odd one, since it gives 255, the wide end.
// Text after the digits is dropped, so "77x" reads as 77. Key names match in either case and may
// have blanks before the '='.
TEST_F(ConfigTest, NumbersAreClampedAsEachKeyTakesThem) {
    struct Case {
        const char* line;
        // A pointer to member, so one table can check a different field in each row through
        // settings.*k.field.
        int32_t ServerSettings::*field;
        int32_t value;
    };
    const Case cases[] = {
        {"Sayrange=0", &ServerSettings::sayrange, 255},   {"sayrange=40", &ServerSettings::sayrange, 40},
        {"maxplayers=17", &ServerSettings::maxplayers, 16}, {"maxplayers=4", &ServerSettings::maxplayers, 4},
        {"gamespeed=9", &ServerSettings::gamespeed, 4},     {"gamespeed=0", &ServerSettings::gamespeed, 0},
        {"repopdelay=5", &ServerSettings::repopdelay, 20},  {"repopdelay=50 ; half", &ServerSettings::repopdelay, 50},
        {"shoutdelay=-3", &ServerSettings::shoutdelay, 0},  {"serverid=77x", &ServerSettings::serverid, 77},
        {"protocol=dplay_tcpip", &ServerSettings::protocol, 1}, {"save = Server", &ServerSettings::save, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        // The result 0 is part of the check: a clamped number counts as understood and is not
        // reported.
        EXPECT_EQ(Read(std::string("[settings]\n") + k.line + "\n"), 0);
        EXPECT_EQ(settings.*k.field, k.value);
    }
}

// The result is the number of the first line not understood, counted from 1. It is 0 when the
// whole text was understood and -1 when the file cannot be read.
TEST_F(ConfigTest, TheFirstLineNotUnderstoodIsReported) {
    struct Case {
        const char* text;
        int result;
    };
    // A section with an unknown name is no error in itself, but a key inside it is: "[ settings]"
    // followed by a blank line gives 0, and followed by maxplayers=4 it gives 2. An unclosed
    // header is reported at its own line.
    const Case cases[] = {
        {"[settings]\nmaxplayers=4\nnosuchkey=1\nsayrange=9\n", 3},
        {"[settings]\n  maxplayers=4\n", 2},            // a key must begin the line
        {"[settings]\nprotocol=carrier_pigeon\n", 2},
        {"[settings]\nsave=both\n", 2},
        {"[other]\nmaxplayers=4\n", 2},                 // keys live in "settings" only
        {"[settings\n", 1},
        {"[ settings]\nmaxplayers=4\n", 2},            // the blank is part of the name
        {"[ settings]\n   \n", 0},
        {"[settings]\nstray words\n", 2},
        {"; a comment anywhere\n[maps]\n; and here\n", 0},
        {"", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(Read(k.text), k.result);
    }
    // An empty file gives 0, so -1 is what tells a caller that there was no file to read.
    EXPECT_EQ(ReadServerConfig(dir / "missing.cfg", settings), -1);
    // A folder does exist under that name, so a mere test for existence would not be enough to get
    // -1 here.
    std::filesystem::create_directories(dir / "folder.cfg");
    EXPECT_EQ(ReadServerConfig(dir / "folder.cfg", settings), -1);
}

// With a problem list passed in, the result is still the first bad line, 3, while the list gathers
// each of them in file order: 3, 5, 9 and 10.
TEST_F(ConfigTest, ABadLineIsReportedAndSkippedAndTheLinesAfterItTakeEffect) {
    dir.Write("server.cfg", "[settings]\nmaxplayers=4\ncheatcodd=Secret\nsayrange=9\n[settings\n"
                            "[bannedplayers]\nmallory\n[other]\nx=1\nstray\n[bannedips]\n10.66.*.*\n");
    std::vector<ConfigProblem> problems;
    EXPECT_EQ(ReadServerConfig(dir / "server.cfg", settings, &problems), 3);
    EXPECT_EQ(settings.maxplayers, 4);
    EXPECT_EQ(settings.sayrange, 9);
    EXPECT_EQ(settings.bannedPlayers, std::vector<std::string>{"mallory"});
    EXPECT_EQ(settings.bannedIps, std::vector<std::string>{"10.66.*.*"});
    std::vector<int> lines;
    for (const ConfigProblem& p : problems) {
        lines.push_back(p.line);
        EXPECT_EQ(p.what.find("secret"), std::string::npos) << "a value may be a secret: " << p.what;
    }
    EXPECT_EQ(lines, (std::vector<int>{3, 5, 9, 10}));
    // Stops the test before the indexing below could run past the end of a shorter list.
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_EQ(problems[0].what, "key \"cheatcodd\" unknown, or a value it does not take");
    EXPECT_EQ(problems[1].what, "a section header without ']'");
    EXPECT_EQ(problems[2].what, "key \"x\" outside [settings]");
}

// Read as 0, an empty or zero time would rotate on every turn: such a map
// stays, and each such line is named once.
TEST_F(ConfigTest, AMapWithAnEmptyOrZeroTimeStaysWithOneWarningEach) {
    // Has to exist before Read, because the warnings are written while the file is being read.
    LogCapture log(platform::LogLevel::Warning);
    // The result stays 0: a missing time is a warning in the log, not a line that was not
    // understood. "20.alm=x" has no digits and is treated like the zero.
    ASSERT_EQ(Read("[maps]\ndemo_large.alm=\n10.alm = 0\n20.alm=x\ncastle.alm=2\n"), 0);
    EXPECT_EQ(settings.mapNames, (std::vector<std::string>{"demo_large.alm", "10.alm", "20.alm", "castle.alm"}));
    const int32_t stays = ServerSettings::kNoPeriod;
    // Periods stand at the same index as their map names, so a map without a time still needs an
    // entry. The last map keeps its 2.
    EXPECT_EQ(settings.mapPeriods, (std::vector<int32_t>{stays, stays, stays, 2}));
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_NE(log.lines[0].find("line 2: map \"demo_large.alm\" has no running time"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[1].find("line 3: map \"10.alm\""), std::string::npos) << log.lines[1];
}

// The value keeps its case and its leading '#'. It ends before the ';', and the blank between the
// two is dropped.
TEST_F(ConfigTest, TheCheatCodeIsKeptAsWrittenBeforeItsComment) {
    EXPECT_EQ(Read("[settings]\nCheatCode = #Open-Sesame-42 ; the host's\n"), 0);
    EXPECT_EQ(settings.cheatcode, "#Open-Sesame-42");
}

// Section names match in either case, and blanks around an entry are dropped. A map without '='
// gets kNoPeriod and no warning is asked for, and the empty line inside [Maps] adds no map. The
// log file's name is lowered like the map and player names.
TEST_F(ConfigTest, SectionsListMapsWithTheirPeriodsAndBannedNamesInLowerCase) {
    ASSERT_EQ(Read("[Maps]\n castle.alm=3 \nDemo_Small.alm\n\n[bannedips]\n 10.0.*.* \n[bannedplayers]\nMallory\n"
                   "[settings]\nlogfile = Server.LOG\n"),
              0);
    EXPECT_EQ(settings.mapNames, (std::vector<std::string>{"castle.alm", "demo_small.alm"}));
    EXPECT_EQ(settings.mapPeriods, (std::vector<int32_t>{3, ServerSettings::kNoPeriod}));
    EXPECT_EQ(settings.bannedIps, std::vector<std::string>{"10.0.*.*"});
    EXPECT_EQ(settings.bannedPlayers, std::vector<std::string>{"mallory"});
    EXPECT_EQ(settings.logfile, "server.log");
}

TEST(AddressPattern, StarsMatchWholeDottedParts) {
    struct Case {
        const char* address;
        const char* pattern;
        bool match;
    };
    const Case cases[] = {
        {"192.168.5.7", "192.168.*.*", true}, {"192.169.5.7", "192.168.*.*", false},
        {"10.0.0.1", "10.0.0.1", true},       {"10.0.0.10", "10.0.0.1", false},
        {"1.2.3.4", "*", true},               {"10.9.8.7", "10.*", true},
        {"11.9.8.7", "10.*", false},          {"192.168.5.7", "192.168.5*.*", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.address) + " ~ " + k.pattern);
        EXPECT_EQ(MatchAddressPattern(k.address, k.pattern), k.match);
    }
}

class PasswordTest : public ::testing::Test {
protected:
    // Builds the single string that Check takes: the name, the separator, then the password.
    static std::string Entry(const std::string& name, const std::string& password) {
        return name + PasswordList::kSeparator + password;
    }
    // Makes the file newer than the list's last look at it.
    void Rewrite(const std::string& text) {
        dir.Write("passbase.txt", text);
        const auto path = std::filesystem::path(dir / "passbase.txt");
        // Two writes in quick succession can get the same file time, and the list would then have
        // no sign of a change. Five added seconds make the difference certain.
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    }
    RecordingServices services;
    res_test::TempDir dir;
    PasswordList list;
};

// A record is four lines, of which the first two are the name and the password. The pair x and y
// fills lines three and four of ann's record and must not work as a login.
TEST_F(PasswordTest, PlainAndHashedPasswordsAreCheckedAsStored) {
    // An empty hash would leave bob with a blank password line and make his cases meaningless, so
    // the test stops here.
    const std::string hash = HashPassword("s3cret");
    ASSERT_FALSE(hash.empty());
    dir.Write("passbase.txt", "ann\nopen sesame\nx\ny\nbob\n" + hash + "\n\n\ncid\nlast\n");
    list.SetFile(dir / "passbase.txt");
    EXPECT_EQ(list.GetCount(), 3);
    // ann and cid are stored as plain text; bob's hash is not counted.
    EXPECT_EQ(list.CountPlain(), 2);
    struct Case {
        const char* name;
        const char* password;
        int found;
    };
    // Names and passwords are both compared with their case. bob's stored hash is not accepted as
    // his password; only the text it was made from is.
    const Case cases[] = {
        {"ann", "open sesame", 1}, {"ann", "Open sesame", 0}, {"Ann", "open sesame", 0},
        {"bob", "s3cret", 1},      {"bob", hash.c_str(), 0},   {"bob", "s3cre", 0},
        {"cid", "last", 1},        // a last record of two lines counts
        {"x", "y", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name) + "/" + k.password);
        EXPECT_EQ(list.Check(Entry(k.name, k.password)), k.found);
    }
    EXPECT_EQ(list.Check("ann"), 0) << "an entry without the separator";
}

// No reload is called between the steps: Check itself notices that the file has changed or gone.
TEST_F(PasswordTest, AChangedFileIsReadAgainAndAVanishedOneRefusesEveryone) {
    dir.Write("passbase.txt", "ann\none\n");
    list.SetFile(dir / "passbase.txt");
    EXPECT_EQ(list.Check(Entry("ann", "one")), 1);
    Rewrite("ann\ntwo\n");
    EXPECT_EQ(list.Check(Entry("ann", "one")), 0);
    EXPECT_EQ(list.Check(Entry("ann", "two")), 1);
    std::filesystem::remove(dir / "passbase.txt");
    EXPECT_EQ(list.Check(Entry("ann", "two")), 0);
    // A file that has vanished is also forgotten by name, and SetFile on a missing path ends in
    // the same state.
    EXPECT_TRUE(list.GetFile().empty());

    list.SetFile(dir / "missing.txt");
    EXPECT_TRUE(list.GetFile().empty());
    EXPECT_EQ(list.Check(Entry("ann", "two")), 0);
}

TEST_F(PasswordTest, ARecordWithoutANameOrAPasswordLineIsNoAccount) {
    // Blank lines after the last record, a record whose name line is blank,
    // or a name the file ends after would let a login without a name or a
    // password through. A blank password line is the operator's own.
    dir.Write("passbase.txt", "ann\none\n-\n-\n\n\n-\n-\n\nsecret\n-\n-\nbob\ntwo\n-\n-\ncid\n\n-\n-\neve\n");
    list.SetFile(dir / "passbase.txt");
    // The three are ann, bob and cid. The second record, with name and password both blank, is
    // passed over silently. The third has a password but no name, and the sixth ends after its
    // name; both are logged. Skipped records still count in the numbering, which is why eve is
    // record 6.
    EXPECT_EQ(list.GetCount(), 3);
    struct Case {
        const char* name;
        const char* password;
        int found;
    };
    // cid and eve differ only in the file: cid's password line is there and blank, so an empty
    // password fits, while eve has no such line at all.
    const Case cases[] = {{"", "", 0}, {"", "secret", 0}, {"eve", "", 0}, {"ann", "one", 1}, {"bob", "two", 1}, {"cid", "", 1}};
    for (const Case& k : cases) EXPECT_EQ(list.Check(Entry(k.name, k.password)), k.found) << k.name << "/" << k.password;
    const std::vector<std::string> log = services.LogLines();
    ASSERT_EQ(log.size(), 2u) << "the blank tail is no record";
    EXPECT_NE(log[0].find("record 3 skipped: it names no account"), std::string::npos) << log[0];
    EXPECT_EQ(log[0].find("secret"), std::string::npos);
    EXPECT_NE(log[1].find("record 6 (eve) skipped: the file ends before its password line"), std::string::npos) << log[1];
}

TEST_F(PasswordTest, AnOverlongRecordIsSkippedAndLoggedWithoutItsPassword) {
    // The password alone already has kMaxRecord characters, so together with the name the record
    // is over the limit.
    const std::string longPassword(PasswordList::kMaxRecord, 'p');
    // ann comes after the long record to show that the reader still finds where the next one
    // starts.
    dir.Write("passbase.txt", "eve\n" + longPassword + "\n\n\nann\nok\n");
    list.SetFile(dir / "passbase.txt");
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.Check(Entry("ann", "ok")), 1);
    EXPECT_EQ(list.Check(Entry("eve", longPassword)), 0);
    const std::vector<std::string> log = services.LogLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("record 1 (eve) skipped"), std::string::npos);
    // Three letters in a row are enough to show that not even a piece of the password was logged.
    EXPECT_EQ(log[0].find("ppp"), std::string::npos);
}

}  // namespace

namespace {

TEST(DemoConfig, TheDemoServersFileReadsWhole) {
    // Without the variable the path starts at the working directory, so the test then has to be
    // run from the top of the source tree.
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    ServerSettings settings;
    ASSERT_EQ(ReadServerConfig(std::string(source ? source : ".") + "/data/server/demo.cfg", settings), 0);
    // A multiplayer map: the dedicated server's own kind.
    EXPECT_EQ(settings.mapNames, (std::vector<std::string>{"demo_large.alm"}));
    EXPECT_EQ(settings.mapPeriods, std::vector<int32_t>{ServerSettings::kNoPeriod});
    EXPECT_EQ(settings.bannedPlayers, std::vector<std::string>{"griefer"});
    EXPECT_EQ(ProviderKindForProtocol(settings.protocol), 4);
}

}  // namespace
