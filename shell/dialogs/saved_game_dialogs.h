#pragma once
// The load and save dialogs: the saved games of the start directory listed
// newest first with their titles, delete after a confirmation. They only
// choose: the title and the file name go to the main window's fields.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "ui/toolkit/dialog_screen.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/text_list.h"

namespace shell {

inline constexpr uint32_t kDeleteSaveCommand = 1141;
inline constexpr uint32_t kChooseSaveCommand = 1145;
inline constexpr uint32_t kCancelSaveCommand = 1146;
inline constexpr const char* kAutoSaveFile = "game9999.sav";

struct SavedGameEntry {
    std::string name;
    int64_t writeTime = 0;  // seconds since 1970
    int64_t writeTimeNs = 0;
};
// The "game*.sav" files of the start directory, newest first (the automatic
// save only when asked for).
std::vector<SavedGameEntry> FindSavedGames(bool includeAutoSave);
// "title  dd.mm.yyyy  hh:mm:ss" in local time.
std::string SaveHint(const std::string& title, int64_t writeTime);
// The file a new save gets: the smallest free gameNNNN.sav, taking only
// well-formed names as numbers and never a name that exists.
std::string NewSaveFileName(const std::vector<std::string>& existing);

class CSavedGameList : public CTextList {
public:
    using CTextList::CTextList;
    void SetHints(const std::vector<std::string>* hints) { hints_ = hints; }
    const char* GetText() override;
    // The pointer's row hint, or none.
    const char* HintAt(int32_t screenY) const;

private:
    const std::vector<std::string>* hints_ = nullptr;
};

// Enter presses it only while it has the focus.
class CFocusPushButton : public CPushButton {
public:
    using CPushButton::CPushButton;
    int OnKeyDown(uint32_t key) override;
};

class CSavedGameDialog : public CFramedDialog {
public:
    CSavedGameDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CGameBitmap* background,
                     std::string* title, std::string* fileName = nullptr);

    const std::vector<std::string>& FileNames() const { return fileNames_; }
    int32_t SelectedRow() const { return selectedRow_; }

protected:
    // The rows of the saves with their files and hints.
    void ReadList(CSavedGameList& list, bool includeAutoSave);
    void AddButtons(int32_t listBottom, const char* okHint, const char* cancelHint, bool focusButtons);
    // Asks, then deletes row r's file; false when the row stays.
    bool DeleteRow(int32_t r);
    CSavedGameList* List() const;
    void Choose(const std::string& title, int32_t row);

    std::string* title_ = nullptr;
    std::string* fileName_ = nullptr;
    std::vector<std::string> fileNames_;
    std::vector<std::string> hints_;
    int32_t selectedRow_ = 0;
};

class CLoadGameDialog : public CSavedGameDialog {
public:
    using CSavedGameDialog::CSavedGameDialog;
    void OnCreate() override;
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
};

class CSaveGameDialog : public CSavedGameDialog {
public:
    using CSavedGameDialog::CSavedGameDialog;
    void OnCreate() override;
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnKeyDown(uint32_t key) override;
    void UpdateOkButton();
};

}  // namespace shell
