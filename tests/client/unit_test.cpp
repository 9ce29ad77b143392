// Client units between reports: moves, turns, attacks, deaths, effect
// paths, launches and the voice throttles.
#include "tests/client/client_fixture.h"

#include "client/objects/client_item.h"
#include "client/objects/unit.h"

using namespace client_test;

class UnitTest : public ClientTest {
protected:
    CUnit* MakeUnit(uint16_t id, int tileX, int tileY) {
        auto* u = Add(new CUnit, id);
        u->owner = enemy;
        u->x = u->drawX = tileX * 256 + 128;
        u->y = u->drawY = tileY * 256 + 128;
        u->UpdateScreenPos();
        return u;
    }
    static void Order(CUnit* u, int command, int dx, int dy, int segments, int facing) {
        u->command = static_cast<int8_t>(command);
        u->remainingX = dx;
        u->remainingY = dy;
        u->segmentsLeft = segments;
        u->targetDirection = static_cast<int8_t>(facing);
        u->phase = 0;
    }
};

TEST_F(UnitTest, MovesSplitTheRemainingOffsetOverTheSegments) {
    struct Case {
        int dx, segments;
        std::vector<int> steps;
    } cases[] = {{256, 4, {64, 64, 64, 64}}, {255, 2, {127, 128}}, {-255, 2, {-127, -128}}, {5, 1, {5}}};
    for (const Case& c : cases) {
        CUnit* u = MakeUnit(1, 20, 20);
        Order(u, kCmdMove, c.dx, 0, c.segments, 4);
        int walked = 0;
        for (int step : c.steps) {
            const int before = u->x;
            u->Tick();
            EXPECT_EQ(u->x - before, step) << c.dx;
            walked += std::abs(step);
            EXPECT_EQ(u->frame, walked / 16);
            EXPECT_EQ(u->drawX, u->x);
        }
        EXPECT_EQ(u->segmentsLeft, 0);
        EXPECT_EQ(u->remainingX, 0);
        EXPECT_EQ(u->direction, 4);
        delete u;
        view->objects.erase(1);
    }
}

TEST_F(UnitTest, ANewReportContinuesFromTheCurrentPosition) {
    CUnit* u = MakeUnit(1, 20, 20);
    Order(u, kCmdMove, 256, 0, 4, 4);
    u->Tick();
    u->Tick();
    const int at = u->x;
    Order(u, kCmdMove, 0, 256, 2, 8);
    u->Tick();
    u->Tick();
    EXPECT_EQ(u->x, at);
    EXPECT_EQ(u->y, 20 * 256 + 128 + 256);
}

TEST_F(UnitTest, TurnsTakeTheShortWayAndWrap) {
    CUnit* u = MakeUnit(1, 20, 20);
    u->turnAngle = 15 * 16;
    Order(u, kCmdTurn, 0, 0, 2, 1);
    u->Tick();
    EXPECT_EQ(u->turnAngle, 0);  // 240 + 16 wraps to 0
    EXPECT_EQ(u->direction, 0);
    u->Tick();
    EXPECT_EQ(u->turnAngle, 16);
    EXPECT_EQ(u->direction, 1);

    u->turnAngle = 16;
    Order(u, kCmdTurn, 0, 0, 1, 15);
    u->Tick();
    EXPECT_EQ(u->turnAngle, 240);  // back through 0, not through 8
}

TEST_F(UnitTest, ADyingUnitStaysWhereItDied) {
    CUnit* u = MakeUnit(1, 20, 20);
    Order(u, kCmdDie, 21 * 256, 22 * 256, 3, 0);
    for (int i = 1; i <= 3; ++i) {
        u->Tick();
        EXPECT_EQ(u->x, 21 * 256);
        EXPECT_EQ(u->y, 22 * 256);
        EXPECT_EQ(u->frame, i - 1);
    }
    // Idle again, with no idle phases: frame 0.
    u->Tick();
    EXPECT_EQ(u->frame, 0);
    EXPECT_EQ(u->animCommand, 0);
}

TEST_F(UnitTest, VoicesAreThrottledByTheClock) {
    CUnit* u = MakeUnit(1, 20, 20);
    struct Case {
        int (CUnit::*voice)();
        uint32_t interval;
    } cases[] = {{&CUnit::PlayCommandVoice, 3000}, {&CUnit::PlaySelectVoice, 2000}, {&CUnit::PlayDefendVoice, 3000},
                 {&CUnit::PlayRetreatVoice, 3000}, {&CUnit::PlayIdleVoice, 3000}};
    for (const Case& c : cases) {
        clock.Advance(10000);
        EXPECT_EQ((u->*c.voice)(), 1);
        clock.Advance(c.interval - 1);
        EXPECT_EQ((u->*c.voice)(), 0);
        clock.Advance(1);
        EXPECT_EQ((u->*c.voice)(), 1);
    }
    clock.Advance(10000);
    EXPECT_EQ(u->PlayReaction(1), 1);
    clock.Advance(1499);
    EXPECT_EQ(u->PlayReaction(2), 0);
    EXPECT_EQ(u->PlayReaction(3), 1);  // the death cry is never held back
}

TEST_F(UnitTest, PictureFlagsOfHeroesMercenariesAndOthers) {
    struct Case {
        int picture;
        uint8_t reported;
        int picture2;
        uint32_t flags;
        int variant;
    } cases[] = {
        {33, 5, 1, kPicHero | kPicPortraitStale, 5},
        {34, 5, 1, kPicHero | kPicPortraitStale | kPicFemale, 5},
        {35, 5, 1, kPicHero | kPicPortraitStale | kPicCaster, 5},
        {12, 0x83, 12, kPicMercenary | kPicPortraitStale | kPicFemale, 3},
        {23, 1, 23, kPicMercenary | kPicPortraitStale | kPicCaster, 1},
        {70, 0x83, 70, kPicHidden, 0x83},
    };
    for (const Case& c : cases) {
        CUnit u;
        u.picture = c.picture;
        u.pictureFlags = kPicHidden;
        u.SetPictureFlags(c.reported);
        EXPECT_EQ(u.picture, c.picture2) << c.picture;
        EXPECT_EQ(u.pictureFlags, c.flags | kPicHidden) << c.picture;
        EXPECT_EQ(u.colourVariant, c.variant) << c.picture;
    }
}

TEST_F(UnitTest, TimedEffectsBuildSortedPathsAndRunOut) {
    CUnit* u = MakeUnit(1, 20, 20);
    u->timedEffects = {(24u << 16) | 3, (48u << 16) | 2, (99u << 16) | 1};
    u->Tick();
    // The marker of 24, the twenty points of the ring; 99 draws nothing.
    ASSERT_EQ(u->attachments.size(), 21u);
    for (size_t i = 1; i < u->attachments.size(); ++i) EXPECT_GE(u->attachments[i - 1].y, u->attachments[i].y);
    ASSERT_EQ(u->timedEffects.size(), 2u);  // 99 ran out
    EXPECT_EQ(u->timedEffects[0], (24u << 16) | 2);
    u->Tick();
    u->Tick();
    EXPECT_TRUE(u->timedEffects.empty());
}

TEST_F(UnitTest, ItemsAUnitMayUse) {
    CUnit fighter, mage;
    mage.pictureFlags = kPicCaster;
    CClientItem sword, staff;
    sword.flags = 2;
    staff.flags = 4;
    EXPECT_EQ(fighter.CanUseItem(sword), 1);
    EXPECT_EQ(fighter.CanUseItem(staff), 0);
    EXPECT_EQ(mage.CanUseItem(sword), 0);
    EXPECT_EQ(mage.CanUseItem(staff), 1);
}
