#pragma once
// The shop's three item grids: the shelves (one of four shown), the bag of
// the current unit and the counter. They keep a display copy of what the
// server owns; every drop they take is reported to it as an item move.
#include <array>
#include <string>
#include <vector>

#include "client/objects/client_item.h"
#include "ui/panels/item_grid_panel.h"

class CBmp64k;
class CShopScreen;
class CSoundEffect;
class CSprite256;

// Place codes of the shop's places.
enum ShopPlace : int {
    kPlaceEquipment = 1,
    kPlaceBag = 2,
    kPlaceCounter = 4,
    kPlaceFirstShelf = 5,
    kPlaceLastShelf = 8,
    kPlaceKeeper = 100,
    kPlaceMenu = 101,
    kPlaceInfo = 102,
};

// Goods of one of the shop's shelves (types 5-8), not the player's own.
inline bool IsShopGoods(const CClientItem& item) {
    return item.containerKind >= kPlaceFirstShelf && item.containerKind <= kPlaceLastShelf;
}

// A picture of the shop's art (an unloaded one when the file is missing),
// and its freeing.
CBmp64k* LoadShopPicture(const std::string& name);
void FreePicture(CBmp64k*& p);
template <size_t N>
void FreePictures(std::array<CBmp64k*, N>& pictures) {
    for (CBmp64k*& p : pictures) FreePicture(p);
}
// A frame set of the shop's art through a one-row palette.
CSprite256* LoadShopFrame(const std::string& name);

// The shelf (0..3) goods go back to: their type names it (the server's
// counter list gives only that), else their shelf number, kept in range.
inline int ShelfOfGoods(const CClientItem& item) {
    if (IsShopGoods(item)) return item.containerKind - kPlaceFirstShelf;
    return item.shelf >= 0 && item.shelf < 4 ? item.shelf : 0;
}

class CShopItemPanel : public CItemGridPanel {
public:
    static constexpr int kCellSide = 80;

    CShopItemPanel(int32_t id, const CRect& rect, CShopScreen* owner);
    ~CShopItemPanel() override;

    // The cell hit test: the money heap and cells past the list give -1.
    int HitTestCell(int32_t x, int32_t y) override;
    int ItemAtPoint(int32_t x, int32_t y) { return HitTestCell(x, y); }
    void SetItemList(ItemList* list) override;

    const char* GetText() override;
    void Draw() override;
    int OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    int OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) override;
    int OnRButtonDown(uint32_t, int32_t, int32_t) override { return 1; }
    int OnRButtonUp(uint32_t, int32_t, int32_t) override { return 1; }
    int OnRButtonDblClk(uint32_t, int32_t, int32_t) override { return 1; }

    virtual void Layout() {}
    // Takes the server's list: its items now belong to the panel.
    virtual void SetContents(ItemList& list);
    virtual void LoadArt() {}
    virtual void FreeArt() {}

    void Refresh();
    void ClampToFill();
    void BeginCarry(CClientItem* item, int index);
    void EndCarry();
    void LoadSounds();
    void FreeSounds();
    void FreeSpeech();

    int32_t* GetScrollOffset() const { return m_scroll; }
    const CRect& CellRect(int cell) const { return m_cells[size_t(cell)]; }
    const CRect& FirstArrow() const { return m_firstArrow; }
    const CRect& SecondArrow() const { return m_secondArrow; }
    CShopScreen* Owner() const { return m_owner; }
    // The price tag picture (0..6) a price takes: its decimal digits less one.
    static int TagIndex(int price);
    // What a cell shows on its tag: half (rounded up) for own goods.
    static int ShownPrice(const CClientItem& item);

protected:
    // The panel's own acceptance of the carried item while the pointer moves.
    virtual void Accept(uint32_t keys) = 0;
    // Hint lines over the arrows and elsewhere (0 none).
    virtual int HintLine(int32_t x, int32_t y) const = 0;
    void DrawCells();
    void SetDragAccepted(bool accepted);
    void PlayAnew(CSoundEffect** slot);
    // The bag's and the counter's row between two 32-pixel arrows.
    void LayoutStrip(int cellTop);
    // Counts the panel's own cells (columns x rows) and lays them out.
    void SetGrid(int columns, int rows);

    CShopScreen* m_owner = nullptr;
    std::vector<CRect> m_cells;
    CRect m_firstArrow, m_secondArrow;
    CSoundEffect* m_putOn = nullptr;
    CSoundEffect* m_putOff = nullptr;
    CSoundEffect* m_scrollSound = nullptr;
    CSoundEffect* m_speech = nullptr;
    int32_t m_ownScroll = 0;
};

class CShopShelfPanel : public CShopItemPanel {
public:
    static constexpr int32_t kId = 1002;
    static constexpr int kShelves = 4;

    CShopShelfPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CShopScreen* owner);
    CShopShelfPanel(int32_t id, const CRect& rect, CShopScreen* owner);
    ~CShopShelfPanel() override;

    int GetKind() const override;
    int InsertItem(CClientItem* item, int position) override;
    CClientItem* TakeItemCount(const CClientItem& item, int count) override;
    int DropItem(int position) override;
    const char* GetText() override;
    void Draw() override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnUser(uint32_t keys, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t key) override;
    void Layout() override;
    void LoadArt() override;
    void FreeArt() override;

    void SelectShelf(int n);
    void ClearShelves();
    ItemList& Shelf(int n) { return m_shelves[size_t(n)]; }
    int ShownShelf() const { return m_shown; }

protected:
    void Accept(uint32_t keys) override;
    int HintLine(int32_t x, int32_t y) const override;
    // Folder of the shelf pictures ("" the human shop).
    virtual std::string ArtFolder() const { return {}; }
    bool ScrollArrows(int32_t x, int32_t y);

    std::array<ItemList, kShelves> m_shelves;
    int m_shown = 0;
    // up lit, up, down lit, down, background
    std::array<CBmp64k*, 5> m_art{};
};

// The druid and vorun shelves: the human shelves with their style's pictures.
class CDruidShopShelfPanel : public CShopShelfPanel {
public:
    using CShopShelfPanel::CShopShelfPanel;

protected:
    std::string ArtFolder() const override { return "shop_druid\\"; }
};

class CVorunShopShelfPanel : public CShopShelfPanel {
public:
    using CShopShelfPanel::CShopShelfPanel;

protected:
    std::string ArtFolder() const override { return "shop_vorun\\"; }
};

class CShopBagPanel : public CShopItemPanel {
public:
    static constexpr int32_t kId = 1001;

    CShopBagPanel();
    CShopBagPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CShopScreen* owner);
    CShopBagPanel(int32_t id, const CRect& rect, CShopScreen* owner);

    int GetKind() const override { return kPlaceBag; }
    int InsertItem(CClientItem* item, int position) override;
    int AddItem(CClientItem* item) override;
    void AttachUnit(CGameObject* unit) override;
    const char* GetText() override;
    void Draw() override;
    int OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int OnUser(uint32_t keys, int32_t x, int32_t y) override { return OnLButtonDown(keys, x, y); }
    void Layout() override;
    // The bag scrolls the shown unit's own offset.
    void SetScrollOffset(int32_t* offset) { m_scroll = offset ? offset : &m_ownScroll; }

protected:
    void Accept(uint32_t keys) override;
    int HintLine(int32_t x, int32_t y) const override;
};

class CShopCounterPanel : public CShopItemPanel {
public:
    static constexpr int32_t kId = 1003;

    CShopCounterPanel();
    CShopCounterPanel(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, CShopScreen* owner);
    CShopCounterPanel(int32_t id, const CRect& rect, CShopScreen* owner);
    ~CShopCounterPanel() override;

    int GetKind() const override { return kPlaceCounter; }
    int InsertItem(CClientItem* item, int position) override;
    int AddItem(CClientItem* item) override;
    CClientItem* PickUpItem(int index, int count) override;
    int DropItem(int position) override;
    void SetContents(ItemList& list) override;
    void Draw() override;
    int OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    void Layout() override;
    void LoadArt() override;
    void FreeArt() override;

    bool IsFull(const CClientItem& item) const;
    void Clear();
    int DropAndReport(int position);
    CClientItem* TakeById(uint16_t id, int type);
    ItemList& Items() { return m_items; }
    bool SpeechPlaying();

protected:
    void Accept(uint32_t keys) override;
    int HintLine(int32_t x, int32_t y) const override;
    void SpeakOf(const CClientItem& item);

    ItemList m_items;
    CBmp64k* m_table = nullptr;
};
