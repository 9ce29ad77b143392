#pragma once
// The game's menus: one column of text buttons in a framed dialog. A chosen
// button closes the menu and posts its command to the main window.
#include <cstdint>
#include <string>

#include "ui/toolkit/dialog_screen.h"

namespace shell {

class CButtonMenuBase : public CFramedDialog {
public:
    CButtonMenuBase(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CGameBitmap* background,
                    int32_t value, const CRect& firstButton);
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnKeyDown(uint32_t key) override;

    // Places the button under the last one, height pixels high, and adds it.
    void AddButton(CVisualObject* button, int32_t height);

protected:
    int32_t value_ = 0;
    CRect next_;  // where the next button goes
};

// Esc in a mission.
class CMissionMenu : public CButtonMenuBase {
public:
    CMissionMenu(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CGameBitmap* background,
                 int32_t value, const CRect& firstButton);
};

class CEndGameMenu : public CButtonMenuBase {
public:
    CEndGameMenu(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CGameBitmap* background,
                 int32_t value, const CRect& firstButton, int32_t mayContinue);
};

// Esc outside a mission.
class CFileMenu : public CButtonMenuBase {
public:
    CFileMenu(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const CRect& firstButton);
};

class CLeaveMenu : public CButtonMenuBase {
public:
    CLeaveMenu(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const CRect& firstButton);
};

// The popup after a won mission.
class CButtonPopup : public CButtonMenuBase {
public:
    CButtonPopup(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const std::string& text,
                 const CRect& firstButton);
    void OnCreate() override;

private:
    std::string text_;
};

}  // namespace shell
