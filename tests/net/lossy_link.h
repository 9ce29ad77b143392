/*
 * Joins two session endpoints inside one process so that a test decides the fate of each frame. A
 * Link stores the listener's callbacks in a shared Network; Connect builds two Channels, joins
 * them and hands the server end to the listener before it returns the client end. A send passes
 * the busy count and the rule under the Network's mutex, then calls the peer's sinks on the
 * sender's own thread with the mutex free. Held frames wait in the Network until a release. Links
 * and Channels keep a plain reference, so the Network must outlive them.
 */
#pragma once
// An in-process session link whose frames cross at once, unless the test's
// rule drops, holds or repeats them; a busy count makes sends answer Busy.
#include <functional>
#include <memory>
#include <vector>

#include "platform/bytes.h"
#include "platform/session.h"
#include "platform/session_link.h"

namespace lossy {

enum class Fate { Deliver, Drop, Hold, Twice };

class Channel;

struct Network {
    // Direction, frame; null: every frame is delivered.
    std::function<Fate(bool toServer, const uint8_t*, size_t)> rule;
    platform::SessionCaps caps{0, 4, 100, 100};
    int busy = 0;  // sends answered Busy before the next one goes
    std::mutex mutex;
    platform::SessionLink::PeerSink onPeer;
    platform::SessionLink::FindAnswerer answer;
    struct Held {
        // Weak, so a held frame does not keep its channel alive; Release skips a frame whose
        // channel is gone.
        std::weak_ptr<Channel> to;
        std::vector<uint8_t> frame;
    };
    std::vector<Held> held;
    // A dropped frame adds nothing; a held or repeated one adds one, at the time it is sent.
    int toServer = 0, toClient = 0;  // frames that went each way

    // Delivers the held frames, in the order given (indexes into held).
    void Release(const std::vector<size_t>& order);
    void ReleaseAll() {
        std::vector<size_t> order;
        for (size_t i = 0; i < held.size(); ++i) order.push_back(i);
        Release(order);
    }
};

// Frames of the session layer as the rule sees them.
inline bool IsBlock(const uint8_t* f, size_t n) { return n > 9 && f[0] == 'D'; }
inline bool IsAck(const uint8_t* f, size_t n) { return n == 9 && f[0] == 'D'; }
// Reads bytes 1 to 4, so the frame must hold at least five bytes; IsBlock and IsAck both ensure
// that.
inline uint32_t Sequence(const uint8_t* f) { return platform::LoadLE32(f + 1); }

class Channel final : public platform::SessionChannel {
public:
    Channel(Network& net, bool toServer) : net_(net), toServer_(toServer) {}
    void Join(std::shared_ptr<Channel> peer) { peer_ = peer; }
    void Start(FrameSink f, EndSink e) override { sinks_.Set(std::move(f), std::move(e)); }
    platform::SessionResult Send(const uint8_t* data, size_t size) override {
        Fate fate = Fate::Deliver;
        {
            std::lock_guard<std::mutex> guard(net_.mutex);
            if (net_.busy > 0) {
                --net_.busy;
                return platform::SessionResult::Busy;
            }
            // The rule runs with the mutex held, so it must not send or release frames itself:
            // std::mutex is not recursive.
            if (net_.rule) fate = net_.rule(toServer_, data, size);
            (toServer_ ? net_.toServer : net_.toClient) += fate == Fate::Drop ? 0 : 1;
        }
        std::shared_ptr<Channel> peer = peer_.lock();
        if (closed_ || !peer) return platform::SessionResult::Failed;
        if (fate == Fate::Hold) {
            std::lock_guard<std::mutex> guard(net_.mutex);
            net_.held.push_back({peer, std::vector<uint8_t>(data, data + size)});
        }
        if (fate == Fate::Deliver || fate == Fate::Twice) peer->sinks_.Frame(data, size);
        if (fate == Fate::Twice) peer->sinks_.Frame(data, size);
        return platform::SessionResult::Ok;
    }
    void Close() override {
        if (closed_) return;
        closed_ = true;
        sinks_.Clear();
        if (std::shared_ptr<Channel> peer = peer_.lock()) peer->sinks_.End();
    }
    std::string Describe() const override { return "loop"; }
    void Deliver(const std::vector<uint8_t>& f) { sinks_.Frame(f.data(), f.size()); }

private:
    Network& net_;
    bool toServer_;
    bool closed_ = false;
    std::weak_ptr<Channel> peer_;
    platform::ChannelSinks sinks_;
};

// The whole list is cleared, so an index left out of the order loses its frame, and one named
// twice delivers it twice. With A, B and C held, {2, 0} delivers C, then A, and B never arrives.
inline void Network::Release(const std::vector<size_t>& order) {
    std::vector<Held> out;
    {
        std::lock_guard<std::mutex> guard(mutex);
        for (size_t i : order) out.push_back(held[i]);
        held.clear();
    }
    // Delivered after the lock is let go, because a receiver may answer with a send, which takes
    // the same mutex.
    for (Held& h : out)
        if (auto to = h.to.lock()) to->Deliver(h.frame);
}

class Link final : public platform::SessionLink {
public:
    explicit Link(Network& net) : net_(net) {}
    platform::SessionCaps Caps() const override { return net_.caps; }
    bool Listen(PeerSink onPeer, FindAnswerer answer) override {
        net_.onPeer = std::move(onPeer);
        net_.answer = std::move(answer);
        return true;
    }
    void StopListening() override {
        net_.onPeer = nullptr;
        net_.answer = nullptr;
    }
    void Find(const std::vector<uint8_t>& request, uint32_t, const AnswerSink& onAnswer,
              const std::function<bool()>&) override {
        if (!net_.answer) return;
        std::vector<uint8_t> a = net_.answer(request.data(), request.size());
        if (!a.empty()) onAnswer(a.data(), a.size(), "loop");
    }
    std::shared_ptr<platform::SessionChannel> Connect(const std::string&) override {
        if (!net_.onPeer) return nullptr;
        auto client = std::make_shared<Channel>(net_, true);
        auto server = std::make_shared<Channel>(net_, false);
        // The ends hold each other weakly, so there is no ownership cycle; once one end is gone,
        // the other's sends answer Failed.
        client->Join(server);
        server->Join(client);
        net_.onPeer(server);
        return client;
    }

private:
    Network& net_;
};

}  // namespace lossy
