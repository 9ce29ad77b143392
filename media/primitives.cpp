/*
 * Draws rectangles, lines, blended pixels and 32-pixel-wide terrain and shade cells straight into
 * the 16-bit pixels of g_renderTarget. Bounds come from TargetClip, and row pointers from Row.
 * Slanted cells take their edges from g_edgeRampTable, column by column in WalkCutCell or as bands
 * in PaintCell; shading uses the present pixel as an index into one of 17 levels of g_shadeTable.
 * Terrain becomes a job of clipped rows and fixed-point light, run by an AVX-512 or a scalar loop.
 * HalveBatch puts off its columns until Flush, so the target must stay the same in between.
 */
#include "media/primitives.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>

#include "media/draw_list.h"
#include "media/rle_sprite.h"
#include "media/terrain_job.h"
#include "media/video.h"

namespace {

constexpr int kCell = 32;
constexpr int kRampRows = 128;

struct Bounds {
    int left, top, right, bottom;
};

// The clip rectangle cut to the target, so that no clip left wider than the
// surface lets a routine write past it. Empty while nothing can be drawn.
Bounds TargetClip() {
    // A rectangle of zeros makes the callers' loops and tests fail by themselves, so they need no
    // separate check for a missing surface.
    if (!g_renderTarget.bits || g_bGuiConsole || SuppressDirectDraw()) return {0, 0, 0, 0};
    return {std::max(g_clipRect.left, 0), std::max(g_clipRect.top, 0),
            std::min(g_clipRect.right, g_renderTarget.width), std::min(g_clipRect.bottom, g_renderTarget.height)};
}

// The pitch is in bytes, so the offset is added before the cast to pixels. y is not checked:
// callers cut it to the clip first.
uint16_t* Row(int y) {
    return reinterpret_cast<uint16_t*>(g_renderTarget.bits + static_cast<ptrdiff_t>(y) * g_renderTarget.pitch);
}

// Levels run from 0 to 16, hence 17 blocks of g_shadeTableSize entries. Routines that read the
// table return without drawing until it is that large.
bool ShadeTableReady() {
    return g_shadeTableSize > 0 && g_shadeTable.size() >= size_t(17) * size_t(g_shadeTableSize);
}

// Low-memory mode's table: 8192 entries a level, looked up at colour >> 3.
// Told by the table itself, so that no flag out of step can read past it.
bool SmallShadeTable() { return g_shadeTableSize < 65536; }

const uint16_t* ShadeLevel(int level) {
    return g_shadeTable.data() + ptrdiff_t(std::clamp(level, 0, 16)) * g_shadeTableSize;
}

// Row m serves an edge whose ends differ by m lines; its first m entries are the ones read. m must
// be below kRampRows.
const uint8_t* RampRow(int m) {
    return g_edgeRampTable.data() + ptrdiff_t(m) * kRampRows;
}

// An 8-bit channel value to its place in a display colour, and back.
uint16_t Narrow(int value, int shift, int width) {
    // 200 in a channel of width 5 and shift 11 becomes 200 >> 3 = 25, then 25 << 11 = 0xC800. Bits
    // above the low byte are dropped, so callers clamp first.
    const unsigned v = unsigned(value) & 0xFFu;
    return static_cast<uint16_t>(width <= 8 ? (v >> (8 - width)) << shift : (v << (width - 8)) << shift);
}
// The bits lost by Narrow come back as zeros: 207 is stored as 25 and read back as 200.
int Widen(uint16_t pixel, uint16_t mask, int shift, int width) {
    const unsigned v = unsigned(pixel & mask) >> shift;
    return int(width <= 8 ? v << (8 - width) : v >> (width - 8));
}

// Visits the rows of a rectangle inside the clip; row(pixels, count).
template <class RowFn>
void ForRect(int left, int top, int right, int bottom, RowFn row) {
    // right and bottom are exclusive. The row function is called with a count of at least 1, and a
    // rectangle outside the clip calls it for no row.
    const Bounds c = TargetClip();
    left = std::max(left, c.left);
    right = std::min(right, c.right);
    if (right - left <= 0) return;
    for (int y = std::max(top, c.top); y < std::min(bottom, c.bottom); ++y) row(Row(y) + left, right - left);
}

// In low-memory mode the largest colour, 65535, looks up entry 65535 >> 3 = 8191, the last of a
// level. The branch is settled at compile time to keep it out of the pixel loop.
template <bool kLowMemory>
void ShadeRow(uint16_t* d, int n, const uint16_t* level, uint16_t add) {
    for (int i = 0; i < n; ++i) d[i] = static_cast<uint16_t>(level[kLowMemory ? d[i] >> 3 : d[i]] + add);
}

// ---- slanted cells ----------------------------------------------------------

bool CutCellVisible(const Bounds& c, int x, int xRight, int yTopLeft, int yTopRight, int yBottomLeft,
                    int yBottomRight) {
    // Sideways a cell is drawn whole or not at all, as the column loops always run over 32
    // columns. Above and below it may stick out; the rows are cut later.
    if (x < c.left || xRight > c.right) return false;
    if (std::min(yTopLeft, yTopRight) >= c.bottom) return false;
    if (std::max(yBottomLeft, yBottomRight) < c.top) return false;
    // The ramp table has rows for height differences up to 127 only.
    if (std::abs(yTopRight - yTopLeft) >= kRampRows || std::abs(yBottomRight - yBottomLeft) >= kRampRows) return false;
    // The whole table of 128 * 128 bytes must be there, so RampRow needs no check of its own.
    return g_edgeRampTable.size() >= size_t(kRampRows) * kRampRows;
}

// Moves the two edges column by column along their ramp rows and calls
// column(j, yTop, yBottom) for each of the 32 columns.
template <class ColumnFn>
void WalkCutCell(int yTopLeft, int yTopRight, int yBottomLeft, int yBottomRight, ColumnFn column) {
    // A ramp entry is the column at which the edge moves one line. An edge going down from the
    // left at the top reads its row forwards; its mirror image reads backwards with 32 minus the
    // entry. An entry of 8 thus moves the one edge at column 8 and the other at column 24. The
    // bottom edge uses the two directions the other way round, and a level edge never moves.
    const int mTop = std::abs(yTopRight - yTopLeft), mBottom = std::abs(yBottomRight - yBottomLeft);
    const uint8_t* rampTop = RampRow(mTop);
    const uint8_t* rampBottom = RampRow(mBottom);
    int yTop = yTopLeft, yBottom = yBottomLeft;
    int iTop = yTopLeft < yTopRight ? 0 : mTop - 1;
    int iBottom = yBottomLeft < yBottomRight ? mBottom - 1 : 0;
    for (int j = 0; j < kCell; ++j) {
        // A loop and not a single test, because a steep edge moves several lines within one
        // column: up to 127 lines have to fit into 32 columns.
        if (yTopLeft < yTopRight)
            while (iTop < mTop && rampTop[iTop] <= j) ++iTop, ++yTop;
        else if (yTopLeft > yTopRight)
            while (iTop >= 0 && kCell - rampTop[iTop] <= j) --iTop, --yTop;
        if (yBottomLeft < yBottomRight)
            while (iBottom >= 0 && kCell - rampBottom[iBottom] <= j) --iBottom, ++yBottom;
        else if (yBottomLeft > yBottomRight)
            while (iBottom < mBottom && rampBottom[iBottom] <= j) ++iBottom, --yBottom;
        column(j, yTop, yBottom);
    }
}

// Shade levels in table-byte units: F = 2 * entries per level.
struct ShadeUnits {
    int f, fShift;
};
// A level is held as level * f, so that >> fShift gives it back; this works only while f is a
// power of two. 65536 entries give f = 131072 and fShift = 17, 8192 entries give 16384 and 14.
ShadeUnits Units() {
    const int f = 2 * g_shadeTableSize;
    assert(std::has_single_bit(unsigned(f)));
    return {f, std::countr_zero(unsigned(f))};
}

// Each column's rows of a cut cell, walked a row at a time: going down one
// column writes a pixel to every row's line, and rows a pitch apart share
// the few cache sets that pitch leaves them.
struct CutColumns {
    // first and end are target rows, end exclusive. The arrays start unset, so Set or Empty must
    // run for each of the 32 columns before ForEachRow. rowsFrom and rowsTo enclose the columns
    // that have rows.
    int first[kCell], end[kCell], value[kCell], step[kCell];
    int rowsFrom = 0, rowsTo = 0;
    // An end of 0 also pulls wholeTo in ForEachRow down to 0, which turns off the untested path
    // for the whole cell.
    void Empty(int j) { first[j] = end[j] = 0; }
    void Set(int j, int rowFirst, int rowEnd, int startValue, int rowStep) {
        first[j] = rowFirst, end[j] = rowEnd, value[j] = startValue, step[j] = rowStep;
        if (rowFirst >= rowEnd) return;
        // The first column with rows replaces the initial 0, 0; taking the minimum with it would
        // start the walk at row 0.
        if (rowsFrom >= rowsTo) {
            rowsFrom = rowFirst, rowsTo = rowEnd;
        } else {
            rowsFrom = std::min(rowsFrom, rowFirst);
            rowsTo = std::max(rowsTo, rowEnd);
        }
    }
    // pixel(j, p, value) for every pixel p of column j, top to bottom, value
    // stepping along the column.
    template <class PixelFn>
    void ForEachRow(int x, PixelFn pixel) {
        // The rows every column covers go without a test per pixel.
        int wholeFrom = first[0], wholeTo = end[0];
        for (int j = 1; j < kCell; ++j) wholeFrom = std::max(wholeFrom, first[j]), wholeTo = std::min(wholeTo, end[j]);
        // value moves on only where its column has a pixel, since Set already placed it at the
        // column's first visible row. The walk uses the values up, so the columns must be set
        // again before another one.
        for (int r = rowsFrom; r < rowsTo; ++r) {
            uint16_t* d = Row(r) + x;
            if (r >= wholeFrom && r < wholeTo) {
                for (int j = 0; j < kCell; ++j) {
                    pixel(j, d[j], value[j]);
                    value[j] += step[j];
                }
                continue;
            }
            for (int j = 0; j < kCell; ++j) {
                if (r < first[j] || r >= end[j]) continue;
                pixel(j, d[j], value[j]);
                value[j] += step[j];
            }
        }
    }
};

// Interpolates the light twice: along the top and bottom edges from column to column, then down
// each column between the two. The corner levels must already be clamped to 0 to 16, because the
// table is indexed without a further check.
template <bool kLowMemory>
void ShadeCutImpl(int x, int yTopLeft, int yTopRight, int yBottomLeft, int yBottomRight, int lTL, int lTR, int lBL,
                  int lBR, const Bounds& c) {
    const ShadeUnits u = Units();
    int top = lTL * u.f, bottom = lBL * u.f;
    // The shift by 5 divides by the 32 columns. From level 0 to 16 with f = 131072 the edge gains
    // 65536 a column, half a level.
    const int dTop = ((lTR - lTL) * u.f) >> 5, dBottom = ((lBR - lBL) * u.f) >> 5;
    CutColumns columns;
    WalkCutCell(yTopLeft, yTopRight, yBottomLeft, yBottomRight, [&](int j, int yTop, int yBottom) {
        const int span = yBottom - yTop;
        // A column whose edges meet or cross has no rows and would otherwise keep unset bounds. It
        // also keeps the division by span away from zero.
        columns.Empty(j);
        if (span > 0) {
            const int step = (bottom - top) / span;
            const int first = std::max(yTop, c.top), end = std::min(yBottom, c.bottom);
            // Half of f rounds to the nearest level. Rows hidden above the clip are skipped by
            // adding their steps at once, so a cell keeps its shading as it scrolls past the edge.
            columns.Set(j, first, end, top + u.f / 2 + (first - yTop) * step, step);
        }
        // Done for empty columns too, or the light of the columns to the right would lag behind.
        top += dTop;
        bottom += dBottom;
    });
    const uint16_t* table = g_shadeTable.data();
    const size_t size = size_t(g_shadeTableSize);
    columns.ForEachRow(x, [&](int, uint16_t& p, int value) {
        p = table[size_t(value >> u.fShift) * size + (kLowMemory ? p >> 3 : p)];
    });
}

// Cuts the cell into a slanted band at the top, a plain rectangle painted by column, and a slanted
// band at the bottom. The three do not overlap, which matters for halving: a pixel visited twice
// would be halved twice.
template <class ColumnFn, class PixelFn>
void PaintCell(int x, int xRight, int yTopLeft, int yTopRight, int yBottomLeft, int yBottomRight, ColumnFn column,
               int overlapLevel, PixelFn pixel) {
    const Bounds c = TargetClip();
    if (!CutCellVisible(c, x, xRight, yTopLeft, yTopRight, yBottomLeft, yBottomRight)) return;
    const int topLow = std::max(yTopLeft, yTopRight), bottomHigh = std::min(yBottomLeft, yBottomRight);
    // With tops at 10 and 40 and bottoms at 42 and 30 the bands share rows and no rectangle is
    // left. The cell then goes through the shade table at one level for its four corners, and
    // stays undrawn if that table is not ready.
    if (topLow >= bottomHigh) {
        ShadeCellCut(x, xRight, yTopLeft, yTopRight, yBottomLeft, yBottomRight, overlapLevel, overlapLevel,
                     overlapLevel, overlapLevel);
        return;
    }
    // Paints m rows from upper down, with the ramp entry as the pixel count. The run starts at the
    // cell's left side or ends at its right side, whichever lies inside the shape. reversed reads
    // the ramp from its end, for the bottom band. An entry n covers columns 0 to n - 1, the same
    // ones WalkCutCell leaves on that line.
    auto band = [&](int upper, int m, bool fromLeft, bool reversed) {
        const uint8_t* ramp = RampRow(m);
        for (int k = 0; k < m; ++k) {
            const int y = upper + k;
            if (y < c.top || y >= c.bottom) continue;
            const int n = ramp[reversed ? m - 1 - k : k];
            uint16_t* d = Row(y) + (fromLeft ? x : x + kCell - n);
            for (int i = 0; i < n; ++i) d[i] = pixel(d[i]);
        }
    };
    band(std::min(yTopLeft, yTopRight), std::abs(yTopRight - yTopLeft), yTopLeft < yTopRight, false);
    column(x, topLow, bottomHigh);
    band(bottomHigh, std::abs(yBottomRight - yBottomLeft), yBottomLeft > yBottomRight, true);
}

// A column's pixels inside the clip: rows [top, bottom), x in [left, right).
struct ColumnSpan {
    int left, right, top, bottom;
};

// For a column that strays sideways out of the clip, left can end up beyond right. Users must
// treat that as empty, as PaintColumn's loop and HalveBatch::Column's test do.
ColumnSpan ClipColumn(int x, int yTop, int yBottom) {
    const Bounds c = TargetClip();
    if (yTop >= c.bottom || yBottom < c.top) return {0, 0, 0, 0};
    // Callers keep the column inside the clip; one that strays is cut to it.
    return {std::max(x, c.left), std::min(x + kCell, c.right), std::max(yTop, c.top), std::min(yBottom, c.bottom)};
}

template <class PixelFn>
void PaintColumn(int x, int yTop, int yBottom, PixelFn pixel) {
    const ColumnSpan span = ClipColumn(x, yTop, yBottom);
    const int first = span.left, last = span.right, end = span.bottom;
    for (int y = span.top; y < end; ++y) {
        uint16_t* d = Row(y);
        for (int i = first; i < last; ++i) d[i] = pixel(d[i]);
    }
}

uint16_t Black(uint16_t) { return 0; }
// Shifting the whole pixel moves each channel's lowest bit into the channel below it, so a mask
// has to follow.
uint16_t Half(uint16_t p) { return static_cast<uint16_t>((p >> 1) & g_halfBlendMask); }

}  // namespace

// ---- rectangles ---------------------------------------------------------------

void FillRect(int left, int top, int right, int bottom, uint16_t colour) {
    ForRect(left, top, right, bottom, [colour](uint16_t* d, int n) { std::fill_n(d, n, colour); });
}

void AddColourRect(int left, int top, int right, int bottom, uint16_t colour) {
    // 65537 is 0x10001, so the product carries the colour in both halves: 0x0821 becomes
    // 0x08210821. One 32-bit addition then serves two pixels, and an odd last pixel is added
    // alone.
    const uint32_t pair = uint32_t(colour) * 65537u;
    ForRect(left, top, right, bottom, [colour, pair](uint16_t* d, int n) {
        int i = 0;
        for (; i + 1 < n; i += 2) {
            const uint32_t sum = (uint32_t(d[i]) | uint32_t(d[i + 1]) << 16) + pair;
            d[i] = static_cast<uint16_t>(sum);
            d[i + 1] = static_cast<uint16_t>(sum >> 16);
        }
        if (i < n) d[i] = static_cast<uint16_t>(d[i] + colour);
    });
}

void ShadeRect(int left, int top, int right, int bottom, int level) {
    if (!ShadeTableReady()) return;
    const uint16_t* table = ShadeLevel(level);
    if (SmallShadeTable())
        ForRect(left, top, right, bottom, [table](uint16_t* d, int n) { ShadeRow<true>(d, n, table, 0); });
    else
        ForRect(left, top, right, bottom, [table](uint16_t* d, int n) { ShadeRow<false>(d, n, table, 0); });
}

void TintRect(int left, int top, int right, int bottom, int level) {
    if (!ShadeTableReady()) return;
    // Level 0 would make t = -1, which Narrow cuts to 255, the brightest tint instead of none.
    level = std::clamp(level, 1, 16);
    // Level 8 gives 127, level 16 gives 255. In 5-6-5, 127 packs to 15, 31 and 15, a grey of
    // 0x7BEF, which is added to the pixel after its look-up at the same level.
    const int t = level * 16 - 1;
    const PixelFormat& f = g_pixelFormat;
    const uint16_t tint = static_cast<uint16_t>(Narrow(t, f.redShift, f.redWidth) |
                                                Narrow(t, f.greenShift, f.greenWidth) |
                                                Narrow(t, f.blueShift, f.blueWidth));
    const uint16_t* table = ShadeLevel(level);
    if (SmallShadeTable())
        ForRect(left, top, right, bottom, [=](uint16_t* d, int n) { ShadeRow<true>(d, n, table, tint); });
    else
        ForRect(left, top, right, bottom, [=](uint16_t* d, int n) { ShadeRow<false>(d, n, table, tint); });
}

// ---- lines and pixels ---------------------------------------------------------

void DrawLine(int x0, int y0, int x1, int y1, uint16_t colour) {
    // Steps along the longer axis and plots both end points. The clip is tested per pixel and the
    // ends are not cut, so a line starting outside keeps its slope, but its hidden part is still
    // walked.
    const Bounds c = TargetClip();
    auto plot = [&](int x, int y) {
        if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) Row(y)[x] = colour;
    };
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x0 > x1 ? -1 : 1, sy = y0 > y1 ? -1 : 1;
    int x = x0, y = y0;
    plot(x, y);
    if (dx > dy) {
        // The sign of error tells whether the shorter axis moves too. From (0, 0) to (4, 2) it
        // starts at 0 and the line goes through (1, 1), (2, 1), (3, 2) and (4, 2).
        int error = 2 * dy - dx;
        while (x != x1) {
            x += sx;
            if (error < 0) {
                error += 2 * dy;
            } else {
                y += sy;
                error += 2 * (dy - dx);
            }
            plot(x, y);
        }
    } else {
        // Equal lengths come here as well, and so does a single point, for which the loop does not
        // run and the first plot is the whole line.
        int error = 2 * dx - dy;
        while (y != y1) {
            y += sy;
            if (error < 0) {
                error += 2 * dx;
            } else {
                x += sx;
                error += 2 * (dx - dy);
            }
            plot(x, y);
        }
    }
}

// right and bottom are drawn, unlike in FillRect: 0, 0, 9, 9 frames 10 by 10 pixels.
void DrawFrameRect(int left, int top, int right, int bottom, uint16_t colour) {
    DrawLine(left, top, right, top, colour);
    DrawLine(left, bottom, right, bottom, colour);
    DrawLine(right, top, right, bottom, colour);
    DrawLine(left, top, left, bottom, colour);
}

void PutPixel(int x, int y, uint16_t colour) {
    const Bounds c = TargetClip();
    if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) Row(y)[x] = colour;
}

void BlendPixel(int x, int y, int red, int green, int blue, int weight) {
    const Bounds c = TargetClip();
    if (x < c.left || x >= c.right || y < c.top || y >= c.bottom) return;
    // Out-of-range weights or values would spill into the neighbouring channel.
    weight = std::clamp(weight, 0, 255);
    const PixelFormat& f = g_pixelFormat;
    uint16_t& p = Row(y)[x];
    // Weight 0 keeps the old channel value and 255 takes the new one. Old 200, new 100 and weight
    // 128 give 127 * 200 / 255 = 99 plus 100 * 128 / 255 = 50, so 149. Both parts round down, so
    // the sum stays within a byte.
    auto mix = [&](int value, uint16_t mask, int shift, int width) {
        const int old = Widen(p, mask, shift, width);
        return Narrow((255 - weight) * old / 255 + std::clamp(value, 0, 255) * weight / 255, shift, width);
    };
    p = static_cast<uint16_t>(mix(red, f.redMask, f.redShift, f.redWidth) |
                              mix(green, f.greenMask, f.greenShift, f.greenWidth) |
                              mix(blue, f.blueMask, f.blueShift, f.blueWidth));
}

// Thirteen different pixels in a diamond, each blended once and clipped by itself. A weight of 200
// gives 150 beside the centre, 100 two pixels away and 50 on the diagonals.
void DrawGlowSpot(int x, int y, int red, int green, int blue, int weight) {
    BlendPixel(x, y, red, green, blue, weight);
    const int near = weight * 3 / 4, far = weight / 2, corner = weight / 4;
    for (int d : {1, 2}) {
        const int w = d == 1 ? near : far;
        BlendPixel(x + d, y, red, green, blue, w);
        BlendPixel(x, y + d, red, green, blue, w);
        BlendPixel(x - d, y, red, green, blue, w);
        BlendPixel(x, y - d, red, green, blue, w);
    }
    BlendPixel(x + 1, y + 1, red, green, blue, corner);
    BlendPixel(x - 1, y + 1, red, green, blue, corner);
    BlendPixel(x - 1, y - 1, red, green, blue, corner);
    BlendPixel(x + 1, y - 1, red, green, blue, corner);
}

// ---- terrain ------------------------------------------------------------------

void DrawTerrainTile(int x, int y, int lightTopLeft, int lightTopRight, int lightBottomLeft, int lightBottomRight,
                     const uint8_t* tile, LightRows palette) {
    const Bounds c = TargetClip();
    if (!tile || !palette.rows || palette.count <= 0) return;
    // A tile must lie inside the clip from side to side, since both loops write full rows of 32;
    // only its rows are cut.
    if (x < c.left || x + kCell > c.right || y >= c.bottom || y + kCell < c.top) return;
    // Interpolated lights stay between the corners, so clamping the corners
    // keeps every look-up inside the palette.
    const int last = palette.count - 1;
    lightTopLeft = std::clamp(lightTopLeft, 0, last);
    lightTopRight = std::clamp(lightTopRight, 0, last);
    lightBottomLeft = std::clamp(lightBottomLeft, 0, last);
    lightBottomRight = std::clamp(lightBottomRight, 0, last);

    const int first = std::max(y, c.top), end = std::min(y + kCell, c.bottom);
    // Reached when the tile ends exactly at the clip's top, which the test above lets through.
    if (first >= end) return;
    TerrainJob job;
    job.target = Row(first) + x;
    // The jobs count their pitch in 16-bit pixels, the render target in bytes.
    job.pitch = g_renderTarget.pitch / 2;
    job.tile = tile + (first - y) * kCell;
    job.lightRows = palette.rows;
    job.rows = end - first;
    job.top = lightTopLeft * 512, job.bottom = lightBottomLeft * 512;
    // A light row is 512 units, so 512 / 32 columns leaves 16 per row of difference. Lights 10 and
    // 42 move by 512 a column, one light row each.
    job.dTop = (lightTopRight - lightTopLeft) * 16, job.dBottom = (lightBottomRight - lightBottomLeft) * 16;
    // The tile pointer already starts at the first visible row; the light needs the same number of
    // rows added, which the job's loop does.
    job.skipped = first - y;
    // AVX2 has no shuffle wide enough for a light row: the plain loop.
    if (GetRleBlitPath() == RleBlitPath::kAvx512)
        DrawTerrainJobAvx512(job);
    else
        DrawTerrainJobScalar(job);
}

void DrawTerrainJobScalar(const TerrainJob& job) {
    // Light in 1/512 of a row, per column; walked row by row for the cache.
    int value[kCell], step[kCell];
    int top = job.top, bottom = job.bottom;
    for (int i = 0; i < kCell; ++i, top += job.dTop, bottom += job.dBottom) {
        step[i] = (bottom - top) / kCell;
        // 256 is half a light row, for rounding. From light 5 down to 6 the step is 16, and 5 *
        // 512 + 256 + 16 * 16 = 3072 reaches light 6 at row 16, the middle of the tile.
        value[i] = top + 256 + job.skipped * step[i];
    }
    for (int r = 0; r < job.rows; ++r) {
        uint16_t* d = job.target + r * job.pitch;
        const uint8_t* t = job.tile + r * kCell;
        for (int i = 0; i < kCell; ++i) {
            // A light row holds 256 colours, one for each value of a tile byte.
            d[i] = job.lightRows[(value[i] >> 9) * 256 + t[i]];
            value[i] += step[i];
        }
    }
}

void DrawTerrainTileCut(int x, int xRight, int yTopLeft, int yTopRight, int yBottomLeft, int yBottomRight,
                        int lightTopLeft, int lightTopRight, int lightBottomLeft, int lightBottomRight,
                        const uint8_t* tile, LightRows palette) {
    const Bounds c = TargetClip();
    if (!tile || !palette.rows || palette.count <= 0) return;
    if (!CutCellVisible(c, x, xRight, yTopLeft, yTopRight, yBottomLeft, yBottomRight)) return;
    const int last = palette.count - 1;
    lightTopLeft = std::clamp(lightTopLeft, 0, last);
    lightTopRight = std::clamp(lightTopRight, 0, last);
    lightBottomLeft = std::clamp(lightBottomLeft, 0, last);
    lightBottomRight = std::clamp(lightBottomRight, 0, last);

    int top = lightTopLeft * 512, bottom = lightBottomLeft * 512;
    const int dTop = (lightTopRight - lightTopLeft) * 16, dBottom = (lightBottomRight - lightBottomLeft) * 16;
    // Filled column by column below, not zeroed first.
    CutTerrainJob job;
    // first and end are rows of the target itself, so the base is row 0 and not the cell's top.
    job.target = Row(0) + x;
    job.pitch = g_renderTarget.pitch / 2;
    job.tile = tile;
    job.lightRows = palette.rows;
    job.colours = palette.count * 256;
    int rowsFrom = 0, rowsTo = 0;
    WalkCutCell(yTopLeft, yTopRight, yBottomLeft, yBottomRight, [&](int j, int yTop, int yBottom) {
        const int span = yBottom - yTop;
        int first = 0, end = 0, value = 0, step = 0, texture = 0, texStep = 0;
        if (span > 0) {
            // Light and texture are spread over the column's full height, not its visible part, so
            // that clipping does not squeeze the picture.
            step = (bottom - top) / span;
            // The 32 tile rows stretched over the span, in 16.16.
            texStep = 2097152 / span;
            first = std::max(yTop, c.top), end = std::min(yBottom, c.bottom);
            value = top + 256 + (first - yTop) * step;
            // A span of 64 gives texStep 32768, each tile row shown twice. Ten hidden rows start
            // the texture at 327680, tile row 5. The last row stays below 32 * 65536, inside the
            // tile.
            texture = (first - yTop) * texStep;
            if (first < end) {
                if (rowsFrom >= rowsTo) rowsFrom = first, rowsTo = end;
                rowsFrom = std::min(rowsFrom, first), rowsTo = std::max(rowsTo, end);
            }
        }
        // Columns without rows store zeros: the job starts unset, and the drawing loop looks at
        // the bounds of all 32.
        job.first[j] = first, job.end[j] = end, job.value[j] = value, job.step[j] = step;
        job.texture[j] = texture, job.texStep[j] = texStep;
        top += dTop;
        bottom += dBottom;
    });
    if (rowsFrom >= rowsTo) return;
    job.rowsFrom = rowsFrom, job.rowsTo = rowsTo;
    if (GetRleBlitPath() == RleBlitPath::kAvx512)
        DrawCutTerrainJobAvx512(job);
    else
        DrawCutTerrainJobScalar(job);
}

// Advances value and texture inside the job, so a job can be drawn only once.
void DrawCutTerrainJobScalar(CutTerrainJob& job) {
    // From the latest start to the earliest end all 32 columns have a pixel, and these rows need
    // no test per column. One empty column leaves no such row.
    int wholeFrom = job.first[0], wholeTo = job.end[0];
    for (int j = 1; j < kCell; ++j) wholeFrom = std::max(wholeFrom, job.first[j]), wholeTo = std::min(wholeTo, job.end[j]);
    auto pixel = [&job](uint16_t* d, int j) {
        d[j] = job.lightRows[(job.value[j] >> 9) * 256 + job.tile[(job.texture[j] >> 16) * kCell + j]];
        job.value[j] += job.step[j];
        job.texture[j] += job.texStep[j];
    };
    for (int r = job.rowsFrom; r < job.rowsTo; ++r) {
        uint16_t* d = job.target + r * job.pitch;
        if (r >= wholeFrom && r < wholeTo) {
            for (int j = 0; j < kCell; ++j) pixel(d, j);
            continue;
        }
        for (int j = 0; j < kCell; ++j)
            if (r >= job.first[j] && r < job.end[j]) pixel(d, j);
    }
}

// The upright counterpart of ShadeCellCut: the same fixed-point light, but all columns share their
// rows, so no bounds are kept per column.
void ShadeCell(int x, int y, int levelTopLeft, int levelTopRight, int levelBottomLeft, int levelBottomRight) {
    const Bounds c = TargetClip();
    if (!ShadeTableReady()) return;
    if (x < c.left || x + kCell > c.right || y >= c.bottom || y + kCell < c.top) return;
    levelTopLeft = std::clamp(levelTopLeft, 0, 16);
    levelTopRight = std::clamp(levelTopRight, 0, 16);
    levelBottomLeft = std::clamp(levelBottomLeft, 0, 16);
    levelBottomRight = std::clamp(levelBottomRight, 0, 16);

    const ShadeUnits u = Units();
    const int first = std::max(y, c.top), end = std::min(y + kCell, c.bottom);
    int value[kCell], step[kCell];
    int top = levelTopLeft * u.f, bottom = levelBottomLeft * u.f;
    const int dTop = ((levelTopRight - levelTopLeft) * u.f) >> 5;
    const int dBottom = ((levelBottomRight - levelBottomLeft) * u.f) >> 5;
    for (int i = 0; i < kCell; ++i, top += dTop, bottom += dBottom) {
        step[i] = (bottom - top) / kCell;
        // With levels 8 above and 12 below and f = 131072 the step is 16384. Half a level of
        // rounding plus four steps makes one whole level, so row 4 is the first at level 9.
        value[i] = top + u.f / 2 + (first - y) * step[i];
    }
    const uint16_t* table = g_shadeTable.data();
    const size_t size = size_t(g_shadeTableSize);
    const bool low = SmallShadeTable();
    for (int r = first; r < end; ++r) {
        uint16_t* d = Row(r) + x;
        for (int i = 0; i < kCell; ++i) {
            // The pixel's present colour picks the entry, so shading the same cell again changes
            // it further.
            d[i] = table[size_t(value[i] >> u.fShift) * size + (low ? d[i] >> 3 : d[i])];
            value[i] += step[i];
        }
    }
}

void ShadeCellCut(int x, int xRight, int yTopLeft, int yTopRight, int yBottomLeft, int yBottomRight,
                  int levelTopLeft, int levelTopRight, int levelBottomLeft, int levelBottomRight) {
    const Bounds c = TargetClip();
    if (!ShadeTableReady()) return;
    if (!CutCellVisible(c, x, xRight, yTopLeft, yTopRight, yBottomLeft, yBottomRight)) return;
    // The levels choose a block of the table directly, so this clamp is what keeps the look-ups
    // within its 17 levels.
    levelTopLeft = std::clamp(levelTopLeft, 0, 16);
    levelTopRight = std::clamp(levelTopRight, 0, 16);
    levelBottomLeft = std::clamp(levelBottomLeft, 0, 16);
    levelBottomRight = std::clamp(levelBottomRight, 0, 16);
    if (SmallShadeTable())
        ShadeCutImpl<true>(x, yTopLeft, yTopRight, yBottomLeft, yBottomRight, levelTopLeft, levelTopRight,
                           levelBottomLeft, levelBottomRight, c);
    else
        ShadeCutImpl<false>(x, yTopLeft, yTopRight, yBottomLeft, yBottomRight, levelTopLeft, levelTopRight,
                            levelBottomLeft, levelBottomRight, c);
}

void BlackenColumn(int x, int yTop, int yBottom) { PaintColumn(x, yTop, yBottom, Black); }

void HalveColumn(int x, int yTop, int yBottom) {
    // The mask read once: a store through the rows might change the global, as
    // far as the compiler knows, which keeps the loop a pixel at a time.
    const uint16_t mask = g_halfBlendMask;
    PaintColumn(x, yTop, yBottom, [mask](uint16_t p) { return static_cast<uint16_t>((p >> 1) & mask); });
}

// Overlapping bands are shaded at level 16, the highest, in place of writing black.
void BlackenCell(int x, int xRight, int yTopLeft, int yTopRight, int yBottomLeft, int yBottomRight) {
    PaintCell(x, xRight, yTopLeft, yTopRight, yBottomLeft, yBottomRight, BlackenColumn, 16, Black);
}

// Overlapping bands use level 8, the middle of the 16, in place of the shift and mask.
void HalveCell(int x, int xRight, int yTopLeft, int yTopRight, int yBottomLeft, int yBottomRight) {
    PaintCell(x, xRight, yTopLeft, yTopRight, yBottomLeft, yBottomRight, HalveColumn, 8, Half);
}

// Spans are stored already clipped, and Flush writes them without testing again. The clip that
// counts is therefore the one set now, not the one at Flush.
void HalveBatch::Column(int x, int yTop, int yBottom) {
    const ColumnSpan span = ClipColumn(x, yTop, yBottom);
    if (span.left < span.right && span.top < span.bottom)
        spans_.push_back(Span{span.left, span.right, span.top, span.bottom});
}

// Only the rectangle in the middle waits for Flush; the slanted bands, or the whole cell when they
// overlap, change the target at once.
void HalveBatch::Cell(int x, int xRight, int yTopLeft, int yTopRight, int yBottomLeft, int yBottomRight) {
    PaintCell(x, xRight, yTopLeft, yTopRight, yBottomLeft, yBottomRight,
              [this](int cx, int yTop, int yBottom) { Column(cx, yTop, yBottom); }, 8, Half);
}

// Halves what the target holds at this moment, so anything drawn over a stored span since it was
// added is halved too.
void HalveBatch::Flush() {
    if (spans_.empty()) return;
    // Sorting by left side puts neighbours next to each other, which the search for runs relies
    // on.
    std::sort(spans_.begin(), spans_.end(), [](const Span& a, const Span& b) { return a.left < b.left; });
    int top = spans_[0].top, bottom = spans_[0].bottom;
    for (const Span& s : spans_) top = std::min(top, s.top), bottom = std::max(bottom, s.bottom);
    const uint16_t mask = g_halfBlendMask;
    for (int y = top; y < bottom; ++y) {
        uint16_t* d = Row(y);
        // Neighbouring columns on the row go as one run.
        for (size_t i = 0; i < spans_.size();) {
            if (y < spans_[i].top || y >= spans_[i].bottom) {
                ++i;
                continue;
            }
            const int first = spans_[i].left;
            int last = spans_[i].right;
            // Columns at 0 to 32 and 32 to 64 become one run of 64 pixels. A span between them in
            // the order that misses this row ends the run; the next one then starts afresh, with
            // the same pixels in the end.
            for (++i; i < spans_.size() && spans_[i].left == last && y >= spans_[i].top && y < spans_[i].bottom; ++i)
                last = spans_[i].right;
            for (int p = first; p < last; ++p) d[p] = static_cast<uint16_t>((d[p] >> 1) & mask);
        }
    }
    // Empties the batch for reuse; spans left in it would be halved again by the next Flush.
    spans_.clear();
}
