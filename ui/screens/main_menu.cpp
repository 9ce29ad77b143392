/*
 * Turns mouse positions over a picture into menu commands. Show loads the art and Close frees it;
 * between them each mouse handler goes through TrackPointer, which works out the hovered, pressed
 * and chosen buttons and the picture to light, and Draw only reads that state. A release over the
 * chosen button posts its command to the main window and closes the menu. A button index of -1
 * means none throughout.
 */
#include "ui/screens/main_menu.h"

#include <cstdio>

#include "media/font.h"
#include "media/mouse_pointer.h"
#include "media/picture.h"
#include "media/primitives.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/ui_host.h"
#include "ui/toolkit/ui_sound.h"

namespace {

// Draw compares the main window's flags with this for equality, so any further flag set there
// keeps the menu from painting.
constexpr uint32_t kMainMenuAlone = 0x80;
constexpr int32_t kFocusButtonId = 4;
constexpr int32_t kNoCommand = 32767;
constexpr int32_t kCaptionX = 232, kCaptionY = 200;

// The pointer keeps moving while the art loads.
void KeepPointerMoving() { g_mousePointer.Update(); }

std::string ArtName(const char* format, int i) {
    char name[80];
    std::snprintf(name, sizeof name, format, i);
    return name;
}

}  // namespace

// The row number is the button index used everywhere, and TrackPointer computes it from the mask
// value without searching here. Row i must therefore keep mask value 0x80 + 16 * i, and its art
// files carry the number i + 1. Rectangles are written as left, top, left + width, top + height.
const std::array<CMainMenuScreen::Button, CMainMenuScreen::kButtons> CMainMenuScreen::kButtonTable{{
    {0x80, 1061, {204, 52, 204 + 104, 52 + 96}},
    {0x90, 1062, {124, 156, 124 + 108, 156 + 76}},
    {0xA0, 1083, {124, 252, 124 + 96, 252 + 88}},
    {0xB0, 1064, {208, 340, 208 + 100, 340 + 100}},
    {0xC0, 1048, {340, 52, 340 + 88, 52 + 100}},
    {0xD0, 1058, {424, 152, 424 + 84, 152 + 88}},
    {0xE0, 1065, {412, 260, 412 + 96, 260 + 84}},
    {0xF0, 1078, {344, 348, 344 + 72, 348 + 80}},
}};

// Inside a constructor the virtual call runs this class's OnCreate, even when a derived object is
// being built.
CMainMenuScreen::CMainMenuScreen() { OnCreate(); }

CMainMenuScreen::CMainMenuScreen(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom)
    : CMainMenuScreen(id, CRect{left, top, right, bottom}) {}

CMainMenuScreen::CMainMenuScreen(int32_t id, const CRect& rect) : CDialogScreen(id, rect, nullptr) { OnCreate(); }

CMainMenuScreen::~CMainMenuScreen() {
    FreeArt();
    UiSoundFree(&m_pClick);
}

void CMainMenuScreen::OnCreate() {
    FreeArt();
    m_pLit = nullptr;
    const CRect screen = ScreenRect();
    // Moves the table's rectangles, which are relative to the menu, to where the menu stands at
    // this moment.
    for (int i = 0; i < kButtons; ++i) {
        const CRect& b = kButtonTable[size_t(i)].rect;
        m_buttonRects[size_t(i)] = {screen.left + b.left, screen.top + b.top, screen.left + b.right, screen.top + b.bottom};
    }
    m_disabledMask = 0;
    // Holds the keyboard focus, so the menu's keys have a home.
    DeleteChildById(kFocusButtonId);
    AddChild(new CPushButton(kFocusButtonId, CRect{}, "", g_font1, 0, kNoCommand, 0, nullptr));
}

void CMainMenuScreen::LoadArt() {
    FreeArt();
    m_pMask = std::make_unique<CBmp256>("main\\graphics\\MainMenu\\MenuMask.bmp");
    KeepPointerMoving();
    m_pMenuBack = std::make_unique<CBmp64k>("main\\graphics\\MainMenu\\menu_.bmp");
    KeepPointerMoving();
    m_pPointerArt = std::make_unique<CA16>("graphics\\interface\\sprites.16a");
    m_pPointerArt->BuildPalette(16, 4, false);
    KeepPointerMoving();
    for (int i = 1; i <= kButtons; ++i) {
        // Files are numbered from 1 and slots from 0: button1.bmp goes to slot 0.
        const size_t b = size_t(i - 1);
        m_pressed[b] = std::make_unique<CBmp64k>(ArtName("main\\graphics\\MainMenu\\button%dp.bmp", i).c_str());
        KeepPointerMoving();
        m_normal[b] = std::make_unique<CBmp64k>(ArtName("main\\graphics\\MainMenu\\button%d.bmp", i).c_str());
        KeepPointerMoving();
        m_caption[b] = std::make_unique<CBmp64k>(ArtName("main\\graphics\\MainMenu\\text%d.bmp", i).c_str());
        KeepPointerMoving();
    }
    m_pLit = nullptr;
}

void CMainMenuScreen::FreeArt() {
    // m_pLit points into m_normal or m_pressed, so it has to be dropped together with the pictures
    // or it would dangle.
    m_pLit = nullptr;
    m_pMenuBack.reset();
    m_pMask.reset();
    m_pPointerArt.reset();
    for (int i = 0; i < kButtons; ++i) {
        m_normal[size_t(i)].reset();
        m_pressed[size_t(i)].reset();
        m_caption[size_t(i)].reset();
    }
}

void CMainMenuScreen::Show() {
    LoadArt();
    UiSoundLoad(&m_pClick, "SFX\\ChrGen\\Ok.wav");
    // Hints go off while the menu builds and on once it is shown, as every
    // screen's; a mission started from here shows its panels' hints.
    g_mousePointer.DisableHints();
    m_chosen = m_pressedAt = m_hovered = -1;
    // The menu's picture covers only its own rectangle, so the whole screen is cleared and
    // presented first to leave nothing of the previous screen around it.
    LockBackBuffer();
    FillRect(g_screenRect.left, g_screenRect.top, g_screenRect.right, g_screenRect.bottom, 0);
    UnlockBackBuffer();
    PresentScreen();
    CDialogScreen::Show();
    g_mousePointer.EnableHints();
}

void CMainMenuScreen::Close(int32_t result) {
    // Read before the base class closes the screen, so the test at the end reflects the state on
    // entry and a second Close sends no second notice.
    const bool wasShown = m_bShown != 0;
    FreeArt();
    // The click of the button that closed the menu sounds to its end.
    UiSoundFreeWhenDone(&m_pClick);
    CDialogScreen::Close(result);
    // Told at once (sent, not posted), and once per showing.
    if (wasShown) UiMainWindow().SendMessage(platform::UM_SCREEN_CLOSED, reinterpret_cast<uintptr_t>(this), 0);
}

int CMainMenuScreen::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == platform::UM_FRAME) Update();
    return CDialogScreen::OnMessage(msg, wParam, lParam);
}

// m_pressedAt keeps the button where the press began until the release. While the mouse button is
// held, sliding off that button sets m_chosen to -1 and sliding back restores it, so a release
// elsewhere does nothing. If the press began over no button, the first one reached while holding
// counts as pressed. A point outside the menu leaves all state unchanged.
void CMainMenuScreen::TrackPointer(uint32_t keys, int32_t x, int32_t y) {
    const CRect r = ScreenRect();
    if (!r.Contains(x, y)) return;
    m_pLit = nullptr;
    m_hovered = -1;
    if (m_pMask) {
        // The mask is outside data: a point beyond its pixels is no button.
        const int32_t w = m_pMask->GetFrameWidth(0), h = m_pMask->GetFrameHeight(0);
        const int32_t mx = x - r.left, my = y - r.top;
        if (mx < w && my < h && m_pMask->GetBits()) {
            const uint8_t v = m_pMask->GetBits()[size_t(mx) + size_t(w) * size_t(my)];
            // Only 0x80, 0x90 and so on up to 0xF0 count. 0xA0 gives (0xA0 - 0x80) >> 4 = 2, while
            // 0xA5 fails the low-bits test. The result is at most 7, so it is a valid index into
            // the button arrays.
            if (v >= 0x80 && (v & 0x0F) == 0) m_hovered = (v - 0x80) >> 4;
        }
    }
    if (keys & platform::MK_LBUTTON) {
        if (m_pressedAt == -1) {
            m_pressedAt = m_hovered;
            m_chosen = m_pressedAt;
        } else {
            m_chosen = m_hovered == m_pressedAt ? m_pressedAt : -1;
        }
    } else if (m_pressedAt == -1) {
        m_chosen = m_hovered;
    }
    if (m_pressedAt >= 0) {
        if (m_hovered == m_pressedAt) {
            m_pLit = m_pressed[size_t(m_pressedAt)].get();
            m_litRect = m_buttonRects[size_t(m_pressedAt)];
            m_chosen = m_pressedAt;
        }
    } else if (m_chosen >= 0) {
        m_pLit = m_normal[size_t(m_chosen)].get();
        m_litRect = m_buttonRects[size_t(m_chosen)];
    }
    // A disabled button can still be hovered and chosen, it just does not light up; OnLButtonUp
    // checks the mask again before sending its command. Bit i stands for button i, so a mask of
    // 0x04 disables button 2.
    if (Disabled(m_hovered)) m_pLit = nullptr;
}

int CMainMenuScreen::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    TrackPointer(keys, x, y);
    return 0;
}

int CMainMenuScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    TrackPointer(keys, x, y);
    if (m_pressedAt >= 0) UiSoundPlay(&m_pClick);
    return 1;
}

int CMainMenuScreen::OnLButtonUp(uint32_t keys, int32_t x, int32_t y) {
    // The command is taken before TrackPointer runs below, since that call sets m_chosen afresh
    // from the release point. Zero can mean no command because no table row uses it.
    const int32_t command = m_chosen >= 0 && !Disabled(m_chosen) ? kButtonTable[size_t(m_chosen)].command : 0;
    // Posted, so it waits in the queue, while Close sends its notice at once: the main window
    // learns that the menu closed before it handles the command.
    if (command) UiMainWindow().PostMessage(uint32_t(command), 0, 0);
    m_pressedAt = -1;
    TrackPointer(keys, x, y);
    if (command) {
        // Has to come before Close, which frees the art; without the background picture Draw
        // returns at once.
        Update();
        Close(command);
    }
    return 1;
}

void CMainMenuScreen::Draw() {
    if (UiMainWindow().GetScreenFlags() != kMainMenuAlone || !m_pMenuBack) return;
    const CRect r = ScreenRect();
    LockBackBuffer();
    m_pMenuBack->Draw(r.left, r.top, 0, 0, false);
    // With a lit button the caption follows the chosen one. With none lit, the button under the
    // mouse still shows its caption, which covers disabled buttons and those passed over while
    // another is held.
    const CBmp64k* caption = nullptr;
    if (m_pLit) {
        const_cast<CBmp64k*>(m_pLit)->Draw(m_litRect.left, m_litRect.top, 0, 0, false);
        if (m_chosen >= 0) caption = m_caption[size_t(m_chosen)].get();
    } else if (m_hovered >= 0) {
        caption = m_caption[size_t(m_hovered)].get();
    }
    if (caption) const_cast<CBmp64k*>(caption)->Draw(r.left + kCaptionX, r.top + kCaptionY, 0, 0, false);
    UnlockBackBuffer();
}
