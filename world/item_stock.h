#pragma once
// Items that no map names one by one: a random piece of a wanted kind and
// price (loot, random sacks), and the candidate pools that shops, monster
// loot and inn rewards draw their goods from, optionally made magic.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "resources/static_data.h"
#include "scenario/scenario_api.h"  // ShopAssortmentRow: one shelf's prices, count, stack bound, mask

class Effect;
class Item;
class ItemList;

// Item-category mask bits.
enum ItemCategory : uint32_t {
    kCategoryFighterWeapons = 1u << 22,
    kCategoryShields = 1u << 23,
    kCategoryArmor = 1u << 24,
    kCategoryBooksScrollsPotions = 1u << 26,
    kCategoryMageWeapons = 1u << 27,
    kCategoryHalfPlain = 1u << 28,
    kCategoryMagic = 1u << 29,
};

struct TableCombination {
    int row = 0, shape = 0, material = 0;
};

// A random allowed (row, shape, material) of an equipment table from row
// first on; false when no such row has an allowed material.
bool PickRandomRow(CStaticData::Table table, int first, TableCombination& out);

// "Weapon", "Armor", "Shield" or "Potion" (exactly) priced in [min, max]
// when the tries find one; null for a range narrower than 10 or a table
// with nothing to make. The caller owns the item.
Item* CreateRandomItem(const std::string& kind, int32_t minPrice, int32_t maxPrice);
Item* CreateRandomItemAnyKind(int32_t minPrice, int32_t maxPrice);

class ItemStock {
public:
    ItemStock() = default;
    ~ItemStock() { Clear(); }
    ItemStock(const ItemStock&) = delete;
    ItemStock& operator=(const ItemStock&) = delete;

    void Clear();
    // The candidates of the row's prices and mask.
    void Fill(const ShopAssortmentRow& row);
    // count pieces (each stackable one 1 + RandomInt(stackBound) high) within
    // [min, max], sorted; with bit 26 also every book once and the six shop
    // potions. Into target (its earlier items deleted; result null) or a new
    // list; null when the pool is empty.
    ItemList* Draw(int count, int stackBound, int32_t minPrice, int32_t maxPrice, std::vector<Item*>* target);
    // 1 when the item got at least one effect.
    int MakeMagic(Item* item);

    std::vector<Item*> pool;  // owned
    int32_t minPrice = 0;
    int32_t maxPrice = 0;
    uint32_t categoryMask = 0;

private:
    enum class Variety { kArmor, kShield, kFighterWeapon, kMageWeapon };
    void AddEquipment(CStaticData::Table table, uint32_t mask);
    void AddEquipmentRows(CStaticData::Table table, int shape, int material, Variety variety, bool magic);
    void AddBooksAndScrolls();
};

// A random effect of the magic table that fits capacity and budget, or null.
Effect* MakeRandomEffect(bool fighter, int kind, int codeClass, int32_t capacity, int32_t budget, int32_t price,
                         int tries);
// Every good some shelf of any mask and price can hold: each plain row of
// the magic items (potions, scrolls, books), then the equipment, the books
// (each teaching its spell) and the scrolls a shelf draws from.
std::vector<std::unique_ptr<Item>> EveryShopGood();
// Whether MakeRandomEffect can draw the magic table's row code for a
// fighter's (or a caster's) good of that code class.
bool EffectDrawable(bool fighter, int codeClass, int code);
// Whether a good is made for fighters, which decides the effects it can get.
bool IsFighterGood(const Item& item);
Effect* MakeCastSpellEffect(bool fighter, int32_t capacity, int32_t budget, int tries);
int32_t SumEffectCosts(const Item& item);

// Castspell spells the magic generator offers.
inline constexpr int kFighterCastSpells[] = {18, 26};
inline constexpr int kMageCastSpells[] = {1, 10, 11, 18, 26, 5, 16};

// The Magic Items row of that name, 0 when none.
int MagicItemRow(const std::string& name);
// "Scroll Fire Ball" / "SuperScroll Fire Ball" for a spell id: the spell's
// name with spaces; empty for an unknown spell.
std::string ScrollName(int spellId, bool super);
