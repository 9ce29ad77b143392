// The session family with its threads: TCP/IP sessions found on 127.0.0.1
// or by broadcast and carrying blocks, and a drop whose drain lets
// acknowledgements in.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "net/hl_driver.h"
#include "net/ll_driver.h"
#include "tests/net/lossy_link.h"
#include "tests/net/transport_pty.h"

namespace {

using pty_test::NumberedBlock;
using pty_test::ReadNumbered;
using pty_test::WaitUntil;

// Both ends of a Pair are built with this id, and a search is matched on it as well as on the
// port: the finders built below with Guid{7} and Guid{9} ask the very same port and get an empty
// list.
constexpr CLlDriver::Guid kGuid = {0x51, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The order of the members matters. Each transport is given the address of its driver, so the
// drivers come first: they are built before the transports and destroyed after them.
struct Pair {
    CHLDriver serverDriver{1};
    CHLDriver clientDriver{0};
    CLlDriver server{kGuid, &serverDriver};
    CLlDriver client{kGuid, &clientDriver};
    Pair() {
        serverDriver.SetTransport(&server);
        clientDriver.SetTransport(&client);
    }
    // Both transports are closed while all four members still exist. The client goes first, so its
    // leaving can still reach a running server.
    ~Pair() {
        client.Disconnect();
        server.Disconnect();
    }
};

TEST(TcpSessions, AreFoundOnTheLoopbackAndCarryBlocksBothWays) {
    Pair p;
    ASSERT_TRUE(p.server.SetProvider(kProviderDirectPlayTcp));
    // Game port 0 lets the system pick a free one, so runs side by side do not collide. The real
    // number is known only once StartServer has bound it, which is why BoundGamePort is read after
    // that and handed to the client.
    p.server.SetPorts(0, 0);
    ConnectionParams params{};
    std::strcpy(params.address, "127.0.0.1");
    ASSERT_TRUE(p.server.StartServer(4, "Hall", &params));
    const uint16_t port = p.server.BoundGamePort();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(p.server.guaranteed);

    ASSERT_TRUE(p.client.SetProvider(kProviderDirectPlayTcp));
    p.client.SetPorts(port, 0);
    ASSERT_TRUE(p.client.PrepareForConnect("127.0.0.1", nullptr));
    SessionEntry* list = nullptr;
    int n = 0;
    ASSERT_TRUE(p.client.GetActiveServers(&list, &n, nullptr, 2000));
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(list[0].name, "Hall");
    // Taken by value, so that Connect and GetSessionPlayers do not depend on the array the search
    // handed out, and the later search may reuse the list pointer.
    const SessionEntry entry = list[0];
    ASSERT_TRUE(p.client.Connect("ann", &entry));
    // Connect can return before the server's side has counted the player, so the test waits for
    // the count. Only then is clients[0] filled and worth reading.
    ASSERT_TRUE(WaitUntil([&] { return p.server.GetClientCount() == 1; }));
    p.serverDriver.Pump();
    p.clientDriver.Pump();

    PlayerNameEntry* names = nullptr;
    ASSERT_TRUE(p.client.GetSessionPlayers(&entry, &names, &n));
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(names[0].name, "ann");

    CBufferManager& atServer = *p.server.clients[0].buffer;
    CBufferManager& atClient = *p.client.self.buffer;
    // The client's blocks grow with their number, from 1000 to 1019, while the server's all use
    // 2024. ReadNumbered must be given the same figure as NumberedBlock was: block 7 is sent with
    // 1007 and read back with 1007.
    for (uint16_t i = 0; i < 20; ++i) {
        ASSERT_TRUE(p.client.SendData(p.client.self.connectionId, NumberedBlock(p.clientDriver, i, 1000 + i)));
        ASSERT_TRUE(p.server.SendData(p.server.clients[0].connectionId, NumberedBlock(p.serverDriver, i, 2024)));
    }
    for (int i = 0; i < 20; ++i) {
        int got = -1;
        // ReadNumbered gives -1 while no block is there yet. The lambda stores its result in got
        // because a successful read takes the block out of the buffer and cannot be repeated.
        // Comparing got with i also proves the order of arrival.
        ASSERT_TRUE(WaitUntil([&] { return (got = ReadNumbered(atServer, 1000 + i)) != -1; }));
        EXPECT_EQ(got, i);
        ASSERT_TRUE(WaitUntil([&] { return (got = ReadNumbered(atClient, 2024)) != -1; }));
        EXPECT_EQ(got, i);
    }

    // Another application's finder hears nothing.
    CHLDriver otherDriver{0};
    CLlDriver other(CLlDriver::Guid{7}, &otherDriver);
    ASSERT_TRUE(other.SetProvider(kProviderDirectPlayTcp));
    other.SetPorts(port, 0);
    ASSERT_TRUE(other.PrepareForConnect("127.0.0.1", nullptr));
    // A search that finds nothing still succeeds: the call returns true after its 600 ms and n is
    // set to 0.
    ASSERT_TRUE(other.GetActiveServers(&list, &n, nullptr, 600));
    EXPECT_EQ(n, 0);

    p.client.Disconnect();
    EXPECT_TRUE(WaitUntil([&] { return p.server.GetClientCount() == 0; }));
}

// Empty when a datagram to 255.255.255.255 comes back to this machine;
// else why not (a sandbox without a route, a firewall).
std::string BroadcastBlocked() {
    const int in = ::socket(AF_INET, SOCK_DGRAM, 0), out = ::socket(AF_INET, SOCK_DGRAM, 0);
    std::string why;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    socklen_t len = sizeof at;
    int on = 1;
    // Binding to port 0 lets the system choose, and getsockname writes that port into at, which
    // later serves as the destination. Without SO_BROADCAST the system refuses to send to a
    // broadcast address. The chain stops at the first call that fails, so errno is still that
    // call's when the reason is built.
    if (in < 0 || out < 0 || ::bind(in, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(in, reinterpret_cast<sockaddr*>(&at), &len) != 0 ||
        ::setsockopt(out, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        why = std::string("no UDP sockets: ") + std::strerror(errno);
    } else {
        // Only the address changes here; the port stays the one the receiving socket is bound to.
        at.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        // poll returns 1 when the datagram can be read and 0 when the second has passed without
        // it.
        pollfd p{in, POLLIN, 0};
        if (::sendto(out, "?", 1, 0, reinterpret_cast<sockaddr*>(&at), sizeof at) != 1)
            why = std::string("a broadcast cannot be sent here: ") + std::strerror(errno);
        else if (::poll(&p, 1, 1000) != 1)
            why = "a broadcast sent here does not come back to this machine";
    }
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    return why;
}

TEST(TcpSessions, AreFoundByBroadcastWhenNoAddressIsGiven) {
    // The reason found becomes the text of the skip, so a machine that cannot broadcast reports a
    // skipped test and not a failed one.
    if (const std::string why = BroadcastBlocked(); !why.empty()) GTEST_SKIP() << why;
    Pair p;
    ASSERT_TRUE(p.server.SetProvider(kProviderDirectPlayTcp));
    p.server.SetPorts(0, 0);
    ConnectionParams params{};  // every local address
    ASSERT_TRUE(p.server.StartServer(4, "Broad Hall", &params));
    const uint16_t port = p.server.BoundGamePort();
    ASSERT_NE(port, 0);

    ASSERT_TRUE(p.client.SetProvider(kProviderDirectPlayTcp));
    p.client.SetPorts(port, 0);
    ASSERT_TRUE(p.client.PrepareForConnect("", nullptr));
    SessionEntry* list = nullptr;
    int n = 0;
    ASSERT_TRUE(p.client.GetActiveServers(&list, &n, nullptr, 1500));
    // Asked on every interface, answered once per session.
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(list[0].name, "Broad Hall");
    const SessionEntry entry = list[0];
    ASSERT_TRUE(p.client.Connect("bea", &entry));
    EXPECT_TRUE(WaitUntil([&] { return p.server.GetClientCount() == 1; }));

    // A broadcast of another application is not answered.
    CHLDriver otherDriver{0};
    CLlDriver other(CLlDriver::Guid{9}, &otherDriver);
    ASSERT_TRUE(other.SetProvider(kProviderDirectPlayTcp));
    other.SetPorts(port, 0);
    ASSERT_TRUE(other.PrepareForConnect("", nullptr));
    ASSERT_TRUE(other.GetActiveServers(&list, &n, nullptr, 600));
    EXPECT_EQ(n, 0);
}

TEST(TcpSessions, TheSearchEndsWhenTheCallerSaysSo) {
    Pair p;
    ASSERT_TRUE(p.client.SetProvider(kProviderDirectPlayTcp));
    p.client.SetPorts(9, 0);  // nobody answers there
    ASSERT_TRUE(p.client.PrepareForConnect("127.0.0.1", nullptr));
    int asked = 0;
    int n = -1;
    // The callback decides whether the search goes on: it returns true at the first and second
    // call and false at the third, which ends the search long before its 60 seconds. A null list
    // is allowed, and n still changes from -1 to 0.
    ASSERT_TRUE(p.client.GetActiveServers(nullptr, &n, [&] { return ++asked < 3; }, 60000));
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(n, 0);
}

TEST(SessionDrain, AcknowledgementsAreTakenWhileADropWaitsForThem) {
    // Declared before the Pair, since the links hold a reference to it and must be gone before it
    // is.
    lossy::Network net;
    net.caps = {0, 4, 20, 100};  // sent again every 20 ms
    Pair p;
    for (CLlDriver* t : {&p.server, &p.client})
        t->SetSessionLinkFactory(
            [&net](int, const ConnectionParams&, const std::string&) { return std::make_unique<lossy::Link>(net); });
    ConnectionParams params{};
    ASSERT_TRUE(p.server.SetProvider(kProviderSerial));
    ASSERT_TRUE(p.server.StartServer(4, "loop", &params));
    ASSERT_TRUE(p.client.SetProvider(kProviderSerial));
    ASSERT_TRUE(p.client.PrepareForConnect("", nullptr));
    SessionEntry* list = nullptr;
    int n = 0;
    ASSERT_TRUE(p.client.GetActiveServers(&list, &n, nullptr, 100));
    ASSERT_EQ(n, 1);
    ASSERT_TRUE(p.client.Connect("ann", &list[0]));
    ASSERT_TRUE(WaitUntil([&] { return p.server.GetClientCount() == 1; }));
    const uint32_t id = p.server.clients[0].connectionId;

    // The rule is swapped under the network's mutex because the transports' own threads may be
    // passing frames at that moment.
    auto setRule = [&](std::function<lossy::Fate(bool, const uint8_t*, size_t)> rule) {
        std::lock_guard<std::mutex> guard(net.mutex);
        net.rule = std::move(rule);
    };
    // The blocks reach the client but its acknowledgements are lost, so the server keeps both
    // blocks as unacknowledged and goes on sending them.
    setRule([](bool toServer, const uint8_t* f, size_t size) {
        return toServer && lossy::IsAck(f, size) ? lossy::Fate::Drop : lossy::Fate::Deliver;
    });
    ASSERT_TRUE(p.server.SendData(id, NumberedBlock(p.serverDriver, 1, 100)));
    ASSERT_TRUE(p.server.SendData(id, NumberedBlock(p.serverDriver, 2, 100)));
    // Both blocks must have arrived before the rule is lifted. From then on a repeat of either one
    // is answered with an acknowledgement that gets through.
    ASSERT_TRUE(WaitUntil([&] { return p.client.self.buffer && p.client.self.buffer->QueuedBlocks() == 2; }));
    setRule(nullptr);

    const uint32_t before = p.server.GetCounters().acknowledged.load();
    // DropClient returns only when its drain is over, so the counter can be read on the next line
    // without waiting. Comparing with the earlier value leaves out whatever was acknowledged while
    // joining.
    p.server.DropClient(id);
    // The drain sent them again and took the acknowledgements under the lock
    // it does not hold while it waits.
    EXPECT_EQ(p.server.GetCounters().acknowledged.load() - before, 2u);
    EXPECT_EQ(p.server.GetClientCount(), 0);
}

}  // namespace
