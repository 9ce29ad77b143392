// The missiles, blasts and marks of the demo as the client reads them, made
// by the built kdata: every picture code the server sends for a demo spell,
// every mark the view draws and every unit kind's own missile has its
// projectile row and a sprite set with the frames the client draws; and a
// fire ball, reported as the server reports it, drawn from that data.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "client/objects/projectile.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/picture.h"
#include "media/projectile_registry.h"
#include "media/unit_registry.h"
#include "platform/fs.h"
#include "resources/res_file.h"
#include "net/commands.h"
#include "net/messages.h"
#include "resources/resource_manager.h"
#include "tests/client/client_fixture.h"
#include "tests/tools/demo_view_fixture.h"
#include "tests/support/run_kdata.h"

namespace {

struct SpellRow {
    int id;
    std::string name;
    bool namesUnit;
};

// The demo's spell table: row k is spell id k.
std::vector<SpellRow> ReadSpells(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> header;
    std::stringstream h(line);
    for (std::string cell; std::getline(h, cell, '\t');) header.push_back(cell);
    size_t target = header.size();
    for (size_t i = 0; i < header.size(); ++i)
        if (header[i] == "Target") target = i;
    std::vector<SpellRow> rows;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream row(line);
        for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
        if (cells.empty() || cells[0].empty()) continue;
        rows.push_back({int(rows.size()) + 1, cells[0], target < cells.size() && cells[target] == "Unit"});
    }
    return rows;
}

int IdOf(const std::vector<SpellRow>& spells, const std::string& name) {
    for (const SpellRow& s : spells)
        if (s.name == name) return s.id;
    return -1;
}

// What asks for a code, and how: a cast must say whether its missile
// follows a unit (the report names a unit id) or flies to a tile.
struct Wanted {
    std::string why;
    int homing = -1;  // -1: either
    int frames = 1;   // the highest frame the client's drawing reaches, plus one
};

// The made demo data mounted as the client mounts it, with load failures
// collected instead of ending the program.
struct MountedDemo {
    test_support::DemoTree tree{"kestra-projectile-data"};
    std::vector<std::string> fatal;
    FatalLoadHandler previous;

    MountedDemo() {
        previous = SetFatalLoadHandler([this](const std::string& text) { fatal.push_back(text); });
        g_resourceManager.Reset();
        AddSearchDirectory((tree.dir + "/data").c_str());
        AddSearchDirectory((tree.dir + "/data/tree").c_str());
        MountArchive("graphics");
    }
    ~MountedDemo() {
        FreeProjectileRegistry();
        FreeUnitRegistry();
        g_resourceManager.Reset();
        SetFatalLoadHandler(previous);
    }
};

TEST(ProjectileData, EveryCodeTheProgramsAskForHasItsKindAndFrames) {
    MountedDemo demo;
    ASSERT_TRUE(demo.tree.error.empty()) << demo.tree.error;
    std::vector<std::string>& fatal = demo.fatal;
    const auto spells = ReadSpells(std::string(std::getenv("KESTRA_SOURCE_DIR")) + "/data/tables/Spells.txt");
    ASSERT_GE(spells.size(), 29u);
    std::map<int, Wanted> wanted;
    // A cast goes out as 2 x id + 8 and the caster launches that kind.
    for (const SpellRow& s : spells) wanted[2 * s.id + 8] = {"the cast of " + s.name, s.namesUnit ? 1 : 0};
    // Kinds whose drawing walks a fixed frame range.
    const struct {
        int code, frames;
    } reach[] = {{30, 35}, {54, 21}, {56, 8}, {60, 8}, {16, 6}, {24, 6}, {34, 6}, {46, 6}, {20, 6},
                 {48, 5},  {64, 5},  {62, 5}};
    for (const auto& r : reach) wanted[r.code].frames = r.frames;
    // The place effects that go out as 2 x id + 9: the fire ball's blast and
    // the falling cells of a storm or a stream; the view draws the marks of
    // fire, cloud and earth walls on their tiles.
    const struct {
        const char* spell;
        const char* what;
        int frames;
    } places[] = {{"Fire_Ball", "blast", 8},          {"Blizzard", "falling cells", 9}, {"Acid_Stream", "cells", 1},
                  {"Wall_of_Fire", "tile marks", 8}, {"Poison_Cloud", "tile marks", 1}, {"Wall_of_Earth", "tile marks", 1}};
    for (const auto& p : places) {
        const int id = IdOf(spells, p.spell);
        ASSERT_GT(id, 0) << p.spell;
        wanted[2 * id + 9] = {std::string("the ") + p.what + " of " + p.spell, -1, p.frames};
    }
    LoadUnitRegistry();
    for (const auto& k : g_unitKinds)
        if (k && k->Projectile != 0)
            wanted[k->Projectile] = {"the missile of unit kind " + std::to_string(k->ID), 1};
    LoadProjectileRegistry();
    ASSERT_TRUE(fatal.empty()) << fatal[0];

    std::vector<std::string> missing;
    for (const auto& [code, w] : wanted) {
        const std::string name = "kind " + std::to_string(code) + " (" + w.why + ")";
        CProjectileKind* kind = GetProjectileKind(code);
        if (!kind) {
            missing.push_back(name + ": no row");
            continue;
        }
        if (w.homing >= 0 && kind->Homing != w.homing)
            missing.push_back(name + (w.homing ? ": flies to a tile, the report names a unit"
                                               : ": follows a unit, the report names a tile"));
        fatal.clear();
        CGameBitmap* set = kind->GetSprites();
        if (!set || !fatal.empty()) {
            missing.push_back(name + ": " + (fatal.empty() ? std::string("no sprites") : fatal[0]));
            continue;
        }
        const int needed = std::max(w.frames, std::max(kind->Phases, 1) * std::max(kind->RotationPhases, 1));
        if (set->GetFrameCount() < needed)
            missing.push_back(name + ": " + std::to_string(set->GetFrameCount()) + " frames, needs " +
                              std::to_string(needed));
    }
    std::string all;
    for (const std::string& m : missing) all += "\n  " + m;
    EXPECT_TRUE(missing.empty()) << missing.size() << " codes cannot be drawn:" << all;
}

}  // namespace

namespace {

// The client's view with the demo's unit and projectile kinds.
class DemoMissiles : public tools_test::DemoViewTest {
protected:
    DemoMissiles() : DemoViewTest("kestra-demo-missiles") {}
    void SetUp() override {
        DemoViewTest::SetUp();
        if (HasFatalFailure()) return;
        LoadProjectileRegistry();
    }

    MsgEffect& Effect(uint16_t source, uint8_t code, int tx, int ty, uint16_t value) {
        g_effectMessage.command = GM_ReportEffect;
        g_effectMessage.source = source;
        g_effectMessage.effectCode = code;
        g_effectMessage.effectTarget = static_cast<uint16_t>(tx | ty << 8);
        g_effectMessage.value = value;
        return g_effectMessage;
    }

    CProjectile* Shown(int picture) {
        for (auto& [id, e] : view->effects)
            if (e->picture == picture) return e;
        return nullptr;
    }

    // The pixels a projectile's own drawing changes on a plain ground.
    int PixelsDrawn(CProjectile& p) {
        const uint16_t ground = g_pixelFormat.Pack(40, 70, 40);
        golden::Canvas canvas(640, 480, ground);
        p.UpdateScreenPos();
        p.DrawBody(0, 0, 0);
        int n = 0;
        for (int y = 0; y < canvas.Height(); ++y)
            for (int x = 0; x < canvas.Width(); ++x) n += canvas.At(x, y) != ground;
        return n;
    }
};

// An ogre mage's fire ball as the server reports it: the cast (the spell's
// even code) sends the missile from the caster to the tile, the area's own
// odd code stands as the blast there; both are drawn from the demo data.
TEST_F(DemoMissiles, AFireBallShowsItsMissileAndThenItsBlast) {
    ASSERT_FALSE(HasFatalFailure());
    auto* mage = Add(new CUnit, 5);
    mage->picture = 71;
    mage->owner = enemy;
    mage->x = mage->drawX = 9 * 256 + 128;
    mage->y = mage->drawY = 9 * 256 + 128;
    mage->UpdateScreenPos();
    view->HandleEffectReport(Effect(5, 2 * 2 + 8, 16, 9, 0));
    ASSERT_EQ(mage->command, kCmdCast);
    CProjectile* missile = nullptr;
    for (int i = 0; i < 10 && !missile; ++i) {
        mage->Tick();
        missile = Shown(12);
    }
    ASSERT_NE(missile, nullptr) << "the cast launched no missile";
    ASSERT_GT(missile->segmentsLeft, 1);
    missile->Tick();
    EXPECT_GT(missile->remainingX, missile->x) << "it flies toward the tile";
    EXPECT_GT(PixelsDrawn(*missile), 20);

    view->HandleEffectReport(Effect(900, 2 * 2 + 9, 16, 9, 22));
    CProjectile* blast = Shown(13);
    ASSERT_NE(blast, nullptr) << "the blast was taken for a cast";
    for (int i = 0; i < 6; ++i) blast->Tick();
    EXPECT_EQ(blast->x, 16 * 256 + 128);
    EXPECT_GT(PixelsDrawn(*blast), 400) << "a blast wider than a tile";
}

}  // namespace
