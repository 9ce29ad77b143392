// The check value of save files, hero files and serial frames: the standard
// check value, and every length, start and split against the bit-at-a-time
// definition, so the folding path (64 bytes a step, then 16), the
// eight-bytes-a-step path and its byte tail agree.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/crc32.h"

namespace {

uint32_t BitwiseCrc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

TEST(Crc32, IsTheZlibCheckValue) {
    EXPECT_EQ(platform::Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(platform::Crc32("", 0), 0u);
}

TEST(Crc32, EveryLengthStartAndSplitMatchesTheDefinition) {
    std::vector<uint8_t> bytes(330);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 151 + 7);
    for (size_t start = 0; start < 8; ++start)
        for (size_t n = 0; start + n <= bytes.size(); ++n) {
            const uint8_t* p = bytes.data() + start;
            const uint32_t want = BitwiseCrc32(p, n);
            ASSERT_EQ(platform::Crc32(p, n), want) << "start " << start << " length " << n;
            for (size_t cut = 0; cut <= n; ++cut)
                ASSERT_EQ(platform::Crc32(p + cut, n - cut, platform::Crc32(p, cut)), want)
                    << "start " << start << " length " << n << " cut " << cut;
        }
}

}  // namespace
