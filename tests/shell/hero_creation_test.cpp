// The hero creation screen inside the program's own main window, on the
// demo install kdata makes: opened as the main window opens it, driven by
// the pointer through the main window's input, and the new hero's file,
// written as the main window writes it after OK, read back by `kdata hero
// dump`.
#include <gtest/gtest.h>

#include "campaign/char_create_panels.h"
#include "campaign/char_create_screen.h"
#include "campaign/pre_create_screen.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/font.h"
#include "media/sound.h"
#include "platform/fs.h"
#include <nlohmann/json.hpp>

#include "resources/resource_manager.h"
#include "server/hero_file.h"
#include "resources/text_table.h"
#include "shell/frame_capture.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "tests/media/headless_video.h"
#include "tests/shell/install_fixture.h"
#include "tests/support/run_kdata.h"
#include "tests/world/demo_rules.h"
#include "ui/panels/info_window.h"
#include "ui/toolkit/mission_text.h"

namespace {

using shell::CCharacterProfile;
using shell::CMainWindow;

class HeroCreationInMainWindow : public HeadlessVideo {
protected:
    static void SetUpTestSuite() {
        install_ = new shell_test::SuiteInstall("kestra-hero-creation");
        world_test::LoadDemoRules();
    }
    static void TearDownTestSuite() {
        g_staticData.Clear();
        delete install_;
    }
    void SetUp() override {
        ASSERT_TRUE(install_->ok) << "kdata demo failed";
        previousDir_ = platform::CurrentDirectory();
        platform::SetCurrentDirectory(work_.Path());
        g_resourceManager.Reset();
        AddSearchDirectory((install_->Data()).c_str());
        for (const char* a : {"graphics.res", "main.res", "patch.res", "world.res", "sfx.res", "scenario.res"}) MountArchive(a);
        shell::LoadStartupTables();
        LoadFonts();
        // The hero screens' story text, as the main window loads it for them.
        g_MissionText = CString("#tips6\r\nChoose a school.\r\n#tips7\r\nA school it is.\r\n");
        window_ = std::make_unique<CMainWindow>("-640", "");
        ASSERT_TRUE(Start(window_->screenWidth, window_->screenHeight));
        SetUiMainWindow(window_.get());
        window_->SetInputDevice(device_);
        window_->CreateScreens();
        window_->InitMedia();
    }
    void TearDown() override {
        if (window_) window_->FreeMedia();
        window_.reset();
        SetUiMainWindow(nullptr);
        ReleaseSound();
        g_MissionText = "";
        FreeFonts();
        shell::FreeStartupTables();
        HeadlessVideo::TearDown();
        g_resourceManager.Reset();
        platform::SetCurrentDirectory(previousDir_);
    }
    void Pump() { ASSERT_TRUE(window_->PumpAll()); }
    void Click(int x, int y) {
        device_->Script().Click(x, y);
        Pump();
    }
    void Click(std::pair<int, int> p) { Click(p.first, p.second); }
    static std::pair<int, int> At(const CRect& r) { return {r.left + r.Width() / 2, r.top + r.Height() / 2}; }

    static inline shell_test::SuiteInstall* install_ = nullptr;
    res_test::TempDir work_;
    std::string previousDir_;
    std::unique_ptr<CMainWindow> window_;
};

TEST_F(HeroCreationInMainWindow, ThePlayersChoicesEndInTheNewHerosFile) {
    CMainWindow& w = *window_;
    w.role = NetworkRole::kClient;
    CCharacterProfile& p = w.profile;
    p.ListFiles();
    p.AddNewHero(CCharacterProfile::kMage | CCharacterProfile::kFemale, "Ann");
    p.heroFlags = CCharacterProfile::kMage | CCharacterProfile::kFemale;
    p.ResetAttributes();

    // What the main window's show operation does.
    CCharCreateScreen& screen = *w.heroCreation;
    w.rootScreen->AddChild(&screen);
    screen.Show();
    w.screenFlags |= CCharCreateScreen::kScreenFlag;
    ASSERT_TRUE(screen.IsActive());
    EXPECT_EQ(w.infoWindow->GetParent(), &screen);
    EXPECT_EQ(screen.PortraitList(CCharCreateScreen::kFemaleMage), (std::vector<uint16_t>{2, 3}));  // the demo's npc.reg

    const CRect origin = screen.ScreenRect();
    auto on = [&](std::pair<int, int> q) { return std::pair<int, int>{origin.left + q.first, origin.top + q.second}; };
    Click(on(At(CChrGenButtonsPanel::kButtonRects[CChrGenButtonsPanel::kReset])));
    for (int i = 0; i < 5; ++i) Click(on(At(CChrGenStatsPanel::RowRect(0, CChrGenStatsPanel::kPartMinus))));
    for (int i = 0; i < 6; ++i) Click(on(At(CChrGenStatsPanel::RowRect(2, CChrGenStatsPanel::kPartPlus))));
    const auto& earth = CChrGenSkillPanel::kChoiceTable[1][3];
    Click(on({earth.x + earth.width / 2, earth.y + earth.height / 2}));
    // The info window's right arrow tells the root screen.
    static_cast<IUiMainWindow&>(w).SendToRoot(platform::UM_NEXT_PORTRAIT, 0, 0);
    EXPECT_EQ(screen.Portrait(), 3);
    EXPECT_EQ(p.attributes, (std::array<int32_t, 4>{20, 25, 31, 25}));
    EXPECT_EQ(p.startingSkill, 4);

    if (const char* frames = std::getenv("KESTRA_HERO_FRAME")) {
        screen.Update();
        std::string error;
        EXPECT_TRUE(shell::SavePresentedFrame(frames, error)) << error;
    }
    Click(on(At(CChrGenButtonsPanel::kButtonRects[CChrGenButtonsPanel::kOk])));
    EXPECT_FALSE(screen.IsShown());
    EXPECT_EQ(screen.GetResult(), int32_t(platform::UM_OK));
    EXPECT_NE(w.infoWindow->GetParent(), &screen);
    // What the main window does with OK in network play.
    p.stateFlags |= CCharacterProfile::kStateFinished;
    p.WriteNewHeroFile();

    const std::string file = p.fileNames.back();
    const auto dump = test_support::RunKdata(work_.Path(), {"hero", "dump", work_.Path() + "/" + file});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const auto hero = nlohmann::json::parse(dump.out);
    EXPECT_EQ(hero["header"]["name"], "Ann");
    EXPECT_EQ(hero["header"]["mage"], true);
    EXPECT_EQ(hero["header"]["female"], true);
    EXPECT_EQ(hero["header"]["picture"], 3);
    EXPECT_EQ(hero["header"]["skillByte"], 4);
    // The file keeps the attributes as differences from the template.
    HeroStatistics expected;
    StoreHeroAttributeValues(uint8_t(p.heroFlags), {20, 25, 31, 25}, expected);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(hero["statistics"]["attributes"][i], expected.attributeDifference[i]) << i;
}

// A network player's new hero: the pre-creation starts unnamed at the
// records' level, the creation shows the hero being made as a portrait
// (even after the player chose the text view in a mission), and Back from
// the creation finds the picture and level chosen before.
TEST_F(HeroCreationInMainWindow, BackFromTheCreationKeepsThePreCreationsChoices) {
    CMainWindow& w = *window_;
    w.role = NetworkRole::kClient;
    CCharacterProfile& p = w.profile;
    p.ListFiles();
    p.AddNewHero(0, nullptr);
    p.heroName = "Old|Clan";
    p.heroFlags = 0;
    w.records.SetLevel(2);
    w.infoWindow->OnMessage(platform::UM_TOGGLE_INFO_MODE, 0, 0);
    ASSERT_EQ(w.infoWindow->IsOpen(), 0);

    w.ShowHeroScreens();
    CPreCreateScreen& pre = *w.preCreation;
    ASSERT_TRUE(pre.IsShown());
    EXPECT_EQ(pre.NameField()->Text(), "") << "a network hero starts unnamed";
    EXPECT_EQ(pre.GetLevel(), 2);
    EXPECT_EQ(pre.HeroIndex(), 0);

    const CRect origin = pre.ScreenRect();
    const CRect& mage = CPreCreateScreen::kHeroRects[2];
    Click(origin.left + mage.left + mage.Width() / 2, origin.top + mage.top + mage.Height() / 2);
    const CRect& easy = CPreCreateScreen::kLevelRects[0];
    Click(origin.left + easy.left + easy.Width() / 2, origin.top + easy.top + easy.Height() / 2);
    device_->Script().Text("Ann");
    device_->Script().Key(platform::VK_RETURN);
    Pump();
    ASSERT_FALSE(pre.IsShown());
    ASSERT_TRUE(w.heroCreation->IsShown());
    EXPECT_EQ(p.heroFlags, uint32_t{CCharacterProfile::kMage | CCharacterProfile::kFemale});
    EXPECT_EQ(w.infoWindow->IsOpen(), 1) << "the creation shows the portrait";
    ASSERT_NE(w.gameView->ownHero, nullptr);
    EXPECT_EQ(w.gameView->ownHero->selected, 1);
    EXPECT_EQ(w.gameView->firstSelected, w.gameView->ownHero);

    w.heroCreation->OnMessage(platform::UM_CANCEL, 0, 0);
    Pump();
    ASSERT_TRUE(pre.IsShown());
    EXPECT_EQ(pre.HeroIndex(), 2) << "the female mage chosen before";
    EXPECT_EQ(pre.GetHeroClassCode(), 3);
    EXPECT_EQ(pre.GetLevel(), 0);
}

// In single player the pre-creation gets the profile's name.
TEST_F(HeroCreationInMainWindow, TheSinglePlayersPreCreationShowsTheProfilesName) {
    CMainWindow& w = *window_;
    w.role = NetworkRole::kSinglePlayer;
    w.profile.heroName = "Ann";
    w.profile.heroFlags = CCharacterProfile::kMage;
    w.ShowHeroScreens();
    ASSERT_TRUE(w.preCreation->IsShown());
    EXPECT_EQ(w.preCreation->NameField()->Text(), "Ann");
    EXPECT_EQ(w.preCreation->GetHeroClassCode(), 1) << "the male mage";
}

}  // namespace
