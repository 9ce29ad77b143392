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

}  // namespace
