#pragma once
// The backpack strip at the bottom of the mission screen: one row of
// 80-pixel cells between two scroll arrows, the money last.
#include "platform/messages.h"
#include "ui/panels/item_grid_panel.h"

class CInventoryBar : public CItemGridPanel {
public:
    CInventoryBar(int32_t id, const CRect& rect);

    int InsertItem(CClientItem* item, int position) override;
    int AddItem(CClientItem* item) override;
    // y < 0: only the cell strictly under x; y >= 0 also the arrows.
    int HitTestCell(int32_t x, int32_t y) override;
    int GetKind() const override { return kContainerBackpack; }

    const char* GetText() override;
    void Draw() override;
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnUser(uint32_t keys, int32_t x, int32_t y) override { return OnLButtonDown(keys, x, y); }
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) override;
    int OnRButtonDown(uint32_t, int32_t, int32_t) override { return 1; }
    int OnRButtonUp(uint32_t, int32_t, int32_t) override { return 1; }
    int OnRButtonDblClk(uint32_t, int32_t, int32_t) override { return 1; }

    // The side margin: 0 at widths 640 and 800, 32 at 1024.
    int32_t Margin() const;
    // Left edge of cell 0 and right edge of the last cell, in screen x.
    int32_t CellsLeft() const { return m_rect.left + Margin() + 32; }
    int32_t CellsRight() const { return CellsLeft() + 80 * m_columns; }
    // The first shortcut slot (0..8) bound to the item, -1 none.
    static int ShortcutSlotOf(const CClientItem& item);
    // Wears the carried item through the info window in slot class - 1.
    static void WearCarried();

private:
    void HandleShortcut(int slot, bool bind);
};

// Drops the carried item into the inventory bar at its scroll position, with
// the default cursor: the main window's DropCarriedItemInBar.
void PutCarriedItemInBar();
