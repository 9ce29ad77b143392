#pragma once
// The root screen with its dialogs (the shell's main window is one; the
// viewers and tests use it alone): shows dialogs over the root screen and
// runs each one's follow-up when it closes, shows tips boxes and the quest
// list in the game view, and hands everything else to the root screen like
// CRootWindow.
#include <functional>
#include <map>

#include "platform/messages.h"
#include "ui/toolkit/ui_host.h"

class CDialogScreen;

class CDialogHost : public CRootWindow {
public:
    static constexpr uint32_t kDialogShown = 8, kDialogSpecialSlot = 0x8000;
    static constexpr int32_t kTipsId = 16, kObjectivesId = 18;

    using FollowUp = std::function<void(CDialogScreen& dialog, int32_t result)>;

    ~CDialogHost() override;

    // Child of the root screen, OnCreate, Show, the screen darkened behind
    // it, drawn; the dialog bit of the screen flags set. The shell's main
    // window shows them its own way.
    virtual void ShowDialog(CDialogScreen* dialog, bool specialSlot = false);
    // Run when the dialog closes; a one-use dialog is deleted after it.
    void SetFollowUp(CDialogScreen* dialog, FollowUp followUp, bool deleteAfter = false);
    // A window that decides its closes itself asks first whether a dialog
    // brought its own follow-up.
    bool HasFollowUp(const CDialogScreen* dialog) const {
        return m_followUps.count(const_cast<CDialogScreen*>(dialog)) != 0;
    }
    // Deletes the one-use dialogs still shown (a quit with a talk window up):
    // nothing else would.
    void DeleteOpenOneUseDialogs();
    // Where tips boxes and the quest list go (the game view); null: the root.
    void SetViewObject(CVisualObject* view) { m_pView = view; }

    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

private:
    struct Entry {
        FollowUp followUp;
        bool deleteAfter = false;
    };
    void OnScreenClosed(CDialogScreen* dialog);
    void ShowTips(int number);
    void ToggleObjectives();
    CVisualObject* View() const;

    std::map<CDialogScreen*, Entry> m_followUps;
    CVisualObject* m_pView = nullptr;
};
