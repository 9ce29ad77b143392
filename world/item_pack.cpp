// Item::PackInto: the byte record of an item for reports, shop lists and the
// hero file. The layout is ItemPackedRecord's (world/item_record.h).
#include <cstring>
#include <string>

#include "services/server_services.h"
#include "world/effect.h"
#include "world/item.h"
#include "world/item_record.h"

namespace {

using Record = ItemPackedRecord;

// Pairs an effect takes; the price effect travels in the price field.
int PairsOf(const Effect& e) {
    // Zero pairs also means the price effect never counts towards the limit.
    if (e.code == kEffectPrice) return 0;
    return Record::TakesSecondPair(e.code) ? 2 : 1;
}

bool MagicForm(const Item& item) {
    // A count of 0 rules out the magic form, which has no field for the count, so the plain form
    // can record the zero.
    return !item.effects.IsEmpty() && item.kind != Item::kPotion && item.kind != Item::kScroll && item.count != 0;
}

// Pairs written: effects that would pass the 15 pairs are left out whole.
int PairsWritten(const Item& item, int* leftOut) {
    int n = 0, dropped = 0;
    EffectSetIterator it;
    for (const Effect* e = it.First(&item.effects); e; e = it.Next()) {
        const int k = PairsOf(*e);
        // Skipping goes on with the next effect: after 14 pairs a two-pair effect is dropped, yet
        // a later single pair still fits.
        if (n + k > Record::kMaxPairs) {
            ++dropped;
            continue;
        }
        n += k;
    }
    if (leftOut) *leftOut = dropped;
    return n;
}

}  // namespace

// Must choose the form and the effects exactly as PackInto does, which checks the space once
// against this size and then writes unchecked.
size_t Item::PackedSize(bool withShelf) const {
    size_t size = Record::kHeadSize;
    if (MagicForm(*this))
        size += 4 + 2 * static_cast<size_t>(PairsWritten(*this, nullptr));
    else if (count >= Record::kShortCountLimit)
        size += 2;
    return size + (withShelf ? 1 : 0);
}

bool Item::PackInto(uint8_t* area, size_t capacity, uint16_t& used, bool withShelf) {
    const size_t size = PackedSize(withShelf);
    // Testing used first keeps the subtraction from wrapping; the last test keeps the new total
    // within the 16-bit counter. A refusal leaves the changed mark set for a later attempt.
    if (used > capacity || size > capacity - used || used + size > 0xFFFF) return false;
    uint8_t* p = area + used;
    p[0] = static_cast<uint8_t>(identity & 0xFF);
    p[1] = static_cast<uint8_t>(identity >> 8);
    uint8_t flags = 0;
    size_t at = Record::kHeadSize;
    if (MagicForm(*this)) {
        flags = Record::kMagicForm;
        const uint32_t price = static_cast<uint32_t>(value);
        // Lowest byte first: a price of 1000 is written as E8 03 00 00.
        for (int b = 0; b < 4; ++b) p[at++] = static_cast<uint8_t>(price >> (8 * b));
        int n = 0, leftOut = 0;
        EffectSetIterator it;
        for (const Effect* e = it.First(&effects); e; e = it.Next()) {
            const int k = PairsOf(*e);
            if (k == 0) continue;
            if (n + k > Record::kMaxPairs) {
                ++leftOut;
                continue;
            }
            p[at++] = e->code;
            p[at++] = static_cast<uint8_t>(e->amount & 0xFF);
            // A cast spell uses its second pair for the remaining charges, not for the high byte
            // of its amount.
            if (e->code == Record::kCastSpellCode) {
                flags |= Record::kHasCastSpell;
                p[at++] = Record::kChargesCode;
                p[at++] = static_cast<uint8_t>(e->GetRemaining() & 0xFF);
            } else if (k == 2) {
                // The code is repeated with the high byte: an amount of 300 goes out as 44, then
                // 1.
                p[at++] = e->code;
                p[at++] = static_cast<uint8_t>((e->amount >> 8) & 0xFF);
            }
            n += k;
        }
        flags |= static_cast<uint8_t>(n & Record::kPairMask);
        if (leftOut)
            ServerLogString("Item " + std::to_string(identity) + " packed without " + std::to_string(leftOut) +
                            " effects beyond 15 pairs");
    } else if (count < Record::kShortCountLimit) {
        // A small count shares the flag byte and needs no bytes of its own.
        flags = static_cast<uint8_t>(Record::kShortForm | count);
    } else {
        p[at++] = static_cast<uint8_t>(count & 0xFF);
        p[at++] = static_cast<uint8_t>(count >> 8);
    }
    if (fileNumber) {
        flags |= Record::kChanged;
        fileNumber = 0;
    }
    // The flags go in last because the form, the pair count and the changed mark are known only
    // now.
    p[2] = flags;
    if (withShelf) p[at++] = shelf;
    used = static_cast<uint16_t>(used + at);
    return true;
}
