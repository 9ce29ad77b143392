// The mission script's turn on a hand-built world: each check kind's value,
// each instant kind's change and server calls, and the pattern pass.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/world/demo_rules.h"
#include "tests/worldmap/script_world.h"
#include "world/effect.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/spell_effect.h"

namespace {

using script_test::ScriptWorld;

// The slot the checks under test write to. It starts at kUntouched, which no case expects as a
// real result, so finding 77 afterwards means the check wrote nothing.
constexpr int kSlot = 10;
constexpr int32_t kUntouched = 77;
constexpr uint16_t kItem = 3608 + 5;

// The AI takes the campaign variables as two plain functions, which can't carry state of their
// own, so the table is global. Indices outside 0 to 1023 read as 0 and are ignored on writing.
int32_t g_campaign[1024];
int32_t GetVar(int32_t i) { return i >= 0 && i < 1024 ? g_campaign[i] : 0; }
void SetVar(int32_t i, int32_t v) {
    if (i >= 0 && i < 1024) g_campaign[i] = v;
}

// The two sides with the campaign variables of a table here.
class ScriptScene : public script_test::TwoSides {
public:
    // The base comes first because it provides the AI used below. The table outlives each fixture
    // object, so it is zeroed here, or a variable set by one test would be read by the next.
    void SetUp() override {
        TwoSides::SetUp();
        std::fill(std::begin(g_campaign), std::end(g_campaign), 0);
        ai->SetScenarioVariables(GetVar, SetVar);
    }
    // A script names a group by its owner's id and its number, not by pointer. The group is
    // therefore looked up when the record runs, and a reference can name a group that doesn't
    // exist.
    ScriptGroupRef Ref(const UnitGroup* g) const {
        ScriptGroupRef r;
        r.playerId = g->owner->id;
        r.number = g->number;
        return r;
    }
    // Adds one stack of the given count, making the pack first if the unit has none. Neither the
    // list nor the item is deleted here: the unit holds the one and the list the other.
    static void Give(Unit* u, uint16_t code, int count = 1) {
        if (!u->pack) u->pack = new ItemList;
        auto* item = new Item;
        item->identity = code;
        item->count = static_cast<uint16_t>(count);
        u->pack->Add(item);
    }
    // A unit without a pack and a unit without the item both count as 0, so a caller that cares
    // whether the pack itself still exists has to test that separately.
    static int Pieces(const Unit* u, uint16_t code) {
        const Item* i = u->pack ? u->pack->FindByPackedId(code) : nullptr;
        return i ? i->count : 0;
    }
};

// ------------------------------------------------------------ checks

struct CheckCase {
    // One row of the check table. The parameters fill the first places of the record and the rest
    // keep their defaults; arrange may be null. An expected value of kUntouched says that the
    // check must leave its slot alone.
    const char* name;
    int type;
    std::vector<int32_t> params;
    // Subjects and world changes on top of the scene; unit a is the subject
    // unless the arrangement says otherwise.
    std::function<void(ScriptScene&, ScriptCheck&)> arrange;
    int32_t expected;
};

class CheckKinds : public ScriptScene, public ::testing::WithParamInterface<CheckCase> {};

// Kind and id have to be set together: the id alone doesn't tell whether the second subject is a
// unit or a player.
void Second(ScriptCheck& c, const Unit* u) {
    c.secondKind = ScriptRecord::kUnit;
    c.secondId = u->id;
}
void SecondPlayer(ScriptCheck& c, const Player* p) {
    c.secondKind = ScriptRecord::kPlayer;
    c.secondId = p->id;
}

// Unit a stands on tile (20, 20), which the numbers rest on. The rectangle up to x = 19 misses it
// by one tile. Point (23, 20) is 3 tiles away, so a limit of 3 holds and a limit of 2 doesn't: the
// limit itself counts as within. Quest 7 is read from variable 752 + 7 = 759. State number 34
// finds bit 2 set, 34 being 32 + 2. The fine position 20 * 256 is still on tile 20, but not at its
// centre.
const CheckCase kCheckCases[] = {
    {"GroupMembers", 1, {}, [](ScriptScene& s, ScriptCheck& c) { c.group = s.Ref(s.raiders); }, 2},
    {"InRectangle", 2, {15, 15, 25, 25}, nullptr, 1},
    {"OutsideRectangle", 2, {0, 0, 19, 30}, nullptr, 0},
    {"WithinDistance", 3, {23, 20, 3}, nullptr, 1},
    {"BeyondDistance", 3, {23, 20, 2}, nullptr, 0},
    {"HitPoints", 4, {6}, [](ScriptScene& s, ScriptCheck&) { s.a->hitPoints = 17; }, 17},
    {"OtherParameterLeavesSlot", 4, {5}, nullptr, kUntouched},
    {"Alive", 5, {}, nullptr, 1},
    {"Dead", 5, {}, [](ScriptScene& s, ScriptCheck&) { s.a->action = Unit::kActionDead; }, 0},
    {"DistanceBetweenUnits", 6, {}, [](ScriptScene& s, ScriptCheck& c) { Second(c, s.b); }, 6},
    {"DistanceToDeadUnit", 6, {},
     [](ScriptScene& s, ScriptCheck& c) {
         // A distance that can't be measured is given as 255. The same value stands for a player
         // without units and for a unit that doesn't carry the item asked for, so a script's "less
         // than" condition fails on them for smaller limits.
         Second(c, s.b);
         s.b->action = Unit::kActionDead;
     },
     255},
    {"DistanceToPoint", 7, {30, 20}, nullptr, 10},
    {"PlayerUnitsInGroups", 8, {},
     [](ScriptScene& s, ScriptCheck& c) { c.playerId = s.computer->id; }, 2},
    {"AttackTargetMapNumber", 9, {},
     [](ScriptScene& s, ScriptCheck&) {
         // Both fields are needed. The result is the target's number in the map, 3 for unit h; the
         // next case sets the target but not the action and gets 0.
         s.a->aiState->action = 5;
         s.a->aiState->targetUnit = s.h;
     },
     3},
    {"NotAttacking", 9, {},
     [](ScriptScene& s, ScriptCheck&) { s.a->aiState->targetUnit = s.h; }, 0},
    {"Relation", 10, {},
     [](ScriptScene& s, ScriptCheck& c) {
         // The entry is read from the first player towards the second. Of 0x13 only the relation
         // part is returned: 0x13 - 0x10 = 3.
         c.playerId = s.human->id;
         SecondPlayer(c, s.computer);
         s.ai->diplomacyTable.SetEntry(s.human->id, s.computer->id, 0x13);
     },
     3},
    {"Kind11LeavesSlot", 11, {}, nullptr, kUntouched},
    {"CarriesItem", 12, {},
     [](ScriptScene& s, ScriptCheck& c) {
         c.itemCode = kItem;
         s.Give(s.a, kItem);
     },
     1},
    {"LacksItem", 12, {}, [](ScriptScene&, ScriptCheck& c) { c.itemCode = kItem; }, 0},
    {"Kind13LeavesSlot", 13, {}, nullptr, kUntouched},
    {"NoSackOnTile", 14, {30, 30}, nullptr, 0},
    {"NearestUnitOfPlayer", 15, {40, 44},
     [](ScriptScene& s, ScriptCheck& c) { c.playerId = s.human->id; }, 4},
    {"PlayerWithoutUnits", 15, {40, 44},
     [](ScriptScene& s, ScriptCheck& c) { c.playerId = s.AddPlayer(true, 9)->id; }, 255},
    {"CarrierDistance", 16, {20, 28},
     [](ScriptScene& s, ScriptCheck& c) {
         // The distance is measured only for a unit that carries the item: from (20, 20) to (20,
         // 28) it is 8. The case after this leaves the pack without it and gets 255.
         c.itemCode = kItem;
         s.Give(s.a, kItem);
     },
     8},
    {"NotCarrierDistance", 16, {20, 28}, [](ScriptScene&, ScriptCheck& c) { c.itemCode = kItem; }, 255},
    {"Kind17AsKind12", 17, {},
     [](ScriptScene& s, ScriptCheck& c) {
         c.itemCode = kItem;
         s.Give(s.a, kItem);
     },
     1},
    {"DeathCountsFailureNotSlot", 18, {}, [](ScriptScene& s, ScriptCheck&) { s.a->action = Unit::kActionDead; },
     kUntouched},
    {"CopySlot", 19, {20}, [](ScriptScene& s, ScriptCheck&) { s.ai->scriptValues[20] = -5; }, -5},
    {"LivingBuildings", 20, {},
     [](ScriptScene& s, ScriptCheck& c) { c.playerId = s.computer->id; }, 1},
    {"BuildingState", 21, {}, [](ScriptScene& s, ScriptCheck& c) { c.buildingId = s.building->id; }, 3},
    {"UnitMovedOffTile", 22, {20, 20, 60, 60}, nullptr, 1},
    {"NobodyOnTile", 22, {21, 21, 60, 60}, nullptr, 0},
    {"CampaignVariable", 23, {7}, [](ScriptScene&, ScriptCheck&) { g_campaign[7] = 41; }, 41},
    {"QuestVariable", 24, {7}, [](ScriptScene&, ScriptCheck&) { g_campaign[759] = 42; }, 42},
    {"NoEffectSlots", 25, {30, 30, 0}, nullptr, 0},
    {"StateBit", 26, {34}, [](ScriptScene& s, ScriptCheck&) { s.a->activeSpells = 1u << 2; }, 1},
    {"StateBitClear", 26, {3}, [](ScriptScene& s, ScriptCheck&) { s.a->activeSpells = 1u << 2; }, 0},
    {"CentredOnTile", 27, {20, 20}, nullptr, 1},
    {"NotCentred", 27, {20, 20}, [](ScriptScene& s, ScriptCheck&) { s.a->position->SetFine(20 * 256, 20 * 256); },
     0},
    // The subject is gone: nothing is read, the slot keeps its value.
    {"DeletedUnitLeavesSlot", 5, {}, [](ScriptScene&, ScriptCheck& c) { c.unitId = 0x7FFF; }, kUntouched},
    {"MissingPlayerLeavesSlot", 8, {}, nullptr, kUntouched},
    {"MissingBuildingLeavesSlot", 21, {}, nullptr, kUntouched},
    {"KindOutsideTable", 28, {}, nullptr, kUntouched},
};

TEST_P(CheckKinds, WritesItsSlot) {
    const CheckCase& k = GetParam();
    // The unit is set before the arrangement runs, so that a case can replace it, as the one with
    // id 0x7FFF does to name a unit that doesn't exist.
    ScriptCheck c;
    c.index = kSlot;
    c.type = k.type;
    for (size_t i = 0; i < k.params.size(); ++i) c.params[i] = k.params[i];
    c.unitId = a->id;
    if (k.arrange) k.arrange(*this, c);
    // Written after the arrangement and before the evaluation, so that whatever else the slot
    // holds later can only come from the check.
    ai->scriptValues[kSlot] = kUntouched;
    ASSERT_TRUE(ai->AddCheck(c));
    ai->EvaluateChecks();
    EXPECT_EQ(ai->scriptValues[kSlot], k.expected);
}

// The case name becomes the last part of the test name. It must be unique in the table and made of
// letters, digits or underscores, or the test library refuses it.
INSTANTIATE_TEST_SUITE_P(Script, CheckKinds, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptScene, CheckKindsThatNeedTheMap) {
    // Kind 14 sees a sack, kind 25 an effect layer, kind 22 moves the unit.
    Token sack(MapPos(30, 30, map.get()));
    // The sack and the effect are local objects whose addresses are handed to the map. They are
    // taken off it again at the end of the test, before they go out of scope.
    ASSERT_EQ(map->PlaceSack(&sack), 1);
    Token effect(MapPos(32, 30, map.get()));
    ASSERT_EQ(map->AddEffect(&effect, 2, PackTile(32, 30)), 1);
    // No unit is set in these checks. Kind 22 therefore has to find its unit by the tile: whoever
    // stands on (20, 20) is moved to (60, 61), and the slot gets 1.
    auto check = [&](int index, int type, std::vector<int32_t> params) {
        ScriptCheck c;
        c.index = index;
        c.type = type;
        for (size_t i = 0; i < params.size(); ++i) c.params[i] = params[i];
        ASSERT_TRUE(ai->AddCheck(c));
    };
    check(1, 14, {30, 30});
    check(2, 25, {32, 30, 2});
    // The third parameter picks the effect layer. The token lies in layer 2, so the check before
    // this one gives 1 and this one, asking for layer 1 on the same tile, gives 0.
    check(3, 25, {32, 30, 1});
    check(4, 22, {20, 20, 60, 61});
    ai->EvaluateChecks();
    EXPECT_EQ(ai->scriptValues[1], 1);
    EXPECT_EQ(ai->scriptValues[2], 1);
    EXPECT_EQ(ai->scriptValues[3], 0);
    EXPECT_EQ(ai->scriptValues[4], 1);
    EXPECT_EQ(a->position->GetX(), 60);
    EXPECT_EQ(a->position->GetY(), 61);
    map->RemoveEffect(&effect, 2, PackTile(32, 30));
    map->RemoveSack(&sack);
}

TEST_F(ScriptScene, ChecksWithReferencesAreNeverEvaluated) {
    ScriptCheck c;
    c.index = kSlot;
    c.type = 5;
    c.unitId = a->id;
    // The unit is alive and named directly, so kind 5 would write 1 if it ran. One counted
    // reference is enough for the check to be passed over, though adding it still succeeds.
    c.variableCount = 1;
    ai->scriptValues[kSlot] = kUntouched;
    ASSERT_TRUE(ai->AddCheck(c));
    ai->RunScript();
    EXPECT_EQ(ai->scriptValues[kSlot], kUntouched);
}

TEST_F(ScriptScene, SlotsOutsideTheTableAreRefusedWhenAdded) {
    struct Case {
        int type, number, p0;
        bool check;
        bool accepted;
    };
    // The table has 1000 slots, 0 to 999. A check is refused for its own number, and kind 19 also
    // for the slot it copies from. Instants 3 and 8 are refused for the slot they write, their
    // first parameter. Instant 2 has no slot there, so its 5000 is accepted.
    const Case cases[] = {
        {5, 999, 0, true, true},    {5, 1000, 0, true, false}, {5, -1, 0, true, false},
        {19, 3, 1000, true, false}, {19, 3, 999, true, true},  {3, 0, 1000, false, false},
        {8, 0, -1, false, false},   {8, 0, 12, false, true},   {2, 0, 5000, false, true},
    };
    for (const Case& k : cases) {
        ScriptRecord r;
        r.index = k.number;
        r.type = k.type;
        r.params[0] = k.p0;
        bool got;
        if (k.check) {
            ScriptCheck c;
            // Checks and instants share the ScriptRecord base. Only that part is assigned; what
            // the derived type adds keeps its defaults.
            static_cast<ScriptRecord&>(c) = r;
            got = ai->AddCheck(c);
        } else {
            ScriptInstant in;
            static_cast<ScriptRecord&>(in) = r;
            got = ai->StoreInstant(k.number, in);
        }
        EXPECT_EQ(got, k.accepted) << k.type << " " << k.number << " " << k.p0;
    }
}

// ------------------------------------------------------------ patterns

TEST_F(ScriptScene, PatternsFireByTheirConditionsAndFlag) {
    // Slot 1 counts runs of instant 0, slot 2 of instant 1, slot 3 of 2.
    auto counter = [&](int number, int slot) {
        // Kind 8 adds one to the slot in its first parameter, so a slot that starts at 0 ends as
        // the number of times the instant ran.
        ScriptInstant in;
        in.type = 8;
        in.params[0] = slot;
        ASSERT_TRUE(ai->StoreInstant(number, in));
    };
    counter(0, 1);
    counter(1, 2);
    counter(2, 3);
    ai->scriptValues[20] = 5;
    ai->scriptValues[21] = 5;
    ScriptPattern once;
    once.number = 0;
    once.selfDestruct = 1;
    once.conditions = {{20, 21, ScriptCondition::kEqual}};
    once.instants = {0};
    // Copied from the pattern above, so the number and the self-destruct flag must both be
    // replaced. With the old number it would share patternFlags[0] with the first pattern and be
    // silenced with it.
    ScriptPattern always = once;
    always.number = 1;
    always.selfDestruct = 0;
    // Conditions are joined by "and". With 5 in both slots each of the two holds; once slot 21
    // becomes 6, 5 >= 6 fails and the pattern doesn't fire, although 5 <= 6 still holds.
    always.conditions = {{20, 21, ScriptCondition::kGreaterOrEqual}, {20, 21, ScriptCondition::kLessOrEqual}};
    always.instants = {1};
    ScriptPattern never = once;
    never.number = 2;
    never.selfDestruct = 0;
    // 7 is no operator. Such a condition counts as false, so the pattern stays quiet even though
    // its two slots are equal.
    never.conditions = {{20, 21, 7}};
    never.instants = {2};
    ai->AddPattern(once);
    ai->AddPattern(always);
    ai->AddPattern(never);

    // Over four turns the first pattern fires once and its flag then holds it back, while the
    // second fires each time. The AI's own turn slot counts to 4 with them.
    for (int turn = 0; turn < 4; ++turn) ai->RunScript();
    EXPECT_EQ(ai->scriptValues[1], 1);
    EXPECT_EQ(ai->scriptValues[2], 4);
    EXPECT_EQ(ai->scriptValues[3], 0);
    EXPECT_EQ(ai->scriptValues[ServerAI::kValueAITurns], 4);
    EXPECT_EQ(ai->patternFlags[0], 1);
    EXPECT_EQ(ai->patternFlags[2], 0);

    // A repeating pattern's flag tells whether it fired in the last turn.
    ai->scriptValues[21] = 6;
    ai->RunScript();
    EXPECT_EQ(ai->patternFlags[1], 0);
    EXPECT_EQ(ai->scriptValues[2], 4);
}

TEST_F(ScriptScene, OperatorsCompareSigned) {
    struct Case {
        int32_t a, b;
        int op;
        bool holds;
    };
    // -1 < 0 holds only for signed numbers: read as unsigned, -1 would be the largest value and
    // the "greater" case would hold instead. The last row uses 6, which is no operator, and so
    // must not hold.
    const Case cases[] = {
        {-1, 0, ScriptCondition::kLess, true},     {-1, 0, ScriptCondition::kGreater, false},
        {3, 3, ScriptCondition::kNotEqual, false}, {3, 4, ScriptCondition::kNotEqual, true},
        {4, 4, ScriptCondition::kLessOrEqual, true}, {-1, 0, 6, false},
    };
    ScriptInstant mark;
    mark.type = 4;
    ASSERT_TRUE(ai->StoreInstant(0, mark));
    ScriptPattern p;
    p.conditions = {{20, 21, 0}};
    p.instants = {0};
    ai->AddPattern(p);
    for (const Case& k : cases) {
        // Instant 4 adds one at each run instead of setting a flag. Without the reset the second
        // condition that holds would leave 2 here, not 1.
        ai->missionComplete = 0;
        ai->scriptValues[20] = k.a;
        ai->scriptValues[21] = k.b;
        // Changes the pattern the AI stores, not the local p, which was only handed over when it
        // was added. RunPatterns is called alone, so no check evaluation comes between setting the
        // slots and comparing them.
        ai->patterns.At(0)->conditions[0].op = k.op;
        ai->RunPatterns();
        EXPECT_EQ(ai->missionComplete, k.holds ? 1 : 0) << k.a << " op " << k.op << " " << k.b;
    }
}

TEST_F(ScriptScene, TracingTellsTriggersAndInstants) {
    // The two switches give different lines. Turn tracing alone reports a bad instant; script
    // tracing adds the line for the trigger and the one for each instant run. The pattern has no
    // conditions, and with nothing to fail it fires.
    ServerFields().scriptTracing = 1;
    ServerFields().turnTracing = 1;
    ScriptInstant bad;
    bad.type = 37;
    ASSERT_TRUE(ai->StoreInstant(0, bad));
    ScriptPattern p;
    p.number = 4;
    p.selfDestruct = 1;
    p.instants = {0};
    ai->AddPattern(p);
    ai->RunScript();
    ServerFields().scriptTracing = 0;
    ServerFields().turnTracing = 0;
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Script: Trigger 4 ( 0 ifs, 1 instants ).\n",
                                                 "Script: Instant 0 ( type: 37 ).\n", "Script: Bad instant 37.\n"}));
}

TEST_F(ScriptScene, DeadUnitRaisesFailureEveryTurn) {
    ScriptCheck c;
    c.index = kSlot;
    c.type = 18;
    // Kind 18 needs no pattern to act: evaluating it on a dead unit raises the failure count
    // itself. It does so once per turn, so missionFailed goes from 0 to 3 and has to be read as a
    // count, not as a flag.
    c.unitId = h->id;
    ASSERT_TRUE(ai->AddCheck(c));
    ai->RunScript();
    EXPECT_EQ(ai->missionFailed, 0);
    h->action = Unit::kActionDead;
    for (int i = 0; i < 3; ++i) ai->RunScript();
    EXPECT_EQ(ai->missionFailed, 3);
}

// ------------------------------------------------------------ instants

class InstantKinds : public ScriptScene {
protected:
    // The casts ask the rule set which spells exist.
    static void SetUpTestSuite() { world_test::LoadDemoRules(); }
    // The rules are loaded once for the whole suite and are global, so they are cleared after its
    // last test, not after each one.
    static void TearDownTestSuite() { g_staticData.Clear(); }
    // Stores the instant as number 0 and runs it.
    void Run(int type, std::vector<int32_t> params, const std::function<void(ScriptInstant&)>& subjects = nullptr) {
        ScriptInstant in;
        in.type = type;
        for (size_t i = 0; i < params.size(); ++i) in.params[i] = params[i];
        if (subjects) subjects(in);
        ASSERT_TRUE(ai->StoreInstant(0, in));
        // Calls made while the scene was built or the instant stored are dropped, so whatever a
        // test finds recorded was sent by this one execution.
        services->ClearCalls();
        ai->ExecuteInstant(0);
    }
    // Expects exactly one call of the name and gives back its integer arguments in the order sent.
    // When there is none the failure is recorded and the list is empty.
    std::vector<int64_t> Only(const std::string& name) const {
        auto calls = services->CallsNamed(name);
        EXPECT_EQ(calls.size(), 1u) << name;
        return calls.empty() ? std::vector<int64_t>{} : calls[0].ints;
    }
    // The recording keeps pointer arguments as integers. This turns a unit or player into the same
    // integer, so that the two can be compared.
    static int64_t A(const void* p) { return RecordingServices::Address(p); }
    void OnA(ScriptInstant& in) const { in.unitId = a->id; }
};

TEST_F(InstantKinds, ValuesAndOutcome) {
    // The runs build on one another. Slot 40 is set to -9 and then raised by one to -8, and the
    // second run of kind 4 takes the completion count to 2.
    Run(1, {});
    EXPECT_EQ(ai->scriptValues[ServerAI::kValueInstantOne], 1);
    Run(3, {40, -9});
    EXPECT_EQ(ai->scriptValues[40], -9);
    Run(8, {40});
    EXPECT_EQ(ai->scriptValues[40], -8);
    Run(4, {});
    Run(4, {});
    EXPECT_EQ(ai->missionComplete, 2);
    Run(5, {6});
    EXPECT_EQ(ai->missionFailed, 6);
    Run(9, {});
    EXPECT_TRUE(services->Calls().empty());
    Run(2, {17});
    EXPECT_EQ(Only("ReportParams"), (std::vector<int64_t>{182, 17, 0, 0}));
}

TEST_F(InstantKinds, BadInstantsRunNothing) {
    ServerFields().turnTracing = 1;
    // 37 lies inside the range of kinds and yet does nothing, as the traced line shows; 0 and 40
    // lie at its two ends. Storing accepts them: the kind is judged when the instant runs.
    for (int type : {37, 0, 40}) {
        Run(type, {});
        EXPECT_EQ(Texts(), std::vector<std::string>{"Script: Bad instant " + std::to_string(type) + ".\n"});
    }
    ServerFields().turnTracing = 0;
    services->ClearCalls();
    // Only instant 0 is stored. A number past the stored ones or below zero is passed over without
    // a server call.
    ai->ExecuteInstant(5);
    ai->ExecuteInstant(-1);
    EXPECT_TRUE(services->Calls().empty());
}

TEST_F(InstantKinds, DiplomacyChangesOneEntryAndOnlyItsRelationBits) {
    ai->diplomacyTable.SetEntry(1, 2, 0x10);
    ai->diplomacyTable.SetEntry(2, 1, 0x11);
    // Only the two low bits of the third parameter are used: 5 & 3 = 1. The upper part of the
    // entry is kept, so 0x10 becomes 0x11 and the extra 4 doesn't get in.
    Run(10, {1, 2, 1 | 4});
    EXPECT_EQ(ai->diplomacyTable.Entry(1, 2), 0x11);
    EXPECT_EQ(ai->diplomacyTable.Entry(2, 1), 0x11);
    EXPECT_EQ(services->CallsNamed("ReportDiplomacy").size(), 2u);
    // The listing row and ids beyond the table stay untouched.
    const uint8_t listing = ai->diplomacyTable.Entry(0, 2);
    Run(10, {0, 2, 3});
    // The table is 70 by 70, so 69 is the last player id and 70 would fall outside the row.
    Run(10, {2, 70, 3});
    EXPECT_EQ(ai->diplomacyTable.Entry(0, 2), listing);
    EXPECT_TRUE(services->CallsNamed("ReportDiplomacy").empty());
}

TEST_F(InstantKinds, ItemsMoveBetweenUnits) {
    Give(a, kItem, 3);
    auto onAB = [&](ScriptInstant& in) {
        in.unitId = a->id;
        in.secondKind = ScriptRecord::kUnit;
        in.secondId = b->id;
        in.itemCode = kItem;
    };
    // Unit a starts with three pieces. Kind 11 hands one to b, kind 13 takes one away without
    // giving it to anyone, and kind 28 hands over the last. So a goes 3, 2, 1, 0 while b goes 0,
    // 1, 1, 2.
    Run(11, {}, onAB);
    EXPECT_EQ(Pieces(a, kItem), 2);
    EXPECT_EQ(Pieces(b, kItem), 1);
    EXPECT_EQ(services->CallsNamed("ReportItemList").size(), 2u);
    Run(13, {}, onAB);
    EXPECT_EQ(Pieces(a, kItem), 1);
    Run(28, {}, onAB);
    EXPECT_EQ(Pieces(a, kItem), 0);
    EXPECT_EQ(Pieces(b, kItem), 2);
    // A unit named as its own receiver keeps what it carries.
    Run(28, {}, [&](ScriptInstant& in) {
        in.unitId = in.secondId = b->id;
        in.secondKind = ScriptRecord::kUnit;
    });
    EXPECT_EQ(Pieces(b, kItem), 2);
    // Giving everything away empties the list but keeps it. Code that runs later may find a pack
    // with nothing in it, which is not the same as no pack.
    ASSERT_NE(a->pack, nullptr);
    // A unit without the item only reports its list.
    Run(11, {}, onAB);
    EXPECT_EQ(Only("ReportItemList")[0], A(a));
    Give(h, kItem, 1);
    // Kind 38 names an item and no unit. One piece is taken from each carrier: b goes from 2 to 1
    // and h from 1 to 0. Unit a has none left and isn't reported, hence two lists and not three.
    Run(38, {}, [](ScriptInstant& in) { in.itemCode = kItem; });
    EXPECT_EQ(Pieces(b, kItem), 1);
    EXPECT_EQ(Pieces(h, kItem), 0);
    EXPECT_EQ(services->CallsNamed("ReportItemList").size(), 2u);
    Run(14, {}, [&](ScriptInstant& in) { OnA(in); });
    EXPECT_EQ(Only("ReportEnemyEquipment"), (std::vector<int64_t>{A(a), A(computer), 0xFFB}));
}

TEST_F(InstantKinds, CastsGoToTheServer) {
    Run(21, {1, 2, 3, 4, 15, 0});
    // The spell, fifth in the script, is sent third, ahead of the second point. A sixth parameter
    // of 0 is replaced by 99, while another value, such as the 7 below, is passed on.
    EXPECT_EQ(Only("CastAtPoint"), (std::vector<int64_t>{1, 2, 15, 99, 3, 4}));
    Run(21, {1, 2, 3, 4, 15, 7});
    EXPECT_EQ(Only("CastAtPoint")[3], 7);
    Run(24, {5, 6, 12, 3}, [&](ScriptInstant& in) { OnA(in); });
    EXPECT_EQ(Only("AddMoveTask"), (std::vector<int64_t>{5, 6, A(a), 12, 3}));
}

TEST_F(InstantKinds, CastsOfNoSpellAreLoggedAndSkipped) {
    // Such a caster never lands: a pattern firing every turn would pile them up.
    for (int32_t spell : {0, -3, 200, 70000}) {
        Run(21, {1, 2, 3, 4, spell, 0});
        EXPECT_TRUE(services->CallsNamed("CastAtPoint").empty()) << spell;
        // Run clears the recorded calls each time, so one log line belongs to each refused cast
        // and isn't a running total.
        EXPECT_EQ(services->CallsNamed("ServerLogString").size(), 1u) << spell;
        Run(24, {5, 6, spell, 3}, [&](ScriptInstant& in) { OnA(in); });
        EXPECT_TRUE(services->CallsNamed("AddMoveTask").empty()) << spell;
        EXPECT_EQ(services->CallsNamed("ServerLogString").size(), 1u) << spell;
    }
}

TEST_F(InstantKinds, MapMovesHoldHumansAndGuardComputers) {
    Run(27, {70, 70}, [&](ScriptInstant& in) { in.unitId = h->id; });
    EXPECT_EQ(h->position->GetX(), 70);
    EXPECT_EQ(h->order, 12u);
    Run(27, {72, 70}, [&](ScriptInstant& in) { OnA(in); });
    EXPECT_EQ(a->position->GetX(), 72);
    EXPECT_EQ(a->order, 11u);
    // A tile number past the map names no tile; a unit off the map stays off it.
    Run(27, {76 + 256, 70}, [&](ScriptInstant& in) { in.unitId = h->id; });
    EXPECT_EQ(h->position->GetX(), 70);
    a->LeaveMap();
    Run(27, {74, 70}, [&](ScriptInstant& in) { OnA(in); });
    EXPECT_EQ(map->GetGroundUnitAt(PackTile(74, 70)), nullptr);
    EXPECT_TRUE(a->IsOffMap());
}

TEST_F(InstantKinds, UnitsLeaveAndReturn) {
    Run(16, {}, [&](ScriptInstant& in) { OnA(in); });
    EXPECT_TRUE(a->IsOffMap());
    Run(17, {}, [&](ScriptInstant& in) { OnA(in); });
    EXPECT_FALSE(a->IsOffMap());
    EXPECT_EQ(a->position->GetX(), 20);
    Run(32, {}, [&](ScriptInstant& in) { in.group = Ref(raiders); });
    EXPECT_TRUE(a->IsOffMap());
    EXPECT_TRUE(b->IsOffMap());
    Run(33, {}, [&](ScriptInstant& in) { in.group = Ref(raiders); });
    EXPECT_FALSE(b->IsOffMap());
    // Kind 18 swaps: the unit leaves, the second enters beside its tile.
    Run(16, {}, [&](ScriptInstant& in) { in.unitId = b->id; });
    Run(18, {}, [&](ScriptInstant& in) {
        OnA(in);
        in.secondKind = ScriptRecord::kUnit;
        in.secondId = b->id;
    });
    EXPECT_TRUE(a->IsOffMap());
    ASSERT_FALSE(b->IsOffMap());
    // The tile of entry isn't fixed, so the test allows up to 3 tiles from (20, 20), where a
    // stood.
    EXPECT_LE(ServerMap::TileDistanceXY(b->position->GetX(), b->position->GetY(), 20, 20), 3);
    // A second unit already on the map stays where it stands.
    Run(17, {}, [&](ScriptInstant& in) { OnA(in); });
    const uint16_t standing = h->position->GetIndex();
    Run(18, {}, [&](ScriptInstant& in) {
        OnA(in);
        in.secondKind = ScriptRecord::kUnit;
        in.secondId = h->id;
    });
    EXPECT_TRUE(a->IsOffMap());
    EXPECT_EQ(h->position->GetIndex(), standing);
}

TEST_F(InstantKinds, OwnersChange) {
    Run(19, {}, [&](ScriptInstant& in) {
        OnA(in);
        in.playerId = human->id;
    });
    EXPECT_EQ(a->owner, human);
    Run(22, {}, [&](ScriptInstant& in) {
        // The new owner is given to the whole group. Unit h is never named itself and changes
        // sides as a member of the guards.
        in.group = Ref(guards);
        in.playerId = computer->id;
    });
    EXPECT_EQ(h->owner, computer);
    Run(23, {250}, [&](ScriptInstant& in) { in.playerId = human->id; });
    EXPECT_EQ(human->money, 250);
    EXPECT_EQ(Only("ReportParams")[0], 103);
}

TEST_F(InstantKinds, GroupsAndPlayersSettings) {
    Run(7, {1}, [&](ScriptInstant& in) { in.playerId = computer->id; });
    EXPECT_EQ(computer->groupSettings->FormationMode(), 1);
    // Set by hand so that there is something for kind 39 to clear; otherwise a 0 afterwards would
    // prove nothing.
    raiders->order->SetAlwaysActive(1);
    Run(39, {}, [&](ScriptInstant& in) { in.group = Ref(raiders); });
    EXPECT_EQ(raiders->order->AlwaysActive(), 0);
    Run(6, {3}, [&](ScriptInstant& in) { in.group = Ref(raiders); });
    EXPECT_EQ(raiders->order->orderCode(), GroupOrder::kHold);
    Run(6, {4, 30, 30}, [&](ScriptInstant& in) { in.group = Ref(raiders); });
    EXPECT_EQ(raiders->order->orderCode(), GroupOrder::kFormationMove);
    Run(6, {5, 30, 30}, [&](ScriptInstant& in) { in.group = Ref(raiders); });
    EXPECT_EQ(raiders->order->orderCode(), GroupOrder::kMoveAndFight);
    // Orders 18 and 1 both make the group guard but leave different codes, kStartGuard and kGuard,
    // so the two can't be exchanged for one another.
    Run(6, {18, 5}, [&](ScriptInstant& in) { in.group = Ref(raiders); });
    EXPECT_EQ(raiders->order->orderCode(), GroupOrder::kStartGuard);
    Run(6, {1, 5}, [&](ScriptInstant& in) { in.group = Ref(raiders); });
    EXPECT_EQ(raiders->order->orderCode(), GroupOrder::kGuard);
}

// The group orders on a unit or a tile: the group's order and what its
// members are told.
TEST_F(InstantKinds, GroupOrdersOfTheGroupAI) {
    // One group order: the parameters of instant 6 with the order number first, whether it is
    // aimed at unit h, the code the group must end with and the order its members must have.
    struct Case {
        std::vector<int32_t> params;
        bool onUnit;
        uint8_t code;
        uint32_t memberOrder;
    };
    const Case cases[] = {
        {{2, 30, 31}, false, GroupOrder::kFightAt, 12},
        {{5, 30, 31}, false, GroupOrder::kMoveAndFight, 1},
        {{10}, true, GroupOrder::kOwnOrders, 3},
        {{11, 4}, true, GroupOrder::kOwnOrders, 8},
        {{14, 30, 31}, false, GroupOrder::kOwnOrders, 10},
        {{15, 4}, true, GroupOrder::kOwnOrders, 17},
        {{17}, false, GroupOrder::kRoam, 12},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.params[0]);
        // Each case starts from the same state, or the result of the one before could pass for its
        // own. For orders 2 and 17 the expected member order 12 is also the starting value, so
        // there the group's code is what shows the order arrived.
        a->order = b->order = 12;
        raiders->order->orderCode() = GroupOrder::kHold;
        Run(6, k.params, [&](ScriptInstant& in) {
            in.group = Ref(raiders);
            if (k.onUnit) in.unitId = h->id;
        });
        EXPECT_EQ(raiders->order->orderCode(), k.code);
        EXPECT_EQ(a->order, k.memberOrder);
        // These two leave the group itself to carry out the order, so the target tile is kept in
        // the group's own words, packed into one number.
        if (k.params[0] == 2 || k.params[0] == 5) {
            EXPECT_EQ(raiders->order->Word(GroupOrder::kTargetTile), PackTile(30, 31));
        }
        // An order on a unit is handed to the members: 10 makes h their target, while 11 and 15
        // make it the unit they escort. The group's code is then kOwnOrders.
        if (k.params[0] == 10) {
            EXPECT_EQ(a->aiState->targetUnit, h);
        }
        if (k.params[0] == 11 || k.params[0] == 15) {
            EXPECT_EQ(a->aiState->escortUnit, h);
        }
    }
    // An order on a unit that is gone does nothing.
    raiders->order->orderCode() = GroupOrder::kHold;
    Run(6, {10}, [&](ScriptInstant& in) {
        in.group = Ref(raiders);
        in.unitId = 0x5FFE;
    });
    EXPECT_EQ(raiders->order->orderCode(), GroupOrder::kHold);
}

TEST_F(InstantKinds, UnitValuesAndBuildingState) {
    // The first parameter picks the value and the second is what it becomes: 6 is hit points, 15
    // defence and 16 absorption. 17 picks nothing this instant can set, so no change is reported
    // to the clients.
    Run(34, {6, 12}, [&](ScriptInstant& in) { OnA(in); });
    EXPECT_EQ(a->hitPoints, 12);
    EXPECT_EQ(Only("ReportUnitChange")[2], 0x1);
    Run(34, {15, 7}, [&](ScriptInstant& in) { OnA(in); });
    EXPECT_EQ(a->defence.defence, 7);
    Run(34, {16, 8}, [&](ScriptInstant& in) { OnA(in); });
    EXPECT_EQ(a->defence.absorption, 8);
    Run(34, {17, 8}, [&](ScriptInstant& in) { OnA(in); });
    EXPECT_TRUE(services->CallsNamed("ReportUnitChange").empty());
    Run(26, {9}, [&](ScriptInstant& in) { in.buildingId = building->id; });
    EXPECT_EQ(building->HitPointsRef(), 9);
}

TEST_F(InstantKinds, TileEntriesAndEffects) {
    // The first and the last two of 23, 4, 30, 31 give the trigger's kind and its tile. With the
    // following parameters left at zero the trigger gets the tile's own coordinates, x = 30 and p2
    // = 31.
    Run(25, {23, 4, 30, 31, 0});
    TileEntry e;
    ASSERT_TRUE(map->GetTileObjectMap()->Lookup(PackTile(30, 31), e));
    EXPECT_EQ(e.trigger.kind, 23);
    EXPECT_EQ(e.trigger.x, 30);
    EXPECT_EQ(e.trigger.p2, 31);
    // Replaces the entry on the same tile. The four further parameters are now given and used as
    // they stand, so x is 40 and p2 is 43.
    Run(25, {23, 4, 30, 31, 40, 41, 42, 43});
    ASSERT_TRUE(map->GetTileObjectMap()->Lookup(PackTile(30, 31), e));
    EXPECT_EQ(e.trigger.x, 40);
    EXPECT_EQ(e.trigger.p2, 43);

    auto* carried = new Effect;
    carried->code = kEffectBody;
    carried->durationKind = Effect::kTimed;
    a->effects.Add(carried);
    // The effect is found on the unit by its code, the first parameter, and its amount is changed
    // in place: carried still points to the effect the unit holds.
    Run(30, {kEffectBody, 44}, [&](ScriptInstant& in) { OnA(in); });
    EXPECT_EQ(carried->GetAmount16(), 44);

    AreaEffect area;
    area.type = 9;
    ASSERT_EQ(map->AddEffect(&area, 3, PackTile(33, 33)), 1);
    // The instant names a tile and an effect type but no layer, and still finds the effect in
    // layer 3. The second run asks for type 8, which isn't there, so the lifetime stays 120.
    Run(29, {33, 33, 9, 120});
    EXPECT_EQ(area.lifetime, 120);
    Run(29, {33, 33, 8, 5});
    EXPECT_EQ(area.lifetime, 120);
    // The effect is a local object, so it has to leave the map before the test returns.
    map->RemoveEffect(&area, 3, PackTile(33, 33));
}

TEST_F(InstantKinds, DroppedItemsLeaveAnEmptyList) {
    Give(a, kItem, 2);
    Run(20, {}, [&](ScriptInstant& in) { OnA(in); });
    ASSERT_NE(a->pack, nullptr);
    EXPECT_EQ(a->pack->GetCount(), 0);
    // Its owner's client is told the pack is empty, or it goes on showing
    // what now lies in the sack.
    EXPECT_EQ(Only("ReportItemList")[0], A(a));
}

TEST_F(InstantKinds, CampaignVariables) {
    struct Case {
        int32_t before, p1, after;
        int message;  // 0: none
    };
    // Arguments 1, 2 and 4 move the quest to 1, 3 and 5; another number, such as 7, is written as
    // it is. The quest isn't moved back: 1 on a value of 2 leaves 2, and 2 on a value of 4 leaves
    // 4. Reaching 3 sends message 253 and reaching 5 sends 254.
    const Case cases[] = {
        {0, 1, 1, 0}, {2, 1, 2, 0}, {1, 2, 3, 253}, {4, 2, 4, 0}, {0, 4, 5, 254}, {3, 7, 7, 0},
    };
    for (const Case& k : cases) {
        g_campaign[752 + 3] = k.before;
        Run(36, {3, k.p1});
        EXPECT_EQ(g_campaign[755], k.after) << k.before << " by " << k.p1;
        auto sent = services->CallsNamed("ReportParams");
        ASSERT_EQ(sent.size(), k.message ? 1u : 0u) << k.before << " by " << k.p1;
        if (k.message) {
            EXPECT_EQ(sent[0].ints, (std::vector<int64_t>{182, k.message, 0, 0}));
        }
    }
    Run(35, {12, 99});
    EXPECT_EQ(g_campaign[12], 99);
    // With no library bound, writes go nowhere and reads give 0.
    ai->SetScenarioVariables(nullptr, nullptr);
    Run(35, {12, 5});
    EXPECT_EQ(g_campaign[12], 99);
    EXPECT_EQ(ai->GetCampaignVar(12), 0);
}

TEST_F(InstantKinds, MissingSubjectsDoNothing) {
    // A deleted unit, an empty reference, a missing group or player.
    const int unitKinds[] = {11, 12, 13, 14, 16, 17, 18, 19, 20, 24, 27, 28, 30, 34};
    for (int type : unitKinds) {
        // The parameters would be good for a unit that exists, 6 being hit points for kind 34, so
        // it is the missing unit that stops the instant and not a bad value.
        Run(type, {6, 1}, [](ScriptInstant& in) {
            in.unitId = 0x7FFF;
            in.playerId = 1;
        });
        EXPECT_TRUE(services->Calls().empty()) << type;
    }
    for (int type : {6, 22, 32, 33, 39}) {
        Run(type, {3}, [&](ScriptInstant& in) {
            in.group.playerId = computer->id;
            in.group.number = 44;
            // Kind 22 gets a player that exists as the new owner, which leaves the missing group
            // 44 as the one reason to do nothing.
            in.playerId = human->id;
        });
        EXPECT_TRUE(services->Calls().empty()) << type;
    }
    for (int type : {7, 23}) {
        Run(type, {5}, [](ScriptInstant& in) { in.playerId = 30; });
        EXPECT_TRUE(services->Calls().empty()) << type;
    }
    // A reference argument whose table entry is empty names nothing.
    Run(16, {}, [&](ScriptInstant& in) {
        // The direct id names a, but the counted reference takes its place: entry 3 of the AI's
        // table decides. While that is empty the instant has no subject and doesn't fall back on
        // a.
        in.unitId = a->id;
        in.kinds[0] = ScriptRecord::kUnit;
        in.scopes[0] = ScriptRecord::kLocal;
        in.variableLow[0] = 3;
        in.variableCount = 1;
    });
    EXPECT_FALSE(a->IsOffMap());
    // A filled entry is taken.
    ai->references[3].kind = ScriptRecord::kUnit;
    ai->references[3].id = b->id;
    // The stored instant is unchanged. Its reference is looked up at each execution, so filling
    // the entry afterwards is enough to make it act on b.
    ai->ExecuteInstant(0);
    EXPECT_TRUE(b->IsOffMap());
    EXPECT_FALSE(a->IsOffMap());
}

}  // namespace
