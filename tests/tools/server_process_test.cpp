// kestra-server as a process on 127.0.0.1 with ephemeral ports: its
// status answer, its player limit, its refusals and its orderly end.
#include "tests/tools/server_process_fixture.h"

using namespace server_process;
using namespace std::chrono_literals;

namespace {

TEST_F(ServerProcessTest, ServesUpToItsLimitAndEndsCleanlyOnSigterm) {
    // The limit of two is small enough for two plain sockets to fill it, and the map comes from
    // the [maps] section, so the command line needs no -map.
    work.Write("server.cfg", "[settings]\nmaxplayers=2\n[maps]\ndemo_small.alm\n");
    // Port 0 lets the system pick free ports; Ports() reads the chosen ones back from the server's
    // output. Start() runs the server in the scratch directory, so the relative names here resolve
    // there.
    Start({"-cfg", "server.cfg", "--data", "data", "-ip", "127.0.0.1", "--port", "0", "--status-port", "0",
           "-internetserver", "k2.srv", "-trace"});
    ASSERT_TRUE(Ports()) << Out() << Err();
    EXPECT_NE(gamePort, 0);
    EXPECT_TRUE(std::filesystem::exists(work / "k2.srv"));
    EXPECT_EQ(StatusCount(), 0);

    // Neither client sends a byte: a bare connection already takes a slot.
    RawClient first(gamePort), second(gamePort);
    ASSERT_TRUE(first.Connected() && second.Connected());
    // connect() can return before the server has accepted the socket, so the count is polled, not
    // read once.
    EXPECT_EQ(StatusCountBecomes(2), 2);
    // One past the limit is let in by the system, told and closed by the server.
    RawClient third(gamePort);
    // Returns when the server closes, or after five seconds of silence, so a server that keeps the
    // link open cannot hang the test.
    const std::string told = third.ReadUntilClosed();
    EXPECT_NE(told.find("The server is full"), std::string::npos) << told;
    // The refused connection must not stay in the count.
    EXPECT_EQ(StatusCount(), 2);

    ::kill(pid, SIGTERM);
    EXPECT_EQ(Wait(), 0) << Err();
    EXPECT_NE(Out().find("Server closed"), std::string::npos) << Out();
    EXPECT_NE(Out().find("password(s) stored in clear"), std::string::npos);
    // "open" is the password SetUp() wrote for ann. The search covers the whole output, so a
    // harmless message containing that word would fail here too.
    EXPECT_EQ(Out().find("open"), std::string::npos) << "a password reached the log";
    // The file existed while the server ran; an orderly end removes it.
    EXPECT_FALSE(std::filesystem::exists(work / "k2.srv"));
    EXPECT_NE(test_support::ReadFileText(work / "pkt.log").find("Cmd|Packets|Avg Size| Total Size |Comment"),
              std::string::npos);
}

TEST_F(ServerProcessTest, WithoutPasswordsOrAWritablePacketLogItWarnsAndRuns) {
    // A directory of that name makes opening the log for writing fail, even for a user whom
    // permission bits would not stop.
    std::filesystem::create_directories(work / "pkt.log");
    std::filesystem::remove(work / "passbase.txt");
    Start({"-map", "demo_small.alm", "--data", "data", "-ip", "127.0.0.1", "--port", "0", "--status-port", "0",
           "-trace"});
    // Ports() also waits for "Loaded map", so the server has got past both problems by here.
    ASSERT_TRUE(Ports()) << Out() << Err();
    ::kill(pid, SIGINT);
    EXPECT_EQ(Wait(), 0) << Err();
    EXPECT_NE(Out().find("pkt.log: cannot be written"), std::string::npos) << Out();
    EXPECT_NE(Out().find("passbase.txt: missing: every TCP/IP join will be refused"), std::string::npos) << Out();
}

TEST_F(ServerProcessTest, RefusesWhatItCannotRunWithOneLineAndItsExitCode) {
    // A port in use: a listening socket of our own.
    const test_support::LoopbackPort busy(true);
    // With port 0 the "port in use" case would ask for a free port and the server would start.
    ASSERT_NE(busy.Port(), 0);
    // Must outlive the table below, whose "says" keeps a pointer into this string.
    const std::string busyPort = std::to_string(busy.Port());

    // Kept under a data root of its own, so the good demo map stays usable for the other cases.
    work.Write("broken/scenario/broken.alm", std::string("no map here"));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exit;
        const char* says;
    };
    const Case cases[] = {
        {"no map", {"--port", "0", "--status-port", "0"}, 1, "no map"},
        {"configuration missing", {"-cfg", "nothing.cfg", "-map", "demo_small.alm"}, 1, "nothing.cfg: no such file"},
        {"configuration a directory", {"-cfg", "data", "-map", "demo_small.alm"}, 1, "data: a directory"},
        {"missing map", {"-map", "nowhere.alm", "--data", "data", "--port", "0", "--status-port", "0"}, 1,
         "nowhere.alm"},
        {"not a map name", {"-map", "demo_small", "--data", "data", "--port", "0", "--status-port", "0"}, 1,
         "missing or damaged: Map error :not a map file name (no .alm), in demo_small"},
        {"damaged map", {"-map", "broken.alm", "--data", "broken", "--port", "0", "--status-port", "0"}, 1,
         "broken.alm"},
        {"port in use", {"-map", "demo_small.alm", "--data", "data", "-ip", "127.0.0.1", "--port", busyPort,
                         "--status-port", "0"}, 1, busyPort.c_str()},
        {"bad number", {"--port", "70000"}, 1, "--port"},
        {"host name to listen on", {"-map", "demo_small.alm", "--data", "data", "-ip", "localhost", "--port", "0",
                                    "--status-port", "0"}, 1, "localhost: not a dotted IPv4 address"},
        {"missing data", {"-map", "demo_small.alm", "--data", "nothing-here"}, 1, "nothing-here"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each start truncates "out" and "err", so a case sees only its own messages.
        Start(k.args);
        EXPECT_EQ(Wait(), k.exit);
        const std::string err = Err();
        EXPECT_NE(err.find(k.says), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }

    // A configuration error is shown and the start goes on: here to the missing map.
    work.Write("bad.cfg", "[settings]\nmaxplayers=4\nwhat=ever\n");
    // Neither the file nor the arguments name a map, so the run still ends with 1, after both
    // messages.
    Start({"-cfg", "bad.cfg"});
    EXPECT_EQ(Wait(), 1);
    EXPECT_NE(Err().find("bad.cfg: line 3: key \"what\" unknown"), std::string::npos) << Err();
    EXPECT_NE(Err().find("no map"), std::string::npos) << Err();

    // Damaged rule tables: the one line names the file and what is wrong.
    work.Write("world/data/data.bin", std::string("not the rule tables"));
    // Only this test's scratch copy is damaged, but it stays so for later starts; cases that need
    // good rules belong above.
    Start({"-map", "demo_small.alm", "--data", "data", "--port", "0", "--status-port", "0"});
    EXPECT_EQ(Wait(), 1);
    const std::string refused = Err();
    EXPECT_NE(refused.find("Data.bin: An unspecified error occurred. (invalid or outdated at column names"), std::string::npos)
        << refused;
    EXPECT_EQ(std::count(refused.begin(), refused.end(), '\n'), 1) << refused;

    // Help still exits with 0 although the rule tables are damaged by now.
    Start({"--help"});
    EXPECT_EQ(Wait(), 0);
    EXPECT_NE(Out().find("usage: kestra-server"), std::string::npos);
}

}  // namespace
