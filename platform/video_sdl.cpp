#include "platform/video.h"

#if KESTRA_HAVE_SDL2

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/input.h"
#include "platform/display_libraries.h"
#include "platform/log.h"

namespace platform {
namespace {

class SdlVideoDevice;

// The window's surface: plain memory; each unlock shows what changed in it
// since the last (SdlVideoDevice::Show).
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
        FreeFrameSurfaces();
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
        // A display that cannot be reached leaves SDL its drivers of no
        // screen: a window nobody sees, unless they were asked for.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
            !(asked && *asked)) {
            LogError(std::string("video: no display could be opened (SDL has only its ") + driver + " driver)");
            return false;
        }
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
        } else if (event == WindowEvent::Exposed) {
            // The window system lost what the window showed (uncovered,
            // resized, mapped again): all of it again, from what was shown.
            Repaint();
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

    // Shows what changed since the last show: nothing at all when nothing
    // did, else the rectangle around the changes, copied to the window.
    void Show(const uint16_t* pixels, int32_t width, int32_t height) {
        if (!window_ || width != texWidth_ || height != texHeight_) return;
        if (!surfaceMode_ && (!renderer_ || (needTexture_ && !MakeTexture()))) return;
        SDL_Rect changed;
        if (!TakeChanges(pixels, changed)) return;
        if (surfaceMode_) PaintSurface(&changed);
        else PaintRenderer(&changed);
    }
    // All of what was last shown, again.
    void Repaint() {
        if (!window_ || !shownValid_) return;
        if (surfaceMode_) PaintSurface(nullptr);
        else if (renderer_ && (!needTexture_ || MakeTexture())) PaintRenderer(nullptr);
    }
    // Tests: whether the window is drawn through its surface instead of a renderer.
    bool SurfaceMode() const { return surfaceMode_; }
    bool Heal() { return !needTexture_ || MakeTexture(); }
    void Forget(SdlPrimarySurface* s) {
        if (primary_ == s) primary_ = nullptr;
    }

private:
    // Copies what differs between pixels and shown_ into shown_; changed is
    // the rectangle around it. False when nothing differs.
    bool TakeChanges(const uint16_t* pixels, SDL_Rect& changed) {
        const int32_t w = texWidth_, h = texHeight_;
        const size_t n = size_t(w) * size_t(h);
        if (!shownValid_ || shown_.size() != n) {
            shown_.assign(pixels, pixels + n);
            shownValid_ = true;
            changed = SDL_Rect{0, 0, w, h};
            return true;
        }
        int32_t left = w, right = 0, top = h, bottom = 0;
        for (int32_t y = 0; y < h; ++y) {
            const uint16_t* p = pixels + size_t(y) * size_t(w);
            uint16_t* q = shown_.data() + size_t(y) * size_t(w);
            if (std::memcmp(p, q, size_t(w) * 2) == 0) continue;
            int32_t l = 0, r = w;
            while (p[l] == q[l]) ++l;
            while (p[r - 1] == q[r - 1]) --r;
            std::memcpy(q + l, p + l, size_t(r - l) * 2);
            left = std::min(left, l), right = std::max(right, r);
            top = std::min(top, y), bottom = y + 1;
        }
        if (bottom <= top) return false;
        changed = SDL_Rect{left, top, right - left, bottom - top};
        return true;
    }

    // Null: the whole buffer, the borders around it cleared too.
    void PaintRenderer(const SDL_Rect* changed) {
        const SDL_Rect whole{0, 0, texWidth_, texHeight_};
        const SDL_Rect& r = changed ? *changed : whole;
        SDL_UpdateTexture(texture_, &r, shown_.data() + size_t(r.y) * size_t(texWidth_) + size_t(r.x), texWidth_ * 2);
        // A present leaves the renderer's buffer undefined: all of it each time.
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

    // Without a graphics processor the renderer draws the whole window on the
    // processor at every present; the window's own surface takes only the
    // changed rectangle to the display.
    void PaintSurface(const SDL_Rect* changed) {
        SDL_Surface* out = SDL_GetWindowSurface(window_);
        if (!out || !MakeFrameSurfaces(out)) return;
        const bool whole = !changed || out != lastOut_ || out->w != lastOutW_ || out->h != lastOutH_;
        lastOut_ = out, lastOutW_ = out->w, lastOutH_ = out->h;
        const InputViewport v = InputViewport::Fit(out->w, out->h, texWidth_, texHeight_);
        const int32_t scale = v.width / texWidth_;
        const bool exact = scale >= 1 && v.width == texWidth_ * scale && v.height == texHeight_ * scale;
        SDL_Rect src = whole ? SDL_Rect{0, 0, texWidth_, texHeight_} : *changed;
        SDL_BlitSurface(frame16_, &src, frame32_, &src);
        SDL_Rect dst;
        if (exact) {
            dst = SDL_Rect{v.x + src.x * scale, v.y + src.y * scale, src.w * scale, src.h * scale};
        } else {
            // A fractional scale: the whole picture, so every pixel lands
            // where a full blit puts it.
            src = SDL_Rect{0, 0, texWidth_, texHeight_};
            dst = SDL_Rect{v.x, v.y, v.width, v.height};
        }
        if (whole) SDL_FillRect(out, nullptr, 0);
        SDL_Rect to = dst;
        if (scale == 1 && exact) SDL_BlitSurface(frame32_, &src, out, &to);
        else SDL_BlitScaled(frame32_, &src, out, &to);
        if (whole) SDL_UpdateWindowSurface(window_);
        else SDL_UpdateWindowSurfaceRects(window_, &dst, 1);
    }

    // shown_ as a surface, and the same in the window's format, made again
    // when either changes.
    bool MakeFrameSurfaces(const SDL_Surface* out) {
        if (frame16_ && frame16_->pixels == shown_.data() && frame16_->w == texWidth_ && frame16_->h == texHeight_ &&
            frame32_ && frame32_->format->format == out->format->format)
            return true;
        FreeFrameSurfaces();
        frame16_ = SDL_CreateRGBSurfaceWithFormatFrom(shown_.data(), texWidth_, texHeight_, 16, texWidth_ * 2, format_);
        frame32_ = SDL_CreateRGBSurfaceWithFormat(0, texWidth_, texHeight_, out->format->BitsPerPixel, out->format->format);
        if (!frame16_ || !frame32_) {
            LogError(std::string("video: no frame surface: ") + SDL_GetError());
            FreeFrameSurfaces();
            return false;
        }
        // Every pixel copied as it is, whatever the surfaces' defaults.
        SDL_SetSurfaceBlendMode(frame16_, SDL_BLENDMODE_NONE);
        SDL_SetSurfaceBlendMode(frame32_, SDL_BLENDMODE_NONE);
        lastOut_ = nullptr;
        return true;
    }
    void FreeFrameSurfaces() {
        if (frame16_) SDL_FreeSurface(frame16_);
        if (frame32_) SDL_FreeSurface(frame32_);
        frame16_ = frame32_ = nullptr;
    }

    // Whether the renderer draws on the processor: SDL's own software
    // renderer, or OpenGL on a software rasteriser. KESTRA_VIDEO_PRESENT
    // (surface or renderer) decides instead when set.
    bool RendererIsSoftware() const {
        if (const char* p = std::getenv("KESTRA_VIDEO_PRESENT"); p && *p) return std::strcmp(p, "surface") == 0;
        SDL_RendererInfo info{};
        if (SDL_GetRendererInfo(renderer_, &info) != 0) return false;
        if (info.flags & SDL_RENDERER_SOFTWARE) return true;
        if (!info.name || std::strncmp(info.name, "opengl", 6) != 0) return false;
        using GetString = const unsigned char* (*)(unsigned);
        auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        const char* name = get ? reinterpret_cast<const char*>(get(0x1F01)) : nullptr;  // GL_RENDERER
        if (!name) return false;
        for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
            if (std::strstr(name, soft)) return true;
        return false;
    }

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
            if (RendererIsSoftware()) {
                SDL_DestroyRenderer(renderer_);
                renderer_ = nullptr;
                // The display's own framebuffer, not SDL's one through a renderer again.
                SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
                surfaceMode_ = true;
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
        // What the window shows is unknown now: the next show takes all of it.
        shownValid_ = false;
        if (surfaceMode_) return true;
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
    // What the window shows, to find what a show changes; not valid after
    // the texture or the window was made again.
    std::vector<uint16_t> shown_;
    bool shownValid_ = false;
    bool surfaceMode_ = false;
    SDL_Surface* frame16_ = nullptr;  // shown_ itself
    SDL_Surface* frame32_ = nullptr;  // shown_ in the window surface's format
    // The window surface painted last: another (the window resized) takes all.
    const SDL_Surface* lastOut_ = nullptr;
    int32_t lastOutW_ = 0, lastOutH_ = 0;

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
        // A new size shows nothing of the old picture.
        case SDL_WINDOWEVENT_SIZE_CHANGED: out = WindowEvent::Exposed; return true;
        default: return false;
    }
}

}  // namespace platform

#endif
