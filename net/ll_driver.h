#pragma once
// The transport under the message drivers: moves whole blocks between this
// process and its peers over native TCP/IP or DirectPlay. It owns the client
// table and the connection ids, and creates and kills connections in the
// driver it is bound to (its owner).
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/net_block.h"
#include "platform/session.h"
#include "platform/socket.h"
#include "platform/thread.h"

// The transport's `provider`.
enum TransportProvider : int32_t {
    kProviderSerial = 0,
    kProviderModem = 1,
    kProviderIpx = 2,
    kProviderDirectPlayTcp = 3,
    kProviderTcp = 4,
    kProviderNone = 5,
};

// How the connection dialogs name a COM port, modem or local adapter; also
// the entry of the choice list. Laid out as the dialogs index it.
struct ConnectionParams {
    char name[256];
    char address[256];  // dotted IPv4, "0.0.0.0" = any
    uint32_t comPort;
    uint32_t baudRate;
    uint32_t stopBits;
    uint32_t parity;
    uint32_t flowControl;
};
static_assert(sizeof(ConnectionParams) == 532);

struct ProviderEntry {
    char name[256];
    int32_t kind;
};
static_assert(sizeof(ProviderEntry) == 260);

struct SessionEntry {
    char name[256];
    uint8_t guid[16];
};
static_assert(sizeof(SessionEntry) == 272);

struct PlayerNameEntry {
    char name[256];
};

// One connection as the transport sees it.
struct TransportClient {
    // 1 in service, 0 free or closed. Read by the record's receive thread.
    std::atomic<int32_t> state{0};
    uint32_t connectionId = 0;
    // Native TCP. Closed only by whoever closes the record, after its thread
    // has ended, so no thread ever uses a number the system reissued.
    platform::Socket socket;
    // Set by the record's receive thread when it ends: the socket then
    // counts as gone (-1) and the next send or reap drops the record.
    std::atomic<bool> socketEnded{false};
    std::unique_ptr<platform::Event> threadEnded;
    platform::Thread thread;
    // Native TCP: blocks the socket had no room for yet, oldest first, what
    // they hold, how much of the first has gone, and since when the queue
    // has not moved (only while it holds any).
    std::deque<NetBlock*> outgoing;
    size_t outgoingBytes = 0;
    size_t firstSent = 0;
    uint32_t stillSince = 0;
    int32_t dpid = -1;
    CBufferManager* buffer = nullptr;
    std::list<NetBlock*> unacknowledged;
    std::list<NetBlock*> outOfOrder;
    uint32_t sendSeq = 0;
    uint32_t recvSeq = 0;

    // -1 when the record has no usable socket.
    int SocketHandle() const { return socketEnded.load() ? -1 : socket.Fd(); }
};

struct DpidMapEntry {
    uint32_t dpid;
    TransportClient* client;
};

class CLlDriver;

// The family-specific steps behind provider 4. Native TCP unless another
// family is installed (tests run the shared logic over a fake one).
class TransportFamily {
public:
    virtual ~TransportFamily() = default;
    virtual int Start(CLlDriver& t) = 0;
    virtual void Stop(CLlDriver& t) = 0;
    virtual int StartServer(CLlDriver& t) = 0;
    virtual int Connect(CLlDriver& t) = 0;
    // Always disposes of the block; on failure the record is closed.
    virtual int Send(CLlDriver& t, TransportClient& record, NetBlock* block) = 0;
    virtual void CloseClient(CLlDriver& t, TransportClient& record) = 0;
    virtual void Disconnect(CLlDriver& t) = 0;
    // True when the record's link has ended by itself (peer closed).
    virtual bool LinkClosed(CLlDriver& t, const TransportClient& record) = 0;
};

struct RecvThreadArg {
    CLlDriver* transport;
    TransportClient* record;
};

void CLlDriverAcceptThreadTcp(CLlDriver* transport);
void CLlDriverPingThreadTcp(CLlDriver* transport);
void CLlDriverRecvThreadTcp(RecvThreadArg arg);
void CLlDriverRecvThreadDp(CLlDriver* transport);

class CLlDriver : public BlockTransport {
public:
    using Guid = std::array<uint8_t, 16>;

    static constexpr uint16_t kGamePort = 16415;
    static constexpr uint16_t kStatusPort = 16671;
    // Second word of the status answer: "K2ST" in wire order.
    static constexpr uint32_t kStatusIdent = 0x5453324Bu;
    static constexpr uint32_t kFirstConnectionId = 0x3BEF0000u;
    static constexpr uint32_t kConnectionIdStep = 0x10000u;
    static constexpr int kMaxPayload = 2024;
    static constexpr uint32_t kSendLimitMs = 500;
    // A peer's blocks wait in its queue, never in the sender: one whose
    // queue holds more, or has not moved for the send limit, is dropped.
    static constexpr size_t kSendQueueBytes = 512 * 1024;
    static constexpr int kSendBufferBytes = 65536;
    // Sessions over TCP/IP are found on this port unless SetPorts names one.
    static constexpr uint16_t kSessionPort = 16417;
    // A session message of a block: its header and at most a full payload.
    static constexpr uint32_t kMinMessageDp = 8;
    static constexpr uint32_t kMaxMessageDp = 2032;
    // Blocks further ahead of the next expected one are not held: a peer
    // cannot make the receiver keep blocks without end.
    static constexpr uint32_t kOutOfOrderWindow = 64;
    // A busy link is tried this often, 10 ms apart, before the peer is dropped.
    static constexpr int kBusyRetries = 20;
    // The longest a drop waits for the last blocks to be acknowledged.
    static constexpr uint32_t kDrainLimitMs = 2000;

    CLlDriver(const Guid& applicationGuid, CHLDriver* owner);
    ~CLlDriver() override;
    CLlDriver(const CLlDriver&) = delete;
    CLlDriver& operator=(const CLlDriver&) = delete;

    void SetOwner(CHLDriver* driver) { owner = driver; }
    CHLDriver* GetOwner() const { return owner; }
    void SetConnectTimeout(uint32_t ms) { ackTimeout = ms; }
    // Runs while a TCP/IP connect waits for the server (the program's window
    // goes on); 0 abandons the attempt.
    void SetConnectPass(std::function<int()> pass) { connectPass = std::move(pass); }
    int GetConnectionType() override { return provider; }
    int SetProvider(int kind);
    void ShutdownProvider();

    // Lists for the connection dialogs; valid until the next call of the same one.
    int GetProviders(ProviderEntry** list, int* count);
    int GetConnectionChoices(ConnectionParams** list, int* count);
    int GetComPorts(ConnectionParams** list, int* count) { return GetConnectionChoices(list, count); }
    int GetActiveServers(SessionEntry** list, int* count, std::function<int()> keepSearching, uint32_t timeLimitMs);
    int GetSessionPlayers(const SessionEntry* session, PlayerNameEntry** list, int* count);
    void SetWakeEvent();

    int StartServer(int maxClients, const char* serverName, ConnectionParams* params);
    int PrepareForConnect(const char* serverAddress, const ConnectionParams* params);
    int Connect(const char* playerName, const SessionEntry* session);
    void Disconnect();
    void DropClient(uint32_t connectionId) override;
    // The block belongs to the transport from the call on.
    int SendData(uint32_t connectionId, NetBlock* block) override;
    void ReapClosed(uint32_t connectionId) override;
    void Poll() override;

    TransportClient* GetClientBySocketId(uint32_t connectionId);
    int IsClientActive(const TransportClient* record) const {
        return record && Started() && record->state.load() == 1;
    }
    int IsClientActiveById(uint32_t connectionId);
    int IsStarted() override { return Started(); }
    bool Started() const { return self.state.load() == 1; }
    int IsServer() const { return isServer; }
    int GetClientCount() const { return clientCount.load(); }
    int GetMaxClients() const { return maxClients; }

    // Shared by every family, called under `lock`: takes the first free slot,
    // gives it the next connection id and a connection in the owner (with
    // the peer's address), and counts it. Null when the table is full.
    TransportClient* AdmitClient(const std::string& peerAddress = {});
    // Marks a closed record's connection dead in the owner and forgets it.
    void ReleaseConnection(TransportClient& record);
    // Closes a record whose peer closed its link; the connection is read to its end first.
    void CloseEndedByPeer(TransportClient& record);
    // Gives a block back to the owner's pool (deleted when there is no owner).
    void DisposeBlock(NetBlock* block);
    // Through the network warning report; the latest text is kept.
    void Report(const char* text);
    std::string LastWarning() const;

    // Native TCP.
    int StartWinsock();
    void StopWinsock();
    int ResolveAddress(const char* text, platform::SocketAddress* out, int allowLookup);
    int StartServerTcp();
    int ConnectTcp();
    // Queues the block and sends what the socket takes now; 0 when the
    // peer was dropped (its link failed, or it stopped reading).
    int SendTcp(TransportClient* record, NetBlock* block);
    // Sends what the record's socket takes of its queue now; 0 as above.
    int DrainTcp(TransportClient* record);
    void CloseClientTcp(TransportClient* record);
    void DisconnectTcp();
    void GetLocalAddress();

    // Ports for the next start or connect; 0 takes a free one (tests).
    void SetPorts(uint16_t game, uint16_t status) {
        gamePort = game;
        statusPort = status;
        portsGiven = true;
    }
    // Where sessions over TCP/IP are offered and found.
    uint16_t SessionPort() const { return portsGiven ? gamePort : kSessionPort; }
    // The ports actually bound by the running server.
    uint16_t BoundGamePort() const { return boundGamePort; }
    uint16_t BoundStatusPort() const { return boundStatusPort; }
    // Longest a peer's queue may stand still before the peer is dropped.
    void SetSendLimit(uint32_t ms) { sendLimitMs = ms; }
    // What the TCP family has seen since construction.
    struct Counters {
        std::atomic<uint32_t> accepted{0};
        std::atomic<uint32_t> refused{0};         // server full
        std::atomic<uint32_t> invalidHeaders{0};  // connection closed for a bad length
        std::atomic<uint32_t> sendFailures{0};    // failed or too slow: peer dropped
        // Session links without guaranteed delivery.
        std::atomic<uint32_t> acknowledged{0};    // blocks an acknowledgement took back
        std::atomic<uint32_t> resent{0};
        std::atomic<uint32_t> outOfWindow{0};     // blocks too far ahead, not held
        std::atomic<uint32_t> busyDrops{0};       // peers dropped for a link that stayed busy
    };
    const Counters& GetCounters() const { return counters; }
    // Another family behind provider 4; null restores native TCP.
    void SetLinkFamily(TransportFamily* family) { linkFamily = family; }

    // The session family (providers 0, 1 and 3) over platform::Session.
    // Tests build the link themselves (null restores the real ones).
    using SessionLinkFactory = std::function<std::unique_ptr<platform::SessionLink>(
        int kind, const ConnectionParams& params, const std::string& serverAddress)>;
    void SetSessionLinkFactory(SessionLinkFactory factory) { linkFactory = std::move(factory); }
    // Without the receive thread a test takes the waiting messages itself
    // with ReceiveMessagesDp.
    void SetReceiveThreadDp(bool run) { receiveThreadDp = run; }
    // Handles every waiting session message under the lock; false when
    // told to stop while waiting for it.
    bool ReceiveMessagesDp();
    int CreateDirectPlay();
    void ReleaseDirectPlay();
    void GetPossibleModems();
    int InitializeConnectionDp(const ConnectionParams* params);
    int StartServerDp();
    int ConnectDp(const char* playerName, const SessionEntry* session);
    int SendDataDp(TransportClient* record, NetBlock* block);
    void DrainDp(TransportClient* record);
    void DropClientDp(TransportClient* record, int mapPosition);
    void DisconnectDp();
    int RestartServerDp();
    TransportClient* FindClientByDpid(uint32_t dpid, int* position);
    void HandleMessageDp(uint32_t from, const uint8_t* message, uint32_t size);

    // Fields, in the order of the record they stand for.
    CHLDriver* owner = nullptr;
    TransportClient self;
    TransportClient status;
    int32_t isServer = 0;
    int32_t provider = kProviderNone;
    int32_t guaranteed = 0;
    int32_t resendInterval = -1;
    std::string serverAddress;  // at most 127 characters
    std::unique_ptr<TransportClient[]> clients;
    std::vector<DpidMapEntry> dpidMap;
    std::vector<ConnectionParams> connectionChoices;
    std::vector<SessionEntry> sessions;
    std::vector<PlayerNameEntry> playerNames;
    std::vector<ProviderEntry> providers;
    int32_t maxClients = -1;
    // Read by the status thread without the lock.
    std::atomic<int32_t> clientCount{0};
    uint32_t nextConnectionId = kFirstConnectionId;
    Guid applicationGuid{};
    std::unique_ptr<platform::Session> directPlay;
    platform::Event playerEvent;
    platform::Event stopEvent;
    platform::Event enumEvent;
    int32_t sessionLost = 0;
    ConnectionParams connectParams{};
    mutable platform::CriticalSection lock;
    uint32_t ackTimeout = 3000;
    std::function<int()> connectPass;
    std::string name;  // at most 255 characters
    ConnectionParams* serverParams = nullptr;

private:
    TransportFamily& Family();
    void FreeClientTable();
    // Sends what the socket takes of the record's queue now, without waiting.
    platform::IoResult SendQueuedTcp(TransportClient& record);
    std::unique_ptr<platform::SessionLink> MakeSessionLink(const ConnectionParams* params);
    int ReadCapsDp(platform::SessionCaps* caps);
    // One send of a whole message to the record's player, a busy link
    // tried kBusyRetries times; 0 when it did not go.
    int SendMessageDp(TransportClient* record, const uint8_t* data, uint32_t size, const char* busyText);
    void HandleNoticeDp(const uint8_t* message, uint32_t size);
    void DeliverDp(TransportClient* record, const uint8_t* message, uint32_t size);
    void FreeBlocksDp(TransportClient* record);

    uint16_t gamePort = kGamePort;
    uint16_t statusPort = kStatusPort;
    uint16_t boundGamePort = 0;
    uint16_t boundStatusPort = 0;
    std::atomic<uint32_t> sendLimitMs{kSendLimitMs};
    TransportFamily* linkFamily = nullptr;
    bool portsGiven = false;
    SessionLinkFactory linkFactory;
    bool receiveThreadDp = true;
    std::atomic<bool> stopDp{false};
    std::vector<uint8_t> receiveBufferDp;
    Counters counters;
    bool socketsStarted = false;
    mutable std::mutex warningMutex;
    std::string lastWarning;

    friend void CLlDriverAcceptThreadTcp(CLlDriver* transport);
    friend void CLlDriverPingThreadTcp(CLlDriver* transport);
    friend void CLlDriverRecvThreadTcp(RecvThreadArg arg);
    friend void CLlDriverRecvThreadDp(CLlDriver* transport);
};

extern CLlDriver g_transport;
