// Run-length packing over 16-bit words, little-endian.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "resources/rle.h"

namespace {

constexpr size_t kMaxRecord = 127;

uint16_t GetWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

RleResult Damaged(std::vector<uint16_t>& words, std::string what) {
    words.clear();
    return {false, std::move(what)};
}

#if defined(__SSE2__)
// The scans eight words a step: most records are a few words, so the first
// step mostly ends them, and the loop's exit is no longer a guess per word.
__m128i Eight(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The first k in [from, last) where word k equals word k + 1, else last.
size_t FirstPair(const uint8_t* le, size_t from, size_t last) {
    size_t k = from;
    for (; k + 8 <= last; k += 8) {
        const int m = _mm_movemask_epi8(_mm_cmpeq_epi16(Eight(le + 2 * k), Eight(le + 2 * k + 2)));
        if (m) return k + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(m))) / 2;
    }
    return k;
}

// The first k in [from, limit) where word at + k is not v, else limit.
size_t FirstOther(const uint8_t* le, size_t at, size_t from, size_t limit, uint16_t v) {
    const __m128i all = _mm_set1_epi16(static_cast<short>(v));
    size_t k = from;
    for (; k + 8 <= limit; k += 8) {
        const int m = ~_mm_movemask_epi8(_mm_cmpeq_epi16(Eight(le + 2 * (at + k)), all)) & 0xFFFF;
        if (m) return k + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(m))) / 2;
    }
    return k;
}
// Most literals are a few words: eight are copied at once where the data
// has them (the room's slack takes what lies past the literal), which
// spares memcpy's choice by length.
void CopyWords(uint8_t* to, const uint8_t* from, size_t count, size_t left) {
    if (count <= 8 && left >= 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), Eight(from));
    else
        std::memcpy(to, from, 2 * count);
}
#else
void CopyWords(uint8_t* to, const uint8_t* from, size_t count, size_t) { std::memcpy(to, from, 2 * count); }
size_t FirstPair(const uint8_t*, size_t from, size_t) { return from; }
size_t FirstOther(const uint8_t*, size_t, size_t from, size_t, uint16_t) { return from; }
#endif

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
            size_t k = FirstOther(le, i, 2, limit, v);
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
        size_t k = FirstPair(le, i, last);
        while (k < last && word(k) != word(k + 1)) ++k;
        const size_t take = k < last ? k - i : last == n - 1 ? n - i : kMaxRecord - 1;
        *o++ = static_cast<uint8_t>(take);
        CopyWords(o, le + 2 * i, take, n - i);
        o += 2 * take;
        i += take;
    }
    return static_cast<size_t>(o - out);
}

std::vector<uint8_t> PackRleWords(const uint16_t* w, size_t n) {
    // Written through a pointer into room for the worst case, left
    // untouched where the packing does not reach.
    const std::unique_ptr<uint8_t[]> room(new uint8_t[PackedRleWordsRoom(n)]);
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
