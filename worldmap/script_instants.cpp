// The mission script's actions. Each one looks its subjects up when it runs
// and does nothing when one it needs is gone.
#include <cstdio>
#include <string>
#include <vector>

#include "resources/static_data.h"
#include "services/server_services.h"
#include "world/building.h"
#include "world/effect.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/spell_effect.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "worldmap/server_ai.h"

namespace {

constexpr uint8_t kMissionMessage = 182;
constexpr uint32_t kEquipmentSlots = 0xFFB;
constexpr int kCampaignQuestBase = 752;
// Used by kind 21 when the script gives a cast level of 0.
constexpr int kDefaultCastLevel = 99;
constexpr int kEnterSearch = 3;
// Unit change bits of the values kind 34 sets.
constexpr uint32_t kChangedHitPoints = 0x1;
constexpr uint32_t kChangedDefence = 0x4000;
constexpr uint32_t kChangedAbsorption = 0x8000;

Unit* AsUnit(Token* token) { return token && token->IsUnit() ? static_cast<Unit*>(token) : nullptr; }

// Copied first: owner changes and map exits take units out of the group.
std::vector<Unit*> Members(const UnitGroup* group) {
    std::vector<Unit*> out;
    if (!group) return out;
    TokenIterator it;
    for (Token* t = it.First(group->units); t; t = it.Next())
        if (Unit* u = AsUnit(t)) out.push_back(u);
    return out;
}

void ReportItems(Unit* unit) { ReportItemList(unit, unit->owner, 0, -1); }

// Makes the pack on first need, so callers can add to it without testing for null.
ItemList& PackOf(Unit* unit) {
    if (!unit->pack) unit->pack = new ItemList;
    return *unit->pack;
}

// One piece of the item off the unit, owned by the caller; null when it has none.
Item* TakeOnePiece(Unit* unit, uint16_t code) { return unit->pack ? unit->pack->TakeOne(code) : nullptr; }

void SendToAll(const char* format, int a, int b = 0) {
    // Text longer than 63 characters is cut off. A format with a single number simply ignores b.
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    ReportText(text, nullptr);
}

// A caster of no spell never lands and would stay in the world for good.
bool KnownSpell(int32_t spellId, int instant) {
    if (IsValidSpellId(spellId)) return true;
    ServerLogString("Script: instant " + std::to_string(instant) + " casts unknown spell " + std::to_string(spellId));
    return false;
}

}  // namespace

void ServerAI::SetGroupFormation(Player* player, int mode) {
    if (player && player->groupSettings)
        player->groupSettings->bytes[GroupSettings::kFormationMode] = static_cast<uint8_t>(mode);
}

void ServerAI::ExecuteInstant(int number) {
    // Numbers come from map data and may lie outside the table; At gives null for those, negative
    // ones included.
    const ScriptInstant* stored = instants.At(number);
    if (!stored) return;
    // Worked on as a copy, because the variables below are filled in for this run only. Writing
    // them into the table would fix the subjects of later runs.
    ScriptInstant in = *stored;
    if (ServerFields().scriptTracing) SendToAll("Script: Instant %d ( type: %d ).\n", number, in.type);

    // Replaces variable arguments by what the reference table holds now. The first argument of
    // each kind becomes the main subject and a repeat of that kind the second: two unit arguments
    // fill unitId and then secondId. There is one second subject, so a later repeat overwrites an
    // earlier one.
    if (in.variableCount > 0) {
        bool had[5] = {};
        for (int i = 0; i < ScriptRecord::kArgs; ++i) {
            if (in.scopes[i] == ScriptRecord::kNoVariable) continue;
            const uint8_t kind = in.kinds[i];
            // Only kinds 2, 3 and 4 pass, which keeps the index into the five flags of had in
            // range.
            if (kind != ScriptRecord::kUnit && kind != ScriptRecord::kGroup && kind != ScriptRecord::kPlayer) continue;
            const ScriptReference& ref = references[in.variableLow[i] % kScriptValues];
            if (had[kind]) {
                in.secondKind = kind;
                in.secondId = ref.id;
                in.secondGroup = ref.group;
                continue;
            }
            had[kind] = true;
            if (kind == ScriptRecord::kUnit) in.unitId = ref.id;
            if (kind == ScriptRecord::kPlayer) in.playerId = static_cast<int16_t>(ref.id);
            if (kind == ScriptRecord::kGroup) in.group = ref.group;
        }
    }

    const auto& p = in.params;
    // Looked up after the variables are filled in, so the ids are the ones of this run. Each
    // result may be null, and the cases test what they need.
    Unit* unit = FindScriptUnit(in.unitId);
    Player* player = FindScriptPlayer(in.playerId);
    UnitGroup* group = FindScriptGroup(in.group);
    // Only a unit serves as second subject here; a group or player in that place leaves it null.
    Unit* second = in.secondKind == ScriptRecord::kUnit ? FindScriptUnit(in.secondId) : nullptr;
    ServerMap* map = serverMap ? serverMap : g_serverMap;

    switch (in.type) {
    case 1: ++scriptValues[kValueInstantOne]; break;
    case 2: ReportParams(kMissionMessage, p[0], 0, nullptr); break;
    case 3:
        if (IsValueSlot(p[0])) scriptValues[static_cast<size_t>(p[0])] = p[1];
        break;
    case 4: ++missionComplete; break;
    // Sets the value where check kind 18 counts it up, so a parameter of 0 takes back a failure.
    case 5: missionFailed = p[0]; break;
    case 6:
        if (!group) break;
        // The first parameter picks the order and the next ones are its arguments. Guard values
        // are cut to their low byte, so 300 becomes 44.
        switch (p[0]) {
        case 1: GroupGuard(group, p[1] & 0xFF); break;
        case 2: GroupStandAt(group, p[1], p[2]); break;
        case 3: GroupHold(group); break;
        case 4: GroupMove(group, p[1], p[2]); break;
        case 5: GroupMoveFormation(group, p[1], p[2]); break;
        // The orders on a unit need it still there.
        case 10: if (unit) GroupAttackUnit(group, unit); break;
        case 11: if (unit) GroupAssist(group, unit, p[1]); break;
        case 14: GroupPatrol(group, p[1], p[2]); break;
        case 15: if (unit) GroupFollow(group, unit, p[1]); break;
        case 17: GroupRoam(group); break;
        case 18: GroupStartGuard(group, p[1] & 0xFF); break;
        default: break;
        }
        break;
    case 7: SetGroupFormation(player, p[0]); break;
    case 8:
        if (IsValueSlot(p[0])) ++scriptValues[static_cast<size_t>(p[0])];
        break;
    case 9: break;
    case 10: {
        // Row 0 and column 0 hold the listing, and only the relation bits
        // are the script's to change.
        const int row = p[0], column = p[1];
        if (row < 1 || row >= DiplomacyTable::kSize || column < 1 || column >= DiplomacyTable::kSize) break;
        const uint8_t entry = diplomacyTable.Entry(row, column);
        // Keeps the upper bits and replaces the low two: entry 13 with a parameter of 2 becomes
        // 14. Only this direction changes; the entry with row and column swapped needs an instant
        // of its own.
        diplomacyTable.SetEntry(row, column, static_cast<uint8_t>((entry & ~3u) | (static_cast<uint32_t>(p[2]) & 3u)));
        // Both players named by the entry are told, the one of the row and the one of the column.
        if (playerList)
            for (Player* q = playerList->GetFirst(); q; q = playerList->GetNext(q))
                if (q->id == row || q->id == column) ReportDiplomacy(q);
        break;
    }
    case 11:
        if (!unit) break;
        // The piece belongs to this code once it is off the unit, so it must end up in the second
        // unit's pack or be deleted. Without a second unit the item is simply destroyed.
        if (Item* piece = TakeOnePiece(unit, in.itemCode)) {
            ReportItems(unit);
            if (second) {
                PackOf(second).Add(piece);
                ReportItems(second);
            } else {
                delete piece;
            }
        } else {
            ReportItems(unit);
        }
        break;
    case 12:
        if (!unit) break;
        // A code that yields no item adds nothing, but the pack is still reported.
        if (Item* item = CreateItemFromCode(in.itemCode)) PackOf(unit).Add(item);
        ReportItems(unit);
        break;
    case 13:
        if (!unit) break;
        // Deleting null does nothing, so a unit without the item needs no test of its own.
        delete TakeOnePiece(unit, in.itemCode);
        ReportItems(unit);
        break;
    case 14:
    case 15:
        if (unit) ReportEnemyEquipment(unit, unit->owner, kEquipmentSlots);
        break;
    case 16:
        if (unit) unit->LeaveMap();
        break;
    case 17:
        // Only a unit that is off the map is brought back; one still standing there is left alone.
        if (unit && unit->IsOffMap()) unit->ReturnToMap();
        break;
    case 18:
        if (!unit || !second || !unit->position) break;
        // The first unit leaves before the second enters, so its tile is free for the newcomer.
        // Its position is read after the exit and must therefore outlive LeaveMap. When the second
        // unit is already on the map, the first still leaves and the second stays where it is.
        unit->LeaveMap();
        // Entering twice would stand the unit on two places of the map.
        if (second->IsOffMap()) second->EnterMap(unit->position->GetX(), unit->position->GetY(), kEnterSearch);
        break;
    case 19: g_world.ChangeOwner(unit, player); break;
    case 20:
        if (!unit) break;
        unit->DropItems(unit->pack, 0, 0);
        unit->pack = new ItemList;
        ReportItems(unit);
        break;
    case 21:
        // The spell id is p[4], and a level of 0 in p[5] becomes 99. The id is tested first, so an
        // unknown spell is logged and not cast.
        if (KnownSpell(p[4], number)) CastAtPoint(p[0], p[1], p[4], p[5] == 0 ? kDefaultCastLevel : p[5], p[2], p[3]);
        break;
    case 22:
        if (player)
            for (Unit* u : Members(group)) g_world.ChangeOwner(u, player);
        break;
    case 23:
        if (player) player->AddMoney(p[0], 0);
        break;
    case 24:
        if (unit && KnownSpell(p[2], number)) Services().AddMoveTask(p[0], p[1], unit, p[2], p[3]);
        break;
    case 25:
        if (map && map->InPlayBox(p[2], p[3])) {
            TileTrigger t;
            t.kind = static_cast<uint8_t>(p[0]);
            t.skill = static_cast<uint8_t>(p[1]);
            // Only p[4] decides: when it is 0 the trigger's own tile fills all four fields and
            // p[5] to p[7] are ignored. A trigger on tile 40, 50 then gets x 40, y 50, p1 40 and
            // p2 50.
            const bool own = p[4] == 0;
            t.x = static_cast<uint8_t>(own ? p[2] : p[4]);
            t.y = static_cast<uint8_t>(own ? p[3] : p[5]);
            t.p1 = static_cast<uint8_t>(own ? p[2] : p[6]);
            t.p2 = static_cast<uint8_t>(own ? p[3] : p[7]);
            map->SetTileTrigger(PackTile(p[2], p[3]), t);
        }
        break;
    case 26:
        if (Building* b = AsBuilding(FindScriptBuilding(in.buildingId)))
            b->HitPointsRef() = static_cast<int16_t>(p[0]);
        break;
    case 27:
        if (!unit || !map || !map->InPlayBox(p[0], p[1])) break;
        map->MoveUnitTo(unit, p[0], p[1]);
        // The guard order follows the move, so it is given after the unit has been sent to its new
        // tile. Units of other players get no order.
        if (unit->owner && unit->owner->isComputer == 1) OrderGuard(unit);
        break;
    case 28:
        // Handing a unit its own items would only empty its list.
        if (!unit || !second || unit == second) break;
        if (unit->pack) PackOf(second).MoveAllFrom(unit->pack);
        unit->pack = new ItemList;
        ReportItems(unit);
        ReportItems(second);
        break;
    case 29:
        // Changes every area effect of type p[2] on the tile, in whichever layer it lies. An empty
        // layer is null, and dynamic_cast turns that into null again, so it is skipped.
        if (map && map->InPlayBox(p[0], p[1]))
            if (Token* const* layers = map->GetTileEffects(PackTile(p[0], p[1])))
                for (int layer = 0; layer < TileEntry::kEffectLayers; ++layer)
                    if (auto* area = dynamic_cast<AreaEffect*>(layers[layer]); area && area->type == p[2])
                        area->lifetime = static_cast<int16_t>(p[3]);
        break;
    case 30:
        if (unit) {
            EffectSetIterator it;
            // All the unit's effects with this code get the new amount, not just the first.
            for (Effect* e = it.First(unit->effects); e; e = it.Next())
                if (e->code == p[0]) e->SetAmount16(p[1]);
        }
        break;
    case 31:
        if (g_buildingList) {
            TokenIterator it;
            for (Token* t = it.First(*g_buildingList); t; t = it.Next()) {
                Building* b = AsBuilding(t);
                // The IsOutpost test must come before the casts, which check nothing themselves.
                // Every outpost with this group id gets the countdown.
                if (b && b->IsOutpost() && static_cast<Outpost*>(b)->groupId == p[0])
                    static_cast<Outpost*>(b)->countdown = p[1];
            }
        }
        break;
    case 32:
        for (Unit* u : Members(group)) u->LeaveMap();
        break;
    case 33:
        // The members are gathered first, and those still on the map are left out.
        for (Unit* u : Members(group))
            if (u->IsOffMap()) u->ReturnToMap();
        break;
    case 34:
        if (!unit) break;
        // The first parameter names the value: 6 is hit points, as in check kind 4, 15 defence and
        // 16 absorption; others do nothing. Each value is cut to 16 bits and reported with its own
        // change bit, so a new value here needs its bit as well.
        if (p[0] == 6) {
            unit->hitPoints = static_cast<int16_t>(p[1]);
            ReportUnitChange(unit, nullptr, kChangedHitPoints);
        } else if (p[0] == 15) {
            unit->defence.defence = static_cast<int16_t>(p[1]);
            ReportUnitChange(unit, nullptr, kChangedDefence);
        } else if (p[0] == 16) {
            unit->defence.absorption = static_cast<int16_t>(p[1]);
            ReportUnitChange(unit, nullptr, kChangedAbsorption);
        }
        break;
    case 35: SetCampaignVar(p[0], p[1]); break;
    case 36: {
        const int32_t v = kCampaignQuestBase + p[0];
        // The parameter is a request and not always the value stored: 1 is stored only over a 0,
        // so running it again does not reset a quest; 2 stores 3 unless the variable is 4; 4
        // stores 5. With p[0] 3 and p[1] 2, variable 755 becomes 3. Anything else is stored as it
        // comes, so 0 opens the way for 1 again.
        switch (p[1]) {
        case 1:
            if (GetCampaignVar(v) == 0) SetCampaignVar(v, 1);
            break;
        case 2:
            if (GetCampaignVar(v) != 4) {
                ReportParams(kMissionMessage, 253, 0, nullptr);
                SetCampaignVar(v, 3);
            }
            break;
        case 4:
            ReportParams(kMissionMessage, 254, 0, nullptr);
            SetCampaignVar(v, 5);
            break;
        default: SetCampaignVar(v, p[1]); break;
        }
        break;
    }
    case 38: {
        const TokenList* list = map && map->unitList ? map->unitList : g_unitList;
        // The units are gathered before any pack is touched, so the walk over the list is finished
        // by then. Each unit loses one piece at most, however many it carries.
        std::vector<Unit*> all;
        TokenIterator it;
        if (list)
            for (Token* t = it.First(*list); t; t = it.Next())
                if (Unit* u = AsUnit(t)) all.push_back(u);
        for (Unit* u : all)
            if (Item* piece = TakeOnePiece(u, in.itemCode)) {
                delete piece;
                ReportItems(u);
            }
        break;
    }
    case 39:
        // A group may have no order object, and then there is nothing to switch off.
        if (group && group->order) group->order->SetAlwaysActive(0);
        break;
    // Type 0 entries left by growing the table end up here, and so does kind 37. Kind 9 has its
    // own empty case and is not reported as bad.
    default:
        if (ServerFields().turnTracing) SendToAll("Script: Bad instant %d.\n", in.type);
        break;
    }
}
