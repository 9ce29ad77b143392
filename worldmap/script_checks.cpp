// The mission script's turn: its checks, its patterns, and the lookups of
// the subjects the script keeps by id.
#include <algorithm>
#include <cstdio>
#include <string>

#include "services/server_services.h"
#include "world/building.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world_lists.h"
#include "worldmap/server_ai.h"
#include "worldmap/unit_path_state.h"

namespace {

// Stands in for a distance that cannot be measured: a unit without a position, a dead one in kind
// 6, a missing item in kind 16. Patterns compare it like any number, so "less than 10" fails on
// it.
constexpr int32_t kFar = 255;
constexpr uint8_t kTaskAttack = 5;
constexpr int kHitPointsParam = 6;

bool IsDead(const Unit* unit) { return unit->action == Unit::kActionDead; }

Unit* AsUnit(Token* token) { return token && token->IsUnit() ? static_cast<Unit*>(token) : nullptr; }

// Linear walk that returns the first token with the id. A null list counts as an empty one, so
// callers may pass the global lists unchecked.
Token* FindIn(const TokenList* list, int32_t id) {
    if (!list) return nullptr;
    TokenIterator it;
    for (Token* t = it.First(*list); t; t = it.Next())
        if (t->id == id) return t;
    return nullptr;
}

bool Carries(const Unit* unit, uint16_t code) { return unit->pack && unit->pack->FindByPackedId(code); }

int32_t DistanceTo(const Unit* unit, int x, int y) {
    return unit->position ? ServerMap::TileDistanceXY(unit->position->GetX(), unit->position->GetY(), x, y) : kFar;
}

// An operator outside the table compares false, so a pattern holding such a condition does not
// fire.
bool Compare(int32_t a, int32_t b, int32_t op) {
    switch (op) {
    case ScriptCondition::kEqual: return a == b;
    case ScriptCondition::kNotEqual: return a != b;
    case ScriptCondition::kGreater: return a > b;
    case ScriptCondition::kLess: return a < b;
    case ScriptCondition::kGreaterOrEqual: return a >= b;
    case ScriptCondition::kLessOrEqual: return a <= b;
    default: return false;
    }
}

}  // namespace

// ---------------------------------------------------------------- subjects

Unit* ServerAI::FindScriptUnit(int32_t id) const {
    // Zero is the unset id in ScriptRecord and means no subject.
    if (id == 0) return nullptr;
    // The AI's own map decides which unit list is searched first; the global list serves only when
    // that map or its list is missing.
    const TokenList* list = serverMap && serverMap->unitList ? serverMap->unitList : g_unitList;
    if (Unit* u = AsUnit(FindIn(list, id))) return u;
    // A fallen unit lies among the bodies until it decays: "alive" sees it dead.
    if (Unit* u = AsUnit(FindIn(g_deadBodyList, id))) return u;
    // Units off the map are out of the unit list but still their owner's.
    if (playerList)
        for (Player* p = playerList->GetFirst(); p; p = playerList->GetNext(p))
            if (Unit* u = AsUnit(FindIn(p->units, id))) return u;
    return nullptr;
}

Player* ServerAI::FindScriptPlayer(int32_t id) const {
    // The id is narrowed to the 16 bits of a player id after the zero test, so 65537 would look up
    // player 1.
    return id != 0 && playerList ? playerList->FindById(static_cast<int16_t>(id)) : nullptr;
}

UnitGroup* ServerAI::FindScriptGroup(const ScriptGroupRef& ref) const {
    Player* owner = ref.IsSet() ? FindScriptPlayer(ref.playerId) : nullptr;
    if (!owner || !owner->groups) return nullptr;
    // Group numbers are compared only within the owner's groups, so two players may use the same
    // number.
    for (UnitGroup* g : owner->groups->Groups())
        if (g->number == ref.number) return g;
    return nullptr;
}

Token* ServerAI::FindScriptBuilding(int32_t id) const {
    return id != 0 && g_buildingList ? g_buildingList->FindById(id) : nullptr;
}

// ---------------------------------------------------------------- model

bool ServerAI::AddCheck(const ScriptCheck& check) {
    // The index is the value slot the check writes, and kind 19 also reads the slot in params[0].
    // A false return means nothing was added.
    if (!IsValueSlot(check.index)) return false;
    if (check.type == 19 && !IsValueSlot(check.params[0])) return false;
    checks.Append(check);
    return true;
}

bool ServerAI::StoreInstant(int number, const ScriptInstant& instant) {
    // Numbers count the map's records; a table beyond that is damage.
    constexpr int kMaxInstants = 65536;
    if (number < 0 || number >= kMaxInstants) return false;
    // Kinds 3 and 8 write the value slot named by their first parameter, so a bad slot is turned
    // away before the table grows.
    if ((instant.type == 3 || instant.type == 8) && !IsValueSlot(instant.params[0])) return false;
    // Storing number 10 in a table of 4 grows it to 11. Entries 4 to 9 stay at type 0, which
    // ExecuteInstant treats as unknown and does not act on.
    if (number >= instants.GetCount()) instants.Grow(number + 1);
    *instants.At(number) = instant;
    return true;
}

// ---------------------------------------------------------------- the turn

void ServerAI::RunScript() {
    // The order matters: the turn count goes up first, then the checks fill their slots, then the
    // patterns compare them. Patterns run before the checks would act on last turn's values.
    ++scriptValues[kValueAITurns];
    EvaluateChecks();
    RunPatterns();
}

void ServerAI::EvaluateChecks() {
    // List order shows in the results: a kind 19 check copies this turn's value from a check ahead
    // of it, but last turn's from one behind it. Checks that take variables are passed over here.
    for (const ScriptCheck& check : checks)
        if (check.variableCount == 0) EvaluateCheck(check);
}

// Works out one check into its value slot. When a subject is gone or a tile lies outside the play
// box, most kinds leave the slot alone, so patterns go on comparing the last value it held.
void ServerAI::EvaluateCheck(const ScriptCheck& c) {
    // Tested again although AddCheck does it, because Append and Replace on the list take a check
    // without looking at its index.
    if (!IsValueSlot(c.index)) return;
    int32_t& slot = scriptValues[static_cast<size_t>(c.index)];
    const auto& p = c.params;
    Unit* unit = FindScriptUnit(c.unitId);
    Player* player = FindScriptPlayer(c.playerId);
    // The second subject is looked up only by the kinds that use it, 6 and 10, and is null when
    // the record holds another kind of subject.
    auto second = [&]() -> Unit* { return c.secondKind == ScriptRecord::kUnit ? FindScriptUnit(c.secondId) : nullptr; };
    auto secondPlayer = [&]() -> Player* {
        return c.secondKind == ScriptRecord::kPlayer ? FindScriptPlayer(c.secondId) : nullptr;
    };
    ServerMap* map = serverMap ? serverMap : g_serverMap;

    switch (c.type) {
    case 1:
        if (UnitGroup* g = FindScriptGroup(c.group)) slot = g->units.GetCount();
        break;
    case 2:
        if (unit && unit->position) {
            const int x = unit->position->GetX(), y = unit->position->GetY();
            // Both corners belong to the box: with parameters 10, 10, 20, 20 a unit at x 20 is
            // inside and one at x 21 is not.
            slot = x >= p[0] && x <= p[2] && y >= p[1] && y <= p[3];
        }
        break;
    case 3:
        if (unit && unit->position) slot = DistanceTo(unit, p[0], p[1]) <= p[2];
        break;
    case 4:
        if (unit && p[0] == kHitPointsParam) slot = unit->hitPoints;
        break;
    case 5:
        // A body still lying on the map gives 0. Once no list holds the unit the slot is not
        // written again, so that 0 stays.
        if (unit) slot = !IsDead(unit);
        break;
    case 6:
        if (Unit* other = second(); unit && other) {
            // Death and a missing position give 255, while a unit that cannot be found at all
            // leaves the slot as it was.
            if (IsDead(unit) || IsDead(other) || !unit->position || !other->position)
                slot = kFar;
            else
                slot = ServerMap::GetTileDistance(unit->position->GetIndex(), other->position->GetIndex());
        }
        break;
    case 7:
        if (unit && unit->position) slot = DistanceTo(unit, p[0], p[1]);
        break;
    case 8:
        if (player && player->groups) {
            int32_t n = 0;
            // Counts through the groups, so a unit that is in no group is not counted.
            for (const UnitGroup* g : player->groups->Groups()) n += g->units.GetCount();
            slot = n;
        }
        break;
    case 9:
        if (unit) {
            // The target counts only while the unit's current action is an attack; a target left
            // over from another action reads as 0. The answer is the target's number in the map
            // file, not its id.
            const Unit* target = unit->aiState && unit->aiState->action == kTaskAttack ? unit->aiState->targetUnit
                                                                                      : nullptr;
            slot = target ? target->fileNumber : 0;
        }
        break;
    case 10:
        // The low two bits of the entry are the relation: an entry of 6 reads as 2.
        if (Player* other = secondPlayer(); player && other) slot = diplomacyTable.Entry(player->id, other->id) & 3;
        break;
    case 12:
    case 17:
        if (unit) slot = Carries(unit, c.itemCode);
        break;
    case 14:
        if (map && map->InPlayBox(p[0], p[1])) slot = map->GetSackAt(p[0], p[1]) != nullptr;
        break;
    case 15:
        if (player) {
            // The search starts at 255, so the result is at most that, and a player with no placed
            // unit reads 255.
            int32_t best = kFar;
            TokenIterator it;
            for (Token* t = it.First(player->units); t; t = it.Next())
                if (Unit* u = AsUnit(t); u && u->position) best = std::min(best, DistanceTo(u, p[0], p[1]));
            slot = best;
        }
        break;
    case 16:
        if (unit) slot = Carries(unit, c.itemCode) ? DistanceTo(unit, p[0], p[1]) : kFar;
        break;
    case 18:
        // This kind writes no slot. It adds to missionFailed on each evaluation that finds the
        // unit dead, so three turns with the body present add 3.
        if (unit && IsDead(unit)) ++missionFailed;
        break;
    case 19:
        if (IsValueSlot(p[0])) slot = scriptValues[static_cast<size_t>(p[0])];
        break;
    case 20:
        if (player && g_buildingList) {
            int32_t n = 0;
            TokenIterator it;
            for (Token* t = it.First(*g_buildingList); t; t = it.Next())
                if (Building* b = AsBuilding(t); b && t->owner == player && b->HitPointsRef() > 0) ++n;
            slot = n;
        }
        break;
    case 21:
        if (Building* b = AsBuilding(FindScriptBuilding(c.buildingId))) slot = b->HitPointsRef();
        break;
    case 22:
        if (map && map->InPlayBox(p[0], p[1])) {
            // This check also acts: the unit found on the first tile is moved to the second. The
            // slot tells only that a unit stood there, so it is 1 even when the second tile is
            // outside the play box and no move is made.
            Unit* standing = AsUnit(map->GetGroundUnitAt(PackTile(p[0], p[1])));
            if (standing && map->InPlayBox(p[2], p[3])) map->MoveUnitTo(standing, p[2], p[3]);
            slot = standing != nullptr;
        }
        break;
    case 23:
        slot = GetCampaignVar(p[0]);
        break;
    case 24:
        // Quest variables start at 752, the base instant kind 36 writes from: quest 3 is variable
        // 755.
        slot = GetCampaignVar(752 + p[0]);
        break;
    case 25:
        if (map && map->InPlayBox(p[0], p[1])) {
            Token* const* layers = map->GetTileEffects(PackTile(p[0], p[1]));
            // The layer number is tested before it is used as an index; a tile without layers, or
            // a layer out of range, gives 0.
            slot = layers && p[2] >= 0 && p[2] < TileEntry::kEffectLayers && layers[p[2]];
        }
        break;
    case 26:
        if (unit) slot = (unit->activeSpells >> (static_cast<uint32_t>(p[0]) % 32)) & 1;
        // The unsigned remainder keeps the shift within 0 to 31: parameter 33 tests bit 1 and -1
        // tests bit 31.
        break;
    case 27:
        // Being on the tile is not enough; the unit must also be centred on it, so one still
        // stepping in reads 0.
        if (unit && unit->position)
            slot = unit->position->GetX() == p[0] && unit->position->GetY() == p[1] && unit->position->IsCentred();
        break;
    default:  // 11, 13 and kinds outside the table leave the slot
        break;
    }
}

void ServerAI::RunPatterns() {
    // The loop holds iterators into the pattern list, so no instant run from here may add patterns
    // or clear the list.
    for (const ScriptPattern& pattern : patterns) {
        if (!IsValueSlot(pattern.number)) continue;
        uint8_t& fired = patternFlags[static_cast<size_t>(pattern.number)];
        // A self-destructing pattern that has fired keeps its flag at 1 and is skipped from then
        // on. For the others the flag is cleared and worked out anew, so they fire on every turn
        // their conditions hold.
        if (pattern.selfDestruct && fired == 1) continue;
        fired = 0;
        // Both sides of a condition are value slots, so a constant has to sit in a slot too. One
        // bad slot fails the whole pattern, while a pattern without conditions holds at once.
        const bool holds = std::all_of(pattern.conditions.begin(), pattern.conditions.end(), [&](const ScriptCondition& k) {
            return IsValueSlot(k.a) && IsValueSlot(k.b) &&
                   Compare(scriptValues[static_cast<size_t>(k.a)], scriptValues[static_cast<size_t>(k.b)], k.op);
        });
        if (!holds) continue;
        fired = 1;
        if (pattern.selfDestruct && ServerFields().scriptTracing) {
            char text[96];
            std::snprintf(text, sizeof text, "Script: Trigger %d ( %d ifs, %d instants ).\n", pattern.number,
                          static_cast<int>(pattern.conditions.size()), static_cast<int>(pattern.instants.size()));
            ReportText(text, nullptr);
        }
        // Instants run straight away in the listed order, so a slot changed by kind 3 or 8 is
        // already seen by the patterns that follow in this turn.
        for (int32_t n : pattern.instants) ExecuteInstant(n);
    }
}
