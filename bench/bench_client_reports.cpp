// libs: client
// One recorded segment of reports for 300 units (a step, a change of hit
// points and place, damage for some), dispatched into a view beside the
// same bytes only decoded: the figure is dispatching / decoding.
#include <memory>
#include <vector>

#include "bench/ratio_main.h"
#include "client/objects/level_map.h"
#include "client/objects/unit.h"
#include "client/view/game_view.h"
#include "media/unit_registry.h"
#include "net/commands.h"
#include "net/messages.h"
#include "worldmap/cplayer.h"

namespace {

// Encodes one segment's worth of unit reports once, then replays those bytes through a single
// decode loop that either drops each message or hands it to a live view. The constructor first
// applies full changes for all units, so the recorded reports meet units that already exist. Both
// benchmarks share one static Segment: the bytes stay fixed after construction, while the view
// keeps its state from pass to pass.
constexpr int kUnits = 300;

struct Segment {
    std::vector<uint8_t> bytes;
    std::unique_ptr<CGameView> view;
    std::unique_ptr<CLevelMap> map;

    Segment() {
        // Eighty slots make index 70 valid, the kind that the setup changes name in field 5; the
        // other slots stay empty.
        g_unitKinds.resize(80);
        auto kind = std::make_unique<CUnitKind>();
        kind->AttackPhases = kind->attackLength = 3;
        kind->DyingPhases = 2;
        kind->Dying = 70;
        kind->TileSize = 1;
        g_unitKinds[70] = std::move(kind);
        view = std::make_unique<CGameView>(0, 0, 640, 480);
        map = std::make_unique<CLevelMap>();
        map->width = map->height = 64;
        map->tiles.assign(64 * 64, 0xC000);
        map->altitudes.assign(64 * 64, 0);
        map->terrainObjects.assign(64 * 64, 0);
        map->light.assign(64 * 64, 0);
        view->SetMapPlanes(map->Planes());
        auto* own = new CPlayer(CPlayer::CPlayerIdName(1, 2));
        view->players.push_back(own);
        view->ownPlayer = own;
        view->players.push_back(new CPlayer(CPlayer::CPlayerIdName(2, 3)));

        NetByteSink sink(bytes);
        // First the units themselves, applied once outside the measurement.
        for (int i = 0; i < kUnits; ++i) Change(i, 0x71, 100).Write(sink);
        // Must run before the clear below, since Run reads from the same vector that the sink
        // fills.
        Apply();
        bytes.clear();
        // The recording holds 300 moves, 300 changes, 30 damage reports and one closing segment
        // message: 631 in all, the count Run returns when everything decodes.
        for (int i = 0; i < kUnits; ++i) {
            MsgUnitMove& move = g_unitMoveMessage;
            move.command = GM_ReportUnitMove;
            move.unitId = static_cast<uint16_t>(100 + i);
            move.direction = static_cast<uint8_t>((i % 8) * 2);
            move.segments = 4;
            move.Write(sink);
            Change(i, 0x11, static_cast<int16_t>(90 + i % 7)).Write(sink);
            if (i % 10 == 0) {
                g_unitDamagedMessage.command = GM_ReportUnitDamaged;
                g_unitDamagedMessage.unitId = static_cast<uint16_t>(100 + i);
                g_unitDamagedMessage.hitPoints = static_cast<int16_t>(80 + i % 5);
                g_unitDamagedMessage.Write(sink);
            }
        }
        g_segmentMessage.command = GM_ReportNewSegment;
        g_segmentMessage.value = 7;
        g_segmentMessage.Write(sink);
    }
    // The map is declared after the view and would be destroyed before it; resetting the view here
    // lets it go while its map planes and the unit kinds still exist.
    ~Segment() {
        view.reset();
        g_unitKinds.clear();
    }

    // Bit n of the mask adds field n. The result is one shared global, cleared on entry, so write
    // it out before calling again.
    static MsgUnitChange& Change(int i, uint32_t mask, int16_t hp) {
        MsgUnitChange& m = g_unitChangeMessage;
        m.Clear();
        m.unitId = static_cast<uint16_t>(100 + i);
        if (mask & 0x1) m.AddWord(0, static_cast<uint16_t>(hp));
        // For i = 47 the three bytes are 15, 17 and 11.
        if (mask & 0x10) {
            m.AddByte(4, static_cast<uint8_t>(i % 16));
            m.AddByte(4, static_cast<uint8_t>(10 + i % 40));
            m.AddByte(4, static_cast<uint8_t>(10 + i / 40));
        }
        if (mask & 0x20) {
            m.AddByte(5, 70);
            m.AddByte(5, 0);
        }
        if (mask & 0x40) m.AddByte(6, static_cast<uint8_t>(1 + i % 2));
        return m;
    }

    // Every message of the segment, decoded; handed to the view when asked.
    size_t Run(bool dispatch) {
        NetSpanSource in(bytes.data(), bytes.size());
        size_t n = 0;
        uint8_t command = 0;
        while (in.Remaining() > 0 && in.Read(&command, 1)) {
            const DecodeResult r = DecodeNetMessage(command, in, DecodeOrigin{true, 0, 0});
            // A failed decode ends the pass, and n then counts only the messages before it.
            if (!r.message) break;
            if (dispatch) view->HandleServerMessage(*r.message);
            ++n;
        }
        return n;
    }
    void Apply() { Run(true); }
};

// Built on the first call, which both benchmarks make ahead of their timed loops.
Segment& Recorded() {
    static Segment s;
    return s;
}

void BM_DecodeSegment(benchmark::State& state) {
    Segment& s = Recorded();
    for (auto _ : state) benchmark::DoNotOptimize(s.Run(false));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(BM_DecodeSegment);

void BM_DispatchSegment(benchmark::State& state) {
    Segment& s = Recorded();
    for (auto _ : state) benchmark::DoNotOptimize(s.Run(true));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(BM_DispatchSegment);

}  // namespace

int main(int argc, char** argv) {
    // A dispatch pass decodes too, so a ratio of 3 means handling costs twice the decoding.
    return bench::RunWithRatios(argc, argv, {{"BM_DispatchSegment", "BM_DecodeSegment"}});
}
