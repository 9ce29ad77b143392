#pragma once
// Spell carriers: what a cast puts into the world's effect list to deliver
// its Effect. A PointEffect gives it to one unit or building; an AreaEffect
// marks tiles with it (at once, for a while, or sweeping in waves); a
// SpellTransport is a missile that holds a carrier until it arrives. The
// effect list runs each carrier's Process every segment and deletes the
// ones that have finished.
#include <cstdint>

#include "world/token.h"

class Effect;
class MapScanner;
class Unit;

class AreaEffect;

class SpellEffect : public Token {
    DECLARE_RUNTIME_CLASS(SpellEffect)
public:
    SpellEffect();
    explicit SpellEffect(const MapPos& pos);
    ~SpellEffect() override;

    // Attaches the carrier's effect to a token met on the map (areas only).
    virtual void ApplyTo(Token* /*token*/) {}
    virtual AreaEffect* AsAreaEffect() { return nullptr; }
    // A unit about to be deleted: no pointer to it is kept.
    virtual void ForgetUnit(const Unit* unit);

    // The attacker bookkeeping of a unit the carrier hit.
    void MarkAttacked(Unit* target, int flag) const;

    Unit* source = nullptr;  // the caster; not owned
    uint8_t finished = 0;
    uint8_t isAttack = 1;
    uint16_t seenMask = 0;
    uint16_t reportedMask = 0;

public:
    // Save form (world/serialize_forms.cpp).
    void Serialize(CArchive& ar) override;
};

class PointEffect : public SpellEffect {
    DECLARE_RUNTIME_CLASS(PointEffect)
public:
    PointEffect();
    // Takes the effect; placed where the target stands.
    PointEffect(Effect* effect, Token* target);
    ~PointEffect() override;
    PointEffect(const PointEffect&) = delete;
    PointEffect& operator=(const PointEffect&) = delete;

    void Process() override;
    void Relink() override;
    void ForgetUnit(const Unit* unit) override;

    Token* target = nullptr;  // not owned
    Effect* effect = nullptr;  // owned

public:
    // Save form (world/serialize_forms.cpp).
    void Serialize(CArchive& ar) override;
};

class AreaEffect : public SpellEffect {
    DECLARE_RUNTIME_CLASS(AreaEffect)
public:
    enum Mode { kInstant = 0, kLasting = 1, kMoving = 2 };

    AreaEffect();
    // Takes the effect.
    AreaEffect(Effect* effect, const MapPos& pos, int radius);
    // A placed area leaves its tiles first.
    ~AreaEffect() override;
    AreaEffect(const AreaEffect&) = delete;
    AreaEffect& operator=(const AreaEffect&) = delete;

    void Process() override;
    void Relink() override;
    void ApplyTo(Token* token) override;
    AreaEffect* AsAreaEffect() override { return this; }
    void ForgetUnit(const Unit* unit) override;

    // The tile slot (0..5) the area is kept in, by its spell.
    int MapLayer() const;
    int GetMode() const { return fileNumber; }
    void SetMode(Mode mode) { fileNumber = mode; }
    int SpellId() const { return type; }

    Effect* effect = nullptr;  // owned
    uint8_t placed = 0;
    uint8_t radius = 0;
    uint8_t direction = 0;  // 0 north, clockwise to 7
    uint8_t wave = 0;
    int16_t lifetime = 0;

private:
    void ProcessInstant();
    void Place();
    void ProcessLasting();
    void ProcessMoving();
    // The area's own tiles, square of radius around its tile.
    template <class F>
    void ForEachSquareTile(F&& f) const;
    void MarkTile(int x, int y, bool scorch);
    void ResolveLayers(uint16_t index);
    void ApplyToTile(int x, int y);
    void RemoveFromTiles();
    bool Scorches() const;

public:
    // Save form (world/serialize_forms.cpp).
    void Serialize(CArchive& ar) override;
};

class SpellTransport : public SpellEffect {
    DECLARE_RUNTIME_CLASS(SpellTransport)
public:
    SpellTransport();
    // Takes the payload; the countdown is the flight time from start to it.
    SpellTransport(SpellEffect* payload, const MapPos& start, int speed);
    ~SpellTransport() override;
    SpellTransport(const SpellTransport&) = delete;
    SpellTransport& operator=(const SpellTransport&) = delete;

    void Process() override;
    void Relink() override;
    void ForgetUnit(const Unit* unit) override;

    SpellEffect* payload = nullptr;  // owned until released
    AreaEffect* payload2 = nullptr;  // owned; only when payload is null
    int16_t countdown = 0;

public:
    // Save form (world/serialize_forms.cpp).
    void Serialize(CArchive& ar) override;
};

SpellEffect* AsSpellEffect(Token* token);

// The map scanner's last step: every running carrier's seenMask.
void UpdateSpellEffectVisibility(MapScanner& scanner);
