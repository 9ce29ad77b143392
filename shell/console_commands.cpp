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
#include "media/text_colors.h"
#include "client/effects/message_log.h"
#include "client/view/game_view.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "resources/text_format.h"
#include "server/game_server.h"
#include "server/operator_commands.h"
#include "server/reports.h"
#include "server/server_log.h"
#include "services/server_services.h"
#include "media/primitives.h"
#include "media/video.h"
#include "shell/main_window.h"
#include "shell/screens/server_console_screen.h"
#include "shell/server_console.h"
#include "world/humanoid.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/unit_list.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "worldmap/server_map.h"

namespace shell {

namespace {

// Rows of the text tables. The speed names start at 108 with one row for each speed, so speed 3
// reads row 111.
constexpr int kStateFormatLine = 66, kDetailsFormatLine = 67, kSpeedNameLine = 108;
// Marks a player not yet admitted in the list shown to the operator. It is part of the entry's
// text, so #select must be given it too.
constexpr const char* kNotJoined = "(-)";
constexpr uint32_t kConsoleReplyMs = 30000;
// The console screen's log leaves room for its command line and buttons.
constexpr int32_t kConsoleLogMargin = 72;

int64_t CountOf(const TokenList* list) { return list ? list->GetCount() : 0; }

// The player an entry of the list names; null for one still joining.
Player* PlayerOfEntry(const std::string& entry) {
    if (!g_playerList || entry.empty()) return nullptr;
    return g_playerList->FindByName(entry);
}

// Builds the details text of one player. The values and the line breaks alternate in one list that
// the text table's format fills in order, so a value that does not apply is passed as empty text
// or 0 and is not left out.
std::string DetailsOf(const Player& p) {
    // Null for a player without a connection; the address is then empty and the traffic reads
    // 0/0/0.
    CBufferManager* link = g_serverDriver.FindByPlayer(p.id);
    const bool tcp = g_transport.GetConnectionType() == kProviderTcp;
    const CHLDriver::ConnectionStats* stats = link ? g_serverDriver.GetConnectionStats(link->GetConnectionId()) : nullptr;
    const int64_t seconds = stats ? stats->count : 0;
    // The mean over the connection's time: a sum of 6000 over 30 seconds gives 200. The test for
    // zero seconds prevents a division by zero just after connecting.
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
    // Steps by two to take the values at the even places and skip the separators between them.
    for (size_t i = 0; i < values.size(); i += 2) text += values[i].Plain() + '\n';
    return text;
}

}  // namespace

// Splits a typed line into a lower-case word, the rest and, if the rest is a number, a player id.
// "#Curse 12" gives "curse", "12" and player 12; "#kick Bob" gives "kick" and "Bob" and leaves the
// player unset.
ConsoleCommand ParseConsoleCommand(const std::string& line) {
    ConsoleCommand c;
    size_t at = line.empty() || line[0] != '#' ? 0 : 1;
    while (at < line.size() && std::isalpha(static_cast<unsigned char>(line[at])))
        c.word += static_cast<char>(std::tolower(static_cast<unsigned char>(line[at++])));
    while (at < line.size() && line[at] == ' ') ++at;
    c.rest = CleanConsoleLine(line.substr(at));
    // The player id right after the word and its blanks, alone; anything
    // else names nobody.
    const std::string& r = c.rest;
    // Five digits at most keep the number well inside a long, and the next test drops what a
    // 16-bit id cannot hold: 32767 passes, 40000 does not.
    if (!r.empty() && r.size() <= 5 && std::all_of(r.begin(), r.end(), [](unsigned char ch) { return std::isdigit(ch); })) {
        const long id = std::strtol(r.c_str(), nullptr, 10);
        if (id <= INT16_MAX) c.player = static_cast<int16_t>(id);
    }
    return c;
}

void CMainWindow::CreateServerConsole() {
    if (!console || serverTextConsole) return;
    // The window owns the console from here on through a plain pointer; DeleteServerConsole frees
    // it.
    serverTextConsole = CServerTextConsole::Create(CServerTextConsole::ChooseFace(), *this).release();
    InstallServerLogSink();
}

void CMainWindow::PrepareConsoleLog() {
    if (!gameView) return;
    InstallServerLogSink();
    if (!gameView->messageLog) gameView->CreateMessageLog();
    CMessageLog& log = *gameView->messageLog;
    // The role marks a log that is already set up, so a second call leaves its place on the screen
    // alone.
    if (log.consoleRole) return;
    log.consoleRole = 1;
    // The log takes the screen down to the margin: on a height of 480 it ends at 408.
    log.SetRect({0, 0, screenWidth, screenHeight - kConsoleLogMargin});
}

void CMainWindow::CreateServerConsoleScreen() {
    if (!gameView || !rootScreen) return;
    PrepareConsoleLog();
    CMessageLog& log = *gameView->messageLog;
    LockBackBuffer();
    FillRect(0, 0, screenWidth, screenHeight, 0);
    UnlockBackBuffer();
    // The old screen leaves its parent before it is deleted, so the root keeps no pointer to a
    // freed child.
    if (serverConsole) {
        rootScreen->RemoveChild(serverConsole);
        delete serverConsole;
    }
    auto* screen = new CServerConsoleScreen(1, 0, 0, screenWidth, screenHeight, &log);
    // Lines typed on this screen take the same path as those from the terminal.
    screen->onLine = [this](const std::string& line) { RunConsoleLine(line); };
    screen->stateLine = [this] { return ServerStateLine(); };
    serverConsole = screen;
    ShowDialog(screen);
}

void CMainWindow::DeleteServerConsole() {
    RemoveServerLogSink();
    delete serverTextConsole;
    serverTextConsole = nullptr;
    // Typed lines still queued are freed with the console.
    std::vector<platform::WindowMessage> others;
    // A queued console line owns the string in its wParam, so dropping the message means deleting
    // the string. Draining takes every message out, so the others are set aside and posted again
    // below in their old order.
    Queue().Drain([&](const platform::WindowMessage& m) {
        if (m.message == UM_CONSOLE_LINE) delete reinterpret_cast<std::string*>(m.wParam);
        else others.push_back(m);
    });
    for (const platform::WindowMessage& m : others) Queue().Post(m.message, m.wParam, m.lParam);
}

std::string CMainWindow::ServerStateLine() const {
    if (!g_gameServer || !g_gameServer->mapLoaded) return "Map not loaded";
    const GameServer& s = *g_gameServer;
    // Total time over cycles, then divided by 10 as the last cycle's time is: 5000 over 20 cycles
    // gives 250 and shows 25. Before the first cycle it is 0.
    const int64_t average = s.cycleCount > 0 ? s.totalCycleTime / s.cycleCount / 10 : 0;
    const char* speedName = reports_client::MainLine(kSpeedNameLine + settings.view.gameSpeed);
    // A speed with an empty name is shown as its number.
    const std::string speed = *speedName ? speedName : std::to_string(settings.view.gameSpeed);
    const std::vector<FormatArg> values = {
        int64_t{g_playerList ? g_playerList->CountHumanPlayers() : 0}, CountOf(g_unitList),
        CountOf(g_world.buildings), CountOf(g_world.deadUnits), CountOf(g_world.sacks),
        int64_t{s.lastCycleTime / 10}, average, mapName, speed};
    return FillFormat(reports_client::PatchLine(kStateFormatLine), values)
        .value_or("Players " + values[0].Plain() + "  map " + mapName + "  speed " + speed);
}

// Rebuilds everything the terminal console shows. The selection is kept as an entry's text and
// looked up again each time, so the details go blank once that player has left.
void CMainWindow::UpdateConsole() {
    if (!serverTextConsole) return;
    std::vector<std::string> entries = ConsolePlayerEntries();
    const Player* selected = PlayerOfEntry(serverTextConsole->SelectedPlayer());
    serverTextConsole->SetState(ServerStateLine(), std::move(entries), selected ? DetailsOf(*selected) : "");
}

// Takes either a whole line sent as a message or a single key. TakeKey collects keys and returns
// true only when it has filled in a line to run.
void CMainWindow::OnConsoleInput(uint32_t message, uintptr_t wParam) {
    std::string line;
    if (message == UM_CONSOLE_LINE) {
        // Takes over the string at once, so it is freed on the early return too.
        const std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(wParam));
        if (!text || !serverTextConsole) return;
        line = CleanConsoleLine(*text);
    } else if (!serverTextConsole || !serverTextConsole->TakeKey(static_cast<uint8_t>(wParam), line)) {
        return;
    }
    // An empty line stops here, as RunConsoleLine would take it for chat.
    if (!line.empty()) RunConsoleLine(line);
}

// The terminal console comes first; without one the reply goes to the view's message log for 30
// seconds.
void CMainWindow::ConsoleReply(const std::string& line) {
    if (serverTextConsole) serverTextConsole->Reply(line);
    else if (gameView && gameView->messageLog) gameView->messageLog->AddText(line.c_str(), g_DefaultTextColors, kConsoleReplyMs);
}

std::vector<std::string> CMainWindow::ConsolePlayerEntries() const {
    std::vector<std::string> entries;
    if (g_gameServer && g_playerList)
        for (const Player* p : g_playerList->Players())
            if (!p->isComputer) entries.push_back(p->name + (p->admitted ? "" : kNotJoined));
    return entries;
}

// Runs one typed line. Text without '#' is chat for the players and also goes to the server log;
// the rest is looked up among the operator commands that this console offers.
void CMainWindow::RunConsoleLine(const std::string& line) {
    const auto reply = [this](const std::string& text) { ConsoleReply(text); };
    if (line[0] != '#') {
        if (!g_gameServer) {
            reply("No game runs: the text was not sent.");
            return;
        }
        ReportText(line, nullptr);
        ServerLogString(line);
        return;
    }
    const ConsoleCommand command = ParseConsoleCommand(line);
    const std::string& word = command.word;
    const std::string& rest = command.rest;
    // Refreshed before the command so that it works on the current players and selection, and
    // again afterwards to show what it changed.
    UpdateConsole();
    const std::vector<std::string> players = ConsolePlayerEntries();
    const OperatorCommand* known = FindOperatorCommand(word, kShellConsole);
    if (!known) {
        reply("Unknown command #" + word + " (#help lists the commands).");
        UpdateConsole();
        return;
    }
    const OperatorCommandId id = known->id;
    if (id == OperatorCommandId::kHelp) {
        reply("Typed text goes to every player. Commands:");
        for (const std::string& text : OperatorHelpLines(kShellConsole, "#")) reply(text);
    } else if (id == OperatorCommandId::kPlayers) {
        if (players.empty()) reply("No players.");
        for (const std::string& entry : players) reply("Player " + entry);
    } else if (id == OperatorCommandId::kStatus) {
        reply(ServerStateLine());
    } else if (id == OperatorCommandId::kSelect) {
        // Both tests below are needed: a computer player is found by name but is not in the
        // entries, while one still joining is in the entries but is not found by name.
        const Player* p = PlayerOfEntry(rest);
        if (serverTextConsole) {
            serverTextConsole->Select(rest);
            UpdateConsole();
        }
        if (!p || std::find(players.begin(), players.end(), rest) == players.end())
            reply("No player \"" + rest + "\" in the list.");
        else
            reply(DetailsOf(*p));
    } else if (id == OperatorCommandId::kKick) {
        // A bare #kick means the player selected in the terminal console.
        KickPlayer(rest.empty() && serverTextConsole ? serverTextConsole->SelectedPlayer() : rest);
    } else if (id == OperatorCommandId::kDisconnect || id == OperatorCommandId::kCurse) {
        Player* p = command.player >= 0 && g_playerList ? g_playerList->FindById(command.player) : nullptr;
        // Filled when the server refuses, and then shown as the reply; a command that succeeds
        // prints nothing here.
        std::string why;
        if (command.player < 0) reply("#" + word + ": give a player id.");
        else if (!p || p->isComputer) reply("No player " + std::to_string(command.player) + ".");
        else if (!(id == OperatorCommandId::kDisconnect ? ::DisconnectPlayer(*p, why) : ::CursePlayer(*p, why))) reply(why);
    } else if (id == OperatorCommandId::kSpeed) {
        const int now = settings.view.gameSpeed;
        // Stays null for + and -, which need no parsing. For a number it points behind the last
        // digit read, so "3x" is turned away.
        char* end = nullptr;
        const long wanted = rest == "+" ? now + 1 : rest == "-" ? now - 1 : std::strtol(rest.c_str(), &end, 10);
        // Empty text needs its own test, as strtol reads it as 0 with nothing left over and would
        // set speed 0.
        if (rest.empty() || (end && *end)) {
            reply("#speed: give +, - or a speed from 0 to 8.");
            return;
        }
        // Values beyond the range are pulled in: + at speed 8 stays at 8, and 20 gives 8.
        SetGameSpeed(static_cast<int32_t>(std::clamp<long>(wanted, 0, 8)));
        reply("Game speed " + std::to_string(settings.view.gameSpeed));
    } else if (id == OperatorCommandId::kExit) {
        reply("The server ends.");
        // Posted and not handled on the spot, so this function still finishes with its console
        // before the window closes.
        PostMessage(platform::WM_CLOSE, 0, 0);
    }
    UpdateConsole();
}

// Returns true only if the player was handed to the server's kick. Computer players are refused
// like unknown names.
bool CMainWindow::KickPlayer(const std::string& entry) {
    Player* p = PlayerOfEntry(entry);
    if (!p || p->isComputer) {
        ConsoleReply(entry.empty() ? "#kick: name a player, or select one."
                                   : "No player \"" + entry + "\" to kick (one still joining cannot be).");
        return false;
    }
    ::KickPlayer(*p);
    return true;
}

}  // namespace shell
