/*
 * Makes items from the static tables, either one at a time within a price range or from a pool of
 * candidates chosen by a shelf's prices and mask. For a shelf, Fill has to come before Draw: it
 * stores the prices and mask that Draw and MakeMagic read later, and it fills the pool with
 * prototypes. Draw splits single pieces off random prototypes, makes them magic when the mask asks
 * for it, merges equal stackable ones and sorts the result. The effect functions pick a row of the
 * magic table by weight and size the effect to a money budget and the item's capacity.
 */
#include "world/item_stock.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "resources/random.h"
#include "resources/table_line.h"
#include "services/server_services.h"
#include "world/effect.h"
#include "world/equipment.h"
#include "world/item.h"
#include "world/item_list.h"

namespace {

using T = CStaticData;

constexpr int kWeaponClassColumn = 15;
constexpr int kPriceColumn = 2;
constexpr int kFactorPrice = 2;
constexpr int kSpellPriceColumn = 21;
// Bounds both the book and the scroll loop. BookOfSpell knows no id above 27, so 28 and 29 can
// only turn up as scrolls.
constexpr int kLastStockSpell = 29;

const EquipmentLine* EquipmentRow(T::Table table, int r) {
    return dynamic_cast<const EquipmentLine*>(g_staticData.GetRow(table, r));
}

// A row whose masks are all zero allows no material in any shape. The random picks must pass over
// such rows, or their redraw loops would not end.
bool AnyMask(const EquipmentLine* row) {
    return row && std::any_of(row->masks.begin(), row->masks.end(), [](uint16_t m) { return m != 0; });
}

bool InRange(const Item* item, int32_t minPrice, int32_t maxPrice) {
    return item->GetPrice() >= minPrice && item->GetPrice() <= maxPrice;
}

// Tries pieces until one is priced in range; the last try is kept whatever
// its price.
// Rows from first on, but 13 and 14 when excluded, with an allowed material.
bool HasPickableRow(T::Table table, int first, bool skipExcluded) {
    for (int r = first; r < g_staticData.GetRowCount(table); ++r)
        if (!(skipExcluded && (r == 13 || r == 14)) && AnyMask(EquipmentRow(table, r))) return true;
    return false;
}

template <class Piece>
Item* RandomPiece(T::Table table, int first, bool skipExcluded, int32_t minPrice, int32_t maxPrice) {
    // Without a row the picks below would never end.
    if (!HasPickableRow(table, first, skipExcluded)) return nullptr;
    Item* item = nullptr;
    for (int attempt = 0; attempt < 51; ++attempt) {
        // A miss is freed only when the next try begins, which is how the piece of the last try
        // survives the loop and gets returned.
        delete item;
        item = nullptr;
        TableCombination c;
        // Weapons rows 13 and 14 are never made: the whole pick is drawn again.
        do {
            // The earlier piece is already deleted here, so leaving early loses nothing.
            if (!PickRandomRow(table, first, c)) return nullptr;
        } while (skipExcluded && (c.row == 13 || c.row == 14));
        item = new Piece(c.shape, c.material, c.row);
        if (InRange(item, minPrice, maxPrice)) break;
    }
    return item;
}

// Potions by kind (their name), so the draw follows the table rather than
// fixed row numbers.
std::vector<int> PotionRows() {
    std::vector<int> rows;
    const int n = g_staticData.GetRowCount(T::MagicItems);
    for (int r = 1; r < n; ++r) {
        const TableLine* line = g_staticData.GetRow(T::MagicItems, r);
        // rfind with position 0 can match only at the start of the name, so this is a prefix test.
        if (line && line->name.rfind("Potion", 0) == 0) rows.push_back(r);
    }
    return rows;
}

Item* RandomPotion(int32_t minPrice, int32_t maxPrice) {
    const std::vector<int> rows = PotionRows();
    if (rows.empty()) return nullptr;
    Item* item = nullptr;
    for (int attempt = 0; attempt < 21; ++attempt) {
        delete item;
        item = new Item(Item::kPlainClass, rows[static_cast<size_t>(RandomInt(static_cast<int>(rows.size()) - 1))]);
        if (InRange(item, minPrice, maxPrice)) break;
    }
    return item;
}

// Ids between the ranges (9, 14, 15) and above 27 have no book and give null, which
// AddBooksAndScrolls takes as a sign to skip the spell.
const char* BookOfSpell(int id) {
    if (id >= 1 && id <= 4) return "Book Fire";
    if (id >= 5 && id <= 8) return "Book Water";
    if (id >= 10 && id <= 13) return "Book Air";
    if (id >= 16 && id <= 19) return "Book Earth";
    if (id >= 20 && id <= 27) return "Book Astral";
    return nullptr;
}

// A missing line gives the neutral factor 1.0, so the price is left as the other factor makes it.
double PriceFactor(T::Table table, int index) {
    const auto* line = dynamic_cast<const MaterialLine*>(g_staticData.GetRow(table, index));
    return line ? line->factors[kFactorPrice] : 1.0;
}

bool IsFighterEquipment(const Item* item) {
    return (item->kind == Item::kArmor || item->kind == Item::kWeapon) && IsFighterGood(*item);
}

// Fighter armour and weapons come first, then the rest, each part by type and then by rising
// price. Equal items compare false both ways, as std::sort requires.
bool DrawOrder(const Item* a, const Item* b) {
    const bool fa = IsFighterEquipment(a), fb = IsFighterEquipment(b);
    if (fa != fb) return fa;
    if (a->type != b->type) return a->type < b->type;
    return a->GetPrice() < b->GetPrice();
}

// The bounds 1 and 6 are the last indexes of the two spell arrays. They are not tied to the
// arrays' sizes, so a change to either array needs a change here.
int RandomCastSpell(bool fighter) {
    return fighter ? kFighterCastSpells[RandomInt(1)] : kMageCastSpells[RandomInt(6)];
}

}  // namespace

// The search starts at row 1, which leaves 0 free to mean that no row has the name.
int MagicItemRow(const std::string& name) {
    const int n = g_staticData.GetRowCount(T::MagicItems);
    for (int r = 1; r < n; ++r) {
        const TableLine* line = g_staticData.GetRow(T::MagicItems, r);
        if (line && line->name == name) return r;
    }
    return 0;
}

std::string ScrollName(int spellId, bool super) {
    const TableLine* spell = g_staticData.GetRow(T::Spells, spellId);
    if (spellId <= 0 || !spell || spell->name.empty()) return {};
    std::string name = spell->name;
    std::replace(name.begin(), name.end(), '_', ' ');
    return (super ? "SuperScroll " : "Scroll ") + name;
}

bool PickRandomRow(T::Table table, int first, TableCombination& out) {
    const int last = g_staticData.GetRowCount(table) - 1;
    if (last < first) return false;
    bool any = false;
    // The redraw loop below ends only if at least one row from first on can be used, so that is
    // settled before anything is drawn.
    for (int r = first; r <= last && !any; ++r) any = AnyMask(EquipmentRow(table, r));
    if (!any) return false;
    const EquipmentLine* row = nullptr;
    // Row, shape and material are drawn one after the other, each again until it is allowed. The
    // choice is therefore by row first: a row with a single shape gets the same chance as one with
    // many shapes.
    do {
        out.row = first + RandomInt(last - first);
        row = EquipmentRow(table, out.row);
    } while (!AnyMask(row));
    do out.shape = RandomInt(EquipmentLine::kShapes - 1);
    while (row->masks[static_cast<size_t>(out.shape)] == 0);
    do out.material = RandomInt(16);
    while (!row->Allows(out.shape, out.material));
    return true;
}

// An unknown kind, or a potion with maxPrice below 500, falls through to the draw of any kind.
// With 100 to 400, "Potion" can thus give a weapon, armour or a shield. That draw passes back only
// known kinds, and potions only from 500 up, so the two functions can't call each other without
// end.
Item* CreateRandomItem(const std::string& kind, int32_t minPrice, int32_t maxPrice) {
    if (maxPrice - minPrice < 10) return nullptr;
    if (kind == "Weapon") return RandomPiece<Weapon>(T::Weapons, 2, true, minPrice, maxPrice);
    if (kind == "Armor") return RandomPiece<Armor>(T::Armors, 3, false, minPrice, maxPrice);
    if (kind == "Shield") return RandomPiece<Shield>(T::Shields, 1, false, minPrice, maxPrice);
    if (kind == "Potion" && maxPrice >= 500) return RandomPotion(minPrice, maxPrice);
    return CreateRandomItemAnyKind(minPrice, maxPrice);
}

Item* CreateRandomItemAnyKind(int32_t minPrice, int32_t maxPrice) {
    if (maxPrice - minPrice < 10) return nullptr;
    // The loop is for draws of 0.8 and above when potions are out of reach: the number is drawn
    // again. If Random01 is even, the shares of 40, 25 and 15 percent then grow to 50, 31.25 and
    // 18.75.
    for (;;) {
        const double x = Random01();
        if (x < 0.4) return CreateRandomItem("Weapon", minPrice, maxPrice);
        if (x < 0.65) return CreateRandomItem("Armor", minPrice, maxPrice);
        if (x < 0.8) return CreateRandomItem("Shield", minPrice, maxPrice);
        if (maxPrice >= 500) return CreateRandomItem("Potion", minPrice, maxPrice);
    }
}

// ---------------------------------------------------------------- ItemStock

void ItemStock::Clear() {
    // The pool owns its items. Null entries are harmless to delete, and EveryShopGood relies on
    // that.
    for (Item* item : pool) delete item;
    pool.clear();
}

void ItemStock::Fill(const ShopAssortmentRow& row) {
    Clear();
    minPrice = row.minPrice;
    maxPrice = row.maxPrice;
    categoryMask = static_cast<uint32_t>(row.categoryMask);
    constexpr uint32_t kKinds = kCategoryFighterWeapons | kCategoryShields | kCategoryArmor |
                                kCategoryBooksScrollsPotions | kCategoryMageWeapons;
    // Each AddEquipment call gets the shape, material and modifier bits plus a single kind bit. If
    // the armour and shield bits went in together, shields would also be built from row numbers of
    // the armour table.
    const uint32_t rest = categoryMask & ~kKinds;
    const struct {
        uint32_t bit;
        T::Table table;
    } kinds[] = {{kCategoryFighterWeapons, T::Weapons},
                 {kCategoryMageWeapons, T::Weapons},
                 {kCategoryArmor, T::Armors},
                 {kCategoryShields, T::Shields}};
    for (const auto& k : kinds)
        if (categoryMask & k.bit) AddEquipment(k.table, rest | k.bit);
    if (categoryMask & kCategoryBooksScrollsPotions) AddBooksAndScrolls();
}

void ItemStock::AddEquipment(T::Table table, uint32_t mask) {
    std::vector<int> shapes, materials;
    // Bits 15 to 21 stand for shapes 0 to 6.
    for (int b = 15; b <= 21; ++b)
        if (mask & (1u << b)) shapes.push_back(b - 15);
    // Bits 0 to 12 are materials 0 to 12, but bits 13 and 14 are materials 14 and 15. Material 13
    // has no bit, so a shelf can't ask for it.
    for (int b = 0; b <= 14; ++b)
        if (mask & (1u << b)) materials.push_back(b <= 12 ? b : b + 1);
    const bool magic = (mask & kCategoryMagic) != 0;
    for (int shape : shapes)
        for (int material : materials) {
            // Fighter weapons and shields are added with magic false, so their base price must lie
            // in the range even on a magic shelf.
            if (mask & kCategoryFighterWeapons) AddEquipmentRows(table, shape, material, Variety::kFighterWeapon, false);
            if (mask & kCategoryArmor) AddEquipmentRows(table, shape, material, Variety::kArmor, magic);
            if (mask & kCategoryShields) AddEquipmentRows(table, shape, material, Variety::kShield, false);
            if (mask & kCategoryMageWeapons) AddEquipmentRows(table, shape, material, Variety::kMageWeapon, magic);
        }
}

void ItemStock::AddEquipmentRows(T::Table table, int shape, int material, Variety variety, bool magic) {
    const int rows = g_staticData.GetRowCount(table);
    const double factor = PriceFactor(T::Materials, material) * PriceFactor(T::Shapes, shape);
    for (int r = 1; r < rows; ++r) {
        const EquipmentLine* row = EquipmentRow(table, r);
        if (!row || !row->Allows(shape, material)) continue;
        const auto base = static_cast<int32_t>(row->Column(kPriceColumn) * factor);
        // A magic shelf lets through a base outside the range, because the price still changes
        // when Draw adds effects. Draw then tests the finished price.
        if ((base < minPrice || base > maxPrice) && !magic) continue;
        std::unique_ptr<Item> item;
        switch (variety) {
        case Variety::kArmor: item = std::make_unique<Armor>(shape, material, r); break;
        case Variety::kShield: item = std::make_unique<Shield>(shape, material, r); break;
        case Variety::kFighterWeapon:
        case Variety::kMageWeapon:
            item = std::make_unique<Weapon>(shape, material, r);
            // Both weapon varieties walk the same table, and this test splits them. The continue
            // goes on to the next row, and the unique_ptr frees the rejected weapon.
            if (IsFighterGood(*item) != (variety == Variety::kFighterWeapon)) continue;
            break;
        }
        // On a magic shelf the item needs capacity in step with the shelf's lowest price: a
        // minPrice of 1000 gives about 15.8, so a capacity of 16 passes and 15 does not.
        if (magic && std::pow(static_cast<double>(minPrice), 0.4) > item->magicCapacity) continue;
        pool.push_back(item.release());
    }
}

void ItemStock::AddBooksAndScrolls() {
    for (int id = 1; id <= kLastStockSpell; ++id) {
        const char* bookName = BookOfSpell(id);
        if (!bookName || id == 24) continue;
        const TableLine* spell = g_staticData.GetRow(T::Spells, id);
        const int r = MagicItemRow(bookName);
        if (!spell || !r) continue;
        auto book = std::make_unique<Item>(Item::kPlainClass, r);
        book->value = spell->Column(kSpellPriceColumn);
        if (book->GetPrice() < minPrice || book->GetPrice() > maxPrice) continue;
        // One book row serves several spells, such as "Book Fire" for ids 1 to 4. The row's own
        // effects are dropped, and the single teaching effect carries the spell id in its amount.
        book->effects.DeleteAll();
        auto* teach = new Effect;
        teach->code = kEffectTeachSpell;
        teach->amount = id;
        book->effects.Add(teach);
        pool.push_back(book.release());
    }
    for (int id = 1; id <= kLastStockSpell; ++id) {
        // A coin toss decides between the plain and the super scroll, so one Fill offers at most
        // one of the two for a spell. If the chosen one has no row, the spell gets no scroll at
        // all.
        const bool super = RandomOneTo(2) != 1;
        const int r = MagicItemRow(ScrollName(id, super));
        if (!r) continue;
        auto scroll = std::make_unique<Item>(Item::kPlainClass, r);
        scroll->ComputePrice();
        if (scroll->GetPrice() < minPrice || scroll->GetPrice() > maxPrice) continue;
        pool.push_back(scroll.release());
    }
}

// An empty pool returns null before target is touched, so its old items stay. Null also comes back
// after target was filled; the result alone doesn't tell the two apart.
ItemList* ItemStock::Draw(int count, int stackBound, int32_t minP, int32_t maxP, std::vector<Item*>* target) {
    if (pool.empty()) return nullptr;
    std::vector<Item*> drawn;
    // Takes over the item: it either joins drawn or is counted into an equal stack and deleted, so
    // the caller must not use it afterwards.
    auto merge = [&drawn](Item* item) {
        if (item->IsStackable())
            for (Item* e : drawn)
                if (e->SameAs(*item)) {
                    e->count = static_cast<uint16_t>(e->count + item->count);
                    delete item;
                    return;
                }
        drawn.push_back(item);
    };
    if (categoryMask & kCategoryBooksScrollsPotions) {
        for (Item* p : pool)
            if (p->kind == Item::kBook) {
                // Raised to 2 so that one book can be split off while the prototype stays in the
                // pool for later draws.
                p->count = 2;
                drawn.push_back(p->SplitOne());
            }
        for (const char* name : {"Potion Health Regeneration", "Potion Medium Healing", "Potion Big Healing",
                                 "Potion Mana Regeneration", "Potion Medium Mana", "Potion Big Mana"}) {
            const int r = MagicItemRow(name);
            if (!r) continue;
            auto* potion = new Item(Item::kPlainClass, r);
            // Each potion comes as a stack of 51 to 100. Books and these potions are added on top
            // of count, and minP and maxP are not applied to them.
            potion->count = static_cast<uint16_t>(50 + RandomOneTo(50));
            drawn.push_back(potion);
        }
    }
    if (count > 1000) ServerLogString("Shop Error: Amount > 1000");

    // Only whether this list is empty matters. One entry proves that the pool holds something
    // other than a book, so the redraw of source below can end.
    std::vector<size_t> candidates;
    for (size_t k = 0; k < pool.size(); ++k)
        if (pool[k]->kind != Item::kBook) candidates.push_back(k);
    // Only a success advances i, so this count is what ends a draw that keeps missing. With count
    // 5 the loop stops at the 51st failure, and the shelf may get fewer pieces than asked for.
    int failures = 0;
    // A pool of books alone has nothing to draw: the draw ends with what it has.
    for (int i = 0; i < count && failures <= count * 10 && !candidates.empty();) {
        Item* source;
        do source = pool[static_cast<size_t>(RandomInt(static_cast<int>(pool.size()) - 1))];
        while (source->kind == Item::kBook);
        source->count = 2;
        Item* item = source->SplitOne();
        if (categoryMask & kCategoryMagic) {
            // On a half-plain shelf about half of the pieces skip MakeMagic, but they must still
            // pass the price test.
            const bool plain = (categoryMask & kCategoryHalfPlain) && RandomInt(100) <= 50;
            // The price is tested after MakeMagic, since the added effects change it. A rejected
            // piece is deleted and only raises failures. Without the magic bit this test is not
            // made, and the piece rests on the prices applied by Fill.
            if ((!plain && !MakeMagic(item)) || !InRange(item, minP, maxP)) {
                delete item;
                ++failures;
                continue;
            }
        }
        item->count = item->IsStackable() ? static_cast<uint16_t>(1 + RandomInt(stackBound)) : uint16_t{1};
        merge(item);
        ++i;
    }
    std::sort(drawn.begin(), drawn.end(), DrawOrder);
    if (target) {
        for (Item* old : *target) delete old;
        *target = std::move(drawn);
        return nullptr;
    }
    auto* list = new ItemList;
    for (Item* item : drawn) list->Add(item);
    return list;
}

int ItemStock::MakeMagic(Item* item) {
    const bool fighter = IsFighterGood(*item);
    const int32_t capacity = item->magicCapacity;
    const int codeClass = item->GetCodeClass();
    const int32_t price = item->GetPrice();
    if (!fighter && item->kind == Item::kWeapon) {
        // A mage weapon gets a castspell and nothing else. The budget is the smaller of twice
        // maxPrice less the price and a hundred times the price: maxPrice 5000 and price 200 give
        // 9800, not 20000. The sums are made in 64 bits because these products can exceed 32.
        const int32_t budget = static_cast<int32_t>(std::min<int64_t>(int64_t{2} * maxPrice - price, int64_t{price} * 100));
        Effect* effect = MakeCastSpellEffect(false, capacity, budget, 100);
        if (!effect) return 0;
        item->AddMagicEffect(effect);
        item->ComputePrice();
        return 1;
    }
    Effect* effect = MakeRandomEffect(fighter, item->kind, codeClass, capacity, 2 * maxPrice - price, price, 100);
    if (!effect) return 0;
    // Noted before the item receives the effect, so the effect need not be read afterwards.
    const bool castSpell = effect->code == kEffectCastSpell;
    item->AddMagicEffect(effect);
    item->ComputePrice();
    // A castspell stands alone: as the first effect it ends the work here, and one drawn later is
    // deleted below while the item keeps the effects it has.
    if (castSpell) return 1;
    // Each further effect has its own roll: a missed second may still bring a third.
    for (int chance : {50, 25}) {
        if (RandomInt(100) >= chance) continue;
        // Later effects get only what is left: a capacity of 40 with costs of 15 leaves 25. The
        // price has to be recomputed after each added effect, since this budget is taken from it.
        Effect* more = MakeRandomEffect(fighter, item->kind, codeClass, capacity - SumEffectCosts(*item),
                                        2 * maxPrice - item->GetPrice(), item->GetPrice(), 100);
        if (!more) return 1;
        if (more->code == kEffectCastSpell) {
            delete more;
            return 1;
        }
        item->AddMagicEffect(more);
        item->ComputePrice();
    }
    item->magicCapacity = static_cast<int16_t>(item->magicCapacity - SumEffectCosts(*item));
    return 1;
}

std::vector<std::unique_ptr<Item>> EveryShopGood() {
    std::vector<std::unique_ptr<Item>> goods;
    for (int r = 1; r < g_staticData.GetRowCount(T::MagicItems); ++r) {
        auto item = std::make_unique<Item>(Item::kPlainClass, r);
        if (item->row) goods.push_back(std::move(item));
    }
    ItemStock all;
    // The mask -1 sets every bit and the price range is the full one. A minPrice of 0 also brings
    // the capacity demanded of magic goods down to 0.
    all.Fill(ShopAssortmentRow{0, INT32_MAX, 1, 1, -1});
    // Plain goods other than books stay in the pool and are freed with it, because the loop above
    // has already made one from each row of their table.
    for (Item*& item : all.pool)
        if (item->row && (item->GetCodeClass() != Item::kPlainClass || item->kind == Item::kBook)) {
            goods.emplace_back(item);
            // The entry is cleared because goods now owns the item; otherwise the destructor of
            // all would delete it a second time.
            item = nullptr;
        }
    return goods;
}

// Bit 0 of the class column marks a fighter's good. An item without a table row counts as not made
// for fighters.
bool IsFighterGood(const Item& item) { return item.row && (item.row->Column(kWeaponClassColumn) & 1) != 0; }

bool EffectDrawable(bool fighter, int codeClass, int code) {
    // Must stay the same as the column in MakeRandomEffect, or the answer would be about other
    // weights than the ones drawn from. Code class 2 reads column 5 for a fighter and 17 for a
    // caster.
    const size_t column = static_cast<size_t>(codeClass + (fighter ? 3 : 15));
    // Code 0 is refused because the row before it is needed for the comparison.
    if (code < 1 || code >= g_staticData.GetRowCount(T::Magic)) return false;
    const TableLine* row = g_staticData.GetRow(T::Magic, code);
    const TableLine* before = g_staticData.GetRow(T::Magic, code - 1);
    // The rows' columns add up: a row draws where its sum grows.
    return row && before && !row->name.empty() && before->Column(column) < row->Column(column);
}

Effect* MakeRandomEffect(bool fighter, int /*kind*/, int codeClass, int32_t capacity, int32_t budget, int32_t price,
                         int tries) {
    if (budget <= 0 || capacity <= 0) return nullptr;
    const size_t column = static_cast<size_t>(codeClass + (fighter ? 3 : 15));
    const int rows = g_staticData.GetRowCount(T::Magic);
    if (rows < 2) return nullptr;
    // The column holds running sums, so the last row has the total of all weights.
    const int32_t total = g_staticData.GetRow(T::Magic, rows - 1)->Column(column);
    if (total <= 0) return nullptr;
    auto effect = std::make_unique<Effect>();
    int attempt = 0;
    int32_t amount = -1;
    while (attempt < tries) {
        ++attempt;
        const int r = RandomOneTo(total);
        int code = 0;
        // Finds the row whose step in the running sum contains r. With sums 0, 5, 5, 12 a draw of
        // 6 gives row 3, and row 2, which adds nothing, can't come up. A draw that lands on an
        // unnamed row finds no code and uses up a try.
        for (int j = 1; j < rows && !code; ++j) {
            const TableLine* row = g_staticData.GetRow(T::Magic, j);
            const TableLine* before = g_staticData.GetRow(T::Magic, j - 1);
            if (row && !row->name.empty() && before->Column(column) < r && r <= row->Column(column)) code = j;
        }
        if (!code) continue;
        effect->code = static_cast<uint8_t>(code);
        if (code == kEffectCastSpell) {
            effect->amount = RandomCastSpell(fighter);
            // A castspell ignores the budget passed in and takes a multiple of the price: at price
            // 200 a fighter's item gets 2000 and a caster's 20000.
            budget = fighter ? price * 10 : price * 100;
        }
        amount = effect->AmountForBudget(budget, capacity);
        // The first row found is final: if its effect doesn't fit budget and capacity, the result
        // is null and no other row is tried.
        break;
    }
    if (attempt >= tries || amount == -1) return nullptr;
    effect->RollAmount(amount);
    return effect.release();
}

Effect* MakeCastSpellEffect(bool fighter, int32_t capacity, int32_t budget, int tries) {
    auto effect = std::make_unique<Effect>();
    effect->code = kEffectCastSpell;
    int attempt = 0;
    int32_t amount = -1;
    while (attempt < tries) {
        ++attempt;
        // Unlike MakeRandomEffect, this draws another spell when one doesn't fit, so a costly
        // spell doesn't end the search.
        effect->amount = RandomCastSpell(fighter);
        amount = effect->AmountForBudget(budget, capacity);
        if (amount >= 0) break;
    }
    if (attempt >= tries) return nullptr;
    effect->RollAmount(amount);
    return effect.release();
}

int32_t SumEffectCosts(const Item& item) {
    // Summed in 64 bits and clamped at the end, so many large costs can't wrap around into a small
    // or negative sum.
    int64_t sum = 0;
    EffectSetIterator it;
    for (Effect* e = it.First(&item.effects); e; e = it.Next()) sum += e->Cost();
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}
