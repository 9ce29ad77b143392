// Word packing of save files: the packer's records byte for byte, the size
// bound, random round trips with runs across the 127 limit, and blocks that
// give more or fewer words than they state refused without writing past n.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "resources/rle.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint16_t>;

Bytes Pack(const Words& w) { return PackRleWords(w.data(), w.size()); }

// Neighbouring words differ, so the packer finds no run and has to emit literals.
Words Distinct(size_t n) {
    Words w(n);
    for (size_t i = 0; i < n; ++i) w[i] = static_cast<uint16_t>(i + 1);
    return w;
}

// The control bytes of a packed block, in order.
Bytes Controls(const Bytes& b) {
    Bytes c;
    // Skips the four-byte word count, then steps by record size: 3 bytes for a run (control and
    // one word), 1 + 2n for a literal of n words.
    for (size_t r = 4; r < b.size(); r += (b[r] & 0x80) ? 3 : 1 + 2 * b[r]) c.push_back(b[r]);
    return c;
}

TEST(RleWords, PacksRecordsByteForByte) {
    // Four 7s become run control 0x84 and one little-endian word; the lone 9 becomes a literal of
    // one.
    EXPECT_EQ(Pack({7, 7, 7, 7, 9}), (Bytes{5, 0, 0, 0, 0x84, 7, 0, 0x01, 9, 0}));
    // Two equal words are already enough to end the literal and start a run.
    EXPECT_EQ(Pack({1, 2, 3, 3}), (Bytes{4, 0, 0, 0, 0x02, 1, 0, 2, 0, 0x82, 3, 0}));
    EXPECT_EQ(Pack({0x1234}), (Bytes{1, 0, 0, 0, 0x01, 0x34, 0x12}));
    EXPECT_EQ(Pack({}), (Bytes{0, 0, 0, 0}));
    const Bytes equal300 = Pack(Words(300, 5));
    // 300 equal words split into 127 + 127 + 46, three records of 3 bytes after the 4-byte count.
    EXPECT_EQ(equal300.size(), 4u + 9);
    EXPECT_EQ(Controls(equal300), (Bytes{0x80 | 127, 0x80 | 127, 0x80 | 46}));
    EXPECT_EQ(Controls(Pack(Distinct(127))), (Bytes{127}));
    // One word past the limit splits as 126 + 2, not 127 + 1.
    EXPECT_EQ(Controls(Pack(Distinct(128))), (Bytes{126, 2}));
}

TEST(RleWords, RandomRoundTripsStayInsideTheBound) {
    std::mt19937 rng(18);
    for (int round = 0; round < 200; ++round) {
        Words w;
        const size_t pieces = rng() % 12;
        for (size_t p = 0; p < pieces; ++p) {
            const size_t len = rng() % 300;  // runs and literals across 127
            const bool run = rng() % 2;
            const uint16_t v = static_cast<uint16_t>(rng() % 4);
            for (size_t i = 0; i < len; ++i) w.push_back(run ? v : static_cast<uint16_t>(rng() % 3));
        }
        const Bytes b = Pack(w);
        // The bound is the count, two bytes a word and one control byte per started 126 words. 128
        // distinct words reach it exactly: 4 + 256 + 2 = 262.
        EXPECT_LE(b.size(), 4 + 2 * w.size() + (w.size() + 125) / 126);
        // Leftover words check that unpacking replaces the vector's contents instead of appending.
        Words back = {9, 9};
        const RleResult r = UnpackRleWords(b.data(), b.size(), back);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(back, w);
    }
}

TEST(RleWords, UnpackRefusesDamagedBlocks) {
    struct Case {
        const char* what;
        Bytes block;
        bool ok;
        Words words;
    };
    // Each block starts with its word count n. In the first case the run of zero still carries its
    // word, so three bytes are consumed before the empty literal.
    const std::vector<Case> cases = {
        {"empty records stand for nothing", {0, 0, 0, 0, 0x80, 1, 0, 0x00}, true, {}},
        {"zero words", {0, 0, 0, 0}, true, {}},
        {"no count", {1, 0, 0}, false, {}},
        {"run past n", {2, 0, 0, 0, 0x83, 1, 0}, false, {}},
        {"literal past n", {1, 0, 0, 0, 0x02, 1, 0, 2, 0}, false, {}},
        {"fewer than n", {3, 0, 0, 0, 0x82, 1, 0}, false, {}},
        {"run cut", {2, 0, 0, 0, 0x82, 1}, false, {}},
        {"literal cut", {2, 0, 0, 0, 0x02, 1, 0, 2}, false, {}},
        {"count above the limit", {0xFF, 0xFF, 0xFF, 0xFF}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stale word must be gone after a refusal too, since the failing cases expect an empty
        // result.
        Words out = {4};
        const RleResult r = UnpackRleWords(c.block.data(), c.block.size(), out, 1000);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.error.empty(), c.ok);
        EXPECT_EQ(out, c.words);
    }
}

}  // namespace
