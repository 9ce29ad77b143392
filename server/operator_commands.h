#pragma once
// The operator's commands: one table for every console that takes them,
// each console taking the rows marked for it, and the acts on players that
// those commands do, the same whichever console asked.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class Player;

// The consoles, as bits of OperatorCommand::consoles.
enum OperatorConsole : uint32_t {
    // kestra2's consoles of a dedicated server: the -gui text console and
    // the console screen; a command there is typed after '#'.
    kShellConsole = 1,
    // kestra-server's standard input: a command alone on its line.
    kStandardInput = 2,
    // The chat of the player who hosts the game on the server's machine:
    // "#" + word + " " + a name.
    kHostChat = 4,
};

enum class OperatorCommandId { kHelp, kPlayers, kStatus, kSelect, kKick, kDisconnect, kCurse, kLocate, kSpeed, kSave, kExit };

struct OperatorCommand {
    OperatorCommandId id;
    const char* word;       // lower case
    const char* arguments;  // as the help shows them, "" for none
    const char* help;
    uint32_t consoles;
};

std::span<const OperatorCommand> OperatorCommands();

// The row of the word for the console (the word as typed, compared in
// lower case); null when the console has no such command.
const OperatorCommand* FindOperatorCommand(const std::string& word, uint32_t console);

// The console's commands as help lines: "  " + prefix + word and arguments,
// the text after them in one column.
std::vector<std::string> OperatorHelpLines(uint32_t console, const std::string& prefix);

// ---------------------------------------------------------------- acts

// Logged, every player told with the notice of a kick (the kicked one
// first of all: once his connection is closed nothing more reaches him),
// then the connection closed. False when the player has no connection.
bool KickPlayer(Player& player);
// The connection closed and logged; the reply says why not when it has none.
bool DisconnectPlayer(Player& player, std::string& reply);
// The hero back to the start: no experience and the weakest attributes,
// every player told, logged; the reply says why not without a hero.
bool CursePlayer(Player& player, std::string& reply);
// "NAME (x,y)" of a human player with a connection and a hero on the map;
// empty otherwise.
std::string LocatePlayer(const Player& player);
