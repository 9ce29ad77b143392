#pragma once
// A grid of cells showing a list of client items from a scroll offset on,
// and the pick-up / drop protocol that moves items between such a list and
// the item hanging on the mouse pointer. Derived panels draw and hit-test.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/messages.h"
#include "ui/toolkit/visual_object.h"

class CA16;
class CClientItem;
class CGameObject;

using ItemList = std::vector<CClientItem*>;

// Container kinds, as the items remember them.
enum ContainerKind : int {
    kContainerNone = -1,
    kContainerWorn = 1,
    kContainerBackpack = 2,
    kContainerCounter = 4,
    kContainerShelf = 5,  // 5 + shelf, up to 8
};

class CItemGridPanel : public CVisualObject {
public:
    CItemGridPanel();
    CItemGridPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom);
    CItemGridPanel(int32_t id, const CRect& rect);
    ~CItemGridPanel() override;

    virtual int InsertItem(CClientItem* item, int position);
    virtual int AddItem(CClientItem* item);
    virtual CClientItem* TakeItem(uint16_t id);
    virtual CClientItem* TakeItemCount(const CClientItem& item, int count);
    // HitTest of the item grid: the name HitTest is the widget tree's.
    virtual int HitTestCell(int32_t x, int32_t y);
    virtual int HitTestPoint(int32_t x, int32_t y) { return HitTestCell(x, y); }
    virtual void SetItemList(ItemList* list);
    virtual void AttachUnit(CGameObject* unit);
    virtual void ClampScroll();
    virtual void ResizeCells();
    virtual CClientItem* PickUpItem(int index, int count);
    virtual int DropItem(int position);
    virtual int GetKind() const { return kContainerNone; }

    const char* GetText() override { return nullptr; }
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    using CVisualObject::HitTest;

    void InitSparklePositions();
    void LoadCellPictures();
    void ScrollForward();
    void ScrollBack();
    int GetScroll() const { return m_scroll ? *m_scroll : 0; }
    void UpdateCells();
    void DrawCell(int32_t x, int32_t y, int cell);

    ItemList* GetItemList() const { return m_list; }
    int32_t Columns() const { return m_columns; }
    int32_t Rows() const { return m_rows; }
    int32_t CellCount() const { return m_columns * m_rows; }
    int32_t IsTwinkling() const { return m_twinkling; }
    CA16* CellPicture(int cell) const { return m_pictures[size_t(cell)]; }
    uint32_t CellLoaded(int cell) const { return m_loaded[size_t(cell)]; }
    uint32_t CellCounter(int cell) const { return m_counters[size_t(cell)]; }
    int32_t SparkleX(int i) const { return m_sparkleX[size_t(i)]; }
    int32_t SparkleY(int i) const { return m_sparkleY[size_t(i)]; }
    // The cells shown: min(list size, cells).
    int VisibleCells() const;
    // The element a cell shows is on the pointer as a whole.
    bool CellIsCarried(int cell) const;

protected:
    // The stack TakeItemCount takes from: the item itself when it stands in
    // the list, else the first that can stack with it (equal goods the
    // server keeps apart stand in cells of their own).
    ItemList::iterator FindStack(const CClientItem& item);

    std::vector<CA16*> m_pictures;
    std::vector<uint32_t> m_loaded;
    ItemList* m_list = nullptr;
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    int32_t* m_scroll = nullptr;
    std::array<int32_t, 1024> m_sparkleX{};
    std::array<int32_t, 1024> m_sparkleY{};
    std::vector<uint32_t> m_counters;
    int32_t m_twinkling = 0;

private:
    void Refresh(CGameObject* unit);
    void MarkAllNotLoaded();
};

// The unit's own scroll offset of its backpack, which lives and dies with it.
int32_t* BackpackScroll(CGameObject* unit);
// An item picture whose name comes from server data: a placeholder (logged
// once) when the file is missing.
CA16* LoadItemPicture(const std::string& name);
