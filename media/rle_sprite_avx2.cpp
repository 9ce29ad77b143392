// The AVX2 build of the run-length blitters: the code walk of rle_walk.h
// compiled for AVX2, 16 pixels a step for the .16 colours (byte shuffles)
// and the shadows (computed by g_shadeFormula). AVX2 has no masked word
// stores, so a run's last few pixels (fewer than 16) go one at a time. The
// colour rows and alpha tables are too large for its shuffles and gathers
// are slow on the processors we meet, so those effects stay one pixel at a
// time. Only reached when RleAvx2Supported() says the processor has AVX2.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "media/rle_job.h"
#include "media/rle_spans.h"
#include "media/video.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTRA_RLE_AVX2 1
#include <immintrin.h>
#endif

#if KESTRA_RLE_AVX2

bool RleAvx2Supported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// Everything from here to the end is compiled for AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "media/rle_walk.h"

namespace {

__m256i Reverse16(__m256i v) {
    const __m256i swap = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10,
                                          11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    return _mm256_permute2x128_si256(_mm256_shuffle_epi8(v, swap), v, 0x01);
}

// .16 frames: the 16 colours' low and high bytes as two byte shuffles.
struct WideNibbleOp : ColourOp {
    __m256i low, high;
    explicit WideNibbleOp(const ColourOp& op) : ColourOp(op) {
        alignas(16) uint8_t lo[16], hi[16];
        for (int i = 0; i < 16; ++i) lo[i] = uint8_t(op.row[i]), hi[i] = uint8_t(op.row[i] >> 8);
        low = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(lo)));
        high = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(hi)));
    }
    using ColourOp::operator();
    __m256i operator()(__m256i s, __m256i) const {
        // s holds nibbles 0..15 in the low byte of each word.
        return _mm256_or_si256(_mm256_and_si256(_mm256_shuffle_epi8(low, s), _mm256_set1_epi16(0xFF)),
                               _mm256_slli_epi16(_mm256_shuffle_epi8(high, s), 8));
    }
};

// The shadows computed by g_shadeFormula.
template <bool kLowMemory>
struct WideShadowOp : ShadowOp<kLowMemory> {
    __m256i mask[3], scale, outside, scaleHigh;
    __m128i shift[3];
    bool inPlace;  // see ShadeInPlace
    explicit WideShadowOp(const ShadowOp<kLowMemory>& op) : ShadowOp<kLowMemory>(op) {
        const ShadeFormula& f = g_shadeFormula;
        for (int c = 0; c < 3; ++c) {
            mask[c] = _mm256_set1_epi16(short(f.mask[c]));
            shift[c] = _mm_cvtsi32_si128(f.shift[c]);
        }
        scale = _mm256_set1_epi16(short(16 - op.levelIndex));
        scaleHigh = _mm256_set1_epi16(short((16 - op.levelIndex) << 12));
        outside = _mm256_set1_epi16(short(~(f.mask[0] | f.mask[1] | f.mask[2])));
        inPlace = ShadeInPlace(f, op.levelIndex);
    }
    using ShadowOp<kLowMemory>::operator();
    __m256i operator()(__m256i, __m256i d) const {
        if constexpr (kLowMemory) d = _mm256_or_si256(_mm256_and_si256(d, _mm256_set1_epi16(~7)), _mm256_set1_epi16(4));
        __m256i out = _mm256_setzero_si256();
        if (inPlace) {
            for (int c = 0; c < 3; ++c)
                out = _mm256_or_si256(out, _mm256_and_si256(_mm256_mulhi_epu16(_mm256_and_si256(d, mask[c]), scaleHigh),
                                                            mask[c]));
        } else {
            for (int c = 0; c < 3; ++c) {
                const __m256i v = _mm256_srl_epi16(_mm256_and_si256(d, mask[c]), shift[c]);
                out = _mm256_or_si256(out,
                                      _mm256_sll_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(v, scale), 4), shift[c]));
            }
        }
        const __m256i clean = _mm256_cmpeq_epi16(_mm256_and_si256(d, outside), _mm256_setzero_si256());
        return _mm256_and_si256(out, clean);
    }
};

// Pixels i .. i + 15 of a run as 16 words.
template <Enc E>
__m256i SourceWords(const uint8_t* src, int i) {
    if constexpr (E == Enc::k256) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    } else if constexpr (E == Enc::kA16) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i));
    } else {
        // i is even: 8 bytes from byte i / 2 on, two pixels a byte, low nibble first.
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i / 2));
        const __m128i low = _mm_and_si128(b, _mm_set1_epi8(15));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(b, 4), _mm_set1_epi8(15));
        return _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(low, high));
    }
}

template <class Op>
constexpr bool kWide =
    std::is_same_v<Op, WideNibbleOp> || std::is_same_v<Op, WideShadowOp<false>> || std::is_same_v<Op, WideShadowOp<true>>;

struct VectorSpans {
    template <Enc E, class Op>
    static auto Prepare(const Op& op) {
        if constexpr (std::is_same_v<Op, ColourOp> && E == Enc::k16)
            return WideNibbleOp(op);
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
            int i = first;
            for (; end - i >= 16; i += 16) {
                __m256i s = _mm256_setzero_si256();
                if constexpr (Op::kReadsSource) s = SourceWords<E>(src, i);
                uint16_t* d = row + start + i;
                if constexpr (kMirror) {
                    // Pixel i + 15 - j lands in lane j of the 16 ending at column start - i.
                    if constexpr (Op::kReadsSource) s = Reverse16(s);
                    d = row + start - i - 15;
                }
                const __m256i under = Op::kReadsSource ? s : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), op(s, under));
            }
            if (i < end) ScalarSpans::Run<E, kMirror>(op, row, start, i, end, src);
        }
    }
};

}  // namespace

void DrawRleJobAvx2(const RleJob& job) {
    if (!ShadeFormulaFits(job)) return DrawRleJobScalar(job);
    DrawJob<VectorSpans>(job);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else  // no AVX2 build on this processor family

bool RleAvx2Supported() { return false; }
void DrawRleJobAvx2(const RleJob& job) { DrawRleJobScalar(job); }

#endif
