// The player's records: the hall of fame file read back as written, damaged
// files refused (kept aside, the default hall in their place), the order
// the hall keeps, the score of a finished campaign, and the docs block of
// a saved game.
#include "shell/core/player_records.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/log.h"
#include "resources/random.h"
#include "resources/text_table.h"

namespace fs = std::filesystem;
using namespace shell;

namespace {

std::vector<uint8_t> Ints(std::initializer_list<int32_t> values) {
    std::vector<uint8_t> out;
    for (int32_t v : values) {
        uint8_t b[4];
        platform::StoreLE32(b, static_cast<uint32_t>(v));
        out.insert(out.end(), b, b + 4);
    }
    return out;
}
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<std::string> Names(const std::vector<CFameEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

class FameFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kestra-fame-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "famehall.dat").string();
        // The default hall's names: main text lines 263 to 272.
        std::string text;
        for (int i = 0; i < 280; ++i) text += "line" + std::to_string(i) + "\r\n";
        g_mainText.LoadFromBytes(std::vector<char>(text.begin(), text.end()), "main.txt");
        previousSink_ = platform::SetLogSink([this](platform::LogLevel, const std::string& t) { log_.push_back(t); });
    }
    void TearDown() override {
        platform::SetLogSink(previousSink_);
        g_mainText.Free();
        fs::remove_all(dir_);
    }
    void Write(const std::vector<uint8_t>& bytes) {
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static std::vector<uint8_t> Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void ExpectDefaultHall(const CPlayerRecords& r) {
        ASSERT_EQ(r.FameEntries().size(), 10u);
        for (int i = 0; i < 9; ++i) {
            const CFameEntry& e = r.FameEntries()[size_t(i)];
            EXPECT_EQ(e.name, "line" + std::to_string(263 + i));
            EXPECT_GE(e.score, 70000 - 7000 * i);
            EXPECT_LT(e.score, 70000 - 7000 * i + 5000);
        }
        EXPECT_EQ(r.FameEntries()[9].name, "line272");
        EXPECT_EQ(r.FameEntries()[9].score, 0);
    }

    fs::path dir_;
    std::string path_;
    std::vector<std::string> log_;
    platform::LogSink previousSink_;
};

}  // namespace

TEST_F(FameFile, WhatIsWrittenReadsBackEntryForEntry) {
    CPlayerRecords written;
    written.SetFameEntries({{"Aldric", 1234567, {7, -3}},  // reserved values travel unchanged
                            {"", 0, {0, 0}},
                            {std::string(1023, 'x'), -5, {0, 0}},  // the longest name a file may hold
                            {"Zed", INT32_MAX, {0, 0}}});
    ASSERT_TRUE(written.WriteFameFile(path_));
    EXPECT_FALSE(fs::exists(path_ + ".new")) << "the temporary file is renamed";

    CPlayerRecords read;
    read.ReadFameFile(path_);
    ASSERT_EQ(read.FameEntries().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const CFameEntry &a = written.FameEntries()[i], &b = read.FameEntries()[i];
        EXPECT_EQ(a.name, b.name) << i;
        EXPECT_EQ(a.score, b.score) << i;
        EXPECT_EQ(a.reserved[0], b.reserved[0]) << i;
        EXPECT_EQ(a.reserved[1], b.reserved[1]) << i;
    }
    // The layout itself: n, then L, the name and its 0, score, reserved, reserved.
    CPlayerRecords one;
    one.SetFameEntries({{"Ab", 258, {1, 2}}});
    ASSERT_TRUE(one.WriteFameFile(path_));
    EXPECT_EQ(Read(path_), Ints({1, 3}) + Bytes(std::string("Ab\0", 3)) + Ints({258, 1, 2}));
}

TEST_F(FameFile, ADamagedFileIsKeptAsideAndTheDefaultHallTakesItsPlace) {
    const std::vector<uint8_t> oneEntry = Ints({1, 4}) + Bytes(std::string("Bob\0", 4)) + Ints({10, 0, 0});
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"shorter than its count", {1, 0}},
        {"a negative count", Ints({-1})},
        {"a count no hall has", Ints({0x7FFFFFFF})},
        {"a name length of 0", Ints({1, 0, 10, 0, 0})},
        {"a name longer than the reader's buffer", Ints({1, 1025}) + std::vector<uint8_t>(1025, 'a') + Ints({1, 0, 0})},
        {"a negative name length", Ints({1, -4, 10, 0, 0})},
        {"a name past the end of the file", Ints({1, 100}) + Bytes("short")},
        {"cut inside the score", Ints({1, 4}) + Bytes(std::string("Bob\0", 4)) + std::vector<uint8_t>{1, 2}},
        {"cut inside the reserved values", Ints({1, 4}) + Bytes(std::string("Bob\0", 4)) + Ints({10, 0})},
        {"fewer entries than its count", Ints({2}) + std::vector<uint8_t>(oneEntry.begin() + 4, oneEntry.end())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CFameEntry> parsed{{"kept", 1, {0, 0}}};
        std::string error;
        EXPECT_FALSE(ParseFameFile(c.bytes.data(), c.bytes.size(), parsed, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(Names(parsed), std::vector<std::string>{"kept"}) << "a refused file changes nothing";

        fs::remove(path_ + ".damaged");
        Write(c.bytes);
        log_.clear();
        CPlayerRecords r;
        r.ReadFameFile(path_);
        ExpectDefaultHall(r);
        EXPECT_EQ(Read(path_ + ".damaged"), c.bytes) << "the damaged file is kept as it was";
        EXPECT_FALSE(fs::exists(path_));
        ASSERT_EQ(log_.size(), 1u);
        EXPECT_NE(log_[0].find(path_), std::string::npos) << log_[0];
    }
    // A hall with a megabyte after it is no file the program wrote.
    fs::remove(path_ + ".damaged");
    Write(oneEntry + std::vector<uint8_t>(1100000, 0));
    CPlayerRecords huge;
    huge.ReadFameFile(path_);
    ExpectDefaultHall(huge);
    EXPECT_TRUE(fs::exists(path_ + ".damaged"));
    // The same file whole is read.
    Write(oneEntry);
    CPlayerRecords r;
    r.ReadFameFile(path_);
    EXPECT_EQ(Names(r.FameEntries()), std::vector<std::string>{"Bob"});
}

TEST_F(FameFile, NoFileOrAnEmptyOneGivesTheDefaultHallACountOfNoneAnEmptyHall) {
    CPlayerRecords missing;
    missing.ReadFameFile(path_);
    ExpectDefaultHall(missing);

    Write({});
    CPlayerRecords empty;
    empty.ReadFameFile(path_);
    ExpectDefaultHall(empty);

    Write(Ints({0}));
    CPlayerRecords none;
    none.ReadFameFile(path_);
    EXPECT_TRUE(none.FameEntries().empty());
    EXPECT_TRUE(log_.empty());
}

TEST_F(FameFile, AFailedWriteLeavesTheLastHallWholeAndSaysSo) {
    CPlayerRecords old;
    old.SetFameEntries({{"Old", 5, {0, 0}}});
    ASSERT_TRUE(old.WriteFameFile(path_));
    const std::vector<uint8_t> before = Read(path_);
    // The temporary file cannot be made: a folder stands in its place.
    fs::create_directories(path_ + ".new");
    CPlayerRecords now;
    now.SetFameEntries({{"New", 9, {0, 0}}});
    log_.clear();
    EXPECT_FALSE(now.WriteFameFile(path_));
    EXPECT_EQ(Read(path_), before);
    EXPECT_EQ(log_.size(), 1u);
}

TEST(FameOrder, ANewEntryStandsBeforeTheFirstItBeatsOrTiesAndTheTenthFallsOut) {
    const auto hall = [](std::vector<int32_t> scores) {
        CPlayerRecords r;
        std::vector<CFameEntry> entries;
        for (size_t i = 0; i < scores.size(); ++i) entries.push_back({"old" + std::to_string(i), scores[i], {0, 0}});
        r.SetFameEntries(entries);
        return r;
    };
    const struct {
        const char* what;
        std::vector<int32_t> before;
        int32_t score;
        std::vector<std::string> after;
    } cases[] = {
        {"into an empty hall", {}, 5, {"new"}},
        {"a tie stands before the old entry", {30, 20, 10}, 20, {"old0", "new", "old1", "old2"}},
        {"below every entry", {30, 20}, 1, {"old0", "old1", "new"}},
        {"above every entry", {30, 20}, 99, {"new", "old0", "old1"}},
        {"equal to the tenth: the new one is tenth, the old tenth falls out",
         {90, 80, 70, 60, 50, 40, 30, 20, 10, 5},
         5,
         {"old0", "old1", "old2", "old3", "old4", "old5", "old6", "old7", "old8", "new"}},
        {"below the tenth of a full hall: it does not stay",
         {90, 80, 70, 60, 50, 40, 30, 20, 10, 5},
         4,
         {"old0", "old1", "old2", "old3", "old4", "old5", "old6", "old7", "old8", "old9"}},
        {"a hall of twelve from a file is cut to ten by the next entry",
         {120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10},
         115,
         {"old0", "new", "old1", "old2", "old3", "old4", "old5", "old6", "old7", "old8"}},
    };
    for (const auto& c : cases) {
        CPlayerRecords r = hall(c.before);
        r.AddFameEntry({"new", c.score, {0, 0}});
        EXPECT_EQ(Names(r.FameEntries()), c.after) << c.what;
    }
}

TEST(FameOrder, TheDefaultHallStandsInTheOrderOfItsLines) {
    std::string text;
    for (int i = 0; i < 273; ++i) text += "name" + std::to_string(i) + "\r\n";
    g_mainText.LoadFromBytes(std::vector<char>(text.begin(), text.end()), "main.txt");
    for (uint32_t seed : {1u, 77u, 123456u}) {
        SeedRandomWith(seed);
        CPlayerRecords r;
        r.SetDefaultFame();
        std::vector<std::string> expected;
        for (int i = 263; i <= 272; ++i) expected.push_back("name" + std::to_string(i));
        EXPECT_EQ(Names(r.FameEntries()), expected) << seed;
    }
    g_mainText.Free();
}

TEST(FameScoreTest, KillsTimesExperiencePerPlayTimeHeldInside32Bits) {
    const struct {
        int32_t kills;
        int64_t experience;
        int32_t playTime;
        int32_t score;
    } cases[] = {
        {20, 4000, 8, 1000},            // 20 x 4000 / 80
        {3, 500000, 0, 3},              // no play time: experience / 500000
        {7, 400000, 0, 5},              // 5.6, truncated
        {0, 123456789, 3, 0},
        {INT32_MAX, 1000000000000, 1, INT32_MAX},  // far past 32 bits: held at the top
    };
    for (const auto& c : cases)
        EXPECT_EQ(FameScore(c.kills, c.experience, c.playTime), c.score)
            << c.kills << " kills, " << c.experience << " experience, " << c.playTime << " play time";
    CPlayerRecords r;
    r.AddPlayTime(8);
    for (int i = 0; i < 20; ++i) r.AddKill();
    r.AddCurrentHero("Hero", 4000);
    ASSERT_EQ(r.FameEntries().size(), 1u);
    EXPECT_EQ(r.FameEntries()[0].score, 1000);
}

TEST(DocsBlock, ASavedGamesPagesAndCountersComeBackExactly) {
    CPlayerRecords saved;
    EXPECT_EQ(saved.AddDocPage(1), 1);
    EXPECT_EQ(saved.AddDocPage(1), 0) << "a text page is listed once";
    EXPECT_EQ(saved.AddDocPage(4), 1);
    saved.AddPlayTime(12);
    saved.AddKill();
    const std::vector<uint8_t> block = saved.WriteDocs();
    EXPECT_EQ(block, Ints({2, 1, 1, 4, 1, 12, 1}));

    CPlayerRecords loaded;
    loaded.AddDocPage(9);
    size_t used = 0;
    std::string error;
    const std::vector<uint8_t> withMore = block + Ints({55});
    ASSERT_TRUE(loaded.ReadDocs(withMore.data(), withMore.size(), used, error)) << error;
    EXPECT_EQ(used, block.size());
    ASSERT_EQ(loaded.DocPages().size(), 2u);
    EXPECT_EQ(loaded.DocPages()[0].id, 1);
    EXPECT_EQ(loaded.DocPages()[1].id, 4);
    EXPECT_EQ(loaded.PlayTime(), 12);
    EXPECT_EQ(loaded.Kills(), 1);

    for (const std::vector<uint8_t>& bad : {Ints({-1, 0, 0}), Ints({5000000}), Ints({2, 1, 1, 4}), Ints({0, 3})}) {
        CPlayerRecords r;
        r.AddDocPage(1);
        EXPECT_FALSE(r.ReadDocs(bad.data(), bad.size(), used, error));
        ASSERT_EQ(r.DocPages().size(), 1u) << "a refused block changes nothing";
    }
}

TEST(PlayerRecords, CountersGrowStopAtTheirEndAndResetWithoutTheLevel) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    shell::CPlayerRecords r;
    EXPECT_EQ(r.GetLevel(), 0);
    r.SetLevel(2);
    r.AddPlayTime(8);  // a mission of 128 turns
    r.AddPlayTime(3);
    for (int i = 0; i < 20; ++i) r.AddKill();
    EXPECT_EQ(r.PlayTime(), 11);
    EXPECT_EQ(r.Kills(), 20);

    // A long campaign does not wrap into a negative score.
    r.AddPlayTime(kMax);
    EXPECT_EQ(r.PlayTime(), kMax);
    r.AddPlayTime(-5);
    EXPECT_EQ(r.PlayTime(), kMax - 5);

    r.ResetCounters();
    EXPECT_EQ(r.PlayTime(), 0);
    EXPECT_EQ(r.Kills(), 0);
    EXPECT_EQ(r.GetLevel(), 2);
}
