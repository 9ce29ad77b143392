#pragma once
// The fixed structures of a map: table buildings (some open and close),
// fountains, map pointers, and the invisible outposts that bring a guarding
// group back after it fell. Size, hit points and footprint come from the
// building's row of the buildings table.
#include <cstdint>
#include <vector>

#include "world/token.h"
#include "world/token_list.h"
#include "world/unit_records.h"

class CArchive;
class TableLine;
class Unit;

class Building : public Token {
    DECLARE_RUNTIME_CLASS(Building)
public:
    // Damaged buildings are reported only for a nonzero token type.
    static constexpr uint16_t kTokenType = 1;

    Building();
    explicit Building(const MapPos& pos);
    // Width + height 0 takes the table's footprint; the occupied tiles are
    // registered on the server map.
    Building(uint8_t kind, const MapPos& pos, uint8_t width, uint8_t height);
    ~Building() override;

    // The Token form, then params, kind, the hit points, spare, column2,
    // width, height, column4 and tileMask. Tiles are not registered again.
    void Serialize(CArchive& ar) override;
    // Fountains (kinds 15, 16) regain a charge every 60 turns.
    void Update() override;
    int IsBuilding() const override { return 1; }
    virtual int IsOutpost() const { return 0; }

    // What a unit's use action does with the building.
    enum Use { kUsePlain = 0, kUseShop, kUseInn, kUsePointer };
    virtual Use GetUse() const { return kUsePlain; }
    uint8_t GetKind() const { return kind; }
    // Open state of gates and doors, charges of fountains.
    int16_t& HitPointsRef() { return hitPoints; }
    virtual int32_t GetInstant() const { return -1; }

    // Nothing for kind 0 or beyond the table.
    void SetFromKind(int width, int height);
    // One hit of the attack: its magic damage less 5, at least 0. A
    // destroying hit deletes the casters standing on the building's tile.
    // The hit points are the caller's to lower.
    int ComputeHitDamage(const ParamTotals* attack);
    // Footprint tile (dx, dy) from the corner: occupied / blocking.
    bool OccupiesTile(int dx, int dy) const;
    bool BlocksTile(int dx, int dy) const;

    static bool IsGateKind(int kind) { return kind == 28 || kind == 29 || kind == 76 || kind == 77; }
    static bool IsFountainKind(int kind) { return kind == 15 || kind == 16; }

    const TableLine* row = nullptr;  // not saved: found again from kind
    uint8_t kind = 0;
    int16_t hitPoints = 50;
    int16_t fullHitPoints = 50;  // 0: cannot be damaged
    int16_t spare = 0;
    uint8_t column2 = 0;
    ParamBlock params;
    uint8_t width = 0;
    uint8_t height = 0;
    int32_t column4 = 0;    // blocking bit per footprint tile, mod 32
    uint32_t tileMask = 0;  // occupied bit per footprint tile, mod 32

private:
    void RegisterOnMap();
};

// A building that sets off a mission-script instant when a unit uses it.
class Pointer : public Building {
    DECLARE_RUNTIME_CLASS(Pointer)
public:
    Pointer();
    Pointer(uint8_t kind, const MapPos& pos, uint8_t width, uint8_t height);

    // The Building form, then instant.
    void Serialize(CArchive& ar) override;
    Use GetUse() const override { return kUsePointer; }
    int32_t GetInstant() const override { return instant; }

    int32_t instant = -1;
};

// Brings a guarded group back `period` turns after its last unit fell.
class Outpost : public Building {
    DECLARE_RUNTIME_CLASS(Outpost)
public:
    Outpost();
    explicit Outpost(const MapPos& pos);
    ~Outpost() override;

    // The Building form, the garrison's addresses, the templates, then
    // groupId, period, countdown, instant and the flags.
    void Serialize(CArchive& ar) override;
    void Relink() override;
    void Update() override;
    int IsOutpost() const override { return 1; }

    // The units of the guarded group, each with a copy to respawn from.
    void SetGarrison(const TokenList& units);

    TokenList garrison;   // the world's units, not owned
    TokenList templates;  // owned copies, in garrison order
    // Garrison units whose bodies are gone: out of every world list, kept
    // (owned) here until they are placed again.
    TokenList parked;
    int32_t groupId = 0;
    int32_t period = 120;
    int32_t countdown = 120;
    int32_t instant = -1;
    int32_t garrisonDown = 0;
    int32_t groupFlag4 = 0;
    int32_t groupFlag8 = 0;

private:
    void Respawn();

public:
    // Save form (world/serialize_forms.cpp).
    std::vector<uint32_t> savedGarrison;  // until Relink
};

// The building of a token, or null.
Building* AsBuilding(Token* token);
// The outpost of the world's building list whose garrison holds the unit.
Outpost* OutpostHolding(const Unit* unit);
