#include "worldmap/diplomacy_table.h"

#include "world/player.h"
#include "world/unit.h"

DiplomacyTable::DiplomacyTable() = default;

void DiplomacyTable::UpdatePlayer(const Player* player) {
    if (!player) return;
    const int a = player->id;
    if (a <= 0 || !InRange(a)) return;
    matrix[a][0] = player->isComputer == 1 ? 1 : 0;
    matrix[0][a] = 1;
    const bool aComputer = matrix[a][0] != 0;
    for (int i = 1; i < kSize; ++i) {
        if (!matrix[0][i]) continue;
        const bool iComputer = matrix[i][0] != 0;
        if (aComputer && iComputer) {
            matrix[a][i] = matrix[i][a] = codes[2];
        } else if (aComputer) {
            matrix[a][i] = codes[0];
            matrix[i][a] = codes[1];
        } else if (iComputer) {
            matrix[a][i] = codes[1];
            matrix[i][a] = codes[0];
        } else {
            matrix[a][i] = matrix[i][a] = codes[3];
        }
    }
    matrix[a][a] = kSelf;
}

void DiplomacyTable::ClearListing(int id) {
    if (InRange(id)) matrix[0][id] = 0;
}

bool DiplomacyTable::IsHostile(const Unit* unit, const Unit* other) const {
    if (!unit || !other || !unit->owner || !other->owner) return false;
    return (Entry(unit->owner->id, other->owner->id) & kWar) != 0;
}
