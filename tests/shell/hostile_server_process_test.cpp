// A hostile server as a player meets it: kestra2 joins a kestra2 server through
// a relay in this test on 127.0.0.1 that passes the real session on and
// slips in offers and chunks of files named like the player's own (saves,
// the hall, settings, heroes, archives, paths out of the folder). None of
// them is written; the map the server runs still comes down once and is
// played.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <map>
#include <mutex>

#include "net/commands.h"
#include "net/messages.h"
#include "net/net_block.h"
#include "tests/shell/network_process_fixture.h"

namespace {

using namespace network_test;

// An offer of the named file with the server's sum, and its one chunk.
std::vector<uint8_t> OfferAndChunk(const std::string& name, const std::string& bytes) {
    MsgText offer;
    offer.command = GM_MapCheck;
    offer.value = 1;
    offer.SetText(name);
    MsgRecord chunk;
    chunk.command = GM_FileChunk;
    chunk.SetFileName(name);
    chunk.totalSize = chunk.length = static_cast<uint32_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), chunk.data.begin());
    return SegmentPacket({&offer, &chunk});
}

bool SendAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        p += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
}

bool ReceiveAll(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t got = ::recv(fd, p, n, 0);
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// One client's session with the server, passed on block by block; what
// the test queues goes to the client between two segments of the server.
class Relay {
public:
    ~Relay() {
        stop_ = true;
        for (int fd : {listen_, client_, server_})
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        if (down_.joinable()) down_.join();
        if (up_.joinable()) up_.join();
        for (int fd : {listen_, client_, server_})
            if (fd >= 0) ::close(fd);
    }
    uint16_t Start(uint16_t serverPort) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 1) != 0) return 0;
        socklen_t n = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n);
        down_ = std::thread([this, serverPort] { Down(serverPort); });
        return ntohs(a.sin_port);
    }
    void Queue(std::vector<uint8_t> packet) {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.push_back(std::move(packet));
    }
    bool Drained() {
        std::lock_guard<std::mutex> lock(mutex_);
        return queued_.empty();
    }

private:
    void Down(uint16_t serverPort) {
        client_ = ::accept(listen_, nullptr, nullptr);
        if (client_ < 0 || stop_) return;
        server_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(serverPort);
        if (::connect(server_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        up_ = std::thread([this] {
            uint8_t buffer[4096];
            for (;;) {
                const ssize_t got = ::recv(client_, buffer, sizeof buffer, 0);
                if (got <= 0 || !SendAll(server_, buffer, static_cast<size_t>(got))) break;
            }
            ::shutdown(server_, SHUT_RDWR);
        });
        bool atSegment = false;
        while (!stop_) {
            pollfd p{server_, POLLIN, 0};
            const int ready = ::poll(&p, 1, 50);
            if (atSegment) {
                std::lock_guard<std::mutex> lock(mutex_);
                for (const auto& packet : queued_) SendAll(client_, packet.data(), packet.size());
                queued_.clear();
            }
            if (ready <= 0) continue;
            uint8_t header[kPacketHeader];
            if (!ReceiveAll(server_, header, sizeof header)) break;
            std::vector<uint8_t> packet(header, header + kPacketHeader);
            packet.resize(kPacketHeader + (header[0] | header[1] << 8));
            if (!ReceiveAll(server_, packet.data() + kPacketHeader, packet.size() - kPacketHeader)) break;
            if (!SendAll(client_, packet.data(), packet.size())) break;
            // A block that ends a segment ends its messages too.
            atSegment = header[7] != 0;
        }
        ::shutdown(client_, SHUT_RDWR);
    }

    std::atomic<bool> stop_{false};
    int listen_ = -1, client_ = -1, server_ = -1;
    std::thread down_, up_;
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> queued_;
};

class HostileServerTest : public NetworkProcessTest {};

TEST_F(HostileServerTest, OffersOfThePlayersFilesAreRefusedAndTheServersMapStillComesAndIsPlayed) {
    Process server;
    const uint16_t port = StartServer(server, {"Ann"});
    ASSERT_NE(port, 0) << server.Out() << server.Err();
    // The player's folder with a save, a settings file and the hall of his
    // own beside the data's hero files and archives.
    const std::string install = Install("Ann");
    WriteText(install + "/game0001.sav", "a saved game");
    WriteText(install + "/settings.txt", "GameSpeed = dword 3\n");
    const std::vector<std::string> own = {"famehall.dat", "game0001.sav", "settings.txt", "11_0.k2c", "main.res",
                                          "world.res"};
    std::map<std::string, std::string> before;
    for (const std::string& name : own) before[name] = test_support::ReadFileText(install + "/" + name);
    const std::vector<std::string> escapes = {"../escaped.alm", "/tmp/escaped-kestra.alm", "..\\escaped.alm",
                                              "c:escaped.alm"};

    Relay relay;
    const uint16_t relayPort = relay.Start(port);
    ASSERT_NE(relayPort, 0);
    Process ann;
    ASSERT_TRUE(StartClient(ann, "Ann", relayPort, NewHeroScript("Annika", false) + "frame entered\nwait 3000\nquit\n",
                            {"--seconds", "120"}));
    // Once the server has let her in, the relay has its say.
    ASSERT_TRUE(server.OutHas("Player Annika joined", 60s)) << server.Out() << ann.Err();
    std::this_thread::sleep_for(1s);
    for (const std::string& name : own) relay.Queue(OfferAndChunk(name, "owned"));
    for (const std::string& name : escapes) relay.Queue(OfferAndChunk(name, "owned"));
    for (int i = 0; i < 200 && !relay.Drained(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(relay.Drained());

    EXPECT_EQ(ann.Wait(120s), 0) << ann.Err() << server.Out();
    EXPECT_TRUE(fs::exists(work_ + "/Ann-frames/entered.png")) << ann.Err();
    // Compared whole, printed by name only: archives are megabytes.
    for (const std::string& name : own)
        EXPECT_TRUE(test_support::ReadFileText(install + "/" + name) == before[name]) << name << " changed";
    EXPECT_FALSE(fs::exists(work_ + "/escaped.alm"));
    EXPECT_FALSE(fs::exists("/tmp/escaped-kestra.alm"));
    // The map the server runs, once, whole; nothing half-written anywhere.
    EXPECT_TRUE(test_support::ReadFileText(install + "/netmaps/demo_large.alm") ==
                test_support::ReadFileText(*root_ + "/data/demo_large.alm"));
    for (const auto& e : fs::recursive_directory_iterator(work_))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    // Each refused offer is one line of the client's.
    const std::string err = ann.Err();
    size_t refused = 0;
    for (size_t at = err.find("Report 191 refused"); at != std::string::npos; at = err.find("Report 191 refused", at + 1))
        ++refused;
    EXPECT_EQ(refused, own.size() + escapes.size()) << err;
    server.Type("#exit");
    EXPECT_EQ(server.Wait(20s), 0) << server.Out() << server.Err();
}

}  // namespace
