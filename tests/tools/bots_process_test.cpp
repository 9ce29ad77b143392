// kestra-server and scripted kestra-bot clients as processes on 127.0.0.1:
// four players join with passwords (one with the demo hero's file), enter,
// see each other's heroes, chat by each mode, move and leave, while a fifth
// sends every malformed request of its table and raw garbage. The server
// refuses and logs each and stays up for the four.
#include "platform/file.h"
#include "tests/tools/server_process_fixture.h"

using namespace server_process;
using namespace std::chrono_literals;

namespace {

using BotsProcessTest = ServerProcessTest;

TEST_F(BotsProcessTest, FourPlayersFinishTheirScriptsWhileAFifthSendsGarbage) {
    const std::vector<std::string> names = {"Ann", "Bob", "Cid", "Dee", "Eve", "Fay"};
    std::string passwords;
    for (const std::string& n : names) passwords += n + "\npw-" + n + "\n-\n-\n";
    work.Write("passbase.txt", passwords);
    Start({"-map", "demo_small.alm", "--data", "data", "-ip", "127.0.0.1", "--port", "0", "--status-port", "0"});
    ASSERT_TRUE(Ports()) << Out() << Err();

    // Dee plays the demo hero: the server keeps heroes, so its stored copy
    // is the one that counts, and the upload only asks for it.
    const auto hero = test_support::RunKdata(work.Path(), {"hero", "build", SourceDir() + "/data/heroes/demo_hero.json",
                                                           "demo_hero.k2c"});
    ASSERT_EQ(hero.status, 0) << hero.err;
    work.Write("chr/Dee/1_2.k2c", platform::ReadWholeFile(work / "demo_hero.k2c"));

    std::vector<pid_t> players;
    for (size_t i = 0; i < 4; ++i) {
        const std::string& me = names[i];
        const std::string& next = names[(i + 1) % 4];
        const std::string script =
            std::string(me == "Dee" ? "upload " + (work / "demo_hero.k2c") : "hero") + "\nenter\nwait 48\n"
            "say hello from " + me + "\n"
            "shout all hear " + me + "\n"
            "tell " + next + " psst " + next + "\n"
            "allies ours " + me + "\n"
            "move 30 30\n"
            "expect chat " + names[(i + 3) % 4] + ": hello from " + names[(i + 3) % 4] + "\n"
            "expect chat all hear " + next + "\n"
            "expect chat " + names[(i + 3) % 4] + ": psst " + me + "\n"
            "expect chat " + me + ": ours " + me + "\n"
            "expect shown " + next + "\n"
            "wait 16\nleave\n";
        auto args = BotArgs(me, script);
        if (me == "Dee") args.insert(args.end(), {"--hero-file", "1", "2"});
        players.push_back(StartBot(me, args));
    }
    // Refusals are logged a few a cycle, so the table goes out in small
    // batches whose every line reaches the log.
    const pid_t bad = StartBot("Eve", [&] {
        auto args = BotArgs("Eve",
                            "bad sphere\nhero\nenter\nbad foreign-unit\nbad spell\nwait 20\nbad slot\n"
                            "bad pack-index\nwait 20\nbad save\nbad kill\nwait 20\nbad join\ngarbage\nwait 4\n"
                            "leave\n");
        args.insert(args.end(), {"--join-flags", std::to_string(1u << 24)});
        return args;
    }());
    // A hero upload is the first hero or none: one without a stored file
    // removes its player, so it comes from a player of its own.
    const pid_t upload = StartBot("Fay", BotArgs("Fay", "bad upload\nexpect refused 11\nleave\n"));

    EXPECT_EQ(WaitBot(bad), 0) << Text("Eve.out") << Text("Eve.err");
    EXPECT_EQ(WaitBot(upload), 0) << Text("Fay.out") << Text("Fay.err");
    for (size_t i = 0; i < players.size(); ++i)
        EXPECT_EQ(WaitBot(players[i]), 0) << names[i] << "\n"
                                          << Text(names[i] + ".out") << Text(names[i] + ".err") << "server:\n" << Out();

    // Still up: it answers a status request and ends on the signal.
    EXPECT_GE(StatusCount(), 0);
    const std::string log = Out();
    for (const char* line : {"command 72: a hero of sphere 99", "colour 65536 outside 1-16",
                             "command 7: save from a player who is not the host",
                             "Eve: #kill all", "command 2: a second join", "a command byte without a layout",
                             "Characters created outside this server are not accepted"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("Player Eve enable cheating."), std::string::npos);
    // The orders that name a unit are refused by its field once the bot
    // knows its hero's id from the unit reports, by the unit lookup before.
    const bool knowsHero = Text("Eve.out").find("Eve: unit ") != std::string::npos;
    for (const char* line : {"command 31: spell number 200", "command 34: equipment slot 40", "command 34: pack index"})
        if (knowsHero) {
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        }
    EXPECT_NE(log.find("Order error: Player"), std::string::npos) << log;
    ::kill(pid, SIGTERM);
    EXPECT_EQ(Wait(), 0) << Err();
}

}  // namespace
