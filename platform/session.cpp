/*
 * Runs both ends of a multiplayer session over a SessionLink, exchanging frames made of a kind
 * byte and its fields. Link callbacks update peers and the inbox under mutex_, and the caller
 * collects messages and notices with Receive. A client searches first, because Join knows just the
 * sessions FindSessions recorded, and then CreatePlayer obtains its id. Frames go out with mutex_
 * released, and channels that ended or were turned away wait in retired_ until Send or Close
 * closes them. The last part holds process-wide serial and modem settings.
 */
#include "platform/session.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/bytes.h"
#include "platform/log.h"
#include "platform/session_link.h"

namespace platform {

namespace {

// Frames between the two ends: a kind byte, then by kind.
constexpr uint8_t kFrameFind = 'F';     // magic, version, application, nonce
constexpr uint8_t kFrameAnswer = 'S';   // magic, version, nonce, desc, port, name
constexpr uint8_t kFrameJoin = 'J';     // instance, nonce, name
constexpr uint8_t kFrameJoined = 'A';   // nonce, player id
constexpr uint8_t kFrameRefused = 'R';  // nonce, reason
constexpr uint8_t kFrameData = 'D';     // payload
constexpr uint8_t kFrameLeave = 'L';
constexpr uint8_t kFrameAskPlayers = 'Q';  // instance, nonce
constexpr uint8_t kFramePlayers = 'N';     // nonce, count, names

// Finds and answers go over UDP too, where anything may arrive.
constexpr uint8_t kMagic[4] = {'K', '2', 'S', 'N'};
constexpr uint8_t kVersion = 1;
// Kind, magic, version, application GUID and nonce: 26 bytes, and a request must have exactly this
// size.
constexpr size_t kFindSize = 1 + 4 + 1 + 16 + 4;
// 57 bytes, the last being the length byte of the name; the name itself follows.
constexpr size_t kAnswerFixed = 1 + 4 + 1 + 4 + 16 + 16 + 4 + 4 + 4 + 2 + 1;

// Also bounds the player list request. With a resend every 250 ms it leaves room for about 20
// tries.
constexpr uint32_t kJoinTimeoutMs = 5000;
// Requests are sent again until answered: a serial line may lose them.
constexpr uint32_t kRequestResendMs = 250;

// The generator is shared and does no locking of its own, so callers hold g_randomMutex.
std::mt19937& Random() {
    static std::mt19937 r{std::random_device{}()};
    return r;
}
std::mutex g_randomMutex;

uint32_t NewNonce() {
    std::lock_guard<std::mutex> guard(g_randomMutex);
    return static_cast<uint32_t>(Random()());
}

// Low byte first, as LoadLE32 reads it back: 0x01020304 goes out as 04 03 02 01.
void PutU32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// A longer name is cut to kMaxSessionName, the same limit IsValidSessionName applies when the
// other end reads it.
void PutName(std::vector<uint8_t>& v, const std::string& name) {
    const size_t n = std::min(name.size(), kMaxSessionName);
    v.push_back(static_cast<uint8_t>(n));
    v.insert(v.end(), name.begin(), name.begin() + static_cast<long>(n));
}
void PutGuid(std::vector<uint8_t>& v, const Guid& g) { v.insert(v.end(), g.begin(), g.end()); }

// A bounded reader of untrusted bytes: every take checks what is left.
class Reader {
public:
    // at_ never passes n_. Take moves at_ forward first, so each reader finds its bytes just
    // behind it.
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool U8(uint8_t* v) { return Take(1) ? (*v = p_[at_ - 1], true) : false; }
    bool U16(uint16_t* v) { return Take(2) ? (*v = LoadLE16(p_ + at_ - 2), true) : false; }
    bool U32(uint32_t* v) { return Take(4) ? (*v = LoadLE32(p_ + at_ - 4), true) : false; }
    bool Bytes(uint8_t* out, size_t n) {
        if (!Take(n)) return false;
        std::memcpy(out, p_ + at_ - n, n);
        return true;
    }
    // Fails on a name that is cut short, empty or holds control characters. In the last two cases
    // *out has already been overwritten.
    bool Name(std::string* out) {
        uint8_t len = 0;
        if (!U8(&len) || !Take(len)) return false;
        out->assign(reinterpret_cast<const char*>(p_ + at_ - len), len);
        return IsValidSessionName(*out);
    }
    bool AtEnd() const { return at_ == n_; }

private:
    bool Take(size_t n) {
        // Compares with what is left instead of adding n to at_, which could overflow.
        if (n > n_ - at_) return false;
        at_ += n;
        return true;
    }
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
};

std::vector<uint8_t> FindRequest(const Guid& application, uint32_t nonce) {
    std::vector<uint8_t> v;
    v.reserve(kFindSize);
    v.push_back(kFrameFind);
    v.insert(v.end(), kMagic, kMagic + 4);
    v.push_back(kVersion);
    PutGuid(v, application);
    PutU32(v, nonce);
    return v;
}

// The exact size is checked first, which keeps the fixed offsets in bounds: magic at 1, version at
// 5, GUID at 6, nonce at 22. The outputs are untouched on failure.
bool ReadFindRequest(const uint8_t* data, size_t size, Guid* application, uint32_t* nonce) {
    if (size != kFindSize || data[0] != kFrameFind || std::memcmp(data + 1, kMagic, 4) != 0 || data[5] != kVersion)
        return false;
    std::memcpy(application->data(), data + 6, 16);
    *nonce = LoadLE32(data + 22);
    return true;
}

// Shows at most 16 bytes as hex and marks a cut with dots. A 16-byte GUID therefore comes out
// whole, as 32 digits.
std::string Printable(const uint8_t* data, size_t size) {
    std::string s;
    for (size_t i = 0; i < size && i < 16; ++i) {
        static const char* hex = "0123456789abcdef";
        s += hex[data[i] >> 4];
        s += hex[data[i] & 15];
    }
    return s + (size > 16 ? "..." : "");
}

}  // namespace

std::vector<uint8_t> EncodeJoinFrame(const Guid& instance, uint32_t nonce, const std::string& name) {
    std::vector<uint8_t> frame;
    frame.reserve(1 + instance.size() + 4 + 1 + name.size());
    frame.push_back(kFrameJoin);
    PutGuid(frame, instance);
    PutU32(frame, nonce);
    PutName(frame, name);
    return frame;
}

std::vector<uint8_t> EncodeDataFrame(const uint8_t* data, size_t size) {
    std::vector<uint8_t> frame(size + 1);
    frame[0] = kFrameData;
    // An empty message may come with a null pointer, which memcpy must not be given.
    if (size) std::memcpy(frame.data() + 1, data, size);
    return frame;
}

Guid NewGuid() {
    Guid g;
    std::lock_guard<std::mutex> guard(g_randomMutex);
    for (auto& b : g) b = static_cast<uint8_t>(Random()());
    return g;
}

std::string GuidText(const Guid& g) {
    return Printable(g.data(), g.size());
}

bool IsValidSessionName(const std::string& name) {
    if (name.empty() || name.size() > kMaxSessionName) return false;
    // Taken as unsigned so that bytes from 0x80 up, as in UTF-8 text, pass; as signed chars they
    // would be negative and fail the test.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// The field order and widths must match ReadSessionAnswer; a change to either needs a new
// kVersion.
std::vector<uint8_t> EncodeSessionAnswer(const SessionAnswer& a) {
    std::vector<uint8_t> v;
    v.reserve(kAnswerFixed + kMaxSessionName);
    v.push_back(kFrameAnswer);
    v.insert(v.end(), kMagic, kMagic + 4);
    v.push_back(kVersion);
    PutU32(v, a.nonce);
    PutGuid(v, a.desc.application);
    PutGuid(v, a.desc.instance);
    PutU32(v, a.desc.maxPlayers);
    PutU32(v, a.desc.currentPlayers);
    PutU32(v, a.desc.flags);
    v.push_back(static_cast<uint8_t>(a.port));
    v.push_back(static_cast<uint8_t>(a.port >> 8));
    PutName(v, a.desc.name);
    return v;
}

// Fills a local answer and copies it to *out after the last check, so a refused answer leaves *out
// as it was. why may be null.
bool ReadSessionAnswer(const uint8_t* data, size_t size, const Guid& application, SessionAnswer* out,
                       std::string* why) {
    auto fail = [&](const char* text) {
        if (why) *why = text;
        return false;
    };
    // Covers every fixed field at once, which is why the results of the reads up to the port are
    // not checked.
    if (!data || size < kAnswerFixed) return fail("shorter than a session answer");
    Reader r(data, size);
    uint8_t kind = 0, magic[4], version = 0;
    r.U8(&kind);
    r.Bytes(magic, 4);
    r.U8(&version);
    if (kind != kFrameAnswer || std::memcmp(magic, kMagic, 4) != 0) return fail("not a session answer");
    if (version != kVersion) return fail("a session answer of another version");
    SessionAnswer a;
    r.U32(&a.nonce);
    r.Bytes(a.desc.application.data(), 16);
    r.Bytes(a.desc.instance.data(), 16);
    r.U32(&a.desc.maxPlayers);
    r.U32(&a.desc.currentPlayers);
    r.U32(&a.desc.flags);
    r.U16(&a.port);
    if (a.desc.application != application) return fail("a session of another application");
    if (a.desc.instance == Guid{}) return fail("a session without an instance GUID");
    if (!r.Name(&a.desc.name)) return fail("a session name that is empty, cut or holds control characters");
    if (!r.AtEnd()) return fail("bytes after the session name");
    // The second test bounds currentPlayers by maxPlayers, so the first limit holds for both.
    if (a.desc.maxPlayers > 0xFFFF || a.desc.currentPlayers > a.desc.maxPlayers)
        return fail("player counts out of range");
    *out = a;
    return true;
}

// ---------------------------------------------------------------------------

Session::Session(std::unique_ptr<SessionLink> link) : link_(std::move(link)) {}

// The link and channel callbacks capture this, so they have to be shut down before the members go.
Session::~Session() {
    Close();
}

bool Session::IsHosting() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return hosting_;
}

size_t Session::PlayerCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    size_t n = 0;
    // A peer with id 0 is connected but has not joined, or has left again.
    for (const auto& [c, p] : peers_) n += p.playerId != 0;
    return n;
}

// Returns Ok even when nothing was found; results reach the caller through onSession, whose return
// value is passed on to the link. A timeout of 0 takes the link's own.
SessionResult Session::FindSessions(const Guid& application, uint32_t timeoutMs,
                                    const std::function<bool(const SessionDesc&)>& onSession,
                                    const std::function<bool()>& keepGoing) {
    const uint32_t nonce = NewNonce();
    if (timeoutMs == 0) timeoutMs = link_->Caps().timeoutMs;
    std::vector<Guid> seen;
    link_->Find(
        FindRequest(application, nonce), timeoutMs,
        [&](const uint8_t* data, size_t size, const std::string& where) {
            SessionAnswer a;
            std::string why;
            if (!ReadSessionAnswer(data, size, application, &a, &why)) {
                LogWarning("session search: an answer from " + where + " skipped: " + why);
                return true;
            }
            if (a.nonce != nonce) return true;  // an answer to an older search
            // A host may answer more than once, so an instance is reported the first time it is
            // seen in a search.
            for (const Guid& g : seen)
                if (g == a.desc.instance) return true;
            seen.push_back(a.desc.instance);
            {
                std::lock_guard<std::mutex> guard(mutex_);
                // Join connects to this text. A nonzero port is appended, so "host" with port 4000
                // becomes "host:4000"; port 0 leaves the link's text as it is. Entries survive
                // from one search to the next.
                found_[a.desc.instance] = a.port ? where + ":" + std::to_string(a.port) : where;
            }
            return onSession(a.desc);
        },
        keepGoing);
    return SessionResult::Ok;
}

// The state is set before Listen because finders and peers may call back at once, and both
// callbacks turn them away unless hosting_ is set and closed_ is not. A failed Listen takes
// hosting_ back.
SessionResult Session::Host(const SessionDesc& desc) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        desc_ = desc;
        if (desc_.instance == Guid{}) desc_.instance = NewGuid();
        hosting_ = true;
        closed_ = false;
    }
    bool ok = link_->Listen([this](std::shared_ptr<SessionChannel> c) { OnPeer(std::move(c)); },
                            [this](const uint8_t* d, size_t n) { return AnswerFind(d, n); });
    if (ok) return SessionResult::Ok;
    std::lock_guard<std::mutex> guard(mutex_);
    hosting_ = false;
    return SessionResult::Failed;
}

// The server has no entry among the peers and needs no id from anyone, so this just records the
// event to signal. The event is not owned and must stay valid until it is replaced or Close drops
// it.
SessionResult Session::CreateServerPlayer(const std::string&, Event* notify) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!hosting_) return SessionResult::NotInitialized;
    notify_ = notify;
    return SessionResult::Ok;
}

SessionResult Session::Join(const Guid& instance) {
    std::string where;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = found_.find(instance);
        if (it == found_.end()) return SessionResult::NoSession;
        where = it->second;
        // Already connected to this session: the channel is reused, so GetPlayers followed by Join
        // opens one connection.
        if (server_ && desc_.instance == instance) return SessionResult::Ok;
    }
    // Connecting may take a while, so mutex_ is not held meanwhile.
    std::shared_ptr<SessionChannel> channel = link_->Connect(where);
    if (!channel) return SessionResult::Failed;
    std::shared_ptr<SessionChannel> old;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        old = std::move(server_);
        server_ = channel;
        desc_.instance = instance;
        closed_ = false;
    }
    if (old && old != channel) old->Close();
    // Started after server_ is stored, because OnClientEnd may run straight away and has to find
    // the channel there to retire it.
    channel->Start([this](const uint8_t* d, size_t n) { OnClientFrame(d, n); }, [this] { OnClientEnd(); });
    return SessionResult::Ok;
}

SessionResult Session::CreatePlayer(const std::string& name, Event* notify, uint32_t* playerId) {
    std::shared_ptr<SessionChannel> channel;
    Guid instance;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        channel = server_;
        instance = desc_.instance;
        // Stored before the request, as the server's first message may arrive right behind the
        // join answer and must be able to signal it.
        notify_ = notify;
    }
    if (!channel) return SessionResult::NotInitialized;
    const uint32_t nonce = NewNonce();
    // The server skips a join with an invalid name without answering, which would cost the full
    // timeout, so a stand-by name is sent instead.
    std::vector<uint8_t> frame = EncodeJoinFrame(instance, nonce, IsValidSessionName(name) ? name : "player");
    std::vector<uint8_t> reply;
    if (!Request(*channel, frame, "AR", nonce, kJoinTimeoutMs, &reply)) return SessionResult::Failed;
    if (reply[0] == kFrameRefused) return SessionResult::Refused;
    // The id follows the kind byte and the 4-byte nonce. OnClientFrame has already refused a
    // joined frame shorter than 9 bytes and has set ownId_.
    if (playerId) *playerId = LoadLE32(reply.data() + 5);
    return SessionResult::Ok;
}

// Connects through Join and leaves the channel open. It does not join as a player, so the asker
// does not show up in the list.
SessionResult Session::GetPlayers(const Guid& instance, std::vector<std::string>* names) {
    names->clear();
    SessionResult opened = Join(instance);
    if (opened != SessionResult::Ok) return opened;
    std::shared_ptr<SessionChannel> channel;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        channel = server_;
    }
    if (!channel) return SessionResult::Failed;
    const uint32_t nonce = NewNonce();
    std::vector<uint8_t> frame{kFrameAskPlayers};
    PutGuid(frame, instance);
    PutU32(frame, nonce);
    std::vector<uint8_t> reply;
    if (!Request(*channel, frame, "N", nonce, kJoinTimeoutMs, &reply)) return SessionResult::Failed;
    // Skips the kind and the nonce. A players frame has at least 6 bytes, so the count is there.
    Reader r(reply.data() + 5, reply.size() - 5);
    uint8_t count = 0;
    r.U8(&count);
    for (int i = 0; i < count; ++i) {
        std::string n;
        // A bad name ends the list; the names before it are kept and the call still succeeds.
        if (!r.Name(&n)) break;
        names->push_back(n);
    }
    return SessionResult::Ok;
}

// Sends the frame again and again until OnClientFrame stores a reply with this nonce and one of
// the kinds, given as frame letters: "AR" accepts joined or refused. There is a single slot for
// the awaited reply, so requests must not overlap.
bool Session::Request(SessionChannel& channel, std::vector<uint8_t> frame, const std::string& kinds, uint32_t nonce,
                      uint32_t timeoutMs, std::vector<uint8_t>* reply) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        awaitedNonce_ = nonce;
        awaitedKinds_ = kinds;
        replyReady_ = false;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> guard(mutex_);
    while (!replyReady_ && std::chrono::steady_clock::now() < end) {
        // Released while sending, because the reply arrives through OnClientFrame, which takes the
        // same mutex.
        guard.unlock();
        SessionResult sent = channel.Send(frame.data(), frame.size());
        guard.lock();
        // Other results than Failed are treated as a lost frame and tried again.
        if (sent == SessionResult::Failed) break;
        replied_.wait_for(guard, std::chrono::milliseconds(kRequestResendMs), [&] { return replyReady_ || closed_; });
        if (closed_) break;
    }
    // With no kind awaited, a reply that comes too late is dropped by OnClientFrame.
    awaitedKinds_.clear();
    if (!replyReady_) return false;
    *reply = std::move(reply_);
    return true;
}

// The caller holds mutex_.
void Session::PushLocked(uint32_t from, std::vector<uint8_t> bytes) {
    // The receiver takes everything waiting once woken: only a message into
    // an empty inbox needs to wake it.
    const bool wake = inbox_.empty();
    inbox_.push_back({from, std::move(bytes)});
    if (wake && notify_) notify_->Set();
}

// Notices travel as messages from kSystemPlayerId: three little-endian words, then the name
// without a terminator, so a 3-letter name makes 15 bytes.
void Session::PushPlayerNoticeLocked(uint32_t type, uint32_t id, const std::string& name) {
    std::vector<uint8_t> v;
    PutU32(v, type);
    PutU32(v, kPlayerKindPlayer);
    PutU32(v, id);
    v.insert(v.end(), name.begin(), name.end());
    PushLocked(kSystemPlayerId, std::move(v));
}

// An empty result means no answer is sent. Used for finds that reach the listening link and for
// those that arrive on a peer's channel.
std::vector<uint8_t> Session::AnswerFind(const uint8_t* data, size_t size) {
    Guid application;
    uint32_t nonce = 0;
    if (!ReadFindRequest(data, size, &application, &nonce)) return {};
    std::lock_guard<std::mutex> guard(mutex_);
    // Only our own application's finders hear of the session.
    if (!hosting_ || closed_ || application != desc_.application) return {};
    SessionAnswer a;
    a.desc = desc_;
    // Counted afresh from the peers; the value the caller gave to Host is not used.
    a.desc.currentPlayers = 0;
    for (const auto& [c, p] : peers_) a.desc.currentPlayers += p.playerId != 0;
    a.nonce = nonce;
    a.port = link_->SessionPort();
    return EncodeSessionAnswer(a);
}

// The raw pointer serves as the key. The map entry holds a shared_ptr, so the address cannot be
// reused by another channel while the entry exists.
void Session::OnPeer(std::shared_ptr<SessionChannel> channel) {
    SessionChannel* key = channel.get();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!hosting_ || closed_) {
            // Never started; Send or Close will close it.
            retired_.push_back(channel);
            return;
        }
        peers_[key].channel = channel;
    }
    // Started after the entry exists, since OnServerFrame ignores frames whose key it does not
    // know.
    channel->Start([this, key](const uint8_t* d, size_t n) { OnServerFrame(key, d, n); },
                   [this, key] { OnServerEnd(key); });
}

// Decides under mutex_ what to do and builds the answer, then sends it after the unlock. The
// copied shared_ptr keeps the channel alive even if the peer is removed in between.
void Session::OnServerFrame(SessionChannel* key, const uint8_t* data, size_t size) {
    if (size == 0) return;
    std::vector<uint8_t> answer;
    std::shared_ptr<SessionChannel> channel;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = peers_.find(key);
        if (it == peers_.end() || closed_) return;
        Peer& peer = it->second;
        channel = peer.channel;
        switch (data[0]) {
        case kFrameData:
            if (peer.playerId == 0) {
                LogWarning("session: data from " + channel->Describe() + " before it joined; skipped");
                return;
            }
            // size counts the kind byte, the limit does not.
            if (size - 1 > kMaxSessionMessage) return;
            if (inbox_.size() >= kInboxLimit) {
                LogWarning("session: " + channel->Describe() + " floods the server; cut off");
                // The notice goes out before the erase, which ends the life of peer. Closing the
                // channel is left to Send or Close, outside its own callback.
                PushPlayerNoticeLocked(kNoticeDestroyPlayer, peer.playerId, peer.name);
                retired_.push_back(channel);
                peers_.erase(it);
                return;
            }
            PushLocked(peer.playerId, std::vector<uint8_t>(data + 1, data + size));
            return;
        case kFrameJoin: {
            Reader r(data + 1, size - 1);
            Guid instance;
            uint32_t nonce = 0;
            std::string name;
            // No answer is sent, so the sender repeats its join until it times out.
            if (!r.Bytes(instance.data(), 16) || !r.U32(&nonce) || !r.Name(&name) || !r.AtEnd()) {
                LogWarning("session: a malformed join from " + channel->Describe() + " skipped");
                return;
            }
            // Starts as a joined frame; a refusal overwrites the first byte. A joined answer ends
            // with the 4-byte id, 9 bytes in all, a refusal with a single reason byte, 6 bytes.
            answer.push_back(kFrameJoined);
            PutU32(answer, nonce);
            if (instance != desc_.instance) {
                answer[0] = kFrameRefused;
                // Reason 1: the join names another session than the one hosted here.
                answer.push_back(1);
            } else if (peer.playerId != 0) {
                PutU32(answer, peer.playerId);  // a repeated join: the same answer again
            } else {
                uint32_t players = 0;
                for (const auto& [c, p] : peers_) players += p.playerId != 0;
                // With maxPlayers 4 and four joined peers, the fifth gets reason 2. Peers that are
                // connected but not joined take no place.
                if (players >= desc_.maxPlayers) {
                    answer[0] = kFrameRefused;
                    answer.push_back(2);
                } else {
                    peer.playerId = nextPlayerId_++;
                    // When the counter wraps to 0 it restarts at 2, so 0, which marks a peer as
                    // not joined, is not handed out.
                    if (nextPlayerId_ < 2) nextPlayerId_ = 2;
                    peer.name = name;
                    PutU32(answer, peer.playerId);
                    PushPlayerNoticeLocked(kNoticeCreatePlayer, peer.playerId, name);
                }
            }
            break;
        }
        case kFrameLeave:
            // The connection stays open and the peer may join again. A second leave finds id 0 and
            // raises no second notice.
            if (peer.playerId != 0) {
                PushPlayerNoticeLocked(kNoticeDestroyPlayer, peer.playerId, peer.name);
                peer.playerId = 0;
            }
            return;
        case kFrameAskPlayers: {
            Reader r(data + 1, size - 1);
            Guid instance;
            uint32_t nonce = 0;
            // A question about another session gets no answer, so the asker runs into its timeout.
            if (!r.Bytes(instance.data(), 16) || !r.U32(&nonce) || !r.AtEnd() || instance != desc_.instance) return;
            answer.push_back(kFramePlayers);
            PutU32(answer, nonce);
            std::vector<std::string> names;
            for (const auto& [c, p] : peers_)
                if (p.playerId) names.push_back(p.name);
            // The count is one byte, so both it and the loop stop at 255 and agree with each
            // other.
            answer.push_back(static_cast<uint8_t>(std::min<size_t>(names.size(), 255)));
            for (size_t i = 0; i < names.size() && i < 255; ++i) PutName(answer, names[i]);
            break;
        }
        case kFrameFind:
            // Answered below the lock: AnswerFind takes mutex_ itself, and a std::mutex cannot be
            // locked twice by one thread.
            break;
        default:
            LogWarning("session: a frame of unknown kind " + std::to_string(data[0]) + " from " +
                       channel->Describe() + " skipped");
            return;
        }
    }
    if (data[0] == kFrameFind) answer = AnswerFind(data, size);
    if (!answer.empty()) channel->Send(answer.data(), answer.size());
}

void Session::OnServerEnd(SessionChannel* key) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = peers_.find(key);
    // Close, or the cut-off for flooding, may already have removed the peer.
    if (it == peers_.end()) return;
    if (it->second.playerId != 0 && !closed_)
        PushPlayerNoticeLocked(kNoticeDestroyPlayer, it->second.playerId, it->second.name);
    // Kept for a later Close, as this runs inside the channel's own callback.
    retired_.push_back(it->second.channel);
    peers_.erase(it);
}

void Session::OnClientFrame(const uint8_t* data, size_t size) {
    if (size == 0) return;
    std::lock_guard<std::mutex> guard(mutex_);
    if (closed_) return;
    switch (data[0]) {
    case kFrameData:
        // Data before the join answer, or after leaving, is ignored.
        if (ownId_ == 0 || size - 1 > kMaxSessionMessage) return;
        // Unlike the server, which cuts a flooding peer off, the client drops the message and
        // keeps the connection.
        if (inbox_.size() >= kInboxLimit) {
            LogWarning("session: the server floods this client; messages dropped");
            return;
        }
        PushLocked(kServerPlayerId, std::vector<uint8_t>(data + 1, data + size));
        return;
    case kFrameLeave:
        // The server sends its leave twice; the cleared id makes the second one pass without a
        // notice.
        if (ownId_ != 0) {
            ownId_ = 0;
            std::vector<uint8_t> v;
            PutU32(v, kNoticeSessionLost);
            PushLocked(kSystemPlayerId, std::move(v));
        }
        return;
    case kFrameJoined:
    case kFrameRefused:
    case kFramePlayers: {
        // Kind and nonce take 5 bytes; then comes a 4-byte id, or a single reason or count byte.
        // CreatePlayer and GetPlayers read at these offsets without checking again.
        const size_t least = data[0] == kFrameJoined ? 9 : data[0] == kFrameRefused ? 6 : 6;
        // A resent request can be answered several times, so replyReady_ keeps the first reply and
        // the later ones are dropped.
        if (size < least || awaitedKinds_.find(static_cast<char>(data[0])) == std::string::npos ||
            LoadLE32(data + 1) != awaitedNonce_ || replyReady_)
            return;
        reply_.assign(data, data + size);
        replyReady_ = true;
        // Set here, not by the waiter: the server's first message may follow at once.
        if (data[0] == kFrameJoined) ownId_ = LoadLE32(data + 5);
        replied_.notify_all();
        return;
    }
    default:
        return;  // answers to finds come through the link's search
    }
}

void Session::OnClientEnd() {
    std::lock_guard<std::mutex> guard(mutex_);
    // Close has already taken the channel and cleared the inbox.
    if (closed_) return;
    // Once server_ is empty, CreatePlayer reports NotInitialized until Join connects again.
    if (server_) retired_.push_back(server_);
    server_.reset();
    replied_.notify_all();
    // A connection that ends before a player was created, as after a mere player list, raises no
    // notice.
    if (ownId_ != 0) {
        ownId_ = 0;
        std::vector<uint8_t> v;
        PutU32(v, kNoticeSessionLost);
        PushLocked(kSystemPlayerId, std::move(v));
    }
}

// The host may send just as the server and to a peer's id; a client just under its own id and to
// the server. Other combinations leave channel empty and fail.
SessionResult Session::Send(uint32_t from, uint32_t to, const uint8_t* data, size_t size) {
    if (size > kMaxSessionMessage) return SessionResult::Failed;
    std::shared_ptr<SessionChannel> channel;
    std::vector<std::shared_ptr<SessionChannel>> retired;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        retired.swap(retired_);
        if (hosting_) {
            if (from != kServerPlayerId) return SessionResult::Failed;
            for (const auto& [c, p] : peers_)
                if (p.playerId == to) channel = p.channel;
        } else if (to == kServerPlayerId && from == ownId_ && ownId_ != 0) {
            channel = server_;
        }
    }
    // A convenient point to close retired channels: outside their callbacks and with mutex_
    // released.
    for (auto& c : retired) c->Close();
    if (!channel) return SessionResult::Failed;
    const std::vector<uint8_t> frame = EncodeDataFrame(data, size);
    return channel->Send(frame.data(), frame.size());
}

// Delivers the oldest message. With a null or short buffer it sets *size to the length needed and
// leaves the message in place, so the caller can ask first and fetch afterwards; *from is then not
// set.
SessionResult Session::Receive(uint32_t* from, uint8_t* buffer, uint32_t* size) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (inbox_.empty()) return SessionResult::NoMessages;
    Message& m = inbox_.front();
    if (!buffer || *size < m.bytes.size()) {
        *size = static_cast<uint32_t>(m.bytes.size());
        return SessionResult::BufferTooSmall;
    }
    *from = m.from;
    *size = static_cast<uint32_t>(m.bytes.size());
    if (!m.bytes.empty()) std::memcpy(buffer, m.bytes.data(), m.bytes.size());
    inbox_.pop_front();
    return SessionResult::Ok;
}

// On the host this removes a joined peer, on a client its own player. The connection stays open,
// and no notice goes into the local inbox.
void Session::DestroyPlayer(uint32_t playerId) {
    std::vector<std::shared_ptr<SessionChannel>> to;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (hosting_) {
            for (auto& [c, p] : peers_)
                if (p.playerId == playerId && playerId != 0) {
                    // Cleared before the leave is sent, so further data from this peer is skipped.
                    p.playerId = 0;
                    to.push_back(p.channel);
                }
        } else if (server_ && playerId == ownId_ && ownId_ != 0) {
            ownId_ = 0;
            to.push_back(server_);
        }
    }
    const uint8_t leave = kFrameLeave;
    // Twice: on a line that loses frames one of them should get through.
    for (auto& c : to)
        for (int i = 0; i < 2; ++i) c->Send(&leave, 1);
}

void Session::Rearm() {
    link_->Rearm();
}

// Empties the state under mutex_, then closes the channels with it released, because callbacks
// still running take the same mutex and must be able to see closed_. A waiting Request is woken
// and gives up. A second call finds nothing left, and Host or a new Join clears closed_ again.
void Session::Close() {
    std::vector<std::shared_ptr<SessionChannel>> channels;
    bool wasHosting;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        closed_ = true;
        wasHosting = hosting_;
        hosting_ = false;
        for (auto& [c, p] : peers_) channels.push_back(p.channel);
        peers_.clear();
        if (server_) channels.push_back(server_);
        server_.reset();
        for (auto& c : retired_) channels.push_back(c);
        retired_.clear();
        inbox_.clear();
        ownId_ = 0;
        notify_ = nullptr;
        replied_.notify_all();
    }
    // Stops new peers from arriving before the known channels are closed.
    if (wasHosting) link_->StopListening();
    for (auto& c : channels) c->Close();
}

// ---------------------------------------------------------------------------
// Device settings.

namespace {
// Guards the device map, the modem list and its flag.
std::mutex g_deviceMutex;
std::map<int, std::string> g_serialDevices;
// Tells a list deliberately set to empty from one never set, for which the environment is read.
bool g_modemsSet = false;
std::vector<ModemDevice> g_modems;
}  // namespace

namespace {
// A single value in milliseconds, so it is atomic and needs no mutex.
std::atomic<uint32_t> g_modemGuardMs{1000};
}  // namespace

uint32_t ModemGuardTime() {
    return g_modemGuardMs.load();
}

void SetSerialDevice(int port, const std::string& path) {
    std::lock_guard<std::mutex> guard(g_deviceMutex);
    g_serialDevices[port] = path;
}

// A path set by SetSerialDevice wins, for whatever port number. Otherwise ports 1 to 4 take a
// non-empty KESTRA_COM variable or the Linux default, so port 2 reads KESTRA_COM2 and falls back
// to /dev/ttyS1; other ports give an empty string.
std::string SerialDevice(int port) {
    {
        std::lock_guard<std::mutex> guard(g_deviceMutex);
        auto it = g_serialDevices.find(port);
        if (it != g_serialDevices.end()) return it->second;
    }
    if (port < 1 || port > 4) return {};
    if (const char* env = std::getenv(("KESTRA_COM" + std::to_string(port)).c_str()); env && *env) return env;
    return "/dev/ttyS" + std::to_string(port - 1);
}

void SetModemDevices(std::vector<ModemDevice> devices) {
    std::lock_guard<std::mutex> guard(g_deviceMutex);
    g_modems = std::move(devices);
    g_modemsSet = true;
}

// Until SetModemDevices is called, KESTRA_MODEMS is parsed afresh on each call.
// "Fast=/dev/ttyS0;Slow=/dev/ttyS1" gives two entries.
std::vector<ModemDevice> ModemDevices() {
    std::lock_guard<std::mutex> guard(g_deviceMutex);
    if (g_modemsSet) return g_modems;
    std::vector<ModemDevice> list;
    const char* env = std::getenv("KESTRA_MODEMS");
    std::string text = env ? env : "";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(start, end - start);
        size_t eq = item.find('=');
        // An item splits at its first '='. Items without one, or with nothing before or after it,
        // are skipped.
        if (eq != std::string::npos && eq > 0 && eq + 1 < item.size())
            list.push_back({item.substr(0, eq), item.substr(eq + 1)});
        // After the last item this lies past the end of the text, which stops the loop.
        start = end + 1;
    }
    return list;
}

void SetModemGuardTime(uint32_t ms) {
    g_modemGuardMs = ms;
}

// Accepts 1 to 40 characters: digits, dialling punctuation and the capital letters W, P and T.
// Lower-case letters are refused.
bool IsValidPhoneNumber(const std::string& number) {
    if (number.empty() || number.size() > 40) return false;
    for (char c : number)
        if (!((c >= '0' && c <= '9') || c == ',' || c == '*' || c == '#' || c == '+' || c == '-' || c == ' ' ||
              c == '(' || c == ')' || c == 'W' || c == 'P' || c == 'T'))
            return false;
    return true;
}

}  // namespace platform
