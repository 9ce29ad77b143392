#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// One item as bytes, wherever an item leaves the server: in item-list,
// equipment and shop reports, in the hero file and in the client's item
// messages. Little-endian, no padding: identity (16-bit), flags, then
//   short form (flags bit 7): the count in flags bits 0-5, nothing more;
//   magic form (bit 5): a signed 32-bit price and (flags & 0x0F) pairs of
//     (code, value) bytes;
//   count form (neither): an unsigned 16-bit count;
// and a shelf byte when the enclosing message says so. Item::PackInto is
// the one writer; Read is the one reader.
struct ItemPackedRecord {
    static constexpr size_t kHeadSize = 3;
    static constexpr uint8_t kShortForm = 0x80;
    static constexpr uint8_t kChanged = 0x40;
    static constexpr uint8_t kMagicForm = 0x20;
    static constexpr uint8_t kHasCastSpell = 0x10;
    static constexpr uint8_t kPairMask = 0x0F;
    static constexpr uint8_t kCountMask = 0x3F;
    static constexpr int kMaxPairs = 15;
    static constexpr int kShortCountLimit = 64;
    static constexpr size_t kMaxSize = kHeadSize + 4 + 2 * kMaxPairs + 1;
    // Codes whose value takes a second pair: castspell (charges in the
    // second pair's value, written with code 50) and the elemental damages.
    static constexpr uint8_t kCastSpellCode = 41;
    static constexpr uint8_t kChargesCode = 50;
    static constexpr uint8_t kFirstElementDamage = 44;
    static constexpr uint8_t kLastElementDamage = 48;
    static bool TakesSecondPair(uint8_t code) {
        return code == kCastSpellCode || (code >= kFirstElementDamage && code <= kLastElementDamage);
    }

    // One modifier as the record carries it: second is the charges of a
    // castspell or the second byte of a damage value, else 0.
    struct Modifier {
        uint8_t code = 0;
        uint8_t value = 0;
        uint8_t second = 0;
    };

    // Decodes one record at the start of bytes. Returns the bytes taken, or
    // 0 when the record does not fit in n or a pair that needs a second pair
    // ends the list; then error (when given) says which.
    static size_t Read(const uint8_t* bytes, size_t n, bool withShelf, ItemPackedRecord& out,
                       std::string* error = nullptr);

    uint16_t identity = 0;
    uint8_t flags = 0;
    uint16_t count = 0;
    int32_t price = 0;
    bool changed = false;
    bool magic = false;
    uint8_t shelf = 0;
    int modifierCount = 0;
    std::array<Modifier, kMaxPairs> modifiers{};
};
