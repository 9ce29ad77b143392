// kestra-server with protocol=dplay_tcpip: a kestra-bot finds its session on
// 127.0.0.1, gives its password, plays and leaves; a wrong password is
// refused as on native TCP; a player who stops reading is dropped without
// holding the others; dplay_ipx is refused with one line.
#include "tests/tools/server_process_fixture.h"

using namespace server_process;
using namespace std::chrono_literals;

namespace {

class SessionServerTest : public ServerProcessTest {
protected:
    // A bot that finds the server's session and plays the script.
    pid_t SessionBot(const std::string& name, const std::string& password, const std::string& script,
                     std::vector<std::string> extra = {}) {
        work.Write(name + ".script", script);
        std::vector<std::string> args = {"--protocol", "dplay_tcpip", "--host", "127.0.0.1", "--port",
                                         std::to_string(gamePort), "--name", name, "--password", password, "--script",
                                         work / (name + ".script"), "--timeout-ms", "15000"};
        args.insert(args.end(), extra.begin(), extra.end());
        return StartBot(name, args);
    }
    // Runs a bot to its end: its exit status, -1 when it did not end.
    int RunBot(const std::string& name, const std::string& password, const std::string& script,
               std::vector<std::string> extra = {}) {
        return WaitBot(SessionBot(name, password, script, std::move(extra)));
    }
};

TEST_F(SessionServerTest, ABotPlaysThroughTheServersSessionAndAWrongPasswordIsRefused) {
    work.Write("passbase.txt", "Ann\npw-ann\n-\n-\nBob\npw-bob\n-\n-\n");
    work.Write("session.cfg", "[settings]\nprotocol=dplay_tcpip\nmaxplayers=4\n");
    Start({"-cfg", "session.cfg", "-map", "demo_small.alm", "--data", "data", "-ip", "127.0.0.1", "--port", "0"});
    ASSERT_TRUE(Ports()) << Out() << Err();

    EXPECT_EQ(RunBot("Ann", "pw-ann", "hero\nenter\nwait 16\nmove 30 30\nwait 16\nleave\n"), 0)
        << Text("Ann.out") << Text("Ann.err");
    EXPECT_NE(Text("Ann.out").find("Ann: done"), std::string::npos) << Text("Ann.out");
    EXPECT_EQ(RunBot("Bob", "not-bobs", "hero\nleave\n"), 1) << Text("Bob.out");
    EXPECT_NE(Text("Bob.err").find("password refused"), std::string::npos) << Text("Bob.err");

    ::kill(pid, SIGTERM);
    EXPECT_EQ(Wait(), 0) << Err();
}

// The server's turn sends to every session player in turn: one that stops
// reading is dropped, and a player who reads is served on without a gap
// (a send that waited for the stalled one held every turn for seconds).
TEST_F(SessionServerTest, APlayerWhoStopsReadingCostsTheOthersNothing) {
    work.Write("passbase.txt", "Val\npw-val\n-\n-\nRay\npw-ray\n-\n-\n");
    work.Write("session.cfg", "[settings]\nprotocol=dplay_tcpip\nmaxplayers=4\n");
    Start({"-cfg", "session.cfg", "-map", "demo_small.alm", "--data", "data", "-ip", "127.0.0.1", "--port", "0"});
    ASSERT_TRUE(Ports()) << Out() << Err();
    const pid_t val = SessionBot("Val", "pw-val", "hero\nenter\nwait 96\nexpect gaps-below 1500\nleave\n");
    ASSERT_TRUE(LogHasWithin("Player Val joined", 10s)) << Out();
    EXPECT_EQ(RunBot("Ray", "pw-ray", "bad stop-reading\n", {"--no-login"}), 0) << Text("Ray.out") << Text("Ray.err");
    EXPECT_NE(Text("Ray.out").find("stop-reading: dropped by the server"), std::string::npos) << Text("Ray.out");
    EXPECT_EQ(WaitBot(val), 0) << Text("Val.out") << Text("Val.err") << Out();
    EXPECT_NE(Text("Val.out").find("longest gap"), std::string::npos) << Text("Val.out");
    // Told once, in one line.
    const std::string log = Out();
    EXPECT_NE(log.find("stopped reading ("), std::string::npos) << log;
    EXPECT_EQ(log.find("stopped reading ("), log.rfind("stopped reading (")) << log;
    ::kill(pid, SIGTERM);
    EXPECT_EQ(Wait(), 0) << Err();
}

TEST_F(SessionServerTest, IpxIsRefusedWithOneLine) {
    work.Write("ipx.cfg", "[settings]\nprotocol=dplay_ipx\n");
    Start({"-cfg", "ipx.cfg", "-map", "demo_small.alm", "--data", "data"});
    EXPECT_EQ(Wait(), 1);
    EXPECT_EQ(Err(), "kestra-server: protocol dplay_ipx: IPX is not available (the Linux kernel no longer carries it); "
                     "use dplay_tcpip or wsock_tcpip\n");
}

}  // namespace
