// Projectiles: flight over n ticks, following and losing a target, the
// effects that stick to a target, smoke trails and the effect ids.
#include "tests/client/client_fixture.h"

#include "client/objects/unit.h"

using namespace client_test;

class ProjectileTest : public ClientTest {
protected:
    // Puts the unit at the centre of a tile, so tile 24 gives 24 * 256 + 128 = 6272, and enters it
    // in the view under the id by which a projectile finds it.
    CUnit* Target(uint16_t id, int tileX, int tileY) {
        auto* u = Add(new CUnit, id);
        u->x = u->drawX = tileX * 256 + 128;
        u->y = u->drawY = tileY * 256 + 128;
        u->UpdateScreenPos();
        return u;
    }
    // Starts at the centre of tile (20, 20). The projectile is not entered in the view, so the
    // caller owns it and has to tick it; segments is the number of ticks it has left to fly.
    CProjectile* Fly(int kind, uint16_t targetId, int segments) {
        auto* p = new CProjectile;
        p->view = view.get();
        p->picture = kind;
        p->x = p->drawX = 20 * 256 + 128;
        p->y = p->drawY = 20 * 256 + 128;
        p->targetId = targetId;
        p->command = 1;
        p->segmentsLeft = segments;
        p->UpdateScreenPos();
        return p;
    }
};

// The tick that arrives still returns 1, and the one after it returns 0, which means the
// projectile is done. With no segments to begin with, the first tick returns 0 and moves nothing.
TEST_F(ProjectileTest, ArrivesOnTheLastSegmentAndGoesOnTheNextTick) {
    Target(9, 24, 20);
    std::unique_ptr<CProjectile> p(Fly(2, 9, 4));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p->Tick(), 1) << i;
    EXPECT_EQ(p->x, 24 * 256 + 128);
    EXPECT_EQ(p->direction, 4);
    EXPECT_EQ(p->Tick(), 0);

    std::unique_ptr<CProjectile> none(Fly(2, 9, 0));
    const int x = none->x;
    EXPECT_EQ(none->Tick(), 0);
    EXPECT_EQ(none->x, x);
}

TEST_F(ProjectileTest, FollowsItsTargetAndFliesOnWhenItIsGone) {
    CUnit* t = Target(9, 30, 20);
    std::unique_ptr<CProjectile> p(Fly(2, 9, 4));
    p->Tick();
    t->x = t->drawX = 30 * 256 + 128;
    t->y = t->drawY = 24 * 256 + 128;  // it moves down
    t->UpdateScreenPos();
    p->Tick();
    EXPECT_GT(p->y, 20 * 256 + 128);
    // These fields keep the target's last known place, which gives the last two segments an end
    // once the id is gone.
    const int lastX = p->remainingX, lastY = p->remainingY;
    // The unit leaves the view before it is deleted, so a lookup by id can't reach freed memory.
    view->objects.erase(9);
    delete t;
    p->Tick();
    p->Tick();
    EXPECT_EQ(p->x, lastX);
    EXPECT_EQ(p->y, lastY);
    EXPECT_EQ(p->Tick(), 0);
}

// Lightning (28), chain lightning (30) and the double bolt (54) stand where
// they were cast for their time; the bolts reach the target all the while.
TEST_F(ProjectileTest, BoltsStandWhereTheyWereCastAndReachTheTargetThroughout) {
    for (int kind : {28, 30, 54}) {
        SCOPED_TRACE(kind);
        CUnit* t = Target(9, 28, 20);
        std::unique_ptr<CProjectile> p(Fly(kind, 9, 6));
        p->castTargets = {9};
        // Fly does not set where a bolt ends, so the test gives it the target's centre by hand.
        p->remainingX = t->centreX;
        p->remainingY = t->centreY;
        const int x = p->x, y = p->y;
        for (int i = 0; i < 6; ++i) {
            ASSERT_EQ(p->Tick(), 1);
            EXPECT_EQ(p->x, x) << i;
            EXPECT_EQ(p->y, y) << i;
            p->UpdateScreenPos();
            // The ends of the path are compared for 28 and 30 only; 54 is held just to standing
            // still and to its lifetime.
            if (kind == 54) continue;
            ASSERT_FALSE(p->attachments.empty());
            EXPECT_LE(std::abs(p->attachments.front().x - p->pixelX), 8) << i;
            EXPECT_LE(std::abs(p->attachments.back().x - t->centrePixelX), 8) << i;
        }
        EXPECT_EQ(p->Tick(), 0);
        view->objects.erase(9);
        delete t;
    }
}

// A bolt at a bat over a hill ends at the bat, not under it at the
// caster's ground level.
TEST_F(ProjectileTest, BoltsEndAtAFlyingTargetsBodyOnHigherGround) {
    for (int dy = -1; dy <= 2; ++dy)
        for (int dx = -1; dx <= 2; ++dx) map->altitudes[map->Index(28 + dx, 20 + dy)] = 20;
    auto* bat = Add(new CAirUnit, 9);
    bat->x = bat->drawX = 28 * 256 + 128;
    bat->y = bat->drawY = 20 * 256 + 128;
    bat->UpdateScreenPos();
    // Height moves a unit up the screen, where y is smaller, so altitude and elevation are both
    // subtracted.
    const int bodyY = bat->centrePixelY - bat->altitude - bat->elevation;
    for (int kind : {28, 30}) {
        SCOPED_TRACE(kind);
        std::unique_ptr<CProjectile> p(Fly(kind, 9, 13));
        p->castTargets = {9};
        ASSERT_EQ(p->Tick(), 1);
        ASSERT_FALSE(p->attachments.empty());
        EXPECT_LE(std::abs(p->attachments.back().y - bodyY), 8);
        EXPECT_LE(std::abs(p->attachments.front().y - p->pixelY), 8);
    }
}

TEST_F(ProjectileTest, StickingEffectsKeepOneEntryPerKind) {
    // An entry holds the kind in its high 16 bits. Kinds 16 and 62 have 0xFFFF below it, 56 and 60
    // have 32, so 56 gives 3670016 + 32 = 3670048. The entry of kind 7 put in beforehand must stay
    // first, and three ticks may add only one more.
    struct Case {
        int kind;
        uint32_t entry;
    } cases[] = {{16, (16u << 16) + 0xFFFF}, {62, (62u << 16) + 0xFFFF}, {56, (56u << 16) + 32}, {60, (60u << 16) + 32}};
    for (const Case& c : cases) {
        CUnit* t = Target(9, 22, 20);
        t->timedEffects = {(7u << 16) | 3};
        std::unique_ptr<CProjectile> p(Fly(c.kind, 9, 3));
        for (int i = 0; i < 3; ++i) p->Tick();
        EXPECT_EQ(t->timedEffects, (std::vector<uint32_t>{(7u << 16) | 3, c.entry})) << c.kind;
        EXPECT_EQ(p->x, t->centreX) << c.kind;
        view->objects.erase(9);
        delete t;
    }
}

TEST_F(ProjectileTest, SmokeTrailsKeepTheLastSixPositions) {
    Target(9, 40, 20);
    std::unique_ptr<CProjectile> p(Fly(10, 9, 20));
    std::vector<int> xs;
    for (int i = 0; i < 8; ++i) {
        xs.push_back(p->x);
        p->Tick();
    }
    ASSERT_EQ(p->trail.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        // xs holds the place before each of the eight ticks and the trail the last six of those,
        // oldest first, so trail[0] matches xs[2].
        EXPECT_EQ(static_cast<int>(p->trail[i] & 0xFFFF), xs[i + 2]);
        EXPECT_EQ(static_cast<int>(p->trail[i] >> 16), 20 * 256 + 128);
    }
}

TEST_F(ProjectileTest, LaunchedSpellsTakeTheNextFreeEffectId) {
    CUnit* caster = Target(1, 20, 20);
    Target(9, 28, 20);
    caster->castKind = 10;
    caster->targetId = 9;
    // Id 5 is about to be taken, so the launch has to step on to 6 and leave 7 as the next id.
    view->nextEffectId = 5;
    view->effects[5] = Fly(2, 9, 3);  // still flying under id 5
    caster->LaunchSpellProjectile();
    ASSERT_EQ(view->effects.size(), 2u);
    CProjectile* p = view->effects.at(6);
    EXPECT_EQ(p->picture, 10);
    // Eight tiles are 2048 units, and 2048 / 200 in whole numbers gives 10 segments.
    EXPECT_EQ(p->segmentsLeft, (8 * 256) / 200);
    EXPECT_EQ(p->remainingX, 28 * 256 + 128);
    EXPECT_EQ(view->nextEffectId, 7);

    // A double projectile (54) enters both; a vanished target launches nothing.
    caster->castKind = 54;
    caster->LaunchSpellProjectile();
    EXPECT_EQ(view->effects.size(), 4u);
    // No object has the id 77, so the count of effects must stay at 4.
    caster->targetId = 77;
    caster->LaunchSpellProjectile();
    EXPECT_EQ(view->effects.size(), 4u);
}
