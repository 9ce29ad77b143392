/*
 * Shows the backpack as a scrolling row of 80-pixel cells and turns mouse and shortcut input into
 * item moves. A drag runs through three handlers: the press notes an index in the main window, the
 * first move with the button held picks that item up as the carried one, and the release drops it.
 * Double clicks and shortcut keys skip the drag and go from PickUpItem() straight to
 * WearCarried(). HitTestCell() serves both presses and drops, and the sign of y tells it which.
 * The money item is special throughout: its amount lives in the player, not in the list.
 */
#include "ui/panels/inventory_bar.h"

#include <algorithm>

#include "client/objects/client_item.h"
#include "client/view/game_view.h"
#include "media/cursors.h"
#include "media/font.h"
#include "media/interface_pictures.h"
#include "media/mouse_pointer.h"
#include "media/picture.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/messages.h"
#include "resources/text_table.h"
#include "ui/panels/client_seams.h"
#include "ui/panels/info_window.h"
#include "ui/panels/panel_util.h"
#include "ui/toolkit/ui_host.h"
#include "worldmap/cplayer.h"

namespace {
constexpr const char* kMoneyPicture = "graphics\\interface\\money\\money.16a";
// Without a view or a player this is 0, which the handlers below treat as no money to take.
int LocalMoney() { return g_gameView && g_gameView->ownPlayer ? g_gameView->ownPlayer->money : 0; }
std::string ItemCursorName(const CClientItem& item) {
    return "graphics\\inventory\\" + item.GetPictureName() + ".16a";
}
// The top of the money amount and of a stack's count: 14 pixels above the
// bar's bottom, higher when the font with its shadow needs more, since the
// bar ends at the screen's bottom edge, which would cut them off.
int32_t CountTextTop(const CRect& bar) {
    const int32_t h = g_font2 ? g_font2->GetLineHeight() : 0;
    // With a line height of 16 the offset is max(14, 18) = 18. Without a font h is 0 and the 14
    // stands.
    return bar.bottom - std::max(14, h + 2);
}
}  // namespace

CInventoryBar::CInventoryBar(int32_t id, const CRect& rect) : CItemGridPanel(id, rect) {
    // One column's width is given up for the two 32-pixel arrows: a bar 640 wide gets 8 - 1 = 7
    // columns. ResizeCells() comes last so that it finds both numbers set.
    m_columns = rect.Width() / 80 - 1;
    m_rows = rect.Height() / 80;
    ResizeCells();
}

// Half of what is left over when the screen is not a whole number of cells wide: 0 at 640 and 800,
// and at 1024 it is 784 % 80 = 64, so 32 on each side.
int32_t CInventoryBar::Margin() const { return ((ScreenWidth() - 240) % 80) / 2; }

// The item is marked as lying in the backpack before the base class takes it over, here and in
// AddItem(). It must not be null.
int CInventoryBar::InsertItem(CClientItem* item, int position) {
    item->containerKind = kContainerBackpack;
    return CItemGridPanel::InsertItem(item, position);
}
int CInventoryBar::AddItem(CClientItem* item) {
    item->containerKind = kContainerBackpack;
    return CItemGridPanel::AddItem(item);
}

// Returns an index into the whole list, or -1. A negative y asks for an exact hit, so callers
// handling a press pass -y; a positive y asks for a drop position and is lenient at the sides.
int CInventoryBar::HitTestCell(int32_t x, int32_t y) {
    if (!m_list) return -1;
    const int32_t c = Margin() + 32;
    const int size = int(m_list->size());
    if (y < 0) {
        if (x < c || x >= c + 80 * m_columns) return -1;
    } else {
        // A drop left of the cells goes to the first visible position, one right of them to the
        // last. With seven cells scrolled by 3 that is 3 or 3 + 7 - 1 = 9, if the list reaches
        // that far.
        if (x < c) return GetScroll();
        const int last = GetScroll() + CellCount() - 1;
        if (x >= c + 80 * m_columns && last < size) return last;
    }
    const int index = GetScroll() + (x - c) / 80;
    return index >= size ? -1 : index;
}

const char* CInventoryBar::GetText() {
    if (Carried().item || ScreenFlags() != 1) return nullptr;
    const int32_t x = g_mousePointer.GetX();
    const int32_t c = Margin() + 32;
    if (x < c) return TextLine(54);
    if (x >= c + 80 * m_columns) return TextLine(55);
    if (!m_list || GetScroll() + (x - c) / 80 >= int(m_list->size())) return TextLine(58);
    CClientItem* item = (*m_list)[size_t(GetScroll() + (x - c) / 80)];
    if (item->IsMoney()) return TextLine(74);
    // The text is kept in a member because the returned pointer must outlive this call; the next
    // description overwrites it.
    m_strText = item->GetDescription();
    return m_strText.c_str();
}

void CInventoryBar::Draw() {
    LoadCellPictures();
    LockBackBuffer();
    const CRect& R = m_rect;
    const int32_t m = Margin(), W = ScreenWidth();
    CBmp64k* frame = g_pInvFrame;
    const int fw = PictureWidth(frame), fh = PictureHeight(frame);
    DrawPicturePart(frame, R.left + m, R.top, {0, 0, 272, fh}, true);
    // The middle is filled by repeating the 80-pixel strip from 192 to 272 of the frame: none at
    // 640, two at 800, four at 1024, where the margins take the remaining 64 pixels.
    for (int k = 0; k < (W - 640) / 80; ++k) DrawPicturePart(frame, R.left + m + 272 + 80 * k, R.top, {192, 0, 272, fh}, true);
    if (m != 0 && ScreenHeight() > 600) {
        DrawPicture(g_pInv1024L, R.left, R.top);
        DrawPictureKeyed(g_pInv1024R, R.right - m - 16, R.top);
    }
    if (fw > 272) DrawPicturePart(frame, R.right - m - (fw - 272), R.top, {272, 0, fw, fh}, true);

    // Without a list only the frame and a text appear. This early way out has to unlock the back
    // buffer itself.
    if (!m_list) {
        DrawShadowedText(2, (R.left + R.right - 16) / 2 + m, (R.top + R.bottom) / 2, TextLine(51), 10, g_GoldTextColors);
        UnlockBackBuffer();
        return;
    }
    const int32_t px = g_mousePointer.GetX(), py = g_mousePointer.GetY();
    const bool inside = R.Contains(px, py);
    if (GetScroll() > 0) {
        const bool lit = inside && px >= R.left && px < R.left + m + 32;
        DrawPicturePart(lit ? g_pInvArrow3 : g_pInvArrow1, R.left + m, R.top + 2, {0, 0, 32, 88}, false);
    }
    // The forward arrow appears only while items remain beyond the last column: with 7 columns and
    // a scroll of 2, from the tenth item on.
    if (int(m_list->size()) > m_columns + GetScroll()) {
        const bool lit = inside && px >= CellsRight() && px < CellsRight() + 32;
        DrawPicturePart(lit ? g_pInvArrow4 : g_pInvArrow2, CellsRight(), R.top + 2, {0, 0, 32, 88}, false);
    }
    const int n = VisibleCells();
    char text[32];
    for (int i = 0; i < n; ++i) {
        if (!m_loaded[size_t(i)] || CellIsCarried(i)) continue;
        const int32_t x = CellsLeft() + 80 * i, y = R.top + 6;
        DrawPicture(g_pBackInv, x, y);
        CClientItem* item = (*m_list)[size_t(GetScroll() + i)];
        if (item->IsMoney()) {
            if (g_pMoneySprites) g_pMoneySprites->Draw(x, y, 0, DrawRow(nullptr), false);
            // The amount comes from the player, since the count of the money item need not match
            // it.
            CString money(std::to_string(LocalMoney()));
            FormatThousands(money);
            DrawShadowedText(2, x + 3, CountTextTop(R), money.c_str(), 0, g_GoldTextColors);
            continue;
        }
        if (CA16* picture = m_pictures[size_t(i)]; picture && picture->GetFrameCount() > 0)
            picture->Draw(x, y, 0, DrawRow(nullptr), false);
        if (item->count > 1) {
            std::snprintf(text, sizeof text, "%d", item->count);
            DrawShadowedText(2, x + 3, CountTextTop(R), text, 0, g_GoldTextColors);
        }
        if (item->flags & 0x20) DrawCell(x, y, i);
        if (const int slot = ShortcutSlotOf(*item); slot >= 0) {
            // Slots 0 to 8 are labelled F4 to F12.
            std::snprintf(text, sizeof text, "F%d", slot + 4);
            DrawShadowedText(3, x + 3, R.top + 8, text, 0, g_GreyTextColors);
        }
    }
    UnlockBackBuffer();
}

int CInventoryBar::ShortcutSlotOf(const CClientItem& item) {
    for (int j = 0; j < 9; ++j)
        if (Shortcuts()[j].EqualsMessage(item)) return j;
    return -1;
}

int CInventoryBar::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    if (x >= m_rect.left && x < CellsLeft())
        ScrollBack();
    else if (x >= CellsRight() && x < CellsRight() + 32)
        ScrollForward();
    else if (m_list)
        UiMainWindow().NotePressedItem(HitTestCell(x, -y), GetKind(), this);
    return 1;
}

int CInventoryBar::OnMouseMove(uint32_t keys, int32_t, int32_t) {
    if (g_mousePointer.IsRubberBandActive()) g_mousePointer.EndRubberBand();
    if (!(keys & 1) || !m_list || Carried().item) return 0;
    // The item pressed, wherever the first move of the drag has reached.
    const int index = UiMainWindow().PressedItem(GetKind());
    // The index was noted at the press and the list may have become shorter since, so it is
    // checked again.
    if (index < 0 || index >= int(m_list->size())) return 0;
    CClientItem* element = (*m_list)[size_t(index)];
    const bool shift = UiMainWindow().IsShiftDown();
    int count;
    if (element->IsMoney())
        count = LocalMoney() > 0 ? (shift ? element->count : 1000) : 0;
    else
        count = shift ? element->count : 1;
    CClientItem* item = PickUpItem(index, count);
    if (!item) return 0;
    if (item->IsMoney()) {
        // What is subtracted is the count of the item actually picked up, not the count asked for.
        if (g_gameView && g_gameView->ownPlayer) g_gameView->ownPlayer->money -= item->count;
        UiMainWindow().SetCarriedItem(item, index, kMoneyPicture, GetKind());
    } else {
        UiMainWindow().SetCarriedItem(item, index, ItemCursorName(*item).c_str(), GetKind());
    }
    return 0;
}

int CInventoryBar::OnLButtonUp(uint32_t, int32_t x, int32_t y) {
    if (!m_list) return 1;
    // The plain y selects the lenient test, so a release over an arrow still yields a position
    // where the list allows one.
    const int index = HitTestCell(x, y);
    if (Carried().item) {
        if (g_cursorDefault) g_cursorDefault->Select();
        DropItem(index);
    }
    return 1;
}

void PutCarriedItemInBar() {
    CInventoryBar* bar = Panels().inventoryBar;
    if (!Carried().item || !bar) return;
    if (g_cursorDefault) g_cursorDefault->Select();
    bar->DropItem(bar->GetScroll());
}

void CInventoryBar::WearCarried() {
    const CarriedItem& c = Carried();
    if (!c.item) return;
    // The item's class less one is the slot to wear it in. Without an info window the item goes
    // back into the bar at the index recorded with it.
    if (CInfoWindowPanel* info = Panels().infoWindow)
        info->WearCarriedItem(c.item->GetClass() - 1);
    else if (Panels().inventoryBar)
        Panels().inventoryBar->DropItem(c.index);
}

int CInventoryBar::OnLButtonDblClk(uint32_t, int32_t x, int32_t y) {
    if (!m_list) return 1;
    const int index = HitTestCell(x, -y);
    if (index < 0) return 1;
    CClientItem* element = (*m_list)[size_t(index)];
    // Money is never worn: a double click opens the amount popup instead, and does nothing when
    // the player has none.
    if (element->IsMoney()) {
        if (LocalMoney() > 0) {
            if (const auto& show = AmountPopup()) show(index);
            if (CVisualObject* root = UiMainWindow().GetRoot()) root->Update();
            if (g_cursorDefault) g_cursorDefault->Select();
            if (g_mousePointer.IsRubberBandActive()) g_mousePointer.EndRubberBand();
        }
        return 1;
    }
    // WearCarried() works on Carried(), so this path relies on PickUpItem() having filled it.
    if (PickUpItem(index, 1)) WearCarried();
    return 1;
}

void CInventoryBar::HandleShortcut(int slot, bool bind) {
    if (slot < 0 || slot > 8) return;
    CShortcut* records = Shortcuts();
    if (bind) {
        const int32_t px = g_mousePointer.GetX(), py = g_mousePointer.GetY();
        // A closed bar keeps its rectangle over the map: no item is bound there.
        if (!GetParent() || !m_list || !m_rect.Contains(px, py)) return;
        const int index = HitTestCell(px, -py);
        if (index < 0) return;
        const CClientItem& item = *(*m_list)[size_t(index)];
        for (int j = 0; j < 9; ++j)
            if (j != slot && records[j].EqualsMessage(item)) records[j].kind = 0;
        records[slot].SetMessage(item);
        return;
    }
    // Using a shortcut, unlike binding one, needs neither an open bar nor the pointer over it, and
    // it searches the scrolled-out items too.
    if (!m_list) return;
    for (size_t i = 0; i < m_list->size(); ++i) {
        if (!records[slot].EqualsMessage(*(*m_list)[i])) continue;
        if (PickUpItem(int(i), 1)) WearCarried();
        // Only the first match is used, and the loop must end here because picking up may have
        // changed the list.
        break;
    }
}

int CInventoryBar::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    // wParam carries the slot, and a nonzero lParam binds it instead of using it. The message
    // still goes on to the base class.
    if (msg == platform::UM_SHORTCUT_KEY) HandleShortcut(int(wParam), lParam != 0);
    return CItemGridPanel::OnMessage(msg, wParam, lParam);
}
