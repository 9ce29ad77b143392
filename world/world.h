#pragma once
// The running map's world as the server holds it: the lists of objects that
// belong to no player (buildings, effects, sacks, the dead, the map's
// invisible casters and the one-shot spell casters), advanced on the turn
// loop's schedule.
#include <cstdint>

#include "world/token_list.h"

class EffectList;
class MapObjectList;
class Player;
class Unit;

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Hands the unit to another player: it ends alone in a fresh group of the
    // new owner under a hold order, unseen by both sides until the next
    // sight pass, and is reported whole to everybody. 0 when either is null.
    int ChangeOwner(Unit* unit, Player* newOwner);

    // Every server tick: the casters' action steps (a caster whose spell has
    // landed is deleted), then the effect pass.
    void Update();
    // Once per 16-tick cycle: every building's update, then the sack pass.
    void UpdateBuildings();

    // A caster on tile (x, y) that casts the spell once with the skill as
    // its power. It has no object id and takes no room on the map.
    Unit* CreateCaster(uint8_t x, uint8_t y, uint8_t spellId, uint16_t skill);
    // Returns the target whatever becomes of the cast.
    Unit* CastAtUnit(uint8_t x, uint8_t y, Unit* target, uint8_t spellId, uint16_t skill);
    void CastAtPoint(uint8_t x, uint8_t y, uint8_t targetX, uint8_t targetY, uint8_t spellId, uint16_t skill);

    // The map's lists go (buildings, effects, sacks, each when it exists);
    // the dead are forgotten but for the fallen heroes their players hold,
    // the casters of both kinds deleted.
    void Clear();
    // Clear, and the dead units' list goes too, with every body left in it.
    void DeleteAll();
    // Creates the lists that are missing: the dead at server start, the map's
    // three when a map loads.
    void CreateDeadList();
    void CreateMapLists();

    MapObjectList* buildings = nullptr;  // owned, with the buildings
    EffectList* effects = nullptr;       // owned, with the effects
    MapObjectList* sacks = nullptr;      // owned, with the sacks
    TokenList* deadUnits = nullptr;      // owned; the units are not
    TokenList virtualCasters{10};        // the elements are owned
    TokenList casters{10};               // the elements are owned while listed

private:
    // Bodies in a group stay the group's; a player's fallen hero stays
    // listed when heldHeroesStay; every other body is deleted.
    void ForgetDead(bool heldHeroesStay);
};

extern World g_world;
