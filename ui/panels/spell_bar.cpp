/*
 * Shows 24 spell entries in two rows of twelve and turns clicks, keys and shortcut messages into
 * the entry to cast. Two choices live side by side: the current entry, picked on the bar or by a
 * shortcut, and the item entry, set from a backpack item, which wins while it is set. Availability
 * comes from two bit masks in the game view, where bit i stands for entry i. Drawing and hit
 * testing both build on Offset, so a change to the layout has to be made in CellCorner and
 * HitTestCell alike.
 */
#include "ui/panels/spell_bar.h"

#include <cstdio>

#include "client/objects/client_item.h"
#include "client/objects/game_object.h"
#include "client/orders/spell_entries.h"
#include "client/view/game_view.h"
#include "media/cursors.h"
#include "media/interface_pictures.h"
#include "media/mouse_pointer.h"
#include "media/primitives.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/messages.h"
#include "resources/text_table.h"
#include "ui/panels/client_seams.h"
#include "ui/panels/inventory_bar.h"
#include "ui/panels/panel_util.h"
#include "ui/toolkit/ui_host.h"
#include "resources/table_line.h"
#include "world/spellbook.h"

// These four tables are indexed by bar entry, 0 to 23, not by spell id, so an index needs a range
// check first.
const int g_spellTargetsUnit[24] = {1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1};
const int g_itemSpellTargetsUnit[24] = {1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1, 1, 0, 0, 1, 0, 1, 1, 1, 1, 0, 0, 1};
const int g_spellAutoCastable[24] = {1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 1, 1, 1};
const int g_spellUsableAtOnce[24] = {0, 0, 0, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0};

namespace {
bool InRange(int e) { return e >= 0 && e < 24; }
}  // namespace

CSpellBar::CSpellBar(int32_t id, const CRect& rect) : CVisualObject(id, rect, nullptr) {}

int CSpellBar::IsCellKnown(int i) const {
    // The range test comes first because shifting by a negative count is undefined.
    return InRange(i) && g_gameView ? int((g_gameView->knownEntries >> i) & 1) : 0;
}
int CSpellBar::IsCellEnabled(int i) const {
    return InRange(i) && g_gameView ? int((g_gameView->itemEntries >> i) & 1) : 0;
}

int CSpellBar::GetCurrentTargetFlag() const {
    // The item entry goes first, as in GetCastEntry, and has its own table: entry 5 gives 0 here
    // but 1 as a current entry.
    if (InRange(m_itemEntry)) return g_itemSpellTargetsUnit[m_itemEntry];
    return InRange(m_currentEntry) ? g_spellTargetsUnit[m_currentEntry] : 0;
}

bool CSpellBar::IsHostileOnly() const {
    // Looks at the current entry alone, even while an item entry is set; without an entry or a
    // table row the answer is false.
    if (!InRange(m_currentEntry)) return false;
    const SpellLine* row = SpellRowOf(SpellIdOfEntry(m_currentEntry));
    return row && row->Column(spell_column::kFriendly) != 1;
}

void CSpellBar::SetItemEntry(int backpackIndex) {
    // The index is stored before the checks, so it is kept even when no entry is found and
    // m_itemEntry stays -1.
    m_itemIndex = backpackIndex;
    m_itemEntry = -1;
    CGameObject* unit = SelectedObject(g_gameView);
    if (!unit || backpackIndex < 0 || backpackIndex >= int(unit->items.size())) return;
    // Parameter 41 names a spell id; the bar lists spells in its own order,
    // the one the item mask is built by.
    m_itemEntry = EntryOfSpell(unit->items[size_t(backpackIndex)]->GetParam41());
}

// Unlike ClearItemSource this keeps m_itemIndex.
void CSpellBar::ReleaseItemEntry() {
    // Only a cast uses the item, and its order takes it out of the backpack
    // as it goes; an entry still set here was let go without a cast (a right
    // click, a band, no target), so the item stays, as it does on the server.
    m_itemEntry = -1;
}

// Centres a layout 640 wide: a screen of 1024 gives 192. With screen flag 2 the bar stays at its
// left edge.
int32_t CSpellBar::Offset() const { return (ScreenFlags() & 2) ? 0 : (ScreenWidth() - 640) / 2; }

// Cells repeat every 38 pixels. Entry 13 is column 1 of row 1, so its corner lies 44 pixels right
// of the shifted left edge and 44 below the top.
void CSpellBar::CellCorner(int i, int32_t& x, int32_t& y) const {
    x = m_rect.left + Offset() + 6 + 38 * (i % 12);
    y = m_rect.top + 6 + 38 * (i / 12);
}

int CSpellBar::HitTestCell(int32_t x, int32_t y) const {
    int32_t px = x - (m_rect.left + 5) - Offset();
    const int32_t py = y - (m_rect.top + 5);
    // Negative values must go before the division, which truncates toward zero: -5 / 38 is 0 and
    // would hit the first column. The limits keep the column at 11 (455 / 38) and the row at 1 (74
    // / 38).
    if (px < 0 || py < 0 || py >= 75 || px > 455) return -1;
    // For example px = 100 and py = 40 give column 2 of row 1, entry 14.
    return px / 38 + 12 * (py / 38);
}

int CSpellBar::EntryUnderCursor() const {
    // A chosen entry wins over the mouse position, so shortcut assignment and Ctrl+A act on the
    // cell under the pointer only while nothing is chosen.
    if (m_currentEntry >= 0) return m_currentEntry;
    // A closed bar keeps its rectangle over the map: no cell lies there.
    if (!GetParent()) return -1;
    int32_t x = 0, y = 0;
    UiMainWindow().GetCursorPos(x, y);
    return HitTestCell(x, y);
}

void CSpellBar::Draw() {
    LockBackBuffer();
    const CRect& R = m_rect;
    const int32_t o = Offset();
    if (o != 0) {
        const bool large = ScreenHeight() > 600;
        // The side pieces go by screen height: the 1024 pair above 600, the 800 pair from 481 to
        // 600, none below that.
        if (large || ScreenHeight() > 480) {
            DrawPictureKeyed(large ? g_pSpb1024L : g_pSpb800L, R.left, R.top);
            DrawPictureKeyed(large ? g_pSpb1024R : g_pSpb800R, R.left + PictureWidth(g_pSpellBook) + o - 16, R.top);
        }
    }
    // Drawn after the side pieces, because the right one begins 16 pixels inside the book's right
    // edge.
    DrawPictureKeyed(g_pSpellBook, R.left + o, R.top);
    int32_t x, y;
    for (int i = 0; i < 24; ++i) {
        if (IsAvailable(i)) continue;
        CellCorner(i, x, y);
        DrawPicture(g_pSpellBack, x, y);
    }
    // A shortcut can make an unavailable entry current, and such a cell gets no tint.
    if (InRange(m_currentEntry) && IsAvailable(m_currentEntry)) {
        CellCorner(m_currentEntry, x, y);
        TintRect(x, y, x + 36, y + 36, 4);
    }
    const uint32_t autoMask = g_gameView ? g_gameView->autoCastEntries : 0;
    char text[16];
    for (int i = 0; i < 24; ++i) {
        if (!IsAvailable(i)) continue;
        CellCorner(i, x, y);
        // Labels on the current cell sit two pixels further right and down than on the others.
        const int d = i == m_currentEntry ? 4 : 2;
        int slot = -1;
        for (int j = 0; j < 9; ++j)
            if (Shortcuts()[j].EqualsId(i)) slot = j;
        if (slot >= 0) {
            // Slots 0 to 8 are labelled F4 to F12.
            std::snprintf(text, sizeof text, "F%d", slot + 4);
            DrawShadowedText(3, x + d, y + d, text, 0, g_DefaultTextColors);
        }
        if ((autoMask >> i) & 1) DrawShadowedText(3, x + d, y + 26 + d, "A", 0, g_DefaultTextColors);
    }
    UnlockBackBuffer();
}

namespace {
// Both formats must fit the arguments: same takes the label and one number, range the label and
// two. With 3 and 7, "#%s: %d-%d" ends in "3-7".
void AppendRange(std::string& out, const char* label, int m, int M, const char* same, const char* range) {
    char buf[160];
    if (m == M)
        std::snprintf(buf, sizeof buf, same, label, m);
    else
        std::snprintf(buf, sizeof buf, range, label, m, M);
    out += buf;
}
}  // namespace

std::string CSpellBar::HintFor(int e) const {
    // The entry is tested before it indexes the masks.
    if (!InRange(e) || !IsCellKnown(e) || !g_gameView) return {};
    const CGameView& t = *g_gameView;
    const size_t i = size_t(e);
    // The unsigned cast lets one test reject negative costs too, as -1 becomes 0xFFFFFFFF. Without
    // a valid cost the whole hint is dropped.
    if (uint32_t(t.hintCost[i]) >= 0xFFFF) return {};
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s#%s: %d", g_spellsText.IsLoaded() ? g_spellsText.GetLine(e) : "", TextLine(117),
                  t.hintCost[i]);
    std::string out = buf;
    if (t.hintDamageMaxSum[i] != 0)
        AppendRange(out, TextLine(118), t.hintDamageMinSum[i], t.hintDamageMaxSum[i], "#%s: %d", "#%s: %d-%d");
    if (t.hintLevelMax[i] != 0)
        AppendRange(out, TextLine(123), t.hintLevelMin[i], t.hintLevelMax[i], "#%s: %d", "#%s: %d-%d");
    if (t.hintDurationMax[i] != 0) {
        // Durations are stored in sixteenths: 40 is shown as 2.5.
        const double m = t.hintDurationMin[i] / 16.0, M = t.hintDurationMax[i] / 16.0;
        if (t.hintDurationMin[i] == t.hintDurationMax[i])
            std::snprintf(buf, sizeof buf, "#%s: %5.1f", TextLine(124), m);
        else
            std::snprintf(buf, sizeof buf, "#%s: %5.1f -%5.1f", TextLine(124), m, M);
        out += buf;
    }
    // The rows hold references into the game view's arrays, so they must not outlive this call.
    struct Extra {
        int line;
        const std::array<int32_t, 24>& min;
        const std::array<int32_t, 24>& max;
        bool signedTest;  // shown when M >= -65534, else when M != 0
        const char* same;
        const char* range;
    };
    const Extra extras[] = {
        {182, t.hintHasteMin, t.hintHasteMax, true, "#%s: %d", "#%s: %d...%d"},
        {183, t.hintProtectionMin, t.hintProtectionMax, false, "#%s: +%d", "#%s: +%d...+%d"},
        {184, t.hintLightMin, t.hintLightMax, true, "#%s: %d", "#%s: %d...%d"},
        {185, t.hintBlessMin, t.hintBlessMax, false, "#%s: +%d%%", "#%s: +%d...+%d%%"},
        {187, t.hintCurseMin, t.hintCurseMax, false, "#%s: +%d%%", "#%s: +%d...+%d%%"},
        {186, t.hintRaysMin, t.hintRaysMax, false, "#%s: %d", "#%s: %d-%d"},
        {217, t.hintShieldMin, t.hintShieldMax, false, "#%s: %d", "#%s: %d-%d"},
    };
    std::string extra;
    for (const Extra& x : extras) {
        const int M = x.max[i];
        // With signedTest a maximum of 0 or -5 is still shown, since those values count as real
        // ones; the other rows treat 0 as absent.
        if (x.signedTest ? M >= -65534 : M != 0) {
            // Each matching row replaces the one before it, so the hint ends with at most one of
            // these parts, the last match in table order.
            extra.clear();
            AppendRange(extra, TextLine(x.line), x.min[i], M, x.same, x.range);
        }
    }
    return out + extra;
}

const char* CSpellBar::GetText() {
    const uint32_t flags = ScreenFlags();
    if (!(flags & 2) && flags != 1) return nullptr;
    // The text is kept in a member because the caller gets a pointer into it, which holds until
    // the next call changes the string.
    m_strText = HintFor(HitTestCell(g_mousePointer.GetX(), g_mousePointer.GetY()));
    return m_strText.empty() ? nullptr : m_strText.c_str();
}

int CSpellBar::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == platform::UM_SPELLBAR_RESET) m_currentEntry = -1;
    // wParam is the shortcut slot. A nonzero lParam stores an entry in it, zero makes the stored
    // entry current.
    if (msg == 1047 && wParam < 9) {
        CShortcut* records = Shortcuts();
        const int j = int(wParam);
        if (lParam) {
            const int e = EntryUnderCursor();
            if (InRange(e)) {
                // The entry is then cleared from the other slots, so one spell never sits on two
                // keys after an assignment.
                records[j].SetId(e);
                for (int k = 0; k < 9; ++k)
                    if (k != j && records[k].EqualsId(e)) {
                        records[k].Clear();
                        records[k].kind = CShortcut::kFree;
                        records[k].id = 0;
                    }
            }
            ReportShortcuts();
        } else if (records[j].kind == 1 && InRange(records[j].id)) {
            m_currentEntry = records[j].id;
        }
    }
    return CVisualObject::OnMessage(msg, wParam, lParam);
}

int CSpellBar::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    const int e = HitTestCell(x, y);
    // A click on an unavailable cell or between the limits leaves the current entry as it was.
    if (e >= 0 && IsAvailable(e)) m_currentEntry = e;
    return 1;
}

int CSpellBar::OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) {
    const int e = HitTestCell(x, y);
    // UseSpellBarEntry is given the entry counted from 1, so cell 0 goes out as 1.
    if (e >= 0 && IsAvailable(e) && g_spellUsableAtOnce[e]) UseSpellBarEntry(g_gameView, e + 1);
    return OnLButtonDown(keys, x, y);
}

int CSpellBar::OnRButtonDown(uint32_t, int32_t, int32_t) {
    m_currentEntry = -1;
    return 1;
}
int CSpellBar::OnRButtonUp(uint32_t, int32_t, int32_t) {
    m_currentEntry = -1;
    return 1;
}

void PutCarriedItemBack() {
    const CarriedItem& c = Carried();
    if (!c.item) return;
    // Done before the branches below, so the cursor is reset even when there is no shop or bar to
    // take the item.
    if (g_cursorDefault) g_cursorDefault->Select();
    CInventoryBar* bar = Panels().inventoryBar;
    if (ScreenFlags() & 2) {
        if (IShopDropTarget* shop = ShownShop()) shop->UpdateDragSource();
        return;
    }
    if (!bar) return;
    if (c.kind == kContainerBackpack)
        bar->DropItem(c.index);
    else if (c.kind == kContainerWorn)
        bar->DropItem(bar->GetScroll());
}

int CSpellBar::OnLButtonUp(uint32_t, int32_t, int32_t) {
    PutCarriedItemBack();
    return 1;
}

int CSpellBar::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    if (g_mousePointer.IsRubberBandActive()) g_mousePointer.EndRubberBand();
    // Moving with a button held acts like pressing it on each cell passed: left picks the cell,
    // right drops the choice.
    if (keys & 1)
        OnLButtonDown(keys, x, y);
    else if (keys & 2)
        OnRButtonDown(keys, x, y);
    return 0;
}

int CSpellBar::OnKeyDown(uint32_t key) {
    if (UiMainWindow().IsCtrlDown() && key == 'A') {
        const int e = EntryUnderCursor();
        if (InRange(e) && g_spellAutoCastable[e]) {
            // The order carries the spell id, not the bar's entry number.
            SendUnitMode(g_gameView, SpellIdOfEntry(e));
            UpdateSelection(g_gameView);
        }
    }
    return 0;
}
