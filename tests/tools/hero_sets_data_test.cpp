// The demo's hero picture table and sets: every line is a weapon picture
// name the client knows (it chooses the hero's sizes by it), and every set
// name the client can make of a line has its pictures in every folder it
// may look in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace {

TEST(DemoHeroSets, EveryNameOfTheTableHasItsSetInEveryFolder) {
    const std::string source = std::getenv("KESTRA_SOURCE_DIR");
    std::ifstream table(source + "/data/text/heropicture.txt");
    ASSERT_TRUE(table);
    const auto sprites = nlohmann::json::parse(std::ifstream(source + "/data/graphics/sprites.json"));
    const std::set<std::string> twoHanded = {"bowman", "archer", "xbowman", "axeman2h", "swordsman2h", "mage_st"};
    std::set<std::string> lines;
    for (std::string line; std::getline(table, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.insert(line);
    }
    const std::set<std::string> known = {"unarmed", "swordsman", "swordsman2h", "axeman", "axeman2h", "clubman",
                                         "pikeman", "archer", "bowman", "xbowman", "mage", "mage_st"};
    for (const std::string& line : lines) EXPECT_TRUE(known.count(line)) << "unknown weapon picture \"" << line << "\"";
    for (const auto& folder : sprites.at("heroSets").at("folders")) {
        const std::string path = folder.at("path").get<std::string>();
        const bool caster = path == "units/heroes";
        const auto names = folder.at("names").get<std::set<std::string>>();
        // Dying heroes and casters without a weapon have sets of their own.
        std::set<std::string> needed = {caster ? "mage_st" : "unarmed"};
        if (caster) needed.insert("mage");
        for (const std::string& line : lines) {
            needed.insert(caster && line == "unarmed" ? "mage" : line);
            // A second item in hand, where the weapon leaves one free.
            if (!twoHanded.count(line)) needed.insert(line + "_");
        }
        for (const std::string& n : needed) EXPECT_TRUE(names.count(n)) << path << " has no set \"" << n << "\"";
    }
    // A hero in body armour is drawn from its material's folder: armour of a
    // material without one would leave only his shadow on the map.
    std::set<std::string> folders;
    for (const auto& folder : sprites.at("heroSets").at("folders")) folders.insert(folder.at("path").get<std::string>());
    const auto materials = nlohmann::json::parse(std::ifstream(source + "/data/reg/graphics/units/material.json"));
    size_t count = 0;
    for (const auto& [section, keys] : materials.items()) {
        std::string path = keys.at("Path").at("string").get<std::string>();
        for (char& c : path)
            if (c == '\\') c = '/';
        ++count;
        EXPECT_TRUE(folders.count("units/" + path)) << section << ": no hero sets for " << path;
    }
    EXPECT_GT(count, 0u);
}

}  // namespace
