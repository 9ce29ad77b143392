#include "shell/dialogs/saved_game_dialogs.h"

namespace shell {

CSavedGameDialog::CSavedGameDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                   CGameBitmap* background, std::string* title)
    : CFramedDialog(id, left, top, right, bottom, background), title_(title) {}

}  // namespace shell
