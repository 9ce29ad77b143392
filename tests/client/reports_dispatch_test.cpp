// The dispatcher over the loop-back pair: one segment per call, the stop
// kinds, the end of a game, the roles, and what it ignores.
#include "tests/client/reports_fixture.h"

#include "client/objects/projectile.h"
#include "client/objects/structure.h"
#include "net/commands.h"
#include "net/hl_driver.h"

using namespace client_test;

namespace {

class Dispatch : public ReportsTest {
protected:
    void SetUp() override {
        ReportsTest::SetUp();
        g_serverDriver.ConnectLocal(&g_clientDriver);
        g_clientDriver.ConnectLocal(&g_serverDriver);
        g_serverDriver.Pump();
        g_clientDriver.Pump();
        g_serverDriver.GetLoopbackConnection()->SetPlayerId(1);
        while (g_clientDriver.Receive()) {
        }
        g_sessionError = 0;
    }
    void TearDown() override {
        while (g_clientDriver.Receive()) {
        }
        ReportsTest::TearDown();
    }
    static void Send(NetMessage& m) {
        m.target = 0;
        g_serverDriver.Send(m);
    }
    static void Segment(uint32_t turn) {
        g_segmentMessage.command = GM_ReportNewSegment;
        g_segmentMessage.value = turn;
        Send(g_segmentMessage);
        g_serverDriver.FlushAll();
    }
};

TEST_F(Dispatch, EachCallTakesOneSegment) {
    for (uint32_t turn : {7u, 8u, 9u}) {
        Send(Params(GM_ReportMoney, 100 * turn));
        Segment(turn);
    }
    for (uint32_t turn : {7u, 8u, 9u}) {
        EXPECT_EQ(view->DispatchServerMessages(GM_ReportNewSegment), 1);
        EXPECT_EQ(g_currentSegment, turn);
        EXPECT_EQ(own->money, static_cast<int>(100 * turn));
    }
    EXPECT_EQ(view->DispatchServerMessages(GM_ReportNewSegment), 0) << "an empty queue returns at once";
    EXPECT_EQ(view->DispatchServerMessages(0), 0);
}

TEST_F(Dispatch, TheEndOfAGameInAndOutOfAMission) {
    // In a mission: the code is set and the segment goes on.
    Send(Params(GM_ConnectionNotice, 20));
    Send(Params(GM_ReportMoney, 55));
    Segment(1);
    EXPECT_EQ(view->DispatchServerMessages(GM_ReportNewSegment), 1);
    EXPECT_EQ(g_sessionError, 0x1000u | 20);
    EXPECT_EQ(own->money, 55);
    EXPECT_EQ(RootGot(1094), 1u);
    EXPECT_EQ(window.Queue().Count(1116), 1u);

    // Outside: the rest of the queue is dropped and the call returns 0.
    window.SetScreenFlags(0x80);
    Send(Params(GM_ConnectionNotice, 3));
    Send(Params(GM_ReportMoney, 66));
    Segment(2);
    EXPECT_EQ(view->DispatchServerMessages(GM_ReportNewSegment), 0);
    EXPECT_EQ(own->money, 55);
    EXPECT_EQ(view->DispatchServerMessages(0), 0);
}

TEST_F(Dispatch, ShutdownEndsTheCallOnlyForANetworkClient) {
    for (NetworkRole role : {NetworkRole::kSinglePlayer, NetworkRole::kHost, NetworkRole::kClient}) {
        window.SetNetworkRole(role);
        root.got.clear();
        g_netMessage.command = GM_ReportShutdown;
        Send(g_netMessage);
        Send(Params(GM_ReportMoney, static_cast<uint32_t>(10 + static_cast<int>(role))));
        Segment(1);
        EXPECT_EQ(view->DispatchServerMessages(GM_ReportNewSegment), 1) << role;
        if (role == NetworkRole::kClient) {
            EXPECT_EQ(RootGot(1094), 1u);
            EXPECT_NE(own->money, 10) << "the call ended before the money";
            while (g_clientDriver.Receive()) {
            }
        } else {
            EXPECT_EQ(RootGot(1094), 0u) << role;
            EXPECT_EQ(own->money, 10 + static_cast<int>(role));
        }
    }
}

// Reports after the one that deleted their object, in the same segment
// and the next: each finds the id empty or the new unit, never the old one.
TEST_F(Dispatch, ReportsNamingAnObjectDeletedBeforeThem) {
    CUnit* u = NewUnit(12);
    u->SetSelected(1);
    view->UpdateSelection();
    g_unitChangeMessage.Clear();
    g_unitChangeMessage.unitId = 12;
    g_unitChangeMessage.AddWord(0, static_cast<uint16_t>(-700));
    Send(g_unitChangeMessage);
    Send(Move(GM_ReportUnitMove, 12, 4, 3));
    g_unitDamagedMessage.command = GM_ReportUnitDamaged;
    g_unitDamagedMessage.unitId = 12;
    g_unitDamagedMessage.hitPoints = 5;
    Send(g_unitDamagedMessage);
    Segment(1);
    // The next segment makes a unit under the same id.
    g_unitChangeMessage.Clear();
    g_unitChangeMessage.unitId = 12;
    g_unitChangeMessage.AddWord(0, 40);
    for (uint8_t b : {uint8_t(2), uint8_t(25), uint8_t(26)}) g_unitChangeMessage.AddByte(4, b);
    for (uint8_t b : {uint8_t(70), uint8_t(0)}) g_unitChangeMessage.AddByte(5, b);
    Send(g_unitChangeMessage);
    Send(Move(GM_ReportUnitMove, 12, 4, 3));
    Segment(2);

    EXPECT_EQ(view->DispatchServerMessages(GM_ReportNewSegment), 1);
    EXPECT_EQ(view->objects.count(12), 0u);
    EXPECT_EQ(view->selectedCount, 0);
    EXPECT_TRUE(view->flyingNumbers.empty()) << "no number over a deleted unit";
    EXPECT_EQ(view->DispatchServerMessages(GM_ReportNewSegment), 1);
    CUnit* again = reports_client::FindUnit(*view, 12);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->hitPoints, 40);
    EXPECT_EQ(again->x, 25 * 256 + 128);
    EXPECT_EQ(again->command, kCmdMove) << "the step after the new unit's report";
    EXPECT_EQ(again->segmentsLeft, 3);
}

TEST_F(Dispatch, CommandsWithoutHandlerChangeNothing) {
    CUnit* u = NewUnit(5);
    const int32_t x = u->x;
    for (uint8_t command : {uint8_t(121), uint8_t(141), uint8_t(152), uint8_t(193), uint8_t(250)}) {
        g_netMessage.command = command;
        EXPECT_EQ(view->HandleServerMessage(g_netMessage), CGameView::kGoOn) << int(command);
    }
    EXPECT_EQ(u->x, x);
    EXPECT_EQ(RootGot(1094), 0u);
    EXPECT_EQ(window.Queue().Size(), 0u);
}

TEST_F(Dispatch, CentringWaitsWhileASaveLoads) {
    view->scrollX = view->scrollY = 8;
    g_reportShell.loadingSave = true;
    Feed(Params(GM_ReportHeroTile, 40, 40));
    EXPECT_EQ(view->pendingScrollX, 0);
    g_reportShell.loadingSave = false;
    Feed(Params(GM_ReportHeroTile, 40, 40));
    EXPECT_NE(view->pendingScrollX + view->scrollX, 8);
    // Tiles at the ends of the word's range centre without overflowing.
    Feed(Params(GM_ReportHeroTile, 0x80000000u, 0x7FFFFFFFu));
    EXPECT_GE(view->pendingScrollX + view->scrollX, 0);
}

// The hello carries the server's id, and 0 is an id like any other: the
// hero files of a server started without one are matched on 0.
TEST_F(Dispatch, TheHelloGivesTheServersIdEvenWhenItIsZero) {
    for (uint32_t id : {0u, 7u, 0xFFFFFFFFu}) {
        view->serverHello = 0;
        view->helloReceived = false;
        MsgNewSegment hello;
        hello.command = GM_Hello;
        hello.value = id;
        Feed(hello);
        EXPECT_TRUE(view->helloReceived) << id;
        EXPECT_EQ(static_cast<uint32_t>(view->serverHello), id);
    }
}

TEST_F(Dispatch, WindowMessagesOfTheSmallReports) {
    struct Case {
        uint8_t command;
        uint32_t value;
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    } cases[] = {
        {GM_ReportEnteredShop, 'h', 1066, 'h', 0},
        {GM_ReportEnteredInn, 'd', 1067, 'd', 0},
        {GM_ReportMissionFailed, 3, 1075, 255, 3},
        {GM_ReportMissionComplete, 0, 1072, 0, 0},
        {GM_ReportEvent, 4, 1075, 4, 0},
    };
    for (const Case& c : cases) {
        window.Queue().Clear();
        Feed(Params(c.command, c.value));
        const auto posted = window.Queue().Peek();
        ASSERT_EQ(posted.size(), 1u) << int(c.command);
        EXPECT_EQ(posted[0].message, c.message);
        EXPECT_EQ(posted[0].wParam, c.wParam);
        EXPECT_EQ(posted[0].lParam, c.lParam);
    }
}

}  // namespace

namespace {

// The flat index beside the ordered map: whatever way an entry comes or
// goes, a lookup sees the map's current object, never a deleted one.
TEST(ObjectIndex, FollowsEveryInsertionAndErasure) {
    CGameObject a, b, c;
    ObjectMap objects;
    objects[7] = &a;
    objects[0x1234] = &b;
    objects[0xFFFF] = &c;
    EXPECT_EQ(objects.Find(7), &a);
    EXPECT_EQ(objects.Find(0xFFFF), &c);
    EXPECT_EQ(objects.Find(8), nullptr);
    objects[7] = &c;  // assigned through the map's own entry
    EXPECT_EQ(objects.Find(7), &c);

    objects.erase(objects.find(7));
    EXPECT_EQ(objects.Find(7), nullptr);
    EXPECT_EQ(objects.erase(uint16_t(0x1234)), 1u);
    EXPECT_EQ(objects.Find(0x1234), nullptr);
    EXPECT_EQ(objects.count(0xFFFF), 1u);

    ObjectMap::Map taken;
    objects.swap(taken);
    EXPECT_EQ(objects.Find(0xFFFF), nullptr) << "swapped out";
    taken[9] = &a;
    objects.swap(taken);
    EXPECT_EQ(objects.Find(9), &a) << "swapped in";
    EXPECT_EQ(objects.Find(0xFFFF), &c);
    objects.clear();
    EXPECT_EQ(objects.Find(9), nullptr);
    EXPECT_TRUE(objects.empty());
}

// A class derived from the unit classes: still a unit to the reports.
class CTestUnit : public CAirUnit {
public:
    const CRuntimeClass* GetRuntimeClass() const override { return &classCTestUnit; }
    static const CRuntimeClass classCTestUnit;
};
const CRuntimeClass CTestUnit::classCTestUnit = {"CTestUnit", 0, 0xFFFF, nullptr, RUNTIME_CLASS(CAirUnit)};

// The index keeps each object's class for the reports' unit test: it must
// follow a reassigned id and answer as the class walk does.
TEST_F(Dispatch, TheIndexedClassAnswersAsTheObjectsOwn) {
    std::vector<std::unique_ptr<CGameObject>> kinds;
    kinds.emplace_back(new CGameObject);
    kinds.emplace_back(new CUnit);
    kinds.emplace_back(new CAirUnit);
    kinds.emplace_back(new CTestUnit);
    kinds.emplace_back(new CStructure);
    kinds.emplace_back(new CVerticalWoodenBridge);
    kinds.emplace_back(new CBackPack);
    kinds.emplace_back(new CProjectile);
    for (auto& object : kinds) {
        view->objects[30] = object.get();  // one id, every class in turn
        const bool unit = object->IsKindOf(RUNTIME_CLASS(CUnit));
        EXPECT_EQ(view->objects.Lookup(30).cls, object->GetRuntimeClass()) << object->Dump();
        EXPECT_EQ(reports_client::FindUnit(*view, 30), unit ? object.get() : nullptr) << object->Dump();
    }
    ObjectMap::Map taken;
    view->objects.swap(taken);
    view->objects.swap(taken);
    EXPECT_EQ(view->objects.Lookup(30).cls, RUNTIME_CLASS(CProjectile)) << "rebuilt after a swap";
    view->objects.erase(uint16_t(30));
    EXPECT_EQ(view->objects.Lookup(30).cls, nullptr);
}

}  // namespace
