/*
 * Tests the way bytes travel between a writer and a reader: into fixed-size blocks, out through a
 * transport or the loop-back, and in again as a stream with segment counts. The Connection fixture
 * ties one connection to a driver and a FakeTransport, and the parameterised fixtures derive from
 * it. Blocks come from the driver's pool and must go back there, so some tests end by counting it.
 * The later tests feed false counts, a flood and undecodable blocks, and expect a refusal and a
 * protocol error.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "net/hl_driver.h"
#include "net/net_block.h"
#include "tests/net/block_transport_fake.h"
#include "tests/support/log_capture.h"

namespace {

// Calls whose start is the number of bytes made so far join into one unbroken pattern: Pattern(3)
// gives 1, 8, 15 and Pattern(2, 3) goes on with 22, 29. Values repeat only after 256 bytes, so a
// short piece lost or doubled shows up.
std::vector<uint8_t> Pattern(int n, int start = 0) {
    std::vector<uint8_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((start + i) * 7 + 1);
    return v;
}

TEST(NetBlock, AppendAndTakeRefuseWhatDoesNotFit) {
    NetBlock b;
    EXPECT_EQ(b.writePos, -1);
    EXPECT_EQ(b.readPos, -1);
    EXPECT_EQ(b.packet.segmentCount, 0);
    EXPECT_EQ(b.packet.compressorId, 0);

    b.Reset();
    std::vector<uint8_t> full = Pattern(kBlockPayload);
    ASSERT_EQ(b.Append(full.data(), kBlockPayload - 1), 1);
    uint8_t two[2] = {1, 2};
    // One byte is free here, so two are refused whole: the write position stays at 2023 and no
    // part of the data is left behind.
    EXPECT_EQ(b.Append(two, 2), 0);
    EXPECT_EQ(b.writePos, kBlockPayload - 1);
    EXPECT_EQ(b.Append(two, 1), 1);
    EXPECT_EQ(b.FreeSpace(), 0);
    EXPECT_EQ(b.GetPacketSize(), kBlockPayload + kPacketHeader);

    std::vector<uint8_t> out(kBlockPayload + 1, 0xEE);
    ASSERT_EQ(b.Take(out.data(), 2000), 1);
    EXPECT_EQ(b.Take(out.data(), 25), 0);  // only 24 remain
    EXPECT_EQ(b.readPos, 2000);
    EXPECT_EQ(out[2000], 0xEE);
    EXPECT_EQ(b.Remaining(), 24);

    NetBlock copy;
    b.packet.segmentCount = 3;
    // CopyFrom carries the positions and the segment count over, so a copy of a half-read block is
    // half read too.
    copy.CopyFrom(b);
    EXPECT_EQ(copy.writePos, b.writePos);
    EXPECT_EQ(copy.readPos, 2000);
    EXPECT_EQ(copy.packet.segmentCount, 3);
    EXPECT_EQ(std::memcmp(copy.Payload(), b.Payload(), kBlockPayload), 0);
}

class Connection : public ::testing::Test {
protected:
    Connection() : transport(driver) {
        driver.SetTransport(&transport);
        c = driver.CreateConnection(0x3BEF0002);
        driver.Pump();
    }

    // Joins the sent copies in order, each up to its writePos, with what the current block still
    // holds. Writes may be cut anywhere, but this must equal the bytes written.
    std::vector<uint8_t> SentAndWaiting() {
        std::vector<uint8_t> all;
        for (auto& s : transport.sent) all.insert(all.end(), s.block.Payload(), s.block.Payload() + s.block.writePos);
        NetBlock& cur = c->CurrentOut();
        all.insert(all.end(), cur.Payload(), cur.Payload() + cur.writePos);
        return all;
    }

    CHLDriver driver{1};
    FakeTransport transport;
    CBufferManager* c;
};

struct WriteCase {
    const char* name;
    std::vector<int> writes;
    bool flush;
    std::vector<int> sent;
    int waiting;
};

class ConnectionWrites : public Connection, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ConnectionWrites, SplitIntoBlocksAsTheyFill) {
    const WriteCase& w = GetParam();
    std::vector<uint8_t> written;
    for (int n : w.writes) {
        std::vector<uint8_t> bytes = Pattern(n, static_cast<int>(written.size()));
        EXPECT_EQ(c->Write(bytes.data(), n), 1);
        written.insert(written.end(), bytes.begin(), bytes.end());
    }
    if (w.flush) {
        EXPECT_EQ(c->Flush(), 1);
    }

    std::vector<int> sizes;
    for (auto& s : transport.sent) {
        sizes.push_back(s.block.writePos);
        EXPECT_EQ(s.connectionId, 0x3BEF0002u);
        EXPECT_EQ(s.block.packet.compressorId, 0);
        EXPECT_EQ(+s.block.packet.packedBits, 0);
    }
    EXPECT_EQ(sizes, w.sent);
    EXPECT_EQ(c->CurrentOut().writePos, w.waiting);
    EXPECT_EQ(SentAndWaiting(), written);
}

// A full block waits until a later write or a flush sends it. In the last case 10 + 20 leave room
// for 1994 of the 2000 bytes; the other 6 and the final 10 make the second block of 16.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionWrites,
    ::testing::Values(WriteCase{"ExactFillWaits", {2024}, false, {}, 2024},
                      WriteCase{"ExactFillGoesWithTheNextWrite", {2024, 1}, false, {2024}, 1},
                      WriteCase{"ExactFillGoesWithAFlush", {2024}, true, {2024}, 0},
                      WriteCase{"LongMessage", {3000}, false, {2024}, 976},
                      WriteCase{"MessageOverThreeBlocks", {5000}, false, {2024, 2024}, 952},
                      WriteCase{"SmallMessagesShareABlock", {10, 20, 2000, 10}, true, {2024, 16}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty flush reports success and still calls ReapClosed, so a side with nothing to send can
// find out that its peer is gone.
TEST_F(Connection, AFlushWithNothingWrittenSendsNothingButLooksForAClosedPeer) {
    EXPECT_EQ(c->Flush(), 1);
    EXPECT_TRUE(transport.sent.empty());
    EXPECT_EQ(transport.reaped, std::vector<uint32_t>{0x3BEF0002u});
}

TEST(ConnectionFlush, ABlockWithNowhereToGoReturnsToThePool) {
    // The peer first, so that it outlives the driver that points at it.
    CHLDriver lonely(0), driver(1);
    CBufferManager* noTransport = driver.CreateConnection(7);
    driver.ConnectLocal(&lonely);  // the other side has no loop-back connection
    driver.Pump();
    for (CBufferManager* c : {noTransport, driver.GetLoopbackConnection()}) {
        uint8_t byte = 1;
        c->Write(&byte, 1);
        // A failed flush also empties the current block: the byte is lost, not kept for another
        // try. The pool count is 1 on both passes because the second takes the block the first
        // gave back.
        EXPECT_EQ(c->Flush(), 0);
        EXPECT_EQ(c->CurrentOut().writePos, 0);
        EXPECT_EQ(driver.PooledBlocks(), 1u);  // the one block taken came back
    }
}

TEST_F(Connection, ReadsAcrossBlocksAndConsumesWhatItTookWhenShort) {
    c->ReceiveData(MakeReceivedBlock(driver, {1, 2, 3, 4}, 0));
    c->ReceiveData(MakeReceivedBlock(driver, {5, 6}, 0));
    uint8_t out[10] = {};
    ASSERT_EQ(c->Read(out, 3), 1);
    ASSERT_EQ(c->Read(out + 3, 1), 1);
    // The first block is read to its end and stays until a read passes it.
    EXPECT_EQ(c->QueuedBlocks(), 2);
    ASSERT_EQ(c->Read(out + 4, 2), 1);
    EXPECT_EQ(c->QueuedBlocks(), 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));

    // The block with 5 and 6 is used up but still queued. The next read passes it, takes all six
    // new bytes and then runs short, which empties the queue, so a short read cannot be repeated.
    c->ReceiveData(MakeReceivedBlock(driver, {1, 2, 3, 4, 5, 6}, 0));
    EXPECT_EQ(c->Read(out, 10), 0);
    EXPECT_TRUE(c->ReadRanShort());
    EXPECT_EQ(c->QueuedBlocks(), 0);
}

TEST_F(Connection, SegmentsAreCountedAndConsumedInTheBlockTheyEndIn) {
    c->ReceiveData(MakeReceivedBlock(driver, Concat({{7}, SegmentBytes(1)}), 1));
    c->ReceiveData(MakeReceivedBlock(driver, Concat({SegmentBytes(2), SegmentBytes(3)}), 2));
    EXPECT_EQ(c->PendingSegments(), 3);
    uint8_t buf[6];
    // Six bytes reach the exact end of the first block. It has to be queued still, since
    // ConsumeSegment lowers the count of the block the segment ended in. The next read moves to
    // the second block, whose count goes from 2 to 1.
    ASSERT_EQ(c->Read(buf, 6), 1);
    c->ConsumeSegment();
    EXPECT_EQ(c->PendingSegments(), 2);
    ASSERT_EQ(c->Read(buf, 5), 1);
    c->ConsumeSegment();
    EXPECT_EQ(c->PendingSegments(), 1);
    EXPECT_FALSE(c->HasProtocolError());
}

struct LieCase {
    const char* name;
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<int> segments;
    int readBytes;  // then one segment consumed
};

class ConnectionLies : public Connection, public ::testing::WithParamInterface<LieCase> {};

// A peer's segment counts are checked against what its blocks hold: a
// false count would make the reader take half messages.
TEST_P(ConnectionLies, AreCaughtAndTheStreamIsGivenUp) {
    LogCapture log;
    const LieCase& l = GetParam();
    // A lie may come to light on receipt, in the read or at the consume, so the consume runs only
    // if no error stands yet.
    for (size_t i = 0; i < l.blocks.size(); ++i) c->ReceiveData(MakeReceivedBlock(driver, l.blocks[i], l.segments[i]));
    std::vector<uint8_t> buf(l.readBytes + 1);
    if (l.readBytes) c->Read(buf.data(), l.readBytes);
    if (!c->HasProtocolError()) c->ConsumeSegment();
    EXPECT_TRUE(c->HasProtocolError()) << l.name;
    EXPECT_FALSE(c->ProtocolErrorText().empty());
    // Nothing more is taken from this peer.
    EXPECT_EQ(c->ReceiveData(MakeReceivedBlock(driver, SegmentBytes(1), 1)), 0);
}

// In the first case one segment could have begun earlier and end at byte 1, but a second would
// then need bytes 2 to 6. In the last case the counts add up to the right total of 1, so it takes
// the count of the block where the message ends to show the lie.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionLies,
    ::testing::Values(
        // Two segment messages cannot end in five bytes.
        LieCase{"MoreSegmentsThanBytes", {SegmentBytes(1)}, {2}, 0},
        // The claimed segment is not in the block that claims it.
        LieCase{"ClaimWithoutMessage", {{1, 2, 3}, SegmentBytes(1)}, {1, 0}, 8},
        // A segment message ends where no block claims one.
        LieCase{"MessageWithoutClaim", {SegmentBytes(1), {9}}, {0, 1}, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Connection, AFloodingPeerIsRefusedAndMarked) {
    c->SetQueueLimit(2);
    size_t pooled = driver.PooledBlocks();
    EXPECT_EQ(c->ReceiveData(MakeReceivedBlock(driver, {1}, 0)), 1);
    EXPECT_EQ(c->ReceiveData(MakeReceivedBlock(driver, {2}, 0)), 1);
    // ReceiveData takes the block over even when it refuses it: nothing here frees the third one,
    // yet the pool count below includes it.
    EXPECT_EQ(c->ReceiveData(MakeReceivedBlock(driver, {3}, 0)), 0);
    EXPECT_TRUE(c->HasProtocolError());
    EXPECT_EQ(c->QueuedBlocks(), 2);
    c->ClearReceived();
    EXPECT_EQ(driver.PooledBlocks(), pooled + 3);  // every block came back
}

TEST_F(Connection, CodedBlocksGoOutShorterAndDecodeOnReceipt) {
    int32_t counts[256] = {};
    counts[uint8_t('A')] = 1000000;  // 'A' is the one-bit code "1"
    driver.GetPacker(1).SetStatistics(counts);
    c->SetCompressor(1);

    std::vector<uint8_t> nineA(9, 'A');
    c->Write(nineA.data(), 9);
    c->CountSegment();
    c->Flush();
    ASSERT_EQ(transport.sent.size(), 1u);
    NetBlock& coded = transport.sent[0].block;
    EXPECT_EQ(coded.packet.compressorId, 1);
    EXPECT_EQ(+coded.packet.packedBits, 9);
    EXPECT_EQ(coded.writePos, 2);  // 9 bits take 2 bytes
    EXPECT_EQ(coded.packet.segmentCount, 1);

    // Not shorter: goes plain, unmarked.
    std::vector<uint8_t> other = Pattern(40);
    // None of these 40 values is 'A', so the one-bit code is of no use to them.
    c->Write(other.data(), 40);
    c->Flush();
    ASSERT_EQ(transport.sent.size(), 2u);
    EXPECT_EQ(transport.sent[1].block.packet.compressorId, 0);
    EXPECT_EQ(+transport.sent[1].block.packet.packedBits, 0);

    CBufferManager* in = driver.CreateConnection(9);
    NetBlock* b = driver.AllocBlock();
    // ReceiveData takes its block over, so it gets one from the pool and not the copy in
    // transport.sent. The block's compressorId picks the decoder; SetCompressor was not called on
    // this connection.
    b->CopyFrom(coded);
    ASSERT_EQ(in->ReceiveData(b), 1);
    EXPECT_EQ(in->PendingSegments(), 1);
    uint8_t got[9];
    ASSERT_EQ(in->Read(got, 9), 1);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 9), nineA);

    // 2024 bytes of ones would decode to 16192 bytes: refused, not overrun.
    LogCapture log;
    NetBlock* bomb = MakeReceivedBlock(driver, std::vector<uint8_t>(kBlockPayload, 0xFF), 0);
    bomb->packet.compressorId = 1;
    bomb->packet.packedBits = kBlockPayload * 8;
    EXPECT_EQ(in->ReceiveData(bomb), 0);
    // A compressor without tables cannot decode anything.
    NetBlock* unknown = driver.AllocBlock();
    unknown->CopyFrom(coded);
    unknown->packet.compressorId = 2;
    EXPECT_EQ(in->ReceiveData(unknown), 0);
    // The first block is left, read to its end but not yet passed; neither refused block was
    // queued.
    EXPECT_EQ(in->QueuedBlocks(), 1);
    EXPECT_TRUE(log.Has("does not decode"));
}

// A message that ran into the lost block must not go on in the next one.
TEST_F(Connection, ABlockThatDoesNotDecodeGivesUpTheStream) {
    LogCapture log;
    const std::vector<uint8_t> message = SegmentBytes(1);
    const std::vector<uint8_t> head(message.begin(), message.begin() + 3);
    ASSERT_EQ(c->ReceiveData(MakeReceivedBlock(driver, head, 0)), 1);
    NetBlock* lost = MakeReceivedBlock(driver, {1, 2, 3}, 1);
    lost->packet.compressorId = 2;  // no tables: cannot decode
    lost->packet.packedBits = 24;
    EXPECT_EQ(c->ReceiveData(lost), 0);
    EXPECT_TRUE(c->HasProtocolError());
    // Had the stream gone on, the head 100, 1, 0 would have taken 100, 1 from this block as its
    // tail and given the value 23330817 instead of 1.
    EXPECT_EQ(c->ReceiveData(MakeReceivedBlock(driver, message, 1)), 0);
    EXPECT_EQ(c->PendingSegments(), 0);
    EXPECT_TRUE(log.Has("does not decode"));
}

}  // namespace
