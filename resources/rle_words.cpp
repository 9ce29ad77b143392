// Run-length packing over 16-bit words, little-endian.
#include <algorithm>
#include <memory>
#include <string>

#include "resources/rle.h"

namespace {

constexpr size_t kMaxRecord = 127;

uint16_t GetWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

RleResult Damaged(std::vector<uint16_t>& words, std::string what) {
    words.clear();
    return {false, std::move(what)};
}

}  // namespace

std::vector<uint8_t> PackRleWords(const uint16_t* w, size_t n) {
    // Written through a pointer into room for the worst case, left
    // untouched where the packing does not reach: a save image is megabytes
    // that pack to a tenth.
    const size_t bound = 4 + 2 * n + (n + 125) / 126;
    const std::unique_ptr<uint8_t[]> room(new uint8_t[bound]);
    uint8_t* o = room.get();
    const auto put = [&o](uint16_t v) {
        *o++ = static_cast<uint8_t>(v & 0xFF);
        *o++ = static_cast<uint8_t>(v >> 8);
    };
    for (int b = 0; b < 4; ++b) *o++ = static_cast<uint8_t>(static_cast<uint64_t>(n) >> (8 * b));
    size_t i = 0;
    while (i < n) {
        if (i + 1 < n && w[i + 1] == w[i]) {
            const size_t limit = std::min(kMaxRecord, n - i);
            size_t k = 2;
            while (k < limit && w[i + k] == w[i]) ++k;
            *o++ = static_cast<uint8_t>(0x80 | k);
            put(w[i]);
            i += k;
            continue;
        }
        // A literal stops before a word that begins a run; only the last
        // literal of the data may take all 127.
        size_t take = 0;
        for (size_t j = 1;; ++j) {
            const size_t k = i + j - 1;
            if (k == n - 1) {
                take = j;
                break;
            }
            if (w[k] == w[k + 1]) {
                take = j - 1;
                break;
            }
            if (j == kMaxRecord) {
                take = kMaxRecord - 1;
                break;
            }
        }
        *o++ = static_cast<uint8_t>(take);
        for (size_t t = 0; t < take; ++t) put(w[i + t]);
        i += take;
    }
    return std::vector<uint8_t>(room.get(), o);
}

RleResult UnpackRleWords(const uint8_t* block, size_t length, std::vector<uint16_t>& words, uint32_t maxWords) {
    if (length < 4) return Damaged(words, "packed block: " + std::to_string(length) + " bytes, no word count");
    const uint32_t n = static_cast<uint32_t>(block[0]) | static_cast<uint32_t>(block[1]) << 8 |
                       static_cast<uint32_t>(block[2]) << 16 | static_cast<uint32_t>(block[3]) << 24;
    if (n > maxWords)
        return Damaged(words, "packed block: " + std::to_string(n) + " words, above " + std::to_string(maxWords));
    words.assign(n, 0);
    size_t r = 4, w = 0;
    while (r < length) {
        const uint8_t control = block[r];
        const size_t k = control & 0x7F;
        if (control & 0x80) {
            if (length - r < 3) return Damaged(words, "packed block: run cut at byte " + std::to_string(r));
            if (k > n - w) return Damaged(words, "packed block: more than " + std::to_string(n) + " words");
            const uint16_t v = GetWord(block + r + 1);
            for (size_t t = 0; t < k; ++t) words[w++] = v;
            r += 3;
        } else {
            if ((length - r - 1) / 2 < k)
                return Damaged(words, "packed block: literal cut at byte " + std::to_string(r));
            if (k > n - w) return Damaged(words, "packed block: more than " + std::to_string(n) + " words");
            for (size_t t = 0; t < k; ++t) words[w++] = GetWord(block + r + 1 + 2 * t);
            r += 1 + 2 * k;
        }
    }
    if (w != n)
        return Damaged(words, "packed block: " + std::to_string(w) + " words of " + std::to_string(n));
    return {true, {}};
}
