// libs: world platform
// The packed item reader on arbitrary bytes, walking records one after
// another as a report's payload holds them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "world/item_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool shelf = data[0] & 1;
    size_t at = 1;
    while (at < size) {
        ItemPackedRecord r;
        const size_t n = ItemPackedRecord::Read(data + at, size - at, shelf, r);
        if (n == 0) break;
        if (n > size - at || r.modifierCount > ItemPackedRecord::kMaxPairs) std::abort();
        at += n;
    }
    return 0;
}
