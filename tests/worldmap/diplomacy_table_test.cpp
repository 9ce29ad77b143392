// The diplomacy table: how a listed player is entered, how attacks turn
// sides hostile (and who is told), and its raw saved form.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/recording_services.h"
#include "world/player.h"
#include "world/unit.h"
#include "worldmap/ai_records.h"
#include "worldmap/diplomacy_table.h"
#include "worldmap/server_ai.h"

namespace {

// Tests the table mostly on its own, with no map or running AI behind it. The units are declared
// after the players, so they are freed before the owners they point to.
class DiplomacyTest : public ::testing::Test {
protected:
    // The flag is a plain int here because one test needs a value other than 0 and 1.
    Player* NewPlayer(int16_t id, int computer) {
        players.push_back(std::make_unique<Player>());
        Player* p = players.back().get();
        p->id = id;
        p->isComputer = computer;
        return p;
    }
    Unit* NewUnit(Player* owner) {
        units.push_back(std::make_unique<Unit>(MapPos(20, 20, nullptr), owner));
        return units.back().get();
    }
    // Collects who was told, as player addresses in the order of the calls.
    std::vector<int64_t> ReportedPlayers() const {
        std::vector<int64_t> out;
        for (const ServiceCall& c : services.CallsNamed("ReportDiplomacy")) out.push_back(c.ints[0]);
        return out;
    }

    RecordingServices services;
    DiplomacyTable table;
    std::vector<std::unique_ptr<Player>> players;
    std::vector<std::unique_ptr<Unit>> units;
};

TEST_F(DiplomacyTest, ListingSetsWarBetweenComputerAndHumanSides) {
    Player* h1 = NewPlayer(1, 0);
    Player* h2 = NewPlayer(2, 0);
    Player* c3 = NewPlayer(3, 1);
    Player* c4 = NewPlayer(4, 1);
    Player* odd = NewPlayer(5, 2);  // a flag of 2 counts as human
    // The players are listed one after another, so each listing has to set the relations with the
    // earlier ones in both directions.
    for (Player* p : {h1, h2, c3, c4, odd}) table.UpdatePlayer(p);
    struct Entry {
        int row, column;
        uint8_t expected;
    };
    // Row 0 and column 0 hold no relations: row 0 marks which ids are listed, and column 0 marks
    // which are computers. That leaves id 0 unusable for a player.
    const Entry entries[] = {
        {1, 3, 1}, {3, 1, 1}, {2, 3, 1}, {3, 2, 1},  // computer and human: war both ways
        {1, 2, 0}, {2, 1, 0}, {3, 4, 0}, {4, 3, 0},  // same kind: neutral
        {5, 3, 1}, {3, 5, 1}, {5, 1, 0},              // the odd flag as a human
        {1, 1, 18}, {3, 3, 18}, {5, 5, 18},           // self
        {0, 1, 1}, {0, 3, 1}, {0, 6, 0},              // the listing
        {1, 0, 0}, {3, 0, 1}, {5, 0, 0},              // the computer flag
    };
    for (const Entry& e : entries)
        EXPECT_EQ(table.Entry(e.row, e.column), e.expected) << e.row << "," << e.column;

    // Clears the mark in row 0 and nothing else.
    table.ClearListing(3);
    EXPECT_EQ(table.Entry(0, 3), 0);
    EXPECT_EQ(table.Entry(3, 1), 1) << "relations stay";
    // The table has 70 rows and columns, so 70 is the first id outside it.
    Player* outside = NewPlayer(70, 1);
    table.UpdatePlayer(outside);
    EXPECT_EQ(table.Entry(0, 70), 0) << "ids beyond the table are ignored";
}

TEST_F(DiplomacyTest, AFirstAttackMakesBothSidesEnemiesAndTellsHumansOnly) {
    Player* human = NewPlayer(1, 0);
    Player* computer = NewPlayer(2, 1);
    Unit* attacker = NewUnit(human);
    Unit* victim = NewUnit(computer);
    // With 0 as the last argument the first hit is enough for war on both sides; with 1 the
    // victim's side is patient, as the next test shows.
    table.MarkHostileOnAttack(attacker, victim, 0);
    EXPECT_EQ(table.Entry(1, 2) & 3, DiplomacyTable::kWar);
    EXPECT_EQ(table.Entry(2, 1) & 3, DiplomacyTable::kWar);
    EXPECT_EQ(ReportedPlayers(), (std::vector<int64_t>{RecordingServices::Address(human)}));

    services.ClearCalls();
    table.MarkHostileOnAttack(attacker, victim, 0);
    EXPECT_TRUE(ReportedPlayers().empty()) << "already at war: nothing changes";

    // The human side attacked by the computer is told of its own change.
    DiplomacyTable fresh;
    // The roles are swapped on a new table, since the old one is already at war and would report
    // nothing.
    fresh.MarkHostileOnAttack(victim, attacker, 0);
    EXPECT_EQ(ReportedPlayers(), (std::vector<int64_t>{RecordingServices::Address(human)}));
}

TEST_F(DiplomacyTest, ProvokingHitsAreToleratedWhileHealthy) {
    Player* a = NewPlayer(1, 1);
    Player* v = NewPlayer(2, 1);
    Unit* attacker = NewUnit(a);
    Unit* victim = NewUnit(v);
    for (int hit = 1; hit <= 12; ++hit) {
        // The attacker's side is at war from the first hit. The victim's side stays neutral
        // through hit 11 and turns on hit 12.
        table.MarkHostileOnAttack(attacker, victim, 1);
        EXPECT_EQ(table.Entry(1, 2) & 3, DiplomacyTable::kWar) << hit;
        EXPECT_EQ(table.Entry(2, 1) & 3, hit == 12 ? DiplomacyTable::kWar : 0) << hit;
    }
    // The count is kept on the victim unit, not in the table, and includes the hit that ended the
    // patience.
    EXPECT_EQ(victim->aiState->toleratedHits, 12);

    struct Case {
        const char* what;
        int hitPoints;  // of 30
        bool dead;
        uint8_t victimSide;
    };
    // Half of 30 is 15: a victim at 15 still tolerates the hit, and one at 14 does not. The dead
    // case has full hit points, so its action alone decides.
    const Case cases[] = {
        {"healthy", 15, false, 0},
        {"below half", 14, false, DiplomacyTable::kWar},
        {"dead", 30, true, DiplomacyTable::kWar},
    };
    for (const Case& k : cases) {
        // Each case gets its own table and its own victim, so no war or hit count carries over.
        DiplomacyTable t;
        Unit* u = NewUnit(v);
        u->maxHitPoints = 30;
        u->hitPoints = static_cast<int16_t>(k.hitPoints);
        if (k.dead) u->action = Unit::kActionDead;
        t.MarkHostileOnAttack(attacker, u, 1);
        EXPECT_EQ(t.Entry(2, 1) & 3, k.victimSide) << k.what;
    }
}

TEST_F(DiplomacyTest, AlliesAndOwnerlessUnitsChangeNothing) {
    Player* a = NewPlayer(1, 0);
    Player* b = NewPlayer(2, 1);
    table.SetEntry(1, 2, DiplomacyTable::kAlliance);
    // One side carries an extra flag, to show that the whole entry is left alone and not just the
    // relation bits.
    table.SetEntry(2, 1, DiplomacyTable::kAlliance | DiplomacyTable::kSharedVision);
    table.MarkHostileOnAttack(NewUnit(a), NewUnit(b), 0);
    EXPECT_EQ(table.Entry(1, 2), DiplomacyTable::kAlliance);
    EXPECT_EQ(table.Entry(2, 1), DiplomacyTable::kAlliance | DiplomacyTable::kSharedVision);
    // A unit without an owner has no side to look up, whether it attacks or is attacked. The check
    // below covers all three attacks.
    table.MarkHostileOnAttack(NewUnit(nullptr), NewUnit(b), 0);
    table.MarkHostileOnAttack(NewUnit(a), NewUnit(nullptr), 0);
    EXPECT_TRUE(ReportedPlayers().empty());
}

// Uses the AI's own table, not the fixture's, so the result can only have come through
// OnUnitAttacked.
TEST_F(DiplomacyTest, TheAIsAttackRuleGoesThroughTheTable) {
    ServerAI ai;
    Player* human = NewPlayer(1, 0);
    Player* computer = NewPlayer(2, 1);
    ai.OnUnitAttacked(NewUnit(human), NewUnit(computer), 0);
    EXPECT_EQ(ai.diplomacyTable.Entry(1, 2) & 3, DiplomacyTable::kWar);
    EXPECT_EQ(ai.diplomacyTable.Entry(2, 1) & 3, DiplomacyTable::kWar);
}

TEST_F(DiplomacyTest, TheRawFormReadsBack) {
    table.codes[2] = 7;
    // Swapped positions get different values, 11 at (2, 5) and 17 at (5, 2), so a mix-up of rows
    // and columns would show. High sums wrap to a byte: 69 * 3 + 69 = 276 is stored as 20.
    for (int a = 0; a < DiplomacyTable::kSize; ++a)
        for (int b = 0; b < DiplomacyTable::kSize; ++b) table.SetEntry(a, b, static_cast<uint8_t>(a * 3 + b));
    ServerAI owner;
    table.owner = &owner;
    // Filled with a value other than 0, so the zeros checked below must have been written by
    // Encode. The size is 8 bytes of header plus 70 * 70 entries = 4908.
    std::vector<uint8_t> image(DiplomacyTable::kSavedSize, 0xEE);
    ASSERT_EQ(image.size(), 4908u);
    table.Encode(image.data());
    EXPECT_EQ((std::vector<uint8_t>(image.begin(), image.begin() + 8)), (std::vector<uint8_t>{1, 1, 7, 0, 0, 0, 0, 0}))
        << "the codes, then 0 where the owner link stood";
    // Entry (2, 5) sits at 8 + 140 + 5 = 153 and holds 2 * 3 + 5 = 11.
    EXPECT_EQ(image[8 + 2 * 70 + 5], 11) << "row by row";

    DiplomacyTable back;
    // Set before decoding, so the check below shows that Decode does not touch the link.
    back.owner = nullptr;
    back.Decode(image.data());
    EXPECT_EQ(back.owner, nullptr) << "the link is for LinkDiplomacyTable to restore";
    EXPECT_EQ(back.codes[2], 7);
    // The ASSERT stops at the first mismatch instead of reporting up to 4900 of them.
    for (int a = 0; a < DiplomacyTable::kSize; ++a)
        for (int b = 0; b < DiplomacyTable::kSize; ++b) ASSERT_EQ(back.Entry(a, b), table.Entry(a, b)) << a << "," << b;
}

}  // namespace
