// libs: net
// A bounded loopback soak of the TCP transport: 64 peers connect, talk,
// misbehave and leave again while the server goes on serving the good ones.
// Every peer keeps count by kind; the run fails when a well-behaved peer is
// dropped or a segment it sent is not answered, or the server's count of
// what arrived differs from what the peers sent.
//   soak_net [seconds]   (default 5)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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
constexpr int kKinds = 4;
// A valid peer's segments carry this in their top byte; the server answers
// each with the same value. The server's turn segments stay below it.
constexpr uint32_t kEchoTag = 0xA5000000u;
constexpr char kHello[] = "soak: a well-behaved peer";
constexpr auto kAnswerWait = std::chrono::seconds(3);

enum class Kind { Valid, BadHeader, Garbage, Flood };

const char* KindName(int k) {
    switch (static_cast<Kind>(k)) {
    case Kind::Valid: return "valid";
    case Kind::BadHeader: return "bad header";
    case Kind::Garbage: return "garbage";
    case Kind::Flood: return "flood";
    }
    return "?";
}

// What the peers of one kind saw, from their side of the connection.
struct PeerTotals {
    std::atomic<uint64_t> sessions{0};
    std::atomic<uint64_t> refused{0};    // closed before the server said anything
    std::atomic<uint64_t> dropped{0};    // closed by the server after it had answered
    std::atomic<uint64_t> completed{0};  // ended by the peer itself
    // Valid peers only: segments of admitted sessions, and their answers.
    std::atomic<uint64_t> segmentsSent{0};
    std::atomic<uint64_t> echoes{0};
    std::atomic<uint64_t> unanswered{0};
};

std::vector<uint8_t> Header(uint16_t length, uint8_t segments) {
    std::vector<uint8_t> h(8, 0);
    h[0] = static_cast<uint8_t>(length);
    h[1] = static_cast<uint8_t>(length >> 8);
    h[7] = segments;
    return h;
}

void PutSegment(std::vector<uint8_t>& p, uint32_t value) {
    p.push_back(kSegmentCommand);
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One segment message (command 100 and its 32-bit value) in its own block;
// the first block of a valid session says hello before it.
std::vector<uint8_t> SegmentPacket(uint32_t value, bool hello = false) {
    std::vector<uint8_t> p = Header(0, 1);
    if (hello) {
        // A text message (any text command the server decodes): value 0,
        // length, the text and its zero byte. Built by hand: the message
        // prototypes belong to the server's thread.
        for (uint8_t b : {uint8_t{CM_Password}, uint8_t{0}, uint8_t{0}, uint8_t{0}, uint8_t{0},
                          static_cast<uint8_t>(sizeof kHello - 1)})
            p.push_back(b);
        for (char c : kHello) p.push_back(static_cast<uint8_t>(c));  // with its zero byte
    }
    PutSegment(p, value);
    const size_t length = p.size() - 8;
    p[0] = static_cast<uint8_t>(length);
    p[1] = static_cast<uint8_t>(length >> 8);
    return p;
}

std::vector<uint8_t> Traffic(Kind kind, int step, std::mt19937& rng) {
    switch (kind) {
    case Kind::Valid:
        return SegmentPacket(kEchoTag | static_cast<uint32_t>(step), step == 0);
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

// The server's stream as a peer reads it: packets whose payloads, joined,
// are segment messages (the turn's, and the answers to a valid peer's).
class AnswerReader {
public:
    void Feed(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (payloadLeft == 0) {
                header[headerBytes++] = p[i];
                if (headerBytes == 8) {
                    payloadLeft = header[0] | header[1] << 8;
                    headerBytes = 0;
                }
                continue;
            }
            --payloadLeft;
            message[messageBytes++] = p[i];
            if (messageBytes == kSegmentMessageSize) {
                messageBytes = 0;
                uint32_t v = uint32_t{message[1]} | uint32_t{message[2]} << 8 | uint32_t{message[3]} << 16 |
                             uint32_t{message[4]} << 24;
                if (message[0] == kSegmentCommand && (v & 0xFF000000u) == kEchoTag) ++echoes;
            }
        }
    }
    uint64_t echoes = 0;

private:
    uint8_t header[8] = {};
    int headerBytes = 0;
    int payloadLeft = 0;
    uint8_t message[kSegmentMessageSize] = {};
    int messageBytes = 0;
};

// Reads what is there; false when the server has closed the connection.
bool ReadAnswers(Socket& s, AnswerReader& reader, bool* heardAny) {
    uint8_t in[4096];
    size_t got = 0;
    IoResult r = s.ReceiveSome(in, sizeof in, &got);
    if (r == IoResult::Closed || r == IoResult::Error) return false;
    if (got) *heardAny = true;
    reader.Feed(in, got);
    return true;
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
        AnswerReader reader;
        bool heardAny = false, open = true;
        uint64_t sent = 0;
        int steps = 20 + static_cast<int>(rng() % 200);
        for (int i = 0; open && i < steps && SteadyClock::now() < end; ++i) {
            std::vector<uint8_t> bytes = Traffic(kind, i, rng);
            if (s.SendAll(bytes.data(), bytes.size()) != IoResult::Ok) {
                open = false;
                break;
            }
            ++sent;
            open = ReadAnswers(s, reader, &heardAny);
            platform::Sleep(1 + rng() % 4);
        }
        // A valid peer leaves only once every segment it sent is answered.
        if (kind == Kind::Valid) {
            auto wait = SteadyClock::now() + kAnswerWait;
            while (open && reader.echoes < sent && SteadyClock::now() < wait) open = ReadAnswers(s, reader, &heardAny);
        }
        if (open)
            ++totals.completed;
        else if (heardAny)
            ++totals.dropped;
        else
            ++totals.refused;  // or dropped before the first turn: the server's count tells
        if (kind == Kind::Valid && (open || heardAny)) {
            totals.segmentsSent += sent;
            totals.echoes += reader.echoes;
            if (reader.echoes < sent) totals.unanswered += sent - reader.echoes;
        }
        s.Close();
        platform::Sleep(5 + rng() % 20);  // a player takes a moment to try again
    }
}

// The server's side: which connections said hello, what arrived from them,
// and how every connection ended.
class ServerTally : public ConnectionListener {
public:
    void OnConnected(CHLDriver&, CBufferManager& c) override { valid[&c] = false; }
    void OnDisconnected(CHLDriver&, CBufferManager& c) override {
        auto it = valid.find(&c);
        bool wasValid = it != valid.end() && it->second;
        if (it != valid.end()) valid.erase(it);
        if (!c.HasProtocolError()) return;
        ++protocolDrops;
        if (wasValid) ++validDropped;
    }
    std::map<CBufferManager*, bool> valid;
    uint64_t protocolDrops = 0, validDropped = 0, validConnections = 0, validSegments = 0;
};

void SendSegment(CBufferManager* c, uint32_t value) {
    // A block counts its segments in one byte.
    if (c->CurrentOut().packet.segmentCount == 255) c->Flush();
    uint8_t segment[kSegmentMessageSize] = {kSegmentCommand, static_cast<uint8_t>(value),
                                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                                            static_cast<uint8_t>(value >> 24)};
    c->Write(segment, sizeof segment);
    c->CountSegment();
}

// Pumps the server and takes every message, answering the valid peers'
// segments; returns how many it took.
uint64_t Serve(CHLDriver& driver, ServerTally& tally) {
    uint64_t took = 0;
    driver.Pump();
    for (CBufferManager* from : driver.ActiveConnections()) {
        bool& valid = tally.valid[from];
        while (NetMessage* m = driver.ReceiveFrom(from)) {
            ++took;
            if (m->command == CM_Password && std::strcmp(g_textMessage.text, kHello) == 0 && !valid) {
                valid = true;
                ++tally.validConnections;
            } else if (m->command == kSegmentCommand && valid && (g_segmentMessage.value & 0xFF000000u) == kEchoTag) {
                ++tally.validSegments;
                SendSegment(from, g_segmentMessage.value);
            }
        }
    }
    return took;
}

// The turn's segment to every connection, as the server's loop sends it.
// The flush is also what finds and frees the records of peers that left.
void Tick(CHLDriver& driver, uint32_t tick) {
    for (CBufferManager* c : driver.ActiveConnections()) {
        SendSegment(c, tick & 0xFFFFFF);
        c->Flush();
    }
}

// A last well-behaved peer after the storm: its segment must come through.
bool StillServing(CHLDriver& driver, ServerTally& tally, uint16_t port) {
    Serve(driver, tally);
    Tick(driver, 0);  // frees the slots of the peers that have left
    Serve(driver, tally);
    Socket s = Socket::OpenTcp();
    if (!s.Connect({SocketAddress::kLoopback, port})) return false;
    std::vector<uint8_t> p = SegmentPacket(7);
    if (s.SendAll(p.data(), p.size()) != IoResult::Ok) return false;
    auto end = SteadyClock::now() + std::chrono::seconds(1);
    for (uint32_t tick = 0; SteadyClock::now() < end; ++tick) {
        if (Serve(driver, tally) > 0) return true;
        Tick(driver, tick);
        platform::Sleep(1);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: soak_net [seconds]\n"
                    "Runs 64 loopback peers (valid, bad header, garbage, flood) against a TCP server\n"
                    "for the given time (default 5, at most 3600) and fails when a valid peer is\n"
                    "dropped or its traffic does not arrive.\n");
        return 0;
    }
    double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    if (seconds <= 0 || seconds > 3600) {
        std::fprintf(stderr, "soak_net: the time must be 0 to 3600 seconds, not \"%s\"\n", argv[1]);
        return 1;
    }
    // Thousands of refusals and drops are the point here, not news.
    std::atomic<uint64_t> logLines{0};
    platform::SetLogSink([&](platform::LogLevel, const std::string&) { ++logLines; });

    CHLDriver driver(1);
    CLlDriver server(CLlDriver::Guid{}, &driver);
    ServerTally tally;
    driver.SetTransport(&server);
    driver.SetListener(&tally);
    server.SetPorts(0, 0);
    ConnectionParams params{};
    std::strcpy(params.address, "127.0.0.1");
    if (!server.SetProvider(kProviderTcp) || !server.StartServer(kServerSlots, "soak", &params)) {
        std::fprintf(stderr, "soak_net: the server did not start: %s", server.LastWarning().c_str());
        return 1;
    }
    uint16_t port = server.BoundGamePort();

    auto end = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    PeerTotals totals[kKinds];
    std::atomic<int> peersDone{0};
    std::vector<platform::Thread> peers(kPeers);
    for (int i = 0; i < kPeers; ++i) {
        // Half the peers behave; the rest share the three ways of misbehaving.
        Kind kind = i % 2 == 0 ? Kind::Valid : static_cast<Kind>(1 + (i / 2) % 3);
        PeerTotals& t = totals[static_cast<int>(kind)];
        peers[i].Start([kind, port, end, i, &t, &peersDone] {
            RunPeer(kind, port, end, 1000u + static_cast<uint32_t>(i), t);
            ++peersDone;
        });
    }

    // Served until the last peer has left: the valid ones wait for their answers.
    uint64_t took = 0;
    uint32_t tick = 0;
    auto nextTick = SteadyClock::now();
    while (peersDone.load() < kPeers) {
        took += Serve(driver, tally);
        if (SteadyClock::now() >= nextTick) {
            Tick(driver, tick++);
            nextTick += std::chrono::milliseconds(20);
        }
        platform::Sleep(1);
    }
    for (platform::Thread& p : peers) p.Join();
    took += Serve(driver, tally);
    bool serving = StillServing(driver, tally, port);

    const CLlDriver::Counters& c = server.GetCounters();
    const PeerTotals& v = totals[static_cast<int>(Kind::Valid)];
    std::printf("soak_net: %.1f s, %d peers, %d server slots\n", seconds, kPeers, kServerSlots);
    std::printf("  %-10s %9s %9s %9s %9s\n", "peers", "sessions", "refused", "dropped", "completed");
    for (int k = 0; k < kKinds; ++k)
        std::printf("  %-10s %9llu %9llu %9llu %9llu\n", KindName(k),
                    static_cast<unsigned long long>(totals[k].sessions.load()),
                    static_cast<unsigned long long>(totals[k].refused.load()),
                    static_cast<unsigned long long>(totals[k].dropped.load()),
                    static_cast<unsigned long long>(totals[k].completed.load()));
    std::printf("  valid segments sent %llu, arrived %llu, answered %llu, unanswered %llu\n",
                static_cast<unsigned long long>(v.segmentsSent.load()),
                static_cast<unsigned long long>(tally.validSegments),
                static_cast<unsigned long long>(v.echoes.load()),
                static_cast<unsigned long long>(v.unanswered.load()));
    std::printf("  took %llu messages in %u ticks; %llu valid connections said hello\n",
                static_cast<unsigned long long>(took), tick, static_cast<unsigned long long>(tally.validConnections));
    std::printf("  connections accepted %u, refused %u (server full)\n", c.accepted.load(), c.refused.load());
    std::printf("  dropped: %u bad length, %llu protocol (garbage or flood), %u at a send (peer gone or stalled)\n",
                c.invalidHeaders.load(), static_cast<unsigned long long>(tally.protocolDrops), c.sendFailures.load());
    std::printf("  log lines %llu; still serving afterwards: %s\n", static_cast<unsigned long long>(logLines.load()),
                serving ? "yes" : "NO");

    std::vector<std::string> faults;
    if (v.sessions.load() == 0 || tally.validConnections == 0) faults.push_back("no valid peer got through");
    if (v.dropped.load() || tally.validDropped)
        faults.push_back(std::to_string(v.dropped.load() + tally.validDropped) + " valid sessions dropped");
    if (v.unanswered.load()) faults.push_back(std::to_string(v.unanswered.load()) + " valid segments unanswered");
    if (tally.validSegments != v.segmentsSent.load())
        faults.push_back("the server took " + std::to_string(tally.validSegments) + " valid segments of " +
                         std::to_string(v.segmentsSent.load()) + " sent");
    if (!serving) faults.push_back("not serving afterwards");
    for (const std::string& f : faults) std::fprintf(stderr, "soak_net: FAILED: %s\n", f.c_str());

    server.Disconnect();
    driver.SetListener(nullptr);
    platform::SetLogSink(nullptr);
    return faults.empty() ? 0 : 1;
}
