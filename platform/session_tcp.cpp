// The TCP/IP link: finders ask by UDP (broadcast on the local network or one
// host), the server answers only its own application's finders, and each
// player holds a TCP connection with the server for the game.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "platform/cstring.h"
#include "platform/log.h"
#include "platform/session_link.h"
#include "platform/socket.h"

namespace platform {

// Holds the sinks that the session channels share and the TCP link built on them. ChannelSinks
// runs its callbacks under its lock, so that clearing them also waits out a running one. A TcpLink
// that listens has one thread accepting connections and one answering UDP searches; Find and
// Connect work on the caller's thread. A TcpChannel has a reader thread that passes frames to the
// sinks and a writer thread that empties a queue filled by Send, and both begin with Start. Frames
// travel as a two-byte length, low byte first, followed by the frame.
void ChannelSinks::Set(SessionChannel::FrameSink frame, SessionChannel::EndSink end) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    frame_ = std::move(frame);
    end_ = std::move(end);
    // Passes on an end that came while there was no end sink; endPassed_ keeps a later Set from
    // telling it again.
    if (ended_ && !endPassed_ && end_) {
        endPassed_ = true;
        end_();
    }
}

// Once this returns no other thread is inside a sink, so the caller may free what the sinks refer
// to.
void ChannelSinks::Clear() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    frame_ = nullptr;
    end_ = nullptr;
}

void ChannelSinks::Frame(const uint8_t* data, size_t size) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // Without a sink the frame is dropped, not kept, so sinks must be set before a reader starts.
    if (frame_ && !ended_) frame_(data, size);
}

void ChannelSinks::End() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (ended_) return;
    ended_ = true;
    if (end_) {
        // Marked before the call, because the sink may come back into this object on the same
        // thread. Without a sink it stays false and Set passes the end on.
        endPassed_ = true;
        end_();
    }
}

namespace {

constexpr uint32_t kSendLimitMs = 2000;
// A peer that lets this much wait is dropped rather than left to fill memory.
constexpr size_t kSendQueueBytes = 512 * 1024;
constexpr uint32_t kCloseGraceMs = 100;
constexpr uint32_t kUdpWaitMs = 100;
constexpr uint32_t kFindResendMs = 500;
// Longer datagrams are cut to this size when received.
constexpr size_t kDatagramMax = 1024;

// Where a search with no host named asks: the limited broadcast, which
// goes out of the default route's interface only, and the broadcast address
// of every other interface that has one.
std::vector<uint32_t> BroadcastTargets() {
    // The limited broadcast stands first and is still there when the interface list cannot be
    // read.
    std::vector<uint32_t> targets{0xFFFFFFFFu};
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return targets;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_broadaddr || a->ifa_broadaddr->sa_family != AF_INET) continue;
        // On a point-to-point interface the same field holds the far end's address, so the
        // broadcast flag must be checked.
        if (!(a->ifa_flags & IFF_BROADCAST) || !(a->ifa_flags & IFF_UP)) continue;
        const uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_broadaddr)->sin_addr.s_addr);
        bool known = false;
        // Two interfaces on one network share a broadcast address, which should be asked once.
        for (uint32_t t : targets) known = known || t == ip;
        if (!known) targets.push_back(ip);
    }
    ::freeifaddrs(list);
    return targets;
}

class TcpChannel final : public SessionChannel {
public:
    // The threads share State and not the channel itself, so what they use lives as long as they
    // do.
    TcpChannel(Socket socket, std::string peer) : st_(std::make_shared<State>()) {
        st_->socket = std::move(socket);
        st_->peer = std::move(peer);
        // Small frames go out at once instead of waiting to be joined with later ones.
        st_->socket.SetNoDelay(true);
        st_->socket.SetSendTimeout(kSendLimitMs);
    }
    ~TcpChannel() override { Close(); }

    void Start(FrameSink onFrame, EndSink onEnd) override {
        // Set before the reader starts, or the first frames would find no sink. A second Start
        // just replaces the sinks.
        st_->sinks.Set(std::move(onFrame), std::move(onEnd));
        std::lock_guard<std::mutex> guard(startMutex_);
        if (started_) return;
        started_ = true;
        reader_.Start([st = st_] { Read(*st); });
        writer_.Start([st = st_] { Write(*st); });
    }

    // Queued for the channel's writer: the caller (the server's turn) never
    // waits for a peer that stopped reading.
    SessionResult Send(const uint8_t* data, size_t size) override {
        if (size == 0 || size > kMaxSessionFrame || st_->stop.load()) return SessionResult::Failed;
        std::lock_guard<std::mutex> guard(st_->sendMutex);
        if (st_->broken) return SessionResult::Failed;
        // The limit is 524288 bytes and the two length bytes count. With 524186 waiting, a
        // 100-byte frame makes exactly 524288 and fits; with one byte more waiting, the peer is
        // dropped.
        if (st_->queuedBytes + size + 2 > kSendQueueBytes) {
            LogWarning(StringPrintf("session: %s stopped reading (%zu bytes wait); dropped", st_->peer.c_str(),
                                    st_->queuedBytes));
            BreakLocked(*st_);
            return SessionResult::Failed;
        }
        std::vector<uint8_t> wire(size + 2);
        StoreLE16(wire.data(), static_cast<uint16_t>(size));
        std::memcpy(wire.data() + 2, data, size);
        st_->queuedBytes += wire.size();
        st_->queue.push_back(std::move(wire));
        st_->wake.notify_one();
        // Ok means queued; a later failure shows as the channel's end.
        return SessionResult::Ok;
    }

    void Close() override {
        {
            // What is queued goes if the peer takes it at once; a stalled
            // peer holds the closer only for the grace.
            std::unique_lock<std::mutex> guard(st_->sendMutex);
            // Set under the lock, so the writer cannot test its condition, miss the wake-up and
            // then sleep on.
            st_->stop = true;
            st_->wake.notify_all();
            // Without Start there is no writer, and nothing to wait for.
            if (writer_.Joinable())
                st_->wake.wait_for(guard, std::chrono::milliseconds(kCloseGraceMs), [&] { return st_->written; });
        }
        // Cleared before the shutdown, so that closing our own side is not reported to the session
        // as a lost peer.
        st_->sinks.Clear();
        // Wakes a reader or writer blocked in the socket, so that the joins can finish.
        st_->socket.Shutdown();
        writer_.Join();
        reader_.Join();
    }

    std::string Describe() const override { return st_->peer; }

private:
    struct State {
        Socket socket;
        std::string peer;
        ChannelSinks sinks;
        std::atomic<bool> stop{false};
        std::mutex sendMutex;  // guards what follows
        std::condition_variable wake;
        std::deque<std::vector<uint8_t>> queue;  // whole frames with their lengths
        size_t queuedBytes = 0;
        bool broken = false;
        bool written = false;  // the writer has ended
    };

    // Part of a frame may have gone: the stream cannot be used again, and
    // the reader's end tells the session the peer is gone.
    static void BreakLocked(State& st) {
        // The caller holds sendMutex. Setting broken makes later sends fail and stops the writer.
        st.broken = true;
        st.queue.clear();
        st.queuedBytes = 0;
        st.socket.Shutdown();
    }

    // Sends the queue in order. A send that takes nothing for the limit ends
    // the channel; once closing, only what the socket takes at once goes.
    static void Write(State& st) {
        std::unique_lock<std::mutex> guard(st.sendMutex);
        WriteLocked(st, guard);
        // WriteLocked has several ways out; setting this here covers them all, and Close waits for
        // it.
        st.written = true;
        st.wake.notify_all();
    }

    static void WriteLocked(State& st, std::unique_lock<std::mutex>& guard) {
        for (;;) {
            st.wake.wait(guard, [&] { return st.broken || st.stop.load() || !st.queue.empty(); });
            // On stop with frames still queued the loop goes on, and ends when the queue is empty.
            if (st.broken || st.queue.empty()) return;
            std::vector<uint8_t> wire = std::move(st.queue.front());
            st.queue.pop_front();
            const bool closing = st.stop.load();
            // Unlocked while sending, so that Send can queue more without waiting for the network.
            guard.unlock();
            IoResult r = IoResult::Ok;
            for (size_t at = 0; at < wire.size() && r == IoResult::Ok;) {
                size_t sent = 0;
                // The last argument lets the call wait for room unless the channel is closing.
                r = st.socket.SendSome(wire.data() + at, wire.size() - at, &sent, !closing);
                at += sent;
            }
            guard.lock();
            // Taken off after the send, so a frame on its way still counts against the limit.
            // BreakLocked may have set the count to zero meanwhile, and the min keeps it from
            // wrapping below that.
            st.queuedBytes -= std::min(st.queuedBytes, wire.size());
            if (r == IoResult::Ok) continue;
            // Given up by a sender meanwhile: that was told already.
            if (st.broken) return;
            // A send cut short by our own closing is expected and not worth a warning.
            if (!st.stop.load())
                LogWarning("session: " + st.peer +
                           (r == IoResult::TimedOut ? " took nothing for " + std::to_string(kSendLimitMs) + " ms"
                                                    : std::string(" refused a send")) +
                           "; dropped");
            BreakLocked(st);
            return;
        }
    }

    static void Read(State& st) {
        // One buffer serves each frame in turn, so a sink must copy what it keeps.
        std::vector<uint8_t> frame(kMaxSessionFrame);
        while (!st.stop.load()) {
            uint8_t header[2];
            if (st.socket.ReceiveAll(header, 2) != IoResult::Ok) break;
            const size_t length = LoadLE16(header);
            // The stream has no sync marks, so after a bad length the next frame's start cannot be
            // found and the connection has to end.
            if (length == 0 || length > kMaxSessionFrame) {
                LogWarning("session: " + st.peer + " sent a frame of " + std::to_string(length) +
                           " bytes; connection closed");
                break;
            }
            if (st.socket.ReceiveAll(frame.data(), length) != IoResult::Ok) break;
            st.sinks.Frame(frame.data(), length);
        }
        st.socket.Shutdown();
        // Reached however the loop ends, so the session learns of a lost peer here, unless Close
        // has cleared the sinks.
        st.sinks.End();
    }

    std::shared_ptr<State> st_;
    std::mutex startMutex_;
    bool started_ = false;
    Thread reader_;
    Thread writer_;
};

// Takes address and port in host order and turns them to network order here.
sockaddr_in ToSockaddr(uint32_t ip, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(ip);
    sa.sin_port = htons(port);
    return sa;
}

// Returns -1 on failure. Port 0 lets the system choose, and bound then receives the number it
// chose.
int OpenUdp(uint32_t ip, uint16_t port, uint16_t* bound) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in sa = ToSockaddr(ip, port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    if (bound) *bound = ntohs(sa.sin_port);
    return fd;
}

class TcpLink final : public SessionLink {
public:
    explicit TcpLink(const TcpSessionSettings& s) : s_(s) {}
    ~TcpLink() override { StopListening(); }

    SessionCaps Caps() const override {
        SessionCaps c;
        c.flags = kCapsGuaranteed;
        c.maxPlayers = 64;
        c.latencyMs = 50;
        c.timeoutMs = 1500;
        return c;
    }

    bool Listen(PeerSink onPeer, FindAnswerer answer) override {
        StopListening();
        uint32_t ip = 0;
        if (!ParseDottedAddress(s_.localAddress.empty() ? "0.0.0.0" : s_.localAddress, &ip)) {
            LogWarning("session: " + s_.localAddress + " is no local address to listen on");
            return false;
        }
        listener_ = Socket::OpenTcp();
        // With findPort 0 the system picks the TCP port; otherwise connections use the same number
        // as searches.
        if (!listener_.IsOpen() || !listener_.Bind({ip, s_.findPort}) || !listener_.Listen(16)) {
            listener_.Close();
            return false;
        }
        sessionPort_ = listener_.LocalAddress().port;
        // Finders are answered on the same number when it is free.
        udp_ = OpenUdp(ip, s_.findPort ? s_.findPort : sessionPort_, &findPort_);
        // If the system gave TCP port 40001, UDP tries 40001 first and then takes a free one. A
        // set findPort has no such way out, because finders ask on that number.
        if (udp_ < 0 && s_.findPort == 0) udp_ = OpenUdp(ip, 0, &findPort_);
        if (udp_ < 0) {
            listener_.Close();
            return false;
        }
        // 100 ms, given as 100000 microseconds. The timeout lets AnswerLoop look at listening_
        // while no finder asks.
        timeval tv{0, static_cast<suseconds_t>(kUdpWaitMs * 1000)};
        ::setsockopt(udp_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // The flag and both callbacks must be in place before the threads start, as these use them
        // without a lock.
        listening_ = true;
        onPeer_ = std::move(onPeer);
        answer_ = std::move(answer);
        acceptThread_.Start([this] { AcceptLoop(); });
        findThread_.Start([this] { AnswerLoop(); });
        return true;
    }

    void StopListening() override {
        if (!listening_.exchange(false)) return;
        // Wakes the accept thread; the find thread wakes by its own timeout. The sockets are
        // closed after both joins, when no thread uses them.
        listener_.Shutdown();
        acceptThread_.Join();
        findThread_.Join();
        listener_.Close();
        ::close(udp_);
        udp_ = -1;
    }

    uint16_t SessionPort() const override { return sessionPort_; }
    uint16_t FindPort() const { return findPort_; }

    void Find(const std::vector<uint8_t>& request, uint32_t timeoutMs, const AnswerSink& onAnswer,
              const std::function<bool()>& keepGoing) override {
        std::vector<uint32_t> targets;
        if (s_.host.empty()) {
            targets = BroadcastTargets();
        } else {
            uint32_t host = 0;
            // A dotted address is taken as it stands, and other text is looked up as a host name.
            if (!ParseDottedAddress(s_.host, &host) && !LookupHost(s_.host, &host)) {
                LogWarning("session search: no host is named " + s_.host);
                return;
            }
            targets.push_back(host);
        }
        int fd = OpenUdp(0, 0, nullptr);
        if (fd < 0) return;
        // The system refuses to send to a broadcast address without this option.
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        const auto start = std::chrono::steady_clock::now();
        auto elapsed = [&] {
            return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count());
        };
        uint32_t lastSent = 0;
        bool first = true;
        uint8_t buf[kDatagramMax];
        while (elapsed() < timeoutMs) {
            // Requests are repeated each 500 ms, since UDP may lose the request or its answer.
            if (first || elapsed() - lastSent >= kFindResendMs) {
                for (uint32_t target : targets) {
                    const sockaddr_in to = ToSockaddr(target, s_.findPort);
                    ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                }
                lastSent = elapsed();
                first = false;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
                // The sender is passed on as an address without its port. Connect needs
                // "address:port", so the caller has to add the session's port.
                if (n > 0 && !onAnswer(buf, static_cast<size_t>(n), SocketAddress{ntohl(from.sin_addr.s_addr), 0}.IpText()))
                    break;
            }
            if (keepGoing && !keepGoing()) break;
        }
        ::close(fd);
    }

    std::shared_ptr<SessionChannel> Connect(const std::string& where) override {
        const size_t colon = where.rfind(':');
        uint32_t ip = 0;
        if (colon == std::string::npos || !ParseDottedAddress(where.substr(0, colon), &ip)) return nullptr;
        const long port = std::strtol(where.c_str() + colon + 1, nullptr, 10);
        // Text without digits gives 0 and is refused here as well.
        if (port <= 0 || port > 65535) return nullptr;
        Socket s = Socket::OpenTcp();
        if (!s.IsOpen() || !s.Connect({ip, static_cast<uint16_t>(port)})) return nullptr;
        return std::make_shared<TcpChannel>(std::move(s), where);
    }

private:
    void AcceptLoop() {
        while (listening_.load()) {
            SocketAddress peer;
            Socket s = listener_.Accept(&peer);
            if (!s.IsOpen()) {
                // The pause keeps a lasting accept error from turning into a busy loop.
                if (listening_.load()) Sleep(10);
                continue;
            }
            // Runs on the accept thread, so further connections wait until onPeer_ returns.
            onPeer_(std::make_shared<TcpChannel>(std::move(s), peer.IpText() + ":" + std::to_string(peer.port)));
        }
    }

    void AnswerLoop() {
        uint8_t buf[kDatagramMax];
        while (listening_.load()) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = ::recvfrom(udp_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            // A timeout or an empty datagram; the loop goes back to check listening_.
            if (n <= 0) continue;
            // An empty answer means this finder gets no reply. The callback runs on the find
            // thread, at times alongside onPeer_ on the accept thread.
            std::vector<uint8_t> answer = answer_(buf, static_cast<size_t>(n));
            if (!answer.empty())
                ::sendto(udp_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }

    TcpSessionSettings s_;
    Socket listener_;
    int udp_ = -1;
    uint16_t sessionPort_ = 0;
    uint16_t findPort_ = 0;
    std::atomic<bool> listening_{false};
    PeerSink onPeer_;
    FindAnswerer answer_;
    Thread acceptThread_;
    Thread findThread_;
};

}  // namespace

std::unique_ptr<SessionLink> MakeTcpSessionLink(const TcpSessionSettings& settings) {
    return std::make_unique<TcpLink>(settings);
}

// Gives 0 for a link of another kind and for a TCP link that has not listened yet.
uint16_t TcpLinkFindPort(const SessionLink& link) {
    const auto* tcp = dynamic_cast<const TcpLink*>(&link);
    return tcp ? tcp->FindPort() : 0;
}

}  // namespace platform
