/*
 * Offers the saved games of the start directory for loading, overwriting or deleting, and hands
 * the choice back through the string pointers given to the constructor. ReadList fills the list
 * rows, fileNames_ and hints_ together, so one row number names the same save in all three, and
 * DeleteRow takes an entry out of each. The buttons send commands to the OnMessage of the load or
 * save dialog, which ends in Choose or a cancel. In OnCreate the list has to be filled and added
 * before AddButtons, which links the buttons to it.
 */
#include "shell/dialogs/saved_game_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "media/font.h"
#include "media/mouse_pointer.h"
#include "media/text_colors.h"
#include "platform/fs.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "resources/text_table.h"
#include "shell/dialogs/std_dialogs.h"
#include "shell/main_window.h"
#include "shell/saved_game_file.h"
#include "shell/saved_games.h"
#include "ui/toolkit/edit_field.h"
#include "ui/toolkit/scroll_bar.h"
#include "ui/toolkit/ui_host.h"

namespace shell {
namespace {

constexpr int32_t kTitleFieldId = 1, kListLabelId = 2, kListId = 3, kOkId = 4, kCancelId = 5, kDeleteId = 6;
constexpr int32_t kBarId = 10;
constexpr int32_t kNoLabel = 0;

const char* D(int n) { return g_dialogsText.GetLine(n); }

// Accepts only "game", four digits and ".sav", in lower case: "game0042.sav" gives 42, while
// "game42.sav" fails on its length. After a false return number may hold part of a value and must
// not be used.
bool WellFormedNumber(const std::string& name, int& number) {
    if (name.size() != 12 || name.compare(0, 4, "game") != 0 || name.compare(8, 4, ".sav") != 0) return false;
    number = 0;
    for (size_t i = 4; i < 8; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        number = number * 10 + (name[i] - '0');
    }
    return true;
}

// Pads to four digits, so 7 gives "game0007.sav". From 10000 on the name grows to 13 characters
// and WellFormedNumber no longer reads it.
std::string NumberedName(int n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "game%04d.sav", n);
    return buffer;
}

}  // namespace

// The order is taken from the nanosecond time, so two saves written within the same second still
// sort correctly; the time in seconds is passed along for SaveHint.
std::vector<SavedGameEntry> FindSavedGames(bool includeAutoSave) {
    std::vector<SavedGameEntry> out;
    for (const platform::DirEntry& e : platform::ListDirectory(StartDirectoryPath("game*.sav"))) {
        if (e.isDirectory) continue;
        if (!includeAutoSave && e.name == kAutoSaveFile) continue;
        out.push_back({e.name, e.writeTime, e.writeTimeNs});
    }
    // Newest first; equal times keep the name order.
    std::stable_sort(out.begin(), out.end(),
                     [](const SavedGameEntry& a, const SavedGameEntry& b) { return a.writeTimeNs > b.writeTimeNs; });
    return out;
}

// The month counts from 0 and the year from 1900, so tm_mon 0 with tm_year 124 prints as 01 and
// 2024. Text that does not fit the buffer is cut at its end.
std::string SaveHint(const std::string& title, int64_t writeTime) {
    const std::time_t t = static_cast<std::time_t>(writeTime);
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%s  %02d.%02d.%d  %02d:%02d:%02d", title.c_str(), local.tm_mday,
                  local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return buffer;
}

// With game0000.sav and game0002.sav present the result is game0001.sav; with an empty list it is
// game0000.sav. The test against taken matters past 9999, where names are no longer well-formed
// and so are missing from numbers. The loop ends because the list is finite.
std::string NewSaveFileName(const std::vector<std::string>& existing) {
    std::set<std::string> taken(existing.begin(), existing.end());
    std::set<int> numbers;
    for (const std::string& name : existing) {
        int n = 0;
        if (WellFormedNumber(name, n)) numbers.insert(n);
    }
    // The smallest number no well-formed name uses, whose name is free too.
    for (int n = 0;; ++n)
        if (!numbers.count(n) && !taken.count(NumberedName(n))) return NumberedName(n);
}

// ---- list and buttons ----------------------------------------------------------

const char* CSavedGameList::HintAt(int32_t screenY) const {
    if (!hints_) return nullptr;
    // The row found is relative to the visible page, so the first visible row is added: page row 2
    // with m_nFirst 3 reads hint 5. Both the row count and the hint count are checked because the
    // hints live in the dialog, not in the list. The pointer returned points into that vector and
    // lasts only until it changes.
    const int32_t r = ItemFromY(screenY);
    if (r < 0 || r >= m_nPageLines) return nullptr;
    const int32_t row = m_nFirst + r;
    if (row >= GetItemCount() || row >= static_cast<int32_t>(hints_->size())) return nullptr;
    const std::string& hint = (*hints_)[static_cast<size_t>(row)];
    return hint.empty() ? nullptr : hint.c_str();
}

const char* CSavedGameList::GetText() { return HintAt(g_mousePointer.GetY()); }

int CFocusPushButton::OnKeyDown(uint32_t key) {
    // Enter without the focus is answered with 0 and does not reach CPushButton; other keys pass
    // through whether focused or not.
    if (key == platform::VK_RETURN && !TestFlags(VOF_FOCUSED)) return 0;
    return CPushButton::OnKeyDown(key);
}

// ---- common -------------------------------------------------------------------

CSavedGameDialog::CSavedGameDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                   CGameBitmap* background, std::string* title, std::string* fileName)
    : CFramedDialog(id, left, top, right, bottom, background), title_(title), fileName_(fileName) {}

// The cast is unchecked, so kListId must stay the id of a CSavedGameList.
CSavedGameList* CSavedGameDialog::List() const { return static_cast<CSavedGameList*>(FindChild(kListId)); }

// Appends to what is already there, which lets the save dialog put its own row 0 in first. A file
// whose title cannot be read is skipped before any of the three appends, so the rows stay in step.
void CSavedGameDialog::ReadList(CSavedGameList& list, bool includeAutoSave) {
    for (const SavedGameEntry& e : FindSavedGames(includeAutoSave)) {
        std::string title;
        if (!savegame::ReadSaveTitle(StartDirectoryPath(e.name), title)) continue;
        list.AppendItem(title.c_str());
        fileNames_.push_back(e.name);
        hints_.push_back(SaveHint(title, e.writeTime));
        // The pointer keeps moving during a long scan.
        g_mousePointer.Update();
    }
    // The list gets the address of the vector, not a copy, so a hint erased by DeleteRow is gone
    // from the list's view as well.
    list.SetHints(&hints_);
}

void CSavedGameDialog::AddButtons(int32_t listBottom, const char* okHint, const char* cancelHint, bool focusButtons) {
    // The buttons are placed in twentieths of the width: for W = 400 OK spans 60 to 140, Delete
    // 160 to 240 and Cancel 260 to 340.
    const int32_t W = m_rect.Width(), top = listBottom + 24, bottom = listBottom + 48;
    auto* ok = new CPushButton(kOkId, CRect{3 * W / 20, top, 7 * W / 20, bottom}, D(0), g_font2, 0,
                               int32_t(kChooseSaveCommand), 0, okHint);
    CPushButton* del = nullptr;
    CPushButton* cancel = nullptr;
    // The save dialog asks for the focus-bound kind, so that Enter pressed while a title is being
    // typed does not set off Delete or Cancel.
    if (focusButtons) {
        del = new CFocusPushButton(kDeleteId, CRect{8 * W / 20, top, 12 * W / 20, bottom}, D(157), g_font2, 0,
                                   int32_t(kDeleteSaveCommand), 0, D(158));
        cancel = new CFocusPushButton(kCancelId, CRect{13 * W / 20, top, 17 * W / 20, bottom}, D(1), g_font2, 0,
                                      int32_t(kCancelSaveCommand), 0, cancelHint);
    } else {
        del = new CPushButton(kDeleteId, CRect{8 * W / 20, top, 12 * W / 20, bottom}, D(157), g_font2, 0,
                              int32_t(kDeleteSaveCommand), 0, D(158));
        cancel = new CPushButton(kCancelId, CRect{13 * W / 20, top, 17 * W / 20, bottom}, D(1), g_font2, 0,
                                 int32_t(kCancelSaveCommand), 0, cancelHint);
    }
    AddChild(ok);
    AddChild(del);
    AddChild(cancel);
    // From OK, right leads to Cancel and left to Delete, although Delete is drawn between the two.
    ok->LinkRight(cancel);
    ok->LinkLeft(del);
    ok->LinkUp(List());
    cancel->LinkUp(List());
}

// Returns true only once the file and its row are both gone. The order matters: ask, make sure the
// program is still running, delete the file, and only then touch the rows, so a refusal or a
// failure leaves the list as it was.
bool CSavedGameDialog::DeleteRow(int32_t r) {
    CSavedGameList* list = List();
    CMainWindow* window = dynamic_cast<CMainWindow*>(&UiMainWindow());
    if (!list || !window || r < 0 || r >= static_cast<int32_t>(fileNames_.size())) return false;
    const std::string question =
        std::string(g_patchText.GetLine(50)) + list->GetItemText(r) + g_patchText.GetLine(51);
    // Style 4 has just the Yes and No buttons, and any result other than UM_YES keeps the save.
    auto* box = new CMessageBox(1, CRect{64, 100, 594, 380}, question, nullptr, 4);
    // A modal question, not the defeat prompt: its closing follows up nothing.
    const int answer = window->RunModal(box);
    // Closed while the question was up, the program took this dialog with
    // its screens: nothing of it may be touched.
    const bool gone = window->IsDestroyed();
    delete box;
    if (gone) return false;
    // The question's close cleared the dialog flag and drew over this one.
    if (GetParent()) {
        window->screenFlags |= kFlagDialog;
        Update();
    }
    if (answer != static_cast<int>(platform::UM_YES)) return false;
    const std::string file = fileNames_[static_cast<size_t>(r)];
    // A row with an empty file name skips the disk and is only taken off the list.
    if (!file.empty() && !platform::DeleteFile(StartDirectoryPath(file))) {
        // A save that is still there stays in the list.
        platform::Log(platform::LogLevel::Error, file + ": cannot be deleted");
        return false;
    }
    fileNames_.erase(fileNames_.begin() + r);
    hints_.erase(hints_.begin() + r);
    list->DeleteItem(r);
    // The row that moves up into r gets selected, or the new last row: deleting row 2 of three
    // selects 1. Deleting the only row gives -1, no selection.
    list->SelectItem(std::min(r, list->GetItemCount() - 1));
    // Sent by hand to the derived dialog's handler, so that selectedRow_, and in the save dialog
    // the title field, follow the new selection.
    OnMessage(platform::UM_VALUE_CHANGED, kListId, list->GetCurIndex());
    return true;
}

// Callers must pass a valid row, as it is not checked here. The results are written before UM_OK
// closes the dialog, and either pointer may be null when the opener does not want that value.
void CSavedGameDialog::Choose(const std::string& title, int32_t row) {
    if (title_) *title_ = title.substr(0, savegame::kTitleBytes - 1);
    if (fileName_) *fileName_ = fileNames_[static_cast<size_t>(row)];
    CFramedDialog::OnMessage(platform::UM_OK, 0, 0);
}

// ---- load ---------------------------------------------------------------------

void CLoadGameDialog::OnCreate() {
    const int32_t W = m_rect.Width();
    AddChild(new CLabel(1, CRect{40, 32, W - 40, 56}, D(151), g_font1, g_DefaultTextColors, kAlignCentre));
    auto* label = new CLabel(kListLabelId, CRect{40, 68, W - 40, 92}, D(24), g_font2, g_DefaultTextColors, 0);
    AddChild(label);
    auto* list = new CSavedGameList(kListId, CRect{40, 92, W - 64, 284}, g_font1, g_GoldTextColors, 0, kBarId, D(25));
    // The automatic save is listed here because it can be loaded; the save dialog leaves it out.
    ReadList(*list, true);
    const CRect lr = list->GetRect();
    AddChild(new CGameScrollBar(kBarId, CRect{lr.right, lr.top, lr.right + 24, lr.bottom}, nullptr));
    list->SetLabel(label);
    AddChild(list);
    // An empty list gets -1, which OnMessage treats as nothing to load.
    list->SelectItem(fileNames_.empty() ? -1 : 0);
    selectedRow_ = list->GetCurIndex();
    AddButtons(lr.bottom, D(26), D(27), false);
    if (fileNames_.empty()) {
        FindChild(kOkId)->ModifyFlags(VOF_ENABLED, 0);
        FindChild(kDeleteId)->ModifyFlags(VOF_ENABLED, 0);
    }
}

int CLoadGameDialog::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
        case platform::UM_LIST_DBLCLK:
        case kChooseSaveCommand:
            // Without a valid row there is nothing to choose, so the dialog closes as cancelled
            // and the opener's strings stay untouched.
            if (selectedRow_ < 0 || selectedRow_ >= static_cast<int32_t>(fileNames_.size()))
                return CFramedDialog::OnMessage(platform::UM_CANCEL, 0, 0);
            Choose(List()->GetItemText(selectedRow_), selectedRow_);
            return 1;
        case platform::UM_VALUE_CHANGED:
            if (wParam == kListId) {
                selectedRow_ = static_cast<int32_t>(lParam);
                return 1;
            }
            break;
        case kDeleteSaveCommand:
            // The order of these tests matters: DeleteRow also returns false when the program was
            // closed during its question, and then fileNames_ may no longer be read. Once the last
            // save is gone, OK and Delete are switched off as OnCreate does for an empty list.
            if (List() && List()->GetCurIndex() >= 0 && DeleteRow(List()->GetCurIndex()) && fileNames_.empty()) {
                for (int32_t id : {kOkId, kDeleteId}) {
                    FindChild(id)->ModifyFlags(VOF_ENABLED, 0);
                    FindChild(id)->Update();
                }
            }
            return 1;
        case kCancelSaveCommand:
            return CFramedDialog::OnMessage(platform::UM_CANCEL, 0, 0);
        default:
            break;
    }
    return CFramedDialog::OnMessage(msg, wParam, lParam);
}

// ---- save ---------------------------------------------------------------------

void CSaveGameDialog::OnCreate() {
    const int32_t W = m_rect.Width();
    AddChild(new CLabel(kListLabelId, CRect{40, 32, W - 40, 56}, D(29), g_font1, g_DefaultTextColors, kAlignCentre));
    auto* label = new CLabel(kNoLabel, CRect{40, 104, W - 40, 128}, D(144), g_font2, g_DefaultTextColors, 0);
    AddChild(label);
    auto* field = new CEditField(kTitleFieldId, CRect{40, 68, W - 40, 92}, g_font1, g_GoldTextColors, D(30));
    AddChild(field);
    auto* list =
        new CSavedGameList(kListId, CRect{40, 128, W - 64, 272}, g_font1, g_GoldTextColors, 0, kBarId, D(31));
    // Row 0 stands for a new save. Its empty file name and hint are put in before ReadList, so
    // that the rows and both vectors start out aligned; an empty hint makes HintAt return none.
    list->AppendItem(D(28));
    fileNames_.emplace_back();
    hints_.emplace_back();
    ReadList(*list, false);
    // Has to follow ReadList, since the free name is worked out from the files of the rows after
    // this one.
    fileNames_[0] = NewSaveFileName({fileNames_.begin() + 1, fileNames_.end()});
    field->LinkDown(list);
    const CRect lr = list->GetRect();
    AddChild(new CGameScrollBar(kBarId, CRect{lr.right, lr.top, lr.right + 24, lr.bottom}, nullptr));
    list->SetLabel(label);
    AddChild(list);
    list->SelectItem(0);
    selectedRow_ = 0;
    AddButtons(lr.bottom, D(32), D(33), true);
    // Comes last because it needs both the title field and the OK button to exist.
    UpdateOkButton();
}

// A save needs a title, so OK is enabled only while the field holds text. It does nothing if the
// field or the button is not there.
void CSaveGameDialog::UpdateOkButton() {
    auto* field = static_cast<CEditField*>(FindChild(kTitleFieldId));
    CVisualObject* ok = FindChild(kOkId);
    if (!field || !ok) return;
    ok->ModifyFlags(VOF_ENABLED, field->GetEditText().empty() ? 0 : 1);
    ok->Update();
}

int CSaveGameDialog::OnKeyDown(uint32_t key) {
    // A row clicked (or only hovered) has the focus, yet the title it lent is
    // what the player edits: the caret keys go to the field, as letters do.
    auto* field = static_cast<CEditField*>(FindChild(kTitleFieldId));
    CVisualObject* list = List();
    // Up and Down are left out on purpose of this set: they stay with the list and move its
    // selection.
    const bool caretKey = key == platform::VK_BACK || key == platform::VK_DELETE || key == platform::VK_HOME ||
                          key == platform::VK_END || key == platform::VK_LEFT || key == platform::VK_RIGHT;
    if (caretKey && field && list && list->TestFlags(VOF_FOCUSED)) {
        // The focus moves first, so this key and the ones after it act on the title.
        SetFocusChild(field, 1);
        return field->OnKeyDown(key);
    }
    return CSavedGameDialog::OnKeyDown(key);
}

int CSaveGameDialog::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    auto* field = static_cast<CEditField*>(FindChild(kTitleFieldId));
    switch (msg) {
        case platform::UM_LIST_DBLCLK:
        case kChooseSaveCommand: {
            CVisualObject* ok = FindChild(kOkId);
            // A double click on a row arrives here without passing the button, so the OK state is
            // tested again; an empty title is refused this way.
            if (!ok || !ok->TestFlags(VOF_ENABLED) || !field) return 1;
            // Cut to the same length Choose stores, so the comparison below is made with the title
            // that will really be saved.
            const std::string title = field->GetEditText().substr(0, savegame::kTitleBytes - 1);
            // A save is written over only under its own title: a row chosen
            // and then renamed is a new save, not that row's file lost.
            int32_t row = 0;
            // Starts at 1 because row 0 is the new save and the default. Picking "Bridge" and
            // changing it to "Bridge 2" matches no row and gets the fresh file name, while typing
            // the title of a listed save picks that save's file.
            for (int32_t r = 1; r < static_cast<int32_t>(fileNames_.size()); ++r)
                if (title == List()->GetItemText(r)) {
                    row = r;
                    break;
                }
            selectedRow_ = row;
            Choose(title, row);
            return 1;
        }
        case platform::UM_VALUE_CHANGED:
            if (wParam == kListId && field) {
                selectedRow_ = static_cast<int32_t>(lParam);
                // Row 0, and -1 for no selection, clear the title, which also switches OK off
                // until something is typed.
                field->SetData(selectedRow_ < 1 ? "" : List()->GetItemText(selectedRow_));
                // Typing goes on after the title the row lent.
                const auto end = static_cast<int32_t>(field->GetEditText().size());
                field->SetSelection(end, end, end);
                field->Update();
                UpdateOkButton();
                return 1;
            }
            if (wParam == kTitleFieldId) UpdateOkButton();
            break;
        case kDeleteSaveCommand:
            // Row 0 has no save to delete. The name reserved for a new save stays free after a
            // deletion, so it is not worked out again.
            if (List() && List()->GetCurIndex() > 0) DeleteRow(List()->GetCurIndex());
            return 1;
        case kCancelSaveCommand:
            return CFramedDialog::OnMessage(platform::UM_CANCEL, 0, 0);
        default:
            break;
    }
    return CFramedDialog::OnMessage(msg, wParam, lParam);
}

}  // namespace shell
