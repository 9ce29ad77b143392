// libs: resources platform
// The decoder against the plain record-by-record one: the same bytes and the
// same damage report, into a buffer that still holds the previous input's
// output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "resources/rle.h"
#include "tests/resources/rle_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> out;
    std::vector<uint8_t> expected;
    RleResult want = rle_test::ReferenceUnpackRle(data, size, expected, 1u << 20);
    RleResult got = UnpackRle(data, size, out, 1u << 20);
    if (got.ok != want.ok || got.error != want.error || out != expected) std::abort();
    return 0;
}
