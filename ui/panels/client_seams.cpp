/*
 * Passes the panels' requests on to the game view and answers small questions about what is open
 * or hovered. A forwarding call is recorded first and then made only if there is a view, so a
 * watcher sees it even with a null view. The watcher, the quick-slot store and the popup callback
 * are process-wide state that other code installs. Plain queries are not recorded.
 */
#include "ui/panels/client_seams.h"

#include <cstring>

#include "client/orders/spell_entries.h"
#include "client/view/game_view.h"
#include "ui/panels/inventory_bar.h"
#include "ui/panels/panel_util.h"
#include "ui/panels/spell_bar.h"

namespace {
std::function<void(const SeamCall&)> g_seamWatcher;
// Runs the watcher synchronously, before the view acts on the request. Without a watcher the call
// is dropped.
void Record(const char* name, std::vector<int> args) {
    if (g_seamWatcher) g_seamWatcher(SeamCall{name, std::move(args)});
}
// Compares addresses only and never dereferences child, so a bar that does not exist simply counts
// as closed.
bool HasChild(CGameView* view, const CVisualObject* child) {
    if (!view || !child) return false;
    for (CVisualObject* c : view->Children())
        if (c == child) return true;
    return false;
}
}  // namespace

void SendItemMove(CGameView* view, int sourceKind, int sourceIndex, int targetKind, int targetIndex, int count) {
    Record("SendItemMove", {sourceKind, sourceIndex, targetKind, targetIndex, count});
    if (view) view->SendItemMove(sourceKind, sourceIndex, targetKind, targetIndex, count);
}
void SetCommandMode(CGameView* view, int button) {
    Record("SetCommandMode", {button});
    if (view) view->SetCommandMode(button);
}
void UseSpellBarEntry(CGameView* view, int entry) {
    Record("UseSpellBarEntry", {entry});
    if (view) view->UseSpellBarEntry(entry);
}
void SendUnitMode(CGameView* view, int spellId) {
    Record("SendUnitMode", {spellId});
    if (view) view->SendUnitMode(spellId);
}
void UpdateSelection(CGameView* view) {
    Record("UpdateSelection", {});
    if (view) view->UpdateSelection();
}
bool IsSpellBarOpen(CGameView* view) {
    return HasChild(view, Panels().spellBar);
}
bool IsInventoryOpen(CGameView* view) {
    return HasChild(view, Panels().inventoryBar);
}
void OrderMove(CGameView* view, int x, int y) {
    Record("OrderMove", {x, y});
    if (view) view->OrderMove(x, y);
}
void OrderSwarm(CGameView* view, int x, int y) {
    Record("OrderSwarm", {x, y});
    if (view) view->OrderSwarm(x, y);
}
void OrderPatrol(CGameView* view, int x, int y) {
    Record("OrderPatrol", {x, y});
    if (view) view->OrderPatrol(x, y);
}
void OrderAttack(CGameView* view, uint16_t id) {
    Record("OrderAttack", {id});
    if (view) view->OrderAttack(id);
}
void OrderDefend(CGameView* view, uint16_t id) {
    Record("OrderDefend", {id});
    if (view) view->OrderDefend(id);
}
void OrderCastAtUnit(CGameView* view, uint16_t id, int entry) {
    Record("OrderCastAtUnit", {id, entry});
    if (view) view->OrderCastAtUnit(id, entry);
}
void OrderCastAtCell(CGameView* view, int x, int y, int entry) {
    Record("OrderCastAtCell", {x, y, entry});
    if (view) view->OrderCastAtCell(x, y, entry);
}

void SetSeamWatcher(std::function<void(const SeamCall&)> watcher) { g_seamWatcher = std::move(watcher); }

int HoverFlag(CGameView* view, int i) {
    // A null view or an index outside 0..3 reads as an unset flag.
    return view && i >= 0 && i < 4 ? view->hoveredQuests[size_t(i)] : 0;
}

// The range check guards the table: entries such as -1 or 24 give 0 instead of reading outside it.
int SpellIdOfEntry(int entry) { return entry >= 0 && entry < 24 ? kSpellIdOfEntry[entry] : 0; }

namespace {
CShortcut* g_shortcutRecords = nullptr;
std::function<void()> g_reportShortcuts;
}  // namespace

CShortcut* Shortcuts() {
    // These records live as long as the program and keep their contents while another store is
    // installed, so they reappear unchanged once it is removed.
    static CShortcut records[9];
    return g_shortcutRecords ? g_shortcutRecords : records;
}
void ReportShortcuts() {
    Record("ReportShortcuts", {});
    if (g_reportShortcuts) g_reportShortcuts();
}
void SetShortcutStore(CShortcut* records, std::function<void()> report) {
    // The pointer is borrowed: the caller must keep nine records alive until it installs another
    // store or null. The report callback is dropped together with the records, so it cannot
    // outlast them here.
    g_shortcutRecords = records;
    g_reportShortcuts = records ? std::move(report) : nullptr;
}

CVisualObject* ShownShopScreen() {
    constexpr int32_t kShopScreenId = 1000;
    CVisualObject* root = UiMainWindow().GetRoot();
    return root ? root->FindChild(kShopScreenId) : nullptr;
}
// Null also when a child with the shop's id exists but does not implement the interface; the cast
// accepts a null screen.
IShopDropTarget* ShownShop() { return dynamic_cast<IShopDropTarget*>(ShownShopScreen()); }
std::function<void(int index)>& AmountPopup() {
    // Starts empty, and calling an empty std::function throws, so callers must test it before use.
    static std::function<void(int index)> show;
    return show;
}
