// The whole program in this process: every table start-up makes is there
// once start-up is done and still there in a mission, none freed by a later
// load (the lens, made first, outlived the item names' load); and a lens
// reported on a tile beside the hero bends the ground under it in the next
// frame, seen in the frames the play script writes.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/objects/projectile.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/cursors.h"
#include "media/font.h"
#include "media/interface_pictures.h"
#include "media/lens_table.h"
#include "media/sfx_registry.h"
#include "media/text_colors.h"
#include "media/unit_registry.h"
#include "media/video.h"
#include "net/messages.h"
#include "resources/game_tables.h"
#include "resources/static_data.h"
#include "resources/text_table.h"
#include "tests/shell/in_process_play.h"
#include "tests/support/play_frames.h"

namespace {

namespace fs = std::filesystem;

// The start-up tables that are not there, by name.
std::string MissingStartupTables() {
    std::string missing;
    const auto need = [&](bool there, const std::string& what) {
        if (!there) missing += (missing.empty() ? "" : ", ") + what;
    };
    need(g_lensTable != nullptr, "the lens");
    need(g_materialPaths.size() == 16, "the material folders");
    for (const TextTableFile& f : kTextTableFiles) need(f.table->IsLoaded(), f.fileName);
    need(g_staticData.IsLoaded(), "the rule tables");
    need(!g_itemNames.empty() && !g_itemTemplates.empty(), "the item names");
    need(g_font1 && g_font2 && g_font3 && g_font4, "the fonts");
    need(g_GoldAlphaPalette && g_BrownAlphaPalette, "the text palettes");
    need(!g_shadeTable.empty(), "the shade table");
    for (int i = 0; i < kGameCursorCount; ++i) need(GameCursorGlobal(i) != nullptr, GameCursor(i).file);
    need(g_pCrystalR && g_pCrystalL, "the interface pictures");
    need(!g_unitKinds.empty(), "the unit registry");
    need(!g_soundEffects.empty(), "the sound effects");
    return missing;
}

constexpr const char* kScript =
    "until screen CMainMenuScreen\n"
    "click 336 160\n"
    "until flags 1 20000\n"
    "wait 1000\n"
    // The traveller's talk goes.
    "click 397 368\n"
    "wait 300\n"
    "frame plain\n"
    "wait 60\n"
    "frame lens\n"
    "quit\n";

TEST(LensPlayTest, ALensReportedInAMissionBendsTheGroundUnderIt) {
    shell_test::SuiteInstall install("kestra-lens-play");
    ASSERT_TRUE(install.ok) << "kdata demo failed";
    const std::string frames = install.root + "/frames";
    std::string missingAtStart = "not looked at", missingInMission = "not looked at";
    bool reported = false;
    int lensX = 0, lensY = 0;  // on the screen
    const shell_test::InProcessPlay run = shell_test::PlayInProcess(
        install, {"-800"}, "lens", kScript, frames, [&](shell::CMainWindow&) { missingAtStart = MissingStartupTables(); },
        [&](shell::CMainWindow& w) {
            CGameView* view = w.gameView;
            if (reported || !view || !view->ownHero || !fs::exists(frames + "/plain.png")) return;
            reported = true;
            missingInMission = MissingStartupTables();
            // Two tiles right of the hero, as the server reports a place effect.
            MsgEffect m;
            m.effectCode = 7;
            m.effectTarget = uint16_t((view->ownHero->tileY << 8) | (view->ownHero->tileX + 2));
            m.value = 5000;
            view->HandleEffectReport(m);
            for (const auto& [id, p] : view->effects)
                if (p->picture == 7) {
                    lensX = view->GetRect().left + p->pixelX;
                    lensY = view->GetRect().top + p->pixelY - p->altitude - p->elevation;
                }
        });

    EXPECT_EQ(run.exit, 0);
    ASSERT_EQ(run.status, shell::PlayStatus::Passed) << run.failure;
    EXPECT_EQ(missingAtStart, "") << "after start-up";
    EXPECT_EQ(missingInMission, "") << "in the mission";
    EXPECT_EQ(g_lensTable, nullptr) << "shutdown freed the lens";
    ASSERT_TRUE(reported);
    ASSERT_GT(lensX, 20) << "the lens was placed";
    ASSERT_GT(lensY, 20);

    std::string readError;
    const std::vector<uint8_t> plain = test_support::ReadFrame(frames + "/plain.png", readError);
    const std::vector<uint8_t> lens = test_support::ReadFrame(frames + "/lens.png", readError);
    ASSERT_FALSE(plain.empty() || lens.empty()) << readError;
    const int width = 800;
    const auto area = [&](const std::vector<uint8_t>& frame, int half) {
        return test_support::Area(frame, lensX - half, lensY - half, lensX + half, lensY + half, width);
    };
    // Inside the lens's radius the ground is moved outward; it reaches 20
    // pixels, and nothing else there changed in the 60 ms between.
    EXPECT_GT(test_support::Differing(area(plain, 12), area(lens, 12)), 60u);
    EXPECT_EQ(test_support::Differing(area(plain, 40), area(lens, 40)) -
                  test_support::Differing(area(plain, 20), area(lens, 20)),
              0u);
}

}  // namespace
