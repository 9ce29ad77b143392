#pragma once
// The game's four bitmap fonts and the layout of longer texts: measuring
// (with the '~' hot-key mark), drawing with alignment and shadow, splitting
// at line breaks, word wrapping to a width and justified paragraphs.
//
// A font is a frame set whose frame i is the glyph of code i + 32 (frame 0,
// the blank, gives the line height h0) plus a file of 32-bit advances.
// "Colours" is a 16-entry colour table for the 16-colour fonts and row 0 of a
// 16-row alpha palette for the alpha font.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/surface_view.h"
#include "platform/cstring.h"
#include "platform/object.h"

class CGameBitmap;

// DrawString alignment flags.
enum TextAlign : int {
    kAlignRight = 1,    // x is the right end
    kAlignCentre = 2,   // x is the centre
    kAlignBottom = 4,   // y moves up by the blank's width
    kAlignMiddle = 8,   // y moves up by half the blank's width
};

// Language 1 moves the OEM Cyrillic letters onto the glyphs the fonts hold
// for them; every other byte, and every byte in other languages, stays.
uint8_t MapChar(uint8_t c);

class CGameFont : public CObject {
public:
    // Glyphs of codes 32..255; a shorter width file cannot serve every byte.
    static constexpr int kMinWidthEntries = 224;
    static constexpr int kWidthEntries = 256;  // one per glyph index
    static constexpr int kIndentEntry = 32;    // the paragraph indent

    ~CGameFont() override;
    CGameFont(const CGameFont&) = delete;
    CGameFont& operator=(const CGameFont&) = delete;

    virtual void DrawString(int x, int y, const char* text, int flags, const uint16_t* colours);
    virtual const uint16_t* GetDefaultColours() const;

    int GetTextWidth(const char* text) const;
    void DrawShadowed(int x, int y, const char* text, int flags, const uint16_t* colours, int offset);

    // Pieces at line breaks (CR LF, or a lone CR); every piece but the last
    // ends with its CR, the layout's end-of-paragraph mark.
    static std::vector<CString> SplitLines(const char* text);
    // Greedy word wrap of one paragraph to the rectangle's width; the last
    // line ends with a CR, lines ended by wrapping do not.
    std::vector<CString> WrapLine(const ClipRect& rect, const char* text) const;
    std::vector<CString> WrapText(const ClipRect& rect, const char* text) const;

    // One line with its words spread over the width.
    void DrawJustified(int x, int y, int width, const char* text, const uint16_t* colours);
    void DrawJustifiedShadowed(int x, int y, int width, const char* text, const uint16_t* colours);
    // Wraps and draws every line justified while it fits the height; step 0 = h0.
    void DrawInRectShadowed(const ClipRect& rect, const char* text, const uint16_t* colours, int step = 0);
    // Lines [first, last) of a wrapped text: first lines of paragraphs
    // indented, lines inside a paragraph justified.
    void DrawLinesRange(const ClipRect& rect, int first, int last, const std::vector<CString>& lines,
                        const uint16_t* colours, int step = 0);
    void DrawLinesRangeShadowed(const ClipRect& rect, int first, int last, const std::vector<CString>& lines,
                                const uint16_t* colours, int step = 0);

    int GetLineHeight() const { return m_blankHeight; }  // h0
    int GetBlankWidth() const { return m_blankWidth; }   // w0
    int GetSpacing() const { return m_spacing; }
    int GetWidthEntry(int glyph) const { return m_widths[static_cast<size_t>(glyph & 0xFF)]; }
    const CGameBitmap* GetGlyphs() const { return m_glyphs.get(); }
    bool IsLoaded() const { return m_glyphs != nullptr; }

protected:
    CGameFont() = default;
    // Takes the loaded glyph set and reads the width file. A width file that
    // is missing or short, or a glyph set without its blank, is the fatal
    // load error naming the file; the font then stays empty (draws nothing).
    bool Attach(std::unique_ptr<CGameBitmap> glyphs, const std::string& glyphFile, const std::string& widthFile,
                int spacing);
    // Glyph index of a mapped byte, or -1 when the set has no such frame.
    int DrawableGlyph(uint8_t mapped) const;
    int AlignX(int x, const char* text, int flags) const;
    int AlignY(int y, int flags) const;

    std::unique_ptr<CGameBitmap> m_glyphs;
    std::vector<int32_t> m_widths = std::vector<int32_t>(kWidthEntries, 0);
    int m_spacing = 0;
    int m_blankHeight = 0;
    int m_blankWidth = 0;

private:
    template <typename Draw>
    void DrawLines(const ClipRect& rect, int first, int last, const std::vector<CString>& lines, int step,
                   Draw draw);
    template <typename DrawWord>
    void Justify(int x, int width, const char* text, DrawWord draw);
};

// A font of 16-colour glyphs ("B.16" + "B.dat").
class CGameFont16 : public CGameFont {
public:
    CGameFont16(const char* base, int spacing);
    void DrawString(int x, int y, const char* text, int flags, const uint16_t* colours) override;
    const uint16_t* GetDefaultColours() const override;
};

// A font of alpha glyphs ("B.16a", with its palette, + "B.dat"); '~' is an
// ordinary character here.
class CGameFontA16 : public CGameFont {
public:
    CGameFontA16(const char* base, int spacing);
    void DrawString(int x, int y, const char* text, int flags, const uint16_t* colours) override;
    const uint16_t* GetDefaultColours() const override;
};

extern CGameFont* g_font1;
extern CGameFont* g_font2;  // hover hints and most panels
extern CGameFont* g_font3;
extern CGameFont* g_font4;  // the alpha font

// Base names of the four fonts, in the order of g_font1..g_font4.
extern const char* const kFontBaseNames[4];

// Creates the four fonts (spacing 2).
void LoadFonts();
// Deletes the fonts and the alpha palettes.
void FreeFonts();
