// The pre-creation, hero loader, town, inn and shop screens of every style load their art from the demo data
// the built kdata makes, through their own loaders: a picture the screens
// build from a pattern and a frame count (a banner's frames, a taverner's
// series, one of the townspeople's randomly placed sets) is asked for exactly
// as the game asks, and every miss is named.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "campaign/hero_loader_screen.h"
#include "campaign/inn_panels.h"
#include "campaign/pre_create_screen.h"
#include "campaign/shop_keeper.h"
#include "campaign/shop_panels.h"
#include "campaign/shop_screen.h"
#include "campaign/town_screen.h"
#include "resources/random.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "resources/text_table.h"
#include "shell/core/scenario_functions.h"
#include "tests/support/run_kdata.h"
#include "tests/ui/dialog_fixture.h"

namespace {

const char* const kArchives[] = {"graphics", "main", "patch", "world",    "music",
                                 "video",    "sfx",  "movies", "scenario", "speech"};

class ScreenArtData : public ui_test::DialogTest {
protected:
    static void SetUpTestSuite() { tree_ = std::make_unique<test_support::DemoTree>("kestra-screen-art"); }
    static void TearDownTestSuite() { tree_.reset(); }
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_EQ(tree_->error, "");
        previous_ = SetFatalLoadHandler([this](const std::string& text) { fatal_.push_back(text); });
        AddSearchDirectory((tree_->dir + "/data").c_str());
        for (const char* a : kArchives)
            if (platform::Probe(tree_->dir + "/data/" + a + ".res") == platform::PathKind::File) MountArchive(a);
    }
    void TearDown() override {
        SetFatalLoadHandler(previous_);
        DialogTest::TearDown();
    }
    // Every miss once, in the order met.
    std::string Misses() const {
        std::string out;
        std::vector<std::string> seen;
        for (const std::string& f : fatal_) {
            if (std::find(seen.begin(), seen.end(), f) != seen.end()) continue;
            seen.push_back(f);
            out += "\n  " + f;
        }
        return out;
    }

    static inline std::unique_ptr<test_support::DemoTree> tree_;
    FatalLoadHandler previous_;
    std::vector<std::string> fatal_;
};

TEST_F(ScreenArtData, EveryTownStyleLoadsItsArtForEveryPlacingOfItsPeople) {
    shell::ScenarioFunctions functions{};
    functions.ScenarioGetVar = [](int32_t) { return 0; };
    CTownScreen::SetScenario(&functions);
    for (int style = 0; style < 3; ++style) {
        std::unique_ptr<CTownScreen> town;
        const CRect rect{0, 0, CTownScreen::kWidth, CTownScreen::kHeight};
        if (style == 0) town = std::make_unique<CTownScreen>(CTownScreen::kScreenId, rect);
        else if (style == 1) town = std::make_unique<CVorunTownScreen>(CTownScreen::kScreenId, rect);
        else town = std::make_unique<CDruidTownScreen>(CTownScreen::kScreenId, rect);
        // The horses, women and dervish stand at one of a few places, each
        // with sets of its own: enough visits to meet every place.
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            SeedRandomWith(seed);
            town->LoadArt();
        }
        town->LoadSounds();
    }
    CTownScreen::SetScenario(nullptr);
    EXPECT_TRUE(fatal_.empty()) << "town art the demo data lacks:" << Misses();
}

TEST_F(ScreenArtData, EveryInnStyleLoadsItsRoomSeriesTalkAndStatistics) {
    const CRect rect{0, 0, 320, 320};
    std::vector<std::unique_ptr<CInnHirePanel>> rooms;
    rooms.push_back(std::make_unique<CInnHirePanel>(1, rect, nullptr));
    rooms.push_back(std::make_unique<CVorunInnHirePanel>(1, rect, nullptr));
    rooms.push_back(std::make_unique<CDruidInnHirePanel>(1, rect, nullptr));
    for (auto& room : rooms) {
        room->LoadArt();
        room->LoadSequences();
    }
    CInnTalkPanel talk(2, 0, 0, 320, 160, nullptr);
    talk.LoadArt();
    CInnStatsPanel stats(3, rect, nullptr);
    stats.LoadArt();
    // The quest kinds' pictures load in network inns only.
    for (int k = 1; k <= inn_art::kQuestKinds; ++k) {
        char name[96];
        std::snprintf(name, sizeof name, inn_art::kQuestKind, k);
        CBmp64k picture(name);
    }
    EXPECT_TRUE(fatal_.empty()) << "inn art the demo data lacks:" << Misses();
}

TEST_F(ScreenArtData, EveryShopStyleLoadsItsKeeperShelvesAndButtons) {
    const CRect rect{0, 0, 640, 480};
    // Made as the main window makes them: a child of the root, which frees them.
    for (CShopScreen* shop : std::initializer_list<CShopScreen*>{new CShopScreen(CShopScreen::kScreenId, rect), new CVorunShopScreen(CShopScreen::kScreenId, rect),
                              new CDruidShopScreen(CShopScreen::kScreenId, rect)}) {
        SCOPED_TRACE(shop->GetStyleFolder());
        root.AddChild(shop);
        shop->OnCreate();
        shop->LoadArt();
        ASSERT_TRUE(shop->KeeperView() && shop->Menu() && shop->ShelfPanel() && shop->CounterPanel());
        CShopKeeperView& keeper = *shop->KeeperView();
        keeper.LoadArt();
        keeper.LoadYes();
        keeper.LoadNo();
        // The idle pose steps on until its end, as the keeper's drawing does
        // (a styled keeper shows its rest picture while it stands still).
        for (int i = 0; i < CShopKeeperView::kIdleEnd; ++i) keeper.NextIdleFrame();
        for (int a = 0; a < CShopKeeperView::kShelves; ++a) keeper.LoadHighlight(a);
        shop->Menu()->LoadArt();
        shop->ShelfPanel()->LoadArt();
        shop->CounterPanel()->LoadArt();
        shop->LoadSounds();
    }
    EXPECT_TRUE(fatal_.empty()) << "shop art the demo data lacks:" << Misses();
}

// The keepers hint their shelves by fixed lines of the main text: each line
// names what its shelf shows (the town's shelf rows: the human shop keeps its
// weapons on shelf 1, the vorun forge on shelf 3); the shelf panel's arrows
// and the counter by theirs.
TEST_F(ScreenArtData, TheShelvesHintsNameTheirOwnShelves) {
    CTextTable main;
    main.Load("main\\text\\main.txt");
    const struct {
        const char* style;
        int firstLine;
        const char* shelves[4];
    } styles[] = {
        {"human", 62, {"armour", "weapons", "magic", "potions"}},
        {"druid", 274, {"armour", "magic", "potions", "elven"}},
        {"vorun", 278, {"armour", "magic", "potions", "weapons"}},
    };
    for (const auto& s : styles)
        for (int a = 0; a < 4; ++a) {
            std::string hint = main.GetLine(s.firstLine + a);
            for (char& c : hint) c = char(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_NE(hint.find(s.shelves[a]), std::string::npos)
                << s.style << " shelf " << a << " (" << s.shelves[a] << ") is hinted \"" << main.GetLine(s.firstLine + a)
                << "\"";
        }
    const std::pair<int, const char*> places[] = {{56, "shelf up"}, {57, "shelf down"}, {59, "counter"}, {60, "shelf"}};
    for (const auto& [line, words] : places) EXPECT_NE(std::string(main.GetLine(line)).find(words), std::string::npos) << line;
}

TEST_F(ScreenArtData, ThePreCreationScreenLoadsItsHeroesLevelsAndTorches) {
    auto* screen = new CPreCreateScreen(CPreCreateScreen::kScreenId, CRect{0, 0, 640, 480});
    root.AddChild(screen);
    screen->OnCreate();
    screen->Show();
    EXPECT_TRUE(fatal_.empty()) << "pre-creation art the demo data lacks:" << Misses();
}

TEST_F(ScreenArtData, TheHeroLoaderLoadsItsPanelsArt) {
    CHeroLoaderStatsPanel stats(1, 0, 0, 160, 480, nullptr);
    CHeroLoaderButtonsPanel buttons(2, 0, 0, 640, 80, nullptr);
    CHeroLoaderListPanel list(3, 0, 0, 320, 400, nullptr);
    stats.LoadArt();
    buttons.LoadArt();
    list.LoadArt();
    EXPECT_TRUE(fatal_.empty()) << "hero loader art the demo data lacks:" << Misses();
}

}  // namespace
