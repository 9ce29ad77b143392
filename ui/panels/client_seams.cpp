#include "ui/panels/client_seams.h"

#include <cstring>

#include "client/objects/client_item.h"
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

void SendItemMove(CGameView*, int sourceKind, int sourceIndex, int targetKind, int targetIndex, int count) {
    Record("SendItemMove", {sourceKind, sourceIndex, targetKind, targetIndex, count});
}
void SetCommandMode(CGameView* view, int button) {
    Record("SetCommandMode", {button});
    if (view) view->commandMode = button;
}
void UseSpellBarEntry(CGameView*, int entry) { Record("UseSpellBarEntry", {entry}); }
void SendUnitMode(CGameView*, int spellId) { Record("SendUnitMode", {spellId}); }
void UpdateSelection(CGameView*) { Record("UpdateSelection", {}); }
bool IsSpellBarOpen(CGameView* view) {
    return HasChild(view, Panels().spellBar);
}
bool IsInventoryOpen(CGameView* view) {
    return HasChild(view, Panels().inventoryBar);
}
void OrderMove(CGameView*, int x, int y) { Record("OrderMove", {x, y}); }
void OrderSwarm(CGameView*, int x, int y) { Record("OrderSwarm", {x, y}); }
void OrderPatrol(CGameView*, int x, int y) { Record("OrderPatrol", {x, y}); }
void OrderAttack(CGameView*, uint16_t id) { Record("OrderAttack", {id}); }
void OrderDefend(CGameView*, uint16_t id) { Record("OrderDefend", {id}); }
void OrderCastAtUnit(CGameView*, uint16_t id, int entry) { Record("OrderCastAtUnit", {id, entry}); }
void OrderCastAtCell(CGameView*, int x, int y, int entry) { Record("OrderCastAtCell", {x, y, entry}); }

void SpellHintTables::Reset() {
    hintCost.fill(0xFFFF);
    hintDamageMinSum.fill(0);
    hintDamageMaxSum.fill(0);
    for (auto* t : {&hintLevelMin, &hintDurationMin, &hintHasteMin, &hintProtectionMin, &hintLightMin, &hintBlessMin,
                    &hintCurseMin, &hintRaysMin, &hintShieldMin})
        t->fill(0xFFFF);
    for (auto* t : {&hintLevelMax, &hintDurationMax, &hintProtectionMax, &hintBlessMax, &hintCurseMax, &hintRaysMax,
                    &hintShieldMax})
        t->fill(0);
    hintHasteMax.fill(-0xFFFF);
    hintLightMax.fill(-0xFFFF);
}
SpellHintTables& HintTables(CGameView*) {
    static SpellHintTables tables = [] {
        SpellHintTables t;
        t.Reset();
        return t;
    }();
    return tables;
}
int HoverFlag(CGameView* view, int i) {
    return view && i >= 0 && i < 4 ? view->hoveredQuests[size_t(i)] : 0;
}

int SpellIdOfEntry(int entry) {
    static constexpr int kSpellIdOfEntry[24] = {1, 2, 3, 4, 24, 20, 21, 26, 13, 12, 11, 10,
                                                5, 6, 7, 8, 25, 22, 23, 27, 19, 18, 17, 16};
    return entry >= 0 && entry < 24 ? kSpellIdOfEntry[entry] : 0;
}

void CShortcut::SetId(int value) {
    kind = 1;
    id = uint16_t(value);
}
void CShortcut::SetMessage(const CClientItem& item) {
    Clear();
    kind = 2;
    id = item.code;
    length = item.paramBytes;
    if (length) {
        bytes = new uint8_t[length]();
        std::memcpy(bytes, item.params.data(), std::min<size_t>(length, item.params.size()));
    }
}
int CShortcut::EqualsMessage(const CClientItem& item) const {
    if (kind != 2 || id != item.code || length != item.paramBytes) return 0;
    if (length > item.params.size()) return 0;
    return length == 0 || std::memcmp(bytes, item.params.data(), length) == 0;
}
void CShortcut::Clear() {
    delete[] bytes;
    bytes = nullptr;
    length = 0;
}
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
