#pragma once
// The in-process server with clients that join as a real client would: a
// connection of the fake transport, the join on it, requests stamped with
// the sender the decoder would give them.
#include <map>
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
    // What the server sent, decoded per connection from the whole stream.
    struct Out {
        uint32_t connection = 0;
        uint8_t command = 0;
        uint32_t a = 0, b = 0;  // params' values; a text's value in a
        std::string text;
        uint16_t unit = 0;  // a unit change's unit and mask; an object id message's object
        uint32_t mask = 0;
        std::vector<uint8_t> records;  // an item list's packed records; a is its list kind
    };
    std::vector<Out> Messages() {
        g_serverDriver.FlushAll();
        std::vector<uint32_t> order;
        std::map<uint32_t, std::vector<uint8_t>> streams;
        for (const auto& s : transport.sent) {
            if (!streams.count(s.connectionId)) order.push_back(s.connectionId);
            auto& bytes = streams[s.connectionId];
            bytes.insert(bytes.end(), s.block.Payload(), s.block.Payload() + s.block.writePos);
        }
        std::vector<Out> out;
        for (uint32_t id : order) {
            const auto& bytes = streams[id];
            NetSpanSource in(bytes.data(), bytes.size());
            uint8_t command = 0;
            while (in.Remaining() > 0 && in.Read(&command, 1)) {
                const DecodeResult r = DecodeNetMessage(command, in, DecodeOrigin{false, 0, 0});
                if (!r.message) break;
                Out o;
                o.connection = id;
                o.command = command;
                if (auto* p = dynamic_cast<MsgParams*>(r.message)) o.a = p->value1, o.b = p->value2;
                if (auto* t = dynamic_cast<MsgText*>(r.message)) o.a = t->value, o.text = std::string(t->Text());
                if (auto* u = dynamic_cast<MsgUnitChange*>(r.message)) o.unit = u->unitId, o.mask = u->mask;
                if (auto* u = dynamic_cast<MsgObjectId*>(r.message)) o.unit = u->objectId;
                if (auto* g = dynamic_cast<MsgNewSegment*>(r.message)) o.a = g->value;
                if (auto* l = dynamic_cast<MsgItemList*>(r.message)) {
                    o.a = l->listKind;
                    o.records.assign(l->buffer.begin(), l->buffer.begin() + l->usedBytes);
                }
                out.push_back(o);
            }
        }
        return out;
    }
    // What went to one player's connection.
    std::vector<Out> MessagesTo(const Player* p) {
        CBufferManager* c = p ? g_serverDriver.FindByPlayer(p->id) : nullptr;
        std::vector<Out> out;
        for (const Out& o : Messages())
            if (c && o.connection == c->GetConnectionId()) out.push_back(o);
        return out;
    }
    void ClearSent() {
        g_serverDriver.FlushAll();
        transport.sent.clear();
    }
    // Forgets what was logged and sent so far.
    void Reset() {
        services.ClearCalls();
        ClearSent();
    }
    // The refusal code sent last (command 11), -1 when none.
    int RefusalCode() {
        int code = -1;
        for (const Out& o : Messages())
            if (o.command == GM_ConnectionNotice) code = static_cast<int>(o.a);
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
    // Codes of command 146 one player was sent, in order, with their value.
    std::vector<std::pair<int, int>> Notices(const Player* p) {
        std::vector<std::pair<int, int>> out;
        for (const Out& o : MessagesTo(p))
            if (o.command == GM_ReportNotice) out.emplace_back(static_cast<int>(o.a), static_cast<int>(o.b));
        return out;
    }
    std::vector<Out> UnitChangesTo(const Player* p) {
        std::vector<Out> out;
        for (const Out& o : MessagesTo(p))
            if ((o.command >= GM_ReportUnitChange8 && o.command <= GM_ReportUnitChange24) || o.command == GM_ReportUnitChange)
                out.push_back(o);
        return out;
    }
    // A player on the loaded map with a hero placed at the drop cell.
    // look 0x40 makes a mage.
    Player* InMission(uint32_t id, const std::string& name, int x = 20, int y = 30, uint8_t look = 0) {
        server->mapLoader.dropLocations = {static_cast<uint16_t>(x | y << 8)};
        Player* p = Join(id, name, id, id);
        EXPECT_TRUE(p);
        if (!p) return nullptr;
        EXPECT_TRUE(server->CreateHero(p, 25, 25, 25, 25, 1, look));
        server->EnterMission(p, true);
        return p;
    }
    void LoadMap() { ASSERT_EQ(server->LoadMap("demo_small.alm"), 0); }
    // A new server in place of the old one, as the shell makes for a load.
    void FreshServer() {
        server.reset();
        server = std::make_unique<GameServer>();
        server->mapLoader.sides = {2, 6, 1};
        ASSERT_EQ(server->Init(GameServer::kDedicated), 0);
    }

    ServerSettings saved;
};

}  // namespace server_test
