#pragma once
// The typed messages of the wire protocol. On the wire a message is its
// command byte followed by its payload, little-endian, unpadded, without a
// length prefix: the command byte alone gives the layout (net/commands.h).
//
// Messages are not allocated per use: one global prototype per class is
// filled by a sender and read into by the decoder. A received message is
// valid until the next one is decoded.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/commands.h"

class CBufferManager;
class CHLDriver;

// Where a message writes its bytes: a connection's output stream, or a plain
// buffer in tests and tools.
class NetSink {
public:
    virtual void Write(const void* bytes, size_t n) = 0;
    // n bytes appended to the output, for the caller to fill whole in place;
    // null when the sink has no memory to lend (the caller then uses Write).
    // Building a message where it ends up saves copying it from the stack
    // right after its fields were stored there, which stalls the loads.
    virtual uint8_t* Append(size_t n) {
        (void)n;
        return nullptr;
    }

protected:
    ~NetSink() = default;

private:
    // The vector of a byte sink: messages grow it in place, without a
    // virtual call per message.
    std::vector<uint8_t>* bytes_ = nullptr;
    friend class NetByteSink;
    friend struct NetSinkBytes;
};

// The library copy, out of line (a bounded memcpy inlined becomes a string
// instruction that costs more to start than the call).
void NetCopyLarge(void* dst, const void* src, size_t n);

// n bytes (Word <= n <= 2 Word) as two overlapping words: the first and the last.
template <class Word>
inline void NetCopyEnds(uint8_t* d, const uint8_t* s, size_t n) {
    Word head, tail;
    std::memcpy(&head, s, sizeof head);
    std::memcpy(&tail, s + n - sizeof tail, sizeof tail);
    std::memcpy(d, &head, sizeof head);
    std::memcpy(d + n - sizeof tail, &tail, sizeof tail);
}

// Copies n bytes whose count is known only at run time. Message fields are
// short: a few overlapping fixed-size moves beat the library call.
inline void NetCopyBytes(void* dst, const void* src, size_t n) {
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    if (n > 64) {
        NetCopyLarge(d, s, n);
    } else if (n >= 16) {
        for (size_t i = 0; i + 16 < n; i += 16) std::memcpy(d + i, s + i, 16);
        std::memcpy(d + n - 16, s + n - 16, 16);
    } else if (n >= 8) {
        NetCopyEnds<uint64_t>(d, s, n);
    } else if (n >= 4) {
        NetCopyEnds<uint32_t>(d, s, n);
    } else {
        for (size_t i = 0; i < n; ++i) d[i] = s[i];
    }
}

// Where a message reads its payload from. Read fills all n bytes or returns
// false (bytes taken so far may be gone). A source may offer a window of
// bytes in memory that Read takes from inline; Underflow serves what the
// window does not hold (all of it for a source without one).
class NetSource {
public:
    bool Read(void* dst, size_t n) {
        if (n <= static_cast<size_t>(end_ - cur_)) {
            if (__builtin_constant_p(n))
                std::memcpy(dst, cur_, n);
            else
                NetCopyBytes(dst, cur_, n);
            cur_ += n;
            return true;
        }
        return Underflow(dst, n);
    }
    // The next n bytes in place, consumed; null (nothing consumed) when the
    // window does not hold them all. Callers then fall back to Read.
    const uint8_t* Take(size_t n) {
        if (n > static_cast<size_t>(end_ - cur_)) return nullptr;
        const uint8_t* p = cur_;
        cur_ += n;
        return p;
    }

protected:
    ~NetSource() = default;
    virtual bool Underflow(void* dst, size_t n) = 0;

    const uint8_t* cur_ = nullptr;
    const uint8_t* end_ = nullptr;

private:
    // Decoders that copy whole words past a field's end, within the window.
    friend struct NetSourceWindow;
};

// Appends to a byte vector; keeps its capacity, so a reused sink does not
// allocate once warm. The vector always holds exactly what was written.
class NetByteSink final : public NetSink {
public:
    explicit NetByteSink(std::vector<uint8_t>& out) : out_(out) { bytes_ = &out; }
    void Write(const void* bytes, size_t n) override;
    uint8_t* Append(size_t n) override;

private:
    std::vector<uint8_t>& out_;
};

// Reads from a byte range it does not own.
class NetSpanSource final : public NetSource {
public:
    NetSpanSource(const uint8_t* data, size_t size) : data_(data) {
        cur_ = data;
        end_ = data + size;
    }
    size_t Position() const { return static_cast<size_t>(cur_ - data_); }
    size_t Remaining() const { return static_cast<size_t>(end_ - cur_); }

private:
    // Past the end: the rest is gone.
    bool Underflow(void*, size_t) override {
        cur_ = end_;
        return false;
    }
    const uint8_t* data_;
};

// How a payload read ended. Only Ok delivers a message; after Truncated or
// TooLarge the stream can no longer be trusted to be framed.
enum class DecodeStatus : uint8_t {
    Ok,
    Unknown,    // no layout for the command byte: only the byte was consumed
    Truncated,  // the stream ended inside the payload
    TooLarge,   // a count or length beyond what the message holds
    Invalid,    // framed correctly, but a field contradicts the layout
};
inline bool FramingLost(DecodeStatus s) { return s == DecodeStatus::Truncated || s == DecodeStatus::TooLarge; }
const char* DecodeStatusText(DecodeStatus s);

class NetMessage {
public:
    NetMessage() = default;
    explicit NetMessage(uint8_t cmd) : command(cmd) {}
    NetMessage(const NetMessage&) = default;
    NetMessage& operator=(const NetMessage&) = default;
    virtual ~NetMessage() = default;

    virtual std::unique_ptr<NetMessage> Clone() const;
    // Command byte and payload: GetSize bytes, except for the item list,
    // whose wire form is longer than the size it reports.
    virtual void Write(NetSink& out);
    // The payload only; the caller has consumed the command byte.
    virtual DecodeStatus Read(NetSource& in);
    // Bytes on the wire including the command byte (what statistics count).
    virtual uint32_t GetSize() const { return 1; }

    // Through a connection's streams (defined with the decoder).
    void Write(CBufferManager& connection);
    DecodeStatus Read(CBufferManager& connection);

    uint8_t kind = 0;     // local: the decoder's order kind; never sent
    uint16_t sender = 0;  // local: set by the decoder; never sent
    uint16_t target = 0;  // local: receiving player id, 0 everybody; never sent
    uint8_t command = 0;
};

class MsgObjectId : public NetMessage {
public:
    MsgObjectId() = default;
    std::unique_ptr<NetMessage> Clone() const override;
    void Write(NetSink& out) override;
    DecodeStatus Read(NetSource& in) override;
    uint32_t GetSize() const override { return 3; }

    uint16_t objectId = 0;
};

class MsgUnitOrder : public NetMessage {
public:
    static constexpr int kMaxUnits = 253;

    MsgUnitOrder() = default;
    std::unique_ptr<NetMessage> Clone() const override;
    void Write(NetSink& out) override;
    DecodeStatus Read(NetSource& in) override;
    uint32_t GetSize() const override { return 10 + 2u * count; }

    // Appends one unit; silently ignored once kMaxUnits are held.
    void MsgUnitPush(uint16_t unitId);

    uint16_t x = 0;  // target cell; the server uses the low bytes
    uint16_t y = 0;
    uint16_t targetId = 0;
    uint16_t param = 0;  // spell or item parameter
    uint8_t count = 0;
    std::array<uint16_t, kMaxUnits> unitIds{};
};

class MsgItemOrder : public NetMessage {
public:
    MsgItemOrder() = default;
    std::unique_ptr<NetMessage> Clone() const override;
    void Write(NetSink& out) override;
    DecodeStatus Read(NetSource& in) override;
    uint32_t GetSize() const override { return 11; }

    uint16_t unitId = 0;
    uint8_t fromKind = 0;
    uint8_t toKind = 0;
    int16_t fromIndex = 0;
    int16_t toIndex = 0;
    uint16_t amount = 1;
};

class MsgJoin : public NetMessage {
public:
    MsgJoin() = default;
    std::unique_ptr<NetMessage> Clone() const override;
    void Write(NetSink& out) override;
    DecodeStatus Read(NetSource& in) override;
    uint32_t GetSize() const override { return 45; }

    // Copies at most 31 bytes, so the name always ends in a zero byte.
    void SetPlayerName(std::string_view name);

    uint32_t joinValueA = 0;  // with joinValueB: the client's hero file
    uint32_t joinValueB = 0;
    uint32_t joinFlags = 0;   // bits 8 and up: the colour asked for, 0 any
    char playerName[32] = {};
};

class MsgParams : public NetMessage {
public:
    MsgParams() = default;
    std::unique_ptr<NetMessage> Clone() const override;
    void Write(NetSink& out) override;
    DecodeStatus Read(NetSource& in) override;
    uint32_t GetSize() const override { return 9; }

    // Payload byte i (0..7) of the two values, for commands that pack bytes.
    uint8_t Byte(int i) const;
    void SetByte(int i, uint8_t v);

    uint32_t value1 = 0;
    uint32_t value2 = 0;
};

class MsgNewSegment : public NetMessage {
public:
    MsgNewSegment() = default;
    std::unique_ptr<NetMessage> Clone() const override;
    void Write(NetSink& out) override;
    DecodeStatus Read(NetSource& in) override;
    uint32_t GetSize() const override { return 5; }

    uint32_t value = 0;
};

class MsgText : public NetMessage {
public:
    static constexpr size_t kCapacity = 1024;
    static constexpr size_t kMaxSent = 255;  // the length byte

    MsgText() : NetMessage(GM_ReportText) {}
    explicit MsgText(std::string_view text) : MsgText() { SetText(text); }
    explicit MsgText(const char* text) : MsgText(std::string_view(text ? text : "")) {}
    std::unique_ptr<NetMessage> Clone() const override;
    // Texts longer than kMaxSent go out cut to kMaxSent bytes.
    void Write(NetSink& out) override;
    DecodeStatus Read(NetSource& in) override;
    uint32_t GetSize() const override { return 7u + length; }

    // Keeps up to kCapacity - 1 bytes; length is what will be sent.
    void SetText(std::string_view s);
    std::string_view Text() const { return std::string_view(text, length); }

    uint32_t value = 0;
    uint8_t length = 0;
    char text[kCapacity] = {};
};

class MsgUnitMove : public NetMessage {
public:
    MsgUnitMove() : NetMessage(GM_ReportUnitMove) {}
    std::unique_ptr<NetMessage> Clone() const override;
    void Write(NetSink& out) override;
    DecodeStatus Read(NetSource& in) override;
    uint32_t GetSize() const override { return 5; }

    uint16_t unitId = 0;
    uint8_t direction = 0;
    uint8_t segments = 0;
};

class MsgUnitPlace : public NetMessage {
public:
    MsgUnitPlace() = default;
    std::unique_ptr<NetMessage> Clone() const override;
    void Write(NetSink& out) override;
    DecodeStatus Read(NetSource& in) override;
    uint32_t GetSize() const override { return 9; }

    uint16_t objectId = 0;
    uint8_t direction = 0;
    uint8_t placeKind = 0;
    uint16_t fineX = 0;  // 1/256 tile
    uint16_t fineY = 0;
};

class MsgEffect : public NetMessage {
public:
    MsgEffect() : NetMessage(GM_ReportEffect) {}
    std::unique_ptr<NetMessage> Clone() const override;
    void Write(NetSink& out) override;
    DecodeStatus Read(NetSource& in) override;
    uint32_t GetSize() const override { return 8; }

    uint16_t source = 0;  // an object id, or tile x and y bytes (139)
    uint8_t effectCode = 0;
    // An object id or a cell. Not called "target": that would hide the
    // receiving player's id of the base.
    uint16_t effectTarget = 0;
    uint16_t value = 0;
};

class MsgEffectState : public NetMessage {
public:
    MsgEffectState() = default;
    std::unique_ptr<NetMessage> Clone() const override;
    void Write(NetSink& out) override;
    DecodeStatus Read(NetSource& in) override;
    uint32_t GetSize() const override { return 4; }

    uint16_t unitId = 0;
    uint8_t effectCode = 0;
};

class MsgAreaEffect : public NetMessage {
public:
    static constexpr int kMaxCells = 96;

    MsgAreaEffect() : NetMessage(GM_ReportAreaEffect) {}
    std::unique_ptr<NetMessage> Clone() const override;
    void Write(NetSink& out) override;
    DecodeStatus Read(NetSource& in) override;
    uint32_t GetSize() const override { return 19; }

    // Cell (i, j) of the width x height rectangle; cells beyond the bitmap
    // are never set and read as clear.
    bool Cell(int i, int j) const;
    void SetCell(int i, int j, bool on);

    uint8_t effectCode = 0;
    uint8_t left = 0;
    uint8_t top = 0;
    uint8_t width = 0;
    uint8_t height = 0;
    uint8_t appear = 0;  // 1 the effect appears, 0 it goes
    uint8_t cells[12] = {};
};

class MsgRangedAttack : public NetMessage {
public:
    MsgRangedAttack() = default;
    std::unique_ptr<NetMessage> Clone() const override;
    void Write(NetSink& out) override;
    DecodeStatus Read(NetSource& in) override;
    uint32_t GetSize() const override { return 5; }

    uint16_t unitId = 0;
    uint16_t targetId = 0;
};

class MsgBuildingState : public NetMessage {
public:
    MsgBuildingState() : NetMessage(GM_ReportBuildingState) {}
    std::unique_ptr<NetMessage> Clone() const override;
    void Write(NetSink& out) override;
    DecodeStatus Read(NetSource& in) override;
    uint32_t GetSize() const override { return 5; }

    uint16_t buildingId = 0;
    uint16_t value = 0;
};

class MsgUnitDamaged : public NetMessage {
public:
    MsgUnitDamaged() = default;
    std::unique_ptr<NetMessage> Clone() const override;
    void Write(NetSink& out) override;
    DecodeStatus Read(NetSource& in) override;
    uint32_t GetSize() const override { return 5; }

    uint16_t unitId = 0;
    int16_t hitPoints = 0;
};

// One chunk of a file sent on request.
class MsgRecord : public NetMessage {
public:
    static constexpr uint32_t kMaxData = 65536;

    MsgRecord() : data(kMaxData) {}
    std::unique_ptr<NetMessage> Clone() const override;
    void Write(NetSink& out) override;
    DecodeStatus Read(NetSource& in) override;
    uint32_t GetSize() const override { return 45 + length; }

    void SetFileName(std::string_view name);  // at most 31 bytes kept

    char fileName[32] = {};
    uint32_t offset = 0;
    uint32_t totalSize = 0;
    uint32_t length = 0;
    std::vector<uint8_t> data;  // kMaxData bytes, allocated once
};

class MsgBytes : public NetMessage {
public:
    static constexpr uint32_t kMaxBytes = 65536;

    MsgBytes() : bytes(kMaxBytes) {}
    std::unique_ptr<NetMessage> Clone() const override;
    void Write(NetSink& out) override;
    DecodeStatus Read(NetSource& in) override;
    uint32_t GetSize() const override { return 5 + count; }

    uint32_t count = 0;
    std::vector<uint8_t> bytes;  // kMaxBytes, allocated once
};

class MsgWordList : public NetMessage {
public:
    static constexpr uint32_t kMaxWords = 65536;

    MsgWordList() : words(kMaxWords) {}
    std::unique_ptr<NetMessage> Clone() const override;
    void Write(NetSink& out) override;
    DecodeStatus Read(NetSource& in) override;
    uint32_t GetSize() const override { return 5 + 2 * count; }

    // Appends a word; false (nothing added) when the list is full.
    bool Push(uint16_t word);

    uint32_t count = 0;
    std::vector<uint16_t> words;  // kMaxWords, allocated once
};

class MsgItemList : public NetMessage {
public:
    static constexpr size_t kBufferSize = 32768;
    static constexpr size_t kWindow = 16384;  // always on the wire

    MsgItemList() : NetMessage(GM_ReportItemList) {}
    std::unique_ptr<NetMessage> Clone() const override;
    // Header, the window, then the used bytes again when itemCount is not 0.
    // The window carries only the used bytes, zero after them: what earlier
    // lists left in the buffer never leaves the machine.
    void Write(NetSink& out) override;
    DecodeStatus Read(NetSource& in) override;
    uint32_t GetSize() const override { return 10u + usedBytes; }

    // Appends raw record bytes at usedBytes; false when they do not fit.
    bool Append(const void* bytes, size_t n);
    // Appends a modifier (tag and a 1- or 4-byte value) and counts it in
    // the record head at offset head; false when it does not fit.
    bool AddByte(uint8_t tag, uint8_t value, uint16_t head);
    bool AddLong(uint8_t tag, uint32_t value, uint16_t head);
    // The counted head AddByte and AddLong update: 7 bytes, the modifier
    // count at 5 and the modifier bytes at 6. Item records do not use it.
    static constexpr size_t kCountedHeadSize = 7;
    static constexpr size_t kCountedModifierCount = 5;
    static constexpr size_t kCountedModifierBytes = 6;

    uint16_t ownerId = 0;
    uint8_t listKind = 0;  // 1 equipment, 2 carried, 0x82 a range, 5-8 shelves
    uint16_t itemCount = 0;
    uint16_t first = 0;    // first index sent, or the slot mask of equipment
    uint16_t usedBytes = 0;
    std::array<uint8_t, kBufferSize> buffer{};
};

// The visible equipment of another player's unit. On the wire: the mask,
// then one identity per set bit in ascending bit order; in the object the
// identity of slot k is always word k (0 for an empty slot).
class MsgEnemyEquipment : public NetMessage {
public:
    static constexpr int kSlots = 12;
    static constexpr uint16_t kSlotBits = (1u << kSlots) - 1;

    MsgEnemyEquipment() = default;
    std::unique_ptr<NetMessage> Clone() const override;
    void Write(NetSink& out) override;
    DecodeStatus Read(NetSource& in) override;
    uint32_t GetSize() const override;

    uint16_t unitId = 0;
    uint16_t slotMask = 0;
    std::array<uint16_t, kSlots> slotItems{};
};

// Value bytes of each bit of the unit change mask, in bit order.
extern const uint8_t g_unitChangeWidths[32];
// Value bytes a mask selects.
uint32_t UnitChangeDataLength(uint32_t mask);

class MsgUnitChange : public NetMessage {
public:
    static constexpr size_t kCapacity = 1024;

    MsgUnitChange() : NetMessage(GM_ReportUnitChange) {}
    std::unique_ptr<NetMessage> Clone() const override;
    // Chooses the command (110, 111, 112 or 108) by the width of the mask.
    void Write(NetSink& out) override;
    // The width comes from the command byte the decoder has stored.
    DecodeStatus Read(NetSource& in) override;
    uint32_t GetSize() const override { return 3 + maskWidth + dataLength; }

    // Set the bit and append the value; several adds with one bit build a
    // longer field. Values beyond the capacity are dropped.
    void AddByte(int bit, uint8_t value);
    void AddWord(int bit, uint16_t value);
    void AddLong(int bit, uint32_t value);
    // Empties the mask and the values before a new report.
    void Clear() { mask = 0; dataLength = 0; }

    uint32_t dataLength = 0;
    uint32_t maskWidth = 0;
    uint16_t unitId = 0;
    uint32_t mask = 0;
    uint8_t values[kCapacity] = {};
};

// The prototypes: one per class, for the whole run.
extern NetMessage g_netMessage;
extern MsgObjectId g_objectIdMessage;
extern MsgUnitOrder g_unitOrderMessage;
extern MsgItemOrder g_itemOrderMessage;
extern MsgJoin g_joinMessage;
extern MsgParams g_paramsMessage;
extern MsgNewSegment g_segmentMessage;
extern MsgText g_textMessage;
extern MsgItemList g_itemListMessage;
extern MsgWordList g_wordListMessage;
extern MsgBytes g_bytesMessage;
extern MsgUnitMove g_unitMoveMessage;
extern MsgUnitPlace g_unitPlaceMessage;
extern MsgEffect g_effectMessage;
extern MsgEffectState g_effectStateMessage;
extern MsgAreaEffect g_areaEffectMessage;
extern MsgRangedAttack g_rangedAttackMessage;
extern MsgBuildingState g_buildingStateMessage;
extern MsgUnitDamaged g_unitDamagedMessage;
extern MsgUnitChange g_unitChangeMessage;
extern MsgEnemyEquipment g_enemyEquipmentMessage;
extern MsgRecord g_recordMessage;

// The prototype a command byte is decoded into; null for unknown bytes.
NetMessage* PrototypeFor(uint8_t command);

// Who a message came from, for the sender stamp.
struct DecodeOrigin {
    bool isServer = false;
    int16_t playerId = 0;       // 0 until a player is admitted
    uint32_t connectionId = 0;
};

struct DecodeResult {
    NetMessage* message;  // the prototype read into; null unless Ok or Unknown
    DecodeStatus status;
};

// Reads the payload of a message whose command byte has been consumed, into
// its prototype, and stamps command, kind and sender. An unknown byte gives
// g_netMessage carrying that byte, which no dispatcher handles. A message
// that does not parse is logged and not delivered.
DecodeResult DecodeNetMessage(uint8_t commandByte, NetSource& in, const DecodeOrigin& origin);

// Network warnings are built and kept silent.
void NetWarning(const char* text);
inline void NetWarning(const std::string& text) { NetWarning(text.c_str()); }
// A message box captioned "ERROR".
void NetErrorBox(const char* text);
inline void NetErrorBox(const std::string& text) { NetErrorBox(text.c_str()); }

// The wire image of one plain block that holds the messages and ends a
// segment with them (what a server says to a peer it will not serve).
std::vector<uint8_t> SegmentPacket(const std::vector<NetMessage*>& messages);
