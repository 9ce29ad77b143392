#pragma once
// The human shop over the mission panels' small client state: the screen
// opened as the main window opens it, its pictures plain colours at their
// sizes, goods put on the shelves as the server's lists bring them, and the
// pointer driven through the root screen's routing.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "campaign/shop_panels.h"
#include "campaign/shop_screen.h"
#include "platform/bytes.h"
#include "tests/ui/panels_fixture.h"
#include "tools/kdata/shop_layout.h"
#include "tools/kit/font_writer.h"
#include "tools/kit/shop_art.h"

namespace shop_test {

using namespace panels_test;

constexpr uint16_t kAxeCode = 0x1107;    // class 1, kind 7: group 5 in the order of goods
constexpr uint16_t kBowCode = 0x1112;    // class 1, kind 18: group 2
constexpr uint16_t kHelmCode = 0x1305;   // class 3
constexpr uint16_t kScrollCode = 0x0001; // class 0

inline void SetPrice(CClientItem& item, int price) {
    item.params.assign(5, 0);
    item.params[0] = CClientItem::kParamPrice;
    platform::StoreLE32(item.params.data() + 1, uint32_t(price));
    item.paramCount = 1;
    item.paramBytes = 5;
}

// Goods as the server lists them (fighters can use them unless said).
inline CClientItem* Goods(uint16_t id, uint16_t code, int price, int count = 1, uint8_t flags = 2) {
    auto* item = MakeItem(id, code, count, flags);
    item->containerKind = 0;
    SetPrice(*item, price);
    return item;
}

using PictureSink = std::function<void(const std::string& path, const std::vector<uint8_t>& bytes)>;

// The shop's own pictures from the demo data's drawings; the two cell
// backgrounds and the info panel's edges plain.
inline void WriteShopPictures(const PictureSink& write) {
    const std::string drawings = golden::SourceDir() + "/data/graphics/drawings/shop/";
    auto drawn = [&](const std::string& name, const std::string& out) {
        std::ifstream in(drawings + name + ".json");
        std::stringstream text;
        text << in.rdbuf();
        write("graphics/interface/" + out, kit::BuildBmp24(kit::DrawPicture(text.str(), drawings + name)));
    };
    drawn("shopinv", "ShopInv.bmp");
    drawn("shoptable", "ShopTable.bmp");
    for (int n = 1; n <= 4; ++n) drawn("shoparrow" + std::to_string(n), "ShopArrow" + std::to_string(n) + ".bmp");
    for (int d = 1; d <= 7; ++d) {
        drawn("costs" + std::to_string(d), "costs" + std::to_string(d) + ".bmp");
        drawn("costm" + std::to_string(d), "costm" + std::to_string(d) + ".bmp");
    }
    auto plain = [&](const std::string& out, int w, int h, kit::Rgb c) {
        kit::RgbaImage image(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
                uint8_t* p = image.At(x, y);
                p[0] = uint8_t(edge ? c.r / 2 : c.r), p[1] = uint8_t(edge ? c.g / 2 : c.g), p[2] = uint8_t(edge ? c.b / 2 : c.b);
                p[3] = 255;
            }
        write("graphics/interface/" + out, kit::BuildBmp24(image));
    };
    plain("backinvg.bmp", 80, 80, {72, 72, 72});
    plain("backinvs.bmp", 80, 80, {40, 96, 52});
    plain("HumanBackL.bmp", 80, 242, {48, 40, 58});
    plain("TextBackL.bmp", 80, 242, {42, 42, 42});
}

// A style's keeper, menu and shelf art as the demo data draws it; the
// human menu's pressed buttons, which the hero loader's art provides in
// the demo data, plain.
inline void WriteStyleArt(kit::ShopStyle style, const PictureSink& write) {
    static const std::vector<kit::ShopArtLayout> layouts = kdata::ShopArtLayouts(golden::SourceDir() + "/data");
    kit::WriteShopArt(layouts[size_t(style)], write);
    if (style != kit::ShopStyle::kHuman) return;
    for (int i = 0; i < CShopMenu::kButtons; ++i) {
        const CRect& r = CShopMenu::kButtonRects[size_t(i)];
        kit::RgbaImage image(r.Width(), r.Height());
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                uint8_t* p = image.At(x, y);
                const bool edge = x < 2 || y < 2 || x >= image.width - 2 || y >= image.height - 2;
                p[0] = edge ? 240 : 70, p[1] = edge ? 210 : 52, p[2] = edge ? 120 : 30, p[3] = 255;
            }
        write("graphics/interface/ShopButton" + std::to_string(i + 1) + ".bmp", kit::BuildBmp24(image));
    }
}

// The pointer's messages as the root screen gets them.
inline void SendPointer(CVisualObject& root, uint32_t msg, uint32_t keys, std::pair<int, int> p) {
    g_mousePointer.MoveTo(p.first, p.second);
    root.OnMessage(msg, keys, platform::MakePointParam(p.first, p.second));
}
// Down, a step within the source (where the pick-up happens), over the
// target, up: as the pointer's events come in a drag.
inline void DragPointer(CVisualObject& root, CRootWindow& window, std::pair<int, int> from, std::pair<int, int> to,
                        bool shift) {
    window.SetModifierKeys(shift, false, false);
    SendPointer(root, platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, from);
    SendPointer(root, platform::WM_MOUSEMOVE, platform::MK_LBUTTON, {from.first + 2, from.second + 2});
    SendPointer(root, platform::WM_MOUSEMOVE, platform::MK_LBUTTON, to);
    SendPointer(root, platform::WM_LBUTTONUP, 0, to);
    window.SetModifierKeys(false, false, false);
}

class ShopTest : public PanelsTest {
protected:
    void SetUp() override {
        PanelsTest::SetUp();
        WriteShopArt();
        edgeOpen = std::make_unique<CBmp64k>("graphics\\interface\\HumanBackL.bmp");
        edgeClosed = std::make_unique<CBmp64k>("graphics\\interface\\TextBackL.bmp");
        g_pHumanBackL = edgeOpen.get();
        g_pTextBackL = edgeClosed.get();
        window.SetNetworkRole(NetworkRole::kClient);
        // The hero's own goods have prices: sword 40, potions 5 each, ring 300, shield 10.
        const int prices[] = {40, 5, 300, 10};
        for (size_t i = 0; i < 4; ++i) SetPrice(*Pack()[i], prices[i]);
        *BackpackScroll(hero) = 0;
        // The menu's labels and numbers in the alpha font.
        dir.Write("ui/alpha.16a", kit::BuildFontGlyphFile(kit::FontFormat::kA16, ui_test::TestGlyphs()));
        dir.Write("ui/alpha.dat", kit::BuildFontWidthFile(ui_test::TestGlyphs()));
        alphaFont = std::make_unique<CGameFontA16>("ui\\alpha", 0);
        g_font4 = alphaFont.get();
        CShopKeeperView::RestartClocks();
        CDruidShopKeeperView::RestartClocks();
        CVorunShopKeeperView::RestartClocks();
        shop = NewShop();
        shop->OnCreate();
    }
    void TearDown() override {
        if (shop->IsOpen()) shop->Close(0);
        root.RemoveChild(shop);
        delete shop;
        g_font4 = nullptr;
        alphaFont.reset();
        g_pHumanBackL = g_pTextBackL = nullptr;
        edgeOpen.reset();
        edgeClosed.reset();
        PanelsTest::TearDown();
    }

    // The shop under test: the human one unless a style's test says.
    virtual CShopScreen* NewShop() { return new CShopScreen(CShopScreen::kScreenId, 0, 0, 640, 480); }
    virtual kit::ShopStyle Style() const { return kit::ShopStyle::kHuman; }

    void WriteShopArt() {
        const PictureSink sink = [this](const std::string& path, const std::vector<uint8_t>& bytes) { dir.Write(path, bytes); };
        WriteShopPictures(sink);
        WriteStyleArt(Style(), sink);
        for (uint16_t code : {kAxeCode, kBowCode, kHelmCode, kScrollCode}) {
            CClientItem probe;
            probe.code = code;
            dir.Write("graphics/inventory/" + probe.GetPictureName() + ".16a",
                      ItemSet({uint8_t(200 - (code >> 4) % 150), uint8_t(60 + code % 150), 90}));
        }
    }

    // As the main window opens it: a child of the root, the shop bit, opened.
    void Open() {
        root.AddChild(shop);
        window.SetScreenFlags(CShopScreen::kScreenFlag);
        shop->Show();
    }
    // The server's list of a place (5-8 the shelves, 4 the counter, 2 the bag).
    void List(int place, std::vector<CClientItem*> items) {
        ItemList list(items.begin(), items.end());
        shop->OnMessage(platform::UM_SHOP_LIST, uintptr_t(place), reinterpret_cast<intptr_t>(&list));
        for (CClientItem* left : list) delete left;
    }
    // The demo shelf 0: an axe for 120, two bows for 50, a helmet for 3000.
    void StockShelf0() {
        List(5, {Goods(101, kAxeCode, 120), Goods(102, kBowCode, 50, 2), Goods(103, kHelmCode, 3000)});
    }

    void Send(uint32_t msg, uint32_t keys, std::pair<int, int> p) { SendPointer(root, msg, keys, p); }
    void Drag(std::pair<int, int> from, std::pair<int, int> to, bool shift = false) {
        DragPointer(root, window, from, to, shift);
    }
    void DoubleClick(std::pair<int, int> at) {
        Send(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, at);
        Send(platform::WM_LBUTTONUP, 0, at);
        Send(platform::WM_LBUTTONDBLCLK, platform::MK_LBUTTON, at);
        Send(platform::WM_LBUTTONUP, 0, at);
    }
    static std::pair<int, int> Centre(const CRect& r) { return {r.left + r.Width() / 2, r.top + r.Height() / 2}; }
    std::pair<int, int> ShelfCell(int i) const { return Centre(shop->ShelfPanel()->CellRect(i)); }
    std::pair<int, int> BagCell(int i) const { return Centre(shop->BagPanel()->CellRect(i)); }
    std::pair<int, int> CounterCell(int i) const { return Centre(shop->CounterPanel()->CellRect(i)); }

    ItemList& Shelf(int n) const { return shop->ShelfPanel()->Shelf(n); }
    ItemList& Counter() const { return shop->CounterPanel()->Items(); }
    // What a click on a shelf of the keeper's view does: the keeper chooses
    // it, the shelf panel shows it.
    void ChooseShelf(int n) {
        if (shop->KeeperView()->SelectShelf(n)) shop->ShelfPanel()->SelectShelf(n);
    }
    // The reported moves as (from, index, to, index, count).
    std::vector<std::vector<int>> Moves() const {
        std::vector<std::vector<int>> out;
        for (const SeamCall& c : Calls("SendItemMove")) out.push_back(c.args);
        return out;
    }
    static std::vector<int> CountsOf(const ItemList& list) {
        std::vector<int> out;
        for (const CClientItem* i : list) out.push_back(i->count);
        return out;
    }
    static std::vector<uint16_t> IdsOf(const ItemList& list) {
        std::vector<uint16_t> out;
        for (const CClientItem* i : list) out.push_back(i->id);
        return out;
    }

    CShopScreen* shop = nullptr;
    std::unique_ptr<CBmp64k> edgeOpen, edgeClosed;
    std::unique_ptr<CGameFont> alphaFont;
};

}  // namespace shop_test
