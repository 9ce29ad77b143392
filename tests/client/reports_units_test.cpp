// Unit command and unit change reports, fed as bytes: the command state a
// report leaves, the override lines, damage, and the death stages.
#include "tests/client/reports_fixture.h"

#include <array>
#include <climits>

#include "client/effects/message_log.h"
#include "net/commands.h"

using namespace client_test;

namespace {

// Single reports go into a view, and the unit they name is examined field by field afterwards.
// Command reports fill global message objects directly or through Move, while changes of fields
// are built with Change. Time stands still unless a test advances the clock, so the segments left
// and the phases are those the report itself set. Some tables make a new unit for each row; others
// walk one unit through a sequence, where each expected value builds on the rows before.
class UnitReports : public ReportsTest {};

TEST_F(UnitReports, MovesAndTurnsReplaceTheRunningCommandAndSayWhatWasLost) {
    struct Case {
        const char* what;
        int8_t running;
        int segmentsLeft;
        uint8_t report, direction;
        bool trace;
        int8_t command;
        // Distance still to walk, in 256ths of a cell: direction 6 gives one cell on both axes,
        // direction 0 gives -256 on y. An odd direction such as 3 leads to no neighbouring cell
        // and leaves 0, 0.
        int remainingX, remainingY;
        // Null when the log must stay empty: without trace, and also when the unit was idle or a
        // turn replaces a turn.
        const char* line;
    } cases[] = {
        {"move over a move, traced", kCmdMove, 3, GM_ReportUnitMove, 6, true, kCmdMove, 256, 256,
         "Overriding 'Move' by 'Move'. 3 segments lost."},
        {"the same untraced", kCmdMove, 3, GM_ReportUnitMove, 6, false, kCmdMove, 256, 256, nullptr},
        {"odd code walks on the spot", kCmdIdle, 0, GM_ReportUnitMove, 3, true, kCmdMove, 0, 0, nullptr},
        {"turn over a turn says nothing", kCmdTurn, 2, GM_ReportUnitTurn, 4, true, kCmdTurn, 0, 0, nullptr},
        {"turn over a cast", kCmdCast, 5, GM_ReportUnitTurn, 4, true, kCmdTurn, 0, 0,
         "Overriding 'Cast' by 'Turn'. 5 segments lost."},
        {"move over an unnamed command", kCmdDie, 2, GM_ReportUnitMove, 0, true, kCmdMove, 0, -256,
         "Overriding <Command 6> by 'Move'. 2 segments lost."},
    };
    for (const Case& c : cases) {
        g_bPacketTrace = c.trace;
        view->messageLog->Clear();
        CUnit* u = NewUnit(5);
        u->command = c.running;
        u->segmentsLeft = c.segmentsLeft;
        u->direction = 2;
        Feed(Move(c.report, 5, c.direction, 7));
        EXPECT_EQ(u->command, c.command) << c.what;
        // The 7 is the report's own count; what was left of the old command is not added to it.
        EXPECT_EQ(u->segmentsLeft, 7) << c.what;
        EXPECT_EQ(u->targetDirection, c.direction) << c.what;
        if (c.report == GM_ReportUnitMove) {
            EXPECT_EQ(u->remainingX, c.remainingX) << c.what;
            EXPECT_EQ(u->remainingY, c.remainingY) << c.what;
        } else {
            // With 16 directions to a circle of 256, one direction is 16, so from 2 to 4 is (4 -
            // 2) * 16 = 32. The turn rows must all use direction 4 for this to hold.
            EXPECT_EQ(u->turnAngle, 32) << c.what;
        }
        if (c.line) {
            EXPECT_EQ(LogLines(), std::vector<std::string>{c.line}) << c.what;
        } else {
            EXPECT_TRUE(LogLines().empty()) << c.what;
        }
        view->DeleteObject(5);
    }
}

TEST_F(UnitReports, AttacksStartOnlyOnAnIdleUnitThatCanShowThem) {
    struct Case {
        const char* what;
        int picture, segmentsLeft;
        uint8_t report;
        int8_t command;
        // Where the report is not taken up, this equals the count before it.
        int segmentsAfter;
    } cases[] = {
        {"melee on an idle unit", 70, 0, GM_ReportUnitAttack, kCmdAttack, 3},
        {"melee on a busy unit goes on", 70, 2, GM_ReportUnitAttack, kCmdMove, 2},
        {"a kind without attack phases", 76, 0, GM_ReportUnitAttack, kCmdIdle, 0},
        {"a shot on an idle unit", 70, 0, GM_ReportRangedAttack, kCmdShoot, 3},
        {"a shot on a busy unit", 70, 1, GM_ReportRangedAttack, kCmdMove, 1},
    };
    for (const Case& c : cases) {
        CUnit* u = NewUnit(5, c.picture);
        // Segments left are what makes a unit busy. The row then has a walk running, which an
        // attack may not cut short, unlike the moves and turns above.
        if (c.segmentsLeft) u->command = kCmdMove;
        u->segmentsLeft = c.segmentsLeft;
        if (c.report == GM_ReportUnitAttack) {
            // The segment count sent is 0, yet 3 are expected: the client works out the length of
            // an attack itself.
            Feed(Move(c.report, 5, 4, 0));
        } else {
            g_rangedAttackMessage.command = c.report;
            g_rangedAttackMessage.unitId = 5;
            g_rangedAttackMessage.targetId = 9;
            Feed(g_rangedAttackMessage);
        }
        EXPECT_EQ(u->command, c.command) << c.what;
        EXPECT_EQ(u->segmentsLeft, c.segmentsAfter) << c.what;
        if (c.command == kCmdShoot) {
            EXPECT_EQ(u->targetId, 9) << c.what;
        }
        view->DeleteObject(5);
    }
}

TEST_F(UnitReports, DamageShowsANumberOnlyWhenHitPointsFall) {
    CUnit* u = NewUnit(5, 70, enemy);
    struct Step {
        int16_t hp;
        size_t numbers;
        // The value of the one merged number. From 100 hit points, 60 shows 40, then 50 adds 10
        // and makes 50; the rise to 80 and the repeated 80 leave it there.
        int value;
    } steps[] = {{60, 1, 40}, {50, 1, 50}, {80, 1, 50}, {80, 1, 50}};
    for (const Step& s : steps) {
        g_unitDamagedMessage.command = GM_ReportUnitDamaged;
        g_unitDamagedMessage.unitId = 5;
        g_unitDamagedMessage.hitPoints = s.hp;
        Feed(g_unitDamagedMessage);
        EXPECT_EQ(u->hitPoints, s.hp);
        ASSERT_EQ(view->flyingNumbers.size(), s.numbers);
        EXPECT_EQ(view->flyingNumbers.front()->value, s.value) << "hits in one segment add up";
        EXPECT_EQ(view->flyingNumbers.front()->leftward, 1) << "an enemy's number goes left";
    }
}

// The reports of one segment share one clock read; after the segment's end
// the clock is read again, so a later number is not born in the past.
TEST_F(UnitReports, TheReportsOfASegmentShareOneTime) {
    // Three units, since hits on the same unit within a segment merge into one number and a later
    // hit would have no time of its own to read.
    for (uint16_t id : {5, 6, 7}) NewUnit(id, 70, enemy);
    auto hit = [this](uint16_t id) {
        g_unitDamagedMessage.command = GM_ReportUnitDamaged;
        g_unitDamagedMessage.unitId = id;
        g_unitDamagedMessage.hitPoints = 60;
        Feed(g_unitDamagedMessage);
        return view->flyingNumbers.back()->created;
    };
    const uint32_t start = clock.Milliseconds();
    EXPECT_EQ(hit(5), start);
    // The clock moves on but no new segment was reported, so the time read for the first hit still
    // counts.
    clock.Advance(700);
    EXPECT_EQ(hit(6), start) << "the same segment";
    g_segmentMessage.command = GM_ReportNewSegment;
    g_segmentMessage.value = 3;
    Feed(g_segmentMessage);
    EXPECT_EQ(hit(7), start + 700) << "the next segment";
    EXPECT_EQ(static_cast<CUnit*>(view->FindObject(7))->lastVoiceTime, start + 700) << "its voice at that time";
    // The segment number is global, so it is put back for the tests that follow.
    g_currentSegment = 0;
}

TEST_F(UnitReports, RemovalClearsEveryPointerNamingTheObject) {
    CUnit* u = NewUnit(5);
    u->SetSelected(1);
    // The view keeps firstSelected and selectedCount itself, so this must follow SetSelected.
    // Without it they could be empty from the start and the checks below would prove nothing.
    view->UpdateSelection();
    view->ownHero = u;
    view->hoveredObject = u;
    view->commandMode = 4;
    // The last argument ties the number to the unit, which is why it has to go along with it.
    CFlyingNumberList::AddOrMerge(view->flyingNumbers, CFlyingNumber(3, nullptr, 0, 0, 0, u));
    g_unitPlaceMessage.command = GM_ReportObjectRemoved;
    g_unitPlaceMessage.objectId = 5;
    Feed(g_unitPlaceMessage);
    EXPECT_EQ(view->objects.count(5), 0u);
    EXPECT_EQ(view->ownHero, nullptr);
    EXPECT_EQ(view->hoveredObject, nullptr);
    EXPECT_EQ(view->firstSelected, nullptr);
    EXPECT_EQ(view->selectedCount, 0);
    EXPECT_EQ(view->commandMode, 0);
    EXPECT_TRUE(view->flyingNumbers.empty());
}

// A change report as the server builds it; the calls go in field order, as
// the values follow one another in the order they are added.
struct Change {
    // Every Change writes to the same global message, which the constructor clears, so one must be
    // fed before the next is built. In return m stays valid after a temporary Change is gone, as
    // in Feed(Change(12).Hp(5).m).
    MsgUnitChange& m = g_unitChangeMessage;
    explicit Change(uint16_t id) {
        m.Clear();
        m.unitId = id;
    }
    Change& Hp(int16_t hp) {
        // The cast keeps the bits: -5 travels as 65531 and must be read back as a signed word.
        m.AddWord(0, static_cast<uint16_t>(hp));
        return *this;
    }
    Change& MaxHp(int16_t hp, int16_t mana) {
        m.AddWord(3, static_cast<uint16_t>(hp));
        m.AddWord(3, static_cast<uint16_t>(mana));
        return *this;
    }
    Change& Place(uint8_t dir, uint8_t x, uint8_t y) {
        m.AddByte(4, dir);
        m.AddByte(4, x);
        m.AddByte(4, y);
        return *this;
    }
    Change& Picture(uint8_t picture, uint8_t variant) {
        m.AddByte(5, picture);
        m.AddByte(5, variant);
        return *this;
    }
    Change& Owner(uint8_t id) {
        m.AddByte(6, id);
        return *this;
    }
    Change& Experience(std::array<int32_t, 5> values) {
        // Unlike the values above that share a field number, these take five fields of their own,
        // 8 to 12.
        for (int k = 0; k < 5; ++k) m.AddLong(8 + k, static_cast<uint32_t>(values[size_t(k)]));
        return *this;
    }
    Change& Name(const std::string& text) {
        // The field has a fixed 24 bytes: short text is filled up with zeros, and longer text
        // would be cut at 24 without a closing zero.
        for (size_t i = 0; i < 24; ++i) m.AddByte(31, i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
        return *this;
    }
};

// Each mask width comes as its own command; each must reach the change
// report and read its field from where the first run ends.
TEST_F(UnitReports, EveryMaskWidthReachesTheChangeReport) {
    struct Case {
        // The highest field added decides the width: 6 fits a mask of 8 bits, 8 needs 16, 16 needs
        // 24, and 24 needs all 32.
        uint8_t command;
        void (*add)(MsgUnitChange&);
        bool (*applied)(const CUnit&);
    } cases[] = {
        {GM_ReportUnitChange8, [](MsgUnitChange& m) { m.AddByte(6, 2); },
         [](const CUnit& u) { return u.owner && u.owner->id == 2; }},
        {GM_ReportUnitChange16, [](MsgUnitChange& m) { m.AddLong(8, 4000); },
         [](const CUnit& u) { return u.experience[0] == 4000 && u.experienceSum == 4000; }},
        {GM_ReportUnitChange24, [](MsgUnitChange& m) { m.AddWord(16, 37); },
         [](const CUnit& u) { return u.armour == 37; }},
        {GM_ReportUnitChange,
         [](MsgUnitChange& m) {
             for (uint8_t v : {9, 8, 7, 6, 5}) m.AddByte(24, v);
         },
         [](const CUnit& u) { return u.resistances == std::array<uint8_t, 5>{9, 8, 7, 6, 5}; }},
    };
    for (const Case& c : cases) {
        CUnit* u = NewUnit(12);
        Change change(12);
        // Field 4 goes in first, because the row's own field is 6 or higher and has to follow it.
        // It lets each row check that the first run was read as well.
        change.Place(3, 30, 31);
        c.add(change.m);
        EXPECT_EQ(Decode(change.m)->command, c.command);
        Feed(change.m);
        EXPECT_TRUE(c.applied(*u)) << int(c.command);
        EXPECT_EQ(u->x, 30 * 256 + 128) << int(c.command);
        EXPECT_EQ(u->direction, 3) << int(c.command);
        view->DeleteObject(12);
    }
}

// Hidden and shown reports flip a unit's flag; a building state sets a
// building's hit points. Neither touches an object of the other class.
TEST_F(UnitReports, HiddenShownAndBuildingStates) {
    CUnit* u = NewUnit(12);
    auto* tower = Add(new CGameObject, 13);
    g_objectIdMessage.objectId = 12;
    // Hidden comes first, so that the shown report has a set flag to clear.
    for (const auto& [command, hidden] : {std::pair{GM_ReportUnitHidden, true}, std::pair{GM_ReportUnitShown, false}}) {
        g_objectIdMessage.command = command;
        Feed(g_objectIdMessage);
        EXPECT_EQ((u->pictureFlags & kPicHidden) != 0, hidden) << int(command);
    }
    g_objectIdMessage.objectId = 13;
    g_objectIdMessage.command = GM_ReportUnitHidden;
    Feed(g_objectIdMessage);
    g_buildingStateMessage.command = GM_ReportBuildingState;
    g_buildingStateMessage.buildingId = 13;
    g_buildingStateMessage.value = 350;
    Feed(g_buildingStateMessage);
    EXPECT_EQ(tower->hitPoints, 350);
    EXPECT_EQ(tower->dirty, 1);
}

TEST_F(UnitReports, AFirstReportCreatesTheUnitItsPictureCalls) {
    Feed(Change(12).Hp(30).Place(4, 20, 21).Picture(40, 0).Owner(1).m);
    ASSERT_TRUE(view->objects.count(12));
    EXPECT_FALSE(view->objects[12]->IsKindOf(RUNTIME_CLASS(CAirUnit))) << "a hero picture is a ground unit";
    EXPECT_EQ(view->objects[12]->owner, own);
    EXPECT_EQ(view->objects[12]->x, 20 * 256 + 128);
    Feed(Change(13).Place(0, 20, 20).Picture(75, 0).Owner(2).m);
    ASSERT_TRUE(view->objects.count(13));
    EXPECT_TRUE(view->objects[13]->IsKindOf(RUNTIME_CLASS(CAirUnit)));

    // Without picture or type: ignored below the map ids, made from the
    // last picture for a map unit.
    Feed(Change(14).Hp(5).MaxHp(9, 0).m);
    EXPECT_EQ(view->objects.count(14), 0u);
    // The last picture is the 75 of unit 13, so this feed must stay behind that one.
    Feed(Change(0x6001).Hp(5).MaxHp(9, 0).m);
    ASSERT_TRUE(view->objects.count(0x6001));
    EXPECT_EQ(view->objects[0x6001]->picture, 75);
}

// Five reported experience values are summed without overflowing.
TEST_F(UnitReports, ExperienceSumsStopAtTheEndsOfTheirRange) {
    CUnit* u = NewUnit(12);
    struct Case {
        std::array<int32_t, 5> values;
        int32_t sum;
    };
    // INT32_MAX twice is 4294967294 and is held at 2147483647; INT32_MIN with -1 is held at
    // -2147483648. One unit takes all three reports, so the sum is made anew from each report's
    // values and does not grow from one to the next.
    for (const Case& c : {Case{{1, 2, 3, 4, 5}, 15}, Case{{INT32_MAX, INT32_MAX, 0, 0, 0}, INT32_MAX},
                          Case{{INT32_MIN, -1, 0, 0, 0}, INT32_MIN}}) {
        Feed(Change(12).Experience(c.values).m);
        EXPECT_EQ(u->experienceSum, c.sum) << c.values[0];
    }
}

TEST_F(UnitReports, HitPointsWalkTheDeathStages) {
    CUnit* u = NewUnit(12);
    u->SetSelected(1);
    u->groups = 0x6;
    view->UpdateSelection();
    int stage = -1;
    struct Step {
        int16_t hp;
        int stage;
        int8_t command;
        int segments;
        int phase;
    } steps[] = {
        {5, 0, kCmdIdle, 0, 0},
        {0, 1, kCmdDie, 6, 0},   // the fall: twice the dying kind's phases
        {-5, 1, kCmdDie, 4, 2},  // replays its last four segments
        {-11, 2, kCmdDie, 4, 2},
    };
    // The steps run on one unit with no segment passing between them, so each row depends on the
    // stage and command the earlier rows left.
    for (const Step& s : steps) {
        Feed(Change(12).Hp(s.hp).m);
        // Asserted before u is read, as the pointer would no longer be good if the unit had been
        // removed too early.
        ASSERT_TRUE(view->objects.count(12));
        stage = u->deathStage;
        EXPECT_EQ(stage, s.stage) << s.hp;
        EXPECT_EQ(u->command, s.command) << s.hp;
        EXPECT_EQ(u->segmentsLeft, s.segments) << s.hp;
        EXPECT_EQ(u->phase, s.phase) << s.hp;
    }
    EXPECT_EQ(u->groups, 0u) << "stage 2 leaves the control groups";
    EXPECT_EQ(u->selected, 0);
    EXPECT_EQ(view->selectedCount, 0);
    Feed(Change(12).Hp(-700).m);
    EXPECT_EQ(view->objects.count(12), 0u) << "stage 5 removes the unit";
}

// The campaign's score counts the fall of hostile players' units, once each.
TEST_F(UnitReports, AFallenHostileUnitCountsOneKillAndAFriendNone) {
    int kills = 0;
    g_reportHooks.addKill = [&] { ++kills; };
    auto* foe = new CPlayer(CPlayer::CPlayerIdName(2, 3));
    auto* friendly = new CPlayer(CPlayer::CPlayerIdName(3, 4));
    view->players.push_back(foe);
    view->players.push_back(friendly);
    // The list is indexed by player id: 2 is foe's, while friendly's 3 gets no hostile mark.
    own->relations[2] = CPlayer::kHostile;
    NewUnit(12, 70, foe);
    NewUnit(13, 70, friendly);
    NewUnit(14, 70, own);
    // Nine reports, three for each unit. Only the one that takes unit 12 to stage 1 counts; its
    // later stages and units 13 and 14 add nothing.
    for (uint16_t id : {12, 13, 14})
        for (int16_t hp : {0, -11, -25})  // down to stage 1, then 2, then 3
            Feed(Change(id).Hp(hp).m);
    EXPECT_EQ(kills, 1);
}

TEST_F(UnitReports, NamesAndFirstRunOnlyMasks) {
    NewUnit(12);
    Feed(Change(12).Name("abc|defg").m);
    EXPECT_EQ(view->objects[12]->name, "abc");
    EXPECT_EQ(view->objects[12]->clanName, "defg");
    // Without a bar there is no clan, and the defg of the report before must not linger. Of the
    // sixteen letters the name keeps eleven.
    Feed(Change(12).Name("abcdefghijklmnop").m);
    EXPECT_EQ(view->objects[12]->name, "abcdefghijk");
    EXPECT_EQ(view->objects[12]->clanName, "");

    // A one-byte mask carries the first run only.
    Change c(12);
    // Fields 0 and 6 are both below 8, which keeps the mask at one byte.
    c.Hp(44).Owner(2);
    EXPECT_EQ(Decode(c.m)->command, GM_ReportUnitChange8);
    Feed(c.m);
    EXPECT_EQ(view->objects[12]->hitPoints, 44);
    EXPECT_EQ(view->objects[12]->owner, enemy);
}

}  // namespace
