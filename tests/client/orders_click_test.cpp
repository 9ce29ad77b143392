// A release on the map: click or band by its size, the order the current
// cursor gives, the command buttons, casts from spells and from items, and
// the acknowledging voice.
#include "media/mouse_pointer.h"
#include "tests/client/orders_fixture.h"

namespace {

using namespace orders_test;

// Each test feeds a click, button or order call into the view and reads back the bytes the server
// side of the loop-back pair received, or the state left on units, items and panels. Two own units
// start selected, with an enemy unit and an enemy building to aim at. Reading the bytes also
// empties the queue, so an expectation covers just what was sent since the previous read. After
// changing selection flags or spell masks by hand, the tests call UpdateSelection before relying
// on them.
class Clicks : public OrdersTest {
protected:
    void SetUp() override {
        OrdersTest::SetUp();
        a_ = AddUnit(0x10, own_, true);
        b_ = AddUnit(0x11, own_, true);
        e_ = AddUnit(0x20, enemy_);
        house_ = AddStructure(0x30, enemy_);
        view_->UpdateSelection();
        view_->cursorCellX = 21;
        view_->cursorCellY = 22;
        // Drops whatever the setup left in the queue, so the first read in a test holds its own
        // orders alone.
        Received();
    }
    void TearDown() override {
        // The pointer is a global that outlives the test; a band left open would carry into the
        // next one.
        g_mousePointer.EndRubberBand();
        OrdersTest::TearDown();
    }
    // A press at (x0, y0) released at (x1, y1) with that cursor showing.
    void Release(int x0, int y0, int x1, int y1, CGameView::Cursor cursor) {
        // HandleClick is given just the release point, so the press point has to reach it through
        // the pointer's band, which still holds it after the band has ended.
        g_mousePointer.BeginRubberBand(x0, y0);
        g_mousePointer.EndRubberBand();
        view_->clickCursor = cursor;
        view_->HandleClick(x1, y1);
    }
    // The command bytes of what arrived, one per message (segments left out).
    std::vector<uint8_t> Commands() {
        std::vector<uint8_t> out;
        const std::vector<uint8_t> bytes = Received();
        for (size_t i = 0; i < bytes.size();) {
            const uint8_t c = bytes[i];
            if (c == 100) {
                i += 5;
                continue;
            }
            out.push_back(c);
            // An order is a command byte, four 16-bit fields and a count byte at offset 9, then
            // two bytes per unit id: two units make 10 + 4 = 14 bytes.
            i += 10 + 2 * size_t(bytes[i + 9]);  // unit orders only here
        }
        return out;
    }
    VoicedUnit *a_, *b_, *e_;
    CStructure* house_;
};

TEST_F(Clicks, AReleaseExactlyTheLimitWideIsAClick) {
    Release(100, 100, 110, 110, CGameView::Cursor::kMove);  // 10 at 640 pixels
    std::vector<uint8_t> want{22};
    U16(want, 21);
    U16(want, 22);
    U16(want, 0);
    U16(want, 0);
    want.push_back(2);
    U16(want, 0x10);
    U16(want, 0x11);
    Segment(want);
    EXPECT_EQ(Received(), want);
    // 11 wide but only 5 high: one side over the limit is enough to make a band. The order above
    // carried cell (21, 22) from the cursor fields, not from the release pixel.
    Release(100, 100, 111, 105, CGameView::Cursor::kMove);
    EXPECT_TRUE(Received().empty()) << "one more is a band";
}

TEST_F(Clicks, WithNothingSelectedAClickSelects) {
    // With the flags cleared and the selection refreshed, the same move cursor selects what lies
    // under (60, 60) instead of sending an order.
    for (auto& [id, o] : view_->objects) o->selected = 0;
    view_->UpdateSelection();
    view_->AddHitRect({50, 50, 70, 70}, 0x11);
    Release(60, 60, 60, 60, CGameView::Cursor::kMove);
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(Selected(), (std::vector<uint16_t>{0x11}));
}

TEST_F(Clicks, TheCursorChoosesTheOrder) {
    struct Case {
        CGameView::Cursor cursor;
        CGameObject* hovered;
        uint8_t command;  // 0 none
    } cases[] = {
        {CGameView::Cursor::kAttack, nullptr, 22},   {CGameView::Cursor::kAttack, house_, 22},
        {CGameView::Cursor::kAttack, e_, 25},        {CGameView::Cursor::kSwarm, nullptr, 26},
        {CGameView::Cursor::kPatrol, nullptr, 29},   {CGameView::Cursor::kDefend, nullptr, 0},
        {CGameView::Cursor::kDefend, b_, 27},        {CGameView::Cursor::kPickup, nullptr, 33},
        {CGameView::Cursor::kTown, house_, 36},      {CGameView::Cursor::kDefault, e_, 0},
    };
    for (const Case& c : cases) {
        view_->hoveredObject = c.hovered;
        view_->hoveredId = c.hovered ? c.hovered->id : 0;
        // Armed again for each case, so the zero checked below comes from this click, even where
        // no order is sent.
        view_->commandMode = 2;
        Release(100, 100, 100, 100, c.cursor);
        const std::vector<uint8_t> got = Commands();
        EXPECT_EQ(got, c.command ? std::vector<uint8_t>{c.command} : std::vector<uint8_t>{}) << int(c.cursor);
        EXPECT_EQ(view_->commandMode, 0) << "every click ends the mode";
    }
}

TEST_F(Clicks, CastCursorWithAUnitEntryOverGroundSendsNothingButEndsTheMode) {
    a_->spellEntries = 1u << 4;
    view_->UpdateSelection();
    spellBar_.entry = 4;
    // This entry needs a unit as its target, and nothing is hovered at the first release.
    spellBar_.atUnit = 1;
    view_->commandMode = 5;
    Release(100, 100, 100, 100, CGameView::Cursor::kCast);
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(view_->commandMode, 0);
    EXPECT_EQ(commandPanel_.got.back().first, 1035u);

    // The mode is already 0 from the first release and is not armed again: the cursor alone leads
    // to the cast.
    view_->hoveredObject = e_;
    view_->hoveredId = 0x20;
    // The cell fields keep the last order's values.
    g_unitOrderMessage.x = 21;
    g_unitOrderMessage.y = 22;
    Release(100, 100, 100, 100, CGameView::Cursor::kCast);
    std::vector<uint8_t> want{30};
    U16(want, 21);
    U16(want, 22);
    U16(want, 0x20);
    U16(want, 5);
    want.push_back(1);
    U16(want, 0x10);
    Segment(want);
    EXPECT_EQ(Received(), want) << "entry 4 goes as 5, only the unit that knows it";
}

TEST_F(Clicks, CommandButtons) {
    RecordingPanel bar{3, 0, 395, 480, 480};
    // The bar lives on this test's stack, so the view's pointer to it is taken back below, before
    // the fixture tears the view down.
    view_->panels.spellBar = &bar;
    view_->SetCommandMode(5);
    EXPECT_EQ(view_->commandMode, 0) << "5 needs a spell";
    view_->SetCommandMode(10);
    EXPECT_EQ(view_->commandMode, 5) << "10 goes through whatever the mask";
    EXPECT_EQ(view_->IsSpellBarOpen(), 0);
    view_->commandMode = 0;
    a_->spellEntries = 1;
    view_->UpdateSelection();
    view_->SetCommandMode(9);
    EXPECT_EQ(view_->commandMode, 5);
    EXPECT_EQ(view_->IsSpellBarOpen(), 0) << "button 9 arms the cast without the bar";
    // Button 3 arms nothing: its order goes out at once and the cast mode ends.
    view_->SetCommandMode(3);
    EXPECT_EQ(Commands(), std::vector<uint8_t>{23});
    EXPECT_EQ(view_->commandMode, 0);
    view_->SetCommandMode(5);
    EXPECT_EQ(view_->IsSpellBarOpen(), 1);
    view_->SetCommandMode(2);
    EXPECT_EQ(view_->IsSpellBarOpen(), 0) << "leaving the cast mode closes the bar";
    EXPECT_EQ(commandPanel_.got.back(), (std::pair<uint32_t, uintptr_t>{1037, 1}));
    view_->panels.spellBar = nullptr;
    e_->selected = 1;
    b_->selected = a_->selected = 0;
    view_->UpdateSelection();
    view_->commandMode = 0;
    view_->SetCommandMode(2);
    EXPECT_EQ(view_->commandMode, 0) << "an enemy selection takes no command";
}

// Item casts go one message per caster, each with one id, and use the item up.
TEST_F(Clicks, CastsFromItemsOneMessagePerCasterAndTheItemIsUsed) {
    const int entry = 4;  // spell 4
    auto scroll = [](int count) {
        auto* item = new CClientItem(7);
        item->code = 14 << 8;
        item->flags = 0x10;
        item->params = {41, 4};
        item->paramBytes = 2;
        item->paramCount = 1;
        item->count = count;
        return item;
    };
    // The scroll sits at index 1 for the first unit and index 0 for the second; that position is
    // the last 16-bit field of each expected message.
    a_->items = {new CClientItem(1), scroll(1)};
    b_->items = {scroll(2)};
    view_->UpdateSelection();
    // Entries count from 1 here while mask bits count from 0, so entry 4 is bit 3.
    ASSERT_EQ(view_->itemEntries, 1u << (entry - 1));
    g_unitOrderMessage.targetId = 0;  // not written by a cast at a cell
    view_->OrderCastAtCell(5, 6, entry);
    std::vector<uint8_t> want;
    for (auto [id, index] : {std::pair<uint16_t, uint16_t>{0x10, 1}, {0x11, 0}}) {
        want.push_back(38);
        U16(want, 5);
        U16(want, 6);
        U16(want, 0);
        U16(want, index);
        want.push_back(1);
        U16(want, id);
        Segment(want);
    }
    EXPECT_EQ(Received(), want);
    EXPECT_EQ(a_->items.size(), 1u) << "the last scroll is gone";
    ASSERT_EQ(b_->items.size(), 1u);
    EXPECT_EQ(b_->items[0]->count, 1);

    // The first cast took one scroll from each unit, 1 to 0 and 2 to 1. This one uses the last, so
    // the repeat below finds no caster and sends nothing.
    view_->OrderCastAtUnit(0x20, entry);
    EXPECT_EQ(Commands(), std::vector<uint8_t>{37}) << "only b still holds one";
    EXPECT_TRUE(b_->items.empty());
    view_->OrderCastAtUnit(0x20, entry);
    EXPECT_TRUE(Received().empty());
}

TEST_F(Clicks, ASpellBarEntryCastsEachCasterAtItself) {
    // Bit 7 is entry 8, the number that goes out in the message.
    a_->spellEntries = b_->spellEntries = 1u << 7;
    view_->UpdateSelection();
    view_->UseSpellBarEntry(8);
    const std::vector<uint8_t> bytes = Received();
    // One id makes an order of 10 + 2 = 12 bytes and its segment adds 5, so the second message
    // starts at 17. The target is the low-byte-first pair at offset 5, the spell at offset 7.
    ASSERT_EQ(bytes.size(), 2 * (12 + 5u));
    EXPECT_EQ(bytes[0], 30);
    EXPECT_EQ(bytes[5] | bytes[6] << 8, 0x10) << "target: the caster";
    EXPECT_EQ(bytes[17 + 5] | bytes[17 + 6] << 8, 0x11);
    EXPECT_EQ(bytes[7], 8);
}

TEST_F(Clicks, TheVoiceAnswersOnlyInSinglePlayerWithAcknowledgementAndNotWhileWalking) {
    a_->pictureFlags = kPicHero;
    view_->OrderMove(3, 4);
    EXPECT_EQ(a_->commandVoice, 1);
    a_->animCommand = kCmdMove;
    view_->OrderMove(3, 5);
    EXPECT_EQ(a_->commandVoice, 1) << "already walking";
    // Walking silences a repeated move only; a patrol order is still answered, raising the count
    // to 2.
    view_->OrderPatrol(3, 5);
    EXPECT_EQ(a_->commandVoice, 2);
    view_->OrderCommand20();
    EXPECT_EQ(a_->retreatVoice, 1);
    view_->acknowledgement = 0;
    view_->OrderCommand18();
    // Acknowledgement is switched back on for the next order, which leaves the network role as the
    // reason for silence.
    window_.SetNetworkRole(NetworkRole::kClient);
    view_->acknowledgement = 1;
    view_->OrderCommand23();
    EXPECT_EQ(a_->defendVoice, 0);
    EXPECT_EQ(b_->commandVoice + b_->defendVoice + b_->retreatVoice, 0) << "the hero is the one who answers";
}

TEST_F(Clicks, ArmedMercenariesAnswerBeforeUnarmedOnes) {
    a_->pictureFlags = kPicMercenary;
    b_->pictureFlags = kPicMercenary;
    b_->equipment[0] = new CClientItem(9);
    // Asked eight times, since a single call could land on the armed unit by chance if both were
    // equal candidates.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(view_->PickAcknowledgingUnit(), b_);
    delete b_->equipment[0];
    // Cleared together with the delete, so neither the next pick nor the unit's own destruction
    // meets a dangling item.
    b_->equipment[0] = nullptr;
    b_->pictureFlags = 0;
    EXPECT_EQ(view_->PickAcknowledgingUnit(), a_);
    // The other unit is still alive and selected but has no picture flag left, so with this one at
    // zero hit points nobody answers.
    a_->hitPoints = 0;
    EXPECT_EQ(view_->PickAcknowledgingUnit(), nullptr);
}

}  // namespace
