#pragma once
// The view's objects by 16-bit id: an ordered map (walks go in id order,
// which drawing and saves rely on) with a flat index beside it, so that a
// report finds its object without a tree search. The index points at the
// map's own entries, so an assignment through operator[] is seen at once;
// every insertion and erasure goes through this class, which keeps the two
// in step.
#include <array>
#include <cstdint>
#include <map>
#include <memory>

class CGameObject;

class ObjectMap {
public:
    using Map = std::map<uint16_t, CGameObject*>;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;
    using value_type = Map::value_type;

    ObjectMap() = default;
    ObjectMap(const ObjectMap&) = delete;
    ObjectMap& operator=(const ObjectMap&) = delete;

    // The object of an id, null when there is none.
    CGameObject* Find(uint16_t id) const {
        const value_type* entry = Entry(id);
        return entry ? entry->second : nullptr;
    }

    CGameObject*& operator[](uint16_t id) {
        auto [it, inserted] = map_.try_emplace(id, nullptr);
        if (inserted) Slot(id) = &*it;
        return it->second;
    }
    iterator erase(iterator it) {
        Slot(it->first) = nullptr;
        return map_.erase(it);
    }
    size_t erase(uint16_t id) {
        auto it = map_.find(id);
        if (it == map_.end()) return 0;
        erase(it);
        return 1;
    }
    void clear() {
        map_.clear();
        for (auto& page : pages_) page.reset();
    }
    // Hands every entry over to `other` and takes its entries.
    void swap(Map& other) {
        map_.swap(other);
        for (auto& page : pages_) page.reset();
        for (value_type& entry : map_) Slot(entry.first) = &entry;
    }

    CGameObject* at(uint16_t id) const { return map_.at(id); }
    iterator find(uint16_t id) { return map_.find(id); }
    const_iterator find(uint16_t id) const { return map_.find(id); }
    size_t count(uint16_t id) const { return Entry(id) ? 1 : 0; }
    iterator begin() { return map_.begin(); }
    iterator end() { return map_.end(); }
    const_iterator begin() const { return map_.begin(); }
    const_iterator end() const { return map_.end(); }
    size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }

private:
    using Page = std::array<value_type*, 256>;
    const value_type* Entry(uint16_t id) const {
        const Page* page = pages_[id >> 8].get();
        return page ? (*page)[id & 0xFF] : nullptr;
    }
    value_type*& Slot(uint16_t id) {
        auto& page = pages_[id >> 8];
        if (!page) page = std::make_unique<Page>(Page{});
        return (*page)[id & 0xFF];
    }

    Map map_;
    std::array<std::unique_ptr<Page>, 256> pages_{};
};
