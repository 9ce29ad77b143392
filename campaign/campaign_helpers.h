#pragma once
// What the inns, shops, towns and the hall of fame share: a random pick of
// one of n animations or sounds, and an ambient loop kept going.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/messages.h"
#include "ui/toolkit/visual_object.h"

class CBmp64k;
class CSoundEffect;

// (rand() * n / 32767) mod n: 0 .. n - 1; n must be at least 1.
int32_t RandomIndex(int32_t n);
// Starts the slot's sound looping unless it holds none or a copy plays.
void PlaySoundOnce(CSoundEffect** slot);

// A screen's picture; the pointer keeps moving while it loads.
std::unique_ptr<CBmp64k> LoadScreenPicture(const std::string& name);
// The first of `count` rectangles, given relative to the top-left of
// `origin`, that holds the display point; -1 for none.
int RectIndexAt(const CRect* rects, int count, const CRect& origin, int32_t x, int32_t y);
// The button a panel shows hovered: the one under the pointer while no
// mouse button is held, or while it is the one held down; -1 none.
inline int HoveredButton(int under, uint32_t keys, int pressed) {
    return under >= 0 && (!(keys & platform::MK_LBUTTON) || under == pressed) ? under : -1;
}
