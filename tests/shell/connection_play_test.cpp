// The connection dialogs in the game program as a person goes through them:
// one kestra2 hosts a game over TCP/IP sessions on a free 127.0.0.1 port,
// a second one's provider dialog, address dialog and server browser find
// it, the two talk in the map choice and play the map the host starts;
// and the same two over a serial cable made of two pseudo-
// terminal pairs with the test as the cable between their masters.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>

#include "net/ll_driver.h"
#include "platform/session.h"
#include "platform/socket.h"
#include "tests/shell/install_fixture.h"
#include "tests/shell/network_process_fixture.h"
#include "tests/support/loopback_port.h"
#include "tests/support/pty_cable.h"
#include "tests/support/run_kdata.h"

namespace {

namespace fs = std::filesystem;

// A port free for both TCP and UDP on 127.0.0.1 a moment ago. The host
// binds it seconds later, so it is taken outside the range the system
// hands out for port 0, where the other tests' sockets come and go.
uint16_t FreePort() {
    unsigned low = 32768, high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    const unsigned under = low > 1024 ? low - 1024 : 0, over = high < 65535 ? 65535 - high : 0;
    const unsigned first = under >= over ? 1024 : high + 1, count = std::max(under, over);
    if (count == 0) return 0;
    std::mt19937 pick(std::random_device{}());
    for (int attempt = 0; attempt < 200; ++attempt) {
        const uint16_t port = static_cast<uint16_t>(first + pick() % count);
        platform::Socket tcp = platform::Socket::OpenTcp();
        if (!tcp.IsOpen() || !tcp.Bind({0x7F000001u, port})) continue;
        const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(0x7F000001u);
        const bool free = ::bind(udp, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        ::close(udp);
        if (free) return port;
    }
    return 0;
}

// Waits until a session of the game answers on 127.0.0.1:port.
bool SessionAnswers(uint16_t port, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        platform::TcpSessionSettings s;
        s.host = "127.0.0.1";
        s.findPort = port;
        platform::Session session(platform::MakeTcpSessionLink(s));
        bool found = false;
        session.FindSessions(g_transport.applicationGuid, 300, [&](const platform::SessionDesc&) {
            found = true;
            return false;
        }, {});
        if (found) return true;
    }
    return false;
}

class ConnectionPlayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shell_test::MakeSuiteInstall("kestra-connect-play", root_, ok_); }
    static void TearDownTestSuite() { shell_test::RemoveSuiteInstall(root_); }
    void SetUp() override { ASSERT_TRUE(ok_) << "kdata demo failed"; }

    // A script of scripts/ with @PORT@ filled in, in a folder of its own.
    std::string Script(const std::string& name, uint16_t port, const std::string& folder) {
        const char* source = std::getenv("KESTRA_SOURCE_DIR");
        std::string text = test_support::ReadFileText(std::string(source ? source : ".") + "/scripts/" + name);
        for (size_t at; (at = text.find("@PORT@")) != std::string::npos;) text.replace(at, 6, std::to_string(port));
        const std::string path = folder + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    // That script cut before `marker`, with `tail` in its place, saved as folder/file.
    std::string CutScript(const std::string& name, uint16_t port, const std::string& folder, const std::string& marker,
                          const std::string& tail, const std::string& file) {
        std::string text = test_support::ReadFileText(Script(name, port, folder));
        text.resize(text.find(marker));
        const std::string path = folder + "/" + file;
        std::ofstream(path) << text << tail;
        return path;
    }
    // One program: its own settings folder, frames and a time limit.
    test_support::KdataRun Run(const std::string& who, const std::string& script, const std::string& env) {
        const std::string folder = *root_ + "/" + who;
        fs::create_directories(folder + "/frames");
        return test_support::RunTool(
            "kestra2", folder, {"--data", *root_ + "/data", "--play", script, "--frames", folder + "/frames"},
            "timeout 120 env -u DISPLAY -u WAYLAND_DISPLAY KESTRA_VIDEO=headless KESTRA_AUDIO=headless "
            "KESTRA_CONFIG_DIR=" + test_support::ShellQuote(folder) + " " + env);
    }
    std::string Folder(const std::string& who) {
        const std::string folder = *root_ + "/" + who;
        fs::create_directories(folder + "/frames");
        return folder;
    }
    bool Frame(const std::string& who, const std::string& name) {
        return fs::exists(*root_ + "/" + who + "/frames/" + name + ".png");
    }

    static inline std::string* root_ = nullptr;
    static inline bool ok_ = false;
};

TEST_F(ConnectionPlayTest, TheBrowserFindsAGameHostedHereWhosePlayersTalkOverTheMapAndPlayIt) {
    const uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    const std::string hostScript = Script("connect-host.play", port, Folder("tcp-host"));
    const std::string clientScript = Script("connect-client.play", port, Folder("tcp-client"));
    // The host on the real clock: its game stays up while the other looks.
    auto host = std::async(std::launch::async, [&] { return Run("tcp-host", hostScript, ""); });
    if (!SessionAnswers(port, 60)) {
        const auto hosted = host.get();
        FAIL() << "the host never answered on port " << port << " (status " << hosted.status << "): " << hosted.err;
    }
    // Both on the real clock: a client whose waits ran ahead would leave
    // before the host started the game.
    const auto client = Run("tcp-client", clientScript, "");
    const auto hosted = host.get();
    EXPECT_EQ(client.status, 0) << client.err;
    EXPECT_EQ(hosted.status, 0) << hosted.err;
    // The host takes him as a new player: he is not asked whether his hero may go.
    EXPECT_EQ(client.err.find("Join the game?"), std::string::npos) << client.err;
    for (const char* f : {"provider", "address", "browser-found", "address-again", "client-lobby", "client-mission"})
        EXPECT_TRUE(Frame("tcp-client", f)) << f;
    for (const char* f : {"host-lobby", "host-mission"}) EXPECT_TRUE(Frame("tcp-host", f)) << f;
}

// A game whose map already runs: the player who joins it from the browser
// goes into the map at once, with no map choice to wait in for a start
// that came before him.
TEST_F(ConnectionPlayTest, AGameAlreadyRunningIsJoinedFromTheBrowserStraightIntoTheMap) {
    const uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    const std::string host = CutScript("connect-host.play", port, Folder("running-host"), "until text 90000 hi from the client",
                                       "until text 30000 Four Crossings\nwait 1000\nclick 200 72\nwait 1000\n"
                                       "click 248 437\nuntil flags 0x1 60000\nframe running\nwait 40000\nquit\n",
                                       "running.play");
    const std::string client = CutScript("connect-client.play", port, Folder("running-client"),
                                         "until screen CMapSelectDialog 30000",
                                         "until flags 0x1 30000\nwait 1000\nframe mission\nquit\n", "late.play");
    auto hosted = std::async(std::launch::async, [&] { return Run("running-host", host, ""); });
    for (int i = 0; i < 900 && !Frame("running-host", "running"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!Frame("running-host", "running")) {
        const auto h = hosted.get();
        FAIL() << "the host's game never started (status " << h.status << "): " << h.err;
    }
    const auto joined = Run("running-client", client, "");
    EXPECT_EQ(joined.status, 0) << joined.err;
    EXPECT_TRUE(Frame("running-client", "mission"));
    EXPECT_EQ(hosted.get().status, 0);
}

// The browser's Create: in the map choice the host is his hero, as the
// players who join him are.
TEST_F(ConnectionPlayTest, AHostWhoChoseCreateIsHisHeroInTheMapChoice) {
    const uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    // Bran, the hero the script takes.
    const std::string path = CutScript("connect-host.play", port, Folder("create-host"),
                                       "until text 90000 hi from the client",
                                       "until text 30000 Bran\nframe lobby\nquit\n", "create.play");
    const auto run = Run("create-host", path, "");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Frame("create-host", "lobby"));
}

// A game the browser found is gone when the player joins it: a box over
// the browser says the connection could not be made.
TEST_F(ConnectionPlayTest, JoiningAGameThatWentSaysTheConnectionFailed) {
    const uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    const std::string hostFolder = Folder("gone-host"), clientFolder = Folder("gone-client");
    const std::string hostScript = Script("connect-host.play", port, hostFolder);
    std::string client = test_support::ReadFileText(Script("connect-client.play", port, clientFolder));
    client.resize(client.find("click 477 372"));
    client +=
        "click 150 146\n"
        "wait 300\n"
        "frame chosen\n"
        // The test ends the host meanwhile.
        "wait 4000\n"
        "click 246 372\n"
        "until screen CMessageBox 20000\n"
        "frame refused\n"
        "quit\n";
    const std::string clientScript = clientFolder + "/gone.play";
    std::ofstream(clientScript) << client;
    const auto env = [](const std::string& folder) {
        return std::vector<std::string>{"KESTRA_VIDEO=headless", "KESTRA_AUDIO=headless", "KESTRA_CONFIG_DIR=" + folder};
    };
    const auto args = [&](const std::string& script, const std::string& folder) {
        return std::vector<std::string>{"--data", *root_ + "/data", "--play", script, "--frames", folder + "/frames"};
    };
    network_test::Process host, player;
    ASSERT_TRUE(host.Start("kestra2", args(hostScript, hostFolder), hostFolder, hostFolder + "/out", hostFolder + "/err",
                           env(hostFolder), false));
    ASSERT_TRUE(SessionAnswers(port, 60)) << "the host never answered on port " << port << ": " << host.Err();
    ASSERT_TRUE(player.Start("kestra2", args(clientScript, clientFolder), clientFolder, clientFolder + "/out",
                             clientFolder + "/err", env(clientFolder), false));
    for (int i = 0; i < 600 && !Frame("gone-client", "chosen") && player.Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(Frame("gone-client", "chosen")) << player.Err();
    host.Kill();
    EXPECT_EQ(player.Wait(std::chrono::seconds(90)), 0) << player.Err();
    EXPECT_TRUE(Frame("gone-client", "refused")) << player.Err();
}

// A session port another program holds: the host and the dedicated server
// set up in the dialogs say that the server cannot start, and the dialogs
// come again, rather than going on with a game nobody can reach.
TEST_F(ConnectionPlayTest, ASessionThatCannotBeOfferedIsSaidAndTheDialogsComeAgain) {
    const test_support::LoopbackPort busy(true);
    ASSERT_NE(busy.Port(), 0);
    const std::string port = std::to_string(busy.Port());
    const std::string address = "type 127.0.0.1:" + port + "\nwait 100\nclick 194 307\n";
    const std::string told = "until screen CMessageBox 20000\nframe refused\nclick 320 275\n";
    std::string host = test_support::ReadFileText(Script("connect-host.play", busy.Port(), Folder("busy-host")));
    host.resize(host.find("click 364 372") + std::string("click 364 372\n").size());
    const struct {
        const char* who;
        std::string script;
        std::vector<std::string> args;
        const char* again;
    } cases[] = {
        {"busy-host", host + told + "until screen CServerBrowserDialog 20000\nframe again\nquit\n", {}, "browser"},
        {"busy-dedicated",
         "until screen CProviderDialog 30000\nwait 300\nclick 194 340\nuntil screen CConnectDialog\nwait 300\n" + address +
             told + "until screen CConnectDialog 20000\nframe again\nquit\n",
         {"-startserver"}, "address dialog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        const std::string folder = Folder(c.who);
        const std::string script = folder + "/busy.play";
        std::ofstream(script) << c.script;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--data", *root_ + "/data", "--play", script, "--frames", folder + "/frames"});
        network_test::Process run;
        ASSERT_TRUE(run.Start("kestra2", args, folder, folder + "/out", folder + "/err",
                              {"KESTRA_VIDEO=headless", "KESTRA_AUDIO=headless", "KESTRA_CONFIG_DIR=" + folder}, false));
        EXPECT_EQ(run.Wait(std::chrono::seconds(90)), 0) << run.Err();
        EXPECT_NE(run.Err().find("the session cannot be offered on port " + port), std::string::npos) << run.Err();
        EXPECT_TRUE(Frame(c.who, "again")) << "the " << c.again << " again";
    }
}

TEST_F(ConnectionPlayTest, TheSerialDialogHostsAndConnectsOverAPseudoTerminalCable) {
    test_support::PtyCable cable;
    ASSERT_TRUE(cable.Ok()) << "no pseudo-terminal";
    const std::string hostScript = Script("serial-host.play", 0, Folder("serial-host"));
    const std::string clientScript = Script("serial-client.play", 0, Folder("serial-client"));
    auto host = std::async(std::launch::async, [&] {
        return Run("serial-host", hostScript, "KESTRA_COM1=" + test_support::ShellQuote(cable.End(0)));
    });
    const auto client =
        Run("serial-client", clientScript, "KESTRA_COM1=" + test_support::ShellQuote(cable.End(1)));
    const auto hosted = host.get();
    EXPECT_EQ(client.status, 0) << client.err;
    EXPECT_EQ(hosted.status, 0) << hosted.err;
    EXPECT_GT(cable.Carried(), 0u);
    // The host took him as a new player: he is not asked whether his hero may go.
    EXPECT_EQ(client.err.find("Join the game?"), std::string::npos) << client.err;
    for (const char* f : {"serial-dialog", "serial-after"}) EXPECT_TRUE(Frame("serial-client", f)) << f;
    EXPECT_TRUE(Frame("serial-host", "hosted"));
}

// Nobody at the other end of the cable: the small box says no game was
// found, and Esc there is the box's (it stops a search), not the file menu's.
TEST_F(ConnectionPlayTest, EscInTheSerialSearchBoxStaysWithTheBox) {
    test_support::PtyCable cable;
    ASSERT_TRUE(cable.Ok()) << "no pseudo-terminal";
    // The search gives up after 3 s inside the program's own wait.
    const std::string path = CutScript("serial-client.play", 0, Folder("serial-alone"), "# The search and the join",
                                       "wait 1000\n"
                                       "frame none-found\n"
                                       "key esc\n"
                                       "wait 500\n"
                                       "frame after-esc\n"
                                       "expect screen CServerBrowserDialog\n"
                                       "expect flags 0x8\n"
                                       "quit\n",
                                       "alone.play");
    const auto run = Run("serial-alone", path, "KESTRA_COM1=" + test_support::ShellQuote(cable.End(0)));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Frame("serial-alone", "after-esc"));
}

}  // namespace
