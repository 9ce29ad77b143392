#pragma once
// A run-length blitter call with its arguments resolved, and the two builds
// of the code walk that draw it (see rle_walk.h).
#include <cstddef>
#include <cstdint>

// One blitter call with its arguments resolved.
struct RleJob {
    enum Kind : uint8_t {
        kColour16,      // table: 16 colours
        kColour256,     // table: a colour row
        kTranslucent,   // table: a colour row; mask: g_halfBlendMask
        kShadow,        // table: one shade level of 65536 entries
        kShadowLowMem,  // table: one shade level of 8192 entries
        kSilhouette,    // value
        kAlpha,         // table: 16-row alpha palette; shade: the whole table
        kAlphaLowMem,
    };
    Kind kind;
    bool mirror = false, skewed = false;
    int x = 0, y = 0, w = 0, h = 0;
    const uint8_t* data = nullptr;
    // The frame's span table, when it has one (see rle_spans.h).
    const uint32_t* spanRows = nullptr;
    const struct RleSpan* spans = nullptr;
    // Its rows a word of 32 columns at a time, when it has them (.256).
    int words = 0;
    const uint32_t* opaque = nullptr;
    const uint8_t* indices = nullptr;
    const uint16_t* table = nullptr;
    const uint16_t* shade = nullptr;
    size_t levelSize = 0;
    uint16_t mask = 0;
    uint8_t value = 0;
    uint8_t shadeLevel = 0;  // the shadows' level, 0..16
    int32_t skew = 0;
};

// Draws a job whose tables the caller has checked: the plain build and,
// where the processor has them, the vector builds. All write the same pixels.
void DrawRleJobScalar(const RleJob& job);
void DrawRleJobAvx2(const RleJob& job);
void DrawRleJobAvx512(const RleJob& job);
bool RleAvx2Supported();
// Whether a vector build may compute this job's shadows by g_shadeFormula
// rather than look them up; a job of another kind needs no formula.
bool ShadeFormulaFits(const RleJob& job);
bool RleAvx512Supported();
