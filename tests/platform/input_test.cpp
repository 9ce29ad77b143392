// The display device's input stream: the scripted queue of the headless
// device, its window messages, the window-to-buffer scaling and the SDL
// event mapping.
#include <gtest/gtest.h>

#include <vector>

#include "platform/input.h"

#if KESTRA_HAVE_SDL2
#include <SDL.h>
#include <cstring>
#endif

namespace {

using namespace platform;

// Polls until the queue is empty, so a second call on the same queue returns only what was
// scripted after the first. An event that InputToMessage refuses, such as a window event, is
// dropped without a trace, so the list can be shorter than the script.
std::vector<WindowMessage> Messages(InputQueue& q) {
    std::vector<WindowMessage> out;
    InputEvent e;
    while (q.Poll(e)) {
        // Starts each message zeroed, so nothing left over from the previous event can reach a
        // comparison.
        WindowMessage m{};
        if (InputToMessage(e, m)) out.push_back(m);
    }
    return out;
}

// Compares two message lists field by field. The ASSERT returns from this helper only, so the
// calling test goes on after a mismatch, and that is also why the helper must return void.
void ExpectMessages(const std::vector<WindowMessage>& got, const std::vector<WindowMessage>& want) {
    // Has to come before the loop: with lists of different length, got[i] could read past its end.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].message, want[i].message) << i;
        EXPECT_EQ(got[i].wParam, want[i].wParam) << i;
        EXPECT_EQ(got[i].lParam, want[i].lParam) << i;
    }
}

// Scripts the whole sequence first and drains it once at the end, so it also shows that every
// message carries the modifiers and point of its own place in the script. Shift is already up
// again by the time the messages are read.
TEST(InputQueueTest, MouseBecomesMessagesWithButtonAndModifierState) {
    HeadlessVideoDevice device;
    InputQueue& q = device.Script();
    q.Key(VK_SHIFT);
    q.Move(100, 70);
    q.Press(MK_LBUTTON);
    // The button state changes when the press is scripted, before any event has been polled, and
    // the device reads it from the same state as its script.
    EXPECT_EQ(device.MouseButtons(), MK_LBUTTON);
    q.Release(MK_LBUTTON);
    // A double click stands in for the second press and needs its own release, or the button would
    // still count as held in the messages that follow.
    q.DoubleClick(MK_LBUTTON);
    q.Release(MK_LBUTTON);
    q.KeyUp(VK_SHIFT);
    q.Key(VK_CONTROL);
    q.Move(1023, 767);
    q.Press(MK_RBUTTON);
    // No release lies between the two right-hand presses; the double click still comes through as
    // its own message with the same button bit.
    q.DoubleClick(MK_RBUTTON);
    // The position is that of the last scripted move, although no event has been polled yet.
    EXPECT_EQ(device.CursorX(), 1023);
    EXPECT_EQ(device.CursorY(), 767);
    // A mouse message packs x in the low 16 bits of lParam and y above them. The shift binds
    // tighter than the or, so a is 70 * 65536 + 100 = 4587620.
    const intptr_t a = 100 | 70 << 16, b = 1023 | 767 << 16;
    ExpectMessages(Messages(q), {
                                    {WM_KEYDOWN, VK_SHIFT, 0},
                                    {WM_MOUSEMOVE, MK_SHIFT, a},
                                    {WM_LBUTTONDOWN, MK_SHIFT | MK_LBUTTON, a},
                                    {WM_LBUTTONUP, MK_SHIFT, a},
                                    {WM_LBUTTONDBLCLK, MK_SHIFT | MK_LBUTTON, a},
                                    {WM_LBUTTONUP, MK_SHIFT, a},
                                    {WM_KEYUP, VK_SHIFT, 0},
                                    {WM_KEYDOWN, VK_CONTROL, 0},
                                    {WM_MOUSEMOVE, MK_CONTROL, b},
                                    {WM_RBUTTONDOWN, MK_CONTROL | MK_RBUTTON, b},
                                    {WM_RBUTTONDBLCLK, MK_CONTROL | MK_RBUTTON, b},
                                });
}

// Runs one key press per row and checks which message kind it becomes and which character, if any,
// comes after it. Alt turns both the key and its character into the system variants and sets the
// Alt bit in lParam; F10 is a system key without that bit.
TEST(InputQueueTest, KeysBecomeKeyAndSystemKeyMessagesWithTheirCharactersAfterThem) {
    constexpr intptr_t alt = kKeyParamAltDown;
    static_assert(alt == 0x20000000, "Alt held is bit 29 of a key message's lParam");
    const struct {
        const char* what;
        std::vector<uint32_t> held;  // pressed first, their messages not compared
        // The key under test. Letters and digits use their upper-case character code, so 'A' is
        // the key whether or not Shift is held.
        uint32_t vk;
        std::vector<WindowMessage> want;  // the key's down and the characters it typed
    } cases[] = {
        {"Backspace", {}, VK_BACK, {{WM_KEYDOWN, VK_BACK, 0}, {WM_CHAR, 8, 0}}},
        {"Ctrl+Backspace", {VK_CONTROL}, VK_BACK, {{WM_KEYDOWN, VK_BACK, 0}, {WM_CHAR, 127, 0}}},
        {"Tab", {}, VK_TAB, {{WM_KEYDOWN, VK_TAB, 0}, {WM_CHAR, 9, 0}}},
        {"Enter", {}, VK_RETURN, {{WM_KEYDOWN, VK_RETURN, 0}, {WM_CHAR, 13, 0}}},
        {"Escape", {}, VK_ESCAPE, {{WM_KEYDOWN, VK_ESCAPE, 0}, {WM_CHAR, 27, 0}}},
        {"a letter", {}, 'A', {{WM_KEYDOWN, 'A', 0}, {WM_CHAR, 'a', 0}}},
        {"a capital", {VK_SHIFT}, 'A', {{WM_KEYDOWN, 'A', 0}, {WM_CHAR, 'A', 0}}},
        {"a shifted digit", {VK_SHIFT}, '1', {{WM_KEYDOWN, '1', 0}, {WM_CHAR, '!', 0}}},
        {"Ctrl with a letter types nothing", {VK_CONTROL}, 'A', {{WM_KEYDOWN, 'A', 0}}},
        {"Ctrl with Space types nothing", {VK_CONTROL}, VK_SPACE, {{WM_KEYDOWN, VK_SPACE, 0}}},
        {"Ctrl with keypad + types the sign", {VK_CONTROL}, VK_ADD, {{WM_KEYDOWN, VK_ADD, 0}, {WM_CHAR, '+', 0}}},
        {"keypad 5 types the digit", {}, VK_NUMPAD0 + 5, {{WM_KEYDOWN, VK_NUMPAD0 + 5, 0}, {WM_CHAR, '5', 0}}},
        {"keypad +", {}, VK_ADD, {{WM_KEYDOWN, VK_ADD, 0}, {WM_CHAR, '+', 0}}},
        {"Pause", {}, VK_PAUSE, {{WM_KEYDOWN, VK_PAUSE, 0}}},
        {"Insert", {}, VK_INSERT, {{WM_KEYDOWN, VK_INSERT, 0}}},
        {"Delete", {}, VK_DELETE, {{WM_KEYDOWN, VK_DELETE, 0}}},
        {"F4", {}, VK_F4, {{WM_KEYDOWN, VK_F4, 0}}},
        {"F10 is a system key", {}, VK_F10, {{WM_SYSKEYDOWN, VK_F10, 0}}},
        {"Alt itself", {}, VK_MENU, {{WM_SYSKEYDOWN, VK_MENU, alt}}},
        {"Alt+S", {VK_MENU}, 'S', {{WM_SYSKEYDOWN, 'S', alt}, {WM_SYSCHAR, 's', alt}}},
        {"Alt with keypad 0", {VK_MENU}, VK_NUMPAD0, {{WM_SYSKEYDOWN, VK_NUMPAD0, alt}, {WM_SYSCHAR, '0', alt}}},
        {"Alt+F4", {VK_MENU}, VK_F4, {{WM_SYSKEYDOWN, VK_F4, alt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh queue for each row keeps the held keys of one row out of the next.
        InputQueue q;
        for (uint32_t vk : c.held) q.Key(vk);
        // Removes the messages of the held keys but must leave the key state alone: the Shift rows
        // still expect 'A' and '!' after it.
        q.Clear();
        q.Key(c.vk, true);
        // For Ctrl+Backspace the list is the key down and then character 127; the same key without
        // Ctrl gives character 8.
        ExpectMessages(Messages(q), c.want);
    }
}

// Follows one queue through presses and releases, reading the key state along the way and
// comparing all messages at the end.
TEST(InputQueueTest, ReleasesWithAltHeldAreSystemKeysAndTheKeyStateFollowsTheScript) {
    constexpr intptr_t alt = kKeyParamAltDown;
    InputQueue q;
    q.Key(VK_ESCAPE);
    EXPECT_TRUE(q.IsKeyDown(VK_ESCAPE)) << "held until its release, handled or not";
    q.KeyUp(VK_ESCAPE);
    EXPECT_FALSE(q.IsKeyDown(VK_ESCAPE));
    // Alt goes down before '1' and up after it, so both the press and the release of '1' fall
    // inside the hold and become system messages.
    q.Key(VK_MENU);
    q.Key('1');
    q.KeyUp('1');
    // The release of Alt is itself still a system key with the Alt bit set, though Alt is no
    // longer down afterwards.
    q.KeyUp(VK_MENU);
    // Alt is up by now, so F10 shows that a system key can have an lParam of 0.
    q.Key(VK_F10);
    q.KeyUp(VK_F10);
    // A second release of '1' without a press is passed on all the same, now as a plain WM_KEYUP
    // because Alt is up.
    q.KeyUp('1');
    EXPECT_FALSE(q.IsKeyDown(VK_MENU));
    ExpectMessages(Messages(q), {{WM_KEYDOWN, VK_ESCAPE, 0},
                                 {WM_CHAR, 27, 0},
                                 {WM_KEYUP, VK_ESCAPE, 0},
                                 {WM_SYSKEYDOWN, VK_MENU, alt},
                                 {WM_SYSKEYDOWN, '1', alt},
                                 {WM_SYSCHAR, '1', alt},
                                 {WM_SYSKEYUP, '1', alt},
                                 {WM_SYSKEYUP, VK_MENU, alt},
                                 {WM_SYSKEYDOWN, VK_F10, 0},
                                 {WM_SYSKEYUP, VK_F10, 0},
                                 {WM_KEYUP, '1', 0}});
    // A window that loses the focus never sees the releases.
    q.Key(VK_ESCAPE);
    // No KeyUp is scripted for Escape, so the focus event alone has to clear the held state.
    q.Window(WindowEvent::FocusLost);
    EXPECT_FALSE(q.IsKeyDown(VK_ESCAPE));
}

// Warping sets the cursor directly: the position and the warp count change, but the queue stays
// empty, so a program that warps the cursor does not receive its own move as input.
TEST(InputQueueTest, AWarpMovesTheCursorWithoutAnEventInsideTheConfinement) {
    HeadlessVideoDevice device;
    InputQueue& q = device.Script();
    device.WarpCursor(300, 200);
    EXPECT_EQ(device.CursorX(), 300);
    EXPECT_EQ(device.CursorY(), 200);
    // Left, top, right, bottom, with the right and bottom edges outside the area: the last x
    // allowed is 99.
    const CursorRect view{0, 0, 100, 100};
    device.ConfineCursor(&view);
    // x is held from 300 to 99, while y at 50 already lies inside.
    device.WarpCursor(300, 50);
    EXPECT_EQ(device.CursorX(), 99);
    // Both warps count, the one that was cut short by the confinement too.
    EXPECT_EQ(q.WarpCount(), 2);
    EXPECT_EQ(q.Pending(), 0u);
    q.Key(VK_ESCAPE);
    // Asks the device about a key pressed through the script; the two must share one key state.
    EXPECT_TRUE(device.IsKeyDown(VK_ESCAPE));
}

// Text goes in as UTF-8 and comes out as one WM_CHAR for each character, not for each byte: the
// eight bytes... of input make four messages.
TEST(InputQueueTest, TextArrivesAsCodePage1251Bytes) {
    InputQueue q;
    // The bytes D0 96 decode to U+0416, which is the single byte 0xC6 in code page 1251.
    q.Text("a\xD0\x96 ");  // a, Cyrillic capital Zhe, space
    // Three UTF-8 bytes, U+20AC, again end as one message.
    q.Text("\xE2\x82\xAC");  // the euro sign is 0x88 in 1251
    ExpectMessages(Messages(q), {{WM_CHAR, 'a', 0}, {WM_CHAR, 0xC6, 0}, {WM_CHAR, ' ', 0}, {WM_CHAR, 0x88, 0}});
}

TEST(InputQueueTest, ConfinementHoldsMovesInsideAndLostFocusDropsModifiers) {
    HeadlessVideoDevice device;
    InputQueue& q = device.Script();
    // Allows x from 10 to 109 and y from 20 to 219.
    const CursorRect view{10, 20, 110, 220};
    device.ConfineCursor(&view);
    // Both coordinates lie outside: 5 rises to the left edge 10, and 500 falls to 219, one short
    // of the bottom edge 220.
    q.Move(5, 500);
    EXPECT_EQ(device.CursorX(), 10);
    EXPECT_EQ(device.CursorY(), 219);
    // A null rectangle lifts the confinement, so the same move now reaches x = 5.
    device.ConfineCursor(nullptr);
    q.Move(5, 500);
    EXPECT_EQ(device.CursorX(), 5);
    q.Key(VK_SHIFT);
    q.Key(VK_CONTROL);
    // Neither modifier gets a KeyUp, so only the focus event can drop them.
    q.Window(WindowEvent::FocusLost);
    EXPECT_FALSE(q.ShiftDown());
    EXPECT_FALSE(q.CtrlDown());
    q.Quit();
    InputEvent e;
    std::vector<InputEvent::Kind> kinds;
    while (device.PollInput(e)) kinds.push_back(e.kind);
    // Two moves, two keys, the focus event and the quit make six. No releases are added for the
    // dropped modifiers, and the index 4 below depends on this count.
    ASSERT_EQ(kinds.size(), 6u);
    EXPECT_EQ(kinds[4], InputEvent::Kind::Window);
    WindowMessage m{};
    // Reuses the last polled event and changes only its kind, which is enough to choose how it is
    // converted.
    e.kind = InputEvent::Kind::Window;
    // A window event has no message of its own, which is why Messages skips it.
    EXPECT_FALSE(InputToMessage(e, m));
    e.kind = InputEvent::Kind::Quit;
    ASSERT_TRUE(InputToMessage(e, m));
    EXPECT_EQ(m.message, WM_CLOSE) << "closing the window asks the program to close; it does not end the loop";
}

// The picture keeps its shape inside the window, centred between bars, and a window point is
// shifted by the bar, divided by the scale and held inside the buffer.
TEST(InputViewportTest, WindowPointsMapToBufferPixelsAtAnyScale) {
    const struct {
        // In the 1400x960 rows the height gives the scale, 960 / 480 = 2. The picture is then 1280
        // wide, which leaves (1400 - 1280) / 2 = 60 pixels on each side.
        int32_t winW, winH, bufW, bufH;
        // The window point and the buffer point expected for it. With 60 px bars and scale 2, x =
        // 62 becomes (62 - 60) / 2 = 1, and x = 1399 would be 669 and is held at 639.
        int32_t wx, wy, bx, by;
    } cases[] = {
        {640, 480, 640, 480, 639, 479, 639, 479},   // one to one
        {1280, 960, 640, 480, 1279, 959, 639, 479}, // twice
        {1280, 960, 640, 480, 3, 3, 1, 1},
        {1400, 960, 640, 480, 60, 0, 0, 0},         // letterbox: 60 px bars left and right
        {1400, 960, 640, 480, 62, 10, 1, 5},
        {1400, 960, 640, 480, 1399, 5, 639, 2},     // in the bar: held to the edge
        {320, 240, 640, 480, 160, 120, 320, 240},   // a window smaller than the buffer
        {1024, 768, 1024, 768, -40, 9000, 0, 767},
    };
    for (const auto& c : cases) {
        const InputViewport v = InputViewport::Fit(c.winW, c.winH, c.bufW, c.bufH);
        // Left unset on purpose of the call below: ToBuffer has to write both, even for a point
        // outside the picture.
        int32_t bx, by;
        v.ToBuffer(c.wx, c.wy, bx, by);
        EXPECT_EQ(bx, c.bx) << c.winW << "x" << c.winH << " " << c.wx << "," << c.wy;
        EXPECT_EQ(by, c.by) << c.winW << "x" << c.winH << " " << c.wx << "," << c.wy;
    }
}

#if KESTRA_HAVE_SDL2
// Builds a mouse motion in window coordinates; the translation scales them to the buffer. Fields
// not set here are zero.
SDL_Event Motion(int32_t x, int32_t y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}
// Builds a press or a release, as type says. A press with clicks at 2 is the one that becomes a
// double click message.
SDL_Event Button(uint32_t type, uint8_t button, uint8_t clicks, int32_t x, int32_t y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    return e;
}
// Builds a key event. With the scan code left unknown, the key has to be recognised from sym
// alone, so rows about the keypad's scan codes pass one explicitly.
SDL_Event KeyEvent(uint32_t type, SDL_Keycode sym, uint8_t repeat = 0,
                   SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scancode;
    e.key.repeat = repeat;
    return e;
}
// Copies at most one byte less than the field holds. The event is zeroed first, so the text stays
// terminated even when it is cut.
SDL_Event TextEvent(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}

// Feeds SDL events through TranslateSdlEvent into a queue and compares the messages drawn from it,
// so both the translation and the message conversion are covered.
TEST(SdlInputTest, EventsMapToMessages) {
    // A 640x480 buffer shown twice as large.
    const InputViewport v = InputViewport::Fit(1280, 960, 640, 480);
    // The window point 100,80 is halved to the buffer point 50,40.
    const intptr_t p = 50 | 40 << 16;
    const struct {
        const char* what;
        // Translated in order into one queue, so a Shift or Ctrl from an earlier event acts on the
        // later ones.
        std::vector<SDL_Event> events;
        // A press at a point the cursor has not reached yet is preceded by a move there; after a
        // Motion to the same point no second move appears. A repeated key down gives the same
        // messages as a first one.
        std::vector<WindowMessage> want;
    } cases[] = {
        {"scaled move", {Motion(100, 80)}, {{WM_MOUSEMOVE, 0, p}}},
        {"press without a move first", {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 100, 80)},
         {{WM_MOUSEMOVE, 0, p}, {WM_LBUTTONDOWN, MK_LBUTTON, p}}},
        {"double click",
         {Motion(100, 80), Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 100, 80),
          Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 100, 80), Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2, 100, 80),
          Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 2, 100, 80)},
         {{WM_MOUSEMOVE, 0, p}, {WM_LBUTTONDOWN, 1, p}, {WM_LBUTTONUP, 0, p}, {WM_LBUTTONDBLCLK, 1, p}, {WM_LBUTTONUP, 0, p}}},
        {"right double click with Shift",
         {KeyEvent(SDL_KEYDOWN, SDLK_RSHIFT), Motion(100, 80), Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 2, 100, 80)},
         {{WM_KEYDOWN, VK_SHIFT, 0}, {WM_MOUSEMOVE, MK_SHIFT, p}, {WM_RBUTTONDBLCLK, MK_SHIFT | MK_RBUTTON, p}}},
        {"middle button is none of ours", {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 1, 0, 0)}, {}},
        {"keys with repeat, Ctrl+Backspace",
         {KeyEvent(SDL_KEYDOWN, SDLK_LCTRL), KeyEvent(SDL_KEYDOWN, SDLK_BACKSPACE, 1), KeyEvent(SDL_KEYUP, SDLK_LCTRL),
          KeyEvent(SDL_KEYDOWN, SDLK_BACKSPACE)},
         {{WM_KEYDOWN, VK_CONTROL, 0}, {WM_KEYDOWN, VK_BACK, 0}, {WM_CHAR, 127, 0}, {WM_KEYUP, VK_CONTROL, 0},
          {WM_KEYDOWN, VK_BACK, 0}, {WM_CHAR, 8, 0}}},
        {"1251 text", {TextEvent("\xD0\xB4\xD1\x8F")}, {{WM_CHAR, 0xE4, 0}, {WM_CHAR, 0xFF, 0}}},
        {"quit", {[] { SDL_Event e{}; e.type = SDL_QUIT; return e; }()}, {{WM_CLOSE, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InputQueue q;
        for (const SDL_Event& e : c.events) TranslateSdlEvent(e, v, q);
        // In the text row D0 B4 and D1 8F are U+0434 and U+044F, which are 0xE4 and 0xFF in code
        // page 1251.
        ExpectMessages(Messages(q), c.want);
    }
}

// Checks the key mapping in both directions: from SDL's key and scan code to a virtual key, and
// from the virtual key back to a scan code.
TEST(SdlInputTest, KeysMapToVirtualKeys) {
    const struct {
        SDL_Keycode sym;
        SDL_Scancode scancode;
        // The expected virtual key, or 0 for a key that has none here, such as Caps Lock.
        uint32_t vk;
    } cases[] = {
        {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 8},
        {SDLK_TAB, SDL_SCANCODE_TAB, 9},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, 13},
        {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 13},
        {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 16},
        {SDLK_RCTRL, SDL_SCANCODE_RCTRL, 17},
        {SDLK_LALT, SDL_SCANCODE_LALT, 18},
        {SDLK_PAUSE, SDL_SCANCODE_PAUSE, 19},
        {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 27},
        {SDLK_SPACE, SDL_SCANCODE_SPACE, 32},
        {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, 33},
        {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, 34},
        {SDLK_END, SDL_SCANCODE_END, 35},
        {SDLK_HOME, SDL_SCANCODE_HOME, 36},
        {SDLK_LEFT, SDL_SCANCODE_LEFT, 37},
        {SDLK_DOWN, SDL_SCANCODE_DOWN, 40},
        {SDLK_INSERT, SDL_SCANCODE_INSERT, 45},
        {SDLK_DELETE, SDL_SCANCODE_DELETE, 46},
        {SDLK_0, SDL_SCANCODE_0, '0'},
        {SDLK_9, SDL_SCANCODE_9, '9'},
        {SDLK_a, SDL_SCANCODE_A, 'A'},
        {SDLK_z, SDL_SCANCODE_Z, 'Z'},
        {SDLK_F1, SDL_SCANCODE_F1, 0x70},
        {SDLK_F10, SDL_SCANCODE_F10, 0x79},
        {SDLK_F12, SDL_SCANCODE_F12, 0x7B},
        {SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, 0xC0},
        {SDLK_KP_0, SDL_SCANCODE_KP_0, 96},
        {SDLK_KP_1, SDL_SCANCODE_KP_1, 97},
        {SDLK_KP_9, SDL_SCANCODE_KP_9, 105},
        // Without Num Lock some window systems name the keypad's keys as the
        // cursor keys; the scan code still says which it is.
        {SDLK_KP_5, SDL_SCANCODE_KP_5, 101},
        {SDLK_HOME, SDL_SCANCODE_KP_7, 103},
        {SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, 106},
        {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 107},
        {SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 109},
        {SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, 110},
        {SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE, 111},
        {SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, 0},
    };
    for (const auto& c : cases) {
        // The scan code wins for the keypad: SDLK_HOME with the scan code of keypad 7 must give
        // 103, which is 96 + 7, and not the 36 of the Home key.
        EXPECT_EQ(MapSdlKey(c.sym, c.scancode), c.vk) << c.sym;
        // The key state is looked up the other way round; the keypad's Enter
        // and the right-hand modifiers share a virtual key with another.
        const bool shared = c.scancode == SDL_SCANCODE_KP_ENTER || c.scancode == SDL_SCANCODE_RCTRL;
        // The keypad 7 row does map forwards; it is left out of the reverse lookup only.
        const bool unmapped = c.vk == 0 || (c.sym == SDLK_HOME && c.scancode == SDL_SCANCODE_KP_7);
        if (!shared && !unmapped) {
            // One virtual key can lead back to one scan code only. For 13 that is the main Return
            // key, and for 16 and 18 the left-hand keys.
            EXPECT_EQ(SdlScancodeOf(c.vk), c.scancode) << c.vk;
        }
    }
}

// A printing key sends its key message from the key event and its character from the text event
// after it, so each typed character must appear exactly once. Escape has no text event here and
// gets its character from the key itself.
TEST(SdlInputTest, TextFollowsItsKeyAndTypedWithAltIsASystemCharacter) {
    const InputViewport v = InputViewport::Fit(640, 480, 640, 480);
    constexpr intptr_t alt = kKeyParamAltDown;
    const struct {
        const char* what;
        std::vector<SDL_Event> events;
        // In the Alt+S row the text event arrives while Alt is held, so it turns into WM_SYSCHAR
        // with the Alt bit; its release also precedes that of Alt and stays a system key.
        std::vector<WindowMessage> want;
    } cases[] = {
        // The window system's own text event types the letter: no second one.
        {"a letter", {KeyEvent(SDL_KEYDOWN, SDLK_a), TextEvent("a"), KeyEvent(SDL_KEYUP, SDLK_a)},
         {{WM_KEYDOWN, 'A', 0}, {WM_CHAR, 'a', 0}, {WM_KEYUP, 'A', 0}}},
        {"Escape types its character itself", {KeyEvent(SDL_KEYDOWN, SDLK_ESCAPE)},
         {{WM_KEYDOWN, VK_ESCAPE, 0}, {WM_CHAR, 27, 0}}},
        {"keypad + by its scan code", {KeyEvent(SDL_KEYDOWN, SDLK_KP_PLUS, 0, SDL_SCANCODE_KP_PLUS), TextEvent("+")},
         {{WM_KEYDOWN, VK_ADD, 0}, {WM_CHAR, '+', 0}}},
        {"Alt+S",
         {KeyEvent(SDL_KEYDOWN, SDLK_LALT), KeyEvent(SDL_KEYDOWN, SDLK_s), TextEvent("s"), KeyEvent(SDL_KEYUP, SDLK_s),
          KeyEvent(SDL_KEYUP, SDLK_LALT)},
         {{WM_SYSKEYDOWN, VK_MENU, alt},
          {WM_SYSKEYDOWN, 'S', alt},
          {WM_SYSCHAR, 's', alt},
          {WM_SYSKEYUP, 'S', alt},
          {WM_SYSKEYUP, VK_MENU, alt}}},
        {"F10", {KeyEvent(SDL_KEYDOWN, SDLK_F10), KeyEvent(SDL_KEYUP, SDLK_F10)},
         {{WM_SYSKEYDOWN, VK_F10, 0}, {WM_SYSKEYUP, VK_F10, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new queue per row, so an Alt or a letter still held at the end of one row cannot
        // change the next.
        InputQueue q;
        for (const SDL_Event& e : c.events) TranslateSdlEvent(e, v, q);
        ExpectMessages(Messages(q), c.want);
    }
}
#endif

}  // namespace
