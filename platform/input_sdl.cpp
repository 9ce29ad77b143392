/*
 * Feeds SDL events into an InputQueue and translates keys between SDL's numbers and the game's
 * virtual keys, in both directions. TranslateSdlEvent is the way in: it scales window points
 * through the InputViewport, looks keys and buttons up, and returns false before touching the
 * queue when an event has no counterpart. The two tables hold the keys that follow no numeric run
 * and are searched in order by both key functions; digits, letters and function keys are computed
 * by offset.
 */
#include "platform/input.h"

#if KESTRA_HAVE_SDL2

#include <SDL.h>

namespace platform {

namespace {

// Keys that are neither a run of digits, letters or function keys nor on the keypad.
const struct {
    SDL_Keycode sdl;
    SDL_Scancode scancode;
    uint32_t vk;
} kNamedKeys[] = {
    {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, VK_BACK}, {SDLK_TAB, SDL_SCANCODE_TAB, VK_TAB},
    {SDLK_RETURN, SDL_SCANCODE_RETURN, VK_RETURN},     {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, VK_SHIFT},
    {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, VK_SHIFT},      {SDLK_LCTRL, SDL_SCANCODE_LCTRL, VK_CONTROL},
    {SDLK_RCTRL, SDL_SCANCODE_RCTRL, VK_CONTROL},      {SDLK_LALT, SDL_SCANCODE_LALT, VK_MENU},
    {SDLK_RALT, SDL_SCANCODE_RALT, VK_MENU},           {SDLK_PAUSE, SDL_SCANCODE_PAUSE, VK_PAUSE},
    {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, VK_ESCAPE},     {SDLK_SPACE, SDL_SCANCODE_SPACE, VK_SPACE},
    {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, VK_PRIOR},      {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, VK_NEXT},
    {SDLK_END, SDL_SCANCODE_END, VK_END},              {SDLK_HOME, SDL_SCANCODE_HOME, VK_HOME},
    {SDLK_LEFT, SDL_SCANCODE_LEFT, VK_LEFT},           {SDLK_UP, SDL_SCANCODE_UP, VK_UP},
    {SDLK_RIGHT, SDL_SCANCODE_RIGHT, VK_RIGHT},        {SDLK_DOWN, SDL_SCANCODE_DOWN, VK_DOWN},
    {SDLK_INSERT, SDL_SCANCODE_INSERT, VK_INSERT},     {SDLK_DELETE, SDL_SCANCODE_DELETE, VK_DELETE},
    {SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, VK_OEM_3},
};

// SDL numbers the keypad 1 to 9, then 0.
const struct {
    SDL_Scancode sdl;
    uint32_t vk;
} kKeypad[] = {
    {SDL_SCANCODE_KP_0, VK_NUMPAD0},         {SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1}, {SDL_SCANCODE_KP_2, VK_NUMPAD0 + 2},
    {SDL_SCANCODE_KP_3, VK_NUMPAD0 + 3},     {SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4}, {SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5},
    {SDL_SCANCODE_KP_6, VK_NUMPAD0 + 6},     {SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7}, {SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8},
    {SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9},     {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY}, {SDL_SCANCODE_KP_PLUS, VK_ADD},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT},    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL}, {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN},
};

}  // namespace

uint32_t MapSdlKey(int32_t k, int32_t scancode) {
    // The scan code decides before the key code is looked at, so keypad 7 gives VK_NUMPAD0 + 7
    // (0x67) whatever key code came with it. The default scan code 0 matches no row and falls
    // through to the key code.
    for (const auto& p : kKeypad)
        if (p.sdl == scancode) return p.vk;
    if (k >= SDLK_0 && k <= SDLK_9) return static_cast<uint32_t>(k);
    // SDL's letter key codes are lower-case ASCII and the virtual keys upper-case: 'c' gives 99 -
    // 97 + 65 = 67, which is 'C'.
    if (k >= SDLK_a && k <= SDLK_z) return static_cast<uint32_t>(k - SDLK_a + 'A');
    if (k >= SDLK_F1 && k <= SDLK_F12) return VK_F1 + static_cast<uint32_t>(k - SDLK_F1);
    // Reached when the caller gave no scan code, since the keypad table already catches this key
    // by its scan code.
    if (k == SDLK_KP_ENTER) return VK_RETURN;
    for (const auto& p : kNamedKeys)
        if (p.sdl == k) return p.vk;
    return 0;
}

int32_t SdlScancodeOf(uint32_t vk) {
    // Return stands in both tables. Skipping it here lets the search go on to kNamedKeys, so
    // VK_RETURN yields the main Enter key and not the keypad's.
    for (const auto& p : kKeypad)
        if (p.vk == vk && vk != VK_RETURN) return p.sdl;
    // The key's place on a US keyboard, which the keyboard state is indexed by.
    if (vk >= 'A' && vk <= 'Z') return SDL_SCANCODE_A + static_cast<int32_t>(vk - 'A');
    // SDL's scan codes for the digit row run from 1 to 9 and then 0, so '0' can't be reached by an
    // offset from '1'; '3' below becomes SDL_SCANCODE_1 + 2.
    if (vk == '0') return SDL_SCANCODE_0;
    if (vk >= '1' && vk <= '9') return SDL_SCANCODE_1 + static_cast<int32_t>(vk - '1');
    if (vk >= VK_F1 && vk <= VK_F12) return SDL_SCANCODE_F1 + static_cast<int32_t>(vk - VK_F1);
    // Shift, Control and Alt have two rows each, and the first match wins: these keys give the
    // scan code of the left one. Reordering the rows would change that.
    for (const auto& p : kNamedKeys)
        if (p.vk == vk) return p.scancode;
    return 0;
}

namespace {

// Gives 0 for the middle and extra buttons, which the caller reports as an event it doesn't
// handle.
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
    // The comparison is in buffer pixels, so a click at the pixel where the cursor already stands
    // adds no move.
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
            // The release is tested first because SDL fills in the click count for it too. Of the
            // presses in a quick series, each even one is a double click: 1 is a press, 2 a double
            // click, 3 a press, 4 a double click.
            if (e.type == SDL_MOUSEBUTTONUP) q.Release(button);
            else if (e.button.clicks >= 2 && e.button.clicks % 2 == 0) q.DoubleClick(button);
            else q.Press(button);
            return true;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const uint32_t vk = MapSdlKey(e.key.keysym.sym, e.key.keysym.scancode);
            if (!vk) return false;
            // SDL sends the text of printable keys as SDL_TEXTINPUT after this.
            if (e.type == SDL_KEYDOWN) q.WindowSystemKey(vk, e.key.repeat != 0);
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
