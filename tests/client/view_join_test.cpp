// Joining over the loop-back pair: the answer, its absence, a refusal and
// a quit during the wait.
#include <gtest/gtest.h>

#include "client/objects/game_object.h"
#include "client/objects/unit.h"
#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "net/net_block.h"
#include "platform/clock.h"
#include "tests/client/view_fixture.h"
#include "worldmap/cplayer.h"

namespace {

class ViewJoin : public ViewFixture {
protected:
    // The wait in Connect is measured by a clock that moves only when the test moves it, so
    // timeouts run at once. Message boxes are counted instead of shown.
    void SetUp() override {
        StartView(640, 480, 64, 64);
        window_.SetNetworkRole(NetworkRole::kSinglePlayer);
        old_ = platform::SetClock(&clock_);
        g_viewMessageBox = [this](const char*) { ++boxes_; };
    }
    // The box handler captures this and the clock is a member, so both are taken out of the
    // globals before the fixture goes away.
    void TearDown() override {
        g_viewMessageBox = nullptr;
        platform::SetClock(old_);
        ViewFixture::TearDown();
    }
    // The server side of the pair answers the join once it has arrived.
    void AnswerWith(std::function<void()> send) {
        // Connect runs this hook on each pass of its wait. The first passes may find no join yet;
        // once it arrives, the answer goes out one time only, guarded by answered_. The clock
        // moves a second per pass, so a join that never arrives still ends in a timeout.
        view_->joinWaitHook = [this, send] {
            clock_.Advance(1000);
            if (answered_) return;
            while (NetMessage* m = g_serverDriver.Receive())
                if (m->command == CM_Join) {
                    EXPECT_STREQ(static_cast<MsgJoin*>(m)->playerName, "tester");
                    // 0x300 is 3 << 8, for a profile whose option is 3.
                    EXPECT_EQ(static_cast<MsgJoin*>(m)->joinFlags, 0x300u);
                    answered_ = true;
                }
            if (!answered_) return;
            // The connection gets the id 17 before the answer is sent, so that the player reported
            // as 17 is the one who is joining.
            g_serverDriver.GetLoopbackConnection()->SetPlayerId(17);
            send();
            // Closes the answer. With no player sent before it, Connect fails with 4103 and not
            // with the timeout's 4105, so it is this message that ends the wait.
            g_segmentMessage.command = kSegmentCommand;
            g_segmentMessage.target = 0;
            g_serverDriver.Send(g_segmentMessage);
            g_serverDriver.FlushAll();
        };
    }
    static void Player(uint32_t id, const char* name) {
        g_textMessage.command = GM_ReportNewPlayer;
        g_textMessage.target = 0;
        // The id sits in the low 16 bits and a 5 above them: player 17 is sent as 0x50011.
        g_textMessage.value = id | 5u << 16;
        g_textMessage.SetText(name);
        g_serverDriver.Send(g_textMessage);
    }

    platform::ManualClock clock_;
    platform::Clock* old_ = nullptr;
    bool answered_ = false;
    int boxes_ = 0;
};

TEST_F(ViewJoin, AnAnswerNamingAPlayerJoins) {
    g_joinProfile.name = "tester";
    g_joinProfile.option = 3;
    AnswerWith([] {
        Player(17, "tester");
        Player(18, "computer");
    });
    EXPECT_EQ(view_->Connect(), 1);
    // Players are stored by id, so having 17 and 18 needs at least 19 places.
    ASSERT_GE(view_->players.size(), 19u);
    ASSERT_NE(view_->ownPlayer, nullptr);
    EXPECT_EQ(view_->ownPlayer, view_->players[17]);
    EXPECT_STREQ(view_->players[18]->name.c_str(), "computer");
    EXPECT_EQ(g_sessionError, 0u);
    EXPECT_EQ(boxes_, 0);
}

// Counts its living instances, so a test can tell an object that was deleted from one merely taken
// out of the map.
struct Counted : CGameObject {
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() override { --alive; }
};

// The objects a join takes out of the view are deleted, the hero the
// character profile placed under id 1 with them.
TEST_F(ViewJoin, AJoinDeletesTheObjectsItRemoves) {
    for (uint16_t id : {2, 3, 0x6001}) view_->objects[id] = new Counted();
    auto* hero = new CUnit();
    view_->objects[1] = hero;
    view_->ownHero = hero;
    AnswerWith([] { Player(17, "tester"); });
    g_joinProfile.name = "tester";
    g_joinProfile.option = 3;
    EXPECT_EQ(view_->Connect(), 1);
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_TRUE(view_->objects.empty());
    EXPECT_EQ(view_->ownHero, nullptr);
}

TEST_F(ViewJoin, FailuresShowTheirLines) {
    g_joinProfile.name = "tester";
    g_joinProfile.option = 3;
    struct Case {
        const char* what;
        std::function<void()> answer;
        uint32_t error;
        int32_t line;
    } cases[] = {
        {"no player in the answer", [] {}, 4103, 199},
        {"the server's code 20", [] {
             g_paramsMessage.command = GM_ConnectionNotice;
             g_paramsMessage.target = 0;
             g_paramsMessage.value1 = 20;
             g_serverDriver.Send(g_paramsMessage);
         }, 0x1000 | 20, -20},
    };
    for (const Case& c : cases) {
        // Without this reset the hook would take the second join as already answered, and the case
        // would end in a timeout.
        answered_ = false;
        boxes_ = 0;
        AnswerWith(c.answer);
        EXPECT_EQ(view_->Connect(), 0) << c.what;
        EXPECT_EQ(g_sessionError, c.error) << c.what;
        EXPECT_EQ(view_->errorBoxLine, c.line) << c.what;
        EXPECT_EQ(boxes_, 1) << c.what;
    }
}

TEST_F(ViewJoin, ASilentServerEndsTheWaitAfterFifteenSeconds) {
    int passes = 0;
    // The hook leaves the join unread. After 15 passes exactly 15000 ms are gone, which is not yet
    // more than the limit, so one more pass is needed.
    view_->joinWaitHook = [&] {
        ++passes;
        clock_.Advance(1000);
    };
    EXPECT_EQ(view_->Connect(), 0);
    EXPECT_EQ(g_sessionError, 4105u);
    EXPECT_EQ(view_->errorBoxLine, 201);
    EXPECT_EQ(passes, 16) << "the check after the sixteenth pass finds more than 15000 ms gone";
}

// Under a stepped clock the wait moves the clock itself: a silent server
// ends it after fifteen seconds of stepped time instead of never.
TEST_F(ViewJoin, UnderASteppedClockASilentServerStillEndsTheWait) {
    platform::StepClock stepped(1000);
    platform::SetClock(&stepped);
    int passes = 0;
    // This hook does not touch the clock, so the 16 passes come from the wait's own steps.
    view_->joinWaitHook = [&] { ++passes; };
    EXPECT_EQ(view_->Connect(), 0);
    // stepped is a local, so the fixture's clock goes back before it is destroyed.
    platform::SetClock(&clock_);
    EXPECT_EQ(g_sessionError, 4105u);
    EXPECT_EQ(passes, 16);
}

TEST_F(ViewJoin, AQuitDuringTheWaitIsPostedAgainWithoutABox) {
    // The wait takes the quit out of the queue and has to post it again, or the program's main
    // loop would never see it. No error is set, as the player chose to leave.
    view_->joinWaitHook = [&] { window_.PostMessage(platform::WM_QUIT, 0, 0); };
    EXPECT_EQ(view_->Connect(), 0);
    EXPECT_TRUE(view_->joinCancelled);
    EXPECT_EQ(g_sessionError, 0u);
    EXPECT_EQ(boxes_, 0);
    EXPECT_EQ(window_.Queue().Count(platform::WM_QUIT), 1u) << "the program still ends";
}

}  // namespace
