#pragma once
// The game's random numbers: one linear congruential generator per thread,
// so a seeded run gives the same rolls every time.
#include <cstdint>

// Seeds the calling thread's generator with the millisecond clock.
void SeedRandom();
// Seeds the calling thread's generator with a fixed value.
void SeedRandomWith(uint32_t seed);
uint32_t GetRandomState();

// One draw in 0 .. 32767.
int RandomDraw();
// draw / 32767.0, in 0.0 .. 1.0 inclusive.
double Random01();
// Uniform over 0 .. n inclusive (0 .. 65535 meaningful); 0 without a draw for n == 0.
int RandomInt(int n);
// 1 .. n.
int RandomOneTo(int n);
// The sum of count dice numbered 1 .. sides; count when count <= 0.
int RollDice(int count, int sides);
