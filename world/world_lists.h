#pragma once
// The world's containers of tokens in play besides the unit lists: the
// buildings, the sacks, the dead bodies, the running spell effects and the
// casters, with the per-turn sack pass and the per-segment effect pass.
//
// Who deletes a unit: a unit in a group belongs to the group; a unit in no
// group (a dead body, a creature of a player who left, a unit made without
// a side) belongs to the world list that holds it. Before a unit is deleted
// it is taken out of every list, off the map and out of every other unit's
// references (UnlinkUnitFromWorld), so nothing is left pointing at it.
#include <cstdint>
#include <functional>

#include "world/token_list.h"

class Effect;
class ItemList;
class MapPos;
class Player;
class Sack;
class Unit;

// The building classes and AsBuilding are in world/building.h.

// Buildings or sacks, with lookups by position. The list deletes what it
// still holds when destroyed.
class MapObjectList : public IdTokenList {
public:
    MapObjectList() = default;
    ~MapObjectList() override { DeleteAll(); }

    // The first object whose tile is at most 2 tiles away.
    Token* FindNear(const MapPos& pos) const;
    // FindNear of the tile one up and one left: the object whose 5 x 5 box
    // around its tile holds the position.
    Token* FindAt(const MapPos& pos) const;
    // Among buildings with a kind, the nearest; ties go to the later one.
    Token* FindNearestMarked(const MapPos& pos) const;
    // The first inn with a kind owned by the player.
    Token* FindInnOf(const Player* player) const;
    // Each object's per-turn Update.
    void UpdateAll();
    void ClearSeenBy(const Player* player);

    // Puts the sack on the map and lists it: 1; a sack that cannot be
    // placed is deleted: 0.
    int AddSack(Sack* sack);
    // Takes the item list (or none). Joins the sack lying at the position,
    // or drops a new one there. 1 on success; 0 when no sack can be made
    // (no free tile or id), the list then still the caller's.
    int DropSack(const MapPos& pos, ItemList* items, int32_t money, int keep);
    // DropSack, and the sack is reported when it worked.
    int DropSackReported(const MapPos& pos, ItemList* items, int32_t money, int keep);
    // The sack pass, once per turn.
    void UpdateSacks();
};

class MapObjectIterator : public TokenIterator {};

// The running spell carriers; the list deletes them.
class EffectList : public TokenList {
public:
    EffectList() = default;
    ~EffectList() override { DeleteAll(); }
    // The effect pass, every segment.
    void Update();
};

class EffectIterator : public TokenIterator {};

// The rules that the world passes call but that are built elsewhere (loot,
// quests, the map loader). Unset ones do nothing.
struct WorldRules {
    // Where the kill step's quest events go; unset, to the global quest list.
    std::function<void(int event, int32_t object, int32_t value)> postQuestEvent;
    std::function<void(int count)> scatterRandomSacks;
};
WorldRules& GetWorldRules();

// The lists of g_world under their older names: null until created.
extern MapObjectList*& g_sackList;
extern MapObjectList*& g_buildingList;
extern TokenList*& g_deadBodyList;
extern EffectList*& g_effectList;
// Units whose action runs every segment before the effect pass (casters).
extern TokenList* const g_casterList;

// Makes the lists that are missing, the unit lists included.
void CreateWorldLists();
// Deletes every object the lists own (see the top of this file) and the
// lists. Units still in groups stay to their groups.
void DestroyWorldLists();

// Out of every world list and the owner's unit list, off the map, and out
// of every other unit's references. Its group is left to the caller.
void UnlinkUnitFromWorld(Unit* unit);

// A player about to be deleted: no token of the world's lists keeps it as
// its owner (a dead body outlives the side it fought for).
void ForgetPlayerInWorld(const Player* player);

// A dead unit's lasting effects end with it: each is run out, given its
// step and removed.
void EndEffectsWithBearer(Unit* unit);
// One effect on the unit ended now, as if its count ran out: taken off,
// its spell bit cleared, its end reported, and removed from the unit.
void EndEffectNow(Unit* unit, Effect* effect);

// One server segment: the world's update (casters, effects), the unit pass.
void RunWorldSegment();
// The turn's passes: units, then the world's buildings and sacks, then quests.
void RunWorldTurn();
