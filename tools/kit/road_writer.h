#pragma once
// Path pictures of the campaign map: from the location points, roads that
// join every location, painted as an 8-bit picture the game reads (index 2
// at each location, 1 along each road). Each road is an 8-connected chain
// of single pixels that touches only its own two locations and no other
// road, so it can be followed pixel by pixel without a branch.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kit {

struct MapSpot {
    int32_t x = 0, y = 0;
    bool operator==(const MapSpot&) const = default;
};

struct RoadPlan {
    int32_t width = 0, height = 0;
    std::vector<MapSpot> locations;
    // Indices into locations, and each road's pixels from the first end to
    // the second, ends excluded.
    std::vector<std::pair<int, int>> roads;
    std::vector<std::vector<MapSpot>> roadPixels;
    std::vector<uint8_t> pixels;  // width * height, rows top first
};

// Joins the points with a tree of roads: the shortest straight roads first,
// then roads with one bend for what is still apart; then straight roads up
// to loopLength pixels long between locations already joined, where they
// fit, so that neighbours are not left a long way round. Repeated points are
// kept once. Throws std::invalid_argument when a point lies on the edge or
// touches another, or when some point cannot be joined.
RoadPlan PlanRoads(const std::vector<MapSpot>& points, int32_t width, int32_t height, int32_t loopLength = 0);

// The 8-bit path picture of a plan (a grey palette: location 2, road 1).
std::vector<uint8_t> BuildPathPicture(const RoadPlan& plan);

}  // namespace kit
