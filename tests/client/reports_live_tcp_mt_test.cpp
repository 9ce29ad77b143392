// Against the real server in this process over TCP on 127.0.0.1, the
// client a network client without the map: it fetches the map from the
// server, loads it and plays the scripted game.
#include <fstream>
#include <iterator>

#include "tests/client/live_game.h"

using namespace client_test;

namespace {

class TcpGame : public LiveGame {
protected:
    TcpGame() : LiveGame(Link::kTcp) {}

    // The file check, the chunks it asks for and the check again.
    void FetchMap() {
        SendParams(CM_MapChecksum);
        // A chunk asked for after a tick is answered by a later one.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!g_reportShell.fileCurrent && !g_reportShell.transferError && std::chrono::steady_clock::now() < end) Step();
        EXPECT_EQ(g_reportShell.transferError, 0u);
        ASSERT_EQ(g_reportShell.fileCurrent, 1u) << "the map's checksum matches after the download";
        std::ifstream in(g_downloadDirectory + "/demo_small.alm", std::ios::binary);
        const std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(got, mapBytes);
    }
};

TEST_F(TcpGame, AClientWithoutTheMapFetchesItAndMatchesTheServerAfterTheGame) {
    g_reportShell = ReportShellState{};
    ASSERT_TRUE(Join()) << "error " << g_sessionError;
    ASSERT_NO_FATAL_FAILURE(FetchMap());
    ASSERT_NO_FATAL_FAILURE(Play());
    ExpectTheClientMatchesTheServer();
}

}  // namespace
