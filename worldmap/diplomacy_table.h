#pragma once
// Every player's relation toward every other: war, alliance, shared vision.
// Player ids index rows and columns directly; row 0 and column 0 keep which
// ids are listed and which are computer sides.
#include <cstddef>
#include <cstdint>

class Player;
class ServerAI;
class Unit;

class DiplomacyTable {
public:
    static constexpr int kSize = 70;
    enum Bits : uint8_t { kWar = 0x01, kAlliance = 0x02, kThird = 0x04, kSharedVision = 0x10 };
    static constexpr uint8_t kSelf = 18;  // alliance and shared vision

    DiplomacyTable();

    // Enters a player the player list has just taken; ids outside the
    // table are ignored.
    void UpdatePlayer(const Player* player);
    // The player's id is no longer listed; its relations stay.
    void ClearListing(int id);
    bool IsListed(int id) const { return InRange(id) && matrix[0][id] != 0; }

    // Bit 0 of (unit's owner, other's owner); false without both owners.
    bool IsHostile(const Unit* unit, const Unit* other) const;
    bool IsEnemy(const Unit* unit, const Unit* other) const { return IsHostile(unit, other); }
    // 0 for ids outside the table.
    uint8_t Entry(int row, int column) const {
        return InRange(row) && InRange(column) ? matrix[row][column] : 0;
    }
    void SetEntry(int row, int column, uint8_t value) {
        if (InRange(row) && InRange(column)) matrix[row][column] = value;
    }

    static bool InRange(int id) { return id >= 0 && id < kSize; }

    // An attack makes the attacker's side the victim's enemy at once, and
    // the victim's side the attacker's unless the hit only provoked a
    // healthy victim that has not yet tolerated more than 10 such hits.
    // Each side that turns hostile and is played by a human is told.
    void MarkHostileOnAttack(Unit* attacker, Unit* victim, int provoke);

    // The raw form kept in the AI's saved block: the four codes, 4 bytes
    // where the owner link stood (0), the matrix row by row. Decode leaves
    // the owner as it is.
    static constexpr size_t kSavedSize = 4 + 4 + kSize * kSize;
    void Encode(uint8_t* out) const;
    void Decode(const uint8_t* in);

    uint8_t codes[4] = {1, 1, 0, 0};
    ServerAI* owner = nullptr;
    uint8_t matrix[kSize][kSize] = {};
};
