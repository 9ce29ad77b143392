// Reports whose fields the client cannot trust: each is refused with a log
// line naming the command and the field, and leaves the view as it was.
#include "tests/client/reports_fixture.h"

#include <functional>

#include "client/objects/client_item.h"
#include "client/objects/structure.h"
#include "net/commands.h"
#include "resources/text_table.h"
#include "world/quest.h"

using namespace client_test;

namespace {

// Damaged or impossible reports are fed to a view, which must come out of it unchanged or with
// only the sound part applied. A test fills a global message object, Feed applies it, and the
// outcome is read from the collected warnings and from the view. Snapshot turns the view into a
// string, so that one comparison covers objects, items, effects, marks and quests. Because the
// message objects are shared, fields set by one case stay set for the next, and the order of the
// cases matters.
class Refusals : public ReportsTest {};

// What a view shows of its objects, for "nothing changed".
std::string Snapshot(const CGameView& v) {
    // Objects go in field by field, but effects, tile marks and quests by number only, so swapping
    // one for another would not show. The view must have a quest list, as it is read without a
    // null check.
    std::string s;
    for (const auto& [id, o] : v.objects) {
        s += std::to_string(id) + ":" + std::to_string(o->x) + "," + std::to_string(o->y) + "," +
             std::to_string(o->command) + "," + std::to_string(o->segmentsLeft) + "," + std::to_string(o->hitPoints) + "," +
             std::to_string(o->picture) + ";";
        if (o->IsKindOf(RUNTIME_CLASS(CUnit)))
            for (const CClientItem* i : static_cast<const CUnit*>(o)->items) s += std::to_string(i->code) + " ";
    }
    s += "|effects " + std::to_string(v.effects.size()) + "|marks " + std::to_string(v.tileMarks.size());
    s += "|quests " + std::to_string(v.quests->GetCount());
    return s;
}

TEST_F(Refusals, ABadFieldChangesNothing) {
    CUnit* unit = NewUnit(5);
    NewUnit(6, 77);  // a picture without a unit kind
    auto* bag = Add(new CBackPack, 9);
    // Positions are in 256ths of a cell: 20 * 256 + 128 = 5248 is the middle of cell 20.
    bag->x = bag->y = 20 * 256 + 128;
    struct Case {
        const char* what;
        // A function rather than a ready message: several cases write to the same global object,
        // so it may be filled only when the case's turn comes.
        std::function<NetMessage&()> report;
        std::string logged;  // "Report <command> refused: <field>"
    } cases[] = {
        {"a step for a bag", [] () -> NetMessage& { return Move(GM_ReportUnitMove, 9, 2, 4); }, "Report 107 refused: class"},
        {"a direction above 15", [] () -> NetMessage& { return Move(GM_ReportUnitMove, 5, 16, 4); },
         "Report 107 refused: direction"},
        {"a turn with direction 200", [] () -> NetMessage& { return Move(GM_ReportUnitTurn, 5, 200, 4); },
         "Report 109 refused: direction"},
        {"an attack by a picture without a kind", [] () -> NetMessage& { return Move(GM_ReportUnitAttack, 6, 2, 0); },
         "Report 113 refused: picture"},
        {"a change report for a bag",
         [] () -> NetMessage& {
             g_unitChangeMessage.Clear();
             g_unitChangeMessage.unitId = 9;
             g_unitChangeMessage.AddWord(0, 3);
             return g_unitChangeMessage;
         },
         "Report 110 refused: class"},
        {"a tile outside the playable area",
         [] () -> NetMessage& {
             g_unitChangeMessage.Clear();
             g_unitChangeMessage.unitId = 5;
             // The three bytes are direction 2, x 60 and y 20. The direction is in range, so the
             // tile alone is at fault.
             g_unitChangeMessage.AddByte(4, 2);
             g_unitChangeMessage.AddByte(4, 60);
             g_unitChangeMessage.AddByte(4, 20);
             return g_unitChangeMessage;
         },
         "Report 110 refused: tile"},
        {"a new unit whose picture has no kind",
         [] () -> NetMessage& {
             g_unitChangeMessage.Clear();
             // No object 30 was added, so a report that got through would put a new entry into the
             // snapshot.
             g_unitChangeMessage.unitId = 30;
             g_unitChangeMessage.AddByte(5, 77);
             g_unitChangeMessage.AddByte(5, 0);
             return g_unitChangeMessage;
         },
         "Report 110 refused: picture"},
        {"an area mark bit below 0",
         [] () -> NetMessage& {
             g_areaEffectMessage.command = GM_ReportAreaEffect;
             g_areaEffectMessage.effectCode = 4;
             g_areaEffectMessage.left = g_areaEffectMessage.top = 20;
             g_areaEffectMessage.width = g_areaEffectMessage.height = 2;
             g_areaEffectMessage.appear = 1;
             g_areaEffectMessage.cells[0] = 0xF;
             return g_areaEffectMessage;
         },
         "Report 135 refused: effect kind"},
        {"an area mark bit above 31",
         [] () -> NetMessage& {
             // Only the effect code changes. The command, area and cell bits are those the
             // previous case left in the message, so this case must follow it.
             g_areaEffectMessage.effectCode = 80;
             return g_areaEffectMessage;
         },
         "Report 135 refused: effect kind"},
        {"a multi-target word list of one word", [] () -> NetMessage& { return Words(GM_ReportEffectMultiTarget, {5}); },
         "Report 138 refused: count"},
        {"a multi-from word list of none", [] () -> NetMessage& { return Words(GM_ReportEffectMultiFrom, {}); },
         "Report 140 refused: count"},
        {"a projectile from outside the map",
         [] () -> NetMessage& {
             g_effectMessage.command = GM_ReportEffectFrom;
             // Each coordinate takes one byte, so 250 fits the message and only the map's bounds
             // can refuse it. The target, 20, 20, is within them.
             g_effectMessage.source = 250 | 250 << 8;
             g_effectMessage.effectCode = 7;
             g_effectMessage.effectTarget = 20 | 20 << 8;
             g_effectMessage.value = 4;
             return g_effectMessage;
         },
         "Report 139 refused: tile"},
        {"a sack for a unit",
         [] () -> NetMessage& {
             g_unitPlaceMessage.command = GM_ReportSack;
             g_unitPlaceMessage.objectId = 5;
             g_unitPlaceMessage.placeKind = 2;
             return g_unitPlaceMessage;
         },
         "Report 122 refused: class"},
        {"a quest count beyond the words",
         [] () -> NetMessage& { return Words(GM_ReportPlayerQuests, {5, 1, 0, 0}); }, "Report 187 refused: quest count"},
        {"a knowledge index past 2560",
         [] () -> NetMessage& {
             g_segmentMessage.command = GM_ReportKindKnowledge;
             // The low half holds the index, the upper half the 9. 2560 is itself refused, so the
             // last index taken can be at most 2559.
             g_segmentMessage.value = 2560 | 9u << 16;
             return g_segmentMessage;
         },
         "Report 179 refused: index"},
    };
    for (const Case& c : cases) {
        warnings.clear();
        const std::string before = Snapshot(*view);
        Feed(c.report());
        EXPECT_EQ(Snapshot(*view), before) << c.what;
        if (c.logged.empty()) {
            EXPECT_TRUE(warnings.empty()) << c.what;
        } else {
            ASSERT_EQ(warnings.size(), 1u) << c.what;
            // rfind from position 0 matches only at the start of the line, so whatever follows the
            // field's name is not compared.
            EXPECT_EQ(warnings[0].rfind(c.logged, 0), 0u) << c.what << ": " << warnings[0];
        }
    }
    EXPECT_EQ(unit->command, kCmdIdle);
}

TEST_F(Refusals, UnderTraceARefusalIsInTheMessageLogToo) {
    NewUnit(5);
    for (bool trace : {false, true}) {
        g_bPacketTrace = trace;
        view->messageLog->Clear();
        Feed(Move(GM_ReportUnitMove, 5, 16, 4));
        EXPECT_EQ(LogLines().size(), trace ? 1u : 0u);
    }
}

TEST_F(Refusals, ItemRecordsStayInsideTheUsedBytes) {
    CUnit* u = NewUnit(3);
    // Both codes get a name, so that the second record is refused for its length and not for an
    // unknown code.
    for (uint16_t code : {0xFFF1, 0xFFF2}) g_itemNames[code] = "x";
    MsgItemList& m = g_itemListMessage;
    m.command = GM_ReportItemList;
    m.ownerId = 3;
    m.listKind = 2;
    m.first = 0;
    m.itemCount = 500;  // far more than the bytes hold
    m.usedBytes = 0;
    // A full record takes five bytes, the code low byte first: 0xF1, 0xFF gives 0xFFF1. The last
    // three bytes begin a record that lacks two more.
    const uint8_t records[] = {0xF1, 0xFF, 0x00, 1, 0, 0xF2, 0xFF, 0x00};  // the second is cut
    m.Append(records, sizeof records);
    warnings.clear();
    Feed(m);
    ASSERT_EQ(u->items.size(), 1u) << "the overrunning record ends the list";
    EXPECT_EQ(u->items[0]->code, 0xFFF1);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Report 118 refused: item record", 0), 0u);

    // A range past the end of the backpack appends.
    m.listKind = 0x82;
    // The pack holds one item, so a start at 40 is far past its end; the new item becomes the
    // second and no gap is left.
    m.first = 40;
    m.itemCount = 1;
    m.usedBytes = 0;
    m.Append(records, 5);
    Feed(m);
    ASSERT_EQ(u->items.size(), 2u);
    g_itemNames.clear();
}

TEST_F(Refusals, RelationsTakeAtMostTheWordsReceivedAnd256) {
    std::vector<uint16_t> words(300, 0);
    // 300 words arrive and 256 are kept: the excess is dropped and the report still counts.
    Feed(Words(GM_ReportDiplomacy, words));
    EXPECT_EQ(own->relations.size(), 256u);
    // The shorter list replaces the longer one whole, so nothing of the 256 stays behind.
    Feed(Words(GM_ReportDiplomacy, {0, CPlayer::kSelfRelation}));
    EXPECT_EQ(own->relations.size(), 2u);
    EXPECT_EQ(own->RelationTo(200), 0) << "beyond the list reads as no relation";
}

}  // namespace
