#include "platform/input.h"

#if KESTRA_HAVE_SDL2

#include <SDL.h>

namespace platform {

uint32_t MapSdlKey(int32_t k) {
    if (k >= SDLK_0 && k <= SDLK_9) return static_cast<uint32_t>(k);
    if (k >= SDLK_a && k <= SDLK_z) return static_cast<uint32_t>(k - SDLK_a + 'A');
    if (k >= SDLK_F1 && k <= SDLK_F12) return VK_F1 + static_cast<uint32_t>(k - SDLK_F1);
    switch (k) {
        case SDLK_BACKSPACE: return VK_BACK;
        case SDLK_TAB: return VK_TAB;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return VK_RETURN;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return VK_SHIFT;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return VK_CONTROL;
        case SDLK_LALT:
        case SDLK_RALT: return VK_MENU;
        case SDLK_ESCAPE: return VK_ESCAPE;
        case SDLK_SPACE: return VK_SPACE;
        case SDLK_PAGEUP: return VK_PRIOR;
        case SDLK_PAGEDOWN: return VK_NEXT;
        case SDLK_END: return VK_END;
        case SDLK_HOME: return VK_HOME;
        case SDLK_LEFT: return VK_LEFT;
        case SDLK_UP: return VK_UP;
        case SDLK_RIGHT: return VK_RIGHT;
        case SDLK_DOWN: return VK_DOWN;
        case SDLK_DELETE: return VK_DELETE;
        case SDLK_BACKQUOTE: return VK_OEM_3;
        default: return 0;
    }
}

namespace {

uint32_t MapSdlButton(uint8_t b) {
    if (b == SDL_BUTTON_LEFT) return MK_LBUTTON;
    if (b == SDL_BUTTON_RIGHT) return MK_RBUTTON;
    return 0;
}

// Button messages carry their own point; a press without a motion before it
// still lands where it happened.
void MoveTo(const InputViewport& v, int32_t wx, int32_t wy, InputQueue& q) {
    int32_t x, y;
    v.ToBuffer(wx, wy, x, y);
    if (x != q.CursorX() || y != q.CursorY()) q.Move(x, y);
}

}  // namespace

bool TranslateSdlEvent(const SDL_Event& e, const InputViewport& v, InputQueue& q) {
    switch (e.type) {
        case SDL_MOUSEMOTION: {
            int32_t x, y;
            v.ToBuffer(e.motion.x, e.motion.y, x, y);
            q.Move(x, y);
            return true;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const uint32_t button = MapSdlButton(e.button.button);
            if (!button) return false;
            MoveTo(v, e.button.x, e.button.y, q);
            if (e.type == SDL_MOUSEBUTTONUP) q.Release(button);
            else if (e.button.clicks >= 2 && e.button.clicks % 2 == 0) q.DoubleClick(button);
            else q.Press(button);
            return true;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const uint32_t vk = MapSdlKey(e.key.keysym.sym);
            if (!vk) return false;
            if (e.type == SDL_KEYDOWN) q.Key(vk, e.key.repeat != 0);
            else q.KeyUp(vk);
            return true;
        }
        case SDL_TEXTINPUT:
            q.Text(e.text.text);
            return true;
        case SDL_WINDOWEVENT: {
            WindowEvent w;
            if (!MapSdlWindowEvent(e.window.event, w)) return false;
            q.Window(w);
            return true;
        }
        case SDL_QUIT:
            q.Quit();
            return true;
        default:
            return false;
    }
}

}  // namespace platform

#endif
