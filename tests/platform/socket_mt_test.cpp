/*
 * Checks blocking TCP sockets on the loopback interface, together with the events, threads and
 * re-entrant lock used beside them. Most socket tests start from a connected pair and then end,
 * reset, shut down or stall one side to see what the other side is told. Results are told apart by
 * IoResult or, for a connect, by errno. Where a second thread is involved, events with a time
 * limit report its progress before it is joined, and it must be joined before the locals it refers
 * to go away.
 */
#include <gtest/gtest.h>
#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/socket.h"
#include "platform/thread.h"
#include "tests/support/loopback_port.h"

using namespace platform;

namespace {

// A listener on an ephemeral loopback port and one connection to it.
struct LoopbackPair {
    Socket listener = Socket::OpenTcp();
    Socket client = Socket::OpenTcp();
    Socket server;

    // Connect comes before Accept on the same thread. This works because the system completes the
    // connection into the listener's backlog, so no second thread is needed. The checks are EXPECT
    // because the ASSERT forms return from the function, which a constructor does not allow.
    LoopbackPair() {
        // Port 0 lets the system choose a free port, so tests running side by side do not collide;
        // the client then asks the listener which one it was.
        EXPECT_TRUE(listener.Bind({SocketAddress::kLoopback, 0}));
        EXPECT_TRUE(listener.Listen(4));
        EXPECT_TRUE(client.Connect({SocketAddress::kLoopback, listener.LocalAddress().port}));
        SocketAddress peer;
        server = listener.Accept(&peer);
        EXPECT_TRUE(server.IsOpen());
        EXPECT_EQ(peer.ip, SocketAddress::kLoopback);
    }
};

}  // namespace

TEST(Socket, ReceiveAllGathersSeveralSendsAndReportsAnEndedStream) {
    LoopbackPair p;
    ASSERT_EQ(p.client.SendAll("abc", 3), IoResult::Ok);
    ASSERT_EQ(p.client.SendAll("defgh", 5), IoResult::Ok);
    char got[8];
    // TCP keeps no message boundaries, so ReceiveAll has to go on reading until all 8 bytes, 3
    // from one send and 5 from the other, are there.
    ASSERT_EQ(p.server.ReceiveAll(got, 8), IoResult::Ok);
    EXPECT_EQ(std::string(got, 8), "abcdefgh");

    // The peer ends with part of what the reader wants.
    ASSERT_EQ(p.client.SendAll("xy", 2), IoResult::Ok);
    p.client.Close();
    // Two of the four bytes did arrive, but a partial read counts as Closed and not as Ok.
    EXPECT_EQ(p.server.ReceiveAll(got, 4), IoResult::Closed);
}

TEST(Socket, LingerResetMakesThePeerSeeAnErrorNotAnEnd) {
    LoopbackPair p;
    // With this setting Close resets the connection instead of ending it in order, so the peer's
    // read fails rather than seeing the end of the stream.
    ASSERT_TRUE(p.server.SetLingerReset());
    p.server.Close();
    char c;
    EXPECT_EQ(p.client.ReceiveAll(&c, 1), IoResult::Error);
}

TEST(Socket, ShutdownWakesThreadsBlockedInAcceptAndReceive) {
    LoopbackPair p;
    std::atomic<bool> acceptReturned{false};
    std::atomic<int> receiveResult{-1};
    Event acceptDone, receiveDone;
    Thread acceptor([&] {
        Socket s = p.listener.Accept(nullptr);
        // An Accept that was woken by the shutdown hands back a socket that is not open.
        acceptReturned = !s.IsOpen();
        acceptDone.Set();
    });
    Thread reader([&] {
        char c;
        receiveResult = static_cast<int>(p.server.ReceiveAll(&c, 1));
        receiveDone.Set();
    });
    Sleep(20);  // let both block
    p.listener.Shutdown();
    p.server.Shutdown();
    // These waits have a limit and so can report a thread that did not wake; Join takes none.
    ASSERT_TRUE(acceptDone.Wait(5000));
    ASSERT_TRUE(receiveDone.Wait(5000));
    acceptor.Join();
    reader.Join();
    EXPECT_TRUE(acceptReturned);
    EXPECT_EQ(receiveResult, static_cast<int>(IoResult::Closed));
}

TEST(Socket, SendTimesOutAgainstAReaderThatNeverReads) {
    LoopbackPair p;
    // A small send buffer fills soon, and from then on each send has to wait for a reader that
    // never comes.
    ASSERT_TRUE(p.server.SetSendBuffer(4096));
    ASSERT_TRUE(p.server.SetSendTimeout(50));
    std::string chunk(65536, 'z');
    auto start = std::chrono::steady_clock::now();
    IoResult r = IoResult::Ok;
    // The loop ends at the first send that is not Ok. The limit of 200 chunks, 13107200 bytes in
    // all, only keeps it finite should the sends go on succeeding.
    for (int i = 0; i < 200 && r == IoResult::Ok; ++i) r = p.server.SendAll(chunk.data(), chunk.size());
    EXPECT_EQ(r, IoResult::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A server that never answers is given up at the limit, and the caller's
// pass, run meanwhile, can give up sooner.
TEST(Socket, AConnectNobodyAnswersEndsAtItsLimitOrWhenThePassSaysSo) {
    const test_support::UnansweredPort silent;
    ASSERT_NE(silent.Port(), 0);
    const SocketAddress there{SocketAddress::kLoopback, silent.Port()};
    int passes = 0;
    Socket waited = Socket::OpenTcp();
    // The pass always returns true, so only the limit of 200 ms can end this connect. The counter
    // proves that the pass was called meanwhile.
    EXPECT_FALSE(waited.Connect(there, 200, [&] { return ++passes > 0; }));
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_GT(passes, 0) << "the caller's pass never ran";
    Socket abandoned = Socket::OpenTcp();
    // Here the pass refuses the first time, so the long default limit is not waited out, and errno
    // tells this end from a timeout.
    EXPECT_FALSE(abandoned.Connect(there, Socket::kConnectLimitMs, [] { return false; }));
    EXPECT_EQ(errno, ECANCELED);
    // The socket is left blocking, as its other operations expect.
    EXPECT_EQ(::fcntl(waited.Fd(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(Socket, AddressesFromTextAndNames) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t ip;
    } cases[] = {
        {"127.0.0.1", true, 0x7F000001u},
        {"0.0.0.0", true, 0},
        {"10.1.2.3", true, 0x0A010203u},
        {"255.255.255.255", true, 0xFFFFFFFFu},
        {"", false, 0},
        {"game.server", false, 0},
        {"1.2.3.4.5", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t ip = 0xDEADBEEF;
        EXPECT_EQ(ParseDottedAddress(c.text, &ip), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ip, c.ip) << c.text;
        }
    }
    uint32_t ip = 0;
    ASSERT_TRUE(LookupHost("localhost", &ip));
    // Only the first byte is compared, because all of 127.x.x.x is loopback and a system may map
    // its name to another address in it.
    EXPECT_EQ(ip >> 24, 127u);
    // The ending .invalid is reserved and never resolves.
    EXPECT_FALSE(LookupHost("no-such-host.invalid", &ip));
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((SocketAddress{0xC0A80001u, 0}.IpText()), "192.168.0.1");
}

// The address a name that is not looked up turns into names no interface:
// a listener there would be reached by nobody, so binding it fails.
TEST(Socket, BindsLocalAddressesButNotTheBroadcastOne) {
    struct Case {
        uint32_t ip;
        bool ok;
    } cases[] = {{SocketAddress::kLoopback, true}, {SocketAddress::kAny, true}, {SocketAddress::kNone, false}};
    for (const Case& c : cases) {
        Socket s = Socket::OpenTcp();
        EXPECT_EQ(s.Bind({c.ip, 0}), c.ok) << SocketAddress{c.ip, 0}.IpText();
    }
}

TEST(Socket, AdapterListHoldsTheLoopbackAddress) {
    bool found = false;
    for (const NetworkAdapter& a : ListNetworkAdapters()) {
        EXPECT_FALSE(a.name.empty());
        // There is no early exit, so the name of every adapter is checked, also after the loopback
        // address was found.
        found = found || a.address == "127.0.0.1";
    }
    EXPECT_TRUE(found);
}

TEST(Event, AutoResetIsTakenByOneWaitManualResetStays) {
    // An event resets itself by default; passing true makes it stay set until Reset.
    Event autoReset, manual(true);
    autoReset.Set();
    manual.Set();
    EXPECT_TRUE(autoReset.Wait(0));
    EXPECT_FALSE(autoReset.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(0));
}

TEST(Event, WaitForAnyTakesTheEarliestSetAndTimesOut) {
    Event stop, player;
    EXPECT_EQ(Event::WaitForAny({&stop, &player}, 10), -1);
    player.Set();
    stop.Set();
    // Both are set, player first, yet index 0 is returned: the place in the list decides, not the
    // order of setting. A successful wait takes just that one event, so the next call finds player
    // and the third finds nothing.
    EXPECT_EQ(Event::WaitForAny({&stop, &player}, 0), 0);
    EXPECT_EQ(Event::WaitForAny({&stop, &player}, 0), 1);
    EXPECT_EQ(Event::WaitForAny({&stop, &player}, 0), -1);

    // Set from another thread while waiting without limit.
    Thread setter([&] {
        Sleep(10);
        player.Set();
    });
    EXPECT_EQ(Event::WaitForAny({&stop, &player}), 1);
}

TEST(CriticalSection, IsReenteredByItsOwnerAndExcludesOthers) {
    CriticalSection cs;
    std::atomic<bool> otherGotIn{false};
    cs.Enter();
    cs.Enter();  // would deadlock on a plain mutex
    Thread other([&] {
        Lock guard(cs);
        otherGotIn = true;
    });
    Sleep(20);
    // Two Enters need two Leaves. After this first one the owner still holds the section, so the
    // other thread must not have got in.
    cs.Leave();
    EXPECT_FALSE(otherGotIn);
    cs.Leave();
    other.Join();
    EXPECT_TRUE(otherGotIn);
}
