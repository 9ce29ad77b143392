#pragma once
// Run-length sprite frames drawn straight from their encoded bytes into
// g_renderTarget, inside g_clipRect, with transparency and the effect of each
// variant. (x, y) is the frame's top-left corner.
//
// Byte frames (.256, .16): 0x01-0x3F a literal run of that many pixels
// (.16: data bytes, two 4-bit pixels each, low nibble first; a high nibble
// of 0 ends the run after its low pixel), 0x40-0x7F skip (c & 0x3F) rows,
// 0x80-0xFF skip (c & 0x3F) transparent pixels.
// Word frames (.16a, little-endian): bit 14 skip rows, else bit 15 skip
// pixels, else a literal run of data words, each the byte offset of its
// colour in a 16-row alpha palette: level << 9 | index << 1.
// A row ends when its column reaches the width; a row skip that covers the
// rows still to draw ends the frame.
//
// Each takes the frame's span table (rle_spans.h) where it has one; it
// must be the one built from this data.
//
// Frames read from files go through the Validate functions once, when they
// are loaded. The blitters themselves only keep unchecked data inside its
// frame: a literal of length 0 ends the frame, and a run is cut at its
// row's end. They cannot tell where the data ends.
//
// The shadow forms index the shade table as their names say; a form called
// over a table made for the other mode draws nothing. The alpha forms pick
// the low-memory look-ups when g_lowMemoryGraphics is set.
#include <cstddef>
#include <cstdint>

#include "media/rle_spans.h"

// d = colours[nibble]
void DrawRle16(int x, int y, int width, int height, const uint8_t* data, const uint16_t* colours,
               const RleSpanTable* spans = nullptr);
// d = colourRow[index]
void DrawRle256(int x, int y, int width, int height, const uint8_t* data, const uint16_t* colourRow,
                const RleSpanTable* spans = nullptr);
void DrawRle256Mirrored(int x, int y, int width, int height, const uint8_t* data, const uint16_t* colourRow,
                        const RleSpanTable* spans = nullptr);
// An even mix of the target and colourRow[index].
void DrawRle256Translucent(int x, int y, int width, int height, const uint8_t* data, const uint16_t* colourRow,
                           const RleSpanTable* spans = nullptr);
void DrawRle256TranslucentMirrored(int x, int y, int width, int height, const uint8_t* data, const uint16_t* colourRow,
                                   const RleSpanTable* spans = nullptr);

// The target darkened to shade level 0..16 under every opaque pixel. The
// LowMem forms look colours up in the small shade table (index d >> 3).
void DrawRle256Shadow(int x, int y, int width, int height, const uint8_t* data, int level,
                      const RleSpanTable* spans = nullptr);
void DrawRle256ShadowLowMem(int x, int y, int width, int height, const uint8_t* data, int level,
                            const RleSpanTable* spans = nullptr);
void DrawRle256ShadowMirrored(int x, int y, int width, int height, const uint8_t* data, int level,
                              const RleSpanTable* spans = nullptr);
void DrawRle256ShadowMirroredLowMem(int x, int y, int width, int height, const uint8_t* data, int level,
                                    const RleSpanTable* spans = nullptr);
// Slanted shadows: skew is the sideways shift per row in 16.16; the top row
// leans by skew * height / 65536 pixels and the bottom row starts near x.
void DrawRle256ShadowSkewed(int x, int y, int width, int height, const uint8_t* data, int level, int32_t skew,
                            const RleSpanTable* spans = nullptr);
void DrawRle256ShadowSkewedLowMem(int x, int y, int width, int height, const uint8_t* data, int level, int32_t skew,
                                  const RleSpanTable* spans = nullptr);
void DrawRle256ShadowSkewedMirrored(int x, int y, int width, int height, const uint8_t* data, int level, int32_t skew,
                                    const RleSpanTable* spans = nullptr);
void DrawRle256ShadowSkewedMirroredLowMem(int x, int y, int width, int height, const uint8_t* data, int level,
                                          int32_t skew, const RleSpanTable* spans = nullptr);

// Into an 8-bit target (pitch in bytes): every opaque pixel becomes value.
void DrawRle256Silhouette(int x, int y, int width, int height, const uint8_t* data, uint8_t value,
                          const RleSpanTable* spans = nullptr);

// Alpha frames over row 0 of a 16-row alpha palette: the target shaded by
// the pixel's level plus the palette colour at that level.
void DrawRleA16(int x, int y, int width, int height, const uint8_t* data, const uint16_t* alphaPalette,
                const RleSpanTable* spans = nullptr);
void DrawRleA16Mirrored(int x, int y, int width, int height, const uint8_t* data, const uint16_t* alphaPalette,
                        const RleSpanTable* spans = nullptr);

// ---- the inner loops ---------------------------------------------------------

// The loops a processor runs, chosen at start-up: AVX-512 or AVX2 where it
// has them, the plain loops elsewhere; the lit terrain tiles follow the same
// choice. Every path writes the same pixels.
enum class RleBlitPath { kScalar, kAvx2, kAvx512 };
bool RleBlitPathAvailable(RleBlitPath path);
// A path the processor lacks falls back to the best one below it.
void SetRleBlitPath(RleBlitPath path);
RleBlitPath GetRleBlitPath();
// Draws a resolved job by the chosen path, now, whatever list is kept.
void DrawRleJob(const struct RleJob& job);

// ---- checks for frames read from files -------------------------------------

struct RleCheck {
    const char* problem = nullptr;  // null: the frame can be drawn
    size_t offset = 0;              // byte of the frame data where it was found
    explicit operator bool() const { return problem == nullptr; }
};

// Walks size bytes of frame data as the blitters will and refuses a frame
// whose codes would write outside its width x height or read past its data:
// zero-length runs, runs crossing the end of a row, data ending before the
// last row, colour 0 in a .16 high nibble inside a run, alpha words with
// bits outside the palette. Widths and heights must lie in 0..kMaxRleSide.
inline constexpr int kMaxRleSide = 32767;
RleCheck ValidateRle16(const uint8_t* data, size_t size, int width, int height);
RleCheck ValidateRle256(const uint8_t* data, size_t size, int width, int height);
RleCheck ValidateRleA16(const uint8_t* data, size_t size, int width, int height);
