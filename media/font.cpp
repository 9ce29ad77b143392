/*
 * Loads the four bitmap fonts and turns text into placed glyphs. LoadFonts creates the fonts,
 * whose constructors hand a glyph set and a width file name to Attach. Long text passes through
 * SplitLines and WrapLine, which mark a paragraph's end with a trailing CR; the range drawers read
 * that CR to choose indent and justification before calling the virtual DrawString. GetTextWidth
 * and the DrawString overrides add up the same widths, spacing and half line height for a blank,
 * so a change to one belongs in the others.
 */
#include "media/font.h"

#include <algorithm>
#include <climits>
#include <string_view>

#include "media/picture.h"
#include "media/primitives.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/exceptions.h"
#include "resources/game_tables.h"
#include "resources/res_file.h"

CGameFont* g_font1 = nullptr;
CGameFont* g_font2 = nullptr;
CGameFont* g_font3 = nullptr;
CGameFont* g_font4 = nullptr;

const char* const kFontBaseNames[4] = {"graphics\\font1\\font1", "graphics\\font2\\font2",
                                       "graphics\\font3\\font3", "graphics\\font4\\font4"};

namespace {

// A sane advance; anything beyond is a damaged file and would overflow sums.
constexpr int32_t kMaxGlyphWidth = 4096;

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

CString TrimLeft(const CString& s) {
    int i = 0;
    while (i < s.GetLength() && IsWhite(s[i])) ++i;
    return s.Mid(i);
}

// WrapLine relies on this to drop a piece's closing CR, which it then puts back on the paragraph's
// last line only.
CString Trim(const CString& s) {
    int end = s.GetLength();
    while (end > 0 && IsWhite(s[end - 1])) --end;
    return TrimLeft(s.Left(end));
}

// The blank, code 32, gives 0 and 'A', code 65, gives 33. Codes below 32 wrap to the top, a CR
// becoming 237, so the result is always within the 256 entries of m_widths.
int GlyphIndex(uint8_t mapped) { return (mapped - 32) & 0xFF; }

// Words of a line: runs of blanks separate them, nothing else. A
// paragraph's carriage return stays on its last word and is measured with
// it, so a justified paragraph end keeps the gaps it has always had.
std::vector<CString> SplitWords(const char* text) {
    std::vector<CString> words;
    std::string word;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == ' ') {
            if (!word.empty()) words.emplace_back(std::move(word));
            word.clear();
        } else {
            word += *p;
        }
    }
    if (!word.empty()) words.emplace_back(std::move(word));
    return words;
}

}  // namespace

// 0x80..0xAF move to 0xB0..0xDF and 0xE0..0xEF to 0xF0..0xFF, so 0x85 becomes 0xB5. The results
// lie outside both source ranges, so mapping a byte twice does no harm.
uint8_t MapChar(uint8_t c) {
    if (g_oemTextFlag != 1) return c;
    if (c >= 0x80 && c <= 0xAF) return static_cast<uint8_t>(c + 48);
    if (c >= 0xE0 && c <= 0xEF) return static_cast<uint8_t>(c + 16);
    return c;
}

// ---- the base font ---------------------------------------------------------

CGameFont::~CGameFont() = default;

void CGameFont::DrawString(int, int, const char*, int, const uint16_t*) {}

const uint16_t* CGameFont::GetDefaultColours() const { return nullptr; }

// Empties the font first and fills it only after every check has passed, so a failure leaves no
// glyphs and a table of zeros. The table keeps its 256 entries even then, which lets GetTextWidth
// look up widths without a range check.
bool CGameFont::Attach(std::unique_ptr<CGameBitmap> glyphs, const std::string& glyphFile,
                       const std::string& widthFile, int spacing) {
    m_glyphs.reset();
    m_widths.assign(kWidthEntries, 0);
    m_spacing = spacing;
    m_blankHeight = m_blankWidth = 0;
    // A set that did not load has been reported by the picture reader.
    if (!glyphs || !glyphs->IsLoaded()) return false;
    if (glyphs->GetFrameCount() < 1) {
        FatalLoadError(glyphFile, "the glyph set has no blank (frame 0)");
        return false;
    }

    CResFile file;
    CFileException error;
    if (!file.Open(widthFile.c_str(), CFile::modeRead, &error)) {
        FatalLoadError(widthFile, FileExceptionText(error));
        return false;
    }
    const uint64_t length = file.GetLength();
    // 224 entries of 4 bytes make 896 the smallest length accepted. Entries 224..255, reached only
    // by codes below 32, may be missing and then stay 0.
    if (length < uint64_t(kMinWidthEntries) * 4) {
        FatalLoadError(widthFile, "the width file holds " + std::to_string(length) + " bytes, at least " +
                                      std::to_string(kMinWidthEntries * 4) + " are needed");
        return false;
    }
    // Entries past the last glyph index are never looked up.
    const int entries = static_cast<int>(std::min<uint64_t>(length / 4, kWidthEntries));
    std::vector<uint8_t> bytes(size_t(entries) * 4);
    if (file.Read(bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size()) {
        FatalLoadError(widthFile, "the width file ends early");
        return false;
    }
    file.Close();

    std::vector<int32_t> widths(kWidthEntries, 0);
    for (int i = 0; i < entries; ++i) {
        const uint8_t* b = &bytes[size_t(i) * 4];
        // Puts the little-endian value together byte by byte, so the host's byte order does not
        // matter.
        const int32_t w = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                               uint32_t(b[3]) << 24);
        // A set top bit shows up here as a negative width. Refusing those keeps advances at zero
        // or more, which the early exit in DrawString counts on.
        if (w < 0 || w > kMaxGlyphWidth) {
            FatalLoadError(widthFile, "width " + std::to_string(w) + " of glyph " + std::to_string(i) +
                                          " is out of range");
            return false;
        }
        widths[size_t(i)] = w;
    }

    m_glyphs = std::move(glyphs);
    m_widths = std::move(widths);
    m_blankHeight = m_glyphs->GetFrameHeight(0);
    m_blankWidth = m_glyphs->GetFrameWidth(0);
    return true;
}

// With a set of 224 frames a CR, index 237, gives -1, and the caller advances without drawing.
int CGameFont::DrawableGlyph(uint8_t mapped) const {
    const int g = GlyphIndex(mapped);
    return m_glyphs && g < m_glyphs->GetFrameCount() ? g : -1;
}

// The spacing after the last character counts too. With spacing 2, h0 16 and widths of 3 for the
// blank and 10 for 'A', "A A" measures 12 + 13 + 12 = 37, the blank being 3 + 2 + 8.
int CGameFont::GetTextWidth(const char* text) const {
    int64_t sum = 0;
    if (!text) return 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '~') {
            if (p[1] != '~') continue;  // the hot-key mark takes no room
            ++p;
        }
        const int g = GlyphIndex(MapChar(static_cast<uint8_t>(*p)));
        sum += m_widths[size_t(g)] + m_spacing;
        if (g == 0) sum += m_blankHeight >> 1;
    }
    return static_cast<int>(std::clamp<int64_t>(sum, INT_MIN, INT_MAX));
}

// A text 100 wide at x 300 starts at 200 when right-aligned and at 250 when centred. The tests are
// independent, so both flags together subtract both amounts.
int CGameFont::AlignX(int x, const char* text, int flags) const {
    if (flags & kAlignRight) x -= GetTextWidth(text);
    if (flags & kAlignCentre) x -= GetTextWidth(text) >> 1;
    return x;
}

int CGameFont::AlignY(int y, int flags) const {
    // The blank's width, not a height: the fonts are laid out that way.
    if (flags & kAlignBottom) y -= m_blankWidth;
    if (flags & kAlignMiddle) y -= m_blankWidth >> 1;
    return y;
}

// The shadow goes first so that the text covers it where they overlap.
void CGameFont::DrawShadowed(int x, int y, const char* text, int flags, const uint16_t* colours, int offset) {
    DrawString(x + offset, y + offset, text, flags, GetDefaultColours());
    DrawString(x, y, text, flags, colours);
}

// ---- layout ----------------------------------------------------------------

std::vector<CString> CGameFont::SplitLines(const char* text) {
    // "One\r\n\r\nTwo" gives "One\r" and "Two": breaks and blanks after a CR are skipped together,
    // so empty lines between paragraphs vanish.
    std::vector<CString> pieces;
    const std::string_view s(text ? text : "");
    auto skipWhite = [&](size_t p) {
        while (p < s.size() && IsWhite(s[p])) ++p;
        return p;
    };
    size_t start = 0;
    while (start < s.size()) {
        const size_t cr = s.find('\r', start);
        if (cr == std::string_view::npos) break;
        // A CR without its LF ends the line as well; stopping at it would stall.
        const size_t next = (cr + 1 < s.size() && s[cr + 1] == '\n') ? cr + 2 : cr + 1;
        const size_t first = skipWhite(start);
        // When only blanks precede the CR, as in a text that starts with a break, first runs past
        // it. The piece is then empty, and the test keeps cr + 1 - first from wrapping round to a
        // huge length.
        pieces.emplace_back(first <= cr ? s.substr(first, cr + 1 - first) : std::string_view());
        start = skipWhite(next);
    }
    if (start < s.size()) pieces.emplace_back(s.substr(start));
    return pieces;
}

// Each pass takes the longest run of words that stays below the width. With a width of 100 and
// prefixes "aa " 40, "aa bb " 80 and "aa bb cc" 110, the line is "aa bb " and "cc" is left for the
// next pass. A text exactly as wide as the rectangle does not fit.
std::vector<CString> CGameFont::WrapLine(const ClipRect& rect, const char* text) const {
    const int width = rect.right - rect.left;
    std::vector<CString> lines;
    CString s = Trim(CString(text));
    while (!s.IsEmpty()) {
        if (GetTextWidth(s) < width) {
            lines.push_back(s + '\r');
            break;
        }
        // Grow word by word (each with its following blank) until too wide.
        int cut = -1;
        // The whole rest is already known to be too wide, so the last candidate at the latest
        // breaks the loop. That leaves cut above 0, and the text shrinks on every pass.
        int end = 0;
        while (end < s.GetLength()) {
            const int blank = s.Find(' ', end);
            const int candidate = blank < 0 ? s.GetLength() : blank + 1;
            if (GetTextWidth(s.Left(candidate)) >= width) {
                if (cut < 0) cut = candidate;  // one word at least, overflowing
                break;
            }
            cut = candidate;
            end = candidate;
        }
        // An overflowing last word still ends the paragraph.
        lines.push_back(cut < s.GetLength() ? TrimLeft(s.Left(cut)) : s + '\r');
        s = TrimLeft(s.Mid(cut));
    }
    return lines;
}

std::vector<CString> CGameFont::WrapText(const ClipRect& rect, const char* text) const {
    std::vector<CString> lines;
    for (const CString& piece : SplitLines(text)) {
        std::vector<CString> wrapped = WrapLine(rect, piece);
        lines.insert(lines.end(), wrapped.begin(), wrapped.end());
    }
    return lines;
}

// Shares the room left by the words evenly among the gaps. In a width of 200, words of 50, 40 and
// 60 leave 50 for two gaps, so they start 0, 75 and 140 from x. A single word stays at x; words
// too wide together get a negative gap and overlap.
template <typename DrawWord>
void CGameFont::Justify(int x, int width, const char* text, DrawWord draw) {
    const std::vector<CString> words = SplitWords(text);
    if (words.empty()) return;
    int total = 0;
    for (const CString& w : words) total += GetTextWidth(w);
    const double gap = words.size() > 1 ? double(width - total) / double(words.size() - 1) : double(width - total);
    // Kept as a double so that fractions of a gap add up along the line; only the drawn position
    // is cut to a whole pixel.
    double px = x;
    for (const CString& w : words) {
        draw(static_cast<int>(px), w.c_str());
        px += GetTextWidth(w) + gap;
    }
}

void CGameFont::DrawJustified(int x, int y, int width, const char* text, const uint16_t* colours) {
    Justify(x, width, text, [&](int px, const char* word) { DrawString(px, y, word, 0, colours); });
}

void CGameFont::DrawJustifiedShadowed(int x, int y, int width, const char* text, const uint16_t* colours) {
    Justify(x, width, text, [&](int px, const char* word) { DrawShadowed(px, y, word, 0, colours, 1); });
}

void CGameFont::DrawInRectShadowed(const ClipRect& rect, const char* text, const uint16_t* colours, int step) {
    const std::vector<CString> lines = WrapText(rect, text);
    if (step == 0) step = m_blankHeight;
    const int height = rect.bottom - rect.top;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (height < int(i) * step + m_blankHeight) break;
        DrawJustifiedShadowed(rect.left, rect.top + int(i) * step, rect.right - rect.left, lines[i], colours);
    }
}

namespace {
bool EndsParagraph(const CString& line) { return !line.IsEmpty() && line[line.GetLength() - 1] == '\r'; }
}  // namespace

// Rows are placed counting from first, so a caller scrolls by moving the range and the first line
// shown sits at the top of rect.
template <typename Draw>
void CGameFont::DrawLines(const ClipRect& rect, int first, int last, const std::vector<CString>& lines, int step,
                          Draw draw) {
    const int count = static_cast<int>(lines.size());
    if (last > count) last = count;
    if (first < 0) first = 0;
    if (step == 0) step = m_blankHeight;
    const int width = rect.right - rect.left;
    for (int i = first; i < last; ++i) {
        const CString& line = lines[size_t(i)];
        const bool ends = EndsParagraph(line);
        // Looks at the line before even when it is outside the range, so scrolling does not change
        // a line's indent.
        const bool firstOfParagraph = i == 0 || EndsParagraph(lines[size_t(i - 1)]);
        const bool justified = i != count - 1 && !ends;
        const CString text = ends ? line.Left(line.GetLength() - 1) : line;
        // Entry 32 is also the advance of code 64. The width shrinks by the same amount, so
        // justified lines keep their right edge.
        const int indent = firstOfParagraph ? m_widths[kIndentEntry] : 0;
        draw(justified, rect.left + indent, rect.top + (i - first) * step, width - indent, text);
    }
}

void CGameFont::DrawLinesRange(const ClipRect& rect, int first, int last, const std::vector<CString>& lines,
                               const uint16_t* colours, int step) {
    DrawLines(rect, first, last, lines, step, [&](bool justified, int x, int y, int width, const CString& text) {
        if (justified)
            DrawJustified(x, y, width, text, colours);
        else
            DrawString(x, y, text, 0, colours);
    });
}

void CGameFont::DrawLinesRangeShadowed(const ClipRect& rect, int first, int last, const std::vector<CString>& lines,
                                       const uint16_t* colours, int step) {
    DrawLines(rect, first, last, lines, step, [&](bool justified, int x, int y, int width, const CString& text) {
        if (justified)
            DrawJustifiedShadowed(x, y, width, text, colours);
        else
            DrawShadowed(x, y, text, 0, colours, 1);
    });
}

// ---- the 16-colour font ----------------------------------------------------

CGameFont16::CGameFont16(const char* base, int spacing) {
    const std::string name(base);
    // The cast to CSprite16 in DrawString holds because this class attaches no other kind of set.
    Attach(std::make_unique<CSprite16>((name + ".16").c_str()), name + ".16", name + ".dat", spacing);
}

const uint16_t* CGameFont16::GetDefaultColours() const { return g_ShadowTextColors; }

void CGameFont16::DrawString(int x, int y, const char* text, int flags, const uint16_t* colours) {
    if (!m_glyphs || !text) return;
    x = AlignX(x, text, flags);
    y = AlignY(y, flags);
    auto* glyphs = static_cast<CSprite16*>(m_glyphs.get());
    for (const char* p = text; *p;) {
        // Glyphs only reach rightwards: past the clip nothing more shows.
        if (x >= g_clipRect.right && m_spacing >= 0) break;
        const uint8_t c = MapChar(static_cast<uint8_t>(p[0]));
        if (c == '~' && p[1] != '~') {
            // Underline the next character, which is then drawn over the line.
            const uint8_t n = MapChar(static_cast<uint8_t>(p[1]));
            // x stays where it is, in step with GetTextWidth, and the line spans the advance of
            // the character that follows.
            DrawLine(x, y + m_blankHeight, x + m_widths[size_t(GlyphIndex(n))], y + m_blankHeight, colours[15]);
            ++p;
            continue;
        }
        const int g = GlyphIndex(c);
        if (g == 0) {
            x += m_blankHeight >> 1;
        } else if (DrawableGlyph(c) >= 0) {
            glyphs->Draw16(x, y, g, colours);
        }
        // Codes without a frame advance as well, so the drawn length agrees with the measured one.
        x += m_widths[size_t(g)] + m_spacing;
        // A '~' that gets here is the first of a pair, since a lone one took the continue above,
        // so two steps cannot pass the end.
        p += c == '~' ? 2 : 1;
    }
}

// ---- the alpha font --------------------------------------------------------

CGameFontA16::CGameFontA16(const char* base, int spacing) {
    const std::string name(base);
    auto glyphs = std::make_unique<CA16>((name + ".16a").c_str());
    // Checked before Attach, so a set without a palette never becomes m_glyphs and the font stays
    // empty. A set that did not load goes on to Attach, which turns it away.
    if (glyphs->IsLoaded() && !glyphs->BuildPalette(16, kRampAlpha, false)) {
        FatalLoadError(name + ".16a", "the alpha font carries no palette");
        return;
    }
    Attach(std::move(glyphs), name + ".16a", name + ".dat", spacing);
}

const uint16_t* CGameFontA16::GetDefaultColours() const {
    return g_BlackAlphaPalette ? g_BlackAlphaPalette->GetRow(0) : nullptr;
}

void CGameFontA16::DrawString(int x, int y, const char* text, int flags, const uint16_t* colours) {
    if (!m_glyphs || !text) return;
    x = AlignX(x, text, flags);
    y = AlignY(y, flags);
    auto* glyphs = static_cast<CA16*>(m_glyphs.get());
    for (const char* p = text; *p; ++p) {
        if (x >= g_clipRect.right && m_spacing >= 0) break;
        const uint8_t c = MapChar(static_cast<uint8_t>(*p));
        const int g = GlyphIndex(c);
        if (g == 0) {
            x += m_blankHeight >> 1;
        } else if (DrawableGlyph(c) >= 0) {
            glyphs->Draw(x, y, g, colours, false);
        }
        x += m_widths[size_t(g)] + m_spacing;
    }
}

// ---- the four fonts --------------------------------------------------------

void LoadFonts() {
    CGameFont** fonts[4] = {&g_font1, &g_font2, &g_font3, &g_font4};
    for (int i = 0; i < 4; ++i) {
        // Fonts already made are kept, so a second call creates only what is missing.
        if (*fonts[i]) continue;
        if (i < 3)
            *fonts[i] = new CGameFont16(kFontBaseNames[i], 2);
        else
            *fonts[i] = new CGameFontA16(kFontBaseNames[i], 2);
    }
}

void FreeFonts() {
    // Nulling each pointer lets LoadFonts build the fonts again and makes a repeated call delete
    // nothing.
    for (CGameFont** font : {&g_font1, &g_font2, &g_font3, &g_font4}) {
        delete *font;
        *font = nullptr;
    }
    FreeAlphaPalettes();
}
