/*
 * Keeps a unit in at most one group by changing the group's list and the unit's back pointer
 * together. A group owns its members: deleting it destroys them, so units that must live on have
 * to be removed first.
 */
#include "world/unit_group.h"

#include <algorithm>

#include "world/unit.h"
#include "world/world_lists.h"

UnitGroup::UnitGroup() : order(new GroupOrder) {}

UnitGroup::~UnitGroup() {
    // The units still here are the group's: each leaves the map, the world's
    // lists and its owner's list before it goes, so nothing points at it.
    while (Token* t = units.GetFirst()) {
        Unit* unit = static_cast<Unit*>(t);
        units.Remove(unit);
        unit->group = nullptr;
        UnlinkUnitFromWorld(unit);
        delete unit;
    }
    delete order;
}

void UnitGroup::AddUnit(Unit* unit) {
    if (!unit) return;
    // Leaving the old group first also keeps a unit added twice from being listed twice. The group
    // then takes the owner of the unit added last.
    if (unit->group) unit->group->RemoveUnit(unit);
    units.Add(unit);
    unit->group = this;
    owner = unit->owner;
}

void UnitGroup::RemoveUnit(Unit* unit) {
    if (!unit) return;
    units.Remove(unit);
    // Tested so that a unit already in another group keeps its pointer.
    if (unit->group == this) unit->group = nullptr;
}

UnitGroup* UnitGroupList::NewGroup() {
    auto empty = std::find_if(groups_.begin(), groups_.end(), [](UnitGroup* g) { return g->units.IsEmpty(); });
    if (empty != groups_.end()) {
        UnitGroup* g = *empty;
        groups_.erase(empty);
        delete g;
    }
    return new UnitGroup;
}

void UnitGroupList::DeleteGroup(UnitGroup* group) {
    auto it = std::find(groups_.begin(), groups_.end(), group);
    if (it != groups_.end()) groups_.erase(it);
    delete group;
}

void UnitGroupList::DeleteAll() {
    while (!groups_.empty()) DeleteGroup(groups_.front());
}

bool UnitGroupList::Contains(const UnitGroup* group) const {
    return std::find(groups_.begin(), groups_.end(), group) != groups_.end();
}
