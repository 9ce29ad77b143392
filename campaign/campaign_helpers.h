#pragma once
// What the inns, shops, towns and the hall of fame share: a random pick of
// one of n animations or sounds, and an ambient loop kept going.
#include <cstdint>

class CSoundEffect;

// (rand() * n / 32767) mod n: 0 .. n - 1; n must be at least 1.
int32_t RandomIndex(int32_t n);
// Starts the slot's sound looping unless it holds none or a copy plays.
void PlaySoundOnce(CSoundEffect** slot);
