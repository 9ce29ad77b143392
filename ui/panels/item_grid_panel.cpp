/*
 * Shows a scrolled window onto a list of client items and moves items between that list and the
 * mouse pointer. The panel points to the list and scroll offset but deletes only its pictures.
 * Pictures, loaded flags and twinkle counters run parallel to the cells, so the list index of a
 * cell is scroll plus cell. Attaching a list clears the flags, and LoadCellPictures must run
 * before the pictures match again. PickUpItem and DropItem end in Refresh, which also clamps the
 * scroll.
 */
#include "ui/panels/item_grid_panel.h"

#include <algorithm>
#include <set>

#include "client/objects/client_item.h"
#include "client/objects/game_object.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/palette.h"
#include "media/picture.h"
#include "media/primitives.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "resources/random.h"
#include "resources/res_file.h"
#include "ui/panels/client_seams.h"
#include "ui/panels/panel_util.h"
#include "worldmap/cplayer.h"

int32_t* BackpackScroll(CGameObject* unit) { return unit ? &unit->backpackScroll : nullptr; }

// The result is never null and belongs to the caller. Only reported names are remembered here, so
// each call reads the file again.
CA16* LoadItemPicture(const std::string& name) {
    static std::set<std::string> logged;
    CResFile file;
    std::string error;
    auto* picture = new CA16();
    if (!(file.Open(name.c_str(), CFile::modeRead) && picture->LoadFrom(file, error))) {
        // An empty set draws nothing: the cell shows only its background.
        delete picture;
        picture = new CA16();
        if (logged.insert(name).second) platform::LogWarning(name + ": item picture not found, placeholder shown");
        return picture;
    }
    picture->BuildPalette(16, kRampAlpha, false);
    return picture;
}

CItemGridPanel::CItemGridPanel() { InitSparklePositions(); }
CItemGridPanel::CItemGridPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom)
    : CVisualObject(id, left, top, right, bottom, nullptr) {
    InitSparklePositions();
}
CItemGridPanel::CItemGridPanel(int32_t id, const CRect& rect) : CVisualObject(id, rect, nullptr) {
    InitSparklePositions();
}
CItemGridPanel::~CItemGridPanel() {
    // Only the pictures go; the items stay with whoever holds the list.
    for (CA16* p : m_pictures) delete p;
}

void CItemGridPanel::InitSparklePositions() {
    for (size_t i = 0; i < m_sparkleX.size(); ++i) {
        // A draw of 5110 gives 10 + 8 = 18 pixels from the cell's corner. All cells of a panel
        // share this table and differ only in their counters.
        m_sparkleX[i] = RandomDraw() / 511 + 8;
        m_sparkleY[i] = RandomDraw() / 511 + 8;
    }
}

// Takes ownership of the item and needs an attached list, which DropItem tests first. Stacking
// wins over the wanted position, and since a merge deletes the item, the caller may use only the
// returned index afterwards.
int CItemGridPanel::InsertItem(CClientItem* item, int position) {
    ItemList& list = *m_list;
    for (size_t i = 0; i < list.size(); ++i)
        if (item->CanStackWith(*list[i])) {
            list[i]->AddCount(item->count);
            delete item;
            return int(i);
        }
    const int size = int(list.size());
    if (position >= 0 && position < size) {
        list.insert(list.begin() + position, item);
        return position;
    }
    // Keeps the money last when no valid position is given: with four entries and money at index
    // 3, the item goes to 3 and the money moves to 4.
    if (size > 0 && list.back()->IsMoney()) {
        list.insert(list.end() - 1, item);
        return size - 1;
    }
    list.push_back(item);
    return size;
}

// Also takes ownership, but accepts a missing list by deleting the item. Unlike InsertItem it
// appends at the very end, even behind money.
int CItemGridPanel::AddItem(CClientItem* item) {
    if (!m_list) {
        delete item;
        return -1;
    }
    for (size_t i = 0; i < m_list->size(); ++i)
        if (item->CanStackWith(*(*m_list)[i])) {
            (*m_list)[i]->AddCount(item->count);
            delete item;
            return int(i);
        }
    m_list->push_back(item);
    return int(m_list->size()) - 1;
}

CClientItem* CItemGridPanel::TakeItem(uint16_t id) {
    if (!m_list) return nullptr;
    auto it = std::find_if(m_list->begin(), m_list->end(), [&](CClientItem* e) { return e->id == id; });
    if (it == m_list->end()) return nullptr;
    CClientItem* element = *it;
    // While something remains, the stack keeps its place and a copy goes out; otherwise the
    // element itself leaves the list. Either way the caller owns the result.
    if (element->RemoveCount(1)) {
        auto* copy = new CClientItem(*element);
        copy->count = 1;
        return copy;
    }
    m_list->erase(it);
    element->count = 1;
    return element;
}

ItemList::iterator CItemGridPanel::FindStack(const CClientItem& item) {
    auto it = std::find(m_list->begin(), m_list->end(), &item);
    if (it != m_list->end()) return it;
    return std::find_if(m_list->begin(), m_list->end(), [&](CClientItem* e) { return item.CanStackWith(*e); });
}

CClientItem* CItemGridPanel::TakeItemCount(const CClientItem& item, int count) {
    if (!m_list) return nullptr;
    auto it = FindStack(item);
    if (it == m_list->end()) return nullptr;
    CClientItem* element = *it;
    if (element->RemoveCount(count)) {
        auto* copy = new CClientItem(*element);
        copy->count = count;
        return copy;
    }
    if (element->IsMoney()) {
        // The heap stays in the list, empty.
        auto* copy = new CClientItem(*element);
        // Zeroed only after copying, because the copy takes its amount from this field.
        element->count = 0;
        return copy;
    }
    m_list->erase(it);
    element->count = count;
    return element;
}

int CItemGridPanel::HitTestCell(int32_t, int32_t) { return -1; }

// Clears flags only; the old pictures stay allocated until they are replaced or the cells are
// resized.
void CItemGridPanel::MarkAllNotLoaded() { std::fill(m_loaded.begin(), m_loaded.end(), 0u); }

void CItemGridPanel::SetItemList(ItemList* list) {
    m_list = list;
    MarkAllNotLoaded();
    ClampScroll();
}

void CItemGridPanel::AttachUnit(CGameObject* unit) {
    // List and scroll offset must switch together, before ClampScroll reads both.
    m_list = unit ? &unit->items : nullptr;
    m_scroll = BackpackScroll(unit);
    MarkAllNotLoaded();
    ClampScroll();
}

void CItemGridPanel::ClampScroll() {
    if (!m_list || !m_scroll) return;
    const int size = int(m_list->size());
    // With 10 items, 6 cells and scroll 7, only 3 items remain, so the scroll becomes 4. A list
    // shorter than the grid gives a negative value here, which the next test must then raise to 0.
    if (size - *m_scroll < CellCount()) *m_scroll = size - CellCount();
    if (*m_scroll < 0) *m_scroll = 0;
}

// Columns and rows must be set before this call. Counters survive the resize, while pictures are
// dropped and must be loaded again.
void CItemGridPanel::ResizeCells() {
    for (CA16* p : m_pictures) delete p;
    const size_t n = size_t(std::max(0, CellCount()));
    m_pictures.assign(n, nullptr);
    m_loaded.assign(n, 0u);
    m_counters.resize(n, 0u);
}

int CItemGridPanel::VisibleCells() const {
    if (!m_list) return 0;
    // Ten items at scroll 7 with 6 cells give 3. A scroll past the end gives a negative number,
    // which the loops treat as no cells.
    return std::min(int(m_list->size()) - GetScroll(), CellCount());
}

bool CItemGridPanel::CellIsCarried(int cell) const {
    const CarriedItem& c = Carried();
    // Compares object identity, so a copy split off a stack never matches. The index is unchecked:
    // the cell must be below VisibleCells.
    return c.item && c.item->count == 1 && (*m_list)[size_t(GetScroll() + cell)] == c.item;
}

void CItemGridPanel::LoadCellPictures() {
    if (!m_list) return;
    const int n = VisibleCells();
    for (int i = 0; i < n; ++i) {
        if (m_loaded[size_t(i)]) continue;
        const CClientItem* element = (*m_list)[size_t(GetScroll() + i)];
        // Money and used-up items read no file; the cell counts as loaded and keeps whatever
        // picture it held.
        if (!element->IsMoney() && !element->IsUsedUp()) {
            delete m_pictures[size_t(i)];
            m_pictures[size_t(i)] = LoadItemPicture("graphics\\inventory\\" + element->GetPictureName() + ".16a");
        }
        m_loaded[size_t(i)] = 1;
    }
}

void CItemGridPanel::ScrollForward() {
    if (!m_list || !m_scroll || int(m_list->size()) <= *m_scroll + CellCount() || CellCount() == 0) return;
    // The first cell's picture moves to the last cell, where its cleared flag makes
    // LoadCellPictures replace it. The other cells keep their loaded pictures, so one step loads
    // at most one file if they were all loaded.
    std::rotate(m_pictures.begin(), m_pictures.begin() + 1, m_pictures.end());
    std::rotate(m_counters.begin(), m_counters.begin() + 1, m_counters.end());
    m_counters.back() = 0;
    std::rotate(m_loaded.begin(), m_loaded.begin() + 1, m_loaded.end());
    m_loaded.back() = 0;
    ++*m_scroll;
    LoadCellPictures();
}

void CItemGridPanel::ScrollBack() {
    if (!m_list || !m_scroll || *m_scroll == 0 || CellCount() == 0) return;
    std::rotate(m_pictures.rbegin(), m_pictures.rbegin() + 1, m_pictures.rend());
    // The entering cell takes the old first counter instead of starting at zero: 5, 9, 2 becomes
    // 5, 5, 9.
    const uint32_t first = m_counters.front();
    std::rotate(m_counters.rbegin(), m_counters.rbegin() + 1, m_counters.rend());
    m_counters.front() = first;
    std::rotate(m_loaded.rbegin(), m_loaded.rbegin() + 1, m_loaded.rend());
    m_loaded.front() = 0;
    --*m_scroll;
    LoadCellPictures();
}

void CItemGridPanel::UpdateCells() {
    m_twinkling = 0;
    const int n = VisibleCells();
    for (int i = 0; i < n; ++i) {
        if (!m_loaded[size_t(i)] || CellIsCarried(i)) continue;
        if ((*m_list)[size_t(GetScroll() + i)]->flags & 0x20) {
            ++m_counters[size_t(i)];
            m_twinkling = 1;
        }
    }
}

void CItemGridPanel::DrawCell(int32_t x, int32_t y, int cell) {
    static constexpr int kWeights[7] = {63, 127, 191, 255, 191, 127, 63};
    // Each twinkle step lasts two updates. Counter 21 gives step 10, which draws table entries 10
    // down to 4 with entry 7 brightest, so every spot swells and then fades.
    const uint32_t e = m_counters[size_t(cell)] / 2;
    for (uint32_t k = 0; k < 7; ++k) {
        // Stops before the unsigned difference below could wrap during the first steps.
        if (e < k) break;
        const size_t index = (e - k) % 1024;
        DrawGlowSpot(x + m_sparkleX[index], y + m_sparkleY[index], 255, 0, 255, kWeights[k]);
    }
}

int CItemGridPanel::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == 1025) UpdateCells();
    return CVisualObject::OnMessage(msg, wParam, lParam);
}

void CItemGridPanel::Refresh(CGameObject* unit) {
    // The backpack follows the given unit, so a null unit detaches it; other kinds keep their own
    // list.
    if (GetKind() == kContainerBackpack)
        AttachUnit(unit);
    else
        SetItemList(m_list);
}

CClientItem* CItemGridPanel::PickUpItem(int index, int count) {
    if (Carried().item || !m_list || index < 0 || index >= int(m_list->size())) return nullptr;
    CGameObject* unit = SelectedObject(g_gameView);
    if (!unit || !g_gameView->ownPlayer || unit->owner != g_gameView->ownPlayer) return nullptr;
    CClientItem* element = (*m_list)[size_t(index)];
    if (element->GetClass() < 2 && IsWeaponBusy(*unit)) return nullptr;
    CClientItem* taken = TakeItemCount(*element, count);
    if (!taken) return nullptr;
    // The caller gives it its cursor.
    UiMainWindow().SetCarriedItem(taken, index, nullptr, GetKind());
    Refresh(unit);
    UiMainWindow().SendToRoot(platform::UM_VALUE_CHANGED, uintptr_t(GetId()), 0);
    return taken;
}

int CItemGridPanel::DropItem(int position) {
    const CarriedItem& c = Carried();
    if (!c.item || !m_list) return -1;
    CClientItem* item = c.item;
    if (item->IsMoney() && g_gameView && g_gameView->ownPlayer) g_gameView->ownPlayer->money += item->count;
    // Everything needed later is read before InsertItem, because a merge deletes the item. Until
    // ClearCarriedItem runs, the carried pointer must not be followed.
    const int count = item->count;
    const int kind = GetKind();
    // Only a move within one shelf sends no order: 6 to 6 is silent, 6 to 7 is sent.
    const bool orderDue = !(kind >= 5 && kind <= 8 && kind == c.kind);
    const int sourceKind = c.kind, sourceIndex = c.index;
    // From here on the position is where the item really landed, which may be the stack it merged
    // into.
    position = InsertItem(item, position);
    Refresh(SelectedObject(g_gameView));
    if (orderDue) SendItemMove(g_gameView, sourceKind, sourceIndex, kind, position, count);
    UiMainWindow().ClearCarriedItem();
    UiMainWindow().SendToRoot(platform::UM_VALUE_CHANGED, uintptr_t(GetId()), 0);
    return position;
}
