/*
 * Keeps the flat index matching the map on assignment and swap.
 */
#include "client/view/object_map.h"

#include "client/objects/game_object.h"

void ObjectMap::Assign(value_type& entry, CGameObject* object) {
    entry.second = object;
    MakeSlot(entry.first) = Slot{object, object ? object->GetRuntimeClass() : nullptr, &entry};
}

void ObjectMap::swap(Map& other) {
    map_.swap(other);
    // The old slots point at entries that now belong to other.
    for (auto& page : pages_) page.reset();
    for (value_type& entry : map_) Assign(entry, entry.second);
}
