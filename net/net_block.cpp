/*
 * Turns each connection's byte stream into fixed-size blocks on the way out and back into a stream
 * on the way in. Write fills the current output block, and Flush hands a copy, coded when that is
 * shorter, to the transport or the paired loop-back connection. ReceiveData decodes and checks an
 * arriving block before queueing it, and Read drains the queue across block borders. The queue and
 * its segment total are guarded by lock; filling the output blocks takes no lock. After the first
 * protocol error nothing more is queued.
 */
#include "net/net_block.h"

#include <cassert>
#include <cstring>

#include "net/hl_driver.h"
#include "net/messages.h"
#include "platform/bytes.h"
#include "platform/log.h"
#include "platform/cstring.h"

namespace {

void NetLogWarning(const std::string& text) { platform::LogWarning(text); }

std::string PeerName(const CBufferManager& c) {
    if (c.IsLoopback()) return "loop-back connection";
    if (*c.GetAddress()) return StringPrintf("connection %08x (%s)", c.GetConnectionId(), c.GetAddress());
    return StringPrintf("connection %08x", c.GetConnectionId());
}

}  // namespace

// A new block is not ready for use: with writePos at -1, Append would start one byte before the
// payload, so Reset has to come first.
NetBlock::NetBlock() : firstSendTime(0), lastSendTime(0), packet{}, writePos(-1), readPos(-1) {}

// Leaves compressorId, length and the old payload bytes as they were.
void NetBlock::Reset() {
    writePos = readPos = 0;
    packet.segmentCount = 0;
    packet.packedBits = 0;
    firstSendTime = lastSendTime = 0;
}

// All or nothing: with writePos at 2020, 5 more bytes would end at 2025, past the 2024 that fit,
// so nothing is copied and the result is 0.
int NetBlock::Append(const void* bytes, int n) {
    if (n < 0 || writePos + n > kBlockPayload) return 0;
    if (n) std::memcpy(packet.payload + writePos, bytes, n);
    writePos += n;
    return 1;
}

int NetBlock::Take(void* dst, int n) {
    if (n < 0 || readPos + n > writePos) return 0;
    if (n) std::memcpy(dst, packet.payload + readPos, n);
    readPos += n;
    return 1;
}

// Copies the header and just the written part of the payload: 108 packet bytes for a block holding
// 100, not all 2032.
void NetBlock::CopyFrom(const NetBlock& other) {
    std::memcpy(&packet, &other.packet, kPacketHeader);
    int n = other.writePos;
    if (n > 0) std::memcpy(packet.payload, other.packet.payload, n > kBlockPayload ? kBlockPayload : n);
    writePos = other.writePos;
    readPos = other.readPos;
    firstSendTime = other.firstSendTime;
    lastSendTime = other.lastSendTime;
}

CBufferManager::CBufferManager()
    : owner(nullptr),
      transport(nullptr),
      address{},
      playerId(0),
      connectionId(0),
      currentOut(0),
      compressorId(0),
      loopback(false),
      userData(0) {
    outBlocks[0].Reset();
    outBlocks[1].Reset();
}

CBufferManager::~CBufferManager() { ClearReceived(); }

// Bind before the first block is queued: ReturnBlock picks FreeBlock or delete by the owner it
// finds then, and that must match how the block was allocated.
void CBufferManager::Bind(CHLDriver* o, BlockTransport* t) {
    owner = o;
    transport = t;
}

void CBufferManager::SetAddress(const std::string& text) {
    std::strncpy(address, text.c_str(), sizeof address - 1);
    address[sizeof address - 1] = 0;
}

void CBufferManager::ReturnBlock(NetBlock* block) {
    if (owner)
        owner->FreeBlock(block);
    else
        delete block;
}

// Splits data over blocks: with 2000 bytes already in the block, a write of 100 puts in 24,
// flushes, and puts 76 in the next. A block filled exactly stays current until the next write or
// Flush.
int CBufferManager::Write(const void* bytes, int n) {
    auto p = static_cast<const uint8_t*>(bytes);
    for (;;) {
        // Fetched anew on each pass, because Flush switches to the other output block.
        NetBlock& b = CurrentOut();
        int avail = b.FreeSpace();
        if (avail >= n) {
            b.Append(p, n);
            return 1;
        }
        b.Append(p, avail);
        p += avail;
        n -= avail;
        Flush();
    }
}

// Under lock. A block is passed only after every segment it claimed was
// read; one that still claims some never held them.
void CBufferManager::DropFront() {
    NetBlock* b = received.front();
    received.pop_front();
    if (b->packet.segmentCount) {
        // Keeps pendingSegments equal to the sum of the counts still claimed by queued blocks.
        pendingSegments -= b->packet.segmentCount;
        MarkProtocolError("a block claims more segments than it holds");
    }
    ReturnBlock(b);
}

// A request may span blocks: 10 bytes wanted with 4 left in front takes those 4, drops the block
// and takes 6 from the next. If the queue runs out, the bytes already taken are gone from it
// although the result is 0.
int CBufferManager::Read(void* dst, int n) {
    auto d = static_cast<uint8_t*>(dst);
    std::lock_guard<std::mutex> guard(lock);
    while (!received.empty()) {
        NetBlock* b = received.front();
        int r = b->Remaining();
        if (r < n) {
            b->Take(d, r);
            d += r;
            n -= r;
            DropFront();
            continue;
        }
        b->Take(d, n);
        return 1;
    }
    readShort = true;
    return 0;
}

// Takes ownership of the block on every path: it is either queued or returned.
int CBufferManager::ReceiveData(NetBlock* block) {
    std::lock_guard<std::mutex> guard(lock);
    if (HasProtocolError()) {  // the stream is lost; the pump drops the peer
        ReturnBlock(block);
        return 0;
    }
    if (block->packet.compressorId != 0) {
        NetBlock* q = owner ? owner->AllocBlock() : new NetBlock;
        q->Reset();
        int coded = block->writePos;
        // Stays -1 when there is no owner to unpack with or the coded length is out of range, so
        // those cases fail like a bad decode.
        int n = -1;
        if (owner && coded >= 0 && coded <= kBlockPayload)
            n = owner->Unpack(block->packet.compressorId, block->Payload(), coded, block->packet.packedBits,
                              q->Payload(), kBlockPayload);
        if (n < 0 || n > kBlockPayload) {
            NetWarning("CBufferManager::ReceiveData().\nError during unpacking buffer.\n");
            // Messages run across blocks: without this one the next would be
            // read from the middle of a message.
            MarkProtocolError("a block that does not decode");
            ReturnBlock(block);
            ReturnBlock(q);
            return 0;
        }
        q->writePos = n;
        q->packet.segmentCount = block->packet.segmentCount;
        ReturnBlock(block);
        block = q;
    }
    // Past this check Remaining() lies between 0 and kBlockPayload, which the segment limit below
    // relies on.
    if (block->readPos < 0 || block->readPos > block->writePos || block->writePos > kBlockPayload) {
        MarkProtocolError("a block with bad positions");
        ReturnBlock(block);
        return 0;
    }
    // With 6 bytes remaining the limit is 1 + 5 / 5 = 2, so a claim of 3 is refused before it can
    // inflate pendingSegments.
    if (block->packet.segmentCount > MaxSegmentsIn(block->Remaining())) {
        MarkProtocolError("a block claims more segments than its bytes can hold");
        ReturnBlock(block);
        return 0;
    }
    if (queueLimit > 0 && static_cast<int>(received.size()) >= queueLimit) {
        MarkProtocolError("too many blocks queued (flooding)");
        ReturnBlock(block);
        return 0;
    }
    received.push_back(block);
    pendingSegments += block->packet.segmentCount;
    return 1;
}

int CBufferManager::Flush() {
    NetBlock& cur = CurrentOut();
    int len = cur.writePos;
    if (len <= 0) {
        // Nothing to send: a chance for the transport to notice a closed peer.
        if (transport && !loopback) transport->ReapClosed(connectionId);
        return 1;
    }
    NetBlock* p = owner ? owner->AllocBlock() : new NetBlock;
    p->Reset();
    p->packet.compressorId = compressorId;

    // One coding area per thread; flushing happens on the main thread.
    thread_local uint32_t scratch[kBlockPayload + 1];
    // Starts above any possible len, so without a coded result the comparison below picks the
    // plain copy.
    int bits = 0, packed = kBlockPayload + 1;
    if (compressorId != 0 && owner) {
        bits = owner->Pack(compressorId, cur.Payload(), len, scratch);
        if (bits > 0) packed = (bits + 7) / 8;  // no coder: the block goes plain
    }
    // Coding must save at least one whole byte: for 100 bytes, 793 bits still need 100 bytes and
    // go plain, while 792 bits need 99 and go coded. A coded block is thus at most 2023 bytes, and
    // its bit count fits the 16-bit field.
    if (packed >= len) {
        p->CopyFrom(cur);
        p->readPos = 0;
        p->packet.compressorId = 0;
        p->packet.packedBits = 0;
    } else {
        p->packet.packedBits = static_cast<uint16_t>(bits);
        uint8_t* out = p->Payload();
        for (int i = 0; i < packed; i += 4) {
            uint8_t word[4];
            platform::StoreLE32(word, scratch[i / 4]);
            // The last word is cut to the bytes in use: with packed at 99, the step at i = 96
            // copies 3.
            std::memcpy(out + i, word, packed - i < 4 ? packed - i : 4);
        }
        p->writePos = packed;
    }
    p->packet.segmentCount = cur.packet.segmentCount;
    currentOut ^= 1;
    CurrentOut().Reset();

    if (loopback) {
        CHLDriver* peerDriver = owner ? owner->GetPaired() : nullptr;
        CBufferManager* peer = peerDriver ? peerDriver->GetLoopbackConnection() : nullptr;
        if (!peer) {
            ReturnBlock(p);
            return 0;
        }
        // The peer owns p from here on and returns it itself if it refuses it.
        peer->ReceiveData(p);
        return 1;
    }
    if (transport) {
        transport->SendData(connectionId, p);
        return 1;
    }
    ReturnBlock(p);
    return 0;
}

// Call it once the whole segment message is written: the current block is then the one holding its
// last byte.
void CBufferManager::CountSegment() {
    uint8_t& count = CurrentOut().packet.segmentCount;
    assert(count < 255 && "the driver flushes before a block's count can wrap");
    ++count;
}

int CBufferManager::PendingSegments() {
    std::lock_guard<std::mutex> guard(lock);
    return pendingSegments;
}

void CBufferManager::ConsumeSegment() {
    std::lock_guard<std::mutex> guard(lock);
    // The segment message just read ended in the front block (a block read
    // to its end stays queued until a later read passes it).
    if (received.empty() || received.front()->packet.segmentCount == 0) {
        MarkProtocolError("a segment message in a block that claims none");
        return;
    }
    --received.front()->packet.segmentCount;
    --pendingSegments;
}

void CBufferManager::ClearReceived() {
    std::lock_guard<std::mutex> guard(lock);
    while (!received.empty()) {
        ReturnBlock(received.front());
        received.pop_front();
    }
    pendingSegments = 0;
}

int CBufferManager::QueuedBlocks() {
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int>(received.size());
}

// Callers such as ReceiveData already hold lock, which is not recursive, so nothing in here may
// take it.
void CBufferManager::MarkProtocolError(const char* why) {
    {
        std::lock_guard<std::mutex> guard(errorLock);
        if (!protocolErrorText.empty()) return;
        protocolErrorText = why;
    }
    protocolError.store(true, std::memory_order_release);
    NetLogWarning(PeerName(*this) + ": " + why + "; dropped");
}

std::string CBufferManager::ProtocolErrorText() {
    std::lock_guard<std::mutex> guard(errorLock);
    return protocolErrorText;
}
