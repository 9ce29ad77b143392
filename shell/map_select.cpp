/*
 * Gathers the network maps, chat lines and players shown before a game starts, and hands the
 * caller the file name of the chosen map. A worker thread reads the map headers and posts each
 * listed record as a raw pointer in UM_MAP_FOUND; the dialog takes it over on the main thread and
 * appends one row for it. The record vector and the rows of the map list grow in step, so one
 * index serves both, and the marked map is such an index, which the list reads through a pointer.
 * The controls are created before the scan starts, because found maps are added to them by id.
 * Each way of closing that the dialog handles stops the worker first.
 */
#include "shell/map_select.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>

#include "client/effects/message_log.h"
#include "client/view/game_view.h"
#include "media/font.h"
#include "media/interface_pictures.h"
#include "media/mouse_pointer.h"
#include "media/primitives.h"
#include "media/surface_view.h"
#include "media/text_colors.h"
#include "media/unit_registry.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "resources/text_table.h"
#include "server/game_server.h"
#include "shell/main_window.h"
#include "shell/saved_games.h"
#include "ui/toolkit/draw_util.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/scroll_bar.h"
#include "ui/toolkit/ui_host.h"
#include "world/player.h"
#include "worldmap/cplayer.h"
#include "worldmap/map_header.h"

namespace shell {
namespace {

using namespace platform;

constexpr int32_t kAlignCentre = 2;
constexpr int32_t kMapListId = 1, kChatListId = 3, kChatFieldId = 4, kPlayerListId = 5;
constexpr int32_t kMapBarId = 10, kChatBarId = 11, kPlayerBarId = 12;
constexpr int32_t kOkId = 20, kCancelId = 21;
constexpr int32_t kTitleId = 25, kMapsLabelId = 26, kChatLabelId = 27, kPlayersLabelId = 28;
// The tiles around a map that nobody walks on.
constexpr int32_t kBorderTiles = 16;
// The view's players from this index on are the humans of the game.
constexpr size_t kFirstHumanPlayer = 16;
// Columns of a map row, from the row's left.
constexpr int32_t kColumns[4] = {30, 300, 390, 420};
constexpr int kWorkerNice = 19;

const char* D(int n) { return g_dialogsText.GetLine(n); }

// Bytes from 128 up count as printable whatever the locale, since Cyrillic letters of code page
// 1251 lie there. The cast matters: std::isprint is undefined for a negative char. A text of
// blanks passes, an empty one does not.
bool HasPrintable(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 128 || std::isprint(u);
    });
}

// Null when the main window is of another class, so callers test the result before use.
CMainWindow* Window() { return dynamic_cast<CMainWindow*>(&UiMainWindow()); }

}  // namespace

// ---- the header and the row -------------------------------------------------------

bool ReadMapHeader(const std::string& folder, CMapInfo& info) {
    MapHeaderInfo header;
    std::string why;
    // The caller sets info.fileName beforehand; on failure the other fields keep their defaults.
    if (!ReadMapHeaderFile(folder + "/" + info.fileName, header, why)) {
        Log(LogLevel::Warning, "map " + info.fileName + " skipped: " + why);
        return false;
    }
    info.width = header.width;
    info.height = header.height;
    info.title = header.name;
    info.players = header.players;
    info.secondValue = header.secondValue;
    info.description = header.description;
    std::replace(info.description.begin(), info.description.end(), '\n', '#');
    // A map for one player is refused without a log line, although info has been filled by then.
    return info.players > 1;
}

// The order matters: the title is settled first because an unprintable description borrows it, and
// both are tested before conversion. Run it once per record, as a second run would convert bytes
// that are already in code page 866.
void PrepareMapTexts(CMapInfo& info) {
    if (!HasPrintable(info.title)) info.title = info.fileName;
    if (!HasPrintable(info.description)) info.description = info.title;
    info.title = Cp1251ToCp866(info.title);
    info.description = Cp1251ToCp866(info.description);
}

std::string MapRowText(const CMapInfo& info) {
    char buffer[160];
    // A map of 144 by 144 tiles for 8 players with second value 3 gives "#128x128#8#3". The title
    // is joined outside the buffer, so its length is not bound by the 160 bytes.
    std::snprintf(buffer, sizeof buffer, "#%dx%d#%d#%d", info.width - kBorderTiles, info.height - kBorderTiles,
                  info.players, info.secondValue);
    return info.title + buffer;
}

// ---- the worker ----------------------------------------------------------------------

bool CMapScanner::Start(std::string folder, Found found) {
    // An earlier worker has to be gone before the counter and the thread object are used again.
    // The folder and the callback are moved into the thread's closure, so they live as long as the
    // scan does.
    Stop();
    stop_.Reset();
    examined_ = 0;
    return thread_.Start([this, folder = std::move(folder), found = std::move(found)] { Scan(folder, found); });
}

void CMapScanner::Stop() {
    // The signal is taken back after the join. Resetting it earlier could hide it from a worker
    // that has not polled yet, and the join would then last until the end of the folder.
    stop_.Set();
    thread_.Join();
    stop_.Reset();
}

void ScanMapFolder(const std::string& folder, const std::function<void(CMapInfo*)>& found,
                   const std::function<bool(size_t examined)>& next) {
    size_t examined = 0;
    for (const DirEntry& entry : ListDirectoryNames(folder + "/*.alm")) {
        if (!entry.isDirectory) {
            // The unique_ptr frees the record of a file that is damaged or not listed; a listed
            // one is released to the receiver.
            auto info = std::make_unique<CMapInfo>();
            info->fileName = entry.name;
            if (ReadMapHeader(folder, *info)) {
                PrepareMapTexts(*info);
                // From here on the record is the receiver's.
                found(info.release());
            }
            // Refused files count too, but directories do not. For a directory, a damaged file and
            // a good map, next hears 0, 1 and 2, while found is called once.
            ++examined;
        }
        if (!next(examined)) return;
    }
}

// On Linux a nice value belongs to a single thread, so giving setpriority the thread id slows the
// worker and leaves the main thread alone.
void CMapScanner::Scan(const std::string& folder, const Found& found) {
    // Behind the main thread on a busy core: the screen keeps drawing.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWorkerNice);
    ScanMapFolder(folder, found, [this](size_t examined) {
        examined_ = examined;
        // A wait of zero merely polls the event, so a stop takes effect between two entries and
        // not in the middle of a file.
        return !stop_.Wait(0);
    });
}

// ---- the lists -------------------------------------------------------------------------

CMapList::CMapList(int32_t id, const CRect& rect, const std::vector<CMapInfo*>* maps, const int32_t* chosen,
                   int32_t scrollBarId, const char* hint)
    : CTextList(id, rect, g_font1, g_DefaultTextColors, 0, scrollBarId, hint), maps_(maps), chosen_(chosen) {}

void CMapList::DrawItem(int32_t i, int32_t x, int32_t y, const uint16_t* colors) {
    if (!IsValidIndex(i) || !m_pFont) return;
    ClipRect saved;
    GetClipRect(&saved);
    const int32_t right = ScreenRect().right - 6;
    // The row is cut to its own height and to 6 pixels short of the list's right edge, and kept
    // within the clip that was set before. That earlier clip is put back at the end, so nothing
    // between may return early.
    SetClipRectLTRB(std::max(x, saved.left), std::max(y, saved.top), std::min(right, saved.right),
                    std::min(y + m_nFontHeight + 2, saved.bottom));
    // The mark is drawn at the row's left edge; the title starts 30 pixels further in, which
    // leaves it room.
    if (chosen_ && i == *chosen_ && g_pServerPicture && g_pServerPicture->IsLoaded())
        g_pServerPicture->DrawPartKeyed(x, y, {0, 0, g_pServerPicture->GetFrameWidth(0),
                                               g_pServerPicture->GetFrameHeight(0)});
    const std::string& row = m_items[static_cast<size_t>(i)];
    size_t start = 0;
    // Splits what MapRowText joined: "Island#128x128#8#3" puts "Island" at x + 30, "128x128" at x
    // + 300, "8" at x + 390 and "3" at x + 420. The last column takes the whole rest, and a row
    // with fewer marks ends early.
    for (int32_t column = 0; column < 4 && start <= row.size(); ++column) {
        const size_t hash = column < 3 ? row.find('#', start) : std::string::npos;
        const std::string part = row.substr(start, hash == std::string::npos ? std::string::npos : hash - start);
        m_pFont->DrawShadowed(x + kColumns[column], y, part.c_str(), 0, colors, 1);
        if (hash == std::string::npos) break;
        start = hash + 1;
    }
    SetClipRect(&saved);
}

const char* CMapList::HintAt(int32_t screenX, int32_t screenY) const {
    const int32_t dx = screenX - ScreenRect().left;
    if (dx < kColumns[1]) {
        const int32_t r = ItemFromY(screenY);
        if (r < 0 || r >= m_nPageLines) return nullptr;
        const int32_t row = m_nFirst + r;
        if (!maps_ || row >= GetItemCount() || row >= static_cast<int32_t>(maps_->size())) return nullptr;
        // The pointer leads into the record's own string and holds as long as the dialog keeps
        // that record.
        return (*maps_)[static_cast<size_t>(row)]->description.c_str();
    }
    if (dx < kColumns[2]) return D(134);
    if (dx < kColumns[3]) return D(135);
    return D(136);
}

const char* CMapList::GetText() { return HintAt(g_mousePointer.GetX(), g_mousePointer.GetY()); }

// Each row gets its ramp at the same index, so rows should come in through here. A null ramp
// stands for the list's normal colours.
void CColorTextList::AddRow(const std::string& text, const uint16_t* ramp) {
    AppendItem(text.c_str());
    ramps_.push_back(ramp);
}

// Rows and ramps go together; ramps left behind would colour the next rows added.
void CColorTextList::Clear() {
    m_items.clear();
    ramps_.clear();
    m_nCurrent = -1;
    m_nFirst = 0;
}

void CColorTextList::DrawItem(int32_t i, int32_t x, int32_t y, const uint16_t* colors) {
    const auto row = static_cast<size_t>(i);
    // The size test covers rows appended without a ramp, which fall back to the colours passed in.
    CTextList::DrawItem(i, x, y, row < ramps_.size() && ramps_[row] ? ramps_[row] : colors);
}

int CChatInputField::OnKeyDown(uint32_t key) {
    if (key != VK_RETURN || !(m_nFlags & VOF_FOCUSED)) return CEditField::OnKeyDown(key);
    // Copied before SetData empties the field. Enter is used up even when the line is empty or
    // there is no game view, and the field is cleared in those cases too.
    const std::string text = m_strEdit;
    SetData("");
    Update();
    CMainWindow* window = Window();
    if (!text.empty() && window && window->gameView) window->gameView->SendChat(text.c_str(), 0);
    return 1;
}

void FollowTail(CTextList& list, int32_t lastBefore) {
    if (list.GetCurIndex() != lastBefore) return;
    list.SelectItem(std::min(list.GetFirst() + list.GetPageLines(), list.GetItemCount() - 1));
}

// ---- the dialog ------------------------------------------------------------------------

CMapSelectDialog::CMapSelectDialog(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                   std::string* result)
    : CFramedDialog(id, left, top, right, bottom, nullptr), result_(result) {}

CMapSelectDialog::~CMapSelectDialog() {
    StopScan();
    // AddMap made the dialog the owner of these records, so they are freed here.
    for (CMapInfo* info : maps_) delete info;
}

void CMapSelectDialog::OnCreate() {
    CMainWindow* window = Window();
    // Without a main window of the expected class the choice is allowed; only the client role
    // takes it away.
    mayChoose_ = !window || window->role != NetworkRole::kClient;
    const int32_t W = m_rect.Width(), H = m_rect.Height();
    const auto label = [this](int32_t id, const CRect& r, int line, int32_t align) {
        auto* l = new CLabel(id, r, D(line), g_font1, g_DefaultTextColors, align);
        AddChild(l);
        return l;
    };
    label(kTitleId, CRect{40, 22, W - 40, 56}, 138, kAlignCentre);
    CLabel* mapsLabel = label(kMapsLabelId, CRect{40, 44, W - 40, 68}, 139, 0);
    // The list gets the addresses of maps_ and chosen_, so it sees new maps and a moved mark
    // without being told and needs no more than a repaint.
    auto* maps = new CMapList(kMapListId, CRect{40, 68, W - 64, H / 2}, &maps_, &chosen_, kMapBarId, D(118));
    AddChild(maps);
    maps->SetLabel(mapsLabel);
    const CRect mr = maps->GetRect();
    AddChild(new CGameScrollBar(kMapBarId, CRect{mr.right, mr.top, mr.right + 24, mr.bottom}, nullptr));

    CLabel* chatLabel = label(kChatLabelId, CRect{40, 260, 350, 278}, 140, 0);
    auto* chat = new CChatLogList(kChatListId, CRect{40, 284, 350, 384}, g_font1, g_DefaultTextColors, 0, kChatBarId,
                                  D(132));
    AddChild(chat);
    chat->SetLabel(chatLabel);
    AddChild(new CGameScrollBar(kChatBarId, CRect{350, 284, 374, 384}, nullptr));

    auto* ok = new CPushButton(kOkId, CRect{W / 2 - 120, H - 60, W / 2 - 24, H - 36}, D(0), g_font1, 0,
                               int32_t(UM_OK), 0, nullptr);
    AddChild(ok);
    // Confirm tests this same flag, so on a client a double click on a map does not close the
    // dialog either.
    if (!mayChoose_) ok->ModifyFlags(VOF_ENABLED, 0);
    auto* field = new CChatInputField(kChatFieldId, CRect{40, 396, 350, 420}, g_font1, g_DefaultTextColors, D(133));
    AddChild(field);
    chat->LinkDown(field);

    CLabel* playersLabel = label(kPlayersLabelId, CRect{385, 260, 524, 278}, 141, 0);
    auto* players = new CColorTextList(kPlayerListId, CRect{385, 284, 524, 420}, g_font1, g_DefaultTextColors, 0,
                                       kPlayerBarId, D(137));
    AddChild(players);
    players->SetLabel(playersLabel);
    AddChild(new CGameScrollBar(kPlayerBarId, CRect{524, 284, 548, 420}, nullptr));
    auto* cancel = new CPushButton(kCancelId, CRect{W / 2 + 24, H - 60, W / 2 + 120, H - 36}, D(1), g_font1, 0,
                                   int32_t(UM_CANCEL), 0, nullptr);
    AddChild(cancel);
    ok->LinkRight(cancel);

    IUiMainWindow& main = UiMainWindow();
    // Posted rather than called: view_ is set just below, and FillPlayers needs it when the
    // message is handled.
    main.PostMessage(UM_PLAYERS_CHANGED, 0, 0);
    if (window && window->gameView) {
        // Without a game view both pointers stay null; chat lines are then ignored and the choice
        // is not sent.
        view_ = window->gameView;
        log_ = view_->messageLog;
    }
    chosen_ = 0;
    // A folder given through SetFolder before creation is kept.
    if (folder_.empty()) {
        // The maps are the game's data: in an installed game the start
        // folder is the player's own.
        folder_ = DataFolder();
        if (folder_.empty()) {
            folder_ = StartDirectoryPath("");
            // The last character, taken as the separator, goes because ScanMapFolder adds its own
            // slash. A path of one character, such as "/", stays whole.
            if (folder_.size() > 1) folder_.pop_back();
        }
    }
    // The worker reaches the main loop only through its queue.
    IUiMainWindow* target = &main;
    // The callback runs on the worker, so it captures the main window and not the dialog. The
    // record's address travels in wParam and ownership goes with it to AddMap. If no thread
    // starts, the dialog stays usable with an empty map list.
    if (!scanner_.Start(folder_, [target](CMapInfo* info) {
            target->PostMessage(UM_MAP_FOUND, reinterpret_cast<uintptr_t>(info), 0);
        }))
        Log(LogLevel::Error, "the map list cannot be read: no thread could be started");
}

namespace {
// A static inside a function is built on first use, so the folder can be set or read even while
// other globals are still being initialised.
std::string& DataFolderName() {
    static std::string folder;
    return folder;
}
}  // namespace

void SetDataFolder(std::string folder) { DataFolderName() = std::move(folder); }
const std::string& DataFolder() { return DataFolderName(); }

void CMapSelectDialog::StopScan() { scanner_.Stop(); }

void CMapSelectDialog::AddMap(CMapInfo* info) {
    if (!info) return;
    // Stored before the list is looked up, so the record has an owner even when there is no list.
    maps_.push_back(info);
    auto* list = static_cast<CTextList*>(FindChild(kMapListId));
    if (!list) return;
    list->AppendItem(MapRowText(*info).c_str());
    // The first map to arrive becomes the current row, which gives Confirm something to take
    // without a click.
    if (list->GetCurIndex() < 0) {
        list->SetCurIndex(0);
        OnMapChosen();
    }
    if (auto* bar = dynamic_cast<CGameScrollBar*>(FindChild(kMapBarId)))
        bar->SetRange(list->GetCurIndex(), static_cast<int32_t>(maps_.size()));
    if (m_bShown) list->Update();
}

// Each failed check returns before the scan is stopped, so the dialog stays open and goes on
// filling. The map taken is the list's current row, not chosen_.
bool CMapSelectDialog::Confirm() {
    auto* ok = FindChild(kOkId);
    auto* list = static_cast<CTextList*>(FindChild(kMapListId));
    if (!ok || !(ok->TestFlags(VOF_ENABLED)) || !list) return false;
    const int32_t row = list->GetCurIndex();
    if (row < 0 || row >= static_cast<int32_t>(maps_.size())) return false;
    StopScan();
    if (result_) *result_ = maps_[static_cast<size_t>(row)]->fileName;
    // Goes straight to the base class, because this class's own OnMessage would answer UM_OK by
    // calling Confirm again. The result is written first, so it is in place when the dialog
    // closes.
    CFramedDialog::OnMessage(UM_OK, 0, 0);
    return true;
}

void CMapSelectDialog::AppendChatLine() {
    auto* chat = static_cast<CChatLogList*>(FindChild(kChatListId));
    if (!chat || !log_ || log_->lines.empty()) return;
    if (auto* bar = dynamic_cast<CGameScrollBar*>(FindChild(kChatBarId)))
        bar->SetRange(chat->GetCurIndex(), chat->GetItemCount());
    // Taken before the row is added, since FollowTail compares the current row with the old end.
    // Just the newest line of the log is copied, so each UM_CHAT_SHOWN brings one row.
    const int32_t lastBefore = chat->GetItemCount() - 1;
    const uint16_t* ramp = log_->colours.empty() ? nullptr : log_->colours.back();
    chat->AddRow(log_->lines.back(), ramp);
    FollowTail(*chat, lastBefore);
    if (m_bShown) chat->Update();
}

// Rebuilds the list from nothing on each change, so players who left need no tracking. Empty slots
// in the view are skipped.
void CMapSelectDialog::FillPlayers() {
    auto* list = static_cast<CColorTextList*>(FindChild(kPlayerListId));
    if (!list) return;
    list->Clear();
    bool any = false;
    if (view_)
        for (size_t i = kFirstHumanPlayer; i < view_->players.size(); ++i)
            if (const CPlayer* p = view_->players[i]) {
                // The mask keeps the index within 0 to 15; colour 17, for instance, uses ramp 1.
                list->AddRow(p->name.str(), g_playerTextColours[p->colour & 15]);
                any = true;
            }
    // A dedicated server plays no side of its own, so its view hears of no
    // players: those present are the server's.
    if (!any && g_gameServer && g_playerList)
        for (const Player* p : g_playerList->Players())
            if (!p->isComputer) list->AddRow(p->name.c_str(), g_playerTextColours[p->colour & 15]);
    if (m_bShown) list->Update();
}

int CMapSelectDialog::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
        case UM_OK:
            Confirm();
            return 1;
        case UM_LIST_DBLCLK:
            if (wParam != static_cast<uintptr_t>(kMapListId)) break;
            Confirm();
            return 1;
        case UM_CANCEL:
            StopScan();
            return CFramedDialog::OnMessage(UM_CANCEL, 0, 0);
        // This is how a client's dialog closes with success: it goes to the base class without
        // writing the result. Whoever may choose the map ignores the message.
        case UM_BETWEEN_MISSIONS:
            if (mayChoose_) return 1;
            StopScan();
            return CFramedDialog::OnMessage(UM_OK, 0, 0);
        case UM_CHAT_SHOWN: AppendChatLine(); return 1;
        case UM_PLAYERS_CHANGED: FillPlayers(); return 1;
        case UM_MAP_FOUND: AddMap(reinterpret_cast<CMapInfo*>(wParam)); return 1;
        case UM_VALUE_CHANGED:
        case UM_LIST_RELEASED: {
            if (wParam != static_cast<uintptr_t>(kMapListId)) break;
            // On a client the row may move, but the mark stays where the host's choice put it. A
            // negative row is ignored.
            if (lParam >= 0 && mayChoose_ && lParam < static_cast<intptr_t>(maps_.size())) {
                chosen_ = static_cast<int32_t>(lParam);
                if (auto* list = FindChild(kMapListId)) list->Update();
                // The title is sent, not the row number, because rows follow the directory order
                // of each machine's own folder.
                if (view_) view_->SendServerText(maps_[static_cast<size_t>(lParam)]->title.c_str());
            }
            return 1;
        }
        case UM_CONSOLE_TEXT: {
            const char* title = reinterpret_cast<const char*>(wParam);
            if (!mayChoose_ && title && lParam >= 0 && lParam < static_cast<intptr_t>(maps_.size())) {
                // Looks the title up without regard to case; of several maps with the same title
                // the first is marked. When no map read so far carries it, the mark stays.
                for (size_t i = 0; i < maps_.size(); ++i)
                    if (strcasecmp(maps_[i]->title.c_str(), title) == 0) {
                        chosen_ = static_cast<int32_t>(i);
                        break;
                    }
            }
            if (auto* list = FindChild(kMapListId)) list->Update();
            return 1;
        }
        default: break;
    }
    return CFramedDialog::OnMessage(msg, wParam, lParam);
}

}  // namespace shell
