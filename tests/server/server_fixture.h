#pragma once
// A game server in this process on the demo rule set and the small demo
// map, its driver on a transport that keeps what is sent (each flush moves
// the manual clock on by a millisecond, so step times are known), and the
// world's reports recorded.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/hl_driver.h"
#include "net/messages.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "resources/res_file.h"
#include "resources/resource_manager.h"
#include "server/game_server.h"
#include "services/recording_services.h"
#include "tests/net/block_transport_fake.h"
#include "tests/resources/res_fixture.h"
#include "tests/world/demo_rules.h"
#include "tools/kit/map_source.h"
#include "tools/kit/map_writer.h"
#include "world/player.h"

namespace server_test {

class TickingTransport : public FakeTransport {
public:
    TickingTransport(CHLDriver& owner, platform::ManualClock& clock) : FakeTransport(owner), clock_(clock) {}
    int SendData(uint32_t connectionId, NetBlock* block) override {
        clock_.Advance(1);
        return FakeTransport::SendData(connectionId, block);
    }

private:
    platform::ManualClock& clock_;
};

inline std::string SourceDir() {
    if (const char* d = std::getenv("KESTRA_SOURCE_DIR")) return d;
    const std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/"));
}

class ServerTest : public ::testing::Test {
protected:
    // The demo rule set as the server finds it, "World\Data\Data.bin".
    static void SetUpTestSuite() {
        res_test::TempDir dir;
        rules = kit::BuildDataBin(kit::BuildRuleSet(world_test::SourceTables(), dir.Path()));
    }
    static void TearDownTestSuite() { g_staticData.Clear(); }

    // The server's files are relative to the working directory: the test
    // runs in its scratch one.
    void SetUp() override {
        previousDir = platform::CurrentDirectory();
        platform::SetCurrentDirectory(data.Path());
        g_staticData.Clear();
        data.Write("world/data/data.bin", rules);
        previousClock = platform::SetClock(&clock);
        g_resourceManager.Reset();
        // A dedicated server plays the small map as a multiplayer one.
        kit::MapDescription map = kit::ReadMapSource(SourceDir() + "/data/maps/demo_small.json");
        map.playerSlots = 2;
        data.Write("scenario/demo_small.alm", kit::BuildMapFile(map));
        AddSearchDirectory(data.Path().c_str());
        g_serverDriver.SetTransport(&transport);
        server = std::make_unique<GameServer>();
        server->mapLoader.sides = {2, 6, 1};
        ASSERT_EQ(server->Init(GameServer::kDedicated), 0);
    }
    void TearDown() override {
        for (CBufferManager* c : g_serverDriver.ActiveConnections()) g_serverDriver.MarkDead(c);
        g_serverDriver.Pump();
        server.reset();
        g_serverDriver.SetTransport(nullptr);
        g_resourceManager.Reset();
        platform::SetClock(previousClock);
        platform::SetCurrentDirectory(previousDir);
    }

    // A connection with a player admitted on it (id 0: none yet).
    CBufferManager* Connect(uint32_t id, int16_t playerId) {
        CBufferManager* c = g_serverDriver.CreateConnection(id);
        g_serverDriver.Pump();
        c->SetPlayerId(playerId);
        return c;
    }
    // What went out, message by message: "100:value" for a segment, the
    // command byte alone for anything else.
    std::vector<std::string> Sent() const {
        std::vector<std::string> out;
        for (const auto& s : transport.sent) {
            NetSpanSource in(s.block.Payload(), static_cast<size_t>(s.block.writePos));
            uint8_t command = 0;
            while (in.Remaining() > 0 && in.Read(&command, 1)) {
                const DecodeResult r = DecodeNetMessage(command, in, DecodeOrigin{true, 0, 0});
                if (!r.message) break;
                out.push_back(command == 100 || command == 14
                                  ? std::to_string(command) + ":" +
                                        std::to_string(static_cast<MsgNewSegment*>(r.message)->value)
                                  : std::to_string(command));
            }
        }
        return out;
    }
    int Traces(const std::string& text) const {
        int n = 0;
        for (const ServiceCall& c : services.CallsNamed("ServerTrace")) n += c.text == text;
        return n;
    }

    static inline std::vector<uint8_t> rules;
    std::string previousDir;
    platform::ManualClock clock;
    platform::Clock* previousClock = nullptr;
    RecordingServices services;
    res_test::TempDir data;
    TickingTransport transport{g_serverDriver, clock};
    std::unique_ptr<GameServer> server;
};

}  // namespace server_test
