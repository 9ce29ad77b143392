// The video layer on a headless display: formats and colour tables, locks,
// copies, presents and the view ring.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/media/headless_video.h"
#include "media/picture.h"
#include "media/text_colors.h"
#include "tests/support/log_capture.h"

namespace {

// Runs the video layer on a simulated display and reads its surfaces back pixel by pixel. Starting
// the video derives the pixel format from the display masks, and the shade table, blend mask and
// text ramps follow from that format. Drawing goes through a global render target that locks
// replace and unlocks give back, so locks must be paired in stack order. Presents copy from the
// back buffer to the front, with pointer hooks around the copy, and the view ring is unrolled into
// the back buffer. Marked pixels show where each copied pixel came from.
constexpr uint64_t kPlentyOfMemory = 512ull << 20;

// Looks a colour up as the table is laid out: one block of g_shadeTableSize entries per level. In
// low memory the index loses its three low bits. With the full table, level 8 of 0xFFFF is entry 8
// * 65536 + 65535 = 589823.
uint16_t Shade(int level, uint16_t colour) {
    const size_t index = g_lowMemoryGraphics ? colour >> 3 : colour;
    return g_shadeTable[static_cast<size_t>(level) * g_shadeTableSize + index];
}

// A pixel value that tells where it came from.
uint16_t Mark(int x, int y, int salt = 0) { return static_cast<uint16_t>((y * 131 + x * 7 + salt) & 0xFFFF); }

// The salt tells surfaces apart: the present tests fill the back buffer with salt 1 and the view
// buffer with salt 2.
void FillSurface(platform::HeadlessSurface* s, int salt) {
    for (int y = 0; y < s->Height(); ++y)
        for (int x = 0; x < s->Width(); ++x) s->SetPixel(x, y, Mark(x, y, salt));
}

// Gives the tests enough memory for the full shade table. The display is not started here, since
// tests choose their own size and masks, and the memory figure must be in place before they do.
class VideoLayerTest : public HeadlessVideo {
protected:
    void SetUp() override { platform::SetPhysicalMemoryOverride(kPlentyOfMemory); }
};

TEST_F(VideoLayerTest, SurfacesHaveTheScreenSizePlusARow) {
    ASSERT_TRUE(Start(320, 200));
    EXPECT_TRUE(IsDirectDrawCreated());
    EXPECT_EQ(Front()->Width(), 320);
    EXPECT_EQ(Front()->Height(), 200);
    EXPECT_EQ(Back()->Width(), 320);
    EXPECT_EQ(Back()->Height(), 201);
    EXPECT_EQ(View()->Width(), 160);
    EXPECT_EQ(View()->Height(), 201);
    EXPECT_EQ(g_clipRect.right, 320);
    EXPECT_EQ(g_clipRect.bottom, 200);
    EXPECT_FALSE(device_->FullScreen());
    ReleaseVideo();
    EXPECT_FALSE(IsDirectDrawCreated());
}

TEST_F(VideoLayerTest, PixelFormatDescribesEachLayout) {
    const struct {
        platform::DisplayMasks masks;
        int shifts[3], widths[3];
        // Half of each channel's maximum, in its place: for 565, red 15, green 31 and blue 15 give
        // 0x7800 | 0x03E0 | 0x000F = 0x7BEF. A pixel shifted right by one and masked with this
        // loses the bits that slid into the neighbouring channel.
        uint16_t halfMask;
    } cases[] = {
        {platform::kMasks565, {11, 5, 0}, {5, 6, 5}, 0x7BEF},
        {platform::kMasks555, {10, 5, 0}, {5, 5, 5}, 0x3DEF},
        {{0x000F, 0x00F0, 0x0F00}, {0, 4, 8}, {4, 4, 4}, 0x0777},  // any layout, blue on top
    };
    std::vector<uint16_t> firstRamp;
    for (const auto& c : cases) {
        ASSERT_TRUE(Start(320, 200, c.masks));
        EXPECT_EQ(g_pixelFormat.redMask, c.masks.red);
        EXPECT_EQ(g_pixelFormat.redShift, c.shifts[0]);
        EXPECT_EQ(g_pixelFormat.greenShift, c.shifts[1]);
        EXPECT_EQ(g_pixelFormat.blueShift, c.shifts[2]);
        EXPECT_EQ(g_pixelFormat.redWidth, c.widths[0]);
        EXPECT_EQ(g_pixelFormat.greenWidth, c.widths[1]);
        EXPECT_EQ(g_pixelFormat.blueWidth, c.widths[2]);
        EXPECT_EQ(g_halfBlendMask, c.halfMask) << std::hex << c.masks.red;
        // The text colours follow the format too.
        std::vector<uint16_t> ramp(g_DefaultTextColors, g_DefaultTextColors + 16);
        // The first layout's ramp is the yardstick; the later ones must differ from it, but are
        // not compared with each other.
        if (firstRamp.empty())
            firstRamp = ramp;
        else
            EXPECT_NE(ramp, firstRamp);
    }
}

// Kept at namespace scope, so the hook can count without a capture. The test sets it to 0 before
// the start.
int g_clipSaves = 0;

TEST_F(VideoLayerTest, TrueColourDesktopSwitchesToFullScreen) {
    g_clipSaves = 0;
    g_saveClipCursorHook = [] { ++g_clipSaves; };
    // The first masks are the desktop's, the second those found in full screen. The 32-bit desktop
    // cannot be used, so the start has to switch modes and read the format again.
    ASSERT_TRUE(Start(320, 200, platform::kMasks8888, platform::kMasks555));
    EXPECT_TRUE(device_->FullScreen());
    EXPECT_TRUE(device_->Exclusive());
    EXPECT_EQ(g_pixelFormat.redMask, 0x7C00);
    EXPECT_EQ(g_clipSaves, 2);  // after each of the two reads

    ASSERT_EQ(SetWindowedMode(), 1);
    EXPECT_FALSE(device_->FullScreen());
    // Back in a window the desktop is 32-bit again, so the switch itself succeeds but reading a
    // 16-bit format fails.
    EXPECT_EQ(ReadPixelFormat(), 0);
}

TEST_F(VideoLayerTest, NoUsableModeFailsWithTheBox) {
    platform::SetVideoDeviceFactory([] {
        auto d = std::make_unique<platform::HeadlessVideoDevice>(
            platform::HeadlessVideoDevice::Options{platform::kMasks8888, platform::kMasks565});
        // With the desktop at 32 bits and mode changes refused, neither a window nor full screen
        // offers a 16-bit format.
        d->FailDisplayModes(true);
        return d;
    });
    SetScreenSize(320, 200);
    std::vector<std::string> fatal;
    const FatalLoadHandler previous = SetFatalLoadHandler([&](const std::string& text) { fatal.push_back(text); });
    LogCapture log;
    EXPECT_EQ(InitVideo(), 0);
    // The handler holds a reference to the local list, so it must be replaced before the test
    // returns.
    SetFatalLoadHandler(previous);
    // One box, and the program ends with it.
    EXPECT_EQ(fatal, std::vector<std::string>{"Unable to set video mode"});
    EXPECT_FALSE(log.Has("[Kestra 2]"));  // no box of its own besides
}

TEST_F(VideoLayerTest, ShadeLevels) {
    // The level counts down the weight a = 16 - level, and each channel becomes value * a / 16,
    // rounded down. At level 8, white in 565 has red 31 * 8 / 16 = 15, green 63 * 8 / 16 = 31 and
    // blue 15, which is 0x7BEF. Level 0 leaves a colour as it is and level 16 makes it black.
    const struct {
        platform::DisplayMasks masks;
        int level;
        uint16_t colour, shaded;
    } cases[] = {
        {platform::kMasks565, 0, 0xFFFF, 0xFFFF},
        {platform::kMasks565, 0, 0x1234, 0x1234},
        {platform::kMasks565, 16, 0xFFFF, 0x0000},
        {platform::kMasks565, 8, 0xFFFF, 0x7BEF},
        // red 10, green 20, blue 3 at a = 12: 7, 15, 2
        {platform::kMasks565, 4, 10 << 11 | 20 << 5 | 3, 7 << 11 | 15 << 5 | 2},
        {platform::kMasks555, 0, 0x7FFF, 0x7FFF},
        {platform::kMasks555, 8, 0x7FFF, 0x3DEF},
        {platform::kMasks555, 16, 0x7FFF, 0x0000},
        {platform::kMasks555, 15, 0x7FFF, 1 << 10 | 1 << 5 | 1},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Start(320, 200, c.masks));
        ASSERT_FALSE(g_lowMemoryGraphics);
        ASSERT_EQ(g_shadeTable.size(), 17u * 65536);
        EXPECT_EQ(Shade(c.level, c.colour), c.shaded) << std::hex << c.masks.red << " level " << std::dec << c.level
                                                      << " colour " << std::hex << c.colour;
    }
}

TEST_F(VideoLayerTest, LowMemoryDropsTheLowBlueBits) {
    platform::SetPhysicalMemoryOverride(16u << 20);
    ASSERT_TRUE(Start(320, 200));
    EXPECT_TRUE(g_lowMemoryGraphics);
    // Dropping three index bits leaves 65536 / 8 = 8192 entries per level.
    EXPECT_EQ(g_shadeTableSize, 8192);
    EXPECT_EQ(g_shadeTable.size(), 17u * 8192);
    // Blues 24..31 share one entry, filled from the middle blue 28.
    for (uint16_t blue : {24, 27, 31}) {
        const uint16_t c = static_cast<uint16_t>(0xF800 | blue);
        EXPECT_EQ(Shade(0, c), 0xF800 | 28) << blue;
        // Red 31 and blue 28 at half weight give 15 and 14; 15 << 11 is 0x7800.
        EXPECT_EQ(Shade(8, c), 0x7800 | 14) << blue;
    }
    // Exactly the limit counts as enough memory. The table build makes this choice itself, so no
    // restart is needed.
    platform::SetPhysicalMemoryOverride(kLowMemoryBytes);
    BuildShadeTables();
    EXPECT_FALSE(g_lowMemoryGraphics);
}

// The shade table as first written, one division per entry, and whether
// every entry matched the arithmetic the vector blitters use instead.
struct ReferenceShades {
    std::vector<uint16_t> table;
    bool exact = true;
};
ReferenceShades ReferenceShadeTable(const PixelFormat& f, bool lowMemory) {
    const size_t size = lowMemory ? 8192 : 65536;
    ReferenceShades r{std::vector<uint16_t>(17 * size, 0)};
    // A channel of width 0 gets maximum 0, so its loop below still runs once and the other
    // channels are covered.
    const unsigned redMax = (1u << f.redWidth) - 1, greenMax = (1u << f.greenWidth) - 1, blueMax = (1u << f.blueWidth) - 1;
    for (unsigned a = 0; a <= 16; ++a)
        for (unsigned i = 0; i <= redMax; ++i)
            for (unsigned j = 0; j <= greenMax; ++j)
                for (unsigned k = lowMemory ? 4 : 0; k <= blueMax; k += lowMemory ? 8 : 1) {
                    // Low memory takes k = 4, 12, 20, 28, the middle of each group of eight blues;
                    // with blue at shift 0, dropping three bits sends 28 to entry 3. Where masks
                    // share bits, several channel values land on one entry and the last written
                    // stays, so the order of the loops is part of the expected result.
                    const unsigned index = (i << f.redShift | j << f.greenShift | k << f.blueShift) & 0xFFFF;
                    r.table[(16 - a) * size + (index >> (lowMemory ? 3 : 0))] = uint16_t(
                        (i * a / 16) << f.redShift | (j * a / 16) << f.greenShift | (k * a / 16) << f.blueShift);
                }
    const uint16_t masks[3] = {f.redMask, f.greenMask, f.blueMask};
    const int shifts[3] = {f.redShift, f.greenShift, f.blueShift};
    // A channel over 8 bits rules the formula out, even if the entries should agree.
    r.exact = f.redWidth <= 8 && f.greenWidth <= 8 && f.blueWidth <= 8;
    for (unsigned level = 0; level <= 16; ++level)
        for (unsigned e = 0; e < size; ++e) {
            // Turns an entry back into a pixel. In low memory the lost bits become 4, the middle
            // blue, so entry 3 stands for 3 << 3 | 4 = 28.
            const unsigned d = lowMemory ? e << 3 | 4 : e, a = 16 - level;
            unsigned out = 0;
            // A pixel with bits outside the three masks is not reached by the loops above and
            // stays 0 in the table, so the formula must give 0 too. In 555 that is any pixel with
            // the top bit set.
            if (!(d & ~unsigned(masks[0] | masks[1] | masks[2])))
                for (int c = 0; c < 3; ++c) out |= (((d & masks[c]) >> shifts[c]) * a / 16) << shifts[c];
            if (r.table[level * size + e] != out) r.exact = false;
        }
    return r;
}

// Every level and entry of the built table, and its formula flag, against
// the reference: the usual layouts and odd ones (masks sharing bits, a mask
// with a gap, a channel over 8 bits, a missing channel, blue on top).
TEST_F(VideoLayerTest, ShadeTableEqualsTheDividedOneForEveryEntry) {
    const platform::DisplayMasks layouts[] = {
        platform::kMasks565, platform::kMasks555, {0x000F, 0x00F0, 0x0F00}, {0xFF00, 0x0FF0, 0x00FF},
        {0xF0F0, 0x0F00, 0x000F}, {0xFF80, 0x0060, 0x001F}, {0xF800, 0x0000, 0x001F}, {0x0007, 0x0038, 0xFFC0},
    };
    for (const auto& masks : layouts)
        for (const bool lowMemory : {false, true}) {
            platform::SetPhysicalMemoryOverride(lowMemory ? 16u << 20 : kPlentyOfMemory);
            ASSERT_TRUE(Start(320, 200, masks));
            ASSERT_EQ(g_lowMemoryGraphics, lowMemory);
            // The reference uses the format the start has just derived, so it can only be built
            // after it.
            const ReferenceShades want = ReferenceShadeTable(g_pixelFormat, lowMemory);
            const auto where = [&] {
                return ::testing::Message() << std::hex << masks.red << " " << masks.green << " " << masks.blue
                                            << (lowMemory ? " low memory" : "");
            };
            ASSERT_EQ(g_shadeTable.size(), want.table.size()) << where();
            size_t wrong = 0;
            // Counts the differences instead of expecting entry by entry, since a full table has
            // 17 * 65536 = 1114112 entries and a bad one would flood the output.
            for (size_t e = 0; e < want.table.size(); ++e) wrong += g_shadeTable[e] != want.table[e];
            EXPECT_EQ(wrong, 0u) << where();
            EXPECT_EQ(g_shadeFormula.exact, want.exact) << where();
            // The memory flag of the formula is checked only where the formula can stand in for
            // the table.
            if (want.exact) {
                EXPECT_EQ(g_shadeFormula.lowMemory, lowMemory) << where();
            }
            ReleaseVideo();
        }
}

TEST_F(VideoLayerTest, EdgeRampRows) {
    ASSERT_TRUE(Start(320, 200));
    // Row k rises over its first k + 1 entries to 32, entry n being (n + 1) * 32 / (k + 1) rounded
    // down, and the rest is 0. Row 3 gives 8, 16, 24, 32. Row 0 is the exception: it is 0
    // throughout.
    auto row = [](int k, int n) {
        return std::vector<uint8_t>(&g_edgeRampTable[k * 128], &g_edgeRampTable[k * 128] + n);
    };
    EXPECT_EQ(row(0, 128), std::vector<uint8_t>(128, 0));
    EXPECT_EQ(row(1, 3), (std::vector<uint8_t>{16, 32, 0}));
    EXPECT_EQ(row(3, 5), (std::vector<uint8_t>{8, 16, 24, 32, 0}));
    EXPECT_EQ(g_edgeRampTable[127 * 128 + 127], 32);
    EXPECT_EQ(g_edgeRampTable[127 * 128], 0);  // 0.25 rounds down
}

TEST_F(VideoLayerTest, NestedLocksLockOnce) {
    ASSERT_TRUE(Start(320, 200));
    EXPECT_EQ(LockBackBuffer(), 1);
    const RenderTarget outer = g_renderTarget;
    LockBackBuffer();
    EXPECT_EQ(GetBackBufferLockCount(), 2);
    // The inner lock raises the count but must not lock the surface again; the surface is let go
    // when the count returns to 0.
    EXPECT_EQ(Back()->LockCalls(), 1);
    EXPECT_EQ(g_renderTarget.bits, outer.bits);
    // The pitch is in bytes: 320 pixels of two bytes. The height includes the extra row below the
    // screen.
    EXPECT_EQ(g_renderTarget.pitch, 640);
    EXPECT_EQ(g_renderTarget.height, 201);
    UnlockBackBuffer();
    EXPECT_TRUE(Back()->Locked());
    EXPECT_EQ(UnlockBackBuffer(), 1);
    EXPECT_FALSE(Back()->Locked());
    EXPECT_EQ(GetBackBufferLockCount(), 0);
}

// A screen holds the back buffer while the game view fills its own buffer and
// copies it over: what the screen draws next must still reach the back buffer.
TEST_F(VideoLayerTest, UnlockGivesBackTheTargetItsLockReplaced) {
    ASSERT_TRUE(Start(320, 200));
    const RenderTarget before = g_renderTarget;
    LockBackBuffer();
    const RenderTarget back = g_renderTarget;
    LockViewBuffer();
    EXPECT_NE(g_renderTarget.bits, back.bits);
    LockBackBuffer();  // nested: the back buffer again, not the view's
    EXPECT_EQ(g_renderTarget.bits, back.bits);
    UnlockBackBuffer();
    UnlockViewBuffer();
    EXPECT_EQ(g_renderTarget.bits, back.bits);
    EXPECT_EQ(g_renderTarget.pitch, back.pitch);
    // The present takes locks of its own while the back buffer is held, and must leave the
    // caller's target as it found it.
    PresentViewRing(0, 0, 160, 200);
    EXPECT_EQ(g_renderTarget.bits, back.bits);
    UnlockBackBuffer();
    EXPECT_EQ(g_renderTarget.bits, before.bits);
    EXPECT_FALSE(Back()->Locked());
    EXPECT_FALSE(View()->Locked());
}

TEST_F(VideoLayerTest, ViewBufferIsRestoredBeforeItsLock) {
    ASSERT_TRUE(Start(320, 200));
    View()->Lose();
    EXPECT_EQ(LockViewBuffer(), 1);
    EXPECT_FALSE(View()->IsLost());
    EXPECT_EQ(UnlockViewBuffer(), 1);
}

TEST_F(VideoLayerTest, FailedLockDrawsIntoScratch) {
    ASSERT_TRUE(Start(320, 200));
    View()->Lose();
    // One failed restore is enough: the lock does not try again, and reports 0.
    device_->FailRestores(1);
    EXPECT_EQ(LockViewBuffer(), 0);
    EXPECT_EQ(g_viewBufferLockCount, 1);  // counts all the same
    ASSERT_NE(g_renderTarget.bits, nullptr);
    // Writes the last row across its full width, so the scratch memory has to cover the whole
    // target and not just its start. A caller that ignores the failed lock may draw anywhere in
    // it.
    std::memset(g_renderTarget.bits + (g_renderTarget.height - 1) * g_renderTarget.pitch, 0xAB,
                g_renderTarget.width * 2);
    UnlockViewBuffer();
    EXPECT_EQ(g_viewBufferLockCount, 0);
}

TEST_F(VideoLayerTest, GuiConsoleLeavesEverythingAlone) {
    g_bGuiConsole = true;
    ASSERT_TRUE(Start(320, 200));
    EXPECT_FALSE(IsDirectDrawCreated());
    EXPECT_EQ(SetFullScreenMode(), 1);
    EXPECT_EQ(LockBackBuffer(), 0);
    // Unlike a failed lock of the view buffer, a lock refused in console mode is not counted.
    EXPECT_EQ(GetBackBufferLockCount(), 0);
    PresentScreen();
    PresentViewRing(0, 0, 64, 64);
}

TEST_F(VideoLayerTest, CopyRect16SameWithAndWithoutSafeMode) {
    constexpr int kH = 6;
    const struct {
        int bufferWidth, srcX, dstX, w;
    } cases[] = {
        {100, 3, 2, 32}, {100, 3, 2, 64}, {100, 3, 2, 33}, {100, 3, 2, 1},
        {64, 0, 0, 64},  // whole rows: one block
    };
    for (const auto& c : cases) {
        const int bw = c.bufferWidth;
        std::vector<uint16_t> src(bw * kH);
        // Takes the upper half of a 32-bit product, which scatters the values so that a copy
        // shifted by a few pixels or rows shows up.
        for (int i = 0; i < bw * kH; ++i) src[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
        std::vector<uint16_t> fast(bw * kH, 0), safe(bw * kH, 0);
        // The clip covers the whole buffer, so differences can come only from the two copy paths.
        SetClipRectLTRB(0, 0, bw, kH);
        g_bSafeVideo = false;
        CopyRect16(src.data(), c.srcX, 1, fast.data(), c.dstX, 0, c.w, 4, bw * 2, bw * 2);
        g_bSafeVideo = true;
        CopyRect16(src.data(), c.srcX, 1, safe.data(), c.dstX, 0, c.w, 4, bw * 2, bw * 2);
        EXPECT_EQ(fast, safe) << c.w;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < bw; ++x) {
                const bool inside = y < 4 && x >= c.dstX && x < c.dstX + c.w;
                // Destination (x, y) comes from source (x - dstX + srcX, y + 1), as the copy
                // starts at source row 1. With srcX 3 and dstX 2, the first pixel written is
                // source (3, 1). Pixels around the rectangle must keep their 0.
                ASSERT_EQ(fast[y * bw + x], inside ? src[(y + 1) * bw + x - c.dstX + c.srcX] : 0)
                    << "width " << c.w << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(VideoLayerTest, CopyRect16ClipsInDestinationCoordinates) {
    constexpr int kW = 40, kH = 40;
    std::vector<uint16_t> src(kW * kH), dst(kW * kH, 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) src[y * kW + x] = Mark(x, y);
    SetClipRectLTRB(10, 12, 20, 30);
    // Destination x 5..24, y 10..14: inside the clip x 10..19, y 12..14.
    CopyRect16(src.data(), 0, 0, dst.data(), 5, 10, 20, 5, kW * 2, kW * 2);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // Cutting the left and top must move the source start as well: destination (10, 12)
            // gets source (5, 2). The bottom edge is the rectangle's own, 10 + 5 = 15, as the clip
            // reaches further down.
            const bool inside = x >= 10 && x < 20 && y >= 12 && y < 15;
            EXPECT_EQ(dst[y * kW + x], inside ? Mark(x - 5, y - 10) : 0) << x << "," << y;
        }
    }
}

TEST_F(VideoLayerTest, SaveTargetRectFillsBottomUpAndClips) {
    constexpr int kW = 8, kH = 6;
    std::vector<uint16_t> target(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) target[y * kW + x] = Mark(x, y);
    g_renderTarget = RenderTarget{kH, kW, kW * 2, reinterpret_cast<uint8_t*>(target.data())};
    SetClipRectLTRB(0, 0, kW, kH);
    // The filler shows which pixels the copy left alone; those clipped away must keep it.
    std::vector<uint16_t> saved(4 * 3, 0xEEEE);
    // Two columns and one row hang off the top-left corner.
    SaveTargetRect(-2, -1, 4, 3, 4, 3, saved.data());
    // The rectangle starts at (-2, -1), so picture column 2 is target column 0. Its three rows are
    // target rows -1, 0 and 1, stored from the bottom, which puts target row 1 in picture row 0.
    const std::vector<uint16_t> expected = {
        0xEEEE, 0xEEEE, Mark(0, 1), Mark(1, 1),  // picture row 0 is the bottom
        0xEEEE, 0xEEEE, Mark(0, 0), Mark(1, 0),  //
        0xEEEE, 0xEEEE, 0xEEEE,     0xEEEE,      // the row above the target
    };
    EXPECT_EQ(saved, expected);

    // At the bottom-right corner the copy stops at the clip.
    std::fill(saved.begin(), saved.end(), 0xEEEE);
    // The rectangle starts at (7, 4). Picture rows 2 and 1 are target rows 4 and 5, row 0 would be
    // target row 6, and column 1 would be target column 8; the last two lie outside.
    SaveTargetRect(kW - 1, kH - 2, 4, 3, 4, 3, saved.data());
    EXPECT_EQ(saved[2 * 4 + 0], Mark(kW - 1, kH - 2));
    EXPECT_EQ(saved[1 * 4 + 0], Mark(kW - 1, kH - 1));
    EXPECT_EQ(saved[2 * 4 + 1], 0xEEEE);
    EXPECT_EQ(saved[0 * 4 + 0], 0xEEEE);
}

// Presents: the pointer hooks count their calls and leave a mark in the
// back buffer that the copy must carry and the restore must take away.
struct PointerLog {
    int draws = 0, restores = 0;
    ClipRect lastRect{};
    uint16_t under = 0;
};
PointerLog g_pointer;

// Saves one pixel of the back buffer and marks it. The lock nests inside whatever the present
// holds and makes the back buffer the target; its unlock gives the former target back.
void PointerDraw(const ClipRect& r) {
    ++g_pointer.draws;
    g_pointer.lastRect = r;
    LockBackBuffer();
    g_pointer.under = *g_renderTarget.View().Pixel(r.left, r.top);
    *g_renderTarget.View().Pixel(r.left, r.top) = 0xF00D;
    UnlockBackBuffer();
}
void PointerRestore(const ClipRect& r) {
    ++g_pointer.restores;
    // The restore must undo exactly what the draw covered.
    EXPECT_EQ(r.left, g_pointer.lastRect.left);
    EXPECT_EQ(r.top, g_pointer.lastRect.top);
    EXPECT_EQ(r.right, g_pointer.lastRect.right);
    EXPECT_EQ(r.bottom, g_pointer.lastRect.bottom);
    LockBackBuffer();
    *g_renderTarget.View().Pixel(r.left, r.top) = g_pointer.under;
    UnlockBackBuffer();
}

// Starts with marks in the back buffer and 0 in the front. On this screen a mark with salt 1 lies
// between 1 and 28303, so it cannot be mistaken for the 0 of an uncopied pixel or for the
// pointer's 0xF00D.
class PresentTest : public VideoLayerTest {
protected:
    void SetUp() override {
        VideoLayerTest::SetUp();
        ASSERT_TRUE(Start(320, 200));
        FillSurface(Back(), 1);
        Front()->Fill(0);
        g_pointer = {};
    }
    // The front holds the back buffer's pixels inside r and its old 0 outside.
    void ExpectCopied(const ClipRect& r) {
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                const bool inside = r.Contains(x, y);
                ASSERT_EQ(Front()->Pixel(x, y), inside ? Mark(x, y, 1) : 0) << x << "," << y;
            }
        }
    }
};

TEST_F(PresentTest, ScreenCarriesThePointerAndLeavesTheBackBufferClean) {
    g_presentPointerHooks = {&PointerDraw, &PointerRestore};
    ClipRect r{40, 30, 100, 90};
    PresentRect(&r);
    EXPECT_EQ(g_pointer.draws, 1);
    EXPECT_EQ(g_pointer.restores, 1);
    EXPECT_EQ(Front()->Pixel(40, 30), 0xF00D);
    EXPECT_EQ(Back()->Pixel(40, 30), Mark(40, 30, 1));
    // Puts the plain mark where the pointer was, so the whole rectangle can be checked by one
    // rule.
    Front()->SetPixel(40, 30, Mark(40, 30, 1));
    ExpectCopied(r);
    EXPECT_FALSE(Back()->Locked());
    EXPECT_FALSE(Front()->Locked());
    EXPECT_EQ(GetBackBufferLockCount(), 0);
}

TEST_F(PresentTest, RectanglesAreCutToTheScreen) {
    const struct {
        ClipRect asked, copied;
    } cases[] = {
        {{-10, -10, 20, 20}, {0, 0, 20, 20}},
        {{300, 190, 400, 300}, {300, 190, 320, 200}},
        {{0, 0, 320, 200}, {0, 0, 320, 200}},
    };
    for (const auto& c : cases) {
        // Clears what the previous case copied, which would otherwise show outside the next
        // rectangle.
        Front()->Fill(0);
        ClipRect r = c.asked;
        PresentRect(&r);
        // The cut rectangle is written back to the caller.
        EXPECT_EQ(r.left, c.copied.left);
        EXPECT_EQ(r.bottom, c.copied.bottom);
        ExpectCopied(c.copied);
    }
}

TEST_F(PresentTest, ClipIsInScreenCoordinates) {
    SetClipRectLTRB(100, 50, 200, 150);
    PresentRectLTRB(120, 60, 300, 300);
    // Right and bottom come from the clip, left and top from the rectangle, without any shift
    // between the two.
    ExpectCopied(ClipRect{120, 60, 200, 150});
}

TEST_F(PresentTest, EmptyRectangleCopiesNothingButRunsThePointer) {
    g_presentPointerHooks = {&PointerDraw, &PointerRestore};
    PresentRectLTRB(50, 50, 50, 80);
    EXPECT_EQ(g_pointer.draws, 1);
    EXPECT_EQ(g_pointer.restores, 1);
    // Left equals right, so there is nothing to copy and the front surface is not even locked,
    // although both hooks still run.
    EXPECT_EQ(Front()->LockCalls(), 0);
    EXPECT_EQ(Back()->Pixel(50, 50), Mark(50, 50, 1));
}

TEST_F(PresentTest, UnfocusedWindowKeepsTheOldPicture) {
    g_presentPointerHooks = {&PointerDraw, &PointerRestore};
    g_appActive = false;
    PresentScreen();
    EXPECT_EQ(g_pointer.draws, 0);
    ExpectCopied(ClipRect{0, 0, 0, 0});
    g_appActive = true;
    // The hooks go, since the pointer's mark would fail the check of the full screen.
    g_presentPointerHooks = {};
    PresentScreen();
    ExpectCopied(g_screenRect);
}

TEST_F(PresentTest, LostDisplayIsRetriedAFewTimesThenSkipped) {
    device_->SetCooperativeLevel(false);
    Front()->Lose();
    device_->FailRestores(1000);
    LogCapture log;
    PresentScreen();  // must come back
    PresentScreen();
    // Each of the two frames gives up after kRestoreAttempts tries, so a display that stays lost
    // cannot hang the caller.
    EXPECT_EQ(device_->RestoreFailuresLeft(), 1000 - 2 * kRestoreAttempts);
    EXPECT_EQ(log.lines.size(), 1u);  // said once, not every frame
    ExpectCopied(ClipRect{0, 0, 0, 0});

    // Once a restore works the next frame heals it, back in exclusive full screen.
    device_->FailRestores(0);
    PresentScreen();
    EXPECT_FALSE(Front()->IsLost());
    EXPECT_TRUE(device_->Exclusive());
    EXPECT_TRUE(device_->FullScreen());
    ExpectCopied(g_screenRect);
}

TEST_F(PresentTest, ModeSwitchMakesANewDisplay) {
    ASSERT_EQ(SetFullScreenMode(), 1);
    EXPECT_TRUE(device_->FullScreen());
    EXPECT_EQ(device_->ModeWidth(), 320);
    // Only the front is cleared again. The back buffer is not refilled, so the marks from the
    // setup must survive the switch.
    Front()->Fill(0);
    PresentScreen();
    ExpectCopied(g_screenRect);
}

TEST_F(PresentTest, ViewRingUnrollsAtItsOffset) {
    constexpr int kW = 128, kH = 96;
    FillSurface(View(), 2);
    const struct {
        int tileX, tileY;
    } cases[] = {{0, 0}, {1, 0}, {0, 2}, {3, 1}, {4, 3}};
    for (const auto& c : cases) {
        // The previous case drew over the back buffer, so its marks are renewed before pixels
        // outside the ring are checked.
        FillSurface(Back(), 1);
        SetClipRectLTRB(0, 0, kW, kH);
        PresentViewRing(c.tileX, c.tileY, kW, kH);
        // A tile is 32 pixels and the offset wraps at the ring's size. Tile (3, 1) gives offset
        // (96, 32): screen columns 0 to 31 come from ring columns 96 to 127, and column 32 starts
        // again at 0. Tile (4, 3) wraps in both directions to (0, 0).
        const int ox = c.tileX * 32 % kW, oy = c.tileY * 32 % kH;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                const uint16_t want = x < kW && y < kH ? Mark((x + ox) % kW, (y + oy) % kH, 2) : Mark(x, y, 1);
                ASSERT_EQ(Back()->Pixel(x, y), want) << c.tileX << "," << c.tileY << " at " << x << "," << y;
            }
        }
        EXPECT_FALSE(View()->Locked());
        EXPECT_EQ(g_viewBufferLockCount, 0);
    }
}

TEST_F(PresentTest, ViewRingLargerThanItsBufferIsRefused) {
    LogCapture log;
    SetClipRectLTRB(0, 0, 320, 200);
    PresentViewRing(0, 0, 192, 64);  // the view buffer is 160 wide
    EXPECT_TRUE(log.Has("view ring"));
    EXPECT_EQ(Back()->Pixel(0, 0), Mark(0, 0, 1));
}

}  // namespace
