// The native TCP/IP family of the transport: one listening socket for the
// game port with its accept thread, one for the status port, and one
// receive thread per connection. Blocks travel as their packets, back to back.
#include <cstring>

#include "net/hl_driver.h"
#include "net/commands.h"
#include "net/ll_driver.h"
#include "net/messages.h"
#include "platform/clock.h"
#include "platform/cstring.h"
#include "platform/log.h"

namespace {

using platform::IoResult;
using platform::Socket;
using platform::SocketAddress;

// After a failed accept (out of descriptors, say) the thread waits a little
// instead of spinning.
constexpr uint32_t kAcceptRetryMs = 10;
// A refused peer's socket stays open this long after its last words, and at
// most this many at once: closed with the peer's password still unread, it
// would be reset, and a reset can take the refusal with it.
constexpr uint32_t kRefusedLingerMs = 1000;
constexpr size_t kMostLingering = 64;

struct Lingering {
    Socket socket;
    uint32_t until;
};

// Takes what the refused peers sent and closes those that ended, or whose
// time is up (all of them when asked).
void SweepRefused(std::vector<Lingering>& refused, bool all) {
    const uint32_t now = platform::TimeMs();
    for (size_t i = 0; i < refused.size();) {
        uint8_t sink[512];
        size_t got = 0;
        IoResult r;
        do r = refused[i].socket.ReceiveSome(sink, sizeof sink, &got, false);
        while (r == IoResult::Ok && got > 0);
        const bool ended = r != IoResult::TimedOut;
        if (all || ended || static_cast<int32_t>(now - refused[i].until) >= 0 || refused.size() > kMostLingering)
            refused.erase(refused.begin() + static_cast<long>(i));
        else
            ++i;
    }
}

class TcpFamily final : public TransportFamily {
public:
    int Start(CLlDriver& t) override { return t.StartWinsock(); }
    void Stop(CLlDriver& t) override { t.StopWinsock(); }
    int StartServer(CLlDriver& t) override { return t.StartServerTcp(); }
    int Connect(CLlDriver& t) override { return t.ConnectTcp(); }
    int Send(CLlDriver& t, TransportClient& rec, NetBlock* block) override { return t.SendTcp(&rec, block); }
    void CloseClient(CLlDriver& t, TransportClient& rec) override { t.CloseClientTcp(&rec); }
    void Disconnect(CLlDriver& t) override { t.DisconnectTcp(); }
    bool LinkClosed(CLlDriver&, const TransportClient& rec) override { return rec.SocketHandle() == -1; }
};

std::string ParamsAddress(const ConnectionParams* params) {
    if (!params) return "0.0.0.0";
    std::string text(params->address, strnlen(params->address, sizeof params->address));
    return text.empty() ? "0.0.0.0" : text;
}

std::string PeerText(const TransportClient& rec) {
    const char* address = rec.buffer ? rec.buffer->GetAddress() : "";
    return StringPrintf("connection %08x%s%s", rec.connectionId, *address ? " from " : "", address);
}

void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// What a peer past the last slot is told before its socket closes: the
// text, refusal code 1 (no room) and the segment's end, as one block.
const std::vector<uint8_t>& FullServerPacket() {
    static const std::vector<uint8_t> packet = [] {
        MsgText text("The server is full. Try later.");
        text.command = GM_ReportText;
        MsgParams notice;
        notice.command = GM_ConnectionNotice;
        notice.value1 = 1;
        return SegmentPacket({&text, &notice});
    }();
    return packet;
}

}  // namespace

TransportFamily& CLlDriver::Family() {
    // Never destroyed: the global transport may still close links at exit.
    static TcpFamily* tcp = new TcpFamily;
    return linkFamily ? *linkFamily : *tcp;
}

// POSIX sockets need no start-up; sends never raise SIGPIPE (MSG_NOSIGNAL).
int CLlDriver::StartWinsock() {
    socketsStarted = true;
    return 1;
}

void CLlDriver::StopWinsock() {
    socketsStarted = false;
}

int CLlDriver::ResolveAddress(const char* text, SocketAddress* out, int allowLookup) {
    out->port = gamePort;
    std::string t = text ? text : "";
    if (platform::ParseDottedAddress(t, &out->ip)) return 1;
    if (allowLookup) {
        if (platform::LookupHost(t, &out->ip)) return 1;
        out->ip = 0;
        return 0;
    }
    out->ip = SocketAddress::kNone;
    return 1;
}

int CLlDriver::StartServerTcp() {
    clientCount = 0;
    std::string local = ParamsAddress(serverParams);
    auto openListener = [&](TransportClient& rec, uint16_t port, int backlog, uint16_t* bound) {
        SocketAddress addr;
        rec.socket = Socket::OpenTcp();
        if (!rec.socket.IsOpen() || !ResolveAddress(local.c_str(), &addr, 0)) return false;
        addr.port = port;
        if (!rec.socket.Bind(addr) || !rec.socket.Listen(backlog)) return false;
        *bound = rec.socket.LocalAddress().port;
        rec.socketEnded = false;
        rec.state = 1;
        rec.threadEnded = std::make_unique<platform::Event>();
        return true;
    };
    bool ok = openListener(self, gamePort, maxClients, &boundGamePort) &&
              self.thread.Start([this] { CLlDriverAcceptThreadTcp(this); }) &&
              openListener(status, statusPort, 5, &boundStatusPort) &&
              status.thread.Start([this] { CLlDriverPingThreadTcp(this); });
    if (!ok) {
        DisconnectTcp();
        return 0;
    }
    guaranteed = 1;
    return 1;
}

int CLlDriver::ConnectTcp() {
    clientCount = 0;
    SocketAddress remote, local;
    self.socket = Socket::OpenTcp();
    bool ok = self.socket.IsOpen() && ResolveAddress(serverAddress.c_str(), &remote, 1) &&
              ResolveAddress(ParamsAddress(&connectParams).c_str(), &local, 0);
    local.port = 0;
    // -waitforever (no time-out) leaves the connect to the system's own.
    const uint32_t limit = ackTimeout == UINT32_MAX ? UINT32_MAX : Socket::kConnectLimitMs;
    ok = ok && self.socket.Bind(local) &&
         self.socket.Connect(remote, limit, [this] { return !connectPass || connectPass() != 0; });
    if (!ok) {
        DisconnectTcp();
        return 0;
    }
    self.socket.SetNoDelay(true);
    self.socket.SetSendTimeout(sendLimitMs.load());
    self.connectionId = nextConnectionId;
    self.buffer = owner ? owner->CreateConnection(self.connectionId) : nullptr;
    self.socketEnded = false;
    self.threadEnded = std::make_unique<platform::Event>();
    if (!self.thread.Start([this] { CLlDriverRecvThreadTcp({this, &self}); })) {
        DisconnectTcp();
        return 0;
    }
    clientCount = 1;
    guaranteed = 1;
    return 1;
}

int CLlDriver::SendTcp(TransportClient* rec, NetBlock* block) {
    // A socket whose reader has ended is dead even if the system still takes bytes.
    if (rec->SocketHandle() == -1) {
        DisposeBlock(block);
        ++counters.sendFailures;
        rec->socket.SetLingerReset();
        CloseEndedByPeer(*rec);
        return 0;
    }
    if (rec->outgoing.empty()) rec->stillSince = platform::TimeMs();
    rec->outgoing.push_back(block);
    rec->outgoingBytes += static_cast<size_t>(block->GetPacketSize());
    return DrainTcp(rec);
}

int CLlDriver::DrainTcp(TransportClient* rec) {
    // The turn loop never waits for a peer: what the socket has no room for
    // waits in the peer's own queue.
    IoResult r = SendQueuedTcp(*rec);
    if (rec->outgoing.empty()) return 1;
    const uint32_t now = platform::TimeMs();
    const uint32_t still = now - rec->stillSince;
    const uint32_t limit = sendLimitMs.load();
    if (r != IoResult::Error && rec->outgoingBytes <= kSendQueueBytes && still <= limit) return 1;
    // A stalled peer is reset rather than left to fill the server's memory.
    ++counters.sendFailures;
    if (r == IoResult::Error)
        platform::LogWarning(PeerText(*rec) + ": a send failed; dropped");
    else
        platform::LogWarning(PeerText(*rec) + StringPrintf(": stopped reading (%zu bytes wait, the last taken %u ms ago); "
                                                           "dropped",
                                                           rec->outgoingBytes, still));
    rec->socket.SetLingerReset();
    CloseClientTcp(rec);
    --clientCount;
    return 0;
}

IoResult CLlDriver::SendQueuedTcp(TransportClient& rec) {
    while (!rec.outgoing.empty()) {
        NetBlock* b = rec.outgoing.front();
        const size_t size = static_cast<size_t>(b->GetPacketSize());
        size_t sent = 0;
        const IoResult r =
            rec.socket.SendSome(reinterpret_cast<const uint8_t*>(b->GetPacket()) + rec.firstSent, size - rec.firstSent,
                                &sent, false);
        if (sent > 0) rec.stillSince = platform::TimeMs();
        rec.firstSent += sent;
        rec.outgoingBytes -= sent;
        if (r != IoResult::Ok) return r;
        if (rec.firstSent < size) continue;
        rec.outgoing.pop_front();
        rec.firstSent = 0;
        DisposeBlock(b);
    }
    return IoResult::Ok;
}

void CLlDriver::CloseClientTcp(TransportClient* rec) {
    rec->state = 0;
    // What the socket still takes goes (a refusal's last words); the rest is dropped.
    if (rec->socket.IsOpen() && !rec->socketEnded.load()) SendQueuedTcp(*rec);
    for (NetBlock* b : rec->outgoing) DisposeBlock(b);
    rec->outgoing.clear();
    rec->outgoingBytes = rec->firstSent = 0;
    // Shut down first, so that a thread blocked on the socket returns; the
    // number itself is released only once no thread can use it.
    rec->socket.Shutdown();
    if (rec->thread.Joinable()) {
        if (rec->threadEnded) rec->threadEnded->Wait();
        rec->thread.Join();
    }
    rec->threadEnded.reset();
    rec->socket.Close();
    rec->socketEnded = false;
    ReleaseConnection(*rec);
}

void CLlDriver::DisconnectTcp() {
    CloseClientTcp(&self);
    CloseClientTcp(&status);
    if (isServer && clients) {
        platform::Lock guard(lock);
        for (int i = 0; i < maxClients; ++i) CloseClientTcp(&clients[i]);
    }
    clientCount = 0;
}

void CLlDriver::GetLocalAddress() {
    for (const platform::NetworkAdapter& a : platform::ListNetworkAdapters()) {
        ConnectionParams p{};
        std::strncpy(p.name, a.name.c_str(), sizeof p.name - 1);
        std::strncpy(p.address, a.address.c_str(), sizeof p.address - 1);
        connectionChoices.push_back(p);
    }
    if (connectionChoices.empty()) {
        ConnectionParams p{};
        std::strncpy(p.name, "Default adapter", sizeof p.name - 1);
        std::strncpy(p.address, "0.0.0.0", sizeof p.address - 1);
        connectionChoices.push_back(p);
    }
}

void CLlDriverAcceptThreadTcp(CLlDriver* t) {
    std::vector<Lingering> refused;
    while (t->Started()) {
        SocketAddress peer;
        Socket s = t->self.socket.Accept(&peer);
        SweepRefused(refused, false);
        if (!s.IsOpen()) {
            if (t->Started()) {
                t->Report("CLlDriverAcceptThreadTcp().\nUnable to accept new connection.\n");
                platform::Sleep(kAcceptRetryMs);
            }
            continue;
        }
        if (t->maxClients - t->clientCount.load() <= 0) {
            ++t->counters.refused;
            t->Report("CLlDriverAcceptThreadTcp().\nClient connection refused.\n");
            platform::LogWarning(StringPrintf("connection from %s refused: the server is full (%d of %d)",
                                              peer.IpText().c_str(), t->clientCount.load(), t->maxClients));
            // A fresh socket's buffer takes the few bytes; the limit only
            // keeps a stalled peer from holding the accept thread.
            s.SetSendTimeout(CLlDriver::kSendLimitMs);
            const std::vector<uint8_t>& refusal = FullServerPacket();
            s.SendAll(refusal.data(), refusal.size());
            s.ShutdownWrite();
            refused.push_back({std::move(s), platform::TimeMs() + kRefusedLingerMs});
            continue;
        }
        s.SetNoDelay(true);
        s.SetSendBuffer(CLlDriver::kSendBufferBytes);
        s.SetSendTimeout(t->sendLimitMs.load());

        platform::Lock guard(t->lock);
        if (!t->Started()) break;
        TransportClient* rec = t->AdmitClient(peer.IpText());
        if (!rec) {
            ++t->counters.refused;
            t->Report("CLlDriverAcceptThreadTcp().\nClient connection refused.\n");
            s.Close();
            continue;
        }
        rec->socket = std::move(s);
        rec->threadEnded = std::make_unique<platform::Event>();
        if (!rec->thread.Start([t, rec] { CLlDriverRecvThreadTcp({t, rec}); })) {
            t->Report("CLlDriverAcceptThreadTcp.\nUnable to begin new thread for connection.\n");
            t->CloseClientTcp(rec);
            --t->clientCount;
        } else {
            ++t->counters.accepted;
        }
    }
    SweepRefused(refused, true);
    t->self.threadEnded->Set();
}

void CLlDriverPingThreadTcp(CLlDriver* t) {
    while (t->Started()) {
        Socket s = t->status.socket.Accept(nullptr);
        if (!s.IsOpen()) {
            if (t->Started()) {
                t->Report("CLlDriverPingThreadTcp().\nUnable to accept new connection.\n");
                platform::Sleep(kAcceptRetryMs);
            }
            continue;
        }
        s.SetNoDelay(true);
        // Eight bytes fit any fresh socket's buffer; the limit only guards
        // against a system that thinks otherwise.
        s.SetSendTimeout(CLlDriver::kSendLimitMs);
        uint8_t answer[8];
        PutU32(answer, static_cast<uint32_t>(t->clientCount.load()));
        PutU32(answer + 4, CLlDriver::kStatusIdent);
        s.SendAll(answer, sizeof answer);
    }
    t->status.threadEnded->Set();
}

void CLlDriverRecvThreadTcp(RecvThreadArg arg) {
    CLlDriver* t = arg.transport;
    TransportClient* rec = arg.record;
    NetBlock* block = nullptr;
    while (rec->state.load() == 1) {
        uint8_t header[kPacketHeader];
        if (rec->socket.ReceiveAll(header, sizeof header) != IoResult::Ok) break;
        int length = header[0] | header[1] << 8;
        if (length == 0 || length > CLlDriver::kMaxPayload) {
            // Skipping would read payload bytes as the next header: the
            // stream cannot be trusted again.
            ++t->counters.invalidHeaders;
            platform::LogWarning(PeerText(*rec) + StringPrintf(": block length %d is not 1 to %d; closed", length,
                                                               CLlDriver::kMaxPayload));
            t->Report("CLlDriverRecvThreadTcp().\nReceived invalid message.\n");
            break;
        }
        block = t->owner ? t->owner->AllocBlock() : new NetBlock;
        block->Reset();
        std::memcpy(block->GetPacket(), header, sizeof header);
        if (rec->socket.ReceiveAll(block->Payload(), static_cast<size_t>(length)) != IoResult::Ok) break;
        block->writePos = length;
        block->readPos = 0;
        CBufferManager* connection = rec->buffer;
        if (!connection) break;
        int queued = connection->ReceiveData(block);
        block = nullptr;
        // A peer that floods its queue is not read any further; the driver drops it.
        if (!queued && connection->HasProtocolError()) break;
    }
    t->DisposeBlock(block);
    rec->socketEnded = true;
    // Tell the peer at once; the record itself is closed by the next send or reap.
    rec->socket.Shutdown();
    rec->threadEnded->Set();
}
