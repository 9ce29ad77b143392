#include "media/video.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "media/draw_list.h"
#include "media/picture.h"
#include "media/text_colors.h"
#include "platform/log.h"

// ---- Colour tables ----------------------------------------------------------

namespace {

// Whether the table built for f must equal ShadeFormula without looking:
// channels of at most 8 bits, each mask one run of bits, no two sharing a
// bit; low-memory indexes need blue at the bottom with its middle bit 4.
bool ShadeFormulaHolds(const PixelFormat& f, bool lowMemory) {
    const uint16_t masks[3] = {f.redMask, f.greenMask, f.blueMask};
    const int shifts[3] = {f.redShift, f.greenShift, f.blueShift}, widths[3] = {f.redWidth, f.greenWidth, f.blueWidth};
    unsigned seen = 0;
    for (int c = 0; c < 3; ++c) {
        if (widths[c] < 0 || widths[c] > 8 || shifts[c] < 0 || shifts[c] + widths[c] > 16) return false;
        if (masks[c] != ((1u << widths[c]) - 1) << shifts[c] || (seen & masks[c])) return false;
        seen |= masks[c];
    }
    return !lowMemory || (f.blueShift == 0 && f.blueWidth >= 3);
}

}  // namespace

void BuildShadeTables() {
    g_lowMemoryGraphics = platform::TotalPhysicalMemory() < kLowMemoryBytes;
    g_shadeTableSize = g_lowMemoryGraphics ? 8192 : 65536;
    const PixelFormat& f = g_pixelFormat;
    const unsigned redMax = (1u << f.redWidth) - 1, greenMax = (1u << f.greenWidth) - 1, blueMax = (1u << f.blueWidth) - 1;
    // Low-memory mode drops the low three bits of the index; each group of
    // eight blues is represented by the one in its middle.
    const unsigned blueFirst = g_lowMemoryGraphics ? 4 : 0, blueStep = g_lowMemoryGraphics ? 8 : 1;
    const unsigned indexShift = g_lowMemoryGraphics ? 3 : 0;
    // Each channel's values scaled to the level and put in place, once a
    // level: a division per entry was most of the program's start-up.
    std::vector<unsigned> red(redMax + 1), green(greenMax + 1), blue(blueMax + 1);
    // With blue in the low bits and red and green above it, each red and
    // green's blues are one run of entries, filled in one pass.
    const bool runs = f.blueShift == 0 && ((redMax << f.redShift | greenMax << f.greenShift) & blueMax) == 0;
    // Runs over channels that use every bit of a colour fill every entry
    // (low memory's middle blues need at least three bits of blue); any
    // other layout leaves entries that must read 0.
    const bool whole = runs && (f.redMask | f.greenMask | f.blueMask) == 0xFFFF &&
                       (!g_lowMemoryGraphics || f.blueWidth >= 3);
    g_shadeTable.clear();
    if (whole) g_shadeTable.resize(static_cast<size_t>(17) * g_shadeTableSize);
    else g_shadeTable.assign(static_cast<size_t>(17) * g_shadeTableSize, 0);
    std::vector<uint16_t> run;
    for (unsigned a = 0; a <= 16; ++a) {
        for (unsigned v = 0; v <= redMax; ++v) red[v] = (v * a / 16) << f.redShift;
        for (unsigned v = 0; v <= greenMax; ++v) green[v] = (v * a / 16) << f.greenShift;
        for (unsigned v = 0; v <= blueMax; ++v) blue[v] = (v * a / 16) << f.blueShift;
        uint16_t* level = g_shadeTable.data() + static_cast<size_t>(16 - a) * g_shadeTableSize;
        if (runs) {
            run.clear();
            for (unsigned k = blueFirst; k <= blueMax; k += blueStep) run.push_back(static_cast<uint16_t>(blue[k]));
            const size_t n = run.size();
            for (unsigned i = 0; i <= redMax && n; ++i)
                for (unsigned j = 0; j <= greenMax; ++j) {
                    uint16_t* out = level + (((i << f.redShift | j << f.greenShift) & 0xFFFF) >> indexShift);
                    const uint16_t value = static_cast<uint16_t>(red[i] | green[j]);
                    for (size_t m = 0; m < n; ++m) out[m] = value | run[m];
                }
            continue;
        }
        for (unsigned i = 0; i <= redMax; ++i) {
            for (unsigned j = 0; j <= greenMax; ++j) {
                const unsigned place = i << f.redShift | j << f.greenShift, value = red[i] | green[j];
                for (unsigned k = blueFirst; k <= blueMax; k += blueStep)
                    level[((place | k << f.blueShift) & 0xFFFF) >> indexShift] = static_cast<uint16_t>(value | blue[k]);
            }
        }
    }

    g_shadeFormula = {};
    const ShadeFormula formula{true, g_lowMemoryGraphics, {f.redMask, f.greenMask, f.blueMask},
                               {uint16_t(f.redShift), uint16_t(f.greenShift), uint16_t(f.blueShift)}};
    auto shaded = [&](unsigned d, unsigned a) {
        if (d & ~unsigned(formula.mask[0] | formula.mask[1] | formula.mask[2])) return 0u;
        unsigned out = 0;
        for (int c = 0; c < 3; ++c) out |= (((d & formula.mask[c]) >> formula.shift[c]) * a / 16) << formula.shift[c];
        return out;
    };
    // Only an odd layout needs the entry-by-entry check.
    bool exact = ShadeFormulaHolds(f, g_lowMemoryGraphics);
    if (!exact) {
        exact = f.redWidth <= 8 && f.greenWidth <= 8 && f.blueWidth <= 8;
        for (unsigned level = 0; level <= 16 && exact; ++level)
            for (unsigned e = 0; e < unsigned(g_shadeTableSize) && exact; ++e)
                exact = g_shadeTable[level * unsigned(g_shadeTableSize) + e] ==
                        shaded(g_lowMemoryGraphics ? e << 3 | 4 : e, 16 - level);
    }
    if (exact) g_shadeFormula = formula;

    g_edgeRampTable.assign(128 * 128, 0);
    for (unsigned k = 1; k < 128; ++k) {
        const unsigned step = 2097152u / (k + 1);
        unsigned sum = 0;
        for (unsigned i = 0; i <= k; ++i) {
            sum += step;
            g_edgeRampTable[k * 128 + i] = static_cast<uint8_t>((sum + 0x8000) >> 16);
        }
    }

    auto half = [](int width, int shift) { return (127u >> (8 - std::clamp(width, 0, 8))) << shift; };
    g_halfBlendMask =
        static_cast<uint16_t>(half(f.redWidth, f.redShift) | half(f.greenWidth, f.greenShift) | half(f.blueWidth, f.blueShift));
}

void FreeShadeTables() {
    g_shadeFormula = {};
    g_shadeTable.clear();
    g_shadeTable.shrink_to_fit();
}

// ---- Display set-up ---------------------------------------------------------

namespace {

void DescribeChannel(uint16_t mask, int& shift, int& width) {
    if (!mask) {
        shift = width = 0;
        return;
    }
    shift = std::countr_zero(mask);
    width = (15 - std::countl_zero(mask)) - shift + 1;
}

// What each surface's outermost lock gave, so a nested lock of it draws there
// again even when another surface was locked in between.
RenderTarget g_backHeld, g_frontHeld, g_viewHeld;

// The targets in force before each lock: an unlock puts back the one its lock
// replaced (a screen that holds the back buffer while the view fills its own
// buffer draws on into the back buffer afterwards).
constexpr int kTargetDepth = 16;
RenderTarget g_targetStack[kTargetDepth];
int g_targetDepth = 0;

bool CreatePrimary() {
    g_primarySurface = g_directDraw->CreatePrimarySurface(g_screenRect.right, g_screenRect.bottom);
    return g_primarySurface != nullptr;
}

void DropPrimary() {
    g_primarySurface.reset();
    // A count left over would make the next lock skip the real one.
    g_frontSurfaceLockCount = 0;
}

}  // namespace

uint16_t ReadPixelFormat() {
    if (!g_directDraw) return 0;
    const platform::DisplayMasks masks = g_directDraw->PixelFormat();
    const uint16_t red = static_cast<uint16_t>(masks.red), green = static_cast<uint16_t>(masks.green),
                   blue = static_cast<uint16_t>(masks.blue);
    if (red) {
        PixelFormat f{};
        f.redMask = red;
        f.greenMask = green;
        f.blueMask = blue;
        DescribeChannel(red, f.redShift, f.redWidth);
        DescribeChannel(green, f.greenShift, f.greenWidth);
        DescribeChannel(blue, f.blueShift, f.blueWidth);
        g_pixelFormat = f;
        FreeShadeTables();
        BuildShadeTables();
        BuildTextColours();
    }
    if (g_saveClipCursorHook) g_saveClipCursorHook();
    return red;
}

int InitVideo() {
    if (g_bGuiConsole) {
        BuildTextColours();
        return 1;
    }
    g_viewBuffer.reset();
    g_backBuffer.reset();
    g_primarySurface.reset();
    g_directDraw.reset();
    g_backBufferLockCount = g_viewBufferLockCount = g_frontSurfaceLockCount = 0;
    g_targetDepth = 0;
    g_screenRect.left = g_screenRect.top = 0;
    g_nScreenWidth = g_screenRect.right;
    g_screenDepth = 16;
    g_clipRect = g_screenRect;

    const int32_t width = g_screenRect.right, height = g_screenRect.bottom;
    if (width <= 160 || height <= 0) {
        platform::LogError("video: bad screen size " + std::to_string(width) + "x" + std::to_string(height));
        return 0;
    }
    g_directDraw = platform::CreateVideoDevice();
    if (!g_directDraw) return 0;
    if (!g_directDraw->SetCooperativeLevel(false)) return 0;
    if (!CreatePrimary()) return 0;
    if (ReadPixelFormat() == 0 && !SetFullScreenMode()) {
        // The box and the end of the program are ours, so the caller's
        // "Unable to initialize video" never follows it.
        FatalError("Unable to set video mode");
        return 0;
    }
    g_backBuffer = g_directDraw->CreateSystemSurface(width, height + 1);
    if (!g_backBuffer) return 0;
    g_viewBuffer = g_directDraw->CreateSystemSurface(width - 160, height + 1);
    if (!g_viewBuffer) return 0;
    return 1;
}

void ReleaseVideo() {
    if (g_bGuiConsole) return;
    g_viewBuffer.reset();
    g_backBuffer.reset();
    DropPrimary();
    g_backBufferLockCount = g_viewBufferLockCount = 0;
    g_targetDepth = 0;
    g_directDraw.reset();
}

bool IsDirectDrawCreated() { return g_directDraw != nullptr; }

int SetFullScreenMode() {
    if (g_bGuiConsole) return 1;
    if (!g_directDraw) return 0;
    DropPrimary();
    if (!g_directDraw->SetCooperativeLevel(true)) return 0;
    if (!g_directDraw->SetDisplayMode(g_screenRect.right, g_screenRect.bottom, g_screenDepth)) return 0;
    if (!CreatePrimary()) return 0;
    ReadPixelFormat();
    return 1;
}

int SetWindowedMode() {
    if (g_bGuiConsole) return 1;
    if (!g_directDraw) return 0;
    DropPrimary();
    if (!g_directDraw->SetCooperativeLevel(false)) return 0;
    if (!g_directDraw->RestoreDisplayMode()) return 0;
    if (!CreatePrimary()) return 0;
    ReadPixelFormat();
    return 1;
}

// ---- Locks ------------------------------------------------------------------

namespace {

std::vector<uint16_t> g_scratch;

RenderTarget ScratchTarget(const platform::VideoSurface* surface) {
    const int32_t w = surface ? surface->Width() : 0, h = surface ? surface->Height() : 0;
    if (g_scratch.size() < static_cast<size_t>(w) * h) g_scratch.resize(static_cast<size_t>(w) * h);
    return RenderTarget{h, w, w * 2, reinterpret_cast<uint8_t*>(g_scratch.data())};
}


int LockSurface(platform::VideoSurface* surface, int32_t& count, RenderTarget& held, bool restoreFirst) {
    if (g_bGuiConsole) return 0;
    int ok = 1;
    if (count == 0) {
        if (surface && restoreFirst && surface->IsLost()) surface->Restore();
        platform::LockedRect r;
        if (surface && surface->Lock(r)) {
            held = RenderTarget{r.height, r.width, r.pitch, r.bits};
        } else {
            held = ScratchTarget(surface);
            ok = 0;
        }
    }
    if (g_targetDepth < kTargetDepth) g_targetStack[g_targetDepth] = g_renderTarget;
    ++g_targetDepth;
    g_renderTarget = held;
    ++count;
    return ok;
}

int UnlockSurface(platform::VideoSurface* surface, int32_t& count, const RenderTarget& held, bool restoreFirst) {
    if (g_bGuiConsole) return 0;
    assert(count > 0 && "unlock without a lock");
    if (count <= 0) return 0;
    if (g_targetDepth > 0 && --g_targetDepth < kTargetDepth) g_renderTarget = g_targetStack[g_targetDepth];
    if (--count != 0) return 1;
    if (!surface) return 0;
    if (restoreFirst && surface->IsLost()) surface->Restore();
    return surface->Unlock(held.bits) ? 1 : 0;
}

}  // namespace

int LockBackBuffer() { return LockSurface(g_backBuffer.get(), g_backBufferLockCount, g_backHeld, false); }
int UnlockBackBuffer() { return UnlockSurface(g_backBuffer.get(), g_backBufferLockCount, g_backHeld, false); }
int LockFrontSurface() { return LockSurface(g_primarySurface.get(), g_frontSurfaceLockCount, g_frontHeld, false); }
int UnlockFrontSurface() { return UnlockSurface(g_primarySurface.get(), g_frontSurfaceLockCount, g_frontHeld, false); }
int LockViewBuffer() { return LockSurface(g_viewBuffer.get(), g_viewBufferLockCount, g_viewHeld, true); }
int UnlockViewBuffer() { return UnlockSurface(g_viewBuffer.get(), g_viewBufferLockCount, g_viewHeld, true); }
int GetBackBufferLockCount() { return g_backBufferLockCount; }

// ---- Clip and copies ----------------------------------------------------------

void SetClipRect(const ClipRect* rect) {
    if (rect) g_clipRect = *rect;
}

void SetClipRectLTRB(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    g_clipRect = ClipRect{left, top, right, bottom};
}

void GetClipRect(ClipRect* rect) {
    if (rect) *rect = g_clipRect;
}

void SaveTargetRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t dstWidth, int32_t dstHeight, uint16_t* dst) {
    int32_t colOffset = 0, rowOffset = 0;
    if (x < g_clipRect.left) {
        w -= g_clipRect.left - x;
        colOffset += g_clipRect.left - x;
        x = g_clipRect.left;
    }
    if (y < g_clipRect.top) {
        h -= g_clipRect.top - y;
        rowOffset += g_clipRect.top - y;
        y = g_clipRect.top;
    }
    if (x + w >= g_clipRect.right) w = g_clipRect.right - x;
    if (y + h >= g_clipRect.bottom) h = g_clipRect.bottom - y;
    // Never past the picture, whatever size the caller asked for.
    w = std::min(w, dstWidth - colOffset);
    h = std::min(h, dstHeight - rowOffset);
    if (w <= 0 || h <= 0 || !dst) return;
    const uint8_t* src = g_renderTarget.bits + static_cast<ptrdiff_t>(y) * g_renderTarget.pitch + x * 2;
    uint16_t* row = dst + static_cast<ptrdiff_t>(dstHeight - rowOffset - 1) * dstWidth + colOffset;
    for (int32_t r = 0; r < h; ++r) {
        std::memcpy(row, src, static_cast<size_t>(w) * 2);
        src += g_renderTarget.pitch;
        row -= dstWidth;
    }
}

namespace {

// memcpy already moves wide blocks, faster than hand-made 64-byte moves; the
// fast path adds one call for a whole rectangle whose rows are contiguous.
// -safevideo keeps to one plain copy per row.
void CopyRows(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t w, int32_t h) {
    const size_t bytes = static_cast<size_t>(w) * 2;
    if (!g_bSafeVideo && w % 32 == 0 && srcPitch == dstPitch && static_cast<size_t>(srcPitch) == bytes) {
        std::memcpy(dst, src, bytes * h);
        return;
    }
    for (int32_t r = 0; r < h; ++r, src += srcPitch, dst += dstPitch) std::memcpy(dst, src, bytes);
}

}  // namespace

void CopyRect16(const void* src, int32_t srcX, int32_t srcY, void* dst, int32_t dstX, int32_t dstY, int32_t w, int32_t h,
                int32_t srcPitch, int32_t dstPitch) {
    if (SuppressDirectDraw(dst)) return;
    int32_t d = g_clipRect.left - dstX;
    if (d > 0) {
        srcX += d;
        dstX += d;
        w -= d;
    }
    d = dstX + w - g_clipRect.right;
    if (d >= 0) w -= d;
    d = g_clipRect.top - dstY;
    if (d > 0) {
        srcY += d;
        dstY += d;
        h -= d;
    }
    d = dstY + h - g_clipRect.bottom;
    if (d >= 0) h -= d;
    if (w <= 0 || h <= 0) return;
    const uint8_t* s = static_cast<const uint8_t*>(src) + static_cast<ptrdiff_t>(srcY) * srcPitch + srcX * 2;
    uint8_t* t = static_cast<uint8_t*>(dst) + static_cast<ptrdiff_t>(dstY) * dstPitch + dstX * 2;
    CopyRows(s, srcPitch, t, dstPitch, w, h);
}

// ---- Presents ---------------------------------------------------------------

namespace {

ClipRect Intersect(const ClipRect& a, const ClipRect& b) {
    return ClipRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
}

bool g_reportedLoss = false;

// Brings a lost display back, a few times at most: a restore that keeps
// failing must not hold the program in the present.
bool DisplayUsable() {
    if (!g_directDraw || !g_primarySurface) return false;
    for (int attempt = 0; attempt < kRestoreAttempts && g_primarySurface->IsLost(); ++attempt) {
        g_directDraw->SetCooperativeLevel(true);
        g_directDraw->SetDisplayMode(g_screenRect.right, g_screenRect.bottom, g_screenDepth);
        g_primarySurface->Restore();
    }
    if (g_primarySurface->IsLost()) {
        if (!g_reportedLoss) platform::LogWarning("video: display surface lost and not restored; present skipped");
        g_reportedLoss = true;
        return false;
    }
    g_reportedLoss = false;
    return true;
}

}  // namespace

void PresentRect(ClipRect* rect) {
    if (g_bGuiConsole || !g_appActive || !rect) return;
    *rect = Intersect(*rect, g_screenRect);
    if (!DisplayUsable()) return;
    // The clip is in screen coordinates like the rectangle itself.
    ClipRect r = Intersect(*rect, g_clipRect);
    const ClipRect carried = r;
    if (g_presentPointerHooks.drawIntoBackBuffer) g_presentPointerHooks.drawIntoBackBuffer(carried);
    if (r.right - r.left > 0 && r.bottom - r.top > 0) {
        const int backOk = LockBackBuffer();
        const RenderTarget back = g_renderTarget;
        const int frontOk = LockFrontSurface();
        const RenderTarget front = g_renderTarget;
        if (backOk && frontOk) {
            r = Intersect(r, ClipRect{0, 0, std::min(back.width, front.width), std::min(back.height, front.height)});
            if (r.right > r.left && r.bottom > r.top) {
                // One copy on this thread: waking the drawing workers for a
                // memcpy's worth of rows costs more than it saves.
                CopyRows(back.bits + static_cast<ptrdiff_t>(r.top) * back.pitch + r.left * 2, back.pitch,
                         front.bits + static_cast<ptrdiff_t>(r.top) * front.pitch + r.left * 2, front.pitch,
                         r.right - r.left, r.bottom - r.top);
            }
        }
        UnlockFrontSurface();
        UnlockBackBuffer();
    }
    if (g_presentPointerHooks.restoreBackBuffer) g_presentPointerHooks.restoreBackBuffer(carried);
}

void PresentRectLTRB(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    ClipRect r{left, top, right, bottom};
    PresentRect(&r);
}

void PresentScreen() {
    ClipRect r = g_screenRect;
    PresentRect(&r);
}

void PresentViewRing(int32_t tileX, int32_t tileY, int32_t width, int32_t height) {
    if (g_bGuiConsole || !g_viewBuffer || !g_backBuffer) return;
    // The ring may not be larger than the buffer that holds it.
    if (width <= 0 || height <= 0 || width > g_viewBuffer->Width() || height > g_viewBuffer->Height()) {
        platform::LogWarning("video: view ring " + std::to_string(width) + "x" + std::to_string(height) +
                             " does not fit the view buffer");
        return;
    }
    const int viewOk = LockViewBuffer();
    const RenderTarget view = g_renderTarget;
    const int backOk = LockBackBuffer();
    const RenderTarget back = g_renderTarget;
    if (viewOk && backOk) CopyViewRing(view, back, tileX, tileY, width, height);
    UnlockBackBuffer();
    UnlockViewBuffer();
}

void CopyViewRing(const RenderTarget& view, const RenderTarget& back, int32_t tileX, int32_t tileY, int32_t width,
                  int32_t height) {
    if (width <= 0 || height <= 0 || width > view.width || height > view.height) return;
    const int32_t ox = ((tileX * 32) % width + width) % width, oy = ((tileY * 32) % height + height) % height;
    auto copy = [&](int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t dx, int32_t dy) {
        CopyRect16(view.bits, sx, sy, back.bits, dx, dy, w, h, view.pitch, back.pitch);
    };
    copy(ox, oy, width - ox, height - oy, 0, 0);
    copy(0, 0, ox, oy, width - ox, height - oy);
    copy(ox, 0, width - ox, oy, 0, height - oy);
    copy(0, oy, ox, height - oy, width - ox, 0);
}
