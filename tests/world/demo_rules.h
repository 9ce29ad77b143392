#pragma once
// Tests that need the demo rule set load it once per suite through Data.bin,
// as the game does, so the allowed-material masks are there too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "resources/static_data.h"
#include "tests/resources/res_fixture.h"
#include "tools/kit/data_writer.h"
#include "tools/kit/output.h"

namespace world_test {

inline std::string SourceTables() {
    if (const char* d = std::getenv("KESTRA_SOURCE_DIR")) return std::string(d) + "/data/tables";
    const std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/")) + "/data/tables";
}

// The demo rule set into g_staticData, through Data.bin.
inline void LoadDemoRules() {
    res_test::TempDir dir;
    const kit::DataTables tables = kit::BuildRuleSet(SourceTables(), dir.Path());
    kit::WriteOutputFile(dir / "Data.bin", kit::BuildDataBin(tables));
    g_staticData.Clear();
    ASSERT_EQ(g_staticData.LoadBinary(dir.Path() + "/"), 0);
}

class DemoRulesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadDemoRules(); }
    static void TearDownTestSuite() { g_staticData.Clear(); }

    // The row of that name, which the demo set must have.
    static int Row(CStaticData::Table table, const std::string& name) {
        const int r = g_staticData.FindRowByName(table, name);
        EXPECT_NE(r, 0) << name;
        return r;
    }
};

}  // namespace world_test
