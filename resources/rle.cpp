#include "resources/rle.h"

#include <cstring>

namespace {
// Sixteen bytes moved by one load or store; GCC and Clang give this type the
// target's vector registers (or pairs of words where it has none).
typedef uint8_t Chunk __attribute__((vector_size(16)));
constexpr size_t kChunk = sizeof(Chunk);
// A record gives at most 127 bytes: whole chunks cover them in 128.
constexpr size_t kReach = 128;

inline Chunk LoadChunk(const uint8_t* p) {
    Chunk c;
    std::memcpy(&c, p, kChunk);
    return c;
}
inline void StoreChunk(uint8_t* p, Chunk c) { std::memcpy(p, &c, kChunk); }
// Four chunks written out: the compiler leaves a loop of four as a loop.
inline void Copy64(uint8_t* to, const uint8_t* from) {
    StoreChunk(to, LoadChunk(from));
    StoreChunk(to + kChunk, LoadChunk(from + kChunk));
    StoreChunk(to + 2 * kChunk, LoadChunk(from + 2 * kChunk));
    StoreChunk(to + 3 * kChunk, LoadChunk(from + 3 * kChunk));
}
inline void Fill64(uint8_t* to, Chunk v) {
    StoreChunk(to, v);
    StoreChunk(to + kChunk, v);
    StoreChunk(to + 2 * kChunk, v);
    StoreChunk(to + 3 * kChunk, v);
}

// Exact moves for the records near the ends, kept inline: a library call per
// record costs more than the few bytes it moves. Short pieces are two
// overlapping words.
template <class Word>
inline void CopyWords(uint8_t* to, const uint8_t* from, size_t n) {
    Word a, b;
    std::memcpy(&a, from, sizeof a);
    std::memcpy(&b, from + n - sizeof b, sizeof b);
    std::memcpy(to, &a, sizeof a);
    std::memcpy(to + n - sizeof b, &b, sizeof b);
}
inline void CopyExact(uint8_t* to, const uint8_t* from, size_t n) {
    if (n >= kChunk) {
        for (size_t k = 0; k + kChunk < n; k += kChunk) StoreChunk(to + k, LoadChunk(from + k));
        StoreChunk(to + n - kChunk, LoadChunk(from + n - kChunk));
    } else if (n >= 8) {
        CopyWords<uint64_t>(to, from, n);
    } else if (n >= 4) {
        CopyWords<uint32_t>(to, from, n);
    } else {
        for (size_t k = 0; k < n; ++k) to[k] = from[k];
    }
}
inline void FillExact(uint8_t* to, uint8_t value, size_t n) {
    if (n >= kChunk) {
        const Chunk v = Chunk{} + value;
        for (size_t k = 0; k + kChunk < n; k += kChunk) StoreChunk(to + k, v);
        StoreChunk(to + n - kChunk, v);
    } else if (n >= 8) {
        const uint64_t v = value * 0x0101010101010101ull;
        std::memcpy(to, &v, 8);
        std::memcpy(to + n - 8, &v, 8);
    } else {
        for (size_t k = 0; k < n; ++k) to[k] = value;
    }
}

// Far from both ends, where whole chunks may be read past a literal and
// written past a record's bytes (the next record writes over the excess):
// no bounds to check and no call per record. A fixed 64 bytes and a second 64
// for long records keep the branches few; a loop over n mispredicts its
// exit on nearly every record.
inline void UnpackFar(const uint8_t* stream, size_t streamLength, uint8_t* out, size_t size, size_t& r, size_t& w) {
    if (size < kReach || streamLength < kReach + 1) return;
    const size_t lastW = size - kReach, lastR = streamLength - kReach - 1;
    while (w <= lastW && r <= lastR) {
        const uint8_t control = stream[r];
        const size_t n = control & 0x7F;
        uint8_t* to = out + w;
        if (control & 0x80) {
            const Chunk v = Chunk{} + stream[r + 1];
            Fill64(to, v);
            if (n > 64) Fill64(to + 64, v);
            r += 2;
        } else {
            const uint8_t* from = stream + r + 1;
            Copy64(to, from);
            if (n > 64) Copy64(to + 64, from + 64);
            r += n + 1;
        }
        w += n;
    }
}
}  // namespace

RleResult UnpackRle(const uint8_t* stream, size_t streamLength, std::vector<uint8_t>& out, uint32_t maxSize) {
    if (streamLength < 4) {
        out.clear();
        return {false, "stream shorter than its size header"};
    }
    uint32_t size = stream[0] | (stream[1] << 8) | (stream[2] << 16) | (static_cast<uint32_t>(stream[3]) << 24);
    if (size > maxSize) {
        out.clear();
        return {false, "unpacked size " + std::to_string(size) + " is too large"};
    }
    // Every byte is written below or zeroed on damage: a reused buffer needs
    // no clearing first.
    out.resize(size);
    uint8_t* o = out.data();
    size_t w = 0, r = 4;
    UnpackFar(stream, streamLength, o, size, r, w);

    std::string error;
    while (r < streamLength) {
        uint8_t control = stream[r];
        size_t n = control & 0x7F;
        if (control & 0x80) {
            if (r + 1 >= streamLength) {
                error = "run cut at offset " + std::to_string(r);
                break;
            }
            if (n > size - w) {
                error = "run past the unpacked size at offset " + std::to_string(r);
                break;
            }
            FillExact(o + w, stream[r + 1], n);
            r += 2;
        } else {
            if (n > streamLength - r - 1) {
                error = "literal cut at offset " + std::to_string(r);
                break;
            }
            if (n > size - w) {
                error = "literal past the unpacked size at offset " + std::to_string(r);
                break;
            }
            CopyExact(o + w, stream + r + 1, n);
            r += n + 1;
        }
        w += n;
    }
    if (error.empty() && w != size)
        error = "stream gives " + std::to_string(w) + " of " + std::to_string(size) + " bytes";
    if (error.empty()) return {true, {}};
    // The bytes after the damage: what the chunks wrote past it, or what the
    // buffer held before.
    if (w < size) std::memset(o + w, 0, size - w);
    return {false, error};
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
