/*
 * Exercises ReadSettings and WriteSettings on a real settings.txt in a temporary folder, then the
 * CSettingsKey text parser and the choice of settings folder by themselves. Most cases write text
 * or a CSettings, read it into a fresh CSettings and compare fields, so a default that survives
 * means the stored value was absent or refused. ReadSettings returns 1 when it could use the file
 * and 0 when the file is missing or holds no good line. The folder tests at the end change the
 * environment and the current directory, which the whole process shares.
 */
#include "shell/core/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/core/settings_key.h"
#include "tests/support/log_capture.h"

namespace fs = std::filesystem;
using namespace shell;

namespace {

// Gives each test its own folder, named after the process and the test, so parallel runs do not
// share files. path_ is only a name after SetUp: the settings file does not exist until a test
// writes it.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kestra-settings-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears leftovers of an earlier run that had the same process number and was cut short
        // before TearDown.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "settings.txt").string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // the test reads the file.
    void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
    std::string path_;
};

}  // namespace

TEST_F(SettingsFile, AMissingFileLeavesEveryDefault) {
    CSettings s;
    EXPECT_EQ(ReadSettings(s, path_), 0);
    EXPECT_EQ(s.view.gameSpeed, 4);
    EXPECT_EQ(s.options.autoCasting, 63);
    EXPECT_EQ(s.sound.musicVolume, -700);
    EXPECT_EQ(s.session.comPort.speed, 14400);
    EXPECT_EQ(s.session.watchedVideos, 1);
}

TEST_F(SettingsFile, OnlyTheStoredValuesChange) {
    Write("GameSpeed = dword 7\n");
    CSettings s;
    EXPECT_EQ(ReadSettings(s, path_), 1);
    EXPECT_EQ(s.view.gameSpeed, 7);
    CSettings defaults;
    EXPECT_EQ(s.view.formationMode, defaults.view.formationMode);
    EXPECT_EQ(s.options.tipsMode, 1);
    EXPECT_EQ(s.sound.musicOn, 1);
    EXPECT_TRUE(s.session.lastIp.empty());
}

TEST_F(SettingsFile, WatchedVideosZeroReadsAsOne) {
    // A dword may be written signed or unsigned and is kept as its 32 bits: 4294967295 is
    // 0xFFFFFFFF and reads as -1. Zero is the one value here that is replaced.
    struct Case {
        const char* stored;
        int32_t read;
    } cases[] = {{"0", 1}, {"6", 6}, {"-2147483648", INT32_MIN}, {"4294967295", -1}};
    for (const Case& c : cases) {
        Write(std::string("Using VxD = dword ") + c.stored + "\n");
        CSettings s;
        ReadSettings(s, path_);
        EXPECT_EQ(s.session.watchedVideos, c.read) << c.stored;
    }
}

TEST_F(SettingsFile, EveryValueRoundTrips) {
    CSettings s;
    s.view.gameSpeed = 2;
    s.view.messageColors = 3;
    s.options.autoCasting = 5;
    s.options.clanNames = 0;
    s.sound.musicVolume = -1234;
    s.sound.randomOrder = 1;
    s.session.lastProtocol = 2;
    // The empty entry must keep its place between the others, and the quotes, backslash and
    // control byte must survive being stored inside a quoted string.
    s.session.phoneBook = {"555-0100", "", "0049 30 \"quoted\" \\ \x01"};
    s.session.comPort = CSerialSettings{3, 57600, 1, 2, 0};
    s.session.lastIp = "127.0.0.1";
    // The top bit is set, so the check below compares through uint32_t to see the whole bit
    // pattern regardless of sign.
    s.session.watchedVideos = 0x80000005;
    ASSERT_EQ(WriteSettings(s, path_), 1);

    CSettings r;
    ASSERT_EQ(ReadSettings(r, path_), 1);
    EXPECT_EQ(r.view.gameSpeed, 2);
    EXPECT_EQ(r.view.messageColors, 3);
    EXPECT_EQ(r.options.autoCasting, 5);
    EXPECT_EQ(r.options.clanNames, 0);
    EXPECT_EQ(r.sound.musicVolume, -1234);
    EXPECT_EQ(r.sound.randomOrder, 1);
    EXPECT_EQ(r.session.lastProtocol, 2);
    EXPECT_EQ(r.session.phoneBook, s.session.phoneBook);
    EXPECT_EQ(r.session.comPort.port, 3);
    EXPECT_EQ(r.session.comPort.speed, 57600);
    EXPECT_EQ(r.session.comPort.flowControl, 0);
    EXPECT_EQ(r.session.lastIp, "127.0.0.1");
    EXPECT_EQ(static_cast<uint32_t>(r.session.watchedVideos), 0x80000005u);

    // The phone book's size is written every time, so a shorter book reads back short.
    r.session.phoneBook.resize(1);
    WriteSettings(r, path_);
    CSettings again;
    ReadSettings(again, path_);
    EXPECT_EQ(again.session.phoneBook, std::vector<std::string>{"555-0100"});
}

// Values that index tables come back within them: the speed by its table,
// formation and wimpy as the server takes them, modulo 3.
TEST_F(SettingsFile, StoredChoicesOutsideTheirRangeComeBackWithin) {
    const struct {
        const char* name;
        const char* stored;
        // A member pointer lets one loop check different fields. An out-of-range speed falls back
        // to the default 4, while the modes wrap: 7 modulo 3 is 1. Negative values wrap upwards,
        // so -2 becomes 1, where the plain C++ remainder would stay -2; -2147483648 also leaves -2
        // and ends at 1.
        int32_t CViewSettings::*field;
        int32_t read;
    } cases[] = {
        {"GameSpeed", "9", &CViewSettings::gameSpeed, 4},     {"GameSpeed", "-1", &CViewSettings::gameSpeed, 4},
        {"FormationMode", "7", &CViewSettings::formationMode, 1}, {"FormationMode", "-2", &CViewSettings::formationMode, 1},
        {"FormationMode", "2", &CViewSettings::formationMode, 2}, {"WimpyMode", "5", &CViewSettings::wimpyMode, 2},
        {"WimpyMode", "-2147483648", &CViewSettings::wimpyMode, 1},
    };
    for (const auto& c : cases) {
        Write(std::string(c.name) + " = dword " + c.stored + "\n");
        CSettings s;
        ReadSettings(s, path_);
        EXPECT_EQ(s.view.*c.field, c.read) << c.name << " " << c.stored;
    }
}

// The reader takes at most 64 numbers; the writer keeps the newest 64, so
// what is written is what the next run reads, and a larger stored count is
// said, not taken.
TEST_F(SettingsFile, APhoneBookPastItsLimitKeepsTheNewestNumbersWhole) {
    CSettings s;
    // The front of the book counts as the newest, so 555-0 to 555-63 are kept and 555-64 to 555-69
    // are dropped.
    for (int i = 0; i < 70; ++i) s.session.phoneBook.push_back("555-" + std::to_string(i));
    ASSERT_EQ(WriteSettings(s, path_), 1);
    // Looks at the stored count directly, since the reader's own limit would hide a writer that
    // stored 70.
    CSettingsKey key;
    ASSERT_TRUE(key.Load(path_, nullptr));
    int32_t size = 0;
    EXPECT_TRUE(key.QueryDword("phonebooksize", size));
    EXPECT_EQ(size, 64);
    CSettings r;
    ASSERT_EQ(ReadSettings(r, path_), 1);
    EXPECT_EQ(r.session.phoneBook, std::vector<std::string>(s.session.phoneBook.begin(), s.session.phoneBook.begin() + 64));

    Write("phonebooksize = dword 100000\nphone0 = sz \"555-1\"\n");
    // Created just before the read under test, so the single line expected below can come from
    // that read alone.
    LogCapture log;
    CSettings big;
    ReadSettings(big, path_);
    // The count 100000 is cut to 64. Only phone0 is in the file, yet the book still has 64
    // entries, with that number first.
    EXPECT_EQ(big.session.phoneBook.size(), 64u);
    EXPECT_EQ(big.session.phoneBook.front(), "555-1");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("phonebooksize"), std::string::npos) << log.lines[0];
}

TEST_F(SettingsFile, LightingIsSavedOffWithoutAnimation) {
    CSettings s;
    s.view.animation = 0;
    // Lighting goes in as 1 and must come back as 0, because animation is off.
    s.view.lighting = 1;
    WriteSettings(s, path_);
    CSettings r;
    ReadSettings(r, path_);
    EXPECT_EQ(r.view.lighting, 0);
}

TEST_F(SettingsFile, ABadLineIsSkippedWithAWarningAndTheOthersKept) {
    // In turn: a number too large for 32 bits, a missing type word, text where a number belongs,
    // and a name alone.
    for (const char* bad : {"SoundMusPos = dword 99999999999999999999", "SoundMusPos =-2147483648",
                            "SoundMusPos = dword loud", "SoundMusPos"}) {
        SCOPED_TRACE(bad);
        // The bad line sits between two good ones, so reading the address after it proves that the
        // parser carries on.
        Write(std::string("GameSpeed = dword 7\n") + bad + "\nlastip = sz \"10.0.0.1\"\n");
        LogCapture log;
        CSettings s;
        EXPECT_EQ(ReadSettings(s, path_), 1);
        EXPECT_EQ(s.view.gameSpeed, 7);
        EXPECT_EQ(s.session.lastIp, "10.0.0.1");
        EXPECT_EQ(s.sound.musicVolume, CSettings{}.sound.musicVolume);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find("line 2"), std::string::npos) << log.lines[0];
        // One good line is enough for the file to stay where it is; compare the next test, where
        // none is good.
        EXPECT_TRUE(fs::exists(path_));
    }
}

TEST_F(SettingsFile, AFileOfNothingButBadLinesIsKeptAsideAndTheDefaultsUsed) {
    const std::string text = "GameSpeed = qword 7\nSoundMusPos = dword loud\n";
    Write(text);
    CSettings s;
    // Neither line can be read: qword is not a known type and loud is not a number. The result is
    // 0, as for a missing file, and the text moves unchanged to a .damaged file beside the old
    // path.
    EXPECT_EQ(ReadSettings(s, path_), 0);
    EXPECT_EQ(s.view.gameSpeed, 4);
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_EQ(Read(path_ + ".damaged"), text);
    // The next write starts a clean file.
    WriteSettings(s, path_);
    CSettings r;
    EXPECT_EQ(ReadSettings(r, path_), 1);
}

TEST_F(SettingsFile, AWriteKeepsTheValuesItDoesNotWrite) {
    // The save changes GameSpeed alone, so the other three entries must be carried over from the
    // existing file, including the binary one.
    Write("RESOLUTION = sz \"-800\"\nINSTALLDIR = sz \"/opt/game\"\nGameSpeed = dword 2\nFuture = binary 0102\n");
    CSettings s;
    ASSERT_EQ(ReadSettings(s, path_), 1);
    s.view.gameSpeed = 6;
    ASSERT_EQ(WriteSettings(s, path_), 1);
    CSettingsKey key;
    ASSERT_TRUE(key.Load(path_, nullptr));
    std::string resolution, install;
    EXPECT_TRUE(key.QueryString("RESOLUTION", resolution, 255));
    EXPECT_EQ(resolution, "-800");
    EXPECT_TRUE(key.QueryString("INSTALLDIR", install, 255));
    EXPECT_EQ(install, "/opt/game");
    uint8_t future[2] = {};
    EXPECT_TRUE(key.QueryBinary("Future", future, sizeof future));
    // Binary data is written as pairs of hex digits: 0102 is the two bytes 1 and 2.
    EXPECT_EQ(future[1], 2);
    int32_t speed = 0;
    EXPECT_TRUE(key.QueryDword("GameSpeed", speed));
    EXPECT_EQ(speed, 6);
}

TEST_F(SettingsFile, NothingIsWrittenWithoutTheFolder) {
    CSettings s;
    const std::string nowhere = (dir_ / "absent" / "settings.txt").string();
    // The result is 1 even though no file appears, so callers cannot take it as proof that the
    // settings were stored.
    EXPECT_EQ(WriteSettings(s, nowhere), 1);
    EXPECT_FALSE(fs::exists(nowhere));
    EXPECT_FALSE(fs::exists(nowhere + ".new"));
}

TEST(SettingsKey, ParseSkipsWhatItCannotRead) {
    // Each entry breaks one rule: the equals sign, name or value is missing, the number is too
    // large, the string lacks a quote or has a bad or cut escape, the hex has a wrong digit or an
    // odd count, or the type is unknown.
    const char* bad[] = {
        "GameSpeed 4",          "= dword 4",           "A = dword",
        "A = dword 99999999999", "A = sz unquoted",    "A = sz \"open",
        "A = sz \"bad \\q\"",    "A = sz \"cut \\x4\"", "A = binary 0g",
        "A = binary 123",        "A = qword 1",
    };
    for (const char* line : bad) {
        // Alone, the line is no key; beside a good one it is skipped.
        CSettingsKey key;
        std::string error;
        EXPECT_FALSE(key.Parse(std::string(line) + "\n", &error)) << line;
        EXPECT_NE(error.find("line 1"), std::string::npos) << line;
        EXPECT_TRUE(key.Empty());
        // The same key is parsed again, so nothing from the failed call may remain in its skipped
        // list, which must hold exactly one entry.
        ASSERT_TRUE(key.Parse(std::string(line) + "\nB = dword 3\n", &error)) << line;
        int32_t b = 0;
        EXPECT_TRUE(key.QueryDword("B", b));
        EXPECT_EQ(b, 3);
        ASSERT_EQ(key.Skipped().size(), 1u) << line;
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix.
        EXPECT_EQ(key.Skipped()[0].rfind("line 1: ", 0), 0u) << key.Skipped()[0];
    }
}

TEST(SettingsKey, NamesIgnoreCaseAndTypesMustMatch) {
    CSettingsKey key;
    // The comment and the blank line are passed over. The two speed entries differ only in case
    // and are one name, so the later 5 replaces 3.
    ASSERT_TRUE(key.Parse("# comment\n\ngamespeed = dword 3\nlastip = sz \"a\"\nGAMESPEED = dword 5\n", nullptr));
    int32_t speed = 0;
    EXPECT_TRUE(key.QueryDword("GameSpeed", speed));
    EXPECT_EQ(speed, 5);
    int32_t ip = 9;
    // The name exists but holds a string, so the query fails and leaves the 9 in place.
    EXPECT_FALSE(key.QueryDword("lastip", ip));
    EXPECT_EQ(ip, 9);
    std::string text;
    EXPECT_TRUE(key.QueryString("LastIP", text, 255));
    EXPECT_EQ(text, "a");
}

TEST(SettingsDirectoryTest, TheEnvironmentMovesIt) {
    ::setenv("KESTRA_CONFIG_DIR", "/tmp/k2-config-test", 1);
    EXPECT_EQ(SettingsPath(), "/tmp/k2-config-test/settings.txt");
    ::unsetenv("KESTRA_CONFIG_DIR");
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
    // XDG_CONFIG_HOME is a parent to which kestra2 is added, whereas KESTRA_CONFIG_DIR names the
    // folder itself.
    EXPECT_EQ(SettingsDirectory(), "/tmp/xdg/kestra2");
}

TEST(SettingsDirectoryTest, ARelativeFolderIsTheOneStartUpBeganIn) {
    const fs::path start = fs::current_path();
    ::setenv("KESTRA_CONFIG_DIR", "rel-config", 1);
    // Has to run before the directory changes: it ties rel-config to the starting folder, and a
    // later lookup must not resolve it against the temporary one.
    FixSettingsDirectory();
    fs::current_path(fs::temp_directory_path());
    EXPECT_EQ(SettingsDirectory(), (start / "rel-config").string());
    // Later tests in the same process rely on the original current directory.
    fs::current_path(start);
    ::unsetenv("KESTRA_CONFIG_DIR");
}
