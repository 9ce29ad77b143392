// libs: net
// A bounded loopback soak of the TCP transport: 64 peers connect, talk,
// misbehave and leave again while the server goes on serving the good ones.
//   soak_net [seconds]   (default 5)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/hl_driver.h"
#include "net/ll_driver.h"
#include "net/messages.h"
#include "platform/log.h"

namespace {

using platform::IoResult;
using platform::Socket;
using platform::SocketAddress;
using SteadyClock = std::chrono::steady_clock;

constexpr int kPeers = 64;
constexpr int kServerSlots = 48;  // fewer than the peers, so some are refused

enum class Kind { Valid, BadHeader, Garbage, Flood };

const char* KindName(Kind k) {
    switch (k) {
    case Kind::Valid: return "valid";
    case Kind::BadHeader: return "bad header";
    case Kind::Garbage: return "garbage";
    case Kind::Flood: return "flood";
    }
    return "?";
}

struct PeerTotals {
    std::atomic<uint64_t> sessions{0};
    std::atomic<uint64_t> segmentsSent{0};
    std::atomic<uint64_t> bytesAnswered{0};
};

std::vector<uint8_t> Header(uint16_t length, uint8_t segments) {
    std::vector<uint8_t> h(8, 0);
    h[0] = static_cast<uint8_t>(length);
    h[1] = static_cast<uint8_t>(length >> 8);
    h[7] = segments;
    return h;
}

// One segment message (command 100 and its 32-bit value) in its own block.
std::vector<uint8_t> SegmentPacket(uint32_t value) {
    std::vector<uint8_t> p = Header(kSegmentMessageSize, 1);
    p.push_back(kSegmentCommand);
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return p;
}

std::vector<uint8_t> Traffic(Kind kind, int step, std::mt19937& rng) {
    switch (kind) {
    case Kind::Valid:
        return SegmentPacket(static_cast<uint32_t>(step));
    case Kind::BadHeader:
        // Behaves for a while, then announces more than a block holds.
        return step < 5 ? SegmentPacket(1) : Header(static_cast<uint16_t>(kBlockPayload + 1 + rng() % 1000), 0);
    case Kind::Garbage: {
        uint16_t n = static_cast<uint16_t>(1 + rng() % kBlockPayload);
        std::vector<uint8_t> p = Header(n, static_cast<uint8_t>(rng() % 4));
        for (int i = 0; i < n; ++i) p.push_back(static_cast<uint8_t>(rng()));
        return p;
    }
    case Kind::Flood: {
        // Full blocks that never end a segment: they only pile up.
        std::vector<uint8_t> all;
        for (int b = 0; b < 32; ++b) {
            std::vector<uint8_t> p = Header(kBlockPayload, 0);
            p.resize(8 + kBlockPayload, 0x20);
            p[8] = 15;  // a text message that never ends here
            all.insert(all.end(), p.begin(), p.end());
        }
        return all;
    }
    }
    return {};
}

void RunPeer(Kind kind, uint16_t port, SteadyClock::time_point end, uint32_t seed, PeerTotals& totals) {
    std::mt19937 rng(seed);
    while (SteadyClock::now() < end) {
        Socket s = Socket::OpenTcp();
        if (!s.Connect({SocketAddress::kLoopback, port})) {
            platform::Sleep(5);
            continue;
        }
        s.SetReceiveTimeout(2);
        s.SetSendTimeout(200);
        ++totals.sessions;
        int steps = 20 + static_cast<int>(rng() % 200);
        for (int i = 0; i < steps && SteadyClock::now() < end; ++i) {
            std::vector<uint8_t> bytes = Traffic(kind, i, rng);
            if (s.SendAll(bytes.data(), bytes.size()) != IoResult::Ok) break;
            if (kind == Kind::Valid) ++totals.segmentsSent;
            uint8_t in[4096];
            size_t got = 0;
            IoResult r = s.ReceiveSome(in, sizeof in, &got);
            if (r == IoResult::Closed || r == IoResult::Error) break;
            totals.bytesAnswered += got;
            platform::Sleep(1 + rng() % 4);
        }
        s.Close();
        platform::Sleep(5 + rng() % 20);  // a player takes a moment to try again
    }
}

class DropCounter : public ConnectionListener {
public:
    void OnConnected(CHLDriver&, CBufferManager&) override { ++connected; }
    void OnDisconnected(CHLDriver&, CBufferManager& c) override {
        ++disconnected;
        if (c.HasProtocolError()) ++protocolDrops;
    }
    uint64_t connected = 0, disconnected = 0, protocolDrops = 0;
};

// Pumps the server and takes every message; returns how many it took.
uint64_t Serve(CHLDriver& driver) {
    uint64_t took = 0;
    driver.Pump();
    while (driver.Receive()) ++took;
    return took;
}

// The turn's segment to every connection, as the server's loop sends it.
// The flush is also what finds and frees the records of peers that left.
void Tick(CHLDriver& driver, uint32_t tick) {
    uint8_t segment[kSegmentMessageSize] = {kSegmentCommand, static_cast<uint8_t>(tick),
                                            static_cast<uint8_t>(tick >> 8), 0, 0};
    for (CBufferManager* c : driver.ActiveConnections()) {
        c->Write(segment, sizeof segment);
        c->CountSegment();
        c->Flush();
    }
}

// A last well-behaved peer after the storm: its segment must come through.
bool StillServing(CHLDriver& driver, uint16_t port) {
    Serve(driver);
    Tick(driver, 0);  // frees the slots of the peers that have left
    Serve(driver);
    Socket s = Socket::OpenTcp();
    if (!s.Connect({SocketAddress::kLoopback, port})) return false;
    std::vector<uint8_t> p = SegmentPacket(7);
    if (s.SendAll(p.data(), p.size()) != IoResult::Ok) return false;
    auto end = SteadyClock::now() + std::chrono::seconds(1);
    for (uint32_t tick = 0; SteadyClock::now() < end; ++tick) {
        if (Serve(driver) > 0) return true;
        Tick(driver, tick);
        platform::Sleep(1);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    if (seconds <= 0 || seconds > 3600) {
        std::fprintf(stderr, "soak_net: the time must be 0 to 3600 seconds, not \"%s\"\n", argv[1]);
        return 2;
    }
    // Thousands of refusals and drops are the point here, not news.
    std::atomic<uint64_t> logLines{0};
    platform::SetLogSink([&](platform::LogLevel, const std::string&) { ++logLines; });

    CHLDriver driver(1);
    CLlDriver server(CLlDriver::Guid{}, &driver);
    DropCounter drops;
    driver.SetTransport(&server);
    driver.SetListener(&drops);
    server.SetPorts(0, 0);
    ConnectionParams params{};
    std::strcpy(params.address, "127.0.0.1");
    if (!server.SetProvider(kProviderTcp) || !server.StartServer(kServerSlots, "soak", &params)) {
        std::fprintf(stderr, "soak_net: the server did not start: %s", server.LastWarning().c_str());
        return 1;
    }
    uint16_t port = server.BoundGamePort();

    auto end = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    PeerTotals totals[4];
    std::vector<platform::Thread> peers(kPeers);
    for (int i = 0; i < kPeers; ++i) {
        // Half the peers behave; the rest share the three ways of misbehaving.
        Kind kind = i % 2 == 0 ? Kind::Valid : static_cast<Kind>(1 + (i / 2) % 3);
        PeerTotals& t = totals[static_cast<int>(kind)];
        peers[i].Start([kind, port, end, i, &t] { RunPeer(kind, port, end, 1000u + static_cast<uint32_t>(i), t); });
    }

    uint64_t took = 0;
    uint32_t tick = 0;
    auto nextTick = SteadyClock::now();
    while (SteadyClock::now() < end) {
        took += Serve(driver);
        if (SteadyClock::now() >= nextTick) {
            Tick(driver, tick++);
            nextTick += std::chrono::milliseconds(20);
        }
        platform::Sleep(1);
    }
    for (platform::Thread& p : peers) p.Join();
    took += Serve(driver);
    bool serving = StillServing(driver, port);

    const CLlDriver::Counters& c = server.GetCounters();
    std::printf("soak_net: %.1f s, %d peers, %d server slots\n", seconds, kPeers, kServerSlots);
    for (int k = 0; k < 4; ++k)
        std::printf("  %-10s peers: %llu sessions\n", KindName(static_cast<Kind>(k)),
                    static_cast<unsigned long long>(totals[k].sessions.load()));
    std::printf("  valid segments sent %llu, answer bytes read %llu\n",
                static_cast<unsigned long long>(totals[0].segmentsSent.load()),
                static_cast<unsigned long long>(totals[0].bytesAnswered.load()));
    std::printf("  took %llu messages in %u ticks\n", static_cast<unsigned long long>(took), tick);
    std::printf("  connections accepted %u, refused %u (server full)\n", c.accepted.load(), c.refused.load());
    std::printf("  dropped: %u bad length, %llu protocol (garbage or flood), %u at a send (peer gone or stalled)\n",
                c.invalidHeaders.load(), static_cast<unsigned long long>(drops.protocolDrops), c.sendFailures.load());
    std::printf("  log lines %llu; still serving afterwards: %s\n", static_cast<unsigned long long>(logLines.load()),
                serving ? "yes" : "NO");
    server.Disconnect();
    platform::SetLogSink(nullptr);
    return serving ? 0 : 1;
}
