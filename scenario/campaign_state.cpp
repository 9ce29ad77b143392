/*
 * Keeps the single campaign state and the steps that look places up, offer them, enter them and
 * start a new game. Places are compared by type and id but passed around as raw pointers, which
 * lead either into the constant table here or to records owned by loadedRecords, so those records
 * must outlive the lists and the current location that point to them. NewGame fills both lists and
 * enters the second record of mission 10; later OfferMission adds offerable records to the
 * available list.
 */
#include "scenario/campaign_state.h"

#include <algorithm>

namespace scenario {
namespace {

constexpr CScenarioLocation Point(int32_t type, int32_t id, int32_t x, int32_t y) {
    return CScenarioLocation{type, id, {x, y, x, y}};
}
constexpr int32_t M = SCENARIO_LOCATION_MISSION;
constexpr int32_t T = SCENARIO_LOCATION_TOWN;

// The last three are the second records of missions 10, 20 and 30; they
// stand where missions 20, 50 and 60 stand.
const std::array<CScenarioLocation, kBuiltInLocationCount> g_builtInLocations = {{
    Point(T, 1, 215, 234),   Point(T, 2, 370, 305),   Point(T, 3, 194, 225),
    Point(M, 10, 302, 158),  Point(M, 20, 380, 364),  Point(M, 30, 331, 395),
    Point(M, 40, 339, 226),  Point(M, 50, 210, 260),  Point(M, 60, 511, 301),
    Point(M, 70, 86, 193),   Point(M, 80, 554, 299),  Point(M, 90, 283, 244),
    Point(M, 100, 388, 140), Point(M, 110, 448, 140), Point(M, 21, 423, 367),
    Point(M, 31, 443, 225),  Point(M, 32, 457, 202),  Point(M, 41, 403, 228),
    Point(M, 42, 531, 207),  Point(M, 43, 454, 358),  Point(M, 51, 450, 240),
    Point(M, 52, 132, 303),  Point(M, 53, 292, 191),  Point(M, 61, 475, 312),
    Point(M, 62, 253, 169),  Point(M, 71, 337, 306),  Point(M, 72, 530, 255),
    Point(M, 73, 343, 347),  Point(M, 81, 510, 182),  Point(M, 82, 424, 186),
    Point(M, 83, 521, 372),  Point(M, 91, 477, 269),  Point(M, 92, 93, 269),
    Point(M, 101, 273, 300), Point(M, 102, 351, 190), Point(M, 103, 575, 362),
    Point(M, 10, 380, 364),  Point(M, 20, 210, 260),  Point(M, 30, 511, 301),
}};
// 39 - 3 = 36, so indices 36 to 38 hold the second records. A new place must go before them in the
// table.
constexpr size_t kFirstSecondRecord = kBuiltInLocationCount - 3;

// Stricter than SameLocation: it tells mission 10 at (302, 158) from mission 10 at (380, 364).
bool SamePlace(const CScenarioLocation& a, const CScenarioLocation& b) {
    return SameLocation(a, b) && a.position.left == b.position.left && a.position.top == b.position.top &&
           a.position.right == b.position.right && a.position.bottom == b.position.bottom;
}

void SetTownShelves(int town, int32_t maxPrice, const int32_t (&counts)[4], const int32_t (&bounds)[4],
                    const int32_t (&masks)[4]) {
    for (int r = 0; r < SCENARIO_SHOP_ROWS; ++r)
        State().g_shopAssortment[town][r] = ShopAssortmentRow{0, maxPrice, counts[r], bounds[r], masks[r]};
}

}  // namespace

// Room for every built-in place up front; Sync gives the view a valid count before the first
// append.
LocationList::LocationList() {
    items_.reserve(kBuiltInLocationCount);
    Sync();
}

// Has to follow each change of items_, because a push_back may move the storage that the view
// points into.
void LocationList::Sync() {
    view_.count = static_cast<int32_t>(items_.size());
    view_.items = items_.data();
}

void LocationList::Clear() {
    items_.clear();
    Sync();
}

void LocationList::Append(const CScenarioLocation* record) {
    items_.push_back(record);
    Sync();
}

// The record listed first wins, even when the new one has another position.
bool LocationList::AppendOnce(const CScenarioLocation* record) {
    if (IndexOfSame(*record) >= 0) return false;
    Append(record);
    return true;
}

// Drops pointers only and destroys no record, so the argument may itself be a listed record.
void LocationList::RemoveSame(const CScenarioLocation& location) {
    std::erase_if(items_, [&](const CScenarioLocation* r) { return SameLocation(*r, location); });
    Sync();
}

const CScenarioLocation* LocationList::FindSame(int32_t type, int32_t id) const {
    for (const CScenarioLocation* r : items_)
        if (r->type == type && r->id == id) return r;
    return nullptr;
}

int LocationList::IndexOfSame(const CScenarioLocation& location) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (SameLocation(*items_[i], location)) return static_cast<int>(i);
    return -1;
}

int32_t CampaignState::Var(int index) const {
    // An index outside 0 to 1023 reads as 0, just like a variable that was never set.
    if (index < 0 || index >= SCENARIO_VAR_COUNT) return 0;
    return g_scenarioVars[static_cast<size_t>(index)];
}

void CampaignState::SetVar(int index, int32_t value) {
    if (index < 0 || index >= SCENARIO_VAR_COUNT) return;
    g_scenarioVars[static_cast<size_t>(index)] = value;
}

CampaignState& State() {
    static CampaignState state;
    return state;
}

const std::array<CScenarioLocation, kBuiltInLocationCount>& BuiltInLocations() { return g_builtInLocations; }

const CScenarioLocation* BuiltIn(int32_t type, int32_t id) {
    // The search runs from the front, so mission 10 gives the record at (302, 158), while
    // SecondRecord(10) gives the one at (380, 364).
    for (const CScenarioLocation& r : g_builtInLocations)
        if (r.type == type && r.id == id) return &r;
    return nullptr;
}

const CScenarioLocation* SecondRecord(int32_t missionId) {
    for (size_t i = kFirstSecondRecord; i < g_builtInLocations.size(); ++i)
        if (g_builtInLocations[i].id == missionId) return &g_builtInLocations[i];
    return nullptr;
}

const CScenarioLocation* FindOwnRecord(const CScenarioLocation* location) {
    if (!location) return nullptr;
    CampaignState& s = State();
    // Addresses are compared before any field, so a record of the library's own comes back
    // unchanged even when neither list holds it.
    for (const CScenarioLocation& r : g_builtInLocations)
        if (&r == location) return location;
    for (const auto& r : s.loadedRecords)
        if (r.get() == location) return location;

    // A copy: prefer the open record, then the ones inn talks open, then the
    // built-in table; an exact position match first, then type and id alone.
    auto first = [&](auto&& match) -> const CScenarioLocation* {
        for (const CScenarioLocation* r : s.g_availableLocations.Items())
            if (match(*r)) return r;
        for (const CScenarioLocation* r : s.g_offerableLocations.Items())
            if (match(*r)) return r;
        for (const CScenarioLocation& r : g_builtInLocations)
            if (match(r)) return &r;
        return nullptr;
    };
    // The exact pass covers all three sources before the looser one starts. A copy of mission 10
    // at (302, 158) therefore finds the built-in record there, even while the one at (380, 364) is
    // open.
    if (const CScenarioLocation* r = first([&](const CScenarioLocation& c) { return SamePlace(c, *location); }))
        return r;
    return first([&](const CScenarioLocation& c) { return SameLocation(c, *location); });
}

void ResetOfferableLocations() {
    LocationList& offerable = State().g_offerableLocations;
    offerable.Clear();
    offerable.Append(BuiltIn(SCENARIO_LOCATION_TOWN, 2));
    offerable.Append(SecondRecord(10));
    offerable.Append(SecondRecord(20));
    offerable.Append(SecondRecord(30));
}

void OfferMission(int32_t id) {
    CampaignState& s = State();
    // Only missions on the offerable list can be opened this way, which are 10, 20 and 30; another
    // id changes nothing.
    for (const CScenarioLocation* r : s.g_offerableLocations.Items())
        if (r->type == SCENARIO_LOCATION_MISSION && r->id == id) s.g_availableLocations.AppendOnce(r);
}

void EnterLocation(const CScenarioLocation* record) {
    CampaignState& s = State();
    // The pointer is kept, not a copy, so the record must be one the library owns.
    s.g_currentLocation = record;
    for (int i = kMissionLocalFirst; i <= kMissionLocalLast; ++i) s.SetVar(i, 0);
}

void NewGame() {
    CampaignState& s = State();
    s.g_scenarioVars.fill(0);
    ResetOfferableLocations();
    s.SetVar(kChapter, 10);

    s.g_currentLocation = nullptr;
    // The current location and this list may point into loadedRecords, so both are emptied before
    // the records are destroyed.
    s.g_availableLocations.Clear();
    s.loadedRecords.clear();
    s.g_availableLocations.Append(SecondRecord(10));
    EnterLocation(SecondRecord(10));

    // Town 3's shelves are set when mission 50 is left.
    SetTownShelves(1, 1500, {100, 100, 20, 20}, {2, 2, 1, 1}, {0x1381CC03, 0x10418103, 0x28018100, 0x04000000});
    SetTownShelves(2, 3000, {100, 20, 20, 100}, {2, 1, 1, 2}, {0x1383D305, 0x2BC3D304, 0x04000000, 0x10438305});
}

}  // namespace scenario
