/*
 * Carriers bring a spell's Effect to its targets. Process is called on a carrier until it sets
 * finished: a point carrier attaches its effect to one target, an area applies it to tiles once,
 * at intervals or wave by wave, and a transport counts down and then adds the carrier it holds to
 * g_effectList. A carrier owns its effect, and a transport its payload, while source and target
 * are borrowed pointers that ForgetUnit has to clear before a unit goes away. Lasting areas also
 * enter themselves on the server map's layers, where areas of opposing types displace each other.
 */
#include "world/spell_effect.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "resources/random.h"
#include "resources/table_line.h"
#include "services/server_services.h"
#include "world/combat.h"
#include "world/effect.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/world_lists.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

IMPLEMENT_RUNTIME_CLASS(SpellEffect, Token, 1)
IMPLEMENT_RUNTIME_CLASS(PointEffect, SpellEffect, 1)
IMPLEMENT_RUNTIME_CLASS(AreaEffect, SpellEffect, 1)
IMPLEMENT_RUNTIME_CLASS(SpellTransport, SpellEffect, 1)

namespace {

constexpr int kWallPatternKind = 4;
// With the pause below, a step comes on every third Process call, so 32 waves last 94 calls and 6
// waves last 16.
constexpr int kBlizzardWaves = 32;
constexpr int kAcidWaves = 6;
constexpr int kLastStraightAcidWave = 4;  // a straight stream's wave 5 has no cell
constexpr int kMovingPause = 2;   // a moving area acts every third segment

struct Cell {
    int x, y;
};

// The wall's straight and diagonal tables, before the direction is applied.
constexpr Cell kWallStraight[] = {{-2, 1}, {-1, 1}, {0, 1}, {1, 1}, {2, 1}, {-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {2, 0}};
constexpr Cell kWallDiagonal[] = {{-2, 2}, {-1, 1}, {0, 0}, {1, -1}, {2, -2}, {-1, 2}, {0, 1}, {1, 0}, {2, -1}};

// A pattern cell turned to the direction (0 north, clockwise).
Cell Turn(Cell c, int direction) {
    // Patterns are drawn with +y ahead, while map y falls to the north: the cell {0, 1} becomes
    // {0, -1} facing north and {1, 0} facing east. Diagonal patterns lead toward {+, +}, so their
    // turns are sign changes.
    switch (direction & 7) {
    case 0: return {c.x, -c.y};
    case 2: return {c.y, c.x};
    case 4: return {-c.x, c.y};
    case 6: return {-c.y, c.x};
    case 1: return {c.x, -c.y};
    case 3: return c;
    case 5: return {-c.x, c.y};
    default: return {-c.x, -c.y};
    }
}

bool IsDiagonal(int direction) { return (direction & 1) != 0; }

template <class F>
void ForEachWallCell(int direction, F&& f) {
    if (IsDiagonal(direction))
        for (Cell c : kWallDiagonal) f(Turn(c, direction));
    else
        for (Cell c : kWallStraight) f(Turn(c, direction));
}

// Straight wave 2 is a row of 5 cells two tiles ahead; diagonal wave 2 is the 3 cells {2, 0}, {1,
// 1} and {0, 2}. Wave 0 is the area's own tile.
template <class F>
void ForEachAcidCell(int wave, int direction, F&& f) {
    if (IsDiagonal(direction)) {
        for (int i = 0; i <= wave; ++i) f(Turn({wave - i, i}, direction));
    } else if (wave <= kLastStraightAcidWave) {
        for (int i = -wave; i <= wave; ++i) f(Turn({i, wave}, direction));
    }
}

bool InStorage(int x, int y) { return x >= 0 && y >= 0 && x < kMapStorageSide && y < kMapStorageSide; }

int CarrierKindOf(int spellId) {
    const SpellLine* row = SpellRowOf(spellId);
    return row ? row->Column(spell_column::kCarrierKind) : 0;
}

void ForgetSourceOf(Effect* effect, const Unit* unit) {
    if (effect && effect->source == unit) effect->source = nullptr;
}

}  // namespace

SpellEffect* AsSpellEffect(Token* token) { return dynamic_cast<SpellEffect*>(token); }

void UpdateSpellEffectVisibility(MapScanner& scanner) {
    if (!g_effectList) return;
    TokenIterator it;
    for (Token* t = it.First(*g_effectList); t; t = it.Next())
        if (SpellEffect* e = AsSpellEffect(t)) scanner.UpdateObjectVisibility(e);
}

// ---------------------------------------------------------------- SpellEffect

SpellEffect::SpellEffect() = default;
SpellEffect::SpellEffect(const MapPos& pos) : Token(pos) {}
SpellEffect::~SpellEffect() = default;

void SpellEffect::ForgetUnit(const Unit* unit) {
    if (source == unit) source = nullptr;
}

void SpellEffect::MarkAttacked(Unit* target, int flag) const {
    if (!source || !target) return;
    // A source without a static row wipes the last attacker; one with a row but no player leaves
    // the earlier attacker in place.
    if (!source->staticRow) {
        target->lastAttacker = nullptr;
    } else if (source->owner) {
        target->lastAttacker = source;
        // The sphere, as a blow's magic element is: what the kill trains.
        target->killSkill = static_cast<uint8_t>(SpellSphere(type));
    }
    if (source->owner && target->owner && g_serverAI) g_serverAI->OnUnitAttacked(source, target, flag);
}

// ---------------------------------------------------------------- PointEffect

PointEffect::PointEffect() = default;

// The target's position is copied, so a missile can measure its distance from the carrier alone. A
// target without one gives a default position.
PointEffect::PointEffect(Effect* effect_, Token* target_)
    : SpellEffect(target_ && target_->position ? *target_->position : MapPos()), target(target_), effect(effect_) {}

PointEffect::~PointEffect() { delete effect; }

// Attach leaves the effect with the carrier, whose destructor deletes it. A unit without an owner
// gets no effect but can still be marked as attacked, and the carrier is finished after one call
// even if the target is gone.
void PointEffect::Process() {
    if (effect && effect->source && !effect->source->owner) effect->source = nullptr;
    if (target && target->IsUnit()) {
        Unit* unit = static_cast<Unit*>(target);
        if (unit->owner && effect) effect->Attach(unit);
        if (isAttack) MarkAttacked(unit, 0);
    } else if (target && target->IsBuilding() && effect) {
        effect->Attach(target);
    }
    finished = 1;
}

void PointEffect::Relink() {
    Token::Relink();
    if (effect) effect->Relink();
}

void PointEffect::ForgetUnit(const Unit* unit) {
    SpellEffect::ForgetUnit(unit);
    if (target == unit) target = nullptr;
    ForgetSourceOf(effect, unit);
}

// ---------------------------------------------------------------- AreaEffect

AreaEffect::AreaEffect() = default;

AreaEffect::AreaEffect(Effect* effect_, const MapPos& pos, int radius_)
    : SpellEffect(pos), effect(effect_), radius(static_cast<uint8_t>(radius_)) {
    SetMode(kInstant);
}

AreaEffect::~AreaEffect() {
    // A map that outlives the list must not keep pointers to the area.
    if (placed) RemoveFromTiles();
    delete effect;
}

int AreaEffect::MapLayer() const {
    switch (type) {
    case spell_id::kWallOfFire: return 0;
    case spell_id::kPoisonCloud: return 2;
    case spell_id::kWallOfEarth: return 3;
    case spell_id::kLight: return 4;
    case spell_id::kDarkness: return 5;
    default:
        ServerTrace("MapLayer() call - Invalid Area Effect", 0);
        return 0;
    }
}

void AreaEffect::Relink() {
    Token::Relink();
    if (effect) effect->Relink();
}

void AreaEffect::ForgetUnit(const Unit* unit) {
    SpellEffect::ForgetUnit(unit);
    ForgetSourceOf(effect, unit);
}

bool AreaEffect::Scorches() const {
    const auto* damage = dynamic_cast<const Effect_DirectDamage*>(effect);
    return damage && damage->damage.magicRange != 0;
}

template <class F>
void AreaEffect::ForEachSquareTile(F&& f) const {
    // Covers the full square, which may hold tiles the area never marked, so a lasting area must
    // also check whose entry a tile holds.
    if (!position) return;
    const int cx = position->GetX(), cy = position->GetY();
    // A wall reaches two tiles out whatever the row's radius says.
    const int r = CarrierKindOf(type) == kWallPatternKind ? std::max<int>(radius, 2) : radius;
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x)
            if (InStorage(x, y)) f(x, y);
}

void AreaEffect::Process() {
    switch (GetMode()) {
    case kMoving: ProcessMoving(); return;
    case kLasting:
        // The first call puts a lasting area on the map without applying it; the lifetime counts
        // down from the next call.
        if (!placed)
            Place();
        else
            ProcessLasting();
        return;
    default: ProcessInstant(); return;
    }
}

void AreaEffect::ProcessInstant() {
    ReportAreaEffect(this, 1);
    const bool scorch = Scorches();
    ForEachSquareTile([&](int x, int y) {
        ApplyToTile(x, y);
        if (scorch && g_serverMap) {
            ResolveLayers(PackTile(x, y));
            g_serverMap->MarkStructureTile(x, y);
        }
    });
    finished = 1;
}

void AreaEffect::Place() {
    if (!position) return;
    const bool scorch = Scorches();
    const int cx = position->GetX(), cy = position->GetY();
    if (CarrierKindOf(type) == kWallPatternKind) {
        ForEachWallCell(direction, [&](Cell c) { MarkTile(cx + c.x, cy + c.y, scorch); });
    } else {
        // The test cuts the corners from radius 2 on: radius 1 keeps the whole 3 by 3 square,
        // radius 2 keeps 21 of 25 tiles.
        for (int j = -radius; j <= radius; ++j)
            for (int i = -radius; i <= radius; ++i)
                if (std::abs(i) + std::abs(j) <= radius + 1) MarkTile(cx + i, cy + j, scorch);
    }
    ReportAreaEffect(this, 1);
    placed = 1;
}

void AreaEffect::ProcessLasting() {
    if (lifetime > 0) {
        --lifetime;
        // A lifetime of 160 applies the effect 10 times, at 144, 128 and so on to 0; removal
        // follows on the next call. Only ground units are touched.
        if (lifetime % 16 == 0 && g_serverMap) {
            const int layer = MapLayer();
            ForEachSquareTile([&](int x, int y) {
                const uint16_t index = PackTile(x, y);
                // Another area may have displaced this one here, or the tile may never have been
                // marked.
                if (g_serverMap->GetEffectAt(layer, index) == this) ApplyTo(g_serverMap->GetGroundUnitAt(index));
            });
        }
        return;
    }
    // The layers are cleared before the end is reported, and placed is reset so that the
    // destructor doesn't remove the area a second time.
    RemoveFromTiles();
    ReportAreaEffect(this, 0);
    placed = 0;
    finished = 1;
}

void AreaEffect::RemoveFromTiles() {
    if (!g_serverMap) return;
    const int layer = MapLayer();
    ForEachSquareTile([&](int x, int y) { g_serverMap->RemoveEffect(this, layer, PackTile(x, y)); });
}

void AreaEffect::MarkTile(int x, int y, bool scorch) {
    ServerMap* map = g_serverMap;
    if (!map || !InStorage(x, y)) return;
    const uint16_t index = PackTile(x, y);
    if (map->GetBuildingAt(index) && (*map->TileFlagsAt(x, y) & kTileBlocked)) return;
    if (type == spell_id::kWallOfEarth) {
        if (!map->GetGroundUnitAt(index)) map->AddEffect(this, MapLayer(), index);
        return;
    }
    // Added first, because ResolveLayers may take this same area off the tile again.
    map->AddEffect(this, MapLayer(), index);
    ResolveLayers(index);
    if (scorch) map->MarkStructureTile(x, y);
}

void AreaEffect::ResolveLayers(uint16_t index) {
    ServerMap* map = g_serverMap;
    if (!map) return;
    // Removes the other area from this one tile; the area itself lives on and keeps its remaining
    // tiles.
    auto removeLayer = [&](int layer) {
        Token* other = map->GetEffectAt(layer, index);
        if (!other) return;
        map->RemoveEffect(other, layer, index);
        if (AreaEffect* gone = dynamic_cast<AreaEffect*>(other)) ReportAreaEffect(gone, 0);
    };
    switch (type) {
    case spell_id::kFireBall:
    case spell_id::kWallOfFire:
        removeLayer(2);
        removeLayer(1);
        return;
    case spell_id::kPoisonCloud:
        // A cloud gives way to a wall of fire already burning there, just as fire laid over a
        // cloud clears it.
        if (Token* fire = map->GetEffectAt(0, index); fire && fire->type == spell_id::kWallOfFire) {
            map->RemoveEffect(this, MapLayer(), index);
            ReportAreaEffect(this, 0);
        }
        return;
    case spell_id::kDarkness:
        // Light and darkness cancel out: both leave the tile, so neither the new nor the old area
        // stays there.
        if (map->GetEffectAt(4, index)) {
            map->RemoveEffect(this, MapLayer(), index);
            removeLayer(4);
        }
        return;
    case spell_id::kLight:
        if (map->GetEffectAt(5, index)) {
            map->RemoveEffect(this, MapLayer(), index);
            removeLayer(5);
        }
        return;
    default: return;
    }
}

void AreaEffect::ApplyToTile(int x, int y) {
    ServerMap* map = g_serverMap;
    if (!map) return;
    const uint16_t index = PackTile(x, y);
    ApplyTo(map->GetGroundUnitAt(index));
    ApplyTo(map->GetAirUnitAt(index));
    ApplyTo(map->GetBuildingAt(index));
}

void AreaEffect::ApplyTo(Token* token) {
    if (!token || !effect || type == spell_id::kWallOfEarth) return;
    if (type == spell_id::kFireBall) {
        // A large unit stands on size x size tiles and is met on each.
        if (auto* damage = dynamic_cast<Effect_DirectDamage*>(effect)) {
            // The shared damage is copied because other tiles still need the full amount. A unit
            // of size 2 covers 4 tiles, so 30 becomes 7 on each, 28 if the whole unit is in the
            // blast.
            Effect_DirectDamage share(*damage);
            const int tiles = token->GetSize() * token->GetSize();
            if (tiles > 1) {
                share.damage.magicMin = static_cast<uint8_t>(share.damage.magicMin / tiles);
                share.damage.magicRange = static_cast<uint8_t>(share.damage.magicRange / tiles);
            }
            share.Attach(token);
        } else {
            effect->Attach(token);
        }
    } else {
        effect->Attach(token);
    }
    if (type == spell_id::kLight) return;
    if (token->GetMoveClass() != 0 && source && token->IsUnit()) MarkAttacked(static_cast<Unit*>(token), 1);
}

void AreaEffect::ProcessMoving() {
    if (lifetime > 0) {
        --lifetime;
        return;
    }
    lifetime = kMovingPause;
    int waves = 0;
    auto visit = [&](Cell c) {
        if (!position || !effect) return;
        effect->subtype = static_cast<uint16_t>(2 * type + 9);
        // The effect gets one position of its own, made once and moved from cell to cell; cells
        // outside the play area are skipped.
        if (!effect->position) effect->position = new MapPos(*position);
        effect->position->map = position->map;
        if (!effect->position->ClampToPlayArea(position->GetX() + c.x, position->GetY() + c.y)) return;
        ReportEffectSimple(effect, type == spell_id::kBlizzard ? 16 : 18);
        ApplyToTile(effect->position->GetX(), effect->position->GetY());
    };
    if (type == spell_id::kBlizzard) {
        waves = kBlizzardWaves;
        // Offsets run from -2 to 2, so each wave strikes one random tile of a 5 by 5 square.
        const int dx = RandomInt(5) - 2;
        const int dy = RandomInt(5) - 2;
        visit({dx, dy});
    } else if (type == spell_id::kAcidStream) {
        waves = kAcidWaves;
        ForEachAcidCell(wave, direction, visit);
    }
    ++wave;
    // For a type that has no waves here, waves stays 0 and the area ends after its first step.
    if (wave >= waves) finished = 1;
}

// ---------------------------------------------------------------- SpellTransport

SpellTransport::SpellTransport() = default;

SpellTransport::SpellTransport(SpellEffect* payload_, const MapPos& start, int speed)
    : SpellEffect(start), payload(payload_) {
    const int32_t distance = payload_ && payload_->position ? FineDistance(start, *payload_->position) : 0;
    // A distance of 1000 at speed 300 gives 3. The cap keeps a long flight within 16 bits, and a
    // speed of 0 releases the payload on the first Process call.
    countdown = static_cast<int16_t>(speed > 0 ? std::min<int32_t>(distance / speed, INT16_MAX) : 0);
}

SpellTransport::~SpellTransport() {
    delete payload;
    delete payload2;
}

void SpellTransport::Process() {
    --countdown;
    if (countdown > 0) return;
    SpellEffect* released = payload ? payload : payload2;
    // Cleared before the carrier is handed on, because the destructor deletes what these still
    // hold.
    payload = nullptr;
    payload2 = nullptr;
    if (released) {
        if (g_effectList)
            g_effectList->Add(released);
        else
            delete released;
    }
    finished = 1;
}

void SpellTransport::Relink() {
    Token::Relink();
    // A payload in flight is not in the effect list, so it is reached through its transport, here
    // and in ForgetUnit.
    if (payload) payload->Relink();
    if (payload2) payload2->Relink();
}

void SpellTransport::ForgetUnit(const Unit* unit) {
    SpellEffect::ForgetUnit(unit);
    if (payload) payload->ForgetUnit(unit);
    if (payload2) payload2->ForgetUnit(unit);
}
