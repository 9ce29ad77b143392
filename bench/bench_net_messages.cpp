// libs: net
// Encoding and decoding the messages a running game sends most, a block's
// worth at a time, beside a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench/ratio_main.h"
#include "net/messages.h"

namespace {

// Measures how fast network messages are encoded to and decoded from bytes, with a copy of the
// same bytes as the yardstick. A filler sets up one of the shared global messages and hands back
// its pointer; WireOf writes that message a hundred times to get the stream that decoding and
// copying work on. Since the messages are globals that are filled repeatedly, a filler must not
// build on what the last call left. The macro registers three benchmarks per kind, and main pairs
// them by name.
constexpr int kBatch = 100;  // messages per iteration, about what one turn writes

void FillUnitMove(NetMessage*& m) {
    g_unitMoveMessage.command = GM_ReportUnitMove;
    g_unitMoveMessage.unitId = 0x1234, g_unitMoveMessage.direction = 5, g_unitMoveMessage.segments = 4;
    m = &g_unitMoveMessage;
}
void FillSegment(NetMessage*& m) {
    g_segmentMessage.command = GM_ReportNewSegment;
    g_segmentMessage.value = 1234;
    m = &g_segmentMessage;
}
void FillParams(NetMessage*& m) {
    g_paramsMessage.command = GM_ReportMoney;
    g_paramsMessage.value1 = 5000, g_paramsMessage.value2 = 1;
    m = &g_paramsMessage;
}
// The common change: hit points, mana and position.
void FillUnitChange(NetMessage*& m) {
    auto& u = g_unitChangeMessage;
    // The global still holds the last fill, so it is cleared before the Add calls put in their
    // fields.
    u.Clear();
    u.unitId = 0x0321;
    u.AddWord(0, 40);
    u.AddWord(1, 12);
    u.AddByte(4, 3);
    u.AddByte(4, 100);
    u.AddByte(4, 101);
    m = &u;
}
void FillUnitOrder(NetMessage*& m) {
    auto& o = g_unitOrderMessage;
    // count goes back to 0 before the ids are pushed, so that a refill does not start behind the
    // units of the last one.
    o.command = CM_Move, o.x = 120, o.y = 80, o.count = 0;
    for (uint16_t id = 1; id <= 12; ++id) o.MsgUnitPush(id);
    m = &o;
}
void FillText(NetMessage*& m) {
    g_textMessage.command = GM_ReportText;
    g_textMessage.SetText("Kestra: the gate to the north is open now.");
    m = &g_textMessage;
}

using Filler = void (*)(NetMessage*&);

std::vector<uint8_t> WireOf(Filler fill) {
    NetMessage* m = nullptr;
    fill(m);
    std::vector<uint8_t> out;
    NetByteSink sink(out);
    for (int i = 0; i < kBatch; ++i) m->Write(sink);
    return out;
}

void BM_Encode(benchmark::State& state, Filler fill) {
    NetMessage* m = nullptr;
    fill(m);
    std::vector<uint8_t> out;
    // WireOf fills the same global with the same values, so m stays good. With the size reserved
    // and clear keeping the capacity, the timed loop does not reallocate.
    out.reserve(WireOf(fill).size());
    NetByteSink sink(out);
    for (auto _ : state) {
        out.clear();
        for (int i = 0; i < kBatch; ++i) m->Write(sink);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}

void BM_Decode(benchmark::State& state, Filler fill) {
    std::vector<uint8_t> wire = WireOf(fill);
    for (auto _ : state) {
        NetSpanSource in(wire.data(), wire.size());
        uint8_t cmd;
        // The command byte is read here and the decoder takes the body: it must consume exactly
        // one message for the next byte to be a command again. The loop ends when no byte is left.
        while (in.Read(&cmd, 1)) {
            DecodeResult r = DecodeNetMessage(cmd, in, DecodeOrigin{true, 17, 1});
            benchmark::DoNotOptimize(r.message);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(wire.size()));
}

// The reference: the same bytes copied message by message into a buffer.
void BM_Memcpy(benchmark::State& state, Filler fill) {
    std::vector<uint8_t> wire = WireOf(fill);
    // Divides evenly, since the stream is one message repeated kBatch times.
    size_t each = wire.size() / kBatch;
    std::vector<uint8_t> out(wire.size());
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) std::memcpy(out.data() + i * each, wire.data() + i * each, each);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(wire.size()));
}

#define NET_KIND(name, fill)                  \
    BENCHMARK_CAPTURE(BM_Encode, name, fill); \
    BENCHMARK_CAPTURE(BM_Decode, name, fill); \
    BENCHMARK_CAPTURE(BM_Memcpy, name, fill)

NET_KIND(unit_move, FillUnitMove);
NET_KIND(segment, FillSegment);
NET_KIND(params, FillParams);
NET_KIND(unit_change, FillUnitChange);
NET_KIND(unit_order, FillUnitOrder);
NET_KIND(text, FillText);

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // These names must match the first arguments of NET_KIND, from which the benchmark names are
    // built.
    for (const char* kind : {"unit_move", "segment", "params", "unit_change", "unit_order", "text"}) {
        pairs.emplace_back(std::string("BM_Encode/") + kind, std::string("BM_Memcpy/") + kind);
        pairs.emplace_back(std::string("BM_Decode/") + kind, std::string("BM_Memcpy/") + kind);
    }
    return bench::RunWithRatios(argc, argv, pairs);
}
