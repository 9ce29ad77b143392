/*
 * Edits a single line of text with caret, selection and blinking, and draws it. Characters, keys
 * and the mouse change the text, the caret and the selection, which are kept as character indexes;
 * Draw turns them into pixels with Width, and CharIndexFromX goes the other way. Both count from 4
 * pixels inside the left edge, so that margin must change in both together. The selection runs
 * from its start up to, but not including, its end, and is empty when the two are equal.
 */
#include "ui/toolkit/edit_field.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "media/font.h"
#include "media/primitives.h"
#include "platform/clock.h"
#include "resources/text_table.h"
#include "ui/toolkit/draw_util.h"
#include "ui/toolkit/ui_host.h"

CEditField::CEditField(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CGameFont* font,
                       const uint16_t* colors, const char* hint)
    : CEditField(id, CRect{left, top, right, bottom}, font, colors, hint) {}

CEditField::CEditField(int32_t id, const CRect& rect, CGameFont* font, const uint16_t* colors, const char* hint)
    : CVisualObject(id, rect, hint), m_pFont(font), m_pColors(colors) {
    m_nFlags |= VOF_TABSTOP;
}

// Measures the first n characters. A negative n counts as zero, and substr stops at the end of the
// text when n is too large.
int32_t CEditField::Width(int32_t n) const {
    if (!m_pFont) return 0;
    return m_pFont->GetTextWidth(m_strEdit.substr(0, static_cast<size_t>(std::max(0, n))).c_str());
}

void CEditField::SetSelection(int32_t start, int32_t end, int32_t caret) {
    const auto len = static_cast<int32_t>(m_strEdit.size());
    m_nSelStart = std::clamp(start, 0, len);
    // The end is limited by the start already clamped, so the pair cannot come out reversed: with
    // five characters, start 7 and end 3 both become 5.
    m_nSelEnd = std::clamp(end, m_nSelStart, len);
    m_nCaret = std::clamp(caret, 0, len);
}

// Makes the caret visible for a full interval after an edit, so it does not vanish while someone
// types.
void CEditField::RestartBlink() {
    m_dwBlinkTime = platform::TimeMs();
    m_bCaretOn = 1;
}

int32_t CEditField::CharIndexFromX(int32_t x) const {
    const int32_t left = ScreenRect().left;
    const auto len = static_cast<int32_t>(m_strEdit.size());
    // Returns the first character whose right edge is not left of x. With characters 6 wide and
    // the field at 100, x 110 gives 0 and x 111 gives 1; past the last character it gives the
    // length.
    for (int32_t i = 0; i < len; ++i)
        if (x <= left + 4 + Width(i + 1)) return i;
    return len;
}

void CEditField::DeleteSelection() {
    m_strEdit.erase(static_cast<size_t>(m_nSelStart), static_cast<size_t>(m_nSelEnd - m_nSelStart));
    m_nSelEnd = m_nCaret = m_nSelStart;
}

void CEditField::InsertChar(uint32_t ch) {
    // A selection is replaced by the letter, and removing it first frees its width for the check
    // below.
    if (m_nSelEnd != m_nSelStart) DeleteSelection();
    std::string candidate = m_strEdit;
    candidate.insert(candidate.begin() + m_nCaret, AnsiToOemLetter(static_cast<char>(ch)));
    const int32_t width = m_pFont ? m_pFont->GetTextWidth(candidate.c_str()) : 0;
    // The text is measured with the letter already in it and kept if it fits with 4 pixels on each
    // side. In a field 100 wide, a text of 91 passes and one of 92 is dropped.
    if (width + 8 < m_rect.Width()) {
        m_strEdit.swap(candidate);
        ++m_nCaret;
    }
    RestartBlink();
}

int CEditField::OnChar(uint32_t ch) {
    // A letter or digit pulls the focus to an unfocused field. The limit of 256 comes first
    // because isalnum is defined just for unsigned char values and EOF.
    if (ch < 256 && std::isalnum(static_cast<int>(ch)) && !(m_nFlags & VOF_FOCUSED) && m_pParent)
        m_pParent->SetFocusChild(this, 1);
    if (!(m_nFlags & VOF_FOCUSED) || !Usable()) return 0;
    m_dwBlinkTime = platform::TimeMs();
    // Control characters are not inserted; Backspace does its work in OnKeyDown.
    if (ch >= 32) InsertChar(ch);
    Update();
    Notify(platform::UM_VALUE_CHANGED, 0);
    return 1;
}

int CEditField::OnKeyDown(uint32_t key) {
    if (!(m_nFlags & VOF_FOCUSED) || !Usable()) return 0;
    m_dwBlinkTime = platform::TimeMs();
    const bool shift = UiMainWindow().IsShiftDown();
    const auto len = static_cast<int32_t>(m_strEdit.size());
    const bool none = m_nSelStart == m_nSelEnd;
    int result = 0;
    switch (key) {
        case platform::VK_BACK:
            if (m_nCaret > 0) {
                --m_nCaret;
                m_strEdit.erase(static_cast<size_t>(m_nCaret), 1);
                // A selection past the shortened end would cut nothing real.
                m_nSelEnd = std::min(m_nSelEnd, len - 1);
                m_nSelStart = std::min(m_nSelStart, m_nSelEnd);
                result = 1;
            }
            break;
        case platform::VK_DELETE:
            if (!none) DeleteSelection();
            else if (m_nCaret < len) m_strEdit.erase(static_cast<size_t>(m_nCaret), 1);
            result = 1;
            break;
        case platform::VK_LEFT:
            if (m_nCaret > 0) {
                --m_nCaret;
                // Without Shift the selection collapses. With Shift it grows or shrinks at the
                // caret's end: from caret 3 with nothing selected, Left gives 2 to 3, and Left
                // again gives 1 to 3. If the caret stood at the right end, the end moves back
                // instead. Right mirrors this.
                if (!shift) m_nSelEnd = m_nSelStart;
                else if (none) m_nSelStart = m_nCaret, m_nSelEnd = m_nCaret + 1;
                else if (m_nCaret + 1 == m_nSelStart) --m_nSelStart;
                else --m_nSelEnd;
                result = 1;
            }
            break;
        case platform::VK_RIGHT:
            if (m_nCaret < len) {
                ++m_nCaret;
                if (!shift) m_nSelEnd = m_nSelStart;
                else if (none) m_nSelStart = m_nCaret - 1, m_nSelEnd = m_nCaret;
                else if (m_nCaret - 1 == m_nSelEnd) ++m_nSelEnd;
                else ++m_nSelStart;
                result = 1;
            }
            break;
        case platform::VK_HOME:
            if (m_nCaret > 0) {
                if (!shift) {
                    m_nSelEnd = m_nSelStart;
                } else {
                    // The end opposite the caret stays fixed. For a selection of 2 to 5, a caret
                    // at 5 gives 0 to 2, and a caret at 2 gives 0 to 5.
                    if (none) m_nSelEnd = m_nCaret;
                    else if (m_nSelStart < m_nCaret) m_nSelEnd = m_nSelStart;
                    m_nSelStart = 0;
                }
                m_nCaret = 0;
                result = 1;
            }
            break;
        case platform::VK_END:
            if (m_nCaret < len) {
                if (!shift) {
                    m_nSelEnd = m_nSelStart;
                } else {
                    // The mirror of Home: in a text of eight, a selection of 2 to 5 with the caret
                    // at 2 becomes 5 to 8, and with the caret at 5 it becomes 2 to 8.
                    if (none) m_nSelStart = m_nCaret;
                    else if (m_nSelEnd > m_nCaret) m_nSelStart = m_nSelEnd;
                    m_nSelEnd = len;
                }
                m_nCaret = len;
                result = 1;
            }
            break;
        default:
            break;
    }
    if (result) {
        RestartBlink();
        Update();
    }
    Notify(platform::UM_VALUE_CHANGED, 0);
    return result;
}

int CEditField::OnLButtonDown(uint32_t, int32_t x, int32_t) {
    if (!Usable()) return 0;
    m_dwBlinkTime = platform::TimeMs();
    m_nCaret = CharIndexFromX(x);
    // Start and end meet at the caret, which gives a following drag its starting point.
    m_nSelStart = m_nSelEnd = m_nCaret;
    Update();
    return 1;
}

int CEditField::OnMouseMove(uint32_t keys, int32_t x, int32_t) {
    if (!Usable()) return 0;
    if (!(m_nFlags & VOF_FOCUSED)) m_pParent->SetFocusChild(this, 1);
    m_dwBlinkTime = platform::TimeMs();
    // Moving over the field is enough to focus it; selecting needs the left button held.
    if (!(keys & platform::MK_LBUTTON)) return 0;
    const int32_t p = CharIndexFromX(x);
    const bool none = m_nSelStart == m_nSelEnd;
    // The caret is the moving end of the drag. Pressed at 4 and dragged to 6 the selection is 4 to
    // 6; back at 5 the start lies before the pointer, so the end follows and leaves 4 to 5.
    if (p < m_nCaret) {
        if (none) m_nSelStart = p, m_nSelEnd = m_nCaret;
        else if (m_nSelStart < p) m_nSelEnd = p;
        else m_nSelStart = p;
    } else if (p > m_nCaret) {
        if (none) m_nSelStart = m_nCaret, m_nSelEnd = p;
        else if (m_nSelEnd > p) m_nSelStart = p;
        else m_nSelEnd = p;
    }
    // DeleteSelection erases end minus start characters, so a reversed pair would turn into a huge
    // count.
    if (m_nSelStart > m_nSelEnd) std::swap(m_nSelStart, m_nSelEnd);
    m_nCaret = p;
    RestartBlink();
    Update();
    return 0;
}

int CEditField::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == platform::UM_IDLE) {
        const uint32_t now = platform::TimeMs();
        // The unsigned difference stays right when the millisecond clock wraps: 10 minus
        // 0xFFFFFFF0 is 26.
        if (now - m_dwBlinkTime > 500) {
            m_dwBlinkTime = now;
            m_bCaretOn = !m_bCaretOn;
            if (m_nFlags & VOF_ENABLED) Update();
        }
    }
    return CVisualObject::OnMessage(msg, wParam, lParam);
}

// The caller's buffer must hold kDialogTextSize bytes, as no size is passed.
void CEditField::GetData(void* dest) { GetData(dest, kDialogTextSize); }

void CEditField::GetData(void* dest, size_t size) const {
    if (!dest || size == 0) return;
    // One byte is kept for the closing zero: "hello" into a size of 4 becomes "hel".
    const size_t n = std::min(m_strEdit.size(), size - 1);
    std::memcpy(dest, m_strEdit.data(), n);
    static_cast<char*>(dest)[n] = '\0';
}

void CEditField::SetData(const void* src) {
    m_strEdit = src ? static_cast<const char*>(src) : "";
    // Caret and selection stay, but never past the new end.
    SetSelection(m_nSelStart, m_nSelEnd, m_nCaret);
}

void CEditField::Draw() {
    const CRect r = ScreenRect();
    if (!BeginControlDraw(r)) return;
    const uint16_t dark = UiColor(8, 8, 8), light = UiColor(94, 115, 101);
    DrawLine(r.left + 1, r.top, r.right - 1, r.top, dark);
    DrawLine(r.left, r.top + 1, r.left, r.bottom - 1, dark);
    DrawLine(r.right, r.top + 1, r.right, r.bottom - 1, light);
    DrawLine(r.left + 1, r.bottom, r.right - 1, r.bottom, light);
    // The shading comes before the text so that it does not darken the letters, and the caret
    // comes last, on top of both.
    if (m_nSelEnd != m_nSelStart)
        ShadeRect(r.left + 4 + Width(m_nSelStart), r.top + 2, r.left + 4 + Width(m_nSelEnd), r.bottom - 2, 12);
    if (m_pFont) m_pFont->DrawShadowed(r.left + 4, r.top + r.Height() / 2, m_strEdit.c_str(), 8, m_pColors, 1);
    if ((m_nFlags & VOF_FOCUSED) && m_bCaretOn) {
        const int32_t x = r.left + 4 + Width(m_nCaret);
        FillRect(x, r.top + 2, x + 2, r.bottom - 2, UiColor(255, 255, 255));
    }
    EndControlDraw();
}
