#pragma once
// The fixed-size stat records units, items and effects share. Each is saved
// as its raw bytes, so the layouts are pinned.
#include <cstdint>

class CArchive;
class Unit;

// The damage record (24 bytes).
struct ParamTotals {
    int16_t toHit = 0;
    int16_t skill[6] = {};  // 0: copy of toHit for monsters; 1-5 weapon skills or magic spheres
    uint8_t damageMin = 0;  // bit 7: value and range are in units of 15
    uint8_t damageRange = 0;
    uint8_t damageType = 0;  // 1 blade, 2 axe, 3 crush, 4 pike, 5 shoot
    uint8_t bonusMin = 0, bonusRange = 0;
    uint8_t magicMin = 0, magicRange = 0;
    uint8_t magicElement = 0;  // 1 fire, 2 water, 3 air, 4 earth, 5 astral
    uint8_t spare[2] = {};

    void Clear() { *this = ParamTotals{}; }
    // Every field but damageType.
    void CopyFrom(const ParamTotals& o);
    // To-hit and the six damage bytes added, the element taken over; skills
    // and damage type left alone.
    void Add(const ParamTotals& o);
    void Serialize(CArchive& ar);
};
static_assert(sizeof(ParamTotals) == 24);

// The defence record (22 bytes).
struct ParamBlock {
    int16_t defence = 0;
    int16_t absorption = 0;
    int16_t protection[6] = {};         // 0 general, 1-5 the magic elements
    uint8_t physicalProtection[6] = {};  // by damage type 0-5

    void Clear() { *this = ParamBlock{}; }
    void CopyFrom(const ParamBlock& o) { *this = o; }
    void Add(const ParamBlock& o);
    void Subtract(const ParamBlock& o);
    void Serialize(CArchive& ar);
};
static_assert(sizeof(ParamBlock) == 22);

// Speed gained from bonuses beyond this is kept in the sum but not applied.
inline constexpr int16_t kMaxAppliedSpeedBonus = 24;

// Bonuses of worn items and effects (64 bytes).
struct StatBonus {
    int8_t bodyBonus = 0, reactionBonus = 0, mindBonus = 0, spiritBonus = 0;
    int16_t speedBonus = 0, capacityBonus = 0, maxHitPointBonus = 0, hitPointRegenBonus = 0;
    int16_t maxManaBonus = 0, manaRegenBonus = 0, scanRangeBonus = 0;
    ParamTotals attackBonus;
    ParamBlock defenceBonus;

    void Clear() { *this = StatBonus{}; }
    void CopyFrom(const StatBonus& o) { *this = o; }
    void AddTo(Unit& unit);
    void Serialize(CArchive& ar);
};
static_assert(sizeof(StatBonus) == 64);
