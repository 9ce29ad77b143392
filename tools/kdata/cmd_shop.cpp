// Demo step "shop art": each style's keeper view, lit shelves, keeper and
// fire frames and menu, drawn by the kit from the keeper views' own areas;
// the druid and vorun shelf panel and counter recoloured from the human
// drawings.
#include <cstdio>
#include <string>

#include "tools/kdata/commands.h"
#include "tools/kdata/hero_creation_layout.h"
#include "tools/kdata/shop_layout.h"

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

}  // namespace
}  // namespace kdata
