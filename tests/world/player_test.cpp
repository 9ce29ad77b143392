/*
 * Checks how a PlayerList admits players, numbers them, finds them and lets them go. AddPlayer
 * hands out the id and, for humans, a scan bit, or returns 0 and leaves the player with the
 * caller; the later tests build on those ids. Removal depends on the server's segment counter,
 * which the tests set through the recording services, and it feeds back into the ids that become
 * free. Two further checks cover character folder names and the relation table that the list keeps
 * in step through g_serverAI.
 */
#include "world/player.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "services/recording_services.h"
#include "worldmap/ai_records.h"
#include "worldmap/server_ai.h"

namespace {

// The caller owns the result until AddPlayer returns 1; from then on the list holds it. A refused
// player has to be freed by the test.
Player* NewPlayer(const std::string& name, bool human) {
    auto* p = new Player;
    p->name = name;
    p->isComputer = human ? 0 : 1;
    return p;
}

// Starts in single-player mode, and a test that needs the other numbering switches it on. Members
// are destroyed in reverse order, so the list goes while the services still exist.
class PlayerListTest : public ::testing::Test {
protected:
    void SetUp() override { services.Fields().multiplayer = false; }
    RecordingServices services;
    PlayerList list;
};

// A new player has id 0, meaning not admitted yet, and counts as a computer, so code that wants a
// human must clear the flag before AddPlayer.
TEST(PlayerTest, FreshPlayerHasTheDocumentedDefaults) {
    Player p;
    EXPECT_EQ(p.id, 0);
    EXPECT_EQ(p.mapNumber, 1);
    EXPECT_EQ(p.name, "-unnamed-");
    EXPECT_EQ(p.isComputer, 1);
    EXPECT_EQ(p.manaPercent, 95);
    EXPECT_TRUE(p.units->IsEmpty());
    EXPECT_EQ(p.groups->GetCount(), 0);
    EXPECT_EQ(p.groupSettings->FormationMode(), 2);
    EXPECT_EQ(p.groupSettings->SpellSwitches(), 255);
    EXPECT_STREQ(CRuntimeClass::FromName("Player")->m_lpszClassName, "Player");
}

// The scan bit follows the id modulo 16: id 4 gives 1 << 4 = 0x0010, and id 18 gives 1 << 2 =
// 0x0004. Computers get no bit.
struct Admission {
    const char* name;
    bool human;
    int id;
    uint16_t scanMask;
};

struct AdmissionCase {
    const char* label;
    bool multiplayer;
    std::vector<Admission> players;
};

class AdmissionTest : public ::testing::TestWithParam<AdmissionCase> {};

TEST_P(AdmissionTest, IdsAndScanBits) {
    RecordingServices services;
    services.Fields().multiplayer = GetParam().multiplayer;
    PlayerList list;
    // All players of a case join one list in the order given, since each id depends on the ones
    // already taken.
    for (const Admission& a : GetParam().players) {
        Player* p = NewPlayer(a.name, a.human);
        ASSERT_EQ(list.AddPlayer(p), 1) << a.name;
        EXPECT_EQ(p->id, a.id) << a.name;
        EXPECT_EQ(p->scanMask, a.scanMask) << a.name;
        if (a.human) {
            EXPECT_EQ(p->visionMask, a.scanMask) << a.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdmissionTest,
    ::testing::Values(
        AdmissionCase{"single player: every side from 1, computers without a bit",
                      false,
                      {{"Self", true, 1, 0x0002}, {"Orcs", false, 2, 0}, {"Elves", false, 3, 0}, {"Guest", true, 4, 0x0010}}},
        // The remote whose id would share Self's bit (17 -> bit 1) takes the next id.
        AdmissionCase{"multiplayer: the local side low, remote humans from 16 with their own bits",
                      true,
                      {{"Self", true, 1, 0x0002}, {"Anna", true, 16, 0x0001}, {"Boris", true, 18, 0x0004}, {"Orcs", false, 2, 0}}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A 16-bit mask has room for 16 separate bits, so 16 of the 40 humans get in and the others are
// turned away.
TEST_F(PlayerListTest, HumansNeverShareAScanBitAndTheOverflowIsRefused) {
    services.Fields().multiplayer = true;
    std::set<uint16_t> bits;
    std::vector<std::unique_ptr<Player>> refused;
    int admitted = 0;
    for (int i = 0; i < 40; ++i) {
        Player* p = NewPlayer("P" + std::to_string(i), true);
        if (list.AddPlayer(p)) {
            ++admitted;
            EXPECT_LT(p->id, 32);
            // insert reports false in second when the bit is already in the set, which exposes a
            // shared bit at the player who caused it.
            EXPECT_TRUE(bits.insert(p->scanMask).second) << "bit shared by " << p->name;
        } else {
            EXPECT_EQ(p->id, 0);
            refused.emplace_back(p);
        }
    }
    EXPECT_EQ(admitted, 16);  // ids 16..31, one per bit
    ASSERT_FALSE(refused.empty());
    auto lines = services.LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Warning - no more free scanMask bit's"), lines.end());
}

TEST_F(PlayerListTest, ComputerSideWithoutAFreeIdIsRefusedAndLogged) {
    // Fills the ids with kMaxId computers, so that the next one finds none free.
    for (int i = 0; i < PlayerList::kMaxId; ++i) ASSERT_EQ(list.AddPlayer(NewPlayer("C" + std::to_string(i), false)), 1);
    std::unique_ptr<Player> extra(NewPlayer("Late", false));
    EXPECT_EQ(list.AddPlayer(extra.get()), 0);
    EXPECT_EQ(extra->id, 0);
    EXPECT_EQ(list.GetCount(), PlayerList::kMaxId);
    EXPECT_FALSE(services.LogLines().empty());
}

TEST_F(PlayerListTest, FindersAndCounts) {
    EXPECT_EQ(list.MaxPlayerId(), 0);
    EXPECT_EQ(list.GetFirst(), nullptr);
    Player* self = NewPlayer("Self", true);
    Player* orcs = NewPlayer("Orcs", false);
    orcs->mapNumber = 7;
    orcs->admissionFlag = 1;
    list.AddPlayer(self);
    // Single-player ids run from 1 in order of admission, which is why Orcs is looked up as 2
    // below.
    list.AddPlayer(orcs);
    EXPECT_EQ(list.FindByName("Self"), self);
    EXPECT_EQ(list.FindByName("self"), nullptr);
    EXPECT_EQ(list.FindById(2), orcs);
    EXPECT_EQ(list.FindByMapNumber(7), orcs);
    EXPECT_EQ(list.GetNext(self), orcs);
    EXPECT_EQ(list.GetNext(orcs), nullptr);
    // A player who is not in the list has no successor; the answer is null, not the first entry.
    Player stranger;
    EXPECT_EQ(list.GetNext(&stranger), nullptr);
    EXPECT_EQ(list.MaxPlayerId(), 2);
    EXPECT_EQ(list.CountHumanPlayers(), 1);
    EXPECT_EQ(list.CountFlaggedPlayers(), 1);
}

TEST_F(PlayerListTest, DisconnectedPlayersLeaveAfterTheirTurnAndFreeTheTopId) {
    Player* a = NewPlayer("A", true);
    Player* b = NewPlayer("B", true);
    Player* c = NewPlayer("C", true);
    list.AddPlayer(a);  // 1
    list.AddPlayer(b);  // 2
    list.AddPlayer(c);  // 3
    ASSERT_EQ(list.nextId, 4);
    services.Fields().segment = 10;
    // Players outside a mission are not removed, so the flag has to be set before the sessions are
    // reset.
    for (Player* p : {a, b, c}) p->inMission = 1;
    c->ResetSession();           // leaves at tick 10
    a->ResetSession();           // leaves too, lower id
    b->shoutCooldown = 2;
    b->inMission = 1;

    list.RemoveDisconnected();  // tick 10 is not yet after 10
    EXPECT_EQ(list.GetCount(), 3);

    services.Fields().segment = 11;
    services.ClearCalls();
    // Segment 11 is past the recorded 10, so A and C go. C held the top id 3 and nextId drops from
    // 4 to 3; A's id 1 lies below and leaves the mark alone. Neither pointer is used after this.
    list.RemoveDisconnected();
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetFirst(), b);
    EXPECT_EQ(b->shoutCooldown, 0);
    EXPECT_EQ(list.nextId, 3);  // only the top id gives its number back
    // One report and one status file for each of the two who left; the calls were cleared just
    // before this pass.
    EXPECT_EQ(services.CallsNamed("ReportParams").size(), 2u);
    EXPECT_EQ(services.CallsNamed("WriteStatusFile").size(), 2u);

    // Id 1 is free for the bit search again.
    Player* d = NewPlayer("D", true);
    list.AddPlayer(d);
    EXPECT_EQ(d->id, 1);
}

// The id bookkeeping a single-player start sets before placing its player.
TEST_F(PlayerListTest, SetNextIdMovesTheTopMark) {
    // nextId marks the top and is not where the search begins: Self still gets the free id 1, and
    // the mark rises to 3 once Orcs takes 2.
    list.SetNextId(2);
    EXPECT_EQ(list.nextId, 2);
    Player* self = NewPlayer("Self", true);
    list.AddPlayer(self);
    EXPECT_EQ(self->id, 1);
    EXPECT_EQ(list.nextId, 2) << "an id below the mark leaves it";
    Player* orcs = NewPlayer("Orcs", false);
    list.AddPlayer(orcs);
    EXPECT_EQ(orcs->id, 2);
    EXPECT_EQ(list.nextId, 3);
}

TEST_F(PlayerListTest, APlayerOutsideTheMissionIsNeverRemoved) {
    Player* a = NewPlayer("A", true);
    list.AddPlayer(a);
    services.Fields().segment = 5;
    a->ResetSession();
    // Far past the reset at segment 5, so only the missing mission flag keeps the player in the
    // list.
    services.Fields().segment = 500;
    list.RemoveDisconnected();
    EXPECT_EQ(list.GetCount(), 1);
}

// A name has to be a single path component: slashes, backslashes and drive colons are refused, and
// so is an empty name. A dot inside is fine, but two in front are not.
TEST(CharacterFolderTest, OnlyPlainNamesStayUnderTheFolder) {
    for (const char* ok : {"anna", "Boris_2", "x.y"}) EXPECT_TRUE(IsSafeCharacterFolder(ok)) << ok;
    for (const char* bad : {"", ".", "..", "../etc", "a/b", "a\\b", "c:x", "..hidden"})
        EXPECT_FALSE(IsSafeCharacterFolder(bad)) << bad;
}

TEST_F(PlayerListTest, TheAiRelationTableFollowsAdmissionAndDeletion) {
    ServerAI ai;
    // The list reaches the table through this global, so it must be set before the first
    // AddPlayer.
    g_serverAI = &ai;
    Player* self = NewPlayer("Self", true);
    Player* orcs = NewPlayer("Orcs", false);
    Player* elves = NewPlayer("Elves", false);
    list.AddPlayer(self);
    list.AddPlayer(orcs);
    list.AddPlayer(elves);
    const DiplomacyTable& t = ai.diplomacyTable;
    EXPECT_EQ(t.Entry(1, 2) & DiplomacyTable::kWar, DiplomacyTable::kWar);  // human and computer at war
    EXPECT_EQ(t.Entry(2, 1) & DiplomacyTable::kWar, DiplomacyTable::kWar);
    EXPECT_EQ(t.Entry(2, 3), 0);  // two computers neutral
    EXPECT_EQ(t.Entry(2, 2), DiplomacyTable::kSelf);
    EXPECT_TRUE(t.IsListed(3));
    // Remove unlinks the player without freeing it, hence the delete that follows.
    list.Remove(elves);
    delete elves;
    EXPECT_FALSE(t.IsListed(3));
    EXPECT_EQ(t.Entry(2, 3), 0);
    // ai is a local and dies before the fixture's list does, so the global must not keep pointing
    // at it.
    g_serverAI = nullptr;
}

}  // namespace
