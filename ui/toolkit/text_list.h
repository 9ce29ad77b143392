/*
 * Declares a scrolling list and two variants that share its paging, scroll bar link and input
 * handling. The base class works through virtual item count, validity, selection and drawing, so a
 * variant can page over rows that are not in m_items, as the check-list box does with its columns
 * of boxes. The first row, the current row and the page size are the common state, and all indexes
 * start at 0.
 */
#pragma once
// Rows of text with a first visible row and an optional sibling scroll bar:
// a pick list, a list of records with four check boxes a row, and a
// read-only word-wrapped text box.
#include <string>
#include <vector>

#include "platform/cstring.h"
#include "ui/toolkit/visual_object.h"

class CGameFont;
class CCheckBoxGroup;

class CTextList : public CVisualObject {
public:
    CTextList() = default;
    CTextList(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CGameFont* font,
              const uint16_t* colors, int32_t reserved, int32_t scrollBarId, const char* hint);
    CTextList(int32_t id, const CRect& rect, CGameFont* font, const uint16_t* colors, int32_t reserved,
              int32_t scrollBarId, const char* hint);

    virtual bool IsValidIndex(int32_t i) const;
    virtual void DrawItem(int32_t i, int32_t x, int32_t y, const uint16_t* colors);
    // The one place that scrolls. Overrides must keep m_nFirst within the rows and, like this one,
    // repaint, update the bar and notify the parent.
    virtual void SelectItem(int32_t i);
    virtual int32_t GetItemCount() const { return static_cast<int32_t>(m_items.size()); }
    virtual void DrawSelection(int32_t x, int32_t y, const CRect& listRect);

    void AddItem(const char* text);
    void AppendItem(const char* text) { m_items.emplace_back(text ? text : ""); }
    void DeleteItem(int32_t i);
    // The text of item i, i past the end taken as the last; "" when empty.
    const char* GetItemText(int32_t i) const;
    int32_t GetCurIndex() const { return m_nCurrent; }
    // Only stores the index: no range check, scrolling, repaint or notification. SelectItem does
    // those.
    void SetCurIndex(int32_t i) { m_nCurrent = i; }
    int32_t GetFirst() const { return m_nFirst; }
    int32_t GetPageLines() const { return m_nPageLines; }
    int32_t GetLineHeight() const { return m_nLineHeight; }
    int32_t GetScrollBarId() const { return m_nScrollBarId; }

    void LineUp();
    void LineDown();
    void PageUp();
    void PageDown();

    void Draw() override;
    int GetDataSize() override { return 4; }
    // dest and src are a std::vector<std::string>*.
    void GetData(void* dest) override;
    void SetData(const void* src) override;
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnKeyDown(uint32_t key) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) override;

protected:
    int32_t ItemFromY(int32_t y) const;
    // The text as a row of room pixels shows it: whole, or cut with dots.
    std::string FittedText(const std::string& text, int32_t room) const;
    // The linked sibling scroll bar's SetRange, when there is one.
    void SetBarRange(int32_t pos, int32_t count);
    // Sets the row height and counts the rows that fit in m_rect, so m_rect must be set first.
    void SetMetrics(int32_t lineHeight);

    int32_t m_nFontHeight = 0;
    int32_t m_nLineHeight = 1;
    // Stays empty in the check-list box, whose texts are in the caller's records.
    std::vector<std::string> m_items;
    CGameFont* m_pFont = nullptr;
    // Used by the text box; the pick list takes its row colours from the global tables.
    const uint16_t* m_pColors = nullptr;
    int32_t m_nReserved = 0;
    int32_t m_nFirst = 0;
    // The current row, -1 for none. After a SelectItem in the check-list box or the text box it
    // equals m_nFirst.
    int32_t m_nCurrent = -1;
    int32_t m_nPageLines = 0;
    // The bar's id among the parent's children. The check-list box starts with -1 and takes a
    // negative id as no bar yet; the text box starts with 0 for the same.
    int32_t m_nScrollBarId = -1;
};

// A row record of the check-list box: its text, then one flag per column.
struct CCheckListRow {
    std::string text;
    // Columns 0 and 1 exclude each other once the user changes one of them; the values loaded at
    // the start are shown as they are.
    int32_t flags[4] = {0, 0, 0, 0};
};

class CCheckListBox : public CTextList {
public:
    // Keeps the pointer to rows and reads the texts through it at each draw, so the vector and its
    // records must outlive the drawing. The flags are copied into boxes here and go back only by
    // ApplyToRecords.
    CCheckListBox(int32_t id, const CRect& rect, std::vector<CCheckListRow*>* rows, CGameFont* font,
                  const uint16_t* colors, int32_t reserved, int32_t rowHeight);

    bool IsValidIndex(int32_t i) const override;
    void DrawItem(int32_t i, int32_t x, int32_t y, const uint16_t* colors) override;
    void SelectItem(int32_t i) override;
    int32_t GetItemCount() const override { return Rows(); }
    void DrawSelection(int32_t, int32_t, const CRect&) override {}
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnKeyDown(uint32_t) override { return 0; }
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;

    void Layout(int32_t first);
    // Writes the boxes' states into the records and returns how many were written; 0 when there
    // are fewer records than rows.
    int32_t ApplyToRecords();
    void AddScrollBarIfNeeded();
    void RestoreWidth();
    CCheckBoxGroup* Box(int32_t column, int32_t row) const;

private:
    // Counts the boxes made by the constructor, so it does not follow later changes to the
    // records.
    int32_t Rows() const { return static_cast<int32_t>(m_column[0].size()); }

    std::vector<CCheckListRow*>* m_pRows;
    // One box per row in each column, all four of the same length; the boxes are children of the
    // list as well.
    std::vector<CCheckBoxGroup*> m_column[4];
    bool m_bNarrowed = false;
};

class CTextBox : public CTextList {
public:
    // The same for every text box, so a parent can tell apart the bar of only one scrolling text
    // box.
    static constexpr int32_t kScrollBarId = 57123;

    CTextBox(int32_t id, const CRect& rect, const char* text, CGameFont* font, const uint16_t* colors,
             int32_t lineHeight);
    CTextBox(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const char* text, CGameFont* font,
             const uint16_t* colors, int32_t lineHeight);

    void SetText(const char* text) override;
    void SelectItem(int32_t i) override;
    void Draw() override;
    int OnUser(uint32_t keys, int32_t x, int32_t y) override;
    // Unlike the pick list, passing over the text does not take the focus.
    int OnMouseMove(uint32_t, int32_t, int32_t) override { return 0; }
    int OnLButtonDown(uint32_t, int32_t, int32_t) override { return 0; }
    void AddScrollBarIfNeeded();
    const std::string& GetFullText() const { return m_strFullText; }

private:
    void Wrap(const char* text);

    // The unwrapped text, needed whenever the width changes, since m_lines holds only its broken
    // form.
    std::string m_strFullText;
    std::vector<CString> m_lines;
};
