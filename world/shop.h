#pragma once
// Shops: one stock of four shelves, and a view of it per customer with a
// counter for the goods being bought and sold. A stock item and the same
// item on every view's shelf are one object, so taking from a shelf lowers
// what every customer sees; a piece sold out stays on the views that show
// it until the last of them closes.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/object.h"
#include "world/building.h"
#include "world/item_list.h"
#include "world/item_stock.h"

class CMultiShopInstance;
class CMultiShopTemplate;
class Item;
class Shop;
class Unit;

// Category bits that place goods on shelves.
inline constexpr int32_t kShelfArmor = 0x01000000;
inline constexpr int32_t kShelfWeapons = 0x00400000;
inline constexpr int32_t kShelfConsumables = 0x04000000;
inline constexpr int32_t kShelfMagic = 0x20000000;

class CMultiShopShelf : public CObject {
    DECLARE_RUNTIME_CLASS(CMultiShopShelf)
public:
    CMultiShopShelf() = default;
    // Joins the item to an entry of the same article when it can (the item
    // is deleted and item then points at the entry): 1; else appends: 0.
    int AddItem(Item*& item);
    // A new piece of up to amount from the entry at index (which stays, at
    // count 0 too); null for an index off the shelf or nothing to take.
    Item* Take(int index, int amount);

    int32_t number = -1;
    std::vector<Item*> items;
};

class CMultiShopTemplate : public CObject {
    DECLARE_RUNTIME_CLASS(CMultiShopTemplate)
public:
    static constexpr int kMaxViews = 250;
    static constexpr uint32_t kRestockPeriod = 180;

    CMultiShopTemplate();
    explicit CMultiShopTemplate(Shop* shop);
    // Destroys every view, then every stock item.
    ~CMultiShopTemplate() override;

    // Fresh goods on every shelf; refused (0) while anyone is inside.
    int Restock();
    int AddCustomer(Unit* unit);
    int RemoveCustomer(Unit* unit);
    void TryRestock();
    // Per turn on a multiplayer map.
    void Update();
    // The view of the unit's player, or null.
    CMultiShopInstance* FindView(const Unit* unit) const;
    void NotifyOthers(CMultiShopInstance* view, int index);
    // The four rows the shelves are stocked from.
    const ShopAssortmentRow* Rows() const;

    int32_t customers = 0;
    int32_t restockDue = 0;
    std::array<CMultiShopShelf, 4> shelves;
    std::vector<CMultiShopInstance*> views;  // owned
    Shop* shop = nullptr;

private:
    void DestroyView(CMultiShopInstance* view);
};

class CMultiShopInstance : public CObject {
    DECLARE_RUNTIME_CLASS(CMultiShopInstance)
public:
    CMultiShopInstance();

    // 0 the counter, 1-4 one shelf, -1 all four shelves.
    void Report(int index);
    // Onto the stock shelf of its number, or by its category; 1 when it
    // merged into a stock item.
    int PlaceOnShelf(Item* item);
    int Buy();
    int Sell();
    int ClearCounter();
    void PutOnCounter(int index, Item* item);
    // Pieces of the customer's own goods at the index; null for the shop's
    // goods, which leave the counter only by Buy.
    Item* TakeFromCounter(int index, int amount);
    const Item* CounterItem(int index) const;
    // Codes 4 the counter, 5-8 shelves 1-4.
    int Move(int sourceCode, int sourceIndex, int destinationCode, int destinationIndex, int amount);

    std::array<CMultiShopShelf, 4> shelves;
    Unit* customer = nullptr;
    ItemList counter;
    CMultiShopTemplate* stock = nullptr;
};

class Shop : public Building {
    DECLARE_RUNTIME_CLASS(Shop)
public:
    Shop();
    Shop(uint8_t kind, const MapPos& pos);
    ~Shop() override;

    // The Building form, then money.
    void Serialize(CArchive& ar) override;
    void Update() override;
    Use GetUse() const override { return kUseShop; }

    void AddCustomer(Unit* unit);
    void RemoveCustomer(Unit* unit);
    int Buy(Unit* unit);
    int Sell(Unit* unit);
    int ClearCounter(Unit* unit);
    void PutOnCounter(Unit* unit, int index, Item* item);
    Item* TakeFromCounter(Unit* unit, int index, int amount);
    int MoveItem(Unit* unit, int sourceCode, int sourceIndex, int destinationCode, int destinationIndex, int amount);
    int Restock();

    // Where single-player shops get the current town's four rows (the
    // campaign library's assortment); null rows leave the shelves empty.
    static void SetTownAssortment(std::function<const ShopAssortmentRow*()> source);
    static const ShopAssortmentRow* TownAssortment();

    CMultiShopTemplate* stock = nullptr;  // owned
    std::array<ShopAssortmentRow, 4> assortment{};
    int32_t money = 10000000;

private:
    // The unit's view with its customer set, or null (logged).
    CMultiShopInstance* ViewOf(Unit* unit, bool log);
};
