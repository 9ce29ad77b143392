/*
 * Takes dialogs from showing to follow-up and manages the tips box and the quest list. ShowDialog
 * hangs a dialog under the root; its close arrives in WindowProc as UM_SCREEN_CLOSED, and
 * OnScreenClosed takes it out of the tree and runs what SetFollowUp stored. The follow-ups are
 * keyed by the dialog's address, so a one-use dialog's entry has to go before the dialog is
 * deleted.
 */
#include "ui/toolkit/dialog_host.h"

#include <vector>

#include <string>

#include "media/primitives.h"
#include "media/video.h"
#include "platform/messages.h"
#include "ui/toolkit/dialog_screen.h"
#include "ui/toolkit/mission_text.h"
#include "ui/toolkit/subobjective_list.h"
#include "ui/toolkit/text_dialog.h"

namespace {

constexpr int kDarkenLevel = 8;
const CRect kTipsRect{10, 20, 370, 188};

}  // namespace

CDialogHost::~CDialogHost() = default;

void CDialogHost::DeleteOpenOneUseDialogs() {
    // Collected first, because erasing entries while walking the map would invalidate the loop's
    // iterator. The follow-ups of these dialogs are not run.
    std::vector<CDialogScreen*> open;
    for (const auto& [dialog, entry] : m_followUps)
        if (entry.deleteAfter) open.push_back(dialog);
    for (CDialogScreen* dialog : open) {
        m_followUps.erase(dialog);
        if (CVisualObject* parent = dialog->GetParent()) parent->RemoveChild(dialog);
        delete dialog;
    }
}

CVisualObject* CDialogHost::View() const { return m_pView ? m_pView : GetRoot(); }

void CDialogHost::ShowDialog(CDialogScreen* dialog, bool specialSlot) {
    CVisualObject* root = GetRoot();
    if (!dialog || !root) return;
    root->AddChild(dialog);
    dialog->OnCreate();
    dialog->Show();
    // The tint goes over the finished screen before the dialog is drawn, so the dialog itself
    // stays bright.
    LockBackBuffer();
    TintRect(g_screenRect.left, g_screenRect.top, g_screenRect.right, g_screenRect.bottom, kDarkenLevel);
    UnlockBackBuffer();
    dialog->Draw();
    PresentScreen();
    SetScreenFlags(GetScreenFlags() | (specialSlot ? kDialogSpecialSlot : kDialogShown));
}

void CDialogHost::SetFollowUp(CDialogScreen* dialog, FollowUp followUp, bool deleteAfter) {
    m_followUps[dialog] = Entry{std::move(followUp), deleteAfter};
}

void CDialogHost::OnScreenClosed(CDialogScreen* dialog) {
    // A dialog told twice (sent and then posted) is followed up once.
    if (!dialog || !dialog->GetParent()) return;
    dialog->GetParent()->RemoveChild(dialog);
    // Cleared before the follow-up runs: if that shows another dialog, the bits it sets must
    // survive.
    SetScreenFlags(GetScreenFlags() & ~(kDialogShown | kDialogSpecialSlot));
    auto it = m_followUps.find(dialog);
    if (it == m_followUps.end()) return;
    // Kept for the next showing unless the dialog goes now.
    Entry entry = it->second;
    // The local copy keeps the callable alive after its entry is erased. The delete comes last
    // because the follow-up receives a reference to the dialog.
    if (entry.deleteAfter) m_followUps.erase(it);
    if (entry.followUp) entry.followUp(*dialog, dialog->GetResult());
    if (entry.deleteAfter) delete dialog;
}

void CDialogHost::ShowTips(int number) {
    if (!g_tipsMode) return;
    CVisualObject* view = View();
    if (!view) return;
    std::string text;
    ReadTipsSection(number, text);
    // The old box goes first, so a new tip replaces it and does not stack on top.
    view->DeleteChildById(kTipsId);
    auto* tips = new CTextDialog(kTipsId, kTipsRect, text.c_str());
    view->AddChild(tips);
    tips->Update();
}

void CDialogHost::ToggleObjectives() {
    CVisualObject* view = View();
    if (!view) return;
    if (view->FindChild(kObjectivesId)) {
        view->DeleteChildById(kObjectivesId);
    } else {
        auto* list = new CSubObjectiveList(kObjectivesId, kTipsRect);
        view->AddChild(list);
        list->Update();
    }
    // Both windows use the same rectangle, so the tips box goes whether the list was opened or
    // closed.
    view->DeleteChildById(kTipsId);
}

intptr_t CDialogHost::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case platform::UM_SCREEN_CLOSED: OnScreenClosed(reinterpret_cast<CDialogScreen*>(wParam)); break;
        case platform::UM_SHOW_TIP: ShowTips(static_cast<int>(wParam)); break;
        case platform::UM_TOGGLE_TIP:
            if (CVisualObject* view = View()) view->DeleteChildById(kTipsId);
            break;
        case platform::UM_TOGGLE_OBJECTIVES: ToggleObjectives(); break;
        default: break;
    }
    // Messages handled above still reach the root window too.
    return CRootWindow::WindowProc(message, wParam, lParam);
}
