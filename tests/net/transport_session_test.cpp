// The session family of the transport over an in-process link that loses,
// holds and repeats frames, on a clock the test moves: sequence numbers,
// acknowledgements, resends, time limits and the checks on what arrives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/hl_driver.h"
#include "net/ll_driver.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "tests/net/lossy_link.h"

namespace {

// Server and client share this id, which is what lets the client's search find the server. The
// last search in the fixture's tests uses Guid{9} on the same network and finds nothing.
constexpr CLlDriver::Guid kGuid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Everything runs on the test's own thread. The receive thread is switched off, so frames wait in
// the network until a test calls ReceiveMessagesDp, and time stands still until a test advances
// the clock. A test can therefore say exactly which frame is handled when.
class SessionTransportTest : public ::testing::Test {
protected:
    // SetClock installs the manual clock and returns the one it replaces. The members are built in
    // the order of their declaration: clock exists by now, and the drivers and transports declared
    // after previousClock are built with the manual clock already in place.
    SessionTransportTest() : previousClock(platform::SetClock(&clock)) {
        for (CLlDriver* t : {&server, &client}) {
            t->SetSessionLinkFactory([this](int, const ConnectionParams&, const std::string&) {
                return std::make_unique<lossy::Link>(net);
            });
            t->SetReceiveThreadDp(false);
        }
        serverDriver.SetTransport(&server);
        clientDriver.SetTransport(&client);
        clock.Set(5000);
    }
    // The transports are closed while the network, the drivers and the manual clock still exist.
    // The old clock is put back last, because the global setting would otherwise point to a member
    // that is about to be destroyed.
    ~SessionTransportTest() override {
        client.Disconnect();
        server.Disconnect();
        client.ShutdownProvider();
        server.ShutdownProvider();
        platform::SetClock(previousClock);
    }

    // A server and one client that has joined it.
    void Open(int kind, uint32_t ackTimeout = 3000) {
        server.SetConnectTimeout(ackTimeout);
        client.SetConnectTimeout(ackTimeout);
        ASSERT_TRUE(server.SetProvider(kind));
        ASSERT_TRUE(server.StartServer(4, "loop", &params));
        ASSERT_TRUE(client.SetProvider(kind));
        ASSERT_TRUE(client.PrepareForConnect("", nullptr));
        SessionEntry* list = nullptr;
        int n = 0;
        ASSERT_TRUE(client.GetActiveServers(&list, &n, nullptr, 100));
        ASSERT_EQ(n, 1);
        EXPECT_STREQ(list[0].name, "loop");
        ASSERT_TRUE(client.Connect("ann", &list[0]));
        // With no receive thread, the client's join lies in the network until this call takes it.
        // Without it the count would stay 0.
        server.ReceiveMessagesDp();
        ASSERT_EQ(server.GetClientCount(), 1);
        serverDriver.Pump();
        clientDriver.Pump();
        // These are read afresh at each Open, because a test may open several sessions in turn and
        // the record and buffer of an earlier one are no longer valid.
        toClient = server.clients[0].connectionId;
        serverSide = server.clients[0].buffer;
        ASSERT_NE(serverSide, nullptr);
    }

    // The driver must be the one belonging to the transport that will send the block, since the
    // block comes from that driver's pool. The payload is three equal bytes, which is also the
    // amount ServerReceived reads for each block.
    NetBlock* Block(CHLDriver& d, uint8_t mark) {
        NetBlock* b = d.AllocBlock();
        b->Reset();
        const uint8_t payload[3] = {mark, mark, mark};
        b->Append(payload, 3);
        return b;
    }
    void ClientSends(uint8_t mark) { ASSERT_TRUE(client.SendData(client.self.connectionId, Block(clientDriver, mark))); }
    // The first byte of each block queued for the server, in order.
    std::vector<int> ServerReceived() {
        // Reading empties the queue, so a second call returns only the blocks that have come since
        // the first.
        std::vector<int> marks;
        uint8_t three[3];
        while (serverSide->QueuedBlocks() > 0 && serverSide->Read(three, 3)) marks.push_back(three[0]);
        return marks;
    }
    // A block message as the client would send it, with its number.
    std::vector<uint8_t> BlockMessage(uint32_t seq, size_t payload = 3) {
        // The header takes 8 bytes: the number in little-endian order in bytes 0 to 3, a zero in
        // byte 4 for a plain block, and three more zeros. The payload follows, so the default
        // message is 11 bytes long.
        std::vector<uint8_t> m(8 + payload, 9);
        platform::StoreLE32(m.data(), seq);
        m[4] = 0;  // plain
        m[5] = m[6] = m[7] = 0;
        return m;
    }
    // HandleMessageDp identifies the sender by this player id, which is not the connection id that
    // SendData takes.
    uint32_t ClientId() const { return static_cast<uint32_t>(server.clients[0].dpid); }

    // It comes before the transports, and so outlives them, because their links refer to it.
    lossy::Network net;
    platform::ManualClock clock;
    platform::Clock* previousClock;
    CHLDriver serverDriver{1};
    CHLDriver clientDriver{0};
    CLlDriver server{kGuid, &serverDriver};
    CLlDriver client{kGuid, &clientDriver};
    ConnectionParams params{};
    uint32_t toClient = 0;
    CBufferManager* serverSide = nullptr;
};

TEST_F(SessionTransportTest, AJoiningPlayerGetsAConnectionThatJoinsWithoutAPassword) {
    Open(kProviderSerial);
    EXPECT_EQ(server.dpidMap.size(), 1u);
    EXPECT_EQ(server.clients[0].state.load(), 1);
    // -1: no password step; the client's join is taken as it comes.
    EXPECT_EQ(serverSide->GetUserData(), -1);
    EXPECT_FALSE(server.guaranteed);
    // The link does not promise delivery, so the transport numbers, acknowledges and repeats
    // blocks itself. The time limit test below counts on this interval of 100 ms.
    EXPECT_EQ(server.resendInterval, 100);
}

TEST_F(SessionTransportTest, BlocksArrivingOutOfOrderAreDeliveredInSequence) {
    Open(kProviderSerial);
    // Only block 0 on its way to the server is held back; block 1 and the acknowledgements pass.
    net.rule = [](bool toServer, const uint8_t* f, size_t n) {
        return toServer && lossy::IsBlock(f, n) && lossy::Sequence(f) == 0 ? lossy::Fate::Hold : lossy::Fate::Deliver;
    };
    ClientSends(0);
    ClientSends(1);
    server.ReceiveMessagesDp();
    EXPECT_TRUE(ServerReceived().empty());
    ASSERT_EQ(server.clients[0].outOfOrder.size(), 1u);  // 1 waits for 0
    net.ReleaseAll();
    ClientSends(2);
    server.ReceiveMessagesDp();
    // Block 0 closes the gap, which lets the waiting 1 follow it, and 2 then comes in its turn.
    EXPECT_EQ(ServerReceived(), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(server.clients[0].outOfOrder.empty());
    client.ReceiveMessagesDp();
    EXPECT_TRUE(client.self.unacknowledged.empty());
    // Three acknowledgements for three blocks: number 1 was acknowledged too, although it came
    // before its turn.
    EXPECT_EQ(client.GetCounters().acknowledged.load(), 3u);
}

TEST_F(SessionTransportTest, ARepeatIsAcknowledgedAgainAndDropped) {
    Open(kProviderSerial);
    net.rule = [](bool toServer, const uint8_t* f, size_t n) {
        return toServer && lossy::IsBlock(f, n) ? lossy::Fate::Twice : lossy::Fate::Deliver;
    };
    ClientSends(7);
    const int acksBefore = net.toClient;
    server.ReceiveMessagesDp();
    // The repeat is answered as well, because a sender that repeats a block may never have seen
    // the first acknowledgement and would otherwise go on sending. The block itself is delivered
    // once.
    EXPECT_EQ(net.toClient - acksBefore, 2);
    EXPECT_EQ(ServerReceived(), std::vector<int>{7});
}

TEST_F(SessionTransportTest, ABlockHeldTwiceIsKeptOnceUntilTheGapCloses) {
    Open(kProviderSerial);
    // Blocks 0 to 4 are held back and block 5 arrives twice, so the server sees two copies of a
    // block that is five ahead of the one it expects.
    net.rule = [](bool toServer, const uint8_t* f, size_t n) {
        if (!toServer || !lossy::IsBlock(f, n)) return lossy::Fate::Deliver;
        return lossy::Sequence(f) < 5 ? lossy::Fate::Hold : lossy::Fate::Twice;
    };
    for (uint8_t i = 0; i < 6; ++i) ClientSends(i);
    server.ReceiveMessagesDp();
    EXPECT_EQ(server.clients[0].outOfOrder.size(), 1u);
    // Blocks 3, 1 and 4 only join the waiting 5. Block 0 then releases 0 and 1, and block 2 closes
    // the last gap and releases 2, 3, 4 and 5.
    net.Release({3, 1, 4, 0, 2});
    server.ReceiveMessagesDp();
    EXPECT_EQ(ServerReceived(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(server.clients[0].outOfOrder.empty());
}

TEST_F(SessionTransportTest, OnlyBlocksWithinTheWindowAreHeldAndAcknowledged) {
    Open(kProviderSerial);
    struct Case {
        uint32_t seq;
        bool held;
        bool acked;
    };
    // The expected number is 0 in each row. The last number inside the window is kept and
    // acknowledged; the next one is refused in silence, so its sender keeps it and tries again.
    // Numbers are compared by their distance modulo 2^32: 0xFFFFFFF0 lies 16 behind 0, so it
    // counts as a repeat and is acknowledged without being kept.
    const Case cases[] = {
        {CLlDriver::kOutOfOrderWindow - 1, true, true},
        {CLlDriver::kOutOfOrderWindow, false, false},  // the sender sends it again later
        {0x7FFFFFFFu, false, false},
        {0xFFFFFFF0u, false, true},  // behind: a repeat
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seq);
        // Each row starts from the same state. The list holds plain pointers, so the blocks go
        // back to the driver's pool before it is cleared.
        server.clients[0].recvSeq = 0;
        for (NetBlock* b : server.clients[0].outOfOrder) serverDriver.FreeBlock(b);
        server.clients[0].outOfOrder.clear();
        const int acksBefore = net.toClient;
        const std::vector<uint8_t> m = BlockMessage(c.seq);
        // The message is handed straight to the transport, past the link, so that any number can
        // be tried.
        server.HandleMessageDp(ClientId(), m.data(), static_cast<uint32_t>(m.size()));
        EXPECT_EQ(server.clients[0].outOfOrder.size(), c.held ? 1u : 0u);
        EXPECT_EQ(net.toClient - acksBefore, c.acked ? 1 : 0);
        // Nothing may be delivered in any row, since block 0 has not come.
        EXPECT_EQ(serverSide->QueuedBlocks(), 0);
    }
}

TEST_F(SessionTransportTest, WhatIsNoBlockOfAnActivePlayerIsReportedAndSkipped) {
    Open(kProviderSerial);
    ClientSends(1);  // waits for its acknowledgement
    struct Case {
        const char* what;
        uint32_t from;  // 0 notices, 1 our client, else a stranger
        std::vector<uint8_t> message;
        const char* report;
    };
    // An acknowledgement is a bare 8-byte header. This one names block 99 while the client is
    // waiting for the one block it sent, so that block must stay in the list.
    std::vector<uint8_t> strayAck(8, 0);
    platform::StoreLE32(strayAck.data(), 99);
    std::vector<uint8_t> shortNotice = {3, 0, 0};
    std::vector<uint8_t> shortCreate(8, 0);
    shortCreate[0] = 3;
    // Seven bytes is one less than the header, and 2033 tries the upper end. Rows with an empty
    // report match whatever the last warning is; what counts for them is that the waiting block,
    // the client count and the started state stay unchanged.
    const Case cases[] = {
        {"7 bytes", 1, std::vector<uint8_t>(7, 0), "Received invalid message"},
        {"2033 bytes", 1, std::vector<uint8_t>(2033, 0), "Received invalid message"},
        {"a stranger's block", 77, BlockMessage(0), "Message from disconnected client"},
        {"an acknowledgement of nothing", 1, strayAck, ""},
        {"a short notice", 0, shortNotice, ""},
        {"a cut player notice", 0, shortCreate, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the last warning, so that a row cannot pass on the text left by the row before
        // it.
        client.Report("");
        // The 1 in the table only marks the peer the client really talks to and is replaced by
        // that player's id. The values 0 and 77 are used as they are.
        const uint32_t from = c.from == 1 ? platform::kServerPlayerId : c.from;
        client.HandleMessageDp(from, c.message.data(), static_cast<uint32_t>(c.message.size()));
        EXPECT_NE(client.LastWarning().find(c.report), std::string::npos) << client.LastWarning();
        EXPECT_EQ(client.self.unacknowledged.size(), 1u);
        EXPECT_EQ(client.GetClientCount(), 1);
        EXPECT_TRUE(client.IsStarted());
    }
    server.Report("");
    const std::vector<uint8_t> stranger = BlockMessage(0);
    server.HandleMessageDp(77, stranger.data(), static_cast<uint32_t>(stranger.size()));
    EXPECT_NE(server.LastWarning().find("Message from disconnected client"), std::string::npos);
    EXPECT_EQ(server.GetClientCount(), 1);
}

TEST_F(SessionTransportTest, AnUnacknowledgedBlockIsSentAgainUntilTheTimeLimitDropsTheClient) {
    struct Case {
        const char* what;
        int kind;
        uint32_t ackTimeout;
        uint32_t stepMs;
        int steps;
        bool dropped;
        uint32_t resends;
    };
    // Blocks are repeated every 100 ms, but at most once per Poll. Serial: polls at 100 to 3000 ms
    // send 30 repeats, and the 31st, at 3100 ms, is past the limit and drops the client. Modem:
    // the limit of 3000 is raised to 10000, so ten polls one second apart repeat the block and the
    // eleventh drops. With 0xFFFFFFFF there is no limit, and all 60 polls repeat it.
    const Case cases[] = {
        {"serial, 3 s", kProviderSerial, 3000, 100, 31, true, 30},
        {"modem, raised to 10 s", kProviderModem, 3000, 1000, 11, true, 10},
        {"modem, waiting for ever", kProviderModem, 0xFFFFFFFFu, 1000, 60, false, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rule of the previous row would still swallow blocks to the client, so it is removed
        // before the next session is opened.
        net.rule = nullptr;
        Open(c.kind, c.ackTimeout);
        net.rule = [](bool toServer, const uint8_t* f, size_t n) {
            return !toServer && lossy::IsBlock(f, n) ? lossy::Fate::Drop : lossy::Fate::Deliver;
        };
        ASSERT_TRUE(server.SendData(toClient, Block(serverDriver, 1)));
        const uint32_t resentBefore = server.GetCounters().resent.load();
        for (int i = 0; i < c.steps; ++i) {
            clock.Advance(c.stepMs);
            server.Poll();
        }
        EXPECT_EQ(server.GetClientCount(), c.dropped ? 0 : 1);
        EXPECT_EQ(server.GetCounters().resent.load() - resentBefore, c.resends);
        if (c.dropped) {
            EXPECT_NE(server.LastWarning().find("Cannot receive acknowledgement"), std::string::npos);
        }
        // Both ends are closed so that the next row can choose another provider and open a new
        // session on the same transports.
        client.Disconnect();
        server.Disconnect();
    }
}

TEST_F(SessionTransportTest, ADropDrainsWithinItsLimitEvenWhenWaitingForEver) {
    Open(kProviderModem, 0xFFFFFFFFu);
    // Everything sent to the server is lost and the test never advances the clock, so neither an
    // acknowledgement nor the time limit on that clock can end the drain.
    net.rule = [](bool toServer, const uint8_t*, size_t) {
        return toServer ? lossy::Fate::Drop : lossy::Fate::Deliver;  // no acknowledgement comes back
    };
    ASSERT_TRUE(server.SendData(toClient, Block(serverDriver, 1)));
    server.DropClient(toClient);  // returns: the limit is counted in real waits
    EXPECT_EQ(server.GetClientCount(), 0);
    EXPECT_TRUE(server.dpidMap.empty());
    EXPECT_EQ(server.clients[0].state.load(), 0);
    EXPECT_TRUE(server.clients[0].unacknowledged.empty());
}

TEST_F(SessionTransportTest, ALinkThatStaysBusyIsTriedABoundedNumberOfTimes) {
    Open(kProviderDirectPlayTcp);
    struct Case {
        int busy;
        bool sent;
    };
    // The order of the rows matters: the second loses the client, and there would be nobody left
    // to send to. Three busy answers are outlasted, a thousand are not.
    for (const Case c : {Case{3, true}, Case{1000, false}}) {
        SCOPED_TRACE(c.busy);
        net.busy = c.busy;
        // When the tries are used up the send returns 0 and the client is dropped with it. Across
        // both rows busyDrops therefore ends at 1.
        EXPECT_EQ(server.SendData(toClient, Block(serverDriver, 1)), c.sent ? 1 : 0);
        EXPECT_EQ(server.GetClientCount(), c.sent ? 1 : 0);
    }
    EXPECT_EQ(server.GetCounters().busyDrops.load(), 1u);
    net.busy = 0;
}

TEST_F(SessionTransportTest, AGuaranteedLinkSendsBlocksAsTheyAreAndRefusesAcknowledgements) {
    // The flag has to be set before Open, because the transport settles whether the link is
    // guaranteed while the session is being set up.
    net.caps.flags = platform::kCapsGuaranteed;
    Open(kProviderDirectPlayTcp);
    EXPECT_TRUE(server.guaranteed);
    ClientSends(4);
    server.ReceiveMessagesDp();
    EXPECT_EQ(ServerReceived(), std::vector<int>{4});
    // On such a link the block is not kept after sending, as no acknowledgement will come to
    // release it.
    EXPECT_TRUE(client.self.unacknowledged.empty());
    const std::vector<uint8_t> ack(8, 0);
    server.HandleMessageDp(ClientId(), ack.data(), 8);
    // The text is matched letter for letter against the transport's message, so the two can only
    // be changed together.
    EXPECT_NE(server.LastWarning().find("Acknoweledgement on guaranteed media"), std::string::npos);
}

TEST_F(SessionTransportTest, APlayerWhoLeavesIsDroppedAndTheSearchSkipsOtherApplications) {
    Open(kProviderSerial);
    client.Disconnect();
    // The server learns that the player has left only when it takes the notice from the link, and
    // then clears both the count and the id map.
    server.ReceiveMessagesDp();
    EXPECT_EQ(server.GetClientCount(), 0);
    EXPECT_TRUE(server.dpidMap.empty());

    CHLDriver otherDriver{0};
    CLlDriver other{CLlDriver::Guid{9}, &otherDriver};
    // The finder is put on the same network, where the server is still running. A session is
    // therefore there to be found, and only the differing id keeps it out of the list.
    other.SetSessionLinkFactory([this](int, const ConnectionParams&, const std::string&) {
        return std::make_unique<lossy::Link>(net);
    });
    ASSERT_TRUE(other.SetProvider(kProviderSerial));
    ASSERT_TRUE(other.PrepareForConnect("", nullptr));
    int n = -1;
    EXPECT_TRUE(other.GetActiveServers(nullptr, &n, nullptr, 100));
    EXPECT_EQ(n, 0);
}

TEST(SessionProviders, IpxIsLeftOutAndNativeTcpHasNoSessions) {
    CHLDriver driver{1};
    CLlDriver t(kGuid, &driver);
    ProviderEntry* list = nullptr;
    int n = 0;
    t.GetProviders(&list, &n);
    // Native TCP comes first, followed by three session providers. IPX is missing from the list
    // and is also refused when asked for by number.
    ASSERT_EQ(n, 4);
    for (int i = 0; i < n; ++i) EXPECT_NE(list[i].kind, kProviderIpx) << list[i].name;
    EXPECT_EQ(list[0].kind, kProviderTcp);
    EXPECT_FALSE(t.SetProvider(kProviderIpx));
    ASSERT_TRUE(t.SetProvider(kProviderTcp));
    // Here the call itself returns 0, because this provider has no session search. A session
    // provider that finds nobody returns true with a count of 0.
    EXPECT_EQ(t.GetActiveServers(nullptr, &n, nullptr, 10), 0);
    // The list of modems is shared by the whole process. It is emptied again at the end so that
    // later tests do not see these two lines.
    platform::SetModemDevices({{"Line one", "/dev/null"}, {"Line two", "/dev/null"}});
    ASSERT_TRUE(t.SetProvider(kProviderModem));
    ConnectionParams* choices = nullptr;
    ASSERT_TRUE(t.GetConnectionChoices(&choices, &n));
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(choices[1].name, "Line two");
    platform::SetModemDevices({});
}

}  // namespace
