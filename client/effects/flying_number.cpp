/*
 * Keeps short-lived numbers that drift up from a game object and draws them on the back buffer. A
 * list holds the numbers in order of arrival and owns them, while a hash table from target to that
 * target's list positions makes merging and removal by target quick. Both must change together,
 * which Append, Erase, RemoveTarget and Clear see to. StepAll only moves numbers; expired ones are
 * deleted by DrawAll.
 */
#include "client/effects/flying_number.h"

#include <algorithm>
#include <charconv>

#include "client/objects/game_object.h"
#include "media/font.h"
#include "media/unit_registry.h"
#include "media/video.h"
#include "platform/clock.h"
#include "worldmap/cplayer.h"

// Stamped on each number at construction; Merge joins numbers with the same target and stamp.
uint32_t g_currentSegment = 0;

CFlyingNumber::CFlyingNumber(int v, const uint16_t* table, int left, int ox, int oy, CGameObject* t)
    : CFlyingNumber(v, table, left, ox, oy, t, platform::TimeMs()) {}

CFlyingNumber::CFlyingNumber(int v, const uint16_t* table, int left, int ox, int oy, CGameObject* t,
                             uint32_t createdAt)
    : value(v),
      colours(table),
      offsetX(ox),
      offsetY(oy),
      created(createdAt),
      leftward(left),
      target(t),
      segment(g_currentSegment) {
    SetText();
    // Without a table the owner's colour picks one; no target, no owner or a colour out of range
    // falls back to entry 0.
    if (!colours) {
        const int c = t && t->owner ? t->owner->colour : 0;
        colours = g_playerTextColours[c >= 0 && c < kSidePalettes ? c : 0];
    }
}

void CFlyingNumber::SetText() {
    char digits[16];
    // to_chars writes no terminating zero, so the text is taken by its end pointer.
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.assign(digits, end);
}

void CFlyingNumber::Step() {
    offsetX += leftward ? -1 : 1;
    offsetY -= 2;
}

int CFlyingNumber::Draw() {
    // Age is tested first, so a number that can't be shown still expires. The 1 returned below for
    // a hidden one keeps it in the list.
    if (platform::TimeMs() - created > kLifetimeMs) return 0;
    if (!target || target->fogState != 0 || !g_font2) return 1;
    g_font2->DrawShadowed(target->centrePixelX + offsetX, target->centrePixelY + offsetY - target->altitude,
                          text.c_str(), 0, colours, 1);
    return 1;
}

CFlyingNumberList::List::Entry* CFlyingNumberList::List::Find(const CGameObject* target) {
    // Also covers the empty table, whose size - 1 would not be a usable mask.
    if (targets_ == 0) return nullptr;
    const size_t mask = entries_.size() - 1;
    for (size_t i = Home(target);; i = (i + 1) & mask) {
        Entry& e = entries_[i];
        if (!e.used) return nullptr;
        if (e.target == target) return &e;
    }
}

CFlyingNumberList::List::Entry& CFlyingNumberList::List::Insert(const CGameObject* target) {
    if (Entry* e = Find(target)) return *e;
    // Keeps the table at most half full, so probing always meets a free slot. With 16 slots the
    // ninth target doubles it. Growing moves entries, so earlier Entry pointers become invalid.
    if ((targets_ + 1) * 2 > entries_.size()) Grow();
    const size_t mask = entries_.size() - 1;
    size_t i = Home(target);
    while (entries_[i].used) i = (i + 1) & mask;
    entries_[i].used = true;
    entries_[i].target = target;
    ++targets_;
    return entries_[i];
}

void CFlyingNumberList::List::Grow() {
    // Sizes start at 16 and double, staying powers of two as the mask requires.
    std::vector<Entry> old(std::max<size_t>(16, entries_.size() * 2));
    old.swap(entries_);
    const size_t mask = entries_.size() - 1;
    for (Entry& e : old) {
        if (!e.used) continue;
        size_t i = Home(e.target);
        while (entries_[i].used) i = (i + 1) & mask;
        entries_[i] = std::move(e);
    }
}

// Later entries of the probe run move back into the hole, so that no
// search stops early at it.
void CFlyingNumberList::List::Remove(Entry& entry) {
    const size_t mask = entries_.size() - 1;
    size_t hole = static_cast<size_t>(&entry - entries_.data());
    for (size_t j = (hole + 1) & mask; entries_[j].used; j = (j + 1) & mask) {
        const size_t home = Home(entries_[j].target);
        // An entry may move only if its home isn't past the hole. With the hole at 3, an entry at
        // 5 with home 2 moves (3 >= 2), while one with home 4 stays (1 < 2).
        if (((j - home) & mask) >= ((j - hole) & mask)) {
            entries_[hole] = std::move(entries_[j]);
            hole = j;
        }
    }
    entries_[hole] = Entry{};
    --targets_;
}

void CFlyingNumberList::List::Append(CFlyingNumber* number) {
    numbers_.push_back(number);
    Insert(number->target).numbers.push_back(std::prev(numbers_.end()));
}

// Drops the table's reference before deleting, since the lookup reads the number's target. Returns
// the next position so DrawAll can go on.
CFlyingNumberList::List::Numbers::iterator CFlyingNumberList::List::Erase(Numbers::iterator it) {
    if (Entry* entry = Find((*it)->target)) {
        auto& mine = entry->numbers;
        mine.erase(std::find(mine.begin(), mine.end(), it));
        if (mine.empty()) Remove(*entry);
    }
    delete *it;
    return numbers_.erase(it);
}

bool CFlyingNumberList::Merge(List& list, const CGameObject* target, uint32_t segment, int value) {
    const List::Entry* entry = list.Find(target);
    if (!entry) return false;
    for (const auto& it : entry->numbers)
        if ((*it)->segment == segment) {
            CFlyingNumber* n = *it;
            // Only value and text change: the merged number keeps its first creation time, so
            // merging doesn't prolong it.
            n->value += value;
            n->SetText();
            return true;
        }
    return false;
}

void CFlyingNumberList::AddOrMerge(List& list, const CFlyingNumber& number) {
    if (!Merge(list, number.target, number.segment, number.value)) list.Append(new CFlyingNumber(number));
}

void CFlyingNumberList::Clear(List& list) {
    for (CFlyingNumber* n : list.numbers_) delete n;
    list.numbers_.clear();
    list.entries_.clear();
    // Must be reset with the table, or Find would probe an empty vector.
    list.targets_ = 0;
}

int CFlyingNumberList::StepAll(List& list) {
    for (CFlyingNumber* n : list.numbers_) n->Step();
    return static_cast<int>(list.size());
}

void CFlyingNumberList::DrawAll(List& list) {
    if (list.empty()) return;
    LockBackBuffer();
    for (auto it = list.numbers_.begin(); it != list.numbers_.end();)
        it = (*it)->Draw() ? std::next(it) : list.Erase(it);
    UnlockBackBuffer();
}

void CFlyingNumberList::RemoveTarget(List& list, const CGameObject* target) {
    List::Entry* entry = list.Find(target);
    if (!entry) return;
    // Deletes directly instead of through Erase, which would alter entry->numbers during this
    // loop. Draw reads the target, so this has to run before the object is destroyed.
    for (auto it : entry->numbers) {
        delete *it;
        list.numbers_.erase(it);
    }
    list.Remove(*entry);
}
