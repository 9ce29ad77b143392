#include "client/effects/flying_number.h"

#include <algorithm>
#include <charconv>

#include "client/objects/game_object.h"
#include "media/font.h"
#include "media/unit_registry.h"
#include "media/video.h"
#include "platform/clock.h"
#include "worldmap/cplayer.h"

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
    if (!colours) {
        const int c = t && t->owner ? t->owner->colour : 0;
        colours = g_playerTextColours[c >= 0 && c < kSidePalettes ? c : 0];
    }
}

void CFlyingNumber::SetText() {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.assign(digits, end);
}

void CFlyingNumber::Step() {
    offsetX += leftward ? -1 : 1;
    offsetY -= 2;
}

int CFlyingNumber::Draw() {
    if (platform::TimeMs() - created > kLifetimeMs) return 0;
    if (!target || target->fogState != 0 || !g_font2) return 1;
    g_font2->DrawShadowed(target->centrePixelX + offsetX, target->centrePixelY + offsetY - target->altitude,
                          text.c_str(), 0, colours, 1);
    return 1;
}

void CFlyingNumberList::List::Append(CFlyingNumber* number) {
    numbers_.push_back(number);
    byTarget_[number->target].push_back(std::prev(numbers_.end()));
}

CFlyingNumberList::List::Numbers::iterator CFlyingNumberList::List::Erase(Numbers::iterator it) {
    const auto entry = byTarget_.find((*it)->target);
    if (entry != byTarget_.end()) {
        auto& mine = entry->second;
        mine.erase(std::find(mine.begin(), mine.end(), it));
        if (mine.empty()) byTarget_.erase(entry);
    }
    delete *it;
    return numbers_.erase(it);
}

bool CFlyingNumberList::Merge(List& list, const CGameObject* target, uint32_t segment, int value) {
    const auto entry = list.byTarget_.find(target);
    if (entry == list.byTarget_.end()) return false;
    for (const auto& it : entry->second)
        if ((*it)->segment == segment) {
            CFlyingNumber* n = *it;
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
    list.byTarget_.clear();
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
    const auto entry = list.byTarget_.find(target);
    if (entry == list.byTarget_.end()) return;
    for (auto it : entry->second) {
        delete *it;
        list.numbers_.erase(it);
    }
    list.byTarget_.erase(entry);
}
