#pragma once
// A unit's movement record: facing and turning, the step in progress, the
// refresh counters of its path searches and where it last entered and left
// the map. The save form is a fixed 180-byte layout; the one object it names
// (the followed unit) is written as its 32-bit saved id and relinked after a
// load, so the bytes are the same on any word size.
#include <array>
#include <cstddef>
#include <cstdint>

class CArchive;
class Token;
class Unit;

class UnitPathState {
public:
    static constexpr size_t kSavedSize = 180;

    // Pass masks by move class: the plane bits that block it.
    static constexpr uint8_t kPassWalker = 0x41;
    static constexpr uint8_t kPassSecondGround = 0x44;
    static constexpr uint8_t kPassFlyer = 0x82;

    UnitPathState() = default;

    // The facing as one of 16 sectors, for reports.
    int GetDirection16() const { return ((angle + 8) & 0xFF) >> 4; }
    // 1 -> 0x41, 2 -> 0x44, 3 -> 0x82; other classes keep the mask.
    void SetPassMask(const Token* unit);

    // The 180 bytes, field by field.
    void Encode(uint8_t out[kSavedSize]) const;
    // The target unit stays a saved id until Relink.
    void Decode(const uint8_t in[kSavedSize]);
    void Serialize(CArchive& ar);
    // The saved target id back to its object; an unknown id becomes null.
    void Relink();

    uint8_t angle = 0;         // facing, 0 north, clockwise
    uint8_t desiredAngle = 0;  // facing being turned to
    uint8_t stepCount = 0;     // left at 0
    uint8_t reserved4 = 0;
    uint8_t passMask = kPassWalker;
    uint16_t nextTile = 0;  // tile being stepped into
    uint8_t sightRadius = 5;
    uint8_t staticRefresh = 255;  // forces a first search
    uint8_t turnRate = 16;        // angle units per turn step
    std::array<uint8_t, 97> reserved11{};
    int32_t moveOrdered = 0;
    uint16_t stepOrigin = 0;
    uint16_t stepAllowance = 0;
    uint16_t staticTarget = 0;
    uint16_t pathEnd = 0;
    uint8_t dynamicRefresh = 0;  // turns since the last dynamic search
    Unit* targetUnit = nullptr;  // followed by the last static search
    uint16_t markIndex = 0;
    std::array<uint8_t, 4> lastEntered{};  // tile x, y, fine x, y low bytes
    std::array<uint8_t, 4> lastLeft{};
    uint16_t staticLength = 0;
    uint16_t targetTileAtSearch = 0;
    int32_t arrived = 0;
    uint16_t dynamicTarget = 0;
    uint16_t dynamicOrigin = 0;
    int32_t needsAttention = 0;  // no path; the AI reads and clears it
    uint8_t reserved156 = 0;     // cleared at each step start
    uint8_t turnCount = 0;
    int32_t turning = 0;
    uint8_t turnSteps = 0;
    uint16_t reserved166 = 0;
    uint16_t stepSpeed = 0;  // fine units per sub-step, 1..63
    uint16_t subSteps = 0;   // sub-steps to cross one tile
    uint16_t subStepCount = 0;
    uint16_t stepDirection = 0;
    int8_t stepDx = 0, stepDy = 0;

private:
    uint32_t savedTarget_ = 0;  // read by Decode, waiting for Relink
};
