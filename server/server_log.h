#pragma once
// The server's event log: each line goes to the console of a dedicated
// server and, when "logfile" is set, is appended to that file behind the
// local time. Other roles (host, single player) write nothing.
#include <ctime>
#include <functional>
#include <string>

#include "services/network_role.h"

// Whom the log asks for the program's role (the main window, or the
// dedicated server's loop); null means no dedicated server.
using ServerRoleSource = std::function<NetworkRole()>;
ServerRoleSource SetServerRoleSource(ServerRoleSource source);

// Where console lines go (the server console; stdout in kestra-server).
// Null drops them.
using ServerConsoleSink = std::function<void(const std::string&)>;
ServerConsoleSink SetServerConsoleSink(ServerConsoleSink sink);

// The wall clock behind the file prefix; null restores time().
using ServerWallClock = std::function<std::time_t()>;
ServerWallClock SetServerWallClock(ServerWallClock clock);

// One line. The file is opened and closed for each, so it may be moved
// while the server runs; a file that cannot be opened loses the line.
// Control characters (line breaks among them) are written as \xNN.
void ServerLog(const std::string& text);

// The text with every byte below 0x20 and 0x7F written as \xNN.
std::string EscapeControlCharacters(const std::string& text);

// True when a player name holds a byte below 0x20 or 0x7F.
bool HasControlCharacters(const std::string& text);

std::string IntToString(int value);
bool StringIsEmpty(const std::string& text);
bool IsWordSeparator(char c);
