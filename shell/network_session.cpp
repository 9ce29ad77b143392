// The network session messages: choosing the next map, joining it as a
// client, what a lost connection or a restarted session does, and the
// server's log lines on the way to the console.
#include <cstdio>
#include <memory>
#include <string>

#include "campaign/inn_screen.h"
#include "campaign/shop_screen.h"
#include "client/effects/message_log.h"
#include "client/reports/reports.h"
#include "client/view/game_view.h"
#include "media/text_colors.h"
#include "media/video.h"
#include "net/hl_driver.h"
#include "net/ll_driver.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "platform/video.h"
#include "server/server_config.h"
#include "server/server_log.h"
#include "shell/core/command_line.h"
#include "shell/core/server_wait.h"
#include "shell/main_window.h"
#include "shell/server_console.h"

namespace shell {

namespace {
using namespace platform;

// A silent server must not hang a client waiting for its map.
constexpr uint32_t kMapAnswerMs = 60000;
constexpr uint32_t kMapTimeOut = 4101;
// Esc during the wait for the map: the player gave up.
constexpr uint32_t kMapWaitCancelled = 4108;
constexpr uint32_t kLogLineMs = 30000;

bool EscapeHeld() { return g_directDraw && g_directDraw->IsKeyDown(VK_ESCAPE); }

}  // namespace

bool StartedForOneConnection() { return TheCommandLine().Has("-aslfile"); }

bool MapFromCommandLine(const CCommandLine& line, std::string& name, std::string& error) {
    if (!line.Has("-map\"")) return false;
    if (!line.QuotedValue("-map", name)) {
        error = "-map: the map name has no closing quote";
        name.clear();
    } else if (name.empty() || name.size() > CMainWindow::kMapNameChars) {
        error = "-map: a map name of 1 to " + std::to_string(CMainWindow::kMapNameChars) + " characters is needed";
        name.clear();
    }
    return true;
}

void CMainWindow::LoseSession(bool withBox) {
    if (withBox) ShowSessionBox(SessionErrorText(g_sessionError));
    PostMessage(UM_CONNECTION_LOST, 0, 0);
}

bool CMainWindow::WaitForMap() {
    g_sessionError = 0;
    mapReady = 0;
    g_reportShell.fileCurrent = 0;
    g_reportShell.transferError = 0;
    g_reportShell.mapPending = false;
    if (!gameView) return false;
    gameView->SendRequest57();
    bool escape = false;
    const auto ready = [&](CGameView&) {
        if (g_reportShell.fileCurrent) mapReady = 1;
        escape = EscapeHeld();
        return mapReady || escape || g_sessionError != 0 || g_reportShell.transferError != 0;
    };
    // A server that said it has no map yet is waited for until the operator
    // picks one (Esc gives up).
    WaitEnd end;
    do end = WaitForAnswer([this] { return gameView; }, ready, kMapAnswerMs);
    while (end == WaitEnd::TimedOut && g_reportShell.mapPending);
    if (end == WaitEnd::Quit) return false;
    if (escape && !mapReady) {
        g_sessionError = kMapWaitCancelled;
        LoseSession(false);
        return false;
    }
    if (end == WaitEnd::TimedOut || end == WaitEnd::Lost) g_sessionError = kMapTimeOut;
    if (!g_sessionError && g_reportShell.transferError) g_sessionError = g_reportShell.transferError;
    if (mapReady && !g_sessionError) return true;
    if (!g_sessionError) g_sessionError = kMapTimeOut;
    LoseSession(true);
    return false;
}

void CMainWindow::OnJoinMap(uintptr_t, intptr_t) {
    if (role != NetworkRole::kServer) {
        if (role == NetworkRole::kClient && !WaitForMap()) return;
        // The server's changes to the hero's belongings go into its file.
        const size_t current = static_cast<size_t>(profile.currentIndex);
        if (role != NetworkRole::kSinglePlayer && profile.currentIndex >= 0 && current < profile.fileNames.size())
            g_reportShell.characterFile = profile.fileNames[current];
        if (!profile.WaitForServer()) {
            if (!destroyed_) LoseSession(true);
            return;
        }
    }
    if (destroyed_) return;
    if (!StartMission(0)) LoseSession(true);
}

void CMainWindow::OnStartMap(uintptr_t, intptr_t) {
    std::string name, error;
    if (MapFromCommandLine(TheCommandLine(), name, error)) {
        if (!error.empty()) {
            LogWarning(error);
            ShowSessionBox(error);
            PostMessage(StartedFromCommandLine() ? WM_CLOSE : UM_CONNECTION_LOST, 0, 0);
            return;
        }
        mapName = name;
        PostMessage(UM_JOIN_MAP, 0, 0);
        return;
    }
    ServerSettings& s = g_serverSettings;
    if (!s.mapNames.empty()) {
        if (s.mapIndex < 0 || static_cast<size_t>(s.mapIndex) >= s.mapNames.size()) s.mapIndex = 0;
        mapName = s.mapNames[static_cast<size_t>(s.mapIndex)];
        PostMessage(UM_JOIN_MAP, 0, 0);
        return;
    }
    // A client started for one server plays the map that server names.
    if (role == NetworkRole::kClient && StartedForOneConnection()) {
        PostMessage(UM_JOIN_MAP, 0, 0);
        return;
    }
    if (role == NetworkRole::kServer && console) {
        // The terminal console has no screen to pick a map on; the game's
        // own screen does, and the operator picks there.
        RefuseConsoleStart("no map: give -map\"NAME\" or a [maps] section in the -cfg file");
        return;
    }
    ShowMapSelection();
}

void CMainWindow::OnConnectionLost(uintptr_t, intptr_t) {
    if (StartedForOneConnection()) {
        if (!closeForLoss_) LogWarning("the connection to the server ended: the program closes");
        closeForLoss_ = true;
        PostMessage(WM_CLOSE, 0, 0);
        return;
    }
    const int type = g_transport.GetConnectionType();
    if (role == NetworkRole::kClient || role == NetworkRole::kHost) {
        // An open shop or inn closes before the objects it shows go; told
        // itself, as a dialog over it would take an OK sent to the root.
        const auto closeShown = [](CDialogScreen* screen) {
            if (screen && screen->IsShown()) screen->OnMessage(UM_OK, 0, 0);
        };
        if (screenFlags & kFlagShop)
            for (CShopScreen* shop : shops) closeShown(shop);
        if (screenFlags & kFlagInn)
            for (CInnScreen* inn : inns) closeShown(inn);
        if (gameView) gameView->DeleteAllObjects(1);
        if (screenFlags & kFlagMission) EndMission();
        DestroyServer();
        PostMessage(type == kProviderSerial  ? UM_COM_PORT_DIALOG
                    : type == kProviderModem ? UM_CONNECTION_DIALOG
                                             : UM_SERVER_BROWSER,
                    0, 0);
    } else if (role == NetworkRole::kServer) {
        if (StartedFromCommandLine()) {
            // The operator's server cannot go on without its session.
            PostMessage(WM_CLOSE, 0, 0);
        } else {
            PostMessage(type == kProviderDirectPlayTcp ? UM_CONNECT_DIALOG : UM_PROTOCOL_DIALOG, 0, 0);
        }
        DestroyServer();
    }
}

void CMainWindow::OnSessionRestart(uintptr_t, intptr_t) {
    if (role != NetworkRole::kClient) return;
    if (gameView) gameView->DeleteAllObjects(0);
    if (screenFlags & kFlagMission) EndMission();
    PostMessage(UM_START_MAP, 0, 0);
}

void CMainWindow::OnLogLine(uintptr_t, intptr_t) {
    std::vector<std::string> lines;
    {
        const std::lock_guard<std::mutex> lock(logLinesMutex_);
        lines.swap(logLines_);
    }
    for (const std::string& line : lines) {
        if (serverTextConsole) {
            serverTextConsole->AddLogLine(line);
        } else if (role == NetworkRole::kServer && gameView && gameView->messageLog) {
            gameView->messageLog->AddText(line.c_str(), g_DefaultTextColors, kLogLineMs);
            // The map dialog's chat shows the server's lines, the players' chat among them.
            SendMessage(platform::UM_CHAT_SHOWN, 0, 0);
        }
    }
}

void CMainWindow::RefuseConsoleStart(const std::string& why) {
    // The console's log shows it; whatever started the program reads the
    // one line on stderr and the status.
    LogWarning(why);
    std::fprintf(stderr, "kestra2: %s\n", why.c_str());
    std::fflush(stderr);
    closeStatus_ = 1;
    PostMessage(WM_CLOSE, 0, 0);
}

bool CMainWindow::StartedFromCommandLine() const {
    const CCommandLine& line = TheCommandLine();
    return line.Has("-internetserver") || line.Has("-aslfile");
}

void CMainWindow::InstallServerLogSink() {
    if (logSinkInstalled_) return;
    // Lines come from any thread (the transport's too).
    SetServerConsoleSink([this](const std::string& text) {
        {
            const std::lock_guard<std::mutex> lock(logLinesMutex_);
            logLines_.push_back(text);
        }
        PostMessage(UM_LOG_LINE, 0, 0);
    });
    // What the layers below warn of reaches the operator's console as well.
    previousLogSink_ = SetLogSink([](LogLevel level, const std::string& text) {
        if (level != LogLevel::Debug) ServerLog(text);
    });
    logSinkInstalled_ = true;
}

void CMainWindow::RemoveServerLogSink() {
    if (!logSinkInstalled_) return;
    logSinkInstalled_ = false;
    SetLogSink(std::move(previousLogSink_));
    SetServerConsoleSink(nullptr);
    const std::lock_guard<std::mutex> lock(logLinesMutex_);
    logLines_.clear();
}

}  // namespace shell
