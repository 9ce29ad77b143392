#pragma once
// The message level of the network: one side's connections, sending and
// receiving messages, and the pool of blocks everything draws from.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "net/net_block.h"
#include "net/packer.h"
#include "platform/thread.h"

class NetMessage;

// What the layers above want to hear of connections coming and going (the
// server's player bookkeeping). Called inside CHLDriver::Pump on the main
// thread with the driver's list lock held: must not wait for a transport thread.
class ConnectionListener {
public:
    virtual ~ConnectionListener() = default;
    virtual void OnConnected(CHLDriver&, CBufferManager&) {}
    virtual void OnDisconnected(CHLDriver&, CBufferManager&) {}
};

class CHLDriver {
public:
    // Free blocks kept for reuse; more are given back to the system.
    static constexpr size_t kMaxPooledBlocks = 1024;
    // Blocks a network connection may have queued before it counts as flooding.
    static constexpr int kServerQueueLimit = 256;
    static constexpr int kClientQueueLimit = 8192;
    // Messages one connection may deliver to the server between two pumps,
    // so that a chatty client cannot starve the others.
    static constexpr int kMessagesPerPump = 1024;

    explicit CHLDriver(int isServer);
    virtual ~CHLDriver();
    CHLDriver(const CHLDriver&) = delete;
    CHLDriver& operator=(const CHLDriver&) = delete;

    virtual void OnClientConnected(CBufferManager* connection);
    virtual void OnClientDisconnected(CBufferManager* connection);

    void SetTransport(BlockTransport* t) { transport = t; }
    BlockTransport* GetTransport() const { return transport; }
    void SetListener(ConnectionListener* l) { listener = l; }
    // Pairs this driver with `other`, one way: the destructor unpairs the
    // other side, so `other` must outlive this driver unless it is paired
    // back (as the game's two drivers are).
    void ConnectLocal(CHLDriver* other);
    CHLDriver* GetPaired() const { return paired.load(std::memory_order_acquire); }
    CBufferManager* GetLoopbackConnection() const { return loopbackConnection; }

    // The connection is visible to the main thread's next pump as soon as
    // this returns: whatever its connect callback reads is set here.
    CBufferManager* CreateConnection(uint32_t connectionId, const std::string& address = {});
    void MarkDead(CBufferManager* connection);
    // The peer closed the link: its whole segments are read before it is reaped.
    void MarkEndedByPeer(CBufferManager* connection);
    void CloseConnection(CBufferManager* connection);
    void Pump();
    CBufferManager* FindByPlayer(int16_t playerId);
    CBufferManager* FindByConnectionId(uint32_t id);
    int IsConnected();
    int IsServer() const { return isServer; }
    // Active connections in the order they became active (main thread).
    const std::vector<CBufferManager*>& ActiveConnections() const { return activeConnections; }

    void Send(NetMessage& message);
    void FlushAll();
    NetMessage* Receive();
    NetMessage* ReceiveFrom(CBufferManager* connection);
    int PendingSegments();
    // Defined with the messages: reads the payload of one message whose
    // command byte has been read from the connection.
    NetMessage* DecodeMessage(uint8_t commandByte, CBufferManager* connection);

    NetBlock* AllocBlock();
    void FreeBlock(NetBlock* block);
    size_t PooledBlocks();

    int InitCompressors(int compressorId, int mode);
    int SaveCompressorsStatistics();
    int GetCompressionRatio(int compressorId);
    int Pack(int compressorId, const uint8_t* bytes, int n, uint32_t* out);
    int Unpack(int compressorId, const uint8_t* coded, int codedBytes, int bits, uint8_t* out, int capacity);
    Packer& GetPacker(int compressorId) { return packers[compressorId == 2 ? 1 : 0]; }
    int GetCompressionMode() const { return compressionMode; }

    void CountCommand(const NetMessage& message);
    int GetPacketCount(uint8_t command) const { return packetCount[command]; }
    int GetByteCount(uint8_t command) const { return byteCount[command]; }
    // Throws CFileException when the file cannot be written.
    void WritePacketLog(const char* fileName) const;

    // Writes one message into that connection whoever it belongs to (the
    // hello of a connection nobody has been admitted on), counted as Send
    // counts.
    void SendTo(CBufferManager* connection, NetMessage& message);
    // Bytes moved per statistics period: the server counts what it writes
    // to a connection, the client what it receives.
    struct ConnectionStats {
        int32_t last = 0;
        int32_t sum = 0;
        int32_t maximum = 0;
        int32_t count = 0;    // periods closed
        int32_t current = 0;  // the open period
    };
    // Closes the open period of every connection.
    void UpdateConnectionStats();
    // Null for a connection id with no record.
    const ConnectionStats* GetConnectionStats(uint32_t connectionId) const;

private:
    CHLDriver* PoolOwner();
    void ActivateNew();
    void ReapDead();
    void DropBrokenConnections();
    void WriteTo(CBufferManager* connection, NetMessage& message);
    CBufferManager* NextReadyConnection();

    BlockTransport* transport = nullptr;
    std::atomic<CHLDriver*> paired{nullptr};  // read by transport threads choosing a pool
    std::vector<CBufferManager*> deadConnections;
    std::vector<CBufferManager*> newConnections;
    std::vector<NetBlock*> blockPool;  // the back is the head
    platform::CriticalSection listLock;
    std::mutex poolLock;
    Packer packers[2];
    std::mutex packerLock;  // statistics are counted from receive threads too
    std::atomic<int32_t> rawBytes[2] = {0, 0};
    std::atomic<int32_t> packedBytes[2] = {0, 0};
    int compressorId = 1;
    std::atomic<int> compressionMode{0};
    int isServer;
    CBufferManager* loopbackConnection = nullptr;
    std::vector<CBufferManager*> activeConnections;
    int32_t packetCount[256] = {};
    int32_t byteCount[256] = {};

    ConnectionListener* listener = nullptr;
    size_t receiveCursor = 0;             // next active connection Receive serves

    void CountConnectionBytes(const CBufferManager* connection, uint32_t bytes);
    std::map<uint32_t, ConnectionStats> connectionStats;  // by connection id (main thread)
};

extern CHLDriver g_serverDriver;
extern CHLDriver g_clientDriver;
