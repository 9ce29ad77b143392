/*
 * Turns the map's script records into the AI's instants, checks, preset values and patterns.
 * LoadScript first indexes the loaded buildings, units, players and groups by their map numbers,
 * and FillArguments resolves each record's arguments through those tables, so the objects must be
 * in place before it runs. Patterns come last, since they are translated through the id tables
 * that the instants and checks leave behind. A subject that can't be found costs a warning and its
 * record, while the rest of the script still loads.
 */
#include <cstdio>
#include <string>

#include "platform/bytes.h"
#include "services/server_services.h"
#include "world/building.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world_lists.h"
#include "worldmap/map_file.h"
#include "worldmap/map_loader_text.h"
#include "worldmap/map_loader.h"
#include "worldmap/server_ai.h"

namespace {

using map_loader_text::Format;

// Records of this type hold data instead of something to run: a drop tile among the instants, a
// starting value among the checks. Higher types are skipped in both lists.
constexpr int32_t kPresetType = 65538;
constexpr int32_t kItemCodeBase = 3608;
// References up to 10000 are unit numbers of the map file, 10001 to 11000 pick a hero by key, and
// 11001 to 11008 by name.
constexpr int kUnitReferences = 10000;
constexpr int kKeyReferences = 11000;
constexpr int kFirstHeroKey = 21;
constexpr int32_t kSuspiciousInstant = 5000;
// What a pattern takes for a check or instant the map lacks: number 0, so
// that the rest of the pattern still runs.
constexpr int32_t kStandIn = 0;

// Pattern record layout.
constexpr size_t kPatternPairs = 128;
// The offsets follow from each other: three pairs of 32-bit check ids fill bytes 128 to 151, four
// instant ids 152 to 167 and three operators 168 to 179.
constexpr size_t kPatternInstants = 152;
constexpr size_t kPatternOperators = 168;
constexpr size_t kPatternSelfDestruct = 180;


Unit* AsUnit(Token* token) { return token && token->IsUnit() ? static_cast<Unit*>(token) : nullptr; }

// Subject arguments from 8000 to 9999 name script variables and are not looked up among the map's
// objects.
bool IsVariable(int32_t kind, int32_t value) {
    return (kind == ScriptRecord::kGroup || kind == ScriptRecord::kPlayer || kind == ScriptRecord::kUnit) &&
           value >= 8000 && value <= 9999;
}

// MapScanner::Update wakes an order marked this way even when no human is near. A group without an
// order is passed over, so LoadScript hands out first orders before it reads the records.
void MarkScripted(UnitGroup* group) {
    if (group && group->order) group->order->SetAlwaysActive(1);
}

ScriptGroupRef RefOf(const UnitGroup* g) {
    ScriptGroupRef r;
    r.playerId = g->owner ? g->owner->id : 0;
    r.number = g->number;
    return r;
}

// Map-file numbers to live objects, needed only while LoadScript runs. They are filled with
// emplace, so the first object under a duplicate number wins.
struct Lookups {
    MapLoader::UnitLookup units;
    MapLoader::PlayerLookup players;
    MapLoader::GroupLookup groups;
    MapLoader::BuildingLookup buildings;
};

}  // namespace

ServerAI* MapLoader::AI() const { return ai_ ? ai_ : g_serverAI; }
// The list given to the constructor wins, then the AI's own, then the served one, then the global.
// The result can still be null, so callers test it.
PlayerList* MapLoader::Players() const {
    if (players_) return players_;
    ServerAI* ai = AI();
    if (ai && ai->playerList) return ai->playerList;
    PlayerList* served = Services().GetPlayerList();
    return served ? served : g_playerList;
}

void MapLoader::Warn(const std::string& text) {
    const std::string line = "WARNING! : " + text;
    if (ServerFields().multiplayer)
        ServerLogString(line);
    else
        ReportText(line, nullptr);
}

// Above 10000 the units table is not used: heroes are sought among the first player's units and
// then the global list. In multiplayer that search is skipped, so a hero reference ends in the
// warning and null.
Unit* MapLoader::ResolveUnit(const UnitLookup& units, int reference) {
    if (reference <= kUnitReferences) {
        if (auto it = units.find(reference); it != units.end()) return it->second;
        Warn(Format("Can't resolve unit %d.", reference));
        return nullptr;
    }
    Unit* found = nullptr;
    PlayerList* players = Players();
    Player* local = players ? players->GetFirst() : nullptr;
    if (!ServerFields().multiplayer && local) {
        // The player's own units are tried first, so a hero in hand wins over a match elsewhere.
        // The global list is matched only on units that have a name.
        auto search = [&](auto matches) -> Unit* {
            TokenIterator it;
            for (Token* t = it.First(local->units); t; t = it.Next())
                if (Unit* u = AsUnit(t); u && matches(u)) return u;
            if (g_unitList)
                for (Token* t = it.First(*g_unitList); t; t = it.Next())
                    if (Unit* u = AsUnit(t); u && !u->name.empty() && matches(u)) return u;
            return nullptr;
        };
        if (reference <= kKeyReferences) {
            // 10001 gives key 21, 10005 gives 25.
            const int key = reference - (kUnitReferences + 1) + kFirstHeroKey;
            if (local->hero) found = search([&](const Unit* u) { return u->subtype == key; });
        } else if (reference - kKeyReferences <= 8) {
            // 11001 gives "PC_Aldric" and 11008 "PC_Hale"; anything higher has no name here and
            // stays unresolved.
            const std::string type = std::string("PC_") + kHeroNames[reference - kKeyReferences - 1];
            found = search([&](const Unit* u) { return u->name == type; });
        }
    }
    if (!found) Warn(Format("Can't resolve hero %d.", reference));
    return found;
}

Player* MapLoader::ResolvePlayer(const PlayerLookup& players, int number) {
    if (auto it = players.find(number); it != players.end()) return it->second;
    Warn(Format("Can't resolve player %d.", number));
    return nullptr;
}

UnitGroup* MapLoader::ResolveGroup(const GroupLookup& groups, int number) {
    if (auto it = groups.find(number); it != groups.end()) return it->second;
    Warn(Format("Can't resolve group %d.", number));
    return nullptr;
}

namespace {

// One record's arguments into the script record; false when a subject did
// not resolve.
bool FillArguments(MapLoader& loader, const Lookups& l, const MapScriptRecord& rec, bool isCheck, ScriptRecord& out) {
    // One failed subject does not end the loop: the remaining arguments are still resolved, so
    // each missing subject gets its own warning.
    bool valid = true;
    int plain = 0;
    const Unit* firstUnit = nullptr;
    const Unit* secondUnit = nullptr;
    UnitGroup* firstGroup = nullptr;
    const bool marks = !(isCheck && rec.type == 1);
    for (int i = 0; i < ScriptRecord::kArgs; ++i) {
        const int32_t kind = rec.argKinds[i], value = rec.args[i];
        out.kinds[i] = static_cast<uint8_t>(kind);
        if (IsVariable(kind, value)) {
            out.params[i] = value;
            // 8123 becomes local variable 123, split into high 1 and low 23; 9045 becomes global
            // 45, split into 0 and 45.
            const int32_t n = value < 9000 ? value - 8000 : value - 9000;
            out.scopes[i] = value < 9000 ? ScriptRecord::kLocal : ScriptRecord::kGlobal;
            out.variableHigh[i] = static_cast<uint8_t>(n / 100);
            out.variableLow[i] = static_cast<uint8_t>(n % 100);
            ++out.variableCount;
            continue;
        }
        switch (kind) {
        case ScriptRecord::kGroup: {
            UnitGroup* g = loader.ResolveGroup(l.groups, value);
            if (!g) {
                valid = false;
                break;
            }
            // The first group is the record's main one. Groups, players and units share a single
            // second slot, taken by whichever kind first brings a second subject; later ones are
            // resolved but not stored.
            if (!firstGroup) {
                firstGroup = g;
                out.group = RefOf(g);
            } else if (out.secondKind == ScriptRecord::kNone) {
                out.secondKind = ScriptRecord::kGroup;
                out.secondGroup = RefOf(g);
            }
            // The first group is the one kept active.
            if (marks) MarkScripted(firstGroup);
            break;
        }
        case ScriptRecord::kPlayer: {
            Player* p = loader.ResolvePlayer(l.players, value);
            if (!p) {
                valid = false;
                break;
            }
            if (out.playerId == 0) {
                out.playerId = p->id;
            } else if (out.secondKind == ScriptRecord::kNone) {
                out.secondKind = ScriptRecord::kPlayer;
                out.secondId = p->id;
            }
            break;
        }
        case ScriptRecord::kUnit: {
            Unit* u = loader.ResolveUnit(l.units, value);
            if (!u) {
                valid = false;
                break;
            }
            if (!firstUnit) {
                firstUnit = u;
                out.unitId = u->id;
            } else if (out.secondKind == ScriptRecord::kNone) {
                out.secondKind = ScriptRecord::kUnit;
                out.secondId = u->id;
                secondUnit = u;
            }
            // An instant marks the second subject's group first, a check the
            // first unit's; either falls back on the other.
            if (marks) {
                // This runs at each unit argument. In an instant with two units the first pass
                // marks the first unit's group, as there is no second yet, and the next pass marks
                // the second's if it has one.
                UnitGroup* second = secondUnit ? secondUnit->group : nullptr;
                MarkScripted(isCheck ? (firstUnit->group ? firstUnit->group : second)
                                     : (second ? second : firstUnit->group));
            }
            break;
        }
        case 8: out.itemCode = static_cast<uint16_t>(value + kItemCodeBase); break;
        case 9:
            if (auto it = l.buildings.find(value); it != l.buildings.end()) {
                out.buildingId = it->second->id;
            } else {
                loader.Warn(Format("Can't resolve building %d.", value));
                valid = false;
            }
            break;
        default:
            // Plain values are packed from slot 0 whatever their position: a group followed by a
            // plain 7 puts the 7 in params[0].
            if (plain < ScriptRecord::kArgs) out.params[plain++] = value;
            break;
        }
    }
    return valid;
}

void AddTokens(MapLoader::UnitLookup& units, const TokenList* list) {
    if (!list) return;
    TokenIterator it;
    for (Token* t = it.First(*list); t; t = it.Next())
        if (Unit* u = AsUnit(t)) units.emplace(u->fileNumber, u);
}

}  // namespace

void MapLoader::LoadScript(const MapFile& map, int createGroupOrders) {
    ServerAI* ai = AI();
    if (!ai) return;
    PlayerList* players = Players();
    Lookups l;
    if (g_buildingList) {
        TokenIterator it;
        // Outposts all carry the map's first number without being its
        // objects; a loaded game has them in the list when this runs.
        for (Token* t = it.First(*g_buildingList); t; t = it.Next()) {
            const Building* b = AsBuilding(t);
            if (!b || !b->IsOutpost()) l.buildings.emplace(t->fileNumber, t);
        }
    }
    // The order of these calls decides who keeps a duplicate file number: the global list, then
    // the transient one, then each player's units.
    AddTokens(l.units, g_unitList);
    AddTokens(l.units, g_transientUnitList);
    const bool orders = createGroupOrders && !ServerFields().multiplayer;
    if (players)
        for (Player* p = players->GetFirst(); p; p = players->GetNext(p)) {
            // A human who joined a multiplayer game is no side of the map,
            // whatever map number it keeps.
            if (ServerFields().multiplayer && !p->isComputer) continue;
            l.players.emplace(p->mapNumber, p);
            if (p->groups)
                for (UnitGroup* g : p->groups->Groups()) {
                    l.groups.emplace(g->number, g);
                    if (!orders) continue;
                    // The groups of the player with id 1 hold, those of the others stand guard.
                    if (p->id == 1)
                        ai->CommandGroupHold(g);
                    else
                        ai->GroupStartGuard(g, 0);
                }
            AddTokens(l.units, p->units);
        }

    // Instants, and the drop locations between them.
    int count = 0;
    // Drop tiles and skipped types take no slot. The count assumes that each remaining instant
    // succeeds, so failures leave slots at the end unused.
    for (const MapScriptRecord& r : map.instants)
        if (r.type < kPresetType) ++count;
    ai->instants.Resize(count);
    std::unordered_map<int32_t, int32_t> instantIds;
    int index = 0;
    for (const MapScriptRecord& r : map.instants) {
        if (r.type == kPresetType) {
            // Tiles are added to those already there; only Reset forgets them. The masks keep each
            // coordinate in one byte: x 20, y 3 packs to 788.
            dropLocations.push_back(PackTile(r.args[0] & 0xFF, r.args[1] & 0xFF));
            continue;
        }
        if (r.type > kPresetType) continue;
        ScriptInstant in;
        in.index = index;
        in.type = r.type;
        if (FillArguments(*this, l, r, false, in) && ai->StoreInstant(index, in)) {
            // The index moves on only after success, so the numbering has no gaps: if the second
            // of three instants fails, the third gets 1. The failed one leaves no entry, and a
            // pattern naming it warns again.
            instantIds[r.id] = index++;
        } else {
            Warn(Format("Failed to create instant %d %s", r.id, r.name.c_str()));
        }
    }

    // Checks and preset values share the numbering.
    std::unordered_map<int32_t, int32_t> checkIds;
    index = 0;
    for (const MapScriptRecord& r : map.checks) {
        if (r.type > kPresetType) continue;
        if (r.type == kPresetType) {
            if (ServerAI::IsValueSlot(index)) {
                // The value is stored under the same index a check would have had, so a condition
                // can name either kind through one number.
                checkIds[r.id] = index;
                ai->scriptValues[static_cast<size_t>(index++)] = r.args[0];
            } else {
                checkIds[r.id] = kStandIn;
                Warn(Format("Failed to create check %d %s", r.id, r.name.c_str()));
            }
            continue;
        }
        ScriptCheck c;
        c.index = index;
        c.type = r.type;
        c.enabled = r.last;
        if (FillArguments(*this, l, r, true, c) && ai->AddCheck(c)) {
            checkIds[r.id] = index++;
        } else {
            // Unlike a failed instant, a failed check gets an entry, so patterns that name it take
            // check 0 without a second warning.
            checkIds[r.id] = kStandIn;
            Warn(Format("Failed to create check %d %s", r.id, r.name.c_str()));
        }
    }

    // Preset values use up an index but add no check, so a condition that names one finds nothing
    // to count here.
    auto useCheck = [&](int32_t number) {
        for (ScriptCheck& c : ai->checks)
            if (c.index == number) {
                ++c.useCount;
                return;
            }
    };
    for (size_t position = 0; position < map.patterns.size(); ++position) {
        const uint8_t* b = map.patterns[position].bytes.data();
        const int number = static_cast<int>(position);
        // A pattern whose first check id is 0 is dropped whole, whatever its later pairs hold. The
        // others keep their position in the file as number, so gaps can remain.
        if (platform::LoadLE32Signed(b + kPatternPairs) == 0) continue;
        ScriptPattern pattern;
        pattern.number = number;
        pattern.selfDestruct = platform::LoadLE32Signed(b + kPatternSelfDestruct);
        for (int k = 0; k < 3; ++k) {
            // Pair 1 has its ids at 136 and 140 and its operator at 172. A pair with either id 0
            // is left out together with its operator.
            const int32_t a = platform::LoadLE32Signed(b + kPatternPairs + 8 * k);
            const int32_t bId = platform::LoadLE32Signed(b + kPatternPairs + 8 * k + 4);
            if (a == 0 || bId == 0) continue;
            ScriptCondition c;
            const int32_t ids[2] = {a, bId};
            int32_t* slots[2] = {&c.a, &c.b};
            for (int side = 0; side < 2; ++side) {
                auto it = checkIds.find(ids[side]);
                if (it == checkIds.end())
                    Warn(Format("Pattern %d names no check %d: check 0 takes its place.", number, ids[side]));
                *slots[side] = it == checkIds.end() ? kStandIn : it->second;
            }
            c.op = platform::LoadLE32Signed(b + kPatternOperators + 4 * k);
            pattern.conditions.push_back(c);
        }
        for (int k = 0; k < 4; ++k) {
            const int32_t id = platform::LoadLE32Signed(b + kPatternInstants + 4 * k);
            if (id == 0) continue;
            // The warning changes nothing else: the id is still looked up like the others.
            if (id > kSuspiciousInstant) Warn(Format("Reference to suspicsious instant (%d) from pattern %d.", id, number));
            auto it = instantIds.find(id);
            if (it == instantIds.end())
                Warn(Format("Pattern %d names no instant %d: instant 0 runs in its place.", number, id));
            pattern.instants.push_back(it == instantIds.end() ? kStandIn : it->second);
        }
        for (const ScriptCondition& c : pattern.conditions) {
            useCheck(c.a);
            useCheck(c.b);
        }
        ai->AddPattern(pattern);
    }
}
