#include "resources/rle.h"

#include <cstring>

RleResult UnpackRle(const uint8_t* stream, size_t streamLength, std::vector<uint8_t>& out, uint32_t maxSize) {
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
            if (n > size - w) return {false, "run past the unpacked size at offset " + std::to_string(r)};
            if (n) std::memset(out.data() + w, stream[r + 1], n);
            r += 2;
        } else {
            if (n > streamLength - r - 1) return {false, "literal cut at offset " + std::to_string(r)};
            if (n > size - w) return {false, "literal past the unpacked size at offset " + std::to_string(r)};
            if (n) std::memcpy(out.data() + w, stream + r + 1, n);
            r += n + 1;
        }
        w += n;
    }
    if (w != size) return {false, "stream gives " + std::to_string(w) + " of " + std::to_string(size) + " bytes"};
    return {true, {}};
}

std::vector<uint8_t> PackRle(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out(4);
    out[0] = static_cast<uint8_t>(size);
    out[1] = static_cast<uint8_t>(size >> 8);
    out[2] = static_cast<uint8_t>(size >> 16);
    out[3] = static_cast<uint8_t>(size >> 24);
    size_t i = 0;
    while (i < size) {
        size_t run = 1;
        while (i + run < size && run < 127 && data[i + run] == data[i]) ++run;
        if (run >= 3) {
            out.push_back(static_cast<uint8_t>(0x80 | run));
            out.push_back(data[i]);
            i += run;
            continue;
        }
        // A literal up to the next run of three.
        size_t start = i, n = 0;
        while (i < size && n < 127) {
            if (i + 2 < size && data[i] == data[i + 1] && data[i] == data[i + 2]) break;
            ++i;
            ++n;
        }
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data + start, data + start + n);
    }
    return out;
}
