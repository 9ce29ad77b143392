#pragma once
// The campaign library bound exactly as the game binds it, and readable
// pictures of its state for tables of expected results.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/scenario_binding.h"

namespace scenario_test {

// The library under test, bound once per test program.
const shell::ScenarioFunctions& Api();

// The campaign state as decoded from a saved block.
struct Snapshot {
    std::array<int32_t, SCENARIO_VAR_COUNT> vars{};
    ShopAssortmentRow shelves[SCENARIO_TOWN_COUNT][SCENARIO_SHOP_ROWS]{};
    std::vector<CScenarioLocation> open;
    int32_t currentIndex = 0;
    std::vector<uint8_t> bytes;
};
std::vector<uint8_t> SaveBlock();
Snapshot TakeSnapshot();
Snapshot Decode(const std::vector<uint8_t>& block);

// "T2 M20 M50": the available list in order, T for towns, M for missions.
std::string OpenList();
std::string Describe(const ScenarioLocationList* list);
// "768=20 769=1": the non-zero variables of first..last.
std::string NonZeroVars(const Snapshot& s, int first, int last);
// "0..5000 1383D305 2BC3D304 04000000 10438305" when all four shelves share
// their price limits, the limits of each row otherwise.
std::string Shelves(const Snapshot& s, int town);
// "10 20 31": the missions whose completion flag is set.
std::string DoneMissions(const Snapshot& s);
// Checks "index=value" pairs against the snapshot.
void ExpectVars(const Snapshot& s, const std::string& pairs);

// Enters the open record of that type and id, or a caller's copy of it when
// it is not open (the game may enter any location).
void Enter(int32_t type, int32_t id);
int32_t Leave();
std::vector<TalkCode> InnCodes();

}  // namespace scenario_test
