// libs: campaign
// The campaign map's road builder and route planner on an 8-bit picture
// read from arbitrary bytes: whatever the picture reader accepts is walked
// for roads, and routes are planned between its first, middle and last
// locations, so off-rule roads can neither hang the build nor the planner.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "campaign/global_map_paths.h"
#include "media/picture.h"
#include "platform/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMemFile file(std::vector<uint8_t>(data, data + size));
    CBmp256 picture;
    std::string error;
    if (!picture.LoadFrom(file, error)) return 0;
    CGlobalMapPaths paths(picture);
    std::vector<MapPoint> locations;
    const SegmentMatrix matrix = paths.TakeMatrix(locations);
    if (locations.empty()) return 0;
    CRoutePlanner planner(locations, matrix);
    const MapPoint ends[] = {locations.front(), locations[locations.size() / 2], locations.back(), {-1, -1}};
    for (const MapPoint& a : ends)
        for (const MapPoint& b : ends) planner.PlanRoute(a, b);
    return 0;
}
