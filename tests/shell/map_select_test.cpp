// The map-selection dialog on the real main window over a folder of 200
// generated maps and three damaged ones: it is up before any map is read,
// the maps arrive one by one while the frame pump keeps drawing, the host's
// choice goes to the window's map name, a client cannot confirm and sees
// the host's choice, and maps found after the dialog closed are freed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/font.h"
#include "media/interface_pictures.h"
#include "media/sound.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "resources/text_table.h"
#include "shell/main_window.h"
#include "shell/map_select.h"
#include "shell/startup.h"
#include "tests/media/headless_video.h"
#include "tests/shell/install_fixture.h"
#include "tools/kit/map_writer.h"
#include "ui/toolkit/text_list.h"

namespace {

namespace fs = std::filesystem;
using platform::PumpResult;
using shell::CMainWindow;
using shell::CMapSelectDialog;

kit::MapDescription NetMap(int i) {
    kit::MapDescription m;
    m.width = 40 + 8 * (i % 5);
    m.height = 40;
    m.tiles.assign(static_cast<size_t>(m.width * m.height), 0x30);
    m.altitudes.assign(static_cast<size_t>(m.width * m.height), 0);
    m.name = "Map " + std::to_string(i);
    m.playerSlots = 2 + i % 7;
    m.secondCount = 1 + i % 3;
    m.description = "Generated map " + std::to_string(i);
    return m;
}

class MapSelectDialogTest : public HeadlessVideo {
protected:
    static void SetUpTestSuite() {
        root_ = new std::string(fs::temp_directory_path() / ("kestra-map-select-" + std::to_string(::getpid())));
        ok_ = shell_test::MakeDemoInstall(*root_);
        maps_ = *root_ + "/maps";
        fs::create_directories(maps_);
        for (int i = 0; i < 200; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "net%03d.alm", i);
            kit::WriteMapFile(maps_ + "/" + name, NetMap(i));
        }
        // Damaged: a cut file, a block past the end, and no map at all.
        std::vector<kit::MapBlockSpan> layout;
        std::vector<uint8_t> bytes = kit::BuildMapFile(NetMap(0), {}, &layout);
        Put("bad-cut.alm", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 30));
        platform::StoreLE32(bytes.data() + layout[0].header + 8, 0x7FFFFFF0u);
        Put("bad-size.alm", bytes);
        Put("bad-text.alm", {'n', 'o', 'p', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    static void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(maps_ + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static void TearDownTestSuite() {
        fs::remove_all(*root_);
        delete root_;
    }
    void SetUp() override {
        ASSERT_TRUE(ok_) << "kdata demo failed";
        keepStart_ = g_startDirectory;
        g_startDirectory = maps_;
        previous_ = platform::SetLogSink([this](platform::LogLevel, const std::string& text) {
            std::lock_guard<std::mutex> guard(logMutex_);
            log_.push_back(text);
        });
        g_resourceManager.Reset();
        AddSearchDirectory((*root_ + "/data/tree").c_str());
        AddSearchDirectory((*root_ + "/data").c_str());
        for (const char* a : {"graphics", "main", "patch", "world", "sfx"}) MountArchive(a);
        window_ = std::make_unique<CMainWindow>("-640", "");
        ASSERT_TRUE(Start(window_->screenWidth, window_->screenHeight));
        SetUiMainWindow(window_.get());
        window_->SetInputDevice(device_);
        shell::LoadStartupTables();
        LoadFonts();
        window_->CreateScreens();
        window_->InitMedia();
        // The frame pump draws only while the window has the focus.
        window_->OnSetFocus();
    }
    void TearDown() override {
        window_.reset();
        SetUiMainWindow(nullptr);
        FreeFonts();
        shell::FreeMedia();
        shell::FreeStartupTables();
        ReleaseSound();
        HeadlessVideo::TearDown();
        g_resourceManager.Reset();
        g_startDirectory = keepStart_;
        platform::SetLogSink(previous_);
    }
    CMainWindow& W() { return *window_; }
    CMapSelectDialog* Dialog() { return dynamic_cast<CMapSelectDialog*>(W().mapSelectionDialog); }
    void Pump() {
        while (W().PumpOneMessage() == PumpResult::Handled) {
        }
    }
    // Message passes and frame-pump passes until the dialog lists n maps or
    // the time is up; the number of frame passes.
    int RunUntilListed(size_t n) {
        int passes = 0;
        const uint64_t end = platform::TimeMs64() + 20000;
        while (Dialog() && Dialog()->Maps().size() < n && platform::TimeMs64() < end) {
            Pump();
            W().OnIdle();
            ++passes;
            if (Dialog()->Maps().size() < n) W().WaitForWork(platform::TimeMs64() + 5);
        }
        return passes;
    }
    void Frame(const std::string& name) {
        const char* bin = std::getenv("KESTRA_BINARY_DIR");
        const std::string dir = std::string(bin ? bin : ".") + "/frames/map-select";
        fs::create_directories(dir);
        std::string error;
        W().rootScreen->Update();
        EXPECT_TRUE(W().SaveFrame(dir + "/" + name + ".png", error)) << error;
    }
    void ClickRow(int32_t row) {
        auto* list = static_cast<CTextList*>(Dialog()->FindChild(1));
        const CRect r = list->ScreenRect();
        W().Input().Click(r.left + 60, r.top + 2 + (row - list->GetFirst()) * list->GetLineHeight() +
                                           list->GetLineHeight() / 2);
        Pump();
    }
    // The drawn pixels of the chosen map's mark (the server picture) that
    // stand where the row begins, out of all it has.
    std::pair<int, int> MarkPixelsOnRow(int32_t row) {
        auto* list = static_cast<CTextList*>(Dialog()->FindChild(1));
        const CRect r = list->ScreenRect();
        const int32_t x = r.left + 4, y = r.top + (row - list->GetFirst()) * list->GetLineHeight();
        const int w = g_pServerPicture->GetFrameWidth(0), h = g_pServerPicture->GetFrameHeight(0);
        const auto* bits = reinterpret_cast<const uint16_t*>(g_pServerPicture->GetBits());
        int drawn = 0, there = 0;
        for (int py = 0; py < h; ++py)
            for (int px = 0; px < w; ++px) {
                // Rows bottom-up; black is the picture's see-through colour.
                const uint16_t c = bits[static_cast<size_t>(h - 1 - py) * w + px];
                if (!c) continue;
                ++drawn;
                there += Back()->Pixel(x + px, y + py) == c;
            }
        return {there, drawn};
    }
    std::vector<std::string> Log() {
        std::lock_guard<std::mutex> guard(logMutex_);
        return log_;
    }

    std::unique_ptr<CMainWindow> window_;
    std::string keepStart_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
    platform::LogSink previous_;
    static inline std::string* root_ = nullptr;
    static inline std::string maps_;
    static inline bool ok_ = false;
};

TEST_F(MapSelectDialogTest, TheHostSeesTwoHundredMapsArriveWhileTheScreenDrawsAndChoosesOne) {
    W().role = NetworkRole::kHost;
    W().ShowMapSelection();
    ASSERT_NE(Dialog(), nullptr);
    // On screen before a single map was taken in.
    EXPECT_TRUE(Dialog()->IsShown());
    EXPECT_TRUE(Dialog()->Maps().empty());
    Frame("01-opened");
    const uint64_t framesBefore = W().FramesSent();
    RunUntilListed(200);
    ASSERT_EQ(Dialog()->Maps().size(), 200u);
    // The frame pump went on while the maps came in.
    EXPECT_GT(W().FramesSent(), framesBefore);
    auto* list = static_cast<CTextList*>(Dialog()->FindChild(1));
    EXPECT_EQ(list->GetItemCount(), 200);
    EXPECT_EQ(std::string(list->GetItemText(0)), "Map 0#24x24#2#1");
    Frame("02-listed");
    const auto log = Log();
    for (const char* bad : {"bad-cut.alm", "bad-size.alm", "bad-text.alm"})
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [bad](const std::string& l) {
            return l.find(bad) != std::string::npos;
        })) << bad;

    ClickRow(2);
    EXPECT_EQ(Dialog()->ChosenMap(), 2);
    Frame("03-chosen");
    // The chosen row carries the server picture at its start, the others not.
    ASSERT_NE(g_pServerPicture, nullptr);
    const auto [onChosen, drawn] = MarkPixelsOnRow(2);
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(onChosen, drawn);
    EXPECT_LT(MarkPixelsOnRow(1).first, drawn / 2);
    W().PostMessage(platform::UM_OK, 0, 0);
    // Up to the dialog's close: what follows is the join of the chosen map,
    // which has no session to join here.
    while (W().mapSelectionDialog && W().PumpOneMessage() == PumpResult::Handled) {
    }
    EXPECT_EQ(W().mapName, "net002.alm");
    EXPECT_EQ(W().mapSelectionDialog, nullptr);
}

TEST_F(MapSelectDialogTest, AClientCannotConfirmAndSeesTheMapTheHostChose) {
    W().role = NetworkRole::kClient;
    W().mapName = "before";
    W().ShowMapSelection();
    RunUntilListed(200);
    ASSERT_EQ(Dialog()->Maps().size(), 200u);
    EXPECT_FALSE(Dialog()->FindChild(20)->TestFlags(VOF_ENABLED));
    ClickRow(3);
    EXPECT_EQ(Dialog()->ChosenMap(), 0);
    W().PostMessage(platform::UM_OK, 0, 0);
    Pump();
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_EQ(W().mapName, "before");
    // The host's choice arrives as its title, in any case.
    W().SendMessage(platform::UM_CONSOLE_TEXT, reinterpret_cast<uintptr_t>("MAP 7"), 0);
    EXPECT_EQ(Dialog()->ChosenMap(), 7);
    Frame("04-client");
    // The host starts: the client's dialog closes with its map name untouched.
    W().PostMessage(platform::UM_BETWEEN_MISSIONS, 0, 0);
    while (W().mapSelectionDialog && W().PumpOneMessage() == PumpResult::Handled) {
    }
    EXPECT_EQ(W().mapSelectionDialog, nullptr);
    EXPECT_EQ(W().mapName, "before");
}

TEST_F(MapSelectDialogTest, ACancelDuringTheScanWaitsForTheWorkerAndLateMapsAreFreed) {
    W().role = NetworkRole::kHost;
    W().ShowMapSelection();
    RunUntilListed(3);
    CMapSelectDialog* dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    // Sent, not posted: maps the worker found may wait ahead in the queue.
    W().SendMessage(platform::UM_CANCEL, 0, 0);
    // Closed: the worker has ended; what it posted before still waits.
    EXPECT_FALSE(dialog->Scanner().Running());
    // One more that nobody asked for: freed too (the leak check would say).
    W().PostMessage(platform::UM_MAP_FOUND, reinterpret_cast<uintptr_t>(new shell::CMapInfo{}), 0);
    Pump();
    EXPECT_EQ(W().mapSelectionDialog, nullptr);
}

}  // namespace
