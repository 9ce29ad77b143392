#pragma once
// The game's small modal dialogs: a framed dialog laid out from a top text,
// a heading, one content control and a row of buttons, which closes on any
// of its button commands and hands the command to OnResult.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/toolkit/dialog_screen.h"
#include "ui/toolkit/text_list.h"

namespace shell {

class CStdDialog : public CFramedDialog {
public:
    // Style 0..5 chooses the buttons; any other value (0xFFFF) gives none.
    CStdDialog(int32_t id, const CRect& rect, const void* content, const char* heading, int32_t style,
               const char* topText);

    void OnCreate() override;
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

    virtual CVisualObject* BuildContent(const void* content, const CRect& rect) = 0;
    virtual void OnResult(uint32_t /*command*/) {}

    // Where button i of a row of n lies in a dialog of that width and height.
    static CRect ButtonRect(int32_t n, int32_t i, int32_t width, int32_t height);

protected:
    // Every row button's Up neighbour is the control, and the first one lies below it.
    void LinkButtonsTo(CVisualObject* control);

    const void* content_ = nullptr;
    std::string topText_;
    std::string heading_;
    int32_t style_ = 0;
};

class CMessageBox : public CStdDialog {
public:
    CMessageBox(int32_t id, const CRect& rect, const std::string& message, const char* heading, int32_t style);
    CVisualObject* BuildContent(const void* content, const CRect& rect) override;

protected:
    std::string message_;
};

// The mission briefing with its sub-objectives.
class CInfoBox : public CMessageBox {
public:
    CInfoBox(int32_t id, const CRect& rect);
    void OnCreate() override;
};

// The mission-failed prompt: back to the main menu, or load a saved game.
class CPromptDialog : public CMessageBox {
public:
    CPromptDialog(int32_t id, const CRect& rect, const std::string& message);
    void OnCreate() override;
};

// The list of cut-scenes already watched.
class CTextPageDialog : public CStdDialog {
public:
    CTextPageDialog(int32_t id, const CRect& rect, std::vector<std::string> items);
    CVisualObject* BuildContent(const void* content, const CRect& rect) override;

private:
    std::vector<std::string> items_;
};

// One row of the diplomacy list: the player's name (text) and four relation
// flags in column order, the record the check-list box writes back into.
using CPlayerListEntry = CCheckListRow;

// The rows of the diplomacy list; it owns them.
struct CPlayerEntryList {
    CPlayerEntryList() = default;
    ~CPlayerEntryList();
    CPlayerEntryList(const CPlayerEntryList&) = delete;
    CPlayerEntryList& operator=(const CPlayerEntryList&) = delete;

    CPlayerListEntry* Add(const std::string& name, const int32_t (&flags)[4]);
    void Clear();

    std::vector<CPlayerListEntry*> entries;
};

class CPlayerListDialog : public CStdDialog {
public:
    CPlayerListDialog(int32_t id, const CRect& rect, CPlayerEntryList* entries);
    CVisualObject* BuildContent(const void* content, const CRect& rect) override;
    void OnResult(uint32_t command) override;
    // Replaces the list shown while the dialog is open; src is a CPlayerEntryList*.
    void SetData(const void* src) override;

private:
    CPlayerEntryList* entries_ = nullptr;
};

// Texts the briefing box reads, filled by a mission's start.
extern std::string g_briefingText;
extern std::vector<std::string> g_subObjectiveTexts;
extern int32_t g_lastVideoIndex;

}  // namespace shell
