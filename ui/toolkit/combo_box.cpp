/*
 * Draws the sprite button and runs the drop-down selector through opening, choosing and closing.
 * The arrow button sends UM_COMBO_ARROW straight to its parent box, which toggles the list. A
 * choice comes back as UM_LIST_RELEASED or as Return in the list, and CommitSelection copies the
 * list's current item into the field. While open, the box is active and its own rectangle is
 * stretched over the list, so both ways of closing end in Shrink, which restores the closed
 * height.
 */
#include "ui/toolkit/combo_box.h"

#include "media/font.h"
#include "media/interface_pictures.h"
#include "media/picture.h"
#include "media/primitives.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/messages.h"
#include "ui/toolkit/draw_util.h"
#include "ui/toolkit/ui_host.h"

namespace {

constexpr int32_t kArrowFrame = 24;

}  // namespace

// ---- sprite button ----------------------------------------------------------------

CSpriteButton::CSpriteButton(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                             CGameBitmap* sprites, int32_t frame, int32_t command, int32_t hotKey, const char* hint)
    : CSpriteButton(id, CRect{left, top, right, bottom}, sprites, frame, command, hotKey, hint) {}

CSpriteButton::CSpriteButton(int32_t id, const CRect& rect, CGameBitmap* sprites, int32_t frame, int32_t command,
                             int32_t hotKey, const char* hint)
    : CPushButton(id, rect, "", g_font1, 0, command, hotKey, hint), m_pSprites(sprites), m_nFrame(frame) {}

// The parent's active state follows the button's, and the flag is compared first so that the
// parent is told just when it has to change.
void CSpriteButton::SetActive(int on) {
    CVisualObject::SetActive(on);
    if (!m_pParent) return;
    const bool parentActive = m_pParent->TestFlags(VOF_ACTIVE) != 0;
    if (on && !parentActive) {
        m_pParent->SetActive(1);
    } else if (!on && parentActive) {
        // An open drop-down keeps the mouse while its list is out.
        auto* combo = dynamic_cast<CGameComboBox*>(m_pParent);
        // A parent that is no combo box gives a null cast and is deactivated at once.
        if (!combo || !combo->IsOpen()) m_pParent->SetActive(0);
    }
}

void CSpriteButton::Draw() {
    if (!m_pParent) return;
    const CRect r = ScreenRect();
    LockBackBuffer();
    m_pParent->DrawBackground(r);
    // The hover picture is the frame right after the normal one: the combo arrow shows 24, and 25
    // under the pointer.
    if (m_pSprites) m_pSprites->Draw(r.left, r.top, m_nFrame + (m_bHover ? 1 : 0), 0, false);
    UnlockBackBuffer();
}

int CSpriteButton::OnLButtonUp(uint32_t, int32_t x, int32_t y) {
    if (!InTree() || !m_bPressed) return 0;
    SetPressed(0);
    // The press has already ended here, so letting go outside the button drops the command but
    // still counts as handled. The command is a direct call: for the arrow, ToggleDropDown runs
    // before this returns.
    if (ScreenRect().Contains(x, y) && m_pParent) m_pParent->OnMessage(uint32_t(m_nCommand), 0, 0);
    return 1;
}

// ---- field and list ---------------------------------------------------------------

void CComboField::Draw() {
    if (!m_pParent) return;
    const CRect r = ScreenRect();
    LockBackBuffer();
    m_pParent->DrawBackground(r);
    const uint16_t dark = UiColor(8, 8, 8), light = UiColor(94, 115, 101);
    DrawLine(r.left + 1, r.top, r.right - 1, r.top, dark);
    DrawLine(r.left, r.top + 1, r.left, r.bottom - 1, dark);
    DrawLine(r.right, r.top + 1, r.right, r.bottom - 1, light);
    DrawLine(r.left + 1, r.bottom, r.right - 1, r.bottom, light);
    // The colour follows the box's focus and not the field's own, because the field is disabled.
    const bool focused = m_pParent->TestFlags(VOF_FOCUSED) != 0;
    if (m_pFont)
        m_pFont->DrawShadowed(r.left + 4, r.top + r.Height() / 2, GetEditText().c_str(), kAlignMiddle,
                              focused ? g_pTextColorHighlight : g_pTextColorNormal, 1);
    UnlockBackBuffer();
}

int CComboList::OnKeyDown(uint32_t key) {
    if (key == platform::VK_RETURN) {
        if (auto* combo = dynamic_cast<CGameComboBox*>(m_pParent)) {
            combo->CommitSelection();
            return 1;
        }
    }
    return CTextList::OnKeyDown(key);
}

// ---- combo box ----------------------------------------------------------------------

CGameComboBox::CGameComboBox(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const char* text)
    : CVisualObject(id, left, top, right, top + kClosedHeight, text) {
    // The bottom argument limits the list, not the box. With top 100 and bottom 200 the box itself
    // covers 100 to 124, and the list gets 24 to 100 in the box's coordinates.
    const int32_t w = right - left, h = bottom - top;
    // The field and the arrow cover the closed box, so the pointer finds
    // them, not the box: they carry its hint.
    m_pField = new CComboField(kFieldId, 0, 0, w - 24, kClosedHeight, g_font1, g_DefaultTextColors, text);
    m_pField->ModifyFlags(VOF_ENABLED, 0);
    m_pList = new CComboList(kListId, 0, kClosedHeight, w, h, g_font1, g_DefaultTextColors, 0, -1, nullptr);
    m_pList->ModifyFlags(VOF_HIDDEN, 1);
    AddChild(m_pField);
    AddChild(m_pList);
    AddChild(new CSpriteButton(kArrowId, w - 22, 2, w - 2, 22, g_pScrollBarSprites, kArrowFrame, int32_t(platform::UM_COMBO_ARROW),
                               0, text));
    ModifyFlags(VOF_TABSTOP, 1);
}

void CGameComboBox::AddString(const char* text) {
    // The first item is also put into the field, so a filled box shows a choice before anyone
    // picks one.
    if (m_bNoItem) {
        m_pField->SetData(text ? text : "");
        m_bNoItem = 0;
    }
    m_pList->AddItem(text);
}

void CGameComboBox::SetCurSel(int32_t index) {
    m_pField->SetData(m_pList->GetItemText(index));
    m_pList->SetCurIndex(index);
}

void CGameComboBox::GetData(void* buffer) { m_pField->GetData(buffer); }

void CGameComboBox::Shrink() {
    m_pList->ModifyFlags(VOF_HIDDEN, 1);
    m_rect.bottom = m_rect.top + kClosedHeight;
    // The parent is updated before the box because the list covered part of it.
    if (m_pParent) m_pParent->Update();
    Update();
}

// Closes without taking a choice: the field keeps its text, unlike in CommitSelection.
void CGameComboBox::CloseDropDown() {
    SetActive(0);
    m_bOpen = 0;
    m_pList->SetFocus(0);
    Shrink();
}

void CGameComboBox::ToggleDropDown() {
    if (m_bOpen) {
        CloseDropDown();
        return;
    }
    m_bOpen = 1;
    // The arrow button may have activated the box already through its own SetActive.
    if (!TestFlags(VOF_ACTIVE)) SetActive(1);
    m_pList->ModifyFlags(VOF_HIDDEN, 0);
    m_pList->SetFocus(1);
    // The rectangle must include the open list, since the outside-click test in OnMessage and the
    // siblings' HitTest both compare against it. A list 76 high gives a box of 24 + 76 = 100.
    m_rect.bottom = m_rect.top + kClosedHeight + m_pList->GetRect().Height();
    if (m_pParent) {
        CRect under = ScreenRect();
        // Skips the closed part, so the parent's background is laid just where the list will
        // appear.
        under.top += kClosedHeight;
        LockBackBuffer();
        m_pParent->DrawBackground(under);
        UnlockBackBuffer();
    }
    Update();
}

void CGameComboBox::CommitSelection() {
    // Also works on a closed box; then the active state is left alone.
    if (m_bOpen) {
        SetActive(0);
        m_bOpen = 0;
    }
    m_pList->SetFocus(0);
    m_pField->SetData(m_pList->GetItemText(m_pList->GetCurIndex()));
    Shrink();
}

void CGameComboBox::DrawBackground(const CRect& area) {
    // The box has no background of its own; its children ask it for one, and the request passes on
    // to whatever the box stands on.
    if (m_pParent) m_pParent->DrawBackground(area);
}

int CGameComboBox::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == platform::UM_COMBO_ARROW) {
        ToggleDropDown();
        return 1;
    }
    if (msg == platform::WM_LBUTTONDOWN) {
        int32_t x = 0, y = 0;
        UiMainWindow().GetCursorPos(x, y);
        // A click outside closes the list without a choice and is then handed to the parent, so
        // the same click can still act on the control it hit.
        if (!ScreenRect().Contains(x, y)) {
            CloseDropDown();
            if (m_pParent) m_pParent->OnLButtonDown(1, x, y);
            return 1;
        }
        if (m_pParent) m_pParent->SetFocusChild(this, 1);
        return CVisualObject::OnMessage(msg, wParam, lParam);
    }
    // The id in wParam is compared so that a release from some other list falls through to the
    // base class.
    if (msg == platform::UM_LIST_RELEASED && wParam == uintptr_t(kListId)) {
        CommitSelection();
        return 1;
    }
    return CVisualObject::OnMessage(msg, wParam, lParam);
}

CVisualObject* CGameComboBox::HitTest(int32_t x, int32_t y) {
    if (m_pParent)
        for (CVisualObject* sibling : m_pParent->Children()) {
            const auto* other = dynamic_cast<const CGameComboBox*>(sibling);
            // Example: a sibling's open list reaches from y 100 to 200 and this box lies at 130. A
            // point at 135 inside both yields null here, which leaves it to the sibling.
            if (other && other != this && other->IsOpen() && other->ScreenRect().Contains(x, y)) return nullptr;
        }
    return CVisualObject::HitTest(x, y);
}

int CGameComboBox::OnKeyDown(uint32_t key) {
    if (key == platform::VK_DOWN && TestFlags(VOF_FOCUSED)) {
        SetFocus(1);
        m_pList->SetFocus(1);
        ToggleDropDown();
        return 1;
    }
    return CVisualObject::OnKeyDown(key);
}
