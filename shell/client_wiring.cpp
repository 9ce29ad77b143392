// What the game client and the panels reach through seams, bound to the
// main window's own objects once its screens exist: the profile's writes,
// the bars' state for the view's orders, the view for the dialogs, the talk
// window and the amount popup.
#include "client/objects/client_item.h"
#include "client/orders/view_panels.h"
#include "client/reports/reports.h"
#include "media/font.h"
#include "media/primitives.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "resources/text_format.h"
#include "shell/core/scenario_functions.h"
#include "shell/main_window.h"
#include "ui/panels/client_seams.h"
#include "ui/panels/inventory_bar.h"
#include "ui/panels/spell_bar.h"
#include "ui/screens/amount_dialog.h"
#include "ui/screens/chat_window.h"
#include "ui/screens/game_view_client.h"
#include "ui/screens/speech_view.h"

namespace shell {

namespace {

// Answers the view's questions about the spell bar by passing each call on. It holds only a
// reference, so the bar must outlive it.
class SpellBarState final : public CGameView::ISpellBar {
public:
    explicit SpellBarState(CSpellBar& bar) : bar_(bar) {}
    int CurrentEntry() const override { return bar_.GetCastEntry(); }
    int GetCurrentTargetFlag() const override { return bar_.GetCurrentTargetFlag(); }
    // The bar's index counts only while it has an item entry; -1 tells the view that no item is
    // behind the cast.
    int ItemSource() const override { return bar_.HasItemEntry() ? bar_.GetItemIndex() : -1; }
    void ClearItemSource() override { bar_.ClearItemSource(); }
    void ReleaseItemEntry() override { bar_.ReleaseItemEntry(); }
    bool KnowsEntry(int entry) const override { return bar_.IsCellKnown(entry) != 0; }
    bool EntryEnabled(int entry) const override { return bar_.IsCellEnabled(entry) != 0; }
    bool HostileOnly() const override { return bar_.IsHostileOnly(); }

private:
    CSpellBar& bar_;
};

class InventoryState final : public CGameView::IInventoryBar {
public:
    explicit InventoryState(CInventoryBar& bar) : bar_(bar) {}
    void AttachUnit(CUnit* unit) override { bar_.AttachUnit(unit); }

private:
    CInventoryBar& bar_;
};

// Keeps the main window and not the chat window itself, so chatWindow is looked up at each call.
// UpdateLayout needs it to exist by then.
class ChatState final : public CGameView::IChatWindow {
public:
    explicit ChatState(CMainWindow& window) : window_(window) {}
    void UpdateLayout() override { window_.chatWindow->UpdateLayout(); }
    void Open() override { window_.ShowChatLine(); }

private:
    CMainWindow& window_;
};

// The inventory bar's money cells as the amount popup takes from them.
class MoneyCells final : public IMoneyCells {
public:
    explicit MoneyCells(CInventoryBar& bar) : bar_(bar) {}
    // Gives 0 for an empty cell, a cell outside the list and an item that is not money, so the
    // popup needs no check of its own.
    int64_t MoneyInCell(int32_t cell) const override {
        const CClientItem* item = At(cell);
        return item && item->IsMoney() ? item->count : 0;
    }
    bool PickUpItem(int32_t cell, int32_t amount, int32_t& carried) override {
        // Nothing to take is no pick-up: an empty heap on the pointer would
        // send an order for no money.
        if (amount <= 0 || !At(cell) || !At(cell)->IsMoney()) return false;
        // The bar decides how much is really taken, so carried gets the count of the returned heap
        // and not the amount asked for. On a refusal carried stays as the caller left it.
        CClientItem* taken = bar_.PickUpItem(cell, amount);
        if (!taken) return false;
        carried = taken->count;
        return true;
    }

private:
    // The item in a cell, or null when the bar has no list, the cell is negative or it lies past
    // the list's end.
    const CClientItem* At(int32_t cell) const {
        const ItemList* list = bar_.GetItemList();
        return list && cell >= 0 && static_cast<size_t>(cell) < list->size() ? (*list)[static_cast<size_t>(cell)] : nullptr;
    }
    CInventoryBar& bar_;
};

}  // namespace

// Owns the adapters that the interface's global seams point to. They are built from references to
// the window's view and bars, so those must exist first and stay until RemoveClientSeams has run.
struct CMainWindow::ClientSeams {
    ClientSeams(CMainWindow& w)
        : view(*w.gameView, [&w](int32_t track) { w.FadeMusicToTrack(track); }),
          spells(*w.spellBar),
          inventory(*w.inventoryBar),
          chat(w),
          money(*w.inventoryBar) {}
    CGameViewClient view;
    SpellBarState spells;
    InventoryState inventory;
    ChatState chat;
    MoneyCells money;
};

// Needs gameView, spellBar and inventoryBar to exist. Removing the earlier set first lets this run
// again after the screens are rebuilt, without leaking the old adapters or leaving pointers to
// them.
void CMainWindow::InstallClientSeams() {
    RemoveClientSeams();
    clientSeams_ = new ClientSeams(*this);
    CGameView::Panels& vp = gameView->panels;
    vp.spellBarState = &clientSeams_->spells;
    vp.inventoryState = &clientSeams_->inventory;
    vp.chatState = &clientSeams_->chat;
    gameView->shortcuts = profile.shortcuts.data();
    // The view and the shortcut store share the profile's own array, so a change made through
    // either is already in the profile when the callback writes it to the character file.
    SetShortcutStore(profile.shortcuts.data(), [this] { profile.ReportShortcuts(); });
    SetUiClientState(&clientSeams_->view);
    SetScreenClient(&clientSeams_->view);
    SetMoneyCells(&clientSeams_->money);
    InstallTextWindow();
    // The popup is refused while it already has a parent, which means that it is on screen.
    // Otherwise a second call would change the item under an open dialog.
    AmountPopup() = [this](int index) {
        // Without an own hero there is no place to drop the money at.
        if (!amountDialog || amountDialog->GetParent() || !gameView->ownHero) return;
        amountDialog->SetItemIndex(index);
        ShowDialog(amountDialog);
    };

    // A failed connection or join says why in a box the player closes.
    g_viewMessageBox = [this](const char* text) { ShowSessionBox(text ? text : ""); };
    g_reportHooks.reportStats = [this] { profile.ReportStats(); };
    // The counters are only stored here; they reach the character file with the next ReportStats.
    g_reportHooks.heroStatistics = [this](const std::array<int32_t, 4>& counters) { profile.counters = counters; };
    g_reportHooks.playerInfo = [this](uint32_t flag) { profile.playerInfoFlag = static_cast<int32_t>(flag); };
    g_reportHooks.reportStatsThrottled = [this] { profile.ReportStatsThrottled(); };
    g_reportHooks.reportState = [this] { profile.ReportState(); };
    g_reportHooks.setScenarioVar = [this](int index, int value) {
        // Outside a scenario, or in one without this function, the variable is dropped silently.
        if (scenario && scenario->ScenarioSetVar) scenario->ScenarioSetVar(index, value);
    };
    g_reportHooks.attachInventoryUnit = [this](CUnit* unit) { inventoryBar->AttachUnit(unit); };
    g_reportHooks.releaseSpellBarItem = [this] { spellBar->ReleaseItemEntry(); };
    g_reportHooks.refreshPlayerList = [this] { RefreshPlayerListAndDialog(); };
    g_reportHooks.addKill = [this] { records.AddKill(); };
    g_reportHooks.showProgress = [this](const std::string& file, int percent) { ShowTransferProgress(file, percent); };
    InstallHeroFileMirror();
}

void CMainWindow::RefreshPlayerListAndDialog() {
    RefreshPlayerList();
    // The dialog's rows point into the list just rebuilt.
    if (playerListDialog) playerListDialog->SetData(&playerList);
}

// Draws the download progress straight to the screen. A negative percent starts a transfer: it
// clears the whole screen and writes the title and the file name. Later calls redraw only a band
// 20 pixels high, so on a screen from 0 to 480 the middle is 240 and the band runs from 260 to
// 280.
void CMainWindow::ShowTransferProgress(const std::string& file, int percent) {
    if (!g_font1) return;
    const int32_t height = g_screenRect.bottom - g_screenRect.top;
    const int32_t middle = g_screenRect.top + height / 2;
    const int32_t centre = (g_screenRect.left + g_screenRect.right) / 2;
    const int32_t line = g_font1->GetLineHeight();
    LockBackBuffer();
    if (percent < 0) {
        FillRect(g_screenRect.left, g_screenRect.top, g_screenRect.right, g_screenRect.bottom, 0);
        g_font1->DrawString(centre, middle - 2 * line, reports_client::MainLine(363), kAlignCentre, g_GreyTextColors);
        g_font1->DrawString(centre, middle, file.c_str(), kAlignCentre, g_GreyTextColors);
    } else {
        // The band is cleared before each number, or the digits of the last one would show
        // through.
        FillRect(g_screenRect.left, middle + 20, g_screenRect.right, middle + 40, 0);
        const std::string text = FillDataFormat(reports_client::MainLine(364), {int64_t{percent}}, "the download percentage");
        g_font1->DrawString(centre, middle + 20, text.c_str(), kAlignCentre, g_GreyTextColors);
    }
    UnlockBackBuffer();
    // Without the focus the back buffer is still drawn, but nothing is presented.
    if (!focus) return;
    if (percent < 0)
        PresentScreen();
    else
        PresentRectLTRB(g_screenRect.left, middle + 20, g_screenRect.right, middle + 40);
}

// Undoes InstallClientSeams and does nothing when no set is installed. The view may be gone
// already, so its pointers are cleared only if it exists.
void CMainWindow::RemoveClientSeams() {
    if (!clientSeams_) return;
    if (gameView) {
        CGameView::Panels& vp = gameView->panels;
        vp.spellBarState = nullptr;
        vp.inventoryState = nullptr;
        vp.chatState = nullptr;
        gameView->shortcuts = nullptr;
    }
    SetShortcutStore(nullptr, nullptr);
    SetUiClientState(nullptr);
    SetScreenClient(nullptr);
    SetMoneyCells(nullptr);
    SetTextWindowMaker(nullptr);
    AmountPopup() = nullptr;
    // The hooks capture this window, so they are all replaced with empty ones together; one left
    // behind would call into a window that may no longer exist.
    g_reportHooks = ReportHooks{};
    g_viewMessageBox = nullptr;
    // Deleted last, once the seams above no longer point into it.
    delete clientSeams_;
    clientSeams_ = nullptr;
}

}  // namespace shell
