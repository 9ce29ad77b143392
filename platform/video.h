#pragma once
// The display device: a window (or nothing at all) showing one 16-bit front
// surface, plus plain system-memory surfaces the game draws into. Two
// backends: an SDL2 window and a headless memory device for tests and the
// dedicated server. Nothing here knows about the game.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/zeroed_block.h"

namespace platform {

struct InputEvent;
struct CursorRect;
class InputQueue;

// Channel masks of a display format. 32-bit so that a true-colour desktop
// can be reported; the game keeps only the low 16 bits.
struct DisplayMasks {
    uint32_t red, green, blue;
};
inline constexpr DisplayMasks kMasks565{0xF800, 0x07E0, 0x001F};
inline constexpr DisplayMasks kMasks555{0x7C00, 0x03E0, 0x001F};
inline constexpr DisplayMasks kMasks8888{0x00FF0000, 0x0000FF00, 0x000000FF};

struct LockedRect {
    uint8_t* bits = nullptr;  // first pixel of the top row
    int32_t pitch = 0;        // bytes per row
    int32_t width = 0;
    int32_t height = 0;
};

// What a window system tells the device; the shell's event loop passes these on.
enum class WindowEvent { FocusGained, FocusLost, Minimized, Restored, DeviceReset, Exposed };

class VideoSurface {
public:
    virtual ~VideoSurface() = default;
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    // Locks the whole surface; fails on a lost or already locked surface.
    virtual bool Lock(LockedRect& out) = 0;
    // Takes the pointer Lock gave out; fails when it does not match.
    virtual bool Unlock(const void* bits) = 0;
    virtual bool IsLost() const = 0;
    // Makes a lost surface usable again; its contents are undefined after.
    virtual bool Restore() = 0;
};

class VideoDevice {
public:
    virtual ~VideoDevice() = default;
    virtual const char* Name() const = 0;
    // Exclusive full screen, or a normal window sharing the desktop.
    virtual bool SetCooperativeLevel(bool exclusiveFullScreen) = 0;
    virtual bool SetDisplayMode(int32_t width, int32_t height, int32_t depth) = 0;
    virtual bool RestoreDisplayMode() = 0;
    // The display surface; unlocking it shows what was written.
    virtual std::unique_ptr<VideoSurface> CreatePrimarySurface(int32_t width, int32_t height) = 0;
    // A 16-bit off-screen surface in system memory.
    virtual std::unique_ptr<VideoSurface> CreateSystemSurface(int32_t width, int32_t height) = 0;
    // The format of the primary surface (the desktop's in windowed mode).
    virtual DisplayMasks PixelFormat() const = 0;
    virtual void OnWindowEvent(WindowEvent event) = 0;
    // The backend's window (an SDL_Window*), null when there is none.
    virtual void* NativeWindow() const { return nullptr; }
    // The window's title; a device without a window ignores it.
    virtual void SetTitle(const std::string& title) { (void)title; }

    // Input (platform/input.h). The next event, false when none waits; the
    // window system is asked first.
    virtual bool PollInput(InputEvent& out);
    // The cursor in back-buffer pixels and the MK_* buttons held, now.
    virtual int32_t CursorX() const { return 0; }
    virtual int32_t CursorY() const { return 0; }
    virtual uint32_t MouseButtons() const { return 0; }
    // Keeps the cursor inside the rectangle; null frees it.
    virtual void ConfineCursor(const CursorRect* rect);
    // Moves the system cursor to a back-buffer pixel.
    virtual void WarpCursor(int32_t x, int32_t y);
    // The key is held down now (a virtual key), whether or not its message
    // was handled yet.
    virtual bool IsKeyDown(uint32_t vk) const;

    // An event already taken from the window system waits for PollInput.
    virtual bool InputPending() const { return false; }
    // Whether WaitForInput blocks; a device that cannot leaves the waiting
    // to the message queue.
    virtual bool CanWaitForInput() const { return false; }
    // Blocks until the window system has an event, WakeInputWait is called,
    // or timeoutMs pass (negative: no limit).
    virtual void WaitForInput(int32_t timeoutMs) { (void)timeoutMs; }
    // Ends a WaitForInput; safe from any thread.
    virtual void WakeInputWait() {}
    // The queue PollInput reads, where a script puts events that reach the
    // program as the player's own; null when the device has none.
    virtual InputQueue* InjectedInput() { return nullptr; }
};

// A device without a display. Surfaces are plain memory; a test can read the
// front surface, lose a surface and make restores fail.
class HeadlessVideoDevice : public VideoDevice {
public:
    struct Options {
        DisplayMasks desktop = kMasks565;  // format in windowed mode
        DisplayMasks fullScreen = kMasks565;
    };
    HeadlessVideoDevice();
    explicit HeadlessVideoDevice(Options options);
    ~HeadlessVideoDevice() override;

    const char* Name() const override { return "headless"; }
    bool SetCooperativeLevel(bool exclusiveFullScreen) override;
    bool SetDisplayMode(int32_t width, int32_t height, int32_t depth) override;
    bool RestoreDisplayMode() override;
    std::unique_ptr<VideoSurface> CreatePrimarySurface(int32_t width, int32_t height) override;
    std::unique_ptr<VideoSurface> CreateSystemSurface(int32_t width, int32_t height) override;
    DisplayMasks PixelFormat() const override;
    void OnWindowEvent(WindowEvent event) override;
    bool PollInput(InputEvent& out) override;
    bool InputPending() const override;
    int32_t CursorX() const override;
    int32_t CursorY() const override;
    uint32_t MouseButtons() const override;
    void ConfineCursor(const CursorRect* rect) override;
    void WarpCursor(int32_t x, int32_t y) override;
    bool IsKeyDown(uint32_t vk) const override;
    // The scripted input a test fills.
    InputQueue& Script() { return *input_; }
    InputQueue* InjectedInput() override { return input_.get(); }

    // Test controls.
    void SetDesktopFormat(DisplayMasks masks) { options_.desktop = masks; }
    // The next this many Restore calls (of any surface) fail.
    void FailRestores(int count) { failRestores_ = count; }
    int RestoreFailuresLeft() const { return failRestores_; }
    // The next creation of a surface of that kind fails.
    void FailNextPrimary() { failPrimary_ = true; }
    void FailNextSystemSurface() { failSystem_ = true; }
    // While on, SetDisplayMode fails (no 16-bit full-screen mode).
    void FailDisplayModes(bool on) { failModes_ = on; }
    bool FullScreen() const { return fullScreen_; }
    bool Exclusive() const { return exclusive_; }
    int32_t ModeWidth() const { return modeWidth_; }
    int32_t ModeHeight() const { return modeHeight_; }
    // Every surface made and still alive, primary first when there is one.
    const std::vector<VideoSurface*>& Surfaces() const { return surfaces_; }
    VideoSurface* Primary() const { return primary_; }

    // Called by the surfaces.
    bool TakeRestoreFailure();
    void Forget(VideoSurface* surface);

private:
    Options options_;
    bool exclusive_ = false;
    bool fullScreen_ = false;
    int32_t modeWidth_ = 0, modeHeight_ = 0;
    int failRestores_ = 0;
    bool failPrimary_ = false, failSystem_ = false, failModes_ = false;
    std::vector<VideoSurface*> surfaces_;
    VideoSurface* primary_ = nullptr;
    std::unique_ptr<InputQueue> input_;
};

// A memory surface of the headless device, with what a test needs to see.
// A surface's pixels, zero, untouched until drawn on.
using ZeroedPixels = ZeroedBlock<uint16_t>;

class HeadlessSurface : public VideoSurface {
public:
    HeadlessSurface(HeadlessVideoDevice* owner, int32_t width, int32_t height);
    ~HeadlessSurface() override;
    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    bool Lock(LockedRect& out) override;
    bool Unlock(const void* bits) override;
    bool IsLost() const override { return lost_; }
    bool Restore() override;

    void Lose() { lost_ = true; }
    void Orphan() { owner_ = nullptr; }
    bool Locked() const { return locked_; }
    int LockCalls() const { return lockCalls_; }
    int UnlockCalls() const { return unlockCalls_; }
    // Pixels outside a lock, for checking what was written.
    uint16_t Pixel(int32_t x, int32_t y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    void SetPixel(int32_t x, int32_t y, uint16_t c) { pixels_[static_cast<size_t>(y) * width_ + x] = c; }
    void Fill(uint16_t c);
    int32_t Pitch() const { return width_ * 2; }

private:
    HeadlessVideoDevice* owner_;
    int32_t width_, height_;
    ZeroedPixels pixels_;
    bool lost_ = false;
    bool locked_ = false;
    int lockCalls_ = 0, unlockCalls_ = 0;
};

enum class VideoBackend { Automatic, Headless, Sdl };

// The backend that CreateVideoDevice picks: KESTRA_VIDEO=headless|sdl, else
// SDL when it was built in and a display is there, else headless.
VideoBackend ChosenVideoBackend();
// True when the headless backend is chosen only because no display was
// found: nobody asked for it (KESTRA_VIDEO, SelectVideoBackend) and no
// factory makes the device. A program shown on a screen is then unseen.
bool HeadlessForWantOfDisplay();
// Makes a device of the chosen backend, or through the factory when one is
// set (tests). Null when the backend cannot start.
std::unique_ptr<VideoDevice> CreateVideoDevice();
using VideoDeviceFactory = std::function<std::unique_ptr<VideoDevice>()>;
// Replaces the device maker; an empty one restores the normal choice.
void SetVideoDeviceFactory(VideoDeviceFactory factory);
// Forces a backend regardless of the environment; Automatic undoes it.
void SelectVideoBackend(VideoBackend backend);

// A plain message box with an OK button on the display, over the device's
// window when there is one; false (nothing shown) when the chosen backend
// has no display.
bool ShowDisplayMessageBox(const std::string& caption, const std::string& text, const VideoDevice* device);

#if KESTRA_HAVE_SDL2
// An SDL2 window; null when SDL's video cannot start.
std::unique_ptr<VideoDevice> CreateSdlVideoDevice(const std::string& title);
// The SDL window event id (SDL_WindowEventID) as ours; false for the rest.
bool MapSdlWindowEvent(uint8_t sdlWindowEvent, WindowEvent& out);
#endif

// Total physical memory in bytes, from the system unless a test set it.
uint64_t TotalPhysicalMemory();
// 0 returns to the system's figure.
void SetPhysicalMemoryOverride(uint64_t bytes);

}  // namespace platform
