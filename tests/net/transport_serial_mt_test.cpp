// The serial cable: two pseudo-terminals joined by a relay that drops,
// damages and delays bytes. The session is found, joined, and numbered
// blocks of every size still arrive whole and in order both ways.
#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "tests/net/transport_pty.h"

namespace {

using pty_test::NumberedBlock;
using pty_test::Pty;
using pty_test::ReadNumbered;
using pty_test::WaitUntil;

constexpr CLlDriver::Guid kGuid = {0x5E, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Copies bytes between the two masters, losing and damaging some.
class NoisyCable {
public:
    // Both rates are chances per byte, from 0 to 1. One thread serves both directions, so a delay
    // in one also holds up the other.
    NoisyCable(Pty& a, Pty& b, double dropRate, double flipRate)
        : a_(a), b_(b), drop_(dropRate), flip_(flipRate), thread_([this] { Run(); }) {}
    // The write loop in Run checks stop_ too, so a full line cannot keep the join waiting.
    ~NoisyCable() {
        stop_ = true;
        thread_.join();
    }
    uint32_t Dropped() const { return dropped_; }
    uint32_t Flipped() const { return flipped_; }

private:
    void Run() {
        // The seed fixes the sequence of draws, but not which bytes they fall on: that depends on
        // how the reads split and interleave the traffic.
        std::mt19937 random(1234);
        std::uniform_real_distribution<double> chance(0, 1);
        std::uniform_int_distribution<int> delayMs(0, 3);
        uint8_t buf[512];
        while (!stop_) {
            pollfd p[2] = {{a_.master, POLLIN, 0}, {b_.master, POLLIN, 0}};
            if (poll(p, 2, 20) <= 0) continue;
            for (int side = 0; side < 2; ++side) {
                if (!(p[side].revents & POLLIN)) continue;
                const ssize_t n = read(side == 0 ? a_.master : b_.master, buf, sizeof buf);
                if (n <= 0) continue;
                std::vector<uint8_t> out;
                for (ssize_t i = 0; i < n; ++i) {
                    // Loss is drawn first and skips the damage draw, so a byte counts as dropped
                    // or flipped, not both.
                    if (chance(random) < drop_) {
                        ++dropped_;
                        continue;
                    }
                    uint8_t c = buf[i];
                    if (chance(random) < flip_) {
                        // Exactly one bit changes. A draw of 3 gives the mask 0x08, turning 0x41
                        // into 0x49.
                        c ^= static_cast<uint8_t>(1u << (random() % 8));
                        ++flipped_;
                    }
                    out.push_back(c);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
                const int to = side == 0 ? b_.master : a_.master;
                size_t at = 0;
                // The masters are non-blocking, so a write may take part of the data or none.
                // Retrying from where it stopped keeps the losses to those counted in dropped_.
                while (at < out.size() && !stop_) {
                    const ssize_t w = write(to, out.data() + at, out.size() - at);
                    if (w > 0)
                        at += static_cast<size_t>(w);
                    else
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        }
    }

    // The terminals are borrowed and must outlive the cable; the test declares them first.
    Pty& a_;
    Pty& b_;
    double drop_, flip_;
    std::atomic<bool> stop_{false};
    // Atomic because the test may read the counts while the relay is still running.
    std::atomic<uint32_t> dropped_{0}, flipped_{0};
    // Last, so that the rates, flags and counters are initialized before Run uses them.
    std::thread thread_;
};

TEST(SerialCable, BlocksCrossANoisyLineWholeAndInOrder) {
    Pty a, b;
    ASSERT_TRUE(a.Ok() && b.Ok());
    // These numbers are the ones the two sides later give as comPort.
    platform::SetSerialDevice(1, a.slave);
    platform::SetSerialDevice(2, b.slave);
    NoisyCable cable(a, b, 1.0 / 10000, 1.0 / 10000);

    // Declared after the cable, so the drivers are destroyed while the relay is still running.
    CHLDriver serverDriver{1}, clientDriver{0};
    CLlDriver server{kGuid, &serverDriver}, client{kGuid, &clientDriver};
    serverDriver.SetTransport(&server);
    clientDriver.SetTransport(&client);
    ASSERT_TRUE(server.SetProvider(kProviderSerial));
    ConnectionParams atServer{};
    atServer.comPort = 1;
    atServer.baudRate = 115200;
    // One line carries one client: more are refused at the start.
    ASSERT_TRUE(server.StartServer(4, "Cable", &atServer));
    EXPECT_EQ(server.GetMaxClients(), 1);
    EXPECT_FALSE(server.guaranteed);

    ASSERT_TRUE(client.SetProvider(kProviderSerial));
    // The copy keeps the baud rate equal on both ends; only the port differs.
    ConnectionParams atClient = atServer;
    atClient.comPort = 2;
    ASSERT_TRUE(client.PrepareForConnect("", &atClient));
    SessionEntry* list = nullptr;
    int n = 0;
    ASSERT_TRUE(client.GetActiveServers(&list, &n, nullptr, 5000));
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(list[0].name, "Cable");
    const SessionEntry entry = list[0];
    ASSERT_TRUE(client.Connect("ann", &entry));
    ASSERT_TRUE(WaitUntil([&] { return server.GetClientCount() == 1; }));

    CBufferManager& serverSide = *server.clients[0].buffer;
    CBufferManager& clientSide = *client.self.buffer;
    constexpr int kBlocks = 40;
    // Sizes run from 2, just enough for the block number, to at most 601. For example, 1 gives 99
    // and 7 gives 679 % 600 + 2 = 81.
    auto sizeOf = [](int i) { return 2 + (i * 97) % 600; };
    for (int i = 0; i < kBlocks; ++i) {
        ASSERT_TRUE(client.SendData(client.self.connectionId, NumberedBlock(clientDriver, static_cast<uint16_t>(i), sizeOf(i))));
        // The server takes the sizes in reverse, from sizeOf(40) = 282 down to sizeOf(1) = 99, so
        // the two directions carry different sizes at the same step.
        ASSERT_TRUE(server.SendData(server.clients[0].connectionId, NumberedBlock(serverDriver, static_cast<uint16_t>(i), sizeOf(kBlocks - i))));
    }
    std::vector<int> gotAtServer, gotAtClient;
    ASSERT_TRUE(WaitUntil(
        [&] {
            server.Poll();
            client.Poll();
            // The size to read follows from how many blocks have come so far, so a missing or
            // swapped block shows up as a wrong number or as -2. A -2 is stored like any result
            // and fails the comparison later. Only -1 ends the draining, until the next poll.
            for (int got; gotAtServer.size() < kBlocks &&
                          (got = ReadNumbered(serverSide, sizeOf(static_cast<int>(gotAtServer.size())))) != -1;)
                gotAtServer.push_back(got);
            for (int got; gotAtClient.size() < kBlocks &&
                          (got = ReadNumbered(clientSide, sizeOf(kBlocks - static_cast<int>(gotAtClient.size())))) != -1;)
                gotAtClient.push_back(got);
            return gotAtServer.size() == kBlocks && gotAtClient.size() == kBlocks;
        },
        60000))
        << gotAtServer.size() << " and " << gotAtClient.size() << " of " << kBlocks;
    for (int i = 0; i < kBlocks; ++i) {
        EXPECT_EQ(gotAtServer[static_cast<size_t>(i)], i);
        EXPECT_EQ(gotAtClient[static_cast<size_t>(i)], i);
    }
    // Guards against a pass on a line that happened to be clean. The payloads add up to 23,360
    // bytes, so with two chances of 1 in 10,000 per byte about four or five hits are expected,
    // before any overhead or resends.
    EXPECT_GT(cable.Dropped() + cable.Flipped(), 0u);
    EXPECT_GT(server.GetCounters().resent.load() + client.GetCounters().resent.load(), 0u);

    client.Disconnect();
    // The server must notice the departure without being polled, so it is disconnected only after
    // this wait.
    EXPECT_TRUE(WaitUntil([&] { return server.GetClientCount() == 0; }, 10000));
    server.Disconnect();
}

}  // namespace
