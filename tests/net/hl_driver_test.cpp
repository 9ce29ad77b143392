/*
 * Tests the driver as a whole: who gets a sent message, when a received one may be read, how
 * connections come and go, and what is counted. LoopbackPair joins a server and a client directly,
 * so what one sends the other can receive without a transport. ServerWithClients gives a server a
 * FakeTransport and a RecordingListener, and its tests feed hand-made blocks to connections and
 * drain them. Pump takes up new connections, runs the callbacks, drops bad peers and renews the
 * message budget, so its place in a test matters. The outgoing messages are shared globals, so a
 * test sets command and target before it sends.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "net/hl_driver.h"
#include "net/messages.h"
#include "tests/net/block_transport_fake.h"
#include "tests/net/scratch_dir.h"
#include "tests/support/log_capture.h"

namespace {

// Command 4 (MsgParams) with value1 = v, as it appears in a payload.
std::vector<uint8_t> ParamsBytes(uint32_t v) {
    return {4, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24), 0, 0, 0, 0};
}

struct Event {
    char what;
    uint32_t id;
    bool operator==(const Event&) const = default;
};

class RecordingListener : public ConnectionListener {
public:
    void OnConnected(CHLDriver&, CBufferManager& c) override {
        events.push_back({'C', c.GetConnectionId()});
        userWords.push_back(c.GetUserData());
    }
    void OnDisconnected(CHLDriver&, CBufferManager& c) override { events.push_back({'D', c.GetConnectionId()}); }
    std::vector<Event> events;
    std::vector<intptr_t> userWords;
};

// Both drivers connect to each other, as a flush fails when the other side has no loop-back
// connection. The server is declared first and so outlives the client, which shares its block
// pool.
class LoopbackPair : public ::testing::Test {
protected:
    LoopbackPair() {
        server.ConnectLocal(&client);
        client.ConnectLocal(&server);
        server.Pump();
        client.Pump();
    }
    CBufferManager* ServerSide() { return server.GetLoopbackConnection(); }
    CBufferManager* ClientSide() { return client.GetLoopbackConnection(); }

    CHLDriver server{1};
    CHLDriver client{0};
};

// The client's Send also adds a segment message and flushes. Both messages lie in the one queued
// block, which is why a segment is pending at once.
TEST_F(LoopbackPair, AClientOrderArrivesWholeWithItsSegmentInOneBlock) {
    g_unitOrderMessage.command = CM_Move;
    g_unitOrderMessage.target = 0;
    g_unitOrderMessage.x = 5;
    g_unitOrderMessage.y = 6;
    g_unitOrderMessage.count = 0;
    g_unitOrderMessage.MsgUnitPush(0x6001);
    g_unitOrderMessage.MsgUnitPush(0x6002);
    client.Send(g_unitOrderMessage);

    EXPECT_EQ(ClientSide()->CurrentOut().writePos, 0);  // flushed at once
    ASSERT_EQ(ServerSide()->QueuedBlocks(), 1);
    EXPECT_EQ(ServerSide()->PendingSegments(), 1);

    // Cleared so that the 2 below has to come out of the block, should Receive hand back this same
    // object.
    g_unitOrderMessage.count = 0;
    NetMessage* m = server.Receive();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->command, CM_Move);
    auto* order = static_cast<MsgUnitOrder*>(m);
    EXPECT_EQ(order->count, 2);
    EXPECT_EQ(order->unitIds[1], 0x6002);
    // The loop-back connection's id is 0xFFFFFFFF; its low 14 bits, 0x3FFF, joined with the mark
    // 0x4000 give 0x7FFF.
    EXPECT_EQ(order->sender, 0x4000 | 0x3FFF);  // not admitted: marked by its connection
    m = server.Receive();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->command, CM_NewSegment);
    EXPECT_EQ(static_cast<MsgNewSegment*>(m)->value, 1u);
    EXPECT_EQ(server.Receive(), nullptr);
}

// Target 0 addresses all admitted players, and a connection is admitted once it has a player id.
// The counters rise with each copy written, so a message that reaches nobody leaves them alone.
// The server, unlike the client, lets the nine bytes wait in the current block.
TEST_F(LoopbackPair, TheServerWritesOnlyToAdmittedPlayersAndCountsEachCopy) {
    g_paramsMessage.command = 101;
    g_paramsMessage.target = 0;
    server.Send(g_paramsMessage);
    EXPECT_EQ(ServerSide()->CurrentOut().writePos, 0);
    EXPECT_EQ(server.GetPacketCount(101), 0);

    ServerSide()->SetPlayerId(1);
    server.Send(g_paramsMessage);
    EXPECT_EQ(ServerSide()->CurrentOut().writePos, 9);
    EXPECT_EQ(server.GetPacketCount(101), 1);
    EXPECT_EQ(server.GetByteCount(101), 9);
    // A message for a player nobody is: dropped.
    g_paramsMessage.target = 2;
    server.Send(g_paramsMessage);
    EXPECT_EQ(ServerSide()->CurrentOut().writePos, 9);
    g_paramsMessage.target = 0;
}

TEST_F(LoopbackPair, TheClientSeesATurnOnlyOnceTheBlockItEndsInHasArrived) {
    ServerSide()->SetPlayerId(1);
    // 2017 bytes of list and a 5-byte segment message from offset 2022:
    // the segment message straddles into the second block.
    g_bytesMessage.command = 186;
    g_bytesMessage.target = 0;
    g_bytesMessage.count = 2017;
    // The list takes bytes 0 to 2021, so 2 bytes of the segment message fill the first block and 3
    // open the second. The count goes with the second block, where the message ends.
    server.Send(g_bytesMessage);
    g_segmentMessage.command = CM_NewSegment;
    g_segmentMessage.value = 77;
    g_segmentMessage.target = 0;
    server.Send(g_segmentMessage);

    EXPECT_EQ(ClientSide()->QueuedBlocks(), 1);
    EXPECT_EQ(ClientSide()->PendingSegments(), 0);
    // The list has arrived whole, but without a complete segment the client gives out nothing;
    // otherwise it could act on part of a turn.
    EXPECT_EQ(client.Receive(), nullptr);

    server.FlushAll();
    EXPECT_EQ(ClientSide()->PendingSegments(), 1);
    NetMessage* m = client.Receive();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->command, 186);
    m = client.Receive();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(static_cast<MsgNewSegment*>(m)->value, 77u);
    EXPECT_EQ(client.Receive(), nullptr);
    EXPECT_EQ(client.GetPacketCount(186), 1);  // the client counts what it receives
}

TEST_F(LoopbackPair, BothSidesShareOnePoolAndNeverHoldABlockTwice) {
    for (int round = 0; round < 5; ++round) {
        ServerSide()->SetPlayerId(1);
        g_bytesMessage.command = 186;
        g_bytesMessage.target = 0;
        g_bytesMessage.count = 3000;
        server.Send(g_bytesMessage);
        server.FlushAll();
        g_paramsMessage.command = 4;
        g_paramsMessage.target = 0;
        client.Send(g_paramsMessage);
        while (client.Receive()) {
        }
        while (server.Receive()) {
        }
    }
    // A block freed on one side and handed out on the other shows that there is one pool.
    NetBlock* freedByClient = client.AllocBlock();
    client.FreeBlock(freedByClient);
    EXPECT_EQ(server.AllocBlock(), freedByClient);
    server.FreeBlock(freedByClient);

    // Emptying the pool into a set exposes a block that was freed twice: it would come out twice
    // and fail the insert.
    std::set<NetBlock*> seen;
    std::vector<NetBlock*> all;
    while (server.PooledBlocks() > 0) all.push_back(server.AllocBlock());
    for (NetBlock* b : all) EXPECT_TRUE(seen.insert(b).second);
    EXPECT_LE(all.size(), 4u);  // steady traffic reuses a handful of blocks
    for (NetBlock* b : all) server.FreeBlock(b);
}

TEST_F(LoopbackPair, AClientMessageForAnyPlayerGoesThroughTheLoopBack) {
    // The client has one peer, the server: whoever it names, that is where it goes.
    EXPECT_EQ(client.FindByPlayer(3), ClientSide());
    EXPECT_EQ(server.FindByPlayer(3), nullptr);
    g_paramsMessage.command = 4;
    g_paramsMessage.target = 3;
    client.Send(g_paramsMessage);
    EXPECT_EQ(ServerSide()->PendingSegments(), 1);
    // Admitted as player 1, so that the empty block below is due to target 3 and not to a missing
    // player id.
    ServerSide()->SetPlayerId(1);
    server.Send(g_paramsMessage);  // nobody is player 3 on the server
    EXPECT_EQ(ServerSide()->CurrentOut().writePos, 0);
    g_paramsMessage.target = 0;
}

TEST_F(LoopbackPair, ConnectingLocallyAgainReplacesTheLoopBack) {
    RecordingListener listener;
    server.SetListener(&listener);
    CBufferManager* old = ServerSide();
    server.ConnectLocal(&client);
    CBufferManager* fresh = ServerSide();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    server.Pump();
    // The listener was set after the fixture's pumps, so 'C' belongs to the new connection and 'D'
    // to the old one, though both have the same id. One pump reports the connect before the
    // disconnect.
    EXPECT_EQ(listener.events, (std::vector<Event>{{'C', 0xFFFFFFFFu}, {'D', 0xFFFFFFFFu}}));
    ASSERT_EQ(server.ActiveConnections().size(), 1u);
    EXPECT_EQ(server.ActiveConnections()[0], fresh);
    EXPECT_TRUE(fresh->IsLoopback());

    g_paramsMessage.command = 4;
    g_paramsMessage.target = 0;
    client.Send(g_paramsMessage);
    EXPECT_EQ(fresh->PendingSegments(), 1);
    NetMessage* m = server.Receive();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->command, 4);
    // The listener is a local and dies before the fixture's driver, which must not be left
    // pointing at it.
    server.SetListener(nullptr);
}

struct PoolCase {
    const char* name;
    bool viaClient;  // the paired client frees into the server's pool
};

TEST(DriverPool, KeepsAtMostItsCapOfFreeBlocks) {
    for (PoolCase k : {PoolCase{"server", false}, PoolCase{"paired client", true}}) {
        SCOPED_TRACE(k.name);
        CHLDriver server(1), client(0);
        client.ConnectLocal(&server);
        CHLDriver& freer = k.viaClient ? client : server;
        const size_t n = CHLDriver::kMaxPooledBlocks + 5;
        std::vector<NetBlock*> blocks;
        for (size_t i = 0; i < n; ++i) blocks.push_back(freer.AllocBlock());
        EXPECT_EQ(server.PooledBlocks(), 0u);
        // Frees one block fewer than the cap. Since n is the cap plus 5, six are left: the pool
        // takes one and five go back to the system.
        for (size_t i = 0; i + 1 < CHLDriver::kMaxPooledBlocks; ++i) freer.FreeBlock(blocks[i]);
        EXPECT_EQ(server.PooledBlocks(), CHLDriver::kMaxPooledBlocks - 1);
        // The rest go back to the system once the pool is full.
        for (size_t i = CHLDriver::kMaxPooledBlocks - 1; i < n; ++i) freer.FreeBlock(blocks[i]);
        EXPECT_EQ(server.PooledBlocks(), CHLDriver::kMaxPooledBlocks);
        // The pool hands each block out once.
        std::set<NetBlock*> taken;
        for (size_t i = 0; i < CHLDriver::kMaxPooledBlocks; ++i) EXPECT_TRUE(taken.insert(freer.AllocBlock()).second);
        EXPECT_EQ(server.PooledBlocks(), 0u);
        for (NetBlock* b : taken) server.FreeBlock(b);
    }
}

TEST(DriverState, IsConnectedThroughAPairOrAStartedTransport) {
    // The peer first, so that it outlives the driver that points at it.
    CHLDriver other(1), alone(0);
    EXPECT_EQ(alone.IsConnected(), 0);
    FakeTransport t(alone);
    t.started = 0;
    alone.SetTransport(&t);
    EXPECT_EQ(alone.IsConnected(), 0);
    t.started = 1;
    EXPECT_EQ(alone.IsConnected(), 1);
    // Without a transport the driver can count as connected only through the pair. Clearing it
    // also leaves no pointer to t, which is destroyed before alone.
    alone.SetTransport(nullptr);
    alone.ConnectLocal(&other);
    EXPECT_EQ(alone.IsConnected(), 1);
}

class ServerWithClients : public ::testing::Test {
protected:
    ServerWithClients() : transport(server) {
        server.SetTransport(&transport);
        server.SetListener(&listener);
    }
    // The pump comes before the player id, so OnConnected sees a connection that this helper has
    // not admitted yet.
    CBufferManager* Add(uint32_t id, int16_t player) {
        CBufferManager* c = server.CreateConnection(id);
        server.Pump();
        c->SetPlayerId(player);
        return c;
    }
    // Drains the server; returns "player:command" of each message.
    std::vector<std::string> Drain() {
        // Receive returns null when no complete segment is left, but also when a connection has
        // used up its messages for this pump, so blocks may still be queued afterwards.
        std::vector<std::string> out;
        while (NetMessage* m = server.Receive()) out.push_back(std::to_string(m->sender) + ":" + std::to_string(m->command));
        return out;
    }

    CHLDriver server{1};
    FakeTransport transport;
    RecordingListener listener;
};

TEST_F(ServerWithClients, EveryPumpGivesTheTransportItsTurn) {
    // DirectPlay resends and acknowledges only there.
    server.Pump();
    Add(1, 1);
    server.Pump();
    // Add pumps once itself, which makes three; the first pump runs with no connection at all.
    EXPECT_EQ(transport.polls, 3);
}

// segmentCount is one byte, and a 256th segment would turn it to 0. The 255 messages take 1275 of
// the 2024 bytes, so it is the count that ends the block and not its size.
TEST_F(ServerWithClients, ABlockEndsAfter255SegmentsRatherThanWrapItsCount) {
    Add(1, 1);
    g_segmentMessage.command = CM_NewSegment;
    g_segmentMessage.target = 0;
    for (int i = 0; i < 256; ++i) {
        g_segmentMessage.value = static_cast<uint32_t>(i);
        server.Send(g_segmentMessage);
    }
    server.FlushAll();
    ASSERT_EQ(transport.sent.size(), 2u);
    EXPECT_EQ(transport.sent[0].block.packet.segmentCount, 255);
    EXPECT_EQ(transport.sent[0].block.writePos, 255 * kSegmentMessageSize);
    EXPECT_EQ(transport.sent[1].block.packet.segmentCount, 1);
    EXPECT_EQ(transport.sent[1].block.writePos, kSegmentMessageSize);
    EXPECT_EQ(transport.sent[1].block.packet.payload[1], 255);  // the 256th segment's value

    // Both blocks, as a receiver gets them, give all 256 turns back.
    CHLDriver peer(0);
    CBufferManager* in = peer.CreateConnection(1);
    peer.Pump();
    for (const FakeTransport::Sent& s : transport.sent) {
        NetBlock* b = peer.AllocBlock();
        b->CopyFrom(s.block);
        // CopyFrom brings the read position along; a receiver has to start at 0.
        b->readPos = 0;
        in->ReceiveData(b);
    }
    EXPECT_EQ(in->PendingSegments(), 256);
}

TEST_F(ServerWithClients, ConnectionsWithCompleteSegmentsAreServedInTurn) {
    CBufferManager* a = Add(0x3BEF0000, 1);
    CBufferManager* b = Add(0x3BF00001, 2);
    for (CBufferManager* c : {a, b})
        for (int k = 0; k < 2; ++k) c->ReceiveData(MakeReceivedBlock(server, Concat({ParamsBytes(k), SegmentBytes(1)}), 1));
    // The turn passes on after a segment message, not after each message, so what belongs to one
    // segment stays together: a gives 4 and 100, then b does, then a again.
    EXPECT_EQ(server.PendingSegments(), 4);
    EXPECT_EQ(Drain(), (std::vector<std::string>{"1:4", "1:100", "2:4", "2:100", "1:4", "1:100", "2:4", "2:100"}));
}

TEST_F(ServerWithClients, AChattyConnectionIsCutOffUntilTheNextPump) {
    CBufferManager* a = Add(1, 1);
    CBufferManager* b = Add(2, 2);
    std::vector<uint8_t> many;
    for (int i = 0; i < 200; ++i) many = Concat({many, SegmentBytes(i)});
    // Enough blocks to pass the budget: if it were 1000, this would be 6 blocks with 1200
    // messages. The 200 segments take 1000 bytes, so they fit one block in size and in count.
    const int blocks = CHLDriver::kMessagesPerPump / 200 + 1;
    for (int i = 0; i < blocks; ++i) a->ReceiveData(MakeReceivedBlock(server, many, 200));
    b->ReceiveData(MakeReceivedBlock(server, SegmentBytes(9), 1));

    std::vector<std::string> got = Drain();
    // The budget is kept per connection: a gives its full share and b adds its single message.
    ASSERT_EQ(static_cast<int>(got.size()), CHLDriver::kMessagesPerPump + 1);
    EXPECT_EQ(got[1], "2:100");  // the quiet one is served at its turn
    server.Pump();
    // The pump renewed the budget, and nothing held back was lost.
    EXPECT_EQ(static_cast<int>(Drain().size()), blocks * 200 - CHLDriver::kMessagesPerPump);
}

struct IdCase {
    uint32_t created;
    uint32_t asked;
    bool found;
};

TEST_F(ServerWithClients, ConnectionIdsMatchInTheirLow14Bits) {
    const IdCase cases[] = {
        {0x3BEF0003, 0x3BEF0003, true},
        {0x3BEF0003, 0x3BF00003, true},  // another generation, same slot
        {0x3BEF0003, 0x00004003, true},  // the sender mark 0x4000 | slot
        {0x3BEF0003, 0x3BEF0004, false},
    };
    for (const IdCase& k : cases) {
        // Each case has its own driver, so that an earlier connection cannot answer the search.
        // The comparison uses id & 0x3FFF: 0x3BF00003 and 0x00004003 both give 3, while 0x3BEF0004
        // gives 4.
        CHLDriver d(1);
        d.CreateConnection(k.created);
        d.Pump();
        EXPECT_EQ(d.FindByConnectionId(k.asked) != nullptr, k.found) << std::hex << k.asked;
    }
}

TEST_F(ServerWithClients, EveryConnectionGetsBothCallbacksOnce) {
    // Created and closed before any pump: connected, then disconnected.
    CBufferManager* early = server.CreateConnection(10);
    // A connection that comes and goes between two pumps is still reported in full, so a listener
    // that sets something up in OnConnected can undo it in OnDisconnected.
    server.MarkDead(early);
    server.MarkDead(early);  // the transport and the driver may both report it
    server.Pump();
    EXPECT_EQ(listener.events, (std::vector<Event>{{'C', 10}, {'D', 10}}));
    EXPECT_EQ(server.FindByConnectionId(10), nullptr);

    CBufferManager* later = Add(11, 0);
    EXPECT_EQ(later->GetCompressor(), 0);  // compression stays off
    EXPECT_EQ(listener.userWords.back(), 0);  // a network peer must give a password
    // Closing reaches the transport at once, but OnDisconnected waits for the next pump.
    server.CloseConnection(later);
    EXPECT_EQ(transport.dropped, std::vector<uint32_t>{11});
    server.Pump();
    EXPECT_EQ(listener.events.back(), (Event{'D', 11}));
    EXPECT_TRUE(server.ActiveConnections().empty());
}

struct BadPeer {
    const char* name;
    void (*feed)(CHLDriver&, CBufferManager&);
};

class MisbehavingPeers : public ServerWithClients, public ::testing::WithParamInterface<BadPeer> {};

TEST_P(MisbehavingPeers, AreDroppedWhileOthersAreStillServed) {
    LogCapture log;
    CBufferManager* good = Add(0x3BEF0001, 1);
    CBufferManager* bad = Add(0x3BEF0002, 2);
    GetParam().feed(server, *bad);
    good->ReceiveData(MakeReceivedBlock(server, Concat({ParamsBytes(5), SegmentBytes(1)}), 1));

    std::vector<std::string> got = Drain();
    EXPECT_NE(std::find(got.begin(), got.end(), "1:4"), got.end());
    // A command 4 that came whole before the fault may still be delivered; anything else under the
    // bad peer's player id is a failure.
    for (const std::string& s : got) EXPECT_TRUE(s.rfind("2:", 0) != 0 || s == "2:4") << s;  // no garbage from it
    server.Pump();
    EXPECT_EQ(transport.dropped, std::vector<uint32_t>{0x3BEF0002});
    EXPECT_EQ(server.ActiveConnections().size(), 1u);
    // One line says who and why.
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const std::string& l) { return l.find("3bef0002") != std::string::npos; }),
              1)
        << ::testing::PrintToString(log.lines);
    EXPECT_TRUE(log.Has("connection 3bef0002")) << ::testing::PrintToString(log.lines);
    EXPECT_TRUE(log.Has("; dropped"));
}

// The first peer's nine bytes have room for a segment end, so its count looks possible until they
// are read. The second stops after 3 of a segment message's 5 bytes. After the unknown command the
// reader cannot tell where the next message starts. The flood sends one block over the limit, none
// with a segment end.
INSTANTIATE_TEST_SUITE_P(
    Cases, MisbehavingPeers,
    ::testing::Values(
        BadPeer{"ClaimsASegmentItNeverSent",
                [](CHLDriver& d, CBufferManager& c) { c.ReceiveData(MakeReceivedBlock(d, ParamsBytes(3), 1)); }},
        BadPeer{"EndsInsideAMessage",
                [](CHLDriver& d, CBufferManager& c) { c.ReceiveData(MakeReceivedBlock(d, {100, 1, 0}, 1)); }},
        BadPeer{"SendsAnUnknownCommand",
                [](CHLDriver& d, CBufferManager& c) {
                    c.ReceiveData(MakeReceivedBlock(d, Concat({ParamsBytes(3), {193}, SegmentBytes(1)}), 1));
                }},
        BadPeer{"Floods",
                [](CHLDriver& d, CBufferManager& c) {
                    for (int i = 0; i <= CHLDriver::kServerQueueLimit; ++i)
                        c.ReceiveData(MakeReceivedBlock(d, ParamsBytes(i), 0));
                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerWithClients, APacketLogListsEachCommandSent) {
    for (uint32_t id : {1u, 2u, 3u}) Add(id, static_cast<int16_t>(id));
    g_segmentMessage.command = CM_NewSegment;
    g_segmentMessage.target = 0;
    server.Send(g_segmentMessage);  // to three players: three packets
    ScratchDir dir;
    server.WritePacketLog((dir / "pkt.log").c_str());
    std::ifstream in(dir / "pkt.log");
    std::stringstream text;
    text << in.rdbuf();
    // One Send to three players counts as 3 packets of 5 bytes, 15 in total and 5 on average.
    // Commands that were not sent get no row, and no flush is needed for the counts.
    EXPECT_EQ(text.str(), "Cmd|Packets|Avg Size| Total Size |Comment\n" + std::string(43, '-') +
                              "\n100|      3|       5|         15|GM_ReportNewSegment\n");
}

TEST(PacketCounts, ALongRunsByteCountStopsAtItsMostAndNeverTurnsNegative) {
    CHLDriver driver(1);
    MsgItemList list;
    list.usedBytes = MsgItemList::kBufferSize;  // the largest size a message counts
    // Enough sends to pass the limit and then add once more from there. With a size of 1000,
    // 2147483 sends make 2147483000 bytes, the next would exceed 2147483647 and the last starts at
    // the cap.
    const int64_t sends = (int64_t{INT32_MAX} / list.GetSize()) + 2;
    for (int64_t i = 0; i < sends; ++i) driver.CountCommand(list);
    // The packet count stays exact while the byte count stands at its cap.
    EXPECT_EQ(driver.GetPacketCount(GM_ReportItemList), sends);
    EXPECT_EQ(driver.GetByteCount(GM_ReportItemList), INT32_MAX);
    ScratchDir dir;
    driver.WritePacketLog((dir / "pkt.log").c_str());
    std::ifstream in(dir / "pkt.log");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("| 2147483647|GM_ReportItemList"), std::string::npos) << text.str();
}

}  // namespace
