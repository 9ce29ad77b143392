#pragma once
// Blocks on the wire and the per-connection buffers around them.
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

class CHLDriver;
class NetBlock;

constexpr int kBlockPayload = 2024;     // payload bytes of one block
constexpr int kPacketHeader = 8;        // bytes before the payload
constexpr uint8_t kSegmentCommand = 100;
constexpr int kSegmentMessageSize = 5;  // command byte and a 32-bit value

// What the buffers and the driver need of a transport. The real one is the
// TCP/DirectPlay transport; tests plug in a fake.
class BlockTransport {
public:
    virtual ~BlockTransport() = default;
    // Takes the block over whatever it returns; 1 sent, 0 not sent.
    virtual int SendData(uint32_t connectionId, NetBlock* block) = 0;
    // Lets the transport notice a peer that has closed its end.
    virtual void ReapClosed(uint32_t connectionId) = 0;
    // Ends the connection; the transport marks it dead in its owner.
    virtual void DropClient(uint32_t connectionId) = 0;
    // The transport's share of the driver's pump.
    virtual void Poll() = 0;
    virtual int IsStarted() = 0;
    // Provider kind: 4 native TCP/IP, 5 none, 0-3 DirectPlay.
    virtual int GetConnectionType() = 0;
};

static_assert(std::endian::native == std::endian::little, "the packet header is the wire image");

// The wire image of a block: 8-byte header, then the payload. packedBits is
// unaligned: copy it, never bind a reference or pointer to it.
#pragma pack(push, 1)
struct NetPacket {
    uint16_t length;          // payload bytes; set by the transport just before sending
    uint8_t reserved[2];
    uint8_t compressorId;     // 0 plain, 1 or 2 coded
    uint16_t packedBits;      // significant bits of a coded payload
    uint8_t segmentCount;     // segment messages that end in this block
    uint8_t payload[kBlockPayload];
};
#pragma pack(pop)
static_assert(sizeof(NetPacket) == kPacketHeader + kBlockPayload);

class NetBlock {
public:
    // Fresh from the allocator: header cleared, positions -1.
    NetBlock();

    void Reset();
    int Append(const void* bytes, int n);
    int Take(void* dst, int n);
    int FreeSpace() const { return kBlockPayload - writePos; }
    int Remaining() const { return writePos - readPos; }
    NetPacket* GetPacket() { return &packet; }
    const NetPacket* GetPacket() const { return &packet; }
    int GetPacketSize() const { return writePos + kPacketHeader; }
    void CopyFrom(const NetBlock& other);

    uint8_t* Payload() { return packet.payload; }
    const uint8_t* Payload() const { return packet.payload; }

    uint32_t firstSendTime;
    uint32_t lastSendTime;
    NetPacket packet;
    int32_t writePos;
    int32_t readPos;
};
static_assert(sizeof(NetBlock) == 2048);

// The most segment messages that can end in a payload of n bytes: the first
// may have begun in an earlier block, every other one lies wholly inside.
constexpr int MaxSegmentsIn(int n) { return n <= 0 ? 0 : 1 + (n - 1) / kSegmentMessageSize; }

// One connection: the output blocks being filled and the queue of blocks
// received for it.
class CBufferManager {
public:
    CBufferManager();
    ~CBufferManager();
    CBufferManager(const CBufferManager&) = delete;
    CBufferManager& operator=(const CBufferManager&) = delete;

    void Bind(CHLDriver* owner, BlockTransport* transport);
    void SetConnectionId(uint32_t id) { connectionId = id; }
    uint32_t GetConnectionId() const { return connectionId; }
    void SetPlayerId(int16_t id) { playerId = id; }
    int16_t GetPlayerId() const { return playerId; }
    void SetCompressor(uint8_t id) { compressorId = id; }
    uint8_t GetCompressor() const { return compressorId; }
    void SetLoopback(bool on) { loopback = on; }
    bool IsLoopback() const { return loopback; }
    const char* GetAddress() const { return address; }
    void SetAddress(const std::string& text);
    // A word kept for the layers above (the password state); never read here.
    void SetUserData(intptr_t data) { userData = data; }
    intptr_t GetUserData() const { return userData; }
    CHLDriver* GetOwner() const { return owner; }
    BlockTransport* GetTransport() const { return transport; }

    int Write(const void* bytes, int n);
    int Read(void* dst, int n);
    int ReceiveData(NetBlock* block);
    int Flush();
    void CountSegment();
    int PendingSegments();
    void ConsumeSegment();
    void ClearReceived();

    // Blocks queued and not yet read past.
    int QueuedBlocks();
    // Most blocks the queue may hold before the peer counts as flooding; 0 = no limit.
    void SetQueueLimit(int blocks) { queueLimit = blocks; }

    // A peer that broke the protocol (claimed segments it did not send,
    // flooded the queue, sent a message that does not parse) is dropped by
    // the driver's next pump. Safe from any thread; the first reason stays.
    void MarkProtocolError(const char* why);
    bool HasProtocolError() const { return protocolError.load(std::memory_order_acquire); }
    std::string ProtocolErrorText();
    // Set by a Read that ran out of queued bytes.
    bool ReadRanShort() const { return readShort; }
    void ClearReadShort() { readShort = false; }

    // The output block being filled (main thread).
    NetBlock& CurrentOut() { return outBlocks[currentOut]; }

private:
    friend class CHLDriver;
    void ReturnBlock(NetBlock* block);
    void DropFront();

    CHLDriver* owner;
    BlockTransport* transport;
    char address[256];
    int16_t playerId;
    uint32_t connectionId;
    NetBlock outBlocks[2];
    int currentOut;
    std::deque<NetBlock*> received;
    std::mutex lock;
    uint8_t compressorId;
    bool loopback;
    intptr_t userData;

    int queueLimit = 0;
    int servedSincePump = 0;  // messages the driver took since its last pump
    bool dropRequested = false;
    // The peer closed the link: what it sent before is still read (under the list lock).
    bool endedByPeer = false;
    bool readShort = false;
    int pendingSegments = 0;  // under lock
    std::atomic<bool> protocolError{false};
    std::mutex errorLock;  // innermost; guards the text only
    std::string protocolErrorText;
};
