// Kept sprite calls drawn band by band against the same calls drawn at once,
// direct drawing while calls are kept, and the band workers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "media/draw_list.h"
#include "media/palette.h"
#include "media/picture.h"
#include "media/primitives.h"
#include "media/video.h"
#include "tests/resources/res_fixture.h"
#include "tests/support/golden.h"
#include "tools/kit/picture_writer.h"

namespace {

class DrawListTest : public res_test::ResTest {
protected:
    void SetUp() override {
        res_test::ResTest::SetUp();
        AddSearchDirectory(dir.Path().c_str());
        golden::UseFormat(golden::Format565());
        kit::Palette palette{};
        for (int i = 0; i < 256; ++i) kit::SetPaletteEntry(palette, i, kit::Rgb{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
        kit::SpriteFrame f(21, 13);
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 21; ++x)
                if (y != 4 && (x * 5 + y * 3) % 7 != 0) f.At(x, y) = int16_t(1 + (x + y) % 200);
        dir.Write("set.256", kit::BuildFrameSet(kit::SpriteFormat::k256, {f}, &palette));
        g_shadeTable.assign(size_t(17) * 65536, 0);
        for (int level = 0; level <= 16; ++level)
            for (int c = 0; c < 65536; ++c) g_shadeTable[size_t(level) * 65536 + size_t(c)] = uint16_t(c >> (level / 4));
    }
    void TearDown() override {
        g_shadeTable.clear();
        res_test::ResTest::TearDown();
    }
    res_test::TempDir dir;
};

// The calls a frame's passes make: overlapping sprites, a skewed shadow, a
// mirrored one, one cut by a narrower clip, across band edges.
void Calls(CSprite256& set) {
    set.Draw(3, 2, 0, DrawRow(0), false);
    set.DrawShadowSkewed(6, 9, 0, 8, 20000, false);
    set.Draw(10, 7, 0, DrawRow(1), true);
    ClipRect saved = g_clipRect;
    const ClipRect narrow{5, 4, 20, 15};
    g_clipRect = narrow;
    set.Draw(1, 11, 0, DrawRow(2), false);
    g_clipRect = saved;
    set.DrawShadow(-4, 18, 0, 4, false);
}

TEST_F(DrawListTest, KeptCallsDrawnBandByBandEqualTheCallsDrawnAtOnce) {
    CSprite256 set("set.256");
    ASSERT_TRUE(set.BuildPalette(4, kRampShaded2, false));
    std::vector<uint16_t> direct;
    {
        golden::Canvas canvas(32, 28, 0x6B5D);
        Calls(set);
        direct = canvas.Pixels();
    }
    for (int rows : {1, 3, 4, 7, 28}) {
        golden::Canvas canvas(32, 28, 0x6B5D);
        DrawList list;
        list.Begin(g_renderTarget);
        Calls(set);
        list.End();
        EXPECT_FALSE(list.Broken());
        EXPECT_EQ(canvas.Pixels(), golden::Canvas(32, 28, 0x6B5D).Pixels()) << "nothing drawn while kept";
        const int count = (28 + rows - 1) / rows;
        // Bands in any order: each draws only its own rows.
        for (int i = count - 1; i >= 0; --i) list.DrawBand(ClipRect{0, i * rows, 32, std::min(28, (i + 1) * rows)});
        EXPECT_EQ(canvas.Pixels(), direct) << rows << " rows a band";
        EXPECT_TRUE(canvas.GuardIntact());
    }
}

TEST_F(DrawListTest, DirectDrawingIntoTheKeptTargetIsHeldBackAndBreaksTheList) {
    CSprite256 set("set.256");
    ASSERT_TRUE(set.BuildPalette(4, kRampShaded2, false));
    golden::Canvas canvas(16, 16, 0x1234);
    const RenderTarget kept = g_renderTarget;
    DrawList list;
    list.Begin(kept);
    set.Draw(0, 0, 0, DrawRow(0), false);
    EXPECT_FALSE(list.Broken());
    {
        // Another target draws at once, sprites and fills alike.
        golden::Canvas other(16, 16, 0);
        set.Draw(0, 0, 0, DrawRow(0), false);
        FillRect(0, 15, 4, 16, 0xffff);
        EXPECT_NE(other.Pixels(), golden::Canvas(16, 16, 0).Pixels());
        EXPECT_EQ(other.At(1, 15), 0xffff);
    }
    EXPECT_EQ(list.Size(), 1u);
    FillRect(0, 0, 16, 16, 0xffff);
    list.End();
    EXPECT_TRUE(list.Broken());
    EXPECT_EQ(canvas.Pixels(), golden::Canvas(16, 16, 0x1234).Pixels()) << "the fill waits for the frame's redraw";
    FillRect(0, 0, 1, 1, 0xffff);
    EXPECT_EQ(canvas.At(0, 0), 0xffff) << "nothing kept: fills draw";
}

TEST(DrawBands, EveryBandRunsOnceWhateverTheThreads) {
    for (int threads : {1, 2, 3, 8}) {
        SetDrawThreads(threads);
        for (int run = 0; run < 200; ++run) {
            // Counts growing and shrinking, now and then more than the pool claims at once.
            const int count = run % 50 == 49 ? 300 : 1 + run % 37;
            std::vector<std::atomic<int>> hits(static_cast<size_t>(count));
            RunBands(count, [&](int i) { hits[size_t(i)].fetch_add(1); });
            for (int i = 0; i < count; ++i) ASSERT_EQ(hits[size_t(i)].load(), 1) << threads << " threads, band " << i;
            // Started, then finished after other work here.
            std::atomic<int> sum{0};
            StartBands(count, [&](int i) { sum.fetch_add(i + 1); });
            int here = 0;
            for (int i = 0; i < 1000; ++i) here += i & 1;
            FinishBands();
            ASSERT_EQ(sum.load(), count * (count + 1) / 2) << threads << " threads, " << here;
        }
    }
    SetDrawThreads(0);
}

// With the default threads a frame goes the way whose frames took less
// lately: the bands when they are faster, one thread when other work holds
// the cores, with tries of the slower way ever rarer while it stays slower,
// and the choice turned back soon after the load changes.
TEST(DrawBands, FramesGoTheWayThatWasFasterLately) {
    SetDrawThreads(0);
    if (GetDrawThreads() <= 1) GTEST_SKIP() << "fewer than four cores: no bands by default";
    struct Phase {
        int64_t alone, inBands;  // nanoseconds a frame takes each way
        int frames, mostInBands, leastInBands;
    } phases[] = {
        {1000, 600, 200, 200, 170},  // a quiet machine: bands, but for a few tries
        {1000, 2500, 400, 30, 1},     // busy cores: one thread, the tries backing off
        {1000, 600, 600, 600, 320},   // quiet again: bands from the next try on
    };
    for (const Phase& p : phases) {
        int inBands = 0;
        for (int f = 0; f < p.frames; ++f) {
            const bool bands = BandsPay();
            inBands += bands;
            FrameDrawn(bands, bands ? p.inBands : p.alone, 100);
        }
        EXPECT_LE(inBands, p.mostInBands) << p.alone << " / " << p.inBands;
        EXPECT_GE(inBands, p.leastInBands) << p.alone << " / " << p.inBands;
    }
    SetDrawThreads(4);
    for (int f = 0; f < 50; ++f) FrameDrawn(true, 5000, 100);
    EXPECT_TRUE(BandsPay()) << "a thread count set by hand always draws in bands";
    SetDrawThreads(1);
    EXPECT_FALSE(BandsPay());
    SetDrawThreads(0);
}

// Bands the workers could not help with lose whatever their times say, as
// on cores other work holds: the tally says the workers drew none of them.
// Bands long enough for the workers to wake and draw them are taken back at
// a later try, and the times decide again.
TEST(DrawBands, BandsTheWorkersCouldNotHelpWithLoseWhateverTheirTimes) {
    SetDrawThreads(0);
    if (GetDrawThreads() <= 1) GTEST_SKIP() << "fewer than four cores: no bands by default";
    int inBands = 0;
    for (int f = 0; f < 100; ++f) {
        const bool bands = BandsPay();
        inBands += bands;
        FrameDrawn(bands, bands ? 600 : 1000, 100, bands ? BandTally{8, 0} : BandTally{});
    }
    EXPECT_LE(inBands, 6) << "bands drawn by this thread alone kept being chosen";
    // The real pool's tally: bands that sleep give every worker time to wake.
    inBands = 0;
    for (int f = 0; f < 400 && inBands < 20; ++f) {
        const bool bands = BandsPay();
        if (bands) RunBands(8, [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(4)); });
        inBands += bands;
        FrameDrawn(bands, bands ? 600 : 1000, 100);
    }
    EXPECT_EQ(inBands, 20) << "bands the workers drew were not taken back";
    SetDrawThreads(0);
}

}  // namespace
