/*
 * Shows and moves the goods of the shop in three item grids: the shelves, the unit's bag and the
 * counter. A press is noted, a move with the button held takes the item out of its list and starts
 * a carry, and the release either drops it or has the shop screen return it. The shelf and counter
 * drops put the item in the list first, then report the move and end the carry. m_list and
 * m_scroll point at the list and offset in use, and m_loaded marks the cells with current
 * pictures, so it must be cleared when the list changes.
 */
#include "campaign/shop_panels.h"

#include <algorithm>
#include <cstdio>

#include "campaign/campaign_helpers.h"
#include "campaign/party_list.h"
#include "campaign/shop_screen.h"
#include "client/objects/counter_speech.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/cursors.h"
#include "media/font.h"
#include "media/interface_pictures.h"
#include "media/mouse_pointer.h"
#include "media/picture.h"
#include "media/sound.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/messages.h"
#include "resources/text_table.h"
#include "ui/panels/client_seams.h"
#include "ui/panels/info_window.h"
#include "ui/panels/panel_util.h"
#include "ui/screens/speech_view.h"
#include "ui/toolkit/ui_host.h"
#include "ui/toolkit/ui_sound.h"
#include "worldmap/cplayer.h"

namespace {

constexpr int kPriceFont = 2;
constexpr int kSpeechPriority = 128;
// The least number of places the counter has, even if its grid were smaller.
constexpr int kCounterCells = 5;
// Scroll steps made by one click on a shelf arrow and by one page key.
constexpr int kShelfRowStep = 2, kShelfPageStep = 6;

std::string ItemCursorName(const CClientItem& item) { return "graphics\\inventory\\" + item.GetPictureName() + ".16a"; }

// Zero while there is no game view or no own player.
int OwnMoney() { return g_gameView && g_gameView->ownPlayer ? g_gameView->ownPlayer->money : 0; }

std::string WithCommas(int value) {
    CString text;
    text.Format("%d", value);
    FormatThousands(text);
    return text.c_str();
}

bool Loaded(const CBmp64k* p) { return p && p->IsLoaded(); }

}  // namespace

// Returns an object even when the file could not be read, so users test IsLoaded and not just the
// pointer. The caller owns it and frees it with FreePicture.
CBmp64k* LoadShopPicture(const std::string& name) {
    auto* p = new CBmp64k(name.c_str());
    // The pointer keeps moving while the art loads.
    g_mousePointer.Update();
    return p;
}

CSprite256* LoadShopFrame(const std::string& name) {
    auto* p = new CSprite256(name.c_str());
    // The palette is built from loaded data, so a failed load is left alone.
    if (p->IsLoaded()) p->BuildPalette(1, 1, false);
    g_mousePointer.Update();
    return p;
}

// Takes the pointer by reference and nulls it, which makes a second call harmless.
void FreePicture(CBmp64k*& p) {
    delete p;
    p = nullptr;
}

// Lays out a horizontal strip with an arrow at either end. Cells start 32 pixels in and are 80
// wide, so five of them end at 32 + 5 * 80 = 432, where the right arrow begins. cellTop moves the
// cells down but not the arrows. m_cells must already have its size.
void CShopItemPanel::LayoutStrip(int cellTop) {
    const CRect& r = m_rect;
    m_firstArrow = {r.left, r.top, r.left + 32, r.bottom};
    m_secondArrow = {r.left + 432, r.top, r.right, r.bottom};
    const int gx = m_firstArrow.right, gy = r.top + cellTop;
    for (int row = 0; row < m_rows; ++row)
        for (int c = 0; c < m_columns; ++c)
            m_cells[size_t(row * m_columns + c)] = {gx + 80 * c, gy + 80 * row, gx + 80 + 80 * c, gy + 80 + 80 * row};
}

// ---- the common panel ----

CShopItemPanel::CShopItemPanel(int32_t id, const CRect& rect, CShopScreen* owner)
    : CItemGridPanel(id, rect), m_owner(owner) {
    ModifyFlags(VOF_TABSTOP, 1);
    // The panel starts with an offset of its own; the bag later points m_scroll at the offset of
    // the unit it shows.
    m_scroll = &m_ownScroll;
}

// Deletes no items: the lists belong to the derived panels or, for the bag, to the unit.
CShopItemPanel::~CShopItemPanel() {
    FreeSounds();
}

// Called from the derived constructors, because Layout is virtual and a call from this class's
// constructor would not reach their versions. The cells get their size first, since Layout writes
// into them by index.
void CShopItemPanel::SetGrid(int columns, int rows) {
    m_columns = columns;
    m_rows = rows;
    m_cells.assign(size_t(columns * rows), CRect{});
    Layout();
    ResizeCells();
}

// Picks the tag by the number of digits, counted from 0 and capped at 6: 7 gives 0, 1250 gives 3,
// and eight digits still give 6.
int CShopItemPanel::TagIndex(int price) {
    int digits = 1;
    for (int p = price; p >= 10; p /= 10) ++digits;
    return std::min(digits - 1, 6);
}

// Own goods show half the price, rounded up: 25 becomes 13, and 1 stays 1.
int CShopItemPanel::ShownPrice(const CClientItem& item) {
    const int price = item.GetParam(CClientItem::kParamPrice);
    return item.containerKind == kPlaceBag ? (price + 1) / 2 : price;
}

// Turns a display point into an index in the list, not a cell number: cell 2 with a scroll of 3 is
// item 5. An empty cell and the money both give -1, so neither can be picked up.
int CShopItemPanel::HitTestCell(int32_t x, int32_t y) {
    if (!m_list || !m_owner) return -1;
    const CRect s = m_owner->ScreenRect();
    x -= s.left;
    y -= s.top;
    for (size_t i = 0; i < m_cells.size(); ++i) {
        if (!m_cells[i].Contains(x, y)) continue;
        const int index = GetScroll() + int(i);
        if (index >= int(m_list->size()) || (*m_list)[size_t(index)]->IsMoney()) return -1;
        return index;
    }
    return -1;
}

void CShopItemPanel::SetItemList(ItemList* list) {
    m_list = list;
    // The loaded pictures belong to the old list and would otherwise be drawn for the new items.
    std::fill(m_loaded.begin(), m_loaded.end(), 0u);
}

// Pulls the offset back so that no cells stay empty while items are scrolled out of view. With 7
// items, 5 cells and an offset of 4, three would show, so the offset becomes 2; fewer items than
// cells give 0.
void CShopItemPanel::ClampToFill() {
    if (!m_list || !m_scroll) return;
    const int count = int(m_list->size());
    if (count - *m_scroll < CellCount()) *m_scroll = std::max(0, count - CellCount());
}

void CShopItemPanel::Refresh() {
    // Before the pictures are loaded, because the offset decides which items they belong to.
    ClampToFill();
    std::fill(m_loaded.begin(), m_loaded.end(), 0u);
    LoadCellPictures();
}

// Takes over the items and leaves the caller's list empty in either case. With no list to put them
// in they are deleted, so the caller must not keep pointers to them. The cell pictures are not
// renewed here; Refresh does that.
void CShopItemPanel::SetContents(ItemList& list) {
    if (!m_list) {
        for (CClientItem* item : list) delete item;
        list.clear();
        return;
    }
    for (CClientItem* item : list) item->containerKind = GetKind();
    for (CClientItem* item : *m_list) delete item;
    m_list->clear();
    m_list->insert(m_list->begin(), list.begin(), list.end());
    list.clear();
}

void CShopItemPanel::LoadSounds() {
    FreeSounds();
    UiSoundLoad(&m_putOn, "SFX\\Put_On.wav");
    UiSoundLoad(&m_putOff, "SFX\\Put_Off.wav");
    UiSoundLoad(&m_scrollSound, "SFX\\Scroll.wav");
}

void CShopItemPanel::FreeSounds() {
    UiSoundFree(&m_putOn);
    UiSoundFree(&m_putOff);
    UiSoundFree(&m_scrollSound);
    FreeSpeech();
}

void CShopItemPanel::FreeSpeech() {
    delete m_speech;
    m_speech = nullptr;
}

// Stopping first lets a sound that is still playing start from its beginning.
void CShopItemPanel::PlayAnew(CSoundEffect** slot) {
    UiSoundStop(slot);
    UiSoundPlay(slot);
}

// Sets two things together: the flag the release will look at, and the cursor that shows the
// player the same answer.
void CShopItemPanel::SetDragAccepted(bool accepted) {
    if (m_owner) m_owner->SetDragAccepted(accepted);
    SelectCursorIfChanged(accepted ? Carried().cursor : g_cursorCantPut);
}

// The item must already be out of the list. The index and this panel's kind are kept with it as
// the source, which the drop later reports. A carry starts as accepted.
void CShopItemPanel::BeginCarry(CClientItem* item, int index) {
    UiMainWindow().SetCarriedItem(item, index, ItemCursorName(*item).c_str(), GetKind());
    SelectCursorIfChanged(Carried().cursor);
    if (m_owner) m_owner->SetDragAccepted(true);
}

void CShopItemPanel::EndCarry() {
    SelectCursorIfChanged(g_cursorDefault);
    // The drop or the return may already have cleared the carry, so it is tested before it is
    // cleared here.
    if (Carried().item) UiMainWindow().ClearCarriedItem();
    if (m_owner) m_owner->SetDragAccepted(false);
}

const char* CShopItemPanel::GetText() {
    if (!m_owner || !m_owner->IsOpen() || Carried().item) return nullptr;
    const int32_t x = g_mousePointer.GetX(), y = g_mousePointer.GetY();
    const int index = HitTestCell(x, y);
    if (index >= 0) {
        const CClientItem* item = (*m_list)[size_t(index)];
        if (item->IsUsedUp()) return nullptr;
        // Kept in a member because the caller receives a pointer into the text, which a local
        // string would not outlive.
        m_strText = item->GetDescription();
        return m_strText.c_str();
    }
    const int line = HintLine(x, y);
    return line ? TextLine(line) : nullptr;
}

void CShopItemPanel::Draw() { DrawCells(); }

void CShopItemPanel::DrawCells() {
    if (!m_owner || !m_owner->IsOpen() || !m_list) return;
    UpdateCells();
    LoadCellPictures();
    LockBackBuffer();
    const CRect s = m_owner->ScreenRect();
    // The last page may hold fewer items than there are cells. An offset past the end makes this
    // negative and the loop does not run.
    const int n = std::min(int(m_list->size()) - GetScroll(), CellCount());
    for (int i = 0; i < n; ++i) {
        if (!m_loaded[size_t(i)]) continue;
        const CClientItem& item = *(*m_list)[size_t(GetScroll() + i)];
        const CRect& cell = m_cells[size_t(i)];
        const int x = s.left + cell.left, y = s.top + cell.top + 1;
        // The background tells what can be done with the item. Own things are plain if the current
        // unit can use them and grey if not. Shop goods are green if the unit can use them and the
        // money covers the price of one, an exact match included, and grey otherwise.
        if (item.IsMoney()) {
            DrawPicture(g_pBackInv, x, y);
            if (g_pMoneySprites) g_pMoneySprites->Draw(x, y, 0, DrawRow(nullptr), false);
        } else if (item.IsUsedUp()) {
            DrawPicture(m_owner->GreyCell(), x, y);
        } else if (!IsShopGoods(item)) {
            DrawPicture(m_owner->CurrentUnitCanUse(item) ? g_pBackInv : m_owner->GreyCell(), x, y);
        } else {
            const bool green = m_owner->CurrentUnitCanUse(item) &&
                               item.GetParam(CClientItem::kParamPrice) <= m_owner->Money();
            DrawPicture(green ? m_owner->GreenCell() : m_owner->GreyCell(), x, y);
        }
        const bool plain = !item.IsMoney() && !item.IsUsedUp();
        if (plain) {
            if (CA16* picture = m_pictures[size_t(i)]; picture && picture->GetFrameCount() > 0)
                picture->Draw(x, y, 0, DrawRow(nullptr), false);
            if (item.flags & 0x20) DrawCell(x, y, i);
        }
        // The money's amount comes from the player and not from the item. Counts of 0 and 1 are
        // not written.
        const int count = item.IsMoney() ? OwnMoney() : item.count;
        if (count > 1)
            DrawShadowedText(kPriceFont, s.left + cell.left + 10, s.top + cell.bottom - 15, WithCommas(count).c_str(), 0,
                             g_GoldTextColors);
        if (!plain) continue;
        const int price = item.GetParam(CClientItem::kParamPrice);
        const int d = TagIndex(price);
        // Goes by the item's own kind and not by the panel, so on the counter the player's things
        // carry sell tags and shop goods carry price tags.
        CBmp64k* tag = item.containerKind == kPlaceBag ? m_owner->SellTag(d) : m_owner->PriceTag(d);
        // The tag is set against the cell's right edge, and the price ends 6 pixels short of the
        // tag's.
        const int tx = s.left + cell.right - PictureWidth(tag), ty = s.top + cell.top + 1;
        DrawPictureKeyed(tag, tx, ty);
        DrawShadowedText(kPriceFont, tx + PictureWidth(tag) - 6, ty, WithCommas(ShownPrice(item)).c_str(), kAlignRight,
                         g_GoldTextColors);
    }
    m_owner->DrawInfoEdge();
    UnlockBackBuffer();
}

int CShopItemPanel::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    // Repeated on every move of a carry, so the cursor follows what the panel under it would
    // accept.
    if (Carried().item) Accept(keys);
    if (m_owner && m_owner->HoverPlace() != GetKind()) {
        m_owner->SetHoverPlace(GetKind());
        if (m_owner->Menu()) m_owner->Menu()->ResetButtons();
    }
    (void)x;
    (void)y;
    // The item pressed on this panel, wherever the first move has reached.
    const int pressed = UiMainWindow().PressedItem(GetKind());
    // Starts a carry from the item noted at the press, if the left button is still down. The index
    // is checked again because the list may have become shorter since. With shift held the whole
    // stack is taken, otherwise one piece.
    if ((keys & 1) && !Carried().item && m_list && pressed >= 0 && pressed < int(m_list->size())) {
        CClientItem* element = (*m_list)[size_t(pressed)];
        const int count = UiMainWindow().IsShiftDown() ? element->count : 1;
        if (CClientItem* item = PickUpItem(pressed, count)) {
            BeginCarry(item, pressed);
            ClampToFill();
            Refresh();
            Update();
        }
    }
    return 0;
}

// Only notes the item, or -1 for a miss; nothing is lifted until the pointer moves, so a plain
// click leaves the goods where they are.
int CShopItemPanel::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    UiMainWindow().NotePressedItem(HitTestCell(x, y), GetKind(), this);
    return 1;
}

int CShopItemPanel::OnLButtonUp(uint32_t, int32_t x, int32_t y) {
    CClientItem* item = Carried().item;
    if (!item) return 1;
    SelectCursorIfChanged(g_cursorDefault);
    // Things without a price can be put in the bag but not on a shelf or the counter.
    if (item->GetParam(CClientItem::kParamPrice) == 0 && GetKind() != kPlaceBag && m_owner) m_owner->SetDragAccepted(false);
    // A refused drop ends here: the screen takes the item back and plays its no-fit sound.
    if (!m_owner || !m_owner->DragAccepted()) {
        if (m_owner) {
            m_owner->ReturnCarriedItem();
            m_owner->PlaySound(CShopScreen::kNoFit);
        }
        return 1;
    }
    // This is -1 over an empty cell, in which case the drop chooses the place itself.
    const int position = HitTestCell(x, y);
    if (GetKind() == kPlaceCounter) {
        DropItem(position);
        m_owner->RecalcTotals();
    } else if (GetKind() == kPlaceBag) {
        // Inserting may merge the item into a stack and delete it, so after a DropItem the local
        // item pointer must not be used.
        DropItem(position);
    } else if (item->containerKind == GetKind()) {
        DropItem(position);
    } else {
        // Goods of a different shelf are not put in the list shown; the screen sends them back
        // where they came from.
        m_owner->ReturnCarriedItem();
    }
    EndCarry();
    Refresh();
    Update();
    return 1;
}

// Sends the item on by where it was taken from: counter goods return to the bag or their shelf,
// bag items are worn through the info panel, and shelf goods go to the counter if there is room.
int CShopItemPanel::OnLButtonDblClk(uint32_t, int32_t x, int32_t y) {
    if (!m_owner) return 1;
    const int index = HitTestCell(x, y);
    if (index >= 0) PickUpItem(index, 1);
    CClientItem* item = Carried().item;
    if (!item) return 1;
    const int source = Carried().kind;
    CShopShelfPanel* shelf = m_owner->ShelfPanel();
    CShopBagPanel* bag = m_owner->BagPanel();
    CShopCounterPanel* counter = m_owner->CounterPanel();
    if (source == kPlaceCounter) {
        if (item->containerKind == kPlaceBag) {
            // Dropping at the scroll offset puts the item in the first visible cell, where the
            // player can see it arrive.
            bag->DropItem(bag->GetScroll());
            bag->Refresh();
        } else if (IsShopGoods(*item)) {
            // The goods may belong to a shelf that is not on show. The panel is turned to that
            // shelf for the drop and then back to the current one, or to shelf 0 when none is
            // chosen; the screen's own choice stays untouched.
            shelf->SelectShelf(ShelfOfGoods(*item));
            shelf->DropItem(-1);
            shelf->SelectShelf(m_owner->CurrentShelf() < CShopShelfPanel::kShelves ? m_owner->CurrentShelf() : 0);
            shelf->Refresh();
        }
        Refresh();
        m_owner->RecalcTotals();
    } else if (source == kPlaceBag) {
        if (CInfoWindowPanel* info = m_owner->InfoPanel()) info->WearCarriedItem(item->GetClass() - 1);
    } else if (!counter->IsFull(*item)) {
        counter->DropItem(counter->GetScroll());
        counter->Refresh();
        Update();
        Refresh();
        m_owner->RecalcTotals();
    }
    return 1;
}

// ---- the shelves ----

CShopShelfPanel::CShopShelfPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CShopScreen* owner)
    : CShopShelfPanel(id, CRect{left, top, right, bottom}, owner) {}

CShopShelfPanel::CShopShelfPanel(int32_t id, const CRect& rect, CShopScreen* owner) : CShopItemPanel(id, rect, owner) {
    SetGrid(rect.Width() / kCellSide, rect.Height() / kCellSide);
    // Shelf 0 is shown until another is selected, so the panel has a list from the start.
    m_list = &m_shelves[0];
}

CShopShelfPanel::~CShopShelfPanel() {
    ClearShelves();
    FreeArt();
}

// Follows the screen's current shelf, with the first one standing in while none is chosen. During
// a double-click this can differ from m_shown, which is why dropping goods works from m_shown.
int CShopShelfPanel::GetKind() const {
    const int shelf = m_owner ? m_owner->CurrentShelf() : 0;
    return (shelf < kShelves ? shelf : 0) + kPlaceFirstShelf;
}

// Arrows lie above and below the grid. Cells are moved one pixel right and one up: for a panel at
// (0, 0) the first spans 1 to 81 across and 31 to 111 down.
void CShopShelfPanel::Layout() {
    const CRect& r = m_rect;
    m_firstArrow = {r.left + 46, r.top, r.left + 118, r.top + 32};
    m_secondArrow = {r.left + 46, r.top + 271, r.left + 118, r.top + 303};
    const int gx = r.left, gy = m_firstArrow.bottom;
    for (int row = 0; row < m_rows; ++row)
        for (int c = 0; c < m_columns; ++c)
            m_cells[size_t(row * m_columns + c)] = {gx + 1 + 80 * c, gy - 1 + 80 * row, gx + 81 + 80 * c, gy + 79 + 80 * row};
}

// Changes what the panel shows and not the screen's current shelf. A number outside the range
// leaves everything as it was.
void CShopShelfPanel::SelectShelf(int n) {
    if (n < 0 || n >= kShelves) return;
    m_shown = n;
    SetItemList(&m_shelves[size_t(n)]);
    Refresh();
}

void CShopShelfPanel::ClearShelves() {
    for (ItemList& shelf : m_shelves) {
        for (CClientItem* item : shelf) delete item;
        shelf.clear();
    }
    std::fill(m_loaded.begin(), m_loaded.end(), 0u);
}

// Gives the caller a new item to own and leaves the rest on the shelf. From a stack of 5, asking
// for 2 leaves 3; asking for 8 gives 5 and empties the cell. A used-up stack or a count below 1
// gives null.
CClientItem* CShopShelfPanel::TakeItemCount(const CClientItem& item, int count) {
    if (!m_list) return nullptr;
    auto it = FindStack(item);
    if (it == m_list->end() || (*it)->IsUsedUp() || count <= 0) return nullptr;
    CClientItem* stack = *it;
    // Copied before the stack is changed, so that the copy keeps the code which an emptied cell
    // loses.
    auto* copy = new CClientItem(*stack);
    if (stack->count > count) {
        stack->count -= count;
        copy->count = count;
    } else {
        // The cell stays, empty, until the server's next list of the shelf.
        copy->count = std::min(count, stack->count);
        stack->count = 0;
        if (!stack->IsMoney()) stack->code = 0;
    }
    // Remembers the cell, so that InsertItem can put the goods back in the same place.
    copy->homeIndex = int(it - m_list->begin());
    copy->containerKind = GetKind();
    return copy;
}

// Takes over the item and returns the index where it ended up. It tries the home cell first, then
// the wanted position, then the end. In the home cell the item is merged or copied and deleted, so
// the caller has to go on with the index and not the pointer.
int CShopShelfPanel::InsertItem(CClientItem* item, int position) {
    ItemList& list = *m_list;
    item->containerKind = m_shown + kPlaceFirstShelf;
    const int size = int(list.size());
    // The cell it came from, unless the server has relisted the shelf since
    // and other goods stand there now.
    if (item->homeIndex >= 0 && item->homeIndex < size) {
        const int at = item->homeIndex;
        CClientItem* cell = list[size_t(at)];
        if (cell->IsUsedUp() || item->CanStackWith(*cell)) {
            if (cell->IsUsedUp())
                *cell = *item;
            else
                cell->AddCount(item->count);
            delete item;
            return at;
        }
    }
    if (position >= 0 && position < size) {
        list.insert(list.begin() + position, item);
        return position;
    }
    if (size > 0 && list.back()->IsMoney()) {
        // Money stays last: with four entries and the money at 3, the item goes in at 3 and the
        // money moves to 4.
        list.insert(list.end() - 1, item);
        return size - 1;
    }
    list.push_back(item);
    return size;
}

int CShopShelfPanel::DropItem(int position) {
    const CarriedItem& c = Carried();
    if (!c.item || !m_list) return -1;
    // Read before the insertion, which may delete the item.
    const int count = c.item->count, sourceKind = c.kind, sourceIndex = c.index;
    const int index = InsertItem(c.item, position);
    const int place = m_shown + kPlaceFirstShelf;
    // Goods put back on the shelf they came from are no move and are not reported. The report
    // names the entry's listIndex, which need not equal its index in this list.
    if (sourceKind != place)
        SendItemMove(g_gameView, sourceKind, sourceIndex, place, (*m_list)[size_t(index)]->listIndex, count);
    // The list holds the goods now, so the carry must let go of them.
    UiMainWindow().ClearCarriedItem();
    UiMainWindow().SendToRoot(platform::UM_VALUE_CHANGED, uintptr_t(kId), 0);
    return index;
}

// Goods of any shelf look acceptable here; the release is what sends those of another shelf back.
void CShopShelfPanel::Accept(uint32_t) {
    const bool ok = IsShopGoods(*Carried().item);
    SetDragAccepted(ok);
}

int CShopShelfPanel::HintLine(int32_t x, int32_t y) const {
    const CRect s = m_owner ? m_owner->ScreenRect() : CRect{};
    if (m_firstArrow.Contains(x - s.left, y - s.top)) return 56;
    if (m_secondArrow.Contains(x - s.left, y - s.top)) return 57;
    return 60;
}

const char* CShopShelfPanel::GetText() { return CShopItemPanel::GetText(); }

void CShopShelfPanel::LoadArt() {
    FreeArt();
    const std::string dir = "graphics\\interface\\" + ArtFolder();
    // The order is that of Draw and not of the file numbers: up arrow under the pointer, up arrow
    // at rest, down arrow under the pointer, down arrow at rest, background.
    static const char* const kNames[5] = {"ShopArrow1.bmp", "ShopArrow3.bmp", "ShopArrow2.bmp", "ShopArrow4.bmp",
                                          "ShopInv.bmp"};
    for (size_t i = 0; i < m_art.size(); ++i) m_art[i] = LoadShopPicture(dir + kNames[i]);
}

void CShopShelfPanel::FreeArt() {
    for (CBmp64k*& p : m_art) FreePicture(p);
}

void CShopShelfPanel::Draw() {
    if (!m_owner || !m_owner->IsOpen() || !Loaded(m_art[4])) return;
    // Drawn by an update of its own as well as inside the screen's drawing.
    LockBackBuffer();
    const CRect s = ScreenRect();
    DrawPicture(m_art[4], s.left, s.top);
    DrawCells();
    const CRect o = m_owner->ScreenRect();
    const int32_t px = g_mousePointer.GetX() - o.left, py = g_mousePointer.GetY() - o.top;
    // An arrow appears only if there is something to scroll to: up once the offset is above 0,
    // down while more items remain than fit. With 10 items, 6 cells and an offset of 4 exactly 6
    // remain, so no down arrow is drawn.
    if (GetScroll() > 0) DrawPicture(m_art[m_firstArrow.Contains(px, py) ? 0 : 1], s.left + 46, s.top);
    if (m_list && int(m_list->size()) - GetScroll() > CellCount())
        DrawPicture(m_art[m_secondArrow.Contains(px, py) ? 2 : 3], s.left + 46, s.top + 271);
    UnlockBackBuffer();
}

// True for any point on an arrow, even at the end of the list, so the click is used up and the
// sound plays although nothing may move.
bool CShopShelfPanel::ScrollArrows(int32_t x, int32_t y) {
    const CRect o = m_owner ? m_owner->ScreenRect() : CRect{};
    const bool up = m_firstArrow.Contains(x - o.left, y - o.top), down = m_secondArrow.Contains(x - o.left, y - o.top);
    if (!up && !down) return false;
    for (int i = 0; i < kShelfRowStep; ++i) up ? ScrollBack() : ScrollForward();
    PlayAnew(&m_scrollSound);
    return true;
}

int CShopShelfPanel::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    // Arrows go first, so a click on one is not noted as a press on an item.
    if (ScrollArrows(x, y)) return 1;
    return CShopItemPanel::OnLButtonDown(keys, x, y);
}

// Scrolls just as a click does, provided the left button is held.
int CShopShelfPanel::OnUser(uint32_t keys, int32_t x, int32_t y) {
    if (keys & 1) ScrollArrows(x, y);
    return 1;
}

int CShopShelfPanel::OnKeyDown(uint32_t key) {
    if (key != platform::VK_PRIOR && key != platform::VK_NEXT) return CShopItemPanel::OnKeyDown(key);
    for (int i = 0; i < kShelfPageStep; ++i) key == platform::VK_PRIOR ? ScrollBack() : ScrollForward();
    PlayAnew(&m_scrollSound);
    return 1;
}

// ---- the bag ----

CShopBagPanel::CShopBagPanel() : CShopBagPanel(kId, CRect{0, 390, 480, 480}, nullptr) {}
CShopBagPanel::CShopBagPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CShopScreen* owner)
    : CShopBagPanel(id, CRect{left, top, right, bottom}, owner) {}
CShopBagPanel::CShopBagPanel(int32_t id, const CRect& rect, CShopScreen* owner) : CShopItemPanel(id, rect, owner) {
    // One column is given up for the two arrows. At a width of 480 with cells of 80 that leaves 6
    // - 1 = 5.
    SetGrid(rect.Width() / kCellSide - 1, rect.Height() / kCellSide);
}

void CShopBagPanel::Layout() { LayoutStrip(5); }

// Whatever is put in here becomes a bag item, so something taken off the unit is no longer marked
// as worn.
int CShopBagPanel::InsertItem(CClientItem* item, int position) {
    item->containerKind = kPlaceBag;
    return CItemGridPanel::InsertItem(item, position);
}

int CShopBagPanel::AddItem(CClientItem* item) {
    item->containerKind = kPlaceBag;
    return CItemGridPanel::AddItem(item);
}

void CShopBagPanel::AttachUnit(CGameObject* unit) {
    // The bag keeps showing the shop's current unit whoever is selected.
    CGameObject* shown = m_owner && m_owner->CurrentUnit() ? m_owner->CurrentUnit() : unit;
    m_list = shown ? &shown->items : nullptr;
    // The offset is stored with the unit, so each keeps its own place in the bag. With no unit the
    // list is null, and drawing and hit tests stop there.
    SetScrollOffset(shown ? BackpackScroll(shown) : nullptr);
    std::fill(m_loaded.begin(), m_loaded.end(), 0u);
}

// Takes what the unit wears and what is already its own, including its things lying on the
// counter. Shop goods are refused and have to go by way of the counter.
void CShopBagPanel::Accept(uint32_t) {
    const int type = Carried().item->containerKind;
    SetDragAccepted(type == kPlaceEquipment || type == kPlaceBag);
}

int CShopBagPanel::HintLine(int32_t x, int32_t y) const {
    const CRect s = m_owner ? m_owner->ScreenRect() : CRect{};
    if (m_firstArrow.Contains(x - s.left, y - s.top)) return 54;
    if (m_secondArrow.Contains(x - s.left, y - s.top)) return 55;
    return 58;
}

const char* CShopBagPanel::GetText() { return CShopItemPanel::GetText(); }

void CShopBagPanel::Draw() {
    if (!m_owner || !m_owner->IsOpen()) return;
    LockBackBuffer();
    const CRect s = ScreenRect();
    DrawPicturePart(g_pInvFrame, s.left, s.top, {0, 0, s.Width(), s.Height()}, true);
    DrawCells();
    const CRect o = m_owner->ScreenRect();
    const int32_t px = g_mousePointer.GetX() - o.left, py = g_mousePointer.GetY() - o.top;
    // The arrows are placed from the shop's origin and not from this panel's, so moving the panel
    // alone would leave them behind.
    if (GetScroll() > 0)
        DrawPicturePart(m_firstArrow.Contains(px, py) ? g_pInvArrow3 : g_pInvArrow1, o.left, o.top + 392, {0, 0, 32, 88},
                        true);
    if (m_list && int(m_list->size()) - GetScroll() > CellCount())
        DrawPicturePart(m_secondArrow.Contains(px, py) ? g_pInvArrow4 : g_pInvArrow2, o.left + 432, o.top + 392,
                        {0, 0, 32, 88}, true);
    UnlockBackBuffer();
}

int CShopBagPanel::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    const CRect o = m_owner ? m_owner->ScreenRect() : CRect{};
    if (m_firstArrow.Contains(x - o.left, y - o.top)) {
        // One step per click, where a shelf arrow makes two.
        ScrollBack();
        PlayAnew(&m_scrollSound);
        return 1;
    }
    if (m_secondArrow.Contains(x - o.left, y - o.top)) {
        ScrollForward();
        PlayAnew(&m_scrollSound);
        return 1;
    }
    return CShopItemPanel::OnLButtonDown(keys, x, y);
}

// ---- the counter ----

CShopCounterPanel::CShopCounterPanel() : CShopCounterPanel(kId, CRect{0, 303, 480, 390}, nullptr) {}
CShopCounterPanel::CShopCounterPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                     CShopScreen* owner)
    : CShopCounterPanel(id, CRect{left, top, right, bottom}, owner) {}
CShopCounterPanel::CShopCounterPanel(int32_t id, const CRect& rect, CShopScreen* owner)
    : CShopItemPanel(id, rect, owner) {
    SetGrid(rect.Width() / kCellSide - 1, rect.Height() / kCellSide);
    // Points at the panel's own list, whose items the destructor deletes.
    m_list = &m_items;
}

CShopCounterPanel::~CShopCounterPanel() {
    Clear();
    FreeArt();
}

// The counter's arrows are the bag's, never drawn and taking no clicks.
void CShopCounterPanel::Layout() { LayoutStrip(0); }

// Something that can join a stack already lying here fits even if every place is taken. Otherwise
// the limit is the larger of five and the number of cells.
bool CShopCounterPanel::IsFull(const CClientItem& item) const {
    for (const CClientItem* e : m_items)
        if (item.CanStackWith(*e)) return false;
    return int(m_items.size()) >= std::max(kCounterCells, m_columns * m_rows);
}

// Resets the picture marks too, since the items they stood for are deleted.
void CShopCounterPanel::Clear() {
    for (CClientItem* item : m_items) delete item;
    m_items.clear();
    std::fill(m_loaded.begin(), m_loaded.end(), 0u);
}

// Takes over the items and empties the caller's list. Stamping one kind on them, as the common
// panel does, would lose the difference that decides between price and sell tags.
void CShopCounterPanel::SetContents(ItemList& list) {
    // The server's counter keeps its own types: goods and own items together.
    for (CClientItem* item : m_items) delete item;
    m_items.clear();
    m_items.insert(m_items.begin(), list.begin(), list.end());
    list.clear();
}

int CShopCounterPanel::InsertItem(CClientItem* item, int position) {
    // A worn item laid here counts as a bag item from now on: it shows half its price, and a
    // double-click sends it to the bag. Other kinds are kept.
    if (item->containerKind == kPlaceEquipment) item->containerKind = kPlaceBag;
    return CItemGridPanel::InsertItem(item, position);
}

// Takes over the item in every case: it is merged and deleted, kept, or deleted with a result of 0
// when the counter is full. Merging needs the same id and the same kind, so a shop's article and
// the player's own of that id stay apart. It is tried first, so a full counter can still grow a
// stack.
int CShopCounterPanel::AddItem(CClientItem* item) {
    for (CClientItem* e : m_items)
        if (e->id == item->id && e->containerKind == item->containerKind) {
            e->AddCount(item->count);
            delete item;
            return 1;
        }
    if (int(m_items.size()) >= kCounterCells) {
        delete item;
        return 0;
    }
    m_items.push_back(item);
    return 1;
}

// Takes a single piece. The last one is handed over itself and leaves the list; from a larger
// stack the caller gets a new item with a count of 1. Either way the caller owns the result.
CClientItem* CShopCounterPanel::TakeById(uint16_t id, int type) {
    auto it = std::find_if(m_items.begin(), m_items.end(),
                           [&](CClientItem* e) { return e->id == id && e->containerKind == type; });
    if (it == m_items.end()) return nullptr;
    CClientItem* item = *it;
    if (item->count <= 1) {
        m_items.erase(it);
        return item;
    }
    item->count -= 1;
    auto* copy = new CClientItem(*item);
    copy->count = 1;
    return copy;
}

CClientItem* CShopCounterPanel::PickUpItem(int index, int count) {
    PlayAnew(&m_putOff);
    return CItemGridPanel::PickUpItem(index, count);
}

// The speech object outlives its sound, so having one does not mean that it is still heard.
bool CShopCounterPanel::SpeechPlaying() { return m_speech && m_speech->GetPlayingChannel(); }

void CShopCounterPanel::SpeakOf(const CClientItem& item) {
    // Speaks for about three in ten shop goods laid down, and not for the player's own things.
    if (RandomIndex(100) >= 30 || !IsShopGoods(item)) return;
    // The style's folder without its separator ("shop_vorun"); "shop" for the human shop.
    std::string folder = m_owner ? m_owner->GetStyleFolder() : std::string();
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    if (folder.empty()) folder = "shop";
    const std::string file = CounterSpeechFile(folder, item, 1 + RandomIndex(3));
    // A speech still running is left to finish and the new one is dropped. Past this point the old
    // object is done and can be freed before its pointer is replaced.
    if (SpeechPlaying()) return;
    FreeSpeech();
    m_speech = new CSoundEffect(file);
    m_speech->Load();
    m_speech->Play(g_speechVolume, 0, false, kSpeechPriority, 0);
}

int CShopCounterPanel::DropItem(int position) {
    // Before the drop, because the item may be merged into a stack and gone afterwards.
    if (const CClientItem* item = Carried().item) SpeakOf(*item);
    PlayAnew(&m_putOn);
    return DropAndReport(position);
}

// The drop without its sounds. Count and source are read first, since inserting may delete the
// item. Unlike the shelf, it reports even a move from the counter to itself.
int CShopCounterPanel::DropAndReport(int position) {
    const CarriedItem& c = Carried();
    if (!c.item) return -1;
    const int count = c.item->count, sourceKind = c.kind;
    // Shelf goods are reported by their listIndex, other sources by the index noted when the carry
    // began.
    const int sourceIndex = sourceKind >= kPlaceFirstShelf && sourceKind <= kPlaceLastShelf ? c.item->listIndex : c.index;
    const int index = InsertItem(c.item, position);
    SendItemMove(g_gameView, sourceKind, sourceIndex, kPlaceCounter, index, count);
    UiMainWindow().ClearCarriedItem();
    UiMainWindow().SendToRoot(platform::UM_VALUE_CHANGED, uintptr_t(kId), 0);
    return index;
}

// Judges only while the left button is held. An item without a price leaves the last answer
// standing, and the release refuses it.
void CShopCounterPanel::Accept(uint32_t keys) {
    if (!(keys & 1)) return;
    const CClientItem& item = *Carried().item;
    if (IsFull(item))
        SetDragAccepted(false);
    else if (item.GetParam(CClientItem::kParamPrice) > 0)
        SetDragAccepted(true);
}

int CShopCounterPanel::HintLine(int32_t, int32_t) const { return 59; }

void CShopCounterPanel::LoadArt() {
    FreeArt();
    m_table = LoadShopPicture("graphics\\interface\\" + (m_owner ? m_owner->GetStyleFolder() : std::string()) +
                               "ShopTable.bmp");
}

void CShopCounterPanel::FreeArt() { FreePicture(m_table); }

void CShopCounterPanel::Draw() {
    if (!m_owner || !m_owner->IsOpen() || !Loaded(m_table)) return;
    LockBackBuffer();
    const CRect s = ScreenRect();
    DrawPicturePart(m_table, s.left, s.top, {0, 0, s.Width(), s.Height()}, true);
    DrawCells();
    UnlockBackBuffer();
}

int CShopCounterPanel::OnLButtonUp(uint32_t keys, int32_t x, int32_t y) {
    // Checked again at the release, since the last move may have left the drag marked as accepted;
    // the common handler then returns the item with the no-fit sound.
    if (const CClientItem* item = Carried().item; item && IsFull(*item) && m_owner) m_owner->SetDragAccepted(false);
    return CShopItemPanel::OnLButtonUp(keys, x, y);
}
