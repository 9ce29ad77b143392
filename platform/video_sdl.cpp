#include "platform/video.h"

#if KESTRA_HAVE_SDL2

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/input.h"
#include "platform/display_libraries.h"
#include "platform/log.h"

namespace platform {
namespace {

class SdlVideoDevice;

// The window's surface: plain memory, shown through a streaming texture each
// time it is unlocked.
class SdlPrimarySurface : public VideoSurface {
public:
    SdlPrimarySurface(SdlVideoDevice* owner, int32_t width, int32_t height)
        : owner_(owner), width_(width), height_(height), pixels_(static_cast<size_t>(width) * height) {}
    ~SdlPrimarySurface() override;
    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    bool Lock(LockedRect& out) override {
        if (lost_ || locked_) return false;
        locked_ = true;
        out = LockedRect{reinterpret_cast<uint8_t*>(pixels_.data()), width_ * 2, width_, height_};
        return true;
    }
    bool Unlock(const void* bits) override;
    bool IsLost() const override { return lost_; }
    bool Restore() override;
    void Lose() { lost_ = true; }
    void Orphan() { owner_ = nullptr; }

private:
    SdlVideoDevice* owner_;
    int32_t width_, height_;
    ZeroedPixels pixels_;
    bool lost_ = false, locked_ = false;
};

class SdlVideoDevice : public VideoDevice {
public:
    explicit SdlVideoDevice(std::string title) : title_(std::move(title)) {
        const char* f = std::getenv("KESTRA_VIDEO_FORMAT");
        if (f && std::strcmp(f, "555") == 0) {
            format_ = SDL_PIXELFORMAT_RGB555;
            masks_ = kMasks555;
        }
    }
    ~SdlVideoDevice() override {
        if (primary_) primary_->Orphan();
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        if (started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool Start() {
        KeepDisplayLibrariesLoadedUnderLeakCheck();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            LogError(std::string("video: SDL cannot start: ") + SDL_GetError());
            return false;
        }
        started_ = true;
        wakeEvent_ = SDL_RegisterEvents(1);
        return true;
    }

    const char* Name() const override { return "sdl"; }
    bool SetCooperativeLevel(bool exclusiveFullScreen) override {
        exclusive_ = exclusiveFullScreen;
        return true;
    }
    bool SetDisplayMode(int32_t width, int32_t height, int32_t depth) override {
        if (depth != 16 || width <= 0 || height <= 0) return false;
        wantFullScreen_ = true;
        return ApplyFullScreen();
    }
    bool RestoreDisplayMode() override {
        wantFullScreen_ = false;
        return ApplyFullScreen();
    }

    std::unique_ptr<VideoSurface> CreatePrimarySurface(int32_t width, int32_t height) override {
        if (width <= 0 || height <= 0 || !MakeWindow(width, height)) return nullptr;
        auto s = std::make_unique<SdlPrimarySurface>(this, width, height);
        primary_ = s.get();
        return s;
    }
    std::unique_ptr<VideoSurface> CreateSystemSurface(int32_t width, int32_t height) override {
        if (width <= 0 || height <= 0) return nullptr;
        return std::make_unique<HeadlessSurface>(nullptr, width, height);
    }
    DisplayMasks PixelFormat() const override { return masks_; }

    void OnWindowEvent(WindowEvent event) override {
        if (event == WindowEvent::DeviceReset) {
            // The renderer dropped its textures; make ours again on restore.
            needTexture_ = true;
            if (primary_) primary_->Lose();
        } else if (event == WindowEvent::Minimized && exclusive_ && primary_) {
            primary_->Lose();
        }
    }
    void* NativeWindow() const override { return window_; }
    InputQueue* InjectedInput() override { return &input_; }
    void SetTitle(const std::string& title) override {
        title_ = title;
        if (window_) SDL_SetWindowTitle(window_, title_.c_str());
    }

    bool PollInput(InputEvent& out) override {
        SDL_Event e;
        while (input_.Pending() == 0 && SDL_PollEvent(&e)) TranslateSdlEvent(e, Viewport(), input_);
        return input_.Poll(out);
    }
    bool InputPending() const override { return input_.Pending() > 0; }
    // SDL's own wait blocks in the window system, and an event pushed from
    // another thread wakes it, so a post from a worker ends the wait at once.
    bool CanWaitForInput() const override { return wakeEvent_ != kNoWakeEvent; }
    void WaitForInput(int32_t timeoutMs) override {
        if (input_.Pending() > 0) return;
        SDL_Event e;
        const int got = timeoutMs < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeoutMs);
        if (got && e.type != wakeEvent_) TranslateSdlEvent(e, Viewport(), input_);
    }
    void WakeInputWait() override {
        if (wakeEvent_ == kNoWakeEvent) return;
        SDL_Event e{};
        e.type = wakeEvent_;
        SDL_PushEvent(&e);
    }
    int32_t CursorX() const override {
        int32_t x, y;
        CursorNow(x, y);
        return x;
    }
    int32_t CursorY() const override {
        int32_t x, y;
        CursorNow(x, y);
        return y;
    }
    uint32_t MouseButtons() const override {
        const uint32_t b = SDL_GetMouseState(nullptr, nullptr);
        return ((b & SDL_BUTTON_LMASK) ? 1u : 0u) | ((b & SDL_BUTTON_RMASK) ? 2u : 0u);
    }
    void ConfineCursor(const CursorRect* rect) override {
        input_.Confine(rect);
        if (!window_) return;
        if (!rect) {
            SDL_SetWindowMouseRect(window_, nullptr);
            return;
        }
        const InputViewport v = Viewport();
        SDL_Rect r;
        v.ToWindow(rect->left, rect->top, r.x, r.y);
        int32_t rx, by;
        v.ToWindow(rect->right, rect->bottom, rx, by);
        r.w = rx - r.x;
        r.h = by - r.y;
        SDL_SetWindowMouseRect(window_, &r);
    }

    void WarpCursor(int32_t x, int32_t y) override {
        input_.Warp(x, y);
        if (!window_) return;
        int32_t wx, wy;
        Viewport().ToWindow(input_.CursorX(), input_.CursorY(), wx, wy);
        SDL_WarpMouseInWindow(window_, wx, wy);
    }
    bool IsKeyDown(uint32_t vk) const override {
        if (input_.IsKeyDown(vk)) return true;
        const int32_t scancode = SdlScancodeOf(vk);
        if (!started_ || scancode <= 0) return false;
        // The keyboard state follows the events SDL has read from the window system.
        SDL_PumpEvents();
        int count = 0;
        const uint8_t* state = SDL_GetKeyboardState(&count);
        return state && scancode < count && state[scancode] != 0;
    }

    void Show(const uint16_t* pixels, int32_t width, int32_t height) {
        if (!renderer_ || (needTexture_ && !MakeTexture())) return;
        if (width != texWidth_ || height != texHeight_) return;
        SDL_UpdateTexture(texture_, nullptr, pixels, width * 2);
        SDL_RenderClear(renderer_);
        // The buffer's place in the window, in the renderer's pixels (which
        // differ from window coordinates on a high-density display).
        const InputViewport v = Viewport();
        int32_t ww = 1, wh = 1, ow = 1, oh = 1;
        SDL_GetWindowSize(window_, &ww, &wh);
        SDL_GetRendererOutputSize(renderer_, &ow, &oh);
        const SDL_Rect dst{v.x * ow / std::max(1, ww), v.y * oh / std::max(1, wh), v.width * ow / std::max(1, ww),
                           v.height * oh / std::max(1, wh)};
        SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
        SDL_RenderPresent(renderer_);
    }
    bool Heal() { return !needTexture_ || MakeTexture(); }
    void Forget(SdlPrimarySurface* s) {
        if (primary_ == s) primary_ = nullptr;
    }

private:
    bool MakeWindow(int32_t width, int32_t height) {
        if (!window_) {
            int scale = 1;
            if (const char* s = std::getenv("KESTRA_VIDEO_SCALE")) scale = std::clamp(std::atoi(s), 1, 8);
            window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width * scale,
                                       height * scale, SDL_WINDOW_RESIZABLE);
            if (!window_) {
                LogError(std::string("video: no window: ") + SDL_GetError());
                return false;
            }
            renderer_ = SDL_CreateRenderer(window_, -1, 0);
            if (!renderer_) {
                LogError(std::string("video: no renderer: ") + SDL_GetError());
                return false;
            }
        } else if (width != texWidth_ || height != texHeight_) {
            SDL_SetWindowSize(window_, width, height);
        }
        // Scaling is ours (InputViewport), so mouse points map back the same way.
        texWidth_ = width;
        texHeight_ = height;
        return MakeTexture() && ApplyFullScreen();
    }
    bool MakeTexture() {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, format_, SDL_TEXTUREACCESS_STREAMING, texWidth_, texHeight_);
        if (!texture_) {
            LogError(std::string("video: no texture: ") + SDL_GetError());
            return false;
        }
        needTexture_ = false;
        return true;
    }
    bool ApplyFullScreen() {
        if (!window_) return true;  // applied when the window is made
        if (SDL_SetWindowFullscreen(window_, wantFullScreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
            LogWarning(std::string("video: full-screen switch failed: ") + SDL_GetError());
            return false;
        }
        return true;
    }

    std::string title_;
    uint32_t format_ = SDL_PIXELFORMAT_RGB565;
    DisplayMasks masks_ = kMasks565;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int32_t texWidth_ = 0, texHeight_ = 0;
    bool needTexture_ = false;
    bool exclusive_ = false, wantFullScreen_ = false;
    bool started_ = false;
    static constexpr uint32_t kNoWakeEvent = static_cast<uint32_t>(-1);
    uint32_t wakeEvent_ = kNoWakeEvent;
    SdlPrimarySurface* primary_ = nullptr;
    InputQueue input_;

    InputViewport Viewport() const {
        int32_t ww = texWidth_, wh = texHeight_;
        if (window_) SDL_GetWindowSize(window_, &ww, &wh);
        return InputViewport::Fit(ww, wh, texWidth_, texHeight_);
    }
    void CursorNow(int32_t& x, int32_t& y) const {
        int wx = 0, wy = 0;
        SDL_GetMouseState(&wx, &wy);
        Viewport().ToBuffer(wx, wy, x, y);
    }
};

SdlPrimarySurface::~SdlPrimarySurface() {
    if (owner_) owner_->Forget(this);
}

bool SdlPrimarySurface::Unlock(const void* bits) {
    if (!locked_ || bits != pixels_.data()) return false;
    locked_ = false;
    if (owner_) owner_->Show(pixels_.data(), width_, height_);
    return true;
}

bool SdlPrimarySurface::Restore() {
    if (!lost_) return true;
    if (owner_ && !owner_->Heal()) return false;
    lost_ = false;
    return true;
}

}  // namespace

bool ShowDisplayMessageBox(const std::string& caption, const std::string& text, const VideoDevice* device) {
    if (ChosenVideoBackend() != VideoBackend::Sdl) return false;
    auto* window = device ? static_cast<SDL_Window*>(device->NativeWindow()) : nullptr;
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(), window) == 0;
}

std::unique_ptr<VideoDevice> CreateSdlVideoDevice(const std::string& title) {
    auto device = std::make_unique<SdlVideoDevice>(title);
    if (!device->Start()) return nullptr;
    return device;
}

bool MapSdlWindowEvent(uint8_t sdlWindowEvent, WindowEvent& out) {
    switch (sdlWindowEvent) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: out = WindowEvent::FocusGained; return true;
        case SDL_WINDOWEVENT_FOCUS_LOST: out = WindowEvent::FocusLost; return true;
        case SDL_WINDOWEVENT_MINIMIZED: out = WindowEvent::Minimized; return true;
        case SDL_WINDOWEVENT_RESTORED: out = WindowEvent::Restored; return true;
        case SDL_WINDOWEVENT_EXPOSED: out = WindowEvent::Exposed; return true;
        default: return false;
    }
}

}  // namespace platform

#endif
