#pragma once
// The load and save dialogs: the list of saved games and the title field;
// built out by their own issue.
#include <string>

#include "ui/toolkit/dialog_screen.h"

namespace shell {

class CSavedGameDialog : public CFramedDialog {
public:
    // The title of the chosen game goes into `title`.
    CSavedGameDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CGameBitmap* background,
                     std::string* title);

protected:
    std::string* title_ = nullptr;
};

class CLoadGameDialog : public CSavedGameDialog {
public:
    using CSavedGameDialog::CSavedGameDialog;
};

class CSaveGameDialog : public CSavedGameDialog {
public:
    using CSavedGameDialog::CSavedGameDialog;
};

}  // namespace shell
