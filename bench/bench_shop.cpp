// libs: campaign kit
// One frame of the human shop on the demo data at 1024x768: the keeper's
// view and the menu, the shelf with six priced goods, the counter with goods
// to buy and own goods to sell, the bag and the info panel; beside a memcpy
// of one frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/back_buffer.h"
#include "bench/ratio_main.h"
#include "campaign/shop_panels.h"
#include "campaign/shop_screen.h"
#include "client/objects/client_item.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/font.h"
#include "media/interface_pictures.h"
#include "media/mouse_pointer.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/bytes.h"
#include "platform/dynlib.h"
#include "platform/fs.h"
#include "platform/messages.h"
#include "platform/video.h"
#include "resources/res_file.h"
#include "ui/panels/info_window.h"
#include "ui/toolkit/ui_host.h"
#include "worldmap/cplayer.h"

namespace {

namespace fs = std::filesystem;

// The demo data, made once by the kit beside this program's build.
struct Demo {
    std::string root;
    Demo() {
        // The process id keeps two runs at the same time from sharing one directory, which the
        // first to finish would delete.
        root = platform::TempDirectory() + "kestra-bench-shop-" + std::to_string(::getpid());
        // The single quotes keep a path with spaces as one argument in the shell that std::system
        // starts. Only standard output is dropped, so the kit's errors still show.
        const std::string command = "'" + platform::ProgramDirectory() + "/../bin/kdata' demo '" + root + "' >/dev/null";
        if (std::system(command.c_str()) != 0) std::abort();
        // The archives below are mounted by bare name, so the directory holding them must be
        // searchable first.
        AddSearchDirectory(root.c_str());
        for (const char* a : {"graphics", "main", "sfx", "movies"}) MountArchive(a);
    }
    ~Demo() {
        // The overload with an error code does not throw: a failed removal must not end the
        // program from a destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Builds one stack of goods on the heap and hands over the bare pointer. The price is an effect in
// params: a tag byte, then four bytes, low byte first, so a price of 50 is stored as the tag,
// 0x32, 0, 0, 0. The type tells where the item lies: 2 in the hero's bag, 0 on the shelf, 5 on the
// counter.
CClientItem* Goods(uint16_t id, uint16_t code, int price, int count, int type) {
    auto* item = new CClientItem(id);
    item->code = code;
    item->count = count;
    item->flags = 2;
    item->containerKind = type;
    item->params.assign(5, 0);
    item->params[0] = CClientItem::kParamPrice;
    platform::StoreLE32(item->params.data() + 1, uint32_t(price));
    return item;
}

void BM_ShopFrame(benchmark::State& state) {
    // The library may call this function several times while it settles the iteration count;
    // static makes the data once and removes it at exit.
    static Demo demo;
    // The factory has to be in place before InitVideo, so that no real display is opened.
    platform::SetVideoDeviceFactory([] { return std::make_unique<platform::HeadlessVideoDevice>(); });
    SetScreenSize(bench::kScreenWidth, bench::kScreenHeight);
    InitVideo();
    BuildTextColours();
    LoadFonts();
    LoadInterfaceBitmaps();
    {
        // The inner block ends the life of the window, view and panels before the pictures, fonts
        // and video are released below.
        CRootWindow window;
        CVisualObject root{0, 0, 0, bench::kScreenWidth, bench::kScreenHeight, nullptr};
        window.SetRoot(&root);
        SetUiMainWindow(&window);
        window.SetScreenFlags(CShopScreen::kScreenFlag);
        auto view = std::make_unique<CGameView>(0, 0, bench::kScreenWidth - 160, bench::kScreenHeight);
        auto* own = new CPlayer(CPlayer::CPlayerIdName(1, 3));
        own->money = 5000;
        view->players.push_back(own);
        view->ownPlayer = own;
        auto* hero = new CUnit();
        hero->id = 7;
        hero->owner = own;
        hero->view = view.get();
        hero->pictureFlags = kPicHero;
        // The demo's item pictures: potions, swords, the shield and helmet.
        const uint16_t codes[] = {0x0E01, 0x0E02, 0x1101, 0x1201, 0x2101, 0x1301};
        // Ids 1 to 4 with prices 40, 50, 60, 70 and counts 1 to 4.
        for (uint16_t i = 0; i < 4; ++i) hero->items.push_back(Goods(uint16_t(1 + i), codes[i], 40 + 10 * i, 1 + i, 2));
        hero->items.push_back(Goods(9, CClientItem::kMoneyCode, 5000, 5000, 2));
        view->objects[hero->id] = hero;
        CVisualObject side{4, CRect{bench::kScreenWidth - 160, 0, bench::kScreenWidth, bench::kScreenHeight}, nullptr};
        auto* info = new CInfoWindowPanel(7, {0, 238, 160, 480});
        side.AddChild(info);
        MainWindowPanels panels;
        panels.view = view.get();
        panels.infoWindow = info;
        window.SetPanels(panels);

        // Centres the 640x480 screen: on 1024x768, left is 192 and top is 144.
        const int left = (bench::kScreenWidth - 640) / 2, top = (bench::kScreenHeight - 480) / 2;
        auto* shop = new CShopScreen(CShopScreen::kScreenId, left, top, left + 640, top + 480);
        shop->OnCreate();
        root.AddChild(shop);
        shop->Show();
        ItemList shelf;
        // Eight items from six codes, so the last two repeat the first two codes at other prices.
        // Prices grow with the square, from 25 to 25 * 8 * 8 = 1600, giving labels of different
        // widths.
        for (uint16_t i = 0; i < 8; ++i) shelf.push_back(Goods(uint16_t(100 + i), codes[i % 6], 25 * (i + 1) * (i + 1), 1 + i % 3, 0));
        // The list travels as an address in the message's integer parameter, so it must be alive
        // during the call.
        shop->OnMessage(platform::UM_SHOP_LIST, 5, reinterpret_cast<intptr_t>(&shelf));
        // Two items of kind 5 and one of kind 2, the kind the hero's own goods have.
        ItemList counter = {Goods(200, codes[0], 50, 2, 5), Goods(201, codes[4], 3000, 1, 5), Goods(202, codes[2], 40, 1, 2)};
        shop->OnMessage(platform::UM_SHOP_LIST, 4, reinterpret_cast<intptr_t>(&counter));
        g_mousePointer.MoveTo(left + 600, top + 20);
        // One drawing before the loop keeps work done only the first time out of the figure.
        shop->Draw();
        for (auto _ : state) {
            shop->Draw();
            benchmark::ClobberMemory();
        }
        shop->Close(0);
        // Detached before it is deleted, so root is not left with a dangling child.
        root.RemoveChild(shop);
        delete shop;
        // The view is destroyed before the window, which must not keep pointers to it.
        window.SetPanels({});
        SetUiMainWindow(nullptr);
    }
    FreeInterfaceBitmaps();
    FreeFonts();
    ReleaseVideo();
    platform::SetVideoDeviceFactory({});
}
BENCHMARK(BM_ShopFrame)->Unit(benchmark::kMicrosecond);

// In the same unit as the shop frame, because the ratio is taken from the reported times.
BENCHMARK(bench::MemcpyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// BENCHMARK names a run by the text of its argument, hence the namespace in the second name.
int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv, {{"BM_ShopFrame", "bench::MemcpyFrame"}}); }
