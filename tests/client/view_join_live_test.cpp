// Joining the real server in this process over the loop-back pair, as the
// single-player start and as a host who also plays: after the join and the
// entry the players and the own hero are there.
#include "tests/client/live_server_fixture.h"

using namespace client_test;

namespace {

class ViewJoinLive : public LiveServerTest {
protected:
    // The server again, in the given mode, on the same map.
    void Restart(GameServer::Mode mode, NetworkRole role) {
        server.reset();
        server = std::make_unique<GameServer>();
        ASSERT_EQ(server->Init(mode), 0);
        ASSERT_EQ(server->LoadMap("demo_small.alm"), 0);
        window.SetNetworkRole(role);
    }
    void Request(uint8_t command, const uint8_t* bytes = nullptr, int n = 0) {
        g_paramsMessage.command = command;
        g_paramsMessage.value1 = g_paramsMessage.value2 = 0;
        for (int i = 0; i < n; ++i) g_paramsMessage.SetByte(i, bytes[i]);
        Send(g_paramsMessage);
        for (int i = 0; i < 3; ++i) Step();
    }
};

TEST_F(ViewJoinLive, SinglePlayerAndHostJoinAndEnterWithTheirHero) {
    struct Case {
        const char* what;
        GameServer::Mode mode;
        NetworkRole role;
    } cases[] = {{"single player", GameServer::kSinglePlayer, NetworkRole::kSinglePlayer},
                 {"host", GameServer::kHost, NetworkRole::kHost}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart(c.mode, c.role);
        ASSERT_TRUE(Join()) << "error " << g_sessionError;
        EXPECT_GT(view->players.size(), 1u);
        ASSERT_NE(view->ownPlayer, nullptr);
        const uint8_t hero[6] = {25, 25, 25, 25, 1, 0};
        Request(CM_HeroSettings, hero, 6);
        Request(CM_EnterMission);
        ASSERT_NE(view->levelMap, nullptr) << "the map the server named";
        int own = 0;
        for (auto& [id, object] : view->objects) own += object->owner == view->ownPlayer;
        EXPECT_GT(own, 0) << "the hero came with the entry";
        for (CHLDriver* d : {&g_serverDriver, &g_clientDriver}) {
            for (CBufferManager* conn : d->ActiveConnections()) d->MarkDead(conn);
            d->Pump();
        }
        while (g_clientDriver.Receive()) {
        }
    }
}

}  // namespace
