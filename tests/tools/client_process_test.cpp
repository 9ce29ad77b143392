// kestra-client as a process: its help and refusals, and a watch of a
// scripted server on 127.0.0.1 that greets, admits and names the demo map,
// headless with frames written, and under Xvfb in a real window.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/ll_driver.h"
#include "net/messages.h"
#include "net/net_block.h"
#include "tests/support/run_kdata.h"
#include "tools/kit/picture_writer.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string Bin(const char* name) {
    const char* bin = std::getenv("KESTRA_BINARY_DIR");
    return std::string(bin ? bin : ".") + "/bin/" + name;
}

struct Child {
    pid_t pid = -1;
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // The exit status once it ended, -1 while it runs, -2 when killed.
    int Poll() {
        int status = 0;
        if (pid <= 0 || ::waitpid(pid, &status, WNOHANG) != pid) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
};

void Spawn(Child& child, std::vector<std::string> args, const std::string& dir, const std::vector<std::string>& env = {}) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    auto overridden = [&](const std::string& entry) {
        if (entry.rfind("DISPLAY=", 0) == 0) return true;
        for (const auto& e : env)
            if (entry.rfind(e.substr(0, e.find('=') + 1), 0) == 0) return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!overridden(*e)) envText.push_back(*e);
    for (const auto& e : env) envText.push_back(e);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, (dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, (dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(posix_spawn(&child.pid, argv[0], &files, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&files);
}

// A port nothing listens on.
uint16_t ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The server side of a watch, driven from the test's main thread: it greets
// every connection, admits the join with a player report and the map's
// name, and ends a segment every 62 ms.
class ScriptedServer {
public:
    bool Start() {
        g_transport.SetOwner(&g_serverDriver);
        g_serverDriver.SetTransport(&g_transport);
        if (!g_transport.SetProvider(kProviderTcp)) return false;
        g_transport.SetPorts(0, 0);
        static ConnectionParams params{};
        std::snprintf(params.address, sizeof params.address, "127.0.0.1");
        if (!g_transport.StartServer(2, "scripted", &params)) return false;
        port = g_transport.BoundGamePort();
        return true;
    }
    ~ScriptedServer() {
        g_transport.ShutdownProvider();
        g_serverDriver.Pump();
        g_serverDriver.SetTransport(nullptr);
    }
    void Pass() {
        g_serverDriver.Pump();
        for (CBufferManager* c : g_serverDriver.ActiveConnections())
            if (greeted.insert(c).second) {
                Segment(c, GM_Hello, 7);
                Segment(c, GM_ReportNewSegment, 0);
            }
        while (NetMessage* m = g_serverDriver.Receive()) {
            if (m->command == CM_Password) passwords.emplace_back(static_cast<MsgText*>(m)->Text());
            if (m->command == CM_Chat) chats.emplace_back(static_cast<MsgText*>(m)->Text());
            if (m->command == CM_EnterMission) entered = true;
            if (m->command == CM_HeroSettings) {
                // The new hero: a human picture, owned by the watcher.
                MsgUnitChange hero;
                hero.unitId = 0x10;
                hero.AddWord(0, 40);
                hero.AddWord(3, 40);
                hero.AddWord(3, 0);
                for (uint8_t b : {uint8_t(0), uint8_t(20), uint8_t(20)}) hero.AddByte(4, b);
                hero.AddByte(5, 33);
                hero.AddByte(5, 0);
                hero.AddByte(6, 1);
                hero.target = 0;
                g_serverDriver.Send(hero);
                SegmentAll();
            }
            if (m->command != CM_Join) continue;
            joined = true;
            for (CBufferManager* c : g_serverDriver.ActiveConnections()) c->SetPlayerId(1);
            g_textMessage.command = GM_ReportNewPlayer;
            g_textMessage.target = 0;
            g_textMessage.value = 1 | 3u << 16;
            g_textMessage.SetText("watcher");
            g_serverDriver.Send(g_textMessage);
            g_textMessage.command = GM_LoadMap;
            g_textMessage.value = 0;
            g_textMessage.SetText("demo_small.alm");
            g_serverDriver.Send(g_textMessage);
            SegmentAll();
        }
        if (joined && std::chrono::steady_clock::now() >= next) {
            SegmentAll();
            next = std::chrono::steady_clock::now() + 62ms;
        }
    }

    uint16_t port = 0;
    bool joined = false, entered = false;
    std::vector<std::string> passwords, chats;

private:
    static void Segment(CBufferManager* c, uint8_t command, uint32_t value) {
        g_segmentMessage.command = command;
        g_segmentMessage.value = value;
        g_segmentMessage.target = 0;
        g_serverDriver.SendTo(c, g_segmentMessage);
        g_serverDriver.FlushAll();
    }
    void SegmentAll() {
        g_segmentMessage.command = GM_ReportNewSegment;
        g_segmentMessage.value = ++segment;
        g_segmentMessage.target = 0;
        g_serverDriver.Send(g_segmentMessage);
        g_serverDriver.FlushAll();
    }
    std::set<CBufferManager*> greeted;
    uint32_t segment = 0;
    std::chrono::steady_clock::time_point next{};
};

class ClientProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        data_ = new std::string(fs::temp_directory_path() / ("kestra-client-" + std::to_string(::getpid())));
        fs::create_directories(*data_);
        const auto demo = test_support::RunKdata(*data_, {"demo", *data_ + "/data"});
        demoOk_ = demo.status == 0;
    }
    static void TearDownTestSuite() {
        fs::remove_all(*data_);
        delete data_;
    }
    void SetUp() override {
        work_ = *data_ + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(work_ + "/frames");
    }
    std::string Err() const { return test_support::ReadFileText(work_ + "/err"); }

    // Runs the client against the scripted server until it ends.
    int Watch(ScriptedServer& server, std::vector<std::string> extra, const std::vector<std::string>& env,
              const std::function<void()>& whileRunning = nullptr) {
        std::vector<std::string> args{Bin("kestra-client"), "--port", std::to_string(server.port), "--data",
                                      *data_ + "/data", "--password", "watch", "--chat", "hello"};
        args.insert(args.end(), extra.begin(), extra.end());
        Child child;
        Spawn(child, args, work_, env);
        const auto end = std::chrono::steady_clock::now() + 90s;
        while (std::chrono::steady_clock::now() < end) {
            server.Pass();
            if (whileRunning && server.joined) whileRunning();
            const int status = child.Poll();
            if (status != -1) return status;
            std::this_thread::sleep_for(5ms);
        }
        return -3;
    }

    static std::string* data_;
    static bool demoOk_;
    std::string work_;
};

std::string* ClientProcess::data_ = nullptr;
bool ClientProcess::demoOk_ = false;

TEST_F(ClientProcess, AnswersHelpAndRefusesBadArgumentsAndAClosedPort) {
    const std::string client = test_support::ShellQuote(Bin("kestra-client"));
    struct Case {
        std::string args;
        int status;
        std::string err;
    } cases[] = {
        {"--help", 0, ""},
        {"--bogus 1", 1, "kestra-client: --bogus: unknown option\n"},
        {"--port 70000", 1, "kestra-client: --port: expected a number from 1 to 65535, got \"70000\"\n"},
        {"--data " + test_support::ShellQuote(*data_ + "/data") + " --port " + std::to_string(ClosedPort()), 1,
         "127.0.0.1:"},
        // Start-up's tables come first: a data set without them is named.
        {"--data . --port " + std::to_string(ClosedPort()), 1, "kestra-client: main\\text\\help.txt: "},
    };
    for (const Case& c : cases) {
        const std::string cmd = "cd " + test_support::ShellQuote(work_) + " && env -u DISPLAY " + client + " " + c.args +
                                " >out 2>err";
        const int rc = std::system(cmd.c_str());
        EXPECT_EQ(WEXITSTATUS(rc), c.status) << c.args;
        const std::string err = Err();
        if (c.status == 0) EXPECT_NE(test_support::ReadFileText(work_ + "/out").find("--frames DIR"), std::string::npos);
        else EXPECT_EQ(err.rfind(c.err, 0) == 0 || err.find(c.err) != std::string::npos, true) << err;
        EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

TEST_F(ClientProcess, WatchesAScriptedServerHeadlessAndWritesItsFrames) {
    ASSERT_TRUE(demoOk_);
    ScriptedServer server;
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(Watch(server, {"--seconds", "4", "--frames", work_ + "/frames", "--every", "2"}, {"KESTRA_VIDEO=headless"}),
              0)
        << Err();
    EXPECT_EQ(server.passwords, (std::vector<std::string>{std::string("watcher\x01watch")}));
    EXPECT_EQ(server.chats, (std::vector<std::string>{"hello"}));
    EXPECT_TRUE(server.entered) << "the hero came, the client entered";
    std::vector<fs::path> frames;
    for (const auto& e : fs::directory_iterator(work_ + "/frames"))
        if (e.path().extension() == ".png") frames.push_back(e.path());
    std::sort(frames.begin(), frames.end());
    ASSERT_GE(frames.size(), 2u);
    const kit::RgbaImage first = kit::ReadPng(frames.front().string());
    EXPECT_EQ(first.width, 1024);
    // The map the server named is drawn: the view is not black.
    int lit = 0;
    for (int y = 0; y < 768; y += 16)
        for (int x = 0; x < 864; x += 16) lit += first.At(x, y)[0] + first.At(x, y)[1] + first.At(x, y)[2] > 0;
    EXPECT_GT(lit, 54 * 48 / 2);
}

// The real server on the demo map: the client enters with a new hero, sees
// the players and its own units, and the computer sides' units move.
TEST_F(ClientProcess, WatchesKestraServerPlayTheDemoMap) {
    ASSERT_TRUE(demoOk_);
    const std::string serverDir = work_ + "/server";
    fs::create_directories(serverDir);
    std::ofstream(serverDir + "/passbase.txt") << "watcher\nwatch\n-\n-\n";
    // The server reads its password list from its working directory.
    Child server;
    const fs::path previous = fs::current_path();
    fs::current_path(serverDir);
    Spawn(server, {Bin("kestra-server"), "-map", "demo_small.alm", "--data", *data_ + "/data", "-ip", "127.0.0.1",
                   "--port", "0", "--status-port", "0"},
          serverDir);
    fs::current_path(previous);
    unsigned port = 0;
    for (int i = 0; i < 400 && port == 0; ++i) {
        std::this_thread::sleep_for(25ms);
        const std::string out = test_support::ReadFileText(serverDir + "/out");
        const size_t at = out.find("game port ");
        if (at != std::string::npos && out.find('\n', at) != std::string::npos) port = std::stoul(out.substr(at + 10));
        ASSERT_EQ(server.Poll(), -1) << test_support::ReadFileText(serverDir + "/err");
    }
    ASSERT_NE(port, 0u) << "kestra-server printed no game port";

    Child client;
    Spawn(client, {Bin("kestra-client"), "--port", std::to_string(port), "--data", *data_ + "/data", "--password",
                   "watch", "--seconds", "6", "--frames", work_ + "/frames", "--every", "16"},
          work_, {"KESTRA_VIDEO=headless"});
    int status = -1;
    for (int i = 0; i < 6000 && status == -1; ++i) {
        std::this_thread::sleep_for(10ms);
        status = client.Poll();
    }
    EXPECT_EQ(status, 0) << Err();
    const std::string out = test_support::ReadFileText(work_ + "/out");
    size_t players = 0, units = 0, own = 0, moved = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + std::min(out.size(), out.find("entered: ")), "entered: %zu players, %zu units, %zu own",
                          &players, &units, &own),
              3)
        << out << Err();
    EXPECT_GE(players, 2u) << "this client and the computer side";
    EXPECT_GE(own, 1u) << "the new hero";
    ASSERT_EQ(std::sscanf(out.c_str() + std::min(out.size(), out.find("left: ")),
                          "left: %zu players, %zu units, %zu own, %zu moved", &players, &units, &own, &moved),
              4)
        << out;
    EXPECT_GT(moved, 0u) << "the computer sides play";

    size_t frames = 0;
    for (const auto& e : fs::directory_iterator(work_ + "/frames")) frames += e.path().extension() == ".png";
    EXPECT_GE(frames, 3u);
    ::kill(server.pid, SIGTERM);
    for (int i = 0; i < 500 && server.pid > 0; ++i) {
        std::this_thread::sleep_for(10ms);
        if (server.Poll() != -1) break;
    }
}

// A person's window: the client opens it under Xvfb, and a screenshot of
// the display shows what the headless client draws.
TEST_F(ClientProcess, ShowsTheSamePictureInAWindowUnderXvfb) {
    ASSERT_TRUE(demoOk_);
    if (std::system("command -v Xvfb >/dev/null && command -v import >/dev/null") != 0)
        GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed";
    const std::string display = ":" + std::to_string(90 + ::getpid() % 500);
    Child xvfb;
    Spawn(xvfb, {"/usr/bin/env", "Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, work_);
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        std::this_thread::sleep_for(50ms);
        up = std::system(("DISPLAY=" + display + " xdpyinfo >/dev/null 2>&1 || DISPLAY=" + display +
                          " import -window root -crop 1x1+0+0 /dev/null >/dev/null 2>&1").c_str()) == 0;
        if (xvfb.Poll() != -1) break;
    }
    if (!up) GTEST_SKIP() << "Xvfb could not start on " << display;

    {
        ScriptedServer headless;
        ASSERT_TRUE(headless.Start());
        ASSERT_EQ(Watch(headless, {"--seconds", "2", "--frames", work_ + "/frames", "--every", "1"},
                        {"KESTRA_VIDEO=headless"}),
                  0)
            << Err();
    }

    ScriptedServer windowed;
    ASSERT_TRUE(windowed.Start());
    // Several shots a few hundred milliseconds apart: a loaded machine may
    // show the first frames late.
    std::vector<std::string> shots;
    auto started = std::chrono::steady_clock::now(), last = started;
    EXPECT_EQ(Watch(windowed, {"--seconds", "3"}, {"DISPLAY=" + display, "KESTRA_VIDEO=sdl", "ASAN_OPTIONS=detect_leaks=0"},
                    [&] {
                        const auto now = std::chrono::steady_clock::now();
                        if (shots.size() >= 6 || now - started < 1000ms || now - last < 300ms) return;
                        last = now;
                        const std::string path = work_ + "/shot" + std::to_string(shots.size()) + ".png";
                        if (std::system(("DISPLAY=" + display + " import -window root " + test_support::ShellQuote(path) +
                                         " >/dev/null 2>&1").c_str()) == 0)
                            shots.push_back(path);
                    }),
              0)
        << Err() << " (the display's own libraries leak at exit; the window's leaks are not checked)";
    ASSERT_FALSE(shots.empty());
    // The view's part of the screenshot matches one of the headless frames
    // (the water's frame follows the tick), up to the display's colour depth.
    int best = 1 << 30;
    for (const std::string& shotPath : shots) {
        const kit::RgbaImage screen = kit::ReadPng(shotPath);
        for (const auto& e : fs::directory_iterator(work_ + "/frames")) {
            if (e.path().extension() != ".png") continue;
            const kit::RgbaImage frame = kit::ReadPng(e.path().string());
            int differing = 0;
            // The pointer stands where each mouse is: the headless one at the
            // corner, the display's at the screen's centre where Xvfb puts it.
            auto pointer = [](int x, int y) {
                return (x < 40 && y < 40) || (x >= 504 && x < 552 && y >= 376 && y < 424);
            };
            for (int y = 0; y < 768 && y < screen.height; y += 4)
                for (int x = 0; x < 864 && x < screen.width; x += 4)
                    for (int k = 0; k < 3 && !pointer(x, y); ++k)
                        differing += std::abs(screen.At(x, y)[k] - frame.At(x, y)[k]) > 8;
            best = std::min(best, differing);
        }
    }
    EXPECT_EQ(best, 0);
}

}  // namespace
