#include "media/lens_table.h"

#include <algorithm>
#include <cmath>

#include "media/draw_list.h"
#include "media/video.h"
#include "resources/game_tables.h"

std::unique_ptr<CLensTable> g_lensTable;

void CLensTable::Build(int a, int b) {
    Free();
    radius_ = a;
    depth_ = b;
    const double square = static_cast<double>(a) * a - static_cast<double>(a - b) * (a - b);
    if (a <= 0 || square <= 0) return;
    const int n = static_cast<int>(std::sqrt(square));
    size_ = n;
    std::vector<double> scale(static_cast<size_t>(n));
    scale[0] = 1.0;
    // A rim equal to the radius puts the lens' focus at infinity: atan gives
    // pi/2 there, which the formula handles through r / 0.0 = inf.
    for (int r = 1; r < n; ++r) scale[r] = r / (a * std::sin(std::atan(r / static_cast<double>(a - b))));
    rows_.resize(static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const int d = static_cast<int>(std::sqrt(static_cast<double>(i * i + j * j)) + 0.5);
            LensOffset& e = rows_[static_cast<size_t>(i) * n + j];
            if (d < n) {
                e.dx = static_cast<int16_t>(i * scale[d] + 0.5);
                e.dy = static_cast<int16_t>(j * scale[d] + 0.5);
            } else {
                e.dx = static_cast<int16_t>(i);
                e.dy = static_cast<int16_t>(j);
            }
        }
}

void CLensTable::Free() {
    rows_.clear();
    rows_.shrink_to_fit();
    size_ = 0;
}

void CLensTable::Apply(const SurfaceView16& target, const ClipRect& clipRect, int x, int y) const {
    // A clip reaching past the surface must not let a copy leave it.
    const ClipRect clip{std::max(clipRect.left, 0), std::max(clipRect.top, 0), std::min(clipRect.right, target.width),
                        std::min(clipRect.bottom, target.height)};
    auto copy = [&](int tx, int ty, int sx, int sy) {
        if (clip.Contains(tx, ty) && clip.Contains(sx, sy)) *target.Pixel(tx, ty) = *target.Pixel(sx, sy);
    };
    // Outside in: every source lies no farther out than its target, so each
    // copy reads a pixel of its quadrant that has not been changed yet.
    for (int i = size_ - 1; i >= 0; --i)
        for (int j = size_ - 1; j >= 0; --j) {
            const LensOffset e = Entry(i, j);
            copy(x + i, y + j, x + e.dx, y + e.dy);
            copy(x + i, y - j, x + e.dx, y - e.dy);
            copy(x - i, y + j, x - e.dx, y + e.dy);
            copy(x - i, y - j, x - e.dx, y - e.dy);
        }
}

void CLensTable::Apply(int x, int y) const {
    // It moves pixels already drawn, so it cannot be kept for the bands.
    if (SuppressDirectDraw()) return;
    Apply(g_renderTarget.View(), g_clipRect, x, y);
}

void CreateGameLensTable() { g_lensTable = std::make_unique<CLensTable>(kGameLensRadius, kGameLensDepth); }

void DeleteGameLensTable() { g_lensTable.reset(); }

namespace {
// Any program that draws the lens links this file, and so has InitGameTables
// make the table.
[[maybe_unused]] const bool kLensHooked = (SetGraphicsTableHooks(CreateGameLensTable, DeleteGameLensTable), true);
}  // namespace
