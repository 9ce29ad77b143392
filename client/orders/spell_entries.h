#pragma once
// The 24 spell-bar entries and the spell ids they stand for.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

inline constexpr int kSpellEntries = 24;

inline constexpr std::array<uint8_t, kSpellEntries> kSpellIdOfEntry = {
    1, 2, 3, 4, 24, 20, 21, 26, 13, 12, 11, 10, 5, 6, 7, 8, 25, 22, 23, 27, 19, 18, 17, 16};

// The entry bit of a spell id (0..31); 0 for ids that no entry names.
inline constexpr std::array<uint32_t, 32> kEntryBitOfSpell = [] {
    std::array<uint32_t, 32> bits{};
    for (int i = 0; i < kSpellEntries; ++i) bits[kSpellIdOfEntry[i]] = 1u << i;
    return bits;
}();

inline uint32_t EntryBitOfSpell(int spellId) {
    return spellId >= 0 && spellId < 32 ? kEntryBitOfSpell[static_cast<size_t>(spellId)] : 0;
}

// The entry that casts the spell id, -1 for ids that no entry names.
inline int EntryOfSpell(int spellId) {
    const uint32_t bit = EntryBitOfSpell(spellId);
    return bit ? std::countr_zero(bit) : -1;
}
