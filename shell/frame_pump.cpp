// The frame pump: all game work runs on the main thread in one pass per
// empty queue. A pass never sleeps; it says when the next one is due (the
// next tick, the next frame, a network poll), and the message loop waits
// until then or until input or a post arrives.
#include <algorithm>
#include <cstdlib>

#include "client/view/game_view.h"
#include "media/mouse_pointer.h"
#include "media/screenshot.h"
#include "media/video.h"
#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/message_loop.h"
#include "platform/messages.h"
#include "server/game_server.h"
#include "server/server_config.h"
#include "server/server_log.h"
#include "server/server_loop.h"
#include "services/server_services.h"
#include "shell/main_window.h"
#include "shell/screens/credits_screen.h"
#include "ui/panels/minimap_panel.h"

namespace shell {

namespace {

// How often the menus look for network traffic while a game runs or a
// connection is open: nothing wakes the loop when a segment arrives.
constexpr uint64_t kNetPollMs = 10;
constexpr uint32_t kKeepAliveMs = 1000;

uint64_t Earliest(uint64_t a, uint64_t b) { return std::min(a, b); }

}  // namespace

void CMainWindow::SendToRoot(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (rootScreen) rootScreen->OnMessage(message, wParam, lParam);
}

void CMainWindow::SendFrame() {
    SendToRoot(platform::UM_FRAME);
    ++framesSent_;
}

uint32_t CMainWindow::FramePeriodMs() const {
    // The credits move a pixel a frame at their own pace.
    return (screenFlags & kFlagCredits) ? CCreditsScreen::kFrameMs : kMenuFrameMs;
}

void CMainWindow::SendFrameWhenDue() {
    if (!focus) return;
    const uint64_t now = Now();
    if (now < nextFrameAt_) return;
    SendFrame();
    // Each frame is due a period after the last one was due, not after it
    // was sent, so passes that come late do not slow the frames; after a
    // stall the next one is a period away rather than a burst.
    const uint64_t period = FramePeriodMs();
    nextFrameAt_ = now - nextFrameAt_ < period ? nextFrameAt_ + period : now + period;
}

void CMainWindow::UpdatePointer() { g_mousePointer.Update(); }

int CMainWindow::SetGameSpeed(int32_t speed) {
    speed = std::clamp(speed, 0, platform::GameClock::kSpeeds - 1);
    const bool changed = speed != settings.view.gameSpeed;
    settings.view.gameSpeed = speed;
    clock.SetSpeed(speed, Now());
    return changed ? 1 : 0;
}

uint64_t CMainWindow::OnIdle() {
    if (destroyed_) return platform::MessageWindow::kNoDeadline;
    uint64_t next = platform::MessageWindow::kNoDeadline;
    const PassLoop loop = ChoosePassLoop(role, g_gameServer != nullptr, screenFlags, gameRunning != 0, singleStep != 0);
    switch (loop) {
        case PassLoop::Server:
        case PassLoop::Client:
        case PassLoop::SingleStep:
        case PassLoop::Mission:
            try {
                if (loop == PassLoop::Server) RunServerLoop();
                else if (loop == PassLoop::Client) RunClientLoop();
                else if (loop == PassLoop::SingleStep) RunSingleStep();
                else RunMissionLoop();
            } catch (...) {
                // The desktop gets its display mode back before the program ends.
                SetWindowedMode();
                throw;
            }
            if (loop == PassLoop::SingleStep) next = platform::kRunNow;
            else if (loop == PassLoop::Client || (loop == PassLoop::Server && !g_gameServer->mapLoaded))
                next = Now() + kNetPollMs;
            else if (clock.Running()) next = clock.NextTickAt();
            break;
        case PassLoop::Paused:
        case PassLoop::Menus:
            if (gameRunning && g_gameServer) g_gameServer->Poll();
            if (gameView) gameView->DispatchServerMessages(0);
            SendFrameWhenDue();
            UpdatePointer();
            if (gameRunning || g_clientDriver.IsConnected()) next = Now() + kNetPollMs;
            break;
    }
    g_clientDriver.Pump();
    g_serverDriver.Pump();
    UpdatePointer();
    SendToRoot(platform::UM_IDLE);

    // Screens animate at the frame rate while the window has the focus;
    // unfocused, an idle menu waits for input alone.
    if (focus) next = Earliest(next, std::max(nextFrameAt_, Now() + 1));
    if (!closeAsked_ && Now() >= closeAt_) {
        closeAsked_ = true;
        CDialogHost::PostMessage(platform::WM_CLOSE, 0, 0);
    }
    if (closeAt_ != UINT64_MAX && !closeAsked_) next = Earliest(next, closeAt_);
    if (afterPass_) afterPass_();
    return next;
}

void CMainWindow::RunMissionLoop() {
    UpdatePointer();
    clock.RunDueTicks(Now(), [this] {
        g_gameServer->FrameStep();
        // The loop-back pair hands the tick's segment over when pumped.
        g_clientDriver.Pump();
        gameView->DispatchServerMessages(GM_ReportNewSegment);
        SendToRoot(platform::UM_TICK);
        UpdatePointer();
        return true;
    });
    EdgeScroll(true);
    SendFrameWhenDue();
    UpdatePointer();
}

void CMainWindow::RunSingleStep() {
    UpdatePointer();
    g_gameServer->FrameStep();
    g_clientDriver.Pump();
    gameView->DispatchServerMessages(GM_ReportNewSegment);
    SendToRoot(platform::UM_TICK);
    clock.StepCount();
    UpdatePointer();
    EdgeScroll(true);
    if (focus) {
        SendFrame();
        SaveScreenshot();
    }
    UpdatePointer();
}

void CMainWindow::RunServerLoop() {
    UpdatePointer();
    if (!g_gameServer->mapLoaded) {
        // Before a map runs there are no turns, yet the players log in,
        // get their hello and chat while the map is chosen.
        g_gameServer->Poll();
        // The map dialog lists who has come while the map is chosen.
        std::vector<std::string> present = ConsolePlayerEntries();
        if (present != playersPresent_) {
            playersPresent_ = std::move(present);
            PostMessage(platform::UM_PLAYERS_CHANGED, 0, 0);
        }
        UpdatePointer();
        return;
    }
    clock.RunDueTicks(Now(), [this] {
        g_gameServer->FrameStep();
        UpdatePointer();
        // The console screen is drawn once every sixteen ticks.
        if (!console && focus && serverConsole && clock.Count() == 1) serverConsole->Update();
        if (console && clock.Count() == 1) UpdateConsole();
        if (AdvanceMapRotation(g_serverSettings, ServerFields().segment)) {
            RotateMap();
            return false;
        }
        return true;
    });
    UpdatePointer();
}

void CMainWindow::RotateMap() {
    // In place, as the dedicated server program does: closing the console
    // would destroy the server, drop every player and, on a free port,
    // listen on another one.
    mapName = g_serverSettings.mapNames[static_cast<size_t>(g_serverSettings.mapIndex)];
    if (LoadRotationEntry(*g_gameServer, g_serverSettings) == 0) return;
    // A box would wait inside the server's pass: the log says it.
    platform::LogWarning(mapName + ": the next map is missing or damaged: " + g_gameServer->mapLoader.GetError());
    // The operator's command-line server ends on it, as kestra-server does.
    if (StartedFromCommandLine()) closeStatus_ = 1;
    LoseSession(false);
}

void CMainWindow::RunClientLoop() {
    // A transport stays started after its one connection ended.
    if (!g_clientDriver.IsConnected() || g_clientDriver.ActiveConnections().empty()) {
        SendToRoot(platform::UM_CANCEL);
        CDialogHost::PostMessage(platform::UM_CONNECTION_LOST, 0, 0);
        return;
    }
    UpdatePointer();
    if (g_clientDriver.PendingSegments() == 0) {
        // A flush with nothing to send is where the transport notices a
        // server that closed the link.
        g_clientDriver.FlushAll();
        const uint32_t now = platform::TimeMs();
        const int64_t since = static_cast<int64_t>(now) - static_cast<int64_t>(lastSegmentTime_);
        if (std::llabs(since) > kKeepAliveMs) {
            MsgNewSegment keepAlive;
            keepAlive.command = CM_NewSegment;
            keepAlive.target = 0;
            keepAlive.value = 1;
            g_clientDriver.Send(keepAlive);
            lastSegmentTime_ = now;
        }
    } else {
        // One tick for each segment the server ended: client and server
        // stay in lockstep.
        for (int pending = g_clientDriver.PendingSegments(); pending > 0;) {
            clock.StepCount();
            if (clock.Count() >= platform::GameClock::kWindow) clock.ResetCount();
            if (clock.Count() == 0) g_clientDriver.UpdateConnectionStats();
            gameView->DispatchServerMessages(GM_ReportNewSegment);
            SendToRoot(platform::UM_TICK);
            UpdatePointer();
            const int left = g_clientDriver.PendingSegments();
            // A segment the view could not take would be asked for forever.
            if (left >= pending) break;
            pending = left;
        }
        lastSegmentTime_ = platform::TimeMs();
    }
    EdgeScroll(false);
    SendFrameWhenDue();
    UpdatePointer();
}

void CMainWindow::EdgeScroll(bool tellMiniMap) {
    if (!gameView || g_mousePointer.IsRubberBandActive() || screenFlags != kFlagMission) return;
    const int32_t x = g_mousePointer.GetX(), y = g_mousePointer.GetY();
    const int32_t pendingX = gameView->pendingScrollX, pendingY = gameView->pendingScrollY;
    if (x == 0) gameView->ScrollX(-1);
    if (y == 0) gameView->ScrollY(-1);
    if (x >= screenWidth - 2) gameView->ScrollX(1);
    if (y >= screenHeight - 2) gameView->ScrollY(1);
    // At the map's edge the view stays put: the minimap need not redraw
    // every frame while the pointer rests in a corner.
    const bool scrolled = gameView->pendingScrollX != pendingX || gameView->pendingScrollY != pendingY;
    if (scrolled && tellMiniMap && miniMap) miniMap->OnMessage(platform::UM_SCROLLED, 0, 0);
}

}  // namespace shell
