// The AI turn on a counting clock (its parts, safe mode, the tracing line),
// the debug keys and their texts, the hit-point limits a player sets and the
// target choice of the map's invisible casters.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "resources/table_line.h"
#include "tests/worldmap/ai_scene.h"
#include "world/spellbook.h"
#include "world/token.h"
#include "world/world.h"

namespace {

using namespace worldmap_test;

// Every read of the counter moves it by one millisecond, so each timed
// part of a turn takes exactly the reads it makes.
class CountingClock : public platform::Clock {
public:
    // Looking at the milliseconds does not move the clock; reading the counter does.
    uint32_t Milliseconds() override { return static_cast<uint32_t>(counts_ / 1000); }
    // One read adds 1000 ticks, and at 1000000 ticks a second that is one millisecond.
    uint64_t Counter() override { return counts_ += 1000; }
    uint64_t CounterFrequency() override { return 1000000; }

private:
    uint64_t counts_ = 0;
};

// Adds to the scene what a whole turn needs: players that are listed and own their groups.
// AdoptGroups hands the groups over after Draw, and ReleaseGroups takes them back before the scene
// is torn down.
class AITurnTest : public AIScene {
protected:
    // The groups must be back in the fixture's vector before the base class empties and frees
    // them. The global list is cleared because it would otherwise point into a fixture that is
    // going away.
    void TearDown() override {
        ReleaseGroups();
        if (g_playerList == &playerList) g_playerList = nullptr;
        AIScene::TearDown();
    }
    // The players take the drawn groups, as a running world has them.
    void AdoptGroups() {
        if (ourGroup) {
            ourGroup->owner = ours;
            ours->groups->Add(ourGroup);
        }
        if (theirGroup) {
            theirGroup->owner = theirs;
            theirs->groups->Add(theirGroup);
        }
        // The players' group lists hold these groups now, so the unique pointers give them up
        // without deleting them.
        for (auto& g : groups) (void)g.release();
        groups.clear();
        for (Player* p : {ours, theirs}) playerList.AddPlayer(p);
        // Written again after the players are listed, so that the two sides are at war whatever
        // the listing left in the table.
        for (const Player* p : {ours, theirs}) ai->diplomacyTable.SetEntry(p->id, p->id, DiplomacyTable::kSelf);
        ai->diplomacyTable.SetEntry(ours->id, theirs->id, DiplomacyTable::kWar);
        ai->diplomacyTable.SetEntry(theirs->id, ours->id, DiplomacyTable::kWar);
    }
    // Wraps each group in a unique pointer again before the player's list forgets it. If
    // AdoptGroups was not called the lists are empty and this changes nothing.
    void ReleaseGroups() {
        for (Player* p : {ours, theirs}) {
            if (!p) continue;
            for (UnitGroup* g : p->groups->Groups()) groups.emplace_back(g);
            p->groups->RemoveAll();
            playerList.Remove(p);
        }
    }
    // The reported texts in the order they were sent.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const ServiceCall& c : services.CallsNamed("ReportText")) out.push_back(c.text);
        return out;
    }
};

// ------------------------------------------------------------ the turn

TEST_F(AITurnTest, TheTurnTimesItsPartsAndTracesItsLength) {
    Draw({"U.E"});
    AdoptGroups();
    CountingClock clock;
    // The clock is a local object, so the previous one has to be put back before the test ends.
    platform::Clock* previous = platform::SetClock(&clock);

    ai->RunTurn();
    EXPECT_EQ(ai->lastActivationMs, 1);
    EXPECT_EQ(ai->lastScriptMs, 1);
    EXPECT_EQ(ai->lastAIMs, 1);
    // The turn opens with read 1, the three parts take reads 2 to 7 in pairs, and read 8 closes
    // it: 8 - 1 = 7.
    EXPECT_EQ(ai->lastTurnMs, 7) << "the whole turn holds its three parts";
    EXPECT_EQ(ai->turnsRun, 1);
    EXPECT_EQ(ai->scriptValues[ServerAI::kValueAITurns], 1) << "the script ran";

    // Safe mode skips the activation and its two reads, so the second turn lasts 5. The total is 7
    // + 5 = 12, and over two turns the average is 6.
    ai->safeMode = 1;
    ServerFields().turnTracing = 1;
    // Cleared so that the texts checked below come from the second turn alone.
    services.ClearCalls();
    ai->RunTurn();
    EXPECT_EQ(ai->lastActivationMs, 1) << "safe mode keeps the last activation time";
    EXPECT_EQ(ai->activationMsTotal, 1);
    EXPECT_EQ(ai->lastTurnMs, 5);
    EXPECT_EQ(ai->turnMsTotal, 12);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Stats: last turn - 5, average: 6.\n"}));
    for (const ServiceCall& c : services.CallsNamed("ReportText")) EXPECT_EQ(c.ints[0], 0) << "to every player";

    // The tracing flag is not part of the fixture, so it would stay on for later tests.
    ServerFields().turnTracing = 0;
    platform::SetClock(previous);
}

// The activation pass runs before the groups think: out of safe mode a
// computer group near no human player's unit sleeps through the turn.
TEST_F(AITurnTest, OnlyGroupsWokenByTheActivationThink) {
    Draw({"U.E"});
    // The activation looks for units of human players, so one side has to become human.
    ours->isComputer = 0;
    ours->visionMask = 1;
    // This tile lies outside the drawing, so both planes are cleared to let a unit stand there.
    map->FlagPlane[PackTile(120, 120)] = map->ReservePlane[PackTile(120, 120)] = 0;
    Unit* far = Place('Z', 120, 120, kTheirs);
    AdoptGroups();
    // Place puts Z in no group. It gets one of its own, because sharing E's group would wake it
    // along with E.
    UnitGroup* farGroup = theirs->groups->NewGroup();
    farGroup->owner = theirs;
    theirs->groups->Add(farGroup);
    farGroup->AddUnit(far);
    // Both groups get the same order, so the distance to the human's unit is what separates them.
    for (UnitGroup* g : theirs->groups->Groups()) ai->GroupHold(g);
    // Points the global at the scene's own list for the turn; TearDown clears it.
    g_playerList = &playerList;
    ai->RunTurn();
    EXPECT_EQ(Get('E')->group->order->active(), 1);
    EXPECT_EQ(farGroup->order->active(), 0);
    EXPECT_EQ(Get('E')->aiState->action, 11) << "the woken hold group looked around";
    EXPECT_EQ(far->aiState->action, 0) << "the sleeping one did nothing";
}

// ------------------------------------------------------------ debug keys

TEST_F(AITurnTest, DebugKeysAnswerOnlyPlayersWithCheats) {
    Draw({"U"});
    Player* asker = ours;
    struct Case {
        int key;
        std::vector<std::string> texts;
    };
    // The cases run in this order on one AI. Each switch appears twice, on and then off, so the
    // state is back where it began, and the keys 0 and 25 answer nothing.
    const Case cases[] = {
        {3, {"Turn tracing turned on.\n"}},
        {3, {"Turn tracing turned off.\n"}},
        {16, {"Safe mode turned on.\n"}},
        {16, {"Safe mode turned off.\n"}},
        {19, {"Script tracing turned on.\n"}},
        {19, {"Script tracing turned off.\n"}},
        {7,
         {" <Alt-h>     This help\n", " <Alt-q>     Safe mode on/off\n", " <Alt-t>     Script tracing on/off\n",
          " <Alt-i>     Last turn full info\n", " <Alt-d>     Turn timings debug\n", " <Alt-u>     XP statistics\n"}},
        {0, {}},
        {25, {}},
    };
    // 50 is the highest level that is still ignored and 51 the first that is answered, so the pair
    // pins the boundary.
    asker->SetAccessLevel(50);
    for (int key : {3, 7, 8, 16, 19, 20}) ai->HandleDebugKey(asker, key);
    EXPECT_TRUE(Texts().empty()) << "level 50 is ignored";
    EXPECT_EQ(ai->safeMode, 0);
    EXPECT_EQ(ServerFields().turnTracing, 0);

    asker->SetAccessLevel(51);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key);
        services.ClearCalls();
        ai->HandleDebugKey(asker, k.key);
        EXPECT_EQ(Texts(), k.texts);
        // The text alone could be wrong, so safe mode is also compared with the flag itself.
        if (k.key == 16) {
            EXPECT_EQ(ai->safeMode, k.texts[0] == "Safe mode turned on.\n" ? 1 : 0);
        }
    }
}

TEST_F(AITurnTest, StatisticsBeforeTheFirstTurnPrintZeroAverages) {
    Draw({"U.E"});
    ours->SetAccessLevel(51);
    // No turn has run, so an average would divide by zero turns; it must print as 0. With two
    // units drawn and none active, the count reads 0/2.
    ai->HandleDebugKey(ours, 8);
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "Last Turn Statistics:\n",
                           "\n",
                           "Turn: 0, Segment: 0, Active - 0/2.\n",
                           "AI:   0, Script:  0, Activating: 0.\n",
                           "\n",
                           "Average Turn Statistics:\n",
                           "\n",
                           "Turn: 0, Segment: 0(0), Scripted - 0.\n",
                           "AI:   0, Script:  0, Activating: 0.\n",
                           "\n",
                       }));
}

// Reports itself as humanoid, so the listing counts it under Humans although it has no table row
// to take a name from.
struct TestHumanoid : Unit {
    using Unit::Unit;
    int IsHumanoid() const override { return 1; }
};

TEST_F(AITurnTest, TheExperienceListingNamesEachKindOnce) {
    Draw({"U"});
    UnitLine wolf, orc;
    wolf.name = "Wolf";
    orc.name = "Orc";
    std::vector<std::unique_ptr<Unit>> listed;
    // Puts a unit in the unit list without placing it on the map. The listed vector owns it, and
    // the table rows are declared earlier so that they outlive it.
    auto add = [&](Unit* u, Player* owner, uint16_t kind, const TableLine* row, int value) {
        u->owner = owner;
        u->type = kind;
        u->staticRow = row;
        u->value = value;
        listed.emplace_back(u);
        unitList.Add(u);
    };
    // The two wolves merge into one line, 10 + 15 = 25. The unit of type 250 gets no line but
    // counts in the totals: 25 + 20 + 7 = 52 for 4 monsters, and with the human's 30 that makes 82
    // for 5 units.
    add(new Unit(MapPos(40, 40, map.get())), theirs, 5, &wolf, 10);
    add(new Unit(MapPos(41, 40, map.get())), theirs, 7, &orc, 20);
    add(new Unit(MapPos(42, 40, map.get())), theirs, 5, &wolf, 15);
    add(new TestHumanoid(MapPos(43, 40, map.get())), theirs, 2, nullptr, 30);
    add(new Unit(MapPos(44, 40, map.get())), theirs, 250, &orc, 7);  // beyond the per-kind tables
    add(new Unit(MapPos(45, 40, map.get())), ours, 7, &orc, 100);    // not an enemy
    // The asker's own unit is worth nothing, and like the orc worth 100 on the same side it must
    // not show in the listing.
    Get('U')->value = 0;
    Get('U')->owner = ours;
    ours->SetAccessLevel(51);
    ai->HandleDebugKey(ours, 20);
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "Mission units stats:\n",
                           "\n",
                           "1   Humans          ( 30     xp )\n",
                           "2   Wolf            ( 25     xp )\n",
                           "1   Orc             ( 20     xp )\n",
                           "\n\nTotal monsters: 4, total monster xp: 52.\n",
                           "\n\nTotal mission: 5, total mission xp: 82.\n",
                       }));
    // The unit list belongs to the fixture and outlives this vector, so the units must leave it
    // before they are freed.
    for (auto& u : listed) unitList.Remove(u.get());
}

// ------------------------------------------------------------ hit-point limits

TEST_F(AITurnTest, HitPointPercentagesByClassForHumanSidesOrOnePlayer) {
    Draw({"UFHK", "EG.."});
    ours->isComputer = 0;
    struct Member {
        char name;
        uint8_t cls;
    };
    // The second value picks which of the three percentages applies; K's 5 is outside the range.
    const Member members[] = {{'U', 0}, {'F', 1}, {'H', 2}, {'K', 5}, {'E', 2}, {'G', 0}};
    for (const Member& m : members) {
        Unit* u = Get(m.name);
        u->maxHitPoints = 40;
        u->aiState->hitPointClass = m.cls;
        // None of the percentages used below gives 33 out of 40, so a limit still at 33 was not
        // touched.
        u->aiState->avoidHitPoints = u->aiState->fleeHitPoints = 33;
    }
    // With no player named, the call reaches units of human sides only. U gets 50% of 40 = 20, F
    // 24 and H 28, while E and G belong to a computer and keep 33.
    ai->SetUpperHpPercent(50, 60, 70, nullptr);
    const int upper[] = {20, 24, 28, 33, 33, 33};
    for (size_t i = 0; i < std::size(members); ++i)
        EXPECT_EQ(Get(members[i].name)->aiState->avoidHitPoints, upper[i]) << members[i].name;
    EXPECT_EQ(Get('K')->aiState->hitPointClass, 0) << "an unknown class becomes 0, its limit unchanged";

    // A named player is served even if it is a computer: E, class 2, gets 30% of 40 = 12, and G,
    // class 0, gets 10% = 4.
    ai->SetLowerHpPercent(10, 20, 30, theirs);
    EXPECT_EQ(Get('E')->aiState->fleeHitPoints, 12);
    EXPECT_EQ(Get('G')->aiState->fleeHitPoints, 4);
    EXPECT_EQ(Get('U')->aiState->fleeHitPoints, 33) << "another player's unit";
}

// ------------------------------------------------------------ casters

class PrototypeServices : public RecordingServices {
public:
    PrototypeServices() {
        harm.spellId = 1;
        heal.spellId = 24;
        heal.isFriendly = 1;
    }
    // Knows one harmful and one friendly spell; any other id gives null, which the last part of
    // the caster test relies on.
    Spell* GetSpellPrototype(int id) override { return id == 1 ? &harm : id == 24 ? &heal : nullptr; }
    Spell harm, heal;
};

TEST_F(AITurnTest, AnInvisibleCasterCastsAtARandomUnitInItsRange) {
    // The caster on C (ours) reaches 3 tiles: E and G are enemies in range,
    // I is hidden, Z too far; F and U are its own side (in list order).
    Draw({"UC.E", "F..G", "..I....Z"});
    // From here on the calls are recorded by this object, not by the fixture's services, so the
    // checks read them from it.
    PrototypeServices prototypes;
    auto* caster = new VirtualCaster;
    caster->owner = ours;
    caster->casterFlags = 3;
    // Holds the spell, the 7 that returns as the last value of the cast task, and the tile of C as
    // x and y. No unit stands on C.
    caster->castSpec = {1, 7, static_cast<uint8_t>(Tile('C') & 0xFF), static_cast<uint8_t>(Tile('C') >> 8), 0, 0};
    // Draw treats Z as a plain tile name, so the unit has to be placed by hand.
    Place('Z', Tile('Z') & 0xFF, Tile('Z') >> 8, kTheirs);
    g_world.virtualCasters.Add(caster);
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        for (int spell : {1, 24}) {
            caster->castSpec[VirtualCaster::kSpellId] = static_cast<uint8_t>(spell);
            prototypes.ClearCalls();
            // The AI and the predictor start from the same seed, so the prediction holds as long
            // as choosing the target is the first draw CastersTurn makes.
            ai->random.Seed(seed);
            AIRandom predicted(seed);
            // The harmful spell picks among enemies and the friendly one among the caster's own
            // side. Both lists follow the unit list's letter order, because the random number is a
            // position in it.
            const std::vector<Unit*> eligible = spell == 1 ? std::vector<Unit*>{Get('E'), Get('G')}
                                                           : std::vector<Unit*>{Get('F'), Get('U')};
            // Range gives 1 or 2, hence the - 1 to index the list.
            const Unit* expected = eligible[static_cast<size_t>(predicted.Range(1, 2) - 1)];
            ai->CastersTurn();
            const auto calls = prototypes.CallsNamed("AddMoveTask");
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].ints, (std::vector<int64_t>{Tile('C') & 0xFF, Tile('C') >> 8,
                                                           RecordingServices::Address(expected), spell, 7}));
        }
    }
    caster->castSpec[VirtualCaster::kSpellId] = 2;  // no such prototype
    prototypes.ClearCalls();
    ai->CastersTurn();
    EXPECT_TRUE(prototypes.CallsNamed("AddMoveTask").empty());
    // The caster list is part of the global world, so it is emptied and its caster freed before
    // other tests run.
    g_world.virtualCasters.DeleteAll();
}

}  // namespace
