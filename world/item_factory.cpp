// The item factory: items by full name and by item code.
#include <string>

#include "resources/static_data.h"
#include "services/server_services.h"
#include "world/effect.h"
#include "world/equipment.h"

namespace {

// An item whose row was refused has already logged why; callers get none.
Item* Initialised(Item* item) {
    if (item && !item->row) {
        delete item;
        return nullptr;
    }
    return item;
}

}  // namespace

Item* CreateItemFromName(const std::string& name) {
    std::string base, modifiers, rest;
    SplitItemModifiers(name, base, modifiers);
    const int shape = g_staticData.FindShapeInName(base, rest);
    const int material = g_staticData.FindMaterialInName(rest, base);

    Item* item = nullptr;
    std::string lookup = base;
    MaterialAdjective(material, lookup);
    if (const int r = g_staticData.FindRowByName(CStaticData::Armors, lookup)) {
        item = new Armor(shape, material, r);
    } else if (const int w = g_staticData.FindRowByName(CStaticData::Weapons, base)) {
        item = new Weapon(shape, material, w);
    } else {
        lookup = base;
        const size_t cut = lookup.find(" Shield");
        if (cut != std::string::npos && cut >= 1) lookup.erase(cut);
        MaterialAdjective(material, lookup);
        if (const int s = g_staticData.FindRowByName(CStaticData::Shields, lookup)) {
            item = new Shield(shape, material, s);
        } else if (const int m = g_staticData.FindRowByName(CStaticData::MagicItems, base)) {
            item = new Item(Item::kPlainClass, m);
            // Modifiers in the name replace the row's own effects; without
            // any the item keeps them, or a potion made by name would do nothing.
            if (!modifiers.empty()) item->effects.DeleteAll();
        }
    }
    item = Initialised(item);
    if (!item) {
        ServerLogString("Invalid item " + name);
        return nullptr;
    }
    if (!modifiers.empty()) item->AddEffectsFromText(modifiers);
    return item;
}

Item* CreateItemFromCode(uint16_t code) {
    const ItemCode c(code);
    if (c.itemClass() == ItemCode::kOther) return CreateItem(ItemCode::kOther, 0, 0, c.magicItemRow());
    return CreateItem(c.itemClass(), c.shape(), c.material(), c.index());
}

Item* CreateItem(int itemClass, int shape, int material, int index) {
    if (itemClass == ItemCode::kWeapon) return Initialised(new Weapon(shape, material, index));
    if (itemClass == ItemCode::kShield) return Initialised(new Shield(shape, material, index));
    if (itemClass >= ItemCode::kFirstArmor && itemClass <= ItemCode::kLastArmor)
        return Initialised(new Armor(shape, material, index));
    if (itemClass == ItemCode::kOther) return Initialised(new Item(Item::kPlainClass, index));
    return nullptr;
}
