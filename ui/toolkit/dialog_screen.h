#pragma once
// The base of every screen, dialog and popup: shown or not, the result of
// its last close, and a background picture or the framed panel. OK and
// Cancel close it and tell the main window. A framed dialog centres itself
// with its size on the frame's grid and takes Esc as Cancel.
#include "ui/toolkit/visual_object.h"

class CGameBitmap;

class CDialogScreen : public CVisualObject {
public:
    CDialogScreen() = default;
    CDialogScreen(int32_t id, const CRect& rect, CGameBitmap* background);
    CDialogScreen(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CGameBitmap* background);
    ~CDialogScreen() override;

    void Draw() override;
    void DrawBackground(const CRect& area) override;
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t key) override;

    virtual void OnCreate() {}
    virtual void OnDestroy() {}
    virtual void Show();
    virtual void Close(int32_t result);

    int32_t GetResult() const { return m_nResult; }
    bool IsShown() const { return m_bShown != 0; }
    CGameBitmap* GetBackground() const { return m_pBackground; }

protected:
    int32_t m_bShown = 0;
    int32_t m_nResult = 0;
    CGameBitmap* m_pBackground = nullptr;  // not owned
};

class CFramedDialog : public CDialogScreen {
public:
    CFramedDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CGameBitmap* background);

    void CenterOnScreen();
    int OnKeyDown(uint32_t key) override;
};
