// Campaigns played as tables of calls through the bound library, each row
// followed by the state it must leave behind.
#include "scenario_fixture.h"

namespace scenario_test {
namespace {

// Drives the campaign through sequences of calls and compares the resulting state with text
// descriptions of the open locations, variables, finished missions and shop shelves. Each Op
// stands for one call into the library, and Play runs a table of them, taking a snapshot after
// every step. The library keeps one campaign state between calls, so each test begins with a new
// game and the order of its steps matters. The two long tables follow different mission orders,
// while the shorter tests pin single rules of entering, leaving and settling quests.
enum class Op { NewGame, Enter, Leave, Talk, Set };
// Means the film is not checked. It has to differ from -1, which is a real expectation: Leave gave
// no film.
constexpr int kAnyFilm = -99;
constexpr int32_t T = SCENARIO_LOCATION_TOWN;
constexpr int32_t M = SCENARIO_LOCATION_MISSION;

// A null text means the step makes no claim about that part of the state, while an empty one
// demands that nothing be listed. Designated initialisers must follow the declaration order, so a
// new field's place here decides where rows may name it.
struct Step {
    Op op;
    // Wide enough to hold a talk code with its top bit set, such as 0x90000003, without narrowing.
    int64_t a = 0;  // Enter: type; Talk: code; Set: index
    int32_t b = 0;  // Enter: id; Set: value
    int film = kAnyFilm;
    const char* open = nullptr;   // the available list
    const char* vars = nullptr;   // every non-zero variable of 768-781
    const char* done = nullptr;   // missions with 896 + id set
    const char* town2 = nullptr;  // price limits and category masks
    const char* town3 = nullptr;
    const char* check = nullptr;  // further "index=value" pairs
};

// Failures do not stop the run, and state carries over from row to row, so after a first mismatch
// later steps may fail only as a consequence.
void Play(const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1));
        int film = kAnyFilm;
        switch (s.op) {
        case Op::NewGame: Api().ScenarioNewGame(); break;
        case Op::Enter: Enter(int32_t(s.a), s.b); break;
        case Op::Leave: film = Leave(); break;
        case Op::Talk: Api().ScenarioTalkTo(TalkCode(s.a)); break;
        case Op::Set: Api().ScenarioSetVar(int32_t(s.a), s.b); break;
        }
        // One snapshot serves all the checks of the step except the open list, which OpenList asks
        // for itself. Nothing between here and the end of the step may change the campaign.
        const Snapshot snap = TakeSnapshot();
        // Only Leave fills in film; a row that expects a film on another operation would compare
        // against -99 and fail.
        if (s.film != kAnyFilm) {
            EXPECT_EQ(film, s.film);
        }
        if (s.open) {
            EXPECT_EQ(OpenList(), s.open);
        }
        if (s.vars) {
            EXPECT_EQ(NonZeroVars(snap, 768, 781), s.vars);
        }
        if (s.done) {
            EXPECT_EQ(DoneMissions(snap), s.done);
        }
        if (s.town2) {
            EXPECT_EQ(Shelves(snap, 2), s.town2);
        }
        if (s.town3) {
            EXPECT_EQ(Shelves(snap, 3), s.town3);
        }
        if (s.check) ExpectVars(snap, s.check);
    }
}

// Leaving a main mission adds 10 to the chapter in variable 768: 10 becomes 20 after mission 10,
// and 120 is reached after mission 110. Side mission 31 adds nothing. The upper price limit climbs
// with the chapter, from 3000 at 20 to 10000000 at 110, and then stays. Missions 40 and 70 are
// entered although the open list before them does not show them, and they still count.
TEST(CampaignPath, MainChainWith70Before80AndTheFirstFinalFilm) {
    // Quest 3 can be followed through the rows by its state in 534, its town in 554 and its taken
    // mark in 514. Leaving mission 50 gives 534=1 and 554=3, the talk 0x10000003 sets 514=1, and
    // leaving mission 80 turns this into 534=2 with 514 back at 0. The same leave returns film 3,
    // since 777 from mission 70 and 778 from mission 80 are now both 1. Mission 110 ends with film
    // 4 because 779 is still 0.
    Play({
        {.op = Op::NewGame, .open = "M10", .vars = "768=10", .done = "",
         .town2 = "0..3000 1383D305 2BC3D304 04000000 10438305"},
        {.op = Op::Leave, .film = -1, .open = "T2", .vars = "768=20", .done = "10",
         .town2 = "0..3000 1383D305 2BC3D304 04000000 10438305"},
        {.op = Op::Enter, .a = T, .b = 2},
        {.op = Op::Talk, .a = 0x30140016, .open = "T2 M20", .check = "533=0 553=0"},
        {.op = Op::Talk, .a = 0x30140016, .open = "T2 M20"},
        {.op = Op::Leave, .film = -1, .open = "T2 M20", .vars = "768=20"},
        {.op = Op::Enter, .a = M, .b = 20},
        {.op = Op::Leave, .film = -1, .open = "T2", .vars = "768=30", .done = "10 20",
         .town2 = "0..10000 1383D305 2BC3D304 04000000 10438305"},
        {.op = Op::Enter, .a = T, .b = 2},
        {.op = Op::Talk, .a = 0x301E07D3, .open = "T2 M30"},
        {.op = Op::Leave, .film = -1, .open = "T2 M30"},
        {.op = Op::Enter, .a = M, .b = 30},
        {.op = Op::Leave, .film = -1, .open = "T2", .vars = "768=40", .done = "10 20 30",
         .town2 = "0..20000 1383D305 2BC3D304 04000000 10438305"},
        // A side mission opens 32 and leaves the chapter alone.
        {.op = Op::Enter, .a = M, .b = 31},
        {.op = Op::Leave, .film = -1, .open = "T2 M32", .vars = "768=40", .done = "10 20 30 31",
         .town2 = "0..20000 1383D305 2BC3D304 04000000 10438305"},
        {.op = Op::Enter, .a = M, .b = 40},
        {.op = Op::Leave, .film = -1, .open = "T2 M32 M50 M60", .vars = "768=50 773=23", .done = "10 20 30 31 40",
         .town2 = "0..50000 1387D26C 2BC7D324 04000000 10478264"},
        {.op = Op::Enter, .a = M, .b = 50},
        {.op = Op::Set, .a = 780, .b = 1},
        {.op = Op::Leave, .film = -1, .open = "T2 M32 M60 T3 M52", .vars = "768=60 771=1 780=1",
         .town2 = "0..120000 1387D26C 2BC7D324 04000000 10478264",
         .town3 = "499..120000 13C7D318 2BC7D318 04000000 2BC042F0", .check = "534=1 554=3"},
        {.op = Op::Enter, .a = M, .b = 60},
        {.op = Op::Leave, .film = -1, .open = "T2 M32 T3 M52 M80", .vars = "768=70 771=1 774=1 780=1",
         .town2 = "0..250000 1387D268 2BC7D268 04000000 10478260",
         .town3 = "499..250000 13C7D318 2BC7D318 04000000 2BC042F0", .check = "537=1 557=2"},
        {.op = Op::Enter, .a = M, .b = 70},
        {.op = Op::Leave, .film = -1, .open = "T2 M32 T3 M52 M80", .vars = "768=80 770=1 771=1 774=1 777=1 780=1",
         .town2 = "0..500000 1387D268 2BC7D268 04000000 10478260",
         .town3 = "499..500000 13C7D318 2BC7D318 04000000 2BC042F0", .check = "535=1 555=3"},
        // Town 3's two people, then quest 3 taken before the next mission.
        {.op = Op::Enter, .a = T, .b = 3},
        {.op = Op::Talk, .a = 0x004E02A3, .vars = "768=80 770=2 771=1 774=1 777=1 780=1",
         .town3 = "499..500000 13C7D318 2BC7D318 04000000 2BC842F0"},
        {.op = Op::Talk, .a = 0x004F0005, .vars = "768=80 770=2 771=1 774=2 777=1 780=1", .check = "536=1 556=3"},
        {.op = Op::Talk, .a = 0x10000003, .check = "514=1"},
        {.op = Op::Leave, .film = -1, .open = "T2 M32 T3 M52 M80"},
        {.op = Op::Enter, .a = M, .b = 80},
        {.op = Op::Leave, .film = 3, .open = "T2 M32 T3 M52", .vars = "768=90 770=2 771=1 774=2 777=1 778=1 780=1",
         .town2 = "12000..1000000 138742E0 2BC742E0 04000000 104702E0",
         .town3 = "499..1000000 13C7D318 2BC7D318 04000000 2BC842F0",
         .check = "514=0 533=0 534=2 535=1 536=1 537=1"},
        {.op = Op::Enter, .a = M, .b = 90},
        {.op = Op::Leave, .film = -1, .vars = "768=100 770=2 771=1 774=2 777=1 778=1 780=1",
         .town2 = "40000..4000000 138762C0 2BC762C0 04000000 104722C0",
         .town3 = "499..4000000 13C7D318 2BC7D318 04000000 2BC842F0"},
        {.op = Op::Enter, .a = M, .b = 100},
        {.op = Op::Leave, .film = -1, .vars = "768=110 770=2 771=1 774=2 777=1 778=1 780=1",
         .town2 = "40000..10000000 138762C0 2BC762C0 04000000 104722C0",
         .town3 = "499..10000000 13C7D318 2BC7D318 04000000 2BC842F0", .check = "538=1 558=2"},
        {.op = Op::Enter, .a = M, .b = 110},
        {.op = Op::Leave, .film = 4, .open = "T2 M32 T3 M52", .vars = "768=120 770=2 771=1 774=2 777=1 778=1 780=1",
         .done = "10 20 30 31 40 50 60 70 80 90 100 110",
         .town2 = "40000..10000000 138762C0 2BC762C0 04000000 104722C0",
         .town3 = "499..10000000 13C7D318 2BC7D318 04000000 2BC842F0"},
    });
}

// The chapter counts main missions left and does not copy their numbers: leaving 30, 80 and 70
// takes it from 20 to 30, 40 and 50, and leaving 70 again makes it 60. The shelf masks follow
// mission 80 instead, so town 2 has the same masks here at chapter 40 as in the main chain at
// chapter 90.
TEST(CampaignPath, OpenAllThen80Before70AndTheOtherFinalFilm) {
    // Setting 775 is a request that the next Leave carries out and clears, which is why 775 is
    // absent from the expected variables. With 779 set before mission 110 is left, the last film
    // is 5 instead of 4.
    Play({
        {.op = Op::NewGame},
        {.op = Op::Set, .a = 775, .b = 1},
        {.op = Op::Leave, .film = -1,
         .open = "T2 T3 M21 M30 M31 M32 M40 M41 M42 M43 M50 M51 M52 M53 M60 M61 M62 M70 M71 M72 M73 M80 M81 M82 "
                 "M83 M90 M91 M92 M100 M101 M102 M103 M110",
         .vars = "768=20", .done = "10"},
        {.op = Op::Enter, .a = M, .b = 30},
        {.op = Op::Leave, .film = -1,
         .open = "T2 T3 M21 M31 M32 M40 M41 M42 M43 M50 M51 M52 M53 M60 M61 M62 M70 M71 M72 M73 M80 M81 M82 "
                 "M83 M90 M91 M92 M100 M101 M102 M103 M110",
         .vars = "768=30", .done = "10 30", .town2 = "0..10000 1383D305 2BC3D304 04000000 10438305"},
        {.op = Op::Enter, .a = M, .b = 80},
        {.op = Op::Leave, .film = -1,
         .open = "T2 T3 M21 M31 M32 M40 M41 M42 M43 M50 M51 M52 M53 M60 M61 M62 M70 M71 M72 M73 M81 M82 "
                 "M83 M90 M91 M92 M100 M101 M102 M103 M110",
         .vars = "768=40 778=1", .town2 = "0..20000 138742E0 2BC742E0 04000000 104702E0"},
        {.op = Op::Enter, .a = M, .b = 70},
        {.op = Op::Leave, .film = 3,
         .open = "T2 T3 M21 M31 M32 M40 M41 M42 M43 M50 M51 M52 M53 M60 M61 M62 M71 M72 M73 M81 M82 "
                 "M83 M90 M91 M92 M100 M101 M102 M103 M110",
         .vars = "768=50 770=1 777=1 778=1", .check = "535=1 555=3"},
        // A second request reopens everything but the mission being left.
        {.op = Op::Enter, .a = M, .b = 21},
        {.op = Op::Set, .a = 775, .b = 1},
        {.op = Op::Leave, .film = -1,
         .open = "T2 T3 M30 M31 M32 M40 M41 M42 M43 M50 M51 M52 M53 M60 M61 M62 M70 M71 M72 M73 M80 M81 M82 "
                 "M83 M90 M91 M92 M100 M101 M102 M103 M110",
         .vars = "768=50 770=1 777=1 778=1", .done = "10 21 30 70 80",
         .town2 = "0..50000 138742E0 2BC742E0 04000000 104702E0"},
        // The film follows only the first time both halves are done.
        {.op = Op::Enter, .a = M, .b = 70},
        {.op = Op::Leave, .film = -1, .vars = "768=60 770=1 777=1 778=1"},
        {.op = Op::Enter, .a = M, .b = 110},
        {.op = Op::Set, .a = 779, .b = 1},
        {.op = Op::Leave, .film = 5,
         .open = "T2 T3 M30 M31 M32 M40 M41 M42 M43 M50 M51 M52 M53 M60 M61 M62 M71 M72 M73 M80 M81 M82 "
                 "M83 M90 M91 M92 M100 M101 M102 M103",
         .vars = "768=70 770=1 777=1 778=1 779=1"},
    });
}

TEST(CampaignPath, NewGameStartsInsideTheSecondRecordOfMission10) {
    // A leftover value from before the new game; the full-range check below expects 768 alone to
    // be non-zero, so this one must be wiped.
    Api().ScenarioSetVar(760, 7);
    Api().ScenarioNewGame();
    const CScenarioLocation* here = Api().ScenarioGetCurrentLocation();
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(here->type, SCENARIO_LOCATION_MISSION);
    EXPECT_EQ(here->id, 10);
    EXPECT_EQ(here->position.left, 380);
    EXPECT_EQ(here->position.top, 364);
    EXPECT_EQ(here->position.right, 380);
    EXPECT_EQ(here->position.bottom, 364);
    const ScenarioLocationList* open = Api().ScenarioGetAvailableLocations();
    ASSERT_EQ(open->count, 1);
    EXPECT_EQ(open->items[0], here);
    EXPECT_EQ(Describe(Api().ScenarioGetAllLocations()), "T2 M10 M20 M30");
    EXPECT_EQ(NonZeroVars(TakeSnapshot(), 0, SCENARIO_VAR_COUNT - 1), "768=10");
    // No town has number 0, yet the answer turns to 1 once town 2 is open, while town 3 still
    // gives 0.
    EXPECT_EQ(Api().ScenarioIsTownAvailable(0), 0);
    EXPECT_EQ(Api().ScenarioIsMissionAvailable(10), 1);
    EXPECT_EQ(Api().ScenarioIsMissionAvailable(20), 0);
    Leave();
    EXPECT_EQ(Api().ScenarioIsTownAvailable(0), 1);
    EXPECT_EQ(Api().ScenarioIsTownAvailable(2), 1);
    EXPECT_EQ(Api().ScenarioIsTownAvailable(3), 0);
}

TEST(CampaignPath, ShelfCountsAndStackBoundsOfTheThreeTowns) {
    struct Row {
        int town;
        int32_t count[4], stackBound[4];
    };
    Api().ScenarioNewGame();
    // In the main chain town 3 first opens when mission 50 is left, so the snapshot is taken after
    // the same step.
    Enter(M, 50);
    Leave();
    const Snapshot s = TakeSnapshot();
    // The row order is not the same in all towns: the second row of 100 is at index 1 in town 1
    // but at index 3 in towns 2 and 3. A count of 100 goes with a stack bound of 2, and 20 with 1.
    for (const Row& r : {Row{1, {100, 100, 20, 20}, {2, 2, 1, 1}}, Row{2, {100, 20, 20, 100}, {2, 1, 1, 2}},
                         Row{3, {100, 20, 20, 100}, {2, 1, 1, 2}}}) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(s.shelves[r.town][i].count, r.count[i]) << "town " << r.town << " row " << i;
            EXPECT_EQ(s.shelves[r.town][i].stackBound, r.stackBound[i]) << "town " << r.town << " row " << i;
        }
    }
    EXPECT_EQ(Shelves(s, 1), "0..1500 1381CC03 10418103 28018100 04000000");
}

TEST(CampaignPath, MissionLocalVariablesClearOnEveryEntry) {
    Api().ScenarioNewGame();
    // The range overlaps both ends of the cleared block. Entering wipes 752 to 767, even for a
    // town, so 750, 751, 768 and 769 must survive.
    for (int i = 750; i <= 769; ++i) Api().ScenarioSetVar(i, 1);
    Enter(T, 2);
    const Snapshot s = TakeSnapshot();
    EXPECT_EQ(NonZeroVars(s, 750, 769), "750=1 751=1 768=1 769=1");
}

TEST(CampaignPath, LeavingWithNothingCurrentOnlyResetsTheFilm) {
    Api().ScenarioNewGame();
    Leave();
    const std::vector<uint8_t> before = SaveBlock();
    EXPECT_EQ(Leave(), -1);
    EXPECT_EQ(SaveBlock(), before);
    // A null argument is accepted, and the return value is 0 when there is no location to leave.
    EXPECT_EQ(Api().ScenarioLeaveLocation(nullptr), 0);
}

TEST(CampaignPath, Town1IsClosedWhenLeftAndOtherTownsStayOpen) {
    Api().ScenarioNewGame();
    Leave();
    Enter(T, 2);
    EXPECT_EQ(Leave(), -1);
    EXPECT_EQ(OpenList(), "T2");
    EXPECT_EQ(Api().ScenarioGetCurrentLocation(), nullptr);
    // Town 1 is not on the open list, but it can be entered and becomes current. The list after
    // leaving must be unchanged.
    Enter(T, 1);
    ASSERT_NE(Api().ScenarioGetCurrentLocation(), nullptr);
    EXPECT_EQ(Api().ScenarioGetCurrentLocation()->id, 1);
    EXPECT_EQ(Leave(), -1);
    EXPECT_EQ(OpenList(), "T2");
    // 906 is 896 + 10, the done mark of mission 10; visits to towns leave no mark in this range.
    EXPECT_EQ(NonZeroVars(TakeSnapshot(), 768, 1023), "768=20 906=1");
}

TEST(CampaignPath, QuestsSettleWhenAMissionIsLeft) {
    Api().ScenarioNewGame();
    // Quest 1 offered and taken, quest 2 offered only, quest 3 never offered
    // but flagged, quest 4 done earlier and not taken again: it is offered anew.
    for (const char* pair : {"532=1", "512=1", "533=1", "514=1", "535=2"}) {
        // The fixed offsets need a three-digit index with the equals sign at position 3.
        const std::string p(pair);
        Api().ScenarioSetVar(std::stoi(p.substr(0, 3)), std::stoi(p.substr(4)));
    }
    Leave();
    // Quest 1 goes from 1 to 2 because 512 was set; quest 2 keeps 1 without its mark; quest 3
    // stays 0 although 514 was set; quest 4 drops from 2 to 1. All four taken marks end at 0,
    // whether or not they led to anything.
    ExpectVars(TakeSnapshot(), "532=2 533=1 534=0 535=1 512=0 513=0 514=0 515=0");
}

}  // namespace
}  // namespace scenario_test
