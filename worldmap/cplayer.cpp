#include "worldmap/cplayer.h"

IMPLEMENT_RUNTIME_CLASS(CPlayer, CObject, 1)

CPlayer CPlayer::CPlayerCopy(const CPlayer& other) {
    CPlayer p;
    p.number = other.number;
    p.value = other.value;
    p.money = other.money;
    p.secondValue = other.secondValue;
    p.name = other.name;
    p.diplomacy = other.diplomacy;
    return p;
}

CPlayer CPlayer::CPlayerIdName(int number, int value) {
    CPlayer p;
    p.number = number;
    p.value = value;
    p.name = "NoName";
    return p;
}
