#pragma once
// What the request handlers share: the client's spell numbers, the point
// cost of a hero's attributes, a chat command's count, and the few direct
// messages the server sends a player outside the report composers.
#include <cstdint>
#include <string>
#include <vector>

class CBufferManager;
class Player;
class Unit;
class UnitGroup;

// The client's spell number 1..24 to a spell id; entry 0 is 0.
constexpr int kSpellSlots = 25;
extern const uint8_t g_spellSlotIds[kSpellSlots];

// Points a hero's attribute of value n costs out of the budget of 140.
int StatPointCost(int n);
constexpr int kAttributeBudget = 140;

// A leading decimal count above 0 and its blank are taken off the text and
// returned; otherwise 1 and the text stays.
int ParseCount(std::string& text);

// Every connection of the server's driver that speaks for the player id,
// but keep, stops doing so: its end no longer ends that player's session.
void DetachPlayerConnections(int16_t playerId, const CBufferManager* keep);

// The map file as the chunks of a download read it: as named, else in the
// campaign folder.
std::string MapFilePath(const std::string& name);
// The checksum of that file (0 when it cannot be read), as a client sums
// its own copy to see whether it must download the map.
uint32_t MapFileChecksum(const std::string& name);
// The sum of the bytes as little-endian 32-bit words, the last one padded
// with zeros.
uint32_t WordChecksum(const std::vector<uint8_t>& bytes);

// A new group in the player's list, with the unit in it when there is one.
UnitGroup* NewGroupFor(Player* player, Unit* unit);

// Every field of a unit, as the reports name them.
constexpr uint32_t kAllUnitFields = 0xFFFFFFFFu;
constexpr uint32_t kFieldFilter = 0xFFB;

// The row a campaign's unit key names at a level: the family 10000 + 10 key
// (its level variant when the family has variants), else, when asked, the
// key itself. row 0: none.
struct ScenarioType {
    int row = 0;
    bool unitType = false;  // a Units row, not a Humans row
};
ScenarioType ScenarioTypeFor(int level, int key, bool fallBackToKey);
