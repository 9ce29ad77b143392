// The demo's human rows against the unit registry: a soldier, follower or
// townsman whose body kind has palettes of its own is drawn in the palette
// its variant names, so a variant outside them leaves it a shadow on the map.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, '\t');) out.push_back(cell);
    return out;
}

// Registry rows by ID with the palette count each ends with after its parent.
std::map<int, int> PaletteCounts(const nlohmann::json& reg) {
    std::map<int, int> byId;
    const int count = reg.at("Global").at("UnitCount").at("int").get<int>();
    for (int n = 0; n < count; ++n) {
        const auto& row = reg.at("Unit" + std::to_string(n));
        const int id = row.at("ID").at("int").get<int>();
        int palette = 0;
        if (row.contains("Parent")) {
            const auto parent = byId.find(row.at("Parent").at("int").get<int>());
            if (parent != byId.end()) palette = parent->second;
        }
        if (row.contains("Palette")) palette = row.at("Palette").at("int").get<int>();
        byId[id] = palette;
    }
    return byId;
}

TEST(DemoHumans, EveryNonHeroRowWithOwnPalettesNamesOneOfThem) {
    const std::string source = std::getenv("KESTRA_SOURCE_DIR");
    const std::map<int, int> palettes =
        PaletteCounts(nlohmann::json::parse(std::ifstream(source + "/data/reg/graphics/units/units.json")));
    std::ifstream table(source + "/data/tables/Humans.txt");
    ASSERT_TRUE(table);
    std::string line;
    ASSERT_TRUE(std::getline(table, line));
    const std::vector<std::string> header = SplitTabs(line);
    int kindColumn = -1, variantColumn = -1;
    for (size_t i = 0; i < header.size(); ++i) {
        if (header[i] == "Kind") kindColumn = int(i);
        if (header[i] == "Variant") variantColumn = int(i);
    }
    ASSERT_GE(kindColumn, 0);
    ASSERT_GE(variantColumn, 0);
    int checked = 0;
    while (std::getline(table, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.rfind("rem", 0) == 0) continue;
        const std::vector<std::string> row = SplitTabs(line);
        ASSERT_GT(row.size(), size_t(std::max(kindColumn, variantColumn))) << row[0];
        const int kind = std::stoi(row[size_t(kindColumn)]);
        // Heroes' kinds draw from their own sets in the colours of their look.
        if (kind >= 32 && kind <= 63) continue;
        const auto found = palettes.find(kind);
        if (found == palettes.end() || found->second <= 1) continue;
        // -1 keeps the variant a unit starts with, which is 1.
        int variant = std::stoi(row[size_t(variantColumn)]);
        if (variant == -1) variant = 1;
        EXPECT_TRUE(variant >= 1 && variant <= found->second)
            << row[0] << ": variant " << variant << " but its kind " << kind << " has palettes 1.." << found->second;
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no human row has a kind with palettes of its own: the walk saw none";
}

}  // namespace
