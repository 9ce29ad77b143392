/*
 * Implements lists of options drawn as a sprite and a caption per row, either as check boxes or as
 * radio buttons. The base class maps a height to a row, draws the rows and exchanges the value,
 * while the derived classes choose sprites and colours and handle input. In check box groups
 * m_nValue is a bit mask with one bit per option, in radio groups the index of the chosen option.
 * m_nCursor is the row that the space bar acts on. Clicks and the space bar notify after changing
 * the value; arrow keys only redraw.
 */
#include "ui/toolkit/option_group.h"

#include <cstring>

#include "media/font.h"
#include "media/picture.h"
#include "media/primitives.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "ui/toolkit/ui_host.h"

COptionGroup::COptionGroup(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CGameFont* font,
                           const uint16_t* colors, const char* hint)
    : COptionGroup(id, CRect{left, top, right, bottom}, font, colors, hint) {}

COptionGroup::COptionGroup(int32_t id, const CRect& rect, CGameFont* font, const uint16_t* colors, const char* hint)
    : CVisualObject(id, rect, hint), m_pFont(font), m_pColors(colors) {
    m_nFlags |= VOF_TABSTOP;
}

int32_t COptionGroup::RowHeight() const {
    const int32_t h = g_pOptionSprites ? g_pOptionSprites->GetFrameHeight(RowFrame()) : 0;
    // At least 1, because ItemFromY divides by it, also when the sprites are not loaded.
    return h > 0 ? h : 1;
}

int32_t COptionGroup::ItemFromY(int32_t y) const { return (y - ScreenRect().top) / RowHeight(); }

int32_t COptionGroup::OptionAt(int32_t y) const {
    const int32_t i = ItemFromY(y);
    // With rows 20 high and three items, 45 pixels below the top is row 2, while 60 gives row 3
    // and so -1.
    return i >= 0 && i < static_cast<int32_t>(m_items.size()) ? i : -1;
}

void COptionGroup::GetData(void* dest) { std::memcpy(dest, &m_nValue, 4); }

void COptionGroup::SetData(const void* src) {
    std::memcpy(&m_nValue, src, 4);
    // Here the value is an index and can serve as the cursor; CCheckBoxGroup overrides this
    // because its value is a bit mask.
    m_nCursor = m_nValue;
}

void COptionGroup::SetActive(int on) {
    CVisualObject::SetActive(on);
    m_bCaptured = on != 0;
}

int COptionGroup::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    if (!Usable()) return 0;
    if (!(m_nFlags & VOF_FOCUSED)) m_pParent->SetFocusChild(this, 1);
    // With the left button held, a move counts as a press, so a radio choice follows the pointer
    // and notifies on moves over an option, even when it stays the same.
    if (keys & platform::MK_LBUTTON) {
        OnLButtonDown(keys, x, y);
        return 0;
    }
    const bool inside = ScreenRect().Contains(x, y);
    // SetActive is called only when the pointer crosses the border, not on moves that stay on one
    // side.
    if (inside != ((m_nFlags & VOF_ACTIVE) != 0)) SetActive(inside);
    Update();
    return 0;
}

void COptionGroup::DrawOptions(int32_t textDy, const std::vector<int32_t>& marks,
                               const std::vector<const uint16_t*>& ramps) {
    if (!m_pParent || !g_pOptionSprites) return;
    const CRect r = ScreenRect();
    LockBackBuffer();
    // The background is restored 4 pixels further right and down, because the sprite shadows are
    // drawn with that offset and can reach past the rectangle.
    m_pParent->DrawBackground(CRect{r.left, r.top, r.right + 4, r.bottom + 4});
    const int32_t textX = r.left + g_pOptionSprites->GetFrameWidth(RowFrame()) + 6;
    int32_t y = r.top;
    // marks and ramps are indexed without a check, so both need an entry for each item.
    for (size_t i = 0; i < m_items.size(); ++i, y += RowHeight()) {
        g_pOptionSprites->DrawShadow(r.left + 5, y + 4, marks[i], 4, false);
        g_pOptionSprites->Draw(r.left + 1, y, marks[i], 0, false);
        if (m_pFont) m_pFont->DrawShadowed(textX, y + textDy, m_items[i].c_str(), 0, ramps[i], 1);
    }
    if (!(m_nFlags & VOF_ENABLED)) ShadeRect(r.left - 1, r.top - 1, r.right + 1, r.bottom + 1, 3);
    UnlockBackBuffer();
}

// ---- check boxes -------------------------------------------------------------------

void CCheckBoxGroup::Draw() {
    std::vector<int32_t> marks;
    m_pColors = (m_nFlags & VOF_FOCUSED) ? g_pTextColorHighlight : g_pTextColorNormal;
    // A value of 5 has bits 0 and 2 set, so three options get the frames 3, 2 and 3.
    for (size_t i = 0; i < m_items.size(); ++i) marks.push_back((m_nValue >> i & 1) ? 3 : 2);
    DrawOptions(5, marks, std::vector<const uint16_t*>(m_items.size(), m_pColors));
}

void CCheckBoxGroupB::Draw() {
    std::vector<int32_t> marks;
    std::vector<const uint16_t*> ramps;
    int32_t cx = 0, cy = 0;
    UiMainWindow().GetCursorPos(cx, cy);
    const CRect r = ScreenRect();
    for (size_t i = 0; i < m_items.size(); ++i) {
        marks.push_back((m_nValue >> i & 1) ? 5 : 4);
        const int32_t y = r.top + static_cast<int32_t>(i) * RowHeight();
        // Here the colour of a row follows the pointer, not the focus of the group.
        ramps.push_back(CRect{r.left, y, r.right, y + RowHeight()}.Contains(cx, cy) ? g_OrangeTextColors : g_GoldTextColors);
    }
    DrawOptions(3, marks, ramps);
}

// Leaves the cursor alone, since a bit mask is no row number.
void CCheckBoxGroup::SetData(const void* src) { std::memcpy(&m_nValue, src, 4); }

int CCheckBoxGroup::OnMouseMove(uint32_t, int32_t x, int32_t y) {
    if (!Usable()) return 0;
    if (!(m_nFlags & VOF_FOCUSED)) m_pParent->SetFocusChild(this, 1);
    CRect r = ScreenRect();
    // The sensitive area includes the 4-pixel shadow margin. Unlike the base version, this handler
    // does not treat a held button as a press, which would flip the option again with each move.
    r.right += 4;
    r.bottom += 4;
    const bool inside = r.Contains(x, y);
    if (inside != ((m_nFlags & VOF_ACTIVE) != 0)) SetActive(inside);
    Update();
    return 0;
}

int CCheckBoxGroup::OnLButtonDown(uint32_t, int32_t, int32_t y) {
    if (!Usable()) return 0;
    // Below the last option (or in the shadow margin) there is nothing to flip.
    const int32_t i = OptionAt(y);
    // A click beside the options is still consumed. The limit of 32 keeps the shift within the
    // bits of m_nValue.
    if (i < 0 || i >= 32) return 1;
    // Flips one bit and leaves the others: with value 5, a click on row 1 gives 7, and another
    // gives 5 again.
    m_nValue ^= 1 << i;
    m_nCursor = i;
    Update();
    Notify(platform::UM_VALUE_CHANGED, m_nValue);
    return 1;
}

// The second click of a quick pair arrives as a double click; without this it would flip nothing.
int CCheckBoxGroup::OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) { return OnLButtonDown(keys, x, y); }

int CCheckBoxGroup::OnKeyDown(uint32_t key) {
    if (!(m_nFlags & VOF_FOCUSED)) return 0;
    if (key != platform::VK_DOWN && key != platform::VK_UP) return 0;
    const auto n = static_cast<int32_t>(m_items.size());
    // With fewer than two options there is nowhere to move, so the key is left unhandled.
    if (n < 2) return 0;
    // Moves only the cursor and stops at the ends; the value changes when the space bar is
    // pressed.
    if (key == platform::VK_DOWN && m_nCursor < n - 1) ++m_nCursor;
    if (key == platform::VK_UP && m_nCursor > 0) --m_nCursor;
    Update();
    return 1;
}

int CCheckBoxGroup::OnChar(uint32_t ch) {
    if (!(m_nFlags & VOF_FOCUSED) || ch != ' ') return 0;
    if (m_nCursor >= 0 && m_nCursor < 32) m_nValue ^= 1 << m_nCursor;
    Update();
    Notify(platform::UM_VALUE_CHANGED, m_nValue);
    return 1;
}

// ---- radio buttons -------------------------------------------------------------------

void CRadioGroup::Draw() {
    std::vector<int32_t> marks;
    std::vector<const uint16_t*> ramps;
    const bool focused = (m_nFlags & VOF_FOCUSED) != 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        const bool chosen = m_nValue == static_cast<int32_t>(i);
        marks.push_back(chosen ? 1 : 0);
        // The chosen option is highlighted only while the group has the focus; its sprite shows
        // the choice either way.
        ramps.push_back(chosen && focused ? g_pTextColorHighlight : g_pTextColorNormal);
    }
    DrawOptions(5, marks, ramps);
}

int CRadioGroup::OnLButtonDown(uint32_t, int32_t, int32_t y) {
    if (!Usable()) return 0;
    const int32_t i = OptionAt(y);
    if (i < 0) return 1;
    m_nValue = m_nCursor = i;
    Update();
    Notify(platform::UM_VALUE_CHANGED, m_nValue);
    return 1;
}

int CRadioGroup::OnKeyDown(uint32_t key) {
    if (!(m_nFlags & VOF_FOCUSED)) return 0;
    const auto n = static_cast<int32_t>(m_items.size());
    if (key == platform::VK_DOWN) {
        // Arrows move the choice itself and stop at the ends without wrapping. The key is consumed
        // there too, but no notification is sent.
        if (m_nValue < n - 1) ++m_nValue;
    } else if (key == platform::VK_UP) {
        if (m_nValue > 0) --m_nValue;
    } else {
        return 0;
    }
    m_nCursor = m_nValue;
    Update();
    return 1;
}

int CRadioGroup::OnChar(uint32_t ch) {
    if (!(m_nFlags & VOF_FOCUSED) || ch != ' ') return 0;
    // After an arrow key the cursor already equals the value, so the space bar then serves to
    // report the choice to the parent's side through Notify.
    m_nValue = m_nCursor;
    Update();
    Notify(platform::UM_VALUE_CHANGED, m_nValue);
    return 1;
}
