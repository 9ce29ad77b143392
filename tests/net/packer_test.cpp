#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "net/hl_driver.h"
#include "net/packer.h"
#include "platform/exceptions.h"
#include "tests/net/scratch_dir.h"
#include "tests/support/log_capture.h"

namespace {

using Table = std::vector<int32_t>;

Table AllZero() { return Table(256, 0); }

Table TextLike() {
    Table t(256, 0);
    for (int c = 'a'; c <= 'z'; ++c) t[c] = 1000 + 37 * (c - 'a');
    t[' '] = 5000;
    t[0] = 3000;
    return t;
}

// Halving every second entry makes the insertion tree 33 deep: one more
// than a code word holds.
Table TooDeep() {
    Table t(256, 0);
    double v = 2147483647.0;
    for (int i = 0; i < 256; ++i) {
        t[i] = static_cast<int32_t>(v);
        if (i % 2) v /= 2;
    }
    return t;
}

Packer Built(const Table& t) {
    int32_t raw[256];
    std::copy(t.begin(), t.end(), raw);
    Packer p;
    p.SetStatistics(raw);
    return p;
}

std::vector<uint8_t> Coded(const Packer& p, const std::vector<uint8_t>& in, int* bits) {
    std::vector<uint32_t> words(in.size() + 1);
    *bits = p.Encode(in.data(), static_cast<int>(in.size()), words.data());
    std::vector<uint8_t> bytes((*bits + 7) / 8);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
    return bytes;
}

struct TableCase {
    const char* name;
    Table (*make)();
};

class PackerTables : public ::testing::TestWithParam<TableCase> {};

TEST_P(PackerTables, CodesFitAWordAndEveryPayloadComesBack) {
    Packer p = Built(GetParam().make());
    for (int i = 0; i < 256; ++i) {
        EXPECT_GE(p.codeLengths[i], 1) << i;
        EXPECT_LE(p.codeLengths[i], Packer::kMaxCodeLength) << i;
    }
    std::mt19937 rng(7);
    for (int size : {0, 1, 9, 500, kBlockPayload}) {
        std::vector<uint8_t> in(size);
        for (auto& b : in) b = static_cast<uint8_t>(rng());
        int bits = 0;
        std::vector<uint8_t> coded = Coded(p, in, &bits);
        std::vector<uint8_t> out(kBlockPayload);
        int n = p.Decode(coded.data(), static_cast<int>(coded.size()), bits, out.data(), kBlockPayload);
        ASSERT_EQ(n, size) << GetParam().name;
        out.resize(n);
        EXPECT_EQ(out, in) << GetParam().name << " size " << size;
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, PackerTables,
                         ::testing::Values(TableCase{"zero", AllZero}, TableCase{"text", TextLike},
                                           TableCase{"deep", TooDeep}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Packer, EqualWeightsGiveABalancedTreeWithTiesGoingLeft) {
    Packer p = Built(AllZero());
    for (int i = 0; i < 256; ++i) EXPECT_EQ(p.codeLengths[i], 8) << i;
    // Byte 0 sorts first and every tie goes left (bit 1).
    EXPECT_EQ(p.codes[0], 0xFFu);
}

// One byte value far ahead of the rest: every other value is inserted to
// the right of it, so its code is the single bit 1 (left first).
Table OneDominant() {
    Table t(256, 0);
    t[0] = 255;  // weight 256: more than the 255 others together
    return t;
}

struct PinnedCase {
    const char* name;
    Table (*make)();
    std::vector<uint8_t> in;
    int bits;
    std::vector<uint8_t> coded;
};

// Worked out by hand from the insertion rule, so that an encoder and a
// decoder that both changed the bit order (or the branch meaning) fail.
// Equal weights: value s takes branch j to the left exactly when bit j of s
// is 0, so its code is ~s, first branch in bit 0 (1 -> 0xFE, 0x80 -> 0x7F).
// One dominant value 0: it codes as the bit 1; value b >= 1 as 0 (right),
// then ~(b - 1) over 8 bits (9 bits); 0x80 is the shallow leaf right x 8.
// Stream 0,1,0,3,0x80,0,2 = 1 | 0 11111111 | 1 | 0 10111111 | 00000000 | 1
// | 0 01111111, packed from bit 0 of byte 0 on; the last code crosses the
// first 32-bit word.
const PinnedCase kPinned[] = {
    {"equal", AllZero, {0x01, 0x02, 0x80}, 24, {0xFE, 0xFD, 0x7F}},
    {"dominant", OneDominant, {0x00, 0x01, 0x00, 0x03, 0x80, 0x00, 0x02}, 38, {0xFD, 0xD7, 0x0F, 0x90, 0x3F}},
};

TEST(Packer, FixedInputsGiveTheirExactCodedBytes) {
    for (const PinnedCase& k : kPinned) {
        SCOPED_TRACE(k.name);
        Packer p = Built(k.make());
        int bits = 0;
        EXPECT_EQ(Coded(p, k.in, &bits), k.coded);
        EXPECT_EQ(bits, k.bits);
        std::vector<uint8_t> out(16);
        ASSERT_EQ(p.Decode(k.coded.data(), static_cast<int>(k.coded.size()), k.bits, out.data(), 16),
                  static_cast<int>(k.in.size()));
        out.resize(k.in.size());
        EXPECT_EQ(out, k.in);
    }
}

TEST(Packer, DecodeNeverReadsOrStoresPastItsBounds) {
    Packer p = Built(TextLike());
    std::vector<uint8_t> in(100, 'e');
    int bits = 0;
    std::vector<uint8_t> coded = Coded(p, in, &bits);
    std::vector<uint8_t> out(10, 0xAA);

    // A bit count beyond the bytes received is refused, not followed.
    EXPECT_EQ(p.Decode(coded.data(), static_cast<int>(coded.size()), static_cast<int>(coded.size()) * 8 + 1,
                       out.data(), 10),
              -1);
    // More symbols than room: counted, but only the capacity is stored.
    std::vector<uint8_t> guarded(12, 0xAA);
    EXPECT_EQ(p.Decode(coded.data(), static_cast<int>(coded.size()), bits, guarded.data(), 10), 100);
    EXPECT_EQ(guarded[10], 0xAA);
    EXPECT_EQ(guarded[9], 'e');
    // No tables: nothing decodes.
    EXPECT_EQ(Packer().Decode(coded.data(), static_cast<int>(coded.size()), bits, out.data(), 10), -1);
}

class PackerFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    }
    void TearDown() override { EXPECT_EQ(chdir(oldDir), 0); }

    ScratchDir dir;
    char oldDir[4096];
};

TEST_F(PackerFiles, StatisticsFilesRoundTripThroughTheDriver) {
    Packer source = Built(TextLike());
    source.SaveStatistics("Packer1.dat");
    source.SaveStatistics("Packer2.dat");

    CHLDriver driver(1);
    ASSERT_EQ(driver.InitCompressors(1, 2), 1);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(driver.GetPacker(1).codes[i], source.codes[i]) << i;

    std::vector<uint8_t> in(300, 'a');
    std::vector<uint32_t> words(in.size() + 1);
    int bits = driver.Pack(1, in.data(), static_cast<int>(in.size()), words.data());
    EXPECT_LT(driver.GetCompressionRatio(1), 100);
    EXPECT_EQ(driver.GetCompressionRatio(3), 100);
    std::vector<uint8_t> out(kBlockPayload);
    int n = driver.Unpack(1, reinterpret_cast<const uint8_t*>(words.data()), static_cast<int>(words.size() * 4), bits,
                          out.data(), kBlockPayload);
    ASSERT_EQ(n, 300);
    EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin()));
}

TEST_F(PackerFiles, AShortStatisticsFileIsRefused) {
    dir.Write("Packer1.dat", std::vector<uint8_t>(Packer::kStatisticsBytes - 1, 1));
    dir.Write("Packer2.dat", std::vector<uint8_t>(Packer::kStatisticsBytes, 1));
    Packer p;
    try {
        p.LoadStatistics("Packer1.dat");
        FAIL() << "a 1023-byte file loaded";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::endOfFile);
    }
    EXPECT_FALSE(p.HasTree());

    LogCapture log;
    CHLDriver driver(1);
    EXPECT_EQ(driver.InitCompressors(1, 2), 0);
    EXPECT_TRUE(log.Has("Unable to read statsitics files."));
}

TEST_F(PackerFiles, GatheredStatisticsAreSavedOnlyInGatherMode) {
    CHLDriver driver(1);
    EXPECT_EQ(driver.SaveCompressorsStatistics(), 0);
    ASSERT_EQ(driver.InitCompressors(1, 1), 1);
    std::vector<uint8_t> in = {7, 7, 7, 9};
    uint32_t words[8];
    // Gathering sends plain: the "coded" form is the bytes themselves.
    EXPECT_EQ(driver.Pack(1, in.data(), 4, words), 32);
    ASSERT_EQ(driver.SaveCompressorsStatistics(), 1);
    Packer back;
    back.LoadStatistics("Packer1.dat");
    EXPECT_EQ(back.counts[7], 3);
    EXPECT_EQ(back.counts[9], 1);
    EXPECT_EQ(back.counts[0], 0);
}

TEST_F(PackerFiles, StatisticsThatCannotBeWrittenAreReported) {
    std::filesystem::create_directory(dir / "Packer1.dat");  // the file cannot be created
    LogCapture log;
    CHLDriver driver(1);
    ASSERT_EQ(driver.InitCompressors(1, 1), 1);
    EXPECT_EQ(driver.SaveCompressorsStatistics(), 0);
    EXPECT_TRUE(log.Has("CHLDriver::SaveCompressorsStatistics().\nUnable to write statistics files.\n"));
}

TEST_F(PackerFiles, GatherModeUnpacksWholeBytesAndCountsThem) {
    CHLDriver driver(1);
    ASSERT_EQ(driver.InitCompressors(1, 1), 1);
    const uint8_t in[] = {5, 5, 6, 7};
    uint8_t out[4] = {};
    // 20 bits are two whole bytes; the rest of the third is not data.
    EXPECT_EQ(driver.Unpack(2, in, 4, 20, out, 4), 2);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(out[2], 0);
    // Counted in full, stored only up to the capacity.
    EXPECT_EQ(driver.Unpack(1, in, 4, 32, out, 1), 4);
    // More bits than bytes received: refused, nothing counted.
    EXPECT_EQ(driver.Unpack(1, in, 4, 40, out, 4), -1);
    EXPECT_EQ(driver.Unpack(3, in, 4, 32, out, 4), -1);

    ASSERT_EQ(driver.SaveCompressorsStatistics(), 1);
    Packer one, two;
    one.LoadStatistics("Packer1.dat");
    two.LoadStatistics("Packer2.dat");
    EXPECT_EQ(one.counts[5], 2);
    EXPECT_EQ(one.counts[7], 1);
    EXPECT_EQ(two.counts[5], 2);
    EXPECT_EQ(two.counts[6], 0);
}

}  // namespace
