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
#include <array>
#include <chrono>
#include <functional>
#include <set>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/ll_driver.h"
#include "net/messages.h"
#include "net/net_block.h"
#include "tests/support/run_kdata.h"
#include "tools/kit/map_source.h"
#include "tools/kit/map_writer.h"
#include "tools/kit/picture_writer.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string SourceDir() {
    const char* d = std::getenv("KESTRA_SOURCE_DIR");
    return d ? d : ".";
}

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

// With input, the child's standard input is a pipe whose writing end it gets.
void Spawn(Child& child, std::vector<std::string> args, const std::string& dir, const std::vector<std::string>& env = {},
           int* input = nullptr) {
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
    int pipeEnds[2] = {-1, -1};
    if (input) {
        ASSERT_EQ(::pipe(pipeEnds), 0);
        posix_spawn_file_actions_adddup2(&files, pipeEnds[0], 0);
        posix_spawn_file_actions_addclose(&files, pipeEnds[1]);
    }
    posix_spawn_file_actions_addopen(&files, 1, (dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, (dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(posix_spawn(&child.pid, argv[0], &files, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&files);
    if (input) {
        ::close(pipeEnds[0]);
        *input = pipeEnds[1];
    }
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

// What a client wrote: its dump's sections and a frame's records, as lines
// of words.
using Lines = std::vector<std::vector<std::string>>;
Lines ReadLines(const std::string& path) {
    Lines out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (!w.empty()) out.push_back(w);
    }
    return out;
}
// The lines of one section of a dump ("entered" or "left").
Lines Section(const Lines& dump, const std::string& name) {
    Lines out;
    bool in = false;
    for (const auto& l : dump) {
        if (l.size() == 1 && (l[0] == "entered" || l[0] == "left")) {
            in = l[0] == name;
            continue;
        }
        if (in) out.push_back(l);
    }
    return out;
}
// "kind id picture x y" of the map objects (ids from 0x6000) a section holds.
std::set<std::string> MapObjects(const Lines& section) {
    std::set<std::string> out;
    for (const auto& l : section)
        if (l.size() == 5 && std::stoi(l[1]) >= 0x6000)
            out.insert(l[0] + " " + l[1] + (l[0] == "structure" ? " " + l[2] : "") + " " + l[3] + " " + l[4]);
    return out;
}

std::vector<std::string> Find(const Lines& lines, const std::string& head, const std::string& second = "") {
    for (const auto& l : lines)
        if (l[0] == head && (second.empty() || (l.size() > 1 && l[1] == second))) return l;
    return {};
}

// The records of the frame before the newest in dir (the newest may be
// being written), empty before the second.
Lines NewestRecords(const std::string& dir) {
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".txt") all.push_back(e.path().string());
    std::sort(all.begin(), all.end());
    return all.size() < 2 ? Lines{} : ReadLines(all[all.size() - 2]);
}

// A hand on a headless client's mouse, looking at its frame records: it
// clicks the hero's box, points four tiles right of it, reads the cell under
// the pointer and clicks there. It also notes what was drawn.
struct Hand {
    enum Stage { kFindHero, kSelected, kPointed, kSent } stage = kFindHero;
    std::string hero;
    int pointX = 0, pointY = 0;
    std::pair<int, int> target{-1, -1};
    size_t mostDrawn = 0;
    std::set<std::string> undrawn;  // units with a box in view but no body
    std::string seen;                // the last records, for a failure's message

    // The line to write to the client's input, or "".
    // The unit to click: the hero when empty.
    std::string unit;

    std::string Look(const Lines& records) {
        if (!records.empty()) seen.clear();
        for (const auto& l : records) {
            for (const auto& w : l) seen += w + " ";
            seen += "\n";
        }
        if (Find(records, "hero").size() == 2) hero = Find(records, "hero")[1];
        const std::string& mine = unit.empty() ? hero : unit;
        std::set<std::string> drawn;
        for (const auto& l : records)
            if (l[0] == "drawn") drawn.insert(l[1]);
        mostDrawn = std::max(mostDrawn, drawn.size());
        for (const auto& l : records)
            if (l[0] == "box" && l.size() == 7 && l[2] == "unit" && !drawn.count(l[1])) undrawn.insert(l[1]);
        const auto box = Find(records, "box", mine);
        if (stage == kFindHero && !mine.empty() && box.size() == 7 && drawn.count(mine)) {
            const int cx = (std::stoi(box[3]) + std::stoi(box[5])) / 2, cy = (std::stoi(box[4]) + std::stoi(box[6])) / 2;
            pointX = std::min(840, cx + 128);
            pointY = cy;
            stage = kSelected;
            return "click " + std::to_string(cx) + " " + std::to_string(cy);
        }
        if (stage == kSelected && !Find(records, "selected", mine).empty()) {
            stage = kPointed;
            return "move " + std::to_string(pointX) + " " + std::to_string(pointY);
        }
        const auto p = Find(records, "pointer");
        if (stage == kPointed && p.size() == 6 && std::stoi(p[1]) == pointX && std::stoi(p[2]) == pointY) {
            target = {std::stoi(p[4]), std::stoi(p[5])};
            stage = kSent;
            return "click " + std::to_string(pointX) + " " + std::to_string(pointY);
        }
        return "";
    }
};

void Say(int input, const std::string& line) {
    if (line.empty()) return;
    const std::string text = line + "\n";
    EXPECT_EQ(::write(input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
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
            if (m->command == CM_Move) {
                const auto& order = *static_cast<MsgUnitOrder*>(m);
                for (int i = 0; i < order.count; ++i) moves.push_back({order.unitIds[size_t(i)], order.x, order.y});
            }
            if (m->command == CM_HeroSettings) {
                // The new hero (a human picture) and one of his soldiers (the
                // raiders' picture) beside him, owned by the watcher.
                for (auto [id, x, y, picture] : {std::array<int, 4>{0x10, 20, 20, 33}, {0x11, 22, 28, 0}}) {
                    MsgUnitChange unit;
                    unit.unitId = static_cast<uint16_t>(id);
                    unit.AddWord(0, 40);
                    unit.AddWord(3, 40);
                    unit.AddWord(3, 0);
                    for (int b : {0, x, y}) unit.AddByte(4, static_cast<uint8_t>(b));
                    unit.AddByte(5, static_cast<uint8_t>(picture));
                    unit.AddByte(5, 0);
                    unit.AddByte(6, 1);
                    unit.target = 0;
                    g_serverDriver.Send(unit);
                }
                // On the map and in sight, as the entry shows them.
                for (uint16_t id : {uint16_t(0x10), uint16_t(0x11)}) {
                    g_objectIdMessage.command = GM_ReportUnitShown;
                    g_objectIdMessage.objectId = id;
                    g_objectIdMessage.target = 0;
                    g_serverDriver.Send(g_objectIdMessage);
                }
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
    std::vector<std::array<int, 3>> moves;  // unit, x, y of each move ordered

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
        // A client that ended closes its input; the write then fails plainly.
        ::signal(SIGPIPE, SIG_IGN);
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
              const std::function<void()>& whileRunning = nullptr, int* input = nullptr) {
        std::vector<std::string> args{Bin("kestra-client"), "--port", std::to_string(server.port), "--data",
                                      *data_ + "/data", "--password", "watch", "--chat", "hello"};
        args.insert(args.end(), extra.begin(), extra.end());
        Child child;
        Spawn(child, args, work_, env, input);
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
    // The hand clicks the soldier, then a free tile.
    Hand hand;
    hand.unit = std::to_string(0x11);
    int input = -1;
    EXPECT_EQ(Watch(server, {"--seconds", "10", "--frames", work_ + "/frames", "--every", "2", "--stdin"},
                    {"KESTRA_VIDEO=headless"}, [&] { Say(input, hand.Look(NewestRecords(work_ + "/frames"))); }, &input),
              0)
        << Err();
    ::close(input);
    EXPECT_EQ(Err().find("picture not found"), std::string::npos) << Err();
    EXPECT_GT(hand.mostDrawn, 0u) << "the soldier's body";
    ASSERT_EQ(hand.stage, Hand::kSent) << "the unit was never drawn with a box to click, or never selected; the last frame's records:\n"
        << hand.seen << Err();
    EXPECT_EQ(server.moves, (std::vector<std::array<int, 3>>{{0x11, hand.target.first, hand.target.second}}))
        << "one move of the soldier to the cell under the pointer";
    EXPECT_NE(hand.target, std::make_pair(0, 0));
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

class KestraServerJoin : public ClientProcess {
protected:
    // kestra-server on the map, in its own directory with the watcher's password.
    unsigned StartServer(Child& server, const std::string& map) {
        const std::string dir = work_ + "/server";
        fs::create_directories(dir);
        std::ofstream(dir + "/passbase.txt") << "watcher\nwatch\n-\n-\n";
        const fs::path previous = fs::current_path();
        fs::current_path(dir);
        Spawn(server, {Bin("kestra-server"), "-map", map, "--data", *data_ + "/data", "-ip", "127.0.0.1", "--port", "0",
                       "--status-port", "0"},
              dir);
        fs::current_path(previous);
        for (int i = 0; i < 400; ++i) {
            std::this_thread::sleep_for(25ms);
            const std::string out = test_support::ReadFileText(dir + "/out");
            const size_t at = out.find("game port ");
            if (at != std::string::npos && out.find('\n', at) != std::string::npos) return std::stoul(out.substr(at + 10));
            if (server.Poll() != -1) break;
        }
        ADD_FAILURE() << "kestra-server printed no game port: " << test_support::ReadFileText(dir + "/err");
        return 0;
    }
    std::vector<std::string> ClientArgs(unsigned port, const std::string& run) {
        return {Bin("kestra-client"), "--port", std::to_string(port), "--data", *data_ + "/data", "--password", "watch",
                "--frames", work_ + "/" + run, "--every", "2", "--dump", work_ + "/" + run + ".dump"};
    }
};

// A person's session on each demo map: kestra-server runs it, kestra-client
// joins, sees what the map holds, clicks its hero and a free tile, and the
// server walks the hero there; the same name comes back twice more.
TEST_F(KestraServerJoin, EntersEachDemoMapSelectsAndMovesAndComesBackUnderItsName) {
    ASSERT_TRUE(demoOk_);
    for (const std::string map : {"demo_small", "demo_large"}) {
        SCOPED_TRACE(map);
        work_ = *data_ + "/join-" + map;
        fs::create_directories(work_ + "/run1");
        Child server;
        const unsigned port = StartServer(server, map + ".alm");
        ASSERT_NE(port, 0u);

        Child client;
        int input = -1;
        std::vector<std::string> args = ClientArgs(port, "run1");
        for (const char* a : {"--stdin", "--seconds", "14"}) args.push_back(a);
        Spawn(client, args, work_, {"KESTRA_VIDEO=headless"}, &input);
        ASSERT_GE(input, 0);
        Hand hand;
        int status = -1;
        for (int i = 0; i < 3000 && status == -1; ++i) {
            std::this_thread::sleep_for(10ms);
            status = client.Poll();
            if (test_support::ReadFileText(work_ + "/out").find("entered: ") == std::string::npos) continue;
            Say(input, hand.Look(NewestRecords(work_ + "/run1")));
        }
        ::close(input);
        EXPECT_EQ(status, 0) << Err();
        const std::string err = Err();
        // Start-up's tables and the hero pictures they name are there.
        EXPECT_EQ(err.find("text table: no line"), std::string::npos) << err;
        EXPECT_EQ(err.find("picture not found"), std::string::npos) << err;
        const std::string out = test_support::ReadFileText(work_ + "/out");
        EXPECT_NE(out.find("entered: "), std::string::npos) << out << err;

        // What the client holds at entry is what the map holds: its
        // structures in kind, id and tile, and its units by id and tile (a
        // unit reported before the map would be made from another picture).
        // Needs the kit's unique ids for the demo maps (map object and map
        // unit numbers must not share an id): on demo_small the bridge and
        // unit 1 share 0x6001 until then.
        const kit::MapDescription source =
            kit::ReadMapSource(SourceDir() + "/data/maps/" + map + ".json");
        std::set<std::string> expected;
        for (const auto& o : source.objects)
            expected.insert("structure " + std::to_string(0x6000 + o.number) + " " + std::to_string(o.kind) + " " +
                            std::to_string(o.x / 256) + " " + std::to_string(o.y / 256));
        for (const auto& u : source.units)
            expected.insert("unit " + std::to_string(0x6000 + u.unitNumber) + " " + std::to_string(u.x / 256) + " " +
                            std::to_string(u.y / 256));
        const Lines dump = ReadLines(work_ + "/run1.dump");
        EXPECT_EQ(MapObjects(Section(dump, "entered")), expected);

        // Bodies are drawn: every unit with a box in view has its body drawn
        // in its side's colours. Needs the map loader's player colours and
        // the demo registries' rows for every kind the maps name.
        EXPECT_GT(hand.mostDrawn, 0u) << "no unit body was drawn";
        EXPECT_EQ(hand.undrawn, std::set<std::string>{}) << "units in view drawn without a body";

        // The click selected the hero and the server walked it to the tile.
        EXPECT_EQ(hand.stage, Hand::kSent) << "the unit was never drawn with a box to click, or never selected; the last frame's records:\n"
            << hand.seen;
        bool arrived = false;
        for (const auto& l : Section(dump, "left"))
            arrived = arrived || (l.size() == 5 && l[0] == "unit" && l[1] == hand.hero &&
                                  std::stoi(l[3]) == hand.target.first && std::stoi(l[4]) == hand.target.second);
        if (hand.stage == Hand::kSent) {
            EXPECT_TRUE(arrived) << "hero " << hand.hero << " is not on " << hand.target.first << "," << hand.target.second;
        }

        // A returning player gets his hero back and enters, twice.
        for (const char* run : {"run2", "run3"}) {
            fs::create_directories(work_ + "/" + run);
            std::vector<std::string> again = ClientArgs(port, run);
            for (const char* a : {"--seconds", "2"}) again.push_back(a);
            Child next;
            Spawn(next, again, work_, {"KESTRA_VIDEO=headless"});
            int rc = -1;
            for (int i = 0; i < 4000 && rc == -1; ++i) {
                std::this_thread::sleep_for(10ms);
                rc = next.Poll();
            }
            EXPECT_EQ(rc, 0) << run << ": " << Err();
            EXPECT_NE(test_support::ReadFileText(work_ + "/out").find("entered: "), std::string::npos) << run;
        }
        ::kill(server.pid, SIGTERM);
        for (int i = 0; i < 500 && server.Poll() == -1; ++i) std::this_thread::sleep_for(10ms);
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
