// kestra-server with a short [maps] rotation and kestra-bot players over
// 127.0.0.1: the players move, attack, drop and pick up and chat through
// several map changes, one of them still out of the next map, its orders
// arriving before its entry.
#include <cstdlib>

#include "platform/file.h"
#include "tests/tools/server_process_fixture.h"

using namespace server_process;
using namespace std::chrono_literals;

namespace {

class RotationTest : public ServerProcessTest {
protected:
    void SetUp() override {
        ServerProcessTest::SetUp();
        std::string passwords;
        for (const char* n : {"Ann", "Bob", "Cid", "Val"}) passwords += std::string(n) + "\npw-" + n + "\n-\n-\n";
        work.Write("passbase.txt", passwords);
        // A map change every 64 turns, some four seconds.
        ::setenv("KESTRA_MAP_HOUR_TURNS", "64", 1);
        work.Write("rotation.cfg", "[maps]\ndemo_small.alm=1\ndemo_small.alm=1\n");
        Start({"-cfg", "rotation.cfg", "--data", "data", "-ip", "127.0.0.1", "--port", "0", "--status-port", "0"});
        ASSERT_TRUE(Ports()) << Out() << Err();
    }
    void TearDown() override {
        ::unsetenv("KESTRA_MAP_HOUR_TURNS");
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            EXPECT_EQ(Wait(), 0) << Err();
        }
        ServerProcessTest::TearDown();
    }
    pid_t Bot(const std::string& name, const std::string& script, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = BotArgs(name, script);
        args.insert(args.end(), extra.begin(), extra.end());
        return StartBot(name, args);
    }
    std::string Told(const std::string& name) const { return Text(name + ".out") + Text(name + ".err"); }
    size_t MapLoads() const {
        size_t n = 0;
        const std::string log = Out();
        for (size_t at = log.find("Loaded map"); at != std::string::npos; at = log.find("Loaded map", at + 1)) ++n;
        return n;
    }
};

TEST_F(RotationTest, PlayersMoveFightPickUpAndChatThroughSeveralMapChanges) {
    // Each round: a walk, an attack on whatever is nearest, money dropped
    // and picked up again, a line of chat; enough rounds for four maps.
    const auto script = [](const std::string& me, int x) {
        std::string s = "hero\nenter\n";
        for (int round = 0; round < 24; ++round)
            s += "move " + std::to_string(x + round % 8) + " " + std::to_string(30 + round % 5) + "\nwait 4\n"
                 "attack any\nwait 4\ndrop-money 1\nwait 2\npickup\nsay " + me + " round " +
                 std::to_string(round) + "\nwait 4\n";
        return s + "expect entries 4\nwait 8\nleave\n";
    };
    const pid_t ann = Bot("Ann", script("Ann", 30));
    const pid_t bob = Bot("Bob", script("Bob", 34));
    // Cid is slow to enter each next map: his orders reach the server
    // between the map change and his entry.
    const pid_t cid = Bot("Cid", script("Cid", 38), {"--entry-delay-ms", "1500"});
    EXPECT_EQ(WaitBot(ann, 120s), 0) << Told("Ann") << "server:\n" << Out() << Err();
    EXPECT_EQ(WaitBot(bob, 120s), 0) << Told("Bob") << "server:\n" << Out() << Err();
    EXPECT_EQ(WaitBot(cid, 120s), 0) << Told("Cid") << "server:\n" << Out() << Err();
    EXPECT_GE(MapLoads(), 4u) << Out();
    // Still up, and Cid's early orders were refused, each with its line.
    EXPECT_GE(StatusCount(), 0) << Err();
    EXPECT_NE(Out().find("Request refused from player"), std::string::npos) << Out();
    EXPECT_NE(Out().find("is not in the running mission"), std::string::npos) << Out();
    EXPECT_NE(Told("Ann").find("chat 0 Bob: Bob round"), std::string::npos) << Told("Ann");
}

}  // namespace
