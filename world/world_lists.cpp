/*
 * Holds the upkeep of map objects and effects, and the steps that cut a unit or player loose from
 * the world. Sacks and buildings are looked up by tile distance, sacks are merged, valued and
 * thinned out, and effects are stepped and removed when finished. Before a unit is deleted,
 * UnlinkUnitFromWorld takes it off the lists and map and nulls pointers that other units and
 * effects keep to it. A segment runs casters and effects and then units; a turn runs units, then
 * buildings and sacks, then quests.
 */
#include "world/world_lists.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include "resources/random.h"
#include "services/server_services.h"
#include "world/building.h"
#include "world/effect.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/quest.h"
#include "world/spell_effect.h"
#include "world/unit.h"
#include "world/unit_list.h"
#include "world/world.h"
#include "worldmap/ai_records.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

// These four are references to g_world's members, so a list created or nulled under either name is
// seen under both. The casters are held by value, hence a plain pointer to them.
MapObjectList*& g_sackList = g_world.sacks;
MapObjectList*& g_buildingList = g_world.buildings;
TokenList*& g_deadBodyList = g_world.deadUnits;
EffectList*& g_effectList = g_world.effects;
TokenList* const g_casterList = &g_world.casters;

namespace {

constexpr int kNearTiles = 2;
constexpr int kHumanSlots = 16;
constexpr int kFirstRemoteId = 16;

// The larger of the two axis distances: (10, 10) and (12, 11) are 2 apart, a diagonal step
// counting as one.
int ChebyshevTiles(const MapPos& a, int x, int y) {
    return std::max(std::abs(a.GetX() - x), std::abs(a.GetY() - y));
}

// Gives the first match in list order, which need not be the nearest.
Token* FindNearTile(const TokenList& list, int x, int y) {
    TokenIterator it;
    for (Token* t = it.First(list); t; t = it.Next())
        if (t->position && ChebyshevTiles(*t->position, x, y) <= kNearTiles) return t;
    return nullptr;
}

// Money plus each item's price, a stack counted once.
int32_t SackValue(const Sack& sack) {
    // Summed in 64 bits and clamped on return, so a rich sack stops at 2147483647 instead of
    // wrapping to a negative value.
    int64_t value = sack.money;
    if (sack.items)
        for (const Item* item : sack.items->Items()) value += item->GetPrice();
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Slot 0 is player id 16 and slot 15 is id 31; null when nobody holds the slot.
Player* HumanInSlot(int slot) { return g_playerList ? g_playerList->FindById(static_cast<int16_t>(slot + kFirstRemoteId)) : nullptr; }

template <class T>
void ClearIf(T*& field, const void* gone) {
    if (field == gone) field = nullptr;
}

// Every pointer a unit keeps to another unit.
void ForgetIn(Unit& u, const Unit* gone) {
    // A new field in a unit, its path state or its AI state that points to a unit has to be
    // cleared here as well, or it would dangle once that unit is deleted.
    ClearIf(u.lastAttacker, gone);
    ClearIf(u.actionTarget, gone);
    if (u.pathState) ClearIf(u.pathState->targetUnit, gone);
    if (UnitAIState* ai = u.aiState) {
        ClearIf(ai->targetUnit, gone);
        ClearIf(ai->escortUnit, gone);
        ClearIf(ai->approachUnit, gone);
        ClearIf(ai->tacticsTarget, gone);
        ClearIf(ai->castTarget, gone);
        ClearIf(ai->order15Target, gone);
        ClearIf(ai->lastAttacker, gone);
    }
    EffectSetIterator it;
    for (Effect* e = it.First(u.effects); e; e = it.Next()) ClearIf(e->source, gone);
}

void ForgetInList(const TokenList* list, const Unit* gone) {
    if (!list) return;
    TokenIterator it;
    for (Token* t = it.First(list); t; t = it.Next())
        if (t != gone && t->IsUnit()) ForgetIn(*static_cast<Unit*>(t), gone);
}

// Asks whether the tile still holds this very unit. A body's tile may since have been taken by
// another, which must not be removed in its place.
bool OnMapAt(ServerMap& map, Unit* unit) {
    if (!unit->position) return false;
    const uint16_t index = unit->position->GetIndex();
    return map.GetGroundUnitAt(index) == unit || map.GetAirUnitAt(index) == unit;
}

}  // namespace

WorldRules& GetWorldRules() {
    // Never torn down: a map loader deleted at exit clears its hook here
    // whenever it goes.
    static WorldRules* rules = new WorldRules;
    return *rules;
}

// ---------------------------------------------------------------- MapObjectList


Token* MapObjectList::FindNear(const MapPos& pos) const { return FindNearTile(*this, pos.GetX(), pos.GetY()); }

// The search centre is shifted by one tile on both axes: from (10, 10) it finds objects whose x
// and y both lie between 7 and 11.
Token* MapObjectList::FindAt(const MapPos& pos) const { return FindNearTile(*this, pos.GetX() - 1, pos.GetY() - 1); }

Token* MapObjectList::FindNearestMarked(const MapPos& pos) const {
    Token* best = nullptr;
    int bestDistance = std::numeric_limits<int>::max();
    TokenIterator it;
    for (Token* t = it.First(*this); t; t = it.Next()) {
        Building* b = AsBuilding(t);
        if (!b || b->GetKind() == 0 || !t->position) continue;
        const int d = ChebyshevTiles(pos, t->position->GetX(), t->position->GetY());
        // With <= the later of two equally distant buildings wins. Kind 0 has been skipped above,
        // and there is no limit on the distance.
        if (d <= bestDistance) {
            best = t;
            bestDistance = d;
        }
    }
    return best;
}

// The first match in list order is returned. A null player matches an inn that has no owner.
Token* MapObjectList::FindInnOf(const Player* player) const {
    TokenIterator it;
    for (Token* t = it.First(*this); t; t = it.Next()) {
        Building* b = AsBuilding(t);
        if (b && b->GetKind() != 0 && t->owner == player && b->GetUse() == Building::kUseInn) return t;
    }
    return nullptr;
}

void MapObjectList::UpdateAll() {
    TokenIterator it;
    for (Token* t = it.First(*this); t; t = it.Next()) t->Update();
}

void MapObjectList::ClearSeenBy(const Player* player) {
    if (!player) return;
    TokenIterator it;
    for (Token* t = it.First(*this); t; t = it.Next()) t->seenBy = static_cast<uint16_t>(t->seenBy & ~player->scanMask);
}

// Takes over the sack in every case: on a 0 it has been deleted and the caller must not touch it
// again.
int MapObjectList::AddSack(Sack* sack) {
    if (!sack) return 0;
    if (sack->id == 0) {
        ServerLogString("No free object id: a sack is not made");
        delete sack;
        return 0;
    }
    // Placed on the map before it is listed, so a refused sack never enters the list.
    if (!g_serverMap || !g_serverMap->PlaceSack(sack)) {
        delete sack;
        return 0;
    }
    Add(sack);
    return 1;
}

int MapObjectList::DropSack(const MapPos& pos, ItemList* items, int32_t money, int keep) {
    // The cast gives null both for an empty tile and for an object that is no sack, and a new sack
    // is then tried.
    auto* sack = g_serverMap ? dynamic_cast<Sack*>(g_serverMap->GetSackAt(pos)) : nullptr;
    if (!sack) {
        // The items go in only once the sack stays: a refused one leaves
        // them with the caller.
        sack = new Sack(pos, new ItemList);
        if (!AddSack(sack)) return 0;
        if (items) {
            // The empty list made above goes and the caller's own list takes its place, so from
            // here on the sack owns it.
            delete sack->items;
            sack->items = items;
        }
    } else if (items) {
        // The sack that was added to goes last, as a fresh one would.
        Remove(sack);
        Add(sack);
        if (!sack->items) sack->items = new ItemList;
        sack->items->MoveAllFrom(items);
    }
    sack->money += money;
    // Once permanent, a sack stays so: a later drop with keep 0 does not undo it.
    sack->permanent = (sack->permanent || keep) ? 1 : 0;
    // Worked out last, when both money and items are in.
    sack->value = SackValue(*sack);
    return 1;
}

int MapObjectList::DropSackReported(const MapPos& pos, ItemList* items, int32_t money, int keep) {
    if (!DropSack(pos, items, money, keep)) return 0;
    // The map is not tested again, because DropSack cannot succeed without one. It returns just a
    // flag, so the sack is looked up anew.
    if (Token* sack = g_serverMap->GetSackAt(pos)) ReportAttack(sack, nullptr, 0, 0);
    return 1;
}

void MapObjectList::UpdateSacks() {
    const bool multiplayer = ServerFields().multiplayer;
    // The map's width is the limit on sacks. With a width of 128 and 130 sacks, the first three
    // that are not permanent go, leaving 127. Without a map the limit is out of reach.
    const int width = g_serverMap ? g_serverMap->GetWidth() : std::numeric_limits<int>::max();
    TokenIterator it;
    for (Token* t = it.First(*this); t; t = it.Next()) {
        ReportUnitToAll(t);
        auto* sack = static_cast<Sack*>(t);
        // In a long multiplayer game the sacks nobody keeps must not fill the map.
        if (multiplayer && GetCount() >= width && !sack->permanent) {
            if (g_serverMap) g_serverMap->RemoveSack(sack);
            // Reported after the sack has left the map but before it is deleted, since the report
            // still reads the object.
            ReportUnitPlace(sack);
            RemoveAndDelete(sack);
        }
    }
    // Tested after the thinning, with the new count. One sack is asked for at a time, and just
    // when the rules supply a hook.
    if (multiplayer && RandomInt(20) == 0 && GetCount() < width)
        if (const auto& scatter = GetWorldRules().scatterRandomSacks) scatter(1);
}

// ---------------------------------------------------------------- EffectList

void EffectList::Update() {
    const bool multiplayer = ServerFields().multiplayer;
    TokenIterator it;
    for (Token* t = it.First(*this); t; t = it.Next()) {
        SpellEffect* e = AsSpellEffect(t);
        // A source that has lost its owner is forgotten before Process can use it.
        if (e && e->source && !e->source->owner) e->source = nullptr;
        if (multiplayer && e) {
            if (AreaEffect* area = e->AsAreaEffect(); area && e->seenMask != e->reportedMask) {
                const uint16_t fresh = static_cast<uint16_t>(e->seenMask & ~e->reportedMask);
                for (int slot = 0; slot < kHumanSlots; ++slot)
                    if ((fresh >> slot) & 1u && HumanInSlot(slot)) ReportAreaEffect(area, 1);
                // Takes the whole mask, so a player who loses sight of the area and sees it again
                // is reported to afresh.
                e->reportedMask = e->seenMask;
            }
        }
        t->Process();
        // Checked right after Process, so an effect that finishes in this pass is gone before the
        // next one.
        if (e && e->finished) RemoveAndDelete(t);
    }
}

// ---------------------------------------------------------------- the world

void EndEffectsWithBearer(Unit* unit) {
    if (!unit) return;
    EffectSetIterator it;
    for (Effect* e = it.First(unit->effects); e; e = it.Next()) EndEffectNow(unit, e);
}

void EndEffectNow(Unit* unit, Effect* effect) {
    if (!unit || !effect) return;
    // Cut down to 1 and then ticked, rather than deleted outright, so the effect runs out through
    // its own Tick. One without a remaining count is ticked once and goes only if it has then
    // expired.
    if (effect->HasRemaining()) effect->SetRemaining(1);
    effect->Tick(unit);
    if (effect->IsExpired()) unit->effects.RemoveAndDelete(effect);
}

// Lists that already exist are kept with their contents, so a repeated call does no harm.
void CreateWorldLists() {
    if (!g_unitList) g_unitList = new UnitList;
    if (!g_transientUnitList) g_transientUnitList = new TokenList;
    g_world.CreateDeadList();
    g_world.CreateMapLists();
}

// Does not touch the unit's group or g_world.casters. A caller about to delete the unit must have
// dealt with those first, as World::Update does for casters and DestroyWorldLists by passing over
// grouped units.
void UnlinkUnitFromWorld(Unit* unit) {
    if (!unit) return;
    if (g_unitList) g_unitList->Remove(unit);
    if (g_transientUnitList) g_transientUnitList->Remove(unit);
    if (g_deadBodyList) g_deadBodyList->Remove(unit);
    if (Player* p = unit->owner) {
        if (p->units) p->units->Remove(unit);
        if (p->hero == unit) p->hero = nullptr;
    }
    if (g_serverMap && OnMapAt(*g_serverMap, unit)) g_serverMap->RemoveUnit(unit);
    if (g_serverAI) {
        for (TokenList* scratch : {&g_serverAI->visibleTargets, &g_serverAI->fallenTargets, &g_serverAI->friends,
                                   &g_serverAI->enemies, &g_serverAI->groupScratch, &g_serverAI->castListA,
                                   &g_serverAI->castListB, &g_serverAI->castListC})
            scratch->Remove(unit);
    }
    if (g_serverMap) g_serverMap->scratchList.Remove(unit);

    // The unit is already off these lists, so what remains are units that may still point at it.
    // Players' lists are walked too, for units that are in none of the three; clearing a pointer
    // twice does nothing.
    ForgetInList(g_unitList, unit);
    ForgetInList(g_transientUnitList, unit);
    ForgetInList(g_deadBodyList, unit);
    if (g_playerList)
        for (Player* p : g_playerList->Players()) ForgetInList(p->units, unit);
    if (g_effectList) {
        TokenIterator it;
        for (Token* t = it.First(*g_effectList); t; t = it.Next())
            if (SpellEffect* e = AsSpellEffect(t)) e->ForgetUnit(unit);
    }
}

// The objects stay in their lists without an owner. UnitList::ProcessSegment and
// EffectList::Update then drop such units as attackers and effect sources.
void ForgetPlayerInWorld(const Player* player) {
    if (!player) return;
    for (TokenList* list : {static_cast<TokenList*>(g_unitList), g_transientUnitList, g_deadBodyList,
                            static_cast<TokenList*>(g_sackList), static_cast<TokenList*>(g_buildingList)}) {
        if (!list) continue;
        TokenIterator it;
        for (Token* t = it.First(list); t; t = it.Next())
            if (t->owner == player) t->owner = nullptr;
    }
}

void DestroyWorldLists() {
    // Units in no group belong to the list that holds them.
    std::vector<Unit*> owned;
    for (TokenList* list : {static_cast<TokenList*>(g_deadBodyList), g_transientUnitList, static_cast<TokenList*>(g_unitList)}) {
        if (!list) continue;
        TokenIterator it;
        for (Token* t = it.First(list); t; t = it.Next()) {
            Unit* u = static_cast<Unit*>(t);
            // One unit can be in several of these lists, such as a transient body among the dead,
            // and must be collected once or it would be deleted twice. Collecting first also keeps
            // the unlinking from changing a list during its walk.
            if (!u->group && std::find(owned.begin(), owned.end(), u) == owned.end()) owned.push_back(u);
        }
    }
    for (Unit* u : owned) {
        UnlinkUnitFromWorld(u);
        delete u;
    }
    // Comes before the two unit lists go, because unlinking any body still reads them through
    // their global pointers.
    g_world.DeleteAll();
    delete g_transientUnitList;
    delete g_unitList;
    g_transientUnitList = nullptr;
    g_unitList = nullptr;
}

// Spells go first, so a unit they leave dead has its death handled by ProcessSegment in the same
// segment.
void RunWorldSegment() {
    g_world.Update();
    if (g_unitList) g_unitList->ProcessSegment();
}

// Quests are updated last and so see the outcome of the turn's unit, building and sack updates.
void RunWorldTurn() {
    if (g_unitList) g_unitList->UpdateTurn();
    g_world.UpdateBuildings();
    UpdateGlobalQuests();
}
