// The screens around the game and the saved games played through the whole
// program by the scripts under scripts/, headless: the docs read in a
// mission, saves made and loaded in a mission and in a town to the world
// they were made in, deletion after the question and a damaged save refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/png_file.h"
#include "platform/file.h"
#include "tests/shell/install_fixture.h"

namespace {

namespace fs = std::filesystem;

class ScreensPlay : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shell_test::MakeSuiteInstall("kestra-screens-play", root_, ok_); }
    static void TearDownTestSuite() { shell_test::RemoveSuiteInstall(root_); }
    void SetUp() override {
        ASSERT_TRUE(ok_) << "kdata demo failed";
        const char* source = std::getenv("KESTRA_SOURCE_DIR");
        ASSERT_NE(source, nullptr) << "run through ctest";
        source_ = source;
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        config_ = *root_ + "/config-" + name;
        frames_ = config_ + "/frames";
        fs::remove_all(config_);
        fs::create_directories(frames_);
        // Each test plays in an install of its own: saves lie in it.
        install_ = *root_ + "/install-" + name;
        fs::remove_all(install_);
        fs::copy(*root_ + "/data", install_, fs::copy_options::recursive);
    }
    void TearDown() override { fs::remove_all(install_); }
    test_support::KdataRun Play(const std::string& script, const std::vector<std::string>& before = {}) {
        std::vector<std::string> args = before;
        for (const std::string& a : {std::string("--data"), install_, std::string("--play"), source_ + "/scripts/" + script,
                                     std::string("--frames"), frames_})
            args.push_back(a);
        return test_support::RunTool("kestra2", *root_, args,
                                     "env -u DISPLAY -u WAYLAND_DISPLAY KESTRA_VIDEO=headless KESTRA_AUDIO=headless "
                                     "KESTRA_CLOCK=step:50 KESTRA_CONFIG_DIR=" +
                                         test_support::ShellQuote(config_));
    }
    std::string Digest(const std::string& name) const {
        std::ifstream in(frames_ + "/" + name + ".txt");
        std::string line;
        std::getline(in, line);
        return line;
    }
    std::vector<uint8_t> Frame(const std::string& name) const {
        int32_t w = 0, h = 0;
        std::vector<uint8_t> rgba;
        std::string error;
        EXPECT_TRUE(ReadPngFile(frames_ + "/" + name + ".png", w, h, rgba, error)) << name << ": " << error;
        return rgba;
    }
    std::vector<std::string> Saves() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(install_)) {
            const std::string n = e.path().filename().string();
            if (n.rfind("game", 0) == 0 && e.path().extension() == ".sav") names.push_back(n);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static inline std::string* root_ = nullptr;
    static inline bool ok_ = false;
    std::string source_, config_, frames_, install_;
};

// The page's rectangle of the reader at 800x600 (the pointer stays off it).
std::vector<uint8_t> PageArea(const std::vector<uint8_t>& rgba) {
    constexpr int kWidth = 800, kLeft = 80 + 92, kTop = 60 + 72, kRight = 80 + 548, kBottom = 60 + 416;
    std::vector<uint8_t> area;
    for (int y = kTop; y < kBottom; ++y)
        for (int x = kLeft; x < kRight; ++x)
            for (int k = 0; k < 3; ++k) area.push_back(rgba[(size_t(y) * kWidth + size_t(x)) * 4 + size_t(k)]);
    return area;
}

TEST_F(ScreensPlay, TheDocsOpenInAMissionAndLeafSheetBySheetWithTheArrows) {
    const auto r = Play("docs-in-mission.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> one = PageArea(Frame("sheet-1")), two = PageArea(Frame("sheet-2")),
                               three = PageArea(Frame("sheet-3")), back = PageArea(Frame("back-to-2"));
    EXPECT_NE(one, two) << "the right arrow shows the next 21 lines";
    EXPECT_NE(two, three);
    EXPECT_EQ(back, two) << "the left arrow goes back a sheet";
    // Closed, the mission is on screen again: the sheet's colour is gone.
    EXPECT_NE(PageArea(Frame("docs-closed")), one);
}

// The bag by the first mission's start: the hero walks up to it and a click
// on it takes its gold and its potion (the script expects the game's line).
TEST_F(ScreensPlay, TheHeroPicksUpTheBagByTheFirstMissionsStart) {
    const auto r = Play("bags.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(Frame("bag-taken"), Frame("bag-near"));
}

// Each save is made while the world stands still and loaded after the hero
// walked away; the damaged save lies in the folder from before, the oldest.
TEST_F(ScreensPlay, SavesInAMissionComeBackToTheWorldTheyWereMadeIn) {
    std::string damaged(256 + 16, '\0');
    const char head[] = {0x42, 0x73, 0x67, 0x26, 16, 0, 0, 0};
    damaged.replace(0, sizeof head, head, sizeof head);
    damaged.replace(16, 7, "Damaged");
    const std::string damagedPath = install_ + "/game0007.sav";
    std::ofstream(damagedPath, std::ios::binary) << damaged;
    const utimbuf old{1000000000, 1000000000};
    ASSERT_EQ(::utime(damagedPath.c_str(), &old), 0);

    const auto r = Play("saves-in-mission.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* way : {"menu", "keys", "quick"}) {
        SCOPED_TRACE(way);
        const std::string saved = Digest(std::string("saved-") + way);
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(Digest(std::string("loaded-") + way), saved) << "the world of the save";
    }
    for (const char* walked : {"walked-1", "walked-2", "walked-3"})
        EXPECT_NE(Digest(walked), Digest("saved-menu")) << walked << ": the hero had walked away";
    // The second row was deleted after the question (which save that is
    // depends on the file times, kept to the second); the damaged one was
    // refused by name and the game went on as it was.
    const std::vector<std::string> left = Saves();
    EXPECT_EQ(left.size(), 3u);
    EXPECT_NE(std::find(left.begin(), left.end(), "game0007.sav"), left.end());
    EXPECT_EQ(platform::ReadWholeFile(damagedPath).size(), damaged.size());
    EXPECT_NE(r.err.find("game0007.sav"), std::string::npos) << r.err;
    EXPECT_EQ(Digest("after-damaged"), Digest("loaded-quick"));
}

// After mission 10, in the vorun town: saved with F2, the town left for the
// global map and entered again, and loaded with F3 back into the town.
TEST_F(ScreensPlay, ASaveInTheTownLoadsBackIntoTheTown) {
    const auto r = Play("saves-in-town.play", {"-800"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(Digest("saved-town").empty());
    EXPECT_EQ(Digest("loaded-town"), Digest("saved-town"));
    EXPECT_TRUE(fs::exists(frames_ + "/town-loaded.png"));
    EXPECT_EQ(Saves(), (std::vector<std::string>{"game0000.sav", "game9999.sav"}));
}

}  // namespace
