// Bodies the dialogs' own work fills; until then each dialog is an empty frame.
#include "shell/dialogs/button_menus.h"
#include "shell/dialogs/std_dialogs.h"

namespace shell {

std::string g_briefingText;
std::vector<std::string> g_subObjectiveTexts;
int32_t g_lastVideoIndex = 0;

CStdDialog::CStdDialog(int32_t id, const CRect& rect, const void* content, const char* heading, int32_t style,
                       const char* topText)
    : CFramedDialog(id, rect.left, rect.top, rect.right, rect.bottom, nullptr),
      content_(content), topText_(topText ? topText : ""), heading_(heading ? heading : ""), style_(style) {}
void CStdDialog::OnCreate() {}
int CStdDialog::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    return CFramedDialog::OnMessage(msg, wParam, lParam);
}

CMessageBox::CMessageBox(int32_t id, const CRect& rect, const std::string& message, const char* heading, int32_t style)
    : CStdDialog(id, rect, nullptr, heading, style, nullptr), message_(message) {}
CVisualObject* CMessageBox::BuildContent(const void*, const CRect&) { return nullptr; }

CInfoBox::CInfoBox(int32_t id, const CRect& rect) : CMessageBox(id, rect, g_briefingText, nullptr, 0xFFFF) {}
void CInfoBox::OnCreate() {}

CPromptDialog::CPromptDialog(int32_t id, const CRect& rect, const std::string& message)
    : CMessageBox(id, rect, message, nullptr, 0xFFFF) {}
void CPromptDialog::OnCreate() {}

CTextPageDialog::CTextPageDialog(int32_t id, const CRect& rect, std::vector<std::string> items)
    : CStdDialog(id, rect, nullptr, nullptr, 1, nullptr), items_(std::move(items)) {}
CVisualObject* CTextPageDialog::BuildContent(const void*, const CRect&) { return nullptr; }

CPlayerListDialog::CPlayerListDialog(int32_t id, const CRect& rect, CPlayerEntryList* entries)
    : CStdDialog(id, rect, entries, nullptr, 1, nullptr), entries_(entries) {}
CVisualObject* CPlayerListDialog::BuildContent(const void*, const CRect&) { return nullptr; }
void CPlayerListDialog::OnResult(uint32_t) {}
void CPlayerListDialog::SetData(CPlayerEntryList* entries) { entries_ = entries; }

CButtonMenuBase::CButtonMenuBase(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                 CGameBitmap* background, int32_t value, const CRect& firstButton)
    : CFramedDialog(id, left, top, right, bottom, background), value_(value), next_(firstButton) {}
int CButtonMenuBase::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    return CFramedDialog::OnMessage(msg, wParam, lParam);
}
int CButtonMenuBase::OnKeyDown(uint32_t key) { return CFramedDialog::OnKeyDown(key); }

CMissionMenu::CMissionMenu(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           CGameBitmap* background, int32_t value, const CRect& firstButton)
    : CButtonMenuBase(id, left, top, right, bottom, background, value, firstButton) {}
CEndGameMenu::CEndGameMenu(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           CGameBitmap* background, int32_t value, const CRect& firstButton, int32_t)
    : CButtonMenuBase(id, left, top, right, bottom, background, value, firstButton) {}
CFileMenu::CFileMenu(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const CRect& firstButton)
    : CButtonMenuBase(id, left, top, right, bottom, nullptr, 0, firstButton) {}
CLeaveMenu::CLeaveMenu(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, const CRect& firstButton)
    : CButtonMenuBase(id, left, top, right, bottom, nullptr, 0, firstButton) {}
CButtonPopup::CButtonPopup(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           const std::string& text, const CRect& firstButton)
    : CButtonMenuBase(id, left, top, right, bottom, nullptr, 0, firstButton), text_(text) {}
void CButtonPopup::OnCreate() {}

}  // namespace shell
