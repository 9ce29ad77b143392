#include "client/objects/counter_speech.h"

#include <array>
#include <cstdio>
#include <memory>

#include "client/objects/client_item.h"
#include "world/effect.h"
#include "world/item.h"
#include "world/item_record.h"
#include "world/item_stock.h"

namespace {

constexpr int kTakes = 3;

// The good as its shelf report hands it to the client: the price, and the
// effects' pairs when it travels in the magic form.
CClientItem AsReported(const Item& good) {
    CClientItem look;
    look.code = good.identity;
    const auto price = static_cast<uint32_t>(good.value);
    look.params = {CClientItem::kParamPrice, uint8_t(price), uint8_t(price >> 8), uint8_t(price >> 16),
                   uint8_t(price >> 24)};
    std::array<uint8_t, ItemPackedRecord::kMaxSize> bytes{};
    uint16_t used = 0;
    std::unique_ptr<Item> copy(good.Clone());
    if (!copy->PackInto(bytes.data(), bytes.size(), used, false)) return look;
    if (!(bytes[2] & ItemPackedRecord::kMagicForm)) return look;
    const size_t first = ItemPackedRecord::kHeadSize + 4;
    look.params.push_back(CClientItem::kParamOwnEffects);
    look.params.push_back(0);
    look.params.insert(look.params.end(), bytes.begin() + first,
                       bytes.begin() + first + 2 * (bytes[2] & ItemPackedRecord::kPairMask));
    return look;
}

void AddTakes(const std::string& folder, const CClientItem& look, std::vector<std::string>& out) {
    for (int variant = 1; variant <= kTakes; ++variant) {
        const std::string name = CounterSpeechFile(folder, look, variant);
        if (out.empty() || out.back() != name) out.push_back(name);
    }
}

}  // namespace

std::string CounterSpeechFile(const std::string& folder, const CClientItem& item, int variant) {
    char name[128];
    if (const int magic = item.GetMagicParam())
        std::snprintf(name, sizeof name, "speech\\%s\\effects\\%.2d.wav", folder.c_str(), magic);
    else if (const int book = item.GetParam42())
        std::snprintf(name, sizeof name, "speech\\%s\\books\\%.2d.wav", folder.c_str(), book);
    else
        std::snprintf(name, sizeof name, "speech\\%s\\s%.2di%.2dp%d.wav", folder.c_str(), item.GetClass(), item.GetKind(),
                      variant);
    return name;
}

std::vector<std::string> CounterSpeechFiles(const std::string& folder, const Item& good) {
    std::vector<std::string> out;
    CClientItem look = AsReported(good);
    AddTakes(folder, look, out);
    // A caster's weapon is made magic by a spell it casts, which has no words
    // of its own; potions and scrolls travel without their effects.
    const bool plain = good.GetCodeClass() == Item::kPlainClass;
    if (plain || (good.kind == Item::kWeapon && !IsFighterGood(good))) return out;
    const bool fighter = IsFighterGood(good);
    if (look.params.size() == 5) look.params.insert(look.params.end(), {CClientItem::kParamOwnEffects, 0});
    const std::vector<uint8_t> own = look.params;
    for (int code = 1; code < 256; ++code) {
        if (!EffectDrawable(fighter, good.GetCodeClass(), code)) continue;
        // The drawn effect before or after the good's own ones: the first
        // magic one names the file.
        for (const bool first : {true, false}) {
            look.params = own;
            look.params.insert(first ? look.params.begin() + 7 : look.params.end(), {uint8_t(code), 1});
            AddTakes(folder, look, out);
        }
    }
    return out;
}
