#pragma once
// Numbers given to pointers, for the writing of a save: every object and
// class it meets gets one, and thousands are met, so the table is open
// addressing in one block rather than a node per entry.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class PointerNumbers {
public:
    // The number given to p; 0 when it has none.
    uint32_t Find(const void* p) const;
    // Gives p (not null, without a number) the nonzero number.
    void Add(const void* p, uint32_t number);
    // The number of p, giving it `number` when it had none.
    uint32_t FindOrAdd(const void* p, uint32_t number);
    // Forgets every number and keeps the room: the next save meets as many.
    void Clear();
    size_t Count() const { return count_; }

private:
    struct Entry {
        const void* p;
        uint32_t number;
    };
    size_t Slot(const void* p) const {
        // Objects are aligned: the low bits say nothing; the multiply spreads the rest.
        const uint64_t h = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) >> 3) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> 32) & (entries_.size() - 1);
    }
    void Grow();

    std::vector<Entry> entries_;  // a power of two long, at most half full
    size_t count_ = 0;
};

}  // namespace platform
