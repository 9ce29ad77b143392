#pragma once
// All the game's art is held in one small family of image classes. Frame
// sets (.16, .256, .16a: many small run-length frames in one file) and single
// pictures (24-bit and 8-bit bitmaps) share CGameBitmap, whose virtual draw
// operations are the interface the rest of the game calls. Files come
// through CResFile, so they may lie in an archive or on disk.
//
// A file that cannot be opened, or whose sizes and counts do not agree with
// its data, is the fatal load error: "FATAL ERROR: can't load " + name, exit
// code 3. The reason is logged with the file's name first. The LoadFrom
// members read an already open file without the fatal path (tools, tests).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/palette.h"
#include "media/rle_spans.h"
#include "platform/object.h"

class CFile;

// Shared by the picture readers and the writer (main thread only).
inline constexpr size_t kPictureScratchSize = 92160;
extern uint8_t g_pictureScratch[kPictureScratchSize];

// The fatal errors' action; the default shows the box and ends the
// process with exit code 3 at once. Tests put in one that records the text.
using FatalLoadHandler = std::function<void(const std::string& text)>;
FatalLoadHandler SetFatalLoadHandler(FatalLoadHandler handler);
// Logs "name: reason", then runs the handler with "FATAL ERROR: can't load "
// + name. When the handler returns, the image stays empty.
void FatalLoadError(const std::string& name, const std::string& reason);
// Runs the handler with the text as it stands: a start-up failure that
// leaves the program nothing to go on with.
void FatalError(const std::string& text);

// n blue-green-red triples to display colours, and back (the low bits of
// each 8-bit channel come back as 0).
void RgbToPixels(const uint8_t* src, uint16_t* dst, size_t n);
void PixelsToRgb(const uint16_t* src, uint8_t* dst, size_t n);

// Source rectangle of the part-draws, in picture coordinates with row 0 at
// the top; right and bottom exclusive.
struct PictureRect {
    int32_t left, top, right, bottom;
};

// Limits a picture file may claim; larger ones are refused as damaged.
inline constexpr int32_t kMaxPictureSide = 16384;
// File and information headers of a picture file; the pixels follow.
inline constexpr uint32_t kBmpHeader = 54;

// The row argument of the shared Draw: a row of the own palette for the
// colour sets and pictures; for an alpha set, row 0 of the 16-row alpha
// palette to draw through (null: the own one).
class DrawRow {
public:
    DrawRow(int index) : index_(index) {}
    DrawRow(const uint16_t* alphaRows) : alphaRows_(alphaRows) {}
    int Index() const { return index_; }
    const uint16_t* AlphaRows() const { return alphaRows_; }

private:
    int index_ = 0;
    const uint16_t* alphaRows_ = nullptr;
};

class CGameBitmap : public CObject {
    DECLARE_RUNTIME_CLASS(CGameBitmap)
public:
    CGameBitmap() = default;
    // Loads a .16 frame set.
    explicit CGameBitmap(const char* name);
    CGameBitmap(const CGameBitmap& other);
    CGameBitmap& operator=(const CGameBitmap&) = delete;
    ~CGameBitmap() override;

    virtual void DrawWithPalette(int x, int y, int frame, int row, const CGamePalette* palette, bool mirror);
    virtual void Draw(int x, int y, int frame, DrawRow row, bool mirror);
    virtual void DrawShadow(int x, int y, int frame, int level, bool mirror);
    // 0 for a frame the set does not have.
    virtual int GetFrameWidth(int i) const;
    virtual int GetFrameHeight(int i) const;
    // Makes the pixels the render target (row 0 at the start of the pixels,
    // so a bottom-up picture drawn into this way needs FlipVertical); the
    // clip rectangle is left alone.
    virtual void SetAsTarget();
    virtual void FlipVertical();
    virtual int GetBytesPerPixel() const { return 2; }
    virtual std::string Dump() const { return "CGameBitmap"; }

    int GetFrameCount() const { return m_frameCount; }
    int GetDataSize() const { return m_dataSize; }
    // The pixels of a single picture: the data after width and height.
    uint8_t* GetBits() const { return m_data ? m_data.get() + 8 : nullptr; }
    CGamePalette& GetPalette() { return m_palette; }
    const CGamePalette& GetPalette() const { return m_palette; }
    // 256 x (blue, green, red, reserved), or null when the image has none.
    const uint8_t* GetRawPalette() const { return m_rawPalette; }
    // Whether the raw palette is one the file carries: a frame set without
    // its trailer's palette flag still points the raw palette at its frames.
    bool HasOwnPalette() const { return m_ownPalette; }
    // Frees the palette, then builds it from the raw palette; refused (false,
    // logged) when the image carries none.
    bool BuildPalette(int rows, int type, bool tinted);
    // Frame i's encoded data (after its width, height and byte count).
    const uint8_t* GetFrameData(int i) const;
    int GetFrameDataSize(int i) const;
    // Frame i's span table, built when the frame is first drawn (the frame
    // was checked when the set was read); null for a frame the set does not
    // have and for single pictures. Main thread only: the draws that record
    // a frame for the bands ask for it there.
    const RleSpanTable* GetFrameSpans(int i) const;
    bool IsLoaded() const { return m_data != nullptr; }

    // Reads a .16 set from an open file; on failure returns false with the
    // reason and leaves the image empty.
    bool LoadFrom(CFile& file, std::string& error);

    enum class Encoding { kBytes16, kBytes256, kWords };

protected:
    // The frame-set reader shared by .16, .256 and .16a.
    bool ReadFrameSet(CFile& file, bool paletteFlag, Encoding encoding, std::string& error);
    bool FrameInRange(int i) const { return i >= 0 && i < m_frameCount; }
    void Clear();
    void Allocate(size_t bytes);  // a cleared block
    void AllocateForOverwrite(size_t bytes);  // for a reader that writes every byte
    void LoadNamed(const char* name, const std::function<bool(CFile&, std::string&)>& read);

    int32_t m_frameCount = 0;
    int32_t m_dataSize = 0;
    std::vector<uint8_t*> m_frames;     // into m_data; one entry (the pixels) for single pictures
    // One a frame of a frame set, offsets into the frame's data; empty until drawn.
    mutable std::vector<RleSpanTable> m_spans;
    Encoding m_encoding = Encoding::kBytes16;
    std::unique_ptr<uint8_t[]> m_data;  // the whole data block
    CGamePalette m_palette;
    uint8_t* m_rawPalette = nullptr;    // into m_data, or null
    size_t m_blockSize = 0;             // bytes of m_data (a frame set's palette lies past m_dataSize)
    bool m_ownPalette = false;
};

// A .16 set: 16-colour glyph frames.
class CSprite16 : public CGameBitmap {
    DECLARE_RUNTIME_CLASS(CSprite16)
public:
    CSprite16() = default;
    explicit CSprite16(const char* name) : CGameBitmap(name) {}
    std::string Dump() const override;
    // Pixels through a 16-entry colour table.
    virtual void Draw16(int x, int y, int frame, const uint16_t* colours);
};

// A .256 set: frames of palette indices drawn through palette rows.
class CSprite256 : public CGameBitmap {
    DECLARE_RUNTIME_CLASS(CSprite256)
public:
    CSprite256() = default;
    explicit CSprite256(const char* name);
    bool LoadFrom(CFile& file, std::string& error);

    void DrawWithPalette(int x, int y, int frame, int row, const CGamePalette* palette, bool mirror) override;
    void Draw(int x, int y, int frame, DrawRow row, bool mirror) override;
    // Shade level 0..16 of the shade table.
    void DrawShadow(int x, int y, int frame, int level, bool mirror) override;
    std::string Dump() const override;

    virtual void DrawTranslucentWithPalette(int x, int y, int frame, int row, const CGamePalette* palette,
                                            bool mirror);
    virtual void DrawTranslucent(int x, int y, int frame, int row, bool mirror);
    // skew: 16.16 sideways shift per row.
    virtual void DrawShadowSkewed(int x, int y, int frame, int level, int skew, bool mirror);
    // Into an 8-bit render target; the frame must lie inside it.
    virtual void DrawSilhouette(int x, int y, int frame, uint8_t value);

protected:
    bool FrameAndRow(int frame, const CGamePalette* palette, int row) const;
};

// A .16a set: alpha frames, 16 levels, drawn through a 16-row alpha palette.
class CA16 : public CSprite256 {
    DECLARE_RUNTIME_CLASS(CA16)
public:
    CA16() = default;
    explicit CA16(const char* name);
    bool LoadFrom(CFile& file, std::string& error);

    // Through row.AlphaRows(), row 0 of a 16-row alpha palette; without one
    // through the own 16-row palette.
    void Draw(int x, int y, int frame, DrawRow row, bool mirror) override;
};

// A 16-bit picture from a 24-bit file; rows bottom-up as the file has them.
class CBmp64k : public CGameBitmap {
    DECLARE_RUNTIME_CLASS(CBmp64k)
public:
    CBmp64k() = default;
    explicit CBmp64k(const char* name);
    // A new picture of width x height, pixels cleared.
    CBmp64k(int width, int height);
    bool LoadFrom(CFile& file, std::string& error);

    // Reads a 24-bit file of this picture's size into the pixels, then with a
    // second picture the byte plane after them into its pixels. False (and
    // logged) when the file is missing, its size differs or the plane is cut.
    bool Reload(const char* name, CGameBitmap* second);
    bool ReloadFrom(CFile& file, CGameBitmap* second, std::string& error);
    // Writes the picture as a 24-bit file, then the second picture's pixels
    // as the byte plane. False (and logged) when the file cannot be written.
    bool SaveBmp(const char* name, const CGameBitmap* second) const;

    void Draw(int x, int y, int frame, DrawRow row, bool mirror) override;
    int GetFrameWidth(int i) const override;
    int GetFrameHeight(int i) const override;
    void FlipVertical() override;
    std::string Dump() const override { return "Bitmap(64k colors)"; }

    virtual void DrawPart(int x, int y, const PictureRect& source);
    virtual void DrawPartKeyed(int x, int y, const PictureRect& source);
    virtual void DrawPartAdditive(int x, int y, const PictureRect& source);

private:
    bool ReadPixels(CFile& file, int32_t width, int32_t height, std::string& error);
};

// An 8-bit picture with its own palette; rows top-down after loading.
class CBmp256 : public CGameBitmap {
    DECLARE_RUNTIME_CLASS(CBmp256)
public:
    CBmp256() = default;
    explicit CBmp256(const char* name);
    // A new picture of zeroed pixels without a raw palette.
    CBmp256(int width, int height);
    bool LoadFrom(CFile& file, std::string& error);
    // Supplies the raw palette of a made picture (1024 bytes, copied).
    void SetRawPalette(const uint8_t* palette);

    void Draw(int x, int y, int frame, DrawRow row, bool mirror) override;
    int GetFrameWidth(int i) const override;
    int GetFrameHeight(int i) const override;
    void FlipVertical() override;
    int GetBytesPerPixel() const override { return 1; }
    std::string Dump() const override { return "Bitmap(256 colors) "; }

    virtual void DrawPart(int x, int y, const PictureRect& source, int row);
    virtual void DrawPartAdditive(int x, int y, const PictureRect& source, int row);
};
