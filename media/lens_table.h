#pragma once
// The magnifying lens some projectiles are drawn as: for every pixel offset
// of one quadrant, the offset to copy from; the other quadrants mirror it.
#include <cstdint>
#include <memory>
#include <vector>

#include "media/surface_view.h"

struct LensOffset {
    int16_t dx, dy;
};

class CLensTable {
public:
    CLensTable() = default;
    // radius a, rim (depth) b
    CLensTable(int a, int b) { Build(a, b); }

    // n = floor(sqrt(a*a - (a - b)*(a - b))); a rim outside 0 .. 2a gives an empty table.
    void Build(int a, int b);
    void Free();
    // Pulls the pixels around (x, y) towards the centre; a copy happens only
    // when both its target and its source lie inside the clip.
    void Apply(const SurfaceView16& target, const ClipRect& clip, int x, int y) const;
    // The same on g_renderTarget inside g_clipRect, as the projectile drawing calls it.
    void Apply(int x, int y) const;

    int Radius() const { return radius_; }
    int Depth() const { return depth_; }
    int Size() const { return size_; }
    // Offset to copy from for the pixel at (i, j) from the centre, 0 <= i, j < Size().
    LensOffset Entry(int i, int j) const { return rows_[static_cast<size_t>(i) * size_ + j]; }

private:
    std::vector<LensOffset> rows_;  // size_ rows of size_ entries
    int radius_ = 0;
    int depth_ = 0;
    int size_ = 0;
};

// The program's one lens table, made at start-up with these values.
constexpr int kGameLensRadius = 20;
constexpr int kGameLensDepth = 16;
extern std::unique_ptr<CLensTable> g_lensTable;
// Make and delete g_lensTable (start-up and shutdown).
void CreateGameLensTable();
void DeleteGameLensTable();
