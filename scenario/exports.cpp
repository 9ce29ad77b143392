// The library's exports, by name and by ordinal.
#include "platform/ordinals.h"
#include "scenario/campaign_state.h"

using namespace scenario;

extern "C" {

int32_t ScenarioGetVar(int32_t index) { return State().Var(index); }

// Mission scripts pass indices read from map files; others are ignored.
void ScenarioSetVar(int32_t index, int32_t value) { State().SetVar(index, value); }

int32_t ScenarioTalkTo(TalkCode code) { return TalkTo(code); }

// The game may pass a copy that it later discards, so the library's own record is entered instead.
// A null or unknown location leaves the current place and the mission-local variables as they
// were.
void ScenarioEnterLocation(const CScenarioLocation* location) {
    if (const CScenarioLocation* own = FindOwnRecord(location)) EnterLocation(own);
}

int32_t ScenarioLeaveLocation(int32_t* film) { return LeaveLocation(film); }

int32_t ScenarioEnterShop(void) { return 0; }

void ScenarioLeaveShop(void) {}

void ScenarioEnterInn(TalkCode* codes, int32_t* count) {
    // With no array given the list is still built, so that count can be reported. The longest list
    // is 23 codes: three chapter talks and 20 quests, as the two later talks need a chapter above
    // 60.
    TalkCode scratch[SCENARIO_INN_MAX_CODES];
    const int n = EnterInn(codes ? codes : scratch);
    if (count) *count = n;
}

void ScenarioLeaveInn(void) {}

void ScenarioNewGame(void) { NewGame(); }

void ScenarioSave(CFile* file) {
    if (file) Save(*file);
}

int32_t ScenarioLoad(CFile* file) { return file && Load(*file) ? 1 : 0; }

const ScenarioLocationList* ScenarioGetAvailableLocations(void) { return State().g_availableLocations.View(); }

const ShopAssortmentRow* ScenarioGetShopAssortment(void) { return ShopAssortment(); }

// An id of 0 asks whether any town is open.
int32_t ScenarioIsTownAvailable(int32_t id) {
    for (const CScenarioLocation* r : State().g_availableLocations.Items())
        if (r->type == SCENARIO_LOCATION_TOWN && (id == 0 || r->id == id)) return 1;
    return 0;
}

int32_t ScenarioIsMissionAvailable(int32_t id) {
    return State().g_availableLocations.FindSame(SCENARIO_LOCATION_MISSION, id) ? 1 : 0;
}

const CScenarioLocation* ScenarioGetCurrentLocation(void) { return State().g_currentLocation; }

// Returns the offerable list, which has four entries after a new game or a load, not the 39
// built-in records.
const ScenarioLocationList* ScenarioGetAllLocations(void) { return State().g_offerableLocations.View(); }

}  // extern "C"

namespace {

// Gives functions of different signatures one type for the table; a caller must cast an entry back
// to its real signature before calling it.
template <class Fn>
void (*Entry(Fn fn))() {
    return reinterpret_cast<void (*)()>(fn);
}

// Entry n is the function of ordinal n; 0 and 4 are empty.
void (*const g_ordinalEntries[])() = {
    nullptr,
    Entry(&ScenarioGetVar),
    Entry(&ScenarioSetVar),
    Entry(&ScenarioTalkTo),
    nullptr,
    Entry(&ScenarioEnterLocation),
    Entry(&ScenarioLeaveLocation),
    Entry(&ScenarioEnterShop),
    Entry(&ScenarioLeaveShop),
    Entry(&ScenarioEnterInn),
    Entry(&ScenarioLeaveInn),
    Entry(&ScenarioNewGame),
    Entry(&ScenarioSave),
    Entry(&ScenarioLoad),
    Entry(&ScenarioGetAvailableLocations),
    Entry(&ScenarioGetShopAssortment),
    Entry(&ScenarioIsTownAvailable),
    Entry(&ScenarioIsMissionAvailable),
    Entry(&ScenarioGetCurrentLocation),
    Entry(&ScenarioGetAllLocations),
};

}  // namespace

// The count includes the empty entry 0, so it is 20 for a highest ordinal of 19.
extern "C" __attribute__((visibility("default"))) const OrdinalExports PlatformOrdinalExports = {
    sizeof g_ordinalEntries / sizeof g_ordinalEntries[0], g_ordinalEntries};
