// The network roles of kestra2 as processes on 127.0.0.1: the dedicated
// server with its line console (commands typed on its standard input), and
// clients started with -aslfile that make their heroes, enter the map, meet
// and leave; a client whose server goes away closes by itself.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <functional>

#include "tests/shell/network_process_fixture.h"
#include "tests/support/loopback_port.h"

namespace {

using namespace network_test;

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The play script of a client that makes a new hero and enters the map.
std::string EnterScript(const std::string& hero, const std::string& rest) {
    return NewHeroScript(hero, true) +
           "frame mission\n"
           // The talk of the entry opens a moment after it: Next, once it
           // is there (a click on the map before it only moves the hero).
           "click 316 308\n"
           "wait 2500\n"
           "click 316 308\n"
           "wait 1500\n"
           "click 316 308\n"
           "wait 500\n" +
           rest;
}

TEST_F(NetworkProcessTest, TheLineConsoleTakesCommandsAndRefusesUnknownOnes) {
    Process server;
    const uint16_t port = StartServer(server, {"Ann"});
    ASSERT_NE(port, 0) << server.Out() << server.Err();
    ASSERT_TRUE(server.OutHas("Loaded map")) << server.Out() << server.Err();
    server.Type("#players");
    EXPECT_TRUE(server.OutHas("No players.")) << server.Out();
    server.Type("#speed +");
    EXPECT_TRUE(server.OutHas("Game speed 5")) << server.Out();
    server.Type("#speed 99");
    EXPECT_TRUE(server.OutHas("Game speed 8")) << server.Out();
    server.Type("#frobnicate now");
    EXPECT_TRUE(server.OutHas("Unknown command #frobnicate")) << server.Out();
    server.Type("#kick Nobody");
    EXPECT_TRUE(server.OutHas("No player \"Nobody\" to kick")) << server.Out();
    server.Type("#status");
    // The data's state line names the speed itself.
    EXPECT_TRUE(server.OutHas("map demo_large.alm  speed Fastest")) << server.Out();
    server.Type("#exit");
    EXPECT_EQ(server.Wait(20s), 0) << server.Out() << server.Err();
}

// A second server on the machine needs a status port of its own: 0 takes
// a free one, printed beside the game port, and it answers there.
TEST_F(NetworkProcessTest, TheStatusPortOptionTakesAFreePortThatAnswers) {
    Process server;
    const uint16_t port = StartServer(server, {"Ann"}, {"--status-port", "0"});
    ASSERT_NE(port, 0) << server.Out() << server.Err();
    ASSERT_TRUE(server.OutHas("status port ")) << server.Out();
    unsigned status = 0;
    const std::string out = server.Out();
    std::sscanf(out.c_str() + out.find("status port "), "status port %u", &status);
    EXPECT_NE(status, 0u);
    EXPECT_NE(status, 16671u);
    EXPECT_NE(status, port);
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(status));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0) << std::strerror(errno);
    ::close(s);
    server.Type("#exit");
    EXPECT_EQ(server.Wait(20s), 0) << server.Out() << server.Err();
}

// Two players make new heroes through the loader, the pre-creation and the
// creation, enter the server's map and see each other; the console lists
// them, its chat reaches them, and one that is kicked closes by itself.
// The operator's steps at the server's map choice: after a while, with a
// frame, the first map found is taken and the console screen comes. The
// list's worker finds the demo map in its own time.
std::string PickTheFirstMap(int afterMs, const std::string& frame, const std::string& present = "") {
    return "until screen CMapSelectDialog 30000\nuntil text 60000 Four Crossings\n" +
           (present.empty() ? "" : "until text 60000 " + present + "\n") +
           "wait " + std::to_string(afterMs) + "\nframe " + frame + "\nclick 248 432\nuntil screen CServerConsoleScreen 30000\n";
}

TEST_F(NetworkProcessTest, TwoClientsMakeHeroesEnterAndMeetAndAKickedOneCloses) {
    Process server;
    const uint16_t port = StartServer(server, {"Ann", "Bob"});
    ASSERT_NE(port, 0) << server.Out() << server.Err();
    Process ann, bob;
    ASSERT_TRUE(StartClient(ann, "Ann", port,
                            EnterScript("Annika", "wait 12000\nframe met\nexpect text player Bobbin\nquit\n"),
                            {"--seconds", "120"}));
    ASSERT_TRUE(StartClient(bob, "Bob", port, EnterScript("Bobbin", "wait 60000\nquit\n"), {"--seconds", "120"}));
    // Both in the list, neither still joining.
    bool both = false;
    for (int i = 0; i < 300 && !both; ++i) {
        server.Type("#players");
        std::this_thread::sleep_for(200ms);
        const std::string out = server.Out();
        both = out.find("Player Annika\n") != std::string::npos && out.find("Player Bobbin\n") != std::string::npos;
        if (!ann.Running() || !bob.Running()) break;
    }
    ASSERT_TRUE(both) << server.Out() << "\nAnn:\n" << ann.Err() << "\nBob:\n" << bob.Err();
    server.Type("hello from the console");
    EXPECT_TRUE(server.OutHas("hello from the console")) << server.Out();
    EXPECT_EQ(ann.Wait(60s), 0) << ann.Err() << server.Out();
    for (const char* frame : {"loader", "pre-create", "creation", "mission", "met"})
        EXPECT_TRUE(fs::exists(work_ + "/Ann-frames/" + frame + ".png")) << frame;
    // The new hero's file was written in Ann's profile folder (her install).
    bool heroFile = false;
    for (const auto& e : fs::directory_iterator(work_ + "/Ann"))
        heroFile = heroFile || e.path().extension() == ".k2c";
    EXPECT_TRUE(heroFile);

    server.Type("#kick Bobbin");
    EXPECT_TRUE(server.OutHas("Player Bobbin kicked from server")) << server.Out();
    // Its script was not done: the program ended under it, by itself.
    EXPECT_EQ(bob.Wait(30s), 1) << bob.Err();
    EXPECT_NE(bob.Err().find("the connection to the server ended"), std::string::npos) << bob.Err();
    EXPECT_EQ(bob.Err().find("pw-Bob"), std::string::npos) << "the password is never written";
    server.Type("#exit");
    EXPECT_EQ(server.Wait(20s), 0) << server.Out() << server.Err();
}

// The operator may name the map with its folder in the data's map tree: a
// client is offered, sent and opens it by its file name, and plays.
TEST_F(NetworkProcessTest, AMapNamedWithItsFolderIsJoinedAsAnyOther) {
    map_ = "scenario/demo_large.alm";
    Process server;
    const uint16_t port = StartServer(server, {"Ann"});
    ASSERT_NE(port, 0) << server.Out() << server.Err();
    Process ann;
    ASSERT_TRUE(StartClient(ann, "Ann", port, EnterScript("Annika", "wait 2000\nexpect text player Annika\nquit\n"),
                            {"--seconds", "120"}));
    EXPECT_EQ(ann.Wait(120s), 0) << ann.Err() << server.Out();
    EXPECT_EQ(ann.Err().find("refused"), std::string::npos) << ann.Err();
}

// kestra-bot plays against kestra2's dedicated server as against
// kestra-server: two bots hear each other and the console's chat, and the
// one kicked from the console finds its connection closed.
TEST_F(NetworkProcessTest, BotsPlayAgainstTheDedicatedServerAndHearItsConsole) {
    Process server;
    const uint16_t port = StartServer(server, {"Cid", "Dee"});
    ASSERT_NE(port, 0) << server.Out() << server.Err();
    const auto bot = [&](Process& p, const std::string& me, const std::string& other, const std::string& tail) {
        return StartBot(p, me, port,
                        "hero\nenter\nwait 32\nsay hi from " + me + "\nexpect chat " + other + ": hi from " + other +
                            "\n" + tail);
    };
    Process cid, dee;
    ASSERT_TRUE(bot(cid, "Cid", "Dee", "expect chat from the console\nexpect closed\n"));
    ASSERT_TRUE(bot(dee, "Dee", "Cid", "expect chat from the console\nwait 16\nleave\n"));
    ASSERT_TRUE(server.OutHas("hi from Dee", 40s)) << server.Out() << cid.Out() << dee.Out();
    ASSERT_TRUE(server.OutHas("hi from Cid", 40s)) << server.Out() << cid.Out() << dee.Out();
    server.Type("word from the console");
    EXPECT_EQ(dee.Wait(60s), 0) << dee.Out() << dee.Err();
    server.Type("#kick Cid");
    EXPECT_EQ(cid.Wait(60s), 0) << cid.Out() << cid.Err() << server.Out();
    server.Type("#exit");
    EXPECT_EQ(server.Wait(20s), 0) << server.Out() << server.Err();
}

// A player whose name is in Cyrillic letters (the game's OEM bytes) is
// listed, selected and kicked by the name the operator reads and types in
// UTF-8, and a Cyrillic line typed there reaches him in the game's bytes.
TEST_F(NetworkProcessTest, TheLineConsoleShowsAndTakesNamesAndLinesOutsideAscii) {
    const std::string ivan = "\x88\xa2\xa0\xad", ivanUtf8 = "\u0418\u0432\u0430\u043d";
    const std::string hello = "\xaf\xe0\xa8\xa2\xa5\xe2", helloUtf8 = "\u043f\u0440\u0438\u0432\u0435\u0442";
    Process server;
    const uint16_t port = StartServer(server, {ivan});
    ASSERT_NE(port, 0) << server.Out() << server.Err();
    Process bot;
    ASSERT_TRUE(StartBot(bot, ivan, port, "hero\nenter\nexpect chat " + hello + "\nexpect closed\n", 60000));
    bool listed = false;
    for (int i = 0; i < 300 && !listed && bot.Running(); ++i) {
        server.Type("#players");
        std::this_thread::sleep_for(200ms);
        listed = server.Out().find("Player " + ivanUtf8 + "\n") != std::string::npos;
    }
    ASSERT_TRUE(listed) << server.Out() << bot.Out() << bot.Err();
    server.Type("#select " + ivanUtf8);
    EXPECT_TRUE(server.OutHas("Name: " + ivanUtf8)) << server.Out();
    server.Type(helloUtf8);
    EXPECT_TRUE(server.OutHas(helloUtf8)) << "the log shows the line as typed: " << server.Out();
    EXPECT_TRUE(bot.OutHas(hello)) << bot.Out() << bot.Err();
    server.Type("#kick " + ivanUtf8);
    EXPECT_EQ(bot.Wait(60s), 0) << bot.Out() << bot.Err() << server.Out();
    server.Type("#exit");
    EXPECT_EQ(server.Wait(20s), 0) << server.Out() << server.Err();
}

// A client started for a server where nobody listens says which one and
// ends with status 1.
TEST_F(NetworkProcessTest, AClientWhoseServerIsNotThereNamesItAndEndsWithStatusOne) {
    // A port that was free a moment ago, closed again.
    const unsigned port = test_support::LoopbackPort(false).Port();
    ASSERT_NE(port, 0u);
    const std::string err = RefusedClientErr(static_cast<uint16_t>(port), 5);
    EXPECT_NE(err.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << err;
}

// A server that never answers (its queue full, the system drops the
// connection's first packet) is given up in the time the game always gave
// it, not the system's two minutes: the client says it cannot connect,
// names the server and ends with status 1.
TEST_F(NetworkProcessTest, AClientWhoseServerNeverAnswersGivesUpWithItsMessage) {
    const test_support::UnansweredPort silent;
    ASSERT_NE(silent.Port(), 0);
    const std::string err = RefusedClientErr(silent.Port(), 30);
    EXPECT_NE(err.find("127.0.0.1:" + std::to_string(silent.Port()) + ": Cannot connect to the server"),
              std::string::npos)
        << err;
}

// A full server turns a client away with its reason: the client says the
// server has no free place (not that it merely closed), names the server and
// ends with status 1.
TEST_F(NetworkProcessTest, AClientAFullServerTurnsAwaySaysWhyAndEndsWithStatusOne) {
    Process server, bob;
    const uint16_t port = StartDedicatedServer(server, {"Bob", "Ann"}, "maxplayers=1\n");
    ASSERT_NE(port, 0) << server.Out() << server.Err();
    ASSERT_TRUE(StartBot(bob, "Bob", port, "hero\nenter\nwait 400\nleave\n", 60000));
    ASSERT_TRUE(server.OutHas("Player Bob joined")) << server.Out() << bob.Err();
    const std::string err = RefusedClientErr(port, 10);
    EXPECT_NE(err.find("127.0.0.1:" + std::to_string(port) + ": The server refused the name or has no free place"),
              std::string::npos)
        << err;
}

// Under the single-player rules of a one-slot map a name returns without
// its hero file; the account it joined with must still be the same.
TEST_F(NetworkProcessTest, AnotherAccountNeverTakesOverAPlayerByHisName) {
    map_ = "demo_small.alm";
    Process server;
    const uint16_t port = StartServer(server, {"Bob", "Eve"});
    ASSERT_NE(port, 0) << server.Out() << server.Err();
    const std::vector<std::string> noJoin = {"--no-join"};
    Process bob, eve;
    ASSERT_TRUE(StartBot(bob, "Bob", port, "join Same 1 1\nexpect joined\nhero\nenter\nmove 30 30\nwait 48\nleave\n",
                         20000, noJoin));
    ASSERT_TRUE(server.OutHas("Player Same joined (account Bob")) << server.Out() << bob.Err();
    const auto eveTries = [&] {
        ASSERT_TRUE(StartBot(eve, "Eve", port, "join Same 1 1\nexpect refused 3\n", 20000, noJoin));
        EXPECT_EQ(eve.Wait(60s), 0) << eve.Out() << eve.Err() << server.Out();
    };
    eveTries();
    EXPECT_EQ(bob.Wait(60s), 0) << bob.Out() << bob.Err() << server.Out();
    ASSERT_TRUE(server.OutHas("Player Same left")) << server.Out();
    eveTries();
    // Her game, refused at the join (a new hero is below this map's
    // experience), says so, names the server and ends with status 1.
    std::string script = NewHeroScript("Same", false);
    script.resize(script.rfind(kSendHero));
    Process game;
    ASSERT_TRUE(StartClient(game, "Eve", port, script + "wait 1000\nuntil screen CMessageBox 30000\nframe refused\n",
                            {"--seconds", "120"}));
    EXPECT_EQ(game.Wait(90s), 1) << game.Err() << server.Out();
    EXPECT_NE(game.Err().find("the server at 127.0.0.1:" + std::to_string(port)), std::string::npos) << game.Err();
    EXPECT_TRUE(fs::exists(work_ + "/Eve-frames/refused.png")) << game.Err();
    EXPECT_EQ(server.Out().find("Player Same returns to game."), std::string::npos) << server.Out();
    EXPECT_EQ(server.Out().find("is replaced by one from"), std::string::npos) << server.Out();
    server.Type("#exit");
    EXPECT_EQ(server.Wait(20s), 0) << server.Out() << server.Err();
}

// Without -gui the dedicated server shows its console screen on the game's
// display: the player who joined is in its table, a line typed on its
// command line reaches him, and his leaving is in its log.
TEST_F(NetworkProcessTest, TheConsoleScreenListsAJoinedPlayerAndSendsWhatIsTyped) {
    const std::string frames = ServerFrames();
    Process server;
    const uint16_t port = StartScreenServer(server, {"Eve"},
                                            "until screen CServerConsoleScreen 30000\n"
                                            "frame loaded\n"
                                            "until text 60000 Eve\n"
                                            "wait 500\n"
                                            "frame joined\n"
                                            "type hello from the screen\n"
                                            "key enter\n"
                                            "until text 30000 left\n"
                                            "frame left\n"
                                            "quit\n");
    ASSERT_NE(port, 0) << server.Out() << server.Err();
    Process eve;
    ASSERT_TRUE(StartBot(eve, "Eve", port, "hero\nenter\nexpect chat from the screen\nwait 16\nleave\n", 40000));
    EXPECT_EQ(eve.Wait(60s), 0) << eve.Out() << eve.Err();
    EXPECT_EQ(server.Wait(60s), 0) << server.Err();
    for (const char* frame : {"joined", "left"}) EXPECT_TRUE(fs::exists(frames + "/" + frame + ".png")) << frame;
}

// A server started without a map and without a rotation shows the map
// choice on its screen: the operator takes the first map found, the map
// loads under the console screen and a player enters it.
TEST_F(NetworkProcessTest, AServerWithoutAMapLetsTheOperatorPickOneOnItsScreen) {
    map_.clear();
    const std::string frames = ServerFrames();
    Process server;
    const uint16_t port = StartScreenServer(server, {"Eve"},
                                            PickTheFirstMap(3000, "maps") +
                                            "frame loaded\n"
                                            "until text 60000 Eve\n"
                                            "frame console\n"
                                            "until text 30000 left\n"
                                            "quit\n");
    ASSERT_NE(port, 0) << server.Out() << server.Err();
    // The player comes once the map runs: one who came before would wait
    // at the map choice and ask for his hero there.
    for (int i = 0; i < 600 && server.Running() && !fs::exists(frames + "/loaded.png"); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(fs::exists(frames + "/loaded.png")) << server.Err();
    Process eve;
    ASSERT_TRUE(StartBot(eve, "Eve", port, "hero\nenter\nwait 16\nleave\n", 20000));
    EXPECT_EQ(eve.Wait(60s), 0) << eve.Out() << eve.Err();
    EXPECT_EQ(server.Wait(60s), 0) << server.Err();
    EXPECT_EQ(server.Err().find("no map"), std::string::npos) << server.Err();
    for (const char* frame : {"maps", "loaded", "console"}) EXPECT_TRUE(fs::exists(frames + "/" + frame + ".png")) << frame;
}

// While the operator has not chosen a map yet, the players already log in,
// get their hello, join and chat with each other; the server still waits
// at the map choice afterwards.
TEST_F(NetworkProcessTest, PlayersLogInAndChatWhileTheServerWaitsForItsMap) {
    map_.clear();
    Process server;
    // The operator reads the players' chat in the map dialog.
    const uint16_t port = StartScreenServer(server, {"Cid", "Dee"},
                                            "until screen CMapSelectDialog 30000\n"
                                            "until text 60000 hi from Cid\n"
                                            "frame chat\n"
                                            "wait 3000\n"
                                            "quit\n");
    ASSERT_NE(port, 0) << server.Out() << server.Err();
    // Cid answers once he heard Dee, who comes when Cid has joined: each
    // one's line reaches the other.
    Process cid, dee;
    ASSERT_TRUE(StartBot(cid, "Cid", port, "expect chat Dee: hi from Dee\nsay hi from Cid\n", 10000));
    ASSERT_TRUE(cid.OutHas("Cid: player ", 10s)) << cid.Out() << cid.Err();
    ASSERT_TRUE(StartBot(dee, "Dee", port, "say hi from Dee\nexpect chat Cid: hi from Cid\n", 10000));
    EXPECT_EQ(dee.Wait(30s), 0) << dee.Out() << dee.Err();
    EXPECT_EQ(cid.Wait(30s), 0) << cid.Out() << cid.Err();
    EXPECT_EQ(server.Wait(60s), 0) << server.Err();
    EXPECT_TRUE(fs::exists(ServerFrames() + "/chat.png"));
}

// A player who comes while the operator is still choosing the map waits for
// it: once it runs, he gets it, makes his hero and enters it.
TEST_F(NetworkProcessTest, APlayerWhoComesBeforeTheMapIsChosenEntersItOnceItRuns) {
    map_.clear();
    const std::string frames = ServerFrames();
    Process server;
    // The operator sees the player in the dialog's list and takes his time:
    // the player has asked for the map by then.
    const uint16_t port = StartScreenServer(server, {"Ann"},
                                            PickTheFirstMap(20000, "picked", "Annika") +
                                            "until text 150000 left\n"
                                            "quit\n");
    ASSERT_NE(port, 0) << server.Out() << server.Err();
    // The frame as the hero goes, the join and the request for the map
    // following at once (a new player is not asked first).
    std::string script = NewHeroScript("Annika", true) + "frame entered\nexpect text player Annika\nquit\n";
    script.replace(script.rfind("click 554 67\n"), 0, "frame asking\n");
    Process ann;
    ASSERT_TRUE(StartClient(ann, "Ann", port, script, {"--seconds", "150"}));
    // In the map with his hero: the script's last step saw it.
    EXPECT_EQ(ann.Wait(150s), 0) << ann.Err() << server.Err();
    EXPECT_EQ(ann.Err().find("refused"), std::string::npos) << ann.Err();
    // Nothing but the map the server runs was received.
    std::vector<std::string> received;
    std::error_code none;
    for (const auto& e : fs::directory_iterator(work_ + "/Ann/netmaps", none)) received.push_back(e.path().filename());
    EXPECT_EQ(received, std::vector<std::string>{"demo_large.alm"});
    const auto written = [](const std::string& png) {
        std::error_code e;
        return fs::last_write_time(png, e);
    };
    EXPECT_LT(written(work_ + "/Ann-frames/asking.png"), written(frames + "/picked.png"))
        << "the player asked before the map was chosen";
    EXPECT_EQ(server.Wait(60s), 0) << server.Err();
}

// With -gui the console is on the terminal and there is no screen to pick
// a map or a connection on: a server with nothing to serve says what it
// needs in one line and ends with status 1, rather than running for nobody.
TEST_F(NetworkProcessTest, ATerminalConsoleWithNothingToServeSaysWhatItNeedsAndEndsWithStatusOne) {
    // A port another program listens on.
    const test_support::LoopbackPort busy(true);
    ASSERT_NE(busy.Port(), 0);
    const std::string busyPort = std::to_string(busy.Port());
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"-gui", "-internetserver"}, "no map: give -map"},
        {{"-gui"}, "-gui: the console has no screen to choose a connection on: give -internetserver"},
        {{"-gui", "-startserver"}, "-gui: the console has no screen to choose a connection on"},
        {{"-gui", "-internetserver", "-map", map_, "-ip", "127.0.0.1", "--port", busyPort},
         "127.0.0.1: cannot listen on port " + busyPort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
        std::vector<std::string> args = c.args;
        if (std::find(args.begin(), args.end(), "--port") == args.end()) args.insert(args.end(), {"--port", "0"});
        args.insert(args.end(), {"--data", Install("server")});
        Process server;
        ASSERT_TRUE(server.Start("kestra2", args, work_, work_ + "/server.out", work_ + "/server.err", Env("server"), true));
        EXPECT_EQ(server.Wait(30s), 1) << server.Out() << server.Err();
        const std::string err = server.Err();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
    }
}

// Read as 0, an empty running time would load the map anew on every turn:
// both servers keep the map, and say once that it has no time.
TEST_F(NetworkProcessTest, AMapWithAnEmptyRunningTimeStaysAndIsNamedOnce) {
    const std::string maps = "[maps]\ndemo_large.alm=\n";
    WriteText(work_ + "/rotation.cfg", maps);
    Process game, dedicated;
    ASSERT_NE(StartServer(game, {"Ann"}, {"-cfg\"" + work_ + "/rotation.cfg\""}), 0) << game.Out() << game.Err();
    ASSERT_NE(StartDedicatedServer(dedicated, {"Ann"}, "\n" + maps), 0) << dedicated.Out() << dedicated.Err();
    std::this_thread::sleep_for(3s);
    for (Process* p : {&game, &dedicated}) {
        const std::string told = p->Out() + p->Err();
        EXPECT_EQ(Occurrences(told, "Loaded map \"demo_large.alm\""), 1u) << told;
        EXPECT_EQ(Occurrences(told, "map \"demo_large.alm\" has no running time"), 1u) << told;
        EXPECT_EQ(Occurrences(told, "Server closed"), 0u) << told;
    }
    game.Type("#exit");
    EXPECT_EQ(game.Wait(20s), 0) << game.Out() << game.Err();
}

// A rotation in the server inside the game changes the map under the
// running server, with or without -gui: a joined player is told of the new
// map, enters it and plays on over the same connection and port.
TEST_F(NetworkProcessTest, ARotationChangesTheMapUnderItsJoinedPlayersOnTheSamePort) {
    WriteText(work_ + "/rotation.cfg", "[maps]\ndemo_large.alm=1\ndemo_large.alm\n");
    for (bool gui : {true, false}) {
        SCOPED_TRACE(gui ? "-gui" : "console screen");
        Process server, cid;
        // An hour of six seconds.
        const uint16_t port = StartServer(server, {"Cid"}, {"-cfg\"" + work_ + "/rotation.cfg\""}, gui,
                                          {"KESTRA_MAP_HOUR_TURNS=96"});
        ASSERT_NE(port, 0) << server.Out() << server.Err();
        ASSERT_TRUE(StartBot(cid, "Cid", port,
                             "hero\nenter\nwait 160\nenter\nmove 70 70\nwait 16\nsay on the next map\n"
                             "expect chat Cid: on the next map\nleave\n",
                             30000));
        EXPECT_EQ(cid.Wait(60s), 0) << cid.Out() << cid.Err() << server.Out() << server.Err();
        EXPECT_EQ(Occurrences(cid.Out(), "Cid: map demo_large.alm"), 2u)
            << "the map once at the entry and once at the rotation\n" << cid.Out();
        const std::string out = server.Out();
        EXPECT_EQ(out.find("game port "), out.rfind("game port ")) << out;
        EXPECT_EQ(out.find("Server closed"), std::string::npos) << out;
        server.Kill();
    }
}

// The console as a screen in a terminal (tmux's): the player list shows the
// player that joined, and a command typed on its command line ends it.
TEST_F(NetworkProcessTest, TheConsoleScreenUnderTmuxShowsThePlayerList) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing: the console screen is not tried";
    const std::string data = Install("server");
    WriteText(data + "/passbase.txt", "Eve\npw-Eve\n-\n-\n");
    const std::string socket = work_ + "/tmux.sock";
    const auto tmux = [&](const std::string& args) {
        return std::system(("tmux -S " + test_support::ShellQuote(socket) + " " + args + " >/dev/null 2>&1").c_str());
    };
    const std::string config = work_ + "/server-config";
    fs::create_directories(config);
    const char* bin = std::getenv("KESTRA_BINARY_DIR");
    const std::string command = "cd " + test_support::ShellQuote(work_) +
                                " && env -u DISPLAY -u WAYLAND_DISPLAY TERM=xterm KESTRA_VIDEO=headless KESTRA_AUDIO=headless "
                                "KESTRA_CONFIG_DIR=" + test_support::ShellQuote(config) + " " +
                                "timeout --foreground 120 " +
                                test_support::ShellQuote(std::string(bin ? bin : ".") + "/bin/kestra2") +
                                " -gui -internetserver -ip 127.0.0.1 -map demo_large.alm --port 0 --data " +
                                test_support::ShellQuote(data) + " 2>server.err; echo ended >ended";
    ASSERT_EQ(tmux("new-session -d -s console -x 100 -y 40 " + test_support::ShellQuote(command)), 0);
    // The terminal and what runs in it end with the test, however it ends.
    struct EndTmux {
        std::function<int(const std::string&)> tmux;
        ~EndTmux() { tmux("kill-server"); }
    } endTmux{tmux};
    const auto screen = [&] {
        // Its own redirection: the helper's would send the capture nowhere.
        (void)!std::system(("tmux -S " + test_support::ShellQuote(socket) + " capture-pane -p -t console >" +
                            test_support::ShellQuote(work_ + "/screen.txt") + " 2>/dev/null")
                               .c_str());
        return test_support::ReadFileText(work_ + "/screen.txt");
    };
    std::string shown;
    unsigned port = 0;
    for (int i = 0; i < 300 && !port; ++i) {
        std::this_thread::sleep_for(100ms);
        shown = screen();
        const size_t at = shown.find("game port ");
        if (at != std::string::npos) std::sscanf(shown.c_str() + at, "game port %u", &port);
    }
    ASSERT_NE(port, 0u) << "the console screen did not show under tmux: " << shown
                        << test_support::ReadFileText(work_ + "/server.err");
    Process eve;
    ASSERT_TRUE(StartBot(eve, "Eve", port, "hero\nenter\nwait 200\nleave\n"));
    bool listed = false;
    for (int i = 0; i < 300 && !listed; ++i) {
        std::this_thread::sleep_for(100ms);
        shown = screen();
        // The list is the left column under the state line.
        for (size_t at = shown.find('\n'); at != std::string::npos && !listed; at = shown.find('\n', at + 1))
            listed = shown.compare(at + 1, 4, "Eve ") == 0 || shown.compare(at + 1, 4, "Eve\xe2") == 0;
    }
    EXPECT_TRUE(listed) << shown;
    EXPECT_NE(shown.find("demo_large.alm"), std::string::npos) << shown;
    tmux("send-keys -t console '#exit' Enter");
    for (int i = 0; i < 200 && !fs::exists(work_ + "/ended"); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(fs::exists(work_ + "/ended")) << screen();
    eve.Wait(30s);
}

}  // namespace
