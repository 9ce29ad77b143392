#pragma once
// The one render target and clip rectangle every drawing routine writes
// through, and the colour tables derived from the display's pixel format.
// The video layer (video.cpp) owns the surfaces behind them; a memory picture
// can become the target too.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "media/pixel_format.h"
#include "media/surface_view.h"
#include "platform/video.h"

namespace platform {
class MessageWindow;
}

struct RenderTarget {
    int32_t height = 0;
    int32_t width = 0;
    int32_t pitch = 0;        // bytes from one row to the next, signed
    uint8_t* bits = nullptr;  // first pixel of the top row

    SurfaceView16 View() const { return SurfaceView16{bits, pitch, width, height}; }
};

// Each thread draws through its own: the frame's bands are drawn on several
// at once (draw_list.h). Initial-exec: the libraries are linked statically.
extern thread_local RenderTarget g_renderTarget __attribute__((tls_model("initial-exec")));
extern thread_local ClipRect g_clipRect __attribute__((tls_model("initial-exec")));

extern bool g_lowMemoryGraphics;
// Entries per shade level: 65536, or 8192 in low-memory mode (index c >> 3).
extern int32_t g_shadeTableSize;

// Grows a vector without zeroing the new elements, for tables written whole
// right after (the shade table's 2.2 MB were a tenth of start-up).
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

// 17 levels, level after level; level L scales each channel by (16 - L) / 16.
extern std::vector<uint16_t, UninitialisedAllocator<uint16_t>> g_shadeTable;
// 128 rows x 128 bytes for the slanted edges of terrain cells.
extern std::vector<uint8_t> g_edgeRampTable;
// The display colour with the top bit of every channel clear.
extern uint16_t g_halfBlendMask;

// The shade table as arithmetic, which the vector blitters compute instead of
// looking up: entry d of level L holds each channel c of d as c * (16 - L) / 16,
// and 0 where d has bits outside the channels; low-memory entries (d >> 3)
// hold d with its low three bits 100. exact says the whole table was checked
// against it when built, for the mode it was built in (lowMemory); without
// it, or for the other mode's blitters, every pixel is looked up.
struct ShadeFormula {
    bool exact = false;
    bool lowMemory = false;
    uint16_t mask[3] = {};   // each channel's bits
    uint16_t shift[3] = {};  // and its place
};
extern ShadeFormula g_shadeFormula;

// Fill g_shadeTable, g_edgeRampTable and g_halfBlendMask for g_pixelFormat;
// g_lowMemoryGraphics is decided here from the machine's memory.
// FreeShadeTables drops the shade table.
void BuildShadeTables();
void FreeShadeTables();

// Below this much physical memory the small tables and blitters are used.
inline constexpr uint64_t kLowMemoryBytes = 24000000;

// ---- Set by the shell -------------------------------------------------------

// -gui: the dedicated-server console draws nothing; the video layer is inert.
extern bool g_bGuiConsole;
// -safevideo: rectangle copies row by row with plain memory copies.
extern bool g_bSafeVideo;
// The main window has the keyboard focus; presents copy nothing without it.
extern bool g_appActive;
// The main window (posts, music hook, root screen); null until it exists.
extern platform::MessageWindow* g_mainWindow;
// 1 between the left button's press and release message; the pointer posts
// its position only while it is set.
extern int g_leftButtonHeld;
// The screen, 640x480, 800x600 or 1024x768; set before InitVideo.
extern ClipRect g_screenRect;
extern int32_t g_nScreenWidth;  // g_screenRect.right
void SetScreenSize(int32_t width, int32_t height);

// The mouse pointer draws itself into the back buffer around each present,
// so the copy carries it to the display. Null until the pointer exists.
struct PresentPointerHooks {
    void (*drawIntoBackBuffer)(const ClipRect& rect) = nullptr;
    // The same rectangle as the draw before it.
    void (*restoreBackBuffer)(const ClipRect& rect) = nullptr;
};
extern PresentPointerHooks g_presentPointerHooks;
// The main window stores the cursor clip after every pixel-format read.
extern void (*g_saveClipCursorHook)();

// ---- The display and its surfaces -------------------------------------------

extern std::unique_ptr<platform::VideoDevice> g_directDraw;
// The display; made again on every mode change.
extern std::unique_ptr<platform::VideoSurface> g_primarySurface;
// System memory, screen width x (height + 1): everything a screen shows.
extern std::unique_ptr<platform::VideoSurface> g_backBuffer;
// System memory, (width - 160) x (height + 1): the map view's tile ring.
extern std::unique_ptr<platform::VideoSurface> g_viewBuffer;
extern int32_t g_screenDepth;
extern int32_t g_backBufferLockCount;
extern int32_t g_viewBufferLockCount;
extern int32_t g_frontSurfaceLockCount;

// Present gives up on a lost display after this many restores and tries
// again on the next present.
inline constexpr int kRestoreAttempts = 3;

// 1 on success, 0 when the display or a surface cannot be made. A desktop
// not in 16 bits where no 16-bit full screen can be set either is fatal:
// FatalError("Unable to set video mode"), which ends the program.
int InitVideo();
void ReleaseVideo();
bool IsDirectDrawCreated();
int SetFullScreenMode();
int SetWindowedMode();
// The red mask; 0 when the display is not in a 16-bit colour mode.
uint16_t ReadPixelFormat();

// Nesting locks; the outermost fills g_renderTarget. Non-zero when the
// surface call succeeded. A failed lock leaves g_renderTarget on a scratch
// area of the surface's size, so drawing into it harms nothing.
int LockBackBuffer();
int UnlockBackBuffer();
int LockFrontSurface();
int UnlockFrontSurface();
int LockViewBuffer();
int UnlockViewBuffer();
int GetBackBufferLockCount();

void SetClipRect(const ClipRect* rect);
void SetClipRectLTRB(int32_t left, int32_t top, int32_t right, int32_t bottom);
void GetClipRect(ClipRect* rect);

// Copies a rectangle of the render target, clipped, into a bottom-up picture
// of dstWidth x dstHeight pixels.
void SaveTargetRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t dstWidth, int32_t dstHeight, uint16_t* dst);
// A 16-bit rectangle between two buffers, clipped in destination coordinates
// against g_clipRect.
void CopyRect16(const void* src, int32_t srcX, int32_t srcY, void* dst, int32_t dstX, int32_t dstY, int32_t w, int32_t h,
                int32_t srcPitch, int32_t dstPitch);

// Back buffer to the same place on the display, cut to the screen (in place)
// and to g_clipRect.
void PresentRect(ClipRect* rect);
void PresentRectLTRB(int32_t left, int32_t top, int32_t right, int32_t bottom);
void PresentScreen();
// Unrolls the view ring (width x height pixels, start at tile tileX, tileY)
// into the back buffer, clipped by g_clipRect.
void PresentViewRing(int32_t tileX, int32_t tileY, int32_t width, int32_t height);
// The same copy between two locked targets, within the clip: no lock taken,
// so bands of it may run on several threads.
void CopyViewRing(const RenderTarget& view, const RenderTarget& back, int32_t tileX, int32_t tileY, int32_t width,
                  int32_t height);
