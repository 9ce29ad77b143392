// The item templates kdata writes for the client: who may use a piece, and
// which articles are used up when put on (potions drunk, books read,
// scrolls cast), as the demo rules make the items.
#include <gtest/gtest.h>

#include <cstdint>

#include "resources/static_data.h"
#include "tests/world/demo_rules.h"
#include "tools/kit/text_writer.h"
#include "world/item.h"

namespace {

using kit::ItemTemplate;

class ItemTemplates : public world_test::DemoRulesTest {
protected:
    static uint16_t Plain(const char* name) {
        return uint16_t(Item::kPlainClass << 8 | Row(CStaticData::MagicItems, name));
    }
};

TEST_F(ItemTemplates, PotionsBooksAndScrollsAreUsedUpOtherArticlesAndPiecesAreNot) {
    constexpr uint8_t kAnyone = ItemTemplate::kFighterItem | ItemTemplate::kMageItem;
    const struct {
        const char* what;
        uint16_t code;
        uint8_t flags;
    } cases[] = {
        {"a potion", Plain("Potion Small Healing"), uint8_t(kAnyone | ItemTemplate::kUsable)},
        {"a book", Plain("Book Fire"), uint8_t(kAnyone | ItemTemplate::kUsable)},
        {"a scroll, which also casts", Plain("Scroll Heal"), uint8_t(kAnyone | ItemTemplate::kUsable | ItemTemplate::kCasts)},
        {"a charm is only carried", Plain("Lucky Charm"), kAnyone},
        {"a fighter's sword is worn", 0x0101, ItemTemplate::kFighterItem},
        {"a robe for mages", uint16_t(0xF807), ItemTemplate::kMageItem},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ItemTemplate::ForCode(c.code, 0).flags, c.flags);
    }
}

}  // namespace
