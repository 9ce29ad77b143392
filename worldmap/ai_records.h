#pragma once
// The AI's records: one per unit, per group and per player. Saved games hold
// them as fixed byte layouts with 32-bit object references; on this build a
// reference is the saved id of the object (see SavedAddressOf), written and
// relinked field by field, so the bytes stay the same on any word size.
#include <cstddef>
#include <cstdint>
#include <vector>

class CArchive;
class Spell;
class Token;
class Unit;

using WordList = std::vector<uint16_t>;

// The archive's count, then 2 bytes per word; loading replaces the list.
void SerializeWordList(CArchive& ar, WordList& words);

struct UnitAIState {
    static constexpr size_t kSavedSize = 184;

    uint16_t homeTile = 0;
    uint16_t patrolPoint = 0;
    int32_t patrolling = 0;
    uint8_t action = 0;
    uint8_t executionPhase = 0;
    uint16_t targetTile = 0;
    Unit* targetUnit = nullptr;
    Unit* escortUnit = nullptr;
    uint8_t range = 0;
    uint8_t phaseCounter = 0;
    uint16_t timeStamp = 65500;
    Unit* approachUnit = nullptr;
    Unit* tacticsTarget = nullptr;
    int16_t formationOffsetX = 0;
    int16_t formationOffsetY = 0;
    Unit* castTarget = nullptr;
    Spell* castSpell = nullptr;
    int32_t orderMark = 0;  // the group orders' own mark, kept through saves
    uint16_t castTile = 0;
    int32_t avoidHitPoints = 0;
    int32_t fleeHitPoints = 0;
    uint8_t hitPointClass = 0;
    int32_t orderDone = 0;
    int32_t attacked = 0;
    uint16_t alarmTile = 0;
    uint8_t alarmCount = 0;
    int32_t castStarted = 0;
    int32_t automaticCast = 0;
    Token* order15Target = nullptr;  // the building an order 15 uses
    int32_t keepPace = 0;  // walk at the group's formation pace
    uint8_t pursuitRange = 0;
    uint8_t detectionRange = 1;
    uint8_t preferredSpell = 0;
    int32_t spellChoices[3] = {};
    int32_t spellChances[3] = {};
    Unit* lastAttacker = nullptr;
    int32_t attackSegment = 0;
    uint16_t retreatTile = 0;
    uint8_t tacticsCounter = 0;
    uint16_t tacticsTile = 0;
    int32_t lastSpellOnMe = 0;
    int32_t lastSpellSegment = 0;
    int32_t toleratedHits = 0;
    uint16_t teleportDestination = 0;  // x low byte, y high byte
    WordList patrolPoints;

    // The 184 bytes; references become saved ids.
    void Encode(uint8_t out[kSavedSize]) const;
    // References are left as saved ids until Relink.
    void Decode(const uint8_t in[kSavedSize]);
    void Serialize(CArchive& ar);
    // Saved ids back to objects through the server's relink table; an id it
    // does not know becomes null. The last attacker is relinked too: left as
    // read it would name an object of the old session.
    void Relink();
    // The cast spell's saved id until Relink.
    uint32_t SavedCastSpell() const { return savedRefs_[5]; }

private:
    // Saved ids read by Decode, waiting for Relink.
    uint32_t savedRefs_[8] = {};
};

// The record's deleting form: destroyed (its word list with it), and its
// memory freed when asked; a record built in storage of the caller's keeps it.
void DeleteUnitAiState(UnitAIState* state, bool freeMemory = true);

// One per unit group. Most of its bytes belong to the group orders; the
// record keeps them as bytes and names the fields others read.
struct GroupOrder {
    static constexpr size_t kSavedSize = 80;
    static constexpr size_t kHomeTile = 0;     // uint16
    static constexpr size_t kTargetTile = 10;  // uint16
    static constexpr size_t kRoamTurns = 21;
    static constexpr size_t kOrderCode = 32;
    static constexpr size_t kCentre = 36;      // int32: x | y << 16
    static constexpr size_t kCentreTile = 40;  // uint16
    static constexpr size_t kSpread = 42;
    static constexpr size_t kLargestSight = 43;
    static constexpr size_t kRadius = 44;
    static constexpr size_t kGuardRange = 45;
    static constexpr size_t kGuardActive = 48;  // int32
    static constexpr size_t kGuardTurns = 52;   // int32
    static constexpr size_t kBaseGuardRange = 56;
    static constexpr size_t kGuardReset = 57;  // cleared by every guard order
    static constexpr size_t kGroupSpeed = 68;
    static constexpr size_t kActive = 69;
    static constexpr size_t kAlwaysActive = 72;  // int32
    // Set by an inn before it sends the group marching to it.
    static constexpr size_t kQuestMarch = 58;

    // Group order codes.
    enum Code : uint8_t {
        kOwnOrders = 0,
        kGuard = 1,
        kFightAt = 2,
        kHold = 3,
        kFormationMove = 4,
        kMoveAndFight = 5,
        kRoam = 17,
        kStartGuard = 18,
        kStandGround = 19,
        kEmpty = 255,
    };

    GroupOrder() { bytes[kActive] = 1; }

    uint8_t& orderCode() { return bytes[kOrderCode]; }
    uint8_t& guardRange() { return bytes[kGuardRange]; }
    uint8_t& groupSpeed() { return bytes[kGroupSpeed]; }
    uint8_t& active() { return bytes[kActive]; }
    int32_t AlwaysActive() const;
    void SetAlwaysActive(int32_t v);

    // Little-endian fields at a byte offset.
    uint16_t Word(size_t offset) const;
    void SetWord(size_t offset, uint16_t v);
    int32_t Long(size_t offset) const;
    void SetLong(size_t offset, int32_t v);

    // Bytes 76..79 stand for the word list's pointer and carry no meaning
    // in a save.
    uint8_t bytes[kSavedSize] = {};
    WordList words;

    void Serialize(CArchive& ar);
};

// One per player: how its groups behave by default.
struct GroupSettings {
    static constexpr size_t kSavedSize = 36;
    static constexpr size_t kFormationMode = 31;
    static constexpr size_t kSpellSwitches = 32;

    enum SpellSwitch : uint8_t {
        kCastOnOwn = 0x01,
        kCastOnAllied = 0x02,
        kCastOnNeutral = 0x04,
        kHealAndShield = 0x08,
        kBlessAndHaste = 0x10,
        kProtections = 0x20,
    };

    GroupSettings() {
        bytes[kFormationMode] = 2;
        bytes[kSpellSwitches] = 255;
    }
    uint8_t FormationMode() const { return bytes[kFormationMode]; }
    uint8_t SpellSwitches() const { return bytes[kSpellSwitches]; }

    uint8_t bytes[kSavedSize] = {};

    void Serialize(CArchive& ar);
};
