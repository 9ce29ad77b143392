// The shell's own screens on a headless display over the demo data: the
// hall of fame's rows and its keys, the docs reader leafing through pages,
// the credits scrolling under a clock that moves only when told, the logo
// sequence's steps, and cut-scenes played part after part and skipped.
#include <gtest/gtest.h>

#include "ui/toolkit/text_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/font.h"
#include "media/sound.h"
#include "media/video.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "resources/registry.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "resources/text_table.h"
#include "shell/cutscene.h"
#include "shell/main_window.h"
#include "shell/screens/shell_screens.h"
#include "shell/startup.h"
#include "tests/media/headless_video.h"
#include "tests/shell/install_fixture.h"
#include "tests/support/env_guard.h"
#include "tests/support/golden.h"
#include "tests/support/headless_audio.h"
#include "ui/screens/main_menu.h"
#include "tools/kit/movie_writer.h"
#include "tools/kit/reg_json.h"

namespace {

namespace fs = std::filesystem;
using shell::CMainWindow;

// Parent folders are made first, so callers can name a nested path outright. Binary mode keeps
// "\r\n" as the two bytes given, and the temporary stream closes at the end of its statement, so
// the file is complete on return.
void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}
// Goes through a string built from the byte range, which keeps zero bytes inside the data.
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// A movie of frames 100 ms apart and its script. Frame i is index i + 1,
// and the rows from lowBand down index 200 + i.
void WriteMovie(const fs::path& smk, int frames, int width = 64, int height = 32, int lowBand = 32) {
    kit::MovieSource m;
    m.width = width;
    m.height = height;
    m.framePeriodMs = 100;
    for (int i = 0; i < frames; ++i) {
        kit::MovieFrame f;
        f.indices.assign(size_t(m.width * m.height), uint8_t(i + 1));
        // With the default lowBand equal to the default height of 32 the range is empty and the
        // frame has one index throughout. For 640 x 480 with lowBand 360 it starts at element
        // 230400 of 307200. A lowBand beyond the height would start past the end.
        std::fill(f.indices.begin() + ptrdiff_t(lowBand) * width, f.indices.end(), uint8_t(200 + i));
        // Only the first frame carries a palette; later frames leave theirs unset. Entry c is (c,
        // 255 - c, 128), so a pixel's colour tells which index drew it.
        if (i == 0) {
            kit::MoviePalette p{};
            for (int c = 0; c < 256; ++c) p[size_t(c)] = {uint8_t(c), uint8_t(255 - c), 128};
            f.palette = p;
        }
        m.frames.push_back(std::move(f));
    }
    WriteFile(smk, kit::BuildMovie(m));
    // The script lies beside the movie under the same stem: 01.smk gets 01.reg.
    fs::path reg = smk;
    reg.replace_extension(".reg");
    WriteFile(reg, kit::BuildRegBytes(kit::RegJson::parse(R"({"Common": {"startx": {"int": 0}}})")));
}

// The install on disk is made once per suite and shared by its tests, while the window, clock,
// fonts and tables are made anew for each test. Tests that loop over cases call TearDown and SetUp
// themselves between rounds, so both must stand being repeated, also when no window was made since
// the last SetUp.
class ShellScreens : public HeadlessVideo {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes that run side by side out of each other's folders.
        root_ = new std::string(fs::temp_directory_path() / ("kestra-shell-screens-" + std::to_string(::getpid())));
        // The result is only kept here; SetUp asserts it, so each test reports a failed install.
        ok_ = shell_test::MakeDemoInstall(*root_);
        const fs::path loose = *root_ + "/loose";
        // Docs pages of known lengths: one line each.
        for (int lines : {0, 21, 22, 50}) {
            std::string text;
            for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i) + "\r\n";
            // The file number is 100 plus the line count, so page 150 has 50 lines and page 121
            // has 21. The docs tests rely on this numbering.
            WriteFile(loose / ("main/text/docs/" + std::to_string(100 + lines) + ".txt"), text);
        }
        // Cut-scene folders: parts 01, 02 and 05; a single part.
        for (int part : {1, 2, 5}) WriteMovie(loose / ("video/parts/0" + std::to_string(part) + ".smk"), 3);
        WriteMovie(loose / "video/single/01.smk", 3);
        // A full-screen movie whose lowest 120 rows differ from the rest.
        WriteMovie(loose / "video/tall/01.smk", 2, 640, 480, 360);
        // The empty credits file has a search root of its own, so that it is found only when Make
        // adds that root.
        WriteFile(loose / "credits/main/text/credits.txt", "");
    }
    static void TearDownTestSuite() {
        fs::remove_all(*root_);
        delete root_;
    }
    void SetUp() override {
        ASSERT_TRUE(ok_) << "kdata demo failed";
        // Settings are read and written below the temporary root instead of the user's own folder.
        // The folder lasts for the whole suite, so what one test stores there is still present in
        // the next.
        env_.Set("KESTRA_CONFIG_DIR", (*root_ + "/config").c_str());
        fs::create_directories(*root_ + "/config");
        // SetClock hands back the clock it replaces, which TearDown needs to put in place again.
        previousClock_ = platform::SetClock(&clock_);
        clock_.Set(100000);
    }
    void TearDown() override {
        // The window goes first, while the fonts, media and tables its screens were made with
        // still exist.
        window_.reset();
        // Make registered the window with the UI by raw pointer, so the pointer must be cleared
        // once the window is gone.
        SetUiMainWindow(nullptr);
        FreeFonts();
        shell::FreeMedia();
        shell::FreeStartupTables();
        ReleaseSound();
        HeadlessVideo::TearDown();
        g_resourceManager.Reset();
        // The test clocks are members of the fixture and die with it, so neither may stay
        // installed. This also holds for Cutscenes, which installs a second clock but leaves
        // previousClock_ as it was.
        platform::SetClock(previousClock_);
        // A test may have switched videos off; the flag is global and would carry over into the
        // next one.
        shell::g_bVideoEnabled = true;
    }
    // The main window with every screen, the tables, fonts and media as
    // start-up loads them. credits: the credits file is the loose one.
    void Make(int32_t width = 640, const std::string& credits = "") {
        g_resourceManager.Reset();
        // The string is only tested for being empty. Its text is not used, so any non-empty value
        // selects the loose credits file.
        if (!credits.empty()) AddSearchDirectory((*root_ + "/loose/credits").c_str());
        AddSearchDirectory((*root_ + "/loose").c_str());
        // The main archive is not mounted in this case, and the tree folder is searched as well.
        if (!credits.empty()) AddSearchDirectory((*root_ + "/data/tree").c_str());
        AddSearchDirectory((*root_ + "/data").c_str());
        for (const char* a : {"graphics", "main", "patch", "world", "video", "sfx", "movies"})
            if (credits.empty() || std::string(a) != "main") MountArchive(a);
        window_ = std::make_unique<CMainWindow>(width == 1024 ? "-1024" : "-640", "");
        // The display takes its size from the window, which has read it from the option, so the
        // window must be made before this.
        ASSERT_TRUE(Start(window_->screenWidth, window_->screenHeight));
        SetUiMainWindow(window_.get());
        window_->SetInputDevice(device_);
        shell::LoadStartupTables();
        LoadFonts();
        window_->CreateScreens();
        window_->InitMedia();
        window_->rootScreen->Update();
    }
    CMainWindow& W() { return *window_; }
    void Pump() { W().PumpAll(); }
    // Calls the window procedure directly and then drains the queue, so that whatever the key
    // posted, such as the closing of a screen, has taken effect before the test looks. Tests that
    // want to inspect posted messages call WindowProc themselves and do not pump.
    void Key(uint32_t vk) {
        W().WindowProc(platform::WM_KEYDOWN, vk, 0);
        Pump();
    }
    // The held buttons travel in the first parameter and the position, packed into one value, in
    // the second. As with Key, the queue is drained before returning.
    void Mouse(uint32_t message, int32_t x, int32_t y, uint32_t keys = 0) {
        W().WindowProc(message, keys, platform::MakePointParam(x, y));
        Pump();
    }
    // Counts messages still waiting in the queue; after a Pump the handled ones are no longer
    // counted.
    size_t Posted(uint32_t message) const { return window_->Queue().Count(message); }
    // A screen counts as shown when it is a child of the root screen. The comparison is by
    // address, so a closed screen can still be asked about.
    bool Shows(const CVisualObject* screen) const {
        for (CVisualObject* c : window_->rootScreen->Children())
            if (c == screen) return true;
        return false;
    }

    static inline std::string* root_ = nullptr;
    static inline bool ok_ = false;
    test_support::EnvGuard env_;
    platform::ManualClock clock_;
    platform::Clock* previousClock_ = nullptr;
    std::unique_ptr<CMainWindow> window_;
};

// ---- the hall of fame -----------------------------------------------------------

TEST_F(ShellScreens, TheHallLaysOutARowPerEntryAndCloses_ByEnterAndOkButNotEscape) {
    for (int32_t width : {640, 1024}) {
        SCOPED_TRACE(width);
        Make(width);
        std::vector<shell::CFameEntry> entries;
        // Scores fall from 1000 to 991, so the entries are already in order and row i belongs to
        // hero i.
        for (int i = 0; i < 10; ++i) entries.push_back({"hero" + std::to_string(i), 1000 - i, {0, 0}});
        W().records.SetFameEntries(entries);
        W().ShowHallOfFameScreen();
        CHallOfFameScreen& hall = *W().hallOfFame;
        ASSERT_TRUE(Shows(&hall));
        EXPECT_EQ(W().screenFlags & shell::kFlagHallOfFame, uint32_t{shell::kFlagHallOfFame});
        EXPECT_EQ(hall.GetRect().left, g_centredArea.left);
        const int32_t h = g_font4->GetLineHeight();
        ASSERT_EQ(hall.Rows().size(), 10u);
        for (int i = 0; i < 10; ++i) {
            const auto& row = hall.Rows()[size_t(i)];
            // Rows stand one and a half line heights apart. The cut to a whole number comes after
            // multiplying by i, so halves do not add up: with a height of 15 the tops are 145, 167
            // and 190.
            EXPECT_EQ(row.place.top, 145 + int32_t(h * i * 1.5)) << i;
            EXPECT_EQ(row.name.left, 175);
            EXPECT_EQ(row.score.right, 485);
        }

        const CRect& C = g_centredArea;
        // The point is an offset from the centred area, so the same numbers hit the button at both
        // screen widths.
        const int32_t okX = C.left + 580, okY = C.top + 430;
        Mouse(platform::WM_MOUSEMOVE, okX, okY);
        EXPECT_NE(hall.OkPicture(), nullptr) << "hovered";
        Mouse(platform::WM_MOUSEMOVE, C.left + 10, C.top + 10);
        EXPECT_EQ(hall.OkPicture(), nullptr);

        Key(platform::VK_ESCAPE);
        EXPECT_TRUE(Shows(&hall)) << "Escape does nothing here";
        EXPECT_FALSE(Shows(W().mainMenu));
        Key(platform::VK_RETURN);
        EXPECT_FALSE(Shows(&hall)) << "Enter closes";
        EXPECT_EQ(W().screenFlags & shell::kFlagHallOfFame, 0u);
        EXPECT_TRUE(Shows(W().mainMenu)) << "back to the main menu";

        W().ShowViewScreen();  // the menu goes, and with its close its flag
        W().screenFlags = 0;
        W().ShowHallOfFameScreen();
        Mouse(platform::WM_LBUTTONDOWN, okX, okY, platform::MK_LBUTTON);
        EXPECT_TRUE(Shows(&hall));
        Mouse(platform::WM_LBUTTONUP, okX, okY);
        EXPECT_FALSE(Shows(&hall)) << "the OK button closes";
        EXPECT_TRUE(Shows(W().mainMenu));
        // Each width needs its own display and window, so the fixture is taken down and set up
        // again within the test.
        TearDown();
        SetUp();
    }
}

// The OK sound starts as the button goes down and the screen closes as it
// comes up: what is left of it plays on after the hall is gone and the
// main menu has followed.
TEST_F(ShellScreens, TheHallsOkSoundIsHeardAfterTheHallCloses) {
    platform::HeadlessAudioDevice* device = nullptr;
    // This must come before Make, which creates the audio device. The pointer stays null until
    // then, and the assertion below proves that Make went through this factory.
    test_support::UseHeadlessAudio(device);
    Make();
    // The factory is global, so it is taken out as soon as the device exists.
    platform::SetAudioDeviceFactory(nullptr);
    ASSERT_NE(device, nullptr);
    // Counts channels instead of answering yes or no, so the expected 1 also rules out the sound
    // being started twice.
    const auto okPlaying = [] {
        int n = 0;
        for (const CSoundChannel& c : g_soundChannels)
            n += c.owner && c.buffer && c.buffer->IsPlaying() && c.owner->FileName() == "SFX\\ChrGen\\Ok.wav";
        return n;
    };
    W().ShowHallOfFameScreen();
    CHallOfFameScreen& hall = *W().hallOfFame;
    const int32_t okX = g_centredArea.left + 580, okY = g_centredArea.top + 430;
    Mouse(platform::WM_LBUTTONDOWN, okX, okY, platform::MK_LBUTTON);
    EXPECT_EQ(okPlaying(), 1);
    // 220 samples stand for the 10 ms named below, about 22 per millisecond. The later 22050 are
    // then a full second, well beyond the 50 ms that remain.
    device->Render(220);
    Mouse(platform::WM_LBUTTONUP, okX, okY);
    ASSERT_FALSE(Shows(&hall));
    ASSERT_TRUE(Shows(W().mainMenu)) << "whose coming clears the view's sounds";
    EXPECT_EQ(okPlaying(), 1) << "the demo's is 60 ms long, 10 ms of it heard before the release";
    device->Render(22050);
    EXPECT_EQ(okPlaying(), 0) << "and then it ends";
}

TEST_F(ShellScreens, TheOwnHeroEntersTheHallWithThisRunsScore) {
    Make();
    // The scores 2000 and 500 leave a gap for the hero's 1000, which must therefore land at index
    // 1 and not at the end.
    W().records.SetFameEntries({{"old", 2000, {0, 0}}, {"older", 500, {0, 0}}});
    W().AddCurrentHeroToHall();
    EXPECT_EQ(W().records.FameEntries().size(), 2u) << "no hero, no entry";
    CUnit hero;
    hero.name = "Ilsa";
    hero.experience = {1000, 1000, 1000, 500, 500};  // 4000
    // The view holds only a pointer to this local unit. It is cleared right after the call, and no
    // assertion that could leave the test stands in between, so the pointer does not outlive the
    // unit.
    W().gameView->ownHero = &hero;
    W().records.AddPlayTime(8);
    for (int i = 0; i < 20; ++i) W().records.AddKill();
    W().AddCurrentHeroToHall();
    W().gameView->ownHero = nullptr;
    ASSERT_EQ(W().records.FameEntries().size(), 3u);
    EXPECT_EQ(W().records.FameEntries()[1].name, "Ilsa");
    EXPECT_EQ(W().records.FameEntries()[1].score, 1000);
}

// What the screen drew, as a golden picture of tests/golden: the back
// buffer, without the pointer that presenting draws over it.
::testing::AssertionResult DrawnMatches(const std::string& name, platform::HeadlessSurface& back) {
    // Copies the picture pixel by pixel at the buffer's own size, so each screen width needs a
    // golden picture of its own.
    golden::Canvas canvas(back.Width(), back.Height());
    for (int32_t y = 0; y < back.Height(); ++y)
        for (int32_t x = 0; x < back.Width(); ++x) canvas.Set(x, y, back.Pixel(x, y));
    return golden::MatchesGolden(name, canvas);
}

TEST_F(ShellScreens, TheHallADocsPageAndACreditsFrameLookAsReviewed) {
    for (int32_t width : {640, 1024}) {
        SCOPED_TRACE(width);
        const std::string size = std::to_string(width);
        Make(width);
        W().records.SetFameEntries({{"Aldric the Bold", 1234567, {0, 0}}, {"Mirela", 98000, {0, 0}}, {"Old Gunnar", 7, {0, 0}}});
        W().ShowHallOfFameScreen();
        // The frame message is sent straight to the screen, which draws once into the back buffer
        // without the rest of the message loop running.
        W().hallOfFame->OnMessage(platform::UM_FRAME, 0, 0);
        EXPECT_TRUE(DrawnMatches("shell_hall_of_fame_" + size, *Back()));
        W().hallOfFame->Close(platform::UM_OK);

        // The reader needs at least one page in the records, or there would be no page to draw.
        W().records.AddDocPage(1);
        W().ShowMissionScreen();
        W().ShowDocsScreen();
        W().docs->OnMessage(platform::UM_FRAME, 0, 0);
        EXPECT_TRUE(DrawnMatches("shell_docs_page_" + size, *Back()));
        W().docs->Close(platform::UM_OK);

        W().ShowCreditsScreen();
        // The first frame only takes the time and each later one moves a pixel, so 300 frames
        // scroll 299 pixels: from 480 the offset comes to 181.
        for (int i = 0; i < 300; ++i) {
            clock_.Advance(23);
            W().credits->OnMessage(platform::UM_FRAME, 0, 0);
        }
        EXPECT_TRUE(DrawnMatches("shell_credits_" + size, *Back()));
        TearDown();
        SetUp();
    }
}

// ---- the docs reader ------------------------------------------------------------

TEST_F(ShellScreens, ATextPageScrolls21LinesAStepAndNeverPastItsEnd) {
    Make();
    const struct {
        int lines;
        std::vector<int32_t> firstLines;
    } cases[] = {
        {50, {0, 21, 42}},
        {22, {0, 21}},
        {21, {0}},
        {0, {0}},
    };
    for (const auto& c : cases) {
        // The second number is the kind of page: 1 reads a text file, while 0, used in the next
        // test, is a picture.
        CDocPage page(shell::CDocPageRef{100 + c.lines, 1});
        page.Load();
        ASSERT_EQ(page.LineCount(), c.lines);
        // The list starts with the place after loading and grows by one for each step that
        // succeeded. At the end ScrollDown returns false, which ends the loop.
        std::vector<int32_t> seen{page.FirstLine()};
        while (page.ScrollDown()) seen.push_back(page.FirstLine());
        EXPECT_EQ(seen, c.firstLines) << c.lines << " lines";
        std::vector<int32_t> back;
        while (page.ScrollUp()) back.push_back(page.FirstLine());
        EXPECT_EQ(page.FirstLine(), 0);
        // Going up takes as many steps as going down: 50 lines go 42, 21, 0, which is two steps
        // for three views.
        EXPECT_EQ(back.size(), c.firstLines.size() - 1);
    }
}

TEST_F(ShellScreens, TheReaderLeafsThroughEveryPageAndItsArrowsLightOnlyWhereThereIsMore) {
    Make();
    shell::CDocsBlock block{{{150, 1}, {2, 0}, {7, 1}, {121, 1}}, 0, 0};  // 7 has no file
    // The pages reach the records in their byte form, so building and reading a block are
    // exercised together.
    const std::vector<uint8_t> bytes = shell::BuildDocsBlock(block);
    size_t used = 0;
    std::string error;
    ASSERT_TRUE(W().records.ReadDocs(bytes.data(), bytes.size(), used, error));
    W().ShowMissionScreen();
    W().WindowProc(platform::UM_SHOW_DOCS, 0, 0);
    CDocsScreen& docs = *W().docs;
    ASSERT_TRUE(Shows(&docs));
    ASSERT_EQ(docs.Pages().size(), 4u);
    EXPECT_NE(docs.Pages()[1].Picture(), nullptr) << "the picture page";
    EXPECT_EQ(docs.Pages()[2].LineCount(), 0) << "a page without its file stays empty";
    EXPECT_EQ(docs.LeftArt(), CDocsScreen::kPlain);

    const CRect& C = g_centredArea;
    // The arrow rectangles are relative to the centred area, so its corner is added; the extra 5
    // pixels keep the click off the edge. Both halves are sent because the button acts as a whole
    // click.
    const auto click = [&](const CRect& r) {
        Mouse(platform::WM_LBUTTONDOWN, C.left + r.left + 5, C.top + r.top + 5, platform::MK_LBUTTON);
        Mouse(platform::WM_LBUTTONUP, C.left + r.left + 5, C.top + r.top + 5);
    };
    Mouse(platform::WM_MOUSEMOVE, C.left + 10, C.top + 210);
    EXPECT_EQ(docs.LeftArt(), CDocsScreen::kPlain) << "nothing before the first line of the first page";
    Mouse(platform::WM_MOUSEMOVE, C.left + 590, C.top + 210);
    EXPECT_EQ(docs.RightArt(), CDocsScreen::kHovered);

    std::vector<std::pair<int32_t, int32_t>> seen;  // page, first line
    // The place is noted before each click. Page 0 takes three views and the other pages one each,
    // so the sixth entry is the last page, and the remaining clicks must leave it there.
    for (int i = 0; i < 8; ++i) {
        seen.push_back({docs.CurrentPage(), docs.Pages()[size_t(docs.CurrentPage())].FirstLine()});
        click(CDocsScreen::kRightRect);
    }
    const std::vector<std::pair<int32_t, int32_t>> expected{{0, 0}, {0, 21}, {0, 42}, {1, 0}, {2, 0},
                                                            {3, 0}, {3, 0}, {3, 0}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(docs.RightArt(), CDocsScreen::kPlain) << "the last page at its end";

    // Three clicks lead from page 3 over 2 and 1 to page 0. Pages 1 to 3 are each at their first
    // line, so every click leaves a page instead of scrolling it.
    click(CDocsScreen::kLeftRect);
    click(CDocsScreen::kLeftRect);
    click(CDocsScreen::kLeftRect);
    EXPECT_EQ(docs.CurrentPage(), 0);
    EXPECT_EQ(docs.Pages()[0].FirstLine(), 42) << "a page keeps its place when the reader leaves it";

    Key(platform::VK_ESCAPE);
    Key(platform::VK_LEFT);
    EXPECT_TRUE(Shows(&docs)) << "Escape and the arrow keys do nothing";
    Key(platform::VK_RETURN);
    EXPECT_FALSE(Shows(&docs));
    // The flags are compared as a whole: the docs flag must be gone, and the mission screen
    // beneath must have kept its own.
    EXPECT_EQ(W().screenFlags, uint32_t{shell::kFlagMission});
}

TEST_F(ShellScreens, AnEmptyPageListShowsNoPageAndNoArrowLights) {
    Make();
    const std::vector<uint8_t> none = shell::BuildDocsBlock({});
    size_t used = 0;
    std::string error;
    ASSERT_TRUE(W().records.ReadDocs(none.data(), none.size(), used, error));
    W().ShowMissionScreen();
    W().ShowDocsScreen();
    CDocsScreen& docs = *W().docs;
    const CRect& C = g_centredArea;
    for (const CRect& r : {CDocsScreen::kRightRect, CDocsScreen::kLeftRect}) {
        Mouse(platform::WM_LBUTTONDOWN, C.left + r.left + 5, C.top + r.top + 5, platform::MK_LBUTTON);
        Mouse(platform::WM_LBUTTONUP, C.left + r.left + 5, C.top + r.top + 5);
        EXPECT_EQ(docs.LeftArt(), CDocsScreen::kPlain);
        EXPECT_EQ(docs.RightArt(), CDocsScreen::kPlain);
    }
    // The current page stays 0 even though the list has no element 0, so code that uses it as an
    // index must check the list's size first.
    EXPECT_EQ(docs.CurrentPage(), 0);
    // Nothing is expected of this call except that it returns when there is no page to draw.
    docs.Update();
}

// ---- the credits ----------------------------------------------------------------

TEST_F(ShellScreens, TheCreditsMoveAPixelPerDrawnFrameAtMostEvery23MsAndCloseWhenAllHaveLeft) {
    Make();
    W().ShowCreditsScreen();
    CCreditsScreen& credits = *W().credits;
    ASSERT_TRUE(credits.Running());
    const int32_t lines = credits.LineCount(), h = g_font1->GetLineHeight();
    // Guards the arithmetic further down: with hardly any credits lines the scrolling test would
    // prove little.
    ASSERT_GT(lines, 5);
    EXPECT_NE(credits.PictureOf("\"team.bmp\""), nullptr);
    // Moves the clock and then sends exactly one frame, so the test alone decides how much time
    // each drawing sees.
    const auto frame = [&](uint32_t ms) {
        clock_.Advance(ms);
        credits.OnMessage(platform::UM_FRAME, 0, 0);
    };
    // Time counts from the last move. The 22 ms alone are too short, and 1 ms more makes 23. After
    // the 500 ms pause there is no catching up: one pixel then, and another full 23 ms before the
    // next.
    const struct {
        uint32_t advance;
        int32_t offset;
    } steps[] = {
        {0, 480},   // the first draw only takes the time
        {22, 480},  // too soon
        {1, 479},   // 23 ms after
        {500, 478}, // a long pause still moves one pixel
        {23, 477},
    };
    for (const auto& s : steps) {
        frame(s.advance);
        EXPECT_EQ(credits.ScrollOffset(), s.offset) << "after " << s.advance << " ms";
    }
    // Every line gone: line n - 1 is above the top once the offset reaches -n*h.
    int32_t drawn = 3;
    // The count starts at 3 because the steps above took the offset from 480 to 477, so it counts
    // pixels moved and not frames sent. The upper limit only keeps the loop from running forever
    // should the credits not end.
    while (credits.Running() && drawn < 100000) {
        frame(23);
        ++drawn;
        if (credits.Running()) {
            EXPECT_EQ(credits.TopLine(), credits.ScrollOffset() < 0 ? -credits.ScrollOffset() / h : 0);
        }
    }
    EXPECT_FALSE(credits.Running());
    // It takes 480 pixels to bring the first line to the top edge and the height of all the lines
    // to push the last one out. With 40 lines of height 12 that is 960.
    EXPECT_EQ(drawn, 480 + lines * h);
    // Running goes false at once, but the screen leaves the root only when the posted messages are
    // handled.
    Pump();
    EXPECT_FALSE(Shows(&credits));
    EXPECT_EQ(W().screenFlags & shell::kFlagCredits, 0u);
    EXPECT_TRUE(Shows(W().mainMenu)) << "no campaign finished: back to the menu";
}

TEST_F(ShellScreens, AnyKeyOrClickEndsTheCreditsAndAnEmptyFileEndsThemOnTheFirstDrawnFrame) {
    for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(how);
        Make();
        W().ShowCreditsScreen();
        CCreditsScreen& credits = *W().credits;
        if (how == 0) Key('A');
        if (how == 1) Key(platform::VK_RETURN);
        if (how == 2) Mouse(platform::WM_LBUTTONDOWN, 300, 300, platform::MK_LBUTTON);
        EXPECT_FALSE(credits.Running());
        EXPECT_FALSE(Shows(&credits));
        EXPECT_TRUE(Shows(W().mainMenu));
        TearDown();
        SetUp();
    }
    // The credits file now comes from the loose folder and has no lines. The loop's last SetUp has
    // left a fresh fixture for this second part.
    Make(640, "empty");
    W().ShowCreditsScreen();
    CCreditsScreen& credits = *W().credits;
    EXPECT_EQ(credits.LineCount(), 0);
    credits.OnMessage(platform::UM_FRAME, 0, 0);
    EXPECT_TRUE(credits.Running()) << "the first draw only takes the time";
    clock_.Advance(23);
    credits.OnMessage(platform::UM_FRAME, 0, 0);
    EXPECT_FALSE(credits.Running());
}

// The lone quote is the awkward case, since one character is both the first and the last. Names
// with a slash, a backslash or dots leading upwards are refused, so a credits line can only name a
// file within the logo folder. The function is static and needs no display.
TEST(CreditsPictureLine, OnlyAPlainFileNameBetweenTwoQuotesNamesAPicture) {
    const struct {
        const char* line;
        const char* file;
    } cases[] = {
        {"\"Sponsor.bmp\"", "main\\graphics\\logo\\Sponsor.bmp"},
        {"\"", ""},
        {"\"\"", ""},
        {"\"Sponsor.bmp", ""},
        {"\"..\\main.res\"", ""},
        {"\"sub/x.bmp\"", ""},
        {"Sponsor.bmp", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CCreditsScreen::PictureFileOf(c.line), c.file) << c.line;
}

// ---- the logo sequence ----------------------------------------------------------

TEST_F(ShellScreens, ALogoStaysItsTimeThenStepsOnceOnTheNextFrame) {
    Make();
    CLogoScreen& logo = *W().logo;
    W().ShowLogoScreen();
    logo.OnMessage(platform::UM_LOGO_PICTURE, 2, 0);
    // Returns how many step messages are waiting. Nothing is pumped here, so the count builds up
    // from call to call until the queue is cleared.
    const auto frame = [&](uint32_t ms) {
        clock_.Advance(ms);
        logo.OnMessage(platform::UM_FRAME, 0, 0);
        return Posted(platform::UM_LOGO_STEP);
    };
    EXPECT_EQ(frame(60000), 0u) << "without a duration the picture stays";
    logo.OnMessage(platform::UM_LOGO_DURATION, 4000, 0);
    EXPECT_EQ(frame(4000), 0u) << "at exactly its time it still stays";
    // The comparison is strict: a duration of 4000 holds at 4000 ms and is over at 4001.
    EXPECT_EQ(frame(1), 1u);
    EXPECT_EQ(frame(10000), 1u) << "and steps once";
    // The step carries the number of the picture it ends, which lets the handler pass over a step
    // meant for a picture already gone.
    EXPECT_EQ(W().Queue().Peek().back().wParam, 2u);

    W().Queue().Clear();
    // This click goes through Mouse, which drains the queue, so picture 3 is up afterwards. The
    // next one goes straight to WindowProc, and its step is still waiting when the count is taken.
    Mouse(platform::WM_LBUTTONDOWN, 10, 10, platform::MK_LBUTTON);
    W().WindowProc(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::MakePointParam(10, 10));
    EXPECT_EQ(Posted(platform::UM_LOGO_STEP), 1u) << "the first click's step was handled";
    EXPECT_EQ(logo.PictureIndex(), 3) << "two quick clicks move one picture on";

    g_bGuiConsole = true;
    logo.OnMessage(platform::UM_LOGO_DURATION, 10, 0);
    // Drops the second click's waiting step, so that the count below comes from the frame alone.
    W().Queue().Clear();
    EXPECT_EQ(frame(11), 1u) << "the console draws nothing, yet the time runs";
}

TEST_F(ShellScreens, TheSequenceRunsItsPicturesAndEndsWhereItsLastOneSays) {
    // Each case names the picture that ends the sequence and the messages its end must post, in
    // that order. The main menu comes first, and what follows is handled with the menu already
    // asked for.
    const struct {
        uintptr_t last;
        std::vector<uint32_t> then;
    } cases[] = {
        {4, {platform::UM_SHOW_MAIN_MENU}},
        {5, {platform::UM_SHOW_MAIN_MENU, platform::WM_CLOSE}},
        {6, {platform::UM_SHOW_MAIN_MENU, platform::UM_NEW_CAMPAIGN}},
        {9, {platform::UM_SHOW_MAIN_MENU, platform::UM_NEW_CAMPAIGN}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        Make();
        CLogoScreen& logo = *W().logo;
        W().WindowProc(platform::UM_SHOW_LOGOS, 0, 0);
        EXPECT_TRUE(Shows(&logo));
        EXPECT_EQ(W().screenFlags, uint32_t{shell::kFlagLogo});
        std::vector<std::pair<int32_t, uint32_t>> seen{{logo.PictureIndex(), logo.Duration()}};
        // Step n ends picture n and brings up n + 1, so three steps lead from picture 1 to picture
        // 4. Each entry also notes the duration set for the new picture.
        for (uintptr_t step = 1; step <= 3; ++step) {
            W().WindowProc(platform::UM_LOGO_STEP, step, 0);
            seen.push_back({logo.PictureIndex(), logo.Duration()});
        }
        const std::vector<std::pair<int32_t, uint32_t>> expected{{1, 4000}, {2, 4000}, {3, 6000}, {4, 30000}};
        EXPECT_EQ(seen, expected);
        ASSERT_NE(logo.Picture(), nullptr);

        // The picture on show ends the sequence as its own step.
        logo.OnMessage(platform::UM_LOGO_PICTURE, c.last, 0);
        W().Queue().Clear();
        W().WindowProc(platform::UM_LOGO_STEP, c.last, 0);
        EXPECT_FALSE(Shows(&logo));
        EXPECT_EQ(logo.Picture(), nullptr) << "closing frees the picture";
        EXPECT_EQ(W().screenFlags & shell::kFlagLogo, 0u);
        std::vector<uint32_t> posted;
        for (const auto& m : W().Queue().Peek()) posted.push_back(m.message);
        EXPECT_EQ(posted, c.then);
        W().Queue().Clear();
        // The same step again must find the sequence closed; otherwise a late click or timer would
        // post the closing messages twice.
        W().WindowProc(platform::UM_LOGO_STEP, c.last, 0);
        EXPECT_TRUE(W().Queue().Peek().empty()) << "a second step of a closed sequence does nothing";
        TearDown();
        SetUp();
    }
}

// ---- cut-scenes -----------------------------------------------------------------

class Cutscenes : public ShellScreens {
protected:
    // Playback waits for time to pass while the test is inside PlayCutscene and cannot move a
    // clock. The manual clock would stand still there, so one that advances by itself takes its
    // place before the window is made.
    void SetUp() override {
        ShellScreens::SetUp();
        platform::SetClock(&step_);
        Make();
        const std::string paths = "parts\r\nsingle\r\nnone\r\n";
        // A cut-scene's number is its line in this table: 0 is parts, 1 is single, and 2 is none,
        // for which no folder was written.
        g_cutPathsText.LoadFromBytes(std::vector<char>(paths.begin(), paths.end()), "cutpaths.txt");
        W().settingsRead = true;
    }
    platform::StepClock step_{10};
};

TEST_F(Cutscenes, EveryPartThatExistsPlaysInTurn) {
    // The least time is parts times three frames times 100 ms: 900 for three parts and 300 for
    // one. The upper bounds leave some room for the clock's steps but not for another part.
    // Numbers 3 and 4 are missing between the parts, so the search must not stop at the first gap.
    const struct {
        int cutscene;
        uint64_t leastMs, mostMs;  // a part's three frames stand 100 ms each
    } cases[] = {
        {0, 900, 1100},  // parts 01, 02 and 05
        {1, 300, 400},   // 01 only
        {2, 0, 0},       // a folder without parts
    };
    for (const auto& c : cases) {
        const uint64_t before = step_.Milliseconds();
        W().PlayCutscene(c.cutscene);
        const uint64_t took = step_.Milliseconds() - before;
        EXPECT_GE(took, c.leastMs) << c.cutscene;
        EXPECT_LE(took, c.mostMs) << c.cutscene;
        EXPECT_EQ(W().screenFlags & shell::kFlagPicture, 0u);
    }
    // The bits gather over the three calls. Bit 2 is set as well, although its folder had nothing
    // to play.
    EXPECT_EQ(W().settings.session.watchedVideos, 0b111) << "each started cut-scene marked";
    // Reading into a separate object shows what was written to the store, not what the window
    // still holds in memory.
    shell::CSettings stored;
    shell::ReadSettings(stored);
    EXPECT_EQ(stored.session.watchedVideos, 0b111) << "and stored at once";
}

// What the options dialog and the keys changed since start-up is stored with
// the watched cut-scenes, not only when the window ends.
TEST_F(Cutscenes, ACutSceneStoresTheOptionsAsTheyStandNow) {
    // The view settings are global, so a copy is kept and put back at the end for the tests that
    // follow.
    const ViewSettings kept = g_viewSettings;
    g_viewSettings.shadows = 0;
    g_viewSettings.messageColors = 1;
    ASSERT_NE(W().gameView, nullptr);
    // The stored view section is gathered from two places: the global settings changed above and
    // the game view's own modes changed here.
    W().gameView->formationMode = 2;
    W().gameView->showFlyingHP = 0;
    W().PlayCutscene(1);
    shell::CSettings stored;
    ASSERT_EQ(shell::ReadSettings(stored), 1);
    EXPECT_EQ(stored.view.shadows, 0);
    EXPECT_EQ(stored.view.messageColors, 1);
    EXPECT_EQ(stored.view.formationMode, 2);
    EXPECT_EQ(stored.view.showFlyingHitPoints, 0);
    g_viewSettings = kept;
}

TEST_F(Cutscenes, AKeyOrAClickEndsTheWholeCutSceneButNotAPaintOrTimer) {
    const struct {
        const char* what;
        bool ends;
    } cases[] = {{"key", true}, {"click", true}, {"right click", true}, {"move", false}, {"paint", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The input is queued before playback begins and is found by the movie's own loop. The
        // paint case is different: it is posted to the window's message queue.
        platform::InputQueue& input = *device_->InjectedInput();
        const std::string what = c.what;
        if (what == "key") input.Key(platform::VK_ESCAPE);
        if (what == "click") input.Click(100, 100);
        if (what == "right click") input.Click(100, 100, platform::MK_RBUTTON);
        if (what == "move") input.Move(50, 50);
        if (what == "paint") W().PostMessage(platform::WM_PAINT, 0, 0);
        const uint64_t before = step_.Milliseconds();
        // Cut-scene 0 is already marked and the value is set anew for each case, so playing it
        // must leave the mask unchanged whether it is cut short or not.
        W().settings.session.watchedVideos = 1;
        W().PlayCutscene(0);
        const uint64_t took = step_.Milliseconds() - before;
        // One part takes 300 ms, so less than 200 means that not even the first ran to its end. At
        // least 600 is more than one part can take, so playback went on to further parts.
        if (c.ends)
            EXPECT_LT(took, 200u) << "the first part ends, the others are not played";
        else
            EXPECT_GE(took, 600u);
        EXPECT_EQ(W().settings.session.watchedVideos, 1) << "bit 0 was already stored";
    }
}

// A movie 480 rows high fills the centred 640 x 480 area from its top; the
// screen's earlier picture is gone below it too.
TEST_F(Cutscenes, AFullScreenMovieIsShownAtItsOwnHeight) {
    // A colour laid over the whole buffer beforehand shows up in any row the movie fails to cover.
    Back()->Fill(0x1234);
    ASSERT_EQ(W().PlayVideo("video\\tall\\01.smk"), 1);
    // Palette entry i is (i, 255 - i, 128), as the movie stores it.
    const auto shown = [](int i) {
        // The palette is kept in the movie in a stored form, so the expected colour makes the same
        // trip there and back before it is packed for the display.
        const auto c = [](int v) { return kit::MovieChannelExpanded(kit::MovieChannelStored(uint8_t(v))); };
        return g_pixelFormat.Pack(c(i), c(255 - i), c(128));
    };
    // The movie has two frames and the last one stays on screen: i is 1, which gives index 2 above
    // and 201 in the lower band.
    const uint16_t top = shown(2), low = shown(201);  // the last frame's
    const int left = g_centredArea.left, y0 = g_centredArea.top;
    const struct {
        int row;
        uint16_t colour;
    } rows[] = {{0, top}, {59, top}, {359, top}, {360, low}, {419, low}, {420, low}, {479, low}};
    // Rows 359 and 360 stand on either side of the band's border, and 0 and 479 are the area's
    // outer rows. Checking the first and the last column shows that the full width of 640 is
    // covered.
    for (const auto& r : rows) {
        EXPECT_EQ(Back()->Pixel(left, y0 + r.row), r.colour) << "row " << r.row;
        EXPECT_EQ(Back()->Pixel(left + 639, y0 + r.row), r.colour) << "row " << r.row;
    }
}

TEST_F(Cutscenes, WithoutVideosTheMusicStopsAndNothingIsMarked) {
    shell::g_bVideoEnabled = false;
    W().settings.session.watchedVideos = 1;
    const uint64_t before = step_.Milliseconds();
    W().PlayCutscene(1);
    // The clock has not moved at all, so no frame was waited for.
    EXPECT_EQ(step_.Milliseconds(), before);
    EXPECT_EQ(W().settings.session.watchedVideos, 1);
    W().WindowProc(platform::UM_VIDEO_LIST, 0, 0);
    EXPECT_EQ(Posted(platform::UM_SHOW_MAIN_MENU), 1u) << "no list without videos";
}

TEST_F(Cutscenes, TheWatchedListPlaysTheChosenOneAndComesBackUntilCancelled) {
    shell::g_bVideoEnabled = true;
    W().settings.session.watchedVideos = 0b0110;  // cut-scenes 1 and 2
    // This is a position in the list, not a cut-scene number: with cut-scenes 1 and 2 watched,
    // position 1 is cut-scene 2. Choosing position 0 below plays cut-scene 1 and stores 0.
    shell::g_lastVideoIndex = 1;
    // Pumps one message at a time and stops once the closing has been handled. Draining the whole
    // queue would also handle the list request that the closing posts, which the test wants to
    // count.
    const auto handleClose = [&] {
        while (Posted(platform::UM_SCREEN_CLOSED) > 0) W().PumpOneMessage();
    };
    W().WindowProc(platform::UM_VIDEO_LIST, 0, 0);
    ASSERT_NE(W().videoListDialog, nullptr);
    auto* list = dynamic_cast<CTextList*>(W().videoListDialog->FindChild(2));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(list->GetCurIndex(), 1) << "the one chosen last";
    list->SelectItem(0);
    const uint64_t before = step_.Milliseconds();
    W().videoListDialog->OnMessage(platform::UM_OK, 0, 0);
    handleClose();
    EXPECT_GE(step_.Milliseconds() - before, 200u) << "cut-scene 1 played";
    EXPECT_EQ(shell::g_lastVideoIndex, 0);
    EXPECT_EQ(Posted(platform::UM_VIDEO_LIST), 1u) << "the list again";
    EXPECT_EQ(Posted(platform::UM_SHOW_MAIN_MENU), 0u);

    while (Posted(platform::UM_VIDEO_LIST) > 0) W().PumpOneMessage();
    // Handling the request has opened the list again, so the dialog is fetched from the window
    // anew; the earlier one was closed.
    ASSERT_NE(W().videoListDialog, nullptr);
    W().videoListDialog->OnMessage(platform::UM_CANCEL, 0, 0);
    handleClose();
    EXPECT_EQ(W().videoListDialog, nullptr);
    EXPECT_EQ(Posted(platform::UM_SHOW_MAIN_MENU), 1u) << "Cancel goes back to the main menu";
}

TEST(WatchedCutscenesTest, TheListHoldsTheSetBitsLowestFirst) {
    EXPECT_EQ(shell::WatchedCutscenes(0b1011), (std::vector<int>{0, 1, 3}));
    // The highest bit has to work like the others, which calls for unsigned handling of the mask.
    EXPECT_EQ(shell::WatchedCutscenes(0x80000001u), (std::vector<int>{0, 31}));
    // The new mask is returned: 1 with bit 3 added is 9. For 32 and -1 the mask comes back
    // unchanged, as shifting a 32-bit value by such an amount is undefined in C++.
    EXPECT_EQ(shell::MarkWatched(1, 3), 0b1001u);
    EXPECT_EQ(shell::MarkWatched(1, 32), 1u) << "a number without a bit marks nothing";
    EXPECT_EQ(shell::MarkWatched(1, -1), 1u);
    // The part number is padded to two digits, so part 5 becomes 05, matching the file names the
    // fixture writes.
    EXPECT_EQ(shell::CutscenePartName("movies\\intro", 5), "video\\movies\\intro\\05.smk");
}

}  // namespace
