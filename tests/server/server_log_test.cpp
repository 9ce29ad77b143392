// The server log: the dedicated server's console and its log file.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>

#include "server/server_config.h"
#include "server/server_log.h"
#include "tests/resources/res_fixture.h"

namespace {

// Replaces the log's clock, console and role source, writes lines through ServerLog, and compares
// what reached the console with what reached the file. SetUp fixes the time and points the log
// file into a scratch directory; each test then picks the role, which decides whether anything is
// written. The replaced parts are process-wide, so TearDown has to put them back before the
// fixture they refer to is gone.
class ServerLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        std::tm t{};
        t.tm_year = 101;  // 7 March 2001, 09:05:03
        t.tm_mon = 2;
        t.tm_mday = 7;
        t.tm_hour = 9;
        t.tm_min = 5;
        t.tm_sec = 3;
        // timegm reads the fields as UTC, and the time zone was set to UTC above, so the local
        // time in the log is the same 09:05:03.
        const std::time_t fixed = ::timegm(&t);
        previousClock = SetServerWallClock([fixed] { return fixed; });
        previousSink = SetServerConsoleSink([this](const std::string& line) { console.push_back(line); });
        g_serverSettings.logfile = dir / "server.log";
    }
    void TearDown() override {
        SetServerWallClock(previousClock);
        SetServerConsoleSink(previousSink);
        SetServerRoleSource(nullptr);
        g_serverSettings.logfile.clear();
    }
    std::string File() const {
        std::ifstream in(dir / "server.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    res_test::TempDir dir;
    std::vector<std::string> console;
    ServerWallClock previousClock;
    ServerConsoleSink previousSink;
};

TEST_F(ServerLogTest, ADedicatedServerWritesTheConsoleAndTheFileBehindTheLocalTime) {
    SetServerRoleSource([] { return NetworkRole::kServer; });
    ServerLog("Server started");
    ServerLog("");
    EXPECT_EQ(console, (std::vector<std::string>{"Server started", ""}));
    // An empty line still gets its time and the blank after it in the file, while the console
    // shows no time.
    EXPECT_EQ(File(), "07.03.01 09:05:03 Server started\n07.03.01 09:05:03 \n");
}

TEST_F(ServerLogTest, ControlCharactersAreWrittenAsEscapesSoALineStaysOneLine) {
    SetServerRoleSource([] { return NetworkRole::kServer; });
    struct Case {
        const char* text;
        const char* logged;
    };
    // Control bytes and 0x7F become \x and two capital hex digits, so a newline in a chat line
    // cannot start a false entry. UTF-8 bytes pass unchanged, and so does a backslash already in
    // the text.
    const Case cases[] = {
        {"Ann: hi\n07.03.01 09:05:03 Server closed", "Ann: hi\\x0A07.03.01 09:05:03 Server closed"},
        {"a\rb\tc\x1b[2Jd\x7f", "a\\x0Db\\x09c\\x1B[2Jd\\x7F"},
        {"caf\xc3\xa9 \\x0A", "caf\xc3\xa9 \\x0A"},
    };
    std::string file;
    for (const Case& k : cases) {
        // The console is checked case by case, while the file keeps growing and is compared once
        // at the end.
        console.clear();
        ServerLog(k.text);
        EXPECT_EQ(console, std::vector<std::string>{k.logged});
        file += std::string("07.03.01 09:05:03 ") + k.logged + "\n";
    }
    EXPECT_EQ(File(), file);
}

TEST_F(ServerLogTest, EveryOtherRoleWritesNothing) {
    for (int role : {0, 1, 2, 4}) {
        SetServerRoleSource([role] { return static_cast<NetworkRole>(role); });
        ServerLog("Loaded map \"castle.alm\"");
    }
    EXPECT_TRUE(console.empty());
    // The file must not even be created, not merely stay empty.
    EXPECT_FALSE(std::filesystem::exists(dir / "server.log"));
}

TEST_F(ServerLogTest, AnUnwritableFileLosesTheLineForTheFileOnly) {
    SetServerRoleSource([] { return NetworkRole::kServer; });
    g_serverSettings.logfile = dir / "no/such/folder/server.log";
    ServerLog("Server closed");
    EXPECT_EQ(console, std::vector<std::string>{"Server closed"});
}


}  // namespace
