// kestra-server as a process on 127.0.0.1 with kestra-bot peers that cost
// the others their room: a login that stops reading, requests that would
// raise a fallen hero or resend the world, players who leave and hold their
// places, a full server, a server killed outright. A real player is served
// on without a gap; each peer is refused or dropped with one line.
#include <cstdlib>

#include "platform/file.h"
#include "records/hero_file.h"
#include "tests/tools/server_process_fixture.h"

using namespace server_process;
using namespace std::chrono_literals;

namespace {

constexpr const char* kCheat = "#Let-Me-In-7";

class ServerRoomTest : public ServerProcessTest {
protected:
    void SetUp() override {
        ServerProcessTest::SetUp();
        std::string passwords;
        for (const std::string& n : Names()) passwords += n + "\npw-" + n + "\n-\n-\n";
        work.Write("passbase.txt", passwords);
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            EXPECT_EQ(Wait(), 0) << Err();
        }
        ::unsetenv("KESTRA_SERVER_KEEP_TICKS");
        ::unsetenv("KESTRA_MAP_HOUR_TURNS");
        ServerProcessTest::TearDown();
    }
    static std::vector<std::string> Names() {
        std::vector<std::string> names = {"Val", "Eve", "Ray"};
        for (int i = 0; i < 18; ++i) names.push_back("Q" + std::to_string(i));
        return names;
    }
    void StartServer(const std::string& settings, const std::string& maps = "demo_small.alm\n") {
        work.Write("room.cfg", "[settings]\n" + settings + "[maps]\n" + maps);
        Start({"-cfg", "room.cfg", "--data", "data", "-ip", "127.0.0.1", "--port", "0", "--status-port", "0"});
        ASSERT_TRUE(Ports()) << Out() << Err();
    }
    pid_t Bot(const std::string& name, const std::string& script, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = BotArgs(name, script);
        args.insert(args.end(), extra.begin(), extra.end());
        return StartBot(name, args);
    }
    // The bot's exit status, with its output kept for the message.
    int Finish(pid_t bot, const std::string& name) {
        const int status = WaitBot(bot);
        told = Text(name + ".out") + Text(name + ".err");
        return status;
    }
    // Whether the log holds every line within a few seconds.
    bool Logs(const std::vector<std::string>& lines, std::chrono::seconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const std::string log = Out();
            if (std::all_of(lines.begin(), lines.end(), [&](const std::string& l) { return log.find(l) != std::string::npos; }))
                return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
    }
    static std::vector<std::string> EachOf(const char* head, int count, const char* tail) {
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i) lines.push_back(head + std::to_string(i) + tail);
        return lines;
    }
    std::string told;
};

TEST_F(ServerRoomTest, AStalledReaderAFallenHerosRequestAndRepeatedEntriesCostAPlayerNothing) {
    StartServer(std::string("cheatcode = ") + kCheat + "\n");
    // Val plays on through it all and times the segments he gets: a send that
    // waited for the stalled peer held the turn for its 500 ms limit, while a
    // loaded machine alone can stretch a gap past 200 ms.
    const pid_t val = Bot("Val", "hero\nenter\nwait 96\nexpect gaps-below 450\nmove 30 30\nwait 4\nleave\n");
    ASSERT_TRUE(Logs({"Player Val joined"})) << Out();
    std::this_thread::sleep_for(500ms);
    const pid_t eve = Bot("Eve", std::string("hero\nenter\nsay ") + kCheat + "\nexpect notice 5\nsay #kill Eve\nwait 24\n"
                                 "bad hero-again\nbad reentry\nwait 8\nleave\n");
    const pid_t ray = Bot("Ray", "bad stop-reading\n", {"--no-login"});
    EXPECT_EQ(Finish(ray, "Ray"), 0) << told;
    EXPECT_NE(told.find("stop-reading: dropped by the server"), std::string::npos) << told;
    EXPECT_EQ(Finish(eve, "Eve"), 0) << told;
    EXPECT_EQ(Finish(val, "Val"), 0) << told << "server:\n" << Out();
    EXPECT_NE(told.find("longest gap"), std::string::npos) << told;
    const std::string log = Out();
    for (const char* line : {"stopped reading (", "command 72: a hero for a player whose hero has fallen",
                             "command 4: a mission entry for a player already in the mission"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // Each in one line: the stalled peer's drop is told once.
    EXPECT_EQ(log.find("stopped reading ("), log.rfind("stopped reading (")) << log;
}

TEST_F(ServerRoomTest, SeventeenAccountsTakeTurnsOnSixteenPlacesAndEachRemovalIsLogged) {
    ::setenv("KESTRA_SERVER_KEEP_TICKS", "96", 1);  // 6 s instead of some 5 minutes
    StartServer("");
    std::vector<pid_t> first;
    for (int i = 0; i < 16; ++i) first.push_back(Bot("Q" + std::to_string(i), "hero\nenter\nwait 2\nleave\n"));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Finish(first[static_cast<size_t>(i)], "Q" + std::to_string(i)), 0) << told;
    ASSERT_TRUE(Logs(EachOf("Player Q", 16, " left"))) << Out();
    // While the sixteen are kept for their return there is no room.
    EXPECT_EQ(Finish(Bot("Q16", "join Q16 1 1\nexpect refused 1\n", {"--no-join"}), "Q16"), 0) << told;
    EXPECT_NE(Out().find("Warning - no more free scanMask bit's"), std::string::npos) << Out();
    // Once their time is up each goes, with a line, and the new accounts come in.
    ASSERT_TRUE(Logs(EachOf("Player Q", 16, " disconnected."), 15s)) << Out();
    EXPECT_EQ(Finish(Bot("Q16", "hero\nenter\nwait 2\nleave\n"), "Q16"), 0) << told;
    EXPECT_EQ(Finish(Bot("Q17", "hero\nenter\nwait 2\nleave\n"), "Q17"), 0) << told;
    EXPECT_TRUE(Logs({"Player Q16 joined", "Player Q17 joined"})) << Out();
}

TEST_F(ServerRoomTest, EveryPeerAFullServerTurnsAwayIsToldSo) {
    StartServer("maxplayers=1\n");
    const pid_t val = Bot("Val", "hero\nenter\nwait 64\nleave\n");
    ASSERT_TRUE(Logs({"Player Val joined"})) << Out();
    EXPECT_EQ(Finish(Bot("Eve", "logins 12 pw-Eve\n", {"--no-login"}), "Eve"), 0) << told;
    size_t full = 0;
    for (size_t at = told.find("the server is full: The server is full. Try later."); at != std::string::npos;
         at = told.find("the server is full: The server is full.", at + 1))
        ++full;
    EXPECT_EQ(full, 12u) << told;
    EXPECT_EQ(told.find("password refused"), std::string::npos) << told;
    EXPECT_EQ(Finish(val, "Val"), 0) << told;
}

TEST_F(ServerRoomTest, WhatAHeroGainedIsInItsFileWhenTheServerIsKilled) {
    StartServer(std::string("cheatcode = ") + kCheat + "\n");
    const pid_t val = Bot("Val", std::string("hero\nenter\nsay ") + kCheat + "\nexpect notice 5\nsay #create 500 gold\n"
                                 "expect notice 7\nwait 4\nsleep 5000\n");
    ASSERT_TRUE(Logs({"Player Val enable cheating."})) << Out();
    // The gold is the player's: no request of his wrote it.
    const auto money = [&] {
        const std::string path = work / "chr/Val/1_1.k2c";
        if (!std::filesystem::exists(path)) return -1;
        const std::vector<uint8_t> image = platform::ReadWholeFile(path);
        HeroFileReader r;
        return r.Read(image.data(), image.size()) && r.statistics ? r.statistics->money : -1;
    };
    for (int i = 0; i < 200 && money() != 1500; ++i) std::this_thread::sleep_for(20ms);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
    EXPECT_EQ(money(), 1500) << Out();
    WaitBot(val, 10s);
}

// Each load of a one-slot map makes the map's own side; with players kept
// across the rotation it must go with its map, or every load adds a player
// until no id is left for anyone.
TEST_F(ServerRoomTest, ARotationThroughAOneSlotMapWithPlayersPresentLeavesNoPlayerBehind) {
    work.Write("data/scenario/one.alm", kit::BuildMapFile(kit::ReadMapSource(SourceDir() + "/data/maps/demo_small.json")));
    ::setenv("KESTRA_MAP_HOUR_TURNS", "1", 1);  // a new map every second turn
    StartServer("", "demo_small.alm=1\none.alm=1\n");
    const pid_t val = Bot("Val", "sleep 10000\nleave\n");
    const pid_t eve = Bot("Eve", "sleep 10000\nleave\n");
    ASSERT_TRUE(Logs({"Player Val joined", "Player Eve joined"})) << Out();
    const auto loads = [&] {
        const std::string log = Out();
        size_t n = 0;
        for (size_t at = log.find("Loaded map"); at != std::string::npos; at = log.find("Loaded map", at + 1)) ++n;
        return n;
    };
    const size_t joined = loads();
    for (int i = 0; i < 600 && loads() < joined + 50; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_GE(loads(), joined + 50) << Out();
    EXPECT_EQ(Out().find("no more free scanMask"), std::string::npos) << Out();
    EXPECT_EQ(Out().find("Can't add player"), std::string::npos) << Out();
    EXPECT_EQ(Finish(val, "Val"), 0) << told;
    EXPECT_EQ(Finish(eve, "Eve"), 0) << told;
}

}  // namespace
