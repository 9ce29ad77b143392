// Against the real server in this process: a scripted game on the demo map,
// after which every unit the client holds matches the server's.
#include "tests/client/live_server_fixture.h"

#include <map>

#include "worldmap/server_map.h"

using namespace client_test;

namespace {

class LiveGame : public LiveServerTest {};

TEST_F(LiveGame, TheClientsUnitsMatchTheServersAfterAHundredTurns) {
    ASSERT_TRUE(Join()) << "error " << g_sessionError;
    // A new hero (four attributes of 25, a fighter), then the entry.
    g_paramsMessage.command = CM_HeroSettings;
    g_paramsMessage.value1 = g_paramsMessage.value2 = 0;
    const uint8_t hero[6] = {25, 25, 25, 25, 1, 0};
    for (int i = 0; i < 6; ++i) g_paramsMessage.SetByte(i, hero[i]);
    Send(g_paramsMessage);
    for (int i = 0; i < 3; ++i) Step();
    g_paramsMessage.command = CM_EnterMission;
    g_paramsMessage.value1 = g_paramsMessage.value2 = 0;
    Send(g_paramsMessage);
    for (int i = 0; i < 3; ++i) Step();
    ASSERT_NE(view->levelMap, nullptr) << "the map the server named is loaded";
    int own = 0;
    for (auto& [id, object] : view->objects) own += object->owner == view->ownPlayer;
    ASSERT_GT(own, 0) << "the hero came with the entry";
    for (int turn = 0; turn < 120; ++turn) {
        // Every 20 turns the own units are sent somewhere else.
        if (turn % 20 == 5) {
            MsgUnitOrder& order = g_unitOrderMessage;
            order.command = CM_Move;
            order.count = 0;
            order.x = static_cast<uint16_t>(12 + (turn / 20) * 3);
            order.y = static_cast<uint16_t>(14 + (turn / 20) * 2);
            for (auto& [id, object] : view->objects)
                if (object->owner == view->ownPlayer && object->IsKindOf(RUNTIME_CLASS(CUnit))) order.MsgUnitPush(id);
            if (order.count) Send(order);
        }
        Step();
    }
    // Let the last steps finish on both sides.
    for (int turn = 0; turn < 40; ++turn) Step();

    std::map<int, Unit*> byId;
    for (Unit* u : ServerUnits()) byId[u->id] = u;
    int compared = 0;
    for (auto& [id, object] : view->objects) {
        if (!object->IsKindOf(RUNTIME_CLASS(CUnit))) continue;
        auto it = byId.find(id);
        if (it == byId.end() || !it->second->position) continue;
        const Unit& s = *it->second;
        const auto& c = *static_cast<CUnit*>(object);
        if (c.segmentsLeft > 0 || !s.position->IsCentred()) continue;
        EXPECT_EQ(c.x >> 8, s.position->x) << "unit " << id;
        EXPECT_EQ(c.y >> 8, s.position->y) << "unit " << id;
        EXPECT_EQ(c.hitPoints, s.hitPoints) << "unit " << id;
        ASSERT_NE(c.owner, nullptr) << "unit " << id;
        EXPECT_EQ(c.owner->id, s.owner ? s.owner->id : 0) << "unit " << id;
        ++compared;
    }
    EXPECT_GT(compared, 0) << "the server reported units to the client";
}

}  // namespace
