#pragma once
// Blits of whole uncompressed pictures into g_renderTarget, inside
// g_clipRect. x, y is where the source rectangle's top-left corner lands;
// the source rectangle [srcLeft, srcRight) x [srcTop, srcBottom) is in
// picture coordinates, row 0 at the top.
#include <cstddef>
#include <cstdint>
#include <vector>

// 16-bit pictures are stored bottom-up (the first stored row is the bottom one).
void BlitBitmap16(int x, int y, int srcLeft, int srcTop, int srcRight, int srcBottom, const uint16_t* pixels,
                  int width, int height);
// Source colour 0 is transparent.
void BlitBitmap16Keyed(int x, int y, int srcLeft, int srcTop, int srcRight, int srcBottom, const uint16_t* pixels,
                       int width, int height);
// target += source as plain 16-bit integers: a carry runs into the next
// channel up and out of the top one is lost.
void BlitBitmap16Additive(int x, int y, int srcLeft, int srcTop, int srcRight, int srcBottom,
                          const uint16_t* pixels, int width, int height);

// 8-bit pictures through a row of 256 display colours. The plain blit reads
// rows top-down, the additive one bottom-up.
void BlitBitmap8(int x, int y, int srcLeft, int srcTop, int srcRight, int srcBottom, const uint8_t* pixels,
                 int width, int height, const uint16_t* colourRow);
void BlitBitmap8Additive(int x, int y, int srcLeft, int srcTop, int srcRight, int srcBottom,
                         const uint8_t* pixels, int width, int height, const uint16_t* colourRow);

// Copies n bytes, leaving a destination byte alone where the source byte is 0.
void CopyNonZeroBytes(uint8_t* dst, const uint8_t* src, size_t n);

// One row of the keyed copy: dst[i] = src[i] wherever src[i] is not 0.
void CopyKeyedRow16(uint16_t* dst, const uint16_t* src, size_t n);
// Every build of that row this processor runs, the plain loop first; the
// copy above uses the last.
struct KeyedRowPath {
    const char* name;
    void (*copy)(uint16_t* dst, const uint16_t* src, size_t n);
};
std::vector<KeyedRowPath> KeyedRowPaths();
