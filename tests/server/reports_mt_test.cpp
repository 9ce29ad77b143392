// The server's reports as clients receive them: a real game server on the
// small demo map, two clients over TCP on 127.0.0.1 bound to two human
// players, each decoding what arrives with the message classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/ll_driver.h"
#include "resources/rle.h"
#include "server/reports.h"
#include "server/segment_reports.h"
#include "tests/server/server_fixture.h"
#include "world/building.h"
#include "world/effect.h"
#include "world/humanoid.h"
#include "world/inn.h"
#include "world/item.h"
#include "world/item_list.h"
#include "world/quest.h"
#include "world/shop.h"
#include "world/spell_effect.h"
#include "world/spellbook.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "world/unit_list.h"
#include "world/world.h"
#include "world/world_lists.h"
#include "worldmap/server_ai.h"
#include "world/item_record.h"
#include "worldmap/server_map.h"

namespace {

using Messages = std::vector<std::unique_ptr<NetMessage>>;

// The condition is tested before the deadline, so one that already holds succeeds whatever ms is.
// The predicate runs on this thread about once a millisecond and usually pumps a driver itself;
// without that nothing would arrive while waiting. A timeout returns false and leaves the failure
// to the caller.
bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        platform::Sleep(1);
    }
    return true;
}

// One game client: its own driver and TCP transport.
struct Client {
    // The transport is given the driver's address, so the driver has to be declared first: it is
    // built before the transport and destroyed after it.
    CHLDriver driver{0};
    CLlDriver transport{CLlDriver::Guid{}, &driver};
    // The destructor body runs before the members go, so the connection is closed while the driver
    // it reports to still exists.
    ~Client() { transport.Disconnect(); }
};

// These are the commands that Changes casts to MsgUnitChange. 109 is left out because it is a form
// of the move report, as the ReportUnitMove row of the composer table shows.
bool IsUnitChange(uint8_t c) { return c == 108 || (c >= 110 && c <= 112); }

// The object a report is about; -1 for reports about no object.
int SubjectOf(const NetMessage& m) {
    // The first class that matches decides. A message of a class not named here, such as
    // MsgAreaEffect, gets -1 and so drops out of About; an empty About result says nothing about
    // those messages.
    if (auto* c = dynamic_cast<const MsgUnitChange*>(&m)) return c->unitId;
    if (auto* v = dynamic_cast<const MsgUnitMove*>(&m)) return v->unitId;
    if (auto* o = dynamic_cast<const MsgObjectId*>(&m)) return o->objectId;
    if (auto* d = dynamic_cast<const MsgUnitDamaged*>(&m)) return d->unitId;
    if (auto* p = dynamic_cast<const MsgUnitPlace*>(&m)) return p->objectId;
    if (auto* l = dynamic_cast<const MsgItemList*>(&m)) return l->ownerId;
    if (auto* e = dynamic_cast<const MsgEnemyEquipment*>(&m)) return e->unitId;
    if (auto* s = dynamic_cast<const MsgEffectState*>(&m)) return s->unitId;
    if (auto* b = dynamic_cast<const MsgBuildingState*>(&m)) return b->buildingId;
    return -1;
}

std::vector<int> Commands(const Messages& got) {
    std::vector<int> out;
    for (const auto& m : got) out.push_back(m->command);
    return out;
}

// The cast is not checked, so the caller must pair the command with the class that carries it. The
// returned pointers point into got, which must outlive them: a temporary may be passed only if the
// result is used up in the same expression.
template <class M>
std::vector<const M*> All(const Messages& got, int command) {
    std::vector<const M*> out;
    for (const auto& m : got)
        if (m->command == command) out.push_back(static_cast<const M*>(m.get()));
    return out;
}

// As with All, the pointers borrow from got. Tests that read the changes later keep the list they
// came from in a named variable.
std::vector<const MsgUnitChange*> Changes(const Messages& got) {
    std::vector<const MsgUnitChange*> out;
    for (const auto& m : got)
        if (IsUnitChange(m->command)) out.push_back(static_cast<const MsgUnitChange*>(m.get()));
    return out;
}

// Each test calls the composers on the server's side, then Step, and reads gotA and gotB. The
// reports really cross a socket, so what is checked is the message after encoding and decoding,
// sorted by which of the two players received it.
class ReportsTest : public server_test::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // Sockets wait on the real clock.
        platform::SetClock(previousClock);
        // The driver needs its transport before the server starts, and the map is loaded before
        // the players join. Port 0 lets the system pick a free port, which Connect reads back from
        // the transport, so parallel runs do not compete for a fixed one.
        g_serverDriver.SetTransport(&tcp);
        tcp.SetPorts(0, 0);
        ASSERT_EQ(tcp.SetProvider(kProviderTcp), 1);
        std::strcpy(params.address, "127.0.0.1");
        ASSERT_EQ(tcp.StartServer(4, "reports", &params), 1);
        ASSERT_EQ(server->LoadMap("demo_small.alm"), 0);
        a = Join("Anna", clientA);
        b = Join("Bert", clientB);
        ASSERT_TRUE(a && b);
        // Sight is tested through these bits. With equal masks, a unit shown to A would also be
        // shown to B and the tests of hidden units would mean nothing.
        ASSERT_NE(a->scanMask, b->scanMask);
    }
    // The clients disconnect while the server's transport is still up, then that transport closes,
    // and the base fixture goes last because the steps before it still use what it set up.
    void TearDown() override {
        clientA.reset();
        clientB.reset();
        tcp.Disconnect();
        ServerTest::TearDown();
    }

    // This hides the base fixture's Connect, which takes arguments. It only opens the client's
    // end; the server knows the connection once its own driver has been pumped, which Arrived
    // does. The checks are EXPECTs because an ASSERT cannot be used in a function that returns a
    // value.
    std::unique_ptr<Client> Connect() {
        auto c = std::make_unique<Client>();
        c->driver.SetTransport(&c->transport);
        c->transport.SetProvider(kProviderTcp);
        c->transport.SetPorts(tcp.BoundGamePort(), 0);
        EXPECT_TRUE(c->transport.PrepareForConnect("127.0.0.1", nullptr));
        EXPECT_TRUE(c->transport.Connect("player", nullptr));
        c->driver.Pump();
        return c;
    }
    // The server's side of the connection that arrived last.
    CBufferManager* Arrived(size_t before) {
        // The count passed in must have been taken before the client connected, or a connection
        // that is already listed would not count as new. The newest one is expected at the back of
        // the list. After a timeout the result is null, which Join and the hello test check.
        EXPECT_TRUE(WaitUntil([&] {
            g_serverDriver.Pump();
            return g_serverDriver.ActiveConnections().size() > before;
        }));
        return g_serverDriver.ActiveConnections().size() > before ? g_serverDriver.ActiveConnections().back()
                                                                 : nullptr;
    }
    // A human player bound to a new client's connection, as the admission
    // will bind it.
    Player* Join(const char* name, std::unique_ptr<Client>& client) {
        const size_t before = g_serverDriver.ActiveConnections().size();
        client = Connect();
        CBufferManager* c = Arrived(before);
        if (!c) return nullptr;
        auto* p = new Player;
        p->name = name;
        p->isComputer = 0;
        // The player is still ours if the list refuses it, hence the delete. The id is read only
        // after this call, since the colour and the connection's binding both derive from it: id
        // 16 would give colour 4.
        if (!g_playerList->AddPlayer(p)) {
            delete p;
            return nullptr;
        }
        p->receivesReports = 1;
        p->admitted = 1;
        p->colour = static_cast<uint8_t>(p->id - 12);
        c->SetPlayerId(p->id);
        return p;
    }

    // Ends a segment and takes what each client received until then, the
    // segment message that ends it left out.
    void Step() {
        // The marker differs in each step, 900001 for the first, so the end of this step cannot be
        // taken for that of an earlier one. Segment messages the server sends by itself carry
        // other values and stay in the received lists.
        const uint32_t marker = 900000 + ++steps_;
        SendNewSegment(marker);
        gotA = Receive(*clientA, marker);
        gotB = Receive(*clientB, marker);
    }
    // Pumps until the marker arrives. If it does not come in time, the expectation fails and what
    // was collected so far is returned, so the checks that follow still run on a partial list.
    static Messages Receive(Client& c, uint32_t marker) {
        Messages out;
        bool done = false;
        EXPECT_TRUE(WaitUntil([&] {
            c.driver.Pump();
            // The inner loop drains what one pump delivered and stops at the marker, so anything
            // behind it waits in the driver for the next Step. Running out of messages first goes
            // back to WaitUntil for another pump.
            while (!done)
                if (NetMessage* m = c.driver.Receive()) {
                    if (m->command == GM_ReportNewSegment && static_cast<MsgNewSegment*>(m)->value == marker) {
                        done = true;
                        continue;
                    }
                    // The list holds its own clone, so a test can read the message after the
                    // driver has gone on to others.
                    out.push_back(m->Clone());
                } else {
                    break;
                }
            return done;
        })) << "segment " << marker;
        return out;
    }
    // Returns clones in the order of arrival, so the result stays valid when the next Step
    // replaces gotA and gotB.
    static Messages About(const Messages& got, int id) {
        Messages out;
        for (const auto& m : got)
            if (SubjectOf(*m) == id) out.push_back(m->Clone());
        return out;
    }

    // The mode is held in two places and both must agree. Tests call this before Enter, because
    // entering the map already produces reports that depend on it.
    void SinglePlayer() {
        server->multiplayer = 0;
        ServerFields().multiplayer = false;
    }
    // A unit of the owner entering the map at (x, y), seen by the players
    // of the scan bits.
    template <class U = Unit>
    U* Enter(U* u, Player* owner, int x, int y, uint16_t seenBy) {
        EXPECT_NE(u->subtype, 0);
        u->owner = owner;
        // An owned unit is listed with its player and put in a group of its own, so orders or
        // changes to one test unit do not involve another. With a null owner it enters the map
        // without either.
        if (owner) {
            UnitGroup* group = owner->groups->NewGroup();
            group->owner = owner;
            owner->groups->Add(group);
            owner->units->Add(u);
            group->AddUnit(u);
        }
        // Both masks start out equal, so a test that later changes seenByPlayers alone creates
        // exactly the change of sight it is about.
        u->seenByPlayers = u->reportedSeenBy = seenBy;
        u->flags |= Unit::kOffMap;
        EXPECT_TRUE(u->EnterMap(x, y, 4));
        return u;
    }
    // Slots are counted from player id 16, so id 17 uses slot 1. A smaller id would wrap to a huge
    // index in the cast to size_t; pass only players whose ids start at 16.
    uint32_t& Pending(Unit* u, const Player* p) { return u->pendingReports[static_cast<size_t>(p->id - 16)]; }

    // The server's transport is declared before the clients, so it would outlive them even where
    // TearDown had not released them.
    CLlDriver tcp{CLlDriver::Guid{}, &g_serverDriver};
    ConnectionParams params{};
    std::unique_ptr<Client> clientA, clientB;
    Player* a = nullptr;
    Player* b = nullptr;
    Messages gotA, gotB;
    uint32_t steps_ = 0;
};

// ---------------------------------------------------------------- sight

TEST_F(ReportsTest, AUnitWalkingIntoSightOutAndBackIsReportedWholeOnceHiddenAndThenWithWhatWasMissed) {
    Unit* u = Enter(new Unit(std::string("Wolf")), a, 40, 40, a->scanMask);
    u->staticRow = nullptr;  // no AI of its own: the test moves it
    // Both players are asked for a full report and the Step takes it away. That fixes the starting
    // point: A has been told of the wolf, B has not, although B asked too.
    reports::ReportAllUnits(a);
    reports::ReportAllUnits(b);
    Step();
    ASSERT_FALSE(Changes(About(gotA, u->id)).empty());
    EXPECT_TRUE(About(gotB, u->id).empty());

    // Into B's sight: the next segment pass tells B everything.
    u->seenByPlayers = static_cast<uint16_t>(a->scanMask | b->scanMask);
    server->Tick();
    Step();
    Messages first = About(gotB, u->id);
    ASSERT_EQ(Changes(first).size(), 1u);
    const MsgUnitChange* full = Changes(first)[0];
    // 0x91 is 0x80, 0x10 and 0x1 together. Only these are required, since the full report may
    // carry more fields; the empty pending mask shows that nothing was left owing to B.
    EXPECT_EQ(full->mask & 0x91u, 0x91u) << "hit points, position and the class value " << std::hex << full->mask;
    EXPECT_EQ(Pending(u, b), 0u);

    reports::ReportUnitMove(u, 2, 8, 0);
    Step();
    EXPECT_EQ(Commands(About(gotB, u->id)), std::vector<int>{107});

    // Out of B's sight: one hidden report, then nothing while away.
    u->seenByPlayers = a->scanMask;
    int movesForA = 0;
    // The first pass yields just 116 for B, without the move or the change made in the same
    // segment, and the later ones yield nothing. The position bit 0x10 is meanwhile kept for B,
    // while A gets one 107 in each pass.
    for (int step = 0; step < 3; ++step) {
        reports::ReportUnitMove(u, 2, 8, 0);
        ReportUnitChange(u, nullptr, 0x10);
        server->Tick();
        Step();
        EXPECT_EQ(Commands(About(gotB, u->id)), step == 0 ? std::vector<int>{116} : std::vector<int>{}) << step;
        movesForA += static_cast<int>(All<MsgUnitMove>(About(gotA, u->id), 107).size());
    }
    // This adds bit 0x1 to the 0x10 already held for B, so the report on return must have the mask
    // 0x11: the union, and not one message for each change that was missed.
    u->hitPoints = static_cast<int16_t>(u->hitPoints - 5);
    ReportUnitChange(u, nullptr, 0x1);
    Step();
    EXPECT_TRUE(About(gotB, u->id).empty());
    EXPECT_EQ(movesForA, 3) << "the owner sees every step";

    // Back: one change with the union of what changed meanwhile, shown again.
    u->seenByPlayers = static_cast<uint16_t>(a->scanMask | b->scanMask);
    server->Tick();
    Step();
    Messages back = About(gotB, u->id);
    ASSERT_EQ(Changes(back).size(), 1u);
    EXPECT_EQ(Changes(back)[0]->mask, 0x11u);
    // The hit points come first in the values, low byte first: 300 would arrive as 0x2C, 0x01. The
    // cast restores the sign of the 16-bit value.
    EXPECT_EQ(static_cast<int16_t>(Changes(back)[0]->values[0] | Changes(back)[0]->values[1] << 8), u->hitPoints);
    EXPECT_EQ(All<MsgObjectId>(back, 105).size(), 1u);
    EXPECT_EQ(Pending(u, b), 0u);
}

// A change reported in the segment the unit comes into sight, before the
// segment pass has sent what was missed, must not drop what was missed.
TEST_F(ReportsTest, AChangeReportedAsAUnitComesIntoSightCarriesWhatWasMissed) {
    Unit* u = Enter(new Unit(std::string("Wolf")), a, 40, 40, a->scanMask);
    u->staticRow = nullptr;
    reports::ReportAllUnits(a);
    reports::ReportAllUnits(b);
    Step();
    ASSERT_TRUE(About(gotB, u->id).empty());
    // B cannot see the wolf, so this change is held back as pending bit 0x1. The next report then
    // has only 0x10 in its request, and the lost case would be a message that clears the held bit
    // without sending it.
    u->hitPoints = static_cast<int16_t>(u->hitPoints - 7);
    ReportUnitChange(u, nullptr, 0x1);
    ASSERT_EQ(Pending(u, b) & 0x1u, 0x1u);

    u->seenByPlayers = static_cast<uint16_t>(a->scanMask | b->scanMask);
    ReportUnitChange(u, nullptr, 0x10);  // a step, seen at once
    server->Tick();
    Step();
    // The fields may come in one change or in several, so the masks are joined and the last hit
    // points received are kept. Only the sum of what B was told matters here.
    uint32_t told = 0;
    int16_t hitPoints = 0;
    // The list needs a name: the changes point into it, and a temporary inside the loop header
    // would be gone before the first pass.
    const Messages seen = About(gotB, u->id);
    for (const MsgUnitChange* c : Changes(seen)) {
        if (c->mask & 0x1u) hitPoints = static_cast<int16_t>(c->values[0] | c->values[1] << 8);
        told |= c->mask;
    }
    EXPECT_EQ(told & 0x11u, 0x11u) << std::hex << told;
    EXPECT_EQ(hitPoints, u->hitPoints);
    EXPECT_EQ(Pending(u, b), 0u);
}

TEST_F(ReportsTest, OnASinglePlayerMapEveryReceiverHearsEveryStepWhateverTheVision) {
    SinglePlayer();
    // The seen mask is 0, so neither player has sight of the unit. Both are still told, and the
    // three steps come as three separate 107 messages with nothing held back for later.
    Unit* u = Enter(new Unit(std::string("Wolf")), a, 40, 40, 0);
    Step();
    for (const Messages* got : {&gotA, &gotB}) EXPECT_FALSE(Changes(About(*got, u->id)).empty());
    for (int step = 0; step < 3; ++step) reports::ReportUnitMove(u, 4, 8, 0);
    Step();
    for (const Messages* got : {&gotA, &gotB}) EXPECT_EQ(Commands(About(*got, u->id)), (std::vector<int>{107, 107, 107}));
    EXPECT_EQ(Pending(u, b), 0u);
}

TEST_F(ReportsTest, TheFirstCompleteSegmentOfANewConnectionIsTheHelloBeforeAdmission) {
    const size_t before = g_serverDriver.ActiveConnections().size();
    std::unique_ptr<Client> c = Connect();
    CBufferManager* arrived = Arrived(before);
    ASSERT_NE(arrived, nullptr);
    // The connection is not yet bound to a player, so this segment must pass it by. If it were
    // sent here, a 100 would arrive ahead of the hello and the comparison below would fail.
    server->Tick();  // a segment to the admitted players only
    g_nServerId = 77;
    SendHello(arrived);
    g_nServerId = 0;
    std::vector<std::pair<int, uint32_t>> first;
    ASSERT_TRUE(WaitUntil([&] {
        c->driver.Pump();
        while (NetMessage* m = c->driver.Receive()) {
            // Messages are collected up to the first segment message. The expected pair is the
            // hello, 14 with the server id 77, and then 100 with the current segment number.
            first.emplace_back(m->command, static_cast<MsgNewSegment*>(m)->value);
            if (m->command == GM_ReportNewSegment) return true;
        }
        return false;
    }));
    EXPECT_EQ(first, (std::vector<std::pair<int, uint32_t>>{{14, 77}, {100, ServerFields().segment}}));
}

// ---------------------------------------------------------------- narrowing

TEST_F(ReportsTest, WhatReachesAPlayerIsNarrowedByOwnershipKindSharedVisionAndTheStaticHitPoints) {
    // Monsters made in play carry the Units row as their class value; the
    // rows of the special units are 1-20.
    constexpr uint16_t kSpecial = 5;
    struct Case {
        const char* name;
        const char* type;     // a Units row, or a Humans row for the humanoids
        bool humanoid;
        uint16_t classValue;  // 0 keeps the row's
        uint16_t kind;        // 0 keeps the row's
        int hitPointsAdded;
        bool toOwner;
        bool sharedVision;
        uint32_t allowed;   // no bit outside
        uint32_t required;  // every bit inside
        uint32_t absent;
    };
    // Heroes and soldiers alike keep the class value 0x80 from others, so it is removed from the
    // general mask, leaving 0xC0C0007B.
    const uint32_t nonOwnerHumanoid = 0xC0C000FB & ~0x80u;
    // The absent bits are mostly ones the allowed mask would let through. The first row permits
    // 0x8 but must not have it, because the maximum equals the static one; raising it by 7, or
    // kind 26 or 27, brings it in, and 0xF1 becomes 0xF9. For a hero, shared vision adds
    // 0x20001F04 to 0x71, which makes 0x20001F75.
    const Case cases[] = {
        {"special monster to a non-owner", "Wolf", false, kSpecial, 0, 0, false, false, 0xC08000FB, 0xF1, 0x8},
        {"special monster with raised hit points", "Wolf", false, kSpecial, 0, 7, false, false, 0xC08000FB, 0xF9, 0},
        {"special monster of kind 26", "Wolf", false, kSpecial, 26, 0, false, false, 0xC08000FB, 0xF9, 0},
        {"special monster of kind 27", "Wolf", false, kSpecial, 27, 0, false, false, 0xC08000FB, 0xF9, 0},
        {"special monster to its owner", "Wolf", false, kSpecial, 0, 0, true, false, 0xFFFFFFFF, 0x3E0F9, 0},
        {"monster of a later row to its owner", "Wolf", false, 0, 0, 0, true, false, 0xC08000DB, 0xD9, 0x20},
        {"monster of a later row to a non-owner", "Wolf", false, 0, 0, 0, false, false, 0xC08000DB, 0xD1, 0x28},
        {"soldier to a non-owner", "Man_Soldier", true, 0, 0, 0, false, false, nonOwnerHumanoid, 0x71, 0x80},
        {"hero to a non-owner without shared vision", "Man_Soldier", true, 0, Humanoid::kMaleFighter, 0, false, false,
         nonOwnerHumanoid, 0x71, 0x20001F04},
        {"hero to a non-owner who shares its vision", "Man_Soldier", true, 0, Humanoid::kMaleFighter, 0, false, true,
         ~0x80u, 0x20001F75, 0x80},
        {"soldier of an owner who shares vision: only heroes are shown", "Man_Soldier", true, 0, 64, 0, false, true,
         nonOwnerHumanoid, 0x51, 0x20001F04},
    };
    int spot = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The entry is rewritten for each row, so shared vision from one row does not carry into
        // the next. The direction is from the owner to the viewer.
        g_serverAI->diplomacyTable.SetEntry(a->id, b->id, k.sharedVision ? DiplomacyTable::kSharedVision : 0);
        Unit* made = k.humanoid ? static_cast<Unit*>(new Human(k.type, 0, 1)) : new Unit(std::string(k.type));
        // The units stay on the map, so each gets its own place on a grid four wide and six tiles
        // apart: the sixth, with spot 5, stands at (18, 18).
        const int x = 12 + spot % 4 * 6, y = 12 + spot / 4 * 6;
        ++spot;
        Unit* u = Enter(made, a, x, y, static_cast<uint16_t>(a->scanMask | b->scanMask));
        if (k.classValue) u->type = k.classValue;
        if (k.kind) u->subtype = k.kind;
        u->maxHitPoints = static_cast<int16_t>(u->maxHitPoints + k.hitPointsAdded);
        // Entering the map has already reported the unit. Taking those messages away leaves
        // exactly one change to examine, and since that one asks for every field, any bit missing
        // from it was removed by the narrowing.
        Step();
        reports::ReportUnitChange(u, k.toOwner ? a : b, reports::kEveryField);
        Step();
        const Messages got = About(k.toOwner ? gotA : gotB, u->id);
        ASSERT_EQ(Changes(got).size(), 1u);
        const uint32_t mask = Changes(got)[0]->mask;
        EXPECT_EQ(mask & ~k.allowed, 0u) << std::hex << mask;
        EXPECT_EQ(mask & k.required, k.required) << std::hex << mask;
        EXPECT_EQ(mask & k.absent, 0u) << std::hex << mask;
    }
}

TEST_F(ReportsTest, OnASinglePlayerMapTheStaticHitPointsAreScaledByTheDifficulty) {
    SinglePlayer();
    ServerFields().difficulty = 1;
    Unit* plain = Enter(new Unit(std::string("Wolf")), a, 30, 30, 0);
    Unit* scaled = Enter(new Unit(std::string("Wolf")), a, 24, 30, 0);
    // This unit's maximum is made equal to the scaled static value, so bit 0x8 tells the client
    // nothing new and is left out: 0x9 goes out as 0x1. The plain wolf keeps the unscaled maximum,
    // which differs at this difficulty, so its 0x9 stays whole. The assertion below makes sure the
    // two values really differ.
    scaled->maxHitPoints = static_cast<int16_t>(reports::ScaledStaticHitPoints(*scaled));
    ASSERT_NE(scaled->maxHitPoints, plain->maxHitPoints);
    Step();
    reports::ReportUnitChange(plain, b, 0x9);
    reports::ReportUnitChange(scaled, b, 0x9);
    Step();
    ServerFields().difficulty = 2;
    EXPECT_EQ(Changes(About(gotB, plain->id)).at(0)->mask, 0x9u);
    EXPECT_EQ(Changes(About(gotB, scaled->id)).at(0)->mask, 0x1u);
}

TEST_F(ReportsTest, ARequestOfOnlyTheItemBitsSendsOnlyTheItemReports) {
    Humanoid* hero = Enter(new Human("Man_Soldier", 1, 1), a, 30, 30, a->scanMask);
    hero->subtype = Humanoid::kMaleFighter;
    hero->pack->Add(new Item(Item::kPlainClass, 1));
    Step();
    // Neither bit belongs to a field of the change message, so no change is sent at all. The
    // equipment comes first as list kind 1, then the pack as kind 2.
    reports::ReportUnitChange(hero, a, reports::kBitItems | reports::kBitEquipment);
    Step();
    const Messages got = About(gotA, hero->id);
    EXPECT_EQ(Commands(got), (std::vector<int>{118, 118}));
    const auto lists = All<MsgItemList>(got, 118);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0]->listKind, 1);
    EXPECT_EQ(lists[1]->listKind, 2);
    EXPECT_EQ(lists[1]->itemCount, hero->pack->GetCount());
}

// ---------------------------------------------------------------- objects and effects

TEST_F(ReportsTest, AnAreaFillsItsSquareAndItsEndIsNotSentToWhoMissedItsStart) {
    struct Case {
        int radius;
        size_t messages;
    };
    int x = 40;
    for (const Case& k : {Case{4, 1}, Case{6, 4}}) {
        SCOPED_TRACE(k.radius);
        // The centre moves 20 tiles on each round, to x 60 and then 80, so the squares do not
        // overlap. Radius 4 covers 9 by 9, 81 cells in one message; radius 6 covers 13 by 13, 169
        // cells, which takes four.
        auto* area = new AreaEffect(nullptr, MapPos(x += 20, 60, g_serverMap), k.radius);
        area->type = spell_id::kPoisonCloud;
        area->seenMask = a->scanMask;
        g_world.effects->Add(area);
        const int layer = area->MapLayer();
        std::set<std::pair<int, int>> square;
        for (int j = -k.radius; j <= k.radius; ++j)
            for (int i = -k.radius; i <= k.radius; ++i) {
                // A tile is packed as y in the high byte and x in the low one, so (56, 56) is
                // 14392. The square is recorded alongside to compare with what the client decodes.
                g_serverMap->AddEffect(area, layer, static_cast<uint16_t>((60 + j) << 8 | (x + i)));
                square.emplace(x + i, 60 + j);
            }
        reports::ReportAreaEffect(area, 1);
        Step();
        const auto shown = All<MsgAreaEffect>(gotA, 135);
        ASSERT_EQ(shown.size(), k.messages);
        std::set<std::pair<int, int>> cells;
        for (const MsgAreaEffect* m : shown) {
            ASSERT_LE(m->width * m->height, MsgAreaEffect::kMaxCells);
            for (int j = 0; j < m->height; ++j)
                for (int i = 0; i < m->width; ++i)
                    if (m->Cell(i, j)) {
                        // The insert fails for a cell that an earlier message already had, so the
                        // parts may not overlap. Together with the comparison of the sets below,
                        // each cell arrives exactly once and none lies outside.
                        EXPECT_TRUE(cells.emplace(m->left + i, m->top + j).second);
                    }
        }
        EXPECT_EQ(cells, square);
        EXPECT_TRUE(All<MsgAreaEffect>(gotB, 135).empty());

        // The cells are taken off the map before the end is reported, and A must still get as many
        // messages as for the start.
        for (const auto& [cx, cy] : square)
            g_serverMap->RemoveEffect(area, layer, static_cast<uint16_t>(cy << 8 | cx));
        reports::ReportAreaEffect(area, 0);
        Step();
        EXPECT_EQ(All<MsgAreaEffect>(gotA, 135).size(), k.messages);
        EXPECT_TRUE(All<MsgAreaEffect>(gotB, 135).empty()) << "B missed its start";
    }
}

TEST_F(ReportsTest, ASackReportsTheDecimalOrderOfItsMoney) {
    struct Case {
        int32_t money;
        uint8_t placeKind;
    };
    // The order is the number of digits less one: 50 gives 1 and 5000 gives 3. An empty sack gives
    // 0 as well, so it cannot be told from one holding a single coin by this value.
    for (const Case& k : {Case{50, 1}, Case{5000, 3}, Case{0, 0}}) {
        SCOPED_TRACE(k.money);
        auto* sack = new Sack(MapPos(50, 50, g_serverMap));
        sack->money = k.money;
        g_world.sacks->Add(sack);
        reports::ReportTokenChange(sack, b, 0);
        Step();
        const auto sacks = All<MsgUnitPlace>(gotB, 122);
        ASSERT_EQ(sacks.size(), 1u);
        EXPECT_EQ(sacks[0]->placeKind, k.placeKind);
        // Fine positions count 256 to a tile, and 128 more is the tile's centre: 50 * 256 + 128 is
        // 12928.
        EXPECT_EQ(sacks[0]->fineX, 50 * 256 + 128);
        EXPECT_TRUE(sack->IsVisibleTo(b));
        EXPECT_TRUE(gotA.empty());
    }
}

TEST_F(ReportsTest, ANullTokenIsTracedAndNothingIsSent) {
    // The recorded calls are cleared first so that the trace counted below comes from this report
    // alone.
    services.ClearCalls();
    reports::ReportTokenChange(nullptr, nullptr, 0);
    Step();
    EXPECT_EQ(Traces("Token Change with NULL\n"), 1);
    EXPECT_TRUE(gotA.empty());
    EXPECT_TRUE(gotB.empty());
}

// ---------------------------------------------------------------- items, players, quests

TEST_F(ReportsTest, AHeroWithEmptySlotsGetsTwelveDefaultRecordsAndItsCarriedItemsByRange) {
    Humanoid* hero = Enter(new Human("Man_Soldier", 1, 1), a, 30, 30, a->scanMask);
    hero->subtype = Humanoid::kMaleFighter;
    delete hero->weapon;
    hero->weapon = nullptr;
    delete hero->shield;
    hero->shield = nullptr;
    // An item left in one of the slots would give a record with an identity, so the test first
    // makes sure that all twelve are empty.
    for (int k = 0; k < 12; ++k) ASSERT_EQ(reports::EquipmentSlot(*hero, k), nullptr) << k;
    for (int row = 1; row <= 6; ++row) hero->pack->Add(new Item(Item::kPlainClass, row));
    ASSERT_EQ(hero->pack->GetCount(), 6);
    Step();

    // 0xFFF has one bit for each of the twelve slots. In the pack requests the end is exclusive
    // and 0, 0 means the whole pack: 2, 5 gives items 2 to 4, and 4, 99 is cut to the six present,
    // leaving two. A partial list is marked by 0x80 in its kind, so 2 becomes 0x82.
    reports::ReportEnemyEquipment(hero, a, 0xFFF);
    reports::ReportItemList(hero, a, 0, 0);
    reports::ReportItemList(hero, a, 2, 5);
    reports::ReportItemList(hero, a, 4, 99);  // a range from a request, past the pack
    Step();
    const auto lists = All<MsgItemList>(gotA, 118);
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_EQ(lists[0]->listKind, 1);
    EXPECT_EQ(lists[0]->itemCount, 0);
    EXPECT_EQ(lists[0]->first, 0xFFF);
    size_t at = 0;
    for (int k = 0; k < 12; ++k) {
        ItemPackedRecord record;
        // Read returns the bytes it used, and 0 would mean that no record could be read. Moving on
        // by that number shows that empty slots still take up a record and that the buffer ends
        // right after the twelfth.
        const size_t n = ItemPackedRecord::Read(&lists[0]->buffer[at], lists[0]->usedBytes - at, false, record);
        ASSERT_GT(n, 0u) << k;
        EXPECT_EQ(record.identity, 0) << k;
        at += n;
    }
    EXPECT_EQ(at, lists[0]->usedBytes) << "twelve records and nothing else";

    EXPECT_EQ(lists[1]->listKind, 2);
    EXPECT_EQ(lists[1]->itemCount, 6);
    EXPECT_EQ(lists[1]->first, 0);
    EXPECT_EQ(lists[2]->listKind, 0x82);
    EXPECT_EQ(lists[2]->itemCount, 3);
    EXPECT_EQ(lists[2]->first, 2);
    auto it = hero->pack->Items().begin();
    std::advance(it, 2);
    // The first two bytes of the buffer are the packed id, low byte first, and must be those of
    // the pack's third item, since the range began at index 2.
    EXPECT_EQ(lists[2]->buffer[0] | lists[2]->buffer[1] << 8, (*it)->GetPackedId());
    EXPECT_EQ(lists[3]->listKind, 0x82);
    EXPECT_EQ(lists[3]->first, 4);
    EXPECT_EQ(lists[3]->itemCount, 2);
}

TEST_F(ReportsTest, APlayersUnitsAreReportedAnewInFullAndClosedWithASegment) {
    Humanoid* hero = Enter(new Human("Man_Soldier", 1, 1), a, 30, 30, a->scanMask);
    Unit* wolf = Enter(new Unit(std::string("Wolf")), a, 24, 30, a->scanMask);
    a->hero = hero;
    Step();
    reports::ReportPlayerUnits(a);
    Step();
    ASSERT_FALSE(gotA.empty());
    // This is the segment that ReportPlayerUnits sends itself. It stays in the list because its
    // value is the server's segment number and not the marker of the Step.
    EXPECT_EQ(gotA.back()->command, GM_ReportNewSegment);
    EXPECT_EQ(static_cast<const MsgNewSegment*>(gotA.back().get())->value, ServerFields().segment);
    // The hero once as the hero and once as one of the units.
    EXPECT_EQ(Changes(About(gotA, hero->id)).size(), 2u);
    const Messages aboutWolf = About(gotA, wolf->id);
    const auto wolfChanges = Changes(aboutWolf);
    ASSERT_EQ(wolfChanges.size(), 1u);
    EXPECT_EQ(wolfChanges[0]->mask & 0x8u, 0x8u) << "the maximum hit points, which only the owner is told ";
    EXPECT_TRUE(gotB.empty());
    a->hero = nullptr;
}

TEST_F(ReportsTest, TheEquipmentOfAUnitThatIsNoHeroGoesToOthersOnceAsIdentities) {
    Humanoid* soldier = Enter(new Human("Man_Soldier", 0, 0), a, 30, 30, static_cast<uint16_t>(a->scanMask | b->scanMask));
    ASSERT_NE(soldier->weapon, nullptr);
    // With a hero's kind this would go out as an item list, 118; any other kind goes to a
    // non-owner as 156, which holds only packed ids. Clearing seenBy lets the first call send, and
    // marking B afterwards makes the second one send nothing.
    soldier->subtype = 64;  // a kind that is no hero's
    soldier->seenBy = 0;
    reports::ReportEnemyEquipment(soldier, b, reports::kEquipmentSlots);
    soldier->MarkSeenBy(b);
    reports::ReportEnemyEquipment(soldier, b, reports::kEquipmentSlots);
    Step();
    const auto seen = All<MsgEnemyEquipment>(gotB, 156);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]->slotItems[0], soldier->weapon->GetPackedId());
}

TEST_F(ReportsTest, DiplomacyIsSentWithItsFlagsAndOnlyAHumansChangeIsLogged) {
    auto* computer = new Player;
    computer->name = "Orcs";
    ASSERT_TRUE(g_playerList->AddPlayer(computer));
    DiplomacyTable& d = g_serverAI->diplomacyTable;
    // SetEntry takes the player who holds the attitude first and its object second. War from the
    // computer player is thus a change towards A as well, yet only Bert's line may appear in the
    // log.
    d.SetEntry(computer->id, a->id, DiplomacyTable::kWar);
    d.SetEntry(a->id, computer->id, 0);
    d.SetEntry(b->id, a->id, DiplomacyTable::kAlliance | DiplomacyTable::kSharedVision);
    d.SetEntry(a->id, b->id, DiplomacyTable::kAlliance);
    services.ClearCalls();
    reports::ReportDiplomacy(a);
    Step();
    const auto lists = All<MsgWordList>(gotA, 185);
    ASSERT_EQ(lists.size(), 1u);
    // The list is indexed by player id, so it needs one word more than the highest id.
    ASSERT_EQ(lists[0]->count, static_cast<uint32_t>(g_playerList->MaxPlayerId() + 1));
    EXPECT_EQ(lists[0]->words[static_cast<size_t>(computer->id)], 0x40);
    EXPECT_EQ(lists[0]->words[static_cast<size_t>(b->id)], DiplomacyTable::kAlliance | 0x08 | 0x20);
    EXPECT_EQ(services.LogLines(), std::vector<std::string>{"Diplomacy changed: Bert -> Anna = Alliance + Vision"});
    // The remembered pair holds both directions: the low byte is what B feels towards A and the
    // high byte what A feels towards B. It is compared on the next report, which is why the repeat
    // below logs nothing.
    EXPECT_EQ(g_reportedDiplomacy[b->id][a->id], DiplomacyTable::kAlliance << 8 | (DiplomacyTable::kAlliance | DiplomacyTable::kSharedVision));

    // Told once: the same relations again are not logged again.
    services.ClearCalls();
    reports::ReportDiplomacy(a);
    EXPECT_TRUE(services.LogLines().empty());
    // A player beyond the table's ids is reported without touching it.
    Player outsider;
    outsider.id = 40;
    reports::ReportDiplomacy(&outsider);
    Step();
}

TEST_F(ReportsTest, QuestsCreatureKnowledgeAndNewPlayersReachTheirPlayer) {
    QuestList list;
    for (int id = 1; id <= 2; ++id) {
        Quest* q = CreateQuestByKind(1);
        q->Init(id, a->id, 0, 0, 0, 0, 0);
        list.quests[id] = q;
    }
    reports::ReportQuests(&list, b, false);
    reports::ReportQuests(&list, a, true);
    // Every seventh entry holds its index modulo 15 and the rest are zero, so entry 14 has the
    // value 14. The runs of zeros between them give the packed form something to shorten.
    for (int k = 0; k < Player::kKnowledgeSize; ++k) b->knowledge[static_cast<size_t>(k)] = static_cast<uint8_t>(k % 7 == 0 ? k % 15 : 0);
    // Creature 0 asks for the whole table, sent packed as 186; any other number sends that one
    // entry as 179.
    reports::ReportCreatureKnowledge(0, b);
    reports::ReportCreatureKnowledge(14, b);
    reports::ReportNewPlayer(b);
    Step();

    const auto noQuests = All<MsgWordList>(gotB, 187);
    ASSERT_EQ(noQuests.size(), 1u);
    EXPECT_EQ(noQuests[0]->count, 1u);
    EXPECT_EQ(noQuests[0]->words[0], 0) << "the count of the quests that follow, none of them B's";
    const auto inn = All<MsgWordList>(gotA, 188);
    ASSERT_EQ(inn.size(), 1u);
    EXPECT_EQ(inn[0]->count, 31u);
    EXPECT_EQ(inn[0]->words[2], 1) << "the first quest's id";

    const auto whole = All<MsgBytes>(gotB, 186);
    ASSERT_EQ(whole.size(), 1u);
    std::vector<uint8_t> unpacked;
    ASSERT_TRUE(UnpackRle(whole[0]->bytes.data(), whole[0]->count, unpacked).ok);
    EXPECT_TRUE(std::equal(unpacked.begin(), unpacked.end(), b->knowledge.begin(), b->knowledge.end()));
    const auto one = All<MsgNewSegment>(gotB, 179);
    ASSERT_EQ(one.size(), 1u);
    // The low 16 bits are the creature and the next byte its value, so entry 14 with value 14
    // reads 0xE000E. The top byte is masked off and not checked.
    EXPECT_EQ(one[0]->value & 0xFFFFFF, 14u | 14u << 16) << "the byte as the whole table has it";

    // B learns of every other player: the colour as the admission gives it, less one.
    const auto others = All<MsgText>(gotB, 150);
    ASSERT_EQ(others.size(), static_cast<size_t>(g_playerList->GetCount() - 1));
    const MsgText* anna = nullptr;
    for (const MsgText* m : others)
        if (m->Text() == "Anna") anna = m;
    ASSERT_NE(anna, nullptr);
    // Id, map number and colour share one word, a byte apart. If A had id 16, Join would have
    // given it colour 4, and 3 would be sent.
    EXPECT_EQ(anna->value, static_cast<uint32_t>(a->id | a->mapNumber << 8 | (a->colour - 1) << 16));
}

TEST_F(ReportsTest, ShopReportsWithoutAPlayerAreLoggedAndSentToNobody) {
    ItemList counter;
    counter.Add(new Item(Item::kPlainClass, 1));
    CMultiShopShelf shelf;
    services.ClearCalls();
    // The third argument is the receiver. Without one, the report is refused with a trace instead
    // of going out to everybody; the same table is sent normally further down once B is named.
    reports::ReportShopTable(nullptr, &counter, nullptr, 4);
    reports::ReportShopContents(nullptr, shelf, nullptr, 5);
    Step();
    EXPECT_TRUE(gotA.empty());
    EXPECT_TRUE(gotB.empty());
    EXPECT_EQ(Traces("Error - notify about shop table contents to all"), 1);
    EXPECT_EQ(Traces("Error - notify about shop contents to all"), 1);
    EXPECT_EQ(services.LogLines().size(), 2u);

    reports::ReportShopTable(nullptr, &counter, b, 4);
    Step();
    const auto table = All<MsgItemList>(gotB, 118);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0]->listKind, 4);
    EXPECT_EQ(table[0]->itemCount, 1);
}

// ---------------------------------------------------------------- the world's interface

TEST_F(ReportsTest, EveryComposerTheWorldCallsReachesTheClient) {
    SinglePlayer();
    Unit* wolf = Enter(new Unit(std::string("Wolf")), a, 30, 30, 0);
    Humanoid* hero = Enter(new Human("Man_Soldier", 1, 1), a, 24, 30, 0);
    hero->subtype = Humanoid::kMaleFighter;
    wolf->staticRow = hero->staticRow = nullptr;
    auto* building = new Building(1, MapPos(60, 60, g_serverMap), 2, 2);
    building->fullHitPoints = 40;
    building->hitPoints = 30;
    g_world.buildings->Add(building);
    auto* sack = new Sack(MapPos(50, 50, g_serverMap));
    g_world.sacks->Add(sack);
    auto* area = new AreaEffect(nullptr, MapPos(70, 70, g_serverMap), 1);
    area->type = spell_id::kPoisonCloud;
    g_world.effects->Add(area);
    auto* shop = new Shop(1, MapPos(80, 80, g_serverMap));
    g_world.buildings->Add(shop);
    CMultiShopInstance view;
    // The view is filled by hand from the shop's stock, since the shelves report takes a shop
    // instance and not the shop itself.
    view.stock = shop->stock;
    Spell spell(spell_id::kFireBall);
    Effect hang;
    hang.type = spell_id::kPoisonCloud;
    QuestList quests;
    ItemList items;
    Unit* ranged = Enter(new Unit(std::string("Goblin_Archer")), a, 30, 40, 0);
    ranged->staticRow = nullptr;
    ranged->attackRange = 3;
    // Placing the scene has already sent reports. They are taken away here so that the first row
    // sees only its own messages.
    Step();

    struct Case {
        const char* name;
        std::function<void()> call;
        std::vector<int> commands;  // what A receives
    };
    // The rows share one scene and run in order, so what one of them changes is still there for
    // the next. The command lists are compared with their order: the last row hides the wolf with
    // 1, which sends 116, and then shows it with 0, which sends 105. The archer's attack goes out
    // as 114 and the wolf's as 113.
    const Case cases[] = {
        {"ReportAreaEffect", [&] { ReportAreaEffect(area, 1); }, {135}},
        {"ReportAttack unit", [&] { ReportAttack(wolf, nullptr, 0, 0); }, {115}},
        {"ReportAttack building", [&] { ReportAttack(building, nullptr, 0, 0); }, {130}},
        {"ReportAttack sack", [&] { ReportAttack(sack, nullptr, 0, 0); }, {122}},
        {"ReportBuildingDamaged", [&] { ReportBuildingDamaged(building, 5); }, {130}},
        {"ReportCreatureKnowledge", [&] { ReportCreatureKnowledge(3, a); ReportCreatureKnowledge(0, a); }, {179, 186}},
        {"ReportDiplomacy", [&] { ReportDiplomacy(a); }, {185}},
        {"ReportEffect", [&] { ReportEffect(wolf, &spell, hero, 4); }, {134}},
        {"ReportEffectAt", [&] { ReportEffectAt(wolf, &spell, 3, 4, 0); }, {134}},
        {"ReportEffectHang", [&] { ReportEffectHang(&hang, wolf, 0); }, {136}},
        {"ReportEffectGone", [&] { ReportEffectGone(&hang, wolf); }, {137}},
        {"ReportEffectMulti", [&] { ReportEffectMulti(wolf, &spell, {hero}, 0); }, {138}},
        {"ReportEffectSimple", [&] { ReportEffectSimple(area, 16); }, {134}},
        {"ReportEnemyEquipment", [&] { ReportEnemyEquipment(hero, a, reports::kEquipmentSlots); }, {118}},
        {"ReportItemList", [&] { ReportItemList(hero, a, 0, -1); }, {118}},
        {"ReportParam146", [&] { ReportParam146(2, 3, a); }, {146}},
        {"ReportParams", [&] { ReportParams(103, 50, 1, a); }, {103}},
        {"ReportQuests", [&] { ReportQuests(&quests, a, kQuestReportPlayer); ReportQuests(&quests, a, kQuestReportInn); },
         {187, 188}},
        {"ReportShopContents", [&] { ReportShopContents(shop, 2, a, 6); }, {118}},
        {"ReportShopShelves", [&] { ReportShopShelves(&view, a, -1); }, {118, 118, 118, 118}},
        {"ReportShopTable", [&] { ReportShopTable(shop, &items, a, 4); }, {118}},
        {"ReportText", [&] { ReportText("hello", a); }, {145}},
        {"ReportUnitAttack melee", [&] { ReportUnitAttack(wolf, hero); }, {113}},
        {"ReportUnitAttack ranged", [&] { ReportUnitAttack(ranged, hero); }, {114}},
        {"ReportUnitChange", [&] { ReportUnitChange(wolf, a, 0x1); }, {110}},
        {"ReportUnitDamaged", [&] { ReportUnitDamaged(wolf, 3); }, {115}},
        {"ReportUnitMove", [&] { ReportUnitMove(wolf, 3, 8, 109); }, {109}},
        {"ReportUnitPlace", [&] { ReportUnitPlace(sack); }, {106}},
        {"ReportUnitToAll", [&] {
             // Earlier rows have already reported the wolf. Clearing the mark makes it new to the
             // players again, so it is sent whole as 112 and then shown with 105.
             wolf->seenBy = 0;
             ReportUnitToAll(wolf);
         }, {112, 105}},
        {"ReportUnitVisibility", [&] { ReportUnitVisibility(wolf, 1, a); ReportUnitVisibility(wolf, 0, a); }, {116, 105}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.call();
        Step();
        EXPECT_EQ(Commands(gotA), k.commands);
    }
}

TEST_F(ReportsTest, TheLookupsFindTheShopAndTheInnStandingAtATile) {
    auto* shop = new Shop(1, MapPos(20, 20, g_serverMap));
    auto* inn = new Inn(1, MapPos(20, 40, g_serverMap));
    g_world.buildings->Add(shop);
    g_world.buildings->Add(inn);
    // The row is the high byte, so the inn at (20, 40) is 40 << 8 | 20, which is 10260. Swapping
    // the coordinates would go unnoticed for the shop, which stands at (20, 20), but not for the
    // inn.
    const uint16_t atShop = 20 << 8 | 20, atInn = 40 << 8 | 20, nowhere = 50 << 8 | 50;
    EXPECT_EQ(Services().FindShopAt(atShop), shop);
    // A building does stand on this tile, but of the other kind. The lookup has to check the kind
    // as well as the place and answer null.
    EXPECT_EQ(Services().FindShopAt(atInn), nullptr);
    EXPECT_EQ(Services().FindInnAt(atInn), inn);
    EXPECT_EQ(Services().FindInnAt(atShop), nullptr);
    EXPECT_EQ(Services().FindInnAt(nowhere), nullptr);
    EXPECT_EQ(Services().GetMapLoader(), &server->mapLoader);
}

}  // namespace
