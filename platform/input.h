#pragma once
// The display device's input stream: mouse, keys, typed characters and the
// window's own events, in back-buffer pixels and the game's virtual-key
// numbers. Both backends feed one InputQueue, so the SDL window and a test's
// script produce the same events; the main window turns them into messages.
#include <cstdint>
#include <deque>
#include <string>

#include "platform/message_queue.h"
#include "platform/messages.h"
#include "platform/video.h"

union SDL_Event;

namespace platform {

struct InputEvent {
    enum class Kind : uint8_t { MouseMove, ButtonDown, ButtonUp, DoubleClick, KeyDown, KeyUp, Char, Window, Quit };
    Kind kind = Kind::MouseMove;
    uint32_t button = 0;  // MK_LBUTTON or MK_RBUTTON for button events
    uint32_t key = 0;     // virtual key; for Char the code page 1251 byte
    bool repeat = false;  // a key held down
    int32_t x = 0, y = 0; // cursor position in back-buffer pixels
    uint32_t keys = 0;    // MK_* button and modifier state after the event
    bool alt = false;     // a key or character with Alt held: a system one
    WindowEvent window = WindowEvent::FocusGained;
};

struct CursorRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

class InputQueue {
public:
    void Move(int32_t x, int32_t y);
    void Press(uint32_t button);
    void Release(uint32_t button);
    // The second press of a double click; the release follows as usual.
    void DoubleClick(uint32_t button);
    // A key down, then the character the window system makes of it: Backspace
    // 8 (127 with Ctrl), Tab 9, Enter 13, Escape 27, and the printable keys
    // (letters, digits and their shifted signs, Space, the key left of 1, the
    // keypad's digits and signs), but no letter or Space with Ctrl.
    void Key(uint32_t vk, bool repeat = false);
    // A key down from a window system that sends the text of printable keys
    // as events of its own: only the control characters follow.
    void WindowSystemKey(uint32_t vk, bool repeat = false);
    void KeyUp(uint32_t vk);
    // UTF-8 text, typed as code page 1251 characters.
    void Text(const std::string& utf8);
    void Char(uint8_t ch);
    void Window(WindowEvent event);
    void Quit();
    // Move, press and release at one point.
    void Click(int32_t x, int32_t y, uint32_t button = MK_LBUTTON);

    bool Poll(InputEvent& out);
    size_t Pending() const { return events_.size(); }
    void Clear() { events_.clear(); }

    int32_t CursorX() const { return x_; }
    int32_t CursorY() const { return y_; }
    uint32_t Buttons() const { return buttons_; }
    // Buttons with MK_SHIFT and MK_CONTROL.
    uint32_t KeyState() const;
    bool ShiftDown() const { return shift_; }
    bool CtrlDown() const { return ctrl_; }
    bool AltDown() const { return alt_; }
    // Held now, as far as this queue was told (the asynchronous key state).
    bool IsKeyDown(uint32_t vk) const { return vk < kKeys && down_[vk]; }

    // Puts the cursor there without a move event, as the window system's own
    // cursor warp; a confinement holds it as it holds moves.
    void Warp(int32_t x, int32_t y);
    int WarpCount() const { return warps_; }

    // Moves stay inside the rectangle while one is set; null frees the cursor.
    void Confine(const CursorRect* rect);
    bool Confined() const { return confined_; }
    const CursorRect& Confinement() const { return confine_; }

private:
    static constexpr uint32_t kKeys = 256;
    void Push(InputEvent::Kind kind, uint32_t button = 0, uint32_t key = 0, bool repeat = false);
    void KeyDown(uint32_t vk, bool repeat, bool typesPrintable);
    void Clamp(int32_t& x, int32_t& y) const;

    std::deque<InputEvent> events_;
    int32_t x_ = 0, y_ = 0;
    uint32_t buttons_ = 0;
    bool shift_ = false, ctrl_ = false, alt_ = false;
    bool down_[kKeys] = {};
    int warps_ = 0;
    bool confined_ = false;
    CursorRect confine_;
};

// The window message of an input event: 256-258 and 512-518 with wParam the
// key or the MK_* state and lParam the point; WM_CLOSE for the window
// system's quit (closing the window asks the program to close, as the
// close box does). Window events are no message (false). Keys with Alt held,
// Alt itself and F10 are system keys (260, 261), characters typed with Alt
// system characters (262); with Alt held the lParam has kKeyParamAltDown.
bool InputToMessage(const InputEvent& event, WindowMessage& out);

// Where the back buffer lies in the window, in window coordinates.
struct InputViewport {
    int32_t x = 0, y = 0, width = 1, height = 1;  // the drawn rectangle
    int32_t bufferWidth = 1, bufferHeight = 1;
    // Whole-number scaling that fits the window, centred; shrinks when the
    // window is smaller than the buffer.
    static InputViewport Fit(int32_t windowWidth, int32_t windowHeight, int32_t bufferWidth, int32_t bufferHeight);
    // A window point as a back-buffer pixel, limited to the buffer.
    void ToBuffer(int32_t wx, int32_t wy, int32_t& bx, int32_t& by) const;
    void ToWindow(int32_t bx, int32_t by, int32_t& wx, int32_t& wy) const;
};

#if KESTRA_HAVE_SDL2
// The virtual key of an SDL key; 0 for keys the game does not use. The
// keypad goes by its scan codes, which no layout or Num Lock changes.
uint32_t MapSdlKey(int32_t sdlKeycode, int32_t sdlScancode = 0);
// The SDL scan code of a virtual key; 0 for none.
int32_t SdlScancodeOf(uint32_t vk);
// Feeds one SDL event into the queue; false when it is none of ours.
bool TranslateSdlEvent(const SDL_Event& event, const InputViewport& viewport, InputQueue& queue);
#endif

}  // namespace platform
