// The bodies of the demo's units as the client draws them from the made demo
// data: a hero (the campaign's look, the hired companion's and the last
// look) in every weapon set and armour and in every side's colour, every
// person of the Humans table the player may own, and mission 20's wolves
// as the map gives them to the client.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "client/objects/client_item.h"
#include "client/objects/level_map.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/palette.h"
#include "media/picture.h"
#include "media/unit_registry.h"
#include "resources/game_tables.h"
#include "resources/registry.h"
#include "resources/text_table.h"
#include "tests/tools/demo_view_fixture.h"

namespace {

constexpr int kSideColour = 164;  // the side's own entry of the unit palettes

class DemoBodies : public tools_test::DemoViewTest {
protected:
    DemoBodies() : DemoViewTest("kestra-unit-bodies") {}
    void SetUp() override {
        DemoViewTest::SetUp();
        if (HasFatalFailure()) return;
        MountArchive("main");
        MountArchive("scenario");
        g_heroPictureText.Load("main\\text\\heropicture.txt");
        CRegistry materials;
        materials.Open(kMaterialRegistryFile);
        ReadMaterialPaths(materials);
        materials.Free();
    }
    void TearDown() override {
        g_materialPaths.clear();
        g_heroPictureText.Free();
        DemoViewTest::TearDown();
    }

    struct Drawn {
        int pixels = 0, sideColoured = 0, black = 0;
    };

    // The body alone on a plain ground, in the owner's colour c.
    Drawn DrawAlone(CUnit& u, int c) {
        const uint16_t ground = g_pixelFormat.Pack(40, 70, 40);
        golden::Canvas canvas(64, 64, ground);
        CPlayer owner = CPlayer::CPlayerIdName(3, c);
        owner.colour = c;
        u.view = view.get();
        u.owner = &owner;
        u.direction = 8;
        u.centrePixelX = 32;
        u.centrePixelY = 48;
        u.DrawBody(0, 0, 0);
        u.owner = nullptr;
        EXPECT_TRUE(canvas.GuardIntact());
        const uint16_t side = g_unitPalettes[size_t(c)]->GetRow(0)[kSideColour];
        Drawn d;
        for (int y = 0; y < canvas.Height(); ++y)
            for (int x = 0; x < canvas.Width(); ++x) {
                d.pixels += canvas.At(x, y) != ground;
                d.sideColoured += canvas.At(x, y) == side;
                d.black += canvas.At(x, y) == 0;
            }
        return d;
    }
    // A body as daylight shows it (ambient 14, cell light 3) with the default
    // "Smoothing" on: the colours of its pixels.
    std::vector<std::array<uint8_t, 3>> DaylightColours(CUnit& u) {
        const int keep = g_viewSettings.smoothing;
        g_viewSettings.smoothing = 1;
        const uint16_t ground = g_pixelFormat.Pack(40, 70, 40);
        golden::Canvas canvas(64, 64, ground);
        CPlayer owner = CPlayer::CPlayerIdName(3, 0);
        owner.colour = 0;
        u.view = view.get();
        u.owner = &owner;
        u.direction = 8;
        u.centrePixelX = 32;
        u.centrePixelY = 48;
        u.DrawBody(0, 0, 3);
        u.owner = nullptr;
        g_viewSettings.smoothing = keep;
        std::vector<std::array<uint8_t, 3>> out;
        for (int y = 0; y < canvas.Height(); ++y)
            for (int x = 0; x < canvas.Width(); ++x)
                if (canvas.At(x, y) != ground) {
                    std::array<uint8_t, 3> rgb{};
                    golden::ToRgb(canvas.At(x, y), g_pixelFormat, rgb.data());
                    out.push_back(rgb);
                }
        return out;
    }
};

// A hero as the reports make him (picture 33, his look as the variant),
// holding a weapon of the kind, a second item, body armour of the group.
std::unique_ptr<CUnit> Hero(int look, int weaponKind, bool secondHand, int armourGroup) {
    auto u = std::make_unique<CUnit>();
    u->picture = 33;
    u->SetPictureFlags(static_cast<uint8_t>(look));
    auto item = [](uint16_t code) {
        auto* i = new CClientItem;
        i->code = code;
        return i;
    };
    if (weaponKind > 0) u->equipment[0] = item(static_cast<uint16_t>(0x0100 | weaponKind));
    if (secondHand) u->equipment[1] = item(0x0201);
    if (armourGroup >= 0) u->equipment[7] = item(static_cast<uint16_t>(armourGroup << 12 | 0x0801));
    u->SetSpriteSet();
    return u;
}

// A standing person covers a few hundred pixels; his legs are in his side's
// colour whatever he wears. (A top view of a body, a dot and a weapon, or
// only the weapons, covers far less and none of it is the side's.)
void ExpectABody(const char* what, int pixels, int sideColoured) {
    EXPECT_GE(pixels, 250) << what;
    EXPECT_GE(sideColoured, 60) << what;
}

TEST_F(DemoBodies, AHeroHasHisBodyInEveryLookSetArmourAndSideColour) {
    ASSERT_FALSE(HasFatalFailure());
    // 5 the campaign's hero, 1 the companion from the inn, 63 the last look.
    for (int look : {1, 5, 63})
        for (int c = 0; c < 16; ++c)
            for (const char* state : {"no weapon", "weapon and second hand", "dying"}) {
                const std::string s = state;
                auto u = Hero(look, s == "weapon and second hand" ? 1 : 0, s == "weapon and second hand", -1);
                if (s == "dying") {
                    // Whatever he holds, a falling hero is drawn unarmed.
                    u->command = kCmdDie;
                    u->SetSpriteSet();
                }
                const Drawn d = DrawAlone(*u, c);
                const std::string what = "look " + std::to_string(look) + ", colour " + std::to_string(c) + ", " + s +
                                         " (" + u->spriteSetName + ")";
                ExpectABody(what.c_str(), d.pixels, d.sideColoured);
            }
    const int lines = g_heroPictureText.GetLineCount();
    ASSERT_GT(lines, 0);
    for (int kind = 1; kind <= lines; ++kind)
        for (int group = -1; group < 16; ++group)
            for (const bool secondHand : {false, true}) {
                auto u = Hero(5, kind, secondHand, group);
                // A weapon for both hands leaves none for a second item.
                if (secondHand && u->equipment[0]->IsTwoHanded()) continue;
                ASSERT_NE(u->sprites, nullptr) << u->spriteSetName;
                const Drawn d = DrawAlone(*u, 0);
                const std::string what = "weapon kind " + std::to_string(kind) + " (" + u->spriteSetName +
                                         "), armour group " + std::to_string(group);
                ExpectABody(what.c_str(), d.pixels, d.sideColoured);
            }
}


// The colour of sprites.json's unit kinds and hero sets by its path.
std::array<uint8_t, 3> SheetColour(const nlohmann::json& j) {
    const unsigned v = std::stoul(j.get<std::string>().substr(1), nullptr, 16);
    return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// How many of the pixels lie within a few steps of the colour on every channel.
size_t Near(const std::vector<std::array<uint8_t, 3>>& pixels, const std::array<uint8_t, 3>& colour, int within) {
    size_t n = 0;
    for (const auto& p : pixels) {
        bool close = true;
        for (size_t k = 0; k < 3; ++k) close = close && std::abs(int(p[k]) - int(colour[k])) <= within;
        n += close;
    }
    return n;
}

// Daylight shows a creature's body and head, and a hero's skin, in the
// colours the sprite sheet gives them (a shade or two of each), not in the
// greys of a palette without them nor halved by the smoothing set.
TEST_F(DemoBodies, DaylightShowsTheSheetsColoursOfCreaturesAndHeroes) {
    ASSERT_FALSE(HasFatalFailure());
    const auto sheet = nlohmann::json::parse(std::ifstream(std::string(std::getenv("KESTRA_SOURCE_DIR")) +
                                                           "/data/graphics/sprites.json"));
    const struct {
        const char* out;
        int picture;
    } kinds[] = {{"units/beasts/goblin", 65}, {"units/beasts/wolf", 64}, {"units/beasts/orc", 66}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.out);
        nlohmann::json kind;
        for (const auto& entry : sheet.at("unitKinds"))
            if (entry.at("out") == k.out) kind = entry;
        ASSERT_FALSE(kind.is_null());
        CUnit u;
        u.picture = k.picture;
        const auto pixels = DaylightColours(u);
        ASSERT_GT(pixels.size(), 50u);
        // The kind is drawn in shades (level + 1) / 16 of its body and head.
        std::vector<std::array<uint8_t, 3>> shades;
        for (const char* part : {"body", "head"})
            for (int level = 0; level < 16; ++level) {
                std::array<uint8_t, 3> c = SheetColour(kind.at(part));
                for (uint8_t& v : c) v = uint8_t(v * (level + 1) / 16);
                shades.push_back(c);
            }
        size_t inShade = 0;
        for (const auto& p : pixels) {
            bool near = false;
            for (const auto& c : shades) near = near || Near({p}, c, 12) == 1;
            inShade += near;
        }
        EXPECT_GE(inShade * 10, pixels.size() * 9) << inShade << " of " << pixels.size() << " pixels";
    }
    auto hero = Hero(5, 1, true, -1);
    const auto pixels = DaylightColours(*hero);
    const auto skin = SheetColour(sheet.at("heroSets").at("colours").at("skin"));
    EXPECT_GE(Near(pixels, skin, 16), 40u) << "the face and hands in the skin colour";
}

// The portrait's boots in their material's colour (sprites.json's paper doll
// materials by the code's group), as the portrait draws its pictures: iron
// boots are not the leather brown of the straps.
TEST_F(DemoBodies, TheDollsBootsTakeTheirMaterialsColour) {
    ASSERT_FALSE(HasFatalFailure());
    const auto sheet = nlohmann::json::parse(std::ifstream(std::string(std::getenv("KESTRA_SOURCE_DIR")) +
                                                           "/data/graphics/sprites.json"));
    const auto& materials = sheet.at("paperDoll").at("materials");
    for (const int group : {0, 2}) {
        SCOPED_TRACE("material group " + std::to_string(group));
        char name[80];
        std::snprintf(name, sizeof name, "graphics\\equipment\\mfighter\\primary\\%02d04012.256", group);
        CSprite256 boots(name);
        ASSERT_GT(boots.GetFrameCount(), 0);
        boots.BuildPalette(1, kRampPlain, false);
        const uint16_t ground = g_pixelFormat.Pack(0, 0, 255);
        golden::Canvas canvas(boots.GetFrameWidth(0), boots.GetFrameHeight(0), ground);
        boots.Draw(0, 0, 0, DrawRow(0), false);
        const auto material = SheetColour(materials.at(size_t(group)));
        size_t drawn = 0, inMaterial = 0;
        for (int y = 0; y < canvas.Height(); ++y)
            for (int x = 0; x < canvas.Width(); ++x) {
                if (canvas.At(x, y) == ground) continue;
                ++drawn;
                std::array<uint8_t, 3> rgb{};
                golden::ToRgb(canvas.At(x, y), g_pixelFormat, rgb.data());
                // Some shade of the material: each channel the same fraction of it.
                const double f = material[0] ? rgb[0] / double(material[0]) : 0;
                bool shade = f > 0.2;
                for (size_t k = 0; k < 3; ++k) shade = shade && std::abs(rgb[k] - f * material[k]) <= 12;
                inMaterial += shade;
            }
        ASSERT_GT(drawn, 20u);
        EXPECT_GE(inMaterial * 10, drawn * 9) << inMaterial << " of " << drawn << " pixels";
    }
}

// Every person of the Humans table the player may own but a hero (soldiers,
// followers, townsfolk), by the kind and variant of its row, in every
// side's colour.
TEST_F(DemoBodies, EveryPersonOfTheHumansTableHasABodyInEverySideColour) {
    ASSERT_FALSE(HasFatalFailure());
    std::ifstream table(std::string(std::getenv("KESTRA_SOURCE_DIR")) + "/data/tables/Humans.txt");
    ASSERT_TRUE(table);
    std::string line;
    std::getline(table, line);
    std::vector<std::string> header;
    std::stringstream h(line);
    for (std::string cell; std::getline(h, cell, '\t');) header.push_back(cell);
    size_t kindColumn = header.size(), variantColumn = header.size();
    for (size_t i = 0; i < header.size(); ++i) {
        if (header[i] == "Kind") kindColumn = i;
        if (header[i] == "Variant") variantColumn = i;
    }
    ASSERT_LT(kindColumn, header.size());
    ASSERT_LT(variantColumn, header.size());
    int rows = 0;
    while (std::getline(table, line)) {
        std::vector<std::string> cells;
        std::stringstream row(line);
        for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
        if (cells.size() <= variantColumn || cells[0].empty()) continue;
        const int kind = std::stoi(cells[kindColumn]);
        if (kind >= 32 && kind <= 63) continue;  // heroes: the test above
        // -1 keeps the variant a unit starts with, 1.
        const int variant = std::stoi(cells[variantColumn]) == -1 ? 1 : std::stoi(cells[variantColumn]);
        for (int c = 0; c < 16; ++c) {
            CUnit u;
            u.picture = kind;
            u.SetPictureFlags(static_cast<uint8_t>(variant));
            const Drawn d = DrawAlone(u, c);
            EXPECT_GE(d.pixels, 250) << cells[0] << ", kind " << kind << " variant " << variant << ", colour " << c;
        }
        ++rows;
    }
    EXPECT_GT(rows, 5);
}

// The wolves of the wolf wood as the client's map makes them: drawn from
// the wolf kind, not as the peasant a map unit without a picture is.
TEST_F(DemoBodies, MissionTwentysWolvesAreDrawnAsWolves) {
    ASSERT_FALSE(HasFatalFailure());
    std::string error;
    const auto level = CLevelMap::LoadFromPath("scenario\\20.alm", view.get(), 2, &error);
    ASSERT_NE(level, nullptr) << error;
    CUnit wolf;
    wolf.picture = 64;
    const Drawn expected = DrawAlone(wolf, 1);
    // Its own colours: none of it in the entries the unit palettes leave black.
    EXPECT_GT(expected.pixels, 150);
    EXPECT_EQ(expected.black, 0);
    CUnit peasant;
    peasant.picture = 0;
    ASSERT_NE(DrawAlone(peasant, 1).pixels, expected.pixels) << "a wolf and a peasant would not tell apart";
    int wolves = 0;
    for (auto& [id, object] : view->objects) {
        auto* u = dynamic_cast<CUnit*>(object);
        if (!u || u->unitType != 2001) continue;
        ++wolves;
        EXPECT_EQ(u->picture, 64) << "unit " << id;
        u->pictureFlags &= ~kPicHidden;
        EXPECT_EQ(DrawAlone(*u, 1).pixels, expected.pixels) << "unit " << id;
    }
    EXPECT_EQ(wolves, 4);
    ASSERT_NE(GetUnitKind(64), nullptr);
}

// A kind of its own figure is drawn from its own frames, not as the peasant
// that every human kind without frames of its own is: the archer with his bow.
TEST_F(DemoBodies, TheArcherIsDrawnWithHisBow) {
    ASSERT_FALSE(HasFatalFailure());
    CUnit peasant, archer;
    peasant.picture = 0;
    archer.picture = 16;
    // Variant 1, the one a unit starts with.
    peasant.SetPictureFlags(1);
    archer.SetPictureFlags(1);
    const Drawn plain = DrawAlone(peasant, 1), bow = DrawAlone(archer, 1);
    EXPECT_EQ(bow.black, 0);
    // The bow and its string stand beside the body.
    EXPECT_GT(bow.pixels, plain.pixels + 20) << "the archer draws " << bow.pixels << " pixels, the peasant " << plain.pixels;
}

}  // namespace
