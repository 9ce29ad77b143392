// Against the real server in this process over the loop-back pair: the
// scripted game on the demo map, after which the client holds what the
// server reported.
#include "tests/client/live_game.h"

using namespace client_test;

namespace {

class LoopBackGame : public LiveGame {
protected:
    LoopBackGame() : LiveGame(Link::kLoopBack) {}
};

TEST_F(LoopBackGame, TheClientMatchesTheServerAfterAFightAndABag) {
    ASSERT_TRUE(Join()) << "error " << g_sessionError;
    ASSERT_NO_FATAL_FAILURE(Play());
    ExpectTheClientMatchesTheServer();
    ExpectTheScriptPlayedOut();
}

// On a hard or an easy map the creatures the map places have the hit points
// the server gave them, also those that no report has named hurt.
TEST_F(LoopBackGame, TheMapsCreaturesHaveTheHitPointsOfTheDifficulty) {
    for (const int difficulty : {3, 1}) {
        server->UnloadMap();
        server->difficulty = difficulty;
        ASSERT_EQ(server->LoadMap("demo_small.alm"), 0);
        view->DeleteAllObjects(1);
        ASSERT_TRUE(Join()) << "error " << g_sessionError;
        ASSERT_NO_FATAL_FAILURE(CreateHeroAndEnter());
        int compared = 0;
        for (Unit* s : ServerUnits()) {
            if (s->id < 0x6000 || s->IsHumanoid()) continue;
            const CGameObject* c = view->FindObject(static_cast<uint16_t>(s->id));
            ASSERT_NE(c, nullptr) << "unit " << s->id;
            EXPECT_EQ(c->maxHitPoints, s->maxHitPoints) << "difficulty " << difficulty << ", unit " << s->id;
            EXPECT_EQ(c->hitPoints, s->hitPoints) << "difficulty " << difficulty << ", unit " << s->id;
            ++compared;
        }
        EXPECT_GT(compared, 0) << "difficulty " << difficulty;
    }
}

}  // namespace
