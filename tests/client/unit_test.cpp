// Client units between reports: moves, turns, attacks, deaths, effect
// paths, launches and the voice throttles.
#include "tests/client/client_fixture.h"

#include "client/objects/client_item.h"
#include "client/objects/unit.h"
#include "platform/messages.h"
#include "ui/toolkit/ui_host.h"
#include "world/equipment.h"
#include "world/humanoid.h"

using namespace client_test;

// Drives client units by hand and checks how they change between reports. A motion test places a
// unit at a tile's centre, writes an order straight into its fields, then calls Tick once per step
// and compares position, frame or angle. Other tests call the voice, flag, item, selection and
// copy methods directly. Objects that the view or the UI points at are detached before they go,
// since both outlive the test's locals.
class UnitTest : public ClientTest {
protected:
    // Positions count 256 to a tile, so tile 20 gives 20 * 256 + 128 = 5248, its centre. The
    // screen position is updated last because it has to follow from the final coordinates.
    CUnit* MakeUnit(uint16_t id, int tileX, int tileY) {
        auto* u = Add(new CUnit, id);
        u->owner = enemy;
        u->x = u->drawX = tileX * 256 + 128;
        u->y = u->drawY = tileY * 256 + 128;
        u->UpdateScreenPos();
        return u;
    }
    // Resets phase so that the new order starts from its beginning, but leaves turnAngle,
    // direction and frame as they were. A test that needs a starting angle sets it itself.
    static void Order(CUnit* u, int command, int dx, int dy, int segments, int facing) {
        u->command = static_cast<int8_t>(command);
        u->remainingX = dx;
        u->remainingY = dy;
        u->segmentsLeft = segments;
        u->targetDirection = static_cast<int8_t>(facing);
        u->phase = 0;
    }
};

// Each tick divides what remains by the segments left, so the rounding falls to the last step: 255
// over 2 gives 127, then the remaining 128. Division truncates toward zero, which makes -255 the
// mirror image, -127 then -128.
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
        // The next case makes unit 1 again, and the view's table would otherwise keep a pointer to
        // the deleted one.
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
    // Half of the first move, 128 units, is still to go here. The new order replaces that
    // remainder instead of adding to it, so x stays at 5248 + 128 = 5376 while y gains its full
    // 256.
    Order(u, kCmdMove, 0, 256, 2, 8);
    u->Tick();
    u->Tick();
    EXPECT_EQ(u->x, at);
    EXPECT_EQ(u->y, 20 * 256 + 128 + 256);
}

TEST_F(UnitTest, TurnsTakeTheShortWayAndWrap) {
    CUnit* u = MakeUnit(1, 20, 20);
    u->turnAngle = 15 * 16;
    // One direction is 16 angle units, so the way from 240 to 16 is +32 across the wrap or -224
    // the other way. Two segments split the short one into steps of 16.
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
    // For a death the two offsets hold the absolute place. The unit stands at 5248, 5248 and is at
    // 5376, 5632 from the first tick on; the three segments only step the frame through 0, 1 and
    // 2.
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
        // Exactly the interval has now passed since the voice that played. The refused call just
        // before must not restart the wait, or this one would fail.
        clock.Advance(1);
        EXPECT_EQ((u->*c.voice)(), 1);
    }
    clock.Advance(10000);
    EXPECT_EQ(u->PlayReaction(1), 1);
    clock.Advance(1499);
    EXPECT_EQ(u->PlayReaction(2), 0);
    EXPECT_EQ(u->PlayReaction(3), 1);  // the death cry is never held back
}

// Pictures 33 to 35 all become picture 1 and differ only in their flags, while 12, 23 and 70 keep
// their number. For the mercenary 0x83 leaves 3 as the variant; for kind 70 the whole byte stays.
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
        // Set beforehand to show that SetPictureFlags keeps this flag while it works out the
        // others.
        u.pictureFlags = kPicHidden;
        u.SetPictureFlags(c.reported);
        EXPECT_EQ(u.picture, c.picture2) << c.picture;
        EXPECT_EQ(u.pictureFlags, c.flags | kPicHidden) << c.picture;
        EXPECT_EQ(u.colourVariant, c.variant) << c.picture;
    }
}

TEST_F(UnitTest, TimedEffectsBuildSortedPathsAndRunOut) {
    CUnit* u = MakeUnit(1, 20, 20);
    // An effect is packed with its number in the high 16 bits and its remaining ticks in the low
    // 16. These last three, two and one ticks, so the first Tick already drops 99.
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

namespace {

class CountingPanel : public CVisualObject {
public:
    CountingPanel() : CVisualObject(0, 0, 0, 10, 10, "") {}
    int OnMessage(uint32_t msg, uintptr_t, intptr_t) override {
        refreshes += msg == platform::UM_SCROLLED;
        return 1;
    }
    int refreshes = 0;
};

// A main window that counts the carried item's drops into the inventory bar.
class CarryingWindow : public CRootWindow {
public:
    void DropCarriedItemInBar() override {
        ++putBack;
        ClearCarriedItem();
    }
    int putBack = 0;
};

}  // namespace

TEST_F(UnitTest, ASelectedUnitRefreshesTheInfoPanelsWhileItActs) {
    CountingPanel info, extra;
    view->panels.infoWindow = &info;
    view->panels.extraInfo = &extra;
    CUnit* u = MakeUnit(1, 20, 20);
    struct Case {
        int selected, segments, refreshes;
    } cases[] = {{1, 2, 1}, {1, 0, 0}, {0, 2, 0}};
    for (const Case& c : cases) {
        info.refreshes = extra.refreshes = 0;
        u->selected = c.selected;
        Order(u, kCmdMove, 256, 0, c.segments, 4);
        u->Tick();
        EXPECT_EQ(info.refreshes, c.refreshes) << c.selected << " " << c.segments;
        EXPECT_EQ(extra.refreshes, c.refreshes) << c.selected << " " << c.segments;
    }
    // The panels are locals and end with this function, while the view lives on into the fixture's
    // teardown, so its pointers to them have to go first.
    view->panels.infoWindow = view->panels.extraInfo = nullptr;
}

TEST_F(UnitTest, DeselectingTheShownUnitPutsTheCarriedItemBack) {
    CarryingWindow carried;
    SetUiMainWindow(&carried);
    CClientItem item;
    CUnit* shown = MakeUnit(1, 20, 20);
    CUnit* other = MakeUnit(2, 21, 20);
    struct Case {
        const char* what;
        CUnit* unit;
        int on;
        bool carrying;
        int putBack;
    } cases[] = {{"shown unit deselected", shown, 0, true, 1},
                 {"shown unit selected", shown, 1, true, 0},
                 {"nothing carried", shown, 0, false, 0},
                 {"another unit deselected", other, 0, true, 0}};
    for (const Case& c : cases) {
        view->firstSelected = shown;
        carried.SetCarriedItem(c.carrying ? &item : nullptr, 0, nullptr, 2);
        carried.putBack = 0;
        // Starts from the opposite state, so that SetSelected makes a real change rather than
        // repeating the current one.
        c.unit->selected = !c.on;
        c.unit->SetSelected(c.on);
        EXPECT_EQ(carried.putBack, c.putBack) << c.what;
        EXPECT_EQ(c.unit->selected, c.on) << c.what;
    }
    carried.ClearCarriedItem();
    SetUiMainWindow(nullptr);
    shown->SetSelected(0);  // no main window: nothing to put back
    view->firstSelected = nullptr;
}

TEST_F(UnitTest, AWorldHeroIsCopiedWithItsWornItems) {
    Humanoid hero;
    hero.subtype = 34;  // a female fighter's picture
    hero.hitPoints = 40;
    hero.maxHitPoints = 55;
    hero.type = 1002;
    auto wear = [](Item* item, uint16_t code, int changedMark) {
        item->identity = code;
        item->fileNumber = changedMark;
        return item;
    };
    hero.weapon = static_cast<Weapon*>(wear(new Weapon, 0x0103, 1));
    hero.shield = static_cast<Shield*>(wear(new Shield, 0x0201, 0));
    hero.equipment[8] = static_cast<Armor*>(wear(new Armor, 0x1307, 0));  // body armour, slot 7
    hero.equipment[4] = static_cast<Armor*>(wear(new Armor, 0, 0));       // reads back as nothing
    // The copy keeps only the sum of these: 10 + 20 + 30 + 40 + 50 = 150.
    for (int i = 1; i <= 5; ++i) hero.skillExperience[size_t(i)] = 10 * i;

    CUnit u;
    u.view = view.get();
    // The hero wears nothing that lands in slot 5, so the copy has to empty it; the null check
    // below includes this slot.
    u.equipment[5] = new CClientItem(9);  // from an earlier copy
    u.SetFromServerUnit(hero);
    EXPECT_EQ(u.pictureFlags & (kPicHero | kPicFemale | kPicCaster), kPicHero | kPicFemale);
    EXPECT_EQ(u.hitPoints, 40);
    EXPECT_EQ(u.maxHitPoints, 55);
    EXPECT_EQ(u.unitType, 1002);
    EXPECT_EQ(u.experienceSum, 150);
    const std::pair<int, uint16_t> worn[] = {{0, 0x0103}, {1, 0x0201}, {7, 0x1307}};
    for (auto [slot, code] : worn) {
        ASSERT_NE(u.equipment[size_t(slot)], nullptr) << slot;
        EXPECT_EQ(u.equipment[size_t(slot)]->code, code) << slot;
        EXPECT_EQ(u.equipment[size_t(slot)]->containerKind, 1) << slot;
    }
    for (int slot : {2, 3, 4, 5, 6, 8, 9, 10, 11}) EXPECT_EQ(u.equipment[size_t(slot)], nullptr) << slot;
    EXPECT_EQ(u.armourMaterial, 1);  // the body armour's group chose the folder
    // Copying is no report: the world items keep their changed marks.
    EXPECT_EQ(hero.weapon->fileNumber, 1);
}
