/*
 * Carries a screen from Show to Close, routes its keys and clicks, and paints its panel. UM_OK or
 * UM_CANCEL reaches OnMessage, which closes the screen with the message number as its result and
 * posts UM_SCREEN_CLOSED to the main window with the screen's address in wParam. A framed dialog
 * fits its size to the tile grid when constructed and feeds Esc into the same path as UM_CANCEL.
 */
#include "ui/toolkit/dialog_screen.h"

#include <algorithm>

#include "media/interface_pictures.h"
#include "media/picture.h"
#include "media/video.h"
#include "ui/toolkit/frame_tiles.h"
#include "ui/toolkit/ui_host.h"

CDialogScreen::CDialogScreen(int32_t id, const CRect& rect, CGameBitmap* background)
    : CVisualObject(id, rect, nullptr), m_pBackground(background) {
    // During construction the derived part does not exist yet, so a derived class's OnCreate
    // cannot run from here; the qualified name makes that plain. The destructor does the same with
    // OnDestroy.
    CDialogScreen::OnCreate();
}

CDialogScreen::CDialogScreen(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                             CGameBitmap* background)
    : CDialogScreen(id, CRect{left, top, right, bottom}, background) {}

CDialogScreen::~CDialogScreen() { CDialogScreen::OnDestroy(); }

void CDialogScreen::Show() {
    m_bShown = 1;
    ModifyFlags(VOF_SHOWN, 1);
    SetActive(1);
    SetFocus(1);
    FocusNextChild(1, 0);
}

void CDialogScreen::Close(int32_t result) {
    // Cleared before the test: a screen that cleared its shown field itself
    // covers nothing either.
    ModifyFlags(VOF_SHOWN, 0);
    // A repeated Close leaves the result of the first one in place.
    if (!m_bShown) return;
    m_bShown = 0;
    SetActive(0);
    SetFocus(0);
    m_nResult = result;
}

int CDialogScreen::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == platform::UM_OK || msg == platform::UM_CANCEL) {
        if (m_bShown) {
            Close(static_cast<int32_t>(msg));
            // Posted rather than sent, so this handler has returned before the receiver removes or
            // deletes the screen. A second OK or Cancel finds the screen not shown and posts
            // nothing.
            UiMainWindow().PostMessage(platform::UM_SCREEN_CLOSED, reinterpret_cast<uintptr_t>(this), 0);
        }
        return 1;
    }
    return CVisualObject::OnMessage(msg, wParam, lParam);
}

int CDialogScreen::OnKeyDown(uint32_t key) {
    switch (key) {
        case platform::VK_TAB:
            FocusNextChild(UiMainWindow().IsShiftDown() ? 0 : 1, 1);
            return 1;
        case platform::VK_LEFT:
        case platform::VK_UP:
        case platform::VK_RIGHT:
        case platform::VK_DOWN: {
            if (!m_pFocusChild) return 0;
            CVisualObject* next = key == platform::VK_LEFT  ? m_pFocusChild->GetLeft()
                                  : key == platform::VK_UP  ? m_pFocusChild->GetUp()
                                  : key == platform::VK_RIGHT ? m_pFocusChild->GetRight()
                                                              : m_pFocusChild->GetDown();
            // Without a focused child or a neighbour on that side the key counts as not handled.
            if (!next) return 0;
            SetFocusChild(next, 1);
            return 1;
        }
        default: return 0;
    }
}

int CDialogScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    // A click no child took: hand it to the deepest object under it, unless
    // a child holds the mouse.
    if (m_pActiveChild != m_pPrevActiveChild) return 0;
    m_pPrevActiveChild = nullptr;
    CVisualObject* hit = HitTest(x, y);
    // HitTest may return the screen itself; passing the click on then would call this method again
    // without end.
    if (!hit || hit == this) return 0;
    return hit->OnLButtonDown(keys, x, y);
}

void CDialogScreen::Draw() {
    if (m_nFlags & VOF_HIDDEN) return;
    DrawBackground(ScreenRect());
    CVisualObject::Draw();
}

void CDialogScreen::DrawBackground(const CRect& requested) {
    const CRect area{std::max(requested.left, g_screenRect.left), std::max(requested.top, g_screenRect.top),
                     std::min(requested.right, g_screenRect.right), std::min(requested.bottom, g_screenRect.bottom)};
    // Nothing is left when the requested area lies wholly off the screen.
    if (area.left >= area.right || area.top >= area.bottom) return;
    CGameBitmap* tiles = m_pBackground ? m_pBackground : g_pInterfaceSprites;
    if (!tiles) return;
    const CRect r = ScreenRect();
    ClipRect saved;
    GetClipRect(&saved);
    // The whole panel is drawn from its own corner but clipped to the area, so a child that asks
    // for its patch of background gets one that lines up with the rest. The clip rectangle is
    // shared state, hence saved and put back.
    SetClipRectLTRB(area.left, area.top, area.right, area.bottom);
    LockBackBuffer();
    if (m_pBackground)
        m_pBackground->Draw(r.left, r.top, 0, 0, false);
    else
        DrawTiledFrame(*tiles, kLargeFrame, r);
    UnlockBackBuffer();
    SetClipRect(&saved);
}

CFramedDialog::CFramedDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                             CGameBitmap* background)
    : CDialogScreen(id, left, top, right, bottom, background) {
    CenterOnScreen();
}

void CFramedDialog::CenterOnScreen() {
    // Only the size of the given rectangle matters; its position is replaced. Example: 500 by 300
    // becomes 5 * 96 + 8 = 488 by 3 * 64 + 104 = 296, and on an 800 by 600 screen the corner lands
    // at 156, 152.
    int32_t w = m_rect.Width(), h = m_rect.Height();
    // Whole tiles, never fewer than none: a short height would otherwise
    // round toward zero to a negative count.
    w = std::max(0, (w - 8) / 96) * 96 + 8;
    h = std::max(0, (h - 104) / 64) * 64 + 104;
    const int32_t left = (g_screenRect.right - w) >> 1;
    const int32_t top = (g_screenRect.bottom - h) >> 1;
    m_rect = {left, top, left + w, top + h};
}

int CFramedDialog::OnKeyDown(uint32_t key) {
    // Goes through the virtual OnMessage, so a derived dialog that handles Cancel sees Esc as
    // well.
    if (key == platform::VK_ESCAPE) return OnMessage(platform::UM_CANCEL, 0, 0);
    return CDialogScreen::OnKeyDown(key);
}
