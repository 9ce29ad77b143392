#pragma once
// The real game server in this process on the demo rules and the small
// demo map, and a client view joined to it: over the loop-back pair as the
// single-player shell joins, or over TCP on 127.0.0.1 as a network client
// (role 0) with a download folder of its own. Step() runs one server tick,
// dispatches the segments it ended and ticks the view.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/objects/client_item.h"
#include "client/objects/level_map.h"
#include "client/objects/structure.h"
#include "client/objects/unit.h"
#include "client/reports/reports.h"
#include "client/view/game_view.h"
#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/ll_driver.h"
#include "net/messages.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/thread.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "resources/static_data.h"
#include "server/game_server.h"
#include "server/password_list.h"
#include "tests/resources/res_fixture.h"
#include "tests/world/demo_rules.h"
#include "tools/kit/map_source.h"
#include "tools/kit/map_writer.h"
#include "ui/toolkit/ui_host.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/token_list.h"
#include "world/unit.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "worldmap/server_map.h"

namespace client_test {

inline std::string LiveSourceDir() {
    if (const char* d = std::getenv("KESTRA_SOURCE_DIR")) return d;
    const std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/"));
}

enum class Link { kLoopBack, kTcp };

class LiveServerTest : public ::testing::Test {
protected:
    // hosted: over TCP the server is a host's (it trusts the heroes' files)
    // rather than a dedicated one.
    explicit LiveServerTest(Link l = Link::kLoopBack, bool hosted = false) : link(l), hosted_(hosted) {}

    static void SetUpTestSuite() {
        res_test::TempDir dir;
        rules = kit::BuildDataBin(kit::BuildRuleSet(world_test::SourceTables(), dir.Path()));
    }
    static void TearDownTestSuite() { g_staticData.Clear(); }

    void SetUp() override {
        previousDir = platform::CurrentDirectory();
        platform::SetCurrentDirectory(data.Path());
        g_staticData.Clear();
        data.Write("world/data/data.bin", rules);
        previousClock = platform::SetClock(&clock);
        clock.Set(1000);
        // Sockets wait on the real clock.
        if (link == Link::kTcp) platform::SetClock(previousClock);
        g_resourceManager.Reset();
        kit::MapDescription map = kit::ReadMapSource(LiveSourceDir() + "/data/maps/demo_small.json");
        // A dedicated server plays the small map as a multiplayer one.
        if (link == Link::kTcp) map.playerSlots = 2;
        mapBytes = kit::BuildMapFile(map);
        data.Write("scenario/demo_small.alm", mapBytes);
        AddSearchDirectory(data.Path().c_str());
        window.SetScreenFlags(1);
        SetUiMainWindow(&window);
        window.SetNetworkRole(link == Link::kTcp ? NetworkRole::kClient : NetworkRole::kSinglePlayer);
        g_sessionError = 0;
        server = std::make_unique<GameServer>();
        if (link == Link::kTcp) {
            g_serverDriver.SetTransport(&serverTcp);
            serverTcp.SetPorts(0, 0);
            ASSERT_EQ(serverTcp.SetProvider(kProviderTcp), 1);
            std::snprintf(serverParams.address, sizeof serverParams.address, "127.0.0.1");
            ASSERT_EQ(serverTcp.StartServer(4, "live", &serverParams), 1);
            ASSERT_EQ(server->Init(hosted_ ? GameServer::kHost : GameServer::kDedicated), 0);
            // A network server admits only names with a password.
            data.Write("passbase.txt", "tester\nsecret\n\n\n");
            g_passwordList.SetFile("passbase.txt");
            // The client keeps what it downloads apart from the server's data.
            g_downloadDirectory = data.Path() + "client";
            platform::MakeDirectories(g_downloadDirectory);
        } else {
            ASSERT_EQ(server->Init(GameServer::kSinglePlayer), 0);
        }
        ASSERT_EQ(server->LoadMap("demo_small.alm"), 0);
        view = std::make_unique<CGameView>(0, 0, 640, 480);
        // The fixture's data has no terrain pictures: the map only, from the
        // download folder over TCP.
        view->mapLoadHook = [this](const std::string& name, int difficulty) {
            const std::string path = link == Link::kTcp ? g_downloadDirectory + "/" + name : "scenario\\" + name;
            std::unique_ptr<CLevelMap> map = CLevelMap::LoadFromPath(path.c_str(), view.get(), difficulty);
            if (map) view->SetLevelMap(map.release());
        };
    }
    void TearDown() override {
        view.reset();
        // The transports end their own connections first: a TCP connection
        // marked dead by hand would be reaped again by its transport.
        if (link == Link::kTcp) {
            g_transport.Disconnect();
            g_transport.ShutdownProvider();
            g_transport.SetOwner(&g_serverDriver);
            g_clientDriver.SetTransport(nullptr);
            g_clientDriver.Pump();
            serverTcp.Disconnect();
            serverTcp.ShutdownProvider();
            g_serverDriver.Pump();
            g_passwordList.SetFile("");
            g_downloadDirectory.clear();
        }
        while (g_clientDriver.Receive()) {
        }
        server.reset();
        for (CHLDriver* d : {&g_serverDriver, &g_clientDriver}) {
            for (CBufferManager* c : d->ActiveConnections()) d->MarkDead(c);
            d->Pump();
        }
        if (link == Link::kTcp) g_serverDriver.SetTransport(nullptr);
        SetUiMainWindow(nullptr);
        g_viewSettings = ViewSettings{};
        g_resourceManager.Reset();
        platform::SetClock(previousClock);
        platform::SetCurrentDirectory(previousDir);
    }

    // Polls until done, false after a few seconds of real time.
    static bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            platform::Sleep(1);
        }
        return true;
    }

    // The join: in process as the shell's single-player start; over TCP as
    // the network client: connect, the password, the hello, the view's join.
    bool Join() {
        g_joinProfile.name = "tester";
        view->joinWaitHook = [this] {
            clock.Advance(10);
            g_clientDriver.Pump();
            g_serverDriver.Pump();
            server->Poll();
            if (link == Link::kTcp) platform::Sleep(1);
        };
        int joined = 0;
        if (link == Link::kLoopBack) {
            joined = view->Connect();
        } else {
            g_clientDriver.SetTransport(&g_transport);
            g_transport.SetOwner(&g_clientDriver);
            if (!g_transport.SetProvider(kProviderTcp)) return false;
            g_transport.SetPorts(serverTcp.BoundGamePort(), 0);
            std::snprintf(clientParams.address, sizeof clientParams.address, "0.0.0.0");
            if (!g_transport.PrepareForConnect("127.0.0.1", &clientParams) || !g_transport.Connect("tester", nullptr))
                return false;
            g_clientDriver.Pump();
            view->SendPassword("tester", "secret");
            g_clientDriver.FlushAll();
            if (!WaitUntil([this] {
                    view->joinWaitHook();
                    if (view->PendingClientSegments() > 0) view->DispatchServerMessages(GM_ReportNewSegment);
                    return view->helloReceived || g_sessionError != 0;
                }))
                return false;
            joined = g_sessionError == 0 ? view->Join() : 0;
        }
        view->joinWaitHook = nullptr;
        return joined == 1;
    }

    // One server tick, its segments on the client and the client's tick.
    // Over TCP the requests sent before reach the server first, and the
    // tick's segment reaches the client before it is dispatched.
    void Step() {
        if (link == Link::kTcp) {
            g_clientDriver.FlushAll();
            EXPECT_TRUE(WaitUntil([this] {
                g_serverDriver.Pump();
                return g_serverDriver.PendingSegments() >= requestsInFlight;
            })) << requestsInFlight << " requests did not arrive";
            requestsInFlight = 0;
            const uint32_t before = segmentsSeen;
            server->FrameStep();
            EXPECT_TRUE(WaitUntil([this, before] {
                g_clientDriver.Pump();
                DispatchPending();
                return segmentsSeen > before;
            })) << "no segment after tick " << before;
        } else {
            server->FrameStep();
            g_clientDriver.Pump();
            DispatchPending();
        }
        view->Tick();
        clock.Advance(60);
    }
    void DispatchPending() {
        while (view->PendingClientSegments() > 0) {
            view->DispatchServerMessages(GM_ReportNewSegment);
            ++segmentsSeen;
        }
    }

    // A request as the view sends one: the segment message follows it.
    void Send(NetMessage& m) {
        m.target = 0;
        g_clientDriver.Send(m);
        ++requestsInFlight;
    }
    void SendParams(uint8_t command, uint32_t value1 = 0, uint32_t value2 = 0) {
        g_paramsMessage.command = command;
        g_paramsMessage.value1 = value1;
        g_paramsMessage.value2 = value2;
        Send(g_paramsMessage);
    }
    // A new hero as the character screen makes one: four attributes of 25, a fighter.
    void SendNewHero() {
        g_paramsMessage.command = CM_HeroSettings;
        g_paramsMessage.value1 = g_paramsMessage.value2 = 0;
        const uint8_t hero[6] = {25, 25, 25, 25, 1, 0};
        for (int i = 0; i < 6; ++i) g_paramsMessage.SetByte(i, hero[i]);
        Send(g_paramsMessage);
    }
    void SendOrder(uint8_t command, const std::vector<uint16_t>& units, int x, int y, uint16_t target = 0) {
        MsgUnitOrder& order = g_unitOrderMessage;
        order.command = command;
        order.count = 0;
        order.x = static_cast<uint16_t>(x);
        order.y = static_cast<uint16_t>(y);
        order.targetId = target;
        for (uint16_t id : units) order.MsgUnitPush(id);
        if (order.count) Send(order);
    }

    // Every unit of the server's players.
    static std::vector<Unit*> ServerUnits() {
        std::vector<Unit*> out;
        if (!g_playerList) return out;
        for (Player* p = g_playerList->GetFirst(); p; p = g_playerList->GetNext(p))
            if (p->units)
                for (Token* t = p->units->First(); t; t = p->units->NextAfter(t))
                    if (t->IsUnit()) out.push_back(static_cast<Unit*>(t));
        return out;
    }
    // The client's units of the own player.
    std::vector<uint16_t> OwnUnits() const {
        std::vector<uint16_t> out;
        for (auto& [id, object] : view->objects)
            if (object->owner == view->ownPlayer && object->IsKindOf(RUNTIME_CLASS(CUnit))) out.push_back(id);
        return out;
    }
    // The server's player of this client.
    static Player* ServerPlayer() {
        if (!g_playerList) return nullptr;
        for (Player* p = g_playerList->GetFirst(); p; p = g_playerList->GetNext(p))
            if (p->name == "tester") return p;
        return nullptr;
    }

    Link link;
    bool hosted_ = false;
    static inline std::vector<uint8_t> rules;
    std::vector<uint8_t> mapBytes;
    std::string previousDir;
    platform::ManualClock clock;
    platform::Clock* previousClock = nullptr;
    res_test::TempDir data;
    CRootWindow window;
    CLlDriver serverTcp{CLlDriver::Guid{}, &g_serverDriver};
    ConnectionParams serverParams{}, clientParams{};
    std::unique_ptr<GameServer> server;
    std::unique_ptr<CGameView> view;
    int requestsInFlight = 0;
    uint32_t segmentsSeen = 0;
};

}  // namespace client_test
