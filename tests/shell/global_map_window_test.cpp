// The campaign map in the main window over the demo install and the campaign
// library: after mission 10 is won the map offers the vorun town, a click
// near it travels the road there, and the arrival closes the map, enters the
// town in the library and asks the main window to start it. Its frames are
// kept in the build tree for a person to look at.
#include <gtest/gtest.h>

#include <filesystem>

#include "campaign/global_map_screen.h"
#include "media/font.h"
#include "media/mouse_pointer.h"
#include "media/sound.h"
#include "media/text_colors.h"
#include "platform/clock.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "shell/main_window.h"
#include "shell/scenario_binding.h"
#include "tests/media/headless_video.h"
#include "tests/shell/install_fixture.h"

namespace {

using shell::CMainWindow;

MapPoint PointOf(const CScenarioLocation* l) { return {l->GetRect()->left, l->GetRect()->top}; }

// The main window's root screen, as far as this test listens to it.
class Listener : public CVisualObject {
public:
    Listener() : CVisualObject(0, 0, 0, 640, 480, nullptr) {}
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
        if (msg == platform::UM_ENTER_LOCATION) ++enterLocation;
        return CVisualObject::OnMessage(msg, wParam, lParam);
    }
    int enterLocation = 0;
};

class GlobalMapWindowTest : public HeadlessVideo {
protected:
    static void SetUpTestSuite() { install_ = new shell_test::SuiteInstall("kestra-global-map"); }
    static void TearDownTestSuite() {
        delete install_;
        install_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(install_->ok) << "kdata demo failed";
        g_resourceManager.Reset();
        AddSearchDirectory(install_->Data().c_str());
        for (const char* a : {"graphics.res", "main.res", "patch.res", "world.res", "sfx.res"}) MountArchive(a);
        oldClock_ = platform::SetClock(&clock_);
        clock_.Set(10000);
        window_ = std::make_unique<CMainWindow>("-640", "");
        ASSERT_TRUE(Start(640, 480));
        SetUiMainWindow(window_.get());
        window_->SetInputDevice(device_);
        window_->CreateScreens();
        LoadFonts();
        BuildTextColours();
        window_->InitMedia();
        library_ = shell::ScenarioLibrary::Bind();
        ASSERT_TRUE(library_);
        window_->scenario = &library_->Functions();
        window_->globalMap->SetScenario(window_->scenario);
        CGlobalMapScreen::ResetRedrawClock();
        frames_ = std::filesystem::current_path() / "global-map-frames";
        std::filesystem::create_directories(frames_);
    }
    void TearDown() override {
        if (window_) {
            window_->globalMap->SetScenario(nullptr);
            window_->scenario = nullptr;
            if (window_->rootScreen) window_->rootScreen->RemoveChild(&listener_);
            window_->FreeMedia();
        }
        window_.reset();
        library_.reset();
        SetUiMainWindow(nullptr);
        FreeFonts();
        ReleaseSound();
        HeadlessVideo::TearDown();
        platform::SetClock(oldClock_ == &platform::SystemClock() ? nullptr : oldClock_);
        g_resourceManager.Reset();
    }
    // What the main window does before it shows the map: the hero where he
    // left, the regular map, the screen attached and shown.
    void ShowMap(MapPoint leftAt, int humanTown = 0) {
        CMainWindow& w = *window_;
        w.rootScreen->AddChild(&listener_);
        w.globalMap->SetHeroPosition(leftAt);
        w.globalMap->m_bHumanTown = humanTown;
        w.rootScreen->AddChild(w.globalMap);
        w.globalMap->Show();
        w.screenFlags = shell::kFlagGlobalMap;
    }
    // One redraw's worth of time, and the pump's messages.
    void Frame() {
        clock_.Advance(CGlobalMapScreen::kRedrawMs);
        static_cast<IUiMainWindow&>(*window_).SendToRoot(platform::UM_FRAME, 0, 0);
        // The main window handles the arrival itself, so it is counted as it
        // leaves the queue.
        for (;;) {
            const auto waiting = window_->Queue().Peek();
            if (!waiting.empty() && waiting.front().message == platform::UM_ENTER_LOCATION) ++listener_.enterLocation;
            if (window_->PumpOneMessage() != platform::PumpResult::Handled) break;
        }
    }
    void Keep(const char* name) {
        std::string error;
        EXPECT_TRUE(window_->SaveFrame((frames_ / (std::string(name) + ".png")).string(), error)) << error;
    }

    static inline shell_test::SuiteInstall* install_ = nullptr;
    std::unique_ptr<CMainWindow> window_;
    std::unique_ptr<shell::ScenarioLibrary> library_;
    platform::ManualClock clock_;
    platform::Clock* oldClock_ = nullptr;
    Listener listener_;
    std::filesystem::path frames_;
};

TEST_F(GlobalMapWindowTest, AfterMissionTenTheMapTravelsToTheVorunTownAndEntersIt) {
    const shell::ScenarioFunctions& f = library_->Functions();
    f.ScenarioNewGame();
    const MapPoint start = PointOf(f.ScenarioGetCurrentLocation());
    f.ScenarioLeaveLocation(nullptr);  // mission 10 won: the vorun town opens
    const ScenarioLocationList* offered = f.ScenarioGetAvailableLocations();
    const CScenarioLocation* town = nullptr;
    for (int32_t i = 0; i < offered->count; ++i)
        if (offered->items[i]->type == SCENARIO_LOCATION_TOWN) town = offered->items[i];
    ASSERT_NE(town, nullptr);
    const MapPoint target = PointOf(town);

    ShowMap(start);
    CGlobalMapScreen& map = *window_->globalMap;
    g_mousePointer.MoveTo(target.x + 3, target.y + 2);
    window_->WindowProc(platform::WM_MOUSEMOVE, 0, platform::MakePointParam(target.x + 3, target.y + 2));
    Frame();
    EXPECT_EQ(map.TargetPosition(), target);
    ASSERT_FALSE(map.Route().empty());
    EXPECT_EQ(map.Route().front(), start);
    EXPECT_EQ(map.Route().back(), target);
    EXPECT_FALSE(map.Title().empty());
    Keep("global-map-standing");

    window_->WindowProc(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::MakePointParam(target.x, target.y));
    window_->WindowProc(platform::WM_LBUTTONUP, 0, platform::MakePointParam(target.x, target.y));
    Frame();
    Frame();
    EXPECT_NE(map.TravelStep(), 0);
    Keep("global-map-travelling");
    for (int n = 0; n < 200 && map.IsShown(); ++n) Frame();
    EXPECT_FALSE(map.IsShown());
    EXPECT_EQ(map.HeroPosition(), target);
    EXPECT_EQ(listener_.enterLocation, 1);
    const CScenarioLocation* now = f.ScenarioGetCurrentLocation();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->type, SCENARIO_LOCATION_TOWN);
    EXPECT_EQ(now->id, town->id);
}

TEST_F(GlobalMapWindowTest, FromTheHumanTownTheHarbourMapSailsToTheFirstOfferedLocation) {
    const shell::ScenarioFunctions& f = library_->Functions();
    f.ScenarioNewGame();
    f.ScenarioLeaveLocation(nullptr);
    const CScenarioLocation* first = f.ScenarioGetAvailableLocations()->items[0];
    ShowMap(MapPoint{215, 234}, 1);
    CGlobalMapScreen& map = *window_->globalMap;
    Frame();
    EXPECT_EQ(map.TargetPosition(), PointOf(first));
    EXPECT_FALSE(map.Route().empty());
    Keep("global-map-harbour");
    for (int n = 0; n < 200 && map.IsShown(); ++n) Frame();
    EXPECT_EQ(listener_.enterLocation, 1);
    EXPECT_EQ(f.ScenarioGetCurrentLocation()->id, first->id);
}

}  // namespace
