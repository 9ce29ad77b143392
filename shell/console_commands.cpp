// The dedicated server's terminal console in the main window: its content
// refreshed from the running server, and what the operator types: chat to
// every player, or a command after '#'.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

#include "client/reports/reports.h"
#include "net/hl_driver.h"
#include "net/ll_driver.h"
#include "net/net_block.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "resources/text_format.h"
#include "server/game_server.h"
#include "server/reports.h"
#include "server/server_log.h"
#include "services/server_services.h"
#include "shell/main_window.h"
#include "shell/server_console.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/unit_list.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "worldmap/server_map.h"

namespace shell {

namespace {

constexpr int kStateFormatLine = 66, kDetailsFormatLine = 67, kSpeedNameLine = 108;
constexpr const char* kNotJoined = "(-)";

const char* const kHelp[] = {
    "Typed text goes to every player. Commands:",
    "  #players            the players (\"(-)\": still joining)",
    "  #status             the server's state line",
    "  #select NAME        show that player's details",
    "  #kick [NAME]        close that player's connection (the selected one without a name)",
    "  #speed + | - | N    the game speed, 0 to 8",
    "  #exit               end the server",
    "  #help               this text",
};

int64_t CountOf(const TokenList* list) { return list ? list->GetCount() : 0; }

// The player an entry of the list names; null for one still joining.
Player* PlayerOfEntry(const std::string& entry) {
    if (!g_playerList || entry.empty()) return nullptr;
    return g_playerList->FindByName(entry);
}

std::string DetailsOf(const Player& p) {
    CBufferManager* link = g_serverDriver.FindByPlayer(p.id);
    const bool tcp = g_transport.GetConnectionType() == kProviderTcp;
    const CHLDriver::ConnectionStats* stats = link ? g_serverDriver.GetConnectionStats(link->GetConnectionId()) : nullptr;
    const int64_t seconds = stats ? stats->count : 0;
    const int64_t perSecond = stats && seconds > 0 ? stats->sum / seconds : 0;
    const std::string traffic = stats ? std::to_string(stats->last) + "/" + std::to_string(perSecond) + "/" +
                                            std::to_string(stats->maximum)
                                      : "0/0/0";
    const MapPos* at = p.hero ? p.hero->position : nullptr;
    const std::string sep = "\n";
    const std::vector<FormatArg> values = {
        p.name, sep, tcp ? p.characterFolder : std::string(), sep,
        tcp && link ? std::string(link->GetAddress()) : std::string(), sep,
        int64_t{p.heroId[0]}, sep, int64_t{p.heroId[1]}, sep, int64_t{p.id}, sep,
        int64_t{p.kills}, sep, int64_t{p.heroKills}, sep, int64_t{p.deaths}, sep, int64_t{p.statistic4}, sep,
        int64_t{p.money}, sep, int64_t{at ? at->GetX() : 0}, sep, int64_t{at ? at->GetY() : 0}, sep,
        ClockText(seconds), sep, traffic};
    if (std::optional<std::string> text = FillFormat(reports_client::PatchLine(kDetailsFormatLine), values)) return *text;
    // A format that does not fit its values shows them plainly.
    std::string text;
    for (size_t i = 0; i < values.size(); i += 2) text += values[i].Plain() + '\n';
    return text;
}

}  // namespace

void CMainWindow::CreateServerConsole() {
    if (!console || serverTextConsole) return;
    serverTextConsole = CServerTextConsole::Create(CServerTextConsole::ChooseFace(), *this).release();
    InstallServerLogSink();
}

void CMainWindow::DeleteServerConsole() {
    RemoveServerLogSink();
    delete serverTextConsole;
    serverTextConsole = nullptr;
    // Typed lines still queued are freed with the console.
    std::vector<platform::WindowMessage> others;
    Queue().Drain([&](const platform::WindowMessage& m) {
        if (m.message == UM_CONSOLE_LINE) delete reinterpret_cast<std::string*>(m.wParam);
        else others.push_back(m);
    });
    for (const platform::WindowMessage& m : others) Queue().Post(m.message, m.wParam, m.lParam);
}

std::string CMainWindow::ServerStateLine() const {
    if (!g_gameServer || !g_gameServer->mapLoaded) return "Map not loaded";
    const GameServer& s = *g_gameServer;
    const int64_t average = s.cycleCount > 0 ? s.totalCycleTime / s.cycleCount / 10 : 0;
    const std::vector<FormatArg> values = {
        int64_t{g_playerList ? g_playerList->CountHumanPlayers() : 0}, CountOf(g_unitList),
        CountOf(g_world.buildings), CountOf(g_world.sacks), CountOf(g_world.effects),
        int64_t{s.lastCycleTime / 10}, average, mapName};
    std::string state = FillFormat(reports_client::PatchLine(kStateFormatLine), values)
                            .value_or("Players " + values[0].Plain() + "  map " + mapName);
    const char* speed = reports_client::MainLine(kSpeedNameLine + settings.view.gameSpeed);
    state += std::string("  ") + (*speed ? speed : ("speed " + std::to_string(settings.view.gameSpeed)).c_str());
    return state;
}

void CMainWindow::UpdateConsole() {
    if (!serverTextConsole) return;
    std::vector<std::string> entries;
    if (g_gameServer && g_playerList)
        for (const Player* p : g_playerList->Players())
            if (!p->isComputer) entries.push_back(p->name + (p->admitted ? "" : kNotJoined));
    const Player* selected = PlayerOfEntry(serverTextConsole->SelectedPlayer());
    serverTextConsole->SetState(ServerStateLine(), std::move(entries), selected ? DetailsOf(*selected) : "");
}

void CMainWindow::OnConsoleInput(uint32_t message, uintptr_t wParam) {
    std::string line;
    if (message == UM_CONSOLE_LINE) {
        const std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(wParam));
        if (!text || !serverTextConsole) return;
        line = CleanConsoleLine(*text);
    } else if (!serverTextConsole || !serverTextConsole->TakeKey(static_cast<uint8_t>(wParam), line)) {
        return;
    }
    if (!line.empty()) RunConsoleLine(line);
}

void CMainWindow::RunConsoleLine(const std::string& line) {
    CServerTextConsole& out = *serverTextConsole;
    if (line[0] != '#') {
        if (!g_gameServer) {
            out.Reply("No game runs: the text was not sent.");
            return;
        }
        ReportText(line, nullptr);
        ServerLogString(line);
        return;
    }
    const size_t blank = line.find(' ');
    std::string word = line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const std::string rest = blank == std::string::npos ? "" : CleanConsoleLine(line.substr(blank + 1));
    UpdateConsole();
    if (word == "help") {
        for (const char* text : kHelp) out.Reply(text);
    } else if (word == "players") {
        if (out.Players().empty()) out.Reply("No players.");
        for (const std::string& entry : out.Players()) out.Reply("Player " + entry);
    } else if (word == "status") {
        out.Reply(out.StateLine());
    } else if (word == "select") {
        out.Select(rest);
        UpdateConsole();
        if (out.SelectedPlayer().empty()) out.Reply("No player \"" + rest + "\" in the list.");
        else out.Reply(out.Details());
    } else if (word == "kick") {
        KickPlayer(rest.empty() ? out.SelectedPlayer() : rest);
    } else if (word == "speed") {
        const int now = settings.view.gameSpeed;
        char* end = nullptr;
        const long wanted = rest == "+" ? now + 1 : rest == "-" ? now - 1 : std::strtol(rest.c_str(), &end, 10);
        if (rest.empty() || (end && *end)) {
            out.Reply("#speed: give +, - or a speed from 0 to 8.");
            return;
        }
        SetGameSpeed(static_cast<int32_t>(std::clamp<long>(wanted, 0, 8)));
        out.Reply("Game speed " + std::to_string(settings.view.gameSpeed));
    } else if (word == "exit") {
        out.Reply("The server ends.");
        PostMessage(platform::WM_CLOSE, 0, 0);
    } else {
        out.Reply("Unknown command #" + word + " (#help lists the commands).");
    }
    UpdateConsole();
}

bool CMainWindow::KickPlayer(const std::string& entry) {
    Player* p = PlayerOfEntry(entry);
    if (!p || p->isComputer) {
        if (serverTextConsole)
            serverTextConsole->Reply(entry.empty() ? "#kick: name a player, or select one."
                                                   : "No player \"" + entry + "\" to kick (one still joining cannot be).");
        return false;
    }
    ServerLogString("Player " + p->name + " kicked from server");
    if (CBufferManager* link = g_serverDriver.FindByPlayer(p->id)) {
        // Told first: once its connection is closed nothing more reaches it.
        reports::ReportText147(p);
        g_serverDriver.FlushAll();
        g_serverDriver.CloseConnection(link);
    }
    return true;
}

}  // namespace shell
