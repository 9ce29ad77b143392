// The shop over the real single-player server in this process: the server
// fills the shelves, and a purchase, a sale and an undo made with the
// pointer change the money, the bag and the shelves as the server reports.
#include <fstream>
#include <sstream>

// The client's item lists and the world's share a name: the shop's headers
// come first, their lists renamed in this file.
#define ItemList ClientItemList
#include "campaign/shop_panels.h"
#include "campaign/shop_screen.h"
#include "tests/campaign/shop_fixture.h"
#undef ItemList
#include "media/interface_pictures.h"
#include "media/mouse_pointer.h"
#include "platform/input.h"
#include "tests/client/live_game.h"
#include "tools/kit/text_writer.h"
#include "world/item_stock.h"
#include "world/shop.h"

namespace {

using client_test::Link;

// The table has static storage because the assortment callback set in SetUp returns a pointer to
// it, not a copy. The last two rows carry an empty category mask.
const ShopAssortmentRow kRows[4] = {
    {10, 400, 8, 3, int32_t(kCategoryBooksScrollsPotions)},
    {20, 600, 6, 1, int32_t(kCategoryFighterWeapons | kCategoryArmor)},
    {0, 0, 0, 1, 0},
    {0, 0, 0, 1, 0},
};

// The two choices a run is made from: link goes to the LiveGame constructor, style picks both the
// art written and the screen class built in SetUp.
struct ShopCase {
    Link link;
    kit::ShopStyle style;
};

// The single-player loop back to the host in this process, with the human
// and the vorun shop.
class ShopOverServer : public client_test::LiveGame, public ::testing::WithParamInterface<ShopCase> {
protected:
    ShopOverServer() : LiveGame(GetParam().link) {}

    void SetUp() override {
        LiveGame::SetUp();
        // The video code gets ownership of the display; device keeps a plain pointer to it and
        // must not be used once the display is released.
        platform::SetVideoDeviceFactory([this] {
            auto d = std::make_unique<platform::HeadlessVideoDevice>(
                platform::HeadlessVideoDevice::Options{platform::kMasks565, platform::kMasks565});
            device = d.get();
            return d;
        });
        SetScreenSize(640, 480);
        g_appActive = true;
        ASSERT_EQ(InitVideo(), 1);
        golden::UseFormat(golden::Format565());
        BuildTextColours();
        // The pictures go into the test's own data, and are written before the screen is created
        // below.
        const shop_test::PictureSink sink = [this](const std::string& path, const std::vector<uint8_t>& bytes) {
            data.Write(path, bytes);
        };
        shop_test::WriteShopPictures(sink);
        shop_test::WriteStyleArt(GetParam().style, sink);
        font = ui_test::WriteTestFont(data);
        g_font2 = font.get();
        // Set before EnterShop stocks the shop, and replaced by an empty callback in TearDown so
        // that later tests do not see these rows.
        Shop::SetTownAssortment([] { return kRows; });

        root.SetRectCoords(0, 0, 640, 480);
        window.SetRoot(&root);
        // Both classes are held through the base pointer under the same screen id, so the test
        // body runs unchanged for either style.
        if (GetParam().style == kit::ShopStyle::kVorun)
            shop = std::make_unique<CVorunShopScreen>(CShopScreen::kScreenId, 0, 0, 640, 480);
        else
            shop = std::make_unique<CShopScreen>(CShopScreen::kScreenId, 0, 0, 640, 480);
        shop->OnCreate();
    }
    // Undoes SetUp roughly backwards. The root holds a plain pointer to the shop screen, so the
    // screen is closed and detached before it is destroyed, and the panels let go of the view
    // before LiveGame takes the session down.
    void TearDown() override {
        if (shop->IsOpen()) shop->Close(0);
        root.DetachAllChildren();
        shop.reset();
        window.SetPanels({});
        if (server && serverShop) {
            // The server's pointer is cleared before the delete, so it is not left pointing at a
            // freed shop.
            server->serverShop = nullptr;
            delete serverShop;
        }
        Shop::SetTownAssortment({});
        FreeItemNames();
        // The global points into font, so it is cleared before the font is freed.
        g_font2 = nullptr;
        font.reset();
        ReleaseVideo();
        platform::SetVideoDeviceFactory({});
        LiveGame::TearDown();
    }

    // As the main window does: the screen shown, then request 50.
    void EnterShop() {
        Unit* hero = ServerPlayer()->hero;
        serverShop = new Shop(34, *hero->position);
        server->serverShop = serverShop;
        ASSERT_EQ(serverShop->Restock(), 1);
        // Counts the goods over all shelves. With none, the drags later would have nothing to pick
        // up, so the test stops here with a clear message.
        size_t stocked = 0;
        for (const CMultiShopShelf& s : serverShop->stock->shelves) stocked += s.items.size();
        ASSERT_GT(stocked, 0u) << "the demo rules hold goods for the shelves";
        // Has to follow Restock, since it reads the stocked shelves, and comes before the enter
        // request so that the client can name and price what the server sends.
        NameGoods();
        MainWindowPanels panels;
        panels.view = view.get();
        window.SetPanels(panels);
        root.AddChild(shop.get());
        window.SetScreenFlags(CShopScreen::kScreenFlag);
        shop->Show();
        // Nothing in the client names its own hero yet; the requests need it.
        if (!view->ownHero) view->ownHero = dynamic_cast<CUnit*>(view->FindObject(uint16_t(hero->id)));
        // A hero the client does not know, or an object that is not a CUnit, leaves this null, and
        // the test stops before it sends a request.
        ASSERT_NE(view->ownHero, nullptr);
        view->SendEnterShop();
        // The request and the server's answer travel during these steps; the checks that follow
        // rely on both having arrived.
        for (int i = 0; i < 3; ++i) Step();
        ASSERT_NE(serverShop->stock->FindView(hero), nullptr) << "the server let the hero in";
    }
    // The client's item tables as the demo data would give them: each of
    // the stocked goods named, its template holding its price.
    void NameGoods() {
        // codes, templates and names run in parallel: entry n of each describes the same goods, so
        // they must be appended together.
        std::vector<uint16_t> codes;
        std::vector<kit::ItemTemplate> templates;
        std::string names;
        std::map<int, int32_t> magicRows;  // magic goods take their value from their row
        for (const CMultiShopShelf& shelf : serverShop->stock->shelves)
            for (const Item* item : shelf.items) {
                const auto code = static_cast<uint16_t>(item->identity);
                // A code already seen is skipped in all three lists, which keeps them aligned. The
                // first item with a code sets its price.
                if (std::find(codes.begin(), codes.end(), code) != codes.end()) continue;
                codes.push_back(code);
                templates.push_back(kit::ItemTemplate::WithValue(code, uint32_t(item->GetPrice())));
                // Bits 8 to 11 equal to 0xE mark magic goods, and the low byte is the row. Code
                // 0x0E05 gives (0x0E05 >> 8) & 0xF = 0xE and row 5.
                if (((code >> 8) & 0xF) == 0xE) magicRows[code & 0xFF] = item->GetPrice();
                names += "Goods\r\n";
            }
        CTextTable table;
        table.LoadFromBytes(std::vector<char>(names.begin(), names.end()), "itemname.txt");
        // The callback captures the row map by value, so it stays valid after this method returns.
        // A row that was not stocked yields no value instead of zero.
        LoadItemNamesFromBytes(kit::BuildItemNameCodes(codes), kit::BuildItemTemplates(templates), table,
                               [magicRows](int row) -> std::optional<int32_t> {
                                   auto it = magicRows.find(row);
                                   if (it == magicRows.end()) return std::nullopt;
                                   return it->second;
                               });
    }
    // Makes the whole gesture on the client, then steps the game so that the server hears of the
    // move before the caller checks it.
    void Drag(std::pair<int, int> from, std::pair<int, int> to) {
        shop_test::DragPointer(root, window, from, to, false);
        for (int i = 0; i < 2; ++i) Step();
    }
    static std::pair<int, int> Centre(const CRect& r) { return {r.left + r.Width() / 2, r.top + r.Height() / 2}; }
    std::pair<int, int> ShelfCell(int i) const { return Centre(shop->ShelfPanel()->CellRect(i)); }
    std::pair<int, int> BagCell(int i) const { return Centre(shop->BagPanel()->CellRect(i)); }
    std::pair<int, int> CounterCell(int i) const { return Centre(shop->CounterPanel()->CellRect(i)); }
    // A menu button pressed and released with the pointer.
    void Press(int b) {
        const CRect& r = CShopMenu::kButtonRects[size_t(b)];
        // The point lies 5 pixels off the middle, above it for Exit and below it for the others. A
        // button with top 400 and height 40 is pressed at y 425, or at 415 for Exit.
        const std::pair<int, int> p{r.left + r.Width() / 2, r.top + r.Height() / 2 + (b == CShopMenu::kExit ? -5 : 5)};
        shop_test::SendPointer(root, platform::WM_MOUSEMOVE, 0, p);
        shop_test::SendPointer(root, platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, p);
        shop_test::SendPointer(root, platform::WM_LBUTTONUP, 0, p);
        for (int i = 0; i < 3; ++i) Step();
    }
    // A hero without a pack counts as carrying nothing, so the before and after counts can be
    // compared either way.
    int ServerPackCount() const {
        Unit* hero = ServerPlayer()->hero;
        return hero->pack ? hero->pack->GetCount() : 0;
    }
    // The frame as the player sees it, kept beside the test's output.
    void Frame(const std::string& name) {
        LockBackBuffer();
        root.Draw();
        UnlockBackBuffer();
        golden::Canvas c(640, 480);
        // The cast holds because the factory in SetUp makes a headless display.
        auto* surface = static_cast<platform::HeadlessSurface*>(g_backBuffer.get());
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) c.Set(x, y, surface->Pixel(x, y));
        // Without this variable the frame is still drawn and copied, but no file is written.
        if (const char* dir = std::getenv("KESTRA_SHOP_FRAMES"))
            golden::WriteRgbPng(std::string(dir) + "/" + name + ".png", 640, 480,
                                golden::ToRgbImage(c, golden::Format565(), false));
    }

    platform::HeadlessVideoDevice* device = nullptr;
    std::unique_ptr<CGameFont> font;
    ui_test::RecordingScreen root;
    std::unique_ptr<CShopScreen> shop;
    // Created in EnterShop and deleted in TearDown; null until then.
    Shop* serverShop = nullptr;
};

// The steps build on one another: the sale needs the goods just bought, and the later money checks
// all count from moneyBefore.
TEST_P(ShopOverServer, ABuyASaleAndAnUndoChangeWhatTheServerReports) {
    ASSERT_TRUE(Join()) << "error " << g_sessionError;
    // A failed ASSERT in a helper returns from that helper alone; this wrapper makes it end the
    // test too.
    ASSERT_NO_FATAL_FAILURE(CreateHeroAndEnter());
    ASSERT_NO_FATAL_FAILURE(EnterShop());
    Player* player = ServerPlayer();
    ASSERT_FALSE(shop->ShelfPanel()->Shelf(0).empty()) << "the server's shelf arrived";
    EXPECT_EQ(shop->ShelfPanel()->Shelf(0).size(), serverShop->stock->FindView(player->hero)->shelves[0].items.size());
    Frame("shop-entered");

    // Buy the first goods of shelf 0.
    const int moneyBefore = player->money;
    const int packBefore = ServerPackCount();
    const CClientItem& goods = *shop->ShelfPanel()->Shelf(0)[0];
    // Copied out before the drag, because the goods reference points into a shelf display that the
    // purchase changes.
    const int price = goods.GetParam(CClientItem::kParamPrice);
    // A price of zero would let the money checks pass without a purchase, and one above the hero's
    // money could not be paid.
    ASSERT_GT(price, 0);
    ASSERT_LE(price, moneyBefore);
    Drag(ShelfCell(0), CounterCell(0));
    ASSERT_EQ(shop->CounterPanel()->Items().size(), 1u);
    Frame("shop-on-counter");
    Press(CShopMenu::kBuy);
    EXPECT_TRUE(shop->KeeperView()->Flags() & CShopKeeperView::kYes) << "the keeper answers the purchase";
    EXPECT_EQ(player->money, moneyBefore - price);
    EXPECT_EQ(view->ownPlayer->money, player->money) << "the client shows the server's money";
    EXPECT_TRUE(shop->CounterPanel()->Items().empty()) << "the server's empty counter replaced the display";
    EXPECT_EQ(ServerPackCount(), packBefore + 1);
    Frame("shop-bought");

    // Sell it back: half its price, rounded.
    CUnit* unit = shop->CurrentUnit();
    ASSERT_NE(unit, nullptr);
    // Looks through the first five bag items for one with the price paid, passing over money. The
    // last match wins; another item of equal price would bring the same proceeds.
    int cell = -1;
    for (size_t i = 0; i < unit->items.size() && i < 5; ++i)
        if (!unit->items[i]->IsMoney() && unit->items[i]->GetParam(CClientItem::kParamPrice) == price) cell = int(i);
    ASSERT_GE(cell, 0) << "the bought goods are in the bag";
    Drag(BagCell(cell), CounterCell(0));
    ASSERT_EQ(shop->CounterPanel()->Items().size(), 1u);
    // On the counter the item still names the bag as its place, which tells goods for sale from
    // goods taken off a shelf.
    EXPECT_EQ(shop->CounterPanel()->Items()[0]->containerKind, kPlaceBag);
    shop->RecalcTotals();
    // Halves round up in integer arithmetic: a price of 7 brings 4, and so does 8.
    EXPECT_EQ(shop->Proceeds(), (price + 1) / 2);
    Press(CShopMenu::kSell);
    // Starting with 100 and a price of 7, the player holds 93 after the purchase and 97 after the
    // sale.
    EXPECT_EQ(player->money, moneyBefore - price + (price + 1) / 2);
    EXPECT_EQ(ServerPackCount(), packBefore);
    Frame("shop-sold");

    // Goods put on the counter and undone go back to the shelf on both sides.
    const size_t shelfCount = serverShop->stock->FindView(player->hero)->shelves[0].items.size();
    Drag(ShelfCell(1), CounterCell(0));
    // The drag alone already puts the goods on the server's counter; no button has been pressed
    // yet.
    EXPECT_EQ(serverShop->stock->FindView(player->hero)->counter.GetCount(), 1);
    Press(CShopMenu::kUndo);
    EXPECT_TRUE(shop->CounterPanel()->Items().empty());
    EXPECT_EQ(serverShop->stock->FindView(player->hero)->counter.GetCount(), 0);
    EXPECT_EQ(serverShop->stock->FindView(player->hero)->shelves[0].items.size(), shelfCount);
    EXPECT_EQ(player->money, moneyBefore - price + (price + 1) / 2) << "an undo costs nothing";

    // Leaving: the screen closes and the server lets the hero go.
    shop->OnKeyDown(platform::VK_ESCAPE);
    EXPECT_FALSE(shop->IsOpen());
    // The test sends the leave request itself once the screen is closed. The missing view below is
    // the reverse of the check at the end of EnterShop.
    view->SendLeaveShop();
    for (int i = 0; i < 3; ++i) Step();
    EXPECT_EQ(serverShop->stock->FindView(player->hero), nullptr);
}

// GoogleTest needs a unique, alphanumeric name for each case. The name comes from the style alone,
// so a second case with the same style would clash.
INSTANTIATE_TEST_SUITE_P(Roles, ShopOverServer,
                         ::testing::Values(ShopCase{Link::kLoopBack, kit::ShopStyle::kHuman},
                                           ShopCase{Link::kLoopBack, kit::ShopStyle::kVorun}),
                         [](const auto& info) { return std::string(info.param.style == kit::ShopStyle::kVorun ? "SinglePlayerVorun" : "SinglePlayerHuman"); });

}  // namespace
