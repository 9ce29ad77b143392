/*
 * Keeps the relation matrix: fills in a new player's relations from the default codes, turns sides
 * hostile after attacks, and converts the table to and from its saved bytes. Relations are
 * directed, so the two entries of a pair can differ.
 */
#include "worldmap/diplomacy_table.h"

#include <cstring>

#include "services/server_services.h"
#include "world/player.h"
#include "world/unit.h"
#include "worldmap/ai_records.h"

DiplomacyTable::DiplomacyTable() = default;

void DiplomacyTable::UpdatePlayer(const Player* player) {
    if (!player) return;
    const int a = player->id;
    if (a <= 0 || !InRange(a)) return;
    matrix[a][0] = player->isComputer == 1 ? 1 : 0;
    matrix[0][a] = 1;
    const bool aComputer = matrix[a][0] != 0;
    for (int i = 1; i < kSize; ++i) {
        // Only listed ids are paired. With the initial codes 1, 1, 0, 0 a computer and a human
        // start at war both ways, and like sides start neutral.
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
    // Must follow the loop, which also visits a itself and writes an ordinary code there.
    matrix[a][a] = kSelf;
}

void DiplomacyTable::ClearListing(int id) {
    if (InRange(id)) matrix[0][id] = 0;
}

bool DiplomacyTable::IsHostile(const Unit* unit, const Unit* other) const {
    if (!unit || !other || !unit->owner || !other->owner) return false;
    return (Entry(unit->owner->id, other->owner->id) & kWar) != 0;
}

namespace {

constexpr int kToleratedHits = 10;

bool IsHuman(const Player* p) { return p->isComputer != 1; }

bool IsDown(const Unit* u) { return u->hitPoints <= 0 || u->action == Unit::kActionDead; }

}  // namespace

void DiplomacyTable::MarkHostileOnAttack(Unit* attacker, Unit* victim, int provoke) {
    if (!attacker || !victim || !attacker->owner || !victim->owner) return;
    Player* a = attacker->owner;
    Player* v = victim->owner;
    if (!InRange(a->id) || !InRange(v->id)) return;
    uint8_t& forward = matrix[a->id][v->id];
    // An alliance shields the entry: attacks between allies do not set war.
    if ((forward & (kWar | kAlliance)) == 0) {
        forward |= kWar;
        if (IsHuman(a)) ReportDiplomacy(a);
    }
    uint8_t& back = matrix[v->id][a->id];
    if ((back & (kWar | kAlliance)) == 0) {
        int32_t* tolerated = victim->aiState ? &victim->aiState->toleratedHits : nullptr;
        const bool healthy = victim->hitPoints >= victim->maxHitPoints / 2 && !IsDown(victim);
        // From a count of 0, a healthy victim absorbs 11 provoking hits; the twelfth finds 11 > 10
        // and brings war. Without an AI state there is no count to exceed.
        if (!provoke || (tolerated && *tolerated > kToleratedHits) || !healthy) {
            back |= kWar;
            if (IsHuman(v)) ReportDiplomacy(v);
        }
        if (provoke && tolerated) ++*tolerated;
    }
}

void DiplomacyTable::Encode(uint8_t* out) const {
    std::memcpy(out, codes, 4);
    // Zeroed so that no pointer or stray memory reaches the save.
    std::memset(out + 4, 0, 4);
    std::memcpy(out + 8, matrix, sizeof matrix);
}

void DiplomacyTable::Decode(const uint8_t* in) {
    std::memcpy(codes, in, 4);
    std::memcpy(matrix, in + 8, sizeof matrix);
}
