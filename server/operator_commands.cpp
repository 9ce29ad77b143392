/*
 * Keeps one table of operator commands and carries out the acts on players. A console hands its
 * own bit to the lookup and to the help, and both filter the same table by it, so a console's help
 * lists just the words it can find. The lookup only returns a row and runs nothing. The acts find
 * a player's connection through g_serverDriver by his id, and report failure by their return
 * value, some with a reply text for the operator.
 */
#include "server/operator_commands.h"

#include <algorithm>
#include <cctype>

#include "net/hl_driver.h"
#include "server/reports.h"
#include "services/server_services.h"
#include "world/humanoid.h"
#include "world/player.h"
#include "world/unit.h"
#include "worldmap/server_map.h"

namespace {

const OperatorCommand kCommands[] = {
    {OperatorCommandId::kPlayers, "players", "", "the players (\"(-)\": still joining)", kShellConsole},
    {OperatorCommandId::kStatus, "status", "", "the server's state line", kShellConsole},
    {OperatorCommandId::kSelect, "select", "NAME", "show that player's details", kShellConsole},
    {OperatorCommandId::kKick, "kick", "[NAME]", "close that player's connection (the selected one without a name)",
     kShellConsole | kHostChat},
    {OperatorCommandId::kDisconnect, "disconnect", "ID", "close the connection of the player with that id",
     kShellConsole},
    {OperatorCommandId::kCurse, "curse", "ID", "the hero of that player back to the start: no experience, weak",
     kShellConsole},
    {OperatorCommandId::kLocate, "locate", "NAME", "where that player's hero stands", kHostChat},
    {OperatorCommandId::kSpeed, "speed", "+ | - | N", "the game speed, 0 to 8", kShellConsole},
    {OperatorCommandId::kSave, "save", "NAME", "save the game as saves/NAME.sav", kStandardInput},
    {OperatorCommandId::kExit, "exit", "", "end the server", kShellConsole},
    {OperatorCommandId::kHelp, "help", "", "this text", kShellConsole},
};

// A cursed hero: no experience and the weakest attributes, sent again with
// what they make: the first fields, load, defence, attack, sight, speed,
// protections and the attributes themselves.
constexpr int16_t kCursedBody = 10, kCursedReaction = 10, kCursedMind = 10, kCursedSpirit = 1;
// Bits 0 to 11 without bit 2, bits 13 to 19, then 24 and 29. A field whose bit is missing here is
// not asked for in the report, even if the curse changed it.
constexpr uint32_t kCurseChangeMask = 0xFFBu | 0xFE000u | 1u << 24 | 1u << 29;
// The help's first column.
constexpr size_t kHelpColumn = 20;

}  // namespace

std::span<const OperatorCommand> OperatorCommands() { return kCommands; }

const OperatorCommand* FindOperatorCommand(const std::string& word, uint32_t console) {
    std::string lower = word;
    // The unsigned char matters: tolower is undefined for the negative values a plain char can
    // hold.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const OperatorCommand& c : kCommands)
        if ((c.consoles & console) && lower == c.word) return &c;
    return nullptr;
}

std::vector<std::string> OperatorHelpLines(uint32_t console, const std::string& prefix) {
    std::vector<std::string> lines;
    for (const OperatorCommand& c : kCommands) {
        if (!(c.consoles & console)) continue;
        std::string left = prefix + c.word + (*c.arguments ? std::string(" ") + c.arguments : "");
        // With prefix "#" the speed row's left part is "#speed + | - | N", 16 characters, padded
        // to 20. One of 20 or more gets a single space instead, so its help text still stands
        // apart.
        if (left.size() < kHelpColumn) left.resize(kHelpColumn, ' ');
        else left += ' ';
        lines.push_back("  " + left + c.help);
    }
    return lines;
}

bool KickPlayer(Player& player) {
    ServerLogString("Player " + player.name + " kicked from server");
    CBufferManager* link = g_serverDriver.FindByPlayer(player.id);
    if (!link) return false;
    reports::ReportText147(&player);
    // The notice has to leave the buffers before the connection is closed, or the kicked player
    // would not get it.
    g_serverDriver.FlushAll();
    g_serverDriver.CloseConnection(link);
    return true;
}

bool DisconnectPlayer(Player& player, std::string& reply) {
    CBufferManager* link = g_serverDriver.FindByPlayer(player.id);
    if (!link) {
        reply = "Player " + player.name + " has no connection.";
        return false;
    }
    ServerLogString("Player " + player.name + " disconnected from server");
    g_serverDriver.FlushAll();
    g_serverDriver.CloseConnection(link);
    return true;
}

bool CursePlayer(Player& player, std::string& reply) {
    // The cast gives null both for no hero and for a hero that is not a Human, so one test covers
    // both.
    auto* hero = dynamic_cast<Human*>(player.hero);
    if (!hero) {
        reply = "Player " + player.name + " has no hero.";
        return false;
    }
    hero->experience = 0;
    hero->body = kCursedBody;
    hero->reaction = kCursedReaction;
    hero->mind = kCursedMind;
    hero->spirit = kCursedSpirit;
    // Must come between the new attributes and the report, so that the values sent are the ones
    // the weak attributes make.
    hero->RecalcStats();
    reports::ReportUnitChange(hero, nullptr, kCurseChangeMask);
    ServerLogString("Player " + player.name + " cursed");
    return true;
}

std::string LocatePlayer(const Player& player) {
    // The order counts: the hero is tested before his position is read, and the position before
    // its coordinates are used below.
    if (player.isComputer || !g_serverDriver.FindByPlayer(player.id) || !player.hero || !player.hero->position) return {};
    return player.name + " (" + std::to_string(player.hero->position->GetX()) + "," +
           std::to_string(player.hero->position->GetY()) + ")";
}
