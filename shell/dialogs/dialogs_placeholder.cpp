// Bodies the options dialogs' own work fills; until then each is an empty frame.
#include "shell/dialogs/options_dialogs.h"

namespace shell {

// The constructor stores the player and the settings as plain pointers; neither OnCreate nor
// OnMessage here reads them.
CSoundOptionsDialog::CSoundOptionsDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                         CGameBitmap* background, CMusicPlayer* music, CSoundSettings* settings)
    : CFramedDialog(id, left, top, right, bottom, background), music_(music), settings_(settings) {}
// Adds no child control, so the frame has nothing of this dialog's to send messages.
void CSoundOptionsDialog::OnCreate() {}
int CSoundOptionsDialog::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    return CFramedDialog::OnMessage(msg, wParam, lParam);
}

// The frame gets a null background here, where the sound dialog passes on its caller's bitmap.
COptionsDialog::COptionsDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom)
    : CFramedDialog(id, left, top, right, bottom, nullptr) {}
void COptionsDialog::OnCreate() {}
int COptionsDialog::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    return CFramedDialog::OnMessage(msg, wParam, lParam);
}

}  // namespace shell
