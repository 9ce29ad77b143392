#pragma once
// What the world asks of a running game server, as far as this library
// answers it: the log, the status file, the world and its casters, the
// spell prototypes. Reports to clients are not composed here.
#include "services/server_services.h"

class HostServices : public NullServerServices {
public:
    World* GetWorld() override;
    PlayerList* GetPlayerList() override;
    Spell* GetSpellPrototype(int id) override;
    // A tile trigger's spell: a caster on (x, y) casts at what entered.
    Token* AddMoveTask(int x, int y, Token* target, int spellId, int skill) override;
    void WriteStatusFile() override;
    void ServerLogString(std::string text) override;
};
