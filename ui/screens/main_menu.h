#pragma once
// The main menu: one 640x480 picture with eight irregular picture buttons.
// An 8-bit mask of the same size tells which button lies under the mouse;
// the hovered button is drawn lit, the pressed one pressed, and its caption
// picture is shown in the middle. The art lives only while the menu is shown.
#include <array>
#include <memory>

#include "ui/toolkit/dialog_screen.h"

class CA16;
class CBmp256;
class CBmp64k;
class CSoundEffect;

class CMainMenuScreen : public CDialogScreen {
public:
    static constexpr int kButtons = 8;
    static constexpr int kWidth = 640, kHeight = 480;
    struct Button {
        uint8_t maskValue;
        int32_t command;
        CRect rect;  // relative to the menu
    };
    static const std::array<Button, kButtons> kButtonTable;

    CMainMenuScreen();
    CMainMenuScreen(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom);
    CMainMenuScreen(int32_t id, const CRect& rect);
    ~CMainMenuScreen() override;

    void Draw() override;
    void DrawBackground(const CRect&) override {}
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    void OnCreate() override;
    void Show() override;
    void Close(int32_t result) override;

    void SetDisabledMask(uint8_t mask) { m_disabledMask = mask; }
    int32_t Hovered() const { return m_hovered; }
    int32_t Chosen() const { return m_chosen; }
    int32_t PressedAt() const { return m_pressedAt; }
    // The picture drawn lit, or null; its button's pictures by index.
    const CBmp64k* LitPicture() const { return m_pLit; }
    const CBmp64k* NormalPicture(int i) const { return m_normal[size_t(i)].get(); }
    const CBmp64k* PressedPicture(int i) const { return m_pressed[size_t(i)].get(); }
    const CRect& ButtonRect(int i) const { return m_buttonRects[size_t(i)]; }

private:
    void LoadArt();
    void FreeArt();
    void TrackPointer(uint32_t keys, int32_t x, int32_t y);
    bool Disabled(int32_t button) const { return button >= 0 && (m_disabledMask >> button & 1); }

    std::array<std::unique_ptr<CBmp64k>, kButtons> m_normal, m_pressed, m_caption;
    std::array<CRect, kButtons> m_buttonRects{};
    std::unique_ptr<CBmp64k> m_pMenuBack;
    std::unique_ptr<CBmp256> m_pMask;
    CSoundEffect* m_pClick = nullptr;
    const CBmp64k* m_pLit = nullptr;
    CRect m_litRect;
    int32_t m_hovered = -1, m_chosen = -1, m_pressedAt = -1;
    uint8_t m_disabledMask = 0;
    std::unique_ptr<CA16> m_pPointerArt;
};
