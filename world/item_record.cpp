// The one reader of packed item records: every field is checked against the
// bytes left before it is read.
#include <string>

#include "world/item_record.h"

namespace {

// Returning 0 lets Read refuse in a single statement. Success can't be mistaken for it, because
// the head alone takes three bytes.
size_t Refuse(std::string* error, const std::string& what) {
    if (error) *error = what;
    return 0;
}

}  // namespace

size_t ItemPackedRecord::Read(const uint8_t* bytes, size_t n, bool withShelf, ItemPackedRecord& out,
                              std::string* error) {
    // Cleared first so that a reused out keeps nothing of an earlier record. After a refusal it
    // still holds the fields read up to that point.
    out = ItemPackedRecord{};
    if (n < kHeadSize) return Refuse(error, "item record: head cut short");
    out.identity = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    out.flags = bytes[2];
    out.changed = (out.flags & kChanged) != 0;
    size_t at = kHeadSize;
    // Bit 7 is tested first, so bit 5 then belongs to the count: flags 0xA3 give 0x23, a count of
    // 35.
    if (out.flags & kShortForm) {
        out.count = out.flags & kCountMask;
    } else if (out.flags & kMagicForm) {
        if (n - at < 4) return Refuse(error, "item record: price cut short");
        out.price = static_cast<int32_t>(static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
                                         static_cast<uint32_t>(bytes[at + 2]) << 16 |
                                         static_cast<uint32_t>(bytes[at + 3]) << 24);
        at += 4;
        out.magic = true;
        out.count = 1;
        const int pairs = out.flags & kPairMask;
        // This one check covers the whole list, so the loop reads without further tests. The mask
        // caps pairs at 15, the size of modifiers.
        if (n - at < 2u * pairs) return Refuse(error, "item record: " + std::to_string(pairs) + " pairs cut short");
        for (int i = 0; i < pairs; ++i) {
            Modifier& m = out.modifiers[out.modifierCount++];
            m.code = bytes[at];
            m.value = bytes[at + 1];
            at += 2;
            // The second pair uses up one of the pairs but adds no modifier: three pairs with
            // codes 41, 50 and 7 give two modifiers.
            if (TakesSecondPair(m.code)) {
                if (++i >= pairs) return Refuse(error, "item record: code " + std::to_string(m.code) + " lacks its second pair");
                m.second = bytes[at + 1];
                at += 2;
            }
        }
    } else {
        if (n - at < 2) return Refuse(error, "item record: count cut short");
        out.count = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
        at += 2;
    }
    if (withShelf) {
        if (n - at < 1) return Refuse(error, "item record: shelf byte missing");
        out.shelf = bytes[at++];
    }
    return at;
}
