/*
 * Decodes a stream made of a four-byte little-endian size and then records. A control byte with
 * its top bit set repeats the next byte n times; otherwise the n bytes after it are copied, n
 * being the low seven bits. For example, size 5 followed by 83 61 02 62 63 gives "aaabc".
 */
#pragma once
// The plain record-by-record decoder, kept as the answer the fast decoder
// must give for every stream: the same bytes and the same damage report.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "resources/rle.h"

namespace rle_test {

// On damage found after the size checks, out keeps its full stated size, with zeros where nothing
// was decoded.
inline RleResult ReferenceUnpackRle(const uint8_t* stream, size_t streamLength, std::vector<uint8_t>& out,
                                    uint32_t maxSize = 64u << 20) {
    out.clear();
    if (streamLength < 4) return {false, "stream shorter than its size header"};
    uint32_t size = stream[0] | (stream[1] << 8) | (stream[2] << 16) | (static_cast<uint32_t>(stream[3]) << 24);
    if (size > maxSize) return {false, "unpacked size " + std::to_string(size) + " is too large"};
    out.assign(size, 0);
    size_t w = 0, r = 4;
    while (r < streamLength) {
        uint8_t control = stream[r];
        size_t n = control & 0x7F;
        if (control & 0x80) {
            if (r + 1 >= streamLength) return {false, "run cut at offset " + std::to_string(r)};
            // w never exceeds size, so this subtraction cannot wrap.
            if (n > size - w) return {false, "run past the unpacked size at offset " + std::to_string(r)};
            if (n) std::memset(out.data() + w, stream[r + 1], n);
            r += 2;
        } else {
            // r is below streamLength here, so the bytes left after the control byte are at least
            // zero.
            if (n > streamLength - r - 1) return {false, "literal cut at offset " + std::to_string(r)};
            if (n > size - w) return {false, "literal past the unpacked size at offset " + std::to_string(r)};
            if (n) std::memcpy(out.data() + w, stream + r + 1, n);
            r += n + 1;
        }
        w += n;
    }
    // Records may stop early without being cut, so the total is compared at the end.
    if (w != size) return {false, "stream gives " + std::to_string(w) + " of " + std::to_string(size) + " bytes"};
    return {true, {}};
}

}  // namespace rle_test
