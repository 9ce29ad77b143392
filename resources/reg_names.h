#pragma once
// How entry names compare: significant to 15 characters; unsorted
// directories ignore the case of A-Z, sorted ones compare unsigned bytes.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

bool RegNamesEqualNoCase(const char* a, const char* b);
int RegCompareNames(const char* a, const char* b);

// A name as the lookups see it, in two words: its first 15 bytes up to the
// NUL, zero after, most significant byte first, so that comparing the words
// compares the names byte by byte (a shorter name first, as its NUL is).
// Lookups compare two words instead of looping over characters.
struct RegNameKey {
    uint64_t hi, lo;
    bool operator==(const RegNameKey&) const = default;
};

static_assert(std::endian::native == std::endian::little, "names are read as little-endian words");

inline bool RegKeyLess(const RegNameKey& a, const RegNameKey& b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }

inline int RegCompareKeys(const RegNameKey& a, const RegNameKey& b) {
    if (a.hi != b.hi) return a.hi < b.hi ? -1 : 1;
    if (a.lo != b.lo) return a.lo < b.lo ? -1 : 1;
    return 0;
}

namespace reg_names_detail {
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// The bytes before the first zero byte of a little-endian word; all when none.
inline uint64_t BeforeFirstZero(uint64_t w) {
    const uint64_t zero = (w - kOnes) & ~w & kHighs;  // the lowest bit set is exact
    return zero ? ((zero & (0 - zero)) >> 7) - 1 : ~0ull;
}

inline RegNameKey FromWords(uint64_t a, uint64_t b) {
    const uint64_t keepA = BeforeFirstZero(a);
    b = (keepA == ~0ull) ? (b & BeforeFirstZero(b & 0x00FFFFFFFFFFFFFFull)) : 0;  // byte 15 never counts
    return {__builtin_bswap64(a & keepA), __builtin_bswap64(b)};
}

// A-Z to a-z in every byte; bytes from 0x80 on (code page letters) stay.
inline uint64_t LowerWord(uint64_t w) {
    const uint64_t seven = w & ~kHighs;
    const uint64_t aboveZ = seven + (kOnes * (0x7F - 'Z'));
    const uint64_t fromA = seven + (kOnes * (0x80 - 'A'));
    const uint64_t upper = (fromA ^ aboveZ) & ~w & kHighs;
    return w | (upper >> 2);
}
}  // namespace reg_names_detail

// From an entry's 16-byte name field (which need not hold a NUL).
inline RegNameKey RegKeyOfEntry(const char* name16) {
    uint64_t a, b;
    std::memcpy(&a, name16, 8);
    std::memcpy(&b, name16 + 8, 8);
    return reg_names_detail::FromWords(a, b);
}

// From n bytes holding no NUL (a path component), cut to 15. The words are
// put together in registers from overlapping loads: bytes stored one by one
// and then loaded as a word would stall the load.
inline RegNameKey RegKeyOfSpan(const char* text, size_t n) {
    auto load8 = [](const char* p) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    };
    uint64_t a = 0, b = 0;
    if (n >= 15) {
        a = load8(text);
        b = load8(text + 7) >> 8;  // bytes 8..14
    } else if (n > 8) {
        a = load8(text);
        b = load8(text + n - 8) >> (8 * (16 - n));
    } else if (n == 8) {
        a = load8(text);
    } else if (n >= 4) {
        uint32_t x, y;
        std::memcpy(&x, text, 4);
        std::memcpy(&y, text + n - 4, 4);
        a = x | (uint64_t{y} << (8 * (n - 4)));
    } else if (n > 0) {
        a = static_cast<uint8_t>(text[0]) | (uint64_t{static_cast<uint8_t>(text[n / 2])} << (8 * (n / 2))) |
            (uint64_t{static_cast<uint8_t>(text[n - 1])} << (8 * (n - 1)));
    }
    return {__builtin_bswap64(a), __builtin_bswap64(b)};
}

// From a NUL-terminated text of any length; reads no further than its NUL.
inline RegNameKey RegKeyOfText(const char* text) { return RegKeyOfSpan(text, strnlen(text, 15)); }

// The key with A-Z lower-cased: equal folded keys are names equal but for case.
inline RegNameKey RegFoldKey(const RegNameKey& k) {
    return {reg_names_detail::LowerWord(k.hi), reg_names_detail::LowerWord(k.lo)};
}

// The name indexes of a tree (CRegistry): open addressing over (directory,
// name), a slot per child at most, the table at most two thirds full.
constexpr uint32_t kRegIndexEmpty = 0xFFFFFFFF;

inline uint64_t RegIndexHash(const RegNameKey& k, uint32_t parent) {
    uint64_t h = (k.hi ^ ((k.lo << 29) | (k.lo >> 35)) ^ (uint64_t{parent} * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull;
    return h ^ (h >> 32);
}

inline size_t RegIndexSlots(size_t entries) {
    size_t slots = 16;
    while (slots < entries + entries / 2 + 1) slots <<= 1;
    return slots;
}
