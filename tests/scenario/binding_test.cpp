// Binding the campaign library the way the game does at start.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/scenario_binding.h"
#include "world/shop.h"
#include "tests/support/log_capture.h"

namespace {


// Exercises the binding of the campaign library: success by path and by the game's own name, and
// failure when the file or one of its functions is absent. BindPath and Bind give back an owning
// handle that is empty on failure, with the reason in the error string. The handle has to stay
// alive for as long as functions or the shop assortment are taken from it.
TEST(ScenarioBinding, EveryOrdinalIsTheFunctionOfItsName) {
    LogCapture log;
    std::string error;
    auto lib = shell::ScenarioLibrary::BindPath(KESTRA_SCENARIO_LIBRARY, &error);
    ASSERT_TRUE(lib) << error;
    EXPECT_TRUE(log.lines.empty());
    for (const shell::ScenarioOrdinal& o : shell::kScenarioOrdinals) {
        void* byName = lib->Module().ByName(o.name);
        ASSERT_NE(byName, nullptr) << o.name;
        EXPECT_EQ(lib->Module().ByOrdinal(o.ordinal), byName) << o.name;
    }
    // Numbers that belong to no function must give null, not a neighbouring entry.
    EXPECT_EQ(lib->Module().ByOrdinal(0), nullptr);
    EXPECT_EQ(lib->Module().ByOrdinal(4), nullptr);
    EXPECT_EQ(lib->Module().ByOrdinal(20), nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(lib->Functions().ScenarioLoad), lib->Module().ByName("ScenarioLoad"));
    lib->Functions().ScenarioNewGame();
    EXPECT_EQ(lib->Functions().ScenarioGetVar(768), 10);
}

TEST(ScenarioBinding, ShopsReadTheTownAssortmentWhileTheLibraryIsBound) {
    std::string error;
    auto lib = shell::ScenarioLibrary::BindPath(KESTRA_SCENARIO_LIBRARY, &error);
    ASSERT_TRUE(lib) << error;
    lib->Functions().ScenarioNewGame();
    ASSERT_NE(lib->Functions().ScenarioGetShopAssortment(), nullptr);
    EXPECT_EQ(Shop::TownAssortment(), lib->Functions().ScenarioGetShopAssortment());
    // Releasing the binding must also clear what Shop reads; lib cannot be used past this point.
    lib.reset();
    EXPECT_EQ(Shop::TownAssortment(), nullptr) << "no call into an unloaded library";
}

TEST(ScenarioBinding, TheGamesNameFindsTheBuiltLibrary) {
    std::string error;
    auto lib = shell::ScenarioLibrary::Bind(&error);
    ASSERT_TRUE(lib) << error;
    char found[PATH_MAX], built[PATH_MAX];
    // Both paths go through realpath, so a symlink or a relative spelling of the same file still
    // compares equal.
    ASSERT_NE(realpath(lib->Module().Path().c_str(), found), nullptr);
    ASSERT_NE(realpath(KESTRA_SCENARIO_LIBRARY, built), nullptr);
    EXPECT_STREQ(found, built);
}

TEST(ScenarioBinding, AMissingLibraryStopsStartUpWithTheBox) {
    LogCapture log;
    std::string error;
    EXPECT_FALSE(shell::ScenarioLibrary::BindPath("/nonexistent/libscenario.so", &error));
    // The message carries the fixed name scenario.dll whatever path was tried; the path itself is
    // looked for in the log.
    EXPECT_EQ(error, "Can't find scenario.dll");
    EXPECT_TRUE(log.Has("Can't find scenario.dll"));
    EXPECT_TRUE(log.Has("/nonexistent/libscenario.so")) << "the loader's reason is logged too";
}

TEST(ScenarioBinding, AMissingOrdinalIsNamed) {
    LogCapture log;
    std::string error;
    EXPECT_FALSE(shell::ScenarioLibrary::BindPath(KESTRA_SHORT_SCENARIO_LIBRARY, &error));
    EXPECT_EQ(error, "scenario.dll has no function at ordinal 6 (ScenarioLeaveLocation)");
    EXPECT_TRUE(log.Has(error));
}

}  // namespace
