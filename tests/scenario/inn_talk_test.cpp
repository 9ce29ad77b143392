// The inn's talk list and what each kind of talk does to the campaign.
#include <cstring>
#include <sstream>

#include "scenario_fixture.h"

namespace scenario_test {
namespace {

// Checks which talk codes the inn lists for a given campaign state and what each code changes when
// it is passed to ScenarioTalkTo. Both tables describe state as "index=value" pairs, which this
// helper writes into the library after a new game has cleared the previous row. The list tests
// then enter a town and read the codes in order. The talk tests compare snapshots from before and
// after the call, so unexpected changes show up as well.
void SetVars(const std::string& pairs) {
    std::istringstream in(pairs);
    std::string pair;
    while (in >> pair) {
        const auto eq = pair.find('=');
        Api().ScenarioSetVar(std::stoi(pair.substr(0, eq)), std::stoi(pair.substr(eq + 1)));
    }
}

struct InnCase {
    const char* name;
    const char* vars;
    int32_t town;
    std::vector<TalkCode> codes;
};

// Chapter talks come first, then the two people, then quests by number. A quest is listed only if
// 551 + its number holds the current town and its state is 1 or 2. Quest 4 with state 1 and its
// taken mark gives 0x10000000 + 4 + 0x80000000 = 0x90000004; with state 2 it gives 0xA0000004.
TEST(InnTalkList, ByChapterTownAndQuestState) {
    const InnCase cases[] = {
        {"chapter 20, quest 4 open here and taken", "768=20 535=1 555=2 515=1", 2,
         {0x30140016, 0x000B083C, 0x000C0836, 0x90000004}},
        {"chapter 30, a done quest here, an open one elsewhere", "768=30 532=2 552=1 533=1 553=2", 1,
         {0x301E07D3, 0x001507D6, 0x001607D4, 0x20000001}},
        {"chapter 40 has no chapter talks; a quest not offered is not listed", "768=40 537=1 557=2 558=2", 2,
         {0x10000006}},
        {"chapter 70 in town 3 with both people waiting", "768=70 774=1 770=1 534=1 554=3 514=1 535=2 555=3 515=1 536=3 556=3",
         3, {0x004F0005, 0x004E02A3, 0x90000003, 0xA0000004}},
        {"chapter 60 is not yet late enough for the people", "768=60 774=1 770=1", 3, {}},
        {"the people talk only in town 3", "768=70 774=1 770=1", 2, {}},
        {"the people after their talks", "768=80 774=2 770=2", 3, {}},
        {"a taken flag below 1 is no mark", "768=50 538=1 558=3 518=-1", 3, {0x10000007}},
    };
    for (const InnCase& c : cases) {
        SCOPED_TRACE(c.name);
        Api().ScenarioNewGame();
        SetVars(c.vars);
        // Entering clears 752 to 767 only, so the variables of the row survive it.
        Enter(SCENARIO_LOCATION_TOWN, c.town);
        EXPECT_EQ(InnCodes(), c.codes);
    }
}

TEST(InnTalkList, TheLongestListFitsTheInnsRoom) {
    Api().ScenarioNewGame();
    Api().ScenarioSetVar(768, 20);
    std::vector<TalkCode> expected = {0x30140016, 0x000B083C, 0x000C0836};
    for (int q = 1; q <= 20; ++q) {
        // Odd quests get state 2 and even ones state 1: quest 1 is expected as 0x20000001, quest 2
        // as 0x10000002. With the three chapter talks the list has 23 codes.
        Api().ScenarioSetVar(531 + q, 1 + q % 2);
        Api().ScenarioSetVar(551 + q, 2);
        expected.push_back(TalkCode(q) + (q % 2 ? 0x20000000u : 0x10000000u));
    }
    Enter(SCENARIO_LOCATION_TOWN, 2);
    EXPECT_EQ(InnCodes(), expected);
}

TEST(InnTalkList, EmptyWithoutACurrentLocation) {
    Api().ScenarioNewGame();
    Api().ScenarioSetVar(768, 20);
    Leave();
    EXPECT_TRUE(InnCodes().empty());
}

// The changes column has to be complete, since a variable that moves without being named there
// fails the row.
struct TalkCase {
    const char* name;
    const char* setup;   // variables set after a new game
    TalkCode code;
    const char* changes; // every variable that must change, with its new value
    int32_t result;
    const char* open;    // the available list afterwards
    uint32_t town3Row3MaskAdded;
};

// In an offer such as 0x301E0016 the leading 3 is the kind, 0x1E is mission 30 and 0x16 is the 22
// that opens quest 2. The taken mark of a quest is at 511 + its number, so 21 would hit 532, the
// state of quest 1, and must be refused.
TEST(TalkTo, EachKindOfCode) {
    const TalkCase cases[] = {
        {"taking an open quest", "", 0x10000003, "514=1", 1, "M10", 0},
        {"giving it back", "514=1", 0x10000003, "514=0", 0, "M10", 0},
        {"the taken mark is not part of the quest", "", 0x90000003, "514=1", 1, "M10", 0},
        {"a flag above 1 counts as taken", "514=5", 0x10000003, "514=0", 0, "M10", 0},
        {"quest 0 is no quest", "", 0x10000000, "", 0, "M10", 0},
        {"quest 21 would be quest 1's state", "", 0x10000015, "", 0, "M10", 0},
        {"quest 65535 would be far outside", "", 0x1000FFFF, "", 0, "M10", 0},
        {"a done quest's code does nothing", "534=2", 0x20000003, "", 0, "M10", 0},
        {"the chapter-20 offer", "768=20", 0x30140016, "", 0, "M10 M20", 0},
        {"the chapter-30 offer", "768=30", 0x301E07D3, "", 0, "M10 M30", 0},
        {"an offer of 30 with b 22 opens quest 2 in town 2", "", 0x301E0016, "533=1 553=2", 0, "M10 M30", 0},
        {"an offer of 10 marks it, and 10 is open already", "", 0x300A0000, "769=1", 0, "M10", 0},
        {"an offer of a mission no inn offers", "", 0x30280016, "", 0, "M10", 0},
        {"the person with b 5", "", 0x004F0005, "536=1 556=3 774=2", 0, "M10", 0},
        {"the person 78 with b 675", "", 0x004E02A3, "770=2", 0, "M10", 0x00080000},
        {"b 675 from anybody else", "", 0x000102A3, "", 0, "M10", 0},
        {"a plain speech", "", 0x000B083C, "", 0, "M10", 0},
        {"kind 4", "", 0x40000003, "", 0, "M10", 0},
        {"kind 5", "", 0x50140016, "", 0, "M10", 0},
        {"kind 6", "", 0x60000005, "", 0, "M10", 0},
        {"kind 7", "", 0x704E02A3, "", 0, "M10", 0},
    };
    for (const TalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        Api().ScenarioNewGame();
        SetVars(c.setup);
        // Taken after the setup, so that the variables written there do not count as changes.
        const Snapshot before = TakeSnapshot();
        EXPECT_EQ(Api().ScenarioTalkTo(c.code), c.result);
        Snapshot after = TakeSnapshot();
        EXPECT_EQ(OpenList(), c.open);

        ExpectVars(after, c.changes);
        // The variables named in the row are put back to their old values, after which the whole
        // arrays must match.
        std::istringstream in(c.changes);
        std::string pair;
        while (in >> pair) {
            const size_t index = size_t(std::stoi(pair.substr(0, pair.find('='))));
            after.vars[index] = before.vars[index];
        }
        EXPECT_EQ(after.vars, before.vars) << "a variable changed that should not";

        // The bits are added with OR: in the main chain the same talk turns 2BC042F0 into
        // 2BC842F0. The mask is then restored so that memcmp can cover all shelves.
        EXPECT_EQ(uint32_t(after.shelves[3][3].categoryMask), uint32_t(before.shelves[3][3].categoryMask) | c.town3Row3MaskAdded);
        after.shelves[3][3].categoryMask = before.shelves[3][3].categoryMask;
        EXPECT_EQ(std::memcmp(after.shelves, before.shelves, sizeof after.shelves), 0) << "a shelf changed";
    }
}

TEST(TalkTo, OfferingTwiceOpensOnce) {
    Api().ScenarioNewGame();
    Api().ScenarioTalkTo(0x30140016);
    Api().ScenarioTalkTo(0x30140016);
    // The second offer must not append mission 20 again; the new entry follows mission 10, at
    // index 1.
    EXPECT_EQ(OpenList(), "M10 M20");
    const ScenarioLocationList* open = Api().ScenarioGetAvailableLocations();
    EXPECT_EQ(open->items[1]->position.left, 210);
    EXPECT_EQ(open->items[1]->position.top, 260);
}

}  // namespace
}  // namespace scenario_test
