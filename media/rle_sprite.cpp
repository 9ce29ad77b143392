/*
 * Turns each sprite draw call into an RleJob with its tables settled, then hands it through Run to
 * the kept draw list or straight to the blitter selected in g_rlePath. Colour, Shadow and Alpha
 * stand behind the table-driven calls and draw nothing when a table is absent or too small.
 * Separately, Validate checks frame data before it is used, and BuildRleSpans turns a frame into a
 * table of runs. Job attaches such a table only if its size matches the frame; otherwise the job
 * carries the codes alone.
 */
#include "media/rle_sprite.h"

#include <algorithm>

#include "media/draw_list.h"
#include "media/rle_walk.h"
#include "media/video.h"

void DrawRleJobScalar(const RleJob& job) { DrawJob<ScalarSpans>(job); }

bool ShadeFormulaFits(const RleJob& job) {
    if (job.kind != RleJob::kShadow && job.kind != RleJob::kShadowLowMem) return true;
    // A shadow needs a formula marked exact and made for the same table form: a kShadowLowMem job
    // is refused while lowMemory is false.
    return g_shadeFormula.exact && g_shadeFormula.lowMemory == (job.kind == RleJob::kShadowLowMem);
}

namespace {

// Steps down from the wanted path to one the processor has, and never above it: kAvx512 may end as
// kAvx2 or kScalar, but kAvx2 never becomes kAvx512.
RleBlitPath Best(RleBlitPath wanted) {
    if (wanted == RleBlitPath::kAvx512 && RleAvx512Supported()) return RleBlitPath::kAvx512;
    if (wanted != RleBlitPath::kScalar && RleAvx2Supported()) return RleBlitPath::kAvx2;
    return RleBlitPath::kScalar;
}

RleBlitPath g_rlePath = Best(RleBlitPath::kAvx512);

void Run(const RleJob& job) {
    // A job the list keeps must not be drawn here as well. When there is no list, or Keep returns
    // false, it is drawn at once. RleJob owns none of the memory it points to.
    if (DrawList* list = KeptDrawList(); list && list->Keep(job)) return;
    DrawRleJob(job);
}

// Fills the fields common to all kinds. The span pointers lead into the vectors of the caller's
// table, so that table must not be changed or destroyed while the job is in use.
RleJob Job(RleJob::Kind kind, int x, int y, int w, int h, const uint8_t* data, const uint16_t* table,
           const RleSpanTable* spans, bool mirror = false) {
    RleJob j{kind};
    j.x = x, j.y = y, j.w = w, j.h = h, j.data = data, j.table = table, j.mirror = mirror;
    // A table of another frame's size is not this frame's: walk the codes.
    if (spans && spans->width == w && spans->height == h && spans->rowStart.size() == size_t(h) + 1) {
        j.spanRows = spans->rowStart.data();
        j.spans = spans->spans.data();
        // Words pay where rows hold more runs than words; a frame of one
        // run a row draws faster run by run (BuildRleSpans makes none).
        if (spans->words > 0 && spans->opaque.size() == size_t(h) * size_t(spans->words) &&
            spans->indices.size() == spans->opaque.size() * 32 && spans->spans.size() > spans->opaque.size()) {
            // A 64 x 10 frame has 2 words a row, so it gets here with 20 opaque words, 640 indices
            // and at least 21 runs.
            j.words = spans->words;
            j.opaque = spans->opaque.data();
            j.indices = spans->indices.data();
        }
    }
    return j;
}

void Colour(RleJob::Kind kind, int x, int y, int w, int h, const uint8_t* data, const uint16_t* table, bool mirror,
            const RleSpanTable* spans) {
    if (!table) return;
    RleJob j = Job(kind, x, y, w, h, data, table, spans, mirror);
    // Copied at the time of the call, so the job keeps this mask even if the global changes before
    // it is drawn.
    j.mask = g_halfBlendMask;
    Run(j);
}

// Whether the shade table holds 17 levels of the entries a form indexes:
// 8192 (colour >> 3) for the low-memory forms, 65536 for the others. A form
// called over a table made for the other mode draws nothing rather than
// read past it.
bool ShadeTableFits(bool lowMemory) {
    const size_t levelSize = lowMemory ? 8192 : 65536;
    // The vector must hold 17 levels at its own stride: 17 * 8192 = 139264 entries, or 17 * 65536
    // = 1114112.
    return size_t(g_shadeTableSize) >= levelSize && g_shadeTable.size() >= size_t(17) * size_t(g_shadeTableSize);
}

void Shadow(bool lowMemory, bool mirror, bool skewed, int x, int y, int w, int h, const uint8_t* data, int level,
            int32_t skew, const RleSpanTable* spans) {
    if (!ShadeTableFits(lowMemory)) return;
    // Keeps the pointer below within the 17 levels: 20 becomes 16, whose level starts at entry
    // 1048576 when the stride is 65536.
    level = std::clamp(level, 0, 16);
    const uint16_t* shade = g_shadeTable.data() + ptrdiff_t(level) * g_shadeTableSize;
    RleJob j = Job(lowMemory ? RleJob::kShadowLowMem : RleJob::kShadow, x, y, w, h, data, shade, spans, mirror);
    // Kept beside the table pointer because a build that computes shadows by formula needs the
    // number itself.
    j.shadeLevel = uint8_t(level);
    j.skewed = skewed;
    j.skew = skew;
    Run(j);
}

void Alpha(bool mirror, int x, int y, int w, int h, const uint8_t* data, const uint16_t* palette,
           const RleSpanTable* spans) {
    // The form follows the global mode here, whereas for shadows the caller picks it.
    const bool lowMemory = g_lowMemoryGraphics;
    if (!palette || !ShadeTableFits(lowMemory)) return;
    RleJob j = Job(lowMemory ? RleJob::kAlphaLowMem : RleJob::kAlpha, x, y, w, h, data, palette, spans, mirror);
    // A shadow job gets the start of one level; this one gets the whole table and its stride, so
    // that a level can be picked while drawing.
    j.shade = g_shadeTable.data();
    j.levelSize = size_t(g_shadeTableSize);
    Run(j);
}

// ---- checks -------------------------------------------------------------------

template <Enc E>
RleCheck Validate(const uint8_t* data, size_t size, int w, int h) {
    using S = Stream<E>;
    if (w < 0 || h < 0 || w > kMaxRleSide || h > kMaxRleSide) return {"frame size out of range", 0};
    // An empty frame passes even with null data, so this test comes before the null test.
    if (w == 0 || h == 0) return {};
    if (!data) return {"frame data ends before its last row", 0};
    size_t i = 0;
    int row = 0, col = 0;
    for (;;) {
        const size_t at = i;
        // Written as a subtraction because i never exceeds size, so it cannot wrap, while i plus a
        // length could.
        if (size - i < S::kControl) return {"frame data ends before its last row", at};
        int n;
        const Code code = S::Next(data + i, n);
        i += S::kControl;
        if (code == Code::kLiteral) {
            // The 16-colour branch reads run[n - 1], which needs at least one byte.
            if (n == 0) return {"zero-length run", at};
            const size_t bytes = S::Bytes(n);
            if (size - i < bytes) return {"run past the end of the frame data", at};
            const uint8_t* run = data + i;
            // The runs' checks gather without branching, so the compiler
            // takes many bytes at a time: they were a quarter of reading a set.
            int count = n;
            if constexpr (E == Enc::k16) {
                unsigned highZero = 0;
                for (int j = 0; j + 1 < n; ++j) highZero |= run[j] < 16;
                // Each byte holds two pixels, and a value below 16 has a zero high nibble. The
                // bytes 0x12 0x34 0x05 make 2 * 3 - 1 = 5 pixels; with 0x50 as the last byte they
                // make 6.
                if (highZero) return {"colour 0 in a high nibble inside a run", at};
                count = 2 * n - (run[n - 1] < 16);  // only the last byte may end the run early
            }
            if constexpr (E == Enc::kA16) {
                unsigned bits = 0;
                for (int j = 0; j < n; ++j) bits |= S::Source(run, j);
                // The mask covers bit 0 and bits 13 to 15. ORing the pixels together shows a
                // forbidden bit if any pixel has it: 0x1FFE passes, 0x2000 fails.
                if (bits & 0xE001u) return {"alpha pixel with bits outside the palette", at};
            }
            // At col 8 of a row 10 wide, 2 pixels fit and end the row, while 3 are refused.
            if (count > w - col) return {"run crosses the end of a row", at};
            col += count;
            i += bytes;
        } else if (code == Code::kSkipPixels) {
            // Unlike a run, a skip may pass the row's end; the excess is dropped, not carried
            // over. From col 8 of 10, a skip of 5 leads to col 0 of the next row.
            col += n;
        } else {
            // Skipping to or past the last row ends the frame: at row 3 of 8, n = 5 finishes,
            // while n = 4 goes on at row 7. The column is kept.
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

// True only when Best has no need to step down, so kScalar is always available.
bool RleBlitPathAvailable(RleBlitPath path) { return Best(path) == path; }

// An unsupported path is replaced by a lower one without notice; GetRleBlitPath tells which was
// taken.
void SetRleBlitPath(RleBlitPath path) { g_rlePath = Best(path); }

RleBlitPath GetRleBlitPath() { return g_rlePath; }

// Draws at once and never consults the kept list, unlike the DrawRle calls, which go through Run.
void DrawRleJob(const RleJob& job) {
    switch (g_rlePath) {
        case RleBlitPath::kAvx512:
            return DrawRleJobAvx512(job);
        case RleBlitPath::kAvx2:
            return DrawRleJobAvx2(job);
        case RleBlitPath::kScalar:
            return DrawRleJobScalar(job);
    }
}

void DrawRle16(int x, int y, int width, int height, const uint8_t* data, const uint16_t* colours,
               const RleSpanTable* spans) {
    Colour(RleJob::kColour16, x, y, width, height, data, colours, false, spans);
}

void DrawRle256(int x, int y, int width, int height, const uint8_t* data, const uint16_t* colourRow,
                const RleSpanTable* spans) {
    Colour(RleJob::kColour256, x, y, width, height, data, colourRow, false, spans);
}

void DrawRle256Mirrored(int x, int y, int width, int height, const uint8_t* data, const uint16_t* colourRow,
                        const RleSpanTable* spans) {
    Colour(RleJob::kColour256, x, y, width, height, data, colourRow, true, spans);
}

void DrawRle256Translucent(int x, int y, int width, int height, const uint8_t* data, const uint16_t* colourRow,
                           const RleSpanTable* spans) {
    Colour(RleJob::kTranslucent, x, y, width, height, data, colourRow, false, spans);
}

void DrawRle256TranslucentMirrored(int x, int y, int width, int height, const uint8_t* data, const uint16_t* colourRow,
                                   const RleSpanTable* spans) {
    Colour(RleJob::kTranslucent, x, y, width, height, data, colourRow, true, spans);
}

// The flags passed to Shadow are low memory, mirror and skewed, in that order; the eight wrappers
// cover every combination. The unskewed ones pass a skew of 0.
void DrawRle256Shadow(int x, int y, int width, int height, const uint8_t* data, int level, const RleSpanTable* spans) {
    Shadow(false, false, false, x, y, width, height, data, level, 0, spans);
}

void DrawRle256ShadowLowMem(int x, int y, int width, int height, const uint8_t* data, int level,
                            const RleSpanTable* spans) {
    Shadow(true, false, false, x, y, width, height, data, level, 0, spans);
}

void DrawRle256ShadowMirrored(int x, int y, int width, int height, const uint8_t* data, int level,
                              const RleSpanTable* spans) {
    Shadow(false, true, false, x, y, width, height, data, level, 0, spans);
}

void DrawRle256ShadowMirroredLowMem(int x, int y, int width, int height, const uint8_t* data, int level,
                                    const RleSpanTable* spans) {
    Shadow(true, true, false, x, y, width, height, data, level, 0, spans);
}

void DrawRle256ShadowSkewed(int x, int y, int width, int height, const uint8_t* data, int level, int32_t skew,
                            const RleSpanTable* spans) {
    Shadow(false, false, true, x, y, width, height, data, level, skew, spans);
}

void DrawRle256ShadowSkewedLowMem(int x, int y, int width, int height, const uint8_t* data, int level, int32_t skew,
                                  const RleSpanTable* spans) {
    Shadow(true, false, true, x, y, width, height, data, level, skew, spans);
}

void DrawRle256ShadowSkewedMirrored(int x, int y, int width, int height, const uint8_t* data, int level, int32_t skew,
                                    const RleSpanTable* spans) {
    Shadow(false, true, true, x, y, width, height, data, level, skew, spans);
}

void DrawRle256ShadowSkewedMirroredLowMem(int x, int y, int width, int height, const uint8_t* data, int level,
                                          int32_t skew, const RleSpanTable* spans) {
    Shadow(true, true, true, x, y, width, height, data, level, skew, spans);
}

void DrawRle256Silhouette(int x, int y, int width, int height, const uint8_t* data, uint8_t value,
                          const RleSpanTable* spans) {
    // Clipped like the others: a frame placed partly outside the 8-bit
    // target must not write past it.
    RleJob j = Job(RleJob::kSilhouette, x, y, width, height, data, nullptr, spans);
    j.value = value;
    Run(j);
}

void DrawRleA16(int x, int y, int width, int height, const uint8_t* data, const uint16_t* alphaPalette,
                const RleSpanTable* spans) {
    Alpha(false, x, y, width, height, data, alphaPalette, spans);
}

void DrawRleA16Mirrored(int x, int y, int width, int height, const uint8_t* data, const uint16_t* alphaPalette,
                        const RleSpanTable* spans) {
    Alpha(true, x, y, width, height, data, alphaPalette, spans);
}

RleSpanTable BuildRleSpans(RleEncoding encoding, const uint8_t* data, int width, int height) {
    RleSpanTable t;
    // The empty table returned here fails the size test in Job, so such a frame is left to its
    // codes.
    if (!data || width <= 0 || height <= 0 || width > kMaxRleSide || height > kMaxRleSide) return t;
    t.width = width, t.height = height;
    t.rowStart.assign(size_t(height) + 1, 0);
    auto record = [&t, data](int row, int col, int count, const uint8_t* src) {
        t.spans.push_back({uint16_t(col), uint16_t(count), uint32_t(src - data)});
        // Each run moves the end of its row to the running total, which relies on runs arriving in
        // row order. Rows of 2, 0 and 3 runs leave 0, 2, 0, 5, and the pass after the switch
        // raises that to 0, 2, 2, 5.
        t.rowStart[size_t(row) + 1] = uint32_t(t.spans.size());
    };
    switch (encoding) {
        case RleEncoding::k16:
            ForEachRun<Enc::k16>(data, width, height, height, record);
            break;
        case RleEncoding::k256:
            ForEachRun<Enc::k256>(data, width, height, height, record);
            break;
        case RleEncoding::kA16:
            ForEachRun<Enc::kA16>(data, width, height, height, record);
            break;
    }
    // A row without runs starts where the one before it ends.
    for (size_t r = 1; r < t.rowStart.size(); ++r) t.rowStart[r] = std::max(t.rowStart[r], t.rowStart[r - 1]);
    // Words pay where rows hold more runs than words (see Job); other
    // frames are spared their memory.
    const size_t wordCount = size_t(height) * size_t((width + 31) / 32);
    // A 40 x 10 frame takes 2 words a row, 20 in all, so words are built from 21 runs upwards.
    if (encoding == RleEncoding::k256 && t.spans.size() > wordCount) {
        t.words = (width + 31) / 32;
        const size_t words = size_t(t.words);
        t.opaque.assign(size_t(height) * words, 0);
        t.indices.assign(t.opaque.size() * 32, 0);
        for (int r = 0; r < height; ++r)
            for (uint32_t k = t.rowStart[size_t(r)]; k < t.rowStart[size_t(r) + 1]; ++k) {
                const RleSpan& s = t.spans[k];
                for (int i = 0; i < s.count; ++i) {
                    const size_t col = size_t(s.column) + size_t(i);
                    // The lowest bit is the leftmost column: column 37 is bit 5 of the row's word
                    // 1. The bit is set for every pixel of a run, whatever its index, so an index
                    // of 0 inside a run still counts as opaque.
                    t.opaque[size_t(r) * words + col / 32] |= 1u << (col % 32);
                    t.indices[size_t(r) * words * 32 + col] = data[s.source + size_t(i)];
                }
            }
    }
    return t;
}

RleCheck ValidateRle16(const uint8_t* data, size_t size, int width, int height) {
    return Validate<Enc::k16>(data, size, width, height);
}

// Only the structure of the runs is checked here: any byte is accepted as a colour index, whereas
// the other two encodings also restrict pixel values.
RleCheck ValidateRle256(const uint8_t* data, size_t size, int width, int height) {
    return Validate<Enc::k256>(data, size, width, height);
}

RleCheck ValidateRleA16(const uint8_t* data, size_t size, int width, int height) {
    return Validate<Enc::kA16>(data, size, width, height);
}
