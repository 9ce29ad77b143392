/*
 * Checks the random number generator and the run-length coder. The generator keeps its state per
 * thread, so a test that expects exact numbers seeds it first. The coder's tests build streams by
 * hand from small helpers, or at random, and compare the decoder's success flag, error text and
 * output. Damaged streams matter as much as good ones, because the output must have the stated
 * size and a defined content even then. A slower reference decoder supplies the expected answers
 * for the random streams.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <thread>
#include <vector>

#include "resources/random.h"
#include "resources/rle.h"
#include "tests/resources/rle_reference.h"

namespace {

// Seeding again must restart the sequence from its first value, which is what lets other tests
// replay draws.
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
    // The state is compared, not a result, because a needless draw for n = 0 would return the
    // right number and still shift everything drawn later.
    uint32_t before = GetRandomState();
    EXPECT_EQ(RandomInt(0), 0);
    EXPECT_EQ(GetRandomState(), before) << "RandomInt(0) must not draw";
    // Draws 41, 18467, 6334, 26500 scaled to 0..n.
    EXPECT_EQ(RandomInt(1), 0);
    // The upper bound is included: the draw is multiplied by n + 1 and divided by 32768 without
    // rounding. Here 18467 * 2 / 32768 gives 1, while the draw of 41 before it gave 0.
    EXPECT_EQ(RandomInt(1), 1);
    EXPECT_EQ(RandomInt(9), 1);   // 6334 * 10 / 32768
    EXPECT_EQ(RandomInt(99), 80);  // 26500 * 100 / 32768
}

// Three dice of six sides give 3 to 18. Random01 may return either end, so callers cannot count on
// a result below 1.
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
    // One-sided dice leave no choice, so these results hold whatever the state is. With no dice to
    // throw the count itself comes back, even a negative one: -2 gives -2.
    EXPECT_EQ(RandomOneTo(1), 1);
    EXPECT_EQ(RollDice(2, 1), 2);
    EXPECT_EQ(RollDice(0, 6), 0);
    EXPECT_EQ(RollDice(-2, 6), -2);
}

TEST(Random, ThreadsHaveTheirOwnState) {
    SeedRandomWith(1);
    int other = -1;
    // The join below must come before the result is read. If the two threads shared a state, the
    // main thread's draw would be the second of the sequence, 18467, and not 41.
    std::thread t([&] { other = RandomDraw(); });  // a new thread starts from state 1
    t.join();
    EXPECT_EQ(other, 41);
    EXPECT_EQ(RandomDraw(), 41);
}

using Bytes = std::vector<uint8_t>;

// A stream is a 4-byte size, low byte first, followed by records. A control byte with the high bit
// set is a run: its low 7 bits count the copies of the next byte, so 0x83 0x41 gives three times
// 0x41. Without that bit it counts the literal bytes that follow. An empty run still takes its
// value byte, which is why 0x55 is skipped.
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

// Stream pieces for the tables below.
Bytes Header(uint32_t size) {
    // 600 is 0x0258 and becomes 58 02 00 00. Casting to a byte drops the higher bits.
    return {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16),
            static_cast<uint8_t>(size >> 24)};
}
// The count has 7 bits, so n must not exceed 127: 128 would give the control byte 0x80, an empty
// run.
Bytes RunOf(size_t n, uint8_t value) { return {static_cast<uint8_t>(0x80 | n), value}; }
// Here too n stays at 127 or below, since 128 would set the high bit and turn the record into a
// run. The bytes count up from first, so a misplaced copy shows.
Bytes Literal(size_t n, uint8_t first) {
    Bytes b{static_cast<uint8_t>(n)};
    for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(first + i));
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Repeat(size_t n, uint8_t value) { return Bytes(n, value); }
// The first n bytes of a stream's literal bytes, as Literal wrote them.
Bytes LiteralBytes(size_t n, uint8_t first) {
    Bytes b = Literal(n, first);
    // Drops the control byte, leaving what the decoder should put out for this record.
    b.erase(b.begin());
    return b;
}

// A damaged stream keeps what was decoded before the damage and zero after
// it, also far into a long stream and in a buffer that held other bytes.
TEST(Rle, DamagedStreamsKeepWhatCameBeforeTheDamage) {
    // Each record is 128 bytes of stream for 127 bytes of output. After the 4-byte header the four
    // end at stream offset 516 with 508 bytes decoded, the numbers used in the rows below. The
    // different starting values tell the records apart.
    const Bytes longLiterals = Cat({Literal(127, 0), Literal(127, 1), Literal(127, 2), Literal(127, 3)});
    const Bytes longLiteralBytes =
        Cat({LiteralBytes(127, 0), LiteralBytes(127, 1), LiteralBytes(127, 2), LiteralBytes(127, 3)});
    // A null error marks a stream that must succeed. Offsets in the messages count from the start
    // of the stream, header included, and point at the control byte of the bad record. That record
    // adds nothing, even where part of it would fit: a run of 5 into 2 bytes leaves two zeros.
    // Without a usable size the output is empty.
    struct {
        const char* what;
        Bytes stream;
        const char* error;
        Bytes expected;
    } cases[] = {
        {"no header", {3, 0}, "stream shorter than its size header", {}},
        {"run past the size", {2, 0, 0, 0, 0x85, 0x41}, "run past the unpacked size at offset 4", {0, 0}},
        {"literal past the size", {1, 0, 0, 0, 0x03, 1, 2, 3}, "literal past the unpacked size at offset 4", {0}},
        {"literal cut by the stream end", {4, 0, 0, 0, 0x04, 1, 2}, "literal cut at offset 4", {0, 0, 0, 0}},
        {"run cut by the stream end", {4, 0, 0, 0, 0x84}, "run cut at offset 4", {0, 0, 0, 0}},
        {"short of the size", {4, 0, 0, 0, 0x82, 9}, "stream gives 2 of 4 bytes", {9, 9, 0, 0}},
        {"huge size", {0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0}, "unpacked size 4294967295 is too large", {}},
        {"empty run in an empty output", Cat({Header(0), RunOf(0, 7)}), nullptr, {}},
        {"long stream, run past the size at its end", Cat({Header(600), longLiterals, RunOf(127, 0x7A)}),
         "run past the unpacked size at offset 516", Cat({longLiteralBytes, Repeat(600 - 508, 0)})},
        {"long stream, literal cut at its end", Cat({Header(700), longLiterals, {127, 1, 2, 3}}),
         "literal cut at offset 516", Cat({longLiteralBytes, Repeat(700 - 508, 0)})},
        {"long stream, short of the size", Cat({Header(900), RunOf(127, 5), longLiterals, RunOf(3, 6)}),
         "stream gives 638 of 900 bytes",
         Cat({Repeat(127, 5), longLiteralBytes, Repeat(3, 6), Repeat(900 - 638, 0)})},
        {"long stream, cut in the middle of runs",
         Cat({Header(1000), RunOf(100, 1), RunOf(100, 2), Literal(127, 0), RunOf(100, 3), RunOf(1, 4), {0x85}}),
         "run cut at offset 140", Cat({Repeat(100, 1), Repeat(100, 2), LiteralBytes(127, 0), Repeat(100, 3), {4},
                                       Repeat(1000 - 428, 0)})},
    };
    for (const auto& c : cases) {
        for (bool reuse : {false, true}) {
            Bytes out;
            // 2000 bytes is more than any row unpacks to, so each position of the result held 0xCD
            // before. A decoder that fails to clear the part after the damage is caught here.
            if (reuse) out.assign(2000, 0xCD);
            RleResult r = UnpackRle(c.stream.data(), c.stream.size(), out);
            EXPECT_EQ(r.ok, c.error == nullptr) << c.what;
            EXPECT_EQ(r.error, c.error ? c.error : "") << c.what;
            EXPECT_EQ(out, c.expected) << c.what << (reuse ? " (reused buffer)" : "");
        }
    }
}

// The decoder against the plain record-by-record one on streams of every
// kind: packed data, random records with a stated size near what they give,
// cut streams and noise.
TEST(Rle, MatchesTheReferenceDecoderOnRandomStreams) {
    // The fixed seed gives the same streams on each run, so the iteration number in a failure
    // message is enough to find the case again.
    std::mt19937 rng(20261216);
    // Returns 0 to n - 1. For n = 0 it returns 0 and draws nothing, which avoids a division by
    // zero for empty streams.
    auto pick = [&](uint32_t n) { return n ? static_cast<uint32_t>(rng() % n) : 0u; };
    Bytes reused;  // carries each decode's bytes into the next one
    for (int iteration = 0; iteration < 20000; ++iteration) {
        Bytes stream;
        switch (pick(3)) {
            case 0: {  // packed data
                Bytes data(pick(1500));
                for (size_t i = 0; i < data.size();) {
                    // Stretches reach 140 bytes, beyond the 127 that one record can hold, so the
                    // packer also has to split.
                    size_t len = 1 + pick(140);
                    uint8_t v = static_cast<uint8_t>(pick(256));
                    bool noise = pick(2);
                    for (size_t k = 0; k < len && i < data.size(); ++k, ++i)
                        data[i] = noise ? static_cast<uint8_t>(pick(256)) : v;
                }
                stream = PackRle(data.data(), data.size());
                break;
            }
            case 1: {  // random records, stated size near their output
                Bytes records;
                uint32_t produced = 0;
                for (uint32_t k = pick(40); k > 0; --k) {
                    uint8_t control = static_cast<uint8_t>(pick(256));
                    records.push_back(control);
                    size_t n = control & 0x7F;
                    produced += static_cast<uint32_t>(n);
                    if (control & 0x80)
                        records.push_back(static_cast<uint8_t>(pick(256)));
                    else
                        for (size_t i = 0; i < n; ++i) records.push_back(static_cast<uint8_t>(pick(256)));
                }
                // Three of the seven choices keep the exact size; the others miss it by one or by
                // up to 199 in either direction. The cast comes before the minus sign because
                // negating the unsigned value would wrap to a huge number.
                const int64_t deltas[] = {0, 0, 0, -1, 1, -static_cast<int64_t>(pick(200)), pick(200)};
                int64_t size = std::max<int64_t>(0, int64_t{produced} + deltas[pick(7)]);
                stream = Cat({Header(static_cast<uint32_t>(size)), records});
                break;
            }
            default:  // noise after a small size
                stream = Header(pick(600));
                for (uint32_t k = pick(400); k > 0; --k) stream.push_back(static_cast<uint8_t>(pick(256)));
        }
        // The new length can be anything from 0 to the full size, so some streams lose part of
        // their header.
        if (pick(4) == 0) stream.resize(pick(static_cast<uint32_t>(stream.size()) + 1));  // cut anywhere
        // Flips the high bit of one byte after the header. If it is a control byte, a run becomes
        // a literal or the reverse: 0x83 turns into 0x03, and the records after it are read out of
        // step.
        if (pick(4) == 0 && stream.size() > 4) stream[4 + pick(static_cast<uint32_t>(stream.size() - 4))] ^= 0x80;
        if (pick(8) == 0) reused.assign(pick(2000), static_cast<uint8_t>(pick(256)));
        // One time in sixteen the limit is below 800 bytes, so that ordinary streams also meet the
        // "too large" refusal.
        const uint32_t maxSize = pick(16) == 0 ? pick(800) : 64u << 20;

        Bytes expected;
        RleResult want = rle_test::ReferenceUnpackRle(stream.data(), stream.size(), expected, maxSize);
        // Decodes into the buffer left by the previous iteration, while the reference gets an
        // empty one. Equal results show that old content and old size do not leak through.
        RleResult got = UnpackRle(stream.data(), stream.size(), reused, maxSize);
        ASSERT_EQ(got.ok, want.ok) << "iteration " << iteration;
        ASSERT_EQ(got.error, want.error) << "iteration " << iteration;
        ASSERT_EQ(reused, expected) << "iteration " << iteration;
    }
}

TEST(Rle, PackRoundTrips) {
    Bytes data;
    // 200 equal bytes need at least two runs, as one holds 127. The following 100 bytes rise by
    // one and wrap from 255 to 0, so they hold no runs, and the short tail mixes pairs, a triple
    // and a single byte.
    for (int i = 0; i < 300; ++i) data.push_back(static_cast<uint8_t>(i < 200 ? 7 : i));
    data.insert(data.end(), {1, 1, 2, 2, 2, 3});
    Bytes packed = PackRle(data.data(), data.size());
    // The long run has to save more than the header and the control bytes cost; otherwise a packer
    // that writes only literals would pass the round trip too.
    EXPECT_LT(packed.size(), data.size());
    Bytes out;
    ASSERT_TRUE(UnpackRle(packed.data(), packed.size(), out).ok);
    EXPECT_EQ(out, data);
}

}  // namespace
