// libs: worldmap resources platform
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/file.h"
#include "platform/log.h"
#include "worldmap/map_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (platform::SetLogSink([](platform::LogLevel, const std::string&) {}), true);
    (void)quiet;
    CMemFile file(std::vector<uint8_t>(data, data + size));
    MapFile map(file, "fuzz.alm");
    // A loaded map must hold planes of its size.
    if (map.HasLoaded()) {
        const size_t n = static_cast<size_t>(map.GetWidth()) * static_cast<size_t>(map.GetHeight());
        if (map.tiles.size() != n || map.altitudes.size() != n || map.thirdPlane.size() != n) __builtin_trap();
    }
    return 0;
}
