// The demo cut-scene and the inn's candle as the game finds them: made by
// kdata demo, played from video.res and loaded from graphics.res; and the
// cut-scene played by kdata movie play as a person would.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "media/movie_player.h"
#include "media/picture_sequence.h"
#include "media/video.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "tests/support/run_kdata.h"
#include "tests/support/memory_surface.h"
#include "tools/kit/picture_writer.h"

namespace {

using test_support::MemorySurface;

// Plays a fading cut-scene, loads a numbered picture series and compares the command-line player's
// output with the player class, all on demo data. The suite set-up builds that data once in a
// temporary directory and keeps the run's result in shared statics. Before each test the set-up
// checks that result and mounts the two archives the tests read. The cut-scene tests install a
// manual clock, so playback advances only by the steps they give it.
class DemoMedia : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string t = platform::TempDirectory() + "kestra-movie-XXXXXX";
        // mkdtemp replaces the trailing X's in place, so the name is copied to dir_ only after
        // this call.
        ASSERT_TRUE(::mkdtemp(t.data()));
        dir_ = t;
        demo_ = test_support::MakeDemoData(dir_, dir_ + "/data");
    }
    static void TearDownTestSuite() {
        // With an error code passed in, a failed removal does not throw out of the tear-down.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    void SetUp() override {
        ASSERT_EQ(demo_.status, 0) << demo_.err;
        g_resourceManager.Reset();
        AddSearchDirectory((dir_ + "/data").c_str());
        MountArchive("video");
        MountArchive("graphics");
        g_appActive = true;
    }
    void TearDown() override { g_resourceManager.Reset(); }

    static std::string dir_;
    static test_support::KdataRun demo_;
};
std::string DemoMedia::dir_;
test_support::KdataRun DemoMedia::demo_;

TEST_F(DemoMedia, TheFirstCutSceneFadesInAndOutAtDoubleSize) {
    platform::ManualClock clock;
    platform::Clock* previous = platform::SetClock(&clock);
    MemorySurface surface(640, 480);
    CMoviePlayer p;
    p.SetSurface(&surface, platform::kMasks565);
    // A 360-row picture on a 480-row surface leaves 120 rows, so starting at 60 centres it.
    p.SetDestination(0, 60);
    ASSERT_EQ(p.LoadScript("video\\movies\\intro\\01.smk", 640, 360), 1);
    EXPECT_TRUE(p.DoubleSize());
    EXPECT_EQ(p.Fades().size(), 2u);
    EXPECT_EQ(p.Pans().size(), 1u);
    std::vector<float> factors;
    int frames = 0;
    // The call that returns 0 is counted and its fade factor stored too, hence one more pass than
    // there are frames.
    for (int go = 1; go; ++frames) {
        clock.Advance(100);
        go = p.PlayFrame(0);
        factors.push_back(p.FadeFactor());
    }
    platform::SetClock(previous);
    EXPECT_EQ(frames, 41);  // 40 frames, then the call that ends the last one's time
    EXPECT_NEAR(factors[0], 0.1f, 1e-6);  // fading in
    EXPECT_NEAR(factors[9], 1.0f, 1e-5);
    EXPECT_NEAR(factors[38], 0.0f, 1e-5);  // faded out by the end
    EXPECT_FALSE(p.TakeAudio().empty());
}

TEST_F(DemoMedia, TheCandleLoadsAsASequence) {
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) {
        char name[64];
        // The precision pads the number to four digits, so 3 gives t0003.bmp.
        std::snprintf(name, sizeof name, "graphics\\interface\\inn\\candle\\t%.4d.bmp", i);
        names.push_back(name);
    }
    CPictureSequence candle;
    ASSERT_NE(candle.LoadAll(names), nullptr);
    EXPECT_EQ(candle.GetSize(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(candle.GetAt(i)->GetFrameWidth(0), 24);
        EXPECT_EQ(candle.GetAt(i)->GetFrameHeight(0), 48);
    }
}

// Headless, every presented frame is a PNG; one of them is exactly what the
// player itself draws on a 5-6-5 surface of the same size.
TEST_F(DemoMedia, KdataPlaysTheCutSceneFrameByFrame) {
    const std::string movie = dir_ + "/data/tree/video/movies/intro/01.smk", frames = dir_ + "/frames";
    // Unsetting both display variables keeps the run off any desktop the tests are started from.
    const std::string headless = "env -u DISPLAY -u WAYLAND_DISPLAY KESTRA_VIDEO=headless";
    const auto run = test_support::RunKdata(dir_, {"movie", "play", movie, "--frames", frames}, headless);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("40 frames played"), std::string::npos) << run.out;
    // Frame files count from zero, so 40 frames end at 0039 and 0040 must not exist.
    EXPECT_TRUE(std::filesystem::exists(frames + "/frame0039.png"));
    EXPECT_FALSE(std::filesystem::exists(frames + "/frame0040.png"));

    constexpr int kFrame = 20;
    platform::ManualClock clock;
    platform::Clock* previous = platform::SetClock(&clock);
    MemorySurface surface(640, 480);
    CMoviePlayer p;
    p.SetSurface(&surface, platform::kMasks565);
    ASSERT_EQ(p.LoadScript("video\\movies\\intro\\01.smk", 640, 480), 1);
    // Calls 0 to 20 are 21 in all, and the last must leave frame 20 on the surface to match
    // frame0020.png.
    for (int f = 0; f <= kFrame; ++f) {
        clock.Advance(1000);
        ASSERT_EQ(p.PlayFrame(0), 1);
    }
    platform::SetClock(previous);
    const kit::RgbaImage shot = kit::ReadPng(frames + "/frame0020.png");
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    int wrong = 0, lit = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint8_t* c = shot.At(x, y);
            // Cuts 8-bit channels to 5, 6 and 5 bits: (255, 128, 8) gives 31, 32 and 1, packed as
            // 0xFC01.
            const uint16_t packed = uint16_t((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3);
            wrong += packed != surface.At(x, y);
            lit += packed != 0;
        }
    EXPECT_EQ(wrong, 0);
    // Two black pictures would also match, so over 64000 of the 307200 pixels must be lit.
    EXPECT_GT(lit, 640 * 100);  // the frame is not blank

    const auto missing = test_support::RunKdata(dir_, {"movie", "play", dir_ + "/none.smk"}, headless);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "kdata: " + dir_ + "/none.smk: no such movie file\n");
}

}  // namespace
