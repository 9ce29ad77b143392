/*
 * Builds and takes down everything a panel test touches. SetUp writes texts and art once and
 * leaves the rest to UseScreen, which drops panels, view, pictures and display and then builds
 * them again from the display upwards, so a test can call it midway to change the size. The panels
 * find their pictures, fonts and main window through globals, which is why teardown clears those
 * as well. Input goes straight to a panel's handlers, and what the panels pass on gathers in one
 * global list for the test to compare.
 */
#pragma once
// The mission-screen panels on a small client state: a game view at the
// screen size asked for, a selected hero whose backpack ends in money, two
// players, a 64 x 64 level map with sight bits, plain-coloured interface
// pictures at the layouts' sizes and a root window pumping scripted input.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/objects/client_item.h"
#include "client/objects/level_map.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/font.h"
#include "media/interface_pictures.h"
#include "media/mouse_pointer.h"
#include "media/picture.h"
#include "media/primitives.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/messages.h"
#include "resources/random.h"
#include "resources/text_table.h"
#include "tests/resources/res_fixture.h"
#include "tests/support/golden.h"
#include "tests/ui/ui_fixture.h"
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

// Every call the panels passed on to the view, in order, while a fixture watches.
inline std::vector<SeamCall> g_seamCalls;

namespace panels_test {

using ui_test::RecordingScreen;

// Item codes: group << 12 | class << 8 | sub-kind << 5 | kind.
// Class c is worn in slot c - 1; classes 0 and 1 are weapons.
constexpr uint16_t kSwordCode = 0x1101;       // class 1, kind 1 ("swordsman")
// 0x1102 is group 1, class 1, sub-kind 0, kind 2. Being class 1 it shares slot 0 with the plain
// sword.
constexpr uint16_t kGreatSwordCode = 0x1102;  // class 1, kind 2 ("swordsman2h")
// Class 2 goes to slot 1, so it can be worn beside a class 1 weapon without sharing its slot.
constexpr uint16_t kShieldCode = 0x1203;      // class 2
constexpr uint16_t kPotionCode = 0x2E01;      // class 14
constexpr uint16_t kRingCode = 0x3604;        // class 6, magic
// Serves both as the hero's id and as its key in the view's object map; the two have to agree.
constexpr uint16_t kHeroId = 7;

// A hero that counts its portrait compositions.
class CountingUnit : public CUnit {
public:
    // Stands in for the real composition and draws straight into the pixels without clipping, so
    // the portrait's frame must be at least 110 wide and 200 high.
    void DrawEquipment(const char* fileName, CBmp64k* portrait, CBmp256* mask) override {
        // Counts each call, so comparing the number before and after a redraw shows whether the
        // portrait was composed again.
        ++composed;
        // A recognisable doll in the middle (the rest stays clear, so the
        // background shows); slot 1 + 0 under the left half of the picture.
        const int w = portrait->GetFrameWidth(0), h = portrait->GetFrameHeight(0);
        // The bits are 16-bit pixels in rows of w, so pixel (x, y) is element y * w + x.
        auto* px = reinterpret_cast<uint16_t*>(portrait->GetBits());
        for (int y = 40; y < 200; ++y)
            for (int x = 50; x < 110; ++x) px[y * w + x] = g_pixelFormat.Pack(90, 120, 200);
        // The mask is optional. Its right half is written as 0 and not left alone, so nothing
        // remains there from an earlier composition.
        if (mask)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) mask->GetBits()[y * w + x] = x < w / 2 ? 1 : 0;
        if (fileName) portrait->SaveBmp(fileName, mask);
    }
    // Starts at 0 with each new hero, so UseScreen also restarts the count.
    int composed = 0;
};

// Flags 2: fighters can use it.
inline CClientItem* MakeItem(uint16_t id, uint16_t code, int count, uint8_t flags = 2) {
    // Allocated with new and handed over to the caller, who has to put it into a container or
    // delete it.
    auto* item = new CClientItem(id);
    item->code = code;
    item->count = count;
    item->flags = flags;
    item->containerKind = kContainerBackpack;
    return item;
}

// Raw pointers such as view, hero and the panels are replaced by each UseScreen call, so a test
// must not keep copies of them across one.
class PanelsTest : public res_test::ResTest {
protected:
    void SetUp() override {
        ResTest::SetUp();
        AddSearchDirectory(dir.Path().c_str());
        // The previous clock is kept for TearDown. From here time stands at 1000 until a test
        // moves it, so anything timed gives the same result on each run.
        oldClock_ = platform::SetClock(&clock);
        clock.Set(1000);
        SeedRandomWith(1);
        LoadTexts();
        WriteArt();
        // On this first call there is nothing to take down yet: the pointers are null and the
        // picture list is empty, which the cleanup steps accept.
        UseScreen(640, 480);
        window.SetRoot(&root);
        SetUiMainWindow(&window);
        window.SetScreenFlags(1);
        // The list is global and may still hold the calls of an earlier test. It is emptied after
        // the first screen is built and just before the watcher starts, so a test begins with
        // none.
        g_seamCalls.clear();
        SetSeamWatcher([](const SeamCall& call) { g_seamCalls.push_back(call); });
    }
    void TearDown() override {
        // A test may end with an item still held by the window, and that item is deleted here.
        // With none carried the pointer is null and delete does nothing.
        delete window.GetCarriedItem().item;
        DeletePanels();
        window.ClearCarriedItem();
        delete view;
        view = nullptr;
        // The nine shortcuts are global, so a binding made by one test would otherwise show up in
        // the next.
        for (int j = 0; j < 9; ++j) {
            Shortcuts()[j].Clear();
            Shortcuts()[j].kind = CShortcut::kFree;
            Shortcuts()[j].id = 0;
        }
        AmountPopup() = nullptr;
        SetSeamWatcher(nullptr);
        window.SetModifierKeys(false, false, false);
        // The view is already gone and DeletePanels has detached the side bar, so neither can be
        // deleted a second time here.
        root.DeleteAllChildren();
        SetUiMainWindow(nullptr);
        FreeArt();
        StopVideo();
        g_mainText.Free();
        g_spellsText.Free();
        g_heroPictureText.Free();
        // The clock in use is a member of this fixture, so it has to be replaced before the
        // fixture is destroyed. Null is passed where the previous one was the system clock.
        platform::SetClock(oldClock_ == &platform::SystemClock() ? nullptr : oldClock_);
        ResTest::TearDown();
    }

    // Texts that name their own number, so a wrong line shows.
    void LoadTexts() {
        std::string main;
        for (int i = 0; i < 370; ++i) main += "L" + std::to_string(i) + "\r\n";
        g_mainText.LoadFromBytes(std::vector<char>(main.begin(), main.end()), "main.txt");
        std::string spells;
        // One name for each of the spell bar's 24 cells, 0 to 23.
        for (int i = 0; i < 24; ++i) spells += "Spell" + std::to_string(i) + "\r\n";
        g_spellsText.LoadFromBytes(std::vector<char>(spells.begin(), spells.end()), "spells.txt");
        const std::string pictures = "swordsman\r\nswordsman2h\r\naxeman\r\nclubman\r\n";
        g_heroPictureText.LoadFromBytes(std::vector<char>(pictures.begin(), pictures.end()), "heropicture.txt");
    }

    // The one-pixel edge in a second colour makes a shifted or cropped picture visible in a
    // snapshot.
    static kit::RgbaImage Plain(int w, int h, kit::Rgb c, kit::Rgb edge) {
        kit::RgbaImage image(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = image.At(x, y);
                const kit::Rgb v = (x == 0 || y == 0 || x == w - 1 || y == h - 1) ? edge : c;
                p[0] = v.r;
                p[1] = v.g;
                p[2] = v.b;
                p[3] = 255;
            }
        return image;
    }
    void Picture(const std::string& name, int w, int h, kit::Rgb c, kit::Rgb edge = {250, 250, 250}) {
        dir.Write("graphics/interface/" + name, kit::BuildBmp24(Plain(w, h, c, edge)));
    }
    // An alpha set of one frame: a filled square of a colour.
    std::vector<uint8_t> ItemSet(kit::Rgb c) const {
        // Palette entry 1 holds the colour, and the square from 16 to 63 on both axes, 48 pixels
        // wide, is drawn with value 1.
        kit::Palette palette{};
        kit::SetPaletteEntry(palette, 1, c);
        kit::SpriteFrame f(80, 80);
        for (int y = 16; y < 64; ++y)
            for (int x = 16; x < 64; ++x) f.At(x, y) = 1;
        return kit::BuildFrameSet(kit::SpriteFormat::kA16, {f}, &palette);
    }

    // Only writes files and needs no display, so it runs once, while LoadArt reads the files again
    // after each display start.
    void WriteArt() {
        dir.Write("ui/font.16", kit::BuildFontGlyphFile(kit::FontFormat::k16, ui_test::TestGlyphs()));
        std::vector<uint8_t> widths;
        // font.dat holds one 32-bit advance for each glyph, in the same order as the glyphs in
        // font.16.
        for (const kit::FontGlyph& g : ui_test::TestGlyphs()) kit::PutU32(widths, static_cast<uint32_t>(g.advance));
        dir.Write("ui/font.dat", widths);
        Picture("InvFrame.bmp", 480, 90, {90, 74, 58});
        Picture("InvArrow1.bmp", 32, 88, {120, 40, 40});
        Picture("InvArrow3.bmp", 32, 88, {220, 80, 80});
        Picture("InvArrow2.bmp", 32, 88, {40, 120, 40});
        Picture("InvArrow4.bmp", 32, 88, {80, 220, 80});
        Picture("backinv.bmp", 80, 80, {42, 32, 24}, {60, 50, 40});
        Picture("inv1024l.bmp", 32, 90, {70, 60, 100});
        Picture("inv1024r.bmp", 32, 90, {70, 60, 100});
        Picture("SpellBook.bmp", 464, 86, {80, 48, 96});
        Picture("SpellBack.bmp", 36, 36, {32, 24, 40}, {32, 24, 40});
        // The side pieces fill the room left by the wider screen: (1024 - 640) / 2 = 192 here and
        // (800 - 640) / 2 = 80 below, the same distance by which the spell cells move right.
        Picture("spb1024l.bmp", 192, 86, {60, 60, 90});
        Picture("spb1024r.bmp", 192, 86, {60, 60, 90});
        Picture("spb800l.bmp", 80, 86, {90, 60, 60});
        Picture("spb800r.bmp", 80, 86, {90, 60, 60});
        Picture("CrystalR.bmp", 160, 158, {40, 72, 106}, {40, 72, 106});
        Picture("CommandBarR.bmp", 160, 80, {74, 58, 42});
        Picture("CommandEmpR.bmp", 160, 80, {40, 40, 40}, {40, 40, 40});
        Picture("CommandDnR.bmp", 160, 80, {200, 160, 60}, {200, 160, 60});
        Picture("HeadsR.bmp", 160, 80, {58, 58, 82});
        Picture("HumanBackR.bmp", 160, 242, {48, 40, 58});
        Picture("TextBackR.bmp", 160, 242, {42, 42, 42});
        Picture("BookOpened.bmp", 28, 38, {180, 120, 60});
        Picture("BookClosed.bmp", 28, 37, {120, 80, 40});
        Picture("BackPackOp.bmp", 32, 31, {160, 130, 70});
        Picture("BackPackCl.bmp", 28, 30, {110, 80, 40});
        Picture("HumanMode.bmp", 28, 32, {70, 110, 70});
        Picture("TextMode.bmp", 28, 32, {70, 70, 110});
        Picture("diskette.bmp", 32, 32, {70, 70, 90});
        Picture("ar1.bmp", 32, 32, {110, 110, 110});
        Picture("ar2.bmp", 32, 32, {110, 110, 110});
        Picture("extra1024r.bmp", 160, 46, {50, 44, 36});
        // 120 is what is left below the 480 rows of fixed panels on a screen 600 high.
        Picture("extra800r.bmp", 160, 120, {50, 44, 36});
        // The minimap's colour table: column = terrain, row = variant.
        kit::RgbaImage data(128, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 128; ++x) {
                uint8_t* p = data.At(x, y);
                // Column 0 is the same green in each row, while the other columns have a green
                // part that rises with the row, from 40 to 40 + 8 * 15 = 160, so a wrong variant
                // shows as a wrong shade.
                p[0] = uint8_t(x == 0 ? 40 : 200);
                p[1] = uint8_t(x == 0 ? 160 : 40 + 8 * y);
                p[2] = uint8_t(x == 1 ? 200 : 40);
                p[3] = 255;
            }
        dir.Write("graphics/interface/MiniMapData.bmp", kit::BuildBmp24(data));
        dir.Write("graphics/interface/money/money.16a", ItemSet({230, 200, 60}));
        for (uint16_t code : {kSwordCode, kGreatSwordCode, kShieldCode, kPotionCode, kRingCode}) {
            // The probe item exists only to turn a code into its picture name, so the file lies
            // where an item of that code will look for it.
            CClientItem probe;
            probe.code = code;
            // The colour comes from the code: 0x1101 gives 60 + 272 % 180 = 152 and 100 + 4353 %
            // 120 = 133. The largest possible values are 239 and 219, so the casts to a byte lose
            // nothing.
            dir.Write("graphics/inventory/" + probe.GetPictureName() + ".16a",
                      ItemSet({uint8_t(60 + (code >> 4) % 180), uint8_t(100 + code % 120), 180}));
        }
    }

    // Needs a running display, so UseScreen calls it after StartVideo. The fixture owns the font,
    // pictures and money sprites; the globals only point at them.
    void LoadArt() {
        font = std::make_unique<CGameFont16>("ui\\font", 0);
        g_font2 = g_font3 = font.get();
        auto load = [&](CBmp64k*& global, const char* name) {
            pictures.push_back(std::make_unique<CBmp64k>((std::string("graphics\\interface\\") + name).c_str()));
            global = pictures.back().get();
        };
        load(g_pInvFrame, "InvFrame.bmp");
        load(g_pInvArrow1, "InvArrow1.bmp");
        load(g_pInvArrow2, "InvArrow2.bmp");
        load(g_pInvArrow3, "InvArrow3.bmp");
        load(g_pInvArrow4, "InvArrow4.bmp");
        load(g_pBackInv, "backinv.bmp");
        load(g_pInv1024L, "inv1024l.bmp");
        load(g_pInv1024R, "inv1024r.bmp");
        load(g_pSpellBook, "SpellBook.bmp");
        load(g_pSpellBack, "SpellBack.bmp");
        load(g_pSpb1024L, "spb1024l.bmp");
        load(g_pSpb1024R, "spb1024r.bmp");
        load(g_pSpb800L, "spb800l.bmp");
        load(g_pSpb800R, "spb800r.bmp");
        load(g_pCrystalR, "CrystalR.bmp");
        load(g_pCommandBarR, "CommandBarR.bmp");
        load(g_pCommandEmpR, "CommandEmpR.bmp");
        load(g_pCommandDnR, "CommandDnR.bmp");
        load(g_pHeadsR, "HeadsR.bmp");
        load(g_pHumanBackR, "HumanBackR.bmp");
        load(g_pTextBackR, "TextBackR.bmp");
        load(g_pBookOpened, "BookOpened.bmp");
        load(g_pBookClosed, "BookClosed.bmp");
        load(g_pBackPackOp, "BackPackOp.bmp");
        load(g_pBackPackCl, "BackPackCl.bmp");
        load(g_pHumanMode, "HumanMode.bmp");
        load(g_pTextMode, "TextMode.bmp");
        load(g_pDiskette, "diskette.bmp");
        load(g_pAr1, "ar1.bmp");
        load(g_pAr2, "ar2.bmp");
        load(g_pExtra1024R, "extra1024r.bmp");
        load(g_pExtra800R, "extra800r.bmp");
        load(g_pMiniMapData, "MiniMapData.bmp");
        money = std::make_unique<CA16>("graphics\\interface\\money\\money.16a");
        money->BuildPalette(16, kRampAlpha, false);
        g_pMoneySprites = money.get();
    }
    // Clears the globals before deleting what they point at. The list has to name each global that
    // LoadArt fills, or one would be left pointing at a deleted picture.
    void FreeArt() {
        for (CBmp64k** g : {&g_pInvFrame, &g_pInvArrow1, &g_pInvArrow2, &g_pInvArrow3, &g_pInvArrow4, &g_pBackInv,
                            &g_pInv1024L, &g_pInv1024R, &g_pSpellBook, &g_pSpellBack, &g_pSpb1024L, &g_pSpb1024R,
                            &g_pSpb800L, &g_pSpb800R, &g_pCrystalR, &g_pCommandBarR, &g_pCommandEmpR, &g_pCommandDnR,
                            &g_pHeadsR, &g_pHumanBackR, &g_pTextBackR, &g_pBookOpened, &g_pBookClosed, &g_pBackPackOp,
                            &g_pBackPackCl, &g_pHumanMode, &g_pTextMode, &g_pDiskette, &g_pAr1, &g_pAr2,
                            &g_pExtra1024R, &g_pExtra800R, &g_pMiniMapData})
            *g = nullptr;
        g_pMoneySprites = nullptr;
        pictures.clear();
        money.reset();
        g_font2 = g_font3 = nullptr;
        font.reset();
    }

    void StartVideo(int w, int h, const PixelFormat& format) {
        // The width of green tells the two formats apart: 5 bits means 555, and anything else is
        // taken as 565.
        const bool is555 = format.greenWidth == 5;
        const platform::DisplayMasks masks = is555 ? platform::kMasks555 : platform::kMasks565;
        // The display takes ownership of the device, and the fixture keeps a plain pointer for
        // scripting input. That pointer is good only until StopVideo.
        platform::SetVideoDeviceFactory([this, masks] {
            auto d = std::make_unique<platform::HeadlessVideoDevice>(platform::HeadlessVideoDevice::Options{masks, masks});
            device = d.get();
            return d;
        });
        SetScreenSize(w, h);
        g_appActive = true;
        ASSERT_EQ(InitVideo(), 1);
        // The pixel format is set before the text colours are built, because those are made for
        // the format in force.
        golden::UseFormat(format);
        BuildTextColours();
        window.SetInputDevice(device);
    }
    void StopVideo() {
        // The window lets go of the device before the display that owns it is released.
        window.SetInputDevice(nullptr);
        ReleaseVideo();
        // The factory captured this fixture, so it must not stay installed after the fixture has
        // gone.
        platform::SetVideoDeviceFactory({});
        g_pixelFormat = golden::Format565();
        device = nullptr;
    }

    // Restarts the display at a size (and format) and builds the state and panels there.
    void UseScreen(int w, int h, const PixelFormat& format = golden::Format565()) {
        // Takes down from the top: panels first, since DeletePanels still needs the view, and the
        // display last. The carried item is only forgotten here, not deleted, so a test should put
        // it back first.
        DeletePanels();
        window.ClearCarriedItem();
        delete view;
        view = nullptr;
        FreeArt();
        StopVideo();
        StartVideo(w, h, format);
        LoadArt();
        MakeState();
        MakePanels();
    }

    void MakeState() {
        const int W = ScreenWidth(), H = ScreenHeight();
        view = new CGameView(0, 0, W - 160, H);
        own = new CPlayer(CPlayer::CPlayerIdName(1, 3));
        own->money = 2500;
        other = new CPlayer(CPlayer::CPlayerIdName(2, 5));
        // Hostility is set one way only, in the other player's table, at index 1, the number own
        // was created with.
        other->relations[1] = CPlayer::kHostile;
        view->players.push_back(own);
        view->players.push_back(other);
        view->ownPlayer = own;

        hero = new CountingUnit();
        hero->id = kHeroId;
        hero->owner = own;
        hero->view = view;
        hero->pictureFlags = kPicHero;
        // 20 << 8 is 5120: cell 20, with the low eight bits zero.
        hero->x = 20 << 8;
        hero->y = 20 << 8;
        // Ids run from 1 to 5 in backpack order, so an item's id is its index plus one until
        // something moves. The money comes last and its count matches own->money, so the two need
        // changing together.
        hero->items = {MakeItem(1, kSwordCode, 1), MakeItem(2, kPotionCode, 3, 1 | 2), MakeItem(3, kRingCode, 1, 0x20 | 2),
                       MakeItem(4, kShieldCode, 1), MakeItem(5, CClientItem::kMoneyCode, 2500)};
        view->objects[kHeroId] = hero;
        // Comes after the hero is in the object map, because Select marks only objects it finds
        // there.
        Select(hero);

        auto* map = new CLevelMap();
        map->width = map->height = 64;
        map->tiles.assign(64 * 64, 0);
        map->altitudes.assign(64 * 64, 0);
        map->light.assign(64 * 64, 32);
        // Three sight states in bands: never seen, seen before, in view.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // Terrain changes every 8 columns and sight at 24 and 40, so each sight band has
                // both terrains. Column 10 gives 0x0010, column 30 gives 0x8010 and column 45
                // gives 0xC010.
                uint16_t t = uint16_t((x / 8) % 2 ? 0x10 : 0x00);  // terrain 1 or 0
                if (x >= 40) t |= 0xC000;
                else if (x >= 24) t |= 0x8000;
                map->tiles[size_t(y) * 64 + size_t(x)] = t;
            }
        view->SetLevelMap(map);
        view->mapWidth = view->mapHeight = 64;
    }
    // Leaves exactly one object selected. Null clears the selection, with the count and the
    // command flags at 0.
    void Select(CGameObject* object) {
        for (auto& [id, o] : view->objects) o->selected = o == object;
        view->firstSelected = object;
        view->selectedCount = object ? 1 : 0;
        view->commandFlags = object ? 0x9 : 0;
    }

    int32_t ScreenWidth() const { return g_screenRect.right; }
    int32_t ScreenHeight() const { return g_screenRect.bottom; }

    void MakePanels() {
        const int W = ScreenWidth(), H = ScreenHeight();
        // The inventory and the spell bar share this strip, the lowest 90 rows left of the side
        // bar; at 640 x 480 it runs from (0, 390) to (480, 480). Neither gets a parent here, so
        // both start closed.
        const CRect bar{0, H - 90, W - 160, H};
        inventory = new CInventoryBar(2, bar);
        spells = new CSpellBar(3, bar);
        side = new CSideBarPanel(4, CRect{W - 160, 0, W, H});
        // The four panels below are placed relative to the side bar, which is why they start at x
        // = 0 although the bar begins at W - 160.
        minimap = new CMiniMapPanel(5, CRect{0, 0, 160, 158});
        command = new CCommandPanel(6, CRect{0, 158, 160, 238});
        info = new CInfoWindowPanel(7, CRect{0, 238, 160, 480});
        // Has no height at 480 rows and 120 at 600.
        extra = new CExtraInfoPanel(8, CRect{0, 480, 160, H});
        for (CVisualObject* p : {static_cast<CVisualObject*>(minimap), static_cast<CVisualObject*>(command),
                                 static_cast<CVisualObject*>(info), static_cast<CVisualObject*>(extra)})
            side->AddChild(p);
        root.SetRectCoords(0, 0, W, H);
        root.AddChild(view);
        root.AddChild(side);
        window.SetPanels(MainWindowPanels{view, inventory, spells, info, extra, command, minimap});
        // The view already has its level map from MakeState, so the minimap can be built right
        // after the side bar learns of the view.
        side->OnMessage(platform::UM_SET_GAME_VIEW, reinterpret_cast<uintptr_t>(view), 0);
        minimap->OnMessage(platform::UM_BUILD_MINIMAP, 0, 0);
        inventory->AttachUnit(hero);
    }
    void DeletePanels() {
        // Open bars are children of the view, so they are taken out before being deleted;
        // otherwise the view would still hold them when it is deleted later.
        if (view) {
            view->RemoveChild(inventory);
            view->RemoveChild(spells);
        }
        root.DetachAllChildren();
        delete inventory;
        delete spells;
        delete side;  // and its four panels
        // Nulled so that a second call, as when TearDown follows UseScreen, deletes nothing twice.
        inventory = nullptr;
        spells = nullptr;
        side = nullptr;
        minimap = nullptr;
        command = nullptr;
        info = nullptr;
        extra = nullptr;
        window.SetPanels({});
    }
    void OpenInventory() {
        // Added only when closed, so opening twice does not list the bar twice among the view's
        // children.
        if (!IsInventoryOpen(view)) view->AddChild(inventory);
    }
    void OpenSpellBar() {
        if (!IsSpellBarOpen(view)) view->AddChild(spells);
    }

    // Input straight to a panel's handlers, as the window's routing gives them.
    void MoveTo(int x, int y) { g_mousePointer.MoveTo(x, y); }
    // The system cursor, as GetCursorPos reads it.
    void SystemCursor(int x, int y) {
        device->Script().Move(x, y);
        // The script is cleared after the move, so no mouse event waits for a later pump while the
        // cursor stays at the new place.
        device->Script().Clear();
    }
    // A reference to the hero's own list, so a change made through it changes the backpack itself.
    std::vector<CClientItem*>& Pack() { return hero->items; }
    // Counts of the backpack in order.
    std::vector<int> Counts() const {
        std::vector<int> out;
        for (CClientItem* i : hero->items) out.push_back(i->count);
        return out;
    }
    // Tells items apart where Counts cannot, as with the sword, ring and shield, which all have a
    // count of 1.
    std::vector<uint16_t> Ids() const {
        std::vector<uint16_t> out;
        for (CClientItem* i : hero->items) out.push_back(i->id);
        return out;
    }
    // Returns copies, in call order, of the calls with exactly this name. The list keeps growing
    // during a test, so a second check sees the earlier calls too.
    std::vector<SeamCall> Calls(const std::string& name) const {
        std::vector<SeamCall> out;
        for (const SeamCall& c : g_seamCalls)
            if (c.name == name) out.push_back(c);
        return out;
    }
    // The cast holds because StartVideo installs a headless device. The value is the raw 16-bit
    // pixel in the display's current format.
    uint16_t Back(int x, int y) const { return static_cast<platform::HeadlessSurface*>(g_backBuffer.get())->Pixel(x, y); }
    std::unique_ptr<golden::Canvas> Snapshot(const CRect& r) const {
        auto c = std::make_unique<golden::Canvas>(r.Width(), r.Height());
        // Canvas pixel (0, 0) is screen pixel (r.left, r.top), so r has to lie within the back
        // buffer.
        for (int y = 0; y < r.Height(); ++y)
            for (int x = 0; x < r.Width(); ++x) c->Set(x, y, Back(r.left + x, r.top + y));
        return c;
    }

    res_test::TempDir dir;
    platform::ManualClock clock;
    platform::HeadlessVideoDevice* device = nullptr;
    CRootWindow window;
    RecordingScreen root;
    std::unique_ptr<CGameFont> font;
    // Owns the pictures behind the globals; emptying it deletes them all, which is why FreeArt
    // clears the globals first.
    std::vector<std::unique_ptr<CBmp64k>> pictures;
    std::unique_ptr<CA16> money;

    CGameView* view = nullptr;
    CPlayer* own = nullptr;    // owned by the view
    CPlayer* other = nullptr;  // owned by the view
    CountingUnit* hero = nullptr;
    CInventoryBar* inventory = nullptr;
    CSpellBar* spells = nullptr;
    CSideBarPanel* side = nullptr;
    CMiniMapPanel* minimap = nullptr;
    CCommandPanel* command = nullptr;
    CInfoWindowPanel* info = nullptr;
    CExtraInfoPanel* extra = nullptr;

private:
    platform::Clock* oldClock_ = nullptr;
};

}  // namespace panels_test
