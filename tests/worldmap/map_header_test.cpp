// The map list's header reader on files the kit writes in every version
// whose general block differs, and on damaged headers: each refused with a
// reason, none read past its bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unistd.h>

#include "platform/bytes.h"
#include "tools/kit/map_writer.h"
#include "tools/kit/output.h"
#include "worldmap/map_header.h"

namespace {

// Writes map files in memory from one fixed description, then checks that the header reader
// returns the same values, refuses damaged input with a telling reason, and answers alike for
// bytes and for a file. The description goes through kit::BuildMapFile, which can also report
// where each block landed; tests use those offsets to overwrite, cut or pad the bytes before
// reading them. The values expected in the tests repeat the literals set here, so both have to
// change together.
kit::MapDescription Map(uint32_t version) {
    kit::MapDescription m;
    m.version = version;
    m.width = 80;
    m.height = 64;
    m.tiles.assign(80 * 64, 0x100);
    m.altitudes.assign(80 * 64, 0);
    m.name = "Arena";
    m.playerSlots = 4;
    m.secondCount = 2;
    m.description = "Two rivers\nand a bridge";
    return m;
}

// Pass layout when a test needs to know where a block's header and data begin; the offsets hold
// for the bytes returned by the same call.
std::vector<uint8_t> Bytes(uint32_t version, std::vector<kit::MapBlockSpan>* layout = nullptr) {
    return kit::BuildMapFile(Map(version), {}, layout);
}

TEST(MapHeader, EveryVersionReadsItsOwnGeneralBlock) {
    // The thresholds where the block grows, each from both sides.
    for (uint32_t version : {1100u, 1149u, 1150u, 1159u, 1160u, 1229u, 1230u, 1299u, 1300u}) {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> bytes = Bytes(version);
        MapHeaderInfo info;
        std::string why;
        // Stops on a refusal, since the checks below would then compare an info that was not
        // filled.
        ASSERT_TRUE(ReadMapHeaderBytes(bytes.data(), bytes.size(), info, why)) << why;
        EXPECT_EQ(info.version, version);
        EXPECT_EQ(info.width, 80);
        EXPECT_EQ(info.height, 64);
        EXPECT_EQ(info.name, "Arena");
        EXPECT_EQ(info.players, 4);
        EXPECT_EQ(info.secondValue, 2);
        EXPECT_EQ(info.description, "Two rivers\nand a bridge");
    }
}

TEST(MapHeader, AGeneralBlockAfterOthersIsFoundByItsHeaders) {
    kit::MapWriteOptions options;
    // Blocks are written in this order, so the general block, id 0, comes last and the reader has
    // to step over blocks 1 and 2.
    options.blocks = {1, 2, 0};
    const std::vector<uint8_t> bytes = kit::BuildMapFile(Map(1300), options);
    MapHeaderInfo info;
    std::string why;
    ASSERT_TRUE(ReadMapHeaderBytes(bytes.data(), bytes.size(), info, why)) << why;
    EXPECT_EQ(info.name, "Arena");
}

TEST(MapHeader, TextsFillingTheirFieldsStopAtTheField) {
    std::vector<kit::MapBlockSpan> layout;
    std::vector<uint8_t> bytes = Bytes(1300, &layout);
    const size_t general = layout[0].data;
    // The name and the description without a NUL anywhere in their fields.
    const size_t name = general + 8 + 40 + 4 + 12 + 4;
    // The name starts 68 bytes into the block (8 + 40 + 4 + 12 + 4) and is 64 bytes wide, so bytes
    // 68 to 131 are filled and its neighbours stay intact.
    std::fill(bytes.begin() + name, bytes.begin() + name + 64, 'N');
    // The description is the last 512 bytes of the block, so counting back from the end avoids the
    // sizes of the fields between.
    const size_t description = general + layout[0].size - 512;
    std::fill(bytes.begin() + description, bytes.begin() + description + 512, 'D');
    MapHeaderInfo info;
    std::string why;
    ASSERT_TRUE(ReadMapHeaderBytes(bytes.data(), bytes.size(), info, why)) << why;
    EXPECT_EQ(info.name, std::string(64, 'N'));
    EXPECT_EQ(info.description, std::string(512, 'D'));
}

// The patches rely on the file header keeping its size at byte 4, the block count at 12 and the
// version at 16, and on a block header keeping its own size at 4, the data size at 8 and the block
// id at 12.
TEST(MapHeader, DamagedHeadersAreRefusedWithTheirReason) {
    std::vector<kit::MapBlockSpan> layout;
    const std::vector<uint8_t> good = Bytes(1300, &layout);
    const kit::MapBlockSpan g = layout[0];
    // The reason is looked up inside the reader's message, so a case passes only when the intended
    // check refuses the file.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"no text", [](auto& b) { b[0] = 'X'; }, "M7R"},
        {"short", [](auto& b) { b.resize(12); }, "shorter"},
        {"header size 0", [](auto& b) { platform::StoreLE32(b.data() + 4, 0); }, "file header size of 0"},
        {"header size huge", [](auto& b) { platform::StoreLE32(b.data() + 4, 0xFFFFFFF0u); }, "file header size"},
        {"one block", [](auto& b) { platform::StoreLE32(b.data() + 12, 1); }, "1 blocks"},
        {"version 1000", [](auto& b) { platform::StoreLE32(b.data() + 16, 1000); }, "version 1000"},
        {"version too new", [](auto& b) { platform::StoreLE32(b.data() + 16, 1301); }, "version 1301"},
        {"block header size", [&](auto& b) { platform::StoreLE32(b.data() + g.header + 4, 0); }, "gives its size"},
        {"block past the end", [&](auto& b) { platform::StoreLE32(b.data() + g.header + 8, 0x7FFFFFFF); },
         "more than the file"},
        {"general block short", [&](auto& b) { platform::StoreLE32(b.data() + g.header + 8, 100); },
         "the general block holds 100"},
        {"cut in a block header", [&](auto& b) { b.resize(g.header + 10); }, "runs past the end"},
        // Blocks before the general one are only stepped over, by their sizes.
        {"a block before it too long", [&](auto& b) {
             // Id 5 makes this a block to skip, and data as long as the whole file must overrun
             // it, because the data starts behind the headers.
             platform::StoreLE32(b.data() + g.header + 12, 5);
             platform::StoreLE32(b.data() + g.header + 8, static_cast<uint32_t>(b.size()));
         }, "more than the file"},
        {"no general block", [&](auto& b) { platform::StoreLE32(b.data() + g.header + 12, 99); }, "no general block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        MapHeaderInfo info;
        // A refused read must leave the caller's info alone; this marker would be lost if fields
        // were filled before the checks were done.
        info.name = "untouched";
        std::string why;
        EXPECT_FALSE(ReadMapHeaderBytes(bytes.data(), bytes.size(), info, why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(info.name, "untouched");
    }
}

TEST(MapHeader, AFileIsReadWithoutTheResourceLayerAndAMissingOneSaysSo) {
    // The process id keeps test runs at the same time from overwriting each other's file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("kestra-map-header-" + std::to_string(::getpid()) + ".alm"))
                                 .string();
    kit::WriteMapFile(path, Map(1230));
    MapHeaderInfo info;
    std::string why;
    EXPECT_TRUE(ReadMapHeaderFile(path, info, why)) << why;
    EXPECT_EQ(info.version, 1230u);
    std::filesystem::remove(path);
    EXPECT_FALSE(ReadMapHeaderFile(path, info, why));
    EXPECT_NE(why.find("cannot be opened"), std::string::npos) << why;
}

// The file reader takes the front of the file in one read: whatever lies
// inside it, across its end or past it reads as it does from the bytes.
TEST(MapHeader, AFileReadsAsItsBytesWhereverTheGeneralBlockLies) {
    kit::MapWriteOptions later;
    later.blocks = {1, 2, 0};
    std::vector<kit::MapBlockSpan> layout;
    const std::vector<uint8_t> first = Bytes(1300, &layout);
    // Cutting 100 bytes before this end lands inside the 512-byte description.
    const size_t generalEnd = layout[0].data + layout[0].size;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"general block first", first},
        {"general block after the others", kit::BuildMapFile(Map(1300), later)},
        {"cut inside the general block", {first.begin(), first.begin() + static_cast<long>(generalEnd - 100)}},
        {"cut in the first block header", {first.begin(), first.begin() + 30}},
        {"only the file header", {first.begin(), first.begin() + 20}},
    };
    // A block of padding in front puts the general block's header or its
    // bytes across the first read's end (1024 bytes in).
    const auto paddedBy = [&first](uint32_t padding) {
        // The new block goes in right behind the 20-byte file header: a 20-byte block header, then
        // padding - 20 bytes of data. A padding below 20 would make that size wrap around.
        std::vector<uint8_t> b = first;
        std::vector<uint8_t> block(padding, 0);
        platform::StoreLE32(block.data() + 4, 20);
        platform::StoreLE32(block.data() + 8, padding - 20);
        platform::StoreLE32(block.data() + 12, 77);
        b.insert(b.begin() + 20, block.begin(), block.end());
        // The file header counts the blocks, so the added one has to be counted too.
        platform::StoreLE32(b.data() + 12, platform::LoadLE32(b.data() + 12) + 1);
        return b;
    };
    // The general block's header now starts at 620 and its data at 640, so the data runs over byte
    // 1024.
    cases.push_back({"general block across the first read's end", paddedBy(600)});
    // Here the header itself takes bytes 1020 to 1039 and is split at 1024.
    cases.push_back({"general block header across the first read's end", paddedBy(1000)});

    const std::string path = (std::filesystem::temp_directory_path() /
                              ("kestra-map-header-front-" + std::to_string(::getpid()) + ".alm"))
                                 .string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kit::WriteOutputFile(path, c.bytes);
        MapHeaderInfo fromBytes, fromFile;
        std::string whyBytes, whyFile;
        // The result from the bytes is the yardstick: the file reader has to agree on success, on
        // the wording of the reason and on the fields.
        const bool okBytes = ReadMapHeaderBytes(c.bytes.data(), c.bytes.size(), fromBytes, whyBytes);
        EXPECT_EQ(ReadMapHeaderFile(path, fromFile, whyFile), okBytes);
        EXPECT_EQ(whyFile, whyBytes);
        EXPECT_EQ(fromFile.name, fromBytes.name);
        EXPECT_EQ(fromFile.description, fromBytes.description);
        EXPECT_EQ(fromFile.players, fromBytes.players);
    }
    std::filesystem::remove(path);
}

}  // namespace
