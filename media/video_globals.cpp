/*
 * Holds the state the video layer shares, with the values in force before any set-up runs. The
 * render target and clip rectangle exist once per thread, so a new thread starts with null bits
 * and an empty clip and must set both before drawing.
 */
#include "media/video.h"

thread_local RenderTarget g_renderTarget;
thread_local ClipRect g_clipRect{0, 0, 0, 0};
bool g_lowMemoryGraphics = false;
int32_t g_shadeTableSize = 65536;
std::vector<uint16_t, UninitialisedAllocator<uint16_t>> g_shadeTable;
ShadeFormula g_shadeFormula;
std::vector<uint8_t> g_edgeRampTable;
// Fits 5-6-5 pixels: 0xFFFF without the top channel bits 0x8000, 0x0400 and 0x0010.
uint16_t g_halfBlendMask = 0x7BEF;

bool g_bGuiConsole = false;
bool g_bSafeVideo = false;
bool g_appActive = true;
platform::MessageWindow* g_mainWindow = nullptr;
int g_leftButtonHeld = 0;
ClipRect g_screenRect{0, 0, 640, 480};
int32_t g_nScreenWidth = 640;

PresentPointerHooks g_presentPointerHooks;
void (*g_saveClipCursorHook)() = nullptr;

std::unique_ptr<platform::VideoDevice> g_directDraw;
std::unique_ptr<platform::VideoSurface> g_primarySurface;
std::unique_ptr<platform::VideoSurface> g_backBuffer;
std::unique_ptr<platform::VideoSurface> g_viewBuffer;
int32_t g_screenDepth = 16;
int32_t g_backBufferLockCount = 0;
int32_t g_viewBufferLockCount = 0;
int32_t g_frontSurfaceLockCount = 0;

// Writes both, since g_nScreenWidth must equal g_screenRect.right.
void SetScreenSize(int32_t width, int32_t height) {
    g_screenRect = ClipRect{0, 0, width, height};
    g_nScreenWidth = width;
}
