#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "resources/random.h"
#include "resources/rle.h"

namespace {

TEST(Random, KnownSequenceFromSeed) {
    SeedRandomWith(1);
    EXPECT_EQ(RandomDraw(), 41);
    EXPECT_EQ(RandomDraw(), 18467);
    EXPECT_EQ(RandomDraw(), 6334);
    SeedRandomWith(1);
    EXPECT_EQ(RandomDraw(), 41);
}

TEST(Random, IntUsesTheDrawAsSpecified) {
    SeedRandomWith(1);
    uint32_t before = GetRandomState();
    EXPECT_EQ(RandomInt(0), 0);
    EXPECT_EQ(GetRandomState(), before) << "RandomInt(0) must not draw";
    // Draws 41, 18467, 6334, 26500 scaled to 0..n.
    EXPECT_EQ(RandomInt(1), 0);
    EXPECT_EQ(RandomInt(1), 1);
    EXPECT_EQ(RandomInt(9), 1);   // 6334 * 10 / 32768
    EXPECT_EQ(RandomInt(99), 80);  // 26500 * 100 / 32768
}

TEST(Random, RangesHold) {
    SeedRandomWith(12345);
    for (int i = 0; i < 5000; ++i) {
        int d = RollDice(3, 6);
        ASSERT_GE(d, 3);
        ASSERT_LE(d, 18);
        int r = RandomInt(65535);
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 65535);
        double f = Random01();
        ASSERT_GE(f, 0.0);
        ASSERT_LE(f, 1.0);
    }
    EXPECT_EQ(RandomOneTo(1), 1);
    EXPECT_EQ(RollDice(2, 1), 2);
    EXPECT_EQ(RollDice(0, 6), 0);
    EXPECT_EQ(RollDice(-2, 6), -2);
}

TEST(Random, ThreadsHaveTheirOwnState) {
    SeedRandomWith(1);
    int other = -1;
    std::thread t([&] { other = RandomDraw(); });  // a new thread starts from state 1
    t.join();
    EXPECT_EQ(other, 41);
    EXPECT_EQ(RandomDraw(), 41);
}

using Bytes = std::vector<uint8_t>;

TEST(Rle, DecodesRunsAndLiterals) {
    struct {
        const char* what;
        Bytes stream;
        Bytes expected;
    } cases[] = {
        {"run", {3, 0, 0, 0, 0x83, 0x41}, {0x41, 0x41, 0x41}},
        {"literal", {2, 0, 0, 0, 0x02, 0x61, 0x62}, {0x61, 0x62}},
        {"empty run and literal", {1, 0, 0, 0, 0x80, 0x55, 0x00, 0x01, 0x7A}, {0x7A}},
        {"nothing", {0, 0, 0, 0}, {}},
    };
    for (const auto& c : cases) {
        Bytes out;
        RleResult r = UnpackRle(c.stream.data(), c.stream.size(), out);
        EXPECT_TRUE(r.ok) << c.what << ": " << r.error;
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

TEST(Rle, DamagedStreamsNeverOverrun) {
    struct {
        const char* what;
        Bytes stream;
    } cases[] = {
        {"no header", {3, 0}},
        {"run past the size", {2, 0, 0, 0, 0x85, 0x41}},
        {"literal past the size", {1, 0, 0, 0, 0x03, 1, 2, 3}},
        {"literal cut by the stream end", {4, 0, 0, 0, 0x04, 1, 2}},
        {"run cut by the stream end", {4, 0, 0, 0, 0x84}},
        {"short of the size", {4, 0, 0, 0, 0x82, 9}},
        {"huge size", {0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0}},
    };
    for (const auto& c : cases) {
        Bytes out;
        RleResult r = UnpackRle(c.stream.data(), c.stream.size(), out);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_FALSE(r.error.empty()) << c.what;
        EXPECT_LE(out.size(), 4u) << c.what;
    }
}

TEST(Rle, PackRoundTrips) {
    Bytes data;
    for (int i = 0; i < 300; ++i) data.push_back(static_cast<uint8_t>(i < 200 ? 7 : i));
    data.insert(data.end(), {1, 1, 2, 2, 2, 3});
    Bytes packed = PackRle(data.data(), data.size());
    EXPECT_LT(packed.size(), data.size());
    Bytes out;
    ASSERT_TRUE(UnpackRle(packed.data(), packed.size(), out).ok);
    EXPECT_EQ(out, data);
}

}  // namespace
