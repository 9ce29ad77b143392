// The campaign's block inside the game's saved-game file: variables, shop
// shelves, the open locations and the index of the current one, all 32-bit
// little-endian. A location record stores its id before its type.
#include <algorithm>
#include <cstring>

#include "platform/file.h"
#include "scenario/campaign_state.h"

namespace scenario {
namespace {

constexpr size_t kShelfFields = 5;
// 4096 bytes of variables, 320 of shelves and 4 for the location count, 4420 in all. The count is
// read with the head because it decides how long the rest is.
constexpr size_t kHeadBytes = SCENARIO_VAR_COUNT * 4 + SCENARIO_TOWN_COUNT * SCENARIO_SHOP_ROWS * kShelfFields * 4 + 4;
constexpr size_t kRecordBytes = 24;

// Splitting by shifts fixes the byte order whatever the host uses.
void Put(std::vector<uint8_t>& out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    out.insert(out.end(), b, b + 4);
}

// Moves the caller's pointer on by four bytes without a bounds check; Load sizes its buffers so
// that each call has its bytes.
int32_t Get(const uint8_t*& p) {
    const uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    p += 4;
    return static_cast<int32_t>(u);
}

void SaveLocationRecord(std::vector<uint8_t>& out, const CScenarioLocation& r) {
    Put(out, r.id);
    Put(out, r.type);
    Put(out, r.position.left);
    Put(out, r.position.top);
    Put(out, r.position.right);
    Put(out, r.position.bottom);
}

CScenarioLocation LoadLocationRecord(const uint8_t*& p) {
    CScenarioLocation r{};
    r.id = Get(p);
    r.type = Get(p);
    r.position.left = Get(p);
    r.position.top = Get(p);
    r.position.right = Get(p);
    r.position.bottom = Get(p);
    return r;
}

bool ReadExactly(CFile& file, uint8_t* into, size_t count) {
    return file.Read(into, static_cast<uint32_t>(count)) == count;
}

}  // namespace

void Save(CFile& file) {
    const CampaignState& s = State();
    std::vector<uint8_t> out;
    out.reserve(kHeadBytes + s.g_availableLocations.Size() * kRecordBytes + 4);
    // The order of these writes is the format, and Load must read in the same order.
    for (int32_t v : s.g_scenarioVars) Put(out, v);
    for (const auto& town : s.g_shopAssortment)
        for (const ShopAssortmentRow& r : town) {
            Put(out, r.minPrice);
            Put(out, r.maxPrice);
            Put(out, r.count);
            Put(out, r.stackBound);
            Put(out, r.categoryMask);
        }
    Put(out, static_cast<int32_t>(s.g_availableLocations.Size()));
    for (const CScenarioLocation* r : s.g_availableLocations.Items()) SaveLocationRecord(out, *r);
    int32_t current = 0;
    // IndexOfSame gives -1 for a place that is not listed; this becomes 0, since Load refuses a
    // negative index.
    if (s.g_currentLocation) current = std::max(0, s.g_availableLocations.IndexOfSame(*s.g_currentLocation));
    Put(out, current);
    file.Write(out.data(), static_cast<uint32_t>(out.size()));
}

// Everything is read and checked before any of the state is replaced, so a
// refused block leaves the campaign as it was.
bool Load(CFile& file) {
    std::vector<uint8_t> head(kHeadBytes);
    if (!ReadExactly(file, head.data(), head.size())) return false;
    const uint8_t* p = head.data();

    std::array<int32_t, SCENARIO_VAR_COUNT> vars;
    for (int32_t& v : vars) v = Get(p);
    ShopAssortmentRow shelves[SCENARIO_TOWN_COUNT][SCENARIO_SHOP_ROWS];
    for (auto& town : shelves)
        for (ShopAssortmentRow& r : town) {
            r.minPrice = Get(p);
            r.maxPrice = Get(p);
            r.count = Get(p);
            r.stackBound = Get(p);
            r.categoryMask = Get(p);
        }
    // Each location is open at most once, so no valid list is longer.
    const int32_t n = Get(p);
    // Checked before the count sizes a buffer, so the tail is at most 39 * 24 + 4 = 940 bytes.
    if (n < 0 || n > kBuiltInLocationCount) return false;

    std::vector<uint8_t> tail(static_cast<size_t>(n) * kRecordBytes + 4);
    if (!ReadExactly(file, tail.data(), tail.size())) return false;
    p = tail.data();
    std::vector<std::unique_ptr<CScenarioLocation>> records;
    for (int32_t i = 0; i < n; ++i) {
        CScenarioLocation r = LoadLocationRecord(p);
        // Only type and id must match a built-in record; the position is kept as read from the
        // file.
        if (!BuiltIn(r.type, r.id)) return false;
        for (const auto& earlier : records)
            if (SameLocation(*earlier, r)) return false;
        records.push_back(std::make_unique<CScenarioLocation>(r));
    }
    const int32_t current = Get(p);
    // With three records the index may be 0 to 2; with none it must be 0.
    if (current < 0 || (n > 0 && current >= n) || (n == 0 && current != 0)) return false;

    CampaignState& s = State();
    s.g_scenarioVars = vars;
    std::memcpy(s.g_shopAssortment, shelves, sizeof shelves);
    // The pointers into the old records are dropped before the assignment to loadedRecords frees
    // those records.
    s.g_currentLocation = nullptr;
    s.g_availableLocations.Clear();
    s.loadedRecords = std::move(records);
    // Moving the vector moves only the owning pointers, so the records keep their addresses.
    // Appending in order keeps list positions equal to the saved index.
    for (const auto& r : s.loadedRecords) s.g_availableLocations.Append(r.get());
    // Set directly because EnterLocation would clear the mission-local variables just restored.
    if (n > 0) s.g_currentLocation = s.loadedRecords[static_cast<size_t>(current)].get();
    // The offerable list is not part of the block, so it is rebuilt.
    ResetOfferableLocations();
    return true;
}

}  // namespace scenario
