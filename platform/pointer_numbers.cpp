/*
 * Maps pointers to numbers by hashing into a power-of-two table and stepping to the next slot on a
 * collision; a null pointer marks a free slot.
 */
#include "platform/pointer_numbers.h"

#include <algorithm>
#include <utility>

namespace platform {

uint32_t PointerNumbers::Find(const void* p) const {
    if (entries_.empty() || !p) return 0;
    const size_t mask = entries_.size() - 1;
    // The table is at most half full, so a probe reaches the pointer or a free slot and the loop
    // ends.
    for (size_t i = Slot(p);; i = (i + 1) & mask) {
        if (entries_[i].p == p) return entries_[i].number;
        if (!entries_[i].p) return 0;
    }
}

uint32_t PointerNumbers::FindOrAdd(const void* p, uint32_t number) {
    // Grows before passing half: with 256 slots, the 129th pointer gives 2 * 129 = 258 and doubles
    // the table.
    if (2 * (count_ + 1) > entries_.size()) Grow();
    const size_t mask = entries_.size() - 1;
    for (size_t i = Slot(p);; i = (i + 1) & mask) {
        Entry& e = entries_[i];
        if (e.p == p) return e.number;
        if (!e.p) {
            e = {p, number};
            ++count_;
            return number;
        }
    }
}

void PointerNumbers::Add(const void* p, uint32_t number) { FindOrAdd(p, number); }

void PointerNumbers::Grow() {
    const std::vector<Entry> old =
        std::exchange(entries_, std::vector<Entry>(std::max<size_t>(256, 2 * entries_.size()), Entry{nullptr, 0}));
    const size_t mask = entries_.size() - 1;
    for (const Entry& e : old) {
        if (!e.p) continue;
        size_t i = Slot(e.p);
        while (entries_[i].p) i = (i + 1) & mask;
        entries_[i] = e;
    }
}

void PointerNumbers::Clear() {
    std::fill(entries_.begin(), entries_.end(), Entry{nullptr, 0});
    count_ = 0;
}

}  // namespace platform
