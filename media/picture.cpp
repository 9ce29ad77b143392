/*
 * Loads, keeps, draws and saves pictures, each held as one owned block with pointers into it.
 * Frame sets pass through ReadFrameSet, which validates their run-length data once, so the drawing
 * methods hand it to the blitters without checking it again. Bitmaps read a 54-byte header and
 * store width, height and pixels in their block. The constructors that take a name report failure
 * to a replaceable fatal handler, while LoadFrom and ReloadFrom return false with a text. Drawing
 * through a picture's own palette needs BuildPalette first, after the load.
 */
#include "media/picture.h"

#include <algorithm>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cstdlib>
#include <cstring>
#include <limits>

#include "media/blit.h"
#include "media/pixel_format.h"
#include "media/rle_sprite.h"
#include "media/video.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/log.h"
#include "resources/res_file.h"

// Shared by every CBmp64k that loads, reloads or saves, so two of them must not do so at the same
// time. ReadPixels and SaveBmp count chunk / 3 pixels in it, so its size has to be a multiple of
// 3; otherwise a pixel would straddle two chunks.
uint8_t g_pictureScratch[kPictureScratchSize];

IMPLEMENT_ABSTRACT_CLASS(CGameBitmap, CObject)
IMPLEMENT_ABSTRACT_CLASS(CSprite16, CGameBitmap)
IMPLEMENT_ABSTRACT_CLASS(CSprite256, CGameBitmap)
IMPLEMENT_ABSTRACT_CLASS(CA16, CSprite256)
IMPLEMENT_ABSTRACT_CLASS(CBmp64k, CGameBitmap)
IMPLEMENT_ABSTRACT_CLASS(CBmp256, CGameBitmap)

namespace {

// Builds the value byte by byte, least significant first, so neither the host's byte order nor
// alignment matters: a frame after one with an odd data size starts at an odd address. The bytes
// 40 01 00 00 (hex) give 320.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// Keeps the bit pattern, so a stored size of FF FF FF FF becomes -1 and is caught by the tests for
// negative sizes.
int32_t S32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

[[noreturn]] void DefaultFatal(const std::string& text) {
    platform::MessageBox(text);
    // No normal shutdown: the game is in no state to save anything.
    std::_Exit(3);
}

// The handler is a local static, so it is constructed on the first call and is ready whatever the
// order in which globals are initialised.
FatalLoadHandler& Handler() {
    static FatalLoadHandler handler = &DefaultFatal;
    return handler;
}

// Splits a 64-bit count into 32-bit reads of at most 1 GiB: 2.5 GiB goes as 1, 1 and 0.5. A short
// read gives false with the buffer partly filled, so the caller must not use its contents.
bool ReadExactly(CFile& file, void* buffer, uint64_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(count, 1u << 30));
        if (file.Read(p, chunk) != chunk) return false;
        p += chunk;
        count -= chunk;
    }
    return true;
}

std::string FrameError(int i, const std::string& what) { return "frame " + std::to_string(i) + ": " + what; }

// The blitters trust their data, so every frame read from a file is walked
// once here.
std::string CheckFrame(CGameBitmap::Encoding encoding, int32_t w, int32_t h, const uint8_t* d, uint32_t n) {
    RleCheck check;
    switch (encoding) {
        case CGameBitmap::Encoding::kBytes16: check = ValidateRle16(d, n, w, h); break;
        case CGameBitmap::Encoding::kBytes256: check = ValidateRle256(d, n, w, h); break;
        case CGameBitmap::Encoding::kWords: check = ValidateRleA16(d, n, w, h); break;
    }
    // An empty text means the frame passed, which is why ReadFrameSet tests for a non-empty
    // result.
    if (check) return {};
    return std::string(check.problem) + " at byte " + std::to_string(check.offset);
}

// Translates the encoding the set was validated with into the one the span builder takes; the two
// must stay paired, or spans would be built by the wrong decoding rules.
RleEncoding SpanEncoding(CGameBitmap::Encoding encoding) {
    switch (encoding) {
        case CGameBitmap::Encoding::kBytes16: return RleEncoding::k16;
        case CGameBitmap::Encoding::kBytes256: return RleEncoding::k256;
        case CGameBitmap::Encoding::kWords: return RleEncoding::kA16;
    }
    return RleEncoding::k256;
}

// Clips a source rectangle to the picture; false when nothing is left.
bool ClipSource(const PictureRect& in, int32_t w, int32_t h, PictureRect& out) {
    // For a 40 x 100 picture the source (-10, 5, 50, 200) becomes (0, 5, 40, 100). Callers add
    // out.left - in.left to x, and likewise for y, so the part that is left lands where it would
    // have been without clipping.
    out.left = std::max(in.left, 0);
    out.top = std::max(in.top, 0);
    out.right = std::min(in.right, w);
    out.bottom = std::min(in.bottom, h);
    return out.left < out.right && out.top < out.bottom;
}

// The header fields the picture readers use.
struct BmpHeader {
    int32_t width = 0, height = 0;
    uint32_t coloursUsed = 0;
};

// Reads from the current position and leaves the file just behind the header, where the loaders go
// on with the palette or the pixels without seeking.
bool ReadBmpHeader(CFile& file, BmpHeader& header, std::string& error) {
    uint8_t h[kBmpHeader];
    if (file.GetLength() < sizeof h || !ReadExactly(file, h, sizeof h)) {
        error = "shorter than its 54-byte header";
        return false;
    }
    header.width = S32(h + 18);
    header.height = S32(h + 22);
    header.coloursUsed = U32(h + 46);
    // A negative height, which the BMP format uses for rows stored top down, is refused here as
    // well. The upper limit bounds the pixel products the loaders compute from these two numbers.
    if (header.width <= 0 || header.height <= 0 || header.width > kMaxPictureSide ||
        header.height > kMaxPictureSide) {
        error = "picture size " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                " is out of range";
        return false;
    }
    return true;
}

}  // namespace

// ------------------------------------------------------------ fatal error

FatalLoadHandler SetFatalLoadHandler(FatalLoadHandler handler) {
    // The old handler is returned so that a caller can put it back afterwards. An empty function
    // installs the default again, so Handler() is not left without a target.
    FatalLoadHandler old = std::move(Handler());
    Handler() = handler ? std::move(handler) : FatalLoadHandler(&DefaultFatal);
    return old;
}

// The reason goes to the log, while the handler gets the name alone. A replaced handler may
// return, and then so does this function: LoadNamed ends normally and the picture stays empty.
void FatalLoadError(const std::string& name, const std::string& reason) {
    platform::LogError(name + ": " + reason);
    Handler()("FATAL ERROR: can't load " + name);
}

void FatalError(const std::string& text) { Handler()(text); }

// ------------------------------------------------------------ conversion

#if defined(__x86_64__)
namespace {

// The answer is worked out on the first call and kept in the static. The calls to the vector
// routines depend on it, since their instructions fault on a processor that lacks them.
bool HasSsse3() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}

bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

// The shuffles that gather channel c (blue first) of sixteen pixels from
// part p of their 48 bytes: blue, green, red stand at 0, 1, 2 of each 3
// bytes; a mask byte of 0x80 takes nothing.
struct RgbGather {
    alignas(16) uint8_t masks[3][3][16];
    RgbGather() {
        for (int c = 0; c < 3; ++c)
            for (int part = 0; part < 3; ++part)
                for (int p = 0; p < 16; ++p) {
                    // Green (c = 1) of pixel 5 is byte 3 * 5 + 1 = 16 of the 48. For part 0 that
                    // gives 16, out of range, so 0x80; for part 1 it gives 0, the first byte. Each
                    // channel byte is thus taken from exactly one part, and the three shuffled
                    // parts can be joined with OR.
                    const int at = 3 * p + c - 16 * part;
                    masks[c][part][p] = at >= 0 && at < 16 ? uint8_t(at) : 0x80;
                }
    }
};
const RgbGather kRgbGather;

// Sixteen pixels a step: each channel's bytes gathered by shuffles, widened,
// and shifted down and up as a whole (a shift past 15 leaves 0, as the
// 16-bit colour drops those bits). Returns how many pixels it packed.
__attribute__((target("ssse3"))) size_t RgbToPixelsSsse3(const uint8_t* src, uint16_t* dst, size_t n,
                                                         const PixelPacker& pack) {
    __m128i down[3], up[3], gather[3][3];
    for (int c = 0; c < 3; ++c) {
        // The packer numbers its channels red first, hence 2 - c. The shift down drops the bits
        // the display colour has no room for, and the shift up moves the rest into place: with
        // shifts of 3 and 11, a red of 200 becomes 25 and then 51200.
        down[c] = _mm_cvtsi32_si128(int(pack.DownShift(2 - c)));  // c counts blue first
        up[c] = _mm_cvtsi32_si128(int(pack.UpShift(2 - c)));
        for (int part = 0; part < 3; ++part)
            gather[c][part] = _mm_load_si128(reinterpret_cast<const __m128i*>(kRgbGather.masks[c][part]));
    }
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    // The loop stops when fewer than 16 pixels are left, so the three 16-byte loads stay within
    // the 3 * n source bytes.
    for (; i + 16 <= n; i += 16, src += 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        __m128i low = zero, high = zero;
        for (int c = 0; c < 3; ++c) {
            const __m128i bytes = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, gather[c][0]), _mm_shuffle_epi8(b, gather[c][1])),
                                               _mm_shuffle_epi8(d, gather[c][2]));
            // Interleaving with zero widens the bytes to 16-bit lanes, which the shift up needs.
            // The low half yields pixels 0 to 7 and the high half 8 to 15, so the two stores below
            // are in picture order.
            low = _mm_or_si128(low, _mm_sll_epi16(_mm_srl_epi16(_mm_unpacklo_epi8(bytes, zero), down[c]), up[c]));
            high = _mm_or_si128(high, _mm_sll_epi16(_mm_srl_epi16(_mm_unpackhi_epi8(bytes, zero), down[c]), up[c]));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 8), high);
    }
    // A multiple of 16, possibly 0; the caller packs the rest.
    return i;
}

// The same two groups of sixteen at once, one in each half of the
// registers (the shuffles stay within a half); the halves' results are
// put back in pixel order as they are stored.
__attribute__((target("avx2"))) size_t RgbToPixelsAvx2(const uint8_t* src, uint16_t* dst, size_t n,
                                                       const PixelPacker& pack) {
    __m128i down[3], up[3];
    __m256i gather[3][3];
    for (int c = 0; c < 3; ++c) {
        down[c] = _mm_cvtsi32_si128(int(pack.DownShift(2 - c)));
        up[c] = _mm_cvtsi32_si128(int(pack.UpShift(2 - c)));
        for (int part = 0; part < 3; ++part)
            gather[c][part] = _mm256_broadcastsi128_si256(
                _mm_load_si128(reinterpret_cast<const __m128i*>(kRgbGather.masks[c][part])));
    }
    const __m256i zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= n; i += 32, src += 96) {
        __m256i parts[3];
        // The lower half of parts[part] comes from pixels 0 to 15 and the upper half from pixels
        // 16 to 31, which begin 48 bytes later. Both halves then have the same layout, so one
        // 16-byte mask, copied into both, serves them.
        for (int part = 0; part < 3; ++part)
            parts[part] = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * part))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48 + 16 * part)), 1);
        __m256i low = zero, high = zero;
        for (int c = 0; c < 3; ++c) {
            const __m256i bytes =
                _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(parts[0], gather[c][0]),
                                                _mm256_shuffle_epi8(parts[1], gather[c][1])),
                                _mm256_shuffle_epi8(parts[2], gather[c][2]));
            low = _mm256_or_si256(low, _mm256_sll_epi16(_mm256_srl_epi16(_mm256_unpacklo_epi8(bytes, zero), down[c]), up[c]));
            high = _mm256_or_si256(high, _mm256_sll_epi16(_mm256_srl_epi16(_mm256_unpackhi_epi8(bytes, zero), down[c]), up[c]));
        }
        // Unpacking works within each half, so low holds pixels 0-7 and 16-23, and high holds 8-15
        // and 24-31. Selector 0x20 joins the two lower halves into pixels 0-15, and 0x31 joins the
        // upper halves into 16-31.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 16), _mm256_permute2x128_si256(low, high, 0x31));
    }
    return i;
}

}  // namespace
#endif

void RgbToPixels(const uint8_t* src, uint16_t* dst, size_t n) {
    // Packing pixel by pixel was the largest part of loading a picture.
    const PixelPacker pack(g_pixelFormat);
    size_t done = 0;
#if defined(__x86_64__)
    // Each stage takes up where the one before stopped. For 120 pixels AVX2 packs 96, SSSE3 packs
    // 16 of the remaining 24, and the plain loop does the last 8. Without either instruction set
    // done stays 0 and the loop does everything.
    if (HasAvx2()) done = RgbToPixelsAvx2(src, dst, n, pack);
    if (HasSsse3()) done += RgbToPixelsSsse3(src + 3 * done, dst + done, n - done, pack);
#endif
    src += 3 * done;
    // The source holds blue, green, red, while the packer takes red first.
    for (size_t i = done; i < n; ++i, src += 3) dst[i] = pack(src[2], src[1], src[0]);
}

// The reverse of RgbToPixels, except for the low bits lost in packing, which come back as 0: in a
// 5-bit channel 255 was stored as 31 and returns as 248. A picture loaded and saved can therefore
// differ from its file.
void PixelsToRgb(const uint16_t* src, uint8_t* dst, size_t n) {
    const PixelFormat& f = g_pixelFormat;
    auto channel = [](unsigned c, int shift, int width) {
        // The shift right leaves the bits of higher channels above this one's; the mask to 8 bits
        // cuts them off.
        return static_cast<uint8_t>(((c >> shift) << (8 - width)) & 0xFF);
    };
    for (size_t i = 0; i < n; ++i, dst += 3) {
        dst[0] = channel(src[i], f.blueShift, f.blueWidth);
        dst[1] = channel(src[i], f.greenShift, f.greenWidth);
        dst[2] = channel(src[i], f.redShift, f.redWidth);
    }
}

// ------------------------------------------------------------ CGameBitmap

CGameBitmap::CGameBitmap(const char* name) {
    // A virtual call made in this constructor would not reach a derived class, so the other
    // formats have constructors of their own that start their own LoadFrom.
    LoadNamed(name, [this](CFile& f, std::string& e) { return ReadFrameSet(f, false, Encoding::kBytes16, e); });
}

// Copies the block and points the frames and raw palette into the new one. The plain member copies
// are enough for the rest, and the built palette rows are duplicated by CGamePalette's own copy.
CGameBitmap::CGameBitmap(const CGameBitmap& other)
    : CObject(other),
      m_frameCount(other.m_frameCount),
      m_dataSize(other.m_dataSize),
      m_spans(other.m_spans),
      m_encoding(other.m_encoding),
      m_palette(other.m_palette),
      m_blockSize(other.m_blockSize),
      m_ownPalette(other.m_ownPalette) {
    if (!other.m_data) return;
    m_data = std::make_unique<uint8_t[]>(m_blockSize);
    std::memcpy(m_data.get(), other.m_data.get(), m_blockSize);
    m_frames.reserve(other.m_frames.size());
    // Keeps the offset and changes the base: a frame 500 bytes into the other block is 500 bytes
    // into this one. Copying the pointers as they are would leave them dangling once the other
    // picture is destroyed.
    for (uint8_t* p : other.m_frames) m_frames.push_back(m_data.get() + (p - other.m_data.get()));
    if (other.m_rawPalette) m_rawPalette = m_data.get() + (other.m_rawPalette - other.m_data.get());
}

CGameBitmap::~CGameBitmap() = default;

// Loads call this both before they start and when they fail after allocating, so a failed load
// leaves an empty picture, not a half-read one. Frame data, span tables and palette rows obtained
// earlier become invalid.
void CGameBitmap::Clear() {
    m_frameCount = 0;
    m_dataSize = 0;
    m_frames.clear();
    m_spans.clear();
    m_data.reset();
    m_blockSize = 0;
    m_palette.Free();
    m_rawPalette = nullptr;
    m_ownPalette = false;
}

// The bytes are zeroed. Pointers into the previous block are not updated, so callers set the
// frames and the raw palette afterwards.
void CGameBitmap::Allocate(size_t bytes) {
    m_data = std::make_unique<uint8_t[]>(bytes);
    m_blockSize = bytes;
}

// Leaves the bytes indeterminate to save the clearing, so it suits a caller that writes the whole
// block or drops it on failure, as the loaders do.
void CGameBitmap::AllocateForOverwrite(size_t bytes) {
    m_data = std::make_unique_for_overwrite<uint8_t[]>(bytes);
    m_blockSize = bytes;
}

// The one path from a name to a loaded picture: it opens the file, lets the given function parse
// it, and turns either failure into a fatal load error. A null name is treated as an empty one.
void CGameBitmap::LoadNamed(const char* name, const std::function<bool(CFile&, std::string&)>& read) {
    const std::string shown = name ? name : "";
    CResFile file;
    // Starts out as "file not found", so there is a reason to report even if Open fails without
    // filling it in.
    CFileException cause(CFileException::fileNotFound, shown);
    if (!file.Open(shown.c_str(), CFile::modeRead, &cause)) {
        FatalLoadError(shown, FileExceptionText(cause));
        return;
    }
    std::string error;
    if (!read(file, error)) FatalLoadError(shown, error);
}

bool CGameBitmap::LoadFrom(CFile& file, std::string& error) {
    return ReadFrameSet(file, false, Encoding::kBytes16, error);
}

// The file holds an optional 1024-byte palette, the frames one after another, and a 4-byte frame
// count at the end whose top bit can flag the palette. In the block the palette is moved behind
// the count, so the frames start at offset 0 in both cases.
bool CGameBitmap::ReadFrameSet(CFile& file, bool paletteFlag, Encoding encoding, std::string& error) {
    Clear();
    try {
        const uint64_t length = file.GetLength();
        if (length < 4) {
            error = "shorter than its 4-byte frame count";
            return false;
        }
        // The data size is kept as a signed 32-bit number and the offsets below are 32-bit, so
        // larger files are refused before any narrowing.
        if (length > uint64_t(std::numeric_limits<int32_t>::max())) {
            error = "too large for a frame set";
            return false;
        }
        uint8_t trailerBytes[4];
        // The end is read first because its top bit decides whether the file's first 1024 bytes
        // are palette or frames.
        file.Seek(static_cast<int64_t>(length - 4), CFile::begin);
        if (!ReadExactly(file, trailerBytes, 4)) {
            error = "its frame count cannot be read";
            return false;
        }
        const uint32_t trailer = U32(trailerBytes);
        // With the flag, 0x80000005 means a palette and 5 frames. Without it the same word is a
        // count of 2147483653, which the room test below refuses.
        const bool hasPalette = paletteFlag && (trailer & 0x80000000u);
        // The .16 reader takes the whole word as the count.
        const uint32_t count = paletteFlag ? trailer & 0x7FFFFFFFu : trailer;

        // Palette and frames together are the whole block.
        AllocateForOverwrite(static_cast<size_t>(length));
        uint32_t dataSize = static_cast<uint32_t>(length);
        file.Seek(0, CFile::begin);
        if (hasPalette) {
            if (length < 1024 + 4) {
                Clear();
                error = "its palette flag is set but it holds no 1024-byte palette";
                return false;
            }
            // In a file of 5000 bytes the palette goes to block bytes 3976 to 4999, and the
            // remaining 3976 bytes, frames and count, fill the front. The palette is read first
            // because it stands first in the file.
            m_rawPalette = m_data.get() + length - 1024;
            m_ownPalette = true;
            dataSize -= 1024;
            if (!ReadExactly(file, m_rawPalette, 1024)) {
                Clear();
                error = "its palette cannot be read";
                return false;
            }
        } else if (paletteFlag && length >= 1024) {
            // Such a set has no palette of its own; its owner draws it through
            // palettes it builds, and BuildPalette reads the block's last bytes.
            m_rawPalette = m_data.get() + length - 1024;
        }
        // The file position is right for both layouts: just behind the palette if one was read,
        // else at the start.
        if (!ReadExactly(file, m_data.get(), dataSize)) {
            Clear();
            error = "it cannot be read whole";
            return false;
        }
        // The last 4 bytes are the count, which no frame may reach into.
        const uint32_t framesEnd = dataSize - 4;
        // A frame takes at least its 12-byte header, so 3972 bytes hold at most 331. Testing this
        // before the resize keeps a corrupt count from asking for a huge table.
        if (count > framesEnd / 12) {
            Clear();
            error = std::to_string(count) + " frames cannot fit in " + std::to_string(framesEnd) + " bytes";
            return false;
        }
        m_frames.resize(count);
        uint32_t p = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const int fi = static_cast<int>(i);
            // p does not pass framesEnd, because each frame's size was checked before p moved over
            // it; the unsigned subtraction therefore cannot wrap.
            if (framesEnd - p < 12) {
                error = FrameError(fi, "its header lies past the end of the data");
                Clear();
                return false;
            }
            const uint8_t* f = m_data.get() + p;
            const int32_t w = S32(f), h = S32(f + 4);
            const uint32_t n = U32(f + 8);
            if (w < 0 || h < 0 || w > kMaxPictureSide || h > kMaxPictureSide) {
                error = FrameError(fi, "size " + std::to_string(w) + " x " + std::to_string(h) + " is out of range");
                Clear();
                return false;
            }
            // Compared by subtraction because a sum could wrap: with p = 0 and n = 0xFFFFFFF8, p +
            // 12 + n would come out as 4 and pass.
            if (n > framesEnd - p - 12) {
                error = FrameError(fi, std::to_string(n) + " data bytes run past the end of the data");
                Clear();
                return false;
            }
            const std::string bad = CheckFrame(encoding, w, h, f + 12, n);
            if (!bad.empty()) {
                error = FrameError(fi, bad);
                Clear();
                return false;
            }
            // Points at the frame's header, not its data: width at 0, height at 4, data size at 8,
            // data from 12. The getters rely on these offsets. After a frame with 100 data bytes
            // at offset 0, the next one starts at 112.
            m_frames[i] = m_data.get() + p;
            p += 12 + n;
        }
        // Most frames of the start-up's sets are never drawn before play.
        m_spans.assign(count, RleSpanTable{});
        // Has to be stored with the empty span tables, since GetFrameSpans builds them later and
        // reads the encoding from here.
        m_encoding = encoding;
        m_frameCount = static_cast<int32_t>(count);
        m_dataSize = static_cast<int32_t>(dataSize);
        return true;
    } catch (const CFileException& e) {
        // File operations can throw at any point above, even after some frames were entered, so
        // the block and the table go together.
        Clear();
        error = CFileException::CauseText(e.m_cause);
        return false;
    }
}

// These defaults do nothing, so a caller holding a CGameBitmap can ask for a drawing style its
// format does not implement and simply gets no output.
void CGameBitmap::DrawWithPalette(int, int, int, int, const CGamePalette*, bool) {}
void CGameBitmap::Draw(int, int, int, DrawRow, bool) {}
void CGameBitmap::DrawShadow(int, int, int, int, bool) {}
void CGameBitmap::FlipVertical() {}

// Read from the frame's header in the block; an index out of range gives 0, and GetFrameData gives
// null for it.
int CGameBitmap::GetFrameWidth(int i) const { return FrameInRange(i) ? S32(m_frames[size_t(i)]) : 0; }
int CGameBitmap::GetFrameHeight(int i) const { return FrameInRange(i) ? S32(m_frames[size_t(i)] + 4) : 0; }

const uint8_t* CGameBitmap::GetFrameData(int i) const { return FrameInRange(i) ? m_frames[size_t(i)] + 12 : nullptr; }
// Builds a frame's table on first request and keeps it in m_spans, although the method is const.
// Two threads must therefore not ask for the same frame at once. The pointer holds until the set
// is cleared or loaded again.
const RleSpanTable* CGameBitmap::GetFrameSpans(int i) const {
    if (!FrameInRange(i) || size_t(i) >= m_spans.size()) return nullptr;
    RleSpanTable& t = m_spans[size_t(i)];
    // An empty frame's table stays empty, and costs nothing to ask again.
    if (t.rowStart.empty()) {
        const uint8_t* f = m_frames[size_t(i)];
        t = BuildRleSpans(SpanEncoding(m_encoding), f + 12, S32(f), S32(f + 4));
        t.spans.shrink_to_fit();  // kept as long as the set
    }
    return &t;
}

int CGameBitmap::GetFrameDataSize(int i) const {
    return FrameInRange(i) ? static_cast<int>(U32(m_frames[size_t(i)] + 8)) : 0;
}

// From here on drawing goes into this picture. The target keeps a bare pointer to the pixels, so
// it must be set elsewhere before this picture is destroyed or reloaded. The pitch is in bytes:
// 640 pixels of 2 bytes give 1280. An empty picture leaves the target as it was.
void CGameBitmap::SetAsTarget() {
    if (!m_data) return;
    g_renderTarget.bits = GetBits();
    g_renderTarget.width = GetFrameWidth(0);
    g_renderTarget.height = GetFrameHeight(0);
    g_renderTarget.pitch = g_renderTarget.width * GetBytesPerPixel();
}

// The old rows go first, so after a failure nothing is drawn with outdated colours. The raw
// palette is left untouched, so the rows can be built again with another count, type or tint.
bool CGameBitmap::BuildPalette(int rows, int type, bool tinted) {
    m_palette.Free();
    if (!m_rawPalette) {
        platform::LogError(Dump() + ": no palette to build rows from");
        return false;
    }
    return m_palette.Build(m_rawPalette, rows, type, tinted);
}

// ------------------------------------------------------------ CSprite16

std::string CSprite16::Dump() const {
    return "Spirtes(16 colors) Amount:" + std::to_string(m_frameCount) + " Size:" + std::to_string(m_dataSize);
}

// A 16-colour set has no palette of its own, so the caller passes the colours, already in the
// display's format.
void CSprite16::Draw16(int x, int y, int frame, const uint16_t* colours) {
    if (!FrameInRange(frame) || !colours) return;
    DrawRle16(x, y, GetFrameWidth(frame), GetFrameHeight(frame), GetFrameData(frame), colours,
              GetFrameSpans(frame));
}

// ------------------------------------------------------------ CSprite256

CSprite256::CSprite256(const char* name) {
    LoadNamed(name, [this](CFile& f, std::string& e) { return LoadFrom(f, e); });
}

bool CSprite256::LoadFrom(CFile& file, std::string& error) {
    return ReadFrameSet(file, true, Encoding::kBytes256, error);
}

std::string CSprite256::Dump() const {
    return "Spirtes(256 colors) Amount:" + std::to_string(m_frameCount) + " Size:" + std::to_string(m_dataSize);
}

// IsBuilt is tested apart from the row count because CGamePalette::Free drops the rows but keeps
// the count. The row has to be checked here, since GetRow merely asserts its range.
bool CSprite256::FrameAndRow(int frame, const CGamePalette* palette, int row) const {
    return FrameInRange(frame) && palette && palette->IsBuilt() && row >= 0 && row < palette->GetRowCount();
}

void CSprite256::DrawWithPalette(int x, int y, int frame, int row, const CGamePalette* palette, bool mirror) {
    if (!FrameAndRow(frame, palette, row)) return;
    const int w = GetFrameWidth(frame), h = GetFrameHeight(frame);
    const RleSpanTable* spans = GetFrameSpans(frame);
    if (mirror)
        DrawRle256Mirrored(x, y, w, h, GetFrameData(frame), palette->GetRow(row), spans);
    else
        DrawRle256(x, y, w, h, GetFrameData(frame), palette->GetRow(row), spans);
}

// Uses the set's own palette, so nothing appears until BuildPalette has succeeded and the row is
// below the count it was given.
void CSprite256::Draw(int x, int y, int frame, DrawRow row, bool mirror) {
    DrawWithPalette(x, y, frame, row.Index(), &m_palette, mirror);
}

void CSprite256::DrawTranslucentWithPalette(int x, int y, int frame, int row, const CGamePalette* palette,
                                            bool mirror) {
    if (!FrameAndRow(frame, palette, row)) return;
    const int w = GetFrameWidth(frame), h = GetFrameHeight(frame);
    const RleSpanTable* spans = GetFrameSpans(frame);
    if (mirror)
        DrawRle256TranslucentMirrored(x, y, w, h, GetFrameData(frame), palette->GetRow(row), spans);
    else
        DrawRle256Translucent(x, y, w, h, GetFrameData(frame), palette->GetRow(row), spans);
}

void CSprite256::DrawTranslucent(int x, int y, int frame, int row, bool mirror) {
    DrawTranslucentWithPalette(x, y, frame, row, &m_palette, mirror);
}

void CSprite256::DrawShadow(int x, int y, int frame, int level, bool mirror) {
    // Levels 0 to 16 are accepted, both ends included; others draw nothing. No palette is needed,
    // so shadows work before BuildPalette.
    if (!FrameInRange(frame) || level < 0 || level > 16) return;
    const int w = GetFrameWidth(frame), h = GetFrameHeight(frame);
    const RleSpanTable* spans = GetFrameSpans(frame);
    const uint8_t* d = GetFrameData(frame);
    // Low-memory graphics use blitters of their own, so a change to how shadows look has to be
    // made in both families.
    if (g_lowMemoryGraphics) {
        if (mirror)
            DrawRle256ShadowMirroredLowMem(x, y, w, h, d, level, spans);
        else
            DrawRle256ShadowLowMem(x, y, w, h, d, level, spans);
    } else {
        if (mirror)
            DrawRle256ShadowMirrored(x, y, w, h, d, level, spans);
        else
            DrawRle256Shadow(x, y, w, h, d, level, spans);
    }
}

void CSprite256::DrawShadowSkewed(int x, int y, int frame, int level, int skew, bool mirror) {
    if (!FrameInRange(frame) || level < 0 || level > 16) return;
    const int w = GetFrameWidth(frame), h = GetFrameHeight(frame);
    const RleSpanTable* spans = GetFrameSpans(frame);
    const uint8_t* d = GetFrameData(frame);
    if (g_lowMemoryGraphics) {
        if (mirror)
            DrawRle256ShadowSkewedMirroredLowMem(x, y, w, h, d, level, skew, spans);
        else
            DrawRle256ShadowSkewedLowMem(x, y, w, h, d, level, skew, spans);
    } else {
        if (mirror)
            DrawRle256ShadowSkewedMirrored(x, y, w, h, d, level, skew, spans);
        else
            DrawRle256ShadowSkewed(x, y, w, h, d, level, skew, spans);
    }
}

void CSprite256::DrawSilhouette(int x, int y, int frame, uint8_t value) {
    if (!FrameInRange(frame)) return;
    DrawRle256Silhouette(x, y, GetFrameWidth(frame), GetFrameHeight(frame), GetFrameData(frame), value,
                         GetFrameSpans(frame));
}

// ------------------------------------------------------------ CA16

CA16::CA16(const char* name) {
    LoadNamed(name, [this](CFile& f, std::string& e) { return LoadFrom(f, e); });
}

bool CA16::LoadFrom(CFile& file, std::string& error) { return ReadFrameSet(file, true, Encoding::kWords, error); }

void CA16::Draw(int x, int y, int frame, DrawRow row, bool mirror) {
    if (!FrameInRange(frame)) return;
    // Rows supplied by the caller win over the set's own palette, which then need not be built.
    const uint16_t* alphaRows = row.AlphaRows();
    if (!alphaRows) {
        // The pixel words address all 16 rows.
        if (m_palette.GetRowCount() < 16 || !m_palette.IsBuilt()) return;
        // Row 0 is also the start of the whole table: the rows lie one behind the other with 256
        // colours each, so row 5 begins at entry 1280.
        alphaRows = m_palette.GetRow(0);
    }
    const int w = GetFrameWidth(frame), h = GetFrameHeight(frame);
    const RleSpanTable* spans = GetFrameSpans(frame);
    if (mirror)
        DrawRleA16Mirrored(x, y, w, h, GetFrameData(frame), alphaRows, spans);
    else
        DrawRleA16(x, y, w, h, GetFrameData(frame), alphaRows, spans);
}

// ------------------------------------------------------------ CBmp64k

CBmp64k::CBmp64k(const char* name) {
    LoadNamed(name, [this](CFile& f, std::string& e) { return LoadFrom(f, e); });
}

// Makes a blank picture. Negative sizes become 0, which still gives a block, one with a size of 0
// x 0 and no pixels.
CBmp64k::CBmp64k(int width, int height) {
    width = std::clamp(width, 0, int(kMaxPictureSide));
    height = std::clamp(height, 0, int(kMaxPictureSide));
    // Two 4-byte sizes and 2 bytes a pixel: 640 x 480 needs 614408 bytes.
    const size_t bytes = size_t(width) * size_t(height) * 2 + 8;
    Allocate(bytes);  // cleared: callers that forget a corner get black, not noise
    m_dataSize = static_cast<int32_t>(bytes);
    Put32(m_data.get(), uint32_t(width));
    Put32(m_data.get() + 4, uint32_t(height));
    // Unlike in a frame set, this entry points at the pixels and not at a 12-byte header, which is
    // why the bitmap classes read their size from the front of the block.
    m_frames.assign(1, m_data.get() + 8);
}

bool CBmp64k::LoadFrom(CFile& file, std::string& error) {
    Clear();
    try {
        BmpHeader header;
        if (!ReadBmpHeader(file, header, error)) return false;
        const uint64_t pixels = uint64_t(header.width) * uint64_t(header.height);
        // Rows are taken as width * 3 bytes with no padding between them, and the sum is made in
        // 64 bits so that it cannot wrap. Comparing with the file's length before allocating keeps
        // a cut file from costing a large block.
        if (kBmpHeader + pixels * 3 > file.GetLength()) {
            error = "its pixels are cut: " + std::to_string(pixels * 3) + " bytes needed after the header, " +
                    std::to_string(file.GetLength() - kBmpHeader) + " present";
            return false;
        }
        const size_t bytes = size_t(pixels) * 2 + 8;
        // The size and every pixel are written below, or the block dropped.
        AllocateForOverwrite(bytes);
        m_dataSize = static_cast<int32_t>(bytes);
        Put32(m_data.get(), uint32_t(header.width));
        Put32(m_data.get() + 4, uint32_t(header.height));
        m_frames.assign(1, m_data.get() + 8);
        // A failure partway leaves pixels that were not written, so the block is dropped.
        if (!ReadPixels(file, header.width, header.height, error)) {
            Clear();
            return false;
        }
        return true;
    } catch (const CFileException& e) {
        Clear();
        error = CFileException::CauseText(e.m_cause);
        return false;
    }
}

// Expects the file just behind the header and a block already sized for width x height. LoadFrom
// and ReloadFrom share it. The 3-byte pixels pass through the scratch buffer and are converted to
// the current display format, so the stored pixels do not follow a later change of g_pixelFormat.
bool CBmp64k::ReadPixels(CFile& file, int32_t width, int32_t height, std::string& error) {
    auto* out = reinterpret_cast<uint16_t*>(GetBits());
    uint64_t remaining = uint64_t(width) * uint64_t(height) * 3;
    while (remaining > 0) {
        const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(remaining, kPictureScratchSize));
        if (!ReadExactly(file, g_pictureScratch, chunk)) {
            error = "its pixels cannot be read";
            return false;
        }
        RgbToPixels(g_pictureScratch, out, chunk / 3);
        out += chunk / 3;
        remaining -= chunk;
    }
    return true;
}

// Reads another file into the existing block, so pointers to the pixels stay valid. It returns
// false both for a missing file and for an unsuitable one, and LoadNamed's fatal handler is not
// involved.
bool CBmp64k::Reload(const char* name, CGameBitmap* second) {
    const std::string shown = name ? name : "";
    CResFile file;
    CFileException cause(CFileException::fileNotFound, shown);
    // Reloads take names made from reported values (a unit's colour
    // variant): a missing one is logged, not the end of the game.
    if (!file.Open(shown.c_str(), CFile::modeRead, &cause)) {
        platform::LogWarning(shown + ": " + FileExceptionText(cause) + "; not reloaded");
        return false;
    }
    std::string error;
    if (ReloadFrom(file, second, error)) return true;
    platform::LogError(shown + ": " + error);
    return false;
}

// The file may carry a second plane of one byte per pixel behind its colour pixels, which goes
// into the other picture. The sizes of file and pictures are checked before the first write, so a
// file refused by those checks leaves both pictures as they were.
bool CBmp64k::ReloadFrom(CFile& file, CGameBitmap* second, std::string& error) {
    if (!m_data) {
        error = "the picture to reload into is empty";
        return false;
    }
    try {
        BmpHeader header;
        if (!ReadBmpHeader(file, header, error)) return false;
        const int32_t w = GetFrameWidth(0), h = GetFrameHeight(0);
        if (header.width != w || header.height != h) {
            error = "its size " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                    " differs from the picture's " + std::to_string(w) + " x " + std::to_string(h);
            return false;
        }
        const uint64_t pixels = uint64_t(w) * uint64_t(h);
        // For 100 x 80 this is 54 + 24000 = 24054 bytes, or 32054 with the byte plane.
        const uint64_t need = kBmpHeader + pixels * 3 + (second ? pixels : 0);
        if (need > file.GetLength()) {
            error = second ? "its byte plane is cut" : "its pixels are cut";
            return false;
        }
        // The room is measured in bytes, not pixels, because the plane is copied raw: a second
        // picture with 2 bytes a pixel needs half as many pixels as this one.
        if (second && (!second->GetBits() || uint64_t(second->GetFrameWidth(0)) * uint64_t(second->GetFrameHeight(0)) *
                                                     uint64_t(second->GetBytesPerPixel()) <
                                                 pixels)) {
            error = "the picture for its byte plane is smaller than the plane";
            return false;
        }
        // From here the pixels are replaced in place. If a read fails midway, the result is false
        // and the part already converted stays changed.
        if (!ReadPixels(file, w, h, error)) return false;
        if (second && !ReadExactly(file, second->GetBits(), pixels)) {
            error = "its byte plane cannot be read";
            return false;
        }
        return true;
    } catch (const CFileException& e) {
        error = CFileException::CauseText(e.m_cause);
        return false;
    }
}

// Writes the layout ReloadFrom reads: header, 24-bit pixels in the order they have in memory, then
// the optional byte plane. The format's channel widths limit what is saved, as PixelsToRgb
// describes.
bool CBmp64k::SaveBmp(const char* name, const CGameBitmap* second) const {
    const std::string shown = name ? name : "";
    if (!m_data) {
        platform::LogError(shown + ": nothing to write, the picture is empty");
        return false;
    }
    const int32_t w = GetFrameWidth(0), h = GetFrameHeight(0);
    const uint64_t pixels = uint64_t(w) * uint64_t(h);
    if (second && (!second->GetBits() || uint64_t(second->GetFrameWidth(0)) * uint64_t(second->GetFrameHeight(0)) *
                                                 uint64_t(second->GetBytesPerPixel()) <
                                             pixels)) {
        platform::LogError(shown + ": the picture for the byte plane is smaller than the plane");
        return false;
    }
    CFile file;
    CFileException cause;
    // Opening with modeCreate empties an existing file, so the pictures are checked before this
    // point and a refused save leaves the old file alone.
    if (!file.Open(shown.c_str(), CFile::modeCreate | CFile::modeWrite, &cause)) {
        platform::LogError(shown + ": cannot be written (" + std::string(CFileException::CauseText(cause.m_cause)) +
                           ")");
        return false;
    }
    try {
        uint8_t header[kBmpHeader] = {};
        const uint64_t pixelBytes = pixels * 3;
        header[0] = 'B';
        header[1] = 'M';
        // The total counts the byte plane, while the image size at offset 34 covers the colour
        // pixels alone, so the plane is data behind the image as far as the header tells.
        Put32(header + 2, static_cast<uint32_t>(kBmpHeader + pixelBytes + (second ? pixels : 0)));
        // The pixels start right behind the two headers, 14 + 40 = 54 bytes in.
        Put32(header + 10, kBmpHeader);
        Put32(header + 14, 40);
        Put32(header + 18, uint32_t(w));
        Put32(header + 22, uint32_t(h));
        Put16(header + 26, 1);
        Put16(header + 28, 24);
        Put32(header + 34, static_cast<uint32_t>(pixelBytes));
        // The field counts pixels per metre: 72 / 0.0254 is 2834.6, rounded up.
        Put32(header + 38, 2835);  // 72 dpi
        Put32(header + 42, 2835);
        file.Write(header, sizeof header);
        const auto* in = reinterpret_cast<const uint16_t*>(GetBits());
        uint64_t remaining = pixelBytes;
        while (remaining > 0) {
            const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(remaining, kPictureScratchSize));
            PixelsToRgb(in, g_pictureScratch, chunk / 3);
            file.Write(g_pictureScratch, chunk);
            in += chunk / 3;
            remaining -= chunk;
        }
        if (second) file.Write(second->GetBits(), static_cast<uint32_t>(pixels));
        // Closed inside the try, so that an exception from closing is logged and reported like a
        // failed write.
        file.Close();
        return true;
    } catch (const CFileException& e) {
        platform::LogError(shown + ": write failed (" + std::string(CFileException::CauseText(e.m_cause)) + ")");
        return false;
    }
}

// The frame index is ignored, as the block holds one picture; an empty one has size 0.
int CBmp64k::GetFrameWidth(int) const { return m_data ? S32(m_data.get()) : 0; }
int CBmp64k::GetFrameHeight(int) const { return m_data ? S32(m_data.get() + 4) : 0; }

namespace {
// Swaps rows in place, so no row can outgrow a scratch buffer.
void SwapRows(uint8_t* bits, int height, size_t rowBytes) {
    // With an odd height the middle row stays in place: for 5 rows, 0 swaps with 4 and 1 with 3.
    // Heights of 0 and 1 change nothing.
    for (int i = 0; i < height / 2; ++i) {
        uint8_t* a = bits + size_t(i) * rowBytes;
        uint8_t* b = bits + size_t(height - 1 - i) * rowBytes;
        std::swap_ranges(a, a + rowBytes, b);
    }
}
}  // namespace

// Rows are 2 bytes a pixel. The change is made in the block itself, so a second call restores the
// picture.
void CBmp64k::FlipVertical() {
    if (m_data) SwapRows(GetBits(), GetFrameHeight(0), size_t(GetFrameWidth(0)) * 2);
}

void CBmp64k::Draw(int x, int y, int, DrawRow, bool) {
    if (!m_data) return;
    const int w = GetFrameWidth(0), h = GetFrameHeight(0);
    BlitBitmap16(x, y, 0, 0, w, h, reinterpret_cast<const uint16_t*>(GetBits()), w, h);
}

void CBmp64k::DrawPart(int x, int y, const PictureRect& source) {
    PictureRect r;
    if (!m_data || !ClipSource(source, GetFrameWidth(0), GetFrameHeight(0), r)) return;
    // If the source starts at -10 and x is 100, clipping moves the left edge to 0 and the drawing
    // to 110, so the visible part does not shift. The keyed and additive versions below place
    // their parts the same way.
    BlitBitmap16(x + r.left - source.left, y + r.top - source.top, r.left, r.top, r.right, r.bottom,
                 reinterpret_cast<const uint16_t*>(GetBits()), GetFrameWidth(0), GetFrameHeight(0));
}

void CBmp64k::DrawPartKeyed(int x, int y, const PictureRect& source) {
    PictureRect r;
    if (!m_data || !ClipSource(source, GetFrameWidth(0), GetFrameHeight(0), r)) return;
    BlitBitmap16Keyed(x + r.left - source.left, y + r.top - source.top, r.left, r.top, r.right, r.bottom,
                      reinterpret_cast<const uint16_t*>(GetBits()), GetFrameWidth(0), GetFrameHeight(0));
}

void CBmp64k::DrawPartAdditive(int x, int y, const PictureRect& source) {
    PictureRect r;
    if (!m_data || !ClipSource(source, GetFrameWidth(0), GetFrameHeight(0), r)) return;
    BlitBitmap16Additive(x + r.left - source.left, y + r.top - source.top, r.left, r.top, r.right, r.bottom,
                         reinterpret_cast<const uint16_t*>(GetBits()), GetFrameWidth(0), GetFrameHeight(0));
}

// ------------------------------------------------------------ CBmp256

CBmp256::CBmp256(const char* name) {
    LoadNamed(name, [this](CFile& f, std::string& e) { return LoadFrom(f, e); });
}

CBmp256::CBmp256(int width, int height) {
    width = std::clamp(width, 0, int(kMaxPictureSide));
    height = std::clamp(height, 0, int(kMaxPictureSide));
    // Room for a palette the owner supplies later.
    const size_t bytes = size_t(width) * size_t(height) + 8 + CGamePalette::kSourceBytes;
    // A 64 x 64 picture takes 4096 + 8 + 1024 = 5128 bytes. The raw palette pointer stays null, so
    // BuildPalette fails until SetRawPalette has been called.
    Allocate(bytes);
    m_dataSize = static_cast<int32_t>(bytes);
    Put32(m_data.get(), uint32_t(width));
    Put32(m_data.get() + 4, uint32_t(height));
    m_frames.assign(1, m_data.get() + 8);
}

// Copies 1024 bytes to the place behind the pixels, so the caller's array need not outlive the
// call. Rows built before keep the old colours until BuildPalette runs again.
void CBmp256::SetRawPalette(const uint8_t* palette) {
    if (!m_data || !palette) return;
    m_rawPalette = m_data.get() + 8 + size_t(GetFrameWidth(0)) * size_t(GetFrameHeight(0));
    m_ownPalette = true;
    std::memcpy(m_rawPalette, palette, CGamePalette::kSourceBytes);
}

// The file has the palette before the pixels, the block has it after them. The parts are therefore
// read in file order but into separate places.
bool CBmp256::LoadFrom(CFile& file, std::string& error) {
    Clear();
    try {
        BmpHeader header;
        if (!ReadBmpHeader(file, header, error)) return false;
        // 0 means all 256; a larger count keeps its bytes in the file but
        // only 256 entries fit the palette.
        const uint64_t used = header.coloursUsed == 0 ? 256 : header.coloursUsed;
        const uint64_t pixels = uint64_t(header.width) * uint64_t(header.height);
        // The colour count is an unchecked 32-bit number from the file; held in 64 bits, used * 4
        // cannot wrap, and an absurd count fails this test.
        if (kBmpHeader + used * 4 + pixels > file.GetLength()) {
            error = "its palette of " + std::to_string(used) + " colours and " + std::to_string(pixels) +
                    " pixels run past its end";
            return false;
        }
        const size_t bytes = size_t(pixels) + 8 + CGamePalette::kSourceBytes;
        // Size, pixels and the colours the file has are read below; only
        // the palette's unused entries are cleared.
        AllocateForOverwrite(bytes);
        m_dataSize = static_cast<int32_t>(bytes);
        m_rawPalette = m_data.get() + 8 + pixels;
        m_ownPalette = true;
        const uint64_t kept = std::min<uint64_t>(used, 256);
        // With 16 colours in the file 64 bytes are read and the other 960 cleared, so pixels using
        // a missing index get black entries and not leftover memory.
        std::memset(m_rawPalette + kept * 4, 0, CGamePalette::kSourceBytes - kept * 4);
        if (!ReadExactly(file, m_rawPalette, kept * 4)) {
            Clear();
            error = "its palette cannot be read";
            return false;
        }
        // With 300 colours 1024 bytes were read and 44 * 4 = 176 remain. Without skipping them
        // they would be taken for the first pixels.
        if (used > kept) file.Seek(static_cast<int64_t>((used - kept) * 4), CFile::current);
        Put32(m_data.get(), uint32_t(header.width));
        Put32(m_data.get() + 4, uint32_t(header.height));
        if (!ReadExactly(file, m_data.get() + 8, pixels)) {
            Clear();
            error = "its pixels cannot be read";
            return false;
        }
        m_frames.assign(1, m_data.get() + 8);
        // The rows were read in file order and are turned over here, while CBmp64k keeps the
        // file's order until its FlipVertical is called. It has to come after the size is stored,
        // because it takes width and height from the block.
        FlipVertical();
        return true;
    } catch (const CFileException& e) {
        Clear();
        error = CFileException::CauseText(e.m_cause);
        return false;
    }
}

int CBmp256::GetFrameWidth(int) const { return m_data ? S32(m_data.get()) : 0; }
int CBmp256::GetFrameHeight(int) const { return m_data ? S32(m_data.get() + 4) : 0; }

void CBmp256::FlipVertical() {
    if (m_data) SwapRows(GetBits(), GetFrameHeight(0), size_t(GetFrameWidth(0)));
}

// Draws the whole picture through DrawPart. For an empty one the rectangle is 0 x 0 and DrawPart
// returns before it touches the pixels.
void CBmp256::Draw(int x, int y, int, DrawRow row, bool) {
    DrawPart(x, y, PictureRect{0, 0, GetFrameWidth(0), GetFrameHeight(0)}, row.Index());
}

void CBmp256::DrawPart(int x, int y, const PictureRect& source, int row) {
    PictureRect r;
    // Without built rows, or with a row outside them, nothing is drawn; GetRow would merely
    // assert, so the test belongs here.
    if (!m_data || !m_palette.IsBuilt() || row < 0 || row >= m_palette.GetRowCount()) return;
    if (!ClipSource(source, GetFrameWidth(0), GetFrameHeight(0), r)) return;
    BlitBitmap8(x + r.left - source.left, y + r.top - source.top, r.left, r.top, r.right, r.bottom, GetBits(),
                GetFrameWidth(0), GetFrameHeight(0), m_palette.GetRow(row));
}

// Same checks and placement as DrawPart, with the colours looked up in the chosen row before the
// additive blitter combines them with the target.
void CBmp256::DrawPartAdditive(int x, int y, const PictureRect& source, int row) {
    PictureRect r;
    if (!m_data || !m_palette.IsBuilt() || row < 0 || row >= m_palette.GetRowCount()) return;
    if (!ClipSource(source, GetFrameWidth(0), GetFrameHeight(0), r)) return;
    BlitBitmap8Additive(x + r.left - source.left, y + r.top - source.top, r.left, r.top, r.right, r.bottom,
                        GetBits(), GetFrameWidth(0), GetFrameHeight(0), m_palette.GetRow(row));
}
