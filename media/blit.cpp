/*
 * Draws clipped rectangles of 16-bit and 8-bit pictures into g_renderTarget. Each public blit
 * passes BlitRows a function for one row; BlitRows clips the rectangle, finds the first source and
 * target rows and calls that function for every visible row. The keyed copy exists in several
 * builds that give the same pixels: BestKeyedRow picks one on first use and keeps it, while
 * KeyedRowPaths lists those this processor can run.
 */
#include "media/blit.h"

#include <algorithm>
#include <cstring>

#include "media/draw_list.h"
#include "media/video.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// 64-bit x86 always has SSE2, so KeyedRowSse2 needs neither a target attribute nor a processor
// check. The wider builds need both, as running them on a processor without those instructions
// would crash.
#define KESTRA_BLIT_X86 1
#include <immintrin.h>
#endif

namespace {

// The keyed copy as a blend: a pixel is the source's unless that is 0, and
// a zero source lets the mask keep the target's (s | (d & (s == 0))), so a
// whole vector is stored at once; AVX-512 stores under the mask instead.
// The SSE2 and AVX2 builds do a row's last few pixels one at a time.
void KeyedRowScalar(uint16_t* d, const uint16_t* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (s[i]) d[i] = s[i];
}

#if KESTRA_BLIT_X86
void KeyedRowSse2(uint16_t* d, const uint16_t* s, size_t n) {
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        // Lanes become 0xFFFF where the source is 0, else 0. Source {5, 0} over target {7, 9}
        // gives keep {0, 0xFFFF} and stores {5, 9}.
        const __m128i keep = _mm_cmpeq_epi16(src, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(src, _mm_and_si128(dst, keep)));
    }
    KeyedRowScalar(d + i, s + i, n - i);
}

__attribute__((target("avx2"))) void KeyedRowAvx2(uint16_t* d, const uint16_t* s, size_t n) {
    const __m256i zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i dst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i keep = _mm256_cmpeq_epi16(src, zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_or_si256(src, _mm256_and_si256(dst, keep)));
    }
    // Fewer than 16 pixels remain. A row of 29 is done as 16 here, 8 in the SSE2 loop and 5 in the
    // scalar one.
    KeyedRowSse2(d + i, s + i, n - i);
}

// A masked store: the target is not even read, and the tail is one more
// masked store.
__attribute__((target("avx512f,avx512bw"))) void KeyedRowAvx512(uint16_t* d, const uint16_t* s, size_t n) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m512i src = _mm512_loadu_si512(s + i);
        _mm512_mask_storeu_epi16(d + i, _mm512_test_epi16_mask(src, src), src);
    }
    if (i < n) {
        // Between 1 and 31 pixels remain, one mask bit for each: 3 left gives (1 << 3) - 1 =
        // 0b111. The masked load does not touch memory past the row and zeroes the other lanes, so
        // the test below leaves them out of the store too.
        const __mmask32 tail = __mmask32((uint64_t{1} << (n - i)) - 1);
        const __m512i src = _mm512_maskz_loadu_epi16(tail, s + i);
        _mm512_mask_storeu_epi16(d + i, _mm512_test_epi16_mask(src, src), src);
    }
}

bool HasAvx2() {
    // Fills in the processor data that the next line reads, which start-up code could otherwise
    // reach too early.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
bool HasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}
#endif

using KeyedRow = void (*)(uint16_t*, const uint16_t*, size_t);

// Chosen on first use: a blit from another file's start-up code must not
// find it unset.
KeyedRow BestKeyedRow() {
#if KESTRA_BLIT_X86
    // The widest build is tested for first. KeyedRowPaths must list the builds in the opposite
    // order, so that its last entry stays the one chosen here.
    static const KeyedRow best = HasAvx512() ? KeyedRowAvx512 : HasAvx2() ? KeyedRowAvx2 : KeyedRowSse2;
#else
    static const KeyedRow best = KeyedRowScalar;
#endif
    return best;
}

// Walks the rows of the clipped rectangle; row(dst, src, w) does one row.
template <class Src, class Row>
void BlitRows(int x, int y, int srcLeft, int srcTop, int srcRight, int srcBottom, const Src* pixels, int width,
              int height, bool bottomUp, Row row) {
    if (!pixels || !g_renderTarget.bits || width <= 0 || height <= 0 || SuppressDirectDraw()) return;
    // A source rectangle reaching past the picture must not read past it.
    if (srcLeft < 0) x -= srcLeft, srcLeft = 0;
    if (srcTop < 0) y -= srcTop, srcTop = 0;
    srcRight = std::min(srcRight, width);
    srcBottom = std::min(srcBottom, height);

    // A clip left wider than the target must not let a row leave it.
    const int left = std::max(g_clipRect.left, 0), top = std::max(g_clipRect.top, 0);
    const int right = std::min(g_clipRect.right, g_renderTarget.width);
    const int bottom = std::min(g_clipRect.bottom, g_renderTarget.height);

    int w = srcRight - srcLeft, h = srcBottom - srcTop;
    // x changes last because the other two steps need its old value. With left 0, x -3, srcLeft 0
    // and w 10, the row becomes w 7, srcLeft 3, x 0.
    if (x < left) w -= left - x, srcLeft += left - x, x = left;
    if (y < top) h -= top - y, srcTop += top - y, y = top;
    if (x + w >= right) w = right - x;
    if (y + h >= bottom) h = bottom - y;
    // Must come before the pointers are formed: a rectangle wholly outside the clip or the picture
    // leaves w or h zero or negative.
    if (w <= 0 || h <= 0) return;

    // The pitch counts bytes, and a target pixel takes two of them, hence x * 2.
    uint8_t* dst = g_renderTarget.bits + static_cast<ptrdiff_t>(y) * g_renderTarget.pitch + ptrdiff_t(x) * 2;
    const ptrdiff_t rowStep = bottomUp ? -ptrdiff_t(width) : ptrdiff_t(width);
    // Here srcTop counts from the top of the picture. Bottom-up with height 4 and srcTop 1, the
    // first row read is stored row 2, and the negative rowStep then goes on to row 1.
    const Src* src = pixels + (bottomUp ? ptrdiff_t(height - 1 - srcTop) : ptrdiff_t(srcTop)) * width + srcLeft;
    for (int r = 0; r < h; ++r, dst += g_renderTarget.pitch, src += rowStep)
        row(reinterpret_cast<uint16_t*>(dst), src, w);
}

}  // namespace

void BlitBitmap16(int x, int y, int srcLeft, int srcTop, int srcRight, int srcBottom, const uint16_t* pixels,
                  int width, int height) {
    BlitRows(x, y, srcLeft, srcTop, srcRight, srcBottom, pixels, width, height, true,
             [](uint16_t* d, const uint16_t* s, int w) { std::memcpy(d, s, size_t(w) * 2); });
}

void BlitBitmap16Keyed(int x, int y, int srcLeft, int srcTop, int srcRight, int srcBottom, const uint16_t* pixels,
                       int width, int height) {
    BlitRows(x, y, srcLeft, srcTop, srcRight, srcBottom, pixels, width, height, true,
             [](uint16_t* d, const uint16_t* s, int w) { BestKeyedRow()(d, s, size_t(w)); });
}

void BlitBitmap16Additive(int x, int y, int srcLeft, int srcTop, int srcRight, int srcBottom,
                          const uint16_t* pixels, int width, int height) {
    BlitRows(x, y, srcLeft, srcTop, srcRight, srcBottom, pixels, width, height, true,
             [](uint16_t* d, const uint16_t* s, int w) {
                 // The sum is made as int and the cast keeps its low 16 bits, so 0xF000 + 0x2000
                 // ends as 0x1000.
                 for (int i = 0; i < w; ++i) d[i] = static_cast<uint16_t>(d[i] + s[i]);
             });
}

void BlitBitmap8(int x, int y, int srcLeft, int srcTop, int srcRight, int srcBottom, const uint8_t* pixels,
                 int width, int height, const uint16_t* colourRow) {
    // BlitRows checks the picture but knows nothing of the colour row. That row needs 256 entries,
    // since any byte value can index it.
    if (!colourRow) return;
    BlitRows(x, y, srcLeft, srcTop, srcRight, srcBottom, pixels, width, height, false,
             [colourRow](uint16_t* d, const uint8_t* s, int w) {
                 // No index is transparent here: index 0 writes its colour like the rest.
                 for (int i = 0; i < w; ++i) d[i] = colourRow[s[i]];
             });
}

void BlitBitmap8Additive(int x, int y, int srcLeft, int srcTop, int srcRight, int srcBottom,
                         const uint8_t* pixels, int width, int height, const uint16_t* colourRow) {
    if (!colourRow) return;
    BlitRows(x, y, srcLeft, srcTop, srcRight, srcBottom, pixels, width, height, true,
             [colourRow](uint16_t* d, const uint8_t* s, int w) {
                 for (int i = 0; i < w; ++i) d[i] = static_cast<uint16_t>(d[i] + colourRow[s[i]]);
             });
}

void CopyKeyedRow16(uint16_t* dst, const uint16_t* src, size_t n) { BestKeyedRow()(dst, src, n); }

std::vector<KeyedRowPath> KeyedRowPaths() {
    std::vector<KeyedRowPath> paths{{"scalar", KeyedRowScalar}};
#if KESTRA_BLIT_X86
    // Goes from narrowest to widest, the reverse of the tests in BestKeyedRow.
    paths.push_back({"sse2", KeyedRowSse2});
    if (HasAvx2()) paths.push_back({"avx2", KeyedRowAvx2});
    if (HasAvx512()) paths.push_back({"avx512", KeyedRowAvx512});
#endif
    return paths;
}

void CopyNonZeroBytes(uint8_t* dst, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (src[i]) dst[i] = src[i];
}
