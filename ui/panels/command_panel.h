#pragma once
// The eight command buttons under the minimap: which commands the selection
// allows, which one is being given, and clicks turned into button numbers.
#include "platform/messages.h"
#include "ui/toolkit/visual_object.h"

class CGameView;

class CCommandPanel : public CVisualObject {
public:
    CCommandPanel(int32_t id, const CRect& rect);

    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    const char* GetText() override;
    void Draw() override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) override { return OnLButtonDown(keys | 1, x, y); }
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    int OnRButtonDown(uint32_t, int32_t, int32_t) override { return 1; }
    int OnRButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    int OnRButtonDblClk(uint32_t, int32_t, int32_t) override { return 1; }
    void UpdateCursor();

    // The enabled button under a screen point, -1 none.
    int ButtonAt(int32_t x, int32_t y) const;
    static CRect ButtonRect(int i) { return {8 + 34 * (i % 4), 7 + 34 * (i / 4), 42 + 34 * (i % 4), 41 + 34 * (i / 4)}; }

    CGameView* GetView() const { return m_view; }
    int GetPressed() const { return m_pressed; }
    uint32_t GetMask() const { return m_mask; }
    int IsActive() const { return m_active; }
    int IsDirty() const { return m_dirty; }

private:
    CGameView* m_view = nullptr;
    int m_pressed = -1;
    uint32_t m_mask = 0;
    int m_active = 0;
    int m_dirty = 0;
};
