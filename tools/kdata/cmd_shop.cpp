// Demo step "shop art": each style's keeper view, lit shelves, keeper and
// fire frames and menu, drawn by the kit from the keeper views' own areas;
// the druid and vorun shelf panel and counter recoloured from the human
// drawings.
#include <climits>
#include <cstdio>
#include <set>
#include <string>

#include "resources/static_data.h"
#include "resources/table_line.h"
#include "tools/kdata/commands.h"
#include "tools/kdata/hero_creation_layout.h"
#include "tools/kdata/shop_layout.h"
#include "world/item.h"
#include "world/item_stock.h"

namespace kdata {
namespace {

void BuildShopArt(const std::string& dataDir, const std::string& outDir) {
    try {
        for (const kit::ShopArtLayout& l : ShopArtLayouts(dataDir)) kit::WriteShopArt(l, TreeSink(outDir));
    } catch (const std::exception& e) {
        throw Failure{std::string("shop art: ") + e.what()};
    }
}

void ShowShopArt(const std::string& outDir) {
    for (const char* dir : {"graphics/interface/shopanim", "graphics/interface/shop_druid", "graphics/interface/shop_vorun",
                            "movies/shopanim/pose2-3", "movies/shop_druid", "movies/shop_vorun"})
        std::printf("  %s/tree/%s\n", outDir.c_str(), dir);
}

const Registrar kStep{DemoStep{546, "shop art", &BuildShopArt, &ShowShopArt}};

std::string RowName(const std::vector<MaterialLine>& rows, int i) {
    return i >= 0 && size_t(i) < rows.size() ? rows[size_t(i)].name : std::string();
}

}  // namespace

void AddShopGoods(std::vector<kit::ItemSource>& items) {
    LoadRules();
    std::set<uint16_t> named;
    for (const kit::ItemSource& i : items) named.insert(i.code);
    auto add = [&](const Item& item, std::string name) {
        if (name.empty() || !named.insert(item.identity).second) return;
        items.push_back({item.identity, uint32_t(std::max(0, item.GetPrice())), std::move(name)});
    };
    // Every plain item: potions, scrolls and books are drawn from these rows.
    for (int r = 1; r < g_staticData.GetRowCount(CStaticData::MagicItems); ++r) {
        const Item item(Item::kPlainClass, r);
        if (item.row) add(item, item.row->name);
    }
    // Every armour, shield and weapon a shelf of any mask and price can hold.
    ItemStock all;
    all.Fill(ShopAssortmentRow{0, INT_MAX, 1, 1, -1});
    for (const Item* item : all.pool) {
        if (!item->row || item->GetCodeClass() == Item::kPlainClass) continue;
        std::string name = item->shape ? RowName(g_staticData.shapes, item->shape) + " " : std::string();
        const std::string material = RowName(g_staticData.materials, item->material);
        if (!material.empty()) name += material + " ";
        add(*item, name + item->row->name);
    }
}

}  // namespace kdata
