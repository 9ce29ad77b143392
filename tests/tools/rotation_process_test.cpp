// kestra-server with a short [maps] rotation and kestra-bot players over
// 127.0.0.1: the players move, attack, drop and pick up and chat through
// several map changes (one of them still out of the next map, its orders
// arriving before its entry), and a hero who lies dead at a change comes
// back on the next map by the respawn, paying for his death there.
#include <cstdlib>

#include "platform/file.h"
#include "records/hero_file.h"
#include "tests/tools/server_process_fixture.h"

using namespace server_process;
using namespace std::chrono_literals;

namespace {

constexpr const char* kCheat = "#Let-Me-In-7";

class RotationTest : public ServerProcessTest {
protected:
    void SetUp() override {
        ServerProcessTest::SetUp();
        std::string passwords;
        for (const char* n : {"Ann", "Bob", "Cid", "Val"}) passwords += std::string(n) + "\npw-" + n + "\n-\n-\n";
        work.Write("passbase.txt", passwords);
        // A map change every 64 turns, some four seconds.
        ::setenv("KESTRA_MAP_HOUR_TURNS", "64", 1);
        work.Write("rotation.cfg", std::string("[settings]\ncheatcode = ") + kCheat +
                                       "\n[maps]\ndemo_small.alm=1\ndemo_small.alm=1\n");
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
    // The skill experience in the hero's stored file; empty while none.
    std::vector<int32_t> StoredExperience(const std::string& name) const {
        const std::string path = work / ("chr/" + name + "/1_1.k2c");
        if (!std::filesystem::exists(path)) return {};
        const std::vector<uint8_t> image = platform::ReadWholeFile(path);
        HeroFileReader r;
        if (!r.Read(image.data(), image.size()) || !r.statistics) return {};
        return {r.statistics->skillExperience.begin(), r.statistics->skillExperience.end()};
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

TEST_F(RotationTest, AHeroDeadAtTheMapChangeComesBackOnTheNextMapByTheRespawnAndPaysForIt) {
    const pid_t val = Bot("Val", std::string("hero\nenter\nsay ") + kCheat + "\nexpect notice 5\nsay #kill Val\n"
                                 "expect entries 2\nrespawn\nwait 8\nleave\n");
    std::vector<int32_t> before;
    for (int i = 0; i < 500 && before.empty(); ++i) {
        before = StoredExperience("Val");
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(before.empty()) << Out();
    EXPECT_EQ(WaitBot(val, 60s), 0) << Told("Val") << "server:\n" << Out() << Err();
    // Dead through the change, he was never given back free: the death
    // penalty takes a tenth of every skill's experience.
    const std::vector<int32_t> after = StoredExperience("Val");
    ASSERT_EQ(after.size(), before.size());
    int32_t paid = 0;
    for (size_t k = 0; k < before.size(); ++k) {
        EXPECT_EQ(after[k], static_cast<int32_t>(int64_t{before[k]} * 9 / 10)) << "skill " << k;
        paid += before[k] - after[k];
    }
    EXPECT_GT(paid, 0);
    const std::string told = Told("Val");
    EXPECT_LT(told.find("entering the next map"), told.find("respawned")) << told;
    EXPECT_EQ(Out().find("without Hero"), std::string::npos) << Out();
}

}  // namespace
