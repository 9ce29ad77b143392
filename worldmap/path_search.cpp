// Wave search over the map's WavePlane: rounds of label-correcting expansion
// of two passes each, run as one queue of packed tiles, with a round budget,
// then a walk back from the target along falling values. A unit larger than a tile expands
// over a plane of its footprints built once per search. Only the box an
// earlier search wrote is reset, and a search repeated on unchanged ground
// takes its wave from the map's memory of recent ones. Every buffer is kept
// by the map, so a search allocates nothing once warm.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "services/server_services.h"
#include "world/player.h"
#include "world/unit.h"
#include "world/unit_group.h"
#include "worldmap/ai_records.h"
#include "worldmap/server_map.h"
#include "worldmap/unit_path_state.h"

namespace {

constexpr uint16_t kUnvisited = 0xFFFF;
constexpr int kFrontierSize = CoordFrontier::kSize;
constexpr int kLongSearchBudget = 1000;
constexpr int kTraceBackLimit = 1000;
constexpr int kGroupOrderStartGuard = 18;
constexpr uint8_t kAIActionSeekWay = 5;

// Neighbours in the order the expansions take them: the walker's diagonals
// first; the block unit's column by column (dx outer, dy inner) without the
// centre, which can never improve its own value.
constexpr int kWalkerOffsets[8] = {-257, -255, 255, 257, -256, -1, 1, 256};
constexpr bool kWalkerDiagonal[8] = {true, true, true, true, false, false, false, false};
constexpr int kBlockOffsets[8] = {-257, -1, 255, -256, 256, -255, 1, 257};
constexpr bool kBlockDiagonal[8] = {true, false, true, false, false, true, false, true};

uint8_t PassMaskOf(const Unit* unit) {
    return unit->pathState ? unit->pathState->passMask : UnitPathState::kPassWalker;
}

// A cost of 0 (three effect layers shift it out of the byte) would let the
// wave stand still; the search counts such a tile as cost 1.
constexpr uint32_t StraightCost(uint8_t cost) { return cost ? cost : 1u; }
constexpr uint32_t DiagonalCost(uint8_t cost) {
    const uint32_t c = StraightCost(cost);
    return c + c / 2;
}
// The steps by cost byte, one load each in the expansion's inner loop.
template <uint32_t (*Step)(uint8_t)>
constexpr std::array<uint16_t, 256> StepTable() {
    std::array<uint16_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = static_cast<uint16_t>(Step(static_cast<uint8_t>(c)));
    return t;
}
constexpr std::array<uint16_t, 256> kStraightStep = StepTable<StraightCost>();
constexpr std::array<uint16_t, 256> kDiagonalStep = StepTable<DiagonalCost>();

bool IsComputerOwned(const Unit* unit) { return !unit->owner || unit->owner->isComputer != 0; }

}  // namespace

// The search's planes, kept apart from the map, and its memory of recent
// waves, each with the ground it was found on: the tiles of its box as the
// search reads them. A search with the same start, target, unit kind and
// budget over the same ground would make the same rounds, so the wave is
// copied back instead. The store is filled front to back and emptied when
// full.
class PathSearchMemory {
public:
    struct Key {
        uint16_t start = 0, target = 0;
        uint8_t mask = 0, size = 0, flags = 0;  // flags: 1 costed, 2 static
        int32_t budget = 0;
        bool operator==(const Key&) const = default;
    };

    // The wave of an earlier search with this key over this ground, into
    // the map; false when there is none.
    bool Recall(ServerMap& map, const Key& key, const uint8_t* plane, uint8_t mask);
    // Keeps the wave the map's last search wrote under key.
    void Keep(const ServerMap& map, const Key& key, const uint8_t* plane, uint8_t mask);

    PathSearchMemory() { expanded.fill(kNotExpanded); }

    // The search's own planes: for a unit larger than a tile, non-zero where
    // its footprint meets the pass mask (built over the reach of each
    // search); per tile, the value the tile had when the search last
    // expanded from it, as wide as the wave so that both fit the cache
    // alike. The rows of the last search's box are put back before the next.
    static constexpr uint16_t kNotExpanded = 0xFFFF;  // never a queued value
    std::array<uint8_t, kMapPlaneSize> blockPlane{};
    std::array<uint16_t, kMapPlaneSize> expanded{};
    int expandedX0 = 1, expandedY0 = 1, expandedX1 = 0, expandedY1 = 0;
    // The rounds' queue: room for the pass being made, the one it fills,
    // and the tiles taken but not yet boxed.
    static constexpr uint32_t kQueueSize = 4 * kFrontierSize;
    static_assert((kQueueSize & (kQueueSize - 1)) == 0, "the queue wraps by a mask");
    std::array<uint16_t, kQueueSize> queue{};

private:
    static constexpr size_t kCapacity = size_t{24} << 20;
    static constexpr size_t kSlots = 8192;  // a power of two
    static constexpr int kProbes = 8;

    struct Slot {
        bool used = false;
        Key key;
        ServerMap::WaveBox box;
        size_t offset = 0;
        uint16_t countA = 0, countB = 0;
    };

    static size_t Hash(const Key& k) {
        uint64_t h = (uint64_t{k.start} << 16 | k.target) * 0x9E3779B97F4A7C15ull;
        const uint64_t rest =
            uint64_t{k.mask} << 40 | uint64_t{k.size} << 32 | uint64_t{k.flags} << 24 | static_cast<uint32_t>(k.budget);
        h ^= rest * 0xC2B2AE3D27D4EB4Full;
        return static_cast<size_t>(h ^ (h >> 29));
    }
    Slot* Find(const Key& key) {
        const size_t h = Hash(key);
        for (int i = 0; i < kProbes; ++i) {
            Slot& slot = slots_[(h + static_cast<size_t>(i)) & (kSlots - 1)];
            if (slot.used && slot.key == key) return &slot;
        }
        return nullptr;
    }
    // An empty slot on the key's probe run, else its first one.
    Slot* FreeSlot(const Key& key) {
        const size_t h = Hash(key);
        for (int i = 0; i < kProbes; ++i) {
            Slot& slot = slots_[(h + static_cast<size_t>(i)) & (kSlots - 1)];
            if (!slot.used) return &slot;
        }
        return &slots_[h & (kSlots - 1)];
    }

    std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
    // Allocated whole on the first keep and left unfilled, so its pages are
    // taken only as waves are kept, and keeping never allocates again.
    std::unique_ptr<uint8_t[]> store_;
    size_t used_ = 0;
};

namespace {

// The bounding box of the tiles a pass expanded from.
struct Bounds {
    int x0 = 255, y0 = 255, x1 = 0, y1 = 0;
};

// Widens b to the tiles queue[from, to) holds.
void FoldBounds(const uint16_t* queue, uint32_t from, uint32_t to, Bounds& b) {
    constexpr uint32_t kWrap = PathSearchMemory::kQueueSize - 1;
    int x0 = b.x0, x1 = b.x1, y0 = b.y0, y1 = b.y1;
    while (from < to) {
        // The part before the queue wraps round, in one run.
        const uint32_t first = from & kWrap;
        const uint32_t n = std::min(to - from, PathSearchMemory::kQueueSize - first);
        const uint16_t* q = queue + first;
        uint32_t k = 0;
#if defined(__SSE2__)
        if (n >= 8) {
            // Eight at a time; columns and rows fit a signed lane.
            const __m128i low = _mm_set1_epi16(0xFF);
            __m128i minX = _mm_set1_epi16(static_cast<short>(x0)), maxX = _mm_set1_epi16(static_cast<short>(x1));
            __m128i minY = _mm_set1_epi16(static_cast<short>(y0)), maxY = _mm_set1_epi16(static_cast<short>(y1));
            for (; k + 8 <= n; k += 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + k));
                const __m128i x = _mm_and_si128(v, low), y = _mm_srli_epi16(v, 8);
                minX = _mm_min_epi16(minX, x);
                maxX = _mm_max_epi16(maxX, x);
                minY = _mm_min_epi16(minY, y);
                maxY = _mm_max_epi16(maxY, y);
            }
            alignas(16) int16_t lanes[4][8];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), minX);
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), maxX);
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), minY);
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes[3]), maxY);
            for (int i = 0; i < 8; ++i) {
                x0 = std::min<int>(x0, lanes[0][i]);
                x1 = std::max<int>(x1, lanes[1][i]);
                y0 = std::min<int>(y0, lanes[2][i]);
                y1 = std::max<int>(y1, lanes[3][i]);
            }
        }
#endif
        for (; k < n; ++k) {
            const int x = q[k] & 0xFF, y = q[k] >> 8;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
        from += n;
    }
    b = {x0, y0, x1, y1};
}

// The rounds of two passes, run as one queue: the tiles a pass queues
// follow those it takes, so a pass ends where the queue stood when it
// began. A neighbour is open when (plane & mask) is 0 there. A tile whose
// value drops is queued again; a pass that would queue more than a
// frontier list holds stores the better value but does not queue the
// tile. The rounds stop once the target has a value, the front dies out or
// the budget is spent; countA and countB are left as the two lists of the
// last round would have them. bounds grows to the tiles expanded from.
// Returns the passes made.
template <bool Costed, bool Block>
int RunRounds(ServerMap& map, const uint8_t* __restrict plane, uint8_t mask, uint16_t start, uint16_t target,
              int budget, Bounds& bounds) {
    // The wave and the costs are read through the map, the queue and the
    // expanded values through own, each at fixed offsets from one register:
    // the registers saved keep the queue's places out of memory.
    const uint16_t& targetWave = map.WavePlane[target];
    PathSearchMemory& own = *map.searchMemory;
    uint16_t* queue = own.queue.data();
    for (int y = own.expandedY0; y <= own.expandedY1; ++y)
        std::fill_n(own.expanded.data() + y * kMapStorageSide + own.expandedX0, own.expandedX1 - own.expandedX0 + 1,
                    PathSearchMemory::kNotExpanded);
    const int* offsets = Block ? kBlockOffsets : kWalkerOffsets;
    const bool* diagonal = Block ? kBlockDiagonal : kWalkerDiagonal;
    constexpr uint32_t kWrap = PathSearchMemory::kQueueSize - 1;

    int stop = budget + (budget & 1);  // whole rounds only
    if (stop <= 0) return 0;
    queue[0] = start;
    uint32_t head = 0, tail = 1;
    // The queue's place where the pass being made ends, and where the
    // two passes before it ended; the pass queues below limit.
    uint32_t passEnd = 1, ended1 = 0, ended2 = 0, limit = 1 + kFrontierSize;
    // The tiles taken before this place are in bounds. A tile taken again
    // at the value it was expanded at was in them already, so the box is
    // taken from the queue rather than in the inner loop, where its four
    // numbers would crowd out the registers.
    uint32_t boxed = 0;
    int pass = 0;  // passes finished
    for (;;) {
        if (head == passEnd) {
            ended2 = ended1;
            ended1 = passEnd;
            passEnd = tail;
            limit = passEnd + kFrontierSize;
            ++pass;
            // The round of the pass that gave the target its value is the last.
            if (targetWave != kUnvisited) stop = std::min(stop, ((pass - 1) | 1) + 1);
            if (pass >= stop || head == tail) break;
            // Folded before the queue could wrap onto tiles not yet boxed.
            if (head - boxed >= static_cast<uint32_t>(kFrontierSize)) {
                FoldBounds(queue, boxed, head, bounds);
                boxed = head;
            }
        }
        const uint16_t c = own.queue[head++ & kWrap];
        const uint32_t base = map.WavePlane[c];
        // Expanded before at the value it still has: nothing would change.
        if (own.expanded[c] == base) continue;
        own.expanded[c] = static_cast<uint16_t>(base);
#pragma GCC unroll 8
        for (int d = 0; d < 8; ++d) {
            const uint16_t n = static_cast<uint16_t>(c + offsets[d]);
            if (plane[n] & mask) continue;
            uint32_t cand;
            if constexpr (Costed) {
                cand = base + (diagonal[d] ? kDiagonalStep[map.CostPlane[n]] : kStraightStep[map.CostPlane[n]]);
            } else {
                cand = base + (diagonal[d] ? 3u : 2u);
            }
            if (cand < map.WavePlane[n]) {
                map.WavePlane[n] = static_cast<uint16_t>(cand);
                // Past the limit the slot at tail is written but not kept.
                own.queue[tail & kWrap] = n;
                tail += tail < limit;
            }
        }
    }
    FoldBounds(queue, boxed, head, bounds);
    own.expandedX0 = bounds.x0, own.expandedY0 = bounds.y0, own.expandedX1 = bounds.x1, own.expandedY1 = bounds.y1;
    // What each list of the last round held: an even pass fills D (countB),
    // an odd one C (countA). A front that died after an even pass leaves an
    // empty odd pass to finish its round.
    const uint16_t lastOut = static_cast<uint16_t>(passEnd - ended1);
    const uint16_t earlierOut = static_cast<uint16_t>(ended1 - ended2);
    if (pass & 1) {
        map.countB = lastOut;
        map.countA = 0;
        ++pass;
    } else {
        map.countA = lastOut;
        map.countB = earlierOut;
    }
    map.searchCounts.frontierEntries += head;
    return pass;
}

// One row of the block plane, columns [first, first + width) of the flat plane,
// in two passes: down the s rows, then along the s columns. The caller
// keeps every index read inside the plane.
template <int S>
void BlockRow(const uint8_t* __restrict plane, uint8_t* __restrict out, uint8_t* __restrict down, int first,
              int width, int s, uint8_t mask) {
    const int size = S ? S : s;
    const int span = width + size - 1;
    const uint8_t* p = plane + first;
    for (int x = 0; x < span; ++x) down[x] = p[x];
    for (int j = 1; j < size; ++j) {
        const uint8_t* row = p + j * kMapStorageSide;
        for (int x = 0; x < span; ++x) down[x] |= row[x];
    }
    uint8_t* o = out + first;
    for (int x = 0; x < width; ++x) {
        uint8_t v = down[x];
        for (int i = 1; i < size; ++i) v |= down[x + i];
        o[x] = v & mask;
    }
}

// The block plane over the tiles a search of the given reach can test: at p the
// OR of (plane & mask) over the s x s footprint whose top-left tile is p, in
// the packed index arithmetic of the footprint tests.
void BuildBlockPlane(ServerMap& map, const uint8_t* plane, uint8_t mask, int s, int sx, int sy, int reach) {
    uint8_t* out = map.searchMemory->blockPlane.data();
    int x0 = sx - reach, x1 = sx + reach, rows = 2 * reach + 1, y0 = sy - reach;
    if (2 * reach + 5 >= kMapStorageSide) {
        x0 = 0, x1 = kMapStorageSide - 1, y0 = 0, rows = kMapStorageSide;
    } else if (x0 < 0 || x1 >= kMapStorageSide) {
        // A front on the first or last column steps into the next or the
        // previous row.
        x0 = 0, x1 = kMapStorageSide - 1, y0 -= 1, rows += 2;
    }
    const int width = x1 - x0 + 1;
    if (s < 1) {
        for (int r = 0; r < rows; ++r) std::fill_n(out + (((y0 + r) & 0xFF) << 8) + x0, width, uint8_t{0});
        return;
    }
    uint8_t down[kMapStorageSide + Unit::kMaxSize];
    for (int r = 0; r < rows; ++r) {
        const int base = ((y0 + r) & 0xFF) << 8;
        const int first = base + x0;
        if (s <= Unit::kMaxSize && first + width + s - 1 + (s - 1) * kMapStorageSide <= kMapPlaneSize) {
            switch (s) {
                case 2: BlockRow<2>(plane, out, down, first, width, s, mask); break;
                case 3: BlockRow<3>(plane, out, down, first, width, s, mask); break;
                default: BlockRow<0>(plane, out, down, first, width, s, mask); break;
            }
            continue;
        }
        // The last rows, where the footprint wraps round the plane, and
        // sizes beyond any unit's.
        for (int x = x0; x <= x1; ++x) {
            uint8_t v = 0;
            for (int j = 0; j < s; ++j)
                for (int i = 0; i < s; ++i) v |= plane[static_cast<uint16_t>(base + x + i + j * kMapStorageSide)];
            out[base + x] = v & mask;
        }
    }
}

// Back to 0xFFFF what the last search wrote.
void ResetWave(ServerMap& map) {
    ServerMap::WaveBox& box = map.waveBox;
    for (int y = box.y0; y <= box.y1; ++y)
        std::fill(map.WavePlane.begin() + y * kMapStorageSide + box.x0,
                  map.WavePlane.begin() + y * kMapStorageSide + box.x1 + 1, kUnvisited);
    box = ServerMap::WaveBox{};
}

// The box of what a search wrote: the neighbours of the tiles expanded
// from; a front that reached the plane's edge may have written anywhere.
void RecordWave(ServerMap& map, const Bounds& b) {
    ServerMap::WaveBox& box = map.waveBox;
    if (b.x0 == 0 || b.y0 == 0 || b.x1 == kMapStorageSide - 1 || b.y1 == kMapStorageSide - 1)
        box = {0, 0, kMapStorageSide - 1, kMapStorageSide - 1};
    else
        box = {b.x0 - 1, b.y0 - 1, b.x1 + 1, b.y1 + 1};
}

// What a search reads of a tile: 0 where the unit's footprint is closed,
// else the straight step onto it (every step alike without costs).
inline uint8_t GroundByte(uint8_t closed, uint8_t cost, bool costed) {
    return closed ? 0 : costed ? std::max<uint8_t>(cost, 1) : 1;
}

}  // namespace

bool PathSearchMemory::Recall(ServerMap& map, const Key& key, const uint8_t* plane, uint8_t mask) {
    Slot* slot = Find(key);
    if (!slot) return false;
    const ServerMap::WaveBox& b = slot->box;
    const int width = b.x1 - b.x0 + 1;
    const uint8_t* wave = store_.get() + slot->offset;
    const uint8_t* ground = store_.get() + slot->offset + 2 * static_cast<size_t>(width) * (b.y1 - b.y0 + 1);
    const bool costed = key.flags & 1;
    for (int y = b.y0; y <= b.y1; ++y, ground += width) {
        const int first = y * kMapStorageSide + b.x0;
        const uint8_t* p = plane + first;
        const uint8_t* c = map.CostPlane.data() + first;
        unsigned differ = 0;
        for (int x = 0; x < width; ++x) differ |= GroundByte(p[x] & mask, c[x], costed) ^ ground[x];
        if (differ) return false;
    }
    ResetWave(map);
    for (int y = b.y0; y <= b.y1; ++y, wave += 2 * static_cast<size_t>(width))
        std::memcpy(map.WavePlane.data() + y * kMapStorageSide + b.x0, wave, 2 * static_cast<size_t>(width));
    map.waveBox = b;
    map.countA = slot->countA;
    map.countB = slot->countB;
    return true;
}

void PathSearchMemory::Keep(const ServerMap& map, const Key& key, const uint8_t* plane, uint8_t mask) {
    const ServerMap::WaveBox& b = map.waveBox;
    const int width = b.x1 - b.x0 + 1, height = b.y1 - b.y0 + 1;
    const size_t need = 3 * static_cast<size_t>(width) * height;
    if (width <= 0 || height <= 0 || need > kCapacity) return;
    if (used_ + need > kCapacity) {
        // Full: start again rather than sort out which to drop.
        for (Slot& slot : slots_) slot.used = false;
        used_ = 0;
    }
    if (!store_) store_.reset(new uint8_t[kCapacity]);
    Slot* slot = Find(key);
    if (!slot) slot = FreeSlot(key);
    slot->used = true;
    slot->key = key;
    slot->box = b;
    slot->offset = used_;
    slot->countA = map.countA;
    slot->countB = map.countB;
    uint8_t* out = store_.get() + used_;
    for (int y = b.y0; y <= b.y1; ++y, out += 2 * static_cast<size_t>(width))
        std::memcpy(out, map.WavePlane.data() + y * kMapStorageSide + b.x0, 2 * static_cast<size_t>(width));
    const bool costed = key.flags & 1;
    for (int y = b.y0; y <= b.y1; ++y, out += width) {
        const int first = y * kMapStorageSide + b.x0;
        for (int x = 0; x < width; ++x)
            out[x] = GroundByte(plane[first + x] & mask, map.CostPlane[first + x], costed);
    }
    used_ += need;
}

namespace {

uint16_t NearestReachedWithin(const ServerMap& map, uint16_t target, int ringLimit, const ServerMap::WaveBox& box);
uint16_t NearestToUnitWithin(const ServerMap& map, const Unit* unit, const Unit* targetUnit,
                             const ServerMap::WaveBox& box);

}  // namespace

PathStepList& ServerMap::StaticPath(Unit* unit) { return unit->pathA; }
PathStepList& ServerMap::DynamicPath(Unit* unit) { return unit->pathB; }

void ServerMap::ClampPathSettings() {
    StaticScanAhead = std::clamp(StaticScanAhead, 0, 255);
    DynamicScanAhead = std::clamp(DynamicScanAhead, 0, 255);
    // The counters compared with the rates are bytes: a rate of 255 or more
    // would never let them exceed it.
    StaticRefreshRate = std::clamp(StaticRefreshRate, 0, 254);
    DynamicRefreshRate = std::clamp(DynamicRefreshRate, 0, 254);
    StaticIsntNeeded = std::clamp(StaticIsntNeeded, 0, 255);
    // Planning reads the static list at this position only when the list is
    // longer than StaticIsntNeeded.
    DynamicByStaticLookup = std::clamp(DynamicByStaticLookup, 0, StaticIsntNeeded);
    SpeedMultiplier = std::clamp(SpeedMultiplier, 1, 255);
}

bool ServerMap::FootprintFreeStatic(const Unit* unit, uint16_t index) const {
    const int s = unit->GetSize();
    const uint8_t mask = PassMaskOf(unit);
    for (int j = 0; j < s; ++j)
        for (int i = 0; i < s; ++i)
            if (FlagPlane[static_cast<uint16_t>(index + i + j * 256)] & mask) return false;
    return true;
}

bool ServerMap::FootprintFreeDynamic(const Unit* unit, uint16_t index) const {
    const int s = unit->GetSize();
    const uint8_t mask = PassMaskOf(unit);
    for (int j = 0; j < s; ++j)
        for (int i = 0; i < s; ++i)
            if (ReservePlane[static_cast<uint16_t>(index + i + j * 256)] & mask) return false;
    return true;
}

void ServerMap::FindPath(Unit* unit, int targetX, int targetY, int isStatic, Unit* targetUnit) {
    if (!unit || !unit->position) return;
    SearchPath(unit, unit->position->GetX(), unit->position->GetY(), targetX, targetY, isStatic, targetUnit);
}

void ServerMap::SearchPath(Unit* unit, int startX, int startY, int targetX, int targetY, int isStatic,
                           Unit* targetUnit) {
    if (!unit || !unit->position) return;
    ClampPathSettings();
    const int s = unit->GetSize();
    if (isStatic) StaticPath(unit).clear();

    const int d = TileDistanceXY(startX, startY, targetX, targetY);
    if (d == 0) return;
    const uint16_t start = PackTile(startX, startY);
    const uint16_t target = PackTile(targetX, targetY);
    const uint8_t mask = PassMaskOf(unit);
    const bool costed = unit->GetMoveClass() == 1;

    countA = 1;
    countB = 0;

    const uint16_t ownIndex = unit->position->GetIndex();
    if (!isStatic) MarkUnit(unit, ownIndex, 2);

    const int ahead = isStatic ? StaticScanAhead : DynamicScanAhead;
    int budget;
    if (s == 1) {
        budget = (d / 4 > ahead) ? d + d / 4 : d + ahead;
        if (isStatic && !IsComputerOwned(unit) && FootprintFreeStatic(unit, target)) budget = kLongSearchBudget;
    } else {
        budget = d + ahead;
    }
    if (!searchMemory) searchMemory = std::make_shared<PathSearchMemory>();
    const uint8_t* plane = isStatic ? FlagPlane.data() : ReservePlane.data();
    const int sx = start & 0xFF, sy = start >> 8;
    // The plane and mask the rounds test: a block unit's footprints first.
    const uint8_t* tested = plane;
    uint8_t testMask = mask;
    if (s != 1) {
        // A round makes two passes; the last tests the neighbours of a front
        // at most budget tiles out.
        BuildBlockPlane(*this, plane, mask, s, sx, sy, budget + 1);
        tested = searchMemory->blockPlane.data();
        testMask = 0xFF;
    }
    ++(isStatic ? searchCounts.staticSearches : searchCounts.dynamicSearches);
    PathSearchMemory::Key key;
    key.start = start;
    key.target = target;
    key.mask = mask;
    key.size = static_cast<uint8_t>(s);
    key.flags = static_cast<uint8_t>((costed ? 1 : 0) | (isStatic ? 2 : 0));
    key.budget = budget;
    if (rememberSearches && searchMemory->Recall(*this, key, tested, testMask)) {
        ++searchCounts.remembered;
    } else {
        // Only the tiles an earlier search wrote need a reset: the plane
        // reads as if filled with 0xFFFF before every search.
        ResetWave(*this);
        WavePlane[start] = 0;
        Bounds bounds{sx, sy, sx, sy};
        int passes;
        if (s == 1)
            passes = costed ? RunRounds<true, false>(*this, tested, testMask, start, target, budget, bounds)
                            : RunRounds<false, false>(*this, tested, testMask, start, target, budget, bounds);
        else
            passes = costed ? RunRounds<true, true>(*this, tested, testMask, start, target, budget, bounds)
                            : RunRounds<false, true>(*this, tested, testMask, start, target, budget, bounds);
        RecordWave(*this, bounds);
        searchCounts.passes += static_cast<uint64_t>(passes);
        if (rememberSearches) searchMemory->Keep(*this, key, tested, testMask);
    }

    if (!isStatic) MarkUnit(unit, ownIndex, 1);

    if (WavePlane[target] != kUnvisited) {
        if (isStatic)
            TraceBackStatic(unit, startX, startY, targetX, targetY);
        else
            TraceBackDynamic(unit, startX, startY, targetX, targetY);
        return;
    }

    if (isStatic) {
        const uint16_t near = NearestReachedWithin(*this, target, d / 4 + 4, waveBox);
        bool building = false;
        if (FlagPlane[target] & kTileHasEntry) {
            const TileEntry* entry = tileTable.Find(target);
            building = entry && entry->building;
        }
        const int away = near ? GetTileDistance(near, target) : 255;
        if ((building && away > 2) || (!building && away > 1)) ReportParam146(1, 0, unit->owner);
        if (unit->group && unit->group->order && unit->group->order->orderCode() == kGroupOrderStartGuard &&
            unit->aiState && unit->aiState->action == kAIActionSeekWay)
            unit->aiState->timeStamp = static_cast<uint16_t>(ServerFields().turn);
        if (near == 0)
            StaticPath(unit).clear();
        else
            TraceBackStatic(unit, startX, startY, near & 0xFF, near >> 8);
        return;
    }

    const uint16_t near = targetUnit ? NearestToUnitWithin(*this, unit, targetUnit, waveBox)
                                     : NearestReachedWithin(*this, target, 8, waveBox);
    if (near != 0) TraceBackDynamic(unit, startX, startY, near & 0xFF, near >> 8);
}

namespace {

// The walk back's scan of the 3 x 3 around the current tile, column by
// column (ox outer, oy inner), the centre included.
constexpr int kTraceDx[9] = {-1, -1, -1, 0, 0, 0, 1, 1, 1};
constexpr int kTraceDy[9] = {-1, 0, 1, -1, 0, 1, -1, 0, 1};
constexpr int kTraceOffsets[9] = {-257, -1, 255, -256, 0, 256, -255, 1, 257};
constexpr bool kTraceDiagonal[9] = {true, false, true, false, false, false, true, false, true};

// One step of the walk back the plain way: the offset to the neighbour
// taken, or 0x10000 when none can be. Of equal values the last straight
// candidate and the first diagonal one are taken. Only tiles of the play
// box count.
int TraceStep(const uint16_t* wave, int x0, int x1, int y0, int y1, uint16_t cur, uint32_t straight,
              uint32_t diagonalStep) {
    const int cx = cur & 0xFF, cy = cur >> 8;
    uint32_t best = kUnvisited;
    int taken = -1;
    // An unvisited tile gives a value above 0xFFFF, where best starts, so
    // it is never taken.
    for (int k = 0; k < 9; ++k) {
        const int nx = cx + kTraceDx[k], ny = cy + kTraceDy[k];
        if (nx < x0 || nx > x1 || ny < y0 || ny > y1) continue;
        const uint32_t value =
            wave[static_cast<uint16_t>(cur + kTraceOffsets[k])] + (kTraceDiagonal[k] ? diagonalStep : straight);
        if (kTraceDiagonal[k] ? value < best : value <= best) {
            best = value;
            taken = k;
        }
    }
    return taken < 0 ? 0x10000 : kTraceOffsets[taken];
}

#if defined(__SSE2__)
// The walk back inside the play box reads the 3 x 3 as three rows of four
// lanes: A holds the row above and the own row, B the row below; the
// fourth lane of each row is never a candidate. By which lanes hold the
// lowest value (bits 0-2 NW N NE, 4-6 W C E, 8-10 SW S SE), the offset the
// scan above would take: the last straight one in its column by column
// order, else the first diagonal one.
constexpr std::array<int16_t, 2048> kTraceChoice = [] {
    std::array<int16_t, 2048> t{};
    constexpr int kStraightBits[5] = {6, 9, 5, 1, 4};  // last in the scan first
    constexpr int kStraightOffsets[5] = {1, 256, 0, -256, -1};
    constexpr int kDiagonalBits[4] = {0, 8, 2, 10};  // first in the scan first
    constexpr int kDiagonalOffsets[4] = {-257, 255, -255, 257};
    for (int m = 0; m < 2048; ++m) {
        int offset = 0x7FFF;
        for (int k = 3; k >= 0; --k)
            if (m >> kDiagonalBits[k] & 1) offset = kDiagonalOffsets[k];
        for (int k = 4; k >= 0; --k)
            if (m >> kStraightBits[k] & 1) offset = kStraightOffsets[k];
        t[static_cast<size_t>(m)] = static_cast<int16_t>(offset);
    }
    return t;
}();

// The steps a walk back adds to the lanes of its two vectors by the cost
// byte of the tile it stands on: diagonal, straight, diagonal, never in
// each row of A and B, and never in B's upper half; a lane that is never a
// candidate gets 0xFFFF, which saturates it.
struct TraceSteps {
    alignas(16) int16_t a[8];
    alignas(16) int16_t b[8];
};
constexpr std::array<TraceSteps, 256> kTraceSteps = [] {
    std::array<TraceSteps, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const int16_t s = static_cast<int16_t>(kStraightStep[static_cast<size_t>(c)]);
        const int16_t d = static_cast<int16_t>(kDiagonalStep[static_cast<size_t>(c)]);
        t[static_cast<size_t>(c)] = {{d, s, d, -1, s, s, s, -1}, {d, s, d, -1, -1, -1, -1, -1}};
    }
    return t;
}();
// Without costs every step is that of a tile of cost 2.
static_assert(kStraightStep[2] == 2 && kDiagonalStep[2] == 3);

// Along a row the walk back takes eight tiles at once: for each, the nine
// values of the scan as nine vectors, one per neighbour. Returns how many
// steps in a row the scan would take from cur in direction dir (+1 east,
// -1 west), at most eight; lanes outside columns [ix0, ix1] stop the run.
// East is taken where it holds the lowest value, being the last straight
// candidate; west only where no other straight one does. The caller keeps
// every row read inside the plane.
template <bool Costed>
int RowRun(const uint16_t* wave, const uint8_t* cost, uint16_t cur, int dir, int ix0, int ix1) {
    const int cx = cur & 0xFF;
    const int first = dir > 0 ? cx : cx - 7;  // the column of lane 0
    const int lo = std::max(ix0 - first, 0), hi = std::min(ix1 - first, 7);
    if (lo > hi) return 0;
    const unsigned inside = ((2u << hi) - 1) & ~((1u << lo) - 1);
    const int lane0 = (cur - cx) + first;
    const uint16_t* mid = wave + lane0;
    __m128i straight, diagonal;
    if constexpr (Costed) {
        const __m128i c =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cost + lane0)), _mm_setzero_si128());
        straight = _mm_max_epi16(c, _mm_set1_epi16(1));
        diagonal = _mm_add_epi16(straight, _mm_srli_epi16(straight, 1));
    } else {
        straight = _mm_set1_epi16(2);
        diagonal = _mm_set1_epi16(3);
    }
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    auto at = [&](int offset, __m128i step) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mid + offset));
        return _mm_xor_si128(_mm_adds_epu16(v, step), bias);
    };
    const __m128i nw = at(-257, diagonal), w = at(-1, straight), sw = at(255, diagonal);
    const __m128i n = at(-256, straight), c = at(0, straight), so = at(256, straight);
    const __m128i ne = at(-255, diagonal), e = at(1, straight), se = at(257, diagonal);
    const __m128i low = _mm_min_epi16(_mm_min_epi16(_mm_min_epi16(nw, w), _mm_min_epi16(sw, n)),
                                      _mm_min_epi16(_mm_min_epi16(c, so), _mm_min_epi16(_mm_min_epi16(ne, e), se)));
    // A lowest value of 0xFFFF may hide a straight step of exactly that.
    const __m128i below = _mm_cmpgt_epi16(_mm_set1_epi16(0x7FFF), low);
    __m128i take;
    if (dir > 0) {
        take = _mm_and_si128(_mm_cmpeq_epi16(e, low), below);
    } else {
        const __m128i later = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(n, low), _mm_cmpeq_epi16(c, low)),
                                           _mm_or_si128(_mm_cmpeq_epi16(so, low), _mm_cmpeq_epi16(e, low)));
        take = _mm_andnot_si128(later, _mm_and_si128(_mm_cmpeq_epi16(w, low), below));
    }
    const unsigned bits =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(take, _mm_setzero_si128()))) & inside;
    // From lane 0 up going east, from lane 7 down going west.
    return dir > 0 ? __builtin_ctz(~bits) : __builtin_clz(~(bits << 24));
}
#endif

// The walk back from end to start along falling wave values, written into
// list (first step first, end last). Inside the play box the nine values
// are taken at once, and after two like steps along a row the next eight;
// the step is guessed to repeat the last one, so the next step's reads
// need not wait for the choice (a corridor repeats it), and the guess is
// checked after.
template <bool Costed>
void TraceBack(const ServerMap& map, PathStepList& list, int startX, int startY, int endX, int endY) {
    list.clear();
    // The longest walk back at once, rather than a growth step each time a
    // unit's path is longer than any before.
    if (list.capacity() < kTraceBackLimit + 1) list.reserve(kTraceBackLimit + 1);
    const uint16_t* wave = map.WavePlane.data();
    const uint8_t* cost = map.CostPlane.data();
    const int x0 = map.playX0, x1 = map.playX1, y0 = map.playY0, y1 = map.playY1;
    const uint16_t start = PackTile(startX, startY);
    uint16_t cur = PackTile(endX, endY);
    // End first; reversed into the list at the end.
    uint16_t walked[kTraceBackLimit + 1];
    int count = 0;
    walked[count++] = cur;
#if defined(__SSE2__)
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    // The tiles whose 3 x 3 lies in the play box and whose rows read lie in
    // the plane; an empty range takes none.
    const int ix0 = std::max(x0 + 1, 1), ix1 = std::min(x1 - 1, 254);
    const int iy0 = std::max(y0 + 1, 1), iy1 = std::min(y1 - 1, 253);
    const bool inner = ix0 <= ix1 && iy0 <= iy1;
    const unsigned innerWidth = inner ? static_cast<unsigned>(ix1 - ix0) : 0u;
    const unsigned innerHeight = inner ? static_cast<unsigned>(iy1 - iy0) : 0u;
    const int innerX = inner ? ix0 : 0x10000, innerY = inner ? iy0 : 0x10000;
#endif
    auto steps = [&](uint16_t at, uint32_t& straight, uint32_t& diagonalStep) {
        straight = Costed ? kStraightStep[cost[at]] : 2u;
        diagonalStep = Costed ? kDiagonalStep[cost[at]] : 3u;
    };
    int lastOffset = 0x10000;
    int repeats = 0;  // steps in a row the same as the last
    while (cur != start) {
        if (count > kTraceBackLimit) {
            list.clear();
            return;
        }
        const int cx = cur & 0xFF, cy = cur >> 8;
        int offset;
        uint32_t straight, diagonalStep;
#if defined(__SSE2__)
        const bool inside =
            static_cast<unsigned>(cx - innerX) <= innerWidth && static_cast<unsigned>(cy - innerY) <= innerHeight;
        // Two steps along a row: try the next eight at once. The rows read
        // run from 264 before cur to 264 after it.
        if (inside && repeats >= 1 && (lastOffset == 1 || lastOffset == -1) && cur >= 264 &&
            cur + 264 < kMapPlaneSize) {
            int run = RowRun<Costed>(wave, cost, cur, lastOffset, ix0, ix1);
            // No further than the start, nor past the longest walk back.
            run = std::min(run, kTraceBackLimit + 1 - count);
            if ((start >> 8) == cy) {
                const int toStart = (static_cast<int>(start & 0xFF) - cx) * lastOffset;
                if (toStart > 0) run = std::min(run, toStart);
            }
            for (int k = 0; k < run; ++k) {
                cur = static_cast<uint16_t>(cur + lastOffset);
                walked[count++] = cur;
            }
            // Stopped short: the scan decides the next step.
            if (run < 8) repeats = 0;
            if (run > 0) continue;
        }
        if (inside) {
            const TraceSteps& step = kTraceSteps[Costed ? cost[cur] : 2];
            const __m128i above = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(wave + cur - 257));
            const __m128i own = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(wave + cur - 1));
            const __m128i below = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(wave + cur + 255));
            // Saturated, an unvisited tile stays above any value taken.
            const __m128i a = _mm_xor_si128(
                _mm_adds_epu16(_mm_unpacklo_epi64(above, own), _mm_load_si128(reinterpret_cast<const __m128i*>(step.a))),
                bias);
            const __m128i b =
                _mm_xor_si128(_mm_adds_epu16(below, _mm_load_si128(reinterpret_cast<const __m128i*>(step.b))), bias);
            __m128i low = _mm_min_epi16(a, b);
            low = _mm_min_epi16(low, _mm_shuffle_epi32(low, 0x4E));
            low = _mm_min_epi16(low, _mm_shuffle_epi32(low, 0xB1));
            low = _mm_min_epi16(low, _mm_shufflehi_epi16(_mm_shufflelo_epi16(low, 0xB1), 0xB1));
            const int lowest = (_mm_cvtsi128_si32(low) & 0xFFFF) ^ 0x8000;
            const int lanes =
                _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, low), _mm_cmpeq_epi16(b, low)));
            if (lowest == 0xFFFF) {
                // Saturation hides whether a straight step of exactly
                // 0xFFFF is there: the plain scan decides.
                steps(cur, straight, diagonalStep);
                offset = TraceStep(wave, x0, x1, y0, y1, cur, straight, diagonalStep);
            } else {
                offset = kTraceChoice[static_cast<size_t>(lanes & 0x7FF)];
            }
        } else {
            steps(cur, straight, diagonalStep);
            offset = TraceStep(wave, x0, x1, y0, y1, cur, straight, diagonalStep);
        }
#else
        (void)cx, (void)cy;
        steps(cur, straight, diagonalStep);
        offset = TraceStep(wave, x0, x1, y0, y1, cur, straight, diagonalStep);
#endif
        // The next tile is taken from the guess, made opaque to the compiler
        // so that it is not rebuilt from the choice: the check stays a
        // branch the processor predicts, not a dependency on the choice.
        uint16_t next = static_cast<uint16_t>(cur + lastOffset);
        asm("" : "+r"(next));
        ++repeats;
        if (offset != lastOffset) {
            asm volatile("");
            if (offset == 0x10000) {
                // Nothing visited around: the end was not reached from the start.
                list.clear();
                return;
            }
            lastOffset = offset;
            repeats = 0;
            next = static_cast<uint16_t>(cur + offset);
        }
        cur = next;
        walked[count++] = cur;
    }
    // Without the start itself, first step first.
    list.assign(std::make_reverse_iterator(walked + count - 1), std::make_reverse_iterator(walked));
}

void TraceBack(const ServerMap& map, PathStepList& list, bool costed, int startX, int startY, int endX, int endY) {
    if (costed)
        TraceBack<true>(map, list, startX, startY, endX, endY);
    else
        TraceBack<false>(map, list, startX, startY, endX, endY);
}

}  // namespace

void ServerMap::TraceBackStatic(Unit* unit, int startX, int startY, int endX, int endY) {
    TraceBack(*this, StaticPath(unit), unit->GetMoveClass() == 1, startX, startY, endX, endY);
}

void ServerMap::TraceBackDynamic(Unit* unit, int startX, int startY, int endX, int endY) {
    TraceBack(*this, DynamicPath(unit), unit->GetMoveClass() == 1, startX, startY, endX, endY);
}

namespace {

// 16 sectors clockwise from north of (dx, dy); dx <= 0 counts as west and
// dy <= 0 as north.
int Sector16(int dx, int dy) {
    const int ax = std::abs(dx), ay = std::abs(dy);
    int k;  // 0 nearest the vertical axis .. 3 nearest the horizontal
    if (ay > 2 * ax)
        k = 0;
    else if (ay >= ax)
        k = 1;
    else if (ay >= ax / 2)
        k = 2;
    else
        k = 3;
    const bool east = dx > 0, south = dy > 0;
    if (east && !south) return k;
    if (east && south) return 7 - k;
    if (!east && south) return 8 + k;
    return 15 - k;
}

// The start column (or row) of the rectangle walk: where the line from the
// searcher to the target crosses the side. The slope's divisor is never 0
// and the result stays on the side.
int CrossingOnSide(float along, float slopeNum, float slopeDen, float offset, int lo, int hi) {
    if (slopeDen == 0.0f) slopeDen = 1.0f;
    float v = along + slopeNum / slopeDen * offset;
    v = std::clamp(v, static_cast<float>(lo) * 256.0f, static_cast<float>(hi) * 256.0f + 255.0f);
    return static_cast<int>(v) >> 8;
}

// Keeps the play-box tile with the smallest wave value; an equal one seen
// later does not replace it.
inline void KeepLowest(const ServerMap& map, int x, int y, uint32_t& best, uint16_t& bestIndex) {
    if (x < map.playX0 || x > map.playX1 || y < map.playY0 || y > map.playY1) return;
    const uint16_t p = PackTile(x, y);
    if (map.WavePlane[p] < best) {
        best = map.WavePlane[p];
        bestIndex = p;
    }
}

// The rings of NearestReached; rings that miss box, outside which every
// wave value is 0xFFFF, are not walked.
uint16_t NearestReachedWithin(const ServerMap& map, uint16_t target, int ringLimit, const ServerMap::WaveBox& box) {
    const int tx = target & 0xFF, ty = target >> 8;
    for (int r = 1; r < ringLimit; ++r) {
        if (tx + r < box.x0 || tx - r > box.x1 || ty + r < box.y0 || ty - r > box.y1) continue;
        uint32_t best = kUnvisited;
        uint16_t bestIndex = 0;
        auto look = [&](int x, int y) { KeepLowest(map, x, y, best, bestIndex); };
        for (int j = -r; j <= r; ++j) {
            look(tx + j, ty + r);
            look(tx + j, ty - r);
            look(tx + r, ty + j);
            look(tx - r, ty + j);
        }
        if (best != kUnvisited) return bestIndex;
    }
    return 0;
}

// The rectangle walk of NearestToUnit. Outside box every wave value is
// 0xFFFF, so rectangles that miss it are not walked.
uint16_t NearestToUnitWithin(const ServerMap& map, const Unit* unit, const Unit* targetUnit,
                             const ServerMap::WaveBox& box) {
    if (!unit->position || !targetUnit || !targetUnit->position) return 0;
    const int s = unit->GetSize();
    const int S = targetUnit->GetSize();
    const int tx = targetUnit->position->GetX(), ty = targetUnit->position->GetY();
    int left = tx - s, right = tx + S, top = ty - s, bottom = ty + S;

    const int tcx = targetUnit->GetCenterX(), tcy = targetUnit->GetCenterY();
    const int ucx = unit->GetCenterX(), ucy = unit->GetCenterY();
    const int side = ((Sector16(ucx - tcx, ucy - tcy) + 2) >> 2) & 3;
    const float fdx = static_cast<float>(tcx - ucx);
    const float fdy = static_cast<float>(tcy - ucy);

    // E, S, W, N in the four-direction table's order.
    constexpr int kE = 0, kS = 1, kW = 2, kN = 3;
    uint32_t best = kUnvisited;
    uint16_t bestIndex = 0;
    for (int rect = 0; rect < 8; ++rect, --left, --top, ++right, ++bottom) {
        if (right < box.x0 || left > box.x1 || bottom < box.y0 || top > box.y1) continue;
        int ax, ay;
        if (side == 0 || side == 2) {
            ay = side == 0 ? top : bottom;
            ax = CrossingOnSide(static_cast<float>(tcx), fdx, fdy, static_cast<float>(ay * 256 + 128 - tcy), left,
                                right);
        } else {
            ax = side == 3 ? left : right;
            ay = CrossingOnSide(static_cast<float>(tcy), fdy, fdx, static_cast<float>(ax * 256 + 128 - tcx), top,
                                bottom);
        }
        int bx = ax, by = ay;
        static constexpr int kClockwise[4] = {kE, kS, kW, kN};  // by side: top, right, bottom, left
        static constexpr int kCounter[4] = {kW, kN, kE, kS};
        int dirA = kClockwise[side], dirB = kCounter[side];
        auto look = [&](int x, int y) { KeepLowest(map, x, y, best, bestIndex); };
        const int steps = std::min((right - left) + (bottom - top) + 1, 101);
        for (int k = 0; k < steps; ++k) {
            look(ax, ay);
            look(bx, by);
            if (dirA == kE && ax >= right) dirA = kS;
            else if (dirA == kS && ay >= bottom) dirA = kW;
            else if (dirA == kW && ax <= left) dirA = kN;
            else if (dirA == kN && ay <= top) dirA = kE;
            if (dirB == kW && bx <= left) dirB = kS;
            else if (dirB == kS && by >= bottom) dirB = kE;
            else if (dirB == kE && bx >= right) dirB = kN;
            else if (dirB == kN && by <= top) dirB = kW;
            ax += map.fourDirections[dirA][0];
            ay += map.fourDirections[dirA][1];
            bx += map.fourDirections[dirB][0];
            by += map.fourDirections[dirB][1];
        }
        if (best != kUnvisited) return bestIndex;
    }
    return 0;
}

// Every tile of the storage.
constexpr ServerMap::WaveBox kWholePlane{0, 0, kMapStorageSide - 1, kMapStorageSide - 1};

}  // namespace

uint16_t ServerMap::NearestReached(const Unit* /*unit*/, uint16_t target, int ringLimit) const {
    return NearestReachedWithin(*this, target, ringLimit, kWholePlane);
}

uint16_t ServerMap::NearestToUnit(const Unit* unit, const Unit* targetUnit) const {
    return NearestToUnitWithin(*this, unit, targetUnit, kWholePlane);
}
