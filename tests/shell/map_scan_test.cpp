// The map list's records and its worker thread over folders of maps the kit
// writes: which maps are listed and how their rows read, damaged headers
// skipped with their names in the log, and a stop in the middle of a scan
// that waits for the file being read and leaves no record behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/bytes.h"
#include "platform/log.h"
#include "shell/map_select.h"
#include "tools/kit/map_writer.h"

namespace {

namespace fs = std::filesystem;

kit::MapDescription NetMap(const std::string& name, int32_t players) {
    kit::MapDescription m;
    m.width = 80;
    m.height = 64;
    m.tiles.assign(80 * 64, 0x30);
    m.altitudes.assign(80 * 64, 0);
    m.name = name;
    m.playerSlots = players;
    m.secondCount = 2;
    m.description = "A map\nfor " + std::to_string(players);
    return m;
}

class MapScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = (fs::temp_directory_path() / ("kestra-map-scan-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                   .string();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        previous_ = platform::SetLogSink([this](platform::LogLevel, const std::string& text) {
            std::lock_guard<std::mutex> guard(logMutex_);
            log_.push_back(text);
        });
    }
    void TearDown() override {
        platform::SetLogSink(previous_);
        fs::remove_all(dir_);
    }
    void Write(const std::string& file, const kit::MapDescription& m) { kit::WriteMapFile(dir_ + "/" + file, m); }
    void WriteBytes(const std::string& file, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir_ + "/" + file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                   static_cast<std::streamsize>(bytes.size()));
    }
    // Every record the scan hands over, taken on the worker's thread.
    std::vector<std::unique_ptr<shell::CMapInfo>> ScanAll() {
        std::mutex m;
        std::vector<std::unique_ptr<shell::CMapInfo>> out;
        shell::CMapScanner scanner;
        EXPECT_TRUE(scanner.Start(dir_, [&](shell::CMapInfo* info) {
            std::lock_guard<std::mutex> guard(m);
            out.emplace_back(info);
        }));
        // Stop waits for the scan; with nothing signalled before the end it
        // has read every file.
        while (scanner.Examined() < Files()) platform::Sleep(1);
        scanner.Stop();
        return out;
    }
    size_t Files() const {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir_)) n += e.is_regular_file() && e.path().extension() == ".alm";
        return n;
    }
    std::vector<std::string> Log() {
        std::lock_guard<std::mutex> guard(logMutex_);
        return log_;
    }

    std::string dir_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
    platform::LogSink previous_;
};

TEST_F(MapScanTest, NetworkMapsAreListedWithTheirRowsAndTheOthersLeftOut) {
    Write("arena.alm", NetMap("Arena", 4));
    Write("duel.alm", NetMap("", 2));      // listed under its file name
    Write("solo.alm", NetMap("Solo", 1));  // one player: not offered
    kit::MapDescription plain = NetMap("Plain", 3);
    plain.description.clear();  // the title stands in
    Write("plain.alm", plain);
    WriteBytes("notes.alm", {'h', 'e', 'l', 'l', 'o'});
    fs::create_directories(dir_ + "/folder.alm");

    const auto maps = ScanAll();
    std::vector<std::string> rows, descriptions;
    for (const auto& m : maps) {
        rows.push_back(shell::MapRowText(*m));
        descriptions.push_back(m->description);
    }
    // In the directory's order, one by one.
    EXPECT_EQ(rows, (std::vector<std::string>{"Arena#64x48#4#2", "duel.alm#64x48#2#2", "Plain#64x48#3#2"}));
    EXPECT_EQ(descriptions, (std::vector<std::string>{"A map#for 4", "A map#for 2", "Plain"}));
    // The file that is no map is named in the log; the one-player map is not damage.
    const auto log = Log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.find("notes.alm") != std::string::npos && l.find("shorter") != std::string::npos;
    })) << ::testing::PrintToString(log);
    EXPECT_FALSE(std::any_of(log.begin(), log.end(),
                             [](const std::string& l) { return l.find("solo.alm") != std::string::npos; }));
}

TEST_F(MapScanTest, DamagedHeadersAreSkippedByNameAndTheScanGoesOn) {
    std::vector<kit::MapBlockSpan> layout;
    std::vector<uint8_t> bytes = kit::BuildMapFile(NetMap("Broken", 4), {}, &layout);
    // The general block claims more bytes than the file has.
    platform::StoreLE32(bytes.data() + layout[0].header + 8, 0x7FFFFFF0u);
    WriteBytes("a-broken.alm", bytes);
    std::vector<uint8_t> zero = kit::BuildMapFile(NetMap("Zero", 4), {}, &layout);
    platform::StoreLE32(zero.data() + 4, 0);
    WriteBytes("b-zero.alm", zero);
    Write("c-fine.alm", NetMap("Fine", 2));

    const auto maps = ScanAll();
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0]->title, "Fine");
    const auto log = Log();
    for (const char* name : {"a-broken.alm", "b-zero.alm"})
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [name](const std::string& l) {
            return l.find(name) != std::string::npos;
        })) << name << ": " << ::testing::PrintToString(log);
}

TEST_F(MapScanTest, AStopInTheMiddleEndsTheScanAfterTheCurrentFile) {
    for (int i = 0; i < 200; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "net%03d.alm", i);
        Write(name, NetMap("Map " + std::to_string(i), 2 + i % 3));
    }
    std::atomic<int> received{0};
    std::mutex m;
    std::vector<std::unique_ptr<shell::CMapInfo>> owned;
    shell::CMapScanner scanner;
    ASSERT_TRUE(scanner.Start(dir_, [&](shell::CMapInfo* info) {
        {
            std::lock_guard<std::mutex> guard(m);
            owned.emplace_back(info);
        }
        ++received;
        // A slow receiver: the stop surely comes while files remain.
        platform::Sleep(2);
    }));
    while (received.load() == 0) platform::Sleep(1);
    scanner.Stop();
    EXPECT_FALSE(scanner.Running());
    const int atStop = received.load();
    EXPECT_LT(scanner.Examined(), 200u);
    EXPECT_EQ(static_cast<size_t>(atStop), scanner.Examined());
    // Nothing arrives once Stop has returned.
    platform::Sleep(20);
    EXPECT_EQ(received.load(), atStop);
    // A scanner stops again, and starts again from the first file.
    scanner.Stop();
    owned.clear();
    received = 0;
    ASSERT_TRUE(scanner.Start(dir_, [&](shell::CMapInfo* info) {
        std::lock_guard<std::mutex> guard(m);
        owned.emplace_back(info);
        ++received;
    }));
    while (scanner.Examined() < 200) platform::Sleep(1);
    scanner.Stop();
    EXPECT_EQ(received.load(), 200);
    EXPECT_EQ(owned.front()->title, "Map 0");
}

}  // namespace
