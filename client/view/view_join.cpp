// Joining the embedded or a remote game server: the join request, the wait
// for the first segment of reports, and the password answer.
#include <chrono>
#include <cstring>
#include <thread>

#include "client/view/game_view.h"
#include "media/mouse_pointer.h"
#include "media/video.h"
#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/ll_driver.h"
#include "net/messages.h"
#include "platform/clock.h"
#include "platform/message_queue.h"
#include "resources/text_table.h"
#include "server/game_server.h"
#include "ui/toolkit/ui_host.h"
#include "worldmap/cplayer.h"

namespace {
constexpr int kStepWaitMs = 10;  // real time a pass of the join's wait takes under a stepped clock
}  // namespace

uint32_t g_sessionError = 0;
std::function<void(const char*)> g_viewMessageBox;
JoinProfile g_joinProfile;

void CGameView::ShowErrorBox(int32_t line, bool patchTable) {
    const CTextTable& table = patchTable ? g_patchText : g_mainText;
    errorBoxLine = patchTable ? -line : line;
    const char* text = table.IsLoaded() ? table.GetLine(line) : "";
    if (g_viewMessageBox) g_viewMessageBox(text);
}

int CGameView::Connect() {
    g_sessionError = 0;
    joinCancelled = false;
    if (UiMainWindow().GetNetworkRole() == NetworkRole::kHost || UiMainWindow().GetNetworkRole() == NetworkRole::kSinglePlayer) {
        g_serverDriver.ConnectLocal(&g_clientDriver);
        g_clientDriver.ConnectLocal(&g_serverDriver);
        g_serverDriver.Pump();
        g_clientDriver.Pump();
    } else if (!g_transport.Connect(g_joinProfile.name.c_str(), g_joinProfile.session)) {
        ShowErrorBox(154, false);
        return 0;
    }
    g_clientDriver.Pump();
    if (Join()) return 1;
    // A quit taken during the wait ends the program; no box for it.
    if (joinCancelled) return 0;
    const uint32_t n = g_sessionError & 255;
    if (n <= 10)
        ShowErrorBox(192 + static_cast<int32_t>(n), false);
    else
        ShowErrorBox(static_cast<int32_t>(n), true);
    return 0;
}

int CGameView::Join() {
    joinCancelled = false;
    AbandonTransfer();
    g_joinMessage.command = CM_Join;
    g_joinMessage.joinValueA = g_joinProfile.characterA;
    g_joinMessage.joinValueB = g_joinProfile.characterB;
    g_joinMessage.joinFlags = g_joinProfile.option << 8;
    g_joinMessage.SetPlayerName(g_joinProfile.name);
    g_joinMessage.target = 0;

    // The hero the character profile placed under id 1 goes with the rest.
    DeleteObjects();
    ownHero = nullptr;
    UpdateSelection();

    g_clientDriver.Send(g_joinMessage);
    if (g_gameServer) g_gameServer->Poll();

    platform::Clock& clock = platform::CurrentClock();
    const uint32_t start = clock.Milliseconds();
    while (PendingClientSegments() == 0) {
        if (g_mainWindow) {
            if (g_mainWindow->PumpOneMessage() == platform::PumpResult::Quit) {
                g_mainWindow->PostMessage(platform::WM_QUIT, 0, 0);
                joinCancelled = true;
                return 0;
            }
        }
        if (clock.Milliseconds() - start > 15000) {
            g_sessionError = 4105;
            return 0;
        }
        g_mousePointer.Update();
        if (joinWaitHook) joinWaitHook();
        // A stepped clock moves only by passes: this wait moves it, and
        // waits a little in real time, since the answer comes over a network.
        if (clock.AdvancePass()) std::this_thread::sleep_for(std::chrono::milliseconds(kStepWaitMs));
    }
    // A handler that ends the game sets the code.
    if (!DispatchServerMessages(GM_ReportNewSegment) || g_sessionError != 0) return 0;
    if (players.size() > 1) return 1;
    g_sessionError = 4103;
    return 0;
}

int CGameView::PendingClientSegments() {
    int n = 0;
    for (CBufferManager* c : g_clientDriver.ActiveConnections()) n += c->PendingSegments();
    return n;
}

void CGameView::SendPassword(const char* name, const char* password) {
    std::string text = name ? name : "";
    text += '\x01';
    text += password ? password : "";
    g_textMessage.SetText(text);
    g_textMessage.command = CM_Password;
    g_textMessage.target = 0;
    g_clientDriver.Send(g_textMessage);
}
