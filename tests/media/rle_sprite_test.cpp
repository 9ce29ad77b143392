// Run-length sprite blitters: the codes of the three encodings, every
// variant's pixels (golden images), clipping against the unclipped path on
// random frames, and the load-time check of damaged frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "media/palette.h"
#include "media/rle_sprite.h"
#include "media/video.h"
#include "tests/support/golden.h"

namespace {

using golden::Canvas;
using Bytes = std::vector<uint8_t>;

// Picks both the layout of the code bytes and the meaning of a pixel value. k16 packs two 4-bit
// colours in a byte, k256 stores one index a byte, and kA16 uses 16-bit words for codes and pixels
// alike.
enum class Format { k16, k256, kA16 };

// A frame before encoding: -1 is transparent; otherwise a .16 colour
// (0..15), a .256 index, or for .16a level << 8 | index.
struct Frame {
    int w = 0, h = 0;
    // Stored row by row, so px must hold w * h entries before At is used; neither form of At
    // checks its arguments. Being signed, an entry can hold -1 beside the full range of colour
    // values.
    std::vector<int> px;
    int& At(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
    int At(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

// The encoder the game's files are made with works the same way; this one
// also emits row skips in the middle of a frame.
Bytes Encode(Format f, const Frame& fr) {
    Bytes out;
    // Writes one code, low byte first for the word encoding. In kA16 it serves for pixels too,
    // because they are words of the same size.
    auto control = [&](unsigned c) {
        out.push_back(uint8_t(c));
        if (f == Format::kA16) out.push_back(uint8_t(c >> 8));
    };
    // The top two bits of a code choose its kind and the rest hold the count, which leaves 6 bits
    // in a byte code and 14 in a word code. A count above maxRun would spill into the kind bits
    // and turn a run into a skip.
    const unsigned maxRun = f == Format::kA16 ? 0x3FFF : 63;
    const unsigned rowSkip = f == Format::kA16 ? 0x4000 : 0x40, pixelSkip = f == Format::kA16 ? 0x8000 : 0x80;
    int y = 0;
    while (y < fr.h) {
        // Looks ahead over rows with no opaque pixel. The search stops at fr.h, so empty rows at
        // the bottom are written as a skip that lands exactly on the frame's end.
        int empty = 0;
        while (y + empty < fr.h && std::all_of(fr.px.begin() + (y + empty) * fr.w,
                                               fr.px.begin() + (y + empty + 1) * fr.w, [](int p) { return p < 0; }))
            ++empty;
        if (empty > 0) {
            // Splits a skip that is too long for one code: 130 empty rows in a byte encoding
            // become 63, 63 and 4, written as 0x7F, 0x7F and 0x44.
            for (int left = empty; left > 0;) {
                const int n = std::min<int>(left, int(maxRun));
                control(rowSkip | unsigned(n));
                left -= n;
            }
            y += empty;
            continue;
        }
        for (int x = 0; x < fr.w;) {
            int n = 0;
            if (fr.At(x, y) < 0) {
                while (x + n < fr.w && fr.At(x + n, y) < 0 && n < int(maxRun)) ++n;
                // This code comes at the column where the gap starts. A gap longer than maxRun is
                // finished by the next pass of the loop, which begins at x + n and finds itself
                // still on a transparent pixel.
                control(pixelSkip | unsigned(n));
            } else if (f == Format::k16) {
                // Colour 0 can only sit in a low nibble: a run stops before
                // one that would fall in a high nibble.
                while (x + n < fr.w && fr.At(x + n, y) >= 0 && n < 2 * int(maxRun) && !(n % 2 == 1 && fr.At(x + n, y) == 0))
                    ++n;
                // The count is in bytes, not pixels, which is why a nibble run may reach 2 *
                // maxRun pixels. Colours 1, 2, 5, 0 stop at n = 3, because the 0 would be a high
                // nibble; (3 + 1) / 2 gives a count of 2 and the bytes are 0x21, 0x05. The 0 then
                // opens the next run in a low nibble.
                control(unsigned(n + 1) / 2);
                for (int i = 0; i < n; i += 2)
                    out.push_back(uint8_t(fr.At(x + i, y) | (i + 1 < n ? fr.At(x + i + 1, y) << 4 : 0)));
            } else {
                while (x + n < fr.w && fr.At(x + n, y) >= 0 && n < int(maxRun)) ++n;
                control(unsigned(n));
                for (int i = 0; i < n; ++i) {
                    const int p = fr.At(x + i, y);
                    // For kA16 the word is level << 9 | index << 1, the byte offset of entry level
                    // * 256 + index in a table of 16-bit colours. Level 15 with index 2 gives
                    // 0x1E04, stored as 0x04, 0x1E; the greatest value is 0x1FFE and bit 0 is
                    // never set.
                    if (f == Format::k256)
                        out.push_back(uint8_t(p));
                    else
                        control(unsigned((p >> 8) << 9 | (p & 0xFF) << 1));
                }
            }
            x += n;
        }
        ++y;
    }
    return out;
}

// A hand-drawn figure: a ring with a bar through it, a hole, and a few
// wholly transparent rows in the middle and at the bottom.
Frame Figure(Format f) {
    Frame fr{20, 16, std::vector<int>(20 * 16, -1)};
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < fr.w; ++x) {
            if (y == 6 || y == 7) continue;
            const int dx = x - 9, dy = y - 6;
            const int d = dx * dx + dy * dy;
            const bool ring = d >= 16 && d <= 64;
            const bool bar = y >= 9 && y <= 10 && x >= 2;
            if (!ring && !bar) continue;
            const int level = std::clamp(15 - (x + y) / 3, 0, 15);
            // In k16 the colour x + y wraps to 0 inside runs. On row 9 the run starts at column 2
            // and column 7 has colour 0, at the odd offset 5, so the encoder has to split the run
            // there.
            const int v = f == Format::k16 ? (x + y) % 16 : f == Format::k256 ? (x * 12 + y * 7) % 256 : level << 8 | (x * 12 + y * 7) % 256;
            fr.At(x, y) = v;
        }
    return fr;
}

// Makes frames whose runs have varied lengths. Widths up to 130 exceed the 63 pixels of a byte
// code and the 126 of a nibble run, so split runs occur as well. Every draw from rng shifts all
// later ones: adding or removing one changes every following frame of the test that passes the
// generator in.
Frame RandomFrame(std::mt19937& rng, Format f) {
    std::uniform_int_distribution<int> side(1, 130), pct(0, 99), value(0, 255);
    Frame fr;
    fr.w = side(rng);
    fr.h = std::uniform_int_distribution<int>(1, 30)(rng);
    fr.px.assign(size_t(fr.w) * size_t(fr.h), -1);
    const int density = pct(rng);
    // A percentage from 0 to 24, applied to each row on its own, so that row skips turn up in some
    // frames and are missing from others.
    const int emptyRows = pct(rng) / 4;
    bool opaque = false;
    for (int y = 0; y < fr.h; ++y) {
        if (pct(rng) < emptyRows) continue;
        for (int x = 0; x < fr.w; ++x) {
            // The state is only drawn again for about 15 pixels in 100 and otherwise carries on,
            // even into the next row. That yields runs and gaps instead of single scattered
            // pixels, while density sets how much of the frame is opaque.
            if (pct(rng) < 15) opaque = pct(rng) < density;
            if (!opaque) continue;
            const int v = value(rng);
            fr.At(x, y) = f == Format::k16 ? v % 16 : f == Format::kA16 ? (v % 16) << 8 | value(rng) : v;
        }
    }
    return fr;
}

// The colour tables of the current pixel format and shade-table mode; the
// alpha palette is a warm ramp built as the game builds its alpha palettes.
struct Tables {
    std::vector<uint16_t> row = std::vector<uint16_t>(256);
    uint16_t colours16[16];
    std::vector<uint16_t> alpha = std::vector<uint16_t>(16 * 256);
    // Reads g_pixelFormat once, when the object is made. Tests that change the format must call
    // UseFormat first and build their Tables afterwards, or the colours will be packed for the
    // wrong format.
    Tables() {
        const PixelFormat& f = g_pixelFormat;
        for (int i = 0; i < 256; ++i) row[size_t(i)] = f.Pack(40 + (i * 7) % 216, (i * 3) % 256, 255 - i);
        for (int i = 0; i < 16; ++i) colours16[i] = f.Pack(i * 17, 255 - i * 17, (i * 40) % 256);
        uint8_t source[CGamePalette::kSourceBytes];
        for (int i = 0; i < 256; ++i) {
            source[4 * i] = 64;  // blue, green, red, reserved
            source[4 * i + 1] = uint8_t(i);
            source[4 * i + 2] = 255;
            source[4 * i + 3] = 0;
        }
        CGamePalette ramp;
        EXPECT_TRUE(ramp.Build(source, 16, kRampAlpha, false));
        // Takes all 16 rows of 256 entries in one copy starting from row 0, which relies on the
        // palette keeping its rows one after another. The blitters index the copy as level * 256 +
        // index.
        std::copy(ramp.GetRow(0), ramp.GetRow(0) + alpha.size(), alpha.begin());
    }
};

// A background that shows what the shading and blending variants do.
void Checker(Canvas& c) {
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
            c.Set(x, y, ((x / 4 + y / 4) % 2) ? g_pixelFormat.Pack(230, 230, 210) : g_pixelFormat.Pack(70, 110, 170));
}

struct Blitter {
    // More than a label: BlittersFor looks for "Shadow", "Skewed" and "LowMem" in it, and the test
    // of the drawing paths compares it with "Silhouette" to choose the canvas depth. A new or
    // renamed entry has to keep to these words.
    std::string name;
    Format format;
    // spans: the frame's span table, or null to draw from the codes alone.
    std::function<void(int x, int y, int w, int h, const uint8_t* data, const Tables& t, const RleSpanTable* spans)>
        draw;
};

// Gives every variant the same signature by fixing its extra arguments here: the shadow level, and
// for the skewed forms the lean in 65536ths of a column per row. The skews take both signs,
// because the two directions round and clip differently. The order of the entries sets the bands
// of the golden sheets.
std::vector<Blitter> AllBlitters() {
    return {
        {"Rle16", Format::k16, [](int x, int y, int w, int h, const uint8_t* d, const Tables& t, const RleSpanTable* s) { DrawRle16(x, y, w, h, d, t.colours16, s); }},
        {"Rle256", Format::k256, [](int x, int y, int w, int h, const uint8_t* d, const Tables& t, const RleSpanTable* s) { DrawRle256(x, y, w, h, d, t.row.data(), s); }},
        {"Rle256Mirrored", Format::k256, [](int x, int y, int w, int h, const uint8_t* d, const Tables& t, const RleSpanTable* s) { DrawRle256Mirrored(x, y, w, h, d, t.row.data(), s); }},
        {"Translucent", Format::k256, [](int x, int y, int w, int h, const uint8_t* d, const Tables& t, const RleSpanTable* s) { DrawRle256Translucent(x, y, w, h, d, t.row.data(), s); }},
        {"TranslucentMirrored", Format::k256, [](int x, int y, int w, int h, const uint8_t* d, const Tables& t, const RleSpanTable* s) { DrawRle256TranslucentMirrored(x, y, w, h, d, t.row.data(), s); }},
        {"Shadow", Format::k256, [](int x, int y, int w, int h, const uint8_t* d, const Tables&, const RleSpanTable* s) { DrawRle256Shadow(x, y, w, h, d, 10, s); }},
        {"ShadowLowMem", Format::k256, [](int x, int y, int w, int h, const uint8_t* d, const Tables&, const RleSpanTable* s) { DrawRle256ShadowLowMem(x, y, w, h, d, 10, s); }},
        {"ShadowMirrored", Format::k256, [](int x, int y, int w, int h, const uint8_t* d, const Tables&, const RleSpanTable* s) { DrawRle256ShadowMirrored(x, y, w, h, d, 6, s); }},
        {"ShadowMirroredLowMem", Format::k256, [](int x, int y, int w, int h, const uint8_t* d, const Tables&, const RleSpanTable* s) { DrawRle256ShadowMirroredLowMem(x, y, w, h, d, 6, s); }},
        {"Skewed", Format::k256, [](int x, int y, int w, int h, const uint8_t* d, const Tables&, const RleSpanTable* s) { DrawRle256ShadowSkewed(x, y, w, h, d, 8, 40000, s); }},
        {"SkewedBack", Format::k256, [](int x, int y, int w, int h, const uint8_t* d, const Tables&, const RleSpanTable* s) { DrawRle256ShadowSkewed(x, y, w, h, d, 8, -70000, s); }},
        {"SkewedLowMem", Format::k256, [](int x, int y, int w, int h, const uint8_t* d, const Tables&, const RleSpanTable* s) { DrawRle256ShadowSkewedLowMem(x, y, w, h, d, 8, -30000, s); }},
        {"SkewedMirrored", Format::k256, [](int x, int y, int w, int h, const uint8_t* d, const Tables&, const RleSpanTable* s) { DrawRle256ShadowSkewedMirrored(x, y, w, h, d, 8, 65536, s); }},
        {"SkewedMirroredLowMem", Format::k256, [](int x, int y, int w, int h, const uint8_t* d, const Tables&, const RleSpanTable* s) { DrawRle256ShadowSkewedMirroredLowMem(x, y, w, h, d, 8, -1000, s); }},
        {"A16", Format::kA16, [](int x, int y, int w, int h, const uint8_t* d, const Tables& t, const RleSpanTable* s) { DrawRleA16(x, y, w, h, d, t.alpha.data(), s); }},
        {"A16Mirrored", Format::kA16, [](int x, int y, int w, int h, const uint8_t* d, const Tables& t, const RleSpanTable* s) { DrawRleA16Mirrored(x, y, w, h, d, t.alpha.data(), s); }},
    };
}

// Each mode's shadows are drawn by the forms made for its table.
std::vector<Blitter> BlittersFor(bool lowMemory) {
    std::vector<Blitter> shown;
    for (const Blitter& b : AllBlitters()) {
        const bool shadow = b.name.find("Shadow") != std::string::npos || b.name.find("Skewed") != std::string::npos;
        const bool lowForm = b.name.find("LowMem") != std::string::npos;
        // Blitters that use no shadow appear in both modes; a shadow appears only when its form
        // matches the mode. This leaves 12 entries for the full table and 11 for the low-memory
        // one, and so the golden sheets of the two modes differ in height.
        if (!shadow || lowForm == lowMemory) shown.push_back(b);
    }
    return shown;
}

RleEncoding EncodingOf(Format f) {
    return f == Format::k16 ? RleEncoding::k16 : f == Format::k256 ? RleEncoding::k256 : RleEncoding::kA16;
}

class RleSpriteTest : public ::testing::Test {
protected:
    // Pixel format, shade table and memory flag are globals that tests here change. Setting them
    // before and after each test keeps one test from depending on another; a failed ASSERT leaves
    // the test body early, but TearDown still runs.
    void SetUp() override { golden::UseFormat(golden::Format565()); }
    void TearDown() override { golden::UseFormat(golden::Format565()); }
};

// ---- the codes ----------------------------------------------------------------

TEST_F(RleSpriteTest, ByteCodesWalkRowsAsWritten) {
    const Tables t;
    const uint16_t bg = 0x1234;
    const uint16_t a = t.row[7], b = t.row[9];
    // Each row pins down one rule of the walk. In the row-skip case 0x81 moves to column 1, 0x41
    // goes down a row without going back to column 0, and so the pixel of 0x01 lands at (1, 1). In
    // the case after next, a skip of 2 from row 3 reaches row 5, the height, and the run behind it
    // is not drawn.
    const struct {
        const char* what;
        int w, h;
        Bytes data;
        std::vector<std::string> rows;  // '.' untouched, 'a'/'b' the colours
    } cases[] = {
        {"trailing pixel skip leaves the last column", 3, 1, {0x02, 7, 9, 0x81}, {"ab."}},
        {"bit 6 of a pixel skip is ignored", 3, 1, {0xC1, 0x02, 7, 9}, {".ab"}},
        {"row skip keeps the column", 4, 3, {0x81, 0x41, 0x01, 7, 0x82, 0x02, 9, 9, 0x82}, {"....", ".a..", "bb.."}},
        {"row skip into the last row", 2, 5, {0x02, 7, 7, 0x02, 7, 7, 0x42, 0x02, 9, 9}, {"aa", "aa", "..", "..", "bb"}},
        {"row skip over the rows left ends the frame", 2, 5, {0x02, 7, 7, 0x02, 7, 7, 0x02, 7, 7, 0x42, 0x02, 9, 9},
         {"aa", "aa", "aa", "..", ".."}},
        {"a run that fills the row ends it", 2, 2, {0x02, 7, 9, 0x02, 9, 7}, {"ab", "ba"}},
    };
    for (const auto& c : cases) {
        // Larger than every frame in the table and drawn from column 1, so that there is
        // background to the left of the frame for the check at (0, 0).
        Canvas canvas(6, 6, bg);
        DrawRle256(1, 0, c.w, c.h, c.data.data(), t.row.data());
        for (int y = 0; y < int(c.rows.size()); ++y)
            for (int x = 0; x < c.w; ++x) {
                const char e = c.rows[size_t(y)][size_t(x)];
                EXPECT_EQ(canvas.At(1 + x, y), e == 'a' ? a : e == 'b' ? b : bg) << c.what << " at " << x << "," << y;
            }
        EXPECT_EQ(canvas.At(0, 0), bg) << c.what;
    }
}

// Frames made in memory are not checked: what would send the walk past its
// frame is cut short in the blitter.
TEST_F(RleSpriteTest, UncheckedCodesStayInsideTheirFrame) {
    const Tables t;
    const uint16_t bg = 0x1234, a = t.row[7], b = t.row[9];
    // A run that is too long loses its extra pixels but still uses up all its data. After 0x04
    // with four indices in a row of two, the walk goes on at the next code, 0x02, and draws "ba"
    // on the second row; stopping at the cut would take leftover pixels for codes.
    const struct {
        const char* what;
        Format format;
        int w, h;
        Bytes data;
        std::vector<std::string> rows;  // the whole 6x3 canvas, frame at (1, 0)
    } cases[] = {
        {"a zero-length literal ends the frame", Format::k256, 2, 3, {0x02, 7, 9, 0x00, 0x02, 9, 9, 0x02, 9, 9},
         {".ab...", "......", "......"}},
        {"a run too long for its row is cut at the row's end", Format::k256, 2, 2, {0x04, 7, 9, 9, 9, 0x02, 9, 7},
         {".ab...", ".ba...", "......"}},
        {"after a skip too", Format::k256, 3, 1, {0x81, 0x05, 7, 9, 9, 9, 9}, {"..ab..", "......", "......"}},
        {"nibble runs likewise", Format::k16, 2, 2, {0x02, 0x21, 0x43, 0x00, 0x01, 0x65}, {".12...", "......", "......"}},
        {"word runs likewise", Format::kA16, 1, 2, {0x02, 0x00, 0x0E, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x00, 0x0E, 0x00},
         {".c....", "......", "......"}},
    };
    for (const auto& c : cases)
      for (bool withSpans : {false, true}) {
        // A span table is built by the same rules.
        const RleSpanTable table = BuildRleSpans(EncodingOf(c.format), c.data.data(), c.w, c.h);
        // Both ways have to agree on damaged codes too: a null pointer makes the blitter read the
        // codes as it draws, a table gives it runs worked out beforehand.
        const RleSpanTable* spans = withSpans ? &table : nullptr;
        Canvas canvas(6, 3, bg);
        if (c.format == Format::k256) DrawRle256(1, 0, c.w, c.h, c.data.data(), t.row.data(), spans);
        if (c.format == Format::k16) DrawRle16(1, 0, c.w, c.h, c.data.data(), t.colours16, spans);
        if (c.format == Format::kA16) DrawRleA16(1, 0, c.w, c.h, c.data.data(), t.alpha.data(), spans);
        const size_t n = size_t(g_shadeTableSize);
        // The alpha pixel 0x000E is level 0, index 7. In the full table its background is looked
        // up one row further on than its level, hence n + bg, and the palette's colour is added to
        // the darkened result as a 16-bit sum.
        const uint16_t alpha = uint16_t(g_shadeTable[n + bg] + t.alpha[7]);  // level 0, index 7
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x) {
                const char e = c.rows[size_t(y)][size_t(x)];
                // A digit in the expected rows stands for that entry of colours16; the letters
                // stand for the two indices and the blended pixel worked out above.
                const uint16_t want = e == 'a' ? a : e == 'b' ? b : e == 'c' ? alpha : e == '.' ? bg : t.colours16[e - '0'];
                EXPECT_EQ(canvas.At(x, y), want) << c.what << (withSpans ? " (spans)" : "") << " at " << x << "," << y;
            }
        EXPECT_TRUE(canvas.GuardIntact()) << c.what;
      }
}

// A zero high nibble in the last byte of a run is no pixel and does not move the column on. The
// two runs here hold three pixels each, so the second one starts at column 3 and the row of 6 is
// full after two runs.
TEST_F(RleSpriteTest, NibbleRunsEndOnAZeroHighNibble) {
    const Tables t;
    Canvas canvas(8, 1, 0x1111);
    // 0x21: colour 1 then 2; 0x05 last: colour 5 alone, so the run counts 3.
    const Bytes data{0x02, 0x21, 0x05, 0x02, 0x43, 0x07};
    DrawRle16(0, 0, 6, 1, data.data(), t.colours16);
    const uint16_t expect[] = {t.colours16[1], t.colours16[2], t.colours16[5], t.colours16[3], t.colours16[4],
                               t.colours16[7], 0x1111};
    for (int x = 0; x < 7; ++x) EXPECT_EQ(canvas.At(x, 0), expect[x]) << x;
}

TEST_F(RleSpriteTest, WordCodesAndAlphaPixels) {
    const Tables t;
    for (bool lowMemory : {false, true}) {
        golden::UseFormat(golden::Format565(), lowMemory);
        const uint16_t bg = 0xC618;
        Canvas canvas(8, 4, bg);
        // Skip 3 pixels, two alpha pixels, then skip 2 rows: the frame ends.
        const Bytes data{0x03, 0x80, 0x02, 0x00, 0x04, 0x1E, 0x00, 0x00, 0x02, 0x40};
        DrawRleA16(1, 1, 5, 3, data.data(), t.alpha.data());
        const size_t n = size_t(g_shadeTableSize);
        // The two tables are indexed differently. The full one has a row for each 16-bit colour
        // value and takes row level + 1; the small one takes row level and drops the low three
        // bits of the background. Level 15 therefore reads row 16 in one and row 15 in the other.
        const uint16_t under15 = lowMemory ? g_shadeTable[15 * n + (bg >> 3)] : g_shadeTable[16 * n + bg];
        const uint16_t under0 = lowMemory ? g_shadeTable[bg >> 3] : g_shadeTable[n + bg];
        EXPECT_EQ(canvas.At(4, 1), uint16_t(under15 + t.alpha[15 * 256 + 2])) << lowMemory;
        EXPECT_EQ(canvas.At(5, 1), uint16_t(under0 + t.alpha[0])) << lowMemory;
        for (int x : {1, 2, 3, 6}) EXPECT_EQ(canvas.At(x, 1), bg) << x;
        for (int x = 0; x < 8; ++x) EXPECT_EQ(canvas.At(x, 2), bg);
    }
}

// The flag, not the table's size, picks the alpha look-ups; a table too
// small for the picked form is not read past.
TEST_F(RleSpriteTest, AlphaLookupsFollowTheLowMemoryFlag) {
    const Tables t;
    const Bytes data{0x01, 0x00, 0x04, 0x1E};  // one pixel: level 15, index 2
    const uint16_t bg = 0xC618;
    const size_t n = size_t(g_shadeTableSize);
    ASSERT_EQ(n, 65536u);
    // Only the flag changes here, the full table stays in place. The expected value thus comes
    // from the low-memory look-up, row 15 at bg >> 3, made with the full table's row length.
    g_lowMemoryGraphics = true;
    {
        Canvas c(1, 1, bg);
        DrawRleA16(0, 0, 1, 1, data.data(), t.alpha.data());
        EXPECT_EQ(c.At(0, 0), uint16_t(g_shadeTable[15 * n + (bg >> 3)] + t.alpha[15 * 256 + 2]));
    }
    golden::UseFormat(golden::Format565(), true);
    // Now the reverse: a table built for low memory with the flag cleared. The full look-up would
    // need row 16 of 65536 entries, so the blitters leave the pixel as it was.
    g_lowMemoryGraphics = false;
    {
        Canvas c(1, 1, bg);
        DrawRleA16(0, 0, 1, 1, data.data(), t.alpha.data());
        EXPECT_EQ(c.At(0, 0), bg);
        // The temporary vector lives until the end of the whole call expression, so its data
        // pointer is valid while the blitter runs.
        DrawRle256Shadow(0, 0, 1, 1, Bytes{0x01, 0x00}.data(), 8);
        EXPECT_EQ(c.At(0, 0), bg);
    }
}

TEST_F(RleSpriteTest, PlacementOfMirroredSkewedAndTranslucentPixels) {
    const Frame bar{3, 1, {1, 2, 3}};
    const Bytes bar256 = Encode(Format::k256, bar);
    Tables t;
    t.row[1] = 0x0001, t.row[2] = 0x0002, t.row[3] = 0x0003;
    {
        Canvas c(16, 1, 0);
        // Column i of the frame goes to x + w - 1 - i: for x = 10 and w = 3 that is 12, 11, 10.
        // The mirrored frame keeps the same box on the screen as the plain one.
        DrawRle256Mirrored(10, 0, 3, 1, bar256.data(), t.row.data());
        EXPECT_EQ(c.At(12, 0), 1);
        EXPECT_EQ(c.At(11, 0), 2);
        EXPECT_EQ(c.At(10, 0), 3);
    }
    {
        // One pixel a row over four rows: the top row leans by 4 and each
        // next one comes a column back.
        const Frame column{1, 4, {1, 1, 1, 1}};
        const Bytes data = Encode(Format::k256, column);
        Canvas c(12, 4, 0xFFFF);
        // A skew of 65536 is one full column per row. The lean is counted from the bottom of the
        // frame, so row y moves right by 4 - y and its pixel lands at 2 + 4 - y. Level 16 takes
        // the white background all the way to 0.
        DrawRle256ShadowSkewed(2, 0, 1, 4, data.data(), 16, 65536);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 12; ++x) EXPECT_EQ(c.At(x, y), x == 6 - y ? 0 : 0xFFFF) << x << "," << y;
    }
    {
        Canvas c(4, 1, 0);
        t.row[1] = 0xFFFF;
        // White over black must be halved in each channel apart: 31, 63, 31 become 15, 31, 15,
        // which packs to 0x7BEF. Shifting the whole word would give 0x7FFF, with bits of one
        // channel running into the next.
        DrawRle256Translucent(0, 0, 3, 1, bar256.data(), t.row.data());
        EXPECT_EQ(c.At(0, 0), 0x7BEF);
    }
    {
        // A sprite at x = -4 shows its columns 4 to 9 only.
        Frame wide{10, 1, {}};
        for (int i = 0; i < 10; ++i) wide.px.push_back(i + 1);
        for (int i = 0; i < 10; ++i) t.row[size_t(i + 1)] = uint16_t(100 + i);
        const Bytes data = Encode(Format::k256, wide);
        Canvas c(8, 1, 0);
        // The four columns cut off on the left must still be stepped over in the data. Screen
        // column x shows frame column x + 4, whose colour is 104 + x; from x = 6 on the frame has
        // ended.
        DrawRle256(-4, 0, 10, 1, data.data(), t.row.data());
        for (int x = 0; x < 8; ++x) EXPECT_EQ(c.At(x, 0), x < 6 ? 104 + x : 0) << x;
    }
}

// ---- every variant, by eye ----------------------------------------------------

// Each blitter draws the figure in its own band: across the left, top,
// bottom and right edges of the band's clip, and once wholly inside it.
void DrawSheet(Canvas& canvas, const std::vector<Blitter>& blitters, const Tables& t) {
    Checker(canvas);
    const int cell = 28;
    for (size_t i = 0; i < blitters.size(); ++i) {
        const Blitter& b = blitters[i];
        const Frame fr = Figure(b.format);
        const Bytes data = Encode(b.format, fr);
        const int top = int(i) * cell;
        const struct {
            int x, y;
        } at[] = {{21, top + 6}, {48, top - 6}, {72, top + 6}, {98, top + 14}, {140, top + 6}};
        // The clip leaves out the first two and the last four rows of each 28-row band. A blitter
        // that ignores its clip paints into that gap or beside columns 30 to 149, where the golden
        // image shows plain checker.
        g_clipRect = {30, top + 2, 150, top + 24};
        for (const auto& p : at) b.draw(p.x, p.y, fr.w, fr.h, data.data(), t, nullptr);
    }
    g_clipRect = {0, 0, canvas.Width(), canvas.Height()};
}

TEST_F(RleSpriteTest, GoldenSheets) {
    for (const auto& [format, name] : {std::pair{golden::Format565(), "rle_sprites_565"}, std::pair{golden::Format555(), "rle_sprites_555"}}) {
        for (bool lowMemory : {false, true}) {
            // Must come before BlittersFor's result is drawn and before Tables is built, as both
            // the colours and the shade table depend on it. Each of the four combinations has a
            // golden image of its own.
            golden::UseFormat(format, lowMemory);
            const std::vector<Blitter> shown = BlittersFor(lowMemory);
            const Tables t;
            Canvas canvas(176, int(shown.size()) * 28);
            DrawSheet(canvas, shown, t);
            EXPECT_TRUE(canvas.GuardIntact());
            EXPECT_TRUE(golden::MatchesGolden(std::string(name) + (lowMemory ? "_lowmem" : ""), canvas, format));
        }
    }
}

// ---- clipping -----------------------------------------------------------------

// Random frames at random places: the clipped walk must write exactly the
// unclipped walk's pixels that fall inside the clip, and nothing else.
TEST_F(RleSpriteTest, ClippedPathWritesTheUnclippedPixelsInsideTheClip) {
    // The fixed seed repeats the same sequence on every run, so the round and blitter named in a
    // failure can be reached again.
    std::mt19937 rng(20240611);
    for (bool lowMemory : {false, true}) {
        golden::UseFormat(golden::Format565(), lowMemory);
        const Tables t;
        const auto all = BlittersFor(lowMemory);
        for (int round = 0; round < 40; ++round) {
            for (const Blitter& b : all) {
                const Frame fr = RandomFrame(rng, b.format);
                const Bytes data = Encode(b.format, fr);
                // Ties the encoder to the load-time check: what Encode writes has to count as
                // sound, or the comparison below would be made on frames the game's own check
                // refuses.
                ASSERT_TRUE(b.format == Format::k16 ? ValidateRle16(data.data(), data.size(), fr.w, fr.h)
                            : b.format == Format::k256 ? ValidateRle256(data.data(), data.size(), fr.w, fr.h)
                                                       : ValidateRleA16(data.data(), data.size(), fr.w, fr.h));
                // The reference canvas has room for the frame and its lean.
                const int margin = 36;
                // The margin has to exceed the widest lean. A frame of 30 rows with the steepest
                // skew in the list, 70000, leans 30 * 70000 / 65536, about 32 columns, and so 36
                // is enough. A steeper skew or taller frames would need more.
                Canvas whole(fr.w + 2 * margin, fr.h + 2 * margin);
                Checker(whole);
                b.draw(margin, margin, fr.w, fr.h, data.data(), t, nullptr);
                ASSERT_TRUE(whole.GuardIntact()) << b.name;

                // The blitters take no target argument; they draw on the canvas made last. The
                // reference must therefore be finished before this one is created.
                Canvas cut(fr.w + 2 * margin, fr.h + 2 * margin);
                Checker(cut);
                // Kept so that pixels outside the clip can be compared with the background itself,
                // which also catches writes the reference never made.
                const std::vector<uint16_t> before = cut.Pixels();
                // The upper bounds are the full width and height, so an edge may lie on the canvas
                // border and two edges may coincide. An empty clip is a valid case here: nothing
                // may be drawn.
                std::uniform_int_distribution<int> cx(0, cut.Width()), cy(0, cut.Height());
                int l = cx(rng), r = cx(rng), tp = cy(rng), bt = cy(rng);
                if (l > r) std::swap(l, r);
                if (tp > bt) std::swap(tp, bt);
                // Now and then a clip wider than the canvas: the target bounds it.
                if (round % 10 == 0) l = -5, r = cut.Width() + 7;
                g_clipRect = {l, tp, r, bt};
                b.draw(margin, margin, fr.w, fr.h, data.data(), t, nullptr);
                g_clipRect = {0, 0, cut.Width(), cut.Height()};
                ASSERT_TRUE(cut.GuardIntact()) << b.name;

                const std::vector<uint16_t> expect = whole.Pixels(), got = cut.Pixels();
                const bool boxOutside = margin + fr.w <= l || margin + fr.h <= tp || margin >= r || margin >= bt;
                for (int y = 0; y < cut.Height(); ++y)
                    for (int x = 0; x < cut.Width(); ++x) {
                        const size_t i = size_t(y) * size_t(cut.Width()) + size_t(x);
                        // A frame whose box lies outside the clip is not drawn,
                        // even where a shadow's lean would have reached in.
                        const bool inside = !boxOutside && x >= l && x < r && y >= tp && y < bt;
                        if (got[i] != (inside ? expect[i] : before[i]))
                            FAIL() << b.name << " round " << round << " at " << x << "," << y << " frame " << fr.w
                                   << "x" << fr.h << " clip " << l << "," << tp << "," << r << "," << bt;
                    }
            }
        }
    }
}

// The vector loops and the plain ones, from the codes and from span tables,
// write the same bytes: every blitter on random frames, wholly inside the
// target and across its clip, over a target of varied colours so that a
// look-up of the wrong pixel shows.
TEST_F(RleSpriteTest, EveryWayOfDrawingWritesTheSamePixels) {
    std::mt19937 rng(77);
    // Kept out of AllBlitters because it writes one byte per pixel and needs a canvas of that
    // depth, which the golden sheets and the clipping test do not use.
    std::vector<Blitter> extra{{"Silhouette", Format::k256,
                                [](int x, int y, int w, int h, const uint8_t* d, const Tables&, const RleSpanTable* s) {
                                    DrawRle256Silhouette(x, y, w, h, d, 0xC8, s);
                                }}};
    std::vector<RleBlitPath> paths;
    for (RleBlitPath p : {RleBlitPath::kScalar, RleBlitPath::kAvx2, RleBlitPath::kAvx512})
        if (RleBlitPathAvailable(p)) paths.push_back(p);
    // Indexed by the value of RleBlitPath, so the names must stay in the order of that enum.
    const char* const pathNames[] = {"plain", "AVX2", "AVX-512"};
    const RleBlitPath before = GetRleBlitPath();
    for (int mode = 0; mode < 4; ++mode) {
        // Both pixel formats: 5-5-5 leaves a bit outside the channels, which
        // the computed shadows must treat as the table does.
        const bool lowMemory = mode & 1;
        golden::UseFormat(mode & 2 ? golden::Format555() : golden::Format565(), lowMemory);
        // The shadows are only expected to equal the table's pixels if the formula is exact for
        // this format and mode, so this is settled before any of them are compared.
        ASSERT_TRUE(g_shadeFormula.exact);
        const Tables t;
        std::vector<Blitter> all = BlittersFor(lowMemory);
        all.insert(all.end(), extra.begin(), extra.end());
        for (int round = 0; round < 30; ++round)
            for (const Blitter& b : all) {
                const Frame fr = RandomFrame(rng, b.format);
                const Bytes data = Encode(b.format, fr);
                const RleSpanTable spans = BuildRleSpans(EncodingOf(b.format), data.data(), fr.w, fr.h);
                const int bpp = b.name == "Silhouette" ? 1 : 2;
                const int cw = fr.w + 60, ch = fr.h + 60;
                // The range runs from just off the left or top edge to just off the right or
                // bottom one, so frames that miss the target altogether are drawn as well as those
                // that cross an edge.
                std::uniform_int_distribution<int> px(-fr.w, cw), py(-fr.h, ch);
                // Even rounds: the frame inside, with room for a shadow's lean.
                const int x = round % 2 ? px(rng) : 30, y = round % 2 ? py(rng) : 30;
                ClipRect clip{0, 0, cw, ch};
                // Only in odd rounds, where the place is random too. The left edge is at most cw /
                // 2 and the right one at least two thirds of cw, so the clip never turns inside
                // out, but it may reach past the target on each side.
                if (round % 4 == 3) clip = {px(rng) / 2, py(rng) / 2, cw - px(rng) / 3, ch - py(rng) / 3};
                // Starts from a fresh canvas with the same background each time, so the returned
                // pixels depend only on path and table. The former path is put back before
                // anything is checked, and a failure cannot leave a forced path behind for later
                // tests.
                auto draw = [&](RleBlitPath path, const RleSpanTable* table) {
                    Canvas c(cw, ch, 0, bpp);
                    for (int py = 0; py < ch; ++py)
                        for (int px = 0; px < cw; ++px) c.Set(px, py, uint16_t((px * 2654435761u + py * 40503u) >> 7));
                    g_clipRect = clip;
                    SetRleBlitPath(path);
                    b.draw(x, y, fr.w, fr.h, data.data(), t, table);
                    SetRleBlitPath(before);
                    EXPECT_TRUE(c.GuardIntact()) << b.name;
                    return c.Pixels();
                };
                // The plain loops reading the codes are the measure for all the others. The loops
                // below cover every path the processor offers, with and without the span table.
                const std::vector<uint16_t> reference = draw(RleBlitPath::kScalar, nullptr);
                for (RleBlitPath path : paths)
                    for (const RleSpanTable* table : {static_cast<const RleSpanTable*>(nullptr), &spans}) {
                        ASSERT_EQ(draw(path, table), reference)
                            << b.name << " " << pathNames[int(path)]
                            << (table ? " spans" : " codes") << " round " << round << " frame " << fr.w << "x"
                            << fr.h << " at " << x << "," << y;
                    }
            }
    }
}

// The computed shadows at every level, 0 and 16 included, in both pixel
// formats and both table sizes: the same pixels as the shade table gives.
TEST_F(RleSpriteTest, ShadowsOfEveryLevelMatchTheTableOnEveryPath) {
    std::mt19937 rng(16);
    const RleBlitPath before = GetRleBlitPath();
    for (int mode = 0; mode < 4; ++mode) {
        const bool lowMemory = mode & 1;
        golden::UseFormat(mode & 2 ? golden::Format555() : golden::Format565(), lowMemory);
        const Frame fr = RandomFrame(rng, Format::k256);
        const Bytes data = Encode(Format::k256, fr);
        const RleSpanTable spans = BuildRleSpans(RleEncoding::k256, data.data(), fr.w, fr.h);
        // Thirty columns on each side hold the lean: at most 30 rows at a skew of 50000 move a
        // shadow by about 22 columns, so no pixel is lost to the clip.
        const int cw = fr.w + 60, ch = fr.h + 20;
        for (int level = 0; level <= 16; ++level)
            for (int32_t skew : {0, 50000}) {
                auto draw = [&](RleBlitPath path) {
                    Canvas c(cw, ch, 0);
                    for (int py = 0; py < ch; ++py)
                        for (int px = 0; px < cw; ++px) c.Set(px, py, uint16_t((px * 2654435761u + py * 40503u) >> 7));
                    g_clipRect = {0, 0, cw, ch};
                    SetRleBlitPath(path);
                    if (lowMemory)
                        DrawRle256ShadowSkewedLowMem(30, 10, fr.w, fr.h, data.data(), level, skew, &spans);
                    else
                        DrawRle256ShadowSkewed(30, 10, fr.w, fr.h, data.data(), level, skew, &spans);
                    SetRleBlitPath(before);
                    return c.Pixels();
                };
                const std::vector<uint16_t> reference = draw(RleBlitPath::kScalar);
                for (RleBlitPath path : {RleBlitPath::kAvx2, RleBlitPath::kAvx512}) {
                    // Without the processor support a path cannot be run, so it is left out
                    // instead of failing; on a machine with neither vector path only the reference
                    // is drawn.
                    if (!RleBlitPathAvailable(path)) continue;
                    ASSERT_EQ(draw(path), reference) << "mode " << mode << " level " << level << " skew " << skew;
                }
            }
    }
}

TEST_F(RleSpriteTest, ShadowLeaningBackStaysInsideTheClip) {
    // With a small negative skew the lower rows lean one column right of
    // the top row, past where the top row's lean alone would place them.
    const Frame fr{4, 3, std::vector<int>(12, 1)};
    const Bytes data = Encode(Format::k256, fr);
    // A call through a function pointer has no default arguments, so the span table is passed as
    // an explicit null. Both functions must keep the same signature to share this list.
    for (auto draw : {&DrawRle256ShadowSkewed, &DrawRle256ShadowSkewedMirrored}) {
        Canvas c(8, 3, 0xFFFF);
        draw(4, 0, 4, 3, data.data(), 16, -1000, nullptr);
        // The last row starts at column 5, so its fourth pixel would be column 8, one past the
        // canvas. A clip test based on the top row alone would let it through and damage the
        // guard.
        EXPECT_TRUE(c.GuardIntact());
        EXPECT_EQ(c.At(4, 0), 0);
        EXPECT_EQ(c.At(7, 2), 0);
        EXPECT_EQ(c.At(4, 2), 0xFFFF);  // the last row moved one column right
    }
}

TEST_F(RleSpriteTest, SilhouetteClipsToItsTarget) {
    const Frame fr = Figure(Format::k256);
    const Bytes data = Encode(Format::k256, fr);
    Canvas inside(24, 18, 0, 1);
    DrawRle256Silhouette(2, 1, fr.w, fr.h, data.data(), 0xC8);
    Canvas edges(24, 18, 0, 1);
    // Each place pushes the 20 by 16 figure over one edge of the 24 by 18 target: left, right,
    // top, then bottom.
    for (const auto& [x, y] : {std::pair{-9, 1}, std::pair{14, 1}, std::pair{2, -8}, std::pair{2, 10}})
        DrawRle256Silhouette(x, y, fr.w, fr.h, data.data(), 0x40);
    EXPECT_TRUE(edges.GuardIntact());
    EXPECT_TRUE(golden::MatchesGolden("rle_silhouette", edges, g_pixelFormat, true));
    for (int y = 0; y < fr.h; ++y)
        for (int x = 0; x < fr.w; ++x) {
            // Only the silhouette's opaque pixels are written, never its data bytes.
            EXPECT_EQ(inside.At(2 + x, 1 + y), fr.At(x, y) >= 0 ? 0xC8 : 0) << x << "," << y;
        }
}

// ---- frames from files ----------------------------------------------------------

TEST_F(RleSpriteTest, DamagedFramesAreRefused) {
    // The text in the first field is also the exact message the check must return. Each frame is
    // damaged in one way only: for the sizes out of range, the code 0x42 would by itself be a
    // proper skip over both rows.
    const struct {
        const char* what;
        Format format;
        int w, h;
        Bytes data;
    } cases[] = {
        {"zero-length run", Format::k256, 4, 1, {0x00, 0x84}},
        {"run crosses the end of a row", Format::k256, 3, 2, {0x04, 1, 2, 3, 4, 0x43}},
        {"run crosses the end of a row", Format::k256, 4, 2, {0x82, 0x03, 1, 2, 3}},
        {"run crosses the end of a row", Format::k256, 4, 3, {0x83, 0x41, 0x02, 1, 2}},
        {"run past the end of the frame data", Format::k256, 8, 1, {0x05, 1, 2}},
        {"frame data ends before its last row", Format::k256, 2, 3, {0x02, 1, 2}},
        {"frame data ends before its last row", Format::k256, 2, 1, {}},
        {"frame size out of range", Format::k256, -1, 2, {0x42}},
        {"frame size out of range", Format::k256, 40000, 2, {0x42}},
        {"zero-length run", Format::k16, 4, 1, {0x00}},
        {"run crosses the end of a row", Format::k16, 3, 1, {0x02, 0x21, 0x43}},
        {"colour 0 in a high nibble inside a run", Format::k16, 4, 1, {0x02, 0x01, 0x21}},
        {"run past the end of the frame data", Format::k16, 4, 1, {0x02, 0x21}},
        {"zero-length run", Format::kA16, 2, 1, {0x00, 0x00}},
        {"run crosses the end of a row", Format::kA16, 2, 1, {0x03, 0x00, 2, 0, 2, 0, 2, 0}},
        {"alpha pixel with bits outside the palette", Format::kA16, 2, 1, {0x02, 0x00, 0x03, 0x00, 0x02, 0x00}},
        {"alpha pixel with bits outside the palette", Format::kA16, 1, 1, {0x01, 0x00, 0x00, 0x20}},
        {"frame data ends before its last row", Format::kA16, 2, 1, {0x01}},
        {"run past the end of the frame data", Format::kA16, 2, 1, {0x02, 0x00, 0x02, 0x00}},
    };
    for (const auto& c : cases) {
        const RleCheck r = c.format == Format::k16 ? ValidateRle16(c.data.data(), c.data.size(), c.w, c.h)
                           : c.format == Format::k256 ? ValidateRle256(c.data.data(), c.data.size(), c.w, c.h)
                                                      : ValidateRleA16(c.data.data(), c.data.size(), c.w, c.h);
        ASSERT_FALSE(r) << c.what;
        // Compares the characters, not the pointers. Rewording a message in the check means
        // changing it here as well.
        EXPECT_STREQ(r.problem, c.what);
    }
}

TEST_F(RleSpriteTest, SoundFramesPass) {
    // These mark the limits of what is accepted. A skip of 63 in a row of 3 simply ends the row,
    // while a literal run that crosses the end is refused; a zero high nibble is allowed in the
    // last byte of a nibble run; and the byte 0xEE is not read, as the frame is complete before
    // it.
    const struct {
        Format format;
        int w, h;
        Bytes data;
    } cases[] = {
        {Format::k256, 0, 0, {}},                                // an empty glyph
        {Format::k256, 3, 5, {0x45}},                            // wholly transparent
        {Format::k256, 3, 1, {0x02, 1, 2, 0x81, 0xEE}},          // bytes after the frame's end
        {Format::k256, 3, 2, {0xBF, 0x03, 1, 2, 3}},             // a skip past the row's end
        {Format::k16, 3, 1, {0x02, 0x21, 0x03}},
        {Format::kA16, 2, 2, {0x02, 0x00, 0x04, 0x1E, 0x00, 0x00, 0x01, 0x40}},
    };
    for (const auto& c : cases) {
        const RleCheck r = c.format == Format::k16 ? ValidateRle16(c.data.data(), c.data.size(), c.w, c.h)
                           : c.format == Format::k256 ? ValidateRle256(c.data.data(), c.data.size(), c.w, c.h)
                                                      : ValidateRleA16(c.data.data(), c.data.size(), c.w, c.h);
        // The message pointer may be null when no problem was found, and streaming a null string
        // is not allowed, hence the empty text in its place.
        EXPECT_TRUE(r) << (r.problem ? r.problem : "") << " at " << r.offset;
    }
}

}  // namespace
