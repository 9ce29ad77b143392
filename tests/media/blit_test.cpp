// Whole-picture blits: clipping and row order against a per-pixel model of
// the rules, the per-pixel effects, and one golden image of all five.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "media/blit.h"
#include "media/video.h"
#include "tests/support/golden.h"

namespace {

using golden::Canvas;

// A picture whose every pixel tells where it came from: 16-bit pixels are
// stored bottom-up, 8-bit ones in the order the blit under test reads.
struct Picture {
    int w, h;
    std::vector<uint16_t> p16;  // stored bottom-up
    std::vector<uint8_t> p8;    // stored row after row
    // With w = 12 the 16-bit values differ from pixel to pixel outside column 2: a row adds 0x0801
    // (2049) and the columns add at most 11 * 0x21 = 363, so no row runs into the next. A wrong
    // row or column therefore shows as a wrong colour.
    Picture(int width, int height) : w(width), h(height) {
        for (int stored = 0; stored < h; ++stored)
            for (int c = 0; c < w; ++c) {
                // Stored row 0 is the picture's bottom one: with h = 9 it holds r = 8. Both r and
                // c count from the top left, as in the accessors below.
                const int r = h - 1 - stored;
                // Column 2 is key colour 0 throughout.
                p16.push_back(c == 2 ? 0 : uint16_t(0x0801 * (r + 1) + 0x21 * c));
            }
        // As 37 is odd, the first 256 bytes are all different; a 12 x 9 picture uses 108 of them.
        for (int i = 0; i < w * h; ++i) p8.push_back(uint8_t(i * 37 + 11));
    }
    // Row r counts from the top although storage starts at the bottom: in a 12 x 9 picture (0, 0)
    // is element 96.
    uint16_t At16(int c, int r) const { return p16[size_t(h - 1 - r) * size_t(w) + size_t(c)]; }
    // The same bytes serve two row orders. With bottomUp false, row 0 is the first stored row;
    // with it true, row 0 is the last one. Model picks the flag to suit the blit.
    uint8_t At8(int c, int r, bool bottomUp) const {
        return p8[size_t(bottomUp ? h - 1 - r : r) * size_t(w) + size_t(c)];
    }
};

// The entries are packed in the format current at the call, so the format has to be set first,
// which BlitTest::SetUp does. Red rises while green falls, and blue wraps: entry 52 has blue 260 %
// 256 = 4.
std::vector<uint16_t> ColourRow() {
    std::vector<uint16_t> row(256);
    for (int i = 0; i < 256; ++i) row[size_t(i)] = g_pixelFormat.Pack(i, 255 - i, (i * 5) % 256);
    return row;
}

// Failure messages print the number of the kind, from 0 for k16 to 4 for kAdd8.
enum class Kind { k16, kKeyed, kAdd16, k8, kAdd8 };

// Source column l, row t lands on target x, y; r and b are one past the last column and row. The
// colour row matters to the two 8-bit kinds alone, and the 16-bit ones ignore it.
void Blit(Kind k, int x, int y, int l, int t, int r, int b, const Picture& p, const std::vector<uint16_t>& row) {
    switch (k) {
        case Kind::k16: BlitBitmap16(x, y, l, t, r, b, p.p16.data(), p.w, p.h); break;
        case Kind::kKeyed: BlitBitmap16Keyed(x, y, l, t, r, b, p.p16.data(), p.w, p.h); break;
        case Kind::kAdd16: BlitBitmap16Additive(x, y, l, t, r, b, p.p16.data(), p.w, p.h); break;
        case Kind::k8: BlitBitmap8(x, y, l, t, r, b, p.p8.data(), p.w, p.h, row.data()); break;
        case Kind::kAdd8: BlitBitmap8Additive(x, y, l, t, r, b, p.p8.data(), p.w, p.h, row.data()); break;
    }
}

// What one target pixel becomes when source pixel (c, r) lands on it.
uint16_t Model(Kind k, uint16_t under, const Picture& p, int c, int r, const std::vector<uint16_t>& row) {
    switch (k) {
        case Kind::k16: return p.At16(c, r);
        case Kind::kKeyed: return p.At16(c, r) ? p.At16(c, r) : under;
        // The sum is taken on the whole 16-bit word and cut to 16 bits, with no clamping per
        // channel, so a carry runs from one channel into the next.
        case Kind::kAdd16: return uint16_t(under + p.At16(c, r));
        case Kind::k8: return row[p.At8(c, r, false)];
        // The additive 8-bit blit takes its rows bottom-up, while the plain one above takes them
        // top-down. This is the one difference in how the two find their source byte.
        case Kind::kAdd8: return uint16_t(under + row[p.At8(c, r, true)]);
    }
    // Not reached for the five kinds, as each case returns.
    return under;
}

// No two pixels of the 30 x 20 canvas get the same value: 3 * dx = 50 * dy would need columns 50
// apart. A pixel changed or moved by mistake therefore cannot pass for its neighbour.
void Background(Canvas& c) {
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x) c.Set(x, y, uint16_t(0x1000 + x * 3 + y * 50));
}

class BlitTest : public ::testing::Test {
protected:
    // This has to come before the test body, where ColourRow packs with the global format.
    void SetUp() override { golden::UseFormat(golden::Format565()); }
};

// Five blits times sixteen rectangles, each compared over the whole canvas, so that pixels which
// must stay are checked as strictly as those which must change.
TEST_F(BlitTest, ClippedRectanglesFollowThePixelModel) {
    const Picture pic(12, 9);
    const auto row = ColourRow();
    const struct {
        const char* what;
        int x, y, l, t, r, b;
        ClipRect clip;
    } cases[] = {
        {"inside", 5, 4, 0, 0, 12, 9, {0, 0, 30, 20}},
        {"left of the clip by 10", -10, 2, 0, 0, 12, 9, {0, 0, 30, 20}},
        {"part of the picture past the left edge", 1, 1, 3, 2, 11, 8, {4, 3, 30, 20}},
        {"right edge exactly on the clip's", 18, 2, 0, 0, 12, 9, {0, 0, 30, 20}},
        {"across the right edge", 20, 2, 0, 0, 12, 9, {0, 0, 25, 20}},
        {"across the top", 3, -4, 0, 0, 12, 9, {0, 2, 30, 20}},
        {"across the bottom", 3, 15, 0, 0, 12, 9, {0, 0, 30, 18}},
        {"3 pixels wide", 10, 5, 4, 1, 7, 6, {0, 0, 30, 20}},
        {"3 pixels left by the clip", 8, 5, 0, 0, 12, 9, {17, 0, 30, 20}},
        {"1 pixel", 0, 0, 5, 5, 6, 6, {0, 0, 30, 20}},
        {"wholly left", -12, 3, 0, 0, 12, 9, {0, 0, 30, 20}},
        {"wholly below", 3, 20, 0, 0, 12, 9, {0, 0, 30, 20}},
        {"empty source", 3, 3, 4, 4, 4, 8, {0, 0, 30, 20}},
        {"clip wider than the target", -3, -2, 0, 0, 12, 9, {-50, -50, 300, 300}},
        {"clip wider than the target, far corner", 24, 14, 0, 0, 12, 9, {-50, -50, 300, 300}},
        {"source rectangle past the picture", 6, 6, -3, -2, 20, 15, {0, 0, 30, 20}},
    };
    for (Kind kind : {Kind::k16, Kind::kKeyed, Kind::kAdd16, Kind::k8, Kind::kAdd8}) {
        for (const auto& c : cases) {
            Canvas canvas(30, 20);
            Background(canvas);
            // The additive and keyed kinds depend on what was there before, so the background is
            // kept for the model.
            const std::vector<uint16_t> before = canvas.Pixels();
            g_clipRect = c.clip;
            Blit(kind, c.x, c.y, c.l, c.t, c.r, c.b, pic, row);
            // The guard shows writes outside the canvas, which the pixel loop below cannot see. It
            // matters most for the clips that reach from -50 to 300.
            ASSERT_TRUE(canvas.GuardIntact()) << c.what;
            for (int ty = 0; ty < canvas.Height(); ++ty)
                for (int tx = 0; tx < canvas.Width(); ++tx) {
                    // The inverse of the blit's placing. With x = 8, l = 0 and the clip starting
                    // at 17, target column 17 shows source column 9, which leaves columns 9 to 11,
                    // three pixels.
                    const int col = tx - c.x + c.l, r = ty - c.y + c.t;
                    // A pixel is drawn when it is inside the clip, the source rectangle and the
                    // picture. Cutting a rectangle that starts before the picture must not shift
                    // the rest: with x = 6 and l = -3, source column 0 lands on target column 9.
                    const bool drawn = c.clip.Contains(tx, ty) && col >= std::max(c.l, 0) && col < std::min(c.r, pic.w) &&
                                       r >= std::max(c.t, 0) && r < std::min(c.b, pic.h);
                    const uint16_t under = before[size_t(ty) * 30 + size_t(tx)];
                    const uint16_t expect = drawn ? Model(kind, under, pic, col, r, row) : under;
                    ASSERT_EQ(canvas.At(tx, ty), expect)
                        << c.what << ", blit " << int(kind) << ", at " << tx << "," << ty;
                }
        }
    }
}

// Single pixels with hand-worked results, independent of Model. The sums wrap: 0x8001 + 0x8000 is
// 0x10001, of which 0x0001 remains.
TEST_F(BlitTest, PixelEffects) {
    std::vector<uint16_t> row(256, 0);
    row[1] = 0x0001;
    row[2] = 0x8000;
    const struct {
        Kind kind;
        uint16_t target, source, expect;
    } cases[] = {
        {Kind::kKeyed, 0x1234, 0x0000, 0x1234},
        {Kind::kKeyed, 0x1234, 0x0001, 0x0001},
        {Kind::kAdd16, 0x001F, 0x0001, 0x0020},  // blue's overflow becomes a step of green
        {Kind::kAdd16, 0xFFFF, 0x0001, 0x0000},  // out of the top channel is lost
        {Kind::kAdd16, 0x8000, 0x8000, 0x0000},
        {Kind::kAdd8, 0x001F, 1, 0x0020},
        {Kind::kAdd8, 0x8001, 2, 0x0001},
        {Kind::k8, 0x1234, 2, 0x8000},
    };
    for (const auto& c : cases) {
        // Two pixels wide for a picture of one, so that the second shows whether the blit wrote
        // too far.
        Canvas canvas(2, 1, c.target);
        const uint16_t p16[] = {c.source};
        // The source is cut to a byte here; the 8-bit cases use it as an index into row, where 1
        // gives 0x0001 and 2 gives 0x8000.
        const uint8_t p8[] = {uint8_t(c.source)};
        switch (c.kind) {
            case Kind::kKeyed: BlitBitmap16Keyed(0, 0, 0, 0, 1, 1, p16, 1, 1); break;
            case Kind::kAdd16: BlitBitmap16Additive(0, 0, 0, 0, 1, 1, p16, 1, 1); break;
            case Kind::kAdd8: BlitBitmap8Additive(0, 0, 0, 0, 1, 1, p8, 1, 1, row.data()); break;
            default: BlitBitmap8(0, 0, 0, 0, 1, 1, p8, 1, 1, row.data()); break;
        }
        EXPECT_EQ(canvas.At(0, 0), c.expect) << int(c.kind) << " " << c.target << " + " << c.source;
        EXPECT_EQ(canvas.At(1, 0), c.target);
    }
}

// Every vector build of the keyed row against the plain loop, over widths
// that leave each possible tail and over unaligned starts, with zeros in
// runs and alone; the pixels just outside the row stay as they were.
TEST_F(BlitTest, KeyedRowBuildsMatchThePlainLoop) {
    // The longest row is 99 pixels, starting at most at source 4 and target 5, so both buffers
    // have room after it for a build that reads or writes whole vectors.
    constexpr size_t kMax = 100, kPad = 40;
    std::vector<uint16_t> src(kMax + kPad), under(kMax + kPad + 2);
    // A fixed seed gives the same pixels on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, uint16_t(seed >> 12); };
    // Zeros come from three rules: every seventh pixel from 3 on, the middle nine of each 27 (9 to
    // 17, 36 to 44), and about a fifth of the rest at random. The | 1 keeps the other pixels from
    // being zero by chance.
    for (size_t i = 0; i < src.size(); ++i) src[i] = (i % 7 == 3 || (i / 9) % 3 == 1 || next() % 5 == 0) ? 0 : next() | 1;
    for (auto& u : under) u = next();
    for (const KeyedRowPath& path : KeyedRowPaths())
        for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(15), size_t(17), size_t(31),
                         size_t(33), size_t(63), size_t(65), size_t(99)})
            for (size_t srcAt = 0; srcAt < 5; ++srcAt)
                for (size_t dstAt = 1; dstAt < 6; ++dstAt) {
                    // Whole buffers are compared, not just n pixels, so a write before or after
                    // the row fails too. Targets start at 1 to leave a pixel in front.
                    std::vector<uint16_t> expect = under, got = under;
                    for (size_t i = 0; i < n; ++i)
                        if (src[srcAt + i]) expect[dstAt + i] = src[srcAt + i];
                    path.copy(got.data() + dstAt, src.data() + srcAt, n);
                    ASSERT_EQ(got, expect) << path.name << ", " << n << " pixels, from " << srcAt << " to " << dstAt;
                }
}

TEST_F(BlitTest, CopyNonZeroBytesKeepsTheDestinationUnderZeros) {
    const struct {
        std::vector<uint8_t> src, dst, expect;
    } cases[] = {
        {{0, 0, 0, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {{9, 0, 8, 0, 7}, {1, 2, 3, 4, 5}, {9, 2, 8, 4, 7}},
        {{5}, {0}, {5}},
    };
    // Taken by value because the expected bytes get the extra one appended.
    for (auto c : cases) {
        std::vector<uint8_t> dst = c.dst;
        dst.push_back(0xEE);  // one past n stays
        CopyNonZeroBytes(dst.data(), c.src.data(), c.src.size());
        c.expect.push_back(0xEE);
        EXPECT_EQ(dst, c.expect);
    }
}

// The clip is 4 to 60 by 4 to 36, so the four corner blits are cut on two sides each and the two
// inner ones are whole.
TEST_F(BlitTest, GoldenAllFive) {
    Picture pic(14, 10);
    // A readable picture: a colour gradient with a key-coloured window, and an
    // 8-bit diagonal pattern with a bar at its top row.
    for (int stored = 0; stored < pic.h; ++stored)
        for (int c = 0; c < pic.w; ++c) {
            const int r = pic.h - 1 - stored;
            const bool window = c >= 4 && c < 9 && r >= 3 && r < 7;
            // Blue is at least 200 - 13 * 10 = 70, so no pixel outside the window packs to the key
            // colour 0.
            pic.p16[size_t(stored) * size_t(pic.w) + size_t(c)] = window ? 0 : g_pixelFormat.Pack(c * 18, r * 25, 200 - c * 10);
        }
    // The bar of 250 is in the first stored row. The plain 8-bit blit shows it at the top and the
    // additive one at the bottom, which makes the difference in row order visible in the picture.
    for (int r = 0; r < pic.h; ++r)
        for (int c = 0; c < pic.w; ++c) pic.p8[size_t(r) * size_t(pic.w) + size_t(c)] = uint8_t(r == 0 ? 250 : ((c + r) % 4) * 40);
    const auto row = ColourRow();
    Canvas canvas(64, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x) canvas.Set(x, y, g_pixelFormat.Pack(40 + x, 40, 40 + y * 2));
    g_clipRect = {4, 4, 60, 36};
    Blit(Kind::k16, -3, -2, 0, 0, pic.w, pic.h, pic, row);    // across the top-left corner
    Blit(Kind::kKeyed, 50, 1, 0, 0, pic.w, pic.h, pic, row);  // top-right
    Blit(Kind::kAdd16, -5, 30, 0, 0, pic.w, pic.h, pic, row); // bottom-left
    Blit(Kind::k8, 52, 30, 0, 0, pic.w, pic.h, pic, row);     // bottom-right
    Blit(Kind::kAdd8, 16, 14, 0, 0, pic.w, pic.h, pic, row);  // inside: its bar at the bottom
    Blit(Kind::k8, 34, 14, 0, 0, pic.w, pic.h, pic, row);     // beside it: its bar at the top
    EXPECT_TRUE(canvas.GuardIntact());
    EXPECT_TRUE(golden::MatchesGolden("blits_565", canvas));
}

}  // namespace
