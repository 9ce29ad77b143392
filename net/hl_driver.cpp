#include "net/hl_driver.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>

#include "net/commands.h"
#include "net/ll_driver.h"
#include "net/messages.h"
#include "platform/cstring.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/log.h"

CHLDriver g_serverDriver(1);
CHLDriver g_clientDriver(0);

CHLDriver::CHLDriver(int server) : isServer(server) {}

CHLDriver::~CHLDriver() {
    // The layers above, the transport and the other driver may already be
    // gone at exit.
    listener = nullptr;
    transport = nullptr;
    if (CHLDriver* other = paired.exchange(nullptr)) {
        CHLDriver* self = this;
        other->paired.compare_exchange_strong(self, nullptr);
    }
    if (loopbackConnection) CloseConnection(loopbackConnection);
    ActivateNew();
    ReapDead();
    // Whatever is still active is ours; its queued blocks go to the pool first.
    for (CBufferManager* c : activeConnections) delete c;
    for (CBufferManager* c : newConnections) delete c;
    activeConnections.clear();
    newConnections.clear();
    for (NetBlock* b : blockPool) delete b;
    blockPool.clear();
}

void CHLDriver::OnClientConnected(CBufferManager* connection) {
    // 0: a password is still wanted before a join; -1: none is. Only native
    // TCP has a password step: a client over a serial cable, a modem or
    // TCP/IP sessions joins without one, so asking it would refuse it.
    const bool wantsPassword =
        !connection->IsLoopback() && transport && transport->GetConnectionType() == kProviderTcp;
    connection->SetUserData(wantsPassword ? 0 : -1);
    if (listener) listener->OnConnected(*this, *connection);
}

void CHLDriver::OnClientDisconnected(CBufferManager* connection) {
    if (listener) listener->OnDisconnected(*this, *connection);
}

void CHLDriver::ConnectLocal(CHLDriver* other) {
    paired.store(other, std::memory_order_release);
    if (loopbackConnection) CloseConnection(loopbackConnection);
    CBufferManager* c = CreateConnection(0xFFFFFFFFu);
    c->SetLoopback(true);
    c->SetCompressor(0);
    c->SetQueueLimit(0);  // in-process peer: its segments may be long, never hostile
    loopbackConnection = c;
}

CBufferManager* CHLDriver::CreateConnection(uint32_t connectionId, const std::string& address) {
    platform::Lock guard(listLock);
    auto* c = new CBufferManager;
    c->SetConnectionId(connectionId);
    c->SetAddress(address);
    c->Bind(this, transport);
    c->SetQueueLimit(isServer ? kServerQueueLimit : kClientQueueLimit);
    newConnections.push_back(c);
    return c;
}

void CHLDriver::MarkDead(CBufferManager* connection) {
    platform::Lock guard(listLock);
    // The transport and the driver may both report the same end.
    if (std::find(deadConnections.begin(), deadConnections.end(), connection) == deadConnections.end())
        deadConnections.push_back(connection);
}

void CHLDriver::MarkEndedByPeer(CBufferManager* connection) {
    {
        platform::Lock guard(listLock);
        // A transport's record may outlive a connection the driver reaped itself.
        const auto listed = [&](const std::vector<CBufferManager*>& list) {
            return std::find(list.begin(), list.end(), connection) != list.end();
        };
        if (listed(activeConnections) || listed(newConnections)) connection->endedByPeer = true;
    }
    MarkDead(connection);
}

void CHLDriver::CloseConnection(CBufferManager* connection) {
    // Ended by this side: nothing more of it is read.
    connection->dropRequested = true;
    if (connection == loopbackConnection) loopbackConnection = nullptr;
    if (connection->IsLoopback() || !transport) {
        MarkDead(connection);
        return;
    }
    transport->DropClient(connection->GetConnectionId());
}

void CHLDriver::Pump() {
    ActivateNew();
    DropBrokenConnections();
    ReapDead();
    if (transport) transport->Poll();
    for (CBufferManager* c : activeConnections) c->servedSincePump = 0;
}

void CHLDriver::ActivateNew() {
    platform::Lock guard(listLock);
    for (CBufferManager* c : newConnections) {
        if (!c->IsLoopback()) c->SetCompressor(compressionMode ? static_cast<uint8_t>(compressorId) : 0);
        activeConnections.push_back(c);
        c->servedSincePump = 0;
        OnClientConnected(c);
    }
    newConnections.clear();
}

// Outside the list lock: dropping goes through the transport, whose lock
// comes first.
void CHLDriver::DropBrokenConnections() {
    std::vector<CBufferManager*> broken;
    for (CBufferManager* c : activeConnections)
        if (c->HasProtocolError() && !c->dropRequested) broken.push_back(c);
    for (CBufferManager* c : broken) {
        // The fault was logged when it was found, with "dropped".
        c->dropRequested = true;
        CloseConnection(c);
    }
}

void CHLDriver::ReapDead() {
    platform::Lock guard(listLock);
    std::vector<CBufferManager*> later;
    for (CBufferManager* c : deadConnections) {
        // Created and killed since the activation of this pump: it gets its
        // connect callback first, at the next pump.
        if (std::find(newConnections.begin(), newConnections.end(), c) != newConnections.end()) {
            later.push_back(c);
            continue;
        }
        auto it = std::find(activeConnections.begin(), activeConnections.end(), c);
        // Not listed: reaped before (and gone). A transport may still report
        // the end of a link whose connection the driver ended itself.
        if (it == activeConnections.end()) continue;
        // A peer's last words (a refusal, say) often arrive with its close.
        if (c->endedByPeer && !c->dropRequested && !c->HasProtocolError() && c->PendingSegments() > 0) {
            later.push_back(c);
            continue;
        }
        OnClientDisconnected(c);
        connectionStats.erase(c->GetConnectionId());
        size_t index = it - activeConnections.begin();
        activeConnections.erase(it);
        if (receiveCursor > index) --receiveCursor;
        if (c == loopbackConnection) loopbackConnection = nullptr;
        delete c;
    }
    deadConnections = std::move(later);
}

CBufferManager* CHLDriver::FindByPlayer(int16_t playerId) {
    for (CBufferManager* c : activeConnections)
        if (c->GetPlayerId() == playerId) return c;
    return isServer ? nullptr : loopbackConnection;
}

CBufferManager* CHLDriver::FindByConnectionId(uint32_t id) {
    for (CBufferManager* c : activeConnections)
        if ((c->GetConnectionId() & 0x3FFF) == (id & 0x3FFF)) return c;
    return nullptr;
}

int CHLDriver::IsConnected() { return (transport && transport->IsStarted()) || GetPaired() ? 1 : 0; }

void CHLDriver::WriteTo(CBufferManager* connection, NetMessage& message) {
    // A block counts its segments in one byte: start a fresh block rather than wrap.
    if (message.command == kSegmentCommand && connection->CurrentOut().packet.segmentCount == 255)
        connection->Flush();
    message.Write(*connection);
    if (isServer) {
        CountCommand(message);
        CountConnectionBytes(connection, message.GetSize());
    }
    if (message.command == kSegmentCommand) connection->CountSegment();
}

void CHLDriver::Send(NetMessage& message) {
    if (message.target == 0) {
        for (CBufferManager* c : activeConnections) {
            if (isServer && c->GetPlayerId() == 0) continue;  // nobody admitted there yet
            WriteTo(c, message);
        }
    } else if (CBufferManager* c = FindByPlayer(static_cast<int16_t>(message.target))) {
        WriteTo(c, message);
    }
    // A client's request travels as a segment of its own, at once.
    if (!isServer && message.command != kSegmentCommand) {
        g_segmentMessage.command = kSegmentCommand;
        g_segmentMessage.value = 1;
        g_segmentMessage.target = 0;
        Send(g_segmentMessage);
        FlushAll();
    }
}

void CHLDriver::SendTo(CBufferManager* connection, NetMessage& message) {
    if (connection) WriteTo(connection, message);
}

void CHLDriver::CountConnectionBytes(const CBufferManager* connection, uint32_t bytes) {
    ConnectionStats& s = connectionStats[connection->GetConnectionId()];
    s.current = static_cast<int32_t>(std::min<int64_t>(int64_t{s.current} + bytes, INT32_MAX));
}

void CHLDriver::UpdateConnectionStats() {
    for (CBufferManager* c : activeConnections) {
        ConnectionStats& s = connectionStats[c->GetConnectionId()];
        s.last = s.current;
        s.sum = static_cast<int32_t>(std::min<int64_t>(int64_t{s.sum} + s.current, INT32_MAX));
        s.maximum = std::max(s.maximum, s.current);
        ++s.count;
        s.current = 0;
    }
}

const CHLDriver::ConnectionStats* CHLDriver::GetConnectionStats(uint32_t connectionId) const {
    auto it = connectionStats.find(connectionId);
    return it == connectionStats.end() ? nullptr : &it->second;
}

void CHLDriver::FlushAll() {
    for (CBufferManager* c : activeConnections) c->Flush();
}

NetMessage* CHLDriver::Receive() {
    size_t n = activeConnections.size();
    for (size_t i = 0; i < n; ++i) {
        size_t index = (receiveCursor + i) % n;
        CBufferManager* c = activeConnections[index];
        if (isServer && c->servedSincePump >= kMessagesPerPump) continue;
        NetMessage* m = ReceiveFrom(c);
        if (!m) continue;
        ++c->servedSincePump;
        // Stay with a connection until its segment ends, then serve the next.
        receiveCursor = m->command == kSegmentCommand ? (index + 1) % n : index;
        if (!isServer) {
            CountCommand(*m);
            CountConnectionBytes(c, m->GetSize());
        }
        return m;
    }
    return nullptr;
}

NetMessage* CHLDriver::ReceiveFrom(CBufferManager* connection) {
    for (;;) {
        if (connection->HasProtocolError() || connection->PendingSegments() == 0) return nullptr;
        connection->ClearReadShort();
        uint8_t command = 0;
        NetMessage* m = nullptr;
        if (connection->Read(&command, 1)) m = DecodeMessage(command, connection);
        if (connection->HasProtocolError()) return nullptr;
        // A byte without a layout means the peer frames differently from us:
        // whatever follows would be read as garbage.
        if (m && !PrototypeFor(command)) {
            connection->MarkProtocolError(StringPrintf("a command byte without a layout (%u)", command).c_str());
            return nullptr;
        }
        // The segment gate promised these bytes: a peer lied about its segments.
        if (connection->ReadRanShort()) {
            connection->MarkProtocolError("a message runs past the segments queued");
            return nullptr;
        }
        if (m) return m;
        // The decoder refused this message but kept the framing: go on.
    }
}

int CHLDriver::PendingSegments() {
    int sum = 0;
    for (CBufferManager* c : activeConnections) sum += c->PendingSegments();
    return sum;
}

CHLDriver* CHLDriver::PoolOwner() {
    CHLDriver* other = GetPaired();
    return other && !isServer ? other : this;
}

NetBlock* CHLDriver::AllocBlock() {
    CHLDriver* owner = PoolOwner();
    {
        std::lock_guard<std::mutex> guard(owner->poolLock);
        if (!owner->blockPool.empty()) {
            NetBlock* b = owner->blockPool.back();
            owner->blockPool.pop_back();
            return b;
        }
    }
    return new NetBlock;
}

void CHLDriver::FreeBlock(NetBlock* block) {
    if (!block) return;
    CHLDriver* owner = PoolOwner();
    {
        std::lock_guard<std::mutex> guard(owner->poolLock);
        assert(std::find(owner->blockPool.begin(), owner->blockPool.end(), block) == owner->blockPool.end() &&
               "a block freed twice");
        if (owner->blockPool.size() < kMaxPooledBlocks) {
            owner->blockPool.push_back(block);
            return;
        }
    }
    delete block;  // a burst is over; keep the pool's memory bounded
}

size_t CHLDriver::PooledBlocks() {
    CHLDriver* owner = PoolOwner();
    std::lock_guard<std::mutex> guard(owner->poolLock);
    return owner->blockPool.size();
}

int CHLDriver::InitCompressors(int id, int mode) {
    std::lock_guard<std::mutex> guard(packerLock);
    compressorId = id;
    compressionMode = mode;
    if (mode == 1) {
        packers[0].ClearStatistics();
        packers[1].ClearStatistics();
    } else if (mode == 2) {
        try {
            packers[0].LoadStatistics("Packer1.dat");
            packers[1].LoadStatistics("Packer2.dat");
        } catch (const CFileException&) {
            NetErrorBox("CHLDriver::InitCompressors().\nUnable to read statsitics files.\n");
            return 0;
        }
    }
    return 1;
}

int CHLDriver::SaveCompressorsStatistics() {
    if (compressionMode != 1) return 0;
    std::lock_guard<std::mutex> guard(packerLock);
    try {
        packers[0].SaveStatistics("Packer1.dat");
        packers[1].SaveStatistics("Packer2.dat");
    } catch (const CFileException&) {
        NetErrorBox("CHLDriver::SaveCompressorsStatistics().\nUnable to write statistics files.\n");
        return 0;
    }
    return 1;
}

int CHLDriver::GetCompressionRatio(int id) {
    if (id != 1 && id != 2) return 100;
    int64_t given = rawBytes[id - 1].load();
    if (given == 0) return 100;
    return static_cast<int>(packedBytes[id - 1].load() * int64_t{100} / given);
}

int CHLDriver::Pack(int id, const uint8_t* bytes, int n, uint32_t* out) {
    if (id != 1 && id != 2) return 0;
    std::lock_guard<std::mutex> guard(packerLock);
    Packer& p = packers[id - 1];
    if (compressionMode == 1) {
        p.CountBytes(bytes, n);
        std::memcpy(out, bytes, n);
        return n * 8;
    }
    if (!p.HasTree()) return 0;
    int bits = p.Encode(bytes, n, out);
    rawBytes[id - 1] += n;
    packedBytes[id - 1] += (bits + 7) / 8;
    return bits;
}

int CHLDriver::Unpack(int id, const uint8_t* coded, int codedBytes, int bits, uint8_t* out, int capacity) {
    if (id != 1 && id != 2) return -1;
    std::lock_guard<std::mutex> guard(packerLock);
    Packer& p = packers[id - 1];
    if (compressionMode == 1) {
        int bytes = bits / 8;
        if (bytes > codedBytes) return -1;
        p.CountBytes(coded, bytes);
        std::memcpy(out, coded, std::min(bytes, capacity));
        return bytes;
    }
    return p.Decode(coded, codedBytes, bits, out, capacity);
}

void CHLDriver::CountCommand(const NetMessage& message) {
    // A server that runs for days passes 2^31 bytes of one command: the
    // counts stop at their most rather than overflow.
    int32_t& packets = packetCount[message.command];
    int32_t& bytes = byteCount[message.command];
    if (packets < INT32_MAX) ++packets;
    bytes = static_cast<int32_t>(std::min<int64_t>(int64_t{bytes} + message.GetSize(), INT32_MAX));
}

void CHLDriver::WritePacketLog(const char* fileName) const {
    std::string text = "Cmd|Packets|Avg Size| Total Size |Comment\n";
    text += std::string(43, '-') + "\n";
    for (int cmd = 0; cmd < 256; ++cmd) {
        if (packetCount[cmd] == 0) continue;
        text += StringPrintf("%3d|%7d|%8d|%11d|%s\n", cmd, packetCount[cmd], byteCount[cmd] / packetCount[cmd],
                             byteCount[cmd], CommandStatName(static_cast<uint8_t>(cmd)));
    }
    CFile file(fileName, CFile::modeCreate | CFile::modeWrite);
    file.Write(text.data(), static_cast<uint32_t>(text.size()));
    file.Close();
}
