#pragma once
// A small framed panel over a screen with a scrolling text, a Close button
// and the "show tips" check box: the tips box of the mission and campaign
// screens. Keys, OK and Cancel pass through it to the screen behind.
#include "platform/messages.h"
#include "ui/toolkit/dialog_screen.h"

// The "TipsMode" option: tips boxes are offered while it is on.
extern int32_t g_tipsMode;

class CTextDialog : public CDialogScreen {
public:
    static constexpr int32_t kTextId = 13, kCloseId = 14, kTipsId = 15;

    CTextDialog() = default;
    CTextDialog(int32_t id, const CRect& rect, const char* text);
    CTextDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const char* text);

    void SetText(const char* text) override;
    void DrawBackground(const CRect& area) override;
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t) override { return 0; }

private:
    void Build(const char* text);
};
