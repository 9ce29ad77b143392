/*
 * Builds player records by value: one factory copies another record except its mapNumber, the
 * other sets id, colour and a placeholder name.
 */
#include "worldmap/cplayer.h"

IMPLEMENT_ABSTRACT_CLASS(CPlayer, CObject)

CPlayer CPlayer::CPlayerCopy(const CPlayer& other) {
    CPlayer p;
    p.id = other.id;
    p.colour = other.colour;
    p.money = other.money;
    p.flags = other.flags;
    p.name = other.name;
    p.relations = other.relations;
    return p;
}

CPlayer CPlayer::CPlayerIdName(int id, int colour) {
    CPlayer p;
    p.id = id;
    p.colour = colour;
    p.name = "NoName";
    return p;
}
