#pragma once
// ItemList: the one item container (a unit's pack, a sack, a shop's stock,
// an inn reward). It owns its items in order, merges stackable pieces of one
// article and keeps their total weight. Sack: the bag of items and money
// that lies on one map tile.
#include <cstdint>
#include <list>

#include "world/token.h"

class Item;

class ItemList {
public:
    ItemList() = default;
    // Clones every item (a unit made from a template copies its pack).
    ItemList(const ItemList& other);
    ItemList& operator=(const ItemList&) = delete;
    ~ItemList();

    void Add(Item* item) { InsertAt(insertIndex, item); }
    // Takes the item. A stackable one joins the first stack of its identity;
    // anything else goes before the item at index, or at the end when index
    // is past the last (or negative).
    void InsertAt(int index, Item* item);
    // As InsertAt, but the item keeps its shelf and stacks only on its shelf.
    void InsertAtSameShelf(int index, Item* item);
    Item* FindByPackedId(uint16_t identity) const;
    // One piece of the first item of that identity, owned by the caller.
    Item* TakeOne(uint16_t identity);
    // Up to n pieces of the item at a 0-based position, owned by the caller;
    // null for a position off the list or n below 1.
    Item* TakeAt(int position, int n);
    // Moves everything here piece by piece and deletes the other list.
    void MoveAllFrom(ItemList* other);
    // Unlinks and returns the first item whole; null when empty.
    Item* TakeFirst();
    void DeleteAll();
    int GetCount() const { return static_cast<int>(items_.size()); }
    const std::list<Item*>& Items() const { return items_; }

    int32_t insertIndex = 10000;  // past any real list: Add appends
    int32_t totalWeight = 0;

private:
    void Insert(int index, Item* item, bool sameShelf);
    Item* Unlink(std::list<Item*>::iterator at);

    std::list<Item*> items_;

public:
    // Save form (world/serialize_forms.cpp).
    // Written in place: the items, insertIndex, totalWeight.
    void Serialize(CArchive& ar);
};

// Walks a list; the item just returned may be taken out before Next.
class ItemIterator {
public:
    Item* First(const ItemList* list);
    Item* Next();

private:
    const ItemList* list_ = nullptr;
    std::list<Item*>::const_iterator next_;
};

class Sack : public Token {
    DECLARE_RUNTIME_CLASS(Sack)
public:
    Sack();
    explicit Sack(const MapPos& pos);
    Sack(const MapPos& pos, ItemList* list);  // takes the list
    ~Sack() override;
    Sack(const Sack&) = delete;
    Sack& operator=(const Sack&) = delete;

    // Resets money and permanence, takes an object id and centres the sack
    // on its tile inside the play area.
    void Place();
    // Money plus each stack's price once; stored in value.
    int32_t ComputeValue();

    int32_t money = 0;
    ItemList* items = nullptr;  // owned
    int32_t permanent = 0;

public:
    // Save form (world/serialize_forms.cpp).
    void Serialize(CArchive& ar) override;
};
