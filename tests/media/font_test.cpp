// Bitmap fonts: measuring, drawing, text layout, the loaders' refusals and
// the alpha palettes. The fixture font has glyph i as an (i + 1)-pixel-wide
// box of colour level i % 15 + 1, 6 rows high, advance i + 1; only the blank
// is 4 wide, so that the vertical flags (which use its width) show.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "media/font.h"
#include "media/palette.h"
#include "media/picture.h"
#include "media/pixel_format.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/fs.h"
#include "resources/game_tables.h"
#include "tests/resources/res_fixture.h"
#include "tests/support/golden.h"
#include "tests/support/log_capture.h"
#include "tools/kit/font_writer.h"
#include "tools/kit/output.h"

// This has to stay outside the unnamed namespace: GoogleTest finds it through the namespace of
// CString. Going through PrintToString makes carriage returns visible in failure messages, and
// many of the expected lines differ in nothing else.
void PrintTo(const CString& s, std::ostream* os) { *os << testing::PrintToString(s.str()); }

namespace {

using res_test::TempDir;

constexpr int kHeight = 6;      // h0
constexpr int kBlankWidth = 4;  // w0
// The loader adds the extension to this base: .16 for the glyphs and .dat for the widths. The
// tests write the same files with forward slashes under a search directory.
constexpr const char* kBase = "graphics\\font1\\font1";
constexpr const char* kAlphaBase = "graphics\\font4\\font4";

const PixelFormat k565 = PixelFormat::FromMasks(kRgb565Masks[0], kRgb565Masks[1], kRgb565Masks[2]);
const PixelFormat k555 = PixelFormat::FromMasks(kRgb555Masks[0], kRgb555Masks[1], kRgb555Masks[2]);

// Glyph i stands for character code i + 32, so '!' is glyph 1: 2 wide, of level 2. Levels run from
// 1 to 15 and are never 0, which leaves the blank as the one glyph without ink.
std::vector<kit::FontGlyph> BoxGlyphs() {
    std::vector<kit::FontGlyph> glyphs;
    glyphs.emplace_back(kBlankWidth, kHeight, 1);
    for (int i = 1; i < kit::kFontGlyphCount; ++i) {
        kit::FontGlyph g(i + 1, kHeight, i + 1);
        g.levels.assign(g.levels.size(), static_cast<uint8_t>(i % 15 + 1));
        glyphs.push_back(std::move(g));
    }
    return glyphs;
}

// Entry i is the 32-bit value i + 1, the width of the character with code i + 32 before spacing is
// added: 1 for a blank, 2 for '!'. A full file has 224 entries, for codes 32 to 255; other counts
// serve the loading tests.
std::vector<uint8_t> WidthFile(int entries) {
    std::vector<uint8_t> out;
    for (int i = 0; i < entries; ++i) kit::PutU32(out, static_cast<uint32_t>(i + 1));
    return out;
}

// A colour table whose entries are told apart from the black background.
struct Colours {
    uint16_t t[16];
    // The low digit is the level, so the colour of a run tells which glyph level was drawn.
    Colours() {
        for (int k = 0; k < 16; ++k) t[k] = static_cast<uint16_t>(0x1000 | k);
    }
};

// A 16-bit memory target made the render target for its lifetime.
class Canvas {
public:
    // The pitch is in bytes, hence w * 2. The target keeps a raw pointer into pixels_, so the
    // vector must not be resized while the canvas lives.
    Canvas(int w, int h) : w_(w), h_(h), pixels_(size_t(w) * size_t(h), 0) {
        saved_ = g_renderTarget;
        savedClip_ = g_clipRect;
        g_renderTarget = RenderTarget{h, w, w * 2, reinterpret_cast<uint8_t*>(pixels_.data())};
        g_clipRect = ClipRect{0, 0, w, h};
    }
    // The previous target and clip come back, so canvases may be nested as long as they go in the
    // reverse order of their making, as locals do.
    ~Canvas() {
        g_renderTarget = saved_;
        g_clipRect = savedClip_;
    }
    // The coordinates are not checked; callers stay inside the canvas.
    uint16_t At(int x, int y) const { return pixels_[size_t(y) * size_t(w_) + size_t(x)]; }

    struct Run {
        int start, length;
        uint16_t colour;
        bool operator==(const Run&) const = default;
    };
    // Runs of equal non-black pixels along row y.
    std::vector<Run> Runs(int y) const {
        // A run ends at a change of colour or at a gap, so two glyphs of the same colour still
        // count as two. For \"!\\\"\" drawn at 10 the runs are 10 to 11 and, after two pixels of
        // spacing, 14 to 16.
        std::vector<Run> runs;
        for (int x = 0; x < w_; ++x) {
            const uint16_t c = At(x, y);
            if (c == 0) continue;
            // Without the position test, equal colours on both sides of a gap would merge into one
            // run.
            if (!runs.empty() && runs.back().colour == c && runs.back().start + runs.back().length == x)
                ++runs.back().length;
            else
                runs.push_back({x, 1, c});
        }
        return runs;
    }
    struct Box {
        // The starting values are inside out, so the first inked pixel sets all four edges. A
        // canvas without ink returns them unchanged and equals Box{}, which is how the tests ask
        // for nothing drawn.
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
        bool operator==(const Box&) const = default;
    };
    Box Inked() const {
        Box b;
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                if (At(x, y)) {
                    b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                    b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
                }
        return b;
    }

private:
    int w_, h_;
    std::vector<uint16_t> pixels_;
    RenderTarget saved_;
    ClipRect savedClip_;
};

// Lets GoogleTest print runs readably. The stream goes back to decimal, as otherwise the positions
// of the following runs would come out in hex.
std::ostream& operator<<(std::ostream& os, const Canvas::Run& r) {
    return os << "{" << r.start << "+" << r.length << " 0x" << std::hex << r.colour << std::dec << "}";
}
std::ostream& operator<<(std::ostream& os, const Canvas::Box& b) {
    return os << "{" << b.left << "," << b.top << " .. " << b.right << "," << b.bottom << "}";
}

class FontTest : public res_test::ResTest {
protected:
    void SetUp() override {
        ResTest::SetUp();
        // The pixel format is set before the tables are built, because BuildTextColours packs its
        // colours for the format of the moment.
        g_pixelFormat = k565;
        g_lowMemoryGraphics = false;
        BuildShadeTables();
        BuildTextColours();
        g_oemTextFlag = 0;
        // Load errors are collected as text, so a test can go on after one and look at the
        // message. The handler captures this fixture and so must not outlive it; TearDown puts the
        // previous one back.
        previousFatal_ = SetFatalLoadHandler([this](const std::string& text) { fatal.push_back(text); });
        AddSearchDirectory(dir.Path().c_str());
    }
    void TearDown() override {
        SetFatalLoadHandler(previousFatal_);
        // The language and the fonts are globals that would otherwise carry over into the next
        // test.
        g_oemTextFlag = 0;
        FreeFonts();
        ResTest::TearDown();
    }
    void WriteFont(const std::vector<uint8_t>& glyphs, const std::vector<uint8_t>& widths) {
        dir.Write("graphics/font1/font1.16", glyphs);
        dir.Write("graphics/font1/font1.dat", widths);
    }
    void WriteBoxFont() { WriteFont(kit::BuildFontGlyphFile(kit::FontFormat::k16, BoxGlyphs()), WidthFile(224)); }

    TempDir dir;
    std::vector<std::string> fatal;

private:
    FatalLoadHandler previousFatal_;
};

// ---- measuring and mapping -----------------------------------------------

TEST(MapCharTest, RemapsOemLettersInLanguageOne) {
    // In language 1, bytes 0x80 to 0xAF move up by 0x30 and 0xE0 to 0xEF by 0x10; the rest stay,
    // as do all bytes listed for languages 0 and 2. The table holds both ends of each range and
    // the bytes just past them, where an off-by-one would show.
    const struct {
        int language;
        uint8_t in, out;
    } cases[] = {
        {1, 0x80, 0xB0}, {1, 0xAF, 0xDF}, {1, 0xB0, 0xB0}, {1, 0xDF, 0xDF}, {1, 0xE0, 0xF0},
        {1, 0xEF, 0xFF}, {1, 0xF0, 0xF0}, {1, 'A', 'A'},   {0, 0x80, 0x80}, {2, 0xE0, 0xE0},
    };
    for (const auto& c : cases) {
        g_oemTextFlag = c.language;
        EXPECT_EQ(MapChar(c.in), c.out) << "language " << c.language << " byte " << int(c.in);
    }
    g_oemTextFlag = 0;
}

// A character takes its width entry plus the spacing of 2, and the last one is no exception: '!'
// is 2 + 2. A '~' pair is glyph 94, so 95 + 2 = 97. Byte 0x80 is entry 96, giving 97 + 2 = 99;
// mapped to 0xB0 it is entry 144, giving 145 + 2 = 147.
TEST_F(FontTest, TextWidthRules) {
    WriteBoxFont();
    CGameFont16 font(kBase, 2);
    ASSERT_TRUE(font.IsLoaded());
    const struct {
        const char* text;
        int language;
        int width;
    } cases[] = {
        {"", 0, 0},
        {"!", 0, 4},         // width 2 + spacing
        {" ", 0, 1 + 2 + 3},  // a blank also takes half the line height
        {"! !", 0, 4 + 6 + 4},
        {"~!", 0, 4},         // the hot-key mark takes no room
        {"!~", 0, 4},
        {"~~", 0, 97},        // one '~' glyph (index 94)
        {"~~!", 0, 101},
        {"\x80", 0, 99},      // glyph 96
        {"\x80", 1, 147},     // mapped to 0xB0: glyph 144
    };
    for (const auto& c : cases) {
        g_oemTextFlag = c.language;
        EXPECT_EQ(font.GetTextWidth(c.text), c.width) << '"' << c.text << "\" language " << c.language;
    }
}

// ---- drawing ---------------------------------------------------------------

TEST_F(FontTest, DrawStringPlacesGlyphsByFlags) {
    // The flags place the text by its measured width, spacing included. '!' right-aligned at 50
    // starts at 46 and inks 46 and 47, leaving the 2 pixels of spacing before the edge. In \"! !\"
    // the second mark starts at 10 + 4 + 6 = 20.
    WriteBoxFont();
    CGameFont16 font(kBase, 2);
    const Colours colours;
    const struct {
        const char* text;
        int flags;
        int x, y;
        Canvas::Box inked;
    } cases[] = {
        {"!\"", 0, 10, 8, {10, 8, 16, 13}},
        {"! !", 0, 10, 8, {10, 8, 21, 13}},  // the blank advances as it measures
        {"!", kAlignRight, 50, 8, {46, 8, 47, 13}},
        {"F", kAlignCentre, 100, 8, {80, 8, 118, 13}},  // 41 wide: starts 20 to the left
        {"!", kAlignBottom, 10, 8, {10, 4, 11, 9}},    // up by the blank's width, not h0
        {"!", kAlignMiddle, 10, 8, {10, 6, 11, 11}},
        {"~~", 0, 10, 8, {10, 8, 104, 13}},  // a '~' glyph and no underline
        {" ", 0, 10, 8, {}},                // a blank draws nothing
    };
    for (const auto& c : cases) {
        // A new canvas for each case, as Inked covers everything drawn so far.
        Canvas canvas(160, 24);
        font.DrawString(c.x, c.y, c.text, c.flags, colours.t);
        EXPECT_EQ(canvas.Inked(), c.inked) << '"' << c.text << "\" flags " << c.flags;
    }
    // The box alone would not show a wrong glyph between the edges, so one string is also checked
    // by its runs and their levels.
    Canvas canvas(160, 24);
    font.DrawString(10, 8, "!\"", 0, colours.t);
    EXPECT_EQ(canvas.Runs(8), (std::vector<Canvas::Run>{{10, 2, colours.t[2]}, {14, 3, colours.t[3]}}));
}

// The underline takes colour 15 whatever the glyph's own level. For '!' with its width entry of 2
// it covers three pixels, 10 to 12, so both ends count. It is in row 14, just below the glyph rows
// 8 to 13.
TEST_F(FontTest, HotKeyMarkUnderlinesTheNextCharacter) {
    WriteBoxFont();
    CGameFont16 font(kBase, 2);
    const Colours colours;
    Canvas canvas(64, 24);
    font.DrawString(10, 8, "~!!", 0, colours.t);
    // The line runs from the glyph's left edge, its width long, at y + h0.
    EXPECT_EQ(canvas.Runs(8 + kHeight), (std::vector<Canvas::Run>{{10, 3, colours.t[15]}}));
    // The marked glyph is drawn over the line's start and the mark took no room.
    EXPECT_EQ(canvas.Runs(8), (std::vector<Canvas::Run>{{10, 2, colours.t[2]}, {14, 2, colours.t[2]}}));
}

// Drawing must map bytes just as measuring does, or text would not fit its measured width. 0xEF is
// glyph 207, 208 wide with level 207 % 15 + 1 = 13; mapped to 0xFF it is glyph 223, 224 wide with
// level 14.
TEST_F(FontTest, DrawStringMapsBytesInLanguageOne) {
    WriteBoxFont();
    CGameFont16 font(kBase, 2);
    const Colours colours;
    const struct {
        int language;
        Canvas::Run run;
    } cases[] = {
        {0, {0, 208, colours.t[13]}},  // glyph 0xEF - 32
        {1, {0, 224, colours.t[14]}},  // glyph 0xFF - 32
    };
    for (const auto& c : cases) {
        g_oemTextFlag = c.language;
        Canvas canvas(256, 8);
        font.DrawString(0, 0, "\xEF", 0, colours.t);
        EXPECT_EQ(canvas.Runs(0), std::vector<Canvas::Run>{c.run}) << "language " << c.language;
    }
}

TEST_F(FontTest, AlphaFontDrawsThroughAlphaRows) {
    dir.Write("graphics/font4/font4.16a", kit::BuildFontGlyphFile(kit::FontFormat::kA16, BoxGlyphs()));
    dir.Write("graphics/font4/font4.dat", WidthFile(224));
    CGameFontA16 font(kAlphaBase, 2);
    ASSERT_TRUE(font.IsLoaded()) << (fatal.empty() ? "" : fatal[0]);
    // The default colours are the black palette's, which is not what a null argument gives:
    // further down, null draws with the palette of the glyph set.
    EXPECT_EQ(font.GetDefaultColours(), g_BlackAlphaPalette->GetRow(0));

    // '.' is glyph 14, level 15: the colour itself over the background.
    Canvas canvas(200, 8);
    font.DrawString(0, 0, ".", 0, g_YellowAlphaPalette->GetRow(0));
    EXPECT_EQ(canvas.Runs(0), (std::vector<Canvas::Run>{{0, 15, k565.Pack(255, 255, 116)}}));
    // Without colours the set's own (grey) palette is used; '~' is a glyph here.
    Canvas other(200, 8);
    font.DrawString(0, 0, "~.", 0, nullptr);
    const auto runs = other.Runs(0);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].start, 0);
    // The alpha font has no hot-key mark, so a single '~' is drawn as glyph 94, 95 wide. The '.'
    // follows at 95 + 2 = 97, and its level of 15 gives the full colour.
    EXPECT_EQ(runs[0].length, 95);
    EXPECT_EQ(runs[1], (Canvas::Run{97, 15, 0xFFFF}));
}

// The golden picture: a shadowed string with its hot key, a right-aligned
// one, a justified and indented paragraph and glyphs cut by the target's
// edges, which the clip must keep inside. Refresh: KESTRA_UPDATE_GOLDEN=1.
TEST_F(FontTest, DrawingMatchesGolden) {
    WriteBoxFont();
    CGameFont16 font(kBase, 2);
    for (const bool five55 : {false, true}) {
        const PixelFormat format = five55 ? golden::Format555() : golden::Format565();
        golden::UseFormat(format);
        // The text colours have to be packed again after the format changes, or the 555 picture
        // would be drawn with 565 values.
        BuildTextColours();
        golden::Canvas canvas(72, 36, format.Pack(0, 0, 72));
        font.DrawShadowed(2, 2, "~!\"#", 0, g_GoldTextColors, 1);
        font.DrawString(70, 3, "$%", kAlignRight, g_RedTextColors);
        font.DrawLinesRangeShadowed(ClipRect{2, 13, 70, 36}, 0, 2, {"!! !!", "\"\r"}, g_SageTextColors);
        // '#' is 4 wide, so at x = -3 just its last column is on the canvas.
        font.DrawString(-3, 28, "#", 0, g_GreyTextColors);
        // The glyph rows 32 to 37 run past the bottom edge at 36, and the underline in row 38 is
        // wholly outside, so the clip must drop it.
        font.DrawString(62, 32, "~##", 0, g_GreyTextColors);
        EXPECT_TRUE(canvas.GuardIntact());
        EXPECT_TRUE(golden::MatchesGolden(five55 ? "font_text_555" : "font_text_565", canvas, format));
    }
    // UseFormat changed the global format, so the fixture's own is put back.
    golden::UseFormat(k565);
}

// ---- layout ----------------------------------------------------------------

TEST(SplitLinesTest, SplitsAtLineBreaks) {
    // A piece keeps its carriage return as the mark of a paragraph's end. Line breaks and blanks
    // in front of the next piece are dropped, so empty lines vanish, while blanks at the end of a
    // piece stay. A line feed without a carriage return does not split.
    const struct {
        const char* text;
        std::vector<CString> pieces;
    } cases[] = {
        {"a\r\nb", {"a\r", "b"}},
        {"a\r\n", {"a\r"}},
        {"  a\r\n  b  ", {"a\r", "b  "}},
        {"a\r\n\r\nb", {"a\r", "b"}},
        {"a\rb", {"a\r", "b"}},  // a lone CR ends the line too
        {"a\r\r\nb", {"a\r", "b"}},
        {"a\nb", {"a\nb"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(CGameFont::SplitLines(c.text), c.pieces) << testing::PrintToString(c.text);
}

// A line takes another word as long as the total stays below the width: \"!! !!\" is 8 + 6 + 8 =
// 22, which fits in 23 and wraps in 22. A wrapped line keeps one trailing blank, however many
// there were, and the last one gets a carriage return, which the drawing code reads as the
// paragraph's end.
TEST_F(FontTest, WrapLineIsGreedyByWord) {
    WriteBoxFont();
    CGameFont16 font(kBase, 2);
    // "!!" is 8 wide, a blank 6.
    const struct {
        const char* text;
        int width;
        std::vector<CString> lines;
    } cases[] = {
        {"!! !!", 23, {"!! !!\r"}},
        {"!! !!", 22, {"!! ", "!!\r"}},  // not narrower than the width: wrapped
        {"!! !! !!", 30, {"!! !! ", "!!\r"}},
        {"!!  !!", 20, {"!! ", "!!\r"}},
        {"!!!!! !!", 10, {"!!!!! ", "!!\r"}},  // a word wider than the line stands alone
        {"!!!!!", 10, {"!!!!!\r"}},            // and still ends its paragraph
        {" \t!!\r\n", 50, {"!!\r"}},
        {" \r\n", 50, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(font.WrapLine(ClipRect{5, 0, 5 + c.width, 10}, c.text), c.lines)
            << testing::PrintToString(c.text) << " in " << c.width;

    // WrapText splits into paragraphs first and wraps each by itself, so both the second and the
    // third line end in a carriage return.
    EXPECT_EQ(font.WrapText(ClipRect{0, 0, 15, 10}, "!! !!\r\n!!"), (std::vector<CString>{"!! ", "!!\r", "!!\r"}));
    EXPECT_EQ(font.WrapText(ClipRect{0, 0, 50, 10}, "!!\r!!"), (std::vector<CString>{"!!\r", "!!\r"}));
}

// Records what the layout asks to be drawn instead of drawing it.
class RecordingFont : public CGameFont16 {
public:
    using CGameFont16::CGameFont16;
    // Colours are compared by address, not by content, which is enough to tell a shadow call from
    // the text call.
    struct Call {
        int x, y;
        std::string text;
        const uint16_t* colours;
        bool operator==(const Call&) const = default;
    };
    // The layout methods of the base class reach this override through the virtual call, so the
    // positions they work out can be checked without pixels.
    void DrawString(int x, int y, const char* text, int flags, const uint16_t* colours) override {
        // The layout works out each x itself, so a flag passed on would shift the word a second
        // time.
        EXPECT_EQ(flags, 0);
        calls.push_back({x, y, text, colours});
    }
    std::vector<Call> calls;
};

// The text is escaped so that a carriage return left on a word can be seen.
std::ostream& operator<<(std::ostream& os, const RecordingFont::Call& c) {
    return os << "{" << c.x << "," << c.y << " " << testing::PrintToString(c.text) << "}";
}

// What the words leave over is shared equally between the gaps, and blanks in the text do not
// count. In 100 pixels the words take 20 + 20 + 30 = 70, so both gaps are 15 and the words start
// at 5, 40 and 75. In 101 the gap is 15.5: the second word is at 40.5, cut to 40, and the third at
// 76, so the fraction is carried on and not lost. A single word stays at the left.
TEST_F(FontTest, DrawJustifiedSpreadsWords) {
    WriteBoxFont();
    RecordingFont font(kBase, 2);
    const Colours colours;
    const uint16_t* c = colours.t;
    // '1' is 20 wide, ';' 30.
    const struct {
        const char* text;
        int width;
        std::vector<RecordingFont::Call> calls;
    } cases[] = {
        {"1 1 ;", 100, {{5, 7, "1", c}, {40, 7, "1", c}, {75, 7, ";", c}}},
        {"1   1 ;", 100, {{5, 7, "1", c}, {40, 7, "1", c}, {75, 7, ";", c}}},
        {"1 1 ;", 101, {{5, 7, "1", c}, {40, 7, "1", c}, {76, 7, ";", c}}},  // 15.5 gaps add up
        {" 1 ", 100, {{5, 7, "1", c}}},
        // Only blanks split: a paragraph's carriage return (2 wide) stays
        // on its word and narrows the gap.
        {"1 ;\r", 100, {{5, 7, "1", c}, {73, 7, ";\r", c}}},
        {"1\n1", 100, {{5, 7, "1\n1", c}}},
        {"", 100, {}},
    };
    for (const auto& k : cases) {
        // One font records all cases, so the calls of the case before have to go first.
        font.calls.clear();
        font.DrawJustified(5, 7, k.width, k.text, c);
        EXPECT_EQ(font.calls, k.calls) << testing::PrintToString(k.text) << " in " << k.width;
    }

    // Each shadow is drawn one pixel right and down, before its own word, so that the word lies on
    // top of it.
    font.calls.clear();
    font.DrawJustifiedShadowed(5, 7, 100, "1 ;", c);
    EXPECT_EQ(font.calls, (std::vector<RecordingFont::Call>{{6, 8, "1", g_ShadowTextColors},
                                                            {5, 7, "1", c},
                                                            {76, 8, ";", g_ShadowTextColors},
                                                            {75, 7, ";", c}}));
}

TEST_F(FontTest, DrawLinesRangeIndentsAndJustifiesInsideParagraphs) {
    WriteBoxFont();
    RecordingFont font(kBase, 2);
    const Colours colours;
    const uint16_t* c = colours.t;
    const std::vector<CString> lines = {"!! !!", "!!\r", "!! !!", "!! !!"};
    const ClipRect rect{0, 100, 100, 200};
    // Indent = width entry 32 = 33; a justified "!! !!" over 67 puts the
    // second word at 33 + 67 - 8.
    const struct {
        int first, last, step;
        std::vector<RecordingFont::Call> calls;
    } cases[] = {
        {0, 4, 0, {{33, 100, "!!", c}, {92, 100, "!!", c}, {0, 106, "!!", c}, {33, 112, "!!", c}, {92, 112, "!!", c},
                   {0, 118, "!! !!", c}}},  // the array's last line is never justified
        {1, 3, 10, {{0, 100, "!!", c}, {33, 110, "!!", c}, {92, 110, "!!", c}}},
        {3, 99, 0, {{0, 100, "!! !!", c}}},
        {-2, 1, 0, {{33, 100, "!!", c}, {92, 100, "!!", c}}},
    };
    for (const auto& k : cases) {
        font.calls.clear();
        font.DrawLinesRange(rect, k.first, k.last, lines, c, k.step);
        EXPECT_EQ(font.calls, k.calls) << k.first << ".." << k.last;
    }

    font.calls.clear();
    font.DrawLinesRangeShadowed(rect, 1, 2, lines, c);
    EXPECT_EQ(font.calls, (std::vector<RecordingFont::Call>{{1, 101, "!!", g_ShadowTextColors}, {0, 100, "!!", c}}));
}

TEST_F(FontTest, DrawInRectShadowedStopsAtTheRectHeight) {
    WriteBoxFont();
    RecordingFont font(kBase, 2);
    const Colours colours;
    const uint16_t* c = colours.t;
    // Wraps to "!! ", "!!\r", "!!\r"; 13 rows hold two lines of 6. Every
    // line is justified, a paragraph's end with its carriage return.
    font.DrawInRectShadowed(ClipRect{0, 0, 15, 13}, "!! !!\r\n!!", c);
    EXPECT_EQ(font.calls, (std::vector<RecordingFont::Call>{{1, 1, "!!", g_ShadowTextColors},
                                                            {0, 0, "!!", c},
                                                            {1, 7, "!!\r", g_ShadowTextColors},
                                                            {0, 6, "!!\r", c}}));
    font.calls.clear();
    // With a step of 10, 30 rows hold three lines, at 0, 10 and 20. Two calls a line make six, and
    // the last is the third line's text over its shadow.
    font.DrawInRectShadowed(ClipRect{0, 0, 15, 30}, "!! !!\r\n!!", c, 10);
    ASSERT_EQ(font.calls.size(), 6u);
    EXPECT_EQ(font.calls[5], (RecordingFont::Call{0, 20, "!!\r", c}));
}

// ---- loading ---------------------------------------------------------------

TEST_F(FontTest, DamagedFontFilesAreFatalLoadErrors) {
    const auto glyphs = kit::BuildFontGlyphFile(kit::FontFormat::k16, BoxGlyphs());
    std::vector<uint8_t> negative = WidthFile(224);
    // The top byte of entry 5, as the widths are stored low byte first; 0x80 there makes the
    // signed value negative.
    negative[5 * 4 + 3] = 0x80;
    std::vector<uint8_t> overCounted = glyphs;
    // The frame count is in the last four bytes, low byte first, so this raises it beyond the
    // frames that the file holds.
    overCounted[overCounted.size() - 4] = 0xFF;  // trailer: 255 frames
    const std::vector<uint8_t> noFrames = {0, 0, 0, 0};

    const struct {
        const char* name;
        std::vector<uint8_t> glyphFile;  // empty: absent
        std::vector<uint8_t> widthFile;
        const char* fatalFile;           // null: loads
        // A part of the log line that tells the causes apart, as the fatal text names just the
        // file: 223 entries are 223 * 4 = 892 bytes.
        const char* logged;
        // The tab is code 9, and 9 - 32 wraps round as a byte to 233. A file of 224 entries has
        // none there, so just the spacing of 2 is left; one of 300 gives 234 + 2 = 236.
        int tabWidth;                    // of a loaded font: entry 233 + spacing
    } cases[] = {
        {"224 widths", glyphs, WidthFile(224), nullptr, nullptr, 2},  // codes below 32 count 0
        {"300 widths", glyphs, WidthFile(300), nullptr, nullptr, 236},
        {"missing widths", glyphs, {}, "font1.dat", "font1.dat", 0},
        {"short widths", glyphs, WidthFile(223), "font1.dat", "892 bytes", 0},
        {"negative width", glyphs, negative, "font1.dat", "out of range", 0},
        {"missing glyphs", {}, WidthFile(224), "font1.16", "font1.16", 0},
        {"frame count past the data", overCounted, WidthFile(224), "font1.16", "font1.16", 0},
        {"no frames", noFrames, WidthFile(224), "font1.16", "font1.16", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The manager starts afresh for each case, so a file written for an earlier one cannot
        // stand in for one that this case leaves out.
        g_resourceManager.Reset();
        TempDir own;
        AddSearchDirectory(own.Path().c_str());
        if (!c.glyphFile.empty()) own.Write("graphics/font1/font1.16", c.glyphFile);
        if (!c.widthFile.empty()) own.Write("graphics/font1/font1.dat", c.widthFile);
        fatal.clear();
        LogCapture log;

        CGameFont16 font(kBase, 2);
        if (!c.fatalFile) {
            EXPECT_TRUE(font.IsLoaded());
            EXPECT_TRUE(fatal.empty());
            EXPECT_EQ(font.GetTextWidth("\t"), c.tabWidth);
            continue;
        }
        EXPECT_FALSE(font.IsLoaded());
        // One damaged file must give one error, not a second one from the half that loaded.
        ASSERT_EQ(fatal.size(), 1u);
        EXPECT_EQ(fatal[0], std::string("FATAL ERROR: can't load graphics\\font1\\") + c.fatalFile);
        EXPECT_TRUE(log.Has(c.logged)) << (log.lines.empty() ? "" : log.lines[0]);
        // An empty font is harmless to draw and measure.
        Canvas canvas(32, 16);
        const Colours colours;
        // The text has a hot-key mark, a blank and centring, so the paths that use widths and line
        // height all run on a font that has none.
        font.DrawString(0, 0, "~a b", kAlignCentre, colours.t);
        font.DrawLinesRange(ClipRect{0, 0, 32, 16}, 0, 2, {"a b", "c\r"}, colours.t);
        EXPECT_EQ(canvas.Inked(), Canvas::Box{});
    }
}

// Fonts 1 to 3 come from .16 files and font 4 from a .16a one, which must make it a CGameFontA16,
// as the cast below checks.
TEST_F(FontTest, LoadFontsMakesTheFourFontsAndFreeFontsDropsPalettes) {
    const auto glyphs = BoxGlyphs();
    for (int i = 1; i <= 3; ++i) {
        const std::string d = "graphics/font" + std::to_string(i) + "/font" + std::to_string(i);
        dir.Write(d + ".16", kit::BuildFontGlyphFile(kit::FontFormat::k16, glyphs));
        dir.Write(d + ".dat", WidthFile(224));
    }
    dir.Write("graphics/font4/font4.16a", kit::BuildFontGlyphFile(kit::FontFormat::kA16, glyphs));
    dir.Write("graphics/font4/font4.dat", WidthFile(224));

    LoadFonts();
    EXPECT_TRUE(fatal.empty());
    for (CGameFont* f : {g_font1, g_font2, g_font3, g_font4}) {
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->IsLoaded());
        EXPECT_EQ(f->GetSpacing(), 2);
        EXPECT_EQ(f->GetLineHeight(), kHeight);
    }
    EXPECT_NE(dynamic_cast<CGameFontA16*>(g_font4), nullptr);

    // TearDown calls FreeFonts again, so it also has to work when the globals are already null.
    FreeFonts();
    EXPECT_EQ(g_font1, nullptr);
    EXPECT_EQ(g_font4, nullptr);
    EXPECT_EQ(g_GoldAlphaPalette, nullptr);
}

// ---- fonts rendered from TrueType by the kit --------------------------------

TEST_F(FontTest, RenderedFontsReadBackLegibly) {
    const char* ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // Without the system font the test is skipped, as there is nothing to render from.
    if (platform::Probe(ttf) != platform::PathKind::File) GTEST_SKIP() << ttf << " is not installed";
    for (const kit::FontFormat format : {kit::FontFormat::k16, kit::FontFormat::kA16}) {
        const bool alpha = format == kit::FontFormat::kA16;
        SCOPED_TRACE(alpha ? "16a" : "16");
        kit::FontStyle style;
        style.name = alpha ? "font4" : "font1";
        style.format = format;
        style.ttf = ttf;
        style.pixelSize = 12;
        // The kit writes into the directory that the fixture registered for searching, so the
        // loader below reads back real output of the writer.
        kit::WriteFont(style, dir / "graphics");

        std::unique_ptr<CGameFont> font;
        if (alpha)
            font = std::make_unique<CGameFontA16>(kAlphaBase, 2);
        else
            font = std::make_unique<CGameFont16>(kBase, 2);
        ASSERT_TRUE(font->IsLoaded()) << (fatal.empty() ? "" : fatal[0]);
        const CGameBitmap& glyphs = *font->GetGlyphs();
        ASSERT_EQ(glyphs.GetFrameCount(), kit::kFontGlyphCount);
        const int h0 = font->GetLineHeight();
        EXPECT_GE(h0, 12);
        EXPECT_EQ(font->GetBlankWidth(), h0);  // the vertical flags align by it
        // All glyphs share one height, blank ones included, so that text stays on one line
        // whichever glyph is drawn.
        for (int i = 0; i < kit::kFontGlyphCount; ++i) EXPECT_EQ(glyphs.GetFrameHeight(i), h0) << "glyph " << i;

        // The two font kinds take different tables: a row of an alpha palette for one, a plain
        // text colour table for the other.
        const uint16_t* colours = alpha ? g_YellowAlphaPalette->GetRow(0) : g_GreyTextColors;
        const struct {
            const char* text;
            bool inked;
        } cases[] = {
            {"O", true},
            {"g", true},
            {"\x80", true},   // OEM 'А'
            {"\xEF", true},   // OEM 'я'
            {"\xB0", false},  // box drawing: no glyph
        };
        for (const auto& c : cases) {
            Canvas canvas(40, 40);
            font->DrawString(2, 2, c.text, 0, colours);
            const Canvas::Box box = canvas.Inked();
            // The right edge stays at -1 when nothing was drawn, so this compares ink with no ink.
            EXPECT_EQ(box.right >= 0, c.inked) << testing::PrintToString(c.text);
            if (c.inked) {
                EXPECT_GE(box.top, 2);
                // Drawn at y = 2, the glyph may use rows 2 to 2 + h0 - 1; ink below that would run
                // into the next line of text.
                EXPECT_LT(box.bottom, 2 + h0);
            }
        }
        // Anti-aliased edges: more than on and off.
        Canvas canvas(40, 40);
        font->DrawString(2, 2, "O", 0, colours);
        std::set<uint16_t> shades;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) shades.insert(canvas.At(x, y));
        // The background counts as one shade, so this asks for at least four different ink
        // colours, which a glyph made of full pixels alone would not have.
        EXPECT_GT(shades.size(), 4u);
    }
}

// ---- alpha palettes --------------------------------------------------------

TEST_F(FontTest, AlphaPalettesForEachPixelFormat) {
    // Row n scales the base colour by (n + 1) / 16 and entry e by e / 255. Row 15, entry 255 is
    // thus the full colour, row 0 is a sixteenth of it and not black, and entry 0 is black.
    // Yellow's blue of 116 at entry 128 is 116 * 128 / 255 = 58.
    const struct {
        const char* name;
        const PixelFormat& format;
        // A reference to the global pointer, not the palette itself: BuildTextColours runs after
        // this table is made, and the check has to see the palette that is current then.
        const std::unique_ptr<CGamePalette>& palette;
        int row, entry;
        int r, g, b;
    } cases[] = {
        {"gold full", k565, g_GoldAlphaPalette, 15, 255, 185, 159, 73},
        {"gold level 0", k565, g_GoldAlphaPalette, 0, 255, 185 / 16, 159 / 16, 73 / 16},
        {"gold entry 0", k565, g_GoldAlphaPalette, 15, 0, 0, 0, 0},
        {"yellow half", k565, g_YellowAlphaPalette, 15, 128, 128, 128, 116 * 128 / 255},
        {"yellow full", k555, g_YellowAlphaPalette, 15, 255, 255, 255, 116},
        {"black", k565, g_BlackAlphaPalette, 15, 255, 0, 0, 0},
        {"brown level 7", k565, g_BrownAlphaPalette, 7, 255, 65 * 8 / 16, 47 * 8 / 16, 20 * 8 / 16},
        {"purple full", k555, g_PurpleAlphaPalette, 15, 255, 101, 39, 61},
    };
    for (const auto& c : cases) {
        g_pixelFormat = c.format;
        // The rows hold packed pixels, so they are built again for each case's format; the
        // expected value is packed with that same format.
        BuildTextColours();
        ASSERT_NE(c.palette, nullptr) << c.name;
        EXPECT_EQ(c.palette->GetRowCount(), 16) << c.name;
        EXPECT_EQ(c.palette->GetRow(c.row)[c.entry], c.format.Pack(c.r, c.g, c.b)) << c.name;
    }
    g_pixelFormat = k565;
}

}  // namespace
