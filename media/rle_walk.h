#pragma once
// The run walk shared by the run-length blitters' two builds: the plain one
// (rle_sprite.cpp) and the vector one (rle_sprite_avx512.cpp, compiled for
// AVX-512). Everything here lies in an unnamed namespace, so each file gets
// its own copy compiled for its own instruction set, and none of it can be
// merged across the two at link time. Nothing here calls a standard
// template (a vector's members, std::min) for the same reason.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "media/rle_job.h"
#include "media/rle_spans.h"
#include "media/video.h"

namespace {

inline int Min(int a, int b) { return a < b ? a : b; }
inline int Max(int a, int b) { return a > b ? a : b; }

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

// ---- per-pixel effects ----------------------------------------------------------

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
    int levelIndex;  // the level's number, for builds that compute it (g_shadeFormula)
    void operator()(uint16_t& d) const { d = level[kLowMemory ? d >> 3 : d]; }
};

// Whether a channel's shade (v * (16 - level)) >> 4, v its value, can be
// taken where the channel lies: the high half of (pixel & mask) times
// (16 - level) << 12, masked, gives the same bits when each mask is one run
// of bits from its shift up and the factor fits 16 bits (level above 0).
inline bool ShadeInPlace(const ShadeFormula& f, int level) {
    if (level <= 0 || level > 16) return false;
    for (int c = 0; c < 3; ++c) {
        if (f.shift[c] >= 16) return false;
        const unsigned run = unsigned(f.mask[c]) >> f.shift[c];
        if ((unsigned(f.mask[c]) & ((1u << f.shift[c]) - 1)) || (run & (run + 1))) return false;
    }
    return true;
}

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

// Calls run(row, col, count, src) for each literal run of a frame, in
// order: count pixels from frame column col of row, their source bytes from
// src. Stops at the frame's end and before row `rows`.
template <Enc E, class Run>
void ForEachRun(const uint8_t* p, int w, int h, int rows, const Run& run) {
    using S = Stream<E>;
    int row = 0, col = 0;
    for (;;) {
        int n;
        const Code code = S::Next(p, n);
        p += S::kControl;
        if (code == Code::kLiteral) {
            // Neither form below occurs in a sound frame; data made in memory
            // is not checked, so it must not send the walk past its frame.
            if (n == 0) return;
            const int count = Min(S::Pixels(p, n), w - col);
            run(row, col, count, p);
            p += S::Bytes(n);
            col += count;
        } else if (code == Code::kSkipPixels) {
            col += n;
        } else {
            if (n >= h - row) return;
            row += n;
            if (row >= rows) return;
        }
        if (col >= w) {
            col = 0;
            if (++row >= rows) return;
        }
    }
}

// The same runs from a span table, rows [firstRow, rows) only.
template <class Run>
void ForEachSpan(const uint32_t* rowStart, const RleSpan* spans, const uint8_t* data, int firstRow, int rows,
                 const Run& run) {
    for (int r = firstRow; r < rows; ++r)
        for (const RleSpan *s = spans + rowStart[r], *e = spans + rowStart[r + 1]; s != e; ++s)
            run(r, s->column, s->count, data + s->source);
}

// Draws the runs of one frame: pixel col of row lands on target column
// base(row) + col (mirrored: base(row) - col), base leaning by skew per row
// from the top row's base0. Without kClip every pixel is written untested
// (the caller found the frame inside the clip); with it only those inside c.
template <class Spans, Enc E, class Op, bool kMirror, bool kClip, bool kSkew>
struct Placer {
    using Pixel = typename Op::Pixel;
    const Op& op;
    Bounds c;
    uint8_t* bits;
    ptrdiff_t pitch;
    int y, base0;
    int32_t skew;
    void operator()(int row, int col, int count, const uint8_t* src) const {
        int base = base0;
        if constexpr (kSkew) base -= int((int64_t(row) * skew) >> 16);
        const int start = kMirror ? base - col : base + col;
        int first = 0, end = count;
        if constexpr (kClip) {
            if (y + row < c.top) return;
            if constexpr (kMirror) {
                first = Max(first, start - c.right + 1);
                end = Min(end, start - c.left + 1);
            } else {
                first = Max(first, c.left - start);
                end = Min(end, c.right - start);
            }
            if (first >= end) return;
        }
        Pixel* line = reinterpret_cast<Pixel*>(bits + ptrdiff_t(y + row) * pitch);
        Spans::template Run<E, kMirror>(op, line, start, first, end, src);
    }
};

// The plain span: pixels [first, end) of a run whose pixel 0 lands on
// column start of row (mirrored: pixel i on column start - i).
struct ScalarSpans {
    // The effect as the spans take it (a build may load its tables once).
    template <Enc E, class Op>
    static const Op& Prepare(const Op& op) {
        return op;
    }

    template <Enc E, bool kMirror, class Op>
    static void Run(const Op& op, typename Op::Pixel* row, int start, int first, int end, const uint8_t* src) {
        for (int i = first; i < end; ++i) {
            auto& t = row[kMirror ? start - i : start + i];
            if constexpr (Op::kReadsSource)
                op(t, Stream<E>::Source(src, i));
            else
                op(t);
        }
    }
};

// The clip cut to the target, into c; false when the job draws nothing.
inline bool JobClip(const RleJob& j, Bounds& c) {
    if (!j.data || !g_renderTarget.bits || j.w <= 0 || j.h <= 0) return false;
    c = {Max(g_clipRect.left, 0), Max(g_clipRect.top, 0), Min(g_clipRect.right, g_renderTarget.width),
         Min(g_clipRect.bottom, g_renderTarget.height)};
    return !(j.x + j.w <= c.left || j.y + j.h <= c.top || j.x >= c.right || j.y >= c.bottom);
}

template <class Spans, Enc E, bool kMirror, bool kSkew, class Op>
void Draw(const RleJob& j, const Op& op) {
    const int x = j.x, y = j.y, w = j.w, h = j.h;
    Bounds c;
    if (!JobClip(j, c)) return;
    int shift = 0, lowest = 0, highest = 0;
    if constexpr (kSkew) {
        shift = int(int64_t(j.skew) * h / 65536);
        // The rows lean between the top row's shift and the bottom row's;
        // both ends bound the fast path, or a shadow leaning back past
        // its top row would step over the clip.
        const int last = shift - int((int64_t(h - 1) * j.skew) >> 16);
        lowest = Min(shift, last);
        highest = Max(shift, last);
    }
    const auto& spanOp = Spans::template Prepare<E>(op);
    using SpanOp = std::remove_cvref_t<decltype(spanOp)>;
    const int base = (kMirror ? x + w - 1 : x) + shift;
    auto walk = [&](const auto& place, int rows) {
        if (j.spans)
            ForEachSpan(j.spanRows, j.spans, j.data, Max(0, c.top - y), rows, place);
        else
            ForEachRun<E>(j.data, w, h, rows, place);
    };
    uint8_t* const bits = g_renderTarget.bits;
    const ptrdiff_t pitch = g_renderTarget.pitch;
    if (x + lowest >= c.left && x + w + highest <= c.right && y >= c.top && y + h <= c.bottom)
        walk(Placer<Spans, E, SpanOp, kMirror, false, kSkew>{spanOp, c, bits, pitch, y, base, j.skew}, h);
    else
        walk(Placer<Spans, E, SpanOp, kMirror, true, kSkew>{spanOp, c, bits, pitch, y, base, j.skew},
             Min(h, c.bottom - y));
}

template <class Spans, Enc E, class Op>
void DrawEitherWay(const RleJob& j, const Op& op) {
    if (j.mirror)
        Draw<Spans, E, true, false>(j, op);
    else
        Draw<Spans, E, false, false>(j, op);
}

template <class Spans, class Op>
void DrawShadowJob(const RleJob& j, const Op& op) {
    if (!j.skewed)
        DrawEitherWay<Spans, Enc::k256>(j, op);
    else if (j.mirror)
        Draw<Spans, Enc::k256, true, true>(j, op);
    else
        Draw<Spans, Enc::k256, false, true>(j, op);
}

template <class Spans>
void DrawJob(const RleJob& j) {
    switch (j.kind) {
        case RleJob::kColour16:
            return DrawEitherWay<Spans, Enc::k16>(j, ColourOp{j.table});
        case RleJob::kColour256:
            return DrawEitherWay<Spans, Enc::k256>(j, ColourOp{j.table});
        case RleJob::kTranslucent:
            return DrawEitherWay<Spans, Enc::k256>(j, TranslucentOp{j.table, j.mask});
        case RleJob::kShadow:
            return DrawShadowJob<Spans>(j, ShadowOp<false>{j.table, j.shadeLevel});
        case RleJob::kShadowLowMem:
            return DrawShadowJob<Spans>(j, ShadowOp<true>{j.table, j.shadeLevel});
        case RleJob::kSilhouette:
            return Draw<Spans, Enc::k256, false, false>(j, SilhouetteOp{j.value});
        case RleJob::kAlpha:
            return DrawEitherWay<Spans, Enc::kA16>(j, AlphaOp<false>{j.shade, j.levelSize, j.table});
        case RleJob::kAlphaLowMem:
            return DrawEitherWay<Spans, Enc::kA16>(j, AlphaOp<true>{j.shade, j.levelSize, j.table});
    }
}

}  // namespace
