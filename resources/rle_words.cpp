// Run-length packing over 16-bit words, little-endian.
#include <algorithm>
#include <bit>
#include <cstring>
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

size_t PackRleWordsInto(const uint8_t* le, size_t n, uint8_t* out) {
    // Words are only compared, so they are loaded in the machine's order;
    // a literal is copied as the bytes it was given.
    const auto word = [le](size_t i) {
        uint16_t v;
        std::memcpy(&v, le + 2 * i, 2);
        return v;
    };
    uint8_t* o = out;
    for (int b = 0; b < 4; ++b) *o++ = static_cast<uint8_t>(static_cast<uint64_t>(n) >> (8 * b));
    size_t i = 0;
    while (i < n) {
        if (i + 1 < n && word(i + 1) == word(i)) {
            const size_t limit = std::min(kMaxRecord, n - i);
            const uint16_t v = word(i);
            size_t k = 2;
            while (k < limit && word(i + k) == v) ++k;
            *o++ = static_cast<uint8_t>(0x80 | k);
            *o++ = le[2 * i];
            *o++ = le[2 * i + 1];
            i += k;
            continue;
        }
        // A literal stops before a word that begins a run; only the last
        // literal of the data may take all 127.
        const size_t last = std::min(i + kMaxRecord - 1, n - 1);
        size_t k = i;
        while (k < last && word(k) != word(k + 1)) ++k;
        const size_t take = k < last ? k - i : last == n - 1 ? n - i : kMaxRecord - 1;
        *o++ = static_cast<uint8_t>(take);
        std::memcpy(o, le + 2 * i, 2 * take);
        o += 2 * take;
        i += take;
    }
    return static_cast<size_t>(o - out);
}

std::vector<uint8_t> PackRleWords(const uint16_t* w, size_t n) {
    // Written through a pointer into room for the worst case, left
    // untouched where the packing does not reach.
    const std::unique_ptr<uint8_t[]> room(new uint8_t[PackedRleWordsBound(n)]);
    size_t size = 0;
    if constexpr (std::endian::native == std::endian::little) {
        size = PackRleWordsInto(reinterpret_cast<const uint8_t*>(w), n, room.get());
    } else {
        std::vector<uint8_t> le(2 * n);
        for (size_t i = 0; i < n; ++i) le[2 * i] = static_cast<uint8_t>(w[i]), le[2 * i + 1] = static_cast<uint8_t>(w[i] >> 8);
        size = PackRleWordsInto(le.data(), n, room.get());
    }
    return std::vector<uint8_t>(room.get(), room.get() + size);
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
