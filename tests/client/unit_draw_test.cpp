// A unit drawn in its sixteen facings from its own frames and, for a kind
// with Flip, from the five drawn facings and their mirror images; and the
// overlay's bars. Golden pictures: tests/golden/client_*.png.
#include "tests/client/client_fixture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "client/objects/client_item.h"
#include "client/objects/unit.h"
#include "client/view/view_state.h"
#include "media/interface_pictures.h"
#include "media/palette.h"
#include "resources/text_table.h"
#include "tests/support/log_capture.h"
#include "tools/kit/paper_doll_writer.h"
#include "ui/toolkit/ui_host.h"

#include <nlohmann/json.hpp>

using namespace client_test;

namespace {

// Still frame f: a 10 x 14 body of index 10 + 12 f with a 3-pixel mark of
// index 250 on its upper left, so each facing and each mirror shows.
std::vector<uint8_t> StillFrames(int count) {
    std::vector<kit::SpriteFrame> frames;
    for (int f = 0; f < count; ++f) {
        kit::SpriteFrame frame(10, 14);
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 10; ++x) frame.At(x, y) = static_cast<int16_t>(10 + 12 * f);
        for (int x = 0; x < 3; ++x) frame.At(x, 1) = 250;
        frames.push_back(frame);
    }
    kit::Palette palette{};
    return kit::BuildFrameSet(kit::SpriteFormat::k256, frames, &palette);
}

// Frame f of an animated kind: a 10 x 14 body of index 16 + 2 f with a mark
// of index 250 at column f % 10 of its second row, so frames tell apart.
std::vector<uint8_t> AnimFrames(int count) {
    std::vector<kit::SpriteFrame> frames;
    for (int f = 0; f < count; ++f) {
        kit::SpriteFrame frame(10, 14);
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 10; ++x) frame.At(x, y) = static_cast<int16_t>(16 + 2 * f);
        frame.At(f % 10, 1) = 250;
        frame.At(f % 10, 2) = 250;
        frames.push_back(frame);
    }
    kit::Palette palette{};
    return kit::BuildFrameSet(kit::SpriteFormat::k256, frames, &palette);
}

// A hero's sixteen still frames: a 6 x 16 body of `body` in a 12 x 20
// frame, a sword (a straight blade on the right) or a bow (an arc on the left).
std::vector<uint8_t> HeroFrames(int body, bool bow) {
    kit::SpriteFrame frame(12, 20);
    for (int y = 3; y < 19; ++y)
        for (int x = 3; x < 9; ++x) frame.At(x, y) = static_cast<int16_t>(body);
    for (int y = 0; y < 3; ++y)
        for (int x = 4; x < 8; ++x) frame.At(x, y) = 60;  // head
    if (bow) {
        for (int y = 2; y < 18; ++y) frame.At(y < 5 || y > 14 ? 1 : 0, y) = 200;
    } else {
        for (int y = 1; y < 14; ++y) frame.At(10, y) = 240;
        frame.At(9, 10) = frame.At(11, 10) = 240;
    }
    kit::Palette palette{};
    return kit::BuildFrameSet(kit::SpriteFormat::k256, std::vector<kit::SpriteFrame>(16, frame), &palette);
}

}  // namespace

// Kinds: 70 plain, 72 with Flip, 74 walking, attacking and dying into 75,
// whose frames go on with three of bones; 76 flies; 4 and 14 are the rows
// of the hero sets "swordsman_" and "bowman".
class UnitDrawTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        auto kind = [](int id, int file, int flip) {
            return kit::RegJson{{"ID", Int(id)},        {"File", Int(file)},       {"Flip", Int(flip)},
                                {"Width", Int(16)},     {"Height", Int(16)},       {"CenterX", Int(8)},
                                {"CenterY", Int(8)},    {"SelectionX1", Int(0)},   {"SelectionY1", Int(0)},
                                {"SelectionX2", Int(24)}, {"SelectionY2", Int(16)}};
        };
        auto animated = [&](int id, int bones) {
            kit::RegJson k = kind(id, 2, 0);
            k["MovePhases"] = Int(2);
            k["AttackPhases"] = Int(2);
            k["DyingPhases"] = Int(2);
            k["BonePhases"] = Int(bones);
            k["Dying"] = Int(75);
            k["MoveAnimTime"] = Ints({1, 1});
            k["MoveAnimFrame"] = Ints({0, 1});
            k["AttackAnimTime"] = Ints({1, 1});
            k["AttackAnimFrame"] = Ints({0, 1});
            return k;
        };
        kit::RegJson flying = kind(76, 0, 0);
        flying["Z"] = Int(1);
        kit::RegJson dressed = kind(78, 0, 0);
        dressed["Palette"] = Int(2);
        // The two palettes beside the sprite file: index i in red i or green i.
        for (int slot = 0; slot < 2; ++slot) {
            std::vector<uint8_t> pal(54, 0);
            for (int i = 0; i < 256; ++i)
                for (uint8_t c : {uint8_t(0), uint8_t(slot == 1 ? i : 0), uint8_t(slot == 0 ? i : 0), uint8_t(0)})
                    pal.push_back(c);
            Write(slot == 0 ? "graphics\\units\\palette.pal" : "graphics\\units\\palette2.pal", pal);
        }
        WriteRegistry(kUnitRegistryFile,
                      {{"Global", {{"FileCount", Int(3)}, {"UnitCount", Int(8)}}},
                       {"Files", {{"File0", Text("beast")}, {"File1", Text("bird")}, {"File2", Text("walker")}}},
                       {"Unit0", kind(70, 0, 0)},
                       {"Unit1", kind(72, 1, 1)},
                       {"Unit2", animated(74, 0)},
                       {"Unit3", animated(75, 3)},
                       {"Unit4", flying},
                       {"Unit5", kind(4, 0, 0)},
                       {"Unit6", kind(14, 0, 0)},
                       {"Unit7", dressed}});
        std::vector<uint8_t> sides(54, 0);
        for (int p = 0; p < 16; ++p)
            for (int i = 0; i < 256; ++i)
                for (uint8_t c : {uint8_t(i * 3), uint8_t(i * 2 + p * 10), uint8_t(255 - i), uint8_t(0)}) sides.push_back(c);
        Write("graphics\\units\\humans\\human.pal", sides);
        Write("graphics\\units\\beast.256", StillFrames(16));
        Write("graphics\\units\\beastb.256", StillFrames(16));
        Write("graphics\\units\\bird.256", StillFrames(9));
        Write("graphics\\units\\birdb.256", StillFrames(9));
        Write("graphics\\units\\walker.256", AnimFrames(16 + 8 * 9));
        Write("graphics\\units\\walkerb.256", AnimFrames(16 + 8 * 9));
        LoadUnitRegistry();
    }
    CUnit Placed(int picture, int direction, int cx, int cy) {
        CUnit u;
        u.view = view.get();
        u.owner = enemy;
        u.picture = picture;
        u.direction = direction;
        u.centrePixelX = cx;
        u.centrePixelY = cy;
        return u;
    }
};

TEST_F(UnitDrawTest, SixteenFacingsAndTheFlipKindMirrored) {
    golden::Canvas canvas(16 * 16, 40, g_pixelFormat.Pack(40, 60, 40));
    for (int d = 0; d < 16; ++d) {
        CUnit plain = Placed(70, d, 8 + 16 * d, 10);
        plain.DrawBody(0, 0, 0);
        CUnit flipped = Placed(72, d, 8 + 16 * d, 30);
        flipped.DrawBody(0, 0, 0);
    }
    EXPECT_TRUE(canvas.GuardIntact());
    EXPECT_TRUE(golden::MatchesGolden("client_unit_facings_565", canvas));
}

TEST_F(UnitDrawTest, OverlayBarsAndGroupNumber) {
    MakeFont();
    golden::Canvas canvas(96, 40, g_pixelFormat.Pack(40, 60, 40));
    struct Case {
        int x, hp, maxHp, mana, maxMana, group;
        int showAll, selected;
    } cases[] = {{12, 100, 100, 0, 0, -1, 0, 1}, {44, 1, 100, 5, 10, 3, 0, 1}, {76, 40, 100, 0, 10, 2, 1, 0}};
    for (const Case& c : cases) {
        CUnit u = Placed(70, 8, c.x, 14);
        u.hitPoints = static_cast<int16_t>(c.hp);
        u.maxHitPoints = static_cast<int16_t>(c.maxHp);
        u.mana = static_cast<int16_t>(c.mana);
        u.maxMana = static_cast<int16_t>(c.maxMana);
        if (c.group >= 0) u.SetOnlyGroup(c.group);
        u.selected = c.selected;
        view->showAllHitPoints = c.showAll;
        u.DrawOverlay(0, 0, 0);
    }
    view->showAllHitPoints = 0;
    EXPECT_TRUE(canvas.GuardIntact());
    EXPECT_TRUE(golden::MatchesGolden("client_unit_bars_565", canvas));
}

namespace {

// What a worn piece is by its Armors row, in the demo's row order.
kit::GoodsOutline DemoPiece(uint16_t code) {
    using O = kit::GoodsOutline;
    static const O rows[] = {O::kCharm,   O::kHelm,   O::kHelm,    O::kHelm,   O::kBodyArmour, O::kBodyArmour,
                             O::kBodyArmour, O::kBodyArmour, O::kGloves, O::kGloves, O::kBracers, O::kGreaves,
                             O::kBoots,   O::kBoots,  O::kCloak,   O::kAmulet, O::kRing,       O::kBelt};
    const size_t row = code & 31;
    return row < std::size(rows) ? rows[row] : O::kCharm;
}

// A one-frame .256 picture: a w x h block of palette index `index` at (x, y)
// of a 40 x 48 frame, the rest transparent.
std::vector<uint8_t> Block(int x, int y, int w, int h, int index) {
    kit::SpriteFrame frame(40, 48);
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) frame.At(i, j) = static_cast<int16_t>(index);
    kit::Palette palette{};
    const kit::Rgb colours[] = {{0, 0, 0},       {200, 170, 130}, {120, 120, 130}, {150, 90, 40}, {200, 200, 210},
                                {90, 60, 30},    {180, 30, 30},   {40, 60, 160},   {230, 200, 60}};
    for (int i = 0; i < 9; ++i) kit::SetPaletteEntry(palette, i, colours[i]);
    return kit::BuildFrameSet(kit::SpriteFormat::k256, {frame}, &palette);
}

}  // namespace

// The paper doll of a one-handed fighter, a two-handed one and a caster,
// each beside its slot mask in grey. The order shows where pictures
// overlap: the weapon under the body armour unless it takes both hands.
TEST_F(UnitDrawTest, PaperDollPortraitsAndSlotMasks) {
    LoadLines(g_heroPictureText, 8, {{2, "swordsman"}, {4, "bowman"}});
    Write("graphics\\interface\\heroback\\backm.256", Block(12, 4, 16, 42, 2));
    CSprite256 back("graphics\\interface\\heroback\\backm.256");
    back.BuildPalette(1, kRampPlain, false);
    g_pHeroBackMale = &back;
    const std::string fighter = "graphics\\equipment\\mfighter\\", caster = "graphics\\equipment\\fmage\\";
    Write(fighter + "3.256", Block(14, 6, 12, 30, 1));                 // body
    Write(fighter + "primary\\0001003.256", Block(28, 8, 4, 34, 4));   // sword, right hand
    Write(fighter + "primary\\0001005.256", Block(24, 4, 4, 40, 5));   // bow across the armour
    Write(fighter + "primary\\0002001.256", Block(6, 18, 10, 14, 7));  // shield, left hand
    Write(fighter + "primary\\0004001.256", Block(15, 4, 10, 6, 2));   // helm
    Write(fighter + "secondary\\0004001.256", Block(18, 1, 4, 4, 6));  // its plume
    Write(fighter + "primary\\0108001.256", Block(13, 12, 16, 16, 3)); // chain mail
    Write(caster + "3.256", Block(15, 6, 10, 12, 1));
    Write(caster + "primary\\0108001.256", Block(12, 14, 16, 32, 7));    // robe under the body
    Write(caster + "secondary\\0108001.256", Block(12, 30, 16, 4, 8));  // its hem, last of all
    Write(caster + "primary\\0009001.256", Block(20, 40, 8, 6, 5));      // boots: in the mask only
    Write(caster + "primary\\0001003.256", Block(28, 2, 3, 44, 3));      // staff

    auto item = [](uint16_t code) {
        auto* i = new CClientItem;
        i->code = code;
        return i;
    };
    struct Hero {
        const char* what;
        uint32_t flags;
        std::vector<std::pair<int, uint16_t>> worn;
    } heroes[] = {{"sword and shield", kPicHero, {{0, 0x0103}, {1, 0x0201}, {3, 0x0401}, {7, 0x1801}}},
                  {"bow", kPicHero, {{0, 0x0105}, {3, 0x0401}, {7, 0x1801}}},
                  {"caster", kPicHero | kPicCaster | kPicFemale, {{0, 0x0103}, {7, 0x1801}, {8, 0x0901}}}};
    golden::Canvas canvas(84, 3 * 50, g_pixelFormat.Pack(40, 60, 40));
    for (int row = 0; row < 3; ++row) {
        const Hero& h = heroes[row];
        CUnit u;
        u.pictureFlags = h.flags;
        u.colourVariant = 3;
        u.picture = 1;
        for (auto [slot, code] : h.worn) u.equipment[size_t(slot)] = item(code);
        u.command = kCmdAttack;
        u.segmentsLeft = 3;
        CBmp64k portrait(40, 48);
        CBmp256 mask(40, 48);
        u.DrawEquipment(nullptr, &portrait, &mask);
        EXPECT_EQ(u.command, 0) << h.what;  // an attack stops for the portrait
        EXPECT_EQ(u.segmentsLeft, 0) << h.what;
        const auto* pixels = reinterpret_cast<const uint16_t*>(portrait.GetBits());
        const uint8_t* codes = mask.GetBits();
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 40; ++x) {
                canvas.Set(x, row * 50 + y, pixels[y * 40 + x]);
                const int grey = codes[y * 40 + x] ? (codes[y * 40 + x] & 15) * 8 + 128 : 0;
                canvas.Set(44 + x, row * 50 + y, g_pixelFormat.Pack(grey, grey, grey));
            }
    }
    // The caster's boots write their slot into the mask without being drawn.
    CUnit mage;
    mage.pictureFlags = kPicHero | kPicCaster | kPicFemale;
    mage.colourVariant = 3;
    mage.equipment[8] = item(0x0901);
    CBmp64k portrait(40, 48);
    CBmp256 mask(40, 48);
    mage.DrawEquipment(nullptr, &portrait, &mask);
    EXPECT_EQ(mask.GetBits()[42 * 40 + 22], 9);
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(portrait.GetBits())[42 * 40 + 22], 0);
    g_pHeroBackMale = nullptr;
    g_heroPictureText.Free();
    EXPECT_TRUE(canvas.GuardIntact());
    EXPECT_TRUE(golden::MatchesGolden("client_paper_doll_565", canvas));
}

// The kit's own portrait pictures, as the demo ships them, for a fighter
// in a full set, a woman with a two-handed axe and a caster in a robe, each
// beside its slot mask: every item is found under the name the client
// makes of its code and lands on its part of the body.
TEST_F(UnitDrawTest, ThePortraitFromTheKitsPictures) {
    kit::PaperDollStyle style;
    style.hair = {{48, 32, 16}, {160, 96, 32}};
    for (size_t m = 0; m < style.materials.size(); ++m)
        style.materials[m] = {uint8_t(120 + 8 * m), uint8_t(130 + 4 * m), uint8_t(150 - 5 * m)};
    struct Hero {
        const char* what;
        uint32_t flags;
        std::vector<uint16_t> worn;  // each in slot class - 1, as the client puts it on
    } heroes[] = {
        {"sword, buckler, helm, chain mail and the rest", kPicHero,
         {0x0101, 0xB204, 0x0601, 0x0804, 0x0508, 0x0B0B, 0x040C, 0x990E, 0x2A0F, 0x3710, 0x9C11}},
        {"two-handed axe, plate, greaves", kPicHero | kPicFemale, {0x2104, 0x2805, 0x0B0B, 0x940D}},
        {"staff, robe, boots, amulet, hood, ring, belt", kPicHero | kPicCaster | kPicFemale,
         {0xB12C, 0xF807, 0x940D, 0x2A0F, 0x0603, 0x3710, 0x9C11}},
    };
    std::vector<uint16_t> codes;
    for (const Hero& h : heroes) codes.insert(codes.end(), h.worn.begin(), h.worn.end());
    for (const auto& file : kit::BuildPaperDollPictures(style, codes, DemoPiece)) Write("graphics\\" + file.path, file.bytes);
    LoadLines(g_heroPictureText, 15, {{0, "swordsman"}, {3, "axeman2h"}, {11, "mage_st"}});
    CSprite256 backMale("graphics\\interface\\heroback\\backm.256"), backFemale("graphics\\interface\\heroback\\backf.256");
    backMale.BuildPalette(1, kRampPlain, false);
    backFemale.BuildPalette(1, kRampPlain, false);
    g_pHeroBackMale = &backMale;
    g_pHeroBackFemale = &backFemale;

    golden::Canvas canvas(2 * 88 + 4, 3 * 110, g_pixelFormat.Pack(40, 60, 40));
    for (int row = 0; row < 3; ++row) {
        const Hero& h = heroes[row];
        CUnit u;
        u.pictureFlags = h.flags;
        u.colourVariant = row == 1 ? 1 : 0;
        u.picture = 1;
        for (uint16_t code : h.worn) {
            auto* item = new CClientItem;
            item->code = code;
            u.equipment[size_t(item->GetClass() - 1)] = item;
        }
        CBmp64k portrait(88, 108);
        CBmp256 mask(88, 108);
        u.DrawEquipment(nullptr, &portrait, &mask);
        const auto* pixels = reinterpret_cast<const uint16_t*>(portrait.GetBits());
        const uint8_t* slots = mask.GetBits();
        std::set<int> seen;
        for (int y = 0; y < 108; ++y)
            for (int x = 0; x < 88; ++x) {
                const uint8_t code = slots[y * 88 + x];
                seen.insert(code);
                canvas.Set(x, row * 110 + y, pixels[y * 88 + x]);
                const int grey = code ? (code & 15) * 8 + 128 : 0;
                canvas.Set(92 + x, row * 110 + y, g_pixelFormat.Pack(grey, grey, grey));
            }
        // Each worn piece shows somewhere in the mask, unless a later one
        // covers it whole: none of these does.
        for (uint16_t code : h.worn) EXPECT_TRUE(seen.count((code >> 8) & 15)) << h.what << ": 0x" << std::hex << code;
    }
    // The cloak's clasp leaves the amulet whole: it can be taken off the doll
    // while the cloak is worn.
    const auto amuletPixels = [&](bool cloak) {
        CUnit u;
        u.pictureFlags = heroes[0].flags;
        u.picture = 1;
        for (uint16_t code : heroes[0].worn) {
            auto* item = new CClientItem;
            item->code = code;
            if (!cloak && item->GetClass() == 9) {
                delete item;
                continue;
            }
            u.equipment[size_t(item->GetClass() - 1)] = item;
        }
        CBmp64k portrait(88, 108);
        CBmp256 mask(88, 108);
        u.DrawEquipment(nullptr, &portrait, &mask);
        const uint8_t* slots = mask.GetBits();
        return std::count(slots, slots + 88 * 108, uint8_t{10});
    };
    EXPECT_EQ(amuletPixels(true), amuletPixels(false)) << "the cloak covers part of the amulet";
    g_pHeroBackMale = g_pHeroBackFemale = nullptr;
    g_heroPictureText.Free();
    EXPECT_TRUE(canvas.GuardIntact());
    EXPECT_TRUE(golden::MatchesGolden("client_paper_doll_kit_565", canvas));
}

// The demo's paper doll (its box as data/graphics/sprites.json places it)
// stands whole in the window of the 160 x 240 portrait that the talk window
// shows for a made-up speaker: every pixel of the dressed figure, its weapon
// and shield too, lands in the talk portrait.
TEST_F(UnitDrawTest, TheDemosDressedFigureStandsWholeInTheTalkPortrait) {
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "run through ctest";
    std::ifstream in(std::string(source) + "/data/graphics/sprites.json");
    const nlohmann::json doll = nlohmann::json::parse(in).at("paperDoll");
    kit::PaperDollStyle style;
    style.width = doll.at("size").at(0).get<int>();
    style.height = doll.at("size").at(1).get<int>();
    style.x = doll.at("at").at(0).get<int>();
    style.y = doll.at("at").at(1).get<int>();
    const std::vector<uint16_t> worn = {0x0101, 0xB204, 0x0804, 0x0508, 0x0B0B, 0x2104, 0xB12C, 0xF807};
    for (const auto& file : kit::BuildPaperDollPictures(style, worn, DemoPiece)) Write("graphics\\" + file.path, file.bytes);
    LoadLines(g_heroPictureText, 15, {{0, "swordsman"}, {3, "axeman2h"}, {11, "mage_st"}});
    CSprite256 back("graphics\\interface\\heroback\\backm.256");
    back.BuildPalette(1, kRampPlain, false);
    g_pHeroBackMale = g_pHeroBackFemale = &back;
    const struct {
        const char* what;
        uint32_t flags;
        std::vector<uint16_t> worn;
    } figures[] = {{"sword and buckler", kPicMercenary, {0x0101, 0xB204, 0x0804, 0x0508, 0x0B0B}},
                   {"two-handed axe", kPicMercenary | kPicFemale, {0x2104}},
                   {"caster", kPicMercenary | kPicCaster, {0xB12C, 0xF807}}};
    for (const auto& f : figures) {
        CUnit u;
        u.pictureFlags = f.flags;
        u.picture = 1;
        for (uint16_t code : f.worn) {
            auto* item = new CClientItem;
            item->code = code;
            u.equipment[size_t(item->GetClass() - 1)] = item;
        }
        CBmp64k picture(160, 240), talk(88, 108);
        u.DrawEquipment(nullptr, &picture, nullptr);
        const RenderTarget saved = g_renderTarget;
        const ClipRect savedClip = g_clipRect;
        talk.SetAsTarget();
        g_clipRect = ClipRect{0, 0, 88, 108};
        picture.DrawPartKeyed(8, 7, PortraitWindow(u.picture));
        g_renderTarget = saved;
        g_clipRect = savedClip;
        auto opaque = [](const CBmp64k& b, int w, int h) {
            const auto* p = reinterpret_cast<const uint16_t*>(b.GetBits());
            return static_cast<int>(std::count_if(p, p + size_t(w) * size_t(h), [](uint16_t v) { return v != 0; }));
        };
        const int drawn = opaque(picture, 160, 240);
        EXPECT_GT(drawn, 300) << f.what;
        EXPECT_EQ(opaque(talk, 88, 108), drawn) << f.what << ": part of the figure is outside the talk window";
    }
    g_pHeroBackMale = g_pHeroBackFemale = nullptr;
    g_heroPictureText.Free();
}

// Written as a file, the portrait is flipped and goes with its mask; the
// out-of-date flag is cleared. A hero wearing an item without a picture
// still gets the rest.
TEST_F(UnitDrawTest, APortraitFileAndAMissingPicture) {
    Write("graphics\\equipment\\mfighter\\0.256", Block(0, 0, 40, 10, 1));
    CUnit u;
    u.pictureFlags = kPicHero | kPicPortraitStale;
    u.equipment[4] = new CClientItem;
    u.equipment[4]->code = 0x0601;  // no picture in the data
    CBmp64k portrait(40, 48);
    CBmp256 mask(40, 48);
    const std::string path = dir.Path() + "/portrait.bmp";
    u.DrawEquipment(path.c_str(), &portrait, &mask);
    EXPECT_EQ(u.pictureFlags & kPicPortraitStale, 0u);
    // The body's top rows are now the bottom ones: the file's row order.
    const auto* pixels = reinterpret_cast<const uint16_t*>(portrait.GetBits());
    EXPECT_NE(pixels[47 * 40], 0);
    EXPECT_EQ(pixels[0], 0);
    CBmp64k back("portrait.bmp");
    EXPECT_EQ(back.GetFrameWidth(0), 40);
    EXPECT_EQ(back.GetFrameHeight(0), 48);
}

// A kind with palettes of its own wears the one its colour variant names;
// a variant beyond them draws no body, and says so.
TEST_F(UnitDrawTest, AKindsOwnPalettesByColourVariantAndNoneBeyondThem) {
    LogCapture log;
    const uint16_t ground = g_pixelFormat.Pack(40, 60, 40);
    golden::Canvas canvas(4 * 20, 20, ground);
    for (int v = 0; v < 4; ++v) {
        CUnit u = Placed(78, 8, 10 + 20 * v, 10);
        u.colourVariant = v;
        u.DrawBody(0, 0, 0);
    }
    EXPECT_TRUE(canvas.GuardIntact());
    const uint16_t first = canvas.At(30, 12), second = canvas.At(50, 12);
    EXPECT_NE(first, ground);
    EXPECT_NE(second, ground);
    EXPECT_NE(first, second);
    for (int v : {0, 3}) {
        EXPECT_EQ(canvas.At(10 + 20 * v, 12), ground) << "variant " << v;
        EXPECT_TRUE(log.Has("unit picture 78 has no palette for colour variant " + std::to_string(v)))
            << "variant " << v;
    }
    EXPECT_FALSE(log.Has("colour variant 1"));
    EXPECT_FALSE(log.Has("colour variant 2"));
}

// Kind 74 walking and attacking toward the bottom and to the right, dying,
// dead, then its bones of ages 2 to 4 from the dying kind; age 5 is gone.
TEST_F(UnitDrawTest, WalkAttackDyingAndBoneFrames) {
    struct Cell {
        int command, direction, frame, deathStage;
    } rows[4][6] = {
        {{kCmdMove, 8, 0, 0}, {kCmdMove, 8, 1, 0}, {kCmdMove, 8, 2, 0}, {kCmdMove, 4, 0, 0}, {kCmdMove, 4, 1, 0}, {-1, 0, 0, 0}},
        {{kCmdAttack, 8, 0, 0}, {kCmdAttack, 8, 1, 0}, {kCmdShoot, 12, 0, 0}, {kCmdCast, 12, 1, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}},
        {{kCmdDie, 8, 0, 1}, {kCmdDie, 8, 2, 1}, {kCmdDie, 4, 3, 1}, {kCmdIdle, 8, 0, 1}, {kCmdIdle, 4, 0, 1}, {-1, 0, 0, 0}},
        {{kCmdIdle, 8, 0, 2}, {kCmdIdle, 8, 0, 3}, {kCmdIdle, 8, 0, 4}, {kCmdIdle, 8, 0, 5}, {kCmdIdle, 4, 0, 4}, {-1, 0, 0, 0}},
    };
    golden::Canvas canvas(6 * 18, 4 * 20, g_pixelFormat.Pack(40, 60, 40));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) {
            const Cell& cell = rows[r][c];
            if (cell.command < 0) continue;
            CUnit u = Placed(74, cell.direction, 9 + 18 * c, 10 + 20 * r);
            u.animCommand = static_cast<int8_t>(cell.command);
            u.frame = cell.frame;
            u.deathStage = static_cast<uint8_t>(cell.deathStage);
            u.DrawBody(0, 0, 0);
        }
    EXPECT_TRUE(canvas.GuardIntact());
    EXPECT_TRUE(golden::MatchesGolden("client_unit_frames_565", canvas));
}

// One hero in two weapon sets, each without and with body armour: the set
// comes from its own folder, the sizes from the set's registry row.
TEST_F(UnitDrawTest, AHeroInTwoWeaponSetsWithAndWithoutArmour) {
    LoadLines(g_heroPictureText, 8, {{0, "unarmed"}, {2, "swordsman"}, {4, "bowman"}});
    g_materialPaths = {"heroes_l", "leather"};
    Write("graphics\\units\\heroes_l\\swordsman_\\sprites.256", HeroFrames(100, false));
    Write("graphics\\units\\leather\\swordsman_\\sprites.256", HeroFrames(150, false));
    Write("graphics\\units\\heroes_l\\bowman\\sprites.256", HeroFrames(100, true));
    Write("graphics\\units\\leather\\bowman\\sprites.256", HeroFrames(150, true));
    struct Case {
        int weaponKind;
        bool shield, armour;
        int picture;
    } cases[] = {{3, true, false, 4}, {3, true, true, 4}, {5, false, false, 14}, {5, false, true, 14}};
    golden::Canvas canvas(4 * 20, 24, g_pixelFormat.Pack(40, 60, 40));
    for (int i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        CUnit u = Placed(1, 8, 10 + 20 * i, 12);
        u.pictureFlags = kPicHero;
        u.equipment[0] = new CClientItem;
        u.equipment[0]->code = static_cast<uint16_t>(0x0100 | c.weaponKind);
        if (c.shield) u.equipment[1] = new CClientItem;
        if (c.armour) {
            u.equipment[7] = new CClientItem;
            u.equipment[7]->code = 0x1801;
        }
        u.SetSpriteSet();
        EXPECT_EQ(u.picture, c.picture);
        ASSERT_NE(u.sprites, nullptr) << i;
        u.DrawBody(0, 0, 0);
    }
    g_materialPaths.clear();
    g_heroPictureText.Free();
    EXPECT_TRUE(canvas.GuardIntact());
    EXPECT_TRUE(golden::MatchesGolden("client_hero_sets_565", canvas));
}

// Shadows slanted by the sun: a ground unit's skewed with the frame, a
// flying one's shifted as a whole, under three sun angles.
TEST_F(UnitDrawTest, SkewedShadowsAndAFlyingUnitsShadow) {
    const Lighting saved = g_lighting;
    g_lighting.shadowA = 8;
    g_lighting.shadowB = 4;
    golden::Canvas canvas(3 * 60, 2 * 36, g_pixelFormat.Pack(150, 160, 120));
    const double angles[] = {-0.9, 0.0, 0.9};
    for (int i = 0; i < 3; ++i) {
        map->sunAngle = angles[i];
        CUnit ground = Placed(70, 8, 30 + 60 * i, 20);
        ground.DrawShadow(0, 0, 0);
        ground.DrawBody(0, 0, 0);
        CAirUnit bird;
        bird.view = view.get();
        bird.owner = enemy;
        bird.picture = 76;
        bird.direction = 8;
        bird.centrePixelX = 30 + 60 * i;
        bird.centrePixelY = 36 + 20;
        bird.DrawShadow(0, 0, 0);
        bird.DrawBody(0, 0, 0);
    }
    map->sunAngle = 0;
    g_lighting = saved;
    EXPECT_TRUE(canvas.GuardIntact());
    EXPECT_TRUE(golden::MatchesGolden("client_unit_shadows_565", canvas));
}

// The selection corners over both bars, a group number, and the names of
// heroes of a network game: with a clan above the name, without one alone.
TEST_F(UnitDrawTest, SelectionCornersGroupNumberAndHeroNames) {
    MakeFont();
    kit::RgbaImage ball(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t* p = ball.At(x, y);
            const bool ring = (x == 0 || y == 0) && x < 4 && y < 4;
            p[0] = ring ? 250 : 0, p[1] = ring ? 240 : 0, p[2] = ring ? 90 : 0, p[3] = 255;
        }
    Write("graphics\\interface\\ball.bmp", kit::BuildBmp24(ball));
    CBmp64k corners("graphics\\interface\\ball.bmp");
    g_pBall = &corners;
    g_clanNamesOption = 1;
    CRootWindow host;  // a network game: the clan names show
    host.SetNetworkRole(NetworkRole::kHost);
    SetUiMainWindow(&host);
    golden::Canvas canvas(120, 60, g_pixelFormat.Pack(40, 60, 40));
    struct Case {
        int x;
        const char* name;
        const char* clan;
        int group;
    } cases[] = {{8, "", "", 4}, {48, "Ada", "", -1}, {88, "Bo", "Oak", 1}};
    for (const Case& c : cases) {
        CUnit u = Placed(70, 8, c.x, 40);
        u.selected = 1;
        u.pictureFlags = c.name[0] ? uint32_t{kPicHero} : 0u;
        u.name = c.name;
        u.clanName = c.clan;
        u.hitPoints = 30;
        u.maxHitPoints = 40;
        u.mana = 2;
        u.maxMana = 8;
        if (c.group >= 0) u.SetOnlyGroup(c.group);
        u.DrawOverlay(0, 0, 0);
    }
    SetUiMainWindow(nullptr);
    g_clanNamesOption = 0;
    g_pBall = nullptr;
    EXPECT_TRUE(canvas.GuardIntact());
    EXPECT_TRUE(golden::MatchesGolden("client_unit_overlay_565", canvas));
}

// The unit under the pointer is drawn unshaded, except while an item hangs
// on the pointer: then it keeps the light of its cell.
TEST_F(UnitDrawTest, TheHoveredUnitIsLitOnlyWhileNothingIsCarried) {
    const uint16_t ground = g_pixelFormat.Pack(40, 60, 40);
    auto drawnAt = [&](bool hovered, bool carrying, int light) {
        golden::Canvas canvas(20, 20, ground);
        CUnit u = Placed(70, 8, 10, 10);
        CRootWindow window;
        SetUiMainWindow(&window);
        CClientItem item;
        if (carrying) window.SetCarriedItem(&item, 0, nullptr, 2);
        view->hoveredObject = hovered ? &u : nullptr;
        u.DrawBody(0, 0, light);
        view->hoveredObject = nullptr;
        window.ClearCarriedItem();
        SetUiMainWindow(nullptr);
        return canvas.At(10, 12);
    };
    const uint16_t lit = drawnAt(false, false, 0), shaded = drawnAt(false, false, 10);
    ASSERT_NE(lit, ground);
    ASSERT_NE(lit, shaded);
    const struct {
        bool hovered, carrying;
        uint16_t expected;
    } cases[] = {{true, false, lit}, {true, true, shaded}, {false, false, shaded}};
    for (const auto& c : cases)
        EXPECT_EQ(drawnAt(c.hovered, c.carrying, 10), c.expected) << c.hovered << " " << c.carrying;
}

// Only a fighter hero stands on the base figure; a mercenary's and a
// caster's portraits are their body and what they wear.
TEST_F(UnitDrawTest, TheBaseFigureIsAFighterHerosOnly) {
    Write("graphics\\interface\\heroback\\backm.256", Block(0, 40, 40, 8, 2));
    CSprite256 back("graphics\\interface\\heroback\\backm.256");
    back.BuildPalette(1, kRampPlain, false);
    g_pHeroBackMale = &back;
    const struct {
        const char* what;
        uint32_t flags;
        bool drawn;
    } cases[] = {{"fighter hero", kPicHero, true},
                 {"mercenary", kPicMercenary, false},
                 {"caster hero", kPicHero | kPicCaster, false}};
    for (const auto& c : cases) {
        CUnit u;
        u.pictureFlags = c.flags;
        CBmp64k portrait(40, 48);
        u.DrawEquipment(nullptr, &portrait, nullptr);
        EXPECT_EQ(reinterpret_cast<const uint16_t*>(portrait.GetBits())[44 * 40 + 20] != 0, c.drawn) << c.what;
    }
    g_pHeroBackMale = nullptr;
}
