/*
 * Leads the player through setting up a network connection as a chain of dialogs, each closing
 * itself and posting the message for the next. The provider dialog selects the transport's
 * provider and goes on to the address, serial or modem dialog, or straight to the server browser.
 * Those dialogs either prepare g_transport for a connection and post the browser, or start a
 * server and post a host message. The browser searches through the prepared transport and leaves
 * the chosen session in its record and in g_joinProfile. Cancelling goes one step back along the
 * same chain.
 */
#include "shell/dialogs/connection_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/view/game_view.h"
#include "media/font.h"
#include "media/mouse_pointer.h"
#include "media/text_colors.h"
#include "platform/codepage.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "platform/socket.h"
#include "resources/text_table.h"
#include "shell/core/server_wait.h"
#include "shell/main_window.h"
#include "ui/toolkit/combo_box.h"
#include "ui/toolkit/edit_field.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/scroll_bar.h"
#include "ui/toolkit/ui_host.h"

namespace shell {
namespace {

using namespace platform;

constexpr int32_t kAlignCentre = 2;
constexpr int32_t kHeadingId = -1;
constexpr int32_t kProviderListId = 2, kProviderBarId = 10;
constexpr size_t kComputerNameChars = 16;
// The server a serial line or a modem call is joined to.
constexpr int32_t kFirstServer = 0;
const CRect kFailureBoxRect{100, 100, 540, 380};
constexpr int kProviderFailedLine = 152, kHostFailedLine = 154;

const char* D(int n) { return g_dialogsText.GetLine(n); }
const char* M(int n) { return g_mainText.GetLine(n); }

// Gives null when the UI host is not a CMainWindow, so callers test the result before they use it.
CMainWindow* Window() { return dynamic_cast<CMainWindow*>(&UiMainWindow()); }
NetworkRole Role() { return UiMainWindow().GetNetworkRole(); }
void Post(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
    UiMainWindow().PostMessage(message, wParam, lParam);
}
std::string PlayerNetworkName() {
    CMainWindow* window = Window();
    return window ? window->profile.heroName : std::string("player");
}
// RunModal comes back when the box has been closed, which is why the box can be deleted here and
// why a message the caller posts next follows the player's answer. Without a main window nothing
// is shown.
void ShowFailure(int line) {
    CMainWindow* window = Window();
    if (!window) return;
    auto* box = new CMessageBox(1, kFailureBoxRect, M(line), nullptr, 0);
    window->RunModal(box);
    delete box;
}

CPushButton* Button(int32_t id, const CRect& r, const char* caption, uint32_t command, const char* hint) {
    return new CPushButton(id, r, caption, g_font1, 0, static_cast<int32_t>(command), 0, hint);
}
CLabel* Label(int32_t id, const CRect& r, const char* text, int32_t align = 0) {
    return new CLabel(id, r, text, g_font1, g_DefaultTextColors, align);
}
// A name that fills its field may have no terminating zero, so the length is bounded by the size
// of the field.
std::string Text(const char* raw, size_t field) { return std::string(raw, strnlen(raw, field)); }

// Cancel in a line's set-up: closed, and the kind of connection again.
int BackToProviders(CFramedDialog& dialog) {
    // The call names CFramedDialog to get past the virtual override: a plain OnMessage(UM_CANCEL)
    // would land in the dialog's own cancel case, which calls this function again without end.
    const int r = dialog.CFramedDialog::OnMessage(UM_CANCEL, 0, 0);
    Post(UM_PROTOCOL_DIALOG);
    return r;
}

// Entries the transport keeps for a host: it holds on to what it is given.
ConnectionParams g_hostEntry{};

}  // namespace

// The limit Search passes to GetActiveServers. A modem gets 60000 against 300 for IPX, as a call
// has to be dialled and answered before anything can reply. Kinds without a case of their own,
// such as serial, get 0.
uint32_t SearchBudget(int connectionType) {
    switch (connectionType) {
        case kProviderDirectPlayTcp: return 1500;
        case kProviderIpx: return 300;
        case kProviderModem: return 60000;
        default: return 0;
    }
}

// Copies the entries that may be chosen and keeps their order. kProviderTcp is dropped for every
// role, serial and modem for kServer only. A null array gives an empty list whatever count says.
std::vector<ProviderEntry> OfferedProviders(const ProviderEntry* entries, int count, NetworkRole role) {
    std::vector<ProviderEntry> out;
    for (int i = 0; entries && i < count; ++i) {
        const int kind = entries[i].kind;
        if (kind == kProviderTcp) continue;
        if (role == NetworkRole::kServer && (kind == kProviderSerial || kind == kProviderModem)) continue;
        out.push_back(entries[i]);
    }
    return out;
}

// The unsigned comparison catches negative rows as well, since they turn into very large numbers.
// With 4 rows, 2 stays 2, while 9 and -1 both become 3. With no rows the result is -1, meaning no
// selection.
int32_t ClampProviderRow(int32_t remembered, int32_t rows) {
    if (rows <= 0) return -1;
    return static_cast<uint32_t>(remembered) >= static_cast<uint32_t>(rows) ? rows - 1 : remembered;
}

// A computer called STUDY gives "-STUDY-"; a longer name is cut to 16 characters, so the result
// has at most 18. BuildPlayerLists matches session names against it to put this computer's game
// first.
std::string OwnGameName() { return "-" + HostName().substr(0, kComputerNameChars) + "-"; }

// The order std::sort uses: games with the own name first, then the rest by their bytes. Bytes are
// compared unsigned, so letters above 127, such as Cyrillic ones, sort after the Latin letters and
// not before them. Equal names give false both ways, as std::sort requires.
bool CompareServerEntries(const SessionEntry& a, const SessionEntry& b, const std::string& ownName) {
    const std::string na = Text(a.name, sizeof a.name), nb = Text(b.name, sizeof b.name);
    const bool ownA = na == ownName, ownB = nb == ownName;
    if (ownA != ownB) return ownA;
    return std::lexicographical_compare(na.begin(), na.end(), nb.begin(), nb.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

// ---- the kind of connection ----------------------------------------------------------

CProviderDialog::CProviderDialog(int32_t id, const CRect& rect, int32_t* rememberedRow)
    : CStdDialog(id, rect, nullptr, D(80), 1, D(146)), remembered_(rememberedRow) {}

CVisualObject* CProviderDialog::BuildContent(const void*, const CRect& rect) {
    CRect r = rect;
    r.right -= 24;
    auto* list = new CTextList(kProviderListId, r, g_font1, g_DefaultTextColors, 0, kProviderBarId, D(81));
    AddChild(list);
    AddChild(new CGameScrollBar(kProviderBarId, CRect{r.right, r.top, r.right + 24, r.bottom}, nullptr));
    ProviderEntry* entries = nullptr;
    int count = 0;
    g_transport.GetProviders(&entries, &count);
    // OnResult turns the selected row back into a provider through providers_, so the list must be
    // filled from it in the same order.
    providers_ = OfferedProviders(entries, count, Role());
    for (const ProviderEntry& e : providers_) list->AppendItem(Cp1251ToCp866(Text(e.name, sizeof e.name)).c_str());
    list->SelectItem(ClampProviderRow(remembered_ ? *remembered_ : 0, static_cast<int32_t>(providers_.size())));
    if (auto* heading = dynamic_cast<CLabel*>(FindChild(kHeadingId))) list->SetLabel(heading);
    return list;
}

void CProviderDialog::OnResult(uint32_t command) {
    if (command != UM_OK) {
        Post(UM_SHOW_MAIN_MENU);
        return;
    }
    auto* list = dynamic_cast<CTextList*>(FindChild(kProviderListId));
    const int32_t row = list ? list->GetCurIndex() : -1;
    if (row < 0 || row >= static_cast<int32_t>(providers_.size())) {
        Post(UM_SHOW_MAIN_MENU);
        return;
    }
    // Stored before the provider is tried, so the same row is selected next time even when
    // SetProvider fails.
    if (remembered_) *remembered_ = row;
    const int kind = providers_[static_cast<size_t>(row)].kind;
    if (!g_transport.SetProvider(kind)) {
        ShowFailure(kProviderFailedLine);
        Post(UM_SHOW_MAIN_MENU);
        return;
    }
    // Address, serial and modem connections need details first, and their dialogs prepare the
    // transport themselves. Other kinds, such as IPX, have nothing to enter, so the transport is
    // prepared here with an empty address and the browser opens at once.
    switch (kind) {
        case kProviderDirectPlayTcp: Post(UM_CONNECT_DIALOG); break;
        case kProviderSerial: Post(UM_COM_PORT_DIALOG); break;
        case kProviderModem: Post(UM_CONNECTION_DIALOG); break;
        default:
            g_transport.PrepareForConnect("", nullptr);
            Post(UM_SERVER_BROWSER);
            break;
    }
}

// ---- the server browser -----------------------------------------------------------------

CServerBrowserDialog::CServerBrowserDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                           CServerBrowserRecord* record)
    : CFramedDialog(id, left, top, right, bottom, nullptr), record_(record) {}

// The flag is shared with a running Search, which can outlast the dialog; it learns from it that
// the members are gone.
CServerBrowserDialog::~CServerBrowserDialog() { *alive_ = false; }

// A serial line or a modem call leads to a single other machine, so there is nothing to pick from:
// the dialog shows a small box with a stop button in place of the lists. The child ids of the two
// layouts differ, so code that looks up a list or Join must allow for either.
bool CServerBrowserDialog::SmallBox() const {
    const int type = g_transport.GetConnectionType();
    return type == kProviderSerial || type == kProviderModem;
}

void CServerBrowserDialog::OnCreate() {
    if (SmallBox()) {
        // SearchFinished puts this rectangle back in m_rect before it leaves with a join.
        savedRect_ = m_rect;
        m_rect = {0, 0, 380, 196};
        CenterOnScreen();
        const int32_t W = m_rect.Width(), H = m_rect.Height();
        AddChild(Label(1, CRect{40, 48, 220, 74}, D(g_transport.GetConnectionType() == kProviderModem ? 119 : 163)));
        AddChild(Button(2, CRect{W / 2 - 48, H / 2 + 12, W / 2 + 48, H / 2 + 36}, D(1), kBrowserStopCommand, nullptr));
    } else {
        BuildLists();
    }
    selected_ = 0;
    // Posted and not called, because Search stays inside the transport for the whole wait, and
    // because the handler drops the command while the dialog is not yet shown.
    Post(kBrowserSearchCommand);
}

void CServerBrowserDialog::BuildLists() {
    // The 176 pixels are what the two lists do not get: 40 at the left, 48 between the lists, 24
    // for the second scroll bar and 64 at the right. For W = 640 each list is 232 wide: servers
    // from 40 to 272, players from 320 to 552.
    const int32_t W = m_rect.Width(), H = m_rect.Height(), w = (W - 176) / 2;
    AddChild(Label(25, CRect{40, 32, W - 40, 56}, D(142), kAlignCentre));
    auto* servers = new CTextList(kServerListId, CRect{40, 80, w + 40, H - 96}, g_font1, g_DefaultTextColors, 0, 2,
                                  D(82));
    AddChild(servers);
    const CRect sr = servers->GetRect();
    AddChild(new CGameScrollBar(2, CRect{sr.right, sr.top, sr.right + 24, sr.bottom}, nullptr));
    auto* serversLabel = Label(4, CRect{sr.left, sr.top - 24, sr.right, sr.top}, D(83));
    AddChild(serversLabel);
    servers->SetLabel(serversLabel);
    const int32_t pl = sr.right + 48;
    auto* players = new CTextList(kPlayerListId, CRect{pl, 80, pl + w, H - 96}, g_font1, g_DefaultTextColors, 0, 8,
                                  D(84));
    AddChild(players);
    AddChild(new CGameScrollBar(8, CRect{pl + w, 80, pl + w + 24, H - 96}, nullptr));
    auto* playersLabel = Label(6, CRect{pl, 56, pl + w, 80}, D(85));
    AddChild(playersLabel);
    players->SetLabel(playersLabel);

    const int32_t top = H - 60, bottom = H - 36;
    // Divides the width into 26 parts: 3 before the first button, 4 for each button and 1 between
    // them. For W = 520 the buttons cover 60 to 140, 160 to 240 and 260 to 340; Cancel, written
    // out below, continues the row with 360 to 440.
    const auto span = [W](int i) { return std::pair<int32_t, int32_t>{W * (5 * i + 3) / 26, W * (5 * i + 7) / 26}; };
    auto* again = Button(17, CRect{span(0).first, top, span(0).second, bottom}, D(83), kBrowserSearchCommand, nullptr);
    auto* join = Button(kJoinId, CRect{span(1).first, top, span(1).second, bottom}, D(87), kBrowserJoinCommand, nullptr);
    auto* create =
        Button(kCreateId, CRect{span(2).first, top, span(2).second, bottom}, D(86), kBrowserCreateCommand, nullptr);
    auto* cancel = Button(16, CRect{18 * W / 26, top, 22 * W / 26, bottom}, D(1), UM_CANCEL, nullptr);
    for (CPushButton* b : {again, join, create, cancel}) AddChild(b);
    // Join stays disabled until FillServerList has found a server. The join command and the double
    // click test this same flag.
    join->ModifyFlags(VOF_ENABLED, 0);
    again->LinkRight(join);
    join->LinkRight(create);
    create->LinkRight(cancel);
}

// The call to GetActiveServers lasts as long as the search, while the pump keeps window messages
// moving. The dialog can therefore be cancelled, told to search again or destroyed before the call
// returns. searching_ turns away a second search inside the first.
void CServerBrowserDialog::Search() {
    if (searching_ || closed_) return;
    searching_ = true;
    stopAsked_ = false;
    CMainWindow* window = Window();
    // The lambda and the code after the search hold their own reference, so the flag can still be
    // read when the dialog itself no longer exists.
    const std::shared_ptr<bool> alive = alive_;
    // One message at a time while the transport waits: the stop button,
    // Esc or a quit reach the window; a cancel or a quit ends the search.
    const auto pump = [this, window, alive]() -> int {
        if (!window) return 1;
        // The order matters: handling messages may destroy the dialog, so *alive has to be tested
        // before closed_ and stopAsked_, which are members. A result of 0 ends the search.
        if (!PumpWaitPass(*window) || !*alive || window->IsDestroyed()) return 0;
        return closed_ || stopAsked_ ? 0 : 1;
    };
    SessionEntry* servers = nullptr;
    int count = 0;
    g_transport.GetActiveServers(&servers, &count, pump, SearchBudget(g_transport.GetConnectionType()));
    // A destroyed dialog returns without touching a member. One that was closed but still exists
    // stores the result below, then skips the player queries and the done message.
    if (!*alive) return;
    searching_ = false;
    record_->servers = servers;
    record_->serverCount = count;
    if (closed_) return;
    BuildPlayerLists();
    Post(kBrowserSearchDone);
}

// Sorts the transport's session array in place and only then asks for the players, so
// playerLists_[i] belongs to servers[i] and to row i of the server list. Sorting later would show
// players under the wrong game.
void CServerBrowserDialog::BuildPlayerLists() {
    playerLists_.clear();
    SessionEntry* servers = record_->servers;
    const int count = servers ? record_->serverCount : 0;
    const std::string own = OwnGameName();
    std::sort(servers, servers + count,
              [&own](const SessionEntry& a, const SessionEntry& b) { return CompareServerEntries(a, b, own); });
    for (int i = 0; i < count; ++i) {
        PlayerNameEntry* names = nullptr;
        int n = 0;
        g_transport.GetSessionPlayers(&servers[i], &names, &n);
        std::vector<std::string> list;
        for (int k = 0; names && k < n; ++k) list.push_back(Text(names[k].name, sizeof names[k].name));
        playerLists_.push_back(std::move(list));
    }
}

void CServerBrowserDialog::FillServerList() {
    auto* list = dynamic_cast<CTextList*>(FindChild(kServerListId));
    if (!list) return;
    // The same game stays selected when it is still there.
    std::string remembered;
    // The name must be read before the rows are deleted, as selected_ still refers to the old
    // list. Row numbers mean nothing after a new search: a game that was in row 2 may now be in
    // row 0.
    if (selected_ >= 0 && selected_ < list->GetItemCount()) remembered = list->GetItemText(selected_);
    while (list->GetItemCount() > 0) list->DeleteItem(0);
    selected_ = 0;
    bool found = false;
    for (int i = 0; i < record_->serverCount; ++i) {
        const std::string name = Text(record_->servers[i].name, sizeof record_->servers[i].name);
        list->AppendItem(name.c_str());
        // Of several games with the same name the first is taken. If the remembered game is gone,
        // selected_ stays 0, the top row.
        if (!found && !remembered.empty() && name == remembered) selected_ = i, found = true;
    }
    list->SetCurIndex(record_->serverCount > 0 ? selected_ : -1);
    if (CVisualObject* join = FindChild(kJoinId)) {
        join->ModifyFlags(VOF_ENABLED, record_->serverCount > 0);
        // The button is also released when it is disabled, so that it is not left looking pressed.
        if (record_->serverCount == 0)
            if (auto* button = dynamic_cast<CPushButton*>(join)) button->SetPressed(0);
        join->Update();
    }
    list->Update();
}

void CServerBrowserDialog::FillPlayerList() {
    auto* list = dynamic_cast<CTextList*>(FindChild(kPlayerListId));
    if (!list) return;
    while (list->GetItemCount() > 0) list->DeleteItem(0);
    int32_t count = 0;
    // selected_ is 0 even when no server was found, so it is checked against the size first; the
    // player list then stays empty and its bar gets a range of 0.
    if (selected_ >= 0 && selected_ < static_cast<int32_t>(playerLists_.size())) {
        for (const std::string& name : playerLists_[static_cast<size_t>(selected_)]) list->AppendItem(name.c_str());
        count = static_cast<int32_t>(playerLists_[static_cast<size_t>(selected_)].size());
    }
    if (auto* bar = dynamic_cast<CGameScrollBar*>(FindChild(8))) bar->SetRange(0, count);
    list->Update();
}

// With the lists, the results are shown and the dialog stays open for a choice. The small box
// offers no choice: it joins the first server found straight away, or turns into a notice with a
// Cancel button.
void CServerBrowserDialog::SearchFinished() {
    if (!SmallBox()) {
        FillServerList();
        FillPlayerList();
        record_->selectedServer = selected_;
        return;
    }
    m_rect = savedRect_;
    record_->playerName = PlayerNetworkName();
    record_->chosenServer = kFirstServer;
    if (record_->serverCount > 0) {
        // Leave closes the dialog and fills g_joinProfile before the command is posted. Since
        // closed_ is set by then, the command would be ignored if it came back to this dialog.
        Leave(kBrowserJoinCommand);
        Post(kBrowserJoinCommand);
        return;
    }
    // The search is over, so the stop button is replaced by one that sends UM_CANCEL and takes the
    // player back.
    DeleteAllChildren();
    m_rect = {0, 0, 380, 196};
    CenterOnScreen();
    const int32_t W = m_rect.Width(), H = m_rect.Height();
    AddChild(Label(1, CRect{40, 48, 220, 74}, D(124)));
    AddChild(Button(2, CRect{W / 2 - 48, H / 2 + 12, W / 2 + 48, H / 2 + 36}, D(1), UM_CANCEL, nullptr));
    if (GetParent()) GetParent()->Update();
    Update();
}

// Closes with a join or a create: the session the client driver will join.
void CServerBrowserDialog::Leave(uint32_t result) {
    record_->playerName = PlayerNetworkName();
    if (!SmallBox()) {
        auto* list = dynamic_cast<CTextList*>(FindChild(kServerListId));
        // With no row selected, the index -1 becomes server 0. For the small box SearchFinished
        // has already stored kFirstServer.
        record_->chosenServer = list ? std::max(list->GetCurIndex(), 0) : 0;
    }
    // The profile receives the address of an entry in the transport's array, not a copy made here,
    // so that array has to stay in place until the join is done. The bounds test leaves the
    // profile alone when no server was found; a create does not touch it.
    if (result == kBrowserJoinCommand && record_->servers && record_->chosenServer < record_->serverCount) {
        g_joinProfile.session = &record_->servers[record_->chosenServer];
        g_joinProfile.name = record_->playerName;
    }
    // Set before the frame closes, so a further join, create or cancel arriving meanwhile is
    // refused, and a search still waiting ends through its pump.
    closed_ = true;
    CFramedDialog::OnMessage(UM_OK, 0, 0);
    // Written after the frame has handled UM_OK, so that the join or create command is what stands
    // as the result.
    m_nResult = static_cast<int32_t>(result);
    playerLists_.clear();
}

int CServerBrowserDialog::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
        case kBrowserSearchCommand:
            if (!m_bShown) return 0;
            Search();
            return 1;
        case kBrowserSearchDone:
            if (!m_bShown || closed_) return 0;
            SearchFinished();
            return 1;
        case UM_VALUE_CHANGED:
            // Only a change in the server list selects other players to show; changes from other
            // children go on to the frame.
            if (wParam != static_cast<uintptr_t>(kServerListId)) break;
            selected_ = lParam < 0 ? 0 : static_cast<int32_t>(lParam);
            FillPlayerList();
            return 1;
        case kBrowserCreateCommand:
        case kBrowserJoinCommand:
            if (!m_bShown || closed_) return 0;
            // A join asked for while the list is empty is swallowed here. The small box has no
            // Join button to test, and creating a game needs no server.
            if (msg == kBrowserJoinCommand && !SmallBox()) {
                CVisualObject* join = FindChild(kJoinId);
                if (!join || !join->TestFlags(VOF_ENABLED)) return 1;
            }
            Leave(msg);
            return 1;
        case UM_LIST_DBLCLK: {
            CVisualObject* join = FindChild(kJoinId);
            if (m_bShown && !closed_ && join && join->TestFlags(VOF_ENABLED)) Leave(kBrowserJoinCommand);
            return 1;
        }
        case UM_CANCEL: {
            if (!m_bShown || closed_) return 0;
            // The pump in Search reads closed_, so cancelling during a search also ends the wait.
            closed_ = true;
            const int r = CFramedDialog::OnMessage(UM_CANCEL, 0, 0);
            if (CMainWindow* window = Window()) window->screenFlags = 0;
            // Read before Disconnect, so the dialog to go back to is chosen by the connection that
            // was being searched, whatever the transport reports afterwards.
            const int type = g_transport.GetConnectionType();
            g_transport.Disconnect();
            Post(type == kProviderModem                ? UM_CONNECTION_DIALOG
                 : type == kProviderSerial             ? UM_COM_PORT_DIALOG
                 : type == kProviderDirectPlayTcp ? UM_CONNECT_DIALOG
                                                       : UM_PROTOCOL_DIALOG);
            playerLists_.clear();
            return r;
        }
        case kBrowserStopCommand:
            // The pump returns 0 for this flag when the transport next calls it. The dialog stays
            // open, and the search finishes along its usual path.
            stopAsked_ = true;
            g_transport.SetWakeEvent();
            return 1;
        default: break;
    }
    return CFramedDialog::OnMessage(msg, wParam, lParam);
}

int CServerBrowserDialog::OnKeyDown(uint32_t key) {
    // Esc means stop here, not cancel: it ends the wait but does not close the dialog.
    if (key == VK_ESCAPE) return OnMessage(kBrowserStopCommand, 0, 0);
    return CFramedDialog::OnKeyDown(key);
}

// ---- the serial port ---------------------------------------------------------------------

CComPortDialog::CComPortDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                               CSerialSettings* settings)
    : CFramedDialog(id, left, top, right, bottom, nullptr), settings_(settings) {}

const std::vector<int32_t>& CComPortDialog::Speeds() {
    static const std::vector<int32_t> kSpeeds = {14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
    return kSpeeds;
}

namespace {

constexpr int32_t kPortBox = 1, kSpeedBox = 2, kStopBox = 3, kParityBox = 4, kFlowBox = 5;
constexpr int kParityLines[4] = {94, 95, 96, 97};
constexpr int kFlowLines[5] = {103, 104, 101, 102, 105};
constexpr int kStopLines[3] = {98, 99, 100};

// GetData is given no size, so the buffer must have the full dialog text size. It starts zeroed,
// so a missing control reads as an empty string.
std::string BoxText(CVisualObject* box) {
    char buffer[CEditField::kDialogTextSize] = {};
    if (box) box->GetData(buffer);
    return buffer;
}

// The index of the text among the lines, -1 for none.
template <size_t N>
int LineIndex(const std::string& text, const int (&lines)[N]) {
    // The match is on the caption itself, so the captions in one array must differ: two equal ones
    // would both be read back as the first.
    for (size_t i = 0; i < N; ++i)
        if (text == D(lines[i])) return static_cast<int>(i);
    return -1;
}

}  // namespace

ConnectionParams CComPortDialog::EntryFor(const CSerialSettings& s) {
    // Starts zeroed, so fields not filled below are 0. Port 2 at 19200 gives the name "COM2",
    // comPort 2 and baudRate 19200. Stop bits, parity and flow control are passed as list
    // positions: stopBits 0 is the first choice in the box, not a count of bits.
    ConnectionParams entry{};
    std::snprintf(entry.name, sizeof entry.name, "COM%d", s.port);
    entry.comPort = static_cast<uint32_t>(s.port);
    entry.baudRate = static_cast<uint32_t>(s.speed);
    entry.stopBits = static_cast<uint32_t>(s.stopBits);
    entry.parity = static_cast<uint32_t>(s.parity);
    entry.flowControl = static_cast<uint32_t>(s.flowControl);
    return entry;
}

void CComPortDialog::OnCreate() {
    const int32_t W = m_rect.Width();
    AddChild(Label(-1, CRect{40, 20, W - 40, 44}, D(148), kAlignCentre));
    // The labels start at 56, 96, 136, 176 and 216, the same tops as the five boxes made below;
    // moving a box means moving its label too.
    for (int i = 0; i < 5; ++i) AddChild(Label(30 + i, CRect{40, 56 + 40 * i, 208, 80 + 40 * i}, D(106 + i)));
    const CSerialSettings& s = *settings_;
    const auto box = [this, W](int32_t id, int32_t top, int32_t bottom, int hint) {
        auto* b = new CGameComboBox(id, 228, top, W - 44, bottom, D(hint));
        AddChild(b);
        return b;
    };
    CGameComboBox* port = box(kPortBox, 56, 176, 111);
    for (const char* name : {"COM1", "COM2", "COM3", "COM4"}) port->AddString(name);
    // Ports count from 1 and rows from 0: port 3 selects row 2. A stored 9 is clamped to row 3,
    // which is COM4.
    port->SetCurSel(std::clamp(s.port - 1, 0, 3));
    CGameComboBox* speed = box(kSpeedBox, 96, 288, 112);
    for (int32_t v : Speeds()) speed->AddString(std::to_string(v).c_str());
    const auto found = std::find(Speeds().begin(), Speeds().end(), s.speed);
    // A speed that is not in the list selects the first one, 14400. ReadControls takes its values
    // from the boxes, so connecting or hosting then stores 14400 in the settings.
    speed->SetCurSel(found == Speeds().end() ? 0 : static_cast<int32_t>(found - Speeds().begin()));
    CGameComboBox* parity = box(kParityBox, 136, 256, 113);
    for (int line : kParityLines) parity->AddString(D(line));
    parity->SetCurSel(std::clamp(s.parity, 0, 3));
    CGameComboBox* flow = box(kFlowBox, 176, 296, 114);
    for (int line : kFlowLines) flow->AddString(D(line));
    flow->SetCurSel(std::clamp(s.flowControl, 0, 4));
    CGameComboBox* stop = box(kStopBox, 216, 288, 115);
    for (int line : kStopLines) stop->AddString(D(line));
    stop->SetCurSel(std::clamp(s.stopBits, 0, 2));

    CPushButton* previous = nullptr;
    const struct {
        int32_t id;
        int caption;
        uint32_t command;
        int hint;
    } kButtons[] = {{10, 122, kSerialConnectCommand, 128},
                    {11, 123, kSerialHostCommand, 129},
                    {12, 130, kSerialUndoCommand, 131},
                    {13, 1, UM_CANCEL, -1}};
    // The buttons stand 30 pixels apart, at 272, 302, 332 and 362, and each is linked downward to
    // the one after it. A hint of -1 in the table means the button has none.
    int32_t y = 272;
    for (const auto& b : kButtons) {
        auto* button = Button(b.id, CRect{60, y, 321, y + 24}, D(b.caption), b.command, b.hint < 0 ? nullptr : D(b.hint));
        AddChild(button);
        if (previous) previous->LinkDown(button);
        previous = button;
        y += 30;
    }
}

// Takes the settings from the text shown in the boxes. A text that cannot be understood leaves its
// setting as it was, so the result is a mix of new and former values rather than an error.
void CComPortDialog::ReadControls() {
    CSerialSettings& s = *settings_;
    const std::string port = BoxText(FindChild(kPortBox));
    if (port.size() > 3) {
        // Skips the three letters of "COM", so "COM3" gives 3; the length test above makes sure
        // that something follows them.
        const int n = std::atoi(port.c_str() + 3);
        if (n >= 1 && n <= 4) s.port = n;
    }
    const std::string speed = BoxText(FindChild(kSpeedBox));
    if (const int v = std::atoi(speed.c_str()); v > 0) s.speed = v;
    if (const int i = LineIndex(BoxText(FindChild(kStopBox)), kStopLines); i >= 0) s.stopBits = i;
    if (const int i = LineIndex(BoxText(FindChild(kParityBox)), kParityLines); i >= 0) s.parity = i;
    if (const int i = LineIndex(BoxText(FindChild(kFlowBox)), kFlowLines); i >= 0) s.flowControl = i;
}

int CComPortDialog::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
        case kSerialConnectCommand: {
            if (!m_bShown) return 0;
            ReadControls();
            const ConnectionParams entry = EntryFor(*settings_);
            // When the transport refuses, the dialog stays open for another try, with the settings
            // already stored by ReadControls.
            if (!g_transport.PrepareForConnect("", &entry)) return 1;
            Post(UM_SERVER_BROWSER);
            return CFramedDialog::OnMessage(UM_OK, 0, 0);
        }
        case kSerialHostCommand: {
            if (!m_bShown) return 0;
            ReadControls();
            g_hostEntry = EntryFor(*settings_);
            // The server is started while the dialog is still open, so a failure simply leaves the
            // player here. UM_HOST_GAME_SERIAL is posted only once the server runs.
            if (!g_transport.StartServer(2, PlayerNetworkName().c_str(), &g_hostEntry)) return 1;
            const int r = CFramedDialog::OnMessage(UM_OK, 0, 0);
            Post(UM_HOST_GAME_SERIAL);
            return r;
        }
        case kSerialUndoCommand: {
            if (!m_bShown) return 0;
            // The boxes do not write to the settings until Connect or Host, so rebuilding them
            // from the settings drops the changes made since. The undo button is rebuilt as well
            // and has to be given the focus again.
            DeleteAllChildren();
            OnCreate();
            if (CVisualObject* undo = FindChild(12)) SetFocusChild(undo, 0);
            Update();
            return 1;
        }
        case UM_CANCEL: return m_bShown ? BackToProviders(*this) : 0;
        default: break;
    }
    return CFramedDialog::OnMessage(msg, wParam, lParam);
}

// ---- the modem ----------------------------------------------------------------------------

CConnectionList::CConnectionList(int32_t id, const CRect& rect, std::vector<std::string>* numbers,
                                 int32_t scrollBarId, const char* hint)
    : CTextList(id, rect, g_font1, g_DefaultTextColors, 0, scrollBarId, hint), numbers_(numbers) {}

// Del removes the row from the list and the same index from the phone book, which works because
// OnCreate fills the list in the book's order. The book belongs to the caller, so the number is
// gone even if the dialog is cancelled afterwards.
int CConnectionList::OnKeyDown(uint32_t key) {
    if (key != VK_DELETE || !(m_nFlags & VOF_FOCUSED)) return CTextList::OnKeyDown(key);
    const int32_t row = m_nCurrent;
    if (row < 0 || row >= GetItemCount()) return 1;
    DeleteItem(row);
    if (numbers_ && row < static_cast<int32_t>(numbers_->size())) numbers_->erase(numbers_->begin() + row);
    // The selection stays in place, on the number that moved up, or goes to the new last row.
    // Deleting row 2 of 3 selects row 1; deleting the only row gives -1.
    m_nCurrent = std::min(row, GetItemCount() - 1);
    if (m_nCurrent != 0) SetBarRange(m_nCurrent, GetItemCount());
    Update();
    return 1;
}

CConnectionDialog::CConnectionDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                     std::vector<std::string>* numbers, std::string* current)
    : CFramedDialog(id, left, top, right, bottom, nullptr), numbers_(numbers), current_(current) {}

// A new number goes to the front, where OnCreate finds it for the number field. One already in the
// book keeps its place. The texts must match exactly, so the same number written with and without
// a dash makes two entries.
void CConnectionDialog::RememberNumber(std::vector<std::string>& book, const std::string& number) {
    if (std::find(book.begin(), book.end(), number) == book.end()) book.insert(book.begin(), number);
}

void CConnectionDialog::OnCreate() {
    const int32_t W = m_rect.Width(), H = m_rect.Height(), w = W / 3;
    g_transport.GetComPorts(&devices_, &deviceCount_);
    AddChild(Label(-1, CRect{40, 20, W - 40, 44}, D(147), kAlignCentre));
    auto* book = new CConnectionList(1, CRect{40, 80, w + 40, H - 64}, numbers_, 2, D(90));
    for (const std::string& n : *numbers_) book->AppendItem(n.c_str());
    AddChild(book);
    const CRect br = book->GetRect();
    AddChild(new CGameScrollBar(2, CRect{br.right, br.top, br.right + 24, br.bottom}, nullptr));
    auto* bookLabel = Label(4, CRect{br.left + 10, br.top - 30, br.right + 10, br.top - 10}, D(92), kAlignCentre);
    AddChild(bookLabel);
    book->SetLabel(bookLabel);
    // The right-hand column starts past the book's 24-pixel bar and a gap of 48. For W = 640, w is
    // 213 and the book covers 40 to 253, so the number field runs from 325 to 596.
    const int32_t left = br.right + 24 + 48;
    AddChild(Label(-2, CRect{left, br.top - 30, 3 * w + br.right + 24, br.top - 10}, D(152)));
    auto* number = new CEditField(3, CRect{left, br.top, 3 * w / 2 + br.right + 24, br.top + 24}, g_font1,
                                  g_DefaultTextColors, D(91));
    AddChild(number);
    const CRect nr = number->GetRect();
    auto* modems = new CTextList(7, CRect{nr.left, nr.bottom + 4, nr.right, nr.bottom + 52}, g_font1,
                                 g_DefaultTextColors, 0, 8, D(93));
    for (int i = 0; devices_ && i < deviceCount_; ++i) modems->AppendItem(Text(devices_[i].name, 256).c_str());
    if (deviceCount_ > 0) modems->SetCurIndex(0);
    AddChild(modems);
    const CRect mr = modems->GetRect();
    AddChild(new CGameScrollBar(8, CRect{mr.right, mr.top, mr.right + 24, mr.bottom}, nullptr));
    int32_t y = mr.bottom + 4;
    auto* dial = Button(10, CRect{nr.left, y, nr.right, y + 24}, D(120), kModemDialCommand, D(126));
    y += 28;
    auto* answer = Button(11, CRect{nr.left, y, nr.right, y + 24}, D(121), kModemAnswerCommand, D(127));
    y += 28;
    auto* cancel = Button(12, CRect{nr.left, y, nr.right, y + 24}, D(1), UM_CANCEL, nullptr);
    for (CPushButton* b : {dial, answer, cancel}) AddChild(b);
    // Dial starts disabled and is enabled at once when the book supplies a number. Otherwise the
    // first UM_VALUE_CHANGED from the book or the number field enables it.
    dial->ModifyFlags(VOF_ENABLED, 0);
    if (!numbers_->empty()) {
        number->SetData(numbers_->front().c_str());
        dial->ModifyFlags(VOF_ENABLED, 1);
    }
}

int CConnectionDialog::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    CVisualObject* dial = FindChild(10);
    switch (msg) {
        case UM_VALUE_CHANGED:
            // Child 1 is the phone book and child 3 the number field. Choosing a book row copies
            // its number into the field, while a change in the field itself only enables Dial. The
            // number is not checked until it is dialled.
            if (wParam == 1) {
                auto* book = dynamic_cast<CTextList*>(FindChild(1));
                if (CVisualObject* number = FindChild(3)) {
                    number->SetData(lParam >= 0 && book ? book->GetItemText(static_cast<int32_t>(lParam)) : "");
                    number->Update();
                }
            } else if (wParam != 3) {
                break;
            }
            if (dial) dial->ModifyFlags(VOF_ENABLED, 1);
            return 1;
        case UM_LIST_DBLCLK:
            // The order of the two messages counts: the first puts the chosen number in the field,
            // the second dials what the field holds. The other way round, the former number would
            // be dialled.
            Post(UM_VALUE_CHANGED, wParam, lParam);
            Post(kModemDialCommand);
            return 1;
        case kModemDialCommand: {
            if (!m_bShown || !dial || !dial->TestFlags(VOF_ENABLED)) return 1;
            const std::string number = BoxText(FindChild(3));
            if (!IsValidPhoneNumber(number)) {
                Log(LogLevel::Warning, "modem: \"" + number + "\" is no phone number");
                return 1;
            }
            // The number is kept and added to the book before the transport is asked, so it need
            // not be typed again if the connection cannot be prepared.
            if (current_) *current_ = number;
            RememberNumber(*numbers_, number);
            auto* modems = dynamic_cast<CTextList*>(FindChild(7));
            const int32_t row = modems ? modems->GetCurIndex() : -1;
            // Without a selected modem the entry stays zeroed and is passed on like that.
            ConnectionParams entry{};
            if (row >= 0 && row < deviceCount_) entry = devices_[row];
            if (!g_transport.PrepareForConnect(number.c_str(), &entry)) return 1;
            Post(UM_SERVER_BROWSER);
            return CFramedDialog::OnMessage(UM_OK, 0, 0);
        }
        case kModemAnswerCommand: {
            if (!m_bShown) return 1;
            auto* modems = dynamic_cast<CTextList*>(FindChild(7));
            const int32_t row = modems ? modems->GetCurIndex() : -1;
            g_hostEntry = ConnectionParams{};
            if (row >= 0 && row < deviceCount_) g_hostEntry = devices_[row];
            // Unlike the serial dialog, this one closes before the server starts, so the modem
            // must be copied into g_hostEntry first. After a failure the player sees a message,
            // and the dialog is opened anew by posting UM_CONNECTION_DIALOG.
            const int r = CFramedDialog::OnMessage(UM_OK, 0, 0);
            if (!g_transport.StartServer(2, PlayerNetworkName().c_str(), &g_hostEntry)) {
                ShowFailure(kHostFailedLine);
                Post(UM_CONNECTION_DIALOG);
            } else {
                Post(UM_HOST_GAME);
            }
            return r;
        }
        case UM_CANCEL: return m_bShown ? BackToProviders(*this) : 0;
        default: break;
    }
    return CFramedDialog::OnMessage(msg, wParam, lParam);
}

// ---- the address ----------------------------------------------------------------------------

CConnectDialog::CConnectDialog(int32_t id, const CRect& rect, std::string* lastAddress)
    : CStdDialog(id, rect, nullptr, D(116), 1, D(149)), last_(lastAddress) {}

CVisualObject* CConnectDialog::BuildContent(const void*, const CRect& rect) {
    auto* field = new CEditField(2, CRect{rect.left, rect.top, rect.right, rect.top + 24}, g_font1,
                                 g_DefaultTextColors, D(117));
    field->SetData(last_ ? last_->c_str() : "");
    AddChild(field);
    return field;
}

void CConnectDialog::OnResult(uint32_t command) {
    if (command != UM_OK) {
        g_transport.Disconnect();
        Post(UM_PROTOCOL_DIALOG);
        return;
    }
    const std::string typed = BoxText(FindChild(2));
    // The text is remembered as typed, port included, and before the connection is tried, so it is
    // offered again after a failure.
    if (last_) *last_ = typed;
    // "host:port" names a port of its own for the search and the game.
    std::string address = typed;
    // "myhost:4000" sets port 4000 and leaves "myhost" as the address. With "myhost:70000" or
    // "myhost:abc" the number is out of range or 0, so the ports stay as they were and the whole
    // text is used as the address.
    if (const size_t colon = typed.rfind(':'); colon != std::string::npos) {
        const long port = std::strtol(typed.c_str() + colon + 1, nullptr, 10);
        if (port > 0 && port <= 65535) {
            g_transport.SetPorts(static_cast<uint16_t>(port), CLlDriver::kStatusPort);
            address = typed.substr(0, colon);
        }
    }
    if (g_transport.PrepareForConnect(address.c_str(), nullptr)) {
        Post(UM_SERVER_BROWSER);
        return;
    }
    // The dialog has closed: the player is told, and chooses again.
    ShowFailure(kHostFailedLine);
    Post(UM_PROTOCOL_DIALOG);
}

}  // namespace shell
