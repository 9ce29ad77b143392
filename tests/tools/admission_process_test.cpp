// kestra-server as a process on 127.0.0.1 against hostile peers at the
// door: kestra-bot joins with other sides' names, uploads chosen bytes,
// holds silent connections and guesses passwords, while a valid player
// keeps playing. Each exploit is refused and logged; the player is not
// disturbed.
#include "platform/file.h"
#include "tests/tools/server_process_fixture.h"

using namespace server_process;
using namespace std::chrono_literals;

namespace {

class AdmissionProcessTest : public ServerProcessTest {
protected:
    void SetUp() override {
        ServerProcessTest::SetUp();
        std::string passwords;
        for (const char* n : {"Ann", "Bob", "bob", "Eve", "Val"}) passwords += std::string(n) + "\npw-" + n + "\n-\n-\n";
        work.Write("passbase.txt", passwords);
    }
    // The server ends cleanly after every exploit: no crash, no sanitizer report.
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            EXPECT_EQ(Wait(), 0) << Err();
        }
        ServerProcessTest::TearDown();
    }
    void StartServer(const std::string& settings = "", const std::string& mapName = "demo_small.alm") {
        work.Write("server.cfg", "[settings]\n" + settings + "[maps]\n" + mapName + "\n");
        Start({"-cfg", "server.cfg", "--data", "data", "-ip", "127.0.0.1", "--port", "0", "--status-port", "0"});
        ASSERT_TRUE(Ports()) << Out() << Err();
    }
    // A bot that runs the script and ends; its exit status, with its output on failure.
    int RunBot(const std::string& name, const std::string& script, std::vector<std::string> extra = {}) {
        // Each run its own script file: test files are matched without letter case.
        const std::string run = name + "-" + std::to_string(++runs);
        const std::string file = run + ".script";
        work.Write(file, script);
        std::vector<std::string> args = {"--port", std::to_string(gamePort), "--name", name, "--password", "pw-" + name,
                                         "--script", work / file, "--timeout-ms", "15000"};
        args.insert(args.end(), extra.begin(), extra.end());
        const int status = WaitBot(StartBot(run, args));
        last = Text(run + ".out") + Text(run + ".err");
        return status;
    }
    // A valid player that plays on while the others try their exploits.
    pid_t StartPlayer(const std::string& name, int segments = 48) {
        return StartBot(name, BotArgs(name, "hero\nenter\nmove 30 30\nwait " + std::to_string(segments) +
                                                "\nmove 32 31\nwait 16\nleave\n"));
    }
    // It finished every step and its hero was saved under its account.
    void ExpectPlayed(pid_t player, const std::string& name) {
        EXPECT_EQ(WaitBot(player), 0) << Text(name + ".out") << Text(name + ".err") << "server:\n" << Out();
        EXPECT_TRUE(std::filesystem::exists(work / ("chr/" + name + "/1_1.k2c"))) << Out();
    }
    // The demo hero as a file, for uploads and stored copies.
    std::vector<uint8_t> DemoHero() {
        const auto made = test_support::RunKdata(work.Path(), {"hero", "build", SourceDir() + "/data/heroes/demo_hero.json",
                                                               "demo_hero.k2c"});
        EXPECT_EQ(made.status, 0) << made.err;
        return platform::ReadWholeFile(work / "demo_hero.k2c");
    }
    // Whether the server's log shows the line within a few seconds.
    bool Logs(const std::string& line) {
        for (int i = 0; i < 250; ++i) {
            if (Out().find(line) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // How often the line is in the log.
    static size_t Count(const std::string& log, const std::string& line) {
        size_t n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    }
    std::string last;
    int runs = 0;
};

TEST_F(AdmissionProcessTest, BotStepsJoinUploadAndHoldSilentConnections) {
    StartServer();
    EXPECT_EQ(RunBot("Ann", "join Ann 3 4\nexpect joined\nupload-bytes 00 01 02\nexpect refused 11\n", {"--no-join"}), 0)
        << last;
    EXPECT_EQ(RunBot("Raw", "silent 2\nsleep 100\n", {"--no-login"}), 0) << last;
    EXPECT_NE(last.find("silent 2 open"), std::string::npos) << last;
}

TEST_F(AdmissionProcessTest, BlankLinesOrANameWithoutItsPasswordLineOpenNoAccount) {
    // A blank record, then a name the file ends after.
    work.Write("passbase.txt", "Val\npw-Val\n-\n-\n\n\n-\n-\nEve\n");
    StartServer();
    for (const char* name : {"", "Eve"}) {
        const std::string run = std::string("nameless-") + name;
        work.Write(run + ".script", "join Eve 1 1\nexpect joined\n");
        const pid_t bot = StartBot(run, {"--port", std::to_string(gamePort), "--name", name, "--password", "", "--no-join",
                                         "--script", work / (run + ".script"), "--timeout-ms", "5000"});
        EXPECT_NE(WaitBot(bot), 0) << Text(run + ".out") << Text(run + ".err");
        EXPECT_TRUE(Logs(std::string("Password refused for account ") + name + " from 127.0.0.1")) << Out();
    }
    EXPECT_NE(Out().find("passbase.txt: record 3 (Eve) skipped: the file ends before its password line"),
              std::string::npos)
        << Out();
    EXPECT_EQ(Out().find("Player Eve joined"), std::string::npos) << Out();
    ExpectPlayed(StartPlayer("Val", 16), "Val");
}

TEST_F(AdmissionProcessTest, AnotherAccountNeverTakesOverAPlayerByHisNameOrHeroFile) {
    // The one-slot map is played by the single-player rules, where a name
    // returns without its hero file: the account must still be the same.
    work.Write("data/scenario/solo.alm", kit::BuildMapFile(kit::ReadMapSource(SourceDir() + "/data/maps/demo_small.json")));
    StartServer("", "solo.alm");
    auto args = BotArgs("Bob", "join Same 1 1\nexpect joined\nhero\nenter\nmove 30 30\nwait 48\nleave\n");
    args.push_back("--no-join");
    const pid_t bob = StartBot("Bob", args);
    ASSERT_TRUE(Logs("Player Same joined (account Bob, 127.0.0.1).")) << Out();
    // Eve with his name and his hero file's ids, while he plays.
    EXPECT_EQ(RunBot("Eve", "join Same 1 1\nexpect refused 3\n", {"--no-join"}), 0) << last;
    EXPECT_EQ(WaitBot(bob), 0) << Text("Bob.out") << Text("Bob.err") << "server:\n" << Out();
    // Left and kept for his return, he is still not hers.
    ASSERT_TRUE(Logs("Player Same left")) << Out();
    EXPECT_EQ(RunBot("Eve", "join Same 1 1\nexpect refused 3\n", {"--no-join"}), 0) << last;
    // He comes back to his own.
    EXPECT_EQ(RunBot("Bob", "join Same 1 1\nexpect joined\n", {"--no-join"}), 0) << last;
    const std::string log = Out();
    const auto count = [&](const std::string& line) { return Count(log, line); };
    EXPECT_EQ(count("Player Same rejected (the name is another account's player)"), 2u) << log;
    EXPECT_EQ(count("Player Same returns to game."), 1u) << log;
    EXPECT_EQ(log.find("is replaced by one from"), std::string::npos) << log;
}

TEST_F(AdmissionProcessTest, AttributesOverTheBudgetGiveTheStandardHero) {
    StartServer();
    const pid_t val = StartPlayer("Val");
    // 255 costs more than an int holds: the sum must still fail the budget.
    EXPECT_EQ(RunBot("Eve", "hero 255 255 255 255\nenter\nwait 4\nleave\n"), 0) << last;
    EXPECT_NE(last.find("attributes 25 25 25 25"), std::string::npos) << last;
    EXPECT_EQ(last.find("attributes 255"), std::string::npos) << last;
    ExpectPlayed(val, "Val");
}

TEST_F(AdmissionProcessTest, AComputerSideIsNeverJoinedAndARefusedUploadTakesOnlyItsOwnPlayer) {
    StartServer();
    const pid_t val = StartBot("Val", BotArgs("Val", "hero\nenter\nmove 30 30\nwait 40\nleave\n"));
    // The map's sides have no account: their name and ids 0 0 are refused.
    for (const char* side : {"Raiders", "Hero"}) {
        EXPECT_EQ(RunBot("Eve", std::string("join ") + side + " 0 0\nexpect refused 3\n", {"--no-join"}), 0) << last;
        EXPECT_EQ(last.find("returns"), std::string::npos) << last;
    }
    // A refused upload removes the player its join made, and says so to the others.
    EXPECT_EQ(RunBot("Eve", "join Eve 5 5\nupload-bytes 0102030405\nexpect refused 11\nsleep 300\n", {"--no-join"}), 0)
        << last;
    EXPECT_EQ(WaitBot(val), 0) << Text("Val.out") << Text("Val.err") << Out();
    const std::string seen = Text("Val.out");
    EXPECT_NE(seen.find("cmd 151"), std::string::npos) << seen;
    const std::string log = Out();
    EXPECT_NE(log.find("rejected (the name of a computer player)"), std::string::npos) << log;
    EXPECT_EQ(log.find("Player Raiders returns"), std::string::npos) << log;
    EXPECT_EQ(log.find("Player Raiders disconnected"), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::exists(work / "chr/Val/1_1.k2c")) << log;
}

// A one-slot map plays by the single-player rules, where the uploaded file
// is the hero: a sword whose to-hit is worth twenty times the sword is
// caught and told to everybody; the demo's honest staff of fire arrows is not.
TEST_F(AdmissionProcessTest, AForgedItemInAnUploadedHeroIsCaughtAndAnHonestOneIsNot) {
    const auto demo = DemoHero();
    work.Write("forged.json", R"({"ids": [7, 7], "name": "Eve", "female": false, "mage": false, "picture": 3,
        "skillByte": 1, "side": 0, "statistics": [0, 0, 0, 0], "money": 1000, "attributes": [0, 0, 0, 0],
        "spells": [], "autoSpell": 0, "skills": [0, 0, 0, 0, 0], "campaign": [],
        "equipment": ["Iron Long Sword {tohit=200}"], "backpack": []})");
    const auto made = test_support::RunKdata(work.Path(), {"hero", "build", "forged.json", "forged.k2c"});
    ASSERT_EQ(made.status, 0) << made.err;
    kit::MapDescription solo = kit::ReadMapSource(SourceDir() + "/data/maps/demo_small.json");
    solo.playerSlots = 1;
    work.Write("data/scenario/solo.alm", kit::BuildMapFile(solo));
    Start({"-map", "solo.alm", "--data", "data", "-ip", "127.0.0.1", "--port", "0", "--status-port", "0"});
    ASSERT_TRUE(Ports()) << Out() << Err();
    EXPECT_EQ(RunBot("Val", "upload " + (work / "demo_hero.k2c") + "\nenter\nwait 8\nleave\n", {"--hero-file", "1", "2"}),
              0)
        << last << Out();
    EXPECT_EQ(RunBot("Eve", "upload " + (work / "forged.k2c") + "\nenter\nexpect notice 5\n", {"--hero-file", "7", "7"}),
              0)
        << last << Out();
    EXPECT_TRUE(Logs("Cheating detected! Player: Eve file: 7_7.k2c")) << Out();
    EXPECT_EQ(Out().find("Cheating detected! Player: Val"), std::string::npos) << Out();
}

TEST_F(AdmissionProcessTest, AccountsThatDifferByLetterCaseKeepTheirOwnHeroes) {
    const auto hero = DemoHero();
    StartServer();
    work.Write("chr/Bob/21_22.k2c", hero);
    // bob asks for Bob's file numbers: his own folder has no such hero.
    EXPECT_EQ(RunBot("bob", "upload-bytes 00\nexpect refused 11\n", {"--hero-file", "21", "22"}), 0) << last;
    EXPECT_EQ(last.find("attributes"), std::string::npos) << last;
    // Bob gets his, plays, and his file is written back where it was.
    EXPECT_EQ(RunBot("Bob", "upload " + (work / "demo_hero.k2c") + "\nenter\nmove 30 30\nwait 16\nleave\n",
                     {"--hero-file", "21", "22"}),
              0)
        << last;
    EXPECT_FALSE(std::filesystem::exists(work / "chr/bob/21_22.k2c"));
    EXPECT_TRUE(std::filesystem::exists(work / "chr/Bob/21_22.k2c"));
    // A hero bob makes goes to bob's folder, not into Bob's.
    EXPECT_EQ(RunBot("bob", "hero\nenter\nwait 4\nleave\n", {"--hero-file", "1", "1"}), 0) << last;
    EXPECT_TRUE(std::filesystem::exists(work / "chr/bob/1_1.k2c"));
    EXPECT_FALSE(std::filesystem::exists(work / "chr/Bob/1_1.k2c"));
}

TEST_F(AdmissionProcessTest, ARefusedUploadLeavesNoLockOnTheAccountsRealHero) {
    const auto hero = DemoHero();
    StartServer();
    work.Write("chr/Ann/1_2.k2c", hero);
    const pid_t val = StartPlayer("Val");
    EXPECT_EQ(RunBot("Ann",
                     "join Ann 7 7\nupload-bytes 00\nexpect refused 11\n"
                     "join Ann 1 2\nexpect joined\nupload " + (work / "demo_hero.k2c") +
                         "\nenter\nwait 4\nleave\n",
                     {"--no-join"}),
              0)
        << last << Out();
    ExpectPlayed(val, "Val");
}

TEST_F(AdmissionProcessTest, PlayersWhoLeaveBeforeEnteringDoNotUseUpTheIds) {
    // Every human id at once, each player leaving before its mission.
    std::string passwords;
    for (int i = 0; i < 16; ++i) passwords += "Q" + std::to_string(i) + "\npw-Q" + std::to_string(i) + "\n-\n-\n";
    work.Write("passbase.txt", passwords + "Val\npw-Val\n-\n-\n");
    StartServer();
    std::vector<pid_t> leaving;
    for (int i = 0; i < 16; ++i) {
        const std::string q = "Q" + std::to_string(i);
        leaving.push_back(StartBot(q, BotArgs(q, i % 2 ? "hero\nleave\n" : "leave\n")));
    }
    for (size_t i = 0; i < leaving.size(); ++i) EXPECT_EQ(WaitBot(leaving[i]), 0) << Text("Q" + std::to_string(i) + ".err");
    // They go in the next pass over the players, not after the 300 turns
    // kept for one who may return to the map.
    const auto gone = [&] {
        const std::string log = Out();
        for (int i = 0; i < 16; ++i)
            if (log.find("Player Q" + std::to_string(i) + " disconnected.") == std::string::npos) return false;
        return true;
    };
    for (int i = 0; i < 500 && !gone(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(gone()) << Out();
    ExpectPlayed(StartPlayer("Val", 16), "Val");
}

TEST_F(AdmissionProcessTest, TheCheatCodeWorksAsConfiguredAndIsNeverLogged) {
    StartServer("cheatcode = #Open-Sesame-42\n");
    const pid_t val = StartPlayer("Val");
    // The debug keys are answered once the code is given: the first safe
    // mode key goes unheard, so the second turns it on.
    EXPECT_EQ(RunBot("Eve", "hero\nenter\ndebug q\nsay #open-sesame-42\nsay #Open-Sesame-4\nwait 4\nsay #Open-Sesame-42\n"
                            "expect notice 5\nsay #create 500 Gold\nexpect notice 7\ndebug q\n"
                            "expect chat Safe mode turned on.\ndebug i\nexpect chat Last Turn Statistics:\nwait 2\nleave\n"),
              0)
        << last;
    EXPECT_NE(last.find("money 1500"), std::string::npos) << last;
    EXPECT_EQ(last.find("Safe mode turned off."), std::string::npos) << last;
    ExpectPlayed(val, "Val");
    const std::string log = Out();
    EXPECT_EQ(log.find("esame"), std::string::npos) << log;
    EXPECT_NE(log.find("Eve: (cheat code)"), std::string::npos) << log;
    EXPECT_NE(log.find("Player Eve enable cheating."), std::string::npos) << log;
}

TEST_F(AdmissionProcessTest, SilentConnectionsAreClosedInTimeAndAFullServerSaysSo) {
    StartServer("maxplayers=8\nlogintimeout=2\n");
    const pid_t val = StartPlayer("Val", 64);
    ASSERT_TRUE(Logs("Player Val joined (account Val, 127.0.0.1).")) << Out();
    // The other seven slots, held by peers that never say a word.
    auto args = BotArgs("Raw", "silent 7\nexpect silent closed\n");
    args.push_back("--no-login");
    const pid_t raw = StartBot("Raw", args);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(StatusCountBecomes(8), 8);
    RawClient ninth(gamePort);
    const std::string told = ninth.ReadUntilClosed();
    EXPECT_NE(told.find("The server is full"), std::string::npos) << told;
    EXPECT_EQ(WaitBot(raw), 0) << Text("Raw.out") << Text("Raw.err");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
    ExpectPlayed(val, "Val");
    const std::string log = Out();
    EXPECT_NE(log.find("connection from 127.0.0.1 refused: the server is full (8 of 8)"), std::string::npos) << log;
    EXPECT_NE(log.find("Connection from 127.0.0.1 gave no password within 2 s; closed"), std::string::npos) << log;
    // The slots are free again.
    EXPECT_EQ(RunBot("Ann", "hero\nleave\n"), 0) << last;
}

TEST_F(AdmissionProcessTest, PasswordGuessesFromOneAddressAreCutOffAndLogged) {
    StartServer("loginfailures=3\n");
    const pid_t val = StartPlayer("Val");
    ASSERT_TRUE(Logs("Player Val joined (account Val, 127.0.0.1).")) << Out();
    // Past the limit even the right password is not checked.
    EXPECT_EQ(RunBot("Eve", "logins 8 wrong\nlogins 1 pw-Eve\n", {"--no-login"}), 0) << last;
    EXPECT_EQ(last.find("accepted"), std::string::npos) << last;
    ExpectPlayed(val, "Val");
    const std::string log = Out();
    const auto count = [&](const std::string& line) { return Count(log, line); };
    EXPECT_EQ(count("Password refused for account Eve from 127.0.0.1"), 3u) << log;
    EXPECT_EQ(count("Login of account Eve from 127.0.0.1 refused unchecked: 3 failed logins"), 6u) << log;
}

}  // namespace
