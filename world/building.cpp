/*
 * Builds map buildings from rows of the static data table, saves and loads them, and runs their
 * periodic changes: fountains regain hit points and outposts bring back a fallen garrison. A
 * building made from a valid kind registers itself on a server map. An outpost works with three
 * lists: garrison refers to the units, templates holds copies of them as they were when set, and
 * parked holds units taken off the map. Its Update waits until the garrison is down and counts
 * down, then Respawn parks the units and restores them from the copies near where they stood.
 */
#include "world/building.h"

#include "platform/archive.h"
#include "resources/random.h"
#include "resources/static_data.h"
#include "services/server_services.h"
#include "world/humanoid.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world_lists.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

IMPLEMENT_RUNTIME_CLASS(Building, Token, 1)
IMPLEMENT_RUNTIME_CLASS(Pointer, Building, 1)
IMPLEMENT_RUNTIME_CLASS(Outpost, Building, 1)

namespace {

// Column numbers in a row of the Buildings table; they have to follow the table's layout.
constexpr int kColWidth = 0, kColHeight = 1, kColSecond = 2, kColHitPoints = 3, kColBlockMask = 4, kColTileMask = 5;
constexpr uint32_t kRegenerationPeriod = 60;
constexpr uint8_t kBodyOnMapStages = 5;
// A garrison unit counts as fallen from this decayStage on.
constexpr uint8_t kFallenStage = 3;

bool FootprintBit(uint32_t mask, int width, int dx, int dy) {
    if (dx < 0 || dy < 0 || dx >= width) return false;
    // Bits run row by row: at width 3, dx 1 and dy 2 give bit 1 + 3 * 2 = 7. Without the width
    // test above, a dx past the edge would read a bit of the next row. Bit numbers wrap at 32.
    return ((mask >> ((dx + width * dy) % 32)) & 1u) != 0;
}

}  // namespace

Building* AsBuilding(Token* token) {
    return token && token->IsBuilding() ? static_cast<Building*>(token) : nullptr;
}

// ---------------------------------------------------------------- Building

Building::Building() { type = kTokenType; }

Building::Building(const MapPos& pos) : Token(pos) { type = kTokenType; }

Building::Building(uint8_t kind_, const MapPos& pos, uint8_t width_, uint8_t height_) : Token(pos), kind(kind_) {
    type = kTokenType;
    // The position must be set by now, since this call ends by registering the building on the
    // map.
    SetFromKind(width_, height_);
}

Building::~Building() {
    if (id != 0) ObjectIdFree(static_cast<uint32_t>(id));
    if (g_serverMap) g_serverMap->UnregisterBuilding(this);
}

void Building::SetFromKind(int width_, int height_) {
    // Kind 0 or a kind past the last row leaves the fields as they were and the building
    // unregistered.
    if (kind == 0 || kind >= g_staticData.GetRowCount(CStaticData::Buildings)) return;
    row = g_staticData.GetRow(CStaticData::Buildings, kind);
    if (!row) return;
    subtype = kind;
    column2 = static_cast<uint8_t>(row->Column(kColSecond));
    fullHitPoints = hitPoints = static_cast<int16_t>(row->Column(kColHitPoints));
    const int w = static_cast<uint8_t>(width_), h = static_cast<uint8_t>(height_);
    // A size from the caller replaces the table's: the whole rectangle is occupied and, with
    // column4 at 0, no tile blocks. Only 0 by 0 takes the size and both masks from the row.
    if (w + h > 0) {
        width = static_cast<uint8_t>(w);
        height = static_cast<uint8_t>(h);
        column4 = 0;
        tileMask = 0xFFFFFFFFu;
    } else {
        width = static_cast<uint8_t>(row->Column(kColWidth));
        height = static_cast<uint8_t>(row->Column(kColHeight));
        column4 = row->Column(kColBlockMask);
        tileMask = static_cast<uint32_t>(row->Column(kColTileMask));
    }
    RegisterOnMap();
}

void Building::RegisterOnMap() {
    // The map of the building's own position comes before the global one; with neither, nothing is
    // registered.
    ServerMap* map = position && position->map ? position->map : g_serverMap;
    if (map) map->RegisterBuilding(this);
}

bool Building::OccupiesTile(int dx, int dy) const {
    return dy < height && FootprintBit(tileMask, width, dx, dy);
}

bool Building::BlocksTile(int dx, int dy) const {
    return FootprintBit(static_cast<uint32_t>(column4), width, dx, dy);
}

int Building::ComputeHitDamage(const ParamTotals* attack) {
    if (!attack || fullHitPoints == 0) return 0;
    // Only the magic part of an attack counts, less a flat 5: a roll of 12 does 7, a roll of 5 or
    // less does nothing. A magicRange of 0 gives no damage whatever magicMin is.
    int damage = attack->magicRange > 0 ? attack->magicMin + RandomInt(attack->magicRange) : 0;
    damage -= 5;
    if (damage <= 0) return 0;
    // A hit that uses up the hit points also deletes the virtual casters at the building's map
    // index. They are collected first so that the list does not change while the iterator walks
    // it. The hit points themselves are not changed here.
    if (damage >= hitPoints && g_casterList && position) {
        std::vector<Token*> standing;
        TokenIterator it;
        for (Token* t = it.First(*g_casterList); t; t = it.Next())
            if (dynamic_cast<VirtualCaster*>(t) && t->position && t->position->GetIndex() == position->GetIndex())
                standing.push_back(t);
        for (Token* t : standing) g_casterList->RemoveAndDelete(t);
    }
    return damage;
}

void Building::Update() {
    // A fountain gains one point on turns divisible by 60.
    if (ServerFields().turn % kRegenerationPeriod != 0 || !IsFountainKind(kind)) return;
    // Exactly 0 hit points still recover; below 0 they do not.
    if (hitPoints < 0 || hitPoints >= fullHitPoints) return;
    ++hitPoints;
    ReportAttack(this, nullptr, 0, 0);
}

void Building::Serialize(CArchive& ar) {
    Token::Serialize(ar);
    if (ar.IsStoring()) {
        params.Serialize(ar);
        // The order and types here must match the read below, or saved data is read into the wrong
        // fields.
        ar << kind << hitPoints << fullHitPoints << spare << column2 << width << height << column4 << tileMask;
        return;
    }
    params.Serialize(ar);
    ar >> kind >> hitPoints >> fullHitPoints >> spare >> column2 >> width >> height >> column4 >> tileMask;
    // The row is a pointer into the table, so it is looked up again from kind instead of being
    // stored.
    row = kind != 0 ? g_staticData.GetRow(CStaticData::Buildings, kind) : nullptr;
}

// ---------------------------------------------------------------- Pointer

Pointer::Pointer() = default;

Pointer::Pointer(uint8_t kind_, const MapPos& pos, uint8_t width_, uint8_t height_)
    : Building(kind_, pos, width_, height_) {}

void Pointer::Serialize(CArchive& ar) {
    Building::Serialize(ar);
    if (ar.IsStoring())
        ar << instant;
    else
        ar >> instant;
}

// ---------------------------------------------------------------- Outpost

Outpost::Outpost() = default;

Outpost::Outpost(const MapPos& pos) : Building(pos) {}

Outpost::~Outpost() {
    // The copies and the parked units are the outpost's to delete. The garrison list only refers
    // to units, some of them just deleted through parked, so its entries are merely dropped.
    templates.DeleteAll();
    parked.DeleteAll();
    garrison.RemoveAll();
}

Outpost* OutpostHolding(const Unit* unit) {
    if (!g_buildingList || !unit) return nullptr;
    TokenIterator it;
    for (Token* t = it.First(*g_buildingList); t; t = it.Next()) {
        Building* b = AsBuilding(t);
        if (b && b->IsOutpost() && static_cast<Outpost*>(b)->garrison.FindNode(unit)) return static_cast<Outpost*>(b);
    }
    return nullptr;
}

void Outpost::SetGarrison(const TokenList& units) {
    garrison.RemoveAll();
    templates.DeleteAll();
    TokenIterator it;
    for (Token* t = it.First(units); t; t = it.Next()) {
        if (!t->IsUnit()) continue;
        const Unit* unit = static_cast<const Unit*>(t);
        // A unit and its copy are added in the same pass, so the two lists match entry by entry;
        // Respawn walks them in parallel and depends on it.
        garrison.Add(t);
        Unit* copy = unit->IsHumanoid() ? static_cast<Unit*>(new Human) : new Unit;
        copy->Assign(*unit);
        templates.Add(copy);
    }
}

void Outpost::Update() {
    Building::Update();
    if (garrisonDown == 0) {
        // A unit the last respawn could not place is off the map: it stands
        // for nobody, or the garrison could never be down again.
        TokenIterator it;
        // One unit below the fallen stage and not parked keeps the garrison up. An empty garrison
        // counts as down at once.
        for (Token* t = it.First(garrison); t; t = it.Next())
            if (static_cast<Unit*>(t)->decayStage < kFallenStage && !parked.FindNode(t)) return;
        garrisonDown = 1;
    }
    // The test comes before the decrement: from a countdown of 2, two calls return and the third
    // respawns. If no unit is placed, the countdown stays at or below 0 and the next update tries
    // again.
    if (countdown-- > 0) return;
    Respawn();
}

void Outpost::Respawn() {
    TokenIterator it;
    for (Token* t = it.First(garrison); t; t = it.Next()) {
        Unit* unit = static_cast<Unit*>(t);
        // An earlier attempt already took this unit off the map.
        if (parked.FindNode(unit)) continue;
        if (unit->decayStage < kBodyOnMapStages) {
            unit->hitPoints = -601;
            unit->DecayBody();
        }
        UnlinkUnitFromWorld(unit);
        if (unit->group) unit->group->RemoveUnit(unit);
        parked.Add(unit);
    }
    Player* side = owner;
    if (!side || !side->groups) return;
    UnitGroup* group = nullptr;
    for (UnitGroup* g : side->groups->Groups())
        if (g->number == groupId) group = g;
    // The garrison has left the group by now, so units still in it are others. The garrison then
    // stays parked until a later update finds the group empty.
    if (group && group->units.GetCount() > 0) return;
    if (!group) {
        group = new UnitGroup;
        group->number = groupId;
        group->owner = side;
        side->groups->Add(group);
    }

    TokenIterator copies;
    Token* copy = copies.First(templates);
    for (Token* t = it.First(garrison); t && copy; t = it.Next(), copy = copies.Next()) {
        Unit* unit = static_cast<Unit*>(t);
        // The unit's last coordinates are read before Assign copies the template over it.
        const int x = unit->position ? unit->position->GetX() : 0;
        const int y = unit->position ? unit->position->GetY() : 0;
        unit->Assign(*static_cast<Unit*>(copy));
        unit->seenBy = 0;
        unit->seenByPlayers = 0;
        if (!unit->PlaceOnMapNear(x, y, 0)) {
            // Its copy's id is no id of the running world.
            unit->id = 0;
            continue;
        }
        // Leaving parked ends the outpost's duty to delete the unit. One placed unit is enough to
        // mark the garrison as up and restart the countdown.
        parked.Remove(unit);
        garrisonDown = 0;
        countdown = period;
        if (g_unitList) g_unitList->AddLoaded(unit);
        group->AddUnit(unit);
        if (side->units && !side->units->FindNode(unit)) side->units->Add(unit);
        ReportUnitToAll(unit);
    }
    group->questMarkA = groupFlag4;
    group->questMarkB = groupFlag8;
    if (g_serverAI) {
        g_serverAI->GroupStartGuard(group, 0);
        // A negative instant means there is none to run.
        if (instant >= 0) g_serverAI->ExecuteInstant(instant);
    }
}
