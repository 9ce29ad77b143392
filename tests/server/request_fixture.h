#pragma once
// The in-process server with clients that join as a real client would: a
// connection of the fake transport, the join on it, requests stamped with
// the sender the decoder would give them.
#include <string>
#include <vector>

#include "net/commands.h"
#include "server/connection_book.h"
#include "server/requests.h"
#include "server/server_config.h"
#include "tests/server/server_fixture.h"
#include "world/humanoid.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "worldmap/server_ai.h"
#include "worldmap/server_map.h"

namespace server_test {

class RequestTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        saved = g_serverSettings;
    }
    void TearDown() override {
        g_serverSettings = saved;
        ServerTest::TearDown();
    }

    static uint16_t ConnectionSender(uint32_t id) { return static_cast<uint16_t>(0x4000 | id); }

    // A connection that needs no password (as a loop-back or modem one).
    CBufferManager* Open(uint32_t id, const std::string& account = {}) {
        CBufferManager* c = g_serverDriver.CreateConnection(id);
        g_serverDriver.Pump();
        if (account.empty())
            c->SetUserData(-1);
        else
            ServerConnectionBook::SetAccountName(*c, account);
        return c;
    }
    void JoinOn(uint32_t id, const std::string& name, uint32_t a = 1, uint32_t b = 2, uint32_t flags = 0) {
        MsgJoin join;
        join.command = CM_Join;
        join.sender = ConnectionSender(id);
        join.joinValueA = a;
        join.joinValueB = b;
        join.joinFlags = flags;
        join.SetPlayerName(name);
        server->HandleClientMessage(join);
    }
    Player* Join(uint32_t id, const std::string& name, uint32_t a = 1, uint32_t b = 2, uint32_t flags = 0) {
        Open(id);
        JoinOn(id, name, a, b, flags);
        return g_playerList->FindByName(name);
    }
    void From(Player* p, NetMessage& m) {
        m.sender = static_cast<uint16_t>(p->id);
        server->HandleClientMessage(m);
    }
    // The refusal code sent last (command 11), -1 when none.
    int RefusalCode() const {
        int code = -1;
        for (const ServiceCall& c : services.CallsNamed("ReportParams"))
            if (c.ints[0] == GM_ConnectionNotice) code = static_cast<int>(c.ints[1]);
        return code;
    }
    bool Logged(const std::string& line) const {
        for (const std::string& l : services.LogLines())
            if (l == line) return true;
        return false;
    }
    bool LoggedStarting(const std::string& head) const {
        for (const std::string& l : services.LogLines())
            if (l.rfind(head, 0) == 0) return true;
        return false;
    }
    // Codes of command 146 sent, in order, with their value.
    std::vector<std::pair<int, int>> Notices() const {
        std::vector<std::pair<int, int>> out;
        for (const ServiceCall& c : services.CallsNamed("ReportParam146"))
            out.emplace_back(static_cast<int>(c.ints[0]), static_cast<int>(c.ints[1]));
        return out;
    }
    // A player on the loaded map with a hero placed at the drop cell.
    Player* InMission(uint32_t id, const std::string& name, int x = 20, int y = 30) {
        server->mapLoader.dropLocations = {static_cast<uint16_t>(x | y << 8)};
        Player* p = Join(id, name, id, id);
        EXPECT_TRUE(p);
        if (!p) return nullptr;
        EXPECT_TRUE(server->CreateHero(p, 25, 25, 25, 25, 1, 0));
        server->EnterMission(p, true);
        return p;
    }
    void LoadMap() { ASSERT_EQ(server->LoadMap("demo_small.alm"), 0); }

    ServerSettings saved;
};

}  // namespace server_test
