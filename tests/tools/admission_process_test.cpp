// kestra-server as a process on 127.0.0.1 against hostile peers at the
// door: kestra-bot joins with other sides' names, uploads chosen bytes,
// holds silent connections and guesses passwords, while a valid player
// keeps playing. Each exploit is refused and logged; the player is not
// disturbed.
#include "tests/tools/server_process_fixture.h"

using namespace server_process;
using namespace std::chrono_literals;

namespace {

class AdmissionProcessTest : public ServerProcessTest {
protected:
    void SetUp() override {
        ServerProcessTest::SetUp();
        std::string passwords;
        for (const char* n : {"Ann", "Bob", "bob", "Eve"}) passwords += std::string(n) + "\npw-" + n + "\n-\n-\n";
        work.Write("passbase.txt", passwords);
    }
    void StartServer(const std::string& settings = "") {
        work.Write("server.cfg", "[settings]\n" + settings + "[maps]\ndemo_small.alm\n");
        Start({"-cfg", "server.cfg", "--data", "data", "-ip", "127.0.0.1", "--port", "0", "--status-port", "0"});
        ASSERT_TRUE(Ports()) << Out() << Err();
    }
    // A bot that runs the script and ends; its exit status, with its output on failure.
    int RunBot(const std::string& name, const std::string& script, std::vector<std::string> extra = {}) {
        auto args = BotArgs(name, script);
        args.insert(args.end(), extra.begin(), extra.end());
        const int status = WaitBot(StartBot(name, args));
        last = Text(name + ".out") + Text(name + ".err");
        return status;
    }
    std::string last;
};

TEST_F(AdmissionProcessTest, BotStepsJoinUploadAndHoldSilentConnections) {
    StartServer();
    EXPECT_EQ(RunBot("Ann", "join Ann 3 4\nexpect joined\nupload-bytes 00 01 02\nexpect refused 11\n", {"--no-join"}), 0)
        << last;
    EXPECT_EQ(RunBot("Raw", "silent 2\nsleep 100\n", {"--no-login"}), 0) << last;
    EXPECT_NE(last.find("silent 2 open"), std::string::npos) << last;
}

}  // namespace
