/*
 * Queues input as events and translates them for the window-message side. InputQueue's calls
 * update the pointer, button and modifier state, then Push stamps that state on the event, so one
 * polled late still tells how things stood when it was queued. Poll hands events out oldest first,
 * and InputToMessage turns one into a window message. InputViewport separately converts points
 * between the window and the picture fitted inside it.
 */
#include "platform/input.h"

#include <algorithm>

#include "platform/codepage.h"

namespace platform {

bool VideoDevice::PollInput(InputEvent&) { return false; }
void VideoDevice::ConfineCursor(const CursorRect*) {}
void VideoDevice::WarpCursor(int32_t, int32_t) {}
bool VideoDevice::IsKeyDown(uint32_t) const { return false; }

namespace {

// The character a key makes whatever else is held; -1 for none.
int ControlChar(uint32_t vk, bool ctrl) {
    switch (vk) {
        // Backspace is the one key here that Ctrl changes; Tab, Return and Escape have key codes
        // equal to their ASCII characters (9, 13, 27).
        case VK_BACK: return ctrl ? kCharCtrlBackspace : 8;
        case VK_TAB:
        case VK_RETURN:
        case VK_ESCAPE: return static_cast<int>(vk);
        default: return -1;
    }
}

// The character of a printable key on the US layout; -1 for none.
int PrintableChar(uint32_t vk, bool shift) {
    if (vk >= 'A' && vk <= 'Z') return static_cast<int>(shift ? vk : vk - 'A' + 'a');
    // The digit indexes the shifted row, which starts at 0: Shift+2 picks index 2, '@'.
    if (vk >= '0' && vk <= '9') return shift ? ")!@#$%^&*("[vk - '0'] : static_cast<int>(vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return static_cast<int>('0' + vk - VK_NUMPAD0);
    switch (vk) {
        case VK_SPACE: return ' ';
        case VK_OEM_3: return shift ? '~' : '`';
        case VK_MULTIPLY: return '*';
        case VK_ADD: return '+';
        case VK_SUBTRACT: return '-';
        case VK_DECIMAL: return '.';
        case VK_DIVIDE: return '/';
        default: return -1;
    }
}

}  // namespace

void InputQueue::Push(InputEvent::Kind kind, uint32_t button, uint32_t key, bool repeat) {
    InputEvent e;
    e.kind = kind;
    e.button = button;
    e.key = key;
    e.repeat = repeat;
    e.x = x_;
    e.y = y_;
    e.keys = KeyState();
    e.alt = alt_;
    events_.push_back(e);
}

uint32_t InputQueue::KeyState() const {
    // Alt has no bit in this mask; it travels in the event's own alt field.
    return buttons_ | (shift_ ? MK_SHIFT : 0) | (ctrl_ ? MK_CONTROL : 0);
}

void InputQueue::Clamp(int32_t& x, int32_t& y) const {
    if (!confined_) return;
    // The right and bottom edges are exclusive: 0 to 640 allows 0..639. The inner max keeps the
    // upper bound from falling below the lower one, which std::clamp forbids, so an empty
    // rectangle pins the pointer to its left or top edge.
    x = std::clamp(x, confine_.left, std::max(confine_.left, confine_.right - 1));
    y = std::clamp(y, confine_.top, std::max(confine_.top, confine_.bottom - 1));
}

void InputQueue::Move(int32_t x, int32_t y) {
    Clamp(x, y);
    x_ = x;
    y_ = y;
    Push(InputEvent::Kind::MouseMove);
}

void InputQueue::Warp(int32_t x, int32_t y) {
    Clamp(x, y);
    x_ = x;
    y_ = y;
    // No MouseMove is queued for a warp; later events simply carry the new position, and the
    // counter records that it happened.
    ++warps_;
}

void InputQueue::Press(uint32_t button) {
    // Set before the push, so a ButtonDown includes its own button bit; Release clears first, so a
    // ButtonUp does not.
    buttons_ |= button;
    Push(InputEvent::Kind::ButtonDown, button);
}

void InputQueue::Release(uint32_t button) {
    buttons_ &= ~button;
    Push(InputEvent::Kind::ButtonUp, button);
}

void InputQueue::DoubleClick(uint32_t button) {
    // Holds the button just as Press does, so it too needs a Release to clear the bit.
    buttons_ |= button;
    Push(InputEvent::Kind::DoubleClick, button);
}

void InputQueue::Key(uint32_t vk, bool repeat) { KeyDown(vk, repeat, true); }

// Queues no printable character for the key; those come in through Text. Backspace, Tab, Return
// and Escape still produce theirs.
void InputQueue::WindowSystemKey(uint32_t vk, bool repeat) { KeyDown(vk, repeat, false); }

void InputQueue::KeyDown(uint32_t vk, bool repeat, bool typesPrintable) {
    // State changes come before the push, so Shift's own KeyDown already shows Shift held. The
    // KeyDown is queued ahead of any Char it makes.
    if (vk < kKeys) down_[vk] = true;
    if (vk == VK_SHIFT) shift_ = true;
    if (vk == VK_CONTROL) ctrl_ = true;
    if (vk == VK_MENU) alt_ = true;
    Push(InputEvent::Kind::KeyDown, 0, vk, repeat);
    int ch = ControlChar(vk, ctrl_);
    // Ctrl with a letter or Space makes a control character, which the SDL
    // window drops; with the other printable keys it types them.
    const bool control = ctrl_ && ((vk >= 'A' && vk <= 'Z') || vk == VK_SPACE);
    // With Ctrl held, A gives no character but 1 still gives '1'.
    if (ch < 0 && typesPrintable && !control) ch = PrintableChar(vk, shift_);
    if (ch >= 0) Char(static_cast<uint8_t>(ch));
}

void InputQueue::KeyUp(uint32_t vk) {
    if (vk < kKeys) down_[vk] = false;
    if (vk == VK_SHIFT) shift_ = false;
    if (vk == VK_CONTROL) ctrl_ = false;
    // Alt's own release is still a system key.
    Push(InputEvent::Kind::KeyUp, 0, vk);
    if (vk == VK_MENU) alt_ = false;
}

void InputQueue::Text(const std::string& utf8) {
    // Code page 1251 has one byte per character, so each byte becomes one Char event. The unsigned
    // cast keeps Cyrillic bytes, which are above 127, from turning into huge key values.
    for (char c : Utf8ToCp1251(utf8)) Char(static_cast<uint8_t>(c));
}

void InputQueue::Char(uint8_t ch) { Push(InputEvent::Kind::Char, 0, ch); }

void InputQueue::Window(WindowEvent event) {
    // A window that loses the focus never sees the releases.
    if (event == WindowEvent::FocusLost) {
        shift_ = ctrl_ = alt_ = false;
        std::fill(std::begin(down_), std::end(down_), false);
    }
    Push(InputEvent::Kind::Window);
    // Push has no window argument, so the field is filled in on the event it just appended.
    events_.back().window = event;
}

void InputQueue::Quit() { Push(InputEvent::Kind::Quit); }

void InputQueue::Click(int32_t x, int32_t y, uint32_t button) {
    // Moving first gives the press and the release the clicked position, after any confinement.
    Move(x, y);
    Press(button);
    Release(button);
}

bool InputQueue::Poll(InputEvent& out) {
    if (events_.empty()) return false;
    out = events_.front();
    events_.pop_front();
    return true;
}

void InputQueue::Confine(const CursorRect* rect) {
    // Null lifts the confinement. The pointer is not moved here; a new rectangle takes effect at
    // the next Move or Warp.
    confined_ = rect != nullptr;
    if (rect) confine_ = *rect;
}

bool InputToMessage(const InputEvent& e, WindowMessage& out) {
    const bool right = e.button == MK_RBUTTON;
    uint32_t msg;
    switch (e.kind) {
        case InputEvent::Kind::MouseMove: msg = WM_MOUSEMOVE; break;
        case InputEvent::Kind::ButtonDown: msg = right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN; break;
        case InputEvent::Kind::ButtonUp: msg = right ? WM_RBUTTONUP : WM_LBUTTONUP; break;
        case InputEvent::Kind::DoubleClick: msg = right ? WM_RBUTTONDBLCLK : WM_LBUTTONDBLCLK; break;
        case InputEvent::Kind::KeyDown:
        case InputEvent::Kind::KeyUp: {
            const bool down = e.kind == InputEvent::Kind::KeyDown;
            // F10 is a system key even without Alt, as on Windows, but only a held Alt sets the
            // parameter flag.
            const bool sys = e.alt || e.key == VK_F10;
            out = {sys ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP), e.key,
                   e.alt ? kKeyParamAltDown : 0};
            return true;
        }
        case InputEvent::Kind::Char: out = {e.alt ? WM_SYSCHAR : WM_CHAR, e.key, e.alt ? kKeyParamAltDown : 0}; return true;
        case InputEvent::Kind::Quit: out = {WM_CLOSE, 0, 0}; return true;
        // Kinds with no message, such as Window, return false and leave out unchanged.
        default: return false;
    }
    out = {msg, e.keys, MakePointParam(e.x, e.y)};
    return true;
}

InputViewport InputViewport::Fit(int32_t windowWidth, int32_t windowHeight, int32_t bufferWidth, int32_t bufferHeight) {
    InputViewport v;
    // Sizes are raised to at least 1 so that the divisions here and in the two conversions never
    // meet a zero.
    v.bufferWidth = std::max(1, bufferWidth);
    v.bufferHeight = std::max(1, bufferHeight);
    windowWidth = std::max(1, windowWidth);
    windowHeight = std::max(1, windowHeight);
    // The largest whole scale that fits: an 800x600 buffer in a 1920x1080 window gets scale 1 and
    // sits at 560, 240. Zero means the window is smaller than the buffer in some direction, and
    // the picture is shrunk instead.
    const int32_t scale = std::min(windowWidth / v.bufferWidth, windowHeight / v.bufferHeight);
    if (scale >= 1) {
        v.width = v.bufferWidth * scale;
        v.height = v.bufferHeight * scale;
    } else if (static_cast<int64_t>(windowWidth) * v.bufferHeight <= static_cast<int64_t>(windowHeight) * v.bufferWidth) {
        v.width = windowWidth;
        v.height = std::max<int32_t>(1, static_cast<int32_t>(static_cast<int64_t>(windowWidth) * v.bufferHeight / v.bufferWidth));
    } else {
        // Height is the tighter side: 800x600 in a 640x400 window becomes 533x400, at x 53. The
        // 64-bit product avoids overflow.
        v.height = windowHeight;
        v.width = std::max<int32_t>(1, static_cast<int32_t>(static_cast<int64_t>(windowHeight) * v.bufferWidth / v.bufferHeight));
    }
    v.x = (windowWidth - v.width) / 2;
    v.y = (windowHeight - v.height) / 2;
    return v;
}

void InputViewport::ToBuffer(int32_t wx, int32_t wy, int32_t& bx, int32_t& by) const {
    // A point on the border around the picture is pulled to its nearest edge, so the result stays
    // inside the buffer: at double size, offset 1599 of 1600 gives 799 of 800.
    const int64_t dx = static_cast<int64_t>(std::clamp(wx - x, 0, width - 1));
    const int64_t dy = static_cast<int64_t>(std::clamp(wy - y, 0, height - 1));
    bx = static_cast<int32_t>(dx * bufferWidth / width);
    by = static_cast<int32_t>(dy * bufferHeight / height);
}

void InputViewport::ToWindow(int32_t bx, int32_t by, int32_t& wx, int32_t& wy) const {
    // Rounds down and does not clamp. On a shrunk picture the trip back may miss: at width 533 for
    // 800, buffer 10 goes to offset 6, which ToBuffer returns as 9.
    wx = x + static_cast<int32_t>(static_cast<int64_t>(bx) * width / bufferWidth);
    wy = y + static_cast<int32_t>(static_cast<int64_t>(by) * height / bufferHeight);
}

}  // namespace platform
