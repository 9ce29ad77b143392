#pragma once
// A small session layer. A server hosts a session, known by an instance
// GUID and offered only to finders of its application GUID, with a server
// player (id 1); each client that joins gets a player of its own. Whole
// messages move between players. The server hears of players coming and
// going, and a client of losing its server, through notices from player 0.
// What carries the messages is a link: TCP/IP, a serial line, a modem, or a
// test's own.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/thread.h"

namespace platform {

using Guid = std::array<uint8_t, 16>;
// A fresh random GUID.
Guid NewGuid();
std::string GuidText(const Guid& guid);

enum class SessionResult { Ok, Busy, NoMessages, BufferTooSmall, NotInitialized, NoSession, Refused, Failed };

constexpr uint32_t kSystemPlayerId = 0;
constexpr uint32_t kServerPlayerId = 1;

// Notices (from player 0): u32 type; for players, then u32 kind, u32 id, name.
constexpr uint32_t kNoticeCreatePlayer = 3;
constexpr uint32_t kNoticeDestroyPlayer = 5;
constexpr uint32_t kNoticeSessionLost = 0x31;
constexpr uint32_t kPlayerKindPlayer = 1;
constexpr size_t kPlayerNoticeSize = 12;

constexpr uint32_t kCapsGuaranteed = 0x40;
struct SessionCaps {
    uint32_t flags = 0;
    uint32_t maxPlayers = 0;  // players besides the server's
    uint32_t latencyMs = 0;
    uint32_t timeoutMs = 0;   // how long a search lasts by default
};

// The largest message a player may send, and the longest names.
constexpr size_t kMaxSessionMessage = 4096;
constexpr size_t kMaxSessionName = 255;

struct SessionDesc {
    Guid instance{};
    Guid application{};
    std::string name;
    uint32_t maxPlayers = 0;
    uint32_t currentPlayers = 0;
    uint32_t flags = 0;
};

// What a server answers a finder. `port` is where its session listens
// (TCP/IP), 0 on links that have only the one line.
struct SessionAnswer {
    SessionDesc desc;
    uint32_t nonce = 0;
    uint16_t port = 0;
};
std::vector<uint8_t> EncodeSessionAnswer(const SessionAnswer& answer);
// Reads an answer from untrusted bytes: false, with the reason, for
// anything short, long, of another application or badly named.
bool ReadSessionAnswer(const uint8_t* data, size_t size, const Guid& application, SessionAnswer* out,
                       std::string* why);
// The frames a player sends its server: the join of a session instance
// (answered with the player's id), and a message to the server player.
std::vector<uint8_t> EncodeJoinFrame(const Guid& instance, uint32_t nonce, const std::string& name);
std::vector<uint8_t> EncodeDataFrame(const uint8_t* data, size_t size);
// A name from the wire: 1 to 255 bytes, no control characters.
bool IsValidSessionName(const std::string& name);

// One pipe of whole frames between two session ends.
class SessionChannel {
public:
    using FrameSink = std::function<void(const uint8_t*, size_t)>;
    using EndSink = std::function<void()>;
    virtual ~SessionChannel() = default;
    // Frames, and at most one end, arrive through the sinks from the
    // channel's own thread (or inside the peer's send). Calling it again
    // replaces the sinks.
    virtual void Start(FrameSink onFrame, EndSink onEnd) = 0;
    // Ok, Busy (nothing sent: try again) or Failed (the link is gone).
    virtual SessionResult Send(const uint8_t* data, size_t size) = 0;
    // No sink runs once this returns (unless called from inside one).
    virtual void Close() = 0;
    virtual std::string Describe() const = 0;
};

// What carries one provider's sessions.
class SessionLink {
public:
    using PeerSink = std::function<void(std::shared_ptr<SessionChannel>)>;
    // A find request in, the answer out (empty: no answer).
    using FindAnswerer = std::function<std::vector<uint8_t>(const uint8_t*, size_t)>;
    // An answer and where it came from; false ends the search.
    using AnswerSink = std::function<bool(const uint8_t*, size_t, const std::string& where)>;

    virtual ~SessionLink() = default;
    virtual SessionCaps Caps() const = 0;
    // Server: new peers arrive through onPeer until StopListening; find
    // requests that do not come over a channel go to answer.
    virtual bool Listen(PeerSink onPeer, FindAnswerer answer) = 0;
    virtual void StopListening() = 0;
    // The port finders are told (TCP/IP); 0 when there is none.
    virtual uint16_t SessionPort() const { return 0; }
    // Client: sends the request and passes each answer on until the time
    // is up, onAnswer says stop, or keepGoing answers false.
    virtual void Find(const std::vector<uint8_t>& request, uint32_t timeoutMs, const AnswerSink& onAnswer,
                      const std::function<bool()>& keepGoing) = 0;
    // Client: the channel to the server that answered from `where`.
    virtual std::shared_ptr<SessionChannel> Connect(const std::string& where) = 0;
    // Server: ready for the next caller (a modem answers again).
    virtual void Rearm() {}
};

// The two ends of a session, over one link.
class Session {
public:
    explicit Session(std::unique_ptr<SessionLink> link);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    SessionCaps Caps() const { return link_->Caps(); }
    const SessionLink& Link() const { return *link_; }

    // Client: sessions of the application, each once, until the time is up
    // (0: the link's own), onSession answers false or keepGoing does.
    SessionResult FindSessions(const Guid& application, uint32_t timeoutMs,
                               const std::function<bool(const SessionDesc&)>& onSession,
                               const std::function<bool()>& keepGoing);
    // Server: opens the session described and starts listening.
    SessionResult Host(const SessionDesc& desc);
    // Server: the server player (id 1); notify is set whenever a message waits.
    SessionResult CreateServerPlayer(const std::string& name, Event* notify);
    // Client: opens the channel to a session found before.
    SessionResult Join(const Guid& instance);
    // Client: the own player in the joined session.
    SessionResult CreatePlayer(const std::string& name, Event* notify, uint32_t* playerId);
    // The names of a found (or the joined) session's players.
    SessionResult GetPlayers(const Guid& instance, std::vector<std::string>* names);
    // Ok, Busy, or Failed when the player is unknown or its link has gone.
    SessionResult Send(uint32_t from, uint32_t to, const uint8_t* data, size_t size);
    // The next message for this end: Ok, NoMessages, or BufferTooSmall with
    // *size set to what is needed.
    SessionResult Receive(uint32_t* from, uint8_t* buffer, uint32_t* size);
    void DestroyPlayer(uint32_t playerId);
    // Server: lets the link take the next caller.
    void Rearm();
    // Closes every channel; messages not yet received are dropped.
    void Close();

    bool IsHosting() const;
    size_t PlayerCount() const;

    // Messages kept for a receiver that does not read; past it a peer counts
    // as flooding and is cut off.
    static constexpr size_t kInboxLimit = 8192;

private:
    struct Peer {
        std::shared_ptr<SessionChannel> channel;
        uint32_t playerId = 0;
        std::string name;
    };
    struct Message {
        uint32_t from;
        std::vector<uint8_t> bytes;
    };

    void OnPeer(std::shared_ptr<SessionChannel> channel);
    void OnServerFrame(SessionChannel* channel, const uint8_t* data, size_t size);
    void OnServerEnd(SessionChannel* channel);
    void OnClientFrame(const uint8_t* data, size_t size);
    void OnClientEnd();
    std::vector<uint8_t> AnswerFind(const uint8_t* data, size_t size);
    // Under mutex_.
    void PushLocked(uint32_t from, std::vector<uint8_t> bytes);
    void PushPlayerNoticeLocked(uint32_t type, uint32_t id, const std::string& name);
    // Sends a request until an answer of one of the kinds comes (the reply
    // with its nonce), or the time is up.
    bool Request(SessionChannel& channel, std::vector<uint8_t> frame, const std::string& kinds, uint32_t nonce,
                 uint32_t timeoutMs, std::vector<uint8_t>* reply);
    void Retire(std::shared_ptr<SessionChannel> channel);

    std::unique_ptr<SessionLink> link_;
    mutable std::mutex mutex_;
    std::condition_variable replied_;
    bool hosting_ = false;
    bool closed_ = false;
    SessionDesc desc_;
    Event* notify_ = nullptr;
    std::deque<Message> inbox_;
    // Server.
    std::map<SessionChannel*, Peer> peers_;
    uint32_t nextPlayerId_ = 2;
    // Client.
    std::shared_ptr<SessionChannel> server_;
    std::map<Guid, std::string> found_;  // instance to where it answered from
    uint32_t ownId_ = 0;
    uint32_t awaitedNonce_ = 0;
    std::string awaitedKinds_;
    std::vector<uint8_t> reply_;
    bool replyReady_ = false;
    // Ended channels wait here to be closed outside their own threads.
    std::vector<std::shared_ptr<SessionChannel>> retired_;
};

// Devices behind the serial ports and modems. COM n is a device path
// setting (KESTRA_COM1..KESTRA_COM4, else /dev/ttyS0..3); modems are named
// devices (KESTRA_MODEMS="name=path;name=path").
void SetSerialDevice(int port, const std::string& path);
std::string SerialDevice(int port);
struct ModemDevice {
    std::string name;
    std::string path;
};
void SetModemDevices(std::vector<ModemDevice> devices);
std::vector<ModemDevice> ModemDevices();
// The quiet time around the escape to command mode before a hang-up.
void SetModemGuardTime(uint32_t ms);

// Line settings of a serial link.
struct SerialSettings {
    std::string device;
    uint32_t baudRate = 57600;
    uint32_t stopBits = 0;     // 0 one, 1 one and a half (taken as one), 2 two
    uint32_t parity = 0;       // 0 none, 1 odd, 2 even
    uint32_t flowControl = 0;  // 0 none, 1 XON/XOFF, 2 or more RTS/CTS
};

// TCP/IP: sessions found by UDP at `host` (empty: broadcast on the local
// network) on `findPort`; play over TCP. A server binds `localAddress` and
// answers on `findPort` (0 takes a free one; see FindPort).
struct TcpSessionSettings {
    std::string host;
    std::string localAddress = "0.0.0.0";
    uint16_t findPort = 16417;
};

// The Linux line speed a serial link runs at for the speed asked for: the
// nearest one (0: 57600).
uint32_t LineSpeedFor(uint32_t baud);

std::unique_ptr<SessionLink> MakeTcpSessionLink(const TcpSessionSettings& settings);
std::unique_ptr<SessionLink> MakeSerialSessionLink(const SerialSettings& settings);
// A serial link through a modem: a client dials `phone`, a server answers rings.
std::unique_ptr<SessionLink> MakeModemSessionLink(const SerialSettings& settings, const std::string& phone);
// The UDP port a TCP/IP link answers finders on, once it listens.
uint16_t TcpLinkFindPort(const SessionLink& link);
// A phone number as it may go after "ATDT": digits and dial marks only.
bool IsValidPhoneNumber(const std::string& number);

}  // namespace platform
