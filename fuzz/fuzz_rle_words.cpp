// libs: resources platform
// Word unpacking on arbitrary blocks: a block it accepts packs back to a
// block that unpacks to the same words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "resources/rle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint16_t> words;
    if (!UnpackRleWords(data, size, words, 1u << 20).ok) return 0;
    const std::vector<uint8_t> again = PackRleWords(words.data(), words.size());
    std::vector<uint16_t> back;
    if (!UnpackRleWords(again.data(), again.size(), back, 1u << 20).ok || back != words) std::abort();
    return 0;
}
