// What the campaign does when the party leaves a town or a mission.
#include "scenario/campaign_state.h"

namespace scenario {
namespace {

constexpr int32_t kFilmBothHalves = 3;   // after the second of missions 70 and 80
constexpr int32_t kFilmFinal = 4;
constexpr int32_t kFilmFinalAlternative = 5;

// Opening never lists a place twice: an open-all request or a loaded game
// may already hold it.
void Open(int32_t type, int32_t id) {
    if (const CScenarioLocation* r = BuiltIn(type, id)) State().g_availableLocations.AppendOnce(r);
}
void OpenMission(int32_t id) { Open(SCENARIO_LOCATION_MISSION, id); }
void OpenTown(int32_t id) { Open(SCENARIO_LOCATION_TOWN, id); }

// Rebuilds the list from towns 2 and 3 and every mission except 10 and 20. Clearing drops only
// pointers, so the current location stays valid for the caller, which still has to remove it.
void OpenEverything() {
    static constexpr int32_t kMissions[] = {21, 30, 31, 32, 40, 41, 42, 43, 50, 51, 52, 53, 60, 61, 62, 70,
                                            71, 72, 73, 80, 81, 82, 83, 90, 91, 92, 100, 101, 102, 103, 110};
    State().g_availableLocations.Clear();
    OpenTown(2);
    OpenTown(3);
    for (int32_t id : kMissions) OpenMission(id);
}

// Row 2 is left out on purpose of the signature: its mask stays as it was.
void SetMasks(int town, int32_t row0, int32_t row1, int32_t row3) {
    ShopAssortmentRow* rows = State().g_shopAssortment[town];
    rows[0].categoryMask = row0;
    rows[1].categoryMask = row1;
    rows[3].categoryMask = row3;
}

void SetMaxPrice(int town, int32_t price) {
    for (ShopAssortmentRow& r : State().g_shopAssortment[town]) r.maxPrice = price;
}

void SetMinPrice(int town, int32_t price) {
    for (ShopAssortmentRow& r : State().g_shopAssortment[town]) r.minPrice = price;
}

// Turns the marks made in the inn into quest states: a taken quest gets 2, an untaken one 1, and
// one not offered stays 0. The marks are then cleared for the next visit.
void SettleQuests() {
    CampaignState& s = State();
    for (int q = 1; q <= kQuestCount; ++q) {
        if (s.Var(kQuestStateBase + q) != 0) s.SetVar(kQuestStateBase + q, s.Var(kQuestTakenBase + q) != 0 ? 2 : 1);
        s.SetVar(kQuestTakenBase + q, 0);
    }
}

// Writes film only for missions 70, 80 and 110; otherwise the value set by LeaveLocation stands.
// The pointer must not be null.
void ApplyMissionRule(int32_t* film, int32_t id) {
    CampaignState& s = State();
    ShopAssortmentRow(&town3)[SCENARIO_SHOP_ROWS] = s.g_shopAssortment[3];
    switch (id) {
    case 10:
        OpenTown(2);
        break;
    case 20:
        SetMaxPrice(2, 5000);
        break;
    case 31:
        OpenMission(32);
        break;
    case 40:
        OpenMission(50);
        OpenMission(60);
        // ApplyMissionLeaveRules zeroes this before the rule runs, so the value lasts until the
        // next mission is left.
        s.SetVar(kJoiner, 23);
        SetMasks(2, 0x1387D26C, 0x2BC7D324, 0x10478264);
        break;
    case 50: {
        OpenTown(3);
        if (s.Var(kOpenMission52) != 0) OpenMission(52);
        s.SetVar(kMission50Done, 1);
        static constexpr int32_t kCounts[] = {100, 20, 20, 100};
        static constexpr int32_t kBounds[] = {2, 1, 1, 2};
        static constexpr int32_t kMasks[] = {0x13C7D318, 0x2BC7D318, 0x04000000, 0x2BC042F0};
        for (int r = 0; r < SCENARIO_SHOP_ROWS; ++r) {
            // The maximum price is not set here; the chapter table supplies it. Leaving mission 50
            // in chapter 50 moves the chapter to 60, which gives town 3 a limit of 120000.
            town3[r].minPrice = 499;
            town3[r].count = kCounts[r];
            town3[r].stackBound = kBounds[r];
            town3[r].categoryMask = kMasks[r];
        }
        s.SetVar(kQuestStateBase + 3, 1);
        s.SetVar(kQuestTownBase + 3, 3);
        break;
    }
    case 60:
        OpenMission(80);
        s.SetVar(kQuestStateBase + 6, 1);
        s.SetVar(kQuestTownBase + 6, 2);
        s.SetVar(kTown3Person, 1);
        SetMasks(2, 0x1387D268, 0x2BC7D268, 0x10478260);
        break;
    case 70:
        s.SetVar(kQuestStateBase + 4, 1);
        s.SetVar(kQuestTownBase + 4, 3);
        // Tested before the done flag is set, so the film is chosen only the first time mission 70
        // is left, and only if 80 is already done. Mission 80 mirrors this, so either order works.
        if (s.Var(kMission70Done) == 0 && s.Var(kMission80Done) != 0) *film = kFilmBothHalves;
        s.SetVar(kMission70Done, 1);
        s.SetVar(kTown3Talk, 1);
        break;
    case 80:
        if (s.Var(kMission80Done) == 0 && s.Var(kMission70Done) != 0) *film = kFilmBothHalves;
        s.SetVar(kMission80Done, 1);
        SetMasks(2, 0x138742E0, 0x2BC742E0, 0x104702E0);
        break;
    case 90:
        SetMasks(2, 0x138762C0, 0x2BC762C0, 0x104722C0);
        break;
    case 100:
        s.SetVar(kQuestStateBase + 7, 1);
        s.SetVar(kQuestTownBase + 7, 2);
        break;
    case 110:
        *film = s.Var(kFinalFilm) != 0 ? kFilmFinalAlternative : kFilmFinal;
        break;
    default:
        break;
    }
}

// Runs after every mission, so a side mission sets the limits of the
// unchanged chapter again.
void ApplyChapterPrices(int32_t chapter) {
    struct Limits {
        int32_t chapter, town2Max, town3Max, town2Min;  // 0: unchanged
    };
    static constexpr Limits kLimits[] = {
        {30, 10000, 0, 0},
        {40, 20000, 0, 0},
        {50, 50000, 50000, 0},
        {60, 120000, 120000, 0},
        {70, 250000, 250000, 0},
        {80, 500000, 500000, 0},
        {90, 1000000, 1000000, 12000},
        {100, 4000000, 4000000, 40000},
        {110, 10000000, 10000000, 0},
    };
    // A chapter without a row, such as 20, leaves all prices alone.
    for (const Limits& l : kLimits) {
        if (l.chapter != chapter) continue;
        SetMaxPrice(2, l.town2Max);
        if (l.town3Max) SetMaxPrice(3, l.town3Max);
        // A zero keeps the earlier minimum, so the 40000 of chapter 100 still holds in chapter
        // 110.
        if (l.town2Min) SetMinPrice(2, l.town2Min);
    }
}

}  // namespace

int32_t ApplyTownLeaveRules(int32_t* /*film*/, int32_t id) {
    CampaignState& s = State();
    // Only town 1 closes for good when it is left. The removal needs the current location, so it
    // comes before the reset.
    if (id == 1 && s.g_currentLocation) s.g_availableLocations.RemoveSame(*s.g_currentLocation);
    s.g_currentLocation = nullptr;
    return 0;
}

int32_t ApplyMissionLeaveRules(int32_t* film, int32_t id) {
    CampaignState& s = State();
    s.SetVar(kJoiner, 0);
    // Handled before the current mission is removed, so that the mission just left does not remain
    // in the full list.
    if (s.Var(kOpenAllRequest) != 0) {
        s.SetVar(kOpenAllRequest, 0);
        OpenEverything();
    }
    SettleQuests();
    if (s.g_currentLocation) s.g_availableLocations.RemoveSame(*s.g_currentLocation);
    s.g_currentLocation = nullptr;
    // The highest mission id gives 896 + 110 = 1006, still inside the 1024 variables.
    s.SetVar(kMissionDoneBase + id, 1);
    ApplyMissionRule(film, id);
    // Only missions with ids divisible by 10 advance the campaign: leaving 40 in chapter 40 gives
    // 50, leaving 41 changes nothing. The prices below must see the new chapter.
    if (id % 10 == 0) s.SetVar(kChapter, s.Var(kChapter) + 10);
    ApplyChapterPrices(s.Var(kChapter));
    return 0;
}

int32_t LeaveLocation(int32_t* film) {
    int32_t ignored = SCENARIO_NO_FILM;
    // A caller that wants no film gets a local target, so the rules can write without testing the
    // pointer.
    if (!film) film = &ignored;
    *film = SCENARIO_NO_FILM;
    const CScenarioLocation* here = State().g_currentLocation;
    if (!here) return 0;
    if (here->type == SCENARIO_LOCATION_TOWN) return ApplyTownLeaveRules(film, here->id);
    return ApplyMissionLeaveRules(film, here->id);
}

}  // namespace scenario
