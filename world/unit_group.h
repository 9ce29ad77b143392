#pragma once
// A player's units in groups: every unit of a player is in one group, and
// the AI gives orders group by group.
#include <cstdint>

#include "world/token_list.h"
#include "worldmap/ai_records.h"

class Player;
class Unit;

class UnitGroup {
public:
    UnitGroup();
    // Deletes the units still in the group (each taken off the map and out
    // of every list first), then its order.
    ~UnitGroup();
    UnitGroup(const UnitGroup&) = delete;
    UnitGroup& operator=(const UnitGroup&) = delete;

    // Takes the unit out of its old group first.
    void AddUnit(Unit* unit);
    void RemoveUnit(Unit* unit);
    // Kept when empty: the mission script names it.
    bool IsKept() const { return order && order->AlwaysActive() != 0; }

    TokenList units;
    int32_t number = 0;  // in the map file
    WordList auxList;
    GroupOrder* order = nullptr;  // owned
    void* linkedObject = nullptr;
    Player* owner = nullptr;
    int32_t questMarkA = 0, questMarkB = 0;

public:
    // Save form (world/serialize_forms.cpp).
    void Serialize(CArchive& ar);
};

class UnitGroupList {
public:
    UnitGroupList() = default;
    ~UnitGroupList() { DeleteAll(); }
    UnitGroupList(const UnitGroupList&) = delete;
    UnitGroupList& operator=(const UnitGroupList&) = delete;

    // Drops the first empty group (at most one), then makes a new empty one;
    // the caller adds it.
    UnitGroup* NewGroup();
    void Add(UnitGroup* group) { groups_.push_back(group); }
    // Unlinks the group when present and deletes it whenever not null.
    void DeleteGroup(UnitGroup* group);
    void DeleteAll();
    // Unlinks every group without deleting any.
    void RemoveAll() { groups_.clear(); }
    UnitGroup* GetFirst() const { return groups_.empty() ? nullptr : groups_.front(); }
    int GetCount() const { return static_cast<int>(groups_.size()); }
    bool Contains(const UnitGroup* group) const;
    const std::vector<UnitGroup*>& Groups() const { return groups_; }

private:
    std::vector<UnitGroup*> groups_;

public:
    // Save form (world/serialize_forms.cpp).
    void Serialize(CArchive& ar);
};
