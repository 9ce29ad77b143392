/*
 * Keeps items in an ordered, owning list and moves them in and out as single pieces, partial
 * stacks or whole entries. Additions go through Insert, which either merges an item into a stack
 * and deletes it or links it in place; whole entries leave through Unlink, and partial ones
 * through SplitOne. Each path adjusts totalWeight by the pieces moved, so an item's count or
 * weight must not be changed behind the list's back. A sack wraps one such list together with
 * money and an object id.
 */
#include "world/item_list.h"

#include <algorithm>
#include <limits>

#include "services/server_services.h"
#include "world/item.h"
#include "worldmap/server_map.h"

IMPLEMENT_RUNTIME_CLASS(Sack, Token, 1)

namespace {

int32_t WeightOf(const Item* item) { return int32_t{item->weight} * item->count; }

// The count is 16 bits; a merge past it would wrap and lose pieces.
bool StackHasRoom(const Item* stack, const Item* item) {
    // Added as 32-bit numbers: 65000 and 535 pieces just fit, 65000 and 536 do not.
    return int32_t{stack->count} + item->count <= std::numeric_limits<uint16_t>::max();
}

}  // namespace

// ---------------------------------------------------------------- ItemList

ItemList::ItemList(const ItemList& other) {
    // insertIndex still has its default here, so the clones are appended in order; the other
    // list's index is taken over only afterwards.
    for (const Item* item : other.items_) Add(item->Clone());
    insertIndex = other.insertIndex;
    totalWeight = other.totalWeight;
}

ItemList::~ItemList() { DeleteAll(); }

void ItemList::InsertAt(int index, Item* item) { Insert(index, item, false); }

void ItemList::InsertAtSameShelf(int index, Item* item) { Insert(index, item, true); }

// The item belongs to the list from here on and may be deleted by a merge, so the caller must not
// use its pointer afterwards.
void ItemList::Insert(int index, Item* item, bool sameShelf) {
    if (!item) return;
    if (!sameShelf) item->shelf = 0;
    // Stackable pieces of one identity are interchangeable, so their effects
    // are not compared.
    if (item->IsStackable()) {
        for (Item* held : items_) {
            if (held->GetPackedId() != item->GetPackedId() || !held->IsStackable()) continue;
            // On a counter the shop's goods and a customer's never merge:
            // the merged stack would change hands unpaid.
            if (sameShelf && (held->shelf != item->shelf || held->owner != item->owner)) continue;
            // A full stack is passed over and the search goes on; if no stack has room, the item
            // becomes an entry of its own.
            if (!StackHasRoom(held, item)) continue;
            totalWeight += WeightOf(item);
            held->count = static_cast<uint16_t>(held->count + item->count);
            // The changed mark must outlive the merge, or the grown stack would not be reported as
            // changed.
            held->fileNumber |= item->fileNumber;
            delete item;
            return;
        }
    }
    auto at = items_.end();
    if (index >= 0 && index < GetCount()) at = std::next(items_.begin(), index);
    items_.insert(at, item);
    totalWeight += WeightOf(item);
}

Item* ItemList::FindByPackedId(uint16_t identity) const {
    for (Item* item : items_)
        if (item->GetPackedId() == identity) return item;
    return nullptr;
}

// Erasing drops only the pointer, so the item can still be weighed; the whole stack's weight
// leaves and the caller owns the item.
Item* ItemList::Unlink(std::list<Item*>::iterator at) {
    Item* item = *at;
    items_.erase(at);
    totalWeight -= WeightOf(item);
    return item;
}

Item* ItemList::TakeOne(uint16_t identity) {
    for (auto at = items_.begin(); at != items_.end(); ++at) {
        Item* item = *at;
        if (item->GetPackedId() != identity) continue;
        // SplitOne refuses fewer than two pieces, so the last one leaves as the item itself.
        if (item->count < 2) return Unlink(at);
        Item* piece = item->SplitOne();
        if (piece) totalWeight -= WeightOf(piece);
        return piece;
    }
    return nullptr;
}

Item* ItemList::TakeAt(int position, int n) {
    // Both come from players' requests; fewer than one piece would grow the
    // stack and hand out a copy.
    if (n < 1 || position < 0 || position >= GetCount()) return nullptr;
    auto at = std::next(items_.begin(), position);
    Item* item = *at;
    if (item->count <= n) return Unlink(at);
    // SplitOne removes one piece, so the other n - 1 are taken off beforehand. Taking 4 of 10
    // lowers the count to 7, the split makes it 6, and the new piece is then set to 4.
    item->count = static_cast<uint16_t>(item->count - (n - 1));
    Item* piece = item->SplitOne();
    if (!piece) {
        // SplitOne can be overridden and may refuse; the count is put back so that no pieces are
        // lost.
        item->count = static_cast<uint16_t>(item->count + (n - 1));
        return nullptr;
    }
    piece->count = static_cast<uint16_t>(n);
    totalWeight -= WeightOf(piece);
    return piece;
}

// Moving single pieces lets each find a stack with room. The other list must be on the heap and is
// gone afterwards, except when it is this very list, which is left alone.
void ItemList::MoveAllFrom(ItemList* other) {
    if (!other || other == this) return;
    while (other->GetCount() > 0) {
        Item* piece = other->TakeAt(0, 1);
        if (!piece) piece = other->TakeFirst();  // a stack that would not split
        Add(piece);
    }
    delete other;
}

Item* ItemList::TakeFirst() {
    if (items_.empty()) return nullptr;
    return Unlink(items_.begin());
}

void ItemList::DeleteAll() {
    while (!items_.empty()) {
        Item* item = items_.front();
        items_.pop_front();
        delete item;
    }
    // Reset once at the end, since the items are not unlinked through Unlink.
    totalWeight = 0;
}

// ---------------------------------------------------------------- ItemIterator

Item* ItemIterator::First(const ItemList* list) {
    list_ = list;
    if (!list_) return nullptr;
    next_ = list_->Items().begin();
    return Next();
}

Item* ItemIterator::Next() {
    if (!list_ || next_ == list_->Items().end()) return nullptr;
    Item* item = *next_;
    // The iterator steps on before handing the item out, so that item may be removed; removing the
    // one after it would leave next_ dangling.
    ++next_;
    return item;
}

// ---------------------------------------------------------------- Sack

Sack::Sack() : items(new ItemList) { Place(); }

Sack::Sack(const MapPos& pos) : Token(pos), items(new ItemList) { Place(); }

// A null list is replaced by an empty one, so items is set whichever constructor ran.
Sack::Sack(const MapPos& pos, ItemList* list) : Token(pos), items(list ? list : new ItemList) { Place(); }

Sack::~Sack() {
    ObjectIdFree(static_cast<uint32_t>(id));
    delete items;
}

void Sack::Place() {
    money = 0;
    permanent = 0;
    id = static_cast<int32_t>(ObjectIdAllocate() & 0xFFFF);
    // Clamped even when centred: a sack on the frame could never be reached.
    if (position) position->ClampToPlayArea(position->GetX(), position->GetY());
}

int32_t Sack::ComputeValue() {
    // Summed in 64 bits and clamped to the 32-bit range: money of 2147483647 plus an item priced
    // 100 stays at 2147483647 and does not wrap negative.
    int64_t sum = money;
    ItemIterator it;
    for (Item* item = it.First(items); item; item = it.Next()) sum += item->GetPrice();
    value = static_cast<int32_t>(
        std::min<int64_t>(std::max<int64_t>(sum, std::numeric_limits<int32_t>::min()), std::numeric_limits<int32_t>::max()));
    return value;
}
