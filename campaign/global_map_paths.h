#pragma once
// The roads of the campaign map. They are painted into a path picture (an
// 8-bit picture of the map's size: index 2 a location, 1 a road pixel); a
// builder follows every road from location to location and hands out the
// network: the location points in scan order and a square matrix whose cell
// (i, j) lists the points of the road from i straight to j, both ends
// included. The screen plans routes over the matrix.
#include <cstdint>
#include <memory>
#include <vector>

class CBmp256;

struct MapPoint {
    int32_t x = 0, y = 0;
    bool operator==(const MapPoint&) const = default;
};

using PointList = std::vector<MapPoint>;

// Cell (i, j) of n x n; the diagonal and pairs without a direct road are null.
class SegmentMatrix {
public:
    SegmentMatrix() = default;
    explicit SegmentMatrix(int count) : count_(count), cells_(size_t(count) * size_t(count)) {}

    int Count() const { return count_; }
    const PointList* Cell(int i, int j) const { return cells_[Index(i, j)].get(); }
    void SetCell(int i, int j, PointList points) { cells_[Index(i, j)] = std::make_unique<PointList>(std::move(points)); }
    bool Empty() const { return count_ == 0; }

private:
    size_t Index(int i, int j) const { return size_t(i) * size_t(count_) + size_t(j); }
    int count_ = 0;
    std::vector<std::unique_ptr<PointList>> cells_;
};

class CGlobalMapPaths {
public:
    static constexpr uint8_t kLocationPixel = 2, kRoadPixel = 1;
    // A picture with more location pixels than this is damaged: its matrix
    // alone would not fit, and indices are 16-bit.
    static constexpr int kMaxLocations = 1024;
    static constexpr const char* kPathPicture = "graphics\\Global.Map\\PathMap.bmp";
    static constexpr const char* kHarborPathPicture = "graphics\\Global.Map\\HarborPath.bmp";

    // Loads the path picture of the mode (the human-town flag of the global
    // map screen) and builds the network.
    explicit CGlobalMapPaths(int humanTown);
    // Builds the network of a picture already in memory (rows top-down).
    explicit CGlobalMapPaths(const CBmp256& picture);
    ~CGlobalMapPaths();
    CGlobalMapPaths(const CGlobalMapPaths&) = delete;
    CGlobalMapPaths& operator=(const CGlobalMapPaths&) = delete;

    // Puts the location points at the front of the given list and hands out
    // the matrix; the builder keeps neither.
    SegmentMatrix TakeMatrix(std::vector<MapPoint>& locations);

    int LocationCount() const { return m_nLocations; }
    const std::vector<MapPoint>& Locations() const { return m_locations; }
    const SegmentMatrix& Matrix() const { return m_matrix; }
    int PixelIndex(int x, int y) const { return x + m_width * y; }

private:
    void LoadPathPicture(const char* name);
    void FreePathPicture();
    void Build(const CBmp256& picture);
    void FindLocations();
    void WalkRoads();
    // Follows one road from the walk start, appending to the list; the
    // number of road pixels it took on the way.
    int Walk(PointList& points);
    uint8_t Pixel(int x, int y) const { return m_pPixels[size_t(x) + size_t(m_stride) * size_t(y)]; }

    std::unique_ptr<CBmp256> m_pPathPicture;
    int m_nLocations = 0;
    SegmentMatrix m_matrix;
    std::vector<MapPoint> m_locations;
    std::vector<uint16_t> m_visitMarks;  // [x + width * y]; the depth it was walked at, 0 not yet
    const uint8_t* m_pPixels = nullptr;
    int m_width = 0, m_height = 0, m_stride = 0;
    MapPoint m_walkStart;
};

// Location indices in travel order and the sum of the point counts of the
// roads between them.
struct CRoutePath {
    std::vector<uint16_t> indices;
    int length = 0;
};

// The route search over a network: the shortest chain of roads, counted in
// road points (a joint once per road), and of equal ones the chain whose
// indices come first in ascending order.
class CRoutePlanner {
public:
    static constexpr int kNoRoute = 2000000000;

    CRoutePlanner(const std::vector<MapPoint>& locations, const SegmentMatrix& matrix)
        : m_locations(locations), m_matrix(matrix) {}
    // The points of the best chain from the location at `from` to the one at
    // `to`; two equal points when they are the same, empty when either is no
    // location of the network or no chain joins them.
    PointList PlanRoute(MapPoint from, MapPoint to);
    const CRoutePath& BestPath() const { return m_bestPath; }

private:
    std::vector<int> LengthsTo(int target) const;

    const std::vector<MapPoint>& m_locations;
    const SegmentMatrix& m_matrix;
    CRoutePath m_bestPath;
};
