// libs: worldmap platform
#include <cstddef>
#include <cstdint>
#include <string>

#include "worldmap/map_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MapHeaderInfo info;
    std::string why;
    if (ReadMapHeaderBytes(data, size, info, why)) {
        // The texts never outgrow their fields.
        if (info.name.size() > 64 || info.description.size() > 512) __builtin_trap();
    } else if (why.empty()) {
        __builtin_trap();
    }
    return 0;
}
