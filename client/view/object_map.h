#pragma once
// The view's objects by 16-bit id: an ordered map (walks go in id order,
// which drawing and saves rely on) with a flat index beside it, so that a
// report finds its object, and its class, without a tree search or a look
// into the object. Every insertion, assignment and erasure goes through
// this class, which keeps the two in step.
#include <array>
#include <cstdint>
#include <map>
#include <memory>

class CGameObject;
struct CRuntimeClass;

class ObjectMap {
public:
    using Map = std::map<uint16_t, CGameObject*>;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;
    using value_type = Map::value_type;

    // An entry as operator[] hands it out: assigning through it updates
    // the index too.
    class Ref {
    public:
        Ref& operator=(CGameObject* object) {
            map_->Assign(*entry_, object);
            return *this;
        }
        Ref& operator=(const Ref& other) { return *this = other.entry_->second; }
        operator CGameObject*() const { return entry_->second; }
        CGameObject* operator->() const { return entry_->second; }
        CGameObject& operator*() const { return *entry_->second; }

    private:
        friend class ObjectMap;
        Ref(ObjectMap* map, value_type* entry) : map_(map), entry_(entry) {}
        ObjectMap* map_;
        value_type* entry_;
    };

    // What the index knows of an id; the class is the object's own, taken
    // when it was stored.
    struct Found {
        CGameObject* object = nullptr;
        const CRuntimeClass* cls = nullptr;
    };

    ObjectMap() = default;
    ObjectMap(const ObjectMap&) = delete;
    ObjectMap& operator=(const ObjectMap&) = delete;

    // The object of an id, null when there is none.
    CGameObject* Find(uint16_t id) const { return Lookup(id).object; }
    Found Lookup(uint16_t id) const {
        const Slot* slot = SlotOf(id);
        return slot ? Found{slot->object, slot->cls} : Found{};
    }

    Ref operator[](uint16_t id) {
        auto [it, inserted] = map_.try_emplace(id, nullptr);
        if (inserted) MakeSlot(id) = Slot{nullptr, nullptr, &*it};
        return Ref(this, &*it);
    }
    iterator erase(iterator it) {
        MakeSlot(it->first) = Slot{};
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
    void swap(Map& other);

    CGameObject* at(uint16_t id) const { return map_.at(id); }
    iterator find(uint16_t id) { return map_.find(id); }
    const_iterator find(uint16_t id) const { return map_.find(id); }
    size_t count(uint16_t id) const {
        const Slot* slot = SlotOf(id);
        return slot && slot->entry ? 1 : 0;
    }
    iterator begin() { return map_.begin(); }
    iterator end() { return map_.end(); }
    const_iterator begin() const { return map_.begin(); }
    const_iterator end() const { return map_.end(); }
    size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }

private:
    struct Slot {
        CGameObject* object = nullptr;
        const CRuntimeClass* cls = nullptr;
        value_type* entry = nullptr;  // null: no entry of this id
    };
    using Page = std::array<Slot, 256>;

    void Assign(value_type& entry, CGameObject* object);
    const Slot* SlotOf(uint16_t id) const {
        const Page* page = pages_[id >> 8].get();
        return page ? &(*page)[id & 0xFF] : nullptr;
    }
    Slot& MakeSlot(uint16_t id) {
        auto& page = pages_[id >> 8];
        if (!page) page = std::make_unique<Page>();
        return (*page)[id & 0xFF];
    }

    Map map_;
    std::array<std::unique_ptr<Page>, 256> pages_{};
};
