/*
 * Keeps and advances the map objects that stand apart from the players' unit lists. A one-shot
 * spell is cast by a temporary unit: it is built with the spell and ample mana, given a cast
 * action, stepped by Update until the spell lands, then unlinked and deleted. Effects advance
 * after the casters in the same call, buildings and sacks in a separate one. Clearing works from
 * the map's own lists to the dead and the casters, and leaves the dead list standing for the next
 * map, while DeleteAll removes that too.
 */
#include "world/world.h"

#include <algorithm>

#include "services/server_services.h"
#include "world/building.h"
#include "world/player.h"
#include "world/spellbook.h"
#include "world/token_list.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/world_lists.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

World g_world;

namespace {
constexpr uint32_t kEveryField = 0xffb;
constexpr int32_t kActionCastOnTarget = 13;
constexpr int32_t kActionCastAtTile = 14;
// The action phase a cast enters once its spell has landed.
constexpr uint32_t kCastLandedPhase = 7;
// Power is the sphere skill plus mind minus 30: a mind of 30 makes the
// power the skill itself.
constexpr int16_t kCasterMind = 30;

// Empties the list but leaves it standing, as the caster lists are members held by value.
void DeleteListed(TokenList& list) {
    TokenIterator it;
    for (Token* t = it.First(list); t; t = it.Next()) list.RemoveAndDelete(t);
}

// The list goes with its objects, each taken off the map first.
template <typename TakeOff>
void DeleteMapList(MapObjectList*& list, TakeOff takeOff) {
    if (!list) return;
    if (g_serverMap) {
        TokenIterator it;
        for (Token* t = it.First(*list); t; t = it.Next()) takeOff(*g_serverMap, t);
    }
    delete list;
    // The parameter is a reference, so this nulls World's own member and lets CreateMapLists make
    // a new list.
    list = nullptr;
}

// A dead caster counts as done too, or it would stay listed with a spell that no longer lands.
bool CastHasLanded(const Unit& caster) {
    return caster.actionPhase == kCastLandedPhase || caster.action == Unit::kActionDead;
}
}  // namespace

World::World() = default;

// DestroyWorldLists may have run DeleteAll already; the pointers are then null and the caster
// lists empty, so nothing is deleted twice.
World::~World() { DeleteAll(); }

int World::ChangeOwner(Unit* unit, Player* newOwner) {
    if (!unit || !newOwner) return 0;
    Player* oldOwner = unit->owner;
    // Leaving may delete the old group, so it is not touched again after this.
    if (unit->group) unit->group->RemoveUnit(unit);
    if (oldOwner && oldOwner->units) oldOwner->units->Remove(unit);
    unit->owner = newOwner;
    if (newOwner->units) newOwner->units->Add(unit);

    UnitGroup* group = newOwner->groups->NewGroup();
    group->owner = newOwner;
    newOwner->groups->Add(group);
    group->AddUnit(unit);
    // The hold order is given once the unit is in the group, so that it has a member to command.
    if (g_serverAI) g_serverAI->CommandGroupHold(group);

    uint16_t bits = newOwner->scanMask;
    if (oldOwner) bits |= oldOwner->scanMask;
    // With masks 0x0004 and 0x0002, seen 0x000F becomes 0x0009. After a segment pass has copied
    // this, the next sight by either side counts as fresh in UnitList::ProcessSegment.
    unit->seenByPlayers &= static_cast<uint16_t>(~bits);
    ReportUnitChange(unit, nullptr, kEveryField);
    unit->ownerChanged = 1;
    return 1;
}

void World::Update() {
    TokenIterator it;
    for (Token* t = it.First(casters); t; t = it.Next()) {
        auto* caster = static_cast<Unit*>(t);
        caster->ExecuteAction();
        if (!CastHasLanded(*caster)) continue;
        // UnlinkUnitFromWorld does not look in this list, so the caster is taken out here before
        // it is deleted.
        casters.Remove(caster);
        // Its missiles and effects must not keep pointing at it.
        UnlinkUnitFromWorld(caster);
        delete caster;
    }
    // Runs after the casters, so an effect that a cast has just put in the list gets its first
    // step in the same tick.
    if (effects) effects->Update();
}

void World::UpdateBuildings() {
    if (buildings) buildings->UpdateAll();
    if (sacks) sacks->UpdateSacks();
}

Unit* World::CreateCaster(uint8_t x, uint8_t y, uint8_t spellId, uint16_t skill) {
    auto* caster = new Unit;
    casters.Add(caster);
    caster->position->Set(x, y, g_serverMap);
    caster->EnsureSpellbook();
    auto* spell = new Spell(spellId);
    if (caster->spellbook->SetSpell(spellId, spell)) {
        caster->spellbook->SelectSpell(spellId);
        caster->castSpell = spell;
        const int sphere = SpellSphere(spellId);
        // Skill 0 is not a sphere and is left alone. The cap keeps the value from turning
        // negative: 40000 is stored as 32767.
        if (sphere > 0) caster->attack.skill[sphere] = static_cast<int16_t>(std::min<int>(skill, INT16_MAX));
    }
    caster->mind = kCasterMind;
    caster->mana = caster->maxMana = INT16_MAX;
    caster->attackPhaseLength = 1;
    caster->recoveryLength = 1;
    return caster;
}

Unit* World::CastAtUnit(uint8_t x, uint8_t y, Unit* target, uint8_t spellId, uint16_t skill) {
    Unit* caster = CreateCaster(x, y, spellId, skill);
    caster->action = kActionCastOnTarget;
    caster->actionTarget = target;
    caster->actionPhase = 0;
    return target;
}

void World::CastAtPoint(uint8_t x, uint8_t y, uint8_t targetX, uint8_t targetY, uint8_t spellId, uint16_t skill) {
    Unit* caster = CreateCaster(x, y, spellId, skill);
    caster->action = kActionCastAtTile;
    caster->actionTargetX = targetX;
    caster->actionTargetY = targetY;
    caster->actionPhase = 0;
}

void World::CreateDeadList() {
    if (!deadUnits) deadUnits = new TokenList;
}

void World::CreateMapLists() {
    if (!buildings) buildings = new MapObjectList;
    if (!effects) effects = new EffectList;
    if (!sacks) sacks = new MapObjectList;
}

void World::Clear() {
    DeleteMapList(sacks, [](ServerMap& map, Token* t) { map.RemoveSack(t); });
    DeleteMapList(buildings, [](ServerMap& map, Token* t) { map.UnregisterBuilding(AsBuilding(t)); });
    if (effects) {
        delete effects;
        // Must be null before ForgetDead: UnlinkUnitFromWorld walks this same pointer under the
        // name g_effectList.
        effects = nullptr;
    }
    ForgetDead(true);
    // Both kinds of caster go without being unlinked, which the effects, already deleted above,
    // can no longer suffer from.
    DeleteListed(virtualCasters);
    DeleteListed(casters);
}

void World::ForgetDead(bool heldHeroesStay) {
    if (!deadUnits) return;
    // A fallen hero lies among the dead of the next map until the respawn
    // brings him back; nothing owns the other bodies.
    TokenIterator it;
    for (Token* t = it.First(deadUnits); t; t = it.Next()) {
        auto* body = static_cast<Unit*>(t);
        if (heldHeroesStay && body->owner && body->owner->hero == body) continue;
        deadUnits->Remove(body);
        // Off the list but not deleted, since its group still holds it.
        if (body->group) continue;
        UnlinkUnitFromWorld(body);
        delete body;
    }
}

void World::DeleteAll() {
    Clear();
    // Clear has spared the fallen heroes; this call deletes those in no group, and the unlinking
    // nulls their players' hero pointers.
    ForgetDead(false);
    delete deadUnits;
    deadUnits = nullptr;
}
