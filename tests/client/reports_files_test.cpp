// The map name and the file transfer: an offer, chunks written beside the
// data, the requests that follow, and names and chunks the client refuses.
#include "tests/client/reports_fixture.h"

#include <filesystem>
#include <fstream>

#include "net/commands.h"
#include "net/hl_driver.h"
#include "tests/support/run_kdata.h"

using namespace client_test;

namespace {

class Files : public ReportsTest {
protected:
    void SetUp() override {
        ReportsTest::SetUp();
        g_serverDriver.ConnectLocal(&g_clientDriver);
        g_clientDriver.ConnectLocal(&g_serverDriver);
        g_serverDriver.Pump();
        g_clientDriver.Pump();
        g_downloadDirectory = dir.Path() + "downloads";
        std::filesystem::create_directories(g_downloadDirectory);
        g_reportHooks.showProgress = [this](const std::string&, int percent) { progress.push_back(percent); };
        Requests();
    }
    void TearDown() override {
        g_downloadDirectory.clear();
        Requests();
        ReportsTest::TearDown();
    }
    // What the client asked the server since the last call: "59:offset" or "57".
    std::vector<std::string> Requests() {
        std::vector<std::string> out;
        g_clientDriver.FlushAll();
        g_serverDriver.Pump();
        while (NetMessage* m = g_serverDriver.Receive()) {
            if (m->command == CM_MapFileRequest)
                out.push_back("59:" + std::to_string(static_cast<MsgParams*>(m)->value1));
            else if (m->command == CM_MapChecksum)
                out.push_back("57");
        }
        return out;
    }
    static MsgRecord& Chunk(const std::string& name, const std::vector<uint8_t>& file, uint32_t offset, uint32_t n) {
        MsgRecord& r = g_recordMessage;
        r.command = GM_FileChunk;
        r.SetFileName(name);
        r.offset = offset;
        r.totalSize = static_cast<uint32_t>(file.size());
        r.length = n;
        std::copy(file.begin() + offset, file.begin() + offset + n, r.data.begin());
        return r;
    }
    static uint32_t Sum(const std::vector<uint8_t>& bytes) {
        uint32_t sum = 0;
        for (size_t i = 0; i < bytes.size(); i += 4) {
            uint32_t w = 0;
            for (size_t k = 0; k < 4 && i + k < bytes.size(); ++k) w |= uint32_t(bytes[i + k]) << (8 * k);
            sum += w;
        }
        return sum;
    }
    std::string Downloaded(const std::string& name) { return g_downloadDirectory + "/" + name; }
    std::vector<int> progress;
};

TEST_F(Files, AFileInChunksIsAskedForPieceByPiece) {
    std::vector<uint8_t> file(5000);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7);
    Feed(Text(GM_MapCheck, Sum(file), "arena.alm"));
    EXPECT_EQ(Requests(), (std::vector<std::string>{"59:0"}));
    EXPECT_EQ(g_reportShell.downloading, 1u);
    std::vector<std::string> asked;
    for (uint32_t offset = 0; offset < 5000; offset += 2000) {
        Feed(Chunk("arena.alm", file, offset, std::min<uint32_t>(2000, 5000 - offset)));
        for (const std::string& r : Requests()) asked.push_back(r);
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"59:2000", "59:4000", "57"}));
    EXPECT_EQ(progress, (std::vector<int>{-1, 40, 80, 100}));
    std::ifstream in(Downloaded("arena.alm"), std::ios::binary);
    const std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, file);
    EXPECT_FALSE(std::filesystem::exists(Downloaded("arena.alm.tmp")));

    // The same offer now finds the file current and asks for nothing.
    Feed(Text(GM_MapCheck, Sum(file), "arena.alm"));
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(g_reportShell.fileCurrent, 1u);
}

TEST_F(Files, AMissingFileIsNeverCurrent) {
    Feed(Text(GM_MapCheck, 0, "absent.alm"));
    EXPECT_EQ(Requests(), (std::vector<std::string>{"59:0"}));
    EXPECT_EQ(g_reportShell.fileCurrent, 0u);
}

TEST_F(Files, OffersAndChunksTheClientRefuses) {
    const std::vector<uint8_t> file(3000, 1);
    struct Case {
        const char* what;
        std::function<NetMessage&()> report;
        const char* logged;
    } cases[] = {
        {"an offer with a separator", [] () -> NetMessage& { return Text(GM_MapCheck, 1, "maps/arena.alm"); },
         "Report 191 refused: file name"},
        {"an offer of a parent", [] () -> NetMessage& { return Text(GM_MapCheck, 1, "..\\arena.alm"); },
         "Report 191 refused: file name"},
        {"an offer with a drive", [] () -> NetMessage& { return Text(GM_MapCheck, 1, "c:arena.alm"); },
         "Report 191 refused: file name"},
        {"a chunk of another file", [&file] () -> NetMessage& { return Chunk("other.alm", file, 0, 1000); },
         "Report 192 refused: file name"},
        {"a chunk at an offset not asked for", [&file] () -> NetMessage& { return Chunk("arena.alm", file, 1000, 1000); },
         "Report 192 refused: offset"},
        {"a chunk longer than its bytes", [&file] () -> NetMessage& {
             MsgRecord& r = Chunk("arena.alm", file, 0, 1000);
             r.totalSize = 500;
             return r;
         },
         "Report 192 refused: total size"},
        {"a total beyond the largest map", [&file] () -> NetMessage& {
             MsgRecord& r = Chunk("arena.alm", file, 0, 1000);
             r.totalSize = 0x7FFFFFFF;
             return r;
         },
         "Report 192 refused: total size"},
    };
    Feed(Text(GM_MapCheck, 5, "arena.alm"));
    Requests();
    for (const Case& c : cases) {
        warnings.clear();
        Feed(c.report());
        EXPECT_TRUE(Requests().empty()) << c.what;
        ASSERT_EQ(warnings.size(), 1u) << c.what;
        EXPECT_EQ(warnings[0].rfind(c.logged, 0), 0u) << c.what << ": " << warnings[0];
    }
    for (const char* name : {"arena.alm.tmp", "other.alm.tmp"})
        EXPECT_FALSE(std::filesystem::exists(Downloaded(name))) << name;
}

TEST_F(Files, OnlyAMapFileIsEverOfferedAndTheOthersAreRefusedWithOneLine) {
    // The player's own files, whatever the server says their sum is.
    for (const char* name : {"famehall.dat", "game0001.sav", "settings.txt", "main.res", "cara.k2c", "pkt.log",
                             "arena.alm.tmp", ".alm", "arena.alm\x01", "forged\nline.alm", "a*.alm", "arena.almx"}) {
        warnings.clear();
        Feed(Text(GM_MapCheck, 12345, name));
        EXPECT_TRUE(Requests().empty()) << name;
        EXPECT_EQ(g_reportShell.downloading, 0u) << name;
        ASSERT_EQ(warnings.size(), 1u) << name;
        EXPECT_EQ(warnings[0].rfind("Report 191 refused: file name", 0), 0u) << warnings[0];
        EXPECT_EQ(warnings[0].find_first_of("\n\x01"), std::string::npos) << warnings[0];
        // Its chunk that follows is no more welcome.
        Feed(Chunk(name, std::vector<uint8_t>(5, 'x'), 0, 5));
        EXPECT_TRUE(Requests().empty()) << name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(g_downloadDirectory));
    // A map's name in any letter case is one.
    Feed(Text(GM_MapCheck, 12345, "Arena 2.ALM"));
    EXPECT_EQ(Requests(), (std::vector<std::string>{"59:0"}));
}

TEST_F(Files, AMapOfferedAgainDuringItsTransferIsReceivedOnceAndNothingHalfWrittenStays) {
    std::vector<uint8_t> file(5000);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 3);
    Feed(Text(GM_MapCheck, Sum(file), "arena.alm"));
    Feed(Chunk("arena.alm", file, 0, 2000));
    EXPECT_EQ(Requests(), (std::vector<std::string>{"59:0", "59:2000"}));
    // A second map check while the chunks come: the transfer goes on.
    Feed(Text(GM_MapCheck, Sum(file), "arena.alm"));
    Feed(Text(GM_MapCheck, 1, "other.alm"));
    EXPECT_TRUE(Requests().empty());
    // A chunk that changes the file's size midway is refused.
    MsgRecord& grown = Chunk("arena.alm", file, 2000, 2000);
    grown.totalSize = 9000;
    Feed(grown);
    EXPECT_TRUE(Requests().empty());
    Feed(Chunk("arena.alm", file, 2000, 2000));
    Feed(Chunk("arena.alm", file, 4000, 1000));
    EXPECT_EQ(Requests(), (std::vector<std::string>{"59:4000", "57"}));
    // The answers to a repeated request after the end change nothing.
    Feed(Chunk("arena.alm", file, 0, 2000));
    EXPECT_EQ(test_support::ReadFileText(Downloaded("arena.alm")), std::string(file.begin(), file.end()));
    EXPECT_FALSE(std::filesystem::exists(Downloaded("arena.alm.tmp")));

    // A transfer the session leaves unfinished leaves no temporary file,
    // whether a new join or the view's end comes first.
    Feed(Text(GM_MapCheck, 7, "half.alm"));
    Feed(Chunk("half.alm", file, 0, 2000));
    ASSERT_TRUE(std::filesystem::exists(Downloaded("half.alm.tmp")));
    view->AbandonTransfer();
    EXPECT_FALSE(std::filesystem::exists(Downloaded("half.alm.tmp")));
    EXPECT_EQ(g_reportShell.downloading, 0u);
    auto other = std::make_unique<CGameView>(0, 0, 640, 480);
    other->HandleServerMessage(Text(GM_MapCheck, 7, "half.alm"));
    other->HandleServerMessage(Chunk("half.alm", file, 0, 2000));
    ASSERT_TRUE(std::filesystem::exists(Downloaded("half.alm.tmp")));
    other.reset();
    EXPECT_FALSE(std::filesystem::exists(Downloaded("half.alm.tmp")));
}

// An offer without a name: the server runs no map yet. Nothing is refused
// or asked for; what was being received is dropped, and the offer that
// follows once a map runs is taken as any other.
TEST_F(Files, AnOfferWithoutANameWaitsForTheMap) {
    const std::vector<uint8_t> file(3000, 4);
    Feed(Text(GM_MapCheck, Sum(file), "arena.alm"));
    Feed(Chunk("arena.alm", file, 0, 1000));
    Requests();
    warnings.clear();
    Feed(Text(GM_MapCheck, 0, ""));
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(warnings.empty()) << warnings[0];
    EXPECT_TRUE(g_reportShell.mapPending);
    EXPECT_EQ(g_reportShell.downloading, 0u);
    EXPECT_EQ(g_reportShell.fileCurrent, 0u);
    EXPECT_FALSE(std::filesystem::exists(Downloaded("arena.alm.tmp")));
    Feed(Text(GM_MapCheck, Sum(file), "arena.alm"));
    Feed(Chunk("arena.alm", file, 0, 3000));
    EXPECT_EQ(Requests(), (std::vector<std::string>{"59:0", "57"}));
    EXPECT_EQ(g_reportShell.fileCurrent, 1u);
}

TEST_F(Files, AnUnwritableChunkIsAskedForThreeTimesThenTheTransferEnds) {
    const std::vector<uint8_t> file(100, 2);
    // A folder in the way of the temporary file.
    std::filesystem::create_directories(Downloaded("arena.alm.tmp"));
    Feed(Text(GM_MapCheck, 5, "arena.alm"));
    Requests();
    std::vector<std::string> asked;
    for (int i = 0; i < 5; ++i) {
        Feed(Chunk("arena.alm", file, 0, 100));
        for (const std::string& r : Requests()) asked.push_back(r);
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"59:0", "59:0", "59:0"}));
    EXPECT_EQ(g_reportShell.transferError, kTransferNotWritable);
    EXPECT_EQ(g_reportShell.downloading, 0u);
}

TEST_F(Files, TheMapNameMustStayInsideTheGameFolder) {
    view->levelMap = nullptr;
    view->SetMapPlanes(ViewMapPlanes{});
    EXPECT_EQ(Feed(Text(GM_LoadMap, 1, "../../etc/arena.alm")), CGameView::kStopWith0);
    EXPECT_EQ(g_sessionError, 4100u);
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings[0].rfind("Report 6 refused: map name", 0), 0u);
    view->levelMap = map.get();
}

}  // namespace
