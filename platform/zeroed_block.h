#pragma once
// A block of zeroed elements from calloc. The fresh pages the system hands
// out are zero already, so a large block is neither cleared twice nor
// touched before it is used: the first touch of each page is a fault, and
// those were much of start-up.
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace platform {

template <class T>
class ZeroedBlock {
    static_assert(std::is_trivially_copyable_v<T>, "calloc's zero bytes are the element's zero");

public:
    explicit ZeroedBlock(size_t count)
        : items_(static_cast<T*>(std::calloc(count ? count : 1, sizeof(T)))), count_(count) {
        if (!items_) throw std::bad_alloc();
    }
    T* data() const { return items_.get(); }
    T& operator[](size_t i) const { return items_[i]; }
    size_t size() const { return count_; }

private:
    struct Free {
        void operator()(T* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<T[], Free> items_;
    size_t count_;
};

}  // namespace platform
