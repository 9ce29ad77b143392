// Sessions and network roles: what creates and deletes the embedded server,
// binds the drivers to the transport, connects, joins and leaves again.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "client/reports/reports.h"
#include "client/view/game_view.h"
#include "media/video.h"
#include "net/hl_driver.h"
#include "net/ll_driver.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "server/game_server.h"
#include "server/host_services.h"
#include "server/password_list.h"
#include "server/server_config.h"
#include "server/server_log.h"
#include "shell/core/command_line.h"
#include "shell/core/scenario_functions.h"
#include "shell/core/server_wait.h"
#include "shell/dialogs/std_dialogs.h"
#include "shell/main_window.h"

namespace shell {

std::vector<uint32_t> g_pendingEvents;

namespace {
using namespace platform;

constexpr size_t kHeroNameChars = 31;
constexpr size_t kAddressChars = 255;
constexpr int kPlayerInfoLine = 210;
// A map that came from the server could not be written, or could not take
// its own name: each with the file's name for "%s".
constexpr int kMapNotWritableLine = 369, kMapNotRenamedLine = 370;
constexpr uint32_t kAslWaitMs = 15000;
// The -aslfile road's texts in "patch\patch.txt".
constexpr int kPatchNoAnswer = 0, kPatchSessionEnded = 1, kPatchCannotListen = 2, kPatchCannotConnect = 3;
const CRect kBoxRect{64, 100, 380, 594};
const CRect kQuestionRect{64, 100, 428, 594};

// While a connect waits for a server that may never answer, the window goes
// on: one message a pass and the pointer; a quit abandons the attempt.
int ConnectPass() {
    auto* window = dynamic_cast<CMainWindow*>(g_mainWindow);
    if (!window) return 1;
    return PumpWaitPass(*window) && !window->IsDestroyed() ? 1 : 0;
}

void BindTransport(CHLDriver& driver) {
    driver.SetTransport(&g_transport);
    g_transport.SetOwner(&driver);
    g_transport.SetConnectPass(ConnectPass);
}

// The transport's record with the address in its second half.
ConnectionParams AddressRecord(const std::string& address) {
    ConnectionParams record{};
    std::snprintf(record.address, sizeof record.address, "%s", address.c_str());
    return record;
}

// The server this program made (its constructor made it g_gameServer);
// one that a host of this window made itself stays the host's.
GameServer* g_ownServer = nullptr;
// A dedicated server answers the world as kestra-server's does (its log
// among the rest); installed under the server while it lives.
HostServices g_hostServices;
ServerServices* g_servicesBelowHost = nullptr;
bool g_hostServicesInstalled = false;

void DeleteOwnServer() {
    if (!g_ownServer) return;
    delete g_ownServer;
    g_ownServer = nullptr;
    if (g_hostServicesInstalled) InstallServices(g_servicesBelowHost);
    g_hostServicesInstalled = false;
}

bool StartsDirectPlay() {
    const int provider = g_transport.GetConnectionType();
    return provider == kProviderDirectPlayTcp || provider == kProviderIpx;
}

}  // namespace

std::string HeroNameFromCommandLine(const CCommandLine& line) {
    if (!line.Has("-name")) return "Unnamed";
    std::string name;
    line.WordAfter("-name", name, kHeroNameChars);
    return name;
}

std::string ListenAddressFromCommandLine(const CCommandLine& line) {
    std::string address;
    if (!line.QuotedValue("-ip", address) || address.empty()) return "0.0.0.0";
    return address.substr(0, kAddressChars);
}

std::string SessionErrorText(uint32_t sessionError) {
    if (sessionError == kTransferNotWritable || sessionError == kTransferNotRenamed) {
        std::string text = reports_client::MainLine(sessionError == kTransferNotWritable ? kMapNotWritableLine
                                                                                         : kMapNotRenamedLine);
        const size_t at = text.find("%s");
        if (at == std::string::npos) return "The map file " + g_reportShell.transferFile + " could not be saved";
        return text.replace(at, 2, g_reportShell.transferFile);
    }
    const int code = static_cast<int>(sessionError & 255);
    const char* text = code <= 10 ? reports_client::MainLine(192 + code) : reports_client::PatchLine(code);
    // A code the tables have no line for still says that the join failed.
    if (!*text) text = reports_client::MainLine(192);
    return *text ? text : "The connection to the server failed (code " + std::to_string(sessionError) + ").";
}

void CMainWindow::FailAslConnection(const std::string& text) {
    const int port = TheCommandLine().Options().port;
    std::string said = "the server at ";
    said += aslLines[2];
    if (port > 0) said.append(1, ':').append(std::to_string(port));
    said += ": ";
    said += text;
    // Set first: a close while the box is up ends the program as well.
    closeStatus_ = 1;
    // The one line says which server; the box says what the player reads.
    ShowSessionBox(text, 0, false, said);
    PostMessage(WM_CLOSE, 0, 0);
}

int CMainWindow::ShowSessionBox(const std::string& text, int32_t style, bool wide, const std::string& said) {
    // Said where an operator or a script sees it too.
    LogWarning(said.empty() ? text : said);
    // The console has no screen to show a box on: the line is all.
    if (console) return static_cast<int>(UM_OK);
    auto* box = new CMessageBox(1, wide ? kQuestionRect : kBoxRect, text, nullptr, style);
    const int result = RunModal(box);
    delete box;
    return result;
}

bool CMainWindow::PlayerInfoAgreed() {
    return profile.playerInfoFlag != 0 ||
           ShowSessionBox(reports_client::MainLine(kPlayerInfoLine), 4, true) == static_cast<int>(UM_YES);
}

int CMainWindow::CreateServer(int mode) {
    g_pendingEvents.clear();
    DeleteOwnServer();
    if (mode == GameServer::kDedicated) {
        g_servicesBelowHost = InstallServices(&g_hostServices);
        g_hostServicesInstalled = true;
    }
    g_ownServer = new GameServer;
    // Each map load gives the mission script the campaign's variables.
    if (scenario) g_ownServer->SetScenarioVariables(scenario->ScenarioGetVar, scenario->ScenarioSetVar);
    const int result = g_ownServer->Init(mode);
    gameRunning = result == 0 ? 1 : 0;
    return result;
}

void CMainWindow::DestroyServer() {
    DeleteOwnServer();
    g_transport.Disconnect();
    // No tick falls due until a mission sets the speed again.
    clock.Stop();
    gameRunning = 0;
}

void CMainWindow::StartSinglePlayer() {
    role = NetworkRole::kSinglePlayer;
    if (CreateServer(GameServer::kSinglePlayer) != 0) {
        // Without the static game data there is no game to play: the
        // player is told why before the program ends.
        ShowSessionBox("World\\Data is damaged: no game.");
        DestroyWindow(1);
        return;
    }
    const CCommandLine& line = TheCommandLine();
    profile.heroFlags = 0;
    if (line.Has("-female")) profile.heroFlags |= CCharacterProfile::kFemale;
    if (line.Has("-mage")) profile.heroFlags |= CCharacterProfile::kMage;
    profile.heroName = HeroNameFromCommandLine(line);
}

void CMainWindow::JoinServer() {
    role = NetworkRole::kClient;
    BindTransport(g_clientDriver);
    if (TheCommandLine().Has("-waitforever")) g_transport.SetConnectTimeout(UINT32_MAX);
    FillJoinProfile(profile);
    // Until this join's first report says otherwise, the player is asked.
    profile.playerInfoFlag = 0;
    // Only this server's answer tells whether its map already runs.
    g_reportShell.betweenMissions = false;
    if (!gameView || !gameView->Connect()) {
        g_transport.Disconnect();
        PostMessage(UM_MISSION_END, 0, 0);
        return;
    }
    if (!PlayerInfoAgreed()) {
        PostMessage(UM_MISSION_END, 0, 0);
        return;
    }
    // A map that runs is joined at once; otherwise the map choice waits for the server's start.
    PostMessage(g_reportShell.betweenMissions ? UM_JOIN_MAP : UM_START_MAP, 0, 0);
}

void CMainWindow::ConnectToServer() {
    role = NetworkRole::kClient;
    BindTransport(g_clientDriver);
    g_transport.SetProvider(kProviderTcp);
    if (TheCommandLine().Has("-waitforever")) g_transport.SetConnectTimeout(UINT32_MAX);
    if (TheCommandLine().Options().port > 0) g_transport.SetPorts(static_cast<uint16_t>(TheCommandLine().Options().port), 0);
    const ConnectionParams record = AddressRecord("0.0.0.0");
    if (!gameView || !g_transport.PrepareForConnect(aslLines[2].c_str(), &record) ||
        !g_transport.Connect(profile.heroName.c_str(), nullptr)) {
        g_transport.Disconnect();
        FailAslConnection(reports_client::PatchLine(kPatchCannotConnect));
        return;
    }
    g_clientDriver.Pump();
    // The password goes in the wire form the server reads; it is never logged.
    gameView->SendPassword(aslLines[0].c_str(), aslLines[1].c_str());
    gameView->serverHello = serverHello = 0;
    gameView->helloReceived = false;
    g_sessionError = 0;
    const auto hello = [](CGameView& view) { return view.helloReceived; };
    switch (WaitForAnswer([this] { return gameView; }, hello, kAslWaitMs)) {
        case WaitEnd::Answered:
            serverHello = gameView->serverHello;
            PostMessage(UM_NETWORK_GAME, 0, 0);
            return;
        case WaitEnd::Quit: return;
        case WaitEnd::TimedOut: FailAslConnection(reports_client::PatchLine(kPatchNoAnswer)); break;
        case WaitEnd::Ended:
        case WaitEnd::Lost:
            // A server that turned the player away said why (a full server, a
            // refused password): that is what he reads, as at a refused join.
            FailAslConnection(g_sessionError & kServerNoticeFlag ? SessionErrorText(g_sessionError)
                                                                 : reports_client::PatchLine(kPatchSessionEnded));
            break;
    }
}

void CMainWindow::JoinAslServer() {
    FillJoinProfile(profile);
    profile.playerInfoFlag = 0;
    if (!gameView || !gameView->Join()) {
        if (gameView && gameView->joinCancelled) return;
        // Refused or unanswered, the one join the program was started for failed.
        FailAslConnection(SessionErrorText(g_sessionError));
        return;
    }
    if (!PlayerInfoAgreed()) {
        PostMessage(WM_CLOSE, 0, 0);
        return;
    }
    PostMessage(UM_JOIN_MAP, 0, 0);
}

void CMainWindow::StartServer() {
    role = NetworkRole::kServer;
    BindTransport(g_serverDriver);
    g_transport.SetProvider(kProviderTcp);
    const int port = TheCommandLine().Options().port, status = TheCommandLine().Options().statusPort;
    // --port 0 alone takes free ports for both; tests and scripts read them below.
    const int gamePort = port >= 0 ? port : CLlDriver::kGamePort;
    const int statusPort = status >= 0 ? status : port == 0 ? 0 : CLlDriver::kStatusPort;
    if (port >= 0 || status >= 0) g_transport.SetPorts(static_cast<uint16_t>(gamePort), static_cast<uint16_t>(statusPort));
    const std::string address = ListenAddressFromCommandLine(TheCommandLine());
    ConnectionParams record = AddressRecord(address);
    if (!g_transport.StartServer(g_serverSettings.maxplayers, profile.heroName.c_str(), &record)) {
        // The server this command line asked for never ran: whatever
        // started it must not take the end for a served session.
        const std::string text = reports_client::PatchLine(kPatchCannotListen);
        const std::string said = address + ": cannot listen on port " + std::to_string(gamePort) + " or " +
                                 std::to_string(statusPort) + " (in use?): " + text;
        if (console) {
            RefuseConsoleStart(said);
            return;
        }
        closeStatus_ = 1;
        ShowSessionBox(text, 0, false, said);
        PostMessage(WM_CLOSE, 0, 0);
        return;
    }
    // Without -gui the lines reach the console screen's log; the ports go
    // to standard output as well, for whatever started the server.
    if (!console) PrepareConsoleLog();
    for (const std::string& line : {"game port " + std::to_string(g_transport.BoundGamePort()),
                                    "status port " + std::to_string(g_transport.BoundStatusPort())}) {
        ServerLog(line);
        if (!console) std::printf("%s\n", line.c_str());
    }
    if (!console) std::fflush(stdout);
    CreateServer(GameServer::kDedicated);
    // A server on the internet keeps every hero: a file a client sends is
    // not trusted to be the hero it played here.
    if (g_ownServer) g_ownServer->noHeroFiles = 0;
    PostMessage(UM_START_MAP, 0, 0);
    g_passwordList.SetFile("passbase.txt");
    if (g_passwordList.GetFile().empty())
        ServerLog("passbase.txt: missing: every TCP/IP join will be refused (no password can be checked)");
}

bool CMainWindow::OfferSession() {
    if (!StartsDirectPlay() || g_transport.StartServer(g_serverSettings.maxplayers, profile.heroName.c_str(), nullptr))
        return true;
    // A console or a host that nobody can reach must not look like a game
    // being served.
    const std::string text = reports_client::PatchLine(kPatchCannotListen);
    ShowSessionBox(text, 0, false,
                   "the session cannot be offered on port " + std::to_string(g_transport.SessionPort()) +
                       " (in use?): " + text);
    return false;
}

void CMainWindow::StartDedicatedSession() {
    role = NetworkRole::kServer;
    BindTransport(g_serverDriver);
    if (!OfferSession()) {
        // The dialogs come again, as after a lost session.
        PostMessage(UM_CONNECTION_LOST, 0, 0);
        return;
    }
    CreateServer(GameServer::kDedicated);
    PostMessage(UM_START_MAP, 0, 0);
}

void CMainWindow::StartHostedSession() {
    role = NetworkRole::kHost;
    BindTransport(g_serverDriver);
    if (!OfferSession()) {
        SendToRoot(UM_CANCEL);
        PostMessage(UM_CONNECTION_LOST, 0, 0);
        return;
    }
    CreateServer(GameServer::kHost);
    // The host joins his own game as his hero, as every other player does.
    FillJoinProfile(profile);
    if (gameView && gameView->Connect()) {
        PostMessage(UM_START_MAP, 0, 0);
        return;
    }
    SendToRoot(UM_CANCEL);
    PostMessage(UM_CONNECTION_LOST, 0, 0);
}

void CMainWindow::LeaveGame() {
    if (role != NetworkRole::kSinglePlayer && screenFlags == kFlagMission) profile.ReportStats();
    if ((role == NetworkRole::kSinglePlayer || role == NetworkRole::kHost) && g_gameServer && (screenFlags & kFlagMission))
        g_gameServer->UnloadMap();
    if (g_clientDriver.IsConnected() && role != NetworkRole::kServer && gameView) gameView->DeleteAllObjects(1);
    if (screenFlags & kFlagMission) EndMission();
}

void FillJoinProfile(const CCharacterProfile& profile) {
    g_joinProfile.name = profile.heroName;
    g_joinProfile.characterA = static_cast<uint32_t>(profile.heroId);
    g_joinProfile.characterB = static_cast<uint32_t>(profile.heroId >> 32);
}

std::string SessionNameFromCommandLine(const CCommandLine& line) {
    std::string name;
    if (!line.QuotedValue("-session", name)) {
        char host[kHeroNameChars + 1] = {};
        if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
        name = host;
    }
    return name.substr(0, kHeroNameChars);
}

void CMainWindow::SetUpDedicatedServer() {
    profile.heroName = SessionNameFromCommandLine(TheCommandLine());
    role = NetworkRole::kServer;
    PostMessage(UM_PROTOCOL_DIALOG, 0, 0);
}

}  // namespace shell
