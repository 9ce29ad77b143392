#pragma once
// The server's lists of units in play: every unit on the map, and the
// transient ones (summoned, raised, or left behind by a player who went),
// with the two passes that drive the units.
#include <cstdint>

#include "world/token_list.h"

class Player;
class Token;
class Unit;

class UnitList : public IdTokenList {
public:
    // Appends and gives a new id from the server's id bitmap; 0, logged,
    // with the unit left out when no id is free.
    int32_t AddUnit(Token* unit);
    // A re-entering player is told of everything anew.
    void ClearSeenBy(const Player* player);
    // Monsters not summoned and not past saving, leaving out the kinds the
    // inns count apart.
    int CountLivingMonsters() const;

    // Per segment: every unit's action, then the deaths with their rewards,
    // kill counts and quest events.
    void ProcessSegment();
    // Per turn: reports and regeneration, body decay, summon expiry.
    void UpdateTurn();

private:
    void HandleDeath(Unit* unit);
};

// CountLivingMonsters over any list of units (a player's own).
int CountLivingMonstersIn(const TokenList& units);

// Created by the server at start (or CreateWorldLists); null before.
extern UnitList* g_unitList;
extern TokenList* g_transientUnitList;
