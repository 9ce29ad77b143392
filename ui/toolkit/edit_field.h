#pragma once
// One line of text input with a caret, a selection and a blinking caret.
#include <cstddef>
#include <string>

#include "ui/toolkit/visual_object.h"

class CGameFont;

class CEditField : public CVisualObject {
public:
    // The text buffer dialogs exchange an edit field's text through.
    static constexpr size_t kDialogTextSize = 256;

    CEditField() = default;
    CEditField(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CGameFont* font,
               const uint16_t* colors, const char* hint);
    CEditField(int32_t id, const CRect& rect, CGameFont* font, const uint16_t* colors, const char* hint);

    void Draw() override;
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t key) override;
    int OnChar(uint32_t ch) override;
    // Writes at most kDialogTextSize bytes, the text cut to fit.
    void GetData(void* dest) override;
    // The text with its NUL, cut to size - 1 characters.
    void GetData(void* dest, size_t size) const;
    int GetDataSize() override { return 4; }
    void SetData(const void* src) override;

    void InsertChar(uint32_t ch);
    void DeleteSelection();
    int32_t CharIndexFromX(int32_t x) const;
    void RestartBlink();

    const std::string& GetEditText() const { return m_strEdit; }
    int32_t GetSelStart() const { return m_nSelStart; }
    int32_t GetSelEnd() const { return m_nSelEnd; }
    int32_t GetCaret() const { return m_nCaret; }
    bool IsCaretOn() const { return m_bCaretOn != 0; }
    void SetSelection(int32_t start, int32_t end, int32_t caret);

protected:
    bool Usable() const { return m_pParent && (m_nFlags & VOF_ENABLED); }
    int32_t Width(int32_t n) const;

    std::string m_strEdit;
    CGameFont* m_pFont = nullptr;
    const uint16_t* m_pColors = nullptr;
    int32_t m_nSelStart = 0;
    int32_t m_nSelEnd = 0;
    int32_t m_nCaret = 0;
    int32_t m_bCaretOn = 1;
    uint32_t m_dwBlinkTime = 0;
};
