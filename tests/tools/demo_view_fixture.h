#pragma once
// The client's game view over the demo data the built kdata made: its
// graphics archive mounted and the unit kinds read, as the program has them.
#include <gtest/gtest.h>

#include "media/unit_registry.h"
#include "resources/resource_manager.h"
#include "tests/client/client_fixture.h"
#include "tests/support/run_kdata.h"

namespace tools_test {

class DemoViewTest : public client_test::ClientTest {
protected:
    explicit DemoViewTest(const char* prefix) : demo_(prefix) {}
    void SetUp() override {
        ClientTest::SetUp();
        ASSERT_TRUE(demo_.error.empty()) << demo_.error;
        AddSearchDirectory((demo_.dir + "/data").c_str());
        AddSearchDirectory((demo_.dir + "/data/tree").c_str());
        MountArchive("graphics");
        LoadUnitRegistry();
    }

    test_support::DemoTree demo_;
};

}  // namespace tools_test
