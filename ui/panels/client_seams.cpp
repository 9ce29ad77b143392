#include "ui/panels/client_seams.h"

#include <cstring>

#include "client/objects/client_item.h"
#include "client/orders/spell_entries.h"
#include "client/view/game_view.h"
#include "media/cursors.h"
#include "platform/log.h"
#include "resources/res_file.h"
#include "ui/panels/inventory_bar.h"
#include "ui/panels/spell_bar.h"

std::vector<SeamCall> g_seamCalls;

namespace {
void Record(const char* name, std::vector<int> args) { g_seamCalls.push_back({name, std::move(args)}); }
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
void UseSpellBarEntry(CGameView*, int entry) {
    // Stand-in: recorded only until the shell wires the bars to the view.
    Record("UseSpellBarEntry", {entry});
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

int HoverFlag(CGameView* view, int i) {
    return view && i >= 0 && i < 4 ? view->hoveredQuests[size_t(i)] : 0;
}

int SpellIdOfEntry(int entry) { return entry >= 0 && entry < 24 ? kSpellIdOfEntry[entry] : 0; }

CShortcut* Shortcuts() {
    static CShortcut records[9];
    return records;
}
void ReportShortcuts() { Record("ReportShortcuts", {}); }

CarriedItem& Carried() {
    static CarriedItem carried;
    return carried;
}
void SetCarriedItem(CClientItem* item, int index, const char* pictureName, int kind) {
    CarriedItem& c = Carried();
    delete c.cursor;
    c.cursor = nullptr;
    c.item = item;
    c.index = index;
    c.kind = kind;
    c.cursorName = pictureName ? pictureName : "";
    // The name comes from server values: a missing picture leaves the pointer as it is.
    CResFile probe;
    if (!c.cursorName.empty() && probe.Open(c.cursorName.c_str(), CFile::modeRead)) {
        probe.Close();
        c.cursor = new CAnimatedCursor(c.cursorName.c_str(), 20, 20, kNeverAdvances);
        c.cursor->Select();
    } else if (!c.cursorName.empty()) {
        platform::LogWarning(c.cursorName + ": item picture not found, default cursor kept");
    }
}
void ClearCarriedItem() {
    CarriedItem& c = Carried();
    if (c.cursor && g_cursorDefault) g_cursorDefault->Select();
    delete c.cursor;
    c = CarriedItem{};
}
CAnimatedCursor* CarriedCursor() { return Carried().item ? Carried().cursor : nullptr; }
int& NetworkRole() {
    static int role = 2;
    return role;
}
bool& CtrlDown() {
    static bool down = false;
    return down;
}
ShopScreenFake& ShopScreen() {
    static ShopScreenFake shop;
    return shop;
}
AmountPopupFake& AmountPopup() {
    static AmountPopupFake popup;
    return popup;
}
PanelPointers& Panels() {
    static PanelPointers panels;
    return panels;
}
void SendToRoot(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (Panels().root) Panels().root->OnMessage(msg, wParam, lParam);
}
