/*
 * Scrolls, selects and paints rows of text, and keeps a sibling scroll bar and the parent in step
 * with them. Line and page steps, from keys or from the bar's messages, go through the virtual
 * SelectItem; it sets m_nFirst and m_nCurrent, then repaints, sets the bar's range and notifies
 * the parent. A click sets the current row directly, since the row under the pointer is already on
 * the page. Page arithmetic rests on SetMetrics, so the page size has to be worked out again
 * whenever the height or the line height changes. The check-list box and the text box reuse this
 * and redefine what a selection means: there it is the first visible row.
 */
#include "ui/toolkit/text_list.h"

#include <algorithm>

#include "media/font.h"
#include "media/primitives.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "ui/toolkit/draw_util.h"
#include "ui/toolkit/option_group.h"
#include "ui/toolkit/scroll_bar.h"

CTextList::CTextList(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CGameFont* font,
                     const uint16_t* colors, int32_t reserved, int32_t scrollBarId, const char* hint)
    : CTextList(id, CRect{left, top, right, bottom}, font, colors, reserved, scrollBarId, hint) {}

CTextList::CTextList(int32_t id, const CRect& rect, CGameFont* font, const uint16_t* colors, int32_t reserved,
                     int32_t scrollBarId, const char* hint)
    : CVisualObject(id, rect, hint), m_pFont(font), m_pColors(colors), m_nReserved(reserved),
      m_nScrollBarId(scrollBarId) {
    m_nFontHeight = font ? font->GetLineHeight() : 0;
    SetMetrics(m_nFontHeight + 4);
    // Trims the box to whole rows plus 2 pixels for the frame. With a 16-pixel font the rows are
    // 20 high, so a 95-pixel rect holds 4 rows and ends up 82 high.
    m_rect.bottom = m_rect.top + m_nPageLines * m_nLineHeight + 2;
    m_nFlags |= VOF_TABSTOP;
}

void CTextList::SetMetrics(int32_t lineHeight) {
    // Never below 1, because the line height is a divisor here and in ItemFromY.
    m_nLineHeight = std::max(1, lineHeight);
    m_nPageLines = m_rect.Height() / m_nLineHeight;
}

bool CTextList::IsValidIndex(int32_t i) const { return i >= 0 && i < GetItemCount(); }

void CTextList::AddItem(const char* text) {
    AppendItem(text);
    // The first row added becomes the current one, without a repaint or a notification. AppendItem
    // alone leaves the current row at -1.
    if (m_nCurrent == -1) m_nCurrent = 0;
}

void CTextList::DeleteItem(int32_t i) {
    if (i < 0 || i >= static_cast<int32_t>(m_items.size())) return;
    m_items.erase(m_items.begin() + i);
    // The current index is kept unless it now lies past the end: with 5 rows and row 4 current,
    // deleting one makes row 3 current. An emptied list goes back to -1.
    if (m_items.empty()) m_nCurrent = -1;
    else m_nCurrent = std::min(m_nCurrent, static_cast<int32_t>(m_items.size()) - 1);
}

const char* CTextList::GetItemText(int32_t i) const {
    if (m_items.empty()) return "";
    return m_items[static_cast<size_t>(std::clamp(i, 0, static_cast<int32_t>(m_items.size()) - 1))].c_str();
}

void CTextList::SetBarRange(int32_t pos, int32_t count) {
    if (!m_pParent) return;
    // The cast also covers an id that belongs to some other kind of child; nothing happens then.
    if (auto* bar = dynamic_cast<CGameScrollBar*>(m_pParent->FindChild(m_nScrollBarId))) bar->SetRange(pos, count);
}

// Scrolls no further than needed to show row i. With 5 rows a page and row 0 on top, selecting row
// 7 makes row 3 the first, so rows 3 to 7 show. On an empty list i becomes -1, which means no
// current row, and the list goes to the top.
void CTextList::SelectItem(int32_t i) {
    const int32_t count = GetItemCount();
    if (i >= count) i = count - 1;
    if (i < 0) m_nFirst = 0;
    else if (i < m_nFirst) m_nFirst = i;
    else if (i >= m_nFirst + m_nPageLines) m_nFirst = i - m_nPageLines + 1;
    m_nCurrent = i;
    Update();
    SetBarRange(m_nCurrent, count);
    Notify(platform::UM_VALUE_CHANGED, m_nCurrent);
}

void CTextList::LineUp() {
    if (m_nCurrent > 0) SelectItem(m_nCurrent - 1);
}

// May ask for a row past the end; SelectItem brings it back to the last one.
void CTextList::LineDown() { SelectItem(m_nCurrent + 1); }

void CTextList::PageUp() {
    // At the top page the first row is the furthest up there is.
    if (m_nCurrent != m_nFirst) SelectItem(m_nFirst);
    else SelectItem(std::max(0, m_nFirst - m_nPageLines));
}

void CTextList::PageDown() {
    // The first press goes to the bottom row of the page, the next one a full page further. With 5
    // rows a page, first row 0 and current row 2, it selects row 4, then row 9, which puts row 5
    // on top.
    if (m_nCurrent != m_nFirst + m_nPageLines - 1) SelectItem(m_nFirst + m_nPageLines - 1);
    else SelectItem(m_nFirst + 2 * m_nPageLines - 1);
}

void CTextList::Draw() {
    const CRect r = ScreenRect();
    if (!BeginControlDraw(r)) return;
    const uint16_t dark = UiColor(8, 8, 8), light = UiColor(94, 115, 101);
    const int32_t h = m_nLineHeight - 2;
    int32_t y = r.top + 2;
    // Goes over the whole page and not just the rows that exist, so empty places get their frame
    // too; DrawItem skips them by IsValidIndex.
    for (int32_t k = m_nFirst; k < m_nFirst + m_nPageLines; ++k, y += m_nLineHeight) {
        DrawLine(r.left + 1, y - 2, r.right - 5, y - 2, dark);
        DrawLine(r.left, y - 1, r.left, y + h - 3, dark);
        DrawLine(r.left + 1, y + h - 2, r.right - 5, y + h - 2, light);
        DrawLine(r.right - 4, y - 1, r.right - 4, y + h - 3, light);
        if (k == m_nCurrent) {
            DrawSelection(r.left, y, r);
            DrawItem(k, r.left + 4, y - 2, (m_nFlags & VOF_FOCUSED) ? g_pTextColorHighlight : g_pTextColorSelected);
        } else {
            DrawItem(k, r.left + 4, y - 2, g_pTextColorNormal);
        }
    }
    EndControlDraw();
}

void CTextList::DrawItem(int32_t i, int32_t x, int32_t y, const uint16_t* colors) {
    if (!IsValidIndex(i) || !m_pFont) return;
    ClipRect saved;
    GetClipRect(&saved);
    // Stops short of the frame's light line, which Draw puts at right - 4.
    const int32_t right = ScreenRect().right - 6;
    // Inside the clip already set, so a row near the edge never reaches past the target.
    SetClipRectLTRB(std::max(x, saved.left), std::max(y, saved.top), std::min(right, saved.right),
                    std::min(y + m_nFontHeight + 2, saved.bottom));
    m_pFont->DrawShadowed(x, y, FittedText(m_items[static_cast<size_t>(i)], right - x).c_str(), 0, colors, 1);
    // The clip is shared by everything drawn afterwards, so it has to be put back.
    SetClipRect(&saved);
}

std::string CTextList::FittedText(const std::string& text, int32_t room) const {
    // The shadow takes a pixel past the glyphs.
    if (!m_pFont || m_pFont->GetTextWidth(text.c_str()) + 1 <= room) return text;
    // A row too long for the list ends in dots where it is cut, never in half a letter.
    static constexpr const char* kCut = "...";
    // Letters are dropped one at a time and the width is measured again with the dots on. If not
    // even the dots fit, they are returned alone and the clip in DrawItem cuts them.
    std::string shown = text;
    while (!shown.empty() && m_pFont->GetTextWidth((shown + kCut).c_str()) + 1 > room) shown.pop_back();
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    return shown + kCut;
}

void CTextList::DrawSelection(int32_t x, int32_t y, const CRect& listRect) {
    ShadeRect(x, y - 1, listRect.right - 4, y + m_nLineHeight - 3, 10);
}

void CTextList::GetData(void* dest) { *static_cast<std::vector<std::string>*>(dest) = m_items; }

// Replaces the rows only; the first and the current row keep their numbers, and nothing is
// repainted or sent to the bar.
void CTextList::SetData(const void* src) { m_items = *static_cast<const std::vector<std::string>*>(src); }

int CTextList::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (int r = CVisualObject::OnMessage(msg, wParam, lParam)) return r;
    // For the scroll messages wParam is the sender's id, so those of another bar under the same
    // parent are left alone.
    if (static_cast<int32_t>(wParam) != m_nScrollBarId) return 0;
    switch (msg) {
        case platform::UM_SCROLL_DRAG: SelectItem(static_cast<int32_t>(lParam)); return 1;
        case platform::UM_SCROLL_LINE_UP: LineUp(); return 1;
        case platform::UM_SCROLL_LINE_DOWN: LineDown(); return 1;
        case platform::UM_SCROLL_PAGE_UP: PageUp(); return 1;
        case platform::UM_SCROLL_PAGE_DOWN: PageDown(); return 1;
        default: return 0;
    }
}

int CTextList::OnKeyDown(uint32_t key) {
    if (!(m_nFlags & VOF_FOCUSED)) return 0;
    switch (key) {
        case platform::VK_UP: LineUp(); break;
        case platform::VK_DOWN: LineDown(); break;
        case platform::VK_PRIOR: PageUp(); break;
        case platform::VK_NEXT: PageDown(); break;
        default: return 0;
    }
    // LineUp does nothing on the top row, and this still tells the parent of the key. A step that
    // went through SelectItem has already notified once, so handlers must bear the same value
    // twice.
    Notify(platform::UM_VALUE_CHANGED, m_nCurrent);
    return 1;
}

// Gives the row within the page, not in the list. With 20-pixel rows, 46 pixels below the top is
// (46 - 1) / 20 = row 2.
int32_t CTextList::ItemFromY(int32_t y) const { return (y - ScreenRect().top - 1) / m_nLineHeight; }

int CTextList::OnLButtonDown(uint32_t, int32_t, int32_t y) {
    const int32_t r = ItemFromY(y);
    // A click below the last row takes the last row. In an empty list the result is -1, no current
    // row.
    if (r >= 0 && r < m_nPageLines) m_nCurrent = std::min(m_nFirst + r, GetItemCount() - 1);
    Update();
    SetBarRange(m_nCurrent, GetItemCount());
    Notify(platform::UM_VALUE_CHANGED, m_nCurrent);
    return 1;
}

int CTextList::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    // Moving over the list is enough to give it the focus, which OnKeyDown requires.
    if (m_pParent && !(m_nFlags & VOF_FOCUSED)) m_pParent->SetFocusChild(this, 1);
    // Dragging with the button held selects each row passed, by the same path as a press.
    if (keys & platform::MK_LBUTTON) return OnLButtonDown(keys, x, y);
    return 0;
}

int CTextList::OnLButtonUp(uint32_t, int32_t, int32_t) {
    Notify(platform::UM_LIST_RELEASED, m_nCurrent);
    return 1;
}

int CTextList::OnLButtonDblClk(uint32_t, int32_t, int32_t) {
    Notify(platform::UM_LIST_DBLCLK, m_nCurrent);
    return 1;
}

// ---- check-list box ------------------------------------------------------------------

CCheckListBox::CCheckListBox(int32_t id, const CRect& rect, std::vector<CCheckListRow*>* rows, CGameFont* font,
                             const uint16_t* colors, int32_t reserved, int32_t rowHeight)
    : CTextList(id, rect, font, colors, reserved, -1, nullptr), m_pRows(rows) {
    const int32_t v = rowHeight ? rowHeight : m_nFontHeight;
    // The base constructor has trimmed the bottom for its own row height; the full rect is needed
    // again before the page is counted with this one.
    m_rect = rect;
    // Rows are at least 32 high, which leaves room for the 24-pixel boxes placed by Layout.
    SetMetrics(v < 25 ? 32 : v + 8);
    const auto n = static_cast<int32_t>(rows ? rows->size() : 0);
    for (int32_t column = 0; column < 4; ++column) {
        for (int32_t i = 0; i < n; ++i) {
            // The id encodes column and row: with 10 rows, the box in column 2, row 3 has id 23.
            // OnMessage relies on this to find a box's partner.
            auto* box = new CCheckBoxGroup(column * n + i, CRect{}, font, colors, nullptr);
            box->AppendItem(" ");
            int32_t flag = (*rows)[static_cast<size_t>(i)]->flags[column];
            box->SetData(&flag);
            m_column[column].push_back(box);
            AddChild(box);
        }
    }
    Layout(0);
}

CCheckBoxGroup* CCheckListBox::Box(int32_t column, int32_t row) const {
    if (column < 0 || column > 3 || row < 0 || row >= Rows()) return nullptr;
    return m_column[column][static_cast<size_t>(row)];
}

bool CCheckListBox::IsValidIndex(int32_t i) const { return i >= 0 && i < Rows(); }

// Places the boxes relative to the first visible row and hides those of rows off the page. With
// 32-pixel rows and first = 3, row 5 gets y = 64. It must run whenever m_nFirst changes, or the
// boxes no longer line up with their texts.
void CCheckListBox::Layout(int32_t first) {
    for (int32_t i = 0; i < Rows(); ++i) {
        const bool hidden = i < first || i >= first + m_nPageLines;
        const int32_t y = m_nLineHeight * (i - first);
        for (int32_t j = 0; j < 4; ++j) {
            CCheckBoxGroup* box = m_column[j][static_cast<size_t>(i)];
            box->ModifyFlags(VOF_HIDDEN, hidden);
            box->SetRectCoords(200 + 70 * j, y, 250 + 70 * j, y + 24);
        }
    }
}

void CCheckListBox::DrawItem(int32_t i, int32_t x, int32_t y, const uint16_t* colors) {
    if (!IsValidIndex(i)) return;
    // The texts are read from the caller's records on each draw, while the row count comes from
    // the boxes, so both bounds are checked.
    if (m_pFont && m_pRows && i < static_cast<int32_t>(m_pRows->size()))
        m_pFont->DrawShadowed(x, y + (m_nLineHeight - m_nFontHeight) / 2,
                              (*m_pRows)[static_cast<size_t>(i)]->text.c_str(), 0, colors, 1);
    for (int32_t j = 0; j < 4; ++j) m_column[j][static_cast<size_t>(i)]->Draw();
}

// Here i is the row to put on top, not one to highlight. With 12 rows and 5 a page the limit is 7,
// and the bar gets 8 positions, 0 to 7.
void CCheckListBox::SelectItem(int32_t i) {
    const int32_t limit = Rows() - m_nPageLines;
    // Every row already shows: there is nothing to scroll to.
    if (limit < 0) return;
    i = std::clamp(i, 0, limit);
    m_nFirst = m_nCurrent = i;
    Layout(i);
    Update();
    SetBarRange(m_nFirst, limit + 1);
    Notify(platform::UM_VALUE_CHANGED, m_nFirst);
}

int CCheckListBox::OnLButtonDown(uint32_t, int32_t, int32_t y) {
    const int32_t r = ItemFromY(y);
    if (r >= 0 && r < m_nPageLines) m_nCurrent = std::min(m_nFirst + r, Rows() - 1);
    Update();
    if (m_nScrollBarId > 0) SetBarRange(m_nCurrent, Rows());
    Notify(platform::UM_VALUE_CHANGED, m_nCurrent);
    return 1;
}

int CCheckListBox::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    const int32_t n = Rows();
    const auto id = static_cast<int32_t>(wParam);
    // With no rows the id test fails at once, so the modulo below never divides by zero.
    if (msg == platform::UM_VALUE_CHANGED && id >= 0 && id < 4 * n && FindChild(id)) {
        // Only columns 0 and 1 exclude each other; a change in columns 2 and 3 is left to the
        // parent.
        if (id >= 2 * n) return 0;
        CVisualObject* box = FindChild(id);
        // The box in the other column of the same row: with 10 rows, id 3 gives 13, and id 13
        // gives 23 % 20 = 3.
        CVisualObject* partner = FindChild((id + n) % (2 * n));
        int32_t a = 0, b = 0;
        box->GetData(&a);
        partner->GetData(&b);
        // The box just changed wins and its partner is switched off. Both may be off.
        if (a && b) {
            const int32_t off = 0;
            partner->SetData(&off);
            partner->Update();
        }
        return 1;
    }
    return CTextList::OnMessage(msg, wParam, lParam);
}

int32_t CCheckListBox::ApplyToRecords() {
    if (!m_pRows) return 0;
    const int32_t n = Rows();
    if (static_cast<int32_t>(m_pRows->size()) < n) return 0;  // records gone: nothing to write into
    // Records added after the boxes were built have no boxes and are dropped from the vector; the
    // objects they point to are not deleted here.
    m_pRows->resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < 4; ++j) m_column[j][static_cast<size_t>(i)]->GetData(&(*m_pRows)[static_cast<size_t>(i)]->flags[j]);
    return n;
}

void CCheckListBox::AddScrollBarIfNeeded() {
    if (!m_pParent) return;
    // Counts the rows of a page again, in case the rect has changed since the last time.
    SetMetrics(m_nLineHeight);
    if (m_rect.Height() >= Rows() * m_nLineHeight) return;
    if (m_nScrollBarId < 0) {
        // Makes room for the 24-pixel bar, which starts at the new right edge, and 2 spare pixels.
        // Later calls find the id set and only update the bar's range.
        m_rect.right -= 26;
        m_bNarrowed = true;
        m_nScrollBarId = m_pParent->NextChildId();
        m_pParent->AddChild(new CGameScrollBar(m_nScrollBarId, m_rect.right, m_rect.top, m_rect.right + 24,
                                               m_rect.bottom, nullptr));
    } else {
        SetBarRange(m_nCurrent, Rows());
    }
}

void CCheckListBox::RestoreWidth() {
    // The flag makes sure the 26 pixels are given back once, and only if they were taken.
    if (!m_bNarrowed) return;
    m_rect.right += 26;
    m_bNarrowed = false;
}

// ---- text box ----------------------------------------------------------------------

CTextBox::CTextBox(int32_t id, const CRect& rect, const char* text, CGameFont* font, const uint16_t* colors,
                   int32_t lineHeight)
    : CTextList(id, rect, font, colors, 0, 0, nullptr), m_strFullText(text ? text : "") {
    // Undoes the base constructor's trimming. The rect and the metrics have to be final before
    // Wrap, which breaks the text to the width of m_rect.
    m_rect = rect;
    SetMetrics(lineHeight ? lineHeight : m_nFontHeight + 2);
    // The first visible line is the current one, so the first line step moves.
    m_nCurrent = 0;
    Wrap(m_strFullText.c_str());
}

CTextBox::CTextBox(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const char* text,
                   CGameFont* font, const uint16_t* colors, int32_t lineHeight)
    : CTextBox(id, CRect{left, top, right, bottom}, text, font, colors, lineHeight) {
    // A page is no longer than the text, so a short text leaves nothing to scroll.
    m_nPageLines = std::min(m_nPageLines, GetItemCount());
}

void CTextBox::Wrap(const char* text) {
    m_lines.clear();
    if (m_pFont) m_lines = m_pFont->WrapText(ClipRect{m_rect.left, m_rect.top, m_rect.right, m_rect.bottom}, text);
    // The rows mirror the wrapped lines, so that the inherited item count and paging work on them;
    // drawing uses m_lines. Without a font both are empty.
    m_items.clear();
    for (const CString& line : m_lines) m_items.push_back(line.str());
}

void CTextBox::SetText(const char* text) {
    // Kept whole: a scroll bar added later wraps it again, narrower.
    m_strFullText = text ? text : "";
    Wrap(m_strFullText.c_str());
    // Worked out from the height and not from the old page size, which a shorter text may have
    // lowered. A box with room for 10 lines that held 3 goes back to 10 for a text of 20.
    m_nPageLines = std::min(m_rect.Height() / m_nLineHeight, GetItemCount());
}

// The current line is the first visible one. With 30 lines and 10 a page the limit is 20 and the
// bar gets 21 positions. Since the inherited PageDown selects first + page - 1, it moves 9 lines
// here and keeps one line in view.
void CTextBox::SelectItem(int32_t i) {
    const int32_t limit = std::max(0, GetItemCount() - m_nPageLines);
    i = std::clamp(i, 0, limit);
    m_nFirst = m_nCurrent = i;
    Update();
    SetBarRange(m_nFirst, limit + 1);
    Notify(platform::UM_VALUE_CHANGED, m_nFirst);
}

void CTextBox::Draw() {
    const CRect r = ScreenRect();
    if (!BeginControlDraw(r)) return;
    if (m_pFont)
        m_pFont->DrawLinesRange(ClipRect{r.left, r.top, r.right, r.bottom}, m_nFirst,
                                std::min(GetItemCount(), m_nFirst + m_nPageLines), m_lines, m_pColors, m_nLineHeight);
    EndControlDraw();
}

int CTextBox::OnUser(uint32_t keys, int32_t, int32_t y) {
    // A press scrolls only when there is a bar: one line down in the lower half of the box, one
    // line up in the upper half.
    if ((keys & platform::MK_LBUTTON) && m_pParent && m_nScrollBarId && m_pParent->FindChild(m_nScrollBarId)) {
        const CRect r = ScreenRect();
        if (y > (r.top + r.bottom) / 2) LineDown();
        else LineUp();
    }
    return 1;
}

// To be called once for a text, after the box has its parent: each call that finds the text too
// tall narrows the box by another 26 pixels and adds a bar.
void CTextBox::AddScrollBarIfNeeded() {
    m_nPageLines = GetItemCount();
    if (m_rect.Height() < GetItemCount() * m_nFontHeight) {
        m_rect.right -= 26;
        // The narrower box may need more lines, so the text is wrapped again before the page is
        // counted.
        Wrap(m_strFullText.c_str());
        m_nScrollBarId = kScrollBarId;
        if (m_pParent)
            m_pParent->AddChild(new CGameScrollBar(kScrollBarId, m_rect.right, m_rect.top, m_rect.right + 24,
                                                   m_rect.bottom, nullptr));
        m_nPageLines = m_rect.Height() / m_nLineHeight;
    } else {
        // The text fits, so the box takes exactly the height of its lines: 6 lines of 18 pixels
        // make it 108 high.
        m_rect.bottom = m_rect.top + m_nLineHeight * GetItemCount();
    }
}
