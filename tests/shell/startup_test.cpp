// The start-up loads every program that shows the game shares, on the demo
// data set: all of start-up's text tables, the static tables, and media
// that give the pointer a picture to follow the mouse with.
#include <gtest/gtest.h>

#include <filesystem>

#include "media/cursors.h"
#include "media/mouse_pointer.h"
#include "platform/exceptions.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "resources/static_data.h"
#include "resources/text_table.h"
#include "shell/startup.h"
#include "tests/media/headless_video.h"
#include "tests/support/run_kdata.h"

namespace {

namespace fs = std::filesystem;

class StartupTest : public HeadlessVideo {
protected:
    static void SetUpTestSuite() {
        data_ = new std::string(fs::temp_directory_path() / ("kestra-startup-" + std::to_string(::getpid())));
        fs::create_directories(*data_);
        // A tree of its own: a test takes one of its texts away for a while.
        ok_ = test_support::MakeDemoData(*data_, *data_ + "/data", "", true).status == 0;
    }
    static void TearDownTestSuite() {
        fs::remove_all(*data_);
        delete data_;
    }
    void SetUp() override {
        ASSERT_TRUE(ok_);
        g_resourceManager.Reset();
        // The texts from the tree, so a test can take one away; the static
        // tables from their archive.
        tree_ = *data_ + "/data/tree";
        Mount();
    }
    void TearDown() override {
        shell::FreeStartupTables();
        g_resourceManager.Reset();
        HeadlessVideo::TearDown();
    }
    void Mount() {
        AddSearchDirectory(tree_.c_str());
        AddSearchDirectory((*data_ + "/data").c_str());
        MountArchive("world");
    }
    static inline std::string* data_ = nullptr;
    static inline bool ok_ = false;
    std::string tree_;
};

TEST_F(StartupTest, LoadsEveryStartupTableAndNamesTheOneMissing) {
    shell::LoadStartupTables();
    for (const TextTableFile& f : kTextTableFiles) EXPECT_TRUE(f.table->IsLoaded()) << f.fileName;
    // The hero pictures' names the unit drawing asks for.
    EXPECT_GT(g_heroPictureText.GetLineCount(), 0);
    EXPECT_GT(g_npcNamesText.GetLineCount(), 0);
    EXPECT_TRUE(g_staticData.IsLoaded());
    shell::FreeStartupTables();
    EXPECT_FALSE(g_heroPictureText.IsLoaded());

    const fs::path stats = fs::path(tree_) / "main" / "text" / "stats.txt";
    ASSERT_TRUE(fs::exists(stats));
    fs::rename(stats, stats.string() + ".away");
    g_resourceManager.Reset();
    Mount();
    try {
        shell::LoadStartupTables();
        ADD_FAILURE() << "a missing table was not refused";
    } catch (const CFileException& e) {
        EXPECT_NE(e.m_strFileName.find("stats.txt"), std::string::npos) << e.m_strFileName;
    }
    fs::rename(stats.string() + ".away", stats);
}

TEST_F(StartupTest, TheMediaGiveThePointerTheDefaultCursor) {
    ASSERT_TRUE(Start(1024, 768));
    shell::InitMedia();
    ASSERT_TRUE(g_cursorDefault);
    EXPECT_GT(g_cursorDefault->GetFrames(), 0);
    EXPECT_EQ(g_mousePointer.GetSprite(), g_cursorDefault->GetSprites());
    shell::FreeMedia();
    EXPECT_EQ(g_mousePointer.GetSprite(), nullptr);
    EXPECT_EQ(g_cursorDefault, nullptr);
}

}  // namespace
