#pragma once
// The real game server in this process on the demo rules and the small
// demo map, and a client view joined to it over the loop-back pair. Step()
// runs one server tick, dispatches the segment it ended and ticks the view.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/objects/level_map.h"
#include "client/objects/unit.h"
#include "client/reports/reports.h"
#include "client/view/game_view.h"
#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "resources/static_data.h"
#include "server/game_server.h"
#include "tests/resources/res_fixture.h"
#include "tests/world/demo_rules.h"
#include "tools/kit/map_source.h"
#include "tools/kit/map_writer.h"
#include "ui/toolkit/ui_host.h"
#include "world/player.h"
#include "world/token_list.h"
#include "world/unit.h"

namespace client_test {

inline std::string LiveSourceDir() {
    if (const char* d = std::getenv("KESTRA_SOURCE_DIR")) return d;
    const std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/"));
}

class LiveServerTest : public ::testing::Test {
protected:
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
        g_resourceManager.Reset();
        kit::MapDescription map = kit::ReadMapSource(LiveSourceDir() + "/data/maps/demo_small.json");
        data.Write("scenario/demo_small.alm", kit::BuildMapFile(map));
        AddSearchDirectory(data.Path().c_str());
        window.SetScreenFlags(1);
        SetUiMainWindow(&window);
        g_viewSettings.role = 2;
        g_sessionError = 0;
        server = std::make_unique<GameServer>();
        ASSERT_EQ(server->Init(GameServer::kSinglePlayer), 0);
        ASSERT_EQ(server->LoadMap("demo_small.alm"), 0);
        view = std::make_unique<CGameView>(0, 0, 640, 480);
        // The fixture's data has no terrain pictures: the map only.
        view->mapLoadHook = [this](const std::string& name) {
            std::unique_ptr<CLevelMap> map = CLevelMap::LoadFromPath(("scenario\\" + name).c_str(), view.get(), 2);
            if (map) view->SetLevelMap(map.release());
        };
    }
    void TearDown() override {
        view.reset();
        while (g_clientDriver.Receive()) {
        }
        server.reset();
        for (CHLDriver* d : {&g_serverDriver, &g_clientDriver}) {
            for (CBufferManager* c : d->ActiveConnections()) d->MarkDead(c);
            d->Pump();
        }
        SetUiMainWindow(nullptr);
        g_viewSettings = ViewSettings{};
        g_resourceManager.Reset();
        platform::SetClock(previousClock);
        platform::SetCurrentDirectory(previousDir);
    }

    // The join over the loop-back pair, as the shell's single-player start.
    bool Join() {
        g_joinProfile.name = "tester";
        view->joinWaitHook = [this] {
            clock.Advance(10);
            server->Poll();
        };
        const int joined = view->Connect();
        view->joinWaitHook = nullptr;
        return joined == 1;
    }

    // One server tick, its segment on the client and the client's tick.
    void Step() {
        server->FrameStep();
        g_clientDriver.Pump();
        while (view->PendingClientSegments() > 0) view->DispatchServerMessages(GM_ReportNewSegment);
        view->Tick();
        clock.Advance(60);
    }

    // A request as the view sends one: the segment message follows it.
    static void Send(NetMessage& m) {
        m.target = 0;
        g_clientDriver.Send(m);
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

    static inline std::vector<uint8_t> rules;
    std::string previousDir;
    platform::ManualClock clock;
    platform::Clock* previousClock = nullptr;
    res_test::TempDir data;
    CRootWindow window;
    std::unique_ptr<GameServer> server;
    std::unique_ptr<CGameView> view;
};

}  // namespace client_test
