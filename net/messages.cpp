#include "net/messages.h"

#include "net/net_block.h"

#include <algorithm>
#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cassert>
#include <cstring>
#include <string>

#include "platform/cstring.h"
#include "platform/log.h"
#include "services/server_services.h"

namespace {

// The host is little-endian (as the block header already requires), so a
// field is one unaligned load or store.
static_assert(std::endian::native == std::endian::little, "wire fields are copied as they stand");

// Little-endian field writer over a stack buffer: a fixed-size message is
// built whole and handed to the sink with a single call.
class Put {
public:
    explicit Put(uint8_t* p) : p_(p) {}
    Put& u8(uint8_t v) {
        *p_++ = v;
        return *this;
    }
    Put& u16(uint16_t v) { return bytes(&v, 2); }
    Put& u32(uint32_t v) { return bytes(&v, 4); }
    Put& u64(uint64_t v) { return bytes(&v, 8); }
    // n known when compiling (a field); copy() for counts from the message.
    Put& bytes(const void* b, size_t n) {
        std::memcpy(p_, b, n);
        p_ += n;
        return *this;
    }
    Put& copy(const void* b, size_t n) {
        NetCopyBytes(p_, b, n);
        p_ += n;
        return *this;
    }

private:
    uint8_t* p_;
};

class Get {
public:
    explicit Get(const uint8_t* p) : p_(p) {}
    uint8_t u8() { return *p_++; }
    uint16_t u16() {
        uint16_t v;
        bytes(&v, 2);
        return v;
    }
    uint32_t u32() {
        uint32_t v;
        bytes(&v, 4);
        return v;
    }
    void bytes(void* dst, size_t n) {
        std::memcpy(dst, p_, n);
        p_ += n;
    }

private:
    const uint8_t* p_;
};

// Reads a fixed payload of N bytes: in place when the source holds them in
// one piece, through a copy otherwise.
template <size_t N, class F>
DecodeStatus ReadFixed(NetSource& in, F&& parse) {
    if (const uint8_t* p = in.Take(N)) {
        Get g(p);
        parse(g);
        return DecodeStatus::Ok;
    }
    uint8_t b[N];
    if (!in.Read(b, N)) return DecodeStatus::Truncated;
    Get g(b);
    parse(g);
    return DecodeStatus::Ok;
}

}  // namespace

struct NetSinkBytes {
    static std::vector<uint8_t>* Of(NetSink& s) { return s.bytes_; }
};

struct NetSourceWindow {
    static const uint8_t* Cur(const NetSource& s) { return s.cur_; }
    static size_t Size(const NetSource& s) { return static_cast<size_t>(s.end_ - s.cur_); }
    static void Skip(NetSource& s, size_t n) { s.cur_ += n; }
};

namespace {

// Grows v by K zero bytes, K known when compiling: the fill is then a few
// stores. A fill of a length known only at run time becomes a string
// instruction or a library call that costs more than the message.
template <size_t K>
[[gnu::flatten]] inline void GrowZeroed(std::vector<uint8_t>& v) {
    v.resize(v.size() + K);
}

// n more bytes at the end of v, where its capacity holds them; null when it
// does not (the sink's Append then grows it). A message of varying length
// grows by the next step of 16, 32 or 64 bytes and gives back the rest.
template <size_t Max>
[[gnu::always_inline]] inline uint8_t* GrowInPlace(std::vector<uint8_t>& v, size_t n) {
    const size_t old = v.size();
    const size_t room = v.capacity() - old;
    if (n > room) return nullptr;
    if constexpr (Max <= 16) {
        GrowZeroed<Max>(v);  // fixed layouts: n is Max
        if (n < Max) v.erase(v.begin() + static_cast<std::ptrdiff_t>(old + n), v.end());
        return v.data() + old;
    } else {
        if (n <= 16 && room >= 16)
            GrowZeroed<16>(v);
        else if (n <= 32 && room >= 32)
            GrowZeroed<32>(v);
        else if (n <= 64 && room >= 64)
            GrowZeroed<64>(v);
        else
            v.resize(old + n);
        if (v.size() != old + n) v.erase(v.begin() + static_cast<std::ptrdiff_t>(old + n), v.end());
        return v.data() + old;
    }
}

// Step zeroed bytes more at the end of v, when its capacity holds them, for
// a message of at most Step bytes to be built in with wide stores that need
// no check of its length; TrimAt then cuts v back to the message's end.
// Null when there is no vector or no room.
template <size_t Step>
[[gnu::always_inline]] inline uint8_t* GrowStep(std::vector<uint8_t>* v) {
    if (!v || v->capacity() - v->size() < Step) return nullptr;
    const size_t old = v->size();
    GrowZeroed<Step>(*v);
    return v->data() + old;
}

inline void TrimAt(std::vector<uint8_t>& v, const uint8_t* end) {
    v.erase(v.begin() + (end - v.data()), v.end());
}

// The sinks that lend no vector: in the memory Append lends, else on the
// stack and through Write. Out of line so the vector's path stays lean.
template <size_t Max, class F>
[[gnu::noinline]] void WriteBuiltSlow(NetSink& out, size_t n, F& build) {
    if (uint8_t* p = out.Append(n)) {
        build(p);
        return;
    }
    uint8_t b[Max];
    build(b);
    out.Write(b, n);
}

// Builds an n-byte message (n <= Max) with build(p): in place at the end of a
// byte sink's vector when its capacity holds it, else through the sink.
template <size_t Max, class F>
[[gnu::always_inline]] inline void WriteBuilt(NetSink& out, size_t n, F&& build) {
    if (std::vector<uint8_t>* v = NetSinkBytes::Of(out)) {
        if (uint8_t* p = GrowInPlace<Max>(*v, n)) {
            build(p);
            return;
        }
    }
    WriteBuiltSlow<Max>(out, n, build);
}

// strnlen(s, max) inline (texts are short, the call is most of the cost):
// sixteen bytes at a time where the processor has the instructions, a word
// at a time elsewhere. Reads up to max rounded up to the step.
size_t BoundedLength(const char* s, size_t max) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (size_t i = 0; i < max; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (const unsigned hit = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))))
            return std::min(max, i + static_cast<size_t>(std::countr_zero(hit)));
    }
#else
    constexpr uint64_t kLow = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    for (size_t i = 0; i < max; i += 8) {
        uint64_t w;
        std::memcpy(&w, s + i, 8);
        // The lowest set flag marks the first zero byte exactly.
        if (uint64_t zero = (w - kLow) & ~w & kHigh)
            return std::min(max, i + static_cast<size_t>(std::countr_zero(zero)) / 8);
    }
#endif
    return max;
}

void CopyText(char* dst, size_t capacity, std::string_view s) {
    size_t n = std::min(s.size(), capacity - 1);
    std::memcpy(dst, s.data(), n);
    std::memset(dst + n, 0, capacity - n);
}

}  // namespace

void NetCopyLarge(void* dst, const void* src, size_t n) { std::memcpy(dst, src, n); }

void NetByteSink::Write(const void* bytes, size_t n) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    out_.insert(out_.end(), b, b + n);
}

uint8_t* NetByteSink::Append(size_t n) {
    size_t old = out_.size();
    out_.resize(old + n);
    return out_.data() + old;
}

const char* DecodeStatusText(DecodeStatus s) {
    switch (s) {
        case DecodeStatus::Ok: return "ok";
        case DecodeStatus::Unknown: return "unknown command";
        case DecodeStatus::Truncated: return "stream ends inside the message";
        case DecodeStatus::TooLarge: return "count beyond what the message holds";
        case DecodeStatus::Invalid: return "fields contradict the layout";
    }
    return "?";
}

// --- NetMessage --------------------------------------------------------------

std::unique_ptr<NetMessage> NetMessage::Clone() const { return std::make_unique<NetMessage>(*this); }

void NetMessage::Write(NetSink& out) { out.Write(&command, 1); }

DecodeStatus NetMessage::Read(NetSource&) { return DecodeStatus::Ok; }

// --- fixed-size messages -------------------------------------------------------

std::unique_ptr<NetMessage> MsgObjectId::Clone() const { return std::make_unique<MsgObjectId>(*this); }
void MsgObjectId::Write(NetSink& out) {
    WriteBuilt<3>(out, 3, [&](uint8_t* b) {
        Put(b).u8(command).u16(objectId);
    });
}
DecodeStatus MsgObjectId::Read(NetSource& in) {
    return ReadFixed<2>(in, [&](Get& g) { objectId = g.u16(); });
}

std::unique_ptr<NetMessage> MsgItemOrder::Clone() const { return std::make_unique<MsgItemOrder>(*this); }
void MsgItemOrder::Write(NetSink& out) {
    WriteBuilt<11>(out, 11, [&](uint8_t* b) {
        Put(b).u8(command).u16(unitId).u8(fromKind).u8(toKind).u16(static_cast<uint16_t>(fromIndex))
            .u16(static_cast<uint16_t>(toIndex)).u16(amount);
    });
}
DecodeStatus MsgItemOrder::Read(NetSource& in) {
    return ReadFixed<10>(in, [&](Get& g) {
        unitId = g.u16();
        fromKind = g.u8();
        toKind = g.u8();
        fromIndex = static_cast<int16_t>(g.u16());
        toIndex = static_cast<int16_t>(g.u16());
        amount = g.u16();
    });
}

std::unique_ptr<NetMessage> MsgJoin::Clone() const { return std::make_unique<MsgJoin>(*this); }
void MsgJoin::SetPlayerName(std::string_view name) { CopyText(playerName, sizeof playerName, name); }
void MsgJoin::Write(NetSink& out) {
    WriteBuilt<45>(out, 45, [&](uint8_t* b) {
        Put(b).u8(command).u32(joinValueA).u32(joinValueB).u32(joinFlags).bytes(playerName, sizeof playerName);
    });
}
DecodeStatus MsgJoin::Read(NetSource& in) {
    return ReadFixed<44>(in, [&](Get& g) {
        joinValueA = g.u32();
        joinValueB = g.u32();
        joinFlags = g.u32();
        g.bytes(playerName, sizeof playerName);
        playerName[sizeof playerName - 1] = 0;  // the peer's name need not end
    });
}

std::unique_ptr<NetMessage> MsgParams::Clone() const { return std::make_unique<MsgParams>(*this); }
uint8_t MsgParams::Byte(int i) const {
    assert(i >= 0 && i < 8);
    uint32_t v = i < 4 ? value1 : value2;
    return static_cast<uint8_t>(v >> (8 * (i & 3)));
}
void MsgParams::SetByte(int i, uint8_t v) {
    assert(i >= 0 && i < 8);
    uint32_t& w = i < 4 ? value1 : value2;
    int shift = 8 * (i & 3);
    w = (w & ~(0xFFu << shift)) | static_cast<uint32_t>(v) << shift;
}
void MsgParams::Write(NetSink& out) {
    WriteBuilt<9>(out, 9, [&](uint8_t* b) {
        Put(b).u8(command).u32(value1).u32(value2);
    });
}
DecodeStatus MsgParams::Read(NetSource& in) {
    return ReadFixed<8>(in, [&](Get& g) {
        value1 = g.u32();
        value2 = g.u32();
    });
}

std::unique_ptr<NetMessage> MsgNewSegment::Clone() const { return std::make_unique<MsgNewSegment>(*this); }
void MsgNewSegment::Write(NetSink& out) {
    WriteBuilt<5>(out, 5, [&](uint8_t* b) {
        Put(b).u8(command).u32(value);
    });
}
DecodeStatus MsgNewSegment::Read(NetSource& in) {
    return ReadFixed<4>(in, [&](Get& g) { value = g.u32(); });
}

std::unique_ptr<NetMessage> MsgUnitMove::Clone() const { return std::make_unique<MsgUnitMove>(*this); }
void MsgUnitMove::Write(NetSink& out) {
    WriteBuilt<5>(out, 5, [&](uint8_t* b) {
        Put(b).u8(command).u16(unitId).u8(direction).u8(segments);
    });
}
DecodeStatus MsgUnitMove::Read(NetSource& in) {
    return ReadFixed<4>(in, [&](Get& g) {
        unitId = g.u16();
        direction = g.u8();
        segments = g.u8();
    });
}

std::unique_ptr<NetMessage> MsgUnitPlace::Clone() const { return std::make_unique<MsgUnitPlace>(*this); }
void MsgUnitPlace::Write(NetSink& out) {
    WriteBuilt<9>(out, 9, [&](uint8_t* b) {
        Put(b).u8(command).u16(objectId).u8(direction).u8(placeKind).u16(fineX).u16(fineY);
    });
}
DecodeStatus MsgUnitPlace::Read(NetSource& in) {
    return ReadFixed<8>(in, [&](Get& g) {
        objectId = g.u16();
        direction = g.u8();
        placeKind = g.u8();
        fineX = g.u16();
        fineY = g.u16();
    });
}

std::unique_ptr<NetMessage> MsgEffect::Clone() const { return std::make_unique<MsgEffect>(*this); }
void MsgEffect::Write(NetSink& out) {
    WriteBuilt<8>(out, 8, [&](uint8_t* b) {
        Put(b).u8(command).u16(source).u8(effectCode).u16(effectTarget).u16(value);
    });
}
DecodeStatus MsgEffect::Read(NetSource& in) {
    return ReadFixed<7>(in, [&](Get& g) {
        source = g.u16();
        effectCode = g.u8();
        effectTarget = g.u16();
        value = g.u16();
    });
}

std::unique_ptr<NetMessage> MsgEffectState::Clone() const { return std::make_unique<MsgEffectState>(*this); }
void MsgEffectState::Write(NetSink& out) {
    WriteBuilt<4>(out, 4, [&](uint8_t* b) {
        Put(b).u8(command).u16(unitId).u8(effectCode);
    });
}
DecodeStatus MsgEffectState::Read(NetSource& in) {
    return ReadFixed<3>(in, [&](Get& g) {
        unitId = g.u16();
        effectCode = g.u8();
    });
}

std::unique_ptr<NetMessage> MsgAreaEffect::Clone() const { return std::make_unique<MsgAreaEffect>(*this); }
bool MsgAreaEffect::Cell(int i, int j) const {
    if (i < 0 || j < 0 || i >= width || j >= height) return false;
    int bit = i + j * width;
    if (bit >= kMaxCells) return false;
    return (cells[bit / 8] >> (bit % 8)) & 1;
}
void MsgAreaEffect::SetCell(int i, int j, bool on) {
    if (i < 0 || j < 0 || i >= width || j >= height) return;
    int bit = i + j * width;
    assert(bit < kMaxCells && "an area larger than the bitmap");
    if (bit >= kMaxCells) return;
    uint8_t m = static_cast<uint8_t>(1u << (bit % 8));
    cells[bit / 8] = static_cast<uint8_t>(on ? cells[bit / 8] | m : cells[bit / 8] & ~m);
}
void MsgAreaEffect::Write(NetSink& out) {
    WriteBuilt<19>(out, 19, [&](uint8_t* b) {
        Put(b).u8(command).u8(effectCode).u8(left).u8(top).u8(width).u8(height).u8(appear).bytes(cells, sizeof cells);
    });
}
DecodeStatus MsgAreaEffect::Read(NetSource& in) {
    DecodeStatus s = ReadFixed<18>(in, [&](Get& g) {
        effectCode = g.u8();
        left = g.u8();
        top = g.u8();
        width = g.u8();
        height = g.u8();
        appear = g.u8();
        g.bytes(cells, sizeof cells);
    });
    // A rectangle with more cells than the bitmap would send the client's
    // cell walk past the twelve bytes.
    if (s == DecodeStatus::Ok && width * height > kMaxCells) return DecodeStatus::Invalid;
    return s;
}

std::unique_ptr<NetMessage> MsgRangedAttack::Clone() const { return std::make_unique<MsgRangedAttack>(*this); }
void MsgRangedAttack::Write(NetSink& out) {
    WriteBuilt<5>(out, 5, [&](uint8_t* b) {
        Put(b).u8(command).u16(unitId).u16(targetId);
    });
}
DecodeStatus MsgRangedAttack::Read(NetSource& in) {
    return ReadFixed<4>(in, [&](Get& g) {
        unitId = g.u16();
        targetId = g.u16();
    });
}

std::unique_ptr<NetMessage> MsgBuildingState::Clone() const { return std::make_unique<MsgBuildingState>(*this); }
void MsgBuildingState::Write(NetSink& out) {
    WriteBuilt<5>(out, 5, [&](uint8_t* b) {
        Put(b).u8(command).u16(buildingId).u16(value);
    });
}
DecodeStatus MsgBuildingState::Read(NetSource& in) {
    return ReadFixed<4>(in, [&](Get& g) {
        buildingId = g.u16();
        value = g.u16();
    });
}

std::unique_ptr<NetMessage> MsgUnitDamaged::Clone() const { return std::make_unique<MsgUnitDamaged>(*this); }
void MsgUnitDamaged::Write(NetSink& out) {
    WriteBuilt<5>(out, 5, [&](uint8_t* b) {
        Put(b).u8(command).u16(unitId).u16(static_cast<uint16_t>(hitPoints));
    });
}
DecodeStatus MsgUnitDamaged::Read(NetSource& in) {
    return ReadFixed<4>(in, [&](Get& g) {
        unitId = g.u16();
        hitPoints = static_cast<int16_t>(g.u16());
    });
}

// --- messages with a variable length -------------------------------------------

std::unique_ptr<NetMessage> MsgUnitOrder::Clone() const { return std::make_unique<MsgUnitOrder>(*this); }
void MsgUnitOrder::MsgUnitPush(uint16_t unitId) {
    if (count >= kMaxUnits) return;
    unitIds[count++] = unitId;
}
namespace {
[[gnu::noinline]] void WriteUnitOrder(MsgUnitOrder& o, NetSink& out) {
    // Qualified: the size of this layout, without a virtual call per message.
    WriteBuilt<10 + 2 * MsgUnitOrder::kMaxUnits>(out, o.MsgUnitOrder::GetSize(), [&](uint8_t* b) {
        Put(b).u8(o.command).u16(o.x).u16(o.y).u16(o.targetId).u16(o.param).u8(o.count)
            .copy(o.unitIds.data(), 2u * o.count);
    });
}
}  // namespace

namespace {
// A unit order of at most (Step - 10) / 2 units in a Step-byte step: the ids
// go as wide moves whatever their count (the array holds them all).
template <size_t Step>
[[gnu::always_inline]] inline void BuildUnitOrder(const MsgUnitOrder& o, uint8_t* b) {
    static constexpr size_t kIds = 10;
    const uint64_t head = uint64_t{o.command} | uint64_t{o.x} << 8 | uint64_t{o.y} << 24 |
                          uint64_t{o.targetId} << 40 | uint64_t{o.param} << 56;
    Put(b).u64(head).u16(static_cast<uint16_t>(o.param >> 8 | o.count << 8));
    const auto* ids = reinterpret_cast<const uint8_t*>(o.unitIds.data());
    for (size_t i = 0; i + 16 < Step - kIds; i += 16) std::memcpy(b + kIds + i, ids + i, 16);
    std::memcpy(b + Step - 16, ids + (Step - 16 - kIds), 16);
}
}  // namespace

void MsgUnitOrder::Write(NetSink& out) {
    assert(count <= kMaxUnits);
    // Most orders move a few units: built in the smallest step that holds
    // them, so that few bytes are stored twice.
    std::vector<uint8_t>* v = NetSinkBytes::Of(out);
    const uint32_t n = count;
    uint8_t* b = nullptr;
    if (n <= 19) {
        if ((b = GrowStep<48>(v))) BuildUnitOrder<48>(*this, b);
    } else if (n <= 27) {
        if ((b = GrowStep<64>(v))) BuildUnitOrder<64>(*this, b);
    }
    if (!b) return WriteUnitOrder(*this, out);
    TrimAt(*v, b + 10 + 2 * n);
}
DecodeStatus MsgUnitOrder::Read(NetSource& in) {
    DecodeStatus s = ReadFixed<9>(in, [&](Get& g) {
        x = g.u16();
        y = g.u16();
        targetId = g.u16();
        param = g.u16();
        count = g.u8();
    });
    if (s != DecodeStatus::Ok) return s;
    if (count > kMaxUnits) {
        count = 0;
        return DecodeStatus::TooLarge;
    }
    // The ids are little-endian words, as the host keeps them.
    if (!in.Read(unitIds.data(), 2u * count)) {
        count = 0;
        return DecodeStatus::Truncated;
    }
    return DecodeStatus::Ok;
}

std::unique_ptr<NetMessage> MsgText::Clone() const { return std::make_unique<MsgText>(*this); }
void MsgText::SetText(std::string_view s) {
    CopyText(text, kCapacity, s);
    length = static_cast<uint8_t>(std::min(s.size(), kMaxSent));
}
namespace {
[[gnu::noinline]] void WriteText(MsgText& t, NetSink& out) {
    // The length byte cannot say more than 255: a longer text is cut there,
    // never sent with a wrapped length and no terminator.
    t.length = static_cast<uint8_t>(BoundedLength(t.text, MsgText::kMaxSent));
    WriteBuilt<7 + MsgText::kMaxSent>(out, t.MsgText::GetSize(), [&](uint8_t* b) {
        Put(b).u8(t.command).u32(t.value).u8(t.length).copy(t.text, t.length).u8(0);
    });
}
}  // namespace

void MsgText::Write(NetSink& out) {
#if defined(__SSE2__)
    // Most texts end within 58 bytes: four wide compares find the end, and
    // the bytes they loaded fill the message, built in a 64-byte step.
    static constexpr size_t kStep = 64, kText = 6;
    std::vector<uint8_t>* v = NetSinkBytes::Of(out);
    // Grown first: fewer values are live across the vector's growth code.
    if (uint8_t* b = GrowStep<kStep>(v)) {
        const auto at = [&](size_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i)); };
        const __m128i c0 = at(0), c1 = at(16), c2 = at(32), c3 = at(kStep - 16 - kText);
        const __m128i zero = _mm_setzero_si128();
        const auto ends = [&](__m128i c) {
            return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, zero))));
        };
        // Bit i: text[i] is zero.
        const uint64_t zeros = ends(c0) | ends(c1) << 16 | ends(c2) << 32 | ends(c3) << (kStep - 16 - kText);
        if (zeros) {
            const uint32_t n = static_cast<uint32_t>(std::countr_zero(zeros));
            const uint64_t head = uint64_t{command} | uint64_t{value} << 8 | uint64_t{n} << 40;
            std::memcpy(b, &head, sizeof head);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(b + kText), c0);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(b + kText + 16), c1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(b + kText + 32), c2);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(b + kStep - 16), c3);  // the zero byte included
            TrimAt(*v, b + kText + n + 1);
            length = static_cast<uint8_t>(n);  // last: a byte store may alias the vector
            return;
        }
        TrimAt(*v, b);
    }
#endif
    WriteText(*this, out);
}
DecodeStatus MsgText::Read(NetSource& in) {
    DecodeStatus s = ReadFixed<5>(in, [&](Get& g) {
        value = g.u32();
        length = g.u8();
    });
    if (s != DecodeStatus::Ok) {
        length = 0;
        text[0] = 0;
        return s;
    }
    if (!in.Read(text, length + 1u)) {
        length = 0;
        text[0] = 0;
        return DecodeStatus::Truncated;
    }
    // The zero byte is the peer's; do not rely on it.
    text[length] = 0;
    return DecodeStatus::Ok;
}

std::unique_ptr<NetMessage> MsgRecord::Clone() const { return std::make_unique<MsgRecord>(*this); }
void MsgRecord::SetFileName(std::string_view name) { CopyText(fileName, sizeof fileName, name); }
void MsgRecord::Write(NetSink& out) {
    assert(length <= kMaxData);
    uint32_t n = std::min(length, kMaxData);
    WriteBuilt<45>(out, 45, [&](uint8_t* b) {
        Put(b).u8(command).bytes(fileName, sizeof fileName).u32(offset).u32(totalSize).u32(n);
    });
    if (n) out.Write(data.data(), n);
}
DecodeStatus MsgRecord::Read(NetSource& in) {
    DecodeStatus s = ReadFixed<44>(in, [&](Get& g) {
        g.bytes(fileName, sizeof fileName);
        fileName[sizeof fileName - 1] = 0;
        offset = g.u32();
        totalSize = g.u32();
        length = g.u32();
    });
    if (s != DecodeStatus::Ok) {
        length = 0;
        return s;
    }
    if (length > kMaxData) {
        length = 0;
        return DecodeStatus::TooLarge;
    }
    if (length && !in.Read(data.data(), length)) {
        length = 0;
        return DecodeStatus::Truncated;
    }
    return DecodeStatus::Ok;
}

std::unique_ptr<NetMessage> MsgBytes::Clone() const { return std::make_unique<MsgBytes>(*this); }
void MsgBytes::Write(NetSink& out) {
    assert(count <= kMaxBytes);
    uint32_t n = std::min(count, kMaxBytes);
    WriteBuilt<5>(out, 5, [&](uint8_t* b) {
        Put(b).u8(command).u32(n);
    });
    if (n) out.Write(bytes.data(), n);
}
DecodeStatus MsgBytes::Read(NetSource& in) {
    DecodeStatus s = ReadFixed<4>(in, [&](Get& g) { count = g.u32(); });
    if (s != DecodeStatus::Ok) {
        count = 0;
        return s;
    }
    if (count > kMaxBytes) {
        count = 0;
        return DecodeStatus::TooLarge;
    }
    if (count && !in.Read(bytes.data(), count)) {
        count = 0;
        return DecodeStatus::Truncated;
    }
    return DecodeStatus::Ok;
}

std::unique_ptr<NetMessage> MsgWordList::Clone() const { return std::make_unique<MsgWordList>(*this); }
bool MsgWordList::Push(uint16_t word) {
    if (count >= kMaxWords) return false;
    words[count++] = word;
    return true;
}
void MsgWordList::Write(NetSink& out) {
    assert(count <= kMaxWords);
    uint32_t n = std::min(count, kMaxWords);
    WriteBuilt<5>(out, 5, [&](uint8_t* b) {
        Put(b).u8(command).u32(n);
    });
    if (n) out.Write(words.data(), 2u * n);
}
DecodeStatus MsgWordList::Read(NetSource& in) {
    DecodeStatus s = ReadFixed<4>(in, [&](Get& g) { count = g.u32(); });
    if (s != DecodeStatus::Ok) {
        count = 0;
        return s;
    }
    if (count > kMaxWords) {
        count = 0;
        return DecodeStatus::TooLarge;
    }
    if (count && !in.Read(words.data(), 2u * count)) {
        count = 0;
        return DecodeStatus::Truncated;
    }
    return DecodeStatus::Ok;
}

std::unique_ptr<NetMessage> MsgItemList::Clone() const { return std::make_unique<MsgItemList>(*this); }
bool MsgItemList::Append(const void* bytes, size_t n) {
    if (n > kBufferSize - usedBytes) return false;
    std::memcpy(buffer.data() + usedBytes, bytes, n);
    usedBytes = static_cast<uint16_t>(usedBytes + n);
    return true;
}
bool MsgItemList::AddByte(uint8_t tag, uint8_t value, uint16_t head) {
    if (head + kCountedHeadSize > usedBytes) return false;
    const uint8_t b[2] = {tag, value};
    if (!Append(b, sizeof b)) return false;
    buffer[head + kCountedModifierCount] += 1;
    buffer[head + kCountedModifierBytes] += 2;
    return true;
}
bool MsgItemList::AddLong(uint8_t tag, uint32_t value, uint16_t head) {
    if (head + kCountedHeadSize > usedBytes) return false;
    uint8_t b[5];
    Put(b).u8(tag).u32(value);
    if (!Append(b, sizeof b)) return false;
    buffer[head + kCountedModifierCount] += 1;
    buffer[head + kCountedModifierBytes] += 5;
    return true;
}
void MsgItemList::Write(NetSink& out) {
    static const uint8_t kZeros[kWindow] = {};
    assert(usedBytes <= kBufferSize);
    size_t used = std::min<size_t>(usedBytes, kBufferSize);
    WriteBuilt<10>(out, 10, [&](uint8_t* b) {
        Put(b).u8(command).u16(ownerId).u8(listKind).u16(itemCount).u16(first).u16(usedBytes);
    });
    size_t shown = std::min(used, kWindow);
    out.Write(buffer.data(), shown);
    out.Write(kZeros, kWindow - shown);
    if (itemCount != 0) out.Write(buffer.data(), used);
}
DecodeStatus MsgItemList::Read(NetSource& in) {
    DecodeStatus s = ReadFixed<9>(in, [&](Get& g) {
        ownerId = g.u16();
        listKind = g.u8();
        itemCount = g.u16();
        first = g.u16();
        usedBytes = g.u16();
    });
    if (s == DecodeStatus::Ok && !in.Read(buffer.data(), kWindow)) s = DecodeStatus::Truncated;
    if (s != DecodeStatus::Ok) {
        itemCount = usedBytes = 0;
        return s;
    }
    if (itemCount == 0) {
        // Records of an equipment list travel only in the window.
        if (usedBytes > kWindow) {
            usedBytes = 0;
            return DecodeStatus::Invalid;
        }
        return DecodeStatus::Ok;
    }
    if (usedBytes > kBufferSize) {
        itemCount = usedBytes = 0;
        return DecodeStatus::TooLarge;
    }
    if (!in.Read(buffer.data(), usedBytes)) {
        itemCount = usedBytes = 0;
        return DecodeStatus::Truncated;
    }
    return DecodeStatus::Ok;
}

std::unique_ptr<NetMessage> MsgEnemyEquipment::Clone() const { return std::make_unique<MsgEnemyEquipment>(*this); }
uint32_t MsgEnemyEquipment::GetSize() const {
    return 5 + 2u * static_cast<uint32_t>(std::popcount(static_cast<unsigned>(slotMask & kSlotBits)));
}
void MsgEnemyEquipment::Write(NetSink& out) {
    uint16_t m = slotMask & kSlotBits;
    uint8_t b[5 + 2 * kSlots];
    Put p(b);
    p.u8(command).u16(unitId).u16(m);
    for (int k = 0; k < kSlots; ++k)
        if (m & (1u << k)) p.u16(slotItems[static_cast<size_t>(k)]);
    out.Write(b, GetSize());
}
DecodeStatus MsgEnemyEquipment::Read(NetSource& in) {
    DecodeStatus s = ReadFixed<4>(in, [&](Get& g) {
        unitId = g.u16();
        slotMask = g.u16();
    });
    slotItems.fill(0);
    if (s != DecodeStatus::Ok) {
        slotMask = 0;
        return s;
    }
    if (slotMask & ~kSlotBits) {
        // More identities than slots may follow; their number is unknown to us.
        slotMask = 0;
        return DecodeStatus::TooLarge;
    }
    uint8_t b[2 * kSlots];
    size_t n = static_cast<size_t>(std::popcount(static_cast<unsigned>(slotMask)));
    if (!in.Read(b, 2 * n)) {
        slotMask = 0;
        return DecodeStatus::Truncated;
    }
    Get g(b);
    for (int k = 0; k < kSlots; ++k)
        if (slotMask & (1u << k)) slotItems[static_cast<size_t>(k)] = g.u16();
    return DecodeStatus::Ok;
}

// --- unit change -----------------------------------------------------------------

const uint8_t g_unitChangeWidths[32] = {2, 2, 5, 4, 3, 2, 1, 2, 4, 4, 4, 4, 4, 2, 2, 1,
                                        2, 2, 2, 1, 5, 0, 0, 0, 5, 16, 0, 0, 0, 8, 0, 24};

namespace {
// Value bytes of every value of each mask byte: one look-up per byte.
struct MaskByteWidths {
    uint8_t w[4][256];
    MaskByteWidths() : w{} {
        for (int k = 0; k < 4; ++k)
            for (int v = 0; v < 256; ++v)
                for (int b = 0; b < 8; ++b)
                    if (v >> b & 1) w[k][v] = static_cast<uint8_t>(w[k][v] + g_unitChangeWidths[8 * k + b]);
    }
};
const MaskByteWidths kMaskByteWidths;

inline uint32_t DataLengthOf(uint32_t mask) {
    const auto& w = kMaskByteWidths.w;
    return uint32_t{w[0][mask & 0xFF]} + w[1][mask >> 8 & 0xFF] + w[2][mask >> 16 & 0xFF] + w[3][mask >> 24];
}
}  // namespace

uint32_t UnitChangeDataLength(uint32_t mask) { return DataLengthOf(mask); }

namespace {
// Bytes a mask takes on the wire, 1 to 4: up to its highest set bit.
inline uint32_t MaskWidthFor(uint32_t mask) { return (static_cast<uint32_t>(std::bit_width(mask | 1u)) + 7) / 8; }
constexpr uint8_t kUnitChangeCommandOfWidth[5] = {0, GM_ReportUnitChange8, GM_ReportUnitChange16,
                                                  GM_ReportUnitChange24, GM_ReportUnitChange};
uint32_t MaskWidthOf(uint8_t command) {
    switch (command) {
        case GM_ReportUnitChange8: return 1;
        case GM_ReportUnitChange16: return 2;
        case GM_ReportUnitChange24: return 3;
        case GM_ReportUnitChange: return 4;
        default: return 0;
    }
}
}  // namespace

std::unique_ptr<NetMessage> MsgUnitChange::Clone() const { return std::make_unique<MsgUnitChange>(*this); }

void MsgUnitChange::AddByte(int bit, uint8_t value) {
    assert(bit >= 0 && bit < 32);
    assert(dataLength + 1 <= kCapacity);
    if (dataLength + 1 > kCapacity) return;
    mask |= 1u << bit;
    values[dataLength++] = value;
}
void MsgUnitChange::AddWord(int bit, uint16_t value) {
    assert(bit >= 0 && bit < 32);
    assert(dataLength + 2 <= kCapacity);
    if (dataLength + 2 > kCapacity) return;
    mask |= 1u << bit;
    Put(values + dataLength).u16(value);
    dataLength += 2;
}
void MsgUnitChange::AddLong(int bit, uint32_t value) {
    assert(bit >= 0 && bit < 32);
    assert(dataLength + 4 <= kCapacity);
    if (dataLength + 4 > kCapacity) return;
    mask |= 1u << bit;
    Put(values + dataLength).u32(value);
    dataLength += 4;
}

namespace {
[[gnu::noinline]] void WriteUnitChange(MsgUnitChange& u, NetSink& out) {
    // Built whole: one call of the sink per message.
    const uint32_t size = u.MsgUnitChange::GetSize();
    WriteBuilt<7 + MsgUnitChange::kCapacity>(out, size, [&](uint8_t* b) {
        Put(b).u8(u.command).u16(u.unitId);
        // The mask whole where the message has room (the values overwrite
        // the bytes past its width), else byte by byte.
        if (size >= 7)
            Put(b + 3).u32(u.mask);
        else
            for (uint32_t i = 0; i < u.maskWidth; ++i) b[3 + i] = static_cast<uint8_t>(u.mask >> (8 * i));
        Put(b + 3 + u.maskWidth).copy(u.values, u.dataLength);
    });
}
}  // namespace

void MsgUnitChange::Write(NetSink& out) {
    const uint32_t m = mask;
    const uint32_t width = MaskWidthFor(m);
    const uint8_t cmd = kUnitChangeCommandOfWidth[width];
    // The receiver sizes the values from the mask alone; values that do not
    // match it would misframe everything after this message. Most masks are
    // one byte: one look-up.
    const uint32_t expected = width == 1 ? kMaskByteWidths.w[0][m] : DataLengthOf(m);
    assert(dataLength == expected && "unit change values do not match the mask");
    if (dataLength < expected) [[unlikely]]
        std::memset(values + dataLength, 0, expected - dataLength);
    // Most changes carry a few values: built in a 32-byte step, the head
    // and the whole mask are one store, the values one more. The fields are
    // stored last, as byte stores may alias the vector.
    if (expected <= 16) {
        std::vector<uint8_t>* v = NetSinkBytes::Of(out);
        if (uint8_t* b = GrowStep<32>(v)) {
            const uint64_t head = uint64_t{cmd} | uint64_t{unitId} << 8 | uint64_t{m} << 24;
            std::memcpy(b, &head, sizeof head);
            std::memcpy(b + 3 + width, values, 16);
            TrimAt(*v, b + 3 + width + expected);
            command = cmd, maskWidth = width, dataLength = expected;
            return;
        }
    }
    command = cmd, maskWidth = width, dataLength = expected;
    WriteUnitChange(*this, out);
}

namespace {
// The payload of a unit change whose mask is width bytes wide (1 to 4).
[[gnu::always_inline]] inline DecodeStatus ReadUnitChange(MsgUnitChange& u, NetSource& in, uint32_t width) {
    u.maskWidth = width;
    u.mask = 0;
    u.dataLength = 0;
    if (width == 0) return DecodeStatus::Invalid;
    uint8_t b[16];  // 6 used; the copy's wide moves may look at 16
    const uint8_t* p = in.Take(2 + width);
    if (!p) {
        if (!in.Read(b, 2 + width)) return DecodeStatus::Truncated;
        p = b;
    }
    Get g(p);
    u.unitId = g.u16();
    uint32_t m = p[2];
    uint32_t n;
    // Most changes fit the one-byte mask: its length is one look-up, which
    // matters as the next message's position waits for it.
    if (width == 1) {
        n = kMaskByteWidths.w[0][m];
    } else {
        for (uint32_t i = 1; i < width; ++i) m |= static_cast<uint32_t>(p[2 + i]) << (8 * i);
        n = DataLengthOf(m);
    }
    // The values in whole 16-byte moves where the window holds them: a
    // handler's first loads of them then come from one store each, and do
    // not wait on two overlapping ones as after a copy of odd length.
    const size_t whole = (size_t{n} + 15) & ~size_t{15};
    if (whole <= 64 && NetSourceWindow::Size(in) >= whole) {
        const uint8_t* src = NetSourceWindow::Cur(in);
        for (size_t i = 0; i < whole; i += 16) std::memcpy(u.values + i, src + i, 16);
        NetSourceWindow::Skip(in, n);
    } else if (!in.Read(u.values, n)) {
        return DecodeStatus::Truncated;
    }
    u.mask = m;
    u.dataLength = n;
    return DecodeStatus::Ok;
}
}  // namespace

DecodeStatus MsgUnitChange::Read(NetSource& in) { return ReadUnitChange(*this, in, MaskWidthOf(command)); }

// --- prototypes ------------------------------------------------------------------

NetMessage g_netMessage;
MsgObjectId g_objectIdMessage;
MsgUnitOrder g_unitOrderMessage;
MsgItemOrder g_itemOrderMessage;
MsgJoin g_joinMessage;
MsgParams g_paramsMessage;
MsgNewSegment g_segmentMessage;
MsgText g_textMessage;
MsgItemList g_itemListMessage;
MsgWordList g_wordListMessage;
MsgBytes g_bytesMessage;
MsgUnitMove g_unitMoveMessage;
MsgUnitPlace g_unitPlaceMessage;
MsgEffect g_effectMessage;
MsgEffectState g_effectStateMessage;
MsgAreaEffect g_areaEffectMessage;
MsgRangedAttack g_rangedAttackMessage;
MsgBuildingState g_buildingStateMessage;
MsgUnitDamaged g_unitDamagedMessage;
MsgUnitChange g_unitChangeMessage;
MsgEnemyEquipment g_enemyEquipmentMessage;
MsgRecord g_recordMessage;

namespace {

NetMessage* PrototypeOfClass(MessageClass cls) {
    switch (cls) {
        case MessageClass::Unknown: return nullptr;
        case MessageClass::Base: return &g_netMessage;
        case MessageClass::ObjectId: return &g_objectIdMessage;
        case MessageClass::UnitOrder: return &g_unitOrderMessage;
        case MessageClass::ItemOrder: return &g_itemOrderMessage;
        case MessageClass::Join: return &g_joinMessage;
        case MessageClass::Params: return &g_paramsMessage;
        case MessageClass::NewSegment: return &g_segmentMessage;
        case MessageClass::Text: return &g_textMessage;
        case MessageClass::UnitMove: return &g_unitMoveMessage;
        case MessageClass::UnitPlace: return &g_unitPlaceMessage;
        case MessageClass::Effect: return &g_effectMessage;
        case MessageClass::EffectState: return &g_effectStateMessage;
        case MessageClass::AreaEffect: return &g_areaEffectMessage;
        case MessageClass::RangedAttack: return &g_rangedAttackMessage;
        case MessageClass::BuildingState: return &g_buildingStateMessage;
        case MessageClass::UnitDamaged: return &g_unitDamagedMessage;
        case MessageClass::Record: return &g_recordMessage;
        case MessageClass::Bytes: return &g_bytesMessage;
        case MessageClass::WordList: return &g_wordListMessage;
        case MessageClass::ItemList: return &g_itemListMessage;
        case MessageClass::EnemyEquipment: return &g_enemyEquipmentMessage;
        case MessageClass::UnitChange: return &g_unitChangeMessage;
    }
    return nullptr;
}

// What the decoder needs of each command byte, looked up once per message.
struct CommandEntry {
    NetMessage* prototype = nullptr;
    uint8_t orderKind = 0;     // unit orders only
    uint8_t maskWidth = 0;     // unit changes only: bytes of the mask
};

std::array<CommandEntry, 256> BuildCommandEntries() {
    std::array<CommandEntry, 256> t{};
    for (int c = 0; c < 256; ++c) {
        MessageClass cls = CommandClass(static_cast<uint8_t>(c));
        t[c].prototype = PrototypeOfClass(cls);
        if (cls == MessageClass::UnitOrder) t[c].orderKind = OrderKind(static_cast<uint8_t>(c));
        if (cls == MessageClass::UnitChange) t[c].maskWidth = static_cast<uint8_t>(MaskWidthOf(static_cast<uint8_t>(c)));
    }
    return t;
}

// Only addresses of the prototypes above and constant tables go in, so it is
// complete before anything can decode.
const std::array<CommandEntry, 256> kCommandEntries = BuildCommandEntries();

const std::array<CommandEntry, 256>& CommandEntries() { return kCommandEntries; }

}  // namespace

NetMessage* PrototypeFor(uint8_t command) { return CommandEntries()[command].prototype; }

// --- decoding ------------------------------------------------------------------

namespace {
uint16_t SenderStamp(const DecodeOrigin& origin) {
    if (!origin.isServer) return 0;
    if (origin.playerId != 0) return static_cast<uint16_t>(origin.playerId);
    // Not admitted yet: the connection, so the server can find it again.
    return static_cast<uint16_t>(0x4000 | (origin.connectionId & 0x3FFF));
}

}  // namespace

namespace {

// The rare ends, kept out of the decoder's path so that it stays lean.
// Not logged here: the connection that sent it is dropped, and says why once.
[[gnu::cold, gnu::noinline]] DecodeResult UnknownCommand(uint8_t commandByte, const DecodeOrigin& origin) {
    g_netMessage.command = commandByte;
    g_netMessage.sender = SenderStamp(origin);
    return {&g_netMessage, DecodeStatus::Unknown};
}

[[gnu::cold, gnu::noinline]] DecodeResult DroppedCommand(uint8_t commandByte, DecodeStatus status,
                                                         const DecodeOrigin& origin) {
    std::string text = StringPrintf("Drv: command %u from connection %u dropped: %s", commandByte,
                                    origin.connectionId, DecodeStatusText(status));
    ServerLogString(text);
    platform::LogWarning(text);
    return {nullptr, status};
}

}  // namespace

DecodeResult DecodeNetMessage(uint8_t commandByte, NetSource& in, const DecodeOrigin& origin) {
    const CommandEntry& entry = CommandEntries()[commandByte];
    NetMessage* m = entry.prototype;
    if (!m) return UnknownCommand(commandByte, origin);
    // The unit change takes its mask width from the command byte; given
    // here, the width does not wait for the byte to be stored and read back.
    DecodeStatus status;
    if (entry.maskWidth) {
        m->command = commandByte;
        status = ReadUnitChange(static_cast<MsgUnitChange&>(*m), in, entry.maskWidth);
    } else {
        status = m->Read(in);
    }
    if (status != DecodeStatus::Ok) return DroppedCommand(commandByte, status, origin);
    if (entry.orderKind) m->kind = entry.orderKind;
    m->command = commandByte;
    m->sender = SenderStamp(origin);
    return {m, DecodeStatus::Ok};
}

// --- warnings --------------------------------------------------------------------

void NetWarning(const char* text) {
    // Built like every other report and deliberately not shown: the
    // transport's warnings are silent.
    std::string report = std::string("WARNING!\n") + (text ? text : "");
    (void)report;
}

void NetErrorBox(const char* text) { platform::MessageBox(text ? text : "", "ERROR"); }

std::vector<uint8_t> SegmentPacket(const std::vector<NetMessage*>& messages) {
    // The header first, its length filled in once the messages are written.
    std::vector<uint8_t> out(kPacketHeader, 0);
    NetByteSink sink(out);
    for (NetMessage* m : messages) m->Write(sink);
    MsgNewSegment end;
    end.command = kSegmentCommand;
    end.value = 1;
    end.Write(sink);
    const size_t length = out.size() - kPacketHeader;
    out[0] = static_cast<uint8_t>(length);
    out[1] = static_cast<uint8_t>(length >> 8);
    out[7] = 1;  // one segment ends in it
    return out;
}
