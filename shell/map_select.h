#pragma once
// Where the players of a network game meet before it starts: the network
// maps of the data folder, read by a worker thread so that the dialog
// is up at once and the maps appear one by one; the chat of the game and
// the players present. The host (a single player, the dedicated server)
// chooses the map; a client sees the host's choice marked.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "ui/toolkit/dialog_screen.h"
#include "ui/toolkit/edit_field.h"
#include "ui/toolkit/text_list.h"

class CGameView;
class CMessageLog;

namespace shell {

// One map found by the scan.
struct CMapInfo {
    std::string fileName;     // as found in the directory
    std::string title;        // the map's name, or the file name
    std::string description;  // line feeds as '#', or the title
    int32_t players = 0;
    int32_t secondValue = 0;
    int32_t width = 0, height = 0;  // tiles
};

// Reads the header of the file in folder named by info's file name; true
// when the map is listed (more than one player). A damaged header is
// logged with the file's name and what is wrong.
bool ReadMapHeader(const std::string& folder, CMapInfo& info);
// The title and description as the list shows them: empty or unprintable
// ones replaced, both in the code page the fonts draw.
void PrepareMapTexts(CMapInfo& info);
// "title#WxH#players#second" with the border of 16 tiles taken off.
std::string MapRowText(const CMapInfo& info);

// The scan itself, on the calling thread: the ".alm" files of folder in the
// directory's order, each listed map handed to found. After each entry
// `next` is told how many files were looked at so far, and ends the scan by
// returning false.
void ScanMapFolder(const std::string& folder, const std::function<void(CMapInfo*)>& found,
                   const std::function<bool(size_t examined)>& next);

// The worker that reads the ".alm" files of a folder, one after the other,
// and hands each listed map to `found` on its own thread (which posts it to
// the main loop). It touches no screen and shares nothing but the stop
// event; the receiver owns each record it is given.
class CMapScanner {
public:
    using Found = std::function<void(CMapInfo*)>;
    CMapScanner() = default;
    ~CMapScanner() { Stop(); }
    CMapScanner(const CMapScanner&) = delete;
    CMapScanner& operator=(const CMapScanner&) = delete;

    // False when no thread could be started.
    bool Start(std::string folder, Found found);
    // Signals the stop and waits for the worker, which ends after the file
    // it is reading.
    void Stop();
    // Waits for the scan to reach the end of the folder.
    void WaitForEnd() { thread_.Join(); }
    bool Running() const { return thread_.Joinable(); }
    // Files looked at by the last scan (read by the main thread after Stop).
    size_t Examined() const { return examined_.load(); }

private:
    void Scan(const std::string& folder, const Found& found);

    platform::Event stop_;
    platform::Thread thread_;
    std::atomic<size_t> examined_{0};
};

class CMapList : public CTextList {
public:
    CMapList(int32_t id, const CRect& rect, const std::vector<CMapInfo*>* maps, const int32_t* chosen,
             int32_t scrollBarId, const char* hint);
    void DrawItem(int32_t i, int32_t x, int32_t y, const uint16_t* colors) override;
    // The description of the map under the pointer, or the column's hint.
    const char* GetText() override;
    const char* HintAt(int32_t screenX, int32_t screenY) const;

private:
    const std::vector<CMapInfo*>* maps_;
    const int32_t* chosen_;
};

// Rows each drawn in a ramp of its own.
class CColorTextList : public CTextList {
public:
    using CTextList::CTextList;
    void AddRow(const std::string& text, const uint16_t* ramp);
    void Clear();
    void DrawItem(int32_t i, int32_t x, int32_t y, const uint16_t* colors) override;

protected:
    std::vector<const uint16_t*> ramps_;
};

using CChatLogList = CColorTextList;

// Enter sends the line to every player.
class CChatInputField : public CEditField {
public:
    using CEditField::CEditField;
    int OnKeyDown(uint32_t key) override;
};

// When the current row was the last before rows were appended, the view
// follows the newest row.
void FollowTail(CTextList& list, int32_t lastBefore);

// The folder the game's data was found in, which the map choice lists;
// empty until start-up names it (the start directory is listed then).
void SetDataFolder(std::string folder);
const std::string& DataFolder();

class CMapSelectDialog : public CFramedDialog {
public:
    CMapSelectDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, std::string* result);
    ~CMapSelectDialog() override;

    void OnCreate() override;
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

    // Takes the record over (UM_MAP_FOUND).
    void AddMap(CMapInfo* info);
    void StopScan();
    void OnMapChosen() {}

    const std::vector<CMapInfo*>& Maps() const { return maps_; }
    int32_t ChosenMap() const { return chosen_; }
    bool MayChoose() const { return mayChoose_; }
    const CMapScanner& Scanner() const { return scanner_; }
    // Where the worker looks; the data folder unless a test says.
    void SetFolder(std::string folder) { folder_ = std::move(folder); }

private:
    void FillPlayers();
    void AppendChatLine();
    bool Confirm();

    std::string* result_;
    std::vector<CMapInfo*> maps_;
    CMapScanner scanner_;
    int32_t chosen_ = 0;
    CMessageLog* log_ = nullptr;
    CGameView* view_ = nullptr;
    bool mayChoose_ = true;
    std::string folder_;
};

}  // namespace shell
