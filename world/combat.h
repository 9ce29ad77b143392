#pragma once
// Blows, missiles and the damage a unit takes from a damage record, and the
// experience that damaging, killing and casting earn, with the table that
// turns experience into skill levels.
//
// Unit::TakeDamage and Unit::AddExperience are defined in combat.cpp. The
// humanoid's versions of the experience hooks are the Humanoid* functions
// below: the humanoid class calls them from its overrides, passing the
// five per-skill experience counters it keeps.
#include <array>
#include <cstdint>

class Building;
class MapPos;
class Token;
class Unit;
struct ParamTotals;

constexpr int kExperienceLevels = 150;
constexpr int kMaxTrainedLevel = 100;

// Entry i = trunc((1.1^i - 1) * 1000). Filled by BuildExperienceTable.
extern std::array<int32_t, kExperienceLevels> g_ExperienceTable;
// Once at start-up, before any unit exists; calling it again is harmless.
void BuildExperienceTable();
// 0 .. 149.
int ExperienceToLevel(int32_t experience);
// The threshold of a level; above 149 counts as 149, below 0 as 0.
int32_t LevelToExperience(int level);
// At most one level's span per award; a fifth of it in multiplayer.
int32_t CapExperience(int32_t amount, int level);

// Spell ids the combat rules look at.
enum CombatSpell : int {
    kSpellFireBall = 2,      // a weapon's fire ball is cast with every blow
    kSpellInvisibility = 12, // broken by attacking
    kSpellBless = 20,        // chance of maximum damage
    kSpellCurse = 28,        // chance of minimum damage
};

// Chebyshev distance between the footprints' edges in whole tiles; 1 for
// neighbours (and for overlap).
uint16_t UnitDistance(const Token* a, const Token* b);
// Euclidean distance between fine positions (1/256 tile), truncated.
int32_t FineDistance(const MapPos& a, const MapPos& b);

// Reports the blow and breaks the attacker's invisibility. For a target out
// of melee reach, delay gets the missile's flight time in segments (0
// otherwise).
void StartAttack(Unit* attacker, Token* target, int& delay);
// The blow lands: units take it through HitUnit, buildings through
// HitBuilding; anything else is logged.
void HitTarget(Unit* attacker, Token* target);
void HitUnit(Unit* attacker, Unit* target);
void HitBuilding(Unit* attacker, Building* building);

// The humanoid rules of experience (kinds 33-63). skillExperience holds the
// experience of skills 1-5 at indices 0-4.
void HumanoidAddExperience(Unit& unit, std::array<int32_t, 5>& skillExperience, int32_t amount,
                           Unit* victim, int skill);
// Half the victim's worth; the kill is tallied by kind afterwards.
void HumanoidOnKilled(Unit& unit, Unit* victim, int killSkill);
// The share of the victim's worth the damage took, halved, + 1; only for
// damage to computer sides.
void HumanoidOnDamaged(Unit& unit, Unit* victim, int damage, int skill);
void HumanoidOnSpellCast(Unit& unit, Token* target, int spellId);
// Multiplayer bounty for a monster.
void HumanoidOnKillReward(Unit& unit, Unit* victim);

// The sphere a mage trains for a skill value handed to the experience
// hooks: an element 1-5 is its own sphere; a larger value is a spell id
// whose Spells row names the sphere. 0 when there is none.
int SphereOfSkill(int skill);
