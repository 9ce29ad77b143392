// libs: ui_panels kit
// The whole 1024x768 panel set of the mission screen redrawn, and the
// minimap of a 256x256 map built with its fog, beside a memcpy of one frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/back_buffer.h"
#include "bench/ratio_main.h"
#include "client/objects/client_item.h"
#include "client/objects/level_map.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/font.h"
#include "media/interface_pictures.h"
#include "media/palette.h"
#include "media/picture.h"
#include "media/text_colors.h"
#include "platform/fs.h"
#include "platform/messages.h"
#include "resources/res_file.h"
#include "tools/kit/font_writer.h"
#include "tools/kit/output.h"
#include "tools/kit/picture_writer.h"
#include "ui/panels/client_seams.h"
#include "ui/panels/command_panel.h"
#include "ui/panels/info_window.h"
#include "ui/panels/inventory_bar.h"
#include "ui/panels/minimap_panel.h"
#include "ui/panels/spell_bar.h"
#include "ui/toolkit/ui_host.h"
#include "worldmap/cplayer.h"

namespace {

// Times drawing the mission screen's panels and building its minimap on made-up data. Scene writes
// generated pictures, a font and item sprites to a temporary directory, loads them into the
// globals for the panels' art, and builds a player, a hero with items, a map and the panels around
// one game view. Each of the two benchmarks builds its Scene before the timed loop. The destructor
// clears the same globals, so only one Scene may exist at a time. Main sets both times against the
// memcpy of one frame.
kit::RgbaImage Plain(int w, int h, uint8_t shade) {
    kit::RgbaImage image(w, h);
    for (int i = 0; i < w * h; ++i) {
        // The second byte ramps along the row and the third down the column, each wrapping after
        // 64 steps. The art's largest shade is 40 + 464 % 120 = 144, so the second byte peaks at
        // 72 + 63 = 135 and the third at 90 + 63 = 153: neither overflows.
        image.rgba[size_t(i) * 4] = shade;
        image.rgba[size_t(i) * 4 + 1] = uint8_t(shade / 2 + (i % w) % 64);
        image.rgba[size_t(i) * 4 + 2] = uint8_t(90 + (i / w) % 64);
        image.rgba[size_t(i) * 4 + 3] = 255;
    }
    return image;
}

// The smart pointers own the font and the art, while globals elsewhere point at the same objects.
// They are freed only after the destructor's body has run, which is why the body can clear those
// globals first.
struct Scene {
    std::string dir;
    std::unique_ptr<CGameFont> font;
    std::vector<std::unique_ptr<CBmp64k>> pictures;
    std::unique_ptr<CA16> money;
    CRootWindow window;
    CVisualObject root{0, 0, 0, bench::kScreenWidth, bench::kScreenHeight, nullptr};
    CGameView* view = nullptr;
    CInventoryBar* inventory = nullptr;
    CSpellBar* spells = nullptr;
    CSideBarPanel* side = nullptr;
    CMiniMapPanel* minimap = nullptr;
    CCommandPanel* command = nullptr;
    CInfoWindowPanel* info = nullptr;
    CExtraInfoPanel* extra = nullptr;

    explicit Scene(int mapSide) {
        platform::SetVideoDeviceFactory([] { return std::make_unique<platform::HeadlessVideoDevice>(); });
        const int W = bench::kScreenWidth, H = bench::kScreenHeight;
        SetScreenSize(W, H);
        InitVideo();
        BuildTextColours();
        // mkdtemp replaces the six X's in place, so dir then holds the real name, a fresh one for
        // each Scene. Everything below is written there, so a failure ends the program.
        dir = platform::TempDirectory() + "kestra-bench-panels-XXXXXX";
        if (!::mkdtemp(dir.data())) std::abort();
        std::vector<kit::FontGlyph> glyphs;
        // The first glyph keeps its levels as constructed and advances by 4; the others are solid
        // 5 x 8 blocks that advance by 6.
        glyphs.emplace_back(4, 8, 4);
        for (int i = 1; i < kit::kFontGlyphCount; ++i) {
            kit::FontGlyph g(5, 8, 6);
            for (auto& l : g.levels) l = 12;
            glyphs.push_back(std::move(g));
        }
        std::vector<uint8_t> widths;
        // One 32-bit advance per glyph, taken from the same list as the glyph file so that the two
        // files agree.
        for (const auto& g : glyphs) kit::PutU32(widths, uint32_t(g.advance));
        kit::WriteOutputFile(dir + "/font.16", kit::BuildFontGlyphFile(kit::FontFormat::k16, glyphs));
        kit::WriteOutputFile(dir + "/font.dat", widths);
        // Comes before the first load, since the font and the pictures are opened by bare name.
        AddSearchDirectory(dir.c_str());
        font = std::make_unique<CGameFont16>("font", 0);
        g_font2 = g_font3 = font.get();
        struct Art {
            CBmp64k** global;
            const char* name;
            int w, h;
        };
        const Art art[] = {{&g_pInvFrame, "InvFrame.bmp", 480, 90},   {&g_pInvArrow1, "a1.bmp", 32, 88},
                           {&g_pInvArrow2, "a2.bmp", 32, 88},         {&g_pBackInv, "backinv.bmp", 80, 80},
                           {&g_pInv1024L, "il.bmp", 32, 90},          {&g_pInv1024R, "ir.bmp", 32, 90},
                           {&g_pSpellBook, "SpellBook.bmp", 464, 86}, {&g_pSpellBack, "SpellBack.bmp", 36, 36},
                           {&g_pSpb1024L, "sl.bmp", 192, 86},         {&g_pSpb1024R, "sr.bmp", 192, 86},
                           {&g_pCrystalR, "CrystalR.bmp", 160, 158},  {&g_pCommandBarR, "cb.bmp", 160, 80},
                           {&g_pCommandEmpR, "ce.bmp", 160, 80},      {&g_pCommandDnR, "cd.bmp", 160, 80},
                           {&g_pHeadsR, "heads.bmp", 160, 80},        {&g_pHumanBackR, "hb.bmp", 160, 242},
                           {&g_pTextBackR, "tb.bmp", 160, 242},       {&g_pBookClosed, "bc.bmp", 28, 37},
                           {&g_pBackPackCl, "pc.bmp", 28, 30},        {&g_pHumanMode, "hm.bmp", 28, 32},
                           {&g_pDiskette, "dk.bmp", 32, 32},          {&g_pExtra1024R, "ex.bmp", 160, 46},
                           {&g_pMiniMapData, "mmd.bmp", 128, 16}};
        // Each picture is written, loaded and then published through its global. The vector holds
        // pointers, so its growth moves only those and the addresses in the globals stay good. The
        // shade follows the width: 480 gives 40, 464 gives 144.
        for (const Art& a : art) {
            kit::WriteOutputFile(dir + "/" + a.name, kit::BuildBmp24(Plain(a.w, a.h, uint8_t(40 + a.w % 120))));
            pictures.push_back(std::make_unique<CBmp64k>(a.name));
            *a.global = pictures.back().get();
        }
        kit::Palette palette{};
        kit::SetPaletteEntry(palette, 1, {200, 160, 60});
        // Index 1 fills a 48 x 48 square, from 16 to 63 each way, inside the 80 x 80 frame. The
        // same set serves as the money sprite and as the picture of every item.
        kit::SpriteFrame f(80, 80);
        for (int y = 16; y < 64; ++y)
            for (int x = 16; x < 64; ++x) f.At(x, y) = 1;
        const std::vector<uint8_t> itemSet = kit::BuildFrameSet(kit::SpriteFormat::kA16, {f}, &palette);
        std::filesystem::create_directories(dir + "/graphics/inventory");
        kit::WriteOutputFile(dir + "/money.16a", itemSet);
        money = std::make_unique<CA16>("money.16a");
        money->BuildPalette(16, kRampAlpha, false);
        g_pMoneySprites = money.get();

        window.SetRoot(&root);
        window.SetScreenFlags(1);
        SetUiMainWindow(&window);
        view = new CGameView(0, 0, W - 160, H);
        auto* own = new CPlayer(CPlayer::CPlayerIdName(1, 3));
        own->money = 123456;
        view->players.push_back(own);
        view->ownPlayer = own;
        auto* hero = new CUnit();
        hero->id = 7;
        hero->owner = own;
        hero->view = view;
        for (int i = 0; i < 12; ++i) {
            auto* item = new CClientItem(uint16_t(i + 1));
            item->code = uint16_t(0x1101 + i);
            item->count = 1 + i % 3;
            item->flags = i % 4 == 0 ? 0x20 : 0;
            // The file goes under the name the item itself reports, in the directory created
            // above, so that its picture can be found.
            kit::WriteOutputFile(dir + "/graphics/inventory/" + item->GetPictureName() + ".16a", itemSet);
            hero->items.push_back(item);
        }
        auto* heap = new CClientItem(99);
        heap->code = CClientItem::kMoneyCode;
        heap->count = 123456;
        hero->items.push_back(heap);
        // The key is the hero's id, 7, and the selection fields name the same unit: one selected,
        // and it is the first.
        view->objects[7] = hero;
        view->firstSelected = hero;
        view->selectedCount = 1;
        view->knownEntries = 0x0F0F0F;
        auto* map = new CLevelMap();
        map->width = map->height = mapSide;
        const size_t n = size_t(mapSide) * size_t(mapSide);
        map->tiles.assign(n, 0);
        map->altitudes.assign(n, 0);
        map->light.assign(n, 0);
        for (size_t i = 0; i < n; ++i) {
            // A varied but repeatable plane: i % 16 in the low four bits, i % 7 above them, and
            // the top two bits cycling through three patterns. For i = 10 that is 0x30 | 0x0A |
            // 0x8000 = 0x803A.
            map->tiles[i] = uint16_t(((i % 7) << 4 | (i % 16)) | (i % 3 == 0 ? 0xC000 : i % 3 == 1 ? 0x8000 : 0));
            map->light[i] = uint8_t(i % 48);
        }
        view->SetLevelMap(map);
        view->mapWidth = view->mapHeight = mapSide;

        // The two bars are not added to the root or the side bar, so the destructor deletes them
        // by themselves.
        inventory = new CInventoryBar(2, CRect{0, H - 90, W - 160, H});
        spells = new CSpellBar(3, CRect{0, H - 180, W - 160, H - 90});
        side = new CSideBarPanel(4, CRect{W - 160, 0, W, H});
        // The four panels are placed relative to the side bar and stacked without gaps: their
        // edges fall at 0, 158, 238, 480 and the screen's height.
        minimap = new CMiniMapPanel(5, CRect{0, 0, 160, 158});
        command = new CCommandPanel(6, CRect{0, 158, 160, 238});
        info = new CInfoWindowPanel(7, CRect{0, 238, 160, 480});
        extra = new CExtraInfoPanel(8, CRect{0, 480, 160, H});
        side->AddChild(minimap);
        side->AddChild(command);
        side->AddChild(info);
        side->AddChild(extra);
        root.AddChild(view);
        root.AddChild(side);
        window.SetPanels(MainWindowPanels{view, inventory, spells, info, extra, command, minimap});
        // The view has its map by now, so the minimap can be built from it next.
        side->OnMessage(platform::UM_SET_GAME_VIEW, reinterpret_cast<uintptr_t>(view), 0);
        minimap->OnMessage(platform::UM_BUILD_MINIMAP, 0, 0);
        command->OnMessage(platform::UM_SHOW_COMMANDS, 0xEF, 0);
        inventory->AttachUnit(view->firstSelected);
    }
    ~Scene() {
        // The window and the root outlive the panels deleted here, so both let go of them first.
        window.SetPanels({});
        root.DetachAllChildren();
        delete inventory;
        delete spells;
        delete side;
        delete view;
        SetUiMainWindow(nullptr);
        // The pictures are freed after this body, so no global may go on pointing at them. The
        // list repeats the art table: a picture added there needs its global here too.
        for (CBmp64k** g : {&g_pInvFrame, &g_pInvArrow1, &g_pInvArrow2, &g_pBackInv, &g_pInv1024L, &g_pInv1024R,
                            &g_pSpellBook, &g_pSpellBack, &g_pSpb1024L, &g_pSpb1024R, &g_pCrystalR, &g_pCommandBarR,
                            &g_pCommandEmpR, &g_pCommandDnR, &g_pHeadsR, &g_pHumanBackR, &g_pTextBackR, &g_pBookClosed,
                            &g_pBackPackCl, &g_pHumanMode, &g_pDiskette, &g_pExtra1024R, &g_pMiniMapData})
            *g = nullptr;
        g_pMoneySprites = nullptr;
        g_font2 = g_font3 = nullptr;
        ReleaseVideo();
        platform::SetVideoDeviceFactory({});
        std::error_code ec;
        // The error code overload reports a failed removal in ec, where the other would throw out
        // of a destructor.
        std::filesystem::remove_all(dir, ec);
    }
};

// Every panel of the screen drawn once, the minimap with its fog recomposed.
void BM_DrawPanelSet(benchmark::State& state) {
    Scene scene(64);
    for (auto _ : state) {
        // Marked again in each pass, so that the fog work is not left to the first pass alone.
        scene.view->fogChanged = 1;
        scene.minimap->OnMessage(platform::UM_SCROLLED, 0, 0);
        scene.inventory->Draw();
        scene.spells->Draw();
        scene.minimap->Draw();
        scene.command->Draw();
        scene.info->Draw();
        scene.extra->Draw();
        benchmark::ClobberMemory();
    }
}

void BM_BuildMiniMap256(benchmark::State& state) {
    // 256 x 256 is 65,536 tiles, sixteen times the map used for the panel set. Filling it happens
    // here, outside the timed loop.
    Scene scene(256);
    for (auto _ : state) {
        scene.minimap->Build();
        scene.minimap->ComposeFog();
        benchmark::DoNotOptimize(scene.minimap->FogPicture());
    }
}

void BM_MemcpyFrame(benchmark::State& state) { bench::MemcpyFrame(state); }

BENCHMARK(BM_DrawPanelSet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildMiniMap256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv, {{"BM_DrawPanelSet", "BM_MemcpyFrame"}, {"BM_BuildMiniMap256", "BM_MemcpyFrame"}});
}
