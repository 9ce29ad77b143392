#include "campaign/global_map_paths.h"

#include <algorithm>

#include "media/picture.h"
#include "platform/log.h"

namespace {

// The neighbours in the order the walk tries them: the column to the left
// top to bottom, above and below, then the column to the right.
constexpr int kNeighbours[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};

}  // namespace

CGlobalMapPaths::CGlobalMapPaths(int humanTown) {
    LoadPathPicture(humanTown ? kHarborPathPicture : kPathPicture);
    if (m_pPathPicture && m_pPathPicture->IsLoaded()) Build(*m_pPathPicture);
    FreePathPicture();
}

CGlobalMapPaths::CGlobalMapPaths(const CBmp256& picture) { Build(picture); }

CGlobalMapPaths::~CGlobalMapPaths() { FreePathPicture(); }

void CGlobalMapPaths::LoadPathPicture(const char* name) {
    FreePathPicture();
    m_pPathPicture = std::make_unique<CBmp256>(name);
}

void CGlobalMapPaths::FreePathPicture() { m_pPathPicture.reset(); }

SegmentMatrix CGlobalMapPaths::TakeMatrix(std::vector<MapPoint>& locations) {
    locations.insert(locations.begin(), m_locations.begin(), m_locations.end());
    SegmentMatrix out = std::move(m_matrix);
    m_matrix = {};
    return out;
}

void CGlobalMapPaths::Build(const CBmp256& picture) {
    m_pPixels = picture.GetBits();
    m_width = m_stride = picture.GetFrameWidth(0);
    m_height = picture.GetFrameHeight(0);
    if (!m_pPixels || m_width <= 0 || m_height <= 0) return;
    m_visitMarks.assign(size_t(m_width) * size_t(m_height), 0);
    FindLocations();
    if (m_nLocations > kMaxLocations) {
        platform::LogError("path picture: " + std::to_string(m_nLocations) + " location pixels, more than " +
                           std::to_string(kMaxLocations) + "; no roads");
        m_locations.clear();
        m_nLocations = 0;
    }
    m_matrix = SegmentMatrix(m_nLocations);
    WalkRoads();
    m_pPixels = nullptr;
    m_visitMarks = {};
}

void CGlobalMapPaths::FindLocations() {
    for (int x = 0; x < m_width; ++x)
        for (int y = 0; y < m_height; ++y)
            if (Pixel(x, y) == kLocationPixel) {
                ++m_nLocations;
                if (m_nLocations <= kMaxLocations) m_locations.push_back({x, y});
            }
}

void CGlobalMapPaths::WalkRoads() {
    for (int i = 0; i < m_nLocations; ++i) {
        const MapPoint start = m_locations[size_t(i)];
        m_walkStart = start;
        // Each pass follows one road from the location; a pass that finds no
        // unwalked road pixel ends the location. A road that ends nowhere or
        // at a location already joined to this one is dropped, so off-rule
        // data costs roads, never a hang.
        for (;;) {
            PointList points{start};
            if (Walk(points) == 0) break;
            const MapPoint end = points.back();
            const auto found = std::find(m_locations.begin(), m_locations.end(), end);
            if (found == m_locations.end() || end == start) continue;
            const int j = int(found - m_locations.begin());
            if (m_matrix.Cell(i, j)) continue;
            PointList reversed(points.rbegin(), points.rend());
            m_matrix.SetCell(i, j, std::move(points));
            m_matrix.SetCell(j, i, std::move(reversed));
        }
    }
}

int CGlobalMapPaths::Walk(PointList& points) {
    // A loop, not recursion: a road is as long as its pixels.
    MapPoint at = m_walkStart;
    int depth = 2, taken = 0;
    for (;;) {
        bool moved = false;
        for (const auto& d : kNeighbours) {
            const int c = at.x + d[0], r = at.y + d[1];
            if (c < 0 || c >= m_width || r < 0 || r >= m_height) continue;
            const uint8_t v = Pixel(c, r);
            uint16_t& mark = m_visitMarks[size_t(PixelIndex(c, r))];
            if (v == kRoadPixel && mark == 0) {
                mark = uint16_t(std::min(depth, 0xFFFF));
                points.push_back({c, r});
                at = {c, r};
                ++depth;
                ++taken;
                moved = true;
                break;
            }
            if (v == kLocationPixel && !(MapPoint{c, r} == m_walkStart)) {
                points.push_back({c, r});
                return taken;
            }
        }
        if (!moved) return taken;
    }
}

PointList CRoutePlanner::PlanRoute(MapPoint from, MapPoint to) {
    if (from == to) return {from, to};
    // The last matching index of each, as a later duplicate of a point wins.
    int fromIndex = -1, toIndex = -1;
    for (size_t k = 0; k < m_locations.size(); ++k) {
        if (m_locations[k] == from) fromIndex = int(k);
        else if (m_locations[k] == to) toIndex = int(k);
    }
    m_bestPath = {};
    // A point that is no location of the picture has no roads at all.
    if (fromIndex < 0 || toIndex < 0 || fromIndex >= m_matrix.Count() || toIndex >= m_matrix.Count()) return {};
    const std::vector<int> left = LengthsTo(toIndex);
    if (left[size_t(fromIndex)] >= kNoRoute) return {};
    // Of the shortest chains, the one whose indices come first in ascending
    // order: at each place the lowest next place that stays on a shortest
    // chain. Every road has at least two points, so no chain turns back.
    m_bestPath = {{uint16_t(fromIndex)}, left[size_t(fromIndex)]};
    PointList route;
    for (int at = fromIndex; at != toIndex;) {
        int next = -1;
        for (int i = 0; i < m_matrix.Count() && next < 0; ++i) {
            const PointList* road = i == at ? nullptr : m_matrix.Cell(at, i);
            if (road && left[size_t(i)] < kNoRoute && int(road->size()) + left[size_t(i)] == left[size_t(at)]) next = i;
        }
        const PointList* road = m_matrix.Cell(at, next);
        route.insert(route.end(), road->begin(), road->end());
        m_bestPath.indices.push_back(uint16_t(next));
        at = next;
    }
    return route;
}

std::vector<int> CRoutePlanner::LengthsTo(int target) const {
    // The shortest chain's point count from every place to the target; the
    // matrix is dense, so the plain quadratic form of the search serves.
    const int n = m_matrix.Count();
    std::vector<int> length(size_t(n), kNoRoute);
    std::vector<bool> done(size_t(n), false);
    length[size_t(target)] = 0;
    for (;;) {
        int at = -1;
        for (int i = 0; i < n; ++i)
            if (!done[size_t(i)] && length[size_t(i)] < kNoRoute && (at < 0 || length[size_t(i)] < length[size_t(at)])) at = i;
        if (at < 0) return length;
        done[size_t(at)] = true;
        for (int i = 0; i < n; ++i) {
            const PointList* road = i == at ? nullptr : m_matrix.Cell(i, at);
            if (road && !done[size_t(i)]) length[size_t(i)] = std::min(length[size_t(i)], length[size_t(at)] + int(road->size()));
        }
    }
}
