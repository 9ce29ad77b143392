// Sessions and network roles, missions: what creates and deletes the
// embedded server, binds the drivers, brings a map up and takes it down.
#include <string>

#include "client/view/game_view.h"
#include "platform/log.h"
#include "shell/main_window.h"

namespace shell {

namespace {
using namespace platform;
void NotYet(const char* what) { Log(LogLevel::Debug, std::string(what) + ": not yet"); }
}  // namespace

void CMainWindow::LeaveGame() {
    // Statistics, the server's map and the session are the sessions' part;
    // here only what exists now.
    if ((screenFlags & kFlagMission) && gameView) gameView->DeleteAllObjects(1);
    DestroyServer();
    screenFlags &= ~uint32_t{kFlagMission};
}

int CMainWindow::CreateServer(int) { NotYet("creating the game server"); return 2; }
void CMainWindow::StartSinglePlayer() { NotYet("single player"); role = kRoleSingle; }
void CMainWindow::JoinServer() { NotYet("joining a server"); }
void CMainWindow::JoinAslServer() { NotYet("joining the -aslfile server"); }
void CMainWindow::StartDedicatedSession() { NotYet("a dedicated session"); }
int CMainWindow::StartMission(int32_t) { NotYet("starting a mission"); return 0; }
void CMainWindow::EndMission() { screenFlags &= ~uint32_t{kFlagMission}; }
void CMainWindow::PlayBattleMusic() { NotYet("battle music"); }
void CMainWindow::StartServer() { NotYet("starting the internet server"); }
void CMainWindow::ConnectToServer() { NotYet("connecting to the -aslfile server"); }
void CMainWindow::StartHostedSession() { NotYet("hosting a session"); }
void CMainWindow::SetUpDedicatedServer() { NotYet("setting up a dedicated server"); }

}  // namespace shell
