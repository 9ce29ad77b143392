#include "client/effects/flying_number.h"

#include "client/objects/game_object.h"
#include "media/font.h"
#include "media/unit_registry.h"
#include "media/video.h"
#include "platform/clock.h"
#include "worldmap/cplayer.h"

uint32_t g_currentSegment = 0;

CFlyingNumber::CFlyingNumber(int v, const uint16_t* table, int left, int ox, int oy, CGameObject* t)
    : text(std::to_string(v)),
      value(v),
      colours(table),
      offsetX(ox),
      offsetY(oy),
      created(platform::TimeMs()),
      leftward(left),
      target(t),
      segment(g_currentSegment) {
    if (!colours) {
        const int c = t && t->owner ? t->owner->colour : 0;
        colours = g_playerTextColours[c >= 0 && c < kSidePalettes ? c : 0];
    }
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

void CFlyingNumberList::AddOrMerge(List& list, const CFlyingNumber& number) {
    for (CFlyingNumber* n : list)
        if (n->target == number.target && n->segment == number.segment) {
            n->value += number.value;
            n->text = std::to_string(n->value);
            return;
        }
    list.push_back(new CFlyingNumber(number));
}

void CFlyingNumberList::Clear(List& list) {
    for (CFlyingNumber* n : list) delete n;
    list.clear();
}

int CFlyingNumberList::StepAll(List& list) {
    for (CFlyingNumber* n : list) n->Step();
    return static_cast<int>(list.size());
}

void CFlyingNumberList::DrawAll(List& list) {
    if (list.empty()) return;
    LockBackBuffer();
    for (auto it = list.begin(); it != list.end();) {
        if ((*it)->Draw()) {
            ++it;
        } else {
            delete *it;
            it = list.erase(it);
        }
    }
    UnlockBackBuffer();
}

void CFlyingNumberList::RemoveTarget(List& list, const CGameObject* target) {
    for (auto it = list.begin(); it != list.end();) {
        if ((*it)->target == target) {
            delete *it;
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}
