#pragma once
// A push button drawn as a sprite frame that reports to its parent, and the
// drop-down selector built with it: a read-only field showing the choice,
// the arrow, and a list that opens below the field.
#include "platform/messages.h"
#include "ui/toolkit/edit_field.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/text_list.h"

class CGameBitmap;

class CSpriteButton : public CPushButton {
public:
    CSpriteButton(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CGameBitmap* sprites,
                  int32_t frame, int32_t command, int32_t hotKey, const char* hint);
    CSpriteButton(int32_t id, const CRect& rect, CGameBitmap* sprites, int32_t frame, int32_t command, int32_t hotKey,
                  const char* hint);

    void SetActive(int on) override;
    void Draw() override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;

private:
    CGameBitmap* m_pSprites = nullptr;  // not owned
    int32_t m_nFrame = 0;
};

class CComboField : public CEditField {
public:
    using CEditField::CEditField;
    void Draw() override;
};

class CComboList : public CTextList {
public:
    using CTextList::CTextList;
    int OnKeyDown(uint32_t key) override;
};

class CGameComboBox : public CVisualObject {
public:
    static constexpr int32_t kFieldId = 1, kListId = 2, kArrowId = 3;
    static constexpr int32_t kClosedHeight = 24;

    CGameComboBox(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const char* text);

    void AddString(const char* text);
    void SetCurSel(int32_t index);
    // The shown text into a character buffer (256 bytes, as the field's).
    void GetData(void* buffer) override;
    void CloseDropDown();
    void ToggleDropDown();
    void CommitSelection();
    void DrawBackground(const CRect& area) override;
    void Update() override { CVisualObject::Update(); }
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnLButtonDown(uint32_t, int32_t, int32_t) override { return 1; }
    int OnKeyDown(uint32_t key) override;
    // Nothing of a box lies under the pointer where the open list of a
    // sibling box covers it, whatever the order of the siblings.
    CVisualObject* HitTest(int32_t x, int32_t y) override;

    bool IsOpen() const { return m_bOpen != 0; }
    CComboList* List() const { return m_pList; }
    CComboField* Field() const { return m_pField; }

private:
    void Shrink();

    CComboList* m_pList = nullptr;
    CComboField* m_pField = nullptr;
    int32_t m_bNoItem = 1;
    int32_t m_bOpen = 0;
};
