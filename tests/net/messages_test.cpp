// Wire images of every message layout, decoded back, and what the decoder
// does with bytes it must not trust.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/commands.h"
#include "net/hl_driver.h"
#include "net/messages.h"
#include "services/recording_services.h"
#include "tests/support/log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Spaces are taken out before the digits are paired, so the callers may group them by field: "3412
// ff" gives 34 12 ff. A single digit left over at the end is ignored.
Bytes Hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Bytes past the limit show only as "...", so two long messages that differ there would compare
// equal. Tests of long messages therefore pass 600, which covers the longest unit order: 10 + 2 *
// 253 = 516 bytes.
std::string ToHex(const Bytes& b, size_t limit = 80) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < b.size() && i < limit; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", b[i]);
        s += buf;
    }
    if (b.size() > limit) s += "...";
    return s;
}

Bytes Encode(NetMessage& m) {
    Bytes out;
    NetByteSink sink(out);
    m.Write(sink);
    return out;
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Decodes a whole stream the way a connection is read: a command byte, then
// its payload, until the bytes end or the framing is lost.
struct Decoded {
    uint8_t command;
    DecodeStatus status;
    size_t end;  // stream position after the message
};
// The decoder fills shared prototypes, so a later message of the same class overwrites an earlier
// one. The result keeps the status and position of each message, and tests read the fields from
// the g_ objects afterwards. An entry that loses the framing is the last one; an Unknown or
// Invalid one does not stop the loop.
std::vector<Decoded> DecodeStream(const Bytes& bytes, DecodeOrigin origin = {}) {
    std::vector<Decoded> out;
    NetSpanSource in(bytes.data(), bytes.size());
    uint8_t cmd;
    while (in.Read(&cmd, 1)) {
        DecodeResult r = DecodeNetMessage(cmd, in, origin);
        out.push_back({cmd, r.status, in.Position()});
        if (FramingLost(r.status)) break;
    }
    return out;
}

// The commands of each layout, as the protocol lists them. Everything else
// from 0 to 255 has no layout.
const std::map<MessageClass, std::set<int>>& ProtocolClasses() {
    // Written out here apart from the decoder's own table, so that a wrong entry there shows up as
    // a difference instead of being copied into the expectation.
    static const std::map<MessageClass, std::set<int>> t = {
        {MessageClass::Base, {3, 5, 9, 10, 74, 75, 175, 183, 184}},
        {MessageClass::ObjectId, {50, 51, 52, 53, 54, 56, 105, 116}},
        {MessageClass::UnitOrder, {18, 19, 20, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 33, 36, 37, 38}},
        {MessageClass::ItemOrder, {34}},
        {MessageClass::Join, {2}},
        {MessageClass::Params, {4, 11, 35, 57, 58, 59, 61, 62, 63, 64, 70, 72, 101, 103, 131, 132, 146, 148, 151, 170,
                                171, 172, 173, 180, 181, 182}},
        {MessageClass::NewSegment, {14, 100, 179}},
        {MessageClass::Text, {6, 7, 8, 15, 73, 145, 147, 150, 174, 191}},
        {MessageClass::UnitMove, {107, 109, 113}},
        {MessageClass::UnitPlace, {106, 122}},
        {MessageClass::Effect, {134, 139}},
        {MessageClass::EffectState, {136, 137}},
        {MessageClass::AreaEffect, {135}},
        {MessageClass::RangedAttack, {114}},
        {MessageClass::BuildingState, {130}},
        {MessageClass::UnitDamaged, {115}},
        {MessageClass::Record, {192}},
        {MessageClass::Bytes, {186, 190}},
        {MessageClass::WordList, {69, 138, 140, 155, 185, 187, 188}},
        {MessageClass::ItemList, {118}},
        {MessageClass::EnemyEquipment, {156}},
        {MessageClass::UnitChange, {108, 110, 111, 112}},
    };
    return t;
}

MessageClass ExpectedClass(int cmd) {
    for (const auto& [cls, cmds] : ProtocolClasses())
        if (cmds.count(cmd)) return cls;
    return MessageClass::Unknown;
}

int ExpectedKind(int cmd) {
    // The three sets together hold the 17 commands of the UnitOrder class, each in one set.
    // Anything else has kind 0, including the item order 34.
    static const std::set<int> k1 = {18, 19, 20, 23, 24}, k2 = {22, 26, 28, 29, 31, 33, 36, 38}, k3 = {25, 27, 30, 37};
    return k1.count(cmd) ? 1 : k2.count(cmd) ? 2 : k3.count(cmd) ? 3 : 0;
}

// Throws on a wrong class instead of giving back a null pointer, so that a prototype of the wrong
// type ends in a reported test failure and not in a crash.
template <class T>
T& As(NetMessage& m) {
    auto* p = dynamic_cast<T*>(&m);
    if (!p) throw std::runtime_error("prototype of the wrong class");
    return *p;
}

// One filled message per layout and its payload bytes (after the command).
struct LayoutCase {
    std::function<void(NetMessage&)> fill;
    std::string payload;
};
// The payloads are written by hand, not made by the encoder, so an error shared by the encoder and
// the decoder still shows. Numbers travel little-endian: 0x1234 is "3412". A new layout needs an
// entry here, or at() throws in the tests that walk the commands.
const std::map<MessageClass, LayoutCase>& LayoutCases() {
    static const std::map<MessageClass, LayoutCase> t = {
        {MessageClass::Base, {[](NetMessage&) {}, ""}},
        {MessageClass::ObjectId, {[](NetMessage& m) { As<MsgObjectId>(m).objectId = 0x1234; }, "3412"}},
        {MessageClass::UnitOrder,
         {[](NetMessage& m) {
              // The message is a clone of a shared prototype that may still hold units of an
              // earlier decode. Setting the count to 0 makes the two pushes land at the front, and
              // the wire count is then 02.
              auto& o = As<MsgUnitOrder>(m);
              o.x = 0x0102, o.y = 0x0304, o.targetId = 0x0506, o.param = 0x0708, o.count = 0;
              o.MsgUnitPush(0x1111);
              o.MsgUnitPush(0x2222);
          },
          "0201 0403 0605 0807 02 1111 2222"}},
        {MessageClass::ItemOrder,
         {[](NetMessage& m) {
              // The indexes are signed 16-bit numbers: -2 is 0xFFFE and goes out as fe ff, and 300
              // is 0x012C and goes out as 2c 01.
              auto& o = As<MsgItemOrder>(m);
              o.unitId = 0x0A0B, o.fromKind = 2, o.toKind = 3, o.fromIndex = -2, o.toIndex = 300, o.amount = 5;
          },
          "0b0a 02 03 feff 2c01 0500"}},
        {MessageClass::Join,
         {[](NetMessage& m) {
              // The name takes a fixed 32 bytes whatever its length: three for "Bob" and 29 of
              // zero, which are the 58 digits added to the payload.
              auto& j = As<MsgJoin>(m);
              j.joinValueA = 0x01020304, j.joinValueB = 0x0A0B0C0D, j.joinFlags = 0x500;
              j.SetPlayerName("Bob");
          },
          "04030201 0d0c0b0a 00050000 426f62" + std::string(58, '0')}},
        {MessageClass::Params,
         {[](NetMessage& m) {
              auto& p = As<MsgParams>(m);
              p.value1 = 0x11223344, p.value2 = 0xAABBCCDD;
          },
          "44332211 ddccbbaa"}},
        {MessageClass::NewSegment, {[](NetMessage& m) { As<MsgNewSegment>(m).value = 0x01020307; }, "07030201"}},
        {MessageClass::Text,
         {[](NetMessage& m) {
              // The length byte counts the characters without the closing zero: 02 for "hi",
              // followed by 68 69 and then 00.
              auto& t = As<MsgText>(m);
              t.value = 0x0102;
              t.SetText("hi");
          },
          "02010000 02 6869 00"}},
        {MessageClass::UnitMove,
         {[](NetMessage& m) {
              auto& u = As<MsgUnitMove>(m);
              u.unitId = 0x0100, u.direction = 5, u.segments = 3;
          },
          "0001 05 03"}},
        {MessageClass::UnitPlace,
         {[](NetMessage& m) {
              auto& u = As<MsgUnitPlace>(m);
              u.objectId = 0x0203, u.direction = 1, u.placeKind = 15, u.fineX = 0x1280, u.fineY = 0x3440;
          },
          "0302 01 0f 8012 4034"}},
        {MessageClass::Effect,
         {[](NetMessage& m) {
              auto& e = As<MsgEffect>(m);
              e.source = 0x0A01, e.effectCode = 0x20, e.effectTarget = 0x0B02, e.value = 0x0C03;
          },
          "010a 20 020b 030c"}},
        {MessageClass::EffectState,
         {[](NetMessage& m) {
              auto& e = As<MsgEffectState>(m);
              e.unitId = 0x0405, e.effectCode = 9;
          },
          "0504 09"}},
        {MessageClass::AreaEffect,
         {[](NetMessage& m) {
              auto& a = As<MsgAreaEffect>(m);
              // Starts from a fresh message, since SetCell changes single bits and those of an
              // earlier decode would stay set. This also resets the command, which does no harm
              // because 135 is the one command of this class.
              a = MsgAreaEffect();
              a.effectCode = 7, a.left = 10, a.top = 20, a.width = 3, a.height = 3, a.appear = 1;
              // With a width of 3, cell (0, 0) is bit 0 and cell (2, 2) is bit 2 * 3 + 2 = 8. That
              // gives the first two bitmap bytes 01 01; the other ten of the twelve are zero.
              a.SetCell(0, 0, true);
              a.SetCell(2, 2, true);  // bit 8
          },
          "07 0a 14 03 03 01 0101 00000000000000000000"}},
        {MessageClass::RangedAttack,
         {[](NetMessage& m) {
              auto& r = As<MsgRangedAttack>(m);
              r.unitId = 0x0102, r.targetId = 0x0304;
          },
          "0201 0403"}},
        {MessageClass::BuildingState,
         {[](NetMessage& m) {
              auto& b = As<MsgBuildingState>(m);
              b.buildingId = 9, b.value = 0x100;
          },
          "0900 0001"}},
        {MessageClass::UnitDamaged,
         {[](NetMessage& m) {
              auto& d = As<MsgUnitDamaged>(m);
              d.unitId = 0x10, d.hitPoints = -5;
          },
          "1000 fbff"}},
        {MessageClass::Record,
         {[](NetMessage& m) {
              // The file name fills 32 bytes, 7 of text and 25 of zero. The offset 4096 is 0x1000,
              // or 00 10 00 00, and the total 10000 is 0x2710, or 10 27 00 00. After the length
              // come just the 3 data bytes it counts.
              auto& r = As<MsgRecord>(m);
              r.SetFileName("map.k2m");
              r.offset = 4096, r.totalSize = 10000, r.length = 3;
              r.data[0] = 1, r.data[1] = 2, r.data[2] = 3;
          },
          "6d61702e6b326d" + std::string(50, '0') + "00100000 10270000 03000000 010203"}},
        {MessageClass::Bytes,
         {[](NetMessage& m) {
              auto& b = As<MsgBytes>(m);
              b.count = 3, b.bytes[0] = 0xAA, b.bytes[1] = 0xBB, b.bytes[2] = 0xCC;
          },
          "03000000 aabbcc"}},
        {MessageClass::WordList,
         {[](NetMessage& m) {
              // As with unit orders, the count is cleared because the clone may carry words of an
              // earlier decode. The count on the wire is four bytes wide, here 02 00 00 00.
              auto& w = As<MsgWordList>(m);
              w.count = 0;
              w.Push(0x0102);
              w.Push(0xFFFF);
          },
          "02000000 0201 ffff"}},
        {MessageClass::EnemyEquipment,
         {[](NetMessage& m) {
              auto& e = As<MsgEnemyEquipment>(m);
              // Bits 0, 2 and 11 make 1 + 4 + 0x800 = 0x0805. One identity follows for each set
              // bit, from the lowest slot up, so the receiver can place them from the mask alone.
              e.unitId = 0x77, e.slotMask = 0x0805;  // slots 0, 2, 11
              e.slotItems.fill(0x9999);              // empty slots must not travel
              e.slotItems[0] = 0x1001, e.slotItems[2] = 0x1003, e.slotItems[11] = 0x100C;
          },
          "7700 0508 0110 0310 0c10"}},
    };
    return t;
}

TEST(MessageDecodeTest, CommandTableMatchesTheProtocol) {
    // Runs over all 256 values, so a command that wrongly gains a layout is caught as well as one
    // that loses it.
    for (int cmd = 0; cmd < 256; ++cmd) {
        SCOPED_TRACE(cmd);
        EXPECT_EQ(CommandClass(static_cast<uint8_t>(cmd)), ExpectedClass(cmd));
        EXPECT_EQ(OrderKind(static_cast<uint8_t>(cmd)), ExpectedKind(cmd));
    }
    EXPECT_STREQ(CommandStatName(100), "GM_ReportNewSegment");
    EXPECT_STREQ(CommandStatName(112), "GM_ReportUnitChange");
    EXPECT_STREQ(CommandStatName(121), "GM_ReportUnitWearItems");
    // A command without a statistics name has to give an empty string, not null: EXPECT_STREQ
    // tells the two apart.
    EXPECT_STREQ(CommandStatName(22), "");
}

// Every known command byte from 2 to 192: the filled message gives the
// golden bytes, and the decoder turns them back into the same message.
// Item lists and unit changes have layouts of their own, tested below.
TEST(MessageDecodeTest, EveryCommandRoundTrips) {
    RecordingServices services;
    LogCapture log;
    for (int cmd = kFirstCommand; cmd <= kLastCommand; ++cmd) {
        MessageClass cls = ExpectedClass(cmd);
        if (cls == MessageClass::Unknown || cls == MessageClass::ItemList || cls == MessageClass::UnitChange) continue;
        SCOPED_TRACE("command " + std::to_string(cmd));
        const LayoutCase& lc = LayoutCases().at(cls);
        NetMessage* proto = PrototypeFor(static_cast<uint8_t>(cmd));
        ASSERT_NE(proto, nullptr);
        // The clone is filled instead of the prototype, because the decoder writes into the
        // prototype. Filling the prototype itself would let the checks after decoding pass on
        // values that never crossed the wire.
        auto msg = proto->Clone();
        msg->command = static_cast<uint8_t>(cmd);
        lc.fill(*msg);

        Bytes expected = Cat({static_cast<uint8_t>(cmd)}, Hex(lc.payload));
        Bytes wire = Encode(*msg);
        ASSERT_EQ(ToHex(wire), ToHex(expected));
        // The size includes the command byte, so a message without a payload has size 1.
        EXPECT_EQ(msg->GetSize(), wire.size());

        // The command byte is skipped, since the decoder gets it as an argument and the source
        // must start at the payload.
        NetSpanSource in(wire.data() + 1, wire.size() - 1);
        DecodeResult r = DecodeNetMessage(static_cast<uint8_t>(cmd), in, DecodeOrigin{});
        ASSERT_EQ(r.status, DecodeStatus::Ok);
        // Decoding gives back the shared prototype of the command and allocates no message, so the
        // result holds good only until the next message of that class is decoded.
        ASSERT_EQ(r.message, proto);
        EXPECT_EQ(in.Remaining(), 0u);
        EXPECT_EQ(r.message->command, cmd);
        EXPECT_EQ(r.message->sender, 0);
        if (cls == MessageClass::UnitOrder) {
            EXPECT_EQ(r.message->kind, ExpectedKind(cmd));
        }
        EXPECT_EQ(r.message->GetSize(), wire.size());
        // Encoding the decoded message again compares all its fields at once, without naming them
        // for each layout.
        EXPECT_EQ(ToHex(Encode(*r.message)), ToHex(expected));

        // One byte short never yields a message.
        if (wire.size() > 1) {
            // Two bytes less: one for the command and one that is missing. A message of the
            // command byte alone has nothing to cut, and 1 - 2 would wrap to a huge size, so the
            // condition above leaves it out.
            NetSpanSource shortIn(wire.data() + 1, wire.size() - 2);
            EXPECT_EQ(DecodeNetMessage(static_cast<uint8_t>(cmd), shortIn, DecodeOrigin{}).status, DecodeStatus::Truncated);
        }
    }
}

TEST(MessageDecodeTest, DecodedFieldsLandInTheRightPlaces) {
    // Spot checks the byte comparison alone would not show: signedness, the
    // terminator and slot placement.
    auto decode = [](int cmd) {
        auto msg = PrototypeFor(static_cast<uint8_t>(cmd))->Clone();
        msg->command = static_cast<uint8_t>(cmd);
        LayoutCases().at(ExpectedClass(cmd)).fill(*msg);
        Bytes wire = Encode(*msg);
        NetSpanSource in(wire.data() + 1, wire.size() - 1);
        // Returns the prototype and not the local clone, so the pointer outlives the lambda. The
        // references taken below stay good together because each of the commands used has a class,
        // and so a prototype, of its own.
        return DecodeNetMessage(static_cast<uint8_t>(cmd), in, DecodeOrigin{}).message;
    };
    auto& order = As<MsgItemOrder>(*decode(34));
    EXPECT_EQ(order.fromIndex, -2);
    EXPECT_EQ(order.toIndex, 300);
    EXPECT_EQ(As<MsgUnitDamaged>(*decode(115)).hitPoints, -5);
    auto& eq = As<MsgEnemyEquipment>(*decode(156));
    EXPECT_EQ(eq.slotItems[0], 0x1001);
    // Slot 1 held 0x9999 in the sender's message, but its mask bit was clear. It has to read as 0
    // here, so neither the sender's value nor an old one of the prototype may show through.
    EXPECT_EQ(eq.slotItems[1], 0);
    EXPECT_EQ(eq.slotItems[2], 0x1003);
    EXPECT_EQ(eq.slotItems[11], 0x100C);
    auto& area = As<MsgAreaEffect>(*decode(135));
    EXPECT_TRUE(area.Cell(2, 2));
    // Cell (1, 2) lies inside the 3 by 3 area but was not set, so this proves that single bits are
    // told apart, not just the bounds.
    EXPECT_FALSE(area.Cell(1, 2));
    EXPECT_FALSE(area.Cell(3, 0));  // outside the rectangle
    auto& join = As<MsgJoin>(*decode(2));
    EXPECT_STREQ(join.playerName, "Bob");
}

// The command tells the receiver how wide the mask is, and the highest set bit decides it: one
// byte for bits 0 to 7 (110), two up to bit 15 (111), three up to bit 23 (112) and four above that
// (108). The numbers do not rise with the width.
TEST(MessageDecodeTest, UnitChangeCommandFollowsMaskWidth) {
    struct Case {
        uint32_t mask;
        uint8_t command;
        std::string head;    // command, unit id, mask bytes
        size_t valueBytes;   // what the receiver must read after the mask
    };
    // The value sizes are given as plain numbers, so they also check the width table that the loop
    // below uses. Single high bits show that the lower mask bytes are sent even when they are
    // zero: 0x100 goes out as 00 01.
    const Case cases[] = {
        {0x000000FF, 110, "6e 3412 ff", 21},
        {0x00000100, 111, "6f 3412 0001", 4},
        {0x00FFFFFF, 112, "70 3412 ffffff", 58},
        {0x80000000, 108, "6c 3412 00000080", 24},
        {0x00800000, 112, "70 3412 000080", 0},  // a flag bit without a value
    };
    RecordingServices services;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        MsgUnitChange m;
        m.unitId = 0x1234;
        Bytes values;
        for (int bit = 0; bit < 32; ++bit) {
            if (!(c.mask & (1u << bit))) continue;
            // The mask is set here and not left to AddByte, because a bit of width 0, such as bit
            // 23, never reaches that call.
            m.mask |= 1u << bit;
            for (int i = 0; i < g_unitChangeWidths[bit]; ++i) {
                // The value names its bit, so bytes stored under the wrong bit show. Bit 8 has
                // four value bytes, and its message is 6f 34 12 00 01 09 09 09 09.
                m.AddByte(bit, static_cast<uint8_t>(bit + 1));
                values.push_back(static_cast<uint8_t>(bit + 1));
            }
        }
        ASSERT_EQ(values.size(), c.valueBytes);
        Bytes wire = Encode(m);
        EXPECT_EQ(ToHex(wire), ToHex(Cat(Hex(c.head), values)));
        EXPECT_EQ(m.command, c.command);
        EXPECT_EQ(m.GetSize(), wire.size());

        // Followed by one short message, and by many: the values are read
        // whole only where the stream holds more than they take.
        const Bytes segment = Hex("64 01000000");
        // A segment message is 5 bytes, so the values are followed by 5 bytes in the first round
        // and by 40 in the second. Both rounds must give the same message.
        for (size_t following : {1, 8}) {
            SCOPED_TRACE(following);
            Bytes stream = wire;
            for (size_t i = 0; i < following; ++i) stream = Cat(stream, segment);
            g_unitChangeMessage.mask = 0xDEADBEEF;  // the receiver must not keep old bits
            auto got = DecodeStream(stream);
            ASSERT_EQ(got.size(), 1 + following);
            ASSERT_EQ(got[0].status, DecodeStatus::Ok);
            EXPECT_EQ(got[0].end, wire.size());
            EXPECT_EQ(got[1].command, 100);
            // The next message has to begin right where the values end. One byte too many or too
            // few would make a value byte, or part of the segment, pass for a command.
            EXPECT_EQ(got[1].end, wire.size() + segment.size());
            EXPECT_EQ(g_unitChangeMessage.command, c.command);
            EXPECT_EQ(g_unitChangeMessage.mask, c.mask);
            EXPECT_EQ(g_unitChangeMessage.unitId, 0x1234);
            EXPECT_EQ(g_unitChangeMessage.dataLength, c.valueBytes);
            EXPECT_EQ(Bytes(g_unitChangeMessage.values, g_unitChangeMessage.values + c.valueBytes), values);
            EXPECT_EQ(g_unitChangeMessage.GetSize(), wire.size());
            EXPECT_EQ(ToHex(Encode(g_unitChangeMessage)), ToHex(wire));
        }
    }
}

// With all 32 bits set the message is 1 + 2 + 4 + 111 = 118 bytes. No length travels, so the
// receiver has to add up the widths of the set bits. The segment value 5 at the end proves that it
// stopped at the right byte.
TEST(MessageDecodeTest, UnitChangeReceiverSizesValuesFromTheMask) {
    // Full mask: 111 value bytes, then the next message must start cleanly.
    Bytes values(111);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>(i);
    Bytes stream = Cat(Cat(Hex("6c 0100 ffffffff"), values), Hex("64 05000000"));
    auto got = DecodeStream(stream);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].status, DecodeStatus::Ok);
    EXPECT_EQ(g_unitChangeMessage.dataLength, 111u);
    EXPECT_EQ(got[1].command, 100);
    EXPECT_EQ(got[1].status, DecodeStatus::Ok);
    EXPECT_EQ(g_segmentMessage.value, 5u);
}

// An item list sends a 10-byte header and a fixed window of 16384 bytes, which together make
// 16394. When the item count is not 0, the used bytes follow once more after the window: 7 + 2 + 5
// + 7 = 21 here, for 16415 in all.
TEST(MessageDecodeTest, ItemListCarriesWindowAndUsedBytes) {
    RecordingServices services;
    const uint8_t record[] = {0x01, 0x10, 0, 0, 0, 0, 0};
    struct Case {
        uint16_t itemCount;
        size_t wireSize;
    };
    for (const Case c : {Case{0, 16394}, Case{2, 16394 + 7 + 2 + 5 + 7}}) {
        SCOPED_TRACE(c.itemCount);
        MsgItemList m;
        // Stale bytes of an earlier list must not leave in the window.
        m.buffer.fill(0xEE);
        // The used count is what the packers append at, so with it at 0 the first record starts at
        // offset 0 and overwrites the stale bytes from there.
        m.usedBytes = 0;
        m.ownerId = 0x0042, m.listKind = c.itemCount ? 2 : 1, m.itemCount = c.itemCount, m.first = 0xFFB;
        ASSERT_TRUE(m.Append(record, sizeof record));
        // The last argument is the offset of the record that the modifier belongs to. A byte
        // modifier takes 2 bytes and a long one 5, and both raise the record's own counts: byte 5
        // goes from 0 to 2, and byte 6 to 2 and then 7.
        ASSERT_TRUE(m.AddByte(3, 9, 0));
        ASSERT_TRUE(m.AddLong(4, 0x01020304, 0));
        ASSERT_TRUE(m.Append(record, sizeof record));
        EXPECT_EQ(m.buffer[5], 2);   // modifiers of the first record
        EXPECT_EQ(m.buffer[6], 7);   // and their bytes
        EXPECT_EQ(m.usedBytes, 21);

        Bytes wire = Encode(m);
        ASSERT_EQ(wire.size(), c.wireSize);
        // This size is not the length on the wire: it leaves out the padding of the window and the
        // second copy, so it is 31 where 16394 or 16415 bytes are sent. Do not use it to size a
        // buffer for this message.
        EXPECT_EQ(m.GetSize(), 10u + 21u);  // what the statistics count
        // The header is the command 76, the owner, the list kind, the item count, then first as fb
        // 0f for 0xFFB and the used bytes as 15 00 for 21.
        EXPECT_EQ(ToHex(Bytes(wire.begin(), wire.begin() + 10)),
                  ToHex(Hex(std::string("76 4200 ") + (c.itemCount ? "02 0200" : "01 0000") + " fb0f 1500")));
        Bytes used(m.buffer.begin(), m.buffer.begin() + 21);
        EXPECT_EQ(ToHex(Bytes(wire.begin() + 10, wire.begin() + 31)), ToHex(used));
        for (size_t i = 31; i < 10 + MsgItemList::kWindow; ++i) ASSERT_EQ(wire[i], 0) << "window byte " << i;
        if (c.itemCount) {
            EXPECT_EQ(ToHex(Bytes(wire.begin() + 10 + MsgItemList::kWindow, wire.end())), ToHex(used));
        }

        // Filled with another pattern than the sender's, so that the bytes compared below must
        // have come from the stream.
        g_itemListMessage.buffer.fill(0x55);
        auto got = DecodeStream(wire);
        ASSERT_EQ(got.size(), 1u);
        ASSERT_EQ(got[0].status, DecodeStatus::Ok);
        EXPECT_EQ(got[0].end, wire.size());
        EXPECT_EQ(g_itemListMessage.itemCount, c.itemCount);
        EXPECT_EQ(g_itemListMessage.usedBytes, 21);
        EXPECT_EQ(g_itemListMessage.first, 0xFFB);
        EXPECT_EQ(ToHex(Bytes(g_itemListMessage.buffer.begin(), g_itemListMessage.buffer.begin() + 21)), ToHex(used));
    }
}

// After the two appends the buffer has a single byte left. Both modifiers need more, so they must
// refuse without a trace: the used count and the record's modifier count stay as they were, or the
// list would describe bytes it does not hold.
TEST(MessageDecodeTest, ItemListPackersStopAtTheBuffer) {
    MsgItemList m;
    std::vector<uint8_t> big(MsgItemList::kBufferSize - 8, 0);
    ASSERT_TRUE(m.Append(big.data(), big.size()));
    const uint8_t record[7] = {};
    ASSERT_TRUE(m.Append(record, sizeof record));
    // The record just appended is 7 bytes long, so it starts 7 before the end of the used part.
    uint16_t head = static_cast<uint16_t>(m.usedBytes - 7);
    EXPECT_FALSE(m.AddByte(1, 1, head));  // 2 bytes, 1 left
    EXPECT_FALSE(m.AddLong(1, 1, head));
    EXPECT_EQ(m.usedBytes, MsgItemList::kBufferSize - 1);
    EXPECT_EQ(m.buffer[head + 5], 0);
    EXPECT_FALSE(m.AddByte(1, 1, static_cast<uint16_t>(m.usedBytes)));  // no record there
}

TEST(MessageDecodeTest, UnitOrderHoldsAtMost253Units) {
    MsgUnitOrder m;
    m.command = CM_Move;
    // The 254th push is ignored: the count stays at 253 and the last unit kept is 253, not 254.
    for (int i = 0; i < 254; ++i) m.MsgUnitPush(static_cast<uint16_t>(i + 1));
    EXPECT_EQ(m.count, 253);
    EXPECT_EQ(m.unitIds[252], 253);
    Bytes wire = Encode(m);
    ASSERT_EQ(wire.size(), 10u + 2 * 253);
    // The count follows the command byte and four 16-bit fields, at offset 1 + 4 * 2 = 9.
    EXPECT_EQ(wire[9], 253);
    auto got = DecodeStream(wire);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].status, DecodeStatus::Ok);
    EXPECT_EQ(g_unitOrderMessage.count, 253);
    EXPECT_EQ(g_unitOrderMessage.unitIds[252], 253);
    EXPECT_EQ(g_unitOrderMessage.kind, 2);

    // Every count: each id little-endian in its place, and back.
    for (int n = 0; n <= 253; ++n) {
        SCOPED_TRACE(n);
        // The same message serves all the rounds, so clearing the count drops the units of the
        // round before.
        m.count = 0;
        Bytes expected = Hex("16 0000 0000 0000 0000");
        expected.push_back(static_cast<uint8_t>(n));
        for (int i = 0; i < n; ++i) {
            // The low byte is i + 1 and so differs for each unit, which shows an id in the wrong
            // place. The high byte differs from it, which shows swapped bytes: the first id is
            // 0x1101, sent as 01 11. The last, 0x10DFD, is cut to 0x0DFD by the cast.
            uint16_t id = static_cast<uint16_t>(0x0101 * (i + 1) + 0x1000);
            m.MsgUnitPush(id);
            expected.push_back(static_cast<uint8_t>(id));
            expected.push_back(static_cast<uint8_t>(id >> 8));
        }
        m.x = m.y = m.targetId = m.param = 0;
        Bytes wire = Encode(m);
        ASSERT_EQ(ToHex(wire, 600), ToHex(expected, 600));
        ASSERT_EQ(DecodeStream(wire)[0].status, DecodeStatus::Ok);
        ASSERT_EQ(g_unitOrderMessage.count, n);
        for (int i = 0; i < n; ++i) ASSERT_EQ(g_unitOrderMessage.unitIds[static_cast<size_t>(i)], m.unitIds[static_cast<size_t>(i)]);
    }
}

TEST(MessageEncodeTest, TextEndsAtItsFirstZeroByte) {
    // A caller may write the buffer directly: what goes out ends at the first
    // zero, wherever it falls in a word, among bytes with the high bit set.
    for (size_t zero = 0; zero < 24; ++zero) {
        SCOPED_TRACE(zero);
        MsgText m;
        m.command = GM_ReportText;
        // The bytes 0x80, 0xFF and 0x01 are the ones that a search for zero over whole words can
        // mistake for a zero. They stand both before and after the real one, which moves through
        // the first 24 positions.
        for (size_t i = 0; i < 40; ++i) m.text[i] = static_cast<char>(i % 3 == 0 ? 0x80 : i % 3 == 1 ? 0xFF : 0x01);
        m.text[zero] = 0;
        Bytes wire = Encode(m);
        // The fixed part is 7 bytes: command, four of value, the length and the closing zero. With
        // the zero in first place the text is empty and just those 7 go out.
        ASSERT_EQ(wire.size(), 7 + zero);
        EXPECT_EQ(wire[5], zero);
        EXPECT_TRUE(std::equal(wire.begin() + 6, wire.end() - 1, reinterpret_cast<const uint8_t*>(m.text)));
        EXPECT_EQ(wire.back(), 0);
    }
}

TEST(MessageDecodeTest, TextIsCutAtTheLengthByte) {
    // Every length a text can have (the copies take a different path by
    // size), and one the length byte cannot say.
    std::vector<size_t> lengths(256);
    for (size_t i = 0; i < lengths.size(); ++i) lengths[i] = i;
    lengths.push_back(300);
    for (size_t length : lengths) {
        SCOPED_TRACE(length);
        std::string text(length, 'x');
        // Steps of 7 through the alphabet give A, H, O, V, C and so on, which repeats after 26
        // letters, so a block copied to the wrong offset shows unless it is off by a multiple of
        // 26.
        for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('A' + (i * 7) % 26);
        // The length byte can say at most 255. The text of 300 loses its last 45 characters and is
        // still sent as a whole, well-formed message.
        const size_t sent = std::min<size_t>(length, 255);
        MsgText m(text);
        m.command = GM_ReportText;
        m.value = 0x01020304;
        Bytes wire = Encode(m);
        Bytes expected = Hex("91 04030201");
        expected.push_back(static_cast<uint8_t>(sent));
        expected.insert(expected.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(sent));
        expected.push_back(0);
        ASSERT_EQ(ToHex(wire, 600), ToHex(expected, 600));
        auto got = DecodeStream(wire);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].status, DecodeStatus::Ok);
        EXPECT_EQ(std::string(g_textMessage.Text()), text.substr(0, sent));
        EXPECT_EQ(g_textMessage.text[sent], 0);
    }
    // A peer's text without its zero byte is still terminated here.
    auto got = DecodeStream(Hex("91 00000000 02 6869 41"));
    // The length says 2 and a byte is present where the zero belongs, so the message is complete.
    // The decoder replaces that 41 with a zero. A stream that ends before this byte is Truncated
    // instead.
    ASSERT_EQ(got[0].status, DecodeStatus::Ok);
    EXPECT_STREQ(g_textMessage.text, "hi");
    // As is a join name that fills all 32 bytes.
    Bytes join = Cat(Hex("02 00000000 00000000 00000000"), Bytes(32, 'A'));
    // The last of the 32 bytes gives way to the terminator, so 31 characters of the name are left.
    ASSERT_EQ(DecodeStream(join)[0].status, DecodeStatus::Ok);
    EXPECT_EQ(std::string(g_joinMessage.playerName), std::string(31, 'A'));
}

// A sink that lends no memory: messages are built on the stack for it and
// handed over whole.
class WriteOnlySink final : public NetSink {
public:
    explicit WriteOnlySink(Bytes& out) : out_(out) {}
    void Write(const void* bytes, size_t n) override {
        const auto* b = static_cast<const uint8_t*>(bytes);
        out_.insert(out_.end(), b, b + n);
    }

private:
    Bytes& out_;
};

// Filled messages of every layout, and of every length a text or a unit
// order can take, and unit changes of every mask width. Bytes past a text's
// end, a unit order's ids and a unit change's values are stale, as in a
// reused prototype: wide copies of them must not reach the wire.
std::vector<std::unique_ptr<NetMessage>> EveryKindAndLength() {
    // The result owns its messages, so tests can encode them in turn without touching the
    // prototypes.
    std::vector<std::unique_ptr<NetMessage>> out;
    for (int cmd = kFirstCommand; cmd <= kLastCommand; ++cmd) {
        MessageClass cls = ExpectedClass(cmd);
        if (cls == MessageClass::Unknown || cls == MessageClass::ItemList || cls == MessageClass::UnitChange) continue;
        auto m = PrototypeFor(static_cast<uint8_t>(cmd))->Clone();
        m->command = static_cast<uint8_t>(cmd);
        LayoutCases().at(cls).fill(*m);
        out.push_back(std::move(m));
    }
    // Runs five past the most that is sent, so texts that must be cut are among them.
    for (size_t length = 0; length <= MsgText::kMaxSent + 5; ++length) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
        out.push_back(std::make_unique<MsgText>(text));
        if (length < 80) {
            auto stale = std::make_unique<MsgText>(text);
            // The stale bytes start after the text's own zero, so the text still ends where it
            // should. At most they reach 79 + 1 + 80 = 160 characters in.
            std::memset(stale->text + length + 1, 'Z', 80);
            out.push_back(std::move(stale));
        }
    }
    for (int count = 0; count <= MsgUnitOrder::kMaxUnits; ++count) {
        auto o = std::make_unique<MsgUnitOrder>();
        o->command = CM_Move, o->x = 0x0102, o->y = 0x0304, o->targetId = 0x0506, o->param = 0x0708;
        // The pushes overwrite the first entries and leave 0xEEEE in the others, so a copy that
        // runs past the last unit shows as ee bytes on the wire.
        o->unitIds.fill(0xEEEE);
        for (int i = 0; i < count; ++i) o->MsgUnitPush(static_cast<uint16_t>(0x1000 + i));
        out.push_back(std::move(o));
    }
    // 0x30B carries 16 value bytes, 0x13 the seven of a common change.
    for (uint32_t mask : {0x0u, 0x1u, 0x13u, 0x47u, 0xFFu, 0x100u, 0x30Bu, 0xFFFFu, 0x10000u, 0xFFFFFFu, 0x1000000u,
                          0x80000000u, 0xFFFFFFFFu}) {
        auto u = std::make_unique<MsgUnitChange>();
        std::memset(u->values, 0xEE, sizeof u->values);
        u->unitId = 0x0321;
        for (int bit = 0; bit < 32; ++bit)
            if (mask & (1u << bit)) {
                u->mask |= 1u << bit;
                // Each byte comes from its bit and its place within the value, so swapped bytes
                // within one value show too. The largest is 31 * 7 + 23 = 240, which still fits a
                // byte.
                for (int i = 0; i < g_unitChangeWidths[bit]; ++i) u->AddByte(bit, static_cast<uint8_t>(bit * 7 + i));
            }
        out.push_back(std::move(u));
    }
    // The item count decides whether the used bytes follow the window a second time, so both forms
    // are made, although the packed records are the same.
    for (uint16_t items : {0, 2}) {
        auto l = std::make_unique<MsgItemList>();
        const uint8_t record[] = {0x01, 0x10, 0, 0, 0, 0, 0};
        l->ownerId = 0x0042, l->listKind = 2, l->itemCount = items;
        l->Append(record, sizeof record);
        l->Append(record, sizeof record);
        out.push_back(std::move(l));
    }
    return out;
}

// The stack-built bytes are the reference, as that sink cannot lend memory. The same message then
// goes to byte sinks with different amounts of spare room, and the result must not depend on the
// amount.
TEST(MessageEncodeTest, InPlaceAndStackBuiltMessagesAgree) {
    // A byte sink's vector is grown in place by steps and trimmed; how much
    // spare room it has decides the path. Bytes already in the vector stay,
    // and spare memory holding stale bytes must not show through.
    const Bytes prefix = {0xAB, 0xCD, 0xEF};
    for (const auto& m : EveryKindAndLength()) {
        Bytes plain;
        WriteOnlySink stack(plain);
        m->Write(stack);
        SCOPED_TRACE("command " + std::to_string(m->command) + ", " + std::to_string(plain.size()) + " bytes");
        ASSERT_GT(plain.size(), 0u);
        const Bytes expected = Cat(prefix, plain);
        // The sizes lie just below, at and just above 16, 32 and 64 bytes, where a copy in wide
        // steps would begin or cease to fit. 300 leaves ample room.
        for (size_t spare : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 300}) {
            SCOPED_TRACE("spare " + std::to_string(spare));
            Bytes out;
            out.reserve(expected.size() + spare);
            // Fills the whole capacity with 0x5A. The assign that follows shortens the vector to
            // the prefix but keeps its memory, so those bytes stay behind as the stale spare room.
            out.resize(out.capacity(), 0x5A);
            out.assign(prefix.begin(), prefix.end());
            NetByteSink sink(out);
            m->Write(sink);
            // The vectors are compared whole, so this catches a changed prefix, a wrong byte and a
            // vector left longer than the message.
            ASSERT_EQ(out, expected) << ToHex(out) << "\n" << ToHex(expected);
        }
        // No room at all: the sink grows the vector itself.
        Bytes out(prefix);
        out.shrink_to_fit();
        NetByteSink sink(out);
        m->Write(sink);
        ASSERT_EQ(out, expected) << ToHex(out) << "\n" << ToHex(expected);
    }
}

// An unknown command has no known length, so the decoder takes the command byte alone and the next
// byte is read as a command. The segment message after it must decode as if nothing had come
// before.
TEST(MessageDecodeTest, UnknownBytesConsumeOnlyThemselves) {
    for (int cmd : {0, 1, 21, 32, 39, 121, 141, 152, 193, 255}) {
        SCOPED_TRACE(cmd);
        RecordingServices services;
        LogCapture log;
        Bytes stream = Cat({static_cast<uint8_t>(cmd)}, Hex("64 07000000"));
        auto got = DecodeStream(stream, DecodeOrigin{true, 17, 3});
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].status, DecodeStatus::Unknown);
        EXPECT_EQ(got[0].end, 1u);
        // The general prototype still holds the unknown command here, because the segment message
        // that followed went into its own prototype.
        EXPECT_EQ(g_netMessage.command, cmd);
        EXPECT_EQ(g_netMessage.sender, 17);
        EXPECT_EQ(got[1].command, 100);
        EXPECT_EQ(got[1].status, DecodeStatus::Ok);
        EXPECT_EQ(g_segmentMessage.value, 7u);
        // The connection it came from says why it is dropped, once.
        EXPECT_TRUE(services.LogLines().empty());
        EXPECT_TRUE(log.lines.empty());
    }
    NetSpanSource empty(nullptr, 0);
    RecordingServices services;
    LogCapture log;
    // The source is empty, so an unknown command must not need any payload to be answered.
    DecodeResult r = DecodeNetMessage(193, empty, DecodeOrigin{});
    EXPECT_EQ(r.message, &g_netMessage);
    EXPECT_EQ(r.message->command, 193);
    EXPECT_EQ(r.message->GetSize(), 1u);
}

TEST(MessageDecodeTest, SenderStampsTheConnectionUntilAPlayerIsAdmitted) {
    struct Case {
        DecodeOrigin origin;
        uint16_t sender;
    };
    // Before a player is admitted the sender is 0x4000 plus the low 14 bits of the connection id:
    // 0x3BEF0005 gives 0x4005, and 0x0001FFFF gives 0x3FFF and so 0x7FFF. A player number other
    // than 0 is used as it is. With the first member false the sender is 0, whatever the other two
    // hold.
    const Case cases[] = {
        {{true, 0, 0x3BEF0005}, 0x4005},
        {{true, 0, 0x0001FFFF}, 0x7FFF},  // only the low 14 bits of the id
        {{true, 17, 0x3BEF0005}, 17},
        {{false, 17, 5}, 0},
    };
    for (const auto& c : cases) {
        Bytes wire = Hex("16 0100 0200 0000 0000 00");
        NetSpanSource in(wire.data() + 1, wire.size() - 1);
        DecodeResult r = DecodeNetMessage(wire[0], in, c.origin);
        ASSERT_EQ(r.status, DecodeStatus::Ok);
        EXPECT_EQ(r.message->sender, c.sender);
    }
}

// Counts and lengths from the peer are checked before anything is read or
// stored; such a message is dropped and logged.
TEST(MessageDecodeTest, BadCountsAndShortStreamsAreDropped) {
    const Bytes window(MsgItemList::kWindow, 0);
    struct Case {
        const char* name;
        Bytes wire;
        DecodeStatus status;
    };
    // The limits are passed by the least amount where that can be done: 254 units, and 0x00010001
    // = 65537 bytes or words. The word count 0x80000000 doubles to 0 in 32 bits, so a check on the
    // byte size alone would let it through. The area asks for 10 * 10 = 100 cells, while its 12
    // bytes hold 96. The list without items claims 0x5001 bytes of a window of 0x4000.
    const Case cases[] = {
        {"order with 254 ids", Hex("16 0000 0000 0000 0000 fe"), DecodeStatus::TooLarge},
        {"order missing an id", Hex("16 0000 0000 0000 0000 02 0100"), DecodeStatus::Truncated},
        {"text shorter than its length", Hex("91 00000000 05 414243"), DecodeStatus::Truncated},
        {"text without its zero byte", Hex("91 00000000 03 414243"), DecodeStatus::Truncated},
        {"record over 64 KiB", Cat(Cat({192}, Bytes(32, 0)), Hex("00000000 00000000 01000100")), DecodeStatus::TooLarge},
        {"bytes over 64 KiB", Hex("be 01000100"), DecodeStatus::TooLarge},
        {"bytes count ffffffff", Hex("be ffffffff"), DecodeStatus::TooLarge},
        {"bytes missing their data", Hex("ba 04000000 0102"), DecodeStatus::Truncated},
        {"words over 64 Ki", Hex("b9 01000100"), DecodeStatus::TooLarge},
        {"words count wrapping twice", Hex("b9 00000080"), DecodeStatus::TooLarge},
        {"item list used bytes over the buffer", Cat(Hex("76 0000 02 0100 0000 0180"), window), DecodeStatus::TooLarge},
        {"item list without items claiming more than the window", Cat(Hex("76 0000 01 0000 0000 0150"), window),
         DecodeStatus::Invalid},
        {"item list cut inside the window", Cat(Hex("76 0000 02 0000 0000 0000"), Bytes(100, 0)), DecodeStatus::Truncated},
        {"equipment of slot 12", Hex("9c 0100 0010 0000"), DecodeStatus::TooLarge},
        {"equipment missing an identity", Hex("9c 0100 0300 0100"), DecodeStatus::Truncated},
        {"area larger than its bitmap", Hex("87 01 00 00 0a 0a 01 000000000000000000000000"), DecodeStatus::Invalid},
        {"unit change cut in its values", Hex("6e 0100 01 05"), DecodeStatus::Truncated},
        {"unit change cut in its mask", Hex("6c 0100 ffff"), DecodeStatus::Truncated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServices services;
        LogCapture log;
        NetSpanSource in(c.wire.data() + 1, c.wire.size() - 1);
        DecodeResult r = DecodeNetMessage(c.wire[0], in, DecodeOrigin{true, 0, 9});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.message, nullptr);
        // Invalid is given to messages that are wrong in content but whole in the stream, so
        // reading can go on after them. After the other statuses here the place of the next
        // command is not known.
        EXPECT_EQ(FramingLost(r.status), c.status != DecodeStatus::Invalid);
        // The recorder is new for each case, so this asks for one line per dropped message:
        // neither silence nor repeats.
        ASSERT_EQ(services.LogLines().size(), 1u);
        EXPECT_NE(services.LogLines()[0].find("from connection 9 dropped"), std::string::npos) << services.LogLines()[0];
        EXPECT_TRUE(log.Has("dropped"));
    }
    // A dropped message leaves no count behind for a caller that looks anyway.
    EXPECT_EQ(g_unitOrderMessage.count, 0);
    EXPECT_EQ(g_bytesMessage.count, 0u);
    EXPECT_EQ(g_wordListMessage.count, 0u);
    EXPECT_EQ(g_recordMessage.length, 0u);
    EXPECT_EQ(g_itemListMessage.usedBytes, 0);
}

// Through a real connection: the segment message gives its segment back, the
// sender is the connection, and a count that loses the framing ends the peer.
TEST(MessageDecodeTest, ConnectionDecodingConsumesSegmentsAndFlagsBrokenPeers) {
    RecordingServices services;
    LogCapture log;
    CHLDriver server(1);
    CBufferManager* c = server.CreateConnection(0x3BEF0005);
    server.Pump();
    // Puts the payload into a block of the server's own and hands that to the connection. A failed
    // ASSERT in here leaves just the lambda, not the test.
    auto deliver = [&](const Bytes& payload, uint8_t segments) {
        NetBlock* b = server.AllocBlock();
        b->Reset();
        ASSERT_EQ(b->Append(payload.data(), static_cast<int>(payload.size())), 1);
        // Set by hand to the number of segment messages in the payload. The connection counts it
        // as pending until those messages are read.
        b->packet.segmentCount = segments;
        ASSERT_EQ(c->ReceiveData(b), 1);
    };

    // One order for unit 9, then the segment message that closes it. Both come out of Receive in
    // that order, and the second brings the pending count back to 0.
    deliver(Hex("16 0100 0200 0000 0000 01 0900  64 01000000"), 1);
    NetMessage* m = server.Receive();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->command, CM_Move);
    EXPECT_EQ(m->sender, 0x4005);
    EXPECT_EQ(m->kind, 2);
    m = server.Receive();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->command, 100);
    EXPECT_EQ(c->PendingSegments(), 0);
    EXPECT_EQ(server.Receive(), nullptr);
    EXPECT_FALSE(c->HasProtocolError());

    // The count ff stands for 255 units, over the limit of 253. The intact segment message behind
    // it must not come out, since its start can no longer be trusted.
    deliver(Hex("16 0000 0000 0000 0000 ff 64 01000000"), 1);
    EXPECT_EQ(server.Receive(), nullptr);
    EXPECT_TRUE(c->HasProtocolError());
}

TEST(MessageDecodeTest, CloneCopiesTheWholeMessage) {
    MsgText t("hello");
    // The target does not travel on the wire, so a copy made by encoding and decoding would lose
    // it; Clone has to keep it.
    t.target = 17;
    t.value = 3;
    auto copy = t.Clone();
    auto& c = As<MsgText>(*copy);
    EXPECT_EQ(c.Text(), "hello");
    EXPECT_EQ(c.target, 17);
    EXPECT_EQ(c.value, 3u);
    MsgWordList w;
    w.Push(5);
    auto wc = w.Clone();
    EXPECT_EQ(As<MsgWordList>(*wc).count, 1u);
    EXPECT_EQ(As<MsgWordList>(*wc).words[0], 5);
}

// Other tests lean on these values: they build texts and item lists without setting a command, and
// push units into a new order that has to start with a count of 0.
TEST(MessageDecodeTest, PrototypesStartWithTheirConstructedValues) {
    EXPECT_EQ(MsgItemOrder().amount, 1);
    EXPECT_EQ(MsgText().command, 145);
    EXPECT_EQ(MsgUnitMove().command, 107);
    EXPECT_EQ(MsgEffect().command, 134);
    EXPECT_EQ(MsgAreaEffect().command, 135);
    EXPECT_EQ(MsgBuildingState().command, 130);
    EXPECT_EQ(MsgItemList().command, 118);
    MsgUnitOrder o;
    EXPECT_EQ(o.targetId, 0);
    EXPECT_EQ(o.count, 0);
}

}  // namespace
