#include "media/blit.h"

#include <algorithm>
#include <cstring>

#include "media/draw_list.h"
#include "media/video.h"

namespace {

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
    if (x < left) w -= left - x, srcLeft += left - x, x = left;
    if (y < top) h -= top - y, srcTop += top - y, y = top;
    if (x + w >= right) w = right - x;
    if (y + h >= bottom) h = bottom - y;
    if (w <= 0 || h <= 0) return;

    uint8_t* dst = g_renderTarget.bits + static_cast<ptrdiff_t>(y) * g_renderTarget.pitch + ptrdiff_t(x) * 2;
    const ptrdiff_t rowStep = bottomUp ? -ptrdiff_t(width) : ptrdiff_t(width);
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
             [](uint16_t* d, const uint16_t* s, int w) {
                 for (int i = 0; i < w; ++i)
                     if (s[i]) d[i] = s[i];
             });
}

void BlitBitmap16Additive(int x, int y, int srcLeft, int srcTop, int srcRight, int srcBottom,
                          const uint16_t* pixels, int width, int height) {
    BlitRows(x, y, srcLeft, srcTop, srcRight, srcBottom, pixels, width, height, true,
             [](uint16_t* d, const uint16_t* s, int w) {
                 for (int i = 0; i < w; ++i) d[i] = static_cast<uint16_t>(d[i] + s[i]);
             });
}

void BlitBitmap8(int x, int y, int srcLeft, int srcTop, int srcRight, int srcBottom, const uint8_t* pixels,
                 int width, int height, const uint16_t* colourRow) {
    if (!colourRow) return;
    BlitRows(x, y, srcLeft, srcTop, srcRight, srcBottom, pixels, width, height, false,
             [colourRow](uint16_t* d, const uint8_t* s, int w) {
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

void CopyNonZeroBytes(uint8_t* dst, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (src[i]) dst[i] = src[i];
}
