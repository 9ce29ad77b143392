// The TCP family on real loopback sockets: transport clients and raw peers
// that break the protocol in the ways the receive thread must survive.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <string>
#include <vector>

#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/ll_driver.h"
#include "net/messages.h"

using platform::IoResult;
using platform::Socket;
using platform::SocketAddress;

namespace {

bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        platform::Sleep(2);
    }
    return true;
}

std::vector<uint8_t> Packet(uint16_t length, size_t payloadBytes, uint8_t fill = 'p') {
    std::vector<uint8_t> p(8 + payloadBytes, fill);
    std::memset(p.data(), 0, 8);
    p[0] = static_cast<uint8_t>(length);
    p[1] = static_cast<uint8_t>(length >> 8);
    return p;
}

std::string ReadText(CBufferManager* c, int n) {
    std::string s(static_cast<size_t>(n), '\0');
    return c->Read(s.data(), n) ? s : std::string("<short>");
}

// One network client: its own driver and transport.
struct ClientSide {
    CHLDriver driver{0};
    CLlDriver transport{CLlDriver::Guid{}, &driver};

    int Connect(const char* address, uint16_t port) {
        driver.SetTransport(&transport);
        transport.SetProvider(kProviderTcp);
        transport.SetPorts(port, 0);
        if (!transport.PrepareForConnect(address, nullptr)) return 0;
        if (!transport.Connect("player", nullptr)) return 0;
        driver.Pump();
        return 1;
    }
    CBufferManager* Connection() {
        return driver.ActiveConnections().empty() ? nullptr : driver.ActiveConnections()[0];
    }
    ~ClientSide() { transport.Disconnect(); }
};

// Keeps what the connect callback saw of each new connection.
class AddressListener : public ConnectionListener {
public:
    void OnConnected(CHLDriver&, CBufferManager& c) override { addresses.emplace_back(c.GetAddress()); }
    std::vector<std::string> addresses;
};

class TcpTest : public ::testing::Test {
protected:
    void StartServer(int maxClients, const char* address = "127.0.0.1") {
        serverDriver.SetTransport(&server);
        server.SetPorts(0, 0);
        ASSERT_EQ(server.SetProvider(kProviderTcp), 1);
        std::strcpy(params.address, address);
        ASSERT_EQ(server.StartServer(maxClients, "test", &params), 1);
        ASSERT_NE(server.BoundGamePort(), 0);
        ASSERT_NE(server.BoundStatusPort(), 0);
    }
    ~TcpTest() override { server.Disconnect(); }

    Socket RawConnect(uint16_t port) {
        Socket s = Socket::OpenTcp();
        EXPECT_TRUE(s.Connect({SocketAddress::kLoopback, port}));
        s.SetReceiveTimeout(1000);
        return s;
    }
    // A peer whose small receive window the server fills at once.
    Socket SmallWindowConnect() {
        Socket s = Socket::OpenTcp();
        EXPECT_TRUE(s.SetReceiveBuffer(4096));
        EXPECT_TRUE(s.Connect({SocketAddress::kLoopback, server.BoundGamePort()}));
        return s;
    }
    // The server connection of the n-th client to arrive (activated by a pump).
    CBufferManager* ServerConnection(size_t n) {
        WaitUntil([&] {
            serverDriver.Pump();
            return serverDriver.ActiveConnections().size() > n;
        });
        return serverDriver.ActiveConnections().size() > n ? serverDriver.ActiveConnections()[n] : nullptr;
    }

    AddressListener listener;  // outlives the driver that may call it
    CHLDriver serverDriver{1};
    CLlDriver server{CLlDriver::Guid{}, &serverDriver};
    ConnectionParams params{};
};

}  // namespace

TEST_F(TcpTest, TwoClientsExchangeBlocksWithTheServer) {
    StartServer(4, "0.0.0.0");  // every local address
    ClientSide one, two;
    ASSERT_TRUE(one.Connect("127.0.0.1", server.BoundGamePort()));
    ASSERT_TRUE(two.Connect("localhost", server.BoundGamePort()));  // looked up
    ASSERT_NE(one.Connection(), nullptr);
    ASSERT_NE(two.Connection(), nullptr);

    const std::string hello = "hello from one";
    one.Connection()->Write(hello.data(), static_cast<int>(hello.size()));
    one.Connection()->Flush();
    ASSERT_TRUE(WaitUntil([&] { return server.GetClientCount() == 2; }));
    CBufferManager* first = ServerConnection(0);
    CBufferManager* second = ServerConnection(1);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return first->QueuedBlocks() + second->QueuedBlocks() == 1; }));
    CBufferManager* fromOne = first->QueuedBlocks() ? first : second;
    CBufferManager* fromTwo = fromOne == first ? second : first;
    EXPECT_EQ(ReadText(fromOne, static_cast<int>(hello.size())), hello);
    EXPECT_STREQ(fromOne->GetAddress(), "127.0.0.1");

    // A payload of the largest length the receiver accepts.
    std::string full(kBlockPayload, 'f');
    two.Connection()->Write(full.data(), kBlockPayload);
    two.Connection()->Flush();
    ASSERT_TRUE(WaitUntil([&] { return fromTwo->QueuedBlocks() == 1; }));
    EXPECT_EQ(ReadText(fromTwo, kBlockPayload), full);

    // Answers reach the right client only.
    fromOne->Write("to one", 6);
    fromOne->Flush();
    fromTwo->Write("to two", 6);
    fromTwo->Flush();
    ASSERT_TRUE(WaitUntil([&] { return one.Connection()->QueuedBlocks() == 1 && two.Connection()->QueuedBlocks() == 1; }));
    EXPECT_EQ(ReadText(one.Connection(), 6), "to one");
    EXPECT_EQ(ReadText(two.Connection(), 6), "to two");

    // The server goes away: the client's next idle flush finds the closed
    // link and the transport stops.
    server.Disconnect();
    ASSERT_TRUE(WaitUntil([&] { return one.transport.self.SocketHandle() == -1; }));
    one.Connection()->Flush();
    EXPECT_FALSE(one.transport.IsStarted());
    one.driver.Pump();
    EXPECT_EQ(one.Connection(), nullptr);
}

TEST_F(TcpTest, TheConnectCallbackSeesThePeersAddress) {
    serverDriver.SetListener(&listener);
    StartServer(8);
    // The pump runs all the time the peers arrive, so that a connection
    // published before its address is set would be activated without it.
    constexpr size_t kPeers = 8;
    std::vector<Socket> peers;
    for (size_t i = 0; i < kPeers; ++i) {
        peers.push_back(RawConnect(server.BoundGamePort()));
        serverDriver.Pump();
    }
    ASSERT_TRUE(WaitUntil([&] {
        serverDriver.Pump();
        return listener.addresses.size() == kPeers;
    }));
    for (const std::string& a : listener.addresses) EXPECT_EQ(a, "127.0.0.1");
}

TEST_F(TcpTest, StatusPortAnswersTheClientCountAndIdentWordThenCloses) {
    StartServer(4);
    Socket player = RawConnect(server.BoundGamePort());
    ASSERT_TRUE(WaitUntil([&] { return server.GetClientCount() == 1; }));

    Socket probe = RawConnect(server.BoundStatusPort());
    uint8_t answer[8];
    ASSERT_EQ(probe.ReceiveAll(answer, 8), IoResult::Ok);
    auto le32 = [](const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; };
    EXPECT_EQ(le32(answer), 1u);
    EXPECT_EQ(le32(answer + 4), CLlDriver::kStatusIdent);
    uint8_t more;
    EXPECT_EQ(probe.ReceiveAll(&more, 1), IoResult::Closed);
    EXPECT_EQ(server.GetClientCount(), 1) << "a status probe is no client";
}

TEST_F(TcpTest, AFullServerTellsANewConnectionWhyAndClosesItAtOnce) {
    StartServer(1);
    Socket first = RawConnect(server.BoundGamePort());
    ASSERT_TRUE(WaitUntil([&] { return server.GetClientCount() == 1; }));
    Socket second = RawConnect(server.BoundGamePort());
    // One block that ends a segment: the text, refusal code 1 and the segment's end.
    uint8_t header[kPacketHeader];
    ASSERT_EQ(second.ReceiveAll(header, sizeof header), IoResult::Ok);
    EXPECT_EQ(header[7], 1);
    std::vector<uint8_t> payload(header[0] | header[1] << 8);
    ASSERT_EQ(second.ReceiveAll(payload.data(), payload.size()), IoResult::Ok);
    NetSpanSource in(payload.data(), payload.size());
    std::vector<int> commands;
    uint8_t command = 0;
    while (in.Remaining() > 0 && in.Read(&command, 1)) {
        const DecodeResult r = DecodeNetMessage(command, in, DecodeOrigin{true, 0, 0});
        ASSERT_TRUE(r.message) << int(command);
        commands.push_back(command);
        if (command == GM_ReportText) {
            EXPECT_EQ(static_cast<MsgText*>(r.message)->Text(), "The server is full. Try later.");
        }
        if (command == GM_ConnectionNotice) {
            EXPECT_EQ(static_cast<MsgParams*>(r.message)->value1, 1u);
        }
    }
    EXPECT_EQ(commands, (std::vector<int>{GM_ReportText, GM_ConnectionNotice, kSegmentCommand}));
    uint8_t c;
    EXPECT_EQ(second.ReceiveAll(&c, 1), IoResult::Closed);
    EXPECT_EQ(server.GetClientCount(), 1);
    EXPECT_EQ(server.LastWarning(), "CLlDriverAcceptThreadTcp().\nClient connection refused.\n");
    EXPECT_EQ(server.GetCounters().refused.load(), 1u);
}

// A client sends its password as soon as it is connected: the refusal of a
// full server must still reach it whole however late it reads, and not be
// lost to a reset for bytes the server never read.
TEST_F(TcpTest, AFullServersRefusalReachesAPeerThatSpokeFirst) {
    StartServer(1);
    Socket first = RawConnect(server.BoundGamePort());
    ASSERT_TRUE(WaitUntil([&] { return server.GetClientCount() == 1; }));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Socket late = RawConnect(server.BoundGamePort());
        const std::vector<uint8_t> password = Packet(40, 40);
        ASSERT_EQ(late.SendAll(password.data(), password.size()), IoResult::Ok);
        ASSERT_TRUE(WaitUntil([&] { return server.GetCounters().refused.load() == static_cast<uint32_t>(i + 1); }));
        platform::Sleep(100);
        ASSERT_EQ(late.SendAll(password.data(), password.size()), IoResult::Ok);
        platform::Sleep(50);
        uint8_t header[kPacketHeader];
        ASSERT_EQ(late.ReceiveAll(header, sizeof header), IoResult::Ok);
        std::vector<uint8_t> payload(header[0] | header[1] << 8);
        ASSERT_EQ(late.ReceiveAll(payload.data(), payload.size()), IoResult::Ok);
        const std::string text(payload.begin(), payload.end());
        EXPECT_NE(text.find("The server is full. Try later."), std::string::npos);
        uint8_t c;
        EXPECT_EQ(late.ReceiveAll(&c, 1), IoResult::Closed);
    }
}

// The refusal and the close can both be in before the client writes again
// (a loaded machine): what came before the close is still read, whichever
// way the client finds the link closed.
TEST_F(TcpTest, WhatAServerSaidBeforeItClosedIsReadAfterTheClientFindsItClosed) {
    const struct {
        const char* name;
        bool request;  // a request written, or only an idle flush
    } cases[] = {{"a request after the close", true}, {"an idle flush", false}};
    StartServer(1);
    Socket first = RawConnect(server.BoundGamePort());
    ASSERT_TRUE(WaitUntil([&] { return server.GetClientCount() == 1; }));
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ClientSide client;
        ASSERT_TRUE(client.Connect("127.0.0.1", server.BoundGamePort()));
        ASSERT_TRUE(WaitUntil([&] { return client.transport.self.SocketHandle() == -1; }));
        if (k.request) {
            MsgText password;
            password.command = CM_Password;
            password.SetText("player\x01pw");
            client.driver.Send(password);
        } else {
            client.driver.FlushAll();
        }
        std::vector<int> commands;
        for (int pass = 0; pass < 3; ++pass) {
            client.driver.Pump();
            while (NetMessage* m = client.driver.Receive()) commands.push_back(m->command);
        }
        EXPECT_EQ(commands, (std::vector<int>{GM_ReportText, GM_ConnectionNotice, kSegmentCommand}));
        EXPECT_TRUE(client.driver.ActiveConnections().empty()) << "read to its end, then reaped";
    }
}

TEST_F(TcpTest, APeerClosingMidPayloadQueuesNothingAndIsReaped) {
    StartServer(2);
    serverDriver.FreeBlock(serverDriver.AllocBlock());
    size_t pooled = serverDriver.PooledBlocks();
    {
        Socket peer = RawConnect(server.BoundGamePort());
        std::vector<uint8_t> half = Packet(100, 50);
        ASSERT_EQ(peer.SendAll(half.data(), half.size()), IoResult::Ok);
    }
    CBufferManager* c = ServerConnection(0);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(WaitUntil([&] {
        platform::Lock guard(server.lock);
        return server.clients[0].SocketHandle() == -1;
    }));
    EXPECT_EQ(c->QueuedBlocks(), 0);
    EXPECT_EQ(serverDriver.PooledBlocks(), pooled) << "the half-filled block went back";
    EXPECT_EQ(server.GetClientCount(), 1) << "the record waits for the next send or reap";

    c->Flush();  // nothing written: the reap finds the closed socket
    EXPECT_EQ(server.GetClientCount(), 0);
    serverDriver.Pump();
    EXPECT_TRUE(serverDriver.ActiveConnections().empty());
}

TEST_F(TcpTest, AnInvalidLengthClosesTheConnectionInsteadOfMisreadingTheStream) {
    StartServer(4);
    const uint16_t lengths[] = {0, CLlDriver::kMaxPayload + 1, 0xFFFF};
    size_t n = 0;
    for (uint16_t length : lengths) {
        SCOPED_TRACE(length);
        Socket peer = RawConnect(server.BoundGamePort());
        // The bad header, then a good packet that must not be taken.
        std::vector<uint8_t> bytes = Packet(length, 0);
        std::vector<uint8_t> good = Packet(4, 4);
        bytes.insert(bytes.end(), good.begin(), good.end());
        ASSERT_EQ(peer.SendAll(bytes.data(), bytes.size()), IoResult::Ok);
        CBufferManager* c = ServerConnection(n++);
        ASSERT_NE(c, nullptr);
        uint8_t b;
        EXPECT_EQ(peer.ReceiveAll(&b, 1), IoResult::Closed);
        EXPECT_EQ(c->QueuedBlocks(), 0);
        EXPECT_EQ(server.LastWarning(), "CLlDriverRecvThreadTcp().\nReceived invalid message.\n");
        EXPECT_EQ(server.GetCounters().invalidHeaders.load(), n);
    }
}

TEST_F(TcpTest, AReaderThatStallsIsDroppedWithAReset) {
    server.SetSendLimit(100);
    StartServer(2);
    Socket peer = SmallWindowConnect();
    ASSERT_TRUE(WaitUntil([&] { return server.GetClientCount() == 1; }));
    uint32_t id;
    {
        platform::Lock guard(server.lock);
        id = server.clients[0].connectionId;
    }

    int sent = 0;
    auto start = std::chrono::steady_clock::now();
    for (; sent < 5000; ++sent) {
        NetBlock* b = serverDriver.AllocBlock();
        b->Reset();
        b->writePos = kBlockPayload;
        std::memset(b->Payload(), 's', kBlockPayload);
        if (!server.SendData(id, b)) break;
    }
    EXPECT_LT(sent, 5000) << "the stalled reader was never dropped";
    EXPECT_GT(sent, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(server.GetClientCount(), 0);
    EXPECT_EQ(server.LastWarning(), "CLlDriver::SendData().\nConnection with client lost.\n");
    std::vector<uint8_t> sink(1 << 20);
    peer.SetReceiveTimeout(1000);
    EXPECT_EQ(peer.ReceiveAll(sink.data(), sink.size()), IoResult::Error) << "reset, not an orderly end";
}

// The turn loop sends to every peer in turn: a peer that stops reading must
// cost the others nothing. Its blocks wait in its own queue, it is dropped
// once that queue has not moved for the limit, and a reading peer gets
// every block as it goes.
TEST_F(TcpTest, APeerThatStopsReadingNeverHoldsASend) {
    server.SetSendLimit(300);
    StartServer(2);
    Socket stalled = SmallWindowConnect();
    Socket reader = RawConnect(server.BoundGamePort());
    ASSERT_TRUE(WaitUntil([&] { return server.GetClientCount() == 2; }));
    uint32_t stalledId, readerId;
    {
        platform::Lock guard(server.lock);
        stalledId = server.clients[0].connectionId;
        readerId = server.clients[1].connectionId;
    }
    auto block = [&] {
        NetBlock* b = serverDriver.AllocBlock();
        b->Reset();
        b->writePos = kBlockPayload;
        std::memset(b->Payload(), 's', kBlockPayload);
        return b;
    };
    std::vector<uint8_t> got(kBlockPayload + 8);
    auto longest = std::chrono::steady_clock::duration::zero();
    const auto start = std::chrono::steady_clock::now();
    bool dropped = false;
    int rounds = 0;
    // A turn's blocks every 20 ms, as the loop sends them, for two seconds at most.
    for (; rounds < 100 && !dropped; ++rounds) {
        const auto before = std::chrono::steady_clock::now();
        for (int i = 0; i < 4 && !dropped; ++i) dropped = !server.SendData(stalledId, block());
        ASSERT_EQ(server.SendData(readerId, block()), 1);
        longest = std::max(longest, std::chrono::steady_clock::now() - before);
        ASSERT_EQ(reader.ReceiveAll(got.data(), got.size()), IoResult::Ok) << "round " << rounds;
        platform::Sleep(20);
        server.Poll();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(dropped) << "the stalled reader was never dropped";
    EXPECT_LT(longest, std::chrono::milliseconds(50)) << "a send waited for the stalled peer";
    EXPECT_GE(took, std::chrono::milliseconds(300)) << "dropped before its queue stood still for the limit";
    EXPECT_EQ(server.GetClientCount(), 1);
    EXPECT_EQ(server.GetCounters().sendFailures.load(), 1u);
    // The reader was served throughout and still is.
    EXPECT_EQ(server.SendData(readerId, block()), 1);
    EXPECT_EQ(reader.ReceiveAll(got.data(), got.size()), IoResult::Ok);
}

TEST_F(TcpTest, AFloodingPeerIsCutOffAndDropped) {
    StartServer(2);
    Socket peer = RawConnect(server.BoundGamePort());
    CBufferManager* c = ServerConnection(0);
    ASSERT_NE(c, nullptr);
    std::vector<uint8_t> stream;
    for (int i = 0; i < CHLDriver::kServerQueueLimit + 50; ++i) {
        std::vector<uint8_t> p = Packet(1, 1);
        stream.insert(stream.end(), p.begin(), p.end());
    }
    ASSERT_EQ(peer.SendAll(stream.data(), stream.size()), IoResult::Ok);
    ASSERT_TRUE(WaitUntil([&] { return c->HasProtocolError(); }));
    serverDriver.Pump();
    EXPECT_EQ(server.GetClientCount(), 0);
    uint8_t b;
    EXPECT_NE(peer.ReceiveAll(&b, 1), IoResult::Ok);
    serverDriver.Pump();
    EXPECT_TRUE(serverDriver.ActiveConnections().empty());
}

TEST_F(TcpTest, ConnectingToNoServerFailsAndLeavesTheClientStopped) {
    // Bound but not listening: connections to it are refused, and no other
    // test running meanwhile can take the port.
    Socket probe = Socket::OpenTcp();
    ASSERT_TRUE(probe.Bind({SocketAddress::kLoopback, 0}));
    const uint16_t port = probe.LocalAddress().port;
    ClientSide client;
    EXPECT_EQ(client.Connect("127.0.0.1", port), 0);
    EXPECT_FALSE(client.transport.IsStarted());
    EXPECT_EQ(client.transport.LastWarning(), "CLlDriver::Connect().\nUnable to connect over TCP/IP.\n");
    EXPECT_EQ(client.Connect("no-such-host.invalid", port), 0);
    EXPECT_FALSE(client.transport.IsStarted());
}

// The driver may end a link itself and reap it before the transport closes
// its record: the transport's later report of the same end must not make
// the driver free the connection a second time.
TEST_F(TcpTest, ALinkTheDriverEndedItselfIsReapedOnce) {
    StartServer(2);
    ClientSide client;
    ASSERT_TRUE(client.Connect("127.0.0.1", server.BoundGamePort()));
    CBufferManager* c = client.Connection();
    ASSERT_TRUE(c);
    CBufferManager* s = ServerConnection(0);
    ASSERT_TRUE(s);
    client.driver.MarkDead(c);
    client.driver.Pump();
    EXPECT_TRUE(client.driver.ActiveConnections().empty());
    client.transport.Disconnect();
    client.driver.Pump();
    EXPECT_TRUE(client.driver.ActiveConnections().empty());

    serverDriver.MarkDead(s);
    serverDriver.Pump();
    server.Disconnect();
    serverDriver.Pump();
    EXPECT_TRUE(serverDriver.ActiveConnections().empty());
}
