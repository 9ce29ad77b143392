#pragma once
// The running map's world as the server holds it.
#include <cstdint>

class Player;
class Unit;

class World {
public:
    // Hands the unit to another player: it ends alone in a fresh group of the
    // new owner under a hold order, unseen by both sides until the next
    // sight pass, and is reported whole to everybody. 0 when either is null.
    int ChangeOwner(Unit* unit, Player* newOwner);
};

extern World g_world;
