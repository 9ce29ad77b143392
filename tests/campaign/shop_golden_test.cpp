// The shops as drawn: the shelves with goods a fighter can and cannot
// afford, the counter with goods to buy and own goods to sell (their tags
// halved), the bag, the borrowed info panel, the keeper's view with the
// chosen shelf lit and the menu with its totals; then another shelf chosen
// and scrolled, its arrows shown. Once per town style.
#include "tests/campaign/shop_fixture.h"

namespace shop_test {
namespace {

struct StyleCase {
    const char* name;
    kit::ShopStyle style;
};

class ShopPictures : public ShopTest, public ::testing::WithParamInterface<StyleCase> {
protected:
    CShopScreen* NewShop() override {
        const CRect r{0, 0, 640, 480};
        switch (GetParam().style) {
            case kit::ShopStyle::kDruid: return new CDruidShopScreen(CShopScreen::kScreenId, r);
            case kit::ShopStyle::kVorun: return new CVorunShopScreen(CShopScreen::kScreenId, r);
            default: return new CShopScreen(CShopScreen::kScreenId, r);
        }
    }
    kit::ShopStyle Style() const override { return GetParam().style; }
    void Shot(const std::string& name) {
        g_mousePointer.MoveTo(620, 20);
        LockBackBuffer();
        root.Draw();
        UnlockBackBuffer();
        EXPECT_TRUE(golden::MatchesGolden(name, *Snapshot(CRect{0, 0, 640, 480})));
    }
    // A frame 100 ms on: the keeper's animations take a step.
    void Later() {
        clock.Advance(CShopKeeperView::kStepMs);
        LockBackBuffer();
        root.Draw();
        UnlockBackBuffer();
    }
};

TEST_P(ShopPictures, TheShopWithGoodsOnItsShelvesAndCounter) {
    const std::string style = GetParam().name;
    own->money = 1000;
    Open();
    // A mage's scroll (grey for a fighter), and goods dearer than the money.
    List(5, {Goods(101, kAxeCode, 120), Goods(102, kBowCode, 50, 12), Goods(103, kHelmCode, 3000),
             Goods(104, kScrollCode, 75, 1, 4), Goods(105, 0x1103, 1234567)});
    Drag(ShelfCell(1), CounterCell(0));
    Drag(BagCell(1), CounterCell(1), /*shift=*/true);
    for (int i = 0; i < 4; ++i) Later();
    Shot("shop_" + style + "counter_565");

    List(6, {Goods(201, kHelmCode, 10), Goods(202, kAxeCode, 20), Goods(203, kBowCode, 90), Goods(204, kHelmCode, 40),
             Goods(205, kAxeCode, 15), Goods(206, kBowCode, 9), Goods(207, kHelmCode, 99), Goods(208, kAxeCode, 1)});
    // Shelf 1 chosen with a click on it, as the player does.
    const CRect& area = shop->KeeperView()->ShelfArea(1);
    Send(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, {area.left + 6, area.top + 6});
    Send(platform::WM_LBUTTONUP, 0, {area.left + 6, area.top + 6});
    ASSERT_EQ(shop->CurrentShelf(), 1);
    Send(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, {82, 287});
    Send(platform::WM_LBUTTONUP, 0, {82, 287});
    EXPECT_EQ(shop->ShelfPanel()->GetScroll(), 2) << "one row down";
    for (int i = 0; i < 4; ++i) Later();
    Shot("shop_" + style + "scrolled_565");
}

INSTANTIATE_TEST_SUITE_P(Styles, ShopPictures,
                         ::testing::Values(StyleCase{"", kit::ShopStyle::kHuman}, StyleCase{"druid_", kit::ShopStyle::kDruid},
                                           StyleCase{"vorun_", kit::ShopStyle::kVorun}),
                         [](const auto& info) { return std::string(info.param.style == kit::ShopStyle::kHuman ? "human"
                                                                   : info.param.style == kit::ShopStyle::kDruid ? "druid"
                                                                                                                : "vorun"); });

}  // namespace
}  // namespace shop_test
