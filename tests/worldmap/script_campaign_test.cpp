// The mission script reading and writing campaign variables through the
// campaign library bound the way the game binds it.
#include <gtest/gtest.h>

#include <string>

#include "shell/scenario_binding.h"
#include "tests/worldmap/script_world.h"

namespace {

using script_test::ScriptWorld;

TEST_F(ScriptWorld, CampaignVariablesThroughTheBoundLibrary) {
    std::string error;
    auto lib = shell::ScenarioLibrary::BindPath(KESTRA_SCENARIO_LIBRARY, &error);
    ASSERT_TRUE(lib) << error;
    lib->Functions().ScenarioNewGame();
    ai->SetScenarioVariables(lib->Functions().ScenarioGetVar, lib->Functions().ScenarioSetVar);

    // Instant 35 writes variable 20, instant 36 moves quest 4 (variable
    // 756) on; checks 23 and 24 read them back.
    ScriptInstant set;
    set.type = 35;
    set.params = {20, 1234};
    ScriptInstant quest;
    quest.type = 36;
    quest.params = {4, 2};
    ASSERT_TRUE(ai->StoreInstant(0, set));
    ASSERT_TRUE(ai->StoreInstant(1, quest));
    ScriptCheck var;
    var.index = 1;
    var.type = 23;
    var.params = {20};
    ScriptCheck questVar = var;
    questVar.index = 2;
    questVar.type = 24;
    questVar.params = {4};
    ASSERT_TRUE(ai->AddCheck(var));
    ASSERT_TRUE(ai->AddCheck(questVar));
    ai->ExecuteInstant(0);
    ai->ExecuteInstant(1);
    ai->EvaluateChecks();
    EXPECT_EQ(ai->scriptValues[1], 1234);
    EXPECT_EQ(ai->scriptValues[2], 3);
    EXPECT_EQ(lib->Functions().ScenarioGetVar(756), 3);

    // The library refuses indices outside its table; the script reads 0.
    ScriptCheck far = var;
    far.index = 3;
    far.params = {1 << 20};
    ASSERT_TRUE(ai->AddCheck(far));
    ai->scriptValues[3] = 9;
    ai->EvaluateChecks();
    EXPECT_EQ(ai->scriptValues[3], 0);
    lib->Functions().ScenarioNewGame();
}

}  // namespace
