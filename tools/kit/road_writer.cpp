/*
 * Joins map points with one-pixel roads and paints them into an indexed picture. PlanRoads marks
 * the locations first, then sorts the pairs by distance and tries them in three passes: straight
 * roads, bent roads for what is still apart, and optional extra roads. A candidate chain goes
 * through tryRoad, which thins it, tests it against the pixels painted so far and paints it on
 * success, so the order of attempts shapes the result. Joins keeps the groups of connected
 * locations.
 */
#include "tools/kit/road_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <numeric>
#include <stdexcept>

#include "tools/kit/picture_writer.h"

namespace kit {
namespace {

// Both are pixel values and palette indices at once; 0 is free ground.
constexpr uint8_t kLocation = 2, kRoad = 1;

std::string Name(const MapSpot& p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

bool Adjacent(const MapSpot& a, const MapSpot& b) { return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1; }

// Bresenham's line with both ends included; equal ends give a single pixel. dy is kept negative so
// one error term serves both axes. From (0, 0) to (2, 1) it yields (0, 0), (1, 1), (2, 1).
std::vector<MapSpot> Line(MapSpot a, MapSpot b) {
    std::vector<MapSpot> out;
    const int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        out.push_back(a);
        if (a == b) return out;
        const int e2 = 2 * err;
        if (e2 >= dy) err += dy, a.x += sx;
        if (e2 <= dx) err += dx, a.y += sy;
    }
}

// Drops corner pixels whose neighbours along the chain already touch, so
// only consecutive pixels of a road are neighbours.
void Thin(std::vector<MapSpot>& chain) {
    for (size_t k = 1; k + 1 < chain.size();) {
        if (Adjacent(chain[k - 1], chain[k + 1])) {
            chain.erase(chain.begin() + std::ptrdiff_t(k));
            // The erased pixel gave chain[k - 1] a new neighbour, so that one has to be tested
            // again. The first and last pixels are out of reach of k and survive.
            if (k > 1) --k;
        } else {
            ++k;
        }
    }
}

// Maps each pixel to its position, which exposes repeats, then requires that pixels touching each
// other are at most one position apart.
bool IsSimpleChain(const std::vector<MapSpot>& chain) {
    std::map<std::pair<int, int>, size_t> at;
    for (size_t k = 0; k < chain.size(); ++k)
        if (!at.emplace(std::pair{chain[k].x, chain[k].y}, k).second) return false;
    for (size_t k = 0; k < chain.size(); ++k)
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                const auto it = at.find({chain[k].x + dx, chain[k].y + dy});
                // Adding 1 on the left instead of subtracting from k keeps the unsigned arithmetic
                // from wrapping at k = 0.
                if (it != at.end() && (it->second + 1 < k || it->second > k + 1)) return false;
            }
    return true;
}

class Painter {
public:
    Painter(RoadPlan& plan) : plan_(plan) {}

    // Outside the picture counts as free, so Fits can look at all neighbours without bounds
    // checks.
    uint8_t At(int x, int y) const {
        if (x < 0 || y < 0 || x >= plan_.width || y >= plan_.height) return 0;
        return plan_.pixels[size_t(y) * size_t(plan_.width) + size_t(x)];
    }
    // Has no bounds check: locations are tested against the edge before they are painted, and road
    // pixels by Fits.
    void Set(const MapSpot& p, uint8_t v) { plan_.pixels[size_t(p.y) * size_t(plan_.width) + size_t(p.x)] = v; }

    // The road's pixels (ends excluded) may touch nothing but each other
    // and, at its first and last pixel, its own two locations.
    bool Fits(const MapSpot& a, const MapSpot& b, const std::vector<MapSpot>& road) const {
        if (road.empty()) return false;
        for (size_t k = 0; k < road.size(); ++k) {
            const MapSpot& p = road[k];
            if (p.x <= 0 || p.y <= 0 || p.x >= plan_.width - 1 || p.y >= plan_.height - 1 || At(p.x, p.y) != 0)
                return false;
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy) {
                    const MapSpot q{p.x + dx, p.y + dy};
                    const uint8_t v = At(q.x, q.y);
                    if (v == kRoad) return false;
                    // A one-pixel road is first and last at once, so it may touch both ends.
                    if (v == kLocation && !((q == a && k == 0) || (q == b && k + 1 == road.size()))) return false;
                }
        }
        return true;
    }

private:
    RoadPlan& plan_;
};

// Union-find over location indices: a root is its own parent, and two locations are connected when
// their roots are equal.
struct Joins {
    std::vector<int> parent;
    explicit Joins(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    int Find(int i) {
        while (parent[size_t(i)] != i) i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        return i;
    }
};

}  // namespace

RoadPlan PlanRoads(const std::vector<MapSpot>& points, int32_t width, int32_t height, int32_t loopLength) {
    RoadPlan plan;
    plan.width = width;
    plan.height = height;
    plan.pixels.assign(size_t(width) * size_t(height), 0);
    for (const MapSpot& p : points)
        if (std::find(plan.locations.begin(), plan.locations.end(), p) == plan.locations.end())
            plan.locations.push_back(p);
    Painter paint(plan);
    for (const MapSpot& p : plan.locations) {
        if (p.x <= 0 || p.y <= 0 || p.x >= width - 1 || p.y >= height - 1)
            throw std::invalid_argument("location " + Name(p) + " lies on the picture's edge or outside it");
        for (const MapSpot& q : plan.locations)
            if (!(p == q) && Adjacent(p, q))
                throw std::invalid_argument("locations " + Name(p) + " and " + Name(q) + " touch");
        paint.Set(p, kLocation);
    }

    struct Candidate {
        int64_t d2;
        int i, j;
    };
    std::vector<Candidate> candidates;
    const auto& L = plan.locations;
    // With j above i a pair appears once and in a fixed order, which the search in plan.roads
    // further down relies on.
    for (size_t i = 0; i < L.size(); ++i)
        for (size_t j = i + 1; j < L.size(); ++j) {
            const int64_t dx = L[i].x - L[j].x, dy = L[i].y - L[j].y;
            candidates.push_back({dx * dx + dy * dy, int(i), int(j)});
        }
    // Stable, so pairs of equal distance stay in index order and the same points give the same
    // plan.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.d2 < b.d2; });

    Joins joins(L.size());
    // Nothing is painted or recorded until the tests have passed, so a failed attempt leaves the
    // plan as it was and the next shape can be tried.
    auto tryRoad = [&](const Candidate& c, std::vector<MapSpot> chain) {
        const MapSpot a = L[size_t(c.i)], b = L[size_t(c.j)];
        Thin(chain);
        if (chain.size() < 3 || !(chain.front() == a) || !(chain.back() == b)) return false;
        std::vector<MapSpot> road(chain.begin() + 1, chain.end() - 1);
        // The cheap test first: most candidates cross a road already drawn.
        if (!paint.Fits(a, b, road) || !IsSimpleChain(chain)) return false;
        for (const MapSpot& p : road) paint.Set(p, kRoad);
        plan.roads.emplace_back(c.i, c.j);
        plan.roadPixels.push_back(std::move(road));
        // For an extra road both ends already share a root, and this assigns the root to itself.
        joins.parent[size_t(joins.Find(c.i))] = joins.Find(c.j);
        return true;
    };
    // A straight road, or one that first leaves either end diagonally for two
    // pixels, clear of the roads the location already has.
    auto tryStraight = [&](const Candidate& c) {
        const MapSpot a = L[size_t(c.i)], b = L[size_t(c.j)];
        // The {0, 0} pair comes first, so the plain straight line is preferred. First pixels of
        // roads at one location may not touch, and the four diagonals are the directions that let
        // four roads share it.
        static constexpr int kStubs[5][2] = {{0, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
        for (const auto& da : kStubs)
            for (const auto& db : kStubs) {
                const MapSpot s{a.x + 2 * da[0], a.y + 2 * da[1]}, t{b.x + 2 * db[0], b.y + 2 * db[1]};
                std::vector<MapSpot> chain = Line(a, s);
                // Each leg starts on the pixel where the chain ends, so its first pixel is dropped
                // to avoid a repeat.
                for (const auto& leg : {Line(s, t), Line(t, b)}) chain.insert(chain.end(), leg.begin() + 1, leg.end());
                if (tryRoad(c, std::move(chain))) return true;
            }
        return false;
    };
    for (const Candidate& c : candidates)
        if (joins.Find(c.i) != joins.Find(c.j)) tryStraight(c);
    // A road with one bend: at either corner of the pair's box, or off a
    // point along it to either side.
    auto tryBent = [&](const Candidate& c) {
        const MapSpot a = L[size_t(c.i)], b = L[size_t(c.j)];
        const double length = std::sqrt(double(c.d2));
        // Unit vector at right angles to the pair; length is above zero because the locations
        // differ. For (10, 10) to (50, 10) it is (0, 1), so halfway along with offset 8 the bend
        // is (30, 18).
        const double px = -(b.y - a.y) / length, py = (b.x - a.x) / length;
        std::vector<MapSpot> bends{{a.x, b.y}, {b.x, a.y}};
        for (double along : {0.5, 0.25, 0.75})
            for (int offset : {8, -8, 16, -16, 24, -24, 32, -32, 48, -48, 64, -64, 96, -96, 128, -128})
                bends.push_back({int(std::lround(a.x + (b.x - a.x) * along + px * offset)),
                                 int(std::lround(a.y + (b.y - a.y) * along + py * offset))});
        for (const MapSpot& m : bends) {
            if (m.x <= 0 || m.y <= 0 || m.x >= width - 1 || m.y >= height - 1) continue;
            std::vector<MapSpot> chain = Line(a, m);
            const std::vector<MapSpot> second = Line(m, b);
            chain.insert(chain.end(), second.begin() + 1, second.end());
            if (tryRoad(c, std::move(chain))) return true;
        }
        return false;
    };
    for (const Candidate& c : candidates)
        if (joins.Find(c.i) != joins.Find(c.j)) tryBent(c);
    for (size_t i = 1; i < L.size(); ++i)
        if (joins.Find(int(i)) != joins.Find(0))
            throw std::invalid_argument("no road reaches location " + Name(L[i]) + " from " + Name(L[0]));
    for (const Candidate& c : candidates) {
        // The list is sorted, so the first pair that is too far ends the pass. With loopLength 0
        // that is the very first pair, as distinct points have d2 above 0.
        if (c.d2 > int64_t(loopLength) * loopLength) break;
        // Looks for a direct road between the two, since by now all locations are in one group.
        const bool joined = std::find(plan.roads.begin(), plan.roads.end(), std::pair{c.i, c.j}) != plan.roads.end();
        if (!joined && !tryStraight(c)) tryBent(c);
    }
    return plan;
}

std::vector<uint8_t> BuildPathPicture(const RoadPlan& plan) {
    Palette grey{};
    SetPaletteEntry(grey, kRoad, {160, 110, 50});
    SetPaletteEntry(grey, kLocation, {255, 255, 255});
    return BuildBmp8(plan.width, plan.height, plan.pixels, grey);
}

}  // namespace kit
