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
        const char* bin = std::getenv("KESTRA_BINARY_DIR");
        std::vector<std::string> args = {std::string(bin ? bin : ".") + "/bin/kestra-bot",
                                         "--protocol", "dplay_tcpip", "--host", "127.0.0.1",
                                         "--port", std::to_string(gamePort), "--name", name,
                                         "--password", password, "--script", work / (name + ".script"),
                                         "--timeout-ms", "15000"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, (work / (name + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, (work / (name + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t bot = -1;
        const int spawned = posix_spawn(&bot, argv[0], &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        if (spawned != 0) return -1;
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(bot, &status, WNOHANG) == bot) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(20ms);
        }
        ::kill(bot, SIGKILL);
        ::waitpid(bot, nullptr, 0);
        return -1;
    }
    std::string Text(const std::string& file) const { return test_support::ReadFileText(work / file); }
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
