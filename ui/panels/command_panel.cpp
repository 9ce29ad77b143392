/*
 * Shows up to eight command buttons and turns clicks on them into messages for the game view.
 * Incoming messages set the view, the mask of enabled buttons, the active state and the pressed
 * button, and mark the panel dirty; message 1026 later redraws it. A click takes the other
 * direction: it is matched to a button, shown as pressed and sent to the view by number. Bit i of
 * the mask enables button i.
 */
#include "ui/panels/command_panel.h"

#include "client/view/game_view.h"
#include "media/cursors.h"
#include "media/interface_pictures.h"
#include "media/mouse_pointer.h"
#include "media/video.h"
#include "platform/messages.h"
#include "ui/panels/client_seams.h"
#include "ui/panels/panel_util.h"
#include "ui/panels/spell_bar.h"

CCommandPanel::CCommandPanel(int32_t id, const CRect& rect) : CVisualObject(id, rect, nullptr) {}

int CCommandPanel::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (const int r = CVisualObject::OnMessage(msg, wParam, lParam)) return r;
    switch (msg) {
        case 1026:
            // While the flags differ from 1 nothing is drawn and m_dirty stays set, so the change
            // appears at the first 1026 after they return to 1.
            if (ScreenFlags() == 1) {
                if (m_dirty) Update();
                UpdateCursor();
            }
            return 0;
        case platform::UM_SET_GAME_VIEW:
            m_view = reinterpret_cast<CGameView*>(wParam);
            return 0;
        case platform::UM_SHOW_COMMANDS:
            // Repeating the same mask on an active panel causes no redraw. The pressed button is
            // left alone here.
            if (!m_active || m_mask != uint32_t(wParam)) {
                m_active = 1;
                m_dirty = 1;
                m_mask = uint32_t(wParam);
            }
            return 1;
        case platform::UM_HIDE_COMMANDS:
            if (m_active) {
                m_active = 0;
                m_dirty = 1;
            }
            return 1;
        case platform::UM_COMMAND_RESET:
            if (m_active) {
                m_pressed = -1;
                m_dirty = 1;
            }
            return 0;
        case platform::UM_COMMAND_SELECT: {
            const int i = int(intptr_t(wParam));
            // The range test comes before the shift, because shifting by a negative count is
            // undefined. Unlike a click, this selection is not reported back to the view.
            if (m_active && i != m_pressed && i >= 0 && i < 8 && ((m_mask >> i) & 1)) {
                m_pressed = i;
                m_dirty = 1;
            }
            return 1;
        }
        default:
            return 0;
    }
}

const char* CCommandPanel::GetText() {
    if (!m_active || (ScreenFlags() & 0xE) || Carried().item) return nullptr;
    const int i = ButtonAt(g_mousePointer.GetX(), g_mousePointer.GetY());
    // The button number doubles as the number of its hint line.
    return i >= 0 ? TextLine(i) : nullptr;
}

int CCommandPanel::ButtonAt(int32_t x, int32_t y) const {
    const CRect r = ScreenRect();
    // Button rectangles are relative to the panel, hence the subtraction. Button 5, for example,
    // is column 1 of row 1 and spans 42..76 by 41..75. A disabled button gives -1, just like a
    // gap.
    for (int i = 0; i < 8; ++i)
        if (((m_mask >> i) & 1) && ButtonRect(i).Contains(x - r.left, y - r.top)) return i;
    return -1;
}

int CCommandPanel::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    if (Carried().item || !m_active) return 1;
    const int i = ButtonAt(x, y);
    // Ignores the button already pressed, and button 4 while the spell bar is open. This also
    // keeps a drag, which calls this on each move, from sending the same button repeatedly. A
    // click on no enabled button goes on as -1.
    if (i >= 0 && (i == m_pressed || (i == 4 && IsSpellBarOpen(m_view)))) return 1;
    m_pressed = i;
    Update();
    if (m_view) m_view->OnMessage(platform::UM_COMMAND_BUTTON, uintptr_t(intptr_t(i)), 0);
    return 1;
}

int CCommandPanel::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    if (keys & 1) OnLButtonDown(keys, x, y);
    return 0;
}

int CCommandPanel::OnLButtonUp(uint32_t, int32_t, int32_t) {
    // A drag ending here puts the item back where it came from.
    PutCarriedItemBack();
    return 1;
}

int CCommandPanel::OnRButtonUp(uint32_t, int32_t, int32_t) {
    if (m_view) m_view->OnMessage(platform::UM_VIEW_CANCEL, 0, 0);
    return 1;
}

void CCommandPanel::Draw() {
    if (ScreenFlags() != 1) return;
    LockBackBuffer();
    const CRect r = ScreenRect();
    if (m_active) {
        DrawPicture(g_pCommandBarR, r.left, r.top);
        // The pictures share the panel's layout, so the button's rectangle serves as both source
        // and target offset. The pressed piece is drawn last and covers what lies below it.
        for (int i = 0; i < 8; ++i) {
            const CRect b = ButtonRect(i);
            const PictureRect source{b.left, b.top, b.right, b.bottom};
            if (!((m_mask >> i) & 1)) DrawPicturePart(g_pCommandEmpR, r.left + b.left, r.top + b.top, source, false);
            if (i == m_pressed) DrawPicturePart(g_pCommandDnR, r.left + b.left, r.top + b.top, source, false);
        }
    } else {
        DrawPicture(g_pHeadsR, r.left, r.top);
    }
    m_dirty = 0;
    UnlockBackBuffer();
}

void CCommandPanel::UpdateCursor() {
    const int32_t x = g_mousePointer.GetX(), y = g_mousePointer.GetY();
    if (!ScreenRect().Contains(x, y)) return;
    CAnimatedCursor* cursor = RightEdgeCursor(x, y);
    if (!cursor) cursor = g_cursorDefault;
    // A carried item's cursor wins over the edge arrow, which wins over the default.
    if (CAnimatedCursor* carried = UiMainWindow().CarriedCursor()) cursor = carried;
    SelectCursor(cursor);
}
