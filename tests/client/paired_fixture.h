// A dedicated server in multiplayer with two players, Ann and Bob, and a
// real client view each: what the server sends a player reaches his view
// through the client's decoder and dispatcher, and what a view sends reaches
// the server's handler as that player's request.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/objects/client_item.h"
#include "client/objects/structure.h"
#include "client/objects/unit.h"
#include "client/reports/reports.h"
#include "client/view/game_view.h"
#include "media/unit_registry.h"
#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "platform/file.h"
#include "resources/text_table.h"
#include "server/hero_file.h"
#include "server/password_list.h"
#include "server/reports.h"
#include "server/requests.h"
#include "tests/net/block_transport_fake.h"
#include "tests/server/request_fixture.h"
#include "ui/toolkit/ui_host.h"
#include "world/effect.h"
#include "world/humanoid.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/player.h"
#include "world/quest.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "worldmap/ai_records.h"
#include "worldmap/cplayer.h"
#include "worldmap/diplomacy_table.h"
#include "worldmap/server_ai.h"

namespace paired_test {


using server_test::RequestTest;

class PairedFields : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        window.SetScreenFlags(1);
        SetUiMainWindow(&window);
        window.SetNetworkRole(NetworkRole::kClient);
        g_reportHooks = ReportHooks{};
        g_reportShell = ReportShellState{};
        // Every picture a report may name has a kind; 71 is the dying one.
        g_unitKinds.resize(256);
        for (int id = 0; id < 256; ++id) {
            auto k = std::make_unique<CUnitKind>();
            k->ID = id;
            k->DyingPhases = 2;
            k->Dying = 71;
            k->TileSize = 1;
            g_unitKinds[size_t(id)] = std::move(k);
        }
        g_clientDriver.SetTransport(&clientTransport);
        g_clientDriver.CreateConnection(1);
        g_clientDriver.Pump();
        LoadMap();
        ann = InMission(1, "Ann", 24, 30);
        bob = InMission(2, "Bob", 40, 40);
        ASSERT_TRUE(ann && ann->hero && bob && bob->hero);
        annView = NewView();
        bobView = NewView();
        Deliver(ann, *annView);
        Deliver(bob, *bobView);
    }
    void TearDown() override {
        annView.reset();
        bobView.reset();
        for (CBufferManager* c : g_clientDriver.ActiveConnections()) g_clientDriver.MarkDead(c);
        g_clientDriver.Pump();
        g_clientDriver.SetTransport(nullptr);
        g_reportHooks = ReportHooks{};
        FreeUnitRegistry();
        SetUiMainWindow(nullptr);
        RequestTest::TearDown();
    }

    static std::unique_ptr<CGameView> NewView() { return std::make_unique<CGameView>(0, 0, 640, 480); }

    // Everything the server sent to the player since the last delivery, as
    // his client decodes and dispatches it. The file family (the map
    // download) has a paired test of its own.
    void Deliver(Player* p, CGameView& view) {
        g_serverDriver.FlushAll();
        for (const auto& s : transport.sent)
            streams[s.connectionId].insert(streams[s.connectionId].end(), s.block.Payload(),
                                           s.block.Payload() + s.block.writePos);
        transport.sent.clear();
        CBufferManager* c = g_serverDriver.FindByPlayer(p->id);
        ASSERT_NE(c, nullptr);
        std::vector<uint8_t> bytes;
        bytes.swap(streams[c->GetConnectionId()]);
        NetSpanSource in(bytes.data(), bytes.size());
        uint8_t command = 0;
        while (in.Remaining() > 0 && in.Read(&command, 1)) {
            const DecodeResult r = DecodeNetMessage(command, in, DecodeOrigin{true, 0, 0});
            ASSERT_NE(r.message, nullptr) << "command " << int(command) << " did not decode";
            if (command == GM_LoadMap || command == GM_MapCheck || command == GM_FileChunk) continue;
            view.HandleServerMessage(*r.message);
        }
    }
    // Everything the view has sent since the last call.
    std::vector<uint8_t> TakeSent() {
        g_clientDriver.FlushAll();
        std::vector<uint8_t> bytes;
        for (const auto& s : clientTransport.sent)
            bytes.insert(bytes.end(), s.block.Payload(), s.block.Payload() + s.block.writePos);
        clientTransport.sent.clear();
        return bytes;
    }
    // What the view sent, as the server's handler receives it from the player.
    void Requests(Player* p) {
        const std::vector<uint8_t> bytes = TakeSent();
        NetSpanSource in(bytes.data(), bytes.size());
        uint8_t command = 0;
        while (in.Remaining() > 0 && in.Read(&command, 1)) {
            const DecodeResult r = DecodeNetMessage(command, in, DecodeOrigin{false, 0, 0});
            ASSERT_NE(r.message, nullptr) << "request " << int(command) << " did not decode";
            if (command == CM_NewSegment) continue;
            From(p, *r.message);
        }
    }
    // The same for a connection that has no player yet: the server knows
    // the sender by the connection.
    void ConnectionRequests(uint32_t connection) {
        const std::vector<uint8_t> bytes = TakeSent();
        NetSpanSource in(bytes.data(), bytes.size());
        uint8_t command = 0;
        while (in.Remaining() > 0 && in.Read(&command, 1)) {
            const DecodeResult r = DecodeNetMessage(command, in, DecodeOrigin{true, 0, connection});
            ASSERT_NE(r.message, nullptr) << "request " << int(command) << " did not decode";
            if (command != CM_NewSegment) server->HandleClientMessage(*r.message);
        }
    }
    // Ann's view told of the unit's fields in the mask, the unit selected there.
    CUnit* SelectedOnAnnsView(Unit* u, uint32_t mask) {
        reports::ReportUnitChange(u, ann, mask);
        Deliver(ann, *annView);
        CUnit* c = ClientUnit(*annView, u);
        if (!c) return nullptr;
        c->SetSelected(1);
        annView->UpdateSelection();
        return c;
    }
    static void GiveSpell(Unit* u, int id) {
        if (!u->spellbook) u->spellbook = new Spellbook;
        u->flags |= Unit::kHasSpellbook;
        u->spellbook->SetSpell(id, new Spell(id));
    }
    CUnit* ClientUnit(CGameView& view, const Unit* u) {
        return u ? dynamic_cast<CUnit*>(view.FindObject(static_cast<uint16_t>(u->id))) : nullptr;
    }
    // A creature of Bob's that Ann sees, and that her view has not met
    // yet: the next report of it is its first.
    Unit* SeenCreature(const std::string& type) {
        Unit* u = server->CreateUnitNear(type, bob->hero, 0);
        if (!u) return nullptr;
        u->seenByPlayers = static_cast<uint16_t>(u->seenByPlayers | ann->scanMask);
        Deliver(ann, *annView);
        annView->DeleteObject(static_cast<uint16_t>(u->id));
        return u;
    }

    CRootWindow window;
    FakeTransport clientTransport{g_clientDriver};
    std::map<uint32_t, std::vector<uint8_t>> streams;
    Player* ann = nullptr;
    Player* bob = nullptr;
    std::unique_ptr<CGameView> annView, bobView;
};

}  // namespace paired_test
