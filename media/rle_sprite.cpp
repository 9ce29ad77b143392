#include "media/rle_sprite.h"

#include <algorithm>

#include "media/video.h"

namespace {

enum class Enc { k16, k256, kA16 };
enum class Code { kLiteral, kSkipPixels, kSkipRows };

// One encoding: how control codes read, and where a literal's pixels lie.
template <Enc E>
struct Stream;

template <>
struct Stream<Enc::k256> {
    static constexpr size_t kControl = 1;
    static Code Next(const uint8_t* p, int& n) {
        const uint8_t c = *p;
        n = c & 0x3F;
        if (c & 0x80) return Code::kSkipPixels;
        if (c & 0x40) return Code::kSkipRows;
        n = c;
        return Code::kLiteral;
    }
    static size_t Bytes(int n) { return size_t(n); }
    static int Pixels(const uint8_t*, int n) { return n; }
    static unsigned Source(const uint8_t* p, int i) { return p[i]; }
};

template <>
struct Stream<Enc::k16> : Stream<Enc::k256> {
    // A byte whose high nibble is 0 ends the run after its low pixel.
    static int Pixels(const uint8_t* p, int n) {
        for (int j = 0; j < n; ++j)
            if ((p[j] >> 4) == 0) return 2 * j + 1;
        return 2 * n;
    }
    static unsigned Source(const uint8_t* p, int i) { return i & 1 ? p[i >> 1] >> 4 : p[i >> 1] & 15u; }
};

template <>
struct Stream<Enc::kA16> {
    static constexpr size_t kControl = 2;
    static unsigned Word(const uint8_t* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }
    static Code Next(const uint8_t* p, int& n) {
        const unsigned c = Word(p);
        n = int(c & 0x3FFF);
        if (c & 0x4000) return Code::kSkipRows;
        if (c & 0x8000) return Code::kSkipPixels;
        n = int(c);
        return Code::kLiteral;
    }
    static size_t Bytes(int n) { return size_t(n) * 2; }
    static int Pixels(const uint8_t*, int n) { return n; }
    static unsigned Source(const uint8_t* p, int i) { return Word(p + 2 * i); }
};

// ---- per-pixel effects ----------------------------------------------------

struct ColourOp {
    using Pixel = uint16_t;
    static constexpr bool kReadsSource = true;
    const uint16_t* row;
    void operator()(uint16_t& d, unsigned s) const { d = row[s]; }
};

struct TranslucentOp {
    using Pixel = uint16_t;
    static constexpr bool kReadsSource = true;
    const uint16_t* row;
    uint16_t mask;
    void operator()(uint16_t& d, unsigned s) const {
        d = static_cast<uint16_t>(((d >> 1) & mask) + ((row[s] >> 1) & mask));
    }
};

template <bool kLowMemory>
struct ShadowOp {
    using Pixel = uint16_t;
    static constexpr bool kReadsSource = false;
    const uint16_t* level;
    void operator()(uint16_t& d) const { d = level[kLowMemory ? d >> 3 : d]; }
};

struct SilhouetteOp {
    using Pixel = uint8_t;
    static constexpr bool kReadsSource = false;
    uint8_t value;
    void operator()(uint8_t& d) const { d = value; }
};

template <bool kLowMemory>
struct AlphaOp {
    using Pixel = uint16_t;
    static constexpr bool kReadsSource = true;
    const uint16_t* shade;
    size_t levelSize;
    const uint16_t* palette;
    void operator()(uint16_t& d, unsigned word) const {
        const size_t level = (word >> 9) & 15u;
        // The mask keeps a stray bit from reaching past the 16 palette rows.
        const uint16_t colour = palette[(word & 0x1FFEu) >> 1];
        const uint16_t under = kLowMemory ? shade[level * levelSize + (d >> 3)] : shade[(level + 1) * levelSize + d];
        d = static_cast<uint16_t>(under + colour);
    }
};

// ---- the row walk -------------------------------------------------------------

struct Bounds {
    int left, top, right, bottom;
};

Bounds TargetClip() {
    return {std::max(g_clipRect.left, 0), std::max(g_clipRect.top, 0),
            std::min(g_clipRect.right, g_renderTarget.width), std::min(g_clipRect.bottom, g_renderTarget.height)};
}

// Walks the codes of one frame. Without kClip every pixel is written
// untested (the caller found the frame inside the clip); with it only those
// inside c. shift is the top row's sideways lean, skew its change per row.
template <Enc E, class Op, bool kMirror, bool kClip, bool kSkew>
void Walk(int x, int y, int w, int h, const uint8_t* p, const Op& op, const Bounds& c, int shift, int32_t skew) {
    using S = Stream<E>;
    using Pixel = typename Op::Pixel;
    uint8_t* const bits = g_renderTarget.bits;
    const ptrdiff_t pitch = g_renderTarget.pitch;
    int row = 0, col = 0;
    // Target column of the row's frame column 0 (mirrored: of its last column).
    int base = kMirror ? x + w - 1 + shift : x + shift;
    ptrdiff_t line = ptrdiff_t(y) * pitch;
    int64_t lean = 0;
    auto moveDown = [&](int rows) {
        line += ptrdiff_t(rows) * pitch;
        if constexpr (kSkew) {
            lean += int64_t(rows) * skew;
            base -= int(lean >> 16);
            lean &= 0xFFFF;
        }
    };
    for (;;) {
        int n;
        const Code code = S::Next(p, n);
        p += S::kControl;
        if (code == Code::kLiteral) {
            // Neither form below occurs in a sound frame; data made in memory
            // is not checked, so it must not send the walk past its frame.
            if (n == 0) return;
            const uint8_t* src = p;
            const int count = std::min(S::Pixels(src, n), w - col);
            p += S::Bytes(n);
            const int start = kMirror ? base - col : base + col;
            int first = 0, end = count;
            if constexpr (kClip) {
                if (y + row < c.top) first = end;
                if constexpr (kMirror) {
                    first = std::max(first, start - c.right + 1);
                    end = std::min(end, start - c.left + 1);
                } else {
                    first = std::max(first, c.left - start);
                    end = std::min(end, c.right - start);
                }
            }
            if (first < end) {
                Pixel* d = reinterpret_cast<Pixel*>(bits + line);
                for (int i = first; i < end; ++i) {
                    Pixel& t = d[kMirror ? start - i : start + i];
                    if constexpr (Op::kReadsSource)
                        op(t, S::Source(src, i));
                    else
                        op(t);
                }
            }
            col += count;
        } else if (code == Code::kSkipPixels) {
            col += n;
        } else {
            if (n >= h - row) return;
            row += n;
            moveDown(n);
            if (kClip && y + row >= c.bottom) return;
        }
        if (col >= w) {
            col = 0;
            if (++row == h) return;
            moveDown(1);
            if (kClip && y + row >= c.bottom) return;
        }
    }
}

template <Enc E, bool kMirror, bool kSkew = false, class Op>
void Draw(int x, int y, int w, int h, const uint8_t* data, const Op& op, int32_t skew = 0) {
    if (!data || !g_renderTarget.bits || w <= 0 || h <= 0) return;
    const Bounds c = TargetClip();
    if (x + w <= c.left || y + h <= c.top || x >= c.right || y >= c.bottom) return;
    int shift = 0, lowest = 0, highest = 0;
    if constexpr (kSkew) {
        shift = int(int64_t(skew) * h / 65536);
        // The rows lean between the top row's shift and the bottom row's;
        // both ends bound the fast path, or a shadow leaning back past
        // its top row would step over the clip.
        const int last = shift - int((int64_t(h - 1) * skew) >> 16);
        lowest = std::min(shift, last);
        highest = std::max(shift, last);
    }
    if (x + lowest >= c.left && x + w + highest <= c.right && y >= c.top && y + h <= c.bottom)
        Walk<E, Op, kMirror, false, kSkew>(x, y, w, h, data, op, c, shift, skew);
    else
        Walk<E, Op, kMirror, true, kSkew>(x, y, w, h, data, op, c, shift, skew);
}

// Whether the shade table holds 17 levels of the entries a form indexes:
// 8192 (colour >> 3) for the low-memory forms, 65536 for the others. A form
// called over a table made for the other mode draws nothing rather than
// read past it.
bool ShadeTableFits(bool lowMemory) {
    const size_t levelSize = lowMemory ? 8192 : 65536;
    return size_t(g_shadeTableSize) >= levelSize && g_shadeTable.size() >= size_t(17) * size_t(g_shadeTableSize);
}

const uint16_t* ShadeLevel(int level) {
    return g_shadeTable.data() + ptrdiff_t(std::clamp(level, 0, 16)) * g_shadeTableSize;
}

template <bool kMirror, bool kSkew, bool kLowMemory>
void DrawShadow(int x, int y, int w, int h, const uint8_t* data, int level, int32_t skew) {
    if (!ShadeTableFits(kLowMemory)) return;
    Draw<Enc::k256, kMirror, kSkew>(x, y, w, h, data, ShadowOp<kLowMemory>{ShadeLevel(level)}, skew);
}

template <bool kMirror>
void DrawAlpha(int x, int y, int w, int h, const uint8_t* data, const uint16_t* palette) {
    const bool lowMemory = g_lowMemoryGraphics;
    if (!palette || !ShadeTableFits(lowMemory)) return;
    const uint16_t* shade = g_shadeTable.data();
    const size_t size = size_t(g_shadeTableSize);
    if (lowMemory)
        Draw<Enc::kA16, kMirror>(x, y, w, h, data, AlphaOp<true>{shade, size, palette});
    else
        Draw<Enc::kA16, kMirror>(x, y, w, h, data, AlphaOp<false>{shade, size, palette});
}

// ---- checks -------------------------------------------------------------------

template <Enc E>
RleCheck Validate(const uint8_t* data, size_t size, int w, int h) {
    using S = Stream<E>;
    if (w < 0 || h < 0 || w > kMaxRleSide || h > kMaxRleSide) return {"frame size out of range", 0};
    if (w == 0 || h == 0) return {};
    if (!data) return {"frame data ends before its last row", 0};
    size_t i = 0;
    int row = 0, col = 0;
    for (;;) {
        const size_t at = i;
        if (size - i < S::kControl) return {"frame data ends before its last row", at};
        int n;
        const Code code = S::Next(data + i, n);
        i += S::kControl;
        if (code == Code::kLiteral) {
            if (n == 0) return {"zero-length run", at};
            const size_t bytes = S::Bytes(n);
            if (size - i < bytes) return {"run past the end of the frame data", at};
            const uint8_t* run = data + i;
            if constexpr (E == Enc::k16) {
                for (int j = 0; j + 1 < n; ++j)
                    if ((run[j] >> 4) == 0) return {"colour 0 in a high nibble inside a run", at};
            }
            if constexpr (E == Enc::kA16) {
                for (int j = 0; j < n; ++j)
                    if (S::Source(run, j) & 0xE001u) return {"alpha pixel with bits outside the palette", at};
            }
            const int count = S::Pixels(run, n);
            if (count > w - col) return {"run crosses the end of a row", at};
            col += count;
            i += bytes;
        } else if (code == Code::kSkipPixels) {
            col += n;
        } else {
            if (n >= h - row) return {};
            row += n;
        }
        if (col >= w) {
            col = 0;
            if (++row == h) return {};
        }
    }
}

}  // namespace

void DrawRle16(int x, int y, int width, int height, const uint8_t* data, const uint16_t* colours) {
    if (colours) Draw<Enc::k16, false>(x, y, width, height, data, ColourOp{colours});
}

void DrawRle256(int x, int y, int width, int height, const uint8_t* data, const uint16_t* colourRow) {
    if (colourRow) Draw<Enc::k256, false>(x, y, width, height, data, ColourOp{colourRow});
}

void DrawRle256Mirrored(int x, int y, int width, int height, const uint8_t* data, const uint16_t* colourRow) {
    if (colourRow) Draw<Enc::k256, true>(x, y, width, height, data, ColourOp{colourRow});
}

void DrawRle256Translucent(int x, int y, int width, int height, const uint8_t* data, const uint16_t* colourRow) {
    if (colourRow) Draw<Enc::k256, false>(x, y, width, height, data, TranslucentOp{colourRow, g_halfBlendMask});
}

void DrawRle256TranslucentMirrored(int x, int y, int width, int height, const uint8_t* data,
                                   const uint16_t* colourRow) {
    if (colourRow) Draw<Enc::k256, true>(x, y, width, height, data, TranslucentOp{colourRow, g_halfBlendMask});
}

void DrawRle256Shadow(int x, int y, int width, int height, const uint8_t* data, int level) {
    DrawShadow<false, false, false>(x, y, width, height, data, level, 0);
}

void DrawRle256ShadowLowMem(int x, int y, int width, int height, const uint8_t* data, int level) {
    DrawShadow<false, false, true>(x, y, width, height, data, level, 0);
}

void DrawRle256ShadowMirrored(int x, int y, int width, int height, const uint8_t* data, int level) {
    DrawShadow<true, false, false>(x, y, width, height, data, level, 0);
}

void DrawRle256ShadowMirroredLowMem(int x, int y, int width, int height, const uint8_t* data, int level) {
    DrawShadow<true, false, true>(x, y, width, height, data, level, 0);
}

void DrawRle256ShadowSkewed(int x, int y, int width, int height, const uint8_t* data, int level, int32_t skew) {
    DrawShadow<false, true, false>(x, y, width, height, data, level, skew);
}

void DrawRle256ShadowSkewedLowMem(int x, int y, int width, int height, const uint8_t* data, int level,
                                  int32_t skew) {
    DrawShadow<false, true, true>(x, y, width, height, data, level, skew);
}

void DrawRle256ShadowSkewedMirrored(int x, int y, int width, int height, const uint8_t* data, int level,
                                    int32_t skew) {
    DrawShadow<true, true, false>(x, y, width, height, data, level, skew);
}

void DrawRle256ShadowSkewedMirroredLowMem(int x, int y, int width, int height, const uint8_t* data, int level,
                                          int32_t skew) {
    DrawShadow<true, true, true>(x, y, width, height, data, level, skew);
}

void DrawRle256Silhouette(int x, int y, int width, int height, const uint8_t* data, uint8_t value) {
    // Clipped like the others: a frame placed partly outside the 8-bit
    // target must not write past it.
    Draw<Enc::k256, false>(x, y, width, height, data, SilhouetteOp{value});
}

void DrawRleA16(int x, int y, int width, int height, const uint8_t* data, const uint16_t* alphaPalette) {
    DrawAlpha<false>(x, y, width, height, data, alphaPalette);
}

void DrawRleA16Mirrored(int x, int y, int width, int height, const uint8_t* data, const uint16_t* alphaPalette) {
    DrawAlpha<true>(x, y, width, height, data, alphaPalette);
}

RleCheck ValidateRle16(const uint8_t* data, size_t size, int width, int height) {
    return Validate<Enc::k16>(data, size, width, height);
}

RleCheck ValidateRle256(const uint8_t* data, size_t size, int width, int height) {
    return Validate<Enc::k256>(data, size, width, height);
}

RleCheck ValidateRleA16(const uint8_t* data, size_t size, int width, int height) {
    return Validate<Enc::kA16>(data, size, width, height);
}
