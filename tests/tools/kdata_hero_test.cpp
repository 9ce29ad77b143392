// kdata's hero and save commands as a person runs them.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/crc32.h"
#include "platform/file.h"
#include "resources/rle.h"
#include "server/hero_file.h"
#include "tests/resources/res_fixture.h"
#include "tests/support/run_kdata.h"

namespace {

using B = std::vector<uint8_t>;

TEST(KdataHero, TheDemoHeroIsBuiltAndDumpedBack) {
    res_test::TempDir dir;
    const std::string source = std::string(std::getenv("KESTRA_SOURCE_DIR")) + "/data/heroes/demo_hero.json";
    auto run = test_support::RunKdata(dir.Path(), {"hero", "build", source, "demo.k2c"});
    ASSERT_EQ(run.status, 0) << run.err;
    const B file = platform::ReadWholeFile(dir.Path() + "/demo.k2c");
    HeroFileReader reader;
    std::string error;
    // Read answers 1 for success. The blocks it hands out are pointers, so they are asserted
    // non-null together before the lines below look through them.
    ASSERT_EQ(reader.Read(file.data(), file.size(), &error), 1) << error;
    ASSERT_TRUE(reader.header && reader.statistics && reader.equipment && reader.backpack && reader.campaign);
    EXPECT_EQ(reader.header->Name(), "Demo");
    EXPECT_EQ(reader.statistics->money, 500);
    // 0x0E is binary 1110: bits 1, 2 and 3 are set and bit 0 is clear.
    EXPECT_EQ(reader.statistics->spellMask, 0x0Eu);

    run = test_support::RunKdata(dir.Path(), {"hero", "dump", "demo.k2c"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The dump is searched as plain text, so the single space after each colon is part of what is
    // expected.
    for (const char* text : {"\"name\": \"Demo\"", "\"money\": 500", "\"backpack\""})
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
}

TEST(KdataSave, InfoShowsTheHeaderSizesAndTrailer) {
    // A server part of tick 5, cycle 1 and the map "m.alm", as the server
    // writes it: the image, the random states and its check value, packed.
    B image = {5, 0, 0, 0, 1, 0, 0, 0, 5, 'm', '.', 'a', 'l', 'm'};
    // The image so far is 14 bytes: two little-endian numbers, then the name's length 5 and its
    // letters. These eight bytes follow, and the first four read low byte first give the
    // 0x44332211 expected below.
    for (uint8_t b : {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}) image.push_back(b);
    const uint32_t check = platform::Crc32(image.data(), image.size());
    // The check value is taken over the 22 bytes before it and must be computed before its own
    // bytes are appended, low byte first. That makes 26 bytes.
    for (int k = 0; k < 4; ++k) image.push_back(static_cast<uint8_t>(check >> (8 * k)));
    // Packing works on 16-bit words, so the image must have an even length: 26 bytes make 13
    // words. With an odd length the division would drop the last byte.
    std::vector<uint16_t> words(image.size() / 2);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(image[2 * i] | image[2 * i + 1] << 8);
    const B packed = PackRleWords(words.data(), words.size());
    // The total file size stands at offset 4 and the packed size at offset 12. Both are written as
    // one byte with zeros above it, so this holds only while 16 plus the packed size stays below
    // 256.
    const uint8_t head[16] = {0x42, 0x73, 0x67, 0x26, static_cast<uint8_t>(16 + packed.size()), 0, 0, 0,
                              0x02, 0, 0xAD, 0x0B, static_cast<uint8_t>(packed.size()), 0, 0, 0};
    B file(head, head + 16);
    file.resize(16 + packed.size());
    std::copy(packed.begin(), packed.end(), file.begin() + 16);
    res_test::TempDir dir;
    dir.Write("game1.sav", file);
    const auto run = test_support::RunKdata(dir.Path(), {"save", "info", "game1.sav"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* text : {"\"tick\": 5", "\"cycle\": 1", "\"map\": \"m.alm\"", "\"randomState\": \"0x44332211\"",
                             "\"multiplayerBlock\": false"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
}

}  // namespace
