// The vector build of the run-length blitters: the code walk of rle_walk.h
// compiled for AVX-512 (F, BW, VL), sixteen pixels a step. Colours come from
// gathers, tails and mirrored runs from masked loads and stores, so a run
// never touches a pixel or a source byte outside itself. Only reached when
// RleVectorSupported() says the processor has the instructions.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "media/rle_job.h"
#include "media/rle_spans.h"
#include "media/video.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTRA_RLE_AVX512 1
#include <immintrin.h>
#endif

#if KESTRA_RLE_AVX512

bool RleVectorSupported() {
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

template <class Op>
constexpr bool kWide =
    std::is_same_v<Op, WideColourOp> || std::is_same_v<Op, WideTranslucentOp> || std::is_same_v<Op, WideNibbleOp>;

// Colour look-ups 32 pixels a step, straight from the run's bytes; the
// effects that index the large shade tables stay one pixel at a time (a
// gather is no faster on the processors we meet), and the silhouette is a
// fill.
struct VectorSpans {
    template <Enc E, class Op>
    static auto Prepare(const Op& op) {
        if constexpr (std::is_same_v<Op, ColourOp> && E == Enc::k16)
            return WideNibbleOp(op);
        else if constexpr (std::is_same_v<Op, ColourOp>)
            return WideColourOp(op);
        else if constexpr (std::is_same_v<Op, TranslucentOp>)
            return WideTranslucentOp(op);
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
                __m512i s = SourceWords<E>(src, i, m);
                __mmask32 k = Lanes(m);
                uint16_t* d = row + start + i;
                if constexpr (kMirror) {
                    // Pixel i + 31 - j lands in lane j of the 32 ending at column start - i.
                    s = Reverse32(s);
                    k = __mmask32(k << (32 - m));
                    d = row + start - i - 31;
                }
                const __m512i under = std::is_same_v<Op, WideTranslucentOp> ? _mm512_maskz_loadu_epi16(k, d) : s;
                _mm512_mask_storeu_epi16(d, k, op(s, under));
            }
        }
    }
};

}  // namespace

void DrawRleJobVector(const RleJob& job) { DrawJob<VectorSpans>(job); }

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else  // no AVX-512 build on this processor family

bool RleVectorSupported() { return false; }
void DrawRleJobVector(const RleJob& job) { DrawRleJobScalar(job); }

#endif
