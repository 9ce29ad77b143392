/*
 * Drives one bound campaign library and turns its state into values and short strings that tests
 * can compare. Most state is read through a saved block: SaveBlock has the library write into a
 * memory file, Decode parses those bytes into a Snapshot, and the text helpers work on that
 * snapshot. The open list is read live from the library instead. All calls reach the same library
 * instance, so campaign state carries over from one call to the next until a new game or a load
 * replaces it.
 */
#include "scenario_fixture.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/file.h"

namespace scenario_test {

const shell::ScenarioFunctions& Api() {
    // The lambda runs once, on the first call. If binding fails there is no function table to
    // return a reference to, so the whole program stops.
    static std::unique_ptr<shell::ScenarioLibrary> library = [] {
        std::string error;
        auto lib = shell::ScenarioLibrary::BindPath(KESTRA_SCENARIO_LIBRARY, &error);
        if (!lib) {
            std::fprintf(stderr, "binding %s failed: %s\n", KESTRA_SCENARIO_LIBRARY, error.c_str());
            std::abort();
        }
        return lib;
    }();
    return library->Functions();
}

std::vector<uint8_t> SaveBlock() {
    CMemFile file;
    Api().ScenarioSave(&file);
    return file.Data();
}

Snapshot Decode(const std::vector<uint8_t>& block) {
    Snapshot s;
    s.bytes = block;
    size_t at = 0;
    // Reads past the end record a failure and yield 0 without advancing, so a short block decodes
    // to zeros instead of reading out of bounds.
    auto get = [&] {
        EXPECT_LE(at + 4, block.size()) << "block ends early";
        if (at + 4 > block.size()) return 0;
        uint32_t u = uint32_t(block[at]) | uint32_t(block[at + 1]) << 8 | uint32_t(block[at + 2]) << 16 |
                     uint32_t(block[at + 3]) << 24;
        at += 4;
        return static_cast<int32_t>(u);
    };
    for (int32_t& v : s.vars) v = get();
    // Braced initialisers are evaluated left to right, so the get() calls fill the fields in file
    // order. Parenthesised arguments would not guarantee that.
    for (auto& town : s.shelves)
        for (ShopAssortmentRow& r : town) r = {get(), get(), get(), get(), get()};
    const int32_t n = get();
    // The second condition stops a damaged, huge count from adding records endlessly once the data
    // has run out.
    for (int32_t i = 0; i < n && at < block.size(); ++i) {
        CScenarioLocation r{};
        // The block stores id before type, the reverse of the order in the struct's initialisers,
        // so the fields are assigned by name.
        r.id = get();
        r.type = get();
        r.position = {get(), get(), get(), get()};
        s.open.push_back(r);
    }
    s.currentIndex = get();
    EXPECT_EQ(at, block.size()) << "bytes after the block";
    return s;
}

Snapshot TakeSnapshot() { return Decode(SaveBlock()); }

std::string Describe(const ScenarioLocationList* list) {
    std::string out;
    for (int32_t i = 0; i < list->count; ++i) {
        const CScenarioLocation* r = list->items[i];
        if (!out.empty()) out += ' ';
        out += r->type == SCENARIO_LOCATION_TOWN ? 'T' : 'M';
        out += std::to_string(r->id);
    }
    return out;
}

std::string OpenList() { return Describe(Api().ScenarioGetAvailableLocations()); }

std::string NonZeroVars(const Snapshot& s, int first, int last) {
    std::string out;
    for (int i = first; i <= last; ++i) {
        if (s.vars[size_t(i)] == 0) continue;
        if (!out.empty()) out += ' ';
        out += std::to_string(i) + "=" + std::to_string(s.vars[size_t(i)]);
    }
    return out;
}

std::string Shelves(const Snapshot& s, int town) {
    const ShopAssortmentRow* rows = s.shelves[town];
    char buf[64];
    std::string out;
    bool same = true;
    for (int r = 1; r < 4; ++r)
        same = same && rows[r].minPrice == rows[0].minPrice && rows[r].maxPrice == rows[0].maxPrice;
    for (int r = 0; r < 4; ++r) {
        if (r == 0 || !same) {
            std::snprintf(buf, sizeof buf, "%s%d..%d", out.empty() ? "" : " ", rows[r].minPrice, rows[r].maxPrice);
            out += buf;
        }
    }
    for (int r = 0; r < 4; ++r) {
        std::snprintf(buf, sizeof buf, " %08X", static_cast<uint32_t>(rows[r].categoryMask));
        out += buf;
    }
    return out;
}

std::string DoneMissions(const Snapshot& s) {
    std::string out;
    // Completion flags fill the variables from 896 to the end of the table, so a non-zero variable
    // 916 is listed as mission 20.
    for (int id = 0; id < SCENARIO_VAR_COUNT - 896; ++id) {
        if (s.vars[size_t(896 + id)] == 0) continue;
        if (!out.empty()) out += ' ';
        out += std::to_string(id);
    }
    return out;
}

void ExpectVars(const Snapshot& s, const std::string& pairs) {
    std::istringstream in(pairs);
    std::string pair;
    while (in >> pair) {
        const auto eq = pair.find('=');
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_NE(eq, std::string::npos) << pair;
        const int index = std::stoi(pair.substr(0, eq));
        EXPECT_EQ(s.vars[size_t(index)], std::stoi(pair.substr(eq + 1))) << "variable " << index;
    }
}

void Enter(int32_t type, int32_t id) {
    const ScenarioLocationList* open = Api().ScenarioGetAvailableLocations();
    for (int32_t i = 0; i < open->count; ++i)
        if (open->items[i]->type == type && open->items[i]->id == id) {
            Api().ScenarioEnterLocation(open->items[i]);
            return;
        }
    const CScenarioLocation copy{type, id, {0, 0, 0, 0}};
    Api().ScenarioEnterLocation(&copy);
}

int32_t Leave() {
    // A value the caller does not expect: if the library never writes the film, 12345 comes back
    // and shows it.
    int32_t film = 12345;
    EXPECT_EQ(Api().ScenarioLeaveLocation(&film), 0);
    return film;
}

std::vector<TalkCode> InnCodes() {
    // Room for more than the library may write, to see that it stays inside 25.
    constexpr TalkCode kUntouched = 0xDEADBEEF;
    std::vector<TalkCode> codes(40, kUntouched);
    int32_t count = -1;
    Api().ScenarioEnterInn(codes.data(), &count);
    EXPECT_GE(count, 0);
    EXPECT_LE(count, SCENARIO_INN_MAX_CODES);
    // A negative count would turn into a huge size_t, so it is raised to 0 here and clamped again
    // before the resize; the EXPECTs above do not stop the function.
    for (size_t i = size_t(std::max(count, 0)); i < codes.size(); ++i)
        EXPECT_EQ(codes[i], kUntouched) << "written past the count at " << i;
    codes.resize(size_t(std::clamp(count, 0, 40)));
    return codes;
}

}  // namespace scenario_test
