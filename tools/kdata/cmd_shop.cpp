// Demo step "shop art": each style's keeper view, lit shelves, keeper and
// fire frames and menu, drawn by the kit from the keeper views' own areas;
// the druid and vorun shelf panel and counter recoloured from the human
// drawings.
#include <array>
#include <cctype>
#include <cstdio>
#include <set>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "client/objects/client_item.h"
#include "client/objects/counter_speech.h"
#include "resources/static_data.h"
#include "resources/table_line.h"
#include "tools/kdata/commands.h"
#include "tools/kdata/hero_creation_layout.h"
#include "tools/kdata/shop_layout.h"
#include "tools/kit/inventory_art.h"
#include "tools/kit/output.h"
#include "tools/kit/sound_writer.h"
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

namespace {

constexpr int kShieldClass = 2;
const std::string kSoft = "Soft ";

// Every good a shop can hold, with its name: each plain item (potions,
// scrolls and books are drawn from these rows), then every armour, shield
// and weapon a shelf of any mask and price can hold.
template <class Visit>
void ForEachShopGood(Visit visit) {
    LoadRules();
    for (const std::unique_ptr<Item>& item : EveryShopGood()) {
        if (item->GetCodeClass() == Item::kPlainClass) {
            visit(*item, item->row->name);
            continue;
        }
        std::string name = item->shape ? RowName(g_staticData.shapes, item->shape) + " " : std::string();
        // Material 15 is none: its row's name is not a word of the good's.
        const std::string material =
            item->material == ItemCode::kNoMaterial ? std::string() : RowName(g_staticData.materials, item->material);
        std::string row = item->row->name;
        // A leather-like material's row says "Soft" for it: "Leather Jerkin",
        // not "Leather Soft Jerkin", as the rules' own start items name it.
        if (!material.empty() && row.rfind(kSoft, 0) == 0) row.erase(0, kSoft.size());
        // A row that already says its material ("Wooden Buckler") is not told it twice.
        if (!material.empty() && row.rfind(material, 0) != 0) name += material + " ";
        name += row;
        // A shield's row may be its shape alone ("Round", "Tower").
        if (item->GetCodeClass() == kShieldClass && row.find("Buckler") == std::string::npos &&
            row.find("Shield") == std::string::npos)
            name += " Shield";
        visit(*item, name);
    }
}

kit::Rgb ContentsColour(const std::string& name) {
    if (name.find("Healing") != std::string::npos || name.find("Health") != std::string::npos) return {200, 40, 40};
    if (name.find("Mana") != std::string::npos) return {50, 80, 210};
    if (name.find("Fire") != std::string::npos) return {230, 110, 30};
    if (name.find("Water") != std::string::npos || name.find("Ice") != std::string::npos) return {60, 140, 220};
    if (name.find("Air") != std::string::npos || name.find("Lightning") != std::string::npos) return {200, 220, 240};
    if (name.find("Earth") != std::string::npos || name.find("Stone") != std::string::npos) return {120, 90, 50};
    return {150, 90, 200};
}

// A picture for every good that pictures.json does not draw by hand: the
// shop's shelves and a carried item show each one.
void BuildGoodsPictures(const std::string& dataDir, const std::string& outDir) {
    std::array<kit::Rgb, 16> materials{};
    try {
        std::ifstream in(dataDir + "/graphics/sprites.json");
        const auto colours = nlohmann::json::parse(in).at("paperDoll").at("materials");
        for (size_t i = 0; i < materials.size() && i < colours.size(); ++i) {
            const unsigned v = std::stoul(colours[i].get<std::string>().substr(1), nullptr, 16);
            materials[i] = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        }
    } catch (const std::exception& e) {
        throw Failure{dataDir + "/graphics/sprites.json: paperDoll materials: " + e.what()};
    }
    const std::filesystem::path dir = std::filesystem::path(outDir) / "tree/graphics/inventory";
    ForEachShopGood([&](const Item& item, const std::string& name) {
        CClientItem look;
        look.code = item.identity;
        std::string file = look.GetPictureName() + ".16a";
        const std::filesystem::path path = dir / file;
        if (std::filesystem::exists(path)) return;
        kit::GoodsLook g;
        g.outline = kit::OutlineOfRow(look.GetClass(), item.row->name);
        const bool plain = item.GetCodeClass() == Item::kPlainClass;
        g.colour = plain ? ContentsColour(name) : materials[size_t(item.material) & 15];
        g.grade = plain ? 0 : item.shape;
        kit::WriteOutputFile(path.string(), kit::BuildGoodsPicture(g));
    });
}

void ShowGoodsPictures(const std::string& outDir) {
    const size_t n = FilesWithExtension(std::filesystem::path(outDir) / "tree/graphics/inventory", ".16a").size();
    std::printf("  %zu goods pictures in %s/tree/graphics/inventory\n", n, outDir.c_str());
}

const Registrar kGoodsStep{DemoStep{547, "goods pictures", &BuildGoodsPictures, &ShowGoodsPictures}};

// Every file the counter can ask for of every good, for each style folder,
// the goods walked once.
std::vector<std::set<std::string>> CounterSpeechNames() {
    std::vector<std::set<std::string>> names(std::size(kShopSpeechFolders));
    ForEachShopGood([&](const Item& item, const std::string&) {
        for (size_t f = 0; f < names.size(); ++f)
            for (const std::string& n : CounterSpeechFiles(kShopSpeechFolders[f], item)) names[f].insert(n);
    });
    return names;
}

uint32_t NameSeed(const std::string& name) {
    uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    return h;
}

// A short murmur in each keeper's voice (by kShopSpeechFolders: the human's,
// the vorun's deeper, the druid's higher), its own for each name.
void BuildCounterSpeech(const std::string&, const std::string& outDir) {
    const double voices[] = {125, 95, 170};
    const std::vector<std::set<std::string>> names = CounterSpeechNames();
    for (size_t f = 0; f < names.size(); ++f)
        for (std::string name : names[f]) {
            const std::vector<uint8_t> wav = kit::BuildSoundFromSource(kit::MurmurSource(NameSeed(name), voices[f]), name);
            for (char& c : name) c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
            kit::WriteOutputFile((std::filesystem::path(outDir) / "tree" / name).string(), wav);
        }
}

void ShowCounterSpeech(const std::string& outDir) {
    for (const char* folder : kShopSpeechFolders) {
        const std::filesystem::path dir = std::filesystem::path(outDir) / "tree/speech" / folder;
        std::printf("  %zu counter speeches in %s\n", FilesWithExtension(dir, ".wav").size(), dir.string().c_str());
    }
}

const Registrar kSpeechStep{DemoStep{601, "counter speech", &BuildCounterSpeech, &ShowCounterSpeech}};

}  // namespace

void AddShopGoods(std::vector<kit::ItemSource>& items) {
    std::set<uint16_t> named;
    for (const kit::ItemSource& i : items) named.insert(i.code);
    ForEachShopGood([&](const Item& item, const std::string& name) {
        if (name.empty() || !named.insert(item.identity).second) return;
        items.push_back({item.identity, uint32_t(std::max(0, item.GetPrice())), name});
    });
}

}  // namespace kdata
