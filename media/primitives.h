#pragma once
// Drawing primitives and the terrain cell routines of the map renderer. All
// draw into g_renderTarget inside g_clipRect. Rectangles are left, top,
// right, bottom with right and bottom exclusive; line end points are
// inclusive. Shade levels run from 0 (unchanged) to 16 (black).
#include <cstdint>
#include <vector>

void FillRect(int left, int top, int right, int bottom, uint16_t colour);
// Adds the colour to pairs of pixels as one 32-bit sum, so a carry out of
// the left pixel of a pair lands in its right pixel; nothing saturates.
void AddColourRect(int left, int top, int right, int bottom, uint16_t colour);
void ShadeRect(int left, int top, int right, int bottom, int level);
// Darkens by level / 16 (1..16) and adds a grey of (level * 16 - 1) / 255.
void TintRect(int left, int top, int right, int bottom, int level);

void DrawLine(int x0, int y0, int x1, int y1, uint16_t colour);
void DrawFrameRect(int left, int top, int right, int bottom, uint16_t colour);
void PutPixel(int x, int y, uint16_t colour);
// Mixes red, green, blue (0..255) into the pixel by weight / 255.
void BlendPixel(int x, int y, int red, int green, int blue, int weight);
// 13 blended pixels fading out from (x, y).
void DrawGlowSpot(int x, int y, int red, int green, int blue, int weight);

// ---- terrain cells ----------------------------------------------------------
// A tile is 32 x 32 palette indices, top row first. Its light values are row
// numbers into a palette of light rows of 256 display colours each; a light
// beyond the rows is drawn with the nearest row.
struct LightRows {
    const uint16_t* rows = nullptr;  // row r at rows + r * 256
    int count = 0;
};

// Drawn only when the tile lies wholly inside the clip horizontally.
void DrawTerrainTile(int x, int y, int lightTopLeft, int lightTopRight, int lightBottomLeft, int lightBottomRight,
                     const uint8_t* tile, LightRows palette);
// The tile stretched between a top and a bottom edge slanted by the heights
// of the cell's corners; the cell spans x .. x + 31, xRight only clips it.
void DrawTerrainTileCut(int x, int xRight, int yTopLeft, int yTopRight, int yBottomLeft, int yBottomRight,
                        int lightTopLeft, int lightTopRight, int lightBottomLeft, int lightBottomRight,
                        const uint8_t* tile, LightRows palette);
void ShadeCell(int x, int y, int levelTopLeft, int levelTopRight, int levelBottomLeft, int levelBottomRight);
void ShadeCellCut(int x, int xRight, int yTopLeft, int yTopRight, int yBottomLeft, int yBottomRight,
                  int levelTopLeft, int levelTopRight, int levelBottomLeft, int levelBottomRight);
// A 32-pixel-wide band of rows yTop .. yBottom - 1 set to black / halved.
void BlackenColumn(int x, int yTop, int yBottom);
void HalveColumn(int x, int yTop, int yBottom);
void BlackenCell(int x, int xRight, int yTopLeft, int yTopRight, int yBottomLeft, int yBottomRight);
void HalveCell(int x, int xRight, int yTopLeft, int yTopRight, int yBottomLeft, int yBottomRight);

// Halved fog columns drawn a row at a time, across the columns, when flushed:
// a column's rows lie a pitch apart, which the hardware prefetcher follows
// badly. Column and Cell draw what HalveColumn and HalveCell draw (a cell's
// slanted edges at once, its middle at Flush); the columns of one batch must
// not overlap, and nothing else may draw over their rows before Flush.
class HalveBatch {
public:
    void Column(int x, int yTop, int yBottom);
    void Cell(int x, int xRight, int yTopLeft, int yTopRight, int yBottomLeft, int yBottomRight);
    void Flush();

private:
    struct Span {
        int left, right, top, bottom;
    };
    std::vector<Span> spans_;
};
