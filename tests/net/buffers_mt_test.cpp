#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "net/hl_driver.h"
#include "net/messages.h"
#include "tests/net/block_transport_fake.h"

namespace {

// A stream of (command 4 with value i, segment message with value i), cut
// into blocks of random sizes so that messages straddle the cuts, with each
// block counting the segment messages that end in it.
std::vector<std::pair<std::vector<uint8_t>, int>> CutStream(uint32_t turns, uint32_t seed) {
    std::vector<uint8_t> stream;
    std::vector<size_t> segmentEnds;
    for (uint32_t i = 0; i < turns; ++i) {
        uint8_t params[9] = {4, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i >> 16)};
        stream.insert(stream.end(), params, params + 9);
        std::vector<uint8_t> seg = SegmentBytes(i);
        stream.insert(stream.end(), seg.begin(), seg.end());
        segmentEnds.push_back(stream.size());
    }
    std::mt19937 rng(seed);
    std::vector<std::pair<std::vector<uint8_t>, int>> blocks;
    size_t pos = 0, next = 0;
    while (pos < stream.size()) {
        size_t n = std::min<size_t>(stream.size() - pos, 1 + rng() % kBlockPayload);
        int ends = 0;
        for (; next < segmentEnds.size() && segmentEnds[next] <= pos + n; ++next) ++ends;  // at most 145: no wrap
        blocks.push_back({{stream.begin() + pos, stream.begin() + pos + n}, ends});
        pos += n;
    }
    return blocks;
}

TEST(BuffersThreaded, AReceiveThreadQueuesWhileTheMainThreadReads) {
    CHLDriver driver(0);  // the client side takes whole segments without a per-pump budget
    CBufferManager* c = driver.CreateConnection(1);
    driver.Pump();
    c->SetQueueLimit(0);
    constexpr uint32_t kTurns = 20000;
    auto blocks = CutStream(kTurns, 11);

    std::thread producer([&] {
        for (auto& [bytes, segments] : blocks) {
            // Backpressure of our own, as a transport reading a socket has.
            while (c->QueuedBlocks() > 64) std::this_thread::yield();
            c->ReceiveData(MakeReceivedBlock(driver, bytes, segments));
        }
    });

    uint32_t nextParams = 0, nextSegment = 0;
    while (nextSegment < kTurns) {
        NetMessage* m = driver.Receive();
        if (!m) {
            std::this_thread::yield();
            continue;
        }
        if (m->command == 4) {
            ASSERT_EQ(static_cast<MsgParams*>(m)->value1, nextParams++);
        } else {
            ASSERT_EQ(m->command, 100);
            ASSERT_EQ(static_cast<MsgNewSegment*>(m)->value, nextSegment++);
        }
    }
    producer.join();
    EXPECT_EQ(nextParams, kTurns);
    EXPECT_FALSE(c->HasProtocolError());
    EXPECT_EQ(c->PendingSegments(), 0);
    EXPECT_LT(driver.PooledBlocks(), 80u);  // blocks went round, not one each
}

class CountingListener : public ConnectionListener {
public:
    void OnConnected(CHLDriver&, CBufferManager&) override { ++connected; }
    void OnDisconnected(CHLDriver&, CBufferManager&) override { ++disconnected; }
    int connected = 0, disconnected = 0;  // main thread only: callbacks run in the pump
};

TEST(BuffersThreaded, ConnectionsMadeAndKilledByAnotherThreadAllGetBothCallbacks) {
    CHLDriver driver(1);
    CountingListener listener;
    driver.SetListener(&listener);
    constexpr int kConnections = 500;
    std::atomic<bool> done{false};
    std::thread acceptor([&] {
        for (int i = 0; i < kConnections; ++i) {
            CBufferManager* c = driver.CreateConnection(static_cast<uint32_t>(i));
            // A receive thread fills a block from the pool as the pump runs.
            c->ReceiveData(MakeReceivedBlock(driver, SegmentBytes(i), 1));
            driver.MarkDead(c);
        }
        done = true;
    });
    while (!done) driver.Pump();
    acceptor.join();
    driver.Pump();
    driver.Pump();
    EXPECT_EQ(listener.connected, kConnections);
    EXPECT_EQ(listener.disconnected, kConnections);
    EXPECT_TRUE(driver.ActiveConnections().empty());
}

}  // namespace
