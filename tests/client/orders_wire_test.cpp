// Every order and request as the bytes the server side of the loop-back
// pair receives: the command, its payload, then the segment message of
// value 1 that makes it a segment of its own.
#include <functional>
#include <string>

#include "platform/file.h"
#include "tests/client/orders_fixture.h"
#include "tests/resources/res_fixture.h"

namespace {

using namespace orders_test;

// The count byte sits at offset 9, after the command and four 16-bit fields, and the ids start at
// offset 10. The count is cut to a byte, so an expected list must not exceed 255 ids.
std::vector<uint8_t> Order(uint8_t command, uint16_t x, uint16_t y, uint16_t target, uint16_t param,
                           std::vector<uint16_t> ids) {
    std::vector<uint8_t> v{command};
    U16(v, x);
    U16(v, y);
    U16(v, target);
    U16(v, param);
    v.push_back(uint8_t(ids.size()));
    for (uint16_t id : ids) U16(v, id);
    Segment(v);
    return v;
}
std::vector<uint8_t> Params(uint8_t command, uint32_t a, uint32_t b) {
    std::vector<uint8_t> v{command};
    U32(v, a);
    U32(v, b);
    Segment(v);
    return v;
}
std::vector<uint8_t> ObjectId(uint8_t command, uint16_t id) {
    std::vector<uint8_t> v{command};
    U16(v, id);
    Segment(v);
    return v;
}
// The length byte counts only the characters; the closing zero follows uncounted, so "game3" gives
// 5 and then six bytes.
std::vector<uint8_t> Text(uint8_t command, uint32_t value, const std::string& text) {
    std::vector<uint8_t> v{command};
    U32(v, value);
    v.push_back(uint8_t(text.size()));
    v.insert(v.end(), text.begin(), text.end());
    v.push_back(0);
    Segment(v);
    return v;
}
std::vector<uint8_t> Bare(uint8_t command) {
    std::vector<uint8_t> v{command};
    Segment(v);
    return v;
}
// Adds no segment itself, so the last part has to bring one when a payload is built by hand.
std::vector<uint8_t> Join(std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> v;
    for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

class OrdersWire : public OrdersTest {
protected:
    // Three own units, 0x10 to 0x12, end up selected and the enemy 0x20 does not; the ids the
    // tests expect rest on this.
    void SetUp() override {
        OrdersTest::SetUp();
        a_ = AddUnit(0x10, own_, true);
        b_ = AddUnit(0x11, own_, true);
        hero_ = AddUnit(0x12, own_, true);
        hero_->pictureFlags = kPicHero;
        enemy1_ = AddUnit(0x20, enemy_);
        view_->ownHero = hero_;
        view_->UpdateSelection();
        // Fields a command does not write keep what the last use left.
        g_unitOrderMessage.x = g_unitOrderMessage.y = g_unitOrderMessage.targetId = g_unitOrderMessage.param = 0;
        g_paramsMessage.value1 = g_paramsMessage.value2 = 0;
        // Received empties what it returns, so bytes caused by the setup can't show up in a test's
        // first comparison.
        Received();
    }
    VoicedUnit *a_, *b_, *hero_, *enemy1_;
};

TEST_F(OrdersWire, EachOrderAndRequestArrivesAsItsOwnSegment) {
    // Some senders change their arguments, and the rows show how. SendChat to player 2 cuts "bob:
    // hi" after the colon to " hi" but leaves ":hi" whole. SendChatTo packs its two numbers as 2 +
    // 1 * 256 = 258. The hero settings go as bytes, 0x101 as 1, with 0x10 and 0x03 joined into
    // 0x13.
    struct Row {
        const char* name;
        std::function<void(CGameView&)> send;
        std::vector<uint8_t> bytes;
    };
    const std::vector<uint16_t> all{0x10, 0x11, 0x12};
    // OrderMove(30, 40) gives 22, then 30, 40, 0 and 0 as 16-bit values, the count 3 and the ids:
    // 16 bytes before the segment. Requests 51 to 53 carry the first selected unit, 0x10, while
    // 50, 54 and 56 carry the hero, 0x12. Command 70 is shared, and its first value tells which
    // setting the second one belongs to. An empty byte list means nothing may be sent, as when the
    // unit to defend, 0x99, does not exist.
    const Row rows[] = {
        {"move", [](CGameView& v) { v.OrderMove(30, 40); }, Order(22, 30, 40, 0, 0, all)},
        {"swarm", [](CGameView& v) { v.OrderSwarm(9, 10); }, Order(26, 9, 10, 0, 0, all)},
        {"patrol", [](CGameView& v) { v.OrderPatrol(11, 12); }, Order(29, 11, 12, 0, 0, all)},
        {"pick up", [](CGameView& v) { v.OrderPickUp(13, 14); }, Order(33, 13, 14, 0, 0, all)},
        {"attack", [](CGameView& v) { v.OrderAttack(0x20); }, Order(25, 0, 0, 0x20, 0, all)},
        {"defend", [](CGameView& v) { v.OrderDefend(0x10); }, Order(27, 0, 0, 0x10, 0, all)},
        {"defend nobody", [](CGameView& v) { v.OrderDefend(0x99); }, {}},
        {"enter", [](CGameView& v) { v.OrderEnterBuilding(0x6005); }, Order(36, 0, 0, 0x6005, 0, all)},
        {"18", [](CGameView& v) { v.OrderCommand18(); }, Order(18, 0, 0, 0, 0, all)},
        {"19 the first hero", [](CGameView& v) { v.OrderCommand19(); }, Order(19, 0, 0, 0, 0, {0x12})},
        {"20", [](CGameView& v) { v.OrderCommand20(); }, Order(20, 0, 0, 0, 0, all)},
        {"23", [](CGameView& v) { v.OrderCommand23(); }, Order(23, 0, 0, 0, 0, all)},
        {"24", [](CGameView& v) { v.OrderCommand24(); }, Order(24, 0, 0, 0, 0, all)},
        {"enter mission", [](CGameView& v) { v.SendEnterMission(7); }, Params(4, 7, 0)},
        {"save", [](CGameView& v) { v.SendSaveGame("game3"); }, Text(7, 0, "game3")},
        {"item move",
         [](CGameView& v) { v.SendItemMove(2, 5, 3, 30 + 40 * 256, 4); },
         Join({{34, 0x10, 0, 2, 3, 5, 0}, [] { std::vector<uint8_t> t; U16(t, 30 + 40 * 256); U16(t, 4); Segment(t); return t; }()})},
        {"money on the ground", [](CGameView& v) { v.SendItemOrder35(250, 0x0A0B); }, Params(35, 250, 0x0A0B)},
        {"enter shop", [](CGameView& v) { v.SendEnterShop(); }, ObjectId(50, 0x12)},
        {"shop 51", [](CGameView& v) { v.SendShopRequest51(); }, ObjectId(51, 0x10)},
        {"shop 52", [](CGameView& v) { v.SendShopRequest52(); }, ObjectId(52, 0x10)},
        {"shop 53", [](CGameView& v) { v.SendShopRequest53(); }, ObjectId(53, 0x10)},
        {"leave shop", [](CGameView& v) { v.SendLeaveShop(); }, ObjectId(54, 0x12)},
        {"inn 56", [](CGameView& v) { v.SendInnRequest56(); }, ObjectId(56, 0x12)},
        {"file complete", [](CGameView& v) { v.SendRequest57(); }, Params(57, 0, 0)},
        {"file chunk", [](CGameView& v) { v.RequestFile(4096); }, Params(59, 4096, 0)},
        {"money 62", [](CGameView& v) { v.SendRequest62(500); }, Params(62, 500, 0)},
        {"shops 63", [](CGameView& v) { v.SendRequest63(0, 0); }, Params(63, 0, 0)},
        {"wimpy", [](CGameView& v) { v.SendWimpy(2); }, Params(70, 1, 2)},
        {"formation", [](CGameView& v) { v.SendFormation(1); }, Params(70, 2, 1)},
        {"auto casting", [](CGameView& v) { v.SendOption3(); }, Params(70, 3, 8)},
        {"debug key", [](CGameView& v) { v.SendDebugKey('h'); }, Params(70, 128, 'h')},
        {"hero settings",
         [](CGameView& v) { v.SendHeroSettings({0x101, 2, 3, 4, 5, 0x10, 0x03, 0x1FF}); },
         Join({{72, 1, 2, 3, 4, 5, 0x13, 0xFF, 0}, [] { std::vector<uint8_t> t; Segment(t); return t; }()})},
        {"group members", [](CGameView& v) { v.RequestGroupMembers(); }, Bare(74)},
        {"fallen hero", [](CGameView& v) { v.SendRequest75(); }, Bare(75)},
        {"chat to all", [](CGameView& v) { v.SendChat("bob: hi", 0); }, Text(145, 0, "bob: hi")},
        {"chat to player 2", [](CGameView& v) { v.SendChat("bob: hi", 2); }, Text(145, 2, " hi")},
        {"chat opening colon", [](CGameView& v) { v.SendChat(":hi", 2); }, Text(145, 2, ":hi")},
        {"chat to, allies", [](CGameView& v) { v.SendChatTo("x: y", 1, 2); }, Text(145, 2 | 1 << 8, "x: y")},
        {"chat shouted", [](CGameView& v) { v.SendChatTo("hey", 3, 0); }, Text(145, 3 << 8, "hey")},
    };
    for (const Row& row : rows) {
        // Each row shows what its sender writes; the rest is zeroed first.
        g_unitOrderMessage.x = g_unitOrderMessage.y = g_unitOrderMessage.targetId = g_unitOrderMessage.param = 0;
        g_paramsMessage.value1 = g_paramsMessage.value2 = 0;
        row.send(*view_);
        EXPECT_EQ(Received(), row.bytes) << row.name;
    }
}

// The list goes behind a 32-bit count of its entries, so four relations take 1 + 4 + 8 = 13 bytes
// before the segment.
TEST_F(OrdersWire, TheDiplomacyListGoesWhole) {
    own_->relations.assign({0, 0x3A, 1, 8});
    view_->SendDiplomacy();
    std::vector<uint8_t> want{69};
    U32(want, 4);
    for (uint16_t w : {0, 0x3A, 1, 8}) U16(want, w);
    Segment(want);
    EXPECT_EQ(Received(), want);
}

// Only 253 ids fit: the first 253 in id order go.
TEST_F(OrdersWire, TwoHundredSixtySelectedSendTheFirst253) {
    // These 257 units and the three from SetUp make 260, seven more than one order can name.
    for (uint16_t id = 0x100; id < 0x100 + 257; ++id) AddUnit(id, own_, true);
    view_->UpdateSelection();
    EXPECT_EQ(view_->selectedCount, 260);
    view_->OrderMove(20, 21);
    const std::vector<uint8_t> bytes = Received();
    // 10 bytes of header, 506 of ids and 5 of segment make 521. A wrong size has to end the test
    // here, because the lines below index into the bytes.
    ASSERT_EQ(bytes.size(), 10u + 2 * 253 + 5);
    EXPECT_EQ(bytes[9], 253);
    EXPECT_EQ(bytes[10] | bytes[11] << 8, 0x10);
    // Index 252 is the last id sent. The units of SetUp take indexes 0 to 2, so this is the 250th
    // added unit, 0x100 + 249 = 0x1F9.
    EXPECT_EQ(bytes[10 + 2 * 252] | bytes[11 + 2 * 252] << 8, 0x100 + 249);
}

TEST_F(OrdersWire, WithoutASelectionTheItemAndShopRequestsSendNothing) {
    // With the flags cleared, firstSelected still points at a unit, so a sender can tell an empty
    // selection only by the count and not by a null pointer.
    for (auto& [id, o] : view_->objects) o->selected = 0;
    view_->UpdateSelection();
    EXPECT_EQ(view_->selectedCount, 0);
    EXPECT_NE(view_->firstSelected, nullptr) << "kept, but it acts for nobody";
    view_->SendItemMove(2, 0, 3, 0, 1);
    view_->SendShopRequest51();
    view_->SendShopRequest53();
    EXPECT_TRUE(Received().empty());
    view_->OrderMove(1, 2);
    EXPECT_EQ(Received(), Order(22, 1, 2, 0, 0, {})) << "an order without units still goes";
}

// A unit-mode request goes once per selected unit that knows the spell.
TEST_F(OrdersWire, UnitModeOnePerKnowingUnitAndNoneWhenNobodyKnows) {
    // Bit n of spellBits stands for spell n. Only b_ lacks bit 5, so no request goes for it and
    // its autoCastSpell stays 0.
    a_->spellBits = 1u << 5;
    hero_->spellBits = 1u << 5 | 1u << 7;
    view_->SendUnitMode(5);
    // The second value packs the spell above the unit id: 5 * 65536 + 0x10 = 0x50010.
    EXPECT_EQ(Received(), Join({Params(70, 4, 5 * 65536 + 0x10), Params(70, 4, 5 * 65536 + 0x12)}));
    EXPECT_EQ(a_->autoCastSpell, 5);
    EXPECT_EQ(b_->autoCastSpell, 0);
    view_->SendUnitMode(9);
    EXPECT_TRUE(Received().empty());
}

// Outside the client role the view settles the request itself: every object but the hero leaves
// it, the enemy included, so a_, b_ and enemy1_ no longer stand for objects of the view. In the
// client role the same call sends command 58 with the hero's id and the argument.
TEST_F(OrdersWire, InSinglePlayerClosingAnInnDropsTheHiredUnitsAndSendsNothing) {
    view_->SendInnRequest(3);
    EXPECT_TRUE(Received().empty());
    ASSERT_EQ(view_->objects.size(), 1u);
    EXPECT_EQ(view_->objects.count(0x12), 1u);
    EXPECT_EQ(view_->firstSelected, hero_);
    window_.SetNetworkRole(NetworkRole::kClient);
    view_->SendInnRequest(3);
    EXPECT_EQ(Received(), Params(58, 0x12, 3));
}

TEST_F(OrdersWire, TheAutoCastLevelCyclesAndIsSent) {
    // The level sits in the bits 0x30 and steps from 0 to 0x10 to 0x30 and back to 0, while the
    // low four bits are kept. A value outside these steps, such as 0x47 with its bit 0x40, goes to
    // level 0 and keeps its 7.
    struct Case {
        uint32_t from, to;
    } cases[] = {{0x09, 0x19}, {0x19, 0x39}, {0x39, 0x09}, {0x47, 0x07}};
    for (const Case& c : cases) {
        g_viewSettings.autoCasting = c.from;
        view_->CycleAutoCasting();
        EXPECT_EQ(g_viewSettings.autoCasting, c.to) << c.from;
        EXPECT_EQ(Received(), Params(70, 3, c.to));
    }
}

TEST_F(OrdersWire, ACharacterFileUploadsWholeBelow32768BytesElseEmpty) {
    res_test::TempDir dir;
    for (uint32_t size : {32767u, 32768u}) {
        const std::string path = dir.Path() + "/hero" + std::to_string(size) + ".k2c";
        {
            // The inner block ends the CFile's life before the upload opens the same path.
            CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
            std::vector<uint8_t> data(size);
            // The pattern makes a shifted payload show: byte 1000 is 7000 modulo 256, which is 88.
            for (uint32_t i = 0; i < size; ++i) data[i] = uint8_t(i * 7);
            f.Write(data.data(), size);
        }
        view_->UploadCharacter(path.c_str());
        const std::vector<uint8_t> bytes = Received();
        // A file of 32768 bytes is still announced, but with length 0 and no data, which makes 10
        // bytes in all.
        const uint32_t n = size < 32768 ? size : 0;
        ASSERT_EQ(bytes.size(), 1 + 4 + n + 5u) << size;
        EXPECT_EQ(bytes[0], 190);
        EXPECT_EQ(uint32_t(bytes[1] | bytes[2] << 8 | bytes[3] << 16 | bytes[4] << 24), n);
        if (n) {
            EXPECT_EQ(bytes[5 + 1000], uint8_t(1000 * 7));
        }
    }
    // A file that does not exist gives a message of the same size as an empty one.
    view_->UploadCharacter((dir.Path() + "/missing.k2c").c_str());
    EXPECT_EQ(Received().size(), 1 + 4 + 5u);
}

}  // namespace
