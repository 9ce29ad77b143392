// The campaign's block in a saved game, written into and read from the
// game's open file.
#include <cstring>
#include <functional>

#include "platform/file.h"
#include "scenario_fixture.h"

namespace scenario_test {
namespace {

// The sizes follow from 4-byte integers: 1024 variables make 4096 bytes, and 4 towns of 4 rows
// with 5 fields make 320. The record count therefore sits at 4416 and the first record at 4420.
constexpr size_t kVarsBytes = 4096;
constexpr size_t kShelvesBytes = 320;
constexpr size_t kCountAt = kVarsBytes + kShelvesBytes;
constexpr size_t kRecordsAt = kCountAt + 4;

// Writes little-endian, going through uint32_t so that negative values shift cleanly: -2 becomes
// FE FF FF FF. It overwrites in place and never grows the vector, so at + 4 must not exceed its
// size.
void PutInt(std::vector<uint8_t>& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

// Town 2 open, the second record of mission 20 open and current, and some
// values of every kind in the variables.
std::vector<uint8_t> MidCampaignBlock() {
    Api().ScenarioNewGame();
    Leave();
    Enter(SCENARIO_LOCATION_TOWN, 2);
    Api().ScenarioTalkTo(0x30140016);
    Api().ScenarioTalkTo(0x10000004);
    Enter(SCENARIO_LOCATION_MISSION, 20);
    Api().ScenarioSetVar(1023, -2);
    Api().ScenarioSetVar(300, 0x12345678);
    return SaveBlock();
}

TEST(SaveBlock, LayoutByteForByte) {
    const std::vector<uint8_t> b = MidCampaignBlock();
    // Two records of 24 bytes and the 4-byte index end the block at 4472. This is an ASSERT
    // because the slices taken below would run past the end of a shorter block.
    ASSERT_EQ(b.size(), kRecordsAt + 2 * 24 + 4);
    auto at = [&](size_t offset, std::initializer_list<uint8_t> bytes) {
        return std::vector<uint8_t>(b.begin() + long(offset), b.begin() + long(offset + bytes.size())) ==
               std::vector<uint8_t>(bytes);
    };
    EXPECT_TRUE(at(300 * 4, {0x78, 0x56, 0x34, 0x12}));
    EXPECT_TRUE(at(768 * 4, {20, 0, 0, 0}));
    EXPECT_TRUE(at(1023 * 4, {0xFE, 0xFF, 0xFF, 0xFF}));
    // Town 2, row 1: min, max, count, stack bound, mask.
    EXPECT_TRUE(at(kVarsBytes + (2 * 4 + 1) * 20,
                   {0, 0, 0, 0, 0xB8, 0x0B, 0, 0, 20, 0, 0, 0, 1, 0, 0, 0, 0x04, 0xD3, 0xC3, 0x2B}));
    EXPECT_TRUE(at(kCountAt, {2, 0, 0, 0}));
    // Each record: id, then type, then the rectangle.
    EXPECT_TRUE(at(kRecordsAt, {2, 0, 0, 0, 2, 0, 0, 0, 0x72, 1, 0, 0, 0x31, 1, 0, 0, 0x72, 1, 0, 0, 0x31, 1, 0, 0}));
    // 0xD2 is 210 and 0x0104 is 260. The rectangle is a single point, with right equal to left and
    // bottom equal to top.
    EXPECT_TRUE(at(kRecordsAt + 24,
                   {20, 0, 0, 0, 1, 0, 0, 0, 0xD2, 0, 0, 0, 0x04, 1, 0, 0, 0xD2, 0, 0, 0, 0x04, 1, 0, 0}));
    // The index of the current location counts from 0 within the open list, so 1 means mission 20.
    EXPECT_TRUE(at(kRecordsAt + 48, {1, 0, 0, 0}));
}

TEST(SaveBlock, SaveThenLoadInsideTheGamesFile) {
    const std::vector<uint8_t> block = MidCampaignBlock();
    CMemFile file;
    file.Write("GAME", 4);
    Api().ScenarioSave(&file);
    file.Write("TAIL", 4);

    // Moves the running campaign away from the saved one, so that anything the load fails to
    // restore shows up in the comparison.
    Api().ScenarioNewGame();
    Api().ScenarioSetVar(300, 1);
    file.Seek(4, CFile::begin);
    ASSERT_EQ(Api().ScenarioLoad(&file), 1);
    // The load starts at the file's current position and must consume exactly its own block,
    // leaving the file at the start of TAIL.
    EXPECT_EQ(file.GetPosition(), 4 + block.size());
    EXPECT_EQ(SaveBlock(), block);

    EXPECT_EQ(OpenList(), "T2 M20");
    EXPECT_EQ(Describe(Api().ScenarioGetAllLocations()), "T2 M10 M20 M30");
    const CScenarioLocation* here = Api().ScenarioGetCurrentLocation();
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(here, Api().ScenarioGetAvailableLocations()->items[1]);
    EXPECT_EQ(here->id, 20);
    // The left edge tells which record of mission 20 came back, since the id alone would not.
    EXPECT_EQ(here->position.left, 210);
    EXPECT_EQ(Api().ScenarioGetVar(515), 1);

    // The loaded game goes on like the saved one.
    Api().ScenarioTalkTo(0x30140016);
    // Mission 20 is already open, so the same talk must not list it a second time.
    EXPECT_EQ(OpenList(), "T2 M20");
    EXPECT_EQ(Leave(), -1);
    EXPECT_EQ(OpenList(), "T2");
    EXPECT_EQ(Api().ScenarioGetVar(768), 30);
}

TEST(SaveBlock, LoadingTwiceReplacesTheFirstLoad) {
    const std::vector<uint8_t> block = MidCampaignBlock();
    for (int i = 0; i < 3; ++i) {
        // Each pass reads the block from a new file. A load that appended to the open list would
        // show repeated entries after the loop.
        CMemFile file(block);
        ASSERT_EQ(Api().ScenarioLoad(&file), 1);
    }
    EXPECT_EQ(OpenList(), "T2 M20");
    EXPECT_EQ(SaveBlock(), block);
}

TEST(SaveBlock, WithoutACurrentLocationTheFirstOpenOneBecomesCurrent) {
    Api().ScenarioNewGame();
    Leave();
    Api().ScenarioTalkTo(0x30140016);
    const std::vector<uint8_t> block = SaveBlock();
    // The block has no mark for "nothing current": the index is written as 0, the same as for the
    // first record. That is why the load below makes town 2 current.
    EXPECT_EQ(Decode(block).currentIndex, 0);
    CMemFile file(block);
    ASSERT_EQ(Api().ScenarioLoad(&file), 1);
    ASSERT_NE(Api().ScenarioGetCurrentLocation(), nullptr);
    EXPECT_EQ(Api().ScenarioGetCurrentLocation()->type, SCENARIO_LOCATION_TOWN);
    EXPECT_EQ(Api().ScenarioGetCurrentLocation()->id, 2);
}

TEST(SaveBlock, AnEmptyListLoadsWithNothingCurrent) {
    std::vector<uint8_t> block = MidCampaignBlock();
    // With no records the index follows the count directly, so the block ends at 4424 and the
    // index takes the place where the first record began.
    block.resize(kRecordsAt + 4);
    PutInt(block, kCountAt, 0);
    PutInt(block, kRecordsAt, 0);
    CMemFile file(block);
    ASSERT_EQ(Api().ScenarioLoad(&file), 1);
    EXPECT_EQ(OpenList(), "");
    EXPECT_EQ(Api().ScenarioGetCurrentLocation(), nullptr);
    EXPECT_EQ(SaveBlock(), block);
}

struct Damage {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> apply;
};

TEST(SaveBlock, DamagedBlocksAreRefusedAndChangeNothing) {
    // Both helpers capture their arguments by value, because the lambdas they return run long
    // after the call that made them.
    auto cut = [](size_t size) { return [size](std::vector<uint8_t>& b) { b.resize(size); }; };
    auto set = [](size_t at, int32_t v) { return [at, v](std::vector<uint8_t>& b) { PutInt(b, at, v); }; };
    const size_t second = kRecordsAt + 24;
    const size_t index = kRecordsAt + 48;
    // Each entry breaks one rule of an otherwise good block. With two records only the indices 0
    // and 1 are valid, and a count of 3 would need 4496 bytes where there are 4472.
    const Damage damages[] = {
        {"an empty file", cut(0)},
        {"cut in the variables", cut(100)},
        {"cut before the count", cut(kCountAt)},
        {"cut in the records", cut(kRecordsAt + 30)},
        {"cut before the index", cut(index)},
        {"cut in the index", cut(index + 2)},
        {"a negative count", set(kCountAt, -1)},
        {"more records than locations", set(kCountAt, 40)},
        {"a huge count", set(kCountAt, 0x7FFFFFFF)},
        {"a count past the data", set(kCountAt, 3)},
        {"the index at the count", set(index, 2)},
        {"a negative index", set(index, -1)},
        {"an index with an empty list",
         [](std::vector<uint8_t>& b) {
             PutInt(b, kCountAt, 0);
             b.resize(kRecordsAt + 4);
             // After the cut these four bytes still hold the id of the old first record. They are
             // now read as the index, and an empty list accepts only 0.
             PutInt(b, kRecordsAt, 1);
         }},
        {"type 0", set(second + 4, 0)},
        {"type 3", set(second + 4, 3)},
        {"town 4", [&](std::vector<uint8_t>& b) { PutInt(b, second, 4), PutInt(b, second + 4, 2); }},
        {"mission 11", set(second, 11)},
        {"type before id", [&](std::vector<uint8_t>& b) { PutInt(b, second, 1), PutInt(b, second + 4, 20); }},
        {"a location twice",
         [&](std::vector<uint8_t>& b) { std::memcpy(&b[second], &b[kRecordsAt], 24); }},
    };
    const std::vector<uint8_t> good = MidCampaignBlock();
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> bad = good;
        d.apply(bad);
        // A different campaign is running when the damaged block arrives.
        Api().ScenarioNewGame();
        Leave();
        // The damaged block holds 0x12345678 here, so a load that copied the variables before
        // finding the damage would be noticed.
        Api().ScenarioSetVar(300, 9);
        const std::vector<uint8_t> before = SaveBlock();
        const CScenarioLocation* here = Api().ScenarioGetCurrentLocation();
        // The list and its first record are held by pointer across the failed load. A load that
        // rebuilt them with equal contents would still fail the checks on these addresses.
        const ScenarioLocationList* open = Api().ScenarioGetAvailableLocations();
        const CScenarioLocation* first = open->items[0];

        CMemFile file(bad);
        EXPECT_EQ(Api().ScenarioLoad(&file), 0);
        EXPECT_EQ(SaveBlock(), before);
        EXPECT_EQ(Api().ScenarioGetCurrentLocation(), here);
        ASSERT_EQ(open->count, 1);
        EXPECT_EQ(open->items[0], first);
    }
    EXPECT_EQ(Api().ScenarioLoad(nullptr), 0);
}

}  // namespace
}  // namespace scenario_test
