#pragma once
// What this program is in a game. The main window (or the dedicated
// server's loop) owns the value; everyone else asks it.
#include <cstdint>
#include <iosfwd>

enum class NetworkRole : int32_t {
    kClient = 0,        // joined another's server
    kHost = 1,          // runs the server and plays on it
    kSinglePlayer = 2,  // the campaign or a mission alone
    kServer = 3,        // a dedicated server, nobody playing here
};

// "client", "host", "single player", "server" (a number when out of range).
std::ostream& operator<<(std::ostream& out, NetworkRole role);
