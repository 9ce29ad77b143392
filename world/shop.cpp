/*
 * Runs trade in a shop: stock lies on four shelves, and each player inside gets a view that points
 * at the same stock entries and has a counter of its own. Taking goods off a shelf splits pieces
 * from a shared entry onto the counter, from where buying, selling or clearing sends them to a bag
 * or back to a shelf. An item's owner tells whose it is: null means the shop's, otherwise the
 * player's. Views hold plain pointers into the stock, so an entry is freed only when no view shows
 * it, and restocking waits until the shop is empty. Customers must be added before any trade call,
 * since those look up the player's view first.
 */
#include "world/shop.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

#include "platform/archive.h"
#include "resources/random.h"
#include "services/server_services.h"
#include "world/item.h"
#include "world/player.h"
#include "world/unit.h"

IMPLEMENT_RUNTIME_CLASS(CMultiShopShelf, CObject, 1)
IMPLEMENT_RUNTIME_CLASS(CMultiShopTemplate, CObject, 1)
IMPLEMENT_RUNTIME_CLASS(CMultiShopInstance, CObject, 1)
IMPLEMENT_RUNTIME_CLASS(Shop, Building, 1)

namespace {

// Place codes used by Move. Subtracting 4 turns a code into a Report index: 4 gives 0, the
// counter, and 5 to 8 give shelves 1 to 4.
constexpr int kCounterCode = 4;
constexpr int kFirstShelfCode = 5, kLastShelfCode = 8;
constexpr uint32_t kBuyerReportMask = 0x282000;

// The static lives inside the function, so it is built on the first call and can be set even from
// another file's static initialiser.
std::function<const ShopAssortmentRow*()>& TownSource() {
    static std::function<const ShopAssortmentRow*()> source;
    return source;
}

// Shelf numbers run from 1 to 4 while array indexes run from 0 to 3. PlaceOnShelf takes any number
// outside 1 to 4 as no shelf at all.
void NumberShelves(std::array<CMultiShopShelf, 4>& shelves) {
    for (int i = 0; i < 4; ++i) shelves[static_cast<size_t>(i)].number = i + 1;
}

// Kinds with no category give 0, which matches no row's mask when PlaceOnShelf tests it.
int32_t ShelfCategory(const Item* item) {
    switch (item->kind) {
    case Item::kArmor: return kShelfArmor;
    case Item::kWeapon: return kShelfWeapons;
    case Item::kPotion:
    case Item::kScroll:
    case Item::kBook: return kShelfConsumables;
    default: return 0;
    }
}

void IntoBag(Unit* unit, Item* item) {
    if (!unit->pack) unit->pack = new ItemList;
    unit->pack->Add(item);
}

// Nothing of a stack of no pieces can be traded; it comes only from a file
// or a peer that should not have made it.
void SkipEmptyStack(const Item* item, const char* what) {
    ServerLogString("Shop: item " + std::to_string(item->GetPackedId()) + " with no pieces is not " + what);
}

// The buyer's money and load, and the unit, told after a sale either way.
void ReportCustomer(Unit* unit) {
    // Buy and Sell write player->money directly, so the zero amounts below add nothing and serve
    // only for the telling.
    if (!unit) return;
    if (unit->owner) unit->owner->AddMoney(0, 0);
    unit->AddWeight(0);
    ReportUnitChange(unit, unit->owner, kBuyerReportMask);
}

}  // namespace

// ---------------------------------------------------------------- shelf

int CMultiShopShelf::AddItem(Item*& item) {
    // The item is passed by reference because a merge deletes it: the pointer then names the
    // surviving entry and the result is 1. An item appended as a new entry gives 0.
    item->shelf = static_cast<uint8_t>(number);
    const bool stackable = item->IsStackable() != 0;
    for (Item* e : items) {
        if (!e->SameAs(*item)) continue;
        // The count is 16 bits: a merge past it would wrap and lose pieces.
        if (int32_t{e->count} + item->count > std::numeric_limits<uint16_t>::max()) continue;
        // Goods that do not stack can still refill an entry of no pieces, which stays listed while
        // some view shows it. With 65000 pieces present, 600 more would make 65600, above 65535,
        // so the check before this leaves them to another entry.
        if (stackable || e->count == 0) {
            e->count = static_cast<uint16_t>(e->count + item->count);
            delete item;
            item = e;
            return 1;
        }
    }
    items.push_back(item);
    return 0;
}

// Splits off a clone and lowers the entry's count. From an entry of 5, asking for 3 gives 3 and
// leaves 2; asking for 9 gives 5 and leaves 0. The emptied entry stays in the list, because the
// stock and other views point at it and indexes must not shift. A bad index, an amount below 1 or
// an empty entry gives null.
Item* CMultiShopShelf::Take(int index, int amount) {
    if (index < 0 || index >= static_cast<int>(items.size()) || amount < 1) return nullptr;
    Item* entry = items[static_cast<size_t>(index)];
    const int n = std::min<int>(entry->count, amount);
    if (n < 1) return nullptr;
    Item* piece = entry->Clone();
    piece->count = static_cast<uint16_t>(n);
    // The clone lies on no shelf yet, so no view shows it.
    piece->viewCount = 0;
    entry->count = static_cast<uint16_t>(entry->count - n);
    return piece;
}

// ---------------------------------------------------------------- stock

CMultiShopTemplate::CMultiShopTemplate() { NumberShelves(shelves); }

CMultiShopTemplate::CMultiShopTemplate(Shop* shop_) : shop(shop_) { NumberShelves(shelves); }

// Views go first: DestroyView lowers viewCount on stock items, which the loop over the shelves
// then deletes.
CMultiShopTemplate::~CMultiShopTemplate() {
    while (!views.empty()) DestroyView(views.back());
    for (CMultiShopShelf& s : shelves) {
        for (Item* item : s.items) delete item;
        s.items.clear();
    }
}

// In multiplayer each shop has its own rows; otherwise the rows come from the shared town source.
// Null means there is no assortment.
const ShopAssortmentRow* CMultiShopTemplate::Rows() const {
    if (ServerFields().multiplayer) return shop ? shop->assortment.data() : nullptr;
    return Shop::TownAssortment();
}

int CMultiShopTemplate::Restock() {
    // Views point straight at the items deleted below, so the stock must not change while anyone
    // is inside. The 0 tells the caller nothing was done.
    if (customers > 0) return 0;
    for (CMultiShopShelf& s : shelves) {
        for (Item* item : s.items) delete item;
        s.items.clear();
    }
    const ShopAssortmentRow* rows = Rows();
    // Without rows the old goods are already gone, the shelves stay empty and the result is still
    // 1.
    if (!rows) return 1;
    for (int i = 0; i < 4; ++i) {
        const ShopAssortmentRow& row = rows[i];
        ItemStock pool;
        pool.Fill(row);
        CMultiShopShelf& shelf = shelves[static_cast<size_t>(i)];
        pool.Draw(row.count, row.stackBound, row.minPrice, row.maxPrice, &shelf.items);
        // Draw fills the list directly, past AddItem, so the shelf number is set here.
        // PlaceOnShelf later uses it to bring the goods back to the same shelf.
        for (Item* item : shelf.items) item->shelf = static_cast<uint8_t>(i + 1);
    }
    return 1;
}

// Returns 1 only when a new view is opened; Shop::AddCustomer takes the unit off the map on that
// answer alone.
int CMultiShopTemplate::AddCustomer(Unit* unit) {
    // One view a player: asked again, the same one is shown again (a view
    // for every ask would fill the shop for everyone); a second unit of his
    // stays outside.
    if (CMultiShopInstance* inside = FindView(unit)) {
        if (inside->customer == unit) inside->Report(-1);
        return 0;
    }
    if (static_cast<int>(views.size()) >= kMaxViews) return 0;
    // This must come before the customer is counted, as Restock refuses while customers is above
    // 0. With others already inside it changes nothing.
    if (shelves[0].items.empty()) Restock();
    auto* view = new CMultiShopInstance;
    view->customer = unit;
    view->stock = this;
    ++customers;
    for (size_t i = 0; i < 4; ++i)
        for (Item* item : shelves[i].items) {
            // An entry of no pieces is kept only for views that already show it, so a new view
            // leaves it out and does not count it.
            if (item->count == 0) continue;
            view->shelves[i].items.push_back(item);
            ++item->viewCount;
        }
    views.push_back(view);
    view->Report(-1);
    return 1;
}

// The view's shelves are only emptied, since their items belong to the stock, but goods still on
// the counter are deleted. Callers who want those kept must clear the counter first.
void CMultiShopTemplate::DestroyView(CMultiShopInstance* view) {
    views.erase(std::remove(views.begin(), views.end(), view), views.end());
    for (CMultiShopShelf& s : view->shelves) {
        for (Item* item : s.items)
            if (item->viewCount > 0) --item->viewCount;
        s.items.clear();
    }
    view->counter.DeleteAll();
    --customers;
    delete view;
}

int CMultiShopTemplate::RemoveCustomer(Unit* unit) {
    CMultiShopInstance* view = FindView(unit);
    if (!view) return 1;
    // A view closed without the customer's leave (the map ending, say) would
    // delete what lies on its counter: his goods and the shop's. A unit
    // released by its player has nobody to give them back to.
    if (view->counter.GetCount() > 0 && view->customer && view->customer->owner) view->ClearCounter();
    DestroyView(view);
    // The sweep comes after DestroyView, which has just lowered the view counts. An entry goes
    // only with no pieces and no views; one that has pieces stays for sale.
    for (CMultiShopShelf& s : shelves) {
        auto gone = [](Item* item) {
            if (item->count != 0 || item->viewCount != 0) return false;
            delete item;
            return true;
        };
        s.items.erase(std::remove_if(s.items.begin(), s.items.end(), gone), s.items.end());
    }
    TryRestock();
    return 1;
}

// Periods that pass with customers inside add up, but one restock settles them all: after three of
// them, the last customer to leave triggers a single Restock and the count returns to 0.
void CMultiShopTemplate::TryRestock() {
    if (restockDue > 0 && customers == 0) {
        Restock();
        restockDue = 0;
    }
}

void CMultiShopTemplate::Update() {
    if (!ServerFields().multiplayer) return;
    if (ServerFields().turn % kRestockPeriod == 0) {
        ++restockDue;
        TryRestock();
    }
    // Units are gathered first because RemoveCustomer erases from views, which would break a loop
    // running over it.
    std::vector<Unit*> gone;
    for (CMultiShopInstance* view : views)
        if (view->customer && (!view->customer->owner || !view->customer->owner->IsReceivingReports()))
            gone.push_back(view->customer);
    // RemoveCustomer gives what lay on the counter back: a player whose link
    // dropped may come back to his hero.
    for (Unit* unit : gone) {
        // The shop's own call also returns the unit to the map; the stock's call alone would not.
        if (shop)
            shop->RemoveCustomer(unit);
        else
            RemoveCustomer(unit);
    }
}

// Matches by player and not by unit, so any unit of the same player finds the one view.
CMultiShopInstance* CMultiShopTemplate::FindView(const Unit* unit) const {
    if (!unit) return nullptr;
    for (CMultiShopInstance* view : views)
        if (view->customer && view->customer->owner == unit->owner) return view;
    return nullptr;
}

void CMultiShopTemplate::NotifyOthers(CMultiShopInstance* view, int index) {
    for (CMultiShopInstance* other : views)
        if (other != view) other->Report(index);
}

// ---------------------------------------------------------------- view

CMultiShopInstance::CMultiShopInstance() { NumberShelves(shelves); }

// Index 0 shows the counter, -1 all four shelves, and 1 to 4 a single shelf.
void CMultiShopInstance::Report(int index) {
    Player* player = customer ? customer->owner : nullptr;
    if (index == 0) {
        ReportShopTable(stock ? stock->shop : nullptr, &counter, player, kCounterCode);
        return;
    }
    if (index == -1) {
        for (int shelf = 1; shelf <= 4; ++shelf) ReportShopShelves(this, player, shelf);
        return;
    }
    ReportShopShelves(this, player, index);
}

// Returns 1 if the item merged into an existing entry and 0 if it became a new one. A merge
// deletes the item, so callers must not use their pointer afterwards.
int CMultiShopInstance::PlaceOnShelf(Item* item) {
    // The fourth shelf is the fallback when the item has no shelf number and no row fits, or there
    // are no rows.
    int index = 3;
    if (item->shelf >= 1 && item->shelf <= 4) {
        index = item->shelf - 1;
    } else if (const ShopAssortmentRow* rows = stock->Rows()) {
        const int32_t category = ShelfCategory(item);
        // Stackable goods and books need a row with their category and without kShelfMagic;
        // everything else goes to the first row with kShelfMagic. Take a book with no shelf
        // number: a row for armour alone fails, a consumables row with kShelfMagic fails, and a
        // third row for plain consumables gives index 2, shelf number 3.
        const bool plainShelf = item->IsStackable() || item->kind == Item::kBook;
        for (int i = 0; i < 4; ++i) {
            const int32_t mask = rows[i].categoryMask;
            const bool fits = plainShelf ? (mask & category) && !(mask & kShelfMagic) : (mask & kShelfMagic) != 0;
            if (fits) {
                index = i;
                break;
            }
        }
    }
    // viewCount stays the number of views showing the item: a stock entry
    // at 0 is freed when a customer leaves, whoever still shows it.
    Item* placed = item;
    if (stock->shelves[static_cast<size_t>(index)].AddItem(placed)) return 1;
    // A new stock entry is listed in this view as well, and counted once for it. Views already
    // open do not receive it.
    const int merged = shelves[static_cast<size_t>(index)].AddItem(placed);
    if (!merged) ++placed->viewCount;
    return merged;
}

int CMultiShopInstance::Buy() {
    Player* player = customer ? customer->owner : nullptr;
    if (!player) return 1;
    int position = 0;
    // The loop runs over a copy because TakeAt changes the counter. The position follows the live
    // counter: it grows past entries that stay, but not after a taken one, since the next slides
    // into its place. With the player's own item, then A and B, A is taken at 1 and B is then at 1
    // too.
    for (Item* item : std::vector<Item*>(counter.Items().begin(), counter.Items().end())) {
        if (item->owner) {
            ++position;
            continue;
        }
        // A stack of no pieces costs nothing and is worth nothing: it stays.
        if (item->count == 0) {
            SkipEmptyStack(item, "bought");
            ++position;
            continue;
        }
        // The product needs 64 bits: 65535 pieces at 40000 cost 2621400000, more than an int32_t
        // holds.
        const int64_t cost = int64_t{item->count} * item->GetPrice();
        // Buying stops at the first item that is too dear, and earlier purchases stand. With 100
        // in money and costs of 60, 50 and 10, only the first is bought and the third is not
        // tried.
        if (player->money < cost) break;
        Item* bought = counter.TakeAt(position, item->count);
        if (!bought) break;
        player->money = static_cast<int32_t>(player->money - cost);
        bought->owner = player;
        bought->viewCount = 0;
        IntoBag(customer, bought);
    }
    Report(0);
    ReportCustomer(customer);
    return 1;
}

int CMultiShopInstance::Sell() {
    Player* player = customer ? customer->owner : nullptr;
    if (!player) return 1;
    bool merged = false;
    int position = 0;
    for (Item* item : std::vector<Item*>(counter.Items().begin(), counter.Items().end())) {
        // Shop goods and things without a price stay on the counter.
        if (!item->owner || item->GetPrice() == 0) {
            ++position;
            continue;
        }
        if (item->count == 0) {
            SkipEmptyStack(item, "sold");
            ++position;
            continue;
        }
        Item* sold = counter.TakeAt(position, item->count);
        if (!sold) {
            ++position;
            continue;
        }
        // Pays half the price, with halves rounded up: 3 pieces at 5 give 7.5 + 0.5, so 8, while 2
        // pieces at 5 give 5.5, cut to 5.
        const int64_t paid = static_cast<int64_t>(sold->count * static_cast<double>(sold->GetPrice()) * 0.5 + 0.5);
        // A full purse stays full: the sum would wrap to a debt.
        player->money = static_cast<int32_t>(std::clamp<int64_t>(player->money + paid, std::numeric_limits<int32_t>::min(),
                                                                 std::numeric_limits<int32_t>::max()));
        sold->owner = nullptr;
        // The call stands on the right of |=, so it runs for every sold item; a short-circuiting
        // || would skip shelving after the first merge.
        merged |= PlaceOnShelf(sold) != 0;
    }
    // Only a merge can change an entry that other views show; a new entry is listed in this view
    // alone.
    if (merged) stock->NotifyOthers(this, -1);
    Report(0);
    Report(-1);
    ReportCustomer(customer);
    return 1;
}

int CMultiShopInstance::ClearCounter() {
    // The customer's goods return to his bag and the shop's to the shelves, until TakeFirst finds
    // nothing left.
    while (Item* item = counter.TakeFirst()) {
        if (item->owner && customer)
            IntoBag(customer, item);
        else
            PlaceOnShelf(item);
    }
    Report(0);
    Report(-1);
    stock->NotifyOthers(this, -1);
    return 1;
}

void CMultiShopInstance::PutOnCounter(int index, Item* item) { counter.InsertAtSameShelf(index, item); }

Item* CMultiShopInstance::TakeFromCounter(int index, int amount) {
    // The shop's goods leave the counter for the customer only when bought.
    const Item* item = CounterItem(index);
    // The customer's player is checked for null before the owners are compared; otherwise a shop
    // item, whose owner is null too, would match.
    if (!item || !customer || !customer->owner || item->owner != customer->owner) return nullptr;
    return counter.TakeAt(index, amount);
}

const Item* CMultiShopInstance::CounterItem(int index) const {
    // The bounds check must come first, as stepping an iterator past the end is undefined.
    if (index < 0 || index >= counter.GetCount()) return nullptr;
    return *std::next(counter.Items().begin(), index);
}

// Returns 1 if pieces moved and 0 if not. For any destination but the counter, PlaceOnShelf picks
// the shelf from the item itself, so the destination's shelf code and index have no effect.
int CMultiShopInstance::Move(int sourceCode, int sourceIndex, int destinationCode, int destinationIndex, int amount) {
    Item* item = nullptr;
    const bool fromShelf = sourceCode >= kFirstShelfCode && sourceCode <= kLastShelfCode;
    // The customer's own goods reach a shelf only by a sale: on a shelf they
    // would stay his, and come back to the counter to be sold again.
    const Item* onCounter = sourceCode == kCounterCode ? CounterItem(sourceIndex) : nullptr;
    if (onCounter && onCounter->owner && destinationCode != kCounterCode) {
        ServerLogString("Shop: the customer's own item " + std::to_string(onCounter->GetPackedId()) +
                        " goes onto a shelf only by a sale");
        Report(0);
        return 0;
    }
    if (sourceCode == kCounterCode)
        item = counter.TakeAt(sourceIndex, amount);
    else if (fromShelf)
        item = shelves[static_cast<size_t>(sourceCode - kFirstShelfCode)].Take(sourceIndex, amount);
    if (!item || item->count == 0) {
        // Deleting null does nothing, so this covers both a failed take and a piece with a count
        // of 0. The source is then shown again as it stands.
        delete item;
        if (sourceCode >= kCounterCode && sourceCode <= kLastShelfCode) Report(sourceCode - kCounterCode);
        return 0;
    }
    // The take lowered a shared entry, so other views must show that shelf anew. Source code 6
    // reads shelves[1] and reports shelf 2.
    if (fromShelf) stock->NotifyOthers(this, sourceCode - kCounterCode);
    if (destinationCode == kCounterCode) {
        counter.InsertAtSameShelf(destinationIndex, item);
        return 1;
    }
    if (PlaceOnShelf(item)) stock->NotifyOthers(this, -1);
    return 1;
}

// ---------------------------------------------------------------- Shop

Shop::Shop() : stock(new CMultiShopTemplate(this)) {}

Shop::Shop(uint8_t kind_, const MapPos& pos) : Building(kind_, pos, 0, 0), stock(new CMultiShopTemplate(this)) {}

// The stock's destructor frees the open views, their counters and the shelves.
Shop::~Shop() { delete stock; }

void Shop::SetTownAssortment(std::function<const ShopAssortmentRow*()> source) { TownSource() = std::move(source); }

// The source is tested before the call because calling an empty std::function throws.
const ShopAssortmentRow* Shop::TownAssortment() { return TownSource() ? TownSource()() : nullptr; }


// Besides the base part only money is archived, in the same order both ways. The stock is not, so
// a freshly loaded shop draws its goods when the first customer enters.
void Shop::Serialize(CArchive& ar) {
    Building::Serialize(ar);
    if (ar.IsStoring())
        ar << money;
    else
        ar >> money;
}

void Shop::Update() { stock->Update(); }

CMultiShopInstance* Shop::ViewOf(Unit* unit, bool log) {
    CMultiShopInstance* view = stock->FindView(unit);
    if (!view) {
        if (log) ServerLogString("Invalid shop transaction - no such customer");
        return nullptr;
    }
    // The view was found by player, so the unit now acting becomes its customer and bought goods
    // go into that unit's bag.
    view->customer = unit;
    return view;
}

void Shop::AddCustomer(Unit* unit) {
    if (!unit) return;
    // A refused customer stays on the map: nothing would bring it back.
    if (stock->AddCustomer(unit) && ServerFields().multiplayer) unit->LeaveMap();
}

void Shop::RemoveCustomer(Unit* unit) {
    if (!unit) return;
    // This is read before the removal, which destroys the view; afterwards nothing would tell
    // whether the unit had been inside.
    const bool inside = stock->FindView(unit) != nullptr;
    stock->RemoveCustomer(unit);
    if (inside && ServerFields().multiplayer) unit->ReturnToMap();
    ReportAttack(unit, nullptr, 0, 0);
}

// Gives 0 only when the player has no view here. A 1 does not prove a purchase, as the view
// returns it even when nothing could be bought.
int Shop::Buy(Unit* unit) {
    CMultiShopInstance* view = ViewOf(unit, false);
    return view ? view->Buy() : 0;
}

int Shop::Sell(Unit* unit) {
    CMultiShopInstance* view = ViewOf(unit, false);
    return view ? view->Sell() : 0;
}

int Shop::ClearCounter(Unit* unit) {
    CMultiShopInstance* view = ViewOf(unit, true);
    return view ? view->ClearCounter() : 0;
}

void Shop::PutOnCounter(Unit* unit, int index, Item* item) {
    CMultiShopInstance* view = ViewOf(unit, true);
    if (view)
        view->PutOnCounter(index, item);
    else if (item)
        IntoBag(unit, item);  // the customer's own goods go back, not astray
}

// Gives null when the player has no view here or the item on the counter is not his.
Item* Shop::TakeFromCounter(Unit* unit, int index, int amount) {
    CMultiShopInstance* view = ViewOf(unit, true);
    return view ? view->TakeFromCounter(index, amount) : nullptr;
}

int Shop::MoveItem(Unit* unit, int sourceCode, int sourceIndex, int destinationCode, int destinationIndex, int amount) {
    CMultiShopInstance* view = ViewOf(unit, true);
    return view ? view->Move(sourceCode, sourceIndex, destinationCode, destinationIndex, amount) : 0;
}

// Gives 0 and leaves the stock alone while any customer is inside.
int Shop::Restock() { return stock->Restock(); }
