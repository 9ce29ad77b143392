#pragma once
// The way into a network game over the session transport: the kind of
// connection, the line's set-up (serial port, modem, address) and the
// server browser, which searches for running games and joins one or
// creates a new one. Each dialog edits a record of the main window in
// place, so the next visit starts from the last choice, and posts the
// main window the next step.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/ll_driver.h"
#include "services/network_role.h"
#include "shell/core/settings.h"
#include "shell/dialogs/std_dialogs.h"
#include "ui/toolkit/dialog_screen.h"
#include "ui/toolkit/text_list.h"

namespace shell {

// The dialogs' own commands, through the main window.
inline constexpr uint32_t kBrowserCreateCommand = 1102;
inline constexpr uint32_t kBrowserJoinCommand = 1103;
inline constexpr uint32_t kBrowserSearchCommand = 1104;
inline constexpr uint32_t kBrowserSearchDone = 1137;
inline constexpr uint32_t kBrowserStopCommand = 1148;
inline constexpr uint32_t kModemDialCommand = 1149;
inline constexpr uint32_t kModemAnswerCommand = 1150;
inline constexpr uint32_t kSerialConnectCommand = 1152;
inline constexpr uint32_t kSerialHostCommand = 1153;
inline constexpr uint32_t kSerialUndoCommand = 1155;

// How long a search for games may take, by connection type (ms; 0: the
// transport's own).
uint32_t SearchBudget(int connectionType);
// The provider rows offered: native TCP/IP is chosen by other means, and a
// dedicated server cannot take a serial line or a modem.
std::vector<ProviderEntry> OfferedProviders(const ProviderEntry* entries, int count, NetworkRole role);
// The row a remembered row selects: the last row when out of range.
int32_t ClampProviderRow(int32_t remembered, int32_t rows);
// The own game ("-" + this computer's name of at most 16 characters + "-")
// first, then by name byte by byte.
bool CompareServerEntries(const SessionEntry& a, const SessionEntry& b, const std::string& ownName);
std::string OwnGameName();

// What the browser leaves the main window.
struct CServerBrowserRecord {
    std::string playerName;
    int32_t selectedServer = 0;
    SessionEntry* servers = nullptr;  // the transport's
    int32_t serverCount = 0;
    int32_t chosenServer = 0;
};

class CProviderDialog : public CStdDialog {
public:
    CProviderDialog(int32_t id, const CRect& rect, int32_t* rememberedRow);
    CVisualObject* BuildContent(const void* content, const CRect& rect) override;
    void OnResult(uint32_t command) override;
    const std::vector<ProviderEntry>& Providers() const { return providers_; }

private:
    std::vector<ProviderEntry> providers_;
    int32_t* remembered_;
};

class CServerBrowserDialog : public CFramedDialog {
public:
    static constexpr int32_t kServerListId = 1, kPlayerListId = 7, kJoinId = 15, kCreateId = 14;

    CServerBrowserDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         CServerBrowserRecord* record);
    ~CServerBrowserDialog() override;

    void OnCreate() override;
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnKeyDown(uint32_t key) override;

    const std::vector<std::vector<std::string>>& PlayerLists() const { return playerLists_; }
    int32_t SelectedServer() const { return selected_; }

private:
    bool SmallBox() const;
    void BuildLists();
    void Search();
    void BuildPlayerLists();
    void FillServerList();
    void FillPlayerList();
    void SearchFinished();
    void Leave(uint32_t result);

    int32_t selected_ = 0;
    CServerBrowserRecord* record_;
    CRect savedRect_{};
    std::vector<std::vector<std::string>> playerLists_;
    bool searching_ = false, stopAsked_ = false, closed_ = false;
    // False once the dialog is deleted: a search that pumped messages
    // comes back to nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class CComPortDialog : public CFramedDialog {
public:
    CComPortDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CSerialSettings* settings);
    void OnCreate() override;
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    // The boxes' texts into the settings; a text that matches none leaves
    // its field as it was.
    void ReadControls();
    // The transport's entry for a serial line with the settings.
    static ConnectionParams EntryFor(const CSerialSettings& settings);
    // The speeds of the speed box; a speed not among them shows the first.
    static const std::vector<int32_t>& Speeds();

private:
    CSerialSettings* settings_;
};

// The phone book: Delete removes the number from the book too.
class CConnectionList : public CTextList {
public:
    CConnectionList(int32_t id, const CRect& rect, std::vector<std::string>* numbers, int32_t scrollBarId,
                    const char* hint);
    int OnKeyDown(uint32_t key) override;

private:
    std::vector<std::string>* numbers_;
};

class CConnectionDialog : public CFramedDialog {
public:
    // numbers: the phone book, most recent first; current: the number dialled last.
    CConnectionDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                      std::vector<std::string>* numbers, std::string* current);
    void OnCreate() override;
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    // The number becomes current and, when new, the first of the book.
    static void RememberNumber(std::vector<std::string>& book, const std::string& number);

private:
    std::vector<std::string>* numbers_;
    std::string* current_;
    ConnectionParams* devices_ = nullptr;
    int deviceCount_ = 0;
};

class CConnectDialog : public CStdDialog {
public:
    CConnectDialog(int32_t id, const CRect& rect, std::string* lastAddress);
    CVisualObject* BuildContent(const void* content, const CRect& rect) override;
    void OnResult(uint32_t command) override;

private:
    std::string* last_;
};

}  // namespace shell
