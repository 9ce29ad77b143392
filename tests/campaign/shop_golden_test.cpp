// The human shop as drawn: the shelves with goods a fighter can and cannot
// afford, the counter with goods to buy and own goods to sell (their tags
// halved), the bag and the borrowed info panel; then the second shelf
// scrolled, its arrows shown.
#include "tests/campaign/shop_fixture.h"

namespace shop_test {
namespace {

class ShopPictures : public ShopTest {
protected:
    void Shot(const char* name) {
        g_mousePointer.MoveTo(620, 20);
        LockBackBuffer();
        root.Draw();
        UnlockBackBuffer();
        EXPECT_TRUE(golden::MatchesGolden(name, *Snapshot(CRect{0, 0, 640, 480})));
    }
};

TEST_F(ShopPictures, TheShopWithGoodsOnItsShelvesAndCounter) {
    own->money = 1000;
    Open();
    // A mage's scroll (grey for a fighter), and goods dearer than the money.
    List(5, {Goods(101, kAxeCode, 120), Goods(102, kBowCode, 50, 12), Goods(103, kHelmCode, 3000),
             Goods(104, kScrollCode, 75, 1, 4), Goods(105, 0x1103, 1234567)});
    Drag(ShelfCell(1), CounterCell(0));
    Drag(BagCell(1), CounterCell(1), /*shift=*/true);
    Shot("shop_counter_565");

    List(6, {Goods(201, kHelmCode, 10), Goods(202, kAxeCode, 20), Goods(203, kBowCode, 90), Goods(204, kHelmCode, 40),
             Goods(205, kAxeCode, 15), Goods(206, kBowCode, 9), Goods(207, kHelmCode, 99), Goods(208, kAxeCode, 1)});
    shop->KeeperView()->SelectShelf(1);
    Send(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, {82, 287});
    Send(platform::WM_LBUTTONUP, 0, {82, 287});
    EXPECT_EQ(shop->ShelfPanel()->GetScroll(), 2) << "one row down";
    Shot("shop_scrolled_565");
}

}  // namespace
}  // namespace shop_test
