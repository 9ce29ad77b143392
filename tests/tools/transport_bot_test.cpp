// kestra-server with protocol=dplay_tcpip: a kestra-bot finds its session on
// 127.0.0.1, gives its password, plays and leaves; a wrong password is
// refused as on native TCP; dplay_ipx is refused with one line.
#include "tests/tools/server_process_fixture.h"

using namespace server_process;
using namespace std::chrono_literals;

namespace {

class SessionServerTest : public ServerProcessTest {
protected:
    // Runs a bot to its end: its exit status, -1 when it did not end.
    int RunBot(const std::string& name, const std::string& password, const std::string& script) {
        work.Write(name + ".script", script);
        return WaitBot(StartBot(name, {"--protocol", "dplay_tcpip", "--host", "127.0.0.1", "--port",
                                       std::to_string(gamePort), "--name", name, "--password", password, "--script",
                                       work / (name + ".script"), "--timeout-ms", "15000"}));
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

TEST_F(SessionServerTest, IpxIsRefusedWithOneLine) {
    work.Write("ipx.cfg", "[settings]\nprotocol=dplay_ipx\n");
    Start({"-cfg", "ipx.cfg", "-map", "demo_small.alm", "--data", "data"});
    EXPECT_EQ(Wait(), 1);
    EXPECT_EQ(Err(), "kestra-server: protocol dplay_ipx: IPX is not available (the Linux kernel no longer carries it); "
                     "use dplay_tcpip or wsock_tcpip\n");
}

}  // namespace
