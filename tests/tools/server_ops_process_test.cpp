// kestra-server as a process on 127.0.0.1 against hostile peers and a busy
// operator: raw peers that speak the protocol forge log lines, save, ask for
// the map's checksum, send a bad byte and come back on a second link, while
// a kestra-bot keeps playing; the operator's typos, bans and full server.
#include <sys/select.h>

#include <fstream>

#include "net/commands.h"
#include "net/messages.h"
#include "net/net_block.h"
#include "platform/file.h"
#include "tests/tools/server_process_fixture.h"

using namespace server_process;
using namespace std::chrono_literals;

namespace {

// A peer that speaks the wire form itself: blocks of messages out, the
// server's stream decoded with the game's own message classes.
class RawPeer {
public:
    struct In {
        uint8_t command = 0;
        uint32_t value = 0;
        std::string text;
    };
    explicit RawPeer(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawPeer() { ::close(fd_); }
    bool Connected() const { return connected_; }

    // The messages in one block, each request followed by a segment.
    void Send(std::initializer_list<NetMessage*> messages) {
        std::vector<uint8_t> payload;
        NetByteSink sink(payload);
        uint8_t segments = 0;
        for (NetMessage* m : messages) {
            m->Write(sink);
            MsgNewSegment end;
            end.command = kSegmentCommand;
            end.value = 1;
            end.Write(sink);
            ++segments;
        }
        SendRaw(payload, segments);
    }
    void SendRaw(const std::vector<uint8_t>& payload, uint8_t segments) {
        std::vector<uint8_t> block(8, 0);
        block[0] = static_cast<uint8_t>(payload.size());
        block[1] = static_cast<uint8_t>(payload.size() >> 8);
        block[7] = segments;
        block.insert(block.end(), payload.begin(), payload.end());
        ::send(fd_, block.data(), block.size(), MSG_NOSIGNAL);
    }
    bool Login(const std::string& name, const std::string& password) {
        MsgText pw;
        pw.command = CM_Password;
        pw.SetText(name + '\x01' + password);
        Send({&pw});
        return WaitFor(GM_Hello);
    }
    void Join(const std::string& name, uint32_t a = 1, uint32_t b = 1) {
        MsgJoin join;
        join.command = CM_Join;
        join.joinValueA = a;
        join.joinValueB = b;
        join.SetPlayerName(name);
        Send({&join});
    }
    // Reads until a message of that command came (true) or the time ran out
    // or the server closed (false).
    bool WaitFor(uint8_t command, std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (size_t seen = 0;; ) {
            for (; seen < got.size(); ++seen)
                if (got[seen].command == command) return true;
            if (closed || std::chrono::steady_clock::now() >= end) return false;
            Pump(20ms);
        }
    }
    const In* Find(uint8_t command) const {
        for (const In& m : got)
            if (m.command == command) return &m;
        return nullptr;
    }
    // True when the server closed the connection within the time.
    bool ClosedWithin(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!closed && std::chrono::steady_clock::now() < end) Pump(20ms);
        return closed;
    }

    std::vector<In> got;
    bool closed = false;

private:
    void Pump(std::chrono::milliseconds wait) {
        fd_set read;
        FD_ZERO(&read);
        FD_SET(fd_, &read);
        timeval t{0, static_cast<suseconds_t>(wait.count() * 1000)};
        if (::select(fd_ + 1, &read, nullptr, nullptr, &t) <= 0) return;
        uint8_t buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            closed = true;
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (payloadLeft_ == 0) {
                header_[headerBytes_++] = buf[i];
                if (headerBytes_ == 8) {
                    payloadLeft_ = header_[0] | header_[1] << 8;
                    headerBytes_ = 0;
                }
                continue;
            }
            stream_.push_back(buf[i]);
            --payloadLeft_;
        }
        Decode();
    }
    // Whole messages off the front of the stream; a cut one waits for more.
    void Decode() {
        size_t used = 0;
        while (used < stream_.size()) {
            NetSpanSource in(stream_.data() + used + 1, stream_.size() - used - 1);
            const uint8_t command = stream_[used];
            const DecodeResult r = DecodeNetMessage(command, in, DecodeOrigin{false, 0, 0});
            if (r.status == DecodeStatus::Truncated || !r.message) break;
            In m;
            m.command = command;
            if (auto* t = dynamic_cast<MsgText*>(r.message)) m.value = t->value, m.text = t->Text();
            if (auto* p = dynamic_cast<MsgParams*>(r.message)) m.value = p->value1;
            got.push_back(m);
            used = stream_.size() - in.Remaining();
        }
        stream_.erase(stream_.begin(), stream_.begin() + static_cast<long>(used));
    }

    int fd_ = -1;
    bool connected_ = false;
    uint8_t header_[8] = {};
    int headerBytes_ = 0;
    int payloadLeft_ = 0;
    std::vector<uint8_t> stream_;
};

uint32_t WordSum(const std::vector<uint8_t>& bytes) {
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); ++i) sum += uint32_t{bytes[i]} << (8 * (i % 4));
    return sum;
}

class ServerOpsTest : public ServerProcessTest {
protected:
    void SetUp() override {
        ServerProcessTest::SetUp();
        std::string passwords;
        for (const char* n : {"Ann", "Eve", "Mal", "griefer", "Ros"}) passwords += std::string(n) + "\npw\n-\n-\n";
        work.Write("passbase.txt", passwords);
    }
    pid_t StartPlayer(const std::string& name, const std::string& script) {
        work.Write(name + ".script", script);
        return StartBot(name, {"--port", std::to_string(gamePort), "--name", name, "--password", "pw",
                                                  "--script", work / (name + ".script"), "--timeout-ms", "15000"});
    }
};

TEST_F(ServerOpsTest, HostilePeersFailWhileAPlayerKeepsPlaying) {
    // A typo above the bans.
    work.Write("server.cfg", "[settings]\nlogfile=server.log\nmaxplayres=8\n[bannedplayers]\ngriefer\n[maps]\n"
                             "demo_small.alm\n");
    Start({"-cfg", "server.cfg", "--data", "data", "-ip", "127.0.0.1", "--port", "0", "--status-port", "0"});
    ASSERT_TRUE(Ports()) << Out() << Err();
    EXPECT_NE(Err().find("server.cfg: line 3: key \"maxplayres\" unknown"), std::string::npos) << Err();
    EXPECT_EQ(Out().find("has one player slot"), std::string::npos) << Out();

    const pid_t ann = StartPlayer("Ann", "hero\nenter\nwait 16\nmove 30 30\nwait 96\nsay still here\n"
                                      "expect chat Ann: still here\nwait 16\nleave\n");

    // The ban below the bad line holds.
    RawPeer griefer(gamePort);
    ASSERT_TRUE(griefer.Login("griefer", "pw"));
    griefer.Join("griefer");
    ASSERT_TRUE(griefer.WaitFor(GM_ConnectionNotice));
    EXPECT_EQ(griefer.Find(GM_ConnectionNotice)->value, 2u);

    // A name with a line break is refused; a chat line with one stays one line.
    RawPeer mal(gamePort);
    ASSERT_TRUE(mal.Login("Mal", "pw"));
    mal.Join("Mal\nServer closed");
    ASSERT_TRUE(mal.WaitFor(GM_ConnectionNotice));
    EXPECT_EQ(mal.Find(GM_ConnectionNotice)->value, 1u);
    EXPECT_TRUE(mal.ClosedWithin(3s));

    RawPeer eve(gamePort);
    ASSERT_TRUE(eve.Login("Eve", "pw"));
    eve.Join("Eve", 5, 6);
    ASSERT_TRUE(eve.WaitFor(GM_ReportNewPlayer));
    MsgText chat;
    chat.command = CM_Chat;
    chat.SetText("hi\nPlayer Ann disconnected.");
    // Saves: a path, and a plain name from a player who is not the host.
    MsgText save("../x");
    save.command = CM_SaveGame;
    MsgText plainSave("x");
    plainSave.command = CM_SaveGame;
    MsgParams checksum;
    checksum.command = CM_MapChecksum;
    eve.Send({&chat, &save, &plainSave, &checksum});
    ASSERT_TRUE(eve.WaitFor(GM_MapCheck));
    EXPECT_EQ(eve.Find(GM_MapCheck)->value, WordSum(platform::ReadWholeFile(work / "data/scenario/demo_small.alm")));
    EXPECT_EQ(eve.Find(GM_MapCheck)->text, "demo_small.alm");

    // Eve comes back on a second link: the first is told and closed.
    RawPeer eve2(gamePort);
    ASSERT_TRUE(eve2.Login("Eve", "pw"));
    eve2.Join("Eve", 5, 6);
    ASSERT_TRUE(eve2.WaitFor(GM_ReportNewPlayer));
    EXPECT_TRUE(eve.WaitFor(GM_ConnectionNotice));
    EXPECT_TRUE(eve.ClosedWithin(3s));
    EXPECT_FALSE(eve2.closed);

    // One bad byte: one line, naming the connection.
    RawPeer bad(gamePort);
    ASSERT_TRUE(bad.Login("Ros", "pw"));
    bad.SendRaw({0xFF, kSegmentCommand, 1, 0, 0, 0}, 1);
    EXPECT_TRUE(bad.ClosedWithin(3s));

    EXPECT_EQ(WaitBot(ann), 0) << test_support::ReadFileText(work / "Ann.out") << test_support::ReadFileText(work / "Ann.err")
                               << Out();
    EXPECT_TRUE(LogHasWithin("Player Ann left (account Ann, 127.0.0.1)", 3s)) << Out();
    ::kill(pid, SIGTERM);
    EXPECT_EQ(Wait(), 0) << Err();

    const std::string log = test_support::ReadFileText(work / "server.log");
    const std::string console = Out();
    for (const std::string* text : {&log, &console}) {
        SCOPED_TRACE(text == &log ? "log file" : "console");
        EXPECT_NE(text->find("Player Ann joined (account Ann, 127.0.0.1)."), std::string::npos) << *text;
        EXPECT_NE(text->find("Illegal player Mal\\x0AServer closed"), std::string::npos) << *text;
        EXPECT_NE(text->find("Eve: hi\\x0APlayer Ann disconnected."), std::string::npos) << *text;
        EXPECT_EQ(text->find("\nPlayer Ann disconnected."), std::string::npos) << *text;
        EXPECT_EQ(text->find("Server closed\n"), text->rfind("Server closed\n")) << "only the real one, at the end";
        EXPECT_NE(text->find("command 7: save from a player who is not the host"), std::string::npos) << *text;
        EXPECT_NE(text->find("Player Eve: the connection from 127.0.0.1 is replaced"), std::string::npos) << *text;
        size_t badLines = 0;
        for (size_t at = text->find("a command byte without a layout (255)"); at != std::string::npos;
             at = text->find("a command byte without a layout", at + 1))
            ++badLines;
        EXPECT_EQ(badLines, 1u) << *text;
        EXPECT_EQ(text->find("unknown cmd type"), std::string::npos) << *text;
    }
    EXPECT_FALSE(std::filesystem::exists(work / "x.sav"));
    EXPECT_FALSE(std::filesystem::exists(work / "saves"));
}

TEST_F(ServerOpsTest, AMapOfOnePlayerSlotIsServedWithAWarning) {
    work.Write("data/scenario/demo_one.alm",
               kit::BuildMapFile(kit::ReadMapSource(SourceDir() + "/data/maps/demo_small.json")));
    Start({"-map", "demo_one.alm", "--data", "data", "-ip", "127.0.0.1", "--port", "0", "--status-port", "0"});
    ASSERT_TRUE(Ports()) << Out() << Err();
    EXPECT_NE(Out().find("demo_one.alm has one player slot: a single-player map"), std::string::npos) << Out();
    ::kill(pid, SIGTERM);
    EXPECT_EQ(Wait(), 0) << Err();
}

TEST_F(ServerOpsTest, TheConsoleSavesIntoTheSaveFolderUnderAPlainName) {
    work.Write("console.txt", std::string("save night\nsave ../x\nhello\n"));
    input = "console.txt";
    Start({"-map", "demo_small.alm", "--data", "data", "-ip", "127.0.0.1", "--port", "0", "--status-port", "0"});
    ASSERT_TRUE(Ports()) << Out() << Err();
    EXPECT_TRUE(LogHasWithin("\"hello\" is not a command", 5s)) << Out();
    ::kill(pid, SIGTERM);
    EXPECT_EQ(Wait(), 0) << Err();
    EXPECT_NE(Out().find("Saving to: saves/night.sav"), std::string::npos) << Out();
    EXPECT_NE(Out().find("Save refused: \"../x\""), std::string::npos) << Out();
    EXPECT_TRUE(std::filesystem::exists(work / "saves/night.sav"));
    EXPECT_FALSE(std::filesystem::exists(work / "x.sav"));
}

// Resident memory of a process in KiB (0 when it cannot be read).
long ResidentKiB(pid_t process) {
    std::ifstream in("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Sixteen players keep playing while eight hostile peers come and go for
// the whole run: silent links, wrong passwords, garbage and bad bytes (the
// server is full, so most are turned away at the door). Every player ends
// its script, the ticks come on time, and the server's memory stays flat.
// KESTRA_LOAD_SECONDS makes it the long run (bench/soak_server).
TEST_F(ServerOpsTest, SixteenPlayersKeepPlayingThroughEightHostilePeers) {
    const char* secondsText = std::getenv("KESTRA_LOAD_SECONDS");
    const int seconds = secondsText ? std::max(12, std::atoi(secondsText)) : 24;
    constexpr int kPlayers = 16;
    std::string passwords;
    for (int i = 0; i < kPlayers; ++i) passwords += "P" + std::to_string(i) + "\npw\n-\n-\n";
    work.Write("passbase.txt", passwords);
    Start({"-map", "demo_small.alm", "--data", "data", "-ip", "127.0.0.1", "--port", "0", "--status-port", "0"});
    ASSERT_TRUE(Ports()) << Out() << Err();

    // Each round is two seconds of ticks.
    const int rounds = std::max(1, (seconds - 4) / 2);
    std::vector<pid_t> players;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPlayers; ++i) {
        std::string script = "hero\nenter\n";
        for (int r = 0; r < rounds; ++r)
            script += "move " + std::to_string(20 + (i + r) % 12) + " " + std::to_string(20 + r % 12) +
                      "\nwait 16\nsay round " + std::to_string(r) + "\nwait 16\n";
        script += "leave\n";
        players.push_back(StartPlayer("P" + std::to_string(i), script));
    }
    // The players first: a hostile peer holding a slot would keep one out.
    ASSERT_EQ(StatusCountBecomes(kPlayers), kPlayers);
    std::this_thread::sleep_for(2s);
    const long early = ResidentKiB(pid);
    const auto end = start + std::chrono::seconds(seconds);
    int rounds8 = 0;
    while (std::chrono::steady_clock::now() < end) {
        std::vector<std::unique_ptr<RawPeer>> peers;
        for (int k = 0; k < 8; ++k) {
            peers.push_back(std::make_unique<RawPeer>(gamePort));
            RawPeer& p = *peers.back();
            switch (k % 4) {
                case 0: break;  // silent
                case 1: {
                    MsgText pw;
                    pw.command = CM_Password;
                    pw.SetText("P0\x01nope");
                    p.Send({&pw});
                    break;
                }
                case 2: {
                    std::vector<uint8_t> junk(300);
                    for (size_t b = 0; b < junk.size(); ++b) junk[b] = static_cast<uint8_t>(b * 97 + rounds8);
                    p.SendRaw(junk, 7);
                    break;
                }
                case 3: p.SendRaw({0xC8, kSegmentCommand, 1, 0, 0, 0}, 1); break;
            }
        }
        std::this_thread::sleep_for(250ms);
        ++rounds8;
    }
    const long late = ResidentKiB(pid);
    for (int i = 0; i < kPlayers; ++i)
        EXPECT_EQ(WaitBot(players[i], 60s), 0) << "P" << i << "\n"
                                               << test_support::ReadFileText(work / ("P" + std::to_string(i) + ".err"));
    // Every round waited 32 ticks, two seconds; late ticks would stretch it.
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, 2.0 * rounds * 1.25 + 8) << "the ticks fell behind";
    EXPECT_GT(rounds8, 0);
    ASSERT_GT(early, 0);
    EXPECT_LE(late, early + early / 10) << "RSS " << early << " KiB after the start, " << late << " KiB at the end";
    EXPECT_NE(Out().find("refused: the server is full"), std::string::npos);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(Wait(), 0) << Err();
}

}  // namespace
