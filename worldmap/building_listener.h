#pragma once
// The area checks of an inn: each turn the listener tests the quests that
// end at its building (a unit or group arriving, an item handed in, enough
// raised units gathered) and posts the quest event when one is met. Targets
// are kept as ids and looked up each turn, so a unit or group that has gone
// leaves nothing dangling.
#include <cstdint>
#include <map>

#include "worldmap/server_map.h"

class Quest;
class QuestList;
class ServerAI;

class BuildingListener {
public:
    explicit BuildingListener(int32_t buildingId_) : buildingId(buildingId_) {}
    // Leaves its quest list; frees the quest map, not the quests.
    virtual ~BuildingListener();
    BuildingListener(const BuildingListener&) = delete;
    BuildingListener& operator=(const BuildingListener&) = delete;

    // Each registered quest to the check of its category.
    virtual void Update();
    virtual void CheckUnitArrival(Quest&) {}
    virtual void CheckItemDelivery(Quest&) {}
    virtual void CheckGroupArrival(Quest&) {}
    // Units of type 82, 89 or 69.
    virtual void CheckCount(Quest&, int /*unitType*/, int /*event*/) {}
    virtual int GetTileX() const { return 0; }
    virtual int GetTileY() const { return 0; }

    int32_t buildingId;
    std::map<int32_t, Quest*> quests;  // not owned
    QuestList* questList = nullptr;
};

class BuildingAreaListener : public BuildingListener {
public:
    BuildingAreaListener(int32_t buildingId, const MapPos& pos, ServerAI* ai, int32_t range);

    void CheckUnitArrival(Quest& quest) override;
    void CheckItemDelivery(Quest& quest) override;
    void CheckGroupArrival(Quest& quest) override;
    void CheckCount(Quest& quest, int unitType, int event) override;
    int GetTileX() const override { return position.GetX(); }
    int GetTileY() const override { return position.GetY(); }

    MapPos position;
    ServerAI* ai = nullptr;
    int32_t range = 4;

private:
    bool InRange(const MapPos* pos) const;
    void Post(int type, int32_t object, int32_t value);
};
