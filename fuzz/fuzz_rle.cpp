// libs: resources platform
#include <cstddef>
#include <cstdint>
#include <vector>

#include "resources/rle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    UnpackRle(data, size, out, 1u << 20);
    return 0;
}
