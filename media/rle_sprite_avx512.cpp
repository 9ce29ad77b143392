// The AVX-512 build of the run-length blitters and the lit terrain: the
// code walk of rle_walk.h compiled for AVX-512 (F, BW, VL), 32 pixels a
// step. Colour rows come from register permutes, the large shade tables from
// gathers; tails and mirrored runs use masked loads and stores, so a run
// never touches a pixel or a source byte outside itself. Only reached when
// RleAvx512Supported() says the processor has the instructions.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "media/rle_job.h"
#include "media/rle_spans.h"
#include "media/terrain_job.h"
#include "media/video.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTRA_RLE_AVX512 1
#include <immintrin.h>
#endif

#if KESTRA_RLE_AVX512

bool RleAvx512Supported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2");
}

// Everything from here to the end is compiled for AVX-512.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi2,avx512f,avx512bw,avx512vl"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi2,avx512f,avx512bw,avx512vl")
// The compiler's own intrinsics start from undefined vectors on purpose.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "media/rle_walk.h"

namespace {

// m lanes from the first up, m in 0..32.
__mmask32 Lanes(int m) { return _bzhi_u32(~0u, unsigned(m)); }

// A colour row of 256 entries held in eight registers: a look-up is four
// two-register permutes picked between by bits 6 and 7 of the index. (The
// processors we meet gather slowly; this stays inside the vector unit.)
struct ColourRow {
    __m512i part[8];
    explicit ColourRow(const uint16_t* row) {
        for (int i = 0; i < 8; ++i) part[i] = _mm512_loadu_si512(row + 32 * i);
    }
    __m512i operator[](__m512i index) const {
        const __m512i r0 = _mm512_permutex2var_epi16(part[0], index, part[1]);
        const __m512i r1 = _mm512_permutex2var_epi16(part[2], index, part[3]);
        const __m512i r2 = _mm512_permutex2var_epi16(part[4], index, part[5]);
        const __m512i r3 = _mm512_permutex2var_epi16(part[6], index, part[7]);
        const __mmask32 bit6 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(64));
        const __mmask32 bit7 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(128));
        return _mm512_mask_blend_epi16(bit7, _mm512_mask_blend_epi16(bit6, r0, r1),
                                       _mm512_mask_blend_epi16(bit6, r2, r3));
    }
};

// Byte look-ups (AVX-512 VBMI, where the processor has it): a colour row
// split into its colours' low and high bytes, two 256-byte tables, looked up
// 64 indices at a time with byte permutes and joined back into colours.
#define KESTRA_VBMI __attribute__((target("avx512vbmi")))

KESTRA_VBMI bool VbmiSupported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512vbmi");
}

const bool g_vbmi = VbmiSupported();

// Byte picks of the two-register permutes: a colour's low bytes (even) and
// high bytes (odd) out of 64 colours; low and high bytes back into colours,
// indices 0..31 (join[0]) and 32..63 (join[1]); each half of 64 bytes
// reversed (mirror).
struct BytePicks {
    alignas(64) uint8_t even[64], odd[64], join[2][64], mirror[64];
    constexpr BytePicks() : even(), odd(), join(), mirror() {
        for (int i = 0; i < 64; ++i)
            even[i] = uint8_t(2 * i), odd[i] = uint8_t(2 * i + 1), mirror[i] = uint8_t((i & 32) + 31 - (i & 31));
        for (int h = 0; h < 2; ++h)
            for (int i = 0; i < 32; ++i)
                join[h][2 * i] = uint8_t(32 * h + i), join[h][2 * i + 1] = uint8_t(64 + 32 * h + i);
    }
};
constexpr BytePicks kPicks;

struct ByteRow {
    alignas(64) uint8_t low[256], high[256];
};

KESTRA_VBMI void SplitRow(const uint16_t* colours, ByteRow& row) {
    const __m512i even = _mm512_load_si512(kPicks.even), odd = _mm512_load_si512(kPicks.odd);
    for (int q = 0; q < 4; ++q) {
        const __m512i a = _mm512_loadu_si512(colours + 64 * q), b = _mm512_loadu_si512(colours + 64 * q + 32);
        _mm512_store_si512(row.low + 64 * q, _mm512_permutex2var_epi8(a, even, b));
        _mm512_store_si512(row.high + 64 * q, _mm512_permutex2var_epi8(a, odd, b));
    }
}

// The 64 colours' low bytes (or high) of indices t, from one table.
KESTRA_VBMI inline __m512i LookUpBytes(const uint8_t* table, __m512i t, __mmask64 upperHalf) {
    const __m512i* q = reinterpret_cast<const __m512i*>(table);
    const __m512i a = _mm512_permutex2var_epi8(_mm512_load_si512(q), t, _mm512_load_si512(q + 1));
    const __m512i b = _mm512_permutex2var_epi8(_mm512_load_si512(q + 2), t, _mm512_load_si512(q + 3));
    return _mm512_mask_blend_epi8(upperHalf, a, b);
}

// The colour effects with their tables loaded once a frame. They keep the
// plain operator of their base for the odd pixel done one at a time.
struct WideColourOp : ColourOp {
    ColourRow colours;
    explicit WideColourOp(const ColourOp& op) : ColourOp(op), colours(op.row) {}
    using ColourOp::operator();
    __m512i operator()(__m512i s, __m512i) const { return colours[s]; }
};

struct WideTranslucentOp : TranslucentOp {
    ColourRow colours;
    explicit WideTranslucentOp(const TranslucentOp& op) : TranslucentOp(op), colours(op.row) {}
    using TranslucentOp::operator();
    __m512i operator()(__m512i s, __m512i d) const {
        const __m512i m = _mm512_set1_epi16(short(mask));
        return _mm512_add_epi16(_mm512_and_si512(_mm512_srli_epi16(d, 1), m),
                                _mm512_and_si512(_mm512_srli_epi16(colours[s], 1), m));
    }
};

// .16 frames: 16 colours, one permute.
struct WideNibbleOp : ColourOp {
    __m512i colours;
    explicit WideNibbleOp(const ColourOp& op)
        : ColourOp(op), colours(_mm512_broadcast_i64x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(op.row)))) {}
    using ColourOp::operator();
    __m512i operator()(__m512i s, __m512i) const { return _mm512_permutexvar_epi16(s, colours); }
};

// Source lanes of run pixels i .. i + m - 1 as 32 words, lanes past m zero.
template <Enc E>
__m512i SourceWords(const uint8_t* src, int i, int m) {
    if constexpr (E == Enc::k256) {
        return _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(Lanes(m), src + i));
    } else {
        // i is even: from byte i / 2 on, two pixels a byte, low nibble first.
        const __m128i b = _mm_maskz_loadu_epi8(__mmask16(Lanes((m + 1) / 2)), src + i / 2);
        const __m128i low = _mm_and_si128(b, _mm_set1_epi8(15));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(b, 4), _mm_set1_epi8(15));
        return _mm512_cvtepu8_epi16(_mm256_set_m128i(_mm_unpackhi_epi8(low, high), _mm_unpacklo_epi8(low, high)));
    }
}

__m512i Reverse32(__m512i v) {
    const __m512i order = _mm512_set_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                           22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    return _mm512_permutexvar_epi16(order, v);
}

// The shadows computed by g_shadeFormula, 32 pixels a step.
template <bool kLowMemory>
struct WideShadowOp : ShadowOp<kLowMemory> {
    __m512i mask[3], shift[3], scale, outside, scaleHigh, outer, middle;
    bool inPlace;  // see ShadeInPlace
    bool paired;   // the top and bottom channels in one multiply, see Paired
    bool picked;   // the two products joined by a bit pick, see Picked
    bool strays;   // the format leaves bits outside its channels
    explicit WideShadowOp(const ShadowOp<kLowMemory>& op) : ShadowOp<kLowMemory>(op) {
        const ShadeFormula& f = g_shadeFormula;
        for (int c = 0; c < 3; ++c) {
            mask[c] = _mm512_set1_epi16(short(f.mask[c]));
            shift[c] = _mm512_set1_epi16(short(f.shift[c]));
        }
        scale = _mm512_set1_epi16(short(16 - op.levelIndex));
        scaleHigh = _mm512_set1_epi16(short((16 - op.levelIndex) << 12));
        outside = _mm512_set1_epi16(short(~(f.mask[0] | f.mask[1] | f.mask[2])));
        inPlace = ShadeInPlace(f, op.levelIndex);
        int top = 0, bottom = 0;
        for (int c = 1; c < 3; ++c) {
            if (f.shift[c] > f.shift[top]) top = c;
            if (f.shift[c] < f.shift[bottom]) bottom = c;
        }
        paired = inPlace && top != bottom && Paired(f, top, bottom);
        const int mid = 3 - top - bottom;
        outer = _mm512_set1_epi16(short(f.mask[top] | f.mask[bottom]));
        middle = _mm512_set1_epi16(short(f.mask[mid]));
        picked = paired && Picked(f, unsigned(f.mask[top] | f.mask[bottom]), mid);
        strays = (f.mask[0] | f.mask[1] | f.mask[2]) != 0xFFFF;
    }
    // The middle channel's product spans its bits and the four below them;
    // when all of those lie in the outer channels or its own, taking the
    // outer channels' bits from their product and every other bit from the
    // middle's gives each channel its shade and the rest zero.
    static bool Picked(const ShadeFormula& f, unsigned outerBits, int mid) {
        const unsigned width = unsigned(__builtin_popcount(f.mask[mid]));
        if (f.shift[mid] < 4) return false;
        const unsigned product = ((1u << (width + 4)) - 1) << (f.shift[mid] - 4);
        return (product & ~(outerBits | f.mask[mid])) == 0;
    }
    // Two channels shaded in place by one multiply give each its own bits
    // when the top one's product has nothing in the low half (its shift is
    // 4 or more) and the four bits it leaves below its place clear the
    // bottom channel: 5-6-5 and 5-5-5 both.
    static bool Paired(const ShadeFormula& f, int top, int bottom) {
        const unsigned width = unsigned(__builtin_popcount(f.mask[bottom]));
        return f.shift[top] >= 4 && f.shift[bottom] + width + 4 <= f.shift[top];
    }
    using ShadowOp<kLowMemory>::operator();
    // Inlined, or each 32 pixels pay a call and reload the op's registers.
    __attribute__((always_inline)) __m512i operator()(__m512i, __m512i d) const {
        if constexpr (kLowMemory) d = _mm512_or_si512(_mm512_and_si512(d, _mm512_set1_epi16(~7)), _mm512_set1_epi16(4));
        __m512i out = _mm512_setzero_si512();
        if (picked) {
            // outer ? outer channels' product : middle's
            out = _mm512_ternarylogic_epi32(_mm512_mulhi_epu16(_mm512_and_si512(d, outer), scaleHigh),
                                            _mm512_mulhi_epu16(_mm512_and_si512(d, middle), scaleHigh), outer, 0xE4);
        } else if (paired) {
            out = _mm512_or_si512(_mm512_and_si512(_mm512_mulhi_epu16(_mm512_and_si512(d, outer), scaleHigh), outer),
                                  _mm512_and_si512(_mm512_mulhi_epu16(_mm512_and_si512(d, middle), scaleHigh), middle));
        } else if (inPlace) {
            for (int c = 0; c < 3; ++c)
                out = _mm512_or_si512(out, _mm512_and_si512(_mm512_mulhi_epu16(_mm512_and_si512(d, mask[c]), scaleHigh),
                                                            mask[c]));
        } else {
            for (int c = 0; c < 3; ++c) {
                const __m512i v = _mm512_srlv_epi16(_mm512_and_si512(d, mask[c]), shift[c]);
                out = _mm512_or_si512(out,
                                      _mm512_sllv_epi16(_mm512_srli_epi16(_mm512_mullo_epi16(v, scale), 4), shift[c]));
            }
        }
        return strays ? _mm512_maskz_mov_epi16(_mm512_testn_epi16_mask(d, outside), out) : out;
    }
};

template <class Op>
constexpr bool kWide = std::is_same_v<Op, WideColourOp> || std::is_same_v<Op, WideTranslucentOp> ||
                       std::is_same_v<Op, WideNibbleOp> || std::is_same_v<Op, WideShadowOp<false>> ||
                       std::is_same_v<Op, WideShadowOp<true>>;
// Whether an effect reads the pixels it covers.
template <class Op>
constexpr bool kReadsTarget = !std::is_same_v<Op, WideColourOp> && !std::is_same_v<Op, WideNibbleOp>;

// Colours and shadows 32 pixels a step, straight from the run's bytes (the
// shadows where g_shadeFormula holds); alpha stays one pixel at a time, its
// tables being too large for registers (and gathers slow on the processors
// we meet); the silhouette is a fill.
struct VectorSpans {
    template <Enc E, class Op>
    static auto Prepare(const Op& op) {
        if constexpr (std::is_same_v<Op, ColourOp> && E == Enc::k16)
            return WideNibbleOp(op);
        else if constexpr (std::is_same_v<Op, ColourOp>)
            return WideColourOp(op);
        else if constexpr (std::is_same_v<Op, TranslucentOp>)
            return WideTranslucentOp(op);
        else if constexpr (std::is_same_v<Op, ShadowOp<false>>)
            return WideShadowOp<false>(op);
        else if constexpr (std::is_same_v<Op, ShadowOp<true>>)
            return WideShadowOp<true>(op);
        else
            return op;
    }

    template <Enc E, bool kMirror, class Op>
    static void Run(const Op& op, typename Op::Pixel* row, int start, int first, int end, const uint8_t* src) {
        if constexpr (std::is_same_v<Op, SilhouetteOp>) {
            std::memset(row + (kMirror ? start - end + 1 : start + first), op.value, size_t(end - first));
        } else if constexpr (!kWide<Op>) {
            ScalarSpans::Run<E, kMirror>(op, row, start, first, end, src);
        } else {
            if constexpr (E == Enc::k16) {
                // Nibble pairs are read from a byte boundary.
                if (first & 1) {
                    ScalarSpans::Run<E, kMirror>(op, row, start, first, first + 1, src);
                    if (++first == end) return;
                }
            }
            for (int i = first; i < end; i += 32) {
                const int m = Min(32, end - i);
                __m512i s = _mm512_setzero_si512();
                if constexpr (Op::kReadsSource) s = SourceWords<E>(src, i, m);
                __mmask32 k = Lanes(m);
                uint16_t* d = row + start + i;
                if constexpr (kMirror) {
                    // Pixel i + 31 - j lands in lane j of the 32 ending at column start - i.
                    if constexpr (Op::kReadsSource) s = Reverse32(s);
                    k = __mmask32(k << (32 - m));
                    d = row + start - i - 31;
                }
                const __m512i under = kReadsTarget<Op> ? _mm512_maskz_loadu_epi16(k, d) : s;
                _mm512_mask_storeu_epi16(d, k, op(s, under));
            }
        }
    }
};

}  // namespace

// 32 bits reversed: bit i to bit 31 - i.
uint32_t Reverse(uint32_t m) {
    m = (m >> 1 & 0x55555555u) | (m & 0x55555555u) << 1;
    m = (m >> 2 & 0x33333333u) | (m & 0x33333333u) << 2;
    m = (m >> 4 & 0x0F0F0F0Fu) | (m & 0x0F0F0F0Fu) << 4;
    return __builtin_bswap32(m);
}

// Word k of a row whose first column is base: the column its lane 0 lands
// on, and its opaque lanes m cut to the clip's sides.
template <bool kMirror, bool kClipX>
[[gnu::always_inline]] inline uint32_t PlaceWord(int base, int k, uint32_t m, const Bounds& c, int& first) {
    first = kMirror ? base - 32 * k - 31 : base + 32 * k;
    if constexpr (kMirror) m = Reverse(m);
    if constexpr (kClipX) {
        const int lo = Min(Max(c.left - first, 0), 32), hi = Min(Max(c.right - first, 0), 32);
        m &= uint32_t(Lanes(hi)) & ~uint32_t(Lanes(lo));
    }
    return m;
}

// Where lane 0 of a word at column first stores; only lanes inside the
// target are touched, however far the word's span reaches past it.
inline uint16_t* WordTarget(uint16_t* line, int first) {
    return reinterpret_cast<uint16_t*>(reinterpret_cast<uintptr_t>(line) + uintptr_t(ptrdiff_t(first) * 2));
}

// A .256 job drawn a word of 32 columns at a time from its frame's rows
// (rle_spans.h): the opaque bits cut to the clip are the store mask, so a
// row costs the same however many runs it has. The same frame placement,
// skew and clip as Draw in rle_walk.h; without kClipX the caller found
// every row inside the clip's sides.
template <bool kMirror, bool kSkew, bool kClipX, class Op>
void DrawWordsIn(const RleJob& j, const Op& op, const Bounds& c, int shift) {
    const int x = j.x, y = j.y, w = j.w, h = j.h;
    const int base0 = (kMirror ? x + w - 1 : x) + shift;
    const int words = j.words;
    // Read once: the stores below could alias the global, so the loop would read it again.
    uint8_t* const bits = g_renderTarget.bits;
    const ptrdiff_t pitch = g_renderTarget.pitch;
    for (int r = Max(0, c.top - y), end = Min(h, c.bottom - y); r < end; ++r) {
        int base = base0;
        if constexpr (kSkew) base -= int((int64_t(r) * j.skew) >> 16);
        uint16_t* line = reinterpret_cast<uint16_t*>(bits + ptrdiff_t(y + r) * pitch);
        for (int k = 0; k < words; ++k) {
            uint32_t m = j.opaque[r * words + k];
            if (!m) continue;
            int first;
            m = PlaceWord<kMirror, kClipX>(base, k, m, c, first);
            if (kClipX && !m) continue;
            __m512i s = _mm512_setzero_si512();
            if constexpr (Op::kReadsSource) {
                s = _mm512_cvtepu8_epi16(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(j.indices + (size_t(r) * words + k) * 32)));
                if constexpr (kMirror) s = Reverse32(s);
            }
            uint16_t* d = WordTarget(line, first);
            const __m512i under = kReadsTarget<Op> ? _mm512_maskz_loadu_epi16(m, d) : s;
            _mm512_mask_storeu_epi16(d, m, op(s, under));
        }
    }
}

// Colours of a .256 job a pair of words at a time by byte look-ups: the
// same placement and clip as DrawWordsIn, for the unskewed colour jobs.
template <bool kMirror, bool kClipX>
KESTRA_VBMI void DrawColourWordPairsIn(const RleJob& j, const ByteRow& colours, const Bounds& c) {
    const int x = j.x, y = j.y, w = j.w, h = j.h;
    const int base = kMirror ? x + w - 1 : x;
    const int words = j.words;
    const __m512i join0 = _mm512_load_si512(kPicks.join[0]), join1 = _mm512_load_si512(kPicks.join[1]);
    const __m512i mirror = _mm512_load_si512(kPicks.mirror);
    uint8_t* const bits = g_renderTarget.bits;
    const ptrdiff_t pitch = g_renderTarget.pitch;
    const uint32_t* const opaque = j.opaque;
    const uint8_t* const indices = j.indices;
    // Word k of a row, its lanes m, from the colours of its 32 indices.
    auto store = [&](uint16_t* line, int k, uint32_t m, __m512i colour) {
        int first;
        m = PlaceWord<kMirror, kClipX>(base, k, m, c, first);
        if (kClipX && !m) return;
        _mm512_mask_storeu_epi16(WordTarget(line, first), m, colour);
    };
    for (int r = Max(0, c.top - y), end = Min(h, c.bottom - y); r < end; ++r) {
        uint16_t* line = reinterpret_cast<uint16_t*>(bits + ptrdiff_t(y + r) * pitch);
        const size_t at = size_t(r) * size_t(words);
        for (int k = 0; k < words; k += 2) {
            const bool two = k + 1 < words;
            const uint32_t m0 = opaque[at + size_t(k)], m1 = two ? opaque[at + size_t(k) + 1] : 0;
            if (!(m0 | m1)) continue;
            __m512i t = _mm512_maskz_loadu_epi8(two ? ~__mmask64(0) : __mmask64(0xFFFFFFFFu), indices + (at + size_t(k)) * 32);
            // Mirrored, lane i of a word is its column 31 - i.
            if constexpr (kMirror) t = _mm512_permutexvar_epi8(mirror, t);
            const __mmask64 upperHalf = _mm512_movepi8_mask(t);
            const __m512i low = LookUpBytes(colours.low, t, upperHalf), high = LookUpBytes(colours.high, t, upperHalf);
            if (m0) store(line, k, m0, _mm512_permutex2var_epi8(low, join0, high));
            if (m1) store(line, k + 1, m1, _mm512_permutex2var_epi8(low, join1, high));
        }
    }
}

KESTRA_VBMI void DrawColourWordPairs(const RleJob& j) {
    Bounds c;
    if (!JobClip(j, c)) return;
    ByteRow colours;
    SplitRow(j.table, colours);
    const bool inside = j.x >= c.left && j.x + j.w <= c.right;
    if (j.mirror)
        inside ? DrawColourWordPairsIn<true, false>(j, colours, c) : DrawColourWordPairsIn<true, true>(j, colours, c);
    else
        inside ? DrawColourWordPairsIn<false, false>(j, colours, c) : DrawColourWordPairsIn<false, true>(j, colours, c);
}

template <bool kMirror, bool kSkew, class Op>
void DrawWords(const RleJob& j, const Op& op) {
    Bounds c;
    if (!JobClip(j, c)) return;
    int shift = 0, lowest = 0, highest = 0;
    if constexpr (kSkew) {
        // The rows lean between the top row's shift and the bottom row's.
        shift = int(int64_t(j.skew) * j.h / 65536);
        const int last = shift - int((int64_t(j.h - 1) * j.skew) >> 16);
        lowest = Min(shift, last);
        highest = Max(shift, last);
    }
    if (j.x + lowest >= c.left && j.x + j.w + highest <= c.right)
        DrawWordsIn<kMirror, kSkew, false>(j, op, c, shift);
    else
        DrawWordsIn<kMirror, kSkew, true>(j, op, c, shift);
}

template <class Op>
void DrawWordsEitherWay(const RleJob& j, const Op& op) {
    if (!j.skewed && !j.mirror) return DrawWords<false, false>(j, op);
    if (!j.skewed) return DrawWords<true, false>(j, op);
    if (j.mirror) return DrawWords<true, true>(j, op);
    DrawWords<false, true>(j, op);
}

void DrawRleJobAvx512(const RleJob& job) {
    if (!ShadeFormulaFits(job)) return DrawRleJobScalar(job);
    if (job.opaque) {
        switch (job.kind) {
            case RleJob::kColour256:
                if (g_vbmi) return DrawColourWordPairs(job);
                return DrawWordsEitherWay(job, WideColourOp(ColourOp{job.table}));
            case RleJob::kTranslucent:
                return DrawWordsEitherWay(job, WideTranslucentOp(TranslucentOp{job.table, job.mask}));
            case RleJob::kShadow:
                return DrawWordsEitherWay(job, WideShadowOp<false>(ShadowOp<false>{job.table, job.shadeLevel}));
            case RleJob::kShadowLowMem:
                return DrawWordsEitherWay(job, WideShadowOp<true>(ShadowOp<true>{job.table, job.shadeLevel}));
            default:
                break;
        }
    }
    DrawJob<VectorSpans>(job);
}

// Lit terrain with byte look-ups: a tile whose lights span at most eight
// light rows has each row's low and high bytes split once into two
// 256-byte tables, and two tile rows (64 texels, one register) are looked
// up together; a pair of rows on one light row, as flat and gently sloping
// land mostly is, costs one look-up, not one per row it could use.
// Per texel of a row pair, the columns' light at or past each step up from
// the tile's lowest row: bit i of up[k] is texel i (row r's 32 then row
// r + 1's) at light row low + k + 1 or more.
KESTRA_VBMI inline __mmask64 AtOrAbove(__m512i a0, __m512i a1, __m512i b0, __m512i b1, __m512i threshold) {
    return __mmask64(_mm512_cmpge_epi32_mask(a0, threshold)) |
           __mmask64(_mm512_cmpge_epi32_mask(a1, threshold)) << 16 |
           __mmask64(_mm512_cmpge_epi32_mask(b0, threshold)) << 32 |
           __mmask64(_mm512_cmpge_epi32_mask(b1, threshold)) << 48;
}

// Light rows a tile may span and still be looked up by bytes; the rows of
// each are split once a tile, so many more would cost more than they save.
constexpr int kByteLevels = 8;

// 32 ints as 32 words, each cut to its low 16 bits.
KESTRA_VBMI inline __m512i Words(__m512i a, __m512i b) {
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(a)), _mm512_cvtepi32_epi16(b), 1);
}

// Light rows of the lanes of a row pair as bytes, from their lights in
// words: the low bytes of the two rows' words shifted down to their rows.
KESTRA_VBMI inline __m512i LightBytes(__m512i a, __m512i b) {
    return _mm512_permutex2var_epi8(_mm512_srli_epi16(a, 9), _mm512_load_si512(kPicks.even), _mm512_srli_epi16(b, 9));
}

template <bool kWords>
KESTRA_VBMI void DrawTerrainByteRowsIn(const TerrainJob& j, const __m512i v[2], const __m512i step[2], int low,
                                       int levels) {
    ByteRow rows[kByteLevels];
    for (int l = 0; l < levels; ++l) SplitRow(j.lightRows + 256 * (low + l), rows[l]);
    const __m512i join0 = _mm512_load_si512(kPicks.join[0]), join1 = _mm512_load_si512(kPicks.join[1]);
    __m512i threshold[kByteLevels - 1];
    if constexpr (!kWords)
        for (int k = 0; k < levels - 1; ++k) threshold[k] = _mm512_set1_epi32((low + k + 1) << 9);
    const __m512i step0 = _mm512_add_epi32(step[0], step[0]), step1 = _mm512_add_epi32(step[1], step[1]);
    __m512i a0 = v[0], a1 = v[1], b0 = _mm512_add_epi32(v[0], step[0]), b1 = _mm512_add_epi32(v[1], step[1]);
    __m512i lightA = Words(a0, a1), lightB = Words(b0, b1);
    const __m512i lightStep = Words(step0, step1);
    // Locals, as the stores could otherwise reach the job for all the compiler knows.
    uint16_t* const target = j.target;
    const ptrdiff_t pitch = j.pitch;
    const uint8_t* const tile = j.tile;
    const int count = j.rows;
    for (int r = 0; r < count; r += 2) {
        // A last single row reads and writes only its own 32.
        const bool pair = r + 1 < count;
        const __mmask64 texels = pair ? ~__mmask64(0) : __mmask64(0xFFFFFFFFu);
        const __m512i t = _mm512_maskz_loadu_epi8(texels, tile + 32 * r);
        const __mmask64 upperHalf = _mm512_movepi8_mask(t);
        // at[k]: the texels on light row low + k exactly.
        __mmask64 rest = texels;
        __m512i lowBytes = _mm512_setzero_si512(), highBytes = _mm512_setzero_si512();
        __m512i level = _mm512_setzero_si512();
        if (kWords && levels > 1) level = LightBytes(lightA, lightB);
        for (int k = 0; k < levels; ++k) {
            __mmask64 at;
            if constexpr (kWords) {
                at = k + 1 < levels ? rest & _mm512_cmpeq_epi8_mask(level, _mm512_set1_epi8(char(low + k))) : rest;
                rest &= ~at;
            } else {
                const __mmask64 above = k + 1 < levels ? AtOrAbove(a0, a1, b0, b1, threshold[k]) : 0;
                at = rest & ~above;
                rest &= above;
            }
            if (!at) continue;
            lowBytes = _mm512_mask_mov_epi8(lowBytes, at, LookUpBytes(rows[k].low, t, upperHalf));
            highBytes = _mm512_mask_mov_epi8(highBytes, at, LookUpBytes(rows[k].high, t, upperHalf));
            if (!rest) break;
        }
        _mm512_storeu_si512(target + r * pitch, _mm512_permutex2var_epi8(lowBytes, join0, highBytes));
        if (pair) _mm512_storeu_si512(target + (r + 1) * pitch, _mm512_permutex2var_epi8(lowBytes, join1, highBytes));
        if constexpr (kWords) {
            lightA = _mm512_add_epi16(lightA, lightStep);
            lightB = _mm512_add_epi16(lightB, lightStep);
        } else {
            a0 = _mm512_add_epi32(a0, step0);
            a1 = _mm512_add_epi32(a1, step1);
            b0 = _mm512_add_epi32(b0, step0);
            b1 = _mm512_add_epi32(b1, step1);
        }
    }
}


KESTRA_VBMI bool DrawTerrainByteRows(const TerrainJob& j, const __m512i v[2], const __m512i step[2]) {
    if (j.rows <= 0) return true;
    const __m512i more = _mm512_set1_epi32(j.rows - 1);
    // Each column's light moves one way down the tile: its ends bound it.
    const __m512i last0 = _mm512_add_epi32(v[0], _mm512_mullo_epi32(step[0], more));
    const __m512i last1 = _mm512_add_epi32(v[1], _mm512_mullo_epi32(step[1], more));
    const __m512i lo = _mm512_min_epi32(_mm512_min_epi32(v[0], v[1]), _mm512_min_epi32(last0, last1));
    const __m512i hi = _mm512_max_epi32(_mm512_max_epi32(v[0], v[1]), _mm512_max_epi32(last0, last1));
    const int low = _mm512_reduce_min_epi32(lo) >> 9, high = _mm512_reduce_max_epi32(hi) >> 9;
    const int levels = high - low + 1;
    if (levels > kByteLevels) return false;
    // Lights below 128 rows fit words, a level then one compare of bytes.
    if (high < 128)
        DrawTerrainByteRowsIn<true>(j, v, step, low, levels);
    else
        DrawTerrainByteRowsIn<false>(j, v, step, low, levels);
    return true;
}

// Lit terrain: a row whose columns fall on at most four light rows is
// looked up in registers, a row at a time for each; a row spread wider goes
// one pixel at a time.
// A tile whose lights span one or two rows over all its pixels (the usual
// gentle slope) loads those rows once, not once a row.
static bool DrawTerrainFewLights(const TerrainJob& j, const __m512i v[2], const __m512i step[2]) {
    if (j.rows <= 0) return true;
    const __m512i more = _mm512_set1_epi32(j.rows - 1);
    const __m512i first0 = _mm512_srai_epi32(v[0], 9), first1 = _mm512_srai_epi32(v[1], 9);
    // Each column's light moves one way down the tile: its ends bound it.
    const __m512i last0 = _mm512_srai_epi32(_mm512_add_epi32(v[0], _mm512_mullo_epi32(step[0], more)), 9);
    const __m512i last1 = _mm512_srai_epi32(_mm512_add_epi32(v[1], _mm512_mullo_epi32(step[1], more)), 9);
    const int low = _mm512_reduce_min_epi32(
        _mm512_min_epi32(_mm512_min_epi32(first0, first1), _mm512_min_epi32(last0, last1)));
    const int high = _mm512_reduce_max_epi32(
        _mm512_max_epi32(_mm512_max_epi32(first0, first1), _mm512_max_epi32(last0, last1)));
    if (high - low > 1) return false;
    const ColourRow lower(j.lightRows + 256 * low), upper(j.lightRows + 256 * high);
    __m512i a = v[0], b = v[1];
    const __m512i threshold = _mm512_set1_epi32(high << 9);
    for (int r = 0; r < j.rows; ++r) {
        const __m512i texel =
            _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(j.tile + 32 * r)));
        __m512i colour = lower[texel];
        if (high != low) {
            const __mmask32 up = __mmask32(_mm512_cmpge_epi32_mask(a, threshold)) |
                                 __mmask32(_mm512_cmpge_epi32_mask(b, threshold)) << 16;
            colour = _mm512_mask_blend_epi16(up, colour, upper[texel]);
            a = _mm512_add_epi32(a, step[0]);
            b = _mm512_add_epi32(b, step[1]);
        }
        _mm512_storeu_si512(j.target + r * j.pitch, colour);
    }
    return true;
}

void DrawTerrainJobAvx512(const TerrainJob& j) {
    alignas(64) int value[32];
    __m512i v[2], step[2];
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int h = 0; h < 2; ++h) {
        const __m512i column = _mm512_add_epi32(lane, _mm512_set1_epi32(16 * h));
        const __m512i top = _mm512_add_epi32(_mm512_set1_epi32(j.top), _mm512_mullo_epi32(column, _mm512_set1_epi32(j.dTop)));
        const __m512i bottom =
            _mm512_add_epi32(_mm512_set1_epi32(j.bottom), _mm512_mullo_epi32(column, _mm512_set1_epi32(j.dBottom)));
        // A 32nd rounded toward zero, as the plain loop divides.
        const __m512i spread = _mm512_sub_epi32(bottom, top);
        step[h] = _mm512_srai_epi32(
            _mm512_add_epi32(spread, _mm512_and_si512(_mm512_srai_epi32(spread, 31), _mm512_set1_epi32(31))), 5);
        v[h] = _mm512_add_epi32(_mm512_add_epi32(top, _mm512_set1_epi32(256)),
                                _mm512_mullo_epi32(_mm512_set1_epi32(j.skipped), step[h]));
    }
    if (g_vbmi ? DrawTerrainByteRows(j, v, step) : DrawTerrainFewLights(j, v, step)) return;
    for (int r = 0; r < j.rows; ++r) {
        const uint8_t* t = j.tile + 32 * r;
        uint16_t* d = j.target + r * j.pitch;
        const __m512i light0 = _mm512_srai_epi32(v[0], 9), light1 = _mm512_srai_epi32(v[1], 9);
        const int low = _mm512_reduce_min_epi32(_mm512_min_epi32(light0, light1));
        const int high = _mm512_reduce_max_epi32(_mm512_max_epi32(light0, light1));
        if (high - low <= 3) {
            const __m512i texel = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t)));
            const __m512i rows = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(light0)),
                                                    _mm512_cvtepi32_epi16(light1), 1);
            __m512i colour = ColourRow(j.lightRows + 256 * low)[texel];
            for (int l = low + 1; l <= high; ++l)
                colour = _mm512_mask_blend_epi16(_mm512_cmpeq_epi16_mask(rows, _mm512_set1_epi16(short(l))), colour,
                                                 ColourRow(j.lightRows + 256 * l)[texel]);
            _mm512_storeu_si512(d, colour);
        } else {
            _mm512_store_si512(value, v[0]);
            _mm512_store_si512(value + 16, v[1]);
            for (int i = 0; i < 32; ++i) d[i] = j.lightRows[(value[i] >> 9) * 256 + t[i]];
        }
        v[0] = _mm512_add_epi32(v[0], step[0]);
        v[1] = _mm512_add_epi32(v[1], step[1]);
    }
}

// Cut cells: a row of 32 columns at a time, each lane its own texel fetched
// by a gather; a lane whose column does not cover the row keeps its pixel
// and its steps. Lights within two rows over the whole cell (the usual
// gentle slope) are looked up in registers, others gathered too.
template <bool kFewLights>
void DrawCutRows(CutTerrainJob& j, const uint8_t* tile, int low, int high) {
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i low8 = _mm512_set1_epi32(0xFF), low16 = _mm512_set1_epi32(0xFFFF);
    // A gathered colour is read as the pair it starts, or ends when it is the last.
    const __m512i lastPair = _mm512_set1_epi32(j.colours - 2);
    const __m512i threshold = _mm512_set1_epi32((low + 1) << 9);
    const ColourRow lower(j.lightRows + 256 * low), upper(j.lightRows + 256 * high);
    const __m512i first0 = _mm512_loadu_si512(j.first), first1 = _mm512_loadu_si512(j.first + 16);
    const __m512i end0 = _mm512_loadu_si512(j.end), end1 = _mm512_loadu_si512(j.end + 16);
    const __m512i step0 = _mm512_loadu_si512(j.step), step1 = _mm512_loadu_si512(j.step + 16);
    const __m512i texStep0 = _mm512_loadu_si512(j.texStep), texStep1 = _mm512_loadu_si512(j.texStep + 16);
    __m512i value0 = _mm512_loadu_si512(j.value), value1 = _mm512_loadu_si512(j.value + 16);
    __m512i texture0 = _mm512_loadu_si512(j.texture), texture1 = _mm512_loadu_si512(j.texture + 16);
    const __m512i column0 = lane, column1 = _mm512_add_epi32(lane, _mm512_set1_epi32(16));
    auto texel = [&](__mmask16 on, __m512i texture, __m512i column) {
        const __m512i at = _mm512_add_epi32(_mm512_slli_epi32(_mm512_srai_epi32(texture, 16), 5), column);
        return _mm512_and_si512(_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), on, at, tile, 1), low8);
    };
    auto gathered = [&](__mmask16 on, __m512i value, __m512i t) {
        const __m512i index = _mm512_add_epi32(_mm512_slli_epi32(_mm512_srai_epi32(value, 9), 8), t);
        const __m512i pair = _mm512_min_epi32(index, lastPair);
        const __m512i colour = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), on, pair, j.lightRows, 2);
        return _mm512_mask_srli_epi32(_mm512_and_si512(colour, low16), _mm512_cmpneq_epi32_mask(index, pair), colour,
                                      16);
    };
    for (int r = j.rowsFrom; r < j.rowsTo; ++r) {
        const __m512i row = _mm512_set1_epi32(r);
        const __mmask16 on0 = _mm512_cmple_epi32_mask(first0, row) & _mm512_cmpgt_epi32_mask(end0, row);
        const __mmask16 on1 = _mm512_cmple_epi32_mask(first1, row) & _mm512_cmpgt_epi32_mask(end1, row);
        const __mmask32 store = __mmask32(on0) | __mmask32(on1) << 16;
        if (!store) continue;
        const __m512i t0 = texel(on0, texture0, column0), t1 = texel(on1, texture1, column1);
        __m512i colour;
        if constexpr (kFewLights) {
            const __m512i t = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(t0)),
                                                 _mm512_cvtepi32_epi16(t1), 1);
            const __mmask32 up = __mmask32(_mm512_cmpge_epi32_mask(value0, threshold)) |
                                 __mmask32(_mm512_cmpge_epi32_mask(value1, threshold)) << 16;
            colour = _mm512_mask_blend_epi16(up, lower[t], upper[t]);
        } else {
            colour = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(gathered(on0, value0, t0))),
                                        _mm512_cvtepi32_epi16(gathered(on1, value1, t1)), 1);
        }
        _mm512_mask_storeu_epi16(j.target + r * j.pitch, store, colour);
        value0 = _mm512_mask_add_epi32(value0, on0, value0, step0);
        value1 = _mm512_mask_add_epi32(value1, on1, value1, step1);
        texture0 = _mm512_mask_add_epi32(texture0, on0, texture0, texStep0);
        texture1 = _mm512_mask_add_epi32(texture1, on1, texture1, texStep1);
    }
}

// Cut cells with byte permutes (VBMI), two target rows (64 lanes) a step.
// A lane's texel comes from the four tile rows (128 bytes) holding its tile
// row, so a pair costs one permute per group of four rows it touches, not a
// gather per lane. Colours come from byte look-ups when the cell spans few
// light rows, else from gathers. Each column's tile row and light are taken
// from their value at the first row plus the row's distance times the step,
// which is what stepping them row by row gives, and lets every lane step
// alike whether its column covers the row or not.
struct CutPicks {
    alignas(64) uint8_t texRow[64], column[64];
    constexpr CutPicks() : texRow(), column() {
        for (int i = 0; i < 64; ++i) {
            // Byte 2 of dword i & 31 of a register pair: its tile row.
            texRow[i] = uint8_t(4 * (i & 31) + 2);
            column[i] = uint8_t(i & 31);
        }
    }
};
constexpr CutPicks kCutPicks;

// Each column's value at row r of a 32-bit field starting at its first row.
KESTRA_VBMI inline __m512i AtRow(const int* start, const int* first, const int* step, int r, int h) {
    const __m512i rows = _mm512_sub_epi32(_mm512_set1_epi32(r), _mm512_loadu_si512(first + 16 * h));
    return _mm512_add_epi32(_mm512_loadu_si512(start + 16 * h),
                            _mm512_mullo_epi32(rows, _mm512_loadu_si512(step + 16 * h)));
}

template <bool kByteColours>
KESTRA_VBMI void DrawCutPairs(const CutTerrainJob& j, int low, int levels) {
    const __m512i texRowPick = _mm512_load_si512(kCutPicks.texRow);
    const __m512i column = _mm512_load_si512(kCutPicks.column);
    const __m512i levelPick = _mm512_load_si512(kPicks.even);
    const __m512i first = Words(_mm512_loadu_si512(j.first), _mm512_loadu_si512(j.first + 16));
    // A column clipped away may end before its first row: none of its rows.
    const __m512i length = _mm512_max_epi16(
        _mm512_sub_epi16(Words(_mm512_loadu_si512(j.end), _mm512_loadu_si512(j.end + 16)), first),
        _mm512_setzero_si512());
    // Rows from a column's first, unsigned, fall below its length only on its rows.
    auto on = [&](int r) { return _mm512_cmplt_epu16_mask(_mm512_sub_epi16(_mm512_set1_epi16(short(r)), first), length); };
    const int from = j.rowsFrom;
    __m512i texA0 = AtRow(j.texture, j.first, j.texStep, from, 0), texA1 = AtRow(j.texture, j.first, j.texStep, from, 1);
    const __m512i texStep0 = _mm512_loadu_si512(j.texStep), texStep1 = _mm512_loadu_si512(j.texStep + 16);
    __m512i texB0 = _mm512_add_epi32(texA0, texStep0), texB1 = _mm512_add_epi32(texA1, texStep1);
    const __m512i texPair0 = _mm512_add_epi32(texStep0, texStep0), texPair1 = _mm512_add_epi32(texStep1, texStep1);
    __m512i valA0 = AtRow(j.value, j.first, j.step, from, 0), valA1 = AtRow(j.value, j.first, j.step, from, 1);
    const __m512i step0 = _mm512_loadu_si512(j.step), step1 = _mm512_loadu_si512(j.step + 16);
    // Light as words (the byte path keeps lights below 128 rows, so under 65536).
    __m512i lightA = Words(valA0, valA1), lightB = _mm512_add_epi16(lightA, Words(step0, step1));
    const __m512i lightPair = _mm512_add_epi16(Words(step0, step1), Words(step0, step1));
    __m512i valB0 = _mm512_add_epi32(valA0, step0), valB1 = _mm512_add_epi32(valA1, step1);
    const __m512i valPair0 = _mm512_add_epi32(step0, step0), valPair1 = _mm512_add_epi32(step1, step1);

    ByteRow rows[kByteColours ? kByteLevels : 1];
    if constexpr (kByteColours)
        for (int l = 0; l < levels; ++l) SplitRow(j.lightRows + 256 * (low + l), rows[l]);
    const __m512i join0 = _mm512_load_si512(kPicks.join[0]), join1 = _mm512_load_si512(kPicks.join[1]);
    const __m512i lastPair = _mm512_set1_epi32(j.colours - 2);
    const uint8_t* const tile = j.tile;
    const uint16_t* const lightRows = j.lightRows;
    uint16_t* const target = j.target;
    const ptrdiff_t pitch = j.pitch;
    const __mmask64 upperRow = ~__mmask64(0) << 32;
    for (int r = from, to = j.rowsTo; r < to; r += 2) {
        const __mmask32 onA = on(r), onB = r + 1 < to ? on(r + 1) : 0;
        const __mmask64 lanes = __mmask64(onA) | __mmask64(onB) << 32;
        if (lanes) {
            // Tile rows, then each lane's byte among the four rows of its group.
            const __m512i texRow = _mm512_mask_mov_epi8(_mm512_permutex2var_epi8(texA0, texRowPick, texA1), upperRow,
                                                        _mm512_permutex2var_epi8(texB0, texRowPick, texB1));
            const __m512i index =
                _mm512_ternarylogic_epi32(_mm512_slli_epi16(texRow, 5), _mm512_set1_epi8(0x60), column, 0xEA);
            __m512i texel = _mm512_setzero_si512();
            __mmask64 rest = lanes;
            for (int g = 0; g < 8; ++g) {
                const __mmask64 above = g < 7 ? _mm512_cmpge_epu8_mask(texRow, _mm512_set1_epi8(char(4 * g + 4))) : 0;
                const __mmask64 at = rest & ~above;
                rest &= above;
                if (at) {
                    const __m512i* q = reinterpret_cast<const __m512i*>(tile + 128 * g);
                    texel = _mm512_mask_mov_epi8(texel, at,
                                                 _mm512_permutex2var_epi8(_mm512_loadu_si512(q), index,
                                                                          _mm512_loadu_si512(q + 1)));
                }
                if (!rest) break;
            }
            __m512i colourA, colourB;
            if constexpr (kByteColours) {
                const __m512i level = _mm512_permutex2var_epi8(_mm512_srli_epi16(lightA, 9), levelPick,
                                                               _mm512_srli_epi16(lightB, 9));
                const __mmask64 upperHalf = _mm512_movepi8_mask(texel);
                __m512i lowBytes = _mm512_setzero_si512(), highBytes = _mm512_setzero_si512();
                rest = lanes;
                for (int l = 0; l < levels; ++l) {
                    const __mmask64 at = rest & _mm512_cmpeq_epi8_mask(level, _mm512_set1_epi8(char(low + l)));
                    if (!at) continue;
                    rest &= ~at;
                    lowBytes = _mm512_mask_mov_epi8(lowBytes, at, LookUpBytes(rows[l].low, texel, upperHalf));
                    highBytes = _mm512_mask_mov_epi8(highBytes, at, LookUpBytes(rows[l].high, texel, upperHalf));
                    if (!rest) break;
                }
                colourA = _mm512_permutex2var_epi8(lowBytes, join0, highBytes);
                colourB = _mm512_permutex2var_epi8(lowBytes, join1, highBytes);
            } else {
                // A gathered colour is read as the pair it starts, or ends when it is the last.
                auto gathered = [&](__mmask16 k, __m512i value, __m512i t) {
                    const __m512i index = _mm512_add_epi32(_mm512_slli_epi32(_mm512_srai_epi32(value, 9), 8), t);
                    const __m512i pair = _mm512_min_epi32(index, lastPair);
                    const __m512i colour =
                        _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), k, pair, lightRows, 2);
                    return _mm512_mask_srli_epi32(_mm512_and_si512(colour, _mm512_set1_epi32(0xFFFF)),
                                                  _mm512_cmpneq_epi32_mask(index, pair), colour, 16);
                };
                // The quarter's lane is an immediate of the instruction.
                const __m512i t0 = _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(texel, 0));
                const __m512i t1 = _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(texel, 1));
                const __m512i t2 = _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(texel, 2));
                const __m512i t3 = _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(texel, 3));
                colourA = Words(gathered(__mmask16(onA), valA0, t0), gathered(__mmask16(onA >> 16), valA1, t1));
                colourB = Words(gathered(__mmask16(onB), valB0, t2), gathered(__mmask16(onB >> 16), valB1, t3));
            }
            if (onA) _mm512_mask_storeu_epi16(target + r * pitch, onA, colourA);
            if (onB) _mm512_mask_storeu_epi16(target + (r + 1) * pitch, onB, colourB);
        }
        texA0 = _mm512_add_epi32(texA0, texPair0), texA1 = _mm512_add_epi32(texA1, texPair1);
        texB0 = _mm512_add_epi32(texB0, texPair0), texB1 = _mm512_add_epi32(texB1, texPair1);
        if constexpr (kByteColours) {
            lightA = _mm512_add_epi16(lightA, lightPair), lightB = _mm512_add_epi16(lightB, lightPair);
        } else {
            valA0 = _mm512_add_epi32(valA0, valPair0), valA1 = _mm512_add_epi32(valA1, valPair1);
            valB0 = _mm512_add_epi32(valB0, valPair0), valB1 = _mm512_add_epi32(valB1, valPair1);
        }
    }
}

void DrawCutTerrainJobAvx512(CutTerrainJob& j) {
    // Each column's light moves one way down it: its ends bound it.
    __m512i lowest = _mm512_set1_epi32(j.colours), highest = _mm512_set1_epi32(-1);
    for (int h = 0; h < 2; ++h) {
        const __m512i first = _mm512_loadu_si512(j.first + 16 * h), end = _mm512_loadu_si512(j.end + 16 * h);
        const __mmask16 on = _mm512_cmplt_epi32_mask(first, end);
        const __m512i top = _mm512_loadu_si512(j.value + 16 * h);
        const __m512i rows = _mm512_sub_epi32(_mm512_sub_epi32(end, first), _mm512_set1_epi32(1));
        const __m512i bottom = _mm512_add_epi32(top, _mm512_mullo_epi32(_mm512_loadu_si512(j.step + 16 * h), rows));
        lowest = _mm512_mask_min_epi32(lowest, on, lowest, _mm512_srai_epi32(_mm512_min_epi32(top, bottom), 9));
        highest = _mm512_mask_max_epi32(highest, on, highest, _mm512_srai_epi32(_mm512_max_epi32(top, bottom), 9));
    }
    const int low = _mm512_reduce_min_epi32(lowest), high = _mm512_reduce_max_epi32(highest);
    if (high < 0) return;
    // The pairs keep rows in words.
    if (g_vbmi && j.rowsTo < 32768) {
        // Light words hold rows below 128 only.
        if (high - low < kByteLevels && high < 128)
            DrawCutPairs<true>(j, low, high - low + 1);
        else
            DrawCutPairs<false>(j, 0, 0);
        return;
    }
    // Four-byte gathers of the last texels read three bytes on.
    alignas(64) uint8_t tile[1024 + 64];
    std::memcpy(tile, j.tile, 1024);
    std::memset(tile + 1024, 0, 64);
    if (high - low <= 1)
        DrawCutRows<true>(j, tile, low, high);
    else
        DrawCutRows<false>(j, tile, 0, 0);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else  // no AVX-512 build on this processor family

bool RleAvx512Supported() { return false; }
void DrawRleJobAvx512(const RleJob& job) { DrawRleJobScalar(job); }
void DrawTerrainJobAvx512(const TerrainJob& job) { DrawTerrainJobScalar(job); }
void DrawCutTerrainJobAvx512(CutTerrainJob& job) { DrawCutTerrainJobScalar(job); }

#endif
