#include "world/spellbook.h"

#include <string>

#include "resources/static_data.h"
#include "services/server_services.h"

IMPLEMENT_RUNTIME_CLASS(Spell, CObject, 1)
IMPLEMENT_RUNTIME_CLASS(Spellbook, CObject, 1)

Spell::Spell(int id) : spellId(static_cast<uint8_t>(id)), level(1) { Init(); }

void Spell::Init() {
    if (spellId == 0) {
        ServerLogString("Invalind spell #" + std::to_string(spellId) + " - no such ID");
        return;
    }
    row = g_staticData.GetRow(CStaticData::Spells, spellId);
    if (!row) return;
    manaCost = static_cast<int16_t>(row->Column(1));
    level = static_cast<uint8_t>(row->Column(6));
    isFriendly = row->Column(18) == 1 ? 1 : 0;
}

Spellbook::~Spellbook() {
    for (Spell* s : spells) delete s;
}

bool Spellbook::SetSpell(int id, Spell* spell) {
    if (id < 1 || id > kMaxSpellId) {
        delete spell;
        return false;
    }
    const size_t i = static_cast<size_t>(id);
    if (spells.size() <= i) spells.resize(i + 1, nullptr);
    delete spells[i];
    spells[i] = spell;
    return true;
}
