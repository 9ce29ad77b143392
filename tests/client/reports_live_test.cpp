// Against the real server in this process over the loop-back pair: the
// scripted game on the demo map, after which the client holds what the
// server reported.
#include "server/operator_commands.h"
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

// The operator's curse reaches the cursed player's client: the weak
// attributes and every value they make.
TEST_F(LoopBackGame, TheCursedHeroIsShownAsTheServerMadeHim) {
    ASSERT_TRUE(Join()) << "error " << g_sessionError;
    ASSERT_NO_FATAL_FAILURE(CreateHeroAndEnter());
    Player* player = ServerPlayer();
    ASSERT_TRUE(player && player->hero);
    const Unit& s = *player->hero;
    std::string reply;
    ASSERT_TRUE(CursePlayer(*player, reply)) << reply;
    for (int i = 0; i < 3; ++i) Step();
    const auto* c = dynamic_cast<const CUnit*>(view->FindObject(static_cast<uint16_t>(s.id)));
    ASSERT_NE(c, nullptr);
    // The client keeps the attributes as body, mind, spirit, reaction.
    EXPECT_EQ(c->stats, (std::array<uint8_t, 4>{10, 10, 1, 10}));
    EXPECT_EQ(c->maxHitPoints, s.maxHitPoints);
    EXPECT_EQ(c->maxMana, s.maxMana);
    EXPECT_EQ(c->armour, s.attack.toHit);
    EXPECT_EQ(c->damageMin, s.attack.damageMin + s.attack.bonusMin + s.attack.magicMin);
    EXPECT_EQ(c->statB, s.defence.defence);
    EXPECT_EQ(c->statA, s.defence.absorption);
    EXPECT_EQ(c->statValue, s.speed);
    EXPECT_EQ(c->visionRange, s.scanRange);
}

}  // namespace
