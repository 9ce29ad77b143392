// The frame pump against a game server in this process, on the manual
// clock: the mission loop's ticks and their pause under a dialog, the
// dedicated-server loop's map rotation, and when a pass asks to run again.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/view/game_view.h"
#include "media/mouse_pointer.h"
#include "media/video.h"
#include "platform/message_loop.h"
#include "platform/video.h"
#include "server/game_server.h"
#include "server/server_config.h"
#include "services/server_services.h"
#include "shell/main_window.h"
#include "ui/panels/minimap_panel.h"
#include "tests/shell/server_window_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using shell::CMainWindow;

// The dedicated server's console screen as far as the loop sees it.
class ConsoleScreen : public CVisualObject {
public:
    ConsoleScreen() : CVisualObject(1, 0, 0, 640, 480, nullptr) {}
    int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
        if (msg == platform::UM_OK) ++closes;
        return CVisualObject::OnMessage(msg, wParam, lParam);
    }
    int closes = 0;
};

class FramePumpTest : public shell_test::ServerWindowTest {
protected:
    // A mission of this program's own server in a role, the clock started.
    void StartMission(NetworkRole role) {
        CMainWindow& w = *window_;
        w.role = role;
        w.gameRunning = 1;
        w.ShowMissionScreen();
        w.SetGameSpeed(4);
    }
};

TEST_F(FramePumpTest, TheMissionLoopRunsEachDueTickAndWaitsForTheNext) {
    StartMission(NetworkRole::kSinglePlayer);
    CMainWindow& w = *window_;
    const uint64_t start = w.Now();
    EXPECT_EQ(w.OnIdle(), start + 62) << "unfocused, the next tick is all the pass waits for";
    EXPECT_EQ(server->CurrentTick(), 0);
    clock.Advance(62);
    w.OnIdle();
    EXPECT_EQ(server->CurrentTick(), 1);
    // The first tick re-anchored the clock: the next comes two periods on.
    clock.Advance(61);
    w.OnIdle();
    EXPECT_EQ(server->CurrentTick(), 1);
    clock.Advance(63);
    w.OnIdle();
    EXPECT_EQ(server->CurrentTick(), 2);
}

TEST_F(FramePumpTest, ADialogStopsASinglePlayerMissionButNotAHostedOne) {
    for (NetworkRole role : {NetworkRole::kSinglePlayer, NetworkRole::kHost}) {
        SCOPED_TRACE(role);
        StartMission(role);
        CMainWindow& w = *window_;
        w.screenFlags |= shell::kFlagDialog;
        const int32_t before = server->CurrentTick();
        clock.Advance(62 * 4);
        w.OnIdle();
        EXPECT_EQ(server->CurrentTick() > before, role == NetworkRole::kHost);
    }
}

// The rotation changes the map under the running server: the console
// screen stays (closing it would destroy the server and drop the players).
TEST_F(FramePumpTest, TheServerLoopRotatesTheMapInPlaceWhenItsHoursAreUp) {
    CMainWindow& w = *window_;
    ConsoleScreen console;
    w.serverConsole = &console;
    w.role = NetworkRole::kServer;
    w.gameRunning = 1;
    GameServer* const running = g_gameServer;
    g_serverSettings.mapNames = {"demo_small.alm", "demo_small.alm"};
    g_serverSettings.mapPeriods = {1, ServerSettings::kNoPeriod};
    w.SetGameSpeed(4);
    ServerFields().segment = 57600;
    clock.Advance(62 * 3);
    w.OnIdle();
    EXPECT_EQ(g_serverSettings.mapIndex, 1);
    EXPECT_EQ(console.closes, 0) << "the console screen stays";
    EXPECT_EQ(g_gameServer, running);
    EXPECT_EQ(server->mapLoaded, 1);
    EXPECT_EQ(w.mapName, "demo_small.alm");
    const std::vector<std::string> log = services.LogLines();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Loaded map \"demo_small.alm\""), 2);
    EXPECT_EQ(server->CurrentTick(), 0) << "the pass stops at the rotation";
    // The next entry has no limit: it stays.
    for (int i = 0; i < 20; ++i) {
        clock.Advance(62);
        w.OnIdle();
    }
    EXPECT_EQ(g_serverSettings.mapIndex, 1);
    EXPECT_GT(server->CurrentTick(), 10) << "the new map runs";
    w.serverConsole = nullptr;
}

TEST_F(FramePumpTest, ARotationToAMissingMapIsLoggedAndEndsTheSession) {
    CMainWindow& w = *window_;
    w.role = NetworkRole::kServer;
    w.gameRunning = 1;
    g_serverSettings.mapNames = {"demo_small.alm", "missing.alm"};
    g_serverSettings.mapPeriods = {1, ServerSettings::kNoPeriod};
    w.SetGameSpeed(4);
    ServerFields().segment = 57600;
    LogCapture log(platform::LogLevel::Warning);
    clock.Advance(62 * 3);
    w.OnIdle();
    EXPECT_TRUE(log.Has("missing.alm: the next map is missing or damaged")) << testing::PrintToString(log.lines);
    EXPECT_EQ(server->mapLoaded, 0);
}

// The minimap redraws at once when told the view scrolled; a pointer resting
// at an edge the view cannot pass must not make it redraw every frame.
TEST_F(FramePumpTest, EdgeScrollTellsTheMiniMapOnlyWhenTheViewMoves) {
    StartMission(NetworkRole::kSinglePlayer);
    CMainWindow& w = *window_;
    ASSERT_TRUE(w.gameView && w.miniMap);
    CGameView& view = *w.gameView;
    view.mapWidth = view.mapHeight = 100;
    view.viewTilesW = view.viewTilesH = 10;
    const int32_t right = w.screenWidth - 1, bottom = w.screenHeight - 1;
    const struct {
        int32_t x, y, scroll;
        bool told;
    } cases[] = {
        {0, 0, 40, true},                           // scrolls up and left
        {0, 0, view.MinScrollX(), false},           // already at the top left
        {right, bottom, 40, true},                  // scrolls down and right
        {right, bottom, view.MaxScrollX(), false},  // already at the bottom right
        {0, 240, view.MinScrollX(), false},         // left edge, the view at its left
        {200, 200, 40, false},                      // no edge
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " from " << c.scroll);
        view.scrollX = view.scrollY = c.scroll;
        view.pendingScrollX = view.pendingScrollY = 0;
        g_directDraw->WarpCursor(c.x, c.y);
        g_mousePointer.MoveTo(c.x, c.y);
        // A draw marks the minimap drawn now; a scroll notice marks it due.
        view.tickCount = 1000;
        w.miniMap->OnMessage(1027, reinterpret_cast<uintptr_t>(&view), 0);
        w.miniMap->Draw();
        ASSERT_EQ(w.miniMap->LastDrawTick(), 1000);
        w.OnIdle();
        EXPECT_EQ(w.miniMap->LastDrawTick() == -100, c.told);
    }
}

TEST_F(FramePumpTest, ClosingTheWindowStopsTheClock) {
    StartMission(NetworkRole::kSinglePlayer);
    CMainWindow& w = *window_;
    w.PostMessage(platform::WM_CLOSE, 0, 0);
    EXPECT_EQ(platform::RunMessageLoop(w, [&] { return w.OnIdle(); }), 0);
    EXPECT_FALSE(w.clock.Running());
    EXPECT_EQ(w.gameRunning, 0);
}

}  // namespace
