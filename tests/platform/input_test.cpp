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

std::vector<WindowMessage> Messages(InputQueue& q) {
    std::vector<WindowMessage> out;
    InputEvent e;
    while (q.Poll(e)) {
        WindowMessage m{};
        if (InputToMessage(e, m)) out.push_back(m);
    }
    return out;
}

void ExpectMessages(const std::vector<WindowMessage>& got, const std::vector<WindowMessage>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].message, want[i].message) << i;
        EXPECT_EQ(got[i].wParam, want[i].wParam) << i;
        EXPECT_EQ(got[i].lParam, want[i].lParam) << i;
    }
}

TEST(InputQueueTest, MouseBecomesMessagesWithButtonAndModifierState) {
    HeadlessVideoDevice device;
    InputQueue& q = device.Script();
    q.Key(VK_SHIFT);
    q.Move(100, 70);
    q.Press(MK_LBUTTON);
    EXPECT_EQ(device.MouseButtons(), MK_LBUTTON);
    q.Release(MK_LBUTTON);
    q.DoubleClick(MK_LBUTTON);
    q.Release(MK_LBUTTON);
    q.KeyUp(VK_SHIFT);
    q.Key(VK_CONTROL);
    q.Move(1023, 767);
    q.Press(MK_RBUTTON);
    q.DoubleClick(MK_RBUTTON);
    EXPECT_EQ(device.CursorX(), 1023);
    EXPECT_EQ(device.CursorY(), 767);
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

TEST(InputQueueTest, KeysTypeTheCharactersTheWindowSystemMakes) {
    const struct {
        bool ctrl;
        uint32_t vk;
        int ch;  // -1: no character
    } cases[] = {
        {false, VK_BACK, 8}, {true, VK_BACK, 127}, {false, VK_TAB, 9}, {false, VK_RETURN, 13},
        {false, VK_ESCAPE, 27}, {false, 'A', -1}, {false, VK_DELETE, -1}, {false, VK_F1 + 3, -1},
    };
    for (const auto& c : cases) {
        InputQueue q;
        if (c.ctrl) q.Key(VK_CONTROL);
        q.Clear();
        q.Key(c.vk, true);
        std::vector<WindowMessage> want{{WM_KEYDOWN, c.vk, 0}};
        if (c.ch >= 0) want.push_back({WM_CHAR, static_cast<uintptr_t>(c.ch), 0});
        SCOPED_TRACE(c.vk);
        ExpectMessages(Messages(q), want);
    }
}

TEST(InputQueueTest, TextArrivesAsCodePage1251Bytes) {
    InputQueue q;
    q.Text("a\xD0\x96 ");  // a, Cyrillic capital Zhe, space
    q.Text("\xE2\x82\xAC");  // the euro sign is 0x88 in 1251
    ExpectMessages(Messages(q), {{WM_CHAR, 'a', 0}, {WM_CHAR, 0xC6, 0}, {WM_CHAR, ' ', 0}, {WM_CHAR, 0x88, 0}});
}

TEST(InputQueueTest, ConfinementHoldsMovesInsideAndLostFocusDropsModifiers) {
    HeadlessVideoDevice device;
    InputQueue& q = device.Script();
    const CursorRect view{10, 20, 110, 220};
    device.ConfineCursor(&view);
    q.Move(5, 500);
    EXPECT_EQ(device.CursorX(), 10);
    EXPECT_EQ(device.CursorY(), 219);
    device.ConfineCursor(nullptr);
    q.Move(5, 500);
    EXPECT_EQ(device.CursorX(), 5);
    q.Key(VK_SHIFT);
    q.Key(VK_CONTROL);
    q.Window(WindowEvent::FocusLost);
    EXPECT_FALSE(q.ShiftDown());
    EXPECT_FALSE(q.CtrlDown());
    q.Quit();
    InputEvent e;
    std::vector<InputEvent::Kind> kinds;
    while (device.PollInput(e)) kinds.push_back(e.kind);
    ASSERT_EQ(kinds.size(), 6u);
    EXPECT_EQ(kinds[4], InputEvent::Kind::Window);
    WindowMessage m{};
    e.kind = InputEvent::Kind::Window;
    EXPECT_FALSE(InputToMessage(e, m));
    e.kind = InputEvent::Kind::Quit;
    ASSERT_TRUE(InputToMessage(e, m));
    EXPECT_EQ(m.message, WM_CLOSE) << "closing the window asks the program to close; it does not end the loop";
}

TEST(InputViewportTest, WindowPointsMapToBufferPixelsAtAnyScale) {
    const struct {
        int32_t winW, winH, bufW, bufH;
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
        int32_t bx, by;
        v.ToBuffer(c.wx, c.wy, bx, by);
        EXPECT_EQ(bx, c.bx) << c.winW << "x" << c.winH << " " << c.wx << "," << c.wy;
        EXPECT_EQ(by, c.by) << c.winW << "x" << c.winH << " " << c.wx << "," << c.wy;
    }
}

#if KESTRA_HAVE_SDL2
SDL_Event Motion(int32_t x, int32_t y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}
SDL_Event Button(uint32_t type, uint8_t button, uint8_t clicks, int32_t x, int32_t y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    return e;
}
SDL_Event KeyEvent(uint32_t type, SDL_Keycode sym, uint8_t repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.repeat = repeat;
    return e;
}
SDL_Event TextEvent(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}

TEST(SdlInputTest, EventsMapToMessages) {
    // A 640x480 buffer shown twice as large.
    const InputViewport v = InputViewport::Fit(1280, 960, 640, 480);
    const intptr_t p = 50 | 40 << 16;
    const struct {
        const char* what;
        std::vector<SDL_Event> events;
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
        ExpectMessages(Messages(q), c.want);
    }
}

TEST(SdlInputTest, KeysMapToVirtualKeys) {
    const struct {
        SDL_Keycode sym;
        uint32_t vk;
    } cases[] = {
        {SDLK_BACKSPACE, 8}, {SDLK_TAB, 9},     {SDLK_RETURN, 13},    {SDLK_KP_ENTER, 13}, {SDLK_LSHIFT, 16},
        {SDLK_RCTRL, 17},    {SDLK_LALT, 18},   {SDLK_ESCAPE, 27},    {SDLK_SPACE, 32},    {SDLK_PAGEUP, 33},
        {SDLK_PAGEDOWN, 34}, {SDLK_END, 35},    {SDLK_HOME, 36},      {SDLK_LEFT, 37},     {SDLK_UP, 38},
        {SDLK_RIGHT, 39},    {SDLK_DOWN, 40},   {SDLK_DELETE, 46},    {SDLK_0, '0'},       {SDLK_9, '9'},
        {SDLK_a, 'A'},       {SDLK_z, 'Z'},     {SDLK_F1, 0x70},      {SDLK_F12, 0x7B},    {SDLK_BACKQUOTE, 0xC0},
        {SDLK_INSERT, 0},    {SDLK_CAPSLOCK, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(MapSdlKey(c.sym), c.vk) << c.sym;
}
#endif

}  // namespace
