#pragma once
// What the operator of a network server sets without the game's menus: the
// configuration file named by -cfg, the address patterns of the ban list
// and the password file.
#include <cstdint>
#include <string>
#include <vector>

struct ServerSettings {
    static constexpr int32_t kNoPeriod = 2147483647;

    int32_t repopdelay = 100;
    int32_t protocol = -1;
    int32_t gamespeed = 4;
    std::string logfile;
    std::string ipaddress;
    int32_t serverid = 0;
    std::vector<std::string> bannedIps;
    std::vector<std::string> bannedPlayers;
    std::vector<std::string> mapNames;
    std::vector<int32_t> mapPeriods;  // in periods of 57600 ticks, parallel to mapNames
    int32_t sayrange = 256;
    int32_t shoutdelay = 120;
    int32_t mapIndex = 0;
    int32_t save = 0;
    int32_t maxplayers = 16;
    // Seconds a connection has to give its password before it is closed.
    int32_t logintimeout = 15;
    // Failed logins one address may have in a minute before its logins are
    // refused unchecked.
    int32_t loginfailures = 5;

    // The chat line that enables cheats for a player; empty: none does.
    std::string cheatcode;
};

extern ServerSettings g_serverSettings;

// A line of the configuration that was not understood, and why.
struct ConfigProblem {
    int line = 0;
    std::string what;
};

// -1 when the file cannot be opened (or is no file), 0 when every line was
// understood, otherwise the number (from 1) of the first line that was not.
// Every other line takes effect; each one that did not is in problems.
int ReadServerConfig(const std::string& fileName, ServerSettings& settings = g_serverSettings,
                     std::vector<ConfigProblem>* problems = nullptr);

// The transport provider kind for a "protocol" value; native TCP/IP when
// the value was never set.
int ProviderKindForProtocol(int32_t protocol);

// Without '*' the two must be equal; with it, each of the four dotted parts
// must be equal or "*" in the pattern.
bool MatchAddressPattern(const std::string& address, const std::string& pattern);
