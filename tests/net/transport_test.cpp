// The family-independent transport over a fake link family: connection ids,
// the client table, dropping, sending and role changes.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "net/hl_driver.h"
#include "net/ll_driver.h"

namespace {

// Stands in for native TCP: "accepts" are made by the test, sends are kept.
class FakeFamily : public TransportFamily {
public:
    int Start(CLlDriver&) override { return 1; }
    void Stop(CLlDriver&) override {}
    int StartServer(CLlDriver&) override {
        ++serverStarts;
        return startOk;
    }
    // A client has one peer, the server, so the count becomes 1 and the connection is kept in
    // self. A refused connect returns before anything is changed, which leaves the transport
    // nothing to undo.
    int Connect(CLlDriver& t) override {
        if (!connectOk) return 0;
        t.self.connectionId = t.nextConnectionId;
        t.self.buffer = t.GetOwner()->CreateConnection(t.self.connectionId);
        t.clientCount = 1;
        return 1;
    }
    // The family owns the block once it is called and gives it back whether the send works or not.
    // The length is noted first, because the block may not be touched after DisposeBlock. A failed
    // send closes the record and lowers the count here, as CloseClient leaves the count alone.
    int Send(CLlDriver& t, TransportClient& rec, NetBlock* block) override {
        sentLengths.push_back(block->GetPacket()->length);
        t.DisposeBlock(block);
        if (!sendOk) {
            CloseClient(t, rec);
            --t.clientCount;
        }
        return sendOk;
    }
    // Closes the record only. The client count is the caller's business: Send lowers it by one and
    // Disconnect sets it to 0. The closed list lets a test check that a record was not closed
    // twice.
    void CloseClient(CLlDriver& t, TransportClient& rec) override {
        rec.state = 0;
        t.ReleaseConnection(rec);
        closed.push_back(rec.connectionId);
    }
    // The transport's own record is closed in either role, while the client table is walked only
    // on a server. Free slots have state 0 and are skipped.
    void Disconnect(CLlDriver& t) override {
        ++disconnects;
        CloseClient(t, t.self);
        for (int i = 0; t.isServer && i < t.maxClients; ++i)
            if (t.clients[i].state.load()) CloseClient(t, t.clients[i]);
        t.clientCount = 0;
    }
    // A test puts an id into peerGone to play a peer that has hung up; ReapClosed then finds the
    // link closed.
    bool LinkClosed(CLlDriver&, const TransportClient& rec) override { return peerGone.count(rec.connectionId) > 0; }

    int startOk = 1, connectOk = 1, sendOk = 1;
    int serverStarts = 0, disconnects = 0;
    std::vector<uint16_t> sentLengths;
    std::vector<uint32_t> closed;
    std::set<uint32_t> peerGone;
};

// Counts what the driver tells the layers above.
class Listener : public ConnectionListener {
public:
    void OnConnected(CHLDriver&, CBufferManager&) override { ++connected; }
    void OnDisconnected(CHLDriver&, CBufferManager&) override { ++disconnected; }
    int connected = 0, disconnected = 0;
};

// The transport is declared last, so it is destroyed before the driver, the listener and the fake
// that it points to.
class TransportTest : public ::testing::Test {
protected:
    TransportTest() : transport(CLlDriver::Guid{}, &driver) {
        driver.SetTransport(&transport);
        driver.SetListener(&listener);
        // The fake is installed before the provider is chosen, so that native TCP runs on it and
        // no socket is opened.
        transport.SetLinkFamily(&family);
        transport.SetProvider(kProviderTcp);
    }
    ~TransportTest() override {
        // Disconnect closes records through the fake and reports to the driver, so both must still
        // be attached at this point. They are detached only afterwards.
        transport.Disconnect();
        transport.SetLinkFamily(nullptr);
        transport.SetOwner(nullptr);
    }

    // Plays the accept of a native TCP connection: the slot is taken under the transport's lock,
    // as AdmitClient changes the client table. A result of 0 means that no slot was free.
    uint32_t Accept() {
        platform::Lock guard(transport.lock);
        TransportClient* rec = transport.AdmitClient();
        return rec ? rec->connectionId : 0;
    }
    NetBlock* FilledBlock(int bytes) {
        NetBlock* b = driver.AllocBlock();
        b->Reset();
        std::vector<uint8_t> payload(static_cast<size_t>(bytes), 7);
        b->Append(payload.data(), bytes);
        return b;
    }

    CHLDriver driver{1};
    Listener listener;
    FakeFamily family;
    CLlDriver transport;
};

}  // namespace

TEST_F(TransportTest, AConnectionIdIsItsSlotAndAGenerationThatChangesWithEveryAccept) {
    ASSERT_TRUE(transport.StartServer(4, "test", nullptr));
    uint32_t first = Accept();
    uint32_t second = Accept();
    // The upper 16 bits are the generation and the lower 16 the slot. The first accept gets
    // generation 0x3BEF and slot 0, the second 0x3BF0 and slot 1. The generation moves on with
    // each accept, not with each use of a slot.
    EXPECT_EQ(first, 0x3BEF0000u);
    EXPECT_EQ(second, 0x3BF00001u);

    transport.DropClient(first);
    uint32_t reused = Accept();
    EXPECT_EQ(reused & 0xFFFF, 0u) << "the freed slot is taken first";
    // The slot is the same but the generation is not. This is what keeps somebody who still holds
    // the old id from reaching the new client.
    EXPECT_NE(reused >> 16, first >> 16);
    EXPECT_EQ(transport.GetClientBySocketId(reused), &transport.clients[0]);

    // The old id no longer reaches the slot's new client.
    EXPECT_EQ(transport.GetClientBySocketId(first), nullptr);
    // This is the text left by the failed lookup just above, so no other call that may report
    // something can go between the two.
    EXPECT_EQ(transport.LastWarning(), "CLlDriver::GetClientBySocketId().\nConnection with client lost.\n");
    EXPECT_FALSE(transport.IsClientActiveById(first));
    EXPECT_TRUE(transport.IsClientActiveById(reused));
    // A slot beyond the table finds nothing either.
    EXPECT_EQ(transport.GetClientBySocketId(0x3BEF0009u), nullptr);
}

TEST_F(TransportTest, DroppingCountsOnceAndMarksTheConnectionDead) {
    ASSERT_TRUE(transport.StartServer(4, "test", nullptr));
    uint32_t a = Accept();
    Accept();
    // The listener hears about connections when the driver is pumped, not at the moment of the
    // accept or the drop. Each count of its calls is therefore read after a Pump.
    driver.Pump();
    ASSERT_EQ(listener.connected, 2);
    ASSERT_EQ(transport.GetClientCount(), 2);

    transport.DropClient(a);
    transport.DropClient(a);  // already free
    // Slot 3 lies inside the table but has never been used, so the id passes a check of the range
    // and must fail on the record itself.
    transport.DropClient(0x12340003u);  // never existed
    EXPECT_EQ(transport.GetClientCount(), 1);
    // Three calls to DropClient close one record, and the count falls from 2 to 1 only once.
    EXPECT_EQ(family.closed.size(), 1u);
    driver.Pump();
    EXPECT_EQ(listener.disconnected, 1);
    EXPECT_EQ(driver.ActiveConnections().size(), 1u);
}

TEST_F(TransportTest, AFullTableAdmitsNobody) {
    ASSERT_TRUE(transport.StartServer(2, "test", nullptr));
    EXPECT_NE(Accept(), 0u);
    EXPECT_NE(Accept(), 0u);
    // The refused accept returns no record and leaves the count as it was.
    EXPECT_EQ(Accept(), 0u);
    EXPECT_EQ(transport.GetClientCount(), 2);
}

TEST_F(TransportTest, SendingToADroppedClientGivesTheBlockBackAndSaysConnectionLost) {
    ASSERT_TRUE(transport.StartServer(4, "test", nullptr));
    uint32_t id = Accept();
    transport.DropClient(id);
    NetBlock* b = FilledBlock(10);
    // Counted after the block has been taken, so that the pool growing by one can only mean this
    // block came back. SendData takes over the block even when it fails, and the caller must not
    // free it again.
    size_t pooled = driver.PooledBlocks();
    EXPECT_EQ(transport.SendData(id, b), 0);
    EXPECT_EQ(driver.PooledBlocks(), pooled + 1);
    EXPECT_EQ(transport.LastWarning(), "CLlDriver::SendData().\nConnection lost.\n");
    // The dead id is caught before the family is called.
    EXPECT_TRUE(family.sentLengths.empty());
}

TEST_F(TransportTest, SendWritesThePayloadLengthAndRefusesBlocksNoReceiverTakes) {
    ASSERT_TRUE(transport.StartServer(4, "test", nullptr));
    uint32_t id = Accept();
    EXPECT_EQ(transport.SendData(id, FilledBlock(300)), 1);
    // The length that reaches the family is the number of payload bytes appended, with no header
    // added.
    ASSERT_EQ(family.sentLengths, std::vector<uint16_t>{300});

    // A block with nothing appended is refused before it reaches the family. The send returns 0
    // but, unlike a failed send, leaves the connection open.
    NetBlock* empty = driver.AllocBlock();
    empty->Reset();
    EXPECT_EQ(transport.SendData(id, empty), 0);
    EXPECT_EQ(family.sentLengths.size(), 1u);
    EXPECT_TRUE(transport.IsClientActiveById(id)) << "our own mistake does not cost the client";
}

TEST_F(TransportTest, AFailedSendDropsOnlyThatClientOnAServer) {
    ASSERT_TRUE(transport.StartServer(4, "test", nullptr));
    uint32_t a = Accept();
    uint32_t b = Accept();
    // From here on the fake closes the record it is asked to send to, as a broken link would.
    family.sendOk = 0;
    EXPECT_EQ(transport.SendData(a, FilledBlock(5)), 0);
    // A server speaks of the connection with a client, while a client that loses its server gets
    // the shorter text tested below. The server itself stays started.
    EXPECT_EQ(transport.LastWarning(), "CLlDriver::SendData().\nConnection with client lost.\n");
    EXPECT_TRUE(transport.IsStarted());
    EXPECT_FALSE(transport.IsClientActiveById(a));
    EXPECT_TRUE(transport.IsClientActiveById(b));
    EXPECT_EQ(transport.GetClientCount(), 1);
}

TEST_F(TransportTest, OnAClientEveryIdFindsTheServerAndAFailedSendStopsTheTransport) {
    ASSERT_TRUE(transport.PrepareForConnect("127.0.0.1", nullptr));
    ASSERT_TRUE(transport.Connect("player", nullptr));
    EXPECT_EQ(transport.self.connectionId, CLlDriver::kFirstConnectionId);
    // A client has only one peer, so the id is not checked at all: 0, 5 and 0xFFFFFFFF lead to the
    // same record as the real one.
    for (uint32_t id : {0u, 5u, 0xFFFFFFFFu, CLlDriver::kFirstConnectionId})
        EXPECT_EQ(transport.GetClientBySocketId(id), &transport.self) << id;

    family.sendOk = 0;
    // With the server gone there is nothing left to talk to, so the failed send stops the whole
    // transport and not just one record.
    EXPECT_EQ(transport.SendData(0, FilledBlock(5)), 0);
    EXPECT_EQ(transport.LastWarning(), "CLlDriver::SendData().\nConnection lost.\n");
    EXPECT_FALSE(transport.IsStarted());
}

TEST_F(TransportTest, StartingAServerWhileConnectedDisconnectsFirst) {
    ASSERT_TRUE(transport.PrepareForConnect("127.0.0.1", nullptr));
    ASSERT_TRUE(transport.Connect("player", nullptr));
    driver.Pump();
    ASSERT_EQ(listener.connected, 1);

    ASSERT_TRUE(transport.StartServer(3, "test", nullptr));
    EXPECT_EQ(family.disconnects, 1);
    // No Pump is called by the test after the first one; the old connection has to be reported
    // before StartServer returns.
    EXPECT_EQ(listener.disconnected, 1) << "the disconnect pumps the owner at once";
    EXPECT_TRUE(transport.IsServer());
    EXPECT_EQ(transport.GetClientCount(), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(transport.clients[i].state.load(), 0);
}

TEST_F(TransportTest, PreparingAConnectionWhileServingStopsTheServerFirst) {
    ASSERT_TRUE(transport.StartServer(3, "test", nullptr));
    Accept();
    ASSERT_TRUE(transport.PrepareForConnect("127.0.0.1", nullptr));
    EXPECT_EQ(family.disconnects, 1);
    EXPECT_FALSE(transport.IsStarted());
    // The table is given up together with the server role, so a pointer to one of its records must
    // not be kept across a change of role.
    EXPECT_EQ(transport.clients, nullptr);
}

TEST_F(TransportTest, AFailedStartOrConnectLeavesTheTransportStopped) {
    family.startOk = 0;
    EXPECT_EQ(transport.StartServer(3, "test", nullptr), 0);
    EXPECT_FALSE(transport.IsStarted());
    EXPECT_EQ(transport.LastWarning(), "CLlDriver::StartServer().\nUnable to connect over TCP/IP.\n");

    family.connectOk = 0;
    // The failed start must leave the transport fit for use, as the same object is now prepared as
    // a client.
    ASSERT_TRUE(transport.PrepareForConnect("127.0.0.1", nullptr));
    EXPECT_EQ(transport.Connect("player", nullptr), 0);
    EXPECT_FALSE(transport.IsStarted());
    EXPECT_EQ(transport.LastWarning(), "CLlDriver::Connect().\nUnable to connect over TCP/IP.\n");

    EXPECT_EQ(transport.StartServer(-1, "test", nullptr), 0);
    // The slot has to fit in the lower half of a connection id, and the client limit is checked at
    // both ends: -1 and 0x4000 are tried.
    EXPECT_EQ(transport.StartServer(0x4000, "test", nullptr), 0);
}

TEST_F(TransportTest, ReapClosedDropsOnlyRecordsWhosePeerHasGone) {
    ASSERT_TRUE(transport.StartServer(4, "test", nullptr));
    uint32_t gone = Accept();
    uint32_t live = Accept();
    driver.Pump();
    family.peerGone.insert(gone);
    // ReapClosed asks the family whether the link is closed before it drops anything, so a call
    // for a live client has no effect. The second call for the dead one finds its record already
    // free and does not lower the count again.
    transport.ReapClosed(live);
    transport.ReapClosed(gone);
    transport.ReapClosed(gone);
    EXPECT_EQ(transport.GetClientCount(), 1);
    EXPECT_TRUE(transport.IsClientActiveById(live));
    driver.Pump();
    EXPECT_EQ(listener.disconnected, 1);
}

TEST_F(TransportTest, DisconnectClosesEveryRecordAndReapsTheirConnections) {
    ASSERT_TRUE(transport.StartServer(4, "test", nullptr));
    Accept();
    Accept();
    driver.Pump();
    transport.Disconnect();
    EXPECT_FALSE(transport.IsStarted());
    EXPECT_FALSE(transport.IsServer());
    // Both connections are reported and removed from the driver before Disconnect returns; the
    // Pump above only announced them.
    EXPECT_EQ(listener.disconnected, 2);
    EXPECT_TRUE(driver.ActiveConnections().empty());
}

TEST(TransportLists, ProvidersAndConnectionChoices) {
    // The lists need no owner, so the transport is built without a driver.
    CLlDriver t(CLlDriver::Guid{}, nullptr);
    ProviderEntry* providers = nullptr;
    int count = 0;
    t.GetProviders(&providers, &count);
    ASSERT_GE(count, 1);
    EXPECT_STREQ(providers[0].name, "TCP/IP");
    EXPECT_EQ(providers[0].kind, kProviderTcp);

    // Every session provider but IPX can be chosen; the kind is recorded either way.
    for (int kind : {kProviderSerial, kProviderModem, kProviderIpx, kProviderDirectPlayTcp}) {
        EXPECT_EQ(t.SetProvider(kind), kind == kProviderIpx ? 0 : 1) << kind;
        EXPECT_EQ(t.GetConnectionType(), kind);
    }

    t.SetProvider(kProviderSerial);
    ConnectionParams* choices = nullptr;
    ASSERT_EQ(t.GetConnectionChoices(&choices, &count), 1);
    ASSERT_EQ(count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::string(choices[i].name), "COM" + std::to_string(i + 1));
        // Port numbers start at 1: entry 0 is COM1 with comPort 1 and entry 3 is COM4 with comPort
        // 4.
        EXPECT_EQ(choices[i].comPort, static_cast<uint32_t>(i + 1));
    }
    // Asking twice does not append.
    t.GetConnectionChoices(&choices, &count);
    EXPECT_EQ(count, 4);

    for (int kind : {kProviderIpx, kProviderDirectPlayTcp, kProviderNone}) {
        t.SetProvider(kind);
        // Reset before each call, so that a pointer which is still null shows that a provider
        // without choices leaves the caller's variable alone.
        choices = nullptr;
        EXPECT_EQ(t.GetConnectionChoices(&choices, &count), 0) << kind;
        EXPECT_EQ(choices, nullptr);
    }

    // Native TCP offers the local adapters, loopback among them here.
    ASSERT_EQ(t.SetProvider(kProviderTcp), 1);
    ASSERT_EQ(t.GetConnectionChoices(&choices, &count), 1);
    bool loopback = false;
    // The adapters come in no fixed order, so the whole list is searched for the loopback address.
    for (int i = 0; i < count; ++i) loopback = loopback || std::string(choices[i].address) == "127.0.0.1";
    EXPECT_TRUE(loopback);
    SessionEntry* sessions = nullptr;
    EXPECT_EQ(t.GetActiveServers(&sessions, &count, nullptr, 0), 0);
}

TEST(TransportLists, ResolveAddressLooksNamesUpOnlyWhenAllowed) {
    CLlDriver t(CLlDriver::Guid{}, nullptr);
    t.SetPorts(4321, 0);
    struct Case {
        const char* text;
        int allowLookup;
        int result;
        uint32_t ip;
    } cases[] = {
        {"10.0.0.7", 0, 1, 0x0A000007u},
        {"0.0.0.0", 0, 1, 0},
        {"localhost", 0, 1, platform::SocketAddress::kNone},
        {"localhost", 1, 1, 0x7F000001u},
        {"no-such-host.invalid", 1, 0, 0},
    };
    for (const Case& c : cases) {
        platform::SocketAddress a;
        EXPECT_EQ(t.ResolveAddress(c.text, &a, c.allowLookup), c.result) << c.text;
        EXPECT_EQ(a.ip, c.ip) << c.text;
        // The port set by SetPorts is filled in for each row, even when the name cannot be
        // resolved.
        EXPECT_EQ(a.port, 4321) << c.text;
    }
}
