#pragma once
// The campaign state the exports work on. Everything here is internal to the
// library; the game sees it only through scenario_api.h.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "scenario/scenario_api.h"

namespace scenario {

// Variables with a fixed meaning (quest numbers q run from 1 to 20).
constexpr int kQuestCount = 20;
constexpr int kQuestTakenBase = 511;  // 511 + q: taken during this visit
constexpr int kQuestStateBase = 531;  // 531 + q: 0 not offered, 1 open, 2 done
constexpr int kQuestTownBase = 551;   // 551 + q: the town whose inn offers it
constexpr int kMissionLocalFirst = 752;
constexpr int kMissionLocalLast = 767;
constexpr int kChapter = 768;
constexpr int kMission10Offered = 769;
constexpr int kTown3Talk = 770;
constexpr int kMission50Done = 771;
constexpr int kJoiner = 773;
constexpr int kTown3Person = 774;
constexpr int kOpenAllRequest = 775;
constexpr int kMission70Done = 777;
constexpr int kMission80Done = 778;
constexpr int kFinalFilm = 779;
constexpr int kOpenMission52 = 780;
constexpr int kMissionDoneBase = 896;  // 896 + id

// A location's identity: the library has two records for missions 10, 20
// and 30, but the campaign treats each (type, id) as one place.
inline bool SameLocation(const CScenarioLocation& a, const CScenarioLocation& b) {
    return a.type == b.type && a.id == b.id;
}

// An ordered list of records the library owns elsewhere, with the plain view
// handed to the game kept in step with it.
class LocationList {
public:
    LocationList();
    LocationList(const LocationList&) = delete;
    LocationList& operator=(const LocationList&) = delete;

    void Clear();
    void Append(const CScenarioLocation* record);
    // Appends unless a record of the same type and id is already listed.
    bool AppendOnce(const CScenarioLocation* record);
    // Removes every record of the same type and id.
    void RemoveSame(const CScenarioLocation& location);
    const CScenarioLocation* FindSame(int32_t type, int32_t id) const;
    // Position of the record of the same type and id, or -1.
    int IndexOfSame(const CScenarioLocation& location) const;

    size_t Size() const { return items_.size(); }
    const CScenarioLocation* operator[](size_t i) const { return items_[i]; }
    const std::vector<const CScenarioLocation*>& Items() const { return items_; }
    const ScenarioLocationList* View() const { return &view_; }

private:
    void Sync();
    std::vector<const CScenarioLocation*> items_;
    ScenarioLocationList view_{};
};

constexpr int kBuiltInLocationCount = 39;

struct CampaignState {
    std::array<int32_t, SCENARIO_VAR_COUNT> g_scenarioVars{};
    ShopAssortmentRow g_shopAssortment[SCENARIO_TOWN_COUNT][SCENARIO_SHOP_ROWS]{};
    LocationList g_availableLocations;
    LocationList g_offerableLocations;
    const CScenarioLocation* g_currentLocation = nullptr;
    // Records made by a load; owned here, listed in the available list.
    std::vector<std::unique_ptr<CScenarioLocation>> loadedRecords;

    int32_t Var(int index) const;
    void SetVar(int index, int32_t value);
};

CampaignState& State();

// The 39 records built when the library is loaded.
const std::array<CScenarioLocation, kBuiltInLocationCount>& BuiltInLocations();
// The first built-in record of that type and id (null when there is none).
const CScenarioLocation* BuiltIn(int32_t type, int32_t id);
// The second records of missions 10, 20 and 30, which the campaign enters.
const CScenarioLocation* SecondRecord(int32_t missionId);
// The library's own record for a location given by the game, which may be
// a copy: the same pointer when it is one of ours, else the best record of
// that type and id. Null when the library has no such location.
const CScenarioLocation* FindOwnRecord(const CScenarioLocation* location);

void ResetOfferableLocations();
void OfferMission(int32_t id);
// Makes the location current and clears the mission-local variables.
void EnterLocation(const CScenarioLocation* record);
void NewGame();

int32_t TalkTo(TalkCode code);
int EnterInn(TalkCode* codes);
const ShopAssortmentRow* ShopAssortment();

int32_t ApplyTownLeaveRules(int32_t* film, int32_t id);
int32_t ApplyMissionLeaveRules(int32_t* film, int32_t id);
int32_t LeaveLocation(int32_t* film);

void Save(CFile& file);
bool Load(CFile& file);

}  // namespace scenario
