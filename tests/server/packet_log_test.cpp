// "pkt.log" of a short run, against tests/golden/pkt_short_run.log. Alone in
// its binary: the counts are the server driver's since the process began.
// KESTRA_UPDATE_GOLDEN=1 writes the golden file instead.
#include <gtest/gtest.h>

#include <cstdlib>

#include "server/segment_reports.h"
#include "tests/server/server_fixture.h"
#include "tests/support/run_kdata.h"
#include "tools/kit/output.h"

namespace {

using server_test::ServerTest;

TEST_F(ServerTest, AShortRunsPacketLogMatchesTheGoldenOne) {
    CBufferManager* newcomer = Connect(2, 0);
    Connect(1, 16);
    SendHello(newcomer);
    ASSERT_EQ(server->LoadMap("demo_small.alm"), 0);
    for (int i = 0; i < 16; ++i) server->FrameStep();
    g_serverDriver.WritePacketLog((data / "pkt.log").c_str());

    const std::string got = test_support::ReadFileText(data / "pkt.log");
    const std::string golden = server_test::SourceDir() + "/tests/golden/pkt_short_run.log";
    if (std::getenv("KESTRA_UPDATE_GOLDEN")) kit::WriteOutputFile(golden, got);
    EXPECT_EQ(got, test_support::ReadFileText(golden));
}

}  // namespace
